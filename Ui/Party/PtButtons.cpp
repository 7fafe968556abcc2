// PtButtons: the party buttons and the join panel; see PtButtons.h.
#include "Ui/Party/PtButtons.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtTest.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cwchar>

namespace {

const char kSource[] = "PtButtons";

// Private message between PtPartyButtonGetTooltip and the button: wparam points to a TextId that
// Control fills with m_tip.
constexpr uint32_t kMsgReadBack = 0x7FFFFF02u;
constexpr uint32_t kButtonStyle = 0x20000;
// Both the start value of m_tip and the answer of PtPartyButtonGetTooltip for an invalid frame.
constexpr TextId kTipNone = 100298;
constexpr TextId kTextKick = 1209, kTextKickInvite = 1211, kTipHeroNotYours = 51805, kTipNotLeader = 51806;
constexpr TextId kTextLeave = 1212, kTipLeave = 39942;
constexpr TextId kTextSearch = 57810, kTipSearch = 52266;
constexpr TextId kTextAccept = 1219, kTextDecline = 1220;
// Used in two ways: the highest hero id Kick will send, and the id Press sends along when the
// player leaves.
constexpr uint32_t kLeaveHeroId = 38;
constexpr uint32_t kMsgSearchOpened = 0x100001A4, kMsgSearchClosed = 0x100001A6;
// OnCreate subscribes to these codes and Control looks them up again, so a code added here reaches
// both places.
constexpr uint32_t kMembersChanged[] = {kUiPartyAgentAdded, kUiPartyAgentRemoved, kUiPartyHeroAdded,
                                        kUiPartyHeroRemoved, kUiPartyPlayerAdded, kUiPartyPlayerRemoved};
constexpr uint32_t kJoinViewStyle = 0x20200;
constexpr uint32_t kJoinButtonStyle = 0x20300;
constexpr float kJoinButtonWidth = 100;

// The join panel hands the roster this constant's address as creation argument, so it needs static
// storage; a local would dangle.
const uint32_t kOwnParty = 0;

// Sets the tooltip only when the text id changes, since Refresh runs on many messages. The cached
// id is also what kMsgReadBack reports, so tooltips must go through here.
void SetTip(FrameId frame, TextId* cached, TextId text) {
    if (*cached == text) return;
    *cached = text;
    const wchar_t* coded = TextEncode(text);
    // The size is in bytes and includes the terminator: with a 2-byte wchar_t, 3 coded units give
    // (3 + 1) * 2 = 8.
    FrameSetTooltip(frame, 0, &UiTipTextProc, coded, uint32_t((std::wcslen(coded) + 1) * sizeof(wchar_t)));
}

// One class serves the kick, leave and search buttons, told apart by m_type. The owner pushes the
// roster selection in by message; Refresh derives visibility, enabling and tooltip from it and the
// party state, and Press carries out the action.
class CPartyButtonFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points to the creation argument, which holds the type as a value; a null
        // pointer gives type 0.
        m_type = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        ED_ASSERT(m_type <= kPtButtonSearch, kSource, 10);
        const TextId label = m_type == kPtButtonKick ? kTextKick : m_type == kPtButtonLeave ? kTextLeave : kTextSearch;
        CtlBtnSetText(m_frame, TextEncode(label));
        FrameSubscribe(m_frame, kUiPartyLeader);
        FrameSubscribe(m_frame, kUiPartyWaiting);
        for (uint32_t code : kMembersChanged) FrameSubscribe(m_frame, code);
        FrameSubscribe(m_frame, kMsgSearchOpened);
        FrameSubscribe(m_frame, kMsgSearchClosed);
        Refresh();
    }
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (m && m->button == 0) m_pressed = true;
    }
    void OnMouseUp(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0 || !m_pressed) return;
        // Cleared before the hover test, so a release outside the button cancels the click instead
        // of leaving it armed for a later release.
        m_pressed = false;
        if (m->over) Press();
    }

    // Returns 1 for a handled code, which makes PtPartyButtonProc stop there; 0 passes the message
    // on to the instance procedure.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kPtButtonMsgSelection:
            // A null wparam keeps the old selection but still refreshes.
            if (const auto* s = reinterpret_cast<const PtSelection*>(wparam)) m_selection = *s;
            Refresh();
            return 1;
        // Skips the mouse path and does not look at the enabled state, so the actions behind Press
        // have to check their own conditions.
        case kPtButtonMsgPress: Press(); return 1;
        case kUiPartyLeader:
            if (m_type == kPtButtonKick) Refresh();
            return 1;
        case kUiPartyWaiting:
            // Refresh hides kick and leave while the party waits; the search button does not
            // depend on that state.
            if (m_type != kPtButtonSearch) Refresh();
            return 1;
        case kMsgSearchOpened:
        case kMsgSearchClosed: FrameInvalidate(m_frame); return 1;
        case kMsgReadBack:
            if (wparam) *reinterpret_cast<TextId*>(wparam) = m_tip;
            return 1;
        default:
            // Membership only affects the leave button, through the party size. The other types
            // still consume the code.
            for (uint32_t c : kMembersChanged)
                if (c == code) {
                    if (m_type == kPtButtonLeave) Refresh();
                    return 1;
                }
            return 0;
        }
    }

