# The compiler and linker flags of a Debian package build, in one place: Debian's
# hardening flags from dpkg-buildflags (fortify, stack protector, format checks, PIE,
# relro and -z now), and the flags that make the build reproducible (no build path in
# the binaries, __DATE__ from SOURCE_DATE_EPOCH, a GNU build id for the debug files).
# Our own build includes it with ZYNTRA_DEBIAN_FLAGS=ON; the llama.cpp builds that
# scripts/package ships include it through CMAKE_PROJECT_INCLUDE, so the libraries in
# the package are built the same way as the programs.
include_guard(GLOBAL)

find_program(ZYNTRA_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT ZYNTRA_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) is needed for a package build")
endif()

# dpkg-buildflags maps its own working directory with -ffile-prefix-map; the maps below
# name the trees of this build instead, so its map is dropped.
function(_zyntra_debian_flag out name)
  execute_process(
    COMMAND env DEB_BUILD_MAINT_OPTIONS=hardening=+all "${ZYNTRA_DPKG_BUILDFLAGS}" --get ${name}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${name} failed")
  endif()
  string(REGEX REPLACE "-ffile-prefix-map=[^ ]*" "" flags "${flags}")
  string(REGEX REPLACE "  +" " " flags "${flags}")
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

_zyntra_debian_flag(_zyntra_cflags CFLAGS)
_zyntra_debian_flag(_zyntra_cxxflags CXXFLAGS)
_zyntra_debian_flag(_zyntra_cppflags CPPFLAGS)
_zyntra_debian_flag(_zyntra_ldflags LDFLAGS)

# GCC tries the later maps first, so the build tree (often inside the source tree) comes
# after the source tree. A llama.cpp source tree that our build compiles against is mapped
# as in its own build.
set(_zyntra_maps "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
if(ZYNTRA_LLAMA_SRC)
  string(APPEND _zyntra_maps " -ffile-prefix-map=${ZYNTRA_LLAMA_SRC}=.")
endif()
string(APPEND _zyntra_maps " -ffile-prefix-map=${CMAKE_BINARY_DIR}=.")

string(APPEND CMAKE_C_FLAGS " ${_zyntra_cppflags} ${_zyntra_cflags} ${_zyntra_maps}")
string(APPEND CMAKE_CXX_FLAGS " ${_zyntra_cppflags} ${_zyntra_cxxflags} ${_zyntra_maps}")
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${_zyntra_ldflags} -Wl,--build-id=sha1")
endforeach()
# Release's -O3 -DNDEBUG still follows, after the -O2 of dpkg-buildflags; both keep
# _FORTIFY_SOURCE working.
message(STATUS "Debian package flags: ${CMAKE_CXX_FLAGS} | ${CMAKE_EXE_LINKER_FLAGS}")
