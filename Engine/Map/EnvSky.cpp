// EnvSky: the sky domes, the sun, the blend of two environments' skies, and the cloud layers.
#include "Engine/Map/EnvApi.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Map/EnvSkyBodies.h"
#include "Engine/Terrain/TrnMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Draws the sky as a textured dome, an optional smaller dome inside it, a sun quad and up to two
// cloud planes. Weighted region entries drive both halves: EnvWeightsKey sorts them, keeps the two
// heaviest and yields a key, and materials or cloud layers are rebuilt just when that key changes.
// The update calls must therefore run before the render calls, which set transforms and colours
// and add models to the caller's list. Cloud fade maps come from the terrain in EnvCloudsPrepare
// and have to exist before the layers are built. The destroy calls reset the keys to -2, which
// forces a rebuild on the next update.
constexpr char kSource[] = "EnvApi";
constexpr float kTwoPi = 6.28318530717958647692f;
// Must describe the same fields, in the same order, as SkyVertex, because the raw vertex bytes go
// straight to GrGeosetCreate.
constexpr uint32_t kFvfSky = GrFvfPosition | GrFvfColor | GrFvfTexCoord0; // 265
constexpr uint32_t kSkyLayer = 4;
// Both bits have to be present for the shader path; Build compares the masked value with the whole
// constant.
constexpr uint32_t kCapShaders = 0x8000 | 0x800000;
constexpr uint32_t kCapPrograms = 0x200;
constexpr uint32_t kUsesTransform = 0x800;
constexpr float kCloudPlaneRadius = 28072.0f;
// Twice the plane's radius. EnvCloudPlane's texture coordinates run from -0.5 to 0.5, so one
// texture repeat covers this many units before scaling.
constexpr float kCloudTile = 56144.0f;

// One horizontal circle of the dome: h and r are fractions of the dome's radius for height and
// width, v is the texture row and also sets the vertex grey.
struct Ring {
    float h, r, v;
};
// The first six rings form an upright wall of full radius, the last five a flat lid that narrows
// to a point at the centre. EnvSkyDome repeats the count 11 as a literal, so a change here has to
// be made there too.
const Ring kRings[11] = {{0, 1, 1},     {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f}, {0.125f, 1, 0.875f},
                         {0.25f, 1, 0.75f}, {1, 1, 0.25f},       {1, 0.5f, 0.125f},    {1, 0.25f, 0.0625f},
                         {1, 0.125f, 0.03125f}, {1, 0.0625f, 0.015625f}, {1, 0, 0.001953f}};

struct SkyVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(SkyVertex) == 24, "24-byte sky vertices");

// The array counts bytes, not vertices, which is why its users divide Count() by the size of
// SkyVertex.
void PutVertex(Array<uint8_t>* out, const SkyVertex& v) {
    const uint32_t at = out->Count();
    out->Extend(at + uint32_t(sizeof v), false);
    std::memcpy(out->Data() + at, &v, sizeof v);
}

