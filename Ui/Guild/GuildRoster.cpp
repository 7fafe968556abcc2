// GuildRoster: see GuildRoster.h.
#include "Ui/Guild/GuildRoster.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Ui/Guild/GuildCategory.h"
#include "Ui/Guild/GuildContext.h"
#include "Ui/Guild/GuildMember.h"
#include "Ui/Guild/GuildTest.h"
#include "Ui/Guild/GuildUtil.h"
#include "Ui/UiTabard.h"

#include <algorithm>
#include <vector>

namespace {

const char kSourceRoster[] = "GuildRoster";
const char kSourceCategory[] = "GuildMemberCategory";

// Comparisons rely on the numeric order: a rank below 4 may not invite, 4 and 5 may. Rank 3, the
// plain members, has no constant because no branch here singles it out.
constexpr uint32_t kRankGuest = 1;
constexpr uint32_t kRankInvited = 2;
constexpr uint32_t kRankOfficer = 4;
constexpr uint32_t kRankLeader = 5;
constexpr uint32_t kInviteValue = 40;
constexpr float kTickSeconds = 60.0f;
constexpr float kTabardWidth = 128.0f;
constexpr TextId kTextCountOnly = 33692;
constexpr TextId kTextCounts = 35880;
constexpr uint32_t kEditorGuest = 2;
constexpr uint32_t kEditorMember = 1;

// Passed to CreateGroup as a function, so the address is looked up when needed instead of being
// fixed at creation. The result is null while there is no guild context, and callers have to allow
// for that.
uint32_t* MemberCollapsedWord() { return GuildContextExists() ? &GuildContextGet()->collapsedMemberCategories : nullptr; }

// Row order for the list control. A row's child id is the member's slot, which leads back to the
// service's record. If either record is gone the reply is 0, "not after".
uint32_t MemberAfter(FrameId a, FrameId b) {
    const GuildMemberRecord* ma = GuildMemberFind(FrameGetChildId(a));
    const GuildMemberRecord* mb = GuildMemberFind(FrameGetChildId(b));
    return ma && mb && GuildMemberSortsAfter(*ma, *mb, GuildGetLinks().TimeGetMs());
}

// The member record of a notification {name pointer, ...}, or null (logged).
const GuildMemberRecord* NoticeMember(intptr_t record, uint32_t code) {
    // The notification's first field is itself a pointer to the name, hence the double
    // indirection. Both a null record and a null name end in the logged drop.
    const auto* name = record ? *reinterpret_cast<const wchar_t* const*>(record) : nullptr;
    if (!name) {
        LogReport(2, kSourceRoster, __LINE__, "member notification %#x without its record was dropped", code);
        return nullptr;
    }
    GuildCliContext* ctx = GuildCliCtx();
    // The name is looked up again in the service's roster, so callers get the service's own
    // current record and not the notification's data.
    const GuildMemberRecord* m = ctx ? GuildRosterFind(ctx, name) : nullptr;
    if (!m) LogReport(2, kSourceRoster, __LINE__, "member notification %#x for a member not listed was dropped", code);
    return m;
}

// ---- A member category -------------------------------------------------------------------------

class CGuildMemberCategoryFrame : public CGuildCategoryFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points to a word holding the rank; it is not the rank itself. The rank has
        // to be stored first, since the group, the caption and the hint below all depend on it.
        m_rank = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        CreateGroup(m_rank, &MemberCollapsedWord, &MemberAfter);
        Caption();
        HintAndEditor();
        // Only these two categories have a hint and an editor, and both depend on the player's
        // rank and the guild's value. The other ranks would gain nothing from the notifications,
        // as HintAndEditor returns at once for them.
        if (m_rank == kRankGuest || m_rank == kRankInvited) {
            FrameSubscribe(m_frame, kUiGuildRank);
            FrameSubscribe(m_frame, kUiGuildStateValue);
        }
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        const FrameId rows = Rows();
        switch (code) {
        case kGuildCategoryDeselect: CtlCmd86(rows); return 0;
        case kGuildCategoryIsEmpty: return CtlGet77(rows);
        case kGuildCategoryAdd:
        case kGuildCategoryAddBatch: {
            const auto* m = reinterpret_cast<const GuildMemberRecord*>(wparam);
            if (!m) return 0;
            // A slot may have one row at most. A second add is logged and leaves both counts
            // alone, otherwise the caption would count the member twice.
            if (GuildListRow(rows, m->slot)) {
                LogReport(2, kSourceCategory, __LINE__, "member %u listed twice", m->slot);
                return 0;
            }
            CtlFrameListAddFrame(rows, 0, m->slot, &GuildMemberProc, reinterpret_cast<intptr_t>(m));
            // Creating the row runs other frame code. The counts are fields of this category, so
            // they are touched only if its frame still exists afterwards.
            if (!FrameIsValid(m_frame)) return 0;
            ++m_count;
            if (m->status != 0) ++m_online;
            // A batch add leaves the caption stale on purpose; the sender must follow up with the
            // caption message once all members are in.
            if (code == kGuildCategoryAdd) Caption();
            return 0;
        }
        case kGuildCategoryCaption: Caption(); return 0;
        case kGuildCategoryRemove: {
            const FrameId row = GuildListRow(rows, uint32_t(wparam));
            if (!row) return 0;
            // The row is asked for the status it shows, because that is what was counted in
            // m_online. This has to happen before the row is removed on the next line.
            const bool wasOnline = FrameSend(row, kGuildMemberMsgShownStatus, 0, 0) != 0;
            CtlSend72(rows, wparam);
            if (wasOnline) Decrement(&m_online, "online count");
            Decrement(&m_count, "count");
            Caption();
            return 1;
        }
        case kGuildCategoryChange: {
            const auto* m = reinterpret_cast<const GuildMemberRecord*>(wparam);
            const FrameId row = m ? GuildListRow(rows, m->slot) : 0;
            // The reply 0 tells the list that the member has no row in this category, which makes
            // it remove and add the member anew.
            if (!row) return 0;
            // The record already carries the new status, so the old one is known only to the row.
            // Ask before the show message overwrites it. Example: with 3 of 8 online, a row
            // showing 1 and a record with status 0 give 2 of 8; a change from 1 to 2 leaves the
            // count as it is.
            const bool wasOnline = FrameSend(row, kGuildMemberMsgShownStatus, 0, 0) != 0;
            FrameSend(row, kGuildMemberMsgShow, wparam, 0);
            CtlSend81(rows, m->slot);
            if (wasOnline && m->status == 0) Decrement(&m_online, "online count");
            else if (!wasOnline && m->status != 0) ++m_online;
            // Keeps the online count within the member count, so the caption cannot show more
            // present members than there are.
            if (m_online > m_count) {
                LogReport(2, kSourceCategory, __LINE__, "online count %u above count %u", m_online, m_count);
                m_online = m_count;
            }
            Caption();
            return 1;
        }
        case kGuildCategorySelectFirst: return SelectFirst();
        case kGuildCategoryTick: {
            FrameId row = 0;
            uint32_t id = 0;
            // Each search continues from the id of the row found last, and a row of 0 ends the
            // loop. The time in wparam is handed on unchanged, so all rows compute with the same
            // moment.
            for (CtlFrameListFindFrame(rows, kCtlFrameListFindFirst, 0, &row, &id); row;
                 CtlFrameListFindFrame(rows, kCtlFrameListFindNext, id, &row, &id))
                FrameSend(row, kGuildMemberMsgTick, wparam, 0);
            return 0;
        }
        // The shift binds tighter than the OR: 12 members with 5 online give 12 + 5 * 65536 =
        // 327692. The halves stay separate only while the member count is below 65536.
        case kGuildCategoryCounts: return intptr_t(m_count | m_online << 16);
        case kGuildCategoryCaptionText: return reinterpret_cast<intptr_t>(CaptionText());
        default: return 0;
        }
    }

    // Runs at creation and again on each rank or guild value notification, and works the result
    // out afresh each time. While observing a mission the category gets neither hint nor editor.
    void HintAndEditor() {
        if (m_rank != kRankGuest && m_rank != kRankInvited) return;
        TextId hint = kTextIdNone;
        bool allowed = false;
        if (!MissionCliIsObserving()) {
            // Low means the player may not invite. Both categories then show a hint but no editor.
            const bool low = GuildCliGetMyRank() < kRankOfficer;
            if (m_rank == kRankGuest) {
                hint = low ? 36693 : 516;
                allowed = !low;
            } else if (low) {
                hint = 36694;
            } else if (GuildCliGetGuildValue(GuildCliGetMyGuildIndex()) < kInviteValue) {
                // The guild value limits only the invited-member category, not guests. At 39 the
                // hint 36695 appears without an editor; at 40 the editor is offered.
                hint = 36695;
            } else {
                hint = 515;
                allowed = true;
            }
        }
        // ~0u takes the place of an editor kind when the player may not invite.
        SetHintAndEditor(hint, allowed ? (m_rank == kRankGuest ? kEditorGuest : kEditorMember) : ~0u);
    }

