// MapWater: the water object, its kinds and materials, the per-frame model update and the
// reflection pass.
#include "Engine/Map/MapWater.h"

#include "Base/rtl/LeBytes.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapDeps.h"
#include "Engine/Map/MapWaterBodies.h"

#include <cmath>
#include <cstring>

namespace {

constexpr char kSource[] = "MapWater";
// Without this bit ChooseKind switches off every kind except the plain one. Kinds 3 and 4 also
// need both program bits below, while kCapPixelPrograms only selects how BuildMaterial makes them.
constexpr uint32_t kCapWater = 0x80000;
constexpr uint32_t kCapProgramsA = 0x8000;
constexpr uint32_t kCapProgramsB = 0x800000;
constexpr uint32_t kCapPixelPrograms = 0x200;
constexpr Color32 kGrey = 0xFF808080u;
constexpr Color32 kBlack = 0xFF000000u;
constexpr uint32_t kFvfDisc = GrFvfPosition | GrFvfNormal | GrFvfTexCoord0;
// Three position, three normal and two texture floats. BuildModel divides the float count by this,
// so 385 vertices come from 3080 floats; it has to change together with kFvfDisc.
constexpr uint32_t kDiscFloats = 8;
constexpr uint32_t kUsesTransform = 0x800; // a stage's texture-transform slot applies

// Scroll offsets and frame phase belong to no single water object. They outlive DropModel, so a
// rebuilt model continues scrolling where the old one stopped.
struct Offsets {
    float slot0[2] = {0, 0};
    float slot2[2] = {0, 0};
    float framePhase = 0;
};

Offsets& Shared() {
    static Offsets offsets;
    return offsets;
}

// Assembled with shifts, so byte 0 lands in the low bits whatever the host's byte order: bytes 10
// 20 30 FF (hex) give 0xFF302010.
Color32 ColorOf(const uint8_t b[4]) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// These tests must agree with the textures BuildMaterial puts into each kind, because
// ReleaseUnused closes whatever they deny. MapWaterNoKind (5) fails all of them. The base texture
// has no test since every kind samples it.
bool UsesTarget(uint32_t kind) { return kind >= 1 && kind <= 4; }
bool UsesPattern(uint32_t kind) { return kind == 1 || kind == 2; }
bool UsesFrames(uint32_t kind) { return kind == 1; }
bool UsesBump(uint32_t kind) { return kind >= 2 && kind <= 4; }
bool UsesFresnel(uint32_t kind) { return kind == 3 || kind == 4; }
bool UsesGlow(uint32_t kind) { return kind == 4; }

// Resetting the handle makes a second call harmless, which the repeated DropTextures calls in
// MapWaterUpdate rely on.
void Close(HGrTexture* t) {
    if (*t != HGrTexture::None) GrTextureClose(*t);
    *t = HGrTexture::None;
}

void DropMaterials(MapWater* w) {
    for (HGrMaterial& m : w->materials) {
        if (m != HGrMaterial::None) GrMaterialClose(m);
        m = HGrMaterial::None;
    }
}

// Resetting the kind along with the model is what sends the next MapWaterUpdate through a full
// build. The switches are left alone, so a kind refused earlier is not tried again.
void DropModel(MapWater* w) {
    if (w->model != HGrModel::None) GrModelClose(w->model);
    w->model = HGrModel::None;
    DropMaterials(w);
    w->kind = MapWaterNoKind;
}

void DropTextures(MapWater* w) {
    Close(&w->patternTexture);
    Close(&w->fresnelTexture);
    for (HGrTexture& t : w->frameTextures) Close(&t);
    Close(&w->baseTexture);
    Close(&w->bumpTexture);
    Close(&w->target);
    // The size goes with the target, so UpdateTarget compares the next screen size against nothing
    // held.
    w->targetWidth = w->targetHeight = 0;
    Close(&w->glowTexture);
}

// The flag hands the image over to the texture, which is why no ImgMemFree follows here. The level
// count is that of a full chain for the size.
HGrTexture FromImage(ImgMipChain* image, ImgFormat format, ImgSize size) {
    return GrTextureCreateFromImage(image, format, size, ImgCalcLevelCount(size), kGrTexOwnImage);
}

// A 64 x 64 image of one colour (fourth byte moved off 0 and 255).
ImgMipChain* PatternImage(const uint8_t c[4]) {
    const ImgSize size{64, 64};
    ImgMipChain* image = ImgMemCreate(ImgFormat::Argb8888, size, 1, nullptr);
    uint8_t b[4] = {c[0], c[1], c[2], c[3]};
    if (b[3] == 0) b[3] = 1;
    if (b[3] == 255) b[3] = 254;
    uint8_t* texels = ImgMemLevels(image)[0];
    for (uint32_t k = 0; k < 64 * 64; ++k) std::memcpy(texels + 4 * k, b, 4);
    return image;
}

// The first call creates a modifiable texture. Later calls copy the new colour into it, because
// the materials were built with that handle and replacing it would mean rebuilding them.
void FillPattern(MapWater* w) {
    ImgMipChain* image = PatternImage(w->pattern);
    if (w->patternTexture == HGrTexture::None) {
        w->patternTexture =
            GrTextureCreateFromImage(image, ImgFormat::Argb8888, {64, 64}, 1, kGrTexOwnImage | kGrTexModifiable);
    } else {
        HGrTexture source = GrTextureCreateFromImage(image, ImgFormat::Argb8888, {64, 64}, 1, kGrTexOwnImage);
        if (source != HGrTexture::None) {
            GrTextureBlt(w->patternTexture, {0, 0}, source, 0);
            GrTextureClose(source);
        }
    }
    // Keeps the raw bytes, not the adjusted alpha PatternImage writes. UpdateModel compares them
    // with w->pattern, so storing 254 for an alpha of 255 would refill the texture on each update.
    std::memcpy(w->filledPattern, w->pattern, 4);
}

// An empty name and a file that fails to load both end in the solid fallback colour.
HGrTexture NamedOr(const wchar_t* name, Color32 fallback) {
    HGrTexture t = name[0] ? GrTextureCreateFromFile(name, 0) : HGrTexture::None;
    return t != HGrTexture::None ? t : GrTextureCreateSolid(&fallback);
}

// Makes the reflection target of the device's screen; 1 when it was made anew.
uint32_t UpdateTarget(MapWater* w) {
    // Without a device both stay 0, which closes an existing target below and creates no new one.
    uint32_t width = 0, height = 0;
    if (GrDeviceExists())
        MapWaterTargetSize(GrDeviceGetProperty(HGrDevice::None, GrPropWidth),
                           GrDeviceGetProperty(HGrDevice::None, GrPropHeight), w->quality,
                           GrDeviceGetProperty(HGrDevice::None, GrPropVideoMemory), &width, &height);
    // Nothing to do when the size is the same and either the target exists or none is wanted
    // (width 0). A target that could not be created fails this test, so the next call tries again.
    if (width == w->targetWidth && height == w->targetHeight && (w->target != HGrTexture::None || !width)) return 0;
    Close(&w->target);
    w->targetWidth = width;
    w->targetHeight = height;
    if (width && height) {
        w->target = GrTextureCreateTarget({width, height}, 0);
        if (w->target != HGrTexture::None) GrDevicePrefetchTextures(HGrDevice::None, 1, &w->target);
    }
    // Also returned when the old target was only closed. Either way, materials built with the
    // previous handle are stale and the caller has to rebuild them.
    return 1;
}

// Runs before the kind is known, so it makes the textures of all kinds; ReleaseUnused closes the
// surplus once ChooseKind has settled. The handles are overwritten, so DropTextures has to come
// first.
void BuildTextures(MapWater* w) {
    FillPattern(w);
    w->fresnelTexture = FromImage(MapWaterFresnelImage(), ImgFormat::A8, {256, 4});
    for (uint32_t i = 0; i < MapWaterFrames; ++i) {
        const wchar_t* name = w->frameNames ? w->frames[i] : L"";
        w->frameTextures[i] = NamedOr(name, kGrey);
    }
    w->baseTexture = NamedOr(w->baseName, kBlack);
    if (w->bumpName[0]) w->bumpTexture = GrTextureCreateFromFile(w->bumpName, 0);
    // The fallback here is the generated bump image rather than a solid colour, so NamedOr does
    // not fit. It covers both an empty name and a failed load.
    if (w->bumpTexture == HGrTexture::None) w->bumpTexture = FromImage(MapWaterBumpImage(), ImgFormat::Vu88, {256, 256});
    UpdateTarget(w);
    w->glowTexture = FromImage(MapWaterGlowImage(), ImgFormat::L8, {256, 256});
    // The programs depend on neither settings nor screen size, so they are kept across rebuilds
    // and closed only in MapWaterDestroy. Even indices are created with type 1 (vertex), odd ones
    // with type 0 (pixel).
    if (w->programs[0] == HGrMaterialProgram::None) {
        for (uint32_t i = 0; i < 4; ++i) {
            const MapWaterProgramBytes& p = MapWaterProgram(i);
            if (p.size)
                w->programs[i] = GrMaterialProgramCreate(i % 2 == 0 ? 1u : 0u, p.size, p.words, p.nameCount, p.names);
        }
    }
}

// Stages take the disc's coordinate set 0 (its horizontal position, mapped by the scrolling
// transforms of slots 0 and 2) or, for the reflection target and the glow, coordinates
// generated from the camera-space position (mapped onto the screen by slots 1 and 3).
HGrMaterial BuildMaterial(MapWater* w, uint32_t kind, uint32_t frame) {
    switch (kind) {
    case MapWaterPlain: {
        const uint32_t ops[1] = {0}, flags[1] = {kUsesTransform};
        const int32_t coords[1] = {0}, transforms[1] = {0};
        return GrMaterialCreate(1, &w->baseTexture, ops, flags, coords, transforms, 0, 0);
    }
    case MapWaterAnimated: {
        // The counts split the parallel stage arrays into passes: the target and pattern form the
        // first, the base and the frame texture the second. They must add up to the stage count,
        // here 2 + 2 = 4.
        const uint32_t blends[2] = {1, 7}, counts[2] = {2, 2};
        const uint32_t inputs[4] = {3, 3, 3, 3}, color[4] = {0, 7, 0, 13}, alpha[4] = {0, 0, 0, 13};
        const HGrTexture textures[4] = {w->target, w->patternTexture, w->baseTexture, w->frameTextures[frame]};
        const uint32_t flags[4] = {kUsesTransform, kUsesTransform, kUsesTransform, kUsesTransform};
        const int32_t coords[4] = {-1, 0, 0, 0}, transforms[4] = {1, 0, 0, 2};
        return GrMaterialCreateStaged(2, blends, counts, 4, inputs, textures, color, alpha, flags, coords,
                                      transforms, 0, 0);
    }
    case MapWaterBumped: {
        const uint32_t blends[2] = {1, 7}, counts[2] = {3, 2};
        // Three stages, then two. The bump texture opens both passes and uses slot 2 in each, so
        // it scrolls identically in both.
        const uint32_t inputs[5] = {3, 3, 3, 3, 3}, color[5] = {23, 0, 7, 23, 0}, alpha[5] = {0, 0, 0, 0, 0};
        const HGrTexture textures[5] = {w->bumpTexture, w->target, w->patternTexture, w->bumpTexture, w->baseTexture};
        const uint32_t flags[5] = {kUsesTransform, kUsesTransform, kUsesTransform, kUsesTransform, kUsesTransform};
        const int32_t coords[5] = {0, -1, 0, 0, 0}, transforms[5] = {2, 1, 0, 2, 0};
        return GrMaterialCreateStaged(2, blends, counts, 5, inputs, textures, color, alpha, flags, coords,
                                      transforms, 0, 0);
    }
    default: {
        const bool glow = kind == MapWaterGlow;
        // Ordered by pass: the first four belong to the body pass, the last three to the glow
        // pass. Kind 3 stops after four, so it is not affected when ReleaseUnused closes the glow
        // texture.
        const HGrTexture textures[7] = {w->bumpTexture, w->target,      w->fresnelTexture, w->baseTexture,
                                        w->bumpTexture, w->glowTexture, w->fresnelTexture};
        const bool programs = GrDeviceExists() &&
                              (GrDeviceGetProperty(HGrDevice::None, GrPropCaps) & kCapPixelPrograms) != 0;
        if (programs) {
            // Returning None makes TryKind fail, and ChooseKind then moves on to a lower kind.
            // Both halves of a pair have to exist, although only the pixel programs go into the
            // list.
            if (w->programs[0] == HGrMaterialProgram::None || w->programs[1] == HGrMaterialProgram::None ||
                (glow && (w->programs[2] == HGrMaterialProgram::None || w->programs[3] == HGrMaterialProgram::None)))
                return HGrMaterial::None;
            // One program pair per pass; the renderer's program material takes the pixel program
            // of each pass (the vertex stage is the renderer's own).
            const HGrMaterialProgram list[2] = {w->programs[1], w->programs[3]};
            const uint32_t counts[2] = {4, 3};
            const uint32_t flags[7] = {kUsesTransform, kUsesTransform, 0, kUsesTransform, kUsesTransform, kUsesTransform, 0};
            // Coordinate set -1 marks the screen-mapped stages, the target and the glow. The
            // fresnel stages at indices 2 and 6 have no transform slot (-1), which is why their
            // flags are 0.
            const int32_t coords[7] = {0, -1, 0, 0, 0, -1, 0}, transforms[7] = {2, 1, -1, 0, 2, 3, -1};
            const uint32_t blends[2] = {1, 3};
            return GrMaterialCreateFromPrograms(glow ? 2 : 1, list, nullptr, counts, textures, flags, coords,
                                                transforms, blends, 0, 0);
        }
        // The stored material: its transforms 0, 1 and 2 are the model's slots of the same
        // numbers (the base's scrolling layer, the reflection's screen mapping, the bump's
        // scrolling layer).
        const MapWaterProgramBytes& body = MapWaterStoredBody();
        if (!body.size) return HGrMaterial::None;
        const uint32_t slots[3] = {0, 1, 2};
        return GrMaterialCreateFromData(body.size, body.words, 4, textures, 3, slots, 0);
    }
    }
}

// Needs materials[0] from a successful TryKind. The model starts with that material, so frame is
// reset to 0 to match.
void BuildModel(MapWater* w) {
    Array<float> vertices;
    Array<uint16_t> indices;
    vertices.SetStep(1024);
    indices.SetStep(1024);
    MapWaterDisc(w->radius, &vertices, &indices);
    HGrGeoset geoset = GrGeosetCreate(vertices.Count() / kDiscFloats, kFvfDisc, vertices.Data(), indices.Count(),
                                      indices.Data(), 0);
    // The model stays None, so MapWaterUpdate runs the whole build again on its next call.
    if (geoset == HGrGeoset::None) return;
    const uintptr_t geometry = static_cast<uintptr_t>(geoset);
    w->model = GrModelCreate(1, &geometry, &w->materials[0], nullptr, nullptr);
    GrGeosetClose(geoset);
    if (w->model != HGrModel::None) GrModelSetLayer(w->model, MapWaterLayer);
    w->frame = 0;
}

// Builds the materials of a kind; 1 when the device accepts them.
uint32_t TryKind(MapWater* w, uint32_t kind) {
    // A failed attempt can leave some materials behind; clearing first lets the next attempt start
    // from empty slots.
    DropMaterials(w);
    const uint32_t count = kind == MapWaterAnimated ? MapWaterFrames : 1;
    for (uint32_t i = 0; i < count; ++i) {
        w->materials[i] = BuildMaterial(w, kind, i);
        if (w->materials[i] == HGrMaterial::None) return 0;
    }
    // The plain kind skips device validation, so it remains available as the last resort even when
    // no device exists.
    if (kind == MapWaterPlain) return 1;
    // The first material stands for all 32 animated ones, which differ only in their frame
    // texture.
    return GrDeviceExists() && GrDeviceValidateMaterial(HGrDevice::None, w->materials[0]) != 0 ? 1u : 0u;
}

// Walks down from the wanted kind and keeps the first one that works. With wanted 4 and switches 3
// and 4 off it tries 2, then 1, then 0. Without a device the capabilities read as 0, which turns
// off kinds 1 to 4 for this object.
void ChooseKind(MapWater* w, uint32_t wanted) {
    const uint32_t caps = GrDeviceExists() ? GrDeviceGetProperty(HGrDevice::None, GrPropCaps) : 0;
    if (!(caps & kCapWater))
        for (uint32_t k = 1; k < MapWaterKinds; ++k) w->switches[k] = 0;
    if (!((caps & kCapProgramsA) && (caps & kCapProgramsB))) w->switches[3] = w->switches[4] = 0;
    // The decrement sits in the condition so that the unsigned counter still visits 0: wanted 2
    // gives 2, 1, 0.
    for (uint32_t k = wanted + 1; k-- > 0;) {
        if (!w->switches[k]) continue;
        if (TryKind(w, k)) {
            w->kind = k;
            return;
        }
        // A refused kind stays off, which keeps MapWaterUpdate from rebuilding each frame for a
        // kind it cannot have. The plain switch is left on.
        if (k != MapWaterPlain) w->switches[k] = 0;
    }
    // Reached when the plain material could not be made either. The kind is set regardless of how
    // this second attempt ends.
    w->kind = MapWaterPlain;
    TryKind(w, MapWaterPlain);
}

// Must run after ChooseKind, since the materials are built from these textures and a lower kind
// may need ones the wanted kind does not.
void ReleaseUnused(MapWater* w) {
    const uint32_t k = w->kind;
    if (!UsesPattern(k)) Close(&w->patternTexture);
    if (!UsesFresnel(k)) Close(&w->fresnelTexture);
    if (!UsesFrames(k))
        for (HGrTexture& t : w->frameTextures) Close(&t);
    if (!UsesBump(k)) Close(&w->bumpTexture);
    if (!UsesTarget(k)) {
        Close(&w->target);
        w->targetWidth = w->targetHeight = 0;
    }
    if (!UsesGlow(k)) Close(&w->glowTexture);
}

// Maps the screen onto the texture: a view-space point (x, y, z) lands at u = x / z and
// v = y / z scaled so that the screen's edges, x / z = +-sx and y / z = +-sy, reach 0 and 1. The
// projection's rows are (a, 0, e), (0, b, m), (0, 0, 1 / far) (scaled by the far distance):
// the screen's half extents at unit distance are its third diagonal entry over the first two.
void ScreenMapping(float f, float shiftX, float shiftY) {
    // Reads the current projection, so the camera's projection has to be on the stack before
    // MapWaterUpdate runs. Dividing by m[2][2] cancels the common scale: m[0][0] = 0.002 and
    // m[2][2] = 0.001 give sx = 0.5, so with f = 1 and no shift x / z = 0.5 reaches u = 1. Zero
    // entries fall back to 1 to avoid a division by zero.
    const GrMatrix* p = GrTransGetTop(GrStackProjection);
    const float depth = p->m[2][2] != 0.0f ? p->m[2][2] : 1.0f;
    const float sx = p->m[0][0] != 0.0f ? depth / p->m[0][0] : 1.0f;
    const float sy = p->m[1][1] != 0.0f ? depth / p->m[1][1] : 1.0f;
    const float scale[2] = {f, f};
    GrTransRemapViewport(GrStackTexture, {-sx, -sy, sx, sy}, {0, 0, 1, 1}, {shiftX, shiftY}, scale, 1);
}

void UpdateModel(MapWater* w, float dt, const Vector3& camera, const Vector3& light, const uint8_t sun[3],
                 const MapWaterSettings& s) {
    const Color32 modelColor = ColorOf(s.model);
    GrModelSetPartColor(w->model, 0, &modelColor);
    // Hidden only when both alphas are 0. The early return also holds the scroll offsets and the
    // frame phase still while the water is hidden.
    w->visible = (s.pattern[3] != 0 || s.model[3] != 0) ? 1u : 0u;
    if (!w->visible) return;
    const uint32_t kind = w->kind;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, {0.0f, 0.0f, w->level});
    GrModelSetTransform(w->model, 0);
    GrTransPop(GrStackObject, 1);

