// PtFormation: the formation panel, the invite bar and the mode choice; see PtFormation.h.
#include "Ui/Party/PtFormation.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Game/StartMenuBar.h"
#include "Ui/Party/PtButtons.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "Ui/UiMsg.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

// Builds the party formation panel and carries the leader's choices to the party service. The
// panel creates its children by map, lays them out from the bottom up and turns a main button
// press into Press, then Enter, then a service request. Service broadcasts come back through
// Control, which clears or sets the blocked and sent bits that decide whether the main button is
// enabled. The invite bar keeps its own target, refreshed from the selected agent, and passes
// roster selections up to the panel, which hands them to the kick button. Control messages reach
// each class through Bound before the generic instance procedure sees them, and the button art is
// shared by all frames of a kind.
const char kSource[] = "PtFormation";

// Its address is the roster's creation argument, so it must be an object with static storage and
// not a literal.
const uint32_t kOwnParty = 0;
// Map ids from here up count as no map: 876 is looked up, 877 makes MapRow return null and
// MissionChosen drop the choice.
constexpr uint32_t kMapNone = 877;

// Read-back messages for the functions at the end of the file. wparam points at the result: two
// words for kMsgReadTarget, one for the others.
constexpr uint32_t kMsgReadState = 0x7FFFFF10u, kMsgReadKey = 0x7FFFFF11u, kMsgReadTarget = 0x7FFFFF12u,
                   kMsgReadImage = 0x7FFFFF13u;

// Notifications the panel follows.
constexpr uint32_t kMsgSelectionChanged = 0x10000020;
// Derived from kUiMsgBattleChosen, so it moves if that code is renumbered. Its payload is two
// words, the first 1 to open and 0 to close.
constexpr uint32_t kMsgBattleGuide = kUiMsgBattleChosen + 1;
// The invite bar both subscribes from this array and matches incoming codes against it, so a code
// added here is followed and handled at once.
constexpr uint32_t kBarMemberCodes[] = {kUiPartyAgentAdded, kUiPartyHeroAdded,    kUiPartyAgentRemoved,
                                        kUiPartyHeroRemoved, kUiPartyPlayerAdded, kUiPartyPlayerRemoved};

// Map flags and types the main button reads.
constexpr uint32_t kMapFullParty = 0x100, kMapNoMinimum = 0x80000, kMapArea = 0x100000, kMapFlag18 = 1u << 18;
// kTypeFreeParty lifts the size limits in CanInvite; the other two only choose a label.
constexpr uint32_t kTypeFreeParty = 4, kTypeMission9 = 9, kTypeBattle15 = 15;

constexpr TextId kTextArea = 1214, kTextType9 = 36701, kTextFlag18 = 31436, kTextNoFlag18 = 31437,
                 kTextBattle15 = 61768, kTextBattle4 = 61767;
constexpr TextId kTextNeedsFull = 1223, kTextYes = 25, kTextNo = 26;
constexpr TextId kTextNoName = 704, kTipInvite = 68602;
constexpr TextId kTextHard = 61769, kTextNormal = 64897;

constexpr uint32_t kMainStyle = 0x20300, kMainFlags = 3;
constexpr uint32_t kSeparatorStyle = 0x2300;
constexpr uint32_t kDialogStyle = 0x94000;
constexpr uint32_t kDialogConfirm = 11;
constexpr uint32_t kBarViewStyle = 0x20300, kBarRosterStyle = 0x300;
constexpr uint32_t kInviteButtonStyle = 0x20100;
constexpr uint32_t kEditStyle = 0x92E100;
// Both the width offered to a row button when it is measured and the cap on the result.
constexpr float kButtonMax = 120;
constexpr float kBarGap = 2;
constexpr float kModeButtonSize = 24, kInviteButtonSize = 22, kModeGap = 4;

// Shared by all invite bars. While it is null, the candidate comes from the agent view.
uint32_t (*g_agentSource)() = nullptr;

uint32_t Candidate() { return g_agentSource ? g_agentSource() : uint32_t(AgentViewGetSelectedOrHovered()); }

FrameId Child(FrameId f, uint32_t id) { return FrameFindChild(f, id); }
// False for frame 0, so callers can pass a child that was never created on this map.
bool Shown(FrameId f) { return f && FrameIsShown(f); }
// A missing or hidden child measures 0, which lets the layout code add or compare heights without
// testing first.
float HeightAt(FrameId f, float w) { return Shown(f) ? FrameCalcSize(f, FrameSize{w, 0}).h : 0; }
// A message without a payload reads as 0.
uint32_t FirstWord(intptr_t wparam) { return wparam ? *reinterpret_cast<const uint32_t*>(wparam) : 0; }

// Null when there is no valid map, so callers have to test the row before reading its limits.
const ConstMissionRow* MapRow() {
    const uint32_t map = MissionCliGetMapId();
    return map < kMapNone ? ConstMissionGet(map) : nullptr;
}

// The size is in bytes and includes the terminator: with a two-byte wchar_t, a coded string of 5
// units gives (5 + 1) * 2 = 12.
void SetTip(FrameId frame, TextId text) {
    const wchar_t* coded = TextEncode(text);
    FrameSetTooltip(frame, 0, &UiTipTextProc, coded, uint32_t((std::wcslen(coded) + 1) * sizeof(wchar_t)));
}

// ---- Art ----------------------------------------------------------------------------------------

HFrameImageList s_modeArt = HFrameImageList::None;
HFrameImageList s_inviteArt = HFrameImageList::None;
HFrameImageList s_pressArt = HFrameImageList::None;
// Counts the first-use messages taken by the mode and invite button procedures, less their
// last-frame messages. It does not count buttons.
uint32_t s_pressUsers = 0;

