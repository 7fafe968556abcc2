// Preloading model files: entries keyed by file id, a recency list (front = least recently
// requested) and the entries still waiting for their data.
#include "Engine/Model/MdlPreload.h"

#include "Base/rtl/Handle.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlTest.h"

#include <list>
#include <unordered_map>

namespace {

// A target, not a hard limit: entries that are still pending are not evicted.
constexpr uint32_t kKeptEntries = 32;

struct Entry {
    FileId id = 0;
    HFile file = HFile::None; // null once loaded
    HModel model = HModel::None;
    // The entry's own place in the recency list. List iterators survive splicing, so it can be
    // moved or erased without a search.
    std::list<Entry*>::iterator recency;
    bool pending = true;
};

struct PreloadState {
    // Owns the entries. Each one is also in `recency`, and in `pending` until Finish has run;
    // Destroy takes it out of all three before deleting it.
    std::unordered_map<FileId, Entry*> entries;
    std::list<Entry*> recency;
    std::list<Entry*> pending;
    ModelPreloadReadyProbe probe = nullptr;
};

PreloadState& State() {
    static PreloadState s;
    return s;
}

// A probe, when set, replaces the file check completely.
int Ready(const Entry* e) {
    PreloadState& s = State();
    return s.probe ? s.probe(e->id, e->file) : FileIsReady(e->file);
}

// Creates the hidden instance once the file's data is there.
void Finish(Entry* e) {
    if (!e->pending || !Ready(e)) return;
    wchar_t name[kFilePackedNameSize];
    FileIdToName(e->id, name);
    e->model = ModelCreateAt(name, {0, 0, 0});
    // Cleared whatever ModelCreateAt returned, so creation is tried once per entry. The file stays
    // open until after that call.
    e->pending = false;
    State().pending.remove(e);
    if (e->file != HFile::None) HandleClose(e->file);
    e->file = HFile::None;
}

void Destroy(Entry* e) {
    PreloadState& s = State();
    if (e->file != HFile::None) HandleClose(e->file);
    if (e->model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(e->model));
    if (e->pending) s.pending.remove(e);
    s.recency.erase(e->recency);
    s.entries.erase(e->id);
    delete e;
}

} // namespace

// Returns 1 when there is nothing to wait for, which includes names without a file id, geometry
// already cached and missing files, and 0 while the entry has no model.
uint32_t ModelPreload(const wchar_t* name) {
    PreloadState& s = State();
    const FileId id = name ? FileIdFromName(name) : 0;
    if (!id) return 1;
    auto found = s.entries.find(id);
    if (found != s.entries.end()) {
        Entry* e = found->second;
        if (e->model == HModel::None) Finish(e);
        // A repeated request moves the entry to the back, making it the last to be evicted.
        s.recency.splice(s.recency.end(), s.recency, e->recency);
        return e->model != HModel::None ? 1 : 0;
    }
    if (ModelCacheContains(kModelKindGeometry, name) || !FileExistsId(HArchive::None, id, MDL_STREAM_BLOATED_MODEL))
        return 1;
    int error = 0;
    HFile file = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_BLOATED_MODEL, kFileAccessRead, &error);
    // A file that cannot be opened is left to the normal creation, which reports it.
    if (file == HFile::None) return 1;
    Entry* e = new Entry;
    e->id = id;
    e->file = file;
    s.entries.emplace(id, e);
    e->recency = s.recency.insert(s.recency.end(), e);
    s.pending.push_back(e);
    // Data that is ready at once gives a result of 1 in this same call.
    Finish(e);
    return e->model != HModel::None ? 1 : 0;
}

void ModelPreloadUpdate() {
    PreloadState& s = State();
    for (auto it = s.pending.begin(); it != s.pending.end();) {
        // The iterator moves on first, because Finish may remove this entry from the list and
        // invalidate its position.
        Entry* e = *it++;
        Finish(e);
    }
    // Evicts from the least recently requested end: with 35 entries and the oldest still pending,
    // the next three finished ones go.
    for (auto it = s.recency.begin(); it != s.recency.end() && s.entries.size() > kKeptEntries;) {
        Entry* e = *it++;
        if (!e->pending) Destroy(e);
    }
}

void ModelPreloadShutdown() {
    PreloadState& s = State();
    while (!s.recency.empty()) Destroy(s.recency.front());
}

uint32_t ModelPreloadCount() { return uint32_t(State().entries.size()); }

// With `loaded` zero, an entry still waiting for its data counts too.
uint32_t ModelPreloadHas(FileId id, uint32_t loaded) {
    auto found = State().entries.find(id);
    if (found == State().entries.end()) return 0;
    return !loaded || found->second->model != HModel::None ? 1 : 0;
}

void ModelPreloadSetReadyProbe(ModelPreloadReadyProbe probe) { State().probe = probe; }
