/*
 * Keeps skills in group rows of a scrolling list, with sort buttons above and, unless compact, a
 * card for the selected skill. An entry sits either in a group row or in the hidden store:
 * AddEntry asks the filter, and Refilter moves entries across when its answer may change. Adding,
 * removing, counting and selecting find a row by computing the same id with SkListGroupOf. A
 * grouping or view picked in a menu is written to the preferences, and the list switches when the
 * preference notice arrives. The menus draw from image lists shared under a use count.
 */
#include "Ui/Skill/GmCtlSkList.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlSkCard.h"
#include "Ui/Skill/GmCtlSkListContext.h"
#include "Ui/Skill/GmCtlSkStat.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/UiMsg.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

namespace {

constexpr const char* kSource = "GmCtlSkList";

// One per list frame, owned through the frame's instance word from attach to detach. The agent,
// listKind and grouping together with a group id form the key under which a group's state is
// stored, so a change to one of them means the row states must be read again.
struct List {
    FrameId frame;
    uint32_t agent;
    // Bits 1 and 2 choose which preference changes cause a new filter pass, see kPrNotifyFlag and
    // kPrNotifyNumber.
    uint32_t filterFlags;
    std::vector<SkListEntry> hidden; // entries held back by the filter
    uint32_t listKind;
    uint32_t grouping;
    uint32_t viewMode;
};

List* Of(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<List*>(*msg->instance) : nullptr; }
FrameId Child(const List& l, uint32_t id) { return FrameGetChild(l.frame, id); }
// The rows are children of the view's content frame, not of the view that is the list's direct
// child. Row lookups therefore go through this, while Layout places the view itself.
FrameId Groups(const List& l) { return GmCtlSkListGroups(l.frame); }
// Gives 0 in compact style, where no card is created, so callers test the result instead of the
// style.
FrameId Card(const List& l) { return (FrameGetStyle(l.frame) & kSkListStyleCompact) ? 0 : Child(l, kSkListChildCard); }

// The row writes its text into the array. The string is built up to the first terminator, so a row
// that answers must write a terminated text; one that writes nothing gives an empty string.
std::wstring TextOf(FrameId row, uint32_t code) {
    Array<wchar_t> text;
    text.SetStep(128);
    FrameSend(row, code, reinterpret_cast<intptr_t>(&text), 0);
    return text.Count() ? std::wstring(text.Data()) : std::wstring();
}

// Entries order by their names.
uint32_t CompareEntries(FrameId a, FrameId b) { return TextOf(a, 72) > TextOf(b, 72) ? 1u : 0u; }

// Groups order by sort key, then by their header texts.
uint32_t CompareGroups(FrameId a, FrameId b) {
    // Both keys start at 0, so a row that leaves message 79 unanswered is compared as key 0. The
    // texts are fetched only on equal keys, which is how groupings with one common sort key end up
    // ordered by header.
    uint32_t ka = 0, kb = 0;
    FrameSend(a, 79, reinterpret_cast<intptr_t>(&ka), 0);
    FrameSend(b, 79, reinterpret_cast<intptr_t>(&kb), 0);
    if (ka != kb) return ka > kb ? 1u : 0u;
    return TextOf(a, 75) > TextOf(b, 75) ? 1u : 0u;
}

// Visits the group rows by id. The id is copied first because the search for the next row writes
// over it. Callers that remove groups gather the entries during the walk and change the list
// afterwards, so the walk does not depend on a row that has gone.
template <typename F> void ForEachGroup(const List& l, F&& f) {
    const FrameId groups = Groups(l);
    FrameId row = 0;
    uint32_t id = 0;
    CtlFrameListFindFrame(groups, kCtlFrameListFindFirst, 0, &row, &id);
    while (row) {
        const uint32_t current = id;
        f(row, current);
        CtlFrameListFindFrame(groups, kCtlFrameListFindNext, current, &row, &id);
    }
}

uint32_t GroupCount(const List& l) {
    uint32_t n = 0;
    ForEachGroup(l, [&](FrameId, uint32_t) { ++n; });
    return n;
}

// The card gets the low three flag bits only. A zero entry is passed on when a group reports that
// nothing is selected.
void CardShow(const List& l, const SkListEntry& e) {
    if (const FrameId card = Card(l)) {
        FrameSend(card, 72, e.skill, 0);
        FrameSend(card, 71, e.flags & 7, 0);
    }
}

// Returns {0, 0} when nothing is selected or the selected row is gone, so callers test the skill.
// The group list knows only the selected row; that row fills in the entry through message 76.
SkListEntry Selected(const List& l) {
    SkListEntry e{0, 0};
    CtlFrameListSelection sel{};
    CtlFrameListGetSelection(Groups(l), &sel);
    if (sel.selected)
        if (const FrameId row = FrameGetChild(Groups(l), sel.childId)) FrameSend(row, 76, reinterpret_cast<intptr_t>(&e), 0);
    return e;
}

bool Known(uint32_t skill) {
    if (GmSkRow(skill)) return true;
    LogPrintfA(LogProblem, "GmCtlSkList: skill %u is beyond the skill table; not listed\n", skill);
    return false;
}

// One filter for all lists in the process. Its answer may depend on the list's agent, which is why
// SetAgent filters again.
SkListFilter s_filter = nullptr; // null: every entry passes

bool Passes(const List& l, const SkListEntry& e) {
    ED_ASSERT(e.skill != 0, kSource, 111);
    return !s_filter || s_filter(e, l.agent);
}

void AddListed(List& l, const SkListEntry& e);

// The way in for entries from outside. Entries are not checked for duplicates: a skill added twice
// is stored twice, and message 75 reports a count rather than yes or no.
void AddEntry(List& l, const SkListEntry& e) {
    ED_ASSERT(e.skill != 0, kSource, 110);
    if (!e.skill || !Known(e.skill)) return;
    if (!Passes(l, e)) {
        l.hidden.push_back(e);
        return;
    }
    AddListed(l, e);
}

// Puts an entry into its group without asking the filter, creating the group row on first need.
// Refilter calls it directly for entries it has just tested.
void AddListed(List& l, const SkListEntry& e) {
    const SkListGroupInfo info = SkListGroupOf(l.grouping, e.skill, l.agent);
    const FrameId groups = Groups(l);
    FrameId row = FrameGetChild(groups, info.groupId);
    if (!row) {
        // Counted before the new row exists; afterwards the count could no longer tell that this
        // is the first group.
        const bool wasEmpty = GroupCount(l) == 0;
        const uint32_t state = SkListGroupStateGet(l.agent, l.listKind, l.grouping, info.groupId);
        // The argument lives only in this block, so the group procedure must copy what it wants to
        // keep beyond the creation call.
        const SkListGroupArg arg{info.sortKey, info.title, &CompareEntries};
        const uint32_t style = (FrameGetStyle(l.frame) & kSkListStyleCompact) ? 0x1000 : 0;
        row = CtlFrameListAddFrame(groups, style, info.groupId, &GmCtlSkListGroupProc, reinterpret_cast<intptr_t>(&arg));
        if (!row) return;
        // A new row learns the agent, view mode and state before its first entry, so the entry
        // arrives at a row that is already set up. Later changes to these values are sent to the
        // rows by SetAgent, SetView and RefreshStates.
        FrameSend(row, 81, l.agent, 0);
        FrameSend(row, 82, l.viewMode, 0);
        FrameSend(row, 83, state, 0);
        FrameSend(row, 72, reinterpret_cast<intptr_t>(&e), 0);
        if (wasEmpty) CtlSend88(groups, info.groupId);
        return;
    }
    FrameSend(row, 72, reinterpret_cast<intptr_t>(&e), 0);
}

void RemoveListed(List& l, uint32_t skill);

// Looks in the hidden store first and removes one entry at most. The return directly after the
// erase matters, because the erase invalidates the iterator.
void RemoveEntry(List& l, uint32_t skill) {
    for (auto it = l.hidden.begin(); it != l.hidden.end(); ++it)
        if (it->skill == skill) {
            l.hidden.erase(it);
            return;
        }
    RemoveListed(l, skill);
}

void RemoveListed(List& l, uint32_t skill) {
    if (!skill || !GmSkRow(skill)) return;
    // The id is computed anew, not remembered, so it must come out as it did when the entry was
    // added. The grouping may therefore not change without a Regroup. The agent may, because it
    // affects only sort keys and titles.
    const uint32_t groupId = SkListGroupOf(l.grouping, skill, l.agent).groupId;
    const FrameId row = FrameGetChild(Groups(l), groupId);
    uint32_t count = 0;
    // The count stays 0 when there is no row, so a missing group and a group without this skill
    // take the same path.
    if (row) FrameSend(row, 77, skill, reinterpret_cast<intptr_t>(&count));
    if (!count) {
        LogPrintfA(LogProblem, "GmCtlSkList: skill %u is not listed; nothing removed\n", skill);
        return;
    }
    FrameSend(row, 73, skill, 0);
    // A group that lost its last entry is removed at once. The emptiness answer of message 73
    // relies on this, as it takes zero groups to mean no listed entries.
    uint32_t empty = 0;
    FrameSend(row, 74, reinterpret_cast<intptr_t>(&empty), 0);
    if (empty) CtlSend72(Groups(l), groupId);
}

// Rebuilds all groups under the current grouping and agent. The selection and the entries are read
// before the rows are cleared, since the rows are what holds them. Hidden entries need no work:
// their group is computed when they are shown.
void Regroup(List& l) {
    const SkListEntry selected = Selected(l);
    Array<SkListEntry> all;
    all.SetStep(100);
    all.Extend(100, true);
    all.Truncate(0);
    ForEachGroup(l, [&](FrameId row, uint32_t) { FrameSend(row, 78, reinterpret_cast<intptr_t>(&all), 0); });
    CtlCmd70(Groups(l));
    // AddEntry asks the filter again, so an entry it now refuses moves to the hidden store here.
    for (const SkListEntry& e : all) AddEntry(l, e);
    // The cleared rows took the selection with them, so it is set again through the entry's new
    // group row, if there is one.
    if (selected.skill) {
        const FrameId row = FrameGetChild(Groups(l), SkListGroupOf(l.grouping, selected.skill, l.agent).groupId);
        if (row) FrameSend(row, 80, selected.skill, 0);
        CardShow(l, selected);
    }
}

// Takes every listed entry the filter refuses into the hidden store and puts every hidden entry
// it now passes back into its group.
void Refilter(List& l) {
    // Without a filter nothing can be refused, so this pass is skipped and the second one brings
    // every hidden entry back.
    if (s_filter) {
        Array<SkListEntry> all;
        all.SetStep(100);
        // Copied out first, because RemoveListed can delete group rows, which must not happen
        // during the walk.
        ForEachGroup(l, [&](FrameId row, uint32_t) { FrameSend(row, 78, reinterpret_cast<intptr_t>(&all), 0); });
        for (const SkListEntry& e : all)
            if (!Passes(l, e)) {
                RemoveListed(l, e.skill);
                l.hidden.push_back(e);
            }
    }
    // Entries put into the hidden store by the first pass are tested again here and stay there as
    // long as the filter answers the same. Those that pass leave the store before AddListed, so no
    // entry is in both places.
    std::vector<SkListEntry> back;
    for (auto it = l.hidden.begin(); it != l.hidden.end();)
        if (Passes(l, *it)) {
            back.push_back(*it);
            it = l.hidden.erase(it);
        } else {
            ++it;
        }
    for (const SkListEntry& e : back) AddListed(l, e);
}

void RefreshStates(const List& l) {
    ForEachGroup(l, [&](FrameId row, uint32_t id) {
        FrameSend(row, 83, SkListGroupStateGet(l.agent, l.listKind, l.grouping, id), 0);
    });
}

// The grouping is stored before Regroup, which computes the new ids from it. The check for an
// equal value keeps a repeated preference notice from rebuilding the list.
void SetGrouping(List& l, uint32_t n) {
    ED_ASSERT(n < kSkListGroupingCount, kSource, 120);
    if (n >= kSkListGroupingCount || n == l.grouping) return;
    l.grouping = n;
    if (const FrameId b = Child(l, kSkListChildGrouping)) FrameSend(b, 72, n, 0);
    Regroup(l);
}

// Unlike a new grouping this moves no entries; the existing rows are told, and rows made later
// take the mode in AddListed.
void SetView(List& l, uint32_t n) {
    ED_ASSERT(n < kSkListViewCount, kSource, 121);
    if (n >= kSkListViewCount || n == l.viewMode) return;
    l.viewMode = n;
    if (const FrameId b = Child(l, kSkListChildView)) FrameSend(b, 73, n, 0);
    ForEachGroup(l, [&](FrameId row, uint32_t) { FrameSend(row, 82, n, 0); });
}

// The new agent is stored first, so that the filter, the group titles and the state lookup use it.
// Refilter can still find the rows because group ids do not depend on the agent. Grouping 4 then
// needs a rebuild, as its sort keys and titles do.
void SetAgent(List& l, uint32_t agent) {
    if (agent == l.agent) return;
    l.agent = agent;
    Refilter(l);
    if (const FrameId card = Card(l)) FrameSend(card, 70, agent, 0);
    ForEachGroup(l, [&](FrameId row, uint32_t) { FrameSend(row, 81, agent, 0); });
    if (l.grouping == 4) Regroup(l);
    RefreshStates(l);
}

// Turns notices from group rows into those of the list: 9 and 10 go to the parent as 6 and 7, the
// codes the card also raises, and both 8 and 13 arrive there as 8, with a zero entry for no
// selection.
void GroupNotice(List& l, const CtlFrameListRowNotice* n) {
    if (!n) return;
    switch (n->code) {
    case 8:
        CardShow(l, SkListEntry{0, 0});
        {
            const SkListEntry none{0, 0};
            FrameNotify(l.frame, 8, reinterpret_cast<intptr_t>(&none), 0);
        }
        return;
    case 9: FrameNotify(l.frame, 6, n->a, n->b); return;
    case 10: FrameNotify(l.frame, 7, n->a, n->b); return;
    // Changes the stored state only. The row gets its new state when kUiMsgSkillListGroupState
    // arrives for this agent, kind and grouping.
    case 11: SkListGroupStateToggle(l.agent, l.listKind, l.grouping, n->childId); return;
    case 12: CtlSend81(Groups(l), n->childId); return;
    case 13: {
        const auto* e = reinterpret_cast<const SkListEntry*>(n->a);
        if (!e || !e->skill) return;
        // Copied because the record belongs to the sender, and the card and the parent run before
        // this returns.
        const SkListEntry copy = *e;
        CardShow(l, copy);
        FrameNotify(l.frame, 8, reinterpret_cast<intptr_t>(&copy), 0);
        return;
    }
    default: return;
    }
}

void ChildNotify(List& l, const FrameNotifyRecord* n) {
    if (!n) return;
    switch (n->childId) {
    case kSkListChildGroups:
        if (n->code == 6) GroupNotice(l, reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam));
        return;
    case kSkListChildPool:
        if (n->code == 9) {
            // The deck builder takes the sealed-pool settings and the chosen wide-pool flag.
            const GmSkLinks& L = GmSkL();
            const UiMsgDeckPoolRecord pool{L.PrefNumber(34),
                                           L.PrefNumber(35),
                                           {L.PrefFlag(73), L.PrefFlag(74), L.PrefFlag(75), L.PrefFlag(76), L.PrefFlag(77)},
                                           uint32_t(n->wparam)};
            FrameBroadcast(kUiMsgDeckBuilderPool, reinterpret_cast<intptr_t>(&pool), 0);
        }
        return;
    case kSkListChildGrouping:
        // Only the preference is written. The kPrNotifyNumber case applies it, so each list that
        // receives the notice follows the same choice.
        if (n->code == 8) PrSetNumber(kSkListPrefGrouping, uint32_t(n->wparam));
        return;
    case kSkListChildView:
        if (n->code == 9) PrSetNumber(kSkListPrefView, uint32_t(n->wparam));
        return;
    case kSkListChildCard:
        if (n->code == 6 || n->code == 7) FrameNotify(l.frame, n->code, n->wparam, n->lparam);
        return;
    default: return;
    }
}