// The press highlight is shared by the mode and invite buttons.
void PressArtAcquire() {
    // Only the step from 0 to 1 loads the list; the second kind of button just raises the count.
    if (s_pressUsers++ == 0) UiSkinListOpen(&s_pressArt, UiSkinListLoad(19, 7, 18, 32, 32, 32, 32, 152636, 1));
}
void PressArtRelease() {
    // Without this test an unmatched release would wrap the count to 4294967295, and later
    // acquires would no longer load the art.
    if (s_pressUsers == 0) return;
    if (--s_pressUsers == 0) UiSkinListClose(&s_pressArt);
}

// Adds the button's image first and the press highlight after it. Each is left out while its list
// is None, so a button can be drawn with no art open.
void DrawCell(FrameId frame, const FrameDrawRecord* d, HFrameImageList list, uint32_t cell, bool pressed) {
    if (!d) return;
    if (list != HFrameImageList::None) FrameAddImageListCell(frame, d->client, list, cell, 0, nullptr);
    if (pressed && s_pressArt != HFrameImageList::None)
        FrameAddImageListCell(frame, d->client, s_pressArt, 0, 1, nullptr);
}

// ---- Mode choice --------------------------------------------------------------------------------

class CModeButtonFrame : public CUiFrame {
public:
    // The argument points at a slot holding the creation value, so it is dereferenced: the panel's
    // 1 makes the hard mode button, while 0 or a null argument makes the normal one.
    void OnCreate(intptr_t argument) override {
        m_mode = argument && *reinterpret_cast<const intptr_t*>(argument) ? 1 : 0;
        SetTip(m_frame, m_mode ? kTextHard : kTextNormal);
        // Image dims the button while the party waits, so a change of that state has to redraw it.
        FrameSubscribe(m_frame, kUiPartyWaiting);
    }
    // The mode is requested on the press itself, not on release. The lit image follows
    // PartyCliGetModeFlag, so it moves only once the service reports the new mode.
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0) return;
        m_pressed = true;
        PartyCliSetModeFlag(m_mode);
        FrameInvalidate(m_frame);
    }
    void OnMouseUp(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        // A release without a press on this button is ignored.
        if (!m || m->button != 0 || !m_pressed) return;
        m_pressed = false;
        FrameInvalidate(m_frame);
    }
    void OnMouseHover(intptr_t) override { FrameInvalidate(m_frame); }
    void OnDraw(intptr_t argument) override {
        DrawCell(m_frame, reinterpret_cast<const FrameDrawRecord*>(argument), s_modeArt, Image(), m_pressed);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kModeButtonSize, kModeButtonSize};
    }
    // Returning 1 marks the message as handled and makes Bound stop there; 0 passes it on to the
    // instance procedure.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        if (code == kUiPartyWaiting) {
            FrameInvalidate(m_frame);
            return 1;
        }
        if (code == kMsgReadImage) {
            if (wparam) *reinterpret_cast<uint32_t*>(wparam) = Image();
            return 1;
        }
        return 0;
    }

private:
    // Images 0-2 draw the normal mode, 3-5 the hard mode: the current mode lit, then dimmed
    // where the player cannot choose, else plain.
    uint32_t Image() const {
        // The current mode is tested first, so it stays lit for members who may not choose.
        uint32_t n = 0;
        if (PartyCliGetModeFlag() == m_mode)
            n = 1;
        else if (!PartyCliIsLeader() || PartyCliIsWaiting())
            n = 2;
        // Example: the hard button (m_mode 1) seen by a member who is not the leader, with normal
        // mode current, gives n = 2 and image 2 + 3 * 1 = 5.
        return n + 3 * m_mode;
    }

    // 0 is normal and 1 is hard, the same values that PartyCliGetModeFlag is compared with.
    uint32_t m_mode = 0;
    bool m_pressed = false;
};

// Two mode buttons and the name of the current mode. The panel does not follow the mode itself:
// its owner sends kPtModeMsgRefresh when the flag or the leadership changes.
class CModePanelFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const intptr_t hard = 1, normal = 0;
        FrameCreate(m_frame, 0, kPtModeChildHard, &PtModeButtonProc, hard, nullptr);
        FrameCreate(m_frame, 0, kPtModeChildNormal, &PtModeButtonProc, normal, nullptr);
        FrameCreate(m_frame, 0, kPtModeChildText, &CtlTextProc, 0, nullptr);
        // Comes last because it writes into the children created above.
        Refresh();
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // Centres the buttons: a client height of 40 gives (40 - 24) / 2 = 8. A panel lower than
        // the buttons clamps to 0.
        const float y = std::max(0.0f, (rec->clientHeight - kModeButtonSize) / 2);
        FrameSetRect(Child(m_frame, kPtModeChildHard), FramePoint{0, y}, FrameSize{kModeButtonSize, kModeButtonSize});
        FrameSetRect(Child(m_frame, kPtModeChildNormal), FramePoint{kModeButtonSize, y},
                     FrameSize{kModeButtonSize, kModeButtonSize});
        // The text starts after both buttons and the gap, at 2 * 24 + 4 = 52. OnSizeQuery uses the
        // same sum and the two must stay equal.
        const float x = 2 * kModeButtonSize + kModeGap;
        FrameSetRect(Child(m_frame, kPtModeChildText), FramePoint{x, 0},
                     FrameSize{std::max(0.0f, rec->clientWidth - x), rec->clientHeight});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float x = 2 * kModeButtonSize + kModeGap;
        // Asks for the text's natural size. A text of 60 by 12 makes the panel 52 + 60 = 112 wide
        // and 24 high, the buttons being taller.
        const FrameSize text = FrameCalcSize(Child(m_frame, kPtModeChildText), FrameSize{0, 0});
        *q->answer = FrameSize{x + text.w, std::max(kModeButtonSize, text.h)};
    }
    intptr_t Control(uint32_t code, intptr_t) {
        if (code != kPtModeMsgRefresh) return 0;
        Refresh();
        return 1;
    }

