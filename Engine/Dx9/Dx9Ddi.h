// Dx9Ddi: the entry of the Direct3D 9 back end (back-end type 3). Start-up code registers
// Dx9DdiExecute with the renderer (GrDdiSetBackEnd); the renderer hands it every command block
// of a device bound to this back end, and the capability and display-mode queries with slot 0.
//
// The first thread that calls the entry owns the back end until the device table is empty
// again (after the last device is destroyed or after a capability query made without devices);
// a call from any other thread is a programming error.
#pragma once

#include <cstdint>

// Runs the records of one block on the device in `slot`; the answer of the last record, with
// "device lost" and "driver internal error" reported as 0. A record whose size is below the
// 8-byte header or reaches past the block stops the walk with GrDdiNotHandled.
uint32_t Dx9DdiExecute(uint32_t slot, uint32_t byteCount, const void* records);

// Registers Dx9DdiExecute as back-end type 3.
void Dx9DdiRegister();
