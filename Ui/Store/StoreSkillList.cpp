// StoreSkillList: see StoreSkillList.h.
#include "Ui/Store/StoreSkillList.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTex.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Store/StoreFile.h"
#include "Ui/Store/StorePageKit.h"
#include "Ui/Store/StoreTest.h"
#include "Ui/UiApi.h"
#include "Ui/UiIcon.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr const char* kSource = "StoreSkillList";
// A skill with either of these bits set is left out by Collect, so it gets neither a row slot nor
// a place in the counts.
constexpr uint32_t kHiddenFlags = 0x80000 | 0x2000000;
// Decides two things about a row slot: the gold colour of the name and the extra frame composed
// over the icon.
constexpr uint32_t kGoldFlag = 0x4;
constexpr uint32_t kFrameListTexture = 104946;
constexpr uint32_t kHeaderImage = 200559;
constexpr TextId kTitleText = 353;
// Drawing, layout and the size query of a row share this value; changing it in only one of them
// would let names overlap icons or clip them.
constexpr float kIconSize = 32.0f;
// A group is one set and profession pair. Its index in the per-group arrays is set *
// kStoreSkillProfessions + profession, so both parts have to be range checked before the index is
// built.
constexpr uint32_t kGroupCount = kStoreSkillSets * kStoreSkillProfessions;

// Indexed by profession, in the same order as the profession numbers passed to AddGroup.
constexpr uint32_t kHeaderTexts[kStoreSkillProfessions] = {57818, 2041, 2042, 2043, 2044, 2045,
                                                           2046,  2047, 2048, 31548, 31549};

// Ties a store entry to the skill groups it lists: one set, for the professions 0 to
// lastProfession inclusive.
struct Product {
    uint32_t entry;
    StoreSkillProduct groups;
};
// Entries 27 to 29 are merged, so each of their groups also takes in the skills of set 0; entries
// 49 to 53 show their own set alone. An entry missing from this table gives an empty list.
constexpr Product kProducts[] = {
    {27, {1, 6, true}},   {28, {2, 8, true}},   {29, {3, 10, true}},  {49, {0, 6, false}},
    {50, {1, 6, false}},  {51, {2, 8, false}},  {52, {3, 10, false}}, {53, {4, 10, false}},
};

// The name text's tag: the skill id, the profession and the set.
constexpr uint32_t GroupCode(uint32_t set, uint32_t profession, uint32_t skill) {
    // Set in bits 24 to 31, profession in bits 16 to 23, skill in the low 16. Set 1, profession 6,
    // skill 300 gives 0x0106012C. OnTextReady takes the tag apart with the same shifts, so the two
    // must change together.
    return (set << 24) | (profession << 16) | (skill & 0xFFFF);
}

// When set, it replaces the constant tables in all four lookups below. Null selects the constant
// tables.
const StoreSkillSource* g_source = nullptr;

// The caller starts the cursor at 0 and passes it back unchanged between calls; a result of 0 ends
// the walk through the group.
int FindNext(uint32_t set, uint32_t profession, uint32_t* cursor, uint32_t* skill) {
    return g_source ? g_source->find(set, profession, cursor, skill) : ConstSkillFindNext(set, profession, cursor, skill);
}
// The record is read without a null check, so the id has to be within the skill table. Collect
// makes sure of that before it asks for flags.
uint32_t FlagsOf(uint32_t skill) { return g_source ? g_source->flags(skill) : ConstSkillGet(skill)->flags; }
uint32_t NameOf(uint32_t skill) { return g_source ? g_source->name(skill) : ConstSkillGet(skill)->name; }
uint32_t IconOf(uint32_t skill) { return g_source ? g_source->icon(skill) : UiSkillIconFileId(skill); }

// Compares the displayed text, which is why a group can be sorted only after the last of its names
// has arrived.
bool NameBefore(const StoreSkillEntry& a, const StoreSkillEntry& b) {
    return StrCompareW(a.name, b.name) < 0;
}

// ---- Header ----------------------------------------------------------------------------------

