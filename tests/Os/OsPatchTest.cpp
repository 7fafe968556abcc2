// Self-patching and the signature check: command lines, writing over locked files, the
// publisher check on signed images made at test time, and a whole update from version 1 to
// version 2 across the three processes.
#include "Os/OsPatch.h"
#include "Os/OsTrust.h"

#include <gtest/gtest.h>

#include "Base/rtl/Path.h"
#include "Base/rtl/Url.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvTempDir.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Callers append names directly to the result, so it has to end with a separator.
std::wstring ExeDir() {
    wchar_t dir[kPathMax];
    PathGetExeDir(dir, kPathMax);
    return dir;
}

// The images the fixture signed (tests/support/SignImages.sh).
std::wstring Signed(const wchar_t* name) { return ExeDir() + L"..\\signed\\" + name; }

bool Exists(const std::wstring& p) { return HvPathExists(p); }
std::string ReadAll(const std::wstring& path) { return HvReadFile(path); }
// A failed ASSERT_TRUE returns from this helper only: the failure is recorded, but the calling
// test runs on.
void WriteAll(const std::wstring& path, const std::string& data) { ASSERT_TRUE(HvWriteFile(path, data)); }

TEST(OsPatch, CommandLineKeepsTheArgumentsAndAddsTheImageOption) {
    struct Case {
        const wchar_t* line;
        const wchar_t* arguments;
    };
    // All that follows the program name must come back unchanged, its leading space and the double
    // space before -x included. An unquoted name ends at the first space, a quoted one at its
    // closing quote.
    const Case cases[] = {
        {L"\"C:\\Program Files\\Hv\\Hv.exe\" -email a@b.c  -x", L" -email a@b.c  -x"},
        {L"C:\\Hv\\Hv.exe -uninstall", L" -uninstall"},
        {L"\"C:\\Program Files\\Hv\\Hv.exe\"", L""},
        {L"Hv.exe", L""},
    };
    for (const Case& c : cases) EXPECT_STREQ(OsPatchSkipProgramName(c.line), c.arguments) << c.line;
    wchar_t out[520];
    // The arguments bring their own leading space, so they go straight after the quoted name, and
    // the image option comes last.
    OsPatchBuildCommandLine(out, 520, L"C:\\Hv\\Hv.tmp", L" -email a@b.c", true);
    EXPECT_STREQ(out, L"\"C:\\Hv\\Hv.tmp\" -email a@b.c -image");
    OsPatchBuildCommandLine(out, 520, L"C:\\Hv\\Hv.exe", L"", false);
    EXPECT_STREQ(out, L"\"C:\\Hv\\Hv.exe\"");
}

TEST(OsPatch, WritesAndReadsWholeFilesAndClearsReadOnly) {
    HvTempDir dir;
    std::wstring file = dir.Path(L"a.exe");
    // The old content is longer than the new 150000 bytes, so a write that does not truncate
    // leaves a tail that the comparison sees.
    WriteAll(file, std::string(200000, 'x'));
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    std::string data(150000, '\0');
    // The pattern runs through all 256 byte values, zeros and line ends included, so text handling
    // or a shifted block would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    ASSERT_EQ(OsPatch(file.c_str(), data.data(), static_cast<uint32_t>(data.size()), 0), 1);
    EXPECT_EQ(ReadAll(file), data); // truncated to the new size
    Array<uint8_t> read;
    ASSERT_EQ(OsPatchReadFile(file.c_str(), read), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.Data()), read.Count()), data);
    EXPECT_EQ(OsPatchReadFile((dir.Path(L"missing.exe")).c_str(), read), 0);
}

