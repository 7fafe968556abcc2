// GrMatFile: material files. Layout (little-endian): "TMAT", u32 version 4, then chunks
// {u32 tag, u32 size, size bytes}. "GRMT" (24 bytes) is the header: texture-coordinate set
// count, expected texture count, expected transform-index count, sort-order code, u16 flags,
// u16 cube-texture mask and four u32 residency masks (one per shader quality). "GRSN" holds the
// stages: u32 n, then five u32 offsets, each counted from its own field, of n-entry arrays:
// operations, coordinate sources, transform entries, texture flags and texture indices. "DX9S"
// holds precompiled shaders that only the Direct3D 9 back end reads.
//
// Files are read in the background (one step per pending file and frame) or at once when a
// material needs them; every offset, size, count and index is checked against the bytes before
// use, and a file that fails makes its materials invalid with a log line.
#include "Base/rtl/Handle.h"
#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrMatLocal.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTest.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr char kSource[] = "GrMat";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kTagHeader = GrDdiChunkTag("GRMT");
constexpr uint32_t kTagStages = GrDdiChunkTag("GRSN");
constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kStageHeaderBytes = 24;
constexpr uint32_t kMaxTextures = 32; // texture masks are 32 bits
constexpr uint32_t kMaxSets = 8;


uint32_t Mix(uint32_t h, uint32_t v) { return (h * 0x01000193u) ^ v; }
// Folds a pointer into 32 bits. The widening to 64 bits comes before the shift because shifting a
// 32-bit value by 32 is undefined; with 32-bit pointers the upper half is then simply zero.
uint32_t PtrBits(const void* p) {
    auto v = reinterpret_cast<uintptr_t>(p);
    return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
}

// ---- Conversions from the file's numbering ----------------------------------------------------

