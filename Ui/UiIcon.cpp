// UiIcon: see UiIcon.h.
#include "Ui/UiIcon.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiNeighbours.h"

#include <cstddef>

namespace {

// Keeps icon textures in least-recently-used caches and composes icons into the cells of frame
// image lists. A cache looks its key up in a hash and, on a miss, has its subclass make the
// texture through CreateTexture or CreateTexture2; the entry then owns that reference until it is
// evicted, removed, cleared or found stale. The UiIconGet*Texture functions duplicate the cached
// reference for callers, while the cell functions use it directly. Cell drawing also depends on
// the shared overlay list, so UiIconOverlayCreate has to run before frames and marks can appear.
constexpr const char* kSource = "UiIcon";
// Multiplier of the index in GetPair's key: index 2 with variant 5 gives 5 + 340 x 2 = 685. Pairs
// stay distinct while variant is below 340.
constexpr uint32_t kPvpUpgradeStride = 340;
constexpr uint32_t kPvpUpgradeCount = 340;
constexpr uint32_t kPvpItemCount = 390;
// Texture flags of icon files.
constexpr uint32_t kIconTextureFlags = 80;
// Added to the texture flags of PvP item icons.
constexpr uint32_t kPvpItemFlag = 0x20000000u;

// Filled by the first successful UiIconBlankTexture call. Caches must not take this reference
// itself, because Free closes what an entry holds; they go through Blank().
HGrTexture s_blank = HGrTexture::None;

// File 0 means no file and gives None without asking the renderer. Otherwise the caller owns the
// texture returned.
HGrTexture TextureOfFile(uint32_t file) {
    if (file == 0) return HGrTexture::None;
    wchar_t name[8] = {};
    FileIdToName(file, name);
    return GrTextureCreateFromFile(name, kIconTextureFlags);
}

// A new reference to the blank icon: what an unknown id shows.
HGrTexture Blank() {
    HGrTexture t = UiIconBlankTexture();
    return t != HGrTexture::None ? GrTextureDuplicate(t) : t;
}

// Icons by item id. This is the one cache here that overrides SourceOf, so a hit is still checked
// against the item's present look.
class ItemCache : public UiIconCache {
public:
    ItemCache() : UiIconCache(54) {}

protected:
    HGrTexture CreateTexture(uint32_t item) override {
        // The neighbour entry may be unset; that counts as an unknown item, so the blank icon is
        // cached with source 0. Once the item is known its source is the hash instead, and the
        // next Get makes the real icon.
        const ItemCliLook* look = UiNb().ItemCliGetItemInfo ? UiNb().ItemCliGetItemInfo(item) : nullptr;
        if (!look) {
            LogPrintfA(LogProblem, "UiIcon: item %u is not known; its icon is blank\n", item);
            return Blank();
        }
        return UiNb().ItemIconTexture ? UiNb().ItemIconTexture(look) : Blank();
    }
    // The item's look: an item id the service frees and hands out again for another item, or an
    // item gone, changes it even when no notification reaches the view.
    uint64_t SourceOf(uint32_t item) override {
        const ItemCliLook* look = UiNb().ItemCliGetItemInfo ? UiNb().ItemCliGetItemInfo(item) : nullptr;
        if (!look) return 0;
        uint64_t h = 14695981039346656037ull; // FNV-1a over the look block
        const auto* bytes = reinterpret_cast<const uint8_t*>(look);
        // Runs over all bytes of the block, so a change in any field of the look shows up as a
        // different source number and makes Lookup rebuild the icon.
        for (size_t i = 0; i < sizeof *look; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
        return h;
    }
};

// Icons by upgrade index and variant, served through GetPair alone: only CreateTexture2 is
// overridden, so a miss through Get would end in the base class's assertion.
class PvpUpgradeCache : public UiIconCache {
public:
    PvpUpgradeCache() : UiIconCache(54) {}

protected:
    HGrTexture CreateTexture2(uint32_t index, uint32_t variant) override {
        // Checked before ConstItemPvpGetUpgrade sees the index: 339 is the last one passed on, 340
        // gets the blank icon.
        if (index >= kPvpUpgradeCount) {
            LogPrintfA(LogProblem, "UiIcon: PvP upgrade %u is not known; its icon is blank\n", index);
            return Blank();
        }
        if (!UiNb().PvpUpgradeIconTexture) return Blank();
        return UiNb().PvpUpgradeIconTexture(ConstItemPvpGetUpgrade(index), variant);
    }
};

// Icons by PvP item index. The range test comes before the constant table is asked, so 389 is the
// last index looked up and 390 gets the blank icon.
class PvpItemCache : public UiIconCache {
public:
    PvpItemCache() : UiIconCache(54) {}

protected:
    HGrTexture CreateTexture(uint32_t index) override {
        if (index >= kPvpItemCount) {
            LogPrintfA(LogProblem, "UiIcon: PvP item %u is not known; its icon is blank\n", index);
            return Blank();
        }
        if (!UiNb().PvpItemIconTexture) return Blank();
        return UiNb().PvpItemIconTexture(ConstItemPvpGetItem(index), kPvpItemFlag);
    }
};

// Icons by skill id, loaded straight from the file the skill names. SourceOf is not overridden, so
// a cached skill icon stays until it is evicted, removed or cleared.
class SkillCache : public UiIconCache {
public:
    SkillCache() : UiIconCache(64) {}

protected:
    HGrTexture CreateTexture(uint32_t skill) override {
        const uint32_t file = UiSkillIconFileId(skill);
        if (file == 0) {
            // The compiled-in table may lack icon files: the placeholder stands in (no error), as
            // it does in the skill images.
            LogPrintfA(LogDetail, "UiIcon: skill %u names no icon file; shown with the placeholder\n", skill);
            return TextureOfFile(kUiIconSkillPlaceholder);
        }
        return TextureOfFile(file);
    }
};

// The caches live for the program; textures they hold are released by UiIconCacheClear.
template <class T>
T& Instance() {
    // One cache per type, built on first use. It is never deleted, so no destructor closes
    // textures during static destruction at program exit.
    static T* cache = new T();
    return *cache;
}

} // namespace

uint32_t UiIconCache::Traits::HashOf(const uint32_t& key) { return HashBytes(&key, sizeof key); }

// Both containers are given the offset of their link inside Entry, so one allocation sits in the
// hash and in the recency list at once. An entry must therefore leave both before it is deleted.
UiIconCache::UiIconCache(uint32_t capacity) : m_capacity(capacity) {
    ED_ASSERT(capacity != 0, kSource, 100);
    m_recency.Init(static_cast<uint32_t>(offsetof(Entry, recency)));
    m_entries.Init(static_cast<uint32_t>(offsetof(Entry, hash)), 8);
    m_entries.SetLimit(1024);
}

UiIconCache::~UiIconCache() { Clear(); }

// Reached when a single-key Get misses in a cache that overrides only the pair form.
// CreateTexture2 below is the counterpart for the opposite case.
HGrTexture UiIconCache::CreateTexture(uint32_t) {
    ED_ASSERT(false, kSource, 110);
    return HGrTexture::None;
}

HGrTexture UiIconCache::CreateTexture2(uint32_t, uint32_t) {
    ED_ASSERT(false, kSource, 111);
    return HGrTexture::None;
}

// The only place an entry dies. It must be linked in both containers when passed in; it is
// unlinked from them first, then its texture reference is closed. A None texture is a valid cached
// result and has nothing to close.
void UiIconCache::Free(Entry* e) {
    m_entries.Remove(e);
    m_recency.Remove(e);
    if (e->texture != HGrTexture::None) GrTextureClose(e->texture);
    delete e;
    --m_count;
}

// Shared path of Get and GetPair. Pair lookups use source 0 throughout, so they never go stale by
// source.
HGrTexture UiIconCache::Lookup(uint32_t key, uint32_t index, uint32_t variant, bool pair) {
    Entry* e = m_entries.Find(key);
    const uint64_t source = pair ? 0 : SourceOf(key);
    // The id now stands for something else. The old entry is freed and the code falls into the
    // miss path, which builds a new one under the same key.
    if (e && e->source != source) {
        Free(e);
        e = nullptr;
    }
    if (!e) {
        e = new Entry{};
        e->key = key;
        e->source = source;
        e->texture = pair ? CreateTexture2(index, variant) : CreateTexture(key);
        // Evicts before adding, so the count never passes the capacity: with 54 entries in a cache
        // of 54, the list head goes and the new entry brings the count back to 54.
        if (m_count >= m_capacity) {
            if (Entry* oldest = m_recency.First()) Free(oldest);
        }
        m_entries.Add(e, Traits::HashOf(key));
        ++m_count;
    } else {
        // A hit is unlinked here and put back at the tail below, which is what keeps the head the
        // least recently used entry.
        m_recency.Remove(e);
    }
    m_recency.InsertTail(e);
    // The cache's own reference. A later miss may evict the entry and close it, so a caller that
    // keeps the texture must duplicate it first.
    return e->texture;
}

HGrTexture UiIconCache::Get(uint32_t key) { return Lookup(key, 0, 0, false); }

HGrTexture UiIconCache::GetPair(uint32_t index, uint32_t variant) {
    ED_ASSERT(index != 0, kSource, 120);
    return Lookup(variant + kPvpUpgradeStride * index, index, variant, true);
}

void UiIconCache::Remove(uint32_t key) {
    // For the upgrade cache the key is the combined number GetPair computes, not the index.
    if (Entry* e = m_entries.Find(key)) Free(e);
}

void UiIconCache::Clear() {
    while (Entry* e = m_recency.First()) Free(e);
}

// Neither refreshes the entry's place in the recency order nor asks SourceOf, so a key reported
// here may still be rebuilt by the next Get.
bool UiIconCache::Contains(uint32_t key) const { return m_entries.Find(key) != nullptr; }

void UiIconCacheClear(UiIconCache* cache) {
    ED_ASSERT(cache != nullptr, kSource, 130);
    if (cache) cache->Clear();
}

UiIconCache& UiIconItemCache() { return Instance<ItemCache>(); }
UiIconCache& UiIconPvpUpgradeCache() { return Instance<PvpUpgradeCache>(); }
UiIconCache& UiIconPvpItemCache() { return Instance<PvpItemCache>(); }
UiIconCache& UiIconSkillCache() { return Instance<SkillCache>(); }

namespace {
// None is passed through, so only real textures are duplicated.
HGrTexture NewReference(HGrTexture t) { return t != HGrTexture::None ? GrTextureDuplicate(t) : t; }
} // namespace

HGrTexture UiIconGetItemTexture(uint32_t item) { return NewReference(UiIconItemCache().Get(item)); }

HGrTexture UiIconGetPvpUpgradeTexture(uint32_t index, uint32_t variant) {
    return NewReference(UiIconPvpUpgradeCache().GetPair(index, variant));
}

HGrTexture UiIconGetPvpItemTexture(uint32_t index) { return NewReference(UiIconPvpItemCache().Get(index)); }

HGrTexture UiIconBlankTexture() {
    // A load that gave None is tried again on the next call.
    if (s_blank == HGrTexture::None) s_blank = TextureOfFile(kUiIconBlank);
    return s_blank;
}

void UiIconForgetItem(uint32_t item) {
    // Removed before the broadcast, so a window that asks for the icon while handling the message
    // does not get the old one.
    UiIconItemCache().Remove(item);
    FrameBroadcast(kUiMsgIconForgotten, static_cast<intptr_t>(item), 0);
}

void UiIconDropItem(uint32_t item) { UiIconItemCache().Remove(item); }

void UiIconRenewItem(uint32_t item) {
    UiIconItemCache().Remove(item);
    // The message carries the address of this local array, so the record is valid only until this
    // function returns; a receiver has to copy the id out.
    const uint32_t record[1] = {item};
    FrameBroadcast(kUiIconMsgItemReady, reinterpret_cast<intptr_t>(record), 0);
}

namespace {

HFrameImageList s_overlay = HFrameImageList::None;
constexpr uint32_t kOverlayFrame = 0, kOverlayEmpty = 1, kOverlayElite = 2, kOverlayMarkerA = 3, kOverlayMarkerB = 4;

// Draws one overlay cell over what the cell already holds. Without the overlay list the icon
// itself still shows, only without its frame or mark.
void Overlay(HFrameImageList list, uint32_t cell, uint32_t overlayCell) {
    if (s_overlay == HFrameImageList::None) {
        LogPrintfA(LogProblem, "UiIcon: no overlay list; overlay %u left out\n", overlayCell);
        return;
    }
    FrameImageListCopyCell(list, cell, s_overlay, overlayCell, overlayCell == kOverlayFrame ? 2 : 3);
}

// The offset moves the image equally in both directions. A None texture leaves the cell untouched.
void PutTexture(HFrameImageList list, uint32_t cell, HGrTexture texture, uint32_t offset) {
    if (texture == HGrTexture::None) return;
    const uint32_t origin[2] = {offset, offset};
    FrameImageListSetCell(list, cell, texture, origin, 0, 0);
}

} // namespace

void UiIconOverlayCreate() {
    ED_ASSERT(s_overlay == HFrameImageList::None, kSource, 300);
    if (s_overlay != HFrameImageList::None) return;
    s_overlay = UiSkinListLoad(0, 7, 18, 56, 56, 256, 128, kUiIconOverlay, 5);
}

void UiIconOverlayDestroy() {
    // The handle goes back to None afterwards, which lets UiIconOverlayCreate run again and makes
    // a second destroy harmless.
    if (s_overlay != HFrameImageList::None) FrameImageListClose(s_overlay);
    s_overlay = HFrameImageList::None;
}

HFrameImageList UiIconOverlayList() { return s_overlay; }

HFrameImageList UiIconImageListCreate(uint32_t count, uint32_t flags) {
    (void)count; // the list grows by pages as cells are allocated
    // The same 56 x 56 size UiIconOverlayCreate passes for its list, whose cells are copied into
    // these.
    const uint32_t cell[2] = {56, 56};
    HFrameImageList list;
    if (flags & 1) {
        list = FrameImageListCreate(static_cast<ImgFormat>(15), 7, 18, cell);
        FrameImageListAddLayer(list, static_cast<ImgFormat>(0), 7, 18);
    } else {
        list = FrameImageListCreate(static_cast<ImgFormat>(21), 0, 0x100000, cell);
        FrameImageListAddLayer(list, static_cast<ImgFormat>(0), 7, 0);
    }
    FrameImageListSetMaterialFlags(list, 2, 0);
    return list;
}

// Builds the cell from the bottom up: face, frame, elite mark, markers, then dimming. The blank
// face wins over the skill, so with that flag neither the skill's icon nor its elite mark is
// drawn. Textures from the cache and the blank texture are borrowed here and not closed.
void UiIconSetSkill(HFrameImageList list, uint32_t cell, uint32_t skill, uint32_t flags) {
    if (flags & kUiIconBlankFace) {
        PutTexture(list, cell, UiIconBlankTexture(), 0);
        Overlay(list, cell, kOverlayFrame);
    } else if (skill != kUiIconNoSkill) {
        // The record is looked up before the cache, so an unknown id gets the blank icon and takes
        // no cache entry.
        const ConstSkillRow* row = ConstSkillFind(skill);
        if (!row) {
            LogPrintfA(LogProblem, "UiIcon: skill %u is not known; its icon is blank\n", skill);
            PutTexture(list, cell, UiIconBlankTexture(), 0);
        } else {
            PutTexture(list, cell, UiIconSkillCache().Get(skill), 4);
        }
        Overlay(list, cell, kOverlayFrame);
        // The elite mark: the one-per-bar flag of the skill record.
        if (row && (row->flags & kConstSkillFlagOnePerBar)) Overlay(list, cell, kOverlayElite);
    } else {
        Overlay(list, cell, kOverlayEmpty);
    }
    if (flags & kUiIconMarkerB) Overlay(list, cell, kOverlayMarkerB);
    if (flags & kUiIconMarkerA) Overlay(list, cell, kOverlayMarkerA);
    // Dimming comes last because it works on the composed cell: the image is read back, its
    // colours are adjusted and it is written over the cell, so the frame and markers are dimmed
    // too.
    if (flags & kUiIconDimmed) {
        float scale[2] = {}, half[2] = {};
        HGrTexture image = FrameImageListGetCellImage(list, cell, scale, half);
        if (image != HGrTexture::None) {
            GrTextureAdjustColor(image, 0.0f, 1.0f, 0.0f, 0.25f, 1.0f);
            PutTexture(list, cell, image, 0);
            GrTextureClose(image);
        }
    }
}

void UiIconSetTexture(HFrameImageList list, uint32_t cell, const wchar_t* name) {
    ED_ASSERT(name && name[0], kSource, 310);
    if (!name || !name[0]) return;
    HGrTexture texture = GrTextureCreateFromFile(name, kIconTextureFlags);
    PutTexture(list, cell, texture, 0);
    // Unlike the cached icons, this reference was made here, so it is closed once the cell has
    // been set.
    if (texture != HGrTexture::None) GrTextureClose(texture);
    Overlay(list, cell, kOverlayFrame);
}
