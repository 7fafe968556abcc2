// ImgJpeg: the JPEG writer, over the system's encoder (Os/OsJpeg.h).
#include "Engine/Img/ImgCodec.h"

#include "Os/OsJpeg.h"

namespace {

// Writes one XRGB 8888 level as JPEG: ImgJpegSave checks the request, empties the output and
// starts the system encoder, with Append as the callback that adds encoded bytes to the caller's
// ImgBytes.
void Append(void* user, const void* data, uint32_t bytes) {
    ImgWriter(static_cast<ImgBytes*>(user)).Bytes(data, bytes);
}

} // namespace

uint32_t ImgJpegSave(const uint8_t* const* levels, const uint32_t*, ImgFormat format, ImgSize size,
                     uint32_t levelCount, ImgBytes* out) {
    if (format != ImgFormat::Xrgb8888 || levelCount != 1 || !size.width || !size.height) return 0;
    if (size.width > 0x7FFF || size.height > 0x7FFF) return 0;
    // Rejected requests have returned by now, so they leave the old contents of out alone.
    out->Truncate(0);
    return OsJpegEncode(levels[0], size.width, size.height, 95, &Append, out) ? 1 : 0;
}