// Stacks the button strip with the caption, then the groups with the card. Pool button and card
// exist only in some lists, so a missing child is skipped and takes no room.
void Layout(const List& l, const FrameLayoutRecord* rec) {
    if (!rec || rec->clientWidth == 0 || rec->clientHeight == 0) return;
    const FrameRect full{0, 0, rec->clientWidth, rec->clientHeight};
    FrameRect r = full;
    float strip = 0;
    for (uint32_t id : {kSkListChildView, kSkListChildGrouping, kSkListChildPool})
        if (const FrameId b = Child(l, id)) {
            FramePlaceLimits lim{0, 0, 0, 0, 0, 0, 0};
            FramePlace(b, 0x98, &r, &lim);
            // The tallest button sets the strip height. It is taken off the full rectangle below,
            // because r has been used up for the buttons and caption by then.
            strip = std::max(strip, lim.resultHeight);
        }
    FrameRectInset(1, &r, 4);
    if (const FrameId caption = Child(l, kSkListChildCaption)) FramePlace(caption, 0x14, &r, nullptr);
    r = full;
    FrameRectInset(1, &r, strip);
    FrameRectInset(1, &r, 2);
    if (const FrameId card = Card(l)) {
        // The card is shown before the test so that it comes back once the list has grown. If it
        // leaves the groups less than 60 high, it is hidden and the saved rectangle restored: with
        // 50 left the groups get the whole area, with 60 the card stays.
        const FrameRect before = r;
        FrameShow(card, 1);
        FramePlaceLimits lim{8, 0, 145, 0, 0, 0, 0};
        FramePlace(card, 0x121, &r, &lim);
        FrameRectInset(16, &r, 3);
        if (r.y2 - r.y1 < 60) {
            r = before;
            FrameShow(card, 0);
        }
    }
    if (const FrameId groups = Child(l, kSkListChildGroups)) FramePlace(groups, 0x60, &r, nullptr);
}

