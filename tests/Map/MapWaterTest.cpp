// Water: the chunk, the kind chosen from the settings and the device, the reflection target's
// size, visibility and the reflection wish, the generated images, the disc and the reflection
// pass as the recording stub sees it.
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/MapWaterBodies.h"
#include "MapGrSupport.h"

#include <cmath>
#include <cstring>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_map_water_test {

namespace {

// Each test drives a real MapWater through MapWaterUpdate against the stubbed device. It reports
// device properties first, then creates or loads the water, runs one update that picks a kind and
// builds model, materials and target, and last reads the fields of the water or the commands the
// stub recorded. The tests that make a water destroy it themselves, the fixture holds none.
class MapWaterTest : public MapDeviceTest {
protected:
    // Writes the value into property sets 0, 1 and 2 of the default device alike, so the result
    // does not depend on which of the three the water code reads.
    void Report(uint32_t property, uint32_t value) {
        for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, property, value, 0);
    }
    // The defaults describe a 1280 x 1024 screen with 128 MB, enough for the large reflection
    // target. The values stay on the device until the next call, so a test that loops over
    // capabilities calls this again for each case.
    void Device(uint32_t caps, uint32_t width = 1280, uint32_t height = 1024, uint32_t memory = 128u << 20) {
        Report(GrPropCaps, caps);
        Report(GrPropWidth, width);
        Report(GrPropHeight, height);
        Report(GrPropVideoMemory, memory);
    }
    // A baseline that asks for the plainest kind: fresnel, specular and slot2Second stay zero from
    // the value initialisation, and tests raise just the ones they are about. Both alphas are 128,
    // so the water is visible and wants a reflection unless a test changes them.
    static MapWaterSettings Settings() {
        MapWaterSettings s{};
        s.level = 100;
        s.radius = 33941.0f;
        s.amplitude = 2;
        s.slot0Scale = 1;
        s.slot0Speed = 1;
        s.mappingScale = 1;
        s.direction[0] = 1;
        const uint8_t pattern[4] = {10, 20, 30, 128}, model[4] = {40, 50, 60, 128};
        std::memcpy(s.pattern, pattern, 4);
        std::memcpy(s.model, model, 4);
        return s;
    }
    uint32_t Update(MapWater* w, const MapWaterSettings& s) {
        const uint8_t sun[3] = {255, 255, 255};
        // Starts at 7, which is neither 0 nor 1, so an update that leaves the wish unwritten fails
        // the comparisons with 0 or 1.
        uint32_t reflect = 7;
        MapWaterUpdate(w, 0.02f, {0, 0, 0}, {1, 0, 0}, sun, s, &reflect);
        return reflect;
    }
};

// The capability bits that together permit kind 4. Tests clear single bits from it: without
// 0x80000 the kind drops to 0 whatever the settings ask, without 0x200 kind 3 is still reached,
// through the stored material.
constexpr uint32_t kAllCaps = 0x80000 | 0x8000 | 0x800000 | 0x200;