// The geoset handle is closed once the model exists, so the caller has just the model to close.
// The material stays the caller's to close, also when None is returned.
HGrModel ModelFrom(const Array<uint8_t>& vertices, const Array<uint16_t>& indices, HGrMaterial material) {
    HGrGeoset geoset = GrGeosetCreate(vertices.Count() / sizeof(SkyVertex), kFvfSky, vertices.Data(), indices.Count(),
                                      indices.Data(), 0);
    if (geoset == HGrGeoset::None) return HGrModel::None;
    const uintptr_t geometry = static_cast<uintptr_t>(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrGeosetClose(geoset);
    return model;
}

// The model takes its transform from the top of the object stack, so an identity is pushed for the
// call and popped again to leave the caller's stack as it was.
void SetIdentity(HGrModel model) {
    if (model == HGrModel::None) return;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrModelSetTransform(model, 0);
    GrTransPop(GrStackObject, 1);
}

HGrTexture LoadTexture(const wchar_t* name) {
    if (!name || !name[0]) return HGrTexture::None;
    return GrTextureCreateFromFile(name, 0);
}

// Closing through a pointer lets the handle be set to None in the same step, so a later close or
// rebuild does not close it twice. The two functions below follow the same rule.
void CloseTexture(HGrTexture* t) {
    if (*t != HGrTexture::None) GrTextureClose(*t);
    *t = HGrTexture::None;
}
void CloseModel(HGrModel* m) {
    if (*m != HGrModel::None) GrModelClose(*m);
    *m = HGrModel::None;
}
void CloseMaterial(HGrMaterial* m) {
    if (*m != HGrMaterial::None) GrMaterialClose(*m);
    *m = HGrMaterial::None;
}

// A new reference to a texture handle (textures are handles).
HGrTexture Duplicate(HGrTexture t);

// Keeps the sign of x: 1.25 gives 0.25 and -1.25 gives -0.25. Dropping whole repeats does not
// change a wrapped texture and keeps the shift small however long the sky has scrolled.
float Frac(float x) { return x - std::trunc(x); }

void SetConstant(uint32_t id, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    if (GrDeviceExists()) GrDeviceSetConstant(HGrDevice::None, id, v);
}

// The result is borrowed from the cache and must not be closed by the caller. None means either
// that the name is not cached or that its load failed; EnvSkyCacheTexture tells the two apart.
HGrTexture CachedTexture(EnvSky* sky, const wchar_t* name) {
    if (!name) return HGrTexture::None;
    for (uint32_t k = 0; k < sky->cache.Count(); ++k)
        if (StrCompareW(sky->cache[k]->name, name) == 0) return sky->cache[k]->texture;
    return HGrTexture::None;
}

// ---- Materials ----

void RebuildMaterials(EnvSky* sky) {
    // Expects entries already sorted by EnvWeightsKey, so slot 0 is the heavier sky. With no
    // entries or no lower dome the present materials stay.
    const uint32_t n = sky->entries.Count() < 2 ? sky->entries.Count() : 2;
    if (n == 0 || sky->lower == HGrModel::None) return;
    HGrTexture t1[2] = {}, t2[2] = {}, t3[2] = {};
    // Just the second and third textures are loaded here and need closing, at most two for each of
    // two entries. First textures belong to the cache and the default texture to the sky, so
    // neither may enter this list.
    HGrTexture owned[4] = {};
    uint32_t ownedCount = 0;
    sky->upperHasTextures = 0;
    for (uint32_t e = 0; e < n; ++e) {
        const EnvSettings& s = EnvSettingsOf(sky->env, sky->entries[e].region);
        t1[e] = CachedTexture(sky, s.skyTexture[0]);
        if (t1[e] == HGrTexture::None) t1[e] = sky->defaultTexture;
        t2[e] = LoadTexture(s.skyTexture[1]);
        if (t2[e] != HGrTexture::None) owned[ownedCount++] = t2[e];
        else t2[e] = sky->defaultTexture;
        // Set from the name alone, not from a successful load. One entry with a third texture is
        // enough for EnvSkyRender to list the upper dome.
        if (s.skyTexture[2]) sky->upperHasTextures = 1;
        t3[e] = sky->shaderPath ? LoadTexture(s.skyTexture[2]) : HGrTexture::None;
        if (t3[e] != HGrTexture::None) owned[ownedCount++] = t3[e];
        else t3[e] = sky->defaultTexture;
    }
    HGrMaterial lower = HGrMaterial::None, upper = HGrMaterial::None;
    if (sky->shaderPath) {
        if (sky->programMaterials) {
            const HGrTexture lowerTex[4] = {t1[0], t2[0], t1[1], t2[1]};
            const HGrTexture upperTex[4] = {t3[0], sky->defaultTexture, t3[1], sky->defaultTexture};
            // Each sky uses two textures, so a single sky passes the first two of the four slots
            // and a blend passes all four. Program 4 serves one sky and program 5 the blend.
            const uint32_t counts[1] = {n == 2 ? 4u : 2u};
            const uint32_t flags[4] = {kUsesTransform, kUsesTransform, kUsesTransform, kUsesTransform};
            const int32_t coords[4] = {0, 0, 0, 0}, transforms[4] = {-1, -1, -1, -1};
            const uint32_t blends[1] = {0};
            const HGrMaterialProgram program = sky->programs[n == 2 ? 5 : 4];
            lower = GrMaterialCreateFromPrograms(1, &program, nullptr, counts, lowerTex, flags, coords, transforms,
                                                 blends, 192, 0);
            upper = GrMaterialCreateFromPrograms(1, &program, nullptr, counts, upperTex, flags, coords, transforms,
                                                 blends, 192, 0);
            // A lower material the device rejects takes the upper one with it. With lower back at
            // None, the fixed-function branch below supplies a replacement.
            if (lower != HGrMaterial::None && !GrDeviceValidateMaterial(HGrDevice::None, lower)) {
                CloseMaterial(&lower);
                CloseMaterial(&upper);
            }
        } else {
            const HGrTexture lowerTex[4] = {t1[0], t2[0], t1[1], t2[1]};
            const HGrTexture upperTex[2] = {t3[0], t3[1]};
            // Bodies 0 and 1 are the lower dome for one and two skies, 2 and 3 the upper dome. The
            // lower takes two textures for each sky and the upper one.
            const EnvSkyBody& lb = EnvSkyMaterialBody(n == 2 ? 1 : 0);
            const EnvSkyBody& ub = EnvSkyMaterialBody(n == 2 ? 3 : 2);
            // The bodies' headers ask for one texture transform (slot 0, the one the fixed-function
            // dome scrolls): a body given none is refused and its dome never drawn.
            const uint32_t transformSlot[1] = {0};
            lower = GrMaterialCreateFromData(lb.size, lb.words, n * 2, lowerTex, 1, transformSlot, 192);
            upper = GrMaterialCreateFromData(ub.size, ub.words, n, upperTex, 1, transformSlot, 192);
        }
    }
    // Reached without the shader path, and also when that path gave no lower material. It builds a
    // material for the lower dome alone.
    if (lower == HGrMaterial::None) {
        // Fixed-function stages.
        HGrTexture tex[4];
        uint32_t ops[4], count = 0;
        if (n == 1) {
            tex[count] = t1[0];
            ops[count++] = 0x300;
            // A missing second texture was replaced by the default one above, so this comparison
            // means "no overlay" and saves a stage.
            if (t2[0] != sky->defaultTexture) {
                tex[count] = t2[0];
                ops[count++] = 0xB00;
            }
        } else if (t2[0] == sky->defaultTexture && t2[1] == sky->defaultTexture) {
            tex[0] = t1[0];
            tex[1] = t1[1];
            ops[0] = 0x300;
            ops[1] = 0x312;
            count = 2;
        } else {
            // The order is base and overlay of the heavier sky, then base and overlay of the
            // lighter one. All four stages are used even if just one sky has an overlay; the other
            // gets the default texture.
            const HGrTexture all[4] = {t1[0], t2[0], t1[1], t2[1]};
            const uint32_t allOps[4] = {0x300, 0xB00, 0x312, 0xB12};
            for (uint32_t k = 0; k < 4; ++k) {
                tex[k] = all[k];
                ops[k] = allOps[k];
            }
            count = 4;
        }
        // The renderer takes the operation of each word (its second byte).
        for (uint32_t k = 0; k < count; ++k) ops[k] = (ops[k] >> 8) & 0xFu;
        const uint32_t flags[4] = {kUsesTransform, 0, kUsesTransform, 0};
        const int32_t transforms[4] = {0, -1, 0, -1};
        lower = GrMaterialCreate(count, tex, ops, flags, nullptr, transforms, 448, 3);
    }
    // The local handles are closed right after the models have been given the materials, and the
    // loaded textures after that. A dome whose material could not be made keeps the one it had.
    if (lower != HGrMaterial::None) GrModelSetMaterial(sky->lower, lower);
    if (upper != HGrMaterial::None && sky->upper != HGrModel::None) GrModelSetMaterial(sky->upper, upper);
    CloseMaterial(&lower);
    CloseMaterial(&upper);
    for (uint32_t k = 0; k < ownedCount; ++k) GrTextureClose(owned[k]);
}

} // namespace

