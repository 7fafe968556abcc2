/*
 * Shows the status of one agent or player: health and energy bars, a name label, dots, a core
 * action control and a party icon, chosen mostly by style bits at creation. Message 70 picks an
 * agent and 72 a player; later messages and notices change the bits in m_state, from which the
 * name colour and the blanking of inactive bars follow. Bar values are read afresh from the agent
 * view on each OnUpdate and turned into bar units by AgentStatusBarFor. GmAgentStatusProc offers
 * control messages to the frame's Message first and passes the rest to the shared instance
 * procedure.
 */
#include "Ui/Skill/GmAgentStatus.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvSelect.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Game/GmCoreAction.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSource = "GmAgentStatus";
// Private message with which GmAgentStatusRead has the frame fill in an AgentStatusInfo.
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2142;
constexpr uint32_t kNoteViewAdded = 0x10000007;
constexpr uint32_t kNoteViewRemoved = 0x10000008;
constexpr uint32_t kNoteStatus = 0x10000009;
constexpr uint32_t kNoteSelection = 0x10000020;
constexpr uint32_t kNotePartyFlag = 0x10000126;
constexpr uint32_t kNoteClickAgent = 0x100000B0;
constexpr uint32_t kNoteClickPlayer = 0x100000B1;
constexpr uint32_t kInstanceOutpost = 0;
// Bits of the agent view's own status word. They are separate from the kAgentStatus state bits in
// m_state, and SetAgent and the status notice translate the dead bit from one to the other.
constexpr uint32_t kStatusDead = 0x10, kStatusSmall = 0x20;
constexpr uint32_t kCharacterView = 219;
constexpr uint32_t kPartyIconFile = 301080;
constexpr float kHudThickness = 0.08f, kHudMinimum = 4.0f, kPlainHeight = 22.0f, kSecondBar = 12.0f;

// Both procedures stay null until the setters near the end of the file are called; a frame created
// before that has no name label or no dots.
FrameProc s_nameProc = nullptr;
FrameProc s_dotProc = nullptr;

uint32_t InstanceType() { return MissionCliGetInstanceType(); }

