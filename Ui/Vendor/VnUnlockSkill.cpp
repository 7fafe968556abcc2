// VnUnlockSkill: see VnUnlockSkill.h.
#include "Ui/Vendor/VnUnlockSkill.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Vendor/VnAccountUnlock.h"
#include "Ui/Vendor/VnPageKit.h"
#include "Ui/Vendor/VnTest.h"

#include <algorithm>
#include <string>

namespace {

// Runs a vendor page that lists a profession's skills, marks which are unlocked and asks for the
// unlock of the selected one. A profession button leads through Choose to a request, and the
// answer arrives in OnNotice as two arrays, which Add turns into list entries with different
// states. Selecting an entry copies it to m_selected; Display then sets the cost controls and
// UpdateButton asks them whether the points suffice, so the two must run in that order. The list
// may show a related skill in place of the one that is requested, and VnUnlockSkillListed and
// VnUnlockSkillBase translate between the two.
const char kSource[] = "VnUnlockSkill";

constexpr TextId kTextUnlock = 1078, kTextExit = 967, kTextHelp = 1079, kTextHeader = 58902;
constexpr uint32_t kMsgFeatureChanged = 0x10000001;
constexpr uint32_t kSoundFile = 144759;
constexpr uint32_t kCostElite = 3000, kCostPlain = 1000;
constexpr uint32_t kModeNone = 4;
// Both requests travel as one dialog value. The profession goes in bits 16 to 23 below the shifted
// kAskProfession, the skill in the low 16 bits.
constexpr uint32_t kAskProfession = 0x1000, kUnlockSkill = 0x10000000;
constexpr float kButtonMax = 100, kSummaryMinHeight = 250;
// OnSizeQuery uses both to work out the size the page asks for; OnLayout does not enforce them.
constexpr float kPageWidth = 380, kListMin = 90; // the page's own width; the shortest skill list
// The order is that of the buttons: position 8 holds profession 10 and position 9 holds profession
// 9, so a button's position does not give its profession directly.
constexpr uint32_t kButtonProfessions[kVnUnlockSkillProfButtons] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9};

// The bound is tested before the table is read, so skill ids from notices can be passed in
// unchecked. Null means the id is not a skill.
const ConstSkillRow* Known(uint32_t skill) { return skill < kConstSkillCount ? ConstSkillGet(skill) : nullptr; }

class CVnUnlockSkillFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const VnPageRecord* const*>(argument) : nullptr;
        ED_ASSERT(!record || record->kind == kVnPageUnlockSkill, kSource, 10);
        // The summary sits on a plate with its border art.
        if (const FrameId summary = FrameCreate(m_frame, 0x1100, kVnUnlockSkillChildSummary, &VnAccountFeaturesSummaryProc, 0, nullptr))
            FramePushProc(summary, &UiPanelSkinProc, kUiPanelPlate);
        vnkit::Button(m_frame, kVnUnlockSkillChildUnlock, 0x20100, kTextUnlock);
        vnkit::Button(m_frame, kVnUnlockSkillChildExit, 0x20100, kTextExit);
        if (const FrameId list = FrameCreate(m_frame, 0x100, kVnUnlockSkillChildList, &GmCtlSkListProc, 0, nullptr)) {
            FrameSend(list, 77, intptr_t(CharCliGetControlledAgent()), 0);
            FrameSend(list, 79, 4, 0);
        }
        FrameCreate(m_frame, 0x2100, kVnUnlockSkillChildBalance, &VnRewardPointsProc, 0, nullptr);
        // Nothing is selected yet, so the cost line starts hidden; Display shows it for a skill
        // that can still be unlocked.
        if (const FrameId cost = FrameCreate(m_frame, 0x1100, kVnUnlockSkillChildCost, &VnRewardPointsProc, 0, nullptr))
            FrameShow(cost, 0);
        vnkit::TextMl(m_frame, kVnUnlockSkillChildHelp, 0x100, TextEncode(kTextHelp));
        for (uint32_t b = 0; b < kVnUnlockSkillProfButtons; ++b) {
            const uint32_t style = b == kVnUnlockSkillProfButtons - 1 ? 0xC0100 : 0x40100;
            if (const FrameId button = FrameCreate(m_frame, style, kVnUnlockSkillChildProfFirst + b, &VnProfessionButtonProc, 0, nullptr))
                FrameSend(button, kVnProfessionMsgSet, intptr_t(kButtonProfessions[b]), 0);
        }
        // Without player data primary is 0. No profession button is then switched on, and the
        // header is built for profession 0.
        const CharCliPlayerData* player = CharCliGetPlayerData(MissionCliGetPlayerNumber());
        const uint32_t primary = player ? player->primary : 0;
        for (uint32_t b = 0; b < kVnUnlockSkillProfButtons; ++b)
            if (primary && kButtonProfessions[b] == primary)
                if (const FrameId button = vnkit::Child(m_frame, kVnUnlockSkillChildProfFirst + b)) FrameSend(button, 71, 1, 0);
        // With an empty m_selected this leaves the unlock button disabled.
        UpdateButton();
        Header(primary);
        // The same codes are listed in VnUnlockSkillPageProc and in the switch of OnNotice; the
        // three have to be kept in step.
        for (uint32_t code : {kMsgFeatureChanged, uint32_t(kUiCharPoints), uint32_t(kUiCharDialogPair),
                              uint32_t(kUiCharVendorLists), uint32_t(kUiCharVendorValue), uint32_t(kUiAcctSkillUnlocked)})
            FrameSubscribe(m_frame, code);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        const uint32_t id = n->childId;
        if (id == kVnUnlockSkillChildExit && n->code == 6) {
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
        } else if (id == kVnUnlockSkillChildUnlock && n->code == 6) {
            Unlock();
        } else if (id == kVnUnlockSkillChildList && n->code == 8) {
            const auto* e = reinterpret_cast<const SkListEntry*>(n->wparam);
            // The entry is copied, so the page does not depend on the list's memory afterwards. A
            // null entry means the selection is gone and becomes skill 0.
            m_selected = e ? *e : SkListEntry{0, 0};
            Display();
            UpdateButton();
        } else if (id >= kVnUnlockSkillChildProfFirst && id < kVnUnlockSkillChildProfFirst + kVnUnlockSkillProfButtons &&
                   (n->code == 7 || n->code == 6)) {
            // Starts as no profession, so a button that writes no answer makes Choose return
            // without clearing the list.
            uint32_t profession = kVnProfessionNone;
            FrameSend(n->sender, kVnProfessionMsgGet, reinterpret_cast<intptr_t>(&profession), 0);
            Choose(profession);
        } else {
            return;
        }
        n->result = 1;
    }

    // Help and profession buttons take room from the top; the bottom buttons, cost, balance and
    // summary take it from below. The list fills what is left.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        float top = vnkit::StackDown(m_frame, kVnUnlockSkillChildHelp, w, h);
        top = vnkit::ButtonRowDown(m_frame, kVnUnlockSkillChildProfFirst, kVnUnlockSkillProfButtons, top);
        float bottom = vnkit::BottomButtons(m_frame, w, kButtonMax, {kVnUnlockSkillChildExit, kVnUnlockSkillChildUnlock});
        bottom = vnkit::StackUp(m_frame, {kVnUnlockSkillChildCost, kVnUnlockSkillChildBalance}, w, bottom);
        if (const FrameId summary = vnkit::Child(m_frame, kVnUnlockSkillChildSummary)) {
            // With top 500 and bottom 80 the gap of 420 is enough: a summary of 160 covers 80 to
            // 240 and the list gets 240 to 500. With a gap under 250 the summary is hidden and the
            // list takes all of it.
            const bool fits = top - bottom >= kSummaryMinHeight;
            FrameShow(summary, fits ? 1 : 0);
            if (fits) {
                const FrameSize s = FrameCalcSize(summary, FrameSize{w, 0});
                FrameSetRect(summary, FramePoint{0, bottom}, FrameSize{w, s.h});
                bottom += s.h;
            }
        }
        if (const FrameId list = vnkit::Child(m_frame, kVnUnlockSkillChildList))
            FrameSetRect(list, FramePoint{0, bottom}, FrameSize{w, std::max(0.0f, top - bottom)});
    }

    // The vendor window takes its size from its page: a width of its own, wider when the row of
    // profession buttons needs it (never more than offered), and the height of what OnLayout
    // stacks: the help, the profession buttons, a middle tall enough for the summary with the
    // shortest skill list beside it, the cost and balance lines and the buttons.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        float widest = 0, row = 0;
        for (uint32_t b = 0; b < kVnUnlockSkillProfButtons; ++b)
            if (const FrameId button = vnkit::Child(m_frame, kVnUnlockSkillChildProfFirst + b)) {
                const FrameSize s = FrameCalcSize(button, FrameSize{0, 0});
                widest = std::max(widest, s.w);
                row = std::max(row, s.h);
            }
        // The widest button sets the width for the whole row. Ten buttons of 40 need 400, which
        // exceeds 380, so the page asks for 400; at 30 each it stays at 380.
        const float own = std::max(kPageWidth, widest * float(kVnUnlockSkillProfButtons));
        const float w = vnkit::PageWidth(*q, own);
        auto height = [&](uint32_t id, float width) { return vnkit::ShownHeight(m_frame, id, width); };
        // The summary is hidden while there is no room for it: its height counts all the same.
        const FrameId summary = vnkit::Child(m_frame, kVnUnlockSkillChildSummary);
        // At least kSummaryMinHeight, because OnLayout hides the summary in a smaller gap. A
        // summary of 200 gives 290, one of 120 gives 250.
        const float middle = std::max(kSummaryMinHeight, (summary ? FrameCalcSize(summary, FrameSize{w, 0}).h : 0.0f) + kListMin);
        // Exit and Unlock stand in one row, so the taller of them counts, not their sum.
        const float buttons = vnkit::TallestShown(m_frame, {kVnUnlockSkillChildExit, kVnUnlockSkillChildUnlock});
        *q->answer = FrameSize{w, height(kVnUnlockSkillChildHelp, w) + row + middle + height(kVnUnlockSkillChildCost, w) +
                                      height(kVnUnlockSkillChildBalance, w) + buttons};
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        const uint32_t* w = vnkit::Words(wparam);
        switch (code) {
        case kUiCharVendorLists: {
            struct Note {
                uint32_t kind, countA;
                const uint32_t* a;
                uint32_t countB;
                const uint32_t* b;
            };
            const auto* note = reinterpret_cast<const Note*>(wparam);
            if (!note || note->kind != kVnPageUnlockSkill) return;
            const FrameId list = List();
            if (!list) return;
            // The old entries and the selection go first, since both belong to the previous list.
            FrameSend(list, 70, 0, 0);
            Reset();
            // Array a holds the unlocked skills and b those that can still be unlocked. A null
            // pointer counts as an empty array, whatever its count.
            for (uint32_t i = 0; i < note->countA && note->a; ++i) Add(note->a[i], kVnUnlockSkillStateUnlocked);
            for (uint32_t i = 0; i < note->countB && note->b; ++i) Add(note->b[i], kVnUnlockSkillStateLockable);
            UpdateButton();
            return;
        }
        // Updates a single entry when the account gains a skill, without asking for the list
        // again.
        case kUiAcctSkillUnlocked: {
            if (!w) return;
            if (!Known(w[0])) {
                LogReport(2, kSource, __LINE__, "unlocked skill %u is not one: ignored", w[0]);
                return;
            }
            // The notice may name a skill that the list shows under its related id, so it is
            // translated before the search.
            const uint32_t listed = VnUnlockSkillListed(w[0]);
            const FrameId list = List();
            uint32_t count = 0;
            if (list) FrameSend(list, 75, intptr_t(listed), reinterpret_cast<intptr_t>(&count));
            // count is still 0 if the list is missing or does not hold the skill; adding it then
            // would put a skill of another profession into the list.
            if (!count) return;
            FrameSend(list, 72, intptr_t(listed), 0);
            // The entry is removed and added again with its new state. The id is already the
            // listed one, and translating it a second time could lead on to a different skill.
            Add(listed, kVnUnlockSkillStateUnlocked, false);
            // m_selected is a copy and does not follow the list, so its state is updated here and
            // the cost display brought in line.
            if (m_selected.skill == listed) {
                m_selected.flags = kVnUnlockSkillStateUnlocked;
                Display();
            }
            UpdateButton();
            return;
        }
        case kUiCharVendorValue:
            // A success notice counts only while this page awaits one; the skill's own state
            // changes through kUiAcctSkillUnlocked.
            if (!w || w[0] != kVnPageUnlockSkill || !m_pending) return;
            m_pending = false;
            UpdateButton();
            VnPlaySound(kSoundFile);
            return;
        case kUiCharDialogPair:
            if (!w || w[0] != kVnPageUnlockSkill || !m_pending) return;
            m_pending = false;
            UpdateButton();
            VnShowError(m_frame, kVnUnlockSkillChildError, VnTransactionErrorText(kVnPageUnlockSkill, w[1]));
            return;
        case kUiCharPoints:
            if (uint32_t(wparam) == kVnRewardCounter) UpdateButton();
            return;
        case kMsgFeatureChanged: FrameInvalidateLayout(m_frame); return;
        default: return;
        }
    }

    SkListEntry Selected() const { return m_selected; }

