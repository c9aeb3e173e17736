// The real ocelot against the fake OpenCL driver behind the real ocl-icd loader.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>

#include "proberun.h"

namespace {

// Feeds ocelot a table of fake OpenCL platforms and devices through the ocl-icd loader and
// compares exit status, stdout and stderr. OCL_ICD_VENDORS leads the loader to the fake driver,
// and ZYNTRA_FAKE_OPENCL carries the row's description. A positive status in the table is the
// number of listed GPUs; -3 means a failed OpenCL call, which may come after some GPUs were
// printed. The last test uses the installed drivers instead and runs only where PoCL is the sole
// one.
struct OcelotCase {
    std::string name;
    std::string description;  // ZYNTRA_FAKE_OPENCL
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string err_prefix;  // stderr starts with it and ends the line; empty: stderr empty
};

// The same number fills both memory columns, as the table expects equal values there for every
// listed GPU.
std::string lines(const std::string& name, const std::string& bytes, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += name + "|" + bytes + "|" + bytes + "\n";
    return s;
}

// The rows using this give no mem=, and 4G is the size expected for such devices. It must stay
// above kCases, which copies it during initialization in order of definition.
const std::string kSixteenGpus = lines("GPU", "4294967296", 16);

// One GPU on each of 20 platforms, so the limit of 16 is tested across platforms and not within a
// single one.
std::string twenty_platforms() {
    std::string d;
    for (int i = 0; i < 20; ++i) d += "platform|name=P" + std::to_string(i) + ";device|name=GPU;";
    return d;
}
const std::string kTwentyPlatforms = twenty_platforms();

// MinmemLeavesOutSmallerGpu also fixes the boundary: 8192 MiB is exactly 8G, and Eight is still
// listed.
const OcelotCase kCases[] = {
    {"NvidiaAndIntel",
     "platform|name=NVIDIA CUDA;device|name=NVIDIA GeForce RTX 3070|vendor_id=0x10de|mem=8G;"
     "platform|name=Intel Graphics;device|name=Intel Arc A770|vendor_id=0x8086|mem=16G",
     {"--opencl"}, "NVIDIA GeForce RTX 3070|8589934592|8589934592\n", 1, ""},
    {"GpuWithDefaultBitNotListed",
     "device|name=Default GPU|type=gpu+default|vendor_id=0x10de|mem=8G;"
     "device|name=Plain GPU|vendor_id=0x10de|mem=8G",
     {"--opencl"}, "Plain GPU|8589934592|8589934592\n", 1, ""},
    {"MinmemLeavesOutSmallerGpu",
     "device|name=Six|vendor_id=0x10de|mem=6G;device|name=Eight|vendor_id=0x10de|mem=8G",
     {"--opencl", "--minmem", "8192"}, "Eight|8589934592|8589934592\n", 1, ""},
    {"AmdShowsBoardName",
     "device|name=gfx1100|board=AMD Radeon RX 7900 XTX|vendor_id=0x1002|mem=24G",
     {"--opencl"}, "AMD Radeon RX 7900 XTX|25769803776|25769803776\n", 1, ""},
    {"AmdWithoutAttributeQueriesFails",
     "device|name=NVIDIA GeForce RTX 3070|vendor_id=0x10de|mem=8G;"
     "device|name=gfx1030|vendor_id=0x1002|mem=16G|ext=none",
     {"--opencl"}, "NVIDIA GeForce RTX 3070|8589934592|8589934592\n", -3,
     "ggml_opencl: clGetDeviceInfo(d->id, CL_DEVICE_BOARD_NAME_AMD, sizeof(d->board_name), "
     "&d->board_name, NULL) error -30 at cl-check:"},
    {"NvidiaWithoutAttributeQueriesFails", "device|name=NVIDIA GeForce GTX 680|vendor_id=0x10de|ext=none",
     {"--opencl"}, "", -3,
     "ggml_opencl: clGetDeviceInfo(d->id, CL_DEVICE_PCI_DOMAIN_ID_NV, sizeof(d->pci_domain_id_nv), "
     "&d->pci_domain_id_nv, NULL) error -30 at cl-check:"},
    {"NoPlatformFails", "", {"--opencl"}, "", -3,
     "ggml_opencl: clGetPlatformIDs(NPLAT, platform_ids, &n_platforms) error -1001 at cl-check:"},
    {"PlatformWithoutGpuCountsZero",
     "platform|name=CPU only;device|name=CPU|type=cpu;platform|name=GPU;device|name=GPU|vendor_id=0x10de",
     {"--opencl"}, "GPU|4294967296|4294967296\n", 1, ""},
    {"DeviceListErrorFails", "platform|fail=devices|code=-6;device|name=GPU", {"--opencl"}, "", -3,
     "ggml_opencl: clGetDeviceIDsError error -6 at cl-check:"},
    {"MoreThan16GpusOnOnePlatform", "device|name=GPU|count=20", {"--opencl"}, kSixteenGpus, 16, ""},
    {"MoreThan16GpusInAll", "platform|count=2;device|name=GPU|count=10;platform;device|name=GPU|count=10",
     {"--opencl"}, kSixteenGpus, 16, ""},
    {"MoreThan16Platforms", kTwentyPlatforms, {"--opencl"}, kSixteenGpus, 16, ""},
};

class OcelotFake : public ::testing::TestWithParam<OcelotCase> {};

TEST_P(OcelotFake, ListsQualifiedGpus) {
    const OcelotCase& c = GetParam();
    ProbeRun run = run_probe(OCELOT_PATH, c.args,
                             {{"OCL_ICD_VENDORS", FAKE_OPENCL_VENDORS}, {"ZYNTRA_FAKE_OPENCL", c.description}});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    const std::string& prefix = c.err_prefix;
    if (prefix.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        // Only the start is compared; what follows "at cl-check:" is left open.
        EXPECT_EQ(run.err.compare(0, prefix.size(), prefix), 0) << run.err;
        // The first newline must be the last character, so stderr is exactly one finished line; a
        // second line or a missing newline fails.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OcelotFake, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return row.param.name; });

// A directory that can't be opened gives an empty set, which makes the caller skip. Names with a
// leading dot are left out, and with them the "." and ".." entries.
std::set<std::string> installed_icds() {
    std::set<std::string> names;
    if (DIR* dir = opendir("/etc/OpenCL/vendors")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(dir);
    }
    return names;
}

// PoCL as packaged offers only a CPU device: the real loader and driver list nothing.
TEST(OcelotInstalled, PoclCpuDeviceOnlyListsNothing) {
    // The whole set is compared, so one more entry beside pocl.icd also skips the test: another
    // driver might offer a GPU.
    if (installed_icds() != std::set<std::string>{"pocl.icd"}) GTEST_SKIP() << "needs PoCL as the only OpenCL driver";
    ProbeRun run = run_probe(OCELOT_PATH, {"--opencl"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