void Create(const FrameMsg* msg) {
    ED_ASSERT(*msg->instance == 0, kSource, 100);
    // Grouping and view start at their counts, one past the last valid value. The SetGrouping and
    // SetView calls below thus see a change even for value 0 and set up the buttons.
    auto* l = new List{msg->frame, 0, 0xFFFFFFFFu, {}, kSkListKindNone, kSkListGroupingCount, kSkListViewCount};
    *msg->instance = reinterpret_cast<uintptr_t>(l);
    const FrameId f = msg->frame;
    const FrameId view = FrameCreate(f, 0x20000, kSkListChildGroups, &UiViewSkinProc, 0, L"ListGroups");
    CtlViewSetLineStep(view, 64);
    FramePushProc(view, &UiPanelSkinProc, 0);
    const CtlFrameDef content{0, &CtlFrameListSelProc, 0};
    CtlViewSetContent(view, &content);
    // Set before any group is added, so that the first rows are already ordered by it.
    if (const FrameId groups = CtlViewGetContent(view)) CtlSend84(groups, reinterpret_cast<intptr_t>(&CompareGroups));
    // The pool button exists only on sealed-deck maps. Message 74 gives it kind 5, without which
    // it would ignore its menu.
    if (ConstMissionIsSealedDeck(MissionCliGetMapId())) {
        const FrameId pool = FrameCreate(f, 0x100, kSkListChildPool, &GmCtlSkListSortButtonProc, 0, L"BtnPool");
        FrameSend(pool, 74, 0, 0);
    }
    FrameCreate(f, 0x100, kSkListChildGrouping, &GmCtlSkListSortButtonProc, 0, L"BtnGrouping");
    FrameCreate(f, 0x100, kSkListChildView, &GmCtlSkListSortButtonProc, 0, L"BtnView");
    if (!(msg->style & kSkListStyleCompact)) FrameCreate(f, 0, kSkListChildCard, &GmCtlSkCardProc, 0, L"SkillCard");
    FrameCreate(f, 0x80100, kSkListChildCaption, &UiStatProc, 0, L"TxtCaption");
    // A stored preference that is out of range falls back to 0. These calls must follow the
    // creation of the buttons, since they also tell each button which kind it is.
    const uint32_t grouping = GmSkL().PrefNumber(kSkListPrefGrouping), view_ = GmSkL().PrefNumber(kSkListPrefView);
    SetGrouping(*l, grouping < kSkListGroupingCount ? grouping : 0);
    SetView(*l, view_ < kSkListViewCount ? view_ : 0);
    // These five messages are handled in GmCtlSkListProc; without the subscriptions an open list
    // would not follow the changes they report.
    FrameSubscribe(f, kUiAttribEntry);
    FrameSubscribe(f, kUiCharProfessions);
    FrameSubscribe(f, kPrNotifyFlag);
    FrameSubscribe(f, kPrNotifyNumber);
    FrameSubscribe(f, kUiMsgSkillListGroupState);
}


