/*
 * Gives tests a temporary directory that removes itself and whole-file reads and writes;
 * write_sealed encrypts its text before passing it to write_file.
 */
#include "testutil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "crypto/sealedtext.h"

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tokenmill-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the path is final only after this call.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string read_file(const std::string &path) {
    // A file that cannot be opened reads as empty, which lets callers poll for output.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

void write_sealed(const std::string &path, const std::string &json) {
    const auto sealed = encrypt_text(json);
    if (!sealed) throw std::runtime_error("sealing failed");
    write_file(path, *sealed);
}
