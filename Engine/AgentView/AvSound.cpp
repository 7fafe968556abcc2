// AvSound: the agent sounds, their content table, the sound-layer table and the event-rate
// counter.
#include "Engine/AgentView/AvSound.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/Snd/SndMusic.h"

#include <cmath>
#include <cstddef>

namespace {

// Turns events such as strikes, attack results and interrupts into 3D sounds. A play function
// picks a file, from the model's keyed sounds or from names prepared out of the content table, and
// hands it to PlayAlone or PlayScripted; these reach the sound layer through the AvSnd wrappers
// and the replaceable call table s_snd, which is empty until AgentViewBindSoundLayer or
// AgentViewSetSoundCalls fills it. The strike rows are linked between AgentSoundInit and
// AgentSoundShutdown. A sliding count of strikes, timed by the trigger clock, decides when a crowd
// sound may be added.
constexpr char kSource[] = "AvSound";

// ---- Sound-layer table ----------------------------------------------------------------------

AgentViewSoundCalls s_snd{};

// ---- Content ----------------------------------------------------------------------------------

// The first five strike rows are fixed; the others, the crowd and default files, the model
// sound ids and the fixed sounds are this client's content references.
constexpr FileId kStrikeFirst[5] = {79815, 87269, 79822, 79828, 175198};
constexpr FileId kStrikeBase = 240000;    // + 100 x kind + bit number
constexpr FileId kCrowdBase = 241000;     // + kind
constexpr FileId kDefaultBase = 241100;   // + kind
constexpr uint32_t kAttackResultBase = 0x6A170000u; // + entry
constexpr uint32_t kSlotBase = 0x6A180000u;         // + slot

AvSoundContentIds MakeContent() {
    AvSoundContentIds c{};
    // Row k serves strike kind k + 1, as AgentSoundInit keys it. Outside the five fixed files the
    // ids follow a pattern: k = 1 and b = 3 give 240000 + 200 + 3 = 240203.
    for (uint32_t k = 0; k < kAvSoundStrikeKinds; ++k)
        for (uint32_t b = 0; b < kAvSoundTypeBits; ++b)
            c.strike[k][b] = (k == 0 && b < 5) ? kStrikeFirst[b] : kStrikeBase + 100 * (k + 1) + b;
    // Kinds left out keep id 0, for which FileRef stays empty and the lookup yields null, so they
    // have no crowd sound.
    for (uint32_t k : {2u, 3u, 4u, 5u, 7u}) c.crowd[k] = kCrowdBase + k;
    for (uint32_t k = 8; k < kAvSoundKindCount; ++k) c.defaults[k] = kDefaultBase + k;
    c.bitSounds[0][0] = 0x301369CE;
    c.bitSounds[0][1] = 0x314AC299;
    for (uint32_t b = 1; b < kAvSoundTypeBits; ++b) {
        c.bitSounds[b][0] = 0x30136900u + b;
        c.bitSounds[b][1] = 0x314AC200u + b;
    }
    c.generalSound = 0x371374D6;
    for (uint32_t i = 0; i < kAvSoundAttackResults; ++i) c.attackResult[i] = kAttackResultBase + i;
    for (uint32_t i = 0; i < kAvSoundSlots; ++i) c.slot[i] = kSlotBase + i;
    c.typeMark[0] = 241200;
    c.typeMark[1] = 241201;
    c.typeMark[2] = 241202;
    c.typeMark[3] = 241203;
    c.interrupt = 241210;
    c.toward = 241211;
    c.scripted = 241212;
    return c;
}

const AvSoundContentIds kContent = MakeContent();

// A file reference: the packed name of a file id.
struct FileRef {
    wchar_t name[kFilePackedNameSize] = {};
    void Set(FileId id) {
        // Id 0 leaves the name as it was, so a fresh reference stays empty and Get returns null
        // for it.
        if (id) FileIdToName(id, name);
    }
    const wchar_t* Get() const { return name[0] ? name : nullptr; }
};

// ---- Strike table -----------------------------------------------------------------------------

struct StrikeEntry {
    HashLink link;
    // Kind 2 with type bit 0x20 gives 131,072 + 32 = 131,104. Kind and bit stay apart as long as
    // the type bits lie below 65,536.
    uint32_t key = 0; // kind x 65,536 + type bit
    FileRef file;
};
using StrikeHash = Hash<StrikeEntry, HashByMember<StrikeEntry, uint32_t, &StrikeEntry::key>>;

struct SoundModule {
    StrikeHash strikes;
    StrikeEntry rows[kAvSoundStrikeKinds * kAvSoundTypeBits];
    FileRef crowd[kAvSoundKindCount];
    FileRef defaults[kAvSoundKindCount];
    FileRef typeMark[4];
    FileRef interrupt, toward, scripted;
    Array<const wchar_t*> scratch; // a model's answer; empty between lookups
    AgentRateCounter strikeRate{};
    SoundModule() {
        for (uint32_t k = 0; k < kAvSoundKindCount; ++k) {
            crowd[k].Set(kContent.crowd[k]);
            defaults[k].Set(kContent.defaults[k]);
        }
        for (uint32_t i = 0; i < 4; ++i) typeMark[i].Set(kContent.typeMark[i]);
        interrupt.Set(kContent.interrupt);
        toward.Set(kContent.toward);
        scripted.Set(kContent.scripted);
    }
    ~SoundModule() {
        // The rows are declared after the hash and so are destroyed before it; unlinking them
        // first keeps the hash from touching dead entries.
        for (StrikeEntry* e; (e = strikes.First()) != nullptr;) strikes.Remove(e);
    }
};

SoundModule& Module() {
    static SoundModule s_module;
    return s_module;
}

uint32_t PlayFlags(uint32_t base, uint32_t controlled) { return controlled ? base | kSndPlayBump : base; }

// A one-shot that plays on its own.
void PlayAlone(const wchar_t* file, const Vector3& position, uint32_t controlled) {
    if (!file) return;
    AvSndPlay3d(file, PlayFlags(0x41, controlled), position, 0.0f);
}

// A sound that takes script values: played, given its values, started and let go.
struct ScriptValue {
    uint32_t key, value;
};
void PlayScripted(const wchar_t* file, const Vector3& position, float range, uint32_t controlled,
                  const ScriptValue* values, uint32_t count) {
    if (!file) return;
    HSound h = AvSndPlay3d(file, PlayFlags(0x1, controlled), position, range);
    if (h == HSound::None) return;
    // The values have to be set before AvSndStart lets the sound go; the close after it gives up
    // the handle, so nothing can be changed later.
    for (uint32_t i = 0; i < count; ++i) AvSndSetScriptArgs(h, values[i].key, values[i].value);
    AvSndStart(h);
    AvSndClose(h);
}

// A random file the model lists under the id; null when it lists none.
const wchar_t* ModelFile(HModel model, uint32_t id) {
    if (model == HModel::None) return nullptr;
    Array<const wchar_t*>& s = Module().scratch;
    // The scratch list is shared, so it must be empty on entry; the truncation below restores that
    // on the way out.
    ED_ASSERT(s.Count() == 0, kSource, 20);
    ModelGetKeyedSounds(model, id, &s);
    const uint32_t n = s.Count();
    const wchar_t* file = nullptr;
    if (n == 1)
        file = s[0];
    else if (n > 1)
        file = s[RandomGet() % n];
    s.Truncate(0);
    return file;
}

uint32_t BitCount(uint32_t x) {
    uint32_t n = 0;
    for (; x; x &= x - 1) ++n;
    return n;
}

} // namespace

