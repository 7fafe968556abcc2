// MapFile: the map file and its chunk table (prefix Map).
//
// A map file is a chunk container (file type 3 for the client form, 1 for the others) that
// holds one data chunk per chunk type of its form, each with an optional dependency sub-chunk
// (a list of packed file names). The chunk id is the type with the encoding in its top
// nibble; the dependency sub-chunk adds 0x1000000. The chunk table has one row per type with
// its name and its create, load, bloat and destroy callbacks; the whole-file operations walk a
// form's list of types in order and hand each chunk to its row.
//
// Bad bytes from a file are checked, reported ("Map '%s' corrupt chunk ...") and fail the
// operation; the caller's contract (a null name, a form above 3, a type without a load
// callback) is asserted (source "MapFile"). Main thread; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Map/MapImport.h"
#include "Engine/Terrain/MapTypes.h"
#include "Engine/Services/MsProgress.h"

#include <cstdint>
#include <cstring>

constexpr uint32_t MapHeaderMagic = 0x39871124;
constexpr uint32_t MapHeaderVersion = 3;
constexpr uint32_t MapDepsSignature = 0x29939830;
constexpr uint32_t MapDepsSignatureOld = 0x76981124;
constexpr uint32_t MapDepsVersion = 1;
constexpr uint32_t MapDepsSubChunk = 0x1000000;
constexpr uint32_t MapNameMax = 260; // a dependency name holds at most 259 characters

// A little-endian f32 of chunk bytes (the caller has checked that the 4 bytes are there).
inline float MapLoadF32(const uint8_t* p) {
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline uint32_t MapChunkId(uint32_t type, uint32_t encoding) { return type | (encoding << 28); }
inline uint32_t MapDepsChunkId(uint32_t type, uint32_t encoding) {
    return type | MapDepsSubChunk | (encoding << 28);
}

// Callbacks of a chunk-table row. deps is the chunk's dependency list (names each ending with
// a 0, the list ending with an empty name) or null.
using MapChunkCreateProc = void (*)(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress,
                                    MapRecord* record);
using MapChunkLoadProc = uint32_t (*)(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag,
                                      uint32_t size, const uint8_t* data, const wchar_t* deps,
                                      MsProgress* progress, MapRecord* record);
using MapChunkBloatProc = uint32_t (*)(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data,
                                       const wchar_t* deps, MapBloatContext* context, MsProgress* progress,
                                       Array<uint8_t>* out);
using MapChunkDestroyProc = void (*)(uint32_t encoding, MapRecord* record);

struct MapChunkRow {
    const wchar_t* name;
    MapChunkCreateProc create;
    MapChunkLoadProc load;
    MapChunkBloatProc bloat;
    MapChunkDestroyProc destroy;
};

struct MapFormInfo {
    const uint8_t* types; // chunk types in processing order
    const uint8_t* noDeps; // per entry: 1 when the entry never has a dependency sub-chunk
    uint32_t count;
    uint32_t encoding;  // the encoding the form is loaded in
    uint32_t fileType;  // the container type written
};

const MapChunkRow* MapGetChunkRow(uint32_t type);
const wchar_t* MapEncodingName(uint32_t encoding);

// Name translator of MapBloat: may write a replacement into buffer (bufferChars long) and
// return it, or return the name; never null.
using MapNameTranslator = const wchar_t* (*)(const wchar_t* name, uint32_t bufferChars, wchar_t* buffer, void* user);

// A new record of the form with every created chunk object (size in world units).
MapRecord* MapCreate(uint32_t form, const MapSize& size, MsProgress* progress);
// A record from a map file held in memory, or null (reported).
MapRecord* MapLoadFromMemory(uint32_t form, const wchar_t* name, uint32_t loadFlag, uint32_t size,
                             const void* data, MsProgress* progress);
// Converts a map file of the form to the target encoding (Raw from form 1, else the next
// encoding up) and appends the new file to out. 1 on success.
uint32_t MapBloat(const wchar_t* name, uint32_t size, const void* data, uint32_t form, uint32_t target,
                  MsProgress* progress, Array<uint8_t>* out, MapNameTranslator translator = nullptr,
                  void* translatorUser = nullptr);
// Releases every chunk object and the record (null does nothing).
void MapDestroy(MapRecord* record);

// Reads a dependency sub-chunk, appending its names (each with its 0) to out; 0 (logged, out
// as it was) when the sub-chunk is malformed.
uint32_t MapDepsRead(uint32_t size, const void* data, Array<wchar_t>* out);
// Writes a dependency sub-chunk of a list ended by an empty name.
void MapDepsWrite(const wchar_t* list, Array<uint8_t>* out);

// "Map '%s' %s chunk '%s %s %s'" at level 2.
void MapChunkReport(const wchar_t* name, const wchar_t* verb, uint32_t type, uint32_t encoding, uint32_t deps);
// The name as map messages print it: "%#08x" of the file id for a packed name, else the name.
void MapMessageName(const wchar_t* name, wchar_t* buffer, uint32_t chars);
// The container types accepted as map files (1 and 3); logs "is not a valid riff type".
uint32_t MapCheckRiffType(const wchar_t* name, uint32_t size, const void* data);
