// GuildAlliance: see GuildAlliance.h.
#include "Ui/Guild/GuildAlliance.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrInputApi.h"
#include "Os/OsTime.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Guild/GuildCategory.h"
#include "Ui/Guild/GuildContext.h"
#include "Ui/Guild/GuildFrame.h"
#include "Ui/Guild/GuildInvitations.h"
#include "Ui/Guild/GuildTransaction.h"
#include "Ui/Guild/GuildUtil.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/UiGame.h"
#include "Ui/UiTabard.h"

#include <algorithm>
#include <vector>

namespace {

const char kSourcePage[] = "GuildAlliance";
const char kSourceCategory[] = "GuildAllianceCategory";
const char kSourceRow[] = "GuildAllianceMember";

constexpr uint32_t kAllyInvited = 1;
constexpr uint32_t kAllyLeading = 3;
constexpr uint32_t kRankLeader = 5;
constexpr uint32_t kTravelValue = 40;
constexpr uint32_t kInviteValue = 20;
constexpr TextId kTextCount = 33692;
constexpr TextId kTextFaction = 34456;
constexpr TextId kTextJoinedInvited = 31678;
constexpr TextId kTextJoined = 566;
constexpr TextId kTextTitle = 510;
constexpr uint32_t kEditorAlliance = 0;
constexpr uint32_t kButtonStyle = 0x20100;

// Handed to CreateGroup as a function, so the address is looked up at the time of use and null is
// answered while no guild context exists.
uint32_t* AllianceCollapsedWord() { return GuildContextExists() ? &GuildContextGet()->collapsedAllianceCategories : nullptr; }

// Rows whose guild has no name in the service never sort after another.
uint32_t GuildNameAfter(FrameId a, FrameId b) {
    const wchar_t* na = GuildCliGetGuildName(FrameGetChildId(a));
    const wchar_t* nb = GuildCliGetGuildName(FrameGetChildId(b));
    return na && nb && StrCompareW(na, nb, 32) > 0;
}

// The record holds a pointer to the entry, not the entry itself, so it is dereferenced once before
// use. A null record gives a null entry, which the callers must test.
const GuildAllianceEntry* NoticeEntry(intptr_t record) {
    return record ? *reinterpret_cast<const GuildAllianceEntry* const*>(record) : nullptr;
}

// The colour is passed by the address of a local, so it is valid only until FrameSend returns.
void SetColour(FrameId text, uint32_t colour) {
    const Color32 c = colour;
    FrameSend(text, 74, reinterpret_cast<intptr_t>(&c), 0);
}

// ---- A guild's row -----------------------------------------------------------------------------

class CGuildAllianceMemberFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument is the address of the creation value, and that value is the entry pointer
        // which kGuildAllyCategoryAdd gave to CtlFrameListAddFrame; hence the double indirection.
        const auto* e = argument ? *reinterpret_cast<const GuildAllianceEntry* const*>(argument) : nullptr;
        const FrameId selection = FrameCreate(m_frame, 0, kGuildAllyChildSelection, &GmCtlSelectionProc, 0, L"Selection");
        FrameSetLayer(selection, -1);
        const FrameId tabard = FrameCreate(m_frame, 0x2000, kGuildAllyChildTabard, &UiTabardProc, 0, L"Tabard");
        // Hidden until Tabard() finds that the service has a tabard for this guild.
        FrameShow(tabard, 0);
        Line(kGuildAllyChildFaction, 2, L"TxtFaction");
        SetColour(Line(kGuildAllyChildTitle, 7, L"TxtTitle"), kGuildAllyColourTitle);
        Line(kGuildAllyChildJoinDate, 2, L"TxtJoinDate");
        // Decides who arranges the row. With the form, OnLayout places only the selection and
        // OnSizeQuery leaves the answer alone; without it, both compute the layout themselves.
        m_formed = FrameSetForm(m_frame, L"GuildAllianceMember") != 0;
        // Must come after the children are created, because Show writes into the text lines and
        // the tabard through their child ids.
        if (e) Show(*e);
        FrameSubscribe(m_frame, kUiGuildFullRecord);
        FrameSubscribe(m_frame, kUiGuildShortRecord);
    }

    void OnMouseDown(intptr_t argument) override {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!mouse || mouse->button != 0) return;
        // Raises 8 for a double click and 7 for a single one; buttons other than 0 are ignored.
        FrameNotify(m_frame, mouse->doubleClick ? 8 : 7, 0, 0);
    }
    void OnMouseHover(intptr_t argument) override { UiChildZeroSend70(m_frame, argument); }

    // Without its form: the tabard at the left, the title over the faction and the date.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect all{0, 0, rec->clientWidth, rec->clientHeight};
        // Placed before the form test, so the selection covers the whole row with or without a
        // form.
        FramePlace(Child(kGuildAllyChildSelection), kFrameFillWidth | kFrameFillHeight, &all, nullptr);
        if (m_formed) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        const FrameId tabard = Child(kGuildAllyChildTabard);
        if (FrameIsShown(tabard)) {
            // The tabard gets a square as wide as the row is high. In a row of 200 by 32 it takes
            // x 0 to 32 and the text starts at 36, after a gap of 4. With no tabard shown, the
            // text keeps the full width.
            FrameRect side{0, 0, rec->clientHeight, rec->clientHeight};
            FramePlace(tabard, kFrameFillWidth | kFrameFillHeight, &side, nullptr);
            FrameRectInset(kFrameAlignLeft, &r, rec->clientHeight + 4);
        }
        // The order of the ids is the order from top to bottom: each placed line consumes its
        // height from r, so the next one lands under it. A hidden line takes no room.
        for (uint32_t id : {kGuildAllyChildTitle, kGuildAllyChildFaction, kGuildAllyChildJoinDate}) {
            const FrameId f = Child(id);
            if (FrameIsShown(f)) FramePlace(f, kFrameAlignUpper | kFrameFillWidth | kFrameConsumeHeight, &r, nullptr);
        }
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        // With a form, or with nowhere to write the answer, the query is left as it came.
        if (m_formed || !q || !q->answer) return;
        // Sums the heights of the shown lines at the offered width, with a floor of 32. Lines of
        // 14 and 12 give 26 and are raised to 32; a third line of 12 gives 38, which stands.
        float h = 0;
        for (uint32_t id : {kGuildAllyChildTitle, kGuildAllyChildFaction, kGuildAllyChildJoinDate})
            if (const FrameId f = Child(id); FrameIsShown(f)) h += FrameCalcSize(f, FrameSize{q->availableWidth, 0}).h;
        *q->answer = FrameSize{q->availableWidth, std::max(h, 32.0f)};
    }

    void Select(bool on) {
        SetColour(Child(kGuildAllyChildTitle), on ? kGuildAllyColourSelected : kGuildAllyColourTitle);
        FrameSend(Child(kGuildAllyChildSelection), 71, on ? 1 : 0, 0);
    }

    // Fills the row from an entry, both at creation and when message 72 brings a changed one.
    // m_index is set first because Faction() and Tabard() look the guild up by it. The entry is
    // only read during the call; the row keeps just the index.
    void Show(const GuildAllianceEntry& e) {
        m_index = e.index;
        Faction();
        const FrameId date = Child(kGuildAllyChildJoinDate);
        // A value of 0 means there is no date, and the line is then hidden instead of being
        // emptied. Otherwise it is a packed time, worded differently for a guild that is only
        // invited.
        if (e.value != 0) {
            const std::wstring when = ConstTimeFormatDate(true, OsTimePackedToFileTime(e.value));
            CtlTextSetText(date, TextEncodeParams(e.kind == kAllyInvited ? kTextJoinedInvited : kTextJoined,
                                                  uint32_t(kTextParamCoded1), when.c_str(), uint32_t(kTextParamEnd)));
        }
        FrameShow(date, e.value != 0);
        Tabard();
        const wchar_t* name = GuildCliGetGuildName(m_index);
        const wchar_t* tag = GuildCliGetGuildTag(m_index);
        // A missing name or tag is reported but does not stop the row: the title is built with
        // empty strings in their place.
        if (!name || !tag) LogReport(2, kSourceRow, __LINE__, "alliance guild %u has no name or tag", m_index);
        CtlTextSetText(Child(kGuildAllyChildTitle), TextEncodeParams(kTextTitle, uint32_t(kTextParamStr1), name ? name : L"",
                                                                     uint32_t(kTextParamStr1 + 1), tag ? tag : L"",
                                                                     uint32_t(kTextParamEnd)));
        // The date and the tabard may just have been shown or hidden, which changes both the
        // stacking of the lines and the height of the row.
        FrameInvalidateLayout(m_frame);
    }

    void OnGuildRecord(intptr_t record) {
        // The record starts with a guild index. The row has to compare it, because the notice
        // concerns one guild while each listed row is subscribed.
        if (!record || *reinterpret_cast<const uint32_t*>(record) != m_index) return;
        Faction();
        Tabard();
    }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    FrameId Line(uint32_t id, uint32_t textStyle, const wchar_t* name) {
        const FrameId f = FrameCreate(m_frame, 0x80000, id, &CtlTextProc, 0, name);
        FrameSetTextStyle(f, textStyle);
        FrameSend(f, 75, 16, 0);
        return f;
    }

    void Faction() {
        // These defaults stand wherever the service call leaves them untouched, so the line then
        // reads 0 points.
        uint32_t faction = kGuildFactionNone, points = 0;
        GuildCliGetGuildFaction(m_index, &faction, &points);
        CtlTextSetText(Child(kGuildAllyChildFaction),
                       TextEncodeParams(kTextFaction, uint32_t(kTextParamNum1), points, uint32_t(kTextParamEnd)));
    }

    void Tabard() {
        const FrameId view = Child(kGuildAllyChildTabard);
        const GuildTabard* tabard = GuildCliGetGuildTabard(m_index);
        if (tabard) {
            // The record lives on the stack and only points at the service's tabard data, so it
            // serves for this one send. With no tabard nothing is sent and the view is hidden, so
            // an earlier picture does not stay visible.
            const UiTabardRecord rec{0, reinterpret_cast<const uint8_t*>(tabard)};
            FrameSend(view, 70, reinterpret_cast<intptr_t>(&rec), 0);
        }
        FrameShow(view, tabard != nullptr);
    }

    uint32_t m_index = 0;
    bool m_formed = false;
};

