// File: files by path or packed file id over the installed file layer (FileLayer.h).
//
// A file object is behind each HFile and HArchive handle. A file opened inside an archive
// holds a reference on that archive's object, so the archive stays open until its last
// file is closed even when its own handle was closed first.
#include "Base/rtl/File.h"
#include "Base/rtl/FileLockStep.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Ed/EdError.h"
#include "Base/rtl/FileLayer.h"
#include "Os/OsLock.h"
#include "Os/OsPath.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <cwchar>

namespace {

// Crash reports name a failed check by its source name and a number. A fixed number is the
// identity the client's crash reports have always given that check (not this file's line);
// checks without one give their line (__LINE__).
const char kSource[] = "File";

// The object behind an HFile or HArchive handle. Its references: one per handle, and for
// an archive one per file opened inside it.
class FileObject : public CRefObject {
public:
    ~FileObject() override;

    bool isArchive = false;
    FileObject* owner = nullptr; // the archive's object for a file inside an archive
    CArchiveFile* archive = nullptr;
    CDiskFile* disk = nullptr;
    FileId id = 0; // a file inside an archive: its id and stream
    uint8_t streamNo = 0;
    uint32_t access = 0;
    int held = 0; // the archive's stream is held open for this file
    uint32_t outstanding = 0; // buffers handed out and not yet released
};

OsLock s_lock;
std::atomic<uint32_t> s_lockStep{0};
std::atomic<uint32_t> s_lockStepWaits{0};
std::atomic<uint32_t> s_lockStepWaitedMs{0};
constexpr uint32_t kLockStepLimitMs = 10000;
std::atomic<FileLockStepHidesProc> s_lockStepHides{nullptr};
HandleRecord* s_default = nullptr; // the default archive's handle
FileLayer s_layer{};               // the installed file layer; version 0 until installed
uint32_t s_openObjects = 0;        // file and archive objects alive

// The installed layer. Opening a file before the archive layer was installed is a
// programming error of the start-up code.
const FileLayer& Layer() {
    ED_ASSERT(s_layer.version == kFileLayerVersion, kSource, __LINE__);
    return s_layer;
}

HandleRecord* RecordOf(HFile h) { return reinterpret_cast<HandleRecord*>(h); }
HandleRecord* RecordOf(HArchive h) { return reinterpret_cast<HandleRecord*>(h); }

FileObject* Lookup(HandleRecord* record, bool archive, int line) {
    FileObject* f = static_cast<FileObject*>(HandleGetObject(record, HandleTagFile));
    ED_ASSERT(f && f->isArchive == archive, kSource, line);
    return f;
}

FileObject* FileOf(HFile h, int line) { return Lookup(RecordOf(h), false, line); }

// The archive of a handle, or the default archive for None; null when there is none.
FileObject* ArchiveOf(HArchive h, int line) {
    HandleRecord* record = RecordOf(h);
    if (!record) {
        record = s_default;
        if (!record) return nullptr;
    }
    return Lookup(record, true, line);
}

HFile NewFileHandle(FileObject* f) {
    OsLockGuard guard(s_lock);
    ++s_openObjects;
    return static_cast<HFile>(reinterpret_cast<uintptr_t>(HandleCreate(f, "HFile", HandleTagFile)));
}

void SetError(int* error, int code) {
    if (error) *error = code;
}

bool IsPackedChar(wchar_t c) { return c >= 0x100; }

// A packed file of the default archive that a lock-step run may not read yet (see
// FileSetLockStepHides). Writers always see it.
bool HiddenByLockStep(FileId id, uint32_t flags) {
    if (!s_lockStep || (flags & kFileAccessWrite)) return false;
    const FileLockStepHidesProc hides = s_lockStepHides;
    return hides && hides(id) != 0;
}

HFile OpenInArchive(FileObject* a, FileId id, uint32_t stream, uint32_t flags, int* error) {
    // A file inside an archive may not ask for access the archive was not opened with.
    ED_ASSERT((flags & (kFileAccessRead | kFileAccessWrite) & ~a->access) == 0, kSource, 121);
    int held = 0;
    if (!Layer().streamOpen(a->archive, id, stream, flags & (kFileAccessRead | kFileAccessWrite), &held)) {
        SetError(error, kFileErrorNotFound);
        return HFile::None;
    }
    FileObject* f = new (kSource, 716) FileObject();
    f->owner = a;
    f->archive = a->archive;
    f->id = id;
    f->streamNo = static_cast<uint8_t>(stream);
    f->access = flags;
    f->held = held;
    {
        OsLockGuard guard(s_lock);
        a->AddRef();
    }
    SetError(error, kFileErrorNone);
    return NewFileHandle(f);
}

} // namespace

