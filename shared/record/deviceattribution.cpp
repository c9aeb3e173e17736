#include "record/deviceattribution.h"

#include <algorithm>
#include <cstring>

namespace {

template <size_t N>
void put_text(char (&field)[N], const std::string &text) {
    const size_t n = std::min(text.size(), N - 1);
    memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The last byte is the terminator the sender writes; a field without one is read as the
// sender would have cut it, so that what decodes encodes back to the same bytes.
template <size_t N>
std::string get_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N - 1));
}

}  // namespace

DeviceAttributionRecord encode_device_attribution(const DeviceAttribution &a) {
    DeviceAttributionRecord r;
    memset(&r, 0, sizeof r);
    r.plat = a.plat;
    r.n_gpu_layers = a.n_gpu_layers;
    r.n_layers = a.n_layers;
    put_text(r.backend, a.backend);
    put_text(r.device_name, a.device_name);
    return r;
}

std::optional<DeviceAttribution> decode_device_attribution(uint64_t data_tag, const void *data, size_t size) {
    if (data_tag != kDeviceAttributionDataTag || size != kDeviceAttributionSize || !data) return std::nullopt;
    DeviceAttributionRecord r;
    memcpy(&r, data, sizeof r);
    DeviceAttribution a;
    a.plat = r.plat;
    a.n_gpu_layers = r.n_gpu_layers;
    a.n_layers = r.n_layers;
    a.backend = get_text(r.backend);
    a.device_name = get_text(r.device_name);
    return a;
}
