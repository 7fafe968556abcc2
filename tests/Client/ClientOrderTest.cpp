// The client's start-up and shutdown with every call recorded: the main routine, the start
// handler, the activation and time handlers, the shutdown handler and the exit step, run in
// this process with the hook table's entries replaced by recorders. The preferences are the
// real module's (loaded from a file that does not exist: their defaults).
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "App/ClientHooks.h"
#include "App/ClientMain.h"
#include "App/ClientStart.h"
#include "Evt/EvtInternal.h"
#include "tests/Client/ClientTestPrefs.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Time.h"
#include "Exe/ExeEntry.h"
#include "Exe/ExeThread.h"
#include "Net/Gc/Gc.h"
#include "Ui/UiApi.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/HvLogLines.h"
#include "App/ClientTest.h"
#include "Exe/ExeTest.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace client_client_order_test {

namespace {

// Drives the client's entry routine, start handler, event handlers and exit step through a hook
// table whose entries mostly write their name and integer arguments to one shared list, which the
// tests compare with expected sequences. The fixture first clears that list, the handler map, the
// script and the options, then installs the recorders. ClientMain passes its start handler and
// start record to the EvtStart recorder, which keeps them without running a loop. RunStartHandler
// later wraps that record in an event and calls the handler, whose registrations fill the map that
// Fire uses. A full run is therefore ClientMain, RunStartHandler, Fire, then ClientAfterLoop, with
// the list cleared between the steps being checked.
std::vector<std::string> s_calls;
// Holds one handler per event type: a second registration for a type replaces the first, and the
// priority survives only in the recorded call text.
std::map<uint32_t, EvtHandler> s_handlers;

// Integers, bools and enums are appended as unsigned 64-bit decimals, so a negative argument shows
// up as a huge number. Pointers and other types add nothing, so a recorder that wants them noticed
// must pass a number made from them.
template <class T> void AddArg(std::string& line, T value) {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) line += " " + std::to_string(uint64_t(value));
}
// The comma fold appends the arguments from left to right, each with a leading space:
// Rec("ExeWatchdogSetFlags", 1, 0) stores "ExeWatchdogSetFlags 1 0", and a call without arguments
// stores the bare name.
template <class... A> void Rec(const char* name, A... args) {
    std::string line = name;
    (AddArg(line, args), ...);
    s_calls.push_back(line);
}

// A null pointer gives an empty string. Each wide character is cut to one char, so the result is
// faithful for the ASCII texts used here and not for wider ones.
std::string Narrow(const wchar_t* text) {
    std::string s;
    for (; text && *text; ++text) s.push_back(char(*text));
    return s;
}

// What a run's recorders answer and keep.
struct Script {
    // The defaults from here on describe a run in which each step succeeds. A test sets one of
    // them to 0 to make that step fail.
    int installCheck = 1;
    int playbackCheck = 1;
    std::string recordedOptions; // the run identity's option text
    int openArchive = 1;
    int update = 1;
    int gc = 1;
    int ui = 1;
    // The default lies inside the accepted range, so an ordinary run records no InSetTerritory
    // call.
    int32_t territory = 2;
    uint32_t activeSet = 0;
    // Answers for keys 0 to 2 of OsInputIsKeyDown; a higher key number is reported as up.
    bool keys[3] = {false, false, false};
    std::wstring dataDir;
    std::wstring diagPath;
    std::string authsrv, portal;
    bool nofqdn = false;
    std::vector<uint8_t> startRecord; // what EvtStart was given
    UiStartRecord uiRecord{};         // what UiInitialize was given
    std::vector<std::wstring> soundFiles;
    // Stays null until EvtStart is called, which is how StartAll notices that ClientMain quit or
    // went to playback instead.
    EvtHandler startHandler = nullptr;
    // Preferences set once they are loaded.
    std::wstring prefEmail, prefCharacter;
};
Script s_script;
// The frame-time procedure the start handed to the connection client.
uint32_t (*s_frameTime)() = nullptr;

// An arbitrary address that is compared and not dereferenced here. It lets the close recorder show
// that the reader being closed is the one that was opened.
LogReader* const kReader = reinterpret_cast<LogReader*>(uintptr_t(0x5150));

