// The skill list with 100 and with 1,000 owned skills in its full view, drawn by the frame
// toolkit on a back end that takes every command and does nothing: a frame scrolls the list by
// one step and draws it; a regroup switches between grouping by attribute and by cost. Reported:
// both times for each size, their ratios (targets: at most 11 for drawing and scrolling, at most
// 16 for regrouping, for ten times the skills) and the frame's share of 16.7 ms.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>

namespace {

constexpr float kStep = 0.016f;

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

GmSkLinks s_links{};
PropContext* s_context = nullptr;
void* s_mission = nullptr;
void* s_character = nullptr;
FrameId s_list = 0;
int32_t s_scroll = 0;
uint32_t s_grouping = 0;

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
    s_links = GmSkBoundLinks();
    s_links.PrefFlag = [](uint32_t) { return 0u; };
    s_links.PrefNumber = [](uint32_t n) { return n == kSkListPrefView ? 2u : 0u; };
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

void Draw() {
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

// One frame: the list scrolled by one step and drawn.
void OneFrame(void*) {
    s_scroll = (s_scroll + 64) % 2048;
    CtlViewSetVertScrollPos(FrameGetChild(s_list, kSkListChildGroups), s_scroll);
    Draw();
}

void Regroup(void*) {
    s_grouping = s_grouping == 0 ? 2 : 0;
    const PrNotifyRecord rec{kSkListPrefGrouping, s_grouping};
    FrameBroadcast(kPrNotifyNumber, reinterpret_cast<intptr_t>(&rec), 0);
    FrameLayoutPass();
}

struct Times {
    double frame, regroup;
};

Times Measure(uint32_t skills) {
    s_grouping = 0; // the list starts grouped by attribute (preference 17 reads 0)
    s_list = FrameCreate(0, 0, 76, &GmCtlSkListProc, 0, nullptr);
    FrameSetRect(s_list, FramePoint{24, 24}, FrameSize{400, 700});
    uint32_t added = 0;
    for (uint32_t s = 1; s < kConstSkillCount && added < skills; ++s) {
        if (!GmSkRow(s)) continue;
        const SkListEntry e{s, 0};
        FrameSend(s_list, 71, reinterpret_cast<intptr_t>(&e), 0);
        ++added;
    }
    for (int i = 0; i < 3; ++i) Draw();
    // Both sizes are timed in blocks of one length (see HvBenchSecondsPerCall).
    Times t{HvBenchSecondsPerCall(&OneFrame, nullptr, HvBenchPick(9, 1)), HvBenchSecondsPerCall(&Regroup, nullptr, HvBenchPick(5, 1))};
    FrameDestroy(s_list);
    s_list = 0;
    Draw();
    return t;
}

} // namespace

HV_BENCH_UNIT(UiSkillListHundredAndThousand, 1, "skill list") {
    Start();
    // The sizes take turns, so that a change in the machine's load between them does not pass
    // for a cost of the size.
    Times small{1e9, 1e9}, large{1e9, 1e9};
    for (int round = 0; round < HvBenchPick(3, 1); ++round) {
        const Times a = Measure(100), b = Measure(HvBenchPick(1000u, 200u));
        small = Times{std::min(small.frame, a.frame), std::min(small.regroup, a.regroup)};
        large = Times{std::min(large.frame, b.frame), std::min(large.regroup, b.regroup)};
    }
    const double drawRatio = small.frame > 0 ? large.frame / small.frame : 0.0;
    const double groupRatio = small.regroup > 0 ? large.regroup / small.regroup : 0.0;
    HvBenchReport("skill list", "100 skills: %.3f ms a frame, %.3f ms a regroup; 1000 skills: %.3f ms a frame, %.3f ms a regroup",
                  small.frame * 1000, small.regroup * 1000, large.frame * 1000, large.regroup * 1000);
    HvBenchReport("skill list", "ratios: drawing and scrolling %.2f (target <= 11), regrouping %.2f (target <= 16)",
                  drawRatio, groupRatio);
    HvBenchReport("skill list", "with 1000 skills a frame takes %.1f %% of a 16.7 ms frame", large.frame * 1000 / 16.7 * 100);
    HvBenchAtMost("skill list", "drawing and scrolling ratio for ten times the skills", drawRatio, 11.0);
    HvBenchAtMost("skill list", "regrouping ratio for ten times the skills", groupRatio, 16.0);
    Stop();
    return 110;
}
