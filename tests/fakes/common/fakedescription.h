#pragma once
// Description of the hardware a fake driver pretends to have, shared by the fake OpenCL
// ICD and the fake CUDA runtime.
//
//   records   separated by newlines or ';'; blank records and those starting with '#' are skipped
//   record    kind|key=value|key=value...   (blanks around kinds, keys and values ignored)
//   count=N   on any record repeats it N times; "{i}" in its values becomes 0..N-1
//   numbers   decimal or 0x-hex; byte sizes may end in K, M or G (KiB, MiB, GiB)
//   the environment variable holds the description itself, or, when it begins with '/',
//   the path of a file holding it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fakedesc {

struct Record {
    std::string kind;
    std::map<std::string, std::string> fields;

    bool has(const std::string& key) const { return fields.count(key) != 0; }
    std::string text(const std::string& key, const std::string& fallback = {}) const {
        auto it = fields.find(key);
        return it == fields.end() ? fallback : it->second;
    }
    uint64_t number(const std::string& key, uint64_t fallback = 0) const;
    int64_t signed_number(const std::string& key, int64_t fallback) const;
    std::vector<std::string> list(const std::string& key) const;  // comma separated
};

inline std::string trim(const std::string& s) {
    const char* ws = " \t\r";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

inline std::vector<std::string> split(const std::string& s, const std::string& seps) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find_first_of(seps, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return out;
}

// Malformed numbers are a broken test description, not hardware behaviour: stop loudly.
[[noreturn]] inline void fail(const std::string& why) {
    std::fprintf(stderr, "fake driver: bad description: %s\n", why.c_str());
    std::exit(70);
}

inline uint64_t parse_number(const std::string& value) {
    std::string v = trim(value);
    uint64_t scale = 1;
    if (!v.empty()) {
        switch (v.back()) {
        case 'K': scale = 1ull << 10; break;
        case 'M': scale = 1ull << 20; break;
        case 'G': scale = 1ull << 30; break;
        default: break;
        }
        if (scale != 1) v.pop_back();
    }
    char* end = nullptr;
    unsigned long long n = std::strtoull(v.c_str(), &end, 0);
    if (v.empty() || *end != '\0') fail("not a number: '" + value + "'");
    return uint64_t(n) * scale;
}

inline uint64_t Record::number(const std::string& key, uint64_t fallback) const {
    return has(key) ? parse_number(text(key)) : fallback;
}

inline int64_t Record::signed_number(const std::string& key, int64_t fallback) const {
    if (!has(key)) return fallback;
    std::string v = text(key);
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 0);
    if (v.empty() || *end != '\0') fail("not a number: '" + v + "'");
    return n;
}

inline std::vector<std::string> Record::list(const std::string& key) const {
    std::vector<std::string> out;
    if (!has(key)) return out;
    for (const std::string& item : split(text(key), ","))
        if (!trim(item).empty()) out.push_back(trim(item));
    return out;
}

inline std::string replace_index(std::string s, unsigned i) {
    const std::string tag = "{i}";
    for (size_t pos; (pos = s.find(tag)) != std::string::npos;) s.replace(pos, tag.size(), std::to_string(i));
    return s;
}

inline std::vector<Record> parse(const std::string& description) {
    std::vector<Record> records;
    for (const std::string& raw : split(description, "\n;")) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts = split(line, "|");
        Record r;
        r.kind = trim(parts[0]);
        for (size_t k = 1; k < parts.size(); ++k) {
            size_t eq = parts[k].find('=');
            if (eq == std::string::npos) fail("field without '=': '" + parts[k] + "'");
            r.fields[trim(parts[k].substr(0, eq))] = trim(parts[k].substr(eq + 1));
        }
        const uint64_t count = r.number("count", 1);
        r.fields.erase("count");
        for (unsigned i = 0; i < count; ++i) {
            Record copy{r.kind, {}};
            for (const auto& [key, value] : r.fields) copy.fields[key] = replace_index(value, i);
            records.push_back(std::move(copy));
        }
    }
    return records;
}

inline std::vector<Record> load(const char* env_name) {
    const char* value = std::getenv(env_name);
    if (!value || !*value) return {};
    if (value[0] != '/') return parse(value);
    std::ifstream in(value);
    if (!in) fail(std::string("cannot read ") + value);
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

}  // namespace fakedesc
