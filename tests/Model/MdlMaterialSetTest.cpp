// Material sets: shared by instances with the same key and textures, idle for 10 s of model time
// and then destroyed (all at once when the idle clock would go negative), the effect set changed
// by the instance operations, groups that ignore effects, the fallback of a failed lookup, the
// textures by blit id.
#include "Base/rtl/File.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTest.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlTexSets.h"
#include "tests/Model/ModelGraphicsTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"
#include "tools/tmet/TmetText.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace model_mdl_material_set_test {

namespace {

// Three texture groups of one reference each (blit id 6, no slot): an ordinary one, one of sort
// order 11 (stored 8) and one whose first operation is 3 (stored 1); one geoset per group.
const std::string kModel = R"(geometry
  signature 0x61
  texgroup 0 1 0 0
    texref 1 0 0 0 0
  texgroup 0 8 0 0
    texref 1 0 0 0 0
  texgroup 0 1 0 0
    texref 1 0 0 1 0
)" + [] {
    std::string g;
    for (int i = 0; i < 3; ++i)
        g += "  geoset material=" + std::to_string(i) +
             "\n    positions -1 -1 0  1 -1 0  0 1 0\n    normalv 0 0 1  0 0 1  0 0 1\n    indices 0 1 2\n"
             "    groups 3:1\n    bones 0\n  end\n";
    return g;
}() + R"(end
animation
  signature 0x61
  bone 0 0 0 flags=0x0
  sequence 1 0 20000 0 0 0 0
end
names 3003 skin.tex
)";

