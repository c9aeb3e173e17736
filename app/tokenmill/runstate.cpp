/*
 * Holds the process's single state object and its timing base, and builds default paths from the
 * executable's directory. start_timing_base has to run before elapsed_ms is read.
 */
#include "runstate.h"

#include "catalog/catalogtable.h"
#include "platform/process.h"

namespace {
int64_t g_start_us = 0;
}

RunState &run_state() {
    static RunState state;
    return state;
}

void start_timing_base() { g_start_us = platform::monotonic_us(); }

int64_t elapsed_ms() { return (platform::monotonic_us() - g_start_us) / 1000; }

const std::string &exe_dir() {
    static const std::string dir = [] {
        std::string d = platform::executable_dir();
        // Callers append relative paths directly, so the slash is added when missing; an empty
        // directory becomes "/".
        if (d.empty() || d.back() != '/') d += '/';
        return d;
    }();
    return dir;
}

std::string default_question_path() { return exe_dir() + "../../assets/questions.dat"; }

std::string default_workload_table_path() { return exe_dir() + "../../assets/workloads.json"; }

std::string default_model_path(int32_t model_id) { return exe_dir() + "../../models/" + model_file_name(model_id); }
