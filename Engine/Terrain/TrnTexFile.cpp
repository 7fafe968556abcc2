// Terrain texture files: loading with the one-time rewrite, bloating, the solid white images.
#include "Engine/Terrain/TrnTexFile.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Terrain/TrnTexBlendHi.h"

#include <cstring>

namespace ITerrain {

namespace {

// Loads a 256 x 256 DXT3 terrain texture along with two things derived from it: an image of 16
// blend pieces and a single 16-bit colour. Both are kept in a trailer behind the image in the same
// file. Load tries LoadData first; if the trailer is absent or unusable, TrnTexFileBloat builds a
// new file in memory, which is written back and then loaded from that memory. When this fails too,
// the entry gets solid white images instead. The entry owns its images until Free, or until
// TakeFull hands the full one to the atlas.
const char kSource[] = "TrnTexFile";

// Opaque alpha, colour 0 white, colour 1 black, every index 0.
const uint8_t kSolidBlock[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void Put32(Array<uint8_t>* out, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k) out->Add(uint8_t(v >> (8 * k)));
}

uint8_t* Level(ImgMipChain* chain, uint32_t level) { return ImgMemLevels(chain)[level]; }
const uint8_t* Level(const ImgMipChain* chain, uint32_t level) { return ImgMemLevels(chain)[level]; }

// Levels first .. first + count - 1 of a DXT3 chain of the size as a new chain of its own
// (level 0 = level first), each quadrant turned 180 degrees when rotate is 1.
ImgMipChain* QuadrantSource(const ImgMipChain* full, ImgSize fullSize, uint32_t first, uint32_t count, uint32_t rotate) {
    const ImgSize size = ImgCalcLevelSize(fullSize, first);
    ImgMipChain* out = GrImageCreate(ImgFormat::Dxt3, size, count, nullptr);
    for (uint32_t l = 0; l < count; ++l) {
        const uint8_t* src = Level(full, first + l);
        uint8_t* dst = Level(out, l);
        const ImgSize s = ImgCalcLevelSize(size, l);
        const uint32_t across = s.width / 4, down = s.height / 4;
        if (!rotate) {
            std::memcpy(dst, src, size_t(across) * down * 16);
            continue;
        }
        // Needs levels at least 8 texels wide and high: at 4 texels a quadrant would be 0 blocks
        // and the divisions below would fail.
        const uint32_t qa = across / 2, qd = down / 2; // blocks of a quadrant
        for (uint32_t by = 0; by < down; ++by)
            for (uint32_t bx = 0; bx < across; ++bx) {
                // Blocks are mirrored inside their own quadrant, not across the image. With 16
                // blocks across, qa is 8: block 1 goes to 6 and block 9 to 14. TrnTexRotateBlock
                // then turns the texels within each block, and both steps are needed for a true
                // half turn.
                const uint32_t ox = bx / qa * qa, oy = by / qd * qd;
                const uint32_t tx = ox + (qa - 1 - (bx - ox)), ty = oy + (qd - 1 - (by - oy));
                TrnTexRotateBlock(src + (by * across + bx) * 16, dst + (ty * across + tx) * 16);
            }
    }
    return out;
}

// The 128 x 128 piece image of a 256 x 256 texture: piece m at (32 (m mod 4), 32 (m / 4)) laid
// from the quadrants of level 2 that the pieces table names; then levels 0 to 3 reordered
// piece-major.
ImgMipChain* BuildPieces(const ImgMipChain* full) {
    // Level 2 of the full image is 64 x 64, so a quadrant there is 32 x 32 and the 16 pieces fit a
    // 128 x 128 image four by four.
    const ImgSize fullSize{256, 256}, pieceSize{128, 128};
    ImgMipChain* plain = QuadrantSource(full, fullSize, 2, TrnTexPieceLevels, 0);
    ImgMipChain* turned = QuadrantSource(full, fullSize, 2, TrnTexPieceLevels, 1);
    ImgMipChain* out = GrImageCreate(ImgFormat::Dxt3, pieceSize, 0, nullptr);
    for (uint32_t m = 0; m < 16; ++m) {
        const ImgPoint at{32 * (m % 4), 32 * (m / 4)};
        for (uint32_t k = 0; k < 2; ++k) {
            const int32_t code = TrnTexPieceTable[m][k];
            if (code < 0) continue;
            // Code 0x8003 gives q = 3 from the turned copy, with the source rectangle (32, 32) to
            // (64, 64). The same table drives the full-detail layers, so both detail levels show
            // the same shapes.
            const uint32_t q = uint32_t(code) & 3u;
            const ImgMipChain* src = (code & 0x8000) ? turned : plain;
            const ImgRect rect{32 * (q & 1), 32 * (q / 2), 32 * (q & 1) + 32, 32 * (q / 2) + 32};
            // The first piece is laid with no flags and the second with kImgBltBlend over it, so a
            // mask with two pieces, such as 6, becomes one image and needs one layer in the
            // low-detail texture.
            GrImageBltRect(out, nullptr, ImgFormat::Dxt3, at, pieceSize, src, nullptr, ImgFormat::Dxt3, rect, {64, 64},
                           TrnTexPieceLevels, k ? uint32_t(kImgBltBlend) : 0u);
        }
    }
    GrImageFree(plain);
    GrImageFree(turned);
    // Piece-major: every level holds piece 0's blocks row by row, then piece 1's, ...
    Array<uint8_t> temp;
    // At level 0 there are 32 blocks across and 8 to a piece side. Piece 5 starts at block row 8,
    // column 8, which is block 264, and moves to block 5 * 64 = 320. TrnTexBlendLo finds a piece
    // by exactly this product, so the two must change together. The temporary copy is needed
    // because source and target positions overlap within the level.
    for (uint32_t l = 0; l < TrnTexPieceLevels; ++l) {
        const uint32_t across = (128u >> l) / 4, side = 8u >> l;
        uint8_t* level = Level(out, l);
        temp.Truncate(0);
        temp.Extend(across * across * 16, false);
        uint8_t* d = temp.Data();
        for (uint32_t m = 0; m < 16; ++m)
            for (uint32_t by = 0; by < side; ++by)
                for (uint32_t bx = 0; bx < side; ++bx, d += 16)
                    std::memcpy(d, level + (((m / 4) * side + by) * across + (m % 4) * side + bx) * 16, 16);
        std::memcpy(level, temp.Data(), temp.Count());
    }
    return out;
}

// A packed name is shown as its file id ("%#08x"), any other name as it is.
void LogName(int level, const wchar_t* format, const wchar_t* name) {
    const FileId id = FileIdFromName(name);
    if (id) {
        wchar_t shown[16];
        StrPrintfW(shown, 16, L"%#08x", unsigned(id));
        LogPrintfW(level, format, shown);
    } else {
        LogPrintfW(level, format, name);
    }
}

} // namespace

// ---- Blocks and images ----------------------------------------------------------------------

void TrnTexRotateBlock(const uint8_t in[16], uint8_t out[16]) {
    // Working in a local block lets in and out be the same memory.
    uint8_t b[16];
    // DXT3 alpha is 4 bits per texel, so reversing the 16 texels means reversing the bytes and
    // swapping the halves of each.
    for (uint32_t k = 0; k < 8; ++k) b[k] = uint8_t(in[7 - k] >> 4 | in[7 - k] << 4);
    // The two end colours apply to the whole block and do not depend on texel position.
    b[8] = in[8], b[9] = in[9], b[10] = in[10], b[11] = in[11];
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t v = in[15 - k];
        // Reverses the four 2-bit indices of a row: 0x1B becomes 0xE4. Together with taking the
        // rows from last to first, this is the half turn.
        b[12 + k] = uint8_t((v & 3u) << 6 | (v & 0xCu) << 2 | (v & 0x30u) >> 2 | (v & 0xC0u) >> 6);
    }
    std::memcpy(out, b, 16);
}

