// The finish of a chunk's texture task: the chunk's light texture (and, below full detail, its
// colour texture) made from the task's images, and the chunk's material chosen by the texture
// mode, the detail, the shiny settings, the terrain quality and the device's capabilities. Each
// program variant is validated on the device once per terrain; a refused one is never tried
// again. Also the terrain's shader constants (shiny settings, per-frame light).
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnTask.h"
#include "Engine/Terrain/TrnTest.h"
#include "Engine/Terrain/TrnTexPrograms.h"
#include "Engine/Terrain/TrnTexSteps.h"

namespace ITerrain {

namespace {

const char kSource[] = "TrnTexMat";

enum : uint32_t {
    kCapPrograms = 0x200,
    kCapTierBase = 0x8000,
    kCapPlainTier = 0x400000,
    kCapShinyTier = 0x800000,
};
enum : uint32_t { kVariantFullA = 0, kVariantFullB = 1, kVariantLowA = 2 };
// Failed is 0, so a zero-filled variants array would rule out every variant; entries have to start
// as kStateUntested.
enum : uint32_t { kStateFailed = 0, kStateUntested = 1, kStateValid = 2 };

// While this is null, CubeAt uses a solid grey cube.
TrnCubeMapFn s_cubeSource = nullptr;

// need is what must be left, take what is deducted. With need 1000 and take 1300, a budget of 1000
// passes and drops to -300, which then holds back later charges.
uint32_t Charge(int32_t* budget, uint32_t need, uint32_t take) {
    if (*budget < int32_t(need)) return 0;
    *budget -= int32_t(take);
    return 1;
}

// Program and body indices whose materials are refused (a device that cannot make them).
uint32_t s_refusedPrograms = 0, s_refusedBodies = 0;

// Without a device the result is 0, which leads to the body path and the plain materials.
uint32_t Caps() { return GrDeviceExists() ? GrDeviceGetProperty(HGrDevice::None, GrPropCaps) : 0; }
bool Has(uint32_t caps, uint32_t bits) { return (caps & bits) == bits; }

// The program of a table entry (none when the entry is empty).
HGrMaterialProgram Program(uint32_t index) {
    const TrnTexProgramData& p = TrnTexProgram(index);
    if (!p.size) return HGrMaterialProgram::None;
    return GrMaterialProgramCreate(p.type, p.size, p.data, TrnTexConstantNameCount, TrnTexConstantNames);
}

// A material from programs, one pass a program.
HGrMaterial FromPrograms(uint32_t passCount, const uint32_t* programs, const uint32_t* textureCounts,
                         const HGrTexture* textures, const uint32_t* textureFlags, uint32_t flags) {
    // Holds at most three programs, so passCount must not exceed 3. textures and textureFlags run
    // on through all passes, split by textureCounts.
    HGrMaterialProgram list[3] = {};
    HGrMaterial m = HGrMaterial::None;
    uint32_t made = 0;
    // made counts only programs that exist. A refused or empty one ends the loop early, so no
    // material is built and the closing loop below releases just those already opened.
    for (; made < passCount; ++made) {
        if (s_refusedPrograms >> programs[made] & 1u) break;
        list[made] = Program(programs[made]);
        if (list[made] == HGrMaterialProgram::None) break;
    }
    if (made == passCount) {
        // The first pass has blend 0 and each later one blend 1.
        const uint32_t blends[3] = {0, 1, 1};
        m = GrMaterialCreateFromPrograms(passCount, list, nullptr, textureCounts, textures, textureFlags, nullptr,
                                         nullptr, blends, flags, 0);
    }
    for (uint32_t i = 0; i < made; ++i) GrMaterialProgramClose(list[i]);
    return m;
}

HGrMaterial FromBody(uint32_t index, uint32_t textureCount, const HGrTexture* textures) {
    const TrnTexProgramData& b = TrnTexBody(index);
    if (!b.size || (s_refusedBodies >> index & 1u)) return HGrMaterial::None;
    return GrMaterialCreateFromData(b.size, b.data, textureCount, textures, 0, nullptr, 0);
}

// The first use of a program variant validates it; a refused variant is never tried again.
HGrMaterial Validated(TrnTex* tex, uint32_t variant, HGrMaterial m) {
    // Takes over m and either returns it or closes it. A missing material leaves the state
    // untested, so the variant is attempted again next time; only a refusal by the device marks it
    // failed. Callers check for kStateFailed before they build the material, since nothing here
    // does.
    if (m == HGrMaterial::None) return m;
    if (tex->variants[variant] == kStateValid) return m;
    if (GrDeviceValidateMaterial(HGrDevice::None, m)) {
        tex->variants[variant] = kStateValid;
        return m;
    }
    tex->variants[variant] = kStateFailed;
    GrMaterialClose(m);
    return HGrMaterial::None;
}

// Tries materials from best to simplest and returns the first that exists. With kCapPrograms that
// is the program variant, if the tier bits are there too, and then the staged one; without it, a
// body chosen by tex->option. The last resort is a plain three-layer material. The caller owns the
// result.
HGrMaterial PlainFull(TrnTex* tex, const HGrTexture T[4]) {
    const uint32_t caps = Caps(), w = TrnTexMaterialFlags();
    if (caps & kCapPrograms) {
        if (tex->variants[kVariantFullA] != kStateFailed && Has(caps, kCapTierBase | kCapPlainTier)) {
            const uint32_t programs[1] = {TrnTexVsFull}, counts[1] = {4}, flags[4] = {w, w, w, 384};
            HGrMaterial m = Validated(tex, kVariantFullA, FromPrograms(1, programs, counts, T, flags, 0x1000400));
            if (m != HGrMaterial::None) return m;
        }
        if (tex->variants[kVariantFullB] != kStateFailed) {
            const uint32_t blends[1] = {0}, counts[1] = {4}, inputs[4] = {3, 3, 3, 48};
            const uint32_t color[4] = {0, 7, 7, 13}, alpha[4] = {16, 16, 16, 16}, flags[4] = {w, w, w, 0};
            // The fourth stage has no texture, so this variant does not use the light texture
            // T[3].
            const HGrTexture textures[4] = {T[0], T[1], T[2], HGrTexture::None};
            const int32_t coords[4] = {0, 1, 2, 0};
            HGrMaterial m = Validated(tex, kVariantFullB,
                                      GrMaterialCreateStaged(1, blends, counts, 4, inputs, textures, color, alpha,
                                                             flags, coords, nullptr, 0x1000000, 0));
            if (m != HGrMaterial::None) return m;
        }
    } else {
        HGrMaterial m = FromBody(tex->option ? TrnTexBodyFullPlain1 : TrnTexBodyFullPlain0, 4, T);
        if (m != HGrMaterial::None) return m;
    }
    // Only the three atlas layers are used here, so the chunk is drawn without its baked light.
    const uint32_t ops[3] = {0, 7, 7}, flags[3] = {w | 0x62, w | 0x62, w | 0x62};
    const int32_t coords[3] = {0, 1, 2};
    return GrMaterialCreate(3, T, ops, flags, coords, nullptr, 0, 0);
}

// The same chain as PlainFull for one colour texture and the light, but without a staged variant.
// The fallback at the end uses the colour texture alone.
HGrMaterial PlainLow(TrnTex* tex, const HGrTexture T[2]) {
    const uint32_t caps = Caps(), w = TrnTexMaterialFlags();
    if (caps & kCapPrograms) {
        if (tex->variants[kVariantLowA] != kStateFailed && Has(caps, kCapTierBase | kCapPlainTier)) {
            const uint32_t programs[1] = {TrnTexVsLow}, counts[1] = {2}, flags[2] = {w, 384};
            HGrMaterial m = Validated(tex, kVariantLowA, FromPrograms(1, programs, counts, T, flags, 0x1000400));
            if (m != HGrMaterial::None) return m;
        }
    } else {
        HGrMaterial m = FromBody(tex->option ? TrnTexBodyLowPlain1 : TrnTexBodyLowPlain0, 2, T);
        if (m != HGrMaterial::None) return m;
    }
    const uint32_t ops[1] = {0}, flags[1] = {w | 0x62};
    const int32_t coords[1] = {0};
    return GrMaterialCreate(1, T, ops, flags, coords, nullptr, 0, 0);
}

// The caller has to close the result, whether it comes from the callback or is the grey cube made
// here. A callback must therefore return a handle that it does not mind being closed.
HGrTexture CubeAt(float x, float y, float z) {
    if (s_cubeSource) {
        HGrTexture c = s_cubeSource(x, y, z);
        if (c != HGrTexture::None) return c;
    }
    const Color32 grey = 0xFF808080u;
    return HGrTexture(uintptr_t(GrTextureCubeCreateSolid(&grey, 0)));
}

void EnsureShinyTexture(TrnTex* tex, Color32 color) {
    // Made on first use and kept in tex for later chunks, so color counts only on the call that
    // creates it.
    if (tex->shinyTexture == HGrTexture::None) tex->shinyTexture = GrTextureCreateSolid(&color);
}

// Full (low == 0) or low detail; T = atlas x 3 + light, or colour + light.
HGrMaterial Shiny(TrnTex* tex, const TrnChunk* c, const HGrTexture* T, uint32_t low) {
    const uint32_t caps = Caps(), w = TrnTexMaterialFlags();
    const uint32_t n = low ? 2 : 4; // T's textures
    const bool tier = Has(caps, kCapTierBase | kCapShinyTier);
    // Leaving before CubeAt means that there is no cube handle to close on this path.
    if (!tier) return low ? PlainLow(tex, T) : PlainFull(tex, T);
    HGrTexture cube = CubeAt(c->worldX, c->worldY, c->zLargest);
    HGrMaterial m = HGrMaterial::None;
    HGrTexture textures[8];
    uint32_t flags[8];
    // T's colour layers get w; the light, shiny and cube textures after them get 384. For full
    // detail that is w for entries 0 to 2, for low detail only for entry 0.
    for (uint32_t i = 0; i < 8; ++i) flags[i] = i < n - 1 ? w : 384;
    if (tex->quality >= 3) {
        EnsureShinyTexture(tex, low ? 0xFFFF8080u : 0xFFFF0000u);
        if (caps & kCapPrograms) {
            // T, three times the shiny texture and then the cube: 8 entries at full detail, which
            // just fills the array, and 6 at low. The first pass takes n of them, the second 4.
            uint32_t k = 0;
            for (uint32_t i = 0; i < n; ++i) textures[k++] = T[i];
            for (uint32_t i = 0; i < 3; ++i) textures[k++] = tex->shinyTexture;
            textures[k++] = cube;
            const uint32_t programs[2] = {low ? TrnTexVsLow : TrnTexVsFull, TrnTexPsShinyHigh};
            const uint32_t counts[2] = {n, 4};
            m = FromPrograms(2, programs, counts, textures, flags, 0);
        } else {
            // A body gets the shiny texture only once, so k is 6 at full detail and 4 at low.
            uint32_t k = 0;
            for (uint32_t i = 0; i < n; ++i) textures[k++] = T[i];
            textures[k++] = tex->shinyTexture;
            textures[k++] = cube;
            m = FromBody(low ? TrnTexBodyLowShinyHigh : TrnTexBodyFullShinyHigh, k, textures);
        }
    }
    // A quality-3 variant that yields no material goes on to the cube-map variant.
    if (m == HGrMaterial::None) {
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; ++i) textures[k++] = T[i];
        textures[k++] = cube;
        if (caps & kCapPrograms) {
            const uint32_t programs[2] = {low ? TrnTexVsLow : TrnTexVsFull, TrnTexPsShiny};
            const uint32_t counts[2] = {n, 1};
            m = FromPrograms(2, programs, counts, textures, flags, 0);
        } else {
            m = FromBody(low ? TrnTexBodyLowShiny : TrnTexBodyFullShiny, k, textures);
        }
    }
    // The handle from CubeAt is closed once both attempts are over, whichever of them gave a
    // material.
    GrTextureClose(cube);
    // A variant that yields no material falls back to the plain chain.
    if (m == HGrMaterial::None) m = low ? PlainLow(tex, T) : PlainFull(tex, T);
    return m;
}

// A strength of 0 turns the effect off for all chunks. Otherwise the chunk's zLargest decides:
// with a height of 100, zLargest = -50 gives 50 <= 100 and is shiny, while -150 gives 150 and
// stays plain.
bool IsShiny(const TrnTex* tex, const TrnChunk* c) {
    const float strength = tex->shiny[3], height = tex->shiny[1];
    return strength != 0.0f && -c->zLargest <= height;
}

// Mode 0 picks the shiny or the plain chain. Mode 1 puts the map texture over the three atlas
// layers in place of the light, so tex->mapTexture must be set before that mode is used. Any other
// mode is reported and yields no material.
HGrMaterial ChooseFull(TrnTex* tex, const TrnChunk* c, const HGrTexture T[4]) {
    const uint32_t w = TrnTexMaterialFlags();
    switch (tex->mode) {
    case 0: return IsShiny(tex, c) ? Shiny(tex, c, T, 0) : PlainFull(tex, T);
    case 1: {
        ED_ASSERT(tex->mapTexture != HGrTexture::None, kSource, 300);
        const HGrTexture textures[4] = {T[0], T[1], T[2], tex->mapTexture};
        const uint32_t ops[4] = {0, 7, 7, 3}, flags[4] = {w, w, w, 0x980};
        const int32_t coords[4] = {0, 1, 2, 3}, transforms[4] = {-1, -1, -1, 0};
        return GrMaterialCreate(4, textures, ops, flags, coords, transforms, 0, 0);
    }
    default: EdErrorAssertFailed("unknown texture mode", kSource, 301); return HGrMaterial::None;
    }
}

HGrMaterial ChooseLow(TrnTex* tex, const TrnChunk* c, const HGrTexture T[2]) {
    const uint32_t w = TrnTexMaterialFlags();
    switch (tex->mode) {
    case 0: return IsShiny(tex, c) ? Shiny(tex, c, T, 1) : PlainLow(tex, T);
    case 1: {
        ED_ASSERT(tex->mapTexture != HGrTexture::None, kSource, 310);
        // The map takes the light's place here as well. Both layers share coordinate set 0, and
        // only the map has transform index 0.
        const HGrTexture textures[2] = {T[0], tex->mapTexture};
        const uint32_t ops[2] = {0, 3}, flags[2] = {w, 0x980};
        const int32_t coords[2] = {0, 0}, transforms[2] = {-1, 0};
        return GrMaterialCreate(2, textures, ops, flags, coords, transforms, 0, 0);
    }
    default: EdErrorAssertFailed("unknown texture mode", kSource, 311); return HGrMaterial::None;
    }
}

TrnChunk* TaskChunk(CTerrain* t, const TextureTask* task, int line) {
    TrnChunk* c = task->x < uint32_t(t->chunksAcross) && task->y < uint32_t(t->chunksDown)
                      ? t->chunkGrid.At({task->x, task->y})
                      : nullptr;
    ED_ASSERT(c != nullptr, kSource, line);
    return c;
}

// Takes over both handles: they are closed once the chunk has been given them, so the caller must
// not use or close them afterwards. Either may be None.
void Install(TrnChunk* c, HGrTexture light, HGrMaterial m) {
    c->SetTextureB(light);
    c->SetTextureA(m);
    if (light != HGrTexture::None) GrTextureClose(light);
    if (m != HGrMaterial::None) GrMaterialClose(m);
}

// The pointer behind image is cleared, so the state no longer refers to an image the texture owns
// and the next light step finds lightImage empty. side has to be the size the image was built
// with, since the level count is worked out from it.
HGrTexture FromImage(ImgMipChain** image, ImgFormat format, uint32_t side, uint32_t flags) {
    ED_ASSERT(*image != nullptr, kSource, 400);
    const ImgSize size{side, side};
    HGrTexture t = GrTextureCreateFromImage(*image, format, size, GrImageGetLevelCount(size), flags);
    *image = nullptr; // the texture took it
    return t;
}

} // namespace

