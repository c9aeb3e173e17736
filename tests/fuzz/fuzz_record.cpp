// The copy-data payload decoders: the 3136-byte result record and the 320-byte device
// attribution. Only a block of the exact size and tag decodes; a decoded record keeps every
// byte it came with; its answer is a prefix of the field that no further cutting changes;
// an attribution encodes again to one that decodes to the same values.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzzcheck.h"
#include "record/deviceattribution.h"
#include "record/progressrecord.h"

namespace {

// The input cut or padded with zeros to `n` bytes, so the fuzzer's inputs of any length
// reach the decoders' accepting paths too.
std::vector<unsigned char> fitted(const uint8_t *data, size_t size, size_t n)
{
    std::vector<unsigned char> out(n, 0);
    if (size > 0)
        std::memcpy(out.data(), data, std::min(size, n));
    return out;
}

// Where `s` stops having the form of UTF-8 (each lead byte followed by its continuation
// bytes): the offset of the first sequence that breaks it, or the size when none does. `cut`
// tells apart the case of an incomplete last sequence, which the runner's byte limit makes.
size_t utf8FormEnd(std::string_view s, bool &cut)
{
    cut = false;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (need == 0)
            return i;
        size_t k = 1;
        while (k < need && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80)
            ++k;
        if (k < need) {
            cut = i + k == s.size();
            return i;
        }
        i += need;
    }
    return i;
}

void checkAnswer(const ProgressRecord &r)
{
    const std::string answer = record_answer(r);
    const std::string_view field(r.bot_answer, ::strnlen(r.bot_answer, sizeof r.bot_answer));
    FUZZ_CHECK(answer.size() <= field.size());
    FUZZ_CHECK(answer.size() + 3 >= field.size()); // at most one cut sequence goes
    FUZZ_CHECK(field.substr(0, answer.size()) == answer);
    // Text the runner cut inside a character comes back without that character, and whole
    // text comes back unchanged.
    bool cut = false;
    const size_t formEnd = utf8FormEnd(field, cut);
    if (formEnd == field.size() || cut)
        FUZZ_CHECK(answer.size() == formEnd);
}

void checkRecord(const uint8_t *data, size_t size)
{
    const auto direct = decode_progress_record(data, size);
    FUZZ_CHECK(direct.has_value() == (size == kProgressRecordSize && data));

    const std::vector<unsigned char> block = fitted(data, size, kProgressRecordSize);
    const auto record = decode_progress_record(block.data(), block.size());
    FUZZ_CHECK(record.has_value());
    FUZZ_CHECK(std::memcmp(&*record, block.data(), block.size()) == 0);
    checkAnswer(*record);

    // The runner's side: whatever the answer, the field ends in a zero and gives back a prefix.
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    ProgressRecord sent{};
    set_record_answer(sent, text);
    FUZZ_CHECK(sent.bot_answer[kProgressRecordAnswerMax] == '\0');
    const std::string back = record_answer(sent);
    FUZZ_CHECK(text.substr(0, back.size()) == back);
    checkAnswer(sent);
    const std::string_view head = text.substr(0, text.find('\0'));
    bool cut = false;
    if (utf8FormEnd(head, cut) == head.size()) {
        FUZZ_CHECK(back.size() + 3 >= std::min(head.size(), kProgressRecordAnswerMax));
        FUZZ_CHECK(utf8FormEnd(back, cut) == back.size());
    }
}

void checkAttribution(const uint8_t *data, size_t size)
{
    for (uint64_t tag : {uint64_t(0), kDeviceAttributionDataTag, uint64_t(2), ~uint64_t(0)}) {
        const bool expected = tag == kDeviceAttributionDataTag && size == kDeviceAttributionSize && data;
        FUZZ_CHECK(decode_device_attribution(tag, data, size).has_value() == expected);
    }
    const std::vector<unsigned char> block = fitted(data, size, kDeviceAttributionSize);
    const auto a = decode_device_attribution(kDeviceAttributionDataTag, block.data(), block.size());
    FUZZ_CHECK(a.has_value());
    FUZZ_CHECK(a->backend.size() < sizeof(DeviceAttributionRecord::backend));
    FUZZ_CHECK(a->device_name.size() < sizeof(DeviceAttributionRecord::device_name));
    FUZZ_CHECK(a->backend.find('\0') == std::string::npos);
    FUZZ_CHECK(a->device_name.find('\0') == std::string::npos);

    const DeviceAttributionRecord wire = encode_device_attribution(*a);
    const auto b = decode_device_attribution(kDeviceAttributionDataTag, &wire, sizeof wire);
    FUZZ_CHECK(b.has_value());
    FUZZ_CHECK(b->plat == a->plat && b->n_gpu_layers == a->n_gpu_layers && b->n_layers == a->n_layers);
    FUZZ_CHECK(b->backend == a->backend && b->device_name == a->device_name);
    FUZZ_CHECK(b->onGpu() == a->onGpu());
    const DeviceAttributionRecord wire2 = encode_device_attribution(*b);
    FUZZ_CHECK(std::memcmp(&wire, &wire2, sizeof wire) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkRecord(data, size);
    checkAttribution(data, size);
    return 0;
}