// ---- Names -----------------------------------------------------------------------------

void FileIdToName(FileId id, wchar_t* name) { FileIdToNameEx(id, 0, name); }

void FileIdToNameEx(FileId id, uint32_t stream, wchar_t* name) {
    ED_ASSERT(id != 0 && id <= kFileIdLargest, kSource, 336);
    ED_ASSERT(name && stream <= 255, kSource, 337);
    name[0] = static_cast<wchar_t>((id - 1) % 65280 + 256);
    name[1] = static_cast<wchar_t>((id - 1) / 65280 + 256);
    if (stream) {
        name[2] = static_cast<wchar_t>(0x100 + stream);
        name[3] = 0;
    } else {
        name[2] = 0;
    }
}

FileId FileIdFromName(const wchar_t* name) {
    uint32_t stream;
    return FileIdFromNameEx(name, &stream);
}

FileId FileIdFromNameEx(const wchar_t* name, uint32_t* stream) {
    ED_ASSERT(name, kSource, 318);
    if (stream) *stream = 0;
    if (!IsPackedChar(name[0]) || !IsPackedChar(name[1])) return 0;
    uint32_t s = 0;
    if (name[2] != 0) {
        if (!IsPackedChar(name[2]) || name[3] != 0) return 0;
        s = name[2] & 0xFF;
    }
    // Characters above 0xFFFF are not UTF-16 units; keep the arithmetic in 32 bits.
    uint32_t lo = static_cast<uint32_t>(name[0]) - 256;
    uint32_t hi = static_cast<uint32_t>(name[1]) - 256;
    if (lo >= 65280 || hi >= 65280) return 0;
    if (stream) *stream = s;
    return hi * 65280 + lo + 1;
}

// ---- Queries on archives ---------------------------------------------------------------

int FileExists(const wchar_t* name, int* error) {
    if (!name) {
        SetError(error, kFileErrorNoName);
        return 0;
    }
    uint32_t stream = 0;
    FileId id = FileIdFromNameEx(name, &stream);
    if (id) {
        FileObject* a = ArchiveOf(HArchive::None, 380);
        if (!a) {
            SetError(error, kFileErrorNoName);
            return 0;
        }
        if (HiddenByLockStep(id, kFileAccessRead) || !Layer().archiveExists(a->archive, id, stream)) {
            SetError(error, kFileErrorNotFound);
            return 0;
        }
        SetError(error, kFileErrorNone);
        return 1;
    }
    wchar_t full[kPathMax];
    if (!PathGetFullPath(full, name, kPathMax)) {
        SetError(error, kFileErrorBadPath);
        return 0;
    }
    int err = kFileErrorNone;
    int found = Layer().diskExists(full, &err);
    SetError(error, found ? int(kFileErrorNone) : err);
    return found ? 1 : 0;
}

int FileExistsId(HArchive archive, FileId id, uint32_t stream) {
    FileObject* a = ArchiveOf(archive, 404);
    if (!a || !id) return 0;
    if (archive == HArchive::None && HiddenByLockStep(id, kFileAccessRead)) return 0;
    return Layer().archiveExists(a->archive, id, stream) ? 1 : 0;
}

int FileExistsName(HArchive archive, const wchar_t* name) {
    ED_ASSERT(name, kSource, 410);
    uint32_t stream = 0;
    FileId id = FileIdFromNameEx(name, &stream);
    return FileExistsId(archive, id, stream);
}

int FileDeleteId(HArchive archive, FileId id) {
    FileObject* a = ArchiveOf(archive, 417);
    // Only through a handle opened for writing.
    if (!a || !id || !(a->access & kFileAccessWrite)) return 0;
    return Layer().archiveDelete(a->archive, id) ? 1 : 0;
}