// ---- Sound-layer table ------------------------------------------------------------------------

void AgentViewSetSoundCalls(const AgentViewSoundCalls* calls) { s_snd = calls ? *calls : AgentViewSoundCalls{}; }
const AgentViewSoundCalls& AgentViewGetSoundCalls() { return s_snd; }

namespace {
// In the bound layer AvSndStart comes down to SndDetach; PlayScripted relies on the sound playing
// on after its handle is closed.
void LayerStart(HSound sound) { SndDetach(sound); }
void LayerClose(HSound sound) { HandleClose(sound); }
} // namespace

void AgentViewBindSoundLayer() {
    AgentViewSoundCalls c{};
    c.SndPlay3d = &SndPlay3d;
    c.SndSetScriptArgs = &SndSetScriptArgs;
    c.SndStart = &LayerStart;
    c.HandleClose = &LayerClose;
    c.SndGetQuality = &SndGetQuality;
    c.SndSetPosition = &SndSetPosition;
    c.SndStop = &SndStop;
    c.SndSetVariable = &SndSetVariable;
    c.SndRegisterCallback = &SndRegisterCallback;
    c.SndUnregisterCallback = &SndUnregisterCallback;
    c.SndSetMusicState = &SndSetMusicState;
    c.SndGetMusicState = &SndGetMusicState;
    AgentViewSetSoundCalls(&c);
}

