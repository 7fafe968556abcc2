// The effect monitor with 10 and with 100 timed effects on its agent, ticked and drawn by the
// frame toolkit on a back end that takes every command and does nothing; every frame one effect
// is extended (its entry re-sorted and popped) while every entry counts down. Reported: the time
// of a frame for each, the ratio (target: at most 11 for ten times the entries) and the share of
// a 16.7 ms frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBuff.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmEffect.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr float kStep = 0.016f;
constexpr uint32_t kAgent = 40;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

GmSkLinks s_links{};
PropContext* s_context = nullptr;
void* s_mission = nullptr;
void* s_character = nullptr;
uint32_t s_entries = 0, s_frame = 0;

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

void Start() {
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
    s_mission = MissionCliContextCreate();
    PropSet(PropSlotMission, s_mission);
    s_character = CharCliContextCreate();
    PropSet(PropSlotCharacter, s_character);
    CharCliMoraleSet(kAgent, 100);
    s_links = GmSkBoundLinks();
    s_links.PrefFlag = [](uint32_t) { return 0u; };
    s_links.SignalKeyHeld = [] { return 0u; };
    GmSkTestSetLinks(&s_links);
}

void Stop() {
    GmSkTestSetLinks(nullptr);
    FrShutdown();
    PropSet(PropSlotCharacter, nullptr);
    CharCliContextDestroy(s_character);
    PropSet(PropSlotMission, nullptr);
    MissionCliContextDestroy(s_mission);
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
}

void Frame() {
    // One effect renewed a frame: its entry moves behind its group and pops.
    BuffTargetExtendTimed(kAgent, 1, 1 + s_frame++ % s_entries, Bits(600.0f));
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

void OneFrame(void*) { Frame(); }

double FrameTime(uint32_t entries) {
    s_entries = entries;
    for (uint32_t i = 1; i <= entries; ++i) BuffTargetAddTimed(kAgent, i, 1, i, Bits(600.0f));
    const FrameId monitor = FrameCreate(0, 0, 75, &GmEffectProc, 0, nullptr);
    FrameSetRect(monitor, FramePoint{24, 600}, FrameSize{1000, 160});
    FrameSend(monitor, 70, kAgent, 0);
    for (int i = 0; i < 5; ++i) Frame();
    // Both sizes are timed in blocks of one length (see HvBenchSecondsPerCall).
    const double best = HvBenchSecondsPerCall(&OneFrame, nullptr, HvBenchPick(25, 1));
    FrameDestroy(monitor);
    Frame();
    for (uint32_t i = 1; i <= entries; ++i) BuffTargetRemove(kAgent, i);
    return best;
}

} // namespace

HV_BENCH_UNIT(UiSkillEffectMonitorTenAndHundred, 1, "effect monitor") {
    Start();
    // The sizes take turns, so that a change in the machine's load between them does not pass
    // for a cost of the size.
    double ten = 1e9, hundred = 1e9;
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        ten = std::min(ten, FrameTime(10));
        hundred = std::min(hundred, FrameTime(100));
    }
    HvBenchReport("effect monitor", "10 entries: %.3f ms a frame, 100 entries: %.3f ms a frame, ratio %.2f (target <= 11)",
                  ten * 1000, hundred * 1000, ten > 0 ? hundred / ten : 0.0);
    HvBenchReport("effect monitor", "with 100 entries the monitor takes %.1f %% of a 16.7 ms frame",
                  hundred * 1000 / 16.7 * 100);
    HvBenchAtMost("effect monitor", "time ratio for ten times the entries", ten > 0 ? hundred / ten : 0.0, 11.0);
    Stop();
    return 110;
}
