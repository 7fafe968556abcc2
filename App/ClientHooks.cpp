// ClientHooks: see ClientHooks.h.
#include "App/ClientHooks.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/Url.h"
#include "Core/Diag.h"
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "App/ClientBind.h"
#include "App/ClientEvents.h"
#include "App/ClientInstall.h"
#include "App/ClientPrefs.h"
#include "App/ClientSvc.h"
#include "App/ClientUi.h"
#include "Dn/Dn.h"
#include "Ed/EdError.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgTtex.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Terrain/TrnTable.h"
#include "Evt/EvtApi.h"
#include "Exe/ExeApi.h"
#include "Exe/ExeThread.h"
#include "Exe/ExeTime.h"
#include "ImeInput/ImeApi.h"
#include "In/InAdmin.h"
#include "In/InInstall.h"
#include "Net/Fc/Fc.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcGame.h"
#include "Os/OsInput.h"
#include "Os/OsKey.h"
#include "Os/OsPath.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"
#include "App/ClientTest.h"

namespace {

// Gathers the functions the client calls at start-up, activation and shutdown into one table of
// pointers, with small adapters where a step needs several calls or other argument types.
// MakeDefault fills the table. InUse holds the replaceable copy that ClientHooksGet hands out and
// ClientHooksSet overwrites, while ClientHooksDefault keeps a separate constant one to fall back
// on. Building the table runs none of the steps; they run when a caller invokes their entries.
void BindModules() {
    ClientBindEngine();
    ClientSvcBind();
    ClientSvcBindAgents();
    ClientEventsBind();
    ClientUiBind();
}

// Stored textures hold their first levels: the renderer's expansion entry grows the full chain
// of a texture container (anything else is refused).
int ExpandTexture(uint32_t, uint32_t size, const uint8_t* data, Array<uint8_t>* output, void** resume) {
    // The hook's signature offers just an untyped slot for resuming; the cast lets the texture
    // code use it for its own TtexBloatState pointer. The result becomes an int because the hook's
    // type asks for one.
    return int(GrImageBloatTtex(size, data, output, reinterpret_cast<TtexBloatState**>(resume)));
}

// The texture hook is set directly with its kind, while models and maps each register through a
// function of their own. The downloader can expand a kind only once its hook is in place.
void RegisterExpansions() {
    DnBloatSetHook(kDnBloatTexture, &ExpandTexture);
    ModelRegisterBloat();
    MapRegisterBloat();
}

void StartAgents() {
    // The agent world: its context slot, its game messages and the game connection's hand-over.
    AgentInit();
    // The terrain's constant mesh tables (built once; the first terrain would otherwise build them).
    ITerrain::TerrainTablesBuild();
}

void InstallRenderer() {
    Dx9DdiRegister();
    DxDdiRegister(); // the last resort of the automatic choice
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    GrDebugInstall();
    GrFontInstall();
}

// The guard gives 0 when activation is handled while no graphics device exists, so the settings
// are not asked of a missing device.
uint32_t ActiveSettings() { return GrDeviceExists() ? GrDeviceGetActiveSettings(HGrDevice::None) : 0; }

ClientHooks MakeDefault() {
    // The braces set every entry to null first. A member added to ClientHooks needs a line below,
    // or calling it goes through a null pointer.
    ClientHooks h{};
    // The order of these assignments does not decide the order in which the steps run; the callers
    // of the entries do.
    h.PathSetCurrentDirToExe = &PathSetCurrentDirToExe;
    h.OsGetUserLanguage = &OsGetUserLanguage;
    // The entry takes a plain number, so the lambda converts it to LanguageId. It must stay
    // without captures, or it would no longer convert to a function pointer.
    h.UrlSetLanguage = [](uint32_t language) { UrlSetLanguage(LanguageId(language)); };
    h.EdErrorSetText = &EdErrorSetText;
    h.LogReaderOpen = &LogReaderOpen;
    h.ExeWatchdogSetFlags = &ExeWatchdogSetFlags;
    h.ParamParse = &ParamParse;
    h.FcSetHostNames = &FcSetHostNames;
    h.ClientInstallSetup = &ClientInstallSetup;
    h.InGetUserDataDir = &InGetUserDataDir;
    h.ExeSetDataDir = &ExeSetDataDir;
    h.DiagRun = &DiagRun;
    h.ClientInstallCheck = &ClientInstallCheck;
    h.GcSetStartOptions = &GcSetStartOptions;
    h.DnSetEnabled = &DnSetEnabled;
    h.DnOpenArchive = &DnOpenArchive;
    h.ClientPrefsConnect = &ClientPrefsConnect;
    h.PrLoad = &PrLoad;
    // Converts the plain key number to KeyCode, which keeps that type out of the table's
    // signature.
    h.OsInputIsKeyDown = [](uint32_t key) { return OsInputIsKeyDown(KeyCode(key)); };
    h.ClientBindModules = &BindModules;
    h.EvtStart = &EvtStart;
    h.EvtPlaybackStart = &EvtPlaybackStart;
    h.EvtPlaybackCheck = &EvtPlaybackCheck;
    h.EvtQuit = &EvtQuit;

    h.EvtHandlerRegister = &EvtHandlerRegister;
    h.EvtSetFrameLimit = &EvtSetFrameLimit;
    // The start's seeds come from the event context's clock (its recorded time base), so a
    // replay draws what its recording drew; outside a context it is the real clock.
    h.ExeTimeGetFileTime = &TimeGetFileTime;
    h.RandomSeed = &RandomSeed;
    h.TextSetProtectedStrings = &TextSetProtectedStrings;
    h.ModelSetKeepCache = &ModelSetKeepCache;
    h.InGetTerritory = &InGetTerritory;
    h.InSetTerritory = &InSetTerritory;
    h.ClientRegisterExpansions = &RegisterExpansions;
    h.DnRunStartupUpdate = &DnRunStartupUpdate;
    h.CompositeInit = &CompositeInit;
    // Points to StartAgents and not to the function of the same name, so this one call also builds
    // the terrain tables.
    h.AgentInit = &StartAgents;
    h.FcGetServerPort = &FcGetServerPort;
    h.GcInitialize = &GcInitialize;
    h.GcGameSetFrameTimeProc = &GcGameSetFrameTimeProc;
    h.ClientRendererInstall = &InstallRenderer;
    h.UiInitialize = &UiInitialize;
    h.SndSetOutputMode = &SndSetOutputMode;
    h.SndSetVariable = &SndSetVariable;
    h.SndLoadCategories = &SndLoadCategories;
    h.SndLoadEnvironments = &SndLoadEnvironments;
    h.SndInit = &SndInit;
    h.UiRootCreate = &UiRootCreate;
    h.ModelForceFullDetail = &ModelForceFullDetail;
    h.ModelDisableImpostors = &ModelDisableImpostors;
    h.DnCloseSplash = &DnCloseSplash;

    h.GrActiveSettings = &ActiveSettings;
    h.SndSetAppActive = &SndSetAppActive;
    h.UiFrameRateLimitSet = &UiFrameRateLimitSet;
    h.GrFontUnloadIdle = &GrFontUnloadIdle;

    h.PrSave = &PrSave;
    h.UiShutdown = &UiShutdown;
    h.AgentWorldClear = &AgentWorldClear;
    h.GcShutdown = &GcShutdown;
    h.CompositeShutdown = &CompositeShutdown;
    h.ModelShutdown = &ModelShutdown;
    h.SndShutdown = &SndShutdown;
    h.ImeShutdown = &ImeShutdown;

    h.DnShutdown = &DnShutdown;
    h.LogReaderClose = &LogReaderClose;
    h.OsRunMediaCenterShell = &OsRunMediaCenterShell;
    h.InRelaunchElevated = &InRelaunchElevated;
    return h;
}

// A local static is built at its first use, so the table is ready even for a caller that runs
// during static initialisation. Later replacements take no lock, which is why they belong before
// the threads that read it.
ClientHooks& InUse() {
    static ClientHooks hooks = MakeDefault();
    return hooks;
}

} // namespace

// Kept apart from the table in use, so the defaults survive whatever ClientHooksSet writes there.
const ClientHooks& ClientHooksDefault() {
    static const ClientHooks hooks = MakeDefault();
    return hooks;
}

// The reference is to the live table: a caller that keeps it sees the entries of a later
// ClientHooksSet.
const ClientHooks& ClientHooksGet() { return InUse(); }

// Copies the whole struct, so the caller's table need not outlive the call; null restores the
// defaults. Nothing is merged: to replace one entry, start from a copy of the defaults, since an
// entry left null stays null.
void ClientHooksSet(const ClientHooks* hooks) { InUse() = hooks ? *hooks : ClientHooksDefault(); }