// The lambdas capture nothing, so what they answer and keep passes through the file-level
// variables. Entries not assigned here keep their value-initialized state.
ClientHooks Recorders() {
    ClientHooks h{};
// The generic lambda takes whatever parameter list the entry has and returns nothing, so the macro
// fits entries without a result. Entries that must answer, or whose pointer arguments matter, are
// written out by hand.
#define REC_VOID(entry) h.entry = [](auto... a) { Rec(#entry, a...); }
    h.PathSetCurrentDirToExe = [] { Rec("PathSetCurrentDirToExe"); return 1; };
    h.OsGetUserLanguage = [] { Rec("OsGetUserLanguage"); return 3u; };
    REC_VOID(UrlSetLanguage);
    h.EdErrorSetText = [](uint32_t index, const char* text) {
        Rec("EdErrorSetText", index);
        EXPECT_NE(text, nullptr);
    };
    h.LogReaderOpen = [](uint32_t flags) { Rec("LogReaderOpen", flags); return kReader; };
    REC_VOID(ExeWatchdogSetFlags);
    REC_VOID(ParamParse);
    h.FcSetHostNames = [](const wchar_t* const*, uint32_t count) { Rec("FcSetHostNames", count); };
    REC_VOID(ClientInstallSetup);
    h.InGetUserDataDir = [](wchar_t* out, uint32_t size) {
        Rec("InGetUserDataDir", size);
        // wcsncpy leaves the buffer unterminated when the source fills the count, so the last
        // element is set separately. With a size of 260, at most 259 characters are copied.
        wcsncpy(out, s_script.dataDir.c_str(), size - 1);
        out[size - 1] = 0;
    };
    h.ExeSetDataDir = [](const wchar_t* path) {
        Rec("ExeSetDataDir");
        // Forwards to the default hook as well as recording, because the diagnostics test reads
        // the directory back with ExeGetDataDir.
        ClientHooksDefault().ExeSetDataDir(path);
    };
    h.DiagRun = [](const wchar_t* path) {
        Rec("DiagRun");
        s_script.diagPath = path;
    };
    h.ClientInstallCheck = [] { Rec("ClientInstallCheck"); return s_script.installCheck; };
    h.GcSetStartOptions = [](const GcStartOptions& o) {
        Rec("GcSetStartOptions");
        s_script.authsrv = Narrow(o.authsrv);
        s_script.portal = Narrow(o.portal);
        s_script.nofqdn = o.nofqdn;
    };
    REC_VOID(DnSetEnabled);
    h.DnOpenArchive = [] { Rec("DnOpenArchive"); return s_script.openArchive; };
    h.ClientPrefsConnect = [] {
        Rec("ClientPrefsConnect");
        ClientTestConnectPrefs();
    };
    h.PrLoad = [] {
        Rec("PrLoad");
        // Inside this lambda the call reaches the real PrLoad function and not the hook entry. The
        // scripted texts are set after it, on top of the loaded values, and an empty text leaves
        // the loaded value alone.
        PrLoad();
        if (!s_script.prefEmail.empty()) PrSetString(0, s_script.prefEmail.c_str());
        if (!s_script.prefCharacter.empty()) PrSetString(2, s_script.prefCharacter.c_str());
    };
    h.OsInputIsKeyDown = [](uint32_t key) {
        Rec("OsInputIsKeyDown", key);
        // The range test comes first, so a key number of 3 or more does not index the array.
        return key < 3 && s_script.keys[key] ? 1 : 0;
    };
    REC_VOID(ClientBindModules);
    // Returns without running any loop. The record is copied byte by byte so the tests can still
    // read it after ClientMain has returned, and the game record path is logged as present (1) or
    // absent (0).
    h.EvtStart = [](EvtHandler start, uint32_t size, const void* record, const wchar_t* gameRecord) {
        Rec("EvtStart", size, gameRecord ? 1 : 0);
        s_script.startHandler = start;
        const auto* bytes = static_cast<const uint8_t*>(record);
        s_script.startRecord.assign(bytes, bytes + size);
    };
    // Drops the handler it is given, so after a playback start s_script.startHandler is still
    // null.
    h.EvtPlaybackStart = [](EvtHandler, const wchar_t*) { Rec("EvtPlaybackStart"); return 1; };
    h.EvtPlaybackCheck = [](const wchar_t*, std::string* options) {
        Rec("EvtPlaybackCheck");
        if (options) *options = s_script.recordedOptions;
        return s_script.playbackCheck;
    };
    REC_VOID(EvtQuit);

    h.EvtHandlerRegister = [](uint32_t type, EvtHandler handler, int32_t priority) {
        Rec("EvtHandlerRegister", type, priority);
        s_handlers[type] = handler;
    };
    REC_VOID(EvtSetFrameLimit);
    // A fixed clock value makes the seeds predictable: the order test computes the expected
    // RandomSeed arguments from the same number.
    h.ExeTimeGetFileTime = [] { Rec("ExeTimeGetFileTime"); return uint64_t(0x01DB2C3D4E5F6071ull); };
    REC_VOID(RandomSeed);
    h.TextSetProtectedStrings = [](uint32_t count, const uint32_t*) { Rec("TextSetProtectedStrings", count); };
    REC_VOID(ModelSetKeepCache);
    h.InGetTerritory = [] { Rec("InGetTerritory"); return s_script.territory; };
    REC_VOID(InSetTerritory);
    REC_VOID(ClientRegisterExpansions);
    // The five logged numbers are install, image, update, whether patch arguments were given, and
    // fqdn. An ordinary start reads "1 0 0 0 0".
    h.DnRunStartupUpdate = [](int install, int image, int update, const wchar_t* patchArgs, int fqdn) {
        Rec("DnRunStartupUpdate", install, image, update, patchArgs ? 1 : 0, fqdn);
        return s_script.update;
    };
    REC_VOID(CompositeInit);
    REC_VOID(AgentInit);
    h.FcGetServerPort = [] { Rec("FcGetServerPort"); return 6112u; };
    h.GcInitialize = [](uint32_t port) { Rec("GcInitialize", port); return s_script.gc; };
    h.GcGameSetFrameTimeProc = [](uint32_t (*proc)()) {
        Rec("GcGameSetFrameTimeProc", proc ? 1 : 0);
        s_frameTime = proc;
    };
    REC_VOID(ClientRendererInstall);
    h.UiInitialize = [](const UiStartRecord* record) {
        Rec("UiInitialize");
        // Copies the structure during the call, so a test can inspect it after the start handler
        // has returned.
        s_script.uiRecord = *record;
        return s_script.ui;
    };
    REC_VOID(SndSetOutputMode);
    REC_VOID(SndSetVariable);
    h.SndLoadCategories = [](const wchar_t* name) {
        // Logs the file id that the name encodes, since AddArg would drop the bare pointer.
        Rec("SndLoadCategories", FileIdFromName(name));
        return 1u;
    };
    h.SndLoadEnvironments = [](const wchar_t* name) { Rec("SndLoadEnvironments", FileIdFromName(name)); };
    REC_VOID(SndInit);
    h.UiRootCreate = [] { Rec("UiRootCreate"); return FrameId(1); };
    REC_VOID(ModelForceFullDetail);
    REC_VOID(ModelDisableImpostors);
    REC_VOID(DnCloseSplash);

    // Answers without recording, so the expected lists of the activation test do not mention this
    // query.
    h.GrActiveSettings = [] { return s_script.activeSet; };
    REC_VOID(SndSetAppActive);
    REC_VOID(UiFrameRateLimitSet);
    REC_VOID(GrFontUnloadIdle);

    REC_VOID(PrSave);
    REC_VOID(UiShutdown);
    REC_VOID(AgentWorldClear);
    REC_VOID(GcShutdown);
    REC_VOID(CompositeShutdown);
    REC_VOID(ModelShutdown);
    REC_VOID(SndShutdown);
    REC_VOID(ImeShutdown);

    REC_VOID(DnShutdown);
    // Logs 1 when it receives the pointer LogReaderOpen returned, and 0 for any other.
    h.LogReaderClose = [](LogReader* reader) { Rec("LogReaderClose", reader == kReader ? 1 : 0); };
    h.OsRunMediaCenterShell = [] { Rec("OsRunMediaCenterShell"); return false; };
    REC_VOID(InRelaunchElevated);
#undef REC_VOID
    return h;
}

