// GuildMember: see GuildMember.h.
#include "Ui/Guild/GuildMember.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstKey.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrInputApi.h"
#include "Os/OsTime.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Guild/GuildCategory.h"
#include "Ui/Guild/GuildTest.h"
#include "Ui/Guild/GuildTransaction.h"
#include "Ui/Guild/GuildUtil.h"
#include "Ui/Social/GmFriendsList.h"

#include <algorithm>
#include <limits>

namespace {

// Shows guild members as rows, each with a name, a status text, an action menu and a tooltip. Rows
// and tooltips keep only the member's slot number and look the record up again whenever they need
// it, so a member who has left the roster simply ends the operation. A chosen action runs from
// GuildMemberMenu through BuildMenu and Choose to an optional confirmation, then to Begin, which
// hands the request to the registry. Ticks from outside keep a row's offline time current, while a
// tooltip uses its own timer. The icon buttons share one counted image list.
const char kSource[] = "GuildMember";

// Indexed by the member's status; 0 is offline, and its text is the same one used when no offline
// time is known.
constexpr TextId kTextStatus[] = {493, 494, 492, 491};
constexpr TextId kTextOfflineNoTime = 493;
constexpr TextId kTextTipHeading = 8;
constexpr TextId kTextTipIdentity = 559;
constexpr TextId kTextTipJoinedGuest = 553;
constexpr TextId kTextTipJoined = 554;
constexpr TextId kTextTipSecondName = 555;
constexpr TextId kTextTipStatus = 557;
constexpr TextId kTextTipStatusOffline = 38395;
// The ranks are compared with < and >, so their numeric order carries meaning: a higher number
// outranks a lower one.
constexpr uint32_t kRankGuest = 1;
constexpr uint32_t kRankInvited = 2;
constexpr uint32_t kRankMember = 3;
constexpr uint32_t kRankOfficer = 4;
constexpr uint32_t kRankLeader = 5;
// Lies outside the sections 0 to 3 that GuildMemberMenu uses, so BuildMenu can tell that no entry
// has been added yet.
constexpr uint32_t kSectionNone = 4;
constexpr float kTipSeconds = 30.0f;
constexpr uint32_t kIconFile = 0x01025229;

// The confirmation texts of the actions (none for the whisper).
struct ActionRow {
    uint32_t type;
    TextId confirm;
};
// The request types also serve as the menu's item numbers, so Choose can look up its item here
// directly.
constexpr ActionRow kActions[] = {
    {kGuildRequestCancelKind2, 616}, {kGuildRequest196, 615}, {kGuildRequest191, 611},
    {kGuildRequest193, 613},         {kGuildRequest187, 609}, {kGuildRequest186, 608},
    {kGuildRequest194Second, 614},   {kGuildRequest194, 640},
};

// An item without a row yields kTextIdNone, which makes Choose start the request without asking.
TextId ConfirmText(uint32_t type) {
    for (const ActionRow& a : kActions)
        if (a.type == type) return a.confirm;
    return kTextIdNone;
}

// Compares the displayed name, not the identity name; while the own name is unknown, no member
// counts as the player.
bool IsOwn(const GuildMemberRecord& m) {
    const wchar_t* own = GuildCliGetMyName();
    return own && StrCompareW(m.displayName, own) == 0;
}

const wchar_t* OwnGuildName() {
    const wchar_t* name = GuildCliGetGuildName(0);
    return name ? name : L"";
}

// The message takes the colour by address, hence the local copy; a zero frame is skipped.
void SetColour(FrameId text, uint32_t colour) {
    if (!text) return;
    const Color32 c = colour;
    FrameSend(text, 74, reinterpret_cast<intptr_t>(&c), 0);
}

FrameId CreateLine(FrameId parent, uint32_t style, uint32_t id) {
    const FrameId f = FrameCreate(parent, style, id, &CtlTextProc, 0, nullptr);
    FrameSend(f, 75, 16, 0);
    return f;
}

// ---- The status icon ---------------------------------------------------------------------------

HFrameImageList s_icons = HFrameImageList::None;
// Number of icon button uses that hold s_icons; the list is opened when it leaves 0 and closed
// when it returns to 0.
uint32_t s_iconUsers = 0;

// ---- The row -----------------------------------------------------------------------------------

const UiDropMenuButton kMenuButton{&GuildMemberIconProc, 0};

// One roster row. It can be given another member later through Show, so nothing about the member
// is kept except the slot and what was last displayed.
class CGuildMemberFrame : public CUiFrame {
public:
    // The argument points at a pointer to the record. Without a record the row still gets its name
    // and menu children but no member, tooltip or rank subscription.
    void OnCreate(intptr_t argument) override {
        const auto* m = argument ? *reinterpret_cast<const GuildMemberRecord* const*>(argument) : nullptr;
        ED_ASSERT(m != nullptr, kSource, 60);
        const FrameId name = CreateLine(m_frame, 0x80300, kGuildMemberChildName);
        // Guests get no status child, and the later code takes its absence as the sign to leave
        // the status out.
        if (m && m->rank != kRankGuest) {
            SetColour(name, kGuildColourPresent);
            SetColour(CreateLine(m_frame, 0x80300, kGuildMemberChildStatus), kGuildColourPresent);
        }
        FrameCreate(m_frame, 768, kGuildMemberChildMenu, &UiDropMenuProc, reinterpret_cast<intptr_t>(&kMenuButton), nullptr);
        if (!m) return;
        // Must be set before the tooltip call, which is given this field's address and size as the
        // tooltip's creation data.
        m_memberId = m->slot;
        FrameSetTooltip(m_frame, 0, &GuildMemberTipProc, &m_memberId, sizeof m_memberId);
        Show(*m);
        // The player's own rank decides which actions are offered, so a rank change has to run
        // MenuEnabling again.
        FrameSubscribe(m_frame, kUiGuildRank);
    }

