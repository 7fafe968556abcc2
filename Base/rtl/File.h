// File (prefix File): the one door through which the program opens files. A name is an
// ordinary disk path or a PackedFileName that carries a content-archive file id (and
// optionally a stream number). Files open as HFile handles, archives as HArchive handles;
// one archive may be the process-wide default that packed names and bare ids refer to.
// Reading and writing are done by the archive and disk layer (FileSys/ExeFile.h).
// Any thread may call; the default archive is set once during start-up, before the event
// loop, and then only read. Handles live in the handle registry (type names "HFile" and
// "HArchive", tag 'file') and are closed with HandleClose; the module's lock serialises the
// reference counts of its objects.
#pragma once

#include "Base/rtl/FileError.h"
#include "Base/rtl/Handle.h"

#include <cstdint>

class CArchiveFile; // FileSys/ExeFile.h

using FileId = uint32_t; // never 0

// Access flags of the open calls.
enum FileAccess : uint32_t {
    kFileAccessRead = 1,
    kFileAccessWrite = 2,
    kFileAccessWriteThrough = 4, // disk writes go straight to the disk
    kFileAccessReadShared = 8,   // disk files: open for reading only, sharing for reading
};

// PackedFileName: two characters ((id - 1) mod 65280 + 256, (id - 1) div 65280 + 256), a
// third 0x100 + stream for streams 1 to 255, then the terminator.
constexpr uint32_t kFilePackedNameSize = 4;
constexpr FileId kFileIdLargest = 65280u * 65280u;

// Handle values are the addresses of their HandleRecords.
enum class HFile : uintptr_t { None = 0 };
enum class HArchive : uintptr_t { None = 0 };

using FileProgressProc = void (*)(uint32_t done, uint32_t total);

// ---- Names -----------------------------------------------------------------------------
void FileIdToName(FileId id, wchar_t* name);
void FileIdToNameEx(FileId id, uint32_t stream, wchar_t* name);
// The id of a packed name, 0 for an ordinary path.
FileId FileIdFromName(const wchar_t* name);
FileId FileIdFromNameEx(const wchar_t* name, uint32_t* stream);

// ---- Queries on archives (a None archive means the default archive) --------------------
int FileExists(const wchar_t* name, int* error);
int FileExistsId(HArchive archive, FileId id, uint32_t stream);
int FileExistsName(HArchive archive, const wchar_t* name);
int FileDeleteId(HArchive archive, FileId id);
int FileGetLinkedIds(HArchive archive, FileId id, FileId* first, FileId* last);
void FileSetArchiveOption(HArchive archive, int value);

// ---- Opening and closing ---------------------------------------------------------------
HFile FileOpen(const wchar_t* name, uint32_t flags, int* error);
HFile FileOpenId(FileId id, uint32_t flags, int* error);
HFile FileOpenArchiveFile(HArchive archive, FileId id, uint32_t stream, uint32_t flags, int* error);
HArchive FileOpenArchive(const wchar_t* path, uint32_t flags, int* error, FileProgressProc progress);
void FileSetDefaultArchive(HArchive archive);
HArchive FileGetDefaultArchive();
// The archive layer's object behind an archive handle (None: the default archive; null
// when there is none). It stays valid while the handle is open.
CArchiveFile* FileGetImpl(HArchive archive);
// Closes a file; closing it with data buffers not yet released is an assertion failure.
void HandleClose(HFile file);
// Closes an archive handle (files opened inside it keep the archive until they close);
// closing the default archive's handle clears the default.
void HandleClose(HArchive archive);

// ---- Data ------------------------------------------------------------------------------
uint64_t FileGetTime(HFile file);
// A disk file's size when it was opened; 0 for a file inside an archive (not known before
// it is read).
uint64_t FileGetSize(HFile file);
void* FileGetImpl(HFile file);
int FileIsReady(HFile file);
// The whole content (pinned until FileReleaseData) and its size; null when unreadable.
void* FileReadAll(HFile file, uint32_t* size);
// The whole content as UTF-16 text that starts with U+FEFF; chars counts the units, the
// mark included. Null when unreadable.
wchar_t* FileReadText(HFile file, uint32_t* chars);
void FileReleaseData(HFile file, const void* data);
// Replaces the content; 1 when the write was accepted, 0 when the data could not be written.
// Disk writes run in the background: FileFinishWrites tells whether they reached the disk.
int FileWriteAll(HFile file, const void* data, uint32_t size);
// Waits until a disk file's writes are done; 1 when every write since the open succeeded,
// else 0. Files inside an archive give 1 (the archive's commits keep its old state whole
// when they fail).
int FileFinishWrites(HFile file);
