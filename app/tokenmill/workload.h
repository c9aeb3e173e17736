// The workload mode (--workload NAME): one extended workload on the loaded model, its own
// contexts, its own result line and record. The scored question run is not touched by it.
#pragma once

#include <optional>

#include "workloadtable.h"

struct llama_model;
struct common_params;
struct RunState;
struct WorkloadTable;

// The table of --workload-table, else the one shipped beside the runner; nothing (with the
// message on stderr) when it cannot be read. Read before the model loads, so that a bad table
// costs no load.
std::optional<WorkloadTable> load_run_workload_table(const RunState &state);

// Runs every step of the workload the options name (steps that cannot run are reported as
// such), writes its result line and sends its record.
void run_workload(llama_model *model, const common_params &params, RunState &state, const WorkloadTable &table);
