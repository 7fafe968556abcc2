// The model cache and the loading of its records.
#include "Engine/Model/MdlCache.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlSkeleton.h"
#include "Engine/Model/MdlTest.h"
#include "Engine/Model/MdlTexSets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Names compare ignoring ASCII case only.
struct Key {
    uint32_t kind;
    std::wstring name;
    // Kind is compared first, so a geometry and an animation of the same file are two separate
    // records that never match each other.
    bool operator<(const Key& o) const {
        if (kind != o.kind) return kind < o.kind;
        return StrCompareIW(name.c_str(), o.name.c_str()) < 0;
    }
};

// The map owns the records through unique_ptr, so the raw pointers handed out stay valid while
// other records are inserted or erased. They end only when their own entry is erased.
std::map<Key, std::unique_ptr<ModelCacheEntry>>& Cache() {
    static std::map<Key, std::unique_ptr<ModelCacheEntry>> cache;
    return cache;
}

// Records whose last reference went, oldest first.
std::vector<ModelCacheEntry*>& Pending() {
    // Holds plain pointers into the cache, so a record must leave this list before it is freed.
    // Every release appends with the same 1000 ms delay, which keeps the list sorted by deadline.
    static std::vector<ModelCacheEntry*> pending;
    return pending;
}
uint32_t s_keepCache = 0;
uint32_t s_mapFlag = 0;
bool s_emptying = false; // the whole cache goes: records do not release each other

// The pending flag spares the list scan for records that are not waiting. Removal keeps the order
// of the others, on which the purge relies.
void Unpend(ModelCacheEntry* e) {
    if (!e->pending) return;
    auto& p = Pending();
    p.erase(std::remove(p.begin(), p.end(), e), p.end());
    e->pending = false;
}

// Adds no reference and does not take the record off the pending list, so the result may be one
// that the next purge frees.
ModelCacheEntry* Find(uint32_t kind, const wchar_t* name) {
    auto it = Cache().find({kind, name});
    return it == Cache().end() ? nullptr : it->second.get();
}

// Call only after Find gave null: assigning to an existing key would destroy the record already
// there, whoever still points to it.
template <class T>
T* Create(uint32_t kind, const wchar_t* name) {
    auto record = std::make_unique<T>();
    record->kind = kind;
    record->name = name;
    T* out = record.get();
    Cache()[{kind, name}] = std::move(record);
    return out;
}

// The whole of an open file (from its start).
std::vector<uint8_t> ReadAll(HFile f) {
    // The bytes are copied so that they outlive both the file's buffer and its handle. A failed
    // read gives an empty vector, the same as an empty file.
    uint32_t size = 0;
    void* data = FileReadAll(f, &size);
    std::vector<uint8_t> out;
    if (data) {
        out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        FileReleaseData(f, data);
    }
    return out;
}

// Expands a packed file id again from its stored stream.
void Rebloat(const wchar_t* name) {
    // A name without a file id has no stored stream to expand, so nothing happens. The other
    // failures are silent too; the caller finds out when it reads the expanded stream again.
    FileId id = FileIdFromName(name);
    if (!id) return;
    int err = 0;
    HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_STORED_MODEL, kFileAccessRead, &err);
    if (f == HFile::None) return;
    std::vector<uint8_t> stored = ReadAll(f);
    HandleClose(f);
    if (!stored.empty()) MdlBloat(id, uint32_t(stored.size()), stored.data(), nullptr);
}

} // namespace

void ModelApplyFlatOrTiny(const ModelGeometry* g, ModelAnimation* a) {
    if (g->geosetRecords.empty() || !(a->data.flags & kModelAnimFlagBounded)) return;
    const ModelBoundsRec& b = a->data.bounds[0];
    bool flat = std::fabs(b.top - b.bottom) < 2.0f;
    const size_t parts = g->geosetRecords.size() + g->emitterCount + g->clothRecords.size() + g->lightningCount +
                         g->streakCount;
    // The size test applies only to a model with one part in all. As there is at least one geoset
    // here, that part is the geoset, and the loop runs once: a level2Count of 299 clears the flag,
    // 300 keeps it.
    if (!flat && parts == 1) {
        uint64_t lowest = 0;
        for (const ModelRecordRef& r : g->geosetRecords) {
            MdlGeoset head;
            // The head is copied out because a record offset in the raw buffer need not be aligned
            // for the struct.
            std::memcpy(&head, g->geosets.data() + r.offset, sizeof head);
            lowest += head.level2Count;
        }
        flat = lowest <= 299;
    }
    if (flat) a->data.flags &= ~kModelAnimFlagBounded;
}

