#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"
#include "threadplacement.h"

namespace {

struct Cpu {
    int cpu;
    int package; // -1: no topology files
    int core;
};

// A sysfs cpu directory with the given processors' package and core numbers.
void write_topology(const TempDir &root, const std::vector<Cpu> &cpus) {
    for (const Cpu &c : cpus) {
        const std::string dir = root.file("cpu" + std::to_string(c.cpu) + "/topology");
        std::filesystem::create_directories(dir);
        if (c.package < 0) continue;
        write_file(dir + "/physical_package_id", std::to_string(c.package) + "\n");
        write_file(dir + "/core_id", std::to_string(c.core) + "\n");
    }
}

struct PlacementCase {
    const char *name;
    std::vector<Cpu> machine;
    std::vector<int> allowed;
    int threads;
    std::vector<int> processors;
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, ThreadsFollowPhysicalCores) {
    const PlacementCase &c = GetParam();
    TempDir root;
    write_topology(root, c.machine);
    const ThreadPlacement p = choose_thread_placement(c.allowed, root.path());
    EXPECT_EQ(p.threads, c.threads);
    EXPECT_EQ(p.processors, c.processors);
}

// Four cores with two hyper-threads each, numbered as Linux does: cpu N and N+4 share core N.
const std::vector<Cpu> kSmt{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3},
                            {4, 0, 0}, {5, 0, 1}, {6, 0, 2}, {7, 0, 3}};
// Two packages whose cores have the same numbers, no hyper-threads.
const std::vector<Cpu> kTwoPackages{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 1, 0}, {4, 1, 1}, {5, 1, 2}};

INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    testing::Values(
        PlacementCase{"whole_smt_machine", kSmt, {0, 1, 2, 3, 4, 5, 6, 7}, 4, {0, 1, 2, 3}},
        PlacementCase{"siblings_of_two_cores", kSmt, {2, 3, 6, 7}, 2, {2, 3}},
        PlacementCase{"one_sibling_each", kSmt, {0, 1, 2}, 3, {}},
        PlacementCase{"two_packages_same_core_ids", kTwoPackages, {0, 1, 2, 3, 4, 5}, 3, {}},
        PlacementCase{"no_topology_files", {{0, -1, 0}, {1, -1, 0}, {2, -1, 0}}, {0, 1, 2}, 3, {}},
        PlacementCase{"nothing_allowed", kSmt, {}, 4, {}}),
    [](const testing::TestParamInfo<PlacementCase> &row) { return std::string(row.param.name); });

} // namespace
