// The sound cache: one entry per sound file and capability flags, reading, decoding or
// streaming its data, handing voices to its sounds and starting them once the data is ready.
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndFilter.h"
#include "Engine/Snd/SndSoundLocal.h"
#include "Engine/Snd/SndTest.h"
#include "Os/OsEvent.h"

#include <cstring>
#include <unordered_map>

namespace {
// Sounds of one file share one entry, found in a hash table by name and key flags. A new entry
// opens its file and joins the pending list; each SndCacheUpdatePending gives it a turn, in which
// Load reads the file and then builds a script, marks the entry as streaming or polls a decode
// task. Once the data is there, SndCacheUpdateEntry starts the waiting sounds. When its last sound
// detaches, the entry joins the idle list, from which SndCacheEvict destroys entries while the
// used bytes reach the budget. The used bytes are the sum of the charges of all entries.
constexpr char kSource[] = "SndCache";
constexpr uint32_t kNameChars = 260;
constexpr uint32_t kScriptFileType = 8;
} // namespace

// Owns its file, file data, master voice, script code, decode task and filter, which DestroyEntry
// gives back. The sounds are only linked here and must be gone before that.
class CSndCacheImp {
public:
    // Two separate links, because an entry can be on both lists: its last sound may detach while
    // the file is still being read.
    SndLink pendingLink, idleLink;
    SndList sounds;
    uint32_t hash = 0;
    HFile file = HFile::None;
    // Once 0 it stays 0 for the life of the entry, and the sounds that wait on it are destroyed
    // instead of started.
    uint32_t valid = 1;
    SndWaveFormat format{};
    uint32_t flags = 0;
    // The decoded voice that SndCacheTakeVoice duplicates; None for scripts and streams.
    SndDevSound master = SndDevSound::None;
    uint32_t charge = 0;
    HSndScriptCode code = HSndScriptCode::None;
    const void* data = nullptr;
    uint32_t size = 0;
    uint32_t streamSize = 0;
    HDecodeTask task = HDecodeTask::None;
    CSndFilter* filter = nullptr;
    float level = 0.0f;
    wchar_t name[kNameChars] = {};
};

namespace {

struct CacheState {
    uint32_t used = 0;
    uint32_t budget = 0x1000000;
    uint32_t memoryMbOverride = 0;
    uint32_t budgetOverride = 0;
    // A multimap, since two names can share a hash and one name can have several entries with
    // different key flags.
    std::unordered_multimap<uint32_t, CSndCacheImp*> table;
    SndList pending, idle;
    uint32_t pass = 0;
};

CacheState& C() {
    static CacheState* c = new CacheState; // lives as long as the process
    return *c;
}

// A name that encodes a file id is logged as the number: id 0x1234 shows as 0x001234.
void LogName(const char* format, const wchar_t* name) {
    FileId id = FileIdFromName(name);
    if (id) {
        wchar_t shown[16];
        StrPrintfW(shown, 16, L"%#08x", id);
        LogPrintfA(LogProblem, format, shown);
    } else {
        LogPrintfA(LogProblem, format, name);
    }
}

// The data goes back before the handle closes, because its release needs the open file. A second
// call does nothing.
void ReleaseFileData(CSndCacheImp* e) {
    if (e->data && e->file != HFile::None) FileReleaseData(e->file, e->data);
    e->data = nullptr;
    e->size = 0;
    if (e->file != HFile::None) HandleClose(e->file);
    e->file = HFile::None;
}

void Charge(CSndCacheImp* e, uint32_t bytes) {
    e->charge += bytes;
    C().used += bytes;
}

// Both totals are unsigned, so the check comes before the subtraction; a byte too many would wrap
// them to huge values.
void Uncharge(CSndCacheImp* e, uint32_t bytes) {
    CacheState& c = C();
    ED_ASSERT(c.used >= bytes && e->charge >= bytes, kSource, 100);
    e->charge -= bytes;
    c.used -= bytes;
}

void DestroyEntry(CSndCacheImp* e) {
    CacheState& c = C();
    ED_ASSERT(e->sounds.Empty(), kSource, 106);
    if (e->master != SndDevSound::None) SndGetDevice()->ReleaseSound(e->master);
    e->master = SndDevSound::None;
    Uncharge(e, e->charge);
    ReleaseFileData(e);
    if (e->code != HSndScriptCode::None && SndParts().scriptsCloseCode) SndParts().scriptsCloseCode(e->code);
    if (e->task != HDecodeTask::None) SndCloseDecodeTask(e->task);
    if (e->filter) SndFilterRelease(e->filter);
    // The hash only narrows the search; the pointer decides, as other entries may have the same
    // hash.
    auto range = c.table.equal_range(e->hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == e) {
            c.table.erase(it);
            break;
        }
    }
    c.pending.Remove(&e->pendingLink);
    c.idle.Remove(&e->idleLink);
    delete e;
}

