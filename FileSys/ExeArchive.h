// ExeArchive (prefix Archive, class CArchive): the content archive engine. One archive file
// holds every content file as streams addressed by (file id, stream 0-255): a 32-byte
// header, the master file table (MFT), the directory of file ids, and the stored bytes.
// Changes are committed so that a crash at any moment leaves a loadable archive: nothing
// the last committed MFT names is overwritten before a newer MFT is on disk, and an MFT can
// be found again by scanning. The engine does no file I/O itself: the file layer gives it
// positioned read, write and flush operations. No lock: the file layer calls it under its
// module lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#pragma pack(push, 1)
struct ArchiveHeader {
    uint8_t magic[4]; // "3TQ" 0x1A
    uint32_t headerSize;
    uint32_t blockSize;
    uint32_t headerCrc; // CRC of bytes 0 to 11
    uint64_t mftOffset;
    uint32_t mftSize;
    uint32_t flags; // bit 0 changes in progress, bit 1 repair requested
};
struct MftEntry {
    uint64_t offset;
    uint32_t size;
    uint16_t tagLength;
    uint8_t flags; // bit 0 in use, bit 1 chain head
    uint8_t stream;
    uint32_t next;
    uint32_t crc;
};
struct DirSlot {
    uint32_t fileId;
    uint32_t mftIndex;
};
#pragma pack(pop)
static_assert(sizeof(ArchiveHeader) == 32, "archive header");
static_assert(sizeof(MftEntry) == 24, "MFT entry");
static_assert(sizeof(DirSlot) == 8, "directory slot");

// One stored stream in a listing of the archive (in memory only).
struct ArchiveListRecord {
    uint64_t offset;
    uint32_t byteCount; // stored size plus tag length
    uint8_t stream;
    uint8_t marks; // used by the archive copy (kArchiveListCopy, kArchiveListLast); 0 in a listing
    uint16_t reserved;
    uint32_t smallest; // smallest and largest file id naming the stored file
    uint32_t largest;
};
static_assert(sizeof(ArchiveListRecord) == 24, "listing record");

enum : uint8_t {
    kArchiveListCopy = 1,
    kArchiveListLast = 2,
};

enum : uint32_t {
    kArchiveFlagChanging = 1,
    kArchiveFlagRepair = 2,
    kMftInUse = 1,
    kMftHead = 2,
    kArchiveFirstFile = 16,
    kArchiveNewBlockSize = 512,
};

// Positioned I/O on the archive file, supplied by the file layer. Each returns false when
// the operation failed. write and flush are null for an archive opened for reading only.
struct ArchiveIo {
    void* user;
    bool (*read)(void* user, void* buffer, uint64_t offset, uint32_t size);
    bool (*write)(void* user, const void* data, uint64_t offset, uint32_t size);
    bool (*flush)(void* user);
};

using ArchiveProgressProc = void (*)(uint32_t done, uint32_t total);

class CArchive {
public:
    // Loads the archive (repairing it when needed); with create, a file that is not an
    // archive is replaced by a new one. Null when it can be neither loaded nor created.
    static CArchive* Open(bool create, uint64_t fileSize, const ArchiveIo& io, ArchiveProgressProc progress);
    // Frees the object (without committing) and returns the logical end.
    uint64_t Close();

    // Entry number of the stream, or 0.
    uint32_t Find(FileId id, uint32_t stream) const;
    const MftEntry& Entry(uint32_t n) const { return m_mft[n]; }
    // Reads an entry's stored bytes; false when they cannot be read or fail their CRC.
    bool ReadEntry(uint32_t n, std::vector<uint8_t>& out);
    // Stores the bytes as the stream (never in place); the entry number, or 0 when the
    // bytes could not be written.
    uint32_t Write(FileId id, uint32_t stream, const void* data, uint32_t size, uint32_t tagLength);
    int Delete(FileId id);
    int Link(FileId id, FileId target);
    int GetLinkedIds(FileId id, FileId* first, FileId* last) const;
    void SetAutoCommit(bool on);
    void MarkForRepair();
    // Commits pending changes now (also when auto-commit is off); false when a write failed
    // (the header then still names the previous MFT).
    bool Commit();

