// CpsCache: the component texture cache, the monster skin cache and the creature models.
#include "Engine/Composite/CpsCache.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Composite/CpsTest.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgMem.h"

#include <cstddef>
#include <cstring>

namespace {

// Keeps two hash tables of textures and builds the models that use them. The first table holds
// composite file textures keyed by file id, with the top bit marking half resolution; the second
// holds one skin per creature class. A node owns the texture handle stored in it, and
// CompositeTextureGet hands its callers duplicates. For a creature, the class skin is looked up
// and the model built with it; on a miss the skin is read back from the new model, shifted if the
// agent has a tint, and stored.
struct CacheNode {
    uint32_t key;
    uint32_t synthesized;
    HGrTexture texture;
    HashLink link;
};

struct CacheTraits {
    using Key = uint32_t;
    static uint32_t HashOf(const uint32_t& key) { return HashBytes(&key, 4); }
    static bool Matches(const CacheNode& e, const uint32_t& key) { return e.key == key; }
};

using Cache = Hash<CacheNode, CacheTraits>;

// Both tables are set up together on the first call, so no separate start-up step is needed. The
// index is not checked here and must be 0 or 1.
Cache& Table(uint32_t which) {
    static Cache tables[2];
    static bool ready = false;
    if (!ready) {
        for (Cache& t : tables) {
            t.Init(uint32_t(offsetof(CacheNode, link)), 8);
            t.SetLimit(1024);
        }
        ready = true;
    }
    return tables[which];
}
Cache& Textures() {
    return Table(0);
}
Cache& Skins() {
    return Table(1);
}

// The node is unlinked before it is deleted because its hash link lives inside it. The handle
// closed here is the cache's own.
void Drop(Cache& cache, CacheNode* node) {
    cache.Remove(node);
    if (node->texture != HGrTexture::None) GrTextureClose(node->texture);
    delete node;
}

// Takes over the caller's texture handle. It does not look for an existing key, so callers insert
// only after Find has missed or the old node was dropped.
void Insert(Cache& cache, uint32_t key, uint32_t synthesized, HGrTexture texture) {
    CacheNode* node = new CacheNode{key, synthesized, texture, {}};
    cache.Add(node, Cache::HashOf(key));
}

// Ids from 0x80000000 up are refused because CompositeTextureGet uses that bit in its key to mark
// half resolution.
bool UsableFileId(FileId id) {
    return id != 0 && id < 0x80000000u && id < kFileIdLargest;
}

void PackedName(FileId id, wchar_t name[kFilePackedNameSize]) {
    FileIdToName(id, name);
}

} // namespace

HGrTexture CompositeTextureGet(FileId fileId, uint32_t flags, uint32_t* synthesized) {
    if (synthesized) *synthesized = 0;
    if (!UsableFileId(fileId)) {
        LogPrintfA(LogProblem, "Composite texture file %u is not a usable file id.", fileId);
        return HGrTexture::None;
    }
    const bool half = flags & kCompositeTexHalf;
    const bool alternate = flags & kCompositeTexAlternate;
    // File 100 has key 100 at full resolution and 0x80000064 at half. The alternate flag is not
    // part of the key, so both ways of making a half texture share one node.
    const uint32_t key = fileId | (half ? 0x80000000u : 0);
    // A plain half request reads the next file id, so 100 loads 101. An alternate half request
    // reads 100 itself and drops its top level further down.
    const FileId load = half && !alternate ? fileId + 1 : fileId;
    wchar_t name[kFilePackedNameSize];
    PackedName(load, name);
    const bool exists = FileExistsName(HArchive::None, name) != 0;

    Cache& cache = Textures();
    if (CacheNode* node = cache.Find(key)) {
        if (node->synthesized && !half && exists) {
            Drop(cache, node);
        } else {
            if (synthesized) *synthesized = node->synthesized & 1;
            return GrTextureDuplicate(node->texture);
        }
    }

    HGrTexture texture = HGrTexture::None;
    uint32_t made = 0;
    if (alternate && !half && !exists) {
        texture = CompositeTextureSynthesize(fileId + 1);
        if (texture != HGrTexture::None) made = 1;
    }
    if (texture == HGrTexture::None) {
        texture = GrTextureCreateFromFile(name, kGrTexModifiable);
        if (!exists) LogPrintfA(LogProblem, "Composite texture file %u missing.", load);
        if (alternate && half && texture != HGrTexture::None) GrTextureRemoveTopLevel(texture, 0);
    }
    // A failure is not cached, so the next request for this file tries again.
    if (texture == HGrTexture::None) return HGrTexture::None;
    // The cache keeps the original handle and the caller gets a duplicate, so each side closes its
    // own.
    Insert(cache, key, made, texture);
    if (synthesized) *synthesized = made;
    return GrTextureDuplicate(texture);
}

