// QuestList: see QuestList.h.
#include "Ui/Quest/QuestList.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Quest/QuestInstance.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Quest/QuestTest.h"

#include <cstdlib>
#include <vector>

namespace {

// Maintains the quest log's list on two levels: an outer list of groups, each with a header and an
// inner list of entries. A key sent to the list is classified into a group, the group is found or
// made, and the key is passed down to become an entry row. User actions travel the other way as
// notices, from entry to inner list to group to outer list, and leave the window carrying the
// entry's key. Groups are identified by their coded title, which also indexes a table of open
// states that outlives the group frames. Entry rows are layered: a common base procedure draws
// them and asks the quest or mission procedure above it for key, text and sort word.
const char kSourceList[] = "QuestList";
const char kSourceGroup[] = "QuestEntryGroup";
const char kSourceEntry[] = "QuestEntry";

// The two fixed groups own child ids 0 and 1; QuestGroupFreeId keeps area groups off them.
constexpr uint32_t kGroupIdMap = 0;
constexpr uint32_t kGroupIdSecond = 1;
constexpr uint32_t kGroupKindArea = 2; // kinds 0 and 1 are the fixed groups, 2 and 3 the areas
constexpr uint32_t kTitleMap = 1123;
constexpr uint32_t kTitleSecond = 1124;
constexpr uint32_t kTitleAreaAlt = 71288;
constexpr uint32_t kTitleArea = 1125;
constexpr uint32_t kTextCompleted = 1121;
constexpr uint32_t kTextMission = 1122;
constexpr uint32_t kColourName = 0xFFF0F0F0u;
constexpr uint32_t kColourSelected = 0xFFFFEAB8u;
// Sort texts are cut to 99 characters, so titles that agree that far compare as equal.
constexpr uint32_t kTitleChars = 100;

// Control messages of a group row (the quest list's private protocol with its groups).
enum : uint32_t {
    // The codes must stay consecutive up to kGroupRetitle, because QuestEntryGroupProc picks them
    // out by range. 70 and 71 are also the deselect and select codes of entry rows.
    kGroupDeselect = 70,
    kGroupSelectFirst = 71,
    kGroupAdd = 72,
    kGroupEmpty = 73,
    kGroupTitle = 74,
    kGroupSelection = 75,
    kGroupKind = 76,
    kGroupRemove = 77,
    kGroupSelect = 78,
    kGroupCodedTitle = 79, // the coded title the group was made with (its identity)
    kGroupRetitle = 80,    // a fixed group's new coded title (the current map's group after a map change)
};
// Control messages of an entry row.
enum : uint32_t {
    kEntryDeselected = 70,
    kEntrySelected = 71,
    kEntrySortWord = 72,
    kEntryText = 73,
    kEntryKey = 74,
    kEntryRefresh = 75,
    kEntryCodedText = 76,
    kEntryFlagWord = 77,
};
enum : uint32_t {
    kEntryChildSelection = 0,
    kEntryChildName = 1,
};

// ---- Group states --------------------------------------------------------------------------

// Made on first use; at exit its records are freed with it (QuestGroupStateReset, registered
// each time the table is made).
std::vector<QuestGroupState*>* s_states = nullptr;

std::vector<QuestGroupState*>& States() {
    if (!s_states) {
        s_states = new std::vector<QuestGroupState*>();
        // A table made again after a reset registers the function again; the extra call finds a
        // null pointer and returns.
        std::atexit(&QuestGroupStateReset);
    }
    return *s_states;
}

// ---- Classification --------------------------------------------------------------------------

CodedString MapGroupTitle() {
    // The map name is a parameter of the coded title, so a map change yields a different string,
    // which FindGroup notices. A map without a row gives the bare title.
    const ConstMissionRow* row = ConstMissionFind(MissionCliGetMapId());
    if (!row) return TextEncode(kTitleMap);
    return TextEncodeParams(kTitleMap, uint32_t(kTextParamCoded1), TextEncode(row->name), uint32_t(kTextParamEnd));
}

// ---- Rows of the lists ---------------------------------------------------------------------

FrameId RowOf(FrameId list, uint32_t childId) {
    // Serves both levels, groups in the outer list and entries in a group's list; 0 means no such
    // row.
    uint32_t row = 0;
    FrameSend(list, 75, childId, reinterpret_cast<intptr_t>(&row));
    return row;
}

QuestEntryKey KeyOfRow(FrameId row) {
    QuestEntryKey key = kQuestKeyNone;
    if (row) FrameSend(row, kEntryKey, reinterpret_cast<intptr_t>(&key), 0);
    return key;
}

// Asks a row for its displayed text by message: kEntryText for entries, kGroupTitle for groups.
// Both handlers read the output array from the first parameter.
std::wstring RowText(FrameId row, uint32_t code) {
    Array<wchar_t> text;
    FrameSend(row, code, reinterpret_cast<intptr_t>(&text), reinterpret_cast<intptr_t>(&text));
    // An array left empty has no terminator to read up to, so it is answered before Data() is used
    // as a string.
    if (text.Count() == 0) return std::wstring();
    std::wstring out(text.Data());
    if (out.size() > kTitleChars - 1) out.resize(kTitleChars - 1);
    return out;
}

// The rows of a list in display order, walked through the list's own children: a walk by child
// id (find next) would run in a circle if two rows ever shared an id.
std::vector<FrameId> ListRows(FrameId list) {
    // The result is a snapshot, which lets a caller remove rows while it walks; such a caller has
    // to check a frame before using it.
    std::vector<FrameId> rows;
    for (FrameId row = FrameGetRelative(list, kFrameRelFirstChild, 0); row; row = FrameGetRelative(list, kFrameRelNextChild, row))
        rows.push_back(row);
    return rows;
}

// Entry order: the sort word 1 first, then the names.
uint32_t EntryAfter(FrameId p, FrameId q) {
    // Nonzero means p belongs after q. With words 0 and 1 the result is 1, so q goes first; with 1
    // and 0 it is 0. Equal words fall through to the displayed names.
    const intptr_t a = FrameSend(p, kEntrySortWord, 0, 0), b = FrameSend(q, kEntrySortWord, 0, 0);
    if (a != b) return b == 1;
    return StrCompareW(RowText(p, kEntryText).c_str(), RowText(q, kEntryText).c_str()) > 0;
}

// Group order: kinds, then titles.
uint32_t GroupAfter(FrameId p, FrameId q) {
    // Kinds sort ascending: the map group 0, the second group 1, then areas of kind 2 before those
    // of kind 3.
    const intptr_t a = FrameSend(p, kGroupKind, 0, 0), b = FrameSend(q, kGroupKind, 0, 0);
    if (a != b) return a > b;
    return StrCompareW(RowText(p, kGroupTitle).c_str(), RowText(q, kGroupTitle).c_str()) > 0;
}

// ---- Groups ------------------------------------------------------------------------------------

struct GroupRecord {
    // Borrowed for the creation call; the group copies the title into its own array.
    const wchar_t* title;
    uint32_t kind;
};

// Child 0 is the header and child 1 the entry list. The coded title is the group's identity and
// the key of its remembered open state, so it has to be set before anything that looks either up.
class CQuestEntryGroupFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* rec = *reinterpret_cast<const GroupRecord* const*>(argument);
        ED_ASSERT(rec != nullptr && rec->title != nullptr, kSourceGroup, 10);
        if (!rec || !rec->title) return;
        m_title.SetStep(128);
        // Must precede the header, which is created with Title(), and ApplyOpenState, which looks
        // the state up by it.
        SetTitle(rec->title);
        m_kind = rec->kind;
        FrameCreate(m_frame, 0x300, 0, &UiGroupHeaderProc, reinterpret_cast<intptr_t>(Title()), nullptr);
        const FrameId list = FrameCreate(m_frame, 0x300, 1, &CtlFrameListSelProc, 0, nullptr);
        // The order function is installed while the list is still empty, ahead of the first
        // kGroupAdd.
        CtlSend84(list, reinterpret_cast<intptr_t>(static_cast<CtlFrameListCompareFn>(&EntryAfter)));
        ApplyOpenState();
    }
    // Child 0 reports from the header, child 1 from the entry list. Keys passed on in notices are
    // locals of this method, so a receiver must copy a key it wants to keep.
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        const FrameId list = FrameGetChild(m_frame, 1);
        if (n->childId == 0) {
            if (n->code == 6) {
                FrameShow(list, n->wparam != 0);
                FrameInvalidateLayout(m_frame);
                FrameInvalidateSize(m_frame);
                // Stored under the title, not in the frame, so a group removed and made again
                // later opens or closes as the user left it.
                QuestGroupState* state = QuestGroupStateGet(Title());
                ED_ASSERT(state != nullptr, kSourceGroup, 30);
                if (state) state->open = n->wparam != 0;
            } else if (n->code == 7 && n->wparam == 0) {
                // Notice 10 makes the quest list call CtlSend81 for this group, just as notice 8
                // of an entry does one level down.
                FrameNotify(m_frame, 10, 0, 0);
            }
            return;
        }
        if (n->childId != 1) return;
        if (n->code == 6) {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (row && row->code == 8) CtlSend81(list, row->childId);
        } else if (n->code == 7) {
            const QuestEntryKey key = KeyOfRow(RowOf(list, uint32_t(n->wparam)));
            FrameNotify(m_frame, 8, reinterpret_cast<intptr_t>(&key), 0);
        } else if (n->code == 8) {
            // The frame and the child id are copied first, because the notice that follows may
            // destroy this group and the copies are still needed for the check and the lookup.
            const FrameId self = m_frame;
            const uint32_t childId = uint32_t(n->wparam);
            // Goes out before the key: notice 7 is what an entry sends its own list on a mouse
            // press, here sent by the group as a row of the outer list. Notice 9 then reports the
            // entry.
            FrameNotify(self, 7, 0, 0);
            if (!FrameIsValid(self)) return;
            const QuestEntryKey key = KeyOfRow(RowOf(FrameGetChild(self, 1), childId));
            FrameNotify(self, 9, reinterpret_cast<intptr_t>(&key), 0);
        }
    }
    // Header and list share the rectangle, so the header is placed first. A closed group's list is
    // hidden and gets no place.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        if (const FrameId header = FrameGetChild(m_frame, 0)) FramePlace(header, 0x130, &r, nullptr);
        const FrameId list = FrameGetChild(m_frame, 1);
        if (list && FrameIsShown(list)) FramePlace(list, 0x60, &r, nullptr);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // A closed group is as high as its header: with a header of 20 and entries of 90 it
        // measures 110 open and 20 closed.
        float h = 0;
        if (const FrameId header = FrameGetChild(m_frame, 0)) h += FrameCalcSize(header, FrameSize{q->availableWidth, 0}).h;
        const FrameId list = FrameGetChild(m_frame, 1);
        if (list && FrameIsShown(list)) h += FrameCalcSize(list, FrameSize{q->availableWidth, 0}).h;
        *q->answer = FrameSize{q->availableWidth, h};
    }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        const FrameId list = FrameGetChild(m_frame, 1);
        // Meaningful only for the codes whose argument is a key; the other cases read the
        // parameter as their own type or not at all.
        const auto* key = reinterpret_cast<const QuestEntryKey*>(wparam);
        switch (code) {
        case kGroupDeselect: CtlCmd86(list); return 0;
        case kGroupSelectFirst: {
            CtlFrameListSelection sel{};
            CtlFrameListGetSelection(list, &sel);
            // An entry that is already selected stays selected; the first one is taken only when
            // there is none.
            if (sel.selected) return 0;
            FrameId row = 0;
            uint32_t id = 0;
            CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id);
            if (!row) return 0;
            CtlSend88(list, id);
            if (!FrameIsValid(m_frame)) return 0;
            // The key is read from the row anew and reported with notice 9, so the quest list
            // tells its parent about this choice too.
            const QuestEntryKey first = KeyOfRow(RowOf(list, id));
            FrameNotify(m_frame, 9, reinterpret_cast<intptr_t>(&first), 0);
            return 0;
        }
        case kGroupAdd: {
            ED_ASSERT(key != nullptr, kSourceGroup, 40);
            if (!key) return 0;
            const uint32_t id = QuestEntryChildId(*key);
            // Adding a key twice leaves the existing row alone.
            if (RowOf(list, id)) return 0;
            const FrameProc proc = key->kind == kQuestEntryQuest ? &QuestChallengeEntryProc : &QuestMissionEntryProc;
            // The key is the sender's; the entry procedure reads what it needs from it while it is
            // being created.
            CtlFrameListAddFrame(list, 0, id, proc, reinterpret_cast<intptr_t>(key));
            return 0;
        }
        // A nonzero answer makes the quest list remove the group after an entry was taken out.
        case kGroupEmpty: return CtlGet77(list);
        case kGroupTitle: {
            auto* out = reinterpret_cast<Array<wchar_t>*>(wparam);
            ED_ASSERT(out != nullptr, kSourceGroup, 45);
            // The header expects the output array in the second parameter, while the group
            // receives it in the first.
            if (out) FrameSend(FrameGetChild(m_frame, 0), 71, 0, wparam);
            return 0;
        }
        case kGroupSelection: {
            auto* out = reinterpret_cast<QuestEntryKey*>(wparam);
            ED_ASSERT(out != nullptr, kSourceGroup, 50);
            if (!out) return 0;
            CtlFrameListSelection sel{};
            CtlFrameListGetSelection(list, &sel);
            *out = sel.selected ? KeyOfRow(RowOf(list, sel.childId)) : kQuestKeyNone;
            return 0;
        }
        case kGroupKind: return m_kind;
        case kGroupRemove:
            if (key && RowOf(list, QuestEntryChildId(*key))) CtlSend72(list, QuestEntryChildId(*key));
            return 0;
        case kGroupSelect:
            if (!key) return 0;
            CtlSend88(list, QuestEntryChildId(*key));
            // Tells the outer list that this group now holds the choice. Notice 9 is not sent
            // here, as this selection came by message.
            if (FrameIsValid(m_frame)) FrameNotify(m_frame, 7, 0, 0);
            return 0;
        // The pointer leads into the group's own array and holds until the next retitle.
        case kGroupCodedTitle: return reinterpret_cast<intptr_t>(Title());
        case kGroupRetitle: {
            const auto* title = reinterpret_cast<const wchar_t*>(wparam);
            ED_ASSERT(title != nullptr, kSourceGroup, 60);
            // An unchanged title skips the whole update, including the lookup of the open state.
            if (!title || StrCompareW(title, Title()) == 0) return 0;
            SetTitle(title);
            // The header gets the group's copy, so SetTitle has to come first.
            FrameSend(FrameGetChild(m_frame, 0), 73, reinterpret_cast<intptr_t>(Title()), 0);
            // The open state is the one remembered for the new title, as a group made now would have it.
            ApplyOpenState();
            FrameInvalidateLayout(m_frame);
            FrameInvalidateSize(m_frame);
            return 0;
        }
        default: return 0;
        }
    }

    // Gives an empty string before a title is set, so callers need no null check.
    const wchar_t* Title() const { return m_title.Count() ? m_title.Data() : L""; }