private:
    bool Selected() const { return m_selection.selected && m_selection.kind != kPtSelNone; }
    bool OwnPlayerRow() const {
        return m_selection.kind == kPtSelPlayer && m_selection.key == MissionCliGetPlayerNumber();
    }
    // A hero may be dismissed by its owner, leader or not; any other kind needs the leader, who
    // cannot kick their own row. The owner != 0 test keeps an unowned hero from matching a player
    // number of 0.
    bool KickAllowed() const {
        if (PartyCliIsWaiting() || !Selected()) return false;
        if (m_selection.kind == kPtSelHero) {
            uint32_t owner = 0, agent = 0;
            PtUnpackPair(m_selection.key, &owner, &agent);
            return owner != 0 && owner == MissionCliGetPlayerNumber();
        }
        return PartyCliIsLeader() && !OwnPlayerRow();
    }

    void Refresh() {
        const bool waiting = PartyCliIsWaiting() != 0;
        switch (m_type) {
        case kPtButtonKick: {
            FrameShow(m_frame, waiting ? 0 : 1);
            // Sent on every refresh, changed or not, and after FrameShow, so the new visibility is
            // already set.
            FrameNotify(m_frame, kPtButtonNotifyShown, 0, 0);
            const bool on = KickAllowed();
            FrameEnable(m_frame, on ? 1 : 0);
            // Examples: a hero of player 5 selected by player 3 gives kTipHeroNotYours; a player
            // row selected by a non-leader gives kTipNotLeader; a leader on their own row keeps
            // kTextKick, as does an empty selection.
            TextId tip = kTextKick;
            if (on)
                tip = m_selection.kind == kPtSelSent ? kTextKickInvite : kTextKick;
            else if (Selected() && m_selection.kind == kPtSelHero)
                tip = kTipHeroNotYours;
            else if (Selected() && !(m_selection.kind == kPtSelPlayer && PartyCliIsLeader()))
                tip = kTipNotLeader;
            SetTip(m_frame, &m_tip, tip);
            break;
        }
        case kPtButtonLeave:
            FrameShow(m_frame, !waiting && PtPartyGetSize(kOwnParty) >= 2 ? 1 : 0);
            FrameNotify(m_frame, kPtButtonNotifyShown, 0, 0);
            SetTip(m_frame, &m_tip, kTipLeave);
            break;
        default: SetTip(m_frame, &m_tip, kTipSearch); break;
        }
    }

    // The kick request for the selected member; 1 when it went out.
    int Kick() {
        // Checked again here because a press can arrive by message, whatever state the last
        // Refresh left the button in.
        if (!KickAllowed()) return 0;
        switch (m_selection.kind) {
        case kPtSelHenchman: return PartyCliLeaderRequest175(m_selection.key);
        case kPtSelHero: {
            uint32_t owner = 0, agent = 0;
            PtUnpackPair(m_selection.key, &owner, &agent);
            const CharCliHeroAgent* hero = agent ? CharCliGetHeroByAgent(agent) : nullptr;
            if (!hero) {
                LogReport(LogProblem, kSource, 20, "no hero record for agent %u: nothing to dismiss", agent);
                return 0;
            }
            // Ids 1 to 38 pass; 0 and 39 are logged and nothing is sent.
            if (hero->hero < 1 || hero->hero > kLeaveHeroId) {
                LogReport(LogProblem, kSource, 21, "hero id %u of agent %u cannot be dismissed", hero->hero, agent);
                return 0;
            }
            return CharCliKickHero(hero->hero);
        }
        case kPtSelSent: return PartyCliOutgoingAction164(m_selection.key);
        case kPtSelPlayer: return PartyCliLeaderRequest176(m_selection.key);
        default: return 0;
        }
    }

    void Press() {
        FrameNotify(m_frame, kPtButtonNotifyPress, 0, 0);
        switch (m_type) {
        case kPtButtonKick:
            // A kick that did not go out keeps the selection, so the button stays as it was.
            if (Kick()) {
                // Dropping the selection disables the button, so a second press cannot repeat the
                // request until the owner sends a new selection.
                m_selection = PtSelection{kPtSelNone, 0, 0};
                Refresh();
            }
            break;
        case kPtButtonLeave:
            // The leave request needs at least two members, but the hero request below goes out
            // even for a party of one.
            if (PtPartyGetSize(kOwnParty) > 1) PartyCliLeaveParty();
            CharCliKickHero(kLeaveHeroId);
            break;
        default: FrameBroadcast(kPtMsgToggleSearch, 0, 0); break;
        }
    }

    uint32_t m_type = 0;
    bool m_pressed = false;
    PtSelection m_selection{kPtSelNone, 0, 0};
    // Text id of the tooltip last set, kept by SetTip.
    TextId m_tip = kTipNone;
};