// Decodes just the block's first texel and packs it as 5-6-5. That is enough for its use here, the
// 1 x 1 level, where no other texel counts.
uint16_t TrnTexBlockColor(const uint8_t block[16]) {
    const uint32_t c[2] = {uint32_t(block[8]) | uint32_t(block[9]) << 8, uint32_t(block[10]) | uint32_t(block[11]) << 8};
    uint32_t rgb[4][3];
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t r = c[k] >> 11, g = (c[k] >> 5) & 63u, b = c[k] & 31u;
        rgb[k][0] = r * 8 + r / 4;
        rgb[k][1] = g * 4 + g / 16;
        rgb[k][2] = b * 8 + b / 4;
    }
    for (uint32_t ch = 0; ch < 3; ++ch) {
        // DXT3 colour blocks have four colours whichever end colour is larger, so no comparison as
        // in DXT1 is needed. The + 1 rounds the thirds to nearest: 255 and 0 give 170 and 85.
        rgb[2][ch] = (2 * rgb[0][ch] + rgb[1][ch] + 1) / 3;
        rgb[3][ch] = (rgb[0][ch] + 2 * rgb[1][ch] + 1) / 3;
    }
    const uint32_t* p = rgb[block[12] & 3u];
    // Taking off p / 32 first undoes the widening above and keeps the top value in range: 255
    // gives (255 - 7 + 4) / 8 = 31, while 255 + 4 alone would give 32 and spill into the next
    // field.
    const uint32_t r = (p[0] - p[0] / 32 + 4) / 8, g = (p[1] - p[1] / 64 + 2) / 4, b = (p[2] - p[2] / 32 + 4) / 8;
    return uint16_t(r << 11 | g << 5 | b);
}