private:
    // Keeps the terminator inside the array, which Title() depends on when it returns the data as
    // a string.
    void SetTitle(const wchar_t* title) {
        m_title.Truncate(0);
        for (const wchar_t* c = title; *c; ++c) m_title.Add(*c);
        m_title.Add(L'\0');
    }
    // Header and entry list follow the remembered open state of the title.
    void ApplyOpenState() {
        // The state is made on first sight of a title and starts open. Header and list are set
        // from the same value so that they cannot disagree.
        QuestGroupState* state = QuestGroupStateGet(Title());
        ED_ASSERT(state != nullptr, kSourceGroup, 20);
        const uint32_t open = state ? state->open : 1;
        FrameSend(FrameGetChild(m_frame, 0), 72, open, 0);
        FrameShow(FrameGetChild(m_frame, 1), open);
    }

    Array<wchar_t> m_title;
    // Fixed at creation; a retitle changes the title but not the kind, so the group stays in its
    // place among the kinds.
    uint32_t m_kind = 0;
};

// ---- The quest list ------------------------------------------------------------------------------

class CQuestListFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId list = FrameCreate(m_frame, 0x380, 0, &CtlFrameListSelProc, 0, nullptr);
        CtlSend84(list, reinterpret_cast<intptr_t>(static_cast<CtlFrameListCompareFn>(&GroupAfter)));
    }
    // Translates group notices for the parent: 8 becomes 6 and 9 becomes 7, each with the entry's
    // key, whose pointer holds only during the call. Notice 10 stays inside the list.
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->childId != 0 || n->code != 6) return;
        const auto* group = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
        if (!group) return;
        if (group->code == 8) FrameNotify(m_frame, 6, group->a, 0);
        else if (group->code == 9) FrameNotify(m_frame, 7, group->a, 0);
        else if (group->code == 10) CtlSend81(FrameGetChild(m_frame, 0), group->childId);
    }
    void OnSizeQuery(intptr_t argument) override { QuestListAnswerSize(m_frame, reinterpret_cast<FrameSizeQuery*>(argument)); }

    // Codes 70 to 73 add a key, answer the selected key, remove a key and select a key.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        const FrameId list = FrameGetChild(m_frame, 0);
        switch (code) {
        case 70: Add(list, reinterpret_cast<const QuestEntryKey*>(wparam)); return 0;
        case 71: {
            auto* out = reinterpret_cast<QuestEntryKey*>(wparam);
            ED_ASSERT(out != nullptr, kSourceList, 10);
            if (!out) return 0;
            *out = kQuestKeyNone;
            // The selection is resolved in two steps, first the chosen group, then that group's
            // chosen entry. The answer is already "none", so an early stop at either step leaves a
            // valid key.
            CtlFrameListSelection sel{};
            CtlFrameListGetSelection(list, &sel);
            if (sel.selected) {
                if (const FrameId group = RowOf(list, sel.childId))
                    FrameSend(group, kGroupSelection, reinterpret_cast<intptr_t>(out), 0);
            }
            return 0;
        }
        case 72: {
            const auto* key = reinterpret_cast<const QuestEntryKey*>(wparam);
            if (!key) return 0;
            // Asks the groups in turn instead of classifying the key: a quest's flags may have
            // changed since it was listed, and one that has left the log cannot be classified at
            // all.
            for (const FrameId row : ListRows(list)) {
                if (!FrameIsValid(row)) continue;
                FrameSend(row, kGroupRemove, wparam, 0);
                // A group does not outlive its last entry; its open state remains in the table.
                if (FrameIsValid(row) && FrameSend(row, kGroupEmpty, 0, 0)) CtlSend72(list, FrameGetChildId(row));
                if (!FrameIsValid(list)) return 0;
            }
            return 0;
        }
        case 73: {
            const auto* key = reinterpret_cast<const QuestEntryKey*>(wparam);
            if (!key) return 0;
            // A key of kind "none" clears the selection.
            if (key->kind == kQuestEntryNone) {
                CtlCmd86(list);
                return 0;
            }
            QuestGroupClass c;
            // A lookup only, with no id wanted for a new group; it can still retitle a fixed group
            // as a side effect.
            const FrameId group = QuestClassify(*key, &c) ? FindGroup(list, c, nullptr) : 0;
            if (!group) {
                LogReport(2, kSourceList, __LINE__, "entry %u/%u to select is not listed", key->kind, key->id);
                return 0;
            }
            FrameSend(group, kGroupSelect, wparam, 0);
            return 0;
        }
        default: return 0;
        }
    }

