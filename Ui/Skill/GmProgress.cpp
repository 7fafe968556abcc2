/*
 * Shows the mission's progress bars and the player's experience bar. Mission notices serve mainly
 * as signals carrying an item number: the panel makes or fades an item frame for it, and the item
 * and its bar each fetch the current texts and values from the mission service. Orientation
 * travels the other way, from the panel's layout by message 70 to the items and on to their bars,
 * and has to arrive before sizes are measured. The experience bar stands apart; its level button
 * follows a preference flag, so handlers change the flag and the flag's notice creates or removes
 * the button. The state of each frame hangs on its instance word from attach to detach.
 */
#include "Ui/Skill/GmProgress.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/UiMsg.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr const char* kSource = "GmProgress";
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2183;
// Fractions and rates are multiplied by this before they are sent, and BarCreate gives the control
// the same number as its range; the two have to stay equal.
constexpr float kBarMax = float(kGmProgressBarMax);
constexpr float kFadeIn = 0.2f, kFadeOut = 0.4f, kMinLength = 150.0f, kThickness = 16.0f;
constexpr uint32_t kItemBackground = 143005;

void BoundSetFlag(uint32_t n, uint32_t value) { PrSetFlag(n, value); }
// Writes of the level-up flag go through this pointer so that a test can put its own function in
// place. It is not null at any time, because the setter below restores the default when given
// null.
void (*s_setFlag)(uint32_t, uint32_t) = &BoundSetFlag;
void SetLevelUpFlag(uint32_t value) { s_setFlag(kGmProgressPrefLevelUp, value); }

template <class T>
T* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}
// True means the state has been deleted and the message is finished, so the caller must return
// without touching it. A null state is fine to delete.
template <class T>
bool Detach(const FrameMsg* msg) {
    if (msg->code != kFrameMsgDetach) return false;
    delete Of<T>(msg);
    *msg->instance = 0;
    return true;
}
// A creation argument is reached in two steps: wparam points at a word, the word points at a
// record, and the record's first 32 bits are the item. A null at either step gives 0xFFFFFFFF,
// meaning no item.
uint32_t ArgumentItem(intptr_t wparam) {
    const auto* word = reinterpret_cast<const intptr_t*>(wparam);
    const auto* rec = word ? reinterpret_cast<const uint32_t*>(*word) : nullptr;
    return rec ? rec[0] : 0xFFFFFFFFu;
}
// Notices are one step shorter than creation arguments: wparam points directly at the item number.
uint32_t FirstWord(intptr_t wparam) { return wparam ? *reinterpret_cast<const uint32_t*>(wparam) : 0xFFFFFFFFu; }

// Screen halves of a rectangle given relative to the parent's client lower-left corner. Our
// frame coordinates grow upwards: the half with the smaller y of the screen is its lower half.
void Halves(FrameId frame, const FrameRectChangedRecord* r, uint32_t* lowY, uint32_t* left) {
    // Compares the rectangle's centre with the middle of the screen. On a screen 1000 high a
    // centre at y = 400 gives lowY = 1; a centre exactly in the middle counts as upper and right,
    // since the comparisons are strict.
    const FramePoint c = FrameMapPoint(FrameGetParent(frame), FramePoint{r->x + r->width / 2, r->y + r->height / 2}, 0);
    const FrameSize screen = FrameGetScreenSize();
    *lowY = screen.h / 2 > c.y ? 1 : 0;
    *left = screen.w / 2 > c.x ? 1 : 0;
}

// ---- Bar ---------------------------------------------------------------------------------------

bool Glides() { return MissionCliGetMapId() == kGmProgressGlideMap; }

// Brings the control up to date in one of two ways. On the glide map it gets the spring's current
// position and the service's fraction becomes the new target; elsewhere it gets the fraction
// itself together with a rate.
void BarRefresh(MissionProgressBarState& b) {
    MsCliProgressBarInfo info{};
    if (!MissionCliGetProgressBar(b.item, &info)) return; // removed while it fades out
    const FrameId bar = FrameGetChild(b.frame, 0);
    if (!bar) return;
    if (Glides()) {
        b.target = info.fraction;
        // Negative positions are raised to 0 before the conversion to an integer, as is the
        // fraction in the other branch.
        FrameSend(bar, 72, intptr_t(std::max(0.0f, b.shown) * kBarMax), 0);
    } else {
        FrameSend(bar, 72, intptr_t(std::max(0.0f, info.fraction) * kBarMax), 0);
        CtlSendFloat73(bar, info.rate * kBarMax);
    }
    FrameSend(bar, 82, intptr_t(info.value), 0);
    // The colour messages take addresses, hence the two locals that hold the values during the
    // sends.
    const Color32 frameColour = info.colour1, barColour = info.colour2;
    FrameSend(bar, 81, reinterpret_cast<intptr_t>(&frameColour), 0);
    FrameSend(bar, 80, reinterpret_cast<intptr_t>(&barColour), 0);
}