class CStoreSkillHeader : public CUiFrame {
public:
    // The argument points at the creation parameter, which AddGroup sets to the profession.
    // Without an argument the header shows profession 0.
    void OnCreate(intptr_t argument) override {
        const auto profession = uint32_t(argument ? *reinterpret_cast<const intptr_t*>(argument) : 0);
        const FrameId text = StoreKitText(m_frame, 0, 0, StoreSkillHeaderText(profession));
        if (text) FrameSetTextStyle(text, 8);
        StoreKitImage(m_frame, 1, kHeaderImage, 16, 16);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float f = FrameGetFontHeight(m_frame), w = rec->clientWidth;
        // Works downwards from the upper edge, leaving one font height free, with the text first
        // and the image directly below it. With a font height of 16, text 20 high and image 10
        // high in a client height of 62, the text sits at y 26 and the image at y 16.
        float top = rec->clientHeight - f;
        const FrameSize text = Size(0, w - 2 * f);
        Place(0, FramePoint{f, top - text.h}, FrameSize{std::max(1.0f, w - 2 * f), text.h});
        top -= text.h;
        const FrameSize image = Size(1, w - f);
        Place(1, FramePoint{f / 2, top - image.h}, FrameSize{std::max(1.0f, w - f), image.h});
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float f = FrameGetFontHeight(m_frame);
        // Measures both children at the widths OnLayout gives them, since a narrower text may wrap
        // to more lines. The two extra font heights are the margins above the text and below the
        // image: 20 + 10 + 32 = 62.
        const float h = Size(0, q->availableWidth - 2 * f).h + Size(1, q->availableWidth - f).h + 2 * f;
        *q->answer = FrameSize{q->availableWidth, h};
    }

private:
    // A missing child counts as size 0, so the header still lays out without it. The width is kept
    // at 1 or more for very narrow frames.
    FrameSize Size(uint32_t id, float width) const {
        const FrameId c = FrameGetChild(m_frame, id);
        return c ? FrameCalcSize(c, FrameSize{std::max(1.0f, width), 0}) : FrameSize{0, 0};
    }
    void Place(uint32_t id, FramePoint at, FrameSize size) const {
        if (const FrameId c = FrameGetChild(m_frame, id)) FrameSetRect(c, at, size);
    }
};

// ---- Row -------------------------------------------------------------------------------------

HFrameImageList g_frames = HFrameImageList::None; // the icon frames shared by every row

// One list row with two skills side by side, each an icon with its name to the right. Rows are
// created empty; Fill supplies the pair once the whole group has its names, and icons may follow
// later when their files become readable.
class CStoreSkillRow : public CUiFrame {
public:
    // Loads the shared frame images for the whole row class, not for one row. StoreSkillRowProc
    // calls it on the first-use message and LastUse on the last-frame message.
    static void FirstUse() {
        UiSkinListOpen(&g_frames, UiSkinListLoad(0, 7, 18, 56, 56, 256, 128, kFrameListTexture, 5));
    }
    static void LastUse() { UiSkinListClose(&g_frames); }

