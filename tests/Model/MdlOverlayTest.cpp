// The diagnostic overlays: hull colours and faces, and the second graphics model of each type
// made from a model file with a collision stream, normals, bounds, a light, a hit-test mesh and
// a sound effect.
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlOverlay.h"
#include "Engine/Model/MdlTex.h"
#include "tests/Model/ModelGraphicsTest.h"
#include "tests/support/HvLogLines.h"
#include "tools/mdl/MdlBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace model_mdl_overlay_test {

namespace {

TEST(MdlOverlayHulls, ColoursByFlagsInTheirOrder) {
    struct {
        uint32_t flags;
        Color32 colour;
    } const cases[] = {{0, 0xFF000000u},  {13, 0x6000FF00u}, {14, 0x600000FFu}, {12, 0x60CF6060u},
                       {4, 0x60FFFF00u},  {8, 0x6000FFFFu},  {3, 0x6000FF00u},  {16, 0x60000000u}};
    for (const auto& c : cases) EXPECT_EQ(ModelOverlayHullColour(c.flags), c.colour) << c.flags;
}

// A cube of half-size 10 around (0, 0, -10), outward normals: a x + b y + c z + d <= 0 inside.
const float kCube[6][4] = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -10},
                           {0, -1, 0, -10}, {0, 0, 1, 0},    {0, 0, -1, -20}};

TEST(MdlOverlayHulls, AFaceIsItsPlaneClippedByTheOthers) {
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        std::vector<Vector3> face;
        ModelOverlayHullFace(kCube, 6, i, &face);
        ASSERT_EQ(face.size(), 4u);
        for (const Vector3& p : face) {
            EXPECT_NEAR(kCube[i][0] * p.x + kCube[i][1] * p.y + kCube[i][2] * p.z + kCube[i][3], 0, 0.01f);
            EXPECT_NEAR(std::fabs(p.x), 10, 0.01f);
            EXPECT_NEAR(std::fabs(p.y), 10, 0.01f);
            EXPECT_NEAR(std::fabs(p.z + 10), 10, 0.01f);
        }
    }
    // A plane that the others cut away entirely gives no face.
    const float cut[3][4] = {{1, 0, 0, -50}, {1, 0, 0, -10}, {0, 1, 0, 0}};
    std::vector<Vector3> face;
    ModelOverlayHullFace(cut, 3, 0, &face);
    EXPECT_TRUE(face.empty());
}

// One geoset with normals and tangents (3 vertices), bounds slots 0 and 1, a light, a hit-test
// mesh of 4 positions and one sound effect outside every sequence.
const char kModel[] = R"(geometry
  signature 0x81
  texgroup 0 1 0 0
  geoset material=0
    positions -10 -10 0  10 -10 0  0 10 0
    normalv 0 0 -1  0 0 -1  0 0 -1
    indices 0 1 2
    groups 3:1
    bones 0
  end
  light 0 255 255 255 1 0 0
  hitindices 0 1 2  0 2 3
  hitpositions 0 0 0  1 0 0  1 1 0  0 1 0
end
animation
  signature 0x81
  bounds 0 20 72 0
  bounds 1 40 90 -10
  bone 0 0 0 flags=0x0
  sequence 1 0 20000 0 0 0 0
  sound 0 0xD3BDF2C9 0 0 300 100 0 -20
end
names 3004 hum.wav
)";

class MdlOverlayTest : public ModelGraphicsTest {
protected:
    void TearDown() override {
        for (HModel h : handles) HandleClose(reinterpret_cast<HandleRecord*>(h));
        handles.clear();
        ModelTexShutdown();
        ModelGraphicsTest::TearDown();
    }
    // Replaces the collision stream of a file id.
    static void Collision(FileId id, const std::map<uint32_t, MdlBytes>& chunks) {
        const MdlBytes file = MdlBuildFile(2, chunks);
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_COLLISION, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, file.data(), uint32_t(file.size())), 1);
        HandleClose(f);
    }
    static uint32_t Indices(GrModel* g, uint32_t part) {
        return GrGeosetGetIndexCount(g->parts[part].geometrySet);
    }
};

