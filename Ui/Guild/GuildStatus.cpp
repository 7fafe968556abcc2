// GuildStatus: see GuildStatus.h.
#include "Ui/Guild/GuildStatus.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Os/OsTime.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/GmSmallCtl.h"
#include "Ui/Guild/GuildCategory.h"
#include "Ui/Guild/GuildTransaction.h"
#include "Ui/Guild/GuildUtil.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char kSource[] = "GuildHistory";

constexpr TextId kTextMotdTitle = 580;
constexpr TextId kTextAuthor = 579;
constexpr TextId kTextAuthorEditing = 578;
constexpr TextId kTextEmpty = 0;
constexpr TextId kTextEdit = 18;
constexpr TextId kTextCancel = 24;
constexpr TextId kTextSubmit = 23;
constexpr TextId kTextHistoryTitle = 577;
constexpr TextId kTextEvent = 31279;
constexpr TextId kTextLiteral = 8;
constexpr uint32_t kRankOfficer = 4;
constexpr uint32_t kEditReadOnly = 75;

FrameId CreateButton(FrameId parent, uint32_t id, TextId text, const wchar_t* name) {
    const FrameId b = FrameCreate(parent, 0x20000, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    FrameProcSetFlags(b, &UiCtlBtnProc, kUiBtnSmall, 0);
    return b;
}

FrameId CreateTitle(FrameId parent, TextId text) {
    const FrameId t = FrameCreate(parent, 0x80000, 0, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(text)), L"TxtTitle");
    FrameSetTextStyle(t, 8);
    return t;
}

// ---- The message of the day --------------------------------------------------------------------

class CGuildMotdFrame : public CUiFrame {
public:
    // The children come first, since the form and the calls after it address them by id. The
    // message and author at opening are read from the service here; later ones arrive through the
    // notifications subscribed at the end.
    void OnCreate(intptr_t) override {
        CreateTitle(m_frame, kTextMotdTitle);
        FrameCreate(m_frame, 0xC8000, kGuildMotdChildAuthor, &CtlTextProc, 0, L"TxtAuthor");
        const FrameId edit = FrameCreate(m_frame, 0x2E0000, kGuildMotdChildEdit, &GmEditReleaseFocusProc, 0, L"EditMessage");
        FrameSend(edit, 74, kGuildMotdChars, 0);
        CreateButton(m_frame, kGuildMotdChildBtnEdit, kTextEdit, L"BtnEdit");
        CreateButton(m_frame, kGuildMotdChildBtnCancel, kTextCancel, L"BtnCancel");
        CreateButton(m_frame, kGuildMotdChildBtnSubmit, kTextSubmit, L"BtnSubmit");
        m_formed = FrameSetForm(m_frame, L"GuildMotd") != 0;
        // Must run before EditBox: Editing reads the Cancel button's enabled state, and this call
        // sets it.
        Buttons(false);
        EditBox(GuildCliGetMotd());
        Author(GuildCliGetMotdAuthor());
        // GuildMotdProc routes these three codes to OnNotice; a code added here needs a case in
        // both, or it goes to the window-class template.
        for (uint32_t code : {kUiGuildMotd, kUiGuildRank, kUiGuildResult}) FrameSubscribe(m_frame, code);
    }

