// Evt: the event system (prefix Evt): event contexts and their scheduler (the client's main
// loop), typed event handlers and dispatch, event queues and EvtPost, event timers on the
// simulated clock, OS input as events, and recording and playback of a run.
// Threads: handlers, timers, registration and the input queries belong to the thread that
// runs the context (the current property set's context). EvtPost, EvtSignal, EvtQuit and
// the wake calls may come from any thread. Locks: the scheduler lock guards the heap, wake
// times, the quit flag and the state count; each queue has its own lock; handler lists and
// timers are used without locks by the context's thread.
#pragma once

#include <cstdint>
#include <string>

struct EvtContext;

// Event types 0..41 (types 0..38 reach handlers; 39 is the timer message type; 40 and 41
// are internal).
enum EvtType : uint32_t {
    kEvtActivateApp = 0,
    kEvtTime = 1,
    kEvtFrame = 2,
    kEvtChar = 3,
    kEvtTimeBase = 4,
    kEvtCursorShown = 5,
    kEvtShutdown = 6,
    kEvtFrameCheck = 7,
    kEvtDriverNotice = 8,
    kEvtApp1 = 9,
    kEvtImeCandidateChange = 15,
    kEvtImeCandidateClose = 16,
    kEvtImeCandidateOpen = 17,
    kEvtImeChar = 18,
    kEvtImeState = 19,
    kEvtImeReading = 20,
    kEvtImeReadingClose = 21,
    kEvtImeNotice = 22,
    kEvtImeComposition = 23,
    kEvtKeyDown = 25,
    kEvtKeyUp = 26,
    kEvtFocusLost = 27,
    kEvtMouseRelative = 28,
    kEvtButtonDown = 29,
    kEvtMouseLeave = 30,
    kEvtMouseMove = 31,
    kEvtButtonUp = 32,
    kEvtWheel = 33,
    kEvtWindowMove = 34,
    kEvtPosted = 35,
    kEvtFocusGained = 36,
    kEvtWindowSize = 37,
    kEvtTimerMsg = 39,
    kEvtMarker = 40,
    kEvtFrameCheckWords = 41,
    kEvtTypeCount = 42,
    kEvtHandlerTypes = 39, // handler lists may be registered for types below this
};

constexpr uint32_t kEvtSizeVar = 0xFFFFFFFFu;
// The payload size of a type in the recording format (kEvtSizeVar for variable sizes).
uint32_t EvtTypeSize(uint32_t type);

// Flags of EvtMessage.
enum : uint32_t {
    kEvtMsgReplayed = 1,
    kEvtMsgLive = 2,
};

struct EvtFrameRecord {
    uint32_t check1;
    uint32_t check2;
    uint32_t longestWait; // milliseconds
    uint32_t now;         // millisecond clock of the current run
};

// What a handler receives for one dispatch; read-only except the stop word.
struct EvtMessage {
    uint32_t flags;
    uint32_t type;
    uint32_t size;
    uint32_t* stop;             // store non-zero to end the walk after this handler
    EvtFrameRecord* frame;      // event 2 only
};

using EvtHandler = void (*)(const EvtMessage* msg, const void* payload);

// Payload of event 4: followed by `size` bytes of the start record.
struct EvtTimeBasePayload {
    uint32_t fileTimeLow;
    uint32_t fileTimeHigh;
    uint32_t ms;
    uint32_t size;
};
static_assert(sizeof(EvtTimeBasePayload) == 16, "event 4 header is 16 bytes");

// Header of a posted event (type 35), followed by `size` bytes.
struct EvtPostHeader {
    uint32_t code;
    uint32_t word;
    uint32_t size;
};
static_assert(sizeof(EvtPostHeader) == 12, "posted header is 12 bytes");

// Payload of a timer callback.
struct EvtTimerPayload {
    uint32_t arg;
    float seconds;
    uint32_t ms;
    uint32_t zero;
};

