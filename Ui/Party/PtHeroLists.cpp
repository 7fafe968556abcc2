// PtHeroLists: see PtHeroLists.h.
#include "Ui/Party/PtHeroLists.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Social/GmPosseRoster.h"

#include <vector>

namespace {

// Shows the player's heroes and hireable henchmen as rows to pick from, and offers a drop list
// that asks for a hero to join. The two tab lists share one class: it fills a frame list with rows
// keyed by hero or agent id, then keeps rows and their in-party marks current from subscribed
// notifications. The drop list is instead refilled from the hero roster on each hero change and
// hidden when no hero can be added. Choosing a hero sends a request and changes nothing locally;
// the lists follow when the notifications arrive. Rows must exist before they can be marked, so
// filling comes before marking.
const char kSource[] = "PtHeroLists";

constexpr TextId kTextRowName = 1222;
constexpr TextId kTextInParty = 57760;
constexpr TextId kTextPrompt = 50539;
constexpr uint32_t kTextStyle = 0x80000;
constexpr uint32_t kViewStyle = 0x20000;
constexpr uint32_t kContentStyle = 0x1C000;
constexpr uint32_t kDropListStyle = 0x2300;
constexpr float kDropListMaxHeight = 150.0f;
constexpr float kAddListIndent = 20.0f;
// Bounds of the profession passes that sort the heroes; a hero whose primary profession lies
// outside them gets no row when a list is filled.
constexpr uint32_t kProfessionFirst = 1, kProfessionLast = 10;
constexpr uint32_t kHeroAlongMax = 7;
constexpr uint32_t kHeroIdFirst = 1, kHeroIdLast = 37; // the heroes request 35 can name
// Bits that combine: a row can be in the party and selected at once, giving 3.
constexpr uint32_t kStateInParty = 1, kStateSelected = 2;

constexpr uint32_t kHighlightHover = 70, kHighlightSelected = 71;
constexpr uint32_t kTextMsgColour = 74;

// ---- Row -------------------------------------------------------------------------------------

CodedString HeroRowName(const CharCliHero& h) {
    const CodedString line = GmProfessionText(h.primary, h.values[0], int32_t(h.level));
    if (h.look) // a hero with a name of its own
        return TextEncodeParams(kTextRowName, uint32_t(kTextParamCoded1), line, uint32_t(kTextParamStr1 + 1), h.name,
                                uint32_t(kTextParamEnd));
    // The id is checked before the table is asked; a hero above 37 or without a table row gets
    // text 1 as its name.
    const ConstHeroRow* row = h.hero <= kHeroIdLast ? ConstHeroGet(h.hero) : nullptr;
    const CodedString name = TextEncode(row ? row->name : 1);
    return TextEncodeParams(kTextRowName, uint32_t(kTextParamCoded1), line, uint32_t(kTextParamCoded1 + 1), name,
                            uint32_t(kTextParamEnd));
}

CodedString HenchmanRowName(uint32_t agent) {
    const wchar_t* name = CharCliGetAgentName(agent);
    // The name goes into the row as a coded text; one the server sent that is none shows empty.
    if (name && name[0] && !TextIsValid(name)) {
        LogPrintfA(LogProblem, "PtHeroLists: agent %u's name is no coded text; shown empty\n", unsigned(agent));
        name = nullptr;
    }
    return TextEncodeParams(kTextRowName, uint32_t(kTextParamCoded1), GmAgentProfessionText(agent, 1),
                            uint32_t(kTextParamCoded1 + 1), name ? name : L"", uint32_t(kTextParamEnd));
}

// One row for a hero or a henchman: name, in-party marker and a highlight. The state bits decide
// colours, marker and highlight, and Set changes them and redraws, so the children stay in step
// with the state. The row does not select itself; it reports presses upward and waits for select
// and deselect messages.
class CSearchRowFrame : public CUiFrame {
public:
    explicit CSearchRowFrame(bool hero) : m_hero(hero) {}