private:
    // The group row of a class, or 0; the free child id for a new one in *freeId. The fixed
    // groups (kinds 0 and 1) are one each, found by kind: the current map's group keeps its
    // entries across a map change and takes the new map's title.
    static FrameId FindGroup(FrameId list, const QuestGroupClass& c, uint32_t* freeId) {
        // Kind is compared first, so an alternative area never matches a normal one, whatever
        // their titles.
        for (const FrameId row : ListRows(list)) {
            if (uint32_t(FrameSend(row, kGroupKind, 0, 0)) != c.kind) continue;
            const auto* title = reinterpret_cast<const wchar_t*>(FrameSend(row, kGroupCodedTitle, 0, 0));
            if (c.kind < kGroupKindArea) {
                // Happens when the current map has changed since the group was made: the group
                // keeps its frame and entries and takes the new title.
                if (!title || c.title != title) FrameSend(row, kGroupRetitle, reinterpret_cast<intptr_t>(c.title.c_str()), 0);
                return row;
            }
            // Areas are told apart by the full coded title, not by child id, since an id may have
            // been moved on from its hash.
            if (title && c.title == title) return row;
        }
        if (freeId) *freeId = QuestGroupFreeId(c.hashId, c.kind, [list](uint32_t id) { return RowOf(list, id) != 0; });
        return 0;
    }

    void Add(FrameId list, const QuestEntryKey* key) {
        if (!key) return;
        // Checked ahead of everything else because QuestEntryChildId builds a child id from this
        // number and asserts the limit.
        if (key->kind == kQuestEntryQuest && key->id > kQuestIdMax) {
            LogReport(2, kSourceList, __LINE__, "quest id %u is out of range; not listed", key->id);
            return;
        }
        QuestGroupClass c;
        if (!QuestClassify(*key, &c)) {
            LogReport(2, kSourceList, __LINE__, "quest %u is not in the quest log; not listed", key->id);
            return;
        }
        uint32_t id = 0;
        FrameId group = FindGroup(list, c, &id);
        if (!group) {
            // The record points into c, which lives until the method returns, past the creation of
            // the group.
            const GroupRecord rec{c.title.c_str(), c.kind};
            group = CtlFrameListAddFrame(list, 0, id, &QuestEntryGroupProc, reinterpret_cast<intptr_t>(&rec));
        }
        // Reached for a found and a new group alike; the group itself drops a key it already has.
        if (group) FrameSend(group, kGroupAdd, reinterpret_cast<intptr_t>(key), 0);
    }
};

