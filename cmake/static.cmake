# A fully static executable from Debian's .a archives: every imported library
# the target reaches is pointed at the archive beside its shared object, and
# the link is made with -static (glibc included). glibc's functions that need
# the host's shared libraries at run time are replaced (src/static_glibc.cc),
# and any linker warning fails the link, so none can come back unnoticed.

function(qv_static_archive path out)
  set(${out} "${path}" PARENT_SCOPE)
  if(path MATCHES "^(.*)\\.so(\\.[0-9.]+)?$")
    set(archive "${CMAKE_MATCH_1}.a")
    if(EXISTS "${archive}")
      set(${out} "${archive}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Walks the link interface of item, rewriting imported targets once each.
function(qv_static_rewrite item)
  if(NOT TARGET ${item})
    return()
  endif()
  get_target_property(aliased ${item} ALIASED_TARGET)
  if(aliased)
    set(item ${aliased})
  endif()
  get_property(seen GLOBAL PROPERTY QV_STATIC_SEEN)
  if(item IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_STATIC_SEEN ${item})
  get_target_property(imported ${item} IMPORTED)
  if(imported)
    foreach(prop IMPORTED_LOCATION IMPORTED_LOCATION_NONE IMPORTED_LOCATION_NOCONFIG
                 IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_DEBUG)
      get_target_property(loc ${item} ${prop})
      if(loc)
        qv_static_archive("${loc}" archive)
        set_target_properties(${item} PROPERTIES ${prop} "${archive}")
      endif()
    endforeach()
  endif()
  set(props INTERFACE_LINK_LIBRARIES)
  get_target_property(type ${item} TYPE)
  if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND props LINK_LIBRARIES)
  endif()
  foreach(prop ${props})
    get_target_property(libs ${item} ${prop})
    if(NOT libs)
      continue()
    endif()
    set(rewritten)
    foreach(lib ${libs})
      if(TARGET ${lib})
        qv_static_rewrite(${lib})
      elseif(lib MATCHES "^/")
        qv_static_archive("${lib}" lib)
      endif()
      list(APPEND rewritten "${lib}")
    endforeach()
    set_target_properties(${item} PROPERTIES ${prop} "${rewritten}")
  endforeach()
endfunction()

# Identical code folding needs gold; of its two kinds, the one that keeps apart
# functions whose address is taken (code may compare them). --rosegment keeps
# the read-only data out of the executable segment, as the default linker does.
include(CheckLinkerFlag)
set(QV_LINK_ICF_OPTIONS -fuse-ld=gold -Wl,--icf=safe -Wl,--rosegment)
check_linker_flag(CXX "${QV_LINK_ICF_OPTIONS};-Wl,--fatal-warnings" QV_LINK_ICF)

# glibc's name-service and module-loading functions that libraries reach.
set(QV_STATIC_GLIBC_REPLACED dlopen getaddrinfo gethostbyname getservbyname getservbyport_r)

function(qv_link_fully_static target)
  qv_static_rewrite(${target})
  target_link_options(${target} PRIVATE -static)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/static_glibc.cc)
    foreach(fn ${QV_STATIC_GLIBC_REPLACED})
      target_link_options(${target} PRIVATE -Wl,--wrap=${fn})
    endforeach()
    # The link map with its cross-reference table shows who references what
    # (tests/release/static_test.sh reads it).
    target_link_options(${target} PRIVATE -Wl,--fatal-warnings
      "-Wl,-Map=$<TARGET_FILE:${target}>.map" -Wl,--cref)
    # A smaller executable: the sections nothing reaches are left out, and
    # identical functions kept once. A -static link leaves out .eh_frame_hdr,
    # without which profilers cannot unwind the stack (perf record
    # --call-graph dwarf) and exceptions search the unwind tables linearly.
    target_link_options(${target} PRIVATE -Wl,--gc-sections -Wl,--eh-frame-hdr)
    if(QV_LINK_ICF)
      target_link_options(${target} PRIVATE ${QV_LINK_ICF_OPTIONS})
    endif()
  endif()
endfunction()
