// GmPosseRoster: see GmPosseRoster.h.
#include "Ui/Social/GmPosseRoster.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Gadget/GdCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstChar.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmSocialTest.h"

#include <algorithm>

namespace {

const char kSource[] = "GmPosseRoster";

constexpr uint32_t kTextEmpty = 1;
// GmProfessionText picks among these by which professions are set: none, the primary alone, or any
// secondary.
constexpr uint32_t kTextLevelOnly = 705, kTextPrimary = 825, kTextBoth = 826;
// The answers of the AgentKind hook that lead to a name; for another kind RefreshName finds none,
// unless a player number or the character style applies.
constexpr uint32_t kKindCharacter = 219, kKindGadget = 512, kKindItem = 1024;

constexpr uint32_t kPartyAssigned = 0x10000111;
constexpr uint32_t kPartyHeroAdded = 0x1000011B;   // {party, const PartyHeroMember*}
constexpr uint32_t kPartyHeroRemoved = 0x1000011C; // {party, agent, owner, hero}
constexpr uint32_t kViewCreated = 0x10000007;      // agent
constexpr uint32_t kViewLevel = 0x10000014;        // {agent, ...}
constexpr uint32_t kViewProfessions = 0x1000001D;  // {agent, ...}
constexpr uint32_t kCustomName = 0x1000001E;       // {agent, ...}

constexpr uint8_t kTintNormal[4] = {96, 0, 16, 255};
constexpr uint8_t kTintSelected[4] = {80, 208, 240, 255};
constexpr uint8_t kTintEmpty[4] = {0, 0, 0, 255};
constexpr uint32_t kPortraitStyle = 0x7300, kEmptyStyle = 0x3300;
// A cell is at most 45 wide and always half as high again as it is wide, so at most 67.5 high.
constexpr float kCellMax = 45.0f, kLabelGap = 6.0f;

// ---- Default service reads -----------------------------------------------------------------

uint32_t DefHeroCount(uint32_t party) { return PartyCliGetHeroMemberCount(party); }
// Returns 0 and leaves the out words alone when the party has no such member; Build then logs the
// gap and goes on.
uint32_t DefHero(uint32_t party, uint32_t index, uint32_t* agent, uint32_t* owner) {
    const PartyHeroMember* m = PartyCliGetHeroMember(party, index);
    if (!m) return 0;
    *agent = m->agentId;
    *owner = m->owner;
    return 1;
}
void DefProfessions(uint32_t agent, uint32_t* primary, uint32_t* secondary) {
    AgentViewGetProfessions(agent, primary, secondary);
}
const wchar_t* DefGadgetName(uint32_t agent) { return GadgetCliGetName(agent); }
const wchar_t* DefItemName(uint32_t item) { return ItemCliGetItemName(item, 255, 0); }

// Every service read of the rosters and labels goes through this one table, so replacing it also
// changes what frames already open read next.
GmPosseHooks s_hooks = GmPosseDefaultHooks();

// The record of the hero-added broadcast.
struct HeroAddedNote {
    // Laid over the words the broadcast's argument points to, so the order of the fields is fixed.
    uint32_t party;
    const PartyHeroMember* member;
};

// Shared by every open roster.
uint32_t s_openRosters = 0;
// The agent chosen last in any open roster, 0 for none. The first roster to open seeds it, Select
// changes it, and closing the last roster clears it.
uint32_t s_shared = 0;

// A portrait's child id is the base plus its agent id, so subtracting the base gives the agent
// back. The empty slots use the small ids from 0 to kGmPosseRosterSlots - 1.
bool PortraitId(uint32_t childId) { return childId >= kGmPosseRosterPortrait && childId < 2 * kGmPosseRosterPortrait; }

// ---- Posse roster --------------------------------------------------------------------------

class CPosseRoster : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        // Only the first open roster asks for the controlled agent; later ones join the choice
        // already shared.
        if (s_openRosters++ == 0) {
            s_shared = s_hooks.ControlledAgent();
            // Before the world is entered there is no controlled agent; the roster then
            // follows the player's own character once it is built.
            if (!s_shared) LogReport(2, kSource, 101, "roster opened without a controlled agent");
        }
        m_selected = 0;
        for (uint32_t code : {kPartyAssigned, kPartyHeroAdded, kPartyHeroRemoved, kGmPosseRosterSelect})
            FrameSubscribe(m_frame, code);
        Build();
        if (s_shared) Select(s_shared);
    }
    void OnDestroy() override {
        // Clearing the choice with the last roster makes the next one opened start from the
        // controlled agent again.
        if (s_openRosters && --s_openRosters == 0) s_shared = 0;
    }

    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // Empty slots are dolls too and may notify, but they stand for no agent, so they are
        // dropped here.
        if (!n || !PortraitId(n->childId)) return;
        const uint32_t agent = n->childId - kGmPosseRosterPortrait;
        if (n->code == kGmAgentDollNotifyPress) {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(n->wparam);
            if (m && m->button == 0) Select(agent);
        } else if (n->code == kGmAgentDollNotifyHover) {
            // The hover state goes straight back to the doll as highlight A. Highlight B belongs
            // to the selection (see Mark), so the two do not overwrite each other.
            FrameSend(n->sender, kGmAgentDollMsgHighlightA, n->wparam, 0);
        }
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const uint32_t n = Count();
        // Cell divides by the count, so an empty roster has to leave before it.
        if (!n) return;
        const float w = Cell(rec->clientWidth, n);
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        // The children are placed in their sibling order, all from the same rectangle, so
        // AddPortrait and Pad decide by that order who stands where.
        for (FrameId c = FrameGetFirstChild(m_frame); c; c = FrameGetNextChild(c)) {
            FramePlaceLimits fixed{0x9, w, 1.5f * w, 0, 0, 0, 0};
            FramePlace(c, 0x94, &r, &fixed);
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const uint32_t n = Count();
        // Uses the same Cell as the layout so that both agree: 8 children with 400 available would
        // get 50 each, are held to 45, and the answer is 360 x 67.5.
        const float w = n ? Cell(q->availableWidth, n) : 0.0f;
        *q->answer = FrameSize{float(n) * w, 1.5f * w};
    }

    // Makes the portraits anew from the party: the own character first, then the player's heroes
    // in party order. The empty slots survive and are only trimmed, added to or reordered by Pad
    // at the end, once the number of portraits is known.
    void Build() {
        for (FrameId c = FrameGetFirstChild(m_frame); c;) {
            // The sibling is fetched first because c may be destroyed in this pass.
            const FrameId next = FrameGetNextChild(c);
            if (PortraitId(FrameGetChildId(c))) FrameDestroy(c);
            c = next;
        }
        const uint32_t own = s_hooks.PlayerAgent(s_hooks.PlayerNumber());
        AddPortrait(own);
        const uint32_t player = s_hooks.PlayerNumber();
        const uint32_t heroes = s_hooks.HeroCount(0);
        for (uint32_t i = 0; i < heroes; ++i) {
            uint32_t agent = 0, owner = 0;
            if (!s_hooks.Hero(0, i, &agent, &owner)) {
                LogReport(2, kSource, 102, "hero member %u of the own party is missing", i);
                continue;
            }
            // The party's list also holds other players' heroes; only those owned by this player
            // get a portrait.
            if (owner == player) AddPortrait(agent);
        }
        // A selection whose agent came back needs nothing here, as AddPortrait has already marked
        // its new doll.
        if (!Portrait(m_selected)) {
            // Another open roster's choice is kept when this row has it; else the own character.
            const uint32_t target = Portrait(s_shared) ? s_shared : own;
            // With the old choice cleared, Select finds no previous one and so sends no
            // kGmPosseRosterNotifySelected. If the target has no portrait either, the roster is
            // left with nothing selected.
            m_selected = 0;
            if (Portrait(target)) Select(target);
        }
        Pad();
    }

    void HeroAdded(const HeroAddedNote& rec) {
        const PartyHeroMember* member = rec.member;
        // Party 0 is the player's own. A hero that Build has already shown is refused by
        // AddPortrait, so a repeated notice cannot double it.
        if (rec.party != 0 || !member || member->owner != s_hooks.PlayerNumber()) return;
        AddPortrait(member->agentId);
        Pad();
    }
    void HeroRemoved(const uint32_t* rec) {
        if (rec[0] != 0 || rec[2] != s_hooks.PlayerNumber()) return;
        const FrameId portrait = Portrait(rec[1]);
        if (!portrait) {
            LogReport(2, kSource, 103, "removed hero %u has no portrait", rec[1]);
            return;
        }
        // The selection moves on while the old portrait still exists, because Select takes the
        // mark off it. Without an own portrait to fall back on, the selection becomes 0 and no
        // notification is sent.
        if (m_selected == rec[1]) {
            const uint32_t own = s_hooks.PlayerAgent(s_hooks.PlayerNumber());
            if (Portrait(own) && own != rec[1]) Select(own);
            else m_selected = 0;
        }
        FrameDestroy(portrait);
        Pad();
    }

    void Select(uint32_t agent) {
        // This test ends the echo of the broadcast below: the sender is subscribed to it as well,
        // gets its own message back and stops here.
        if (agent == m_selected) return;
        const FrameId portrait = Portrait(agent);
        // An agent without a portrait in this roster is ignored, so a choice made in another
        // roster may leave this one as it was.
        if (!portrait) return;
        const uint32_t previous = m_selected;
        m_selected = agent;
        // A first choice, with nothing selected before, is not notified. When there is a
        // notification, m_selected already holds the new agent, so a listener that asks with
        // kGmPosseRosterMsgGet gets the new value.
        if (previous) {
            FrameNotify(m_frame, kGmPosseRosterNotifySelected, agent, 0);
            if (const FrameId old = Portrait(previous)) Mark(old, 0);
        }
        Mark(portrait, 1);
        // s_shared is set before the broadcast because receivers read it and not the argument. If
        // roster A picks agent 12, B is told, finds 12 in s_shared, marks it and, as the two are
        // now equal, broadcasts nothing more.
        if (s_shared != agent) {
            s_shared = agent;
            FrameBroadcast(kGmPosseRosterSelect, agent, 0);
        }
    }

    FrameId Portrait(uint32_t agent) const {
        // Agent 0 and ids above the maximum are turned away before the sum, so they cannot hit
        // another child's id.
        return agent && agent <= kGmPosseRosterMaxAgent ? FrameFindChild(m_frame, kGmPosseRosterPortrait + agent) : 0;
    }

    uint32_t m_selected = 0;