    void OnNonClientMargins(FrameMargins* margins) override {
        if (margins) *margins = FrameMargins{0, 1, 0, 1};
    }

    // Only button 0 counts. A single press asks the parent to select the row, and a double press
    // whispers to the member.
    void OnMouseDown(intptr_t argument) override {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!mouse || mouse->button != 0) return;
        if (!mouse->doubleClick) {
            FrameNotify(m_frame, 7, 0, 0); // select this row
            return;
        }
        // Tests the status the row last displayed, so an offline member is not whispered to.
        if (m_shownStatus == 0) return;
        if (const GuildMemberRecord* m = GuildMemberFind(m_memberId)) Whisper(*m);
    }

    // The tooltip's side depends on where the row sits on the screen, so it is chosen again
    // whenever the rectangle changes. The record gives a position and a size, which are turned
    // into corners first.
    void OnRectChanged(intptr_t argument) override {
        const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(argument);
        if (!r) return;
        const FrameRect rect{r->x, r->y, r->x + r->width, r->y + r->height};
        UiTooltipPlaceBeside(m_frame, &rect);
    }

    // Menu code 6 fills the menu and 7 reports the chosen item in wparam. For the confirmation, 9
    // drops the pending action and 11 carries it out. Handled codes set the result to 1.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kGuildMemberChildMenu && n->code == 6) {
            BuildMenu(n->sender);
        } else if (n->childId == kGuildMemberChildMenu && n->code == 7) {
            Choose(uint32_t(n->wparam));
        } else if (n->childId == kGuildMemberChildConfirm && n->code == 9) {
            m_pendingType = 0;
        } else if (n->childId == kGuildMemberChildConfirm && n->code == 11) {
            Begin();
        } else {
            return;
        }
        n->result = 1;
    }

    // The button at the left, the status text (at most 100 wide) at the right, the name between.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        // Each consuming placement shrinks the rectangle for the next one, so the button and the
        // status must be placed before the name.
        FramePlace(Child(kGuildMemberChildMenu), kFrameAlignLeft | kFrameAlignCentre | kFrameConsumeWidth, &r, nullptr);
        FrameRectInset(kFrameAlignLeft, &r, 2);
        if (const FrameId status = Child(kGuildMemberChildStatus)) {
            FramePlaceLimits limit{2, 100, 0, 0, 0, 0, 0};
            FramePlace(status, kFrameAlignRight | kFrameAlignCentre | kFrameConsumeWidth, &r, &limit);
            FrameRectInset(kFrameAlignRight, &r, 8);
        }
        FramePlace(Child(kGuildMemberChildName), kFrameAlignLeft | kFrameAlignCentre, &r, nullptr);
    }

    // The row takes the full width offered and the height of its tallest child; a missing status
    // child is passed over.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        float h = 0;
        for (uint32_t id : {kGuildMemberChildMenu, kGuildMemberChildName, kGuildMemberChildStatus})
            if (const FrameId f = Child(id)) h = std::max(h, FrameCalcSize(f, FrameSize{q->availableWidth, 0}).h);
        *q->answer = FrameSize{q->availableWidth, h};
    }

    // The slot is stored first because MenuEnabling and StatusDisplay find the member through it.
    // The status is forced, since the new member may have the same status as the previous one and
    // the colours would otherwise be left alone.
    void Show(const GuildMemberRecord& m) {
        m_memberId = m.slot;
        FrameSend(Child(kGuildMemberChildName), 77, reinterpret_cast<intptr_t>(m.displayName), 0);
        MenuEnabling();
        StatusDisplay(GuildGetLinks().TimeGetMs(), true);
    }

    void MenuEnabling() {
        const GuildMemberRecord* m = GuildMemberFind(m_memberId);
        if (!m) return;
        const uint32_t r = GuildCliGetMyRank();
        // The menu opens for members who are not offline, for lower ranks when the player is at
        // least an officer, and on the player's own row. For an officer (4), an offline member (3)
        // enables it, but another offline officer does not.
        FrameEnable(Child(kGuildMemberChildMenu), m->status != 0 || (r > kRankMember && m->rank < r) || IsOwn(*m));
    }

    // Called on every tick, so the texts and colours are set only when the status or the visible
    // offline time has changed, or when forced.
    void StatusDisplay(uint32_t now, bool forced) {
        const FrameId status = Child(kGuildMemberChildStatus);
        // Guest rows stop here, so their m_shownStatus stays at its initial 0.
        if (!status) return;
        const GuildMemberRecord* m = GuildMemberFind(m_memberId);
        if (!m) return;
        const bool statusChanged = forced || m->status != m_shownStatus;
        m_shownStatus = m->status;
        const GuildDuration d = GuildMemberOfflineDuration(*m, now);
        bool durationChanged = false;
        if (!(d == m_shown)) {
            m_shown = d;
            // A new duration matters only while the member is offline; for other statuses it is
            // stored without a redraw.
            durationChanged = m_shownStatus == 0;
        }
        if (!durationChanged && !statusChanged) return;
        const FrameId name = Child(kGuildMemberChildName);
        if (m_shownStatus != 0) {
            CtlTextSetText(status, TextEncode(GuildMemberStatusText(m_shownStatus)));
            SetColour(name, kGuildColourPresent);
            SetColour(status, kGuildColourPresent);
        } else {
            // A count of 0 means there is no offline time to show, so the plain offline text is
            // used instead.
            CtlTextSetText(status, m_shown.count != 0 ? ConstTimeFormatUnitCount(m_shown.unit, m_shown.count)
                                                      : TextEncode(kTextOfflineNoTime));
            SetColour(name, kGuildColourOffline);
            SetColour(status, kGuildColourOffline);
        }
    }

    uint32_t ShownStatus() const { return m_shownStatus; }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    // The broadcast carries the address of a local one-element array, which is valid only until
    // the call returns.
    static void Whisper(const GuildMemberRecord& m) {
        const wchar_t* record[1] = {m.displayName};
        FrameBroadcast(kFriendsMsgWhisper, reinterpret_cast<intptr_t>(record), 0);
    }

    void BuildMenu(FrameId menu) {
        const GuildMemberRecord* m = GuildMemberFind(m_memberId);
        if (!m) return;
        const std::vector<GuildMenuEntry> entries = GuildMemberMenu(*m);
        // The menu keeps pointers to the entries and their texts while it is open.
        m_entries.clear();
        m_texts.clear();
        // Both vectors are reserved in full because the menu is given addresses inside them. If
        // one grew during the loop, its elements would move and the pointers already sent would
        // dangle.
        m_entries.reserve(entries.size());
        m_texts.reserve(entries.size());
        uint32_t section = kSectionNone;
        for (const GuildMenuEntry& e : entries) {
            // Message 72 is sent between two entries of different sections, never before the first
            // entry.
            if (e.section != section && section != kSectionNone) FrameSend(menu, 72, 0, 0);
            section = e.section;
            // Picks the name put into the entry's text: the member's, the player's guild, or none,
            // in which case the text is encoded without parameters.
            const wchar_t* slot7 = e.argument == kGuildMenuArgMember ? m->displayName
                                   : e.argument == kGuildMenuArgOwnGuild ? OwnGuildName()
                                                                         : nullptr;
            m_texts.push_back(slot7 ? TextEncodeParams(e.text, uint32_t(kTextParamStr1), slot7, uint32_t(kTextParamEnd))
                                    : TextEncode(e.text));
            m_entries.push_back(UiDropMenuEntry{e.item, nullptr, nullptr, 0, m_texts.back().c_str()});
            // Message 70 adds an enabled entry and 71 a disabled one.
            FrameSend(menu, e.enabled ? 70 : 71, reinterpret_cast<intptr_t>(&m_entries.back()), 0);
            // The send may destroy this row together with the vectors the loop is filling, so the
            // loop must not go on.
            if (!FrameIsValid(m_frame)) return;
        }
    }

    // The member is looked up again, since the roster may have changed while the menu was open.
    void Choose(uint32_t item) {
        const GuildMemberRecord* m = GuildMemberFind(m_memberId);
        if (!m) return;
        if (item == kGuildMenuWhisper) {
            // The member may have gone offline after the menu was built, so the status is tested
            // once more.
            if (m->status != 0) Whisper(*m);
            return;
        }
        const TextId confirm = ConfirmText(item);
        if (confirm == kTextIdNone) {
            m_pendingType = item;
            Begin();
            return;
        }
        // Kept until the confirmation answers: its code 11 runs Begin, and its code 9 resets this
        // to 0.
        m_pendingType = item;
        // The two 194 actions concern the player's own place in the guild, so their questions name
        // no member: kGuildRequest194 shows text 640 as it is, while kGuildRequest196 puts the
        // member's name into text 615.
        const bool named = item != kGuildRequest194 && item != kGuildRequest194Second;
        const wchar_t* message = named ? TextEncodeParams(confirm, uint32_t(kTextParamStr1), m->displayName, uint32_t(kTextParamEnd))
                                       : TextEncode(confirm);
        GuildConfirmCreate(m_frame, kGuildMemberChildConfirm, 0x294030, message);
    }

    // The pending type is cleared before anything else, so a repeated confirmation finds 0 and
    // starts nothing.
    void Begin() {
        const uint32_t type = m_pendingType;
        m_pendingType = 0;
        const GuildMemberRecord* m = GuildMemberFind(m_memberId);
        if (!m || type == 0) return;
        // These requests are keyed with 0 and carry the guild's name, because they have no other
        // member as their target.
        if (type == kGuildRequest194 || type == kGuildRequest194Second) {
            GuildTransactionBegin(type, 0, OwnGuildName());
            return;
        }
        // The identity name, which stays the member's whatever character it plays.
        wchar_t name[20 + 1] = {};
        // Copies the whole 20-character field; the zeroed 21st element guarantees a terminator
        // even when the name fills it.
        std::copy_n(m->name, 20, name);
        GuildTransactionBegin(type, reinterpret_cast<uintptr_t>(name), name);
    }

    uint32_t m_memberId = 0;
    GuildDuration m_shown{0, 0};
    // The status last displayed, 0 for offline; StatusDisplay compares against it, and
    // kGuildMemberMsgShownStatus reports it.
    uint32_t m_shownStatus = 0;
    // The request type waiting for confirmation, or 0 when there is none.
    uint32_t m_pendingType = 0;
    std::vector<UiDropMenuEntry> m_entries;
    std::vector<std::wstring> m_texts;
};

