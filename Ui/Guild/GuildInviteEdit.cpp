// GuildInviteEdit: see GuildInviteEdit.h.
#include "Ui/Guild/GuildInviteEdit.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmSmallCtl.h"
#include "Ui/Guild/GuildCategory.h"
#include "Ui/Guild/GuildTest.h"
#include "Ui/Guild/GuildTransaction.h"
#include "Ui/UiError.h"

#include <algorithm>
#include <vector>

namespace {

// Runs one invitation editor, whose costs, texts, name length and request type all come from a
// fixed table row picked at creation. Child notifications drive everything: edits in the field
// switch the button, and a press or Enter leads through Invite to a shortage box or a
// confirmation, whose acceptance reaches Send. Invite and Send each read the name from the field,
// so no copy is held between them. The gold display procedure is shared by the editors and is read
// only while one is being created, so it must be set before then.
const char kSource[] = "GuildInviteEdit";


// The position in this table is the creation argument, so the order of the rows is part of the
// interface. Each row has a cost and a confirmation text, so each one asks before it sends.
const GuildInviteEditRow kRows[kGuildEditRowCount] = {
    {1000, 28231, 32, kTextIdNone, kGuildRequestInviteGuild, 523, 0},
    {100, 28232, 20, kTextIdNone, kGuildRequestInviteKind1, 524, 0},
    {100, 28233, 20, kTextIdNone, kGuildRequestInviteKind2, 525, 0},
};

// Null until GuildSetGoldProc is called; OnCreate then leaves the gold child out, and OnLayout
// gives its space to the name field.
FrameProc s_goldProc = nullptr;

class CGuildInviteEditFrame : public CUiFrame {
public:
    // The argument points at the row number, and a null argument means row 0. A number outside the
    // table falls back to row 0 after the assertion, so m_row can index kRows everywhere else
    // without a check.
    void OnCreate(intptr_t argument) override {
        m_row = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        ED_ASSERT(m_row < kGuildEditRowCount, kSource, 70);
        if (m_row >= kGuildEditRowCount) m_row = 0;
        const GuildInviteEditRow& row = kRows[m_row];
        const FrameId button = FrameCreate(m_frame, 0, kGuildEditChildInvite, &GmPlusButtonProc, 0, L"BtnInvite");
        // The field starts empty, so the button starts disabled; the field's notification 6
        // enables it later.
        FrameEnable(button, 0);
        const FrameId edit = FrameCreate(m_frame, 0x92E000, kGuildEditChildName, &GmEditReleaseFocusProc, 0, L"EditInvite");
        FrameSend(edit, 74, intptr_t(row.nameLength), 0);
        if (row.hintText != kTextIdNone) FrameSend(edit, 76, reinterpret_cast<intptr_t>(TextEncode(row.hintText)), 0);
        if (row.cost != 0 && s_goldProc) {
            const FrameId gold = FrameCreate(m_frame, 0x21000, kGuildEditChildGold, s_goldProc, 0, L"Gold");
            FrameSend(gold, 70, intptr_t(row.cost), 0);
        }
        // The form name depends on the row's cost alone, whether or not a gold child was created.
        FrameSetForm(m_frame, row.cost ? L"GuildInviteEdit" : L"GuildInviteEdit-NoGold");
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    }

