// PtRows: see PtRows.h.
#include "Ui/Party/PtRows.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstKey.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Party/PtHeroLists.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Skill/GmAgentStatus.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Social/GmPosseRoster.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Builds the rows of the party lists: players with their heroes, henchmen, pets and allies,
// invitation entries, and the small buttons inside them. A frame procedure hands control messages
// to its row object's Control first and lets the shared instance code take the rest. Party notes
// and selection messages come down through Control, while clicks travel up as PtSelection records
// that a hero row passes to its player row and that row to its own parent. Rows copy ids out of
// the creation record and ask the party service again when they need more. The status button and
// the status icons share two image lists under one use count. The getters at the end reach a row's
// object through a private read-back message.
const char kSource[] = "PtRows";

// While this is null the name bar builds on GmAgentStatusProc. It is read when the frame system
// asks for the bar's traits, so a replacement has to be set before that.
FrameProc s_nameBarBase = nullptr;

// Hands a row's object to the read-back functions below (wparam: where to write it).
constexpr uint32_t kMsgReadBack = 0x7FFFFF00u;

constexpr uint32_t kInstanceOutpost = 0;
constexpr uint32_t kMapNoHeroes = 0x4000000;
constexpr uint32_t kNameBarStyle = 0x300;
constexpr uint32_t kNameBarTrackValid = 0x40000;
// The low 15 style bits are the part a player row hands on to its hero rows; the bits above belong
// to the control that carries them.
constexpr uint32_t kRowStyleMask = 0x7fff;
constexpr uint32_t kMemberActive = 1; // player member flag bit 0
constexpr uint32_t kMemberStatus = 2; // bit 1: the status flag
constexpr uint32_t kActionAssist = 159;
constexpr TextId kTextEmpty = 1, kTextSlot = 4, kTextStatusOn = 65933, kTextStatusOff = 68603;
constexpr TextId kTextCount = 1221, kTextMemberLine = 1222, kTextHeroLine = 50540, kTextLineBreak = 2;
constexpr float kGap = 2.0f, kButton = 20.0f, kStatusSize = 23.0f;
constexpr float kAssistW = 32.0f, kAssistH = 16.0f;

// Broadcasts of the in-game view and the commander windows. The windows announce an agent by
// value (opened, closed) and ask about one with {agent, the answer word's address}; the view opens
// a hero's commander by the hero id and a pet's by the pet agent, both by value, and closes a
// pet's commander by a record of words, the agent first.
constexpr uint32_t kNoteSelectedAgent = 0x10000020;
constexpr uint32_t kNotePressPlayer = 0x100000B1;
constexpr uint32_t kHeroCommanderClosed = 0x10000180, kHeroCommanderQuery = 0x10000181,
                   kHeroCommanderOpened = 0x10000182;
constexpr uint32_t kHeroCommanderClose = 0x10000196, kHeroCommanderOpen = 0x10000197;
constexpr uint32_t kPetCommanderClose = 0x100001A9, kPetCommanderClosed = 0x100001AA, kPetCommanderQuery = 0x100001AB,
                   kPetCommanderOpen = 0x100001AC, kPetCommanderOpened = 0x100001AD, kPetNumberQuery = 0x100001A3;
// The commander windows' questions: the agent and the address of the word they answer in.
struct CommanderQuery {
    uint32_t agent;
    // Points at a local of the asker, so the answer must be written before the broadcast returns.
    // The askers here preset that word to 0, which makes an unanswered question read as "not
    // open".
    uint32_t* answer;
};

// Image lists, made on the first frame of their procedure and dropped with the last.
HFrameImageList s_assistImages = HFrameImageList::None;
HFrameImageList s_commanderImages = HFrameImageList::None;
// Shared by the status button and the status icon, so s_statusUsers decides when they are closed,
// not the last frame of either procedure alone.
HFrameImageList s_statusLarge = HFrameImageList::None, s_statusSmall = HFrameImageList::None;

intptr_t PtStatusButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The creation argument is the address of a slot that holds the PtRowArgs pointer, hence the
// double step. A null argument or an empty slot both come out as null, which the OnCreate methods
// test for.
const PtRowArgs* ArgsOf(intptr_t argument) {
    return argument ? *reinterpret_cast<const PtRowArgs* const*>(argument) : nullptr;
}

uint32_t OwnPlayer() {
    return MissionCliGetPlayerNumber();
}

// Goes down to a child, where NotifyClick goes up to the parent. Both pass the address of a record
// that is often a temporary, so a receiver must copy what it wants to keep before it returns.
void SendSelection(FrameId frame, uint32_t code, const PtSelection& s) {
    FrameSend(frame, code, reinterpret_cast<intptr_t>(&s), 0);
}
void NotifyClick(FrameId frame, const PtSelection& s) {
    FrameNotify(frame, kPtRowNotifyClick, reinterpret_cast<intptr_t>(&s), 0);
}

// The status bar under the name bar takes its agent by message, not from its creation argument:
// a hero's, henchman's or ally's bar told nothing would show no agent (a placeholder bar and no
// name). A player's bar follows its player number instead (agent 0 here).
FrameId MakeNameBar(FrameId row, uint32_t style, uint32_t agent) {
    const FrameId bar = FrameCreate(row, style | kNameBarStyle, kPtPlayerChildName, &PtNameBarProc, intptr_t(agent), nullptr);
    if (bar && agent) FrameSend(bar, kPtNameBarMsgAgent, agent, 0);
    return bar;
}

void SetColour(FrameId f, Color32 c) {
    FrameSend(f, 74, reinterpret_cast<intptr_t>(&c), 0);
}

// Stacks children from the top of the client area down at their wanted heights.
float Stack(FrameId child, float x, float top, float width) {
    if (!child || !FrameIsShown(child)) return top;
    const FrameSize s = FrameCalcSize(child, FrameSize{width, 0});
    FrameSetRect(child, FramePoint{x, top - s.h}, FrameSize{width, s.h});
    return top - s.h;
}
// The measuring twin of Stack: it skips missing and hidden children by the same test, so the
// height a row asks for matches what its layout later uses.
float Wanted(FrameId child, float width) {
    if (!child || !FrameIsShown(child)) return 0;
    return FrameCalcSize(child, FrameSize{width, 0}).h;
}

// ---- Player row --------------------------------------------------------------------------------

class CPlayerFrame : public CUiFrame {
public:
    // Sets up the row from a PartyPlayerMember. The children come first, because the steps after
    // them send messages to the name bar and the assist button by child id.
    void OnCreate(intptr_t argument) override {
        const PtRowArgs* a = ArgsOf(argument);
        const auto* m = a ? static_cast<const PartyPlayerMember*>(a->entry) : nullptr;
        ED_ASSERT(m != nullptr, kSource, 100);
        if (!m) return;
        // The member record is read during creation and not kept. Later changes arrive as notes
        // that bring their own record.
        m_party = a->party;
        m_player = m->PlayerNumber;
        const bool own = m_player == OwnPlayer();
        // The status menu exists on the local player's own row, in an outpost and not while
        // observing. OnLayout and OnSizeQuery test for the child itself, so they follow this
        // choice without repeating it.
        if (own && MissionCliGetInstanceType() == kInstanceOutpost && !MissionCliIsObserving()) {
            // Static because its address is the menu's creation argument: the record outlives this
            // call.
            static const UiDropMenuButton kStatusButton{&PtStatusButtonProc, 0};
            FrameCreate(m_frame, 0x280, kPtPlayerChildStatus, &UiDropMenuProc, intptr_t(&kStatusButton), nullptr);
        }
        // Made hidden for every player and shown once the player has a target, so ShowAssist and
        // Mark can address it at any time.
        FrameCreate(m_frame, kFrameStyleHidden, kPtPlayerChildAssist, &PtAssistButtonProc, 0, nullptr);
        // Agent 0 makes MakeNameBar skip the agent message; the player number sent next tells this
        // bar whom to follow.
        const FrameId bar = MakeNameBar(m_frame, PtRowStyle(m_frame), 0);
        FrameSend(bar, kPtNameBarMsgPlayer, m_player, 0);
        // Sent after the player number, because the flag note in Control uses that same number
        // message to bring a bar back to active.
        if (!(m->flags & kMemberActive)) FrameSend(bar, kPtNameBarMsgActive, 0, 0);
        // A target named before this row existed sends no further note, so the state is rebuilt
        // here. The button shows for a player with a target, but the mark goes to the one player
        // the service reports as the designating member.
        if (m->designatedAgent) {
            m_target = m->designatedAgent;
            ShowAssist(true);
            const PartyPlayerMember* caller = PartyCliGetDesignatingMember(0);
            Mark(caller && caller->PlayerNumber == m_player);
        }
        // The service lists the heroes of the whole party, so the row picks its own by owner. A
        // null member ends the walk.
        for (uint32_t i = 0; const PartyHeroMember* h = PartyCliGetHeroMember(m_party, i); ++i)
            if (h->owner == m_player) AddHero(h);
        DecideAddHero();
        // kUiPartyWaiting is absent on purpose of pairing: DecideAddHero subscribes to it when it
        // makes the add-hero list and unsubscribes when it destroys it.
        for (uint32_t code : {kUiHeroAdded, kUiPartyHeroAdded, kUiPartyHeroRemoved, kUiPartyDesignated,
                              kUiPartyMemberFlag0Set, kUiPartyMemberFlag0Cleared})
            FrameSubscribe(m_frame, code);
    }

