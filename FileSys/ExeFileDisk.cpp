// ExeFileDisk: disk files of the ExeFile layer (FileSys/ExeFile.h) over the platform's
// asynchronous file requests (Exe/ExeApi.h), the open-file table that disk files share with
// the archives, the I/O throttle and the layer's data buffers. The archive's files are in
// ExeArchiveFile.cpp.
//
// A disk file is loaded whole into one buffer by a queued read and replaced by whole writes
// that run one at a time in the order given. Completions arrive on the platform's worker
// threads and take the module lock.
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"

#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Os/OsLock.h"
#include "Os/OsLog.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <unordered_map>

namespace {

const char kSource[] = "ExeFile";
constexpr uint32_t kBufferMagic = 0x46427566; // 'FBuf'
constexpr uint32_t kDiskMagic = 0x4644736B;
// Whole-file buffers hold 32-bit sizes; larger files are refused.
constexpr uint64_t kMaxFileBytes = 0x7FFFFFF0u;
constexpr uint32_t kNoTimeOut = 0xFFFFFFFFu;

OsLock& s_lock = ExeFileLock();

enum : uint32_t { kBufferIdle = 0, kBufferReading = 1, kBufferWriting = 2 };

// A data buffer: header, data, four zero bytes.
struct alignas(16) Buffer {
    uint32_t magic;
    uint32_t refs;     // the owner's, one per running or queued operation, one per pin
    uint32_t size;
    uint32_t state;    // kBufferIdle, kBufferReading or kBufferWriting
    ExeFile* backEnd;  // the file of the running operation
    uint32_t task;     // the running operation's task key
    uint32_t corrupt;  // the data could not be read (size is then 0)
    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this + 1); }
};
static_assert(sizeof(Buffer) % 16 == 0, "Buffer header keeps the data 16-byte aligned");

Buffer* NewBuffer(uint32_t size) {
    // Four zero bytes after the data: text of an odd byte count is still terminated.
    void* mem = std::malloc(sizeof(Buffer) + size_t(size) + 4);
    if (!mem) EdErrorAssertFailed("Out of memory", kSource, 56);
    Buffer* b = static_cast<Buffer*>(mem);
    b->magic = kBufferMagic;
    b->refs = 1;
    b->size = size;
    b->state = kBufferIdle;
    b->backEnd = nullptr;
    b->task = 0;
    b->corrupt = 0;
    std::memset(b->Data() + size, 0, 4);
    return b;
}

Buffer* BufferOf(const void* data) {
    Buffer* b = reinterpret_cast<Buffer*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(data))) - 1;
    ED_ASSERT(b->magic == kBufferMagic && b->refs > 0, kSource, 70);
    return b;
}

void Unref(Buffer* b) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 75);
    if (--b->refs == 0) {
        b->magic = 0;
        std::free(b);
    }
}

// The data could not be read: the buffer holds nothing.
void MarkCorrupt(Buffer* b) {
    b->corrupt = 1;
    b->size = 0;
    std::memset(b->Data(), 0, 4);
}

void SetError(int* error, int code) {
    if (error) *error = code;
}

uint32_t Low(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t High(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// ---- I/O throttle ----------------------------------------------------------------------

uint64_t s_inFlight = 0; // bytes of reads and writes started and not completed
uint32_t s_throttle = 0; // limit, 0 for none

// Waits until the bytes in flight are below the limit. Gives the module lock up while it
// sleeps (the caller holds it once).
void WaitThrottle() {
    for (uint32_t delay = 0; s_throttle != 0 && s_inFlight >= s_throttle; delay = 1) {
        s_lock.Leave();
        ExeSleep(delay);
        s_lock.Enter();
    }
}

// ---- Open-file table -------------------------------------------------------------------

enum : uint32_t { kKindDisk = 0, kKindArchive = 1 };

struct TableEntry {
    uint32_t kind;
    ExeFileDisk* disk;        // kind disk
    ExeFileArchive* archive;  // kind archive
};

std::unordered_map<std::wstring, TableEntry>& Table() {
    static std::unordered_map<std::wstring, TableEntry> table(8);
    return table;
}

// The full form of a path (empty when it has none within the path limit).
std::wstring FullPath(const wchar_t* path) {
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    return std::wstring(full, n);
}

// The table key of a full path: ASCII case folded.
std::wstring KeyOf(const std::wstring& full) {
    std::wstring key = full;
    for (wchar_t& c : key)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
    return key;
}

} // namespace

OsLock& ExeFileLock() {
    static OsLock lock;
    return lock;
}

unsigned char* ExeFileBufferCreate(uint32_t size) { return NewBuffer(size)->Data(); }

int ExeFileTableFindArchive(const wchar_t* path, ExeFileArchive** found) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 160);
    *found = nullptr;
    std::wstring full = FullPath(path);
    if (full.empty()) return kFileErrorBadPath;
    auto& table = Table();
    auto it = table.find(KeyOf(full));
    if (it == table.end()) return kFileErrorNone;
    if (it->second.kind != kKindArchive) return kFileErrorSharing;
    *found = it->second.archive;
    return kFileErrorNone;
}

