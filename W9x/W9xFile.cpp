// W9xFile: disk files of the Windows back end. A file is opened synchronously into a
// reference-counted W9xFile; reads, writes and flushes run at once on the caller's thread
// or as tasks on the workers, with ordinary blocking calls, one at a time per file and in
// queue order. A request that fails or moves fewer bytes than asked reports an error code
// in its result; it never reports success with made-up data.
#include "W9x/W9xLocal.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Os/OsWin.h"

#include <cstring>
#include <new>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "W9xFile";

struct W9xFileRequest {
    uint32_t kind;
    uint32_t notify;
    ExeFileNotice notice;  // caller's request, task key, result
    uint32_t offsetLow;    // flush: new size low
    uint32_t offsetHigh;   // flush: new size high
    void* buffer;
    uint32_t length;
};

bool SeekTo(HANDLE h, uint64_t position) {
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) != 0;
}

uint64_t Join(uint32_t low, uint32_t high) {
    return (static_cast<uint64_t>(high) << 32) | low;
}

// Reads length bytes at offset. 0 when every byte arrived; otherwise the error code, and
// the part of the buffer that was not read is zeroed.
uint32_t ReadAt(HANDLE h, void* buffer, uint64_t offset, uint32_t length) {
    DWORD got = 0;
    uint32_t result = 0;
    if (!SeekTo(h, offset)) {
        result = ExeMapLastError();
    } else if (!ReadFile(h, buffer, length, &got, nullptr)) {
        result = ExeMapLastError();
    } else if (got < length) {
        result = kFileErrorBadPath; // the file ends before the bytes asked for
    }
    if (got < length) memset(static_cast<uint8_t*>(buffer) + got, 0, length - got);
    return result;
}

[[noreturn]] void DiskFull() {
    MessageBoxA(nullptr, "Disk full!", "Error", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    ExitProcess(1);
}

// Writes length bytes at offset; 0 when all were written, else the error code. A full
// disk ends the process after the "Disk full!" box.
uint32_t WriteAt(HANDLE h, const void* buffer, uint64_t offset, uint32_t length) {
    if (!SeekTo(h, offset)) return ExeMapLastError();
    DWORD written = 0;
    BOOL ok = WriteFile(h, buffer, length, &written, nullptr);
    if (ok && written == length) return kFileErrorNone;
    DWORD err = GetLastError();
    if (err == ERROR_DISK_FULL) DiskFull();
    return ok ? uint32_t(kFileErrorBadPath) : ExeMapError(err); // a short write is an error too
}

uint32_t SetSize(HANDLE h, uint32_t low, uint32_t high) {
    ED_ASSERT(!(low == EXE_SIZE_KEEP && high == EXE_SIZE_KEEP), kSource, 80);
    if (!SeekTo(h, Join(low, high)) || !SetEndOfFile(h)) return ExeMapLastError();
    return kFileErrorNone;
}

class W9xFile final : public W9xTaskTarget {
public:
    W9xFile(HANDLE handle, ExeFileNotify proc, uintptr_t userWord)
        : m_handle(handle), m_proc(proc), m_userWord(userWord) {}
    ~W9xFile() override {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }

    void Execute(void* request, OsLock& taskLock, uint32_t key) override {
        auto* r = static_cast<W9xFileRequest*>(request);
        m_lock.Enter();
        taskLock.Leave();
        switch (r->kind) {
        case EXE_FILE_READ:
            r->notice.result = ReadAt(m_handle, r->buffer, Join(r->offsetLow, r->offsetHigh), r->length);
            break;
        case EXE_FILE_WRITE:
            r->notice.result = WriteAt(m_handle, r->buffer, Join(r->offsetLow, r->offsetHigh), r->length);
            break;
        case EXE_FILE_FLUSH: {
            uint32_t result = kFileErrorNone;
            if (!(r->offsetLow == EXE_SIZE_KEEP && r->offsetHigh == EXE_SIZE_KEEP))
                result = SetSize(m_handle, r->offsetLow, r->offsetHigh);
            if (!FlushFileBuffers(m_handle) && result == kFileErrorNone) result = ExeMapLastError();
            r->notice.result = result;
            break;
        }
        case EXE_FILE_MARK:
            r->notice.result = kFileErrorNone;
            break;
        default:
            EdErrorAssertFailed("", kSource, 120);
        }
        m_lock.Leave();
        if (r->notify) {
            r->notice.key = key;
            m_proc(AsExe(), r->kind, &r->notice, &m_userWord);
        }
    }

    void FreeRequest(void* request) override { delete static_cast<W9xFileRequest*>(request); }

    // Immediate requests share the file position with the queued ones: they take the
    // file's lock, so a worker's seek and transfer cannot be split by them.
    uint32_t ReadNow(void* buffer, uint64_t offset, uint32_t length) {
        OsLockGuard guard(m_lock);
        return ReadAt(m_handle, buffer, offset, length);
    }
    uint32_t WriteNow(const void* buffer, uint64_t offset, uint32_t length) {
        OsLockGuard guard(m_lock);
        return WriteAt(m_handle, buffer, offset, length);
    }

    ExeFile* AsExe() { return reinterpret_cast<ExeFile*>(this); }
    static W9xFile* From(ExeFile* file) { return reinterpret_cast<W9xFile*>(file); }

    HANDLE m_handle;

private:
    OsLock m_lock;
    ExeFileNotify m_proc;
    uintptr_t m_userWord;
};

// Checks the disk type, reads size and time, and builds the file object.
ExeFile* Finish(HANDLE h, ExeFileNotify proc, uint32_t* error, uintptr_t userWord,
                uint64_t* size, uint64_t* lastWrite, bool alwaysTime) {
    if (GetFileType(h) != FILE_TYPE_DISK) {
        *error = kFileErrorNotFound;
        CloseHandle(h);
        return nullptr;
    }
    if (size) {
        LARGE_INTEGER s;
        if (!GetFileSizeEx(h, &s)) {
            *error = ExeMapLastError();
            CloseHandle(h);
            return nullptr;
        }
        *size = static_cast<uint64_t>(s.QuadPart);
    }
    FILETIME ft{};
    if (lastWrite || alwaysTime) GetFileTime(h, nullptr, nullptr, &ft);
    if (lastWrite) *lastWrite = Join(ft.dwLowDateTime, ft.dwHighDateTime);
    return (new W9xFile(h, proc, userWord))->AsExe();
}

uint32_t Queue(ExeFile* file, uint32_t kind, uint32_t notify, void* request, uint32_t offsetLow,
               uint32_t offsetHigh, void* buffer, uint32_t length) {
    auto* r = new W9xFileRequest{};
    r->kind = kind;
    r->notify = notify;
    r->notice.request = request;
    r->offsetLow = offsetLow;
    r->offsetHigh = offsetHigh;
    r->buffer = buffer;
    r->length = length;
    return W9xTaskSubmit(W9xFile::From(file), r);
}

} // namespace