private:
    // True from an accepted request until its success or error notice. It keeps the unlock button
    // off, so a second request cannot be sent in between.
    bool m_pending = false;
    // Skill 0 means no selection. Bit 0 of flags marks a skill that is already unlocked and so has
    // no cost to show.
    SkListEntry m_selected{0, 0};

    FrameId List() const { return vnkit::Child(m_frame, kVnUnlockSkillChildList); }

    // Adds one entry under the id the list should show. Pass map as false when the id has already
    // been through VnUnlockSkillListed.
    void Add(uint32_t skill, uint32_t state, bool map = true) {
        if (!Known(skill)) {
            LogReport(2, kSource, __LINE__, "listed skill %u is not one: left out", skill);
            return;
        }
        const SkListEntry e{map ? VnUnlockSkillListed(skill) : skill, state};
        if (const FrameId list = List()) FrameSend(list, 71, reinterpret_cast<intptr_t>(&e), 0);
    }

    // Puts the profession's name into the header text of the list. It is set from the chosen
    // profession, without waiting for the skills to arrive.
    void Header(uint32_t profession) {
        const FrameId list = List();
        if (!list) return;
        const std::wstring name = TextEncode(ConstCharFindProfessionName(profession));
        const std::wstring header =
            TextEncodeParams(kTextHeader, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamEnd));
        FrameSend(list, 80, reinterpret_cast<intptr_t>(header.c_str()), 0);
    }

    // Leaves the unlock button as it was, so callers run UpdateButton afterwards.
    void Reset() {
        m_selected = SkListEntry{0, 0};
        Display();
    }

    // Brings summary and cost in line with m_selected. For an unlocked or empty selection the mode
    // is kModeNone and the cost line is hidden; the value it still holds does no harm, because
    // UpdateButton asks it only about skills that can be unlocked.
    void Display() {
        const FrameId summary = vnkit::Child(m_frame, kVnUnlockSkillChildSummary);
        const FrameId cost = vnkit::Child(m_frame, kVnUnlockSkillChildCost);
        const bool lockable = m_selected.skill && !(m_selected.flags & 1);
        const uint32_t mode = lockable ? VnUnlockSkillCostMode(m_selected.skill) : kModeNone;
        if (summary) FrameSend(summary, kVnUnlockMsgValue, intptr_t(mode), 0);
        if (cost) {
            FrameSend(cost, kVnUnlockMsgKind, intptr_t(mode), 0);
            if (lockable) FrameSend(cost, kVnUnlockMsgValue, intptr_t(VnUnlockSkillCost(m_selected.skill)), 0);
            FrameShow(cost, lockable ? 1 : 0);
        }
        // Showing or hiding the cost line moves everything stacked above it.
        FrameInvalidateLayout(m_frame);
    }

    // Relies on the cost control already holding the price of the current selection, which Display
    // sends. Without that control covered stays 0 and the button is disabled.
    void UpdateButton() {
        uint32_t covered = 0;
        const bool lockable = m_selected.skill && !(m_selected.flags & 1);
        if (lockable)
            if (const FrameId cost = vnkit::Child(m_frame, kVnUnlockSkillChildCost))
                FrameSend(cost, kVnUnlockMsgAffordable, reinterpret_cast<intptr_t>(&covered), 0);
        vnkit::Enable(m_frame, kVnUnlockSkillChildUnlock, !m_pending && lockable && covered);
    }

    void Choose(uint32_t profession) {
        // Values outside the professions are ignored before anything is cleared, so the current
        // list survives them.
        if (profession >= kVnProfessionNone) return;
        if (const FrameId list = List()) FrameSend(list, 70, 0, 0);
        Reset();
        UpdateButton();
        // Profession 3 gives 0x1003, shifted to 0x10030000. The mask keeps the profession from
        // reaching the request bits.
        CharCliSendDialogValue(((profession & 0xFF) | kAskProfession) << 16);
        Header(profession);
    }

    void Unlock() {
        const FrameId button = vnkit::Child(m_frame, kVnUnlockSkillChildUnlock);
        // No test for an empty selection is needed here, because UpdateButton enables the button
        // only with a skill selected.
        if (m_pending || !button || !FrameIsEnabled(button)) return;
        // The list may show a related skill, while the request names the base one. Skill 500 is
        // sent as 0x100001F4.
        const uint32_t base = VnUnlockSkillBase(m_selected.skill);
        // A result other than 1 means that no answer will follow, so the error is shown now and
        // m_pending stays false.
        if (CharCliSendDialogValue((base & 0xFFFF) + kUnlockSkill) != 1) {
            VnShowError(m_frame, kVnUnlockSkillChildError, VnTransactionErrorText(kVnPageUnlockSkill, 0));
            return;
        }
        m_pending = true;
        UpdateButton();
    }
};

} // namespace

