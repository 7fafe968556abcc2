// ExeFile: what the disk and archive files of the file layer share (FileSys/ExeFileLocal.h):
// the module lock, the data buffers, the open-file table, the routing of the platform's
// completions, the I/O throttle, and the conversion of file data to text.
//
// Completions arrive on the platform's worker threads and take the module lock. A queued
// read or write passes its buffer as the request pointer; a flush or barrier passes the
// open file it belongs to.
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"

#include "Base/rtl/Crc.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Os/OsLog.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"

#include <cstring>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "ExeFile";
constexpr uint32_t kBufferMagic = 0x46427566; // 'FBuf'
constexpr uint32_t kNoTimeOut = 0xFFFFFFFFu;
// Zero bytes after the data: text of an odd byte count is still terminated.
constexpr uint32_t kBufferTail = kFileBufferTail;

OsLock& s_lock = ExeFileLock();

uint64_t s_inFlight = 0; // bytes of reads and writes started and not completed
uint32_t s_throttle = 0; // limit, 0 for none

uint32_t Low(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t High(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

void SetError(int* error, int code) {
    if (error) *error = code;
}

// The platform's completion of a queued request, on a worker thread.
void OnNotice(ExeFile*, uint32_t kind, ExeFileNotice* notice, uintptr_t*) {
    OsLockGuard guard(s_lock);
    if (kind == EXE_FILE_READ || kind == EXE_FILE_WRITE)
        static_cast<CFileBuffer*>(notice->request)->Complete(kind, notice->result);
    else
        static_cast<CExeFile*>(notice->request)->IoDone(kind, notice->result);
}

// The full form of a path into out (kPathMax characters); false when it has none within
// the path limit.
bool FullPath(const wchar_t* path, wchar_t* out, uint32_t size) {
    if (!path || !path[0]) return false;
    DWORD n = GetFullPathNameW(path, size, out, nullptr);
    return n != 0 && n < size;
}

} // namespace

ExeFileRequestObserver g_exeFileObserver = nullptr;

bool ExeFilePathKey::Matches(const ExeFileTableNode& e, const wchar_t* key) {
    return StrCompareIW(e.file->m_path, key) == 0;
}

ExeFileTableHash& ExeFileTable() {
    static ExeFileTableHash* table = [] {
        auto* t = new ExeFileTableHash();
        t->Init(static_cast<uint32_t>(offsetof(ExeFileTableNode, link)), 8);
        return t;
    }();
    return *table;
}

OsLock& ExeFileLock() {
    static OsStatic<OsLock> lock;
    return *lock;
}

// ---- Buffers ---------------------------------------------------------------------------

CFileBuffer* CFileBuffer::Create(uint32_t size) {
    ED_ASSERT(size <= kFileBufferMaxBytes, kSource, 60);
    CFileBuffer* b = TryCreate(size);
    if (!b) MemOutOfMemory(kSource, 61);
    return b;
}

CFileBuffer* CFileBuffer::TryCreate(uint32_t size) {
    ED_ASSERT(size <= kFileBufferMaxBytes, kSource, 60);
    void* mem = MemAlloc(static_cast<uint32_t>(sizeof(CFileBuffer)) + size + kBufferTail, MemAllocMayFail,
                         kSource, 61);
    if (!mem) return nullptr;
    CFileBuffer* b = static_cast<CFileBuffer*>(mem);
    b->m_magic = kBufferMagic;
    b->m_refs = 1;
    b->m_corrupt = 0;
    b->m_expectedCrc = 0;
    b->m_tagLength = 0;
    b->m_backEnd = nullptr;
    b->m_task = 0;
    b->m_pins = 0;
    b->m_owner = nullptr;
    b->m_size = size;
    b->m_state = kFileBufferIdle;
    b->m_ioBytes = 0;
    std::memset(b->Data() + size, 0, kBufferTail);
    return b;
}
static_assert(sizeof(CFileBuffer) % 8 == 0, "buffer data stays 8-byte aligned");

CFileBuffer* CFileBuffer::Copy(const void* data, uint32_t size) {
    CFileBuffer* b = Create(size);
    if (size) std::memcpy(b->Data(), data, size);
    return b;
}

CFileBuffer* CFileBuffer::CopyTail(CFileBuffer* from, uint32_t offset) {
    ED_ASSERT(offset <= from->m_size, kSource, 113);
    CFileBuffer* b = Copy(from->Data() + offset, from->m_size - offset);
    b->m_tagLength = from->m_tagLength;
    return b;
}

CFileBuffer* CFileBuffer::FromData(const void* data) {
    ED_ASSERT(data, kSource, 90);
    CFileBuffer* b = reinterpret_cast<CFileBuffer*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(data))) - 1;
    ED_ASSERT(b->m_magic == kBufferMagic && b->m_refs > 0, kSource, 92);
    return b;
}

