// TrnTask: the terrain's cooperative work queue (TrnTaskList). Work on chunks is queued as
// small records of five kinds, one first-in, first-out list per kind; the list served next is
// the one whose oldest record has the lowest priority (the update generation that queued it),
// ties going to the lower kind (build, predecimate, decimate, light, texture). The records are
// plain data; the update driver performs their steps, reading the current kind and the head
// records and writing the head records' step or phase.
//
// Main thread only; no lock. Misuse (an unknown kind, a decimate added as another kind,
// advancing with no current kind) is an assertion failure (source "TrnTask").
#pragma once

#include "Base/rtl/List.h"
#include "Base/rtl/Pool.h"

#include <cstddef>
#include <cstdint>

namespace ITerrain {

enum TrnTaskKind : uint32_t {
    TrnTaskBuild = 0,
    TrnTaskPredecimate = 1,
    TrnTaskDecimate = 2,
    TrnTaskLight = 3,
    TrnTaskTexture = 4,
    TrnTaskNone = 5,
};
constexpr uint32_t TrnTaskKindCount = 5;

struct TrnChunkCell {
    uint32_t x, y;
};

// The two fields every record begins with.
struct TrnTaskHead {
    uint32_t priority;
    ListLink link;
};

struct BuildTask {
    TrnTaskHead head;
    uint32_t x, y;
    uint32_t step; // 0 or 1
};
struct PredecimateTask {
    TrnTaskHead head;
    uint32_t x, y;
};
struct DecimateTask {
    TrnTaskHead head;
    uint32_t phase; // 0, 1 or 2
};
struct LightTask {
    TrnTaskHead head;
    uint32_t x, y;
};
struct TextureTask {
    TrnTaskHead head;
    uint32_t x, y;
    uint32_t step; // 0 to 5
    uint32_t extra;
};
static_assert(offsetof(BuildTask, head) == 0 && offsetof(TextureTask, head) == 0, "records begin with the head");
static_assert(sizeof(void*) != 4 || (sizeof(BuildTask) == 24 && sizeof(PredecimateTask) == 20 &&
                                     sizeof(DecimateTask) == 16 && sizeof(LightTask) == 20 &&
                                     sizeof(TextureTask) == 28),
              "record sizes of the 32-bit layout");

struct TrnTaskKindList {
    List<TrnTaskHead> list;
    uint32_t count = 0;
    uint32_t headPriority = 0; // 0 when empty
};

struct TrnTaskList {
    TrnTaskKindList kinds[TrnTaskKindCount];
    Pool pools[TrnTaskKindCount];
    uint32_t currentPriority = 0;
    uint32_t currentKind = TrnTaskNone;
    uint32_t total = 0;
};

void TrnTaskListInit(TrnTaskList* tasks);
void TrnTaskListDestroy(TrnTaskList* tasks);
// Kinds 0, 1, 3 and 4: a record of the chunk cell at step 0, appended to the kind's list.
void TrnTaskAdd(TrnTaskList* tasks, uint32_t kind, uint32_t priority, TrnChunkCell cell);
// Kind 2 only: a decimate record at phase 0; returns the new total.
uint32_t TrnTaskAddDecimate(TrnTaskList* tasks, uint32_t kind, uint32_t priority);
// Selects first when records exist and no kind is current; the current priority.
uint32_t TrnTaskCurrentPriority(TrnTaskList* tasks);
// Frees the kind's head record (nothing when the list is empty).
void TrnTaskPop(TrnTaskList* tasks, uint32_t kind);
// Frees every record of the kind (0, 1, 3 or 4) for the chunk cell.
void TrnTaskRemoveChunk(TrnTaskList* tasks, uint32_t kind, TrnChunkCell cell);
void TrnTaskSelect(TrnTaskList* tasks);
void TrnTaskAdvance(TrnTaskList* tasks);
// The kind's oldest record, null when its list is empty.
TrnTaskHead* TrnTaskHeadOf(TrnTaskList* tasks, uint32_t kind);

} // namespace ITerrain
