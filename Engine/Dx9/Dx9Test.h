// Dx9Test: the test hooks of the Direct3D 9 back end: what tests see of its devices and the
// sources they install in place of the system's. The hooks on the back end's own records are in
// Dx9LocalTest.h.
#pragma once

#include "Engine/Dx9/Dx9Ddi.h"

#include <cstdint>

// ---- Devices ----------------------------------------------------------------------------------

// The number of device slots the back end holds (for tests: 0 once every device is gone).
uint32_t Dx9DdiSlotCount();
// The thread the back end is bound to, 0 when none.
uint32_t Dx9DdiOwnerThread();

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

// ---- Draws ------------------------------------------------------------------------------------

// Stands for the renderer's DdiGetModelTransformRows in the draws of both back ends (null
// restores it), so that draws can be driven with fake models.
using DxModelRowsProc = const float* (*)(uint32_t modelId, uint32_t slot, uint32_t* count);
void DxDrawSetModelRows(DxModelRowsProc proc);

// ---- Card tables ------------------------------------------------------------------------------

// Row counts of the tables (the tables are fixed).
uint32_t Dx9CompatDeviceRowCount();
uint32_t Dx9CompatRuleCount();
