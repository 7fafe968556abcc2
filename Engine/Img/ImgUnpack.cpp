// ImgUnpack: the unpack registry and its ARGB 8888 and DXT5 kernels.
#include "Engine/Img/ImgUnpack.h"

#include "Ed/EdError.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgReg.h"

namespace {

// Constant-initialised, so the registry is ready before the constructors of s_unpackKernels below
// add to it during dynamic initialisation.
constinit ImgRegistry s_unpackRegistry;

class UnpackKernel : public ImgRegLink {
public:
    using Fn = void (*)(uint8_t* data, ImgSize size, uint32_t variant);
    UnpackKernel(ImgFormat f, uint32_t v, Fn fn) : format(ImgFormatIndex(f)), variant(v), m_fn(fn) {
        // The key must stay the same as the one FindKernel computes. Different pairs can share it:
        // index 3 with variant 1 and index 6 with variant 0 both give 6, so a lookup also compares
        // format and variant.
        hash = v == 1 ? format << 1 : format;
        s_unpackRegistry.Add(this);
    }
    ~UnpackKernel() { s_unpackRegistry.Remove(this); }
    UnpackKernel(const UnpackKernel&) = delete;
    UnpackKernel& operator=(const UnpackKernel&) = delete;
    void Unpack(uint8_t* data, ImgSize size) const { m_fn(data, size, variant); }

    uint32_t format, variant;

private:
    Fn m_fn;
};

void UnpackArgb(uint8_t* data, ImgSize size, uint32_t variant) {
    uint64_t n = uint64_t(size.width) * size.height;
    for (uint64_t i = 0; i < n; ++i) data[4 * i + 3] = uint8_t(ImgUnpackAlpha(data[4 * i + 3], variant));
}

void UnpackDxt5(uint8_t* data, ImgSize size, uint32_t variant) {
    // Partial blocks count as whole ones: 5 x 3 pixels take 2 x 1 blocks of 16 bytes.
    uint64_t blocks = uint64_t((size.width + 3) / 4) * ((size.height + 3) / 4);
    for (uint64_t b = 0; b < blocks; ++b) {
        uint8_t* block = data + 16 * b;
        // Both end points 0: every alpha of the block is 0 (or 255 through code 7, which
        // both variants keep), so the block stays as it is.
        if (block[0] == 0 && block[1] == 0) continue;
        uint32_t px[16] = {};
        ImgDxtDecodeAlpha8(px, block);
        // All 16 alphas are mapped and encoded afresh, because mapping just the two end points
        // would bend the clamped range. With variant 1, end points 100 and 200 become 200 and 255,
        // whose middle is about 228, while the real middle, 150, maps to 255.
        for (auto& p : px) p = ImgUnpackAlpha(p >> 24, variant) << 24;
        uint32_t words[2];
        ImgDxtEncodeAlpha8(words, px);
        // Only bytes 0 to 7, the alpha half, are written back, low byte first; the colour half in
        // bytes 8 to 15 keeps its values.
        for (int k = 0; k < 4; ++k) {
            block[k] = uint8_t(words[0] >> (8 * k));
            block[4 + k] = uint8_t(words[1] >> (8 * k));
        }
    }
}

UnpackKernel s_unpackKernels[] = {
    {ImgFormat::Argb8888, 1, UnpackArgb},
    {ImgFormat::Argb8888, 0, UnpackArgb},
    {ImgFormat::Dxt5, 1, UnpackDxt5},
    {ImgFormat::Dxt5, 0, UnpackDxt5},
};

} // namespace

uint32_t ImgUnpackAlpha(uint32_t a, uint32_t variant) {
    // Variant 1 takes 100 to 200 and clamps everything from 128 up to 255; variant 0 takes 192 to
    // 128 and everything below 128 to 0.
    if (variant == 1) return a < 128 ? 2 * a : 255;
    return a < 128 ? 0 : 2 * (a - 128);
}

namespace {

const UnpackKernel* FindKernel(ImgFormat format, uint32_t variant) {
    uint32_t f = ImgFormatIndex(format);
    uint32_t h = variant == 1 ? f << 1 : f;
    for (ImgRegLink* l = s_unpackRegistry.First(h); l; l = l->nextBucket) {
        auto* k = static_cast<UnpackKernel*>(l);
        if (k->hash == h && k->format == f && k->variant == variant) return k;
    }
    return nullptr;
}

} // namespace

bool ImgUnpackHasKernel(ImgFormat format, uint32_t variant) { return FindKernel(format, variant) != nullptr; }

void ImgUnpackImage(uint8_t* const* levels, ImgFormat format, ImgSize size, uint32_t levelCount, uint32_t variant) {
    const UnpackKernel* kernel = FindKernel(format, variant);
    ED_ASSERT(kernel != nullptr, "ImgUnpack", 80);
    uint32_t w = size.width, ht = size.height;
    for (uint32_t i = 0; i < levelCount; ++i) {
        kernel->Unpack(levels[i], {w, ht});
        // Each side halves on its own and stops at 1, so 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x
        // 1.
        w = w > 1 ? w / 2 : 1;
        ht = ht > 1 ? ht / 2 : 1;
    }
}
