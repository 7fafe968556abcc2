// ExeFileDisk: disk files of the file layer (FileSys/ExeFile.h) over the platform's queued
// file requests (Exe/ExeApi.h). The shared machinery (buffers, open-file table, completion
// routing, throttle) is in ExeFile.cpp; the archive files are in ExeArchiveFile.cpp.
//
// A disk file is loaded whole into one buffer by a queued read and replaced by whole writes
// that run one at a time in the order given. Completions arrive on the platform's worker
// threads and take the module lock.
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"

#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Os/OsLog.h"

#include <cstring>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "ExeFile";
constexpr uint32_t kDiskMagic = 0x4644736B;

OsLock& s_lock = ExeFileLock();

void SetError(int* error, int code) {
    if (error) *error = code;
}

// A queued whole-write step: a write of part of a buffer, or a change of the file's size.
struct WriteRequest {
    WriteRequest* next;
    uint64_t offset;          // write: where; set size: the new size
    uint32_t size;            // write: byte count
    bool flushBefore;         // the file is flushed between the previous write and this one
    CFileBuffer* buffer;      // write: the data (one reference); null for a set-size request
    const unsigned char* data;
};

} // namespace

class CDiskFile final : public CExeFile {
public:
    void Destroy() override;
    void OnComplete(uint32_t kind, uint32_t result) override;

    void StartLoad();
    void Submit(WriteRequest* r);
    void Pump(bool afterWrite);
    void StartRequest(WriteRequest* r);
    void StartFlush(uint64_t newSize);

    uint32_t m_magic = kDiskMagic;
    CFileBuffer* m_content = nullptr; // the loaded or last written content, or null
    WriteRequest* m_first = nullptr;  // queued requests
    WriteRequest* m_last = nullptr;
    uint32_t m_runningWrites = 0;
    uint32_t m_runningFlushes = 0; // flushes and size changes
    uint64_t m_physicalEnd = 0;    // largest end written or size set
    uint64_t m_knownSize = 0;      // size of the content last written
    bool m_writeFailed = false;    // a write, flush or size change failed since the open
};

namespace {

CDiskFile* CheckDisk(CDiskFile* d) {
    ED_ASSERT(d && d->m_magic == kDiskMagic, kSource, 368);
    return d;
}

} // namespace

void CDiskFile::StartFlush(uint64_t newSize) {
    ++m_runningFlushes;
    ExeFileObserve(EXE_FILE_FLUSH, newSize, 0);
    ExeFileQueueFlush(this, newSize);
}

void CDiskFile::StartRequest(WriteRequest* r) {
    if (!r->buffer) {
        m_physicalEnd = r->offset;
        StartFlush(r->offset);
    } else {
        ++m_runningWrites;
        ExeFileObserve(EXE_FILE_WRITE, r->offset, r->size);
        r->buffer->StartWrite(m_backEnd, r->offset, r->data, r->size, this);
        NoteTask(r->buffer->m_task);
        uint64_t end = r->offset + r->size;
        if (end > m_physicalEnd) m_physicalEnd = end;
        r->buffer->Release(); // the request's; the operation holds its own
    }
    delete r;
}

// Starts the first queued request when nothing of the file runs; a request that must follow
// a flush gets one first when the previous operation was a write.
void CDiskFile::Pump(bool afterWrite) {
    if (m_runningWrites || m_runningFlushes || !m_first) return;
    WriteRequest* r = m_first;
    if (r->flushBefore && afterWrite) {
        StartFlush(~uint64_t(0));
        return;
    }
    m_first = r->next;
    if (!m_first) {
        m_last = nullptr;
        OpEnd(); // the queue's hold on the file
    }
    StartRequest(r);
}

void CDiskFile::Submit(WriteRequest* r) {
    r->next = nullptr;
    if (!m_runningWrites && !m_runningFlushes && !m_first && !r->flushBefore) {
        StartRequest(r);
        return;
    }
    if (!m_first) {
        OpBegin(); // the queue holds the file while it is not empty
        m_first = r;
    } else {
        m_last->next = r;
    }
    m_last = r;
    Pump(true);
}

void CDiskFile::OnComplete(uint32_t kind, uint32_t result) {
    if ((kind == EXE_FILE_WRITE || kind == EXE_FILE_FLUSH) && result != kFileErrorNone) m_writeFailed = true;
    if (kind == EXE_FILE_WRITE) {
        --m_runningWrites;
        Pump(true);
    } else if (kind == EXE_FILE_FLUSH) {
        --m_runningFlushes;
        Pump(false);
    }
}

void CDiskFile::StartLoad() {
    ED_ASSERT(!m_content && m_sizeAtOpen < kFileBufferMaxBytes, kSource, 275);
    uint32_t size = static_cast<uint32_t>(m_sizeAtOpen);
    m_content = CFileBuffer::Create(size);
    if (size == 0) return;
    ExeFileObserve(EXE_FILE_READ, 0, size);
    m_content->StartRead(m_backEnd, 0, size, 0, this);
    NoteTask(m_content->m_task);
}

