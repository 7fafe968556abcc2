// OS input as events: pumps window messages, converts the OS input records into events on
// the context's input queue, and keeps the input state as the OS reported it and as it
// was dispatched.
#include "Evt/EvtInternal.h"
#include "Evt/EvtLocal.h"

#include "Base/rtl/Mem.h"

#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Crash reports name a failed check by its source name and this file's line: these checks
// have no fixed number of their own.
const char kSource[] = "EvtOs";


// Gives the pixel column as a fraction of the window width, so column 400 of 800 gives 0.5.
// Nothing is clamped: a pixel left of the window gives a negative value. A zero width gives 0
// instead of a division by zero.
float UnitX(int32_t px) {
    return g_evtOsSide.width == 0 ? 0.0f : static_cast<float>(px) / static_cast<float>(g_evtOsSide.width);
}

// Turns the axis over, since pixel rows count down and the result counts up. The + 1 puts the
// bottom row exactly at 0: with height 600, row 599 gives 0 and row 0 gives about 0.998.
float UnitY(int32_t py) {
    return g_evtOsSide.height == 0 ? 0.0f : 1.0f - static_cast<float>(py + 1) / static_cast<float>(g_evtOsSide.height);
}

void Append(EvtQueue* q, uint32_t type, const void* payload, uint32_t size) {
    EvtQueueAppend(q, type, size, payload, 0, nullptr);
}

// The button mask comes from the caller, not from g_evtOsSide, because lost capture reports 0
// while the stored mask is still in use.
void AppendMouse(EvtQueue* q, uint32_t type, uint32_t button, uint32_t flags, float x, float y,
                 uint32_t mask) {
    EvtMousePayload p{button, flags, x, y, mask, g_evtOsSide.modifiers};
    Append(q, type, &p, sizeof p);
}

void AppendKey(EvtQueue* q, uint32_t type, uint32_t code, uint32_t flags) {
    EvtKeyPayload p{code, flags, g_evtOsSide.modifiers};
    Append(q, type, &p, sizeof p);
}

void SetPosition(const OsInputRecord* rec) {
    g_evtOsSide.x = UnitX(rec->x);
    g_evtOsSide.y = UnitY(rec->y);
}

// Copies word i (bytes 4 * i to 4 * i + 3) instead of casting, so the payload needs no particular
// alignment. There is no length here to check against; the caller must know that the word exists.
uint32_t Word(const void* payload, uint32_t i) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(payload) + 4 * i, 4);
    return v;
}

float Float(const void* payload, uint32_t i) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(payload) + 4 * i, 4);
    return v;
}

// Input-method records: the block behind the record's token becomes the event's payload
// (its header words, then as many data bytes as the header's count word says) and is freed.
// A block shorter than its header claims raises nothing.
void AppendImeBlock(EvtQueue* q, uint32_t type, uint32_t token, uint32_t head, uint32_t countWord) {
    void* block = OsInputBlockTake(token);
    if (block == nullptr) {
        EvtHostLog(2, "Input-method record %u has no data", type);
        return;
    }
    const uint32_t have = MemSize(block);
    // The count word is the last word of the header (word 7 of 32 bytes, word 3 of 16), so this
    // test must come before it is read.
    if (have < head) {
        EvtHostLog(2, "Input-method record %u is shorter than its header", type);
        MemFree(block);
        return;
    }
    const uint32_t data = Word(block, countWord);
    // Summed in 64 bits: with a head of 32, a count of 0xFFFFFFF0 would wrap to 16 in 32 bits and
    // pass.
    if (static_cast<uint64_t>(head) + data > have) {
        EvtHostLog(2, "Input-method record %u claims %u bytes beyond its block", type, data);
        MemFree(block);
        return;
    }
    // The queue copies both parts into its chunk before returning, so the block can be freed at
    // once, also when the queue refuses the record.
    EvtQueueAppend(q, type, head, block, data, static_cast<const uint8_t*>(block) + head);
    MemFree(block);
}

// The composition record carries the size of its data (text plus runs) as a ninth word.
void AppendComposition(EvtQueue* q, uint32_t token) {
    void* block = OsInputBlockTake(token);
    if (block == nullptr) {
        EvtHostLog(2, "Input-method record %u has no data", static_cast<uint32_t>(kEvtImeComposition));
        return;
    }
    const uint32_t have = MemSize(block);
    OsImeCompositionHeader h;
    if (have >= sizeof h) std::memcpy(&h, block, sizeof h);
    // The header is filled only when the block is long enough, so each use of it depends on that
    // same size test. The two lengths are added in 64 bits to keep a large pair from wrapping.
    const uint64_t data = have >= sizeof h ? static_cast<uint64_t>(h.textBytes) + h.runBytes : 0;
    if (have < sizeof h || sizeof h + data > have || data > 0xFFFFFFFFu) {
        EvtHostLog(2, "Input-method composition record does not match its block");
        MemFree(block);
        return;
    }
    // Room for a 32-byte header and the size word at offset 32. If OsImeCompositionHeader changes
    // size, both numbers must change with it.
    uint8_t head[36];
    std::memcpy(head, block, sizeof h);
    const uint32_t size = static_cast<uint32_t>(data);
    std::memcpy(head + 32, &size, 4);
    EvtQueueAppend(q, kEvtImeComposition, sizeof head, head, size,
                   static_cast<const uint8_t*>(block) + sizeof h);
    MemFree(block);
}

} // namespace

