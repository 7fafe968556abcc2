// TrnTexFile: the terrain texture files. Each holds a 256 x 256 DXT3 ground texture whose four
// alpha quadrants are the blend masks of its corners; the first load appends a trailer with the
// prepared 128 x 128 piece image (one 32 x 32 piece per corner mask, blocks piece-major) and the
// average colour, and writes the file back once ("bloating"), so that later loads only decode.
//
// Layout after bloating: the image as a "tttx" container with its full chain, then at offset T a
// chunk container of type 7 (chunk 1 the piece image as "dds" with 4 levels, chunk 2 the u16
// R5G6B5 average colour), then the 12 bytes {u32 T, u32 0, "XTTT"}.
//
// Files are opened only by packed file name (content archive); anything that cannot be read,
// decoded or bloated gives the solid white images, colour 0xFFFF and a log line, never a failure
// to the caller. Main thread; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"

#include <cstdint>

namespace ITerrain {

constexpr uint32_t TrnTexFileMagic = 0x54545458; // "XTTT" in file order
constexpr uint32_t TrnTexTrailerEnd = 12;
constexpr uint32_t TrnTexTrailerType = 7;
constexpr uint32_t TrnTexPieceChunk = 1;
constexpr uint32_t TrnTexColorChunk = 2;
constexpr uint32_t TrnTexPieceLevels = 4;
constexpr uint32_t TrnTexFullLevels = 9;
constexpr uint16_t TrnTexSolidColor = 0xFFFF;

class TrnTexFileEntry {
public:
    TrnTexFileEntry() = default;
    TrnTexFileEntry(const TrnTexFileEntry&) = delete;
    TrnTexFileEntry& operator=(const TrnTexFileEntry&) = delete;
    ~TrnTexFileEntry() { Free(); }

    // Builds the entry from an open file (none: the file did not open). A file that is not yet
    // bloated is bloated and written back over the same handle. Failures give solid white.
    void Load(const wchar_t* name, HFile file);
    // The entry named "SolidWhite" with the solid white images.
    void CreateSolid();
    // Takes the full image (the atlas owns it afterwards).
    ImgMipChain* TakeFull();
    void Free();

    Array<wchar_t> name;           // with its terminator
    ImgMipChain* piece = nullptr;  // 128 x 128 DXT3, 4 levels, blocks piece-major
    ImgMipChain* full = nullptr;   // 256 x 256 DXT3, 9 levels; null once the atlas took it
    float u = 0.0f, v = 0.0f;      // atlas slot origin
    uint16_t color = TrnTexSolidColor;
    uint32_t bloated = 0;          // 1 when this load bloated the file
    HashLink link;

private:
    void SetSolid();
    uint32_t LoadData(const uint8_t* data, uint32_t size);
};

// 1 when the bytes end in a trailer end {T, 0, "XTTT"} whose T leaves room for the blob.
uint32_t TrnTexFileIsBloated(const uint8_t* data, uint32_t size);
// Appends the bloated file (the image rewritten as "tttx" with a rebuilt chain, then the
// trailer) of a DXT3 256 x 256 image file to out; 0 (out unchanged) when the data is not one.
uint32_t TrnTexFileBloat(const uint8_t* data, uint32_t size, Array<uint8_t>* out);
// The average colour of a DXT3 block: the colour of its first texel as R5G6B5.
uint16_t TrnTexBlockColor(const uint8_t block[16]);
// A DXT3 block turned 180 degrees (alpha and indices; the endpoints stay).
void TrnTexRotateBlock(const uint8_t in[16], uint8_t out[16]);
// A DXT3 image of the size with levelCount levels (0: full chain), every block the same.
ImgMipChain* TrnTexFilledImage(ImgSize size, uint32_t levelCount, const uint8_t block[16]);

} // namespace ITerrain