// ---- Entries ----

void EnvWeightsAdd(Array<EnvWeight>* entries, int32_t region, float weight) {
    // A region appears once in the list: adding region 3 with 0.2 and again with 0.3 leaves one
    // entry of 0.5. The order of first insertion is kept, which later decides ties.
    for (uint32_t k = 0; k < entries->Count(); ++k)
        if ((*entries)[k].region == region) {
            (*entries)[k].weight += weight;
            return;
        }
    entries->Add(EnvWeight{region, weight});
}

void EnvWeightsNormalise(Array<EnvWeight>* entries, float total) {
    // An empty list or weights that sum to zero are left as they are instead of being divided by
    // zero.
    if (total <= 0.0f) return;
    for (uint32_t k = 0; k < entries->Count(); ++k) (*entries)[k].weight /= total;
}

// Drops the tail, so the list should be sorted with the heaviest first. The rest is scaled back to
// a sum of 1: weights 0.5, 0.3 and 0.2 cut to two become 0.625 and 0.375.
void EnvWeightsTruncate(Array<EnvWeight>* entries, uint32_t n) {
    if (entries->Count() > n) entries->Truncate(n);
    float sum = 0.0f;
    for (uint32_t k = 0; k < entries->Count(); ++k) sum += (*entries)[k].weight;
    EnvWeightsNormalise(entries, sum);
}

int32_t EnvWeightsKey(Array<EnvWeight>* entries) {
    EnvWeight* d = entries->Data();
    // The stable sort keeps equal weights in insertion order, so a tie does not flip the key from
    // frame to frame.
    std::stable_sort(d, d + entries->Count(), [](const EnvWeight& a, const EnvWeight& b) { return a.weight > b.weight; });
    if (entries->Count() > 2) EnvWeightsTruncate(entries, 2);
    // Packs the low byte of each region, heaviest first: regions 3 and 5 give 0x0305, and 0x0503
    // once 5 outweighs 3, so a swap also triggers a rebuild. With at most two entries the key
    // stays within 16 bits and cannot equal the -2 that marks "nothing built".
    uint32_t key = 0;
    for (uint32_t k = 0; k < entries->Count(); ++k) key = key << 8 | (uint32_t((*entries)[k].region) & 0xFFu);
    return int32_t(key);
}

// ---- Geometry ----

void EnvSkyDome(float radius, Array<uint8_t>* vertices, Array<uint16_t>* indices) {
    // Both arrays are emptied first, so they can be reused. The result is 264 vertices and 1380
    // indices.
    vertices->Truncate(0);
    indices->Truncate(0);
    for (const Ring& ring : kRings)
        for (uint32_t i = 0; i < 24; ++i) {
            // Columns 0 and 23 lie at the same place but have u of 1 and 0. The doubled column
            // lets the texture close around the dome without running backwards across the last
            // strip.
            const float a = float(i) / 23.0f * kTwoPi;
            // The grey rises from the horizon to the top and is held at 1 or more: v of 1 gives 1,
            // v of 0.75 gives 15 and v of 0.25 gives 143.
            const float g = std::max(1.0f, (1.0f - ring.v) * (1.0f - ring.v) * 255.0f);
            const uint32_t grey = uint32_t(g);
            // Height is negative z, so the dome rises towards -radius.
            SkyVertex v{radius * ring.r * std::cos(a), radius * ring.r * std::sin(a), -radius * ring.h,
                        0xFF000000u | grey << 16 | grey << 8 | grey, 1.0f - float(i) / 23.0f, ring.v};
            PutVertex(vertices, v);
        }
    for (uint32_t r = 0; r + 1 < 11; ++r)
        for (uint32_t i = 0; i < 23; ++i) {
            const uint16_t b = uint16_t(r * 24);
            // Vertex b + i + 24 is the same column one ring higher, so these are the two triangles
            // of one wall cell. The 23 cells of a ring join 24 columns, and the doubled column
            // makes a closing cell unnecessary.
            const uint16_t tri[6] = {uint16_t(b + i), uint16_t(b + i + 25), uint16_t(b + i + 1),
                                     uint16_t(b + i), uint16_t(b + i + 24), uint16_t(b + i + 25)};
            for (uint16_t t : tri) indices->Add(t);
        }
}

