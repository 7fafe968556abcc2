// EAX environments, their blend over the zone list, and the per-sound properties with the
// rationed line-of-sight occlusion (see SndEnv.h).
#include "Engine/Snd/SndEnv.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Random.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndDevice.h"
#include "Engine/Snd/SndLocal.h"
#include "Engine/Snd/SndSoundLocal.h"
#include "Engine/Snd/SndTest.h"

#include <cstring>
#include <string>

namespace {

// ---- Field tables -------------------------------------------------------------------------------

constexpr uint32_t kEnvFields = 23;
// Twelve four-byte fields fill the 48-byte record exactly.
constexpr uint32_t kEaxFields = 12;

// One four-byte field: its file key (with the value index for the pan keys), whether it is an
// integer, and its default, minimum and maximum.
struct FieldInfo {
    const wchar_t* key;
    uint32_t index;
    bool isInt;
    float def, lo, hi;
};

// Row i describes the four bytes at offset i * 4 of SndEnvironment, so the rows must stay in the
// order of the struct's fields. A row moved alone would load, blend and clamp the wrong field.
const FieldInfo kEnvInfo[kEnvFields] = {
    {L"RoomEffect", 0, true, -1000, -10000, 0},
    {L"RoomEffectHF", 0, true, -100, -10000, 0},
    {L"RoomEffectLF", 0, true, 0, -10000, 0},
    {L"RoomRolloffFactor", 0, false, 0.0f, 0.0f, 10.0f},
    {L"DecayTime", 0, false, 1.49f, 0.1f, 20.1f},
    {L"DecayHFRatio", 0, false, 0.83f, 0.1f, 2.0f},
    {L"DecayLFRatio", 0, false, 1.0f, 0.1f, 2.0f},
    {L"Reflections", 0, true, -2602, -10000, 1000},
    {L"ReflectionsDelay", 0, false, 0.007f, 0.0f, 0.3f},
    {L"ReflectionsPan", 0, false, 0.0f, -1.0f, 1.0f},
    {L"ReflectionsPan", 1, false, 0.0f, -1.0f, 1.0f},
    {L"ReflectionsPan", 2, false, 0.0f, -1.0f, 1.0f},
    {L"EchoTime", 0, false, 0.25f, 0.075f, 0.25f},
    {L"EchoDepth", 0, false, 0.0f, 0.0f, 1.0f},
    {L"ModulationTime", 0, false, 0.25f, 0.04f, 4.0f},
    {L"ModulationDepth", 0, false, 0.0f, 0.0f, 1.0f},
    {L"Reverb", 0, true, 200, -10000, 2000},
    {L"ReverbDelay", 0, false, 0.011f, 0.0f, 1.0f},
    // The stored defaults of the reverb pan and the diffusion (not the generic room's).
    {L"ReverbPan", 0, false, 1.0f, -1.0f, 1.0f},
    {L"ReverbPan", 1, false, 0.0f, -1.0f, 1.0f},
    {L"ReverbPan", 2, false, 0.0f, -1.0f, 1.0f},
    {L"EnvironmentDiffusion", 0, false, 0.0f, 0.0f, 1.0f},
    {L"AirAbsorptionHF", 0, false, -5.0f, -100.0f, 0.0f},
};

// Indexed by field position like kEnvInfo. The keys are null because these rows only build the
// default, minimum and maximum records and clamp computed properties; no profile is read through
// them.
const FieldInfo kEaxInfo[kEaxFields] = {
    {nullptr, 0, true, 0, -10000, 1000},       // direct
    {nullptr, 0, true, 0, -10000, 0},          // direct HF
    {nullptr, 0, true, 0, -10000, 1000},       // room
    {nullptr, 0, true, 0, -10000, 0},          // room HF
    {nullptr, 0, false, 0.0f, 0.0f, 10.0f},    // room rolloff factor
    {nullptr, 0, true, 0, -10000, 0},          // obstruction
    {nullptr, 0, false, 1.5f, 0.0f, 10.0f},    // occlusion room ratio
    {nullptr, 0, false, 0.25f, 0.0f, 1.0f},    // obstruction LF ratio
    {nullptr, 0, true, 0, -10000, 0},          // occlusion
    {nullptr, 0, false, 0.25f, 0.0f, 1.0f},    // occlusion LF ratio
    {nullptr, 0, true, 0, -10000, 0},          // exclusion
    {nullptr, 0, false, 1.0f, 0.0f, 1.0f},     // exclusion LF ratio
};

// Field access by number (every field is four bytes).
int32_t GetInt(const void* rec, uint32_t i) {
    // The copy through memcpy reads the field without aliasing a struct of mixed int and float
    // members as one type. The caller keeps i below the record's field count, as nothing is
    // checked here.
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(rec) + i * 4, 4);
    return v;
}
float GetFloat(const void* rec, uint32_t i) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(rec) + i * 4, 4);
    return v;
}
void SetInt(void* rec, uint32_t i, int32_t v) {
    std::memcpy(static_cast<uint8_t*>(rec) + i * 4, &v, 4);
}
void SetFloat(void* rec, uint32_t i, float v) {
    std::memcpy(static_cast<uint8_t*>(rec) + i * 4, &v, 4);
}