class MdlMaterialSetTest : public ModelGraphicsTest {
protected:
    void SetUp() override {
        ModelGraphicsTest::SetUp();
        ModelMaterialCacheAge(-0x7FFFFFFF); // a clean idle clock and list
    }
    void TearDown() override {
        for (HModel h : handles) HandleClose(reinterpret_cast<HandleRecord*>(h));
        handles.clear();
        ModelTexShutdown();
        ModelGraphicsTest::TearDown();
    }
    void LoadEffects(const std::string& text) {
        TmetDescription d;
        std::string error;
        ASSERT_TRUE(TmetParse(text, &d, &error)) << error;
        const std::vector<uint8_t> b = TmetEncode(d);
        const std::wstring path = m_dir.Path(L"fx.tmet");
        int err = -1;
        HFile f = FileOpen(path.c_str(), kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        FileWriteAll(f, b.data(), uint32_t(b.size()));
        HandleClose(f);
        ASSERT_TRUE(ModelEffectsInitialize(ModelEffectTableOf(0), path.c_str()));
    }
    void Destroy(ModelInstance* m) {
        for (auto it = handles.begin(); it != handles.end(); ++it)
            if (ModelFromHandle(*it) == m) {
                HandleClose(reinterpret_cast<HandleRecord*>(*it));
                handles.erase(it);
                return;
            }
    }
    static ModelMaterialSet* Opaque(ModelInstance* m) { return static_cast<ModelMaterialSet*>(m->opaqueMaterials); }
    // The opaque set of a new instance of kModel (stored under id) given the effect, with the
    // effects file of the text.
    ModelMaterialSet* SetWithEffect(const std::string& effects, FileId id, uint32_t effect) {
        LoadEffects(effects);
        ModelInstance* m = Make(Model(id, kModel));
        ModelAddEffect(handles.back(), effect);
        return Opaque(m);
    }
    static uint32_t EffectWord(ModelInstance* m) {
        return m->effects[0] | m->effects[1] << 8 | m->effects[2] << 16 | uint32_t(m->effects[3]) << 24;
    }
    HvTempDir m_dir;
};

TEST_F(MdlMaterialSetTest, InstancesShareSetsThatIdleTenSecondsOfModelTime) {
    const std::wstring name = Model(0x6101, kModel);
    ModelInstance* a = Make(name);
    ASSERT_TRUE(a->flags & kModelBuilt);
    const uint32_t built = ModelMaterialSetsBuilt();
    ModelInstance* b = Make(name);
    EXPECT_EQ(ModelMaterialSetsBuilt(), built); // nothing built for the second
    ModelMaterialSet* shared = Opaque(a);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(Opaque(b), shared);
    EXPECT_EQ(shared->users, 2u);
    EXPECT_NE(a->translucentMaterials, a->opaqueMaterials);
    ASSERT_EQ(shared->materials.size(), 3u);
    for (HGrMaterial m : shared->materials) EXPECT_NE(m, HGrMaterial::None);

    Destroy(a);
    Destroy(b);
    EXPECT_EQ(ModelMaterialSetsIdle(), 2u); // the opaque and the translucent set
    ModelMaterialCacheAge(999999);
    EXPECT_EQ(ModelMaterialSetsIdle(), 2u);
    // A third instance within the 10 s takes both again.
    ModelInstance* c = Make(name);
    EXPECT_EQ(Opaque(c), shared);
    EXPECT_EQ(ModelMaterialSetsBuilt(), built);
    EXPECT_EQ(ModelMaterialSetsIdle(), 0u);
    Destroy(c);
    ModelMaterialCacheAge(999999);
    EXPECT_EQ(ModelMaterialSetsIdle(), 2u);
    ModelMaterialCacheAge(1);
    EXPECT_EQ(ModelMaterialSetsIdle(), 0u);
    ModelInstance* d = Make(name);
    EXPECT_GT(ModelMaterialSetsBuilt(), built); // built again
    // A step that turns the idle clock negative destroys every idle set at once.
    Destroy(d);
    EXPECT_EQ(ModelMaterialSetsIdle(), 2u);
    ModelMaterialCacheAge(-0x7FFFFFFF);
    EXPECT_EQ(ModelMaterialSetsIdle(), 0u);
}

TEST_F(MdlMaterialSetTest, EffectSetOperations) {
    LoadEffects("colour 0xffff0000\neffect 3 0\n  stage 4 0 0 0 -1\n");
    const std::wstring name = Model(0x6102, kModel);
    ModelInstance* m = Make(name);
    ModelMaterialSet* plain = Opaque(m);
    HModel h = handles.back();

    HvLogLines log;
    ModelAddEffect(h, 3);
    EXPECT_EQ(EffectWord(m), 3u);
    ModelMaterialSet* fx = Opaque(m);
    ASSERT_NE(fx, plain);
    EXPECT_EQ(fx->key, 3u);
    EXPECT_EQ(log.Count(L"no effect found"), 0u);
    EXPECT_NE(fx->materials[0], ModelDefaultMaterial(4));
    EXPECT_EQ(plain->users, 0u); // idle, still cached

    // Removing an effect that is not in the set changes nothing; removing the only one gives the
    // key of no effects, and the cached set.
    ModelRemoveEffect(h, 5);
    EXPECT_EQ(Opaque(m), fx);
    ModelRemoveEffect(h, 3);
    EXPECT_EQ(EffectWord(m), 0u);
    EXPECT_EQ(Opaque(m), plain);

    // An instance that is not built ignores the effect and does not remember it.
    ModelInstance* unbuilt = Make(L"missing.mdl");
    ASSERT_FALSE(unbuilt->flags & kModelBuilt);
    ModelAddEffect(handles.back(), 3);
    EXPECT_EQ(EffectWord(unbuilt), 0u);
}

TEST_F(MdlMaterialSetTest, AMissingEffectGivesTheFallbackOnlyToGroupsThatTakeEffects) {
    HvLogLines log;
    ModelMaterialSet* s = SetWithEffect("", 0x6103, 9); // N = 0
    ASSERT_EQ(s->key, 9u);
    // Only the ordinary group looks the key up; sort order 11 and a first operation 3 ignore it.
    EXPECT_EQ(log.Count(L"no effect found for 0x9"), 1u);
    EXPECT_EQ(log.Lines().size() >= 1, true);
    EXPECT_NE(s->materials[1], HGrMaterial::None);
    EXPECT_NE(s->materials[2], HGrMaterial::None);
}

TEST_F(MdlMaterialSetTest, TexturesByBlitId) {
    ModelInstance* m = Make(Model(0x6104, kModel));
    HGrTexture replacement = HGrTexture(1), file = HGrTexture(1);
    ModelGetTexture(handles.back(), 2, &replacement, &file);
    EXPECT_EQ(replacement, HGrTexture::None);
    EXPECT_EQ(file, HGrTexture::None);
    ModelGetTexture(handles.back(), 2, &replacement, &file);
    EXPECT_EQ(replacement, HGrTexture::None);
    EXPECT_EQ(file, HGrTexture::None);
    (void)m;
}

TEST_F(MdlMaterialSetTest, WritesThroughTheInstanceTextureReachTheInstance) {
    // The reference ModelGetTexture hands out is the instance's own texture: a blit or a colour
    // change through it is what the instance draws, not a private copy of it.
    const std::wstring name = Model(0x6105, kModel);
    HGrTexture textures[6] = {GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, kGrTexModifiable)};
    HModel model = ModelCreate(name.c_str(), {0, 0, 0}, 0, textures);
    handles.push_back(model);
    GrTextureClose(textures[0]);
    HGrTexture a = HGrTexture::None, b = HGrTexture::None;
    ModelGetTexture(model, 0, &a, nullptr);
    ASSERT_NE(a, HGrTexture::None);
    const uint32_t copies = GrTextureGetCopyOnWriteCount();
    GrTextureAdjustColor(a, 0.1f, 1.0f, 0.5f, 1.0f, 1.0f);
    ModelGetTexture(model, 0, &b, nullptr);
    ASSERT_NE(b, HGrTexture::None);
    EXPECT_EQ(GrTextureGetId(a), GrTextureGetId(b));
    EXPECT_EQ(GrTextureGetCopyOnWriteCount(), copies);
    GrTextureClose(a);
    GrTextureClose(b);
}

} // namespace

