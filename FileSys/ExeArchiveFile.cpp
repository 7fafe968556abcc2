// ExeArchiveFile: the ExeFile layer's archives and the files inside them, over the archive
// engine (FileSys/ExeArchive.h) and one Win32 file with positioned synchronous I/O.
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"

#include "Ed/EdError.h"
#include "Os/OsLog.h"
#include "Os/OsWin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kSource[] = "ExeFile";
constexpr uint32_t kArchiveMagic = 0x46417263;
constexpr uint32_t kStreamMagic = 0x46537472;

bool IoRead(void* user, void* buffer, uint64_t offset, uint32_t size);
bool IoWrite(void* user, const void* data, uint64_t offset, uint32_t size);
void IoFlush(void* user);
void IoBarrier(void* user);
void IoReadAsync(void* user, void* buffer, uint64_t offset, uint32_t size);
void IoWriteAsync(void* user, const void* data, uint64_t offset, uint32_t size);

int MapOpenError(DWORD err) {
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
        return kFileErrorNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_WRITE_PROTECT:
        return kFileErrorAccess;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return kFileErrorSharing;
    default:
        return kFileErrorBadPath;
    }
}

} // namespace

struct ExeFileArchive {
    uint32_t magic;
    uint32_t access;
    HANDLE handle;
    uint64_t writeTime;
    CArchive* engine;
    uint32_t nextCookie;
    std::wstring path; // as entered in the open-file table
    uint32_t refs;     // one per open of the path
    std::vector<std::pair<uint32_t, uint32_t>> early; // completions before the engine existed
};

struct ExeFileStream {
    uint32_t magic;
    uint32_t access;
    FileId id;
    uint32_t stream;
};

namespace {

bool IoRead(void* user, void* buffer, uint64_t offset, uint32_t size) {
    ExeFileArchive* a = static_cast<ExeFileArchive*>(user);
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (size) {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(a->handle, p, size, &got, &ov) || got == 0) return false;
        p += got;
        offset += got;
        size -= got;
    }
    return true;
}

bool IoWrite(void* user, const void* data, uint64_t offset, uint32_t size) {
    ExeFileArchive* a = static_cast<ExeFileArchive*>(user);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size) {
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(offset);
        ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD put = 0;
        if (!WriteFile(a->handle, p, size, &put, &ov) || put == 0) return false;
        p += put;
        offset += put;
        size -= put;
    }
    return true;
}

// The queued operations are carried out at once; their completions reach the engine before
// the call returns.
void Complete(ExeFileArchive* a, uint32_t kind, uint32_t result) {
    if (a->engine)
        a->engine->OnIoComplete(kind, result);
    else
        a->early.emplace_back(kind, result); // delivered once the open has made the engine
}

void IoFlush(void* user) {
    ExeFileArchive* a = static_cast<ExeFileArchive*>(user);
    bool ok = FlushFileBuffers(a->handle) != 0;
    Complete(a, kArchiveIoFlush, ok ? 0 : kFileErrorAccess);
}

void IoBarrier(void* user) { Complete(static_cast<ExeFileArchive*>(user), kArchiveIoBarrier, 0); }

void IoReadAsync(void* user, void* buffer, uint64_t offset, uint32_t size) { IoRead(user, buffer, offset, size); }

void IoWriteAsync(void* user, const void* data, uint64_t offset, uint32_t size) {
    if (!IoWrite(user, data, offset, size))
        OsLogW(2, L"Archive write of %u bytes at %llu failed", unsigned(size), (unsigned long long)offset);
}

ExeFileArchive* CheckArchive(ExeFileArchive* a) {
    ED_ASSERT(a && a->magic == kArchiveMagic, kSource, 190);
    return a;
}

ExeFileStream* CheckStream(ExeFileStream* s, uint32_t stream) {
    ED_ASSERT(s && s->magic == kStreamMagic && s->stream == stream, kSource, 300);
    return s;
}

void SetError(int* error, int code) {
    if (error) *error = code;
}

} // namespace