private:
    // Both buttons are redrawn because a mode change lights one and unlights the other. The layout
    // is redone because the two mode names can differ in width.
    void Refresh() {
        CtlTextSetText(Child(m_frame, kPtModeChildText), TextEncode(PartyCliGetModeFlag() ? kTextHard : kTextNormal));
        FrameInvalidate(Child(m_frame, kPtModeChildHard));
        FrameInvalidate(Child(m_frame, kPtModeChildNormal));
        FrameInvalidateLayout(m_frame);
    }
};

// ---- Invite button and bar ----------------------------------------------------------------------

class CInviteButtonFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override { SetTip(m_frame, kTipInvite); }
    // Its image follows its enabling.
    void OnEnable(intptr_t) override { FrameInvalidate(m_frame); }
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0) return;
        m_pressed = true;
        FrameInvalidate(m_frame);
    }
    // The invite goes out on release, and only if the press began on this button. The notification
    // reaches the bar, which runs Invite.
    void OnMouseUp(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!m || m->button != 0 || !m_pressed) return;
        m_pressed = false;
        FrameInvalidate(m_frame);
        FrameNotify(m_frame, kPtButtonNotifyPress, 0, 0);
    }
    void OnMouseHover(intptr_t) override { FrameInvalidate(m_frame); }
    void OnDraw(intptr_t argument) override {
        // A disabled button can still hold m_pressed, so the highlight is tied to the enabling as
        // well.
        const bool enabled = FrameIsEnabled(m_frame) != 0;
        DrawCell(m_frame, reinterpret_cast<const FrameDrawRecord*>(argument), s_inviteArt, Image(),
                 m_pressed && enabled);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kInviteButtonSize, kInviteButtonSize};
    }
    // A press message raises the same notification as a click without looking at the enabling,
    // which is why Invite tests CanInvite again.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        if (code == kPtButtonMsgPress) {
            FrameNotify(m_frame, kPtButtonNotifyPress, 0, 0);
            return 1;
        }
        if (code == kMsgReadImage) {
            if (wparam) *reinterpret_cast<uint32_t*>(wparam) = Image();
            return 1;
        }
        return 0;
    }

private:
    // Disabled wins over pressed: 8 disabled, 7 pressed, 6 at rest.
    uint32_t Image() const { return !FrameIsEnabled(m_frame) ? 8 : m_pressed ? 7 : 6; }
    bool m_pressed = false;
};

// The own party's roster with a row for inviting by typed name or by selected agent. The row is
// shown while the player may invite, and the button is enabled once there is someone to invite.
class CInviteBarFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        // Describes the frame placed inside the view: the roster, for the party that kOwnParty
        // names.
        const CtlFrameDef content{kBarRosterStyle, &PtRosterProc, reinterpret_cast<intptr_t>(&kOwnParty)};
        FrameCreate(m_frame, kBarViewStyle, kPtInviteChildView, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content),
                    nullptr);
        FrameCreate(m_frame, kInviteButtonStyle, kPtInviteChildButton, &PtInviteButtonProc, 0, nullptr);
        if (const FrameId edit = FrameCreate(m_frame, kEditStyle, kPtInviteChildEdit, &UiEditHostProc, 0, nullptr))
            FrameSend(edit, 74, kPtInviteNameMax, 0);
        FrameSubscribe(m_frame, kMsgSelectionChanged);
        for (uint32_t code : kBarMemberCodes) FrameSubscribe(m_frame, code);
        FrameSubscribe(m_frame, kUiPartyLeader);
        FrameSubscribe(m_frame, kUiPartyWaiting);
        // Needs the button and the edit, so it runs last; it also sets their first visibility.
        NewCandidate();
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kPtInviteChildView:
            if (n->code == kPtRosterNotifySelection) {
                // The selection is copied so that the notification below can point at a member
                // instead of the sender's data. Without a payload, the last known selection is
                // sent again.
                if (const auto* s = reinterpret_cast<const PtSelection*>(n->wparam)) m_selection = *s;
                FrameNotify(m_frame, kPtInviteNotifySelection, reinterpret_cast<intptr_t>(&m_selection), 0);
            } else if (n->code == kPtRosterNotifyCount) {
                // A roster of another length needs another height, so the panel is told to refit.
                FrameNotify(m_frame, kPtInviteNotifyChanged, 0, 0);
            }
            break;
        case kPtInviteChildButton:
            if (n->code == kPtButtonNotifyPress) Invite();
            break;
        case kPtInviteChildEdit:
            switch (n->code) {
            // The text length helps decide whether the button is enabled, so it is read again
            // here.
            case 6: Refresh(); break;
            case 8:
                CtlEditSetText(Child(m_frame, kPtInviteChildEdit), L"");
                FrameSetUserValue(Child(m_frame, kPtInviteChildEdit), 0);
                Refresh();
                break;
            case 9:
                // Goes through the button, so this path and a click end in the same Invite call.
                // That happens before the focus is dropped, while the text is still in the edit.
                FrameSend(Child(m_frame, kPtInviteChildButton), kPtButtonMsgPress, 0, 0);
                FrameSetFocus(0);
                break;
            case 10:
            case 11: FrameSetFocus(0); break;
            // Returns without setting the result, so codes not listed here stay marked as
            // unhandled.
            default: return;
            }
            n->result = 1;
            break;
        default: break;
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, row = RowHeight(w);
        const FrameId button = Child(m_frame, kPtInviteChildButton);
        const float bw = Shown(button) ? FrameCalcSize(button, FrameSize{0, 0}).w : 0;
        // Vertical positions grow upward, as in the formation panel, so the invite row lies along
        // the upper edge. With a height of 200 and a row of 22 it starts at 178.
        const float top = rec->clientHeight - row;
        if (Shown(button)) FrameSetRect(button, FramePoint{0, top}, FrameSize{bw, row});
        if (const FrameId edit = Child(m_frame, kPtInviteChildEdit); Shown(edit))
            FrameSetRect(edit, FramePoint{bw, top}, FrameSize{std::max(0.0f, w - bw), row});
        // The list takes what is below the row and the gap, 178 - 2 = 176 in that case, or the
        // whole height when the row is hidden.
        const float rest = row > 0 ? top - kBarGap : rec->clientHeight;
        FrameSetRect(Child(m_frame, kPtInviteChildView), FramePoint{0, 0}, FrameSize{w, std::max(0.0f, rest)});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float w = q->availableWidth, row = RowHeight(w);
        // The roster inside the view is measured, not the view, so the bar asks for the height of
        // the full list. A list of 90 with a row of 22 gives 90 + 22 + 2 = 114.
        const FrameId roster = Roster();
        const float list = roster ? FrameCalcSize(roster, FrameSize{w, 0}).h : 0;
        *q->answer = FrameSize{w, list + row + (row > 0 ? kBarGap : 0)};
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kMsgSelectionChanged: NewCandidate(); return 1;
        case kUiPartyLeader:
        case kUiPartyWaiting: Changed(); return 1;
        case kMsgReadTarget:
            // Writes two words, kind and then key, so the sender must supply room for both.
            if (auto* out = reinterpret_cast<uint32_t*>(wparam)) {
                out[0] = m_targetKind;
                out[1] = m_targetKey;
            }
            return 1;
        default:
            for (uint32_t c : kBarMemberCodes)
                if (c == code) {
                    Changed();
                    return 1;
                }
            return 0;
        }
    }

