// UTF-8 helpers of the runner.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-16 code units a strict UTF-8 to UTF-16 conversion yields for `text` up to its first
// zero byte; an ill-formed sequence becomes one U+FFFD unit, as the Windows converter does.
size_t utf16_unit_count(std::string_view text, size_t *line_feeds = nullptr);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
