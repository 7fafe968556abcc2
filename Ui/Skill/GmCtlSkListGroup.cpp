/*
 * Runs one collapsible group of skills: an optional header and a frame list whose rows are skill
 * entries. Control messages add and remove rows while the group keeps the total and the copies per
 * skill, from which row ids, the header's number and the count queries are derived. The agent and
 * display mode are kept too, so that rows added later get the current values. Notifications from
 * the header and the list arrive in ChildNotify, which renumbers them for the parent. In the
 * compact modes the list calls back into the grid functions, which share one computation so that
 * measuring and placing agree.
 */
#include "Ui/Skill/GmCtlSkListGroup.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace {

constexpr const char* kSource = "GmCtlSkListGroup";
// A row id holds the skill in its low 16 bits and the copy index above them: the first copy of
// skill 5 is row 5, the second row 65541. A skill above 0xFFFF would run into the ids of another
// skill's copies, hence the range check in AddEntry.
constexpr uint32_t kCopyStep = 65536;

// State of one group, owned by the frame's instance word from attach to detach. count is the total
// over copies, so a skill listed twice counts as two. A skill whose last copy is removed leaves
// the map.
struct Group {
    FrameId frame;
    uint32_t agent;
    std::wstring title; // coded; empty without title
    uint32_t count;
    uint32_t open;
    uint32_t orderKey;
    uint32_t mode;
    std::unordered_map<uint32_t, uint32_t> copies; // skill -> entries listed
};

Group* Of(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Group*>(*msg->instance) : nullptr; }
FrameId Header(const Group& g) { return FrameGetChild(g.frame, kSkListGroupChildHeader); }
FrameId Entries(const Group& g) { return FrameGetChild(g.frame, kSkListGroupChildEntries); }

// Sends the header its text again, built from the title and the current count. It has to run after
// each change of count; a group without title has no header and nothing to refresh.
void RefreshHeader(const Group& g) {
    const FrameId header = Header(g);
    if (!header) return;
    FrameSend(header, 73,
              reinterpret_cast<intptr_t>(TextEncodeParams(59833, kTextParamCoded1, g.title.c_str(), kTextParamNum1,
                                                          g.count, kTextParamEnd)),
              0);
}

// Calls f for each row in list order, ending when the search yields no row. The next search starts
// from the id of the row just visited; the callbacks used here only send messages to the row or
// collect its reply, and neither add nor remove rows.
template <typename F> void ForEachRow(FrameId list, F&& f) {
    FrameId row = 0;
    uint32_t id = 0;
    CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id);
    while (row) {
        const uint32_t current = id;
        f(row, current);
        CtlFrameListFindFrame(list, kCtlFrameListFindNext, current, &row, &id);
    }
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    // The attach message's wparam points to a word that holds the creation argument, so it takes
    // two steps to reach the SkListGroupArg.
    const auto* arg = wparam ? reinterpret_cast<const SkListGroupArg*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    ED_ASSERT(arg != nullptr, kSource, 100);
    ED_ASSERT(*msg->instance == 0, kSource, 101);
    // The group starts closed and in mode 3, in which entries build nothing. The instance word is
    // set before the argument is checked, so detach finds the group to delete even when the
    // argument was null.
    auto* g = new Group{msg->frame, 0, std::wstring(), 0, 0, 0xFFFFFFFFu, 3, {}};
    *msg->instance = reinterpret_cast<uintptr_t>(g);
    if (!arg) return;
    g->orderKey = arg->orderKey;
    if (arg->title) g->title = arg->title;
    if (!g->title.empty()) {
        FrameCreate(msg->frame, 0x300, kSkListGroupChildHeader, &UiGroupHeaderProc, reinterpret_cast<intptr_t>(g->title.c_str()),
                    nullptr);
        RefreshHeader(*g);
    }
    const FrameId list = FrameCreate(msg->frame, 0x8300, kSkListGroupChildEntries, &CtlFrameListSelProc, 0, nullptr);
    CtlSend84(list, reinterpret_cast<intptr_t>(arg->compare));
    // Hidden to match open = 0; SetOpen returns early when the state is unchanged, so the two have
    // to agree from the start.
    FrameShow(list, 0);
}

