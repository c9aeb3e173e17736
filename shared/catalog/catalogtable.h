// The compute platforms and the catalogue's model files, as the runner, the desktop and
// the packaging scripts all know them: one table (platforms.tsv, models.tsv beside this
// file), so that a stored platform code or model value means the same everywhere.
#pragma once

#include <cstddef>

struct PlatformRow {
    int code;             // ComputePlat; stored in records, rows and reports
    const char *name;     // "CUDA12.2", "AVX2", ...
    bool gpu;
    const char *folder;   // under bin/
    const char *probe;    // "" for a CPU platform
    const char *probeArg;
};

struct ModelRow {
    int code;             // LlmModel, the runner's -mi
    const char *fileName;
};

// In the catalogue's order of preference within a device type.
const PlatformRow *platform_rows(std::size_t *count);
// nullptr for a code outside the table.
const PlatformRow *platform_row(int code);
bool is_gpu_platform(int code);
// "" for a value outside the table.
const char *model_file_name(int code);