// ---- Sort buttons -----------------------------------------------------------------------------

struct SortOption {
    uint32_t value, icon;
    TextId name, tip;
};
// One menu: its options, their number, the order in which the menu lists them and the notification
// code for a choice. The order holds option values, not indexes: for kind 2 it is {0, 1}, so the
// second table row, with value 0, comes first.
struct SortKind {
    const SortOption* options;
    uint32_t count;
    const uint32_t* order;
    uint32_t notice;
};
constexpr SortOption kKind1[] = {{0, 0, 57738, 57739}, {1, 1, 57740, 57741}, {2, 2, 57742, 57743}};
constexpr SortOption kKind2[] = {{1, 3, 57747, 57748}, {0, 4, 57749, 57750}};
constexpr SortOption kKind3[] = {{0, 5, 901, 57811},     {1, 6, 57812, 57813},  {2, 7, 57814, 57815},
                                 {3, 2, 59867, 59868},   {4, 8, 57816, 57817},  {5, 9, 57823, 57824},
                                 {6, 10, 57825, 57826},  {7, 11, 57827, 57828}};
constexpr SortOption kKind4[] = {{0, 12, 57753, 57754}, {1, 13, 57755, 57756}, {2, 14, 57751, 57752}};
constexpr SortOption kKind5[] = {{1, 15, 89070, 89071}, {0, 16, 89072, 89073}};
constexpr uint32_t kOrder1[] = {2, 1, 0}, kOrder2[] = {0, 1}, kOrder3[] = {0, 4, 6, 2, 7, 5, 3, 1}, kOrder4[] = {2, 1, 0},
                   kOrder5[] = {1, 0};
