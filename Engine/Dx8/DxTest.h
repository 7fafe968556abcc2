// DxTest: the test hooks of the Direct3D 8 back end: what tests see of its devices, the sources
// they install in place of the system's, and the stub back end's recording mode. The hooks on the
// back end's own records are in DxLocalTest.h.
#pragma once

#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxStub.h"
#include "Engine/Gr/GrDdi.h"

#include <cstdint>
#include <functional>

// ---- Devices ----------------------------------------------------------------------------------

// The number of device slots the back end holds (for tests: 0 once every device is gone).
uint32_t DxDdiSlotCount();
// The thread the back end is bound to, 0 when none.
uint32_t DxDdiOwnerThread();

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

// ---- The stub back end --------------------------------------------------------------------------

// Registers DdiStubExecute as back-end type 4.
void DxStubRegister();

// ---- Recording mode ------------------------------------------------------------------------

// Recording mode (DxStubRecordBegin .. DxStubRecordEnd) turns the stub into a scriptable test
// peer for the renderer and everything built on it:
//   - Log: every block handed over (device slot, byte count, answer) and every record in it
//     (code, size, payload words after the 8-byte header, answer), in arrival order. Pointer
//     fields appear as one word on the 32-bit build and two on the 64-bit build; read them
//     with DxStubRecordPointer. A block whose records do not tile it exactly (a size word below
//     8, not a multiple of 4, or past the end) is logged up to the fault, with a record of code
//     DxStubMalformed, and answered GrDdiInternal.
//   - Script: each record answers 0 unless a scripted answer for its code is pending
//     (DxStubScriptAnswer); a block answers what its last record answered.
//   - Hooks: a function registered for a code (DxStubOnCode) runs for every record of that code,
//     inside the flush, after the record is logged. It receives the record, the device slot and
//     the callback table of the device's create record, may call any callback, may append
//     records to the device (GrDeviceAppendCommand: they land in the next buffer), may write
//     through the record's pointers (window, capability and display-mode outputs) and may
//     change the answer.
//
// Main thread only (the renderer's), no lock. The log and hooks are process-wide.

constexpr uint32_t DxStubMalformed = 0xFFFFFFFFu; // log code of a record that broke its block
constexpr uint32_t DxStubAnyCode = 0xFFFFFFFEu;   // script and hook code matching every record

// Starts recording with an empty log, no script and no hooks; the callback tables seen so far
// are kept. Ending it returns the stub to answering 7; the log stays readable until the next
// begin.
void DxStubRecordBegin();
void DxStubRecordEnd();
bool DxStubIsRecording();

struct DxStubBlock {
    uint32_t slot;        // device slot (object id; 0 for direct queries)
    uint32_t bytes;       // byte count handed over
    uint32_t firstRecord; // index of its first record in the record log
    uint32_t recordCount;
    uint32_t answer;
};

struct DxStubRecord {
    uint32_t block; // index in the block log
    uint32_t slot;
    uint32_t code;  // DxStubMalformed for a record that broke its block
    uint32_t size;  // the record's size word
    uint32_t wordCount;
    const uint32_t* words; // payload after the header; valid until the log changes
    uint32_t answer;
};

uint32_t DxStubBlockCount();
DxStubBlock DxStubGetBlock(uint32_t index);
uint32_t DxStubRecordCount();
DxStubRecord DxStubGetRecord(uint32_t index);
// Payload word i of a record (0 past its end).
uint32_t DxStubWord(const DxStubRecord& record, uint32_t i);
// The pointer-sized field at a byte offset of the record (header included), or null past its end.
const void* DxStubRecordPointer(const DxStubRecord& record, uint32_t byteOffset);
// Records of a code so far (DxStubAnyCode: all).
uint32_t DxStubCountCode(uint32_t code);
// The index of the first record of a code at or after start, or -1.
int32_t DxStubFindRecord(uint32_t code, uint32_t start = 0);
// Empties the log (the script and hooks stay).
void DxStubLogClear();

// The next `times` records of a code answer `answer` (times 0: every later one). Entries of one
// code are used in the order they were added.
void DxStubScriptAnswer(uint32_t code, uint32_t answer, uint32_t times = 1);

// What a hook receives for one record.
struct DxStubCall {
    uint32_t slot;
    const GrDdiCommand* record;         // the record in the buffer being handed over
    const GrDdiCallbacks* callbacks;   // from the device's create record (null if none seen)
    uint32_t answer;                   // the scripted answer; the hook may change it
    uint32_t recordIndex;              // its index in the record log
};
using DxStubHook = std::function<void(DxStubCall& call)>;

// Runs the hook for every later record of the code (replacing an earlier hook of that code);
// an empty function removes it.
void DxStubOnCode(uint32_t code, DxStubHook hook);

// The callback table received in the last create record for a device slot, or null.
const GrDdiCallbacks* DxStubCallbacks(uint32_t slot);