// This and the wrappers below tolerate an unset entry: calls without a result do nothing, and the
// others return None or 0, so the agent view runs without a sound layer.
HSound AvSndPlay3d(const wchar_t* name, SndPlayFlags flags, const Vector3& position, float range) {
    return s_snd.SndPlay3d ? s_snd.SndPlay3d(name, flags, position, range) : HSound::None;
}
void AvSndSetScriptArgs(HSound sound, uint32_t key, uint32_t value) {
    if (s_snd.SndSetScriptArgs) s_snd.SndSetScriptArgs(sound, key, value);
}
void AvSndStart(HSound sound) {
    if (s_snd.SndStart) s_snd.SndStart(sound);
}
void AvSndClose(HSound sound) {
    if (s_snd.HandleClose) s_snd.HandleClose(sound);
}
int32_t AvSndGetQuality() { return s_snd.SndGetQuality ? s_snd.SndGetQuality() : 0; }
uint32_t AvSndSetPosition(HSound sound, const Vector3& position) {
    return s_snd.SndSetPosition ? s_snd.SndSetPosition(sound, position) : 0;
}
void AvSndStop(HSound sound, uint32_t fadeMs) {
    if (s_snd.SndStop) s_snd.SndStop(sound, fadeMs);
}
void AvSndSetVariable(uint32_t key, uint32_t value) {
    if (s_snd.SndSetVariable) s_snd.SndSetVariable(key, value);
}
void AvSndRegisterCallback(SndCallbackProc proc, uint32_t key, uint32_t argument) {
    if (s_snd.SndRegisterCallback) s_snd.SndRegisterCallback(proc, key, argument);
}
void AvSndUnregisterCallback(uint32_t key) {
    if (s_snd.SndUnregisterCallback) s_snd.SndUnregisterCallback(key);
}
void AvSndSetMusicState(uint32_t state, uint32_t theme) {
    if (s_snd.SndSetMusicState) s_snd.SndSetMusicState(state, theme);
}
uint32_t AvSndGetMusicState() { return s_snd.SndGetMusicState ? s_snd.SndGetMusicState() : 0; }

// ---- Event-rate counter -------------------------------------------------------------------------

void AgentRateInit(AgentRateCounter* c, float windowSeconds) {
    for (uint32_t& b : c->buckets) b = 0;
    c->head = 0;
    c->windowStart = 0.0f;
    c->total = 0;
    // Four buckets span the window: 6 seconds give a width of 1.5. A window of 0 would make the
    // inverse infinite, so the length must be positive.
    c->bucketWidth = windowSeconds / 4.0f;
    c->inverseWidth = 1.0f / c->bucketWidth;
}

void AgentRateCount(AgentRateCounter* c) {
    const float now = static_cast<float>(AgentTriggerGetClock());
    const float e = now - c->windowStart;
    uint32_t k = 0;
    // A clock behind the window (the trigger clock restarts with the agent view) starts a new
    // window as a long pause does.
    if (!(e >= 0.0f) || e >= 8.0f * c->bucketWidth) {
        c->windowStart = now;
        c->total = 0;
        for (uint32_t& b : c->buckets) b = 0;
    } else {
        // k is the bucket the event falls in, counted from the oldest. With a width of 1.5 and 7
        // seconds elapsed k is 4, so one bucket is retired, the window start moves by 1.5 and the
        // event lands in bucket 3, the newest.
        k = static_cast<uint32_t>(std::floor(e * c->inverseWidth));
        while (k >= 4) {
            c->windowStart += c->bucketWidth;
            // Keeps total equal to the sum of the buckets. Reading total does not age the window,
            // so a value read after a pause can be out of date.
            c->total -= c->buckets[c->head];
            c->buckets[c->head] = 0;
            c->head = (c->head + 1) % 4;
            --k;
        }
    }
    c->buckets[(c->head + k) % 4] += 1;
    c->total += 1;
}

