// main() of every test executable: runs a child case when asked to (HvChild.h), else the
// GoogleTest suite.
#include <gtest/gtest.h>

#include "Ed/EdError.h"
#include "Os/OsWin.h"
#include "Base/rtl/RtlTest.h"

#include <shellapi.h>

bool HvChildDispatch(int argc, wchar_t** argv);

namespace {
// Set-up steps that support objects linked into the program register before main (plain
// data, so registering never depends on the order of static initialisation).
constexpr int kMaxSetUps = 8;

// Reports are logged once per 10 s for the same source, line and text: without forgetting them
// a case that expects a report would depend on whether an earlier case made the same one.
class ForgetReports : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { LogReportsForget(); }
};
void (*s_setUps[kMaxSetUps])() = {};
int s_setUpCount = 0;
} // namespace

void HvTestAddSetUp(void (*proc)()) {
    if (s_setUpCount < kMaxSetUps) s_setUps[s_setUpCount++] = proc;
}

int main(int argc, char** argv) {
    // Crash reports are written but never shown or mailed from test processes.
    EdErrorSetUnattended(true);
    for (int i = 0; i < s_setUpCount; ++i) s_setUps[i]();
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargv) {
        HvChildDispatch(wargc, wargv);
        LocalFree(wargv);
    }
    // No crash dialogs or error boxes from test processes.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ForgetReports);
    return RUN_ALL_TESTS();
}
