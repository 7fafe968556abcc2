// The self-update across processes: version 1 of the start-up test program (as "Hv.exe")
// meets a file server that announces another build, fetches it, and hands over through
// "Hv.tmp" to the new "Hv.exe"; an image without the publisher's signature is refused and
// version 1 carries on.
#include "tests/Fc/FcTestUtil.h"
#include "tests/support/HvFiles.h"

#include <sstream>

namespace {

using namespace fctest;

constexpr uint32_t kNewBuild = 0x7123;

std::wstring ExeDir() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L'\\') + 1);
}

std::wstring Signed(const wchar_t* name) {
    return ExeDir() + L"..\\signed-dn\\" + name;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// "v2 123 Hv.exe|update 1 refused 0" -> version, pid, name, what.
struct Line {
    int version = 0;
    DWORD pid = 0;
    std::string name, what;
};
Line Parse(const std::string& text) {
    Line l;
    const size_t bar = text.find('|');
    std::istringstream head(text.substr(0, bar));
    char v = 0;
    head >> v >> l.version >> l.pid >> l.name;
    l.what = bar == std::string::npos ? "" : text.substr(bar + 1);
    return l;
}

bool Ended(DWORD pid, DWORD waitMs) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return true;
    const bool ended = WaitForSingleObject(h, waitMs) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

class DnSelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HvPathExists(Signed(L"signed.exe"))) << "the SignDnTestImages fixture makes these (run through ctest)";
        m_exe = m_dir.Path(L"Hv.exe");
        m_v1 = HvReadFile(ExeDir() + L"DnUpdateApp1.exe");
        ASSERT_FALSE(m_v1.empty());
        ASSERT_TRUE(HvWriteFile(m_exe, m_v1));
        // Side names a previous update left behind.
        ASSERT_TRUE(HvWriteFile(m_dir.Path(L"Hv.000"), "old"));
        ASSERT_TRUE(HvWriteFile(m_dir.Path(L"Hv.001"), "older"));
    }

    // Serves the image as the announced build and runs Hv.exe until a process that carries on
    // has ended its run; the report's lines.
    std::vector<Line> Run(const std::string& image) {
        FilePeer peer(5);
        peer.SetInfo(kTableId, kNewBuild);
        peer.AddStored(kTableId, TableBytes());
        peer.AddStored(kNewBuild, image);
        EXPECT_TRUE(peer.Start());
        const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
        const std::wstring eventName = L"HvDnUpdate-" + tag;
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        SetEnvironmentVariableW(L"HV_PATCH_REPORT", m_dir.Path(L"report.txt").c_str());
        SetEnvironmentVariableW(L"HV_PATCH_EVENT", eventName.c_str());
        SetEnvironmentVariableW(L"HV_DN_HOST", peer.Name().c_str());
        SetEnvironmentVariableW(L"HV_DN_TITLE", (L"HvDnUpdate " + tag).c_str());
        wchar_t id[16];
        wsprintfW(id, L"%x", kNewBuild);
        SetEnvironmentVariableW(L"HV_DN_NEW_ID", id);

        std::wstring line = L"\"" + m_exe + L"\" -windowed";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        const BOOL started = CreateProcessW(m_exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                            m_dir.Root().c_str(), &si, &pi);
        EXPECT_TRUE(started);
        if (started) {
            CloseHandle(pi.hThread);
            // On a time-out the first process's state tells a hang (still running) from an end
            // before it reported anything.
            const bool set = WaitForSingleObject(done, 120000) == WAIT_OBJECT_0;
            DWORD firstCode = 0;
            GetExitCodeProcess(pi.hProcess, &firstCode);
            EXPECT_TRUE(set) << "report: '" << HvReadFile(m_dir.Path(L"report.txt")) << "'; the first process "
                             << (firstCode == STILL_ACTIVE ? std::string("still runs")
                                                           : "ended with exit code " + std::to_string(firstCode));
            CloseHandle(pi.hProcess);
        }
        CloseHandle(done);
        for (const wchar_t* name : {L"HV_PATCH_REPORT", L"HV_PATCH_EVENT", L"HV_DN_HOST", L"HV_DN_TITLE", L"HV_DN_NEW_ID"})
            SetEnvironmentVariableW(name, nullptr);
        std::vector<Line> lines;
        for (const std::string& l : Lines(HvReadFile(m_dir.Path(L"report.txt")))) lines.push_back(Parse(l));
        // The last process ends on its own once it has reported.
        if (!lines.empty()) {
            EXPECT_TRUE(Ended(lines.back().pid, 30000));
        }
        peer.Stop();
        return lines;
    }

    HvTempDir m_dir;
    std::wstring m_exe;
    std::string m_v1;
};

