// DxStubLocal: the seam between the stub's entry point and its recording mode. Main thread
// only, no lock.
#pragma once

#include <cstdint>

using DxStubRecorder = uint32_t (*)(uint32_t deviceSlot, uint32_t byteCount, const void* records);

// Routes every block to the recorder (null: answer 7 again).
void DxStubSetRecorder(DxStubRecorder recorder);