TEST_F(MapWaterTest, TheKindFollowsTheSettingsAndTheDevice) {
    struct Case {
        const char* what;
        uint32_t caps;
        float fresnel, specular, second;
        uint32_t kind;
    };
    // The last column is the expected kind. A wish the device can't meet falls back instead of
    // failing: fresnel with 0x80000 alone gives kind 2, the same kind a second scale gives. Kind 0
    // is a usable result too, since a model is expected in each row.
    const Case cases[] = {
        {"plain settings", 0x80000, 0, 0, 0, 1},
        {"no water capability", 0, 0, 0, 0, 0},
        {"second scale", 0x80000, 0, 0, 1, 2},
        {"fresnel without program capabilities", 0x80000, 1, 0, 0, 2},
        {"fresnel", kAllCaps, 1, 0, 0, 3},
        {"fresnel and specular", kAllCaps, 1, 1, 0, 4},
        {"stored fallback", kAllCaps & ~0x200u, 1, 0, 0, 3},
        {"no water capability, fresnel", kAllCaps & ~0x80000u, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        Device(c.caps);
        MapWater* w = MapWaterCreate();
        MapWaterSettings s = Settings();
        s.fresnel = c.fresnel;
        s.specular = c.specular;
        s.slot2Second = c.second;
        Update(w, s);
        EXPECT_EQ(w->kind, c.kind) << c.what;
        EXPECT_NE(w->model, HGrModel::None) << c.what;
        MapWaterDestroy(w);
    }
}

TEST_F(MapWaterTest, ARefusedKindStaysOffForTheLifeOfTheWater) {
    Device(kAllCaps);
    MapWater* w = MapWaterCreate();
    MapWaterSettings s = Settings();
    s.fresnel = 1;
    s.specular = 1;
    DxStubScriptAnswer(GrDdiCmdProgramCheck, GrDdiInternal, 1); // kind 4 refused, kind 3 accepted
    Update(w, s);
    EXPECT_EQ(w->kind, 3u);
    // The refusal is remembered per water in switches, indexed by kind. The later updates rely on
    // it to leave kind 4 alone although the settings keep asking for it.
    EXPECT_EQ(w->switches[4], 0u);
    const HGrModel model = w->model;
    Update(w, s); // still asks for 4: nothing is rebuilt
    EXPECT_EQ(w->kind, 3u);
    EXPECT_EQ(w->model, model);
    // A changed radius rebuilds, and still not kind 4.
    s.radius = 20000;
    // The scripted refusal was used up by the first update, as the acceptance of kind 3 shows. A
    // new try at kind 4 would now succeed, so staying at 3 proves that the stored switch decides
    // and not the device's answer.
    Update(w, s);
    EXPECT_EQ(w->kind, 3u);
    EXPECT_NE(w->model, HGrModel::None);
    MapWaterDestroy(w);
}

TEST_F(MapWaterTest, HiddenWaterWantsNoReflection) {
    Device(0x80000);
    struct Case {
        uint8_t patternAlpha, modelAlpha;
        uint32_t visible, reflect;
    };
    // Visible means that at least one alpha is above zero. The reflection needs more: a pattern
    // alpha above zero and a model alpha below 255. So {0, 128} and {128, 255} are drawn without a
    // reflection, while {128, 0} still wants one.
    const Case cases[] = {{0, 0, 0, 0}, {128, 128, 1, 1}, {0, 128, 1, 0}, {128, 255, 1, 0}, {128, 0, 1, 1}};
    for (const Case& c : cases) {
        MapWater* w = MapWaterCreate();
        MapWaterSettings s = Settings();
        s.pattern[3] = c.patternAlpha;
        s.model[3] = c.modelAlpha;
        EXPECT_EQ(Update(w, s), c.reflect) << int(c.patternAlpha) << " " << int(c.modelAlpha);
        EXPECT_EQ(w->visible, c.visible);
        // Rendering appends the water's single model to the list when it is visible and nothing
        // when it is hidden, so the count equals the visible flag.
        Array<HGrModel> list;
        MapWaterRender(w, &list);
        EXPECT_EQ(list.Count(), c.visible);
        MapWaterDestroy(w);
    }
    // Kind 0 never reflects.
    Device(0);
    MapWater* w = MapWaterCreate();
    // The same settings give a wish of 1 with kind 1, so the 0 here comes from the kind alone.
    EXPECT_EQ(Update(w, Settings()), 0u);
    MapWaterDestroy(w);
}

TEST_F(MapWaterTest, ReflectionTargetSizeFollowsScreenQualityAndMemory) {
    struct Case {
        uint32_t width, height, quality, memory, w, h;
    };
    // Each side becomes a power of two strictly below the screen's, halved at quality 0: 1280
    // gives 1024 and then 512, while 1024 gives 512 and then 256. Quality 1 needs 64 MB, and at 63
    // MB the size is that of quality 0. The width stops at 1024 even for a 4000 wide screen. A
    // side of 1 has no smaller power, and then both results are 0; a 2 x 2 screen still gets 1 x
    // 1.
    const Case cases[] = {
        {1280, 1024, 0, 128u << 20, 512, 256}, {1280, 1024, 1, 64u << 20, 1024, 512},
        {1280, 1024, 1, 63u << 20, 512, 256},  {800, 600, 0, 0, 256, 256},
        {4000, 300, 1, 1u << 30, 1024, 256},   {1, 600, 0, 0, 0, 0},
        {640, 4000, 1, 1u << 30, 512, 512},    {2, 2, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        uint32_t w = 9, h = 9;
        MapWaterTargetSize(c.width, c.height, c.quality, c.memory, &w, &h);
        EXPECT_EQ(w, c.w) << c.width << "x" << c.height << " q" << c.quality;
        EXPECT_EQ(h, c.h) << c.width << "x" << c.height << " q" << c.quality;
    }
    // The water's own target, and a new one only when the quality changes the size.
    Device(0x80000, 1280, 1024, 64u << 20);
    MapWater* w = MapWaterLoad(0, nullptr, nullptr); // quality 1
    Update(w, Settings());
    EXPECT_EQ(w->targetWidth, 1024u);
    EXPECT_EQ(w->targetHeight, 512u);
    // A quality change drops the model at once but builds nothing. The water has no model until
    // the next update, which makes the new target, here 512 x 256 in place of 1024 x 512.
    MapWaterSetQuality(w, 0);
    EXPECT_EQ(w->model, HGrModel::None);
    Update(w, Settings());
    EXPECT_EQ(w->targetWidth, 512u);
    EXPECT_EQ(w->targetHeight, 256u);
    MapWaterDestroy(w);
}

TEST_F(MapWaterTest, TheChunkGivesQualityAndFrameNames) {
    struct Case {
        std::vector<uint8_t> payload;
        uint32_t quality;
    };
    // An empty payload means quality 1. Otherwise the leading bytes 1, 0, 0, 0 must be followed by
    // a quality byte, where any non-zero value such as 7 counts as 1 and further bytes are
    // ignored. Another leading value, or a payload that ends before the quality byte, gives
    // quality 0 and not the default of the empty one.
    const Case cases[] = {{{}, 1}, {{1, 0, 0, 0, 1}, 1}, {{1, 0, 0, 0, 7, 9}, 1}, {{1, 0, 0, 0, 0}, 0},
                          {{2, 0, 0, 0, 1}, 0}, {{1, 0, 0, 0}, 0}};
    for (const Case& c : cases) {
        MapWater* w = MapWaterLoad(uint32_t(c.payload.size()), c.payload.empty() ? nullptr : c.payload.data(), nullptr);
        EXPECT_EQ(w->quality, c.quality) << c.payload.size();
        EXPECT_EQ(w->frameNames, 0u);
        MapWaterDestroy(w);
    }
    // 31 names: too few, grey frames. 32: stored, a name that is not packed stays empty.
    std::vector<wchar_t> deps;
    // Each packed name is two non-zero characters and a terminator. The first character carries
    // the index, so the test can tell later which name landed in which frame.
    for (uint32_t i = 0; i < 31; ++i) {
        deps.push_back(wchar_t(0x100 + i));
        deps.push_back(0x100);
        deps.push_back(0);
    }
    // A second zero after the last name ends the list. It has to be popped again before a name is
    // appended, or the list would still end after 31.
    deps.push_back(0);
    MapWater* few = MapWaterLoad(0, nullptr, deps.data());
    EXPECT_EQ(few->frameNames, 0u);
    MapWaterDestroy(few);
    deps.pop_back();
    // The 32nd name is a plain path and not a packed pair. It completes the count, so the names
    // are accepted as a set, but its own entry stays empty.
    for (wchar_t c : std::wstring(L"C:\\frame.dds")) deps.push_back(c);
    deps.push_back(0);
    deps.push_back(0);
    MapWater* w = MapWaterLoad(0, nullptr, deps.data());
    EXPECT_EQ(w->frameNames, 1u);
    EXPECT_EQ(w->frames[0][0], wchar_t(0x100));
    EXPECT_EQ(w->frames[30][0], wchar_t(0x100 + 30));
    EXPECT_EQ(w->frames[31][0], wchar_t(0));
    MapWaterDestroy(w);
}

TEST_F(MapWaterTest, GeneratedImagesAndTheDisc) {
    ImgMipChain* fresnel = MapWaterFresnelImage();
    const uint8_t* f = ImgMemLevels(fresnel)[0];
    EXPECT_EQ(f[0], 255);
    // Column x holds 255 / (1 + x/256)^8, rounded down: column 0 gives 255, and column 128 gives
    // 255 / 25.6, stored as 9. Column 64 of the next mip level lies at the same relative place and
    // must hold the same value.
    EXPECT_EQ(f[128], uint8_t(std::floor(255.0 / std::pow(1.5, 8.0))));
    EXPECT_EQ(f[256 + 128], f[128]); // every row alike
    EXPECT_EQ(ImgMemLevels(fresnel)[1][64], f[128]);
    ImgMemFree(fresnel);
    ImgMipChain* bump = MapWaterBumpImage();
    const int8_t* b = reinterpret_cast<const int8_t*>(ImgMemLevels(bump)[0]);
    const double a = -0.5, c = -0.5;
    // Texel (0, 0) lies at (-0.5, -0.5). The four terms come to about -4.7 + 30.7 + 6.0 + 0.7 =
    // 32.7, stored as 33. The amplitudes add up to 112, so the sum always fits a signed byte.
    const long u = std::lround(24 * std::cos(140 * (c + a)) + 32 * std::cos(80 * (0.85 * a - c)) +
                               24 * std::cos(150 * (0.85 * c - a)) + 32 * std::cos(55 * (c + a)));
    EXPECT_EQ(b[0], u);
    ImgMemFree(bump);
    ImgMipChain* glow = MapWaterGlowImage();
    EXPECT_GE(ImgMemLevels(glow)[0][128 * 256 + 128], 240);
    EXPECT_EQ(ImgMemLevels(glow)[0][0], 0);
    ImgMemFree(glow);

    Array<float> v;
    Array<uint16_t> idx;
    MapWaterDisc(1000, &v, &idx);
    // One centre vertex and 16 rings of 24 make 385 vertices of 8 floats. A ring has 23 segments
    // because its last vertex closes the circle: a fan of 23 triangles and 14 bands of 23 quads
    // give 69 + 1932 = 2001 indices.
    ASSERT_EQ(v.Count(), 385u * 8);
    EXPECT_EQ(idx.Count(), 23u * 3 + 14u * 23 * 6);
    // Ring 0 collapses onto the centre; ring 15 lies on the radius; the 24th repeats the first.
    EXPECT_EQ(v[8 * 1], 0.0f);
    // Vertex 361 is the first of the outermost ring, and 361 + 23 = 384 is the last vertex of the
    // disc.
    const uint32_t last = 1 + 15 * 24;
    EXPECT_NEAR(v[8 * last], 1000.0f, 1e-3f);
    EXPECT_NEAR(v[8 * (last + 23)], v[8 * last], 1e-2f);
    EXPECT_NEAR(v[8 * (last + 23) + 1], v[8 * last + 1], 1e-2f);
    EXPECT_EQ(v[8 * last + 5], -1.0f);
    for (uint32_t i = 0; i < idx.Count(); ++i) ASSERT_LT(idx[i], 385u);
}

TEST_F(MapWaterTest, TheLevelWavesAroundTheBaseHeight) {
    // The result has the opposite sign of the base height, since up is negative z. With amplitude
    // 0 it is exact, whatever the phase of the waves.
    EXPECT_EQ(MapWaterAdvanceLevel(0.5f, 0.0f, 120.0f), -120.0f);
    for (int i = 0; i < 200; ++i) {
        // The waves reach at most three times the amplitude, so 10 allows 30 units either way. The
        // 200 steps cover 74 units of time, and the small slack takes up float rounding.
        const float z = MapWaterAdvanceLevel(0.37f, 10.0f, 120.0f);
        ASSERT_LE(z, -120.0f + 30.0f + 1e-3f);
        ASSERT_GE(z, -120.0f - 30.0f - 1e-3f);
    }
}

TEST_F(MapWaterTest, TheReflectionPassDrawsIntoTheTargetWithAClipPlane) {
    Device(0x80000);
    MapWater* w = MapWaterCreate();
    Update(w, Settings());
    ASSERT_NE(w->target, HGrTexture::None);
    // Building the water has queued commands of its own. They are flushed out before the log is
    // cleared, so that the log holds the reflection pass alone. The second flush brings the pass's
    // commands to the stub before they are read.
    GrDeviceFlush(device);
    DxStubLogClear();
    MapWaterDrawReflection(w, 0, nullptr);
    GrDeviceFlush(device);
    std::vector<uint32_t> codes;
    for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
        const uint32_t code = DxStubGetRecord(i).code;
        if (code == GrDdiCmdRenderTarget || code == GrDdiCmdClipPlanes || code == GrDdiCmdClear) codes.push_back(code);
    }
    // The pass sets its target and clip plane before it clears, then puts both back. Without the
    // last two, whatever is drawn next would still go to the reflection texture and be clipped.
    // Other commands are filtered out, so only the order of these three codes is fixed here.
    const std::vector<uint32_t> expected = {GrDdiCmdRenderTarget, GrDdiCmdClipPlanes, GrDdiCmdClear,
                                            GrDdiCmdRenderTarget, GrDdiCmdClipPlanes};
    EXPECT_EQ(codes, expected);
    // The target comes with a depth buffer: the pass clears depth.
    const int32_t target = DxStubFindRecord(GrDdiCmdRenderTarget);
    ASSERT_GE(target, 0);
    EXPECT_EQ(DxStubWord(DxStubGetRecord(uint32_t(target)), 1), 1u);
    // The search returns the first match, which is the plane being switched on and not the later
    // restore. A negative index means there is no such record.
    const int32_t clip = DxStubFindRecord(GrDdiCmdClipPlanes);
    ASSERT_GE(clip, 0);
    const DxStubRecord r = DxStubGetRecord(uint32_t(clip));
    EXPECT_EQ(DxStubWord(r, 1), 1u); // one plane
    float plane[4];
    for (int i = 0; i < 4; ++i) {
        // The record holds floats as raw 32-bit words, so the bits are copied and not converted.
        const uint32_t word = DxStubWord(r, 2 + uint32_t(i));
        std::memcpy(&plane[i], &word, 4);
    }
    EXPECT_EQ(plane[2], -1.0f);
    // With -1 for z, the plane is zero at z = level + 1. As up is negative z, that is one unit
    // below the water surface, which leaves a small overlap at the shoreline.
    EXPECT_EQ(plane[3], w->level + 1.0f);
    const int32_t clear = DxStubFindRecord(GrDdiCmdClear);
    EXPECT_EQ(DxStubWord(DxStubGetRecord(uint32_t(clear)), 0), 2u); // depth only
    MapWaterDestroy(w);
}

} // namespace

