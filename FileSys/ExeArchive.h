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
#include "Base/rtl/BTree.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"

#include <cstdint>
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

// Free space of an open archive: the free extents between the stored extents, held twice
// (by size and offset, and by offset and size) for best-fit allocation and neighbour
// merging, and the frees that wait for a commit (pending, then ready).
class CArchiveSpace {
public:
    struct Extent {
        uint64_t offset;
        uint32_t size;
    };

    CArchiveSpace();
    CArchiveSpace(const CArchiveSpace&) = delete;
    CArchiveSpace& operator=(const CArchiveSpace&) = delete;
    ~CArchiveSpace();

    void SetBlockSize(uint32_t blockSize) { m_blockSize = blockSize; }
    uint32_t Pad(uint32_t size) const;
    uint64_t LogicalEnd() const { return m_logicalEnd; }

    // Best fit for size bytes (above 0) padded to the block size; at the logical end when no
    // free extent is large enough.
    uint64_t Allocate(uint32_t size);
    // The extent joins the pending frees (nothing for size 0).
    void Free(uint64_t offset, uint32_t size);
    // Every pending free becomes ready (a commit starts).
    void MakeReady();
    // Every ready free goes back to pending (the commit did not reach the disk).
    void ReadyToPending();
    // The ready frees become free space (the commit that made them ready has completed).
    void ApplyReady();
    // Rebuilds the free space from the stored extents (any order; size 0 skipped): false
    // when two overlap, one ends beyond the file size or a gap does not fit 32 bits.
    bool Rebuild(const Array<Extent>& extents, uint64_t fileSize);
    // Drops every free extent and every free record; logical end 0.
    void Clear();

    // Direct access for checks.
    void InsertFree(uint64_t offset, uint32_t size);
    void SetLogicalEnd(uint64_t end) { m_logicalEnd = end; }
    uint32_t FreeCount() const { return m_freeCount; }
    bool HasFree(uint64_t offset, uint32_t size) const;
    // True when the byte at the offset lies in a free extent.
    bool IsFree(uint64_t offset) const;
    uint32_t SpareRecords() const { return m_spareCount; }

private:
    struct Record {
        ListLink link;
        Extent extent;
    };
    void RemoveFree(const Extent& e);
    void AddRecord(List<Record>& list, uint64_t offset, uint32_t size);
    void Recycle(Record* r);

    uint32_t m_blockSize = kArchiveNewBlockSize;
    uint64_t m_logicalEnd = 0;
    BTree m_bySize;   // (size, offset)
    BTree m_byOffset; // (offset, size)
    uint32_t m_freeCount = 0;
    List<Record> m_pending;
    List<Record> m_ready;
    List<Record> m_spare; // at most kSpareRecords
    uint32_t m_spareCount = 0;
};

// The MFT of an open archive: the entries as the file holds them and the stack of free
// entry numbers (16 and up). Extents come from and go back to the free space.
class CArchiveMft {
public:
    explicit CArchiveMft(CArchiveSpace& space) : m_space(space) {}
    CArchiveMft(const CArchiveMft&) = delete;
    CArchiveMft& operator=(const CArchiveMft&) = delete;

    uint32_t Count() const { return m_entries.Count(); }
    MftEntry& operator[](uint32_t n) { return m_entries[n]; }
    const MftEntry& operator[](uint32_t n) const { return m_entries[n]; }
    MftEntry* Data() { return m_entries.Data(); }
    const MftEntry* Data() const { return m_entries.Data(); }

    // count zero entries, no free numbers.
    void Reset(uint32_t count);
    // Takes the entries of a loaded MFT (the previous ones go to the array given) and puts
    // every unused entry from 16 up on the free stack, the highest on top.
    void Swap(Array<MftEntry>& entries);
    // A new entry of the stream: a new chain head (head 0) or the head's next.
    uint32_t NewEntry(uint32_t head, uint32_t stream);
    // Makes fixed entry n (1 to 15) in use as a chain head.
    void ReserveFixed(uint32_t n);
    // Frees the entry's extent (pending) and gives it a new one of size bytes; its offset.
    uint64_t SetData(uint32_t n, uint32_t size, uint32_t tagLength, uint32_t crc);
    // Frees every entry of the chain and its extent.
    void FreeChain(uint32_t head);
    // The entry of the stream in the chain, or 0.
    uint32_t FindStream(uint32_t head, uint32_t stream) const;
    // The chain head that reaches entry n (n itself when it is a head).
    uint32_t ChainHead(uint32_t n) const;
    // The first in-use entry (a chain head when headsOnly) above n and not below 16; 0 if none.
    uint32_t NextInUse(uint32_t n, bool headsOnly) const;
    // CRC of the entries without entry 3.
    uint32_t Crc() const;
    static uint32_t Crc(const MftEntry* entries, uint32_t count);

private:
    CArchiveSpace& m_space;
    Array<MftEntry> m_entries;
    Array<uint32_t> m_free; // free entry numbers; the most recently freed last
};