ImgMipChain* TrnTexFilledImage(ImgSize size, uint32_t levelCount, const uint8_t block[16]) {
    // A levelCount of 0 asks for the full chain down to the smallest level.
    const uint32_t n = levelCount ? levelCount : GrImageGetLevelCount(size);
    ImgMipChain* image = GrImageCreate(ImgFormat::Dxt3, size, n, nullptr);
    for (uint32_t l = 0; l < n; ++l) {
        uint8_t* p = Level(image, l);
        const uint32_t bytes = ImgCalcLevelBytes(ImgFormat::Dxt3, size, l);
        for (uint32_t k = 0; k + 16 <= bytes; k += 16) std::memcpy(p + k, block, 16);
    }
    return image;
}

// ---- Bloating -------------------------------------------------------------------------------

uint32_t TrnTexFileIsBloated(const uint8_t* data, uint32_t size) {
    // The size test comes first because the subtractions below are unsigned and would wrap on a
    // shorter file.
    if (!data || size < TrnTexTrailerEnd) return 0;
    const uint8_t* end = data + size - TrnTexTrailerEnd;
    // Checks just the closing words: the trailer's offset, a zero and the magic number. Whether
    // the trailer itself can be used is left to LoadData.
    return Le32(end + 8) == TrnTexFileMagic && Le32(end + 4) == 0 && Le32(end) <= size - TrnTexTrailerEnd ? 1 : 0;
}

