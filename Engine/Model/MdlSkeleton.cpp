// Combining the skeletons of a model's animation files into its sequence table.
#include "Engine/Model/MdlSkeleton.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Os/OsPath.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace {

// Gathers the animation files that a model names, and those files' own files, then merges their
// sequences and events into one table. MdlBloatCombineSkeletons walks the names depth first:
// MdlResolveName turns each into a path, OpenAnimation reads and checks the file, and
// PartialSkeletonParse copies out its events and sequences. The results collect in an
// MdlSkeletonList, whose order decides which file wins an id. MdlCombineSources runs after the
// walk and writes the merged bytes, or refuses when the byte-sized indices cannot hold them.
constexpr uint32_t kPathChars = 260;
constexpr size_t kMaxSources = 256; // source indices are bytes
// A combined sequence stores its first and end event as bytes, and the end is one past the last,
// so 255 is the largest total that fits.
constexpr uint32_t kMaxCombinedEvents = 255;

// A name that yields a nonzero file id stands for an archive file and has no folder or relative
// form.
bool IsPacked(const wchar_t* name) { return FileIdFromName(name) != 0; }

// Makes the key for the check against files that name themselves: "Anim/Walk" and "anim\walk" must
// compare equal. Packed names stay untouched because changing their characters could change the
// id.
std::wstring Folded(const std::wstring& s) {
    std::wstring out = s;
    if (IsPacked(s.c_str())) return out;
    for (wchar_t& c : out) c = wchar_t(std::towlower(c));
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';
    return out;
}

// The bytes of a stream or disk file; false when it cannot be opened or read.
bool ReadWhole(const std::wstring& resolved, uint32_t stream, std::vector<uint8_t>* out) {
    int err = 0;
    HFile f = HFile::None;
    if (FileId id = FileIdFromName(resolved.c_str())) {
        // The existence test allows a missing archive file to be logged by its id. The stream
        // number matters only in this branch; a disk file is opened by its path alone.
        if (!FileExistsId(HArchive::None, id, stream)) {
            LogPrintfA(LogProblem, "MdlBloat: unable to find anim file 0x%x", unsigned(id));
            return false;
        }
        f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessRead, &err);
    } else {
        f = FileOpen(resolved.c_str(), kFileAccessRead, &err);
    }
    if (f == HFile::None) {
        LogPrintfA(LogProblem, "MdlBloat: unable to find anim file %S", MdlShownName(resolved.c_str()).c_str());
        return false;
    }
    uint32_t size = 0;
    void* data = FileReadAll(f, &size);
    // An empty file counts as a failure, so callers never parse zero bytes.
    bool ok = data && size;
    if (ok)
        out->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    else
        LogPrintfA(LogProblem, "MdlBloat: unable to lock file %x", unsigned(FileIdFromName(resolved.c_str())));
    // The data is released before its file handle is closed, also when the size was 0.
    if (data) FileReleaseData(f, data);
    HandleClose(f);
    return ok;
}

bool Skip(MdlCursor* c, uint64_t n) { return c->Skip(n); }

// n records {head of headBytes whose word countWord is m, m keys of keyBytes}.
bool SkipTracks(MdlCursor* c, uint32_t n, uint32_t headBytes, uint32_t countWord, uint32_t keyBytes,
                uint32_t maxKeys) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head;
        // Each record's length depends on the count in its head, so records must be walked one by
        // one. With countWord 1 the count is read from byte 4 of the head.
        if (!c->Take(headBytes, &head)) return false;
        uint32_t m;
        std::memcpy(&m, head + 4 * countWord, 4);
        if (m > maxKeys) {
            LogPrintfA(LogProblem, "PartialSkeleton decomp error");
            return false;
        }
        // The product is formed in 64 bits, so a huge count fails the cursor's bounds check
        // instead of wrapping to a small skip.
        if (!Skip(c, uint64_t(m) * keyBytes)) return false;
    }
    return true;
}

