// Command-line options: the table's words, value forms, the stop at an unknown word, the cut
// to 259 characters, the accessors' ranges and the password wipe.
#include "Core/Param.h"
#include "Core/ParamTesting.h"
#include "Ed/EdError.h"
#include "Ed/EdErrorTesting.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include "Os/OsWin.h"

#include <string>

namespace {

// The options are shared by the whole process and a second parse is ignored, so without the reset
// a test would see the values of the one before it. Resetting afterwards as well leaves nothing
// for tests outside this fixture.
struct ParamFixture : testing::Test {
    void SetUp() override { ParamResetForTest(); }
    void TearDown() override { ParamResetForTest(); }
};

TEST_F(ParamFixture, EmptyCommandLineLeavesEverythingUnset) {
    ParamParseText(L"");
    for (uint32_t i = kParamSwitchFirst; i <= kParamSwitchLast; ++i)
        EXPECT_EQ(ParamGetSwitch(static_cast<ParamIndex>(i)), 0u) << i;
    // An unset string reads as empty text and not as null, so it can be compared without a null
    // check.
    for (uint32_t i = kParamStringFirst; i <= kParamStringLast; ++i)
        EXPECT_STREQ(ParamGetString(static_cast<ParamIndex>(i)), L"") << i;
    for (uint32_t i = kParamNumberFirst; i <= kParamNumberLast; ++i)
        EXPECT_EQ(ParamGetNumber(static_cast<ParamIndex>(i)), 0u) << i;
}

TEST_F(ParamFixture, EveryWordSetsItsIndex) {
    struct Row { const wchar_t* word; ParamIndex index; };
    const Row switches[] = {
        {L"bmp", kParamBmp}, {L"diag", kParamDiag}, {L"dsound", kParamDsound}, {L"dx8", kParamDx8},
        {L"exit", kParamExit}, {L"fqdn", kParamFqdn}, {L"lodfull", kParamLodFull}, {L"image", kParamImage},
        {L"mce", kParamMce}, {L"mute", kParamMute}, {L"newauth", kParamNewAuth}, {L"oldauth", kParamOldAuth},
        {L"oldfov", kParamOldFov}, {L"perf", kParamPerf}, {L"repair", kParamRepair},
        {L"resetmap", kParamResetMap}, {L"nofqdn", kParamNoFqdn}, {L"noshaders", kParamNoShaders},
        {L"nosound", kParamNoSound}, {L"noui", kParamNoUi}, {L"sndasio", kParamSndAsio},
        {L"sndfastbuf", kParamSndFastBuf}, {L"sndwinmm", kParamSndWinMm}, {L"uninstall", kParamUninstall},
        {L"update", kParamUpdate}, {L"windowed", kParamWindowed}};
    for (const Row& r : switches) {
        ParamResetForTest();
        ParamParseText((std::wstring(L"-") + r.word).c_str());
        // Looks at the whole switch range for each word, so a word that also set a neighbour, or
        // set the wrong index, would show up.
        for (uint32_t i = kParamSwitchFirst; i <= kParamSwitchLast; ++i)
            EXPECT_EQ(ParamGetSwitch(static_cast<ParamIndex>(i)), i == r.index ? 1u : 0u)
                << static_cast<const void*>(r.word) << " index " << i;
    }
    const Row strings[] = {{L"authsrv", kParamAuthSrv}, {L"character", kParamCharacter},
                           {L"email", kParamEmail},     {L"map", kParamMap},
                           {L"password", kParamPassword}, {L"portal", kParamPortal},
                           {L"portaldll", kParamPortalDll}};
    for (const Row& r : strings) {
        ParamResetForTest();
        ParamParseText((std::wstring(L"-") + r.word + L"=v1").c_str());
        // The same check for strings: the six other options must stay empty while one is given.
        for (uint32_t i = kParamStringFirst; i <= kParamStringLast; ++i)
            EXPECT_STREQ(ParamGetString(static_cast<ParamIndex>(i)), i == r.index ? L"v1" : L"") << i;
    }
    ParamResetForTest();
    // Mixes the forms on one line: a dash with a blank before the value, and a slash with a colon.
    ParamParseText(L"-fps 45 /port:6112");
    EXPECT_EQ(ParamGetNumber(kParamFps), 45u);
    EXPECT_EQ(ParamGetNumber(kParamPort), 6112u);
    // Two further indices of the number kind; reading them is allowed, and the parse leaves them
    // at zero.
    EXPECT_EQ(ParamGetNumber(static_cast<ParamIndex>(51)), 0u);
    EXPECT_EQ(ParamGetNumber(static_cast<ParamIndex>(53)), 0u);
}

TEST_F(ParamFixture, ValueFormsAndCase) {
    struct Case { const wchar_t* line; const wchar_t* portal; };
    // The value may follow an equals sign, a blank, a colon or nothing at all, so "-portalh2"
    // gives "h2". Quotes keep the blank inside the value and are dropped themselves. The case of
    // the word does not matter, but the value is kept as written.
    const Case cases[] = {{L"-PORTAL=h", L"h"}, {L"/portal h", L"h"}, {L"-Portal:host.example", L"host.example"},
                          {L"-portalh2", L"h2"}, {L"-portal \"a b\"", L"a b"}};
    for (const Case& c : cases) {
        ParamResetForTest();
        ParamParseText(c.line);
        EXPECT_STREQ(ParamGetString(kParamPortal), c.portal);
        EXPECT_STREQ(ParamGetString(kParamPortalDll), L"");
    }
    // The longest word the token begins with is taken.
    ParamResetForTest();
    // The shorter word "portal" matches the start of this token too; taking it would store
    // "dll=x.dll" as the portal.
    ParamParseText(L"-portaldll=x.dll");
    EXPECT_STREQ(ParamGetString(kParamPortalDll), L"x.dll");
    EXPECT_STREQ(ParamGetString(kParamPortal), L"");
}

TEST_F(ParamFixture, UnknownWordStopsTheParseKeepingEarlierValues) {
    // The two options after the unknown word are valid by themselves and still stay unset, because
    // nothing behind that word is read.
    ParamParseText(L"-windowed -bogus -mute -email=a@b");
    EXPECT_EQ(ParamGetSwitch(kParamWindowed), 1u);
    EXPECT_EQ(ParamGetSwitch(kParamMute), 0u);
    EXPECT_STREQ(ParamGetString(kParamEmail), L"");
}

TEST_F(ParamFixture, LongValuesAreCutTo259Characters) {
    std::wstring value(400, L'x');
    ParamParseText((L"-email=" + value).c_str());
    EXPECT_EQ(std::wstring(ParamGetString(kParamEmail)), value.substr(0, 259));
    // The setter cuts in the same way as the parser, so both ways in keep to one limit and neither
    // refuses the value.
    ParamSetString(kParamMap, value.c_str());
    EXPECT_EQ(std::wstring(ParamGetString(kParamMap)).size(), 259u);
}

TEST_F(ParamFixture, SecondParseKeepsTheFirstValues) {
    ParamParseText(L"-fps=30");
    // The second line is ignored as a whole: even the mute switch, which the first line did not
    // give, stays off.
    ParamParseText(L"-fps=90 -mute");
    EXPECT_EQ(ParamGetNumber(kParamFps), 30u);
    EXPECT_EQ(ParamGetSwitch(kParamMute), 0u);
}

TEST_F(ParamFixture, SettersReachIndicesWithoutWords) {
    // A switch set from code keeps the number it was given, here 7, whereas a word on the command
    // line stores 1. The returned 1 reports that the set worked.
    EXPECT_EQ(ParamSetSwitch(static_cast<ParamIndex>(0), 7), 1u);
    EXPECT_EQ(ParamGetSwitch(static_cast<ParamIndex>(0)), 7u);
    EXPECT_EQ(ParamSetString(kParamGameRecord, L"run.rec"), 1u);
    EXPECT_STREQ(ParamGetString(kParamGameRecord), L"run.rec");
}

TEST_F(ParamFixture, WipeZeroesTheWholeBuffer) {
    ParamParseText(L"-password=hunter22");
    // The pointer is taken before the wipe and read after it, so the test sees the option's own
    // buffer being cleared in place.
    const wchar_t* p = ParamGetString(kParamPassword);
    EXPECT_STREQ(p, L"hunter22");
    ParamWipeString(kParamPassword);
    // Checks the full buffer and not just the text: a zero in the first place alone would read as
    // empty and still leave "unter22" behind it.
    for (uint32_t i = 0; i < kParamStringSize; ++i) ASSERT_EQ(p[i], 0) << i;
}

// The process command line holds the password too: the wipe masks it there.
HV_CHILD_CASE(ParamPasswordMasked) {
    ParamParseText(HvChildArgs().c_str());
    // Exit code 9 means the password did not arrive, which keeps that apart from 11, a failed
    // wipe. Without this check a parse that read nothing could look like a different failure.
    if (wcscmp(ParamGetString(kParamPassword), L"s3cretPw") != 0) ExitProcess(9);
    ParamWipeString(kParamPassword);
    // The wide line must have lost the password and gained eight asterisks, one for each of its
    // characters.
    bool wide = wcsstr(GetCommandLineW(), L"s3cretPw") == nullptr && wcsstr(GetCommandLineW(), L"********");
    // Windows keeps the narrow command line as a separate copy, so masking the wide one would not
    // be enough.
    bool narrow = strstr(GetCommandLineA(), "s3cretPw") == nullptr;
    ExitProcess(wide && narrow ? 10 : 11);
}

TEST(ParamPassword, WipeMasksTheProcessCommandLine) {
    HvChildResult r = HvRunChildArgs("ParamPasswordMasked", L"-password=s3cretPw");
    EXPECT_EQ(r.exitCode, 10) << r.output;
}

// The kinds share one numbering: 38 lies past the switches, 37 before the strings and 54 past the
// numbers. The last case hands a number's index to the string setter.
HV_CHILD_CASE(ParamSwitchIndexTooLarge) { ParamGetSwitch(static_cast<ParamIndex>(38)); }
HV_CHILD_CASE(ParamStringIndexTooSmall) { ParamGetString(static_cast<ParamIndex>(37)); }
HV_CHILD_CASE(ParamNumberIndexTooLarge) { ParamGetNumber(static_cast<ParamIndex>(54)); }
HV_CHILD_CASE(ParamSetStringOnNumber) { ParamSetString(kParamFps, L"x"); }

TEST(ParamMisuse, IndicesOutsideTheirKindAssert) {
    // Each misuse gets a child process of its own, since the assertion ends the process it happens
    // in.
    for (const char* name : {"ParamSwitchIndexTooLarge", "ParamStringIndexTooSmall", "ParamNumberIndexTooLarge",
                             "ParamSetStringOnNumber"})
        EXPECT_TRUE(HvChildAsserted(HvRunChild(name), "Param")) << name;
}

} // namespace

