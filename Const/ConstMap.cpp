// Maps, chapter starts and map groups, world-map layouts and tiles, chapters, feats, titles,
// emblems and the weekly rotations.
#include "Const/ConstMap.h"

#include "Base/rtl/Time.h"
#include "Const/ConstGenerated.h"
#include "Const/ConstLocal.h"
#include "Ed/EdError.h"
#include "Const/ConstTest.h"

#include <algorithm>

// Serves read-only map, world, chapter, feat, title and emblem tables, and picks weekly entries
// from two fixed lists. Most accessors assert the index and return a row; ids from outside go
// through ConstCheckOutsideId and end in null or entry 0 instead. Two indexes, g_tiles and
// g_feats, are built once during static initialisation and only read afterwards. The asserts keep
// the public counts equal to the generated table sizes, since the accessors check against those
// counts.
static_assert(kConstMissionRowsCount == kConstMissionCount, "one row per map id");
static_assert(kConstMissionChapterStartsCount == kConstChapterCount, "one start row per chapter");
static_assert(kConstMissionGroupsCount == kConstMissionGroupCount, "map groups");
static_assert(kConstWorldRowsCount == kConstWorldLayoutCount, "world layouts");
static_assert(kConstChapterTextsCount == 3 * kConstChapterCount, "three texts per chapter");
static_assert(kConstFeatRowsCount == kConstFeatCount, "feats");
static_assert(kConstTitleRowsCount == kConstTitleCount, "titles");
static_assert(kConstWorldTextRowsCount == kConstWorldTextRowCount, "keyed text rows");

namespace {

constexpr char kSource[] = "ConstMission";
constexpr char kSourceWorld[] = "ConstWorld";
constexpr char kSourceChapter[] = "ConstChapter";
constexpr uint32_t kTileLayouts = 7; // layouts with tiles of their own

// The tile arrays lie one after the other: detail level 0 of layouts 0 to 6, then level 1,
// then level 2. Each array is the level's grid in row-major order.
struct TileIndex {
    uint32_t start[kConstWorldLevelCount][kTileLayouts];
    uint32_t length[kConstWorldLevelCount][kTileLayouts];
    TileIndex() {
        uint32_t at = 0;
        // Level must stay the outer loop: the table stores all layouts of one level together, and
        // swapping the loops would give wrong starts while the total still matched.
        for (uint32_t level = 0; level < kConstWorldLevelCount; ++level) {
            for (uint32_t layout = 0; layout < kTileLayouts; ++layout) {
                uint32_t w, h;
                GridOf(layout, level, &w, &h);
                start[level][layout] = at;
                length[level][layout] = w * h;
                at += w * h;
            }
        }
        // Catches layout rows whose grid sizes no longer add up to the generated tile table.
        ED_ASSERT(at == kConstWorldTilesCount, kSourceWorld, 5);
    }
    static void GridOf(uint32_t layout, uint32_t level, uint32_t* w, uint32_t* h) {
        const ConstWorldRow& r = kConstWorldRows[layout];
        *w = level == 0 ? r.width0 : level == 1 ? r.width1 : r.width2;
        *h = level == 0 ? r.height0 : level == 1 ? r.height1 : r.height2;
    }
};
const TileIndex g_tiles;

struct FeatIndex {
    const ConstFeatRow* byKey[kConstFeatCount];
    FeatIndex() {
        for (uint32_t i = 0; i < kConstFeatCount; ++i) byKey[i] = &kConstFeatRows[i];
        // Stable, so feats with equal keys keep their table order.
        std::stable_sort(byKey, byKey + kConstFeatCount,
                         [](const ConstFeatRow* a, const ConstFeatRow* b) { return a->key < b->key; });
    }
};
const FeatIndex g_feats;

constexpr uint32_t kRotationFirst[9] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
constexpr uint32_t kRotationSecond[6] = {28, 9, 14, 92, 6, 30};
// This is 22 whole weeks and 900 minutes after the 2001-01-01 epoch, a Monday, so the entry
// changes on Mondays at 15:00 UTC.
constexpr int64_t kRotationStart = 222660; // minutes
constexpr int64_t kMinutesPerWeek = 10080;

// The entry of the week; weeks before the start count down from the end of the list.
uint32_t RotationEntry(uint32_t minutes, const uint32_t* list, int64_t count) {
    int64_t offset = static_cast<int64_t>(minutes) - kRotationStart;
    // Division rounds towards minus infinity, because plain integer division would put the weeks
    // on both sides of the start into week 0. One minute before the start, offset -1 gives -(10080
    // / 10080) = week -1.
    int64_t week = offset >= 0 ? offset / kMinutesPerWeek : -((-offset + kMinutesPerWeek - 1) / kMinutesPerWeek);
    int64_t i = week % count;
    // The remainder of a negative week is negative or 0 in C++. With 9 entries, week -1 gives -1,
    // then index 8.
    if (i < 0) i += count;
    return list[i];
}

} // namespace

