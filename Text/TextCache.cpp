// Text, string cache: string files per language row, loaded on demand (the loader is asked
// to fetch a missing file), stored strings cached per (string, language) with idle eviction,
// and delivery of cached strings to waiting decode requests.
//
// A string file moves idle -> loading (a string of it is wanted and not cached) -> idle (its
// load step read it). A damaged file (a record shorter than its header, a record running past
// the end, a code width above 16, data that cannot be read) is logged once per load; the
// records before the bad one are cached and serve their requests, the requests waiting on the
// bad string and those after it complete with an empty text, and the next request for one of
// those strings tries the file again.
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Text/TextFile.h"
#include "Text/TextLocal.h"
#include "Text/TextTest.h"

#include <cstddef>
#include <new>
#include <utility>

namespace {

constexpr char kSource[] = "TextCache";
constexpr uint32_t kIdleMs = 60000;
constexpr uint32_t kMaxEvictions = 128;

uint64_t KeyOf(uint32_t id, uint32_t row) { return uint64_t(id) | uint64_t(row) << 32; }

TextCacheEntry* Find(TextContext* ctx, uint32_t id, uint32_t row) {
    return ctx->cache.Find(KeyOf(id, row));
}

TextCacheEntry* FindOrCreate(TextContext* ctx, uint32_t id, uint32_t row) {
    uint64_t key = KeyOf(id, row);
    TextCacheEntry* e = ctx->cache.Find(key);
    if (e) return e;
    void* p = MemAlloc(sizeof(TextCacheEntry), MemAllocZero, kSource, __LINE__);
    e = new (p) TextCacheEntry();
    e->key = key;
    e->waiting.SetStep(64);
    ctx->cache.Add(e, TextCacheHash::HashOf(key));
    ctx->lru.InsertTail(e);
    return e;
}

void Touch(TextContext* ctx, TextCacheEntry* e) {
    e->lastUse = ctx->clock;
    ctx->lru.InsertTail(e);
}

void FreeEntry(TextContext* ctx, TextCacheEntry* e) {
    ctx->cache.Remove(e);
    ctx->lru.Remove(e);
    if (ctx->readyList.IsLinked(e)) ctx->readyList.Remove(e);
    MemFree(e->record);
    e->~TextCacheEntry();
    MemFree(e);
}

// Hands the entry's string to its waiting requests, the last one added first. The array is
// taken first: a callback may add new waiters, which a later delivery serves.
void DeliverWaiting(TextContext* ctx, TextCacheEntry* e) {
    Array<TextRequest*> waiting(std::move(e->waiting));
    e->waiting.SetStep(64);
    uint32_t id = uint32_t(e->key);
    for (uint32_t i = waiting.Count(); i-- > 0;)
        TextDecodeDeliver(ctx, waiting[i], id, e->record, e->recordSize);
}

void Evict(TextContext* ctx) {
    for (uint32_t n = 0; n < kMaxEvictions; ++n) {
        TextCacheEntry* e = ctx->lru.First();
        if (!e || !e->record || e->waiting.Count() || uint32_t(ctx->clock - e->lastUse) <= kIdleMs) return;
        FreeEntry(ctx, e);
    }
}

void Store(TextContext* ctx, uint32_t id, uint32_t row, const uint8_t* record, uint32_t size) {
    TextCacheEntry* e = Find(ctx, id, row);
    if (!e && size <= kTextFileHeaderSize) return;
    if (!e) e = FindOrCreate(ctx, id, row);
    Touch(ctx, e);
    if (e->record) return;
    e->record = static_cast<uint8_t*>(MemAllocCopy(record, size, 0, kSource, __LINE__));
    e->recordSize = size;
}

// The file's strings from a bad record on are missing: every request waiting on one of them
// gets an empty text.
void Refuse(TextContext* ctx, TextFileEntry* file) {
    for (uint32_t id = file->first; id < file->end; ++id) {
        TextCacheEntry* e = Find(ctx, id, file->row);
        if (!e || e->record) continue;
        Array<TextRequest*> waiting(std::move(e->waiting));
        FreeEntry(ctx, e);
        for (uint32_t i = waiting.Count(); i-- > 0;) TextDecodeDeliver(ctx, waiting[i], id, nullptr, 0);
    }
}

bool PacingAllows(TextFileEntry* file, uint32_t elapsedMs) {
    uint32_t r = file->retryMs;
    uint32_t next = r + elapsedMs;
    file->retryMs = next;
    if (r == 0) return true;
    if (r <= 256) return (r >> 5) != (next >> 5);
    return (r >> 7) != (next >> 7);
}

void LoadStep(TextContext* ctx, TextFileEntry* file, uint32_t elapsedMs) {
    if (!PacingAllows(file, elapsedMs)) return;
    ++ctx->loadAttempts;
    FileId fileId = FileIdFromName(file->name);
    if (fileId && !file->loaderCalled) {
        file->loaderCalled = 1;
        if (ctx->loader) ctx->loader(fileId);
    }
    if (file->handle == HFile::None) {
        int error = 0;
        file->handle = FileOpen(file->name, kFileAccessRead, &error);
        file->openFailed = file->handle == HFile::None;
        if (file->handle == HFile::None) return;
    }
    // In a recorded or replayed run FileIsReady itself waits for a read under way (lock-step).
    if (!FileIsReady(file->handle)) return;

    uint32_t size = 0;
    auto* data = static_cast<const uint8_t*>(FileReadAll(file->handle, &size));
    uint32_t count = file->end - file->first;
    uint32_t valid = data ? TextFileCheck(data, size, count) : 0;
    bool good = data && valid == count;
    uint32_t offset = 0;
    for (uint32_t id = file->first; id < file->first + valid; ++id) {
        uint32_t recordSize = data[offset] | data[offset + 1] << 8;
        Store(ctx, id, file->row, data + offset, recordSize);
        offset += recordSize;
    }
    if (!good)
        LogPrintfA(LogProblem, "Invalid text string file data at language %u string %u", file->row,
                   file->first + valid);
    if (data) FileReleaseData(file->handle, data);
    HandleClose(file->handle);
    file->handle = HFile::None;
    file->retryMs = 0;
    ctx->loading.Remove(file);

    if (!good) Refuse(ctx, file);
    for (uint32_t id = file->first; id < file->end; ++id) {
        TextCacheEntry* e = Find(ctx, id, file->row);
        if (!e || !e->waiting.Count()) continue;
        if (ctx->readyList.IsLinked(e)) ctx->readyList.Remove(e);
        DeliverWaiting(ctx, e);
    }
}

} // namespace


