// Reading one copy-data message from the bytes a receiver has gathered so far. Pure (no
// sockets), so that every receiver judges a stream the same way and the framing can be
// tested and fuzzed on bytes alone.
#pragma once

#include <cstddef>

#include "platform/copydata.h"

namespace copydata {

enum class FrameStatus {
    NeedMore, // the message is not complete; `size` says how far to read
    Complete, // header and all `length` bytes are in
    Invalid,  // not a message of this channel (wrong id, or longer than kMaxLength)
};

struct Frame {
    FrameStatus status = FrameStatus::NeedMore;
    // Bytes of the whole message as far as it is known: the header's until that is in, then
    // header plus length. A receiver reads no further, so a peer's memory is bounded by
    // what its header announced.
    size_t size = kHeaderSize;
    bool has_header = false;
    Header header;
};

// The message at the start of data[0..size); bytes past the message are not looked at.
// Complete leaves the payload at data + kHeaderSize, header.length bytes long.
Frame read_frame(const unsigned char *data, size_t size);

} // namespace copydata