int FileGetLinkedIds(HArchive archive, FileId id, FileId* first, FileId* last) {
    if (first) *first = 0;
    if (last) *last = 0;
    FileObject* a = ArchiveOf(archive, 425);
    if (!a || !id) return 0;
    FileId f = 0, l = 0;
    if (!Layer().archiveGetLinkedIds(a->archive, id, &f, &l)) return 0;
    if (first) *first = f;
    if (last) *last = l;
    return 1;
}

void FileSetArchiveOption(HArchive archive, int value) {
    FileObject* a = ArchiveOf(archive, 436);
    if (a) Layer().archiveSetAutoCommit(a->archive, value);
}

// ---- Opening and closing ---------------------------------------------------------------

HFile FileOpen(const wchar_t* name, uint32_t flags, int* error) {
    ED_ASSERT(name, kSource, 688);
    uint32_t stream = 0;
    FileId id = FileIdFromNameEx(name, &stream);
    if (id) {
        FileObject* a = ArchiveOf(HArchive::None, 696);
        if (!a) {
            SetError(error, kFileErrorNoName);
            return HFile::None;
        }
        if (HiddenByLockStep(id, flags)) {
            SetError(error, kFileErrorNotFound);
            return HFile::None;
        }
        return OpenInArchive(a, id, stream, flags, error);
    }
    wchar_t full[kPathMax];
    if (!PathGetFullPath(full, name, kPathMax)) {
        SetError(error, kFileErrorBadPath);
        return HFile::None;
    }
    int err = kFileErrorNone;
    CDiskFile* d = Layer().diskOpen(full, flags, &err);
    if (!d) {
        SetError(error, err ? err : int(kFileErrorNotFound));
        return HFile::None;
    }
    FileObject* f = new (kSource, 716) FileObject();
    f->disk = d;
    f->access = flags;
    SetError(error, kFileErrorNone);
    return NewFileHandle(f);
}

HFile FileOpenId(FileId id, uint32_t flags, int* error) {
    return FileOpenArchiveFile(HArchive::None, id, 0, flags, error);
}

HFile FileOpenArchiveFile(HArchive archive, FileId id, uint32_t stream, uint32_t flags, int* error) {
    FileObject* a = ArchiveOf(archive, 745);
    if (!a) {
        SetError(error, kFileErrorNoName);
        return HFile::None;
    }
    if (!id || stream > 255 || (archive == HArchive::None && HiddenByLockStep(id, flags))) {
        SetError(error, kFileErrorNotFound);
        return HFile::None;
    }
    return OpenInArchive(a, id, stream, flags, error);
}

HArchive FileOpenArchive(const wchar_t* path, uint32_t flags, int* error, FileProgressProc progress) {
    ED_ASSERT(path, kSource, 786);
    ED_ASSERT(FileIdFromName(path) == 0, kSource, 787);
    wchar_t full[kPathMax];
    if (!PathGetFullPath(full, path, kPathMax)) {
        SetError(error, kFileErrorBadPath);
        return HArchive::None;
    }
    int err = kFileErrorNone;
    CArchiveFile* ar = Layer().archiveOpen(full, flags, &err, progress);
    if (!ar) {
        // An archive opened for reading that is missing or cannot be read is no archive.
        if (!err || (!(flags & kFileAccessWrite) && err != kFileErrorSharing && err != kFileErrorBadPath))
            err = kFileErrorArchive;
        SetError(error, err);
        return HArchive::None;
    }
    FileObject* a = new (kSource, 800) FileObject();
    a->isArchive = true;
    a->archive = ar;
    a->access = flags;
    SetError(error, kFileErrorNone);
    OsLockGuard guard(s_lock);
    ++s_openObjects;
    return static_cast<HArchive>(reinterpret_cast<uintptr_t>(HandleCreate(a, "HArchive", HandleTagFile)));
}