// ---- A category --------------------------------------------------------------------------------

class CGuildAllianceCategoryFrame : public CGuildCategoryFrame {
public:
    void OnCreate(intptr_t argument) override {
        ED_ASSERT(argument != 0, kSourceCategory, 477);
        // Here the creation value is the rank itself, not a pointer as in the rows. A null
        // argument leaves rank 0, for which GuildAllianceCaption has no text.
        m_rank = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        CreateGroup(m_rank, &AllianceCollapsedWord, &GuildNameAfter);
        Caption();
        HintAndEditor();
        // Only the invited category has a hint and an editor (HintAndEditor returns at once for
        // other ranks), so only it needs the notices that can change them.
        if (m_rank == kAllyInvited)
            for (uint32_t code : {kUiGuildAllianceAdded, kUiGuildRank, kUiGuildFaction, kUiGuildStateValue}) FrameSubscribe(m_frame, code);
    }

    // Answers the category messages. wparam is an entry pointer for add and change, but a plain
    // guild index for remove, so e may be used only in the first two cases.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        const FrameId rows = Rows();
        const auto* e = reinterpret_cast<const GuildAllianceEntry*>(wparam);
        switch (code) {
        case kGuildAllyCategoryDeselect: CtlCmd86(rows); return 0;
        case kGuildAllyCategoryAdd:
            if (!e) return 0;
            // A guild already listed is refused before anything is added, which keeps m_count
            // equal to the number of rows.
            if (GuildListRow(rows, e->index)) {
                LogReport(2, kSourceCategory, __LINE__, "alliance guild %u listed twice", e->index);
                return 0;
            }
            CtlFrameListAddFrame(rows, 0, e->index, &GuildAllianceMemberProc, wparam);
            // Creating the row can run other handlers. If one of them destroyed this category, its
            // members must not be touched any more, so the count is raised only after this check.
            if (!FrameIsValid(m_frame)) return 0;
            ++m_count;
            Caption();
            return 0;
        case kGuildAllyCategoryIsEmpty: return CtlGet77(rows);
        case kGuildAllyCategoryRemove:
            // Answers 0 when the guild is not in this category and 1 when its row was removed, so
            // the sender can tell whether this was the right category.
            if (!GuildListRow(rows, uint32_t(wparam))) return 0;
            CtlSend72(rows, wparam);
            // The count is unsigned: taking 1 from 0 would wrap to 4294967295, and the caption
            // would show that number.
            if (m_count == 0) LogReport(2, kSourceCategory, __LINE__, "count of alliance rank %u would drop below 0", m_rank);
            else --m_count;
            Caption();
            return 1;
        case kGuildAllyCategorySelectFirst: return SelectFirst();
        case kGuildAllyCategoryChange: {
            // Updates the row in place. The answer 0 says the guild is not listed here, and the
            // list then takes the slower way of removing and adding it.
            const FrameId row = e ? GuildListRow(rows, e->index) : 0;
            if (!row) return 0;
            FrameSend(row, 72, wparam, 0);
            CtlSend81(rows, e->index);
            return 1;
        }
        case kGuildAllyCategoryCount: return m_count;
        case kGuildAllyCategoryCaptionText: return reinterpret_cast<intptr_t>(CaptionText());
        default: return 0;
        }
    }

    void OnNotice(uint32_t code, intptr_t record) {
        if (code == kUiGuildAllianceAdded) {
            // An added guild matters to the hint only when it is the player's own, since that can
            // change whether this player may invite. The other notices refresh the hint without
            // looking at their record.
            const GuildAllianceEntry* e = NoticeEntry(record);
            if (!e || e->index != GuildCliGetMyGuildIndex()) return;
        }
        HintAndEditor();
    }