    // Sets the record's result to 1 for a notification that was acted on; an early return leaves
    // it as it came.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kGuildMotdChildBtnEdit:
            if (n->code != 6) return;
            Edit();
            break;
        case kGuildMotdChildBtnCancel:
            if (n->code != 6) return;
            Cancel();
            break;
        case kGuildMotdChildBtnSubmit:
            if (n->code != 6) return;
            Submit();
            break;
        case kGuildMotdChildEdit:
            // The box is there in its read-only state too, so both codes are tested against a
            // running edit; without that, 9 would submit the unchanged message.
            if (n->code == 9 && Editing()) Submit();
            else if (n->code == 10 && Editing()) Cancel();
            else return;
            break;
        default: return;
        }
        n->result = 1;
    }

    // The record's shape depends on the code: a pointer to the rank, two string pointers (message,
    // author), or a GuildResultRecord. Each case tests for null itself.
    void OnNotice(uint32_t code, intptr_t record) {
        switch (code) {
        case kUiGuildRank: {
            const auto* rank = reinterpret_cast<const uint32_t*>(record);
            if (rank && *rank < kRankOfficer && Editing()) Cancel();
            // Buttons asks the service for the rank instead of using the record. After a drop from
            // 4 to 2 during an edit, Cancel has made Editing false and the three buttons are
            // hidden; a rise from 2 to 4 shows them with Edit alone enabled.
            if (FrameIsValid(m_frame)) Buttons(Editing());
            break;
        }
        case kUiGuildMotd: {
            const auto* words = reinterpret_cast<const wchar_t* const*>(record);
            if (!words) {
                LogReport(2, kSource, __LINE__, "message of the day without its record was dropped");
                break;
            }
            // An announcement ends the wait for the own submission, even during an edit. A failure
            // result that arrives after it finds 0 here and changes nothing.
            m_pending = 0;
            // The typed text stays. The new message can be skipped because Cancel reads it from
            // the service through Revert.
            if (Editing()) break;
            // Null becomes an empty string because EditBox takes null as a request to keep the
            // present text.
            EditBox(words[0] ? words[0] : L"");
            Author(words[1] ? words[1] : L"");
            break;
        }
        case kUiGuildResult: {
            const auto* r = reinterpret_cast<const GuildResultRecord*>(record);
            // Results of other guild requests have to be told apart by their context. The test for
            // 0 is needed because m_pending is 0 while nothing waits, and a record with context 0
            // would match it.
            if (!r || r->context == 0 || r->context != m_pending) break;
            m_pending = 0;
            // The player may have started another edit since submitting; reverting would wipe out
            // what was typed.
            if (r->code != 0 && !Editing()) Revert();
            break;
        }
        default: break;
        }
    }

    // Without its form: the title and the author on top, the buttons along the bottom, the
    // message between.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (m_formed || !rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        // Each call takes its part from r, so the order of the calls is the layout, and the edit
        // box fills what remains.
        for (uint32_t id : {kGuildMotdChildTitle, kGuildMotdChildAuthor})
            FramePlace(Child(id), kFrameAlignUpper | kFrameFillWidth | kFrameConsumeHeight, &r, nullptr);
        GuildPlaceButtonRow(m_frame, {kGuildMotdChildBtnSubmit, kGuildMotdChildBtnCancel, kGuildMotdChildBtnEdit}, &r, 100);
        FramePlace(Child(kGuildMotdChildEdit), kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    // There is no separate flag: the Cancel button's enabled state is the edit state. Buttons sets
    // it, so a method that starts or ends an edit calls Buttons before EditBox.
    bool Editing() const { return FrameIsEnabled(Child(kGuildMotdChildBtnCancel)) != 0; }

    // A rank below 4 overrides the argument: at rank 3, Buttons(true) hides and disables all
    // three, and Editing stays false. At rank 4 it enables Submit and Cancel and disables Edit;
    // Buttons(false) does the reverse.
    void Buttons(bool editing) {
        const bool low = GuildCliGetMyRank() < kRankOfficer;
        for (uint32_t id : {kGuildMotdChildBtnSubmit, kGuildMotdChildBtnCancel, kGuildMotdChildBtnEdit}) FrameShow(Child(id), !low);
        FrameEnable(Child(kGuildMotdChildBtnSubmit), !low && editing);
        FrameEnable(Child(kGuildMotdChildBtnCancel), !low && editing);
        FrameEnable(Child(kGuildMotdChildBtnEdit), !low && !editing);
        FrameInvalidateLayout(m_frame);
    }

    // The box gets the text (when given); writable and focused only while editing.
    void EditBox(const wchar_t* text) {
        const FrameId edit = Child(kGuildMotdChildEdit);
        // Submit passes null to lock the box with the sent text still in it.
        if (text) CtlEditSetText(edit, text);
        const bool editing = Editing();
        FrameSend(edit, kEditReadOnly, editing ? 0 : 1, 0);
        if (editing) FrameSetFocus(edit);
    }

    // A null or empty name selects the text without a parameter, so the author text is not built
    // around a missing name.
    void Author(const wchar_t* name) {
        CtlTextSetText(Child(kGuildMotdChildAuthor),
                       name && name[0] ? TextEncodeParams(kTextAuthor, uint32_t(kTextParamStr1), name, uint32_t(kTextParamEnd))
                                       : TextEncode(kTextEmpty));
    }

    void DropFocus() {
        if (FrameHasFocus(Child(kGuildMotdChildEdit))) FrameSetFocus(FrameId(0));
    }

    void Edit() {
        Buttons(true);
        EditBox(GuildCliGetMotd());
        CtlTextSetText(Child(kGuildMotdChildAuthor), TextEncode(kTextAuthorEditing));
    }

    void Cancel() {
        // Comes first so that the EditBox call inside Revert sees the edit as over and locks the
        // box.
        Buttons(false);
        Revert();
        DropFocus();
    }

    // The service's message and author.
    void Revert() {
        EditBox(GuildCliGetMotd());
        Author(GuildCliGetMotdAuthor());
    }

    void Submit() {
        // Room for 256 characters and the terminator. The last element is set to 0 again after the
        // read, so the text ends inside the buffer even when the control filled it.
        std::vector<wchar_t> text(kGuildMotdChars + 1, 0);
        CtlEditGetText(Child(kGuildMotdChildEdit), kGuildMotdChars + 1, text.data());
        text.back() = 0;
        Buttons(false);
        EditBox(nullptr);
        // The author line changes when the service announces the new message.
        Author(GuildCliGetMotdAuthor());
        DropFocus();
        // Copied because Begin can run notifications and show a message box, and the panel may be
        // destroyed on the way. The members must not be touched until the test on this local has
        // passed.
        const FrameId self = m_frame;
        const uint32_t context = GuildTransactionBegin(kGuildRequestMotd, reinterpret_cast<uintptr_t>(text.data()), L"");
        if (!FrameIsValid(self)) return;
        // A refusal delivered inside Begin came before this assignment, so OnNotice did not match
        // it; it shows as context 0 here and is reverted below.
        m_pending = context;
        // Refused at once or not sent: the registry has said so; the service's message stays.
        if (context == 0) Revert();
    }

    bool m_formed = false;
    // Context of the submission still waiting for its result. Contexts start at 1, which leaves 0
    // for none.
    uint32_t m_pending = 0;
};

