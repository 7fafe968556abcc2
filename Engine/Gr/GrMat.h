// GrMat: materials and material programs (prefixes GrMaterial, GrMaterialProgram). A material
// says which textures a model part samples, how each texture's colour and alpha combine with
// what came before, in how many passes and in which sort bucket it is drawn. Materials come
// from textures with one operation each, from explicit stages, from programs (compiled shaders
// handed over as bytes) and from material files ("TMAT", version 4) or bodies held in memory.
// Whatever the way, the back end sees one shape: passes of GrStageRecords (GrDdi.h) that it
// pulls through DdiMaterialGetPass.
//
// Everything that describes content is interned: texture lists (kind 0), implementations
// (kind 8), programs (kinds 9 and 10), constant-name lists, file data and the material objects
// joining a texture list and an implementation with flags and a sort order. Creating an object
// equal to a living one returns the living one; the caches hold no references.
//
// Material files come from disk or the archive: everything in them is checked against the
// body. A file that fails is an invalid material (logged) that never becomes ready and whose
// passes are the fallback pass; nothing in a file stops the program.
//
// Main thread only (create calls assert an interactive property set), no lock.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>

struct GrStageRecord;

// Material flags of the create calls (the bits the material layer itself reads).
enum GrMaterialFlags : uint32_t {
    kGrMatWaitForTextures = 0x2, // ready only once validated and all textures are loaded
    kGrMatSortLayer12 = 0x100000,
    kGrMatSortLayer13 = 0x200000,
    kGrMatSortLayer14 = 0x400000,
};

// Implementation state bits the renderer reads.
enum GrMaterialState : uint32_t {
    kGrMatStateBump = 0x4000,            // needs bump matrices from its model
    kGrMatStateLit = 0x80000,            // takes part in light assignment
    kGrMatStateMultiBlend = 0x400000,    // translucent over more than one blend
    kGrMatStateTranslucent = 0x4000000,
    kGrMatStateCreatorMask = 0x3381B9FE, // the bits the creator's flags decide
};

// Installs the device hooks (file pump, validation) and the back-end callbacks 0, 23 and 26-29.
void GrMaterialInstall();

// ---- Programs ---------------------------------------------------------------------------------

// A program of type 0 (pixel shader, kind 9) or any other type (vertex shader, kind 10): a
// copy of the bytes and of the names of the shader constants its constant operands index.
// Equal type, bytes and names give one program.
HGrMaterialProgram GrMaterialProgramCreate(uint32_t type, uint32_t size, const void* data, uint32_t nameCount,
                                           const char* const* names);
void GrMaterialProgramClose(HGrMaterialProgram program);

// ---- Materials --------------------------------------------------------------------------------
// Optional arrays may be null (zeros; transform slots -1). A sort order of 0 chooses one.

HGrMaterial GrMaterialCreate(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                             const uint32_t* textureFlags, const int32_t* texCoords, const int32_t* transforms,
                             uint32_t flags, uint32_t sortOrder);
HGrMaterial GrMaterialCreateStaged(uint32_t passCount, const uint32_t* blends, const uint32_t* stageCounts,
                                   uint32_t stageCount, const uint32_t* inputs, const HGrTexture* textures,
                                   const uint32_t* colorOps, const uint32_t* alphaOps, const uint32_t* textureFlags,
                                   const int32_t* texCoords, const int32_t* transforms, uint32_t flags,
                                   uint32_t sortOrder);
HGrMaterial GrMaterialCreateFromPrograms(uint32_t passCount, const HGrMaterialProgram* programs,
                                         const HGrMaterialProgram* fallbacks, const uint32_t* textureCounts,
                                         const HGrTexture* textures, const uint32_t* textureFlags,
                                         const int32_t* texCoords, const int32_t* transforms,
                                         const uint32_t* blends, uint32_t flags, uint32_t sortOrder);
// A material file image held in memory; it is checked before the call returns.
HGrMaterial GrMaterialCreateFromData(uint32_t size, const void* body, uint32_t textureCount,
                                     const HGrTexture* textures, uint32_t transformCount,
                                     const uint32_t* transforms, uint32_t flags);
// A material file by path or packed file id, read in the background (GrMaterialPumpLoads) or
// at the material's first use, and checked then.
HGrMaterial GrMaterialCreateFromFile(const wchar_t* name, uint32_t textureCount, const HGrTexture* textures,
                                     uint32_t transformCount, const uint32_t* transforms, uint32_t flags);
// 1 when the material is valid and either lacks kGrMatWaitForTextures or is checked and all
// its textures are loaded.
uint32_t GrMaterialIsReady(HGrMaterial material);
void GrMaterialClose(HGrMaterial material);

// ---- For the renderer's own modules -----------------------------------------------------------

class GrMaterial;

// The object behind a handle (asserting the handle); the handle keeps its reference.
GrMaterial* GrMaterialFromHandle(HGrMaterial material);
// GrMaterialCreate returning the object with one reference (fonts, debug materials).
GrMaterial* GrMaterialNew(uint32_t count, const HGrTexture* textures, const uint32_t* ops,
                          const uint32_t* textureFlags, const int32_t* texCoords, const int32_t* transforms,
                          uint32_t flags, uint32_t sortOrder);
void GrMaterialAddRef(GrMaterial* material);
// GrMaterialIsReady for the object.
uint32_t GrMaterialObjectIsReady(GrMaterial* material);
void GrMaterialRelease(GrMaterial* material);

struct GrMaterialDrawInfo {
    uint32_t implId;
    uint32_t implState;
    uint32_t textureListId;
    uint32_t flags;
    uint32_t sortOrder; // 1-16
};
// These four complete a file-based material's pending check first.
void GrMaterialGetDrawInfo(GrMaterial* material, GrMaterialDrawInfo* info);
uint32_t GrMaterialGetTexCoordCount(GrMaterial* material);
uint32_t GrMaterialGetTransformCount(GrMaterial* material);
uint32_t GrMaterialIsValid(GrMaterial* material);
// Marks the textures kept resident at a shader quality (0-3) as wanted on a device.
void GrMaterialRequestTextures(GrMaterial* material, uint32_t deviceId, uint32_t quality, float distance);
// One background step for every material file still being read (the device, once a frame).
void GrMaterialPumpLoads();

// ---- Back-end callbacks -----------------------------------------------------------------------

uint32_t DdiTextureListGetIds(uint32_t listId, const uint32_t** ids);
uint32_t DdiMaterialGetPass(uint32_t implId, uint32_t pass, uint32_t* limits, GrStageRecord* records,
                            uint32_t* implState, uint32_t* lastPass);
const void* DdiMaterialGetChunk(uint32_t implId, uint32_t tag, uint32_t* implState, uint32_t* transformCount,
                                const uint32_t** transforms);
uint32_t DdiMaterialIsFileBased(uint32_t implId);
void DdiPixelProgramGet(uint32_t programId, uint32_t* byteSize, const uint32_t** words, uint32_t* nameCount,
                        const char* const** names);
void DdiVertexProgramGet(uint32_t programId, uint32_t* byteSize, const uint32_t** words, uint32_t* nameCount,
                         const char* const** names);