// ---- Entry rows -----------------------------------------------------------------------------------

void SetNameColour(FrameId row, uint32_t colour) {
    const Color32 c = colour;
    FrameSend(FrameGetChild(row, kEntryChildName), 77, reinterpret_cast<intptr_t>(&c), 0);
}


} // namespace

// ---- Public helpers -------------------------------------------------------------------------------

bool QuestClassify(const QuestEntryKey& key, QuestGroupClass* out) {
    ED_ASSERT(out != nullptr, kSourceList, 20);
    // The mission shares group 0 with the quests flagged for the map, so both build the same id,
    // kind and title.
    if (key.kind == kQuestEntryMission) {
        *out = QuestGroupClass{kGroupIdMap, 0, MapGroupTitle()};
        return true;
    }
    ED_ASSERT(key.kind == kQuestEntryQuest, kSourceList, 21);
    if (key.kind != kQuestEntryQuest) return false;
    CharCliQuestTexts t{};
    // Fails when the client has no texts for the quest; Add then logs it and lists nothing.
    if (!CharCliGetQuestTexts(key.id, &t)) return false;
    const wchar_t* area = t.text1 ? t.text1 : L"";
    // The flags are tested in order of precedence: the map group wins over the second group, and
    // that over any area.
    if (t.flags & kQuestFlagMapGroup) *out = QuestGroupClass{kGroupIdMap, 0, MapGroupTitle()};
    else if (t.flags & kQuestFlagSecond) *out = QuestGroupClass{kGroupIdSecond, 1, TextEncode(kTitleSecond)};
    else {
        // One flag chooses both title text and kind, so the same area name can head two groups:
        // kind 2 with text 71288 and kind 3 with text 1125. The hash is just the first id to try.
        const uint32_t title = (t.flags & kQuestFlagAreaAlt) ? kTitleAreaAlt : kTitleArea;
        *out = QuestGroupClass{StrHashW(area), (t.flags & kQuestFlagAreaAlt) ? 2u : 3u,
                               TextEncodeParams(title, uint32_t(kTextParamCoded1), area, uint32_t(kTextParamEnd))};
    }
    return true;
}

