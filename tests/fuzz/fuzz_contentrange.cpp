// The downloader's reading of a resumed response's Content-Range, checked against a
// second reader written here from the header's grammar: "bytes first-last/length" with
// first <= last < length (or length "*"), every number fitting in 64 bits.
#include <QByteArray>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzzcheck.h"
#include "services/contentrange.h"

namespace {

std::optional<int64_t> number(const std::string &s, size_t &i)
{
    const size_t start = i;
    int64_t v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        const int d = s[i] - '0';
        if (v > (INT64_MAX - d) / 10)
            return std::nullopt;
        v = v * 10 + d;
        ++i;
    }
    if (i == start)
        return std::nullopt;
    return v;
}

int64_t expected(const std::string &s)
{
    size_t i = 0;
    const auto spaces = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' || s[i] == '\v' || s[i] == '\f'))
            ++i;
    };
    spaces();
    static const char unit[] = "bytes";
    for (const char c : std::string(unit)) {
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != c)
            return -1;
        ++i;
    }
    const size_t before = i;
    spaces();
    if (i == before)
        return -1;
    const auto first = number(s, i);
    if (!first || i >= s.size() || s[i++] != '-')
        return -1;
    const auto last = number(s, i);
    if (!last || i >= s.size() || s[i++] != '/')
        return -1;
    std::optional<int64_t> length;
    if (i < s.size() && s[i] == '*') {
        ++i;
    } else {
        length = number(s, i);
        if (!length)
            return -1;
    }
    spaces();
    if (i != s.size() || *first > *last || (length && *last >= *length))
        return -1;
    return *first;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    // Header values are bytes; the reader sees them as Latin-1, as the downloader does.
    const qint64 got = contentRangeStart(QByteArray(text.data(), qsizetype(text.size())));
    FUZZ_CHECK(got == expected(text));
    return 0;
}
