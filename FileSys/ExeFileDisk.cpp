// ExeFileDisk: disk files of the ExeFile layer (FileSys/ExeFile.h), read and written whole
// with synchronous Win32 calls, and the layer's data buffers. The archive's files are in
// ExeArchiveFile.cpp.
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"

#include "Ed/EdError.h"
#include "Os/OsLock.h"
#include "Os/OsLog.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

const char kSource[] = "ExeFile";
constexpr uint32_t kBufferMagic = 0x46427566; // 'FBuf'
constexpr uint32_t kDiskMagic = 0x4644736B;
// Whole-file buffers hold 32-bit sizes; larger files are refused.
constexpr uint64_t kMaxFileBytes = 0x7FFFFFF0u;

OsLock& s_lock = ExeFileLock();

// A data buffer: header, data, two zero bytes.
struct Buffer {
    uint32_t magic;
    uint32_t refs;
    uint32_t size;
    uint32_t pad;
    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this + 1); }
};
static_assert(sizeof(Buffer) == 16, "Buffer header keeps the data 16-byte aligned");

Buffer* NewBuffer(uint32_t size) {
    // Four zero bytes after the data: text of an odd byte count is still terminated.
    void* mem = std::malloc(sizeof(Buffer) + size_t(size) + 4);
    if (!mem) EdErrorAssertFailed("Out of memory", kSource, 56);
    Buffer* b = static_cast<Buffer*>(mem);
    b->magic = kBufferMagic;
    b->refs = 1;
    b->size = size;
    b->pad = 0;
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

int MapWin32Error(DWORD err) {
    switch (err) {
    case 0:
        return kFileErrorNone;
    case ERROR_FILE_NOT_FOUND:
        return kFileErrorNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_NOT_READY:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
        return kFileErrorBadPath;
    case ERROR_ACCESS_DENIED:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_WRITE_PROTECT:
        return kFileErrorAccess;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return kFileErrorSharing;
    default:
        OsLogProblem(L"Unexpected Win32 error [%#x]", unsigned(err));
        return kFileErrorBadPath;
    }
}

void SetError(int* error, int code) {
    if (error) *error = code;
}

uint64_t ToU64(const FILETIME& ft) { return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// Reads the whole open file into a new buffer; null (with the Win32 error set) on failure.
Buffer* ReadWhole(HANDLE h) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return nullptr;
    if (uint64_t(size.QuadPart) > kMaxFileBytes) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return nullptr;
    }
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return nullptr;
    uint32_t total = static_cast<uint32_t>(size.QuadPart);
    Buffer* b = NewBuffer(total);
    uint32_t done = 0;
    while (done < total) {
        DWORD got = 0;
        if (!ReadFile(h, b->Data() + done, total - done, &got, nullptr) || got == 0) {
            DWORD err = got == 0 ? DWORD(ERROR_HANDLE_EOF) : GetLastError();
            std::free(b);
            SetLastError(err);
            return nullptr;
        }
        done += got;
    }
    return b;
}

// Replaces the whole content of the open file; false when any step failed.
bool WriteWhole(HANDLE h, const void* data, uint32_t size, bool flush) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return false;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t done = 0;
    while (done < size) {
        DWORD put = 0;
        if (!WriteFile(h, p + done, size - done, &put, nullptr) || put == 0) return false;
        done += put;
    }
    if (!SetEndOfFile(h)) return false;
    if (flush && !FlushFileBuffers(h)) return false;
    return true;
}

} // namespace

OsLock& ExeFileLock() {
    static OsLock lock;
    return lock;
}

unsigned char* ExeFileBufferCreate(uint32_t size) { return NewBuffer(size)->Data(); }

// ---- Disk files ------------------------------------------------------------------------

struct ExeFileDisk {
    uint32_t magic;
    uint32_t access;
    HANDLE handle;
    uint64_t writeTime;
    Buffer* content; // the loaded content (reads), or null
};

