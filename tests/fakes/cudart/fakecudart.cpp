// Fake CUDA runtime for tests: built as libcudart.so.13 with the real library's symbol
// version, and chosen over the toolkit's copy with LD_LIBRARY_PATH. It describes its
// devices from ZYNTRA_FAKE_CUDA (format in fakedescription.h); unset or empty behaves like
// a machine without a driver, as the real runtime does here.
//
//   runtime|driver=none|version=13000|driverversion=12020|fail=version,count|code=999
//       driver: "none" (calls answer cudaErrorInsufficientDriver, driver version 0),
//       "nodevice" (cudaErrorNoDevice), "ok" (default once a runtime or device record exists).
//       driverversion: the CUDA version the driver supports, as cudaDriverGetVersion reports
//       it (default 13000, a driver of the 13.0 line; 0 without a driver).
//       fail: runtime calls answered with `code` (default cudaErrorUnknown).
//   device|name=NVIDIA GeForce RTX 4090|total=24G|free=20G|cc=8.9|fail=props,pcibusid,setdevice,meminfo|code=2
//       fail: calls answered with `code` for this device (meminfo while it is the current one).
#include <cuda_runtime_api.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fakedescription.h"

namespace {

// Holds one device record after parsing. The strings in `failing` are call names, compared as they
// stand with the name each entry point passes to device_call, so a misspelled name in the
// description has no effect and raises no error.
struct FakeDevice {
    std::string name;
    size_t total = 0;
    size_t free = 0;
    int major = 8;
    int minor = 9;
    std::set<std::string> failing;
    cudaError_t code = cudaErrorUnknown;
};

struct FakeRuntime {
    int version = CUDART_VERSION;
    int driver_version = 13000;
    cudaError_t driver_error = cudaErrorInsufficientDriver;  // cudaSuccess when a driver is present
    std::set<std::string> failing;
    cudaError_t code = cudaErrorUnknown;
    std::vector<FakeDevice> devices;
};

std::set<std::string> as_set(const std::vector<std::string>& items) { return {items.begin(), items.end()}; }

FakeRuntime load_runtime() {
    FakeRuntime rt;
    std::vector<fakedesc::Record> records = fakedesc::load("ZYNTRA_FAKE_CUDA");
    if (!records.empty()) rt.driver_error = cudaSuccess;
    for (const fakedesc::Record& r : records) {
        if (r.kind == "runtime") {
            const std::string driver = r.text("driver", "ok");
            if (driver == "none") rt.driver_error = cudaErrorInsufficientDriver;
            else if (driver == "nodevice") rt.driver_error = cudaErrorNoDevice;
            else if (driver == "ok") rt.driver_error = cudaSuccess;
            else fakedesc::fail("unknown driver state '" + driver + "'");
            rt.version = int(r.number("version", CUDART_VERSION));
            rt.driver_version = int(r.number("driverversion", 13000));
            rt.failing = as_set(r.list("fail"));
            rt.code = cudaError_t(r.signed_number("code", cudaErrorUnknown));
        } else if (r.kind == "device") {
            FakeDevice d;
            d.name = r.text("name", "Fake CUDA GPU");
            d.total = size_t(r.number("total", 8ull << 30));
            d.free = size_t(r.number("free", d.total));
            const std::string cc = r.text("cc", "8.9");
            if (std::sscanf(cc.c_str(), "%d.%d", &d.major, &d.minor) != 2) fakedesc::fail("bad cc '" + cc + "'");
            d.failing = as_set(r.list("fail"));
            d.code = cudaError_t(r.signed_number("code", cudaErrorUnknown));
            rt.devices.push_back(std::move(d));
        } else {
            fakedesc::fail("unknown record kind '" + r.kind + "'");
        }
    }
    return rt;
}

// The description is read at the first call that gets here and kept for the life of the process,
// so the environment variable must be set before that; later changes to it are not seen. The
// devices vector does not change afterwards, which keeps the pointers handed out by device_call
// valid.
FakeRuntime& runtime() {
    static FakeRuntime rt = load_runtime();
    return rt;
}

// Each thread has its own selection and starts at device 0, as with the real runtime, so
// cudaSetDevice in one thread does not affect cudaMemGetInfo in another.
thread_local int current_device = 0;

// Checks shared by every per-device call: driver state, then the device number.
cudaError_t device_call(int device, const char* call, const FakeDevice** out) {
    FakeRuntime& rt = runtime();
    if (rt.driver_error != cudaSuccess) return rt.driver_error;
    if (device < 0 || size_t(device) >= rt.devices.size()) return cudaErrorInvalidDevice;
    const FakeDevice& d = rt.devices[size_t(device)];
    // The failure list belongs to the device, so it can only be consulted once the number is known
    // to be in range. `out` is written on success alone.
    if (d.failing.count(call)) return d.code;
    *out = &d;
    return cudaSuccess;
}

}  // namespace