// Asks the parent to select this group, then reports the pair of the selected row.
void BringIntoView(Group& g) {
    // The parent may destroy this frame while it handles notification 7, and g would go with it.
    // The id is therefore copied first, and g is used again only once the frame proves to be still
    // valid.
    const FrameId frame = g.frame;
    FrameNotify(frame, 7, 0, 0);
    if (!FrameIsValid(frame)) return;
    // The pair stays {0, 0} when no row is selected, and notification 13 is sent all the same. It
    // is a local, so the parent has to copy it during the notification.
    SkListEntry pair{0, 0};
    CtlFrameListSelection sel{};
    CtlFrameListGetSelection(Entries(g), &sel);
    if (sel.selected)
        if (const FrameId row = FrameGetChild(Entries(g), sel.childId)) FrameSend(row, 73, reinterpret_cast<intptr_t>(&pair), 0);
    FrameNotify(frame, 13, reinterpret_cast<intptr_t>(&pair), 0);
}

void AddEntry(Group& g, const SkListEntry* pair, uint32_t style) {
    ED_ASSERT(pair != nullptr && pair->skill != 0, kSource, 110);
    if (!pair || !pair->skill) return;
    // The lookup creates a zero count for a skill not yet listed, so the first copy gets index 0
    // and its row id equals the skill.
    uint32_t& copies = g.copies[pair->skill];
    ED_ASSERT(pair->skill <= 0xFFFF && copies <= 0xFFFF, kSource, 111);
    const uint32_t rowId = pair->skill + kCopyStep * copies;
    const SkListEntry copy = *pair;
    // The group's style bit 0x1000 is handed on to the row, where it makes the entry ignore being
    // selected.
    const FrameId row = CtlFrameListAddFrame(Entries(g), (style & 0x1000) ? 0x1000 : 0, rowId, &GmCtlSkListEntryProc,
                                             reinterpret_cast<intptr_t>(&copy));
    ++copies;
    if (row) {
        // Messages 81 and 82 reach only the rows that exist when the value changes, so a new row
        // has to be told the current agent and mode here.
        FrameSend(row, 74, g.agent, 0);
        FrameSend(row, 75, g.mode, 0);
    }
    ++g.count;
    RefreshHeader(g);
}

// Takes away the copy with the highest index, which keeps the indices of a skill without gaps: of
// rows 5 and 65541 the second goes first, and a later add uses 65541 again.
void RemoveEntry(Group& g, uint32_t skill) {
    const auto it = g.copies.find(skill);
    ED_ASSERT(it != g.copies.end() && it->second > 0 && g.count > 0, kSource, 120);
    if (it == g.copies.end() || it->second == 0 || g.count == 0) return;
    --it->second;
    // The id comes from the count after the decrement, and has to be computed before the erase
    // below makes the iterator invalid.
    const uint32_t rowId = skill + kCopyStep * it->second;
    if (it->second == 0) g.copies.erase(it);
    --g.count;
    CtlSend72(Entries(g), rowId);
    RefreshHeader(g);
}

void SetMode(Group& g, uint32_t mode) {
    if (mode == g.mode) return;
    g.mode = mode;
    const FrameId list = Entries(g);
    ForEachRow(list, [&](FrameId row, uint32_t) { FrameSend(row, 75, mode, 0); });
    // The compact modes install the grid callbacks in the list; modes 2 and 3 reset both to 0.
    // Layout and measure have to change together, or the list would be sized by one arrangement
    // and placed by another.
    const bool grid = mode == 0 || mode == 1;
    CtlSend82(list, grid ? reinterpret_cast<intptr_t>(&SkListGridLayout) : 0);
    CtlSend83(list, grid ? reinterpret_cast<intptr_t>(&SkListGridMeasure) : 0);
}

void SetOpen(Group& g, uint32_t open) {
    if (open == g.open) return;
    g.open = open;
    if (const FrameId header = Header(g)) FrameSend(header, 72, open, 0);
    FrameShow(Entries(g), open);
    // Layout and Measure both leave out a hidden list, so opening or closing changes the wanted
    // height as well as the placement.
    FrameInvalidateSize(g.frame);
    FrameInvalidateLayout(g.frame);
}

void Layout(const Group& g, const FrameLayoutRecord* l) {
    if (!l || l->clientWidth == 0 || l->clientHeight == 0) return;
    FrameRect r{0, 0, l->clientWidth, l->clientHeight};
    const FrameId header = Header(g);
    // The header goes first because it shares r with the list, which is placed in what remains.
    // The 10 unit gap is taken only when there is a header to separate from.
    if (header) FramePlace(header, 0x130, &r, nullptr);
    const FrameId list = Entries(g);
    if (list && FrameIsShown(list)) {
        if (header) FrameRectInset(4, &r, 10);
        FramePlace(list, 0x60, &r, nullptr);
    }
}

