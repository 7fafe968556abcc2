// VnAcctName: see VnAcctName.h.
#include "Ui/Vendor/VnAcctName.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcLogin.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/UiError.h"
#include "Ui/Vendor/VnFrame.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

namespace {

// Lets the player pick one of the account's character names as the account name. The page lists
// the names as rows and enables its Set button for a choice that differs from the current name.
// Setting opens a confirmation in which the name must be typed again; accepting it sends the
// request. The page then waits for one of two broadcasts: a failure shows an error and lets the
// player try again, a success posts a chat message and leaves the page. Two flag bits,
// confirmation open and request pending, keep these steps from overlapping.
const char kSource[] = "VnAcctName";

constexpr TextId kTextIntro = 58767, kTextLeave = 967, kTextSet = 58766, kTextCancel = 24, kTextAsk = 58768,
                 kTextDone = 58769, kTextCurrent = 63278;
constexpr uint32_t kChatChannel = 10;
constexpr float kLine = 16, kConfirmWidth = 300, kButtonMax = 120, kPageButtonMax = 100;

using Name = std::wstring;

// A name bounded to 20 characters, whatever its source held.
Name Bounded(const wchar_t* text) {
    if (!text) return Name();
    // The length is tested before the character is read, so a full array of 20 characters without
    // an ending zero is not read past its end.
    size_t n = 0;
    while (n < kVnAcctNameMax && text[n]) ++n;
    return Name(text, n);
}

Name DisplayName() {
    wchar_t buffer[64] = {};
    GcGetAccountName(buffer, 64);
    buffer[63] = 0;
    return Bounded(buffer);
}

// Empty when the player has no raw name; FillNames then adds no entry for the own character.
Name OwnName() {
    const wchar_t* raw = CharCliGetPlayerRawName(MissionCliGetPlayerNumber());
    if (!raw) return Name();
    wchar_t base[kVnAcctNameMax + 1] = {};
    ChatCopyBaseName(base, raw, kVnAcctNameMax + 1);
    base[kVnAcctNameMax] = 0;
    return Bounded(base);
}

// Asks the row itself for its name through kVnAcctRowMsgName. A row of 0 gives an empty name,
// which callers treat as no selection.
Name RowName(FrameId row) {
    wchar_t name[kVnAcctNameMax + 1] = {};
    if (row) FrameSend(row, kVnAcctRowMsgName, reinterpret_cast<intptr_t>(name), 0);
    name[kVnAcctNameMax] = 0;
    return name;
}

// ---- A name row -----------------------------------------------------------------------------------

struct Row {
    uint32_t current = 0;
    // One place more than the longest name; as the array starts zeroed, a copied name of up to 20
    // characters always has its ending zero.
    wchar_t name[kVnAcctNameMax + 1] = {};
};

// ---- The confirmation -------------------------------------------------------------------------------

class CVnAcctNameConfirmFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* name = argument ? *reinterpret_cast<const wchar_t* const*>(argument) : nullptr;
        // A copy is needed: the page passes the text of a local string, which is gone once its
        // Confirm returns, while this name is compared on later notifications.
        m_name = Bounded(name);
        if (const FrameId t = FrameCreate(m_frame, 0x300, kVnAcctConfirmChildText, &CtlTextMlProc, 0, nullptr))
            CtlTextMlSetText(t, TextEncodeParams(kTextAsk, uint32_t(kTextParamStr1), m_name.c_str(), uint32_t(kTextParamEnd)));
        if (const FrameId edit = FrameCreate(m_frame, 0x92E300, kVnAcctConfirmChildEdit, &UiEditHostProc, 0, nullptr)) {
            FrameSend(edit, 74, kVnAcctNameMax, 0);
            FrameSetFocus(edit);
        }
        // Starts disabled, since nothing has been typed yet; OnChildNotify enables it.
        if (const FrameId ok = FrameCreate(m_frame, 0x24300, kVnAcctConfirmChildOk, &UiCtlBtnProc,
                                           reinterpret_cast<intptr_t>(TextEncode(kTextSet)), nullptr))
            FrameEnable(ok, 0);
        FrameCreate(m_frame, 0x22300, kVnAcctConfirmChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextCancel)),
                    nullptr);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        // The text is read again on every notification from the edit field, whatever its code, so
        // the button follows each change.
        if (n->childId == kVnAcctConfirmChildEdit) {
            wchar_t typed[kVnAcctNameMax + 2] = {};
            CtlEditGetText(n->sender, kVnAcctNameMax + 1, typed);
            typed[kVnAcctNameMax] = 0;
            // The comparison is exact, including upper and lower case: for "Anna", typing "anna"
            // leaves the button off.
            if (const FrameId ok = FrameGetChild(m_frame, kVnAcctConfirmChildOk)) FrameEnable(ok, m_name == typed ? 1 : 0);
        } else if (n->childId == kVnAcctConfirmChildOk && n->code == 6) {
            // To the page, code 6 means accepted and 7 cancelled; its kVnAcctChildConfirm case
            // depends on these two values.
            FrameNotify(m_frame, 6, 0, 0);
        } else if (n->childId == kVnAcctConfirmChildCancel && n->code == 6) {
            FrameNotify(m_frame, 7, 0, 0);
        } else {
            // Leaves the result untouched, so only notifications dealt with above are marked as
            // handled.
            return;
        }
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (rec) Place(rec->clientWidth, rec->clientHeight, true);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kConfirmWidth, Place(kConfirmWidth, 0, false)};
    }