// Payload of key events 25/26 and character events 3/18.
struct EvtKeyPayload {
    uint32_t code;
    uint32_t flags;
    uint32_t modifiers;
};
// Payload of mouse events 28, 29, 31, 32, 33.
struct EvtMousePayload {
    uint32_t button; // button, wheel delta, or 5 for moves
    uint32_t flags;
    float x;
    float y;
    uint32_t mask;
    uint32_t modifiers;
};
static_assert(sizeof(EvtMousePayload) == 24, "mouse payload is 24 bytes");

// Context flags (EvtFlag).
enum : uint32_t {
    kEvtFlagInteractive = 0x1,
    kEvtFlagPlayback = 0x4,
    kEvtFlagEndAtEof = 0x10,
    kEvtFlagTimeBase = 0x40,
    kEvtFlagShutdownSeen = 0x80,
    kEvtFlagReplayed = 0x100,
    kEvtFlagLive = 0x200,
    kEvtFlagUnpaced = 0x1000,
};

// Start and end of the loop.
void EvtStart(EvtHandler startHandler, uint32_t startSize, const void* startRecord,
              const wchar_t* gameRecordFile);
// Replays a recording. Returns 0 (and logs why) when the file cannot be used; nothing is
// started then.
int EvtPlaybackStart(EvtHandler startHandler, const wchar_t* file);
// Checks a recording as EvtPlaybackStart does, starting nothing: 0 (and the reason logged, a
// refusal also on standard error) when it cannot be replayed. The client asks before it
// starts anything of its own, so a refused replay opens no window. `options`, when given,
// receives the option text of the recording's run identity (outside data: the caller checks it).
int EvtPlaybackCheck(const wchar_t* file, std::string* options);

// ---- frame checks of a replay
// Payload of event 7: the recorded check words, then this run's.
struct EvtFrameCheckPayload {
    uint32_t recorded1;
    uint32_t recorded2;
    uint32_t now1;
    uint32_t now2;
};
static_assert(sizeof(EvtFrameCheckPayload) == 16, "event 7 payload is 16 bytes");

// What the last replay found: frames replayed, frames whose check words differ from the
// recording's, and the first of those (1-based; 0 when none).
struct EvtReplaySummary {
    uint32_t frames;
    uint32_t differing;
    uint32_t firstDiffering;
};
// The handler of event 7 every playback context has: counts differing frames and logs the
// first. Any thread may read the summary once the replay has ended.
void EvtReplayCheckHandler(const EvtMessage* msg, const void* payload);
void EvtReplayGetSummary(EvtReplaySummary* out);
// The frames dispatched so far by the current context (the frame being dispatched counts).
uint32_t EvtFrameNumber();

// ---- the run identity: the first record of every recording
// A posted record (type 35) with a code of its own that no handler acts on, written ahead of
// every dispatched event: which build made the recording (SHA-256 of the executable's
// bytes), the start options as text lines "name=value" (never the password) and the run's
// 32-byte secret, the key of its deterministic cryptographic draws. A second record with
// its own code holds the device's back end and window size once the device exists.
constexpr uint32_t kEvtRunIdentityCode = 0x7E524931u;
constexpr uint32_t kEvtRunDeviceCode = 0x7E524932u;
constexpr uint32_t kEvtRunIdentityVersion = 1;
constexpr uint32_t kEvtRunSecretSize = 32;

struct EvtRunIdentityHead {
    uint32_t version;
    uint8_t build[32];
    uint8_t secret[kEvtRunSecretSize];
    uint32_t optionsSize; // the option text follows
};
static_assert(sizeof(EvtRunIdentityHead) == 72, "run identity head is 72 bytes");

struct EvtRunDevicePayload {
    uint32_t backEnd;
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(EvtRunDevicePayload) == 12, "run device record is 12 bytes");

enum EvtRunIdentityStatus : uint32_t {
    kEvtRunIdentityOk = 0,
    kEvtRunIdentityMissing = 1, // the first record is not a run identity
    kEvtRunIdentityDamaged = 2, // it is one, but its length, version or option size is wrong
};

struct EvtRunIdentityView {
    EvtRunIdentityHead head;
    const uint8_t* options; // into the caller's data
    uint32_t recordSize;    // bytes of the whole record, type byte and length included
};

