// The old vulkan.hpp calls these two extension entry points directly, but the loader
// exports no extension functions: forward them through the device's own table (kept
// inside the library, so nothing else binds to them).
#include <vulkan/vulkan_core.h>

extern "C" {

__attribute__((visibility("hidden"))) VKAPI_ATTR VkResult VKAPI_CALL vkGetPipelineExecutableStatisticsKHR(VkDevice device, const VkPipelineExecutableInfoKHR *info,
                                                                   uint32_t *count, VkPipelineExecutableStatisticKHR *statistics) {
  auto fn = reinterpret_cast<PFN_vkGetPipelineExecutableStatisticsKHR>(vkGetDeviceProcAddr(device, "vkGetPipelineExecutableStatisticsKHR"));
  return fn ? fn(device, info, count, statistics) : VK_ERROR_EXTENSION_NOT_PRESENT;
}

__attribute__((visibility("hidden"))) VKAPI_ATTR VkResult VKAPI_CALL vkGetMemoryHostPointerPropertiesEXT(VkDevice device, VkExternalMemoryHandleTypeFlagBits type,
                                                                  const void *pointer, VkMemoryHostPointerPropertiesEXT *properties) {
  auto fn = reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(vkGetDeviceProcAddr(device, "vkGetMemoryHostPointerPropertiesEXT"));
  return fn ? fn(device, type, pointer, properties) : VK_ERROR_EXTENSION_NOT_PRESENT;
}

}