// An id that is not a skill gets the plain cost, so a caller that needs to tell must check the id
// itself.
uint32_t VnUnlockSkillCost(uint32_t skill) {
    const ConstSkillRow* row = Known(skill);
    return row && (row->flags & kVnUnlockSkillEliteFlag) ? kCostElite : kCostPlain;
}

// Tests the same flag as VnUnlockSkillCost, so mode 3 goes with 3000 and mode 2 with 1000. Change
// the two conditions together.
uint32_t VnUnlockSkillCostMode(uint32_t skill) {
    const ConstSkillRow* row = Known(skill);
    return row && (row->flags & kVnUnlockSkillEliteFlag) ? 3 : 2;
}

// Gives the related skill for one without the PvP flag. If skill 100 lacks the flag and names 900
// as related, the result is 900. A skill with the flag, without a relation or with an unknown
// related id stays as it is.
uint32_t VnUnlockSkillListed(uint32_t skill) {
    const ConstSkillRow* row = Known(skill);
    if (!row || row->related == kConstSkillNone || (row->flags & kVnUnlockSkillPvpFlag)) return skill;
    return Known(row->related) ? row->related : skill;
}

// The way back: only a skill with the PvP flag is exchanged for its related one. If 900 has the
// flag and names 100, the result is 100, while 100 itself is returned unchanged.
uint32_t VnUnlockSkillBase(uint32_t skill) {
    const ConstSkillRow* row = Known(skill);
    if (!row || row->related == kConstSkillNone || !(row->flags & kVnUnlockSkillPvpFlag)) return skill;
    return Known(row->related) ? row->related : skill;
}

// The ninth button gives profession 10, following the table and not the child number. Children
// outside the range give kVnProfessionNone.
uint32_t VnUnlockSkillButtonProfession(uint32_t child) {
    return child >= kVnUnlockSkillChildProfFirst && child < kVnUnlockSkillChildProfFirst + kVnUnlockSkillProfButtons
               ? kButtonProfessions[child - kVnUnlockSkillChildProfFirst]
               : kVnProfessionNone;
}

intptr_t VnUnlockSkillPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Notices are handled only while the page object exists, and they end here; other messages go
    // on to the shared handler, which also gets the creation and layout messages.
    if (msg->instance && *msg->instance) {
        auto* page = UiCtlInstanceGetHandler<CVnUnlockSkillFrame>(msg);
        switch (msg->code) {
        case kMsgFeatureChanged:
        case kUiCharPoints:
        case kUiCharDialogPair:
        case kUiCharVendorLists:
        case kUiCharVendorValue:
        case kUiAcctSkillUnlocked: page->OnNotice(msg->code, wparam); return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CVnUnlockSkillFrame>(msg, wparam, lparam);
}