extern "C" {

// Does not look at the driver state, so the runtime version is still answered with driver=none;
// only fail=version blocks it.
cudaError_t cudaRuntimeGetVersion(int* runtimeVersion) {
    FakeRuntime& rt = runtime();
    if (!runtimeVersion) return cudaErrorInvalidValue;
    if (rt.failing.count("version")) return rt.code;
    *runtimeVersion = rt.version;
    return cudaSuccess;
}

cudaError_t cudaDriverGetVersion(int* driverVersion) {
    if (!driverVersion) return cudaErrorInvalidValue;
    const FakeRuntime& rt = runtime();
    *driverVersion = rt.driver_error == cudaErrorInsufficientDriver ? 0 : rt.driver_version;
    return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count) {
    FakeRuntime& rt = runtime();
    if (!count) return cudaErrorInvalidValue;
    // Unlike the other driver errors, this one also writes a count of 0. Both driver checks come
    // before the `fail` list, so fail=count shows only when the driver state is ok.
    if (rt.driver_error == cudaErrorNoDevice) {
        *count = 0;
        return cudaErrorNoDevice;
    }
    if (rt.driver_error != cudaSuccess) return rt.driver_error;  // count left untouched, as the real one does
    if (rt.failing.count("count")) return rt.code;
    *count = int(rt.devices.size());
    return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
    if (!prop) return cudaErrorInvalidValue;
    const FakeDevice* d = nullptr;
    if (cudaError_t e = device_call(device, "props", &d); e != cudaSuccess) return e;
    // Clears the whole structure first, so properties not filled in below read as zero instead of
    // whatever the caller's memory held.
    std::memset(prop, 0, sizeof(*prop));
    std::snprintf(prop->name, sizeof(prop->name), "%s", d->name.c_str());
    prop->totalGlobalMem = d->total;
    prop->major = d->major;
    prop->minor = d->minor;
    // Has to agree with the bus part of the text from cudaDeviceGetPCIBusId, so that both calls
    // identify the same card.
    prop->pciBusID = device + 1;
    prop->multiProcessorCount = 16;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetPCIBusId(char* pciBusId, int len, int device) {
    if (!pciBusId || len <= 0) return cudaErrorInvalidValue;
    const FakeDevice* d = nullptr;
    if (cudaError_t e = device_call(device, "pcibusid", &d); e != cudaSuccess) return e;
    // The bus is printed in hex: device 0 gives "0000:01:00.0" and device 9 gives "0000:0a:00.0".
    // The text needs 13 bytes with its terminator; a smaller `len` yields a shortened, still
    // terminated string and the call succeeds.
    std::snprintf(pciBusId, size_t(len), "0000:%02x:00.0", unsigned(device + 1));
    return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
    const FakeDevice* d = nullptr;
    if (cudaError_t e = device_call(device, "setdevice", &d); e != cudaSuccess) return e;
    // Reached only after the checks pass, so a refused call leaves the thread's earlier selection
    // in place.
    current_device = device;
    return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
    if (!device) return cudaErrorInvalidValue;
    const FakeDevice* d = nullptr;
    // Goes through the shared checks although the number is already known, so a missing driver is
    // reported here too. With a working driver but no device records, the initial 0 is out of
    // range and gives cudaErrorInvalidDevice.
    if (cudaError_t e = device_call(current_device, "getdevice", &d); e != cudaSuccess) return e;
    *device = current_device;
    return cudaSuccess;
}

cudaError_t cudaMemGetInfo(size_t* free, size_t* total) {
    if (!free || !total) return cudaErrorInvalidValue;
    const FakeDevice* d = nullptr;
    // A device marked fail=meminfo answers with its code only while this thread has it selected;
    // for device 1 that means after cudaSetDevice(1).
    if (cudaError_t e = device_call(current_device, "meminfo", &d); e != cudaSuccess) return e;
    *free = d->free;
    *total = d->total;
    return cudaSuccess;
}

// Returns string literals, so the caller must not free them. A `code` from the description that
// has no case here gives "unknown error".
const char* cudaGetErrorString(cudaError_t error) {
    switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInsufficientDriver: return "CUDA driver version is insufficient for CUDA runtime version";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    default: return "unknown error";
    }
}

}  // extern "C"