void Measure(const Group& g, FrameSizeQuery* q) {
    if (!q || !q->answer) return;
    FrameSize extent{q->availableWidth, 0};
    FrameRect r{0, 0, q->availableWidth, q->availableHeight};
    const FrameId header = Header(g);
    // Follows the same order and gap as Layout, with extent passed along to gather the wanted
    // size; a change to one of the two has to be made in the other.
    if (header) FramePlaceStack(header, 0x130, &r, &extent, nullptr);
    const FrameId list = Entries(g);
    if (list && FrameIsShown(list)) {
        if (header) FrameRectInset(4, &r, 10);
        FramePlaceStack(list, 0x130, &r, &extent, nullptr);
    }
    *q->answer = extent;
}

void ChildNotify(Group& g, const FrameNotifyRecord* n) {
    if (!n) return;
    if (n->childId == kSkListGroupChildHeader && n->sender == Header(g)) {
        // A header's code 7 is passed on only when its wparam is 0; other values are dropped.
        if (n->code == 6) FrameNotify(g.frame, 11, n->wparam, 0);
        else if (n->code == 7 && n->wparam == 0) FrameNotify(g.frame, 12, 0, 0);
        return;
    }
    if (n->childId != kSkListGroupChildEntries) return;
    switch (n->code) {
    case 6: {
        const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
        if (!row) return;
        // Entry codes 8 and 9 go up as 9 and 10 with their arguments untouched, so the parent
        // writes its answer straight into the variable the entry points to. Code 10, the name
        // being ready, stays inside the group and goes back to the list with the row's id.
        if (row->code == 8) FrameNotify(g.frame, 9, row->a, row->b);
        else if (row->code == 9) FrameNotify(g.frame, 10, row->a, row->b);
        else if (row->code == 10) CtlSend81(Entries(g), row->childId);
        return;
    }
    case 7: FrameNotify(g.frame, 8, 0, 0); return;
    case 8: BringIntoView(g); return;
    default: return;
    }
}

// The first row stands for all of them: the grid gives each cell this size, so the rows are
// expected to be equally large.
FrameSize CellOf(const Array<FrameId>* rows) {
    if (!rows || rows->Count() == 0) return FrameSize{0, 0};
    return FrameCalcSize((*rows)[0], FrameSize{0, 0});
}

} // namespace

SkListGridShape SkListGridCompute(uint32_t count, float width, float cellWidth) {
    // The result is clamped at 0 before the conversion, since converting a negative float to
    // unsigned is undefined, and then raised to 1 so that the division below and the layout loop
    // have a step.
    uint32_t columns = cellWidth > 0 ? uint32_t(std::max(0.0f, std::floor(width / cellWidth))) : 1;
    columns = std::max(columns, 1u);
    // Rounds up: 7 cells of 44 in a width of 200 give 4 columns, 2 rows and a margin of (200 -
    // 176) / 2 = 12. No cells give 0 rows, and a width below one cell gives a negative margin.
    const uint32_t rows = (count + columns - 1) / columns;
    return SkListGridShape{columns, rows, (width - float(columns) * cellWidth) * 0.5f};
}

void SkListGridMeasure(const Array<FrameId>* rows, FrameSizeQuery* query) {
    if (!query || !query->answer) return;
    if (!rows || rows->Count() == 0) {
        *query->answer = FrameSize{0, 0};
        return;
    }
    const FrameSize cell = CellOf(rows);
    const SkListGridShape s = SkListGridCompute(rows->Count(), query->availableWidth, cell.w);
    *query->answer = FrameSize{float(s.columns) * cell.w, float(s.rows) * cell.h};
}

void SkListGridLayout(const Array<FrameId>* rows, const FrameSize* client) {
    if (!rows || !client || rows->Count() == 0) return;
    const FrameSize cell = CellOf(rows);
    const SkListGridShape s = SkListGridCompute(rows->Count(), client->w, cell.w);
    FrameRect r{s.margin, 0, client->w - s.margin, client->h};
    // Each pass places one line. With 7 rows in 4 columns the second pass starts at index 4 and
    // stops after three cells.
    for (uint32_t i = 0; i < rows->Count(); i += s.columns) {
        const FrameRect saved = r;
        for (uint32_t c = 0; c < s.columns && i + c < rows->Count(); ++c) {
            FramePlaceLimits lim{1 | 8, cell.w, cell.h, 0, 0, 0, 0};
            FramePlace((*rows)[i + c], 0x94, &r, &lim);
        }
        // Placing cells works on r, so the line's full rectangle is restored before it is moved on
        // by one cell height.
        r = saved;
        FrameRectInset(16, &r, cell.h);
    }
}