    // Listing: (smallest id, largest id, entry) for every stored stream.
    struct Listed {
        FileId smallest;
        FileId largest;
        uint32_t entry;
    };
    std::vector<Listed> List() const;
    // Appends one listing record per stored stream: the streams of each stored file
    // together, in chain order.
    void ListStreams(Array<ArchiveListRecord>& out) const;
    uint32_t Generation() const;
    uint64_t LogicalEnd() const { return m_logicalEnd; }

    // Test hook: called after each numbered step of a commit (1 directory written, 2 MFT
    // written, 3 flushed, 4 header switched, 5 flushed again, 6 frees applied, 7 header
    // flag cleared), so a test can end the process there.
    static void SetCommitHook(void (*hook)(int step));

private:
    friend struct ArchiveTestAccess; // tests reach the free-space manager
    CArchive() = default;
    struct Extent {
        uint64_t offset;
        uint32_t size;
    };

    bool Load(uint64_t fileSize, ArchiveProgressProc progress, bool create);
    bool LoadMft(uint64_t offset, uint32_t size, uint64_t fileSize, uint32_t* generation);
    bool LoadDirectory(uint64_t fileSize);
    bool Repair(uint64_t fileSize, bool mftAndDirLoaded, ArchiveProgressProc progress, bool create);
    bool Create();
    bool WriteHeaderTail();
    void MarkChanged();
    void AfterChange();

    // Free space.
    uint64_t Allocate(uint32_t size);
    void FreeExtent(uint64_t offset, uint32_t size);
    void ApplyReady();
    bool RebuildSpace(uint64_t fileSize);
    uint32_t Pad(uint32_t size) const;

    // MFT.
    uint32_t NewEntry(uint32_t head, uint32_t stream);
    uint64_t SetData(uint32_t n, uint32_t size, uint32_t tagLength, uint32_t crc);
    void FreeChain(uint32_t head);
    uint32_t FindStream(uint32_t head, uint32_t stream) const;
    uint32_t MftCrc() const;

    // Directory.
    uint32_t Lookup(FileId id) const;
    void DirAdd(FileId id, uint32_t index);
    uint32_t DirRemove(FileId id); // the index when id was its last, else 0
    void DirClear();
    void RemoveId(FileId id);

    ArchiveIo m_io{};
    bool m_writable = false;
    ArchiveHeader m_header{};
    std::vector<MftEntry> m_mft;
    std::vector<uint32_t> m_freeEntries;
    std::vector<DirSlot> m_slots;
    std::vector<uint32_t> m_freeSlots;
    std::unordered_map<FileId, uint32_t> m_idSlot;            // id -> slot
    std::map<uint32_t, std::set<FileId>> m_indexIds;          // index -> ids
    std::set<std::pair<uint32_t, uint64_t>> m_bySize;         // (size, offset)
    std::set<std::pair<uint64_t, uint32_t>> m_byOffset;       // (offset, size)
    std::vector<Extent> m_pending;
    std::vector<Extent> m_ready;
    uint64_t m_logicalEnd = 0;
    bool m_autoCommit = true;
    bool m_changed = false;
};

// Stream encoding: compressed with a tag list when that saves at least 8 bytes, else raw.
// Returns the stored bytes and their tag length.
void ArchiveEncodeStream(const void* data, uint32_t size, bool raw, std::vector<uint8_t>& out, uint32_t* tagLength);
// Decodes stored bytes; false when the tag list is invalid or the data does not expand.
bool ArchiveDecodeStream(const uint8_t* stored, uint32_t size, uint32_t tagLength, std::vector<uint8_t>& out);
