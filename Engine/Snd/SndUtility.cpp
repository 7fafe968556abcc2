// Volume channels with their fades, the millibel conversions, the sound variables and the
// sound callbacks (see SndApi.h).
#include "Engine/Snd/SndApi.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Pool.h"
#include "Engine/Snd/SndLocal.h"
#include "Engine/Snd/SndParts.h"
#include "Ed/EdError.h"

#include <cmath>
#include <cstddef>
#include <new>

namespace {

constexpr char kSource[] = "SndUtility";

float Clamp01(float level) {
    // NaN reads as silence.
    if (!(level >= 0.0f)) return 0.0f;
    return level > 1.0f ? 1.0f : level;
}

// ---- Channels ------------------------------------------------------------------------------

struct Channel {
    // The exact value is 2000 x log10(0.8) = -193.8; the conversion truncates toward zero, which
    // gives -193.
    int32_t userVolume = -193;   // millibels of 0.8
    float master = 1.0f;
    float fadeLevel = 1.0f;      // the fade's own level, master apart
    float fadeFrom = 1.0f;
    float fadeTo = 1.0f;
    uint32_t fadeStart = 0;
    uint32_t fadeEnd = 0;
    int32_t attenuation = 0;     // fade and master together
    // Nonzero asks the next SndUpdateChannels to recompute attenuation. A master change sets it
    // too, so it does not by itself mean that a fade is running.
    uint32_t fading = 0;
};

struct ChannelState {
    Channel channels[kSndChannelCount];
    uint32_t lastUpdate = 0;
    uint32_t started = 0;
};

ChannelState c;

// Either hook may be null and is then skipped. A hook gets only the channel index, so callers
// store the new value before they call this.
void TellChannel(uint32_t channel) {
    const SndPartTable& parts = SndParts();
    if (parts.cacheOnChannelVolume) parts.cacheOnChannelVolume(channel);
    if (parts.musicOnChannel) parts.musicOnChannel(channel);
}

// ---- Variables and callbacks -----------------------------------------------------------------

struct SndVariable {
    HashLink link;
    uint32_t key;
    uint32_t value;
};

struct SndCallbackEntry {
    HashLink link;
    uint32_t key;
    SndCallbackProc proc;
    uint32_t argument;
};

// Add takes the hash from its caller, so entries must be added with this same HashOf. Matches
// compares the whole key, because different keys can share a hash.
template <class T>
struct KeyTraits {
    using Key = uint32_t;
    static uint32_t HashOf(const uint32_t& key) { return HashKey(key); }
    static bool Matches(const T& e, const uint32_t& key) { return e.key == key; }
};

using VariableTable = Hash<SndVariable, KeyTraits<SndVariable>>;
using CallbackTable = Hash<SndCallbackEntry, KeyTraits<SndCallbackEntry>>;

VariableTable& Variables() {
    static VariableTable table;
    // The initialiser of this static runs once, on the first call, so the table knows where the
    // link sits inside an entry before anyone uses it.
    static bool ready = [] {
        table.Init(static_cast<uint32_t>(offsetof(SndVariable, link)), 8);
        return true;
    }();
    (void)ready;
    return table;
}

CallbackTable& Callbacks() {
    static CallbackTable table;
    static bool ready = [] {
        table.Init(static_cast<uint32_t>(offsetof(SndCallbackEntry, link)), 8);
        return true;
    }();
    (void)ready;
    return table;
}

Pool& VariablePool() {
    static Pool pool;
    return pool;
}

} // namespace

// ---- Conversions ---------------------------------------------------------------------------------

int32_t SndLevelToMb(float level) {
    ED_ASSERT(level >= 0.0f && level <= 1.0f, kSource, 41);
    // Silence has a fixed floor, which also keeps log10 away from zero. The scale jumps here: 0.01
    // gives -4000, anything below it -10000.
    if (level < 0.01f) return -10000;
    int32_t mb = static_cast<int32_t>(2000.0 * std::log10(static_cast<double>(level)));
    ED_ASSERT(mb <= 0, kSource, 47);
    return mb;
}

// The inverse of SndLevelToMb, 10 to the power of millibels / 2000. It never yields exact silence:
// the floor of -10000 comes back as 0.00001, and -193 as about 0.8007.
float SndMbToLevel(int32_t millibels) {
    return static_cast<float>(std::pow(10.0, static_cast<double>(millibels) * 0.0005));
}

// ---- Channels ------------------------------------------------------------------------------------

void SndSetChannelVolume(uint32_t channel, float level) {
    ED_ASSERT(channel < kSndChannelCount, kSource, 112);
    int32_t mb = SndLevelToMb(Clamp01(level));
    // The comparison is made in millibels, so levels that convert to the same number, such as
    // 0.001 and 0.005 (both -10000), count as no change and call no hook.
    if (mb == c.channels[channel].userVolume) return;
    c.channels[channel].userVolume = mb;
    TellChannel(channel);
}