enum Column { kDef, kLo, kHi };

float ColumnValue(const FieldInfo& f, Column c) {
    return c == kDef ? f.def : c == kLo ? f.lo : f.hi;
}

// Builds a whole record from one column of a field table. Rec must hold at least n four-byte
// fields, and the isInt flag decides which bit pattern is written, so it has to match the member's
// real type.
template <class Rec>
Rec MakeRecord(const FieldInfo* info, uint32_t n, Column c) {
    Rec r;
    for (uint32_t i = 0; i < n; ++i) {
        if (info[i].isInt)
            SetInt(&r, i, static_cast<int32_t>(ColumnValue(info[i], c)));
        else
            SetFloat(&r, i, ColumnValue(info[i], c));
    }
    return r;
}

// NaN is brought to the minimum, like every value below it.
void ClampRecord(void* rec, const FieldInfo* info, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (info[i].isInt) {
            int32_t v = GetInt(rec, i);
            int32_t lo = static_cast<int32_t>(info[i].lo), hi = static_cast<int32_t>(info[i].hi);
            SetInt(rec, i, v < lo ? lo : v > hi ? hi : v);
        } else {
            float v = GetFloat(rec, i);
            // The negated comparison is true for NaN, which is how NaN ends at the minimum; a
            // plain v < lo would let it through.
            SetFloat(rec, i, !(v >= info[i].lo) ? info[i].lo : v > info[i].hi ? info[i].hi : v);
        }
    }
}

const SndEnvironment kEnvDefault = MakeRecord<SndEnvironment>(kEnvInfo, kEnvFields, kDef);
const SndEnvironment kEnvMin = MakeRecord<SndEnvironment>(kEnvInfo, kEnvFields, kLo);
const SndEnvironment kEnvMax = MakeRecord<SndEnvironment>(kEnvInfo, kEnvFields, kHi);
const SndSoundEax kEaxDefault = MakeRecord<SndSoundEax>(kEaxInfo, kEaxFields, kDef);
const SndSoundEax kEaxMin = MakeRecord<SndSoundEax>(kEaxInfo, kEaxFields, kLo);
const SndSoundEax kEaxMax = MakeRecord<SndSoundEax>(kEaxInfo, kEaxFields, kHi);

// ---- Module state ----------------------------------------------------------------------------

constexpr uint32_t kBlendZones = 4;
constexpr uint32_t kTestsPerFrame = 3;
constexpr float kEyeHeight = 120.0f;        // the listener's eye, above its position (z down)
constexpr float kNearSq = 57600.0f;         // 240 units: nearer sounds are never tested
constexpr float kOccludedFraction = 0.75f;  // a hit nearer than this of the way occludes
constexpr uint32_t kMapQueryFlags = 0x1C;
// Multiplied by a squared distance, this reaches 1 at about 5995 units.
constexpr float kFalloffPerSq = 2.7822294e-8f;

// A timed ramp between two levels. The fields from and to are levels in 0..1, start and end are
// milliseconds of the layer's clock, and current is the result in millibels, which
// SndComputeSoundEax uses as a ceiling for each sound's occlusion value.
struct Fader {
    float scale = 1.0f;
    float from = 1.0f, to = 1.0f;
    uint32_t start = 0, end = 0;
    int32_t current = 0;
    uint32_t fading = 0;
};

struct EnvState {
    Array<SndEnvironment> table;
    SndEnvironment current{};
    SndList zones;
    Fader fader;
    uint32_t testsThisFrame = 0;
    SndMapLoadedFn mapLoaded = nullptr;
    SndMapSegmentHitFn segmentHit = nullptr;
    // Index and weight of a zone are fetched through these two functions, so the blend needs to
    // know nothing of a zone but its link's owner. SndTestSetZoneReader can replace them.
    SndZoneReader reader = {&SndSoundZoneEnvironment, &SndSoundZoneWeight};
    EnvState() { table.SetStep(2); }
};