// Loops, music and dialog always pass. Other sounds need an audible channel and a free decode:
// with a maximum of 4 and 4 in progress, 4 < 4 fails and the sound is refused.
bool DecodingAllowed(uint32_t flags) {
    uint32_t channel = flags & kSndPlayChannelMask;
    if ((flags & kSndPlayLoop) || channel == kSndChannelMusic || channel == kSndChannelDialog) return true;
    return SndGetChannelVolume(channel) >= 0.01f && SndCountDecodes() < SndGetMaxDecodes();
}

// Step 1 of the update; false when the entry must wait (data not read or not decoded yet).
bool Load(CSndCacheImp* e) {
    // Nothing left to do once there is a master, script code, a stream or a failure, so repeated
    // calls are harmless.
    if (e->master != SndDevSound::None || e->code != HSndScriptCode::None || (e->flags & kSndPlayStreams) ||
        !e->valid)
        return true;
    // Reading happens once; later passes find the task and go straight to the poll below.
    if (e->task == HDecodeTask::None) {
        if (e->file == HFile::None) {
            e->valid = 0;
            return true;
        }
        if (!FileIsReady(e->file)) return false;
        uint32_t size = 0;
        void* data = FileReadAll(e->file, &size);
        if (!data) {
            LogName("Sound '%S' could not be read", e->name);
            e->valid = 0;
            ReleaseFileData(e);
            return true;
        }
        // Stored before the type is looked at, so that ReleaseFileData can give the data back on
        // every path that follows.
        e->data = data;
        e->size = size;
        if (RiffGetType(size, data) == kScriptFileType) {
            HRiff riff = RiffOpen(0, size, data);
            if (riff != HRiff::None) {
                if (SndParts().scriptsBuildCode) e->code = SndParts().scriptsBuildCode(riff, e->name);
                // The reader was opened over the file data, so it closes before that data is
                // released.
                RiffClose(riff);
            }
            if (e->code != HSndScriptCode::None)
                Charge(e, size);
            else {
                LogName("Sound '%S' has a script that cannot be read", e->name);
                e->valid = 0;
            }
            ReleaseFileData(e);
            return true;
        }
        if (!DecodingAllowed(e->flags)) {
            ReleaseFileData(e);
            return true;
        }
        if ((e->flags & kSndPlayFiltered) && !e->filter) e->filter = SndFilterCreate(0);
        // A stream leaves with its file and data still held: SndCacheCreateStreamTask needs them
        // for every sound that plays it. Nothing is charged yet.
        if (SndCanStream(data, size, e->flags)) {
            e->flags |= kSndPlayStreams;
            return true;
        }
        e->task = SndCreateDecodeTask(e->file, data, size, e->flags, e->filter);
    }
    SndDevSound master = SndDevSound::None;
    uint32_t decoded = 0;
    SndWaveFormat format{};
    if (!SndPollDecodeTask(&e->task, &master, &decoded, &format)) return false;
    e->master = master;
    e->valid = master != SndDevSound::None;
    if (e->valid) {
        e->format = format;
        Charge(e, decoded);
    } else {
        LogName("Sound '%S' could not be decoded", e->name);
    }
    // The decode task was given the file and its data, so neither may go before the poll reports
    // the end.
    ReleaseFileData(e);
    return true;
}

} // namespace

// ---- Entries ---------------------------------------------------------------------------------