using Calls = std::vector<std::string>;

// The calls of ClientMain up to the installer steps (no options).
Calls MainOpening() {
    Calls c = {"PathSetCurrentDirToExe", "OsGetUserLanguage", "UrlSetLanguage 3"};
    // One error text is set for each index from 0 to 9, in ascending order.
    for (int k = 0; k < 10; ++k) c.push_back("EdErrorSetText " + std::to_string(k));
    c.insert(c.end(), {"LogReaderOpen 0", "ExeWatchdogSetFlags 1 0", "ParamParse"});
    return c;
}

// The first list is taken by value, so the caller's list is not changed by the append.
Calls Join(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The complete shutdown sequence, expected after a normal run and equally after a start that
// stopped at the update or the connection client.
const Calls kShutdown = {"PrSave",         "UiShutdown",        "AgentWorldClear 1", "GcShutdown",
                         "CompositeShutdown", "ModelShutdown", "SndShutdown", "ImeShutdown"};

// Several tests call SetUp and TearDown themselves for each table row, in addition to the calls
// the framework makes around the test. Both must therefore stand being run twice in a row, and
// anything a row may change has to be reset here.
class ClientOrder : public ::testing::Test {
protected:
    void SetUp() override {
        s_calls.clear();
        s_handlers.clear();
        s_script = Script{};
        s_script.dataDir = m_dir.Root() + L"data";
        // The options live outside the fixture and would carry over from one test or table row to
        // the next. Both loops include the last index of their range.
        for (uint32_t k = kParamSwitchFirst; k <= kParamSwitchLast; ++k) ParamSetSwitch(ParamIndex(k), 0);
        for (uint32_t k = kParamStringFirst; k <= kParamStringLast; ++k) ParamSetString(ParamIndex(k), L"");
        ClientMainTestReset();
        ClientHooks h = Recorders();
        ClientHooksSet(&h);
    }
    void TearDown() override {
        ClientHooksSet(nullptr);
        ClientMainTestReset();
        // Drops the loaded preferences, so a saved email or character set for one case does not
        // reach the next.
        PrUnload();
    }

    // Runs the start handler with the record ClientMain handed to EvtStart, as event 4 would.
    void RunStartHandler() {
        // A failed ASSERT leaves this helper and not the calling test, which then goes on with its
        // own checks.
        ASSERT_EQ(s_script.startRecord.size(), sizeof(ClientStartRecord));
        // The event is the time-base head followed directly by the start record, and the head's
        // last field gives the record's size. EventRecord relies on this layout.
        m_event.resize(sizeof(EvtTimeBasePayload) + s_script.startRecord.size());
        EvtTimeBasePayload head{1, 2, 3, uint32_t(s_script.startRecord.size())};
        memcpy(m_event.data(), &head, sizeof head);
        memcpy(m_event.data() + sizeof head, s_script.startRecord.data(), s_script.startRecord.size());
        uint32_t stop = 0;
        EvtMessage msg{0, kEvtTimeBase, uint32_t(m_event.size()), &stop, nullptr};
        // Drops what ClientMain recorded, so the list afterwards holds the start handler's calls
        // alone.
        s_calls.clear();
        // The handler gets the fixture's own writable buffer, so changes it makes in place, such
        // as wiping the password, can be seen through EventRecord.
        s_script.startHandler(&msg, m_event.data());
    }
    // The reference points into m_event, so another RunStartHandler, which resizes the buffer, can
    // invalidate it.
    const ClientStartRecord& EventRecord() const {
        return *reinterpret_cast<const ClientStartRecord*>(m_event.data() + sizeof(EvtTimeBasePayload));
    }
    void Fire(uint32_t type, uint32_t word = 0) {
        // Without this check, indexing the map with an unregistered type would insert a null
        // handler and then call it.
        ASSERT_TRUE(s_handlers.count(type)) << type;
        uint32_t stop = 0;
        EvtMessage msg{0, type, 4, &stop, nullptr};
        s_handlers[type](&msg, &word);
    }
    // ClientMain, then (when it started the loop) the start handler.
    void StartAll() {
        ClientMain();
        ASSERT_NE(s_script.startHandler, nullptr);
        RunStartHandler();
    }

    HvTempDir m_dir;
    std::vector<uint8_t> m_event;
};

} // namespace

