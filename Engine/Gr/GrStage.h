// GrStage: the stage splitter (prefix GrStage). It turns a material's textures, each with one
// texture operation (0-15) and texture flags, into passes of stage records (GrDdi.h) that fit
// the record count a back end accepts per pass. Textures are taken in groups that can share a
// pass; a pass ends when it is full, when its blend cannot take more, or at a texture flagged
// 0x400000. Each call replays the split from pass 0 and writes only the requested pass, so the
// caller keeps the per-pass record counts of earlier passes between calls. Stateless, no lock.
#pragma once

#include <cstdint>

struct GrStageRecord;

// Texture flags the splitter reads.
enum GrStageFlags : uint32_t {
    kGrStageGenAdd = 0x1,          // generated stage of kind 3
    kGrStageGenModulate = 0x2,     // generated stage of kind 13
    kGrStageGenModulate2 = 0x4,    // generated stage of kind 14
    kGrStageColorInput = 0x08,     // colour input of the generated stage (or 0x20)
    kGrStageAlphaInput = 0x10,     // alpha input of the generated stage (or 0x40)
    kGrStageColorInput2 = 0x20,
    kGrStageAlphaInput2 = 0x40,
    kGrStageUsesTransform = 0x800,
    kGrStageSticky = 0x80000,      // passed on to every later record
    kGrStageGenBlend = 0x100000,   // generated stage of kind 7
    kGrStageSecondary = 0x200000,  // a stage without texture; needs a generated kind
    kGrStageEndsPass = 0x400000,   // ends its pass; starts a new group
};

// Splits n textures (1-... ; groups take at most 32) and writes the records of pass `pass`.
// limits[pass] in: the most records accepted; out: the records written. limits[0 .. pass-1]:
// the counts earlier calls produced. *lastPass is set to 1 when the pass is the last one.
// Returns 1, or 0 when the textures cannot be placed (an operation above 15, a combination the
// passes cannot hold, limits that disagree with the split, or no such pass); the buffer's
// contents are then undefined.
uint32_t GrStageSplit(uint32_t n, const uint32_t* ops, const uint32_t* flags, uint32_t pass, uint32_t* limits,
                      GrStageRecord* records, uint32_t* lastPass);

// The finishing step over one pass's records (the last one the closing record): words 0, 7 and
// 8, the input bits, and word 5 and 6 of stages without texture. Stages with a texture keep
// words 4 to 6 for the caller to fill.
void GrStageFinish(GrStageRecord* records, uint32_t count);

// The generated kind of texture flags: 3, 7, 13, 14, or 24 for none.
uint32_t GrStageGeneratedKind(uint32_t flags);