// Hash 1 is raised to 2; if 2 is taken the next try is 3. The result depends on the groups listed
// at the moment, so it cannot serve to find a group later.
uint32_t QuestGroupFreeId(uint32_t hashId, uint32_t kind, const std::function<bool(uint32_t)>& taken) {
    if (kind < 2) return hashId;
    // Areas step past the fixed ids and past the ids other groups hold.
    uint32_t candidate = hashId;
    for (;;) {
        // Inside the loop because counting past 0xFFFFFFFF wraps to 0, which must be lifted over
        // the fixed ids again.
        if (candidate <= kGroupIdSecond) candidate = kGroupIdSecond + 1;
        if (!taken(candidate)) return candidate;
        ++candidate;
    }
}

// The mission has id 0 and quest 5 has 0x80000005. The offset keeps quest 0 apart from the
// mission, as both can be in the same group.
uint32_t QuestEntryChildId(const QuestEntryKey& key) {
    if (key.kind == kQuestEntryMission) return 0;
    ED_ASSERT(key.kind == kQuestEntryQuest && key.id <= kQuestIdMax, kSourceList, 30);
    return key.id + 0x80000000u;
}

// Makes a record on the first lookup of a title, so null comes back only for a null title. Records
// are allocated singly, so a returned pointer survives growth of the table and holds until
// QuestGroupStateReset.
QuestGroupState* QuestGroupStateGet(const wchar_t* title) {
    if (!title) return nullptr;
    OwnedStringHolder lookup{0, nullptr};
    SetOwnedString(&lookup, title);
    QuestGroupState* found = nullptr;
    for (QuestGroupState* s : States())
        if (StrCompareW(s->title, lookup.text) == 0) found = s;
    if (!found) {
        // Built in memory from MemAlloc, with a copied title and the open flag set; the reset has
        // to release both with MemFree.
        found = new (MemAlloc(sizeof(QuestGroupState), 0, kSourceGroup, __LINE__)) QuestGroupState{0, StrDupW(title), 1};
        States().push_back(found);
    }
    SetOwnedString(&lookup, nullptr);
    return found;
}