private:
    void Caption() {
        const TextId t = GuildAllianceCaption(m_rank);
        // The count appears only from two guilds on: with 1 or 0 the caption is the bare category
        // name, with 3 it is the name combined with the number 3.
        if (m_count > 1) {
            const std::wstring name = TextEncode(t);
            SetCaption(TextEncodeParams(kTextCount, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamNum1), m_count,
                                        uint32_t(kTextParamEnd)));
        } else {
            SetCaption(TextEncode(t));
        }
    }

    // Picks one hint by testing the conditions in a fixed order, so the first obstacle found is
    // the one shown. An alliance leader whose guild value is 15 gets 33165, because 15 is below
    // 20, even when the guild also has no faction. The editor is offered only when no obstacle is
    // left; an observer gets neither hint nor editor.
    void HintAndEditor() {
        if (m_rank != kAllyInvited) return;
        TextId hint = kTextIdNone;
        bool allowed = false;
        if (!MissionCliIsObserving()) {
            uint32_t faction = kGuildFactionNone, points = 0;
            GuildCliGetGuildFaction(0, &faction, &points);
            if (!GuildCliIsAllianceLeader()) hint = 33164;
            else if (GuildCliGetGuildValue(0) < kInviteValue) hint = 33165;
            else if (faction == kGuildFactionNone) hint = 33162;
            else {
                hint = 514;
                allowed = true;
            }
        }
        // ~0u stands for no editor. It cannot be 0, because 0 is the number of the alliance
        // editor.
        SetHintAndEditor(hint, allowed ? kEditorAlliance : ~0u);
    }

    uint32_t m_rank = 0;
    uint32_t m_count = 0;
};