// Opens an animation file's expanded animation and checks it against the model.
bool OpenAnimation(const std::wstring& resolved, uint32_t signature, uint32_t visSignature, uint32_t boneCount,
                   MdlSkeletonSource* source) {
    std::vector<uint8_t> file;
    if (!ReadWhole(resolved, MDL_STREAM_BLOATED_MODEL, &file)) return false;
    HRiff riff = RiffOpen(0, uint32_t(file.size()), file.data());
    if (riff == HRiff::None) {
        LogPrintfA(LogProblem, "failed to create riff");
        return false;
    }
    uint32_t size = 0;
    const uint8_t* chunk = static_cast<const uint8_t*>(RiffGetChunk(riff, MdlChunkAnimation, &size));
    uint8_t header[88] = {};
    // The parser copies what it keeps into the source, so the chunk can be released right after.
    bool ok = chunk && PartialSkeletonParse(chunk, chunk + size, source, header);
    if (chunk) RiffReleaseChunk(riff, MdlChunkAnimation);
    RiffClose(riff);
    if (!ok) {
        LogPrintfA(LogProblem, "MdlBloat: Parse error");
        return false;
    }
    MdlAnimHeaderEx h;
    std::memcpy(&h, header, sizeof h);
    const char* problem = nullptr;
    // Tracks fit only the skeleton they were made for, so both signatures and the bone count must
    // match the model's. Just the first difference found is logged.
    if (h.stored.modelSignature != signature)
        problem = "MdlBloat: Model signatures differ";
    else if (h.boneCount != boneCount)
        problem = "MdlBloat: Animation counts differ";
    else if (h.stored.visSignature != visSignature)
        problem = "MdlBloat: Vis signatures differ";
    if (problem) LogPrintfA(LogProblem, "%s", problem);
    return !problem;
}

} // namespace

// Turns a name found in a file into one that can be opened, relative to the folder of the file
// that names it. On refusal it logs, answers false and leaves the output alone.
bool MdlResolveName(const wchar_t* name, const wchar_t* referring, std::wstring* out) {
    if (IsPacked(name)) {
        *out = name;
        return true;
    }
    const std::wstring n = name;
    // Accepts only a relative name without a leading separator or a colon, of 1 to 260 characters.
    bool safe = !n.empty() && n.size() <= kPathChars && PathIsRelative(name) && n[0] != L'\\' && n[0] != L'/' &&
                n.find(L':') == std::wstring::npos;
    // No component may be "..".
    for (size_t start = 0; safe && start <= n.size();) {
        size_t end = n.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = n.size();
        // Whole components are compared, so "a\..\b" is refused while "a..b" passes.
        if (n.compare(start, end - start, L"..") == 0) safe = false;
        start = end + 1;
    }
    if (!safe) {
        LogPrintfA(LogProblem, "Model: refusing the file name '%S' (not a plain relative name)", name);
        return false;
    }
    std::wstring joined = n;
    // A packed referring file has no folder, so the name is then used as it stands.
    if (!IsPacked(referring)) {
        // The second buffer fits a folder of 260, a separator, a name of 260 and the terminator:
        // 522 characters.
        wchar_t dir[kPathChars + 1] = {}, full[2 * kPathChars + 2] = {};
        if (std::wcslen(referring) > kPathChars) {
            LogPrintfA(LogProblem, "Model: refusing the file name '%S' (path too long)", name);
            return false;
        }
        PathGetDir(dir, referring, kPathChars + 1);
        if (dir[0]) {
            PathCombine(full, dir, name, 2 * kPathChars + 2);
            joined = full;
        }
    }
    // Folder and name may each fit and still be too long together, so the joined path is measured
    // again.
    if (joined.size() > kPathChars) {
        LogPrintfA(LogProblem, "Model: refusing the file name '%S' (path too long)", name);
        return false;
    }
    *out = joined;
    return true;
}

