// The real lynx against the fake Vulkan driver behind the real Vulkan loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "proberun.h"

namespace {

// The machine of the listing rules: a discrete NVIDIA GPU with the memory budget extension,
// a discrete AMD GPU without it, an integrated Intel GPU and a CPU device (as lavapipe).
const std::string kFourDevices =
    "device|name=NVIDIA GeForce RTX 4090|type=discrete|vendor_id=0x10DE|heap=24G|budget=20G|usage=1G;"
    "device|name=AMD Radeon RX 7900 XTX|type=discrete|vendor_id=0x1002|heap=16G;"
    "device|name=Intel(R) UHD Graphics 770|type=integrated|vendor_id=0x8086|heap=4G|budget=3G;"
    "device|name=llvmpipe (LLVM 15.0.6, 256 bits)|type=cpu|vendor_id=0x10005|heap=2G|budget=2G";

const std::string kNvidia = "NVIDIA GeForce RTX 4090|25769803776|20401094656\n";  // budget less usage
const std::string kAmd = "AMD Radeon RX 7900 XTX|17179869184|17179869184\n";      // heap size twice
const std::string kIntel = "Intel(R) UHD Graphics 770|4294967296|3221225472\n";
const std::string kLavapipe = "llvmpipe (LLVM 15.0.6, 256 bits)|2147483648|2147483648\n";

struct LynxCase {
    std::string name;
    std::string description;  // ZYNTRA_FAKE_VULKAN
    std::vector<std::string> args;
    bool cpu_devices;         // ZYNTRA_PROBE_CPU_DEVICES=1
    std::string out;          // lines in any order: the loader may sort devices
    int status;
    std::string err;
};

const LynxCase kCases[] = {
    {"GpusListedCpuDeviceHidden", kFourDevices, {"--vulkan"}, false, kNvidia + kAmd + kIntel, 3, ""},
    {"CpuDeviceOnRequest", kFourDevices, {"--vulkan"}, true, kNvidia + kAmd + kIntel + kLavapipe, 4, ""},
    {"MinmemLeavesOutSmallerGpus", kFourDevices, {"--vulkan", "--minmem", "16384"}, false, kNvidia + kAmd, 2, ""},
    {"VirtualAndOtherNotListed", "device|name=V|type=virtual;device|name=O|type=other", {"--vulkan"}, false, "", 0, ""},
    {"UsageAboveBudgetMeansNoneFree", "device|name=Full|type=discrete|heap=8G|budget=4G|usage=5G", {"--vulkan"},
     false, "Full|8589934592|0\n", 1, ""},
    // The loader answers a driver without devices with VK_ERROR_INITIALIZATION_FAILED.
    {"DriverWithoutDevices", "instance", {"--vulkan"}, false, "", -3, "lynx: vkEnumeratePhysicalDevices error -3\n"},
    {"InstanceFailureIsAFailedCall", "instance|fail=create|code=-9", {"--vulkan"}, false, "", -3,
     "lynx: vkCreateInstance error -9\n"},
    {"DeviceListFailureIsAFailedCall", "instance|fail=devices|code=-3;device|name=G", {"--vulkan"}, false, "", -3,
     "lynx: vkEnumeratePhysicalDevices error -3\n"},
    {"WithoutModeOptionNothing", kFourDevices, {}, false, "", -2, ""},
    {"MinmemWithoutValue", kFourDevices, {"--vulkan", "--minmem"}, false, "error: invalid argument: --minmem", -1, ""},
};

std::vector<std::string> sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class LynxFake : public ::testing::TestWithParam<LynxCase> {};

TEST_P(LynxFake, ListsQualifiedGpus) {
    const LynxCase &c = GetParam();
    std::map<std::string, std::string> env{
        {"VK_DRIVER_FILES", FAKE_VULKAN_ICD}, {"VK_ICD_FILENAMES", FAKE_VULKAN_ICD}, {"ZYNTRA_FAKE_VULKAN", c.description}};
    if (c.cpu_devices) env["ZYNTRA_PROBE_CPU_DEVICES"] = "1";
    const ProbeRun run = run_probe(LYNX_PATH, c.args, env);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(sorted_lines(run.out), sorted_lines(c.out));
    EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, LynxFake, ::testing::ValuesIn(kCases), [](const auto &row) { return row.param.name; });

// Mesa's lavapipe is a CPU device: hidden, unless asked for.
TEST(LynxInstalled, LavapipeOnlyWhenAsked) {
    const ProbeRun hidden = run_probe(LYNX_PATH, {"--vulkan"});
    const ProbeRun shown = run_probe(LYNX_PATH, {"--vulkan"}, {{"ZYNTRA_PROBE_CPU_DEVICES", "1"}});
    if (shown.out.find("llvmpipe") == std::string::npos) GTEST_SKIP() << "needs Mesa's lavapipe: " << shown.err;
    EXPECT_EQ(hidden.out.find("llvmpipe"), std::string::npos) << hidden.out;
    EXPECT_GE(shown.status, 1);
}

}  // namespace
