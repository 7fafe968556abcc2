/*
 * Shows one skill as an icon, a name, a scrolling description, an optional tag line and up to four
 * stat boxes, and lets the user drag it. Attach builds the lasting children, while the stat boxes
 * are rebuilt whenever message 72 changes the skill. Messages 70 and 71 set the agent and the
 * flags. These paths meet in RefreshTexts, which derives the texts and the layout form from the
 * record, so a setter must store its new value before calling it.
 */
#include "Ui/Skill/GmCtlSkCard.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlSkStat.h"
#include "Ui/Skill/GmSkHelpers.h"

namespace {

constexpr const char* kSource = "GmCtlSkCard";
constexpr const wchar_t* kFormNoTag = L"GmCtlSkList-Description-NoTag";
constexpr const wchar_t* kFormTag = L"GmCtlSkList-Description-Tag";
// Either bit brings up the tag line.
constexpr uint32_t kTagFlags = kGmCtlSkCardFlagTag903 | kGmCtlSkCardFlagTag904;

// A skill of 0 is an empty card; an agent of 0 makes the description cover a range instead of one
// agent's rank. Children aren't stored here but looked up by id, so a stat box that doesn't exist
// is simply not found.
struct Card {
    FrameId frame;
    uint32_t skill;
    uint32_t flags;
    uint32_t agent;
};

Card* Of(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Card*>(*msg->instance) : nullptr; }
FrameId Child(const Card& c, uint32_t id) { return FrameGetChild(c.frame, id); }

void Create(const FrameMsg* msg) {
    ED_ASSERT(*msg->instance == 0, kSource, 100);
    auto* c = new Card{msg->frame, 0, 0, 0};
    *msg->instance = reinterpret_cast<uintptr_t>(c);
    const FrameId f = msg->frame;
    const FrameId icon = FrameCreate(f, 0, kGmCtlSkCardChildIcon, &GmCtlSkImageProc, 0, L"ImgIcon");
    FrameSetMouseFlags(icon, 0, 0xFFFFFFFFu);
    const FrameId view = FrameCreate(f, 0x20000, kGmCtlSkCardChildDescription, &UiViewSkinProc, 0, L"TxtDesc");
    const CtlFrameDef content{0, &CtlTextMlProc, 0};
    CtlViewSetContent(view, &content);
    const FrameId tag = FrameCreate(f, 0x88000, kGmCtlSkCardChildTag, &CtlTextProc, 0, L"TxtTag");
    FrameSetTextStyle(tag, 2);
    // Hidden to agree with the initial flags of 0 and the form without a tag.
    FrameShow(tag, 0);
    const FrameId name = FrameCreate(f, 0x80000, kGmCtlSkCardChildName, &CtlTextProc, 0, L"TxtName");
    FrameSetTextStyle(name, 8);
    FrameSetForm(f, kFormNoTag);
    // These three notices arrive in the default branch of the procedure, which decides whether
    // they alter the texts.
    FrameSubscribe(f, kUiAttribEntry);
    FrameSubscribe(f, kUiCharTitleTrack);
    FrameSubscribe(f, kPrNotifyFlag);
}

// Can be called at any time after creation, since it rebuilds everything from the record and skips
// children that are absent. Without a skill both texts stay at TextEncode(1).
void RefreshTexts(const Card& c) {
    CodedString description = TextEncode(1), name = TextEncode(1);
    if (c.skill) {
        description = c.agent ? GmSkDescribeAtRank(c.skill, GmSkGetSkillRank(c.skill, c.agent)) : GmSkDescribeRange(c.skill);
        name = TextEncode(GmSkRow(c.skill)->name);
    }
    if (const FrameId view = Child(c, kGmCtlSkCardChildDescription))
        if (const FrameId text = CtlViewGetContent(view)) CtlTextMlSetText(text, description);
    if (const FrameId n = Child(c, kGmCtlSkCardChildName)) CtlTextSetText(n, name);
    const FrameId tag = Child(c, kGmCtlSkCardChildTag);
    if (c.flags & kTagFlags) {
        if (tag) {
            // With both tag bits set, 903 wins.
            CtlTextSetText(tag, TextEncode((c.flags & kGmCtlSkCardFlagTag903) ? 903 : 904));
            FrameShow(tag, 1);
        }
        // The form changes together with the tag's visibility, so the layout matches what is
        // shown.
        FrameSetForm(c.frame, kFormTag);
    } else {
        if (tag) FrameShow(tag, 0);
        FrameSetForm(c.frame, kFormNoTag);
    }
}

// The stat boxes' frame names, by child id: the card's forms place them by these names (the
// special value is the first box, then cost, activation and recharge).
const wchar_t* StatName(uint32_t child) {
    switch (child) {
    case kGmCtlSkCardChildCost: return L"SkillStat2";
    case kGmCtlSkCardChildActivation: return L"SkillStat3";
    case kGmCtlSkCardChildRecharge: return L"SkillStat4";
    case kGmCtlSkCardChildSpecial: return L"SkillStat1";
    default: return nullptr;
    }
}

// The argument lives on this stack frame, so its address is good only during the FrameCreate call.
void Stat(const Card& c, uint32_t child, uint32_t kind) {
    const GmCtlSkStatArg arg{c.skill, kind};
    FrameCreate(c.frame, 0, child, &GmCtlSkStatProc, reinterpret_cast<intptr_t>(&arg), StatName(child));
}

void SetSkill(Card& c, uint32_t skill) {
    if (skill == c.skill) return;
    // An id without a row becomes 0 and empties the card. The second comparison then stops the
    // work if the card was empty already.
    if (skill && !GmSkRow(skill)) skill = 0;
    if (skill == c.skill) return;
    c.skill = skill;
    if (const FrameId icon = Child(c, kGmCtlSkCardChildIcon)) {
        FrameSend(icon, 87, skill, 0);
        FrameSend(icon, 78, GmSkIsSkillUsableHere(skill) ? 0 : 1, 0);
    }
    // The old boxes must go before new ones are made, because both use the same child ids. It also
    // removes a box the new skill has no value for.
    for (uint32_t id : {kGmCtlSkCardChildSpecial, kGmCtlSkCardChildRecharge, kGmCtlSkCardChildActivation,
                        kGmCtlSkCardChildCost})
        if (const FrameId s = Child(c, id)) FrameDestroy(s);
    if (skill) {
        const uint32_t energy = GmCtlSkStatEnergy(skill), adrenaline = GmCtlSkStatAdrenaline(skill);
        // The table never gives a skill both costs; one that did would show its energy.
        if (energy) Stat(c, kGmCtlSkCardChildCost, 3);
        else if (adrenaline) Stat(c, kGmCtlSkCardChildCost, 1);
        if (GmSkGetActivationTime(skill) != 0) Stat(c, kGmCtlSkCardChildActivation, 5);
        const uint32_t recharge = GmCtlSkStatRecharge(skill);
        if (recharge != 0 && recharge != 0x7FFFFFFF) Stat(c, kGmCtlSkCardChildRecharge, 6);
        // One child id serves the special value, so at most one kind is shown, tried in the order
        // 7, 4, 9. Kind 9 also needs bit 0 of the row's flags.
        uint32_t special = 0;
        if (GmCtlSkStatIsKind7(skill)) special = 7;
        else if (GmCtlSkStatByteB(skill)) special = 4;
        else if (GmCtlSkStatByteA(skill) && (GmSkRow(skill)->flags & 1)) special = 9;
        if (special) Stat(c, kGmCtlSkCardChildSpecial, special);
    }
    RefreshTexts(c);
    // Otherwise the new description would open at the scroll position left by the previous skill.
    if (const FrameId view = Child(c, kGmCtlSkCardChildDescription)) CtlViewSetVertScrollPos(view, 0);
}

void SetFlags(Card& c, uint32_t flags) {
    // The exclusive or leaves just the bits that differ: adding the greyed bit to a card tagged
    // 903 messages the icon and leaves the texts alone.
    const uint32_t changed = flags ^ c.flags;
    c.flags = flags;
    if ((changed & kGmCtlSkCardFlagGreyed))
        if (const FrameId icon = Child(c, kGmCtlSkCardChildIcon)) FrameSend(icon, 76, flags & kGmCtlSkCardFlagGreyed, 0);
    if (changed & kTagFlags) RefreshTexts(c);
}

// Asks the owner first: notification 7 must set the reply to non-zero, and notification 6 may
// replace the default size of 56 by 56. An owner that doesn't answer leaves the reply at 0 and no
// drag begins.
void BeginDrag(Card& c, const FrameMouseMsg* m) {
    if (!m || m->button != 0 || !c.skill) return;
    // A local copy, because a notification handler may destroy the frame and with it the record c
    // refers to. That is why validity is tested after each notification, before c is read again.
    const FrameId frame = c.frame;
    uint32_t reply = 0;
    FrameNotify(frame, 7, 0, reinterpret_cast<intptr_t>(&reply));
    if (!reply || !FrameIsValid(frame)) return;
    FrameSize size{56, 56};
    FrameNotify(frame, 6, 0, reinterpret_cast<intptr_t>(&size));
    if (!FrameIsValid(frame)) return;
    // Half the size puts the image's anchor at its centre, 28, 28 by default.
    const FrameId image =
        FrameDragImageCreate(0, &GmCtlSkImageProc, 0, size, FramePoint{size.w / 2, size.h / 2});
    if (image) FrameSend(image, 87, c.skill, 0);
    const SkillDragPayload payload{c.skill, c.agent, kSkillDragNoSlot};
    FrameDragBegin(frame, 0, 0, kSkillDragKind, &payload, sizeof payload);
}

} // namespace

intptr_t GmCtlSkCardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Handled before the record is fetched, since attach is what creates it.
    if (msg->code == kFrameMsgAttach) {
        Create(msg);
        return 0;
    }
    Card* c = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete c;
        *msg->instance = 0;
        return 0;
    }
    // Without a record the message gets default handling, so the cases below can rely on c.
    if (!c) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgMouseDown: BeginDrag(*c, reinterpret_cast<const FrameMouseMsg*>(wparam)); break;
    case kFrameMsgDragEnd: FrameDragImageDestroy(); break;
    case 70:
        if (uint32_t(wparam) != c->agent) {
            c->agent = uint32_t(wparam);
            RefreshTexts(*c);
        }
        return 0;
    case 71: SetFlags(*c, uint32_t(wparam)); return 0;
    case 72: SetSkill(*c, uint32_t(wparam)); return 0;
    default:
        // Refreshes only if the notice affects this skill and agent; the message still goes on to
        // the default procedure.
        if (GmSkNoticeChangesTexts(c->skill, c->agent, msg->code, wparam)) RefreshTexts(*c);
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
