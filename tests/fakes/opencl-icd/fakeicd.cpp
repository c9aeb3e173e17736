// Fake OpenCL driver for tests, loaded by the real ocl-icd loader: point OCL_ICD_VENDORS at
// the directory holding zyntra-fake.icd. It describes its platforms and devices from
// ZYNTRA_FAKE_OPENCL (format in fakedescription.h); unset or empty means no platform.
//
//   platform|name=...|vendor=...|fail=name,vendor,devices|code=-5
//       fail: queries answered with `code` (default -30, CL_INVALID_VALUE); "devices" is
//       clGetDeviceIDs, other entries are CL_PLATFORM_* parameter values in hex.
//   device|name=...|type=gpu+default|vendor_id=0x10de|mem=6G|free=5G|board=...|vendor=...
//         |ext=amd,nv|fail=0x4038,...|code=-30
//       belongs to the latest platform (a first platform is made up when none precedes).
//       type: gpu, cpu, accelerator, default, custom joined by '+', or a number (default gpu).
//       ext: attribute families answered; default amd for vendor 0x1002, nv for 0x10de;
//       "none" answers neither, so their queries fail with CL_INVALID_VALUE like an old driver.
//       fail: CL_DEVICE_* parameter values (hex) answered with `code`.
//
// Dispatch-table entries are internal functions: an exported clGetDeviceInfo would be
// bound to the loader's own symbol and the call would loop.
#define CL_TARGET_OPENCL_VERSION 300
#include <CL/cl.h>
#include <CL/cl_ext.h>
#include <CL/cl_icd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fakedescription.h"

// Gives the entry points unmangled names and keeps them visible even when the library is built
// with hidden symbols, so that the loader can look them up by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// `dispatch` must stay the first member: the ICD loader treats the handle as a pointer to an
// object that begins with the dispatch table pointer, and calls through it. `failing` keeps text
// because its entries may be words or hex numbers.
struct _cl_platform_id {
    cl_icd_dispatch* dispatch;
    std::string name;
    std::string vendor;
    std::set<std::string> failing;
    cl_int code = CL_INVALID_VALUE;
    std::vector<cl_device_id> devices;
};

// The dispatch pointer comes first here for the same reason as in the platform. `index` counts
// devices across all platforms, and the PCI bus numbers are derived from it. `failing` holds
// parsed parameter values, so it can be searched directly with the queried number.
struct _cl_device_id {
    cl_icd_dispatch* dispatch;
    cl_platform_id platform = nullptr;
    unsigned index = 0;
    std::string name;
    std::string vendor;
    std::string board;
    cl_device_type type = CL_DEVICE_TYPE_GPU;
    cl_uint vendor_id = 0;
    cl_ulong mem = 0;
    cl_ulong free_mem = 0;
    bool amd_ext = false;
    bool nv_ext = false;
    std::set<cl_uint> failing;
    cl_int code = CL_INVALID_VALUE;
};