    // Each slot owns its composed image list, so the row has to close both when it goes away.
    ~CStoreSkillRow() {
        for (Slot& s : m_slots) Release(s);
    }
    void OnCreate(intptr_t) override {
        for (uint32_t id = 0; id < 2; ++id) {
            const FrameId name = FrameCreate(m_frame, 0, id, &CtlTextProc, 0, nullptr);
            if (name) FrameSetMouseFlags(name, 0, 0xFFFFFFFFu);
        }
        FrameSubscribe(m_frame, kFrameMsgTimeTick);
    }
    // Retries the icons whose file could not be fetched when Fill ran. The drawn mark ends the
    // retries for a slot.
    void OnUpdate(intptr_t) override {
        for (uint32_t i = 0; i < 2; ++i)
            if (m_slots[i].skill && !m_slots[i].drawn) LoadIcon(i);
    }
    void OnDraw(intptr_t argument) override {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (!d || !(d->layerMask & 1)) return;
        const float f = FrameGetFontHeight(m_frame), half = d->clientWidth / 2;
        for (uint32_t i = 0; i < 2; ++i) {
            const Slot& s = m_slots[i];
            // An empty slot, or one whose icon is still waiting for its file, draws nothing here;
            // the name beside it is a child frame and shows regardless.
            if (!s.skill || !s.drawn || s.list == HFrameImageList::None) continue;
            const float x = d->client.x1 + float(i) * half, y = d->client.y1 + f / 2;
            FrameAddImageListCell(m_frame, FrameRect{x, y, x + kIconSize, y + kIconSize}, s.list, s.cell, 1, nullptr);
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float f = FrameGetFontHeight(m_frame), half = rec->clientWidth / 2;
        // The text gets what is left of its half after the icon and a gap of half a font height.
        // At width 400 and font height 16 that is 200 - 32 - 8 = 160, with the names starting at x
        // 40 and x 240.
        const float textW = std::max(1.0f, half - kIconSize - f / 2);
        for (uint32_t i = 0; i < 2; ++i) {
            const FrameId name = FrameGetChild(m_frame, i);
            if (!name) continue;
            const FrameSize s = FrameCalcSize(name, FrameSize{textW, 0});
            FrameSetRect(name, FramePoint{float(i) * half + kIconSize + f / 2, (rec->clientHeight - s.h) / 2},
                         FrameSize{textW, s.h});
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float f = FrameGetFontHeight(m_frame);
        // Has to equal the text width used in OnLayout, or the height asked for would not fit the
        // wrapped names.
        const float textW = std::max(1.0f, q->availableWidth / 2 - kIconSize - f / 2);
        // The icon is drawn half a font height into the row, so this is the least height that
        // holds it; a taller name raises it.
        float h = kIconSize + f / 2;
        for (uint32_t i = 0; i < 2; ++i)
            if (const FrameId name = FrameGetChild(m_frame, i)) h = std::max(h, FrameCalcSize(name, FrameSize{textW, 0}).h);
        *q->answer = FrameSize{q->availableWidth, h};
    }

    // Takes exactly two entries, or null to empty both slots. A skill id of 0 marks an empty slot,
    // which is how the last row of an odd group is passed.
    void Fill(const StoreSkillEntry* pair) {
        for (uint32_t i = 0; i < 2; ++i) {
            Slot& s = m_slots[i];
            // The old icon goes before the new skill is stored. Otherwise LoadIcon would find a
            // list in place and compose the new picture into the previous skill's cell.
            Release(s);
            s.skill = pair ? pair[i].skill : 0;
            s.drawn = false;
            const FrameId name = FrameGetChild(m_frame, i);
            if (!name) continue;
            if (!s.skill) {
                CtlTextSetLiteral(name, L"");
                continue;
            }
            CtlTextSetLiteral(name, pair[i].name);
            Color32 colour = Gold(s.skill) ? kStoreSkillNameGold : kStoreSkillNameNormal;
            FrameSend(name, 74, reinterpret_cast<intptr_t>(&colour), 0);
            LoadIcon(i);
        }
        // The new names may wrap to a different number of lines, so the row's height has to be
        // asked for again, besides the redraw.
        FrameInvalidateSize(m_frame);
        FrameInvalidate(m_frame);
    }
    uint32_t Skill(uint32_t slot) const { return slot < 2 ? m_slots[slot].skill : 0; }
    bool Drawn(uint32_t slot) const { return slot < 2 && m_slots[slot].drawn; }

private:
    // skill 0 means empty. The cell number has meaning only while list is open, because LoadIcon
    // allocates it together with the list.
    struct Slot {
        uint32_t skill = 0;
        bool drawn = false;
        HFrameImageList list = HFrameImageList::None;
        uint32_t cell = 0;
    };

    static bool Gold(uint32_t skill) { return (FlagsOf(skill) & kGoldFlag) != 0; }
    // Resets the list handle alone, so a second call does nothing. Callers that reuse the slot set
    // skill and drawn themselves.
    static void Release(Slot& s) {
        if (s.list != HFrameImageList::None) FrameImageListClose(s.list);
        s.list = HFrameImageList::None;
    }
    // The icon is composed once its file is readable: the picture, the frame, and for gold
    // skills the extra frame.
    void LoadIcon(uint32_t i) {
        Slot& s = m_slots[i];
        const uint32_t file = IconOf(s.skill);
        // Leaving before drawn is set is what keeps the slot eligible for the next OnUpdate.
        if (!file || !StoreFileFetchAndClose(file)) return;
        // Set before the texture is created, so a file that was fetched but gives no texture is
        // not tried again; the slot then shows the frame images without a picture.
        s.drawn = true;
        if (s.list == HFrameImageList::None) {
            s.list = UiIconImageListCreate(1, 1);
            s.cell = FrameImageListAllocCell(s.list);
        }
        const HGrTexture texture = GrTextureCreateFromFile(UiFileName(file), 0x30);
        if (texture != HGrTexture::None) {
            const uint32_t origin[2] = {4, 4};
            FrameImageListSetCell(s.list, s.cell, texture, origin, 0, 0);
            GrTextureClose(texture);
        }
        if (g_frames != HFrameImageList::None) {
            FrameImageListCopyCell(s.list, s.cell, g_frames, 0, 2);
            // Cell 0 of the shared list is the frame for every skill; cell 2 goes on top for gold
            // ones, so this copy has to come second.
            if (Gold(s.skill)) FrameImageListCopyCell(s.list, s.cell, g_frames, 2, 3);
        }
        FrameInvalidate(m_frame);
    }

    Slot m_slots[2];
};

// ---- List ------------------------------------------------------------------------------------

class CStoreSkillList : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const FrameId title = StoreKitText(m_frame, kStoreSkillListTitle, 0, kTitleText);
        if (title) {
            Color32 colour = 0xFFFFEAB8u;
            FrameSend(title, 74, reinterpret_cast<intptr_t>(&colour), 0);
            FrameSend(title, 75, 16, 0);
            FrameSetTextStyle(title, 8);
        }
        // The row list is created inside the scrolling view rather than as a direct child, so it
        // has to be looked up through StoreSkillListRows.
        const CtlFrameDef list{0, &CtlFrameListProc, 0};
        FrameCreate(m_frame, 0x20300, kStoreSkillListView, &UiViewSkinProc, reinterpret_cast<intptr_t>(&list), nullptr);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float f = FrameGetFontHeight(m_frame), w = std::max(1.0f, rec->clientWidth);
        float top = rec->clientHeight;
        if (const FrameId title = FrameGetChild(m_frame, kStoreSkillListTitle)) {
            const FrameSize s = FrameCalcSize(title, FrameSize{w, 0});
            FrameSetRect(title, FramePoint{0, top - s.h}, FrameSize{w, s.h});
            top -= s.h;
        }
        // Leaves half a font height between title and view; the view takes the remaining height
        // from y 0 up, at least 1.
        top -= f / 2;
        if (const FrameId view = FrameGetChild(m_frame, kStoreSkillListView))
            FrameSetRect(view, FramePoint{0, 0}, FrameSize{w, std::max(1.0f, top)});
    }
    void OnTextReady(intptr_t argument) override {
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(argument);
        if (!ready) return;
        // Undoes GroupCode. The range check that follows protects the group index from a tag that
        // matches no group.
        const uint32_t set = ready->slot >> 24, profession = (ready->slot >> 16) & 0xFF, skill = ready->slot & 0xFFFF;
        if (set >= kStoreSkillSets || profession >= kStoreSkillProfessions) return;
        const uint32_t g = set * kStoreSkillProfessions + profession;
        if (!m_present[g]) return; // a name of an earlier fill
        Array<StoreSkillEntry>& entries = m_groups[g];
        bool completes = false;
        // Does not stop at the first match: a merged group can hold the same id from set 0 and
        // from its own set, and both entries need the name.
        for (uint32_t i = 0; i < entries.Count(); ++i) {
            StoreSkillEntry& e = entries[i];
            if (e.skill != skill) continue;
            StrCopyW(e.name, ready->text ? ready->text : L"", kStoreSkillNameChars + 1);
            // Only the first answer for an entry lowers the count, so a repeated one replaces the
            // text without completing the group twice. With two entries the count goes 2, 1, 0,
            // and Complete runs at 0.
            if (!e.named && --m_missing[g] == 0) completes = true;
            e.named = true;
        }
        if (completes) Complete(g);
    }

