// cheetah: lists the CUDA GPUs a runner build can use, one "name|total|free" line each.
#include <cuda_runtime_api.h>

#include <algorithm>
#include <cstdio>

#include "probeoptions.h"

namespace {

constexpr int kMaxDevices = 16;

// Any CUDA failure yields 0: the desktop then ignores the lines already printed.
// The first line names the CUDA version the driver supports ("driver|13000"): two fields,
// so a reader that takes the first line of three fields for the GPU passes over it.
int enumerate(unsigned long long minmem_bytes) {
    int runtime_version = 0;
    if (cudaRuntimeGetVersion(&runtime_version) != cudaSuccess) return 0;
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess) return 0;
    int driver_version = 0;
    if (cudaDriverGetVersion(&driver_version) != cudaSuccess) return 0;
    std::printf("driver|%d\n", driver_version);

    int listed = 0;
    const int n = std::min(count, kMaxDevices);
    for (int i = 0; i < n; ++i) {
        cudaDeviceProp prop{};
        if (cudaGetDeviceProperties(&prop, i) != cudaSuccess) return 0;
        char bus_id[20] = {};
        if (cudaDeviceGetPCIBusId(bus_id, sizeof(bus_id), i) != cudaSuccess) return 0;
        prop.name[sizeof(prop.name) - 1] = '\0';

        if (prop.totalGlobalMem < minmem_bytes) continue;

        if (cudaSetDevice(i) != cudaSuccess) return 0;
        size_t free_bytes = 0;
        size_t total_bytes = 0;
        if (cudaMemGetInfo(&free_bytes, &total_bytes) != cudaSuccess) return 0;
        std::printf("%s|%llu|%llu\n", prop.name, (unsigned long long)total_bytes,
                    (unsigned long long)free_bytes);
        ++listed;
    }
    return listed;
}

}  // namespace

// -1 means bad options and -2 a missing --cuda; 0 covers both no listed GPU and a CUDA failure.
int main(int argc, char** argv) {
    ProbeOptions options;
    if (!parse_probe_options(argc, argv, {"--cuda", true}, options)) return -1;
    if (!options.enabled) return -2;
    return enumerate(probe_minmem_bytes(options));
}
