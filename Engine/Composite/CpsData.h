// CpsData: the composite data file (prefix Composite). One content file lists every composite
// (a numbered piece of a character's look: skeleton, face, hair, body part, emblem or item) with
// the files that draw it for each sex, and the lists of composites by race, profession and
// list number from which player bodies are assembled. It is read once into flat arrays and
// never written. A file that cannot be read or parsed is logged, dropped from the archive and
// requested again; the tables then stay empty and every lookup answers "none".
// Main thread only.
#pragma once

#include "Base/rtl/File.h"

#include <cstdint>
#include <vector>

constexpr FileId kCompositeDataFileId = 13290;
constexpr uint32_t kCompositeProfessions = 11;
constexpr uint32_t kCompositeLists = 20;
constexpr uint32_t kCompositeFileSlots = 11;
constexpr uint32_t kCompositeKindNone = 20;

// Descriptor bits.
enum CompositeDescriptorBits : uint32_t {
    kCompositeSlotMask = 0x7FF,     // which file slots the file stores (bit n = slot n)
    kCompositeDyeWhole = 0x800,     // blit id 0 texture dyed as a whole without a dye mask
    kCompositeOverlay = 0x4000,     // item geometry drawn over the body part under it
    kCompositeDevOnly = 0x20000,    // development-only composite
    kCompositeProfessionShift = 18, // bits 18-21
    kCompositeKindShift = 22,       // bits 22-31
};

// File slots: 0 geometry sex 0, 1-4 textures and dye masks sex 0 (blit id 1 texture, its mask,
// blit id 0 texture, its mask), 5-9 the same for sex 1, 10 the stand-alone item model.
struct CompositeRecord {
    uint32_t descriptor;
    uint32_t files[kCompositeFileSlots];
};
static_assert(sizeof(CompositeRecord) == 48, "composite record");

// The parsed tables: list cells as count and start per (race, profession, list), the list ids
// in one pool, and the records in file order (record 0 is never looked up).
struct CompositeTables {
    uint32_t raceCount = 0;
    std::vector<uint16_t> counts;
    std::vector<uint16_t> starts;
    std::vector<uint16_t> pool;
    std::vector<CompositeRecord> records;
};

// Parses a composite data file; false with the cause when it is empty, when a count, list or
// file id reaches past the end, or when the lists hold more ids than a 16-bit start can index.
// One to three bytes after the last record are ignored.
bool CompositeDataParse(const void* data, uint32_t size, CompositeTables* out, const char** cause);

// Frees the tables and reads the file. A file that cannot be opened or read is logged and
// requested from the download service; one that cannot be parsed is also deleted from the
// default archive (which commits at once). Either way the tables stay empty.
void CompositeDataLoad(FileId fileId);
// The downloader's files are in: a composite data file asked for again is read now when it
// arrived and the tables are still empty.
void CompositeDataDelivered();
// Frees the tables.
void CompositeDataFree();

// The record of a composite id 1 to count - 1; null otherwise.
const CompositeRecord* CompositeGetRecord(uint32_t compositeId);
// Every record (record 0 included) and their count.
const CompositeRecord* CompositeGetRecords(uint32_t* count);
// The ids of list (below 20) for race and profession (below 11), with the chapter fallback;
// null with count 0 when there is none or an argument is out of range.
const uint16_t* CompositeDataGetList(uint32_t list, uint32_t race, uint32_t profession, uint32_t* count);
// 1 for the texture slots 1-4 and 6-9, 0 for the model slots 0, 5 and 10 (and out of range).
uint32_t CompositeFileSlotIsTexture(uint32_t slot);
// The packed name of a composite's file; an empty string for id 0, ids from 0x80000000 or a
// buffer shorter than the packed name.
void CompositeFileIdToName(FileId fileId, wchar_t* buffer, uint32_t length);
// The kind (0-19) of a composite, 20 for none.
uint32_t CompositeRecordKind(uint32_t compositeId);