TEST(OsPatch, LockedFileIsMovedAsideToTheFirstFreeSideName) {
    HvTempDir dir;
    std::wstring file = dir.Path(L"a.exe");
    WriteAll(file, "old");
    WriteAll(dir.Path(L"a.000"), "older");
    // Both files in use; renaming stays allowed, as for a running program.
    HANDLE lockA = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    std::wstring side0 = dir.Path(L"a.000");
    // Share mode 0 forbids others to open, rename or delete a.000 while this handle is open. The
    // old a.exe therefore has to go to the next side name, a.001.
    HANDLE lock0 = CreateFileW(side0.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lockA, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OsPatch(file.c_str(), "new", 3, 0), 1);
    // Both handles must be closed before the files are read back, because neither shares read
    // access. The first handle follows its file through the rename and by now refers to a.001.
    CloseHandle(lockA);
    CloseHandle(lock0);
    EXPECT_EQ(ReadAll(file), "new");
    EXPECT_EQ(ReadAll(dir.Path(L"a.000")), "older");
    EXPECT_EQ(ReadAll(dir.Path(L"a.001")), "old");
}

TEST(OsPatch, FileThatCannotBeMovedFailsAfterTheWait) {
    HvTempDir dir;
    std::wstring file = dir.Path(L"a.exe");
    WriteAll(file, "old");
    // Without FILE_SHARE_DELETE the file can be neither written nor renamed, so both ways of
    // replacing it are shut.
    HANDLE lock = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    DWORD start = GetTickCount();
    EXPECT_EQ(OsPatch(file.c_str(), "new", 3, 120), 0);
    // The tick count moves in steps of about 10 to 16 ms, so a wait of 120 ms can measure a little
    // shorter; 100 leaves room for that.
    EXPECT_GE(GetTickCount() - start, 100u);
    CloseHandle(lock);
    EXPECT_EQ(ReadAll(file), "old");
}

TEST(OsTrust, SignatureMustBeValidAndFromThePublisher) {
    ASSERT_TRUE(Exists(Signed(L"signed.exe"))) << "the SignTestImages fixture makes these files (run through ctest)";
    struct Case {
        const wchar_t* file;
        OsTrustResult result;
    };
    const Case cases[] = {
        {L"signed.exe", OsTrustResult::Ok},
        {L"unsigned.exe", OsTrustResult::NoSignature},
        {L"other.exe", OsTrustResult::WrongSigner},
        {L"tampered.exe", OsTrustResult::Rejected},
        {L"missing.exe", OsTrustResult::NoSignature},
    };
    for (const Case& c : cases) EXPECT_EQ(OsTrustVerifyPublisher(Signed(c.file).c_str()), c.result) << c.file;
    EXPECT_EQ(OsTrustVerifyFile(Signed(L"signed.exe").c_str(), L""), OsTrustResult::NoPublisher);
    // The right name in lower case counts as another signer: the comparison is case-sensitive.
    EXPECT_EQ(OsTrustVerifyFile(Signed(L"signed.exe").c_str(), L"torvelin code signing"), OsTrustResult::WrongSigner);
    EXPECT_STREQ(UrlGetSettings().publisher, L"Torvelin Code Signing");
}

// Runs version 1 of the test program from a temporary folder with a new image to patch
// itself with, and waits (bounded) until the run has ended.
struct PatchRun {
    std::string report;
    bool finished = false;
};

// The program replaces its own file, so it runs as a copy in the temporary folder. It gets its
// instructions through environment variables, which a child inherits when it is created; they must
// be set before CreateProcessW. If the start fails, finished stays false.
PatchRun RunPatch(const HvTempDir& dir, const std::wstring& image) {
    PatchRun run;
    std::wstring exe = dir.Path(L"PatchMe.exe");
    CopyFileW((ExeDir() + L"OsPatchApp1.exe").c_str(), exe.c_str(), FALSE);
    std::wstring report = dir.Path(L"report.txt");
    std::wstring eventName = L"HvPatchTest" + std::to_wstring(GetCurrentProcessId());
    // The event is created before the child starts, so its name already exists when the child
    // looks for it. Manual reset keeps it signalled even if that happens before the wait begins.
    // The process id in the name keeps parallel test runs apart.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    SetEnvironmentVariableW(L"HV_PATCH_REPORT", report.c_str());
    SetEnvironmentVariableW(L"HV_PATCH_EVENT", eventName.c_str());
    SetEnvironmentVariableW(L"HV_PATCH_IMAGE", image.c_str());
    // The path is quoted because a temporary folder may contain spaces. The quoted argument with a
    // space shows whether quoting survives the restarts.
    std::wstring line = L"\"" + exe + L"\" -first \"two words\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        CloseHandle(pi.hThread);
        run.finished = WaitForSingleObject(done, 60000) == WAIT_OBJECT_0;
        // This handle covers only the first process. Those started after it are waited for by
        // WaitForLastProcess.
        WaitForSingleObject(pi.hProcess, 60000);
        CloseHandle(pi.hProcess);
    }
    // A null value removes the variable, so later children of this test process do not inherit it.
    SetEnvironmentVariableW(L"HV_PATCH_IMAGE", nullptr);
    SetEnvironmentVariableW(L"HV_PATCH_REPORT", nullptr);
    SetEnvironmentVariableW(L"HV_PATCH_EVENT", nullptr);
    CloseHandle(done);
    run.report = ReadAll(report);
    return run;
}