EvtOsSide g_evtOsSide;
// Runs behind g_evtOsSide by whatever is still queued: EvtInputTrack updates it from event
// payloads. The two text words are the exception, being written directly.
EvtDispatchSide g_evtOsSeen;

// For keys and buttons the OS-side state changes first and the event is built from it, so a press
// already carries its own bit and a release no longer does. One record may raise no event, one or
// several.
void EvtOsConvert(OsInputRecord* rec, EvtQueue* q) {
    switch (rec->kind) {
    case kOsInputChar:
    case kOsInputImeChar: {
        EvtKeyPayload p{rec->code & 0xFFFF, rec->flags, g_evtOsSide.modifiers};
        Append(q, rec->kind == kOsInputChar ? kEvtChar : kEvtImeChar, &p, sizeof p);
        break;
    }
    case kOsInputApp0: Append(q, kEvtDriverNotice, nullptr, 0); break;
    case kOsInputApp1: Append(q, kEvtApp1, nullptr, 0); break;
    case kOsInputImeCandidateChange:
        AppendImeBlock(q, kEvtImeCandidateChange, rec->extra, 32, 7);
        break;
    case kOsInputImeCandidateOpen:
        AppendImeBlock(q, kEvtImeCandidateOpen, rec->extra, 32, 7);
        break;
    case kOsInputImeReading: AppendImeBlock(q, kEvtImeReading, rec->extra, 16, 3); break;
    case kOsInputImeComposition: AppendComposition(q, rec->extra); break;
    case kOsInputImeCandidateClose: Append(q, kEvtImeCandidateClose, nullptr, 0); break;
    case kOsInputImeState: {
        uint32_t p[3] = {0, rec->code, rec->flags};
        // Stored at conversion, so EvtGetTextInputState can return the new words before the event
        // below is dispatched.
        g_evtOsSeen.text1 = rec->code;
        g_evtOsSeen.text2 = rec->flags;
        Append(q, kEvtImeState, p, sizeof p);
        break;
    }
    case kOsInputImeReadingClose: Append(q, kEvtImeReadingClose, nullptr, 0); break;
    case kOsInputImeNotice: {
        uint32_t p[3] = {static_cast<uint32_t>(rec->x), rec->code, rec->flags};
        Append(q, kEvtImeNotice, p, sizeof p);
        break;
    }
    case kOsInputKeyDown:
        if (rec->code >= kKeyCodeCount) break;
        g_evtOsSide.keys.set(rec->code);
        // Key codes from 0 to kKeyShift are modifiers, and each one's bit is its code: code 1 sets
        // 0x2. There is no test for a key already held, so a repeated press raises another event.
        if (rec->code <= kKeyShift) g_evtOsSide.modifiers |= 1u << rec->code;
        AppendKey(q, kEvtKeyDown, rec->code, rec->flags);
        break;
    case kOsInputKeyUp:
        if (rec->code >= kKeyCodeCount) break;
        // A release without a known press is dropped, such as one that arrives after deactivation
        // has already released the keys.
        if (!g_evtOsSide.keys.test(rec->code)) {
            if (rec->code != kKeyPrintScreen) break;
            // The OS reports only the release of Print Screen.
            g_evtOsSide.keys.set(rec->code);
            AppendKey(q, kEvtKeyDown, rec->code, 0);
        }
        g_evtOsSide.keys.reset(rec->code);
        if (rec->code <= kKeyShift) g_evtOsSide.modifiers &= ~(1u << rec->code);
        AppendKey(q, kEvtKeyUp, rec->code, rec->flags);
        break;
    case kOsInputFocusLost: Append(q, kEvtFocusLost, nullptr, 0); break;
    case kOsInputButtonDown: {
        // Buttons are 0 to 4; the move events below use 5 as their button value.
        if (rec->code > 4) break;
        uint32_t bit = 1u << rec->code;
        if (g_evtOsSide.buttons & bit) break;
        float x;
        if (g_evtOsSide.relLock != 0) {
            // With the cursor locked, the record's position is not used: x is sent as infinity, y
            // is the last stored one, and the stored position stays as it was.
            x = std::numeric_limits<float>::infinity();
        } else {
            SetPosition(rec);
            x = g_evtOsSide.x;
        }
        g_evtOsSide.buttons |= bit;
        AppendMouse(q, kEvtButtonDown, rec->code, rec->flags, x, g_evtOsSide.y, g_evtOsSide.buttons);
        break;
    }
    case kOsInputMouseLeave: Append(q, kEvtMouseLeave, nullptr, 0); break;
    case kOsInputMouseMove:
        if (g_evtOsSide.relLock != 0) {
            // Under the lock the record holds a displacement, so it is scaled but not offset, and
            // y only changes sign: 8 pixels right in a width of 800 gives 0.01. The stored
            // position is left alone.
            float dx = g_evtOsSide.width == 0 ? 0.0f : static_cast<float>(rec->x) / static_cast<float>(g_evtOsSide.width);
            float dy = g_evtOsSide.height == 0 ? 0.0f : -static_cast<float>(rec->y) / static_cast<float>(g_evtOsSide.height);
            AppendMouse(q, kEvtMouseRelative, 5, 0, dx, dy, g_evtOsSide.buttons);
        } else {
            float x = UnitX(rec->x), y = UnitY(rec->y);
            // A move that lands on the stored position raises nothing.
            if (x == g_evtOsSide.x && y == g_evtOsSide.y) break;
            g_evtOsSide.x = x;
            g_evtOsSide.y = y;
            AppendMouse(q, kEvtMouseMove, 5, 0, x, y, g_evtOsSide.buttons);
        }
        break;
    case kOsInputButtonUp: {
        if (rec->code > 4) break;
        uint32_t bit = 1u << rec->code;
        if (!(g_evtOsSide.buttons & bit)) break;
        if (g_evtOsSide.relLock & bit) {
            // relLock has one bit for each button that holds the lock. With mask 3, releasing
            // button 0 leaves 2, and releasing button 1 then gives 0 and unlocks the cursor.
            g_evtOsSide.relLock &= ~bit;
            if (g_evtOsSide.relLock == 0) {
                EvtOsReleaseCursor(q);
            } else {
                uint32_t shown = 1;
                Append(q, kEvtCursorShown, &shown, 4);
            }
        } else if (g_evtOsSide.relLock == 0) {
            // Reached only if no lock was in force; otherwise the release below reports the
            // position stored before the lock.
            SetPosition(rec);
        }
        g_evtOsSide.buttons &= ~bit;
        AppendMouse(q, kEvtButtonUp, rec->code, 0, g_evtOsSide.x, g_evtOsSide.y, g_evtOsSide.buttons);
        break;
    }
    case kOsInputCaptureLost:
        if (g_evtOsSide.relLock != 0) EvtOsReleaseCursor(q);
        // Releases every held button on the OS's behalf. The mask is cleared only after the loop,
        // which reads it; a late button-up record then finds its bit clear and is dropped.
        for (uint32_t b = 0; b <= 4; ++b) {
            if (g_evtOsSide.buttons & (1u << b)) AppendMouse(q, kEvtButtonUp, b, 0, g_evtOsSide.x, g_evtOsSide.y, 0);
        }
        g_evtOsSide.buttons = 0;
        break;
    case kOsInputWheel:
        if (g_evtOsSide.relLock != 0) break;
        SetPosition(rec);
        AppendMouse(q, kEvtWheel, rec->code, 0, g_evtOsSide.x, g_evtOsSide.y, g_evtOsSide.buttons);
        break;
    case kOsInputMove: {
        int32_t p[2] = {rec->x, rec->y};
        Append(q, kEvtWindowMove, p, sizeof p);
        break;
    }
    case kOsInputActivateApp: {
        uint32_t active = rec->code != 0 ? 1 : 0;
        Append(q, kEvtActivateApp, &active, 4);
        break;
    }
    case kOsInputActivate:
        if (rec->code == 0) {
            // Each held key gets a release with no modifiers, so no key stays down while the
            // window is inactive. Mouse buttons are not touched here.
            for (uint32_t k = 0; k < kKeyCodeCount; ++k) {
                if (!g_evtOsSide.keys.test(k)) continue;
                EvtKeyPayload p{k, 0, 0};
                Append(q, kEvtKeyUp, &p, sizeof p);
            }
            g_evtOsSide.keys.reset();
            g_evtOsSide.modifiers = 0;
        }
        break;
    case kOsInputFocusGained: Append(q, kEvtFocusGained, nullptr, 0); break;
    case kOsInputSize: {
        // Negative sizes become 0 before the unsigned conversion, which would turn -1 into
        // 4294967295.
        g_evtOsSide.width = static_cast<uint32_t>(rec->x < 0 ? 0 : rec->x);
        g_evtOsSide.height = static_cast<uint32_t>(rec->y < 0 ? 0 : rec->y);
        uint32_t p[2] = {g_evtOsSide.width, g_evtOsSide.height};
        Append(q, kEvtWindowSize, p, sizeof p);
        break;
    }
    default:
        // Device changes and timers raise nothing.
        break;
    }
}