// ---- The list ----------------------------------------------------------------------------------

uint32_t AllianceSortValue(uint32_t rank) { return ~rank; }

// Ties the shared category list to the alliance messages. The sort value is the complement of the
// rank, so ranks 1, 2 and 3 give 0xFFFFFFFE, 0xFFFFFFFD and 0xFFFFFFFC and a higher rank has the
// smaller value. The last field is a mask of ranks: 1u << 1 is 2, the bit of the invited rank.
const GuildCategoryProtocol kAllianceCategories{&GuildAllianceCategoryProc, &AllianceSortValue,        kGuildAllyCategoryRemove,
                                                kGuildAllyCategoryIsEmpty,  kGuildAllyCategorySelectFirst, 1u << kAllyInvited};

// Sorts alliance guilds into one category frame per rank and forwards each entry to the category
// of its kind. Category frames are made when an entry first needs them; the rows themselves belong
// to the categories, so changes and removals are passed on to those.
class CGuildAllianceListFrame : public CGuildCategoryListFrame {
public:
    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) {
        const auto* e = reinterpret_cast<const GuildAllianceEntry*>(wparam);
        switch (code) {
        case kGuildAllianceAdd:
            if (e) Add(*e);
            return 0;
        case kGuildAllianceRemove: RemoveRow(uint32_t(wparam)); return 0;
        case kGuildAllianceChange:
            if (!e) return 0;
            // The category is looked up without creating it and asked to update its row. That
            // succeeds only while the guild keeps its rank. When an invited guild goes from rank 1
            // to rank 2, category 2 is missing or answers 0, so the row is taken out of its old
            // place and added anew.
            if (const FrameId c = Category(e->kind, false); c && FrameSend(c, kGuildAllyCategoryChange, wparam, 0)) return 0;
            // Removal has to come before the addition, or the guild would stand in two categories
            // for a while.
            RemoveRow(e->index);
            // Checked because the removal may have led to this list being destroyed.
            if (FrameIsValid(m_frame)) Add(*e);
            return 0;
        case kGuildAllianceClear: Clear(); return 0;
        case kGuildAllianceLeaderFlag: SetKeep(wparam != 0); return 0;
        case kGuildAllianceSelectFirst: {
            // The selected index is returned twice: as the result, which the page uses, and
            // through lparam for a sender that passes an address.
            const uint32_t index = SelectFirst();
            if (lparam) *reinterpret_cast<uint32_t*>(lparam) = index;
            return index;
        }
        default: return 0;
        }
    }

protected:
    const GuildCategoryProtocol& Protocol() const override { return kAllianceCategories; }

private:
    void Add(const GuildAllianceEntry& e) {
        // Kind 0 has no category, so such an entry is reported and left out.
        const FrameId c = e.kind != 0 ? Category(e.kind, true) : 0;
        if (!c) {
            LogReport(2, kSourcePage, __LINE__, "alliance guild %u of rank %u was not listed", e.index, e.kind);
            return;
        }
        FrameSend(c, kGuildAllyCategoryAdd, reinterpret_cast<intptr_t>(&e), 0);
    }
};

// ---- The page ----------------------------------------------------------------------------------

const uint32_t kPageNotices[] = {kUiGuildAllianceAdded, kUiGuildAllianceRemoved, kUiGuildAllianceEmptied,
                                 kUiGuildRank,          kUiGuildFullRecord,      kUiGuildShortRecord,
                                 kUiGuildInvitationAdded, kUiGuildInvitationRemoved, kUiGuildResult};