    // A handled notification sets result to 1; one the row does not know leaves the record
    // untouched.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kPtPlayerChildName && n->code == kPtNameBarNotifyClick) {
            NotifyClick(m_frame, PtSelection{kPtSelPlayer, uint32_t(n->wparam), m_player});
        } else if (n->childId == kPtPlayerChildStatus && n->code == 6) {
            // The values 1 and 2 are the ones PtStatusMenuChoose accepts, and 4 and 5 are the
            // kinds PtStatusIconProc receives as its argument. The entries are static, so their
            // addresses stay valid after the send.
            static UiDropMenuEntry on{1, nullptr, &PtStatusIconProc, 4, nullptr};
            static UiDropMenuEntry off{2, nullptr, &PtStatusIconProc, 5, nullptr};
            // The texts are encoded again each time the menu asks for its entries, so the static
            // records do not keep a coded string from an earlier opening.
            on.text = TextEncode(kTextStatusOn);
            off.text = TextEncode(kTextStatusOff);
            FrameSend(n->sender, 70, reinterpret_cast<intptr_t>(&on), 0);
            FrameSend(n->sender, 70, reinterpret_cast<intptr_t>(&off), 0);
        } else if (n->childId == kPtPlayerChildStatus && n->code == 7) {
            PtStatusMenuChoose(uint32_t(n->wparam));
        } else if (n->childId == kPtPlayerChildAssist && n->code == 6) {
            // The stored target may have left the view since it was called, so it is checked
            // before it is selected.
            if (m_target && AgentViewIsValid(m_target)) AgentViewSetSelected(m_target);
        } else if (n->childId >= kPtPlayerHeroChildBase && n->code == kPtRowNotifyClick) {
            // The hero row has already packed owner and agent into its PtSelection, so the record
            // goes up unchanged and the parent sees the same notification code from players and
            // heroes.
            FrameNotify(m_frame, kPtRowNotifyClick, n->wparam, n->lparam);
        } else {
            return;
        }
        n->result = 1;
    }

    // Picks the side of the assist button from where the row stands on the screen. The rectangle
    // is in the parent's coordinates, so the point is mapped through the parent. On a screen 1600
    // wide, a row centred at 300 is left of 800 and sends 1, which puts the button to the right of
    // the row, towards the middle.
    void OnRectChanged(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(argument);
        if (!r) return;
        const FramePoint centre = FrameMapPoint(FrameGetParent(m_frame), FramePoint{r->x + r->width / 2, r->y}, 0);
        const bool left = centre.x < FrameGetScreenSize().w / 2;
        FrameSend(FrameFindChild(m_frame, kPtPlayerChildAssist), kPtAssistMsgSetSide, left ? 1 : 0, 0);
    }

    // Works from the top edge down: the line with status button and name bar, then the heroes in
    // slot order, then the add-hero list. The order and the heights must stay in step with
    // OnSizeQuery.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth;
        float top = rec->clientHeight;
        const FrameId status = FrameFindChild(m_frame, kPtPlayerChildStatus);
        float x = 0;
        // Measured at the full width even when the status button narrows the bar, just as
        // OnSizeQuery does, so both arrive at the same line height.
        const float barH = Wanted(FrameFindChild(m_frame, kPtPlayerChildName), w);
        const float lineH = std::max(barH, status ? kStatusSize : 0.0f);
        if (status) {
            FrameSetRect(status, FramePoint{0, top - kStatusSize}, FrameSize{kStatusSize, kStatusSize});
            x = kStatusSize;
        }
        const FrameId bar = FrameFindChild(m_frame, kPtPlayerChildName);
        FrameSetRect(bar, FramePoint{x, top - barH}, FrameSize{w - x > 0 ? w - x : 0, barH});
        const FrameId assist = FrameFindChild(m_frame, kPtPlayerChildAssist);
        const bool right = FrameSend(assist, kPtAssistMsgSide, 0, 0) != 0;
        // The assist button lies outside the client area, at x = w on the right or at -32 on the
        // left, centred on the bar. With top 100 and a bar 24 high it starts at 100 - 12 - 8 = 80
        // and ends at 96, around the bar's middle at 88.
        FrameSetRect(assist, FramePoint{right ? w : -kAssistW, top - barH / 2 - kAssistH / 2},
                     FrameSize{kAssistW, kAssistH});
        top -= lineH;
        for (uint32_t agent : m_slots)
            if (agent) top = Stack(FrameFindChild(m_frame, agent + kPtPlayerHeroChildBase), 0, top, w);
        Stack(FrameFindChild(m_frame, kPtPlayerChildAddHero), 0, top, w);
    }
    // Adds up what OnLayout stacks. A bar 20 high beside a status button counts as 23, and two
    // hero rows of 20 bring the row to 63. The assist button is left out because it stands beside
    // the row.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float w = q->availableWidth;
        float h = std::max(Wanted(FrameFindChild(m_frame, kPtPlayerChildName), w),
                           FrameFindChild(m_frame, kPtPlayerChildStatus) ? kStatusSize : 0.0f);
        for (uint32_t agent : m_slots)
            if (agent) h += Wanted(FrameFindChild(m_frame, agent + kPtPlayerHeroChildBase), w);
        h += Wanted(FrameFindChild(m_frame, kPtPlayerChildAddHero), w);
        *q->answer = FrameSize{w, h};
    }

    // Returns 1 for a message it has dealt with, even when the note concerns another party or
    // player, and 0 to let the instance code see it. What wparam points to depends on the code.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        switch (code) {
        case kPtRowMsgSelection: {
            const auto* s = reinterpret_cast<const PtSelection*>(wparam);
            if (!s) return 1;
            if (s->kind == kPtSelPlayer && s->key == m_player) {
                FrameSend(FrameFindChild(m_frame, kPtPlayerChildName), kPtNameBarMsgSelected, s->selected, 0);
            } else if (s->kind == kPtSelHero) {
                uint32_t owner = 0, hero = 0;
                // A hero key holds the owner's player number and the hero's agent, so a row can
                // tell from the key alone whether the hero is one of its own.
                PtUnpackPair(s->key, &owner, &hero);
                if (owner != m_player) return 1;
                // Remembered so that RemoveHero can tell the parent when the selected hero goes
                // away.
                m_selectedHero = s->selected ? hero : 0;
                SendSelection(FrameFindChild(m_frame, hero + kPtPlayerHeroChildBase), kPtRowMsgSelection, *s);
            }
            return 1;
        }
        case kUiPartyHeroAdded: {
            const auto* n = reinterpret_cast<const PartyPointerNote*>(wparam);
            const auto* h = n ? static_cast<const PartyHeroMember*>(n->pointer) : nullptr;
            // Such notes reach the rows of other players too, so both the party and the owner are
            // compared before a hero is taken in.
            if (!h || n->party != m_party || h->owner != m_player) return 1;
            AddHero(h);
            FrameInvalidateSize(m_frame);
            return 1;
        }
        case kUiPartyHeroRemoved:
            // The words are party, hero agent and owner, in that order.
            if (words && words[0] == m_party && words[2] == m_player) RemoveHero(words[1]);
            return 1;
        case kUiPartyMemberFlag0Set:
        case kUiPartyMemberFlag0Cleared: {
            const auto* n = reinterpret_cast<const PartyPointerNote*>(wparam);
            const auto* m = n ? static_cast<const PartyPlayerMember*>(n->pointer) : nullptr;
            if (!m || n->party != m_party || m->PlayerNumber != m_player) return 1;
            const FrameId bar = FrameFindChild(m_frame, kPtPlayerChildName);
            // For an active member the player number is sent again; for an inactive one the bar is
            // told so and the assist button goes. m_target keeps its value, but a hidden button
            // cannot be pressed.
            if (m->flags & kMemberActive) {
                FrameSend(bar, kPtNameBarMsgPlayer, m_player, 0);
            } else {
                FrameSend(bar, kPtNameBarMsgActive, 0, 0);
                ShowAssist(false);
            }
            return 1;
        }
        case kUiPartyDesignated:
            if (!words) return 1;
            // Word 2 names the player whose target is dropped and is tested before word 0, the
            // caller. For example {5, 900, 7} makes row 5 show its button for agent 900 and take
            // the mark, hides the button of row 7, and takes the mark off the other rows.
            if (words[2] == m_player) {
                m_target = 0;
                ShowAssist(false);
            } else if (words[0] == m_player) {
                m_target = words[1];
                ShowAssist(true);
                Mark(true);
            } else {
                Mark(false);
            }
            return 1;
        case kUiPartyWaiting: {
            const FrameId list = FrameFindChild(m_frame, kPtPlayerChildAddHero);
            // The add-hero list is hidden while the party waits and comes back when the first word
            // is 0. A note without a record changes nothing.
            if (list && words) FrameShow(list, words[0] == 0 ? 1 : 0);
            return 1;
        }
        case kUiHeroAdded:
            // A first hero in the roster can make the add-hero list necessary, so the whole
            // decision is taken again.
            DecideAddHero();
            return 1;
        default:
            return 0;
        }
    }

    // Hero agents in display order, packed from index 0 with zeros behind them. AddHero fills the
    // first zero and RemoveHero closes the gap; the index is also the slot number a hero row is
    // told. Public for PtPlayerRowGetSlots.
    uint32_t m_slots[kPtPlayerHeroSlots] = {};