// ---- The tooltip -------------------------------------------------------------------------------

class CGuildMemberTipFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* id = argument ? *reinterpret_cast<const uint32_t* const*>(argument) : nullptr;
        m_memberId = id ? *id : 0;
        const GuildMemberRecord* m = GuildMemberFind(m_memberId);
        if (!m) {
            LogReport(2, kSource, __LINE__, "tooltip of member %u, which is not listed", m_memberId);
            return;
        }
        FrameCreate(m_frame, 768, 0, &UiHeaderTextProc, 0, nullptr);
        Line(1, TextEncodeParams(kTextTipIdentity, uint32_t(kTextParamStr1), Name20(m->name).c_str(), uint32_t(kTextParamEnd)));
        // Guests and invited members get the other date text and neither a note nor a status line.
        const bool junior = m->rank == kRankGuest || m->rank == kRankInvited;
        Line(2, TextEncodeParams(junior ? kTextTipJoinedGuest : kTextTipJoined, uint32_t(kTextParamCoded1),
                                 ConstTimeFormatDate(true, OsTimePackedToFileTime(m->timeValue)), uint32_t(kTextParamEnd)));
        Line(3, TextEncodeParams(kTextTipSecondName, uint32_t(kTextParamStr1), Name20(m->thirdName).c_str(), uint32_t(kTextParamEnd)));
        if (!junior) {
            // The note and status lines are created empty; the Refresh at the end of this method
            // fills them.
            Line(4, nullptr);
            Line(5, nullptr);
        }
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        FrameSetTimer(m_frame, 0, kTipSeconds);
        FrameSubscribe(m_frame, kUiGuildMemberUpdated);
        Refresh(GuildGetLinks().TimeGetMs());
    }

    // Sets the timer again after each refresh, which keeps the offline time moving while the
    // tooltip is open.
    void OnTimer(intptr_t) override {
        Refresh(GuildGetLinks().TimeGetMs());
        FrameSetTimer(m_frame, 0, kTipSeconds);
    }

    // The record starts with a pointer to the member's name. Changes to other members are ignored
    // by comparing slots.
    void OnMemberUpdated(intptr_t record) {
        const auto* name = record ? *reinterpret_cast<const wchar_t* const*>(record) : nullptr;
        if (!name) {
            LogReport(2, kSource, __LINE__, "a member change without its record was dropped");
            return;
        }
        const GuildMemberRecord* m = GuildRosterFind(GuildCliCtx(), name);
        if (!m || m->slot != m_memberId) return;
        Refresh(GuildGetLinks().TimeGetMs());
        // Restarting the timer puts the next periodic refresh a full 30 seconds after this one.
        FrameKillTimer(m_frame, 0);
        FrameSetTimer(m_frame, 0, kTipSeconds);
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        for (uint32_t id = 0; id < 6; ++id) {
            const FrameId f = FrameGetChild(m_frame, id);
            // Hidden lines are skipped and take no height, so the lines below them move up.
            if (f && FrameIsShown(f)) FramePlace(f, kFrameAlignUpper | kFrameFillWidth | kFrameConsumeHeight, &r, nullptr);
            // Leaves one blank text line under the heading block, even when the identity line is
            // hidden. OnSizeQuery counts the same gap, so the two must change together.
            if (id == 1) FrameRectInset(kFrameAlignUpper, &r, FrameGetFontHeight(m_frame));
        }
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // The height starts with the gap that OnLayout inserts: with a font height of 12 and four
        // visible lines of 12 each, the result is 60.
        float w = 0, h = FrameGetFontHeight(m_frame);
        for (uint32_t id = 0; id < 6; ++id) {
            const FrameId f = FrameGetChild(m_frame, id);
            if (!f || !FrameIsShown(f)) continue;
            const FrameSize s = FrameCalcSize(f, FrameSize{q->availableWidth, 0});
            w = std::max(w, s.w);
            h += s.h;
        }
        *q->answer = FrameSize{w, h};
    }

    // Reads the member afresh and rewrites the lines that can change; if the member is no longer
    // listed, the old contents stay.
    void Refresh(uint32_t now) {
        const GuildMemberRecord* m = GuildMemberFind(m_memberId);
        if (!m) return;
        const std::wstring character = Name20(m->displayName);
        CtlTextSetText(FrameGetChild(m_frame, 0),
                       TextEncodeParams(kTextTipHeading, uint32_t(kTextParamStr1), character.c_str(), uint32_t(kTextParamEnd)));
        // The identity line appears only when it differs from the displayed name, as it would
        // otherwise repeat the heading.
        FrameShow(FrameGetChild(m_frame, 1), StrCompareW(m->displayName, m->name, 20) != 0);
        // The note child is missing for guests and invited members, and it is hidden when the
        // member has no note.
        if (const FrameId note = FrameGetChild(m_frame, 4)) {
            const std::wstring text = Name(m->text, 64);
            FrameShow(note, !text.empty());
            // The note is free text, so it is set as a literal and not as coded text like the
            // other lines.
            CtlTextSetLiteral(note, text.c_str());
        }
        if (const FrameId status = FrameGetChild(m_frame, 5)) {
            const std::wstring presence = TextEncode(GuildMemberStatusText(m->status));
            CodedString coded;
            // Without an offline figure only the presence is shown; otherwise the duration is
            // added as a second parameter.
            if (m->offlineFigure == 0) {
                coded = TextEncodeParams(kTextTipStatus, uint32_t(kTextParamCoded1), presence.c_str(), uint32_t(kTextParamEnd));
            } else {
                const std::wstring duration = ConstTimeFormatDuration(GuildMemberSecondsOffline(*m, now));
                coded = TextEncodeParams(kTextTipStatusOffline, uint32_t(kTextParamCoded1), presence.c_str(),
                                         uint32_t(kTextParamCoded1 + 1), duration.c_str(), uint32_t(kTextParamEnd));
            }
            CtlTextSetText(status, coded);
        }
        // Lines may have appeared, vanished or changed length, so the tooltip has to be measured
        // again.
        FrameInvalidateSize(m_frame);
    }