void TrnTexSetCubeMapSource(TrnCubeMapFn fn) { s_cubeSource = fn; }

void TrnTestRefuseMaterials(uint32_t programs, uint32_t bodies) {
    s_refusedPrograms = programs;
    s_refusedBodies = bodies;
}

// The charge comes before the images are touched, so a call that returns 0 can simply be repeated.
// The atlas fills the first three slots and is not closed here, while the light texture is handed
// to Install, which is why the material is chosen first.
uint32_t TrnTexFinishFull(TrnTex* tex, CTerrain* t, TextureTask* task, int32_t* budget) {
    ED_ASSERT(tex != nullptr && t != nullptr && task != nullptr, kSource, 500);
    TrnChunk* c = TaskChunk(t, task, 501);
    ED_ASSERT(c->textureLevel == 0, kSource, 502);
    if (!Charge(budget, 500, 500)) return 0;
    HGrTexture light = FromImage(&tex->lightImage, ImgFormat::Dxt5, 256, kGrTexOwnImage);
    const HGrTexture T[4] = {tex->atlas.atlas, tex->atlas.atlas, tex->atlas.atlas, light};
    Install(c, light, ChooseFull(tex, c, T));
    return 1;
}

// Colour and light sizes both follow from the texture level: level 2 gives 256 and 64 texels a
// side. The level must therefore be the one the images were made for.
uint32_t TrnTexFinishLow(TrnTex* tex, CTerrain* t, TextureTask* task, int32_t* budget) {
    ED_ASSERT(tex != nullptr && t != nullptr && task != nullptr, kSource, 510);
    TrnChunk* c = TaskChunk(t, task, 511);
    ED_ASSERT(c->textureLevel >= 0 && c->textureLevel <= 3, kSource, 512);
    const uint32_t L = uint32_t(c->textureLevel);
    static const uint32_t kCost[4] = {1300, 900, 90, 50};
    // Level 0 costs 1300 but asks for only 1000, so it can run with less budget than it costs, and
    // the overdraft stays in the budget.
    if (!Charge(budget, kCost[L] < 1000 ? kCost[L] : 1000, kCost[L])) return 0;
    HGrTexture color = FromImage(&tex->lowImage, ImgFormat::Dxt1, 1024u >> L, kGrTexOwnImage | kGrTexNoReduce);
    HGrTexture light = FromImage(&tex->lightImage, ImgFormat::Dxt5, 256u >> L, kGrTexOwnImage);
    const HGrTexture T[2] = {color, light};
    HGrMaterial m = ChooseLow(tex, c, T);
    // The chunk is given only the light texture and the material, so this handle to the colour
    // texture ends here.
    if (color != HGrTexture::None) GrTextureClose(color);
    Install(c, light, m);
    return 1;
}

