// Lock-step of file reads (a recorded or replayed run): FileIsReady waits for a read under way
// instead of answering 0, so a load that polls it finishes in the same frame in every run
// whatever the workers' speed. The wait is bounded (logged past 1 s, given up after 10 s).
#pragma once

#include <cstdint>

void FileSetLockStep(uint32_t on);
uint32_t FileGetLockStep();
