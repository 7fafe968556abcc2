// The skill capture dialog.
#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/UiTip.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Skill/GmSkAcquire.h"
#include "Ui/Skill/GmSkHelpers.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr const char* kSource = "GmSkCapture";

// One instance per dialog, allocated in Create, kept in the frame's instance word and deleted on
// detach. It holds only the frame: the children are looked up by id and the selection is read from
// the list each time, so nothing here can go stale.
struct SkillCaptureState {
    FrameId frame;
};

// Null when the message carries no instance word or the word is still zero, as it is before Create
// and after detach.
SkillCaptureState* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<SkillCaptureState*>(*msg->instance) : nullptr;
}
FrameId Child(const SkillCaptureState& s, uint32_t id) { return FrameGetChild(s.frame, id); }

// The entry starts as {0, 0}, so callers read skill 0 as nothing selected.
SkListEntry Selected(const SkillCaptureState& s) {
    SkListEntry e{0, 0};
    GmSkListSelected(Child(s, kSkCaptureChildList), &e);
    return e;
}

// Sets the Capture button from the current selection. It is enabled when the skill has a row, flag
// bit 0 (already known) is clear and the skill's chapter is in the content mask. Must run again
// whenever the selection or an entry's flags change.
void RefreshCapture(const SkillCaptureState& s) {
    const FrameId button = Child(s, kSkCaptureChildCapture);
    if (!button) return;
    const SkListEntry e = Selected(s);
    // Cleared before any return, so the chapter tooltip of an earlier selection does not linger on
    // the button.
    FrameClearTooltip(button);
    const ConstSkillRow* row = e.skill ? GmSkRow(e.skill) : nullptr;
    if (!row || (e.flags & 1)) {
        FrameEnable(button, 0);
        return;
    }
    const uint32_t mask = GmSkAcquireL().ContentMask();
    // Bit n of the mask stands for chapter n: with mask 5 (binary 101), chapters 0 and 2 pass and
    // chapter 1 fails. The test against 32 comes first because shifting a 32-bit value by 32 or
    // more is undefined.
    if (row->chapter < 32 && ((mask >> row->chapter) & 1u)) {
        FrameEnable(button, 1);
        return;
    }
    FrameEnable(button, 0);
    const wchar_t* tip = TextEncodeParams(71304, kTextParamCoded1, TextEncode(row->name), kTextParamCoded1 + 1,
                                          TextEncode(ConstChapterGetName(std::min<uint32_t>(row->chapter, 5))),
                                          kTextParamEnd);
    // The size is in bytes and includes the terminator: 10 characters count as 11 *
    // sizeof(wchar_t).
    FrameSetTooltip(button, 0, &UiTipTextProc, tip, uint32_t((std::wcslen(tip) + 1) * sizeof(wchar_t)));
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    // On attach wparam points at a word that in turn holds the argument pointer, hence the double
    // indirection.
    const auto* arg = wparam ? reinterpret_cast<const SkillCaptureArg*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    ED_ASSERT(arg != nullptr, kSource, 100);
    ED_ASSERT(*msg->instance == 0, kSource, 101);
    auto* s = new SkillCaptureState{msg->frame};
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    const GmSkAcquireLinks& L = GmSkAcquireL();
    const FrameId f = msg->frame;
    FrameCreate(f, 0x220000, kSkCaptureChildCapture, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(863)), L"BtnCapture");
    FrameCreate(f, 0x220000, kSkCaptureChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(864)), L"BtnCancel");
    const FrameId agents = FrameCreate(f, 0, kSkCaptureChildAgents, &CtlFrameListProc, 0, L"ListAgents");
    if (arg && arg->agents)
        for (uint32_t i = 0; i < arg->agentCount; ++i) {
            const FrameId row = CtlFrameListAddFrame(agents, 0x80000, i, &CtlTextMlProc, 0);
            const wchar_t* name = L.AgentName(arg->agents[i]);
            if (row) CtlTextMlSetText(row, name ? name : TextEncode(1));
        }
    const FrameId list = FrameCreate(f, 0, kSkCaptureChildList, &GmCtlSkListProc, 0, L"SkillList");
    const uint32_t agent = L.ControlledAgent();
    FrameSend(list, 78, 0, 0);
    FrameSend(list, 77, agent, 0);
    FrameSend(list, 79, 0, 0);
    uint32_t primary = 0, secondary = 0;
    L.Professions(agent, &primary, &secondary);
    // Text 868 takes both professions, 869 only the primary when the secondary is 0. Ids are
    // capped at 10 before the name lookup.
    const wchar_t* caption =
        secondary ? TextEncodeParams(868, kTextParamCoded1, TextEncode(ConstCharGetProfessionName(std::min<uint32_t>(primary, 10))),
                                     kTextParamCoded1 + 1,
                                     TextEncode(ConstCharGetProfessionName(std::min<uint32_t>(secondary, 10))), kTextParamEnd)
                  : TextEncodeParams(869, kTextParamCoded1,
                                     TextEncode(ConstCharGetProfessionName(std::min<uint32_t>(primary, 10))), kTextParamEnd);
    FrameSend(list, 80, reinterpret_cast<intptr_t>(caption), 0);
    uint32_t offered = 0, fresh = 0;
    if (arg && arg->skills)
        for (uint32_t i = 0; i < arg->skillCount; ++i) {
            const uint32_t skill = arg->skills[i];
            // Rejected ids are not counted in offered, so a list of nothing but bad ids gets the
            // same message as an empty one.
            if (!skill || skill >= kConstSkillCount || !GmSkRow(skill)) {
                LogPrintfA(LogProblem, "GmSkCapture: offered skill %u is beyond the skill table; left out\n", skill);
                continue;
            }
            const bool known = L.SkillCopies(skill) != 0;
            // Flags 3 include bit 0, which RefreshCapture and the capture click test to refuse a
            // skill that is already known.
            const SkListEntry e{skill, known ? 3u : 0u};
            FrameSend(list, 71, reinterpret_cast<intptr_t>(&e), 0);
            ++offered;
            fresh += known ? 0 : 1;
        }
    const FrameId title = FrameCreate(f, 0, kSkCaptureChildTitle, &CtlTextMlProc, 0, L"TxtTitle");
    FrameSetTextStyle(title, 8);
    CtlTextMlSetText(title, TextEncode(861));
    const FrameId message = FrameCreate(f, 0, kSkCaptureChildMessage, &CtlTextMlProc, 0, L"TxtMessage");
    // 867 when nothing was listed, 865 when at least one listed skill is unknown, 866 when all are
    // known. Three ids with one rejected and one known give offered 2 and fresh 1, so 865.
    CtlTextMlSetText(message, TextEncode(offered == 0 ? 867 : fresh ? 865 : 866));
    FrameSubscribe(f, kUiSkillCopyOwned);
    FrameSubscribe(f, kUiCharTraderClosed);
    RefreshCapture(*s);
}