void EnvCloudPlane(Array<uint8_t>* vertices, Array<uint16_t>* indices) {
    vertices->Truncate(0);
    indices->Truncate(0);
    // The centre vertex takes index 0, which shifts the rings by one: ring k starts at 1 + 24 * k.
    // There are 169 vertices in all.
    PutVertex(vertices, SkyVertex{0, 0, 0, 0xFFFFFFFFu, 0, 0});
    for (uint32_t k = 0; k < 7; ++k)
        for (uint32_t i = 0; i < 24; ++i) {
            // f runs from 0 at the innermost ring, which coincides with the centre, to 1 at the
            // rim.
            const float a = float(i) / 23.0f * kTwoPi, f = float(k) / 6.0f;
            // Fades the plane out so that its rim is not seen: f of 0.5 gives 191 and the rim
            // gives 0.
            const uint32_t alpha = uint32_t((1.0f - f * f) * 255.0f);
            PutVertex(vertices, SkyVertex{f * kCloudPlaneRadius * std::cos(a), f * kCloudPlaneRadius * std::sin(a), 0,
                                          alpha << 24 | 0xFFFFFFu, std::cos(a) * float(k) / 12.0f,
                                          std::sin(a) * float(k) / 12.0f});
        }
    for (uint32_t i = 0; i < 23; ++i) {
        indices->Add(0);
        indices->Add(uint16_t(1 + i));
        indices->Add(uint16_t(2 + i));
    }
    // Closes the fan from the last column back to the first.
    indices->Add(0);
    indices->Add(24);
    indices->Add(1);
    for (uint32_t k = 0; k + 1 < 7; ++k)
        for (uint32_t i = 0; i < 23; ++i) {
            const uint16_t L = uint16_t(1 + 24 * k + i), U = uint16_t(1 + 24 * (k + 1) + i);
            const uint16_t tri[6] = {L, uint16_t(U + 1), uint16_t(L + 1), L, U, uint16_t(U + 1)};
            for (uint16_t t : tri) indices->Add(t);
        }
}

// ---- Sky ----

namespace {

void BuildSun(EnvSky* sky, const EnvSettings& s, const Vector3& d) {
    // The old quad goes first, so each early return below leaves the sky with no sun.
    CloseModel(&sky->sun);
    if (!s.sunTexture || s.sunSize == 0.0f) return;
    const float half = s.sunSize * 25000.0f, R = sky->radius;
    // The light travels along d, so the sun stands at the opposite side, one dome radius away.
    const Vector3 c{-d.x * R, -d.y * R, -d.z * R};
    // h and w span the quad at right angles to d. For d of (1, 0, 0) they are (0, 1, 0) and (0, 0,
    // 1), and the centre is (-R, 0, 0).
    Vector3 h{-d.y, d.x, 0.0f};
    float hl = std::sqrt(h.x * h.x + h.y * h.y);
    if (hl > 0.0f) h = {h.x / hl, h.y / hl, 0.0f};
    else h = {0.0f, 1.0f, 0.0f};
    Vector3 w{d.y * h.z - d.z * h.y, d.z * h.x - d.x * h.z, d.x * h.y - d.y * h.x};
    const float wl = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
    if (wl > 0.0f) w = {w.x / wl, w.y / wl, w.z / wl};
    Array<uint8_t> vertices;
    Array<uint16_t> indices;
    const float sx[4] = {-1, 1, -1, 1}, sy[4] = {-1, -1, 1, 1}, u[4] = {0, 1, 0, 1}, v[4] = {0, 0, 1, 1};
    for (uint32_t k = 0; k < 4; ++k)
        PutVertex(&vertices, SkyVertex{c.x + half * (sx[k] * h.x + sy[k] * w.x), c.y + half * (sx[k] * h.y + sy[k] * w.y),
                                       c.z + half * (sx[k] * h.z + sy[k] * w.z), 0xFFFFFFFFu, u[k], v[k]});
    // Two triangles that share the edge between corners 1 and 2.
    for (uint16_t i : {0, 1, 2, 2, 1, 3}) indices.Add(i);
    HGrTexture texture = LoadTexture(s.sunTexture);
    if (texture == HGrTexture::None) return;
    const uint32_t ops[1] = {0};
    HGrMaterial material = GrMaterialCreate(1, &texture, ops, nullptr, nullptr, nullptr, 0, 0);
    if (texture != HGrTexture::None) GrTextureClose(texture);
    sky->sun = ModelFrom(vertices, indices, material);
    CloseMaterial(&material);
    if (sky->sun != HGrModel::None) {
        GrModelSetLayer(sky->sun, kSkyLayer);
        SetIdentity(sky->sun);
    }
}

void Build(EnvSky* sky, EnvState* env, const EnvSettings& next) {
    sky->env = env;
    sky->radius = EnvSkyRadius;
    const Color32 clear = 0;
    // Must exist before textures are cached or materials built: it fills in for missing textures
    // in both.
    sky->defaultTexture = GrTextureCreateSolid(&clear);
    sky->built = 1;
    // Without a device the capabilities read as 0, which selects the fixed-function path.
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetProperty(HGrDevice::None, GrPropCaps) : 0;
    sky->shaderPath = (caps & kCapShaders) == kCapShaders ? 1u : 0u;
    sky->programMaterials = sky->shaderPath && (caps & kCapPrograms) ? 1u : 0u;
    Array<uint8_t> vertices;
    Array<uint16_t> indices;
    EnvSkyDome(sky->radius, &vertices, &indices);
    HGrMaterial solid = GrMaterialCreateSolid(&clear, 0, 0);
    sky->lower = ModelFrom(vertices, indices, solid);
    if (sky->shaderPath) sky->upper = ModelFrom(vertices, indices, solid);
    CloseMaterial(&solid);
    for (HGrModel m : {sky->lower, sky->upper})
        if (m != HGrModel::None) {
            GrModelSetLayer(m, kSkyLayer);
            SetIdentity(m);
        }
    if (sky->shaderPath) {
        for (uint32_t k = 0; k < 6; ++k) {
            // The creation kind differs between programs 0 to 3 and the last two; RebuildMaterials
            // picks from the last two.
            const EnvSkyProgramBytes& p = EnvSkyProgram(k);
            sky->programs[k] = GrMaterialProgramCreate(k < 4 ? 1u : 0u, p.size, p.words, p.nameCount, p.names);
        }
        static const char* const kNames[5] = {"skyBlendWeights0", "skyBlendWeights1", "skyCloudScroll1",
                                              "skyCloudScroll2", "skyHazeScale"};
        for (uint32_t k = 0; k < 5; ++k) sky->constants[k] = GrMaterialConstantGet(kNames[k]);
    }
    BuildSun(sky, next, EnvSunDirection(next.lightAngle));
    // First-layer textures are loaded up front, since RebuildMaterials only looks them up and
    // takes the default texture for a name not found. Regions that do not override the sky are
    // skipped.
    EnvSkyCacheTexture(sky, env->base.settings.skyTexture[0]);
    for (uint32_t k = 0; k < env->regions.Count(); ++k)
        if (env->regions[k]->settings.overrides & EnvOverrideSky)
            EnvSkyCacheTexture(sky, env->regions[k]->settings.skyTexture[0]);
}

// Gives the cache a handle of its own, so that EnvSkyDestroy can close each entry and the default
// texture separately.
HGrTexture Duplicate(HGrTexture t) {
    if (t == HGrTexture::None) return t;
    HandleRecord* copy = HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(t)));
    return static_cast<HGrTexture>(reinterpret_cast<uintptr_t>(copy));
}