// Panel with the received invitations and an accept and a decline button. The roster inside the
// view owns the selection; this class asks for it when needed and stores only whether it was
// answered.
class CJoinFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const CtlFrameDef content{kPtRosterStyleReceived, &PtRosterProc, reinterpret_cast<intptr_t>(&kOwnParty)};
        FrameCreate(m_frame, kJoinViewStyle, kPtJoinChildView, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content),
                    nullptr);
        for (uint32_t id : {kPtJoinChildAccept, kPtJoinChildDecline}) {
            const FrameId b = FrameCreate(m_frame, kJoinButtonStyle, id, &UiCtlBtnProc, 0, nullptr);
            FrameProcSetFlags(b, &UiCtlBtnProc, kUiBtnSmall, 0);
            CtlBtnSetText(b, TextEncode(id == kPtJoinChildAccept ? kTextAccept : kTextDecline));
            FrameEnable(b, 0);
        }
        FrameSubscribe(m_frame, kUiPartyLeader);
        Refresh();
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kPtJoinChildView) {
            if (n->code == kPtRosterNotifyCount) {
                FrameNotify(m_frame, kPtJoinNotifyReceived, n->wparam, 0);
            } else if (n->code == kPtRosterNotifySelection) {
                // A new selection notice makes the buttons usable again after an answer.
                m_answered = false;
                Refresh();
            }
        } else if ((n->childId == kPtJoinChildAccept || n->childId == kPtJoinChildDecline) && n->code == 6) {
            // The selection and leadership are read at click time, since either may have changed
            // since the last Refresh.
            const uint32_t party = SelectedParty();
            if (!party || !PartyCliIsLeader()) return;
            const int sent = n->childId == kPtJoinChildAccept ? PartyCliIncomingAction163(party)
                                                              : PartyCliIncomingAction165(party);
            if (!sent) return; // nothing went out: the buttons stay as they were
            // Keeps both buttons disabled until the roster reports a selection again, so one
            // invitation is not answered twice.
            m_answered = true;
            Refresh();
        }
    }
    // The buttons share one row and the view takes the rest: a 300 by 200 client with 20 high
    // buttons leaves the view 300 by 180. The height is clamped at 0 when the client is lower than
    // the buttons.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = ButtonHeight();
        FrameSetRect(FrameFindChild(m_frame, kPtJoinChildAccept), FramePoint{0, 0}, FrameSize{kJoinButtonWidth, h});
        FrameSetRect(FrameFindChild(m_frame, kPtJoinChildDecline), FramePoint{kJoinButtonWidth, 0},
                     FrameSize{kJoinButtonWidth, h});
        FrameSetRect(FrameFindChild(m_frame, kPtJoinChildView), FramePoint{0, h},
                     FrameSize{rec->clientWidth, std::max(0.0f, rec->clientHeight - h)});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const FrameId roster = Roster();
        const float list = roster ? FrameCalcSize(roster, FrameSize{q->availableWidth, 0}).h : 0;
        *q->answer = FrameSize{std::max(q->availableWidth, 2 * kJoinButtonWidth), list + ButtonHeight()};
    }

    intptr_t Control(uint32_t code, intptr_t) {
        if (code != kUiPartyLeader) return 0;
        Refresh();
        return 1;
    }

