// UiIcon: the icon textures of items, PvP upgrades, PvP items and skills, each from its own
// least-recently-used cache (UiIconCache). A cache holds one reference to each texture; Get
// answers that reference (a caller that keeps it duplicates it), the UiIconGet*Texture calls
// answer a new reference. Item and PvP ids come from the item service: they are looked up,
// never indexed; an unknown id gives the blank icon (122685), a texture that fails to load the
// renderer's placeholder.
//
// Threads: the main thread (the frame system's), no lock.
#pragma once

#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/UiMsg.h"

#include <cstdint>

// Icon art.
inline constexpr uint32_t kUiIconBlank = 122685;
inline constexpr uint32_t kUiIconOverlay = 104946;
// What stands in for a skill whose table row names no icon file (the skill images show it too).
inline constexpr uint32_t kUiIconSkillPlaceholder = 265559;

class UiIconCache {
public:
    // capacity > 0 (asserted).
    explicit UiIconCache(uint32_t capacity);
    UiIconCache(const UiIconCache&) = delete;
    UiIconCache& operator=(const UiIconCache&) = delete;
    virtual ~UiIconCache();

    // The texture of a key (made on a miss, evicting the least recently used entry when full);
    // the cache's own reference.
    HGrTexture Get(uint32_t key);
    // The two-key form (key = variant + 340 x index; index non-zero, asserted).
    HGrTexture GetPair(uint32_t index, uint32_t variant);
    // Frees the entry of the key, if any.
    void Remove(uint32_t key);
    // Frees every entry with its texture reference.
    void Clear();

    uint32_t Capacity() const { return m_capacity; }
    uint32_t Count() const { return m_count; }
    bool Contains(uint32_t key) const;

protected:
    virtual HGrTexture CreateTexture(uint32_t key);
    virtual HGrTexture CreateTexture2(uint32_t index, uint32_t variant);
    // What the key's texture was made from, as a number (0: nothing to tell). A cached texture
    // whose key now answers another number is made again: an id that came back for another
    // record gets that record's icon. Asked on every single-key Get.
    virtual uint64_t SourceOf(uint32_t key) { (void)key; return 0; }

private:
    struct Entry {
        uint32_t key;
        uint64_t source; // SourceOf(key) when the texture was made
        HGrTexture texture;
        HashLink hash;
        ListLink recency;
    };
    struct Traits {
        using Key = uint32_t;
        static uint32_t HashOf(const uint32_t& key);
        static bool Matches(const Entry& e, const uint32_t& key) { return e.key == key; }
    };
    HGrTexture Lookup(uint32_t key, uint32_t index, uint32_t variant, bool pair);
    void Free(Entry* e);

    uint32_t m_capacity;
    uint32_t m_count = 0;
    List<Entry> m_recency; // most recently used last
    Hash<Entry, Traits> m_entries;
};

void UiIconCacheClear(UiIconCache* cache);

// The process-wide caches: items 54, PvP upgrades 54, PvP items 54, skills 64.
UiIconCache& UiIconItemCache();
UiIconCache& UiIconPvpUpgradeCache();
UiIconCache& UiIconPvpItemCache();
UiIconCache& UiIconSkillCache();

// New references to cached icon textures (the caller closes them).
HGrTexture UiIconGetItemTexture(uint32_t item);
HGrTexture UiIconGetPvpUpgradeTexture(uint32_t index, uint32_t variant);
HGrTexture UiIconGetPvpItemTexture(uint32_t index);
// The blank icon texture, loaded on first use and kept (the module's own reference).
HGrTexture UiIconBlankTexture();

// Removes the item's icon and broadcasts kUiMsgIconForgotten with the item id.
void UiIconForgetItem(uint32_t item);
// Only removes the item's icon.
void UiIconDropItem(uint32_t item);
// An item's icon is ready (its files arrived or its look changed), {item}: the windows showing
// the item draw its image anew.
inline constexpr uint32_t kUiIconMsgItemReady = 0x10000171;
// Removes the item's icon, to be made anew on its next use, and broadcasts kUiIconMsgItemReady.
void UiIconRenewItem(uint32_t item);

// ---- Icon cells ----
// UiIconSetSkill flags.
enum : uint32_t {
    kUiIconDimmed = 0x01,
    kUiIconBlankFace = 0x04,
    kUiIconMarkerA = 0x08, // overlay cell 3
    kUiIconMarkerB = 0x10, // overlay cell 4
};
// The skill value meaning no skill.
inline constexpr uint32_t kUiIconNoSkill = 0xFFFFFFFFu;

// The overlay image list (texture 104946: frame, empty slot, elite border, two markers);
// created once (asserted), closed by UiIconOverlayDestroy.
void UiIconOverlayCreate();
void UiIconOverlayDestroy();
HFrameImageList UiIconOverlayList();
// A frame image list of 56 x 56 cells for count icons; flags bit 0 picks the compressed preset.
HFrameImageList UiIconImageListCreate(uint32_t count, uint32_t flags);
// Composes a skill icon (kUiIconNoSkill: an empty slot) into a cell.
void UiIconSetSkill(HFrameImageList list, uint32_t cell, uint32_t skill, uint32_t flags);
// Copies a named texture into the cell with the icon frame over it (name non-empty, asserted).
void UiIconSetTexture(HFrameImageList list, uint32_t cell, const wchar_t* name);