private:
    void Caption() {
        const TextId t = GuildRankCaption(m_rank);
        // A leader category or an empty one shows the bare rank name. Guests show only their
        // total, although their online count is kept too. The other ranks show online first, then
        // total: 3 present of 8 passes 3 as the first number and 8 as the second.
        if (m_rank == kRankLeader || m_count == 0) {
            SetCaption(TextEncode(t));
        } else if (m_rank == kRankGuest) {
            const std::wstring name = TextEncode(t);
            SetCaption(TextEncodeParams(kTextCountOnly, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamNum1),
                                        m_count, uint32_t(kTextParamEnd)));
        } else {
            const std::wstring name = TextEncode(t);
            SetCaption(TextEncodeParams(kTextCounts, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamNum1),
                                        m_online, uint32_t(kTextParamNum1 + 1), m_count, uint32_t(kTextParamEnd)));
        }
    }

    // The server's removals and changes are counted here; a count never goes below zero.
    void Decrement(uint32_t* value, const char* what) {
        // The counts are unsigned, so subtracting from 0 would wrap to 4294967295. The value stays
        // at 0 and the mismatch is logged.
        if (*value == 0) {
            LogReport(2, kSourceCategory, __LINE__, "%s of rank %u would drop below 0", what, m_rank);
            return;
        }
        --*value;
    }

    uint32_t m_rank = 0;
    uint32_t m_count = 0;
    uint32_t m_online = 0;
};

