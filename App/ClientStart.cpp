// The start handler: first turn of the event loop; the activation, time and shutdown handlers.
#include "App/ClientStart.h"

#include "Base/rtl/File.h"
#include "Base/rtl/FileLockStep.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "App/ClientHooks.h"
#include "App/ClientInstall.h"
#include "App/ClientStage.h"
#include "Const/ConstText.h"
#include "Dn/DnAlert.h"
#include "Engine/Gr/GrDev.h"
#include "Evt/EvtApi.h"
#include "Exe/ExeEntry.h"
#include "Ui/UiApi.h"
#include "App/ClientTest.h"

#include <cstdlib>
#include <cstring>

// The interface keeps its own copy of the record: both views must agree byte for byte.
static_assert(sizeof(UiStartRecord) == sizeof(ClientStartRecord));
static_assert(offsetof(UiStartRecord, email) == offsetof(ClientStartRecord, email));
static_assert(offsetof(UiStartRecord, safeDisplay) == offsetof(ClientStartRecord, safeVideo));
static_assert(offsetof(UiStartRecord, password) == offsetof(ClientStartRecord, password));
static_assert(offsetof(UiStartRecord, character) == offsetof(ClientStartRecord, character));
static_assert(offsetof(UiStartRecord, soundQuality) == offsetof(ClientStartRecord, soundQuality));

namespace {

// Preferences the record carries.
enum : uint32_t {
    kStrEmail = 0,
    kStrSecurityCharacterName = 2,
    kFlagPostProcess = 44,
    kFlagSoundEax = 54,
    kFlagSoundGlobalFocus = 55,
    kFlagSoundHardware3d = 56,
    kFlagSoundOptimizeStereo = 78,
    kFlagNoLod = 84,
    kEnumReflections = 2,
    kEnumShadowQuality = 4,
    kEnumTerrainQuality = 5,
    kNumSoundQuality = 19,
    kNumTerritory = 21,
    kNumTextureLod = 22,
    kNumVolBackground = 24,
    kNumVolDialog = 25,
    kNumVolEffect = 26,
    kNumVolMusic = 27,
    kNumVolUi = 28,
    kNumVolMaster = 39,
};

// The sound profiles loaded before sound starts.
constexpr uint32_t kSoundCategoriesFile = 175192;
constexpr uint32_t kSoundEnvironmentsFile = 175191;

// Sound output modes and the variables of the special outputs.
constexpr uint32_t kSndModeDefault = 0, kSndModeSpecial = 1, kSndModeDirectSound = 2, kSndModeMute = 3,
                   kSndModeNone = 4;
constexpr uint32_t kSndVarAsio = 0x30027BEA, kSndVarWinMm = 0x30311CD0, kSndVarFastBuffer = 0x636FFF0F;

constexpr uint32_t kFramesPerSecond = 60;
// The frame-rate cap while the application is not active.
constexpr uint32_t kInactiveFrameCap = 60;

uint32_t s_appActive = 0;

void CopyText(wchar_t* dest, const wchar_t* source, uint32_t capacity) {
    dest[0] = 0;
    if (source) StrCopyW(dest, source, capacity);
    dest[capacity - 1] = 0;
}

void SetActive(uint32_t active) {
    const uint32_t a = active != 0 ? 1 : 0;
    if (s_appActive == a) return;
    s_appActive = a;
    const ClientHooks& h = ClientHooksGet();
    h.SndSetAppActive(a);
    h.UiFrameRateLimitSet(a ? 0 : kInactiveFrameCap);
}

void ChooseSoundOutput(const ClientHooks& h) {
    if (ParamGetSwitch(kParamNoSound)) {
        h.SndSetOutputMode(kSndModeNone);
    } else if (ParamGetSwitch(kParamMute)) {
        h.SndSetOutputMode(kSndModeMute);
    } else if (ParamGetSwitch(kParamDsound)) {
        h.SndSetOutputMode(kSndModeDirectSound);
    } else if (ParamGetSwitch(kParamSndAsio)) {
        h.SndSetVariable(kSndVarAsio, 1);
        h.SndSetOutputMode(kSndModeSpecial);
    } else if (ParamGetSwitch(kParamSndWinMm)) {
        h.SndSetVariable(kSndVarWinMm, 1);
        h.SndSetOutputMode(kSndModeSpecial);
    } else if (ParamGetSwitch(kParamSndFastBuf)) {
        h.SndSetVariable(kSndVarFastBuffer, 1); // the mode stays at its default
    }
    (void)kSndModeDefault;
}

// The renderer's frame time for the connection client's frame-rate query; 0 without a
// renderer (the query then answers its default rate).
uint32_t FrameTimeMs() {
    return GrDeviceExists() ? GrDeviceGetFrameTimeMs(HGrDevice::None) : 0;
}

// The window an alert minimises before it opens a web page: the UI's device window.
void* GameWindow() { return GrDeviceExists() ? GrDeviceGetWindow(HGrDevice::None) : nullptr; }

// Zeroes the password of the record the event system delivered: the interface has its own
// copy, which it forgets after its automatic login.
class PasswordWipe {
public:
    PasswordWipe(const EvtMessage* msg, const void* payload) {
        if (!payload || !msg || msg->size < sizeof(EvtTimeBasePayload) + sizeof(ClientStartRecord)) return;
        auto* head = static_cast<const EvtTimeBasePayload*>(payload);
        if (head->size < sizeof(ClientStartRecord)) return;
        m_record = reinterpret_cast<ClientStartRecord*>(
            const_cast<uint8_t*>(static_cast<const uint8_t*>(payload) + sizeof(EvtTimeBasePayload)));
    }
    ~PasswordWipe() {
        if (m_record) MemWipe(m_record->password, sizeof m_record->password);
    }
    const ClientStartRecord* Record() const { return m_record; }

private:
    ClientStartRecord* m_record = nullptr;
};

} // namespace

