// PrApi: the user's preferences (prefix Pr). Six kinds of preference (flags, enumerated
// values, numbers, strings, window placements and the key binding table), each with a
// compiled-in descriptor table: its default, its limits, where it is stored (PrStorage) and
// which UI notification announces a change. Local preferences live in the profile section
// "Prefs" of archive file 3; account and character preferences travel to the servers as the
// preference blobs (PrData).
//
// Changes are saved late: a setter marks its storage class changed and a timer saves it 3 s
// after the first unsaved value change (30 s when only placements changed), and the local
// class once more at shutdown (PrSave). Main thread only; no lock.
//
// Values from disk and from the servers are outside data: a malformed profile or blob is
// refused or its bad values logged and clamped, never asserted. A local profile that is there
// but holds no preferences at all (damaged) is replaced by the defaults, which are saved; the
// load logs it and keeps a notice for the player (PrTakeResetNotice). Screen sizes read from the
// profile must be one of the display's modes, window sizes fit its largest. Misuse by a caller (an
// accessor before PrLoad, an index out of range) is an assertion failure (source "PrApi").
#pragma once

#include <cstdint>

enum PrStorage : uint32_t {
    kPrStorageAccount = 0,   // the account blob, kept by the account server
    kPrStorageCharacter = 1, // the character blob, kept per character by the game server
    kPrStorageLocal = 2,     // the local profile section "Prefs"
    kPrStorageCount = 3,
};

constexpr uint32_t kPrFlagCount = 93;
constexpr uint32_t kPrValueCount = 8;
constexpr uint32_t kPrNumberCount = 41;
constexpr uint32_t kPrStringCount = 3;
constexpr uint32_t kPrPlacementCount = 102;
constexpr uint32_t kPrKeyBindingCount = 117;
// A string preference holds at most this many characters (the blob's u8 count covers them and
// the terminator).
constexpr uint32_t kPrStringMaxChars = 254;
constexpr uint32_t kPrStringBufferChars = 256;

// UI notifications broadcast through the frame toolkit (the services' broadcast, wparam = the
// record).
enum : uint32_t {
    kPrNotifyValue = 0x1000013D,     // PrNotifyRecord {index, choice index}
    kPrNotifyFlag = 0x1000013E,      // PrNotifyRecord {index, value}
    kPrNotifyNumber = 0x1000013F,    // PrNotifyRecord {index, stored value}
    kPrNotifyPlacement = 0x10000140, // PrPlacementNotifyRecord
};

struct PrNotifyRecord {
    uint32_t index;
    uint32_t value;
};

// A window placement. flags: bit 0 shown; bit 1 the default placement (never written to a
// blob); bits 2 and 4 anchor the first axis (floats 0 and 2), bits 3 and 5 the second
// (floats 1 and 3).
struct PrPlacement {
    uint32_t flags;
    float f[4];
};
static_assert(sizeof(PrPlacement) == 20, "a placement is 20 bytes");

enum : uint32_t {
    kPrPlaceShown = 0x1,
    kPrPlaceDefault = 0x2,
    kPrPlaceAnchorLow1 = 0x4,
    kPrPlaceAnchorLow2 = 0x8,
    kPrPlaceAnchorHigh1 = 0x10,
    kPrPlaceAnchorHigh2 = 0x20,
};

struct PrPlacementNotifyRecord {
    uint32_t index;
    const PrPlacement* placement;
};

// Indices of the preferences other modules name.
enum PrNumberIndex : uint32_t {
    kPrNumAutoTournPartySort = 0,
    kPrNumFloaterScale = 7,
    kPrNumLanguage = 10,
    kPrNumLanguageAudio = 11,
    kPrNumScreenSizeX = 14,
    kPrNumScreenSizeY = 15,
    kPrNumSkillListFilterRarity = 16,
    kPrNumSkillListSortMethod = 17,
    kPrNumSkillListViewMode = 18,
    kPrNumTextureLod = 22,
    kPrNumVolBackground = 24,
    kPrNumWindowSizeX = 32,
    kPrNumWindowSizeY = 33,
    kPrNumSealedSeed = 34,
    kPrNumSealedCount = 35,
    kPrNumClockMode = 40,
};
enum PrValueIndex : uint32_t {
    kPrValReflections = 2,
    kPrValShadowQuality = 4,
    kPrValTerrainQuality = 5,
    kPrValUiScale = 6,
    kPrValFpsLimit = 7,
};
enum : uint32_t {
    kPrFlagPostProcess = 44,
    kPrFlagSealedC0 = 73, // "SealedC0" to "SealedC4": flags 73 to 77
    kPrPlacementCharacter = 93, // the one placement kept in the character blob
    kPrPlacementLocal = 70,     // the one local placement (never saved)
};

// The renderer's device properties the device defaults read (its own ids).
enum : uint32_t {
    kPrDevicePropCaps = 19,
    kPrDevicePropTier1 = 20,
    kPrDevicePropTier2 = 21,
    kPrDevicePropVideoMemory = 25,
};

// The device-dependent defaults.
struct PrDeviceDefaults {
    uint32_t reflections;
    uint32_t terrainQuality;
    uint32_t shadowQuality;
    uint32_t postProcess;
    uint32_t textureLod;
};

// A display mode's size, as the display lists it.
struct PrDisplayMode {
    uint32_t width;
    uint32_t height;
};

// A value offered by a UI list and the code the account blob stores for it.
struct PrValuePair {
    uint32_t value;
    uint32_t code;
};

