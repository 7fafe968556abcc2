// ImgCodec: the output helpers and the raw writer.
#include "Engine/Img/ImgCodec.h"

#include "Base/rtl/Mem.h"

// Appends blocks of bytes or zeros to the output array, patches values already written, and dumps
// a single image level without a header.
void ImgWriter::Bytes(const void* p, uint32_t n) {
    if (!n) return;
    uint32_t at = m_out->Count();
    m_out->Extend(at + n, false);
    MemCopy(m_out->Data() + at, p, n);
}

void ImgWriter::Zeros(uint32_t n) {
    if (!n) return;
    m_out->Extend(m_out->Count() + n, true);
}

// Overwrites four bytes in little-endian order; they must already have been appended.
void ImgWriter::Patch32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*m_out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t ImgRawSave(const uint8_t* const* levels, const uint32_t*, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out) {
    // There is nowhere to put a palette or further levels, so both are refused.
    if (levelCount != 1 || format == ImgFormat::P8) return 0;
    uint64_t n = uint64_t(size.width) * size.height * ImgFmtGetBitsPerPixel(format) / 8;
    if (n > 0x7FFFFFFF) return 0;
    out->Truncate(0);
    ImgWriter(out).Bytes(levels[0], static_cast<uint32_t>(n));
    return 1;
}
