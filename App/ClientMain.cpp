// ClientMain: the client's main routine and the step after the main loop. Main prepares the
// process (current folder, link language, crash texts, log reader, watchdog), reads the
// command line, runs the installer steps (texts, the data folder, the installed-copy check),
// opens the archive and the preferences, binds the modules to each other, then hands control
// to the event loop with the start handler and the start record (or replays a game record
// instead). Every call goes through the start-up hook table (ClientHooks.h).
#include "App/ClientMain.h"

#include "Base/crypt/Cpt.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Core/Param.h"
#include "Evt/EvtApi.h"
#include "App/ClientDevAids.h"
#include "App/ClientHooks.h"
#include "App/ClientStage.h"
#include "App/ClientStart.h"
#include "Const/ConstText.h"
#include "Dn/DnAlert.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeThread.h"
#include "Net/Gc/Gc.h"
#include "App/ClientTest.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Embedded texts 42 to 51 are the crash reporter's dialog texts 0 to 9.
constexpr uint32_t kFirstCrashText = 42, kCrashTextCount = 10;
constexpr uint32_t kDataDirMax = 260;

// Kept open and never read, so that every later message stays queued for a crash report.
LogReader* s_logReader = nullptr;
// Set just before the downloader is first used: only then does the exit step shut it down.
bool s_downloaderStarted = false;
// A recording was replayed: its summary goes to HV_SCREENSHOTS when the loop ends.
bool s_replayStarted = false;

// Developer aid: HV_FILE_SERVERS names the file servers in place of the built-in names.
void UseFileServersOfEnvironment(const ClientHooks& h) {
    const std::wstring text = ClientDevGetEnv(L"HV_FILE_SERVERS");
    if (text.empty()) return;
    std::wstring entries[kClientFileServersMax];
    const uint32_t count = ClientParseFileServers(text.c_str(), entries);
    if (!count) {
        LogPrintfA(LogProblem, "HV_FILE_SERVERS holds no usable entry; the built-in file servers are used\n");
        return;
    }
    const wchar_t* names[kClientFileServersMax];
    for (uint32_t k = 0; k < count; ++k) names[k] = entries[k].c_str();
    h.FcSetHostNames(names, count);
    LogPrintfA(LogInfo, "File servers from HV_FILE_SERVERS: %u\n", unsigned(count));
}

// Ends the start before any event context exists: the loop that follows ends at once.
void Quit(const ClientHooks& h) {
    ParamWipeString(kParamPassword);
    h.EvtQuit();
}

} // namespace