// Sends the settings as they are now, so a change to tex->shiny shows only after another call. A
// scale of 0 sends 0 instead of a division by zero, and a height of 200 sends -1 / 400 = -0.0025.
void TrnTexSendShinyConstants(const TrnTex* tex) {
    ED_ASSERT(tex != nullptr, kSource, 600);
    const float normalScale = tex->shiny[0], height = tex->shiny[1], scale = tex->shiny[2], strength = tex->shiny[3];
    const float inverseScale = scale != 0.0f ? 1.0f / scale : 0.0f;
    // A shiny height of 0 would send an infinity: 0 is sent instead.
    const float heightTerm = height != 0.0f ? -1.0f / (2.0f * height) : 0.0f;
    const struct {
        const char* name;
        float v[4];
    } constants[6] = {
        {"trnShinyScale", {inverseScale, inverseScale, inverseScale, inverseScale}},
        {"trnShinyStrength", {strength, strength, strength, strength}},
        {"trnShinyHeight", {heightTerm, 0.0f, 0.0f, 0.0f}},
        {"trnNScale", {normalScale, 0.0f, 0.0f, 0.0f}},
        {"trnConst0", {1.0f, 0.0f, 0.0f, 0.0f}},
        {"trnShinyStep", {-0.472f, 17.857141f, -2.0f, 3.0f}},
    };
    // Names are looked up on each call, unlike the cached ids in TrnTexSetFrameLight.
    for (const auto& k : constants) GrDeviceSetConstant(HGrDevice::None, GrMaterialConstantGet(k.name), k.v);
}

