// The component texture cache (half, full, synthesized) and the creature models with their
// shared class skins.
#include "Engine/Composite/CpsMonster.h"
#include "Engine/Composite/CpsTest.h"
#include "Engine/Gr/GrTest.h"
#include "tests/Composite/CpsTestSupport.h"

#include <gtest/gtest.h>

using namespace cpstest;

namespace {

// A creature model: one link location, bounds 2 inches high, a hit-test mesh.
const char kCreature[] = R"(geometry
  signature 0x50
  modelflags 0x10
  hitindices 0 2 1  0 3 2
  hitpositions -10 -10 0  10 -10 0  10 10 0  -10 10 0
end
animation
  signature 0x50
  bounds 0 10 2 0
  link 0x0932B878 0 0 1 0 0
  bone 0 0 0 flags=0x0
  sequence 4 0 10 0 0 0 0
end
)";

// A skeleton file with its bones in parent form, and a body piece for it.
const char kSkeleton[] = R"(animation
  signature 0x4C41
  flags 0x1
  palette 0x0
  link 21 0.5 0 0 3 1
  bone 0 0 40 flags=0x0
  bone 0 0 55 flags=0x1
  bone 6 0 60 flags=0x2
  bone 14 0 55 flags=0x3
  bone 0 0 65 flags=0x2
  bone -3 0 35 flags=0x1
  vistrack 0 0 0 1
  vistrack 0 0 0 1
  sequence 1 0 100000 0 0 0 0
end
)";
const char kPiece[] = R"(names 3003 body.tga
geometry
  signature 0x4C41
  texgroup 0 1 0 0
    texref 0 0 0 0 0
  visobject 0:0
  geoset material=0
    texsets 1
    positions -5 0 40  5 0 40  5 0 55  -5 0 55
    normalv 0 -1 0  0 -1 0  0 -1 0  0 -1 0
    uv 0 1  1 1  1 0  0 0
    indices 0 1 2  0 2 3
    groups 2:1 2:1
    bones 0 1
    seams 2 1 1  3 1 0
  end
end
)";

class CpsCacheTest : public CompositeTest {
protected:
    void Close(HGrTexture& t) {
        if (t != HGrTexture::None) GrTextureClose(t);
        t = HGrTexture::None;
    }
};

TEST_F(CpsCacheTest, HalfResolutionComesFromTheNextFileId) {
    Store(101, TextureBytes({8, 8}, 0xFF102030));
    Store(100, TextureBytes({16, 16}, 0xFF405060));
    uint32_t synthesized = 9;
    HGrTexture t = CompositeTextureGet(100, kCompositeTexHalf, &synthesized);
    ASSERT_NE(t, HGrTexture::None);
    EXPECT_EQ(synthesized, 0u);
    EXPECT_EQ(TextureSize(t).width, 8u);
    EXPECT_EQ(TexturePixel(t), 0xFF102030u);
    EXPECT_TRUE(CompositeCacheHas(100 | 0x80000000u, nullptr));
    EXPECT_FALSE(CompositeCacheHas(100, nullptr));
    // The same request shares the cached texture; the full request is its own entry.
    HGrTexture again = CompositeTextureGet(100, kCompositeTexHalf, nullptr);
    EXPECT_EQ(GrTextureGetImage(again, nullptr, nullptr, nullptr), GrTextureGetImage(t, nullptr, nullptr, nullptr));
    HGrTexture full = CompositeTextureGet(100, 0, nullptr);
    EXPECT_EQ(TextureSize(full).width, 16u);
    EXPECT_EQ(CompositeCacheCount(0), 2u);
    // Half made from the full file by dropping its top level (no file 151 needed).
    Store(150, TextureBytes({16, 16}, 0xFF708090));
    uint32_t levels = 0;
    HGrTexture dropped = CompositeTextureGet(150, kCompositeTexHalf | kCompositeTexAlternate, nullptr);
    EXPECT_EQ(TextureSize(dropped, &levels).width, 8u);
    EXPECT_EQ(levels, GrImageGetLevelCount({8, 8}));
    EXPECT_EQ(TexturePixel(dropped), 0xFF708090u);
    EXPECT_TRUE(CompositeCacheHas(150 | 0x80000000u, nullptr));
    for (HGrTexture* x : {&t, &again, &full, &dropped}) Close(*x);
    CompositeCacheClear();
    EXPECT_EQ(CompositeCacheCount(0), 0u);
}

