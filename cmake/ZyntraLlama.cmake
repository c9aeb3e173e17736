# llama.cpp builds come from the cache that scripts/setup fills (one per compute platform).
# ZYNTRA_LLAMA_SRC is the source tree; ZYNTRA_LLAMA_DIR_<VARIANT> the build trees.
set(ZYNTRA_LLAMA_SRC "" CACHE PATH "llama.cpp source tree")
foreach(v AVX2 AVX512 OPENCL VULKAN CUDA)
  set(ZYNTRA_LLAMA_DIR_${v} "" CACHE PATH "llama.cpp build tree of the ${v} platform")
endforeach()
if(NOT EXISTS "${ZYNTRA_LLAMA_SRC}/include/llama.h")
  message(FATAL_ERROR "ZYNTRA_LLAMA_SRC does not point at a llama.cpp source tree; run scripts/setup")
endif()

# zyntra_llama_variant(VARIANT) -> INTERFACE target llama_<variant>, ZYNTRA_LLAMA_FOUND_<VARIANT>,
# and the list of shared libraries to stage next to the runner in ZYNTRA_LLAMA_LIBS_<VARIANT>.
function(zyntra_llama_variant variant)
  string(TOUPPER "${variant}" V)
  set(dir "${ZYNTRA_LLAMA_DIR_${V}}")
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
  if(variant STREQUAL "cuda")
    # The driver library comes with the user's NVIDIA driver; link against the toolkit's stub.
    find_package(CUDAToolkit REQUIRED)
    target_link_libraries(${t} INTERFACE CUDA::cuda_driver)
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
  if(variant STREQUAL "cuda")
    # The CUDA runtime and cuBLAS come from the installed toolkit, after our own folder.
    find_package(CUDAToolkit REQUIRED)
    list(APPEND rpath "${CUDAToolkit_LIBRARY_DIR}")
  endif()
  list(JOIN rpath ":" rpath_text)
  # The cached libraries still point at their build tree, which exists only on the
  # machine that built them (and is unreadable to other users there): the staged
  # copies find each other beside themselves, as the runner does.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh -c "cd \"$0\"/bin && cp -a libllama.so* libllama-common.so* libggml*.so* \"$1\"/ && cd \"$1\" && for f in libllama.so* libllama-common.so* libggml*.so*; do [ -L \"$f\" ] || patchelf --set-rpath \"$2\" \"$f\"; done" "${dir}" "${ZYNTRA_STAGE_DIR}/${subdir}" "${rpath_text}"
    VERBATIM)
  set_target_properties(${target} PROPERTIES BUILD_RPATH "${rpath}" INSTALL_RPATH "${rpath}"
                                             BUILD_WITH_INSTALL_RPATH ON)
endfunction()
