// The copy-data receiver's framing, fed as a byte stream arriving in arbitrary pieces, the
// way the desktop's server reads a peer: never more than the frame still needs. Whatever the
// split, the outcome is the one of the whole stream at once; no decision comes before its
// bytes are in; nothing past the message is read; a complete message re-encodes to its header.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzcheck.h"
#include "platform/copydataframe.h"
#include "record/deviceattribution.h"
#include "record/progressrecord.h"

namespace {

struct Outcome {
    copydata::Frame frame;
    std::vector<unsigned char> taken; // what the receiver read from the stream
};

// Arrivals of the stream: piece sizes drawn from a small generator seeded by `seed`
// (0: the whole stream at once, 1: one byte at a time over the header and a little beyond).
Outcome receive(const uint8_t *data, size_t size, uint64_t seed)
{
    Outcome o;
    size_t arrived = 0;
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (;;) {
        o.frame = copydata::read_frame(o.taken.data(), o.taken.size());
        FUZZ_CHECK(o.taken.size() <= o.frame.size);
        if (o.frame.status != copydata::FrameStatus::NeedMore)
            break;
        FUZZ_CHECK(o.frame.size > o.taken.size());
        const size_t want = std::min(o.frame.size - o.taken.size(), arrived - o.taken.size());
        if (want == 0) {
            if (arrived == size)
                break; // the peer stopped sending
            size_t piece = size - arrived;
            if (seed == 1 && arrived < 2 * copydata::kHeaderSize) {
                piece = 1;
            } else if (seed > 0) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                piece = std::min<size_t>(piece, 1 + state % (state & 1 ? 7 : 4096));
            }
            arrived += piece;
            continue;
        }
        o.taken.insert(o.taken.end(), data + o.taken.size(), data + o.taken.size() + want);
    }
    return o;
}

bool sameFrame(const copydata::Frame &a, const copydata::Frame &b)
{
    return a.status == b.status && a.size == b.size && a.has_header == b.has_header &&
           a.header.message == b.header.message && a.header.wparam == b.header.wparam &&
           a.header.data_tag == b.header.data_tag && a.header.length == b.header.length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using copydata::FrameStatus;
    const copydata::Frame whole = copydata::read_frame(data, size);
    const Outcome once = receive(data, size, 0);
    FUZZ_CHECK(sameFrame(once.frame, whole));
    for (uint64_t seed : {uint64_t(1), uint64_t(2), uint64_t(size) + 3}) {
        const Outcome split = receive(data, size, seed);
        FUZZ_CHECK(sameFrame(split.frame, once.frame));
        FUZZ_CHECK(split.taken == once.taken);
    }
    const copydata::Frame &f = once.frame;
    const std::vector<unsigned char> &taken = once.taken;
    FUZZ_CHECK(std::equal(taken.begin(), taken.end(), data));

    // Every shorter prefix of what was taken is still only "need more".
    for (size_t k = 0; k < taken.size(); k += 1 + k / 64)
        FUZZ_CHECK(copydata::read_frame(data, k).status == FrameStatus::NeedMore);

    switch (f.status) {
    case FrameStatus::NeedMore:
        FUZZ_CHECK(taken.size() == size);
        FUZZ_CHECK(f.size > size);
        FUZZ_CHECK(f.has_header == (size >= copydata::kHeaderSize));
        break;
    case FrameStatus::Invalid:
        FUZZ_CHECK(f.has_header && taken.size() == copydata::kHeaderSize);
        FUZZ_CHECK(f.header.message != copydata::kMessageId || f.header.length > copydata::kMaxLength);
        break;
    case FrameStatus::Complete: {
        FUZZ_CHECK(f.has_header && f.header.message == copydata::kMessageId);
        FUZZ_CHECK(f.header.length <= copydata::kMaxLength);
        FUZZ_CHECK(taken.size() == copydata::kHeaderSize + f.header.length && f.size == taken.size());
        FUZZ_CHECK(sameFrame(whole, f));
        unsigned char head[copydata::kHeaderSize];
        copydata::encode_header(f.header, head);
        FUZZ_CHECK(std::memcmp(head, data, sizeof head) == 0);
        // The payload goes on to the decoders the receivers use.
        const unsigned char *payload = taken.data() + copydata::kHeaderSize;
        const bool record = decode_progress_record(payload, f.header.length).has_value();
        FUZZ_CHECK(record == (f.header.length == kProgressRecordSize));
        const bool attribution = decode_device_attribution(f.header.data_tag, payload, f.header.length).has_value();
        FUZZ_CHECK(attribution ==
                   (f.header.data_tag == kDeviceAttributionDataTag && f.header.length == kDeviceAttributionSize));
        break;
    }
    }
    return 0;
}