private:
    Name m_name;

    // Serves both the size query and the layout, so the two cannot disagree. Without apply it just
    // returns the height needed.
    float Place(float width, float height, bool apply) {
        auto size = [&](uint32_t id, float w) {
            const FrameId f = FrameGetChild(m_frame, id);
            return f ? FrameCalcSize(f, FrameSize{w, 0}) : FrameSize{0, 0};
        };
        const FrameSize text = size(kVnAcctConfirmChildText, width), edit = size(kVnAcctConfirmChildEdit, width);
        FrameSize ok = size(kVnAcctConfirmChildOk, 0), cancel = size(kVnAcctConfirmChildCancel, 0);
        // Buttons are measured at their natural width and then cut to 120.
        ok.w = std::min(ok.w, kButtonMax);
        cancel.w = std::min(cancel.w, kButtonMax);
        const float buttons = std::max(ok.h, cancel.h);
        // Two gaps of 16 separate the three parts: heights of 32, 20 and 24 give 32 + 16 + 20 + 16
        // + 24 = 108.
        const float total = text.h + kLine + edit.h + kLine + buttons;
        if (!apply) return total;
        // Positions count upwards from the bottom edge, so y starts at the top and goes down. In a
        // frame taller than needed the text and edit field stay at the top and the buttons at the
        // bottom, with the spare room between them.
        float y = std::max(total, height);
        auto put = [&](uint32_t id, float x, float top, FrameSize s) {
            if (const FrameId f = FrameGetChild(m_frame, id)) FrameSetRect(f, FramePoint{x, top - s.h}, s);
        };
        put(kVnAcctConfirmChildText, 0, y, FrameSize{width, text.h});
        y -= text.h + kLine;
        put(kVnAcctConfirmChildEdit, 0, y, FrameSize{width, edit.h});
        put(kVnAcctConfirmChildOk, width - ok.w, buttons, ok);
        // Cancel sits directly left of OK: in a width of 300, with OK 80 and Cancel 70 wide, they
        // start at 220 and 150.
        put(kVnAcctConfirmChildCancel, width - ok.w - cancel.w, buttons, cancel);
        return total;
    }
};

// ---- The page ---------------------------------------------------------------------------------------

class CVnAcctNameSetFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        if (const FrameId t = FrameCreate(m_frame, 0x100, kVnAcctChildText, &CtlTextProc, 0, nullptr))
            CtlTextSetText(t, TextEncode(kTextIntro));
        // The view creates the list as its content, which is why List() has to ask the view for it
        // instead of taking the child directly.
        const CtlFrameDef content{0x18000, &CtlFrameListSelProc, 0};
        if (const FrameId list = FrameCreate(m_frame, 0x20000, kVnAcctChildList, &UiViewSkinProc,
                                             reinterpret_cast<intptr_t>(&content), nullptr))
            FramePushProc(list, &UiPanelSkinProc, kUiPanelFrame);
        FrameCreate(m_frame, 0x20100, kVnAcctChildLeave, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextLeave)), nullptr);
        FrameCreate(m_frame, 0x20100, kVnAcctChildSet, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextSet)), nullptr);
        FillNames();
        // Runs after FillNames, because it compares the selection with the m_current set there.
        Update();
        FrameSubscribe(m_frame, kUiCharDialogPair);
        FrameSubscribe(m_frame, kUiCharVendorValue);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnAcctChildList:
            if (n->code == 6) {
                const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
                // Code 8 is what VnAcctNameRowProc sends for a double click. It acts as a press of
                // Set, but only while Set is enabled, so it cannot get round the conditions in
                // Update.
                if (row && row->code == 8) {
                    if (const FrameId set = Child(kVnAcctChildSet); set && FrameIsEnabled(set)) Confirm();
                }
            } else if (n->code == 7 || n->code == 8) {
                Update();
            }
            break;
        case kVnAcctChildLeave:
            if (n->code == 6) FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        case kVnAcctChildSet:
            if (n->code == 6) Confirm();
            break;
        case kVnAcctChildConfirm:
            // Returns without marking the notification as handled when the dialog reports
            // something other than accept or cancel.
            if (n->code != 6 && n->code != 7) return;
            FrameDestroy(n->sender);
            // Must be cleared before Send or Update runs, since Update keeps Set disabled while
            // the bit is on.
            m_flags &= ~1u;
            if (n->code == 6) Send();
            else Update();
            break;
        default: return;
        }
        n->result = 1;
    }

    void OnNotice(uint32_t code, const uint32_t* w) {
        // The broadcasts also serve other pages. An answer counts only if it names this page and a
        // request is pending, so a second answer to the same request is ignored.
        if (!w || w[0] != kVnPageAcctNameSet || !(m_flags & 2)) return;
        m_flags &= ~2u;
        // This code reports a failure, with the error in w[1]. The pending bit is already cleared,
        // so Update can enable Set for another try.
        if (code == kUiCharDialogPair) {
            m_pending.clear();
            Update();
            VnShowError(m_frame, kVnAcctChildError, VnTransactionErrorText(kVnPageAcctNameSet, w[1]));
        } else {
            CommCliShowMessage(kChatChannel, TextEncodeParams(kTextDone, uint32_t(kTextParamStr1), m_pending.c_str(),
                                                              uint32_t(kTextParamEnd)));
            // The page asks to be left here, so Set is not brought up to date on this path.
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
        }
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        const FrameId text = Child(kVnAcctChildText), list = Child(kVnAcctChildList);
        const FrameSize ts = text ? FrameCalcSize(text, FrameSize{w, 0}) : FrameSize{0, 0};
        if (text) FrameSetRect(text, FramePoint{0, h - ts.h}, FrameSize{w, ts.h});
        float buttons = 0, x = w;
        // Placed from the right edge inwards, so the order in this list puts Set rightmost and
        // Leave to its left.
        for (uint32_t id : {kVnAcctChildSet, kVnAcctChildLeave}) {
            const FrameId b = Child(id);
            if (!b) continue;
            FrameSize s = FrameCalcSize(b, FrameSize{0, 0});
            s.w = std::min(s.w, kPageButtonMax);
            x -= s.w;
            FrameSetRect(b, FramePoint{x, 0}, s);
            buttons = std::max(buttons, s.h);
        }
        // The list takes what remains: a height of 400 with a text of 32 and buttons of 24 leaves
        // 400 - 32 - 16 - 24 = 328. The lower bound of 0 covers a frame too small for the rest.
        if (list) FrameSetRect(list, FramePoint{0, buttons}, FrameSize{w, std::max(0.0f, h - ts.h - kLine - buttons)});
    }

