// GrImage: image files and conversions for the renderer, over the image library.
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgPal.h"
#include "Engine/Img/ImgScale.h"
#include "Engine/Img/ImgTtex.h"
#include "Os/OsPath.h"

#include <cstring>

namespace {

// Loads, converts, scales and saves images held as mip chains, choosing codecs from two tables and
// leaving the pixel work to the image library. Loading probes the bytes, checks the reported
// format and size, decodes into a new chain and, if the caller takes no palette, expands indexed
// pixels to direct colour. Saving picks a writer by extension and encodes into a byte block; the
// file variants wrap the memory variants with file access. Scaling and mip building work in
// Argb8888 and go through temporary chains for other formats. A returned chain belongs to the
// caller, to be freed with GrImageFree.
constexpr const char* kSource = "GrImage";

using F = ImgFormat;

bool IsPalette(F f) { return (ImgFmtGetFlags(f) & kImgFlagPalette) != 0; }
// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
// Zero is excluded separately, since it would pass the bit test.
bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

using ProbeFn = bool (*)(const uint8_t*, uint32_t, ImgProbe*);
using DecodeFn = void (*)(const uint8_t*, uint32_t, ImgFormat, ImgSize, uint32_t, uint8_t* const*, uint32_t*);
// Both functions must come from the same row, because decode is handed the format and size that
// its own probe reported.
struct Decoder {
    ProbeFn probe;
    DecodeFn decode;
};
// Tried in this order; the first probe that accepts decides.
const Decoder kDecoders[] = {
    {ImgTtexProbe, ImgTtexDecode}, {ImgDdsProbe, ImgDdsDecode}, {ImgBmpProbe, ImgBmpDecode},
    {ImgDcxProbe, ImgDcxDecode},   {ImgPcxProbe, ImgPcxDecode}, {ImgPsdProbe, ImgPsdDecode},
    {ImgTgaProbe, ImgTgaDecode},
};

using WriterFn = uint32_t (*)(const uint8_t* const*, const uint32_t*, ImgFormat, ImgSize, uint32_t, ImgBytes*);
// The extension is stored without its dot, since FindWriter strips the dot before comparing.
struct Writer {
    const wchar_t* extension;
    WriterFn write;
};
const Writer kWriters[] = {
    {L"ttex", ImgTtexSave}, {L"tttx", ImgTtexSaveTttx}, {L"bmp", ImgBmpSave}, {L"dcx", ImgDcxSave},
    {L"dds", ImgDdsSave},   {L"jpg", ImgJpegSave},      {L"pcx", ImgPcxSave}, {L"psd", ImgPsdSave},
    {L"raw", ImgRawSave},   {L"rle", ImgBmpSaveRle},    {L"tga", ImgTgaSave},
};

// Zero means the full chain, and so does a count beyond it: where a full chain has 9 levels, 0 and
// 12 both give 9 while 4 stays 4.
uint32_t ClampLevels(ImgSize size, uint32_t levelCount) {
    uint32_t full = ImgCalcLevelCount(size);
    return levelCount == 0 || levelCount > full ? full : levelCount;
}

// A probe's answer is only trusted within the size the renderer can hold.
bool SizeAcceptable(ImgFormat format, ImgSize size) {
    // The tests short-circuit, so ImgMemFits is asked only about a valid format with both sides
    // between 1 and kGrImageMaxDimension.
    return ImgFmtIsValid(ImgFormatIndex(format)) && size.width && size.height &&
           size.width <= kGrImageMaxDimension && size.height <= kGrImageMaxDimension && ImgMemFits(format, size, 0);
}

// Accepts a path or a bare extension, so "shot.tga" and "tga" find the same writer. A null name or
// an unknown extension gives null, which GrImageSaveMemory turns into a failed save.
WriterFn FindWriter(const wchar_t* name) {
    if (!name) return nullptr;
    const wchar_t* ext = PathFindExtension(name);
    if (ext && *ext == L'.') ++ext;
    else ext = name; // no dot: the name is the extension
    for (const Writer& w : kWriters)
        if (StrCompareIW(ext, w.extension) == 0) return w.write;
    return nullptr;
}

} // namespace

