// ExeFileLocal: what the parts of the ExeFile layer share: the module lock (which also
// guards the archive engine) and the pinned data buffers that ExeFileReleaseData frees.
#pragma once

#include "Os/OsLock.h"

#include <cstdint>

OsLock& ExeFileLock();
// A new data buffer of size bytes (followed by zero bytes), pinned once.
unsigned char* ExeFileBufferCreate(uint32_t size);
struct ExeFileArchive;
// The open-file table's side for archives (module lock held). Find: 0 with the archive open
// at the path (null when none), FileError 5 when the path is open as a disk file, 3 when it
// is not a valid path. Enter a newly opened archive; leave when its last reference goes.
int ExeFileTableFindArchive(const wchar_t* path, ExeFileArchive** found);
void ExeFileTableEnterArchive(const wchar_t* path, ExeFileArchive* archive);
void ExeFileTableLeaveArchive(const wchar_t* path);

// Tests: called (module lock held) as each disk-file request starts with its platform kind
// (flush, read or write), offset (a flush's new size, all ones when unchanged) and size.
using ExeFileRequestObserver = void (*)(uint32_t kind, uint64_t offset, uint32_t size);
void ExeFileSetRequestObserver(ExeFileRequestObserver observer);

struct ExeFileArchive;
class CArchive;
// The engine behind an open archive (content tools and tests).
CArchive* ExeFileArchiveEngine(ExeFileArchive* archive);