private:
    // The service's fields are terminated within their size; copied bounded all the same.
    static std::wstring Name(const wchar_t* s, size_t n) { return std::wstring(s, std::find(s, s + n, L'\0')); }
    static std::wstring Name20(const wchar_t* s) { return Name(s, 20); }

    // A null text leaves the new line empty for Refresh to fill.
    void Line(uint32_t id, CodedString text) {
        const FrameId f = FrameCreate(m_frame, 768, id, &CtlTextProc, 0, nullptr);
        if (text) CtlTextSetText(f, text);
    }

    uint32_t m_memberId = 0;
};

} // namespace

// Goes from the slot to the name and from the name to the roster record. The result is null when
// the slot has no name, the context is missing or the roster has no such entry, so callers must
// test it.
const GuildMemberRecord* GuildMemberFind(uint32_t memberId) {
    const wchar_t* name = GuildCliGetMember(memberId);
    GuildCliContext* ctx = GuildCliCtx();
    return name && ctx ? GuildRosterFind(ctx, name) : nullptr;
}

// Adds the time since the record's stamp to the offline minutes it held then; a figure of 0 gives
// 0. With a figure of 2 and a stamp 5000 ms old the result is 120 + 5 = 125 seconds.
uint32_t GuildMemberSecondsOffline(const GuildMemberRecord& m, uint32_t nowMs) {
    if (m.offlineFigure == 0) return 0;
    // The unsigned difference read as signed survives a wrap of the millisecond counter: a stamp
    // of 0xFFFFFC18 and a time of 4000 give 5000. A stamp slightly ahead of now comes out negative
    // and counts as 0.
    const int32_t since = int32_t(nowMs - m.timeStamp);
    // Computed in 64 bits because the minutes times 60 can exceed 32 bits; the result is then
    // capped at the largest 32-bit value.
    const uint64_t seconds = uint64_t(since > 0 ? since : 0) / 1000 + uint64_t(m.offlineFigure) * 60;
    return uint32_t(std::min<uint64_t>(seconds, std::numeric_limits<uint32_t>::max()));
}

