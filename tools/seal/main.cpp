// zyntra-seal: seal and open texts in the product's sealed-text format.
//   zyntra-seal encrypt|decrypt [--in FILE] [--out FILE] [--check-json] [--reproducible]
// Reads standard input and writes standard output unless files are given. A sealed text
// has no line end; --check-json refuses to seal (or reports after opening) text that is
// not one strict JSON document. --reproducible seals the same input to the same bytes
// (the nonce comes from the text), for files that go into a package.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "crypto/sealedtext.h"

namespace {

int usage()
{
    fprintf(stderr, "usage: zyntra-seal encrypt|decrypt [--in FILE] [--out FILE] [--check-json] [--reproducible]\n");
    return 2;
}

// An empty path selects standard input. The bytes are kept exactly as read, with no trimming, so a
// final line end in the input reaches the sealing or opening call. An empty file counts as a
// successful read.
bool read_input(const std::string &path, std::string &text)
{
    if (path.empty()) {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Written beside the target and renamed, so a failed run never leaves half a file.
bool write_output(const std::string &path, const std::string &text)
{
    // Nothing is appended, not even a line end, so the output can be piped back in for opening.
    if (path.empty()) {
        std::cout << text;
        std::cout.flush();
        return bool(std::cout);
    }
    // Staying in the target's directory keeps the rename on one filesystem, where it replaces an
    // existing target in a single step.
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream before the rename. The explicit flush brings out
        // errors on buffered data, such as a full disk, while the old target is still untouched.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            unlink(tmp.c_str());
            return false;
        }
    }
    return rename(tmp.c_str(), path.c_str()) == 0;
}

bool valid_json(const std::string &text)
{
    try {
        // The last two arguments turn exceptions on and comment support off, so a // comment or
        // text after the document, as in "{} x", throws and lands in the handler below.
        const auto doc = nlohmann::json::parse(text, nullptr, true, false);
        return !doc.is_discarded();
    } catch (const nlohmann::json::exception &e) {
        fprintf(stderr, "zyntra-seal: error: not valid JSON: %s\n", e.what());
        return false;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    std::string in_path, out_path;
    bool check_json = false;
    bool reproducible = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--in" && i + 1 < argc)
            in_path = argv[++i];
        else if (a == "--out" && i + 1 < argc)
            out_path = argv[++i];
        else if (a == "--check-json")
            check_json = true;
        else if (a == "--reproducible")
            reproducible = true;
        else
            return usage();
    }
    std::string input;
    if (!read_input(in_path, input)) {
        fprintf(stderr, "zyntra-seal: error: cannot read '%s'\n", in_path.empty() ? "-" : in_path.c_str());
        return 1;
    }
    if (mode == "encrypt") {
        if (check_json && !valid_json(input))
            return 1;
        const auto sealed = reproducible ? encrypt_text_reproducibly(input) : encrypt_text(input);
        if (!sealed) {
            fprintf(stderr, "zyntra-seal: error: nothing to seal (empty input)\n");
            return 1;
        }
        if (!write_output(out_path, *sealed)) {
            fprintf(stderr, "zyntra-seal: error: cannot write '%s'\n", out_path.c_str());
            return 1;
        }
        return 0;
    }
    if (mode == "decrypt") {
        const auto plain = decrypt_text(input);
        if (!plain) {
            const bool line_end = !input.empty() && (input.back() == '\n' || input.back() == '\r');
            fprintf(stderr, "zyntra-seal: error: not a valid sealed text%s\n",
                    line_end ? " (it ends with a line end, which sealed texts never have)" : "");
            return 1;
        }
        if (check_json && !valid_json(*plain))
            return 1;
        if (!write_output(out_path, *plain)) {
            fprintf(stderr, "zyntra-seal: error: cannot write '%s'\n", out_path.c_str());
            return 1;
        }
        return 0;
    }
    return usage();
}
