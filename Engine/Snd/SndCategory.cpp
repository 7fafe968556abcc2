// Sound categories: ids, the categories file, limits, solo and mute (see SndCategory.h).
#include "Engine/Snd/SndCategory.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Snd/SndLocal.h"
#include "Engine/Snd/SndTest.h"
#include "Os/OsStr.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

namespace {

// Keeps one record per category id in a hash table, filled from the sections of a file or created
// on demand with built-in limits. The limit of a category moves between its minimum and maximum
// with the voice headroom, and drops to 0 when it is muted or when another category has solo and
// it has not. SndUpdateCategoryLimits repeats that calculation for the whole table. Playing counts
// are changed by the callers through the interface; they are not compared with the limit here.
constexpr char kSource[] = "SndCategory";

class CSndCategory final : public ISndCategory {
public:
    int32_t GetVolume() const override { return volume; }
    int32_t GetEffects() const override { return effects; }
    uint32_t GetLimit() const override { return limit; }
    uint32_t GetPlaying() const override { return playing; }
    void AddPlaying() override { ++playing; }
    // Must pair with an earlier AddPlaying: the count is unsigned and would wrap below zero.
    void RemovePlaying() override { --playing; }
    uint32_t GetSoundType() const override { return soundType; }
    uint32_t Get3dMode() const override { return mode3d; }
    uint32_t GetSolo() const override { return solo; }
    uint32_t GetMute() const override { return mute; }
    const char* GetName() const override { return name; }