void BarCreate(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(*msg->instance == 0, kSource, 30);
    const uint32_t item = ArgumentItem(wparam);
    ED_ASSERT(item != 0xFFFFFFFFu, kSource, 31);
    auto* b = new MissionProgressBarState{msg->frame, item, 0, 0.5f, 0, 0, 0};
    *msg->instance = reinterpret_cast<uintptr_t>(b);
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    const FrameId bar = FrameCreate(msg->frame, 128 | kFrameStyleFill, 0, &UiProgressTintProc, 0, nullptr);
    // The range is set before BarRefresh sends the first value, which is expressed in that range.
    FrameSend(bar, 74, kGmProgressBarMax, 0);
    MsCliProgressBarInfo info{};
    // Position and target start out equal, so a new bar appears at its present fraction and does
    // not glide up from 0.
    if (MissionCliGetProgressBar(item, &info)) b->shown = b->target = info.fraction;
    BarRefresh(*b);
    FrameSubscribe(msg->frame, kUiProgressBarChanged);
    // Time ticks are needed for the spring alone. The map is looked at once here, so a bar made
    // elsewhere gets no ticks.
    if (Glides()) FrameSubscribe(msg->frame, kFrameMsgTimeTick);
}

// ---- Item --------------------------------------------------------------------------------------

void ItemTexts(const MissionProgressItemState& it) {
    // If the service no longer knows the item, the texts on screen are left as they are, which is
    // what an item fading out needs.
    MsCliProgressBarInfo info{};
    if (!MissionCliGetProgressBar(it.item, &info)) return;
    // The texts come from the server as coded strings: one that is not is logged and not shown.
    const auto valid = [&](const wchar_t* t, const char* what) {
        if (!t || !*t) return false;
        if (TextIsValid(t)) return true;
        LogPrintfA(LogProblem, "GmMissionProgress: the %s of item %u is not a coded text; not shown\n", what, it.item);
        return false;
    };
    if (const FrameId label = FrameGetChild(it.frame, 1)) {
        // A refused label is replaced by an empty one, so the text of an earlier notice does not
        // remain.
        if (valid(info.text1, "label")) CtlTextSetText(label, info.text1);
        else CtlTextSetLiteral(label, L"");
    }
    // The length is in bytes and includes the terminating zero: a text of 3 characters passes 4 *
    // sizeof(wchar_t).
    if (valid(info.text2, "tooltip"))
        FrameSetTooltip(it.frame, 0, &UiTipTextProc, info.text2, uint32_t((std::wcslen(info.text2) + 1) * sizeof(wchar_t)));
    else FrameClearTooltip(it.frame);
}

