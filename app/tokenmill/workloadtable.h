// The workload table (assets/workloads.json) and the workload result line. No llama.cpp here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record/workloadrecord.h"
#include "runstate.h"

struct WorkloadTable {
    std::string version;
    std::string language;
    std::string text;  // the fixed document a long prompt is cut from
    std::vector<int> depths;
    std::string context_question;
    int context_answer_tokens = 0;
    std::string answer_prompt;
    int answer_tokens = 0;
    std::vector<int> sequences;
    std::string concurrent_prompt;
    int concurrent_answer_tokens = 0;
};

// Nothing, with the reason in `error`, when the file cannot be read or a member is missing,
// of the wrong type or out of range (steps 1..65536, at most 8 of them; answers 1..8192 tokens).
std::optional<WorkloadTable> load_workload_table(const std::string &path, std::string &error);

// The steps a run measures: the table's, or those the command line chose.
std::vector<int> workload_steps(const WorkloadTable &table, WorkloadKind kind, const std::vector<int> &chosen);

// One compact object for the -ef file, beside (never in place of) the question runs' lines.
std::string build_workload_json(const WorkloadFigures &figures, const RunState &state, int32_t threads);

// Hands the figures to the desktop window as a copy-data message of their own tag; false when
// there is no window or it did not take them. The ProgressRecord is never sent in its place.
bool send_workload_figures(const WorkloadFigures &figures, const ReportTarget &target);