TEST_F(CpsCacheTest, MissingFullFileIsSynthesizedUntilItArrives) {
    Store(201, TextureBytes({8, 8}, 0xFF00FF00));
    uint32_t synthesized = 0, levels = 0;
    HGrTexture t = CompositeTextureGet(200, kCompositeTexAlternate, &synthesized);
    ASSERT_NE(t, HGrTexture::None);
    EXPECT_EQ(synthesized, 1u);
    const ImgSize size = TextureSize(t, &levels);
    EXPECT_EQ(size.width, 16u);
    EXPECT_EQ(size.height, 16u);
    EXPECT_EQ(levels, GrImageGetLevelCount({8, 8}) + 1);
    EXPECT_EQ(TexturePixel(t), 0xFF00FF00u);
    uint32_t cached = 0;
    ASSERT_TRUE(CompositeCacheHas(200, &cached));
    EXPECT_EQ(cached, 1u);
    // Still missing: the synthesized texture again; a plain full request sees it too.
    HGrTexture again = CompositeTextureGet(200, 0, &synthesized);
    EXPECT_EQ(synthesized, 1u);
    Close(again);
    // The full file arrives: the node is replaced by the file's texture.
    Store(200, TextureBytes({32, 32}, 0xFFFF0000));
    HGrTexture full = CompositeTextureGet(200, kCompositeTexAlternate, &synthesized);
    EXPECT_EQ(synthesized, 0u);
    EXPECT_EQ(TextureSize(full).width, 32u);
    ASSERT_TRUE(CompositeCacheHas(200, &cached));
    EXPECT_EQ(cached, 0u);
    EXPECT_EQ(CompositeCacheCount(0), 1u);
    // The texture handed out earlier stays usable.
    EXPECT_EQ(TextureSize(t).width, 16u);
    Close(t);
    Close(full);
}

TEST_F(CpsCacheTest, MissingFilesAreLoggedAndUnusableIdsRefused) {
    HvLogLines log;
    HGrTexture t = CompositeTextureGet(300, kCompositeTexHalf, nullptr);
    EXPECT_NE(t, HGrTexture::None); // the renderer's placeholder for a file not in
    EXPECT_EQ(log.Count(L"Composite texture file 301 missing."), 1u);
    Close(t);
    // Neither file: the synthesis fails and the missing full file is loaded as such.
    t = CompositeTextureGet(400, kCompositeTexAlternate, nullptr);
    EXPECT_EQ(log.Count(L"Composite texture file 400 missing."), 1u);
    Close(t);
    EXPECT_EQ(CompositeTextureSynthesize(999), HGrTexture::None);
    for (FileId id : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        uint32_t synthesized = 7;
        EXPECT_EQ(CompositeTextureGet(id, 0, &synthesized), HGrTexture::None);
        EXPECT_EQ(synthesized, 0u);
    }
}

class CpsCreatureTest : public CpsCacheTest {
protected:
    void SetUp() override {
        CpsCacheTest::SetUp();
        Model(500, kCreature);
        Store(510, TextureBytes({8, 8}, 0xFF804020));
    }
    HModel Creature(AgentId agent, uint32_t identity) {
        HModel m = CompositeMonsterGetModel(agent, identity, {0, 0, 0});
        handles.push_back(m);
        return m;
    }
    uint32_t Skin(HModel m) {
        HGrTexture t = HGrTexture::None;
        ModelGetTexture(m, 0, &t, nullptr);
        const uint32_t pixel = t == HGrTexture::None ? 0 : TexturePixel(t);
        Close(t);
        return pixel;
    }
};

TEST_F(CpsCreatureTest, ClassSkinIsShiftedOnceAndShared) {
    Client& c = TheClient();
    c.identities[7] = {500, 510};
    c.tints[1] = 100u << 24 | 10; // hue 10
    c.tints[2] = 100u << 24 | 10;
    HModel a = Creature(1, 7);
    EXPECT_EQ(CompositeCacheCount(1), 1u);
    const uint32_t shifted = Skin(a);
    EXPECT_NE(shifted, 0u);
    EXPECT_NE(shifted, 0xFF804020u);
    HModel b = Creature(2, 7);
    EXPECT_EQ(CompositeCacheCount(1), 1u);
    EXPECT_EQ(Skin(b), shifted); // the cached texture, not shifted a second time
    HGrTexture ta = HGrTexture::None, tb = HGrTexture::None;
    ModelGetTexture(a, 0, &ta, nullptr);
    ModelGetTexture(b, 0, &tb, nullptr);
    EXPECT_EQ(GrTextureGetImage(ta, nullptr, nullptr, nullptr), GrTextureGetImage(tb, nullptr, nullptr, nullptr));
    Close(ta);
    Close(tb);
}

