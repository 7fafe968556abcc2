// AttribBtns: see AttribList.h. The increase and decrease buttons of an attribute row and their
// art.
#include "Ui/Skill/AttribList.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Game/GmTipCharAttrib.h"
#include "Ui/Skill/AttribHooks.h"

namespace {

// Drives the pair of buttons that lower or raise one attribute, and paints them. AttribBtnDecProc
// and AttribBtnIncProc share ButtonProc, which makes the matching AttribBtn object on attach,
// keeps it in the frame's instance slot and deletes it on detach. The object creates the visible
// button as child 0; a press comes back as a child notification and ends in an AttribH() request.
// Nothing is changed locally at that point: the button is recomputed from the character service's
// data when one of its two subscribed notices arrives. The image list s_art is shared by the
// buttons of both kinds.
const char kSource[] = "AttribBtn";

constexpr uint32_t kButtonStyle = 0x20080;
constexpr TextId kTextNumber = 4;
constexpr uint32_t kMapFlagNoIncrease = 0x40000;
constexpr float kCell = 32.0f;

HFrameImageList s_art = HFrameImageList::None;

// One button of a row. The concrete classes differ in their rules and their requests.
class AttribBtn {
public:
    // Detach deletes through an AttribBtn pointer, so the destructor has to be virtual.
    virtual ~AttribBtn() = default;
    virtual void Refresh() = 0;
    virtual uint32_t IsIncrease() const = 0;
    virtual void Apply() = 0;
    virtual void SetTooltip() = 0;

    // Kept apart from construction because it calls IsIncrease, Refresh and SetTooltip, which are
    // still pure virtual while the base constructor runs. The three members are set first: Refresh
    // finds the button through m_frame and the entry through the two ids.
    void OnCreate(FrameId frame, const AttribRowArg& arg) {
        m_frame = frame;
        m_agent = arg.agent;
        m_attribute = arg.attribute;
        if (const FrameId b = FrameCreate(m_frame, kButtonStyle, 0, &CtlBtnProc, 0, nullptr)) {
            // AttribBtnArtProc runs on the inner button and has no access to this object, so the
            // direction travels as user data: 0 for lower, 1 for raise.
            FrameSetUserData(b, intptr_t(IsIncrease()));
            FramePushProc(b, &AttribBtnArtProc, 0);
        }
        Refresh();
        SetTooltip();
        FrameSubscribe(m_frame, kUiAttribUnspent);
        FrameSubscribe(m_frame, kUiAttribEntry);
    }

    uint32_t m_agent = 0;
    uint32_t m_attribute = 0;

protected:
    FrameId Button() const { return FrameGetChild(m_frame, 0); }
    // Shows the button labelled with a number, or hides it.
    void Show(bool shown, bool enabled, int32_t number) const {
        const FrameId b = Button();
        if (!b) return;
        FrameShow(b, shown ? 1 : 0);
        FrameEnable(b, enabled ? 1 : 0);
        CtlBtnSetText(b, TextEncodeParams(kTextNumber, kTextParamNum1, AttribShownNumber(number), kTextParamEnd));
    }
    void Tip(uint32_t kind, float dx) const {
        const GmTipCharAttribData tip{m_agent, m_attribute};
        if (const FrameId b = Button()) {
            FrameSetTooltip(b, kind, &GmTipCharAttribProc, &tip, sizeof tip);
            FrameSetTooltipPlacement(b, 10, 5, FramePoint{dx, 0});
        }
    }