private:
    uint32_t m_flags = 0; // bit 0 confirmation open, bit 1 request pending
    // The name that was sent, kept because the selection may have moved by the time the answer
    // arrives and the chat message needs it.
    Name m_pending;
    // The account name read when the list was filled. Empty means none is known, and then any
    // selected name may be set.
    Name m_current;

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    FrameId List() const {
        const FrameId view = Child(kVnAcctChildList);
        return view ? CtlViewGetContent(view) : 0;
    }
    Name Selected() const {
        const FrameId list = List();
        if (!list) return Name();
        CtlFrameListSelection s{};
        CtlFrameListGetSelection(list, &s);
        // The selection gives a child id, not a text, so the name is fetched from the row with
        // that id.
        return s.selected ? RowName(FrameGetChild(list, s.childId)) : Name();
    }

    void FillNames() {
        m_current = DisplayName();
        const Name own = OwnName();
        struct Entry {
            uint32_t id;
            Name name;
        };
        std::vector<Entry> names;
        // An empty own name counts as found, so that no empty row is added after the loop.
        bool ownFound = own.empty();
        GcCharacterSummary summary{};
        uint32_t i = 0;
        for (; GcGetCharacterSummaryAt(i, &summary); ++i) {
            // Summaries with a state other than 0 are left out, yet their index is still used up,
            // so row ids may have gaps.
            if (summary.state != 0) continue;
            wchar_t copy[kVnAcctNameMax + 1] = {};
            // Copies exactly 20 characters and leaves the last element 0, so the name ends
            // properly even if the summary fills all its places.
            std::wmemcpy(copy, summary.name, kVnAcctNameMax);
            const Name name = Bounded(copy);
            if (name.empty()) continue;
            if (name == own) ownFound = true;
            names.push_back({i, name});
        }
        // After the loop i is one past the last summary, so the added row's id cannot clash:
        // summaries 0 to 2 give the own name id 3.
        if (!ownFound) names.push_back({i, own});
        // Compares character values, not a language's alphabet, so "Zoe" comes before "anna".
        std::stable_sort(names.begin(), names.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        const FrameId list = List();
        if (!list) return;
        for (const Entry& e : names) {
            // The row copies the name during its attach, so the pointer need not stay valid after
            // the row has been created. An empty current name marks no row.
            const VnAcctNameRowArg arg{!m_current.empty() && e.name == m_current ? 1u : 0u, e.name.c_str()};
            CtlFrameListAddFrame(list, 0, e.id, &VnAcctNameRowProc, reinterpret_cast<intptr_t>(&arg));
        }
    }

    void Update() {
        const Name selected = Selected();
        // Set needs three things: no dialog open and no request pending (mask 3), a selection, and
        // a name other than the current one. With "Anna" current, selecting "Anna" leaves it off.
        const bool on = !(m_flags & 3) && !selected.empty() && (m_current.empty() || selected != m_current);
        if (const FrameId set = Child(kVnAcctChildSet)) FrameEnable(set, on ? 1 : 0);
    }

    void Confirm() {
        // A second dialog is refused while one is open.
        if (m_flags & 1) return;
        const Name selected = Selected();
        if (selected.empty()) return;
        m_flags |= 1;
        if (const FrameId dialog = FrameCreate(m_frame, 0x30, kVnAcctChildConfirm, &VnAcctNameConfirmProc,
                                               reinterpret_cast<intptr_t>(selected.c_str()), nullptr))
            FramePushProc(dialog, &UiCtlDlgProc, 0);
        // The open bit is now set, so this disables Set until the dialog is closed.
        Update();
    }

    void Send() {
        if (m_flags & 2) return;
        const Name selected = Selected();
        if (selected.empty()) return Update();
        // Any result but 1 means that the request did not start: the error is shown at once and
        // the pending bit stays clear, because no answer is to be waited for.
        if (CharCliSetAccountName(0, selected.c_str()) != 1) {
            VnShowError(m_frame, kVnAcctChildError, VnTransactionErrorText(kVnPageAcctNameSet, 0));
            return Update();
        }
        m_pending = selected;
        // From here Set stays disabled until OnNotice takes the answer and clears this bit.
        m_flags |= 2;
        Update();
    }
};

} // namespace

intptr_t VnAcctNameSetProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Passes the two broadcasts to OnNotice by hand, and only when the instance word holds a live
    // page.
    if ((msg->code == kUiCharDialogPair || msg->code == kUiCharVendorValue) && msg->instance && *msg->instance) {
        UiCtlInstanceGetHandler<CVnAcctNameSetFrame>(msg)->OnNotice(msg->code, reinterpret_cast<const uint32_t*>(wparam));
        return 0;
    }
    return UiCtlInstanceProc<CVnAcctNameSetFrame>(msg, wparam, lparam);
}

intptr_t VnAcctNameConfirmProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CVnAcctNameConfirmFrame>(msg, wparam, lparam);
}

