/*
 * Works out where a model's weights ended up, from the inference library's log lines and ggml's
 * device list. device_report_observe picks buffer sizes, the offload count and refused devices out
 * of the messages and keeps them in one mutex-guarded record; device_report_finish matches that
 * record against the GPU devices, logs the outcome and returns it. Observing has to begin before
 * the load, or finish has only an empty record and reports the CPU. Nothing clears the record, so
 * it describes one model load per process.
 */
#include "devicereport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "ggml-backend.h"
#include "catalog/catalogtable.h"
#include "util/log.h"

namespace {

struct Observed {
    std::mutex lock;
    std::vector<std::pair<std::string, double>> buffers;  // model buffer name, MiB
    // -1 means that no offload line was seen; 0 is a real count, and device_report_finish treats
    // the two differently.
    int offloaded = -1;
    int offloadable = -1;
    std::string dropped;  // devices a GPU back end refused, as it named them
};

Observed &observed() {
    static Observed o;
    return o;
}

}  // namespace

void device_report_observe(const char *text) {
    if (!text) return;
    Observed &o = observed();
    char name[64];
    double mib = 0;
    int a = 0, b = 0;
    if (const char *d = strstr(text, "drop unsupported device '")) {
        const char *dev = d + strlen("drop unsupported device '");
        const char *end = strchr(dev, '\'');
        std::lock_guard<std::mutex> g(o.lock);
        if (!o.dropped.empty()) o.dropped += ", ";
        // Without a closing quote, the rest of the message is taken as the name.
        o.dropped.append(dev, end ? static_cast<size_t>(end - dev) : strlen(dev));
        return;
    }
    // Skips the prefix before the first colon: "load_tensors: offloaded 33/33 layers to GPU" is
    // matched from "offloaded" on and gives 33 and 33.
    const char *p = strstr(text, ": ");
    if (!p) return;
    // The width 63 leaves room for the terminating null in name. The decimal point follows the
    // numeric locale, which the driver sets to C before loading.
    if (sscanf(p + 2, " %63s model buffer size = %lf MiB", name, &mib) == 2) {
        std::lock_guard<std::mutex> g(o.lock);
        o.buffers.emplace_back(name, mib);
    } else if (sscanf(p + 2, "offloaded %d/%d layers to GPU", &a, &b) == 2) {
        std::lock_guard<std::mutex> g(o.lock);
        o.offloaded = a;
        o.offloadable = b;
    }
}

DeviceAttribution device_report_finish(int plat_code, const std::string &plat_name, int32_t model_layers) {
    Observed &o = observed();
    // Held to the end of the function. The mutex is not recursive, so nothing called from here may
    // send a matching line back into device_report_observe on this thread.
    std::lock_guard<std::mutex> g(o.lock);

    // A GPU holds the model when a buffer of its own type holds weights; host buffers of a
    // GPU back end ("Vulkan_Host", "CUDA_Host") are CPU memory.
    std::string gpus;
    int n_gpu = 0;
    ggml_backend_dev_t holder = nullptr;
    for (size_t i = 0; i < ggml_backend_dev_count(); ++i) {
        ggml_backend_dev_t dev = ggml_backend_dev_get(i);
        const auto type = ggml_backend_dev_type(dev);
        if (type != GGML_BACKEND_DEVICE_TYPE_GPU && type != GGML_BACKEND_DEVICE_TYPE_IGPU) continue;
        gpus += std::string(n_gpu ? ", " : "") + ggml_backend_dev_name(dev) + " (" + ggml_backend_dev_description(dev) + ")";
        ++n_gpu;
        const char *buft = ggml_backend_buft_name(ggml_backend_dev_buffer_type(dev));
        for (const auto &[name, mib] : o.buffers)
            if (!holder && mib > 0 && name == buft) holder = dev;
    }
    std::string holders;
    for (const auto &[name, mib] : o.buffers) {
        char part[128];
        snprintf(part, sizeof part, "%s%s %.2f MiB", holders.empty() ? "" : ", ", name.c_str(), mib);
        holders += part;
    }
    // A matching GPU buffer does not count when the library reported 0 offloaded layers; the run
    // is then attributed to the CPU.
    if (o.offloaded == 0) holder = nullptr;
    log_write_echo("%s: model weights held by: %s\n", "main", holders.empty() ? "(unknown)" : holders.c_str());
    if (o.offloaded >= 0)
        log_write_echo("%s: GPU devices of this build: %s; layers on GPU: %d/%d\n", "main",
                       n_gpu ? gpus.c_str() : "none", o.offloaded, o.offloadable);
    else
        log_write_echo("%s: GPU devices of this build: %s; layers on GPU: none\n", "main",
                       n_gpu ? gpus.c_str() : "none");

    DeviceAttribution a;
    a.plat = plat_code;
    a.n_layers = o.offloadable >= 0 ? o.offloadable : model_layers;
    if (holder) {
        a.backend = ggml_backend_reg_name(ggml_backend_dev_backend_reg(holder));
        a.device_name = ggml_backend_dev_description(holder);
        a.n_gpu_layers = std::max(o.offloaded, 0);
        // A GPU buffer without an offload line counts as fully offloaded: with offloaded at -1 and
        // 33 layers, the result is 33, not 0.
        if (o.offloaded < 0) a.n_gpu_layers = a.n_layers;
    } else {
        a.backend = "CPU";
        ggml_backend_dev_t cpu = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
        a.device_name = cpu ? ggml_backend_dev_description(cpu) : "CPU";
        a.n_gpu_layers = 0;
    }
    log_write_echo("%s: computed by: %s (%s), %d/%d layers on the GPU\n", "main", a.backend.c_str(),
                   a.device_name.c_str(), a.n_gpu_layers, a.n_layers);

    // n_gpu separates the two causes: a device was listed but holds no layers, or none was listed
    // at all.
    if (is_gpu_platform(plat_code) && !holder) {
        std::string why = n_gpu ? "the GPU back end took none of them" : "the GPU back end found no usable device";
        if (!o.dropped.empty()) why += " (it dropped " + o.dropped + ")";
        log_write_echo("%s: warning: this is the %s build, but no GPU holds the model's layers: "
                       "%s; the run computes on the CPU and its figures are CPU figures\n",
                       "main", plat_name.c_str(), why.c_str());
    }
    return a;
}