// ---- The list of categories --------------------------------------------------------------------

const GuildCategoryProtocol kMemberCategories{&GuildMemberCategoryProc, &GuildRankSortKey,         kGuildCategoryRemove,
                                              kGuildCategoryIsEmpty,    kGuildCategorySelectFirst, 1u << kRankGuest | 1u << kRankInvited};

// Sends each member to the category of its rank. The categories hold the rows and counts; this
// list decides which category a record belongs to and moves members between them.
class CGuildRosterListFrame : public CGuildCategoryListFrame {
public:
    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) {
        switch (code) {
        case kGuildRosterAdd:
        case kGuildRosterAddBatch:
            if (const auto* m = reinterpret_cast<const GuildMemberRecord*>(wparam)) Add(*m, code == kGuildRosterAddBatch);
            return 0;
        case kGuildRosterCaptions:
            for (FrameId c : Categories()) FrameSend(c, kGuildCategoryCaption, 0, 0);
            return 0;
        case kGuildRosterRemove: RemoveRow(uint32_t(wparam)); return 0;
        case kGuildRosterChange:
            if (const auto* m = reinterpret_cast<const GuildMemberRecord*>(wparam)) Change(*m);
            return 0;
        case kGuildRosterClear: Clear(); return 0;
        // The flag concerns the ranks in the protocol's mask, bits 1 and 2 (value 6): the guest
        // and invited-member categories.
        case kGuildRosterInviteFlag: SetKeep(wparam != 0); return 0;
        case kGuildRosterSelectFirst: {
            const uint32_t id = SelectFirst();
            // The id goes out both as the reply and through lparam, which may be null.
            if (lparam) *reinterpret_cast<uint32_t*>(lparam) = id;
            return id;
        }
        case kGuildRosterTick: {
            // The clock is read once, so all categories measure offline time against the same
            // moment. The message's own wparam is not used.
            const uint32_t now = GuildGetLinks().TimeGetMs();
            for (FrameId c : Categories()) FrameSend(c, kGuildCategoryTick, now, 0);
            return 0;
        }
        default: return 0;
        }
    }