// Keeps the alliance page in step with the guild service. Notices change the list; the list
// reports its selection back, and Buttons() derives from it what the player may do. A request goes
// from a button to Ask(), which opens a confirmation, then to Begin(), which sends it and stores
// its context in m_pending. Until a result with the same context arrives, the action buttons are
// disabled and no second request can start.
class CGuildAllianceFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        // The list is created first because the steps below send their entries and flags to it.
        FrameCreate(m_frame, 256, kGuildAllianceChildList, &GuildAllianceListProc, 0, L"List");
        const FrameId tabard = FrameCreate(m_frame, 0x6100, kGuildAllianceChildTabard, &UiTabardProc, 0, L"Tabard");
        FrameSetLayer(tabard, -1);
        Button(kGuildAllianceChildCancel, 509, L"BtnCancel");
        Button(kGuildAllianceChildRemove, 507, L"BtnRemove");
        Button(kGuildAllianceChildLeave, 565, L"BtnLeave");
        // This button and the travel button exist only if their test passes at creation, so later
        // code must accept a null child for either.
        if (GuildInOwnHallTest()) Button(kGuildAllianceChildLeaveHall, 512, L"BtnLeaveHall");
        if (GuildTravelAllowed()) Button(kGuildAllianceChildTravel, 508, L"BtnTravel");
        for (const GuildAllianceEntry* e = GuildCliNextAllianceEntry(nullptr); e; e = GuildCliNextAllianceEntry(e))
            FrameSend(List(), kGuildAllianceAdd, reinterpret_cast<intptr_t>(e), 0);
        LeaderFlag();
        Invites();
        // Selecting may already have raised notification 7 and updated m_selected through
        // OnChildNotify. The comparison then avoids a second Buttons() run. In an empty list both
        // are 0, and the run made by LeaderFlag() stands.
        const uint32_t first = uint32_t(FrameSend(List(), kGuildAllianceSelectFirst, 0, 0));
        if (first != m_selected) {
            m_selected = first;
            Buttons();
        }
        Tabard();
        // Subscribed last, so notices start to arrive only once the children and the selection are
        // in place.
        for (uint32_t code : kPageNotices) FrameSubscribe(m_frame, code);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kGuildAllianceChildList:
            if (n->code == 6) {
                // A double click presses the first shown button of the two. For the player's own
                // guild while the leave hall button exists, that button is shown and travel is
                // hidden; for another guild it is the reverse. The break comes even when the
                // button is disabled, so the search does not move on to another action.
                for (uint32_t id : {kGuildAllianceChildLeaveHall, kGuildAllianceChildTravel}) {
                    const FrameId b = Child(id);
                    if (!b || !FrameIsShown(b)) continue;
                    // A disabled action stays unavailable by double click too.
                    if (FrameIsEnabled(b)) FrameSend(b, 70, 0, 0);
                    break;
                }
            } else if (n->code == 7) {
                // Only a real change of selection recomputes the buttons.
                if (uint32_t(n->wparam) != m_selected) {
                    m_selected = uint32_t(n->wparam);
                    Buttons();
                }
            } else {
                // Leaves without setting the result, so the sender sees the notification as not
                // handled.
                return;
            }
            break;
        case kGuildAllianceChildRemove:
        case kGuildAllianceChildLeave:
        case kGuildAllianceChildCancel:
            if (n->code != 6) return;
            Ask(n->childId == kGuildAllianceChildRemove  ? kGuildRequest192
                : n->childId == kGuildAllianceChildLeave ? kGuildRequest195
                                                         : kGuildRequestCancelKind0);
            break;
        case kGuildAllianceChildLeaveHall:
            if (n->code != 6) return;
            FrameBroadcast(kUiMsgTravelThird, 0, 0);
            break;
        case kGuildAllianceChildTravel:
            if (n->code != 6) return;
            // The else branch covers both cases: nothing selected, and a selected guild for which
            // the service has no id.
            if (const GuildId* id = m_selected ? GuildCliGetAllianceGuildId(m_selected) : nullptr)
                FrameBroadcast(kUiMsgTravelTarget, reinterpret_cast<intptr_t>(id), 0);
            else LogReport(2, kSourcePage, __LINE__, "travel without a guild id for guild %u", m_selected);
            break;
        case kGuildAllianceChildConfirm:
            if (n->code != 11) return;
            // The dialog carries the request type in its user value, where Ask() stored it, so no
            // member has to remember which question is open.
            Begin(uint32_t(FrameGetUserValue(n->sender)));
            break;
        default: return;
        }
        n->result = 1;
    }

    void OnNotice(uint32_t code, intptr_t record) {
        switch (code) {
        case kUiGuildAllianceAdded: {
            const GuildAllianceEntry* e = NoticeEntry(record);
            if (!e) {
                LogReport(2, kSourcePage, __LINE__, "alliance addition without its record was dropped");
                return;
            }
            FrameSend(List(), kGuildAllianceAdd, reinterpret_cast<intptr_t>(e), 0);
            // The arrival of the player's own guild can change whether it leads the alliance, so
            // the flag is read again; a leading guild also changes the background tabard.
            if (e->index == GuildCliGetMyGuildIndex()) LeaderFlag();
            if (e->kind == kAllyLeading) Tabard();
            break;
        }
        case kUiGuildAllianceRemoved:
            if (!record) {
                LogReport(2, kSourcePage, __LINE__, "alliance removal without its record was dropped");
                return;
            }
            // The record starts with the guild's index, and the list expects that number itself
            // rather than a pointer.
            FrameSend(List(), kGuildAllianceRemove, *reinterpret_cast<const uint32_t*>(record), 0);
            break;
        case kUiGuildAllianceEmptied:
            // Cleared before the list is emptied, so the selection no longer names a guild that is
            // about to disappear.
            m_selected = 0;
            FrameSend(List(), kGuildAllianceClear, 0, 0);
            Buttons();
            break;
        case kUiGuildRank: LeaderFlag(); break;
        case kUiGuildFullRecord:
        case kUiGuildShortRecord:
            // The page shows the tabard of the alliance leader only, so the records of other
            // guilds are ignored here.
            if (record && *reinterpret_cast<const uint32_t*>(record) == GuildCliGetAllianceLeaderIndex()) Tabard();
            break;
        case kUiGuildInvitationAdded: {
            const auto* inv = record ? *reinterpret_cast<const GuildInvitation* const*>(record) : nullptr;
            // Only the step from 0 to 1 invitation needs work on the page, because it creates the
            // invitation list and switches the form. Later ones change neither.
            if (inv && inv->kind == kGuildInviteKindAlliance && GuildCliGetInvitationCount(kGuildInviteKindAlliance) == 1) Invites();
            break;
        }
        case kUiGuildInvitationRemoved:
            if (GuildCliGetInvitationCount(kGuildInviteKindAlliance) == 0) Invites();
            break;
        case kUiGuildResult: {
            const auto* r = reinterpret_cast<const GuildResultRecord*>(record);
            // A context of 0 must not match: m_pending is 0 when nothing is in flight, and such a
            // result would otherwise count as an answer to it.
            if (r && r->context != 0 && r->context == m_pending) {
                m_pending = 0;
                Buttons();
            }
            break;
        }
        default: break;
        }
    }

    // Without its form: the buttons along the bottom from the right, the incoming invitations
    // above them, the list in the rest; the tabard behind everything.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (m_formed || !rec) return;
        FrameRect r{0, 0, std::max(rec->clientWidth, 0.0f), std::max(rec->clientHeight, 0.0f)};
        FrameRect all = r;
        FramePlace(Child(kGuildAllianceChildTabard), kFrameFillWidth | kFrameFillHeight, &all, nullptr);
        // The row of buttons takes its room out of r, so the invitations and the list below share
        // only what is left.
        GuildPlaceButtonRow(m_frame,
                            {kGuildAllianceChildTravel, kGuildAllianceChildLeaveHall, kGuildAllianceChildLeave,
                             kGuildAllianceChildRemove, kGuildAllianceChildCancel},
                            &r, 150);
        if (const FrameId invites = Child(kGuildAllianceChildInvites)) {
            // The invitations get the lower third of the remaining area. With r from 30 to 330
            // they take 30 to 130, and the list starts at 134. The min keeps the list's lower edge
            // from passing its upper edge when the page is very small.
            FrameRect lower = r;
            lower.y2 = r.y1 + (r.y2 - r.y1) / 3;
            FramePlace(invites, kFrameFillWidth | kFrameFillHeight, &lower, nullptr);
            r.y1 = std::min(lower.y2 + 4, r.y2);
        }
        FramePlace(List(), kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }

    uint32_t Selected() const { return m_selected; }
    uint32_t Pending() const { return m_pending; }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    FrameId List() const { return Child(kGuildAllianceChildList); }

    void Button(uint32_t id, TextId text, const wchar_t* name) {
        const FrameId b = FrameCreate(m_frame, kButtonStyle, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
        FrameProcSetFlags(b, &UiCtlBtnProc, kUiBtnSmall, 0);
    }

    // An observer is not treated as leader by the list. The buttons are recomputed as well, since
    // leadership decides which of them are offered.
    void LeaderFlag() {
        const bool on = !MissionCliIsObserving() && GuildCliIsAllianceLeader();
        FrameSend(List(), kGuildAllianceLeaderFlag, on, 0);
        Buttons();
    }

    // Makes the invitation list exist exactly while there are alliance invitations and picks the
    // matching form. With 2 invitations and no list yet, the list is created and the other form is
    // set; with the list already there, nothing but the layout is renewed.
    void Invites() {
        const uint32_t count = GuildCliGetInvitationCount(kGuildInviteKindAlliance);
        const FrameId list = Child(kGuildAllianceChildInvites);
        if (count > 0 && !list) {
            FrameCreate(m_frame, 0, kGuildAllianceChildInvites, &GuildInvitationListProc, kGuildInviteKindAlliance, L"InviteList");
            m_formed = FrameSetForm(m_frame, L"GuildAlliance-IncomingInvites") != 0;
        } else if (count == 0 && (list || !m_formAssigned)) {
            if (list) FrameDestroy(list);
            m_formed = FrameSetForm(m_frame, L"GuildAlliance") != 0;
        }
        m_formAssigned = true;
        FrameInvalidateLayout(m_frame);
    }

    void Tabard() {
        const FrameId view = Child(kGuildAllianceChildTabard);
        // Index 0 means there is no leading guild. The view is then hidden, as it is for a leader
        // without a tabard.
        const uint32_t leader = GuildCliGetAllianceLeaderIndex();
        const GuildTabard* tabard = leader ? GuildCliGetGuildTabard(leader) : nullptr;
        if (tabard) {
            const UiTabardRecord rec{0, reinterpret_cast<const uint8_t*>(tabard)};
            FrameSend(view, 70, reinterpret_cast<intptr_t>(&rec), 0);
        }
        FrameShow(view, tabard != nullptr);
    }

    const wchar_t* SelectedName() const { return m_selected ? GuildCliGetGuildName(m_selected) : nullptr; }

    void Ask(uint32_t type) {
        // Needs a selected guild and no request in flight; otherwise no question is asked.
        if (m_selected == 0 || m_pending != 0) return;
        const wchar_t* name = SelectedName();
        const wchar_t* question = nullptr;
        switch (type) {
        case kGuildRequest192:
            question = name ? TextEncodeParams(612, uint32_t(kTextParamStr1), name, uint32_t(kTextParamEnd)) : TextEncode(612);
            break;
        case kGuildRequest195: question = TextEncode(597); break;
        default:
            question = name ? TextEncodeParams(1850, uint32_t(kTextParamStr1), name, uint32_t(kTextParamEnd)) : TextEncode(1850);
            break;
        }
        // The type travels with the dialog and comes back in notification 11. If no dialog was
        // created, there is nothing to confirm and nothing is sent.
        if (const FrameId dialog = GuildConfirmCreate(m_frame, kGuildAllianceChildConfirm, 0x254030, question))
            FrameSetUserValue(dialog, intptr_t(type));
    }

    // Sends the confirmed request. The conditions of Ask() are tested again, because the selection
    // or the pending request can change while the dialog is open. The guild concerned is the one
    // selected now, at the time of confirmation.
    void Begin(uint32_t type) {
        if (m_pending != 0 || m_selected == 0) return;
        // Copied to a local because starting the transaction may end with this page destroyed, and
        // m_frame could then no longer be read for the check that follows.
        const FrameId self = m_frame;
        // The registry answers 0 for a request it did not send: nothing is pending then.
        uint32_t context = 0;
        if (type == kGuildRequest192) {
            // The meaning of the second argument depends on the type: the guild's index here, 0
            // for the leave request, and the address of a name for the cancel request.
            context = GuildTransactionBegin(type, m_selected, SelectedName());
        } else if (type == kGuildRequest195) {
            const uint32_t leader = GuildCliGetAllianceLeaderIndex();
            context = GuildTransactionBegin(type, 0, leader ? GuildCliGetGuildName(leader) : nullptr);
        } else if (type == kGuildRequestCancelKind0) {
            const wchar_t* name = SelectedName();
            // The address must not be null, so an empty string stands in when the guild has no
            // name.
            context = GuildTransactionBegin(type, reinterpret_cast<uintptr_t>(name ? name : L""), name);
        } else {
            // An unknown type sends nothing and leaves m_pending as it was.
            LogReport(2, kSourcePage, __LINE__, "alliance request of type %u", type);
            return;
        }
        if (!FrameIsValid(self)) return;
        m_pending = context;
        Buttons();
    }

    // Computes the state of the action buttons anew from the selection, the player's rights and
    // m_pending, so it has to run after a change to any of these. Shown means the action fits the
    // selected guild and the player; enabled adds that a guild is selected, no request is pending
    // and the further conditions hold.
    void Buttons() {
        const bool a = GuildCliIsAllianceLeader() != 0;
        const uint32_t s = m_selected;
        // The test for 0 matters: with nothing selected, an own index of 0 would otherwise count
        // as a match.
        const bool own = s != 0 && s == GuildCliGetMyGuildIndex();
        const uint32_t r = s ? GuildCliGetAllianceKind(s) : 0;
        const uint32_t v = s ? GuildCliGetGuildValue(s) : 0;
        const uint32_t p = GuildCliGetMyRank();
        const bool free = m_pending == 0 && s != 0;
        const bool lead = free && a;
        const bool invited = r == kAllyInvited;
        const FrameId hall = Child(kGuildAllianceChildLeaveHall);
        if (const FrameId travel = Child(kGuildAllianceChildTravel)) {
            // Travel needs a guild value of at least 40, so 39 is refused, and a guild that is a
            // real member, not just invited. For the own guild it gives way to the leave hall
            // button where that one exists.
            FrameEnable(travel, free && !(own && hall) && v >= kTravelValue && !invited);
            FrameShow(travel, !(own && hall));
        }
        const FrameId remove = Child(kGuildAllianceChildRemove);
        // Remove and cancel exclude each other: the invited rank decides which of the two an
        // alliance leader sees. The own guild has leave in place of remove.
        FrameEnable(remove, lead && !own && !invited);
        FrameShow(remove, a && !own && !invited);
        const FrameId leave = Child(kGuildAllianceChildLeave);
        // Leaving is offered only to a player of rank 5 with the own guild selected. If that guild
        // leads the alliance, the button stays visible but disabled.
        FrameEnable(leave, free && own && p == kRankLeader && r != kAllyLeading);
        FrameShow(leave, own && p == kRankLeader);
        if (hall) {
            FrameEnable(hall, free && own);
            FrameShow(hall, own);
        }
        const FrameId cancel = Child(kGuildAllianceChildCancel);
        FrameEnable(cancel, lead && invited);
        FrameShow(cancel, a && invited);
        // The fallback layout depends on which buttons are shown, so it must be done again.
        FrameInvalidateLayout(m_frame);
    }

    uint32_t m_selected = 0;
    // Context of the request in flight, 0 when there is none. Set by Begin() and cleared by the
    // result with the same number.
    uint32_t m_pending = 0;
    bool m_formed = false;
    bool m_formAssigned = false;
};

} // namespace