namespace {

TEST(MdlPartCountColour, FromWhiteThroughGreenAndYellowToRed) {
    struct {
        uint32_t n;
        Color32 colour;
    } cases[] = {{0, 0xFFFFFFFF}, {1, 0xFFCCFFCC}, {5, 0xFF00FF00}, {6, 0xFF33FF00}, {10, 0xFFFFFF00},
                 {11, 0xFFFFCC00}, {14, 0xFFFF3300}, {15, 0xFFFF0000}, {40, 0xFFFF0000}};
    for (const auto& c : cases) EXPECT_EQ(ModelPartCountColour(c.n), c.colour) << c.n;
}

TEST_F(MdlMaterialSetTest, MaterialModesChooseTheKey) {
    ModelInstance* m = Make(Model(0x6105, kModel));
    HModel h = handles.back();
    ModelSetMaterialMode(h, 2);
    ASSERT_NE(Opaque(m), nullptr);
    EXPECT_EQ(Opaque(m)->key, 0xFFFFFFFEu);
    for (HGrMaterial mat : Opaque(m)->materials) EXPECT_NE(mat, HGrMaterial::None);
    EXPECT_TRUE(m->flags & 0x1000);
    ModelSetMaterialMode(h, 7); // not a mode: nothing changes
    EXPECT_EQ(m->materialMode, 2u);
    ModelSetMaterialMode(h, 0);
    EXPECT_EQ(Opaque(m)->key, 0u);
    EXPECT_TRUE(m->flags & 0x1000); // leaving mode 2 keeps the flag
    // The mip view loads each texture name once; a name that cannot be read shows white.
    HvLogLines log;
    ModelSetMaterialMode(h, 1);
    EXPECT_EQ(Opaque(m)->key, 0xFFFFFFFFu);
    for (HGrMaterial mat : Opaque(m)->materials) EXPECT_NE(mat, HGrMaterial::None);
    EXPECT_EQ(log.Count(L"MdlTex: can't load texture"), 1u);
    ModelSetMaterialMode(h, 0);
    ModelSetMaterialMode(h, 1);
    EXPECT_EQ(log.Count(L"MdlTex: can't load texture"), 1u);
}

} // namespace

} // namespace model_mdl_material_set_test

#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgMem.h"

namespace model_mdl_material_set_test {

namespace {

TEST(MdlMipView, LevelsRecolouredAndCounted) {
    struct {
        ImgFormat format;
        uint32_t width, height, levels;
    } cases[] = {{ImgFormat::Dxt1, 256, 256, 9}, {ImgFormat::Dxt1, 256, 64, 7}, {ImgFormat::Dxt5, 64, 64, 7},
                 {ImgFormat::Argb8888, 16, 16, 0}};
    for (const auto& c : cases) {
        const ImgSize size = {c.width, c.height};
        ImgMipChain* image = GrImageCreate(c.format, size, ImgCalcLevelCount(size), nullptr);
        ASSERT_NE(image, nullptr);
        uint8_t** levels = ImgMemLevels(image);
        const uint32_t stride = c.format == ImgFormat::Dxt1 ? 8 : 16, at = c.format == ImgFormat::Dxt1 ? 0 : 8;
        if (c.format != ImgFormat::Argb8888) {
            // Every block four-colour (0x9000 > 0x1000); the second block of level 1 three-colour.
            for (uint32_t l = 0; levels[l]; ++l) {
                const uint32_t bytes = ImgCalcLevelBytes(c.format, size, l);
                for (uint32_t k = 0; k + stride <= bytes; k += stride) {
                    uint8_t* b = levels[l] + k + at;
                    b[0] = 0x00, b[1] = 0x90, b[2] = 0x00, b[3] = 0x10;
                }
            }
            uint8_t* b = levels[1] + stride + at;
            b[0] = 0x00, b[1] = 0x10, b[2] = 0x00, b[3] = 0x90;
        }
        EXPECT_EQ(ModelMipRecolour(image, uint32_t(c.format), c.width, c.height), c.levels) << c.width << "x" << c.height;
        if (c.format != ImgFormat::Argb8888) {
            auto word = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); };
            EXPECT_EQ(word(levels[0] + at), 0x9000u); // level 0 keeps its colours
            EXPECT_EQ(word(levels[1] + at), 0xF800u);
            EXPECT_EQ(word(levels[1] + at + 2), 0xF000u);
            if (c.format == ImgFormat::Dxt1) {
                EXPECT_EQ(word(levels[1] + stride), 0xF000u); // three-colour mode kept
                EXPECT_EQ(word(levels[1] + stride + 2), 0xF800u);
            } else {
                EXPECT_EQ(word(levels[1] + stride + at), 0xF800u); // DXT5 has no three-colour mode
            }
            EXPECT_EQ(word(levels[2] + at), 0x07E0u);
            EXPECT_EQ(word(levels[3] + at), 0x001Fu);
        }
        GrImageFree(image);
    }
}

} // namespace

