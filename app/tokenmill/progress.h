// The end-of-run report: two summary lines and one ProgressRecord for the desktop window.
#pragma once

#include <cstdint>
#include <optional>

#include "record/progressrecord.h"
#include "runstate.h"

// The record of the first question, every reserved byte zero.
ProgressRecord make_progress_record(const RunState &state, int64_t total_ms);

std::optional<uint32_t> find_desktop_window(const ReportTarget &target);
// True when the record was handed to a window (the receiver may still have timed out).
bool send_progress_record(ProgressRecord &record, const ReportTarget &target);

// The attribution message that precedes the record; false when it was not delivered.
bool send_device_attribution(const DeviceAttribution &attribution, const ReportTarget &target);

// Nothing when the question list is empty; otherwise the attribution (when known), then the record.
void report_run(const RunState &state, int64_t total_ms);
