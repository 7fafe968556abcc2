// DxStub: the stub back end (back-end type 4, prefix DxStub). DdiStubExecute answers 7
// (failure) to every block, so the automatic back-end choice never takes it and a device opened
// on it fails. Its recording mode, a scriptable test peer for the renderer, is in DxTest.h.
//
// Threads: main thread only (the renderer's), no lock.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <cstdint>

// Entry point of the stub back end.
uint32_t DdiStubExecute(uint32_t deviceSlot, uint32_t byteCount, const void* records);
