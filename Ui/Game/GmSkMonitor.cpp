/*
 * Shows the skills that agents warm up and use, with the selected agent's frame visible and the
 * others kept at alpha 0. The monitor hears the used and warming broadcasts and makes an agent
 * frame on an agent's first one, handing it that message; afterwards the agent frame hears the
 * broadcasts itself. An agent frame keeps its lines as child frames in two rings of ids, one for
 * uses and one for warm-ups, and a timer with the line's id fades each out. Both procedures own
 * their state from attach to detach.
 */
#include "Ui/Game/GmSkMonitor.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Ui/Game/GmTest.h"
#include "Ui/Skill/GmCtlSkProgress.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Social/GmHelpGuide.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "GmSkMonitor";
constexpr uint32_t kNoteRemoved = 0x10000008;
constexpr uint32_t kNoteSelection = 0x10000020;
constexpr uint32_t kNoteExecuted = 0x10000024;
constexpr uint32_t kNoteUsed = 0x10000025;
constexpr uint32_t kNoteInterrupted = 0x10000026;
constexpr uint32_t kNoteWarming = 0x10000027;
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2147;
constexpr uint32_t kLineStyle = 0x100;

// The instance word holds the pointer to the state; the result is null before attach and after
// detach, and the callers test for that.
template <class T>
T* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

// Agent 0 is refused too. The bound matters because the agent number is added to
// kGmSkMonitorAgentBase to form a child id.
bool AgentInRange(uint32_t agent, uint32_t code) {
    if (agent && agent < kGmSkMonitorAgentLimit) return true;
    LogPrintfA(LogProblem, "GmSkMonitor: notification %#x names agent %#x; dropped\n", code, agent);
    return false;
}

bool IsUse(uint32_t id) { return id >= kGmSkMonitorUseFirst && id <= kGmSkMonitorUseLast; }
bool IsWarm(uint32_t id) { return id >= kGmSkMonitorWarmFirst && id <= kGmSkMonitorWarmLast; }
// Steps through a ring of ids: with first 10 and last 12 the order is 10, 11, 12, 10.
uint32_t Next(uint32_t id, uint32_t first, uint32_t last) { return id >= last ? first : id + 1; }

// ---- Agent frame ---------------------------------------------------------------------------------

void AddLine(GmSkMonitorAgent& a, uint32_t id, uint32_t skill, float seconds) {
    // When the ring has come round, the id may still belong to an old line, which has to go before
    // the id is used again.
    if (const FrameId old = FrameGetChild(a.frame, id)) FrameDestroy(old);
    const FrameId line = FrameCreate(a.frame, kLineStyle, id, &GmCtlSkProgressProc, 0, nullptr);
    FrameSend(line, 74, skill, 0);
    // A line with a duration gets its seconds by message 75; one without, such as a use, gets
    // message 71 instead.
    if (seconds != 0) FrameSend(line, 75, reinterpret_cast<intptr_t>(&seconds), 0);
    else FrameSend(line, 71, 0, 0);
    FrameFadeAlpha(line, kFrameFadeStartNow, 0.0f, 1.0f, kGmSkMonitorFade);
    // The timer shares the line's id, so one left from the id's former line would end the new one
    // early.
    FrameKillTimer(a.frame, id);
    // The line stays for its warm-up plus the linger time; a use, with 0 seconds, stays for the
    // linger time alone.
    FrameSetTimer(a.frame, id, std::max(seconds, 0.0f) + kGmSkMonitorLinger);
    // The counter only grows, so a newer line gets a higher layer number than the older ones of
    // this agent.
    FrameSetLayer(line, int32_t(a.layer++));
    FrameInvalidateLayout(a.frame);
}

// nextWarm names the current warm-up line, if there is one. This sends it the message (0 sends
// nothing) and moves on to the next id. Without a line the id stays, so the first warm-up takes
// the first id.
void ActOnWarm(GmSkMonitorAgent& a, uint32_t message) {
    const FrameId line = FrameGetChild(a.frame, a.nextWarm);
    if (!line) return;
    if (message) FrameSend(line, message, 0, 0);
    a.nextWarm = Next(a.nextWarm, kGmSkMonitorWarmFirst, kGmSkMonitorWarmLast);
}

