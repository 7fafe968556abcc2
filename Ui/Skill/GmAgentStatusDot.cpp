/*
 * Draws a right-aligned row of small icons for one agent and keeps it in step with the agent view.
 * Naming an agent, at creation or by message, reads its flags and condition value once; after that
 * the two notices bring the new values with them. Both routes show or hide child frames, and the
 * size and layout handlers work from which children are shown. The image lists are shared between
 * controls and must be loaded before one is attached.
 */
#include "Ui/Skill/GmAgentStatusDot.h"

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Skill/GmCtlSkEffectBase.h"
#include "Ui/Skill/GmCtlTest.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "GmAgentStatusDot";
constexpr uint32_t kNoticeStatus = 0x10000009;
constexpr uint32_t kNoticeCondition = 0x1000000A;
constexpr uint32_t kConditionMax = 3;
constexpr float kIconSide = 16.0f;

constexpr SkListDef kDotsDef{kGmAgentStatusDotFile, 2, 7, 18, 16, 16, 32, 32, 4};
constexpr SkListDef kMarkersDef{kGmAgentStatusMarkerFile, 15, 7, 18, 16, 16, 32, 32, 3};
HFrameImageList s_dots = HFrameImageList::None;
HFrameImageList s_markers = HFrameImageList::None;

const GmAgentStatusDotLinks kBound = {&AgentViewIsValid, &AgentViewGetType, &AgentViewGetStatusFlags,
                                      &AgentViewGetConditionValue};
// Agent view reads go through this pointer so that a test can swap them; it is never null, because
// setting null restores kBound.
const GmAgentStatusDotLinks* s_links = &kBound;

struct DotRecord {
    FrameId frame = 0;
    AgentId agent = 0;
};

FrameId Child(const DotRecord* r, uint32_t i) { return FrameGetChild(r->frame, i); }

// The wanted width counts the shown icons and hidden ones leave no gap, so a change needs both a
// new size and a new layout.
void Changed(const DotRecord* r) {
    FrameInvalidateSize(r->frame);
    FrameInvalidateLayout(r->frame);
}

void ShowDots(DotRecord* r, uint32_t flags) {
    // Starts at 1 because child 0 is the marker. Flags 0x82, for example, show dots 1 (0x80) and 2
    // (0x2) and hide dots 3 and 4.
    for (uint32_t i = 1; i < kGmAgentStatusDotCount; ++i)
        if (const FrameId c = Child(r, i)) FrameShow(c, (flags & kGmAgentStatusDotBits[i]) ? 1u : 0u);
    Changed(r);
}

void ShowMarker(DotRecord* r, uint32_t value) {
    if (value > kConditionMax) {
        LogPrintfA(2, "GmAgentStatusDot: agent %u has condition value %u; drawn as %u", r->agent, value, kConditionMax);
        value = kConditionMax;
    }
    if (const FrameId c = Child(r, kGmAgentStatusDotMarker)) {
        // Cells count from 0, so value 2 picks cell 1, and a reported 5, cut to 3, picks cell 2.
        // Value 0 must skip this, since value - 1 would wrap.
        if (value != 0 && s_markers != HFrameImageList::None) FrameSend(c, 72, intptr_t(value - 1), 0);
        FrameShow(c, value != 0 ? 1u : 0u);
    }
    Changed(r);
}

void SetAgent(DotRecord* r, AgentId agent) {
    r->agent = agent;
    // Validity is tested before the type is read. Anything but a valid character passes zeros on,
    // which hides icons left from the previous agent.
    const bool character = agent != 0 && s_links->AgentViewIsValid(agent) &&
                           s_links->AgentViewGetType(agent) == kAgentViewCharacter;
    ShowDots(r, character ? s_links->AgentViewGetStatusFlags(agent) : 0u);
    ShowMarker(r, character ? s_links->AgentViewGetConditionValue(agent) : 0u);
}

// The side of an icon in a control of height h.
float IconSide(float h) { return std::clamp(h, 0.0f, kIconSide); }

void Layout(const DotRecord* r, float w, float h) {
    const float e = IconSide(h);
    float x = w;
    // Child 0 goes first and so takes the right edge. With w 100, h 20 and children 0, 1 and 3
    // shown, the side is 16, x runs 84, 68, 52 and y is 2.
    for (uint32_t i = 0; i < kGmAgentStatusDotCount; ++i) {
        const FrameId c = Child(r, i);
        if (!c || !FrameIsShown(c)) continue;
        x -= e;
        FrameSetRect(c, FramePoint{x, (h - e) / 2.0f}, FrameSize{e, e});
    }
}

