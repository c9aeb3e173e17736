// Structured log: one JSON object per line on standard error (the journal keeps it).
// Installation ids, keys and database passwords never go into a field.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace jsonlog {

using Fields = std::initializer_list<std::pair<const char *, nlohmann::json>>;

void write(const char *level, const std::string &event, Fields fields = {});
inline void info(const std::string &event, Fields fields = {}) { write("info", event, fields); }
inline void warn(const std::string &event, Fields fields = {}) { write("warn", event, fields); }
inline void error(const std::string &event, Fields fields = {}) { write("error", event, fields); }

}  // namespace jsonlog