namespace {

// These ids only pick the default attribute family for a device record that has no ext field.
constexpr cl_uint kVendorAmd = 0x1002;
constexpr cl_uint kVendorNvidia = 0x10DE;

// Shared by every platform and device handle. As a static object it starts zeroed, so entries that
// init_dispatch does not set stay null.
cl_icd_dispatch dispatch_table;

// Owns all handles. The objects sit behind unique_ptr because their addresses are the OpenCL
// handles and are also stored inside each other; growing the vectors or moving the system out of
// load_system must not relocate them.
struct FakeSystem {
    std::vector<std::unique_ptr<_cl_platform_id>> platforms;
    std::vector<std::unique_ptr<_cl_device_id>> devices;
};

// Words are combined as bits: "gpu+default" becomes 4 | 1 = 5. Text starting with a digit is taken
// as the finished mask, so "0x4" is the same as "gpu". An unknown word ends the process.
cl_device_type parse_type(const std::string& text) {
    if (text.empty()) return CL_DEVICE_TYPE_GPU;
    if (text[0] >= '0' && text[0] <= '9') return fakedesc::parse_number(text);
    cl_device_type type = 0;
    for (const std::string& word : fakedesc::split(text, "+")) {
        std::string w = fakedesc::trim(word);
        if (w == "gpu") type |= CL_DEVICE_TYPE_GPU;
        else if (w == "cpu") type |= CL_DEVICE_TYPE_CPU;
        else if (w == "accelerator") type |= CL_DEVICE_TYPE_ACCELERATOR;
        else if (w == "default") type |= CL_DEVICE_TYPE_DEFAULT;
        else if (w == "custom") type |= CL_DEVICE_TYPE_CUSTOM;
        else fakedesc::fail("unknown device type '" + w + "'");
    }
    return type;
}

// The returned pointer does not own the platform; it stays valid because `sys` keeps the object
// for as long as the system lives.
_cl_platform_id* add_platform(FakeSystem& sys, const fakedesc::Record& r) {
    auto p = std::make_unique<_cl_platform_id>();
    p->dispatch = &dispatch_table;
    p->name = r.text("name", "Zyntra Fake OpenCL");
    p->vendor = r.text("vendor", "Zyntra Fake Vendor");
    for (const std::string& f : r.list("fail")) p->failing.insert(f);
    // Read as signed because OpenCL error codes are negative, such as -5.
    p->code = cl_int(r.signed_number("code", CL_INVALID_VALUE));
    sys.platforms.push_back(std::move(p));
    return sys.platforms.back().get();
}

void add_device(FakeSystem& sys, _cl_platform_id* platform, const fakedesc::Record& r) {
    auto d = std::make_unique<_cl_device_id>();
    d->dispatch = &dispatch_table;
    d->platform = platform;
    // Taken before the device is appended, so the first device gets 0, and numbering continues
    // over platform boundaries.
    d->index = unsigned(sys.devices.size());
    d->name = r.text("name", "Fake GPU");
    d->vendor = r.text("vendor", "Fake Vendor");
    // The fallback is the name set just above, so the order matters; `free_mem` depends on `mem`
    // in the same way.
    d->board = r.text("board", d->name);
    d->type = parse_type(r.text("type"));
    d->vendor_id = cl_uint(r.number("vendor_id", 0));
    d->mem = r.number("mem", 4ull << 30);
    d->free_mem = r.number("free", d->mem);
    std::vector<std::string> ext = r.list("ext");
    // Tests for the field itself, not for an empty list: once ext is given, the vendor default no
    // longer applies. A device with vendor_id=0x10de and ext=amd therefore answers the AMD queries
    // and not the NVIDIA ones.
    if (!r.has("ext")) {
        d->amd_ext = d->vendor_id == kVendorAmd;
        d->nv_ext = d->vendor_id == kVendorNvidia;
    }
    for (const std::string& e : ext) {
        if (e == "amd") d->amd_ext = true;
        else if (e == "nv") d->nv_ext = true;
        else if (e != "none") fakedesc::fail("unknown extension family '" + e + "'");
    }
    // Entries are turned into numbers at load time, so 0x4038 and its decimal form mean the same
    // query, and a word in this list ends the process.
    for (const std::string& f : r.list("fail")) d->failing.insert(cl_uint(fakedesc::parse_number(f)));
    d->code = cl_int(r.signed_number("code", CL_INVALID_VALUE));
    // The platform gets a plain pointer while `d` still owns the object; after the move on the
    // next line `d` is null, so these two lines cannot be swapped.
    platform->devices.push_back(d.get());
    sys.devices.push_back(std::move(d));
}

FakeSystem load_system() {
    FakeSystem sys;
    _cl_platform_id* current = nullptr;
    for (const fakedesc::Record& r : fakedesc::load("ZYNTRA_FAKE_OPENCL")) {
        if (r.kind == "platform") {
            current = add_platform(sys, r);
        } else if (r.kind == "device") {
            // Makes up a platform with the default name and vendor. It becomes the current one, so
            // further devices join it until a platform record appears.
            if (!current) current = add_platform(sys, fakedesc::Record{"platform", {}});
            add_device(sys, current, r);
        } else {
            fakedesc::fail("unknown record kind '" + r.kind + "'");
        }
    }
    return sys;
}

// Built once, on first use, and kept until the process ends, so handles given to the loader stay
// valid between calls and repeated enumeration returns the same ones.
FakeSystem& fake_system() {
    static FakeSystem sys = load_system();
    return sys;
}

// Implements the usual two-step query: a null `param_value` asks only for the size, a second call
// fetches the data. When the buffer is too small, nothing is written, not even the size.
cl_int answer(const void* data, size_t size, size_t param_value_size, void* param_value,
              size_t* param_value_size_ret) {
    if (param_value) {
        if (param_value_size < size) return CL_INVALID_VALUE;
        std::memcpy(param_value, data, size);
    }
    if (param_value_size_ret) *param_value_size_ret = size;
    return CL_SUCCESS;
}

// The size includes the terminating zero, as OpenCL requires for strings: "1.0" reports 4 bytes.
cl_int answer_text(const std::string& text, size_t param_value_size, void* param_value,
                   size_t* param_value_size_ret) {
    return answer(text.c_str(), text.size() + 1, param_value_size, param_value, param_value_size_ret);
}

// T decides how many bytes are reported and copied, so callers name the type the query is defined
// with; a value passed with another width would make a caller that checks the size reject it.
template <typename T>
cl_int answer_value(T value, size_t param_value_size, void* param_value, size_t* param_value_size_ret) {
    return answer(&value, sizeof(value), param_value_size, param_value, param_value_size_ret);
}

// The two words are checked first. The loop then leaves out all known words, because parse_number
// ends the process on text that is not a number; what remains is compared as a parameter value.
bool platform_fails(cl_platform_id p, cl_platform_info param) {
    if (param == CL_PLATFORM_NAME && p->failing.count("name")) return true;
    if (param == CL_PLATFORM_VENDOR && p->failing.count("vendor")) return true;
    for (const std::string& f : p->failing)
        if (f != "name" && f != "vendor" && f != "devices" && fakedesc::parse_number(f) == param) return true;
    return false;
}

cl_int CL_API_CALL fake_get_platform_info(cl_platform_id platform, cl_platform_info param,
                                          size_t size, void* value, size_t* size_ret) {
    if (!platform) return CL_INVALID_PLATFORM;
    // Comes before the switch, so a description can also choose the error code for parameters that
    // are not supported below.
    if (platform_fails(platform, param)) return platform->code;
    switch (param) {
    case CL_PLATFORM_PROFILE: return answer_text("FULL_PROFILE", size, value, size_ret);
    case CL_PLATFORM_VERSION: return answer_text("OpenCL 1.2 Zyntra fake", size, value, size_ret);
    case CL_PLATFORM_NAME: return answer_text(platform->name, size, value, size_ret);
    case CL_PLATFORM_VENDOR: return answer_text(platform->vendor, size, value, size_ret);
    // The ICD extension requires a driver to list cl_khr_icd and to answer the suffix query below,
    // so both belong to being accepted by a loader.
    case CL_PLATFORM_EXTENSIONS: return answer_text("cl_khr_icd", size, value, size_ret);
    case CL_PLATFORM_ICD_SUFFIX_KHR: return answer_text("ZYF", size, value, size_ret);
    default: return CL_INVALID_VALUE;
    }
}

cl_int CL_API_CALL fake_get_device_ids(cl_platform_id platform, cl_device_type type, cl_uint num_entries,
                                       cl_device_id* devices, cl_uint* num_devices) {
    if (!platform) return CL_INVALID_PLATFORM;
    if (platform->failing.count("devices")) return platform->code;
    // Refuses an array with no room in it, and a call that asks for neither handles nor a count.
    if ((num_entries == 0 && devices) || (!devices && !num_devices)) return CL_INVALID_VALUE;
    std::vector<cl_device_id> match;
    for (cl_device_id d : platform->devices) {
        // One shared bit is enough: a device of type 5 (gpu+default) is found by a GPU query (4)
        // and a DEFAULT query (1), but not by a CPU query (2). ALL is compared separately, so it
        // also returns a device whose mask is 0.
        if (type == CL_DEVICE_TYPE_ALL || (d->type & type) != 0) match.push_back(d);
    }
    // A platform with devices always has a default one: if none is marked as such, the first
    // stands in, so plain "gpu" records still satisfy a DEFAULT query.
    if (type == CL_DEVICE_TYPE_DEFAULT && match.empty() && !platform->devices.empty())
        match.push_back(platform->devices.front());
    // Reports every match even if `num_entries` is smaller, so the caller can tell that its array
    // was too short. With no match it is set to 0 before the error is returned.
    if (num_devices) *num_devices = cl_uint(match.size());
    if (match.empty()) return CL_DEVICE_NOT_FOUND;
    for (cl_uint i = 0; devices && i < num_entries && i < match.size(); ++i) devices[i] = match[i];
    return CL_SUCCESS;
}

cl_int CL_API_CALL fake_get_device_info(cl_device_id d, cl_device_info param, size_t size, void* value,
                                        size_t* size_ret) {
    if (!d) return CL_INVALID_DEVICE;
    // Checked ahead of both the standard and the vendor queries, so a listed value fails even
    // where the device's attribute family would have answered it.
    if (d->failing.count(param)) return d->code;
    switch (param) {
    case CL_DEVICE_NAME: return answer_text(d->name, size, value, size_ret);
    case CL_DEVICE_TYPE: return answer_value<cl_device_type>(d->type, size, value, size_ret);
    case CL_DEVICE_VENDOR: return answer_text(d->vendor, size, value, size_ret);
    case CL_DEVICE_VENDOR_ID: return answer_value<cl_uint>(d->vendor_id, size, value, size_ret);
    case CL_DEVICE_VERSION: return answer_text("OpenCL 1.2 Zyntra fake", size, value, size_ret);
    case CL_DRIVER_VERSION: return answer_text("1.0", size, value, size_ret);
    case CL_DEVICE_GLOBAL_MEM_SIZE: return answer_value<cl_ulong>(d->mem, size, value, size_ret);
    case CL_DEVICE_ADDRESS_BITS: return answer_value<cl_uint>(64, size, value, size_ret);
    case CL_DEVICE_AVAILABLE: return answer_value<cl_bool>(CL_TRUE, size, value, size_ret);
    case CL_DEVICE_PLATFORM: return answer_value<cl_platform_id>(d->platform, size, value, size_ret);
    // The list is built from the same flags that open the vendor queries below, so what a device
    // advertises and what it answers agree.
    case CL_DEVICE_EXTENSIONS: {
        std::string ext;
        if (d->amd_ext) ext += "cl_amd_device_attribute_query ";
        if (d->nv_ext) ext += "cl_nv_device_attribute_query ";
        return answer_text(ext, size, value, size_ret);
    }
    default: break;
    }
    // A parameter unknown to this family falls through to the NVIDIA block instead of failing at
    // once, which lets a device with ext=amd,nv answer both.
    if (d->amd_ext) {
        switch (param) {
        case CL_DEVICE_BOARD_NAME_AMD: return answer_text(d->board, size, value, size_ret);
        case CL_DEVICE_PCIE_ID_AMD: return answer_value<cl_uint>(0x73BF, size, value, size_ret);
        case CL_DEVICE_TOPOLOGY_AMD: {
            cl_device_topology_amd topology{};
            topology.pcie.type = CL_DEVICE_TOPOLOGY_TYPE_PCIE_AMD;
            // The rest of the topology stays zero from the initialisation, so cards differ by bus
            // alone: the first device is on bus 1, the second on bus 2.
            topology.pcie.bus = cl_char(d->index + 1);
            return answer_value(topology, size, value, size_ret);
        }
        case CL_DEVICE_GLOBAL_FREE_MEMORY_AMD:  // free memory in KiB
            // Shifting by 10 turns bytes into KiB: free=5G is 5368709120 bytes and is answered as
            // 5242880.
            return answer_value<cl_ulong>(d->free_mem >> 10, size, value, size_ret);
        default: break;
        }
    }
    // The bus follows the same index + 1 rule as the AMD topology, so a device answering both
    // families reports one position.
    if (d->nv_ext) {
        switch (param) {
        case 0x4008: return answer_value<cl_uint>(d->index + 1, size, value, size_ret);  // PCI bus
        case 0x4009: return answer_value<cl_uint>(0, size, value, size_ret);             // PCI slot
        case 0x400A: return answer_value<cl_uint>(0, size, value, size_ret);             // PCI domain
        default: break;
        }
    }
    // Also the answer for vendor parameters whose family is switched off.
    return CL_INVALID_VALUE;
}

// Fills in only the calls this driver implements. They point at the internal functions directly,
// so no symbol lookup can redirect them to the loader.
cl_icd_dispatch* init_dispatch() {
    dispatch_table.clGetPlatformInfo = fake_get_platform_info;
    dispatch_table.clGetDeviceIDs = fake_get_device_ids;
    dispatch_table.clGetDeviceInfo = fake_get_device_info;
    return &dispatch_table;
}

}  // namespace