    FrameId m_frame = 0;
};

class AttribBtnDec final : public AttribBtn {
public:
    // Without an entry, or with a base of 0, there is nothing to lower and the button is hidden.
    // Otherwise it stays visible and is enabled in instance type 0 or when map state bit 0 is set;
    // type 1 with the bit clear shows it disabled.
    void Refresh() override {
        const CharCliAttribEntry* e = CharCliGetAttribute(m_agent, m_attribute);
        if (!e) return Show(false, false, 0);
        const bool here = MissionCliGetInstanceType() == 0 || MissionCliGetMapStateBit0() != 0;
        Show(e->base != 0, here, e->lastCost);
    }
    uint32_t IsIncrease() const override { return 0; }
    // A request that did not leave changes nothing: the buttons keep what they show.
    void Apply() override { AttribH().Decrease(m_agent, m_attribute); }
    void SetTooltip() override { Tip(kGmTipCharAttribLower, -13.0f); }
};

class AttribBtnInc final : public AttribBtn {
public:
    // A next cost of kAttribCostMaximum hides the button, while too few points or a barred map
    // only disable it. With 3 free points and a cost of 4 it shows its cost but cannot be pressed.
    void Refresh() override {
        const CharCliAttribEntry* e = CharCliGetAttribute(m_agent, m_attribute);
        if (!e) return Show(false, false, 0);
        const uint32_t cost = uint32_t(e->nextCost);
        const int32_t free = CharCliGetUnspentAttribPoints(m_agent);
        const bool barred = (MissionCliGetMapFlags() & kMapFlagNoIncrease) && MissionCliGetInstanceType() != 0;
        // The sign is tested before the cast: -1 free points would otherwise become 4294967295 and
        // cover any cost.
        const bool enough = free >= 0 && uint32_t(free) >= cost;
        Show(cost != kAttribCostMaximum, enough && !barred, e->nextCost);
    }
    uint32_t IsIncrease() const override { return 1; }
    void Apply() override { AttribH().Increase(m_agent, m_attribute); }
    void SetTooltip() override { Tip(kGmTipCharAttribRaise, -46.0f); }
};

template <class T>
intptr_t ButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    auto* b = CtlRecordOf<AttribBtn>(msg);
    switch (msg->code) {
    case kFrameMsgAttach: {
        ED_ASSERT(CtlInstanceEmpty(msg), kSource, 10);
        // The creation argument is reached in two steps: wparam points at a word, and that word
        // holds the address of the AttribRowArg.
        const auto* word = reinterpret_cast<const intptr_t*>(wparam);
        const auto* arg = word ? reinterpret_cast<const AttribRowArg*>(*word) : nullptr;
        ED_ASSERT(arg != nullptr && arg->attribute <= kAttribMaxId, kSource, 11);
        if (!CtlInstanceEmpty(msg) || !arg) return 0;
        // The slot receives the pointer as AttribBtn*, the type CtlRecordOf reads back, and is
        // filled before OnCreate so that a message arriving while the child is created finds the
        // object.
        auto* made = new T();
        *msg->instance = reinterpret_cast<uintptr_t>(static_cast<AttribBtn*>(made));
        made->OnCreate(msg->frame, *arg);
        return 0;
    }
    case kFrameMsgDetach:
        if (b) {
            delete b;
            *msg->instance = 0;
        }
        return 0;
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<FrameNotifyRecord*>(wparam); b && n && n->childId == 0 && n->code == 6)
            b->Apply();
        return 0;
    case kFrameMsgLayout: FramePlaceChildZero(msg, wparam); return 0;
    case kUiAttribUnspent:
        if (const auto* w = reinterpret_cast<const uint32_t*>(wparam); b && w && w[0] == b->m_agent) b->Refresh();
        return 0;
    case kUiAttribEntry:
        // This notice carries pointer-sized words, the second being the entry's address, whereas
        // kUiAttribUnspent carries 32-bit words. Both can concern another agent, hence the
        // comparison; here the attribute must match as well.
        if (const auto* w = reinterpret_cast<const uintptr_t*>(wparam); b && w && uint32_t(w[0]) == b->m_agent) {
            const auto* e = reinterpret_cast<const CharCliAttribEntry*>(w[1]);
            if (e && e->attribute == b->m_attribute) b->Refresh();
        }
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

} // namespace