void ModelGeometry::Clear() {
    const uint32_t keep = flags & kModelGeoFlagFromPath;
    ModelTexReleaseGeometry(this);
    ModelGeometryData::Clear();
    textureNames.clear();
    materialNames.clear();
    flags = keep;
}

ModelGeometry::~ModelGeometry() {
    ModelTexReleaseGeometry(this);
    ModelGeometryData::Clear();
}

ModelAnimation::~ModelAnimation() {
    // While the whole cache is being emptied, the animation files may already be destroyed, so
    // releasing them would touch freed memory or put dying records back on the pending list.
    if (!s_emptying) Clear();
}

void ModelAnimation::Clear() {
    data.Clear();
    names.clear();
    modelNames.clear();
    animFileNames.clear();
    // The list and the pristine pointer are detached before anything is released, so the record is
    // already empty by then and a second Clear releases nothing twice.
    std::vector<ModelAnimation*> files;
    files.swap(animFiles);
    ModelAnimation* copied = pristine;
    pristine = nullptr;
    for (ModelAnimation* a : files) {
        if (!a) continue;
        if (copied)
            delete a; // a private copy of the file
        else
            ModelCacheRelease(a, 0);
    }
    // Released last and with the delay. Each deleted file copy has by then dropped the reference
    // on its own record in the same way, through its destructor.
    if (copied) ModelCacheRelease(copied, 0);
}

namespace {

// Leaves name, references, animFiles and pristine alone, so a restore can overwrite the contents
// without losing the file copies or the reference held.
void CopyContents(ModelAnimation* to, const ModelAnimation* from) {
    to->data = from->data;
    to->names = from->names;
    to->modelNames = from->modelNames;
    to->animFileNames = from->animFileNames;
}

} // namespace

ModelAnimation* ModelAnimationCopy(ModelAnimation* shared) {
    auto* copy = new ModelAnimation();
    copy->kind = kModelKindAnimation;
    copy->name = shared->name;
    copy->refs = 1;
    CopyContents(copy, shared);
    copy->pristine = shared;
    ModelCacheAddRef(shared);
    // Goes one level deep: a file's copy gets its contents but no animation files of its own. A
    // null slot is copied as null, so the indices still match animFileNames.
    for (ModelAnimation* file : shared->animFiles) {
        ModelAnimation* fileCopy = nullptr;
        if (file) {
            fileCopy = new ModelAnimation();
            fileCopy->kind = kModelKindAnimation;
            fileCopy->name = file->name;
            fileCopy->refs = 1;
            CopyContents(fileCopy, file);
            fileCopy->pristine = file;
            ModelCacheAddRef(file);
        }
        copy->animFiles.push_back(fileCopy);
    }
    return copy;
}

// Does nothing for a shared record, which has no pristine. The copies are refilled in place, so
// pointers to them stay valid.
void ModelAnimationRestore(ModelAnimation* copy) {
    if (!copy->pristine) return;
    CopyContents(copy, copy->pristine);
    for (ModelAnimation* file : copy->animFiles)
        if (file && file->pristine) CopyContents(file, file->pristine);
}

std::vector<std::wstring> ModelReadNameList(HRiff riff, uint32_t chunk) {
    uint32_t size = 0;
    const uint8_t* p = static_cast<const uint8_t*>(RiffGetChunk(riff, chunk, &size));
    std::vector<std::wstring> names;
    if (!p) return names;
    MdlCursor c = {p, p + size};
    uint32_t n = 0;
    // Every name takes at least its two-byte terminator, which bounds the count before the loop:
    // with 8 bytes left, a count of 5 is refused because 5 > 4.
    bool ok = c.U32(&n) && n <= c.Left() / 2;
    for (uint32_t i = 0; ok && i < n; ++i) {
        std::wstring name;
        uint32_t ch = 0;
        while ((ok = c.U16(&ch)) && ch) name.push_back(wchar_t(ch));
        names.push_back(name);
    }
    RiffReleaseChunk(riff, chunk);
    if (!ok) names.clear();
    return names;
}

