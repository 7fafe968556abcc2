// The platform behind benchmarks that use files, workers or the log: the Windows back end and
// the archive layer over it. Every case of a program that needs them calls this; the first one
// installs them (the platform layer asserts on a second install of its back end).
#pragma once

#include "Exe/ExeLocal.h"
#include "FileSys/ExeFile.h"
#include "W9x/W9x.h"

inline void HvBenchInstallPlatform() {
    if (ExeIoBackEndInstalled()) return;
    W9xInstall();
    ExeFileInstallLayer();
}
