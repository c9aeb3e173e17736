/*
 * Turns a probe's argument list into ProbeOptions. parse_probe_options() walks it once, sends
 * numeric values through the strict parse_u32() and loads a question file as soon as its option is
 * met. It stops at the first bad value, leaving what was already stored in place.
 */
#include "probeoptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int digit_value(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // With base 10, 'a' gives 10 and is refused.
    return v < base ? v : -1;
}

// strtoul would accept signs, blanks and wrap-around; a probe value is digits only.
bool parse_u32(const char* text, int base, uint32_t& out) {
    // A bare "0x" is left empty and fails below.
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    if (*text == '\0') return false;
    uint64_t v = 0;
    for (; *text; ++text) {
        int d = digit_value(*text, base);
        if (d < 0) return false;
        v = v * uint64_t(base) + uint64_t(d);
        // Checked after each digit, so v stays far below the 64-bit limit: 4294967295 passes,
        // 4294967296 fails on its last digit.
        if (v > UINT32_MAX) return false;
    }
    out = uint32_t(v);
    return true;
}

bool read_question_file(const char* path, std::vector<std::string>& lines) {
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    // Collected apart, so a read error leaves the caller's lines untouched.
    std::vector<std::string> read;
    char* buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&buf, &cap, f)) >= 0) {
        std::string line(buf, size_t(n));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) read.push_back(std::move(line));
    }
    // A directory opens fine and fails on the first read: that is not a readable file.
    bool ok = !std::ferror(f);
    std::free(buf);
    std::fclose(f);
    if (ok) lines = std::move(read);
    return ok;
}

}  // namespace

bool parse_probe_options(int argc, char** argv, const ProbeCommandLine& cli, ProbeOptions& out) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // "--question_file" works too; mode_option must therefore be spelled with dashes. Values
        // come from argv unchanged.
        if (arg.compare(0, 2, "--") == 0) std::replace(arg.begin(), arg.end(), '_', '-');

        uint32_t* number = nullptr;
        int base = 10;
        bool is_file = false;
        if (arg == cli.mode_option) {
            out.enabled = true;
            continue;
        } else if (cli.accepts_dump && arg == "--dump") {
            out.dump = true;
            continue;
        } else if (arg == "--minmem") {
            number = &out.minmem;
        } else if (arg == "--pid") {
            number = &out.pid;
        } else if (arg == "--token") {
            number = &out.token;
            base = 16;
        } else if (arg == "--handle") {
            number = &out.handle;
            base = 16;
        } else if (arg == "--question-file") {
            is_file = true;
        } else {
            // Only this word is skipped; a value after it is examined as an option of its own.
            continue;  // unknown arguments are ignored
        }

        if (i + 1 >= argc || (number && !parse_u32(argv[i + 1], base, *number))) {
            std::printf("error: invalid argument: %s", arg.c_str());
            std::fflush(stdout);
            return false;
        }
        // Consumes the value, so "--question-file --opencl" reads a file named --opencl and
        // enables nothing.
        const char* value = argv[++i];
        if (is_file) {
            out.question_file = value;
            if (!read_question_file(value, out.question_lines)) {
                std::fprintf(stderr, "error: failed to open file '%s'\n", value);
                return false;
            }
        }
    }
    return true;
}
