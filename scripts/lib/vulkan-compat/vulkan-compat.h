// Forced into ggml-vulkan's sources when llama.cpp is built against Vulkan headers
// older than it expects (Debian 12 ships 1.3.239): the few VK_EXT_layer_settings types
// its instance creation names, in the layout of the C structures.
#pragma once
#include <vulkan/vulkan_core.h>

#ifndef VK_EXT_layer_settings
#include <cstdint>
#include <vector>

namespace vk {
enum class LayerSettingTypeEXT : int32_t { eBool32 = 0, eInt32 = 1, eInt64 = 2, eUint32 = 3, eUint64 = 4, eFloat32 = 5, eFloat64 = 6, eString = 7 };

struct LayerSettingEXT {
  const char *pLayerName;
  const char *pSettingName;
  LayerSettingTypeEXT type;
  uint32_t valueCount;
  const void *pValues;
};

struct LayerSettingsCreateInfoEXT {
  explicit LayerSettingsCreateInfoEXT(const std::vector<LayerSettingEXT> &settings)
      : settingCount(static_cast<uint32_t>(settings.size())), pSettings(settings.data()) {}
  // VK_STRUCTURE_TYPE_LAYER_SETTINGS_CREATE_INFO_EXT; a driver skips a chained structure it does not know.
  int32_t sType = 1000496000;
  const void *pNext = nullptr;
  uint32_t settingCount;
  const LayerSettingEXT *pSettings;
};
}  // namespace vk
#endif
