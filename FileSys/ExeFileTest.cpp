// The file layer, for tests only. Nothing in the client refers to these, so the client
// program does not link them.
#include "FileSys/ExeFileTest.h"

#include "FileSys/ExeFileLocal.h"

uint32_t ExeFileTableCount() {
    OsLockGuard guard(ExeFileLock());
    ExeFileTableHash& table = ExeFileTable();
    uint32_t n = 0;
    for (ExeFileTableNode* node = table.First(); node; node = table.Next(node)) ++n;
    return n;
}

void ExeFileSetRequestObserver(ExeFileRequestObserver observer) {
    OsLockGuard guard(ExeFileLock());
    g_exeFileObserver = observer;
}

uint32_t ExeArchiveLoadCount() {
    OsLockGuard guard(ExeFileLock());
    return g_exeArchiveLoads;
}