// Ranks outside 1 to 3 have no caption and get kTextIdNone.
TextId GuildAllianceCaption(uint32_t rank) {
    switch (rank) {
    case 1: return 506;
    case 2: return 505;
    case 3: return 504;
    default: return kTextIdNone;
    }
}

intptr_t GuildAllianceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiGuildAllianceAdded:
    case kUiGuildAllianceRemoved:
    case kUiGuildAllianceEmptied:
    case kUiGuildRank:
    case kUiGuildFullRecord:
    case kUiGuildShortRecord:
    case kUiGuildInvitationAdded:
    case kUiGuildInvitationRemoved:
    case kUiGuildResult:
        // A notice that comes while the frame has no instance is dropped, and in either case it
        // does not go on to the shared procedure.
        if (auto* page = GuildInstanceOf<CGuildAllianceFrame>(msg)) page->OnNotice(msg->code, wparam);
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CGuildAllianceFrame>(msg, wparam, lparam);
}

intptr_t GuildAllianceListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The range test relies on the list codes being consecutive from add to select first; a new
    // list message has to be numbered within it to reach Control.
    if (msg->code >= kGuildAllianceAdd && msg->code <= kGuildAllianceSelectFirst)
        if (auto* list = GuildInstanceOf<CGuildAllianceListFrame>(msg)) return list->Control(msg->code, wparam, lparam);
    return UiCtlInstanceProc<CGuildAllianceListFrame>(msg, wparam, lparam);
}