namespace {

// One group of one reference to slot 0 (stored blit byte 1, with the secondary bit 0x20 when
// asked), one geoset.
std::string SlotModel(bool secondary) {
    return std::string(R"(geometry
  signature 0x62
  blit 1
  texgroup 0 1 0 0
    texref 1 0 0 0 0 )") + (secondary ? "0x21" : "1") + R"(
  geoset material=0
    positions -1 -1 0  1 -1 0  0 1 0
    normalv 0 0 1  0 0 1  0 0 1
    indices 0 1 2
    groups 3:1
    bones 0
  end
end
animation
  signature 0x62
  bone 0 0 0 flags=0x0
  sequence 1 0 20000 0 0 0 0
end
names 3003 skin.tex glow.tex
)";
}

// A composite instance supplies its own textures: a blit id it leaves open gets the white
// texture, logged once per geometry.
TEST_F(MdlMaterialSetTest, ACompositeSlotWithoutATextureIsWhite) {
    ModelInstance* m = Make(Model(0x6106, SlotModel(false)));
    // The ordinary instance loaded the file's slot texture; a geometry used only by composite
    // instances never does.
    auto* gt = static_cast<ModelGeometryTextures*>(m->geometry->textureState);
    ASSERT_NE(gt, nullptr);
    ASSERT_NE(gt->slot[0], HGrTexture::None);
    GrTextureClose(gt->slot[0]);
    gt->slot[0] = HGrTexture::None;
    HvLogLines log;
    HGrTexture textures[6] = {};
    ModelLoadSlotTextures(m->geometry, 0, textures, kModelCombineFlag);
    EXPECT_NE(textures[0], HGrTexture::None);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(textures[i], HGrTexture::None);
    HGrTexture again[6] = {};
    ModelLoadSlotTextures(m->geometry, 0, again, kModelCombineFlag);
    EXPECT_NE(again[0], HGrTexture::None);
    EXPECT_EQ(log.Count(L"has no texture; white is used"), 1u);
    for (HGrTexture t : {textures[0], again[0]}) GrTextureClose(t);
}

// A slot with a secondary texture: the texture named after its own is loaded with the slot, and
// by a composite instance too, which loads no slot texture of the file.
TEST_F(MdlMaterialSetTest, TheSecondaryTextureOfASlotIsTheNextName) {
    ModelInstance* m = Make(Model(0x610D, SlotModel(true)));
    auto* gt = static_cast<ModelGeometryTextures*>(m->geometry->textureState);
    ASSERT_NE(gt, nullptr);
    ASSERT_NE(gt->slot[0], HGrTexture::None);
    ASSERT_NE(gt->secondary[0], HGrTexture::None);
    for (HGrTexture* t : {&gt->slot[0], &gt->secondary[0]}) {
        GrTextureClose(*t);
        *t = HGrTexture::None;
    }
    HGrTexture textures[6] = {};
    ModelLoadSlotTextures(m->geometry, 0, textures, kModelCombineFlag);
    EXPECT_NE(gt->secondary[0], HGrTexture::None);
    GrTextureClose(textures[0]);
}

// Giving a slot back to the file reloads the file's texture as the first build did: as the
// instance's own texture object only when the instance asks for them (its flag 0x80).
TEST_F(MdlMaterialSetTest, ASlotGivenBackLoadsTheFilesTextureByTheInstanceFlag) {
    FileId id = 0x610E; // a file each: the first build of a file loads its slot textures
    for (uint32_t flags : {0u, uint32_t(kModelTextureBuildFlag)}) {
        SCOPED_TRACE(flags);
        ModelInstance* m = Make(Model(id++, SlotModel(true)), flags);
        auto* gt = static_cast<ModelGeometryTextures*>(m->geometry->textureState);
        ASSERT_NE(gt, nullptr);
        ASSERT_NE(gt->slot[0], HGrTexture::None);
        EXPECT_EQ(GrTextureGetFlags(gt->slot[0]) & 0x80, flags);
        GrTextureClose(gt->slot[0]);
        gt->slot[0] = HGrTexture::None;
        ModelSetTexture(handles.back(), 0, HGrTexture::None);
        ASSERT_NE(gt->slot[0], HGrTexture::None);
        EXPECT_EQ(GrTextureGetFlags(gt->slot[0]) & 0x80, flags);
        Destroy(m);
    }
}

} // namespace

} // namespace model_mdl_material_set_test

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMat.h"

