// DxDdi: the entry of the Direct3D 8 back end (back-end type 2). Start-up code registers
// DxDdiExecute with the renderer (GrDdiSetBackEnd) beside the Direct3D 9 entry; the renderer
// takes this back end when Direct3D 9 cannot be loaded or its first adapter has no usable
// vertex shaders, and then hands it every command block of the device.
//
// The first thread that calls the entry owns the back end until its device table is empty
// again (after the last device is destroyed or after a capability query made without devices);
// a call from any other thread is a programming error. The Direct3D 9 entry has its own owner.
#pragma once

#include <cstdint>

// Runs the records of one block on the device in `slot`; the answer of the last record, with
// "device lost" and "driver internal error" reported as 0. A record whose size is below the
// 8-byte header or reaches past the block stops the walk with GrDdiNotHandled.
uint32_t DxDdiExecute(uint32_t slot, uint32_t byteCount, const void* records);

// Registers DxDdiExecute as back-end type 2.
void DxDdiRegister();

// The slow-frame rule: a frame interval above 40 ms sets the flag, below 28 ms clears it,
// anything from 28 to 40 ms keeps it.
inline bool DxDevSlowFrameStep(bool slow, uint64_t elapsedMs) {
    if (elapsedMs > 40) return true;
    if (elapsedMs < 28) return false;
    return slow;
}
