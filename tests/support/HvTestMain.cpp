// main() of every test executable: runs a child case when asked to (HvChild.h), else the
// GoogleTest suite.
#include <gtest/gtest.h>

#include "Ed/EdError.h"
#include "Os/OsWin.h"

#include <shellapi.h>

bool HvChildDispatch(int argc, wchar_t** argv);

int main(int argc, char** argv) {
    // Crash reports are written but never shown or mailed from test processes.
    EdErrorSetUnattended(true);
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargv) {
        HvChildDispatch(wargc, wargv);
        LocalFree(wargv);
    }
    // No crash dialogs or error boxes from test processes.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
