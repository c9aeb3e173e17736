// Which back-end devices really hold the model. llama.cpp quietly falls back to the CPU
// when its GPU back end drops a device, so a GPU build must say where its layers went.
#pragma once

#include <string>

#include "record/deviceattribution.h"

// Fed with every message of the inference library while the model loads.
void device_report_observe(const char *text);
// Logs the devices holding the weights; on a GPU platform whose layers all ended up on
// the CPU, a clear warning (stderr and llama.log). Returns where the layers went;
// model_layers stands in for the layer count when the library did not log one.
DeviceAttribution device_report_finish(int plat_code, const std::string &plat_name, int32_t model_layers);
