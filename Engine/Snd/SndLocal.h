// SndLocal: what the sound layer's own sources share and nothing outside it uses.
// Threads: as the functions' public counterparts (main thread unless stated).
#pragma once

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
