// The stored codes keep their meaning: records, database rows and reports written by
// earlier versions name platforms and models by these numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "catalog/catalogtable.h"

TEST(CatalogTable, StoredCodesKeepTheirMeaning)
{
    const struct {
        int code;
        const char *name;
        bool gpu;
        const char *folder;
    } stored[] = {
        {0, "CUDA12.2", true, "cuda12.2"}, {1, "CUDA11.7", true, "cuda11.7"}, {2, "OpenCL", true, "opencl"},
        {3, "AVX512", false, "avx512"},    {4, "AVX2", false, "avx2"},        {5, "Vulkan", true, "vulkan"},
    };
    for (const auto &s : stored) {
        SCOPED_TRACE(s.name);
        const PlatformRow *row = platform_row(s.code);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, s.name);
        EXPECT_EQ(row->gpu, s.gpu);
        EXPECT_EQ(is_gpu_platform(s.code), s.gpu);
        EXPECT_STREQ(row->folder, s.folder);
    }
    EXPECT_STREQ(model_file_name(0), "Orion-14B-Chat-Int4_Q4_K_M.gguf");
    EXPECT_STREQ(model_file_name(1), "Qwen1_5-7B-Chat-q4_0.gguf");
}

TEST(CatalogTable, EveryRowIsWholeAndUnknownValuesFindNothing)
{
    std::size_t count = 0;
    const PlatformRow *rows = platform_rows(&count);
    std::set<int> codes;
    std::set<std::string> folders;
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_TRUE(codes.insert(rows[i].code).second);
        EXPECT_TRUE(folders.insert(rows[i].folder).second);
        // A GPU platform is chosen by what its probe finds; a CPU one has none.
        EXPECT_EQ(rows[i].gpu, std::strlen(rows[i].probe) > 0);
    }
    EXPECT_GE(count, 6u);
    EXPECT_EQ(platform_row(-1), nullptr);
    EXPECT_EQ(platform_row(1000), nullptr);
    EXPECT_FALSE(is_gpu_platform(1000));
    EXPECT_STREQ(model_file_name(2), "");
}
