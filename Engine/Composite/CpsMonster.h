// CpsMonster: composites of creatures and other non-player characters, and of single models
// that still carry equipment slots: a composite base whose model comes from a creature
// definition or from model files. Held items attach at the link positions; costumes never apply.
#pragma once

#include "Engine/Composite/CpsBase.h"

class CICompositeMonster : public CICompositeBase {
public:
    // From an agent: the creature's model (class skin shared) scaled by the tint's byte 3 in
    // percent; 100, and 0 (which would collapse the model, logged), keep the model's own scale
    // and report 1.0. outModel (may be null) receives a new reference.
    CICompositeMonster(AgentId agent, uint32_t identity, const Vector3& position, HModel* outModel, float* outScale);
    // From files: the model file plus one geometry file (0: none); scale 1.0.
    struct Files {
        FileId model;
        FileId geometry;
    };
    CICompositeMonster(const Files& files, const Vector3& position, HModel* outModel, float* outScale);
    // From parts (known composite ids, in list order): the first skeleton part's model with the
    // geometry of every other part, their textures painted into the composite textures.
    static constexpr uint32_t kPartIds = 4;
    struct Parts {
        uint32_t count;
        uint32_t ids[kPartIds];
    };
    static bool HasSkeleton(const Parts& parts);
    CICompositeMonster(const Parts& parts, const Vector3& position, HModel* outModel);
};
