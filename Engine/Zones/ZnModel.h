// ZnModel: the zone model registry (class CZoneModels): one record per distinct model file that
// a layer names, loaded once per map (sizes and fade distance from the file's bounds entries, the
// file's flag 0x40), and the ground-cover texture registry (CZoneTextures) with each texture's
// size. Names are compared without case. Main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"

#include <cstdint>

namespace IZones {

struct ZoneModel {
    HashLink link;
    wchar_t* name;       // as named (packed names must not change case)
    wchar_t* key;        // lower case, for the hash
    float sizeA, sizeB;  // from the bounds entries
    float fadeDistance;  // 3000 to 16000
    uint32_t flag40;     // the file's flags have bit 0x40
};

struct GroundTexture {
    HashLink link;
    wchar_t* name;       // lower case
    uint32_t id;         // from 1, in registration order
    uint32_t width, height;
};

struct LowerNameTraitsBase {
    using Key = const wchar_t*;
    static uint32_t HashOf(const Key& key);
};

} // namespace IZones

// The fade distance a model of visible size s gets: 3000 to 16000.
float ZnModelFadeDistance(float visibleSize);

class CZoneTextures {
public:
    struct Traits : IZones::LowerNameTraitsBase {
        static bool Matches(const IZones::GroundTexture& e, const Key& key);
    };
    CZoneTextures();
    ~CZoneTextures();
    CZoneTextures(const CZoneTextures&) = delete;
    CZoneTextures& operator=(const CZoneTextures&) = delete;

    // Replaces every record by the given (name, width, height) triples; a name given twice keeps
    // its first size.
    void Register(uint32_t count, const wchar_t* const* names, const uint32_t (*sizes)[2]);
    IZones::GroundTexture* Find(const wchar_t* name) const;
    // Registers one more name with the next id (the existing record when already known).
    IZones::GroundTexture* Add(const wchar_t* name, uint32_t width, uint32_t height);
    uint32_t Count() const { return m_count; }
    void Clear();

private:
    Hash<IZones::GroundTexture, Traits> m_hash;
    uint32_t m_count = 0;
};

class CZoneModels {
public:
    struct Traits : IZones::LowerNameTraitsBase {
        static bool Matches(const IZones::ZoneModel& e, const Key& key);
    };
    CZoneModels();
    ~CZoneModels();
    CZoneModels(const CZoneModels&) = delete;
    CZoneModels& operator=(const CZoneModels&) = delete;

    // The record of the named model file, loaded when absent.
    IZones::ZoneModel* GetModel(const wchar_t* name);
    IZones::ZoneModel* FindModel(const wchar_t* name) const;
    IZones::GroundTexture* FindTexture(const wchar_t* name) const { return m_textures.Find(name); }
    // Sizes of registered textures; 0 (logged) when a name is not registered.
    uint32_t GetTextureSizes(uint32_t count, const wchar_t* const* names, uint32_t (*sizes)[2]) const;
    CZoneTextures& Textures() { return m_textures; }
    uint32_t ModelCount() const { return m_count; }
    void Destroy();

private:
    void Load(IZones::ZoneModel* model);

    Hash<IZones::ZoneModel, Traits> m_hash;
    uint32_t m_count = 0;
    CZoneTextures m_textures;
};