void QuestGroupStateReset() {
    if (!s_states) return;
    for (QuestGroupState* s : *s_states) {
        // The title is released first, while the record that points to it still exists.
        MemFree(s->title);
        MemFree(s);
    }
    delete s_states;
    // Makes States() build a new table on its next call.
    s_states = nullptr;
}

uint32_t QuestGroupStateCount() { return s_states ? uint32_t(s_states->size()) : 0; }

// The old string is freed before the new one is copied, so the text must not be the holder's own.
// Null empties the holder, and a new holder has to start with a null text.
wchar_t* SetOwnedString(OwnedStringHolder* object, const wchar_t* text) {
    ED_ASSERT(object != nullptr, kSourceList, 40);
    if (!object) return nullptr;
    if (object->text) MemFree(object->text);
    object->text = text ? StrDupW(text) : nullptr;
    return object->text;
}

// Without a child the answer is left untouched.
void QuestListAnswerSize(FrameId frame, FrameSizeQuery* query) {
    if (!query || !query->answer) return;
    if (const FrameId child = FrameGetChild(frame, 0))
        *query->answer = FrameCalcSize(child, FrameSize{query->availableWidth, query->availableHeight});
}

intptr_t QuestListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code >= 70 && msg->code <= 73) {
        if (auto* list = QuestInstanceOf<CQuestListFrame>(msg)) return list->Control(msg->code, wparam);
    }
    return UiCtlInstanceProc<CQuestListFrame>(msg, wparam, lparam);
}

