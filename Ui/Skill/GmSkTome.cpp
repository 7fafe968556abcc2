// The skill tome window.
#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Skill/GmSkAcquire.h"
#include "Ui/Skill/GmSkHelpers.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "GmSkTome";
constexpr uint32_t kNoProfession = 0xFFFFFFFFu;

struct SkillTomeState {
    FrameId frame;
    uint32_t item;
    uint32_t profession; // kNoProfession when the server's was out of range
    uint32_t elite;
};

// Gives null when the frame has no instance slot or the slot still holds 0, which is the case
// before attach and after detach.
SkillTomeState* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<SkillTomeState*>(*msg->instance) : nullptr;
}
FrameId Child(const SkillTomeState& s, uint32_t id) { return FrameGetChild(s.frame, id); }

// The entry starts as {0, 0}, and the callers read skill 0 as no selection, which is why Fill
// numbers skills from 1.
SkListEntry Selected(const SkillTomeState& s) {
    SkListEntry e{0, 0};
    GmSkListSelected(Child(s, kSkTomeChildList), &e);
    return e;
}

// Learning needs a selected skill whose flag bit 2 is clear. Fill gives a skill with copies the
// flags 3, and 3 & 2 is nonzero, so selecting it disables the button.
void RefreshLearn(const SkillTomeState& s) {
    const SkListEntry e = Selected(s);
    if (const FrameId learn = Child(s, kSkTomeChildLearn)) FrameEnable(learn, e.skill && !(e.flags & 2) ? 1 : 0);
}

void Fill(const SkillTomeState& s) {
    const FrameId list = Child(s, kSkTomeChildList);
    if (!list) return;
    // The selection has to be read before the rows are sent anew; message 76 hands it back to the
    // list at the end, and RefreshLearn then judges whatever is selected by that time.
    const SkListEntry old = Selected(s);
    FrameSend(list, 70, 0, 0);
    // With kNoProfession the loop is skipped, so the list gets no rows while the button is still
    // brought up to date.
    if (s.profession != kNoProfession) {
        const GmSkAcquireLinks& L = GmSkAcquireL();
        const uint32_t mask = L.ContentMask();
        for (uint32_t skill = 1; skill < kConstSkillCount; ++skill) {
            if (!L.SkillUnlocked(skill)) continue;
            const ConstSkillRow* row = GmSkRow(skill);
            if (!row || row->profession != s.profession) continue;
            // Bit 2 of the row's flags must agree with the tome, with any nonzero elite counted as
            // 1. Row flags 4 give 1 and match an elite tome; row flags 3 give 0 and match an
            // ordinary one.
            if (((row->flags >> 2) & 1u) != (s.elite ? 1u : 0u)) continue;
            // The range test comes first because shifting a 32-bit value by 32 or more is
            // undefined. With mask 5 (binary 101), chapters 0 and 2 pass and chapter 1 is skipped.
            if (row->chapter >= 32 || !((mask >> row->chapter) & 1u)) continue;
            const SkListEntry e{skill, L.SkillCopies(skill) ? 3u : 0u};
            FrameSend(list, 71, reinterpret_cast<intptr_t>(&e), 0);
        }
    }
    if (old.skill) FrameSend(list, 76, old.skill, 0);
    RefreshLearn(s);
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    // wparam points to a slot that holds the argument's address, hence the two dereferences.
    const auto* arg = wparam ? reinterpret_cast<const SkillTomeArg*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    ED_ASSERT(arg != nullptr, kSource, 100);
    ED_ASSERT(*msg->instance == 0, kSource, 101);
    auto* s = new SkillTomeState{msg->frame, arg ? arg->item : 0, kNoProfession, arg ? arg->elite : 0};
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    // Professions 0 to 10 are accepted. A larger one, such as 12, leaves kNoProfession in place,
    // so the window opens with an empty list.
    if (arg && arg->profession <= 10) s->profession = arg->profession;
    else if (arg)
        LogPrintfA(LogProblem, "GmSkTome: tome %u names profession %u, beyond the profession table; lists nothing\n",
                   arg->item, arg->profession);
    const FrameId f = msg->frame;
    FrameCreate(f, 0x20100, kSkTomeChildLearn, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(58763)), L"BtnLearn");
    FrameCreate(f, 0x20100, kSkTomeChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(24)), L"BtnCancel");
    const FrameId list = FrameCreate(f, 0, kSkTomeChildList, &GmCtlSkListProc, 0, L"SkillList");
    FrameSend(list, 78, 0xFFFFFFFDu, 0);
    FrameSend(list, 77, GmSkAcquireL().ControlledAgent(), 0);
    FrameSend(list, 79, 2, 0);
    // kNoProfession is no index for the name lookup, so the heading then uses the name of
    // profession 0.
    const uint32_t profession = s->profession == kNoProfession ? 0 : s->profession;
    FrameSend(list, 80,
              reinterpret_cast<intptr_t>(TextEncodeParams(s->elite ? 58898 : 58899, kTextParamCoded1,
                                                          TextEncode(ConstCharGetProfessionName(profession)),
                                                          kTextParamEnd)),
              0);
    const FrameId text = FrameCreate(f, 0, kSkTomeChildText, &CtlTextMlProc, 0, L"TxtInfo");
    CtlTextMlSetText(text, TextEncode(58764));
    for (uint32_t code : {kUiCharProfessions, kUiSkillCopyOwned, kUiSkillCopyUnowned, kUiAcctSkillUnlocked,
                          kUiSkillOwnedReplaced, kUiAcctSkillSet, kUiItemRemoved})
        FrameSubscribe(f, code);
    // The first fill comes last because it needs the list child and the settled profession.
    Fill(*s);
}