    Offsets& o = Shared();
    // With direction (1, 0), dt 0.1 and speed 5 the layer moves by 0.005 of a texture width.
    o.slot0[0] += s.direction[0] * dt * s.slot0Speed * 0.01f;
    o.slot0[1] += s.direction[1] * dt * s.slot0Speed * 0.01f;
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    GrTransTranslate(GrStackTexture, {o.slot0[0], o.slot0[1], 0.0f});
    // A zero scale would collapse the texture coordinates to one point, so it is skipped and the
    // scale stays 1. Since the coordinates are world positions, a setting of 4 gives 0.001, one
    // repeat per 1000 units.
    if (s.slot0Scale * 0.00025f != 0.0f) GrTransScale(GrStackTexture, s.slot0Scale * 0.00025f);
    GrModelSetTextureTransform(w->model, 0);
    GrTransPop(GrStackTexture, 1);

    // Slot 1 stretches the target over the whole screen, so each water pixel looks up the
    // reflection at its own screen position.
    if (UsesTarget(kind)) {
        GrTransPush(GrStackTexture);
        GrTransLoadIdentity(GrStackTexture);
        ScreenMapping(1.0f, 0.0f, 0.0f);
        GrModelSetTextureTransform(w->model, 1);
        GrTransPop(GrStackTexture, 1);
    }
    if (kind == MapWaterGlow) {
        // The sun's mirror image: the point R back from the camera point along the light (toward
        // the sun), mirrored in the water plane.
        Vector3 p{camera.x - light.x * w->radius, camera.y - light.y * w->radius, camera.z - light.z * w->radius};
        // Reflection in the plane z = level: with level 10, a point at 110 goes to -90.
        p.z = 2.0f * w->level - p.z;
        GrTransTransformPoints(GrStackView, 0, 1, &p);
        const GrMatrix* proj = GrTransGetTop(GrStackProjection);
        Vector3 q;
        proj->TransformPoint(&q, p);
        // A point at view depth 0 would divide by zero in the shifts below; 1 keeps them finite.
        const float wz = p.z != 0.0f ? p.z : 1.0f;
        // A larger mapping scale gives a smaller f, and so a larger glow: 0.5 gives f = 1, 0.25
        // gives f = 2. The shift of -0.5 * f * ratio moves the mapping to the mirrored point; f =
        // 2 with a ratio of 0.5 shifts by -0.5.
        const float f = s.mappingScale != 0.0f ? 1.0f / (2.0f * s.mappingScale) : 1.0f;
        GrTransPush(GrStackTexture);
        GrTransLoadIdentity(GrStackTexture);
        ScreenMapping(f, -0.5f * f * q.x / wz, -0.5f * f * q.y / wz);
        GrModelSetTextureTransform(w->model, 3);
        GrTransPop(GrStackTexture, 1);
    }
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    if (kind >= MapWaterBumped) {
        // Subtracted, and with twice slot 0's factor, so the bump layer runs against the base
        // layer. The offset advances only for the bumped kinds.
        o.slot2[0] -= s.direction[0] * dt * s.slot2Speed * 0.02f;
        o.slot2[1] -= s.direction[1] * dt * s.slot2Speed * 0.02f;
        GrTransTranslate(GrStackTexture, {o.slot2[0], o.slot2[1], 0.0f});
        if (s.slot2Scale * 0.0005f != 0.0f) GrTransScale(GrStackTexture, s.slot2Scale * 0.0005f);
        GrTransPush(GrStackBump);
        GrTransLoadIdentity(GrStackBump);
        if (s.slot2Second * 0.04f != 0.0f) GrTransScale(GrStackBump, s.slot2Second * 0.04f);
        // Every transform slot the materials name (0 to 3) gets the bump matrix: the renderer
        // reads one per slot a pass refers to, and a stage that offsets its lookup by the bump
        // (the reflection's, slot 1, in the stored material's technique) uses its own slot's.
        for (uint32_t slot = 0; slot < 4; ++slot) GrModelSetBumpMatrix(w->model, slot);
        GrTransPop(GrStackBump, 1);
    } else if (s.slot2Scale * 0.001f != 0.0f) {
        // Kinds 0 and 1 scale slot 2 without scrolling it; for kind 1 this is the transform of the
        // frame textures, whose motion comes from swapping materials below.
        GrTransScale(GrStackTexture, s.slot2Scale * 0.001f);
    }
    GrModelSetTextureTransform(w->model, 2);
    GrTransPop(GrStackTexture, 1);

