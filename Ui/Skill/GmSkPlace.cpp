// The skill placement dialog and its slot icons.
#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Skill/GmCtlSkCard.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmSkAcquire.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmTipSkill.h"

#include <cwchar>

namespace {

constexpr const char* kSource = "GmSkPlace";
constexpr uint32_t kSlots = 8;
// Goes out through the same SendPlaceSlot as a real choice and lies outside 0-7, so it cannot be
// mistaken for a slot.
constexpr uint32_t kDecline = 0xFFFFFFFFu;

// Belongs to the dialog's frame: Create allocates it and stores its address in the instance word,
// and the detach message deletes it.
struct SkillPlaceState {
    FrameId frame;
    int32_t chosen; // 0-7; -1 none
    uint32_t skill;
    bool answered; // the slot or the decline went out
};

// Null until Create has stored the state and again after detach, when GmSkPlaceProc leaves
// messages to the default handling.
SkillPlaceState* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<SkillPlaceState*>(*msg->instance) : nullptr;
}
FrameId Child(const SkillPlaceState& s, uint32_t id) { return FrameGetChild(s.frame, id); }

void Text(FrameId parent, uint32_t id, const wchar_t* name, uint32_t text, uint32_t style) {
    const FrameId t = FrameCreate(parent, 0, id, &CtlTextProc, 0, name);
    FrameSetTextStyle(t, style);
    CtlTextSetText(t, TextEncode(text));
}

// The controlled character's bar in the slots; empty slots while no character is controlled
// (the server names the controlled character, and the bar is not asked for agent 0).
void FillSlots(const SkillPlaceState& s) {
    const uint32_t agent = GmSkAcquireL().ControlledAgent();
    for (uint32_t i = 0; i < kSlots; ++i)
        if (const FrameId icon = Child(s, kSkPlaceChildSlotFirst + i))
            FrameSend(icon, 87, agent ? GmSkAcquireL().BarSlotSkill(agent, i) : 0, 0);
}

void Choose(SkillPlaceState& s, uint32_t slot) {
    if (slot >= kSlots || int32_t(slot) == s.chosen) return;
    const FrameId icon = Child(s, kSkPlaceChildSlotFirst + slot);
    if (!icon) return;
    FrameSend(icon, 79, 1, 0);
    if (const FrameId offered = Child(s, kSkPlaceChildOffered)) {
        const FrameRect r = FrameGetFrameRect(icon);
        // Puts the offered skill's picture 2 units past the icon's y2 edge: y1 100 and y2 140 give
        // 142. The point is mapped into the dialog's space because the picture is a child of the
        // dialog, and it takes the icon's size.
        const FramePoint at = FrameMapPoint(0, FramePoint{r.x1, r.y1 + (r.y2 - r.y1) + 2}, s.frame);
        FrameSetRect(offered, at, FrameSize{r.x2 - r.x1, r.y2 - r.y1});
        FrameShow(offered, 1);
    }
    if (s.chosen >= 0)
        if (const FrameId old = Child(s, kSkPlaceChildSlotFirst + uint32_t(s.chosen))) FrameSend(old, 79, 0, 0);
    if (const FrameId equip = Child(s, kSkPlaceChildEquip)) FrameEnable(equip, 1);
    s.chosen = int32_t(slot);
}

// At most one answer succeeds per dialog: after an accepted slot no decline follows. A failed send
// leaves `answered` false, so a later close query tries again.
void Decline(SkillPlaceState& s) {
    if (s.answered) return;
    if (GmSkAcquireL().SendPlaceSlot(kDecline)) s.answered = true;
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    // wparam points to a word that holds the argument's address, hence the double dereference.
    // Without an argument the dialog shows skill 0 in its not-owned form.
    const auto* arg = wparam ? reinterpret_cast<const SkillPlaceArg*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    ED_ASSERT(arg != nullptr, kSource, 100);
    ED_ASSERT(*msg->instance == 0, kSource, 101);
    auto* s = new SkillPlaceState{msg->frame, -1, 0, false};
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    // A skill without a row leaves s->skill at 0, so the card and the offered picture are sent 0
    // and not an unknown id.
    if (arg && GmSkRow(arg->skill)) s->skill = arg->skill;
    else if (arg)
        LogPrintfA(LogProblem, "GmSkPlace: offered skill %u is beyond the skill table; shown as no skill\n", arg->skill);
    const bool owned = arg && arg->owned;
    const FrameId f = msg->frame;
    Text(f, 0, L"TxtTitle", 870, 8);
    Text(f, 1, L"TxtLearned", owned ? 871 : 56176, 0);
    FramePushProc(f, &CtlDefContainerProc, 0);
    const FrameId card = FrameCreate(f, 0, 2, &GmCtlSkCardProc, 0, L"SkillInfo");
    FramePushProc(card, &UiPanelSkinProc, kUiPanelLight);
    FrameSend(card, 70, GmSkAcquireL().ControlledAgent(), 0);
    FrameSend(card, 72, s->skill, 0);
    Text(f, 3, L"TxtNoRoom", owned ? 872 : 56177, 0);
    if (owned) Text(f, 4, L"TxtLater", 873, 0);
    const FrameId equip = FrameCreate(f, 0x24000, kSkPlaceChildEquip, &UiCtlBtnProc,
                                      reinterpret_cast<intptr_t>(TextEncode(owned ? 874 : 56175)), L"BtnEquip");
    // Stays disabled until Choose has a slot to send.
    FrameEnable(equip, 0);
    FrameCreate(f, 0x20000, kSkPlaceChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(owned ? 875 : 24)),
                L"BtnCancel");
    // The slots' background lies beneath their icons.
    if (const FrameId border = FrameCreate(f, 0, kSkPlaceChildIconBorder, &UiPanelSkinProc, 0, L"IconBorder")) {
        FrameSetMouseFlags(border, 0, 0xFFFFFFFFu);
        FrameSetLayer(border, -1);
    }
    const FrameId offered = FrameCreate(f, 0, kSkPlaceChildOffered, &GmCtlSkImageProc, 0, nullptr);
    FrameSend(offered, 87, s->skill, 0);
    // Hidden because it has no place yet; Choose positions and shows it with the first chosen
    // slot.
    FrameShow(offered, 0);
    // Names count from 1 and child ids from 0: SkillIcon1 is kSkPlaceChildSlotFirst. The form
    // finds the icons by these names, so the two must stay in step.
    for (uint32_t i = 0; i < kSlots; ++i) {
        wchar_t name[16];
        std::swprintf(name, 16, L"SkillIcon%u", i + 1);
        FrameCreate(f, 0, kSkPlaceChildSlotFirst + i, &SkillPlaceSlotIconProc, 0, name);
    }
    // The form links the children it names when it is applied: after they are made.
    FrameSetForm(f, owned ? L"GmSkillPlace" : L"GmSkillPlace-NotOwned");
    FrameSubscribe(f, kUiSkillBarChanged);
    FillSlots(*s);
}

} // namespace

