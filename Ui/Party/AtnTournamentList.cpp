// AtnTournamentList: the tournament list page, its rows and the details pane (see AtnWindows.h).
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Const/ConstKey.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Party/AtnCore.h"
#include "Ui/Party/AtnFrameUtil.h"
#include "Ui/Party/AtnWindows.h"
#include "Ui/Skill/GmCtlSelection.h"

#include <algorithm>
#include <vector>

using namespace AtnUtil;

namespace {

// Draws a page for choosing a tournament from four nested frames: the page itself, a list frame,
// its rows and a details pane. Requests travel down as control codes: the page passes 70 and 71 on
// to the list, where 70 matches the rows to the tournament slots and 71 updates their registration
// marks. Choices travel up as notifications: a pressed row reaches the list frame through the
// view, which loads the details pane and reports the id to the page, and the page enables its open
// button for a nonzero id. The list and the page each keep the selected id, with 0 for none.
constexpr float kButtonWidth = 120.0f;
constexpr uint32_t kRegistered = 65453;
// Style of a text that the frame around it takes its size and layout from. The text is decoded
// after it is made (its string file may still be on its way); the size it then takes must reach
// that frame, which otherwise keeps the size it measured while the text was empty.
constexpr uint32_t kSizesParent = kFrameStyleLayoutParent | kFrameStyleSizeParent;

// ---- Row ---------------------------------------------------------------------------------------

class CAtnTournamentEntryFrame : public CCtlInstance {
public:
    // Child ids are the contract between the handlers here: 0 is the marker behind selection and
    // hover, 1 the label, and 2 the registration mark, which is not made until code 90 asks for
    // it.
    void OnCreate(intptr_t) {
        FrameSetMouseFlags(m_frame, kFrameMouseLeft | kFrameMouseHover, 0xFFFFFFFFu);
        if (const FrameId marker = FrameCreate(m_frame, 0, 0, &GmCtlSelectionProc, 0, nullptr)) FrameSetLayer(marker, -1);
        if (const FrameId text = FrameCreate(m_frame, kSizesParent, 1, &CtlTextProc, 0, nullptr)) {
            CtlSend75(text, 64);
            Colour(text, kTextNormal);
        }
    }

    // Codes 70 and 71 turn the selected look off and on, 89 fills the row from a record, and 90
    // adds or removes the mark. Other codes must still reach the default handler.
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case 70:
        case 71: {
            const bool selected = msg->code == 71;
            Colour(FrameGetChild(m_frame, 1), selected ? kTextSelected : kTextNormal);
            if (const FrameId marker = FrameGetChild(m_frame, 0)) CtlSend71(marker, selected ? 1 : 0);
            return 0;
        }
        case 89:
            // The record is used only during this call and not kept: Rebuild passes the address of
            // an element in a local vector, which is gone once Rebuild returns.
            if (const auto* t = reinterpret_cast<const AtnTournament*>(wparam)) {
                m_id = t->id;
                if (const FrameId text = FrameGetChild(m_frame, 1)) CtlTextSetText(text, AtnTournamentLabelText(*t));
            }
            return 0;
        case 90: {
            // The existence of child 2 is the only record of the registered state. Repeating the
            // same value therefore matches neither branch, and Remark can send 90 to every row
            // without creating a second mark or forcing a layout.
            const FrameId mark = FrameGetChild(m_frame, 2);
            if (wparam && !mark) {
                if (const FrameId t = FrameCreate(m_frame, kSizesParent, 2, &CtlTextProc,
                                                  reinterpret_cast<intptr_t>(TextEncode(kRegistered)), nullptr))
                    FrameSetTextStyle(t, 2);
                FrameInvalidateLayout(m_frame);
            } else if (!wparam && mark) {
                FrameDestroy(mark);
                FrameInvalidateLayout(m_frame);
            }
            return 0;
        }
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    // A left press is reported as 7, or as 9 when it is a double click. The 9 comes back in the
    // list frame's OnMessage, wrapped in a row notice. Hover is handed on to the marker, which
    // shows it for the row.
    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code == kFrameMsgMouseDown) {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m && m->button == 0 && m->pressed != 0) FrameNotify(m_frame, (m->doubleClick & 1) ? 9 : 7, 0, 0);
        } else if (code == kFrameMsgMouseHover) {
            if (const FrameId marker = FrameGetChild(m_frame, 0)) CtlSend70(marker, wparam);
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        Place(FrameGetChild(m_frame, 0), 0, 2, w, h - 4);
        float right = w - 4;
        // The mark takes its natural width at the right edge and the label gets the rest. With a
        // width of 200 and a mark 30 wide, the mark starts at 196 - 30 = 166, right becomes 164,
        // and the label runs from 4 to 164, leaving a gap of 2.
        if (const FrameId mark = FrameGetChild(m_frame, 2)) {
            FrameSize size{};
            FrameSizeQuery q{w, h, &size};
            FrameMsgSend(mark, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
            Place(mark, right - size.w, 4, size.w, h - 8);
            right -= size.w + 2;
        }
        Place(FrameGetChild(m_frame, 1), 4, 4, right - 4, h - 8);
    }

    // The row is as tall as the taller of its two texts plus 8, which matches the inset of 4 above
    // and below them in OnLayout. The two must change together.
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        const float text = std::max(Height(FrameGetChild(m_frame, 1), q->availableWidth - 8),
                                    Height(FrameGetChild(m_frame, 2), q->availableWidth - 8));
        *q->answer = FrameSize{q->availableWidth, text + 8};
    }