// A figure of 0 gives a count of 0, which StatusDisplay shows as offline without a time.
GuildDuration GuildMemberOfflineDuration(const GuildMemberRecord& m, uint32_t nowMs) {
    if (m.offlineFigure == 0) return {TimeUnitMinutes, 0};
    GuildDuration d{};
    TimeSplitDuration(GuildMemberSecondsOffline(m, nowMs), &d.unit, &d.count);
    return d;
}

// Statuses 0 to 3 have a text, so 2 gives 492, and anything above gives kTextIdNone.
TextId GuildMemberStatusText(uint32_t status) { return status < std::size(kTextStatus) ? kTextStatus[status] : kTextIdNone; }

// Lists the actions open to the player for this member, in ascending sections so that BuildMenu
// separates the groups. A leader looking at an online officer gets whisper, 193, 187 and 186; an
// officer looking at an offline member gets 196 and 193.
std::vector<GuildMenuEntry> GuildMemberMenu(const GuildMemberRecord& m) {
    std::vector<GuildMenuEntry> out;
    const uint32_t r = GuildCliGetMyRank();
    if (!IsOwn(m)) {
        if (m.status != 0) out.push_back({0, kGuildMenuWhisper, 443, kGuildMenuArgMember, true});
        // Guests are handled apart: besides the whisper they offer only the cancelling request,
        // and that only to officers and the leader.
        if (m.rank == kRankGuest) {
            if (r > kRankMember) out.push_back({1, kGuildRequestCancelKind2, 548, kGuildMenuArgMember, true});
            return out;
        }
        // Below officer rank nothing but the whisper is offered for others.
        if (r < kRankOfficer) return out;
        if (m.rank == kRankMember) out.push_back({2, kGuildRequest196, 568, kGuildMenuArgMember, true});
        if (m.rank == kRankInvited && kRankInvited < r)
            out.push_back({2, kGuildRequest191, 563, kGuildMenuArgMember, true});
        else if ((m.rank == kRankMember || m.rank == kRankOfficer) && m.rank < r)
            out.push_back({2, kGuildRequest193, 562, kGuildMenuArgMember, true});
        // Only the leader gets these, and kGuildRequest186 applies only to officers.
        if (r == kRankLeader && (m.rank == kRankMember || m.rank == kRankOfficer)) {
            out.push_back({2, kGuildRequest187, 561, kGuildMenuArgMember, true});
            if (m.rank == kRankOfficer) out.push_back({2, kGuildRequest186, 560, kGuildMenuArgMember, true});
        }
        return out;
    }
    // From here on the row is the player's own. Members and officers may use the second 194
    // action; the leader's entry depends on the state of the guild, and lower ranks get an empty
    // menu.
    if (r == kRankMember || r == kRankOfficer) {
        out.push_back({3, kGuildRequest194Second, 564, kGuildMenuArgNone, true});
    } else if (r == kRankLeader) {
        // Set when the player's guild leads an alliance that still contains another guild.
        bool otherGuild = false;
        if (GuildCliIsAllianceLeader())
            for (const GuildAllianceEntry* e = GuildCliNextAllianceEntry(nullptr); e; e = GuildCliNextAllianceEntry(e))
                if (e->index != GuildCliGetMyGuildIndex()) otherGuild = true;
        // The first obstacle found decides the text of a disabled entry: other guilds in the
        // alliance, then more than one senior member. Only when neither applies can the leader
        // choose the action.
        if (otherGuild) out.push_back({3, kGuildRequest194, 1852, kGuildMenuArgOwnGuild, false});
        else if (GuildCliCountSeniorMembers() > 1) out.push_back({3, kGuildRequest194, 641, kGuildMenuArgOwnGuild, false});
        else out.push_back({3, kGuildRequest194, 567, kGuildMenuArgNone, true});
    }
    return out;
}