ExeFileArchive* ExeArchiveOpen(const wchar_t* path, uint32_t flags, int* error, ExeFileProgressProc progress) {
    ED_ASSERT(path, kSource, 207);
    SetError(error, kFileErrorNone);
    bool write = (flags & kFileAccessWrite) && !(flags & kFileAccessReadShared);
    // The lock is held through the whole open: a second open of the path shares the object.
    OsLockGuard guard(ExeFileLock());
    ExeFileArchive* open = nullptr;
    int tableError = ExeFileTableFindArchive(path, &open);
    if (tableError) {
        OsLogW(2, L"Unable to open archive '%ls' (%d)", path, tableError);
        SetError(error, tableError);
        return nullptr;
    }
    if (open) {
        bool openWritable = (open->access & kFileAccessWrite) && !(open->access & kFileAccessReadShared);
        if (write && !openWritable) {
            // Open already, for reading only.
            SetError(error, kFileErrorSharing);
            return nullptr;
        }
        ++open->refs;
        return open;
    }
    HANDLE h = write ? CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)
                     : CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        OsLogW(2, L"Unable to open archive '%ls' %#x", path, unsigned(err));
        SetError(error, write ? MapOpenError(err) : int(kFileErrorArchive));
        return nullptr;
    }
    LARGE_INTEGER size{};
    FILETIME ft{};
    GetFileSizeEx(h, &size);
    GetFileTime(h, nullptr, nullptr, &ft);
    ExeFileArchive* a = new ExeFileArchive{};
    a->magic = kArchiveMagic;
    a->access = flags;
    a->handle = h;
    a->writeTime = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    a->nextCookie = 1;
    a->path = path;
    a->refs = 1;
    ArchiveIo io{a,
                 write ? IoFlush : nullptr,
                 IoReadAsync,
                 IoRead,
                 write ? IoBarrier : nullptr,
                 write ? IoWriteAsync : nullptr,
                 write ? IoWrite : nullptr};
    a->engine = CArchive::Open(write, uint64_t(size.QuadPart), io, progress);
    if (!a->engine) {
        OsLogW(2, L"Unable to load archive '%ls'", path);
        CloseHandle(h);
        delete a;
        SetError(error, kFileErrorArchive);
        return nullptr;
    }
    for (size_t i = 0; i < a->early.size(); ++i) a->engine->OnIoComplete(a->early[i].first, a->early[i].second);
    a->early.clear();
    ExeFileTableEnterArchive(path, a);
    return a;
}

void ExeArchiveRelease(ExeFileArchive* archive) {
    CheckArchive(archive);
    OsLockGuard guard(ExeFileLock());
    if (--archive->refs != 0) return; // open elsewhere too
    uint64_t end = archive->engine->Close();
    if (archive->access & kFileAccessWrite) {
        // The file ends at the logical end: bytes after it are garbage and are cut off, and
        // the last extent's padding is part of the file.
        LARGE_INTEGER size{};
        GetFileSizeEx(archive->handle, &size);
        if (uint64_t(size.QuadPart) != end && end >= 32) {
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(end);
            if (SetFilePointerEx(archive->handle, at, nullptr, FILE_BEGIN)) SetEndOfFile(archive->handle);
        }
    }
    CloseHandle(archive->handle);
    ExeFileTableLeaveArchive(archive->path.c_str());
    archive->magic = 0;
    delete archive;
}

int ExeArchiveExists(ExeFileArchive* archive, FileId id, uint32_t stream) {
    CheckArchive(archive);
    if (!id || stream > 255) return 0;
    OsLockGuard guard(ExeFileLock());
    return archive->engine->Find(id, stream) ? 1 : 0;
}

int ExeArchiveDelete(ExeFileArchive* archive, FileId id) {
    CheckArchive(archive);
    if (!id || !(archive->access & kFileAccessWrite)) return 0;
    OsLockGuard guard(ExeFileLock());
    return archive->engine->Delete(id);
}

int ExeArchiveGetLinkedIds(ExeFileArchive* archive, FileId id, FileId* first, FileId* last) {
    CheckArchive(archive);
    if (first) *first = 0;
    if (last) *last = 0;
    OsLockGuard guard(ExeFileLock());
    return archive->engine->GetLinkedIds(id, first, last);
}

void ExeArchiveSetAutoCommit(ExeFileArchive* archive, int value) {
    CheckArchive(archive);
    if (!(archive->access & kFileAccessWrite)) return;
    OsLockGuard guard(ExeFileLock());
    archive->engine->SetAutoCommit(value != 0);
}

uint64_t ExeFileArchiveTime(ExeFileArchive* archive) {
    OsLockGuard guard(ExeFileLock());
    return CheckArchive(archive)->writeTime;
}

ExeFileStream* ExeArchiveStreamOpen(ExeFileArchive* archive, FileId id, uint32_t stream, uint32_t access,
                                 uint32_t* cookie) {
    CheckArchive(archive);
    if (cookie) *cookie = 0;
    if (!id || stream > 255) return nullptr;
    if ((access & kFileAccessWrite) && !(archive->access & kFileAccessWrite)) return nullptr;
    OsLockGuard guard(ExeFileLock());
    if (!(access & kFileAccessWrite) && !archive->engine->Find(id, stream)) return nullptr;
    ExeFileStream* s = new ExeFileStream{kStreamMagic, access, id, stream};
    if (cookie) *cookie = archive->nextCookie++;
    return s;
}

