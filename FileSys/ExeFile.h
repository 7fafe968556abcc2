// ExeFile (prefix ExeFile, ExeArchive): the file layer under the file module
// (Base/rtl/File.h): disk files read and written whole, content archives with the streams of
// their files (addressed by file id and stream number), the conversion of file data to
// UTF-16 text and the release of data buffers.
// Any thread may call; one module lock guards every object and buffer of this layer (and
// the archive engine). Data returned by the read calls is pinned until ExeFileReleaseData
// and is always followed by two zero bytes that are not part of the size.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"

#include <cstdint>

class CDiskFile;
class CArchiveFile;
struct ArchiveListRecord; // FileSys/ExeArchive.h

// A path is open at most once: a second open of the same path (ASCII case ignored) shares
// the object, and every open counts as one reference that the release call drops. A path
// open as a disk file cannot be opened as an archive and the other way round
// (kFileErrorSharing).

struct FileLayer; // Base/rtl/FileLayer.h

// ---- Installation ----------------------------------------------------------------------
// The entry points of this layer as the file module's table.
const FileLayer& ExeFileLayer();
// Installs that table in the file module (once at start-up; again is harmless).
void ExeFileInstallLayer();

// ---- Disk files ------------------------------------------------------------------------

// Opens a disk file with FileAccess flags: read loads the content (in the background; see
// ExeFileIsReady), write needs write access and creates the file when missing, read-shared
// never asks for write access. Without write the file is opened for writing when it can be,
// else read-only, and the error out then holds why (kFileErrorAccess or kFileErrorSharing)
// although the open succeeds. Null with a FileError: the system's (kFileErrorBadPath for a
// path that is not valid), kFileErrorSharing for a path open as an archive, the first open's
// error for a write open of a path open read-only, kFileErrorAccess for a load of 0x7FFFFF00
// bytes or more.
CDiskFile* ExeFileOpen(const wchar_t* path, uint32_t flags, int* error);
// 1 once the content is loaded: a load still running is waited for.
int ExeFileIsReady(CDiskFile* file);
// The whole content (pinned; waits while it loads); null when it could not be read.
void* ExeFileReadAll(CDiskFile* file, uint32_t* size);
// Replaces the whole content; the writes run in the background, one at a time in order.
// Ordered: a file that grows gets its new tail written and flushed before the part over the
// old content, and a file that shrinks is cut at once (otherwise when it closes). 1 when the
// writes were queued, 0 for a file that is open only for reading.
int ExeFileWriteAll(CDiskFile* file, const void* data, uint32_t size, int ordered);
// Waits until the file's queued writes are done; 1 when every write, flush and size change
// of the file since it was opened succeeded, else 0 (the failures were logged).
int ExeFileFinishWrites(CDiskFile* file);
// The file's size when it was opened (writes do not change it).
uint64_t ExeFileGetSize(CDiskFile* file);
uint64_t ExeFileDiskTime(CDiskFile* file);
// Drops one reference; the last one waits for the file's writes and closes it.
void ExeFileRelease(CDiskFile* file);
// Non-zero when the file exists, else 0 with a FileError.
int ExeFileDiskExists(const wchar_t* path, int* error);
// Deletes the file; 1 on success, else 0 with kFileErrorSharing (the path is open),
// kFileErrorBadPath or kFileErrorAccess.
int ExeFileDelete(const wchar_t* path, int* error);
// Limit on the bytes of reads and writes in flight (all files); loads, whole writes and the
// archive's stream loads, writes and copies wait while it is reached. 0 for no limit.
void ExeFileSetThrottle(uint32_t bytes);

// ---- Data ------------------------------------------------------------------------------
// The data (pinned, of this layer) as UTF-16 text starting with U+FEFF; consumes the given
// data (data that already starts with U+FEFF is returned itself). count receives the
// result's size in bytes, the mark included. Null (the data still consumed) when narrow text
// is too large for its UTF-16 form to fit one buffer.
wchar_t* ExeFileToText(void* data, uint32_t bytes, uint32_t* count);
// Unpins data returned by the read calls (disk files and archive streams).
void ExeFileReleaseData(const void* data);

// ---- Archives --------------------------------------------------------------------------

// Progress of an archive repair during ExeArchiveOpen: (steps done, in all).
using ExeFileProgressProc = void (*)(uint32_t done, uint32_t total);