private:
    static float Cell(float available, uint32_t n) {
        // A negative width counts as 0, and n must not be 0. With 6 children, 240 gives cells of
        // 40, while 600 would give 100 and is held to 45.
        return std::min(std::max(available, 0.0f) / float(n), kCellMax);
    }
    // Counts portraits and empty slots alike, since each takes up one cell.
    uint32_t Count() const {
        uint32_t n = 0;
        for (FrameId c = FrameGetFirstChild(m_frame); c; c = FrameGetNextChild(c)) ++n;
        return n;
    }
    // New dolls are given their first tint with snap 1; Mark changes it later with snap 0.
    static void Tint(FrameId doll, const uint8_t (&c)[4], uint32_t snap) {
        const GmDollTint t{{c[0], c[1], c[2], c[3]}, snap};
        FrameSend(doll, kGmAgentDollMsgTint, reinterpret_cast<intptr_t>(&t), 0);
    }
    // Selection shows in two ways, the tint and highlight B, which are switched together so that
    // they cannot disagree.
    static void Mark(FrameId portrait, uint32_t on) {
        Tint(portrait, on ? kTintSelected : kTintNormal, 0);
        FrameSend(portrait, kGmAgentDollMsgHighlightB, on, 0);
    }
    static void Interaction(FrameId doll) {
        const GmDollInteraction i{0, 0, 14};
        FrameSend(doll, kGmAgentDollMsgInteraction, reinterpret_cast<intptr_t>(&i), 0);
    }

    void AddPortrait(uint32_t agent) {
        // Agent ids come from the server: an id outside 1-0xFFFFFF would collide with the empty
        // slots or another portrait's child id.
        if (agent == 0 || agent > kGmPosseRosterMaxAgent) {
            LogReport(2, kSource, 104, "no portrait for agent id %u", agent);
            return;
        }
        if (Portrait(agent)) {
            LogReport(2, kSource, 105, "agent %u already has a portrait", agent);
            return;
        }
        const FrameId doll = FrameCreate(m_frame, kPortraitStyle, kGmPosseRosterPortrait + agent, s_hooks.PortraitProc, 0, nullptr);
        if (!doll) return;
        FrameSend(doll, kGmAgentDollMsgAgent, agent, 0);
        Interaction(doll);
        const GmAgentDollPreset preset{3, 1};
        FrameSend(doll, kGmAgentDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
        Tint(doll, kTintNormal, 1);
        // Build destroys the marked doll along with the others, so the new doll of the agent still
        // selected has to be marked again.
        if (agent == m_selected) Mark(doll, 1);
        // Portraits come before the empty slots.
        FrameSetOrder(doll, 0, 0);
        // The doll is moved behind each portrait in turn and so ends after the last one: P1, P2,
        // slots becomes P1, P2, doll, slots. Reordering during the walk is harmless because c
        // itself stays put; the doll turns up as its next sibling and is skipped.
        for (FrameId c = FrameGetFirstChild(m_frame); c; c = FrameGetNextChild(c))
            if (c != doll && PortraitId(FrameGetChildId(c))) FrameSetOrder(doll, 0, c);
        FrameInvalidateLayout(m_frame);
    }

    // Brings the row to kGmPosseRosterSlots cells with empty dolls behind the portraits. It has to
    // run after each change in the number of portraits, as Build, HeroAdded and HeroRemoved do.
    void Pad() {
        uint32_t portraits = 0;
        FrameId last = 0;
        for (FrameId c = FrameGetFirstChild(m_frame); c; c = FrameGetNextChild(c))
            if (PortraitId(FrameGetChildId(c))) {
                ++portraits;
                last = c;
            }
        // The comparison keeps the unsigned difference from wrapping when there are more portraits
        // than slots; then no empty slot is wanted and all of them go.
        uint32_t wanted = portraits >= kGmPosseRosterSlots ? 0 : kGmPosseRosterSlots - portraits;
        // Slots are kept from id 0 upwards: with two wanted, ids 0 and 1 are kept or made and any
        // higher one is destroyed.
        for (uint32_t id = 0; id < kGmPosseRosterSlots; ++id) {
            FrameId slot = FrameFindChild(m_frame, id);
            if (wanted) {
                --wanted;
                if (!slot) {
                    slot = FrameCreate(m_frame, kEmptyStyle, id, s_hooks.PortraitProc, 0, nullptr);
                    // The slot has already been counted off, so a failed creation leaves the row
                    // one cell short until the next Pad.
                    if (!slot) continue;
                    Interaction(slot);
                    Tint(slot, kTintEmpty, 1);
                }
                // Each slot goes behind the one before it, the first behind the last portrait, so
                // slots that already existed are also put back in order.
                FrameSetOrder(slot, 0, last);
                last = slot;
            } else if (slot) {
                FrameDestroy(slot);
            }
        }
        FrameInvalidateLayout(m_frame);
    }
};