// Walks the whole animation chunk in stored order, because sections of varying length come before
// and between the two that are wanted. Answers 0 at the first section that does not fit; the
// source is then unchanged, though the header may already be filled.
uint32_t PartialSkeletonParse(const uint8_t* data, const uint8_t* end, MdlSkeletonSource* source,
                              uint8_t header[88]) {
    MdlCursor c = {data, end};
    const uint8_t* hb;
    if (!c.Take(sizeof(MdlAnimHeaderEx), &hb)) return 0;
    MdlAnimHeaderEx h;
    std::memcpy(&h, hb, sizeof h);
    std::memcpy(header, hb, sizeof h);
    if (!Skip(&c, 16ull * h.stored.boundsCount) || !Skip(&c, 24ull * h.linkCount)) return 0;
    if (!Skip(&c, 16ull * h.boneCount)) return 0;
    for (uint32_t i = 0; i < h.boneCount; ++i) {
        const uint8_t* k;
        if (!c.Take(6, &k)) return 0;
        uint16_t t, r, s;
        std::memcpy(&t, k, 2);
        std::memcpy(&r, k + 2, 2);
        std::memcpy(&s, k + 4, 2);
        // Each bone has three key counts followed by its keys. Counts 2, 3 and 1 skip 32 + 60 + 16
        // = 108 bytes.
        if (!Skip(&c, 16ull * t + 20ull * r + 16ull * s)) return 0;
    }
    if (!SkipTracks(&c, h.visTrackCount, 12, 1, 4, 0xFFFF)) return 0;
    const uint8_t *events, *sequences;
    // An event takes 5 bytes, stored as all the 4-byte times followed by all the 1-byte kinds, not
    // as pairs. A sequence record takes 23 bytes.
    if (!c.Take(5ull * h.eventCount, &events) || !c.Take(23ull * h.stored.sequenceCount, &sequences)) return 0;
    if (!SkipTracks(&c, h.boneSetCount, 16, 3, 4, 0xFFFFFFFFu)) return 0;
    if (!Skip(&c, 22ull * h.soundCount) || !Skip(&c, 12ull * h.soundPositionCount)) return 0;
    // The fixed 20-byte records come first as one block; their key lists follow in the loop below.
    if (!Skip(&c, 20ull * h.texAnimCount)) return 0;
    for (uint32_t i = 0; i < h.texAnimCount; ++i) {
        const uint8_t* k;
        if (!c.Take(4, &k)) return 0;
        uint16_t a, b;
        std::memcpy(&a, k, 2);
        std::memcpy(&b, k + 2, 2);
        if (!Skip(&c, 16ull * a + 16ull * b)) return 0;
    }
    if (!SkipTracks(&c, h.colorTrackCount, 8, 1, 8, 0xFFFFFFFFu) || !SkipTracks(&c, h.keyTablesA, 8, 1, 8, 0xFFFFFFFFu) ||
        !SkipTracks(&c, h.keyTablesB, 8, 1, 8, 0xFFFFFFFFu) || !SkipTracks(&c, h.keyTablesC, 8, 1, 5, 0xFFFFFFFFu) ||
        !SkipTracks(&c, h.keyTablesD, 8, 1, 20, 0xFFFFFFFFu))
        return 0;
    // The walk must end exactly at the chunk's end. Leftover bytes mean some count was misread, so
    // the chunk is refused.
    if (!Skip(&c, 12ull * h.eventPairCount) || c.Left()) return 0;
    // The source is filled only now that the whole chunk has been checked.
    source->eventCount = h.eventCount;
    source->events.assign(events, events + 5ull * h.eventCount);
    source->sequenceCount = h.stored.sequenceCount;
    source->sequences.assign(sequences, sequences + 23ull * h.stored.sequenceCount);
    return 1;
}

