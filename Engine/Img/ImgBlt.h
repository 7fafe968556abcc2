// ImgBlt (prefix Img): the blit registry and its two entries. ImgBltChain converts whole mip
// chains level by level; ImgBltRect writes a rectangle of one chain into another at a
// position and refreshes the levels below it. Kernels keyed by (destination, source, mode)
// register themselves before main; a missing key is chained through ARGB 8888.
// Any thread may blit once static initialisation is over: the registry is read-only then,
// and each call keeps its temporary and palette matcher to itself (no lock).
#pragma once

#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgReg.h"

#include <cstdint>

enum ImgBltMode : uint32_t {
    kImgBltBlend = 1,
    kImgBltColorOnly = 2,
    kImgBltAlphaOnly = 4,
};

enum ImgBltResult : uint32_t {
    kImgBltDirect = 1,
    kImgBltChained = 2,
};

struct ImgPoint {
    uint32_t x;
    uint32_t y;
};

struct ImgRect {
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
};

// The most levels one rectangle blit converts (a whole-chain blit takes any number).
constexpr uint32_t kImgBltMaxLevels = 12;

// Base of every conversion kernel. Constructing one registers it; destroying it unlinks it.
class ImgBlitter : public ImgRegLink {
public:
    ImgBlitter(ImgFormat dest, ImgFormat source, uint32_t mode);
    virtual ~ImgBlitter();
    ImgBlitter(const ImgBlitter&) = delete;
    ImgBlitter& operator=(const ImgBlitter&) = delete;

    // Converts an area: pointers to its first rows, pitches in bytes (for block formats the
    // pitch of a row of 4x4 blocks), the size in pixels. Palettes are 256 ARGB 8888 colours.
    virtual void Blit(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destMatcher, uint32_t destPitch,
                      const uint8_t* source, const uint32_t* sourcePalette, uint32_t sourcePitch,
                      const ImgSize* size) const = 0;

    uint32_t destFormat;
    uint32_t sourceFormat;
    uint32_t mode;
};

// The kernel signature used by the function-table kernels.
using ImgBltFn = void (*)(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destMatcher, uint32_t destPitch,
                          const uint8_t* source, const uint32_t* sourcePalette, uint32_t sourcePitch,
                          const ImgSize* size);

// A kernel that is one function; several objects may share a function.
class ImgBltKernel final : public ImgBlitter {
public:
    ImgBltKernel(ImgFormat dest, ImgFormat source, uint32_t mode, ImgBltFn fn)
        : ImgBlitter(dest, source, mode), m_fn(fn) {}
    void Blit(uint8_t* dest, const uint32_t* destPalette, const uint8_t* destMatcher, uint32_t destPitch,
              const uint8_t* source, const uint32_t* sourcePalette, uint32_t sourcePitch,
              const ImgSize* size) const override {
        m_fn(dest, destPalette, destMatcher, destPitch, source, sourcePalette, sourcePitch, size);
    }

private:
    ImgBltFn m_fn;
};

struct ImgBltPair {
    const ImgBlitter* first;
    const ImgBlitter* second; // null for a direct conversion
};

// The hash of a key: (source << 6) | (destination << 3) | mode.
inline uint32_t ImgBltHash(uint32_t dest, uint32_t source, uint32_t mode) {
    return (source << 6) | (dest << 3) | mode;
}

// The directly registered kernel of a key, or null.
const ImgBlitter* ImgBltLookup(ImgFormat dest, ImgFormat source, uint32_t mode);
ImgBltPair ImgBltFind(ImgFormat dest, ImgFormat source, uint32_t mode, bool samePalette);
// True when a conversion exists (directly or through ARGB 8888) for images without palettes.
// Formats decided by files are checked with it first: ImgBltFind asserts on the others.
bool ImgBltCanConvert(ImgFormat dest, ImgFormat source, uint32_t mode);

void ImgBltCalcPitches(ImgFormat format, uint32_t width, uint32_t levelCount, uint32_t* pitches);

void ImgBltChain(uint8_t* const* destLevels, const uint32_t* destPalette, ImgFormat destFormat,
                 const uint32_t* destPitches, const uint8_t* const* sourceLevels, const uint32_t* sourcePalette,
                 ImgFormat sourceFormat, const uint32_t* sourcePitches, ImgSize size, uint32_t levelCount,
                 uint32_t mode, uint32_t* result);

void ImgBltRect(uint8_t* const* destLevels, const uint32_t* destPalette, ImgFormat destFormat, ImgPoint destPos,
                ImgSize destSize, const uint32_t* destPitches, const uint8_t* const* sourceLevels,
                const uint32_t* sourcePalette, ImgFormat sourceFormat, ImgRect sourceRect, ImgSize sourceSize,
                const uint32_t* sourcePitches, uint32_t levelCount, uint32_t mode, uint32_t* result);

// Recomputes a rectangle (in destination blocks) of one level from the level above it.
void ImgBltMipRect(uint8_t* const* destLevels, ImgFormat destFormat, ImgSize destSize, const uint32_t* destPitches,
                   ImgSize blockSize, uint32_t blockBytes, ImgRect rect, uint32_t level);

// The renderer's name for the chain blit: flags 1 blending, 2 preserve alpha (colour only),
// 4 preserve colour (alpha only); the path out is 1 direct, 2 through ARGB 8888.
inline void ImgBlt(uint8_t* const* destLevels, const uint32_t* destPalette, ImgFormat destFormat,
                   const uint32_t* destPitches, const uint8_t* const* sourceLevels, const uint32_t* sourcePalette,
                   ImgFormat sourceFormat, const uint32_t* sourcePitches, ImgSize size, uint32_t levelCount,
                   uint32_t flags, uint32_t* path) {
    ImgBltChain(destLevels, destPalette, destFormat, destPitches, sourceLevels, sourcePalette, sourceFormat,
                sourcePitches, size, levelCount, flags, path);
}