private:
    // Read as a struct and not as words because of alignment: where pointers take 8 bytes, the
    // pointer starts at offset 8, behind 4 bytes of padding.
    struct PartyPointerNote {
        uint32_t party;
        const void* pointer;
    };

    // Refuses a hero before anything is created, with a log line and no change to the row. The
    // slot is written after the child frame exists, so a failed creation leaves the list as it
    // was.
    void AddHero(const PartyHeroMember* h) {
        const uint32_t* free = std::find(std::begin(m_slots), std::end(m_slots), 0u);
        if (free == std::end(m_slots)) {
            LogReport(LogProblem, kSource, 110, "hero %u of player %u beyond the seven hero slots", h->agentId,
                      m_player);
            return;
        }
        // Both the slots and the child frames are searched, since a second child under the same id
        // would make later lookups by id ambiguous.
        if (std::find(std::begin(m_slots), std::end(m_slots), h->agentId) != std::end(m_slots) ||
            FrameFindChild(m_frame, h->agentId + kPtPlayerHeroChildBase)) {
            LogReport(LogProblem, kSource, 111, "hero %u of player %u listed twice", h->agentId, m_player);
            return;
        }
        // Zero marks a free slot and so cannot be an entry. An id so large that adding the child
        // base overflows 32 bits would wrap round to a low child id and could meet one of the
        // row's fixed children.
        if (h->agentId == 0 || h->agentId > 0xFFFFFFFFu - kPtPlayerHeroChildBase) {
            LogReport(LogProblem, kSource, 112, "hero agent %u cannot be listed", h->agentId);
            return;
        }
        const PtRowArgs args{m_party, h};
        const uint32_t style = (FrameGetStyle(m_frame) & kRowStyleMask) | kNameBarStyle;
        const FrameId row = FrameCreate(m_frame, style, h->agentId + kPtPlayerHeroChildBase, &PtHeroRowProc,
                                        reinterpret_cast<intptr_t>(&args), nullptr);
        if (!row) return;
        const uint32_t slot = uint32_t(free - m_slots);
        // From here the hero counts as listed: layout and size query walk the slots, not the child
        // frames.
        m_slots[slot] = h->agentId;
        FrameSend(row, kPtHeroMsgSlot, slot, 0);
        FrameInvalidateLayout(m_frame);
    }
    // Takes a hero out in a fixed order: the selection is given up while the hero is still listed,
    // then the child goes, then the later heroes move up. An agent that is not listed, or 0, is
    // logged and changes nothing.
    void RemoveHero(uint32_t agent) {
        uint32_t* at = agent ? std::find(std::begin(m_slots), std::end(m_slots), agent) : std::end(m_slots);
        if (at == std::end(m_slots)) {
            LogReport(LogProblem, kSource, 120, "hero %u of player %u removed but not listed", agent, m_player);
            return;
        }
        if (m_selectedHero == agent) {
            // Cleared before the parent hears of it, so a selection message that comes back during
            // the notification does not meet the old value.
            m_selectedHero = 0;
            const uint32_t key = PtPackServerPair(m_player, agent);
            // Selected is 0 here: the same notification that reports a click also reports that the
            // selection is gone. A key of 0 means there is no pair to report.
            if (key) NotifyClick(m_frame, PtSelection{kPtSelHero, 0, key});
        }
        FrameDestroy(FrameFindChild(m_frame, agent + kPtPlayerHeroChildBase));
        // Closes the gap and tells the moved heroes their new slots. From {11, 12, 13}, removing
        // 11 sends slot 0 to hero 12 and slot 1 to hero 13. The loop stops one short of the end
        // because it reads p[1].
        for (uint32_t* p = at; p + 1 < std::end(m_slots); ++p) {
            *p = p[1];
            if (*p)
                FrameSend(FrameFindChild(m_frame, *p + kPtPlayerHeroChildBase), kPtHeroMsgSlot, uint32_t(p - m_slots),
                          0);
        }
        // The shift leaves the last slot with its old value, which would be a duplicate if the
        // array had been full.
        m_slots[kPtPlayerHeroSlots - 1] = 0;
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
    }
    void ShowAssist(bool on) { FrameShow(FrameFindChild(m_frame, kPtPlayerChildAssist), on ? 1 : 0); }
    void Mark(bool on) { FrameSend(FrameFindChild(m_frame, kPtPlayerChildAssist), kPtAssistMsgMark, on ? 1 : 0, 0); }

    // Brings the add-hero list in line with the present state and can be called again at any time:
    // it acts when the wish and the existing child differ. The list and the subscription to the
    // waiting note are made and dropped together.
    void DecideAddHero() {
        uint32_t cursor = 0;
        // Wanted on the own row, in an outpost whose map flags do not forbid heroes, and with at
        // least one hero in the roster. The enumeration is asked for its first entry and no more.
        const bool want = m_player == OwnPlayer() && MissionCliGetInstanceType() == kInstanceOutpost &&
                          !(MissionCliGetMapFlags() & kMapNoHeroes) && CharCliHeroEnumRoster(&cursor) != nullptr;
        const FrameId list = FrameFindChild(m_frame, kPtPlayerChildAddHero);
        if (want && !list) {
            FrameCreate(m_frame, 0x300, kPtPlayerChildAddHero, &PtHeroAddListProc, 0, nullptr);
            FrameSubscribe(m_frame, kUiPartyWaiting);
            // The party may already be waiting when the list is made, and the note for that has
            // passed, so the state is asked for directly.
            if (PartyCliIsWaiting()) FrameShow(FrameFindChild(m_frame, kPtPlayerChildAddHero), 0);
        } else if (!want && list) {
            FrameDestroy(list);
            FrameUnsubscribe(m_frame, kUiPartyWaiting);
        }
        FrameInvalidateSize(m_frame);
    }

    uint32_t m_party = 0, m_player = 0, m_selectedHero = 0, m_target = 0;
};

// ---- Hero row ---------------------------------------------------------------------------------

