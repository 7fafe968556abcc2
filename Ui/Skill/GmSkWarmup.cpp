/*
 * Turns activation notices for the controlled agent into progress lines that fade in, run and fade
 * out as child frames. The state's childId names the current line: a start moves it on and creates
 * a child there, and an end fades that child and moves it on again. Lines that are fading
 * therefore keep their own ids while a new one appears.
 */
#include "Ui/Skill/GmSkWarmup.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Ed/EdError.h"
#include "Ui/Skill/GmCtlSkProgress.h"
#include "Ui/Skill/GmCtlTest.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "GmSkWarmup";
constexpr uint32_t kNoteExecuted = 0x10000024;
constexpr uint32_t kNoteInterrupted = 0x10000026;
constexpr uint32_t kNoteWarming = 0x10000027;
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2141;
constexpr float kMinHeight = 20.0f;
constexpr float kThickness = 0.08f;

SkillWarmupState* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<SkillWarmupState*>(*msg->instance) : nullptr;
}

bool InRange(uint32_t id) { return id >= kSkillWarmupFirstChild && id <= kSkillWarmupLastChild; }

// Steps to the next id and wraps from 0x1FFFFFE to 0x1000000. As the state starts at the first id
// and a start advances before creating, the first line gets 0x1000001.
void Advance(SkillWarmupState& s) {
    s.childId = s.childId >= kSkillWarmupLastChild ? kSkillWarmupFirstChild : s.childId + 1;
}

bool Mine(const uint32_t* w) { return w && w[0] && w[0] == CharCliGetControlledAgent(); }

void Warming(SkillWarmupState& s, const uint32_t* w) {
    if (!Mine(w)) return;
    const auto* times = reinterpret_cast<const float*>(w + 2);
    // Written as a negated >= so that NaN, which fails every ordered comparison, returns too; 1.5
    // passes and 1.4 does not.
    if (!(times[0] >= kSkillWarmupShortest)) return;
    Advance(s);
    // After a wrap the id may still belong to an older line, which must go before the id is used
    // again.
    if (const FrameId old = FrameGetChild(s.frame, s.childId)) FrameDestroy(old);
    const FrameId line = FrameCreate(s.frame, 0x1080, s.childId, &GmCtlSkProgressProc, 0, nullptr);
    FrameSend(line, 74, w[1], 0);
    FrameSend(line, 75, reinterpret_cast<intptr_t>(times), 0);
    FrameSetLayer(line, int32_t(s.layer++));
    FrameFadeAlpha(line, kFrameFadeStartNow, 0.0f, 1.0f, 1.0f);
}

void Ended(SkillWarmupState& s, const uint32_t* w, uint32_t message, float seconds) {
    if (!Mine(w)) return;
    if (const FrameId line = FrameGetChild(s.frame, s.childId)) {
        FrameSend(line, message, 0, 0);
        FrameFadeAlpha(line, kFrameFadeDestroy | kFrameFadeStartNow, FrameGetAlpha(line), 0.0f, seconds);
    }
    // Moving on keeps a second end notice from finding the line that is already fading.
    Advance(s);
}

} // namespace

SkillWarmupState GmSkWarmupRead(FrameId frame) {
    SkillWarmupState out{};
    // The proc check keeps the private message from other kinds of frame. They yield a zeroed
    // state, recognisable by childId 0, which a live bar does not have.
    if (frame && FrameHasProc(frame, &GmSkWarmupProc)) FrameSend(frame, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

intptr_t GmSkWarmupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 100);
        *msg->instance = reinterpret_cast<uintptr_t>(new SkillWarmupState{msg->frame, kSkillWarmupFirstChild, 0});
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        FrameSubscribe(msg->frame, kNoteExecuted);
        FrameSubscribe(msg->frame, kNoteInterrupted);
        FrameSubscribe(msg->frame, kNoteWarming);
        return 0;
    }
    SkillWarmupState* s = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete s;
        *msg->instance = 0;
        return 0;
    }
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    const auto* w = reinterpret_cast<const uint32_t*>(wparam);
    switch (msg->code) {
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n && n->code == 6 && InRange(n->childId))
            // From where it stands: a line already fading out does not flash back.
            FrameFadeAlpha(n->sender, kFrameFadeDestroy | kFrameFadeStartNow, FrameGetAlpha(n->sender), 0.0f, 1.0f);
        return 0;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (!q || !q->answer) return 0;
        const float width = q->availableWidth;
        // An offered height of 0 or less counts as no limit. Width 400 gives 32, or 25 if 25 is
        // offered; an offer of 10 is still answered with 20, because the minimum is applied last.
        const float h = std::min(width * kThickness, q->availableHeight > 0 ? q->availableHeight : width * kThickness);
        *q->answer = FrameSize{width, std::max(h, kMinHeight)};
        return 1;
    }
    case kNoteWarming: Warming(*s, w); return 0;
    case kNoteExecuted: Ended(*s, w, 70, 1.0f); return 0;
    case kNoteInterrupted: Ended(*s, w, 72, 2.0f); return 0;
    case kMsgRead:
        if (wparam) *reinterpret_cast<SkillWarmupState*>(wparam) = *s;
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
