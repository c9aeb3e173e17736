# llama.cpp builds come from the cache that scripts/setup fills (one per compute platform).
# ZYNTRA_LLAMA_SRC is the source tree; ZYNTRA_LLAMA_DIR_<VARIANT> the build trees.
set(ZYNTRA_LLAMA_SRC "" CACHE PATH "llama.cpp source tree")
foreach(row ${ZYNTRA_PLATFORM_ROWS})
  zyntra_platform_fields("${row}" _p)
  string(TOUPPER "${_p_LLAMA}" v)
  set(ZYNTRA_LLAMA_DIR_${v} "" CACHE PATH "llama.cpp build tree of the ${v} platform")
endforeach()
if(NOT EXISTS "${ZYNTRA_LLAMA_SRC}/include/llama.h")
  message(FATAL_ERROR "ZYNTRA_LLAMA_SRC does not point at a llama.cpp source tree; run scripts/setup")
endif()

# zyntra_cuda_toolkit_of(BUILD_DIR OUT): the toolkit root whose nvcc built a CUDA llama.cpp build.
function(zyntra_cuda_toolkit_of dir out)
  file(STRINGS "${dir}/CMakeCache.txt" nvcc REGEX "^CMAKE_CUDA_COMPILER:[A-Z]+=")
  string(REGEX REPLACE "^[^=]*=" "" nvcc "${nvcc}")
  get_filename_component(root "${nvcc}" DIRECTORY)
  get_filename_component(root "${root}" DIRECTORY)
  if(NOT EXISTS "${root}/lib64/stubs/libcuda.so")
    message(FATAL_ERROR "the CUDA build in ${dir} names no usable toolkit (nvcc '${nvcc}')")
  endif()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# The toolkit libraries a CUDA folder ships beside its runner: the runtime and cuBLAS that
# ggml-cuda links. libcuda.so.1 is the driver's and is never among them.
set(ZYNTRA_CUDA_RUNTIME_LIBS libcudart libcublas libcublasLt)

# zyntra_llama_variant(VARIANT) -> INTERFACE target llama_<variant>, ZYNTRA_LLAMA_FOUND_<VARIANT>,
# and the list of shared libraries to stage next to the runner in ZYNTRA_LLAMA_LIBS_<VARIANT>.
function(zyntra_llama_variant variant)
  string(TOUPPER "${variant}" V)
  set(dir "${ZYNTRA_LLAMA_DIR_${V}}")
  if(NOT dir AND variant MATCHES "^cuda")
    # scripts/configure names only the CUDA lines whose toolkit this machine has.
    message(STATUS "no CUDA toolkit of the ${variant} line: its folder is not built")
    set(ZYNTRA_LLAMA_FOUND_${V} OFF PARENT_SCOPE)
    return()
  endif()
  if(NOT dir OR NOT EXISTS "${dir}/bin/libllama.so")
    message(WARNING "no llama.cpp build for ${variant} (ZYNTRA_LLAMA_DIR_${V}='${dir}'): its runner is not built")
    set(ZYNTRA_LLAMA_FOUND_${V} OFF PARENT_SCOPE)
    return()
  endif()
  set(ZYNTRA_LLAMA_FOUND_${V} ON PARENT_SCOPE)
  set(t llama_${variant})
  add_library(${t} INTERFACE)
  target_include_directories(${t} SYSTEM INTERFACE
    "${ZYNTRA_LLAMA_SRC}/include" "${ZYNTRA_LLAMA_SRC}/ggml/include"
    "${ZYNTRA_LLAMA_SRC}/common" "${ZYNTRA_LLAMA_SRC}/vendor")
  target_link_libraries(${t} INTERFACE
    "${dir}/bin/libllama-common.so" "${dir}/common/libllama-common-base.a"
    "${dir}/bin/libllama.so" "${dir}/bin/libggml.so" "${dir}/bin/libggml-base.so" Threads::Threads)
  if(variant MATCHES "^cuda")
    # The driver library comes with the user's NVIDIA driver; link against the stub of the
    # toolkit this build was made with, which need not be the one CMake finds first.
    zyntra_cuda_toolkit_of("${dir}" root)
    target_link_libraries(${t} INTERFACE "${root}/lib64/stubs/libcuda.so")
    set(ZYNTRA_CUDA_ROOT_${V} "${root}" PARENT_SCOPE)
  endif()
  file(GLOB libs "${dir}/bin/lib*.so*")
  set(ZYNTRA_LLAMA_LIBS_${V} "${libs}" PARENT_SCOPE)
  set(ZYNTRA_LLAMA_BIN_${V} "${dir}/bin" PARENT_SCOPE)
endfunction()

# zyntra_stage_llama_libs(TARGET VARIANT SUBDIR): copy the variant's shared libraries
# (with their soname links) next to TARGET in build/stage/SUBDIR after it links.
function(zyntra_stage_llama_libs target variant subdir)
  string(TOUPPER "${variant}" V)
  set(dir "${ZYNTRA_LLAMA_DIR_${V}}")
  set(rpath "\$ORIGIN")
  list(JOIN rpath ":" rpath_text)
  # The cached libraries still point at their build tree, which exists only on the
  # machine that built them (and is unreadable to other users there): the staged
  # copies find each other beside themselves, as the runner does.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh -c "cd \"$0\"/bin && cp -a libllama.so* libllama-common.so* libggml*.so* \"$1\"/ && cd \"$1\" && for f in libllama.so* libllama-common.so* libggml*.so*; do [ -L \"$f\" ] || patchelf --set-rpath \"$2\" \"$f\"; done" "${dir}" "${ZYNTRA_STAGE_DIR}/${subdir}" "${rpath_text}"
    VERBATIM)
  if(variant MATCHES "^cuda")
    # The folder carries the runtime it was built against, so that it runs where no toolkit
    # is installed, and never with another toolkit's runtime found on the way. The files are
    # copied unmodified, as the toolkit's licence requires of what is redistributed; they
    # need no RUNPATH of ours: cuBLAS and cuBLASLt carry $ORIGIN, the runtime needs only libc.
    zyntra_cuda_toolkit_of("${dir}" root)
    set(globs "")
    foreach(lib ${ZYNTRA_CUDA_RUNTIME_LIBS})
      string(APPEND globs " ${lib}.so.[0-9]*")
    endforeach()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND sh -c "cd \"$0\"/lib64 && cp -a $2 \"$1\"/" "${root}" "${ZYNTRA_STAGE_DIR}/${subdir}" "${globs}"
      VERBATIM)
  endif()
  set_target_properties(${target} PROPERTIES BUILD_RPATH "${rpath}" INSTALL_RPATH "${rpath}"
                                             BUILD_WITH_INSTALL_RPATH ON)
endfunction()