// Adds every file that can be used to the list. One that cannot be resolved, read or matched is
// left out and the walk goes on, so the answer is 1 even then.
uint32_t MdlBloatCombineSkeletons(const wchar_t* fileName, const wchar_t* modelName, HRiff riff,
                                  uint32_t signature, uint32_t visSignature, uint32_t boneCount,
                                  MdlSkeletonList* list) {
    uint32_t size = 0;
    const uint8_t* chunk = static_cast<const uint8_t*>(RiffGetChunk(riff, MdlChunkStoredAnimFiles, &size));
    if (!chunk) return 1;
    // The names are copied out: the chunk is released before the recursion reads other files.
    std::vector<std::wstring> names;
    if (size >= 8) {
        uint32_t version, n;
        std::memcpy(&version, chunk, 4);
        std::memcpy(&n, chunk + 4, 4);
        const uint8_t* p = chunk + 8;
        const uint8_t* end = chunk + size;
        // Any version but 1 yields no names. The count is only an upper limit, as the loop also
        // ends when the bytes run out.
        for (uint32_t i = 0; version == 1 && i < n; ++i) {
            std::wstring name;
            bool terminated = false;
            while (end - p >= 2) {
                uint16_t ch;
                std::memcpy(&ch, p, 2);
                p += 2;
                if (!ch) {
                    terminated = true;
                    break;
                }
                name.push_back(wchar_t(ch));
            }
            if (!terminated) break; // the list ends at its first unterminated name
            names.push_back(name);
        }
    }
    RiffReleaseChunk(riff, MdlChunkStoredAnimFiles);
    // The outermost call starts the walk at the model itself.
    const bool outermost = list->path.empty();
    // The path holds the chain of files from the model down to the one being read; an empty path
    // is how the outermost call knows itself.
    if (outermost) list->path.push_back(Folded(fileName));

    for (const std::wstring& listed : names) {
        std::wstring resolved;
        if (!MdlResolveName(listed.c_str(), fileName, &resolved)) continue;
        const std::wstring shown = MdlShownName(resolved.c_str());
        const std::wstring key = Folded(resolved);
        // Only the current chain is searched, which is enough to stop endless recursion. A file
        // reached through two separate branches is added twice, as two sources.
        if (std::find(list->path.begin(), list->path.end(), key) != list->path.end()) {
            LogPrintfA(LogProblem, "MdlBloat: animation file %S names itself; left out", shown.c_str());
            continue;
        }
        if (list->sources.size() >= kMaxSources) {
            // The excess is remembered here and refused later by MdlCombineSources, since a
            // partial set would silently lack sequences.
            list->overflow = true;
            continue;
        }
        MdlSkeletonSource source;
        if (!OpenAnimation(resolved, signature, visSignature, boneCount, &source)) {
            LogPrintfA(LogProblem, "failed to combine skeleton %S", shown.c_str());
            continue;
        }
        source.name = listed;
        // Taken before the push, so the index equals the source's position in the list.
        source.index = uint32_t(list->sources.size());
        std::wstring written = resolved;
        if (!IsPacked(resolved.c_str()) && !IsPacked(modelName)) {
            wchar_t rel[kPathChars + 1] = {};
            // The name is written relative to the model when that is possible; otherwise the
            // resolved path is written.
            if (PathMakeRelative(rel, 0, modelName, 0, resolved.c_str(), kPathChars + 1)) written = rel;
        }
        for (wchar_t ch : written) {
            uint16_t u = uint16_t(ch);
            // Names go out as 16-bit units with a zero after each, in step with the sources, so
            // their order must stay the same.
            MdlPut(&list->names, &u, 2);
        }
        MdlPutZero(&list->names, 2);
        // Pushed before the recursion so that a file comes ahead of the files it names and wins
        // over them when both have the same id.
        list->sources.push_back(std::move(source));

        // The animation file's own animation files, resolved against its folder.
        std::vector<uint8_t> stored;
        // The source is already in the list, so failing to read its stored stream costs only the
        // files it would have named.
        if (!ReadWhole(resolved, MDL_STREAM_STORED_MODEL, &stored)) continue;
        HRiff inner = RiffOpen(0, uint32_t(stored.size()), stored.data());
        if (inner == HRiff::None) continue;
        // The key is on the path just while this file's own names are walked; popping it lets a
        // sibling name the same file again.
        list->path.push_back(key);
        MdlBloatCombineSkeletons(resolved.c_str(), modelName, inner, signature, visSignature, boneCount, list);
        list->path.pop_back();
        RiffClose(inner);
    }
    // Emptied so that another walk with this list starts as an outermost call again.
    if (outermost) list->path.clear();
    return 1;
}

