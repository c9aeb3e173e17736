/*
 * Walks UTF-8 text one sequence at a time, either to count the UTF-16 units it would take or to
 * check that it is well formed. Both public functions advance by the length that one shared
 * classifier returns, and differ in how they treat its 0. The counter replaces the bad bytes and
 * goes on, while the validity check stops at once.
 */
#include "utf8text.h"

namespace {

// Length of the well-formed sequence at text[i], or 0 when it is ill-formed there.
size_t sequence_length(std::string_view text, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = b(i);
    const size_t left = text.size() - i;
    // Checks the bound itself, so a sequence cut off by the end of the text is ill-formed and not
    // read past.
    auto cont = [&](size_t k) { return k < text.size() && (b(k) & 0xC0) == 0x80; };
    if (c < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        const unsigned char c1 = b(i + 1);
        if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        const unsigned char c1 = b(i + 1);
        if (c == 0xF0 && c1 < 0x90) return 0;
        // F4 90 and above would encode values beyond U+10FFFF, the last code point.
        if (c == 0xF4 && c1 >= 0x90) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

size_t utf16_unit_count(std::string_view text, size_t *line_feeds) {
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    size_t units = 0, lf = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequence_length(text, i);
        if (n == 0) {
            // Replace the maximal ill-formed prefix: the lead byte plus any continuation bytes.
            ++units;
            // For the bytes E2 82 41, E2 counts as one unit, 82 is skipped here, and 41 is then
            // read as a character of its own: 2 units in all.
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 &&
                   sequence_length(text, i) == 0)
                ++i;
            continue;
        }
        if (n == 1 && text[i] == '\n') ++lf;
        // A four-byte sequence encodes a code point above U+FFFF, which needs a surrogate pair in
        // UTF-16.
        units += (n == 4) ? 2 : 1;
        i += n;
    }
    if (line_feeds) *line_feeds = lf;
    return units;
}

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}
