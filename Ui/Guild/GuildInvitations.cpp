// GuildInvitations: see GuildInvitations.h.
#include "Ui/Guild/GuildInvitations.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrInputApi.h"
#include "Os/OsTime.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Guild/GuildFrame.h"
#include "Ui/Guild/GuildTest.h"
#include "Ui/Guild/GuildTransaction.h"
#include "Ui/Guild/GuildUtil.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/UiGame.h"

#include <algorithm>
#include <map>

namespace {

// Shows the incoming invitations as three nested frames: a page with one or two lists, each list
// holding one kind of invitation, and a row per invitation. A row's child id is the invitation's
// slot, which ties the selection, the service's lookups and the pending marks together. Lists fill
// themselves from the service at creation and then follow its added and removed notices. Accept
// and Decline start a guild request and remember its context number, and a later result with the
// same number releases the buttons. Guest invitations start no request on Accept; they broadcast a
// travel target instead.
constexpr TextId kTextHeaders[] = {517, 530, 27727};
constexpr TextId kTextAccept = 528;
constexpr TextId kTextVisit = 518;
constexpr TextId kTextDecline = 529;
constexpr TextId kTextGuild = 510;
constexpr TextId kTextInviter = 522;
constexpr TextId kTextHours = 519;
constexpr TextId kTextMinutes = 520;
constexpr TextId kTextCreateTitle = 526;
constexpr TextId kTextCreate = 527;
// Alliance invitations show their buttons only to a member of exactly this rank.
constexpr uint32_t kLeaderRank = 5;
// Twice a minute, so a shown minute count lags by about half a minute at most.
constexpr float kRowTimerSeconds = 30.0f;
constexpr uint32_t kColourTitle = 0xFFFFEAB8u;

FrameId CreateText(FrameId parent, uint32_t style, uint32_t id, CodedString text, const wchar_t* name) {
    return FrameCreate(parent, style, id, &CtlTextProc, reinterpret_cast<intptr_t>(text), name);
}

void SetColour(FrameId text, uint32_t colour) {
    const Color32 c = colour;
    FrameSend(text, 74, reinterpret_cast<intptr_t>(&c), 0);
}

// Stacks the children from the top, full width; the last one given fills the rest.
void Stack(const FrameLayoutRecord* rec, std::initializer_list<FrameId> children, FrameId fill) {
    // Each placed child consumes its height from r, so the order of the list is the order on
    // screen. Zero ids are skipped, which lets callers pass children that were never created.
    if (!rec) return;
    FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
    for (FrameId child : children)
        if (child) FramePlace(child, kFrameAlignUpper | kFrameFillWidth | kFrameConsumeHeight, &r, nullptr);
    if (fill) FramePlace(fill, kFrameFillWidth | kFrameFillHeight, &r, nullptr);
}

class CGuildInvitationFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The create argument is the address of the parameter given to FrameCreate, and that
        // parameter is itself a pointer, hence the double dereference. Without an invitation the
        // row stays empty.
        const auto* inv = argument ? *reinterpret_cast<const GuildInvitation* const*>(argument) : nullptr;
        if (!inv) return;
        // The slot is kept instead of the pointer: the invitation may be gone when the timer
        // fires, and UpdateTime looks it up again.
        m_index = inv->slot;
        m_kind = inv->kind;
        const FrameId guild = CreateText(m_frame, 0x80000, kGuildRowChildGuild,
                                         TextEncodeParams(kTextGuild, uint32_t(kTextParamStr1), inv->guildName,
                                                          uint32_t(kTextParamStr1 + 1), inv->guildTag, uint32_t(kTextParamEnd)),
                                         L"TxtGuild");
        SetColour(guild, kGuildRowColourNormal);
        // The inviter and the invitation's date (the server's packed date; a value the calendar
        // cannot place is formatted as the clock library formats it, never trusted further).
        const std::wstring date = ConstTimeFormatDate(true, OsTimePackedToFileTime(inv->valueD));
        const FrameId inviter = CreateText(m_frame, 0x80000, kGuildRowChildInviter,
                                           TextEncodeParams(kTextInviter, uint32_t(kTextParamStr1), inv->characterName,
                                                            uint32_t(kTextParamCoded1 + 1), date.c_str(), uint32_t(kTextParamEnd)),
                                           L"TxtInviter");
        FrameSetTextStyle(inviter, 2);
        // Only guest invitations show the time left; the other kinds have no time child and start
        // no timer.
        if (m_kind == kGuildInviteKindGuest) {
            const FrameId time = CreateText(m_frame, 0x88000, kGuildRowChildTime, TextEncode(kTextIdNone), L"TxtTime");
            FrameSetTextStyle(time, 2);
            // GuildInviteTimeLeft cannot return this value, so the first UpdateTime sees a change
            // and writes the text. Starting from {0, 0} would leave an already expired invitation
            // without one.
            m_left = {~0u, ~0u};
            UpdateTime();
            FrameSetTimer(m_frame, 0, kRowTimerSeconds);
        }
        const FrameId selection = FrameCreate(m_frame, 0, kGuildRowChildSelect, &GmCtlSelectionProc, 0, L"Select");
        FrameSetLayer(selection, -1);
        // The texts let the pointer through: presses on the row select it, the hover lights it.
        for (uint32_t id : {kGuildRowChildGuild, kGuildRowChildInviter, kGuildRowChildTime})
            if (const FrameId text = FrameGetChild(m_frame, id)) FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
        FrameSetForm(m_frame, L"GuildInvitation");
    }
    void OnMouseHover(intptr_t argument) override { UiChildThreeSend70(m_frame, argument); }
    void OnTimer(intptr_t) override {
        UpdateTime();
        // The timer is set again on each tick to keep the countdown going.
        FrameSetTimer(m_frame, 0, kRowTimerSeconds);
    }
    void OnMouseDown(intptr_t argument) override {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!mouse || mouse->button != 0) return;
        // The list receives these codes: 7 for a single click, 8 for a double click, which it
        // treats as Accept.
        FrameNotify(m_frame, mouse->doubleClick ? 8 : 7, 0, 0);
    }
    void OnLayout(intptr_t argument) override {
        if (const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument)) {
            // The highlight gets a rectangle of its own, because it covers the whole row behind
            // the stacked texts.
            FrameRect all{0, 0, rec->clientWidth, rec->clientHeight};
            FramePlace(FrameGetChild(m_frame, kGuildRowChildSelect), kFrameFillWidth | kFrameFillHeight, &all, nullptr);
        }
        Stack(reinterpret_cast<const FrameLayoutRecord*>(argument),
              {FrameGetChild(m_frame, kGuildRowChildGuild), FrameGetChild(m_frame, kGuildRowChildInviter),
               FrameGetChild(m_frame, kGuildRowChildTime)},
              0);
    }
    // Without its form: the texts' natural heights, stacked.
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // Heights add up and the widest text counts: texts of 14, 12 and 12 ask for 38. The answer
        // is only ever raised, so a larger size already in it survives.
        float h = 0, w = 0;
        for (uint32_t id : {kGuildRowChildGuild, kGuildRowChildInviter, kGuildRowChildTime})
            if (const FrameId text = FrameGetChild(m_frame, id)) {
                const FrameSize s = FrameCalcSize(text, FrameSize{q->availableWidth, 0});
                h += s.h;
                w = std::max(w, s.w);
            }
        *q->answer = FrameSize{std::max(q->answer->w, w), std::max(q->answer->h, h)};
    }
    // Reached through messages 70 (off) and 71 (on) in GuildInvitationProc. The guild name's
    // colour and the highlight frame must change together.
    void Select(bool on) {
        SetColour(FrameGetChild(m_frame, kGuildRowChildGuild), on ? kGuildRowColourSelected : kGuildRowColourNormal);
        FrameSend(FrameGetChild(m_frame, kGuildRowChildSelect), 71, on ? 1 : 0, 0);
    }
    GuildTimeLeft Left() const { return m_left; }