ImgMipChain* GrImageCreate(ImgFormat format, ImgSize size, uint32_t levelCount, uint32_t** paletteOut) {
    uint32_t* palette = nullptr;
    // A palette is requested only for palette formats; for others the caller's palette pointer is
    // still written, as null.
    ImgMipChain* image = ImgMemCreate(format, size, levelCount, IsPalette(format) ? &palette : nullptr);
    if (paletteOut) *paletteOut = palette;
    return image;
}

void GrImageFree(void* image) {
    if (image) ImgMemFree(image);
}

uint32_t GrImageGetLevelCount(ImgSize size) { return ImgCalcLevelCount(size); }

void GrImageBlt(ImgMipChain* dest, const uint32_t* destPalette, ImgFormat destFormat, const ImgMipChain* source,
                const uint32_t* sourcePalette, ImgFormat sourceFormat, ImgSize size, uint32_t levelCount,
                uint32_t flags) {
    if (IsPalette(destFormat) && !destPalette) return EdErrorAssertFailed("destPalette", kSource, 130);
    if (IsPalette(sourceFormat) && !sourcePalette) return EdErrorAssertFailed("sourcePalette", kSource, 131);
    // The count is limited by the size alone and not by what either chain holds, so both chains
    // must have at least n levels.
    uint32_t n = ClampLevels(size, levelCount);
    uint32_t path = 0;
    ImgBlt(ImgMemLevels(dest), destPalette, destFormat, nullptr, ImgMemLevels(source), sourcePalette, sourceFormat,
           nullptr, size, n, flags, &path);
    // The blit reports through path which route it took; anything above 1 is logged as slow,
    // though the copy has been made either way.
    if (path > 1) GrPerfReportSlowBlit(kSource, __LINE__, "GrImageBlt()", uint32_t(sourceFormat), uint32_t(destFormat), flags);
}

void GrImageBltRect(ImgMipChain* dest, const uint32_t* destPalette, ImgFormat destFormat, ImgPoint destPos,
                    ImgSize destSize, const ImgMipChain* source, const uint32_t* sourcePalette,
                    ImgFormat sourceFormat, ImgRect sourceRect, ImgSize sourceSize, uint32_t levelLimit,
                    uint32_t flags) {
    // The block size comes from the destination format. With 4, an x of 6 leaves remainder 2 and
    // the call is refused; with 1 every remainder is zero and the test always passes.
    uint32_t b = (ImgFmtGetFlags(destFormat) & kImgFlagBlock4x4) ? 4 : 1;
    bool aligned = destPos.x % b == 0 && destPos.y % b == 0 && destSize.width % b == 0 && destSize.height % b == 0 &&
                   sourceRect.left % b == 0 && sourceRect.top % b == 0 && sourceRect.right % b == 0 &&
                   sourceRect.bottom % b == 0 && sourceSize.width % b == 0 && sourceSize.height % b == 0;
    if (!aligned) return EdErrorAssertFailed("block alignment", kSource, 160);
    if (!IsPow2(destSize.width) || !IsPow2(destSize.height) || !IsPow2(sourceSize.width) ||
        !IsPow2(sourceSize.height))
        return EdErrorAssertFailed("power of two", kSource, 162);
    if (IsPalette(destFormat) && !destPalette) return EdErrorAssertFailed("destPalette", kSource, 164);
    if (IsPalette(sourceFormat) && !sourcePalette) return EdErrorAssertFailed("sourcePalette", kSource, 165);
    // The count becomes the smallest of both chains' levels, the blitter's maximum and the limit,
    // where a limit of 0 means none. Chains of 9 and 7 levels give 7 without a limit and 3 with a
    // limit of 3.
    uint32_t n = ImgMemCountLevels(dest), s = ImgMemCountLevels(source);
    if (s < n) n = s;
    if (levelLimit && levelLimit < n) n = levelLimit;
    if (n > kImgBltMaxLevels) n = kImgBltMaxLevels;
    if (!n) return;
    uint32_t path = 0;
    ImgBltRect(ImgMemLevels(dest), destPalette, destFormat, destPos, destSize, nullptr, ImgMemLevels(source),
               sourcePalette, sourceFormat, sourceRect, sourceSize, nullptr, n, flags, &path);
    if (path > 1) GrPerfReportSlowBlit(kSource, __LINE__, "GrImageBlt()", uint32_t(sourceFormat), uint32_t(destFormat), flags);
}

