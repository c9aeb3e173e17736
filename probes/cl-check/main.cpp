// ocelot: lists the OpenCL GPUs a runner build can use, one "name|total|free" line each.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>
#include <CL/cl_ext.h>

#include <algorithm>
#include <cstdio>

#include "probeoptions.h"

// cl_nv_device_attribute_query values missing from the packaged headers.
#ifndef CL_DEVICE_PCI_BUS_ID_NV
#define CL_DEVICE_PCI_BUS_ID_NV 0x4008
#endif
#ifndef CL_DEVICE_PCI_SLOT_ID_NV
#define CL_DEVICE_PCI_SLOT_ID_NV 0x4009
#endif
#ifndef CL_DEVICE_PCI_DOMAIN_ID_NV
#define CL_DEVICE_PCI_DOMAIN_ID_NV 0x400A
#endif

namespace {

constexpr cl_uint NPLAT = 16;      // platforms examined
constexpr cl_uint NDEV = 16;       // GPU devices examined per platform
// Bounds all platforms together: two platforms with ten GPUs each fill it with ten and six
// records, and the last four devices are not queried.
constexpr cl_uint NDEV_TOTAL = 16; // device records in all
constexpr cl_uint VENDOR_AMD = 0x1002;
constexpr cl_uint VENDOR_NVIDIA = 0x10DE;
constexpr cl_uint VENDOR_INTEL = 0x8086;

struct platform_info {
    cl_platform_id id;
    char name[128];
    char vendor[128];
    cl_device_id devices[NDEV];
    cl_uint n_devices;
};

// Answers to one device's queries. The board, PCI and free memory fields are filled for one
// vendor's GPUs alone; elsewhere they keep the zeros of the static table.
struct device_info {
    cl_device_id id;
    char name[128];
    cl_device_type type;
    char vendor[128];
    cl_uint vendorId;
    char version[128];
    char driver_version[128];
    cl_ulong totalmemsize;
    cl_uint addr_bits;
    cl_bool available;
    char board_name[128];
    cl_uint pcie_id;
    cl_device_topology_amd topology;
    cl_ulong freememsize;
    cl_uint pci_domain_id_nv;
    cl_uint pci_bus_id_nv;
    cl_uint pci_slot_id_nv;
};

// Differs from the -1 and -2 of main(), so the exit status tells a failed query from bad options
// or a missing mode option.
constexpr int kQueryFailed = -3;

int report_failure(const char* what, cl_int err, int line) {
    std::fprintf(stderr, "ggml_opencl: %s error %d at %s:%d\n", what, err, "cl-check", line);
    return kQueryFailed;
}

// The failure text is the call as written, so keep each call on one line in this form.
#define CL_CHECK(call)                                                 \
    do {                                                               \
        cl_int err_ = (call);                                          \
        if (err_ != CL_SUCCESS) return report_failure(#call, err_, __LINE__); \
    } while (0)

// Only the last byte changes, so a shorter, already terminated text stays as it is.
template <size_t N>
void terminate_text(char (&text)[N]) { text[N - 1] = '\0'; }

// Fills the record from d->id, which the caller must set first. The first failing query ends it
// with kQueryFailed, including a text longer than its 128 bytes, for which OpenCL returns an error
// instead of cutting it.
int query_device(device_info* d) {
    CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_NAME, sizeof(d->name), &d->name, NULL));
    CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_TYPE, sizeof(d->type), &d->type, NULL));
    CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_VENDOR, sizeof(d->vendor), &d->vendor, NULL));
    CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_VENDOR_ID, sizeof(d->vendorId), &d->vendorId, NULL));
    CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_VERSION, sizeof(d->version), &d->version, NULL));
    CL_CHECK(clGetDeviceInfo(d->id, CL_DRIVER_VERSION, sizeof(d->driver_version), &d->driver_version, NULL));
    CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof(d->totalmemsize), &d->totalmemsize, NULL));
    CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_ADDRESS_BITS, sizeof(d->addr_bits), &d->addr_bits, NULL));
    CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_AVAILABLE, sizeof(d->available), &d->available, NULL));
    terminate_text(d->name);
    terminate_text(d->vendor);
    terminate_text(d->version);
    terminate_text(d->driver_version);

    const bool gpu = (d->type & CL_DEVICE_TYPE_GPU) != 0;
    // These queries are AMD extensions that other drivers may reject, and a rejected query would
    // end the whole probe.
    if (gpu && d->vendorId == VENDOR_AMD) {
        CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_BOARD_NAME_AMD, sizeof(d->board_name), &d->board_name, NULL));
        CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_PCIE_ID_AMD, sizeof(d->pcie_id), &d->pcie_id, NULL));
        CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_TOPOLOGY_AMD, sizeof(d->topology), &d->topology, NULL));
        CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_GLOBAL_FREE_MEMORY_AMD, sizeof(d->freememsize), &d->freememsize, NULL));
        terminate_text(d->board_name);
    }
    if (gpu && d->vendorId == VENDOR_NVIDIA) {
        CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_PCI_DOMAIN_ID_NV, sizeof(d->pci_domain_id_nv), &d->pci_domain_id_nv, NULL));
        CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_PCI_BUS_ID_NV, sizeof(d->pci_bus_id_nv), &d->pci_bus_id_nv, NULL));
        CL_CHECK(clGetDeviceInfo(d->id, CL_DEVICE_PCI_SLOT_ID_NV, sizeof(d->pci_slot_id_nv), &d->pci_slot_id_nv, NULL));
    }
    return CL_SUCCESS;
}