intptr_t AttribBtnDecProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ButtonProc<AttribBtnDec>(msg, wparam, lparam);
}
intptr_t AttribBtnIncProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ButtonProc<AttribBtnInc>(msg, wparam, lparam);
}

// Disabled wins over pressed and pressed over hover, so a disabled button that is also pressed
// gives 3. The result is a column in the art, used by the draw code as a cell offset.
uint32_t AttribBtnArtState(uint32_t enabled, uint32_t pressed, uint32_t hover) {
    return !enabled ? 3 : pressed ? 2 : hover ? 1 : 0;
}

// Offset of the label from the button's centre. A raise button that is disabled, pressed and
// hovered gets x = -1 - 1 = -2 and y = -3 - 1 = -4; a lower button ignores pressed and keeps y at
// -1.
FramePoint AttribBtnLabelOffset(uint32_t increase, uint32_t enabled, uint32_t pressed, uint32_t hover) {
    float dx = hover ? -1.0f : 0.0f, dy = -1.0f;
    if (increase) {
        dy = pressed ? -3.0f : -2.0f;
        if (!enabled) {
            dx -= 1.0f;
            dy -= 1.0f;
        }
    } else if (!enabled) {
        dx -= 1.0f;
    }
    return FramePoint{dx, dy};
}

intptr_t AttribBtnArtProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgFirstUse:
        // The test keeps a repeated first-use message from opening a second list over the handle
        // already held.
        if (s_art == HFrameImageList::None)
            UiSkinListOpen(&s_art, UiSkinListLoad(17, 7, 18, 32, 32, 128, 64, kAttribArtFile, 8));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_art); return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e || e->element != 0) break;
        const uint32_t state = AttribBtnArtState(FrameIsEnabled(frame), CtlGet73(frame),
                                                 FrameIsMouseOver(frame) || FrameHasFocus(frame));
        // Cells 0 to 3 belong to the lower button and 4 to 7 to the raise button: a hovered raise
        // button draws cell 1 + 4 = 5.
        const uint32_t cell = state + 4 * (FrameGetUserData(frame) ? 1 : 0);
        // The art keeps its 32 by 32 size whatever the button's size: a rectangle from (0, 0) to
        // (40, 24) has its centre at (20, 12) and gives a square from (4, -4) to (36, 28).
        const float cx = (e->rect.x1 + e->rect.x2) / 2, cy = (e->rect.y1 + e->rect.y2) / 2;
        const FrameRect square{cx - kCell / 2, cy - kCell / 2, cx + kCell / 2, cy + kCell / 2};
        if (s_art != HFrameImageList::None) FrameAddImageListCell(frame, square, s_art, cell, e->layer, e->out);
        return 1;
    }
    case 79: {
        const auto* r = reinterpret_cast<const FrameTextDrawRecord*>(wparam);
        if (!r) return 1;
        const uint32_t enabled = FrameIsEnabled(frame), pressed = CtlGet73(frame);
        const uint32_t hover = FrameIsMouseOver(frame) || FrameHasFocus(frame);
        const Color32 colour = !enabled ? kAttribColourLabelDisabled : hover ? kAttribColourLabelHover : kAttribColourLabel;
        // Keyboard focus counts as hover for the colour but not here, so focus alone recolours the
        // label without shifting it.
        const FramePoint d = AttribBtnLabelOffset(FrameGetUserData(frame) ? 1 : 0, enabled, pressed, FrameIsMouseOver(frame));
        const float cx = (r->rect.x1 + r->rect.x2) / 2 + d.x, cy = (r->rect.y1 + r->rect.y2) / 2 + d.y;
        const FrameTextArgs args{FrameRect{cx - kCell / 2, cy - kCell / 2, cx + kCell / 2, cy + kCell / 2},
                                 r->layoutFlags | kFrameTextCentre | kFrameTextMiddle, r->style, r->effects | 0x40, colour,
                                 r->maxChars, r->record};
        FrameAddText(frame, r->text, &args, r->models, 6);
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
