// The chat log's hot paths over logs of 50 and 500 lines on a back end that takes every command
// and does nothing: a channel filter toggled off and on again (every row shown or hidden) and
// the time stamps turned on and off (every row given its text again). Reported: the time of
// each for both sizes and their ratios (target: at most 11 for ten times the lines); and one
// frame of the toolkit while every row of a full log (512 lines) fades out, as a share of a
// 16.7 ms frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Text/TextApi.h"
#include "Ui/Social/GmChatLog.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"
#include "Core/PrTest.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr float kStep = 0.016f;
constexpr uint32_t kFlagTimeStamps = 86;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

PropContext* s_context = nullptr;
std::wstring s_folder;

// What Start set up goes before the platform layer does (the exit handler runs before the
// platform's own, installed earlier).
void Stop() {
    ChatDestroy();
    ChatTestSetUserDir(nullptr);
    PrUnload();
    PrSetServices(nullptr);
    FrShutdown();
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
}

void Start() {
    static const bool s_started = [] {
        HvBenchInstallPlatform();
        s_context = PropContextCreate(PropInteractive);
        PropSetCurrent(s_context);
        TimeSetSimulated(1000, 130000000000000000ull);
        GrDdiSetBackEnd(GrBackEndStub, &AcceptAll);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        GrDeviceSetDefault(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None));
        GrFontInstall();
        FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
        FrStartup();
        // The preferences at their defaults on a scratch file that is never saved, and the chat
        // units' files in the temporary folder.
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        s_folder = temp;
        static const std::wstring prefs = s_folder + L"HvBenchUiSocial-" + std::to_wstring(GetCurrentProcessId()) + L".ini";
        static PrServices services{};
        services.nowMs = [] { return 0u; };
        services.timerAdd = [](uint32_t, float) {};
        services.timerRemove = [](uint32_t) {};
        services.localFile = prefs.c_str();
        PrSetServices(&services);
        PrLoad();
        ChatTestSetUserDir(s_folder.c_str());
        ChatCreate();
        std::atexit(&Stop);
        return true;
    }();
    (void)s_started;
}

void Frame() {
    const float tick[2] = {kStep, kStep};
    FrameMsgBroadcastCode(kFrameMsgTimeTick, reinterpret_cast<intptr_t>(tick), 0);
    FrTimersTick(kStep);
    FrameLayoutPass();
    float step = kStep;
    FrameMsgBroadcastCode(kFrameMsgPreDraw, reinterpret_cast<intptr_t>(&step), 0);
    FrameContentPass(kStep);
    FrameCacheDraw(kStep);
    GrDeviceEndFrame(HGrDevice::None);
}

// A closed log of n lines on channels 3 and 9.
FrameId MakeLog(uint32_t n) {
    const FrameId log = FrameCreate(0, 0, 4, &GmChatLogProc, 0, L"Log");
    FrameSetRect(log, FramePoint{0, 0}, FrameSize{600, 300});
    for (uint32_t i = 0; i < n; ++i) {
        const std::wstring line = L"<quote>a line of chat, number " + std::to_wstring(i) + L" [Build;OwBj]";
        CommCliShowMessage(i % 2 ? 9 : 3, TextEncodeParams(8, uint32_t(kTextParamStr1), line.c_str(), uint32_t(kTextParamEnd)));
        TextRecycleBuffers();
    }
    for (int i = 0; i < 3; ++i) Frame();
    return log;
}

void ToggleFilter(void*) {
    const uint32_t flag = ChatLogChannelFlag(3);
    PrSetFlag(flag, 1);
    PrSetFlag(flag, 0);
}

// The stamps turned on and off again (each row asks for its text again both times); the texts
// made go back as a frame's end gives them back.
void ToggleStamps(void*) {
    PrSetFlag(kFlagTimeStamps, 1);
    PrSetFlag(kFlagTimeStamps, 0);
    TextRecycleBuffers();
}

void Frames(void*) {
    for (int i = 0; i < 20; ++i) Frame();
}

} // namespace

HV_BENCH_UNIT(UiChatLogFilterAndStamps, 1, "lines") {
    Start();
    // Both sizes are timed in blocks of one length (see HvBenchSecondsPerCall) and take turns,
    // so that a change in the machine's load between them does not pass for a cost of the size.
    // A log holds the lines shown while it is open: each turn makes its own.
    double filter[2] = {1e9, 1e9}, stamps[2] = {1e9, 1e9};
    const uint32_t sizes[2] = {50, 500};
    for (int round = 0; round < HvBenchPick(3, 1); ++round)
        for (int s = 0; s < 2; ++s) {
            const FrameId log = MakeLog(sizes[s]);
            filter[s] = std::min(filter[s], HvBenchSecondsPerCall(&ToggleFilter, nullptr, HvBenchPick(9, 1)));
            stamps[s] = std::min(stamps[s], HvBenchSecondsPerCall(&ToggleStamps, nullptr, HvBenchPick(9, 1)));
            FrameDestroy(log);
            Frame();
        }
    HvBenchReport("filter toggle", "50 lines: %.3f ms, 500 lines: %.3f ms, ratio %.2f (target <= 11)", filter[0] * 1000,
                  filter[1] * 1000, filter[0] > 0 ? filter[1] / filter[0] : 0.0);
    HvBenchReport("time stamps", "on and off, 50 lines: %.3f ms, 500 lines: %.3f ms, ratio %.2f (target <= 11)", stamps[0] * 1000,
                  stamps[1] * 1000, stamps[0] > 0 ? stamps[1] / stamps[0] : 0.0);
    HvBenchAtMost("filter toggle", "time ratio for ten times the lines", filter[0] > 0 ? filter[1] / filter[0] : 0.0, 11.0);
    HvBenchAtMost("time stamps", "time ratio for ten times the lines", stamps[0] > 0 ? stamps[1] / stamps[0] : 0.0, 11.0);
    return 550;
}

HV_BENCH_UNIT(UiChatLogFadeFrame, 1, "frames") {
    Start();
    const FrameId log = MakeLog(kGmChatLogRows);
    // Every row's timer runs out: all of them fade over the next 2.5 seconds.
    for (int i = 0; i < int(kGmChatLogFadeDelay / kStep) + 1; ++i) FrTimersTick(kStep);
    Frame();
    const double frame = HvBenchSeconds(&Frames, nullptr) / 20;
    HvBenchReport("fade", "a frame with %u fading lines: %.3f ms, %.1f %% of a 16.7 ms frame", kGmChatLogRows,
                  frame * 1000, frame * 1000 / 16.7 * 100);
    FrameDestroy(log);
    Frame();
    return 20;
}
