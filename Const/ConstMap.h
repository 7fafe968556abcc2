// Const, map family (prefix Const): the 877 map rows with the chapter starts and map groups
// (ConstMission), the world-map layouts and their tile names (ConstWorld, ConstWorldMap), the
// chapter texts (ConstChapter), feats (ConstFeat), titles (ConstTitle), the emblem images of
// guild capes (ConstEmblem) and the two weekly rotations (ConstRotation). Read-only tables:
// any thread may read them, no lock. Get accessors assert their index (programming errors);
// the Find lookups take ids that came from the servers and never assert.
#pragma once

#include "Const/ConstGameTypes.h"

#include <cstdint>

constexpr uint32_t kConstMissionCount = 877; // map ids 0 to 876
constexpr uint32_t kConstMissionNone = 877;  // no map
constexpr uint32_t kConstChapterCount = 6;
constexpr uint32_t kConstMissionGroupCount = 7;
constexpr uint32_t kConstWorldLayoutCount = 9; // layouts 7 and 8 have no tiles of their own
constexpr uint32_t kConstWorldLevelCount = 3;  // detail levels 0 (finest) to 2
constexpr uint32_t kConstFeatCount = 13;
constexpr uint32_t kConstTitleCount = 48;

// ---- Maps ------------------------------------------------------------------------------------
const ConstMissionRow* ConstMissionGet(uint32_t map); // map <= 876
// A map id from outside: its row, or null for 877 (no map) and, logged, for ids above it.
const ConstMissionRow* ConstMissionFind(uint32_t map);
const ConstChapterStart* ConstMissionGetChapterStart(uint32_t chapter); // chapter <= 5
// The maps whose players draw their skills from a generated pool (796 and 823-836); any id.
bool ConstMissionIsSealedDeck(uint32_t map);
// The map ids of a group (group <= 6) and their count.
const uint32_t* ConstMissionGetGroup(uint32_t group, uint32_t* count);
// The map of a port entry (entry <= 5; 877 where the entry has none).
constexpr uint32_t kConstPortCount = 6;
uint32_t ConstMissionGetPortMap(uint32_t entry);

// ---- World map -------------------------------------------------------------------------------
const ConstWorldRow* ConstWorldGet(uint32_t layout); // layout <= 8
// The packed file name of the tile at (x, y) of a layout's grid at a detail level, or null
// where no tile exists. Layouts 7 and 8 give null; for the others x and y must lie within
// the level's grid.
const wchar_t* ConstWorldMapGetTile(uint32_t layout, uint32_t level, uint32_t x, uint32_t y);
// The keyed text rows of a key, one per call: start with *cursor = 0; each call returns the
// next row with the key and advances the cursor, null when no row is left.
const ConstWorldTextRow* ConstWorldMapFindRows(uint32_t key, uint32_t* cursor);
constexpr uint32_t kConstWorldTextRowCount = 209;
// The credits rows share that table: {chapter, title, heading, first list, second list} (text
// ids, 100298 none). The next row of the chapter, walked as ConstWorldMapFindRows walks a key.
using ConstCreditsRow = ConstWorldTextRow;
const ConstCreditsRow* ConstCreditsNext(uint32_t chapter, uint32_t* cursor);

// ---- Chapters, feats and titles --------------------------------------------------------------
uint32_t ConstChapterGetName(uint32_t chapter);   // TextId; chapter <= 5
const ConstFeatRow* ConstFeatGet(uint32_t feat);  // feat <= 12
const ConstTitleRow* ConstTitleGet(uint32_t title); // title <= 47

// ---- Emblems of guild capes ------------------------------------------------------------------
// An index beyond a table gives its entry 0 (guild emblems come from the servers).
uint32_t ConstEmblemGetImage(uint32_t index);
const ConstEmblemPair* ConstEmblemGetBackground(uint32_t index);
uint32_t ConstEmblemGetExtra(uint32_t index);
uint32_t ConstEmblemImageCount();      // 174

// ---- Weekly rotations ------------------------------------------------------------------------
// The entry of the week that holds `minutes` (TimeGetMinutes: minutes since 2001-01-01 UTC);
// weeks begin at minute 222,660 plus a multiple of 10,080.
uint32_t ConstRotationGetFirst(uint32_t minutes);  // one of 9 entries
uint32_t ConstRotationGetSecond(uint32_t minutes); // one of 6 entries
// The entries of the current week.
uint32_t ConstRotationCurrentFirst();
uint32_t ConstRotationCurrentSecond();