void FileSetLayer(const FileLayer& layer) {
    ED_ASSERT(layer.version == kFileLayerVersion, kSource, __LINE__);
    // Every entry is set: a missing one would only show when it is first called.
    ED_ASSERT(layer.diskOpen && layer.diskIsReady && layer.diskReadAll && layer.diskWriteAll && layer.diskFinishWrites && layer.diskTime && layer.diskSize &&
                  layer.diskRelease && layer.diskExists && layer.toText && layer.releaseData && layer.archiveOpen &&
                  layer.archiveRelease && layer.archiveExists && layer.archiveDelete && layer.archiveGetLinkedIds &&
                  layer.archiveSetAutoCommit && layer.archiveTime && layer.streamOpen && layer.streamIsReady &&
                  layer.streamRead && layer.streamWrite && layer.streamRelease,
              kSource, __LINE__);
    OsLockGuard guard(s_lock);
    if (std::memcmp(&s_layer, &layer, sizeof layer) == 0) return;
    ED_ASSERT(s_openObjects == 0, kSource, __LINE__);
    s_layer = layer;
}

int FileHasLayer() {
    return s_layer.version == kFileLayerVersion ? 1 : 0;
}

namespace {
// True while the calling thread runs without a property context (start-up, before the loop).
bool NoContextCurrent() {
    PropContext* c = PropGetCurrent();
    return c == nullptr || c == PropNoContext();
}
} // namespace

void FileSetDefaultArchive(HArchive archive) {
    ED_ASSERT(NoContextCurrent(), kSource, 261);
    if (archive != HArchive::None) Lookup(RecordOf(archive), true, 262);
    OsLockGuard guard(s_lock);
    s_default = RecordOf(archive);
}

HArchive FileGetDefaultArchive() {
    return static_cast<HArchive>(reinterpret_cast<uintptr_t>(s_default));
}

FileObject::~FileObject() {
    // Runs when the last reference goes, under the module lock.
    --s_openObjects;
    if (isArchive) {
        Layer().archiveRelease(archive);
        return;
    }
    ED_ASSERT(outstanding == 0, kSource, 135);
    if (disk) {
        Layer().diskRelease(disk);
    } else {
        Layer().streamRelease(archive, id, streamNo, &held);
        owner->Release();
    }
}

void HandleClose(HFile file) {
    FileObject* f = FileOf(file, 130);
    // A file with unreleased buffers cannot close (checked before anything changes).
    ED_ASSERT(f->outstanding == 0, kSource, 135);
    OsLockGuard guard(s_lock);
    HandleClose(RecordOf(file));
}

void HandleClose(HArchive archive) {
    ED_ASSERT(archive != HArchive::None, kSource, 140);
    Lookup(RecordOf(archive), true, 141);
    OsLockGuard guard(s_lock);
    if (s_default == RecordOf(archive)) {
        ED_ASSERT(NoContextCurrent(), kSource, 145);
        s_default = nullptr;
    }
    HandleClose(RecordOf(archive));
}

// ---- Data ------------------------------------------------------------------------------

uint64_t FileGetTime(HFile file) {
    FileObject* f = FileOf(file, 190);
    return f->disk ? Layer().diskTime(f->disk) : Layer().archiveTime(f->archive);
}

uint64_t FileGetSize(HFile file) {
    FileObject* f = FileOf(file, __LINE__);
    return f->disk ? Layer().diskSize(f->disk) : 0;
}

void* FileGetImpl(HFile file) {
    FileObject* f = FileOf(file, 196);
    return f->disk ? static_cast<void*>(f->disk) : static_cast<void*>(f->archive);
}

CArchiveFile* FileGetImpl(HArchive archive) {
    FileObject* a = ArchiveOf(archive, __LINE__);
    return a ? a->archive : nullptr;
}

void FileSetLockStep(uint32_t on) {
    // What the lock-step cost the run: a recording made by a live run is slowed by this much.
    if (!on && s_lockStep.exchange(0) != 0 && s_lockStepWaits != 0)
        LogPrintfA(LogInfo, "File: lock-step waited for %u reads under way, %u ms in all\n", unsigned(s_lockStepWaits),
                   unsigned(s_lockStepWaitedMs));
    s_lockStepWaits = 0;
    s_lockStepWaitedMs = 0;
    s_lockStep = on ? 1 : 0;
}

uint32_t FileGetLockStep() { return s_lockStep; }