protected:
    const GuildCategoryProtocol& Protocol() const override { return kMemberCategories; }

private:
    void Add(const GuildMemberRecord& m, bool batch) {
        if (const FrameId c = Category(m.rank, true))
            FrameSend(c, batch ? kGuildCategoryAddBatch : kGuildCategoryAdd, reinterpret_cast<intptr_t>(&m), 0);
    }

    // Tries the category of the record's current rank first. Example: a member going from rank 3
    // to 4 has no row in category 4, so the reply is 0; RemoveRow then takes the old row away and
    // Add lists the member under rank 4. Adding before removing would leave the slot in two
    // categories.
    void Change(const GuildMemberRecord& m) {
        const FrameId c = Category(m.rank, false);
        if (c && FrameSend(c, kGuildCategoryChange, reinterpret_cast<intptr_t>(&m), 0)) return;
        // A new rank, or a member this list does not show: listed afresh.
        RemoveRow(m.slot);
        // Removing a row can change the frames of the list, so its own frame is checked before
        // anything is added.
        if (FrameIsValid(m_frame)) Add(m, false);
    }
};

// ---- The page ----------------------------------------------------------------------------------

class CGuildRosterFrame : public CUiFrame {
public:
    // Fills the list from the service's current state first, then subscribes to the notifications
    // that report later changes.
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, 0, kGuildRosterChildMembers, &GuildRosterListProc, 0, L"Members");
        const FrameId tabard = FrameCreate(m_frame, 0x6000, kGuildRosterChildTabard, &UiTabardProc, 0, L"Tabard");
        FrameSetLayer(tabard, -1);
        m_formed = FrameSetForm(m_frame, L"GuildRoster") != 0;
        uint32_t cursor = 0;
        GuildCliContext* ctx = GuildCliCtx();
        // Members are added as a batch, without a caption update for each; the single caption
        // message after the loop brings all headers up to date. Names the roster lookup does not
        // find are skipped.
        while (const wchar_t* name = GuildCliNextMember(&cursor))
            if (const GuildMemberRecord* m = ctx ? GuildRosterFind(ctx, name) : nullptr)
                FrameSend(Members(), kGuildRosterAddBatch, reinterpret_cast<intptr_t>(m), 0);
        FrameSend(Members(), kGuildRosterCaptions, 0, 0);
        InviteFlag();
        Tabard();
        for (uint32_t code : {kUiGuildMemberAdded, kUiGuildMemberRemoved, kUiGuildMemberUpdated, kUiGuildRank, kUiGuildFullRecord})
            FrameSubscribe(m_frame, code);
        FrameSetTimer(m_frame, 0, kTickSeconds);
    }

    void OnTimer(intptr_t argument) override {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(argument);
        // Only timer 0 drives the minute tick. A missing record is treated as that timer.
        if (t && t->id != 0) return;
        FrameSend(Members(), kGuildRosterTick, 0, 0);
        // The timer is set again on each expiry; without this the offline durations would stop
        // updating after the first minute.
        FrameSetTimer(m_frame, 0, kTickSeconds);
    }

    // Without its form: the tabard at the upper right, the list in the rest. A page narrower or
    // lower than the tabard (the window laid out before it has its size) gives the tabard what
    // there is and the list what is left, never a rectangle turned inside out.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (m_formed || !rec) return;
        FrameRect r{0, 0, std::max(rec->clientWidth, 0.0f), std::max(rec->clientHeight, 0.0f)};
        const FrameId tabard = FrameGetChild(m_frame, kGuildRosterChildTabard);
        // A hidden tabard takes no room, and the list then gets the whole page.
        if (tabard && FrameIsShown(tabard)) {
            FrameRect side = r;
            // With a client area 500 wide the tabard spans 372 to 500 and the list loses 132 on
            // the right, the tabard plus a gap of 4. At a width of 100 the difference would be
            // -28, so the maximum puts the edge at 0.
            side.x1 = std::max(side.x2 - kTabardWidth, r.x1);
            side.y1 = std::max(side.y2 - kTabardWidth, r.y1);
            FramePlace(tabard, kFrameFillWidth | kFrameFillHeight, &side, nullptr);
            FrameRectInset(kFrameAlignRight, &r, kTabardWidth + 4);
        }
        FramePlace(Members(), kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }

    void OnNotice(uint32_t code, intptr_t record) {
        switch (code) {
        case kUiGuildMemberAdded:
            if (const GuildMemberRecord* m = NoticeMember(record, code))
                FrameSend(Members(), kGuildRosterAdd, reinterpret_cast<intptr_t>(m), 0);
            break;
        case kUiGuildMemberRemoved:
            if (!record) {
                LogReport(2, kSourceRoster, __LINE__, "member removal without its record was dropped");
                break;
            }
            // A removal carries the member id as its first word, not a name pointer as the other
            // two member notifications do. It needs no lookup in the service's roster, where the
            // member may no longer be listed.
            FrameSend(Members(), kGuildRosterRemove, *reinterpret_cast<const uint32_t*>(record), 0);
            break;
        case kUiGuildMemberUpdated:
            if (const GuildMemberRecord* m = NoticeMember(record, code))
                FrameSend(Members(), kGuildRosterChange, reinterpret_cast<intptr_t>(m), 0);
            break;
        case kUiGuildRank: InviteFlag(); break;
        case kUiGuildFullRecord:
            // The record starts with a guild index; records of other guilds do not concern this
            // page's tabard.
            if (record && *reinterpret_cast<const uint32_t*>(record) == GuildCliGetMyGuildIndex()) Tabard();
            break;
        default: break;
        }
    }