// Indexed by kind. Kind 0 is a button that has not been told its kind yet. Kinds 4 and 5 share
// notification 9, so the parent tells them apart by child id.
constexpr SortKind kKinds[6] = {{nullptr, 0, nullptr, 0},
                                {kKind1, 3, kOrder1, 6},
                                {kKind2, 2, kOrder2, 7},
                                {kKind3, 8, kOrder3, 8},
                                {kKind4, 3, kOrder4, 9},
                                {kKind5, 2, kOrder5, 9}};
constexpr SortOption kNoOption{0, 17, 100298, 100298};

struct SortButton {
    FrameId frame;
    uint32_t kind;
    SortOption option;
};

// Searches by value, since table position and value can differ. Null for kind 0, a kind above 5 or
// an unknown value.
const SortOption* FindOption(uint32_t kind, uint32_t value) {
    if (kind == 0 || kind > 5) return nullptr;
    for (uint32_t i = 0; i < kKinds[kind].count; ++i)
        if (kKinds[kind].options[i].value == value) return &kKinds[kind].options[i];
    return nullptr;
}

// Brings icon and tooltip in line with the current option. The tooltip depends on whether the menu
// is enabled, so this must run again after each change of that state.
void SortRefresh(const SortButton& b) {
    const FrameId menu = FrameGetChild(b.frame, 0);
    if (!menu) return;
    FrameId button = 0;
    FrameMsgSend(menu, 73, 0, reinterpret_cast<intptr_t>(&button));
    if (!button) return;
    FrameSend(menu, 75, b.option.icon, 0);
    const TextId tip = FrameIsEnabled(menu) ? b.option.tip : (b.kind == 1 || b.kind == 2) ? 58762 : 3;
    const wchar_t* text = TextEncode(tip);
    // The size is in bytes and includes the terminator: a text of 4 characters gives 5 times the
    // size of wchar_t.
    FrameSetTooltip(button, 0, &UiTipTextProc, text, uint32_t((std::wcslen(text) + 1) * sizeof(wchar_t)));
}

// Sets the option from outside and raises no notification; only a choice in the menu does. The
// list can therefore set its buttons without hearing its own change back. A bad kind or value
// leaves the button as it was.
void SortSet(SortButton& b, uint32_t kind, uint32_t value) {
    ED_ASSERT(kind <= 5, kSource, 150);
    const SortOption* option = FindOption(kind, value);
    ED_ASSERT(option != nullptr, kSource, 151);
    if (kind > 5 || !option) return;
    if (kind != b.kind) {
        b.kind = kind;
        if (const FrameId menu = FrameGetChild(b.frame, 0)) FrameSend(menu, 74, 0, 0);
    }
    b.option = *option;
    SortRefresh(b);
}

const UiDropMenuButton kSortMenuButton{&GmCtlSkListElementProc, 0};

// The menu art, shared by every element frame while one exists.
struct ElementArt {
    HFrameImageList lists[3] = {HFrameImageList::None, HFrameImageList::None, HFrameImageList::None};
};
ElementArt s_elementArt;
uint32_t s_elementArtUsers = 0;

// The enabled option icons 0-16 as cells of the option art (the view-mode cell is the next one).
constexpr uint32_t kOptionCells[17] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};

void DrawElement(FrameId frame, const FrameDrawElementRecord* e) {
    if (!e) return;
    const SkListElementCell c = SkListElementCellOf(e->element, FrameIsEnabled(frame), e->state);
    if (c.list == kSkListElementNone) return;
    // List identifiers are one higher than the index into the art.
    const HFrameImageList list = s_elementArt.lists[c.list - 1];
    if (list != HFrameImageList::None) FrameAddImageListCell(frame, e->rect, list, c.cell, e->layer, e->out);
}

uint32_t Ceil(float v) { return uint32_t(std::ceil(v)); }

} // namespace

FrameId GmCtlSkListGroups(FrameId list) {
    const FrameId view = FrameGetChild(list, kSkListChildGroups);
    return view ? CtlViewGetContent(view) : 0;
}

