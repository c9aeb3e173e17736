// lynx: lists the Vulkan GPUs a runner build can use, one "name|total|free" line each:
// the device-local heap and, where the driver has VK_EXT_memory_budget, what of it this
// process may still allocate (else the heap size again).
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "probeoptions.h"

namespace {

constexpr uint32_t NDEV = 16;  // devices examined
constexpr int kQueryFailed = -3;

int report_failure(const char *call, VkResult result) {
    std::fprintf(stderr, "lynx: %s error %d\n", call, int(result));
    return kQueryFailed;
}

// lavapipe and other CPU-type devices compute on the processor; only tests and
// demonstrations ask for them.
bool cpu_devices_wanted() {
    // Only the exact value 1 counts; unset, empty or "true" leaves CPU devices out.
    const char *v = std::getenv("ZYNTRA_PROBE_CPU_DEVICES");
    return v && std::strcmp(v, "1") == 0;
}

bool is_listed_type(VkPhysicalDeviceType type) {
    return type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU || type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ||
           (type == VK_PHYSICAL_DEVICE_TYPE_CPU && cpu_devices_wanted());
}

// Destroys the instance on each way out of enumerate(). Physical device handles belong to the
// instance, so they need no release of their own.
struct Instance {
    VkInstance handle = VK_NULL_HANDLE;
    ~Instance() {
        if (handle) vkDestroyInstance(handle, nullptr);
    }
};

VkResult has_memory_budget(VkPhysicalDevice dev, bool &found) {
    uint32_t n = 0;
    VkResult r = vkEnumerateDeviceExtensionProperties(dev, nullptr, &n, nullptr);
    if (r != VK_SUCCESS) return r;
    std::vector<VkExtensionProperties> ext(n);
    r = vkEnumerateDeviceExtensionProperties(dev, nullptr, &n, ext.data());
    // The list can grow between the two calls. VK_INCOMPLETE then means ext is full yet usable,
    // and n holds the number written, which can also be smaller than ext.size().
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) return r;
    found = std::any_of(ext.begin(), ext.begin() + std::min<size_t>(n, ext.size()), [](const VkExtensionProperties &e) {
        return std::strcmp(e.extensionName, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME) == 0;
    });
    return VK_SUCCESS;
}

// Returns the number of lines printed, or kQueryFailed; lines printed before a failure stay on
// standard output.
int enumerate(uint64_t minmem_bytes) {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "lynx";
    // vkGetPhysicalDeviceMemoryProperties2() is core since 1.1, so the instance asks for that
    // version.
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    Instance instance;
    if (VkResult r = vkCreateInstance(&info, nullptr, &instance.handle); r != VK_SUCCESS) {
        // A failed create leaves the handle's value open; null keeps the destructor from
        // destroying it.
        instance.handle = VK_NULL_HANDLE;
        return report_failure("vkCreateInstance", r);
    }

    uint32_t n = NDEV;
    VkPhysicalDevice devices[NDEV];
    const VkResult r = vkEnumeratePhysicalDevices(instance.handle, &n, devices);
    // More devices than the table holds: the first NDEV are examined.
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) return report_failure("vkEnumeratePhysicalDevices", r);

    int listed = 0;
    // Devices of other types use up places among the 16 as well.
    for (uint32_t i = 0; i < std::min(n, NDEV); ++i) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(devices[i], &props);
        if (!is_listed_type(props.deviceType)) continue;

        bool budget = false;
        if (VkResult e = has_memory_budget(devices[i], budget); e != VK_SUCCESS)
            return report_failure("vkEnumerateDeviceExtensionProperties", e);
        // The budget comes back through the pNext chain, which only the 1.1 call below reads.
        budget = budget && props.apiVersion >= VK_API_VERSION_1_1;

        VkPhysicalDeviceMemoryBudgetPropertiesEXT budgets{};
        budgets.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
        VkPhysicalDeviceMemoryProperties2 mem{};
        mem.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
        mem.pNext = budget ? &budgets : nullptr;
        if (props.apiVersion >= VK_API_VERSION_1_1)
            vkGetPhysicalDeviceMemoryProperties2(devices[i], &mem);
        else
            vkGetPhysicalDeviceMemoryProperties(devices[i], &mem.memoryProperties);

        // The largest device-local heap is the GPU's own memory (an integrated GPU's share).
        const VkPhysicalDeviceMemoryProperties &m = mem.memoryProperties;
        // With heaps of 256 MiB and 8 GiB on the device and 32 GiB in host memory, index 1 wins;
        // of equal sizes the first is kept. -1 means no device-local heap, and the device is
        // skipped.
        int heap = -1;
        for (uint32_t h = 0; h < std::min(m.memoryHeapCount, uint32_t(VK_MAX_MEMORY_HEAPS)); ++h)
            if ((m.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) &&
                (heap < 0 || m.memoryHeaps[h].size > m.memoryHeaps[heap].size))
                heap = int(h);
        if (heap < 0) continue;
        const uint64_t total = m.memoryHeaps[heap].size;
        if (total < minmem_bytes) continue;
        uint64_t free = total;
        if (budget) {
            const uint64_t b = budgets.heapBudget[heap], u = budgets.heapUsage[heap];
            // Usage can exceed the budget, and the unsigned difference would wrap to a huge
            // number. A 6 GiB budget with 1 GiB used gives 5 GiB; 1 GiB with 2 GiB used gives 0.
            free = b > u ? b - u : 0;
        }
        std::printf("%s|%llu|%llu\n", props.deviceName, (unsigned long long)total, (unsigned long long)free);
        ++listed;
    }
    return listed;
}

}  // namespace

// -1 means bad options, -2 a missing --vulkan and -3 a failed Vulkan call; otherwise the number of
// listed devices, 0 to 16.
int main(int argc, char **argv) {
    ProbeOptions options;
    if (!parse_probe_options(argc, argv, {"--vulkan", false}, options)) return -1;
    if (!options.enabled) return -2;
    return enumerate(probe_minmem_bytes(options));
}