HGrTexture CompositeTextureSynthesize(FileId halfFileId) {
    if (!UsableFileId(halfFileId)) return HGrTexture::None;
    wchar_t name[kFilePackedNameSize];
    PackedName(halfFileId, name);
    ImgMipChain* image = nullptr;
    uint32_t* palette = nullptr;
    ImgFormat format{};
    ImgSize size{};
    uint32_t info = 0;
    if (!GrImageLoadFile(name, &image, &palette, &format, &size, &info) || !image) return HGrTexture::None;
    // The doubled size is checked before anything is allocated; the loaded image must be freed on
    // this exit too.
    if (size.width * 2 > kGrImageMaxDimension || size.height * 2 > kGrImageMaxDimension) {
        GrImageFree(image);
        return HGrTexture::None;
    }
    const uint32_t levels = GrImageGetLevelCount(size);
    const ImgSize big{size.width * 2, size.height * 2};
    uint32_t* bigPalette = nullptr;
    ImgMipChain* out = GrImageCreate(format, big, levels + 1, &bigPalette);
    if (bigPalette && palette) std::memcpy(bigPalette, palette, 256 * sizeof(uint32_t));
    GrImageScale(ImgMemLevels(out)[0], bigPalette, format, big, ImgMemLevels(image)[0], palette, format, size, 1.0f);
    // Level i of the source has the same dimensions as level i + 1 of the doubled image: a 64x64
    // top level fits below the new 128x128 one. Only level 0 has to be scaled.
    for (uint32_t i = 0; i < levels; ++i)
        std::memcpy(ImgMemLevels(out)[i + 1], ImgMemLevels(image)[i], ImgCalcLevelBytes(format, size, i));
    HGrTexture texture = GrTextureCreateFromImage(out, format, big, levels + 1, kGrTexModifiable);
    GrImageFree(out);
    GrImageFree(image);
    return texture;
}

uint32_t CompositeEnumGeometry(AgentId agent, FileId ids[8]) {
    uint32_t count = 0, cursor = 0, id = 0;
    // The count is tested first, so ids is never overrun. A skipped id does not use up one of the
    // eight places.
    while (count < 8 && AgentClientEnumCompositeData(agent, &cursor, &id)) {
        if (!UsableFileId(id)) {
            LogPrintfA(LogProblem, "Composite: agent %u lists geometry file %u, not a usable file id; skipped.", agent,
                       id);
            continue;
        }
        ids[count++] = id;
        if (count == 8)
            LogPrintfA(LogInfo,
                       "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model "
                       "geometry was truncated.",
                       7u);
    }
    return count;
}

// Composite geometry is tried only when look flag 4 is set and at least one usable id is listed.
// In other cases, or if the composite model cannot be created, the plain model is built instead.
HModel CompositeMonsterCreateModel(AgentId agent, FileId modelFile, const Vector3& position,
                                   const HGrTexture textures[6]) {
    const uint32_t* look = AgentClientGetAppearanceRecord(agent);
    const uint32_t flags = look ? look[4] : 0;
    const uint32_t createFlags = (flags & 0x8000) && AgentClientGetInstanceType() == 0 ? 4 : 0;
    wchar_t name[kFilePackedNameSize] = {0};
    if (UsableFileId(modelFile))
        PackedName(modelFile, name);
    else
        LogPrintfA(LogProblem, "Composite: creature model file %u is not a usable file id.", modelFile);
    HModel model = HModel::None;
    if (flags & 4) {
        FileId ids[8];
        const uint32_t count = CompositeEnumGeometry(agent, ids);
        if (count) {
            model = ModelCreateComposite(name, position, createFlags, textures);
            if (model != HModel::None) ModelCombineFileIds(model, count, ids, nullptr);
        }
    }
    if (model == HModel::None) model = ModelCreate(name, position, createFlags, textures);
    if (flags & 0x8000) ModelSetSoundArgument(model, kCompositeMonsterSpecialVariable, 1);
    ModelSetLayer(model, 1);
    return model;
}

