// Process-level services: the command line, critical sections, GUIDs, names, x87 precision.
#include "Os/OsCmd.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Os/OsWin.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(OsCmd, CommandLineIsTheProcessOne) {
    const wchar_t* line = OsGetCommandLine();
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, GetCommandLineW());
    // The search expects OsTests somewhere in the process's own command line, so renaming the test
    // program can fail this check.
    EXPECT_NE(StrFindIW(line, L"OsTests"), nullptr);
}

TEST(OsCmd, EmptyWideCommandLineFallsBackToNarrow) {
    // Starts at 7 so that the 0 expected below proves the call wrote the flag.
    uint32_t owned = 7;
    const wchar_t* wide = L"game.exe -windowed";
    // Compares pointers, not text: a usable wide line comes back as itself, leaving the caller
    // nothing to free.
    EXPECT_EQ(OsCommandLineFrom(wide, "ignored", &owned), wide);
    EXPECT_EQ(owned, 0u);

    for (const wchar_t* empty : {L"", static_cast<const wchar_t*>(nullptr)}) {
        const wchar_t* text = OsCommandLineFrom(empty, "\"C:\\Game\\game.exe\" -email a@b", &owned);
        EXPECT_EQ(owned, 1u);
        EXPECT_STREQ(text, L"\"C:\\Game\\game.exe\" -email a@b");
        // The 29 characters need 2 * 29 + 2 = 60 bytes, terminator included; the block may be
        // larger.
        EXPECT_GE(MemSize(text), 2 * StrLenW(text) + 2);
        // An owned result of 1 makes the caller release the text with MemFree.
        MemFree(const_cast<wchar_t*>(text));
    }
}

// Runs in a child process, because the assertion it provokes would otherwise stop the test run.
HV_CHILD_CASE(OsCmdEmptyNarrowLine) {
    uint32_t owned;
    OsCommandLineFrom(L"", "", &owned);
}

TEST(OsCmd, NoCommandLineAtAllAsserts) {
    HvChildResult r = HvRunChild("OsCmdEmptyNarrowLine");
    EXPECT_TRUE(HvChildAsserted(r, "OsCmd", 30));
}

TEST(OsCmd, CriticalSectionsAreReentrant) {
    CRITICAL_SECTION cs;
    EXPECT_EQ(OsCritSectInit(&cs), &cs);
    EXPECT_EQ(OsCritSectEnter(&cs), 0);
    // A lock that was not reentrant would hang here; each enter is paired with a leave before the
    // delete.
    EXPECT_EQ(OsCritSectEnter(&cs), 0);
    EXPECT_EQ(OsCritSectLeave(&cs), nullptr);
    EXPECT_EQ(OsCritSectLeave(&cs), nullptr);
    OsCritSectDelete(&cs);
}

TEST(OsCmd, GuidsAreNewEachTime) {
    uint8_t a[16], b[16], zero[16] = {};
    ASSERT_EQ(OsCreateGuid(a), 1);
    ASSERT_EQ(OsCreateGuid(b), 1);
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    // Catches a call that reports 1 but delivers an all-zero GUID.
    EXPECT_NE(std::memcmp(a, zero, 16), 0);
}

TEST(OsCmd, NamesAreCutAndTerminated) {
    char narrow[300];
    DWORD n = sizeof narrow;
    ASSERT_TRUE(GetUserNameA(narrow, &n));
    wchar_t full[300];
    uint32_t len = OsGetUserName(300, full);
    ASSERT_GT(len, 0u);
    EXPECT_EQ(len, StrLenW(full));
    EXPECT_EQ(len, std::strlen(narrow));
    // Two elements hold one character and the terminator, so only a name of two or more is really
    // cut.
    if (len >= 2) {
        wchar_t cut[2] = {L'#', L'#'};
        EXPECT_EQ(OsGetUserName(2, cut), 1u);
        EXPECT_EQ(cut[0], full[0]);
        EXPECT_EQ(cut[1], 0);
    }
    wchar_t computer[32];
    uint32_t clen = OsGetComputerName(32, computer);
    EXPECT_EQ(clen, StrLenW(computer));
    EXPECT_LE(clen, 15u);
    // Room for the terminator alone: the length is 0 and the '#' must be overwritten.
    wchar_t none[1] = {L'#'};
    EXPECT_EQ(OsGetComputerName(1, none), 0u);
    EXPECT_EQ(none[0], 0);
}

TEST(OsCmd, FpuPrecisionSetAndRestore) {
    uint32_t original = OsGetFpuPrecision();
    for (uint32_t bits : {OS_FPU_SINGLE, OS_FPU_DOUBLE, OS_FPU_EXTENDED}) {
        uint32_t before = OsGetFpuPrecision();
        EXPECT_EQ(OsSetFpuPrecision(bits), before);
        EXPECT_EQ(OsGetFpuPrecision(), bits);
        uint16_t cw;
        // Reads the x87 control word directly; its low six bits are the exception masks, and 0x3F
        // means all six are set.
        __asm__ __volatile__("fnstcw %0" : "=m"(cw));
        // Only the precision bits change; the exception masks stay as they were.
        EXPECT_EQ(cw & 0x3F, 0x3F);
        EXPECT_EQ(OsSetFpuPrecision(bits), bits); // same bits: untouched, returned
    }
    // Precision belongs to the thread, so later tests would inherit the last setting.
    OsSetFpuPrecision(original);
    EXPECT_EQ(OsGetFpuPrecision(), original);
    DoNothing();
}

} // namespace
