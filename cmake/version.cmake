# Writes the provider's version text as a C++ source; run by the build (cmake -P)
# every time, so a new commit shows without a new configure. The file is only
# rewritten when its text changes, so an unchanged version rebuilds nothing.
# Inputs: QV_SOURCE_DIR, QV_OUT (the .cc to write), QV_VERSION (the project
# version), QV_RELEASE (true: the project version alone).
if(QV_RELEASE)
  set(text "${QV_VERSION}")
else()
  set(text "${QV_VERSION}-dev")
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only a commit of this very tree: sources unpacked inside some other
    # repository must not take that repository's commit.
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${QV_SOURCE_DIR}" rev-parse --show-toplevel
      --short HEAD
      OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(rc EQUAL 0)
      string(REPLACE "\n" ";" out "${out}")
      list(GET out 0 top)
      list(GET out 1 commit)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${QV_SOURCE_DIR}" source)
      if(top STREQUAL source AND commit MATCHES "^[0-9a-f]+$")
        string(APPEND text "+${commit}")
      endif()
    endif()
  endif()
endif()

file(WRITE "${QV_OUT}.new"
  "// Written by cmake/version.cmake at build time.\n"
  "#include \"base/version.h\"\n\n"
  "namespace qv {\n"
  "std::string_view Version() { return \"${text}\"; }\n"
  "}  // namespace qv\n")
file(COPY_FILE "${QV_OUT}.new" "${QV_OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${QV_OUT}.new")