EnvState& E() {
    // Created on first use and never deleted, so it can still be reached while other static
    // objects are being destroyed at exit.
    static EnvState* e = new EnvState; // lives as long as the process
    return *e;
}

float Clamp01(float v) {
    return !(v >= 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v;
}

// The fader's level as millibels (scale times level, kept within 0..1).
int32_t FaderMb(const Fader& f, float level) {
    return SndLevelToMb(Clamp01(f.scale * level));
}

// Moves a running fade to the given time. A fade from 1 to 0 over 1000 ms has t = 0.25 after 250
// ms and so a level of 0.75.
void AdvanceFader(Fader& f, uint32_t now) {
    if (!f.fading) return;
    int32_t span = static_cast<int32_t>(f.end - f.start);
    // Signed differences keep the order right when the millisecond counter wraps: with end
    // 0xFFFFFFF0 and now 5 the difference is 21, so the fade is over. A span of zero skips the
    // division and jumps straight to the target.
    if (static_cast<int32_t>(now - f.end) <= 0 && span > 0) {
        float t = float(static_cast<int32_t>(now - f.start)) / float(span);
        if (t < 0.0f) t = 0.0f;
        f.current = FaderMb(f, Clamp01(f.from + t * (f.to - f.from)));
    } else {
        f.current = FaderMb(f, f.to);
        f.fading = 0;
    }
}

} // namespace

// ---- Environments ------------------------------------------------------------------------------

uint32_t SndEnvironmentsLoad(const wchar_t* name) {
    // The fader is reset before the name is looked at, so a null name or a refused file also ends
    // a running fade.
    EnvState& e = E();
    e.fader = Fader();
    e.fader.current = FaderMb(e.fader, 1.0f);
    if (!name) return 0;
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, name)) {
        SndLogFileProblem("Sound: Failed to load eax init file ", name, "");
        HandleClose(profile);
        return 0;
    }
    if (const char* problem = SndProfileFileProblem(profile, name)) {
        const std::string why = std::string(" is not an environments file: ") + problem;
        SndLogFileProblem("Sound: Eax init file ", name, why.c_str());
        HandleClose(profile);
        return 0;
    }
    uint32_t read = 0;
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const wchar_t* section = ProfileNextSection(sections)) {
        SndEnvironment env;
        for (uint32_t i = 0; i < kEnvFields; ++i) {
            const FieldInfo& f = kEnvInfo[i];
            if (f.isInt)
                SetInt(&env, i, ProfileGetInt(profile, section, f.key, static_cast<int32_t>(f.def), f.index));
            else
                SetFloat(&env, i, ProfileGetFloat(profile, section, f.key, f.def, f.index));
        }
        // Zones refer to environments by position in this table, so the order of the sections in
        // the file matters. Records are appended to what the table already holds, and their values
        // are stored as read; range limits are applied after blending.
        e.table.Add(env);
        ++read;
    }
    HandleClose(sections);
    HandleClose(profile);
    return read ? 1u : 0u;
}

void SndFreeEnvironments() {
    EnvState& e = E();
    e.table.Truncate(0);
}

uint32_t SndGetEnvironmentCount() {
    return E().table.Count();
}

const SndEnvironment* SndGetEnvironmentRecord(uint32_t index) {
    EnvState& e = E();
    // The pointer leads into the table itself, so it must not be kept across SndFreeEnvironments
    // or another load.
    return index < e.table.Count() ? &e.table.At(index) : nullptr;
}

const SndEnvironment* SndGetCurrentEnvironment() {
    return &E().current;
}

const SndEnvironment* SndGetEnvironmentDefaults() {
    return &kEnvDefault;
}

const SndEnvironment* SndGetEnvironmentMinimum() {
    return &kEnvMin;
}

const SndEnvironment* SndGetEnvironmentMaximum() {
    return &kEnvMax;
}

void SndEnvironmentAddZone(SndLink* link) {
    EnvState& e = E();
    // A link can be in the list only once, so adding it again does nothing.
    if (!link || link->Linked()) return;
    uint32_t index = e.reader.environment(link->owner);
    if (index >= e.table.Count())
        LogPrintfA(LogProblem, "Sound: environment zone %u is not among the %u environments; zone left out", index,
                   e.table.Count());
    e.zones.PushBack(link);
}

void SndEnvironmentRemoveZone(SndLink* link) {
    if (link) E().zones.Remove(link);
}