    void OnCreate(intptr_t argument) override {
        // The creation argument points to the id and is not the id itself. AddRow lets no zero id
        // and no hero without a roster record get this far.
        const uint32_t id = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        ED_ASSERT(id != 0, kSource, 10);
        CodedString name = nullptr;
        if (m_hero) {
            const CharCliHero* h = CharCliHeroFindRoster(id);
            if (h) name = HeroRowName(*h);
        } else {
            name = HenchmanRowName(id);
        }
        FrameCreate(m_frame, kTextStyle, kPtRowChildName, &CtlTextProc, intptr_t(name), nullptr);
        FrameCreate(m_frame, kTextStyle, kPtRowChildMarker, &CtlTextProc, intptr_t(TextEncode(kTextInParty)), nullptr);
        const FrameId hl = FrameCreate(m_frame, 0, kPtRowChildHighlight, &GmCtlSelectionProc, 0, nullptr);
        // The layer below the default puts the highlight behind the name and marker.
        FrameSetLayer(hl, -1);
        // Called after the children exist, since it sends the initial colours to them and hides
        // the marker.
        Refresh();
    }
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        // Presses of other buttons are ignored. A double click is reported instead of a press, and
        // the list turns it into an activation.
        if (!m || m->button != 0) return;
        FrameNotify(m_frame, m->doubleClick ? kPtRowNotifyDouble : kPtRowNotifyPress, 0, 0);
    }
    void OnMouseHover(intptr_t argument) override {
        FrameSend(FrameFindChild(m_frame, kPtRowChildHighlight), kHighlightHover, argument ? 1 : 0, 0);
    }
    // The marker is laid out from the right edge and the name gets what remains. With a client
    // width of 200 and a marker 50 wide, the marker starts at 146 and the name runs from 4 for
    // 142, ending exactly there. Negative sizes are cut to 0.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameSetRect(FrameFindChild(m_frame, kPtRowChildHighlight), FramePoint{0, 2},
                     FrameSize{rec->clientWidth, rec->clientHeight - 4 > 0 ? rec->clientHeight - 4 : 0});
        const float inner = rec->clientHeight - 8 > 0 ? rec->clientHeight - 8 : 0;
        const FrameId marker = FrameFindChild(m_frame, kPtRowChildMarker);
        float markerW = 0;
        // A hidden marker takes no width, so the name can use the full row: 192 of 200.
        if (FrameIsShown(marker)) {
            markerW = FrameCalcSize(marker, FrameSize{0, inner}).w;
            FrameSetRect(marker, FramePoint{rec->clientWidth - 4 - markerW, 4}, FrameSize{markerW, inner});
        }
        const float nameW = rec->clientWidth - 8 - markerW;
        FrameSetRect(FrameFindChild(m_frame, kPtRowChildName), FramePoint{4, 4},
                     FrameSize{nameW > 0 ? nameW : 0, inner});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        // Takes whatever width is offered; the height is fixed, so long names cannot make a row
        // taller.
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, kPtRowHeight};
    }
    void OnRectChanged(intptr_t argument) override {
        // A hero row's tooltip opens on the side of the screen with more room.
        const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(argument);
        if (!m_hero || !r) return;
        // The record's position is relative to the parent, so it is mapped out of the parent
        // before being compared with half the screen's width.
        const FramePoint centre = FrameMapPoint(FrameGetParent(m_frame), FramePoint{r->x + r->width / 2, r->y}, 0);
        if (centre.x > FrameGetScreenSize().w / 2)
            FrameSetTooltipPlacement(m_frame, 3, 12, FramePoint{0, 0});
        else
            FrameSetTooltipPlacement(m_frame, 5, 10, FramePoint{0, 0});
    }
    // Returns 1 for a message it handled, which stops RowProc from passing it on, and 0 for the
    // rest.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kPtRowMsgDeselect:
            Set(kStateSelected, false);
            return 1;
        case kPtRowMsgSelect:
            Set(kStateSelected, true);
            return 1;
        case kPtRowMsgInParty:
            Set(kStateInParty, wparam != 0);
            return 1;
        default:
            return 0;
        }
    }
    uint32_t State() const { return m_state; }