void TextSetLoader(TextLoaderProc loader, uint32_t stringsPerFile) {
    ED_ASSERT(stringsPerFile > 0, kSource, __LINE__);
    TextContext* ctx = TextGetContext();
    ctx->loader = loader;
    ctx->stringsPerFile = stringsPerFile;
}

void TextSetLanguageFiles(uint32_t row, uint32_t count, const wchar_t* const* names) {
    TextContext* ctx = TextGetContext();
    ED_ASSERT(row < kTextLanguageRows, kSource, __LINE__);
    ED_ASSERT(ctx->rows[row].Count() == 0, kSource, __LINE__);
    ED_ASSERT(ctx->stringsPerFile != 0, kSource, __LINE__);
    ED_ASSERT(names != nullptr || count == 0, kSource, __LINE__);
    for (uint32_t i = 0; i < count; ++i) {
        void* p = MemAlloc(sizeof(TextFileEntry), MemAllocZero, kSource, __LINE__);
        auto* file = new (p) TextFileEntry();
        if (names[i]) {
            uint32_t n = 0;
            for (; n + 1 < kFilePackedNameSize && names[i][n]; ++n) file->name[n] = names[i][n];
            file->name[n] = 0;
        }
        file->handle = HFile::None;
        file->row = row;
        file->first = i * ctx->stringsPerFile;
        file->end = file->first + ctx->stringsPerFile;
        ctx->rows[row].Add(file);
    }
}

void TextUpdate(uint32_t elapsedMs) {
    TextCacheRun(TextGetContext(), elapsedMs);
}

uint32_t TextLoadsUnderWay() {
    TextContext* ctx = TextGetContext();
    uint32_t n = 0;
    for (TextFileEntry* f = ctx->loading.First(); f; f = ctx->loading.Next(f))
        if (f->handle != HFile::None || !f->openFailed) ++n;
    for (TextCacheEntry* e = ctx->readyList.First(); e; e = ctx->readyList.Next(e)) ++n;
    return n;
}

void TextCacheRequest(TextContext* ctx, TextRequest* request, uint32_t id, uint32_t row) {
    uint32_t files = row < kTextLanguageRows ? ctx->rows[row].Count() : 0;
    TextFileEntry* file = nullptr;
    if (ctx->stringsPerFile && id / ctx->stringsPerFile < files) file = ctx->rows[row][id / ctx->stringsPerFile];
    if (!file || !file->name[0]) {
        // An id from outside (a server's coded string) that no string file covers.
        LogPrintfA(LogProblem, "Text: no string file holds string %u of language %u", id, row);
        TextDecodeDeliver(ctx, request, id, nullptr, 0);
        return;
    }
    TextCacheEntry* e = FindOrCreate(ctx, id, row);
    Touch(ctx, e);
    e->waiting.Add(request);
    if (e->record) ctx->readyList.InsertTail(e);
    else ctx->loading.InsertTail(file);
}

void TextCacheRun(TextContext* ctx, uint32_t elapsedMs) {
    if (ctx->running) return; // a callback's request: the running delivery serves it
    ctx->running = 1;
    ctx->clock += elapsedMs;
    Evict(ctx);
    // Load steps over a snapshot: deliveries may move files on the list.
    Array<TextFileEntry*> files;
    for (TextFileEntry* f = ctx->loading.First(); f; f = ctx->loading.Next(f)) files.Add(f);
    for (TextFileEntry* f : files)
        if (ctx->loading.IsLinked(f)) LoadStep(ctx, f, elapsedMs);
    while (TextCacheEntry* e = ctx->readyList.First()) {
        ctx->readyList.Remove(e);
        DeliverWaiting(ctx, e);
    }
    ctx->running = 0;
}

void TextCacheFree(TextContext* ctx) {
    while (TextCacheEntry* e = ctx->cache.First()) FreeEntry(ctx, e);
    ctx->loading.UnlinkAll();
    for (Array<TextFileEntry*>& row : ctx->rows) {
        for (TextFileEntry* file : row) {
            if (file->handle != HFile::None) HandleClose(file->handle);
            file->~TextFileEntry();
            MemFree(file);
        }
        row.Truncate(0);
    }
}