class CHeroFrame : public CUiFrame {
public:
    // Sets up the row from a PartyHeroMember. Three ids are kept for different uses: the agent for
    // the bar, the selection key and the commander's state notes, the hero id for opening and
    // closing the commander, and the owner to tell own heroes from others.
    void OnCreate(intptr_t argument) override {
        const PtRowArgs* a = ArgsOf(argument);
        const auto* h = a ? static_cast<const PartyHeroMember*>(a->entry) : nullptr;
        ED_ASSERT(h != nullptr, kSource, 200);
        if (!h) return;
        m_agent = h->agentId;
        m_hero = h->heroId;
        m_owner = h->owner;
        uint32_t style = PtRowStyle(m_frame);
        // In an outpost the hero's bar goes without this style bit; elsewhere the row's style
        // passes through unchanged.
        if (MissionCliGetInstanceType() == kInstanceOutpost) style &= ~kNameBarTrackValid;
        MakeNameBar(m_frame, style, m_agent);
        // Heroes of other players get no button, and without it no need for the commander notes
        // either.
        if (m_owner == OwnPlayer()) {
            const FrameId btn = FrameCreate(m_frame, 0, kPtHeroChildButton, &PtAgentCommanderBtnProc, 0, nullptr);
            uint32_t open = 0;
            const CommanderQuery query{m_agent, &open};
            // The commander window may have been open before this row was made. The question
            // fetches the present state, and the two subscriptions below keep the button in step
            // from then on.
            FrameBroadcast(kHeroCommanderQuery, reinterpret_cast<intptr_t>(&query), 0);
            FrameSend(btn, 71, open ? 1 : 0, 0);
            FrameSubscribe(m_frame, kHeroCommanderClosed);
            FrameSubscribe(m_frame, kHeroCommanderOpened);
        }
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kPtHeroChildName && n->code == kPtNameBarNotifyClick) {
            const uint32_t key = PtPackServerPair(m_owner, m_agent);
            if (key) NotifyClick(m_frame, PtSelection{kPtSelHero, uint32_t(n->wparam), key});
        } else if (n->childId == kPtHeroChildButton && (n->code == 7 || n->code == 8)) {
            // Code 7 opens the commander and 8 closes it. Both name the hero by hero id, while the
            // notes that come back name it by agent.
            FrameBroadcast(n->code == 7 ? kHeroCommanderOpen : kHeroCommanderClose, intptr_t(m_hero), 0);
        } else {
            return;
        }
        n->result = 1;
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const FrameId btn = FrameFindChild(m_frame, kPtHeroChildButton);
        if (btn) FrameSetRect(btn, FramePoint{0, rec->clientHeight - kButton}, FrameSize{kButton, kButton});
        // The 22 units for button and gap are kept free even without a button, so the bars of own
        // and foreign heroes start at the same x.
        const float x = kButton + kGap;
        const FrameId bar = FrameFindChild(m_frame, kPtHeroChildName);
        const float h = Wanted(bar, rec->clientWidth - x);
        FrameSetRect(bar, FramePoint{x, rec->clientHeight - h}, FrameSize{std::max(0.0f, rec->clientWidth - x), h});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // Measured at the width OnLayout will give the bar, available width less 22. The button
        // sets a floor of 20 where there is one.
        const float h = Wanted(FrameFindChild(m_frame, kPtHeroChildName), q->availableWidth - kButton - kGap);
        *q->answer =
            FrameSize{q->availableWidth, std::max(h, FrameFindChild(m_frame, kPtHeroChildButton) ? kButton : 0.0f)};
    }
    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kPtHeroMsgSlot:
            // Slots count from 0 and the button text from 1, so slot 0 shows 1. The slot is stored
            // even without a button, because PtHeroRowGetSlot reads it.
            m_slot = int32_t(wparam);
            if (const FrameId btn = FrameFindChild(m_frame, kPtHeroChildButton))
                CtlBtnSetText(btn, TextEncodeParams(kTextSlot, uint32_t(kTextParamNum1), uint32_t(m_slot + 1),
                                                    uint32_t(kTextParamEnd)));
            return 1;
        case kPtRowMsgSelection: {
            const auto* s = reinterpret_cast<const PtSelection*>(wparam);
            // Both halves stay 0 without a record, and the test below checks the record again
            // before it uses them.
            uint32_t owner = 0, hero = 0;
            if (s) PtUnpackPair(s->key, &owner, &hero);
            if (s && s->kind == kPtSelHero && owner == m_owner && hero == m_agent)
                FrameSend(FrameFindChild(m_frame, kPtHeroChildName), kPtNameBarMsgSelected, s->selected, 0);
            return 1;
        }
        case kHeroCommanderClosed:
        case kHeroCommanderOpened:
            // The note passes the agent by value in wparam, so it must not be read as an address.
            // The test for a non-zero agent keeps a row that was never set up from matching a note
            // for agent 0.
            if (m_agent && uint32_t(wparam) == m_agent)
                FrameSend(FrameFindChild(m_frame, kPtHeroChildButton), 71, code == kHeroCommanderOpened ? 1 : 0, 0);
            return 1;
        default:
            return 0;
        }
    }
    // Stays -1 until the player row sends the first slot, and so tells "not placed yet" from slot
    // 0.
    int32_t m_slot = -1;

private:
    uint32_t m_agent = 0, m_hero = 38, m_owner = 0;
};

// ---- Henchman row -----------------------------------------------------------------------------

class CHenchmanFrame : public CUiFrame {
public:
    // The entry is a PartyAgentMember, whose id is the agent itself. That one number serves both
    // the name bar and the selection key.
    void OnCreate(intptr_t argument) override {
        const PtRowArgs* a = ArgsOf(argument);
        const auto* m = a ? static_cast<const PartyAgentMember*>(a->entry) : nullptr;
        ED_ASSERT(m != nullptr, kSource, 300);
        if (!m) return;
        m_agent = m->id;
        MakeNameBar(m_frame, PtRowStyle(m_frame), m_agent);
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != 0 || n->code != kPtNameBarNotifyClick) return;
        // The key is the bare agent, without an owner as in a hero's key; the kind is what tells
        // the two forms apart.
        NotifyClick(m_frame, PtSelection{kPtSelHenchman, uint32_t(n->wparam), m_agent});
        n->result = 1;
    }
    // The bar fills the row completely, which fits because OnSizeQuery answers with exactly the
    // bar's height.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (rec)
            FrameSetRect(FrameFindChild(m_frame, 0), FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer)
            *q->answer = FrameSize{q->availableWidth, Wanted(FrameFindChild(m_frame, 0), q->availableWidth)};
    }
    intptr_t Control(uint32_t code, intptr_t wparam) {
        if (code != kPtRowMsgSelection) return 0;
        const auto* s = reinterpret_cast<const PtSelection*>(wparam);
        // A row compares kind and key and ignores selections meant for others, so the sender can
        // pass one record to all its rows.
        if (s && s->kind == kPtSelHenchman && s->key == m_agent)
            FrameSend(FrameFindChild(m_frame, 0), kPtNameBarMsgSelected, s->selected, 0);
        return 1;
    }

private:
    uint32_t m_agent = 0;
};

// ---- Team agent row ---------------------------------------------------------------------------