// Opens the archive file at the full path. Flags are FileAccess bits: with write a missing
// file, or one that is not an archive, becomes a new archive; a damaged archive is repaired
// (progress reports while it runs). An archive that cannot be read, or whose repair cannot be
// written, is refused and left as it is. Null with a FileError: the system's,
// kFileErrorSharing for a path open as a disk file, kFileErrorArchive when the archive can be
// neither loaded nor created.
CArchiveFile* ExeArchiveOpen(const wchar_t* path, uint32_t flags, int* error, ExeFileProgressProc progress);
// Drops one reference; the last one waits for queued operations (a commit in flight) and
// closes the archive, cut to its logical end when it was changed.
void ExeArchiveRelease(CArchiveFile* archive);
// 1 when the id with that stream is stored.
int ExeArchiveExists(CArchiveFile* archive, FileId id, uint32_t stream);
// Opens a stream. Flags: FileAccess read and write bits; neither only tests existence.
// Read loads the stored bytes (in the background) and sets held when loaded; the result is
// 1 when loaded, or when write is asked for too. Write alone gives 1 (the write makes the
// stream). held must be 0 on entry.
int ExeArchiveStreamOpen(CArchiveFile* archive, FileId id, uint32_t stream, uint32_t flags, int* held);
// 1 when the open stream's bytes are not being loaded.
int ExeArchiveStreamIsReady(CArchiveFile* archive, FileId id, uint32_t stream);
// The open stream's content (pinned; waits while it loads). A corrupt stream is logged and
// gives size 0 (the data must still be released).
void* ExeArchiveStreamRead(CArchiveFile* archive, FileId id, uint32_t stream, uint32_t* size);
// Told of every stream ExeArchiveStreamRead finds corrupt (the id and stream as the reader named
// them), with the layer's lock held: it may only take note (a lock of its own, no call into the
// layer). Null: nobody. The file client sets it while it runs, to fetch the file again.
using ExeArchiveCorruptProc = void (*)(CArchiveFile* archive, FileId id, uint32_t stream);
void ExeArchiveSetCorruptProc(ExeArchiveCorruptProc proc);
// Stores the data as the stream (flags bit 0: raw, not compressed); sets held. 1 when the
// write was queued, 0 for an archive that cannot be written.
int ExeArchiveStreamWrite(CArchiveFile* archive, FileId id, uint32_t stream, const void* data, uint32_t size,
                          uint32_t flags, int* held);
// When held is set: drops the stream's and the archive's reference and clears held.
void ExeArchiveStreamRelease(CArchiveFile* archive, FileId id, uint32_t stream, int* held);
// Removes the id (every stream); 1 when it existed.
int ExeArchiveDelete(CArchiveFile* archive, FileId id);
// Makes the id name the target's stored file; 1 when the target exists.
int ExeArchiveLink(CArchiveFile* archive, FileId id, FileId target);
// The smallest and largest id naming the id's stored file; 1 when found.
int ExeArchiveGetLinkedIds(CArchiveFile* archive, FileId id, FileId* smallest, FileId* largest);
// Whether each change is committed at once (either value commits pending changes).
void ExeArchiveSetAutoCommit(CArchiveFile* archive, int on);
// The last-write time (100-ns units since 1601-01-01) recorded when the archive was opened.
uint64_t ExeFileArchiveTime(CArchiveFile* archive);
// Appends one listing record per stored stream of the archive.
void ExeArchiveListFiles(CArchiveFile* archive, Array<ArchiveListRecord>& out);
// Progress of ExeArchiveCopyMissing: (user, bytes done, bytes in all); 0 stops the copy.
using ExeArchiveCopyProgressProc = int (*)(void* user, uint64_t done, uint64_t total);
// Copies into the destination (open for writing) every stored file of the source that the
// destination lacks, with all its streams and ids; a file the destination holds in a newer
// version is left alone. The source listing (ExeArchiveListFiles of the source, not empty)
// is marked and left sorted by offset. Each file is written under its largest id with bit 31
// set and renamed when complete; a copy stopped by the progress callback (stopped = 1)
// leaves the files copied so far under those ids. The changes are committed at the end.
void ExeArchiveCopyMissing(CArchiveFile* source, CArchiveFile* destination, Array<ArchiveListRecord>& listing,
                           ExeArchiveCopyProgressProc progress, void* user, int* stopped);