static ExeFileDisk* CheckDisk(ExeFileDisk* d) {
    ED_ASSERT(d && d->magic == kDiskMagic, kSource, 368);
    return d;
}

ExeFileDisk* ExeFileDiskOpen(const wchar_t* path, uint32_t access, int* error) {
    ED_ASSERT(path, kSource, 373);
    SetError(error, kFileErrorNone);
    bool write = (access & kFileAccessWrite) && !(access & kFileAccessReadShared);
    DWORD flagsAttr = (access & kFileAccessWriteThrough) ? FILE_FLAG_WRITE_THROUGH : 0;
    HANDLE h;
    if (write) {
        h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | flagsAttr, nullptr);
    } else {
        h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        // A folder is not a disk file.
        SetError(error, err == ERROR_ACCESS_DENIED && (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) &&
                                (GetFileAttributesW(path) & FILE_ATTRIBUTE_DIRECTORY)
                            ? int(kFileErrorNotFound)
                            : MapWin32Error(err));
        return nullptr;
    }
    FILETIME ft{};
    GetFileTime(h, nullptr, nullptr, &ft);
    Buffer* content = nullptr;
    if (access & kFileAccessRead) {
        content = ReadWhole(h);
        if (!content) {
            DWORD err = GetLastError();
            CloseHandle(h);
            OsLogProblem(L"Unable to read '%ls' %#x", path, unsigned(err));
            SetError(error, err == ERROR_FILE_TOO_LARGE ? int(kFileErrorAccess) : MapWin32Error(err));
            return nullptr;
        }
    }
    ExeFileDisk* d = new ExeFileDisk{};
    d->magic = kDiskMagic;
    d->access = access;
    d->handle = h;
    d->writeTime = ToU64(ft);
    d->content = content;
    return d;
}

int ExeFileDiskExists(const wchar_t* path, int* error) {
    ED_ASSERT(path, kSource, 418);
    DWORD attr = GetFileAttributesW(path);
    if (attr == INVALID_FILE_ATTRIBUTES) {
        SetError(error, MapWin32Error(GetLastError()));
        return 0;
    }
    if (attr & FILE_ATTRIBUTE_DIRECTORY) {
        SetError(error, kFileErrorNotFound);
        return 0;
    }
    SetError(error, kFileErrorNone);
    return 1;
}

void ExeFileDiskClose(ExeFileDisk* file) {
    CheckDisk(file);
    OsLockGuard guard(s_lock);
    CloseHandle(file->handle);
    if (file->content) Unref(file->content);
    file->magic = 0;
    delete file;
}

uint64_t ExeFileDiskTime(ExeFileDisk* file) {
    OsLockGuard guard(s_lock);
    return CheckDisk(file)->writeTime;
}

int ExeFileDiskReady(ExeFileDisk* file) {
    CheckDisk(file);
    return 1;
}

void* ExeFileDiskReadAll(ExeFileDisk* file, uint32_t* size) {
    CheckDisk(file);
    OsLockGuard guard(s_lock);
    if (size) *size = 0;
    if (!file->content) {
        // Opened without reading: load now.
        file->content = ReadWhole(file->handle);
        if (!file->content) return nullptr;
    }
    ++file->content->refs;
    if (size) *size = file->content->size;
    return file->content->Data();
}

int ExeFileDiskWriteAll(ExeFileDisk* file, const void* data, uint32_t size, int writeThrough) {
    CheckDisk(file);
    ED_ASSERT(data || size == 0, kSource, 466);
    OsLockGuard guard(s_lock);
    if (!WriteWhole(file->handle, data, size, writeThrough != 0)) {
        OsLogProblem(L"Unable to write a disk file %#x", unsigned(GetLastError()));
        return 0;
    }
    Buffer* b = NewBuffer(size);
    if (size) std::memcpy(b->Data(), data, size);
    if (file->content) Unref(file->content);
    file->content = b;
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