// Waits until the process of the last report line has ended (it signals just before).
void WaitForLastProcess(const std::string& report) {
    std::istringstream lines(report);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    unsigned pid = 0;
    if (sscanf(last.c_str(), "v%*d %u", &pid) != 1) return;
    // Opening fails when the process is already gone, and then there is nothing to wait for.
    if (HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        WaitForSingleObject(p, 30000);
        CloseHandle(p);
    }
}

TEST(OsPatch, VersionOnePatchesItselfToVersionTwo) {
    ASSERT_TRUE(Exists(Signed(L"signed.exe")));
    HvTempDir dir;
    PatchRun run = RunPatch(dir, Signed(L"signed.exe"));
    ASSERT_TRUE(run.finished) << run.report;
    WaitForLastProcess(run.report);
    // Version 1 ran as the .exe, then version 2 as the .exe again (through the .tmp copy),
    // with the arguments unchanged and the image option after them.
    std::istringstream lines(run.report);
    std::string first, second, extra;
    std::getline(lines, first);
    std::getline(lines, second);
    // A third line would mean that one more process had reported, so this read has to come back
    // empty.
    std::getline(lines, extra);
    EXPECT_EQ(first.substr(0, 3), "v1 ");
    EXPECT_NE(first.find("PatchMe.exe| -first \"two words\""), std::string::npos) << first;
    EXPECT_EQ(second.substr(0, 3), "v2 ");
    EXPECT_NE(second.find("PatchMe.exe| -first \"two words\" -image"), std::string::npos) << second;
    EXPECT_TRUE(extra.empty()) << extra;
    // The program's file must now equal the signed image byte for byte, so signed.exe has to be
    // version 2 of the same test program.
    EXPECT_EQ(ReadAll(dir.Path(L"PatchMe.exe")), ReadAll(Signed(L"signed.exe")));
    // The side names are gone; the ".tmp" is left empty.
    EXPECT_FALSE(Exists(dir.Path(L"PatchMe.000")));
    EXPECT_EQ(ReadAll(dir.Path(L"PatchMe.tmp")), "");
}

TEST(OsPatch, ImageWithoutThePublishersSignatureIsDeletedAndVersionOneCarriesOn) {
    ASSERT_TRUE(Exists(Signed(L"signed.exe")));
    const std::string v1 = ReadAll(ExeDir() + L"OsPatchApp1.exe");
    // Each image gets a fresh folder, so files left by one run cannot affect the checks of the
    // next.
    for (const wchar_t* image : {L"unsigned.exe", L"other.exe", L"tampered.exe"}) {
        HvTempDir dir;
        PatchRun run = RunPatch(dir, Signed(image));
        ASSERT_TRUE(run.finished) << run.report;
        WaitForLastProcess(run.report);
        EXPECT_EQ(run.report.substr(0, 3), "v1 ");
        // The newlines on both sides demand a whole line after the version 1 line, not just the
        // word somewhere in a path.
        EXPECT_NE(run.report.find("\nrefused\n"), std::string::npos) << run.report;
        EXPECT_EQ(run.report.find("v2 "), std::string::npos);
        EXPECT_FALSE(Exists(dir.Path(L"PatchMe.tmp")));
        // The refused image must leave no trace: the .tmp copy is gone and the program still has
        // the bytes read before the runs.
        EXPECT_EQ(ReadAll(dir.Path(L"PatchMe.exe")), v1);
    }
}

} // namespace