private:
    // Returns 0 when the view is missing, and OnSizeQuery then counts the list as empty.
    FrameId Roster() const {
        const FrameId view = Child(m_frame, kPtInviteChildView);
        return view ? CtlViewGetContent(view) : 0;
    }
    // The taller of button and edit. It is 0 when both are hidden, which OnLayout and OnSizeQuery
    // take as having no row and no gap.
    float RowHeight(float w) const {
        float h = 0;
        for (uint32_t id : {kPtInviteChildButton, kPtInviteChildEdit}) h = std::max(h, HeightAt(Child(m_frame, id), w));
        return h;
    }

    // The target from the selected or hovered agent: a player's character by player number,
    // another agent by its id, nothing when the agent may not be invited.
    void Target() {
        // Cleared first, so the early return below leaves no target from an earlier agent.
        m_targetKind = 0;
        m_targetKey = 0;
        const uint32_t agent = Candidate();
        uint32_t player = 0;
        if (!agent || !PtAgentIsInvitable(agent, &player)) return;
        // A nonzero player number means kind 2 with that number as key; otherwise it is kind 1
        // with the agent id. The kind later picks both the name lookup and the request.
        m_targetKind = player ? 2 : 1;
        m_targetKey = player ? player : agent;
    }
    // A new candidate lifts the invite lock: its first invite goes out at once.
    void NewCandidate() {
        m_locked = false;
        // Must precede Refresh, which reads the target for the hint and the enabling.
        Target();
        Refresh();
    }
    // The party changed: the target may have joined or left, and the party's size moved.
    void Changed() {
        // Unlike NewCandidate this keeps the invite lock, so a member joining does not shorten the
        // wait.
        Target();
        Refresh();
        FrameInvalidateLayout(m_frame);
        FrameNotify(m_frame, kPtInviteNotifyChanged, 0, 0);
    }

    // Needs a leader whose party is not waiting. Outside the free party type, the whole party must
    // be below partyMax and its player members below partySize: with partyMax 8, a party of 8 is
    // refused whatever its player count. Without a map row the answer is no.
    static bool CanInvite() {
        if (!PartyCliIsLeader() || PartyCliIsWaiting()) return false;
        if (MissionCliGetMapType() == kTypeFreeParty) return true;
        const ConstMissionRow* row = MapRow();
        if (!row) return false;
        return PtPartyGetSize(kOwnParty) < row->partyMax && PartyCliGetPlayerMemberCount(kOwnParty) < row->partySize;
    }

    uint32_t EditLength() const {
        const FrameId edit = Child(m_frame, kPtInviteChildEdit);
        return edit ? CtlEditGetTextLength(edit) : 0;
    }

    void Refresh() {
        const bool can = CanInvite();
        const FrameId button = Child(m_frame, kPtInviteChildButton), edit = Child(m_frame, kPtInviteChildEdit);
        // Read before FrameShow changes it, so the end of the method can tell whether the row
        // appeared or went.
        const bool wasShown = Shown(button);
        FrameShow(button, can ? 1 : 0);
        // With an empty edit and no target the button is visible but disabled; either one is
        // enough to enable it.
        FrameEnable(button, can && (EditLength() > 0 || m_targetKind != 0) ? 1 : 0);
        FrameShow(edit, can ? 1 : 0);
        CodedString hint = nullptr;
        if (m_targetKind != 0) {
            const wchar_t* name =
                m_targetKind == 2 ? CharCliGetPlayerName(m_targetKey) : CharCliGetAgentName(m_targetKey);
            // A null or empty name falls back to a fixed text, so a target still gives a hint.
            hint = name && *name ? name : TextEncode(kTextNoName);
        }
        FrameSend(edit, 76, reinterpret_cast<intptr_t>(hint), 0);
        // Only a change of visibility alters the row's height, so plain text or target changes
        // skip the relayout.
        if (wasShown != can) FrameInvalidateLayout(m_frame);
    }

    void Invite() {
        if (!CanInvite()) return;
        const uint32_t now = TimeGetMs();
        // Unsigned difference: the lock holds across the millisecond clock's wrap.
        if (m_locked && now - m_lastInvite < kPtInviteLockMs) return;
        m_locked = true;
        m_lastInvite = now;
        // One longer than the limit, leaving room for the terminator that is forced below.
        wchar_t name[kPtInviteNameMax + 1] = {};
        if (const FrameId edit = Child(m_frame, kPtInviteChildEdit)) CtlEditGetText(edit, kPtInviteNameMax + 1, name);
        name[kPtInviteNameMax] = 0;
        // A typed name wins over the selected agent. With neither, nothing is sent.
        if (name[0]) {
            PartyCliLeaderRequest168(name);
        } else if (m_targetKind == 1 && m_targetKey) {
            PartyCliLeaderRequest166(m_targetKey);
        } else if (m_targetKind == 2 && m_targetKey) {
            PartyCliLeaderRequest167(m_targetKey);
        }
    }

    // Starts as no selection. It is a member because kPtInviteNotifySelection carries its address.
    PtSelection m_selection{kPtSelNone, 0, 0};
    // Kind 0 is no target, 1 an agent id, 2 a player number.
    uint32_t m_targetKind = 0, m_targetKey = 0;
    // Meaningful only while m_locked is set.
    uint32_t m_lastInvite = 0;
    bool m_locked = false;
};