// Reads the run identity from the records of a recording (after its 8-byte header).
uint32_t EvtRunIdentityParse(const uint8_t* records, uint32_t size, EvtRunIdentityView* out);
// SHA-256 of this executable's bytes (read once); 0 when the file cannot be read.
int EvtRunBuildIdentity(uint8_t out[32]);
// The option text the next EvtStart with a game-record file writes into its identity (the
// caller leaves the password out). Copied; null or 0 bytes clears it.
void EvtSetRunOptions(const void* text, uint32_t size);
// The bytes of the start record that a recording never keeps (the password, a 16-bit text):
// the recording holds '*' for each of its characters and zeros after them, the live run still
// receives them. For every later EvtStart with a game-record file; size 0 clears it.
void EvtSetRecordedWipe(uint32_t offset, uint32_t size);
// The draw procedure of a recorded or replayed run (for CptSetDrawProc): secret draws made on
// its context's thread come from a keyed generator over the run secret, in the same order in
// the recording and its replay. 0 (nothing drawn) elsewhere.
int EvtRunDraw(void* out, uint32_t length);
// Called once the device exists: a recording keeps the device's back end and window size;
// a replay ends (logged) when the recorded device differs from this one.
void EvtRecordRunDevice(uint32_t backEnd, uint32_t width, uint32_t height);
int EvtIsPlayback();
// 1 when the current thread's context is being recorded or replayed: work done beside it
// (file loads, decodes) must land in the same frame in both, so its modules finish it before
// they go on (lock-step). 0 without a context.
int EvtIsLockStep();
void EvtQuit();
void EvtShutdown();
void EvtSetFrameLimit(uint32_t fps);
void EvtSetMapId(uint32_t mapId);
void EvtSetEndCallback(void (*callback)());
void EvtSetUnpacedPlayback();

EvtContext* EvtContextCurrent();
uint32_t EvtContextFlags(EvtContext* c);
void EvtContextWake(EvtContext* c);
void EvtContextWakeAt(EvtContext* c, uint32_t time);

// The poll procedure of the worker pool: one scheduler pass.
uint32_t EvtSchedulerTick(uint32_t now, uint32_t worker);

// Handlers.
void EvtHandlerRegister(uint32_t type, EvtHandler handler, int32_t priority);
void EvtHandlerUnregister(uint32_t type, EvtHandler handler);

// Posting from any thread; 0 when the queue is closed (the loop is ending) or the record
// would not fit its 16-bit length.
int EvtPost(EvtContext* c, uint32_t word, uint32_t code, const void* payload, uint32_t size);
// Job completion marker (recorded; holds a replay until the same job completes).
void EvtSignal(EvtContext* c, uint32_t jobId);
// 1 when a recorded or replayed context's run may see the job as complete: its marker has been
// dispatched (in the recording, the frame after which the job's work was delivered; in a replay
// the same frame). Always 1 for any other context, whose runs see completions as they come.
int EvtJobDelivered(EvtContext* c, uint32_t jobId);
// 1 when the context is recorded or replayed (the lock-step of EvtIsLockStep), for callers on
// any thread that hold the context.
int EvtContextIsLockStep(EvtContext* c);
// Frames the context has dispatched (0 for none or no context).
uint32_t EvtContextFrameCount(EvtContext* c);

// One-shot timers on the context clock.
void EvtTimerAdd(EvtHandler callback, uint32_t arg, float delaySeconds);
void EvtTimerRemove(EvtHandler callback, uint32_t arg);

// Input state as dispatched.
int EvtKeyIsDown(uint32_t keyCode);
int EvtKeyIsToggled(uint32_t keyCode);
int EvtMouseButtonIsDown(uint32_t button);
void EvtGetWindowSize(uint32_t* width, uint32_t* height);
void EvtGetTextInputState(uint32_t* word1, uint32_t* word2);
void EvtSetTextInputState(uint32_t word1, uint32_t word2);
int EvtLockCursor(uint32_t button);