private:
    uint32_t m_id = 0;
};

// Row p goes after row q by start time, then by id (a vanished tournament sorts by id only).
uint32_t RowAfter(FrameId p, FrameId q) {
    AtnTournament a{}, b{};
    a.id = FrameGetChildId(p);
    b.id = FrameGetChildId(q);
    Find(a.id, &a);
    Find(b.id, &b);
    return AtnTournamentAfter(a, b) ? 1 : 0;
}

// ---- Details pane ------------------------------------------------------------------------------

class CAtnTournamentDetailFrame : public CCtlInstance {
public:
    // The rich texts receive the address of a string pointer, here a null one, and get their
    // content later from Refresh. Child 3, the name, is a plain text control, so Refresh sets it
    // by a different call.
    void OnCreate(intptr_t) {
        const wchar_t* none = nullptr;
        for (uint32_t id : {0u, 1u, 2u, 4u, 5u})
            FrameCreate(m_frame, kSizesParent, id, &CtlTextMlProc, reinterpret_cast<intptr_t>(&none), nullptr);
        if (const FrameId name = FrameCreate(m_frame, kSizesParent, 3, &CtlTextProc, 0, nullptr)) FrameSetTextStyle(name, 8);
    }

    // Code 71 only stores the id and draws nothing; 70 reloads the texts for the stored id. A
    // change of tournament therefore needs 71 first and then 70, as Select does, while 70 alone
    // refreshes the current one.
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == 71) {
            m_id = uint32_t(wparam);
            return 0;
        }
        if (msg->code == 70) {
            Refresh();
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    // Stacks the shown texts downwards from the top edge; vertical positions count from the
    // bottom. With a height of 100, a name 20 high goes at 80. A title 16 high plus its margin of
    // 4 goes at 60, and with a font height of 12 the next text starts below 48. Hidden texts take
    // no room.
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth;
        float top = r->clientHeight;
        for (uint32_t id : kOrder) {
            const FrameId c = FrameGetChild(m_frame, id);
            if (!c || !FrameIsShown(c)) continue;
            const float h = Height(c, w) + Margin(id);
            Place(c, 0, top - h, w, h);
            top -= h;
            if (id == 0) top -= FrameGetFontHeight(c);
        }
    }

    // Adds up the same heights, margins and gap after the title as OnLayout uses. If the two
    // differ, the pane gets a height that does not match its stacked texts.
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        float h = 0;
        for (uint32_t id : kOrder) {
            const FrameId c = FrameGetChild(m_frame, id);
            if (!c || !FrameIsShown(c)) continue;
            h += Height(c, q->availableWidth) + Margin(id);
            if (id == 0) h += FrameGetFontHeight(c);
        }
        *q->answer = FrameSize{q->availableWidth, h};
    }