// ---- Formation panel ----------------------------------------------------------------------------

struct TravelResult {
    // Control casts the kUiPartyTravelResult payload to this struct, so the order and sizes of the
    // fields must match what the service sends.
    uint32_t code;
    // A result of kind 8 ends without a dialog.
    uint32_t kind;
    const wchar_t* text;
};

// Owns the buttons, panels and dialogs of the formation window. Which children exist depends on
// the map at creation, so each use looks the child up by id and must cope with its absence.
class CFormationFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId f = m_frame;
        // On maps that cannot be entered there is no main button, and RefreshMain then returns
        // early.
        if (PtMapAllowsEnter()) {
            const FrameId main = FrameCreate(f, kMainStyle, kPtFormChildMain, &UiCtlBtnProc, 0, nullptr);
            FrameProcSetFlags(main, &UiCtlBtnProc, kMainFlags, 0);
        }
        if (StartMenuEntryAvailable(14) && PartyCliGetMyPartyId())
            FrameCreate(f, 0, kPtFormChildSearch, &PtPartyButtonProc, kPtButtonSearch, nullptr);
        if (PtMapAllowsParty()) {
            if (const FrameId bar = FrameCreate(f, 0, kPtFormChildInviteBar, &PtInviteBarProc, 0, nullptr))
                FramePushProc(bar, &UiPanelSkinProc, kUiPanelFrame);
            FrameCreate(f, 0, kPtFormChildKick, &PtPartyButtonProc, kPtButtonKick, nullptr);
            FrameCreate(f, 0, kPtFormChildLeave, &PtPartyButtonProc, kPtButtonLeave, nullptr);
            if (const FrameId join = FrameCreate(f, 0, kPtFormChildJoin, &PtJoinProc, 0, nullptr)) {
                FramePushProc(join, &UiPanelSkinProc, kUiPanelFrame);
                // The join panel and its separator start hidden; ShowJoin reveals them when the
                // first invitation arrives.
                FrameShow(join, 0);
            }
            FrameShow(FrameCreate(f, kSeparatorStyle, kPtFormChildSeparator, &UiSeparatorProc, 0, nullptr), 0);
        }
        const uint32_t follows[] = {kUiCharFormation, kUiPartyModeFlag,     kUiPartySession,
                                    kUiPartyResult,   kUiPartyLeader,       kUiPartyWaiting,
                                    kUiPartyOptions,  kUiPartyTravelResult, kUiMsgBattleChosen};
        for (uint32_t code : follows) FrameSubscribe(f, code);
        // No broadcast has arrived yet, so these three calls read the present state once.
        DecideMode();
        RefreshMain();
        ShowSearch();
    }

    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kPtFormChildMain:
            if (n->code == 6) Press();
            break;
        case kPtFormChildKick:
        case kPtFormChildLeave:
            // Kick and leave decide their own visibility; the owner is asked to refit because the
            // button row may have changed.
            if (n->code == kPtButtonNotifyShown) FrameNotify(m_frame, kPtFormNotifyRefit, 0, 0);
            break;
        case kPtFormChildInviteBar:
            if (n->code == kPtInviteNotifySelection) {
                if (const FrameId kick = Child(m_frame, kPtFormChildKick))
                    FrameSend(kick, kPtButtonMsgSelection, n->wparam, 0);
            } else if (n->code == kPtInviteNotifyChanged) {
                FrameNotify(m_frame, kPtFormNotifyRefit, 0, 0);
            }
            break;
        case kPtFormChildJoin:
            if (n->code == kPtJoinNotifyReceived) ShowJoin(n->wparam != 0);
            break;
        case kPtFormChildConfirmFull:
            // Calls Enter directly, because going through Press would ask the same size question
            // again.
            if (n->code == kDialogConfirm) Enter(1);
            break;
        case kPtFormChildConfirmEntry:
            if (n->code == kDialogConfirm) Enter(0);
            break;
        default: break;
        }
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float m = Margin(), w = std::max(0.0f, rec->clientWidth - 2 * m);
        // From the top: the mode panel, the join panel with its separator; the button line at
        // the bottom; the invite bar between them.
        float top = rec->clientHeight - m;
        // Works downward from the upper edge: with a height of 300 and a margin of 8, a mode panel
        // 24 high is placed at 292 - 24 = 268, and the next child ends at 260. Hidden children
        // take neither height nor margin.
        for (uint32_t id : {kPtFormChildMode, kPtFormChildJoin, kPtFormChildSeparator}) {
            const FrameId c = Child(m_frame, id);
            if (!Shown(c)) continue;
            const float h = HeightAt(c, w);
            top -= h;
            FrameSetRect(c, FramePoint{m, top}, FrameSize{w, h});
            top -= m;
        }
        const float row = RowHeight();
        float x = m;
        for (uint32_t id : kRow) {
            const FrameId b = Child(m_frame, id);
            if (!Shown(b)) continue;
            const float bw = ButtonWidth(b);
            FrameSetRect(b, FramePoint{x, m}, FrameSize{bw, row});
            x += bw + m;
        }
        // The lower edge of the invite bar: 8 + 20 + 8 = 36 for a margin of 8 and a row of 20, or
        // just the margin when no button is shown.
        const float bottom = m + (row > 0 ? row + m : 0);
        if (const FrameId bar = Child(m_frame, kPtFormChildInviteBar))
            FrameSetRect(bar, FramePoint{m, bottom}, FrameSize{w, std::max(0.0f, top - bottom)});
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float m = Margin();
        const float w = std::max(0.0f, q->availableWidth - 2 * m);
        // One margin to begin with and one after each visible part, matching OnLayout. With a
        // margin of 8, a mode panel of 24, a bar of 100 and a row of 20, it is 8 + 32 + 108 + 28 =
        // 176.
        float h = m, rowWidth = 0;
        for (uint32_t id : {kPtFormChildMode, kPtFormChildJoin, kPtFormChildSeparator, kPtFormChildInviteBar})
            if (const FrameId c = Child(m_frame, id); Shown(c)) h += HeightAt(c, w) + m;
        if (const float row = RowHeight(); row > 0) h += row + m;
        // The panel may ask for more width than offered: two buttons of 100 with margins of 8 need
        // 2 * 108 + 8 = 224.
        for (uint32_t id : kRow)
            if (const FrameId b = Child(m_frame, id); Shown(b)) rowWidth += ButtonWidth(b) + m;
        *q->answer = FrameSize{std::max(q->availableWidth, rowWidth + m), h};
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kPtFormMsgQuery: {
            // The answer is 3 without party support, 4 while the join panel shows and 2 otherwise.
            // PtFormationProc returns it to the sender.
            if (!PtMapAllowsParty()) return 3;
            return Shown(Child(m_frame, kPtFormChildJoin)) ? 4 : 2;
        }
        case kPtFormMsgInviteHeight:
            if (auto* v = reinterpret_cast<float*>(wparam)) {
                // Measured whether or not the bar is shown; 0 when the map gave the panel no bar.
                const FrameId bar = Child(m_frame, kPtFormChildInviteBar);
                *v = bar ? FrameCalcSize(bar, FrameSize{0, 0}).h : 0;
            }
            return 1;
        case kPtFormMsgMission: MissionChosen(reinterpret_cast<const uint32_t*>(wparam)); return 1;
        case kPtFormMsgSelectOpen:
            // A nonzero wparam blocks the main button while the mission selection is open, and 0
            // frees it.
            m_state = wparam ? (m_state | kPtFormBlocked) : (m_state & ~kPtFormBlocked);
            RefreshMain();
            return 1;
        case kUiCharFormation:
        case kUiPartyModeFlag: DecideMode(); return 1;
        case kUiPartySession: BattleSession(FirstWord(wparam) != 0); return 1;
        case kUiPartyResult:
            // The session request has been answered, so a battle still waiting for it is forgotten
            // and the button is freed.
            m_battleKey = 0;
            m_state &= ~kPtFormSent;
            RefreshMain();
            return 1;
        case kUiPartyLeader:
            // Leadership decides both the main button's visibility and whether the mode panel is
            // enabled. The search button depends only on waiting and is left alone.
            RefreshMain();
            DecideMode();
            return 1;
        case kUiPartyWaiting:
            m_state &= ~kPtFormSent;
            RefreshMain();
            ShowSearch();
            DecideMode();
            return 1;
        case kUiPartyOptions:
            // The options have arrived: the request is no longer pending, but the button stays
            // blocked until a mission is chosen or the selection closes.
            m_state = (m_state & ~(kPtFormBlocked | kPtFormSent)) | kPtFormBlocked;
            RefreshMain();
            FrameNotify(m_frame, kPtFormNotifyAnswer, wparam, 0);
            return 1;
        case kUiPartyTravelResult: TravelAnswer(reinterpret_cast<const TravelResult*>(wparam)); return 1;
        case kUiMsgBattleChosen: BattleChosen(FirstWord(wparam)); return 1;
        case kMsgReadState:
            if (wparam) *reinterpret_cast<uint32_t*>(wparam) = m_state;
            return 1;
        case kMsgReadKey:
            if (wparam) *reinterpret_cast<uint32_t*>(wparam) = m_battleKey;
            return 1;
        default: return 0;
        }
    }