void GrImageScale(uint8_t* dest, const uint32_t* destPalette, ImgFormat destFormat, ImgSize destSize,
                  const uint8_t* source, const uint32_t* sourcePalette, ImgFormat sourceFormat, ImgSize sourceSize,
                  float sharpness) {
    // The argument checks come before any allocation, so a refused call leaves the destination
    // untouched and has nothing to free.
    if (ImgFormatIndex(destFormat) >= kImgFormatCount || ImgFormatIndex(sourceFormat) >= kImgFormatCount)
        return EdErrorAssertFailed("format", kSource, 180);
    if (!destSize.width || !destSize.height || !sourceSize.width || !sourceSize.height)
        return EdErrorAssertFailed("size", kSource, 182);
    ImgMipChain* srcTemp = nullptr;
    ImgMipChain* dstTemp = nullptr;
    const uint32_t* src = reinterpret_cast<const uint32_t*>(source);
    uint32_t* dst = reinterpret_cast<uint32_t*>(dest);
    // ImgScaleLevel takes 32-bit pixels, so another source format is first converted at its
    // original size. An Argb8888 source is read in place without a copy.
    if (sourceFormat != F::Argb8888) {
        srcTemp = ImgMemCreate(F::Argb8888, sourceSize, 1, nullptr);
        const uint8_t* in[1] = {source};
        ImgBlt(ImgMemLevels(srcTemp), nullptr, F::Argb8888, nullptr, in, sourcePalette, sourceFormat, nullptr,
               sourceSize, 1, 0, nullptr);
        src = reinterpret_cast<const uint32_t*>(ImgMemLevels(srcTemp)[0]);
    }
    if (destFormat != F::Argb8888) {
        dstTemp = ImgMemCreate(F::Argb8888, destSize, 1, nullptr);
        dst = reinterpret_cast<uint32_t*>(ImgMemLevels(dstTemp)[0]);
    }
    ImgScaleLevel(dst, destSize, src, sourceSize, sharpness);
    // The scaled result sits in the temporary until this blit converts it into the caller's
    // buffer, so the temporary may be freed only afterwards.
    if (dstTemp) {
        uint8_t* out[1] = {dest};
        ImgBlt(out, destPalette, destFormat, nullptr, ImgMemLevels(dstTemp), nullptr, F::Argb8888, nullptr, destSize,
               1, 0, nullptr);
        ImgMemFree(dstTemp);
    }
    if (srcTemp) ImgMemFree(srcTemp);
}

// Size is that of level 0, and the levels built run from first up to but not including end.
// Everything below first must already hold pixels.
void GrImageBuildMips(ImgMipChain* image, const uint32_t* palette, ImgFormat format, ImgSize size, uint32_t first,
                      uint32_t end, float sharpness) {
    // Each level is scaled from the one above it, and level 0 has none.
    if (first == 0) return EdErrorAssertFailed("first level", kSource, 210);
    if (IsPalette(format) && !palette) return EdErrorAssertFailed("palette", kSource, 211);
    uint32_t full = ImgMemCountLevels(image);
    // Zero or too large an end means the whole chain: with 9 levels, an end of 0 or 20 becomes 9.
    if (end == 0 || end > full) end = full;
    if (first >= end) return;
    ImgMipChain* work = image;
    if (format != F::Argb8888) {
        work = ImgMemCreate(F::Argb8888, size, end, nullptr);
        // Only the existing levels 0 to first - 1 are converted; the loop below fills the rest of
        // the working chain.
        ImgBlt(ImgMemLevels(work), nullptr, F::Argb8888, nullptr, ImgMemLevels(image), palette, format, nullptr, size,
               first, 0, nullptr);
    }
    uint8_t** wl = ImgMemLevels(work);
    // The order must be ascending, because level n reads level n - 1, which the previous pass may
    // have just built. With first 1 and end 4, level 1 comes from 0, 2 from 1 and 3 from 2.
    for (uint32_t n = first; n < end; ++n)
        ImgScaleLevel(reinterpret_cast<uint32_t*>(wl[n]), ImgCalcLevelSize(size, n),
                      reinterpret_cast<const uint32_t*>(wl[n - 1]), ImgCalcLevelSize(size, n - 1), sharpness);
    if (work != image) {
        // Only the newly built levels are converted back, so the caller's existing levels are not
        // put through a lossy round trip.
        for (uint32_t n = first; n < end; ++n) {
            ImgSize ls = ImgCalcLevelSize(size, n);
            uint8_t* out[1] = {ImgMemLevels(image)[n]};
            const uint8_t* in[1] = {wl[n]};
            ImgBlt(out, palette, format, nullptr, in, nullptr, F::Argb8888, nullptr, ls, 1, 0, nullptr);
        }
        ImgMemFree(work);
    }
}