AgentRateCounter* AgentRateModuleCounter() {
    static AgentRateCounter s_counter = [] {
        AgentRateCounter c{};
        AgentRateInit(&c, 1.0f);
        return c;
    }();
    return &s_counter;
}

// ---- Agent sounds -------------------------------------------------------------------------------

const AvSoundContentIds& AvSoundContent() { return kContent; }

void AgentSoundInit() {
    SoundModule& m = Module();
    // A filled table is left alone on a repeated call, which then just restarts the rate counter.
    if (!m.strikes.First()) {
        m.strikes.Init(static_cast<uint32_t>(offsetof(StrikeEntry, link)), 8);
        for (uint32_t k = 0; k < kAvSoundStrikeKinds; ++k)
            for (uint32_t b = 0; b < kAvSoundTypeBits; ++b) {
                StrikeEntry& e = m.rows[k * kAvSoundTypeBits + b];
                // Same form as the lookup key in AgentSoundPlayStrike; kinds start at 1, so kind 0
                // has no row of its own.
                e.key = (k + 1) * 65536u + (1u << b);
                e.file.Set(kContent.strike[k][b]);
                m.strikes.Add(&e, StrikeHash::HashOf(e.key));
            }
    }
    AgentRateInit(&m.strikeRate, 6.0f);
}

void AgentSoundShutdown() {
    SoundModule& m = Module();
    // The rows stay in the module and are just unlinked, so a later AgentSoundInit can add them
    // again.
    for (StrikeEntry* e; (e = m.strikes.First()) != nullptr;) m.strikes.Remove(e);
    m.scratch.Truncate(0);
    m.scratch.Release();
}

void AgentSoundPlayStrike(HModel model, uint32_t kind, uint32_t typeMask, const Vector3& position, float range,
                          uint32_t first, uint32_t second, uint32_t controlled) {
    SoundModule& m = Module();
    if (kind >= kAvSoundKindCount) {
        LogPrintfA(LogProblem, "Agent sound: strike kind %u has no sounds", kind);
        return;
    }
    AgentRateCount(&m.strikeRate);
    // From 16 strikes in the window of up to 6 seconds on, about one strike in six adds a crowd
    // sound to its own, where the kind has a file.
    if (m.strikeRate.total >= 16 && m.crowd[kind].Get() && RandomGet() % 6 == 0)
        AvSndPlay3d(m.crowd[kind].Get(), 0x41, position, range);
    if (typeMask == 0) {
        LogPrintfA(LogProblem, "Agent sound: strike of kind %u without a type", kind);
        return;
    }
    uint32_t mask = typeMask;
    const uint32_t n = BitCount(mask);
    // Dropping 0 to n - 1 of the lowest bits picks one set type at random: from 0x222, one drop
    // leaves 0x220, whose lowest bit 0x20 (number 5) is used.
    if (n >= 2)
        for (uint32_t drop = RandomGet() % n; drop; --drop) mask &= mask - 1;
    const uint32_t bit = mask & (~mask + 1);
    const uint32_t bitNumber = MathBitHigh(bit);

    const wchar_t* file = nullptr;
    uint32_t k = kind;
    // Kind 0 asks the model first: two ids for the type, then the general id. Failing that it
    // borrows the rows of kind 3, while the default file is still looked up under kind 0, which
    // has none.
    if (k == 0) {
        if (bitNumber < kAvSoundTypeBits) {
            file = ModelFile(model, kContent.bitSounds[bitNumber][0]);
            if (!file) file = ModelFile(model, kContent.bitSounds[bitNumber][1]);
        }
        if (!file) file = ModelFile(model, kContent.generalSound);
        if (!file) k = 3;
    }
    if (!file) {
        const uint32_t key = k * 65536u + bit;
        // Before AgentSoundInit (or after its shutdown) the table is empty and unbuilt: no row.
        if (const StrikeEntry* e = m.strikes.First() ? m.strikes.Find(key) : nullptr)
            file = e->file.Get();
        else
            file = m.defaults[kind].Get();
    }
    if (!file) return;
    ScriptValue values[2];
    uint32_t count = 0;
    if (first) values[count++] = {kAvSoundKeyStrikeFirst, 1};
    if (second) values[count++] = {kAvSoundKeyStrikeSecond, 1};
    PlayScripted(file, position, range, controlled, values, count);
}

