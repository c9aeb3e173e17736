// Helpers for the log facility tests: a private temporary directory and file reading.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

inline std::string make_temp_dir()
{
    char tmpl[] = "/tmp/zyntra-logtest-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    return dir ? dir : "";
}

inline std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
