// ExeFileLocal (prefix ExeFile): what the parts of the file layer share: the module lock
// (which also guards the archive engine), the reference-counted data buffers, the open
// files (CExeFile, base of the disk and archive files) with their one open-file table, the
// completion routing of the platform's queued requests and the I/O throttle.
// Any thread may call; the functions and objects here need the module lock held, except
// ExeFileLock, which takes it.
#pragma once

#include "Base/rtl/Hash.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Str.h"
#include "FileSys/ExeFileTest.h"
#include "Os/OsLock.h"

#include <cstdint>

struct ExeFile; // the platform's open file (Exe/ExeApi.h)
class CArchive;
class CArchiveFile;

OsLock& ExeFileLock();

// Something kept alive while a queued operation of one of its buffers runs: it is held
// when the operation starts and told when it has completed (kind as the platform's request
// kinds, result 0 or a platform error code), which also drops that hold.
class CIoOwner {
public:
    virtual void IoHold() = 0;
    virtual void IoDone(uint32_t kind, uint32_t result) = 0;

protected:
    ~CIoOwner() = default;
};

enum : uint32_t { kFileBufferIdle = 0, kFileBufferReading = 1, kFileBufferWriting = 2 };

// A reference-counted block of data followed by zero bytes that are not part of its size
// (so text data is always terminated). Pins count the users of the data (each also holds a
// reference); a running operation holds one reference and its owner.
// The most bytes one buffer holds: with its header and zero tail it stays below the heap's
// largest block (checked below the class).
constexpr uint32_t kFileBufferMaxBytes = 0x7FFFFF00u;
constexpr uint32_t kFileBufferTail = 4;

class CFileBuffer {
public:
    static CFileBuffer* Create(uint32_t size);
    // As Create, but null when the heap cannot give the buffer: for sizes that come from
    // stored data, which may claim far more than it holds.
    static CFileBuffer* TryCreate(uint32_t size);
    static CFileBuffer* Copy(const void* data, uint32_t size);
    // A copy of another buffer's data from the offset to its end, with its tag length.
    static CFileBuffer* CopyTail(CFileBuffer* from, uint32_t offset);
    // The buffer whose data this is (assertion for anything else).
    static CFileBuffer* FromData(const void* data);

    void AddRef() { ++m_refs; }
    void Release();
    void Pin() {
        ++m_pins;
        ++m_refs;
    }
    void Unpin();
    // The stored bytes could not be read or failed their check: nothing is left.
    void MarkCorrupt();

    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this + 1); }

    // Queues a read of size bytes at offset into the data (the whole buffer when size is
    // its size), or a write of size bytes of the data starting at data. The expected CRC
    // (0 for none) is checked when the read completes.
    void StartRead(ExeFile* backEnd, uint64_t offset, uint32_t size, uint32_t expectedCrc, CIoOwner* owner);
    void StartWrite(ExeFile* backEnd, uint64_t offset, const unsigned char* data, uint32_t size, CIoOwner* owner);
    // Waits (giving the module lock up; the caller holds it once) until no read runs.
    void WaitLoaded();
    // The platform's completion of this buffer's operation.
    void Complete(uint32_t kind, uint32_t result);

    uint32_t m_magic;
    uint32_t m_refs;
    uint32_t m_corrupt;
    uint32_t m_expectedCrc; // 0 = none
    uint32_t m_tagLength;   // of stored archive bytes; 0 for disk files
    ExeFile* m_backEnd;     // of the running operation
    uint32_t m_task;        // of the running operation
    uint32_t m_pins;
    CIoOwner* m_owner;      // kept alive while the operation runs
    uint32_t m_size;
    uint32_t m_state;       // kFileBuffer...
    uint32_t m_ioBytes;     // counted by the throttle while the operation runs
};
static_assert(sizeof(CFileBuffer) + uint64_t(kFileBufferMaxBytes) + kFileBufferTail < 0x7FFFFFFFu,
              "the largest buffer is a block the heap gives");

enum : uint32_t { kExeFileDisk = 0, kExeFileArchive = 1 };

class CExeFile;
// The open-file table's element: one per open path.
struct ExeFileTableNode {
    HashLink link;
    CExeFile* file;
};

