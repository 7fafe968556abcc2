// AtName: name tags: an agent's name, optionally a description under it, over the agent; they
// fade with the distance to the camera, can carry a status mark and are clickable when their
// record says so.
#include "Ui/At/AtApi.h"
#include "Ui/At/AtAvoid.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"

#include <algorithm>

namespace {

const char kSource[] = "AtName";

constexpr uint32_t kMsgStatus = 0x10000009;
constexpr uint32_t kMsgUpdate = 0x1000001C;
constexpr uint32_t kMsgPrefFlag = 0x1000013E;
constexpr uint32_t kPrefFullOpacity = 60;
constexpr uint32_t kStatusFile = 379423;
constexpr uint32_t kDescFrameFile = 143005;
constexpr float kMaxWidth = 400.0f;
constexpr uint32_t kLayerMaskStatus = 32;

// Payload of kMsgPrefFlag. The handler uses the index to pick out its preference, and OpacityRule
// then reads the setting through the PrefFlag hook instead of taking value.
struct PrefRecord {
    uint32_t index;
    uint32_t value;
};

bool HasText(const wchar_t* s) { return s && s[0] != 0; }

// A colour whose alpha byte is zero means "not given": 0x00FF0000 is not sent, and the child keeps
// the colour it has.
void SetLine(FrameId c, const wchar_t* text, Color32 colour, uint32_t style) {
    CtlTextMlSetText(c, text);
    if (colour >> 24) FrameSend(c, 77, reinterpret_cast<intptr_t>(&colour), 0);
    FrameSetTextStyle(c, style);
}

// Name, description, layer and flags from a record (creation and update alike).
void Apply(CAtAvoidTag* t, const AtNameInfo* info) {
    const FrameId f = t->frame;
    const FrameId c0 = FrameGetChild(f, 0), c1 = FrameGetChild(f, 1);
    ED_ASSERT(c0 && c1, kSource, 20);
    CtlTextMlSetText(c0, info->name);
    if (info->nameColor >> 24) {
        Color32 colour = info->nameColor;
        FrameSend(c0, 77, reinterpret_cast<intptr_t>(&colour), 0);
    }
    FrameSend(c0, 79, intptr_t(info->nameOptions | 0x10), 0);
    FrameSetTextStyle(c0, info->nameStyle);
    if (HasText(info->desc)) {
        SetLine(c1, info->desc, info->descColor, info->descStyle);
        FrameShow(c1, 1);
    } else {
        FrameShow(c1, 0);
    }
    FrameSetLayer(f, info->layer);
    // Just the three flags that come from the record are replaced. The others, such as the status
    // mark in kAtFlagClass, survive an update. A layer of -2 sets kAtFlagDark; -3 clears it.
    const uint32_t own = (info->layer >= -2 ? uint32_t(kAtFlagDark) : 0u) |
                         (info->background ? uint32_t(kAtFlagBackground) : 0u) |
                         (info->interactive ? uint32_t(kAtFlagInteractive) : 0u);
    t->flags = (t->flags & ~uint32_t(kAtFlagDark | kAtFlagBackground | kAtFlagInteractive)) | own;
}

// Works on the squared distance, which saves a square root. Opacity is full up to 1000 units and
// falls to 0.55 at 3000, since 1.25e-7 is 1 / (3000² - 1000²). At 2000 units e is 0.375, f is
// 0.625 and the result about 0.83. A missing hook or an invalid agent gives full opacity.
float DistanceOpacity(const CAtBase* t) {
    const AtHooks& h = AtH();
    if (!h.AgentValid || !h.AgentValid(t->agent) || !h.CameraEye || !h.AgentPosition) return 1.0f;
    Vector3 eye{}, p{};
    h.CameraEye(&eye);
    h.AgentPosition(t->agent, &p);
    const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float e = (d2 - 1000000.0f) * 1.25e-7f;
    const float f = e >= 1.0f ? 0.0f : 1.0f - std::max(e, 0.0f);
    return 0.45f * f + 0.55f;
}

// Distance needs recomputing on each tick, so the tick is subscribed only while the full-opacity
// preference is off. The alpha is also set at once, so neither a new tag nor a changed preference
// has to wait for a tick.
void OpacityRule(CAtBase* t) {
    if (AtH().PrefFlag && AtH().PrefFlag(kPrefFullOpacity)) {
        FrameUnsubscribe(t->frame, kFrameMsgTimeTick);
        FrameSetAlpha(t->frame, 1.0f);
    } else {
        FrameSubscribe(t->frame, kFrameMsgTimeTick);
        FrameSetAlpha(t->frame, DistanceOpacity(t));
    }
}

// The null test must come first because the second message reads the agent from the record. A
// refusal leaves the frame hidden and without a tag object.
uint32_t RecordUsable(const AtNameInfo* info) {
    if (!info) {
        LogPrintfA(LogProblem, "AtName: a name tag without a record ignored\n");
        return 0;
    }
    if (!HasText(info->name)) {
        LogPrintfA(LogProblem, "AtName: a name tag of agent %u without a name ignored\n", unsigned(info->agent));
        return 0;
    }
    return AtAgentFits(info->agent, "name tag");
}

// The two text children have to exist before Apply, which asserts on them, and the agent has to be
// set before OpacityRule, which looks up its position.
void Init(CAtAvoidTag* t, const AtNameInfo* info) {
    const FrameId f = t->frame;
    t->agent = info->agent;
    for (uint32_t id : {0u, 1u}) {
        const FrameId c = FrameCreate(f, 0x300, id, &CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(c, 0, 0xFFFFFFFFu);
    }
    Apply(t, info);
    // The mark depends on the sign bit alone: status flags of 0x80000000 or above are negative as
    // int32_t. Status applies the same test to later changes.
    if (AtH().AgentStatusFlags && int32_t(AtH().AgentStatusFlags(t->agent)) < 0) t->flags |= kAtFlagClass;
    t->HideTag();
    OpacityRule(t);
    FrameSubscribe(f, kMsgUpdate);
    FrameSubscribe(f, kMsgPrefFlag);
}

// A width of zero or less is treated as unlimited and becomes 400; the height passes through
// unchanged.
FrameSize Available(float w, float h) { return FrameSize{w > 0.0f ? std::min(w, kMaxWidth) : kMaxWidth, h}; }

// Stacks the two lines and adds the margins that Layout takes off again. A name of 80 x 14 over a
// description of 120 x 12 gives 122 wide and 14 + 12 + 1 + 5 = 32 high; the 5 is the gap and
// applies only when the description has a height.
FrameSize Measure(FrameId f, const FrameSizeQuery* q) {
    const FrameId c0 = FrameGetChild(f, 0), c1 = FrameGetChild(f, 1);
    if (!c0 || !c1) {
        LogPrintfA(LogProblem, "AtName with no name or desc; child codes:\n");
        // Lists the children that do exist before the assertion, so the log shows which of ids 0
        // and 1 is absent.
        for (FrameId c = FrameGetFirstChild(f); c; c = FrameGetNextChild(c))
            LogPrintfA(LogProblem, "%u\n", unsigned(FrameGetChildId(c)));
        ED_ASSERT(false, kSource, 40);
        return FrameSize{0.0f, 0.0f};
    }
    const FrameSize avail = Available(q->availableWidth, q->availableHeight);
    const FrameSize s0 = FrameCalcSize(c0, avail);
    const FrameSize s1 = FrameIsShown(c1) ? FrameCalcSize(c1, avail) : FrameSize{0.0f, 0.0f};
    FrameSize out{std::max(s0.w, s1.w) + 2.0f, s0.h + s1.h + 1.0f};
    if (s1.h != 0.0f) out.h += 5.0f;
    return out;
}

// Vertical positions grow upwards, so the name sits at the top and the description starts at y =
// 1. With the height of 32 from the example in Measure, the name goes to y = 32 - 14 - 1 = 17 and
// the description gets 32 - 14 - 6 = 12 units, exactly its measured height.
void Layout(FrameId f, const FrameLayoutRecord* rec) {
    const FrameId c0 = FrameGetChild(f, 0), c1 = FrameGetChild(f, 1);
    ED_ASSERT(c0 && c1, kSource, 50);
    const float w = rec->clientWidth, h = rec->clientHeight;
    const FrameSize s0 = FrameCalcSize(c0, FrameSize{std::min(w - 2.0f, kMaxWidth), h - 1.0f});
    FrameSetRect(c0, FramePoint{1.0f, h - s0.h - 1.0f}, s0);
    if (FrameIsShown(c1)) FrameSetRect(c1, FramePoint{1.0f, 1.0f}, FrameSize{w - 2.0f, h - s0.h - 6.0f});
}

// The status mark and the background are separate layers, which allows a status change to redraw
// the mark alone.
void Draw(CAtBase* t, const FrameDrawRecord* rec) {
    const FrameRect& r = rec->frame;
    if ((t->flags & kAtFlagClass) && (rec->layerMask & kLayerMaskStatus)) {
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(kStatusFile, name);
        const uint32_t size[2] = {32, 32};
        const FrameTextureArgs args{0, 0, 32, 32, 7, 0};
        // The mark is a square to the right of the tag that grows with it: both sides are the
        // frame's height plus 10, so a tag 20 units high gets a mark of 30 by 30.
        FrameAddTexture(t->frame, FrameRect{r.x2 - 2.0f, r.y1 - 3.0f, r.x2 + (r.y2 - r.y1) + 8.0f, r.y2 + 7.0f}, name,
                        size, &args, 5, nullptr);
    }
    if (!(t->flags & kAtFlagBackground)) return;
    const FrameId c1 = FrameGetChild(t->frame, 1);
    // A name alone uses the background shared with other tags. With a description shown, a
    // nine-slice frame reaching 7 units beyond the sides and 9 beyond the top and bottom is drawn
    // instead.
    if (!c1 || !FrameIsShown(c1)) {
        AtDrawBackground(t, rec);
    } else if (rec->layerMask & 1) {
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(kDescFrameFile, name);
        const uint32_t size[2] = {32, 32};
        const FrameTextureArgs args{0, 0, 32, 32, 7, 0};
        FrameAddNineSliceThirds(t->frame, FrameRect{r.x1 - 7.0f, r.y1 - 9.0f, r.x2 + 7.0f, r.y2 + 9.0f}, name, size,
                                &args, 0, nullptr);
    }
}

// The payload is two pointer-sized words, the agent and its status flags. A status naming another
// agent must not change this tag's mark.
void Status(CAtBase* t, intptr_t wparam) {
    const auto* words = reinterpret_cast<const uintptr_t*>(wparam);
    if (!words || AgentId(words[0]) != t->agent) {
        LogPrintfA(LogProblem, "AtName: a status for another agent ignored\n");
        return;
    }
    if (int32_t(uint32_t(words[1])) < 0)
        t->flags |= kAtFlagClass;
    else
        t->flags &= ~uint32_t(kAtFlagClass);
    FrameInvalidateLayers(t->frame, kLayerMaskStatus);
}

// An update without a name is refused as a whole, so the tag keeps its previous content. The agent
// is not taken from the record: the tag stays with the one it was created for.
void Update(CAtAvoidTag* t, const AtNameInfo* info) {
    if (!info || !HasText(info->name)) {
        LogPrintfA(LogProblem, "AtName: an update of agent %u without a name ignored\n", unsigned(t->agent));
        return;
    }
    Apply(t, info);
    // 33 is the content layer plus the status layer (1 | 32). The mark is placed from the frame's
    // edges, so it is redrawn too when present.
    FrameInvalidateLayers(t->frame, (t->flags & kAtFlagClass) ? 33u : 1u);
}

} // namespace

// Creation and removal come before the tag lookup, as the tag does not exist before the one or
// after the other. Messages with no case of their own go to AtBaseProc, which handles what the
// tags have in common.
intptr_t AtNameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        const auto* info = reinterpret_cast<const AtNameInfo*>(AtCreationArgument(wparam));
        if (!RecordUsable(info)) {
            FrameShow(msg->frame, 0);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        auto* t = new CAtAvoidTag(msg->frame);
        AtTagAttach(msg, t);
        Init(t, info);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach:
        delete static_cast<CAtAvoidTag*>(AtTagDetach(msg));
        return FrameDefaultProc(msg, wparam, lparam);
    default: break;
    }
    auto* t = static_cast<CAtAvoidTag*>(AtTagOf(msg));
    if (!t || msg->frame == 0) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: Draw(t, reinterpret_cast<const FrameDrawRecord*>(wparam)); return 0;
    case kFrameMsgChildNotify:
        // Measure and Layout depend on both children, so losing one is an error unless the whole
        // tag is being destroyed.
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            n && n->code == kFrameNotifyDestroying && !FrameIsDestroying(msg->frame))
            ED_ASSERT(false, kSource, 30);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgLayout:
        if (wparam) Layout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = Measure(msg->frame, q);
        return 0;
    case kFrameMsgTimeTick: FrameSetAlpha(msg->frame, DistanceOpacity(t)); return 0;
    case kMsgStatus: Status(t, wparam); return 0;
    case kMsgUpdate: Update(t, reinterpret_cast<const AtNameInfo*>(wparam)); return 0;
    case kMsgPrefFlag:
        if (const auto* p = reinterpret_cast<const PrefRecord*>(wparam); p && p->index == kPrefFullOpacity)
            OpacityRule(t);
        return 0;
    default: return AtBaseProc(msg, wparam, lparam);
    }
}

// The view is 11 pointer-sized words in the order of AtNameInfo's fields, so reordering that
// struct would silently shift the values. Word 4 goes through a signed type because it may be
// negative. The two strings are not copied: the result is usable only while the view's text lives.
void AtNameInfoFromAgentView(const uintptr_t* w, AtNameInfo* out) {
    *out = AtNameInfo{AgentId(w[0]),
                      uint32_t(w[1]),
                      uint32_t(w[2]),
                      reinterpret_cast<const wchar_t*>(w[3]),
                      int32_t(intptr_t(w[4])),
                      Color32(w[5]),
                      uint32_t(w[6]),
                      uint32_t(w[7]),
                      reinterpret_cast<const wchar_t*>(w[8]),
                      Color32(w[9]),
                      uint32_t(w[10])};
}