uint32_t ModelGeometryRead(ModelGeometry* g, const wchar_t* name, HRiff riff) {
    // The name lists come first because the parser is given their sizes. A file without a geometry
    // chunk counts as loaded and leaves the geometry empty.
    g->textureNames = ModelReadNameList(riff, MdlChunkTextureNames);
    g->materialNames = ModelReadNameList(riff, MdlChunkMaterialNames);
    uint32_t size = 0;
    const uint8_t* p = static_cast<const uint8_t*>(RiffGetChunk(riff, MdlChunkGeometry, &size));
    const uint32_t code = p ? ModelGeometryParse(p, size, uint32_t(g->textureNames.size()),
                                                 uint32_t(g->materialNames.size()), g)
                            : kModelLoadOk;
    if (p) RiffReleaseChunk(riff, MdlChunkGeometry);
    if (code) {
        ModelLogLoadFailure(name, code);
        g->Clear();
    }
    // Set after a possible Clear and also when parsing failed, so an empty record still tells that
    // it came from a path.
    if (!FileIdFromName(name)) g->flags |= kModelGeoFlagFromPath;
    return code;
}

uint32_t ModelAnimationRead(ModelAnimation* a, const wchar_t* name, HRiff riff) {
    a->names = ModelReadNameList(riff, MdlChunkAnimNames);
    a->animFileNames = ModelReadNameList(riff, MdlChunkAnimFileNames);
    // The slots start as null so that a Clear after a failure partway releases just the files
    // already referenced.
    a->animFiles.assign(a->animFileNames.size(), nullptr);
    a->modelNames = ModelReadNameList(riff, MdlChunkModelNames);
    uint32_t size = 0;
    const uint8_t* p = static_cast<const uint8_t*>(RiffGetChunk(riff, MdlChunkAnimation, &size));
    uint32_t code = p ? ModelAnimationParse(p, size, &a->data) : kModelLoadOk;
    if (p) RiffReleaseChunk(riff, MdlChunkAnimation);
    if (!code)
        code = ModelAnimationCheckNames(a->data, uint32_t(a->names.size()), uint32_t(a->modelNames.size()));
    if (code) {
        ModelLogLoadFailure(name, code);
        a->Clear();
        return code;
    }
    // Each file is loaded through the cache, so this function can run again inside ModelFileLoad
    // for the file's own animation files.
    for (size_t i = 0; i < a->animFileNames.size(); ++i) {
        std::wstring resolved;
        ModelAnimation* file = nullptr;
        // Names are joined to the model's folder only when they are plain relative names.
        if (MdlResolveName(a->animFileNames[i].c_str(), name, &resolved))
            ModelFileLoad(resolved.c_str(), nullptr, &file, nullptr);
        if (!file || file->data.sequences.empty()) {
            ModelLogLoadFailure(name, kModelLoadAnimFile);
            // A record that nobody references and that is not pending would never be purged, and
            // later lookups would keep finding it empty. Removing it lets the next attempt read
            // the file again.
            if (file && !file->refs && !file->pending) ModelCacheRemove(file);
            a->Clear();
            return kModelLoadTrailing;
        }
        ModelCacheAddRef(file);
        a->animFiles[i] = file;
    }
    return kModelLoadOk;
}