class CTeamAgentFrame : public CUiFrame {
public:
    // Serves pets and other allied agents alike; here the entry points to a bare agent id. The
    // button is made in either case and Refresh decides whether it shows, since an agent can turn
    // out to be a pet later.
    void OnCreate(intptr_t argument) override {
        const PtRowArgs* a = ArgsOf(argument);
        const auto* id = a ? static_cast<const uint32_t*>(a->entry) : nullptr;
        ED_ASSERT(id != nullptr, kSource, 400);
        if (!id) return;
        m_agent = *id;
        MakeNameBar(m_frame, PtRowStyle(m_frame), m_agent);
        FrameCreate(m_frame, 0, kPtTeamAgentChildButton, &PtAgentCommanderBtnProc, 0, nullptr);
        Refresh();
        // kPetNumberQuery is among them because this row is the one that answers it, with the
        // number Refresh worked out.
        for (uint32_t code : {kPetCommanderClosed, kPetCommanderOpened, kPetNumberQuery, uint32_t(kUiPetAdded)})
            FrameSubscribe(m_frame, code);
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        // The row takes up notifications from its button alone; those of the name bar are left
        // without a result and start no selection here.
        if (!n || n->childId != kPtTeamAgentChildButton || (n->code != 7 && n->code != 8)) return;
        // Closing expects the address of a record whose first word is the agent, while opening
        // takes the agent by value. Mixing them up would make a receiver treat an agent id as an
        // address.
        uint32_t word[1] = {m_agent};
        if (n->code == 7)
            FrameBroadcast(kPetCommanderOpen, intptr_t(m_agent), 0);
        else
            FrameBroadcast(kPetCommanderClose, reinterpret_cast<intptr_t>(word), 0);
        n->result = 1;
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const FrameId btn = FrameFindChild(m_frame, kPtTeamAgentChildButton);
        float x = 0;
        // The bar moves right by 22 for a pet, whose button shows, and starts at the left edge for
        // an agent without one.
        if (FrameIsShown(btn)) {
            FrameSetRect(btn, FramePoint{0, rec->clientHeight - kButton}, FrameSize{kButton, kButton});
            x = kButton + kGap;
        }
        const FrameId bar = FrameFindChild(m_frame, kPtTeamAgentChildName);
        const float h = Wanted(bar, rec->clientWidth - x);
        FrameSetRect(bar, FramePoint{x, rec->clientHeight - h}, FrameSize{std::max(0.0f, rec->clientWidth - x), h});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float h = Wanted(FrameFindChild(m_frame, kPtTeamAgentChildName), q->availableWidth - kButton - kGap);
        *q->answer =
            FrameSize{q->availableWidth, std::max(h, FrameIsShown(FrameFindChild(m_frame, 1)) ? kButton : 0.0f)};
    }
    intptr_t Control(uint32_t code, intptr_t wparam) {
        auto* words = reinterpret_cast<uint32_t*>(wparam);
        switch (code) {
        case kPetCommanderClosed:
        case kPetCommanderOpened:
            if (m_agent && uint32_t(wparam) == m_agent)
                FrameSend(FrameFindChild(m_frame, kPtTeamAgentChildButton), 71, code == kPetCommanderOpened ? 1 : 0, 0);
            return 1;
        case kPetNumberQuery: {
            // {pet, the number word's address}
            const auto* ask = reinterpret_cast<const CommanderQuery*>(wparam);
            // The answer is written into the asker's word when the agent matches; the other rows
            // leave it alone, so the asker's preset value survives when no row fits.
            if (ask && ask->agent == m_agent && ask->answer) *ask->answer = m_number;
            return 1;
        }
        case kUiPetAdded:
            // An agent already listed has been added as a pet: button, number and state are worked
            // out again, and the parent is given the agent id so it can react as well.
            if (words && words[0] == m_agent) {
                Refresh();
                FrameNotify(m_frame, kPtRowNotifyRefresh, m_agent, 0);
            }
            return 1;
        default:
            return 0;
        }
    }
    // Pets are numbered after the hero agents. It is 0 until Refresh has found the agent to be a
    // pet. Public for PtTeamAgentRowGetNumber.
    uint32_t m_number = 0;

private:
    // Shows the button for pets and gives it its number and state. With 3 hero agents, the second
    // pet in the list gets 3 + 2 = 5. For an agent that is not a pet it hides the button and
    // stops.
    void Refresh() {
        CharCliPet pet{};
        const bool isPet = CharCliPetFind(m_agent, &pet) != 0;
        const FrameId btn = FrameFindChild(m_frame, kPtTeamAgentChildButton);
        FrameShow(btn, isPet ? 1 : 0);
        if (!isPet) return;
        uint32_t position = 0, cursor = 0;
        bool found = false;
        // The enumeration ends with 0 and the count starts at 1, so position is the pet's place in
        // the list once the loop breaks on a match.
        while (const uint32_t a = CharCliEnumPetAgents(&cursor)) {
            ++position;
            if (a == m_agent) {
                found = true;
                break;
            }
        }
        if (!found) LogReport(LogProblem, kSource, 410, "pet %u missing from the pet list", m_agent);
        // A pet that the list lacks has been logged and gets the bare hero count, not the length
        // of the list the loop has run through.
        m_number = CharCliGetHeroAgentCount() + (found ? position : 0);
        CtlBtnSetText(btn, TextEncodeParams(kTextSlot, uint32_t(kTextParamNum1), m_number, uint32_t(kTextParamEnd)));
        uint32_t open = 0;
        const CommanderQuery query{m_agent, &open};
        // The button may have just appeared while the commander was already open, so its state is
        // asked for, as in a hero row.
        FrameBroadcast(kPetCommanderQuery, reinterpret_cast<intptr_t>(&query), 0);
        FrameSend(btn, 71, open ? 1 : 0, 0);
    }

    uint32_t m_agent = 0;
};

// ---- Party entry ------------------------------------------------------------------------------

// The member lines of a party, for the entry's tooltip.
class CPartyEntryTip : public IUiTipSource {
public:
    // Holds the party id and no member pointers, so the tip can outlast changes to the party.
    explicit CPartyEntryTip(uint32_t party) : m_party(party) {}
    static IUiTipSource* Make(const void* block) {
        // The block is the one Recount builds: word 0 is this function, word 1 the party. The two
        // places must keep the same layout.
        const auto* words = static_cast<const uintptr_t*>(block);
        void* mem = MemAlloc(sizeof(CPartyEntryTip), 0, kSource, __LINE__);
        return new (mem) CPartyEntryTip(uint32_t(words[1]));
    }
    // The object lives in MemAlloc memory through placement new, so the destructor is called by
    // hand and the memory goes back through MemFree. Bit 0 of flags says whether to free it.
    void Destroy(uint32_t flags) override {
        this->~CPartyEntryTip();
        if (flags & 1) MemFree(this);
    }
    // Reads the members afresh on each call and joins their lines. A party of player A with one
    // hero, player B and a henchman gives A, A's hero, B, henchman. A party without members gives
    // an empty string, never null.
    const wchar_t* GetText() override {
        CodedString text = nullptr;
        auto line = [&text](TextId id, uint32_t agent, const wchar_t* name) {
            const CodedString l =
                TextEncodeParams(id, uint32_t(kTextParamCoded1), GmAgentProfessionText(agent, 1),
                                 uint32_t(kTextParamCoded1 + 1), name ? name : L"", uint32_t(kTextParamEnd));
            // The line break goes in front of each line after the first, so the text has none at
            // its start or end.
            text = text ? TextConcat(TextConcat(text, TextEncode(kTextLineBreak)), l) : l;
        };
        for (uint32_t i = 0; const PartyPlayerMember* p = PartyCliGetPlayerMember(m_party, i); ++i) {
            line(kTextMemberLine, CharCliGetPlayerAgent(p->PlayerNumber), CharCliGetPlayerName(p->PlayerNumber));
            // The hero list covers the whole party, so it is walked once per player and filtered
            // by owner, which puts heroes under their player.
            for (uint32_t k = 0; const PartyHeroMember* h = PartyCliGetHeroMember(m_party, k); ++k)
                if (h->owner == p->PlayerNumber) line(kTextHeroLine, h->agentId, CharCliGetAgentName(h->agentId));
        }
        for (uint32_t i = 0; const PartyAgentMember* m = PartyCliGetAgentMember(m_party, i); ++i)
            line(kTextMemberLine, m->id, CharCliGetAgentName(m->id));
        return text ? text : L"";
    }
    uint32_t OnMessage(uint32_t code, intptr_t, intptr_t) override { return PtIsPartyChangeMsg(code); }
    void GetCodes(Array<uint32_t>* codes) override {
        for (uint32_t c : kPtPartyChangeCodes) codes->Add(c);
    }

private:
    uint32_t m_party;
};

