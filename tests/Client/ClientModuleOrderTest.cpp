// The joined client's modules started and stopped in their order, without a window: the main
// routine, the start handler, the shutdown handler and the exit step run with every hook entry
// wrapped by a recorder. The entries of modules that run here (the models' cache, the sound
// layer on its mute device, the preferences) call through to the real functions; the entries
// that need the window, the graphics device, the archive or a server connection (the UI, the
// renderer, the composites' data, the agents' messages, the connection client, the downloader)
// only record.
#include "Base/rtl/Prop.h"
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "App/ClientHooks.h"
#include "App/ClientMain.h"
#include "App/ClientStart.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Client/ClientTestPrefs.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Snd/SndApi.h"
#include "Net/Gc/Gc.h"
#include "Ui/UiApi.h"
#include "tests/support/HvTempDir.h"
#include "App/ClientTest.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_calls;
std::map<uint32_t, EvtHandler> s_handlers;
EvtHandler s_startHandler = nullptr;
std::vector<uint8_t> s_startRecord;
std::wstring s_dataDir;

void Rec(const char* name) { s_calls.emplace_back(name); }

ClientHooks Wrapped() {
    ClientHooks h{};
    // Records, then calls the real function.
#define THROUGH(entry) h.entry = [](auto... a) { Rec(#entry); return ClientHooksDefault().entry(a...); }
    // Records and answers success without running the module.
#define RECORD(entry, value) h.entry = [](auto...) { Rec(#entry); return value; }
#define RECORD_VOID(entry) h.entry = [](auto...) { Rec(#entry); }
    RECORD(PathSetCurrentDirToExe, 1);
    RECORD(OsGetUserLanguage, 0u);
    RECORD_VOID(UrlSetLanguage);
    RECORD_VOID(EdErrorSetText);
    h.LogReaderOpen = [](uint32_t) {
        Rec("LogReaderOpen");
        return reinterpret_cast<LogReader*>(uintptr_t(0x5150));
    };
    RECORD_VOID(ExeWatchdogSetFlags);
    RECORD_VOID(ParamParse);
    RECORD_VOID(FcSetHostNames);
    RECORD_VOID(ClientInstallSetup);
    h.InGetUserDataDir = [](wchar_t* out, uint32_t size) {
        Rec("InGetUserDataDir");
        wcsncpy(out, s_dataDir.c_str(), size - 1);
        out[size - 1] = 0;
    };
    THROUGH(ExeSetDataDir);
    RECORD_VOID(DiagRun);
    RECORD(ClientInstallCheck, 1);
    RECORD_VOID(GcSetStartOptions);
    RECORD_VOID(DnSetEnabled);
    RECORD(DnOpenArchive, 1);
    h.ClientPrefsConnect = [] {
        Rec("ClientPrefsConnect");
        ClientTestConnectPrefs();
    };
    THROUGH(PrLoad);
    RECORD(OsInputIsKeyDown, 0);
    RECORD_VOID(ClientBindModules);
    h.EvtStart = [](EvtHandler start, uint32_t size, const void* record, const wchar_t*) {
        Rec("EvtStart");
        s_startHandler = start;
        const auto* bytes = static_cast<const uint8_t*>(record);
        s_startRecord.assign(bytes, bytes + size);
    };
    RECORD(EvtPlaybackStart, 1);
    RECORD_VOID(EvtQuit);

    h.EvtHandlerRegister = [](uint32_t type, EvtHandler handler, int32_t) { s_handlers[type] = handler; };
    RECORD_VOID(EvtSetFrameLimit);
    RECORD(ExeTimeGetFileTime, uint64_t(0x01DB2C3D4E5F6071ull));
    RECORD_VOID(RandomSeed);
    RECORD_VOID(TextSetProtectedStrings);
    THROUGH(ModelSetKeepCache);
    RECORD(InGetTerritory, int32_t(1));
    RECORD_VOID(InSetTerritory);
    RECORD_VOID(ClientRegisterExpansions);
    RECORD(DnRunStartupUpdate, 1);
    RECORD_VOID(CompositeInit);
    RECORD_VOID(AgentInit);
    RECORD(FcGetServerPort, 6112u);
    RECORD(GcInitialize, 1);
    RECORD_VOID(GcGameSetFrameTimeProc);
    RECORD_VOID(ClientRendererInstall);
    RECORD(UiInitialize, 1);
    THROUGH(SndSetOutputMode);
    THROUGH(SndSetVariable);
    RECORD(SndLoadCategories, 1u);
    RECORD_VOID(SndLoadEnvironments);
    THROUGH(SndInit);
    RECORD(UiRootCreate, FrameId(1));
    THROUGH(ModelForceFullDetail);
    THROUGH(ModelDisableImpostors);
    RECORD_VOID(DnCloseSplash);

    RECORD(GrActiveSettings, 0u);
    THROUGH(SndSetAppActive);
    RECORD_VOID(UiFrameRateLimitSet);

    RECORD_VOID(PrSave);
    RECORD_VOID(UiShutdown);
    RECORD_VOID(AgentWorldClear);
    RECORD_VOID(GcShutdown);
    RECORD_VOID(CompositeShutdown);
    THROUGH(ModelShutdown);
    THROUGH(SndShutdown);
    RECORD_VOID(ImeShutdown);

    RECORD_VOID(DnShutdown);
    RECORD_VOID(LogReaderClose);
    RECORD(OsRunMediaCenterShell, false);
    RECORD_VOID(InRelaunchElevated);
#undef RECORD_VOID
#undef RECORD
#undef THROUGH
    return h;
}