void AgentSoundPlayAttackResult(HModel model, uint32_t result, uint32_t weaponClass, uint32_t group,
                                const Vector3& position, uint32_t controlled) {
    if (group == 0) {
        LogPrintfA(LogProblem, "Agent sound: attack result without a group");
        return;
    }
    if (weaponClass == 0) weaponClass = 2;
    // Twenty entries a group, two a weapon class: group 2, class 3, result 1 give 20 + 4 + 1 = 25.
    // The 64-bit sum keeps large inputs from wrapping round into the valid range.
    const int64_t entry = 20 * (int64_t(group) - 1) + 2 * (int64_t(weaponClass) - 1) + int64_t(result);
    if (entry < 0 || entry >= kAvSoundAttackResults) return;
    PlayAlone(ModelFile(model, kContent.attackResult[entry]), position, controlled);
}

void AgentSoundPlayTypeMark(uint32_t typeMask, const Vector3& position, uint32_t controlled) {
    const int32_t quality = AvSndGetQuality();
    // Quality 0 is silent, which is also the answer without a sound layer; quality 1 plays marks
    // just when controlled is set, and 2 or more plays them regardless.
    if (quality < 1 || (quality < 2 && !controlled)) return;
    // The order is the precedence, since at most one mark plays per call: a mask of 0x42 holds
    // 0x40 and 0x2 and plays the file for 0x2.
    static const uint32_t kBits[4] = {0x20, 0x2, 0x200, 0x40};
    for (uint32_t i = 0; i < 4; ++i)
        if (typeMask & kBits[i]) {
            PlayAlone(Module().typeMark[i].Get(), position, controlled);
            return;
        }
}

void AgentSoundPlayModelSlot(HModel model, uint32_t slot, const Vector3& position, uint32_t controlled) {
    if (slot >= kAvSoundSlots) {
        LogPrintfA(LogProblem, "Agent sound: model sound slot %u does not exist", slot);
        return;
    }
    PlayAlone(ModelFile(model, kContent.slot[slot]), position, controlled);
}

void AgentSoundPlayInterrupt(uint32_t index, const Vector3& position, uint32_t controlled) {
    if (index != 0) {
        LogPrintfA(LogProblem, "Agent sound: interrupt sound %u does not exist", index);
        return;
    }
    PlayAlone(Module().interrupt.Get(), position, controlled);
}

void AgentSoundPlay(const wchar_t* file, const Vector3& position, uint32_t controlled) {
    PlayAlone(file, position, controlled);
}

void AgentSoundPlayToward(const Vector3& from, const Vector3& to, float seconds, uint32_t controlled) {
    const Vector3 at{from.x + 0.9f * (to.x - from.x), from.y + 0.9f * (to.y - from.y),
                     from.z + 0.9f * (to.z - from.z)};
    // Milliseconds after the first 220, at least 100 (the time less 0.22 s, in milliseconds).
    const float after = seconds - 0.22f;
    const float ms = std::trunc(after * 1000.0f);
    uint32_t value = 100;
    // One second gives about 780 and 0.3 seconds the minimum of 100. A NaN fails the test and also
    // ends at 100, and the upper limit avoids an out-of-range conversion, which is undefined.
    if (ms > 100.0f) value = ms >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
    const ScriptValue v{kAvSoundKeyToward, value};
    PlayScripted(Module().toward.Get(), at, 0.0f, controlled, &v, 1);
}

void AgentSoundPlayScripted(uint32_t a, uint32_t b, uint32_t c, const Vector3& position, uint32_t controlled) {
    const ScriptValue v[3] = {{kAvSoundKeyScriptedA, a}, {kAvSoundKeyScriptedC, c}, {kAvSoundKeyScriptedB, MathBitHigh(b)}};
    PlayScripted(Module().scripted.Get(), position, 0.0f, controlled, v, 3);
}

uint32_t AgentSoundKindForType(uint32_t type) {
    // The named cases give kinds 8 to 14, in the range where MakeContent sets default files, so
    // they can sound without a strike row. Other types share kind 3, the one kind 0 falls back to.
    switch (type) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7:
    case 13: return 10;
    case 8: return 14;
    case 11: return 11;
    default: return 3;
    }
}