// Pushed onto the label, not the item, so the margins become part of the label height that
// ItemLayout and ItemSize measure.
intptr_t ItemMargins(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgNonclientMargins) {
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{5, 5, 5, 2};
        return 1;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void ItemCreate(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(*msg->instance == 0, kSource, 20);
    auto* it = new MissionProgressItemState{msg->frame, ArgumentItem(wparam), 0, 0, 0};
    *msg->instance = reinterpret_cast<uintptr_t>(it);
    const auto* word = reinterpret_cast<const intptr_t*>(wparam);
    // Hands on the word it was given itself, so that the bar's attach finds the same two-step
    // argument and reads the same item from it.
    FrameCreate(msg->frame, 768, 0, &GmMissionProgressBarProc, word ? *word : 0, nullptr);
    const FrameId label = FrameCreate(msg->frame, 0x80300, 1, &CtlTextProc, 0, nullptr);
    FramePushProc(label, &ItemMargins, 0);
    // Matches the initial left = 0; the item's first rectangle change sets the placement for the
    // side it is really on.
    FrameSetTooltipPlacement(msg->frame, 10, 12, FramePoint{0, 0});
    ItemTexts(*it);
    // The bar subscribes to the same notice on its own: texts are renewed here, values there.
    FrameSubscribe(msg->frame, kUiProgressBarChanged);
}

// A vertical item gives its whole area to the bar, its label having been hidden by message 70.
// Otherwise the label stands on top: with h = 40 and a label 18 high, the label starts at y = 22
// and the bar fills 0 to 22.
void ItemLayout(const MissionProgressItemState& it, const FrameLayoutRecord* l) {
    if (!l) return;
    const FrameId bar = FrameGetChild(it.frame, 0), label = FrameGetChild(it.frame, 1);
    const float w = l->clientWidth, h = l->clientHeight;
    if (it.vertical || !label) {
        if (bar) FrameSetRect(bar, FramePoint{0, 0}, FrameSize{w, h});
        return;
    }
    const float lh = FrameCalcSize(label, FrameSize{w, 0}).h;
    FrameSetRect(label, FramePoint{0, h - lh}, FrameSize{w, lh});
    // A label taller than the item leaves the bar a height of 0 instead of a negative one.
    if (bar) FrameSetRect(bar, FramePoint{0, 0}, FrameSize{w, std::max(h - lh, 0.0f)});
}

// Follows the same split as ItemLayout: the length is taken as offered and the thickness comes
// from the children, 16 for the bar plus 18 for the label giving 34. kThickness stands in for a
// missing bar.
FrameSize ItemSize(const MissionProgressItemState& it, float w, float h) {
    const FrameId bar = FrameGetChild(it.frame, 0), label = FrameGetChild(it.frame, 1);
    if (it.vertical) return FrameSize{bar ? FrameCalcSize(bar, FrameSize{0, h}).w : kThickness, h};
    const float bh = bar ? FrameCalcSize(bar, FrameSize{w, 0}).h : kThickness;
    const float lh = label ? FrameCalcSize(label, FrameSize{w, 0}).h : 0;
    return FrameSize{w, bh + lh};
}

// ---- Panel -------------------------------------------------------------------------------------

void PanelLayout(const MissionProgressPanelState& p, const FrameLayoutRecord* l) {
    if (!l) return;
    const float w = l->clientWidth, h = l->clientHeight;
    // A square panel counts as tall, so its bars stand upright next to each other.
    const bool tall = w <= h;
    // Items are lined up from the side nearest the screen's edge towards its middle; x and y are
    // the running edge at which the next one begins.
    float x = p.left ? 0 : w;
    float y = p.lowY ? 0 : h;
    for (FrameId c = FrameGetFirstChild(p.frame); c; c = FrameGetNextChild(c)) {
        // Has to come before FrameCalcSize, because the item's size depends on its orientation.
        FrameSend(c, 70, tall ? 1 : 0, 0);
        if (tall) {
            const FrameSize s = FrameCalcSize(c, FrameSize{0, h});
            const float at = p.left ? x : x - s.w;
            FrameSetRect(c, FramePoint{at, p.lowY ? 0 : h - s.h}, s);
            // On the right the edge moves leftwards: with w = 300 and items 16 wide, the first
            // stands at 284, the edge becomes 282 and the second stands at 266.
            x = p.left ? x + s.w + 2 : x - s.w - 2;
        } else {
            const FrameSize s = FrameCalcSize(c, FrameSize{w, 0});
            const float at = p.lowY ? y : y - s.h;
            FrameSetRect(c, FramePoint{p.left ? 0 : w - s.w, at}, s);
            y = p.lowY ? y + s.h + 3 : y - s.h - 3;
        }
    }
}

// The item number doubles as the child id, so a notice finds its frame without a table. A null
// payload yields the reserved number and is dropped.
void PanelNotice(MissionProgressPanelState& p, uint32_t code, intptr_t wparam) {
    const uint32_t item = FirstWord(wparam);
    if (item == 0xFFFFFFFFu) return;
    FrameId f = FrameGetChild(p.frame, item);
    if (code == kUiProgressBarCreated) {
        // An item that is fading out is still a child of the panel, so its number coming back
        // reuses that frame instead of making a second one with the same id.
        if (!f) {
            f = FrameCreate(p.frame, 256, item, &GmMissionProgressItemProc, wparam, nullptr);
            FrameInvalidateLayout(p.frame);
        }
        FrameFadeAlpha(f, kFrameFadeStartNow, 0.0f, 1.0f, kFadeIn);
    } else if (code == kUiProgressBarRemoved && f) {
        // The frame outlives the service's data by the length of this fade and is destroyed at its
        // end, so the refresh functions must cope with an item the service no longer has.
        FrameFadeAlpha(f, kFrameFadeDestroy, 1.0f, 0.0f, kFadeOut);
    }
}

// ---- Level bar ---------------------------------------------------------------------------------

void LevelRefresh(const LevelProgressState& s, bool label) {
    const FrameId bar = FrameGetChild(s.frame, 1);
    if (!bar) return;
    const uint32_t xp = uint32_t(CharCliGetPoints(0)); // experience is an unsigned count
    uint32_t low = 0, high = 0, maximum = 1, value = 1;
    CharCliGetLevelBounds(xp, &low, &high);
    GmLevelProgressValues(xp, low, high, &maximum, &value);
    // The maximum goes before the value, so that the new value is not set against the range of the
    // previous level.
    FrameSend(bar, 74, intptr_t(maximum), 0);
    FrameSend(bar, 72, intptr_t(value), 0);
    // The label is built from point kind 9, which an experience change does not touch, so such a
    // change refreshes the values alone. A negative count is shown as 0.
    if (label)
        FrameSend(bar, 76,
                  reinterpret_cast<intptr_t>(TextEncodeParams(821, kTextParamNum1, uint32_t(std::max(CharCliGetPoints(9), 0)),
                                                              kTextParamEnd)),
                  0);
}

// Acts on a difference between the wish and what exists, so it may be called repeatedly with the
// same value. Removal needs no new layout, since the bar covers the whole area with or without the
// button.
void LevelButton(const LevelProgressState& s, bool on) {
    const FrameId b = FrameGetChild(s.frame, 0);
    if (on && !b) {
        FrameCreate(s.frame, 0x20120, 0, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(822)), nullptr);
        FrameInvalidateLayout(s.frame);
    } else if (!on && b) {
        FrameDestroy(b);
    }
}

