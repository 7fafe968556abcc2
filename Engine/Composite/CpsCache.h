// CpsCache: the two process-wide caches of the composites and the model builders for
// non-player characters. The component texture cache shares composite file textures by file
// id and resolution; the monster skin cache shares each creature class's skin after its colour
// shift. Both are emptied by CompositeCacheClear (when the last composite goes, and at
// shutdown). Main thread only.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

// CompositeTextureGet request flags.
enum CompositeTextureFlags : uint32_t {
    kCompositeTexHalf = 0x1, // half resolution (else full)
    // Half: made by dropping the full file's top level (else loaded from file id + 1).
    // Full: made from the half-resolution file when the full file is missing (else as stored).
    kCompositeTexAlternate = 0x2,
};

// Model creation flag of special creature models, and the model variable they set.
constexpr uint32_t kCompositeMonsterSpecialVariable = 0xD0997AE3;

// A new reference of the texture of a composite file; synthesized (may be null) receives 1 when
// the texture stands in for a missing full-resolution file. Null for a file id 0 or from
// 0x80000000.
HGrTexture CompositeTextureGet(FileId fileId, uint32_t flags, uint32_t* synthesized);
// A new texture twice the size of the half-resolution file's image with one more level (the
// file's levels below a scaled-up top level); null when the image cannot be loaded.
HGrTexture CompositeTextureSynthesize(FileId halfFileId);
// A non-player character's model, its class skin shared through the monster skin cache.
HModel CompositeMonsterGetModel(AgentId agent, uint32_t identity, const Vector3& position);
// A creature's model file with the composite geometry of its look.
HModel CompositeMonsterCreateModel(AgentId agent, FileId modelFile, const Vector3& position,
                                   const HGrTexture textures[6]);
// A model file plus one geometry file (0: none), render layer 1.
HModel CompositeCreateModel(FileId modelFile, FileId geometryFile, const Vector3& position,
                            const HGrTexture textures[6]);
HModel CompositeCreateModelPlain(FileId modelFile, FileId geometryFile, const Vector3& position);
// Closes every cached texture and frees every node of both caches.
void CompositeCacheClear();

// Reads up to 8 composite ids of the agent's look (logging the truncation when the eighth is
// read); the count.
uint32_t CompositeEnumGeometry(AgentId agent, FileId ids[8]);
