// ExeArchiveFile: the archive half of the file layer (FileSys/ExeFile.h). An open content
// archive is a CArchiveFile (an open file of kind archive, sharing the open-file table with
// the disk files) around the archive engine (FileSys/ExeArchive.h), to which it gives the
// platform's queued and immediate file requests. The streams of content files are
// CArchiveStream objects found by MFT entry number, so every id naming one stored file
// shares one object and one buffer: the stored bytes as loaded or written, or the decoded
// content once read.
//
// Everything runs under the module lock; completions arrive on the platform's worker
// threads. Only waits (for a load, for the throttle) give the lock up.
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"

#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Os/OsLog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "ExeFile";
constexpr uint32_t kArchiveMagic = 0x46417263;
constexpr uint32_t kStreamMagic = 0x46537472;
static_assert(kArchiveMaxContent <= kFileBufferMaxBytes, "a stream's content fits one buffer");
constexpr uint32_t kCopyThrottle = 0x4000000; // 64 MiB in flight while copying

OsLock& s_lock = ExeFileLock();
std::atomic<ExeArchiveCorruptProc> s_corruptProc{nullptr};

void SetError(int* error, int code) {
    if (error) *error = code;
}

uint32_t Low(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t High(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

} // namespace

uint32_t g_exeArchiveLoads = 0;

class CArchiveStream;

// The stream table's element.
struct ArchiveStreamNode {
    HashLink link;
    uint32_t entry;
    CArchiveStream* stream;
};
using StreamTable = Hash<ArchiveStreamNode, HashByMember<ArchiveStreamNode, uint32_t, &ArchiveStreamNode::entry>>;

class CArchiveFile final : public CExeFile {
public:
    CArchiveFile() { m_streams.Init(static_cast<uint32_t>(offsetof(ArchiveStreamNode, link)), 8); }

    void Destroy() override;
    void OnComplete(uint32_t kind, uint32_t result) override {
        if (m_engine) m_engine->OnIoComplete(kind, result);
    }
    uint32_t OtherRefs() const override { return m_streamCount; }

    CArchiveStream* FindStream(uint32_t entry) const {
        ArchiveStreamNode* node = entry ? m_streams.Find(entry) : nullptr;
        return node ? node->stream : nullptr;
    }
    // The open stream that (id, stream) names, or null.
    CArchiveStream* OpenStreamOf(FileId id, uint32_t stream) const { return FindStream(m_engine->Find(id, stream)); }
    bool Writable() const { return m_openError == 0; }

    uint32_t m_magic = kArchiveMagic;
    CArchive* m_engine = nullptr;
    bool m_repair = false;   // opened for writing: a corrupt stream asks for a repair
    bool m_modified = false; // written, deleted, linked or otherwise changed through this object
    CArchiveStream* m_current = nullptr; // the stream whose buffer the engine reads or writes
    StreamTable m_streams;
    uint32_t m_streamCount = 0; // stream objects (each holds a reference on the archive)
};

class CArchiveStream final : public CIoOwner {
public:
    CArchiveStream(CArchiveFile* archive, FileId id, uint32_t stream) : m_archive(archive), m_id(id), m_stream(stream) {
        m_node.stream = this;
        archive->AddRef();
        ++archive->m_streamCount;
    }

    void IoHold() override {
        ++m_refs;
        m_archive->OpBegin();
    }
    void IoDone(uint32_t kind, uint32_t result) override {
        m_archive->IoDone(kind, result);
        Release();
    }

    void SetEntry(uint32_t entry) {
        // A stream whose entry was freed (its id deleted or linked elsewhere while it was
        // open) is no longer found under the number the engine has given again.
        if (CArchiveStream* stale = m_archive->FindStream(entry)) stale->Detach();
        m_entry = entry;
        m_entryKnown = true;
        m_node.entry = entry;
        m_archive->m_streams.Add(&m_node, StreamTable::HashOf(entry));
    }
    void Detach() {
        m_archive->m_streams.Remove(&m_node);
        m_entryKnown = false;
    }
    void SetBuffer(CFileBuffer* b) {
        if (m_buffer) m_buffer->Release();
        m_buffer = b;
    }
    void Release() {
        ED_ASSERT(m_refs > 0, kSource, 150);
        if (--m_refs != 0) return;
        if (m_entryKnown) m_archive->m_streams.Remove(&m_node);
        if (m_buffer) m_buffer->Release();
        CArchiveFile* a = m_archive;
        --a->m_streamCount;
        m_magic = 0;
        delete this;
        a->Release();
    }

    uint32_t m_magic = kStreamMagic;
    ArchiveStreamNode m_node{};
    uint32_t m_refs = 0;
    bool m_entryKnown = false;
    uint32_t m_entry = 0;
    CArchiveFile* m_archive;
    FileId m_id;
    uint32_t m_stream;
    CFileBuffer* m_buffer = nullptr;
};

namespace {

CArchiveFile* CheckArchive(CArchiveFile* a) {
    ED_ASSERT(a && a->m_magic == kArchiveMagic, kSource, 190);
    return a;
}

// ---- The engine's operations -----------------------------------------------------------

void IoFlush(void* user) { ExeFileQueueFlush(static_cast<CArchiveFile*>(user), ~uint64_t(0)); }

void IoBarrier(void* user) { ExeFileQueueBarrier(static_cast<CArchiveFile*>(user)); }

void IoReadAsync(void* user, void* buffer, uint64_t offset, uint32_t size) {
    CArchiveFile* a = static_cast<CArchiveFile*>(user);
    CArchiveStream* s = a->m_current;
    ED_ASSERT(s && s->m_buffer && buffer == s->m_buffer->Data() && size == s->m_buffer->m_size, kSource, 205);
    s->m_buffer->StartRead(a->m_backEnd, offset, size, 0, s);
    a->NoteTask(s->m_buffer->m_task);
}

bool IoReadSync(void* user, void* buffer, uint64_t offset, uint32_t size) {
    CArchiveFile* a = static_cast<CArchiveFile*>(user);
    if (size == 0) return true;
    return ExeFileRead(a->m_backEnd, buffer, Low(offset), High(offset), size, EXE_IO_NOW, nullptr) == 0;
}

void IoWriteAsync(void* user, const void* data, uint64_t offset, uint32_t size) {
    CArchiveFile* a = static_cast<CArchiveFile*>(user);
    a->m_modified = true;
    CArchiveStream* s = a->m_current;
    CFileBuffer* b = s ? s->m_buffer : nullptr;
    if (b && data == b->Data() && size == b->m_size && b->m_state == kFileBufferIdle) {
        // The stream's own buffer: written from where it is.
        b->StartWrite(a->m_backEnd, offset, b->Data(), size, s);
    } else {
        // Anything else is copied first; the copy belongs to the archive file.
        b = CFileBuffer::Copy(data, size);
        b->StartWrite(a->m_backEnd, offset, b->Data(), size, a);
        b->Release();
    }
    a->NoteTask(b->m_task);
}

bool IoWriteSync(void* user, const void* data, uint64_t offset, uint32_t size) {
    CArchiveFile* a = static_cast<CArchiveFile*>(user);
    a->m_modified = true; // also the engine's own writes (a new archive, a repair)
    if (size == 0) return true;
    return ExeFileWrite(a->m_backEnd, data, Low(offset), High(offset), size, EXE_IO_NOW, nullptr) == 0;
}

// ---- Stream contents -------------------------------------------------------------------

// The stored form of a content, in a new buffer with its tag length.
CFileBuffer* EncodeStream(const void* data, uint32_t size, bool raw) {
    CFileBuffer* b = CFileBuffer::Create(size);
    uint32_t tagLength = 0;
    b->m_size = ArchiveEncodeStream(data, size, raw, b->Data(), &tagLength);
    b->m_tagLength = tagLength;
    std::memset(b->Data() + b->m_size, 0, 4); // the zero tail moves with the size
    return b;
}

// The content of stored bytes (size, tag length): null when corrupt; the buffer itself
// when it holds the content (no tag list); else a new buffer with the content.
CFileBuffer* DecodeStream(CFileBuffer* stored) {
    if (stored->m_corrupt) return nullptr;
    if (stored->m_tagLength == 0) return stored;
    ArchiveStoredForm form;
    if (!ArchiveParseStream(stored->Data(), stored->m_size, stored->m_tagLength, &form)) return nullptr;
    if (!form.packed) return CFileBuffer::Copy(stored->Data(), form.body);
    // The content size is checked against what the body can expand to, but a few hundred
    // damaged bytes can still claim a gigabyte: a size the heap cannot give refuses the file.
    CFileBuffer* out = CFileBuffer::TryCreate(form.contentSize);
    if (!out) {
        OsLogW(2, L"No memory for a stored file's content of %u bytes", unsigned(form.contentSize));
        return nullptr;
    }
    if (!ArchiveExpandStream(stored->Data(), form, out->Data())) {
        out->Release();
        return nullptr;
    }
    return out;
}

// Pins the stream's buffer once it is loaded; a write that gave the stream another buffer
// meanwhile is followed. The stream must be held by the caller.
CFileBuffer* PinLoaded(CArchiveStream* s) {
    CFileBuffer* b = s->m_buffer;
    b->Pin();
    for (;;) {
        b->WaitLoaded();
        if (b == s->m_buffer) return b;
        b->Unpin();
        b = s->m_buffer;
        b->Pin();
    }
}

// Loads (id, stream) for a caller's hold: the open stream gains a reference, or a new one
// queues the read of its stored bytes. Null when the stream is not stored.
CArchiveStream* LoadStream(CArchiveFile* a, FileId id, uint32_t stream) {
    uint32_t size = 0, tagLength = 0;
    uint32_t entry = a->m_engine->GetEntry(id, stream, &size, &tagLength);
    if (!entry) return nullptr;
    CArchiveStream* s = a->FindStream(entry);
    if (!s) {
        s = new CArchiveStream(a, id, stream);
        s->SetEntry(entry);
        // A stored size at the buffers' limit or beyond cannot be loaded: it reads as corrupt.
        bool tooLarge = size >= kFileBufferMaxBytes;
        CFileBuffer* b = CFileBuffer::Create(tooLarge ? 0 : size);
        b->m_tagLength = tagLength;
        if (tooLarge) b->MarkCorrupt();
        s->SetBuffer(b);
        if (size > 0 && !tooLarge) {
            ++g_exeArchiveLoads;
            a->m_current = s;
            uint32_t crc = a->m_engine->ReadEntry(entry, b->Data());
            a->m_current = nullptr;
            b->m_expectedCrc = crc; // checked when the read completes (under this lock)
        }
    }
    ++s->m_refs;
    a->AddRef();
    return s;
}

void ReleaseHold(CArchiveStream* s) {
    CArchiveFile* a = s->m_archive;
    a->AddRef(); // the stream's release may drop the archive's last other reference
    s->Release();
    a->Release();
    a->Release();
}

} // namespace

void CArchiveFile::Destroy() {
    if (!m_streams.Empty()) {
        // Streams still open: a programming error, reported with the list of them.
        std::string text;
        for (ArchiveStreamNode* n = m_streams.First(); n; n = m_streams.Next(n)) {
            char line[40];
            std::snprintf(line, sizeof(line), "File 0x%x:0x%x", unsigned(n->stream->m_id),
                          unsigned(n->stream->m_stream));
            text += line;
        }
        EdErrorAddSection("Open files", text.c_str());
        EdErrorAssertFailed("m_streams.Empty()", kSource, 290);
    }
    uint64_t end = m_engine ? m_engine->Close() : 0;
    m_engine = nullptr;
    // A changed archive is cut to its logical end: bytes after it are garbage.
    if (m_modified && end >= sizeof(ArchiveHeader))
        ExeFileClose(m_backEnd, Low(end), High(end));
    else
        ExeFileClose(m_backEnd, EXE_SIZE_KEEP, EXE_SIZE_KEEP);
    m_magic = 0;
    delete this;
}

// ---- Archives --------------------------------------------------------------------------

CArchiveFile* ExeArchiveOpen(const wchar_t* path, uint32_t flags, int* error, ExeFileProgressProc progress) {
    ED_ASSERT(path && path[0], kSource, 310);
    SetError(error, kFileErrorNone);
    bool write = (flags & kFileAccessWrite) && !(flags & kFileAccessReadShared);
    OsLockGuard guard(s_lock);
    ExeFileOpened opened;
    // Opened for reading, the file is still opened for writing when it can be (shared
    // read-only access otherwise): the archive then takes writes, and a later open for writing
    // shares it; a read-only open gives its error to a later open for writing.
    uint32_t openFlags = flags | kFileAccessRead;
    int err = ExeFileOpenShared(path, kExeFileArchive, openFlags, &opened);
    if (err) {
        OsLogW(2, L"Unable to open archive '%ls' (%d)", path, err);
        SetError(error, err);
        return nullptr;
    }
    if (opened.found) return static_cast<CArchiveFile*>(opened.found);
    CArchiveFile* a = new CArchiveFile();
    a->Adopt(opened, kExeFileArchive);
    a->m_repair = write;
    bool canWrite = opened.openError == 0;
    ArchiveIo io{};
    io.user = a;
    io.flush = canWrite ? IoFlush : nullptr;
    io.readAsync = IoReadAsync;
    io.readSync = IoReadSync;
    io.barrier = canWrite ? IoBarrier : nullptr;
    io.writeAsync = canWrite ? IoWriteAsync : nullptr;
    io.writeSync = canWrite ? IoWriteSync : nullptr;
    a->m_engine = CArchive::Open(write, opened.size, io, progress);
    ExeFileTableEnter(a);
    if (!a->m_engine) {
        OsLogW(2, L"Unable to load archive '%ls'", path);
        a->WaitOpsBeforeLastRelease();
        a->Release();
        SetError(error, kFileErrorArchive);
        return nullptr;
    }
    return a;
}

void ExeArchiveRelease(CArchiveFile* archive) {
    CheckArchive(archive);
    OsLockGuard guard(s_lock);
    // The last caller's release waits for the queued operations (a commit in flight
    // finishes), so that the archive is closed when it returns.
    archive->WaitOpsBeforeLastRelease();
    archive->Release();
}

int ExeArchiveExists(CArchiveFile* archive, FileId id, uint32_t stream) {
    CheckArchive(archive);
    ED_ASSERT(id != 0, kSource, 360);
    if (stream > 255) return 0;
    OsLockGuard guard(s_lock);
    return archive->m_engine->Find(id, stream) ? 1 : 0;
}

int ExeArchiveDelete(CArchiveFile* archive, FileId id) {
    CheckArchive(archive);
    ED_ASSERT(id != 0, kSource, 368);
    OsLockGuard guard(s_lock);
    if (!archive->Writable()) return 0;
    archive->m_modified = true;
    return archive->m_engine->Delete(id);
}

int ExeArchiveLink(CArchiveFile* archive, FileId id, FileId target) {
    CheckArchive(archive);
    ED_ASSERT(id != 0 && target != 0, kSource, 377);
    OsLockGuard guard(s_lock);
    if (!archive->Writable()) return 0;
    archive->m_modified = true;
    return archive->m_engine->Link(id, target);
}

int ExeArchiveGetLinkedIds(CArchiveFile* archive, FileId id, FileId* smallest, FileId* largest) {
    CheckArchive(archive);
    if (smallest) *smallest = 0;
    if (largest) *largest = 0;
    OsLockGuard guard(s_lock);
    FileId lo = 0, hi = 0;
    if (!archive->m_engine->GetLinkedIds(id, &lo, &hi)) return 0;
    if (smallest) *smallest = lo;
    if (largest) *largest = hi;
    return 1;
}

void ExeArchiveSetAutoCommit(CArchiveFile* archive, int on) {
    CheckArchive(archive);
    OsLockGuard guard(s_lock);
    if (!archive->Writable()) return;
    archive->m_engine->SetAutoCommit(on != 0);
}

uint64_t ExeFileArchiveTime(CArchiveFile* archive) {
    OsLockGuard guard(s_lock);
    return CheckArchive(archive)->m_writeTime;
}

void ExeArchiveListFiles(CArchiveFile* archive, Array<ArchiveListRecord>& out) {
    CheckArchive(archive);
    OsLockGuard guard(s_lock);
    archive->m_engine->ListStreams(out);
}

CArchive* ExeFileArchiveEngine(CArchiveFile* archive) { return CheckArchive(archive)->m_engine; }

// ---- Streams ---------------------------------------------------------------------------

int ExeArchiveStreamOpen(CArchiveFile* archive, FileId id, uint32_t stream, uint32_t flags, int* held) {
    CheckArchive(archive);
    ED_ASSERT(id != 0, kSource, 430);
    ED_ASSERT(held && *held == 0, kSource, 431);
    if (stream > 255) return 0;
    OsLockGuard guard(s_lock);
    bool read = (flags & kFileAccessRead) != 0, write = (flags & kFileAccessWrite) != 0;
    if (!read && !write) return archive->m_engine->Find(id, stream) ? 1 : 0;
    if (!read) return 1; // the write makes the stream
    ExeFileWaitThrottle();
    if (LoadStream(archive, id, stream)) {
        *held = 1;
        return 1;
    }
    return write ? 1 : 0;
}

int ExeArchiveStreamIsReady(CArchiveFile* archive, FileId id, uint32_t stream) {
    CheckArchive(archive);
    OsLockGuard guard(s_lock);
    CArchiveStream* s = archive->OpenStreamOf(id, stream);
    if (!s) {
        OsLogW(2, L"File 0x%x stream 0x%x deleted while open for reading", unsigned(id), unsigned(stream));
        EdErrorAssertFailed("s", kSource, 450);
    }
    return s->m_buffer->m_state == kFileBufferReading ? 0 : 1;
}

void* ExeArchiveStreamRead(CArchiveFile* archive, FileId id, uint32_t stream, uint32_t* size) {
    CheckArchive(archive);
    if (size) *size = 0;
    OsLockGuard guard(s_lock);
    CArchiveStream* s = archive->OpenStreamOf(id, stream);
    ED_ASSERT(s != nullptr, kSource, 460);
    CFileBuffer* b = PinLoaded(s);
    CFileBuffer* content = DecodeStream(b);
    if (content == b) {
        if (size) *size = b->m_size;
        return b->Data();
    }
    if (content) {
        // The decoded content replaces the stored bytes: later reads find it directly.
        s->SetBuffer(content);
        content->Pin();
        b->Unpin();
        if (size) *size = content->m_size;
        return content->Data();
    }
    OsLogW(2, L"File 0x%x stream 0x%x is corrupt", unsigned(id), unsigned(stream));
    if (const ExeArchiveCorruptProc told = s_corruptProc.load()) told(archive, id, stream);
    if (b->m_state == kFileBufferIdle) {
        b->MarkCorrupt();
    } else {
        // Still being written from: the stream gets an empty corrupt buffer instead.
        CFileBuffer* empty = CFileBuffer::Create(0);
        empty->MarkCorrupt();
        s->SetBuffer(empty);
        empty->Pin();
        b->Unpin();
        b = empty;
    }
    if (archive->m_repair) archive->m_engine->MarkForRepair();
    return b->Data();
}

void ExeArchiveSetCorruptProc(ExeArchiveCorruptProc proc) { s_corruptProc.store(proc); }

int ExeArchiveStreamWrite(CArchiveFile* archive, FileId id, uint32_t stream, const void* data, uint32_t size,
                          uint32_t flags, int* held) {
    CheckArchive(archive);
    ED_ASSERT(id != 0 && held && (data || size == 0), kSource, 495);
    if (stream > 255) return 0;
    OsLockGuard guard(s_lock);
    ExeFileWaitThrottle();
    if (!archive->Writable()) {
        OsLogW(2, L"Unable to write file 0x%x stream 0x%x: the archive is open for reading", unsigned(id),
               unsigned(stream));
        return 0;
    }
    archive->m_modified = true;
    CArchiveStream* s = archive->OpenStreamOf(id, stream);
    bool isNew = s == nullptr;
    if (isNew) s = new CArchiveStream(archive, id, stream);
    if (!*held) {
        *held = 1;
        ++s->m_refs;
        archive->AddRef();
    } else if (isNew) {
        // The caller's stream was deleted meanwhile: its hold moves to the new stream.
        ++s->m_refs;
        archive->AddRef();
    }
    CFileBuffer* b = EncodeStream(data, size, (flags & 1) != 0);
    s->SetBuffer(b);
    archive->m_current = s;
    uint32_t entry = archive->m_engine->Write(id, stream, b->Data(), b->m_size, b->m_tagLength);
    archive->m_current = nullptr;
    if (isNew)
        s->SetEntry(entry);
    else
        ED_ASSERT(s->m_entry == entry, kSource, 525);
    return 1;
}

void ExeArchiveStreamRelease(CArchiveFile* archive, FileId id, uint32_t stream, int* held) {
    CheckArchive(archive);
    ED_ASSERT(held, kSource, 531);
    if (!*held) return;
    OsLockGuard guard(s_lock);
    CArchiveStream* s = archive->OpenStreamOf(id, stream);
    ED_ASSERT(s != nullptr, kSource, 535);
    *held = 0;
    ReleaseHold(s);
}

// ---- Copying the files another archive lacks -------------------------------------------

namespace {

constexpr FileId kTempIdBit = 0x80000000u;

using FileKey = std::pair<uint32_t, uint32_t>; // (smallest id, largest id) of one stored file

FileKey KeyOf(const ArchiveListRecord& r) { return {r.smallest, r.largest}; }

// Copies the stored bytes of one stream unchanged (no decoding) from the source to the
// destination under another id, through the source's stream objects. False when the
// stream is missing or corrupt in the source. Module lock held once.
bool CopyStoredStream(CArchiveFile* source, CArchiveFile* destination, FileId from, FileId to, uint32_t stream) {
    ExeFileWaitThrottle();
    CArchiveStream* s = LoadStream(source, from, stream);
    if (!s) {
        OsLogW(2, L"File 0x%x stream 0x%x is missing", unsigned(from), unsigned(stream));
        return false;
    }
    CFileBuffer* b = PinLoaded(s);
    bool ok = !b->m_corrupt;
    if (!ok) {
        OsLogW(2, L"File 0x%x stream 0x%x is corrupt", unsigned(from), unsigned(stream));
        if (source->m_repair) source->m_engine->MarkForRepair();
    } else {
        CArchive* dst = destination->m_engine;
        ED_ASSERT(destination->OpenStreamOf(to, stream) == nullptr, kSource, 570);
        destination->m_modified = true;
        // A stream object for the write, so that the destination writes the pinned bytes
        // from where they are; it goes again at once (the write holds it while it runs).
        CArchiveStream* t = new CArchiveStream(destination, to, stream);
        ++t->m_refs;
        b->AddRef();
        t->SetBuffer(b);
        destination->m_current = t;
        uint32_t entry = dst->Write(to, stream, b->Data(), b->m_size, b->m_tagLength);
        destination->m_current = nullptr;
        if (CArchiveStream* stale = destination->FindStream(entry)) stale->Detach();
        t->Release();
    }
    b->Unpin();
    ReleaseHold(s);
    return ok;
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

void ExeArchiveCopyMissing(CArchiveFile* source, CArchiveFile* destination, Array<ArchiveListRecord>& listing,
                           ExeArchiveCopyProgressProc progress, void* user, int* stopped) {
    CheckArchive(source);
    CheckArchive(destination);
    ED_ASSERT(source != destination && destination->Writable(), kSource, 1068);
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
        OsLockGuard guard(s_lock);
        destination->m_engine->SetAutoCommit(false);
    }
    ExeFileSetThrottle(kCopyThrottle);
    uint64_t done = 0;
    uint64_t lastOffset = 0;
    for (const ArchiveListRecord& r : listing) {
        ED_ASSERT(r.offset >= lastOffset, kSource, 1136);
        lastOffset = r.offset;
        if (!(r.marks & kArchiveListCopy)) continue;
        FileState& f = files[KeyOf(r)];
        FileId temp = r.largest | kTempIdBit;
        {
            OsLockGuard guard(s_lock);
            CArchive* dst = destination->m_engine;
            if (!f.started) {
                // A copy stopped earlier may have left a part of the file under its temporary id.
                f.started = true;
                destination->m_modified = true;
                dst->Delete(temp);
            }
            if (!f.failed && !CopyStoredStream(source, destination, r.largest, temp, r.stream)) f.failed = true;
            if (r.marks & kArchiveListLast) {
                destination->m_modified = true;
                if (f.failed) {
                    // The destination keeps what it had rather than an incomplete file.
                    OsLogW(2, L"File 0x%x was not copied", unsigned(r.largest));
                    if (temp != r.largest && temp != r.smallest) dst->Delete(temp);
                } else {
                    RenameCopiedFile(dst, r.smallest, r.largest, temp);
                }
            }
        }
        done += r.byteCount;
        if (progress && !progress(user, done, total)) {
            if (stopped) *stopped = 1;
            break;
        }
    }
    ExeFileSetThrottle(0);
    OsLockGuard guard(s_lock);
    destination->m_engine->SetAutoCommit(true);
}