void ClientBuildStartRecord(ClientStartRecord* out) {
    const ClientHooks& h = ClientHooksGet();
    memset(out, 0, sizeof *out);
    out->flags = 0;
    out->soundEax = PrGetFlag(kFlagSoundEax);
    out->soundOptimizeStereo = PrGetFlag(kFlagSoundOptimizeStereo);
    const wchar_t* email = ParamGetString(kParamEmail);
    CopyText(out->email, email && email[0] ? email : PrGetString(kStrEmail), 256);
    out->safeVideo = h.OsInputIsKeyDown(0) && h.OsInputIsKeyDown(1) && h.OsInputIsKeyDown(2) ? 1 : 0;
    out->postProcess = PrGetFlag(kFlagPostProcess);
    out->soundGlobalFocus = PrGetFlag(kFlagSoundGlobalFocus);
    out->soundHardware3d = PrGetFlag(kFlagSoundHardware3d);
    CopyText(out->password, ParamGetString(kParamPassword), 256);
    const wchar_t* character = ParamGetString(kParamCharacter);
    CopyText(out->character, character && character[0] ? character : PrGetString(kStrSecurityCharacterName), 20);
    out->reflections = PrGetValue(kEnumReflections);
    out->shadowQuality = PrGetValue(kEnumShadowQuality);
    out->terrainQuality = PrGetValue(kEnumTerrainQuality);
    out->textureLod = PrGetNumber(kNumTextureLod);
    out->noLod = PrGetFlag(kFlagNoLod);
    out->volMaster = PrGetNumber(kNumVolMaster);
    out->volMusic = PrGetNumber(kNumVolMusic);
    out->volBackground = PrGetNumber(kNumVolBackground);
    out->volDialog = PrGetNumber(kNumVolDialog);
    out->volEffect = PrGetNumber(kNumVolEffect);
    out->volUi = PrGetNumber(kNumVolUi);
    out->soundQuality = PrGetNumber(kNumSoundQuality);
}

void ClientSeedsOfTime(uint64_t t, uint32_t* s1, uint32_t* s2) {
    const uint32_t low = uint32_t(t), high = uint32_t(t >> 32);
    const uint32_t w1 = uint32_t(t >> 10) ^ ~low;
    const uint32_t w2 = ~high ^ low;
    uint8_t b1[4], b2[4];
    for (int k = 0; k < 4; ++k) {
        b1[k] = uint8_t(w1 >> (8 * k));
        b2[k] = uint8_t(w2 >> (8 * k));
    }
    *s1 = HashBytes(b1, 4);
    *s2 = HashBytes(b2, 4);
}

