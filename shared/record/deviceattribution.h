// Which back end and device held a run's model layers. A runner sends it as a second
// copy-data message just before its ProgressRecord; its own data tag and length keep it
// apart from the record, so a receiver that knows only the 3136-byte record ignores it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct DeviceAttribution {
    int32_t plat = 0;           // ComputePlat of the runner build
    std::string backend;        // back end holding the layers: "Vulkan", "CUDA", "OpenCL", "CPU"
    std::string device_name;    // that back end's description of the device
    int32_t n_gpu_layers = 0;   // layers a GPU took
    int32_t n_layers = 0;       // layers the model could have offloaded

    // True when a GPU device, not the CPU, computed the run.
    bool onGpu() const { return n_gpu_layers > 0 && !backend.empty() && backend != "CPU"; }
};

// Wire form, little-endian; strings zero-terminated and cut to fit.
#pragma pack(push, 1)
struct DeviceAttributionRecord {
    int32_t plat;           // 0
    int32_t n_gpu_layers;   // 4
    int32_t n_layers;       // 8
    uint8_t reserved[4];    // 12
    char backend[48];       // 16
    char device_name[256];  // 64
};
#pragma pack(pop)

constexpr size_t kDeviceAttributionSize = 320;
// The record travels with data tag 0; the attribution with this one.
constexpr uint64_t kDeviceAttributionDataTag = 1;
static_assert(sizeof(DeviceAttributionRecord) == kDeviceAttributionSize);

DeviceAttributionRecord encode_device_attribution(const DeviceAttribution &a);
// Nothing unless the block has the attribution's exact size and tag.
std::optional<DeviceAttribution> decode_device_attribution(uint64_t data_tag, const void *data, size_t size);