intptr_t QuestEntryGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // A new group code has to lie inside this range to reach Control; before the object exists the
    // messages go to the template.
    if (msg->frame != 0 && msg->code >= kGroupDeselect && msg->code <= kGroupRetitle) {
        if (auto* group = QuestInstanceOf<CQuestEntryGroupFrame>(msg)) {
            (void)lparam;
            return group->Control(msg->code, wparam);
        }
    }
    return UiCtlInstanceProc<CQuestEntryGroupFrame>(msg, wparam, lparam);
}

// Base of both entry kinds. It sends kEntryCodedText and kEntryFlagWord to its own frame, so they
// enter at the quest or mission procedure, which answers them before they could get here.
intptr_t QuestEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    if (frame == 0) return FrameDefaultProc(msg, wparam, lparam);
    // Still 0 until the attach message has created the child, which is why later cases test it.
    const FrameId name = FrameGetChild(frame, kEntryChildName);
    switch (msg->code) {
    case kFrameMsgAttach: {
        const FrameId selection = FrameCreate(frame, 0, kEntryChildSelection, &GmCtlSelectionProc, 0, L"Selection");
        FrameSetLayer(selection, -1);
        const FrameId text = FrameCreate(frame, 0x2000, kEntryChildName, &CtlTextMlProc, 0, L"TxtName");
        FrameSend(text, 79, 64, 0);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
        break;
    }
    // At creation the subclass has already stored its quest, so it can answer for the text. A
    // refresh runs the same steps when the quest changes.
    case kFrameMsgCreated:
    case kEntryRefresh: {
        const auto* text = reinterpret_cast<const wchar_t*>(FrameSend(frame, kEntryCodedText, 0, 0));
        ED_ASSERT(text != nullptr, kSourceEntry, 10);
        if (text && name) {
            CtlTextMlSetText(name, text);
            FrameSend(name, 79, 0, 0);
        }
        // The refresh is a private message and ends here; the creation message goes on to the
        // default procedure.
        if (msg->code == kEntryRefresh) return 0;
        break;
    }
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // Only a press of button 0 counts; other mouse-down messages are consumed without a
        // notice.
        if (m && m->button == 0 && m->pressed != 0) FrameNotify(frame, 7, 0, 0);
        return 0;
    }
    case kFrameMsgMouseHover:
        FrameSend(FrameGetChild(frame, kEntryChildSelection), 70, wparam, 0);
        return 0;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Passes the name's notice on as 8, upon which the group calls CtlSend81 for this row.
        // Other child notices stop here.
        if (n && n->childId == kEntryChildName && n->code == 9 && n->wparam == 0) FrameNotify(frame, 8, 0, 0);
        return 0;
    }
    case kEntryDeselected:
        FrameSend(FrameGetChild(frame, kEntryChildSelection), 71, 0, 0);
        SetNameColour(frame, kColourName);
        return 0;
    case kEntrySelected:
        FrameSend(FrameGetChild(frame, kEntryChildSelection), 71, 1, 0);
        SetNameColour(frame, kColourSelected);
        return 0;
    // The flag word doubles as the sort word: EntryAfter puts rows answering 1 ahead of the
    // others.
    case kEntrySortWord: return FrameSend(frame, kEntryFlagWord, 0, 0);
    // The displayed text, as opposed to the coded one, so that entries sort by what the player
    // reads.
    case kEntryText:
        if (auto* out = reinterpret_cast<Array<wchar_t>*>(wparam)) CtlTextMlGetText(name, out);
        return 0;
    case kEntryKey:
    case kEntryCodedText:
    case kEntryFlagWord: ED_ASSERT(false, kSourceEntry, 20); return 0; // must be handled by a subclass
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!rec) return 0;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        if (const FrameId selection = FrameGetChild(frame, kEntryChildSelection)) FramePlace(selection, 0x60, &r, nullptr);
        // Comes after the selection, which is placed in the uninset rectangle; the name keeps 4
        // units free at both sides.
        FrameRectInset(kFrameAlignLeft | kFrameAlignRight, &r, 4);
        if (name) FramePlace(name, kFrameFillWidth | kFrameAlignCentre, &r, nullptr);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer || !name) return 0;
        // Takes off the same 4 units a side as the layout: 200 leaves 192 for the text. A width of
        // 8 or less is used whole, so the measure is not made with zero or a negative width.
        const float w = q->availableWidth > 8 ? q->availableWidth - 8 : q->availableWidth;
        *q->answer = FrameSize{q->availableWidth, FrameCalcSize(name, FrameSize{w, 0}).h + 4};
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The first switch handles the frame's lifetime; the second needs the stored quest and is reached
// only while there is one. Unanswered messages continue to QuestEntryProc as the base.
intptr_t QuestChallengeEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &QuestEntryProc;
        return 0;
    case kFrameMsgAttach: {
        const auto* key = *reinterpret_cast<const QuestEntryKey* const*>(wparam);
        ED_ASSERT(key != nullptr && key->kind == kQuestEntryQuest, kSourceEntry, 30);
        // Stores the id plus one, so that quest 0 differs from the empty instance word: quest 0 is
        // kept as 1, quest 5 as 6.
        if (msg->instance) *msg->instance = key ? uintptr_t(key->id) + 1 : 0;
        FrameSubscribe(msg->frame, kUiCharQuestMarked);
        break;
    }
    case kFrameMsgDetach:
        if (msg->instance) *msg->instance = 0;
        break;
    default: break;
    }
    // Covers class messages without a frame and the time after detach, when there is no quest to
    // answer for.
    if (msg->frame == 0 || !msg->instance || *msg->instance == 0) return FrameDefaultProc(msg, wparam, lparam);
    const uint32_t quest = uint32_t(*msg->instance - 1);
    switch (msg->code) {
    case kEntryKey: {
        auto* out = reinterpret_cast<QuestEntryKey*>(wparam);
        ED_ASSERT(out != nullptr, kSourceEntry, 31);
        if (out) *out = QuestEntryKey{kQuestEntryQuest, quest};
        return 0;
    }
    case kEntryCodedText: {
        CharCliQuestTexts t{};
        CharCliGetQuestTexts(quest, &t);
        // An empty string stands in for a missing name, because the base procedure asserts that
        // the coded text is not null.
        const wchar_t* questName = t.text2 ? t.text2 : L"";
        if (t.flags & kQuestFlagCompleted)
            return reinterpret_cast<intptr_t>(
                TextEncodeParams(kTextCompleted, uint32_t(kTextParamCoded1), questName, uint32_t(kTextParamEnd)));
        return reinterpret_cast<intptr_t>(questName);
    }
    case kEntryFlagWord: {
        CharCliQuestTexts t{};
        CharCliGetQuestTexts(quest, &t);
        // Reduced to 0 or 1, since EntryAfter compares with exactly 1.
        return (t.flags & kQuestFlagFirst) ? 1 : 0;
    }
    case kUiCharQuestMarked: {
        const auto* note = reinterpret_cast<const CharCliQuestNote*>(wparam);
        // A change of the completed flag alters the coded text, so the row fetches it again;
        // notices about other quests are ignored.
        if (note && note->quest == quest) FrameSend(msg->frame, kEntryRefresh, 0, 0);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Needs no instance word, as the mission's key is a constant. Messages without a frame fall
// through to the default procedure.
intptr_t QuestMissionEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &QuestEntryProc;
        return 0;
    case kFrameMsgAttach: {
        const auto* key = *reinterpret_cast<const QuestEntryKey* const*>(wparam);
        ED_ASSERT(key != nullptr && key->kind == kQuestEntryMission, kSourceEntry, 40);
        break;
    }
    case kEntryKey:
        if (msg->frame) {
            auto* out = reinterpret_cast<QuestEntryKey*>(wparam);
            ED_ASSERT(out != nullptr, kSourceEntry, 41);
            if (out) *out = kQuestKeyMission;
            return 0;
        }
        break;
    case kEntryCodedText:
        if (msg->frame) return reinterpret_cast<intptr_t>(TextEncode(kTextMission));
        break;
    case kEntryFlagWord:
        // Sorts the mission with the unflagged quests of its group, by name; flagged quests come
        // before it.
        if (msg->frame) return 0;
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
