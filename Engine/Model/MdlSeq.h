// MdlSeq: the sequence slots of model instances: finding sequences by id (with the process-wide
// substitutes), playing them with their blends, timed overlays and deformers, children that
// follow their parent, and the per-frame advance of every slot with the events it passes.
// Main thread only; no lock.
#pragma once

#include "Engine/Model/MdlInstance.h"

#include <cstdint>

// Play flags of a sequence slot (its low byte).
enum : uint32_t {
    kModelPlayFromEnd = 0x1,
    kModelPlayCut = 0x2,
    kModelPlayOnce = 0x4,
    kModelPlayFrozen = 0x8,
    kModelPlayFlagsOnly = 0x10,
};

// The length of an ordinary sequence change's fade, and of the loop seam's softening.
constexpr int32_t kModelBlendUnits = 20000;
constexpr int32_t kModelSeamUnits = 10000;

// A deformer slot, kept in the instance's deformer bytes sorted by bone.
struct ModelDeformerSlot {
    uint32_t playFlags;
    int32_t time;
    const ModelSequenceRec* record;
    uint32_t bone;
    float weight;
    uint32_t id; // the record's id, for replaying the slot after the table is rebuilt
};

// The slots of an instance's deformer bytes.
uint32_t ModelDeformerCount(const ModelInstance* model);
ModelDeformerSlot* ModelDeformers(ModelInstance* model);

// The animation record whose bones and tracks drive a sequence: the instance's own, or one of
// its animation files (null when that file is missing).
const ModelAnimation* ModelSequenceFile(const ModelInstance* model, const ModelSequenceRec* record);

// Receives the window [from, to) of sequence time (absolute units) that a slot passed.
using ModelFireProc = void (*)(void* context, const ModelSequenceRec* record, int32_t from, int32_t to);

// Advances one slot by dt units: 1 when it moved. Windows passed go to fire (may be null).
uint32_t ModelSlotAdvance(ModelSequenceSlot* slot, int32_t dt, ModelFireProc fire, void* context);

// The trapezoid of a blend at elapsed units: rises over rampIn, falls over the last rampOut.
float ModelBlendShape(int32_t elapsed, int32_t duration, int32_t rampIn, int32_t rampOut);
// The weight of a running blend source (trapezoid x weight scale), 0 when none runs.
float ModelBlendWeightNow(const ModelInstance* model);

// Advances the current slot (its windows go to fire), the blend source and the deformer slots by
// dt units; answers the blend source's weight. Any slot that moved marks the instance changed.
float ModelAdvanceSequences(ModelInstance* model, int32_t dt, ModelFireProc fire, void* context);

// Plays record index of the instance's table.
void ModelPlayRecord(ModelInstance* model, const ModelSequenceRec* record, uint32_t playFlags);
// The record for an id (its substitute, else the first record); null when the table is empty.
const ModelSequenceRec* ModelFindSequence(const ModelInstance* model, uint32_t id);
// Forgets the substitutes (process exit and tests).
void ModelClearSequenceSubstitutes();