    SndCategoryId id = 0;
    HashLink link;
    int32_t volume = 0;
    int32_t effects = 0;
    uint32_t playing = 0;
    uint32_t maximum = 0;
    uint32_t limit = 0;
    uint32_t minimum = 0;
    uint32_t soundType = 0;
    uint32_t mode3d = 0;
    uint32_t solo = 0;
    uint32_t mute = 0;
    char name[8] = {};
};

struct IdTraits {
    using Key = uint32_t;
    // Create passes this same hash to Add; with any other, Find would look in the wrong place.
    static uint32_t HashOf(const uint32_t& key) { return HashKey(key); }
    static bool Matches(const CSndCategory& e, const uint32_t& key) { return e.id == key; }
};
using CategoryTable = Hash<CSndCategory, IdTraits>;

// The link's place in a category (the class has a virtual table, so offsetof is only
// conditionally supported; every compiler we build with supports it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr uint32_t kLinkOffset = static_cast<uint32_t>(offsetof(CSndCategory, link));
#pragma GCC diagnostic pop

// The table links categories through a member inside them, so it must know the member's offset
// before first use. The static flag makes Init run once, on the first call.
CategoryTable& Table() {
    static CategoryTable table;
    static bool ready = [] {
        table.Init(kLinkOffset, 8);
        return true;
    }();
    (void)ready;
    return table;
}

struct CategoryState {
    uint32_t solo = 0;   // a loaded category has Solo; never cleared
    uint32_t noFile = 1; // no categories file has been read
};
CategoryState g;

// Does not look for an existing category of the id; callers do that first.
CSndCategory* Create(SndCategoryId id) {
    void* block = MemAlloc(sizeof(CSndCategory), MemAllocZero, kSource, 120);
    CSndCategory* cat = new (block) CSndCategory();
    cat->id = id;
    // Once a file has been read, a category created outside it keeps 0 for all three, so its limit
    // stays 0.
    if (g.noFile) {
        cat->minimum = 4;
        cat->limit = 8;
        cat->maximum = 12;
    }
    Table().Add(cat, CategoryTable::HashOf(id));
    return cat;
}

CSndCategory* FindOrCreate(SndCategoryId id) {
    CSndCategory* cat = Table().Find(id);
    return cat ? cat : Create(id);
}

void RecomputeLimit(CSndCategory* cat) {
    if ((g.solo && !cat->solo) || cat->mute) {
        cat->limit = 0;
        return;
    }
    float span = float(cat->maximum) - float(cat->minimum);
    int32_t target = int32_t(MathRoundF(float(cat->minimum) + SndGetVoiceHeadroom() * span));
    int32_t gap = target - int32_t(cat->limit);
    // A gap of one is ignored, so small headroom changes don't make the limit flicker. With 4..8
    // and a limit of 8, headroom 0.5 gives 6, a gap of -2, and is taken; 0.75 then gives 7 and the
    // limit stays 6.
    if (gap > 1 || gap < -1) cat->limit = uint32_t(target);
}

// One key's value, brought into [lo, hi] with a log line when it lies outside.
int32_t Checked(const wchar_t* section, const char* key, int32_t value, int32_t lo, int32_t hi) {
    int32_t fixed = value < lo ? lo : (value > hi ? hi : value);
    if (fixed != value)
        LogPrintfA(LogProblem, "Sound: Category '%S' has %s %d outside %d..%d; using %d", section, key, value, lo,
                   hi, fixed);
    return fixed;
}

// What a key missing from the section yields, and the whole content of a 'default' category that
// the file lacks.
struct Values {
    int32_t volume = 0;
    int32_t effects = -10000;
    int32_t minSounds = 4;
    int32_t maxSounds = 8;
    int32_t soundType = 0;
    int32_t mode3d = 0;
    int32_t solo = 0;
    int32_t mute = 0;
};

Values ReadValues(HProfile profile, const wchar_t* section) {
    Values v;
    v.volume = ProfileGetInt(profile, section, L"Volume", v.volume, 0);
    v.effects = ProfileGetInt(profile, section, L"Effects", v.effects, 0);
    v.minSounds = ProfileGetInt(profile, section, L"MinSounds", v.minSounds, 0);
    v.maxSounds = ProfileGetInt(profile, section, L"MaxSounds", v.maxSounds, 0);
    v.soundType = ProfileGetInt(profile, section, L"SoundType", v.soundType, 0);
    v.mode3d = ProfileGetInt(profile, section, L"3DMode", v.mode3d, 0);
    v.solo = ProfileGetInt(profile, section, L"Solo", v.solo, 0);
    v.mute = ProfileGetInt(profile, section, L"Mute", v.mute, 0);
    // Checked here, never asserted: the channel and mode reach assertions further on, and
    // the limits a rounding that only takes numbers of a sensible size.
    v.soundType = Checked(section, "SoundType", v.soundType, 0, int32_t(kSndChannelCount) - 1);
    v.mode3d = Checked(section, "3DMode", v.mode3d, 0, 2);
    v.minSounds = Checked(section, "MinSounds", v.minSounds, 0, kSndCategorySoundsMax);
    v.maxSounds = Checked(section, "MaxSounds", v.maxSounds, 0, kSndCategorySoundsMax);
    // A minimum above the maximum would make the span negative, and the limit would fall as
    // headroom grows. MinSounds 5 with MaxSounds 3 becomes 3 and 3.
    if (v.minSounds > v.maxSounds) {
        LogPrintfA(LogProblem, "Sound: Category '%S' has MinSounds %d above MaxSounds %d; using %d", section,
                   v.minSounds, v.maxSounds, v.maxSounds);
        v.minSounds = v.maxSounds;
    }
    return v;
}

void Store(CSndCategory* cat, const Values& v, const char* name) {
    cat->volume = v.volume;
    cat->effects = v.effects;
    cat->maximum = uint32_t(v.maxSounds);
    cat->limit = uint32_t(v.maxSounds);
    cat->minimum = uint32_t(v.minSounds);
    cat->soundType = uint32_t(v.soundType);
    cat->mode3d = uint32_t(v.mode3d);
    cat->solo = v.solo ? 1 : 0;
    // Categories stored earlier keep their limits until the next SndUpdateCategoryLimits, which
    // then brings those without solo to 0.
    if (cat->solo) g.solo = 1;
    cat->mute = v.mute ? 1 : 0;
    // Cleared first, as strncpy adds no terminator when the name fills all the characters it may
    // copy.
    std::memset(cat->name, 0, sizeof cat->name);
    std::strncpy(cat->name, name, kSndCategoryNameMax);
    // Comes last, because it reads the solo, mute, minimum and maximum set above.
    RecomputeLimit(cat);
}

void Fill(const CSndCategory& cat, SndCategoryInfo* info) {
    info->id = cat.id;
    info->volume = cat.volume;
    info->effects = cat.effects;
    info->playing = cat.playing;
    info->maximum = cat.maximum;
    info->limit = cat.limit;
    info->minimum = cat.minimum;
    info->soundType = cat.soundType;
    info->mode3d = cat.mode3d;
    info->solo = cat.solo;
    info->mute = cat.mute;
    std::memcpy(info->name, cat.name, sizeof info->name);
}

} // namespace