private:
    // Child ids from top to bottom: name, title, state, the numberC and numberD line, numberE,
    // then numberF with the type. The ids are not in display order, so a new text must be added
    // here to be placed and measured.
    static constexpr uint32_t kOrder[6] = {3, 0, 5, 4, 1, 2};
    static float Margin(uint32_t id) { return id == 3 ? 0.0f : 4.0f; } // 2 above and 2 below

    // A text that is not shown keeps its old content and is merely hidden, so callers may pass
    // null together with false. OnLayout and OnSizeQuery then skip it.
    void SetMl(uint32_t id, CodedString text, bool shown) {
        const FrameId c = FrameGetChild(m_frame, id);
        if (!c) return;
        if (shown) CtlTextMlSetText(c, text);
        FrameShow(c, shown ? 1 : 0);
    }

    static CodedString Clock(uint32_t seconds) { return ConstTimeFormatClock(kConstClockAmPm, AtnSecondsToFileTime(seconds)); }
    static CodedString Date(uint32_t seconds) { return ConstTimeFormatDate(true, AtnSecondsToFileTime(seconds)); }

    // Unknown states are filtered out before the switch, so the default case serves states that
    // are known but have no line of their own. The parameters are pairs of a tag and a value,
    // closed by kTextParamEnd; 11 and 12 are the tags in front of the further coded strings.
    CodedString StateText(const AtnTournament& t) {
        const ConstTournamentRecord format{t.countA, t.formatKind, t.countB};
        if (!AtnTournamentStateKnown(t.state)) return TextEncode(kTextIdNone);
        switch (t.state) {
        case 0:
            return TextEncodeParams(59861, uint32_t(kTextParamCoded1), Clock(t.startTime), 11u, Date(t.startTime), 12u,
                                    Clock(t.secondTime), uint32_t(kTextParamEnd));
        case 1:
            return TextEncodeParams(59862, uint32_t(kTextParamCoded1), Clock(t.thirdTime), 11u, Date(t.thirdTime),
                                    uint32_t(kTextParamEnd));
        case 2:
        case 3:
        case 4:
            return TextEncodeParams(t.state == 4 ? 73511 : 73510, uint32_t(kTextParamCoded1),
                                    ConstTournamentFormatLine(format), uint32_t(kTextParamEnd));
        default: return TextEncode(59879);
        }
    }

    void Refresh() {
        AtnTournament t{};
        // With no id yet, or a tournament that can no longer be found, the pane keeps what it last
        // showed.
        if (!m_id || !Find(m_id, &t)) return;
        SetMl(1, TextEncodeParams(63452, uint32_t(kTextParamNum1), t.numberE, uint32_t(kTextParamEnd)), t.numberE != 0);
        SetMl(2,
              TextEncodeParams(69946, uint32_t(kTextParamNum1), t.numberF, uint32_t(kTextParamCoded1),
                               TextEncode(AtnTournamentTypeText(t.type)), uint32_t(kTextParamEnd)),
              true);
        SetMl(0, t.title != kTextIdNone ? AtnTournamentTitleText(t) : nullptr, t.title != kTextIdNone);
        if (const FrameId name = FrameGetChild(m_frame, 3)) CtlTextSetText(name, AtnTournamentLabelText(t));
        SetMl(4,
              TextEncodeParams(t.kind == 0 ? 59856 : 61748, uint32_t(kTextParamNum1), t.numberC, 2u, t.numberD,
                               uint32_t(kTextParamEnd)),
              true);
        SetMl(5, TextEncodeParams(62465, uint32_t(kTextParamCoded1), StateText(t), uint32_t(kTextParamEnd)), true);
        // Texts may have been hidden, shown or changed in length, so both the pane's measured
        // height and the positions inside it are out of date.
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
    }

    uint32_t m_id = 0;
};

// ---- The list with the details pane ------------------------------------------------------------

class CAtnTournamentListFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        // The pane's height is its texts' (see kSizesParent): the list lays it out again as they come.
        FrameCreate(m_frame, kFrameStyleLayoutParent, kAtnListChildDetails, &AtnTournamentDetailProc, 0, nullptr);
        // The view creates the selecting list as its own content, so the list is not a direct
        // child of this frame and has to be fetched through CtlViewGetContent, as List() does.
        const CtlFrameDef content{0, &CtlFrameListSelProc, 0};
        const FrameId view = FrameCreate(m_frame, kCtlViewStyleVertAtX2 | kCtlViewStyleBarsWhenNeeded, kAtnListChildView,
                                         &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        if (const FrameId list = view ? CtlViewGetContent(view) : 0) {
            FrameSetMouseFlags(list, 0, 0xFFFFFFFFu);
            // Display order is left to RowAfter, which is why Rebuild can add rows in id order.
            CtlSend84(list, reinterpret_cast<intptr_t>(&RowAfter));
        }
    }

    // A row added by 70 has no registration mark until a 71 follows, because Rebuild does not ask
    // for registrations.
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == 70) {
            Rebuild();
            return 0;
        }
        if (msg->code == 71) {
            Remark();
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    // From the view, 7 clears the selection and 8 carries the id of the selected row. Code 6 wraps
    // a notice from a row; only its 9, the double click, is passed on, as this frame's own 6.
    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->childId != kAtnListChildView) return;
        if (n->code == 7) Select(0);
        else if (n->code == 8) Select(uint32_t(n->wparam));
        else if (n->code == 6) {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (row && row->code == 9) FrameNotify(m_frame, 6, 0, 0);
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        const FrameId details = FrameGetChild(m_frame, kAtnListChildDetails);
        float pane = 0;
        // The pane sits at the bottom and is shown only if it needs at most half the height. With
        // a height of 300, a pane of 140 leaves 160 for the list, while one of 180 is hidden and
        // the list gets all 300. It is measured in the shown state whatever the last layout
        // decided, so a hidden pane can return when there is room.
        if (details) {
            FrameShow(details, 1);
            pane = Height(details, w);
            const bool fits = pane <= h / 2;
            FrameShow(details, fits ? 1 : 0);
            if (!fits) pane = 0;
            Place(details, 0, 0, w, pane);
        }
        Place(FrameGetChild(m_frame, kAtnListChildView), 0, pane, w, h - pane);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    FrameId List() const {
        const FrameId view = FrameGetChild(m_frame, kAtnListChildView);
        return view ? CtlViewGetContent(view) : 0;
    }

    // An id that can no longer be found counts as no selection. Clearing the selection leaves the
    // pane's texts alone, but the page is notified in either case so that its open button follows.
    void Select(uint32_t id) {
        AtnTournament t{};
        if (id != 0 && !Find(id, &t)) id = 0;
        m_selected = id;
        if (id != 0)
            if (const FrameId details = FrameGetChild(m_frame, kAtnListChildDetails)) {
                CtlSend71(details, id);
                CtlCmd70(details);
                FrameInvalidateLayout(m_frame);
            }
        FrameNotify(m_frame, 7, id, 0);
    }

    // Matches rows to records by id instead of starting over, so surviving rows keep their frames
    // and marks. With rows 3, 5, 8 and records 5, 8, 9, row 3 is removed, 9 is added, and 5 and 8
    // only get new text.
    void Rebuild() {
        const FrameId list = List();
        if (!list) return;
        const uint32_t n = MissionCliGetTournamentSlotCount();
        if (n == 0) {
            CtlCmd70(list);
            return;
        }
        std::vector<AtnTournament> records;
        records.reserve(n);
        uint32_t cursor = 0;
        // Slots numbered 0 are skipped, so there may be fewer records than n, which only sets the
        // reserved space.
        while (const MsCliTournSlot* s = MissionCliNextTournamentSlot(&cursor))
            if (s->slot != 0) records.push_back(AtnTournamentRead(*s));
        // The binary search below needs the records in id order; this is not the order shown on
        // screen.
        std::sort(records.begin(), records.end(), [](const AtnTournament& a, const AtnTournament& b) { return a.id < b.id; });
        // Must be read before rows are removed or added, since it decides at the end whether the
        // first row is sent through 88.
        const bool wasEmpty = CtlGet77(list) != 0;
        // Rows of tournaments the service no longer holds go first.
        std::vector<uint32_t> gone;
        // Ids to remove are collected first and removed after the walk, because each step
        // continues from the current rowId and would lose its place if that row were already gone.
        FrameId row = 0;
        uint32_t rowId = 0;
        CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &rowId);
        while (row) {
            const bool held = std::binary_search(records.begin(), records.end(), rowId,
                                                 [](const auto& a, const auto& b) { return IdOf(a) < IdOf(b); });
            if (!held) gone.push_back(rowId);
            CtlFrameListFindFrame(list, kCtlFrameListFindNext, rowId, &row, &rowId);
        }
        for (uint32_t id : gone) CtlSend72(list, id);
        for (const AtnTournament& t : records) {
            FrameId r = FrameId(CtlQuery75(list, t.id));
            if (!r) r = CtlFrameListAddFrame(list, 0, t.id, &AtnTournamentEntryProc, 0);
            // Existing rows are sent the record too, since the data behind their label may have
            // changed.
            if (r) FrameSend(r, 89, reinterpret_cast<intptr_t>(&t), 0);
        }
        if (wasEmpty) {
            CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &rowId);
            if (row) CtlSend88(list, rowId);
        }
        // The pane looks up its stored id again, so its texts follow the new data even when the
        // selection stays the same.
        if (const FrameId details = FrameGetChild(m_frame, kAtnListChildDetails)) CtlCmd70(details);
    }

    // std::binary_search may call its comparison with a record on one side and a plain id on the
    // other; these overloads let one lambda handle both.
    static uint32_t IdOf(const AtnTournament& t) { return t.id; }
    static uint32_t IdOf(uint32_t id) { return id; }

    // Sends every row its current registration as 1 or 0. Rows already in that state ignore it.
    void Remark() {
        const FrameId list = List();
        if (!list) return;
        FrameId row = 0;
        uint32_t rowId = 0;
        CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &rowId);
        while (row) {
            CtlSend90(row, MissionCliTournGetRegistration(rowId) != 0 ? 1 : 0);
            CtlFrameListFindFrame(list, kCtlFrameListFindNext, rowId, &row, &rowId);
        }
    }

    uint32_t m_selected = 0;
};

