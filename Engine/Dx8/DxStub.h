// DxStub: the stub back end (back-end type 4, prefix DxStub) and its recording mode for tests.
//
// Normal mode: DdiStubExecute answers 7 (failure) to every block, so the automatic back-end
// choice never takes it and a device opened on it fails.
//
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
// Threads: main thread only (the renderer's), no lock. The log and hooks are process-wide.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <cstdint>
#include <functional>

// Entry point of the stub back end.
uint32_t DdiStubExecute(uint32_t deviceSlot, uint32_t byteCount, const void* records);
// Registers DdiStubExecute as back-end type 4.
void DxStubRegister();

// ---- Recording mode ------------------------------------------------------------------------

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