// A first-layer sky texture for the fixed-function path: read here and converted to RGB 565;
// None when the file cannot be read as an image.
HGrTexture Load565(const wchar_t* name) {
    ImgMipChain* image = nullptr;
    ImgFormat format = ImgFormat::Argb8888;
    ImgSize size{};
    uint32_t info = 0;
    if (!GrImageLoadFile(name, &image, nullptr, &format, &size, &info) || !image) return HGrTexture::None;
    const uint32_t levels = ImgCalcLevelCount(size);
    // An image already in the target format, or of a size that format cannot hold, goes to the
    // texture unconverted. The flag passes the image on with it, so it is not freed here; the
    // converted path frees the source itself.
    if (format == ImgFormat::Rgb565 || !ImgMemFits(ImgFormat::Rgb565, size, 0))
        return GrTextureCreateFromImage(image, format, size, levels, kGrTexOwnImage);
    ImgMipChain* out = ImgMemCreate(ImgFormat::Rgb565, size, 0, nullptr);
    GrImageBlt(out, nullptr, ImgFormat::Rgb565, image, nullptr, format, size, levels, 0);
    GrImageFree(image);
    return GrTextureCreateFromImage(out, ImgFormat::Rgb565, size, levels, kGrTexOwnImage);
}

} // namespace

void EnvSkyCacheTexture(EnvSky* sky, const wchar_t* name) {
    if (!name || CachedTexture(sky, name) != HGrTexture::None) return;
    // Finds names whose load gave None, which the first test cannot see, so a failed file is not
    // tried again.
    for (uint32_t k = 0; k < sky->cache.Count(); ++k)
        if (StrCompareW(sky->cache[k]->name, name) == 0) return;
    HGrTexture t = HGrTexture::None;
    if (sky->shaderPath) {
        t = LoadTexture(name);
    } else {
        t = Load565(name);
        // On the fixed-function path an unreadable file is cached as the default texture, while
        // the shader path stores None and RebuildMaterials substitutes the default.
        if (t == HGrTexture::None) t = Duplicate(sky->defaultTexture);
    }
    // The entry owns its copy of the name and the texture; EnvSkyDestroy releases both.
    EnvSkyCacheEntry* e = new EnvSkyCacheEntry{StrDupW(name), t};
    sky->cache.Add(e);
}

