// GrCombiner: the transform combiner of a graphics model (prefix GrCombiner). It maps the
// model's transform slots (one per bone or attachment point) onto one matrix per vertex group of
// each part's geometry; a group bound to several slots gets the equal-weight average of their
// transforms. Building compiles a flat list of combine instructions, arranged so that a slot
// whose fewest-blend group has a single blend lives directly in that group's matrix; updating
// runs the list after a slot changed and refreshes the group spheres and part bounds.
//
// Misuse while building (no groups, inconsistent counts) is an assertion failure (source
// "GrModel"). An instruction naming a matrix beyond the count is logged and the combiner is
// rebuilt. Main thread only, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

class GrGeoset;
class GrDynObject;

// One part of a model as the combiner sees it: static or dynamic geometry, and where its bounds go.
struct GrCombinerPart {
    GrGeoset* geoset;     // or null
    GrDynObject* dynamic; // or null
    GrBound bound;        // written by GrCombinerUpdate
};

struct GrCombinerDynamicBound {
    GrDynObject* object;
    uint32_t groupBound; // index into groupBounds
};

struct GrCombiner {
    Array<GrCombinerDynamicBound> dynamicBounds;
    Array<GrBound> groupBounds;
    uint32_t changed = 0;
    Array<uint32_t> partGroupStart;
    Array<GrMatrix> matrices;
    Array<GrSphere> groupSpheres;
    Array<uint32_t> instructions;
    Array<uint32_t> slotMatrix;
};

constexpr uint32_t GrCombinerEnd = 0xFFFFFFFFu;

void GrCombinerBuild(GrCombiner* combiner, uint32_t partCount, GrCombinerPart* parts);
void GrCombinerUpdate(GrCombiner* combiner, uint32_t partCount, GrCombinerPart* parts, uint32_t modelTag);
uint32_t GrCombinerSlotCount(const GrCombiner* combiner);
// The matrix of a transform slot (what a model sets and reads), and marking it changed.
GrMatrix* GrCombinerSlot(GrCombiner* combiner, uint32_t slot);
void GrCombinerSaveSlots(const GrCombiner* combiner, Array<GrMatrix>* scratch);
void GrCombinerRestoreSlots(GrCombiner* combiner, uint32_t count, const GrMatrix* slots);
