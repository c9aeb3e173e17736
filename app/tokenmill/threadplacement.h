// How many threads the runner starts and on which processors, from the processors it may
// run on and the machine's core topology.
#pragma once

#include <string>
#include <vector>

struct ThreadPlacement {
    int threads = 4;
    // One processor per physical core when two threads of one core were allowed; empty
    // when the threads may run on every allowed processor.
    std::vector<int> processors;
};

// The processors this process may run on (its affinity mask), lowest first.
std::vector<int> allowed_processors();

// Of each physical core among `allowed`, its lowest-numbered processor. The core is
// named by <cpu_root>/cpuN/topology/physical_package_id and core_id; a processor whose
// topology cannot be read counts as a core of its own.
std::vector<int> one_processor_per_core(const std::vector<int> &allowed,
                                        const std::string &cpu_root = "/sys/devices/system/cpu");

// Where the allowed processors include hyper-threads of one core, one thread per physical
// core, placed on one processor of each: two threads sharing a core's units run slower
// than one, and their speed would depend on where the scheduler put them. Otherwise the
// rule of earlier versions (all of up to four processors, half of more), so that results
// of machines without such threads stay comparable with those already stored.
ThreadPlacement choose_thread_placement(const std::vector<int> &allowed,
                                        const std::string &cpu_root = "/sys/devices/system/cpu");
