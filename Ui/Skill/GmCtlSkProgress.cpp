/*
 * Shows a skill in use as an icon with a timed bar and short glows. A caller sets the skill,
 * starts the bar with a duration, and later stops, completes or finishes it; the bar advances by
 * itself from the maximum, value and rate that Start gives it. The control stores only its skill
 * and the screen half it lies in, and finds its children by id each time, so an absent icon or
 * glow is simply skipped. Each glow is a frame with its own procedure, which fades in on creation
 * and fades out on a timer.
 */
#include "Ui/Skill/GmCtlSkProgress.h"

#include "Base/rtl/Log.h"
#include "Const/ConstGameTypes.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmTipSkill.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kSource = "GmCtlSkProgress";
// These are message codes of the bar, not looks. The look is the argument of kBarLook: 3 while
// running, 2 after a stop or completion, 0 after a finish.
constexpr uint32_t kBarLook = 82, kBarFlashA = 80, kBarFlashB = 81;
constexpr uint32_t kBarValue = 72, kBarMaximum = 74, kBarLabel = 76;
constexpr float kWide = 1.2f;
// A start beyond a day is a day: the bar's maximum is a whole number of milliseconds.
constexpr float kMaxSeconds = 86400.0f;

// upperHalf is 1 while the control's centre lies above the middle of the screen. It is kept so
// that a move asks for a new layout only when the half changes.
struct Progress {
    FrameId frame;
    uint32_t skill;
    uint32_t upperHalf;
};

Progress* Of(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Progress*>(*msg->instance) : nullptr; }

FrameId Child(const Progress& p, uint32_t id) { return FrameGetChild(p.frame, id); }

// Starts a glow over again: an earlier frame with the same id is destroyed, since the fade in runs
// only on creation. child has to be 1 to 3, because child - 1 indexes the glow table.
void Glow(const Progress& p, uint32_t child) {
    if (const FrameId old = Child(p, child)) FrameDestroy(old);
    const FrameId g = FrameCreate(p.frame, 0x100, child, &GmCtlSkProgressGlowProc,
                                  reinterpret_cast<intptr_t>(&kGmCtlSkGlows[child - 1]), nullptr);
    // Glows 1, 2 and 3 get layers 4, 3 and 2, above the icon on 1 and the bar on 0. The new frame
    // gets its rectangle from Layout, hence the request that follows.
    FrameSetLayer(g, int32_t(5 - child));
    FrameInvalidateLayout(p.frame);
}

void BarSend(const Progress& p, uint32_t code, intptr_t wparam) { FrameSend(Child(p, kGmCtlSkProgressChildBar), code, wparam, 0); }

uint32_t UpperHalf(const Progress& p) {
    const FrameRect r = FrameGetFrameRect(p.frame);
    // The centre is taken in the control's own coordinates and then mapped to frame 0, whose
    // height it is compared with. A centre exactly in the middle counts as the lower half.
    const FramePoint centre = FrameMapPoint(p.frame, FramePoint{(r.x2 - r.x1) / 2, (r.y2 - r.y1) / 2}, 0);
    FrameSize screen{0, 0};
    FrameGetGeometry(0, nullptr, nullptr, &screen, nullptr);
    // y grows upwards: the upper half holds the larger values.
    return centre.y > screen.h / 2 ? 1 : 0;
}

void Create(const FrameMsg* msg) {
    ED_ASSERT(*msg->instance == 0, kSource, 100);
    auto* p = new Progress{msg->frame, 0, 0};
    *msg->instance = reinterpret_cast<uintptr_t>(p);
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    // Later code asks whether the icon child exists and does not look at the style again, so this
    // is the one place that decides between the two forms.
    if (!(msg->style & kGmCtlSkProgressNoIcon)) {
        const FrameId icon = FrameCreate(msg->frame, 0x100, kGmCtlSkProgressChildIcon, &GmCtlSkImageProc, 0, nullptr);
        FrameSetLayer(icon, 1);
    }
    const FrameId bar = FrameCreate(msg->frame, 0x100, kGmCtlSkProgressChildBar, &UiProgressColorProc, 0, nullptr);
    FrameSetLayer(bar, 0);
    FrameSetMouseFlags(bar, 0, 0xFFFFFFFFu);
    FrameSend(bar, kBarLook, 3, 0);
}

