// PtRoster: see PtRoster.h.
#include "Ui/Party/PtRoster.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtTest.h"

#include <vector>

namespace {

const char kSource[] = "PtRoster";

// The part of the roster's own style that is handed down to player, henchman and ally rows: a
// roster style of 0x20300 gives rows 0x300.
constexpr uint32_t kRowStyleMask = 0x7fff;
constexpr uint32_t kHeaderStyle = 0x2300, kTitleStyle = 0x2300;
constexpr TextId kTextPets = 51862, kTextAllies = 56559;
constexpr uint32_t kAllyFlagMinion = 0x100, kAllyFlagMinion2 = 0x4000, kAllyFlagListed = 0x400;
constexpr uint32_t kInstanceOutpost = 0;
constexpr uint32_t kMouseAll = 17;
constexpr float kTitleInset = 8.0f, kTitleGap = 2.0f;
// Asks a roster for the address of its handler; used by RosterOf alone.
constexpr uint32_t kMsgReadBack = 0x7FFFFF01u;

// The layout of the "added" messages: the party, then a pointer to the new member. The "removed"
// messages carry two plain words instead, the party and the row's key.
struct PointerNote {
    uint32_t party;
    const void* pointer;
};

// Shows one party as a stack of lists, or only the invitations received when the style says so.
// OnCreate fills the lists from the services and subscribes to their messages; Control then turns
// each message into Add or a removal, and both end in Changed, which makes the parent measure
// again. At most one row or hero is selected, and Select is the only place that changes it.
class CRosterFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument is the address of a pointer to the party id. The id is copied here; with
        // either pointer null the party is 0.
        const auto* party = argument ? *reinterpret_cast<const uint32_t* const*>(argument) : nullptr;
        m_party = party ? *party : 0;
        const uint32_t style = FrameGetStyle(m_frame);
        m_received = (style & kPtRosterStyleReceived) != 0;
        if (!m_received) {
            MakeList(kPtRosterListPlayers);
            MakeList(kPtRosterListHenchmen);
            MakeList(kPtRosterListPets);
            MakeList(kPtRosterListAllies);
            // Headers start hidden; AddAlly shows one when its list gets a row and RemoveAlly
            // hides it when the list is empty.
            MakeHeader(kPtRosterHeaderPets, kTextPets);
            MakeHeader(kPtRosterHeaderAllies, kTextAllies);
        }
        if (style & kPtRosterStyleTitle) {
            const CodedString name = PtTeamGetName(m_party);
            const FrameId title = FrameCreate(m_frame, kTitleStyle, kPtRosterTitle, &CtlTextMlProc,
                                              reinterpret_cast<intptr_t>(&name), nullptr);
            if (style & kPtRosterStyleFaintTitle) FrameSetAlpha(title, 0.7f);
        }
        // Invitations exist in outposts only. Elsewhere the list isn't made at all, and Add
        // quietly returns false for a list that is missing.
        if (MissionCliGetInstanceType() == kInstanceOutpost) {
            const uint32_t list = m_received ? kPtRosterListReceived : kPtRosterListSent;
            MakeList(list);
            std::vector<uint32_t> ids;
            if (m_received)
                PartyCliGetIncomingPartyIds(&ids);
            else
                PartyCliGetOutgoingPartyIds(&ids);
            for (uint32_t id : ids) AddInvitation(list, id);
            FrameSubscribe(m_frame, m_received ? kUiPartyIncomingJoined : kUiPartyOutgoingJoined);
            FrameSubscribe(m_frame, kUiPartyListLeft);
            // AddInvitation selected the first one that arrived; asking again after the loop
            // settles on the row the list itself puts first.
            if (m_received) SelectFirstInvitation();
        }
        if (!m_received) {
            // Each of the three loops runs until the service returns null for an index.
            for (uint32_t i = 0; const PartyPlayerMember* m = PartyCliGetPlayerMember(m_party, i); ++i) AddPlayer(m);
            for (uint32_t i = 0; const PartyAgentMember* m = PartyCliGetAgentMember(m_party, i); ++i) AddHenchman(m);
            for (uint32_t i = 0; const uint32_t* a = PartyCliGetMinionMember(m_party, i); ++i) AddAlly(a);
            for (uint32_t code : {kUiPartyAgentAdded, kUiPartyAgentRemoved, kUiPartyAgentsCleared, kUiPartyPlayerAdded,
                                  kUiPartyPlayerRemoved, kUiPartyMinionAdded, kUiPartyMinionRemoved})
                FrameSubscribe(m_frame, code);
        }
    }

    // Rows are enabled one by one and the mouse flags of lists, title and roster follow. Rows
    // added later take the state from the roster in Add.
    void OnEnable(intptr_t argument) override {
        const bool on = argument != 0;
        for (uint32_t l = 0; l < kPtRosterLists; ++l) {
            const FrameId list = List(l);
            if (!list) continue;
            for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row)) FrameEnable(row, on);
            Mouse(list, on);
        }
        const FrameId title = FrameFindChild(m_frame, kPtRosterTitle);
        if (title) {
            FrameEnable(title, on);
            Mouse(title, on);
        }
        Mouse(m_frame, on);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        // List ids are the lowest child ids, so this bound keeps out the title and the headers.
        if (!n || n->childId >= kPtRosterLists || n->code != 6) return;
        const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
        if (!row) return;
        if (row->code == kPtRowNotifyClick) {
            const auto* s = reinterpret_cast<const PtSelection*>(row->a);
            if (s) Select(*s);
        } else if (row->code == kPtRowNotifyRefresh &&
                   (n->childId == kPtRosterListAllies || n->childId == kPtRosterListPets)) {
            // Only rows of the ally and pet lists can ask for this; the row gives its agent as the
            // value.
            Resort(uint32_t(row->a));
        } else {
            return;
        }
        // Marks the notice as answered. Row codes not handled above return earlier and leave the
        // result alone.
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth;
        // Heights run from the bottom, so the stack is built downwards from the top edge. At a
        // height of 200 a title of 20 is placed at 180, and the first list ends at 200 - 20 - 2 =
        // 178.
        float top = rec->clientHeight;
        if (const FrameId title = FrameFindChild(m_frame, kPtRosterTitle)) {
            const float tw = w - kTitleInset > 0 ? w - kTitleInset : 0;
            const float h = FrameCalcSize(title, FrameSize{tw, 0}).h;
            FrameSetRect(title, FramePoint{0, top - h}, FrameSize{tw, h});
            top -= h + kTitleGap;
        }
        for (uint32_t l = 0; l < kPtRosterLists; ++l) {
            for (FrameId f : {Header(l), List(l)}) {
                // A hidden header takes no room. OnSizeQuery must skip the same frames, or the
                // roster would ask for a different height than it fills.
                if (!f || !FrameIsShown(f)) continue;
                const float h = FrameCalcSize(f, FrameSize{w, 0}).h;
                FrameSetRect(f, FramePoint{0, top - h}, FrameSize{w, h});
                top -= h;
            }
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float w = q->availableWidth;
        float h = 0;
        if (const FrameId title = FrameFindChild(m_frame, kPtRosterTitle))
            h += FrameCalcSize(title, FrameSize{w - kTitleInset > 0 ? w - kTitleInset : 0, 0}).h + kTitleGap;
        for (uint32_t l = 0; l < kPtRosterLists; ++l)
            for (FrameId f : {Header(l), List(l)})
                if (f && FrameIsShown(f)) h += FrameCalcSize(f, FrameSize{w, 0}).h;
        *q->answer = FrameSize{w, h};
    }

    // The first switch handles messages whose wparam is an address to write to, the second the
    // party messages, whose wparam is data to read. A 1 means the message is done.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        const auto* note = reinterpret_cast<const PointerNote*>(wparam);
        switch (code) {
        case kPtRosterMsgSelection: {
            auto* out = reinterpret_cast<PtSelection*>(wparam);
            ED_ASSERT(out != nullptr, kSource, 10);
            if (out) *out = m_selection;
            return 1;
        }
        case kPtRosterMsgChanged: {
            auto* out = reinterpret_cast<uint32_t*>(wparam);
            ED_ASSERT(out != nullptr, kSource, 11);
            if (out) *out = m_changed;
            // Reading clears the flag, so the asker learns of a change once.
            m_changed = 0;
            return 1;
        }
        case kMsgReadBack:
            if (wparam) *reinterpret_cast<CRosterFrame**>(wparam) = this;
            return 1;
        default:
            break;
        }
        // Without data a party message can't be carried out: codes from kUiMsgBase up are ended
        // here, lower ones go on to the common procedure.
        if (!words) return code >= kUiMsgBase;
        switch (code) {
        // Messages about other parties arrive here too. They are compared with m_party and
        // dropped, yet still count as handled.
        case kUiPartyAgentAdded:
            if (note->party == m_party) AddHenchman(static_cast<const PartyAgentMember*>(note->pointer));
            return 1;
        case kUiPartyAgentRemoved:
            if (words[0] == m_party) RemoveRow(kPtRosterListHenchmen, kPtSelHenchman, words[1]);
            return 1;
        case kUiPartyAgentsCleared:
            if (words[0] == m_party) Empty(kPtRosterListHenchmen, kPtSelHenchman);
            return 1;
        case kUiPartyPlayerAdded:
            if (note->party == m_party) AddPlayer(static_cast<const PartyPlayerMember*>(note->pointer));
            return 1;
        case kUiPartyPlayerRemoved:
            if (words[0] == m_party) RemoveRow(kPtRosterListPlayers, kPtSelPlayer, words[1]);
            return 1;
        case kUiPartyMinionAdded:
            if (note->party == m_party) AddAlly(static_cast<const uint32_t*>(note->pointer));
            return 1;
        case kUiPartyMinionRemoved:
            if (words[0] == m_party) RemoveAlly(words[1]);
            return 1;
        case kUiPartyIncomingJoined:
            if (m_received) AddInvitation(kPtRosterListReceived, words[0]);
            return 1;
        case kUiPartyOutgoingJoined:
            if (!m_received) AddInvitation(kPtRosterListSent, words[0]);
            return 1;
        case kUiPartyListLeft: {
            const uint32_t reason = words[1];
            if (reason > 3) {
                LogReport(LogProblem, kSource, 20, "invitation of party %u left for reason %u", words[0], reason);
                return 1;
            }
            // Reasons 0 and 2 belong to received invitations, 1 and 3 to sent ones. A roster of
            // sent invitations therefore ignores reason 2, and a received one ignores 3.
            const bool received = reason == 0 || reason == 2;
            if (received == m_received)
                RemoveRow(received ? kPtRosterListReceived : kPtRosterListSent, received ? kPtSelReceived : kPtSelSent,
                          words[0]);
            return 1;
        }
        default:
            return 0;
        }
    }

    // Rows per kind. Pets and allies are added as kPtSelNone and appear neither here nor in the
    // total.
    uint32_t m_counts[kPtSelKindCount] = {};
    uint32_t m_total = 0;

