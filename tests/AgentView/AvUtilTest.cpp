// Agent view utilities: the ray test against an agent's cylinder, angle wrapping, the frame's
// camera and the log lines (the localised one through a string file in a scratch archive).
#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Const/ConstText.h"
#include "Engine/AgentView/AvUtil.h"
#include "Os/OsWin.h"
#include "Text/TextApi.h"
#include "Text/TextFile.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(AvAngleWrap, TakesOneStepIntoMinusPiToPi) {
    const struct {
        float in, want;
    } cases[] = {
        {4.0f, 4.0f - 6.2831855f}, {7.0f, 0.7168145f}, {-4.0f, -4.0f + 6.2831855f}, {-7.0f, -0.7168145f},
        {1.0f, 1.0f},              {3.1415927f, 3.1415927f}, {-3.1415927f, -3.1415927f}, {20.0f, 20.0f - 6.2831855f},
    };
    for (auto c : cases) EXPECT_FLOAT_EQ(AngleWrap(c.in), c.want) << c.in;
}

TEST(AvIntersectCylinder, HitsWithinTheDistanceBetweenTheHeights) {
    // The cylinder of radius 10 around (0, 0), heights 0 and 100.
    const Vector3 centre{0, 0, 50};
    const struct {
        Vector3 origin, direction;
        float distance;
        uint32_t hit;
        float after;
    } cases[] = {
        {{-50, 0, 50}, {1, 0, 0}, 1000, 1, 40},    // straight through
        {{-50, 0, 50}, {1, 0, 0}, 50, 1, 40},      // the exit lies beyond, the entry does not
        {{-50, 0, 50}, {1, 0, 0}, 30, 0, 30},      // both beyond the distance
        {{-50, 0, 0}, {1, 0, 0}, 1000, 0, 1000},   // at height 1
        {{-50, 0, -5}, {1, 0, 0}, 1000, 0, 1000},  // below it
        {{-50, 0, 100}, {1, 0, 0}, 1000, 0, 1000}, // not below height 2
        {{-50, 0, 99}, {1, 0, 0}, 1000, 1, 40},
        {{-50, 0, -10}, {1, 0, 1}, 1000, 1, 40},   // climbing: z 30 at the entry, 50 at the exit
        {{-50, 0, -80}, {1, 0, 1}, 1000, 0, 1000}, // climbing but still at or below height 1
        {{0, 0, 50}, {1, 0, 0}, 1000, 1, -10},     // from inside: the entry lies behind
        {{-50, 20, 50}, {1, 0, 0}, 1000, 0, 1000}, // beside the circle
        {{0, 0, 200}, {0, 0, -1}, 1000, 0, 1000},  // no horizontal direction
    };
    for (const auto& c : cases) {
        float d = c.distance;
        EXPECT_EQ(AvIntersectCylinder(centre, c.origin, 10, 0, 100, c.direction, &d), c.hit)
            << c.origin.x << "," << c.origin.y << "," << c.origin.z;
        EXPECT_NEAR(d, c.after, 1e-3f) << c.origin.x << "," << c.origin.y << "," << c.origin.z;
    }
}

HV_CHILD_CASE(AvCameraBeforeTheFirstFrame) {
    const Vector3* p = AgentViewGetCameraPosition();
    const Vector2* d = AgentViewGetCameraDir2();
    if (p->x != 0 || p->y != 0 || p->z != 0 || d->x != 0 || d->y != 0) std::exit(3);
    if (AgentViewGetCameraDistance({3, 4, 0}) != 5.0f) std::exit(4);
}

TEST(AvCamera, IsZeroBeforeTheFirstFrameThenTheLastStored) {
    const HvChildResult r = HvRunChild("AvCameraBeforeTheFirstFrame");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    AvUtilStoreCamera({1, 2, 3}, {0, 1});
    AvUtilStoreCamera({10, 20, 30}, {1, 0});
    EXPECT_FLOAT_EQ(AgentViewGetCameraPosition()->y, 20.0f);
    EXPECT_FLOAT_EQ(AgentViewGetCameraDir2()->x, 1.0f);
    EXPECT_FLOAT_EQ(AgentViewGetCameraDistance({13, 24, 30}), 5.0f);
}

TEST(AvLog, PrintfFormatsIntoTwoHundredFiftySixCharacters) {
    HvLogLines log;
    AvLogPrintf(2, L"Agent %u: %s", 17u, L"no model");
    const std::wstring longText(400, L'x');
    AvLogPrintf(2, L"%s", longText.c_str());
    ASSERT_EQ(HvLogLines::Lines().size(), 2u);
    EXPECT_EQ(HvLogLines::Lines()[0], L"Agent 17: no model");
    EXPECT_EQ(HvLogLines::Lines()[1], std::wstring(255, L'x'));
}

void NoLoader(uint32_t) {}

// A scratch archive as the default archive holding the string file of ids 1024 to 2047.
class AvLogTextTest : public testing::Test {
protected:
    void SetUp() override {
        std::wstring dir = m_temp.Root();
        dir.pop_back();
        int err = -1;
        archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(archive, HArchive::None);
        FileSetDefaultArchive(archive);
        context = PropContextCreate(PropInteractive);
        PropSetCurrent(context);
        std::vector<std::wstring> strings(kConstTextStringsPerFile);
        strings[kAvLogTextId - 1024] = L"%str1% - %str2%";
        strings[kName - 1024] = L"Tamsin";
        Array<uint8_t> bytes;
        for (const std::wstring& s : strings) ASSERT_TRUE(TextFilePackString(bytes, s.c_str(), 0));
        HFile f = FileOpenArchiveFile(HArchive::None, ConstTextFileId(0, 1), 0, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, bytes.Data(), bytes.Count()), 1);
        HandleClose(f);
        TextSetLoader(&NoLoader, kConstTextStringsPerFile);
        TextSetLanguageFiles(0, kConstTextFilesPerRow, ConstTextGetFileIds(0));
    }
    void TearDown() override {
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
        FileSetDefaultArchive(HArchive::None);
        HandleClose(archive);
    }
    static constexpr TextId kName = 1865;
    HvTempDir m_temp;
    HArchive archive = HArchive::None;
    PropContext* context = nullptr;
};

TEST_F(AvLogTextTest, LogsTheLocalisedLineOnceItIsDecoded) {
    HvLogLines log;
    AvLogText(2, TextEncode(kName), L"health %d of %d", 40, 120);
    // The string file loads on the file layer's workers: pump the text cache until it delivers.
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (HvLogLines::Count(L"Tamsin") == 0 && GetTickCount64() < deadline) {
        TextUpdate(10);
        if (HvLogLines::Count(L"Tamsin") == 0) Sleep(1);
    }
    EXPECT_EQ(HvLogLines::Count(L"Tamsin - health 40 of 120"), 1u);
}

} // namespace