float SndGetChannelVolume(uint32_t channel) {
    ED_ASSERT(channel < kSndChannelCount, kSource, 131);
    return Clamp01(SndMbToLevel(c.channels[channel].userVolume));
}

void SndSetMasterVolume(float level) {
    level = Clamp01(level);
    for (Channel& ch : c.channels) {
        ch.master = level;
        // Attenuation still holds the old master at this point. The flag makes the next due update
        // recompute it, while a running fade keeps its own times and levels.
        ch.fading = 1;
    }
}

// SndSetMasterVolume writes the same level to every channel, so channel 0 can answer for them all.
float SndGetMasterVolume() {
    return c.channels[0].master;
}

void SndFadeChannel(uint32_t channel, uint32_t lengthMs, float target) {
    ED_ASSERT(channel < kSndChannelCount, kSource, 158);
    ED_ASSERT(target >= 0.0f && target <= 1.0f, kSource, 159);
    Channel& ch = c.channels[channel];
    uint32_t now = SndGetTime();
    ch.fadeStart = now;
    // The sum may wrap past 32 bits; SndUpdateChannels therefore compares times by signed
    // difference. A length of 0, or one above 0x7FFFFFFF, ends the fade at the next due update.
    ch.fadeEnd = now + lengthMs;
    // The fade's own level, so that the master level applies once.
    ch.fadeFrom = ch.fadeLevel;
    ch.fadeTo = target;
    ch.fading = 1;
}

// Adding millibels multiplies levels: a user volume of 0.5 (-602) with a fade at 0.5 (-602) gives
// -1204, a level of about 0.25.
int32_t SndGetChannelAttenuation(uint32_t channel) {
    ED_ASSERT(channel < kSndChannelCount, kSource, 177);
    const Channel& ch = c.channels[channel];
    return ch.attenuation + ch.userVolume;
}

// Fades of zero length take effect only at the next due update. User volumes and the master level
// stay as they are.
void SndResetChannelFades() {
    for (uint32_t channel = 0; channel < kSndChannelCount; ++channel) SndFadeChannel(channel, 0, 1.0f);
}

void SndUpdateChannels() {
    uint32_t now = SndGetTime();
    // The first call only starts the clock: the elapsed time is then 0, so the interval test below
    // returns unless the interval itself is 0.
    if (!c.started) {
        c.started = 1;
        c.lastUpdate = now;
    }
    if (now - c.lastUpdate < SndGetChannelInterval()) return;
    c.lastUpdate = now;
    for (uint32_t channel = 0; channel < kSndChannelCount; ++channel) {
        Channel& ch = c.channels[channel];
        if (!ch.fading) continue;
        uint32_t length = ch.fadeEnd - ch.fadeStart;
        // The length test also guards the division below. Example: a fade from 1 to 0 starting at
        // 1000 for 500 ms, seen at 1250, has into = 250 and level 0.5; with master 0.5 the product
        // 0.25 gives -1204.
        if (int32_t(now - ch.fadeEnd) <= 0 && int32_t(length) > 0) {
            int32_t into = int32_t(now - ch.fadeStart);
            if (into < 0) into = 0;
            float level = ch.fadeFrom + float(into) / float(length) * (ch.fadeTo - ch.fadeFrom);
            ch.fadeLevel = Clamp01(level);
            ch.attenuation = SndLevelToMb(ch.master * ch.fadeLevel);
        } else {
            // Past the end the target is taken as it is, with no interpolation error. A channel
            // flagged only by a master change also comes through here and keeps its level.
            ch.fadeLevel = ch.fadeTo;
            ch.attenuation = SndLevelToMb(ch.fadeTo * ch.master);
            ch.fading = 0;
        }
        TellChannel(channel);
    }
}

// ---- Variables -------------------------------------------------------------------------------------

void SndSetVariable(uint32_t key, uint32_t value) {
    VariableTable& table = Variables();
    SndVariable* v = table.Find(key);
    if (!v) {
        void* node = VariablePool().Alloc(sizeof(SndVariable), "SndVariable");
        v = new (node) SndVariable();
        v->key = key;
        // The key must be set before this, since lookups compare it with the one sought.
        table.Add(v, VariableTable::HashOf(key));
    }
    v->value = value;
    // Only these two keys reach the music part, and they do so on every set, even when the value
    // is unchanged.
    if (key == kSndVarMusicState || key == kSndVarMusicMap) {
        const SndPartTable& parts = SndParts();
        if (parts.musicOnVariable) parts.musicOnVariable(key, value);
    }
}

// An unset key reads as 0, the same as a stored 0, and the lookup creates no entry.
uint32_t SndGetVariable(uint32_t key) {
    SndVariable* v = Variables().Find(key);
    return v ? v->value : 0;
}