intptr_t GmCtlSkListGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        Create(msg, wparam);
        return 0;
    }
    Group* g = Of(msg);
    if (msg->code == kFrameMsgDetach) {
        delete g;
        *msg->instance = 0;
        return 0;
    }
    if (!g) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgChildNotify: ChildNotify(*g, reinterpret_cast<const FrameNotifyRecord*>(wparam)); return 0;
    case kFrameMsgLayout: Layout(*g, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery: Measure(*g, reinterpret_cast<FrameSizeQuery*>(wparam)); return 0;
    case 70: CtlCmd86(Entries(*g)); return 0;
    case 71: {
        CtlFrameListSelection sel{};
        CtlFrameListGetSelection(Entries(*g), &sel);
        // An existing selection is kept; in an empty list the search yields no row and nothing is
        // selected.
        if (!sel.selected) {
            uint32_t first = 0;
            FrameId row = 0;
            CtlFrameListFindFrame(Entries(*g), kCtlFrameListFindFirst, 0, &row, &first);
            if (row) CtlSend88(Entries(*g), first);
        }
        return 0;
    }
    case 72: AddEntry(*g, reinterpret_cast<const SkListEntry*>(wparam), msg->style); return 0;
    case 73: RemoveEntry(*g, uint32_t(wparam)); return 0;
    case 74: {
        auto* out = reinterpret_cast<uint32_t*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 130);
        if (out) *out = g->count == 0 ? 1u : 0u;
        return 0;
    }
    case 75: {
        auto* out = reinterpret_cast<Array<wchar_t>*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 131);
        if (!out) return 0;
        if (const FrameId header = Header(*g)) {
            FrameSend(header, 71, 0, wparam);
        } else {
            // Without header the reply is just a terminator, so the caller can still read the
            // array as a string.
            out->Truncate(0);
            out->Add(L'\0');
        }
        return 0;
    }
    case 76: {
        auto* out = reinterpret_cast<SkListEntry*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 132);
        if (!out) return 0;
        *out = SkListEntry{0, 0};
        CtlFrameListSelection sel{};
        CtlFrameListGetSelection(Entries(*g), &sel);
        if (sel.selected)
            if (const FrameId row = FrameGetChild(Entries(*g), sel.childId)) FrameSend(row, 73, wparam, 0);
        return 0;
    }
    case 77: {
        auto* out = reinterpret_cast<uint32_t*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 133);
        if (out) {
            const auto it = g->copies.find(uint32_t(wparam));
            *out = it == g->copies.end() ? 0u : it->second;
        }
        return 0;
    }
    case 78: {
        auto* out = reinterpret_cast<Array<SkListEntry>*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 134);
        if (!out) return 0;
        // Pairs are appended in list order and the array is not cleared, so a caller can collect
        // several groups into one.
        ForEachRow(Entries(*g), [&](FrameId row, uint32_t) {
            SkListEntry pair{0, 0};
            FrameSend(row, 73, reinterpret_cast<intptr_t>(&pair), 0);
            out->Add(pair);
        });
        return 0;
    }
    case 79: {
        auto* out = reinterpret_cast<uint32_t*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 135);
        if (out) *out = g->orderKey;
        return 0;
    }
    case 80:
        // The bare skill is the id of copy 0, and since removal starts at the highest copy, that
        // row exists as long as the skill is listed.
        if (FrameGetChild(Entries(*g), uint32_t(wparam))) {
            CtlSend88(Entries(*g), wparam);
            // Selecting can set off notifications that destroy the group, so the frame is checked
            // through msg and not through g.
            if (FrameIsValid(msg->frame)) FrameNotify(msg->frame, 7, 0, 0);
        }
        return 0;
    case 81:
        if (uint32_t(wparam) != g->agent) {
            g->agent = uint32_t(wparam);
            ForEachRow(Entries(*g), [&](FrameId row, uint32_t) { FrameSend(row, 74, wparam, 0); });
        }
        return 0;
    case 82: SetMode(*g, uint32_t(wparam)); return 0;
    // Reduced to 0 or 1 because SetOpen compares with the stored state; otherwise 1 followed by 2
    // would count as a change.
    case 83: SetOpen(*g, wparam ? 1u : 0u); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
