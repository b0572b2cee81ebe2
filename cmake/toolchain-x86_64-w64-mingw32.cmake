# Cross-compiling for windows_amd64 with Debian's mingw-w64 (posix threads).
#
# Libraries come only from the mingw sysroot and from the dependency prefix
# that scripts/windows-deps builds (QV_WINDOWS_PREFIX); headers and CMake
# packages may also come from the build machine, for the header-only libraries
# (Boost, msgpack, nlohmann-json), but the prefix is searched first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_MINGW}-windres)
set(CMAKE_AR ${QV_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QV_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# Read from the environment too, so the try_compile projects CMake makes
# inherit the prefix.
if(NOT QV_WINDOWS_PREFIX AND DEFINED ENV{QV_WINDOWS_PREFIX})
  set(QV_WINDOWS_PREFIX $ENV{QV_WINDOWS_PREFIX})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${QV_WINDOWS_PREFIX} /usr/${QV_MINGW})
set(CMAKE_PREFIX_PATH ${QV_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# msgpack-cxx is header-only and comes from the build machine's package, whose
# CMake files are in its multiarch folder (cmake/windows.cmake points its
# headers away from /usr/include).
file(GLOB QV_HOST_MSGPACK /usr/lib/*-linux-gnu/cmake/msgpackc-cxx)
if(QV_HOST_MSGPACK)
  list(GET QV_HOST_MSGPACK 0 msgpack_DIR)
endif()
# pkg-config files only from the prefix, never the build machine's.
if(QV_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} ${QV_WINDOWS_PREFIX}/lib/pkgconfig)
endif()
# Every library linked statically.
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)
set(Protobuf_USE_STATIC_LIBS ON)

# Windows 10 APIs; windows.h without the GDI (whose ERROR macro breaks
# generated protocol code), min/max macros or rarely used parts; the POSIX
# localtime_r and gmtime_r of the mingw runtime; c-ares linked statically.
set(QV_WINDOWS_DEFINES "-D_WIN32_WINNT=0x0A00 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -DNOGDI \
-D_POSIX_THREAD_SAFE_FUNCTIONS=200112L -DCARES_STATICLIB")
# The prefix's headers are named without its folder in assertion texts.
if(QV_WINDOWS_PREFIX)
  string(APPEND QV_WINDOWS_DEFINES " -ffile-prefix-map=${QV_WINDOWS_PREFIX}/=")
endif()
set(CMAKE_C_FLAGS_INIT "${QV_WINDOWS_DEFINES}")
set(CMAKE_CXX_FLAGS_INIT "${QV_WINDOWS_DEFINES}")
# Every executable carries libstdc++, libgcc and winpthread: only Windows'
# own DLLs are needed where it runs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