// What the preferences need of the modules above them (the client's start installs them).
// Null members fall back to the defaults (the process clock and the event timers, the
// compiled-in key table, the toolkit's members (PrToolkit) and the user's language) or to
// nothing: a blob with no one to take it is logged and dropped, a list preference without a
// value map keeps its value as its code, the chat filter and district checks see territory 0.
struct PrServices {
    // Clock and save timers (the event system's by default).
    uint32_t (*nowMs)();
    int (*isPlayback)();
    void (*timerAdd)(uint32_t storage, float seconds);
    void (*timerRemove)(uint32_t storage);
    // Account blob upload: 0 when the login has not delivered a blob yet.
    int (*putAccountPrefs)(uint32_t size, const void* bytes);
    // Character blob: sent only while the character service is connected.
    void (*putCharacterPrefs)(uint32_t size, const void* bytes);
    // The compiled-in default key binding table (117 entries).
    const uint32_t* (*keyDefaults)();
    // Installs a key binding table in the frame toolkit.
    void (*keyInstall)(uint32_t count, const uint32_t* table);
    // Announces a change to the UI (the frame toolkit's broadcast of a notification code).
    void (*broadcast)(uint32_t code, intptr_t wparam, intptr_t lparam);
    // The value map of number 0, 16, 17 or 18; 0 when there is none.
    int (*valueMap)(uint32_t number, const PrValuePair** pairs, uint32_t* count);
    // The login's territory and the district languages of a territory.
    int32_t (*loginTerritory)();
    uint32_t (*districtLanguage)(int32_t territory, uint32_t language);
    // The primary adapter before a device exists, and the current device's properties (the
    // renderer's property ids, kPrDeviceProp...).
    int (*queryAdapter)(uint32_t* caps, uint32_t* videoMemory);
    uint32_t (*deviceProperty)(uint32_t property);
    // The user's language.
    uint32_t (*userLanguage)();
    // The display's modes: fills at most `capacity` and returns how many it filled; 0 (or no
    // member) when the display lists none, and then sizes are checked against their ranges only.
    uint32_t (*displayModes)(PrDisplayMode* modes, uint32_t capacity);
    // The local file (null: archive file 3).
    const wchar_t* localFile;
};
// Installs the services (copied; null restores the defaults). Call before PrLoad.
void PrSetServices(const PrServices* services);

// The frame toolkit and the renderer, above the preferences: the toolkit's broadcast and key
// table and the renderer's adapter and device queries, the defaults of the services' members of
// the same names. The frame toolkit installs them when it is part of the program (before the
// program's entry routine runs). A member without one: a change no one hears is not announced,
// a key table no one takes stays here, and every device answer is 0.
struct PrToolkit {
    void (*broadcast)(uint32_t code, intptr_t wparam, intptr_t lparam);
    void (*keyInstall)(uint32_t count, const uint32_t* table);
    int (*queryAdapter)(uint32_t* caps, uint32_t* videoMemory);
    uint32_t (*deviceProperty)(uint32_t property);
};
// Copies the members (null: none).
void PrSetToolkit(const PrToolkit* toolkit);

// ---- Lifetime --------------------------------------------------------------------------
void PrLoad();
void PrSave();
void PrResetServerPrefs();
void PrLoadAccountBlob(uint32_t size, const void* data);
void PrLoadCharacterBlob(uint32_t size, const void* data);
// Runs the save of a storage class as its timer does.
void PrSaveTimerFired(uint32_t storage);
// True once after a load that found the local preferences damaged and put the defaults in their
// place (the next calls return false): the caller tells the player. Callable at any time.
bool PrTakeResetNotice();

// ---- Flags, enumerated values, numbers, strings ------------------------------------------
uint32_t PrGetFlag(uint32_t n);
uint32_t PrSetFlag(uint32_t n, uint32_t value);
uint32_t PrGetValue(uint32_t n);
void PrSetValue(uint32_t n, uint32_t value);
uint32_t PrGetNumber(uint32_t n);
void PrSetNumber(uint32_t n, uint32_t value);
const wchar_t* PrGetString(uint32_t n);
void PrSetString(uint32_t n, const wchar_t* text);

// ---- Placements ------------------------------------------------------------------------
void PrGetPlacement(uint32_t n, PrPlacement* out);
void PrSetPlacement(uint32_t n, const PrPlacement* placement);
uint32_t PrGetPlacementVisible(uint32_t n);
void PrSetPlacementVisible(uint32_t n, uint32_t shown);
void PrResetPlacement(uint32_t n);
int PrIsPlacementDefault(uint32_t n);
uint32_t PrPlacementGetBlobId(uint32_t n);
// Equal flags and floats that round to the same integers.
bool PrPlacementEqual(const PrPlacement& a, const PrPlacement& b);

// ---- Key bindings, chat filter, districts, device ------------------------------------------
const uint32_t* PrGetKeyBindings();
void PrSetKeyBindings(uint32_t count, const uint32_t* table);
uint32_t PrGetChatFilterLevel();
void PrSetChatFilterLevel(uint32_t level);
void PrComputeDeviceDefaults(uint32_t fromDevice, PrDeviceDefaults* out);

// ---- Blobs (PrData) -----------------------------------------------------------------------
constexpr uint16_t kPrAccountBlobVersion = 8;
constexpr uint16_t kPrCharacterBlobVersion = 5;
constexpr uint32_t kPrBlobMaxBytes = 2048;
// Builds the blob of class 0 or 1 into out (emptied first); false, with a log line, when it
// would not fit the servers' limit.
bool PrBlobBuildBytes(uint32_t storage, uint8_t* out, uint32_t capacity, uint32_t* size);
// Builds the blob and hands it to the account server or the character service.
void PrBlobBuild(uint32_t storage);
// Applies a blob to the preferences of the class. Returns false when the blob was refused
// (too short, too new, not upgradable) or its reading stopped at a bad record (the values
// read before it stay).
bool PrBlobRead(uint32_t storage, uint32_t size, const void* data);