void ClientMain() {
    const ClientHooks& h = ClientHooksGet();
    h.PathSetCurrentDirToExe();
    h.UrlSetLanguage(h.OsGetUserLanguage());
    for (uint32_t k = 0; k < kCrashTextCount; ++k) h.EdErrorSetText(k, ConstTxtEmbGet(kFirstCrashText + k));
    s_logReader = h.LogReaderOpen(0);
    h.ExeWatchdogSetFlags(1, 0);
    h.ParamParse();
    // Nobody answers a message box in a script's or test's run (HV_UNATTENDED, read as the crash
    // reporter reads it): the alerts of a failed start are logged and the run ends.
    if (const std::wstring quiet = ClientDevGetEnv(L"HV_UNATTENDED"); !quiet.empty() && quiet != L"0")
        AlertSetUnattended(1);
    UseFileServersOfEnvironment(h);
    ClientUseRecordingOfEnvironment();
    // A recording that cannot be replayed is refused before anything starts (no window, no
    // picture, no installation step); one that can brings the options its run was started with.
    if (const wchar_t* playback = ParamGetString(kParamPlayback); playback[0] && h.EvtPlaybackCheck) {
        std::string options;
        if (!h.EvtPlaybackCheck(playback, &options)) return Quit(h);
        ParamApplyOptionsText(options);
        MemWipe(options.data(), static_cast<uint32_t>(options.size()));
    }
    ClientStageInit();
    ClientUseWorkerDelayOfEnvironment();
    if (ParamGetSwitch(kParamExit)) return Quit(h);
    h.ClientInstallSetup();
    // The player's own files go to the installation's user folder; where the system has none
    // (no documents folder), to the executable's folder.
    wchar_t folder[kDataDirMax] = {};
    h.InGetUserDataDir(folder, kDataDirMax);
    if (folder[0])
        h.ExeSetDataDir(folder);
    else
        ExeSetDataDirDefault(L"");
    if (ParamGetSwitch(kParamDiag)) {
        wchar_t dataDir[kDataDirMax] = {};
        ExeGetDataDir(dataDir, kDataDirMax);
        std::wstring path = dataDir;
        if (!path.empty() && path.back() != L'\\') path += L'\\';
        h.DiagRun((path + L"NetworkDiag.log").c_str());
        return Quit(h);
    }
    if (!h.ClientInstallCheck()) return Quit(h);
    // Nothing is started past the installer steps (a test's or a tool's own use of the client).
    if (ParamGetString(kParamNoStart)[0]) return Quit(h);
    const wchar_t* authsrv = ParamGetString(kParamAuthSrv);
    const wchar_t* portal = ParamGetString(kParamPortal);
    const GcStartOptions options{authsrv[0] ? authsrv : nullptr, ParamGetSwitch(kParamNoFqdn) != 0,
                                 portal[0] ? portal : nullptr};
    h.GcSetStartOptions(options);
    s_downloaderStarted = true;
    h.DnSetEnabled(1);
    if (!h.DnOpenArchive()) return Quit(h);
    h.ClientPrefsConnect();
    h.PrLoad();
    ClientStartRecord record;
    ClientBuildStartRecord(&record);
    // The password now lives only in the record; no other copy stays in the process.
    ParamWipeString(kParamPassword);
    h.ClientBindModules();
    const wchar_t* playback = ParamGetString(kParamPlayback);
    // A recorded or replayed run draws its connection keys from its run secret.
    if (playback[0] || ParamGetString(kParamGameRecord)[0]) CptSetDrawProc(&EvtRunDraw);
    if (playback[0]) {
        // A replay brings the recorded start record.
        MemWipe(record.password, sizeof record.password);
        if (!h.EvtPlaybackStart(&ClientStartHandler, playback)) h.EvtQuit();
        else s_replayStarted = true;
        return;
    }
    // A game record is a plain file that keeps the start record: its copy holds no password
    // (a stand-in of its length, so a replay logs in by itself as well), while the live run
    // keeps its own and logs in by itself.
    const wchar_t* gameRecord = ParamGetString(kParamGameRecord);
    if (gameRecord[0]) {
        EvtSetRecordedWipe(static_cast<uint32_t>(offsetof(ClientStartRecord, password)),
                           static_cast<uint32_t>(sizeof record.password));
        // The recording names its options in its run identity (never the password).
        const std::string options = ParamOptionsText();
        EvtSetRunOptions(options.data(), static_cast<uint32_t>(options.size()));
    }
    h.EvtStart(&ClientStartHandler, sizeof record, &record, gameRecord[0] ? gameRecord : nullptr);
    // The loop has its own copy of the record.
    MemWipe(record.password, sizeof record.password);
}

void ClientAfterLoop() {
    const ClientHooks& h = ClientHooksGet();
    if (s_downloaderStarted) {
        s_downloaderStarted = false;
        h.DnShutdown();
    }
    if (s_logReader) {
        h.LogReaderClose(s_logReader);
        s_logReader = nullptr;
    }
    if (s_replayStarted) {
        s_replayStarted = false;
        const std::wstring folder = ClientDevGetEnv(L"HV_SCREENSHOTS");
        EvtReplaySummary summary{};
        EvtReplayGetSummary(&summary);
        LogPrintfA(LogInfo, "Replay: %u frames, %u differ\n", unsigned(summary.frames), unsigned(summary.differing));
        if (!folder.empty()) ClientWriteReplaySummary(folder, summary);
    }
    // Started from the Media Center shell: return the player to it.
    if (ParamGetSwitch(kParamMce)) h.OsRunMediaCenterShell();
    // Last: the elevated restart, when the installer steps asked for one.
    h.InRelaunchElevated();
}

void ClientMainTestReset() {
    s_logReader = nullptr;
    s_downloaderStarted = false;
    ClientStartTestReset();
}