void LevelLayout(const LevelProgressState& s, const FrameLayoutRecord* l) {
    if (!l) return;
    const FrameId b = FrameGetChild(s.frame, 0);
    const float w = l->clientWidth, h = l->clientHeight;
    if (const FrameId bar = FrameGetChild(s.frame, 1)) FrameSetRect(bar, FramePoint{0, 0}, FrameSize{w, h});
    if (!b) return;
    FrameSize n = FrameCalcSize(b, FrameSize{0, 0});
    // Along a horizontal bar the button is at least as wide as the bar. A wider one sticks out on
    // the side away from its aligned edge: 200 over a bar of 150 on the right gives x = -50.
    if (!s.vertical) n.w = std::max(n.w, w);
    const float x = s.vertical ? w / 2 - n.w / 2 : s.right ? w - n.w : 0;
    // Beyond the bar's edge that faces the screen's middle (our y grows upwards).
    const float y = s.lowY ? h + 1 : -n.h - 1;
    FrameSetRect(b, FramePoint{x, y}, n);
}

void LevelNotify(const LevelProgressState& s, const FrameNotifyRecord* n) {
    if (!n) return;
    if (n->childId == 0 && n->code == 6) {
        // The parent is told before the flag is cleared and the button removed. Should the flag's
        // notice already have removed it, the last call finds nothing to do.
        FrameNotify(s.frame, 6, 0, 0);
        SetLevelUpFlag(0);
        LevelButton(s, false);
    } else if (n->childId == 1 && n->code == 5 && FirstWord(n->wparam) == 0) {
        // Pressing the bar selects the player's own agent, and with the signal key held also sends
        // a signal about it. Without an agent or a valid view of it nothing happens.
        const uint32_t agent = CharCliGetControlledAgent();
        if (agent && GmSkL().AgentViewIsValid(agent)) {
            GmSkL().AgentViewSetSelected(agent);
            if (GmSkL().SignalKeyHeld()) CharCliSendAgentSignal(2, agent);
        }
    }
}

} // namespace

// Null puts the real preference setter back, which is how a test undoes its replacement.
void GmProgressTestSetFlagSetter(void (*setter)(uint32_t flag, uint32_t value)) {
    s_setFlag = setter ? setter : &BoundSetFlag;
}

void GmProgressSpringStep(float* shown, float* velocity, float target, float t, float T) {
    const float omega = 2.0f / T, x = omega * t;
    const float e = 1.0f / (((x * 0.16666667f + 0.5f) * x + 1.0f) * x + 1.0f);
    const float d = *shown - target;
    const float f = (d * omega + *velocity) * t;
    *shown = target + (d + f) * e;
    *velocity = (*velocity - omega * f) * e;
}