CSndCacheImp* SndCacheFindOrCreate(const wchar_t* name, uint32_t flags) {
    CacheState& c = C();
    wchar_t copy[kNameChars];
    uint32_t n = 0;
    // Names are cut to 259 characters before hashing and comparing, so longer names that agree up
    // to there share an entry.
    for (; n + 1 < kNameChars && name[n]; ++n) copy[n] = name[n];
    copy[n] = 0;
    uint32_t hash = StrHashIW(copy);
    auto range = c.table.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        CSndCacheImp* e = it->second;
        if ((e->flags & kSndPlayCacheKeyMask) != (flags & kSndPlayCacheKeyMask)) continue;
        if (StrCompareIW(e->name, copy) != 0) continue;
        // A unique request gets null while the entry has a sound; an entry without sounds is
        // reused.
        if ((flags & kSndPlayUnique) && !e->sounds.Empty()) return nullptr;
        return e;
    }
    auto* e = new CSndCacheImp;
    e->pendingLink.owner = e->idleLink.owner = e;
    // Only Load may set the stream flag, after looking at the data. Taken from the caller, it
    // would make Load return at its first test with nothing read.
    e->flags = flags & ~(kSndPlayCounted | kSndPlayStreams);
    std::memcpy(e->name, copy, sizeof copy);
    e->hash = hash;
    c.table.emplace(hash, e);
    int error = 0;
    // A missing file still leaves an entry in the table, so later requests for the name find it
    // without another open or log line.
    e->file = FileOpen(e->name, kFileAccessRead, &error);
    if (e->file == HFile::None) {
        LogName("Sound '%S' not found", e->name);
        e->valid = 0;
    }
    c.pending.PushBack(&e->pendingLink);
    return e;
}

void SndCacheUpdateEntry(CSndCacheImp* e) {
    CacheState& c = C();
    if (!Load(e)) {
        if (!e->pendingLink.Linked()) c.pending.PushBack(&e->pendingLink);
        return;
    }
    // Start the waiting sounds; a start may destroy other sounds, so walk again from the
    // front after each, skipping those already tried in this pass.
    uint32_t pass = ++c.pass;
    bool waiting = false;
    // With A, B and C waiting, if starting A destroys B, the new walk skips A by its pass number
    // and goes on to C.
    for (;;) {
        CSoundImp* s = nullptr;
        for (CSoundImp* t = SndCacheNextSound(e, nullptr); t; t = SndCacheNextSound(e, t)) {
            if (SndSoundWaiting(t) && SndSoundPass(t) != pass) {
                s = t;
                break;
            }
        }
        if (!s) break;
        // Marked before the start, since the sound may not exist afterwards. The mark also ends
        // the loop when a stream is not ready.
        SndSoundPass(s) = pass;
        // Tested for every sound, because SndCacheTakeVoice can clear it in the middle of a pass.
        if (!e->valid) {
            SndSoundDestroy(s); // the data cannot be had: nothing to start
            continue;
        }
        if ((e->flags & kSndPlayStreams) && e->valid && !SndSoundPollStream(s)) {
            waiting = true;
            continue;
        }
        if (e->code != HSndScriptCode::None)
            SndSoundStartScript(s, e->code);
        else if (!SndSoundStart(s))
            SndSoundDestroy(s);
    }
    if (waiting) {
        if (!e->pendingLink.Linked()) c.pending.PushBack(&e->pendingLink);
    } else {
        c.pending.Remove(&e->pendingLink);
    }
}

void SndCacheUpdatePending() {
    CacheState& c = C();
    // Entries may leave the list during the walk: walk a snapshot of its length.
    uint32_t count = c.pending.Count();
    for (uint32_t i = 0; i < count; ++i) {
        auto* e = static_cast<CSndCacheImp*>(c.pending.Front());
        // The list can run empty before the count does, when an update takes out more than its own
        // entry.
        if (!e) break;
        c.pending.Remove(&e->pendingLink);
        c.pending.PushBack(&e->pendingLink); // back of the line; the update takes it out when done
        SndCacheUpdateEntry(e);
    }
}

// The entry idle longest goes first. Entries with sounds are never touched, so the used bytes may
// stay above the budget.
void SndCacheEvict() {
    CacheState& c = C();
    while (c.used >= c.budget && !c.idle.Empty()) DestroyEntry(static_cast<CSndCacheImp*>(c.idle.Front()));
}

// The walk steps on from s after the call, so SndSoundOnChannel must leave s in the list.
void SndCacheNotifyChannel(uint32_t channel) {
    CacheState& c = C();
    for (auto& item : c.table)
        for (CSoundImp* s = SndCacheNextSound(item.second, nullptr); s; s = SndCacheNextSound(item.second, s))
            SndSoundOnChannel(s, channel);
}

void SndCacheSetBudget() {
    CacheState& c = C();
    uint32_t mb = c.memoryMbOverride ? c.memoryMbOverride : OsGetPhysicalMemoryMb();
    // 16, 32 or 64 MiB: a machine with 256 MB gets 16, one with 272 gets 32, one with 512 gets 64.
    c.budget = mb < 272 ? 0x1000000u : mb < 400 ? 0x2000000u : 0x4000000u;
    if (c.budgetOverride) c.budget = c.budgetOverride;
}

