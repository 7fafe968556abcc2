// The developer aids read from the environment: the file servers' names, the stage pictures'
// paths, the log file, and the recording and playback files.
#include "App/ClientDevAids.h"
#include "App/ClientStage.h"
#include "Evt/EvtApi.h"
#include "Ui/Game/GmWalk.h"

#include "Base/rtl/Log.h"
#include "Core/Param.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

TEST(ClientFileServers, EntriesAreCheckedOneByOne) {
    struct Case {
        const wchar_t* text;
        std::vector<std::wstring> accepted;
    } cases[] = {
        {L"127.0.0.2:6112", {L"127.0.0.2:6112"}},
        {L"127.0.0.2:6112;files.example.test:80", {L"127.0.0.2:6112", L"files.example.test:80"}},
        {L" a:1 , b:65535 ;;", {L"a:1", L"b:65535"}},
        {L"host", {}},                 // no port
        {L"host:", {}},                // empty port
        {L":80", {}},                  // no host
        {L"host:0", {}},               // port out of range
        {L"host:65536", {}},           // port out of range
        {L"host:123456", {}},          // too many digits
        {L"host:8x", {}},              // not a number
        {L"ho/st:80;ok:81", {L"ok:81"}}, // a path is no host name
        {L"a:1:2", {}},                // two colons
        {L"", {}},
    };
    for (const Case& c : cases) {
        std::wstring out[kClientFileServersMax];
        const uint32_t n = ClientParseFileServers(c.text, out);
        ASSERT_EQ(n, c.accepted.size()) << std::string(c.text, c.text + wcslen(c.text));
        for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(out[k], c.accepted[k]);
    }
}

TEST(ClientFileServers, AtMostTwelveAreKept) {
    std::wstring text;
    for (int k = 1; k <= 14; ++k) text += L"h" + std::to_wstring(k) + L":" + std::to_wstring(1000 + k) + L";";
    std::wstring out[kClientFileServersMax];
    ASSERT_EQ(ClientParseFileServers(text.c_str(), out), 12u);
    EXPECT_EQ(out[0], L"h1:1001");
    EXPECT_EQ(out[11], L"h12:1012");
}