    // Replaces the whole content with the groups of one product. Headers and empty rows appear at
    // once; the names and icons are filled in group by group as texts arrive. An entry that is no
    // skill product leaves the list empty and both counts 0.
    void Fill(uint32_t entry, StoreSkillCounts* counts) {
        if (const FrameId rows = Rows()) FrameSend(rows, 70, 0, 0);
        // Row ids start again from 0, so the ids remembered per group are dropped along with the
        // entries in the loop below.
        m_rowCount = 0;
        for (uint32_t g = 0; g < kGroupCount; ++g) {
            m_groups[g].Truncate(0);
            m_rowIds[g].Truncate(0);
            // Makes OnTextReady ignore names still on their way for groups that the new product
            // does not have.
            m_present[g] = false;
            m_missing[g] = 0;
        }
        StoreSkillCounts sum{0, 0};
        StoreSkillProduct product;
        if (StoreSkillProductOf(entry, &product))
            for (uint32_t p = 0; p <= product.lastProfession; ++p) sum.listed += AddGroup(product.set, p, product.merged, &sum.setZero);
        // listed counts the skills of the product's own set, setZero those merged in from set 0;
        // the two do not overlap in the sum. The caller may pass null.
        if (counts) *counts = sum;
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
    }

private:
    FrameId Rows() const { return StoreSkillListRows(m_frame); }