private:
    void UpdateTime() {
        const GuildInvitation* inv = GuildCliGetInvitation(m_index);
        // Once the invitation is gone the old text stays until the list removes the row.
        if (!inv) return;
        const GuildTimeLeft left = GuildInviteTimeLeft(inv->valueC, inv->arrival, GuildGetLinks().TimeGetMs());
        // Most ticks change nothing in an hour display, so the text is rebuilt only when the shown
        // value differs.
        if (left == m_left) return;
        m_left = left;
        CtlTextSetText(FrameGetChild(m_frame, kGuildRowChildTime),
                       left.hours ? TextEncodeParams(kTextHours, uint32_t(kTextParamNum1), left.hours, uint32_t(kTextParamEnd))
                                  : TextEncodeParams(kTextMinutes, uint32_t(kTextParamNum1), left.minutes, uint32_t(kTextParamEnd)));
    }

    uint32_t m_index = 0;
    uint32_t m_kind = 0;
    GuildTimeLeft m_left{};
};

class CGuildInvitationListFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The parent passes the kind as the plain create parameter, and it arrives here by
        // address. A missing argument counts as kind 0.
        m_kind = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        // The kind indexes kTextHeaders directly, so the table's order must follow the kind
        // values; a kind of 3 or more gets the empty text id.
        FrameCreate(m_frame, 0xA0000, kGuildListChildHeader, &UiHeaderTextProc,
                    reinterpret_cast<intptr_t>(TextEncode(m_kind < 3 ? kTextHeaders[m_kind] : kTextIdNone)),
                    L"TxtHeader");
        FrameCreate(m_frame, 0x20000, kGuildListChildAccept, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(m_kind == kGuildInviteKindGuest ? kTextVisit : kTextAccept)), L"BtnAccept");
        FrameCreate(m_frame, 0x20000, kGuildListChildDecline, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextDecline)),
                    L"BtnDecline");
        // The rows scroll in a view with the panel's art; the view passes the list's messages
        // and notifications through.
        const CtlFrameDef rows{0x18000, &CtlFrameListSelProc, 0};
        const FrameId view = FrameCreate(m_frame, 0x20000, kGuildListChildRows, &UiViewSkinProc,
                                         reinterpret_cast<intptr_t>(&rows), L"ListInvites");
        if (view) FramePushProc(view, &UiPanelSkinProc, kUiPanelFrame);
        for (uint32_t code : {kUiGuildRank, kUiGuildInvitationAdded, kUiGuildInvitationRemoved, kUiGuildResult})
            FrameSubscribe(m_frame, code);
        // Picks up the invitations the service already holds; those that arrive later come in
        // through OnNotice.
        uint32_t cursor = 0;
        while (const GuildInvitation* inv = GuildCliNextInvitation(&cursor))
            if (inv->kind == m_kind) AddRow(inv);
        RefreshButtons();
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kGuildListChildAccept:
            if (n->code == 6) Accept();
            break;
        case kGuildListChildDecline:
            if (n->code == 6) Decline();
            break;
        case kGuildListChildRows:
            // A change in the selection can change which buttons are usable, since each row has
            // its own pending mark.
            if (n->code == 7 || n->code == 8) {
                RefreshButtons();
            } else if (n->code == 6) {
                // Code 6 from the list wraps a notice sent by a row. A row's double click is sent
                // on as a press of the Accept button, so both end in Accept.
                const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
                if (row && row->code == 8) FrameNotify(Child(kGuildListChildAccept), 6, 0, 0);
            }
            break;
        // Other children are left unanswered; result is set only for the three handled here.
        default: return;
        }
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        FramePlace(Child(kGuildListChildHeader), kFrameAlignUpper | kFrameFillWidth | kFrameConsumeHeight, &r, nullptr);
        FramePlaceLimits button{4, 100, 0, 0, 0, 0, 0};
        FrameRect row = r;
        // Works from the right edge inwards, so Decline sits outermost and Accept to its left: a
        // Decline of width 80 moves Accept's right edge in by 84. A hidden button is skipped and
        // leaves no hole.
        for (uint32_t id : {kGuildListChildDecline, kGuildListChildAccept}) {
            const FrameId b = Child(id);
            if (!b || !FrameIsShown(b)) continue;
            FramePlace(b, kFrameAlignLower | kFrameAlignRight, &row, &button);
            FrameRectInset(kFrameAlignRight, &row, button.resultWidth + 4);
        }
        // The buttons were placed in the copy named row, so r still has its full height. A button
        // 24 high takes 28 from the list; with no button shown the list reaches the bottom.
        if (button.resultHeight > 0) FrameRectInset(kFrameAlignLower, &r, button.resultHeight + 4);
        FramePlace(Child(kGuildListChildRows), kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }

    void OnNotice(uint32_t code, intptr_t record) {
        switch (code) {
        // Nothing to update but the buttons: in an alliance list they depend on the player's rank.
        case kUiGuildRank: break;
        case kUiGuildInvitationAdded: {
            const auto* inv = record ? *reinterpret_cast<const GuildInvitation* const*>(record) : nullptr;
            // Each list hears of every added invitation, so it must filter by its own kind.
            if (inv && inv->kind == m_kind) AddRow(inv);
            break;
        }
        case kUiGuildInvitationRemoved: {
            if (!record) return;
            const uint32_t slot = *reinterpret_cast<const uint32_t*>(record);
            // Dropped with the invitation, otherwise a new one that reuses the slot would start
            // with its buttons disabled.
            m_rowPending.erase(slot);
            uint32_t row = 0;
            // Message 75 looks up the row for the slot. The removed invitation may belong to
            // another list, so 72 is sent only when a row was found here.
            FrameSend(Child(kGuildListChildRows), 75, slot, reinterpret_cast<intptr_t>(&row));
            if (row) FrameSend(Child(kGuildListChildRows), 72, slot, 0);
            break;
        }
        case kUiGuildResult: {
            const auto* r = reinterpret_cast<const GuildResultRecord*>(record);
            // Context 0 means no request, and it also marks finished rows in m_rowPending, so it
            // must never be matched.
            if (!r || r->context == 0) return;
            // Accept becomes available to other rows whether the request succeeded or failed.
            if (r->context == m_pending) m_pending = 0;
            // A success keeps the row marked until the service removes the invitation.
            if (r->code != 0)
                for (auto& [slot, context] : m_rowPending)
                    if (context == r->context) context = 0;
            break;
        }
        default: return;
        }
        if (FrameIsValid(m_frame)) RefreshButtons();
    }

    uint32_t Pending() const { return m_pending; }
    // Gives 0 both for a row that never had a request and for one whose request failed.
    uint32_t RowPending(uint32_t index) const {
        const auto it = m_rowPending.find(index);
        return it == m_rowPending.end() ? 0 : it->second;
    }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    void AddRow(const GuildInvitation* inv) {
        // The slot serves as the row's child id; Selection and the removal message rely on that.
        CtlFrameListAddFrame(Child(kGuildListChildRows), 0, inv->slot, &GuildInvitationProc, reinterpret_cast<intptr_t>(inv));
    }

    bool Selection(uint32_t* index) const {
        CtlFrameListSelection sel{};
        CtlFrameListGetSelection(Child(kGuildListChildRows), &sel);
        // The index is written only when a row is selected, so callers must check the return value
        // before using it.
        if (sel.selected) *index = sel.childId;
        return sel.selected != 0;
    }

    // Works out both buttons from scratch, so it can be called after any change of rank, selection
    // or pending state.
    void RefreshButtons() {
        bool acceptShown = false, declineShown = false;
        switch (m_kind) {
        case kGuildInviteKindAlliance: acceptShown = declineShown = GuildCliGetMyRank() == kLeaderRank; break;
        // Guest invitations can only be visited, so Decline stays hidden, and Accept appears only
        // where travel is allowed.
        case kGuildInviteKindGuest: acceptShown = GuildTravelAllowed(); break;
        default: acceptShown = declineShown = true; break;
        }
        uint32_t index = 0;
        const bool selected = Selection(&index);
        const uint32_t rowPending = selected ? RowPending(index) : 0;
        const FrameId accept = Child(kGuildListChildAccept), decline = Child(kGuildListChildDecline);
        FrameShow(accept, acceptShown);
        FrameShow(decline, declineShown);
        // A pending accept blocks Accept for the whole list but Decline only for its own row: with
        // row 3 being accepted and row 5 selected, Accept is disabled and Decline enabled.
        FrameEnable(accept, acceptShown && selected && rowPending == 0 && m_pending == 0);
        FrameEnable(decline, declineShown && selected && rowPending == 0);
        // The form depends on which buttons are shown, so it is chosen after the visibility is
        // settled, and the layout is then redone.
        FrameSetForm(m_frame, declineShown  ? L"GuildInvitationList-AcceptDecline"
                              : acceptShown ? L"GuildInvitationList-Accept"
                                            : L"GuildInvitationList");
        FrameInvalidateLayout(m_frame);
    }

    void Accept() {
        uint32_t index = 0;
        // Repeats the pending check because a double click on a row arrives here without going
        // through the button.
        if (m_pending != 0 || !Selection(&index)) return;
        const GuildInvitation* inv = GuildCliGetInvitation(index);
        if (!inv) return;
        if (inv->kind == kGuildInviteKindGuest) {
            // Visiting is a broadcast without a result to wait for, so neither m_pending nor the
            // row is marked.
            if (const GuildId* id = GuildCliGetInvitationGuildId(index))
                FrameBroadcast(kUiMsgTravelTarget, reinterpret_cast<intptr_t>(id), 0);
        } else {
            const wchar_t* name = inv->guildName;
            // The kind picks the request: membership invitations have their own code, and any
            // other kind reaching this branch uses the general one.
            m_pending = GuildTransactionBegin(inv->kind == kGuildInviteKindMember ? kGuildRequestAcceptMember : kGuildRequestAccept,
                                              index, name);
            if (!FrameIsValid(m_frame)) return;
            // The row carries the same context as the list, so one result can release both.
            m_rowPending[index] = m_pending;
        }
        RefreshButtons();
    }

    // Marks only the row and leaves m_pending alone, so several invitations can be declined
    // without waiting for each result.
    void Decline() {
        uint32_t index = 0;
        if (!Selection(&index)) return;
        const GuildInvitation* inv = GuildCliGetInvitation(index);
        if (!inv) return;
        const uint32_t context = GuildTransactionBegin(
            inv->kind == kGuildInviteKindMember ? kGuildRequestDeclineMember : kGuildRequestDecline, index, inv->guildName);
        if (!FrameIsValid(m_frame)) return;
        m_rowPending[index] = context;
        RefreshButtons();
    }

    uint32_t m_kind = 0;
    // Context of the accept request in progress, 0 when there is none; it keeps a list to one
    // accept at a time.
    uint32_t m_pending = 0;
    std::map<uint32_t, uint32_t> m_rowPending; // invitation index -> pending context
};

class CGuildInviteIncomingFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        // Read once, here. The guild window rebuilds its page when the player joins or leaves a
        // guild, so the choice does not have to be updated in place.
        const bool guilded = GuildCliGetMyGuildIndex() != 0;
        FrameCreate(m_frame, 0, kGuildIncomingChildGuest, &GuildInvitationListProc, kGuildInviteKindGuest, L"InviteGuest");
        // The guest list exists in both cases; the founding text and the membership list are only
        // for a player without a guild.
        if (!guilded) {
            const FrameId title = CreateText(m_frame, 0x80000, kGuildIncomingChildTitle, TextEncode(kTextCreateTitle), L"TxtCreateTitle");
            FrameSetTextStyle(title, 8);
            SetColour(title, kColourTitle);
            CreateText(m_frame, 0, kGuildIncomingChildText, TextEncode(kTextCreate), L"TxtCreate");
            FrameCreate(m_frame, 0, kGuildIncomingChildMember, &GuildInvitationListProc, kGuildInviteKindMember, L"InviteMember");
        }
        m_formed = FrameSetForm(m_frame, guilded ? L"GuildInviteIncoming-Guilded" : L"GuildInviteIncoming-Unguilded") != 0;
    }
    // Without its form: the title and text on top, the membership list and the guest list
    // sharing the rest.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (m_formed || !rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        // With a guild neither child exists, so nothing is taken from the top.
        for (uint32_t id : {kGuildIncomingChildTitle, kGuildIncomingChildText})
            if (const FrameId f = FrameGetChild(m_frame, id)) FramePlace(f, kFrameAlignUpper | kFrameFillWidth | kFrameConsumeHeight, &r, nullptr);
        if (const FrameId member = FrameGetChild(m_frame, kGuildIncomingChildMember)) {
            FrameRect top = r;
            // Splits what is left in half: from 60 to 460 the membership list gets 60 to 260 and
            // the guest list 260 to 460. Without a membership list the guests get it all.
            top.y1 = r.y1 + (r.y2 - r.y1) / 2;
            FramePlace(member, kFrameFillWidth | kFrameFillHeight, &top, nullptr);
            r.y2 = top.y1;
        }
        FramePlace(FrameGetChild(m_frame, kGuildIncomingChildGuest), kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }

