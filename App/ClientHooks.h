// ClientHooks: the calls the client's main routine, its start handler, its shutdown handler and
// the step after the loop make, one entry per call (prefix Client). The program runs with the
// real functions (ClientHooksDefault); tests install a copy with recorders in some entries to
// check the order of the start-up and shutdown or to fail a step.
// Threads: installed before ClientMain runs; read by the entry thread and the main thread.
#pragma once

#include "Evt/EvtApi.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct GcStartOptions;
struct LogReader;
struct UiStartRecord;

struct ClientHooks {
    // ---- ClientMain ----------------------------------------------------------------------
    int (*PathSetCurrentDirToExe)();
    uint32_t (*OsGetUserLanguage)();
    void (*UrlSetLanguage)(uint32_t language);
    void (*EdErrorSetText)(uint32_t index, const char* text);
    LogReader* (*LogReaderOpen)(uint32_t flags);
    void (*ExeWatchdogSetFlags)(uint32_t set, uint32_t clear);
    void (*ParamParse)();
    void (*FcSetHostNames)(const wchar_t* const* names, uint32_t count);
    void (*ClientInstallSetup)();
    void (*InGetUserDataDir)(wchar_t* out, uint32_t size);
    void (*ExeSetDataDir)(const wchar_t* path);
    void (*DiagRun)(const wchar_t* logPath);
    int (*ClientInstallCheck)();
    void (*GcSetStartOptions)(const GcStartOptions& options);
    void (*DnSetEnabled)(int enable);
    int (*DnOpenArchive)();
    void (*ClientPrefsConnect)();
    void (*PrLoad)();
    // The state of a modifier key now (Alt 0, Ctrl 1, Shift 2): 1 when held down.
    int (*OsInputIsKeyDown)(uint32_t key);
    // Every module binding that must precede the event loop.
    void (*ClientBindModules)();
    void (*EvtStart)(EvtHandler startHandler, uint32_t startSize, const void* startRecord,
                     const wchar_t* gameRecordFile);
    int (*EvtPlaybackStart)(EvtHandler startHandler, const wchar_t* file);
    int (*EvtPlaybackCheck)(const wchar_t* file, std::string* options);
    void (*EvtQuit)();

    // ---- ClientStartHandler --------------------------------------------------------------
    void (*EvtHandlerRegister)(uint32_t type, EvtHandler handler, int32_t priority);
    void (*EvtSetFrameLimit)(uint32_t fps);
    uint64_t (*ExeTimeGetFileTime)();
    void (*RandomSeed)(uint32_t a, uint32_t b);
    void (*TextSetProtectedStrings)(uint32_t count, const uint32_t* bits);
    void (*ModelSetKeepCache)(uint32_t flag);
    int32_t (*InGetTerritory)();
    void (*InSetTerritory)(int32_t value);
    // The expansions of fetched files the downloader runs (models, maps).
    void (*ClientRegisterExpansions)();
    int (*DnRunStartupUpdate)(int installMode, int imageMode, int updateOrRepair, const wchar_t* patchArgs,
                              int fqdn);
    void (*CompositeInit)();
    // The agent world and the constant tables the game's first map would otherwise build.
    void (*AgentInit)();
    uint32_t (*FcGetServerPort)();
    int (*GcInitialize)(uint32_t port);
    void (*GcGameSetFrameTimeProc)(uint32_t (*proc)());
    // The renderer's back ends and object kinds, before the UI opens its device.
    void (*ClientRendererInstall)();
    int (*UiInitialize)(const UiStartRecord* start);
    void (*SndSetOutputMode)(uint32_t type);
    void (*SndSetVariable)(uint32_t key, uint32_t value);
    uint32_t (*SndLoadCategories)(const wchar_t* name);
    void (*SndLoadEnvironments)(const wchar_t* name);
    void (*SndInit)(uint32_t seed);
    FrameId (*UiRootCreate)();
    void (*ModelForceFullDetail)(uint32_t flag);
    void (*ModelDisableImpostors)(uint32_t flag);
    void (*DnCloseSplash)();

    // ---- Activation ------------------------------------------------------------------------
    // The active settings set of the UI's graphics device (0 without a device).
    uint32_t (*GrActiveSettings)();
    void (*SndSetAppActive)(uint32_t active);
    void (*UiFrameRateLimitSet)(uint32_t request);
    // The time event: font ranges idle for long give up their glyphs.
    void (*GrFontUnloadIdle)();

    // ---- Shutdown handler ------------------------------------------------------------------
    void (*PrSave)();
    void (*UiShutdown)();
    void (*AgentWorldClear)(uint32_t flag);
    void (*GcShutdown)();
    void (*CompositeShutdown)();
    void (*ModelShutdown)();
    void (*SndShutdown)();
    // The input-method layer: the language bar hidden at its start comes back.
    void (*ImeShutdown)();

    // ---- ClientAfterLoop -------------------------------------------------------------------
    void (*DnShutdown)();
    void (*LogReaderClose)(LogReader* reader);
    bool (*OsRunMediaCenterShell)();
    void (*InRelaunchElevated)();
};

// The real functions.
const ClientHooks& ClientHooksDefault();
// The entries in use.
const ClientHooks& ClientHooksGet();