private:
    void Set(uint32_t bit, bool on) {
        m_state = on ? (m_state | bit) : (m_state & ~bit);
        Refresh();
    }
    void Refresh() {
        Color32 name = PtRowNameColour(m_state);
        // The marker takes the in-party colours even when the bit is off, which does no harm
        // because it is then hidden.
        Color32 marker = (m_state & kStateSelected) ? kPtRowNameSelectedInParty : kPtRowNameInParty;
        FrameSend(FrameFindChild(m_frame, kPtRowChildName), kTextMsgColour, intptr_t(&name), 0);
        const FrameId m = FrameFindChild(m_frame, kPtRowChildMarker);
        FrameSend(m, kTextMsgColour, intptr_t(&marker), 0);
        FrameShow(m, (m_state & kStateInParty) ? 1 : 0);
        FrameSend(FrameFindChild(m_frame, kPtRowChildHighlight), kHighlightSelected, (m_state & kStateSelected) ? 1 : 0,
                  0);
        // Showing or hiding the marker changes the width left for the name, so the row has to be
        // laid out again.
        FrameInvalidateLayout(m_frame);
    }

    bool m_hero;
    uint32_t m_state = 0;
};

// RowProc is given a type and no constructor argument, so the hero or henchman choice is fixed by
// a class with a default constructor.
class CSearchHeroFrame : public CSearchRowFrame {
public:
    CSearchHeroFrame() : CSearchRowFrame(true) {}
};
class CSearchHenchmanFrame : public CSearchRowFrame {
public:
    CSearchHenchmanFrame() : CSearchRowFrame(false) {}
};

// Offers control messages to the object's Control first and hands the rest to the common instance
// procedure. The instance pointer is tested because messages can arrive while no object is
// attached.
template <class T>
intptr_t RowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance) {
        if (UiCtlInstanceGetHandler<T>(msg)->Control(msg->code, wparam)) return 0;
    }
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

// ---- Tab lists -------------------------------------------------------------------------------

class CSearchListFrame : public CUiFrame {
public:
    explicit CSearchListFrame(bool hero) : m_hero(hero) {}

    void OnCreate(intptr_t) override {
        const CtlFrameDef content{kContentStyle, &CtlFrameListSelProc, 0};
        if (const FrameId view =
                FrameCreate(m_frame, kViewStyle, kPtListChildView, &UiViewSkinProc, intptr_t(&content), nullptr))
            FramePushProc(view, &UiPanelSkinProc, 0);
        if (m_hero) {
            // One pass over the roster per profession puts heroes in profession order, and in
            // roster order within a profession. The cursor starts over at 0 for each pass.
            for (uint32_t p = kProfessionFirst; p <= kProfessionLast; ++p) {
                uint32_t cursor = 0;
                while (const CharCliHero* h = CharCliHeroEnumRoster(&cursor))
                    if (h->primary == p) AddRow(h->hero);
            }
            for (uint32_t code : {kUiHeroActivated, kUiHeroAdded, kUiHeroDeactivated, kUiPartyAssigned})
                FrameSubscribe(m_frame, code);
        } else {
            uint32_t cursor = 0;
            while (const uint32_t agent = CharCliEnumHireableAgents(&cursor)) AddRow(agent);
            for (uint32_t code : {kUiCharHireableAdded, kUiCharHireableRemoved, kUiPartyAssigned, kUiPartyAgentAdded,
                                  kUiPartyAgentRemoved, kUiPartyAgentsCleared})
                FrameSubscribe(m_frame, code);
        }
        // Last, because marks are sent to rows that must already be there.
        Mark();
    }

    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->childId != kPtListChildView) return;
        // The selected row's id goes up as it is; a cleared selection goes up as 0, which no row
        // can have because AddRow refuses it. A row's own notice arrives wrapped in code 6, and
        // just its double click is passed on.
        if (n->code == 8)
            FrameNotify(m_frame, kPtListNotifySelected, n->wparam, 0);
        else if (n->code == 7)
            FrameNotify(m_frame, kPtListNotifySelected, 0, 0);
        else if (n->code == 6) {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (row && row->code == kPtRowNotifyDouble) FrameNotify(m_frame, kPtListNotifyActivated, row->childId, 0);
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (rec) FrameSetRect(View(), FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kPtListMsgSelected: {
            auto* out = reinterpret_cast<uint32_t*>(wparam);
            ED_ASSERT(out != nullptr, kSource, 20);
            if (!out) return 1;
            // Zeroed first, so that a list that fills in nothing reads as no selection and the
            // caller gets 0.
            CtlFrameListSelection s{};
            CtlFrameListGetSelection(List(), &s);
            *out = s.selected ? s.childId : 0;
            return 1;
        }
        case kUiHeroActivated:
        case kUiHeroDeactivated: {
            const auto* a = reinterpret_cast<const CharCliHeroAgent*>(wparam);
            // One branch serves both codes: activation sets the mark and deactivation removes it.
            if (a) MarkRow(a->hero, code == kUiHeroActivated, "hero");
            return 1;
        }
        case kUiHeroAdded: {
            const auto* h = reinterpret_cast<const CharCliHero*>(wparam);
            if (h) AddRow(h->hero); // at the end until the list is made again
            return 1;
        }
        case kUiPartyAssigned:
            Mark();
            return 1;
        case kUiCharHireableAdded: {
            const auto* w = reinterpret_cast<const uint32_t*>(wparam);
            // The first word is the agent id; a repeated notice is logged by AddRow and adds no
            // second row.
            if (w) AddRow(w[0]);
            return 1;
        }
        case kUiCharHireableRemoved: {
            const auto* w = reinterpret_cast<const uint32_t*>(wparam);
            if (!w) return 1;
            if (!Row(w[0])) {
                LogReport(LogProblem, kSource, 30, "withdrawn henchman %u has no row", w[0]);
                return 1;
            }
            FrameSend(List(), 72, w[0], 0);
            return 1;
        }
        case kUiPartyAgentAdded: {
            struct Note {
                uint32_t party;
                const PartyAgentMember* member;
            };
            const auto* n = reinterpret_cast<const Note*>(wparam);
            // Zero is the own party, so members of other parties do not mark rows.
            if (!n || n->party != 0) return 1;
            const PartyAgentMember* member = n->member;
            // A member without a row is passed over silently, unlike a hero in MarkRow, which logs
            // it.
            if (member && Row(member->id)) FrameSend(Row(member->id), kPtRowMsgInParty, 1, 0);
            return 1;
        }
        case kUiPartyAgentRemoved: {
            const auto* n = reinterpret_cast<const uint32_t*>(wparam);
            // The words are the party and the agent id; the row stays in the list and loses its
            // mark.
            if (n && n[0] == 0 && Row(n[1])) FrameSend(Row(n[1]), kPtRowMsgInParty, 0, 0);
            return 1;
        }
        case kUiPartyAgentsCleared: {
            const auto* n = reinterpret_cast<const uint32_t*>(wparam);
            if (n && n[0] == 0) ForRows([](FrameId row, uint32_t) { FrameSend(row, kPtRowMsgInParty, 0, 0); });
            return 1;
        }
        default:
            return 0;
        }
    }

