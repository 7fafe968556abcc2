// Frames of the HUD's action strip: the skill bar (eight slots of skills with recharge clocks),
// both stat bars, the weapon bar with its four sets and the skill monitor, ticked and drawn by
// the frame toolkit on a back end that takes every command and does nothing, with the monitor
// holding the warm-up and use lines of 1 and of 10 agents (one of them watched). Reported: the
// time of a frame for each, the ratio (target: at most 11 for ten times the agents) and the
// share of a 16.7 ms frame.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Game/GmSkMonitor.h"
#include "Ui/Skill/GmAgentStatus.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkBar.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmWeaponBar.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr float kStep = 0.016f;
constexpr uint32_t kOwnAgent = 40, kOwnPlayer = 4;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

GmSkLinks s_links{};
PropContext* s_context = nullptr;
void* s_mission = nullptr;
void* s_character = nullptr;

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
    MsCliCtx()->instanceType = 1;
    MsCliCtx()->playerNumber = kOwnPlayer;
    CharCliPlayerAt(kOwnPlayer, "bench")->agent = kOwnAgent;
    // Every weapon set shown, no other preference, no signal key.
    s_links = GmSkBoundLinks();
    s_links.PrefFlag = [](uint32_t flag) -> uint32_t { return flag >= 13 && flag <= 16 ? 1 : 0; };
    s_links.PrefNumber = [](uint32_t) { return 0u; };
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

void Frames(void*) {
    for (int i = 0; i < 20; ++i) Frame();
}

// A warm-up and a use of `agents` agents, the first of them watched; lines renewed so that every
// agent keeps two running.
void Feed(uint32_t agents) {
    for (uint32_t a = 0; a < agents; ++a) {
        uint32_t rec[4] = {kOwnAgent + a, 1 + a % 50, 0, 0};
        const float seconds = 30.0f;
        std::memcpy(&rec[2], &seconds, 4);
        FrameBroadcast(0x10000027, reinterpret_cast<intptr_t>(rec), 0);
        FrameBroadcast(0x10000025, reinterpret_cast<intptr_t>(rec), 0);
    }
}

double FrameTime(uint32_t agents) {
    const FrameId hud = FrameCreate(0, 0, 0, &FrameDefaultProc, 0, nullptr);
    FrameSetRect(hud, FramePoint{0, 0}, FrameSize{1024, 768});
    // The skill bar of the own character with eight skills recharging.
    uint32_t skills[8], copies[8] = {};
    for (uint32_t i = 0; i < 8; ++i) skills[i] = 1 + i;
    CharCliSkillOnBarSet(kOwnAgent, 8, skills, 8, copies, 1);
    const FrameId bar = FrameCreate(hud, 0xC000, 101, &SkillBarProc, 0, nullptr);
    FrameSetRect(bar, FramePoint{312, 0}, FrameSize{400, 50});
    FrameSend(bar, 71, kOwnAgent, 0);
    const FrameId energy = FrameCreate(hud, 0x92000, 108, &GmAgentStatusProc, 0, nullptr);
    FrameSetRect(energy, FramePoint{312, 60}, FrameSize{190, 16});
    const FrameId health = FrameCreate(hud, 0xA2000, 109, &GmAgentStatusProc, 0, nullptr);
    FrameSetRect(health, FramePoint{522, 60}, FrameSize{190, 16});
    const FrameId weapons = FrameCreate(hud, 0, 113, &GmWeaponBarProc, 0, nullptr);
    FrameSetRect(weapons, FramePoint{730, 0}, FrameSize{160, 50});
    const FrameId monitor = FrameCreate(hud, 0, 102, &GmSkMonitorProc, 0, nullptr);
    FrameSetRect(monitor, FramePoint{490, 400}, FrameSize{48, 48});
    const AgentSelectNotify select{kOwnAgent, 1, 0, 0, kOwnAgent, 1};
    FrameBroadcast(0x10000020, reinterpret_cast<intptr_t>(&select), 0);
    Feed(agents);
    for (int i = 0; i < 5; ++i) Frame();
    double best = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) best = std::min(best, HvBenchSeconds(&Frames, nullptr) / 20);
    FrameDestroy(hud);
    Frame();
    return best;
}

} // namespace

HV_BENCH_UNIT(UiSkillHudStripOneAndTenAgents, 1, "HUD strip") {
    Start();
    const double one = FrameTime(1), ten = FrameTime(10);
    HvBenchReport("HUD strip", "monitor of 1 agent: %.3f ms a frame, of 10 agents: %.3f ms a frame, ratio %.2f "
                  "(target <= 11)", one * 1000, ten * 1000, one > 0 ? ten / one : 0.0);
    HvBenchReport("HUD strip", "with 10 agents the strip takes %.1f %% of a 16.7 ms frame", ten * 1000 / 16.7 * 100);
    HvBenchAtMost("HUD strip", "time ratio for ten times the agents", one > 0 ? ten / one : 0.0, 11.0);
    Stop();
    return 110;
}
