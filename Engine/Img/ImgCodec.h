// ImgCodec (prefix Img): readers and writers of the standard image files (TGA, PSD, PCX,
// DCX, BMP, DDS), the JPEG writer (GDI+ loaded at run time) and raw dumps. A probe refuses
// the bytes or reports format, level-0 size and info (levels held); its decoder fills an
// image created for that format and size and never reads or writes past either buffer. A
// writer appends the file to a byte array, or returns 0 for what it does not handle.
// Any thread may call; only the JPEG writer keeps state (its GDI+ set-up, under its lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Img/ImgFmt.h"

#include <cstdint>

struct ImgProbe {
    ImgFormat format;
    ImgSize size;
    uint32_t info; // levels (pages) held by the file
    uint32_t kind; // DDS: 0 plain, 1 volume, 2 cube map
};

using ImgBytes = Array<uint8_t>;

bool ImgTgaProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out);
void ImgTgaDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette);
uint32_t ImgTgaSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out);

bool ImgPsdProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out);
void ImgPsdDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette);
uint32_t ImgPsdSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out);

bool ImgPcxProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out);
void ImgPcxDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette);
uint32_t ImgPcxSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out);

bool ImgDcxProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out);
void ImgDcxDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette);
uint32_t ImgDcxSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out);

bool ImgBmpProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out);
void ImgBmpDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette);
uint32_t ImgBmpSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out);
uint32_t ImgBmpSaveRle(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                       uint32_t levelCount, ImgBytes* out);

bool ImgDdsProbe(const uint8_t* data, uint32_t bytes, ImgProbe* out);
void ImgDdsDecode(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                  uint8_t* const* levels, uint32_t* palette);
// Fills the six faces (each a level table) of a cube map file.
void ImgDdsDecodeCube(const uint8_t* data, uint32_t bytes, ImgFormat format, ImgSize size, uint32_t info,
                      uint8_t* const* const* faces);
uint32_t ImgDdsSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out);

uint32_t ImgJpegSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                     uint32_t levelCount, ImgBytes* out);
uint32_t ImgRawSave(const uint8_t* const* levels, const uint32_t* palette, ImgFormat format, ImgSize size,
                    uint32_t levelCount, ImgBytes* out);

// Shared by the codecs: bounded little- and big-endian reading (bytes past the end read
// as 0) and appending to the output array.
class ImgReader {
public:
    ImgReader(const uint8_t* data, uint32_t bytes) : m_data(data), m_bytes(bytes) {}
    uint32_t U8(uint32_t at) const { return at < m_bytes ? m_data[at] : 0; }
    uint32_t U16(uint32_t at) const { return U8(at) | U8(at + 1) << 8; }
    uint32_t U32(uint32_t at) const { return U16(at) | U16(at + 2) << 16; }
    uint32_t B16(uint32_t at) const { return U8(at) << 8 | U8(at + 1); }
    uint32_t B32(uint32_t at) const { return B16(at) << 16 | B16(at + 2); }
    uint32_t Size() const { return m_bytes; }
    const uint8_t* Data() const { return m_data; }

private:
    const uint8_t* m_data;
    uint32_t m_bytes;
};

class ImgWriter {
public:
    explicit ImgWriter(ImgBytes* out) : m_out(out) {}
    void U8(uint32_t v) { m_out->Add(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    void B16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void B32(uint32_t v) {
        B16(v >> 16);
        B16(v);
    }
    void Bytes(const void* p, uint32_t n);
    void Zeros(uint32_t n);
    uint32_t Count() const { return m_out->Count(); }
    void Patch32(uint32_t at, uint32_t v);

private:
    ImgBytes* m_out;
};