private:
    FrameId View() const { return FrameFindChild(m_frame, kPtListChildView); }
    // Goes down through the view's child 0 to the list, which is that child's own child 0. Returns
    // 0 while either is absent.
    FrameId List() const {
        const FrameId clip = FrameFindChild(View(), 0);
        return clip ? FrameFindChild(clip, 0) : 0;
    }
    // The list writes the row's frame into the local variable; it stays 0 when the id has no row,
    // so the result doubles as an existence test.
    FrameId Row(uint32_t id) const {
        uint32_t row = 0;
        if (List()) FrameSend(List(), 75, id, intptr_t(&row));
        return row;
    }
    template <class F>
    void ForRows(F f) const {
        FrameId row = 0;
        uint32_t id = 0;
        for (CtlFrameListFindFrame(List(), kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(List(), kCtlFrameListFindNext, id, &row, &id))
            f(row, id);
    }
    // Keeps ids unique and nonzero, since Row, selection and removal all work by id. A refused
    // entry is logged and the list stays as it was.
    void AddRow(uint32_t id) {
        if (id == 0 || Row(id)) {
            LogReport(LogProblem, kSource, 40, "%s %u listed twice or without an id", m_hero ? "hero" : "henchman", id);
            return;
        }
        if (m_hero && !CharCliHeroFindRoster(id)) {
            LogReport(LogProblem, kSource, 41, "hero %u has no roster record", id);
            return;
        }
        // The id is passed twice: as the child id for later lookup and as the argument from which
        // the row's OnCreate builds its name.
        CtlFrameListAddFrame(List(), 0, id, m_hero ? &RowProc<CSearchHeroFrame> : &RowProc<CSearchHenchmanFrame>, id);
    }
    void MarkRow(uint32_t id, bool on, const char* what) {
        const FrameId row = Row(id);
        if (!row) {
            LogReport(LogProblem, kSource, 50, "%s %u has no row to mark", what, id);
            return;
        }
        FrameSend(row, kPtRowMsgInParty, on ? 1 : 0, 0);
    }
    // Clears the marks before setting them again, so a hero or henchman who has left does not keep
    // an old one. Heroes come from the active hero agents, henchmen from the own party's members
    // up to the first null.
    void Mark() {
        ForRows([](FrameId row, uint32_t) { FrameSend(row, kPtRowMsgInParty, 0, 0); });
        if (m_hero) {
            uint32_t cursor = 0;
            while (const CharCliHeroAgent* a = CharCliHeroEnumAgents(&cursor)) MarkRow(a->hero, true, "hero");
        } else {
            for (uint32_t i = 0; const PartyAgentMember* m = PartyCliGetAgentMember(0, i); ++i)
                if (const FrameId row = Row(m->id)) FrameSend(row, kPtRowMsgInParty, 1, 0);
        }
    }

    bool m_hero;
};