// Moves the experience into its level's own range: 2150 between 2000 and 2600 gives value 150 of
// 600. An upper bound of 0xFFFFFFFF means there is no next level and yields a full bar, 1 of 1.
void GmLevelProgressValues(uint32_t xp, uint32_t low, uint32_t high, uint32_t* maximum, uint32_t* value) {
    if (high == 0xFFFFFFFFu) {
        *maximum = *value = 1;
        return;
    }
    // Ordered first because std::clamp requires its lower bound not to exceed the upper one, and
    // the unsigned subtraction would wrap around.
    if (low > high) std::swap(low, high);
    if (xp < low || xp > high)
        LogPrintfA(LogProblem, "GmLevelProgress: experience %u outside its level's bounds %u-%u; clamped\n", xp, low, high);
    *maximum = high - low;
    *value = std::clamp(xp, low, high) - low;
}

// The frame must run the bar procedure to understand the private message; for others, and for
// frame 0, the result stays zeroed.
MissionProgressBarState GmMissionProgressBarRead(FrameId bar) {
    MissionProgressBarState out{};
    if (bar && FrameHasProc(bar, &GmMissionProgressBarProc)) FrameSend(bar, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

intptr_t GmMissionProgressProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 10);
        *msg->instance = reinterpret_cast<uintptr_t>(new MissionProgressPanelState{msg->frame, 1, 1});
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        FrameSubscribe(msg->frame, kUiProgressBarCreated);
        FrameSubscribe(msg->frame, kUiProgressBarRemoved);
        return 0;
    }
    if (Detach<MissionProgressPanelState>(msg)) return 0;
    auto* p = Of<MissionProgressPanelState>(msg);
    if (!p) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgRectChanged: {
        if (const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(wparam)) {
            uint32_t lowY = 0, left = 0;
            Halves(msg->frame, r, &lowY, &left);
            // Moves within the same quarter of the screen leave the arrangement as it is, so the
            // layout is renewed only when a half changes.
            if (lowY != p->lowY || left != p->left) {
                p->lowY = lowY;
                p->left = left;
                FrameInvalidateLayout(msg->frame);
            }
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgLayout: PanelLayout(*p, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = FrameSize{q->availableWidth, q->availableHeight};
            return 1;
        }
        return 0;
    case kUiProgressBarCreated:
    case kUiProgressBarRemoved: PanelNotice(*p, msg->code, wparam); return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t GmMissionProgressItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        ItemCreate(msg, wparam);
        return 0;
    }
    if (Detach<MissionProgressItemState>(msg)) return 0;
    auto* it = Of<MissionProgressItemState>(msg);
    if (!it) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // The background belongs to one drawing layer, so passes for other layers skip it.
        if (d && (d->layerMask & 1)) UiSkinNineSlice(msg->frame, d->client, kItemBackground, 32, 32, 0, nullptr);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgRectChanged:
        if (const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(wparam)) {
            Halves(msg->frame, r, &it->lowY, &it->left);
            // The two placement numbers trade places so that the tooltip opens towards the other
            // side of the screen.
            if (it->left) FrameSetTooltipPlacement(msg->frame, 12, 10, FramePoint{0, 0});
            else FrameSetTooltipPlacement(msg->frame, 10, 12, FramePoint{0, 0});
            FrameInvalidateLayout(msg->frame);
        }
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgLayout: ItemLayout(*it, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = ItemSize(*it, q->availableWidth, q->availableHeight);
            return 1;
        }
        return 0;
    case 70: {
        const uint32_t vertical = wparam ? 1 : 0;
        // The panel sends this during each layout pass. Returning early for an unchanged
        // orientation keeps that from invalidating the layout again without end.
        if (vertical == it->vertical) return 0;
        it->vertical = vertical;
        // Passed on before the invalidation so that the bar already answers size queries for the
        // new orientation.
        if (const FrameId bar = FrameGetChild(msg->frame, 0)) FrameSend(bar, 70, intptr_t(vertical), 0);
        if (const FrameId label = FrameGetChild(msg->frame, 1)) FrameShow(label, vertical ? 0 : 1);
        FrameInvalidateLayout(msg->frame);
        FrameInvalidateSize(msg->frame);
        return 0;
    }
    case kUiProgressBarChanged:
        if (FirstWord(wparam) == it->item) ItemTexts(*it);
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t GmMissionProgressBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        BarCreate(msg, wparam);
        return 0;
    }
    if (Detach<MissionProgressBarState>(msg)) return 0;
    auto* b = Of<MissionProgressBarState>(msg);
    if (!b) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = b->vertical ? FrameSize{kThickness, std::max(q->availableHeight, kMinLength)}
                                     : FrameSize{std::max(q->availableWidth, kMinLength), kThickness};
            return 1;
        }
        return 0;
    case kFrameMsgTimeTick: {
        const float dt = wparam ? reinterpret_cast<const float*>(wparam)[0] : 0.0f;
        // The step uses the target of the last refresh; BarRefresh then fetches the new target and
        // draws the position just reached.
        GmProgressSpringStep(&b->shown, &b->velocity, b->target, dt, b->smoothing);
        BarRefresh(*b);
        return 0;
    }
    case 70:
        ED_ASSERT(uint32_t(wparam) <= 1, kSource, 32);
        if (uint32_t(wparam ? 1 : 0) != b->vertical) {
            b->vertical = wparam ? 1 : 0;
            FrameInvalidateSize(msg->frame);
        }
        return 0;
    case kUiProgressBarChanged:
        if (FirstWord(wparam) == b->item) BarRefresh(*b);
        return 0;
    case kMsgRead:
        if (wparam) *reinterpret_cast<MissionProgressBarState*>(wparam) = *b;
        return 1;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t GmLevelProgressProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 40);
        auto* s = new LevelProgressState{msg->frame, 0, 0, 0};
        *msg->instance = reinterpret_cast<uintptr_t>(s);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        // The bar is child 1 and the level button child 0, the numbers by which LevelNotify tells
        // their notifications apart.
        const FrameId bar = FrameCreate(msg->frame, 0x10080, 1, &UiProgressStatusProc, 0, nullptr);
        FrameSetMouseFlags(bar, 17, 0xFFFFFFFFu);
        FrameSend(bar, 84, 4, 0);
        // The flag is a stored preference, so a button due from earlier is put back when the frame
        // is made.
        if (GmSkL().PrefFlag(kGmProgressPrefLevelUp)) LevelButton(*s, true);
        LevelRefresh(*s, true);
        FrameSubscribe(msg->frame, kUiAttribUnspent);
        FrameSubscribe(msg->frame, kUiCharPoints);
        FrameSubscribe(msg->frame, kUiMsgPrefFlagChanged);
        return 0;
    }
    if (Detach<LevelProgressState>(msg)) return 0;
    auto* s = Of<LevelProgressState>(msg);
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgChildNotify: LevelNotify(*s, reinterpret_cast<const FrameNotifyRecord*>(wparam)); return 0;
    case kFrameMsgRectChanged:
        if (const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(wparam)) {
            uint32_t lowY = 0, left = 0;
            Halves(msg->frame, r, &lowY, &left);
            // Taken from the frame's own shape; a square counts as horizontal here, unlike in the
            // mission panel.
            const uint32_t vertical = r->width >= r->height ? 0 : 1;
            if (vertical != s->vertical || lowY != s->lowY || (left ? 0u : 1u) != s->right) {
                s->vertical = vertical;
                s->lowY = lowY;
                s->right = left ? 0 : 1;
                FrameInvalidateLayout(msg->frame);
            }
        }
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgLayout: LevelLayout(*s, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            // The thickness is 8 percent of the length, no more than the space offered and not
            // below 4: 800 x 100 gives 64, 800 x 40 gives 40, and 30 x 20 gives 4, not 2.4.
            const float w = q->availableWidth, h = q->availableHeight;
            *q->answer = h > w ? FrameSize{std::max(std::min(h * 0.08f, w), 4.0f), h}
                               : FrameSize{w, std::max(std::min(w * 0.08f, h), 4.0f)};
            return 1;
        }
        return 0;
    case kUiAttribUnspent:
        // When the second word reaches 0 there is nothing left for the button to point to, so the
        // flag is cleared and the button goes with the flag's notice.
        if (wparam && reinterpret_cast<const uint32_t*>(wparam)[1] == 0) SetLevelUpFlag(0);
        return 0;
    case kUiCharPoints:
        // wparam is the kind of points that changed, as a plain value. Kind 0 moves the bar; kind
        // 9 also renews the label and raises the flag, whose notice brings up the button.
        if (wparam == 0) LevelRefresh(*s, false);
        else if (wparam == 9) {
            LevelRefresh(*s, true);
            SetLevelUpFlag(1);
        }
        return 0;
    case kUiMsgPrefFlagChanged:
        if (const auto* r = reinterpret_cast<const PrNotifyRecord*>(wparam); r && r->index == kGmProgressPrefLevelUp)
            LevelButton(*s, r->value != 0);
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