private:
    // The roster is the view's content, not a direct child of this frame, so it is reached through
    // the view; 0 while there is no view.
    FrameId Roster() const {
        const FrameId view = FrameFindChild(m_frame, kPtJoinChildView);
        return view ? CtlViewGetContent(view) : 0;
    }
    // The accept button is measured for both, as they are created with the same style and flags.
    float ButtonHeight() const {
        const FrameId b = FrameFindChild(m_frame, kPtJoinChildAccept);
        return b ? FrameCalcSize(b, FrameSize{kJoinButtonWidth, 0}).h : 0;
    }
    // The party of the selected invitation; 0 without one. The roster lists what the server
    // sent, so a selection of another kind or without a party is logged, not trusted.
    uint32_t SelectedParty() const {
        // Starts as "nothing selected", so a missing roster or an unanswered message yields 0.
        PtSelection s{kPtSelNone, 0, 0};
        if (const FrameId roster = Roster()) FrameSend(roster, kPtRosterMsgSelection, reinterpret_cast<intptr_t>(&s), 0);
        if (!s.selected || s.kind == kPtSelNone) return 0;
        if (s.kind != kPtSelReceived || s.key == 0) {
            LogReport(LogProblem, kSource, 30, "join panel selection of kind %u and party %u ignored", s.kind, s.key);
            return 0;
        }
        return s.key;
    }
    // Non-leaders do not see the buttons at all; a leader sees them disabled until an unanswered
    // invitation is selected.
    void Refresh() {
        const bool leader = PartyCliIsLeader() != 0;
        const bool on = leader && !m_answered && SelectedParty() != 0;
        for (uint32_t id : {kPtJoinChildAccept, kPtJoinChildDecline}) {
            const FrameId b = FrameFindChild(m_frame, id);
            FrameShow(b, leader ? 1 : 0);
            FrameEnable(b, on ? 1 : 0);
        }
    }

    bool m_answered = false;
};

} // namespace

intptr_t PtPartyButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits) {
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            if (t->style) *t->style |= kButtonStyle;
            *t->baseProc = &UiCtlBtnProc;
            // The creation argument is the button's type, not an argument of the button skin.
            if (t->baseArgument) *t->baseArgument = 0;
        }
        return 0;
    }
    // Control runs only for control codes and once an instance exists; earlier messages, creation
    // included, go to UiCtlInstanceProc.
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance)
        if (UiCtlInstanceGetHandler<CPartyButtonFrame>(msg)->Control(msg->code, wparam)) return 0;
    return UiCtlInstanceProc<CPartyButtonFrame>(msg, wparam, lparam);
}

intptr_t PtJoinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance)
        if (UiCtlInstanceGetHandler<CJoinFrame>(msg)->Control(msg->code, wparam)) return 0;
    return UiCtlInstanceProc<CJoinFrame>(msg, wparam, lparam);
}

// Sends synchronously into a local, so the button must answer before FrameSend returns; otherwise
// kTipNone comes back.
TextId PtPartyButtonGetTooltip(FrameId button) {
    TextId tip = kTipNone;
    if (FrameIsValid(button)) FrameSend(button, kMsgReadBack, reinterpret_cast<intptr_t>(&tip), 0);
    return tip;
}