// The directory of an open archive: the slots as the file holds them with their free-slot
// stack, and a hash of the file ids in use whose nodes are also listed per MFT index.
class CArchiveDirectory {
public:
    // One stored file: its smallest and largest id and its chain head.
    struct IndexRecord {
        FileId smallest;
        FileId largest;
        uint32_t index;
    };

    CArchiveDirectory();
    CArchiveDirectory(const CArchiveDirectory&) = delete;
    CArchiveDirectory& operator=(const CArchiveDirectory&) = delete;
    ~CArchiveDirectory();

    uint32_t SlotCount() const { return m_slots.Count(); }
    const DirSlot* Slots() const { return m_slots.Data(); }
    uint32_t BucketCount() const { return m_hash.BucketCount(); }
    uint32_t NodeCapacity() const { return m_nodeCapacity; }

    // The MFT index of the id, 0 if absent.
    uint32_t Lookup(FileId id) const;
    // Enters an absent id naming index.
    void Add(FileId id, uint32_t index);
    // Removes the id; the index when the id was its last, else 0 (also when absent).
    uint32_t Remove(FileId id);
    // Removes every id naming the index.
    void RemoveIndex(uint32_t index);
    // Number of ids naming the index.
    uint32_t IdCount(uint32_t index) const { return index < m_indexes.Count() ? m_indexes[index].count : 0; }
    // Size of the per-index table (one past the highest index it can hold).
    uint32_t IndexLimit() const { return m_indexes.Count(); }
    // The smallest and largest id naming the same index as id; 0 when id is absent.
    int LinkedIds(FileId id, FileId* smallest, FileId* largest) const;
    // One record per index in use.
    void IndexRecords(Array<IndexRecord>& out) const;
    // Loads the slots read from the file; false (and cleared) when a file id occurs twice.
    // Slots naming an index not below indexLimit are freed and their indexes appended to
    // outside.
    bool Load(const DirSlot* slots, uint32_t count, uint32_t indexLimit, Array<uint32_t>& outside);
    void Clear();

private:
    struct Node {
        HashLink hash;
        Node* prev; // in the list of the index
        Node* next;
        FileId id;
        uint32_t slot;
        uint32_t index;
    };
    struct NodeKey {
        using Key = FileId;
        static uint32_t HashOf(const FileId& id) { return HashKey(id); }
        static bool Matches(const Node& n, const FileId& id) { return n.id == id; }
    };
    struct IndexEntry {
        Node* first;
        uint32_t count;
    };

    Node* FindNode(FileId id) const { return m_hash.Find(id); }
    Node* NewNode();
    void Enter(FileId id, uint32_t slot, uint32_t index);
    void Unlink(Node* n);
    void FreeSlot(uint32_t slot);
    void GrowBuckets();