void FileSetLockStepHides(FileLockStepHidesProc proc) { s_lockStepHides = proc; }

int FileIsReady(HFile file) {
    FileObject* f = FileOf(file, 212);
    ED_ASSERT(f->access & kFileAccessRead, kSource, 213);
    if (f->disk) return Layer().diskIsReady(f->disk);
    // Nothing is loading for a stream opened for writing that was not stored yet.
    if (!f->held) return 1;
    if (Layer().streamIsReady(f->archive, f->id, f->streamNo)) return 1;
    if (!s_lockStep) return 0;
    // The real clock only bounds the wait: a read that ends in time changes no frame.
    const auto start = std::chrono::steady_clock::now();
    bool logged = false;
    ++s_lockStepWaits;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool ready = Layer().streamIsReady(f->archive, f->id, f->streamNo) != 0;
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (ready) {
            s_lockStepWaitedMs += uint32_t(waited);
            return 1;
        }
        if (waited >= 1000 && !logged) {
            LogPrintfA(LogProblem, "File: stream %#x/%u not read after 1 s; still waiting (lock-step)\n",
                       unsigned(f->id), unsigned(f->streamNo));
            logged = true;
        }
        if (waited >= kLockStepLimitMs) {
            s_lockStepWaitedMs += uint32_t(waited);
            LogPrintfA(LogProblem, "File: stream %#x/%u not read after %u ms; going on\n", unsigned(f->id),
                       unsigned(f->streamNo), unsigned(kLockStepLimitMs));
            return 0;
        }
    }
}

void* FileReadAll(HFile file, uint32_t* size) {
    FileObject* f = FileOf(file, 225);
    ED_ASSERT(f->access & kFileAccessRead, kSource, 226);
    uint32_t n = 0;
    void* data = nullptr;
    if (f->disk) {
        data = Layer().diskReadAll(f->disk, &n);
    } else {
        // A stream opened for writing before it was stored: loaded now when it exists.
        if (!f->held) Layer().streamOpen(f->archive, f->id, f->streamNo, kFileAccessRead, &f->held);
        if (f->held) data = Layer().streamRead(f->archive, f->id, f->streamNo, &n);
    }
    if (size) *size = data ? n : 0;
    if (data) {
        OsLockGuard guard(s_lock);
        ++f->outstanding;
    }
    return data;
}

wchar_t* FileReadText(HFile file, uint32_t* chars) {
    if (chars) *chars = 0;
    uint32_t size = 0;
    void* data = FileReadAll(file, &size);
    if (!data) return nullptr;
    // The conversion takes over the buffer; the text counts as the same outstanding buffer.
    uint32_t bytes = 0;
    wchar_t* text = Layer().toText(data, size, &bytes);
    if (!text) {
        // Too large to convert: the conversion released the buffer.
        FileObject* f = FileOf(file, 225);
        OsLockGuard guard(s_lock);
        ED_ASSERT(f->outstanding > 0, kSource, 272);
        --f->outstanding;
        return nullptr;
    }
    if (chars) *chars = bytes / 2;
    return text;
}

void FileReleaseData(HFile file, const void* data) {
    FileObject* f = FileOf(file, 267);
    ED_ASSERT(f->access & kFileAccessRead, kSource, 268);
    ED_ASSERT(data, kSource, 269);
    {
        OsLockGuard guard(s_lock);
        ED_ASSERT(f->outstanding > 0, kSource, 272);
        --f->outstanding;
    }
    Layer().releaseData(data);
}

int FileFinishWrites(HFile file) {
    FileObject* f = FileOf(file, __LINE__);
    return f->disk ? Layer().diskFinishWrites(f->disk) : 1;
}

int FileWriteAll(HFile file, const void* data, uint32_t size) {
    FileObject* f = FileOf(file, 279);
    ED_ASSERT(f->access & kFileAccessWrite, kSource, 280);
    ED_ASSERT(data, kSource, 844);
    if (f->disk) return Layer().diskWriteAll(f->disk, data, size, (f->access & kFileAccessWriteThrough) ? 1 : 0);
    return Layer().streamWrite(f->archive, f->id, f->streamNo, data, size, 0, &f->held);
}