namespace {

TEST_F(MapWaterTest, EachKindTakesItsTexturesAndTransformSlots) {
    struct Case {
        uint32_t caps;
        float fresnel, specular, second;
        uint32_t kind, textures, transforms, materials;
    };
    // The texture and transform counts are those of the first material. Kind 1 animates by having
    // one material for each of the 32 frames, while the other kinds make do with one.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 1, 1, 1},                       // base
        {0x80000, 0, 0, 0, 1, 4, 3, 32},                // target, pattern, base, frame i
        {0x80000, 0, 0, 1, 2, 5, 3, 1},                 // bump, target, pattern, bump, base
        {kAllCaps, 1, 0, 0, 3, 4, 3, 1},                // bump, target, fresnel, base
        {kAllCaps & ~0x200u, 1, 0, 0, 3, 4, 3, 1},      // the same in the stored material
        {kAllCaps, 1, 1, 0, 4, 7, 4, 1},                // and bump, glow, fresnel
    };
    for (const Case& c : cases) {
        Device(c.caps);
        MapWater* w = MapWaterCreate();
        MapWaterSettings s = Settings();
        s.fresnel = c.fresnel;
        s.specular = c.specular;
        s.slot2Second = c.second;
        Update(w, s);
        // The kind is asserted, not just expected, because the counts below mean nothing if
        // another kind was built.
        ASSERT_EQ(w->kind, c.kind);
        uint32_t materials = 0;
        for (HGrMaterial m : w->materials) materials += m != HGrMaterial::None ? 1u : 0u;
        EXPECT_EQ(materials, c.materials) << c.kind;
        GrMaterial* m = GrMaterialFromHandle(w->materials[0]);
        const uint32_t* ids = nullptr;
        EXPECT_EQ(DdiTextureListGetIds(GrMaterialGetTextureListId(m), &ids), c.textures) << c.kind;
        EXPECT_EQ(GrMaterialGetTransformCount(m), c.transforms) << c.kind;
        // Textures a kind does not use are released.
        EXPECT_EQ(w->patternTexture != HGrTexture::None, c.kind == 1 || c.kind == 2) << c.kind;
        EXPECT_EQ(w->fresnelTexture != HGrTexture::None, c.kind >= 3) << c.kind;
        EXPECT_EQ(w->glowTexture != HGrTexture::None, c.kind == 4) << c.kind;
        EXPECT_EQ(w->target != HGrTexture::None, c.kind >= 1) << c.kind;
        MapWaterDestroy(w);
    }
}