TEST(ClientWorkerDelay, OnlyWholeMillisecondsOfOneToAThousandAreTaken) {
    struct Case {
        const wchar_t* text;
        uint32_t ms;
    } cases[] = {{L"1", 1}, {L"25", 25}, {L"1000", 1000}, {L"0", 0},     {L"1001", 0}, {L"99999999999", 0},
                 {L"-5", 0}, {L"5ms", 0},  {L" 5", 0},     {L"", 0},     {L"0x10", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ClientParseWorkerDelay(c.text), c.ms) << std::string(c.text, c.text + wcslen(c.text));
}

TEST(ClientStageScreenshots, PathsStayInsideTheFolder) {
    EXPECT_EQ(ClientStagePath(L"C:\\shots", L"1-update.bmp"), L"C:\\shots\\1-update.bmp");
    EXPECT_EQ(ClientStagePath(L"C:\\shots\\", L"2-login.bmp"), L"C:\\shots\\2-login.bmp");
    EXPECT_EQ(ClientStagePath(L"", L"1-update.bmp"), L"");
    for (const wchar_t* name : {L"..\\x.bmp", L"sub\\x.bmp", L"sub/x.bmp", L"C:x.bmp", L"..", L""})
        EXPECT_EQ(ClientStagePath(L"C:\\shots", name), L"");
}

// HV_RUN_CREATE's value makes the character's name: letters in words one space apart, a single
// word completed with the family name (a character's name has two words), at most 19 characters.
TEST(ClientStageCreationLeg, TheValueMakesATwoWordNameOfNineteenCharactersAtMost) {
    struct Case {
        const wchar_t* given;
        const wchar_t* name; // "" none
    } cases[] = {{L"Ardent", L"Ardent Wayfarer"},   {L"Ardent Vale", L"Ardent Vale"},
                 {L"Abcdefghij", L"Abcdefghij Wayfarer"}, {L"Abcdefghijk", L""},
                 {L"Abcdefghi Klmnopqrs", L"Abcdefghi Klmnopqrs"}, {L"Abcdefghi Klmnopqrst", L""},
                 {L"", L""},  {L" Ardent", L""}, {L"Ardent ", L""}, {L"Ardent  Vale", L""},
                 {L"Ard3nt", L""}, {L"Ard-ent", L""}, {L"..\\x", L""}};
    for (const Case& c : cases)
        EXPECT_EQ(ClientStageCreateName(c.given), c.name) << std::string(c.given, c.given + wcslen(c.given));
}

TEST(ClientStageLogFile, KeepsLinesOfLevelOneAndUpWhileTheClientRuns) {
    HvTempDir dir;
    const std::wstring path = dir.Path(L"client.log");
    ASSERT_EQ(_wputenv_s(L"HV_LOG_FILE", path.c_str()), 0);
    ClientStageInit();
    LogPrintfA(LogDetail, "a detail nobody asked for\n");
    LogPrintfA(LogInfo, "Stage: the login screen shows %u announcements\n", 5u);
    LogPrintfW(LogProblem, L"a problem with \u00e9 in it");
    ClientStageStop();
    LogPrintfA(LogProblem, "after the client stopped\n");
    _wputenv_s(L"HV_LOG_FILE", L"");
    std::string text;
    if (std::FILE* f = _wfopen(path.c_str(), L"rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(char(c));
        std::fclose(f);
    }
    // Each line after the seconds since the stage began ("     0.012 ").
    std::string lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        at = end == std::string::npos ? text.size() : end + 1;
        unsigned seconds = 0, ms = 0;
        int used = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%u.%3u %n", &seconds, &ms, &used), 2) << line;
        EXPECT_EQ(used, 11) << line;
        EXPECT_LT(seconds, 60u) << line;
        lines += line.substr(size_t(used));
    }
    EXPECT_EQ(lines, "Stage: the login screen shows 5 announcements\na problem with \xc3\xa9 in it\n");
}

TEST(ClientStageLogFile, AFileThatCannotBeOpenedIsLoggedAndIgnored) {
    HvTempDir dir;
    const std::wstring path = dir.Path(L"no such folder\\client.log");
    ASSERT_EQ(_wputenv_s(L"HV_LOG_FILE", path.c_str()), 0);
    ClientStageInit(); // no file, no sink, and the client goes on
    LogPrintfA(LogProblem, "nowhere to go\n");
    ClientStageStop();
    _wputenv_s(L"HV_LOG_FILE", L"");
    std::FILE* f = _wfopen(path.c_str(), L"rb");
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
}

// HV_RUN_UNTIL and HV_AUTO_PLAY: a value the client does not know is logged once (cut to 32
// characters); known values and an empty one log nothing.
TEST(ClientStageEnvironment, UnknownRunUntilAndAutoPlayValuesAreLoggedAndIgnored) {
    const std::wstring longValue(200, L'w');
    struct Case {
        const wchar_t* variable;
        std::wstring value;
        const wchar_t* logged; // the start of the level-2 line, or null for none
    } cases[] = {
        {L"HV_RUN_UNTIL", L"login", nullptr},
        {L"HV_RUN_UNTIL", L"characters", nullptr},
        {L"HV_RUN_UNTIL", L"world", nullptr},
        {L"HV_RUN_UNTIL", L"", nullptr},
        {L"HV_RUN_UNTIL", L"World", L"HV_RUN_UNTIL: unknown stage \"World\" ignored"},
        {L"HV_RUN_UNTIL", L"5-world", L"HV_RUN_UNTIL: unknown stage \"5-world\" ignored"},
        {L"HV_RUN_UNTIL", longValue, L"HV_RUN_UNTIL: unknown stage \""},
        {L"HV_AUTO_PLAY", L"1", nullptr},
        {L"HV_AUTO_PLAY", L"0", nullptr},
        {L"HV_AUTO_PLAY", L"yes", L"HV_AUTO_PLAY: unknown value \"yes\" ignored"},
        {L"HV_AUTO_PLAY", L"11", L"HV_AUTO_PLAY: unknown value \"11\" ignored"},
        {L"HV_AUTO_PLAY", longValue, L"HV_AUTO_PLAY: unknown value \""},
    };
    for (const Case& c : cases) {
        const std::wstring what = std::wstring(c.variable) + L"=" + c.value.substr(0, 40);
        ASSERT_EQ(_wputenv_s(c.variable, c.value.c_str()), 0);
        std::vector<std::wstring> lines;
        {
            HvLogLines log;
            ClientStageInit();
            for (const std::wstring& l : HvLogLines::Lines())
                if (l.find(L"HV_") != std::wstring::npos) lines.push_back(l);
            ClientStageStop();
        }
        _wputenv_s(c.variable, L"");
        if (!c.logged) {
            EXPECT_TRUE(lines.empty()) << what << L": " << (lines.empty() ? L"" : lines[0]);
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << what;
        EXPECT_NE(lines[0].find(c.logged), std::wstring::npos) << what << L": " << lines[0];
        // A value past 32 characters is cut in the line.
        EXPECT_EQ(lines[0].find(std::wstring(33, L'w')), std::wstring::npos) << what;
    }
}

TEST(ClientStageScreenshots, SettlesOnceShownAndQuietForTheTimeAcrossTheClocksWrap) {
    constexpr uint32_t kSettle = 3000, kLate = 0xFFFFF000u; // 4096 ms before the clock wraps
    const uint32_t early = 1000, never = 0, wrapped = 10, beforeWrap = 0xFFFFFE00u;
    struct Case {
        const char* what;
        uint32_t now, shownAt;
        const uint32_t* busyAt;
        bool settled;
    };
    const Case cases[] = {
        {"on show long enough, never busy", 5000, 2000, nullptr, true},
        {"on show too briefly", 4000, 2000, nullptr, false},
        {"busy a moment ago", 5000, 0, &early, true},
        {"busy too recently", 3500, 0, &early, false},
        {"busy at the start", 3000, 0, &never, true},
        // The clock passes 2^32 while the screen is on show: the stamps before the wrap are
        // large, those after it small; only their differences tell the time.
        {"shown before the wrap, quiet since", 0x100, kLate - 0x100, nullptr, true},
        {"shown before the wrap, busy after it", 0x100, kLate, &wrapped, false},
        {"shown before the wrap, busy after it, quiet since", wrapped + kSettle, kLate, &wrapped, true},
        {"shown before the wrap, busy just before it", 0x100, kLate, &beforeWrap, false},
        {"shown before the wrap, busy when shown", 0x100, kLate, &kLate, true},
    };
    for (const Case& c : cases) EXPECT_EQ(ClientStageQuiet(c.now, c.shownAt, c.busyAt, kSettle), c.settled) << c.what;
}

TEST(ClientStageScreenshots, TheWorldIsNotAtRestWhileAWalkOrTurnKeyIsHeld) {
    // Each key of the walk alone keeps the world from settling; none held lets it settle. A
    // picture taken while the player walks would catch the character wherever that frame found
    // it, or at its spawn when the walk began in that very frame.
    uint32_t GmWalkHeld::*const keys[] = {&GmWalkHeld::autorun,    &GmWalkHeld::forward,     &GmWalkHeld::backward,
                                          &GmWalkHeld::strafeLeft, &GmWalkHeld::strafeRight, &GmWalkHeld::turnLeft,
                                          &GmWalkHeld::turnRight};
    EXPECT_FALSE(ClientStageWalkHeld(GmWalkHeld{})) << "no key held";
    for (size_t i = 0; i < std::size(keys); ++i) {
        GmWalkHeld held{};
        held.*keys[i] = 1;
        EXPECT_TRUE(ClientStageWalkHeld(held)) << "key " << i;
    }
}

TEST(ClientStageScreenshots, WorldPointsFallWhereTheViewShowsThem) {
    // Eye 100 units up (z grows downward), looking along +x; a 1024 x 768 view, y up.
    const Vector3 eye{0, 0, -100}, target{100, 0, -100};
    const FrameRect view{0, 0, 1024, 768};
    const float fov = 1.3089969f; // 75 degrees diagonal at 4:3: 45.5 degrees vertical
    struct Case {
        const char* what;
        Vector3 point;
        float x, y; // expected, within half a pixel
    } cases[] = {
        {"straight ahead", {1000, 0, -100}, 512, 384},
        // -y lies to the right as the world is seen; the vertical half-angle's tangent is 0.46
        {"to the right", {1000, -100, -100}, 512 + 100.0f / 1000 / 0.46019f * 384, 384},
        {"below the eye", {1000, 0, 0}, 512, 384 - 100.0f / 1000 / 0.46019f * 384},
    };
    for (const Case& c : cases) {
        float x = 0, y = 0;
        ASSERT_TRUE(ClientStageProject(eye, target, fov, view, c.point, &x, &y)) << c.what;
        EXPECT_NEAR(x, c.x, 0.5f) << c.what;
        EXPECT_NEAR(y, c.y, 0.5f) << c.what;
    }
    float x = 0, y = 0;
    EXPECT_FALSE(ClientStageProject(eye, target, fov, view, Vector3{-10, 0, -100}, &x, &y)); // behind the eye
    EXPECT_FALSE(ClientStageProject(eye, eye, fov, view, Vector3{10, 0, -100}, &x, &y));     // no direction
}

// The replay summary: frames replayed, frames that differ and the first of them, in the
// folder named; an unwritable folder is logged, never fatal.
TEST(ClientReplaySummary, WrittenAsReplayTxt) {
    HvTempDir temp;
    const EvtReplaySummary summary{412, 2, 37};
    ASSERT_TRUE(ClientWriteReplaySummary(temp.Root(), summary));
    std::string text;
    if (std::FILE* f = _wfopen(temp.Path(L"replay.txt").c_str(), L"rb")) {
        char buf[256];
        text.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    EXPECT_EQ(text, "frames replayed: 412\nframes that differ: 2\nfirst differing frame: 37\n");
    EXPECT_FALSE(ClientWriteReplaySummary(temp.Path(L"missing\\folder"), summary));
}

TEST(ClientRecording, OnlyNumericLoopbackAddressesCountAsLocal) {
    struct Case {
        const wchar_t* text;
        bool loopback;
    } cases[] = {
        {L"127.0.0.1", true},        {L"127.0.0.1:6112", true}, {L"127.4.5.6:1", true},
        {L"128.0.0.1", false},       {L"10.0.0.1", false},      {L"192.168.1.20:6112", false},
        {L"1.2.3.127", false},       {L"localhost", false},     {L"authsrv.example.test", false},
        {L"", false},                {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientIsLoopbackAddress(c.text), c.loopback) << (c.text ? std::wstring(c.text) : L"(null)");
}

// HV_RECORD reaches the game-record option only against a local account server; HV_PLAYBACK
// reaches the playback option, and a replay is not recorded again.
TEST(ClientRecording, TheEnvironmentSetsTheRecordAndPlaybackOptions) {
    struct Case {
        const wchar_t* authsrv;
        const wchar_t* record;
        const wchar_t* playback;
        const wchar_t* wantRecord;
        const wchar_t* wantPlayback;
        const wchar_t* logged; // part of a level-2 line, or null for none
    } cases[] = {
        {L"127.0.0.1:6112", L"C:\\runs\\a.rec", L"", L"C:\\runs\\a.rec", L"", nullptr},
        {L"192.168.1.20:6112", L"C:\\runs\\a.rec", L"", L"", L"", L"not a loopback address"},
        {L"", L"C:\\runs\\a.rec", L"", L"", L"", L"not a loopback address"},
        {L"localhost", L"C:\\runs\\a.rec", L"", L"", L"", L"not a loopback address"},
        {L"10.1.1.1", L"", L"C:\\runs\\b.rec", L"", L"C:\\runs\\b.rec", nullptr},
        {L"127.0.0.1", L"C:\\runs\\a.rec", L"C:\\runs\\b.rec", L"", L"C:\\runs\\b.rec", L"HV_RECORD: ignored"},
        {L"127.0.0.1", L"", L"", L"", L"", nullptr},
    };
    for (const Case& c : cases) {
        const std::wstring what = std::wstring(c.authsrv) + L" / " + c.record + L" / " + c.playback;
        ParamSetString(kParamAuthSrv, c.authsrv);
        ParamSetString(kParamGameRecord, L"");
        ParamSetString(kParamPlayback, L"");
        _wputenv_s(L"HV_RECORD", c.record);
        _wputenv_s(L"HV_PLAYBACK", c.playback);
        std::vector<std::wstring> problems;
        {
            HvLogLines log;
            ClientUseRecordingOfEnvironment();
            for (const std::wstring& l : HvLogLines::Lines())
                if (l.find(L"HV_RECORD") != std::wstring::npos) problems.push_back(l);
        }
        EXPECT_STREQ(ParamGetString(kParamGameRecord), c.wantRecord) << what;
        EXPECT_STREQ(ParamGetString(kParamPlayback), c.wantPlayback) << what;
        if (c.logged) {
            ASSERT_EQ(problems.size(), 1u) << what;
            EXPECT_NE(problems[0].find(c.logged), std::wstring::npos) << what;
        } else {
            for (const std::wstring& l : problems) EXPECT_EQ(l.find(L"refused"), std::wstring::npos) << what;
        }
    }
    _wputenv_s(L"HV_RECORD", L"");
    _wputenv_s(L"HV_PLAYBACK", L"");
    ParamSetString(kParamAuthSrv, L"");
    ParamSetString(kParamGameRecord, L"");
    ParamSetString(kParamPlayback, L"");
}
