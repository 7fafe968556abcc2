// Dn internals shared by the module's files and its tests.
#pragma once

#include "Dn/Dn.h"

#include <cstdint>

class CArchiveFile;

// The clock of the tracker (ExeTimeGetMs unless a test drives it; null restores it).
uint32_t DnNow();
void DnTestSetClock(uint32_t (*clock)());

// Begins tracking from the given baseline without touching the file client.
void DnTrackReset(const FcProgress& baseline, int groupOpen, int exclusive);

// The archive the downloader commits (set when the archive is opened).
void DnArchiveAttach(CArchiveFile* archive);
CArchiveFile* DnArchiveGet();

// Sees every request handed to the file client (null: none).
void DnTestSetSubmitObserver(void (*observer)(const uint32_t* ids, uint32_t count, uint32_t fcFlags, uint32_t requestId));
int DnTrackIsGroupOpen();

// Back to the state of a fresh start (enabled, mode 0, nothing kept, no callbacks, idle tracker).
void DnTestReset();
