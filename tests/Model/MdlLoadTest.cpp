// Opening the expanded stream of model files: expansion when stream 2 is missing (and again
// after a failed expansion), the no-rebuild flag, paths, the messages, the images of a stored
// file and the impostor distance.
#include "Base/rtl/File.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlLoad.h"
#include "tests/Model/ModelArchiveTest.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// A stored file of one triangle; damaged with a trailing byte in its geometry.
MdlBytes Triangle(uint32_t type, bool damaged, std::map<uint32_t, MdlBytes> more = {}) {
    MdlGeometryDesc g;
    MdlGeosetDesc s;
    s.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    s.normals = {MdlPackUnitVector(0, 0, 1), MdlPackUnitVector(0, 0, 1), MdlPackUnitVector(0, 0, 1)};
    s.indices = {0, 1, 2};
    // One group takes all three vertices and names one bone, so the counts here must agree with
    // the positions above and the single bone reference below.
    s.groupCounts = {3};
    s.groupBones = {1};
    s.boneRefs = {0};
    g.geosets.push_back(s);
    more[3000] = MdlBuildGeometry(g);
    // The extra byte goes in before the file is built around the chunk, so only the geometry is
    // damaged.
    if (damaged) more[3000].push_back(0);
    return MdlBuildFile(type, more);
}

class MdlLoadTest : public ModelArchiveTest {
protected:
    // The handle is closed at once, so a test can delete or store the file again after a
    // successful open.
    static bool Opens(const std::wstring& name, uint32_t flags) {
        HFile f = ModelFileOpenBloated(name.c_str(), flags);
        if (f == HFile::None) return false;
        HandleClose(f);
        return true;
    }

};

TEST_F(MdlLoadTest, AMissingExpandedStreamIsBuiltOnce) {
    Store(5, 0, Triangle(2, false));
    // This must come before the plain open, which would build the stream; the next check shows
    // that the refused open left nothing behind.
    EXPECT_FALSE(Opens(Packed(5), kFileAccessRead | kModelOpenNoRebuild));
    EXPECT_FALSE(FileExistsId(HArchive::None, 5, MDL_STREAM_BLOATED_MODEL));
    EXPECT_TRUE(Opens(Packed(5), kFileAccessRead));
    // The same expansion also writes the collision stream.
    EXPECT_TRUE(FileExistsId(HArchive::None, 5, MDL_STREAM_COLLISION));
    // Once built, the stream opens as it is, even with the stored stream gone.
    ASSERT_EQ(FileDeleteId(HArchive::None, 5), 1);
    HvLogLines log;
    // With the file deleted, even an open that may rebuild fails, and it logs a single line.
    EXPECT_FALSE(Opens(Packed(5), kFileAccessRead));
    EXPECT_EQ(HvLogLines::Count(L"could not be opened"), 1u);
}

TEST_F(MdlLoadTest, AFileThatFailedToExpandIsExpandedAgainOnEveryOpen) {
    Store(6, 0, Triangle(2, true));
    for (int round = 0; round < 2; ++round) {
        // A new capture each round keeps the counts per open: all three messages appearing once
        // again in round 1 show that the first failure was not remembered.
        HvLogLines log;
        EXPECT_FALSE(Opens(Packed(6), kFileAccessRead));
        EXPECT_EQ(HvLogLines::Count(L"Model Decomp failed on"), 1u) << round;
        EXPECT_EQ(HvLogLines::Count(L"' did not expand"), 1u);
        EXPECT_EQ(HvLogLines::Count(L"could not be opened"), 1u);
    }
    // A repaired stored stream then expands.
    Store(6, 0, Triangle(2, false));
    EXPECT_TRUE(Opens(Packed(6), kFileAccessRead));
}

TEST_F(MdlLoadTest, PathsOpenAsFiles) {
    const MdlBytes file = Triangle(2, false);
    const std::wstring path = m_temp.Path(L"hero.mdl");
    int err = -1;
    HFile f = FileOpen(path.c_str(), kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    FileWriteAll(f, file.data(), uint32_t(file.size()));
    HandleClose(f);
    EXPECT_TRUE(Opens(path, kFileAccessRead));
    HvLogLines log;
    // With the no-rebuild flag a missing path fails silently; the same open without it logs the
    // one line counted below.
    EXPECT_FALSE(Opens(m_temp.Path(L"missing.mdl"), kFileAccessRead | kModelOpenNoRebuild));
    EXPECT_EQ(HvLogLines::Count(L"could not be opened"), 0u);
    EXPECT_FALSE(Opens(m_temp.Path(L"missing.mdl"), kFileAccessRead));
    EXPECT_EQ(HvLogLines::Count(L"could not be opened"), 1u);
}

TEST_F(MdlLoadTest, TheLoadFailureNamesPackedFilesByTheirId) {
    HvLogLines log;
    // A packed name is logged as its id in six hex digits, a path as it stands, each with the code
    // in parentheses.
    ModelLogLoadFailure(Packed(0x1234).c_str(), 6);
    ModelLogLoadFailure(L"models\\hero.mdl", 11);
    EXPECT_EQ(HvLogLines::Count(L"Model: load failed on '0x001234' (6)"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Model: load failed on 'models\\hero.mdl' (11)"), 1u);
}

TEST_F(MdlLoadTest, ImagesOfTheStoredStream) {
    // File 7 carries one image chunk, so only the first image stream appears; file 8 has none and
    // gives 0.
    Store(7, 0, Triangle(5, false, {{4003, {'a', 'b'}}}));
    Store(8, 0, Triangle(5, false));
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(7), 1u);
    EXPECT_TRUE(FileExistsId(HArchive::None, 7, MDL_STREAM_UI_IMAGE));
    EXPECT_FALSE(FileExistsId(HArchive::None, 7, MDL_STREAM_UI_IMAGE2));
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(8), 0u);
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(9), 0u); // no such file
}

// The larger of twice the radius and the top is scaled by about 6.788, then held to 3000 to 16000.
// Radius 10 with top 72 gives about 489, raised to 3000; radius 2000 gives about 27151, cut to
// 16000; radius 300 gives about 4073 and stays. A NaN in either bound ends at 3000.
TEST(MdlImpostor, DistanceIsScaledAndHeld) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float radius, top, distance;
    } cases[] = {
        {10, 72, 3000}, {2000, 100, 16000}, {300, 72, 600 * 5.2083335f * 1.3032253f}, {100, 1000, 1000 * 5.2083335f * 1.3032253f},
        {nan, 72, 3000}, {0, nan, 3000},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ModelImpostorDistance(c.radius, c.top), c.distance) << c.radius;
}

} // namespace