const ConstMissionRow* ConstMissionGet(uint32_t map) {
    ED_ASSERT(map < kConstMissionCount, kSource, 10);
    return &kConstMissionRows[map];
}

bool ConstMissionIsSealedDeck(uint32_t map) { return map == 796 || (map >= 823 && map <= 836); }

const ConstMissionRow* ConstMissionFind(uint32_t map) {
    // This test has to come first: kConstMissionNone equals the row count, so the range check
    // would log it as a bad id.
    if (map == kConstMissionNone) return nullptr;
    if (!ConstCheckOutsideId(map, kConstMissionCount, kSource, 11, "map id")) return nullptr;
    return &kConstMissionRows[map];
}

const ConstChapterStart* ConstMissionGetChapterStart(uint32_t chapter) {
    ED_ASSERT(chapter < kConstChapterCount, kSource, 20);
    return &kConstMissionChapterStarts[chapter];
}

const uint32_t* ConstMissionGetGroup(uint32_t group, uint32_t* count) {
    ED_ASSERT(group < kConstMissionGroupCount, kSource, 30);
    *count = kConstMissionGroups[group].count;
    return kConstMissionGroups[group].ids;
}

uint32_t ConstMissionGetPortMap(uint32_t entry) {
    static constexpr uint32_t kPortMaps[kConstPortCount] = {248, 55, 194, 449, kConstMissionNone, kConstMissionNone};
    ED_ASSERT(entry < kConstPortCount, kSource, 40);
    // The fallback to entry 0 keeps the read inside the table by itself, whatever the assertion
    // does.
    return kPortMaps[entry < kConstPortCount ? entry : 0];
}

const ConstWorldRow* ConstWorldGet(uint32_t layout) {
    ED_ASSERT(layout < kConstWorldLayoutCount, kSourceWorld, 10);
    return &kConstWorldRows[layout];
}

const wchar_t* ConstWorldMapGetTile(uint32_t layout, uint32_t level, uint32_t x, uint32_t y) {
    ED_ASSERT(layout < kConstWorldLayoutCount, kSourceWorld, 20);
    ED_ASSERT(level < kConstWorldLevelCount, kSourceWorld, 21);
    // Must precede the index lookups, as g_tiles has columns for layouts 0 to 6 only.
    if (layout >= kTileLayouts) return nullptr;
    uint32_t w, h;
    TileIndex::GridOf(layout, level, &w, &h);
    // Both coordinates need their own check: an x beyond the width with a small y would still give
    // an index inside the grid, but name a tile of a later row.
    ED_ASSERT(x < w && y < h, kSourceWorld, 22);
    // In a grid 4 wide, x = 1 and y = 2 give 1 + 4 * 2 = 9.
    uint32_t i = x + w * y;
    ED_ASSERT(i < g_tiles.length[level][layout], kSourceWorld, 23);
    const ConstPackedName& name = kConstWorldTiles[g_tiles.start[level][layout] + i];
    // An empty name marks a grid cell without a tile.
    return name.chars[0] ? name.chars : nullptr;
}

