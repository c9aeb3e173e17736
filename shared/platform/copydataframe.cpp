/*
 * Judges whether a buffer starts with a full message: a short buffer keeps the default NeedMore,
 * and a wrong id or excessive length is refused before it can raise the size to read.
 */
#include "platform/copydataframe.h"

namespace copydata {

Frame read_frame(const unsigned char *data, size_t size)
{
    Frame f;
    if (!data || size < kHeaderSize)
        return f;
    f.header = decode_header(data);
    f.has_header = true;
    if (f.header.message != kMessageId || f.header.length > kMaxLength) {
        f.status = FrameStatus::Invalid;
        return f;
    }
    f.size = kHeaderSize + f.header.length;
    f.status = size >= f.size ? FrameStatus::Complete : FrameStatus::NeedMore;
    return f;
}

} // namespace copydata
