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

// The number of device slots the back end holds (for tests: 0 once every device is gone).
uint32_t DxDdiSlotCount();
// The thread the back end is bound to, 0 when none.
uint32_t DxDdiOwnerThread();

// ---- Test support --------------------------------------------------------------------------

// What tests may see of a device.
struct DxDdiDeviceView {
    void* window;           // HWND, null when none
    uint32_t hasDirect3D;   // the Direct3D device exists
    uint32_t lost;
    uint32_t rebuildRequested;
    uint32_t mode;          // 0 full screen, 1 hidden, 2 windowed
    uint32_t depthFormat;   // Direct3D format of the depth buffer
    uint32_t stencil;
    uint32_t softwareVp;
    uint32_t framePeriodMs;
    uint32_t frame;
    uint32_t backBufferWidth;
    uint32_t backBufferHeight;
    uint32_t caps;          // the device's DxCapsFlags
    uint32_t quirks;        // the device's DxQuirkFlags (Direct3D 8 layout)
    uint32_t syncPairs;     // sync-texture pairs held
    uint32_t slowFrame;
    uint32_t hazeOn, heightHazeOn, hazeColor, hazeDirty;
    float hazeStart, hazeEnd, heightLow, heightHigh;
    uint32_t targetDepthWidth, targetDepthHeight;
    uint32_t multisampleType;
};
// False when the slot holds no device.
bool DxDdiGetDeviceView(uint32_t slot, DxDdiDeviceView* view);
// Marks a device lost (or no longer lost), as a failed presentation would.
void DxDdiSetDeviceLost(uint32_t slot, bool lost);
// Adds capability and quirk bits to a device's copy of its adapter record, as the texture code
// and the card tables would; removes the bits of the two clear masks first.
void DxDdiAdjustAdapter(uint32_t slot, uint32_t capsClear, uint32_t capsSet, uint32_t quirksClear,
                        uint32_t quirksSet);
// One of a device's staged shader-constant registers (four floats), false past the array.
bool DxDdiGetStagedConstant(uint32_t slot, uint32_t reg, float out[4]);

// Wraps every IDirect3D8 the back end creates from now on (null: no wrapping); the procedure
// takes the new interface and returns the one to use in its place, which owns the first. When
// no device holds Direct3D the current interface is dropped, so that the next load is wrapped.
using DxDdiWrapProc = void* (*)(void* direct3d8);
void DxDdiSetDirect3DWrapper(DxDdiWrapProc wrap);

// The platform's window-message hook (see Dx9DdiSetMessageHook); null restores the platform's.
using DxDdiMessageHook = intptr_t (*)(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void DxDdiSetMessageHook(DxDdiMessageHook hook);
// The clock of the frame limiter and the slow-frame rule, in 100-ns units (null: the system's).
void DxDdiSetClock(uint64_t (*clock)());
// The path the binding would load "d3d8.dll" from now.
bool DxDdiLibraryPath(wchar_t* path, uint32_t capacity);

// The slow-frame rule: a frame interval above 40 ms sets the flag, below 28 ms clears it,
// anything from 28 to 40 ms keeps it.
inline bool DxDevSlowFrameStep(bool slow, uint64_t elapsedMs) {
    if (elapsedMs > 40) return true;
    if (elapsedMs < 28) return false;
    return slow;
}