void* W9xFileAlloc(uint32_t bytes) {
    return MemAlloc(bytes, 0, kSource, 180);
}

void W9xFileFree(void* block) {
    MemFree(block);
}

ExeFile* W9xFileOpen(const wchar_t* path, ExeFileNotify proc, uint32_t* error, uint32_t flags,
                     uintptr_t userWord, uint64_t* size, uint64_t* lastWrite) {
    ED_ASSERT(!((flags & EXE_OPEN_WRITE) && (flags & EXE_OPEN_READ_ONLY)), kSource, 200);
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!(flags & EXE_OPEN_READ_ONLY)) {
        DWORD disposition =
            ((flags & EXE_OPEN_WRITE) && !(flags & EXE_OPEN_EXISTING)) ? OPEN_ALWAYS : OPEN_EXISTING;
        h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            *error = ExeMapLastError();
        } else {
            *error = kFileErrorNone;
        }
    } else {
        *error = kFileErrorSharing;
    }
    if (h == INVALID_HANDLE_VALUE) {
        if (flags & EXE_OPEN_WRITE) return nullptr;
        h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            *error = ExeMapLastError();
            return nullptr;
        }
    }
    return Finish(h, proc, error, userWord, size, lastWrite, false);
}

ExeFile* W9xFileOpenEx(const wchar_t* path, ExeFileNotify proc, uint32_t* error,
                       uint32_t access, uint32_t disposition, uint32_t share,
                       uint32_t attributes, uintptr_t userWord, uint64_t* size,
                       uint64_t* lastWrite) {
    HANDLE h = CreateFileW(path, access, share, nullptr, disposition, attributes, nullptr);
    *error = ExeMapLastError();
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return Finish(h, proc, error, userWord, size, lastWrite, true);
}

void W9xFileClose(ExeFile* file, uint32_t sizeLow, uint32_t sizeHigh) {
    W9xFile* f = W9xFile::From(file);
    if (!(sizeLow == EXE_SIZE_KEEP && sizeHigh == EXE_SIZE_KEEP)) SetSize(f->m_handle, sizeLow, sizeHigh);
    W9xTaskRelease(f);
}

uint32_t W9xFileRead(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh,
                     uint32_t length, uint32_t flags, void* request) {
    if (flags & EXE_IO_NOW) {
        uint32_t r = W9xFile::From(file)->ReadNow(buffer, Join(offsetLow, offsetHigh), length);
        return r == kFileErrorNone ? 0 : EXE_IO_FAILED;
    }
    return Queue(file, EXE_FILE_READ, flags & EXE_IO_NOTIFY, request, offsetLow, offsetHigh, buffer,
                 length);
}

uint32_t W9xFileWrite(ExeFile* file, void* buffer, uint32_t offsetLow, uint32_t offsetHigh,
                      uint32_t length, uint32_t flags, void* request) {
    if (flags & EXE_IO_NOW) {
        uint32_t r = W9xFile::From(file)->WriteNow(buffer, Join(offsetLow, offsetHigh), length);
        return r == kFileErrorNone ? 0 : EXE_IO_FAILED;
    }
    return Queue(file, EXE_FILE_WRITE, flags & EXE_IO_NOTIFY, request, offsetLow, offsetHigh, buffer,
                 length);
}

uint32_t W9xFileFlush(ExeFile* file, uint32_t notify, uint32_t sizeLow, uint32_t sizeHigh,
                      void* request) {
    return Queue(file, EXE_FILE_FLUSH, notify, request, sizeLow, sizeHigh, nullptr, 0);
}

uint32_t W9xFileQueueMark(ExeFile* file, uint32_t notify, void* request) {
    return Queue(file, EXE_FILE_MARK, notify, request, 0, 0, nullptr, 0);
}

uint32_t W9xFileSetTime(ExeFile* file, uint64_t fileTime) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(fileTime);
    ft.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    return SetFileTime(W9xFile::From(file)->m_handle, nullptr, nullptr, &ft) ? 1 : 0;
}