void ClientStartHandler(const EvtMessage* msg, const void* payload) {
    PasswordWipe wipe(msg, payload);
    const ClientHooks& h = ClientHooksGet();
    h.EvtHandlerRegister(kEvtShutdown, &ClientShutdownHandler, 0);
    h.EvtHandlerRegister(kEvtActivateApp, &ClientActivateHandler, 0);
    h.EvtHandlerRegister(kEvtFocusGained, &ClientActivatedHandler, 0);
    h.EvtHandlerRegister(kEvtFocusLost, &ClientDeactivatedHandler, 0);
    h.EvtHandlerRegister(kEvtTime, &ClientTimeHandler, 0);
    h.EvtSetFrameLimit(kFramesPerSecond);
    uint32_t s1 = 0, s2 = 0;
    ClientSeedsOfTime(h.ExeTimeGetFileTime(), &s1, &s2);
    h.RandomSeed(s1, s2);
    // The C runtime's generator (sky effects draw from it on this thread) follows the same
    // seed, so a replay's effects match its recording's.
    std::srand(s1 ^ s2);
    // A recorded or replayed run finishes each file read its frames poll for before answering,
    // so textures, materials and models arrive in the same frame in every run.
    FileSetLockStep(uint32_t(EvtIsLockStep()));
    // The text table: which stored strings only a server's reference with its key may show.
    h.TextSetProtectedStrings(kConstTextStringCount, ConstTextGetProtectedBits());
    h.ModelSetKeepCache(1);
    const int32_t territory = h.InGetTerritory();
    if (territory < 0 || territory > 6) h.InSetTerritory(int32_t(PrGetNumber(kNumTerritory)));
    h.ClientRegisterExpansions();
    const int updateOrRepair = ParamGetSwitch(kParamUpdate) || ParamGetSwitch(kParamRepair) ? 1 : 0;
    if (!h.DnRunStartupUpdate(ClientInstallIsInstalledCopy() ? 0 : 1, ParamGetSwitch(kParamImage) ? 1 : 0,
                              updateOrRepair, nullptr, ParamGetSwitch(kParamFqdn) ? 1 : 0)) {
        LogPrintfA(LogInfo, "Client: the start-up update ended the run\n");
        h.EvtQuit();
        return;
    }
    h.CompositeInit();
    h.AgentInit();
    if (!h.GcInitialize(h.FcGetServerPort())) {
        LogPrintfA(LogProblem, "Client: the connection client could not start; the client ends (exit code %d)\n",
                   kClientExitNoConnection);
        ExeSetExitCode(kClientExitNoConnection);
        h.EvtQuit();
        return;
    }
    h.GcGameSetFrameTimeProc(&FrameTimeMs);
    h.ClientRendererInstall();
    ClientStartRecord record{};
    if (wipe.Record()) memcpy(&record, wipe.Record(), sizeof record);
    const int uiStarted = h.UiInitialize(reinterpret_cast<const UiStartRecord*>(&record));
    MemWipe(record.password, sizeof record.password);
    // The interface has shown its alert and closed the context: the shutdown event follows, and
    // the process ends with a code that tells whoever started it that the client never ran.
    if (!uiStarted) {
        LogPrintfA(LogProblem, "Client: the interface could not start; the client ends (exit code %d)\n",
                   kClientExitNoInterface);
        ExeSetExitCode(kClientExitNoInterface);
        return;
    }
    h.EvtHandlerRegister(kEvtDriverNotice, &ClientDriverErrorHandler, 0);
    AlertSetGameWindowQuery(&GameWindow);
    ChooseSoundOutput(h);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kSoundCategoriesFile, name);
    h.SndLoadCategories(name);
    FileIdToName(kSoundEnvironmentsFile, name);
    h.SndLoadEnvironments(name);
    h.SndInit(0);
    h.UiRootCreate();
    // A replay draws every model at the detail it was recorded with: no impostors stand in.
    if (ParamGetString(kParamPlayback)[0]) h.ModelDisableImpostors(1);
    if (ParamGetSwitch(kParamLodFull)) {
        h.ModelForceFullDetail(1);
        h.ModelDisableImpostors(1);
    }
    h.DnCloseSplash();
}

void ClientShutdownHandler(const EvtMessage*, const void*) {
    const ClientHooks& h = ClientHooksGet();
    FileSetLockStep(0); // logs what the lock-step cost while the run's log file is still open
    ClientStageStop();
    AlertSetGameWindowQuery(nullptr);
    h.PrSave();
    h.UiShutdown();
    h.AgentWorldClear(1);
    h.GcShutdown();
    h.CompositeShutdown();
    h.ModelShutdown();
    h.SndShutdown();
    h.ImeShutdown();
}

void ClientActivateHandler(const EvtMessage*, const void* payload) {
    // A switch between windowed and full screen sends activations of its own.
    if (ClientHooksGet().GrActiveSettings() != 0 || !payload) return;
    SetActive(*static_cast<const uint32_t*>(payload));
}

void ClientActivatedHandler(const EvtMessage*, const void*) { SetActive(1); }

void ClientDeactivatedHandler(const EvtMessage*, const void*) { SetActive(0); }

void ClientTimeHandler(const EvtMessage*, const void*) {
    const ClientHooks& h = ClientHooksGet();
    h.UiFrameRateLimitSet(s_appActive ? 0 : kInactiveFrameCap);
    h.GrFontUnloadIdle();
}

void ClientDriverErrorHandler(const EvtMessage*, const void*) {
    LogPrintfA(LogProblem, "Client: the graphics driver failed; the client ends (exit code %d)\n",
               kClientExitDriverError);
    ExeSetExitCode(kClientExitDriverError);
}

uint32_t ClientIsAppActive() { return s_appActive; }

void ClientStartTestReset() {
    s_appActive = 0;
}