// Without capability 0x200 (Direct3D 9) kinds 3 and 4 take the stored material: a technique of
// its own for the back end and a stage that reads the base texture, over the four textures and
// the model's transform slots 0, 1 and 2.
TEST_F(MapWaterTest, TheStoredMaterialCarriesATechniqueAndTheSlotsInOrder) {
    const MapWaterProgramBytes& body = MapWaterStoredBody();
    ASSERT_GT(body.size, 16u);
    const auto* bytes = reinterpret_cast<const char*>(body.words);
    // The size is passed along because the body is binary: a string built from the pointer alone
    // would end at the first zero byte.
    const std::string text(bytes, body.size);
    EXPECT_EQ(text.compare(0, 4, "TMAT"), 0);
    EXPECT_NE(text.find("GRSN"), std::string::npos) << "the fixed-function stage";
    EXPECT_NE(text.find("DX9S"), std::string::npos) << "the technique";
    Device(kAllCaps & ~0x200u);
    MapWater* w = MapWaterCreate();
    MapWaterSettings s = Settings();
    s.fresnel = 1;
    Update(w, s);
    ASSERT_EQ(w->kind, 3u);
    GrMaterial* m = GrMaterialFromHandle(w->materials[0]);
    EXPECT_EQ(GrMaterialGetTransformCount(m), 3u);
    const uint32_t* ids = nullptr;
    ASSERT_EQ(DdiTextureListGetIds(GrMaterialGetTextureListId(m), &ids), 4u);
    MapWaterDestroy(w);
}

