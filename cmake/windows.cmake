# The windows_amd64 build (cmake/toolchain-x86_64-w64-mingw32.cmake): what the
# dependency prefix does not give by itself.

# The header-only libraries come from the build machine's packages, whose
# CMake packages name /usr/include. The compiler must not search there (the
# C library's headers would shadow the Windows ones): their folders are
# linked into a folder of their own instead.
set(QV_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QV_HOST_HEADERS})
foreach(entry boost msgpack msgpack.hpp nlohmann)
  if(NOT EXISTS ${QV_HOST_HEADERS}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${QV_HOST_HEADERS}/${entry} SYMBOLIC)
  endif()
endforeach()
foreach(target Boost::headers Boost::boost msgpackc-cxx nlohmann_json::nlohmann_json)
  if(TARGET ${target})
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${QV_HOST_HEADERS})
  endif()
endforeach()

# The static c-ares needs the system libraries its pkg-config file lists as private.
set_property(TARGET PkgConfig::CARES APPEND PROPERTY INTERFACE_LINK_LIBRARIES
  ws2_32 iphlpapi advapi32)

# The project's own source paths (in assertion texts of OpenSSL's macros)
# name no folder of the build machine either.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