const ConstWorldTextRow* ConstWorldMapFindRows(uint32_t key, uint32_t* cursor) {
    // Cursor 0 starts a new search; it cannot recur in mid-walk, since a returned row leaves the
    // cursor at 1 or more. The binary search needs the table sorted by key, which also puts the
    // rows of one key side by side.
    if (*cursor == 0) {
        const ConstWorldTextRow* end = kConstWorldTextRows + kConstWorldTextRowCount;
        const ConstWorldTextRow* first = std::lower_bound(
            kConstWorldTextRows, end, key, [](const ConstWorldTextRow& r, uint32_t k) { return r.key < k; });
        *cursor = static_cast<uint32_t>(first - kConstWorldTextRows);
    }
    // Covers both a key that has no row and the end of its run. The caller must pass the same key
    // for the whole walk, or the walk ends here.
    if (*cursor >= kConstWorldTextRowCount || kConstWorldTextRows[*cursor].key != key) {
        *cursor = kConstWorldTextRowCount; // stays at the end: later calls also give null
        return nullptr;
    }
    return &kConstWorldTextRows[(*cursor)++];
}

const ConstCreditsRow* ConstCreditsNext(uint32_t chapter, uint32_t* cursor) { return ConstWorldMapFindRows(chapter, cursor); }

uint32_t ConstChapterGetFirst(uint32_t chapter) {
    ED_ASSERT(chapter < kConstChapterCount, kSourceChapter, 10);
    // The texts lie in three blocks of kConstChapterCount entries, one block per accessor. For
    // chapter 2 the three indexes are 2, 8 and 14.
    return kConstChapterTexts[chapter];
}

uint32_t ConstChapterGetSecond(uint32_t chapter) {
    ED_ASSERT(chapter < kConstChapterCount, kSourceChapter, 11);
    return kConstChapterTexts[kConstChapterCount + chapter];
}

uint32_t ConstChapterGetName(uint32_t chapter) {
    ED_ASSERT(chapter < kConstChapterCount, kSourceChapter, 12);
    return kConstChapterTexts[2 * kConstChapterCount + chapter];
}

const ConstFeatRow* ConstFeatGet(uint32_t feat) {
    ED_ASSERT(feat < kConstFeatCount, "ConstFeat", 10);
    return &kConstFeatRows[feat];
}

// Holds kConstFeatCount pointers into the feat table, ordered by key, so a position here is not a
// feat id.
const ConstFeatRow* const* ConstFeatSortedByKey() { return g_feats.byKey; }

const ConstTitleRow* ConstTitleGet(uint32_t title) {
    ED_ASSERT(title < kConstTitleCount, "ConstTitle", 10);
    return &kConstTitleRows[title];
}

const ConstTitleRow* ConstTitleFind(uint32_t title) {
    if (!ConstCheckOutsideId(title, kConstTitleCount, "ConstTitle", 11, "title")) return nullptr;
    return &kConstTitleRows[title];
}

uint32_t ConstEmblemGetImage(uint32_t index) {
    bool ok = ConstCheckOutsideId(index, kConstEmblemImagesCount, "ConstEmblem", 10, "emblem");
    return kConstEmblemImages[ok ? index : 0];
}

const ConstEmblemPair* ConstEmblemGetBackground(uint32_t index) {
    bool ok = ConstCheckOutsideId(index, kConstEmblemBackgroundsCount, "ConstEmblem", 11, "emblem background");
    return &kConstEmblemBackgrounds[ok ? index : 0];
}

uint32_t ConstEmblemGetExtra(uint32_t index) {
    bool ok = ConstCheckOutsideId(index, kConstEmblemExtrasCount, "ConstEmblem", 12, "emblem entry");
    return kConstEmblemExtras[ok ? index : 0];
}

uint32_t ConstEmblemImageCount() { return kConstEmblemImagesCount; }
uint32_t ConstEmblemBackgroundCount() { return kConstEmblemBackgroundsCount; }
uint32_t ConstEmblemExtraCount() { return kConstEmblemExtrasCount; }

// The count must match the list length. Both rotations step in the same week, and as the lists
// have 9 and 6 entries, a pair of positions comes back after 18 weeks.
uint32_t ConstRotationGetFirst(uint32_t minutes) { return RotationEntry(minutes, kRotationFirst, 9); }
uint32_t ConstRotationGetSecond(uint32_t minutes) { return RotationEntry(minutes, kRotationSecond, 6); }
// Each of these two calls reads the clock itself. Code that needs both entries for the same moment
// should read the minutes once and pass them to the functions above.
uint32_t ConstRotationCurrentFirst() { return ConstRotationGetFirst(TimeGetMinutes()); }
uint32_t ConstRotationCurrentSecond() { return ConstRotationGetSecond(TimeGetMinutes()); }