FrameSize Wanted(const DotRecord* r, float offeredHeight) {
    // Three shown icons want 48 x 16 when 0 is offered and 30 x 10 when 10 is.
    const float e = offeredHeight == 0.0f ? kIconSide : IconSide(offeredHeight); // 0 offered: unbounded
    uint32_t shown = 0;
    for (uint32_t i = 0; i < kGmAgentStatusDotCount; ++i)
        if (const FrameId c = Child(r, i); c && FrameIsShown(c)) ++shown;
    return FrameSize{e * float(shown), e};
}

void Create(DotRecord* r, const GmAgentStatusDotCreate* create) {
    FrameSetMouseFlags(r->frame, 0, 0xFFFFFFFFu);
    for (uint32_t i = 1; i < kGmAgentStatusDotCount; ++i) {
        // The image record lives for one pass of the loop, so its address is good only during the
        // FrameCreate call.
        const CtlImageListImage image{s_dots, i - 1};
        FrameCreate(r->frame, kFrameStyleHidden, i, &CtlImageListProc, reinterpret_cast<intptr_t>(&image), nullptr);
    }
    const CtlImageListImage marker{s_markers, 0};
    FrameCreate(r->frame, kFrameStyleHidden, kGmAgentStatusDotMarker, &CtlImageListProc,
                reinterpret_cast<intptr_t>(&marker), nullptr);
    if (create && create->agent) SetAgent(r, create->agent);
    FrameSubscribe(r->frame, kNoticeStatus);
    FrameSubscribe(r->frame, kNoticeCondition);
}

// The agent view's notification records are pointer-sized words.
const uintptr_t* Words(intptr_t wparam) { return reinterpret_cast<const uintptr_t*>(wparam); }

} // namespace

void GmAgentStatusDotTestSetLinks(const GmAgentStatusDotLinks* links) { s_links = links ? links : &kBound; }

intptr_t GmAgentStatusDotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        SkEffectListLoad(&s_dots, kDotsDef, kSource);
        SkEffectListLoad(&s_markers, kMarkersDef, kSource);
        return 0;
    case kFrameMsgLastFrame:
        SkEffectListClose(&s_dots, kSource);
        SkEffectListClose(&s_markers, kSource);
        return 0;
    case kFrameMsgAttach: {
        DotRecord* r = SkEffectAttach<DotRecord>(msg, kSource);
        const auto* arg = reinterpret_cast<const intptr_t*>(wparam);
        Create(r, arg ? reinterpret_cast<const GmAgentStatusDotCreate*>(*arg) : nullptr);
        break;
    }
    case kFrameMsgDetach: SkEffectDetach<DotRecord>(msg); break;
    case kGmAgentStatusDotMsgSetAgent: SetAgent(SkEffectRecord<DotRecord>(msg, kSource), AgentId(wparam)); return 1;
    case kNoticeStatus: {
        DotRecord* r = SkEffectRecord<DotRecord>(msg, kSource);
        const uintptr_t* w = Words(wparam);
        // w[1] holds the new flags and w[2] a mask tested against the watched bits, so notices
        // about other flags cause no new layout.
        if (r && w && r->agent != 0 && w[0] == r->agent && (w[2] & kGmAgentStatusDotWatched))
            ShowDots(r, uint32_t(w[1]));
        break;
    }
    case kNoticeCondition: {
        // A report of this control's agent sets the marker; a report of any other agent hides it.
        DotRecord* r = SkEffectRecord<DotRecord>(msg, kSource);
        const uintptr_t* w = Words(wparam);
        if (r && w) ShowMarker(r, r->agent != 0 && w[0] == r->agent ? uint32_t(w[1]) : 0u);
        break;
    }
    case kFrameMsgLayout: {
        const auto* lay = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        const DotRecord* r = SkEffectRecord<DotRecord>(msg, kSource);
        if (r && lay) Layout(r, lay->clientWidth, lay->clientHeight);
        break;
    }
    case kFrameMsgSizeQuery: {
        // The default runs first so that the control's own size overwrites its answer; its return
        // value is still passed back.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const DotRecord* r = SkEffectRecord<DotRecord>(msg, kSource);
        if (r && q && q->answer) *q->answer = Wanted(r, q->availableHeight);
        return result;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