FAKE_EXPORT cl_int CL_API_CALL clIcdGetPlatformIDsKHR(cl_uint num_entries, cl_platform_id* platforms,
                                                      cl_uint* num_platforms) {
    // The static initialiser fills the table exactly once, even with several threads, and before
    // any handle leaves this function, so the loader never sees a handle with an unfilled table.
    static cl_icd_dispatch* table = init_dispatch();
    (void)table;
    if ((num_entries == 0 && platforms) || (!platforms && !num_platforms)) return CL_INVALID_VALUE;
    FakeSystem& sys = fake_system();
    if (num_platforms) *num_platforms = cl_uint(sys.platforms.size());
    // The count has already been set to 0 here, so a caller that ignores the error still sees no
    // platforms.
    if (sys.platforms.empty()) return CL_PLATFORM_NOT_FOUND_KHR;
    for (cl_uint i = 0; platforms && i < num_entries && i < sys.platforms.size(); ++i)
        platforms[i] = sys.platforms[i].get();
    return CL_SUCCESS;
}

// The loader uses this to obtain the two functions it needs before it has any dispatch table. For
// clGetPlatformInfo the internal function is returned, the same one the table holds; other names
// give null.
FAKE_EXPORT void* CL_API_CALL clGetExtensionFunctionAddress(const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "clIcdGetPlatformIDsKHR") == 0) return reinterpret_cast<void*>(&clIcdGetPlatformIDsKHR);
    if (std::strcmp(name, "clGetPlatformInfo") == 0) return reinterpret_cast<void*>(&fake_get_platform_info);
    return nullptr;
}
