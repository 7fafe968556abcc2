// GrTexCube: cube textures: six faces with mip chains, created from memory or from DDS cube map
// files through their own file cache; never modified after creation.
#include "Engine/Gr/GrTexLocal.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgMip.h"

#include <cstring>

namespace {

// Builds cube textures of six mip-chained faces from a caller's image or a DDS file, and serves
// their pixels to the device one face and level at a time. Both routes end in
// CGrTextureCube::Install, which adopts or converts the block, fills missing mips and releases the
// id; a file gets there through the loader and LoadBytes, or through InstallPlaceholder when it
// fails. Until pixels exist, Describe, Format and DdiTextureCubeBlt must agree on one 4x4 DXT1
// level. The changed flag ties Install to Describe: an install sets it and a description clears
// it.
constexpr const char* kSource = "GrTexCube";
using F = ImgFormat;

class CGrTextureCube : public CGrTexture {
public:
    explicit CGrTextureCube(uint32_t f) : CGrTexture(f) { ++g_grTexCubeLive; }
    ~CGrTextureCube() override {
        GrIdObjectReleaseId(this);
        if (image) ImgMemFree(image);
        // The cache entry goes with the loader, so a later lookup by name cannot return this dead
        // texture.
        DropLoader();
        ED_ASSERT(g_grTexCubeLive != 0, kSource, 30);
        --g_grTexCubeLive;
    }

    CGrTexture* Duplicate(uint32_t) override {
        ED_ASSERT(false, kSource, 40);
        return nullptr;
    }
    void MakeReady() override {}
    void Describe(ImgSize* s, uint32_t* n, uint32_t* f) override {
        // A size asked for while the file is still pending forces the load now, so that the real
        // size can be reported instead of 4x4.
        if (!initialised && loader && loader->file != HFile::None) GrTexLoaderLoad(loader, true, nullptr);
        changed = 0;
        if (!image && !(flags & kGrTexRenderTarget)) {
            *s = {4, 4};
            *n = 1;
        } else {
            *s = size;
            *n = levelCount;
        }
        *f = flags;
    }
    ImgFormat Format() override { return !image && !(flags & kGrTexRenderTarget) ? F::Dxt1 : format; }
    uint32_t TexKind() const override { return 2; }
    bool IsReady() const override { return initialised != 0; }
    const wchar_t* MessageNoun() const override { return L"Cube texture"; }

    uint32_t LoadBytes(const uint8_t* data, uint32_t bytes) override {
        ImgMipCube* decoded = nullptr;
        ImgFormat f = F::None;
        ImgSize s{};
        uint32_t levels = 0;
        if (!GrImageLoadCube(bytes, data, &decoded, &f, &s, &levels)) return kGrTexLoadUnrecognized;
        uint32_t error = GrTexCheckDimensions(s);
        if (error != kGrTexLoadOk) {
            // Install has not taken the block yet, so the refusal must free it here.
            ImgMemFree(decoded);
            return error;
        }
        Install(decoded, f, s, levels, true);
        return kGrTexLoadOk;
    }

    void InstallPlaceholder() override {
        // Install asserts that no image is held, so the old one has to go first.
        if (image) {
            ImgMemFree(image);
            image = nullptr;
        }
        ImgMipCube* block = ImgMemCreateCube(F::Dxt1, {4, 4}, 0);
        // A 4x4 DXT1 level is exactly one 8-byte block, hence the copy of 8.
        for (ImgMipChain* face : block->face) std::memcpy(ImgMemLevels(face)[0], g_grTexPlaceholderBlock, 8);
        Install(block, F::Dxt1, {4, 4}, 1, true);
    }

    // Sets the geometry first, then the pixels. With own set the cube has charge of given and
    // keeps or frees it on every path; without it the caller keeps given and a copy is made. A
    // render target stores no pixels at all.
    void Install(ImgMipCube* given, ImgFormat givenFormat, ImgSize givenSize, uint32_t givenLevels, bool own) {
        ED_ASSERT(image == nullptr, kSource, 100);
        uint32_t have = TakeGeometry(givenFormat, givenSize, givenLevels);
        uint32_t levels = levelCount;
        if (!given || (flags & kGrTexRenderTarget)) {
            if (own && given) ImgMemFree(given);
        } else if (own && ImgMemCheckCubeLayout(given, givenFormat, givenSize, levels)) {
            image = given;
        } else {
            // Also reached for a borrowed block of perfect layout, because the cube must not point
            // at the caller's memory.
            image = ImgMemCreateCube(givenFormat, givenSize, levels);
            for (int i = 0; i < 6; ++i)
                GrImageBlt(image->face[i], nullptr, format, given->face[i], nullptr, givenFormat, givenSize, have, 0);
            if (own) ImgMemFree(given);
        }
        // TakeGeometry may ask for more levels than were given: with 1 given of the 7 for a 64x64
        // face, levels 1 to 6 are generated here.
        if (image && have < levels) {
            // Formats without a mip filter keep only the levels given.
            if (ImgMipFindKernel(format))
                for (ImgMipChain* face : image->face)
                    ImgMipGenerate(ImgMemLevels(face), format, size, nullptr, have, levels);
            else
                levelCount = have;
        }
        initialised = 1;
        // Two installs with no Describe between them release the id only once.
        if (!changed) {
            changed = 1;
            GrIdRelease(GrKindTexture, Id());
        }
    }