// One party in an invitation list, shown by its first member's name and, from two members up, the
// member count. The style decides whether it stands for a received or a sent invitation, and that
// kind goes out with its clicks and is required of incoming selections.
class CPartyEntryFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const PtRowArgs* a = ArgsOf(argument);
        ED_ASSERT(a != nullptr, kSource, 500);
        if (!a) return;
        m_party = a->party;
        const FrameId sel = FrameCreate(m_frame, 0, kPtEntryChildSelection, &GmCtlSelectionProc, 0, L"Selection");
        // Layer -1 puts the selection highlight beneath the name and the count.
        FrameSetLayer(sel, -1);
        // The row takes the presses and the hover itself: its name and count let the mouse through.
        const FrameId name = FrameCreate(m_frame, 0x8000, kPtEntryChildName, &GmAgentLabelProc, 0, L"NameProf");
        const FrameId count = FrameCreate(m_frame, 0x88000, kPtEntryChildCount, &CtlTextProc, 0, L"TxtCount");
        for (FrameId f : {name, count})
            if (f) FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
        FrameSubscribe(m_frame, kNoteSelectedAgent);
        PtSubscribePartyChanges(m_frame);
        // These three fill in what the children show and need them to exist; afterwards the party
        // notes and the selection message call them again.
        RefreshLeader();
        Recount();
        Colour(false);
    }
    // A left press first broadcasts the first member's player number, with 3 for a double click
    // and 6 for a single one, then selects the entry. A party without members skips the broadcast
    // but can still be selected.
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0 || !m->over) return;
        if (const PartyPlayerMember* p = PartyCliGetPlayerMember(m_party, 0)) {
            uint32_t note[2] = {(m->doubleClick & 1) ? 3u : 6u, p->PlayerNumber};
            FrameBroadcast(kNotePressPlayer, reinterpret_cast<intptr_t>(note), 0);
        }
        NotifyClick(m_frame, PtSelection{Kind(), 1, m_party});
    }
    void OnMouseHover(intptr_t argument) override {
        FrameSend(FrameFindChild(m_frame, kPtEntryChildSelection), 70, argument ? 1 : 0, 0);
    }
    // The tooltip placement swaps its two values depending on which half of the screen the row's
    // middle lies in; a middle exactly on the centre line counts as left.
    void OnRectChanged(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(argument);
        if (!r) return;
        const FramePoint centre = FrameMapPoint(FrameGetParent(m_frame), FramePoint{r->x + r->width / 2, r->y}, 0);
        if (centre.x > FrameGetScreenSize().w / 2)
            FrameSetTooltipPlacement(m_frame, 10, 12, FramePoint{0, 0});
        else
            FrameSetTooltipPlacement(m_frame, 12, 10, FramePoint{0, 0});
    }
    void OnLayout(intptr_t argument) override {
        // When a form was found, the form places the children and this method must not move them.
        // The code below is the fallback without one.
        if (m_formSet) return;
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const FrameId count = FrameFindChild(m_frame, kPtEntryChildCount);
        const float cw = FrameIsShown(count) ? 24.0f : 0.0f;
        FrameSetRect(FrameFindChild(m_frame, kPtEntryChildSelection), FramePoint{0, 0},
                     FrameSize{rec->clientWidth, rec->clientHeight});
        // With a client 200 wide and the count shown, the name runs from 4 for 168 units, up to
        // 172, where the 24 wide count begins and leaves 4 at the right edge. A very narrow row
        // gets a width of 0, not a negative one.
        FrameSetRect(FrameFindChild(m_frame, kPtEntryChildName), FramePoint{4, 0},
                     FrameSize{std::max(0.0f, rec->clientWidth - 8 - cw), rec->clientHeight});
        if (cw > 0) FrameSetRect(count, FramePoint{rec->clientWidth - 4 - cw, 0}, FrameSize{cw, rec->clientHeight});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        // A height already in the answer is kept. Otherwise the name decides, with a floor of 20
        // and a margin of 4: a name 16 high gives 24.
        if (!q || !q->answer || q->answer->h > 0) return;
        const float h = FrameCalcSize(FrameFindChild(m_frame, kPtEntryChildName), FrameSize{q->availableWidth, 0}).h;
        *q->answer = FrameSize{q->availableWidth, std::max(h, 20.0f) + 4};
    }
    intptr_t Control(uint32_t code, intptr_t wparam) {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        if (code == kPtRowMsgSelection) {
            const auto* s = reinterpret_cast<const PtSelection*>(wparam);
            // Key and kind must both fit: the key is a party id and says nothing about whether the
            // selection is in the received or the sent list.
            if (!s || s->key != m_party || s->kind != Kind()) return 1;
            FrameSend(FrameFindChild(m_frame, kPtEntryChildSelection), 71, s->selected, 0);
            Colour(s->selected != 0);
            return 1;
        }
        if (code == kNoteSelectedAgent) {
            const uint32_t agent = words ? words[0] : 0;
            // When an agent is selected elsewhere in the interface and belongs to a player of this
            // party, the entry asks to be selected as if clicked. Player 0 means the agent is no
            // player; index is there because the lookup wants it and is not used.
            const uint32_t player = PtAgentPlayerNumber(agent);
            uint32_t index = 0;
            if (player && PartyCliFindPlayerMember(m_party, player, &index))
                NotifyClick(m_frame, PtSelection{Kind(), 1, m_party});
            return 1;
        }
        if (PtIsPartyChangeMsg(code)) {
            if (!words || words[0] != m_party) return 1;
            Recount();
            // Member 0 is the name shown, and a removal is the change after which it is read
            // again; the count is redone for all of these notes.
            if (code == kUiPartyPlayerRemoved) RefreshLeader();
            return 1;
        }
        return 0;
    }
    // Null until the first Recount, then one of its two literals. Public for PtPartyEntryGetForm.
    const wchar_t* m_form = nullptr;

private:
    uint32_t Kind() const { return (FrameGetStyle(m_frame) & kPtRowStyleReceived) ? kPtSelReceived : kPtSelSent; }
    void RefreshLeader() {
        const PartyPlayerMember* p = PartyCliGetPlayerMember(m_party, 0);
        FrameSend(FrameFindChild(m_frame, kPtEntryChildName), kGmAgentLabelMsgPlayer, p ? p->PlayerNumber : 0, 0);
    }
    // Brings count, form and tooltip in line with the party's size. At two members the count and
    // the member tooltip appear; below that both go and the form without a count is used.
    void Recount() {
        const uint32_t size = PtPartyGetSize(m_party);
        const bool counted = size >= 2;
        const wchar_t* form = counted ? L"PartyEntry" : L"PartyEntry-NoCount";
        // Compares addresses, not text, which works because m_form holds one of these two literals
        // or null. The form is set when the entry crosses the limit of two, not on each recount.
        if (form != m_form) {
            m_form = form;
            m_formSet = FrameSetForm(m_frame, form) != 0;
        }
        const FrameId count = FrameFindChild(m_frame, kPtEntryChildCount);
        FrameShow(count, counted ? 1 : 0);
        if (counted) {
            CtlTextSetText(count,
                           TextEncodeParams(kTextCount, uint32_t(kTextParamNum1), size, uint32_t(kTextParamEnd)));
            const uintptr_t block[3] = {reinterpret_cast<uintptr_t>(&CPartyEntryTip::Make), m_party, 0};
            FrameSetTooltip(m_frame, 0, &UiTipObjectProc, block, sizeof block);
        } else {
            FrameClearTooltip(m_frame);
        }
        FrameInvalidateLayout(m_frame);
    }
    // Name and count take the same colour, but by different messages, since one is an agent label
    // and the other a plain text.
    void Colour(bool selected) {
        const Color32 c = selected ? kPtEntrySelected : kPtEntryNormal;
        FrameSend(FrameFindChild(m_frame, kPtEntryChildName), kGmAgentLabelMsgColour, reinterpret_cast<intptr_t>(&c),
                  0);
        SetColour(FrameFindChild(m_frame, kPtEntryChildCount), c);
    }

    uint32_t m_party = 0;
    // Tells OnLayout whether a form places the children. A failed FrameSetForm leaves it false and
    // the fixed layout takes over.
    bool m_formSet = false;
};

// ---- Assist button ----------------------------------------------------------------------------

class CAssistButtonFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, 0x80000, 0, &CtlTextProc, 0, nullptr);
        // The label must let the mouse through, or presses on the key name would not reach the
        // button beneath.
        FrameSetMouseFlags(FrameFindChild(m_frame, 0), 0, 0xFFFFFFFFu);
        FrameSubscribe(m_frame, kFrameMsgBindings);
        Relabel();
    }
    // The label names the key bound to the assist action, so it is looked up again here as well as
    // at creation.
    void OnKeyState() override { Relabel(); }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // The length of the text decides whether the label shows, so the text child's notification
        // leads to a new look at it.
        if (n && n->childId == 0 && n->code == 6) ShowLabel();
    }
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0) return;
        m_pressed = true;
        FrameInvalidate(m_frame);
    }
    void OnMouseUp(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        // A release counts when the press began on this button. Let go elsewhere, the button just
        // springs back; over the button it sends 6, on which the player row selects its target.
        if (!m || m->button != 0 || !m_pressed) return;
        m_pressed = false;
        FrameInvalidate(m_frame);
        if (m->over) FrameNotify(m_frame, 6, 0, 0);
    }
    void OnDraw(intptr_t argument) override {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (!d || s_assistImages == HFrameImageList::None) return;
        FrameRect r = d->client;
        if (m_pressed) {
            // A pressed button is drawn a tenth larger on every side: 32 by 16 becomes 38.4 by
            // 19.2. The frame's own rectangle stays as it is.
            const float dx = (r.x2 - r.x1) * 0.1f, dy = (r.y2 - r.y1) * 0.1f;
            r = FrameRect{r.x1 - dx, r.y1 - dy, r.x2 + dx, r.y2 + dy};
        }
        // The cell number is made arithmetically from the state bits, so changing the values of
        // the mark and side bits would pick other pictures.
        FrameAddImageListCell(m_frame, r, s_assistImages, (m_state & kPtAssistBitMarked) * 2 + ((m_state >> 1) & 1), 0,
                              nullptr);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // The label sits where the picture has room for it: 20 wide from x 12 when the button is
        // right of the row, 18 wide from 0 when it is left.
        const FrameRect r = (m_state & kPtAssistBitRight) ? FrameRect{12, 0, 32, 13} : FrameRect{0, 0, 18, 13};
        FrameSetRect(FrameFindChild(m_frame, 0), FramePoint{r.x1, r.y1}, FrameSize{r.x2 - r.x1, r.y2 - r.y1});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kAssistW, kAssistH};
    }
    // Unlike the rows' Control it has a result, because kPtAssistMsgSide is a question whose
    // answer must reach the sender; the player row's layout asks it.
    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t* result) {
        switch (code) {
        case kPtAssistMsgSide:
            *result = (m_state & kPtAssistBitRight) ? 1 : 0;
            return 1;
        case kPtAssistMsgSetSide:
            Set(kPtAssistBitRight, wparam != 0);
            return 1;
        case kPtAssistMsgMark:
            Set(kPtAssistBitMarked, wparam != 0);
            return 1;
        default:
            return 0;
        }
    }
    // Holds the side bit and the mark bit; pressing is kept apart in m_pressed. Starts at 0: left
    // side, unmarked.
    uint32_t m_state = 0;