// Replaces the caller's chain: the old one is freed and the pointer changed, so level pointers
// taken from it before the call are dead afterwards. The source is read as P8 whatever the
// caller's format.
void Depalettize(ImgMipChain** image, const uint32_t* palette, ImgFormat target, ImgSize size, uint32_t levelCount) {
    if (!palette) return EdErrorAssertFailed("palette", kSource, 240);
    uint32_t n = ClampLevels(size, levelCount);
    ImgMipChain* out = ImgMemCreate(target, size, 0, nullptr);
    uint32_t path = 0;
    ImgBlt(ImgMemLevels(out), nullptr, target, nullptr, ImgMemLevels(*image), palette, F::P8, nullptr, size, n, 0, &path);
    if (path > 1) GrPerfReportSlowBlit(kSource, __LINE__, "Depalettize()", uint32_t(F::P8), uint32_t(target), 0);
    // Must follow the blit, which still reads the old chain.
    ImgMemFree(*image);
    *image = out;
}

uint32_t GrImageLoadMemory(uint32_t bytes, const void* data, ImgMipChain** image, uint32_t** palette,
                           ImgFormat* format, ImgSize* size, uint32_t* info) {
    // Outputs are cleared before anything can fail, so after a return of 0 the caller sees null
    // pointers and zero sizes, not stale values.
    if (image) *image = nullptr;
    if (palette) *palette = nullptr;
    if (format) *format = F::None;
    if (size) *size = {0, 0};
    if (info) *info = 0;
    // The palette has no free call of its own and goes with the chain, so it cannot be handed out
    // without one.
    if (palette && !image) {
        EdErrorAssertFailed("palette without image", kSource, 260);
        return 0;
    }
    if (!bytes || !data) return 0;
    const auto* d = static_cast<const uint8_t*>(data);
    const Decoder* decoder = nullptr;
    ImgProbe p{};
    for (const Decoder& candidate : kDecoders) {
        // A fresh probe result for each candidate keeps values written by a refusing probe out of
        // the accepted one.
        ImgProbe q{};
        if (candidate.probe(d, bytes, &q)) {
            decoder = &candidate;
            p = q;
            break;
        }
    }
    // The first accepting decoder is final: if its format or size is unacceptable, the load fails
    // without trying the later ones.
    if (!decoder || !SizeAcceptable(p.format, p.size)) return 0;
    uint32_t levels = ClampLevels(p.size, p.info);
    bool pal = IsPalette(p.format);
    ImgFormat finalFormat = p.format;
    ImgMipChain* decoded = nullptr;
    uint32_t* decodedPalette = nullptr;
    // Pixels are also decoded when only the format of a palette image is asked for, because the
    // reported format depends on whether the palette has alpha. Other queries are answered from
    // the probe alone.
    if (image || (format && pal)) {
        decoded = ImgMemCreate(p.format, p.size, 0, pal ? &decodedPalette : nullptr);
        decoder->decode(d, bytes, p.format, p.size, levels, ImgMemLevels(decoded), decodedPalette);
        // Without a palette pointer the caller cannot use indexed pixels, so the format becomes
        // Argb8888 if the palette has alpha and Rgb888 if not.
        if (pal && !palette) {
            finalFormat = ImgPalHasAlpha(decodedPalette) ? F::Argb8888 : F::Rgb888;
            if (image) {
                Depalettize(&decoded, decodedPalette, finalFormat, p.size, levels);
                // The palette went with the chain that Depalettize freed, so the pointer must not
                // survive it.
                decodedPalette = nullptr;
            }
        }
        // The chain served only to find the format and is dropped again.
        if (!image) {
            ImgMemFree(decoded);
            decoded = nullptr;
            decodedPalette = nullptr;
        }
    }
    if (image) *image = decoded;
    if (palette) *palette = decodedPalette;
    if (format) *format = finalFormat;
    if (size) *size = p.size;
    // This is the probe's own value, not the clamped level count: a 0 from the probe stays 0 here,
    // whereas GrImageLoadCube reports the clamped count.
    if (info) *info = p.info;
    return 1;
}

