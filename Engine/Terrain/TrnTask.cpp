/*
 * Keeps five lists of pooled records and a cached choice of which list is served next. A record is
 * made by NewRecord and linked by Append; it leaves through Unlink and then FreeRecord, so after
 * initialisation counts and head priorities change only in Append and Unlink. The choice is lazy:
 * adding leaves it alone, TrnTaskCurrentPriority selects when no kind is current, and popping or
 * removing moves it on once the current list has no head of the current priority. TrnTaskListInit
 * has to run first, as it gives the lists their link offset.
 */
#include "Engine/Terrain/TrnTask.h"

#include "Ed/EdError.h"

#include <new>

namespace ITerrain {

namespace {
const char kSource[] = "TrnTask";

// Indexed by kind, like the names below, so the order must follow TrnTaskKind.
const uint32_t kRecordSize[TrnTaskKindCount] = {sizeof(BuildTask), sizeof(PredecimateTask), sizeof(DecimateTask),
                                                 sizeof(LightTask), sizeof(TextureTask)};
const char* const kRecordName[TrnTaskKindCount] = {"ITerrain::BuildTask", "ITerrain::PredecimateTask",
                                                    "ITerrain::DecimateTask", "ITerrain::LightTask",
                                                    "ITerrain::TextureTask"};

// Guards the casts to BuildTask: a decimate record has its phase where x would be and ends before
// y.
bool HasCell(uint32_t kind) {
    return kind == TrnTaskBuild || kind == TrnTaskPredecimate || kind == TrnTaskLight || kind == TrnTaskTexture;
}

// The chunk cell of a record of a kind that has one (it follows the head in each).
TrnChunkCell CellOf(TrnTaskHead* head) {
    // Any field placed between the head and x in one of these kinds would break this shared view.
    const auto* b = reinterpret_cast<const BuildTask*>(head);
    return {b->x, b->y};
}

TrnTaskHead* NewRecord(TrnTaskList* tasks, uint32_t kind, uint32_t priority) {
    ED_ASSERT(kind < TrnTaskKindCount, kSource, 40);
    void* p = tasks->pools[kind].Alloc(kRecordSize[kind], kRecordName[kind]);
    TrnTaskHead* head = nullptr;
    switch (kind) {
    case TrnTaskBuild: head = &(new (p) BuildTask{})->head; break;
    case TrnTaskPredecimate: head = &(new (p) PredecimateTask{})->head; break;
    case TrnTaskDecimate: head = &(new (p) DecimateTask{})->head; break;
    case TrnTaskLight: head = &(new (p) LightTask{})->head; break;
    default: head = &(new (p) TextureTask{})->head; break;
    }
    head->priority = priority;
    // Done after the record is constructed in place, since construction would overwrite the link.
    ListCore::InitElementLink(&head->link, offsetof(TrnTaskHead, link));
    return head;
}

void FreeRecord(TrnTaskList* tasks, uint32_t kind, TrnTaskHead* head) {
    ED_ASSERT(kind < TrnTaskKindCount, kSource, 58);
    tasks->pools[kind].Free(head);
}

void Append(TrnTaskList* tasks, uint32_t kind, TrnTaskHead* head) {
    TrnTaskKindList& k = tasks->kinds[kind];
    // Inserting at the tail leaves an existing head in place, so the cached priority is set only
    // for an empty list. Queuing priorities 7 and then 5 keeps it at 7 until the first record
    // goes.
    if (k.list.Empty()) k.headPriority = head->priority;
    k.list.InsertTail(head);
    ++k.count;
    ++tasks->total;
}

void Unlink(TrnTaskList* tasks, uint32_t kind, TrnTaskHead* head) {
    TrnTaskKindList& k = tasks->kinds[kind];
    k.list.Remove(head);
    --k.count;
    --tasks->total;
    TrnTaskHead* first = k.list.First();
    // 0 can also be a real priority, so readers test the list for emptiness before they trust this
    // value.
    k.headPriority = first ? first->priority : 0;
}

// After the current kind lost records: moves on when it has no more of the current priority.
void AdvanceIfDone(TrnTaskList* tasks, uint32_t kind) {
    // Losses in other kinds don't disturb the choice. If build is current at priority 4 and its
    // next head is also 4, it stays current; if that head is 6, TrnTaskAdvance looks elsewhere.
    if (kind != tasks->currentKind) return;
    const TrnTaskKindList& k = tasks->kinds[kind];
    if (k.list.Empty() || k.headPriority != tasks->currentPriority) TrnTaskAdvance(tasks);
}

} // namespace

void TrnTaskListInit(TrnTaskList* tasks) {
    ED_ASSERT(tasks != nullptr, kSource, 20);
    for (uint32_t kind = 0; kind < TrnTaskKindCount; ++kind) {
        tasks->kinds[kind].list.Init(offsetof(TrnTaskHead, link));
        tasks->kinds[kind].count = 0;
        tasks->kinds[kind].headPriority = 0;
        tasks->pools[kind].FreeAll();
    }
    tasks->currentPriority = 0;
    tasks->currentKind = TrnTaskNone;
    tasks->total = 0;
}

void TrnTaskListDestroy(TrnTaskList* tasks) {
    ED_ASSERT(tasks != nullptr, kSource, 28);
    for (uint32_t kind = 0; kind < TrnTaskKindCount; ++kind) {
        TrnTaskKindList& k = tasks->kinds[kind];
        while (TrnTaskHead* head = k.list.First()) {
            Unlink(tasks, kind, head);
            FreeRecord(tasks, kind, head);
        }
        tasks->pools[kind].FreeAll();
        ED_ASSERT(k.list.Empty(), kSource, 31);
    }
    tasks->currentPriority = 0;
    tasks->currentKind = TrnTaskNone;
    tasks->total = 0;
}

void TrnTaskAdd(TrnTaskList* tasks, uint32_t kind, uint32_t priority, TrnChunkCell cell) {
    ED_ASSERT(tasks != nullptr, kSource, 60);
    ED_ASSERT(kind < TrnTaskKindCount && HasCell(kind), kSource, 61);
    TrnTaskHead* head = NewRecord(tasks, kind, priority);
    auto* b = reinterpret_cast<BuildTask*>(head); // x and y follow the head in every kind with a cell
    b->x = cell.x;
    b->y = cell.y;
    Append(tasks, kind, head);
}

uint32_t TrnTaskAddDecimate(TrnTaskList* tasks, uint32_t kind, uint32_t priority) {
    ED_ASSERT(tasks != nullptr, kSource, 75);
    ED_ASSERT(kind == TrnTaskDecimate, kSource, 76);
    Append(tasks, kind, NewRecord(tasks, kind, priority));
    return tasks->total;
}

uint32_t TrnTaskCurrentPriority(TrnTaskList* tasks) {
    ED_ASSERT(tasks != nullptr, kSource, 85);
    if (tasks->total != 0 && tasks->currentKind == TrnTaskNone) TrnTaskSelect(tasks);
    return tasks->currentPriority;
}

TrnTaskHead* TrnTaskHeadOf(TrnTaskList* tasks, uint32_t kind) {
    ED_ASSERT(tasks != nullptr && kind < TrnTaskKindCount, kSource, 92);
    return tasks->kinds[kind].list.First();
}

void TrnTaskSelect(TrnTaskList* tasks) {
    ED_ASSERT(tasks != nullptr, kSource, 100);
    if (tasks->total == 0) {
        tasks->currentPriority = 0;
        return;
    }
    uint32_t best = TrnTaskNone;
    for (uint32_t kind = 0; kind < TrnTaskKindCount; ++kind) {
        const TrnTaskKindList& k = tasks->kinds[kind];
        if (k.list.Empty()) continue;
        // The strict comparison keeps the earlier kind on a tie: heads 5, 3, 3 in kinds 0, 1, 2
        // select kind 1.
        if (best == TrnTaskNone || k.headPriority < tasks->kinds[best].headPriority) best = kind;
    }
    ED_ASSERT(best != TrnTaskNone, kSource, 109);
    tasks->currentKind = best;
    tasks->currentPriority = tasks->kinds[best].headPriority;
}

void TrnTaskAdvance(TrnTaskList* tasks) {
    ED_ASSERT(tasks != nullptr, kSource, 316);
    ED_ASSERT(tasks->currentKind < TrnTaskNone, kSource, 317);
    // Only later kinds are tried at the same priority, so one generation is served in kind order
    // before a full selection starts again from kind 0.
    for (uint32_t kind = tasks->currentKind + 1; kind < TrnTaskKindCount; ++kind) {
        const TrnTaskKindList& k = tasks->kinds[kind];
        if (!k.list.Empty() && k.headPriority == tasks->currentPriority) {
            tasks->currentKind = kind;
            return;
        }
    }
    // Cleared first because TrnTaskSelect returns early on an empty queue without touching the
    // kind.
    tasks->currentKind = TrnTaskNone;
    TrnTaskSelect(tasks);
}

void TrnTaskPop(TrnTaskList* tasks, uint32_t kind) {
    ED_ASSERT(tasks != nullptr && kind < TrnTaskKindCount, kSource, 130);
    TrnTaskHead* head = tasks->kinds[kind].list.First();
    if (!head) return;
    Unlink(tasks, kind, head);
    FreeRecord(tasks, kind, head);
    AdvanceIfDone(tasks, kind);
}

void TrnTaskRemoveChunk(TrnTaskList* tasks, uint32_t kind, TrnChunkCell cell) {
    ED_ASSERT(tasks != nullptr, kSource, 140);
    ED_ASSERT(kind < TrnTaskKindCount && HasCell(kind), kSource, 141);
    TrnTaskKindList& k = tasks->kinds[kind];
    uint32_t removed = 0;
    for (TrnTaskHead* head = k.list.First(); head;) {
        // Read before the record is freed, since the link lives inside it.
        TrnTaskHead* next = k.list.Next(head);
        const TrnChunkCell c = CellOf(head);
        if (c.x == cell.x && c.y == cell.y) {
            Unlink(tasks, kind, head);
            FreeRecord(tasks, kind, head);
            ++removed;
        }
        head = next;
    }
    // Runs once after the sweep, so the choice is judged on the final list and not on a head about
    // to be removed.
    if (removed) AdvanceIfDone(tasks, kind);
}

} // namespace ITerrain
