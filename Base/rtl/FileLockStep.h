// Lock-step of file reads (a recorded or replayed run): FileIsReady waits for a read under way
// instead of answering 0, so a load that polls it finishes in the same frame in every run
// whatever the workers' speed. The wait is bounded (logged past 1 s, given up after 10 s).
#pragma once

#include <cstdint>

void FileSetLockStep(uint32_t on);
uint32_t FileGetLockStep();

// In lock-step, a packed file of the default archive for which `proc` answers 1 is not there
// for reading (FileOpen, FileOpenId, FileExists, FileExistsId answer "not found"): a file a
// transfer stored sooner in this run than in the recording stays unseen until the moment the
// recording saw it arrive. Null (the default) hides nothing; any thread.
using FileLockStepHidesProc = int (*)(uint32_t id);
void FileSetLockStepHides(FileLockStepHidesProc proc);