// ---- Agent name label ----------------------------------------------------------------------

class CGmAgentLabelFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        // The style is read once, here, and decides which children exist. With no name child, Text
        // answers 0 and the methods that deal with names do nothing.
        m_style = FrameGetStyle(m_frame);
        MakeText(kGmAgentLabelChildLine, L"Line");
        if (!(m_style & kGmAgentLabelStyleNoName)) MakeText(kGmAgentLabelChildName, L"Name");
        if (m_style & kGmAgentLabelStyleFaint) FrameSetAlpha(m_frame, 0.5f);
        FrameSubscribe(m_frame, kViewCreated);
        FrameSubscribe(m_frame, kViewLevel);
        FrameSubscribe(m_frame, kViewProfessions);
        if (!(m_style & kGmAgentLabelStyleNoName)) FrameSubscribe(m_frame, kCustomName);
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // The height is kept and the whole area moves by one unit: a client 20 high is used from
        // -1 to 19.
        FrameRect r{0, -1, rec->clientWidth, rec->clientHeight - 1};
        ED_ASSERT(r.x1 <= r.x2 && r.y1 <= r.y2, kSource, 40);
        if (r.x1 > r.x2 || r.y1 > r.y2) return;
        if (const FrameId line = Text(kGmAgentLabelChildLine)) {
            FramePlace(line, 0x86, &r, nullptr);
            FrameRectInset(kFrameAlignLeft, &r, kLabelGap);
        }
        if (const FrameId name = Text(kGmAgentLabelChildName)) {
            // The gap can be wider than what the line left over: with 3 units left, taking off 6
            // would turn the rectangle inside out, so it is closed to zero width.
            if (r.x1 > r.x2) r.x1 = r.x2;
            FramePlace(name, 0x86, &r, nullptr);
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        FrameSize total{0, 0};
        uint32_t shown = 0;
        for (uint32_t id : {kGmAgentLabelChildLine, kGmAgentLabelChildName}) {
            const FrameId t = Text(id);
            if (!t || !FrameIsShown(t)) continue;
            // Each text is measured against the full width, not the rest after the first. The gap
            // counts only between two shown texts: 50 and 80 wide give 136, and one text alone
            // gets no gap.
            const FrameSize s = FrameCalcSize(t, FrameSize{q->availableWidth, q->availableHeight});
            total.w += s.w + (shown ? kLabelGap : 0.0f);
            total.h = std::max(total.h, s.h);
            ++shown;
        }
        *q->answer = total;
    }

    void ShowAgent(uint32_t agent, uint32_t player) {
        m_agent = agent;
        m_player = player;
        // RefreshName keeps the old text when it finds no name, so without this the previous
        // agent's name would stay. On a frozen label the two refreshes do nothing, and it stays
        // blank until it is released or given texts.
        Clear();
        RefreshName();
        RefreshLine();
    }
    // While frozen, the label ignores its own refreshes. Releasing it reads both texts anew, which
    // catches up on the notices skipped in between.
    void Freeze(uint32_t on) {
        if (on) {
            m_frozen = 1;
            return;
        }
        m_frozen = 0;
        RefreshName();
        RefreshLine();
    }
    // Works on a frozen label too, as does SetLine. On one that is not frozen, the next refresh
    // may replace the text.
    void SetName(const wchar_t* coded) {
        if (const FrameId t = Text(kGmAgentLabelChildName)) Set(t, coded);
    }
    void SetLine(const GmProfessionLine& line) {
        if (const FrameId t = Text(kGmAgentLabelChildLine))
            Set(t, GmProfessionText(line.primary, line.secondary, line.level));
    }
    void ToTexts(uint32_t code, intptr_t argument) {
        for (uint32_t id : {kGmAgentLabelChildName, kGmAgentLabelChildLine})
            if (const FrameId t = Text(id)) FrameSend(t, code, argument, 0);
    }
    void OnNotice(uint32_t code, intptr_t argument) {
        if (!m_agent) return;
        // This notice carries the agent itself, the others the address of a record that starts
        // with the agent, so it must be handled before the argument is read as a pointer. Both
        // texts are read again, as a name or professions may have been missing until the view
        // existed.
        if (code == kViewCreated) {
            if (uint32_t(argument) != m_agent) return;
            RefreshName();
            RefreshLine();
            return;
        }
        const auto* rec = reinterpret_cast<const uint32_t*>(argument);
        if (!rec || rec[0] != m_agent) return;
        if (code == kCustomName) RefreshName();
        else RefreshLine();
    }