void Layout(const SkillTomeState& s, const FrameLayoutRecord* l) {
    if (!l) return;
    FrameRect r{0, 0, l->clientWidth, l->clientHeight};
    // The strip goes first: the amount it returns is taken off r before the text and then the list
    // are placed in what remains, so the order of these calls decides the layout.
    const float buttons = GmSkPlaceButtonStrip(Child(s, kSkTomeChildLearn), Child(s, kSkTomeChildCancel), r, 100);
    FrameRectInset(1, &r, buttons);
    if (const FrameId text = Child(s, kSkTomeChildText)) FramePlace(text, 0x130, &r, nullptr);
    const float half = FrameGetFontHeight(s.frame) * 0.5f;
    FrameRectInset(16, &r, half);
    FrameRectInset(1, &r, half);
    if (const FrameId list = Child(s, kSkTomeChildList)) FramePlace(list, 0x60, &r, nullptr);
}

} // namespace

intptr_t GmSkTomeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Create(msg, wparam);
        return 0;
    }
    SkillTomeState* s = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete s;
        *msg->instance = 0;
        return 0;
    }
    // Without state there is nothing to act on, so such messages go to the default handler.
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    const auto* words = reinterpret_cast<const uint32_t*>(wparam);
    switch (msg->code) {
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return 0;
        if (n->childId == kSkTomeChildLearn && n->code == 6) {
            const SkListEntry e = Selected(*s);
            // The button's condition is tested again on the click. The window closes when the send
            // reports success; otherwise it stays open for another try. Detach deletes s, so
            // nothing here uses s after FrameDestroy.
            if (e.skill && !(e.flags & 2) && GmSkAcquireL().SendTomeLearn(s->item, e.skill)) FrameDestroy(msg->frame);
        } else if (n->childId == kSkTomeChildCancel && n->code == 6) {
            FrameDestroy(msg->frame);
        } else if (n->childId == kSkTomeChildList && n->code == 8) {
            RefreshLearn(*s);
        }
        return 0;
    }
    case kFrameMsgLayout: Layout(*s, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kUiCharProfessions:
        // Closes the window once neither profession in the controlled agent's record is the
        // tome's. For a tome of profession 3, {agent, 3, 5} keeps it open and {agent, 1, 5} closes
        // it. With kNoProfession, ordinary profession numbers cannot match, so such a record
        // closes it.
        if (words && words[0] == GmSkAcquireL().ControlledAgent() && words[1] != s->profession &&
            words[2] != s->profession) {
            FrameDestroy(msg->frame);
            return 0;
        }
        break;
    // These notices can change which skills are unlocked or have copies, so the list is rebuilt,
    // keeping the selection where possible.
    case kUiSkillCopyOwned:
    case kUiSkillCopyUnowned:
    case kUiAcctSkillUnlocked:
    case kUiSkillOwnedReplaced:
    case kUiAcctSkillSet: Fill(*s); break;
    case kUiItemRemoved:
        if (words && words[1] == s->item) {
            FrameDestroy(msg->frame);
            return 0;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