TEST_F(ClientOrder, AStartAndAStopMakeTheCallsInOrder) {
    ParamSetString(kParamAuthSrv, L"127.0.0.1:6112");
    ClientMain();
    // The record is 1140 bytes and there is no game record, hence "EvtStart 1140 0". Key 0 is the
    // one key asked about: it is up, so the other two are not queried.
    const Calls main = Join(MainOpening(), {"ClientInstallSetup", "InGetUserDataDir 260", "ExeSetDataDir",
                                            "ClientInstallCheck", "GcSetStartOptions", "DnSetEnabled 1",
                                            "DnOpenArchive", "ClientPrefsConnect", "PrLoad", "OsInputIsKeyDown 0",
                                            "ClientBindModules", "EvtStart 1140 0"});
    EXPECT_EQ(s_calls, main);
    EXPECT_EQ(s_script.authsrv, "127.0.0.1:6112");
    EXPECT_EQ(s_script.portal, "");

    RunStartHandler();
    uint32_t s1 = 0, s2 = 0;
    ClientSeedsOfTime(0x01DB2C3D4E5F6071ull, &s1, &s2);
    const Calls start = {"EvtHandlerRegister 6 0",
                         "EvtHandlerRegister 0 0",
                         "EvtHandlerRegister 36 0",
                         "EvtHandlerRegister 27 0",
                         "EvtHandlerRegister 1 0",
                         "EvtSetFrameLimit 60",
                         "ExeTimeGetFileTime",
                         "RandomSeed " + std::to_string(s1) + " " + std::to_string(s2),
                         "TextSetProtectedStrings 100298",
                         "ModelSetKeepCache 1",
                         "InGetTerritory",
                         "ClientRegisterExpansions",
                         "DnRunStartupUpdate 1 0 0 0 0",
                         "CompositeInit",
                         "AgentInit",
                         "FcGetServerPort",
                         "GcInitialize 6112",
                         "GcGameSetFrameTimeProc 1",
                         "ClientRendererInstall",
                         "UiInitialize",
                         "EvtHandlerRegister 8 0",
                         "SndLoadCategories 175192",
                         "SndLoadEnvironments 175191",
                         "SndInit 0",
                         "UiRootCreate",
                         "DnCloseSplash"};
    EXPECT_EQ(s_calls, start);
    // No renderer runs here: the frame time is 0, for which the server's frame-rate query is
    // answered with 40.
    ASSERT_NE(s_frameTime, nullptr);
    EXPECT_EQ(s_frameTime(), 0u);
    // The C runtime's generator was seeded from the same seeds.
    const int drawn[2] = {std::rand(), std::rand()};
    // The two draws above must come before this reseeding. The expected seed is the exclusive or
    // of both clock seeds, and equal first draws show that the start handler used it.
    std::srand(s1 ^ s2);
    EXPECT_EQ(drawn[0], std::rand());
    EXPECT_EQ(drawn[1], std::rand());

    s_calls.clear();
    Fire(kEvtShutdown);
    EXPECT_EQ(s_calls, kShutdown);

    s_calls.clear();
    ClientAfterLoop();
    EXPECT_EQ(s_calls, (Calls{"DnShutdown", "LogReaderClose 1", "InRelaunchElevated"}));
}

TEST_F(ClientOrder, TheSeedsHashTheClockWordsInMemoryOrder) {
    const uint64_t t = 0x0123456789ABCDEFull;
    // For this clock value the low word is 0x89ABCDEF and its complement 0x76543210. The clock
    // shifted right by 10 has the low word 0x59E26AF3, so w1 is 0x2FB658E3. w2 is 0xFEDCBA98 ^
    // 0x89ABCDEF, which is 0x77777777.
    const uint32_t w1 = uint32_t(t >> 10) ^ ~uint32_t(t);
    const uint32_t w2 = ~uint32_t(t >> 32) ^ uint32_t(t);
    // The bytes are taken lowest first, so w1 is hashed as E3 58 B6 2F whatever the byte order of
    // the machine.
    const uint8_t b1[4] = {uint8_t(w1), uint8_t(w1 >> 8), uint8_t(w1 >> 16), uint8_t(w1 >> 24)};
    const uint8_t b2[4] = {uint8_t(w2), uint8_t(w2 >> 8), uint8_t(w2 >> 16), uint8_t(w2 >> 24)};
    uint32_t s1 = 0, s2 = 0;
    ClientSeedsOfTime(t, &s1, &s2);
    EXPECT_EQ(s1, HashBytes(b1, 4));
    EXPECT_EQ(s2, HashBytes(b2, 4));
    EXPECT_NE(s1, s2);
}