void ExeFileTableEnterArchive(const wchar_t* path, ExeFileArchive* archive) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 174);
    bool added = Table().emplace(KeyOf(FullPath(path)), TableEntry{kKindArchive, nullptr, archive}).second;
    ED_ASSERT(added, kSource, 176);
}

void ExeFileTableLeaveArchive(const wchar_t* path) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 180);
    auto& table = Table();
    auto it = table.find(KeyOf(FullPath(path)));
    ED_ASSERT(it != table.end() && it->second.kind == kKindArchive, kSource, 183);
    table.erase(it);
}

// ---- Disk files ------------------------------------------------------------------------

namespace {

// A queued whole-write step: a write of part of a buffer, or a change of the file's size.
struct WriteRequest {
    uint64_t offset;  // write: where; set size: the new size
    uint32_t size;    // write: byte count
    bool flushBefore; // the file is flushed between the previous write and this one
    Buffer* buffer;   // write: the data (one reference); null for a set-size request
    const unsigned char* data;
};

// A request handed to the platform; its pointer comes back with the completion.
struct IoOp {
    ExeFileDisk* file;
    Buffer* buffer; // reads and writes
    uint32_t size;  // bytes counted by the throttle
};

} // namespace

struct ExeFileDisk {
    uint32_t magic;
    std::wstring key;         // the open-file table's key
    ExeFile* backEnd;
    uint32_t handles;         // callers' references
    uint32_t ops;             // platform requests started and not completed
    uint32_t openError;       // 0, or why the file could only be opened for reading
    bool writable;
    uint64_t sizeAtOpen;
    uint64_t writeTime;
    Buffer* content;          // the loaded or last written content, or null
    std::deque<WriteRequest> queue;
    uint32_t runningWrites;
    uint32_t runningFlushes;  // flushes and size changes
    uint64_t physicalEnd;     // largest end written or size set
    uint64_t knownSize;       // size of the content last written
    uint32_t lastTask;        // key of the last platform request
    bool closing;             // the last close is waiting for the requests
};