    Array<DirSlot> m_slots;
    Array<uint32_t> m_freeSlots; // the most recently freed last
    Hash<Node, NodeKey> m_hash;
    Array<IndexEntry> m_indexes; // by MFT index
    Array<Node*> m_blocks;
    Node* m_spareNodes = nullptr; // linked through next
    uint32_t m_nodeCapacity = 0;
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

// True when size bytes at offset end within a file of fileSize bytes (no wrap-around for
// offsets read from a damaged file).
inline bool ArchiveFits(uint64_t offset, uint64_t size, uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

using ArchiveProgressProc = void (*)(uint32_t done, uint32_t total);

// Why the last load repaired the archive (none when it loaded as it was).
enum class ArchiveRepairCause : uint32_t {
    None = 0,
    Requested = 1,     // the header asked for a repair (a stream was found corrupt)
    Truncated = 2,     // the header's MFT ends beyond the end of the file
    DamagedTables = 3, // the MFT or the directory the header names did not load
};

// What the last load found: the repair's cause, the MFT generation the header named and the
// one the repair chose, and the stored files the repair dropped (their bytes failed the CRC
// or lay beyond the end of the file).
struct ArchiveLoadReport {
    ArchiveRepairCause cause;
    uint64_t fileSize;
    uint64_t tableEnd; // where the header's MFT ends
    uint32_t droppedFiles;
};

class CArchive {
public:
    // Loads the archive (repairing it when needed); with create, a file that is not an
    // archive is replaced by a new one. Null when it can be neither loaded nor created.
    static CArchive* Open(bool create, uint64_t fileSize, const ArchiveIo& io, ArchiveProgressProc progress);
    // Frees the object (without committing) and returns the length the file may be cut to:
    // the end of the last extent the committed MFT lists when every change is committed,
    // else the end of everything allocated (so that nothing the MFT on disk names is cut).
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
    uint64_t LogicalEnd() const { return m_space.LogicalEnd(); }
    // The end of the last extent the MFT lists, padded to the block size: where the file
    // can be cut once the MFT in memory is the one on disk.
    uint64_t ExtentsEnd() const;
    const ArchiveLoadReport& LoadReport() const { return m_report; }

    // Test hook: called after each numbered step of a commit (1 directory written, 2 MFT
    // written and the first flush queued, 3 first flush completed, 4 header switched, 5
    // second flush and barrier completed, 6 frees applied, 7 header flag cleared), so a test
    // can end the process there.
    static void SetCommitHook(void (*hook)(int step));

private:
    friend struct ArchiveTestAccess; // tests reach the free-space manager
    CArchive() : m_mft(m_space) {}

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

    bool RebuildSpace(uint64_t fileSize);
    // Removes the id and frees its stored file when no other id names it.
    void RemoveId(FileId id);

    ArchiveIo m_io{};
    bool m_writable = false;
    ArchiveHeader m_header{};
    CArchiveSpace m_space;
    CArchiveMft m_mft;
    CArchiveDirectory m_dir;
    bool m_autoCommit = true;
    bool m_changed = false;
    uint32_t m_commitState = 0; // 0 idle, 1 waiting for the first flush, 2 for the barrier
    bool m_barrierFailed = false;   // the second flush of the running commit failed
    uint64_t m_newMftOffset = 0;    // where the running commit wrote the MFT
    uint32_t m_newMftSize = 0;
    ArchiveLoadReport m_report{};
};

// ---- Stream encoding ---------------------------------------------------------------------
// A stored stream is its content (tag length 0), or a body followed by a tag list: records
// {u16 length, u16 type, data}; type 0x8001 (8 bytes) holds the size of the content that
// the body expands to. Other types of 0x8000 and up are invalid, lower ones are skipped.

// The largest content held in memory: one file-layer buffer holds it together with the
// buffer's header and zero tail within the heap's largest block.
constexpr uint32_t kArchiveMaxContent = 0x7FFFFF00u;
constexpr uint32_t kArchiveTagListBytes = 8;

// Stores size bytes into out (room for size bytes): compressed with the tag list when that
// saves at least 8 bytes and raw is not asked for, else the content itself. Returns the
// stored size; tagLength receives 0 or 8.
uint32_t ArchiveEncodeStream(const void* data, uint32_t size, bool raw, uint8_t* out, uint32_t* tagLength);

// What stored bytes hold: the body before the tag list and, when packed, the size of the
// content it expands to.
struct ArchiveStoredForm {
    uint32_t body;
    bool packed;
    uint32_t contentSize;
};
// False when the tag list is invalid, or a packed body is longer than its content, or the
// content is larger than kArchiveMaxContent or than the body can expand to: a claimed size
// is refused before anything is allocated for it.
bool ArchiveParseStream(const uint8_t* stored, uint32_t size, uint32_t tagLength, ArchiveStoredForm* form);
// Expands a packed body into out (form.contentSize bytes); false when it does not decode.
bool ArchiveExpandStream(const uint8_t* stored, const ArchiveStoredForm& form, uint8_t* out);
// The content of stored bytes (tools and checks); false when they do not decode.
bool ArchiveDecodeStream(const uint8_t* stored, uint32_t size, uint32_t tagLength, std::vector<uint8_t>& out);