// One module of the client: the entry that starts it, the entry that stops it (null when
// nothing stops it), and, where the module runs here, its query of whether it has started.
struct Module {
    const char* name;
    const char* start;
    const char* stop;
    uint32_t (*isStarted)();
};

uint32_t SoundStarted() { return SndIsSoundOff() ? 0 : 1; }

// The modules in the order they start. The stops run in the order of kStopOrder.
const Module kModules[] = {
    {"preferences", "PrLoad", "PrSave", nullptr},
    {"text table", "TextSetProtectedStrings", nullptr, nullptr},
    {"models", "ModelSetKeepCache", "ModelShutdown", &ModelGetKeepCache},
    {"downloader", "DnRunStartupUpdate", "DnShutdown", nullptr},
    {"composites", "CompositeInit", "CompositeShutdown", nullptr},
    {"agents", "AgentInit", "AgentWorldClear", nullptr},
    {"connection client", "GcInitialize", "GcShutdown", nullptr},
    {"renderer", "ClientRendererInstall", nullptr, nullptr},
    {"UI", "UiInitialize", "UiShutdown", nullptr},
    {"sound", "SndInit", "SndShutdown", &SoundStarted},
    {"root frame", "UiRootCreate", nullptr, nullptr},
};
const char* const kStopOrder[] = {"PrSave",           "UiShutdown",    "AgentWorldClear", "GcShutdown",
                                  "CompositeShutdown", "ModelShutdown", "SndShutdown",     "DnShutdown"};

std::vector<std::string> Filter(const std::vector<std::string>& calls, bool starts) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        for (const Module& m : kModules)
            if (c == (starts ? m.start : (m.stop ? m.stop : ""))) out.push_back(c);
    return out;
}

} // namespace

TEST(ClientModuleOrder, TheModulesStartInOrderReportStartedAndStopOnceInTheShutdownOrder) {
    HvTempDir dir;
    s_dataDir = dir.Root() + L"data";
    s_calls.clear();
    s_handlers.clear();
    s_startHandler = nullptr;
    for (uint32_t k = kParamSwitchFirst; k <= kParamSwitchLast; ++k) ParamSetSwitch(ParamIndex(k), 0);
    for (uint32_t k = kParamStringFirst; k <= kParamStringLast; ++k) ParamSetString(ParamIndex(k), L"");
    // The sound layer starts on its mute device: a real device that needs no window.
    ParamSetSwitch(kParamMute, 1);
    ClientMainTestReset();
    const ClientHooks hooks = Wrapped();
    ClientHooksSet(&hooks);
    ASSERT_EQ(SndIsSoundOff(), 1u);

    // The start handler runs on the event context's thread, with its property set current.
    PropContext* const oldContext = PropGetCurrent();
    PropSetCurrent(PropGetDefault());
    ClientMain();
    ASSERT_NE(s_startHandler, nullptr);
    ASSERT_EQ(s_startRecord.size(), sizeof(ClientStartRecord));
    std::vector<uint8_t> event(sizeof(EvtTimeBasePayload) + s_startRecord.size());
    const EvtTimeBasePayload head{1, 2, 3, uint32_t(s_startRecord.size())};
    memcpy(event.data(), &head, sizeof head);
    memcpy(event.data() + sizeof head, s_startRecord.data(), s_startRecord.size());
    uint32_t stop = 0;
    const EvtMessage startMsg{0, kEvtTimeBase, uint32_t(event.size()), &stop, nullptr};
    s_startHandler(&startMsg, event.data());

    // Every module started once, in the documented order, and reports itself started.
    std::vector<std::string> expectedStarts;
    for (const Module& m : kModules) expectedStarts.push_back(m.start);
    EXPECT_EQ(Filter(s_calls, true), expectedStarts);
    for (const Module& m : kModules)
        if (m.isStarted) {
            EXPECT_EQ(m.isStarted(), 1u) << m.name << " does not report itself started";
        }
    EXPECT_EQ(SndGetDeviceType(), uint32_t(kSndDeviceMute));
    EXPECT_EQ(Filter(s_calls, false), std::vector<std::string>{}) << "a module stopped during the start";

    // The shutdown event, then the step after the loop: every started module that has a stop
    // is stopped exactly once, in the shutdown order, and none is stopped before its start.
    const size_t startCalls = s_calls.size();
    ASSERT_TRUE(s_handlers.count(kEvtShutdown));
    const EvtMessage shutdownMsg{0, kEvtShutdown, 0, &stop, nullptr};
    s_handlers[kEvtShutdown](&shutdownMsg, nullptr);
    ClientAfterLoop();
    const std::vector<std::string> stopCalls(s_calls.begin() + std::ptrdiff_t(startCalls), s_calls.end());
    EXPECT_EQ(Filter(stopCalls, false), std::vector<std::string>(std::begin(kStopOrder), std::end(kStopOrder)));
    EXPECT_EQ(Filter(stopCalls, true), std::vector<std::string>{}) << "a module started during the shutdown";
    for (const Module& m : kModules)
        if (m.stop) {
            EXPECT_EQ(std::count(s_calls.begin(), s_calls.end(), m.stop), 1) << m.name;
        }
    EXPECT_EQ(SndIsSoundOff(), 1u) << "the sound layer still runs after its stop";

    ClientHooksSet(nullptr);
    PropSetCurrent(oldContext);
    ClientMainTestReset();
    PrUnload();
    ParamSetSwitch(kParamMute, 0);
}