uint32_t ConvertOp(uint32_t op) {
    static const uint8_t kOps[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
    return op < 16 ? kOps[op] : 0;
}

// Moves the file's stage flags to their runtime places, then drops combinations that contradict
// each other. ParseStages and GetPass both go through here, so they judge a stage by the same
// bits.
uint32_t ConvertFlags(uint32_t f) {
    uint32_t r = f & 0x3;
    if (f & 0x200000) r |= 0x4;
    r |= (f & 0x7FFC) << 1; // 0x4 .. 0x4000 move one place up
    if (f & 0x10000) r |= 0x20000;
    if (f & 0x20000) r |= 0x40000;
    if (f & 0x100000) r |= 0x200000;
    uint32_t kinds = r & 0x7;
    // At most one of the three low bits may remain; kinds & (kinds - 1) is nonzero when two or
    // more are set, and then all three go.
    if (kinds & (kinds - 1)) r &= ~0x7u;
    if ((r & 0x28) == 0x28) r &= ~0x28u;
    if ((r & 0x50) == 0x50) r &= ~0x50u;
    // The low three bits and the 0x78 group need each other, so these tests come after the
    // conflicts are cleared. File flags 0x15 become 0x29; the 0x28 pair cancels to leave 0x1,
    // which now has no partner, and the result is 0.
    if (!(r & 0x7)) r &= ~0x78u;
    if (!(r & 0x78)) r &= ~0x7u;
    return r;
}

// Values from -3 up pass unchanged; anything lower becomes -2, so -4 gives -2.
int32_t ConvertCoord(int32_t c) { return (c >= -3) ? c : -2; }

// Maps the header's code to a sort order by table: code 4 gives 7, and codes from 12 up fall back
// to 2.
uint32_t SortOrderOf(uint32_t code) {
    static const uint8_t kOrders[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    return code < 12 ? kOrders[code] : 2;
}

// The mapping cannot be reversed: 0x2 and 0x4 give the same bit, and 0x8 sets two bits, one of
// which 0x40 also sets alone. Header flags 0x9 give 0x304000.
uint32_t HeaderStateBits(uint32_t f) {
    uint32_t s = 0;
    if (f & 0x1) s |= 0x4000;
    if (f & 0x6) s |= 0x80000;
    if (f & 0x8) s |= 0x300000;
    if (f & 0x10) s |= 0x40000000;
    if (f & 0x20) s |= 0x20000;
    if (f & 0x40) s |= 0x100000;
    if (f & 0x80) s |= 0x4000000;
    if (f & 0x100) s |= 0x400000;
    return s;
}

// ---- Sources: the files being read ------------------------------------------------------------

// Built on first use and never destroyed, like the texture caches: materials released at exit
// still unlink their sources safely.
std::list<GrMatSource*>& PendingList() {
    static std::list<GrMatSource*>& list = *new std::list<GrMatSource*>;
    return list;
}
std::unordered_map<std::wstring, GrMatSource*>& SourcesByName() {
    static std::unordered_map<std::wstring, GrMatSource*>& map = *new std::unordered_map<std::wstring, GrMatSource*>;
    return map;
}
GrMatCache<GrMatData>& BodyCache() {
    static GrMatCache<GrMatData> cache;
    return cache;
}

bool IsPackedName(const wchar_t* name) { return FileIdFromName(name) != 0; }

// The name as messages show it: the path as given, or the packed file id.
std::wstring ShownName(const GrMatSource* s) {
    if (!IsPackedName(s->name.c_str())) return s->name;
    wchar_t text[16];
    // The width of 8 counts the 0x prefix, so id 0x12AB shows as 0x0012ab. The longest result is
    // ten characters, which fits the buffer with its terminator.
    std::swprintf(text, 16, L"%#08x", FileIdFromName(s->name.c_str()));
    return text;
}
std::wstring ShownName(const GrMatData* d) { return d->source ? ShownName(d->source) : L"(embedded)"; }

// pendingAt means something only while pending is true, so the flag guards the erase and a second
// call does nothing. Changes to other list entries leave the stored iterator valid, as std::list
// guarantees.
void RemovePending(GrMatSource* s) {
    if (!s->pending) return;
    PendingList().erase(s->pendingAt);
    s->pending = false;
}

// Also moves a source that is already pending to the end of the list, since it is taken out first;
// a source is therefore in the list at most once.
void AppendPending(GrMatSource* s) {
    RemovePending(s);
    s->pendingAt = PendingList().insert(PendingList().end(), s);
    s->pending = true;
}

void CloseFile(GrMatSource* s) {
    if (s->file == HFile::None) return;
    HandleClose(s->file);
    s->file = HFile::None;
}

// Unlinks the source from the pending list, the name map and its data object before deleting it.
// The data object lives on with the bytes it has and no source, so GrMatDataLoad then has nothing
// to do for it. A later request for the same name starts a new source.
void DestroySource(GrMatSource* s) {
    RemovePending(s);
    CloseFile(s);
    auto it = SourcesByName().find(s->name);
    if (it != SourcesByName().end() && it->second == s) SourcesByName().erase(it);
    if (s->data) s->data->source = nullptr;
    delete s;
}

// One read step: 0 only when a disk file does not exist (logged); 1 otherwise, also when the
// file was refused (logged, the bytes stay as they were) or must still be waited for.
uint32_t LoadStep(GrMatSource* s, bool blocking) {
    // A source that was read, refused or given up is no longer pending, which makes repeated
    // GrMatDataLoad calls cheap and keeps a refused file from being logged again.
    if (!s->pending) return 1;
    if (s->file == HFile::None) {
        s->file = FileOpen(s->name.c_str(), kFileAccessRead, nullptr);
        if (s->file == HFile::None) {
            RemovePending(s);
            if (IsPackedName(s->name.c_str())) return 1; // may still come with the downloader
            LogPrintfW(LogProblem, L"Material '%s' file not found", s->name.c_str());
            return 0;
        }
        // Opening succeeded, so the source goes behind the others still waiting. It stays pending
        // until the bytes have been read.
        AppendPending(s);
    }
    // Only the background step asks whether the file is ready and leaves it for a later call; a
    // blocking call goes straight on to the read.
    if (!blocking && !FileIsReady(s->file)) return 1;
    uint32_t size = 0;
    void* bytes = FileReadAll(s->file, &size);
    const auto* p = static_cast<const uint8_t*>(bytes);
    const char* why = nullptr;
    // The size test comes first because the signature and version tests read the first eight
    // bytes.
    if (!p || size < 8)
        why = "No or insufficient data";
    else if (std::memcmp(p, "TMAT", 4) != 0)
        why = "Incorrect signature";
    else if (LeLoad32(p + 4) != 4)
        why = "Incorrect version";
    if (why)
        LogPrintfA(LogProblem, "Failed to load material from '%S': %s", ShownName(s).c_str(), why);
    else
        s->data->bytes = Array<uint8_t>(p, size);
    // The data object has its own copy by now. The buffer is released while the handle is still
    // open, since the release call needs it.
    if (bytes) FileReleaseData(s->file, bytes);
    CloseFile(s);
    RemovePending(s);
    return 1;
}

// ---- Whole-file checks ---------------------------------------------------------------------------

// Every chunk lies inside the bytes (fewer than eight bytes after the last one are ignored).
bool ChunksInside(const GrMatData* d, const char** why) {
    uint64_t end = d->bytes.Count();
    if (end < 16) return true; // no chunks at all
    const uint8_t* body = d->bytes.Data();
    for (uint64_t at = 8; at + 8 <= end;) {
        uint64_t next = at + 8 + LeLoad32(body + at + 4);
        if (next > end) {
            *why = "a chunk runs past the end of the file";
            return false;
        }
        at = next;
    }
    return true;
}

// The header's ranges as every material over the file needs them.
bool HeaderUsable(const GrMatData* d, uint32_t transformCount) {
    uint32_t size = 0;
    const uint8_t* h = GrMatFindChunk(d, kTagHeader, &size);
    // h points at the chunk's tag, so h[8] is the first data byte. The size excludes the eight
    // bytes of tag and size, and 24 data bytes reach to h + 32, the end of the four masks. The
    // size is tested before the bytes are read.
    return h && size >= kHeaderBytes && h[8] <= kMaxSets && h[10] <= kMaxSets && h[9] <= kMaxTextures &&
           h[10] <= transformCount;
}

// ---- The stage chunk ----------------------------------------------------------------------------

struct Stages {
    uint32_t n = 0;
    const uint8_t* ops = nullptr;
    const uint8_t* coords = nullptr;
    const uint8_t* transforms = nullptr;
    const uint8_t* flags = nullptr;
    const uint8_t* textures = nullptr;
};

// The stage chunk's arrays, checked against the bytes, the header's texture count and the
// transform indices given. Returns false with the reason (null when there is no stage chunk).
bool ParseStages(const GrMatData* d, uint32_t transformCount, Stages* out, const char** why) {
    *why = nullptr;
    uint32_t size = 0;
    const uint8_t* c = GrMatFindChunk(d, kTagStages, &size);
    if (!c) return false;
    uint32_t headerSize = 0;
    const uint8_t* h = GrMatFindChunk(d, kTagHeader, &headerSize);
    if (!h || headerSize < kHeaderBytes) {
        *why = "no header chunk";
        return false;
    }
    uint32_t expected = h[9];
    if (size < kStageHeaderBytes) {
        *why = "the stage chunk is too short";
        return false;
    }
    uint32_t n = LeLoad32(c + 8);
    if (n == 0) {
        *why = "the stage chunk has no stages";
        return false;
    }
    // This cap also keeps n within the fixed ops and flags arrays of GetPass.
    if (n > kMaxTextures) {
        *why = "the stage chunk names more than 32 textures";
        return false;
    }
    const uint8_t* body = d->bytes.Data();
    uint64_t end = d->bytes.Count();
    const uint8_t* arrays[5];
    for (uint32_t i = 0; i < 5; ++i) {
        // Each offset counts from the field that holds it. With the chunk at 40, the first field
        // is at 52, and a stored 20 puts the array at 72, right behind the 24 header bytes. The
        // arrays must lie inside the file but need not lie inside this chunk.
        uint64_t field = static_cast<uint64_t>(c - body) + 12 + 4 * i;
        uint64_t start = field + LeLoad32(c + 12 + 4 * i);
        if (start + 4ull * n > end) {
            *why = "a stage array lies outside the file";
            return false;
        }
        arrays[i] = body + start;
    }
    out->n = n;
    out->ops = arrays[0];
    out->coords = arrays[1];
    out->transforms = arrays[2];
    out->flags = arrays[3];
    out->textures = arrays[4];
    for (uint32_t e = 0; e < n; ++e) {
        int32_t t = static_cast<int32_t>(LeLoad32(out->transforms + 4 * e));
        // -1 means no transform and must be tested first, because its low byte would read as index
        // 255. Otherwise only the low byte counts: 0x102 names entry 2.
        if (t != -1 && (static_cast<uint32_t>(t) & 0xFF) >= transformCount) {
            *why = "a stage names a texture transform that was not given";
            return false;
        }
        // Secondary stages have no texture, so their texture entry is left unchecked. The test
        // uses the converted flags, after contradictory bits are gone.
        if (ConvertFlags(LeLoad32(out->flags + 4 * e)) & kGrStageSecondary) continue; // no texture
        uint32_t texture = LeLoad32(out->textures + 4 * e);
        if (texture >= expected) {
            *why = "a stage names a texture the header does not count";
            return false;
        }
    }
    return true;
}

// ---- File-based implementations ------------------------------------------------------------------

class FileImpl final : public GrMatImpl {
public:
    FileImpl() : GrMatImpl(kGrMatFile) {}
    // Retire takes the object out of the cache before the data reference goes, so a lookup cannot
    // compare against released data.
    ~FileImpl() override {
        Retire();
        data->Release();
    }

    // Loads the file, checks it, converts the stage arrays and lets GrStageSplit cut out the
    // records of one pass; then the file's own values are filled in. The checks run on each call,
    // so a broken file, or one without a stage chunk, gives 0 even if GrMatCheck has not run.
    uint32_t GetPass(uint32_t pass, uint32_t* limits, GrStageRecord* records, uint32_t* lastPass) override {
        GrMatDataLoad(data);
        Stages st;
        const char* why = nullptr;
        if (!ChunksInside(data, &why) || !HeaderUsable(data, transforms.Count())) return 0;
        if (!ParseStages(data, transforms.Count(), &st, &why)) return 0;
        uint32_t ops[kMaxTextures], flags[kMaxTextures];
        for (uint32_t e = 0; e < st.n; ++e) {
            ops[e] = ConvertOp(LeLoad32(st.ops + 4 * e));
            flags[e] = ConvertFlags(LeLoad32(st.flags + 4 * e));
        }
        if (!GrStageSplit(st.n, ops, flags, pass, limits, records, lastPass)) return 0;
        uint32_t count = limits[pass];
        GrStageFinish(records, count);
        // The last record of the pass is left as it is. Writing the test as i + 1 < count also
        // copes with a count of 0, where count - 1 would wrap to a huge number.
        for (uint32_t i = 0; i + 1 < count; ++i) {
            GrStageRecord& r = records[i];
            if (r.texture == kNone) continue;
            // Up to here the record's texture field holds a stage index. It is saved before the
            // field is overwritten with the texture index, because the coordinate source and the
            // transform are looked up by the same stage.
            uint32_t e = r.texture;
            ED_ASSERT(e < st.n, kSource, __LINE__);
            r.texture = LeLoad32(st.textures + 4 * e);
            r.texCoord = static_cast<uint32_t>(ConvertCoord(static_cast<int32_t>(LeLoad32(st.coords + 4 * e))));
            int32_t t = static_cast<int32_t>(LeLoad32(st.transforms + 4 * e));
            r.transform = t == -1 ? kNone : transforms[static_cast<uint32_t>(t) & 0xFF];
        }
        return 1;
    }

    // Loading alone does not fill the masks: GrMatCheck copies them from the header, and until
    // then each mask has all bits set.
    uint32_t GetTextureMask(uint32_t quality) override {
        ED_ASSERT(quality <= 3, kSource, __LINE__);
        GrMatDataLoad(data);
        return data->masks[quality];
    }

    uint32_t IsFileBased() const override { return 1; }

    GrMatData* data = nullptr; // one reference
    Array<uint32_t> transforms;
};

// Lookup key for MatchesFileKey. It borrows its pointers and lives only for the duration of one
// search.
struct FileKey {
    uint32_t state;
    const GrMatData* data;
    const uint32_t* transforms;
    uint32_t transformCount;
};

bool MatchesFileKey(const GrMatImpl& e, const void* key) {
    const auto* k = static_cast<const FileKey*>(key);
    // The variant must match before the cast to FileImpl below is valid. The comparison uses
    // keyState because GrMatCheck later adds header bits to state, which would make the object
    // impossible to find under its original key.
    if (e.variant != kGrMatFile || e.keyState != k->state) return false;
    const auto& f = static_cast<const FileImpl&>(e);
    // Comparing data pointers is enough, since equal bodies share one data object and so do
    // requests for the same file name while its source exists.
    return f.data == k->data && f.transforms.Count() == k->transformCount &&
           (k->transformCount == 0 || !std::memcmp(f.transforms.Data(), k->transforms, k->transformCount * 4));
}

// Logs why a file's material is refused.
void Refuse(const GrMatData* d, const char* why) {
    LogPrintfA(LogProblem, "Material '%S' refused: %s.", ShownName(d).c_str(), why);
}

} // namespace

// ---- Data objects -------------------------------------------------------------------------------

GrMatData::~GrMatData() {
    if (interned) BodyCache().Remove(this);
    if (source) {
        // Cleared first so that DestroySource does not write back into the object being destroyed.
        source->data = nullptr;
        DestroySource(source);
    }
}

GrMatData* GrMatDataFromBody(const void* body, uint32_t size) {
    uint32_t h = HashBytes(body, size);
    // The hash only narrows the search; size and bytes must match too, so colliding bodies stay
    // separate. Empty bodies all share one object and skip the memcmp.
    GrMatData* found = BodyCache().Find(h, [&](const GrMatData& d) {
        return d.bytes.Count() == size && (size == 0 || !std::memcmp(d.bytes.Data(), body, size));
    });
    if (found) {
        found->AddRef();
        return found;
    }
    auto* d = new (kSource, __LINE__) GrMatData;
    if (size) d->bytes = Array<uint8_t>(static_cast<const uint8_t*>(body), size);
    d->interned = true;
    BodyCache().Add(d, h);
    d->AddRef();
    return d;
}

// Neither the map nor the source holds a counted reference: the data object owns its source and
// destroys it with the last release. Names are compared as exact strings.
GrMatData* GrMatDataFromFile(const wchar_t* name) {
    auto it = SourcesByName().find(name);
    if (it != SourcesByName().end()) {
        it->second->data->AddRef();
        return it->second->data;
    }
    auto* d = new (kSource, __LINE__) GrMatData;
    d->AddRef();
    auto* s = new GrMatSource;
    s->name = name;
    s->data = d;
    d->source = s;
    SourcesByName()[s->name] = s;
    // Must come before LoadStep, which does nothing for a source that is not pending.
    AppendPending(s);
    // If the disk file is missing, the source goes but the data object is still returned, without
    // bytes. GrMatCheck then marks its materials invalid.
    if (!LoadStep(s, false)) DestroySource(s);
    return d;
}

void GrMatDataLoad(GrMatData* d) {
    if (d->source && !LoadStep(d->source, true)) DestroySource(d->source);
}

// Returns a pointer to the chunk's tag, so the data starts eight bytes further on, while size
// counts the data alone. The first chunk with the tag wins. The pointer leads into d->bytes, so
// the file must be loaded before the search.
const uint8_t* GrMatFindChunk(const GrMatData* d, uint32_t tag, uint32_t* size) {
    const uint8_t* body = d->bytes.Data();
    uint64_t end = d->bytes.Count();
    if (end < 16) return nullptr;
    uint64_t at = 8;
    while (at + 8 <= end) {
        uint32_t chunkTag = LeLoad32(body + at);
        uint32_t chunkSize = LeLoad32(body + at + 4);
        if (at + 8 + chunkSize > end) return nullptr; // runs past the end: nothing after it is trusted
        if (chunkTag == tag) {
            if (size) *size = chunkSize;
            return body + at;
        }
        at += 8 + static_cast<uint64_t>(chunkSize);
    }
    return nullptr;
}

// Picks out the flags that matter to file-based implementations; 0x81 gives 0x12. Flags that are
// neither mapped nor asserted are dropped without notice.
uint32_t GrMatFileStateFromFlags(uint32_t flags) {
    ED_ASSERT(!(flags & 0x718418), kSource, __LINE__);
    uint32_t s = 0;
    if (flags & 0x80) s |= 0x10;
    if (flags & 0x1) s |= 0x2;
    if (flags & 0x40) s |= 0x100;
    if (flags & 0x20) s |= 0x80;
    if (flags & 0x4000) s |= 0x1000;
    return s;
}

GrMatImpl* GrMatInternFileImpl(uint32_t state, GrMatData* data, const uint32_t* transforms,
                               uint32_t transformCount) {
    FileKey key{state, data, transforms, transformCount};
    // Built from the same three things MatchesFileKey compares, so equal keys reach the same hash.
    uint32_t h = Mix(Mix(state, PtrBits(data)), HashBytes(transforms, transformCount * 4));
    if (GrMatImpl* found = GrMatFindImpl(h, &MatchesFileKey, &key)) {
        found->AddRef();
        return found;
    }
    auto* impl = new (kSource, __LINE__) FileImpl;
    impl->keyState = state;
    impl->state = state;
    impl->data = data;
    data->AddRef();
    if (transformCount) impl->transforms = Array<uint32_t>(transforms, transformCount);
    // The base class's transformCount is the highest index plus one, not the number of entries:
    // indices {5, 0, 2} give 6, while transforms.Count() is 3. An index of 0xFFFFFFFF wraps to 0
    // and adds nothing.
    uint32_t largest = 0;
    for (uint32_t i = 0; i < transformCount; ++i)
        if (transforms[i] + 1 > largest) largest = transforms[i] + 1;
    impl->transformCount = largest;
    return GrMatRegisterImpl(impl, h);
}

// ---- The check of a material against its file ----------------------------------------------------

void GrMatCheck(GrMaterial* m) {
    // GrMaterial starts with validated at 1, so only a material whose flag was cleared gets past
    // this line. Its implementation must be a FileImpl, as the cast below does not check.
    if (m->validated) return;
    auto* impl = static_cast<FileImpl*>(m->impl);
    GrMatData* d = impl->data;
    d->AddRef(); // the material may move to another implementation below
    GrMatDataLoad(d);
    bool ok = true;
    uint32_t size = 0;
    const char* broken = nullptr;
    const uint8_t* h = GrMatFindChunk(d, kTagHeader, &size);
    if (!ChunksInside(d, &broken)) {
        Refuse(d, broken);
        ok = false;
    } else if (!h) {
        if (d->bytes.Count()) Refuse(d, "it has no header chunk"); // an unread file was reported already
        ok = false;
    } else if (size < kHeaderBytes) {
        Refuse(d, "its header chunk is too short");
        ok = false;
    }
    uint32_t headerFlags = 0;
    if (ok) {
        uint32_t coordSets = h[8], transformSets = h[10];
        headerFlags = LeLoad16(h + 12);
        if (coordSets > kMaxSets) {
            LogReport(LogDetail, kSource, __LINE__, "Material texArrayRange %u invalid.", coordSets);
            ok = false;
        } else if (transformSets > kMaxSets) {
            LogReport(LogDetail, kSource, __LINE__, "Material texTransformRange %u invalid.", transformSets);
            ok = false;
        } else {
            // These values go into the implementation and the data object, which other materials
            // may share. Repeating the check for another material is harmless, as the same file
            // gives the same bits and masks.
            impl->texCoordCount = coordSets;
            impl->state |= HeaderStateBits(headerFlags);
            for (uint32_t q = 0; q < 4; ++q) d->masks[q] = LeLoad32(h + 16 + 4 * q);
        }
    }
    if (ok) {
        uint32_t expected = h[9];
        uint32_t given = m->list->refs.Count();
        if (expected > kMaxTextures) {
            Refuse(d, "it names more than 32 textures");
            ok = false;
        } else if (expected != given) {
            LogReport(LogDetail, kSource, __LINE__, "Material expected %u textures but got %u.", expected, given);
            // Surplus textures are only logged; too few make the material invalid. With 3
            // expected, 4 pass and 2 fail. The transform indices below follow the same rule.
            if (given < expected) ok = false;
        }
        uint32_t collage = LeLoad16(h + 14);
        if (collage != m->list->cubeMask) {
            if (d->source)
                LogPrintfA(LogProblem, "Material '%S' texture types 0x%x don't match collage 0x%x!",
                           ShownName(d).c_str(), collage, m->list->cubeMask);
            else
                LogPrintfA(LogProblem, "Embedded material texture types 0x%x don't match collage 0x%x!", collage,
                           m->list->cubeMask);
        }
        uint32_t expectedTransforms = h[10];
        uint32_t givenTransforms = impl->transforms.Count();
        if (expectedTransforms != givenTransforms) {
            LogReport(LogDetail, kSource, __LINE__, "Material %S expected %u texture transform indices but got %u.",
                      ShownName(d).c_str(), expectedTransforms, givenTransforms);
            if (givenTransforms < expectedTransforms) ok = false;
        }
    }
    if (ok) {
        Stages st;
        const char* why = nullptr;
        // A false result without a reason means there is no stage chunk, which is accepted here.
        if (!ParseStages(d, impl->transforms.Count(), &st, &why) && why) {
            Refuse(d, why);
            ok = false;
        }
    }
    if (ok) {
        m->sortOrder = SortOrderOf(h[11]);
        uint32_t wanted = GrMatFileStateFromFlags(m->flags) | HeaderStateBits(headerFlags);
        // The header bits are already in impl->state, so this differs only if the implementation's
        // other bits do not fit the material's flags. With flags 0x81 and header flags 0x1 the
        // wanted state is 0x4012; an implementation holding 0x4010 is exchanged.
        if (impl->state != wanted) {
            GrMatImpl* other = GrMatInternFileImpl(wanted, d, impl->transforms.Data(), impl->transforms.Count());
            other->state = wanted;
            other->texCoordCount = h[8];
            // The old implementation may be destroyed here, so impl must not be used afterwards.
            // The Release below gives back the reference that GrMatInternFileImpl handed out.
            GrMatSetImpl(m, other);
            other->Release();
        }
    } else {
        m->valid = 0;
    }
    // Set for failures too, so a refused material is not checked and logged again; the verdict is
    // in valid.
    m->validated = 1;
    d->Release();
}

// ---- Pumping and the chunk callback -----------------------------------------------------------------

void GrMaterialPumpLoads() {
    // Works on a copy because LoadStep takes sources out of the list and puts newly opened ones at
    // its end. Walking the list itself could lose its place or step the same source twice.
    std::vector<GrMatSource*> pending(PendingList().begin(), PendingList().end());
    for (GrMatSource* s : pending)
        if (!LoadStep(s, false)) DestroySource(s);
}

uint32_t GrMaterialPendingFileCount() { return static_cast<uint32_t>(PendingList().size()); }

// The three outputs are optional and are filled even when the chunk is not found. The result
// points at the chunk's tag, with its size four bytes further on. Both it and the transforms
// belong to the implementation and its data and must not be freed.
const void* DdiMaterialGetChunk(uint32_t implId, uint32_t tag, uint32_t* implState, uint32_t* transformCount,
                                const uint32_t** transforms) {
    auto* impl = GrObjectFromIdAs<GrMatImpl>(GrKindMaterialImpl, implId);
    ED_ASSERT(impl->IsFileBased(), kSource, __LINE__);
    auto* f = static_cast<FileImpl*>(impl);
    GrMatDataLoad(f->data);
    if (implState) *implState = f->state;
    if (transformCount) *transformCount = f->transforms.Count();
    if (transforms) *transforms = f->transforms.Data();
    return GrMatFindChunk(f->data, tag, nullptr);
}