void SndCacheDropAudio() {
    CacheState& c = C();
    for (auto it = c.table.begin(); it != c.table.end();) {
        CSndCacheImp* e = it->second;
        // Advanced first, because DestroyEntry erases the element and makes its iterator invalid.
        ++it;
        if (e->code == HSndScriptCode::None && e->sounds.Empty()) DestroyEntry(e);
    }
}

// All sounds must have detached by now, or the assertion in DestroyEntry fires.
void SndCacheRelease() {
    CacheState& c = C();
    while (!c.table.empty()) DestroyEntry(c.table.begin()->second);
    ED_ASSERT(c.pending.Empty() && c.idle.Empty(), kSource, 300);
}

uint32_t SndCacheUsedBytes() {
    return C().used;
}

uint32_t SndCacheBudget() {
    return C().budget;
}

// ---- What a sound asks of its entry ------------------------------------------------------------

void SndCacheAttachSound(CSndCacheImp* e, CSoundImp*, SndLink* link) {
    e->sounds.PushBack(link);
    C().idle.Remove(&e->idleLink);
}

void SndCacheDetachSound(CSndCacheImp* e, SndLink* link) {
    e->sounds.Remove(link);
    // The entry keeps its data while idle, so a new sound of the same file can start without
    // reading or decoding again.
    if (e->sounds.Empty() && !e->idleLink.Linked()) C().idle.PushBack(&e->idleLink);
}

void SndCacheReleaseStreamShare(CSndCacheImp* e) {
    // Never more than was charged: a later poll may have changed streamSize. With 1000 charged and
    // a size of 3000, 1000 comes off.
    Uncharge(e, e->streamSize <= e->charge ? e->streamSize : e->charge);
}

void SndCacheChargeStreamShare(CSndCacheImp* e) {
    Charge(e, e->streamSize);
}

const SndWaveFormat* SndCacheGetFormat(CSndCacheImp* e) {
    return &e->format;
}

const wchar_t* SndCacheGetName(CSndCacheImp* e) {
    return e->name;
}

uint32_t SndCacheGetFlags(CSndCacheImp* e) {
    return e->flags;
}

SndDevSound SndCacheTakeVoice(CSndCacheImp* e) {
    if (!e->valid || e->master == SndDevSound::None) return SndDevSound::None;
    ED_ASSERT(!(e->flags & kSndPlayStreams), kSource, 350);
    SndDevSound voice = SndGetDevice()->DuplicateSound(e->master);
    // A failed duplicate gives up the whole entry: the master and its charge go and the entry
    // turns invalid, so the following calls return None at once.
    if (voice == SndDevSound::None) {
        SndGetDevice()->ReleaseSound(e->master);
        e->master = SndDevSound::None;
        Uncharge(e, e->charge);
        e->valid = 0;
    }
    return voice;
}

HDecodeTask SndCacheCreateStreamTask(CSndCacheImp* e) {
    if (!e->data) return HDecodeTask::None;
    return SndCreateDecodeTask(e->file, e->data, e->size, e->flags | kSndPlayStreams, e->filter);
}

// Returns 1 when the task is over, even if it failed; the voice is then None and the entry keeps
// its earlier size and format.
uint32_t SndCachePollStreamTask(CSndCacheImp* e, HDecodeTask* task, SndDevSound* voice) {
    uint32_t size = 0;
    SndWaveFormat format{};
    if (!SndPollDecodeTask(task, voice, &size, &format)) return 0;
    if (*voice != SndDevSound::None) {
        e->streamSize = size;
        e->format = format;
    }
    return 1;
}

void SndCacheTickFilter(CSndCacheImp* e, uint32_t dt) {
    if (!e->filter) return;
    SndFilterSetStepsAll(e->filter, dt);
    // Kept in the entry, so SndCacheGetLevel can answer without reading the filter again.
    e->filter->Read(&e->level);
}

float SndCacheGetLevel(CSndCacheImp* e) {
    return e->filter ? e->level : 0.0f;
}

CSoundImp* SndCacheNextSound(CSndCacheImp* e, CSoundImp* prev) {
    void* p = e->sounds.Next(prev ? SndSoundEntryLink(prev) : nullptr);
    return p ? SndSoundFromEntryLink(p) : nullptr;
}

void SndTestSetPhysicalMemory(uint32_t mb) {
    C().memoryMbOverride = mb;
}

// A non-zero value applies at once and outlasts SndCacheSetBudget. Zero only lifts the override;
// the budget in force stays until the next SndCacheSetBudget.
void SndTestSetCacheBudget(uint32_t bytes) {
    C().budgetOverride = bytes;
    if (bytes) C().budget = bytes;
}