private:
    // Nothing is redrawn when the bit already has the wanted value. On a change all three follow:
    // the mark governs whether the label shows, the picture depends on both bits, and the label's
    // place on the side.
    void Set(uint32_t bit, bool on) {
        const uint32_t old = m_state;
        m_state = on ? (m_state | bit) : (m_state & ~bit);
        if (old == m_state) return;
        ShowLabel();
        FrameInvalidate(m_frame);
        FrameInvalidateLayout(m_frame);
    }
    // Without a bound key the label gets kTextEmpty. ShowLabel follows because a new name can
    // cross the length limit.
    void Relabel() {
        uint32_t cursor = 0, key = 0;
        const CodedString name =
            FrameKeyFindBound(kActionAssist, &cursor, &key) ? ConstKeyGetName(key) : TextEncode(kTextEmpty);
        CtlTextSetText(FrameFindChild(m_frame, 0), name);
        ShowLabel();
    }
    void ShowLabel() {
        Array<wchar_t> shown;
        const FrameId label = FrameFindChild(m_frame, 0);
        CtlTextGetText(label, &shown);
        uint32_t n = 0;
        while (n < shown.Count() && shown[n]) ++n;
        FrameShow(label, PtAssistLabelShown(m_state, n));
    }
    bool m_pressed = false;
};

// ---- Dispatch ---------------------------------------------------------------------------------

template <class T>
intptr_t RowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // A message is offered to Control once the row object exists; before that the instance word is
    // empty and the code goes straight to the shared procedure. A handled message returns 0, so
    // rows can give answers back through pointers but not through the return value.
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance)
        if (UiCtlInstanceGetHandler<T>(msg)->Control(msg->code, wparam)) return 0;
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

// Adds the read-back message to RowProc and tests for it first, so Control never sees it. The
// pointer is written as a T*, so the asker must send it to a row of that very type.
template <class T>
intptr_t ReadableProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kMsgReadBack && msg->instance && *msg->instance) {
        if (wparam) *reinterpret_cast<T**>(wparam) = UiCtlInstanceGetHandler<T>(msg);
        return 0;
    }
    return RowProc<T>(msg, wparam, lparam);
}

} // namespace

// Null brings back GmAgentStatusProc.
void PtNameBarSetBase(FrameProc base) {
    s_nameBarBase = base;
}

// Rounds a bar's height up to whole screen pixels, with 4 units more where a pixel is larger than
// one unit. For 21 and a pixel size of 1.5: 25 / 1.5 is 16.67, rounded up to 17, which gives 25.5.
// The small subtraction keeps a quotient like 16.00001 from costing another pixel. A size of 0 or
// less skips the rounding and with it the division.
float PtNameBarHeight(float baseHeight, float pixelSize) {
    float h = baseHeight;
    if (pixelSize > 1.0f) h += 4;
    if (pixelSize > 0) h = std::ceil(h / pixelSize - 1e-4f) * pixelSize;
    return h;
}

intptr_t PtNameBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam))
            *t->baseProc = s_nameBarBase ? s_nameBarBase : &GmAgentStatusProc;
        return 0;
    case kFrameMsgSizeQuery: {
        // The base must answer first, because the height it writes is the one adjusted here.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) q->answer->h = PtNameBarHeight(q->answer->h, FramePixelSize());
        return r;
    }
    default:
        return FrameDefaultProc(msg, wparam, lparam);
    }
}

// The four procedures after this one work the same way; they go through ReadableProc because the
// getters at the end ask for their objects.
intptr_t PtPlayerRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ReadableProc<CPlayerFrame>(msg, wparam, lparam);
}
intptr_t PtHeroRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ReadableProc<CHeroFrame>(msg, wparam, lparam);
}
intptr_t PtHenchmanRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ReadableProc<CHenchmanFrame>(msg, wparam, lparam);
}
intptr_t PtTeamAgentRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ReadableProc<CTeamAgentFrame>(msg, wparam, lparam);
}
intptr_t PtPartyEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ReadableProc<CPartyEntryFrame>(msg, wparam, lparam);
}

// Does not use ReadableProc: its Control has a result to return to the sender, so reading back and
// dispatch are written out here.
intptr_t PtAssistButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_assistImages, UiSkinListLoad(19, 7, 18, 32, 16, 64, 32, 93156, 4));
        return 0;
    case kFrameMsgLastFrame:
        UiSkinListClose(&s_assistImages);
        return 0;
    case kMsgReadBack:
        if (msg->instance && *msg->instance && wparam)
            *reinterpret_cast<CAssistButtonFrame**>(wparam) = UiCtlInstanceGetHandler<CAssistButtonFrame>(msg);
        return 0;
    default:
        break;
    }
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance) {
        intptr_t result = 0;
        if (UiCtlInstanceGetHandler<CAssistButtonFrame>(msg)->Control(msg->code, wparam, &result)) return result;
    }
    return UiCtlInstanceProc<CAssistButtonFrame>(msg, wparam, lparam);
}

// A toggle button with its own picture, used by hero and team agent rows. The rows set its state
// with message 71; 7 and 8 come back when it is switched.
intptr_t PtAgentCommanderBtnProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            // The style bit is added here, so the rows can create the button with style 0 and
            // still get one that toggles.
            if (t->style) *t->style |= kCtlBtnStyleToggle;
            *t->baseProc = &CtlBtnProc;
        }
        return 0;
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_commanderImages, UiSkinListLoad(19, 7, 18, 20, 20, 64, 32, 229442, 2));
        return 0;
    case kFrameMsgLastFrame:
        UiSkinListClose(&s_commanderImages);
        return 0;
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{kButton, kButton};
        return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        // Element 0 is the picture. The other elements, and the picture while no image list is
        // open, are left to the base button.
        if (!e || e->element != 0 || s_commanderImages == HFrameImageList::None) break;
        uint32_t checked = 0, pressed = 0;
        // The base button answers these two questions through the address in lparam. The preset 0
        // counts as unchecked and not pressed.
        FrameSend(msg->frame, 72, 0, reinterpret_cast<intptr_t>(&checked));
        FrameSend(msg->frame, 73, 0, reinterpret_cast<intptr_t>(&pressed));
        FrameAddImageListCell(msg->frame, e->rect, s_commanderImages, checked ? 1 : 0, e->layer, e->out);
        if (pressed) UiSkinHover(msg->frame, e->rect, e->layer, nullptr);
        return 0;
    }
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Chooses a picture number. Kinds 4 and 5 take state 1 as 18 + 1 = 19 and state 2 as 20, while
// state 0 follows the flag: 19 set, 20 clear. Kinds 1 and 2 know state 0 alone: 0 when disabled,
// else 2 for kind 1 and 1 for kind 2. -1 means draw nothing; -2 is an unknown state of kinds 4 and
// 5, which DrawStatus logs.
int32_t PtStatusIconImage(uint32_t kind, uint32_t state, uint32_t flag, uint32_t enabled) {
    if (kind == 4 || kind == 5) {
        if (state == 1 || state == 2) return int32_t(18 + state);
        if (state != 0) return -2;
        return flag ? 19 : 20;
    }
    if (kind == 1 || kind == 2) {
        if (state != 0) return -1;
        if (!enabled) return 0;
        return kind == 1 ? 2 : 1;
    }
    return -1;
}