void ExeArchiveStreamRelease(ExeFileArchive* archive, ExeFileStream* file, uint32_t stream, uint32_t cookie) {
    CheckArchive(archive);
    (void)cookie;
    CheckStream(file, stream)->magic = 0;
    delete file;
}

int ExeArchiveStreamIsReady(ExeFileArchive* archive, ExeFileStream* file, uint32_t stream) {
    CheckArchive(archive);
    CheckStream(file, stream);
    return 1;
}

void* ExeArchiveStreamRead(ExeFileArchive* archive, ExeFileStream* file, uint32_t stream, uint32_t* size) {
    CheckArchive(archive);
    CheckStream(file, stream);
    if (size) *size = 0;
    OsLockGuard guard(ExeFileLock());
    uint32_t n = archive->engine->Find(file->id, stream);
    std::vector<uint8_t> stored, content;
    if (!n) {
        // A stream opened for writing and never written reads as empty.
        if (!(file->access & kFileAccessWrite)) return nullptr;
    } else {
        const MftEntry& e = archive->engine->Entry(n);
        uint32_t tagLength = e.tagLength;
        stored.resize(e.size);
        if (!archive->engine->ReadEntryNow(n, stored.data()) ||
            !ArchiveDecodeStream(stored.data(), uint32_t(stored.size()), tagLength, content)) {
            OsLogW(2, L"File %u.%u of the archive is corrupt", unsigned(file->id), unsigned(stream));
            archive->engine->MarkForRepair();
            return nullptr;
        }
    }
    uint32_t bytes = static_cast<uint32_t>(content.size());
    unsigned char* data = ExeFileBufferCreate(bytes);
    if (bytes) memcpy(data, content.data(), bytes);
    if (size) *size = bytes;
    return data;
}

int ExeArchiveStreamWrite(ExeFileArchive* archive, ExeFileStream* file, uint32_t stream, const void* data,
                          uint32_t size, uint32_t reserved, uint32_t cookie) {
    CheckArchive(archive);
    CheckStream(file, stream);
    (void)cookie;
    ED_ASSERT(data || size == 0, kSource, 348);
    std::vector<uint8_t> stored;
    uint32_t tagLength = 0;
    // reserved bit 0 asks for raw storage.
    ArchiveEncodeStream(data, size, (reserved & 1) != 0, stored, &tagLength);
    OsLockGuard guard(ExeFileLock());
    return archive->engine->Write(file->id, stream, stored.data(), uint32_t(stored.size()), tagLength) ? 1 : 0;
}

void ExeArchiveListFiles(ExeFileArchive* archive, Array<ArchiveListRecord>& out) {
    CheckArchive(archive);
    OsLockGuard guard(ExeFileLock());
    archive->engine->ListStreams(out);
}

namespace {

constexpr FileId kTempIdBit = 0x80000000u;

using FileKey = std::pair<uint32_t, uint32_t>; // (smallest id, largest id) of one stored file

FileKey KeyOf(const ArchiveListRecord& r) { return {r.smallest, r.largest}; }

// Copies the stored bytes of one stream unchanged (no decoding) from the source to the
// destination under another id. False when the stream is missing or corrupt in the source
// or cannot be written.
bool CopyStoredStream(ExeFileArchive* source, ExeFileArchive* destination, FileId from, FileId to, uint32_t stream) {
    OsLockGuard guard(ExeFileLock());
    CArchive* src = source->engine;
    uint32_t n = src->Find(from, stream);
    if (!n) {
        OsLogW(2, L"File 0x%x stream 0x%x is missing", unsigned(from), unsigned(stream));
        return false;
    }
    uint32_t tagLength = src->Entry(n).tagLength;
    std::vector<uint8_t> stored(src->Entry(n).size);
    if (!src->ReadEntryNow(n, stored.data())) {
        OsLogW(2, L"File 0x%x stream 0x%x is corrupt", unsigned(from), unsigned(stream));
        if (source->access & kFileAccessWrite) src->MarkForRepair();
        return false;
    }
    return destination->engine->Write(to, stream, stored.data(), uint32_t(stored.size()), tagLength) != 0;
}

// All streams of the file are in the destination under the temporary id: the file's ids in
// the destination are replaced by the copy.
void RenameCopiedFile(CArchive* dst, FileId smallest, FileId largest, FileId temp) {
    FileId lo = 0, hi = 0;
    for (uint32_t guard = 0; guard < 0x10000 && dst->GetLinkedIds(smallest, &lo, &hi); ++guard) {
        if (hi != temp) dst->Delete(hi);
        if ((hi | kTempIdBit) != temp) dst->Delete(hi | kTempIdBit);
        if (hi == smallest) break;
    }
    dst->Link(largest, temp);
    dst->Link(smallest, temp);
    if (temp != largest && temp != smallest) dst->Delete(temp);
}

} // namespace