namespace {

// Empty rectangles count as ordered; only reversed edges, or ones that are not numbers, fail.
bool Ordered(const FrameRect& r) { return r.x1 <= r.x2 && r.y1 <= r.y2; }

FrameRect Widened(const FrameRect& r) {
    const float dx = (r.x2 - r.x1) * 0.1f, dy = (r.y2 - r.y1) * 0.1f;
    return FrameRect{r.x1 - dx, r.y1 - dy, r.x2 + dx, r.y2 + dy};
}

} // namespace

void SkillPlaceWidenDrawRecord(FrameDrawRecord* rec) {
    if (!rec) return;
    const bool ordered = Ordered(rec->client) && Ordered(rec->frame);
    ED_ASSERT(ordered, "GmSkPlace", 130);
    // Leaves the record untouched when either rectangle is reversed, since widening would push its
    // edges further the wrong way.
    if (!ordered) return;
    rec->client = Widened(rec->client);
    rec->frame = Widened(rec->frame);
    // A tenth added on both sides makes 1.2 times the size: 100 to 150 becomes 95 to 155, and the
    // width goes from 50 to 60. The stored sizes must follow the rectangles.
    rec->clientWidth *= 1.2f;
    rec->clientHeight *= 1.2f;
}

intptr_t SkillPlaceSlotIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDrawContent:
        if (const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam); rec && FrameIsMouseOver(msg->frame)) {
            // Widens a copy, so the enlargement applies to this icon's drawing only and the
            // caller's record stays as it was.
            FrameDrawRecord wide = *rec;
            SkillPlaceWidenDrawRecord(&wide);
            return FrameDefaultProc(msg, reinterpret_cast<intptr_t>(&wide), lparam);
        }
        break;
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &GmCtlSkImageProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame:
    case kFrameMsgDetach: return 0;
    case kFrameMsgAttach:
        FrameSetTooltipPlacement(msg->frame, 12, 3, FramePoint{-4, -4});
        return 0;
    // Sets or clears the tooltip, then goes on to the default handling so that the image also
    // receives the skill.
    case 87: {
        const uint32_t skill = uint32_t(wparam);
        if (skill) {
            const GmTipSkillData data{skill, 0, 0, GmSkAcquireL().ControlledAgent(), 0};
            FrameSetTooltip(msg->frame, 0, &GmTipSkillProc, &data, sizeof data);
        } else {
            FrameClearTooltip(msg->frame);
        }
        break;
    }
    case kFrameMsgMouseHover:
        // Raises the icon above its neighbours while it is enlarged. It has to be redrawn on
        // entering and on leaving, because the drawing depends on whether the mouse is over it.
        FrameSetLayer(msg->frame, wparam ? 1 : 0);
        FrameInvalidate(msg->frame);
        break;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // Code 5 reaches the dialog as a child notification, where GmSkPlaceProc turns the child
        // id back into a slot for Choose.
        if (m && m->button == 0) FrameNotify(msg->frame, 5, 0, 0);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmSkPlaceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Create(msg, wparam);
        return 0;
    }
    SkillPlaceState* s = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete s;
        *msg->instance = 0;
        return 0;
    }
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    // Sends the decline, then lets the default handling carry on with the close.
    case kFrameMsgCloseQuery: Decline(*s); break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return 0;
        if (n->childId == kSkPlaceChildEquip && n->code == 6) {
            // The send comes last in the condition, so it runs only with a chosen slot and no
            // earlier answer; if it fails, the dialog stays open for another try. `answered` is
            // set before FrameDestroy because detaching deletes the state, and s must not be
            // touched afterwards.
            if (s->chosen >= 0 && !s->answered && GmSkAcquireL().SendPlaceSlot(uint32_t(s->chosen))) {
                s->answered = true;
                FrameDestroy(msg->frame);
            }
        } else if (n->childId == kSkPlaceChildCancel && n->code == 6) {
            // Does not decline here itself; the answer is left to the close query.
            FrameClose(msg->frame);
        } else if (n->childId >= kSkPlaceChildSlotFirst && n->childId < kSkPlaceChildSlotFirst + kSlots && n->code == 5) {
            Choose(*s, n->childId - kSkPlaceChildSlotFirst);
        }
        return 0;
    }
    case kUiSkillBarChanged: {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        // The first word names the agent whose bar changed; other agents' bars are not shown here
        // and are ignored.
        if (words && words[0] == GmSkAcquireL().ControlledAgent()) FillSlots(*s);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