SndCategoryId SndCategoryIdFromName(const wchar_t* name) {
    char ansi[32] = {};
    if (name) OsStrToAnsi(ansi, name, sizeof ansi);
    return SndCategoryIdFromAnsi(ansi);
}

uint32_t SndLoadCategories(const wchar_t* path) {
    // Cleared before any section is stored, since Create reads it; every failing exit sets it back
    // to 1 so that the built-in limits apply again.
    g.noFile = 0;
    if (!path || !path[0]) {
        g.noFile = 1;
        return 0;
    }
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, path)) {
        SndLogFileProblem("Sound: Failed to load category init file ", path, "");
        g.noFile = 1;
        HandleClose(profile);
        return 0;
    }
    if (const char* problem = SndProfileFileProblem(profile, path)) {
        const std::string why = std::string(" is not a categories file: ") + problem;
        SndLogFileProblem("Sound: Category init file ", path, why.c_str());
        g.noFile = 1;
        HandleClose(profile);
        return 0;
    }
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const wchar_t* section = ProfileNextSection(sections)) {
        if (std::wcslen(section) > kSndCategoryNameMax) {
            LogPrintfA(LogProblem, "Sound: Category name '%S' is longer than seven characters", section);
            continue;
        }
        char ansi[32] = {};
        OsStrToAnsi(ansi, section, sizeof ansi);
        // The ANSI form can take more bytes than the name has characters, so it is cut again after
        // the conversion.
        ansi[kSndCategoryNameMax] = 0;
        Values v = ReadValues(profile, section);
        // A category that already exists is overwritten in place, so pointers to it stay good and
        // its playing count is kept.
        Store(FindOrCreate(SndCategoryIdFromAnsi(ansi)), v, ansi);
    }
    HandleClose(sections);
    HandleClose(profile);
    // Without its section every sound that names no category would be refused (limit 0).
    if (!Table().Find(kSndCategoryDefault)) {
        SndLogFileProblem("Sound: Category init file ", path,
                       " has no category 'default'; it takes MinSounds 4 and MaxSounds 8");
        Store(Create(kSndCategoryDefault), Values(), "default");
    }
    return 1;
}

// Never null: an unknown id gets the default category, created if need be. SndFindOrCreateCategory
// instead makes a category under the id itself.
ISndCategory* SndGetCategory(SndCategoryId id) {
    CSndCategory* cat = Table().Find(id);
    return cat ? cat : FindOrCreate(kSndCategoryDefault);
}

ISndCategory* SndFindOrCreateCategory(SndCategoryId id) {
    return FindOrCreate(id);
}

void SndUpdateCategoryLimits() {
    CategoryTable& table = Table();
    for (CSndCategory* cat = table.First(); cat; cat = table.Next(cat)) RecomputeLimit(cat);
}

// Pointers handed out by SndGetCategory are dead after this. The destructor is called by hand
// because Create built the object in memory from MemAlloc.
void SndDestroyCategories() {
    CategoryTable& table = Table();
    while (CSndCategory* cat = table.First()) {
        table.Remove(cat);
        cat->~CSndCategory();
        MemFree(cat);
    }
}

SndCategoryId SndGetDefaultCategoryId() {
    return kSndCategoryDefault;
}

SndCategoryId SndGetMusicCategoryId() {
    return kSndCategoryMusic;
}

// The callback sees a copy that lasts only for the call. It must not destroy categories, as the
// walk goes on from the current one.
void SndEnumCategories(SndCategoryEnumProc proc, void* user) {
    CategoryTable& table = Table();
    for (CSndCategory* cat = table.First(); cat; cat = table.Next(cat)) {
        SndCategoryInfo info;
        Fill(*cat, &info);
        proc(info, user);
    }
}

// No fallback to the default category: an unknown id returns 0 and leaves info untouched.
uint32_t SndGetCategoryInfo(SndCategoryId id, SndCategoryInfo* info) {
    CSndCategory* cat = Table().Find(id);
    if (!cat) return 0;
    Fill(*cat, info);
    return 1;
}

// SndDestroyCategories alone keeps the solo and file flags, which would still shape categories
// created later; here they return to their starting values too.
void SndCategoriesResetState() {
    SndDestroyCategories();
    g = CategoryState();
}
