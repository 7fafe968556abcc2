// GmCtlTextureCache: the process-wide cache of skill icon textures, keyed by the icon's file id,
// with a reference count per entry and an age order (oldest first). An entry stays when its
// last reference goes; entries go only by a trim (when the player leaves the game) or with the
// cache. Callers only ever receive duplicated texture handles, which they close themselves.
//
// The cache lives from the first GmCtlTextureCacheAcquire to the last GmCtlTextureCacheRelease
// (its users: the skill image's class set-up and the "Game" frame). Releasing or getting a file
// id without an entry, releasing or getting an unreferenced entry, a second cache, releasing
// without users and destroying the cache with referenced entries are programming errors
// (asserted, source "GmCtlTextureCache").
//
// The "Game" frame asks for icons by file id as the mission service lists them
// (GmCtlTextureCacheRequest): only the icon files of the skill table are taken, and requests
// add at most kGmCtlTextureCacheRequestCap entries; anything else is logged and dropped.
// Threads: the main thread only.
#pragma once

#include "Base/rtl/Hash.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgFmt.h"

#include <cstdint>

using FileId = uint32_t;

// The most entries the cache holds before requests stop adding any.
inline constexpr uint32_t kGmCtlTextureCacheRequestCap = 512;

struct GmCtlTextureConversion {
    ImgFormat format;
    uint32_t width, height;
};

class GmCtlTextureCache {
public:
    GmCtlTextureCache();
    ~GmCtlTextureCache();
    GmCtlTextureCache(const GmCtlTextureCache&) = delete;
    GmCtlTextureCache& operator=(const GmCtlTextureCache&) = delete;

    // Finds or creates the entry and adds a reference; with out also a duplicate of the texture
    // (None when it did not load), and the entry becomes the newest.
    void AcquireTexture(FileId file, HGrTexture* out);
    // A duplicate of a referenced entry's texture (None when it did not load); the entry becomes
    // the newest.
    HGrTexture GetTexture(FileId file);
    void ReleaseTexture(FileId file);
    // Finds or creates the entry without a reference and without changing its age.
    void Touch(FileId file);
    // Textures of entries created from now on are converted (null: kept as loaded).
    void SetConversion(const GmCtlTextureConversion* conversion);
    // Frees unreferenced entries from the old end while more than n remain.
    void Trim(uint32_t n);

    uint32_t Count() const { return m_count; }
    uint32_t BucketCount() const { return m_entries.BucketCount(); }
    // Read-back for tests: whether an entry exists, its references, and the file ids from the
    // oldest to the newest (at most max; returns the count).
    bool Has(FileId file) const;
    uint32_t RefsOf(FileId file) const;
    uint32_t AgeOrder(FileId* ids, uint32_t max) const;

private:
    struct Entry {
        FileId file;
        HashLink link;
        HGrTexture texture;
        uint32_t refs;
    };
    struct Traits {
        using Key = FileId;
        static uint32_t HashOf(const FileId& key) { return HashKey(key); }
        static bool Matches(const Entry& e, const FileId& key) { return e.file == key; }
    };

    Entry* Find(FileId file) const;
    Entry* FindOrCreate(FileId file);
    void MakeNewest(Entry* e);
    void Free(Entry* e);

    Hash<Entry, Traits> m_entries;
    uint32_t m_count = 0;
    GmCtlTextureConversion* m_conversion = nullptr;
};

// The shared cache: one more user (creating it for the first), one less (destroying it with the
// last).
GmCtlTextureCache* GmCtlTextureCacheAcquire();
void GmCtlTextureCacheRelease();
// The cache while it exists, else null.
GmCtlTextureCache* GmCtlTextureCacheGet();
uint32_t GmCtlTextureCacheExists();
// Touches each id in order (the cache must exist).
void GmCtlTextureCachePreload(uint32_t count, const FileId* files);
void GmCtlTextureCacheTrim(uint32_t n);
// One icon file the "Game" frame asks for (a file id from the mission service): preloaded when it
// is an icon file of the skill table and the cache holds fewer than the cap; otherwise logged
// and dropped. Nothing without a cache.
void GmCtlTextureCacheRequest(FileId file);
// 1 when the file is the icon or the alternative icon of some skill.
uint32_t GmCtlIsSkillIconFile(FileId file);