private:
    FrameId Text(uint32_t id) const { return FrameGetChild(m_frame, id); }
    void MakeText(uint32_t id, const wchar_t* name) {
        const FrameId t = FrameCreate(m_frame, 0x2300, id, &CtlTextMlProc, 0, name);
        if (!t) return;
        // The same message 79 that kGmAgentLabelMsgEffects forwards, so 16 holds until a caller
        // sends another value.
        FrameSend(t, 79, 16, 0);
        FrameSetMouseFlags(t, 0, 0xFFFFFFFFu);
    }
    void Set(FrameId t, const wchar_t* coded) {
        CtlTextMlSetText(t, coded);
        // The name is placed after the line, so a change in the width of one text moves the other.
        FrameInvalidateLayout(m_frame);
    }
    void Clear() {
        for (uint32_t id : {kGmAgentLabelChildName, kGmAgentLabelChildLine})
            if (const FrameId t = Text(id)) Set(t, TextEncode(kTextEmpty));
    }
    bool IsCharacter() const {
        // A player number or the character style settles it without asking for the agent's kind.
        return m_player != 0 || (m_style & kGmAgentLabelStyleCharacter) || s_hooks.AgentKind(m_agent) == kKindCharacter;
    }
    void RefreshName() {
        const FrameId t = Text(kGmAgentLabelChildName);
        if (m_frozen || !t) return;
        const wchar_t* name = nullptr;
        // A player number takes precedence over the agent, so a player's name can be shown even
        // while the agent is 0.
        if (m_player) name = s_hooks.PlayerName(m_player);
        else if (m_agent) {
            const uint32_t kind = s_hooks.AgentKind(m_agent);
            if (IsCharacter()) name = s_hooks.AgentName(m_agent);
            else if (kind == kKindGadget) name = s_hooks.GadgetName(m_agent);
            else if (kind == kKindItem) {
                // Item names are looked up by item id, not by agent id, so the id is fetched first
                // and 0 means no name.
                const uint32_t item = s_hooks.ItemOfAgent(m_agent);
                if (item) name = s_hooks.ItemName(item);
            }
        }
        // A missing or empty name leaves the present text alone; ShowAgent has cleared it
        // beforehand.
        if (name && *name) Set(t, name);
    }
    void RefreshLine() {
        const FrameId t = Text(kGmAgentLabelChildLine);
        if (m_frozen || !t) return;
        // Unlike the name, the line is emptied when it does not apply: for gadgets, items and
        // agent 0.
        if (m_agent && IsCharacter())
            Set(t, GmAgentProfessionText(m_agent, (m_style & kGmAgentLabelStyleNoLevel) ? 0 : 1));
        else
            Set(t, TextEncode(kTextEmpty));
    }

    uint32_t m_style = 0;
    uint32_t m_agent = 0;
    uint32_t m_player = 0;
    uint32_t m_frozen = 0;
};