// Pumps the messages first, then converts the records until none is left. A quit message ends only
// the pumping; records that can still be read are converted before the shutdown event.
void EvtOsPump(EvtQueue* q) {
    OsPumpState state{0};
    bool ended = false;
    while (OsInputPumpMessage(&state)) {
        if (state.quit) {
            ended = true;
            break;
        }
    }
    OsInputRecord rec{};
    while (OsInputRead(&rec)) {
        EvtOsConvert(&rec, q);
        // Cleared so that no field of one record carries over into the next.
        rec = OsInputRecord{};
    }
    // Must come last: appending kEvtShutdown closes the queue, and later appends are refused.
    if (ended) EvtQueueAppend(q, kEvtShutdown, 0, nullptr, 0, nullptr);
}

// Brings the dispatched side up to date from an event's payload. The word numbers follow the field
// order of EvtKeyPayload and EvtMousePayload, so these must change together. Relative moves fall
// to the default, which keeps their displacements out of the stored position.
void EvtInputTrack(uint32_t type, const void* payload) {
    switch (type) {
    case kEvtKeyDown:
    case kEvtKeyUp: {
        uint32_t code = Word(payload, 0);
        if (code < kKeyCodeCount) g_evtOsSeen.keys.set(code, type == kEvtKeyDown);
        g_evtOsSeen.modifiers = Word(payload, 2);
        break;
    }
    case kEvtButtonDown:
    case kEvtMouseMove:
    case kEvtButtonUp:
    case kEvtWheel:
        g_evtOsSeen.x = Float(payload, 2);
        g_evtOsSeen.y = Float(payload, 3);
        g_evtOsSeen.buttons = Word(payload, 4);
        break;
    case kEvtWindowSize:
        g_evtOsSeen.width = Word(payload, 0);
        g_evtOsSeen.height = Word(payload, 1);
        break;
    default:
        break;
    }
}

