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

// Completion kinds that the file layer reports back through CArchive::OnIoComplete (the
// platform's request kinds).
enum : uint32_t {
    kArchiveIoFlush = 0,
    kArchiveIoRead = 1,
    kArchiveIoBarrier = 2,
    kArchiveIoWrite = 3,
};

// I/O on the archive file, supplied by the file layer; each gets the user value. An archive
// whose file could be opened only for reading gets no flush, barrier, writeAsync or
// writeSync (null). The queued operations run in the order queued; the synchronous ones are
// positioned and may run while queued ones of the same file are in progress.
struct ArchiveIo {
    void* user;
    // Queues a flush of the file; its completion comes back as OnIoComplete(kArchiveIoFlush).
    void (*flush)(void* user);
    // Queues a read of size bytes at offset into buffer (a buffer of the file layer).
    void (*readAsync)(void* user, void* buffer, uint64_t offset, uint32_t size);
    // Reads at once; false when the bytes could not all be read.
    bool (*readSync)(void* user, void* buffer, uint64_t offset, uint32_t size);
    // Queues an empty task after everything queued before it; its completion comes back as
    // OnIoComplete(kArchiveIoBarrier).
    void (*barrier)(void* user);
    // Queues a write of size bytes at offset (the data stays valid until it completes).
    void (*writeAsync)(void* user, const void* data, uint64_t offset, uint32_t size);
    // Writes at once; false when the bytes could not all be written.
    bool (*writeSync)(void* user, const void* data, uint64_t offset, uint32_t size);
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
    // As Find, with the entry's stored size and tag length; 0 when absent.
    uint32_t GetEntry(FileId id, uint32_t stream, uint32_t* size, uint32_t* tagLength) const;
    const MftEntry& Entry(uint32_t n) const { return m_mft[n]; }
    // Queues the read of an entry's stored bytes (an entry with a size) into the buffer and
    // returns the CRC the bytes must have; the file layer checks it when the read completes.
    uint32_t ReadEntry(uint32_t n, void* buffer);
    // Reads an entry's stored bytes at once (tools, checks); false when they cannot be read
    // or fail their CRC.
    bool ReadEntryNow(uint32_t n, void* buffer);
    // Stores the bytes as the stream (never in place; queued write, the data must stay valid
    // until it completes); the entry number.
    uint32_t Write(FileId id, uint32_t stream, const void* data, uint32_t size, uint32_t tagLength);
    int Delete(FileId id);
    int Link(FileId id, FileId target);
    int GetLinkedIds(FileId id, FileId* first, FileId* last) const;
    // Stores the option; pending changes are then committed (whichever value was given).
    void SetAutoCommit(bool on);
    void MarkForRepair();
    // A queued flush, barrier, read or write of the file has completed (result 0) or failed
    // (a platform error code). Flushes and barriers drive the commit.
    void OnIoComplete(uint32_t kind, uint32_t result);
    // True while a commit waits for its flushes and barrier.
    bool CommitRunning() const { return m_commitState != 0; }
    // True when changes were made that no commit has started on yet.
    bool Changed() const { return m_changed; }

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
    // written and the first flush queued, 3 first flush completed, 4 header switched, 5
    // second flush and barrier completed, 6 frees applied, 7 header flag cleared), so a test
    // can end the process there.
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
    void StartCommit();
    void AbandonCommit();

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
    uint32_t m_commitState = 0; // 0 idle, 1 waiting for the first flush, 2 for the barrier
    bool m_barrierFailed = false;   // the second flush of the running commit failed
    uint64_t m_newMftOffset = 0;    // where the running commit wrote the MFT
    uint32_t m_newMftSize = 0;
};

// Stream encoding: compressed with a tag list when that saves at least 8 bytes, else raw.
// Returns the stored bytes and their tag length.
void ArchiveEncodeStream(const void* data, uint32_t size, bool raw, std::vector<uint8_t>& out, uint32_t* tagLength);
// Decodes stored bytes; false when the tag list is invalid or the data does not expand.
bool ArchiveDecodeStream(const uint8_t* stored, uint32_t size, uint32_t tagLength, std::vector<uint8_t>& out);