    // Refills only on a colour change, which avoids building a 64 x 64 image each frame.
    if (UsesPattern(kind) && std::memcmp(w->filledPattern, w->pattern, 4) != 0) FillPattern(w);

    if (UsesFresnel(kind)) {
        for (uint32_t i = 0; i < 4; ++i) {
            static const char* const kNames[4] = {"waterAbsorption", "waterFresnel", "waterPattern",
                                                  "waterSpecularColor"};
            // 0 means not looked up yet. The handles stay in the object, so the lookup by name is
            // not repeated once it has given a nonzero handle.
            if (!w->constants[i]) w->constants[i] = GrMaterialConstantGet(kNames[i]);
        }
        // The settings store blue first while the constants take red first, hence the order 2, 1,
        // 0; a byte of 51 becomes 0.2. Mind the crossed names: s.pattern feeds waterAbsorption,
        // and s.model feeds waterPattern.
        const float absorption[4] = {s.pattern[2] / 255.0f, s.pattern[1] / 255.0f, s.pattern[0] / 255.0f,
                                     s.pattern[3] / 255.0f};
        const float pattern[4] = {s.model[2] / 255.0f, s.model[1] / 255.0f, s.model[0] / 255.0f, s.model[3] / 255.0f};
        const float fresnel[4] = {s.fresnel, s.fresnel, s.fresnel, s.fresnel};
        GrDeviceSetConstant(HGrDevice::None, w->constants[0], absorption);
        GrDeviceSetConstant(HGrDevice::None, w->constants[2], pattern);
        GrDeviceSetConstant(HGrDevice::None, w->constants[1], fresnel);
        if (kind == MapWaterGlow) {
            // The sun bytes are passed in the order given, without the swap used above. The factor
            // may push values past 1: 255 with specular 2 gives 2.0.
            const float specular[4] = {sun[0] * s.specular / 255.0f, sun[1] * s.specular / 255.0f,
                                       sun[2] * s.specular / 255.0f, 1.0f};
            GrDeviceSetConstant(HGrDevice::None, w->constants[3], specular);
        }
    }
    if (kind == MapWaterAnimated && s.slot2Scale != 0.0f) {
        // One loop of 32 frames takes 32 / 10.666667 = 3 units of frame time. From 31.9, a step of
        // 0.05 adds 0.533 and wraps to about 0.433, which is frame 0.
        o.framePhase = std::fmod(o.framePhase + dt * 10.666667f, 32.0f);
        // Written as a negated comparison so that NaN is caught along with negative values;
        // converting either to uint32_t would be undefined.
        if (!(o.framePhase >= 0.0f)) o.framePhase = 0.0f;
        const uint32_t frame = uint32_t(o.framePhase) % MapWaterFrames;
        // The material is swapped only when the frame changes. A frame without a material leaves
        // the previous one showing.
        if (frame != w->frame && w->materials[frame] != HGrMaterial::None) {
            w->frame = frame;
            GrModelSetPartMaterial(w->model, 0, w->materials[frame]);
        }
    }
}

} // namespace