void SetSkill(Progress& p, uint32_t skill) {
    if (skill == p.skill) return;
    const ConstSkillRow* row = GmSkRow(skill);
    // A skill without a row is treated as 0, which clears the icon, its tooltip and the label. 0
    // is also what gets stored, so message 73 never reports an unknown skill.
    if (!row) skill = 0;
    if (const FrameId icon = Child(p, kGmCtlSkProgressChildIcon)) {
        FrameSend(icon, 87, skill, 0);
        if (skill) {
            const GmTipSkillData tip{skill, 0, kGmTipSkillModeRange, 0, 0};
            FrameSetTooltip(icon, 0, &GmTipSkillProc, &tip, sizeof tip);
        } else {
            FrameClearTooltip(icon);
        }
    }
    BarSend(p, kBarLabel, row && skill ? reinterpret_cast<intptr_t>(TextEncode(row->name)) : 0);
    p.skill = skill;
}

void Start(Progress& p, const float* seconds) {
    float s = seconds ? *seconds : 0.0f;
    // Written as a negated comparison so that NaN is caught along with negative values. A null
    // pointer has already become 0 and is not logged.
    if (!(s >= 0)) {
        LogPrintfA(LogProblem, "GmCtlSkProgress: a use of %g s starts an empty bar\n", double(s));
        s = 0;
    }
    s = std::min(s, kMaxSeconds);
    // The bar counts milliseconds and the rate is 1000 per second: 1.25 s gives a maximum of 1250,
    // reached after 1.25 s. Rounding up keeps a fraction of a millisecond from becoming 0. The cap
    // of a day, which also takes in infinity, gives at most 86400000.
    BarSend(p, kBarMaximum, intptr_t(std::ceil(s * 1000.0f)));
    BarSend(p, kBarValue, 0);
    CtlSendFloat73(Child(p, kGmCtlSkProgressChildBar), 1000.0f);
    BarSend(p, kBarLook, 3);
}

void Stop(Progress& p, bool complete) {
    // Glows cover the icon, so without an icon none is made; the bar messages are sent in both
    // cases.
    if (Child(p, kGmCtlSkProgressChildIcon)) Glow(p, kGmCtlSkProgressChildGlowStop);
    BarSend(p, kBarLook, 2);
    BarSend(p, kBarFlashB, 0);
    if (complete) {
        // A value of 1 out of 1 shows a full bar whatever duration was set before; the next Start
        // sets both again.
        BarSend(p, kBarMaximum, 1);
        BarSend(p, kBarValue, 1);
    }
}

void Finish(Progress& p) {
    // A rate of 0 halts the bar where it is; its value and maximum are left alone.
    CtlSendFloat73(Child(p, kGmCtlSkProgressChildBar), 0.0f);
    if (Child(p, kGmCtlSkProgressChildIcon)) {
        Glow(p, kGmCtlSkProgressChildGlowFinish);
        Glow(p, kGmCtlSkProgressChildGlowFinish2);
    }
    BarSend(p, kBarLook, 0);
    BarSend(p, kBarFlashA, 0);
}

// Frame coordinates grow upwards from the lower-left corner: the icon is the lower-left square,
// a wide control has the bar beside it, centred; otherwise the bar lies under the icon while the
// control is in the upper half of the screen (towards the middle) and over it in the lower half.
void Layout(const Progress& p, const FrameLayoutRecord* rec) {
    const float w = rec->clientWidth, h = rec->clientHeight;
    const FrameId icon = Child(p, kGmCtlSkProgressChildIcon), bar = Child(p, kGmCtlSkProgressChildBar);
    // The icon is the largest square that fits. Without icon e is 0, so in the wide form the bar
    // starts at the left edge and takes the full width.
    const float e = icon ? std::max(0.0f, std::min(w, h)) : 0.0f;
    if (icon) FrameSetRect(icon, FramePoint{0, 0}, FrameSize{e, e});
    const float b = bar ? FrameCalcSize(bar, FrameSize{0, 0}).h : 0.0f;
    FramePoint at{0, 0};
    FrameSize size{0, 0};
    // The test on h avoids a division by zero. A control of 200 x 50 has an icon of 50 and, for a
    // bar 20 high, places it at (50, 15) with a width of 150.
    if (h > 0 && w / h >= kWide) {
        size = FrameSize{w - e, std::min(b, h)};
        at = FramePoint{e, h / 2 - size.h / 2};
    } else {
        size = FrameSize{e, b};
        // The bar lies outside the icon's square: with an icon of 50 and a bar of 20 it starts at
        // y = -20 in the upper half and at y = 50 in the lower. A square control thus draws its
        // bar beyond its own rectangle.
        at = FramePoint{0, p.upperHalf ? -b : e};
    }
    if (bar) FrameSetRect(bar, at, size);
    for (uint32_t g = kGmCtlSkProgressChildGlowStop; g <= kGmCtlSkProgressChildGlowFinish2; ++g)
        if (const FrameId glow = Child(p, g)) FrameSetRect(glow, FramePoint{0, 0}, FrameSize{e, e});
    // The icon's tooltip hangs from its lower-left corner, below the bar when the bar is below.
    if (icon) FrameSetTooltipPlacement(icon, 3, 10, FramePoint{0, p.upperHalf ? -b : 0.0f});
}