// Handles the row's own messages before the general instance procedure sees them; each does
// nothing when the frame has no instance yet.
intptr_t GuildMemberProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiGuildRank:
        if (auto* row = GuildInstanceOf<CGuildMemberFrame>(msg)) row->MenuEnabling();
        return 0;
    case kGuildMemberMsgShownStatus:
        if (auto* row = GuildInstanceOf<CGuildMemberFrame>(msg)) {
            // The status is answered twice, through lparam when the sender gave an address and as
            // the return value.
            if (lparam) *reinterpret_cast<uint32_t*>(lparam) = row->ShownStatus();
            return intptr_t(row->ShownStatus());
        }
        return 0;
    case kGuildMemberMsgShow:
        if (auto* row = GuildInstanceOf<CGuildMemberFrame>(msg)) {
            if (const auto* m = reinterpret_cast<const GuildMemberRecord*>(wparam)) row->Show(*m);
        }
        return 0;
    case kGuildMemberMsgTick:
        // The tick brings the current time in wparam and is not forced, so unchanged rows cost no
        // redraw.
        if (auto* row = GuildInstanceOf<CGuildMemberFrame>(msg)) row->StatusDisplay(uint32_t(wparam), false);
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CGuildMemberFrame>(msg, wparam, lparam);
}