uint32_t TrnTexFileBloat(const uint8_t* data, uint32_t size, Array<uint8_t>* out) {
    ED_ASSERT(out != nullptr, kSource, 100);
    ImgMipChain* image = nullptr;
    ImgFormat format = ImgFormat::None;
    ImgSize imageSize{0, 0};
    if (!data || !size || !GrImageLoadMemory(size, data, &image, nullptr, &format, &imageSize, nullptr)) return 0;
    if (format != ImgFormat::Dxt3 || imageSize.width != 256 || imageSize.height != 256) {
        GrImageFree(image);
        return 0;
    }
    // Has to come before the pieces, which are cut from level 2 downwards, and before the colour,
    // which is read from level 8.
    GrImageBuildMips(image, nullptr, ImgFormat::Dxt3, imageSize, 1, 0, 1.0f);
    Array<uint8_t> file;
    if (!GrImageSaveMemory(&file, L"tttx", image, nullptr, ImgFormat::Dxt3, imageSize, TrnTexFullLevels)) {
        GrImageFree(image);
        return 0;
    }
    // The length of the image file is where the trailer will begin, so it must be taken before
    // anything is appended.
    const uint32_t trailer = file.Count();
    ImgMipChain* pieces = BuildPieces(image);
    Array<uint8_t> pieceFile;
    const uint32_t saved = GrImageSaveMemory(&pieceFile, L"dds", pieces, nullptr, ImgFormat::Dxt3, {128, 128},
                                             TrnTexPieceLevels);
    GrImageFree(pieces);
    // Level 8 of a 256 x 256 image is 1 x 1, the whole texture reduced to one texel.
    const uint16_t color = TrnTexBlockColor(Level(image, 8));
    GrImageFree(image);
    if (!saved) return 0;
    HRiff riff = RiffCreate(TrnTexTrailerType);
    Array<uint8_t>* chunk = RiffBeginChunk(riff, TrnTexPieceChunk);
    chunk->Extend(pieceFile.Count(), false);
    std::memcpy(chunk->Data(), pieceFile.Data(), pieceFile.Count());
    RiffEndChunk(riff, TrnTexPieceChunk);
    chunk = RiffBeginChunk(riff, TrnTexColorChunk);
    chunk->Add(uint8_t(color & 0xFF));
    chunk->Add(uint8_t(color >> 8));
    RiffEndChunk(riff, TrnTexColorChunk);
    RiffSave(riff, &file);
    RiffClose(riff);
    // These three words must add up to TrnTexTrailerEnd bytes, in the order TrnTexFileIsBloated
    // reads them. With a 1,000-byte image and a 500-byte trailer the file has 1,512 bytes, and
    // LoadData gets the trailer's size back as 1,512 - 12 - 1,000.
    Put32(&file, trailer);
    Put32(&file, 0);
    Put32(&file, TrnTexFileMagic);
    // The caller's array is not touched until everything has succeeded, so a return of 0 leaves it
    // as it was.
    out->Truncate(0);
    out->Extend(file.Count(), false);
    std::memcpy(out->Data(), file.Data(), file.Count());
    return 1;
}

// ---- Entries --------------------------------------------------------------------------------

void TrnTexFileEntry::Free() {
    if (piece) GrImageFree(piece);
    if (full) GrImageFree(full);
    piece = full = nullptr;
}

ImgMipChain* TrnTexFileEntry::TakeFull() {
    ImgMipChain* image = full;
    full = nullptr;
    return image;
}

void TrnTexFileEntry::SetSolid() {
    Free();
    // With every block the same, the piece-major order needs no extra step here. The opaque alpha
    // means an overlay with this texture covers what lies beneath it.
    piece = TrnTexFilledImage({128, 128}, TrnTexPieceLevels, kSolidBlock);
    full = TrnTexFilledImage({256, 256}, TrnTexFullLevels, kSolidBlock);
    color = TrnTexSolidColor;
}

void TrnTexFileEntry::CreateSolid() {
    name.Truncate(0);
    for (const wchar_t* p = L"SolidWhite"; *p; ++p) name.Add(*p);
    name.Add(0);
    SetSolid();
}