namespace model_mdl_material_set_test {

namespace {

// The translucent set's group forms: the single-pass form (a further stage with all of
// 0x200022 left out; the first stage's word and lighting follow the specular flags), the
// two-texture glow form (second texture first) and the replace-by-blend form.
TEST_F(MdlMaterialSetTest, TranslucentGroupForms) {
    const std::string model = R"(geometry
  signature 0x63
  texgroup 0 1 0 0
    texref 0 0 0 0 0
  texgroup 0 1 0 0
    texref 0 0 0 0 0
    texref 0xA 0 0 3 0
  texgroup 0 1 0 0
    texref 0 0 0 1 0
  texgroup 0 8 0 0
    texref 0 0 0 0 0
    texref 0x1A 0 0 6 0
    texref 0xA 0 0 7 0
)" + [] {
        std::string g;
        for (int i = 0; i < 4; ++i)
            g += "  geoset material=" + std::to_string(i) +
                 "\n    positions -1 -1 0  1 -1 0  0 1 0\n    normalv 0 0 1  0 0 1  0 0 1\n    indices 0 1 2\n"
                 "    groups 3:1\n    bones 0\n  end\n";
        return g;
    }() + R"(end
animation
  signature 0x63
  bone 0 0 0 flags=0x0
  sequence 1 0 20000 0 0 0 0
end
names 3003 skin.tex
)";
    ModelInstance* m = Make(Model(0x6107, model));
    auto* set = static_cast<ModelMaterialSet*>(m->translucentMaterials);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->materials.size(), 4u);
    struct Stage {
        uint32_t inputs, colorOp, alphaOp, flags;
    };
    struct Case {
        uint32_t slot, sortOrder, blend;
        std::vector<Stage> stages;
    } const cases[] = {
        {0, 11, 7, {{0x221, 0, 13, 0}}},
        {1, 11, 7, {{0xC03, 13, 0, 0}, {9, 19, 0, 0}}}, // 0x22 is masked away in both forms
        {3, 15, 7, {{0x621, 13, 13, 0}, {1, 14, 16, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        GrMaterial* mat = GrMaterialFromHandle(set->materials[c.slot]);
        ASSERT_NE(mat, nullptr);
        GrMaterialDrawInfo info{};
        GrMaterialGetDrawInfo(mat, &info);
        EXPECT_EQ(info.sortOrder, c.sortOrder);
        uint32_t budgets[4] = {GrStageMaxRecords, 0, 0, 0};
        GrStageRecord records[GrStageMaxRecords];
        uint32_t implFlags = 0, last = 0;
        ASSERT_EQ(GrDdiCallbackTable().DdiMaterialGetPass(info.implId, 0, budgets, records, &implFlags, &last), 1u);
        EXPECT_EQ(last, 1u);
        ASSERT_EQ(budgets[0], c.stages.size() + 1);
        for (size_t i = 0; i < c.stages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(records[i].inputs, c.stages[i].inputs);
            EXPECT_EQ(records[i].colorOp, c.stages[i].colorOp);
            EXPECT_EQ(records[i].alphaOp, c.stages[i].alphaOp);
            EXPECT_EQ(records[i].flags & 0xFFFF, c.stages[i].flags);
        }
        EXPECT_EQ(records[c.stages.size()].colorOp, c.blend);
    }
    // Slot 2 (operation 3 alone): neither form; replace-by-blend in the translucent sort order.
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(GrMaterialFromHandle(set->materials[2]), &info);
    EXPECT_EQ(info.sortOrder, 11u);
}

} // namespace

namespace {

// Shaded groups that no compiled-in body covers (3 textures whose third operation is not 14, 4
// textures) take the fixed-function form: texture 1 lights the first pass, textures 2 and 3
// come in passes of their own (blended by their operation, 3 read as 4) each followed by
// texture 1; one texture gives no such form and the group is drawn the plain way.
TEST_F(MdlMaterialSetTest, ShadedGroupsWithoutABodyTakeTheFixedFunctionForm) {
    const std::string model = R"(geometry
  signature 0x64
  texgroup 0 1 0 1
    texref 0 0 0 0 0
    texref 0 0 0 0 0
    texref 0 0 0 4 0
  texgroup 0 1 0 1
    texref 0 0 0 0 0
    texref 0 0 0 0 0
    texref 0 0 0 1 0
    texref 0 0 0 4 0
  texgroup 0 1 0 1
    texref 0 0 0 0 0
)" + [] {
        std::string g;
        for (int i = 0; i < 3; ++i)
            g += "  geoset material=" + std::to_string(i) +
                 "\n    positions -1 -1 0  1 -1 0  0 1 0\n    normalv 0 0 1  0 0 1  0 0 1\n    indices 0 1 2\n"
                 "    groups 3:1\n    bones 0\n  end\n";
        return g;
    }() + R"(end
animation
  signature 0x64
  bone 0 0 0 flags=0x0
  sequence 1 0 20000 0 0 0 0
end
names 3003 skin.tex
)";
    ModelInstance* m = Make(Model(0x6108, model));
    ASSERT_NE(Opaque(m), nullptr);
    ASSERT_EQ(Opaque(m)->materials.size(), 3u);
    struct Pass {
        uint32_t blend;
        std::vector<uint32_t> words, opA, opB;
    };
    struct Case {
        uint32_t slot;
        std::vector<Pass> passes;
    } const cases[] = {
        // Stored operations 4 -> 7 and 1 -> 3: pass blends 7 and 4, the third stage's operation B 21.
        {0, {{7, {0xC03}, {13}, {14}}, {7, {3, 2}, {0, 16}, {21, 14}}}},
        {1, {{7, {0xC03}, {13}, {14}}, {4, {3, 2}, {0, 16}, {16, 14}}, {7, {3, 2}, {0, 16}, {21, 14}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        GrMaterialDrawInfo info{};
        GrMaterialGetDrawInfo(GrMaterialFromHandle(Opaque(m)->materials[c.slot]), &info);
        uint32_t budgets[4] = {};
        for (uint32_t p = 0; p < c.passes.size(); ++p) {
            SCOPED_TRACE(p);
            budgets[p] = GrStageMaxRecords;
            GrStageRecord records[GrStageMaxRecords];
            uint32_t implFlags = 0, last = 0;
            ASSERT_EQ(GrDdiCallbackTable().DdiMaterialGetPass(info.implId, p, budgets, records, &implFlags, &last), 1u);
            EXPECT_EQ(last, p + 1 == c.passes.size() ? 1u : 0u);
            const Pass& want = c.passes[p];
            ASSERT_EQ(budgets[p], want.words.size() + 1);
            for (size_t i = 0; i < want.words.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(records[i].inputs, want.words[i]);
                EXPECT_EQ(records[i].colorOp, want.opA[i]);
                EXPECT_EQ(records[i].alphaOp, want.opB[i]);
                EXPECT_EQ(records[i].flags & 0x80000, p ? 0x80000u : 0u);
            }
            EXPECT_EQ(records[want.words.size()].colorOp, want.blend);
        }
    }
    // One texture: the plain form (not a staged material: its stages read no 0x7FFFFFFF inputs).
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(GrMaterialFromHandle(Opaque(m)->materials[2]), &info);
    uint32_t budgets[4] = {GrStageMaxRecords, 0, 0, 0};
    GrStageRecord records[GrStageMaxRecords];
    uint32_t implFlags = 0, last = 0;
    ASSERT_EQ(GrDdiCallbackTable().DdiMaterialGetPass(info.implId, 0, budgets, records, &implFlags, &last), 1u);
    EXPECT_NE(records[0].inputs, 0xC03u);
    EXPECT_NE(records[0].inputs, 0x603u);
}

} // namespace

} // namespace model_mdl_material_set_test