private:
    FrameId Members() const { return FrameGetChild(m_frame, kGuildRosterChildMembers); }

    void InviteFlag() {
        // The same rank limit as in HintAndEditor, but without the guild value: the invited-member
        // category is kept even when the value is too low, so that its hint can say so.
        const bool on = !MissionCliIsObserving() && GuildCliGetMyRank() >= kRankOfficer;
        FrameSend(Members(), kGuildRosterInviteFlag, on, 0);
    }

    void Tabard() {
        const FrameId view = FrameGetChild(m_frame, kGuildRosterChildTabard);
        const GuildTabard* tabard = GuildCliGetGuildTabard(0);
        if (tabard) {
            // The record lives on the stack and is valid only during the send.
            const UiTabardRecord rec{0, reinterpret_cast<const uint8_t*>(tabard)};
            FrameSend(view, 70, reinterpret_cast<intptr_t>(&rec), 0);
        }
        FrameShow(view, tabard != nullptr);
        // Showing or hiding the tabard changes the room left for the list, so the layout has to
        // run again.
        FrameInvalidateLayout(m_frame);
    }

    // True when the form was applied; OnLayout then leaves the placing of the children alone.
    bool m_formed = false;
};

} // namespace

// The order is not numeric: ranks run 5, 4, 3, 1, 2, which puts guests ahead of invited members.
// An unknown rank goes last.
uint32_t GuildRankSortKey(uint32_t rank) {
    switch (rank) {
    case 5: return 0;
    case 4: return 1;
    case 3: return 2;
    case 1: return 3;
    case 2: return 4;
    default: return 5;
    }
}

