// The real cheetah against the fake CUDA runtime (found first through LD_LIBRARY_PATH)
// and against the toolkit's runtime on a machine without a driver.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "proberun.h"

namespace {

// Runs two cheetah builds through a table of fake CUDA machines and compares exit status, stdout
// and stderr exactly. The row's description reaches the child process in ZYNTRA_FAKE_CUDA, while
// LD_LIBRARY_PATH puts the fake runtime in front. The expected status equals the number of printed
// lines, except in SecondMemoryQueryFails, where one line is already out and the status is still
// 0. A separate test leaves the library path out and expects an empty list without a driver.
struct CheetahCase {
    std::string name;
    std::string description;  // ZYNTRA_FAKE_CUDA
    std::vector<std::string> args;
    std::string out;
    int status;
};

const char kTwoGpus[] = "device|name=NVIDIA GeForce RTX 4090|total=24G|free=20G;"
                        "device|name=NVIDIA GeForce RTX 3060|total=12G|free=11G";

// The first line names the CUDA version the driver supports; the fake's driver is of the 13.0 line.
const std::string kDriverLine = "driver|13000\n";

std::string sixteen_lines() {
    std::string s = kDriverLine;
    for (int i = 0; i < 16; ++i) s += "GPU " + std::to_string(i) + "|8589934592|4294967296\n";
    return s;
}

const CheetahCase kCases[] = {
    {"TwoGpus", kTwoGpus, {"--cuda"},
     kDriverLine + "NVIDIA GeForce RTX 4090|25769803776|21474836480\nNVIDIA GeForce RTX 3060|12884901888|11811160064\n", 2},
    {"SecondMemoryQueryFails",
     "device|name=NVIDIA GeForce RTX 4090|total=24G|free=20G;device|name=NVIDIA GeForce RTX 3060|fail=meminfo",
     {"--cuda"}, kDriverLine + "NVIDIA GeForce RTX 4090|25769803776|21474836480\n", 0},
    {"FirstPropertiesQueryFails", "device|name=A|fail=props;device|name=B", {"--cuda"}, kDriverLine, 0},
    {"NoDriver", std::string("runtime|driver=none;") + kTwoGpus, {"--cuda"}, "", 0},
    {"DriverWithoutDevice", "runtime|driver=nodevice", {"--cuda"}, "", 0},
    // The threshold uses the properties' total; the printed total comes from the memory query.
    {"MinmemSkipsSmallerGpu", "device|name=Small|total=4G|free=3G;device|name=Big|total=8G|free=6G",
     {"--cuda", "--minmem", "6144"}, kDriverLine + "Big|8589934592|6442450944\n", 1},
    {"OlderDriverNamed", "runtime|driverversion=12020;device|name=A|total=8G|free=6G", {"--cuda"},
     "driver|12020\nA|8589934592|6442450944\n", 1},
    {"MoreThan16Gpus", "device|name=GPU {i}|total=8G|free=4G|count=20", {"--cuda"}, sixteen_lines(), 16},
};

class CheetahFake : public ::testing::TestWithParam<CheetahCase> {};

TEST_P(CheetahFake, ListsQualifiedGpus) {
    const CheetahCase& c = GetParam();
    ProbeRun run = run_probe(CHEETAH_PATH, c.args, {{"LD_LIBRARY_PATH", FAKE_CUDART_DIR}, {"ZYNTRA_FAKE_CUDA", c.description}});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, CheetahFake, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.name; });

// Without LD_LIBRARY_PATH the toolkit's runtime answers, whatever the fake would say.
TEST(CheetahInstalled, RealRuntimeWithoutDriverListsNothing) {
    if (void* driver = dlopen("libcuda.so.1", RTLD_LAZY | RTLD_LOCAL)) {
        dlclose(driver);
        GTEST_SKIP() << "a CUDA driver is installed";
    }
    ProbeRun run = run_probe(CHEETAH_PATH, {"--cuda"}, {{"ZYNTRA_FAKE_CUDA", kTwoGpus}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