#include "Engine/Gr/GrDev.h"
#include "Engine/Model/MdlBodies.h"

namespace model_mdl_material_set_test {

namespace {

// On a device that runs pixel shaders and builds materials from programs (capabilities 0x8000
// and 0x200), a two-texture shaded group is one pass of the default program over its two
// textures, blended 0 for sort order 2 and 7 otherwise, with material flags 0x1800000; other
// texture counts take the fixed-function form.
TEST_F(MdlMaterialSetTest, ShadedGroupsOnTheProgramPathUseTheDefaultProgram) {
    for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, 0x8200, 0);
    DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);
    const std::string model = R"(geometry
  signature 0x65
  texgroup 0 2 0 1
    texref 0 0 0 0 0
    texref 0 0 0 0 0
  texgroup 0 1 0 1
    texref 0 0 0 0 0
    texref 0 0 0 0 0
  texgroup 0 1 0 1
    texref 0 0 0 0 0
    texref 0 0 0 0 0
    texref 0 0 0 4 0
)" + [] {
        std::string g;
        for (int i = 0; i < 3; ++i)
            g += "  geoset material=" + std::to_string(i) +
                 "\n    positions -1 -1 0  1 -1 0  0 1 0\n    normalv 0 0 1  0 0 1  0 0 1\n    indices 0 1 2\n"
                 "    groups 3:1\n    bones 0\n  end\n";
        return g;
    }() + R"(end
animation
  signature 0x65
  bone 0 0 0 flags=0x0
  sequence 1 0 20000 0 0 0 0
end
names 3003 skin.tex
)";
    ModelInstance* m = Make(Model(0x6109, model));
    ASSERT_NE(Opaque(m), nullptr);
    ASSERT_EQ(Opaque(m)->materials.size(), 3u);
    const ModelProgramBytes& p = ModelShadedProgram();
    EXPECT_EQ(p.nameCount, 12u);
    HGrMaterialProgram same = GrMaterialProgramCreate(0, p.size, p.data, p.nameCount, p.names);
    const uint32_t programId = GrMaterialProgramGetId(same);
    struct Case {
        uint32_t slot, blend, sortOrder;
    } const cases[] = {{0, 0, 2}, {1, 7, 0}}; // sort order 0: the renderer's choice for a blended pass
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        GrMaterialDrawInfo info{};
        GrMaterialGetDrawInfo(GrMaterialFromHandle(Opaque(m)->materials[c.slot]), &info);
        if (c.sortOrder) {
            EXPECT_EQ(info.sortOrder, c.sortOrder);
        }
        EXPECT_EQ(info.flags & 0x1800000, 0x1800000u);
        uint32_t budgets[4] = {GrStageMaxRecords, 0, 0, 0};
        GrStageRecord records[GrStageMaxRecords];
        uint32_t implFlags = 0, last = 0;
        ASSERT_EQ(GrDdiCallbackTable().DdiMaterialGetPass(info.implId, 0, budgets, records, &implFlags, &last), 1u);
        EXPECT_EQ(last, 1u);
        ASSERT_EQ(budgets[0], 3u); // two textures and the closing record
        EXPECT_EQ(records[2].colorOp, c.blend);
        EXPECT_EQ(records[2].program, programId);
    }
    // Three textures: the fixed-function form (texture 1 lit in the first pass).
    GrMaterialDrawInfo info{};
    GrMaterialGetDrawInfo(GrMaterialFromHandle(Opaque(m)->materials[2]), &info);
    uint32_t budgets[4] = {GrStageMaxRecords, 0, 0, 0};
    GrStageRecord records[GrStageMaxRecords];
    uint32_t implFlags = 0, last = 0;
    ASSERT_EQ(GrDdiCallbackTable().DdiMaterialGetPass(info.implId, 0, budgets, records, &implFlags, &last), 1u);
    EXPECT_EQ(records[0].inputs, 0xC03u);
    GrMaterialProgramClose(same);
}

} // namespace

} // namespace model_mdl_material_set_test