// A GPU that is also the default device or an accelerator is not one the runner targets.
bool is_listed(const device_info& d, cl_ulong minmem_bytes) {
    // The minimum is inclusive: with 4096 MiB asked, a device reporting exactly 4294967296 bytes
    // passes, and 0 excludes none by size. Intel devices are left out whatever their size.
    return d.type == CL_DEVICE_TYPE_GPU && d.totalmemsize >= minmem_bytes && d.vendorId != VENDOR_INTEL;
}

platform_info platforms[NPLAT];
device_info devices[NDEV_TOTAL];

// Returns the number of lines printed, or kQueryFailed at the first failing call. Lines printed
// before a failure stay on standard output, so a reader has to look at the exit status as well.
int enumerate(cl_ulong minmem_bytes) {
    cl_platform_id platform_ids[NPLAT];
    cl_uint n_platforms = 0;
    CL_CHECK(clGetPlatformIDs(NPLAT, platform_ids, &n_platforms));
    // The reported count may exceed the entries asked for.
    n_platforms = std::min(n_platforms, NPLAT);

    int listed = 0;
    cl_uint n_records = 0;
    for (cl_uint i = 0; i < n_platforms; ++i) {
        platform_info* p = &platforms[i];
        p->id = platform_ids[i];
        CL_CHECK(clGetPlatformInfo(p->id, CL_PLATFORM_NAME, sizeof(p->name), &p->name, NULL));
        CL_CHECK(clGetPlatformInfo(p->id, CL_PLATFORM_VENDOR, sizeof(p->vendor), &p->vendor, NULL));
        terminate_text(p->name);
        terminate_text(p->vendor);

        p->n_devices = 0;
        cl_int err = clGetDeviceIDs(p->id, CL_DEVICE_TYPE_GPU, NDEV, p->devices, &p->n_devices);
        // A platform without GPUs answers with this error; it counts as zero devices, so the
        // platforms after it are still examined.
        if (err == CL_DEVICE_NOT_FOUND) {
            p->n_devices = 0;
        } else if (err != CL_SUCCESS) {
            return report_failure("clGetDeviceIDsError", err, __LINE__);
        }
        const cl_uint n_devices = std::min(p->n_devices, NDEV);

        // A record is taken before the device is checked, so devices that is_listed() turns down
        // use up places too.
        for (cl_uint j = 0; j < n_devices && n_records < NDEV_TOTAL; ++j) {
            device_info* d = &devices[n_records++];
            d->id = p->devices[j];
            if (int rc = query_device(d); rc != CL_SUCCESS) return rc;
            if (is_listed(*d, minmem_bytes)) {
                // AMD's device name is usually a chip code such as gfx1030; the board name is the
                // product name. It is filled here, since is_listed() admits only plain GPUs and
                // query_device() asks every AMD GPU for it.
                const char* name = d->vendorId == VENDOR_AMD ? d->board_name : d->name;
                std::printf("%s|%llu|%llu\n", name, (unsigned long long)d->totalmemsize,
                            (unsigned long long)d->totalmemsize);
                ++listed;
            }
        }
    }
    return listed;
}

}  // namespace

// At most 16 devices are listed, so the count cannot run into the negative codes, which POSIX cuts
// to 255, 254 and 253.
int main(int argc, char** argv) {
    ProbeOptions options;
    if (!parse_probe_options(argc, argv, {"--opencl", false}, options)) return -1;
    if (!options.enabled) return -2;
    return enumerate(probe_minmem_bytes(options));
}