// A NaN would pass through std::clamp unchanged and spoil the rounding to integers later, so
// non-finite values become the lower bound. That includes positive infinity, which gives lo and
// not hi.
float Finite(float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

// The party icon: cell 1 of the three 32 x 32 cells of its texture, answered as 24 x 24.
intptr_t PartyIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // The texture is added for the layer of bit 0 only, so a draw pass for other layers adds
        // nothing.
        if (d && (d->layerMask & 1)) {
            const uint32_t size[2] = {128, 32};
            // Cell 1 begins at x = 1 * 32 = 32 in the 128 x 32 texture.
            const FrameTextureArgs args{32, 0, 32, 32, 7, 0};
            FrameAddTexture(msg->frame, d->client, UiFileName(kPartyIconFile), size, &args, 0, nullptr);
        }
        break;
    }
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) *q->answer = FrameSize{24, 24};
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class CAgentStatusFrame : public CUiFrame {
public:
    // The agent shown, 0 for none. Message 72 sets it to the player's agent at that moment.
    uint32_t m_agent = 0;
    // Non-zero only after message 72. It decides whether a click is reported as a player or as an
    // agent, and SetAgent clears it.
    uint32_t m_player = 0;
    uint32_t m_state = 0;

    uint32_t Style() const { return FrameGetStyle(m_frame); }
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    // Children exist according to the style at creation, so later code asks for each child and
    // skips those missing instead of testing the style again.
    void OnCreate(intptr_t) override {
        const uint32_t style = Style();
        if (style & kAgentStatusCoreAction)
            FrameCreate(m_frame, 256, kAgentStatusChildCore, &GmCoreActionControlProc, 0, nullptr);
        if (!(style & kAgentStatusCompact) && s_nameProc) {
            uint32_t nameStyle = (style & kAgentStatusNoDots) ? 0x1100 : 0x100;
            if (style & kAgentStatusFaint) nameStyle |= 0x4000;
            if (style & kAgentStatusPlaceholder) nameStyle |= 0x8000;
            const FrameId name = FrameCreate(m_frame, nameStyle, kAgentStatusChildName, s_nameProc, 0, nullptr);
            FrameSend(name, 73, 16, 0);
        }
        uint32_t barStyle = (style & kAgentStatusHud) ? 0x18100 : 0x8100;
        if (style & kAgentStatusFaint) barStyle |= 0x20000;
        for (uint32_t bit : {kAgentStatusHealth, kAgentStatusEnergy}) {
            if (!(style & bit)) continue;
            const uint32_t id = bit == kAgentStatusHealth ? kAgentStatusChildHealth : kAgentStatusChildEnergy;
            const FrameId bar = FrameCreate(m_frame, barStyle, id, &UiProgressStatusProc, 0, nullptr);
            // All mouse flags of the bar are cleared, as OnEnable does for a disabled frame, which
            // leaves presses to the status frame.
            FrameSetMouseFlags(bar, 0, 0xFFFFFFFFu);
            // The bar's maximum is fixed here, and the values and limits sent later are in these
            // units whatever the agent's real maximum is.
            FrameSend(bar, 74, kAgentStatusBarScale, 0);
            Blank(bar, 8);
        }
        if (!(style & (kAgentStatusCompact | kAgentStatusNoDots)) && s_dotProc)
            FrameCreate(m_frame, 256, kAgentStatusChildDots, s_dotProc, 0, nullptr);
        FrameSubscribe(m_frame, kFrameMsgTimeTick);
        // The notices of views coming and going matter only to frames that track validity; Message
        // tests the same style bit before it uses them.
        if (style & kAgentStatusTrackValid) {
            FrameSubscribe(m_frame, kNoteViewAdded);
            FrameSubscribe(m_frame, kNoteViewRemoved);
        }
        FrameSubscribe(m_frame, kNoteStatus);
        FrameSubscribe(m_frame, kNoteSelection);
    }

    void OnUpdate(intptr_t) override { RefreshBars(); }

    void OnEnable(intptr_t argument) override {
        if (argument) FrameSetMouseFlags(m_frame, kFrameMouseInitial, 0);
        else FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    }

    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0 || !m->over) return;
        const uint32_t style = Style();
        // The double-click flag is cut to one bit because it is merged into the click kind below.
        const uint32_t bit0 = m->doubleClick & 1;
        uint32_t kind = 0;
        if (style & kAgentStatusCompact) {
            const bool bars = Child(kAgentStatusChildHealth) || Child(kAgentStatusChildEnergy);
            // In the compact form a press with the signal key held also sends signals about a
            // known agent. A dead agent gets one signal 0; otherwise each bar present sends its
            // own, so a frame with both sends 5 and then 1.
            if (bars && GmSkL().SignalKeyHeld() && m_agent && AgentViewIsCharacterKnown(AgentId(m_agent))) {
                if (m_state & kAgentStatusDead) {
                    CharCliSendAgentSignal(0, m_agent);
                } else {
                    if (Child(kAgentStatusChildHealth)) CharCliSendAgentSignal(5, m_agent);
                    if (Child(kAgentStatusChildEnergy)) CharCliSendAgentSignal(1, m_agent);
                }
            }
            // Compact frames report 6 for a single click and 6 | 1 = 7 for a double click; the
            // others report 6 and 3.
            kind = bit0 | 6;
        } else {
            kind = bit0 ? 3 : 6;
        }
        // The record is a local, so receivers of the broadcast may use it only during the call.
        // The player number goes before the agent id when both are set.
        const uint32_t rec[2] = {kind, m_player ? m_player : m_agent};
        FrameBroadcast(m_player ? kNoteClickPlayer : kNoteClickAgent, reinterpret_cast<intptr_t>(rec), 0);
        if (InstanceType() == kInstanceOutpost) FrameNotify(m_frame, 6, 1, 0);
    }

    void OnMouseHover(intptr_t argument) override {
        // The hover bit is kept for every style, while the bars hear of it only with
        // kAgentStatusShowHover.
        SetState(kAgentStatusHovered, argument != 0);
        if (Style() & kAgentStatusShowHover) BarsSend(80, argument ? 1 : 0);
    }

    void OnLayout(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
        // An empty client area is skipped, so the children keep their places.
        if (!r || r->clientWidth <= 0 || r->clientHeight <= 0) return;
        FrameRect rect{0, 0, r->clientWidth, r->clientHeight};
        // The order of placing matters: every step works on the rectangle as the earlier ones left
        // it, and the name comes last and gets what remains.
        if (const FrameId core = Child(kAgentStatusChildCore)) {
            FramePlace(core, 134, &rect, nullptr);
            FrameRectInset(kFrameAlignLeft, &rect, 3);
        }
        const FrameId health = Child(kAgentStatusChildHealth), energy = Child(kAgentStatusChildEnergy);
        if (energy) {
            if (health) {
                // With both bars, energy is placed first with kSecondBar as its limit.
                // AgentStatusSizeFor adds the same 12, so a plain frame is 22 + 12 = 34 high and
                // 22 remain for health.
                FramePlaceLimits limits{8, 0, kSecondBar, 0, 0, 0, 0};
                FramePlace(energy, 289, &rect, &limits);
            } else {
                FramePlace(energy, 96, &rect, nullptr);
            }
        }
        if (health) FramePlace(health, 96, &rect, nullptr);
        FrameRectInset(kFrameAlignLeft, &rect, 3);
        FrameRectInset(kFrameAlignRight, &rect, 4);
        if (const FrameId party = Child(kAgentStatusChildParty)) FramePlace(party, 134, &rect, nullptr);
        // Hidden dots take no room, which leaves more to the name.
        if (const FrameId dots = Child(kAgentStatusChildDots); dots && FrameIsShown(dots)) {
            FramePlace(dots, 138, &rect, nullptr);
            FrameRectInset(kFrameAlignRight, &rect, 4);
        }
        if (const FrameId name = Child(kAgentStatusChildName)) {
            // Characters and placeholders get a name set in by 2 with another alignment than other
            // agents, so the layout depends on who is shown; SetAgent asks for a new layout for
            // this reason.
            if ((Style() & kAgentStatusPlaceholder) || AgentViewGetType(AgentId(m_agent)) == kCharacterView) {
                FrameRectInset(kFrameAlignLeft, &rect, 2);
                FramePlace(name, 6, &rect, nullptr);
            } else {
                FramePlace(name, 2, &rect, nullptr);
            }
        }
    }

    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = AgentStatusSizeFor(Style(), q->availableWidth, q->availableHeight);
    }

    // ---- State ----------------------------------------------------------------------------------
    void SetState(uint32_t bit, bool on) { m_state = on ? (m_state | bit) : (m_state & ~bit); }

    // Sends to whichever of the two bars exist, so callers need not test the style.
    void BarsSend(uint32_t code, intptr_t value) {
        for (uint32_t id : {kAgentStatusChildHealth, kAgentStatusChildEnergy})
            if (const FrameId bar = Child(id)) FrameSend(bar, code, value, 0);
    }

    // Sets the same six bar properties as Show, so nothing of the previous agent stays visible:
    // value, number text, limit, pips, main colour and second colour. RefreshBars passes kind 2
    // for an inactive frame and 8 for an unknown agent.
    static void Blank(FrameId bar, uint32_t kind) {
        FrameSend(bar, 72, 0, 0);
        FrameSend(bar, 76, 0, 0);
        FrameSend(bar, 81, kAgentStatusBarScale, 0);
        FrameSend(bar, 82, 0, 0);
        FrameSend(bar, 84, kind, 0);
        FrameSend(bar, 85, 8, 0);
    }

    void Show(FrameId bar, const AvCharBarReport& r, uint32_t colour, uint32_t second, float divisor, float minimum,
              float scale) {
        const AgentStatusBarShown s = AgentStatusBarFor(r, Style() & kAgentStatusCompact, divisor, minimum, scale);
        FrameSend(bar, 72, s.value, 0);
        // Only the compact form yields a number; the 0 sent otherwise takes away a text shown
        // before.
        FrameSend(bar, 76, s.hasNumber ? reinterpret_cast<intptr_t>(TextEncodeParams(4, kTextParamNum1, s.number,
                                                                                       kTextParamEnd))
                                       : 0,
                  0);
        FrameSend(bar, 81, s.limit, 0);
        FrameSend(bar, 82, s.pips, 0);
        // The colour indexes are capped at 8 and 9 before they reach the bar, whatever the agent
        // view returned as team colour.
        FrameSend(bar, 85, std::min<uint32_t>(second, 8), 0);
        FrameSend(bar, 84, std::min<uint32_t>(colour, 9), 0);
    }

    // The inactive bit is tested first, so an inactive frame stays blank even for a known agent.
    // Health and energy differ in the pip divisor, 2 against 0.33, and in the smallest number
    // shown, 1 against 0.
    void RefreshBars() {
        const uint32_t style = Style();
        const AgentId agent = AgentId(m_agent);
        const bool known = m_agent && AgentViewIsCharacterKnown(agent);
        if (const FrameId bar = Child(kAgentStatusChildEnergy)) {
            if (m_state & kAgentStatusInactive) {
                Blank(bar, 2);
            } else if (known) {
                AvCharBarReport r{};
                AgentViewGetEnergy(agent, &r);
                Show(bar, r, 3, 8, 0.33f, 0, 0);
            } else {
                Blank(bar, 8);
            }
        }
        if (const FrameId bar = Child(kAgentStatusChildHealth)) {
            if (m_state & kAgentStatusInactive) {
                Blank(bar, 2);
            } else if (known) {
                AvCharBarReport r{};
                AgentViewGetHealth(agent, &r);
                if (style & kAgentStatusTeamColour) {
                    // An agent that is known but has no valid view gets team colour 7 without
                    // being asked for one.
                    const uint32_t team = AgentViewIsValid(agent) ? AgentViewGetTeamColour(agent) : 7;
                    Show(bar, r, 5, team, 2.0f, 1, 0);
                } else {
                    const uint32_t f = AgentViewGetStatusFlags(agent);
                    // The tests run in order of rank, so with flags 0x41 the 0x40 bit wins and the
                    // colour is 7, not 0.
                    const uint32_t colour = (f & 0x40) ? 7 : (f & 1) ? 0 : (f & 0x400) ? 1 : 5;
                    Show(bar, r, colour, 8, 2.0f, 1, (f & kStatusSmall) ? 0.8f : 0);
                }
            } else if (style & kAgentStatusPlaceholder) {
                // A placeholder without a known character shows a full bar instead of a blank one.
                const AvCharBarReport full{1, 1, 0, 1, 0};
                Show(bar, full, 5, 8, 2.0f, 1, 0);
            } else {
                Blank(bar, 8);
            }
        }
    }

    void RefreshColour() {
        if (const FrameId name = Child(kAgentStatusChildName)) {
            // The name label takes its colour by address.
            const Color32 colour = AgentStatusNameColour(m_state, Style());
            // The address is that of a local, so the label can read the colour only during this
            // call.
            FrameSend(name, 71, reinterpret_cast<intptr_t>(&colour), 0);
        }
    }

    // In an outpost the selected bit is not cleared when another agent is selected; message 73 or
    // a new SetAgent does that. Elsewhere the bit follows the current selection.
    void Selection(uint32_t selected) {
        if (selected && selected == m_agent) {
            SetState(kAgentStatusSelected, true);
            if (InstanceType() == kInstanceOutpost) FrameNotify(m_frame, 6, 1, 0);
        } else if (InstanceType() != kInstanceOutpost) {
            SetState(kAgentStatusSelected, false);
        }
        if (Style() & kAgentStatusShowHover) BarsSend(83, (m_state & kAgentStatusSelected) ? 1 : 0);
        RefreshColour();
    }

    void SetAgent(uint32_t agent) {
        // On a change of agent the bars first drop the old agent's colours; RefreshBars sets the
        // new ones at the end.
        if (agent != m_agent) {
            BarsSend(85, 8);
            BarsSend(84, 9);
        }
        m_agent = agent;
        m_player = 0;
        const uint32_t style = Style();
        const AgentId a = AgentId(agent);
        // The dead, selected, hovered and gone bits are worked out anew for this agent, while the
        // inactive bit stays as message 71 left it. Agent 0 is neither dead nor selected.
        SetState(kAgentStatusDead, agent && AgentViewIsCharacterKnown(a) && (AgentViewGetStatusFlags(a) & kStatusDead));
        SetState(kAgentStatusSelected, agent && uint32_t(AgentViewGetSelected()) == agent);
        SetState(kAgentStatusHovered, FrameIsMouseOver(m_frame) != 0);
        SetState(kAgentStatusGone, (style & kAgentStatusTrackValid) && !AgentViewIsValid(a));
        if (style & kAgentStatusShowHover) {
            BarsSend(80, (m_state & kAgentStatusHovered) ? 1 : 0);
            BarsSend(83, (m_state & kAgentStatusSelected) ? 1 : 0);
        }
        RefreshColour();
        if (const FrameId core = Child(kAgentStatusChildCore)) FrameSend(core, 70, agent, 0);
        if (const FrameId name = Child(kAgentStatusChildName)) FrameSend(name, 70, agent, 0);
        if (const FrameId dots = Child(kAgentStatusChildDots)) {
            FrameSend(dots, 70, agent, 0);
            FrameShow(dots, (m_state & kAgentStatusInactive) ? 0 : 1);
        }
        FrameSetMouseFlags(m_frame, kFrameMouseInitial, 0);
        // Runs after the state bits are set, and in an outpost it also notifies the parent when
        // the new agent is the one selected.
        Selection(uint32_t(AgentViewGetSelected()));
        RefreshBars();
        FrameInvalidateLayout(m_frame);
    }

    void PartyIcon() {
        const uint32_t party = PartyCliGetMyPartyId();
        uint32_t index = 0;
        // The icon belongs to party members other than the controlled character, in an outpost and
        // while not observing. If one of these fails, the icon is destroyed and the party notice
        // dropped.
        const bool member = m_player && party && PartyCliFindPlayerMember(party, m_player, &index) &&
                            CharCliGetPlayerAgent(m_player) != CharCliGetControlledAgent() &&
                            InstanceType() == kInstanceOutpost && !MissionCliIsObserving();
        FrameId icon = Child(kAgentStatusChildParty);
        if (member) {
            FrameSubscribe(m_frame, kNotePartyFlag);
            if (!icon) {
                icon = FrameCreate(m_frame, 0, kAgentStatusChildParty, &PartyIconProc, 0, nullptr);
                FrameSetLayer(icon, 1);
            }
            // For a member the icon frame is kept and merely shown or hidden by bit 2 of the
            // member's flags, so a flag change needs no new frame.
            FrameShow(icon, (PartyCliGetMemberFlag1(party, m_player) & 2) ? 1 : 0);
        } else {
            FrameUnsubscribe(m_frame, kNotePartyFlag);
            if (icon) FrameDestroy(icon);
        }
        FrameInvalidateLayout(m_frame);
    }

    // Answers 1 for a message dealt with here and 0 for one that the shared procedure should get.
    // What wparam holds depends on the code: an id, a switch or a pointer.
    intptr_t Message(const FrameMsg* msg, intptr_t wparam) {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        switch (msg->code) {
        case 70: SetAgent(uint32_t(wparam)); return 1;
        case 71: {
            SetState(kAgentStatusInactive, wparam == 0);
            if (const FrameId dots = Child(kAgentStatusChildDots)) FrameShow(dots, wparam ? 1 : 0);
            if (const FrameId name = Child(kAgentStatusChildName)) FrameSend(name, 72, wparam, 0);
            // An inactive frame still takes the mouse in an outpost; elsewhere it lets go of it.
            if (wparam || InstanceType() == kInstanceOutpost) FrameSetMouseFlags(m_frame, kFrameMouseInitial, 0);
            else FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
            RefreshBars();
            RefreshColour();
            return 1;
        }
        case 72:
            m_player = uint32_t(wparam);
            // The agent is looked up once, when the player is set. The bars are not refreshed here
            // and pick it up on the next OnUpdate.
            m_agent = CharCliGetPlayerAgent(m_player);
            if (const FrameId name = Child(kAgentStatusChildName)) FrameSend(name, 74, wparam, 0);
            PartyIcon();
            return 1;
        case 73:
            SetState(kAgentStatusSelected, wparam != 0);
            RefreshBars();
            RefreshColour();
            return 1;
        case 74:
        case 75:
            // The codes shift by one on the way to the name label, 74 to 75 and 75 to 76, because
            // the label's own 74 takes the player number.
            if (const FrameId name = Child(kAgentStatusChildName)) FrameSend(name, msg->code + 1, wparam, 0);
            return 1;
        // The agent view's notices carry the agent id itself, not a record.
        case kNoteViewAdded:
        case kNoteViewRemoved:
            if ((Style() & kAgentStatusTrackValid) && m_agent && uint32_t(wparam) == m_agent) {
                SetState(kAgentStatusGone, msg->code == kNoteViewRemoved);
                RefreshColour();
            }
            return 1;
        case kNoteStatus: {
            // {agent, status, changed} in pointer-sized words, as the agent view sends it (read
            // as 32-bit words the status came from the agent word's upper half, always 0).
            const auto* s = reinterpret_cast<const uintptr_t*>(wparam);
            // The third word masks what changed, so a notice about other bits leaves the dead
            // state alone.
            if (s && m_agent && uint32_t(s[0]) == m_agent && (s[2] & kStatusDead))
                SetState(kAgentStatusDead, (s[1] & kStatusDead) != 0);
            return 1;
        }
        case kNoteSelection:
            if (const auto* n = reinterpret_cast<const AgentSelectNotify*>(wparam)) Selection(n->selected);
            return 1;
        case kNotePartyFlag:
            if (w && m_player) PartyIcon();
            return 1;
        case kMsgRead:
            if (auto* out = reinterpret_cast<AgentStatusInfo*>(wparam)) *out = AgentStatusInfo{m_agent, m_player, m_state};
            return 1;
        default: return 0;
        }
    }
};

} // namespace