HModel CompositeMonsterGetModel(AgentId agent, uint32_t identity, const Vector3& position) {
    const uint32_t tint = AgentClientGetAgentTint(agent);
    // The tint holds three signed bytes. For 0x00F60A05 the hue is 5, the saturation 10 and the
    // lightness -10, which the adjustment below turns into 0.314, 1.1 and 0.9.
    const int8_t hue = int8_t(tint), saturation = int8_t(tint >> 8), lightness = int8_t(tint >> 16);
    const bool shift = hue || saturation || lightness;
    const uint32_t* record = AgentClientGetIdentityRecord(identity);
    const FileId modelFile = record ? record[0] : 0;
    const FileId skinFile = record ? record[1] : 0;
    if (!record) LogPrintfA(LogProblem, "Composite: creature class %u has no definition record.", identity);

    HGrTexture textures[6] = {};
    Cache& skins = Skins();
    // The key is the class alone, so later agents of the class get the skin as the first one left
    // it.
    CacheNode* hit = skins.Find(identity);
    if (hit) {
        textures[0] = GrTextureDuplicate(hit->texture);
    } else if (skinFile) {
        if (UsableFileId(skinFile)) {
            wchar_t name[kFilePackedNameSize];
            PackedName(skinFile, name);
            textures[0] = GrTextureCreateFromFile(name, kGrTexModifiable);
        } else {
            LogPrintfA(LogProblem, "Composite: creature class %u names skin file %u, not a usable file id.", identity,
                       skinFile);
        }
    }
    HModel model = CompositeMonsterCreateModel(agent, modelFile, position, textures);
    if (textures[0] != HGrTexture::None) GrTextureClose(textures[0]);
    // A cached skin already carries its shift, and shifting it again would change the shared
    // texture. With neither a shift nor a skin file there is nothing to share.
    if (hit || (!shift && !skinFile)) return model;

    HGrTexture skin = HGrTexture::None;
    ModelGetTexture(model, 0, &skin, nullptr);
    if (shift && skin != HGrTexture::None) {
        GrTextureAdjustColor(skin, 0.0f, 1.0f, float(hue) * 0.0628f, 1.0f + float(saturation) * 0.01f,
                             1.0f + float(lightness) * 0.01f);
        // The reference handed out is the model's own skin, shifted in place; setting it again
        // rebuilds the model's materials over it.
        ModelSetTexture(model, 0, skin);
    } else if (shift)
        LogPrintfA(LogProblem,
                   "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                   identity, modelFile);
    // The handle from ModelGetTexture passes to the cache, so it is not closed here.
    if (skin != HGrTexture::None) Insert(skins, identity, 0, skin);
    return model;
}

HModel CompositeCreateModel(FileId modelFile, FileId geometryFile, const Vector3& position,
                            const HGrTexture textures[6]) {
    wchar_t name[kFilePackedNameSize] = {0};
    if (UsableFileId(modelFile))
        PackedName(modelFile, name);
    else
        LogPrintfA(LogProblem, "Composite: model file %u is not a usable file id.", modelFile);
    // An unusable geometry id is dropped rather than treated as a failure, so the plain model is
    // still built.
    if (geometryFile && !UsableFileId(geometryFile)) {
        LogPrintfA(LogProblem, "Composite: geometry file %u is not a usable file id.", geometryFile);
        geometryFile = 0;
    }
    HModel model = HModel::None;
    if (geometryFile) {
        model = ModelCreateComposite(name, position, 0, textures);
        if (model != HModel::None) ModelCombineFileIds(model, 1, &geometryFile, nullptr);
    }
    if (model == HModel::None) model = ModelCreate(name, position, 0, textures);
    ModelSetLayer(model, 1);
    return model;
}

HModel CompositeCreateModelPlain(FileId modelFile, FileId geometryFile, const Vector3& position) {
    return CompositeCreateModel(modelFile, geometryFile, position, nullptr);
}

// Drop deletes the node, so the loop takes the first one again each time instead of stepping from
// a freed node.
void CompositeCacheClear() {
    for (uint32_t which = 0; which < 2; ++which) {
        Cache& cache = Table(which);
        while (CacheNode* node = cache.First()) Drop(cache, node);
    }
}

uint32_t CompositeCacheCount(uint32_t which) {
    uint32_t n = 0;
    Cache& cache = Table(which & 1);
    for (CacheNode* node = cache.First(); node; node = cache.Next(node)) ++n;
    return n;
}

// Expects the cache key, not a bare file id: a half-resolution entry needs 0x80000000 added. On a
// miss synthesized is left untouched.
uint32_t CompositeCacheHas(uint32_t key, uint32_t* synthesized) {
    CacheNode* node = Textures().Find(key);
    if (node && synthesized) *synthesized = node->synthesized;
    return node != nullptr;
}
