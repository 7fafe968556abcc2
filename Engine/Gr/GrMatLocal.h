// GrMatLocal: the objects behind materials, shared by the material sources (GrMat, GrMatProgram,
// GrMatFile). Main thread only, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/grint.h"

#include <cstddef>
#include <list>
#include <string>

class CGrTextureRef;

// An interning cache. Each object embeds one GrMatEntry (standard layout, so the table can
// find its link); lookups pass a hash and a predicate over the objects.
template <class T>
struct GrMatEntry {
    HashLink link;
    T* object = nullptr;
};
template <class T>
struct GrMatNoKey {
    using Key = const GrMatEntry<T>*;
    static uint32_t HashOf(const Key&) { return 0; }
    static bool Matches(const GrMatEntry<T>& e, const Key& key) { return &e == key; }
};
template <class T>
class GrMatCache {
public:
    GrMatCache() {
        m_hash.Init(static_cast<uint32_t>(offsetof(GrMatEntry<T>, link)), 8);
        m_hash.SetLimit(1024);
    }
    template <class Pred>
    T* Find(uint32_t h, Pred matches) const {
        GrMatEntry<T>* e = m_hash.FindHashed(h, [&](const GrMatEntry<T>& x) { return matches(*x.object); });
        return e ? e->object : nullptr;
    }
    void Add(T* object, uint32_t h) {
        object->entry.object = object;
        m_hash.Add(&object->entry, h);
    }
    void Remove(T* object) {
        if (m_hash.Contains(&object->entry)) m_hash.Remove(&object->entry);
    }

private:
    Hash<GrMatEntry<T>, GrMatNoKey<T>> m_hash;
};

// ---- Programs ---------------------------------------------------------------------------------

class GrMatNameList final : public CRefObject {
public:
    ~GrMatNameList() override;
    GrMatEntry<GrMatNameList> entry;
    Array<char*> names;
};

class GrMatProgram final : public GrIdObject {
public:
    GrMatProgram(uint32_t kind) : GrIdObject(kind) {}
    ~GrMatProgram() override;
    GrMatEntry<GrMatProgram> entry;
    uint32_t type = 0;
    Array<uint8_t> data;
    GrMatNameList* names = nullptr; // one reference, or none
};

// The program behind a handle (either kind), asserting the handle.
GrMatProgram* GrMatProgramFromHandle(HGrMaterialProgram program);

// ---- Texture lists ----------------------------------------------------------------------------

class GrMatTextureList final : public GrIdObject {
public:
    GrMatTextureList() : GrIdObject(GrKindTextureList) {}
    ~GrMatTextureList() override;
    // Re-reads the texture ids when a texture was copied on write since the last look.
    void Refresh();
    // Latches `loaded` once every texture reports itself ready.
    bool AllLoaded();

    GrMatEntry<GrMatTextureList> entry;
    Array<CGrTextureRef*> refs; // one reference each
    Array<uint32_t> ids;
    uint32_t countValue = 0;
    uint32_t cubeMask = 0;
    uint32_t loaded = 0;
};

// The interned list of these handle objects, with one reference for the caller.
GrMatTextureList* GrMatInternTextureList(CGrTextureRef* const* refs, uint32_t count);

// ---- Implementations --------------------------------------------------------------------------

enum GrMatVariant : uint32_t { kGrMatOps, kGrMatStaged, kGrMatPrograms, kGrMatFile };

class GrMatImpl : public GrIdObject {
public:
    explicit GrMatImpl(uint32_t v) : GrIdObject(GrKindMaterialImpl), variant(v) {}
    ~GrMatImpl() override;
    // Leaves the cache and gives the id back; every derived destructor calls it first.
    void Retire();

    virtual uint32_t GetPass(uint32_t pass, uint32_t* limits, GrStageRecord* records, uint32_t* lastPass) = 0;
    virtual uint32_t GetTextureMask(uint32_t quality) {
        (void)quality;
        return 0xFFFFFFFFu;
    }
    virtual uint32_t IsFileBased() const { return 0; }

    GrMatEntry<GrMatImpl> entry;
    uint32_t variant;
    uint32_t keyState = 0; // the state it was interned with
    uint32_t state = 0;
    uint32_t texCoordCount = 0;
    uint32_t transformCount = 0;
    bool registered = false; // counted and cached (a candidate that met its equal never is)
};

// Registers a new implementation: counted, cached under hash h, one reference for the caller.
GrMatImpl* GrMatRegisterImpl(GrMatImpl* impl, uint32_t h);
// The cached implementation of a hash that matches, or null.
GrMatImpl* GrMatFindImpl(uint32_t h, bool (*matches)(const GrMatImpl& impl, const void* key), const void* key);

// ---- Material files ---------------------------------------------------------------------------

struct GrMatSource;

// The bytes of one material file or body and the texture masks of its header.
class GrMatData final : public CRefObject {
public:
    ~GrMatData() override;
    GrMatEntry<GrMatData> entry;
    Array<uint8_t> bytes;
    GrMatSource* source = nullptr; // the file that fills it, or none
    uint32_t masks[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    bool interned = false;
};

// One material file being read (or read), per name.
struct GrMatSource {
    std::wstring name;
    HFile file = HFile::None;
    GrMatData* data = nullptr;
    bool pending = false;
    std::list<GrMatSource*>::iterator pendingAt;
};

// The interned data object of a body, or the data object of a file name (a new one starts its
// read), with one reference for the caller.
GrMatData* GrMatDataFromBody(const void* body, uint32_t size);
GrMatData* GrMatDataFromFile(const wchar_t* name);
// Completes the data object's read, if any (blocking).
void GrMatDataLoad(GrMatData* data);
// The chunk of a tag ({tag, size, data}, wholly inside the bytes), or null.
const uint8_t* GrMatFindChunk(const GrMatData* data, uint32_t tag, uint32_t* size);

// The file-based implementation over a data object for a state and the caller's transform
// indices, interned, with one reference for the caller.
GrMatImpl* GrMatInternFileImpl(uint32_t state, GrMatData* data, const uint32_t* transforms,
                               uint32_t transformCount);
// The state file-based implementations take from material flags (asserting the flags that have
// no meaning for them).
uint32_t GrMatFileStateFromFlags(uint32_t flags);

// ---- Material objects -------------------------------------------------------------------------

class GrMaterial final : public CRefObject {
public:
    ~GrMaterial() override;
    GrMatEntry<GrMaterial> entry;
    GrMatTextureList* list = nullptr; // one reference
    GrMatImpl* impl = nullptr;        // one reference
    uint32_t flags = 0;
    uint32_t validated = 1;
    uint32_t sortOrder = 0;
    uint32_t valid = 1;
    bool fileBased = false;
};

// The check of a file-based material against its file, once (GrMatFile).
void GrMatCheck(GrMaterial* material);
// Moves a material to another implementation (keeps the material's cache entry right).
void GrMatSetImpl(GrMaterial* material, GrMatImpl* impl);
