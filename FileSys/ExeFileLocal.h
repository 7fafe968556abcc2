// ExeFileLocal: what the parts of the ExeFile layer share: the module lock (which also
// guards the archive engine) and the pinned data buffers that ExeFileReleaseData frees.
#pragma once

#include "Os/OsLock.h"

#include <cstdint>

OsLock& ExeFileLock();
// A new data buffer of size bytes (followed by zero bytes), pinned once.
unsigned char* ExeFileBufferCreate(uint32_t size);

struct ExeFileArchive;
class CArchive;
// The engine behind an open archive (content tools and tests).
CArchive* ExeFileArchiveEngine(ExeFileArchive* archive);
