// W9x: the Windows back end of the platform I/O layer (prefix W9x).
//
// Two "W9xWorker" threads run the poll procedures (runner role) and the queued file tasks;
// "W9xSock" owns the hidden socket window. Portable code never calls W9x directly: the entry
// routine installs the table returned here once, before the client runs.
#pragma once

#include "Exe/ExeLocal.h"

// Installs that table as the platform's back end.
void W9xInstall();

// Slows the workers on purpose (a test aid: a replay must not depend on how fast they are):
// each waits `ms` before every file task it takes and every run of the poll procedures.
// 0 (the default) waits nothing. Any thread.
void W9xSetWorkerDelay(uint32_t ms);