// Answers null while the frame's instance word is unset, so messages that arrive without a live
// object are ignored by the callers.
template <class T>
T* Handler(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? UiCtlInstanceGetHandler<T>(msg) : nullptr;
}

} // namespace

GmPosseHooks GmPosseDefaultHooks() {
    // The entries are matched by position, so their order has to follow the members of
    // GmPosseHooks.
    return GmPosseHooks{&MissionCliGetPlayerNumber, &CharCliGetPlayerAgent, &CharCliGetControlledAgent,
                        &DefHeroCount,              &DefHero,              &AgentViewGetType,
                        &DefProfessions,            &AgentViewGetLevel,    &CharCliGetPlayerName,
                        &CharCliGetAgentName,       &DefGadgetName,        &AgentViewItemGetItemId,
                        &DefItemName,               &GmAgentDollProc};
}

// The table is copied, so the caller's need not outlive the call; null brings the services back.
void GmPosseSetHooks(const GmPosseHooks* hooks) { s_hooks = hooks ? *hooks : GmPosseDefaultHooks(); }

uint32_t GmPosseRosterShared() { return s_shared; }

CodedString GmProfessionText(uint32_t primary, uint32_t secondary, int32_t level) {
    // The professions come from the server (a hero's roster entry, a party member's): one past
    // the table reads as none, logged, where the table's read would assert.
    if (primary >= kConstProfessionCount || secondary >= kConstProfessionCount) {
        LogPrintfA(LogProblem, "GmProfessionText: profession %u / %u out of range; shown as none\n", unsigned(primary),
                   unsigned(secondary));
        if (primary >= kConstProfessionCount) primary = 0;
        if (secondary >= kConstProfessionCount) secondary = 0;
    }
    // -1 alone means that no level is shown; then n is not used. Any other level, 0 included, goes
    // into the text.
    const bool withLevel = level != -1;
    const uint32_t n = uint32_t(level);
    // The secondary is tested first: any secondary gives the two-part text, even with primary 0,
    // whose abbreviation is then looked up as well. Primary 3, secondary 0 and level 20 give text
    // 825 with the one abbreviation and 20.
    if (secondary) {
        const CodedString p = TextEncode(ConstCharGetProfessionAbbrev(primary));
        const CodedString s = TextEncode(ConstCharGetProfessionAbbrev(secondary));
        return withLevel ? TextEncodeParams(kTextBoth, uint32_t(kTextParamCoded1), p,
                                            uint32_t(kTextParamCoded1 + 1), s, uint32_t(kTextParamNum1), n,
                                            uint32_t(kTextParamEnd))
                         : TextEncodeParams(kTextBoth, uint32_t(kTextParamCoded1), p,
                                            uint32_t(kTextParamCoded1 + 1), s, uint32_t(kTextParamEnd));
    }
    if (primary) {
        const CodedString p = TextEncode(ConstCharGetProfessionAbbrev(primary));
        return withLevel ? TextEncodeParams(kTextPrimary, uint32_t(kTextParamCoded1), p, uint32_t(kTextParamNum1), n,
                                            uint32_t(kTextParamEnd))
                         : TextEncodeParams(kTextPrimary, uint32_t(kTextParamCoded1), p, uint32_t(kTextParamEnd));
    }
    // Without professions or a level the result is the empty text, not null, so it can be set like
    // any other.
    if (!withLevel) return TextEncode(kTextEmpty);
    return TextEncodeParams(kTextLevelOnly, uint32_t(kTextParamNum1), n, uint32_t(kTextParamEnd));
}