TEST_F(CpsCreatureTest, PlainClassesAreNotCachedAndShiftsWithoutSkinAreLogged) {
    Client& c = TheClient();
    c.identities[8] = {500, 0};
    Creature(3, 8); // tint 0, 0, 0 and no skin file
    EXPECT_EQ(CompositeCacheCount(1), 0u);
    c.tints[4] = 100u << 24 | 0x20 << 8; // saturation only
    HvLogLines log;
    Creature(4, 8);
    EXPECT_EQ(log.Count(L"Monster class 8 specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  "
                        L"FileId=1f4."),
              1u);
    EXPECT_EQ(CompositeCacheCount(1), 0u);
    // A class without a definition record still gets a model.
    HModel m = Creature(5, 99);
    EXPECT_NE(m, HModel::None);
}

TEST_F(CpsCreatureTest, CompositeLookReadsAtMostEightGeometryIds) {
    Client& c = TheClient();
    Model(520, kSkeleton);
    for (FileId id = 601; id <= 609; ++id) Model(id, kPiece);
    c.identities[9] = {520, 0};
    c.looks[6] = {0, 0, 0, 0, 4};
    c.composites[6] = {601, 602, 603, 604, 605, 606, 607, 608, 609};
    HvLogLines log;
    Creature(6, 9);
    EXPECT_EQ(log.Count(L"CharCliCharacterEnumCompositeData() returned more than 7 composite ids and the model "
                        L"geometry was truncated."),
              1u);
    EXPECT_EQ(c.enumCalls, 8u);
    // The eight files were combined into the creature's model; the ninth was not read.
    for (FileId id : {601u, 608u, 609u}) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name), id == 609 ? 0u : 1u) << id;
    }
    // Seven ids: no truncation line.
    c.looks[7] = {0, 0, 0, 0, 4};
    c.composites[7] = {601, 602, 603, 604, 605, 606, 607};
    c.enumCalls = 0;
    Creature(7, 9);
    EXPECT_EQ(c.enumCalls, 8u); // seven ids and the end
    EXPECT_EQ(log.Count(L"truncated"), 1u);
    // Ids that name no file are skipped.
    c.looks[8] = {0, 0, 0, 0, 4};
    c.composites[8] = {0, 0xFFFFFFFFu, 0x80000000u};
    Creature(8, 9);
    EXPECT_EQ(log.Count(L"not a usable file id; skipped"), 3u);
}

TEST_F(CpsCreatureTest, SpecialModelsOutsideInstancesOfType0) {
    Client& c = TheClient();
    c.identities[10] = {500, 0};
    const struct {
        uint32_t lookFlags, instanceType;
        bool createFlag4, variable;
    } cases[] = {
        {0x8000, 0, true, true},
        {0x8000, 1, false, true},
        {0x0, 0, false, false},
    };
    AgentId agent = 40;
    for (const auto& k : cases) {
        c.looks[agent] = {0, 0, 0, 0, k.lookFlags};
        c.instanceType = k.instanceType;
        ModelInstance* m = ModelFromHandle(Creature(agent, 10));
        EXPECT_EQ((m->flags & 4) != 0, k.createFlag4) << k.lookFlags << " " << k.instanceType;
        bool set = false;
        for (uint32_t i = 0; i < m->soundArguments.Count(); ++i)
            set = set ||
                  (m->soundArguments[i].key == kCompositeMonsterSpecialVariable && m->soundArguments[i].value == 1);
        EXPECT_EQ(set, k.variable) << k.lookFlags << " " << k.instanceType;
        ++agent;
    }
}

TEST_F(CpsCreatureTest, CompositeTakesTheGeometryOfTheAgentsLook) {
    Client& c = TheClient();
    Model(520, kSkeleton);
    for (FileId id = 601; id <= 603; ++id) Model(id, kPiece);
    c.identities[11] = {520, 0};
    c.looks[50] = {0, 0, 0, 0, 4};
    c.composites[50] = {601};
    auto* composite = new CICompositeMonster(50, 11, {0, 0, 0}, nullptr, nullptr);
    composite->AddRef();
    auto cached = [](FileId id) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        return ModelCacheContains(kModelKindGeometry, name);
    };
    EXPECT_EQ(cached(601), 1u);
    EXPECT_EQ(cached(602), 0u);
    c.composites[50] = {602, 603};
    composite->SetGeometryFromAgent(50);
    EXPECT_EQ(cached(602), 1u);
    EXPECT_EQ(cached(603), 1u);
    // A look without composite ids changes nothing and reads nothing.
    c.looks[50] = {0, 0, 0, 0, 0};
    c.enumCalls = 0;
    composite->SetGeometryFromAgent(50);
    EXPECT_EQ(c.enumCalls, 0u);
    composite->Release();
}

} // namespace