#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"

namespace model_mdl_material_set_test {

namespace {

// A packed file name written for the model language (UTF-8 of its UTF-16 units).
std::string PackedText(FileId id) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(id, name);
    std::string out;
    for (const wchar_t* p = name; *p; ++p) {
        const uint32_t c = uint32_t(*p);
        if (c < 0x800) {
            out += char(0xC0 | c >> 6);
        } else {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
        }
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// The effect constants of a binary-material slot whose effect has a record for it go to the
// parts drawn with that slot, and only to them: kind-3 constants with their values, kind-4
// (controller) constants not at all.
TEST_F(MdlMaterialSetTest, EffectConstantsGoToThePartsOfTheirSlot) {
    const FileId material = 0x30000101; // its effect record names 0x30000201 in its place
    LoadEffects("layout ids\nname mdlGlowColor\nname mdlGlowAnim\nvalue 0.25 0.5 0.75 1\nvalue 9 9 9 9\n"
                "binkey 0x30000101\neffect 0x3 0\n  record 0x30000201\n    rconstant 0 3 0\n"
                "    rconstant 1 4 1\n");
    const std::string model = R"(geometry
  signature 0x66
  texgroup 0 1 0 0
  material 0 0 0
)" + [] {
        std::string g;
        for (int i = 0; i < 3; ++i)
            g += "  geoset material=" + std::to_string(i == 2 ? 1 : i) +
                 "\n    positions -1 -1 0  1 -1 0  0 1 0\n    normalv 0 0 1  0 0 1  0 0 1\n    indices 0 1 2\n"
                 "    groups 3:1\n    bones 0\n  end\n";
        return g;
    }() + "end\nanimation\n  signature 0x66\n  bone 0 0 0 flags=0x0\n  sequence 1 0 20000 0 0 0 0\nend\n"
          "names 3008 " + PackedText(material) + "\n";
    ModelInstance* m = Make(Model(0x610A, model));
    ASSERT_TRUE(m->flags & kModelBuilt);
    HModel handle = handles.back();
    GrModel* graphics = GrModelFromHandle(m->graphics);
    ASSERT_EQ(graphics->parts.Count(), 3u);
    for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(graphics->parts[p].constants.Count(), 0u);

    ModelAddEffect(handle, 3);
    ASSERT_EQ(EffectWord(m), 3u);
    const uint32_t glow = GrMaterialConstantGet("mdlGlowColor");
    struct Case {
        uint32_t part, count;
    } const cases[] = {{0, 0}, {1, 1}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        const auto& constants = graphics->parts[c.part].constants;
        ASSERT_EQ(constants.Count(), c.count);
        if (!c.count) continue;
        EXPECT_EQ(constants[0].id, glow);
        const float want[4] = {0.25f, 0.5f, 0.75f, 1};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(constants[0].value[k], want[k]);
    }
    // The set keeps the record of the slot and none for the group slot.
    ASSERT_NE(Opaque(m), nullptr);
    EXPECT_EQ(Opaque(m)->effectRecords[0], 0u);
    EXPECT_NE(Opaque(m)->effectRecords[1], 0u);
}

// The controller range of a binary-material slot by key: an effect record names its controller
// constants (offset by the material's first controller); a slot that found no record keeps the
// material's own controllers, except for the translucent key; the impostor key keeps none.
TEST_F(MdlMaterialSetTest, ControllerRangesOfABinaryMaterialSlotByKey) {
    const FileId material = 0x30000101;
    LoadEffects("layout ids\nname mdlGlowAnim\nbinkey 0x30000101\neffect 0x2 0\n  record 0x30000201\n"
                "    rconstant 0 4 1\neffect 0x3 0\n  record 0x30000201\n    rconstant 0 4 1\n");
    const std::string model = "geometry\n  signature 0x67\n  material 0 0 0\n    controller 1 2 a\n"
                              "    controller 1 2 b\n  geoset material=0\n    positions -1 -1 0  1 -1 0  0 1 0\n"
                              "    normalv 0 0 1  0 0 1  0 0 1\n    indices 0 1 2\n    groups 3:1\n    bones 0\n"
                              "  end\nend\nanimation\n  signature 0x67\n  bone 0 0 0 flags=0x0\n"
                              "  sequence 1 0 20000 0 0 0 0\nend\nnames 3008 " + PackedText(material) + "\n";
    ModelInstance* m = Make(Model(0x610B, model));
    ASSERT_TRUE(m->flags & kModelBuilt);
    ASSERT_EQ(m->geometry->controllers.size(), 2u);
    struct Case {
        uint32_t key;
        std::vector<uint32_t> controllers;
    } const cases[] = {
        {0, {0, 1}},          // no effects: the material's own
        {3, {1}},             // the record's controller constant
        {9, {0, 1}},          // no effect 9: the slot falls back, with the material's own
        {0x0309, {0, 1}},     // {9, 3} is no key of the table either
        {2, {}},              // the impostor key: none, though its record names one
        {1, {}},              // translucent without a record: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ModelMaterialSet* s = nullptr;
        uint32_t flags = 0;
        ModelMaterialSetGet(m->geometry, c.key, m->textures, 0, &s, &flags);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->rangeStart.size(), 1u);
        const std::vector<uint32_t> got(s->controllers.begin() + s->rangeStart[0],
                                        s->controllers.begin() + s->rangeEnd[0]);
        EXPECT_EQ(got, c.controllers);
        ModelMaterialSetRelease(s);
    }
}