TEST_F(ClientOrder, ExitAndDiagEndBeforeTheArchive) {
    ParamSetSwitch(kParamExit, 1);
    ParamSetString(kParamPassword, L"Secret77");
    ClientMain();
    EXPECT_EQ(s_calls, Join(MainOpening(), {"EvtQuit"}));
    // The password option is cleared on this early way out too, although no start record was
    // handed on.
    EXPECT_STREQ(ParamGetString(kParamPassword), L"");
    s_calls.clear();
    ClientAfterLoop();
    // The downloader never started; the log reader closes in the exit step.
    EXPECT_EQ(s_calls, (Calls{"LogReaderClose 1", "InRelaunchElevated"}));

    // Lets ClientMain run a second time within one test. The recorded calls are test state and
    // have to be cleared separately.
    ClientMainTestReset();
    s_calls.clear();
    ParamSetSwitch(kParamExit, 0);
    ParamSetSwitch(kParamDiag, 1);
    ClientMain();
    EXPECT_EQ(s_calls, Join(MainOpening(), {"ClientInstallSetup", "InGetUserDataDir 260", "ExeSetDataDir",
                                            "DiagRun", "EvtQuit"}));
    wchar_t dataDir[260];
    ExeGetDataDir(dataDir, 260);
    std::wstring expected = dataDir;
    // A separator is added when the directory lacks one, so the expected path has exactly one
    // before the file name.
    if (expected.back() != L'\\') expected += L'\\';
    EXPECT_EQ(s_script.diagPath, expected + L"NetworkDiag.log");
}

// A replay whose recording is refused ends before the installation steps, the archive and
// the window; an accepted one goes on to replay it.
TEST_F(ClientOrder, ARefusedRecordingEndsBeforeAnythingStarts) {
    ParamSetString(kParamPlayback, L"C:\\nonexistent\\refused.rec");
    s_script.playbackCheck = 0;
    ClientMain();
    EXPECT_EQ(s_calls, Join(MainOpening(), {"EvtPlaybackCheck", "EvtQuit"}));

    // An accepted one takes the recorded run's options (the text is outside data: a password,
    // an unknown word or a malformed value is skipped) over the command line's.
    ClientMainTestReset();
    s_calls.clear();
    s_script.playbackCheck = 1;
    // Traced through: authsrv replaces the command line's port 9 with 6112, windowed without a
    // value turns its switch on, and fps becomes 40. The later fps=x is skipped and leaves the 40
    // in place.
    s_script.recordedOptions = "authsrv=127.0.0.1:6112\nemail=rec@example.test\npassword=Leak3d\nwindowed\n"
                               "fps=40\nbogus=1\nmute=1\nfps=x\n";
    ParamSetString(kParamAuthSrv, L"127.0.0.1:9");
    ClientMain();
    ASSERT_GT(s_calls.size(), MainOpening().size());
    // The index equals the length of the opening, so this is the first call after it: the
    // recording is checked before any installation step.
    EXPECT_EQ(s_calls[MainOpening().size()], "EvtPlaybackCheck");
    EXPECT_EQ(s_calls.back(), "EvtPlaybackStart");
    EXPECT_EQ(s_script.authsrv, "127.0.0.1:6112");
    EXPECT_STREQ(ParamGetString(kParamEmail), L"rec@example.test");
    EXPECT_STREQ(ParamGetString(kParamPassword), L"");
    EXPECT_EQ(ParamGetSwitch(kParamWindowed), 1u);
    EXPECT_EQ(ParamGetNumber(kParamFps), 40u);
    EXPECT_EQ(ParamGetSwitch(kParamMute), 0u) << "a switch with a value is malformed";
    ParamSetString(kParamPlayback, L"");
}

TEST_F(ClientOrder, AnEndedInstallCheckOrArchiveQuits) {
    s_script.installCheck = 0;
    ClientMain();
    ASSERT_GE(s_calls.size(), 2u);
    // The check is the last call but one, so nothing else runs between the refusal and EvtQuit.
    EXPECT_EQ(s_calls[s_calls.size() - 2], "ClientInstallCheck");
    EXPECT_EQ(s_calls.back(), "EvtQuit");

    ClientMainTestReset();
    s_calls.clear();
    s_script.installCheck = 1;
    s_script.openArchive = 0;
    ClientMain();
    EXPECT_EQ(s_calls[s_calls.size() - 2], "DnOpenArchive");
    EXPECT_EQ(s_calls.back(), "EvtQuit");
    s_calls.clear();
    ClientAfterLoop();
    // The downloader was started: the exit step shuts it down.
    EXPECT_EQ(s_calls, (Calls{"DnShutdown", "LogReaderClose 1", "InRelaunchElevated"}));
}

TEST_F(ClientOrder, AFailedUpdateOrConnectionStartRunsTheWholeShutdown) {
    // The update may end the run to restart the client (not a failure); a connection client
    // that cannot start is one, and the process says so with its own code and log line.
    struct Case {
        int update, gc;
        const char* last;
        int exitCode;
        const wchar_t* logged;
    } cases[] = {{0, 1, "DnRunStartupUpdate 1 0 0 0 0", 0, L"the start-up update ended the run"},
                 {1, 0, "GcInitialize 6112", kClientExitNoConnection,
                  L"the connection client could not start; the client ends (exit code 5)"}};
    for (const Case& c : cases) {
        // Begins each row with an empty call list, default answers and cleared options; the row's
        // own failures are set afterwards.
        SetUp();
        s_script.update = c.update;
        s_script.gc = c.gc;
        // The exit code belongs to the process and is not reset by the fixture, so it is zeroed
        // before the run and again after the checks.
        ExeSetExitCode(0);
        // Created before the start, so the line logged during the start handler is counted.
        HvLogLines log;
        StartAll();
        ASSERT_GE(s_calls.size(), 2u);
        EXPECT_EQ(s_calls[s_calls.size() - 2], c.last);
        EXPECT_EQ(s_calls.back(), "EvtQuit");
        EXPECT_EQ(ExeGetExitCode(), c.exitCode) << c.last;
        EXPECT_EQ(log.Count(c.logged), 1u) << c.last;
        s_calls.clear();
        // This works after a failed start because the handlers are registered before the update
        // and the connection client are tried.
        Fire(kEvtShutdown);
        EXPECT_EQ(s_calls, kShutdown) << c.last;
        ExeSetExitCode(0);
        TearDown();
    }
}

