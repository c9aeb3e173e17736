// Command line of every probe, each run against its fake with one qualifying GPU, so a
// status of 1 shows the options let enumeration happen.
#include <gtest/gtest.h>

#include <fstream>

#include "proberun.h"

namespace {

struct Probe {
    std::string name;
    std::string exe;
    std::string mode;
    std::map<std::string, std::string> env;
    std::string header;  // what the probe prints before its device lines once it enumerates
};

std::vector<Probe> probes() {
    std::vector<Probe> list{{"ocelot", OCELOT_PATH, "--opencl",
                             {{"OCL_ICD_VENDORS", FAKE_OPENCL_VENDORS},
                              {"ZYNTRA_FAKE_OPENCL", "device|name=GPU|vendor_id=0x10de|mem=8G"}}}};
    list.push_back({"lynx", LYNX_PATH, "--vulkan",
                    {{"VK_DRIVER_FILES", FAKE_VULKAN_ICD}, {"VK_ICD_FILENAMES", FAKE_VULKAN_ICD},
                     {"ZYNTRA_FAKE_VULKAN", "device|name=GPU|type=discrete|heap=8G"}}});
#ifdef CHEETAH_PATH
    list.push_back({"cheetah", CHEETAH_PATH, "--cuda",
                    {{"LD_LIBRARY_PATH", FAKE_CUDART_DIR}, {"ZYNTRA_FAKE_CUDA", "device|name=GPU|total=8G|free=8G"}},
                    "driver|13000\n"});
#endif
    return list;
}

// Every fake describes an 8G device, 8 x 1024^3 = 8589934592 bytes, so one expected line serves
// all the probes.
const std::string kListed = "GPU|8589934592|8589934592\n";

struct OptionCase {
    std::string name;
    std::vector<std::string> args;  // "MODE" stands for the probe's mode option, "QFILE" for a readable file
    std::string out;                // "LISTED" stands for the one device line
    int status;
    std::string err;
};

// Option errors are expected on stdout without a newline, file errors on stderr with one.
// 4294967296 is 2^32, the first value that no longer fits 32 bits. 8193 is one above the 8192 MiB
// of an 8G device, so that row lists nothing and ends with 0.
const OptionCase kCases[] = {
    {"NoModeOption", {"--minmem", "1"}, "", -2, ""},
    {"ModeOptionAnywhere", {"extra", "--pid", "42", "MODE", "--handle", "0x1F"}, "LISTED", 1, ""},
    {"UnderscoresInLongOptions", {"MODE", "--question_file", "QFILE"}, "LISTED", 1, ""},
    {"MinmemLast", {"MODE", "--minmem"}, "error: invalid argument: --minmem", -1, ""},
    {"MinmemWithoutModeLast", {"--minmem"}, "error: invalid argument: --minmem", -1, ""},
    // The value is consumed even when it looks like an option, and must be a number.
    {"ValueOptionConsumesNext", {"--pid", "MODE"}, "error: invalid argument: --pid", -1, ""},
    {"MinmemNotDecimal", {"MODE", "--minmem", "8G"}, "error: invalid argument: --minmem", -1, ""},
    {"MinmemOver32Bits", {"MODE", "--minmem", "4294967296"}, "error: invalid argument: --minmem", -1, ""},
    {"TokenNotHex", {"MODE", "--token", "xyz"}, "error: invalid argument: --token", -1, ""},
    {"MinmemAboveDevice", {"MODE", "--minmem", "8193"}, "", 0, ""},
    {"QuestionFileMissing", {"MODE", "--question-file", "/nonexistent/q.txt"}, "", -1,
     "error: failed to open file '/nonexistent/q.txt'\n"},
    {"QuestionFileIsDirectory", {"MODE", "--question-file", "/"}, "", -1, "error: failed to open file '/'\n"},
};

// Each row runs against each probe, so a new row must hold for all of them.
class ProbeArguments : public ::testing::TestWithParam<std::tuple<Probe, OptionCase>> {};

TEST_P(ProbeArguments, ParsesCommandLine) {
    const auto& [probe, c] = GetParam();
    const std::string qfile = ::testing::TempDir() + "questions-" + probe.name + ".txt";
    std::ofstream(qfile) << "first\n\nsecond\n";

    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "MODE" ? probe.mode : a == "QFILE" ? qfile : a);
    ProbeRun run = run_probe(probe.exe, args, probe.env);
    EXPECT_EQ(run.status, c.status);
    // A status of 0 or more means the probe enumerated, so its header comes first.
    const std::string expected = c.out == "LISTED" ? probe.header + kListed : c.status >= 0 ? probe.header + c.out : c.out;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Table, ProbeArguments, ::testing::Combine(::testing::ValuesIn(probes()), ::testing::ValuesIn(kCases)),
                         [](const auto& row) {
                             // Gives names such as ocelot_MinmemLast; gtest accepts only letters,
                             // digits and underscores here.
                             return std::get<0>(row.param).name + "_" + std::get<1>(row.param).name;
                         });

}  // namespace
