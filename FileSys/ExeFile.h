// ExeFile (prefix ExeFile): what the file module (Base/rtl/File.h) needs of the content
// archive and the disk-file layer: archive objects, streams of files inside an archive
// (addressed by file id and stream number), disk files read and written whole, the
// conversion of file data to UTF-16 text, and the release of data buffers.
// Any thread may call; one module lock guards every object and buffer of this layer.
// Data buffers returned by the read-all calls are pinned until ExeFileReleaseData and are
// always followed by two zero bytes that are not part of the size.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"

#include <cstdint>

struct ExeFileArchive;
struct ExeFileStream;
struct ExeFileDisk;
struct ArchiveListRecord; // FileSys/ExeArchive.h

// Progress of an archive check or repair during ExeArchiveOpen: (steps done, in all).
using ExeFileProgressProc = void (*)(uint32_t done, uint32_t total);

// ---- Archives --------------------------------------------------------------------------
// Opens the archive file at the normalised full path. Flags are FileAccess bits: with
// kFileAccessWrite a missing file, or one that is not an archive, becomes a new archive;
// a damaged archive is repaired (progress reports while it runs). Null with FileError 6
// when the archive can be neither loaded nor created.
ExeFileArchive* ExeArchiveOpen(const wchar_t* path, uint32_t flags, int* error,
                                   ExeFileProgressProc progress);
void ExeArchiveRelease(ExeFileArchive* archive);
// Non-zero when the id with that stream is in the archive.
int ExeArchiveExists(ExeFileArchive* archive, FileId id, uint32_t stream);
// Removes the id (every stream); 1 when it existed.
int ExeArchiveDelete(ExeFileArchive* archive, FileId id);
// The smallest and largest id linked with the id; non-zero when found.
int ExeArchiveGetLinkedIds(ExeFileArchive* archive, FileId id, FileId* first, FileId* last);
// Whether each change is committed at once (switching it on commits pending changes).
void ExeArchiveSetAutoCommit(ExeFileArchive* archive, int value);
// The last-write time (100-ns units since 1601-01-01) recorded when the archive was opened.
uint64_t ExeFileArchiveTime(ExeFileArchive* archive);
// Appends one listing record per stored stream of the archive.
void ExeArchiveListFiles(ExeFileArchive* archive, Array<ArchiveListRecord>& out);
// Progress of ExeArchiveCopyMissing: (user, bytes done, bytes in all); 0 stops the copy.
using ExeArchiveCopyProgressProc = int (*)(void* user, uint64_t done, uint64_t total);
// Copies into the destination (open for writing) every stored file of the source that the
// destination lacks, with all its streams and ids; a file the destination holds in a newer
// version is left alone. The source listing (ExeArchiveListFiles of the source, not empty)
// is marked and left sorted by offset. Each file is written under its largest id with bit 31
// set and renamed when complete; a copy stopped by the progress callback (stopped = 1)
// leaves the files copied so far under those ids. The changes are committed at the end.
void ExeArchiveCopyMissing(ExeFileArchive* source, ExeFileArchive* destination, Array<ArchiveListRecord>& listing,
                           ExeArchiveCopyProgressProc progress, void* user, int* stopped);

// ---- Files inside an archive -----------------------------------------------------------
// Null when the id is absent (and not being created for writing) or the access is refused.
ExeFileStream* ExeArchiveStreamOpen(ExeFileArchive* archive, FileId id, uint32_t stream,
                                 uint32_t access, uint32_t* cookie);
void ExeArchiveStreamRelease(ExeFileArchive* archive, ExeFileStream* file, uint32_t stream, uint32_t cookie);
int ExeArchiveStreamIsReady(ExeFileArchive* archive, ExeFileStream* file, uint32_t stream);
// The file's whole data (pinned) and its size; null when it cannot be read.
void* ExeArchiveStreamRead(ExeFileArchive* archive, ExeFileStream* file, uint32_t stream, uint32_t* size);
// Replaces the file's content; 1 on success, 0 when the data could not be stored.
int ExeArchiveStreamWrite(ExeFileArchive* archive, ExeFileStream* file, uint32_t stream,
                          const void* data, uint32_t size, uint32_t reserved, uint32_t cookie);

// ---- Disk files ------------------------------------------------------------------------
// A path is open at most once: a second open of the same path (ASCII case ignored) shares
// the object, and every open counts as one reference that ExeFileRelease drops.

// Opens a disk file with FileAccess flags: read loads the content (in the background; see
// ExeFileIsReady), write needs write access and creates the file when missing, read-shared
// never asks for write access. Without write the file is opened for writing when it can be,
// else read-only, and the error out then holds why (4 or 5) although the open succeeds.
// Null with a FileError: 2 to 5 from the system, 5 for a path open as an archive, and for a
// write open of a path that is open read-only the error of that first open.
ExeFileDisk* ExeFileOpen(const wchar_t* path, uint32_t access, int* error);
// Non-zero when the file exists, else 0 with a FileError.
int ExeFileDiskExists(const wchar_t* path, int* error);
// Deletes the file; 1 on success, else 0 with FileError 5 (the path is open) or 4.
int ExeFileDelete(const wchar_t* path, int* error);
// Drops one reference; the last one waits for the file's writes and closes it.
void ExeFileRelease(ExeFileDisk* file);
uint64_t ExeFileDiskTime(ExeFileDisk* file);
// The file's size when it was opened (writes do not change it).
uint64_t ExeFileGetSize(ExeFileDisk* file);
// 1 once the content is loaded: a load still running is waited for.
int ExeFileIsReady(ExeFileDisk* file);
// The whole content (pinned; waits while it loads); null when it could not be read.
void* ExeFileReadAll(ExeFileDisk* file, uint32_t* size);
// Replaces the whole content; the writes run in the background, one at a time in order.
// Ordered: a file that grows gets its new tail written and flushed before the part over the
// old content, and a file that shrinks is cut at once (otherwise when it closes). 1 when the
// writes were queued, 0 for a file that is open only for reading.
int ExeFileWriteAll(ExeFileDisk* file, const void* data, uint32_t size, int ordered);
// Limit on the bytes of disk reads and writes in flight; loads, whole writes and opens wait
// while it is reached. 0 for no limit.
void ExeFileSetThrottle(uint32_t bytes);

// ---- Data ------------------------------------------------------------------------------
// The data as UTF-16 text starting with U+FEFF; consumes the given buffer (data that
// already starts with U+FEFF is returned itself). chars receives the count of UTF-16 units,
// the mark included.
wchar_t* ExeFileToText(void* data, uint32_t bytes, uint32_t* chars);
void ExeFileReleaseData(const void* data);