uint32_t GrImageLoadFile(const wchar_t* path, ImgMipChain** image, uint32_t** palette, ImgFormat* format,
                         ImgSize* size, uint32_t* info) {
    HFile file = path ? FileOpen(path, kFileAccessRead, nullptr) : HFile::None;
    // A null path or a failed open takes the same route as empty data, which clears the outputs
    // and returns 0.
    if (file == HFile::None) return GrImageLoadMemory(0, nullptr, image, palette, format, size, info);
    uint32_t bytes = 0;
    void* data = FileReadAll(file, &bytes);
    uint32_t ok = GrImageLoadMemory(data ? bytes : 0, data, image, palette, format, size, info);
    // The data is released through the file, so this has to come before the handle is closed.
    if (data) FileReleaseData(file, data);
    HandleClose(reinterpret_cast<HandleRecord*>(file));
    return ok;
}

uint32_t GrImageLoadCube(uint32_t bytes, const void* data, ImgMipCube** image, ImgFormat* format, ImgSize* size,
                         uint32_t* levelCount) {
    if (image) *image = nullptr;
    if (format) *format = F::None;
    if (size) *size = {0, 0};
    if (levelCount) *levelCount = 0;
    if (!bytes || !data) return 0;
    const auto* d = static_cast<const uint8_t*>(data);
    ImgProbe p{};
    if (!ImgDdsProbe(d, bytes, &p) || p.kind != 2 || !SizeAcceptable(p.format, p.size)) return 0;
    // Six full chains in one block must stay within what one block may take.
    if (6 * (ImgCalcChainDataBytes(p.format, p.size, ImgCalcLevelCount(p.size)) + 4096) >= kImgMemMaxBlock)
        return 0;
    uint32_t levels = ClampLevels(p.size, p.info);
    // Without an image pointer the call only answers format, size and level count, and no face is
    // decoded.
    if (image) {
        ImgMipCube* cube = ImgMemCreateCube(p.format, p.size, 0);
        uint8_t* const* faces[6];
        for (int i = 0; i < 6; ++i) faces[i] = ImgMemLevels(cube->face[i]);
        ImgDdsDecodeCube(d, bytes, p.format, p.size, levels, faces);
        *image = cube;
    }
    if (format) *format = p.format;
    if (size) *size = p.size;
    if (levelCount) *levelCount = levels;
    return 1;
}

uint32_t GrImageSaveMemory(ImgBytes* out, const wchar_t* nameOrExtension, const ImgMipChain* image,
                           const uint32_t* palette, ImgFormat format, ImgSize size, uint32_t levelCount) {
    if (!out) {
        EdErrorAssertFailed("out", kSource, 330);
        return 0;
    }
    if (IsPalette(format) && !palette) {
        EdErrorAssertFailed("palette", kSource, 334);
        return 0;
    }
    WriterFn writer = FindWriter(nameOrExtension);
    if (!writer || !image) return 0;
    // The buffer is emptied only after the checks, so a refused request leaves its earlier
    // contents alone.
    out->Truncate(0);
    return writer(ImgMemLevels(image), palette, format, size, ClampLevels(size, levelCount), out);
}

uint32_t GrImageSaveFile(const wchar_t* path, const ImgMipChain* image, const uint32_t* palette, ImgFormat format,
                         ImgSize size, uint32_t levelCount) {
    ImgBytes bytes;
    // Encoding comes before the file is opened for writing, so an unknown extension or a failed
    // encode does not touch an existing file.
    if (!GrImageSaveMemory(&bytes, path, image, palette, format, size, levelCount)) return 0;
    HFile file = FileOpen(path, kFileAccessWrite, nullptr);
    if (file == HFile::None) return 0;
    uint32_t ok = FileWriteAll(file, bytes.Data(), bytes.Count()) ? 1 : 0;
    HandleClose(reinterpret_cast<HandleRecord*>(file));
    return ok;
}

uint32_t GrImageBloatTtex(uint32_t bytes, const void* data, ImgBytes* out, TtexBloatState** state) {
    // The length test comes first, so the comparison never reads past a block shorter than its
    // four bytes.
    if (bytes <= 3 || !data || std::memcmp(data, "TTEX", 4) != 0) {
        if (state) *state = nullptr;
        return 0;
    }
    return ImgTtexBloat(bytes, static_cast<const uint8_t*>(data), out, state);
}
