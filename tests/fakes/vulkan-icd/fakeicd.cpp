// Fake Vulkan ICD driver for the probe tests: found by the real Vulkan loader through a
// manifest named in VK_DRIVER_FILES (VK_ICD_FILENAMES for older loaders), it describes the
// devices in ZYNTRA_FAKE_VULKAN. Only the vk_icd* entry points are exported; everything
// else is handed out by vk_icdGetInstanceProcAddr, as the loader expects of a driver.
#include <vulkan/vk_icd.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fakedescription.h"

// Creating an instance parses the device description once into a process-wide driver state, and
// the later queries answer from that state. Each described device becomes a heap object whose
// address doubles as its VkPhysicalDevice handle, so a query casts the handle back to read its
// figures. Failures asked for by the description surface at instance creation or at device
// enumeration. Names are resolved through one table that pairs Vulkan function names with the
// functions here. Devices belong to the driver state, not to an instance, so their handles outlive
// any one instance.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The address of this object is the VkInstance given to the loader. VkInstance is a dispatchable
// handle, so the loader data must stay the first member: the loader reads and writes the start of
// whatever the handle points to.
struct FakeInstance {
    VK_LOADER_DATA loader;  // the loader keeps its dispatch table here
};

// Backs one VkPhysicalDevice, also a dispatchable handle, so the loader data has to come first
// here too. Sizes are in bytes. The budget and usage figures are reported only when the budget
// flag is set.
struct FakeDevice {
    VK_LOADER_DATA loader;
    VkPhysicalDeviceProperties props{};
    uint64_t heap = 0;     // device-local heap
    uint64_t sysmem = 0;   // host heap beside it
    bool budget = false;   // VK_EXT_memory_budget offered
    uint64_t budgetBytes = 0;
    uint64_t usageBytes = 0;
};

// State shared by all instances in the process. One result code serves both failure switches, so
// creation and enumeration cannot fail with different codes.
struct Driver {
    bool loaded = false;
    bool failCreate = false;
    bool failDevices = false;
    VkResult code = VK_ERROR_INITIALIZATION_FAILED;
    // Held by pointer because the handles are raw addresses: growing the vector moves the pointers
    // but leaves each device where it is.
    std::vector<std::unique_ptr<FakeDevice>> devices;
};

// The state is built on first use, which avoids depending on the initialization order of globals
// when the library is loaded.
Driver &driver() {
    static Driver d;
    return d;
}

// Matching is exact and case-sensitive. The function has no return value after the last line, so
// it relies on the failure helper not coming back.
VkPhysicalDeviceType device_type(const std::string &t) {
    if (t == "discrete") return VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
    if (t == "integrated") return VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
    if (t == "virtual") return VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
    if (t == "cpu") return VK_PHYSICAL_DEVICE_TYPE_CPU;
    if (t == "other") return VK_PHYSICAL_DEVICE_TYPE_OTHER;
    fakedesc::fail("unknown device type '" + t + "'");
}

// Fills the driver state from the description. CreateInstance is the sole caller, so the queries
// depend on an instance having been created first.
void load() {
    Driver &d = driver();
    // Only the first call reads the environment. Later instances reuse the same devices, and
    // changing the variable afterwards in the same process has no effect.
    if (d.loaded) return;
    d.loaded = true;
    for (const fakedesc::Record &r : fakedesc::load("ZYNTRA_FAKE_VULKAN")) {
        // Failure switches add up over several instance records, while the code is overwritten by
        // each one: a later record without a code puts the default back.
        if (r.kind == "instance") {
            for (const std::string &f : r.list("fail")) {
                if (f == "create") d.failCreate = true;
                else if (f == "devices") d.failDevices = true;
                else fakedesc::fail("unknown instance failure '" + f + "'");
            }
            // Read as signed because Vulkan errors are negative; the default,
            // VK_ERROR_INITIALIZATION_FAILED, is -3.
            d.code = VkResult(r.signed_number("code", VK_ERROR_INITIALIZATION_FAILED));
        } else if (r.kind == "device") {
            auto dev = std::make_unique<FakeDevice>();
            // The loader checks for this magic value in a new dispatchable object before replacing
            // it with its dispatch pointer, so it must be set before the handle is handed out.
            set_loader_magic_value(dev.get());
            dev->props.apiVersion = VK_API_VERSION_1_3;
            dev->props.driverVersion = 1;
            dev->props.vendorID = uint32_t(r.number("vendor_id", 0x10DE));
            dev->props.deviceID = uint32_t(r.number("device_id", 1));
            dev->props.deviceType = device_type(r.text("type", "discrete"));
            // The name field has a fixed size, so a longer name is cut and still ends in a zero
            // byte.
            std::snprintf(dev->props.deviceName, sizeof dev->props.deviceName, "%s", r.text("name", "Fake GPU").c_str());
            // Shifting by 30 turns GiB into bytes: 8 becomes 8589934592. The ull suffix keeps the
            // shift in 64 bits, where a 32-bit int would overflow.
            dev->heap = r.number("heap", 8ull << 30);
            dev->sysmem = r.number("sysmem", 32ull << 30);
            // Presence of the key, not its value, decides whether the extension is offered, so a
            // budget of zero can be told apart from no budget.
            dev->budget = r.has("budget");
            dev->budgetBytes = r.number("budget", 0);
            dev->usageBytes = r.number("usage", 0);
            d.devices.push_back(std::move(dev));
        } else {
            fakedesc::fail("unknown record kind '" + r.kind + "'");
        }
    }
}

