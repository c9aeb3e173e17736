// Small helpers shared by the runner tests.
#pragma once

#include <string>

// A fresh private directory under the temp dir, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &data);
// Seals `json` with the product's codec into `path`.
void write_sealed(const std::string &path, const std::string &json);