void CFileBuffer::Release() {
    ED_ASSERT(s_lock.HeldByCaller() && m_refs > 0, kSource, 96);
    if (--m_refs != 0) return;
    ED_ASSERT(m_state == kFileBufferIdle && m_pins == 0, kSource, 98);
    m_magic = 0;
    MemFree(this);
}

void CFileBuffer::Unpin() {
    ED_ASSERT(m_pins > 0, kSource, 104);
    --m_pins;
    Release();
}

void CFileBuffer::MarkCorrupt() {
    m_corrupt = 1;
    m_size = 0;
    m_tagLength = 0;
    std::memset(Data(), 0, kBufferTail);
}

void CFileBuffer::StartRead(ExeFile* backEnd, uint64_t offset, uint32_t size, uint32_t expectedCrc,
                            CIoOwner* owner) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 118);
    ED_ASSERT(m_state == kFileBufferIdle && size > 0 && size <= m_size, kSource, 119);
    m_state = kFileBufferReading;
    m_expectedCrc = expectedCrc;
    m_backEnd = backEnd;
    m_owner = owner;
    m_ioBytes = size;
    owner->IoHold();
    ++m_refs; // the operation's
    s_inFlight += size;
    m_task = ExeFileRead(backEnd, Data(), Low(offset), High(offset), size, EXE_IO_NOTIFY, this);
}

void CFileBuffer::StartWrite(ExeFile* backEnd, uint64_t offset, const unsigned char* data, uint32_t size,
                             CIoOwner* owner) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 133);
    ED_ASSERT(m_state == kFileBufferIdle && size > 0, kSource, 134);
    ED_ASSERT(data >= Data() && data + size <= Data() + m_size, kSource, 135);
    m_state = kFileBufferWriting;
    m_backEnd = backEnd;
    m_owner = owner;
    m_ioBytes = size;
    owner->IoHold();
    ++m_refs;
    s_inFlight += size;
    m_task = ExeFileWrite(backEnd, data, Low(offset), High(offset), size, EXE_IO_NOTIFY, this);
}

void CFileBuffer::WaitLoaded() {
    uint32_t lastWaited = 0;
    while (m_state == kFileBufferReading) {
        uint32_t key = m_task;
        ExeFile* backEnd = m_backEnd;
        s_lock.Leave();
        // The same key again: its completion is still waiting for the lock.
        if (key == lastWaited)
            ExeSleep(1);
        else
            ExeFileWait(backEnd, key, kNoTimeOut);
        s_lock.Enter();
        lastWaited = key;
    }
}

void CFileBuffer::Complete(uint32_t kind, uint32_t result) {
    ED_ASSERT(m_magic == kBufferMagic && m_state != kFileBufferIdle, kSource, 162);
    s_inFlight -= m_ioBytes;
    m_ioBytes = 0;
    if (kind == EXE_FILE_READ) {
        if (result != kFileErrorNone) {
            OsLogProblem(L"Unable to read %u bytes (%u)", unsigned(m_size), unsigned(result));
            MarkCorrupt();
        } else if (m_expectedCrc != 0 && CrcCompute(0, Data(), m_size) != m_expectedCrc) {
            MarkCorrupt();
        }
    } else if (result != kFileErrorNone) {
        OsLogProblem(L"Unable to write %u bytes (%u)", unsigned(m_size), unsigned(result));
    }
    m_expectedCrc = 0;
    m_state = kFileBufferIdle;
    m_backEnd = nullptr;
    CIoOwner* owner = m_owner;
    m_owner = nullptr;
    owner->IoDone(kind, result);
    Release(); // the operation's
}

// ---- Open files ------------------------------------------------------------------------

CExeFile::~CExeFile() { MemFree(m_path); }

void CExeFile::Release() {
    ED_ASSERT(s_lock.HeldByCaller() && m_refs > 0, kSource, 190);
    if (--m_refs != 0) return;
    ED_ASSERT(m_queuedOps == 0, kSource, 192);
    ExeFileTable().Remove(&m_node);
    Destroy();
}

void CExeFile::OpBegin() {
    if (m_queuedOps++ == 0) AddRef();
}

void CExeFile::OpEnd() {
    ED_ASSERT(m_queuedOps > 0, kSource, 202);
    if (--m_queuedOps == 0) Release();
}