void EnvSkyUpdate(EnvSky* sky, float seconds, EnvState* env, const EnvSettings& next) {
    ED_ASSERT(sky != nullptr && env != nullptr, kSource, 200);
    // The sun is compared against env->current, so this call has to come before next becomes
    // current. Texture names are compared by pointer, not by text.
    const EnvSettings& cur = env->current;
    if (!sky->built) Build(sky, env, next);
    else if (next.sunSize != cur.sunSize || next.sunTexture != cur.sunTexture || next.lightAngle != cur.lightAngle)
        BuildSun(sky, next, EnvSunDirection(next.lightAngle));
    const int32_t key = EnvWeightsKey(&sky->entries);
    // The entries were just sorted, so slot 0 of the new materials and weight 0 below belong to
    // the same sky.
    if (key != sky->key || sky->key == -2) {
        RebuildMaterials(sky);
        sky->key = key;
    }
    if (sky->entries.Count() == 2) {
        if (sky->shaderPath) {
            // The weight travels in the fourth component of each constant.
            SetConstant(sky->constants[0], 0, 0, 0, sky->entries[0].weight);
            SetConstant(sky->constants[1], 0, 0, 0, sky->entries[1].weight);
        } else if (sky->lower != HGrModel::None) {
            // The colour carries the share of the second, lighter sky in all four channels: a
            // first weight of 0.75 gives 255 - 191 = 64, or 0x40404040.
            const uint32_t c = 255u - uint32_t(std::floor(sky->entries[0].weight * 255.0f));
            const Color32 colour = c << 24 | c << 16 | c << 8 | c;
            GrModelSetColor(sky->lower, &colour);
        }
    }
    // Offsets are angles, where 2 pi is one full texture width. A scroll of 1 adds 1 radian in 32
    // seconds, about 0.16 of the width.
    sky->offset[0] += cur.skyScroll[0] * 0.03125f * seconds;
    sky->offset[1] += cur.skyScroll[1] * 0.03125f * seconds;
}

void EnvSkyRender(EnvSky* sky, const EnvSettings& s, Array<HGrModel>* list) {
    if (!sky->built || sky->lower == HGrModel::None) return;
    if (sky->shaderPath) {
        const float h = s.skyHazeHeight;
        // Passes the inverse square of the haze height, so 0.5 gives 4. A height of 0 is replaced
        // by a very large factor instead of a division by zero.
        SetConstant(sky->constants[4], h == 0.0f ? 1e8f : 1.0f / (h * h), -s.skyHazeOffset, 0, 0);
        SetConstant(sky->constants[2], Frac(sky->offset[0] / kTwoPi), 0, 0, 0);
        if (sky->upper != HGrModel::None) SetConstant(sky->constants[3], Frac(sky->offset[1] / kTwoPi), 0, 0, 0);
    } else {
        GrTransPush(GrStackTexture);
        GrTransLoadIdentity(GrStackTexture);
        // The fixed-function path scrolls through the model's texture transform 0, the slot the
        // base stage of the material names.
        GrTransTranslate(GrStackTexture, {Frac(sky->offset[0] / kTwoPi), 0.0f, 0.0f});
        GrModelSetTextureTransform(sky->lower, 0);
        GrTransPop(GrStackTexture, 1);
    }
    list->Add(sky->lower);
    if (sky->upper != HGrModel::None && sky->upperHasTextures) {
        // Maps the setting to a factor of at most 0.975, so the upper dome stays inside the lower
        // one; 0.5 gives 0.75.
        const float scale = (1.0f + std::min(s.skyDomeScale, 0.95f)) / 2.0f;
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        GrTransScale(GrStackObject, scale);
        GrModelSetTransform(sky->upper, 0);
        GrTransPop(GrStackObject, 1);
        list->Add(sky->upper);
    }
    // The sun is added last. The list receives plain handles, and the sky still owns the models.
    if (sky->sun != HGrModel::None) list->Add(sky->sun);
}

void EnvSkyDestroy(EnvSky* sky) {
    CloseModel(&sky->lower);
    CloseModel(&sky->upper);
    CloseModel(&sky->sun);
    for (HGrMaterialProgram& p : sky->programs)
        if (p != HGrMaterialProgram::None) {
            GrMaterialProgramClose(p);
            p = HGrMaterialProgram::None;
        }
    // Textures, names and entries are separate allocations, so all three are released before the
    // array is emptied.
    for (uint32_t k = 0; k < sky->cache.Count(); ++k) {
        CloseTexture(&sky->cache[k]->texture);
        delete[] sky->cache[k]->name;
        delete sky->cache[k];
    }
    sky->cache.Truncate(0);
    CloseTexture(&sky->defaultTexture);
    // With built cleared, the next EnvSkyUpdate builds everything again; the -2 makes it rebuild
    // the materials too.
    sky->built = 0;
    sky->key = -2;
}

// ---- Clouds ----

uint8_t EnvCloudFadeAlpha(float ground, float altitude, float band) {
    // The fade starts 2 * altitude * band below the cloud height and ends at it. For altitude 1000
    // and band 0.25 it starts at 500: ground at 750 gives alpha 127, at 500 or lower 255, and at
    // 1000 or higher 0.
    const float low = altitude - 2.0f * altitude * band;
    float c = 0.0f;
    if (ground > low) {
        c = (ground - low) / (2.0f * altitude * band);
        // Written as a negated test so that a NaN is caught as well as a value above 1, including
        // the infinity that a band of 0 yields.
        if (!(c <= 1.0f)) c = 1.0f;
    }
    return uint8_t(255.0f * (1.0f - c));
}

namespace {

// Gives the largest power of two below v, or 1 for v up to 2: 129 gives 128 and 128 gives 64. The
// fade map is thus at least half as fine as the terrain samples.
uint32_t HalfNextPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p > 1 ? p / 2 : 1;
}