// Gives the group id, sort key and header of a skill. The id becomes the row's child id, so two
// skills share a row exactly when their ids are equal; the header is that of the skill that
// created the row.
SkListGroupInfo SkListGroupOf(uint32_t grouping, uint32_t skill, uint32_t agent) {
    const ConstSkillRow* row = GmSkRow(skill);
    if (!row) return SkListGroupInfo{0xFFFFFFFFu, 0, TextEncode(1)};
    switch (grouping) {
    case 0: {
        // Attribute, title and neither share one id range: attributes keep 0 to 50, 51 is neither,
        // and titles follow from 52, so title 3 becomes group 55. The sort keys 0, 1 and 2 put
        // attributes before titles and the rest last.
        const bool attribute = row->attribute <= 50, title = row->title < 48;
        if (attribute && !title) return SkListGroupInfo{row->attribute, 0, GmSkGetAttributeText(skill)};
        if (title && row->attribute == 51) {
            const ConstTitleRow* t = ConstTitleGet(row->title);
            return SkListGroupInfo{row->title + 52u, 1, t ? TextEncode(t->name) : TextEncode(886)};
        }
        if (!attribute && !title) return SkListGroupInfo{51, 2, TextEncode(886)};
        LogPrintfA(LogProblem, "GmCtlSkList: skill %u has attribute %u and title %u; grouped as neither\n", skill,
                   row->attribute, row->title);
        return SkListGroupInfo{51, 2, TextEncode(886)};
    }
    case 1: {
        const uint32_t chapter = std::min<uint32_t>(row->chapter, 5);
        return SkListGroupInfo{chapter, chapter, chapter ? TextEncode(ConstChapterGetName(chapter)) : TextEncode(888)};
    }
    case 2: {
        // Energy is tested first, so a skill with both costs counts as an energy skill. The
        // offsets keep equal numbers apart and order the kinds: no cost is 0, 5 strikes are
        // 0x10005 and 5 energy is 0x20005.
        if (const uint32_t energy = GmCtlSkStatEnergy(skill))
            return SkListGroupInfo{energy + 0x20000u, energy + 0x20000u,
                                   TextEncodeParams(58916, kTextParamNum1, energy, kTextParamEnd)};
        if (const uint32_t adrenaline = GmCtlSkStatAdrenaline(skill)) {
            // One strike stands for 25 points, and a started strike counts in full: 120 points
            // give 4.8, so 5 strikes.
            const uint32_t strikes = Ceil(float(adrenaline) * 0.04f);
            return SkListGroupInfo{strikes + 0x10000u, strikes + 0x10000u,
                                   TextEncodeParams(58915, kTextParamNum1, strikes, kTextParamEnd)};
        }
        return SkListGroupInfo{0, 0, TextEncode(892)};
    }
    case 3: {
        const uint32_t other = (row->flags & 4u) ? 0u : 1u;
        return SkListGroupInfo{other, other, TextEncode(other ? 59870 : 59869)};
    }
    case 4: {
        // The id is the profession itself and the relation to the agent goes only into the sort
        // key. A skill of profession 5 is in group 5 for everyone, but gets key 1 for an agent
        // with 5 as primary and key 2 with it as secondary.
        const uint32_t p = row->profession;
        uint32_t key = 3;
        if (p == 0) key = 0;
        else if (!agent) key = 4;
        else if (p == CharCliProfessionGetPrimary(agent)) key = 1;
        else if (p == CharCliProfessionGetSecondary(agent)) key = 2;
        static const uint32_t texts[4] = {57818, 57820, 57822, 57819};
        const wchar_t* title = key == 4 ? TextEncodeParams(57821, kTextParamCoded1,
                                                           TextEncode(ConstCharGetProfessionName(std::min<uint32_t>(p, 10))),
                                                           kTextParamEnd)
                                        : TextEncode(texts[key]);
        return SkListGroupInfo{p, key, title};
    }
    case 5: {
        const uint32_t t = GmCtlSkStatRecharge(skill);
        // The largest value, 0x7FFFFFFF, has its own header and is shown with 0 as its number. As
        // sort key it puts that group after all real times.
        const uint32_t text = t == 0 ? 58917 : t == 0x7FFFFFFFu ? 58918 : 58919;
        return SkListGroupInfo{t, t, TextEncodeParams(text, kTextParamNum1, t == 0x7FFFFFFFu ? 0u : t, kTextParamEnd)};
    }
    case 6: {
        // Packs four values into one id, with d = 4, e = 0 and c = 11 where they do not apply.
        // Types 16 and 10 are merged: a plain skill of either gets 0x40000A0B. The sort key is 0
        // throughout, so these groups are ordered by header text.
        uint32_t type = row->type == 16 ? 10 : row->type, d = 4, e = 0, c = 11;
        if (row->type == 6) e = (row->flags >> 23) & 1u;
        // Attack skills group by their combo state and the weapons they need.
        if (row->type == 14) {
            d = row->costs[0];
            e = row->flagsMore[1];
        }
        if (row->type == 22) c = row->profession;
        return SkListGroupInfo{(d << 28) + (e << 16) + (type << 8) + c, 0, GmSkGetTypeText(skill)};
    }
    case 7: {
        const float seconds = GmSkGetActivationTime(skill);
        // Whole milliseconds make equal times compare equal: 0.75 seconds is group 750. Zero and
        // negative times share group 0 with its own header.
        const uint32_t ms = seconds > 0 ? uint32_t(std::lround(seconds * 1000.0f)) : 0u;
        return SkListGroupInfo{ms, ms,
                               ms ? TextEncodeParams(58921, kTextParamCoded1, GmSkFormatSeconds(seconds), kTextParamEnd)
                                  : TextEncode(58920)};
    }
    default: ED_ASSERT(false, kSource, 130); return SkListGroupInfo{0, 0, TextEncode(1)};
    }
}