// The returned records carry no reference for the caller, who must add one to keep them. A record
// that fails to load stays in the cache empty, and later calls return it without another attempt.
void ModelFileLoad(const wchar_t* name, ModelGeometry** geometry, ModelAnimation** animation, HFile* file) {
    if (file) *file = HFile::None;
    ModelGeometry* g = nullptr;
    ModelAnimation* a = nullptr;
    if (geometry) {
        *geometry = static_cast<ModelGeometry*>(Find(kModelKindGeometry, name));
        if (!*geometry) *geometry = g = Create<ModelGeometry>(kModelKindGeometry, name);
    }
    if (animation) {
        *animation = static_cast<ModelAnimation*>(Find(kModelKindAnimation, name));
        if (!*animation) *animation = a = Create<ModelAnimation>(kModelKindAnimation, name);
    }
    // When every record asked for already exists, the stream is not opened and *file stays None.
    if (!g && !a) return;
    HFile f = ModelFileOpenBloated(name, kFileAccessRead);
    if (f == HFile::None) return;
    std::vector<uint8_t> data = ReadAll(f);
    const uint32_t type = RiffGetType(uint32_t(data.size()), data.data());
    HRiff riff = type == 2 || type == 5 ? RiffOpen(0, uint32_t(data.size()), data.data()) : HRiff::None;
    if (riff == HRiff::None) {
        LogPrintfA(LogProblem, "Model: invalid model file '%S'", MdlShownName(name).c_str());
    } else {
        // The animation is read before the geometry because its failure can replace the stream;
        // the geometry then comes from the new expansion, and both records match.
        if (a && ModelAnimationRead(a, name, riff) != kModelLoadOk) {
            LogPrintfA(LogInfo, "Model: rebloating '%S'", MdlShownName(name).c_str());
            a->Clear();
            RiffClose(riff);
            riff = HRiff::None;
            Rebloat(name);
            // The stream is opened again: the expansion has just replaced it.
            HandleClose(f);
            f = ModelFileOpenBloated(name, kFileAccessRead | kModelOpenNoRebuild);
            data = f == HFile::None ? std::vector<uint8_t>() : ReadAll(f);
            riff = RiffOpen(0, uint32_t(data.size()), data.data());
            if (riff != HRiff::None) ModelAnimationRead(a, name, riff);
        }
        if (g && riff != HRiff::None) ModelGeometryRead(g, name, riff);
        if (riff != HRiff::None) RiffClose(riff);
        // Needs both records created by this call. If only one was new, the bounded flag stays as
        // it was.
        if (g && a) ModelApplyFlatOrTiny(g, a);
    }
    if (file)
        *file = f;
    else if (f != HFile::None)
        HandleClose(f);
}

uint32_t ModelCacheContains(uint32_t kind, const wchar_t* name) { return Find(kind, name) ? 1 : 0; }

// Searches by pointer, so a private copy outside the cache is left alone. The references are not
// checked, and the entry must not be used afterwards.
void ModelCacheRemove(ModelCacheEntry* entry) {
    Unpend(entry);
    for (auto it = Cache().begin(); it != Cache().end(); ++it)
        if (it->second.get() == entry) {
            // Erasing an animation runs its destructor, which releases its files with the delay.
            // That only appends to the pending list, so the map does not change during the erase.
            Cache().erase(it);
            return;
        }
}

// Frees the records whatever their reference counts, so no pointer to one may be used afterwards.
void ModelCacheEmpty() {
    s_emptying = true;
    Pending().clear();
    Cache().clear();
    s_emptying = false;
}

void ModelCacheAddRef(ModelCacheEntry* entry) {
    Unpend(entry);
    ++entry->refs;
}

void ModelCacheRelease(ModelCacheEntry* entry, uint32_t immediate) {
    if (!entry->refs) {
        LogPrintfA(LogProblem, "Model: released a record without references");
        return;
    }
    if (--entry->refs) return;
    if (immediate) {
        ModelCacheRemove(entry);
        return;
    }
    // The sum may wrap past 32 bits; the purge compares by signed difference to allow for it.
    entry->deadline = TimeGetMs() + 1000;
    entry->pending = true;
    Pending().push_back(entry);
}

void ModelCachePurge(uint32_t all) {
    // Destroying a record may release others (its animation files), which join the list's tail.
    while (!Pending().empty()) {
        ModelCacheEntry* e = Pending().front();
        // With a deadline of 0x100 just after the wrap and a clock of 0xFFFFFF00, the difference
        // is -512, so the record still waits. The first one not yet due ends the loop, as those
        // behind it are due no earlier.
        if (!all && int32_t(TimeGetMs() - e->deadline) <= 0) break;
        ModelCacheRemove(e);
    }
}

// The flag is only stored here; releasing and purging do not look at it.
void ModelSetKeepCache(uint32_t flag) { s_keepCache = flag; }
uint32_t ModelGetKeepCache() { return s_keepCache; }

void ModelSetMapFlag(uint32_t flag) {
    // Setting the same value again leaves the pending records to their deadlines.
    if (flag == s_mapFlag) return;
    // The records no instance holds go; those of live models (the interface's, a scene's) stay.
    ModelCachePurge(1);
    s_mapFlag = flag;
}
uint32_t ModelGetMapFlag() { return s_mapFlag; }