// 1 loaded; 0 the trailer does not hold a usable piece image or full image (bloat again);
// 2 the colour chunk is not 2 bytes (the load fails).
uint32_t TrnTexFileEntry::LoadData(const uint8_t* data, uint32_t size) {
    if (!TrnTexFileIsBloated(data, size)) return 0;
    const uint32_t at = Le32(data + size - TrnTexTrailerEnd);
    const uint32_t blobSize = size - TrnTexTrailerEnd - at;
    if (RiffGetType(blobSize, data + at) != TrnTexTrailerType) return 0;
    HRiff riff = RiffOpen(RiffUseBuffer, blobSize, data + at);
    if (riff == HRiff::None) return 0;
    uint32_t result = 0;
    uint32_t pieceBytes = 0, colorBytes = 0;
    const void* pieceData = RiffGetChunk(riff, TrnTexPieceChunk, &pieceBytes);
    const void* colorData = RiffGetChunk(riff, TrnTexColorChunk, &colorBytes);
    ImgMipChain* p = nullptr;
    ImgMipChain* f = nullptr;
    ImgFormat format = ImgFormat::None;
    ImgSize s{0, 0};
    uint32_t levels = 0;
    if (pieceData && GrImageLoadMemory(pieceBytes, pieceData, &p, nullptr, &format, &s, &levels) &&
        format == ImgFormat::Dxt3 && s.width == 128 && s.height == 128 && levels >= TrnTexPieceLevels) {
        // Tested before the full image is loaded, so a bad colour chunk next to a good piece image
        // gives 2, and Load then goes to the solid texture without bloating.
        if (!colorData || colorBytes != 2) {
            result = 2;
        } else if (GrImageLoadMemory(size, data, &f, nullptr, &format, &s, nullptr) && format == ImgFormat::Dxt3 &&
                   s.width == 256 && s.height == 256) {
            const uint8_t* c = static_cast<const uint8_t*>(colorData);
            // The old images go only once both new ones are loaded and checked; any earlier
            // failure leaves the entry's images unchanged.
            Free();
            piece = p, full = f;
            // The entry owns the images now, and clearing the locals keeps the clean-up below from
            // freeing them.
            p = f = nullptr;
            color = uint16_t(c[0] | c[1] << 8);
            result = 1;
        }
    }
    if (p) GrImageFree(p);
    if (f) GrImageFree(f);
    // The chunks are released last because the piece image and the colour are read straight from
    // their memory.
    if (pieceData) RiffReleaseChunk(riff, TrnTexPieceChunk);
    if (colorData) RiffReleaseChunk(riff, TrnTexColorChunk);
    RiffClose(riff);
    return result;
}

void TrnTexFileEntry::Load(const wchar_t* fileName, HFile file) {
    name.Truncate(0);
    for (const wchar_t* p = fileName; p && *p; ++p) name.Add(*p);
    name.Add(0);
    bloated = 0;
    uint32_t loaded = 0;
    uint32_t size = 0;
    void* data = file != HFile::None ? FileReadAll(file, &size) : nullptr;
    if (data) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        const uint32_t result = LoadData(bytes, size);
        if (result == 1) {
            loaded = 1;
        } else if (result == 0) {
            LogName(LogInfo, L"Bloating terrain texture: '%s'", name.Data());
            Array<uint8_t> out;
            if (TrnTexFileBloat(bytes, size, &out)) {
                // The file's data is given back before the file is written; clearing the pointer
                // stops the release further down from running a second time.
                FileReleaseData(file, data);
                data = nullptr;
                // A failed write only means that the next load bloats again.
                FileWriteAll(file, out.Data(), out.Count());
                bloated = 1;
                // Loaded from the array, not the file, so this load does not depend on the write.
                // Here a result of 0 or 2 both lead to the solid texture, so there is no second
                // attempt at bloating.
                loaded = LoadData(out.Data(), out.Count()) == 1;
            }
        }
        if (data) FileReleaseData(file, data);
    }
    if (!loaded) {
        SetSolid();
        LogName(LogProblem, L"Terrain texture '%s' failed to load.Solid texture substituted.", name.Data());
    }
}

} // namespace ITerrain