void CExeFile::NoteTask(uint32_t key) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 226);
    // Requests of one file finish in order, mostly: the oldest that the back end has let go
    // are dropped (a wait with no time-out only looks).
    uint32_t done = 0;
    while (done < m_tasks.Count() && ExeFileWait(m_backEnd, m_tasks[done], 0) == 1) ++done;
    if (done) {
        for (uint32_t i = done; i < m_tasks.Count(); ++i) m_tasks.AtMut(i - done) = m_tasks[i];
        m_tasks.Truncate(m_tasks.Count() - done);
    }
    m_tasks.Add(key);
    m_lastTask = key;
}

void CExeFile::WaitOpsBeforeLastRelease() {
    AddRef(); // keeps the object while the lock is given up
    auto lastCaller = [this] { return m_refs == 2 + OtherRefs() + (m_queuedOps ? 1u : 0u); };
    uint32_t lastWaited = 0;
    while (lastCaller() && m_queuedOps > 0) {
        uint32_t key = m_lastTask;
        ExeFile* backEnd = m_backEnd;
        s_lock.Leave();
        // The same key again: its completion is still waiting for the lock.
        if (key == 0 || key == lastWaited)
            ExeSleep(1);
        else
            ExeFileWait(backEnd, key, kNoTimeOut);
        s_lock.Enter();
        lastWaited = key;
    }
    // A request's completion runs before the back end has finished with it, and requests
    // finished on different workers let the file go in any order: wait for every one, so
    // that the back end closes the file when the caller's release closes it.
    while (lastCaller() && m_queuedOps == 0 && m_tasks.Count() > 0) {
        uint32_t key = m_tasks.Last();
        m_tasks.RemoveLast();
        ExeFile* backEnd = m_backEnd;
        s_lock.Leave();
        ExeFileWait(backEnd, key, kNoTimeOut);
        s_lock.Enter();
    }
    --m_refs; // cannot be the last: the caller's is still there
}

int ExeFileOpenShared(const wchar_t* path, uint32_t kind, uint32_t flags, ExeFileOpened* out) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 236);
    *out = ExeFileOpened{};
    wchar_t full[kPathMax];
    if (!FullPath(path, full, kPathMax)) return kFileErrorBadPath;
    bool write = (flags & kFileAccessWrite) && !(flags & kFileAccessReadShared);
    if (ExeFileTableNode* node = ExeFileTable().Find(full)) {
        CExeFile* f = node->file;
        if (f->m_kind != kind) return kFileErrorSharing;
        if (write && f->m_openError != 0) return int(f->m_openError);
        f->AddRef();
        out->found = f;
        return kFileErrorNone;
    }
    uint32_t backEndFlags = write ? uint32_t(EXE_OPEN_WRITE)
                                  : (flags & kFileAccessReadShared) ? uint32_t(EXE_OPEN_READ_ONLY) : 0u;
    uint32_t err = 0;
    ExeFile* file = ExeFileOpenPath(full, OnNotice, &err, backEndFlags, 0, &out->size, &out->writeTime);
    if (!file) return err ? int(err) : int(kFileErrorNotFound);
    out->backEnd = file;
    out->openError = err;
    uint32_t chars = static_cast<uint32_t>(wcslen(full)) + 1;
    out->fullPath = static_cast<wchar_t*>(MemAlloc(chars * 2, 0, kSource, 258));
    std::memcpy(out->fullPath, full, chars * 2);
    return kFileErrorNone;
}

void CExeFile::Adopt(const ExeFileOpened& opened, uint32_t kind) {
    m_path = opened.fullPath;
    m_backEnd = opened.backEnd;
    m_openError = opened.openError;
    m_kind = kind;
    m_sizeAtOpen = opened.size;
    m_writeTime = opened.writeTime;
}

void ExeFileTableEnter(CExeFile* file) {
    ED_ASSERT(s_lock.HeldByCaller() && file->m_path, kSource, 264);
    ED_ASSERT(!ExeFileTable().Find(file->m_path), kSource, 265);
    file->m_node.file = file;
    ExeFileTable().Add(&file->m_node, ExeFilePathKey::HashOf(file->m_path));
}

CExeFile* ExeFileTableFind(const wchar_t* fullPath) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 271);
    ExeFileTableNode* node = ExeFileTable().Find(fullPath);
    return node ? node->file : nullptr;
}

