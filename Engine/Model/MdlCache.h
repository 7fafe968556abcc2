// MdlCache: the model cache of shared per-file records, keyed by (kind, name) with names compared
// ignoring ASCII case, and the loading of those records from a file's expanded stream. A record
// is loaded once, when it is created; later lookups return it as it is, loaded or empty. An
// animation that does not load is expanded again from the stored stream once and read again.
// Main thread only; no lock.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlGeo.h"

#include <cstdint>
#include <string>
#include <vector>

enum ModelCacheKind : uint32_t { kModelKindAnimation = 0, kModelKindGeometry = 1 };

struct ModelCacheEntry {
    uint32_t kind = 0;
    std::wstring name;
    uint32_t refs = 0;
    uint32_t deadline = 0; // milliseconds; meaningful while pending
    bool pending = false;  // in the pending-release list
    virtual ~ModelCacheEntry() = default;
};

struct ModelGeometry : ModelCacheEntry, ModelGeometryData {
    std::vector<std::wstring> textureNames, materialNames;
    void* textureState = nullptr; // its textures and material sets (MdlTexSets)
    // Empties every section; the flag of a geometry loaded from a path stays.
    void Clear();
    ~ModelGeometry() override;
};

struct ModelAnimation : ModelCacheEntry {
    ModelAnimationData data;
    std::vector<std::wstring> names, modelNames, animFileNames;
    std::vector<ModelAnimation*> animFiles; // one per animation file name, null until loaded
    // A private copy (composite models): the file's record it copies, holding one reference on
    // it; its animation files are private copies of the record's, owned by it.
    ModelAnimation* pristine = nullptr;
    void Clear();
    ~ModelAnimation() override; // releases (delayed) its animation files
};

// A private copy of a shared animation record, outside the cache: its contents, one reference on
// the record, and a private copy of each of its animation files. Freed with delete.
ModelAnimation* ModelAnimationCopy(ModelAnimation* shared);
// A private copy takes the contents of its record (and its files theirs) again.
void ModelAnimationRestore(ModelAnimation* copy);

// Finds or creates the records asked for and loads the ones it created. With file, the caller
// receives the open expanded stream (also when loading failed after it opened) and closes it.
void ModelFileLoad(const wchar_t* name, ModelGeometry** geometry, ModelAnimation** animation, HFile* file);
uint32_t ModelCacheContains(uint32_t kind, const wchar_t* name);
// Takes a record out of the cache and frees it.
void ModelCacheRemove(ModelCacheEntry* entry);

// References: adding one takes the record out of the pending-release list. Releasing the last
// destroys the record at once when immediate, else it waits in the pending list for 1000 ms.
void ModelCacheAddRef(ModelCacheEntry* entry);
void ModelCacheRelease(ModelCacheEntry* entry, uint32_t immediate);
// Destroys the pending records whose time has passed (oldest first); all of them with all set.
void ModelCachePurge(uint32_t all);
// Whether the last instance's destruction leaves the cache as it is.
void ModelSetKeepCache(uint32_t flag);
uint32_t ModelGetKeepCache();
// The map's kind flag (1 for map kinds 3 and up): a change first frees every record that no
// instance holds.
void ModelSetMapFlag(uint32_t flag);

// A model whose bounds are flat, or that is one small part, is not drawn as an impostor: the
// animation loses its bounded flag (both records loaded together, the geometry with geosets).
void ModelApplyFlatOrTiny(const ModelGeometry* geometry, ModelAnimation* animation);

// The chunk readers: a load error code (logged on failure, the record cleared).
uint32_t ModelGeometryRead(ModelGeometry* geometry, const wchar_t* name, HRiff riff);
uint32_t ModelAnimationRead(ModelAnimation* animation, const wchar_t* name, HRiff riff);
// A name list chunk {u32 count, wide names}; a truncated list gives no names.
std::vector<std::wstring> ModelReadNameList(HRiff riff, uint32_t chunk);