// Answers from the dispatched side, so a key whose press is still queued counts as up.
int EvtKeyIsDown(uint32_t keyCode) {
    ED_ASSERT(keyCode < kKeyCodeCount, kSource, __LINE__);
    return g_evtOsSeen.keys.test(keyCode) ? 1 : 0;
}

// Asks the OS directly, so the answer may be ahead of the events dispatched so far.
int EvtKeyIsToggled(uint32_t keyCode) {
    ED_ASSERT(keyCode < kKeyCodeCount, kSource, __LINE__);
    return OsInputIsCapsLockOn(keyCode);
}

int EvtMouseButtonIsDown(uint32_t button) {
    ED_ASSERT(button <= 4, kSource, __LINE__);
    return (g_evtOsSeen.buttons >> button) & 1;
}

void EvtGetWindowSize(uint32_t* width, uint32_t* height) {
    *width = g_evtOsSeen.width;
    *height = g_evtOsSeen.height;
}

void EvtGetTextInputState(uint32_t* word1, uint32_t* word2) {
    *word1 = g_evtOsSeen.text1;
    *word2 = g_evtOsSeen.text2;
}

void EvtSetTextInputState(uint32_t word1, uint32_t word2) {
    g_evtOsSeen.text1 = word1;
    g_evtOsSeen.text2 = word2;
}

// The caller must be acting on a dispatched press. The button may have been released since then
// with that event still queued, so the OS side is tested too: a lock taken after the release would
// have no button-up left to end it.
int EvtOsLockCursor(uint32_t button, EvtQueue* q) {
    ED_ASSERT(button <= 4 && g_evtOsSeen.buttons != 0, kSource, __LINE__);
    if (!(g_evtOsSide.buttons & (1u << button))) return 0;
    if (!OsInputLockCursor()) return 0;
    g_evtOsSide.relLock |= 1u << button;
    uint32_t shown = 0;
    Append(q, kEvtCursorShown, &shown, 4);
    return 1;
}

// Drops the lock for all buttons at once, whichever of them took it, and queues the cursor's
// return as an event.
void EvtOsReleaseCursor(EvtQueue* q) {
    OsInputUnlockCursor();
    g_evtOsSide.relLock = 0;
    uint32_t shown = 1;
    Append(q, kEvtCursorShown, &shown, 4);
}

int EvtLockCursor(uint32_t button) {
    EvtContext* c = EvtContextCurrent();
    // During playback the lock is refused before the real cursor is touched.
    if (c->flags & kEvtFlagPlayback) return 0;
    return EvtOsLockCursor(button, &c->input);
}