    // Adds a group's header, its skills and its (empty) rows, and asks for the names.
    uint32_t AddGroup(uint32_t set, uint32_t profession, bool merged, uint32_t* setZero) {
        // Set and profession each get one byte in the name tag and together index the group
        // arrays, so both limits must hold before anything is stored.
        if (set > 254 || profession > 254 || set >= kStoreSkillSets || profession >= kStoreSkillProfessions) {
            LogPrintfA(LogProblem, "%s: skill set %u or profession %u out of range; group skipped\n", kSource,
                       unsigned(set), unsigned(profession));
            return 0;
        }
        const FrameId rows = Rows();
        if (!rows) return 0;
        const uint32_t g = set * kStoreSkillProfessions + profession;
        // Headers and skill rows draw from one id sequence, so the header's id must be kept here
        // for hiding it later.
        const uint32_t headerId = m_rowCount++;
        const CtlFrameListRowDef header{0, headerId, &StoreSkillHeaderProc, intptr_t(profession)};
        FrameSend(rows, 71, reinterpret_cast<intptr_t>(&header), 0);
        m_present[g] = true;
        Array<StoreSkillEntry>& entries = m_groups[g];
        uint32_t zero = 0;
        // Skills of set 0 go in first, but the sort in Complete mixes them with the product's own.
        if (merged) zero = Collect(0, profession, entries);
        const uint32_t own = Collect(set, profession, entries);
        // Two skills to a row, rounded up: 2 merged and 3 own skills make 5 entries and (5 + 1) /
        // 2 = 3 rows, the last with one empty slot. The row count is known before any name is.
        for (uint32_t r = 0; r < (entries.Count() + 1) / 2; ++r) {
            const uint32_t id = m_rowCount++;
            const CtlFrameListRowDef row{0, id, &StoreSkillRowProc, 0};
            FrameSend(rows, 71, reinterpret_cast<intptr_t>(&row), 0);
            m_rowIds[g].Add(id);
        }
        // Count and row ids are in place before the first name is requested, so that an answer
        // finds the group ready however early it comes.
        m_missing[g] = entries.Count();
        for (uint32_t i = 0; i < entries.Count(); ++i)
            FrameSetText(m_frame, TextEncode(NameOf(entries[i].skill)), GroupCode(set, profession, entries[i].skill));
        // An unmerged group without skills hides its header, so no title stands over nothing. A
        // merged group keeps its header even when empty.
        if (!merged && entries.Count() == 0) {
            const CtlFrameListShow hide{headerId, 0};
            FrameSend(rows, 85, reinterpret_cast<intptr_t>(&hide), 0);
        }
        *setZero += zero;
        // Merged skills are reported through setZero and are not part of this result.
        return own;
    }
    // Appends to out, which may already hold the merged skills, and returns how many it added
    // rather than the total.
    static uint32_t Collect(uint32_t set, uint32_t profession, Array<StoreSkillEntry>& out) {
        uint32_t cursor = 0, skill = 0, n = 0;
        while (FindNext(set, profession, &cursor, &skill)) {
            // The id has to fit the 16 bits of the name tag and lie within the skill table, and
            // this has to be settled before FlagsOf reads the skill's record.
            if (skill > 65534 || skill >= kConstSkillCount) {
                LogPrintfA(LogProblem, "%s: skill id %u out of range; skipped\n", kSource, unsigned(skill));
                continue;
            }
            if (FlagsOf(skill) & kHiddenFlags) continue;
            StoreSkillEntry e;
            e.skill = skill;
            e.name[0] = 0;
            e.named = false;
            out.Add(e);
            ++n;
        }
        return n;
    }
    // Every name of the group is in: its entries sorted by name go to its rows, two each.
    void Complete(uint32_t g) {
        Array<StoreSkillEntry>& entries = m_groups[g];
        // Reordering is harmless to later texts because OnTextReady finds entries by skill id.
        // Equal names keep their collected order, set 0 first.
        std::stable_sort(entries.Data(), entries.Data() + entries.Count(), &NameBefore);
        const FrameId rows = Rows();
        if (!rows) return;
        for (uint32_t r = 0; r < m_rowIds[g].Count(); ++r) {
            uint32_t row = 0;
            // Asks the list for the frame behind a row id. The answer is written to row, and a row
            // without a frame is skipped.
            FrameSend(rows, 75, m_rowIds[g][r], reinterpret_cast<intptr_t>(&row));
            if (!row) continue;
            StoreSkillEntry pair[2];
            // Row r takes entries 2r and 2r + 1. The first exists for every row, since AddGroup
            // made (count + 1) / 2 of them; with 5 entries, row 2 takes entry 4 and an empty
            // second half.
            pair[0] = entries[2 * r];
            if (2 * r + 1 < entries.Count()) {
                pair[1] = entries[2 * r + 1];
            } else {
                pair[1].skill = 0;
                pair[1].name[0] = 0;
                pair[1].named = true;
            }
            FrameSend(row, kStoreSkillRowFill, 0, reinterpret_cast<intptr_t>(pair));
        }
        FrameInvalidateLayout(rows);
    }