// Merges the gathered sources into one table sorted by id. The two counts are set only on success;
// after a 0 the sequence bytes may be partly written and must not be used.
uint32_t MdlCombineSources(const wchar_t* modelName, const MdlSkeletonList& list, std::vector<uint8_t>* events,
                           uint32_t* eventCount, std::vector<uint8_t>* sequences, uint32_t* sequenceCount) {
    const std::wstring shown = MdlShownName(modelName);
    if (list.overflow || list.sources.size() > kMaxSources) {
        LogPrintfA(LogProblem, "MdlBloat: %S names more than 256 animation sources; the files are not combined",
                   shown.c_str());
        return 0;
    }
    struct Entry {
        // Points into the list, which must not change while the entries are in use.
        const MdlSkeletonSource* source;
        MdlSequence seq;
    };
    std::vector<Entry> entries;
    for (const MdlSkeletonSource& s : list.sources)
        for (uint32_t i = 0; i < s.sequenceCount; ++i) {
            MdlSequence q;
            std::memcpy(&q, s.sequences.data() + 23ull * i, sizeof q);
            // Only records that a file owns itself are taken. A nonzero source counts in that
            // file's own numbering and would name a different file in this list.
            if (q.source == 0) entries.push_back({&s, q});
        }
    // Being stable, the sort leaves records of the same id and source in file order, which keeps
    // an id's variants in their sequence.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.seq.id != b.seq.id) return a.seq.id < b.seq.id;
        return a.source->index < b.source->index;
    });
    std::vector<Entry> kept;
    for (size_t i = 0; i < entries.size();) {
        size_t j = i;
        while (j < entries.size() && entries[j].seq.id == entries[i].seq.id) {
            // The lowest source index wins an id and keeps all its records for it. If source 0 has
            // id 7 twice and source 2 has it once, source 0's two are kept and the third is
            // dropped.
            if (entries[j].source == entries[i].source) kept.push_back(entries[j]);
            ++j;
        }
        i = j;
    }
    if (kept.size() >= 65536) {
        LogPrintfA(LogProblem, "skeleton exceeds maximum sequences after combination");
        // The entries are sorted by id, so the cut removes the highest ids.
        kept.resize(65535);
    }
    std::vector<uint32_t> times;
    std::vector<uint8_t> kinds;
    sequences->clear();
    for (const Entry& e : kept) {
        const MdlSkeletonSource& s = *e.source;
        // The end is exclusive, and one below the first is raised to it, which gives an empty
        // range.
        const uint32_t first = e.seq.firstEvent, last = std::max<uint32_t>(e.seq.endEvent, first);
        const uint32_t written = uint32_t(times.size());
        // A range reaching past the file's events is cut at their count.
        for (uint32_t k = first; k < last && k < s.eventCount; ++k) {
            uint32_t t;
            std::memcpy(&t, s.events.data() + 4ull * k, 4);
            times.push_back(t);
            // The kinds start after all the times, at 4 times the event count.
            kinds.push_back(s.events[4ull * s.eventCount + k]);
        }
        // Tested before the indices are narrowed to bytes below, where a larger number would lose
        // its high bits.
        if (times.size() > kMaxCombinedEvents) {
            LogPrintfA(LogProblem,
                       "MdlBloat: %S has more than 255 events after combination; the files are not combined",
                       shown.c_str());
            return 0;
        }
        MdlSequence out = e.seq;
        out.source = uint8_t(s.index);
        // Events are renumbered to their place in the merged list: a range of 3 to 5 copied when
        // 10 are already written becomes 10 to 12. Sequences that share events in their file each
        // get their own copy.
        out.firstEvent = uint8_t(written);
        out.endEvent = uint8_t(times.size());
        const size_t at = sequences->size();
        sequences->resize(at + sizeof out);
        std::memcpy(sequences->data() + at, &out, sizeof out);
    }
    // Keeps the layout of the source files: 3 events make 12 bytes of times followed by 3 bytes of
    // kinds.
    events->resize(times.size() * 5);
    if (!times.empty()) {
        std::memcpy(events->data(), times.data(), times.size() * 4);
        std::memcpy(events->data() + times.size() * 4, kinds.data(), kinds.size());
    }
    *eventCount = uint32_t(times.size());
    *sequenceCount = uint32_t(kept.size());
    return 1;
}