void CDiskFile::Destroy() {
    ED_ASSERT(!m_first && !m_runningWrites && !m_runningFlushes, kSource, 340);
    // Bytes beyond the content last written (an unordered write that shrank the file) are
    // cut off.
    if (m_physicalEnd > m_knownSize)
        ExeFileClose(m_backEnd, static_cast<uint32_t>(m_knownSize), static_cast<uint32_t>(m_knownSize >> 32));
    else
        ExeFileClose(m_backEnd, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    if (m_content) m_content->Release();
    m_magic = 0;
    delete this;
}

CDiskFile* ExeFileOpen(const wchar_t* path, uint32_t flags, int* error) {
    ED_ASSERT(path, kSource, 373);
    SetError(error, kFileErrorNone);
    OsLockGuard guard(s_lock);
    ExeFileWaitThrottle();
    ExeFileOpened opened;
    int err = ExeFileOpenShared(path, kExeFileDisk, flags, &opened);
    if (err) {
        SetError(error, err);
        return nullptr;
    }
    CDiskFile* d;
    if (opened.found) {
        d = static_cast<CDiskFile*>(opened.found);
    } else {
        d = new CDiskFile();
        d->Adopt(opened, kExeFileDisk);
        d->m_physicalEnd = opened.size;
        d->m_knownSize = opened.size;
        ExeFileTableEnter(d);
        // Opened, but only for reading: the refused write access is reported.
        SetError(error, int(opened.openError));
    }
    if ((flags & kFileAccessRead) && !d->m_content) {
        if (d->m_sizeAtOpen >= kFileBufferMaxBytes) {
            OsLogProblem(L"Unable to read '%ls': too large", d->m_path);
            d->WaitOpsBeforeLastRelease();
            d->Release();
            SetError(error, kFileErrorAccess);
            return nullptr;
        }
        d->StartLoad();
    }
    return d;
}

int ExeFileDiskExists(const wchar_t* path, int* error) {
    ED_ASSERT(path, kSource, 418);
    uint32_t err = kFileErrorNone;
    int found = ExeFileExists(path, &err);
    SetError(error, int(err));
    return found;
}

void ExeFileRelease(CDiskFile* file) {
    CheckDisk(file);
    OsLockGuard guard(s_lock);
    // The last caller's release waits for the queued requests, so that the file is closed
    // (and the path free again) when it returns.
    file->WaitOpsBeforeLastRelease();
    file->Release();
}

int ExeFileFinishWrites(CDiskFile* file) {
    CheckDisk(file);
    OsLockGuard guard(s_lock);
    file->AddRef(); // keeps the object while the lock is given up
    uint32_t lastWaited = 0;
    while (file->m_first || file->m_runningWrites || file->m_runningFlushes) {
        uint32_t key = file->m_lastTask;
        ExeFile* backEnd = file->m_backEnd;
        s_lock.Leave();
        // The same key again: its completion is still waiting for the lock.
        if (key == 0 || key == lastWaited)
            ExeSleep(1);
        else
            ExeFileWait(backEnd, key, 0xFFFFFFFFu);
        s_lock.Enter();
        lastWaited = key;
    }
    int ok = file->m_writeFailed ? 0 : 1;
    file->Release(); // cannot be the last: the caller's is still there
    return ok;
}

uint64_t ExeFileDiskTime(CDiskFile* file) {
    OsLockGuard guard(s_lock);
    return CheckDisk(file)->m_writeTime;
}

uint64_t ExeFileGetSize(CDiskFile* file) {
    OsLockGuard guard(s_lock);
    return CheckDisk(file)->m_sizeAtOpen;
}

int ExeFileIsReady(CDiskFile* file) {
    CheckDisk(file);
    OsLockGuard guard(s_lock);
    // The file module's callers take a file opened for reading as ready at once: a load
    // still running is waited for here (the open itself does not wait).
    if (CFileBuffer* b = file->m_content) {
        b->AddRef();
        b->WaitLoaded();
        b->Release();
    }
    return 1;
}

void* ExeFileReadAll(CDiskFile* file, uint32_t* size) {
    CheckDisk(file);
    if (size) *size = 0;
    OsLockGuard guard(s_lock);
    if (!file->m_content) {
        // Opened without reading: load now.
        if (file->m_sizeAtOpen >= kFileBufferMaxBytes) return nullptr;
        file->StartLoad();
    }
    CFileBuffer* b = file->m_content;
    b->Pin(); // stays valid when a write replaces the content
    b->WaitLoaded();
    if (b->m_corrupt) {
        b->Unpin();
        return nullptr;
    }
    if (size) *size = b->m_size;
    return b->Data();
}

int ExeFileWriteAll(CDiskFile* file, const void* data, uint32_t size, int ordered) {
    CheckDisk(file);
    ED_ASSERT(data || size == 0, kSource, 466);
    OsLockGuard guard(s_lock);
    ExeFileWaitThrottle();
    if (file->m_openError != 0) {
        OsLogProblem(L"Unable to write '%ls': opened for reading", file->m_path);
        return 0;
    }
    CFileBuffer* content = CFileBuffer::Copy(data, size);
    if (file->m_content) file->m_content->Release();
    file->m_content = content;

    auto write = [file](uint64_t offset, CFileBuffer* b, const unsigned char* p, uint32_t n, bool flushBefore) {
        b->AddRef(); // the request's
        file->Submit(new WriteRequest{nullptr, offset, n, flushBefore, b, p});
    };
    uint64_t known = file->m_knownSize;
    if (!ordered || size == known || (size > known && known == 0)) {
        if (size) write(0, content, content->Data(), size, false);
    } else if (size < known) {
        // The new content, then the file cut to it.
        if (size) write(0, content, content->Data(), size, false);
        file->Submit(new WriteRequest{nullptr, size, 0, false, nullptr, nullptr});
    } else {
        // Growing: the new tail first, then (after a flush) the part over the old content,
        // so that the old content stays whole until the new one is complete.
        uint32_t head = static_cast<uint32_t>(known);
        CFileBuffer* tail = CFileBuffer::Copy(content->Data() + head, size - head);
        write(known, tail, tail->Data(), size - head, false);
        tail->Release();
        write(0, content, content->Data(), head, true);
    }
    file->m_knownSize = size;
    return 1;
}
