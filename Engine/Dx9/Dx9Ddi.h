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

// The number of device slots the back end holds (for tests: 0 once every device is gone).
uint32_t Dx9DdiSlotCount();
// The thread the back end is bound to, 0 when none.
uint32_t Dx9DdiOwnerThread();

// ---- Test support --------------------------------------------------------------------------

// What tests may see of a device.
struct Dx9DdiDeviceView {
    void* window;           // HWND, null when none
    uint32_t hasDirect3D;   // the Direct3D device exists
    uint32_t lost;
    uint32_t mode;          // 0 full screen, 1 hidden, 2 windowed
    uint32_t depthFormat;   // Direct3D format of the depth buffer
    uint32_t stencil;
    uint32_t framePeriodMs;
    uint32_t frame;
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
};
// False when the slot holds no device.
bool Dx9DdiGetDeviceView(uint32_t slot, Dx9DdiDeviceView* view);
// Marks a device lost (or no longer lost), as a failed presentation would.
void Dx9DdiSetDeviceLost(uint32_t slot, bool lost);

// Wraps every IDirect3D9 the back end creates from now on (null: no wrapping); the procedure
// takes the new interface and returns the one to use in its place, which owns the first. When
// no device holds Direct3D the current interface is dropped, so that the next load is wrapped.
using Dx9DdiWrapProc = void* (*)(void* direct3d9);
void Dx9DdiSetDirect3DWrapper(Dx9DdiWrapProc wrap);

// The platform's window-message hook through which the device window hands the client its
// messages and the private messages 0x8000 (rebuild requested) and 0x8001 (device was reset);
// null restores the platform's own (OsInputPostMessage).
using Dx9DdiMessageHook = intptr_t (*)(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void Dx9DdiSetMessageHook(Dx9DdiMessageHook hook);
// Stands for the system's GetVersion word at the next window creation (0: the system's own).
void Dx9DdiSetVersionWord(uint32_t versionWord);