// Carves one rectangle down step by step, so the order of the calls decides the layout: the button
// strip first, then message, title, agents and finally the skill list in what remains.
void Layout(const SkillCaptureState& s, const FrameLayoutRecord* l) {
    if (!l) return;
    FrameRect r{0, 0, l->clientWidth, l->clientHeight};
    const float buttons = GmSkPlaceButtonStrip(Child(s, kSkCaptureChildCapture), Child(s, kSkCaptureChildCancel), r, 120);
    FrameRectInset(1, &r, buttons);
    const float font = FrameGetFontHeight(s.frame);
    if (const FrameId m = Child(s, kSkCaptureChildMessage)) FramePlace(m, 0x114, &r, nullptr);
    FrameRectInset(16, &r, font);
    if (const FrameId t = Child(s, kSkCaptureChildTitle)) FramePlace(t, 0x114, &r, nullptr);
    // Kept so that the inset of 20 on the next line applies to the agents alone; the skill list
    // starts again from this rectangle.
    const FrameRect before = r;
    FrameRectInset(4, &r, 20);
    if (const FrameId a = Child(s, kSkCaptureChildAgents)) FramePlace(a, 0x114, &r, nullptr);
    const float used = l->clientHeight - r.y2;
    r = before;
    // Takes off only the height y2 lost since the copy. With client height 400, before.y2 360 and
    // r.y2 300, used is 100 and the inset is 100 - 40 = 60.
    FrameRectInset(16, &r, used - (l->clientHeight - before.y2));
    FrameRectInset(16, &r, font);
    if (const FrameId list = Child(s, kSkCaptureChildList)) FramePlace(list, 0x60, &r, nullptr);
}

} // namespace

// Attach and detach are handled before the instance check, since one creates the instance and the
// other ends it. After that, list notifications and copy updates lead to RefreshCapture, while a
// sent capture, a sent cancel or the trader closing destroys the frame.
intptr_t GmSkCaptureProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Create(msg, wparam);
        return 0;
    }
    SkillCaptureState* s = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete s;
        *msg->instance = 0;
        return 0;
    }
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    // The result of the cancel is ignored here and the query still goes on to the default
    // procedure.
    case kFrameMsgCloseQuery: GmSkAcquireL().SendCaptureCancel(); break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return 0;
        if (n->childId == kSkCaptureChildCapture && n->code == 6) {
            const SkListEntry e = Selected(*s);
            // The selection is read afresh at the click. The frame goes only when the send reports
            // success, so a failed one leaves the dialog open. Don't touch s after FrameDestroy,
            // as detach deletes it.
            if (e.skill && !(e.flags & 1) && GmSkAcquireL().SendCapture(e.skill)) FrameDestroy(msg->frame);
        } else if (n->childId == kSkCaptureChildCancel && n->code == 6) {
            if (GmSkAcquireL().SendCaptureCancel()) FrameDestroy(msg->frame);
        } else if (n->childId == kSkCaptureChildList && n->code == 8) {
            RefreshCapture(*s);
        }
        return 0;
    }
    case kFrameMsgLayout: Layout(*s, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kUiSkillCopyOwned: {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        const FrameId list = Child(*s, kSkCaptureChildList);
        if (!words || !list || !GmSkRow(words[0])) break;
        uint32_t count = 0;
        // The list answers through the pointer; a count left at 0 means the skill is not listed
        // and nothing needs updating.
        FrameSend(list, 75, words[0], reinterpret_cast<intptr_t>(&count));
        if (count) {
            // Saved before the entry is replaced, because the replacement can disturb the
            // selection; message 76 puts it back afterwards.
            const SkListEntry selected = Selected(*s);
            FrameSend(list, 72, words[0], 0);
            // Entered again with the known flags. If this skill was the selected one, the refresh
            // below now finds bit 0 set and disables the button.
            const SkListEntry e{words[0], 3};
            FrameSend(list, 71, reinterpret_cast<intptr_t>(&e), 0);
            if (selected.skill) FrameSend(list, 76, selected.skill, 0);
            RefreshCapture(*s);
        }
        break;
    }
    // Closes without sending a cancel from this case, unlike the Cancel button.
    case kUiCharTraderClosed: FrameDestroy(msg->frame); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
