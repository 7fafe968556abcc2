// SndCategory: sound categories (prefix SndCategory / Snd...Category). Every sound belongs to a
// category, a named class read from the categories profile file: a volume offset, an EAX room
// level, a volume channel, a default 3-D mode and a limit on how many of its sounds may hold a
// voice at once, which moves between a minimum and a maximum with the layer's voice headroom.
//
// A category is addressed by an id packed from its name of at most seven characters: the name
// in the ANSI code page, padded with zeros to seven positions c0..c6; a lowercase letter has
// radix 23 and its code in the 23-letter alphabet below, any other character radix 1 and code
// 0; value = code(c6), then for i = 5 down to 0 value = value x radix(c_i) + code(c_i); the id
// is 0x30000000 + value, wrapping in 32 bits.
//   a..j 0..9, k 9, l..u 10..19, v 15, w 20, x 21, y 22, z 21
// So "fog" is 0x30000D96 and "Fog" 0x30000097 (a capital counts with radix 1).
//
// The two fixed categories of the module and the sections the categories file gives them:
//   kSndCategoryDefault  "default"  0xD2FA8D3F  every sound that names no category
//   kSndCategoryMusic    "music"    0x300A2B5B  the music tracks
//
// Threads: main thread only, no lock.
#pragma once

#include "Engine/Snd/SndApi.h"

#include <cstdint>

using SndCategoryId = uint32_t;

constexpr SndCategoryId kSndCategoryBase = 0x30000000;
// The longest category name.
constexpr uint32_t kSndCategoryNameMax = 7;
// The largest MinSounds or MaxSounds a file may give (larger values are clamped).
constexpr int32_t kSndCategorySoundsMax = 2097151;

constexpr uint32_t SndCategoryLetterCode(char c) {
    constexpr uint8_t kCodes[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                    12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
    return (c >= 'a' && c <= 'z') ? kCodes[c - 'a'] : 0u;
}

// The id of a name in the ANSI code page (only its first seven characters count).
constexpr SndCategoryId SndCategoryIdFromAnsi(const char* name) {
    char c[kSndCategoryNameMax] = {};
    for (uint32_t i = 0; i < kSndCategoryNameMax && name[i]; ++i) c[i] = name[i];
    uint32_t value = SndCategoryLetterCode(c[6]);
    for (int i = 5; i >= 0; --i) {
        uint32_t radix = (c[i] >= 'a' && c[i] <= 'z') ? 23u : 1u;
        value = value * radix + SndCategoryLetterCode(c[i]);
    }
    return kSndCategoryBase + value;
}

constexpr SndCategoryId kSndCategoryDefault = SndCategoryIdFromAnsi("default");
constexpr SndCategoryId kSndCategoryMusic = SndCategoryIdFromAnsi("music");
static_assert(kSndCategoryDefault == 0xD2FA8D3Fu && kSndCategoryMusic == 0x300A2B5Bu, "fixed category ids");

// The category interface, 12 operations in slot order.
class ISndCategory {
public:
    virtual ~ISndCategory() = default;           // 0
    virtual int32_t GetVolume() const = 0;       // 1: millibels added to its sounds' volume
    virtual int32_t GetEffects() const = 0;      // 2: EAX room level of its sounds
    virtual uint32_t GetLimit() const = 0;       // 3
    virtual uint32_t GetPlaying() const = 0;     // 4
    virtual void AddPlaying() = 0;               // 5
    virtual void RemovePlaying() = 0;            // 6
    virtual uint32_t GetSoundType() const = 0;   // 7: the volume channel 0..4
    virtual uint32_t Get3dMode() const = 0;      // 8: 0..2
    virtual uint32_t GetSolo() const = 0;        // 9
    virtual uint32_t GetMute() const = 0;        // 10
    virtual const char* GetName() const = 0;     // 11
};

// What a category holds, for listings.
struct SndCategoryInfo {
    SndCategoryId id;
    int32_t volume;
    int32_t effects;
    uint32_t playing;
    uint32_t maximum;
    uint32_t limit;
    uint32_t minimum;
    uint32_t soundType;
    uint32_t mode3d;
    uint32_t solo;
    uint32_t mute;
    char name[8];
};

// SndLoadCategories (SndApi.h): reads the categories file. A file that cannot be opened, or that
// is of another kind (not text, or text outside any named section), is logged and refused (0,
// nothing stored), and the layer runs on with created categories (minimum 4, limit 8, maximum 12). Values
// out of range are clamped and logged; a file without the default category gets one with the
// file's key defaults (MinSounds 4, MaxSounds 8), logged once with the file's name.

// The category of the id; when there is none, the default category (created when missing).
ISndCategory* SndGetCategory(SndCategoryId id);
// The category of the id, created when missing.
ISndCategory* SndFindOrCreateCategory(SndCategoryId id);
// Recomputes every category's limit from the headroom (each SndUpdate).
void SndUpdateCategoryLimits();
void SndDestroyCategories();
SndCategoryId SndGetDefaultCategoryId();
SndCategoryId SndGetMusicCategoryId();

// Calls proc for every category in the order they were created.
using SndCategoryEnumProc = void (*)(const SndCategoryInfo& info, void* user);
void SndEnumCategories(SndCategoryEnumProc proc, void* user);