namespace {

std::string ReadFileBytes(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    CloseHandle(f);
    return bytes;
}

} // namespace

// A crash after the password was handed on: neither the report nor the minidump holds it.
HV_CHILD_CASE(ParamPasswordThenCrash) {
    // The paths are set up first, because the parent looks for the report and the dump in the
    // folder it passed as the argument.
    EdErrorSetReportPath((HvChildArgs() + L"\\Torvelin.log").c_str());
    EdErrorTestWriteMinidump(true);
    // Built here, not taken from this process's own command line.
    wchar_t line[40] = L"-password=";
    const wchar_t tail[] = {L'Q', L'x', L'7', L'v', L'P', L'a', L's', L's', L'k', L'Z', 0};
    wcscat(line, tail);
    ParamParseText(line);
    // This buffer is a copy of the password on the stack, and a minidump can hold stack memory.
    // SecureZeroMemory is used because a plain memset of a buffer that is not read again may be
    // optimised away.
    SecureZeroMemory(line, sizeof line);
    ParamWipeString(kParamPassword);
    EdErrorAssertFailed("", "ParamTest", 1);
}

TEST(ParamPassword, NeitherTheReportNorTheMinidumpHoldsTheWipedPassword) {
    HvTempDir temp;
    // The child joins its report names to the folder with a separator of its own.
    std::wstring folder = temp.Root().substr(0, temp.Root().size() - 1);
    HvChildResult r = HvRunChildArgs("ParamPasswordThenCrash", folder);
    EXPECT_TRUE(HvChildAsserted(r, "ParamTest", 1));
    std::string narrow = std::string("Qx7vPass") + "kZ";
    std::string wide;
    // Puts a zero byte after each character, which is how this ASCII text lies in memory as wide
    // characters on Windows. Both forms are searched for below.
    for (char c : narrow) wide += std::string(1, c) + '\0';
    std::string report = ReadFileBytes(folder + L"\\Torvelin.log");
    std::string dump = ReadFileBytes(folder + L"\\Crash.dmp");
    // An unreadable file comes back empty, and searching empty bytes would find no password and
    // pass, so both files must have content first.
    ASSERT_FALSE(report.empty());
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(report.find(narrow), std::string::npos);
    EXPECT_EQ(report.find(wide), std::string::npos);
    EXPECT_EQ(dump.find(narrow), std::string::npos);
    EXPECT_EQ(dump.find(wide), std::string::npos);
}

// The options a recorded run keeps: every given word with its value, never the password.
TEST_F(ParamFixture, OptionsTextLeavesOutThePassword) {
    ParamParseText(L"-authsrv 127.0.0.1:6112 -password Pw7Secret -windowed -fps 30 -email a@b.example");
    const std::string text = ParamOptionsText();
    // Each option takes a line of its own as word, equals sign and value, whatever separator was
    // typed; a switch is the bare word. Options that were not given, such as mute, are left out.
    EXPECT_NE(text.find("authsrv=127.0.0.1:6112\n"), std::string::npos) << text;
    EXPECT_NE(text.find("windowed\n"), std::string::npos) << text;
    EXPECT_NE(text.find("fps=30\n"), std::string::npos) << text;
    EXPECT_NE(text.find("email=a@b.example\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Pw7Secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("password"), std::string::npos) << text;
    EXPECT_EQ(text.find("mute"), std::string::npos) << text;
}