HGrTexture FadeMap(const ITerrain::CTerrain* terrain, float altitude, float band) {
    // Samples sit on cell corners, so there is one more than there are cells in each direction.
    const uint32_t W = terrain->width + 1, H = terrain->height + 1;
    const uint32_t w = HalfNextPow2(W), h = HalfNextPow2(H);
    const ImgSize size{w, h};
    ImgMipChain* image = ImgMemCreate(ImgFormat::Argb8888, size, 0, nullptr);
    if (!image) return HGrTexture::None;
    ITerrain::GridSpanIter it;
    it.Begin(terrain, ITerrain::SampleRect{0, 0, int32_t(W), int32_t(H)});
    uint32_t* texels = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) {
            // Picks one sample for each texel, with no filtering. The index stays below W and H
            // because i and j stay below w and h. The sign is turned because terrain heights grow
            // towards negative z.
            const float ground = -it.HeightAt(int32_t(i * W / w), int32_t(j * H / h));
            texels[j * w + i] = uint32_t(EnvCloudFadeAlpha(ground, altitude, band)) << 24 | 0xFFFFFFu;
        }
    const uint32_t levels = ImgCalcLevelCount(size);
    if (levels > 1) GrImageBuildMips(image, nullptr, ImgFormat::Argb8888, size, 1, 0, 0.0f);
    // DXT5 stores blocks of 4 x 4 texels, so smaller maps stay uncompressed. If no compressed
    // image can be allocated, the ARGB one is used instead.
    if (w >= 4 && h >= 4) {
        ImgMipChain* dxt = ImgMemCreate(ImgFormat::Dxt5, size, 0, nullptr);
        if (dxt) {
            GrImageBlt(dxt, nullptr, ImgFormat::Dxt5, image, nullptr, ImgFormat::Argb8888, size, levels, 0);
            ImgMemFree(image);
            return GrTextureCreateFromImage(dxt, ImgFormat::Dxt5, size, levels, kGrTexOwnImage);
        }
    }
    return GrTextureCreateFromImage(image, ImgFormat::Argb8888, size, levels, kGrTexOwnImage);
}

void AlphaAdd(EnvClouds* clouds, const ITerrain::CTerrain* terrain, const EnvSettings& s) {
    if (!(s.overrides & EnvOverrideClouds) || !s.cloudTexture || s.cloudAltitude == 0.0f) return;
    for (uint32_t k = 0; k < EnvCloudAlphaSlots; ++k) {
        // Slots are shared by altitude alone, so the first settings seen at a height decide the
        // fade band there. Slots fill from the front, so a free slot means that no map exists yet
        // for this height.
        if (clouds->alpha[k] != HGrTexture::None && clouds->altitude[k] == s.cloudAltitude) return;
        if (clouds->alpha[k] == HGrTexture::None) {
            clouds->alpha[k] = FadeMap(terrain, s.cloudAltitude, s.cloudFadeBand);
            clouds->altitude[k] = s.cloudAltitude;
            return;
        }
    }
    LogPrintfA(LogInfo, "Maps can have a maximum of %d cloud alpha textures.", int(EnvCloudAlphaSlots));
}

void CloudsRebuild(EnvState* env) {
    EnvClouds* c = &env->clouds;
    for (uint32_t k = 0; k < 2; ++k) {
        // Layers are cleared first, so an entry skipped below leaves its slot at None and
        // EnvCloudsRender passes over it.
        CloseModel(&c->layer[k]);
        c->layerHasAlpha[k] = 0;
    }
    // The plane does not depend on the settings, so it is built once and shared by both layers.
    if (c->plane == HGrGeoset::None) {
        Array<uint8_t> vertices;
        Array<uint16_t> indices;
        EnvCloudPlane(&vertices, &indices);
        c->plane = GrGeosetCreate(vertices.Count() / sizeof(SkyVertex), kFvfSky, vertices.Data(), indices.Count(),
                                  indices.Data(), 0);
    }
    if (c->plane == HGrGeoset::None) return;
    for (uint32_t e = 0; e < c->entries.Count() && e < 2; ++e) {
        const EnvSettings& s = EnvSettingsOf(env, c->entries[e].region);
        if (!s.cloudTexture) continue;
        HGrTexture texture = LoadTexture(s.cloudTexture);
        if (texture == HGrTexture::None) continue;
        HGrTexture alpha = HGrTexture::None;
        // An exact float match works because both values are copies of the same setting. The map
        // stays owned by its slot and is not closed here.
        for (uint32_t k = 0; k < EnvCloudAlphaSlots; ++k)
            if (c->alpha[k] != HGrTexture::None && c->altitude[k] == s.cloudAltitude) alpha = c->alpha[k];
        const HGrTexture both[2] = {texture, alpha};
        const uint32_t ops[2] = {0, 3}, flags[2] = {kUsesTransform, kUsesTransform};
        const int32_t coords[2] = {0, 0}, transforms[2] = {0, 1};
        HGrMaterial material = HGrMaterial::None;
        if (alpha != HGrTexture::None) {
            material = GrMaterialCreate(2, both, ops, flags, coords, transforms, 0, 0);
            // A device that cannot do both stages gets the one-texture material below, and the
            // layer is drawn without the terrain fade. Without a device the check is skipped.
            if (material != HGrMaterial::None && GrDeviceExists() &&
                !GrDeviceValidateMaterial(HGrDevice::None, material))
                CloseMaterial(&material);
            else if (material != HGrMaterial::None)
                c->layerHasAlpha[e] = 1;
        }
        if (material == HGrMaterial::None) {
            material = GrMaterialCreate(1, both, ops, flags, coords, transforms, 0, 0);
            if (material != HGrMaterial::None && GrDeviceExists() &&
                !GrDeviceValidateMaterial(HGrDevice::None, material))
                CloseMaterial(&material);
        }
        if (texture != HGrTexture::None) GrTextureClose(texture);
        if (material == HGrMaterial::None) continue;
        const uintptr_t geometry = static_cast<uintptr_t>(c->plane);
        c->layer[e] = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        CloseMaterial(&material);
        if (c->layer[e] != HGrModel::None) GrModelSetLayer(c->layer[e], kSkyLayer);
    }
}

} // namespace

