// Tabards: one id and one material per distinct key shared by the controls, acquire before
// release, ids reused last-freed first, the own-guild style following the guild service, the
// 1 : 2 size rule and the painter called on the first draw.
#include "tests/Ui/UiArtHarness.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTabard.h"
#include "Ui/UiTest.h"

#include <cstring>
#include <vector>

namespace {

struct Painted {
    uint32_t variant;
    bool blank;
    uint32_t user;
};

std::vector<Painted>& PaintLog() {
    static std::vector<Painted> log;
    return log;
}

const uint8_t* s_ownTabard = nullptr;

class UiTabardTest : public UiArtHarness {
public:
    void SetUp() override {
        UiArtHarness::SetUp();
        PaintLog().clear();
        s_ownTabard = nullptr;
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.CpsTabardTextureCreate = [](uint32_t) {
            // The painter's textures accept painting and unpacking.
            const Color32 c = 0xFF336699u;
            return GrTextureCreateSolidFlags(&c, kGrTexModifiable);
        };
        t.CpsTabardTexturePaint = [](HGrTexture, uint32_t variant, const uint8_t* description, uint32_t user) {
            PaintLog().push_back(Painted{variant, description == nullptr, user});
        };
        t.GuildCliGetGuildTabard = [](uint32_t) { return s_ownTabard; };
        UiNeighboursSet(&t);
    }
    void TearDown() override {
        UiArtHarness::TearDown();
        UiNeighboursSet(nullptr);
    }
    FrameId Tabard(const UiTabardRecord* record, uint32_t style = 0) {
        return CreateAt(&UiTabardProc, FrameRect{10, 10, 74, 138}, style, 1, reinterpret_cast<intptr_t>(record));
    }
};

uint32_t Acquired(uint32_t user, uint8_t first) {
    TabardKey key{};
    key.user = user;
    key.description[0] = first;
    return UiTabardAcquire(&key);
}

TEST_F(UiTabardTest, IdsAreSharedAndReusedLastFreedFirst) {
    const uint32_t live = UiTabardLiveCount();
    const uint32_t a = Acquired(1, 1), a2 = Acquired(1, 1), b = Acquired(1, 2), c = Acquired(2, 1);
    EXPECT_EQ(a, a2);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(UiTabardLiveCount(), live + 3);
    EXPECT_EQ(UiTabardGetKey(c)->user, 2u);
    EXPECT_FALSE(UiTabardRelease(a));
    EXPECT_TRUE(UiTabardRelease(a));
    EXPECT_TRUE(UiTabardRelease(c));
    // Last freed first: c's id, then a's.
    EXPECT_EQ(Acquired(3, 3), c);
    EXPECT_EQ(Acquired(4, 4), a);
    // Materials: none before the first draw; set keeps its own reference.
    EXPECT_EQ(UiTabardGetMaterial(b), HGrMaterial::None);
    const Color32 colour = 0xFF00FF00u;
    HGrMaterial m = GrMaterialCreateSolid(&colour, 0x3E0, 0);
    UiTabardSetMaterial(b, m);
    GrMaterialClose(m);
    HGrMaterial got = UiTabardGetMaterial(b);
    ASSERT_NE(got, HGrMaterial::None);
    GrMaterialClose(got);
    for (uint32_t id : {b, c, a}) EXPECT_TRUE(UiTabardRelease(id));
    EXPECT_EQ(UiTabardLiveCount(), live);
}

TEST_F(UiTabardTest, ControlsShareOneMaterialAndAcquireBeforeRelease) {
    const uint8_t description[28] = {9, 8, 7};
    const UiTabardRecord record{5, description};
    const uint32_t live = UiTabardLiveCount();
    FrameId one = Tabard(&record), two = Tabard(&record);
    EXPECT_EQ(UiTabardLiveCount(), live + 1);
    Draw();
    // Painted once, large variant, with the description and the user word.
    ASSERT_EQ(PaintLog().size(), 1u);
    EXPECT_EQ(PaintLog()[0].variant, 1u);
    EXPECT_FALSE(PaintLog()[0].blank);
    EXPECT_EQ(PaintLog()[0].user, 5u);
    EXPECT_EQ(Models(one, 5).size(), 1u);
    EXPECT_EQ(Models(two, 5).size(), 1u);
    // The controls' key names the shared id; its material is the one painted.
    TabardKey key{};
    key.user = 5;
    std::memcpy(key.description, description, sizeof description);
    const uint32_t id = UiTabardAcquire(&key);
    HGrMaterial shared = UiTabardGetMaterial(id);
    ASSERT_NE(shared, HGrMaterial::None);
    // The same tabard again keeps the id: nothing is freed or painted anew; destroying one
    // control keeps the material.
    FrameSend(one, 70, reinterpret_cast<intptr_t>(&record), 0);
    FrameDestroy(two);
    EXPECT_EQ(UiTabardLiveCount(), live + 1);
    HGrMaterial after = UiTabardGetMaterial(id);
    ASSERT_NE(after, HGrMaterial::None);
    EXPECT_EQ(GrMaterialFromHandle(after), GrMaterialFromHandle(shared));
    GrMaterialClose(after);
    GrMaterialClose(shared);
    EXPECT_FALSE(UiTabardRelease(id));
    FrameInvalidate(one);
    Draw();
    EXPECT_EQ(PaintLog().size(), 1u);
    // Another tabard: a new id; the old one is freed with its last holder.
    const UiTabardRecord blank{0, nullptr};
    FrameSend(one, 70, reinterpret_cast<intptr_t>(&blank), 0);
    EXPECT_EQ(UiTabardLiveCount(), live + 1);
    Draw();
    ASSERT_EQ(PaintLog().size(), 2u);
    EXPECT_TRUE(PaintLog()[1].blank);
    FrameDestroy(one);
    EXPECT_EQ(UiTabardLiveCount(), live);
}

TEST_F(UiTabardTest, OwnGuildStyleWaitsForTheGuildService) {
    const uint32_t live = UiTabardLiveCount();
    FrameId f = Tabard(nullptr, kUiTabardStyleOwnGuild | kUiTabardStyleSmall);
    Draw();
    EXPECT_TRUE(Models(f, 5).empty());
    EXPECT_EQ(UiTabardLiveCount(), live);
    static const uint8_t guild[28] = {1, 2, 3};
    s_ownTabard = guild;
    FrameBroadcast(kUiMsgOwnTabardChanged, 0, 0);
    FrameInvalidate(f);
    Draw();
    EXPECT_EQ(Models(f, 5).size(), 1u);
    ASSERT_EQ(PaintLog().size(), 1u);
    EXPECT_EQ(PaintLog()[0].variant, 0u); // the small variant
    EXPECT_EQ(UiTabardLiveCount(), live + 1);
    FrameDestroy(f);
    EXPECT_EQ(UiTabardLiveCount(), live);
}

// With the overlay style the painted tabard and the overlay texture make one material (two
// stages, or the plain two-texture form when the device refuses them).
TEST_F(UiTabardTest, OverlayStyleAddsTheOverlayTexture) {
    const uint8_t description[28] = {4, 4, 4};
    const UiTabardRecord record{0, description};
    FrameId plain = Tabard(&record), overlaid = Tabard(&record, kUiTabardStyleOverlay);
    Draw();
    ASSERT_EQ(PaintLog().size(), 2u); // two keys: painted once each
    ASSERT_EQ(Models(plain, 5).size(), 1u);
    ASSERT_EQ(Models(overlaid, 5).size(), 1u);
    EXPECT_NE(Models(plain, 5)[0].textureListId, Models(overlaid, 5)[0].textureListId);
    TabardKey key{};
    key.flags = kTabardKeyOverlay;
    std::memcpy(key.description, description, sizeof description);
    const uint32_t id = UiTabardAcquire(&key);
    HGrMaterial m = UiTabardGetMaterial(id);
    ASSERT_NE(m, HGrMaterial::None);
    EXPECT_TRUE(GrMaterialIsValid(GrMaterialFromHandle(m)));
    GrMaterialClose(m);
    UiTabardRelease(id);
}

TEST_F(UiTabardTest, SizeKeepsOneToTwo) {
    FrameId f = Tabard(nullptr);
    struct Case {
        float w, h, wantW, wantH;
    } cases[] = {{100, 100, 50, 100}, {20, 100, 20, 40}, {200, 300, 64, 128}, {64, 60, 30, 60}};
    for (const Case& c : cases) {
        const FrameSize s = FrameCalcSize(f, FrameSize{c.w, c.h});
        EXPECT_FLOAT_EQ(s.w, c.wantW) << c.w << " " << c.h;
        EXPECT_FLOAT_EQ(s.h, c.wantH) << c.w << " " << c.h;
    }
}

} // namespace