intptr_t GuildAllianceCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiGuildAllianceAdded:
    case kUiGuildRank:
    case kUiGuildFaction:
    case kUiGuildStateValue:
        if (auto* c = GuildInstanceOf<CGuildAllianceCategoryFrame>(msg)) c->OnNotice(msg->code, wparam);
        return 0;
    default: break;
    }
    // The same kind of range as for the list, from deselect to caption text. Without an instance
    // the message goes on to the shared procedure.
    if (msg->code >= kGuildAllyCategoryDeselect && msg->code <= kGuildAllyCategoryCaptionText)
        if (auto* c = GuildInstanceOf<CGuildAllianceCategoryFrame>(msg)) return c->Control(msg->code, wparam);
    return UiCtlInstanceProc<CGuildAllianceCategoryFrame>(msg, wparam, lparam);
}

intptr_t GuildAllianceMemberProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case 70:
    case 71:
        // Both codes share one path: 71 selects the row and 70 clears the selection.
        if (auto* row = GuildInstanceOf<CGuildAllianceMemberFrame>(msg)) row->Select(msg->code == 71);
        return 0;
    case 72:
        // Sent by the category when an entry changed but kept its rank; the row is refilled
        // without being created again.
        if (auto* row = GuildInstanceOf<CGuildAllianceMemberFrame>(msg))
            if (const auto* e = reinterpret_cast<const GuildAllianceEntry*>(wparam)) row->Show(*e);
        return 0;
    case kUiGuildFullRecord:
    case kUiGuildShortRecord:
        if (auto* row = GuildInstanceOf<CGuildAllianceMemberFrame>(msg)) row->OnGuildRecord(wparam);
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CGuildAllianceMemberFrame>(msg, wparam, lparam);
}
