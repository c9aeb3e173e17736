// The runner's own command-line options; everything they do not match belongs to llama.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runstate.h"

struct OptionParse {
    bool ok = false;
    int consumed = 0;
};

// Walks argv[1..argc), fills `options` (and the question list for --csv-question-file),
// prints the failure message itself. A failure means exit status 1.
OptionParse parse_runner_options(int argc, char **argv, RunState &state);

// Strict number parsing: the whole text, in that base, within the type's range.
std::optional<uint32_t> parse_u32(const std::string &text, int base);
std::optional<int32_t> parse_i32(const std::string &text);
// "1024,4096": 1 to 8 whole numbers from 1 to 65536.
std::optional<std::vector<int>> parse_step_list(const std::string &text);

// Reads a file of question lines; false when it cannot be opened or read.
bool read_question_lines(const std::string &path, int32_t question_id, RunState &state);