// Makes no device calls: all handles start as None and the kind as MapWaterNoKind, so the first
// MapWaterUpdate does the building. All switches start on, and ChooseKind turns them off as the
// device refuses kinds.
MapWater* MapWaterCreate() {
    auto* w = new MapWater();
    std::memset(w->constants, 0, sizeof w->constants);
    for (uint8_t& b : w->pattern) b = 192;
    w->radius = 28000.0f;
    for (HGrMaterial& m : w->materials) m = HGrMaterial::None;
    std::memset(w->frames, 0, sizeof w->frames);
    w->frameNames = 0;
    w->baseName[0] = w->bumpName[0] = 0;
    w->model = HGrModel::None;
    for (uint32_t& s : w->switches) s = 1;
    for (HGrMaterialProgram& p : w->programs) p = HGrMaterialProgram::None;
    w->quality = 0;
    w->level = 0.0f;
    w->kind = MapWaterNoKind;
    w->patternTexture = w->fresnelTexture = w->baseTexture = w->bumpTexture = w->target = w->glowTexture =
        HGrTexture::None;
    for (HGrTexture& t : w->frameTextures) t = HGrTexture::None;
    w->targetWidth = w->targetHeight = 0;
    w->visible = 1;
    w->frame = 0;
    std::memset(w->filledPattern, 0, 4);
    return w;
}