FakeDevice *fake(VkPhysicalDevice dev) { return reinterpret_cast<FakeDevice *>(dev); }

// The two-call enumeration idiom of every Vulkan list query.
template <typename T>
VkResult fill(const std::vector<T> &items, uint32_t *count, T *out) {
    // A null array asks for the size only; whatever the count held on entry is ignored.
    if (!out) {
        *count = uint32_t(items.size());
        return VK_SUCCESS;
    }
    // On entry the count is the caller's capacity, on exit the number written. With 3 items and
    // room for 2, two are copied, the count becomes 2 and VK_INCOMPLETE is returned; with room for
    // 5, three are copied and the result is VK_SUCCESS.
    const uint32_t n = std::min(*count, uint32_t(items.size()));
    std::copy(items.begin(), items.begin() + n, out);
    *count = n;
    return n < items.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceExtensionProperties(const char *, uint32_t *count,
                                                                    VkExtensionProperties *props) {
    // An empty list gives a count of 0 and success, whether or not an array is passed.
    return fill(std::vector<VkExtensionProperties>{}, count, props);
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateInstanceVersion(uint32_t *version) {
    *version = VK_API_VERSION_1_3;
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo *, const VkAllocationCallbacks *,
                                              VkInstance *instance) {
    load();
    // Checked before anything is allocated, so a requested failure leaves nothing to free and the
    // output handle unwritten.
    if (driver().failCreate) return driver().code;
    auto *inst = new FakeInstance;
    set_loader_magic_value(inst);
    *instance = reinterpret_cast<VkInstance>(inst);
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks *) {
    // Frees only the instance object. Deleting a null handle does nothing, which matches what
    // Vulkan allows for this call.
    delete reinterpret_cast<FakeInstance *>(instance);
}

// Keeps the order of the device records, so the device indices a caller sees follow the
// description.
std::vector<VkPhysicalDevice> handles() {
    std::vector<VkPhysicalDevice> out;
    for (const auto &d : driver().devices) out.push_back(reinterpret_cast<VkPhysicalDevice>(d.get()));
    return out;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDevices(VkInstance, uint32_t *count, VkPhysicalDevice *devices) {
    // Lets instance creation succeed and the next step fail, a separate path for a caller to
    // handle. The size-only call fails as well.
    if (driver().failDevices) return driver().code;
    return fill(handles(), count, devices);
}

// Puts each device in a group of its own, in the same order as the plain enumeration and under the
// same failure switch.
VKAPI_ATTR VkResult VKAPI_CALL EnumeratePhysicalDeviceGroups(VkInstance, uint32_t *count,
                                                             VkPhysicalDeviceGroupProperties *groups) {
    if (driver().failDevices) return driver().code;
    std::vector<VkPhysicalDeviceGroupProperties> list;
    for (VkPhysicalDevice h : handles()) {
        VkPhysicalDeviceGroupProperties g{};
        g.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES;
        g.physicalDeviceCount = 1;
        g.physicalDevices[0] = h;
        list.push_back(g);
    }
    // The shared helper serves only the size query here; copying whole elements would overwrite
    // the fields named below.
    if (!groups) return fill(list, count, groups);
    // The caller's structures carry their own sType and pNext.
    const uint32_t n = std::min(*count, uint32_t(list.size()));
    for (uint32_t i = 0; i < n; ++i) {
        groups[i].physicalDeviceCount = 1;
        groups[i].physicalDevices[0] = list[i].physicalDevices[0];
        groups[i].subsetAllocation = VK_FALSE;
    }
    *count = n;
    return n < list.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice dev, VkPhysicalDeviceProperties *props) {
    *props = fake(dev)->props;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties2(VkPhysicalDevice dev, VkPhysicalDeviceProperties2 *props) {
    // Only the nested structure is assigned, so the caller's sType and pNext chain stay intact.
    props->properties = fake(dev)->props;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties(VkPhysicalDevice dev,
                                                             VkPhysicalDeviceMemoryProperties *mem) {
    // Heap 0 is host memory, heap 1 the device's own: a probe must pick the device-local one.
    const FakeDevice *d = fake(dev);
    *mem = VkPhysicalDeviceMemoryProperties{};
    mem->memoryHeapCount = 2;
    mem->memoryHeaps[0] = {d->sysmem, 0};
    mem->memoryHeaps[1] = {d->heap, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    mem->memoryTypeCount = 2;
    mem->memoryTypes[0] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0};
    // The second value is a heap index: type 1 draws on heap 1, the device-local one, and type 0
    // above on heap 0.
    mem->memoryTypes[1] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 1};
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties2(VkPhysicalDevice dev,
                                                              VkPhysicalDeviceMemoryProperties2 *mem) {
    GetPhysicalDeviceMemoryProperties(dev, &mem->memoryProperties);
    const FakeDevice *d = fake(dev);
    // Walks the caller's extension chain through the common sType and pNext header. Structures of
    // other types are passed over unchanged, and without a budget even the budget structure is
    // left as the caller filled it.
    for (auto *s = static_cast<VkBaseOutStructure *>(mem->pNext); s; s = s->pNext) {
        if (s->sType != VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT || !d->budget) continue;
        auto *b = reinterpret_cast<VkPhysicalDeviceMemoryBudgetPropertiesEXT *>(s);
        // Both arrays have room for the maximum number of heaps, while two exist here; clearing
        // them first makes the unused entries zero. Usage of heap 0 also stays zero, and its
        // budget is its full size.
        std::fill(std::begin(b->heapBudget), std::end(b->heapBudget), 0);
        std::fill(std::begin(b->heapUsage), std::end(b->heapUsage), 0);
        b->heapBudget[0] = d->sysmem;
        b->heapBudget[1] = d->budgetBytes;
        b->heapUsage[1] = d->usageBytes;
    }
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice dev, const char *, uint32_t *count,
                                                                  VkExtensionProperties *props) {
    const FakeDevice *d = fake(dev);
    std::vector<VkExtensionProperties> list;
    // Follows the same flag as the budget query, so the extension is listed exactly when that
    // query fills in figures.
    if (d->budget) {
        VkExtensionProperties e{};
        std::snprintf(e.extensionName, sizeof e.extensionName, "%s", VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
        e.specVersion = 1;
        list.push_back(e);
    }
    return fill(list, count, props);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice, uint32_t *count,
                                                                  VkQueueFamilyProperties *props) {
    VkQueueFamilyProperties q{};
    q.queueFlags = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    q.queueCount = 1;
    // The result is dropped because this Vulkan function returns void; the count alone tells the
    // caller how many were written.
    fill(std::vector<VkQueueFamilyProperties>{q}, count, props);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures(VkPhysicalDevice, VkPhysicalDeviceFeatures *features) {
    *features = VkPhysicalDeviceFeatures{};
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFormatProperties(VkPhysicalDevice, VkFormat, VkFormatProperties *p) {
    *p = VkFormatProperties{};
}

VKAPI_ATTR VkResult VKAPI_CALL GetPhysicalDeviceImageFormatProperties(VkPhysicalDevice, VkFormat, VkImageType,
                                                                      VkImageTiling, VkImageUsageFlags,
                                                                      VkImageCreateFlags, VkImageFormatProperties *) {
    return VK_ERROR_FORMAT_NOT_SUPPORTED;
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceSparseImageFormatProperties(VkPhysicalDevice, VkFormat, VkImageType,
                                                                        VkSampleCountFlagBits, VkImageUsageFlags,
                                                                        VkImageTiling, uint32_t *count,
                                                                        VkSparseImageFormatProperties *) {
    *count = 0;
}

// The probe never opens a device; a fake that cannot compute says so.
VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice, const VkDeviceCreateInfo *, const VkAllocationCallbacks *,
                                            VkDevice *) {
    return VK_ERROR_INITIALIZATION_FAILED;
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceLayerProperties(VkPhysicalDevice, uint32_t *count, VkLayerProperties *) {
    *count = 0;
    return VK_SUCCESS;
}

// CreateDevice never yields a device, so there are no device-level functions to hand out.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice, const char *) { return nullptr; }

struct Entry {
    const char *name;
    PFN_vkVoidFunction fn;
};

// Casts each function to the one generic pointer type so they fit in a single table; a caller has
// to cast back to the real signature before calling.
#define ENTRY(name, fn) {name, reinterpret_cast<PFN_vkVoidFunction>(fn)}
// The KHR names share the function of their core counterparts. A new query becomes reachable only
// once it has a row here.
const Entry kEntries[] = {
    ENTRY("vkEnumerateInstanceExtensionProperties", EnumerateInstanceExtensionProperties),
    ENTRY("vkEnumerateInstanceVersion", EnumerateInstanceVersion),
    ENTRY("vkCreateInstance", CreateInstance),
    ENTRY("vkDestroyInstance", DestroyInstance),
    ENTRY("vkEnumeratePhysicalDevices", EnumeratePhysicalDevices),
    ENTRY("vkEnumeratePhysicalDeviceGroups", EnumeratePhysicalDeviceGroups),
    ENTRY("vkEnumeratePhysicalDeviceGroupsKHR", EnumeratePhysicalDeviceGroups),
    ENTRY("vkGetPhysicalDeviceProperties", GetPhysicalDeviceProperties),
    ENTRY("vkGetPhysicalDeviceProperties2", GetPhysicalDeviceProperties2),
    ENTRY("vkGetPhysicalDeviceProperties2KHR", GetPhysicalDeviceProperties2),
    ENTRY("vkGetPhysicalDeviceMemoryProperties", GetPhysicalDeviceMemoryProperties),
    ENTRY("vkGetPhysicalDeviceMemoryProperties2", GetPhysicalDeviceMemoryProperties2),
    ENTRY("vkGetPhysicalDeviceMemoryProperties2KHR", GetPhysicalDeviceMemoryProperties2),
    ENTRY("vkEnumerateDeviceExtensionProperties", EnumerateDeviceExtensionProperties),
    ENTRY("vkGetPhysicalDeviceQueueFamilyProperties", GetPhysicalDeviceQueueFamilyProperties),
    ENTRY("vkGetPhysicalDeviceFeatures", GetPhysicalDeviceFeatures),
    ENTRY("vkGetPhysicalDeviceFormatProperties", GetPhysicalDeviceFormatProperties),
    ENTRY("vkGetPhysicalDeviceImageFormatProperties", GetPhysicalDeviceImageFormatProperties),
    ENTRY("vkGetPhysicalDeviceSparseImageFormatProperties", GetPhysicalDeviceSparseImageFormatProperties),
    ENTRY("vkCreateDevice", CreateDevice),
    ENTRY("vkGetDeviceProcAddr", GetDeviceProcAddr),
    ENTRY("vkEnumerateDeviceLayerProperties", EnumerateDeviceLayerProperties),
};
#undef ENTRY

PFN_vkVoidFunction lookup(const char *name) {
    if (!name) return nullptr;
    for (const Entry &e : kEntries)
        if (std::strcmp(e.name, name) == 0) return e.fn;
    // Null tells the loader that the driver does not implement the name.
    return nullptr;
}

}  // namespace

// The count goes both ways: the loader passes the highest interface version it knows and reads
// back the one to use. An offer of 7 becomes 5, while an offer of 3 stays 3.
FAKE_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vk_icdNegotiateLoaderICDInterfaceVersion(uint32_t *version) {
    *version = std::min<uint32_t>(*version, 5);
    return VK_SUCCESS;
}

FAKE_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_icdGetInstanceProcAddr(VkInstance, const char *name) {
    return lookup(name);
}

FAKE_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vk_icdGetPhysicalDeviceProcAddr(VkInstance, const char *name) {
    return lookup(name);
}
