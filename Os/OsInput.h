// OsInput: OS input messages and input records (prefix OsInput, source name "OsInput").
// The game window's procedure copies every window message into one process-wide queue;
// the event system reads it back as device-neutral OsInputRecords. Also: relative mouse
// mode, a few direct key-state queries and one step of the main loop's message pump.
// Threads: everything here runs on the thread of the interactive event context (which
// also owns the window); nothing is locked.
#pragma once

#include <cstdint>

#include "Os/OsKey.h"

// One queued window message. The window handle is kept as its 32-bit value (window handles
// are 32-bit values on every Windows).
struct OsMessageRecord {
    uint32_t window;
    uint32_t message;
    uint32_t wparam;
    uint32_t lparam;
    uint32_t reserved; // always 0
};
static_assert(sizeof(OsMessageRecord) == 20, "OsMessageRecord is 20 bytes");

// Kinds of OsInputRecord.
enum OsInputKind : uint32_t {
    kOsInputChar = 0,
    kOsInputDevice = 1,
    kOsInputApp0 = 2,
    kOsInputApp1 = 3,
    kOsInputImeChar = 7,
    kOsInputImeState = 8,
    kOsInputKeyDown = 13,
    kOsInputKeyUp = 14,
    kOsInputFocusLost = 15,
    kOsInputButtonDown = 16,
    kOsInputMouseLeave = 17,
    kOsInputMouseMove = 18,
    kOsInputButtonUp = 19,
    kOsInputCaptureLost = 20,
    kOsInputWheel = 21,
    kOsInputMove = 22,
    kOsInputActivateApp = 23,
    kOsInputActivate = 24,
    kOsInputFocusGained = 25,
    kOsInputSize = 26,
    kOsInputTimer = 27,
};

// A device-neutral input record. Words that a kind does not set keep the caller's values.
struct OsInputRecord {
    uint32_t kind;
    int32_t x;
    int32_t y;
    uint32_t code;
    uint32_t flags;
    uint32_t extra;
};
static_assert(sizeof(OsInputRecord) == 24, "OsInputRecord is 24 bytes");

constexpr uint32_t kOsInputRepeat = 0x4000; // flags: the key was already down

struct OsPumpState {
    uint32_t quit; // 1 when the message taken was WM_QUIT
};

// Queues a window message; returns the answer for the window procedure (0).
intptr_t OsInputPostMessage(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Queues a prepared message record; returns 1.
int OsInputPostRecord(const OsMessageRecord* record);
// Pops and translates queued messages until one yields a record (1) or none is left (0).
int OsInputRead(OsInputRecord* record);
// Translates one message; 1 when out was filled, 0 when the message yields nothing.
int OsInputTranslate(const OsMessageRecord* message, OsInputRecord* out);
// Once per presented frame: drops what has stayed unread since two compactions. Returns 1
// when that dropped a queued close request (and the window was destroyed).
int OsInputCompact(void* window);
// Unread bytes in the message queue.
uint32_t OsInputQueueBytes();
// One step of the message pump: 0 when no message waits, else 1 (state->quit set for WM_QUIT).
int OsInputPumpMessage(OsPumpState* state);

// Relative mouse mode: the cursor hidden and held in the centre of its clip rectangle.
int OsInputLockCursor();
void OsInputUnlockCursor();
int OsInputIsRelativeMode();

// Direct key-state queries (only the codes named at each are allowed).
int OsInputIsKeyDown(KeyCode code);    // 0 Alt, 1 Ctrl, 2 Shift, 21 Space, 30 Right
int OsInputIsShiftDown(KeyCode code);  // 2
int OsInputIsCapsLockOn(KeyCode code); // 5