void AgentNotice(GmSkMonitorAgent& a, uint32_t code, const uint32_t* w) {
    // Every agent frame hears the broadcasts of all agents, so those of others are dropped here.
    if (!w || w[0] != a.agent) return;
    const uint32_t skill = w[1];
    switch (code) {
    case kNoteUsed: {
        if (!skill) return;
        const uint32_t id = a.nextUse;
        // Unlike nextWarm, nextUse moves on at once, because no later notification refers back to
        // a use line.
        a.nextUse = Next(a.nextUse, kGmSkMonitorUseFirst, kGmSkMonitorUseLast);
        AddLine(a, id, skill, 0);
        break;
    }
    case kNoteWarming: {
        if (!skill) return;
        float seconds = reinterpret_cast<const float*>(w)[2];
        // Written as a negated test so that NaN is refused along with negative values. Durations
        // over 86400 seconds are refused as well; the line still appears, but without a bar.
        if (!(seconds >= 0) || seconds > 86400.0f) {
            LogPrintfA(LogProblem, "GmSkMonitor: agent %u warms up skill %u for %g s; no bar\n", a.agent, skill,
                       double(seconds));
            seconds = 0;
        }
        // Leaves behind a warm-up that was neither executed nor interrupted, so the new line does
        // not replace it.
        ActOnWarm(a, 0);
        AddLine(a, a.nextWarm, skill, seconds);
        break;
    }
    case kNoteExecuted:
        if (!skill) return;
        ActOnWarm(a, 70);
        break;
    case kNoteInterrupted:
        if (!skill) return;
        ActOnWarm(a, 72);
        break;
    default: return;
    }
    // Reached only by a handled notification that names a skill; the other paths have returned.
    if (uint32_t(AgentViewGetSelectedOrHovered()) == a.agent) GmHelpGuideAddRecent(skill);
}

void AgentLayout(const FrameMsg* msg, const FrameLayoutRecord* l) {
    if (!l) return;
    // Use lines are shifted by half the smaller side: in a client area of 200 by 60 they go to
    // (30, -30), warm-up lines to (0, 0). Both kinds get the full client size.
    const float w = l->clientWidth, h = l->clientHeight, m = std::min(w, h);
    for (FrameId c = FrameGetFirstChild(msg->frame); c; c = FrameGetNextChild(c)) {
        const uint32_t id = FrameGetChildId(c);
        ED_ASSERT(IsUse(id) || IsWarm(id), kSource, 200);
        if (IsUse(id)) FrameSetRect(c, FramePoint{m / 2, -m / 2}, FrameSize{w, h});
        else FrameSetRect(c, FramePoint{0, 0}, FrameSize{w, h});
    }
}

void AgentSignal(const GmSkMonitorAgent& a, const FrameNotifyRecord* n) {
    if (!n || n->code != 7 || !(IsUse(n->childId) || IsWarm(n->childId))) return;
    const auto* word = reinterpret_cast<const uint32_t*>(n->wparam);
    // A signal needs a first word of 0 and the signal key held down.
    if (!word || *word != 0 || !GmSkL().SignalKeyHeld()) return;
    uint32_t skill = 0;
    // The line keeps the skill, so it is asked with message 73. The preset 0 means no skill, and
    // then no command is sent.
    FrameSend(n->sender, 73, reinterpret_cast<intptr_t>(&skill), 0);
    if (skill) CharCliSkillMonitorCommand(a.agent, skill);
}

// ---- Monitor ---------------------------------------------------------------------------------------

FrameId AgentFrame(FrameId monitor, uint32_t agent) {
    // Agent 0 stands for no agent; without the test the bare base id would be looked up.
    return agent ? FrameGetChild(monitor, kGmSkMonitorAgentBase + agent) : 0;
}

void Route(GmSkMonitor& m, uint32_t code, intptr_t wparam) {
    const auto* w = reinterpret_cast<const uint32_t*>(wparam);
    if (!w || !AgentInRange(w[0], code)) return;
    if (!w[1]) {
        LogPrintfA(LogProblem, "GmSkMonitor: notification %#x of agent %u names no skill; dropped\n", code, w[0]);
        return;
    }
    const uint32_t agent = w[0];
    // Passing the message on as well would add the same line twice.
    if (AgentFrame(m.frame, agent)) return; // it hears the broadcast itself
    const FrameId f = FrameCreate(m.frame, 0x80, kGmSkMonitorAgentBase + agent, &GmSkMonitorAgentProc, agent, nullptr);
    // The new frame subscribed only while this broadcast was under way, so the message is handed
    // to it directly.
    FrameSend(f, code, wparam, 0);
    // Frames of other agents are made too, at alpha 0, so their recent lines are there when the
    // agent is selected later.
    if (agent == m.watched) FrameSetLayer(f, int32_t(m.layer++));
    else FrameSetAlpha(f, 0.0f);
}

void Selection(GmSkMonitor& m, const AgentSelectNotify* n) {
    if (!n) return;
    uint32_t s = n->selected;
    // An agent number out of range is treated as no selection, so the old frame still fades out.
    if (s >= kGmSkMonitorAgentLimit) {
        LogPrintfA(LogProblem, "GmSkMonitor: selection of agent %#x; shown as none\n", s);
        s = 0;
    }
    // Needs the former watched agent, so m.watched may be overwritten only at the end.
    if (const FrameId old = AgentFrame(m.frame, m.watched)) FrameFadeAlpha(old, 0, 1.0f, 0.0f, kGmSkMonitorFade);
    if (const FrameId now = AgentFrame(m.frame, s)) {
        FrameFadeAlpha(now, 0, 0.0f, 1.0f, kGmSkMonitorFade);
        FrameSetLayer(now, int32_t(m.layer++));
    }
    m.watched = s;
}

} // namespace