class CSearchHeroListFrame : public CSearchListFrame {
public:
    CSearchHeroListFrame() : CSearchListFrame(true) {}
};
class CSearchHenchmanListFrame : public CSearchListFrame {
public:
    CSearchHenchmanListFrame() : CSearchListFrame(false) {}
};

// ---- Add-hero list ---------------------------------------------------------------------------

class CHeroAddListFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId list = FrameCreate(m_frame, kDropListStyle, kPtHeroAddChildList, &UiDropListSkinProc, 0, nullptr);
        float limit = kDropListMaxHeight;
        FrameSend(list, 80, intptr_t(&limit), 0);
        // The first fill and visibility come straight from current data; the subscriptions below
        // cover later changes.
        Fill();
        UpdateShown();
        for (uint32_t code : {kUiHeroActivated, kUiHeroAdded, kUiHeroDeactivated, kUiHeroDisabled, kUiHeroEnabled})
            FrameSubscribe(m_frame, code);
        PtSubscribePartyChanges(m_frame);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->childId != kPtHeroAddChildList || n->code != 6) return;
        CtlDropListValue v{int32_t(n->wparam), 0};
        FrameSend(List(), 78, intptr_t(&v), 0);
        // The list received the value by address, so the choice is read from it after the call.
        // The prompt's value 0 ends in PtHeroAddChoose without a request.
        PtHeroAddChoose(v.value);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth - kAddListIndent;
        FrameSetRect(List(), FramePoint{kAddListIndent, 0}, FrameSize{w > 0 ? w : 0, rec->clientHeight});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // Subtracts the same indent as OnLayout, so the height is measured at the width the list
        // will really get: 180 offered means 160 for the list. The answer reports the full width
        // again.
        const float w = q->availableWidth > kAddListIndent ? q->availableWidth - kAddListIndent : 0;
        const FrameSize s = FrameCalcSize(List(), FrameSize{w, 0});
        *q->answer = FrameSize{q->availableWidth, s.h};
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kUiHeroActivated:
        case kUiHeroAdded:
        case kUiHeroDeactivated:
            // A hero who joins or leaves changes both the items and the number of heroes along, so
            // both parts are refreshed.
            Fill();
            UpdateShown();
            return 1;
        case kUiHeroDisabled:
        case kUiHeroEnabled:
            // Enabling or disabling alters how an item is offered but not the hero count, so
            // visibility stays as it is.
            Fill();
            return 1;
        default:
            if (PtIsPartyChangeMsg(code)) {
                const auto* n = reinterpret_cast<const uint32_t*>(wparam);
                // Other parties do not affect the room in the own one. The message counts as
                // handled either way.
                if (n && n[0] == 0) UpdateShown();
                return 1;
            }
            return 0;
        }
    }
    FrameId List() const { return FrameFindChild(m_frame, kPtHeroAddChildList); }