struct ExeFilePathKey {
    using Key = const wchar_t*;
    static uint32_t HashOf(const wchar_t* key) { return StrHashIW(key); }
    static bool Matches(const ExeFileTableNode& e, const wchar_t* key);
};
using ExeFileTableHash = Hash<ExeFileTableNode, ExeFilePathKey>;
// The open-file table, by full path (case folded).
ExeFileTableHash& ExeFileTable();

// The observer of disk-file requests (tests set it; null in the client), and the count of
// stored-byte loads the archive files have queued (read by tests).
extern ExeFileRequestObserver g_exeFileObserver;
extern uint32_t g_exeArchiveLoads;

// An open file: a disk file (kind 0) or an archive file (kind 1). Its references are the
// callers' and, while queued operations run, one of its own.
class CExeFile : public CIoOwner {
public:
    virtual void Destroy() = 0;
    virtual void OnComplete(uint32_t kind, uint32_t result) = 0;

    void IoHold() override { OpBegin(); }
    void IoDone(uint32_t kind, uint32_t result) override {
        OnComplete(kind, result);
        OpEnd();
    }

    void AddRef() { ++m_refs; }
    // The last reference leaves the table and destroys the object.
    void Release();
    void OpBegin();
    void OpEnd();
    // References held by the file's own parts (an archive's open streams).
    virtual uint32_t OtherRefs() const { return 0; }
    // Called by a caller about to drop its reference: when it is the last one besides the
    // file's own parts and queued operations, waits (giving the module lock up; the caller
    // holds it once) until the operations are done and the back end has let the file go,
    // so that the file is closed when the caller's release returns.
    void WaitOpsBeforeLastRelease();
    // Records the key of a request just queued for the file.
    void NoteTask(uint32_t key);
    // A new object takes over what the shared open gave it.
    void Adopt(const struct ExeFileOpened& opened, uint32_t kind);

    wchar_t* m_path = nullptr; // full path, owned
    ExeFileTableNode m_node{};
    uint32_t m_refs = 1;
    ExeFile* m_backEnd = nullptr;
    uint32_t m_openError = 0;
    uint32_t m_kind = 0;
    uint64_t m_sizeAtOpen = 0;
    uint64_t m_writeTime = 0;
    uint32_t m_queuedOps = 0;
    uint32_t m_lastTask = 0; // key of the last request queued for the file
    Array<uint32_t> m_tasks; // keys of requests the back end may not have let go yet

protected:
    ~CExeFile();
};

// The shared open: the path's open file when it is open already (with a new reference),
// else the back end's new file. Returns a FileError: kFileErrorSharing for a path open as
// the other kind, the open error of a read-only open when writing is asked for,
// kFileErrorBadPath for a bad path, the back end's error when it cannot open. Flags: FileAccess bits (write, read-shared).
struct ExeFileOpened {
    CExeFile* found = nullptr;  // the object already open at the path, or null
    ExeFile* backEnd = nullptr; // else the back end's new file
    uint32_t openError = 0;     // the refused write access of a read-only open
    uint64_t size = 0;          // at open
    uint64_t writeTime = 0;
    wchar_t* fullPath = nullptr; // owned by the new object that Adopt fills
};
int ExeFileOpenShared(const wchar_t* path, uint32_t kind, uint32_t flags, ExeFileOpened* out);
// Enters a new object (its path set) in the table.
void ExeFileTableEnter(CExeFile* file);
// The object open at the full path, or null.
CExeFile* ExeFileTableFind(const wchar_t* fullPath);

// Queues a flush (new size, all ones for unchanged) or barrier of the file with its
// completion routed to the file's OnComplete.
void ExeFileQueueFlush(CExeFile* file, uint64_t newSize);
void ExeFileQueueBarrier(CExeFile* file);

// Waits while a throttle limit is set and the bytes in flight reach it (gives the lock up).
void ExeFileWaitThrottle();
uint32_t ExeFileThrottleLimit();

// Reports a disk-file request as it starts to the test's observer (ExeFileTest.h), if any.
void ExeFileObserve(uint32_t kind, uint64_t offset, uint32_t size);

// The engine behind an open archive (content tools and tests).
CArchive* ExeFileArchiveEngine(CArchiveFile* archive);
