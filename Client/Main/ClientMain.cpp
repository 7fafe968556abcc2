// ClientMain: the client's main routine and the step after the main loop. Main reads the
// command line, runs the installer steps (texts, the data folder, the installed-copy
// check), then hands control to the event loop with the start handler and the start record
// (or replays a game record instead); the loop then runs on the platform's workers until the
// interactive context ends, which wakes the entry thread.
#include "Client/Main/ClientMain.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Core/Diag.h"
#include "Client/Core/Param.h"
#include "Client/Main/ClientDevAids.h"
#include "Client/Main/ClientEvents.h"
#include "Client/Main/ClientSvc.h"
#include "Client/Main/ClientUi.h"
#include "Client/Main/ClientInstall.h"
#include "Client/Main/ClientStart.h"
#include "Evt/EvtApi.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeThread.h"
#include "In/InAdmin.h"
#include "In/InInstall.h"
#include "Net/Fc/Fc.h"
#include "Os/OsPath.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Byte offsets of the start record's text fields (UTF-16, terminated).
constexpr uint32_t kStartEmailAt = 12, kStartPasswordAt = 540, kStartCharacterAt = 1052;
constexpr uint32_t kStartTextChars = 256, kStartCharacterChars = 20;
static_assert(kStartCharacterAt + 2 * kStartCharacterChars + 12 * 4 == kClientStartRecordSize);

// The start record handed to the start handler with event 4.
uint8_t s_startRecord[kClientStartRecordSize];
// Kept open and never read, so that every later message stays queued for a crash report.
LogReader* s_logReader = nullptr;

wchar_t* StartText(uint32_t at) {
    return reinterpret_cast<wchar_t*>(s_startRecord + at);
}

void WipeStartPassword() {
    MemWipe(s_startRecord + kStartPasswordAt, 2 * kStartTextChars);
}

void BuildStartRecord() {
    memset(s_startRecord, 0, sizeof s_startRecord);
    StrCopyW(StartText(kStartEmailAt), ParamGetString(kParamEmail), kStartTextChars);
    StrCopyW(StartText(kStartPasswordAt), ParamGetString(kParamPassword), kStartTextChars);
    StrCopyW(StartText(kStartCharacterAt), ParamGetString(kParamCharacter), kStartCharacterChars);
    // The password now lives only in the record; no other copy stays in the process.
    ParamWipeString(kParamPassword);
}

// The player's own files go to the installation's user folder; where the system has none
// (no documents folder), to the executable's folder.
void SetDataDir() {
    wchar_t folder[kPathMax];
    InGetUserDataDir(folder, kPathMax);
    if (folder[0])
        ExeSetDataDir(folder);
    else
        ExeSetDataDirDefault(L"");
}

// Developer aid: HV_FILE_SERVERS names the file servers in place of the built-in names.
void UseFileServersOfEnvironment() {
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
    FcSetHostNames(names, count);
    LogPrintfA(LogInfo, "File servers from HV_FILE_SERVERS: %u\n", unsigned(count));
}

} // namespace

void ClientMain() {
    PathSetCurrentDirToExe();
    s_logReader = LogReaderOpen(0);
    ExeWatchdogSetFlags(1, 0);
    ParamParse();
    UseFileServersOfEnvironment();
    if (ParamGetSwitch(kParamExit)) {
        ParamWipeString(kParamPassword);
        ExeWake();
        return;
    }
    ClientInstallSetup();
    SetDataDir();
    if (ParamGetSwitch(kParamDiag)) {
        ParamWipeString(kParamPassword);
        wchar_t folder[260];
        ExeGetDataDir(folder, 260);
        std::wstring path = folder;
        if (!path.empty() && path.back() != L'\\') path += L'\\';
        DiagRun((path + L"NetworkDiag.log").c_str());
        ExeWake();
        return;
    }
    if (!ClientInstallCheck()) {
        ParamWipeString(kParamPassword);
        ExeWake();
        return;
    }
    if (ParamGetString(kParamNoStart)[0]) {
        ParamWipeString(kParamPassword);
        ExeWake();
        return;
    }
    ClientSvcBind();
    ClientSvcBindAgents();
    ClientEventsBind();
    ClientUiBind();
    const wchar_t* playback = ParamGetString(kParamPlayback);
    if (playback[0]) {
        ParamWipeString(kParamPassword);
        if (!EvtPlaybackStart(&ClientStartHandler, playback)) ExeWake();
        return;
    }
    const wchar_t* record = ParamGetString(kParamGameRecord);
    BuildStartRecord();
    // A game record is a plain file that keeps the start record: no password goes into it.
    if (record[0]) WipeStartPassword();
    EvtStart(&ClientStartHandler, sizeof s_startRecord, s_startRecord, record[0] ? record : nullptr);
    // The loop has its own copy of the record.
    WipeStartPassword();
}

void ClientAfterLoop() {
    if (s_logReader) {
        LogReaderClose(s_logReader);
        s_logReader = nullptr;
    }
    // Started from the Media Center shell: return the player to it.
    if (ParamGetSwitch(kParamMce)) OsRunMediaCenterShell();
    // Last: the elevated restart, when the installer steps asked for one.
    InRelaunchElevated();
}
