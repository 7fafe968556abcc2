// Exe, for tests only. Nothing in the client refers to these, so the client program does not
// link them.
#include "Exe/ExeTest.h"

#include "Exe/ExeIoLocal.h"

void ExeIoSetLogHook(ExeIoLogHook hook) {
    g_exeIoLogHook = hook;
}