    ImgMipCube* image = nullptr;
};

HGrTextureCube ToHandle(HandleRecord* h) { return static_cast<HGrTextureCube>(reinterpret_cast<uintptr_t>(h)); }

} // namespace

HGrTextureCube GrTextureCubeCreate(ImgMipCube* image, ImgFormat format, ImgSize size, uint32_t levelCount,
                                   uint32_t flags) {
    ED_ASSERT(ImgFormatIndex(format) < kImgFormatCount, kSource, 200);
    ED_ASSERT(!(ImgFmtGetFlags(format) & kImgFlagPalette), kSource, 201);
    ED_ASSERT(GrTexCheckDimensions(size) == kGrTexLoadOk, kSource, 202);
    ED_ASSERT(levelCount != 0, kSource, 203);
    ED_ASSERT(!(flags & kGrTexModifiable), kSource, 204);
    ED_ASSERT(image != nullptr, kSource, 205);
    auto* cube = new (kSource, 206) CGrTextureCube(flags);
    auto* ref = new (kSource, 207) CGrTextureRef(cube, true);
    cube->Install(image, format, size, levelCount, (flags & kGrTexOwnImage) != 0);
    return ToHandle(GrTexHandleCreate(ref, true));
}

HGrTextureCube GrTextureCubeCreateFromFile(const wchar_t* name, uint32_t flags) {
    ED_ASSERT(name != nullptr, kSource, 220);
    ED_ASSERT(!(flags & (kGrTexOwnImage | kGrTexCursor | kGrTexModifiable)), kSource, 221);
    GrTexCache& cache = GrTexCacheCube();
    // One-level and full-chain requests for the same name get separate entries, since the level
    // count is fixed at install.
    uint32_t key = (flags & kGrTexOneLevel) ? 0 : 1;
    GrTexLoader* l = GrTexCacheFind(cache, name, key);
    CGrTexture* cube;
    bool fresh = false;
    if (l) {
        cube = l->texture;
        cube->flags |= GrTexImpliedFlags(flags);
    } else {
        cube = new (kSource, 232) CGrTextureCube(flags);
        l = GrTexLoaderCreate(cache, name, key, cube);
        fresh = true;
    }
    CGrTextureRef* ref = cube->primary ? cube->primary : new (kSource, 236) CGrTextureRef(cube, true);
    HandleRecord* handle = GrTexHandleCreate(ref, true);
    if (fresh) {
        // A missing file still returns a handle; its loader is destroyed and the placeholder
        // installed under it.
        if (GrTexLoaderLoad(l, false, nullptr)) {
            cube->loader = l;
        } else {
            GrTexLoaderDestroy(l);
            GrTexReportLoadError(cube, name, kGrTexLoadNotFound);
        }
    }
    return ToHandle(handle);
}

void GrTextureCubeClose(HGrTextureCube cube) { HandleClose(reinterpret_cast<HandleRecord*>(cube)); }

void GrTextureCubeUpdate() { GrTexCachePump(GrTexCacheCube()); }

void DdiTextureCubeBlt(uint32_t textureId, uint32_t face, void* dest, uint32_t format, uint32_t pitch,
                       uint32_t level) {
    auto* base = GrObjectFromIdAs<CGrTexture>(GrKindTexture, textureId);
    ED_ASSERT(base->TexKind() == 2, kSource, 300);
    ED_ASSERT(face < 6, kSource, 301);
    auto* cube = static_cast<CGrTextureCube*>(base);
    const uint8_t* in;
    ImgFormat f;
    ImgSize s;
    // Levels past the kept count fall back to the placeholder as well, so the index into the
    // face's levels stays in range.
    if (cube->image && level < cube->levelCount) {
        in = ImgMemLevels(cube->image->face[face])[level];
        f = cube->format;
        s = ImgCalcLevelSize(cube->size, level);
    } else {
        in = g_grTexPlaceholderBlock;
        f = F::Dxt1;
        s = ImgCalcLevelSize({4, 4}, level);
    }
    uint8_t* out[1] = {static_cast<uint8_t*>(dest)};
    const uint8_t* src[1] = {in};
    ImgBlt(out, nullptr, static_cast<ImgFormat>(format), &pitch, src, nullptr, f, nullptr, s, 1, 0, nullptr);
}
