// The progress tracker: nested shares, reports rising to the end of each popped range, no
// report without a callback, and the tracker ending with the range it started with.
#include "Engine/Services/MsProgress.h"
#include "Engine/Services/MsPathPack.h"
#include "Base/rtl/File.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<float> s_reports;
void Record(uint32_t code, void* user, float f) {
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(user, &s_reports);
    s_reports.push_back(f);
}

TEST(MsProgressTest, SharesNestAndPopsMoveToTheirEnds) {
    s_reports.clear();
    MsProgress p(&Record, &s_reports, 0.0f, 1.0f);
    p.Push(0.5f);
    EXPECT_FLOAT_EQ(p.Active().from, 0.0f);
    EXPECT_FLOAT_EQ(p.Active().to, 0.5f);
    p.Push(0.5f); // half of the half
    EXPECT_FLOAT_EQ(p.Active().to, 0.25f);
    p.Pop();
    p.Report();
    p.Push(0.5f);
    EXPECT_FLOAT_EQ(p.Active().from, 0.25f);
    EXPECT_FLOAT_EQ(p.Active().to, 0.5f);
    p.Pop();
    p.Pop();
    p.Report();
    p.Push(0.5f);
    p.Pop();
    p.Report();
    EXPECT_EQ(p.Depth(), 1u);
    ASSERT_EQ(s_reports.size(), 3u);
    EXPECT_FLOAT_EQ(s_reports[0], 0.25f);
    EXPECT_FLOAT_EQ(s_reports[1], 0.5f);
    EXPECT_FLOAT_EQ(s_reports[2], 1.0f);
    EXPECT_FLOAT_EQ(p.LastReported(), 1.0f);
}

TEST(MsProgressTest, RestartGoesBackToTheStartOfTheActiveRange) {
    s_reports.clear();
    MsProgress p(&Record, &s_reports, 0.25f, 0.75f);
    p.Push(0.5f);
    EXPECT_FLOAT_EQ(p.Active().to, 0.5f);
    p.Pop();
    p.Restart();
    p.Report();
    ASSERT_EQ(s_reports.size(), 1u);
    EXPECT_FLOAT_EQ(s_reports[0], 0.25f);
    MsProgress quiet(nullptr, nullptr);
    quiet.Push(1.0f);
    quiet.Pop();
    quiet.Report(); // no callback: nothing happens
    EXPECT_FLOAT_EQ(quiet.Current(), 1.0f);
}

// Dependency names by index: only packed file names are handed out; every other name is
// refused with a line and keeps its place.
TEST(MsPathPackTest, OnlyPackedNamesAreFileNames) {
    wchar_t a[kFilePackedNameSize], b[kFilePackedNameSize];
    FileIdToName(0x42, a);
    FileIdToName(70000, b);
    std::wstring list = std::wstring(a) + L'\0' + L"C:\\Windows\\win.ini" + L'\0' + b + L'\0' + L"..\\x" + L'\0' +
                        L"\x0100\x0100\x0101" + L'\0' + L'\0';
    MsPathPack pack(list.data(), uint32_t(list.size()));
    ASSERT_EQ(pack.Count(), 5u);
    HvLogLines log;
    EXPECT_EQ(pack.FileId(0, "Props"), 0x42u);
    EXPECT_EQ(pack.FileName(1, "Props"), nullptr);
    EXPECT_EQ(pack.FileId(2, "Props"), 70000u);
    EXPECT_EQ(pack.FileName(3, "Props"), nullptr);
    EXPECT_EQ(pack.FileName(4, "Props"), nullptr); // a packed name with a stream
    EXPECT_EQ(pack.FileName(MsPathNone, "Props"), nullptr);
    EXPECT_EQ(pack.FileName(5, "Props"), nullptr);
    EXPECT_EQ(HvLogLines::Count(L"is not a packed file name"), 3u);
    EXPECT_STREQ(pack.Name(1), L"C:\\Windows\\win.ini");
}

TEST(MsPathPackTest, ListsWithoutTerminatorsStopThere) {
    const wchar_t cut[] = {L'a', L'b', 0, L'c', L'd'};
    MsPathPack pack(cut, 5);
    EXPECT_EQ(pack.Count(), 1u);
    MsPathPack none(nullptr, 0);
    EXPECT_EQ(none.Count(), 0u);
    EXPECT_EQ(none.Name(0), nullptr);
}

} // namespace