private:
    bool m_formed = false;
};

} // namespace

// Adds the minutes the server had counted on arrival to those measured locally since then. The
// result holds either hours or minutes, never both, and {0, 0} only when expired.
GuildTimeLeft GuildInviteTimeLeft(uint32_t elapsedMinutes, uint32_t arrivalMs, uint32_t nowMs) {
    // The server's minutes are outside data: a count above the expiry is simply expired.
    if (elapsedMinutes >= kGuildInviteExpiryMinutes) return {0, 0};
    // The check above must come first: 0xFFFFFFFF plus one local minute would wrap to 0 and look
    // fresh. The unsigned difference survives a wrap of the millisecond counter: arrival at
    // 4294907296 and now at 60000 give 120000 ms, or 2 minutes.
    const uint32_t elapsed = elapsedMinutes + (nowMs - arrivalMs) / 60000;
    if (elapsed >= kGuildInviteExpiryMinutes) return {0, 0};
    const uint32_t left = kGuildInviteExpiryMinutes - elapsed;
    // Rounds up to whole hours: 61 minutes left gives 120 / 60 = 2, 60 gives 119 / 60 = 1, and 59
    // falls through to minutes.
    if (left >= 60) return {(left + 59) / 60, 0};
    return {0, left};
}

// Besides the subscribed notices, this answers two queries with a context number. Both give 0 when
// the list has no instance, the same as when nothing is pending.
intptr_t GuildInvitationListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiGuildRank:
    case kUiGuildInvitationAdded:
    case kUiGuildInvitationRemoved:
    case kUiGuildResult:
        if (auto* list = GuildInstanceOf<CGuildInvitationListFrame>(msg)) list->OnNotice(msg->code, wparam);
        return 0;
    case kGuildListMsgPending:
    case kGuildListMsgRowPending:
        if (auto* list = GuildInstanceOf<CGuildInvitationListFrame>(msg))
            return intptr_t(msg->code == kGuildListMsgPending ? list->Pending() : list->RowPending(uint32_t(wparam)));
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CGuildInvitationListFrame>(msg, wparam, lparam);
}

intptr_t GuildInvitationProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Message 70 clears the selection and 71 sets it; both are answered with 1. Without an
    // instance they go on to the generic procedure.
    if ((msg->code == 70 || msg->code == 71))
        if (auto* row = GuildInstanceOf<CGuildInvitationFrame>(msg)) {
            row->Select(msg->code == 71);
            return 1;
        }
    return UiCtlInstanceProc<CGuildInvitationFrame>(msg, wparam, lparam);
}

intptr_t GuildInviteIncomingProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The page handles no guild notices itself, as its lists subscribe on their own.
    return UiCtlInstanceProc<CGuildInviteIncomingFrame>(msg, wparam, lparam);
}

// Asks by message, so callers need only the list's frame id and not its class.
uint32_t GuildInvitationListPending(FrameId list) { return uint32_t(FrameSend(list, kGuildListMsgPending, 0, 0)); }

uint32_t GuildInvitationRowPending(FrameId list, uint32_t index) {
    // The index is the invitation's slot and travels in wparam, where GuildInvitationListProc
    // reads it.
    return uint32_t(FrameSend(list, kGuildListMsgRowPending, index, 0));
}
