// PrLocal: the descriptor tables and the module state shared by the preference sources
// (PrApi, PrConst, PrData).
#pragma once

#include "Core/PrApi.h"

#include <cstdint>

enum PrDefaultKind : uint8_t {
    kPrDefNone = 0,   // starts at 0 and is never reset
    kPrDefValue = 1,  // the value in the descriptor
    kPrDefDevice = 2, // from PrComputeDeviceDefaults
    kPrDefUser = 3,   // the user's language
    kPrDefMap = 4,    // the first value of the value map
};

enum PrClampKind : uint8_t {
    kPrClampNone = 0,
    kPrClampRange = 1,
    kPrClampLanguage = 2,
    kPrClampAudio = 3,
};

struct PrFlagDesc {
    const wchar_t* key; // class 2 only
    uint32_t blobId;
    uint32_t storage;
    uint8_t def;        // PrDefaultKind
    uint8_t value;
};

struct PrValueDesc {
    const wchar_t* key;
    uint32_t choiceCount;
    int32_t choices[5];
    uint32_t id;
    uint32_t storage;
    uint8_t def;
    int32_t value;
};

struct PrNumberDesc {
    const wchar_t* key;
    uint32_t report; // bit 0: out-of-range client values are reported
    uint32_t blobId;
    uint32_t storage;
    uint8_t clamp;   // PrClampKind
    uint8_t map;     // has a value map
    uint8_t def;
    uint32_t min, max;
    uint32_t value;
};

struct PrStringDesc {
    const wchar_t* key;
    uint32_t caseSensitive;
    uint32_t id;
    uint32_t storage;
};

struct PrPlacementDesc {
    uint32_t blobId;
    uint32_t storage;
    uint32_t shownByDefault;
};

extern const PrFlagDesc kPrFlags[kPrFlagCount];
extern const PrValueDesc kPrValues[kPrValueCount];
extern const PrNumberDesc kPrNumbers[kPrNumberCount];
extern const PrStringDesc kPrStrings[kPrStringCount];
extern const PrPlacementDesc kPrPlacements[kPrPlacementCount];

// The services in force (defaults filled in).
const PrServices& PrSvc();

// Storing without scheduling a save, as the readers of the profile and the blobs do.
void PrStoreFlag(uint32_t n, uint32_t value, bool save);
void PrStoreNumberCode(uint32_t n, uint32_t code, bool save, bool logClamp);
uint32_t PrGetNumberCode(uint32_t n);
void PrStoreString(uint32_t n, const wchar_t* text, uint32_t count, bool save);
void PrStorePlacement(uint32_t n, const PrPlacement& placement, bool save);
void PrStoreKeyBindings(const uint32_t* table, bool save);
void PrResetPlacementNoSave(uint32_t n);
PrPlacement PrDefaultPlacement(uint32_t n);
// Rounds a client float to the nearest integer; NaN gives 0, huge values saturate.
int64_t PrRound(float f);