uint32_t SndEnvironmentZoneCount() {
    return E().zones.Count();
}

// Blends the first four zones of the list into the current environment. Each zone adds its
// distance from the minimum times its weight, so weights that sum to 1 give a weighted mean. Room
// effects of -1000 and -2000 at weight 0.5 each add 4500 and 4000 to -10000, which gives -1500.
// With an empty table or no zones the previous environment stays.
void SndEnvironmentUpdate() {
    EnvState& e = E();
    if (e.table.Count() == 0 || e.zones.Empty()) return;
    SndEnvironment blend = kEnvMin;
    uint32_t taken = 0;
    for (SndLink* link = e.zones.NextLink(nullptr); link && taken < kBlendZones; link = e.zones.NextLink(link)) {
        // Counted before the index is checked, so a zone with an unknown index still uses one of
        // the four places.
        ++taken;
        uint32_t index = e.reader.environment(link->owner);
        // The table may also have been emptied since the zone joined, so the index is checked on
        // each pass.
        if (index >= e.table.Count()) continue; // logged when it joined
        float weight = e.reader.weight(link->owner);
        const SndEnvironment& zone = e.table.At(index);
        for (uint32_t i = 0; i < kEnvFields; ++i) {
            if (kEnvInfo[i].isInt) {
                int32_t lo = GetInt(&kEnvMin, i);
                // The product is truncated toward zero before it is added.
                double add = double(int64_t(GetInt(&zone, i)) - lo) * double(weight);
                // Converting a double outside the integer's range is undefined, so the product is
                // bounded first. 4e9 lies beyond the 32-bit range, so the sum below still
                // saturates. NaN fails the test as well and becomes -4e9, which ends at the
                // field's minimum.
                if (!(add > -4e9 && add < 4e9)) add = add > 0 ? 4e9 : -4e9;
                int64_t sum = int64_t(GetInt(&blend, i)) + static_cast<int64_t>(add);
                if (sum > INT32_MAX) sum = INT32_MAX;
                if (sum < INT32_MIN) sum = INT32_MIN;
                SetInt(&blend, i, static_cast<int32_t>(sum));
            } else {
                float lo = GetFloat(&kEnvMin, i);
                SetFloat(&blend, i, GetFloat(&blend, i) + (GetFloat(&zone, i) - lo) * weight);
            }
        }
    }
    // Weights that sum to more than 1, or file values outside their range, can carry a field past
    // its limits.
    ClampRecord(&blend, kEnvInfo, kEnvFields);
    // An unchanged blend ends here, so the device is called only when some field differs.
    if (std::memcmp(&blend, &e.current, sizeof blend) == 0) return;
    e.current = blend;
    // The blend is stored even with EAX off, so SndGetCurrentEnvironment still follows the zones.
    if (SndGetEax()) SndGetDevice()->SetEnvironment(&e.current);
}

void SndEnvironmentOff() {
    EnvState& e = E();
    // Silences the room by its level while the other fields take their defaults. The result is
    // stored as current too, so the next SndEnvironmentUpdate compares its blend with this record
    // and sends the zones' environment when it differs.
    e.current = kEnvDefault;
    e.current.roomEffect = -10000;
    e.current.roomEffectHF = 0;
    e.current.roomEffectLF = 0;
    SndGetDevice()->SetEnvironment(&e.current);
}

// ---- Per-sound properties ------------------------------------------------------------------------

void SndGetSoundEaxDefaults(SndSoundEax* out) {
    if (out) *out = kEaxDefault;
}

const SndSoundEax* SndGetSoundEaxMinimum() {
    return &kEaxMin;
}

const SndSoundEax* SndGetSoundEaxMaximum() {
    return &kEaxMax;
}

// Has to run once per frame before the sounds call SndComputeSoundEax: it moves the occlusion
// fader on and gives back the frame's ration of line-of-sight tests.
void SndEnvironmentFrameStart() {
    EnvState& e = E();
    AdvanceFader(e.fader, SndGetTime());
    e.testsThisFrame = 0;
}

void SndFadeOcclusion(uint32_t lengthMs, float level) {
    EnvState& e = E();
    Fader& f = e.fader;
    uint32_t now = SndGetTime();
    f.start = now;
    f.end = now + lengthMs;
    // Starts from the level reached so far, so a fade begun in the middle of another goes on
    // without a jump. The value itself changes at the next SndEnvironmentFrameStart.
    f.from = SndMbToLevel(f.current);
    f.to = Clamp01(level);
    f.fading = 1;
}