private:
    // The order here is the order of the buttons from left to right.
    static constexpr uint32_t kRow[] = {kPtFormChildSearch, kPtFormChildMain, kPtFormChildLeave, kPtFormChildKick};

    // Half the font height, so the spacing scales with the text: a font of 16 gives 8.
    float Margin() const { return FrameGetFontHeight(m_frame) / 2; }
    // A button that wants 150 gets 120, and one that wants 90 keeps 90.
    static float ButtonWidth(FrameId b) { return std::min(kButtonMax, FrameCalcSize(b, FrameSize{kButtonMax, 0}).w); }
    float RowHeight() const {
        float h = 0;
        // Each button is measured at the width it will be given, since its height may depend on
        // that width.
        for (uint32_t id : kRow)
            if (const FrameId b = Child(m_frame, id); Shown(b)) h = std::max(h, HeightAt(b, ButtonWidth(b)));
        return h;
    }

    static TextId MainLabel() {
        const uint32_t flags = MissionCliGetMapFlags(), type = MissionCliGetMapType();
        // The area flag is tested first and overrides the map type and the battle outpost.
        if (flags & kMapArea) return kTextArea;
        if (!PtMapIsBattleOutpost()) {
            if (type == kTypeMission9) return kTextType9;
            return (flags & kMapFlag18) ? kTextFlag18 : kTextNoFlag18;
        }
        return type == kTypeBattle15 ? kTextBattle15 : kTextBattle4;
    }

    // Shows the main button to a leader whose party is not waiting, and enables it while neither
    // state bit is set. Call it after each change of m_state, or the button keeps its old
    // enabling.
    void RefreshMain() {
        const FrameId main = Child(m_frame, kPtFormChildMain);
        if (!main) return;
        const bool shown = PartyCliIsLeader() && !PartyCliIsWaiting();
        // The owner is asked to refit only when the visibility flips, not on every refresh.
        if (shown != Shown(main)) {
            FrameShow(main, shown ? 1 : 0);
            FrameInvalidateLayout(m_frame);
            FrameNotify(m_frame, kPtFormNotifyRefit, 0, 0);
        }
        FrameEnable(main, (m_state & (kPtFormBlocked | kPtFormSent)) ? 0 : 1);
        CtlBtnSetText(main, TextEncode(MainLabel()));
    }

    void ShowSearch() {
        if (const FrameId search = Child(m_frame, kPtFormChildSearch)) {
            const bool shown = !PartyCliIsWaiting();
            // Nothing to do when the state already fits, which spares a relayout.
            if (shown == Shown(search)) return;
            FrameShow(search, shown ? 1 : 0);
            FrameInvalidateLayout(m_frame);
        }
    }

    // The mode panel lives while the character service offers the mode choice.
    void DecideMode() {
        const bool offered = CharCliGetFormationValue() != 0;
        FrameId panel = Child(m_frame, kPtFormChildMode);
        if (offered && !panel) {
            panel = FrameCreate(m_frame, 0, kPtFormChildMode, &PtModePanelProc, 0, nullptr);
            FrameInvalidateLayout(m_frame);
        } else if (!offered && panel) {
            FrameDestroy(panel);
            // Forgets the destroyed frame, so the code below does not send to it.
            panel = 0;
            FrameInvalidateLayout(m_frame);
        }
        if (!panel) return;
        FrameEnable(panel, PartyCliIsLeader() && !PartyCliIsWaiting() ? 1 : 0);
        FrameSend(panel, kPtModeMsgRefresh, 0, 0);
    }

    void ShowJoin(bool shown) {
        const FrameId join = Child(m_frame, kPtFormChildJoin), separator = Child(m_frame, kPtFormChildSeparator);
        FrameShow(join, shown ? 1 : 0);
        FrameShow(separator, shown ? 1 : 0);
        FrameInvalidateLayout(m_frame);
        // Measured after the two FrameShow calls, because HeightAt gives 0 for hidden frames:
        // hiding therefore reports 0, and heights of 80.4 and 5.3 report 86.
        const float w = FrameGetClientRect(m_frame).x2 - FrameGetClientRect(m_frame).x1;
        const float h = HeightAt(join, w) + HeightAt(separator, w);
        FrameNotify(m_frame, kPtFormNotifyJoin, intptr_t(std::lround(h)), 0);
    }

    FrameId Dialog(uint32_t id, CodedString text) {
        // An earlier dialog with the same id is replaced, so repeated presses do not stack
        // questions.
        if (const FrameId old = Child(m_frame, id)) FrameDestroy(old);
        const FrameId dialog =
            FrameCreate(m_frame, kDialogStyle, id, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&text), nullptr);
        if (!dialog) return 0;
        FramePushProc(dialog, &UiCtlDlgProc, 0);
        FrameSend(dialog, 78, reinterpret_cast<intptr_t>(TextEncode(kTextYes)), 0);
        FrameSend(dialog, 76, reinterpret_cast<intptr_t>(TextEncode(kTextNo)), 0);
        return dialog;
    }

    void Press() {
        const uint32_t flags = MissionCliGetMapFlags();
        const ConstMissionRow* row = MapRow();
        const uint32_t size = PtPartyGetSize(kOwnParty);
        // Asks before entering when the map wants a full party and the party is below its minimum:
        // with partyMin 4 and 3 members the dialog opens, with 4 the entry goes straight on.
        if (row && (flags & kMapFullParty) && !(flags & kMapNoMinimum) && size < row->partyMin) {
            Dialog(kPtFormChildConfirmFull,
                   TextEncodeParams(kTextNeedsFull, uint32_t(kTextParamCoded1), TextEncode(row->name),
                                    uint32_t(kTextParamNum1), row->partyMax, uint32_t(kTextParamNum1 + 1), size,
                                    uint32_t(kTextParamEnd)));
            return;
        }
        Enter(1);
    }

    // A request that went out waits for the service's answer; one that did not leaves the
    // state as it was.
    void Enter(uint32_t value) {
        // At a battle outpost one button both starts and stops the session. Area maps ask for
        // mission options unless the entry is ready. Other maps enter directly, and only
        // PartyCliRequestNoMap there uses the value.
        if (PtMapIsBattleOutpost()) {
            const int sent = PartyCliGetFlag6() ? PartyCliStopBattleSession() : PartyCliStartBattleSession();
            if (sent) m_state |= kPtFormSent;
        } else if (MissionCliGetMapFlags() & kMapArea) {
            if (PartyCliIsEntryReady()) {
                if (PartyCliRequest170()) m_state |= kPtFormSent;
            } else if (PartyCliRequestOptions()) {
                // The options may have been answered from the party's cache already, which
                // blocks the button until the mission selection closes.
                m_state |= kPtFormBlocked;
            }
        } else {
            const int sent = PartyCliIsEntryReady() ? PartyCliRequest170() : PartyCliRequestNoMap(value);
            if (sent) m_state |= kPtFormSent;
        }
        // Shows the new bits on the button, which keeps it from being pressed again while the
        // request is open.
        RefreshMain();
    }

    void MissionChosen(const uint32_t* choice) {
        if (!choice) return;
        // Returns before the block is lifted, so a bad id leaves the state untouched.
        if (choice[0] >= kMapNone) {
            LogReport(LogProblem, kSource, 10, "mission choice with map id %u ignored", choice[0]);
            return;
        }
        // The selection is done, so the block goes; if the request goes out, the sent bit takes
        // over and the button stays disabled.
        m_state &= ~kPtFormBlocked;
        if (PartyCliRequestMap(choice[0], choice[1], 0)) m_state |= kPtFormSent;
        RefreshMain();
    }

    // Finishes what BattleChosen began: a remembered battle is selected now that the session has
    // answered. With none remembered, a pending session opens the battle guide instead.
    void BattleSession(bool pending) {
        if (m_battleKey) {
            const uint32_t key = m_battleKey;
            // Cleared before the call, so a session message raised during it would not select the
            // same battle twice.
            m_battleKey = 0;
            PartyCliSelectBattleByEvent(key);
        } else if (pending) {
            const uint32_t open[2] = {1, 0};
            FrameBroadcast(kMsgBattleGuide, reinterpret_cast<intptr_t>(open), 0);
        }
    }

    void BattleChosen(uint32_t key) {
        // With a session already running the battle is selected at once and the guide closed.
        if (PartyCliGetFlag6()) {
            PartyCliSelectBattleByEvent(key);
            const uint32_t close[2] = {0, 0};
            FrameBroadcast(kMsgBattleGuide, reinterpret_cast<intptr_t>(close), 0);
            return;
        }
        // Stored before Press, because the session's answer may come while the request is being
        // made, and BattleSession needs the key by then.
        m_battleKey = key;
        Press();
    }

    void TravelAnswer(const TravelResult* r) {
        // Any answer ends the wait, even one without a payload or one that shows no dialog.
        m_state &= ~kPtFormSent;
        RefreshMain();
        if (!r || !PartyCliIsLeader() || r->kind == 8) return;
        if (!r->text || !*r->text) {
            LogReport(LogProblem, kSource, 20, "entry confirmation (code %u, kind %u) without text: not shown", r->code,
                      r->kind);
            return;
        }
        // Confirming this dialog calls Enter(0), while the main button uses Enter(1).
        Dialog(kPtFormChildConfirmEntry, r->text);
    }

    // Bits kPtFormBlocked (mission selection in progress) and kPtFormSent (request awaiting its
    // answer). Either one disables the main button.
    uint32_t m_state = 0;
    // The battle to select once the session starts; 0 means none.
    uint32_t m_battleKey = 0;
};