namespace {
void DrawStatus(FrameId frame, FrameRect rect, uint32_t kind, uint32_t state, uint32_t layer, HGrModel* out) {
    // Read at drawing time and not stored, so a redraw is enough to show a changed status.
    const uint32_t flag = PartyCliGetMemberFlag1(0, OwnPlayer());
    const int32_t image = PtStatusIconImage(kind, state, flag, FrameIsEnabled(frame));
    if (image == -2) {
        LogReport(LogProblem, kSource, 600, "status icon state %u", state);
        return;
    }
    if (image < 0) return;
    // Must split the kinds as PtStatusIconImage does, since its numbers 19 and 20 are meant for
    // the small list and 0 to 2 for the large one.
    const HFrameImageList list = (kind == 4 || kind == 5) ? s_statusSmall : s_statusLarge;
    if (list != HFrameImageList::None) FrameAddImageListCell(frame, rect, list, uint32_t(image), layer, out);
}

// Opens just the lists that are not open yet, so a repeated call does no harm.
void OpenStatusImages() {
    if (s_statusLarge == HFrameImageList::None)
        UiSkinListOpen(&s_statusLarge, UiSkinListLoad(19, 7, 18, 24, 24, 64, 64, 293022, 3));
    if (s_statusSmall == HFrameImageList::None)
        UiSkinListOpen(&s_statusSmall, UiSkinListLoad(19, 7, 18, 22, 22, 256, 64, 301079, 21));
}
// Counts the procedures now using the status images, at most the button's and the icon's.
// Whichever starts first opens the lists, and whichever ends last closes them.
uint32_t s_statusUsers = 0;

// The icon's tooltip names the local player's status: text 65933 while its flag is set, 68603
// while clear. The icon takes no mouse (a text is its base), so the tooltip goes on the menu
// entry holding it, which the pointer hovers.
void SetStatusTip(FrameId frame) {
    const FrameId entry = FrameGetParent(frame);
    if (!entry) return;
    const wchar_t* coded = TextEncode(PartyCliGetMemberFlag1(0, OwnPlayer()) ? kTextStatusOn : kTextStatusOff);
    // The size is in bytes and includes the terminator: a coded string of 5 characters passes 6
    // times the size of wchar_t.
    FrameSetTooltip(entry, 0, &UiTipTextProc, coded, uint32_t((std::wcslen(coded) + 1) * sizeof(wchar_t)));
}

// The note tells of any member's status, and the button and the icons show the local player's, so
// others are filtered out here. A missing record or member counts as not own.
bool StatusNoteIsOwn(intptr_t wparam) {
    struct Note {
        uint32_t party;
        const PartyPlayerMember* m;
    };
    const auto* n = reinterpret_cast<const Note*>(wparam);
    return n && n->m && n->m->PlayerNumber == OwnPlayer();
}

// The status menu's button: the icon of the local player's status over a toggle button.
intptr_t PtStatusButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            UseShyTextTooltip(t);
            *t->baseProc = &UiToggleButtonProc;
        }
        return 0;
    case kFrameMsgFirstUse:
        if (s_statusUsers++ == 0) OpenStatusImages();
        return 0;
    case kFrameMsgLastFrame:
        // The test for a non-zero count keeps a surplus last-frame message from taking the count
        // below 0.
        if (s_statusUsers && --s_statusUsers == 0) {
            UiSkinListClose(&s_statusLarge);
            UiSkinListClose(&s_statusSmall);
        }
        return 0;
    case kFrameMsgAttach:
        // Leaves the switch instead of returning, because the base button has its own work to do
        // on attach.
        FrameSubscribe(msg->frame, kUiPartyMemberFlag1);
        break;
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{kStatusSize, kStatusSize};
        return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e) return 0;
        // Elements 1 and 2 double as the kind for PtStatusIconImage, so a disabled button draws
        // picture 0 for either. Element 3 is the hover, and any other element draws nothing.
        if (e->element == 3)
            UiSkinHover(msg->frame, e->rect, e->layer, e->out);
        else if (e->element == 1 || e->element == 2)
            DrawStatus(msg->frame, e->rect, e->element, 0, e->layer, e->out);
        return 0;
    }
    default:
        if (msg->code == kUiPartyMemberFlag1 && msg->frame) {
            if (StatusNoteIsOwn(wparam)) FrameInvalidate(msg->frame);
            return 0;
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
} // namespace

// Draws a status icon in a menu entry on top of a text control. The frame's instance word holds
// the kind itself and no object, so this procedure must not be run through the row dispatch above.
intptr_t PtStatusIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            UseShyTextTooltip(t);
            // The argument is the entry's kind, not a text: the text beneath starts empty.
            *t->baseArgument = 0;
        }
        return 0;
    case kFrameMsgFirstUse:
        if (s_statusUsers++ == 0) OpenStatusImages();
        return 0;
    case kFrameMsgLastFrame:
        if (s_statusUsers && --s_statusUsers == 0) {
            UiSkinListClose(&s_statusLarge);
            UiSkinListClose(&s_statusSmall);
        }
        return 0;
    case kFrameMsgAttach:
        // The entry's kind (4 or 5) is the icon's argument.
        if (msg->instance && wparam) *msg->instance = uintptr_t(*reinterpret_cast<const intptr_t*>(wparam));
        FrameSubscribe(msg->frame, kUiPartyMemberFlag1);
        if (msg->instance && (*msg->instance == 4 || *msg->instance == 5)) SetStatusTip(msg->frame);
        break;
    case kFrameMsgDetach:
        // Clears the kind before the base sees the message, so the word holds no leftover number
        // after the frame is gone.
        if (msg->instance) *msg->instance = 0;
        break;
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{kStatusSize, kStatusSize};
        return 0;
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Draws in the pass for layer bit 0, so a frame drawn in several passes gets the icon
        // once. The base still draws afterwards.
        if (d && msg->instance && (d->layerMask & 1))
            DrawStatus(msg->frame, d->client, uint32_t(*msg->instance), 0, 0, nullptr);
        break;
    }
    default:
        if (msg->code == kUiPartyMemberFlag1 && msg->frame) {
            if (StatusNoteIsOwn(wparam)) {
                FrameInvalidate(msg->frame);
                // The tooltip is a fixed text set for one status, unlike the icon, so a redraw
                // would not change it and it is set again.
                if (msg->instance && (*msg->instance == 4 || *msg->instance == 5)) SetStatusTip(msg->frame);
            }
            return 0;
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Sends a request when the choice differs from the present flag: 1 asks for it to be set, 2 for it
// to be cleared. Choosing the status already held returns 0 and sends nothing. The flag is not
// touched here; the icons change with the kUiPartyMemberFlag1 note.
int PtStatusMenuChoose(uint32_t value) {
    if (value != 1 && value != 2) {
        LogReport(LogProblem, kSource, 130, "status menu value %u", value);
        return 0;
    }
    const uint32_t set = PartyCliGetMemberFlag1(0, OwnPlayer());
    if (value == 1 && !set) return PartyCliRequest182(1);
    if (value == 2 && set) return PartyCliRequest182(0);
    return 0;
}

// The label shows on a marked button and with a key name of one or two characters: "F" and "F1"
// appear, "Ctrl" does not, and neither does an empty name.
uint32_t PtAssistLabelShown(uint32_t state, uint32_t nameLength) {
    return (state & kPtAssistBitMarked) && nameLength >= 1 && nameLength <= 2 ? 1 : 0;
}

// The array is cleared first, so an invalid row, or one that does not answer, gives all zeros. It
// must have room for kPtPlayerHeroSlots values.
void PtPlayerRowGetSlots(FrameId row, uint32_t out[kPtPlayerHeroSlots]) {
    std::fill(out, out + kPtPlayerHeroSlots, 0u);
    CPlayerFrame* p = nullptr;
    if (FrameIsValid(row)) FrameSend(row, kMsgReadBack, reinterpret_cast<intptr_t>(&p), 0);
    if (p) std::copy(std::begin(p->m_slots), std::end(p->m_slots), out);
}

// -1 stands both for a frame that is no longer valid and for a hero row that has not been given a
// slot.
int32_t PtHeroRowGetSlot(FrameId row) {
    CHeroFrame* h = nullptr;
    if (FrameIsValid(row)) FrameSend(row, kMsgReadBack, reinterpret_cast<intptr_t>(&h), 0);
    return h ? h->m_slot : -1;
}

// The text returned is a literal, so it stays valid after the row is destroyed.
const wchar_t* PtPartyEntryGetForm(FrameId row) {
    CPartyEntryFrame* e = nullptr;
    if (FrameIsValid(row)) FrameSend(row, kMsgReadBack, reinterpret_cast<intptr_t>(&e), 0);
    return e ? e->m_form : nullptr;
}

// 0 is also the true state of an unmarked button on the left, so it does not prove that the frame
// is invalid.
uint32_t PtAssistButtonGetState(FrameId button) {
    CAssistButtonFrame* b = nullptr;
    if (FrameIsValid(button)) FrameSend(button, kMsgReadBack, reinterpret_cast<intptr_t>(&b), 0);
    return b ? b->m_state : 0;
}

// 0 comes back for an invalid row and for an agent that has never been found to be a pet.
uint32_t PtTeamAgentRowGetNumber(FrameId row) {
    CTeamAgentFrame* t = nullptr;
    if (FrameIsValid(row)) FrameSend(row, kMsgReadBack, reinterpret_cast<intptr_t>(&t), 0);
    return t ? t->m_number : 0;
}