// Sends two colours: the ambient light, and the directional light scaled by direction[2] with the
// ambient added on top. Only the sum is limited to 1; the ambient colour goes out as computed.
void TrnTexSetFrameLight(uint32_t lightColor, float lightIntensity, uint32_t ambientColor, float ambientIntensity,
                         const float direction[3]) {
    ED_ASSERT(direction != nullptr, kSource, 700);
    static uint32_t s_ambientId = 0, s_diffuseId = 0;
    // The ids are kept across calls. 0 stands for not yet looked up, so a lookup that returns 0 is
    // repeated on the next call.
    if (!s_ambientId) s_ambientId = GrMaterialConstantGet("lightAmbient");
    if (!s_diffuseId) s_diffuseId = GrMaterialConstantGet("lightDiffusePlusAmbient");
    const auto channel = [](uint32_t color, uint32_t k) { return float((color >> (8 * k)) & 0xFFu); };
    // Bytes 2, 1, 0 are red, green and blue.
    const float ambient[4] = {channel(ambientColor, 2) * ambientIntensity / 255.0f,
                              channel(ambientColor, 1) * ambientIntensity / 255.0f,
                              channel(ambientColor, 0) * ambientIntensity / 255.0f, 1.0f};
    float diffuse[4];
    for (uint32_t i = 0; i < 3; ++i) {
        // 2 - i turns red, green, blue order into byte order. A red byte of 128 at intensity 1
        // with direction[2] = 0.5 gives 0.251; with an ambient red of 0.2 the result is 0.451.
        const float v = channel(lightColor, 2 - i) * lightIntensity * direction[2] / 255.0f + ambient[i];
        diffuse[i] = v < 1.0f ? v : 1.0f;
    }
    diffuse[3] = 1.0f;
    GrDeviceSetConstant(HGrDevice::None, s_ambientId, ambient);
    GrDeviceSetConstant(HGrDevice::None, s_diffuseId, diffuse);
}

} // namespace ITerrain