template <class T> intptr_t Bound(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The handler is asked only for control messages and only once an instance exists; creation
    // and frame messages go straight to UiCtlInstanceProc. A message that Control handles is
    // answered with 0, whatever Control returned.
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance)
        if (UiCtlInstanceGetHandler<T>(msg)->Control(msg->code, wparam)) return 0;
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

uint32_t ReadWord(FrameId frame, uint32_t code) {
    // Stays 0 when the frame is invalid or does not answer the message, so a caller cannot tell
    // that from a true 0.
    uint32_t v = 0;
    if (FrameIsValid(frame)) FrameSend(frame, code, reinterpret_cast<intptr_t>(&v), 0);
    return v;
}

} // namespace

intptr_t PtFormationProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Control 70 answers through the return value.
    if (msg->frame && msg->code == kPtFormMsgQuery && msg->instance && *msg->instance)
        return UiCtlInstanceGetHandler<CFormationFrame>(msg)->Control(msg->code, wparam);
    return Bound<CFormationFrame>(msg, wparam, lparam);
}

intptr_t PtInviteBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return Bound<CInviteBarFrame>(msg, wparam, lparam);
}

intptr_t PtInviteButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        // The art belongs to the frame class, so it is opened here and not in an instance's
        // OnCreate. Each open and acquire is matched under kFrameMsgLastFrame.
        UiSkinListOpen(&s_inviteArt, UiSkinListLoad(19, 7, 18, 22, 22, 256, 64, 301079, 21));
        PressArtAcquire();
        return 0;
    case kFrameMsgLastFrame:
        UiSkinListClose(&s_inviteArt);
        PressArtRelease();
        return 0;
    default: return Bound<CInviteButtonFrame>(msg, wparam, lparam);
    }
}

