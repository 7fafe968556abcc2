// The assertion routine ends the process with exit code 1 and reports where it failed.
#include "Ed/EdError.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include "Os/OsWin.h"

#include <fstream>
#include <sstream>

namespace {

std::wstring ReportFileFor(const char* test) {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    std::wstring path = tmp;
    for (const char* p = test; *p; ++p) path.push_back(static_cast<wchar_t>(*p));
    return path + L".log";
}

std::string ReadAll(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) text.append(buf, got);
    CloseHandle(f);
    return text;
}

} // namespace

HV_CHILD_CASE(AssertWithSourceAndLine) {
    EdErrorSetReportPath(ReportFileFor("EdAssert").c_str());
    EdErrorAddSection("Game Context", "map 12");
    int count = 0;
    ED_ASSERT(count > 0, "Array", 87);
}

HV_CHILD_CASE(AssertWithExpression) {
    EdErrorSetReportPath(ReportFileFor("EdAssertExpr").c_str());
    EdErrorAssertFailed("Out of memory", nullptr, 0);
}

HV_CHILD_CASE(ReturnsNormally) {}

TEST(EdError, FailedAssertionEndsProcessWithCodeOneNamingSourceAndLine) {
    DeleteFileW(ReportFileFor("EdAssert").c_str());
    HvChildResult r = HvRunChild("AssertWithSourceAndLine");
    EXPECT_TRUE(HvChildAsserted(r, "Array", 87));
    EXPECT_NE(r.output.find("*--> Crash <--*"), std::string::npos) << r.output;

    std::string report = ReadAll(ReportFileFor("EdAssert"));
    EXPECT_NE(report.find("Assertion"), std::string::npos);
    EXPECT_NE(report.find("File: Array"), std::string::npos);
    EXPECT_NE(report.find("*--> Game Context <--*\r\nmap 12\r\n"), std::string::npos) << report;
}

TEST(EdError, NullSourceIsReportedAsEdErrorWithTheExpression) {
    HvChildResult r = HvRunChild("AssertWithExpression");
    EXPECT_TRUE(HvChildAsserted(r, "EdError", 0));
    EXPECT_NE(r.output.find("Assertion: Out of memory"), std::string::npos) << r.output;
}

TEST(EdError, ChildCaseThatReturnsExitsWithZero) {
    HvChildResult r = HvRunChild("ReturnsNormally");
    EXPECT_EQ(r.exitCode, 0);
}