void EnvCloudsPrepare(EnvState* env, const void* terrain) {
    EnvClouds* c = &env->clouds;
    // Maps of the previous terrain are dropped even when the new one is null. Call this before
    // EnvCloudsUpdate builds the layers, since a map is picked up just at that point.
    for (uint32_t k = 0; k < EnvCloudAlphaSlots; ++k) {
        CloseTexture(&c->alpha[k]);
        c->altitude[k] = 0.0f;
    }
    if (!terrain) return;
    const ITerrain::CTerrain* t = static_cast<const ITerrain::CTerrain*>(terrain);
    AlphaAdd(c, t, env->base.settings);
    for (uint32_t k = 0; k < env->regions.Count(); ++k) AlphaAdd(c, t, env->regions[k]->settings);
}

void EnvCloudsUpdate(EnvState* env, float seconds, const Vector3& wind) {
    EnvClouds* c = &env->clouds;
    const int32_t key = EnvWeightsKey(&c->entries);
    if (key != c->key || c->key == -2) {
        CloudsRebuild(env);
        c->key = key;
    }
    // The drift speed is the blend of the entries' speeds, so it changes gradually as weights
    // shift. Weights 0.75 and 0.25 with speeds 2 and 4 give 2.5.
    float s = 0.0f;
    for (uint32_t e = 0; e < c->entries.Count(); ++e)
        s += c->entries[e].weight * EnvSettingsOf(env, c->entries[e].region).cloudSpeed;
    // The scroll is counted in texture repeats before scaling: 10 seconds of wind 2 at speed 0.5
    // add 0.1.
    c->u += seconds * wind.x * 0.01f * s;
    c->v += seconds * wind.y * 0.01f * s;
}

void EnvCloudsRender(EnvState* env, const Vector3& p, Array<HGrModel>* list) {
    EnvClouds* c = &env->clouds;
    const Rect& r = env->rect;
    for (uint32_t e = 0; e < c->entries.Count() && e < 2; ++e) {
        const EnvSettings& s = EnvSettingsOf(env, c->entries[e].region);
        if (!s.cloudTexture || c->layer[e] == HGrModel::None) continue;
        HGrModel m = c->layer[e];
        const float scale = s.cloudScale;
        GrTransPush(GrStackTexture);
        GrTransLoadIdentity(GrStackTexture);
        // Adding the view position in tiles keeps the texture fixed to the world while the viewer
        // moves. The offset is multiplied by the scale too, so the position and drift match the
        // scaled pattern.
        GrTransScaleTranslate(GrStackTexture, {scale, scale, 1.0f},
                              {(p.x / kCloudTile + c->u) * scale, (p.y / kCloudTile + c->v) * scale, 0.0f});
        GrModelSetTextureTransform(m, 0);
        // An empty map rectangle would divide by zero, so the fade transform is set just for a
        // real area.
        if (c->layerHasAlpha[e] && r.right > r.left && r.bottom > r.top) {
            GrTransLoadIdentity(GrStackTexture);
            // Converts plane coordinates to a 0 to 1 position on the map, with v turned over. On a
            // map from -1000 to 1000, a viewer at x of 0 has the plane's centre at u of 0.5.
            GrTransScaleTranslate(GrStackTexture,
                                  {kCloudTile / (r.right - r.left), -kCloudTile / (r.bottom - r.top), 1.0f},
                                  {(p.x - r.left) / (r.right - r.left), 1.0f - (p.y - r.top) / (r.bottom - r.top), 0.0f});
            GrModelSetTextureTransform(m, 1);
        }
        GrTransPop(GrStackTexture, 1);
        // The layer thins out as the viewer nears its height, from 500 units away. At 250 units d
        // is 0.5, and with density and weight of 1 the alpha is 0.25 * 255, cut to 63.
        float d = std::fabs(-p.z - s.cloudAltitude) * 0.002f;
        if (d > 1.0f) d = 1.0f;
        const uint32_t a = uint32_t(d * d * s.cloudDensity * c->entries[e].weight * 255.0f);
        if (a == 0) return;
        const Color32 colour = (a > 255 ? 255u : a) << 24 | 0xFFFFFFu;
        GrModelSetColor(m, &colour);
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        // Just the height is set here, negative because up is -z; sideways movement is handled by
        // the texture transforms above.
        GrTransTranslate(GrStackObject, {0.0f, 0.0f, -s.cloudAltitude});
        GrModelSetTransform(m, 0);
        GrTransPop(GrStackObject, 1);
        list->Add(m);
    }
}

void EnvCloudsDestroy(EnvClouds* c) {
    for (uint32_t k = 0; k < 2; ++k) CloseModel(&c->layer[k]);
    for (uint32_t k = 0; k < EnvCloudAlphaSlots; ++k) CloseTexture(&c->alpha[k]);
    if (c->plane != HGrGeoset::None) GrGeosetClose(c->plane);
    c->plane = HGrGeoset::None;
    // The next EnvCloudsUpdate rebuilds plane and layers, but the fade maps return only through
    // EnvCloudsPrepare.
    c->key = -2;
}
