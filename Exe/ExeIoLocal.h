// ExeIo's own state shared with its test hook (Exe/ExeTest.cpp); not for other modules.
#pragma once

#include "Exe/ExeTest.h"

// Called with every line ExeIoLog writes; null in the client (tests set it).
extern ExeIoLogHook g_exeIoLogHook;
