// Tmet: the model-effects file ("TMET", version 1), one block of little-endian data used in
// place. For every effect key it lists the texture stages an effect appends to a model's texture
// groups and, per binary-material key, the record that replaces that binary material while the
// effect is active; it also holds the effect textures, colours, constant names and values.
//
// Offsets marked rel are signed 32-bit offsets from the offset field itself. TmetValidate checks
// the whole block before anything reads it: the header, every offset and array against the
// length, the stage kinds (0-2) and their colour and texture indices, the binary-material
// records (texture kinds 1-2, constant kinds 3-4, constant-name and value indices), and every
// name stored in the file (a plain relative path: no "..", drive or UNC prefix, at most 260
// characters), and that the stage arrays the load translates in place (operations, texture
// flags, coordinate indices) share no byte with each other or with anything else it reads. The
// accessors below may then be used without further checks on that block.
//
// Pure functions on bytes; no state; any thread. The engine side (reading the file into an
// effect table, translating the stages in place) is TmetRead in TmetFile.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kTmetSignature = 0x54454D54; // "TMET" in file order
constexpr uint32_t kTmetVersion = 1;
constexpr uint32_t kTmetHeaderBytes = 76;
constexpr uint32_t kTmetEntryBytes = 28;
constexpr uint32_t kTmetRecordBytes = 32;
constexpr uint32_t kTmetFlagById = 0x1; // textures and binary-material keys are file ids
constexpr uint32_t kTmetPathChars = 260;

// Header field offsets.
enum : uint32_t {
    kTmetSignatureAt = 0,
    kTmetVersionAt = 4,
    kTmetSizeAt = 8,
    kTmetFlagsAt = 12,
    kTmetKeyCountAt = 16,
    kTmetKeysAt = 20,
    kTmetReserved0At = 24,
    kTmetEntriesAt = 28,
    kTmetBinaryCountAt = 32,
    kTmetBinaryKeysAt = 36,
    kTmetRecordsAt = 40,
    kTmetReserved1At = 44,
    kTmetNamesAt = 48,
    kTmetTextureCountAt = 52,
    kTmetTexturesAt = 56,
    kTmetColourCountAt = 60,
    kTmetColoursAt = 64,
    kTmetReserved2At = 68,
    kTmetValuesAt = 72,
};

// Stage kinds of an effect entry; texture kinds and constant kinds of a binary-material record.
enum : uint32_t {
    kTmetStageColour = 0,
    kTmetStageTexture = 1,
    kTmetStageNone = 2,
    kTmetTextureEffect = 1,
    kTmetTextureOwn = 2,
    kTmetConstantValue = 3,
    kTmetConstantController = 4,
};

// Effect-entry flags.
constexpr uint32_t kTmetEffectColour = 0x1;       // the instance's effect colour overrides the part colours
constexpr uint32_t kTmetEffectEnvironment = 0x2;  // the stages use the environment texture transform

// False with the cause in words when `data` is not a well-formed model-effects file.
bool TmetValidate(const uint8_t* data, size_t size, std::string* why);

// ---- Reading a validated block ---------------------------------------------------------------
uint32_t TmetU32(const uint8_t* data, uint32_t at);
void TmetSetU32(uint8_t* data, uint32_t at, uint32_t value);
// The target of the rel offset stored at `at`.
uint32_t TmetRel(const uint8_t* data, uint32_t at);
// A zero-terminated UTF-16 string at `at`, as wide characters.
std::wstring TmetWide(const uint8_t* data, uint32_t at);
// A zero-terminated narrow string at `at`.
std::string TmetNarrow(const uint8_t* data, uint32_t at);

struct TmetStage {
    uint32_t operation, kind, index, flags;
    int32_t coordIndex;
};
struct TmetRecordTexture {
    uint32_t kind, index;
};
struct TmetRecordConstant {
    uint32_t name, kind, value;
};

uint32_t TmetKeyCount(const uint8_t* data);
uint32_t TmetKey(const uint8_t* data, uint32_t i);
// The offset of the effect entry of key i.
uint32_t TmetEntry(const uint8_t* data, uint32_t i);
uint32_t TmetEntryFlags(const uint8_t* data, uint32_t entry);
uint32_t TmetStageCount(const uint8_t* data, uint32_t entry);
TmetStage TmetGetStage(const uint8_t* data, uint32_t entry, uint32_t s);
// Stage words as arrays: offsets of element s of the operation, flags and coordinate arrays.
uint32_t TmetStageWordAt(const uint8_t* data, uint32_t entry, uint32_t field, uint32_t s);

uint32_t TmetBinaryCount(const uint8_t* data);
bool TmetById(const uint8_t* data);
uint32_t TmetBinaryId(const uint8_t* data, uint32_t i);
std::wstring TmetBinaryPath(const uint8_t* data, uint32_t i);
// The offset of the binary-material record j of key i.
uint32_t TmetRecord(const uint8_t* data, uint32_t i, uint32_t j);
// The replacement material: a file id (0 = none), or a path (empty = none).
uint32_t TmetRecordMaterialId(const uint8_t* data, uint32_t record);
std::wstring TmetRecordMaterialPath(const uint8_t* data, uint32_t record);
uint32_t TmetRecordTextureCount(const uint8_t* data, uint32_t record);
TmetRecordTexture TmetGetRecordTexture(const uint8_t* data, uint32_t record, uint32_t k);
uint32_t TmetRecordConstantCount(const uint8_t* data, uint32_t record);
TmetRecordConstant TmetGetRecordConstant(const uint8_t* data, uint32_t record, uint32_t q);

uint32_t TmetTextureCount(const uint8_t* data);
uint32_t TmetTextureId(const uint8_t* data, uint32_t i);
std::wstring TmetTexturePath(const uint8_t* data, uint32_t i);
uint32_t TmetColourCount(const uint8_t* data);
uint32_t TmetColour(const uint8_t* data, uint32_t i);
// Constant names and values have no count of their own: the indices the records use were
// checked by TmetValidate.
std::string TmetConstantName(const uint8_t* data, uint32_t index);
void TmetConstantValue(const uint8_t* data, uint32_t index, float out[4]);

// ---- Lookups ---------------------------------------------------------------------------------
// The index of an effect key, or -1: binary search for the first key not less than `key`,
// then an equality test.
int32_t TmetFindEffect(const uint8_t* data, uint32_t key);
// The index of a binary-material key by file id (by-id layout) or by path (path layout; ASCII
// case-insensitive search, then an exact comparison), or -1.
int32_t TmetFindBinaryId(const uint8_t* data, uint32_t id);
int32_t TmetFindBinaryPath(const uint8_t* data, const wchar_t* path);