// Hull groups: the cube as kind 1 (flags 13), a hull with a plane whose normal is not a unit
// vector and one of too many planes; pathing vertices: an outline of three points (the second
// narrow), and a single point.
std::map<uint32_t, MdlBytes> CollisionChunks() {
    MdlBytes hulls;
    for (uint32_t w : {1u, 3u, 1u, 6u}) MdlPutU32(&hulls, w);
    for (const auto& p : kCube)
        for (float f : p) MdlPutF32(&hulls, f);
    for (uint32_t w : {0u, 1u}) MdlPutU32(&hulls, w);
    for (float f : {2.0f, 0.0f, 0.0f, 0.0f}) MdlPutF32(&hulls, f);
    // A hull of 257 planes (more than any real one) is left out as well.
    for (uint32_t w : {3u, 257u}) MdlPutU32(&hulls, w);
    for (uint32_t i = 0; i < 257; ++i)
        for (float f : {1.0f, 0.0f, 0.0f, -float(i)}) MdlPutF32(&hulls, f);
    MdlBytes path;
    MdlPutU32(&path, 2);
    MdlPutU32(&path, 4);
    struct {
        uint32_t flags;
        float x, y, z;
    } const points[] = {{0, 0, 0, 0}, {1, 100, 0, 0}, {2, 100, 100, 0}, {2, 500, 500, 0}};
    for (const auto& p : points) {
        MdlPutU32(&path, p.flags << 8);
        for (float f : {p.x, p.y, p.z}) MdlPutF32(&path, f);
    }
    MdlBytes summary;
    for (uint32_t w : {1u, 0u, 0u}) MdlPutU32(&summary, w);
    return {{4011, hulls}, {4004, path}, {4012, summary}};
}

TEST_F(MdlOverlayTest, EachTypeBuildsItsSecondModel) {
    const std::wstring name = Model(0x8101, kModel);
    Collision(0x8101, CollisionChunks());
    ModelInstance* m = Make(name, kModelNoSounds);
    ASSERT_TRUE(m->flags & kModelBuilt);
    ASSERT_EQ(m->animation->data.soundCount, 1u);
    HModel h = handles.back();
    // Shapes are two-sided: 6 indices per triangle; the model's own geoset has 3.
    struct Case {
        uint32_t type;
        std::vector<uint32_t> indices; // per part (0: not checked)
        std::vector<Color32> colours;  // per part (0: not checked)
    } const cases[] = {
        // The cube: 6 faces of 2 triangles in the colour of flags 13; the bad hull is left out.
        {1, {72}, {0x6000FF00u}},
        // The geoset, then the wide walls (one segment) and the narrow ones (one segment).
        {2, {3, 12, 12}, {0, 0, 0}},
        {3, {3, 12, 12, 72}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x6000FF00u}},
        // The single point's square, the wide ribbon, the narrow ribbon.
        {4, {12, 12, 12}, {0, 0, 0}},
        // A line along the normal of each of the 3 vertices; along (0, 0, -1) for the 4 of the
        // hit-test mesh.
        {5, {18}, {0}},
        {6, {24}, {0}},
        // Bounds cylinders, the light column, the sound's box and range ring.
        {7, {0}, {0}},
        {8, {0}, {0}},
        {9, {0}, {0}},
        {10, {0, 0}, {0, 0}},
    };
    HvLogLines log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        m->flags &= ~kModelChanged;
        ModelSetOverlayEffect(h, c.type);
        ASSERT_NE(m->overlayGraphics, HGrModel::None);
        EXPECT_EQ(m->flags & (kModelOverlay | kModelChanged), kModelOverlay | kModelChanged);
        GrModel* g = GrModelFromHandle(m->overlayGraphics);
        EXPECT_EQ(g->tag, 0x8101u | 0xD0000000u);
        ASSERT_EQ(g->parts.Count(), c.indices.size());
        for (uint32_t p = 0; p < c.indices.size(); ++p) {
            SCOPED_TRACE(p);
            if (c.indices[p]) {
                EXPECT_EQ(Indices(g, p), c.indices[p]);
            }
            if (c.colours[p]) {
                EXPECT_EQ(g->parts[p].color, c.colours[p]);
            }
        }
    }
    EXPECT_EQ(log.Count(L"has a plane without a unit normal"), 1u); // shapes made once per geometry
    EXPECT_EQ(log.Count(L"has 257 planes; not drawn"), 1u);
    // Another type removes the overlay.
    ModelSetOverlayEffect(h, 11);
    EXPECT_EQ(m->overlayGraphics, HGrModel::None);
    EXPECT_EQ(m->flags & kModelOverlay, 0u);
    EXPECT_EQ(m->overlayType, 11u);
}

TEST_F(MdlOverlayTest, AModelWithoutCollisionDataGetsNoHullOverlay) {
    const std::wstring name = Model(0x8102, kModel);
    Collision(0x8102, {});
    ModelInstance* m = Make(name, kModelNoSounds);
    HModel h = handles.back();
    ModelSetOverlayEffect(h, 1);
    EXPECT_EQ(m->overlayGraphics, HGrModel::None);
    EXPECT_EQ(m->flags & kModelOverlay, 0u);
    // The geometry's own parts still make overlay 2.
    ModelSetOverlayEffect(h, 2);
    ASSERT_NE(m->overlayGraphics, HGrModel::None);
    EXPECT_EQ(GrModelFromHandle(m->overlayGraphics)->parts.Count(), 1u);
}

} // namespace

} // namespace model_mdl_overlay_test
