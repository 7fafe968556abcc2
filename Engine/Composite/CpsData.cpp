// CpsData: reading the composite data file into flat arrays and the lookups on them.
#include "Engine/Composite/CpsData.h"

#include "Base/rtl/Log.h"
#include "Const/ConstChar.h"
#include "Dn/Dn.h"

#include <cstring>

namespace {

// Keeps the composite data file as one set of flat tables and answers lookups by composite id or
// by race, profession and list. CompositeDataLoad frees the tables, reads the file and hands its
// bytes to CompositeDataParse, so a failed load leaves them empty. A failure goes to Refetch,
// which notes the id and registers CompositeDataDelivered; that callback runs the load once more
// when the file is there. Lookups return pointers into the tables, which stop being valid when the
// tables are freed or loaded again.
CompositeTables s_tables;
FileId s_refetched = 0;   // the file asked for again, read once it is in
bool s_reloading = false; // inside the reload of a delivered file

uint32_t ReadU16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The file cannot be used: it is fetched again (and, when it is corrupt, dropped first so that
// the fetch replaces it).
void Refetch(FileId fileId, bool corrupt) {
    if (corrupt) {
        FileDeleteId(HArchive::None, fileId);
        FileSetArchiveOption(HArchive::None, 1);
    }
    const uint32_t id = fileId;
    DnRequestFiles(1, &id, 0);
    // Read it once the downloader has it in (at once when nothing is outstanding; a file still
    // missing then is not read). A reload that fails again asks again but waits no more.
    s_refetched = fileId;
    // The id is stored before this call because the callback can run inside it and reads
    // s_refetched.
    if (!s_reloading) DnAddDoneCallback(&CompositeDataDelivered, 0);
}

} // namespace

bool CompositeDataParse(const void* data, uint32_t size, CompositeTables* out, const char** cause) {
    *out = CompositeTables{};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || size == 0) {
        *cause = "the data is empty";
        return false;
    }
    const uint32_t races = p[0];
    uint32_t at = 1;
    // Each cell is one list: 3 races give 3 * 11 * 20 = 660 cells, with the list number running
    // fastest, then profession, then race.
    const uint32_t cells = races * kCompositeProfessions * kCompositeLists;
    // Parsing fills a local set that is moved out only at the end, so a failure part way leaves
    // out empty.
    CompositeTables t;
    t.raceCount = races;
    t.counts.resize(cells);
    t.starts.resize(cells);
    for (uint32_t c = 0; c < cells; ++c) {
        // The checks keep at from passing size, so the unsigned difference cannot wrap.
        if (size - at < 2) {
            *cause = "a list count runs past the end";
            return false;
        }
        const uint32_t n = ReadU16(p + at);
        at += 2;
        if ((size - at) / 2 < n) {
            *cause = "a list runs past the end";
            return false;
        }
        if (t.pool.size() + n > 0xFFFF) {
            *cause = "the lists hold more than 65535 ids";
            return false;
        }
        t.counts[c] = uint16_t(n);
        t.starts[c] = uint16_t(t.pool.size());
        for (uint32_t i = 0; i < n; ++i) t.pool.push_back(uint16_t(ReadU16(p + at + 2 * i)));
        at += 2 * n;
    }
    while (size - at >= 4) {
        CompositeRecord r{};
        r.descriptor = ReadU32(p + at);
        at += 4;
        for (uint32_t s = 0; s < kCompositeFileSlots; ++s) {
            // Only a slot whose bit is set has an id in the file; the others stay 0. Low bits
            // 0x401 mean two ids follow, for slots 0 and 10, so that record takes 12 bytes.
            if (!(r.descriptor & (1u << s))) continue;
            if (size - at < 4) {
                *cause = "a file id runs past the end";
                return false;
            }
            r.files[s] = ReadU32(p + at);
            at += 4;
        }
        t.records.push_back(r);
    }
    *out = std::move(t);
    return true;
}

void CompositeDataFree() {
    s_tables = CompositeTables{};
}

