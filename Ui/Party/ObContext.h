// ObContext: the observer module's context and its run-wide lists of matches for the automatic
// pick.
// - The context is an empty object that lives with the UI context: made by ObContextCreate (bound
//   in the UI's neighbour table) and destroyed with the game-view context. Creating it twice and
//   checking it before creation are programming errors (asserted, source "ObContext").
// - The pick lists live for the whole run (not per window, not per context): they survive closing
//   and reopening the observer window and changes of map. Unwatched holds the ids not yet picked,
//   in random order; watched holds the ids already picked, walked downward from a cursor;
//   collapsed holds the ids of matches in collapsed categories, sorted.
// Threads: the main (UI) thread only; no lock.
#pragma once

#include <cstdint>
#include <vector>

void ObContextCreate();
void ObContextDestroy();
void ObContextCheck();

// Updates the pick lists from the observer list's ids. `collapsed` are the ids of collapsed
// categories. With `expanded` (the ids of expanded categories) the update is full: ids that are
// no longer expanded leave both lists, new expanded ids join unwatched and unwatched is shuffled.
// Without it only the collapsed set changes (a category was folded or unfolded).
void ObPickUpdate(const std::vector<uint32_t>& collapsed, const std::vector<uint32_t>* expanded);

// The next match to watch automatically, or 0 when none can be picked. Prefers matches not yet
// watched; then walks the watched ones, reshuffling them once all were walked. Never answers a
// match of a collapsed category, nor the last picked one twice in a row unless it is the only
// match left to pick.
uint32_t ObPickNext();

// Shuffles ids in place with RandomGet (the same walk for the unwatched and watched lists).
void ObPickShuffle(std::vector<uint32_t>* ids);
