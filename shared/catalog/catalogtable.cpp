#include "catalog/catalogtable.h"

namespace {
#include "catalog/catalogrows.inc"
} // namespace

const PlatformRow *platform_rows(std::size_t *count)
{
    *count = sizeof kPlatformRows / sizeof kPlatformRows[0];
    return kPlatformRows;
}

const PlatformRow *platform_row(int code)
{
    for (const PlatformRow &row : kPlatformRows)
        if (row.code == code)
            return &row;
    return nullptr;
}

bool is_gpu_platform(int code)
{
    const PlatformRow *row = platform_row(code);
    return row && row->gpu;
}

const char *model_file_name(int code)
{
    for (const ModelRow &row : kModelRows)
        if (row.code == code)
            return row.fileName;
    return "";
}