    // The next row id to hand out, counting headers as well as skill rows.
    uint32_t m_rowCount = 0;
    // True for the groups of the current product; names for other groups are dropped.
    bool m_present[kGroupCount] = {};
    uint32_t m_missing[kGroupCount] = {}; // names of the group not arrived yet
    Array<StoreSkillEntry> m_groups[kGroupCount];
    // Ids of the group's skill rows from top to bottom, without the header. Complete relies on
    // this order to place the sorted pairs.
    Array<uint32_t> m_rowIds[kGroupCount];
};

} // namespace

// Keeps the pointer rather than a copy, so the source must outlive its use; rows still waiting for
// icons go on asking it.
void StoreTestSetSkillSource(const StoreSkillSource* source) { g_source = source; }

// On false, out is left untouched, so callers must check the result before reading it.
bool StoreSkillProductOf(uint32_t entry, StoreSkillProduct* out) {
    for (const Product& p : kProducts) {
        if (p.entry != entry) continue;
        *out = p.groups;
        return true;
    }
    return false;
}

uint32_t StoreSkillHeaderText(uint32_t profession) {
    return profession < kStoreSkillProfessions ? kHeaderTexts[profession] : 0;
}

// Walks from the list through the view and its clip frame to the row list. Gives 0 as soon as one
// step is missing, which callers take as no rows.
FrameId StoreSkillListRows(FrameId list) {
    const FrameId view = list ? FrameGetChild(list, kStoreSkillListView) : 0;
    const FrameId clip = view ? FrameGetChild(view, kCtlViewChildClip) : 0;
    return clip ? FrameGetChild(clip, 0) : 0;
}

intptr_t StoreSkillListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The fill message needs a handler object, so it is taken only for a real frame; everything
    // else goes to the shared instance code.
    if (msg->frame != 0 && msg->code == kStoreSkillListFill) {
        UiCtlInstanceGetHandler<CStoreSkillList>(msg)->Fill(uint32_t(wparam), reinterpret_cast<StoreSkillCounts*>(lparam));
        return 0;
    }
    return UiCtlInstanceProc<CStoreSkillList>(msg, wparam, lparam);
}

intptr_t StoreSkillRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    // These two messages concern the class rather than one row, so they are answered before the
    // frame check and without a handler.
    case kFrameMsgFirstUse: CStoreSkillRow::FirstUse(); return 0;
    case kFrameMsgLastFrame: CStoreSkillRow::LastUse(); return 0;
    default: break;
    }
    if (msg->frame != 0) {
        switch (msg->code) {
        case kStoreSkillRowFill:
            UiCtlInstanceGetHandler<CStoreSkillRow>(msg)->Fill(reinterpret_cast<const StoreSkillEntry*>(lparam));
            return 0;
        // For both queries wparam is the slot, 0 or 1; other values answer 0.
        case kStoreSkillRowSkill: return intptr_t(UiCtlInstanceGetHandler<CStoreSkillRow>(msg)->Skill(uint32_t(wparam)));
        case kStoreSkillRowIconDrawn: return UiCtlInstanceGetHandler<CStoreSkillRow>(msg)->Drawn(uint32_t(wparam)) ? 1 : 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStoreSkillRow>(msg, wparam, lparam);
}

intptr_t StoreSkillHeaderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStoreSkillHeader>(msg, wparam, lparam);
}
