// MdlTexSets: a model geometry's textures (slot and secondary textures by blit id, named
// textures) and the material sets built from them: one renderer material per material slot
// (texture groups, then binary materials) for a key (0 no effects, an effect set word, 1
// translucent, 2 the impostor capture's extra stage, -1 and -2 the diagnostic views). Sets are
// shared by every instance of a geometry with the same key, instance textures and derived
// flags; a set without users waits in the idle list and is destroyed after 10 s of model time.
// Main thread only.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct ModelGeometry;

struct ModelMaterialSet {
    ModelGeometry* geometry = nullptr; // the geometry whose list holds it
    uint32_t key = 0;
    HGrTexture textures[6] = {}; // compared, not referenced
    uint32_t derived = 0;        // material flags derived from the instance flags
    uint32_t setFlags = 0;       // instance flags the set adds to its user (0x800, 0x1000, 0x20000000)
    std::vector<HGrMaterial> materials;
    std::vector<uint32_t> rangeStart, rangeEnd; // per slot, into `controllers`
    std::vector<uint32_t> effectRecords;        // per slot: its binary-material record offset, 0 = none
    const uint8_t* header = nullptr;            // the effect table's file, null when empty
    std::vector<uint32_t> controllers;
    uint32_t users = 0;
    int32_t idleStamp = 0;
};

struct ModelGeometryTextures {
    HGrTexture slot[6] = {}, secondary[6] = {};
    std::vector<HGrTexture> named;
    std::vector<HGrTexture> mipView; // per name, loaded by the first mip-view build
    bool mipLoaded = false;
    std::vector<ModelMaterialSet*> sets; // most recently used first
    bool whiteLogged = false;
    void* overlays = nullptr; // the diagnostic overlays' shapes (MdlOverlay)
    ~ModelGeometryTextures();
};

// The effect key of a material file's full path: the path relative to the art root folder, lower
// case, without its leading ".\" (a path outside the root gives a key no table holds); false
// when the two share no root.
bool ModelEffectKeyOfPath(const std::wstring& root, const std::wstring& path, std::wstring* key);
// The geometry's texture state, made on first use.
ModelGeometryTextures* ModelGeometryTexturesOf(ModelGeometry* g);
// Loads the textures of the geometry's references and fills the instance's empty replacement
// slots with references to the file's slot textures (a composite instance, flag 0x1, loads none,
// only their secondary textures: a slot it leaves open gets the white texture, logged once).
void ModelLoadSlotTextures(ModelGeometry* g, uint32_t ownObjects, HGrTexture* replacements, uint32_t flags);
// Finds or builds the set for (key, textures, flags derived from *flags), releases the caller's
// previous set and moves the set flags over to *flags.
void ModelMaterialSetGet(ModelGeometry* g, uint32_t key, const HGrTexture* textures, uint32_t texTracks,
                         ModelMaterialSet** inOut, uint32_t* flags);
void ModelMaterialSetRelease(ModelMaterialSet* set);
void ModelMaterialCacheFlush();
// The geometry's textures and material sets go (called when the geometry is cleared or
// destroyed; its instances have released their sets).
void ModelTexReleaseGeometry(ModelGeometry* g);
void ModelTexReleaseDefaults();
// Default material i (0-8); the fallback of every failed effect lookup is 4.
HGrMaterial ModelDefaultMaterial(uint32_t index);
// The effect constants of a set's binary-material records on the instance's parts.
class ModelInstance;
void ModelApplyEffectConstants(ModelInstance* m, const ModelMaterialSet* set);

uint32_t ModelSetDoubleLighting(uint32_t mode);
uint32_t ModelGetDoubleLighting();
void ModelSetPlainMaterials(uint32_t flag);

// The mip-level view of a DXT1, DXT3 or DXT5 chain: the colour endpoints of every block of
// level 1 become red, of level 2 green, of smaller levels blue (a three-colour DXT1 block keeps
// its mode); the level count the view texture gets. 0 for another format.
struct ImgMipChain;
uint32_t ModelMipRecolour(ImgMipChain* image, uint32_t format, uint32_t width, uint32_t height);

// The part-count view's colour for a geometry of n drawable parts.
Color32 ModelPartCountColour(uint32_t n);