// ---- The history -------------------------------------------------------------------------------

intptr_t GuildHistoryEventProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Add pushes this procedure onto each history row to set its margins; other messages go to
    // FrameDefaultProc.
    if (msg->code == kFrameMsgNonclientMargins) {
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, 4, 0, 4};
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class CGuildHistoryFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        CreateTitle(m_frame, kTextHistoryTitle);
        const CtlFrameDef list{0, &CtlFrameListProc, 0};
        FrameCreate(m_frame, 0x20000, kGuildHistoryChildEvents, &UiViewSkinProc, reinterpret_cast<intptr_t>(&list),
                    L"ListEvents");
        m_formed = FrameSetForm(m_frame, L"GuildHistory") != 0;
        // Runs until the service answers null. Add puts each row in front, so events 0, 1, 2 end
        // up as 2, 1, 0 from the top.
        for (uint32_t i = 0; const GuildEvent* e = GuildCliGetEvent(i); ++i) Add(*e);
        FrameSubscribe(m_frame, kUiGuildEvent);
    }

    // The record points to a word that holds the event's address, so there are two pointers to
    // test before the event is read.
    void OnEvent(intptr_t record) {
        const auto* e = record ? *reinterpret_cast<const GuildEvent* const*>(record) : nullptr;
        if (!e) {
            LogReport(2, kSource, __LINE__, "history event without its record was dropped");
            return;
        }
        Add(*e);
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (m_formed || !rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        FramePlace(FrameGetChild(m_frame, kGuildHistoryChildTitle), kFrameAlignUpper | kFrameFillWidth | kFrameConsumeHeight, &r,
                   nullptr);
        FramePlace(FrameGetChild(m_frame, kGuildHistoryChildEvents), kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }

private:
    void Add(const GuildEvent& e) {
        const FrameId list = FrameGetChild(m_frame, kGuildHistoryChildEvents);
        // The search stops at the array's end, so a text that fills e.text without a terminator is
        // still read within bounds.
        const std::wstring text(e.text, std::find(e.text, e.text + std::size(e.text), L'\0'));
        // The string copies in literal and date keep both pointers valid for the call that
        // combines them.
        const std::wstring literal = TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), text.c_str(), uint32_t(kTextParamEnd));
        const std::wstring date = ConstTimeFormatDate(true, OsTimePackedToFileTime(e.time));
        const wchar_t* coded = TextEncodeParams(kTextEvent, uint32_t(kTextParamCoded1), date.c_str(), uint32_t(kTextParamCoded1 + 1),
                                                literal.c_str(), uint32_t(kTextParamEnd));
        // Rows are keyed by the order they arrived in; the newest goes to the front.
        const uint32_t id = ++m_rows;
        const FrameId row = CtlFrameListAddFrame(list, 0, id, &CtlTextProc, reinterpret_cast<intptr_t>(coded));
        if (!row) return;
        FramePushProc(row, &GuildHistoryEventProc, 0);
        CtlFrameListMoveFrame(list, id, kCtlFrameListMoveFront, 0);
    }

    bool m_formed = false;
    uint32_t m_rows = 0;
};