TEST_F(ClientOrder, AFailedUiStartReturnsAtOnce) {
    s_script.ui = 0;
    ExeSetExitCode(0);
    StartAll();
    // Unlike a failed update or connection start, this path makes no EvtQuit call: the handler
    // returns straight after the refused UiInitialize.
    EXPECT_EQ(s_calls.back(), "UiInitialize");
    // The process ends with a code that says the client never ran.
    EXPECT_EQ(ExeGetExitCode(), kClientExitNoInterface);
    ExeSetExitCode(0);
}

// A driver error while the client runs: the interface's handler shows the alert and ends the
// loop; the client's handler, registered only once the interface runs, gives the process its code.
TEST_F(ClientOrder, ADriverErrorEndsWithItsOwnExitCode) {
    s_script.ui = 0;
    StartAll();
    EXPECT_EQ(s_handlers.count(kEvtDriverNotice), 0u) << "no interface, no driver error handler";
    ExeSetExitCode(0);
    TearDown();

    SetUp();
    ExeSetExitCode(0);
    StartAll();
    EXPECT_EQ(ExeGetExitCode(), 0);
    HvLogLines log;
    s_calls.clear();
    // The handler sets the exit code and writes one log line without calling a single recorded
    // hook, which the empty list below confirms.
    Fire(kEvtDriverNotice);
    EXPECT_EQ(ExeGetExitCode(), kClientExitDriverError);
    EXPECT_EQ(log.Count(L"Client: the graphics driver failed; the client ends (exit code 4)"), 1u);
    EXPECT_TRUE(s_calls.empty()) << "the interface's own handler ends the loop";
    ExeSetExitCode(0);
}

TEST_F(ClientOrder, TheUpdateGetsTheInstalledCopyAndTheOptions) {
    // Image, repair and fqdn become the second, third and fifth numbers of the update call. The
    // nofqdn switch travels separately in the connection client's start options, and setting both
    // does not cancel either.
    ParamSetSwitch(kParamImage, 1);
    ParamSetSwitch(kParamRepair, 1);
    ParamSetSwitch(kParamFqdn, 1);
    ParamSetSwitch(kParamNoFqdn, 1);
    ParamSetString(kParamPortal, L"portal.example.test");
    StartAll();
    EXPECT_NE(std::find(s_calls.begin(), s_calls.end(), "DnRunStartupUpdate 1 1 1 0 1"), s_calls.end());
    EXPECT_TRUE(s_script.nofqdn);
    EXPECT_EQ(s_script.portal, "portal.example.test");
}

TEST_F(ClientOrder, TheTerritoryIsRepairedOnlyOutOfRange) {
    // Tests both edges: 0 and 6 are accepted as they are, while -1 and 7 lead to a repair.
    for (int32_t territory : {-1, 0, 6, 7}) {
        SetUp();
        s_script.territory = territory;
        StartAll();
        // Searching backwards from position 0 makes rfind a prefix test, so the repair is
        // recognized whatever territory it sets.
        const bool repaired =
            std::find_if(s_calls.begin(), s_calls.end(), [](const std::string& c) { return c.rfind("InSetTerritory", 0) == 0; }) !=
            s_calls.end();
        EXPECT_EQ(repaired, territory < 0 || territory > 6) << territory;
        TearDown();
    }
}

TEST_F(ClientOrder, SoundOptionsFirstMatchWins) {
    // Rows with two options show which one wins: nosound over mute (mode 4), mute over dsound
    // (mode 3), asio over winmm. The fast-buffer option sets a variable and leaves the output mode
    // alone, and no options means no sound calls here.
    struct Case {
        std::vector<ParamIndex> options;
        Calls sound; // the calls between the driver error handler's registration and SndLoadCategories
    } cases[] = {
        {{}, {}},
        {{kParamNoSound, kParamMute}, {"SndSetOutputMode 4"}},
        {{kParamMute, kParamDsound}, {"SndSetOutputMode 3"}},
        {{kParamDsound}, {"SndSetOutputMode 2"}},
        {{kParamSndAsio, kParamSndWinMm}, {"SndSetVariable 805469162 1", "SndSetOutputMode 1"}},
        {{kParamSndWinMm}, {"SndSetVariable 808525008 1", "SndSetOutputMode 1"}},
        {{kParamSndFastBuf}, {"SndSetVariable 1668284175 1"}},
    };
    for (const Case& c : cases) {
        SetUp();
        for (ParamIndex p : c.options) ParamSetSwitch(p, 1);
        StartAll();
        auto from = std::find(s_calls.begin(), s_calls.end(), "EvtHandlerRegister 8 0");
        auto to = std::find(s_calls.begin(), s_calls.end(), "SndLoadCategories 175192");
        ASSERT_TRUE(from != s_calls.end() && to != s_calls.end());
        // Adding 1 skips the registration itself, and the end position excludes SndLoadCategories,
        // so an empty slice means that nothing was set between them.
        EXPECT_EQ(Calls(from + 1, to), c.sound) << c.options.size();
        TearDown();
    }
}

