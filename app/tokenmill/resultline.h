// The optional JSON result line (-ef): one compact object per run, appended with "," CR LF.
#pragma once

#include <cstdint>
#include <string>

#include "runstate.h"

// Empty when the question list is empty; otherwise the object for its first question.
// Bytes that are not valid UTF-8 are written as U+FFFD (with a warning on stderr).
std::string build_result_json(const RunState &state, int64_t total_ms);

// False (with a message on stderr) when the file cannot be opened or written.
bool append_result_line(const std::string &path, const std::string &text);