CodedString GmAgentProfessionText(uint32_t agent, uint32_t withLevel) {
    uint32_t primary = 0, secondary = 0;
    s_hooks.Professions(agent, &primary, &secondary);
    // The level is capped before the cast: 0xFFFFFFFF would turn into -1 and be taken for no
    // level, and now becomes 0x7FFFFFFF.
    const int32_t level = withLevel ? int32_t(std::min<uint32_t>(s_hooks.Level(agent), 0x7FFFFFFF)) : -1;
    return GmProfessionText(primary, secondary, level);
}

// The roster's two own messages are answered here with 0. Broadcasts run their handler and then
// still go to the default procedure, and all else goes to the instance procedure for CPosseRoster.
intptr_t GmPosseRosterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kGmPosseRosterMsgGet:
        if (CPosseRoster* r = Handler<CPosseRoster>(msg))
            if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = r->m_selected;
        return 0;
    case kGmPosseRosterMsgSelect:
        if (CPosseRoster* r = Handler<CPosseRoster>(msg)) r->Select(uint32_t(wparam));
        return 0;
    case kPartyAssigned:
        // A newly assigned party may hold quite different members, so the row is built again
        // instead of being patched.
        if (CPosseRoster* r = Handler<CPosseRoster>(msg)) r->Build();
        return FrameDefaultProc(msg, wparam, lparam);
    case kPartyHeroAdded:
        if (CPosseRoster* r = Handler<CPosseRoster>(msg); r && wparam)
            r->HeroAdded(*reinterpret_cast<const HeroAddedNote*>(wparam));
        return FrameDefaultProc(msg, wparam, lparam);
    case kPartyHeroRemoved:
        if (CPosseRoster* r = Handler<CPosseRoster>(msg); r && wparam)
            r->HeroRemoved(reinterpret_cast<const uint32_t*>(wparam));
        return FrameDefaultProc(msg, wparam, lparam);
    case kGmPosseRosterSelect:
        // Reads the shared choice and not wparam, so if the choice has changed again since the
        // broadcast, the latest one is taken.
        if (CPosseRoster* r = Handler<CPosseRoster>(msg)) r->Select(s_shared);
        return FrameDefaultProc(msg, wparam, lparam);
    default: break;
    }
    return UiCtlInstanceProc<CPosseRoster>(msg, wparam, lparam);
}

