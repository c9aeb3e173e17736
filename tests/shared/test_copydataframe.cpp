// Reading one copy-data message from the bytes gathered so far.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/copydataframe.h"

namespace {

using copydata::FrameStatus;

// The declared `length` and the real `payload` are set apart, so a case can announce 3136 bytes
// and carry none. Payload bytes are all 'x', and the header is written over the first kHeaderSize
// of them.
std::vector<unsigned char> message(uint32_t id, uint64_t wparam, uint64_t tag, uint32_t length, size_t payload)
{
    copydata::Header h;
    h.message = id;
    h.wparam = wparam;
    h.data_tag = tag;
    h.length = length;
    std::vector<unsigned char> out(copydata::kHeaderSize + payload, 'x');
    copydata::encode_header(h, out.data());
    return out;
}

struct FrameCase {
    const char *name;
    std::vector<unsigned char> bytes;
    // Passed as the count in place of bytes.size(), so "header_cut" can hold a whole 24-byte
    // header and show only 23 bytes of it.
    size_t have; // bytes of `bytes` gathered so far
    FrameStatus status;
    size_t size;
};

class ReadFrame : public ::testing::TestWithParam<FrameCase> {};

// The expected size is how far the reader must get next: 24 until the header is whole, then 24 +
// length, so 3136 gives 3160. A rejected header stays at 24, because its length is not used.
TEST_P(ReadFrame, Judges)
{
    const FrameCase &c = GetParam();
    const copydata::Frame f = copydata::read_frame(c.bytes.data(), c.have);
    EXPECT_EQ(int(f.status), int(c.status));
    EXPECT_EQ(f.size, c.size);
    // Depends on the byte count alone, so a header judged Invalid still counts as present.
    EXPECT_EQ(f.has_header, c.have >= copydata::kHeaderSize);
}

// Kept as uint32_t, so `kMax + 1` and `24 + kMax` in the table are 32-bit sums and the limit must
// stay at least 24 below the top of that range.
constexpr uint32_t kMax = copydata::kMaxLength;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFrame,
    ::testing::Values(
        //        name                        bytes                          have  status                 size
        FrameCase{"nothing_yet",              message(74, 1, 0, 3136, 0),    0,    FrameStatus::NeedMore, 24},
        FrameCase{"header_cut",               message(74, 1, 0, 3136, 0),    23,   FrameStatus::NeedMore, 24},
        FrameCase{"header_only",              message(74, 1, 0, 3136, 0),    24,   FrameStatus::NeedMore, 3160},
        FrameCase{"one_byte_short",           message(74, 1, 0, 3136, 3136), 3159, FrameStatus::NeedMore, 3160},
        FrameCase{"record_complete",          message(74, 1, 0, 3136, 3136), 3160, FrameStatus::Complete, 3160},
        FrameCase{"bytes_after_are_not_read", message(74, 1, 1, 4, 100),     124,  FrameStatus::Complete, 28},
        FrameCase{"empty_message",            message(74, 0, 0, 0, 0),       24,   FrameStatus::Complete, 24},
        FrameCase{"largest_length",           message(74, 0, 0, kMax, 0),    24,   FrameStatus::NeedMore, 24 + kMax},
        FrameCase{"longer_than_allowed",      message(74, 0, 0, kMax + 1, 0), 24,  FrameStatus::Invalid,  24},
        FrameCase{"other_message_id",         message(75, 1, 0, 4, 4),       28,   FrameStatus::Invalid,  24},
        FrameCase{"id_judged_at_header_end",  message(75, 1, 0, 4, 4),       23,   FrameStatus::NeedMore, 24}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on

TEST(ReadFrameHeader, CarriesTheFields)
{
    // Eight different bytes in wparam expose a wrong byte order, and the set upper half of the tag
    // exposes a cut to 32 bits.
    const std::vector<unsigned char> m = message(74, 0x0102030405060708ull, 0xFFFFFFFF00000001ull, 2, 2);
    const copydata::Frame f = copydata::read_frame(m.data(), m.size());
    ASSERT_EQ(int(f.status), int(FrameStatus::Complete));
    EXPECT_EQ(f.header.wparam, 0x0102030405060708ull);
    EXPECT_EQ(f.header.data_tag, 0xFFFFFFFF00000001ull);
    EXPECT_EQ(f.header.length, 2u);
}

TEST(ReadFrameHeader, NoBytesAtAll)
{
    // A null pointer goes with a count of zero, so the reader has to look at the count before it
    // touches the data.
    EXPECT_EQ(int(copydata::read_frame(nullptr, 0).status), int(FrameStatus::NeedMore));
}

} // namespace