// The reflection target lines up with the screen: slot 1 takes a view-space point through the
// screen's edges to the texture's edges (after the division by depth), whatever the far
// distance by which the renderer's projection is scaled.
TEST_F(MapWaterTest, TheReflectionMappingTakesTheScreenOntoTheTarget) {
    for (float farPlane : {1000.0f, 60000.0f}) {
        GrTransLoadIdentity(GrStackProjection);
        // The rectangle grows with the far distance, so the view stays the same: 800 / 1000 and
        // 48000 / 60000 are both 0.8. The projection is set before the water is updated, because
        // the mapping in slot 1 has to match it.
        GrTransPerspective(GrStackProjection, Rect{-0.8f * farPlane, -0.6f * farPlane, 0.8f * farPlane, 0.6f * farPlane}, farPlane);
        // The screen's half extents at unit distance.
        const GrMatrix* p = GrTransGetTop(GrStackProjection);
        // Dividing by m[2][2] cancels the scale by the far distance, which is in both entries.
        // What remains is the half width and half height of the view at depth 1.
        const float sx = p->m[2][2] / p->m[0][0], sy = p->m[2][2] / p->m[1][1];
        ASSERT_NEAR(sx, 0.8f, 1e-5f);
        ASSERT_NEAR(sy, 0.6f, 1e-5f);
        Device(0x80000);
        MapWater* w = MapWaterCreate();
        Update(w, Settings());
        ASSERT_EQ(w->kind, 1u);
        const GrModel* model = GrModelFromHandle(w->model);
        ASSERT_GT(model->textureSlots.Count(), 1u);
        const GrMatrix& t = model->textureSlots[1];
        struct Case {
            float x, y, u, v;
        };
        // u = 0.5 + x / 1.6 and v = 0.5 + y / 1.2, so x = 0.4 gives 0.75 and y = -0.3 gives 0.25.
        const Case cases[] = {{0, 0, 0.5f, 0.5f}, {0.8f, 0.6f, 1, 1}, {-0.8f, -0.6f, 0, 0}, {0.4f, -0.3f, 0.75f, 0.25f}};
        for (const Case& c : cases) {
            for (float z : {10.0f, 5000.0f}) {
                // Scaling by z keeps the point on the same spot of the screen at both depths:
                // (0.4, -0.3) at depth 10 is (4, -3, 10). The third result row is the divisor, so
                // u and v must come out alike for 10 and 5000.
                const float q[3] = {c.x * z, c.y * z, z};
                float r[3];
                for (int i = 0; i < 3; ++i) r[i] = t.m[i][0] * q[0] + t.m[i][1] * q[1] + t.m[i][2] * q[2] + t.m[i][3];
                ASSERT_NE(r[2], 0.0f);
                EXPECT_NEAR(r[0] / r[2], c.u, 1e-4f) << farPlane << " " << c.x << " " << z;
                EXPECT_NEAR(r[1] / r[2], c.v, 1e-4f) << farPlane << " " << c.y << " " << z;
            }
        }
        MapWaterDestroy(w);
    }
}

} // namespace

} // namespace map_map_water_test