// An empty payload means quality 1. Otherwise the first four bytes must read as 1 and the fifth
// gives the quality: 01 00 00 00 01 yields 1. Any other payload is accepted too and leaves quality
// at 0.
MapWater* MapWaterLoad(uint32_t size, const uint8_t* data, const wchar_t* deps) {
    MapWater* w = MapWaterCreate();
    if (size == 0 || !data)
        w->quality = 1;
    else if (size >= 5 && LeLoad32(data) == 1)
        w->quality = data[4] != 0 ? 1u : 0u;
    // The format asks for 32 names; a shorter list leaves the frames grey.
    if (MapDepsCount(deps) >= MapWaterFrames) {
        w->frameNames = 1;
        for (uint32_t i = 0; i < MapWaterFrames; ++i) MapDepsPacked(deps, i, w->frames[i]);
    }
    return w;
}

void MapWaterDestroy(MapWater* w) {
    ED_ASSERT(w != nullptr, kSource, 100);
    DropModel(w);
    DropTextures(w);
    for (HGrMaterialProgram& p : w->programs) {
        if (p != HGrMaterialProgram::None) GrMaterialProgramClose(p);
        p = HGrMaterialProgram::None;
    }
    delete w;
}

void MapWaterUpdate(MapWater* w, float frameTime, const Vector3& camera, const Vector3& light,
                    const uint8_t sun[3], const MapWaterSettings& s, uint32_t* reflect) {
    ED_ASSERT(w != nullptr && reflect != nullptr && sun != nullptr, kSource, 120);
    w->level = MapWaterAdvanceLevel(frameTime, s.amplitude, s.level);
    // Copied before any build below, because FillPattern takes its colour from the object and not
    // from the settings.
    std::memcpy(w->pattern, s.pattern, 4);
    const uint32_t wanted = MapWaterWantedKind(s);
    // A change of kind counts only if its switch is still on; otherwise a refused kind would force
    // a rebuild every frame. The radius is compared exactly, which settles at once because the
    // same value is stored.
    if ((wanted != w->kind && w->switches[wanted]) || s.radius != w->radius) {
        DropModel(w);
        DropTextures(w);
        w->radius = s.radius;
    }
    // A new screen size replaces the target while the materials still name the old one, so they
    // are rebuilt along with the model. The size is checked only for kinds that reflect.
    if (w->model != HGrModel::None && UsesTarget(w->kind) && UpdateTarget(w)) {
        // Saved first because DropModel resets w->kind. The same kind is tried again before
        // ChooseKind looks further down.
        const uint32_t kind = w->kind;
        DropModel(w);
        if (!TryKind(w, kind)) ChooseKind(w, kind);
        else w->kind = kind;
        BuildModel(w);
    }
    // Covers the first call, a dropped model and an earlier failed build. The order matters:
    // materials need textures, the choice of kind needs materials, and the model needs the chosen
    // material.
    if (w->model == HGrModel::None) {
        DropTextures(w);
        BuildTextures(w);
        ChooseKind(w, wanted);
        ReleaseUnused(w);
        BuildModel(w);
    }
    if (w->model != HGrModel::None) UpdateModel(w, frameTime, camera, light, sun, s);
    *reflect = (UsesTarget(w->kind) && s.pattern[3] != 0 && s.model[3] != 255) ? 1u : 0u;
}