intptr_t VnAcctNameRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (!msg->frame || !msg->instance) return FrameDefaultProc(msg, wparam, lparam);
    auto* row = reinterpret_cast<Row*>(*msg->instance);
    switch (msg->code) {
    case kFrameMsgAttach: {
        const auto* arg = reinterpret_cast<const VnAcctNameRowArg* const*>(wparam);
        row = new (MemAlloc(sizeof(Row), 0, kSource, 10)) Row();
        *msg->instance = reinterpret_cast<uintptr_t>(row);
        if (arg && *arg) {
            row->current = (*arg)->current;
            const Name name = Bounded((*arg)->name);
            // Bounded keeps the copy within 20 characters; the ending zero comes from the zeroed
            // array.
            std::wmemcpy(row->name, name.c_str(), name.size());
        }
        FrameCreate(msg->frame, 0, kVnAcctRowChildHighlight, &GmCtlSelectionProc, 0, nullptr);
        // The name is plain text, so it is set as a literal, unlike the mark below, which is an
        // encoded text.
        if (const FrameId t = FrameCreate(msg->frame, 0x20300, kVnAcctRowChildName, &CtlTextProc, 0, nullptr))
            CtlTextSetLiteral(t, row->name);
        if (row->current) {
            if (const FrameId t = FrameCreate(msg->frame, 0x20300, kVnAcctRowChildCurrent, &CtlTextProc, 0, nullptr)) {
                FrameSetTextStyle(t, 2);
                CtlTextSetText(t, TextEncode(kTextCurrent));
            }
        }
        return 0;
    }
    case kFrameMsgDetach: FrameInstanceDelete<Row>(msg); return 0;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // The page relies on code 8 for a double click to open the confirmation. Buttons other
        // than 0 are ignored.
        if (m && m->button == 0) FrameNotify(msg->frame, m->doubleClick ? 8 : 7, 0, 0);
        return 0;
    }
    case kFrameMsgMouseHover:
        if (const FrameId h = FrameGetChild(msg->frame, kVnAcctRowChildHighlight)) FrameSend(h, 70, wparam, 0);
        return 0;
    case 70:
    case 71:
        // The highlight has its own numbering: its message 70 takes the hover above, while the
        // row's 70 and 71 both become its message 71 with 0 or 1.
        if (const FrameId h = FrameGetChild(msg->frame, kVnAcctRowChildHighlight)) FrameSend(h, 71, msg->code == 71 ? 1 : 0, 0);
        return 0;
    case kVnAcctRowMsgName:
        if (auto* out = reinterpret_cast<wchar_t*>(wparam); out && row) {
            // Always writes 21 characters, whatever the length of the name, so the caller's buffer
            // must have that room, as the one in RowName does.
            std::wmemcpy(out, row->name, kVnAcctNameMax);
            out[kVnAcctNameMax] = 0;
        }
        return 0;
    case kFrameMsgSizeQuery: {
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        const FrameId name = FrameGetChild(msg->frame, kVnAcctRowChildName);
        const FrameId cur = FrameGetChild(msg->frame, kVnAcctRowChildCurrent);
        if (q && q->answer && name) {
            const FrameSize a = FrameCalcSize(name, FrameSize{0, 0});
            // Without the mark for the current name its size counts as 0. A name 100 wide and a
            // mark 60 wide give 100 + 60 + 8 = 168.
            const FrameSize b = cur ? FrameCalcSize(cur, FrameSize{0, 0}) : FrameSize{0, 0};
            *q->answer = FrameSize{a.w + b.w + 8, std::max(a.h, b.h)};
        }
        return r;
    }
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!rec) break;
        if (const FrameId h = FrameGetChild(msg->frame, kVnAcctRowChildHighlight))
            FrameSetRect(h, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
        const FrameId cur = FrameGetChild(msg->frame, kVnAcctRowChildCurrent);
        const FrameSize b = cur ? FrameCalcSize(cur, FrameSize{0, 0}) : FrameSize{0, 0};
        // The mark keeps its natural width at the right edge and the name gets what is left, never
        // less than 0, so a narrow row shortens the name first.
        if (cur) FrameSetRect(cur, FramePoint{rec->clientWidth - b.w, 0}, FrameSize{b.w, rec->clientHeight});
        if (const FrameId name = FrameGetChild(msg->frame, kVnAcctRowChildName))
            FrameSetRect(name, FramePoint{0, 0}, FrameSize{std::max(0.0f, rec->clientWidth - b.w), rec->clientHeight});
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