TEST_F(DnSelfUpdateTest, ANewBuildIsStartedThroughTheTemporaryCopyAndOneClientRemains) {
    const std::string v2 = HvReadFile(Signed(L"signed.exe"));
    ASSERT_FALSE(v2.empty());
    const std::vector<Line> lines = Run(v2);
    ASSERT_EQ(lines.size(), 3u) << HvReadFile(m_dir.Path(L"report.txt"));
    // Version 1 fetched the build and started it; the temporary copy put itself in place and
    // started that; the new Hv.exe ran the update to its end as the announced build.
    EXPECT_EQ(lines[0].version, 1);
    EXPECT_EQ(lines[0].name, "Hv.exe");
    EXPECT_EQ(lines[0].what, "update 0 refused 0");
    EXPECT_EQ(lines[1].version, 2);
    EXPECT_EQ(lines[1].name, "Hv.tmp");
    EXPECT_EQ(lines[1].what, "handed over");
    EXPECT_EQ(lines[2].version, 2);
    EXPECT_EQ(lines[2].name, "Hv.exe");
    EXPECT_EQ(lines[2].what, "update 1 refused 0");
    // One client remains: the earlier two end (each handed over once the next had started,
    // and the self-patching steps wait for their predecessor's end).
    EXPECT_TRUE(Ended(lines[0].pid, 10000));
    EXPECT_TRUE(Ended(lines[1].pid, 10000));
    EXPECT_EQ(HvReadFile(m_exe), v2);
    EXPECT_TRUE(HvPathExists(m_dir.Path(L"Hv.tmp")));
    EXPECT_EQ(HvReadFile(m_dir.Path(L"Hv.tmp")), ""); // emptied
    EXPECT_FALSE(HvPathExists(m_dir.Path(L"Hv.000")));
    EXPECT_FALSE(HvPathExists(m_dir.Path(L"Hv.001")));
    EXPECT_TRUE(HvPathExists(m_dir.Path(L"Hv.dat")));
}

TEST_F(DnSelfUpdateTest, AnImageWithoutThePublishersSignatureIsRefusedAndVersionOneCarriesOn) {
    // A good signature by someone else, and the publisher's signature over changed code (the
    // signature check's own tests cover the rest).
    for (const wchar_t* name : {L"other.exe", L"tampered.exe"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        DeleteFileW(m_dir.Path(L"report.txt").c_str());
        const std::string image = HvReadFile(Signed(name));
        ASSERT_FALSE(image.empty());
        const std::vector<Line> lines = Run(image);
        ASSERT_EQ(lines.size(), 1u) << HvReadFile(m_dir.Path(L"report.txt"));
        EXPECT_EQ(lines[0].version, 1);
        EXPECT_EQ(lines[0].name, "Hv.exe");
        EXPECT_EQ(lines[0].what, "update 1 refused 1");
        EXPECT_EQ(HvReadFile(m_exe), m_v1);
        EXPECT_FALSE(HvPathExists(m_dir.Path(L"Hv.tmp")) && !HvReadFile(m_dir.Path(L"Hv.tmp")).empty());
    }
}

} // namespace
