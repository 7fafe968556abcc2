// StoreFile: see StoreFile.h.
#include "Ui/Store/StoreFile.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Const/ConstStore.h"
#include "Dn/Dn.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreTest.h"

#include <cstddef>
#include <new>

namespace {

// Tracks store files in a hash table keyed by file id. A fetch moves an entry from requested to
// open to ready, and since nothing here waits, callers repeat the fetch until it answers 1.
// StoreFileClear drops the entries, after which a fetch of the same id starts again with a new
// request.
constexpr char kSource[] = "StoreFile";

// A ready entry may have no open file, so ready and file must be read separately.
struct CacheEntry {
    uint32_t fileId = 0;
    HFile file = HFile::None;
    uint32_t ready = 0;
    HashLink link;
};

struct ByFileId {
    using Key = uint32_t;
    static uint32_t HashOf(const uint32_t& id) { return HashKey(id); }
    static bool Matches(const CacheEntry& e, const uint32_t& id) { return e.fileId == id; }
};

struct Cache {
    Hash<CacheEntry, ByFileId> table;
    Cache() {
        // The table links entries through their own link member and needs its offset.
        table.Init(uint32_t(offsetof(CacheEntry, link)), 8);
        table.SetLimit(1024);
    }
    // At exit the file layer may be gone already: the entries are freed, their files left.
    ~Cache() {
        while (CacheEntry* e = table.First()) {
            table.Remove(e);
            e->~CacheEntry();
            MemFree(e);
        }
    }
};
Cache& C() {
    static Cache cache;
    return cache;
}

StoreFileRequester g_requester = nullptr;

void Request(uint32_t fileId) {
    if (g_requester) g_requester(1, &fileId, kDnRequestUrgent);
    else DnRequestFiles(1, &fileId, kDnRequestUrgent);
}

} // namespace

uint32_t StoreFileFetch(uint32_t fileId, int closeWhenReady) {
    if (fileId == 0) return 0;
    CacheEntry* e = C().table.Find(fileId);
    if (!e) {
        Request(fileId);
        e = new (MemAlloc(sizeof(CacheEntry), 0, kSource, __LINE__)) CacheEntry();
        e->fileId = fileId;
        C().table.Add(e, ByFileId::HashOf(fileId));
    }
    // This test comes before the open: a file closed after it was found ready would otherwise be
    // opened again.
    if (e->ready) return 1;
    if (e->file == HFile::None) {
        int error = 0;
        e->file = FileOpenId(fileId, kFileAccessRead, &error);
    }
    if (e->file == HFile::None || !FileIsReady(e->file)) return 0;
    // Set before the broadcast, so that a receiver fetching the same id gets 1 and causes no
    // second broadcast.
    e->ready = 1;
    FrameBroadcast(StoreMsgFileReady, intptr_t(fileId), 0);
    // Only the call that finds the file readable can close it; one found by the prefetch stays
    // open until StoreFileClear.
    if (closeWhenReady) {
        HandleClose(e->file);
        e->file = HFile::None;
    }
    return 1;
}

uint32_t StoreFileFetchAndClose(uint32_t fileId) { return StoreFileFetch(fileId, 1); }

void StoreFilePrefetchCatalog(uint32_t catalogue) {
    const uint32_t region = StoreRegion();
    const ConstStoreRow* const* first;
    const ConstStoreRow* const* last;
    StoreCatalogList(catalogue, &first, &last);
    // The last pointer names a row that still counts, hence the <=; a null first pointer skips the
    // loop.
    for (const ConstStoreRow* const* r = first; r && r <= last; ++r) {
        const ConstStoreRow* row = *r;
        if (row->word2 != region && row->word2 != 0) continue;
        for (uint32_t id : {row->image, row->image2, row->file9, row->file10})
            if (id != 0) StoreFileFetch(id, 0);
    }
}

void StoreFileClear() {
    while (CacheEntry* e = C().table.First()) {
        if (e->file != HFile::None) HandleClose(e->file);
        C().table.Remove(e);
        e->~CacheEntry();
        MemFree(e);
    }
}

uint32_t StoreTestFileCount() {
    uint32_t n = 0;
    for (CacheEntry* e = C().table.First(); e; e = C().table.Next(e)) ++n;
    return n;
}

// Null brings back the downloader as the target of requests.
void StoreTestSetFileRequester(StoreFileRequester requester) { g_requester = requester; }