TEST_F(ClientOrder, LodFullRaisesFullDetailBeforeTheSplashCloses) {
    ParamSetSwitch(kParamLodFull, 1);
    StartAll();
    const Calls tail(s_calls.end() - 4, s_calls.end());
    EXPECT_EQ(tail, (Calls{"UiRootCreate", "ModelForceFullDetail 1", "ModelDisableImpostors 1", "DnCloseSplash"}));
}

TEST_F(ClientOrder, AReplayTurnsImpostorsOffAsLodFullDoes) {
    // In the last row ModelDisableImpostors appears twice, once for the replay and once from the
    // full-detail option, whose pair of calls follows it.
    const struct {
        uint32_t lodFull;
        const wchar_t* playback;
        Calls tail;
    } cases[] = {
        {0, L"", {"UiRootCreate", "DnCloseSplash"}},
        {0, L"C:\\runs\\a.rec", {"UiRootCreate", "ModelDisableImpostors 1", "DnCloseSplash"}},
        {1, L"C:\\runs\\a.rec",
         {"UiRootCreate", "ModelDisableImpostors 1", "ModelForceFullDetail 1", "ModelDisableImpostors 1",
          "DnCloseSplash"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail.size());
        SetUp();
        ParamSetSwitch(kParamLodFull, c.lodFull);
        // Runs while the playback option is still empty, so ClientMain goes through EvtStart and
        // the start handler is kept. With the option set it would reach the playback recorder,
        // which keeps none.
        ClientMain();
        ASSERT_NE(s_script.startHandler, nullptr);
        // The replay's start handler runs with the recording named on the command line.
        ParamSetString(kParamPlayback, c.playback);
        RunStartHandler();
        ParamSetString(kParamPlayback, L"");
        const auto from = std::find(s_calls.begin(), s_calls.end(), "UiRootCreate");
        EXPECT_EQ(Calls(from, s_calls.end()), c.tail);
        TearDown();
    }
}

TEST_F(ClientOrder, ActivationFollowsTheEventsAndTheSettingsSet) {
    StartAll();
    s_calls.clear();
    Fire(kEvtFocusLost);
    EXPECT_TRUE(s_calls.empty()); // the state starts inactive: nothing changes
    Fire(kEvtFocusGained);
    // Becoming active sends a frame limit of 0 and becoming inactive sends 60. A repeated event
    // that does not change the state makes no calls.
    EXPECT_EQ(s_calls, (Calls{"SndSetAppActive 1", "UiFrameRateLimitSet 0"}));
    s_calls.clear();
    Fire(kEvtFocusGained);
    EXPECT_TRUE(s_calls.empty());
    Fire(kEvtFocusLost);
    EXPECT_EQ(s_calls, (Calls{"SndSetAppActive 0", "UiFrameRateLimitSet 60"}));
    s_calls.clear();
    // The time event sends the limit for the current state again, even though the state has not
    // changed since the last call.
    Fire(kEvtTime);
    EXPECT_EQ(s_calls, (Calls{"UiFrameRateLimitSet 60", "GrFontUnloadIdle"})) << "idle font ranges are unloaded";

    // Event 0 counts only while the device's active settings set is 0.
    s_calls.clear();
    s_script.activeSet = 1;
    Fire(kEvtActivateApp, 1);
    EXPECT_TRUE(s_calls.empty());
    EXPECT_EQ(ClientIsAppActive(), 0u);
    s_script.activeSet = 0;
    // The word 7 is recorded as 1, so a nonzero payload counts as plain active.
    Fire(kEvtActivateApp, 7);
    EXPECT_EQ(s_calls, (Calls{"SndSetAppActive 1", "UiFrameRateLimitSet 0"}));
    s_calls.clear();
    Fire(kEvtTime);
    EXPECT_EQ(s_calls, (Calls{"UiFrameRateLimitSet 0", "GrFontUnloadIdle"}));
}

TEST_F(ClientOrder, TheStartRecordFallsBackOnlyForEmailAndCharacter) {
    // Email and character fall back independently. In the last row the character is given while
    // neither source has an email, so the email stays empty. The password has no saved counterpart
    // to fall back on.
    struct Case {
        const wchar_t *optEmail, *optCharacter, *optPassword;
        const wchar_t *prefEmail, *prefCharacter;
        const wchar_t *email, *character, *password;
    } cases[] = {
        {L"", L"", L"", L"saved@example.test", L"Saved Name", L"saved@example.test", L"Saved Name", L""},
        {L"given@example.test", L"Given", L"pw1", L"saved@example.test", L"Saved Name", L"given@example.test",
         L"Given", L"pw1"},
        {L"", L"Given", L"", L"", L"", L"", L"Given", L""},
    };
    for (const Case& c : cases) {
        SetUp();
        ParamSetString(kParamEmail, c.optEmail);
        ParamSetString(kParamCharacter, c.optCharacter);
        ParamSetString(kParamPassword, c.optPassword);
        s_script.prefEmail = c.prefEmail;
        s_script.prefCharacter = c.prefCharacter;
        ClientMain();
        ASSERT_EQ(s_script.startRecord.size(), sizeof(ClientStartRecord));
        ClientStartRecord r;
        // Copies the bytes into a real structure, so the fields are read from an object of the
        // right type and alignment.
        memcpy(&r, s_script.startRecord.data(), sizeof r);
        EXPECT_STREQ(r.email, c.email);
        EXPECT_STREQ(r.character, c.character);
        EXPECT_STREQ(r.password, c.password);
        EXPECT_EQ(r.flags, 0u);
        // The command line keeps no copy of the password.
        EXPECT_STREQ(ParamGetString(kParamPassword), L"");
        TearDown();
    }
}

TEST_F(ClientOrder, LongTextsAreCutAndTerminated) {
    const std::wstring longText(400, L'x');
    ParamSetString(kParamEmail, longText.c_str());
    ParamSetString(kParamCharacter, longText.c_str());
    ClientMain();
    ClientStartRecord r;
    memcpy(&r, s_script.startRecord.data(), sizeof r);
    // Of the 400 characters, 255 remain for the email and 19 for the character name, each followed
    // by its terminator.
    EXPECT_EQ(wcslen(r.email), 255u);
    EXPECT_EQ(wcslen(r.character), 19u);
}

TEST_F(ClientOrder, SafeVideoNeedsAllThreeModifiers) {
    for (int mask = 0; mask < 8; ++mask) {
        SetUp();
        // Bit k of the mask holds key k down. Mask 5, for example, presses keys 0 and 2 and must
        // leave safe video off; of the eight combinations, 7 alone turns it on.
        for (int k = 0; k < 3; ++k) s_script.keys[k] = (mask >> k) & 1;
        ClientMain();
        ClientStartRecord r;
        memcpy(&r, s_script.startRecord.data(), sizeof r);
        EXPECT_EQ(r.safeVideo, mask == 7 ? 1u : 0u) << mask;
        TearDown();
    }
}

TEST_F(ClientOrder, ThePasswordReachesTheUiOnceAndIsWipedFromTheEvent) {
    ParamSetString(kParamPassword, L"Once9Only");
    StartAll();
    EXPECT_STREQ(s_script.uiRecord.password, L"Once9Only");
    // The event's copy is zero once the handler has run; the rest of the record stays.
    EXPECT_STREQ(EventRecord().password, L"");
    // Checks the whole array, because the string comparison above would be satisfied by a zero in
    // the first character alone.
    for (wchar_t ch : EventRecord().password) EXPECT_EQ(ch, 0);
}

// The recorded run logs in by itself: its live start record keeps the password, while the
// copy the recording keeps has none.
TEST_F(ClientOrder, AGameRecordNeverHoldsThePassword) {
    ParamSetString(kParamPassword, L"Rec0rded");
    ParamSetString(kParamEmail, L"rec@example.test");
    ParamSetString(kParamGameRecord, L"C:\\nonexistent\\run.rec");
    ClientMain();
    EXPECT_EQ(s_calls.back(), "EvtStart 1140 1");
    ClientStartRecord r;
    memcpy(&r, s_script.startRecord.data(), sizeof r);
    EXPECT_STREQ(r.password, L"Rec0rded");
    // Applies the wipe set up during ClientMain to this copy of the record, as a recording would.
    // The check before it shows that the live record still had the password.
    EvtRecordedWipeApply(reinterpret_cast<uint8_t*>(&r), sizeof r);
    // A stand-in of the same length, so the replay logs in by itself and shows the same field.
    EXPECT_STREQ(r.password, L"********");
    // The password has eight characters and so do the asterisks, so the array must be zero from
    // index 8 to its end.
    for (size_t k = 8; k < sizeof r.password / sizeof r.password[0]; ++k) EXPECT_EQ(r.password[k], 0);
    EXPECT_STREQ(r.email, L"rec@example.test");
    // Clears the wipe range, which the fixture does not reset, so that later tests start without
    // one.
    EvtSetRecordedWipe(0, 0);
}

TEST_F(ClientOrder, MceAtExitAsksForTheShell) {
    ParamSetSwitch(kParamMce, 1);
    ParamSetSwitch(kParamExit, 1);
    ClientMain();
    s_calls.clear();
    ClientAfterLoop();
    // The exit option quits before the archive step, so DnShutdown is missing. The shell request
    // comes after the log reader closes and before the relaunch step.
    EXPECT_EQ(s_calls, (Calls{"LogReaderClose 1", "OsRunMediaCenterShell", "InRelaunchElevated"}));
}

// The start's seeds are read from the clock the event context answers (a recording's time
// base in a replay), not from the system's clock: here a clock source driven by the test.
TEST(ClientStartSeeds, TheStartReadsTheTimeModulesClock) {
    // Declared static so that the clock source whose address is registered outlives the call.
    static const TimeClockSource kClock{[] { return 5u; }, [] { return uint64_t(0x01DB000011112222ull); }};
    TimeSetClockSource(&kClock);
    // Uses the default hook table and not the recorders, since the recorder's fixed time would
    // hide which clock is read.
    const uint64_t seen = ClientHooksDefault().ExeTimeGetFileTime();
    // Takes the test's clock out before the check, so later tests do not read it.
    TimeSetClockSource(nullptr);
    EXPECT_EQ(seen, 0x01DB000011112222ull);
}

} // namespace client_client_order_test