float MapWaterGetLevel(const MapWater* w) {
    ED_ASSERT(w != nullptr, kSource, 200);
    return w->level;
}

void MapWaterRender(MapWater* w, Array<HGrModel>* list) {
    ED_ASSERT(w != nullptr && list != nullptr && w->model != HGrModel::None, kSource, 210);
    // The list receives the handle only; the water still owns the model, and a later DropModel
    // closes it.
    if (w->visible) list->Add(w->model);
}

void MapWaterDrawReflection(MapWater* w, uint32_t count, const HGrModel* models) {
    ED_ASSERT(w != nullptr, kSource, 220);
    // Without a target (a kind without reflection, or a screen too small) there is nothing
    // to draw into.
    if (w->target == HGrTexture::None) return;
    // With its depth buffer: the pass clears depth and draws depth-tested models.
    GrDeviceSetRenderTarget(HGrDevice::None, w->target, 1);
    // The plane's value at a point is level + 1 - z, so it lies one unit above the water: with
    // level 50 it is 0 at z = 51 and positive below that.
    const float plane[4] = {0.0f, 0.0f, -1.0f, w->level + 1.0f};
    GrDeviceSetClipPlanes(HGrDevice::None, 1, plane);
    const Color32 none = 0;
    GrDeviceClear(HGrDevice::None, 2, &none);
    if (count) GrDeviceDrawModels(HGrDevice::None, count, models, 0);
    // Puts back the default target and removes the clip plane, since both are device state that
    // would otherwise carry over into later drawing.
    GrDeviceSetRenderTarget(HGrDevice::None, HGrTexture::None, 1);
    GrDeviceSetClipPlanes(HGrDevice::None, 0, nullptr);
}