int32_t SndGetOcclusionFader() {
    return E().fader.current;
}

uint32_t SndGetOcclusionTests() {
    return E().testsThisFrame;
}

// Updates one sound's properties for this frame. The caller keeps props, nextTest and target
// between calls: props->occlusion carries the last level, nextTest the time in seconds when a new
// line-of-sight test is due, and target the level being approached. A nextTest of 0 marks a sound
// not yet tested.
void SndComputeSoundEax(const Vector3& position, int32_t categoryEffects, SndSoundEax* props, float* nextTest,
                        float* target) {
    EnvState& e = E();
    uint32_t eax = SndGetEax();
    // Both fields get the same value, but the final clamp treats them differently: an effects
    // level of 500 stays 500 in room and becomes 0 in roomHF.
    props->room = eax ? categoryEffects : -10000;
    props->roomHF = eax ? categoryEffects : -10000;
    float level = Clamp01(SndMbToLevel(props->occlusion));
    bool first = *nextTest == 0.0f;
    float now = SndGetTimeSeconds();
    if (now > *nextTest) {
        const Vector3* listener = SndGetListenerPosition();
        Vector3 eye{listener->x, listener->y, listener->z - kEyeHeight};
        float dx = position.x - eye.x, dy = position.y - eye.y, dz = position.z - eye.z;
        float d2 = dx * dx + dy * dy + dz * dz;
        bool mapLoaded = e.mapLoaded && e.segmentHit && e.mapLoaded();
        // A sound not yet tested may exceed the three tests per frame, so it can start with the
        // right level. When a condition fails, nextTest keeps its value and the sound is due again
        // on the next call. The random part of the delay set below spreads the tests of sounds
        // that started together.
        if (mapLoaded && eax && d2 > kNearSq && SndGetQuality() > 2 && (e.testsThisFrame < kTestsPerFrame || first)) {
            float fraction = 1.0f;
            bool occluded = e.segmentHit(eye, position, kMapQueryFlags, &fraction) && fraction < kOccludedFraction;
            *nextTest = now + float(1500 + RandomRange(0, 500)) / 1000.0f;
            ++e.testsThisFrame;
            if (occluded) {
                // Grows with the squared distance: at 3000 units p is about 0.25 and the target
                // 0.35, and from about 5995 units on the target stays at 0.2.
                float p = d2 * kFalloffPerSq;
                if (!(p > 0.0f)) p = 0.0f;
                if (p > 1.0f) p = 1.0f;
                *target = 0.4f - 0.2f * p;
            } else {
                *target = 1.0f;
            }
        } else {
            *target = 1.0f;
        }
    }
    float goal = Clamp01(*target);
    float next = goal;
    // The first call takes the goal at once. Later calls move by half a level per second without
    // overshooting: from 1.0 towards 0.4 with 0.1 s elapsed, the step is 0.05 and the result 0.95.
    if (!first) {
        float step = SndGetElapsedSeconds() * 0.5f;
        next = level < goal ? (level + step > goal ? goal : level + step) : (level - step < goal ? goal : level - step);
    }
    int32_t occlusion = SndLevelToMb(Clamp01(next));
    // The lower of the sound's own value and the fader wins. Since the next call reads its level
    // back from this field, a sound held down by the fader climbs from there at the normal rate
    // once the fader rises.
    props->occlusion = occlusion < e.fader.current ? occlusion : e.fader.current;
    ClampRecord(props, kEaxInfo, kEaxFields);
}

// Line-of-sight tests need both functions. With either one null, each sound that is due gets a
// target of 1.
void SndEnvironmentSetMap(SndMapLoadedFn loaded, SndMapSegmentHitFn segmentHit) {
    EnvState& e = E();
    e.mapLoaded = loaded;
    e.segmentHit = segmentHit;
}

// ---- Within the layer ----------------------------------------------------------------------------

void SndTestSetZoneReader(const SndZoneReader* reader) {
    EnvState& e = E();
    // The reader is copied, so the caller's struct need not outlive the call; null restores the
    // sounds' own functions.
    e.reader = reader ? *reader : SndZoneReader{&SndSoundZoneEnvironment, &SndSoundZoneWeight};
}

void SndEnvironmentResetState() {
    EnvState& e = E();
    while (SndLink* link = e.zones.NextLink(nullptr)) e.zones.Remove(link);
    // The map functions and the zone reader are not touched by this reset.
    e.table.Truncate(0);
    e.current = SndEnvironment{};
    e.fader = Fader();
    e.testsThisFrame = 0;
}