// Control messages 70 to 80 end here with 0, while subscribed messages also go on to the default
// procedure. Detach clears the instance word, so a later message finds no list and is left to the
// default procedure.
intptr_t GmCtlSkListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Create(msg);
        return 0;
    }
    List* l = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete l;
        *msg->instance = 0;
        return 0;
    }
    if (!l) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgChildNotify: ChildNotify(*l, reinterpret_cast<const FrameNotifyRecord*>(wparam)); return 0;
    case kFrameMsgLayout: Layout(*l, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
        return 0;
    }
    case 70:
        // Hidden entries belong to the list too; left in place they would come back at the next
        // Refilter.
        l->hidden.clear();
        CtlCmd70(Groups(*l));
        return 0;
    case 71:
        if (const auto* e = reinterpret_cast<const SkListEntry*>(wparam)) AddEntry(*l, *e);
        return 0;
    case 72: RemoveEntry(*l, uint32_t(wparam)); return 0;
    case 73: {
        auto* out = reinterpret_cast<uint32_t*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 140);
        // Hidden entries count, so a list whose entries are all filtered out is not reported as
        // empty.
        if (out) *out = GroupCount(*l) == 0 && l->hidden.empty() ? 1u : 0u;
        return 0;
    }
    case 74: {
        auto* out = reinterpret_cast<SkListEntry*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 141);
        if (out) *out = Selected(*l);
        return 0;
    }
    case 75: {
        auto* out = reinterpret_cast<uint32_t*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 142);
        if (!out) return 0;
        const uint32_t skill = uint32_t(wparam);
        uint32_t n = 0;
        // An unknown skill is not looked up in the rows, as SkListGroupOf would give it the
        // placeholder id 0xFFFFFFFF. The hidden store is counted as well, so the answer does not
        // depend on the filter.
        if (GmSkRow(skill))
            if (const FrameId row = FrameGetChild(Groups(*l), SkListGroupOf(l->grouping, skill, l->agent).groupId))
                FrameSend(row, 77, skill, reinterpret_cast<intptr_t>(&n));
        for (const SkListEntry& e : l->hidden) n += e.skill == skill ? 1u : 0u;
        *out = n;
        return 0;
    }
    case 76: {
        const uint32_t skill = uint32_t(wparam);
        if (!GmSkRow(skill)) return 0;
        if (const FrameId row = FrameGetChild(Groups(*l), SkListGroupOf(l->grouping, skill, l->agent).groupId))
            FrameSend(row, 80, skill, 0);
        // Reads the selection back instead of assuming the request worked, so the card shows what
        // is really selected.
        CardShow(*l, Selected(*l));
        return 0;
    }
    case 77: SetAgent(*l, uint32_t(wparam)); return 0;
    case 78:
        if (uint32_t(wparam) != l->filterFlags) {
            l->filterFlags = uint32_t(wparam);
            Refilter(*l);
        }
        return 0;
    case 79:
        if (uint32_t(wparam) != l->listKind) {
            l->listKind = std::min<uint32_t>(uint32_t(wparam), kSkListKindNone);
            RefreshStates(*l);
        }
        return 0;
    case 80:
        if (const FrameId caption = Child(*l, kSkListChildCaption)) FrameSend(caption, 70, wparam, 0);
        return 0;
    case kUiCharProfessions: {
        const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
        // Only grouping 4 depends on the agent's professions; the other groupings stay valid.
        if (rec && rec[0] == l->agent && l->grouping == 4) Regroup(*l);
        break;
    }
    case kUiAttribEntry: {
        const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
        if (rec && rec[0] == l->agent && GmSkL().PrefFlag(kSkListPrefFilterFlag)) Refilter(*l);
        break;
    }
    case kPrNotifyFlag: {
        const auto* rec = reinterpret_cast<const PrNotifyRecord*>(wparam);
        if (rec && rec->index == kSkListPrefFilterFlag && (l->filterFlags & 1)) Refilter(*l);
        break;
    }
    case kPrNotifyNumber: {
        const auto* rec = reinterpret_cast<const PrNotifyRecord*>(wparam);
        if (!rec) break;
        if (rec->index == kSkListPrefFilterNumber && (l->filterFlags & 2)) Refilter(*l);
        if (rec->index == kSkListPrefGrouping && rec->value < kSkListGroupingCount) SetGrouping(*l, rec->value);
        else if (rec->index == kSkListPrefView && rec->value < kSkListViewCount) SetView(*l, rec->value);
        break;
    }
    case kUiMsgSkillListGroupState: {
        const auto* rec = reinterpret_cast<const SkListGroupNotice*>(wparam);
        // The group id means something only together with agent, kind and grouping, so a notice
        // for another combination must not touch a row that happens to have the same id.
        if (rec && rec->agent == l->agent && rec->listKind == l->listKind && rec->grouping == l->grouping)
            if (const FrameId row = FrameGetChild(Groups(*l), rec->groupId)) FrameSend(row, 83, rec->state, 0);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void GmCtlSkListAttributeChanged(uint32_t agent, uint32_t attribute) { SkListAttributeChanged(agent, attribute); }
void GmCtlSkListRefreshAttributes() { SkListAttributesRefreshAll(); }
void GmCtlSkListPlayerAgentChanged(const SkListPlayerAgentRecord* record) { SkListPlayerAgentChanged(record); }
void GmCtlSkListResetStates() { SkListClearAll(); }

// A button around a drop menu, which is its child 0. It does nothing with menu notices until a
// message from 70 to 74 gives it a kind. The menu then asks for its entries with code 6 and
// reports a choice with code 7, which goes to the parent under the kind's own code.
intptr_t GmCtlSkListSortButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    SortButton* b = msg->instance ? reinterpret_cast<SortButton*>(*msg->instance) : nullptr;
    switch (msg->code) {
    case kFrameMsgAttach: {
        ED_ASSERT(b == nullptr, kSource, 160);
        b = new SortButton{msg->frame, 0, kNoOption};
        *msg->instance = reinterpret_cast<uintptr_t>(b);
        FrameCreate(msg->frame, 0x280, 0, &UiDropMenuProc, reinterpret_cast<intptr_t>(&kSortMenuButton), nullptr);
        SortRefresh(*b);
        return 0;
    }
    case kFrameMsgDetach:
        delete b;
        *msg->instance = 0;
        return 0;
    default: break;
    }
    if (!b) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgEnabled:
        // The menu is switched first because SortRefresh reads the enabled state from the menu.
        if (const FrameId menu = FrameGetChild(b->frame, 0)) FrameEnable(menu, FrameIsEnabled(b->frame));
        SortRefresh(*b);
        break;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        const FrameId menu = FrameGetChild(b->frame, 0);
        if (q && q->answer && menu) *q->answer = FrameCalcSize(menu, FrameSize{q->availableWidth, q->availableHeight});
        return 0;
    }
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (const FrameId menu = FrameGetChild(b->frame, 0); menu && l) {
            FrameRect r{0, 0, l->clientWidth, l->clientHeight};
            FramePlace(menu, 0x60, &r, nullptr);
        }
        return 0;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->childId != 0 || b->kind == 0) return 0;
        const SortKind& k = kKinds[b->kind];
        if (n->code == 6) {
            for (uint32_t i = 0; i < k.count; ++i) {
                const SortOption* o = FindOption(b->kind, k.order[i]);
                if (!o) continue;
                // The icon is passed by pointer. It points into the static option tables, so it
                // stays valid for as long as the entry exists.
                const UiDropMenuEntry entry{o->value, nullptr, &GmCtlSkListElementProc, reinterpret_cast<intptr_t>(&o->icon),
                                            TextEncode(o->name)};
                FrameSend(n->sender, 70, reinterpret_cast<intptr_t>(&entry), 0);
            }
        } else if (n->code == 7) {
            const uint32_t value = uint32_t(n->wparam);
            if (const SortOption* o = FindOption(b->kind, value)) {
                b->option = *o;
                SortRefresh(*b);
                FrameNotify(b->frame, k.notice, value, 0);
            }
        }
        return 0;
    }
    case 70:
    case 71:
    case 72:
    // The kind follows from the message: 70 is kind 1 and 73 is kind 4, with the option value in
    // wparam. Message 74 ignores wparam and starts kind 5 at value 0.
    case 73: SortSet(*b, msg->code - 69, uint32_t(wparam)); return 0;
    case 74: SortSet(*b, 5, 0); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Chooses art and cell without drawing. For elements 4 and 5 the state is the option's icon