// A new procedure serves frames created from then on; existing ones keep the children they have.
void GmAgentStatusSetNameProc(FrameProc proc) { s_nameProc = proc; }
void GmAgentStatusSetDotProc(FrameProc proc) { s_dotProc = proc; }

AgentStatusBarShown AgentStatusBarFor(const AvCharBarReport& r, uint32_t compact, float divisor, float minimum,
                                      float scale) {
    AgentStatusBarShown out{0, 0, 0, 0, 0};
    const float cap = Finite(r.cap, 0, 1);
    // The fraction is held to the cap as well as to 0 to 1, so a fraction of 1 with a cap of 0.9
    // fills 0.9 of the bar.
    const float f = std::min(Finite(r.fraction, 0, 1), cap);
    if (compact) {
        // The small addition makes up for float error: 100 * 0.29f is just under 29 and would
        // otherwise be cut to 28. The minimum of 1 keeps a living agent with 0.48 points from
        // showing 0, while a dead one shows 0 regardless.
        const double number = (r.status & kStatusDead) ? 0.0 : std::floor(std::max(double(r.maximum) * f, double(minimum)) + 0.001);
        out.number = uint32_t(std::min(number, 4294967295.0));
        out.hasNumber = 1;
        const double rate = std::isfinite(r.rate) ? double(r.rate) : 0.0;
        // With a maximum of 480, a rate of 0.0125 and a divisor of 2 this gives 480 * 0.0125 / 2 =
        // 3 pips; a negative rate gives negative pips. The result is used only for a divisor above
        // 0.
        const double pips = double(r.maximum) * rate / double(divisor);
        out.pips = divisor > 0 ? int32_t(std::clamp(std::round(pips), -1000.0, 1000.0)) : 0;
    }
    // A scale shortens the whole bar and takes the cap's place in the limit: at scale 0.8 and
    // fraction 0.5 the value is 0.4 of kAgentStatusBarScale and the limit 0.8 of it.
    if (scale > 0) {
        out.value = uint32_t(std::lround(scale * f * float(kAgentStatusBarScale)));
        out.limit = uint32_t(std::lround(scale * float(kAgentStatusBarScale)));
    } else {
        out.value = uint32_t(std::lround(f * float(kAgentStatusBarScale)));
        out.limit = uint32_t(std::lround(cap * float(kAgentStatusBarScale)));
    }
    // Whichever branch ran, the value handed to the bar does not pass its limit.
    out.value = std::min(out.value, out.limit);
    return out;
}