void CompositeDataLoad(FileId fileId) {
    CompositeDataFree();
    int error = 0;
    HFile file = FileOpenId(fileId, kFileAccessRead, &error);
    if (file == HFile::None) {
        LogPrintfA(LogProblem, "Failed to open composite data file");
        Refetch(fileId, false);
        return;
    }
    uint32_t size = 0;
    void* data = FileReadAll(file, &size);
    if (!data) {
        LogPrintfA(LogProblem, "Failed to read composite data file");
        HandleClose(file);
        Refetch(fileId, false);
        return;
    }
    const char* cause = "";
    const bool ok = CompositeDataParse(data, size, &s_tables, &cause);
    FileReleaseData(file, data);
    HandleClose(file);
    if (!ok) {
        LogPrintfA(LogProblem, "Failed to parse composite data file (corrupt): %s", cause);
        Refetch(fileId, true);
    }
}

void CompositeDataDelivered() {
    const FileId id = s_refetched;
    // Records already present mean a load has succeeded since the request, so nothing is read
    // again.
    if (id == 0 || s_reloading || !s_tables.records.empty()) return;
    if (!FileExistsId(HArchive::None, id, 0)) return;
    // Cleared before the load, because a load that fails stores the id again through Refetch.
    s_refetched = 0;
    s_reloading = true;
    CompositeDataLoad(id);
    s_reloading = false;
}

const CompositeRecord* CompositeGetRecord(uint32_t compositeId) {
    // Id 0 means none, so the 0 of an empty list or slot can be passed straight in.
    if (compositeId == 0 || compositeId >= s_tables.records.size()) return nullptr;
    return &s_tables.records[compositeId];
}

const CompositeRecord* CompositeGetRecords(uint32_t* count) {
    *count = uint32_t(s_tables.records.size());
    return s_tables.records.empty() ? nullptr : s_tables.records.data();
}

const uint16_t* CompositeDataGetList(uint32_t list, uint32_t race, uint32_t profession, uint32_t* count) {
    *count = 0;
    const uint32_t races = s_tables.raceCount;
    if (list >= kCompositeLists || profession >= kCompositeProfessions || race >= races) return nullptr;
    // Must match the order in which the parser reads the cells: race 2, profession 5, list 3 is (2
    // * 11 + 5) * 20 + 3 = 543.
    auto cell = [&](uint32_t r) { return (r * kCompositeProfessions + profession) * kCompositeLists + list; };
    uint32_t c = cell(race);
    if (s_tables.counts[c] == 0) {
        const uint32_t chapter = ConstCharGetProfessionChapter(profession);
        // An empty cell falls back to the race numbered one below the profession's chapter:
        // chapter 3 reads race 2, chapter 0 reads race 0. A result beyond the file's races also
        // becomes race 0.
        uint32_t fallback = chapter == 0 ? 0 : chapter - 1;
        if (fallback >= races) fallback = 0;
        c = cell(fallback);
        if (s_tables.counts[c] == 0) return nullptr;
    }
    *count = s_tables.counts[c];
    return s_tables.pool.data() + s_tables.starts[c];
}

uint32_t CompositeFileSlotIsTexture(uint32_t slot) {
    return (slot >= 1 && slot <= 4) || (slot >= 6 && slot <= 9);
}

void CompositeFileIdToName(FileId fileId, wchar_t* buffer, uint32_t length) {
    if (!buffer || length == 0) return;
    buffer[0] = 0;
    if (fileId == 0 || fileId >= 0x80000000u || fileId > kFileIdLargest || length < kFilePackedNameSize) return;
    FileIdToName(fileId, buffer);
}

uint32_t CompositeRecordKind(uint32_t compositeId) {
    const CompositeRecord* r = CompositeGetRecord(compositeId);
    // The shift leaves ten bits, up to 1023, so values from 20 up are folded into "none" below.
    const uint32_t kind = r ? r->descriptor >> kCompositeKindShift : kCompositeKindNone;
    return kind < kCompositeKindNone ? kind : kCompositeKindNone;
}