intptr_t GuildMemberTipProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: UseStandardTooltip(reinterpret_cast<FrameProcTraits*>(wparam)); return 0;
    case kUiGuildMemberUpdated:
        if (auto* tip = GuildInstanceOf<CGuildMemberTipFrame>(msg)) tip->OnMemberUpdated(wparam);
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CGuildMemberTipFrame>(msg, wparam, lparam);
}

// Works without an instance object, since its only state is the shared image list; it builds on
// the toggle button and replaces its drawing and its size.
intptr_t GuildMemberIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            UseShyTextTooltip(t);
            *t->baseProc = &UiToggleButtonProc;
        }
        return 0;
    case kFrameMsgFirstUse:
        ED_ASSERT(s_iconUsers != 0 || s_icons == HFrameImageList::None, kSource, 497);
        // The old count is tested and then raised, so only the first use loads the images.
        if (s_iconUsers++ == 0) UiSkinListOpen(&s_icons, UiSkinListLoad(19, 7, 18, 32, 16, 64, 32, kIconFile, 3));
        return 0;
    case kFrameMsgLastFrame:
        // The count is tested before it is lowered, so it cannot wrap below 0, and the list is
        // closed with the last use.
        if (s_iconUsers > 0 && --s_iconUsers == 0) UiSkinListClose(&s_icons);
        return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        // Only elements 1 and 2 are drawn, both with the same cell: 0 when the button is enabled
        // and 2 when it is disabled.
        if (!e || (e->element != 1 && e->element != 2) || s_icons == HFrameImageList::None) return 0;
        FrameAddImageListCell(msg->frame, e->rect, s_icons, FrameIsEnabled(msg->frame) ? 0 : 2, e->layer, e->out);
        return 0;
    }
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer) *q->answer = FrameSize{32, 16};
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Only the rectangle's size is used, because the centre is taken in the frame's own coordinates
// before it is mapped. On a screen 1024 wide, a centre at 600 takes the first placement; one at
// 512 or less takes the second.
void UiTooltipPlaceBeside(FrameId frame, const FrameRect* rect) {
    if (!rect) return;
    const FramePoint centre = FrameMapPoint(frame, FramePoint{(rect->x2 - rect->x1) / 2, (rect->y2 - rect->y1) / 2}, 0);
    const FrameSize screen = FrameGetScreenSize();
    if (centre.x > screen.w / 2) FrameSetTooltipPlacement(frame, 3, 12, FramePoint{0, 0});
    else FrameSetTooltipPlacement(frame, 5, 10, FramePoint{0, 0});
}