TextId GuildRankCaption(uint32_t rank) {
    switch (rank) {
    case 1: return 35881;
    case 2: return 36692;
    case 3: return 36696;
    case 4: return 36699;
    case 5: return 36697;
    default: return kTextIdNone;
    }
}

// A strict order: two members equal in all respects give false both ways round. It depends on the
// time, so both members must be measured at the same nowMs.
bool GuildMemberSortsAfter(const GuildMemberRecord& a, const GuildMemberRecord& b, uint32_t nowMs) {
    const bool aOff = a.status == 0, bOff = b.status == 0;
    // When just one of them is offline, that one sorts after.
    if (aOff != bOff) return aOff;
    const bool byName = StrCompareW(a.displayName, b.displayName, 20) > 0;
    if (!aOff) return byName;
    if (a.offlineFigure != 0 && b.offlineFigure != 0) {
        const GuildDuration da = GuildMemberOfflineDuration(a, nowMs), db = GuildMemberOfflineDuration(b, nowMs);
        // The unit decides before the count: {3, 2} sorts after {2, 50}. Equal durations fall back
        // to the name, so members offline for the same whole unit stay alphabetical.
        if (da.unit != db.unit) return da.unit > db.unit;
        if (da.count != db.count) return da.count > db.count;
        return byName;
    }
    // Exactly one has an offline figure here, and the one without it sorts last. If a has 0 and b
    // has 90, a sorts after b.
    if (a.offlineFigure != 0 || b.offlineFigure != 0) return b.offlineFigure != 0;
    return byName;
}

intptr_t GuildRosterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiGuildMemberAdded:
    case kUiGuildMemberRemoved:
    case kUiGuildMemberUpdated:
    case kUiGuildRank:
    case kUiGuildFullRecord:
        // Notifications are handled here and do not reach the general instance procedure. Without
        // a page instance they are ignored.
        if (auto* page = GuildInstanceOf<CGuildRosterFrame>(msg)) page->OnNotice(msg->code, wparam);
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CGuildRosterFrame>(msg, wparam, lparam);
}

intptr_t GuildRosterListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The range test needs the roster messages to stay contiguous, with Add lowest and Tick
    // highest. A code added outside 70 to 78 would not reach Control.
    if (msg->code >= kGuildRosterAdd && msg->code <= kGuildRosterTick)
        if (auto* list = GuildInstanceOf<CGuildRosterListFrame>(msg)) return list->Control(msg->code, wparam, lparam);
    return UiCtlInstanceProc<CGuildRosterListFrame>(msg, wparam, lparam);
}

intptr_t GuildMemberCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiGuildRank:
    case kUiGuildStateValue:
        if (auto* c = GuildInstanceOf<CGuildMemberCategoryFrame>(msg)) c->HintAndEditor();
        return 0;
    default: break;
    }
    // These codes overlap with the roster list's: 72 asks a category whether it is empty but tells
    // the list to refresh captions, so the receiving frame decides the meaning. Code 71 lies in
    // the range without a case and is answered with 0.
    if (msg->code >= kGuildCategoryDeselect && msg->code <= kGuildCategoryCaptionText)
        if (auto* c = GuildInstanceOf<CGuildMemberCategoryFrame>(msg)) return c->Control(msg->code, wparam);
    return UiCtlInstanceProc<CGuildMemberCategoryFrame>(msg, wparam, lparam);
}
