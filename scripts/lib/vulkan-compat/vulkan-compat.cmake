# Included by llama.cpp's top-level project(): applies the compatibility header and the
# forwarders to ggml-vulkan alone, once every target exists, without touching the source.
set(ZYNTRA_VULKAN_COMPAT_DIR "${CMAKE_CURRENT_LIST_DIR}")
function(zyntra_vulkan_compat)
  if(TARGET ggml-vulkan)
    target_compile_options(ggml-vulkan PRIVATE -include "${ZYNTRA_VULKAN_COMPAT_DIR}/vulkan-compat.h")
    target_sources(ggml-vulkan PRIVATE "${ZYNTRA_VULKAN_COMPAT_DIR}/vulkan-compat.cpp")
  endif()
endfunction()
cmake_language(DEFER CALL zyntra_vulkan_compat)