// ---- The page ----------------------------------------------------------------------------------

class CAtnTournamentSelectFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameCreate(m_frame, 0, kAtnSelectChildOpen, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(59774)), nullptr);
        FrameCreate(m_frame, 0, kAtnSelectChildClose, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(40)), nullptr);
        FrameCreate(m_frame, kFrameStyleLayoutParent, kAtnSelectChildExplain, &CtlTextProc,
                    reinterpret_cast<intptr_t>(TextEncode(59773)), nullptr);
        FrameCreate(m_frame, 0, kAtnSelectChildList, &AtnTournamentListProc, 0, nullptr);
        EnableOpen();
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == 70 || msg->code == 71) {
            if (const FrameId list = FrameGetChild(m_frame, kAtnSelectChildList)) FrameSend(list, msg->code, 0, 0);
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    // The page reports 6 for close and 7 with the selected id for open. A double click in the list
    // goes through the open button, and only while that is enabled, so it does nothing without a
    // selection.
    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return;
        if (n->childId == kAtnSelectChildClose && n->code == 6) FrameNotify(m_frame, 6, 0, 0);
        else if (n->childId == kAtnSelectChildOpen && n->code == 6) FrameNotify(m_frame, 7, m_selected, 0);
        else if (n->childId == kAtnSelectChildList && n->code == 6) {
            if (const FrameId open = FrameGetChild(m_frame, kAtnSelectChildOpen))
                if (FrameIsEnabled(open)) CtlCmd70(open);
        } else if (n->childId == kAtnSelectChildList && n->code == 7) {
            // Store the id before calling EnableOpen, which reads it.
            m_selected = uint32_t(n->wparam);
            EnableOpen();
        }
    }

    // The explanation goes at the top, the buttons along the bottom and the list between them,
    // with gaps of 4. With a height of 400, a text of 40 and buttons of 24, the list starts at 28
    // and is 328 high, ending at 356, 4 below the text. Both buttons use the height measured for
    // the close button.
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        const FrameId explain = FrameGetChild(m_frame, kAtnSelectChildExplain);
        const float top = Height(explain, w);
        Place(explain, 0, h - top, w, top);
        const FrameId close = FrameGetChild(m_frame, kAtnSelectChildClose);
        const float button = Height(close, kButtonWidth);
        Place(close, 0, 0, kButtonWidth, button);
        Place(FrameGetChild(m_frame, kAtnSelectChildOpen), kButtonWidth, 0, kButtonWidth, button);
        Place(FrameGetChild(m_frame, kAtnSelectChildList), 0, button + 4, w, h - top - button - 8);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    // Also called at the end of OnCreate, where m_selected is still 0, so the open button starts
    // out disabled.
    void EnableOpen() {
        if (const FrameId open = FrameGetChild(m_frame, kAtnSelectChildOpen)) FrameEnable(open, m_selected != 0 ? 1 : 0);
    }

    uint32_t m_selected = 0;
};

} // namespace

// These four procedures tie the frame classes to the frame system. They stand outside the unnamed
// namespace, and the classes above already use three of them to create their children.
intptr_t AtnTournamentSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAtnTournamentSelectFrame>(msg, wparam, lparam);
}
intptr_t AtnTournamentListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAtnTournamentListFrame>(msg, wparam, lparam);
}
intptr_t AtnTournamentEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAtnTournamentEntryFrame>(msg, wparam, lparam);
}
intptr_t AtnTournamentDetailProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAtnTournamentDetailFrame>(msg, wparam, lparam);
}