intptr_t GmAgentLabelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    CGmAgentLabelFrame* l = nullptr;
    switch (msg->code) {
    case kGmAgentLabelMsgAgent:
        // Player 0 drops an earlier player number, which would otherwise still decide the name.
        if ((l = Handler<CGmAgentLabelFrame>(msg))) l->ShowAgent(uint32_t(wparam), 0);
        return 0;
    case kGmAgentLabelMsgColour:
        if ((l = Handler<CGmAgentLabelFrame>(msg))) l->ToTexts(77, wparam);
        return 0;
    case kGmAgentLabelMsgFreeze:
        // The argument is inverted: 0 freezes the label, any other value releases it.
        if ((l = Handler<CGmAgentLabelFrame>(msg))) l->Freeze(wparam == 0 ? 1 : 0);
        return 0;
    case kGmAgentLabelMsgEffects:
        if ((l = Handler<CGmAgentLabelFrame>(msg))) l->ToTexts(79, wparam);
        return 0;
    case kGmAgentLabelMsgPlayer:
        // The agent is looked up once, at this moment, and kept for the line and the notices,
        // while the name goes by the player number.
        if ((l = Handler<CGmAgentLabelFrame>(msg)))
            l->ShowAgent(s_hooks.PlayerAgent(uint32_t(wparam)), uint32_t(wparam));
        return 0;
    case kGmAgentLabelMsgName:
        // A null text is ignored and does not clear the name.
        if ((l = Handler<CGmAgentLabelFrame>(msg)) && wparam) l->SetName(reinterpret_cast<const wchar_t*>(wparam));
        return 0;
    case kGmAgentLabelMsgLine:
        if ((l = Handler<CGmAgentLabelFrame>(msg)) && wparam) l->SetLine(*reinterpret_cast<const GmProfessionLine*>(wparam));
        return 0;
    case kViewCreated:
    case kViewLevel:
    case kViewProfessions:
    case kCustomName:
        // The label hears of every agent's changes; OnNotice sorts out those of its own.
        if ((l = Handler<CGmAgentLabelFrame>(msg))) l->OnNotice(msg->code, wparam);
        return FrameDefaultProc(msg, wparam, lparam);
    default: break;
    }
    return UiCtlInstanceProc<CGmAgentLabelFrame>(msg, wparam, lparam);
}