// ---- The page ----------------------------------------------------------------------------------

class CGuildStatusFrame : public CUiFrame {
public:
    // The two panels run on their own: each subscribes to its notifications and reads the service
    // itself. The page creates, skins and places them.
    void OnCreate(intptr_t) override {
        const FrameId motd = FrameCreate(m_frame, 0, kGuildStatusChildMotd, &GuildMotdProc, 0, L"MOTD");
        FramePushProc(motd, &UiPanelSkinProc, kUiPanelFrame);
        const FrameId history = FrameCreate(m_frame, 0, kGuildStatusChildHistory, &GuildHistoryProc, 0, L"History");
        FramePushProc(history, &UiPanelSkinProc, kUiPanelFrame);
        m_formed = FrameSetForm(m_frame, L"GuildStatus") != 0;
    }

    // Without its form: the message in the upper 40 %, the history below.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (m_formed || !rec) return;
        const float w = std::max(rec->clientWidth, 0.0f), h = std::max(rec->clientHeight, 0.0f);
        // The y axis grows upward, so the upper part starts at 0.6 h. With a height of 500 the
        // message gets 300 to 500 and the history 0 to 296, a gap of 4. At a height of 5 the lower
        // part would come to -1, hence its clamp to 0.
        FrameRect top{0, h * 0.6f, w, h};
        FrameRect bottom{0, 0, w, std::max(h * 0.6f - 4, 0.0f)};
        FramePlace(FrameGetChild(m_frame, kGuildStatusChildMotd), kFrameFillWidth | kFrameFillHeight, &top, nullptr);
        FramePlace(FrameGetChild(m_frame, kGuildStatusChildHistory), kFrameFillWidth | kFrameFillHeight, &bottom, nullptr);
    }

private:
    bool m_formed = false;
};

} // namespace

intptr_t GuildStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CGuildStatusFrame>(msg, wparam, lparam);
}

intptr_t GuildMotdProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiGuildMotd:
    case kUiGuildRank:
    case kUiGuildResult:
        // A notification can arrive while no object is bound to the frame; it is then dropped, and
        // the answer is 0 either way.
        if (auto* motd = GuildInstanceOf<CGuildMotdFrame>(msg)) motd->OnNotice(msg->code, wparam);
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CGuildMotdFrame>(msg, wparam, lparam);
}

intptr_t GuildHistoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiGuildEvent) {
        // As in GuildMotdProc, wparam carries the record, and without a bound object the event is
        // dropped.
        if (auto* history = GuildInstanceOf<CGuildHistoryFrame>(msg)) history->OnEvent(wparam);
        return 0;
    }
    return UiCtlInstanceProc<CGuildHistoryFrame>(msg, wparam, lparam);
}
