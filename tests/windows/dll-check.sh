#!/usr/bin/env bash
# A Windows executable imports only DLLs that every Windows has (the system's
# own, not the compiler's runtime): prints them, fails on any other.
# Usage: dll-check.sh PROGRAM.exe
set -euo pipefail
exe=$1
objdump=x86_64-w64-mingw32-objdump
command -v $objdump >/dev/null || { echo "$objdump is missing (binutils-mingw-w64)" >&2; exit 1; }
dlls=$($objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$dlls" ] || { echo "$exe imports no DLL: not a Windows executable?" >&2; exit 1; }
bad=0
for dll in $dlls; do
  case "$dll" in
    kernel32.dll | user32.dll | advapi32.dll | ws2_32.dll | mswsock.dll | crypt32.dll | \
      bcrypt.dll | iphlpapi.dll | msvcrt.dll | ntdll.dll | shell32.dll | ole32.dll | rpcrt4.dll | \
      secur32.dll | dbghelp.dll | api-ms-win-*.dll) ;;
    *)
      echo "$exe needs $dll, which Windows does not have" >&2
      bad=1
      ;;
  esac
done
echo "$(basename "$exe") imports: $(echo $dlls)"
exit $bad