// A plain frame takes the full width at a fixed height. The HUD form runs along the longer side
// and is 0.08 of it thick, held to the room but at least 4: 200 x 50 gives 200 x 16, 50 x 200
// gives 16 x 200, and 30 x 20 gives 30 x 4.
FrameSize AgentStatusSizeFor(uint32_t style, float w, float h) {
    FrameSize out{w, kPlainHeight};
    if (style & kAgentStatusHud) {
        if (h <= w) out = FrameSize{w, std::max(std::min(w * kHudThickness, h), kHudMinimum)};
        else out = FrameSize{std::max(std::min(h * kHudThickness, w), kHudMinimum), h};
    }
    // Added to the height in both forms, so the 200 x 16 HUD bar becomes 200 x 28 with two bars.
    if ((style & kAgentStatusHealth) && (style & kAgentStatusEnergy)) out.h += kSecondBar;
    return out;
}

uint32_t AgentStatusNameColour(uint32_t state, uint32_t style) {
    // Color32 is ARGB: alpha, red, green, blue.
    if (state & kAgentStatusInactive) return 0xFF808080u;
    // The order is the priority: inactive hides dead, dead hides gone, and the selection colour
    // shows only when none of these is set and the style has kAgentStatusShowHover.
    if (state & kAgentStatusDead) return 0xFFA0A0A0u;
    if (state & kAgentStatusGone) return 0xFFC0C0C0u;
    if ((state & kAgentStatusSelected) && (style & kAgentStatusShowHover)) return 0xFFFFEB46u;
    return 0xFFFFFFFFu;
}

AgentStatusInfo GmAgentStatusRead(FrameId frame) {
    AgentStatusInfo out{};
    // The procedure is checked first because another kind of frame would not know the private
    // message; for such a frame or a null one the answer is all zeros.
    if (frame && FrameHasProc(frame, &GmAgentStatusProc)) FrameSend(frame, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

intptr_t GmAgentStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Without an instance yet, as during creation, or for codes below the control range, the
    // message goes straight to the shared procedure, so Message can count on a live object.
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance) {
        auto* self = UiCtlInstanceGetHandler<CAgentStatusFrame>(msg);
        if (self->Message(msg, wparam)) return 0;
    }
    return UiCtlInstanceProc<CAgentStatusFrame>(msg, wparam, lparam);
}
