// SndLocal: what the sound layer's own sources share and nothing outside it uses.
// Threads: as the functions' public counterparts (main thread unless stated).
#pragma once

#include "Base/rtl/Profile.h"

#include <cstdint>

class ISndDevice;

// Makes the device current (null: the null device). Main thread; readers on any thread.
void SndDeviceSetCurrent(ISndDevice* device);

// The program's output devices over the audio kit and over DirectSound.
ISndDevice* SndKitDevice();
ISndDevice* SndDsDevice();

// Frees the node pool of the sound variables (the last step of SndShutdown).
void SndFreeVariablePool();
// Nodes of that pool for the sound scripts' own variables (at most SndVariableNodeSize bytes).
void* SndVariableNodeAlloc();
void SndVariableNodeFree(void* node);
uint32_t SndVariableNodeSize();

// Back to the state the program starts with (tests, through SndTestReset).
void SndUtilityResetState();
void SndCategoriesResetState();
void SndMainResetState();
void SndEnvironmentResetState();

// Logs a problem (level 2) with a file, which it names by its path or, for a packed name, its
// file id: before, the name, after.
void SndLogFileProblem(const char* before, const wchar_t* path, const char* after);
// The layer's profile files (categories, environments) are text of "[name]" sections: a file
// that holds a zero character (a sound stream, say), or text before its first section or in a
// section without a name, is a file of another kind. Null for a file of the kind; else why not,
// in words. `profile` is the file's profile, `path` its name.
const char* SndProfileFileProblem(HProfile profile, const wchar_t* path);