void ExeArchiveCopyMissing(ExeFileArchive* source, ExeFileArchive* destination, Array<ArchiveListRecord>& listing,
                           ExeArchiveCopyProgressProc progress, void* user, int* stopped) {
    CheckArchive(source);
    CheckArchive(destination);
    ED_ASSERT(source != destination && (destination->access & kFileAccessWrite), kSource, 1068);
    ED_ASSERT(listing.Count() > 0, kSource, 1069);
    if (stopped) *stopped = 0;

    // What the destination holds: (smallest id, stream) -> largest id.
    Array<ArchiveListRecord> held;
    ExeArchiveListFiles(destination, held);
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> present;
    for (const ArchiveListRecord& r : held) present[{r.smallest, r.stream}] = r.largest;

    // A stored file is copied whole when the destination lacks any of its streams, unless
    // the destination holds the file in a newer version.
    struct FileState {
        bool missing = false;
        bool newer = false;
        bool started = false;
        bool failed = false;
    };
    std::map<FileKey, FileState> files;
    for (ArchiveListRecord& r : listing) {
        r.marks = 0;
        FileState& f = files[KeyOf(r)];
        auto it = present.find({r.smallest, r.stream});
        if (it == present.end())
            f.missing = true;
        else if (it->second > r.largest)
            f.newer = true;
    }
    uint64_t total = 0;
    for (ArchiveListRecord& r : listing) {
        const FileState& f = files[KeyOf(r)];
        if (f.missing && !f.newer) {
            r.marks = kArchiveListCopy;
            total += r.byteCount;
        }
    }

    // The source is read front to back; the last copied stream of a file completes it.
    std::sort(listing.begin(), listing.end(), [](const ArchiveListRecord& a, const ArchiveListRecord& b) {
        if (a.offset != b.offset) return a.offset < b.offset;
        if (a.smallest != b.smallest) return a.smallest < b.smallest;
        return a.stream < b.stream;
    });
    std::map<FileKey, uint32_t> lastOf;
    for (uint32_t i = 0; i < listing.Count(); ++i)
        if (listing[i].marks & kArchiveListCopy) lastOf[KeyOf(listing[i])] = i;
    for (const auto& [key, i] : lastOf) listing.AtMut(i).marks |= kArchiveListLast;

    {
        OsLockGuard guard(ExeFileLock());
        destination->engine->SetAutoCommit(false);
    }
    uint64_t done = 0;
    uint64_t lastOffset = 0;
    for (const ArchiveListRecord& r : listing) {
        ED_ASSERT(r.offset >= lastOffset, kSource, 1136);
        lastOffset = r.offset;
        if (!(r.marks & kArchiveListCopy)) continue;
        FileState& f = files[KeyOf(r)];
        FileId temp = r.largest | kTempIdBit;
        if (!f.started) {
            // A copy stopped earlier may have left a part of the file under its temporary id.
            f.started = true;
            OsLockGuard guard(ExeFileLock());
            destination->engine->Delete(temp);
        }
        if (!f.failed && !CopyStoredStream(source, destination, r.largest, temp, r.stream)) f.failed = true;
        done += r.byteCount;
        if (r.marks & kArchiveListLast) {
            OsLockGuard guard(ExeFileLock());
            CArchive* dst = destination->engine;
            if (f.failed) {
                // The destination keeps what it had rather than an incomplete file.
                OsLogW(2, L"File 0x%x was not copied", unsigned(r.largest));
                if (temp != r.largest && temp != r.smallest) dst->Delete(temp);
            } else {
                RenameCopiedFile(dst, r.smallest, r.largest, temp);
            }
        }
        if (progress && !progress(user, done, total)) {
            if (stopped) *stopped = 1;
            break;
        }
    }
    OsLockGuard guard(ExeFileLock());
    destination->engine->SetAutoCommit(true);
}

CArchive* ExeFileArchiveEngine(ExeFileArchive* archive) { return CheckArchive(archive)->engine; }