namespace {

ExeFileDisk* CheckDisk(ExeFileDisk* d) {
    ED_ASSERT(d && d->magic == kDiskMagic, kSource, 368);
    return d;
}

void OnNotice(ExeFile* file, uint32_t kind, ExeFileNotice* notice, uintptr_t* userWord);

ExeFileRequestObserver s_observer = nullptr;

void Observe(uint32_t kind, uint64_t offset, uint32_t size) {
    if (s_observer) s_observer(kind, offset, size);
}

void StartFlush(ExeFileDisk* d, uint64_t newSize) {
    IoOp* op = new IoOp{d, nullptr, 0};
    ++d->ops;
    ++d->runningFlushes;
    uint32_t low = EXE_SIZE_KEEP, high = EXE_SIZE_KEEP;
    if (newSize != ~uint64_t(0)) {
        low = Low(newSize);
        high = High(newSize);
    }
    Observe(EXE_FILE_FLUSH, newSize, 0);
    d->lastTask = ExeFileFlush(d->backEnd, 1, low, high, op);
}

void StartRequest(ExeFileDisk* d, const WriteRequest& r) {
    if (!r.buffer) {
        StartFlush(d, r.offset);
        return;
    }
    Buffer* b = r.buffer;
    ED_ASSERT(b->state == kBufferIdle, kSource, 240);
    ED_ASSERT(r.data >= b->Data() && r.size <= b->size && r.data + r.size <= b->Data() + b->size, kSource, 241);
    IoOp* op = new IoOp{d, b, r.size}; // takes over the request's buffer reference
    ++d->ops;
    ++d->runningWrites;
    b->state = kBufferWriting;
    b->backEnd = d->backEnd;
    s_inFlight += r.size;
    Observe(EXE_FILE_WRITE, r.offset, r.size);
    b->task = ExeFileWrite(d->backEnd, r.data, Low(r.offset), High(r.offset), r.size, EXE_IO_NOTIFY, op);
    d->lastTask = b->task;
}

// Starts the first queued request when nothing of the file runs; a request that must follow
// a flush gets one first when the previous operation was a write.
void Pump(ExeFileDisk* d, bool afterWrite) {
    if (d->runningWrites || d->runningFlushes || d->queue.empty()) return;
    WriteRequest& first = d->queue.front();
    if (first.flushBefore && afterWrite) {
        StartFlush(d, ~uint64_t(0));
        return;
    }
    WriteRequest r = first;
    d->queue.pop_front();
    StartRequest(d, r);
}

void Submit(ExeFileDisk* d, const WriteRequest& r) {
    if (!d->runningWrites && !d->runningFlushes && d->queue.empty() && !r.flushBefore) {
        StartRequest(d, r);
        return;
    }
    d->queue.push_back(r);
    Pump(d, true);
}

void StartLoad(ExeFileDisk* d) {
    ED_ASSERT(!d->content && d->sizeAtOpen <= kMaxFileBytes, kSource, 275);
    uint32_t size = static_cast<uint32_t>(d->sizeAtOpen);
    Buffer* b = NewBuffer(size);
    d->content = b;
    if (size == 0) return;
    ++b->refs; // the read's
    IoOp* op = new IoOp{d, b, size};
    ++d->ops;
    b->state = kBufferReading;
    b->backEnd = d->backEnd;
    s_inFlight += size;
    Observe(EXE_FILE_READ, 0, size);
    b->task = ExeFileRead(d->backEnd, b->Data(), 0, 0, size, EXE_IO_NOTIFY, op);
    d->lastTask = b->task;
}

// Completion of a platform request, on a worker thread.
void OnNotice(ExeFile*, uint32_t kind, ExeFileNotice* notice, uintptr_t*) {
    IoOp* op = static_cast<IoOp*>(notice->request);
    OsLockGuard guard(s_lock);
    ExeFileDisk* d = op->file;
    if (op->buffer) {
        Buffer* b = op->buffer;
        s_inFlight -= op->size;
        if (kind == EXE_FILE_READ && notice->result != EXE_ERROR_NONE) {
            OsLogProblem(L"Unable to read '%ls' (%u)", d->key.c_str(), unsigned(notice->result));
            MarkCorrupt(b);
        } else if (kind == EXE_FILE_WRITE && notice->result != EXE_ERROR_NONE) {
            OsLogProblem(L"Unable to write '%ls' (%u)", d->key.c_str(), unsigned(notice->result));
        }
        b->state = kBufferIdle;
        b->backEnd = nullptr;
        Unref(b);
    }
    if (kind == EXE_FILE_WRITE) {
        --d->runningWrites;
        Pump(d, true);
    } else if (kind == EXE_FILE_FLUSH) {
        --d->runningFlushes;
        Pump(d, false);
    }
    --d->ops;
    delete op;
}

// Waits (giving the module lock up) until the platform request with the key is done.
void WaitTask(ExeFile* backEnd, uint32_t key, uint32_t& lastWaited) {
    s_lock.Leave();
    // The same key again: its completion is still waiting for the lock.
    if (key == lastWaited)
        ExeSleep(1);
    else
        ExeFileWait(backEnd, key, kNoTimeOut);
    s_lock.Enter();
    lastWaited = key;
}

// Drops a caller's reference; the last one waits for the file's running and queued
// requests and closes it, cutting it to the size last written when it has grown beyond.
void ReleaseDisk(ExeFileDisk* d) {
    ED_ASSERT(d->handles > 0, kSource, 330);
    if (--d->handles != 0 || d->closing) return; // a closer already waiting finishes the job
    d->closing = true;
    uint32_t lastWaited = 0;
    while (d->handles == 0 && (d->ops > 0 || !d->queue.empty())) WaitTask(d->backEnd, d->lastTask, lastWaited);
    // The last completion may have run while its task is still finishing; the platform
    // closes the file only once that task is done, so wait for it before the path is free.
    if (d->handles == 0 && d->lastTask) {
        s_lock.Leave();
        ExeFileWait(d->backEnd, d->lastTask, kNoTimeOut);
        s_lock.Enter();
    }
    d->closing = false;
    if (d->handles != 0) return; // opened again meanwhile: its last close closes it
    Table().erase(d->key);
    if (d->physicalEnd > d->knownSize)
        ExeFileClose(d->backEnd, Low(d->knownSize), High(d->knownSize));
    else
        ExeFileClose(d->backEnd, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    if (d->content) Unref(d->content);
    d->magic = 0;
    delete d;
}

} // namespace

ExeFileDisk* ExeFileOpen(const wchar_t* path, uint32_t access, int* error) {
    ED_ASSERT(path, kSource, 373);
    SetError(error, kFileErrorNone);
    std::wstring full = FullPath(path);
    if (full.empty()) {
        SetError(error, kFileErrorBadPath);
        return nullptr;
    }
    bool write = (access & kFileAccessWrite) && !(access & kFileAccessReadShared);
    OsLockGuard guard(s_lock);
    WaitThrottle();
    auto& table = Table();
    std::wstring key = KeyOf(full);
    auto it = table.find(key);
    ExeFileDisk* d;
    if (it != table.end()) {
        if (it->second.kind != kKindDisk) {
            SetError(error, kFileErrorSharing);
            return nullptr;
        }
        d = it->second.disk;
        if (write && !d->writable) {
            SetError(error, int(d->openError));
            return nullptr;
        }
        ++d->handles;
    } else {
        uint32_t flags = write ? uint32_t(EXE_OPEN_WRITE) : (access & kFileAccessReadShared) ? uint32_t(EXE_OPEN_READ_ONLY) : 0u;
        uint32_t err = 0;
        uint64_t size = 0, time = 0;
        ExeFile* backEnd = ExeFileOpenPath(full.c_str(), OnNotice, &err, flags, 0, &size, &time);
        if (!backEnd) {
            SetError(error, err ? int(err) : int(kFileErrorNotFound));
            return nullptr;
        }
        d = new ExeFileDisk{};
        d->magic = kDiskMagic;
        d->key = key;
        d->backEnd = backEnd;
        d->handles = 1;
        d->openError = err;
        d->writable = err == EXE_ERROR_NONE;
        d->sizeAtOpen = size;
        d->writeTime = time;
        d->physicalEnd = size;
        d->knownSize = size;
        table.emplace(key, TableEntry{kKindDisk, d, nullptr});
        // Opened, but only for reading: the refused write access is reported.
        SetError(error, int(err));
    }
    if ((access & kFileAccessRead) && !d->content) {
        if (d->sizeAtOpen > kMaxFileBytes) {
            OsLogProblem(L"Unable to read '%ls': too large", full.c_str());
            ReleaseDisk(d);
            SetError(error, kFileErrorAccess);
            return nullptr;
        }
        StartLoad(d);
    }
    return d;
}

int ExeFileDiskExists(const wchar_t* path, int* error) {
    ED_ASSERT(path, kSource, 418);
    DWORD attr = GetFileAttributesW(path);
    if (attr == INVALID_FILE_ATTRIBUTES) {
        SetError(error, int(ExeMapLastError()));
        return 0;
    }
    if (attr & FILE_ATTRIBUTE_DIRECTORY) {
        SetError(error, kFileErrorNotFound);
        return 0;
    }
    SetError(error, kFileErrorNone);
    return 1;
}

int ExeFileDelete(const wchar_t* path, int* error) {
    ED_ASSERT(path, kSource, 440);
    std::wstring full = FullPath(path);
    if (full.empty()) {
        SetError(error, kFileErrorBadPath);
        return 0;
    }
    OsLockGuard guard(s_lock);
    if (Table().count(KeyOf(full))) {
        SetError(error, kFileErrorSharing);
        return 0;
    }
    if (!ExeFileDelete(full.c_str())) {
        SetError(error, kFileErrorAccess);
        return 0;
    }
    SetError(error, kFileErrorNone);
    return 1;
}

void ExeFileSetRequestObserver(ExeFileRequestObserver observer) {
    OsLockGuard guard(s_lock);
    s_observer = observer;
}

void ExeFileSetThrottle(uint32_t bytes) {
    OsLockGuard guard(s_lock);
    s_throttle = bytes;
}

void ExeFileRelease(ExeFileDisk* file) {
    CheckDisk(file);
    OsLockGuard guard(s_lock);
    ReleaseDisk(file);
}

uint64_t ExeFileDiskTime(ExeFileDisk* file) {
    OsLockGuard guard(s_lock);
    return CheckDisk(file)->writeTime;
}

uint64_t ExeFileGetSize(ExeFileDisk* file) {
    OsLockGuard guard(s_lock);
    return CheckDisk(file)->sizeAtOpen;
}

int ExeFileIsReady(ExeFileDisk* file) {
    CheckDisk(file);
    OsLockGuard guard(s_lock);
    // The file module's callers take a file opened for reading as ready at once: a load
    // still running is waited for here (the open itself does not wait).
    Buffer* b = file->content;
    if (b && b->state == kBufferReading) {
        ++b->refs;
        uint32_t lastWaited = 0;
        while (b->state == kBufferReading) WaitTask(b->backEnd, b->task, lastWaited);
        Unref(b);
    }
    return 1;
}

void* ExeFileReadAll(ExeFileDisk* file, uint32_t* size) {
    CheckDisk(file);
    if (size) *size = 0;
    OsLockGuard guard(s_lock);
    if (!file->content) {
        // Opened without reading: load now.
        if (file->sizeAtOpen > kMaxFileBytes) return nullptr;
        StartLoad(file);
    }
    Buffer* b = file->content;
    ++b->refs; // pinned: stays valid when a write replaces the content
    uint32_t lastWaited = 0;
    while (b->state == kBufferReading) WaitTask(b->backEnd, b->task, lastWaited);
    if (b->corrupt) {
        Unref(b);
        return nullptr;
    }
    if (size) *size = b->size;
    return b->Data();
}

int ExeFileWriteAll(ExeFileDisk* file, const void* data, uint32_t size, int ordered) {
    CheckDisk(file);
    ED_ASSERT(data || size == 0, kSource, 466);
    OsLockGuard guard(s_lock);
    WaitThrottle();
    if (!file->writable) {
        OsLogProblem(L"Unable to write '%ls': opened for reading", file->key.c_str());
        return 0;
    }
    Buffer* content = NewBuffer(size);
    if (size) std::memcpy(content->Data(), data, size);
    if (file->content) Unref(file->content);
    file->content = content;

    auto write = [file](uint64_t offset, Buffer* b, const unsigned char* p, uint32_t n, bool flushBefore) {
        ++b->refs; // the request's
        Submit(file, WriteRequest{offset, n, flushBefore, b, p});
        if (offset + n > file->physicalEnd) file->physicalEnd = offset + n;
    };
    uint64_t known = file->knownSize;
    if (!ordered || size == known || (size > known && known == 0)) {
        if (size) write(0, content, content->Data(), size, false);
    } else if (size < known) {
        // The new content, then the file cut to it.
        if (size) write(0, content, content->Data(), size, false);
        Submit(file, WriteRequest{size, 0, false, nullptr, nullptr});
        file->physicalEnd = size;
    } else {
        // Growing: the new tail first, then (after a flush) the part over the old content,
        // so that the old content stays whole until the new one is complete.
        uint32_t head = static_cast<uint32_t>(known);
        Buffer* tail = NewBuffer(size - head);
        std::memcpy(tail->Data(), content->Data() + head, size - head);
        write(known, tail, tail->Data(), size - head, false);
        Unref(tail);
        write(0, content, content->Data(), head, true);
    }
    file->knownSize = size;
    return 1;
}

// ---- Data ------------------------------------------------------------------------------

wchar_t* ExeFileToText(void* data, uint32_t bytes, uint32_t* chars) {
    ED_ASSERT(data, kSource, 482);
    OsLockGuard guard(s_lock);
    Buffer* in = BufferOf(data);
    ED_ASSERT(bytes <= in->size, kSource, 485);
    const unsigned char* p = in->Data();
    if (bytes >= 2 && p[0] == 0xFF && p[1] == 0xFE && bytes % 2 == 0 && bytes == in->size) {
        // Starts with U+FEFF (little-endian): the data itself.
        if (chars) *chars = bytes / 2;
        return reinterpret_cast<wchar_t*>(in->Data());
    }
    Buffer* out;
    bool swapped = bytes >= 2 && p[0] == 0xFE && p[1] == 0xFF;
    if (swapped || (bytes >= 2 && p[0] == 0xFF && p[1] == 0xFE)) {
        // Whole 16-bit units only (a stray last byte is dropped), swapped when marked so.
        uint32_t units = bytes / 2;
        out = NewBuffer(units * 2);
        for (uint32_t i = 0; i < units; ++i) {
            out->Data()[2 * i] = p[2 * i + (swapped ? 1 : 0)];
            out->Data()[2 * i + 1] = p[2 * i + (swapped ? 0 : 1)];
        }
        if (chars) *chars = units;
    } else {
        // Narrow text in the ANSI code page, up to its first zero byte.
        uint32_t n = 0;
        while (n < bytes && p[n]) ++n;
        out = NewBuffer(2 * n + 2);
        wchar_t* w = reinterpret_cast<wchar_t*>(out->Data());
        w[0] = 0xFEFF;
        int got = n ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p), int(n), w + 1, int(n)) : 0;
        if (got < 0) got = 0;
        w[got + 1] = 0;
        out->size = uint32_t(got + 1) * 2;
        if (chars) *chars = uint32_t(got + 1);
    }
    Unref(in);
    return reinterpret_cast<wchar_t*>(out->Data());
}

void ExeFileReleaseData(const void* data) {
    if (!data) return;
    OsLockGuard guard(s_lock);
    Unref(BufferOf(data));
}