// number.
SkListElementCell SkListElementCellOf(uint32_t element, bool enabled, uint32_t state) {
    switch (element) {
    case 1:
    case 2: return SkListElementCell{kSkListElementToggles, !enabled ? 0u : element == 1 ? 2u : 1u};
    case 3: return SkListElementCell{kSkListElementHover, 0};
    case 4:
    case 5:
        ED_ASSERT(state <= 16, kSource, 170);
        if (state > 16) return SkListElementCell{kSkListElementNone, 0};
        if (!enabled) {
            // Only the first five icons have a greyed cell; the others draw nothing while disabled.
            if (state > 4) return SkListElementCell{kSkListElementNone, 0};
            // Icons 0 to 2 share grey cell 11, and 3 and 4 share cell 6. These are the two cells
            // that the pairs in kOptionCells leave free.
            return SkListElementCell{kSkListElementOptions, state <= 2 ? 11u : 6u};
        }
        // Each icon has two neighbouring cells, and element 4 takes the second: icon 3 is cell 10
        // for element 4 and cell 9 for element 5.
        return SkListElementCell{kSkListElementOptions, kOptionCells[state] + (element == 4 ? 1u : 0u)};
    default: return SkListElementCell{kSkListElementNone, 0};
    }
}

intptr_t GmCtlSkListElementProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            UseShyTextTooltip(t);
            *t->baseProc = &UiToggleButtonProc;
        }
        return 0;
    case kFrameMsgFirstUse:
        // Only the first use loads the lists; later ones just raise the count.
        if (s_elementArtUsers++ == 0) {
            UiSkinListOpen(&s_elementArt.lists[0], UiSkinListLoad(0, 7, 26, 24, 24, 64, 64, 293022, 3));
            UiSkinListOpen(&s_elementArt.lists[1], UiSkinListLoad(0, 7, 26, 24, 24, 256, 128, 277156, 36));
            UiSkinListOpen(&s_elementArt.lists[2], UiSkinListLoad(0, 7, 26, 32, 32, 32, 32, 152636, 1));
        }
        return 0;
    case kFrameMsgLastFrame:
        // The check for a count above 0 keeps an unmatched last-frame message from wrapping the
        // unsigned count round.
        if (s_elementArtUsers > 0 && --s_elementArtUsers == 0)
            for (HFrameImageList& list : s_elementArt.lists) UiSkinListClose(&list);
        return 0;
    case kFrameMsgDrawElement: DrawElement(msg->frame, reinterpret_cast<const FrameDrawElementRecord*>(wparam)); return 0;
    case kFrameMsgEnabled:
        // The cell depends on the enabled state, so the frame has to be drawn again.
        FrameInvalidate(msg->frame);
        break;
    case kFrameMsgSizeQuery: AnswerSize23(wparam); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Takes effect for all lists, but moves no entries itself: a list that is already filled keeps its
// entries where they are until its next Refilter or Regroup. Null lets everything pass.
void SkListTestSetFilter(SkListFilter filter) { s_filter = filter; }