void SndFreeVariables() {
    VariableTable& table = Variables();
    // Taking the first entry until none is left avoids stepping from a removed node. Each entry is
    // unlinked before its memory goes back to the pool.
    while (SndVariable* v = table.First()) {
        table.Remove(v);
        v->~SndVariable();
        VariablePool().Free(v);
    }
}

// Hands out raw memory from the variables' own pool: no constructor runs and nothing enters the
// table. Give it back through SndVariableNodeFree.
void* SndVariableNodeAlloc() {
    return VariablePool().Alloc(sizeof(SndVariable), "SndVariable");
}

void SndVariableNodeFree(void* node) {
    VariablePool().Free(node);
}

uint32_t SndVariableNodeSize() {
    return sizeof(SndVariable);
}

void SndFreeVariablePool() {
    // The entries must leave the table before the pool drops its memory, or the table would keep
    // links into freed nodes.
    SndFreeVariables();
    VariablePool().FreeAll();
}

// ---- Callbacks -------------------------------------------------------------------------------------

void SndRegisterCallback(SndCallbackProc proc, uint32_t key, uint32_t argument) {
    ED_ASSERT(proc != nullptr, kSource, 262);
    void* block = MemAlloc(sizeof(SndCallbackEntry), MemAllocZero, kSource, 263);
    SndCallbackEntry* e = new (block) SndCallbackEntry();
    e->key = key;
    e->proc = proc;
    e->argument = argument;
    // No lookup comes first, so registering a key twice leaves two entries. SndInvokeCallback runs
    // just the one Find returns, and SndUnregisterCallback removes one per call.
    Callbacks().Add(e, CallbackTable::HashOf(key));
}

void SndUnregisterCallback(uint32_t key) {
    CallbackTable& table = Callbacks();
    SndCallbackEntry* e = table.Find(key);
    if (!e) return;
    table.Remove(e);
    e->~SndCallbackEntry();
    MemFree(e);
}

void SndInvokeCallback(uint32_t key) {
    SndCallbackEntry* e = Callbacks().Find(key);
    // The entry is not read once the call has begun, so a callback may unregister its own key. An
    // unknown key does nothing.
    if (e) e->proc(e->argument);
}

void SndFreeCallbacks() {
    CallbackTable& table = Callbacks();
    while (SndCallbackEntry* e = table.First()) {
        table.Remove(e);
        e->~SndCallbackEntry();
        MemFree(e);
    }
}

// Event hooks share the table and the key space of the plain callbacks; their argument is 0.
void SndAddEventHook(SndCallbackProc proc, uint32_t key) {
    SndRegisterCallback(proc, key, 0);
}

void SndRemoveEventHook(SndCallbackProc proc, uint32_t key) {
    (void)proc;
    // Removal goes by key alone; the procedure plays no part in finding the entry.
    SndUnregisterCallback(key);
}

// ---- Tests --------------------------------------------------------------------------------------------

void SndUtilityResetState() {
    SndFreeCallbacks();
    SndFreeVariablePool();
    // This also clears the started flag, so the next SndUpdateChannels starts its clock anew. The
    // channel hooks are not called.
    c = ChannelState();
}

// ---- Files of the layer ----------------------------------------------------------------------

void SndLogFileProblem(const char* before, const wchar_t* path, const char* after) {
    // A path that maps to a file id is logged as that id in hex, any other path as its text.
    const FileId id = FileIdFromName(path);
    if (id)
        LogPrintfA(LogProblem, "%s%#08x%s", before, id, after);
    else
        LogPrintfA(LogProblem, "%s%S%s", before, path, after);
}

const char* SndProfileFileProblem(HProfile profile, const wchar_t* path) {
    // Keys before the first section belong to the section with the empty name. (The enumeration
    // parses the file first.)
    bool stray = false;
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const wchar_t* section = ProfileNextSection(sections))
        if (!section[0]) stray = true;
    HandleClose(sections);
    if (stray) return "it holds text outside any named [section]";
    // The profile's text ends at the first zero character: the file itself tells whether there
    // is more after it (zero units of UTF-16 text after its mark, zero bytes of narrow text).
    int error = 0;
    HFile f = FileOpen(path, kFileAccessRead | kFileAccessReadShared, &error);
    // A file that cannot be opened is not reported here; null means only that no problem was
    // found.
    if (f == HFile::None) return nullptr;
    uint32_t size = 0;
    const uint8_t* data = static_cast<const uint8_t*>(FileReadAll(f, &size));
    bool zero = false;
    if (data) {
        const bool wide = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
        // Wide text advances by two bytes and needs both to be zero, since a plain letter already
        // has one zero byte. An odd last byte is left out: with size 7 the units at 2 and 4 are
        // tested, not byte 6.
        for (uint32_t i = wide ? 2 : 0; i + (wide ? 1 : 0) < size && !zero; i += wide ? 2 : 1)
            zero = !data[i] && (!wide || !data[i + 1]);
        FileReleaseData(f, data);
    }
    HandleClose(f);
    return zero ? "it is not text (it holds a zero character)" : nullptr;
}