GmSkMonitor GmSkMonitorRead(FrameId monitor) {
    GmSkMonitor out{};
    // Both procedures answer kMsgRead but copy different types, so the procedure is checked before
    // a buffer is passed. Any other frame yields a zeroed result.
    if (monitor && FrameHasProc(monitor, &GmSkMonitorProc)) FrameSend(monitor, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

GmSkMonitorAgent GmSkMonitorAgentRead(FrameId agentFrame) {
    GmSkMonitorAgent out{};
    if (agentFrame && FrameHasProc(agentFrame, &GmSkMonitorAgentProc))
        FrameSend(agentFrame, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

intptr_t GmSkMonitorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    (void)lparam;
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 100);
        // The selection is read here because the notification reports only later changes.
        uint32_t watched = uint32_t(AgentViewGetSelected());
        if (watched >= kGmSkMonitorAgentLimit) watched = 0;
        *msg->instance = reinterpret_cast<uintptr_t>(new GmSkMonitor{msg->frame, watched, 0});
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        // Executed and interrupted are left out: they act on an existing warm-up line, and an
        // agent without a frame has none.
        for (uint32_t code : {kNoteRemoved, kNoteSelection, kNoteUsed, kNoteWarming}) FrameSubscribe(msg->frame, code);
        return 0;
    }
    auto* m = Of<GmSkMonitor>(msg);
    if (msg->code == kFrameMsgDetach) {
        delete m;
        *msg->instance = 0;
        return 0;
    }
    if (!m) return 0;
    switch (msg->code) {
    case kNoteRemoved: // the agent id itself, not a record
        // m.watched is left as it is, so if the agent turns up again its new frame is shown at
        // once.
        if (const uint32_t agent = uint32_t(wparam); AgentInRange(agent, msg->code))
            if (const FrameId f = AgentFrame(msg->frame, agent)) FrameDestroy(f);
        return 0;
    case kNoteSelection: Selection(*m, reinterpret_cast<const AgentSelectNotify*>(wparam)); return 0;
    case kNoteUsed:
    case kNoteWarming: Route(*m, msg->code, wparam); return 0;
    case kMsgRead:
        if (wparam) *reinterpret_cast<GmSkMonitor*>(wparam) = *m;
        return 1;
    default: return 0;
    }
}

intptr_t GmSkMonitorAgentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    (void)lparam;
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 110);
        // On attach wparam points to the creation argument, which here is the agent number itself
        // and not a pointer.
        const uint32_t agent = wparam ? uint32_t(*reinterpret_cast<const intptr_t*>(wparam)) : 0;
        ED_ASSERT(agent != 0, kSource, 111);
        *msg->instance = reinterpret_cast<uintptr_t>(
            new GmSkMonitorAgent{msg->frame, agent, kGmSkMonitorWarmFirst, kGmSkMonitorUseFirst, 0});
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        // Subscribing here is what lets Route skip agents that already have a frame.
        for (uint32_t code : {kNoteExecuted, kNoteUsed, kNoteInterrupted, kNoteWarming}) FrameSubscribe(msg->frame, code);
        return 0;
    }
    auto* a = Of<GmSkMonitorAgent>(msg);
    if (msg->code == kFrameMsgDetach) {
        delete a;
        *msg->instance = 0;
        return 0;
    }
    if (!a) return 0;
    switch (msg->code) {
    case kFrameMsgChildNotify: AgentSignal(*a, reinterpret_cast<const FrameNotifyRecord*>(wparam)); return 0;
    case kFrameMsgLayout: AgentLayout(msg, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgTimer: {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
        if (!t) return 0;
        ED_ASSERT(IsUse(t->id) || IsWarm(t->id), kSource, 210);
        // The timer's id is the line's child id. The line may be gone already; otherwise it fades
        // out over one second and is then destroyed.
        if (const FrameId line = FrameGetChild(msg->frame, t->id))
            FrameFadeAlpha(line, kFrameFadeDestroy | kFrameFadeStartNow, 1.0f, 0.0f, 1.0f);
        return 0;
    }
    case kNoteExecuted:
    case kNoteUsed:
    case kNoteInterrupted:
    case kNoteWarming: AgentNotice(*a, msg->code, reinterpret_cast<const uint32_t*>(wparam)); return 0;
    case kMsgRead:
        if (wparam) *reinterpret_cast<GmSkMonitorAgent*>(wparam) = *a;
        return 1;
    default: return 0;
    }
}