// Quality feeds the target's size, so everything is dropped for the next MapWaterUpdate to
// rebuild. Until then there is no model, and MapWaterRender must not be called.
void MapWaterSetQuality(MapWater* w, uint32_t quality) {
    ED_ASSERT(w != nullptr && quality <= 1, kSource, 240);
    if (quality == w->quality) return;
    w->quality = quality;
    DropModel(w);
    DropTextures(w);
}

// Stores at most MapNameMax - 1 characters plus the terminator and cuts off the rest. A null name
// clears the field, which selects the black base or the generated bump image at the next build.
static void SetName(MapWater* w, wchar_t* field, const wchar_t* name) {
    DropModel(w);
    DropTextures(w);
    uint32_t k = 0;
    if (name)
        for (; name[k] && k + 1 < MapNameMax; ++k) field[k] = name[k];
    field[k] = 0;
}

void MapWaterSetBaseTexture(MapWater* w, const wchar_t* name) {
    ED_ASSERT(w != nullptr, kSource, 260);
    SetName(w, w->baseName, name);
}

void MapWaterSetBumpTexture(MapWater* w, const wchar_t* name) {
    ED_ASSERT(w != nullptr, kSource, 265);
    SetName(w, w->bumpName, name);
}

void MapWaterChunkCreate(const MapSize&, uint32_t, uint32_t, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->water == nullptr, kSource, 280);
    record->water = MapWaterCreate();
}

// Reports success for any payload, as MapWaterLoad falls back to defaults. The record must not
// hold a water yet, or its pointer would be overwritten.
uint32_t MapWaterChunkLoad(uint32_t, const wchar_t*, uint32_t, uint32_t, uint32_t size, const uint8_t* data,
                           const wchar_t* deps, MsProgress*, MapRecord* record) {
    ED_ASSERT(record != nullptr && record->water == nullptr, kSource, 285);
    record->water = MapWaterLoad(size, data, deps);
    return 1;
}

// Accepts a missing record or one without water. Clearing the pointer makes a repeated call
// harmless and lets the record take a new water.
void MapWaterChunkDestroy(uint32_t, MapRecord* record) {
    if (!record || !record->water) return;
    MapWaterDestroy(static_cast<MapWater*>(record->water));
    record->water = nullptr;
}