private:
    FrameId List(uint32_t l) const { return FrameFindChild(m_frame, l); }
    FrameId Header(uint32_t l) const {
        if (l == kPtRosterListPets) return FrameFindChild(m_frame, kPtRosterHeaderPets);
        if (l == kPtRosterListAllies) return FrameFindChild(m_frame, kPtRosterHeaderAllies);
        return 0;
    }
    // Asks the list for the row with this key. 0 means that the list or the row doesn't exist, so
    // callers can use it as a plain test.
    FrameId Row(uint32_t l, uint32_t key) const {
        uint32_t row = 0;
        if (const FrameId list = List(l)) FrameSend(list, 75, key, reinterpret_cast<intptr_t>(&row));
        return row;
    }
    // Switching off removes all mouse flags; switching on adds back the ones in kMouseAll.
    static void Mouse(FrameId f, bool on) {
        if (on)
            FrameSetMouseFlags(f, kMouseAll, 0);
        else
            FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
    }
    void MakeList(uint32_t l) {
        FrameCreate(m_frame, kFrameStyleLayoutParent | kFrameStyleSizeParent, l, &CtlFrameListProc, 0, nullptr);
    }
    void MakeHeader(uint32_t id, TextId text) {
        const FrameId h = FrameCreate(m_frame, kHeaderStyle | kFrameStyleHidden, id, &UiGroupHeaderProc,
                                      reinterpret_cast<intptr_t>(TextEncode(text)), nullptr);
        FrameSend(h, 72, 1, 0);
    }
    // To be called after each change of rows: it sets the flag read by kPtRosterMsgChanged and has
    // size and layout worked out again.
    void Changed() {
        m_changed = 1;
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
    }

    // Adds a row to a list; counted kinds update the counts. False when the key is listed.
    bool Add(uint32_t l, uint32_t kind, uint32_t key, FrameProc proc, const void* entry, uint32_t style,
             uint32_t party) {
        const FrameId list = List(l);
        if (!list) return false;
        // Keys are unique within a list and never 0. A member reported a second time is logged and
        // keeps its first row, so the counts stay right.
        if (key == 0 || Row(l, key)) {
            LogReport(LogProblem, kSource, 30, "row %u of list %u listed twice or without a key", key, l);
            return false;
        }
        // Lives only until the row is created, so a row procedure must take what it needs from it
        // during creation.
        const PtRowArgs args{party, entry};
        const FrameId row = CtlFrameListAddFrame(list, style, key, proc, reinterpret_cast<intptr_t>(&args));
        // Creating the row runs other code, after which the roster itself may be gone; its members
        // may be touched only if the frame is still valid.
        if (!row || !FrameIsValid(m_frame)) return false;
        // OnEnable reached only the rows that existed then, so a new row takes over the roster's
        // present state.
        FrameEnable(row, FrameIsEnabled(m_frame));
        if (kind != kPtSelNone) {
            ++m_counts[kind];
            // The parent hears only of the step from empty to not empty; Subtract reports the way
            // back with 0.
            if (++m_total == 1) FrameNotify(m_frame, kPtRosterNotifyCount, 1, 0);
        }
        Changed();
        return true;
    }
    void Subtract(uint32_t kind, uint32_t amount) {
        if (kind == kPtSelNone || amount == 0) return;
        // Counts follow the rows that were listed, so they cannot run below zero; guard anyway.
        const uint32_t k = amount <= m_counts[kind] ? amount : m_counts[kind];
        const uint32_t t = k <= m_total ? k : m_total;
        m_counts[kind] -= k;
        m_total -= t;
        if (t && m_total == 0) FrameNotify(m_frame, kPtRosterNotifyCount, 0, 0);
    }

    void AddPlayer(const PartyPlayerMember* m) {
        if (!m) return;
        Add(kPtRosterListPlayers, kPtSelPlayer, m->PlayerNumber, &PtPlayerRowProc, m,
            FrameGetStyle(m_frame) & kRowStyleMask, m_party);
    }
    void AddHenchman(const PartyAgentMember* m) {
        if (!m) return;
        Add(kPtRosterListHenchmen, kPtSelHenchman, m->id, &PtHenchmanRowProc, m, FrameGetStyle(m_frame) & kRowStyleMask,
            m_party);
    }
    void AddInvitation(uint32_t l, uint32_t party) {
        const bool received = l == kPtRosterListReceived;
        if (!Add(l, received ? uint32_t(kPtSelReceived) : uint32_t(kPtSelSent), party, &PtPartyEntryProc, nullptr,
                 received ? uint32_t(kPtRowStyleReceived) : 0u, party))
            return;
        // The first received invitation is selected at once, so such a roster has a selection as
        // long as it has rows; later arrivals leave the player's choice alone.
        if (l == kPtRosterListReceived && m_counts[kPtSelReceived] == 1) SelectFirstInvitation();
    }
    // Sorts an agent into the pet list or the ally list. A known pet is listed whatever its flags;
    // for others the minion bits are tested first, so flags of 0x4400 keep the agent out although
    // 0x400 is set.
    void AddAlly(const uint32_t* agent) {
        if (!agent || !*agent) return;
        const uint32_t a = *agent;
        CharCliPet pet{};
        uint32_t l = kPtRosterListPets;
        if (!CharCliPetFind(a, &pet)) {
            const uint32_t flags = PtAgentCharFlags(a);
            if (flags & (kAllyFlagMinion | kAllyFlagMinion2)) return; // the minion window lists these
            if ((FrameGetStyle(m_frame) & kPtRosterStyleFlaggedAllies) && !(flags & kAllyFlagListed)) return;
            l = kPtRosterListAllies;
        }
        // The header appears only if the row was really added, so a refused agent can't leave a
        // heading over an empty list.
        if (Add(l, kPtSelNone, a, &PtTeamAgentRowProc, agent, FrameGetStyle(m_frame) & kRowStyleMask, m_party))
            FrameShow(Header(l), 1);
    }
    void RemoveAlly(uint32_t agent) {
        // The message names the agent but not its list, so both are tried.
        for (uint32_t l : {kPtRosterListPets, kPtRosterListAllies}) {
            if (!Row(l, agent)) continue;
            FrameSend(List(l), 72, agent, 0);
            if (!FrameGetFirstChild(List(l))) FrameShow(Header(l), 0);
            Changed();
            return;
        }
        LogReport(LogProblem, kSource, 40, "ally %u removed but not listed", agent);
    }
    // Moves an agent from the allies to the pets once its pet data is known. It does nothing for
    // an agent already among the pets.
    void Resort(uint32_t agent) {
        if (!Row(kPtRosterListAllies, agent) || Row(kPtRosterListPets, agent)) return;
        for (uint32_t i = 0; const uint32_t* a = PartyCliGetMinionMember(m_party, i); ++i)
            if (*a == agent) {
                // Removed first, since Add refuses a key that is still listed; AddAlly then
                // chooses the list anew.
                RemoveAlly(agent);
                AddAlly(a);
                return;
            }
    }

    void RemoveRow(uint32_t l, uint32_t kind, uint32_t key) {
        const FrameId row = Row(l, key);
        if (!row) {
            LogReport(LogProblem, kSource, 50, "row %u of list %u removed but not listed", key, l);
            return;
        }
        // The selection moves before the row goes, because the search for a neighbour starts from
        // the row's key and needs it still listed.
        if (SelectionIn(kind, key)) {
            if (kind == kPtSelReceived && m_received) {
                FrameId next = 0;
                uint32_t id = 0;
                CtlFrameListFindFrame(List(l), kCtlFrameListFindNext, key, &next, &id);
                // The next row is preferred, then the previous: with A, B, C, removing B selects C
                // and removing C selects B.
                if (!next) CtlFrameListFindFrame(List(l), kCtlFrameListFindPrevious, key, &next, &id);
                if (next)
                    Select(PtSelection{kPtSelReceived, 1, id});
                else
                    Select(PtSelection{m_selection.kind, 0, m_selection.key}, false);
            } else {
                // The row is about to disappear, so it isn't told; the parent still is.
                Select(PtSelection{m_selection.kind, 0, m_selection.key}, false);
            }
        }
        FrameSend(List(l), 72, key, 0);
        Subtract(kind, 1);
        Changed();
    }
    // Clears a whole list. The rows are counted before message 70 removes them, as the count has
    // to go down by the same number.
    void Empty(uint32_t l, uint32_t kind) {
        const FrameId list = List(l);
        if (!list) return;
        uint32_t n = 0;
        for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row)) {
            if (m_selection.selected && SelectionIn(kind, FrameGetChildId(row)))
                Select(PtSelection{m_selection.kind, 0, m_selection.key}, false);
            ++n;
        }
        FrameSend(list, 70, 0, 0);
        Subtract(kind, n);
        Changed();
    }
    // Whether the selection is the row (kind, key) or, for a player row, one of its heroes.
    bool SelectionIn(uint32_t kind, uint32_t key) const {
        if (!m_selection.selected) return false;
        if (m_selection.kind == kind && m_selection.key == key) return true;
        // A hero has no row of its own: its key packs the owner's player number with a second
        // value, and it goes when the owner's row goes.
        if (kind == kPtSelPlayer && m_selection.kind == kPtSelHero) {
            uint32_t owner = 0;
            PtUnpackPair(m_selection.key, &owner, nullptr);
            return owner == key;
        }
        return false;
    }
    // Does nothing when the list is empty or missing, as the row then stays 0.
    void SelectFirstInvitation() {
        FrameId row = 0;
        uint32_t id = 0;
        CtlFrameListFindFrame(List(kPtRosterListReceived), kCtlFrameListFindFirst, 0, &row, &id);
        if (row) Select(PtSelection{kPtSelReceived, 1, id});
    }

    // The row that shows a selection (0 when it is not listed).
    FrameId RowOf(const PtSelection& s) const {
        switch (s.kind) {
        case kPtSelHenchman:
            return Row(kPtRosterListHenchmen, s.key);
        // Heroes are shown inside their owner's row, so that row gets the message for them.
        case kPtSelHero: {
            uint32_t owner = 0;
            PtUnpackPair(s.key, &owner, nullptr);
            return Row(kPtRosterListPlayers, owner);
        }
        case kPtSelReceived:
            return Row(kPtRosterListReceived, s.key);
        case kPtSelSent:
            return Row(kPtRosterListSent, s.key);
        case kPtSelPlayer:
            return Row(kPtRosterListPlayers, s.key);
        default:
            ED_ASSERT(false, kSource, 60);
            return 0;
        }
    }

    // Switches a selection on or off, telling the old row, then the new one, then the parent. With
    // tellOld false the old row gets no message, for rows that are being removed.
    void Select(const PtSelection& s, bool tellOld = true) {
        // Switching off counts only for the present selection; a late "off" for another row is
        // dropped and can't clear the choice.
        if (!s.selected && !(m_selection.selected && m_selection.kind == s.kind && m_selection.key == s.key)) return;
        if (m_selection.selected && tellOld) {
            const PtSelection off{m_selection.kind, 0, m_selection.key};
            if (const FrameId old = RowOf(off)) FrameSend(old, kPtRowMsgSelection, reinterpret_cast<intptr_t>(&off), 0);
        }
        if (s.selected) {
            // Stored before the new row is told, so anything asked in answer to that message sees
            // the new selection.
            m_selection = s;
            if (const FrameId row = RowOf(s)) FrameSend(row, kPtRowMsgSelection, reinterpret_cast<intptr_t>(&s), 0);
        } else {
            m_selection = PtSelection{kPtSelNone, 0, 0};
        }
        // A copy is passed on, so the receiver's record stays the same even if the notification
        // leads to another selection.
        const PtSelection out = m_selection;
        FrameNotify(m_frame, kPtRosterNotifySelection, reinterpret_cast<intptr_t>(&out), 0);
    }

    uint32_t m_party = 0;
    bool m_received = false;
    PtSelection m_selection{kPtSelNone, 0, 0};
    // Set by Changed and cleared by the reader through kPtRosterMsgChanged.
    uint32_t m_changed = 0;
};

// Gets the handler by message, so the calls below need nothing but the frame id. The pointer is
// valid only while the roster lives and should not be kept.
CRosterFrame* RosterOf(FrameId roster) {
    CRosterFrame* r = nullptr;
    if (FrameIsValid(roster)) FrameSend(roster, kMsgReadBack, reinterpret_cast<intptr_t>(&r), 0);
    return r;
}

} // namespace

// Control gets control messages first, once a handler exists; what it leaves unanswered goes to
// the common instance procedure.
intptr_t PtRosterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance)
        if (UiCtlInstanceGetHandler<CRosterFrame>(msg)->Control(msg->code, wparam)) return 0;
    return UiCtlInstanceProc<CRosterFrame>(msg, wparam, lparam);
}

// An invalid frame or a kind outside the table gives 0, so 0 doesn't prove that the roster exists.
uint32_t PtRosterGetCount(FrameId roster, uint32_t kind) {
    const CRosterFrame* r = RosterOf(roster);
    return r && kind < kPtSelKindCount ? r->m_counts[kind] : 0;
}

uint32_t PtRosterGetTotal(FrameId roster) {
    const CRosterFrame* r = RosterOf(roster);
    return r ? r->m_total : 0;
}
