/*
 * Turns the process's affinity mask into a thread count and, where cores are shared, a list of
 * processors. The mask is read first, then thinned to one entry for each package and core pair
 * found in the topology files. Whether that thinning removed anything decides between a placed and
 * an unplaced result.
 */
#include "threadplacement.h"

#include <sched.h>

#include <fstream>
#include <set>
#include <thread>
#include <utility>

namespace {

bool read_number(const std::string &path, long &value) {
    std::ifstream in(path);
    return static_cast<bool>(in >> value);
}

} // namespace

std::vector<int> allowed_processors() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
    // hardware_concurrency may return 0; the list then stays empty and choose_thread_placement
    // keeps its default of 4 threads.
    if (cpus.empty())
        for (unsigned c = 0; c < std::thread::hardware_concurrency(); ++c) cpus.push_back(static_cast<int>(c));
    return cpus;
}

std::vector<int> one_processor_per_core(const std::vector<int> &allowed, const std::string &cpu_root) {
    std::vector<int> out;
    std::set<std::pair<long, long>> seen;
    for (const int cpu : allowed) {
        const std::string dir = cpu_root + "/cpu" + std::to_string(cpu) + "/topology/";
        long package = 0, core = 0;
        if (!read_number(dir + "physical_package_id", package) || !read_number(dir + "core_id", core)) {
            out.push_back(cpu);
            continue;
        }
        // Core numbers can repeat between packages, so the pair is the key. The first processor
        // seen wins, so `allowed` must be ascending for the lowest to be kept.
        if (seen.insert({package, core}).second) out.push_back(cpu);
    }
    return out;
}

ThreadPlacement choose_thread_placement(const std::vector<int> &allowed, const std::string &cpu_root) {
    ThreadPlacement p;
    if (allowed.empty()) return p;
    std::vector<int> cores = one_processor_per_core(allowed, cpu_root);
    // If 0 to 7 are allowed and 4 to 7 share the cores of 0 to 3, the result is 4 threads on 0, 1,
    // 2 and 3.
    if (cores.size() < allowed.size()) {
        p.threads = static_cast<int>(cores.size());
        p.processors = std::move(cores);
        return p;
    }
    const int n = static_cast<int>(allowed.size());
    // 4 processors give 4 threads, 5 give 2 and 8 give 4.
    p.threads = n <= 4 ? n : n / 2;
    return p;
}