intptr_t PtModePanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return Bound<CModePanelFrame>(msg, wparam, lparam);
}

intptr_t PtModeButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        // Holds the six images that CModeButtonFrame numbers 0 to 5.
        UiSkinListOpen(&s_modeArt, UiSkinListLoad(19, 7, 18, 22, 22, 128, 64, 293027, 6));
        PressArtAcquire();
        return 0;
    case kFrameMsgLastFrame:
        UiSkinListClose(&s_modeArt);
        PressArtRelease();
        return 0;
    default: return Bound<CModeButtonFrame>(msg, wparam, lparam);
    }
}

// Passing null restores the agent view as the source. An existing bar keeps its target until the
// next selection or party message.
void PtInviteBarSetAgentSource(uint32_t (*source)()) { g_agentSource = source; }

uint32_t PtFormationGetState(FrameId formation) { return ReadWord(formation, kMsgReadState); }
uint32_t PtFormationGetBattleKey(FrameId formation) { return ReadWord(formation, kMsgReadKey); }

void PtInviteBarGetTarget(FrameId bar, uint32_t* kind, uint32_t* key) {
    // Stays at no target when the bar is invalid. Either output pointer may be null.
    uint32_t out[2] = {0, 0};
    if (FrameIsValid(bar)) FrameSend(bar, kMsgReadTarget, reinterpret_cast<intptr_t>(out), 0);
    if (kind) *kind = out[0];
    if (key) *key = out[1];
}

uint32_t PtModeButtonGetImage(FrameId button) { return ReadWord(button, kMsgReadImage); }
uint32_t PtInviteButtonGetImage(FrameId button) { return ReadWord(button, kMsgReadImage); }