// The effect key of a material loaded by path is its path relative to the art root as the
// platform writes it, lower case, the leading ".\" dropped.
TEST(MdlEffectKey, IsThePathRelativeToTheArtRoot) {
    struct Case {
        const wchar_t *root, *path;
        bool made;
        const wchar_t* key;
    } const cases[] = {
        {L"C:\\art\\", L"C:\\art\\Chars\\Hero.mat", true, L"chars\\hero.mat"},
        {L"C:\\art\\", L"c:\\ART\\chars\\hero.mat", true, L"chars\\hero.mat"},
        {L"C:\\art\\", L"C:\\art\\hero.mat", true, L"hero.mat"},
        {L"C:\\art\\", L"C:\\other\\hero.mat", true, L"\\other\\hero.mat"}, // finds no entry
        {L"C:\\art\\", L"D:\\art\\hero.mat", false, L""},
        {L"", L"C:\\art\\hero.mat", false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + std::wcslen(c.path)));
        std::wstring key;
        EXPECT_EQ(ModelEffectKeyOfPath(c.root, c.path, &key), c.made);
        if (c.made) {
            EXPECT_EQ(key, c.key);
        }
    }
}

// A stage of no texture takes the white default: the renderer's operations material takes a
// texture on every stage.
TEST_F(MdlMaterialSetTest, AnEffectStageWithoutATextureIsWhite) {
    HvLogLines log;
    ModelMaterialSet* s = SetWithEffect("effect 5 0\n  stage 4 2 0 0 -1\n", 0x610C, 5);
    ASSERT_EQ(s->key, 5u);
    EXPECT_EQ(log.Count(L"no effect found"), 0u);
    EXPECT_EQ(log.Count(L"could not be made"), 0u);
    EXPECT_NE(s->materials[0], HGrMaterial::None);
    EXPECT_NE(s->materials[0], ModelDefaultMaterial(4));
}

// A set in a geometry's list, as the cache links it.
ModelMaterialSet* LinkedSet(ModelGeometry* g, uint32_t users) {
    auto* s = new ModelMaterialSet;
    s->geometry = g;
    s->users = users;
    ModelGeometryTexturesOf(g)->sets.push_back(s);
    return s;
}

HV_CHILD_CASE(ModelSetReleasedWithoutUsers) {
    ModelMaterialSetRelease(LinkedSet(new ModelGeometry(), 0));
}
HV_CHILD_CASE(ModelSetReleasedOutsideItsList) {
    auto* s = new ModelMaterialSet;
    s->geometry = new ModelGeometry();
    s->users = 1;
    ModelMaterialSetRelease(s);
}

// A release of a set nobody holds, or of one its geometry does not list, is the program's own
// fault.
TEST(MdlMaterialSetMisuse, StopsTheProgram) {
    HvExpectAsserts({{"ModelSetReleasedWithoutUsers", "MdlTex", 800},
                     {"ModelSetReleasedOutsideItsList", "MdlTex", 801}});
}

// The plain set (key 0, no textures) of a new geometry, held once.
ModelMaterialSet* HeldSet(ModelGeometry* g) {
    ModelMaterialSet* s = nullptr;
    uint32_t flags = 0;
    const HGrTexture none[6] = {};
    ModelMaterialSetGet(g, 0, none, 0, &s, &flags);
    return s;
}

// The program does release a geometry under a live instance (the agent views' teardown): the set
// in use is unlinked from it and keeps its materials; its last release destroys it.
TEST_F(MdlMaterialSetTest, ASetInUseOutlivesItsGeometryUntilItsLastRelease) {
    auto* g = new ModelGeometry();
    ModelMaterialSet* s = HeldSet(g);
    ASSERT_NE(s, nullptr);
    delete g;
    EXPECT_EQ(s->geometry, nullptr);
    EXPECT_EQ(ModelMaterialSetsIdle(), 0u);
    ModelMaterialSetRelease(s);
    EXPECT_EQ(ModelMaterialSetsIdle(), 0u) << "destroyed at once, not kept idle";
}

TEST_F(MdlMaterialSetTest, AGeometryTakesItsIdleSetsWithIt) {
    auto* g = new ModelGeometry();
    ModelMaterialSet* s = HeldSet(g);
    ASSERT_NE(s, nullptr);
    ModelMaterialSetRelease(s);
    EXPECT_EQ(ModelMaterialSetsIdle(), 1u);
    delete g;
    EXPECT_EQ(ModelMaterialSetsIdle(), 0u);
}

} // namespace

} // namespace model_mdl_material_set_test
