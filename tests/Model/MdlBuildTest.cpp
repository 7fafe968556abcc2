// Model graphics build: which files draw, the shared level geosets, tag, ready state, texture
// slots, the streak-only model and the placeholder.
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlInstance.h"
#include "tests/Model/ModelGraphicsTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kGeoset[] = R"(  texgroup 0 1 0 0
  geoset material=0
    positions -1 -1 0  1 -1 0  0 1 0  0 0 8
    normalv 0 -1 0  1 0 0  0 1 0  0 0 1
    indices 0 1 3  1 2 3  2 0 3
    groups 4:1
    bones 0
  end
)";
const char kAnimation[] = R"(animation
  signature 0x50
  link 7 0 0 8 0 0
  bone 0 0 0 flags=0x0
  sequence 1 0 20000 0 0 0 0
end
)";
const std::string kStreak = "  texgroup 0 1 0 0\n  streak 0000000000000000ffffffff00000000\n  endpoint " +
                            std::string(168, '0') + "\n";

class MdlBuildTest : public ModelGraphicsTest {
protected:
    // Stores a model from its geometry lines and animation text; its packed name.
    std::wstring Model(FileId id, const std::string& geometry, const std::string& animation = kAnimation) {
        return ModelGraphicsTest::Model(id, "geometry\n  signature 0x50\n" + geometry + "end\n" + animation);
    }
};

TEST_F(MdlBuildTest, AGeosetBuildsOnePartWithItsLevelsShared) {
    const std::wstring name = Model(0x71, kGeoset);
    ModelInstance* a = Make(name);
    ModelInstance* b = Make(name, kModelReadyChecked);
    ASSERT_TRUE(a->flags & kModelBuilt);
    EXPECT_EQ(ModelHasGraphics(handles[0]), 1u);
    ASSERT_NE(a->built, nullptr);
    EXPECT_EQ(a->built->parts, 1u);
    const ModelGeometryGraphics* gg = ModelGeometryGraphicsOf(a->geometry);
    ASSERT_NE(gg, nullptr);
    ASSERT_EQ(gg->levels.size(), 3u);
    // Equal index counts: one geoset at all three levels, shared by both instances.
    EXPECT_NE(gg->levels[0], HGrGeoset::None);
    EXPECT_EQ(gg->levels[1], gg->levels[0]);
    EXPECT_EQ(gg->levels[2], gg->levels[0]);
    EXPECT_EQ(a->geometry, b->geometry);
    // The tag: the file id under 0xF; a model created with 0x20 is ready at once.
    EXPECT_EQ(GrModelGetTag(GrModelFromHandle(a->graphics)), 0xF0000071u);
    EXPECT_EQ(a->detail & 0x27u, 0x1u);
    EXPECT_EQ(b->detail & 0x27u, 0x21u);
}

TEST_F(MdlBuildTest, AStreakAloneBuildsOnePart) {
    ModelInstance* m = Make(Model(0x72, kStreak));
    ASSERT_TRUE(m->flags & kModelBuilt);
    ASSERT_NE(m->built, nullptr);
    EXPECT_EQ(m->built->parts, 1u);
    EXPECT_EQ(m->built->streaks.size(), 1u);
    EXPECT_EQ(m->built->streakPart, 0u);
}

TEST_F(MdlBuildTest, ACompositeModelIsTaggedUnderE) {
    // A composite's geometry is its own, without a name; once it has something to draw (here
    // the records of a streak model, as a combine would leave them) its tag has 0xE on top.
    const std::wstring name = Model(0x79, kStreak);
    ModelInstance* donor = Make(name);
    HModel h = ModelCreateComposite(name.c_str(), {0, 0, 0}, 0, nullptr);
    handles.push_back(h);
    ModelInstance* m = ModelFromHandle(h);
    ASSERT_TRUE(m->ownsGeometry);
    EXPECT_FALSE(m->flags & kModelBuilt); // nothing combined yet: the column
    EXPECT_EQ(GrModelGetTag(GrModelFromHandle(donor->graphics)) >> 28, 0xFu);
    static_cast<ModelGeometryData&>(*m->geometry) = static_cast<const ModelGeometryData&>(*donor->geometry);
    m->geometry->graphicsState = nullptr; // the donor's per-geometry objects stay the donor's
    ModelReleaseGraphics(m);
    ModelBuildGraphics(m);
    ASSERT_TRUE(m->flags & kModelBuilt);
    EXPECT_EQ(GrModelGetTag(GrModelFromHandle(m->graphics)) >> 28, 0xEu);
    EXPECT_EQ(GrModelGetTag(GrModelFromHandle(m->graphics)) & 0x0FFFFFFFu, 0x79u);
}

TEST_F(MdlBuildTest, NothingToDrawOrNoSequencesGivesThePlaceholder) {
    const struct {
        FileId id;
        std::string geometry, animation;
    } cases[] = {
        {0x73, "", kAnimation},
        {0x74, kStreak, ""},
        {0x75, kGeoset, ""},
    };
    for (const auto& c : cases) {
        ModelInstance* m = Make(Model(c.id, c.geometry, c.animation));
        EXPECT_FALSE(m->flags & kModelBuilt) << c.id;
        EXPECT_EQ(m->built, nullptr) << c.id;
        EXPECT_NE(m->graphics, HGrModel::None) << c.id; // the column
        EXPECT_EQ(ModelHasGraphics(handles.back()), 0u) << c.id;
    }
}

TEST_F(MdlBuildTest, IdentityAndProjectionSlotsFollowTheTextureAnimations) {
    const std::string anims = R"(animation
  signature 0x50
  bone 0 0 0 flags=0x0
  sequence 1 0 20000 0 0 0 0
  texanim 0 0 0 0 5
  texanim 0 0 0 0 6
end
)";
    const struct {
        FileId id;
        const char* flags;
        uint32_t identity, projection;
    } cases[] = {
        {0x76, "  modelflags 0x18000\n", 2, 3},
        {0x77, "  modelflags 0x10000\n", 0xFFFFFFFFu, 2},
        {0x78, "  modelflags 0x8000\n", 2, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        ModelInstance* m = Make(Model(c.id, std::string(c.flags) + kGeoset, anims));
        ASSERT_NE(m->built, nullptr) << c.id;
        EXPECT_EQ(m->built->identitySlot, c.identity) << c.id;
        EXPECT_EQ(m->built->projectionSlot, c.projection) << c.id;
        EXPECT_TRUE(m->flags & kModelAnimates) << c.id;
    }
}

} // namespace