void ExeFileQueueFlush(CExeFile* file, uint64_t newSize) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 277);
    file->OpBegin();
    uint32_t low = EXE_SIZE_KEEP, high = EXE_SIZE_KEEP;
    if (newSize != ~uint64_t(0)) {
        low = Low(newSize);
        high = High(newSize);
    }
    file->NoteTask(ExeFileFlush(file->m_backEnd, 1, low, high, file));
}

void ExeFileQueueBarrier(CExeFile* file) {
    ED_ASSERT(s_lock.HeldByCaller(), kSource, 288);
    file->OpBegin();
    file->NoteTask(ExeFileQueueMark(file->m_backEnd, 1, file));
}

// ---- Throttle --------------------------------------------------------------------------

void ExeFileWaitThrottle() {
    for (uint32_t delay = 0; s_throttle != 0 && s_inFlight >= s_throttle; delay = 1) {
        s_lock.Leave();
        ExeSleep(delay);
        s_lock.Enter();
    }
}

uint32_t ExeFileThrottleLimit() { return s_throttle; }

void ExeFileSetThrottle(uint32_t bytes) {
    OsLockGuard guard(s_lock);
    s_throttle = bytes;
}

void ExeFileObserve(uint32_t kind, uint64_t offset, uint32_t size) {
    if (g_exeFileObserver) g_exeFileObserver(kind, offset, size);
}

// ---- Deleting --------------------------------------------------------------------------

int ExeFileDelete(const wchar_t* path, int* error) {
    ED_ASSERT(path, kSource, 322);
    wchar_t full[kPathMax];
    if (!FullPath(path, full, kPathMax)) {
        SetError(error, kFileErrorBadPath);
        return 0;
    }
    OsLockGuard guard(s_lock);
    if (ExeFileTable().Find(full)) {
        SetError(error, kFileErrorSharing);
        return 0;
    }
    if (!ExeFileDelete(full)) {
        SetError(error, kFileErrorAccess);
        return 0;
    }
    SetError(error, kFileErrorNone);
    return 1;
}

// ---- Data ------------------------------------------------------------------------------

wchar_t* ExeFileToText(void* data, uint32_t bytes, uint32_t* count) {
    OsLockGuard guard(s_lock);
    CFileBuffer* in = CFileBuffer::FromData(data);
    ED_ASSERT(bytes <= in->m_size, kSource, 345);
    const unsigned char* p = in->Data();
    if (bytes >= 2 && p[0] == 0xFF && p[1] == 0xFE && bytes % 2 == 0 && bytes == in->m_size) {
        // Starts with U+FEFF (little-endian): the data itself.
        if (count) *count = bytes;
        return reinterpret_cast<wchar_t*>(in->Data());
    }
    CFileBuffer* out;
    bool swapped = bytes >= 2 && p[0] == 0xFE && p[1] == 0xFF;
    if (swapped || (bytes >= 2 && p[0] == 0xFF && p[1] == 0xFE)) {
        // Whole 16-bit units only (a stray last byte is dropped), swapped when marked so.
        uint32_t units = bytes / 2;
        out = CFileBuffer::Create(units * 2);
        for (uint32_t i = 0; i < units; ++i) {
            out->Data()[2 * i] = p[2 * i + (swapped ? 1 : 0)];
            out->Data()[2 * i + 1] = p[2 * i + (swapped ? 0 : 1)];
        }
    } else {
        // Narrow text in the ANSI code page, up to its first zero byte.
        uint32_t n = 0;
        while (n < bytes && p[n]) ++n;
        // Each byte becomes a 16-bit unit: a narrow file of more than half the largest buffer
        // has no text form (the file comes from disk: refused, not a failed check).
        if (uint64_t(n) * 2 + 2 > kFileBufferMaxBytes) {
            OsLogW(2, L"Text of %u narrow characters is too large to convert", unsigned(n));
            in->Unpin();
            if (count) *count = 0;
            return nullptr;
        }
        out = CFileBuffer::Create(2 * n + 2);
        wchar_t* w = reinterpret_cast<wchar_t*>(out->Data());
        w[0] = 0xFEFF;
        int got = n ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p), int(n), w + 1, int(n)) : 0;
        if (got < 0) got = 0;
        w[got + 1] = 0;
        out->m_size = uint32_t(got + 1) * 2;
    }
    // The result takes over the given buffer's pin.
    out->m_pins = 1;
    in->Unpin();
    if (count) *count = out->m_size;
    return reinterpret_cast<wchar_t*>(out->Data());
}

void ExeFileReleaseData(const void* data) {
    if (!data) return;
    OsLockGuard guard(s_lock);
    CFileBuffer::FromData(data)->Unpin();
}