private:
    void Fill() {
        const FrameId list = List();
        FrameSend(list, 72, 0, 0);
        // The prompt comes first with value 0, which no hero item uses because hero ids start at
        // 1.
        CtlDropListAddItem(list, TextEncode(kTextPrompt), 0);
        FrameSend(list, 81, 0, 0);
        std::vector<PtHeroAddItem> items;
        PtHeroAddListItems(&items);
        for (const PtHeroAddItem& item : items) {
            const CharCliHero* h = CharCliHeroFindRoster(item.hero);
            if (!h) continue;
            if (item.enabled)
                CtlDropListAddItem(list, HeroRowName(*h), item.hero);
            else
                CtlDropListAddDisabledItem(list, HeroRowName(*h), item.hero);
        }
    }
    // Hides the whole frame, not just the drop list inside it.
    void UpdateShown() { FrameShow(m_frame, PtHeroAddListWanted()); }
};

// The same dispatch as RowProc, for the list classes: Control first, then the common instance
// procedure for what it does not handle.
template <class T>
intptr_t ListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance) {
        if (UiCtlInstanceGetHandler<T>(msg)->Control(msg->code, wparam)) return 0;
    }
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

} // namespace

// Replaces the contents of out, which must not be null, with heroes in profession order. Heroes
// whose record already has an agent are left out, while disabled ones stay in the result with
// enabled 0, so that the list can show them greyed or otherwise barred.
void PtHeroAddListItems(std::vector<PtHeroAddItem>* out) {
    out->clear();
    for (uint32_t p = kProfessionFirst; p <= kProfessionLast; ++p) {
        uint32_t cursor = 0;
        while (const CharCliHero* h = CharCliHeroEnumRoster(&cursor)) {
            if (h->primary != p || h->agent != 0) continue;
            if (h->hero < kHeroIdFirst || h->hero > kHeroIdLast) continue; // not one request 35 can name
            out->push_back(PtHeroAddItem{h->hero, CharCliHeroIsDisabled(h->hero) ? 0u : 1u});
        }
    }
}

// Returns 0 when no request is made, for the prompt or an id outside 1 to 37, and otherwise the
// result of CharCliAddHero. The range is checked again here because callers may pass an id that
// did not come from the item list.
int PtHeroAddChoose(uint32_t hero) {
    if (hero == 0) return 0; // the prompt
    if (hero < kHeroIdFirst || hero > kHeroIdLast) {
        LogReport(LogProblem, kSource, 60, "hero %u cannot be asked for", hero);
        return 0;
    }
    return CharCliAddHero(hero);
}

// Selection is tested first, but being in the party still matters within it. State 3 gives the
// selected in-party colour, 2 the selected one, 1 the in-party one and 0 the normal one.
uint32_t PtRowNameColour(uint32_t state) {
    const bool sel = state & kStateSelected, in = state & kStateInParty;
    if (sel) return in ? kPtRowNameSelectedInParty : kPtRowNameSelected;
    return in ? kPtRowNameInParty : kPtRowNameNormal;
}

uint32_t PtHeroAddLimit() {
    // The character service keeps no hero limit of its own: the list's cap of seven is the
    // limit.
    return kHeroAlongMax;
}

// Needs both a free place in the party and room under the hero limit. With 4 of 8 places taken and
// 3 heroes along it returns 1; with 8 of 8 it returns 0, and with 8 of 12 and 7 heroes it also
// returns 0.
uint32_t PtHeroAddListWanted() {
    if (PtPartyGetSize(0) >= PtMapGetMaxPartySize()) return 0;
    return CharCliGetHeroAgentCount() < PtHeroAddLimit() ? 1 : 0;
}

// This and the procedures below give other files an entry to classes that are local to this one.
intptr_t PtSearchHeroListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ListProc<CSearchHeroListFrame>(msg, wparam, lparam);
}
intptr_t PtSearchHenchmanListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ListProc<CSearchHenchmanListFrame>(msg, wparam, lparam);
}
intptr_t PtSearchHeroRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return RowProc<CSearchHeroFrame>(msg, wparam, lparam);
}
intptr_t PtSearchHenchmanRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return RowProc<CSearchHenchmanFrame>(msg, wparam, lparam);
}
intptr_t PtHeroAddListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ListProc<CHeroAddListFrame>(msg, wparam, lparam);
}

// Returns the inner drop list, or 0 if the frame has none.
FrameId PtHeroAddListGetList(FrameId frame) {
    return FrameFindChild(frame, kPtHeroAddChildList);
}