void OnChild(const FrameMsg* msg, const FrameNotifyRecord* n) {
    if (!n) return;
    // Code 5 is passed on from whichever child sends it, code 6 only from the bar.
    if (n->code == 5) FrameNotify(msg->frame, 7, n->wparam, n->lparam);
    else if (n->code == 6 && n->childId == kGmCtlSkProgressChildBar) FrameNotify(msg->frame, 6, n->wparam, n->lparam);
}

// ---- Glow ------------------------------------------------------------------------------------------

struct GlowRecord {
    // A copy of the creation record, so that the timer and drawing do not depend on the creator's
    // pointer.
    GmCtlSkGlow glow;
};

GlowRecord* GlowOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<GlowRecord*>(*msg->instance) : nullptr;
}

} // namespace

intptr_t GmCtlSkProgressProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Create(msg);
        return 0;
    }
    Progress* p = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete p;
        *msg->instance = 0;
        return 0;
    }
    if (!p) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgChildNotify: OnChild(msg, reinterpret_cast<const FrameNotifyRecord*>(wparam)); return 0;
    case kFrameMsgRectChanged: {
        const uint32_t upper = UpperHalf(*p);
        if (upper != p->upperHalf) {
            p->upperHalf = upper;
            FrameInvalidateLayout(msg->frame);
        }
        // Leaves the switch instead of returning, so the default procedure also handles the new
        // rectangle.
        break;
    }
    case kFrameMsgLayout:
        if (wparam) Layout(*p, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        return 0;
    case 70: Stop(*p, false); return 0;
    case 71: Stop(*p, true); return 0;
    case 72: Finish(*p); return 0;
    case 73:
        if (wparam) *reinterpret_cast<uint32_t*>(wparam) = p->skill;
        // The skill is returned as well as written, so a caller may pass null and use the result.
        return p->skill;
    case 74: SetSkill(*p, uint32_t(wparam)); return 0;
    case 75: Start(*p, reinterpret_cast<const float*>(wparam)); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmCtlSkProgressGlowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        const auto* glow = wparam ? reinterpret_cast<const GmCtlSkGlow*>(*reinterpret_cast<const intptr_t*>(wparam))
                                  : nullptr;
        ED_ASSERT(glow != nullptr && glow->file != 0, kSource, 200);
        ED_ASSERT(*msg->instance == 0, kSource, 201);
        auto* g = new GlowRecord{glow ? *glow : GmCtlSkGlow{}};
        *msg->instance = reinterpret_cast<uintptr_t>(g);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        // Glow 1 rises from 0 to 0.8 in 0.2 s; the timer then fires and it falls to 0 in 1.1 s, so
        // it has faded after about 1.3 s. An infinite fade out sets no timer and the glow stays at
        // its peak.
        FrameFadeAlpha(msg->frame, kFrameFadeStartNow, 0.0f, g->glow.peak, g->glow.fadeIn);
        if (g->glow.fadeOut != std::numeric_limits<float>::infinity()) FrameSetTimer(msg->frame, 0, g->glow.fadeIn);
        return 0;
    }
    case kFrameMsgDetach:
        delete GlowOf(msg);
        *msg->instance = 0;
        return 0;
    case kFrameMsgTimer: {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
        const GlowRecord* g = GlowOf(msg);
        // Fades from the present opacity, not from the peak, so there is no jump if the fade in
        // has not quite ended. The frame is not destroyed afterwards; it stays at opacity 0 until
        // Glow replaces it or the control goes.
        if (g && t && t->id == 0) FrameFadeAlpha(msg->frame, 0, FrameGetAlpha(msg->frame), 0.0f, g->glow.fadeOut);
        return 0;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        const GlowRecord* g = GlowOf(msg);
        // Adds the texture only when the draw pass includes layer bit 0x20; the default procedure
        // runs in either case.
        if (g && rec && (rec->layerMask & 0x20)) {
            const uint32_t size[2] = {16, 16};
            const FrameTextureArgs args{0, 0, 16, 16, 4, 0};
            FrameAddNineSlice(msg->frame, rec->frame, FrameRect{8, 4, 8, 4}, UiFileName(g->glow.file), size, &args, 5,
                              nullptr);
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