    // Handled notifications get result 1; unknown ones return early with their result untouched.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kGuildEditChildName && n->code == 6) {
            FrameEnable(Child(kGuildEditChildInvite), CtlEditGetTextLength(Child(kGuildEditChildName)) != 0);
        } else if (n->childId == kGuildEditChildName && n->code == 9) {
            // Enter obeys the button's state, so it cannot invite with an empty field.
            if (FrameIsEnabled(Child(kGuildEditChildInvite))) Invite();
        } else if (n->childId == kGuildEditChildInvite && n->code == 6) {
            Invite();
        } else if (n->childId == kGuildEditChildConfirm && n->code == 11) {
            Send();
        } else {
            return;
        }
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        FramePlaceLimits button{1, 24, 0, 0, 0, 0, 0};
        FramePlace(Child(kGuildEditChildInvite), kFrameAlignUpper | kFrameAlignRight | kFrameFillHeight, &r, &button);
        // The inset follows the button's real width but is at least 24 plus a gap of 4: a width of
        // 30 takes 34, a width of 10 takes 28.
        FrameRectInset(kFrameAlignRight, &r, std::max(button.resultWidth, 24.0f) + 4);
        if (const FrameId gold = Child(kGuildEditChildGold)) {
            FramePlaceLimits g{1, 80, 0, 0, 0, 0, 0};
            FramePlace(gold, kFrameAlignUpper | kFrameAlignRight | kFrameFillHeight, &r, &g);
            FrameRectInset(kFrameAlignRight, &r, 84);
        }
        FramePlace(Child(kGuildEditChildName), kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    // The buffer holds nameLength characters and a terminator, 33 for row 0 and 21 for the others;
    // the last one is zeroed again after the read so that the string always ends.
    std::wstring TypedName() const {
        const GuildInviteEditRow& row = kRows[m_row];
        std::vector<wchar_t> buffer(row.nameLength + 1, 0);
        CtlEditGetText(Child(kGuildEditChildName), row.nameLength + 1, buffer.data());
        buffer.back() = 0;
        return buffer.data();
    }

    void Invite() {
        // Boxes left from an earlier press are removed first, because the new ones use the same
        // child ids.
        for (uint32_t id : {kGuildEditChildNoGold, kGuildEditChildConfirm})
            if (const FrameId f = Child(id)) FrameDestroy(f);
        const GuildInviteEditRow& row = kRows[m_row];
        const std::wstring name = TypedName();
        const uint32_t gold = ItemCliGetGold();
        if (gold < row.cost) {
            // The subtraction cannot wrap, since gold is below the cost here: 400 carried against
            // 1000 gives 600 missing.
            const std::wstring missing = ItemCliFormatGold(row.cost - gold, 0);
            UiMessageBoxCreate(m_frame, kGuildEditChildNoGold,
                               TextEncodeParams(row.noGoldText, uint32_t(kTextParamCoded1), missing.c_str(),
                                                uint32_t(kTextParamStr1 + 1), name.c_str(), uint32_t(kTextParamEnd)),
                               false, false);
            return;
        }
        if (row.cost == 0 || row.confirmText == kTextIdNone) {
            Send();
            return;
        }
        const std::wstring cost = ItemCliFormatGold(row.cost, 0);
        const wchar_t* message = TextEncodeParams(row.confirmText, uint32_t(kTextParamCoded1), cost.c_str(),
                                                  uint32_t(kTextParamStr1 + 1), name.c_str(), uint32_t(kTextParamEnd));
        GuildConfirmCreate(m_frame, kGuildEditChildConfirm, 0x254030, message);
    }

    void Send() {
        const GuildInviteEditRow& row = kRows[m_row];
        const std::wstring name = TypedName();
        // The request gets pointers into the local name, which stays alive until the call returns.
        GuildTransactionBegin(row.requestType, reinterpret_cast<uintptr_t>(name.c_str()), name.c_str());
        // Starting the request may destroy this frame, so it is checked before its children are
        // touched.
        if (!FrameIsValid(m_frame)) return;
        CtlEditSetText(Child(kGuildEditChildName), L"");
        FrameEnable(Child(kGuildEditChildInvite), 0);
    }

    uint32_t m_row = 0;
};

} // namespace

// Keeps the same fallback to row 0 as OnCreate, so the returned reference is always to a real row.
const GuildInviteEditRow& GuildInviteEditRowGet(uint32_t row) {
    ED_ASSERT(row < kGuildEditRowCount, kSource, 70);
    return kRows[row < kGuildEditRowCount ? row : 0];
}

void GuildSetGoldProc(FrameProc proc) { s_goldProc = proc; }

intptr_t GuildInviteEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CGuildInviteEditFrame>(msg, wparam, lparam);
}
