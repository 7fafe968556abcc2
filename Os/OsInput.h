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
    uint32_t reserved; // 0, or the block token of a record built by the input-method filter
};
static_assert(sizeof(OsMessageRecord) == 20, "OsMessageRecord is 20 bytes");

// Kinds of OsInputRecord.
enum OsInputKind : uint32_t {
    kOsInputChar = 0,
    kOsInputDevice = 1,
    kOsInputApp0 = 2,
    kOsInputApp1 = 3,
    kOsInputImeCandidateChange = 4, // extra: block token of a candidate record
    kOsInputImeCandidateOpen = 5,   // extra: block token of a candidate record
    kOsInputImeCandidateClose = 6,
    kOsInputImeChar = 7,
    kOsInputImeState = 8,
    kOsInputImeReading = 9,         // extra: block token of a reading record
    kOsInputImeReadingClose = 10,
    kOsInputImeNotice = 11,
    kOsInputImeComposition = 12,    // extra: block token of a composition record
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

// Window messages that the input-method layer posts to the game window. Those that carry a
// data block hold its token (see OsInputBlockAttach) in lparam; a message whose record the
// input-method filter built (composition, candidate list, reading) holds it in the reserved
// word.
enum : uint32_t {
    kOsMsgImeNotify = 0x282,         // WM_IME_NOTIFY
    kOsMsgImeReading = 0x8002,       // reading record
    kOsMsgImeChar = 0x8003,          // a re-posted character
    kOsMsgImeRecord = 0x8004,        // a complete OsInputRecord
    kOsMsgImeComposition = 0x8005,   // composition record
    kOsMsgImeCandidateOpen = 0x8006, // candidate record
    kOsMsgImeCandidateChange = 0x8007,
    kOsMsgImeCandidateClose = 0x8008,
    kOsMsgImeReadingShow = 0x8009,   // reading record
    kOsMsgImeReadingClose = 0x800A,
};

// Data blocks of input-method records. The header words are little-endian u32; the data
// follows the header in the same block. Candidate and reading records are built in place;
// the composition record is sent to the event system with one more word (text plus run
// bytes) after its header.
struct OsImeCandidateHeader {
    uint32_t layout;      // 1: candidates shown in a row
    uint32_t count;       // candidates in the whole list
    uint32_t numbering;   // 1: candidates are numbered from 1, 0: from 0
    int32_t selection;    // selected index, -1 for none
    uint32_t first;       // index of the first candidate shown
    uint32_t pageSize;
    uint32_t strings;     // strings that follow, each zero-terminated
    uint32_t stringBytes; // their size in bytes
};
static_assert(sizeof(OsImeCandidateHeader) == 32, "candidate record header is 8 words");
constexpr uint32_t kOsImeCandidateMax = 10;        // strings per page
constexpr uint32_t kOsImeStringMax = 255;          // characters looked at per string
constexpr uint32_t kOsImeCandidateBlockSize = 32 + kOsImeCandidateMax * 256 * 2; // 5,152

struct OsImeReadingHeader {
    uint32_t layout;    // 1 horizontal, 0 vertical
    uint32_t length;    // characters
    int32_t errorPos;   // first wrong character, -1 for none
    uint32_t dataBytes; // 4 per character: u16 character, u16 zero
};
static_assert(sizeof(OsImeReadingHeader) == 16, "reading record header is 4 words");

struct OsImeCompositionHeader {
    uint32_t start;     // composition start and end, as character positions in the text
    uint32_t end;
    uint32_t caret;
    uint32_t composing;
    uint32_t interim;
    uint32_t runCount;
    uint32_t textBytes; // including the terminating zero
    uint32_t runBytes;  // 12 per run
};
static_assert(sizeof(OsImeCompositionHeader) == 32, "composition record header is 8 words");

struct OsImeRun {
    uint32_t start;
    uint32_t end;
    uint32_t attribute; // 0 .. 6
};
static_assert(sizeof(OsImeRun) == 12, "attribute run is 3 words");

struct OsPumpState {
    uint32_t quit; // 1 when the message taken was WM_QUIT
};

// Hands a window message to the input-method filter, then queues it; returns the filter's
// answer for the window procedure (1: do not pass the message to the default handling).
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
// One step of the message pump: 0 when no message waits, else 1 (state->quit set for WM_QUIT).
int OsInputPumpMessage(OsPumpState* state);
// 1 when the calling thread's message queue holds anything a peek may take or handle (posted,
// sent, input, paint and timer messages, the quit request); the pump asks it before peeking.
int OsInputMessageWaiting();
// The calling thread's next message (a Win32 MSG) peeked without removing it (1 when one was
// there) or taken (the fetch's result), in the wide form, or in the ANSI form on a Windows 9x
// family system: taken in the ANSI form, a typed character outside the system's ANSI code page
// would reach the window as '?'.
int OsInputPeekMessage(void* msg);
int OsInputGetMessage(void* msg);

// Data blocks of input-method records ride on 32-bit words of the queue (lparam, extra), so
// they are handed over as tokens. Attach takes ownership of a MemAlloc block and gives its
// token (0 when the table is full: the caller still owns the block). Take gives the block
// back to the caller and forgets the token; a token that is not live gives null. A block
// whose message is dropped unread is freed by the compaction.
uint32_t OsInputBlockAttach(void* block);
void* OsInputBlockTake(uint32_t token);

// The input-method layer, called up through this table (it is set when that layer starts).
// Every function may be left null.
struct OsInputImeHooks {
    // Sees every game-window message before it is queued and may rewrite the record; returns
    // 1 when the window procedure must not pass the message to the default handling.
    int (*filter)(OsMessageRecord* message);
    // Input-method messages (0x51, 0x10D .. 0x10F, 0x281, 0x282, 0x8002) and the private
    // records 0x8004 .. 0x800A; 1 when out was filled.
    int (*translate)(const OsMessageRecord* message, OsInputRecord* out);
    int (*translatePrivate)(const OsMessageRecord* message, OsInputRecord* out);
    // Told before a focus change of the game window is reported (1 gained, 0 lost).
    void (*focus)(uint32_t gained);
    // The message pump: peek without removing (msg is a MSG); take the next message and say
    // whether it must be neither translated nor dispatched. Both return the system's answer.
    int (*peek)(void* msg);
    int (*get)(void* msg, uint32_t* noDispatch);
    // Forwarding entries of the edit control and the candidate window.
    void (*setText)(const wchar_t* text, uint32_t count);
    void (*setSelection)(uint32_t caret, uint32_t start, uint32_t end);
    void (*setCaretRect)(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void (*pressPage)(uint32_t down);
};
// Sets (or with null clears) the input-method layer; the table is copied.
void OsInputSetImeHooks(const OsInputImeHooks* hooks);

// Forwarding entries to the input-method layer (no effect without one).
void OsInputPressPageDown();
void OsInputPressPageUp();
void OsInputImeSetText(const wchar_t* text, uint32_t count);
void OsInputImeSetSelection(uint32_t caret, uint32_t start, uint32_t end);
void OsInputImeSetCaretRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Relative mouse mode: the cursor hidden and held in the centre of its clip rectangle.
int OsInputLockCursor();
void OsInputUnlockCursor();

// Direct key-state queries (only the codes named at each are allowed).
int OsInputIsKeyDown(KeyCode code);    // 0 Alt, 1 Ctrl, 2 Shift, 21 Space, 30 Right
int OsInputIsShiftDown(KeyCode code);  // 2
int OsInputIsCapsLockOn(KeyCode code); // 5
