// The window-message queue and its translation into input records.
#include "Os/OsInput.h"
#include "Os/OsCmd.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"
#include "Os/OsTest.h"

#include <cstring>
#include <vector>

namespace {

// Crash reports name a failed check by its source name and this file's line: these checks
// have no fixed number of their own.
const char kSource[] = "OsInput";

// The 32-bit value is sign-extended, which is how Windows widens a window handle on a 64-bit
// system, so FromHwnd followed by ToHwnd gives the same handle back.
HWND ToHwnd(uint32_t value) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}

uint32_t FromHwnd(void* window) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

// A byte queue of equal-sized records, the size being fixed by the first Push. Bytes from readPos
// to the end are unread. closeMark is the offset of the latest WM_CLOSE posted, or -1; saved holds
// the queue sizes seen by the last two compactions, and toggle says whose turn it is. All of these
// count from the start of bytes, so whatever removes bytes at the front must move them too.
struct MessageQueue {
    std::vector<uint8_t> bytes;
    uint32_t recordSize = 0;
    uint32_t readPos = 0;
    int32_t closeMark = -1;
    uint32_t saved[2] = {0, 0};
    uint32_t toggle = 0;

    MessageQueue() { bytes.reserve(4096); }

    void Reset() {
        bytes.clear();
        readPos = 0;
        closeMark = -1;
        saved[0] = saved[1] = 0;
    }

    void Push(const void* data, uint32_t size) {
        ED_ASSERT(size != 0, kSource, __LINE__);
        if (recordSize == 0) recordSize = size;
        ED_ASSERT(size == recordSize, kSource, __LINE__);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }

    bool Pop(void* out, uint32_t size) {
        if (recordSize == 0) return false;
        ED_ASSERT(size == recordSize, kSource, __LINE__);
        if (bytes.size() < readPos + static_cast<size_t>(recordSize)) return false;
        std::memcpy(out, bytes.data() + readPos, recordSize);
        readPos += recordSize;
        // Once the last record is read the queue starts again at offset 0. Reset must clear the
        // marks along with the bytes, or they would point into records queued later; recordSize
        // and toggle carry on.
        if (readPos >= bytes.size()) Reset();
        return true;
    }
};

MessageQueue s_queue;

// buttonsDown has one bit per button number from ButtonOf. mouseTracking is true while a leave
// notice is on order, and savedPos and centre are screen coordinates set on entering relative
// mode.
struct InputState {
    uint32_t buttonsDown = 0;
    bool mouseTracking = false;
    bool relativeMode = false;
    POINT savedPos{};
    POINT centre{};
};

InputState s_input;

OsInputImeHooks s_ime{};

// The data blocks of input-method records, by token: generation << 16 | (slot + 1). The
// generation is never 0, so small lparam values (0, 1, 2, ...) are never live tokens.
struct BlockSlot {
    void* block = nullptr;
    uint16_t generation = 0;
};

// Slots are reused but not removed, so each keeps its generation and an old token cannot match a
// new block until the generation wraps round. Blocks still attached at exit are freed by the
// destructor.
struct BlockTable {
    std::vector<BlockSlot> slots;
    std::vector<uint32_t> freeSlots;
    uint32_t live = 0;

    ~BlockTable() {
        for (BlockSlot& s : slots) {
            if (s.block) MemFree(s.block);
        }
    }
};

// The token's low half holds slot + 1, so the highest usable slot is 0xFFFE, stored as 0xFFFF.
constexpr uint32_t kBlockSlotMax = 0xFFFF;

BlockTable s_blocks;

// The block token a message carries: a record that the input-method filter built rides in
// the reserved word; the private messages hold theirs in lparam. 0 for none.
uint32_t BlockOf(const OsMessageRecord& m) {
    if (m.reserved != 0) return m.reserved;
    switch (m.message) {
    case kOsMsgImeReading:
    case kOsMsgImeRecord:
    case kOsMsgImeComposition:
    case kOsMsgImeCandidateOpen:
    case kOsMsgImeCandidateChange:
    case kOsMsgImeReadingShow:
        return m.lparam;
    default:
        return 0;
    }
}

// For a message that nobody will translate. Taking the block first kills its token, so a second
// call for the same message finds nothing and frees nothing.
void FreeBlockOf(const OsMessageRecord& m) {
    if (uint32_t token = BlockOf(m)) {
        if (void* block = OsInputBlockTake(token)) MemFree(block);
    }
}

int16_t Lo16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
int16_t Hi16(uint32_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

// The first button pressed takes the capture and the last one released gives it up: left down
// makes the mask 1, right down 5, left up 4, right up 0. The bit is cleared before ReleaseCapture
// so that the resulting WM_CAPTURECHANGED is seen as our own release and yields no record.
void ButtonChange(HWND hwnd, uint32_t button, bool down) {
    if (down) {
        if (s_input.buttonsDown == 0) SetCapture(hwnd);
        s_input.buttonsDown |= 1u << button;
    } else {
        s_input.buttonsDown &= ~(1u << button);
        if (s_input.buttonsDown == 0) ReleaseCapture();
    }
}

// Windows sends a double click in place of the second press, so it must count as a press too;
// otherwise the following release would have no partner. For the extra buttons the high word of
// wparam picks the number: 1 gives 3, anything else gives 4.
bool ButtonOf(uint32_t message, uint32_t wparam, uint32_t* button, bool* down, bool* dbl) {
    *dbl = false;
    switch (message) {
    case WM_LBUTTONDOWN: *button = 0; *down = true; return true;
    case WM_LBUTTONDBLCLK: *button = 0; *down = true; *dbl = true; return true;
    case WM_LBUTTONUP: *button = 0; *down = false; return true;
    case WM_MBUTTONDOWN: *button = 1; *down = true; return true;
    case WM_MBUTTONDBLCLK: *button = 1; *down = true; *dbl = true; return true;
    case WM_MBUTTONUP: *button = 1; *down = false; return true;
    case WM_RBUTTONDOWN: *button = 2; *down = true; return true;
    case WM_RBUTTONDBLCLK: *button = 2; *down = true; *dbl = true; return true;
    case WM_RBUTTONUP: *button = 2; *down = false; return true;
    case WM_XBUTTONDOWN: *button = Hi16(wparam) == 1 ? 3 : 4; *down = true; return true;
    case WM_XBUTTONDBLCLK: *button = Hi16(wparam) == 1 ? 3 : 4; *down = true; *dbl = true; return true;
    case WM_XBUTTONUP: *button = Hi16(wparam) == 1 ? 3 : 4; *down = false; return true;
    default: return false;
    }
}

} // namespace

intptr_t OsInputPostMessage(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    OsMessageRecord rec{FromHwnd(window), message, static_cast<uint32_t>(wparam),
                        static_cast<uint32_t>(lparam), 0};
    // The filter runs before the push because it may rewrite the record. The offset is taken after
    // it, so the close mark stays right even if the filter queues records of its own.
    int answer = s_ime.filter ? s_ime.filter(&rec) : 0;
    uint32_t offset = static_cast<uint32_t>(s_queue.bytes.size());
    s_queue.Push(&rec, sizeof rec);
    if (message == WM_CLOSE) s_queue.closeMark = static_cast<int32_t>(offset);
    return answer;
}

uint32_t OsInputBlockAttach(void* block) {
    ED_ASSERT(block != nullptr, kSource, __LINE__);
    BlockTable& t = s_blocks;
    uint32_t slot;
    if (!t.freeSlots.empty()) {
        slot = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        if (t.slots.size() >= kBlockSlotMax) return 0;
        slot = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    BlockSlot& s = t.slots[slot];
    // The generation moves on at each attach and skips 0 when it wraps. The first block in slot 0
    // gets token 0x00010001; after it is taken, the next block in that slot gets 0x00020001.
    s.generation = static_cast<uint16_t>(s.generation == 0xFFFF ? 1 : s.generation + 1);
    s.block = block;
    ++t.live;
    return (static_cast<uint32_t>(s.generation) << 16) | (slot + 1);
}

void* OsInputBlockTake(uint32_t token) {
    BlockTable& t = s_blocks;
    uint32_t slot = (token & 0xFFFF) - 1;
    uint32_t generation = token >> 16;
    // A zero low half would make slot wrap to 0xFFFFFFFF, so it is refused along with generation
    // 0. Between a take and the next attach the generation still matches, which is why the null
    // block is tested as well.
    if ((token & 0xFFFF) == 0 || generation == 0 || slot >= t.slots.size()) return nullptr;
    BlockSlot& s = t.slots[slot];
    if (s.block == nullptr || s.generation != generation) return nullptr;
    void* block = s.block;
    s.block = nullptr;
    t.freeSlots.push_back(slot);
    --t.live;
    return block;
}

uint32_t OsInputBlockCount() {
    return s_blocks.live;
}

void OsInputSetImeHooks(const OsInputImeHooks* hooks) {
    s_ime = hooks ? *hooks : OsInputImeHooks{};
}

void OsInputPressPageDown() {
    if (s_ime.pressPage) s_ime.pressPage(1);
}

void OsInputPressPageUp() {
    if (s_ime.pressPage) s_ime.pressPage(0);
}

void OsInputImeSetText(const wchar_t* text, uint32_t count) {
    if (s_ime.setText) s_ime.setText(text, count);
}

void OsInputImeSetSelection(uint32_t caret, uint32_t start, uint32_t end) {
    if (s_ime.setSelection) s_ime.setSelection(caret, start, end);
}

void OsInputImeSetCaretRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (s_ime.setCaretRect) s_ime.setCaretRect(left, top, right, bottom);
}

// Goes round the filter and the close mark: the record is queued exactly as given.
int OsInputPostRecord(const OsMessageRecord* record) {
    ED_ASSERT(record != nullptr, kSource, __LINE__);
    s_queue.Push(record, sizeof *record);
    return 1;
}

int OsInputRead(OsInputRecord* record) {
    ED_ASSERT(record != nullptr, kSource, __LINE__);
    OsMessageRecord msg;
    // Messages that yield nothing are used up here, but their side effects still happen. The
    // record may have been partly written on the way, so it means something only when 1 is
    // returned.
    while (s_queue.Pop(&msg, sizeof msg)) {
        if (OsInputTranslate(&msg, record)) return 1;
    }
    return 0;
}

uint32_t OsInputQueueBytes() {
    return static_cast<uint32_t>(s_queue.bytes.size() - s_queue.readPos);
}

// Translation also acts: it closes the window, takes or releases the capture, orders leave notices
// and recentres the cursor. These therefore happen when a message is read, in queue order, and not
// when it was posted.
int OsInputTranslate(const OsMessageRecord* m, OsInputRecord* out) {
    HWND hwnd = ToHwnd(m->window);
    const uint32_t wp = m->wparam;
    const uint32_t lp = m->lparam;
    switch (m->message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        // The input method has taken this key; the text it makes arrives in other messages.
        if (wp == VK_PROCESSKEY) return 0;
        KeyCode code = kKeyUnknown;
        OsKeyFromMessage(wp, lp, &code);
        // Alt+Enter and Alt+F4 presses yield no record, though the releases of those keys still
        // do.
        if (m->message == WM_SYSKEYDOWN && (code == kKeyEnter || code == kKeyF4)) return 0;
        bool down = m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN;
        out->kind = down ? kOsInputKeyDown : kOsInputKeyUp;
        out->code = code;
        // Bit 30 of lparam is the key's previous state. Windows sets it on every key release, so a
        // key-up record carries the repeat flag too.
        out->flags = (lp & (1u << 30)) ? kOsInputRepeat : 0;
        return 1;
    }
    case WM_CHAR:
    case WM_APP + 3: {
        uint32_t ch = wp & 0xFFFF;
        // Control characters are dropped: Enter, Tab and Backspace (0x0D, 0x09, 0x08) reach the
        // reader only as key records.
        if (ch < 0x20 || ch == 0x7F) return 0;
        out->kind = m->message == WM_CHAR ? kOsInputChar : kOsInputImeChar;
        out->code = ch;
        out->flags = (lp & (1u << 30)) ? kOsInputRepeat : 0;
        return 1;
    }
    case WM_MOUSEMOVE: {
        // A leave notice is delivered once per request, so WM_MOUSELEAVE clears the flag and the
        // next move orders another. A refused request leaves the flag false and is tried again on
        // the next move.
        if (!s_input.mouseTracking) {
            TRACKMOUSEEVENT tme{};
            tme.cbSize = sizeof tme;
            tme.dwFlags = TME_LEAVE;
            tme.hwndTrack = hwnd;
            s_input.mouseTracking = TrackMouseEvent(&tme) != FALSE;
        }
        out->kind = kOsInputMouseMove;
        // In relative mode x and y are the distance from the centre, measured on the screen: with
        // the centre at (400, 300), a cursor at (410, 295) gives 10 and -5. Putting the cursor
        // back makes the next distance start from zero.
        if (s_input.relativeMode) {
            POINT pt{Lo16(lp), Hi16(lp)};
            if (!ClientToScreen(hwnd, &pt)) return 0;
            out->x = pt.x - s_input.centre.x;
            out->y = pt.y - s_input.centre.y;
            SetCursorPos(s_input.centre.x, s_input.centre.y);
        } else {
            out->x = Lo16(lp);
            out->y = Hi16(lp);
        }
        return 1;
    }
    case WM_MOUSELEAVE:
        *out = OsInputRecord{};
        out->kind = kOsInputMouseLeave;
        s_input.mouseTracking = false;
        return 1;
    case WM_CAPTURECHANGED:
        // No buttons held means ButtonChange released the capture itself. Otherwise something else
        // took it, and the mask is cleared so that the next press captures again.
        if (s_input.buttonsDown == 0) return 0;
        s_input.buttonsDown = 0;
        out->kind = kOsInputCaptureLost;
        return 1;
    case WM_MOUSEWHEEL: {
        // Wheel messages carry screen coordinates, unlike the other mouse messages, so they are
        // converted to match. The turn is signed: a high word of 0xFF88 is -120 and is stored as
        // 0xFFFFFF88.
        POINT pt{Lo16(lp), Hi16(lp)};
        if (!ScreenToClient(hwnd, &pt)) return 0;
        out->kind = kOsInputWheel;
        out->x = pt.x;
        out->y = pt.y;
        out->code = static_cast<uint32_t>(static_cast<int32_t>(Hi16(wp)));
        return 1;
    }
    case WM_MOVE:
        out->kind = kOsInputMove;
        out->x = Lo16(lp);
        out->y = Hi16(lp);
        return 1;
    case WM_SIZE:
        out->kind = kOsInputSize;
        out->x = Lo16(lp);
        out->y = Hi16(lp);
        return 1;
    case WM_ACTIVATE:
        out->kind = kOsInputActivate;
        // Only the low word tells active from inactive; the high word holds the minimised state
        // and must not count.
        out->code = (wp & 0xFFFF) != 0 ? 1 : 0;
        return 1;
    case WM_ACTIVATEAPP:
        out->kind = kOsInputActivateApp;
        out->code = wp;
        return 1;
    case WM_SETFOCUS:
        if (s_ime.focus) s_ime.focus(1);
        out->kind = kOsInputFocusGained;
        return 1;
    case WM_KILLFOCUS:
        if (s_ime.focus) s_ime.focus(0);
        out->kind = kOsInputFocusLost;
        return 1;
    case WM_INPUTLANGCHANGE:
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case kOsMsgImeReading:
        // With a layer installed, any block the message carries becomes that layer's concern.
        // Without one it is freed here, since no one else would take it.
        if (s_ime.translate) return s_ime.translate(m, out);
        FreeBlockOf(*m);
        return 0;
    case kOsMsgImeRecord:
    case kOsMsgImeComposition:
    case kOsMsgImeCandidateOpen:
    case kOsMsgImeCandidateChange:
    case kOsMsgImeCandidateClose:
    case kOsMsgImeReadingShow:
    case kOsMsgImeReadingClose:
        if (s_ime.translatePrivate) return s_ime.translatePrivate(m, out);
        FreeBlockOf(*m);
        return 0;
    case WM_TIMER:
        out->kind = kOsInputTimer;
        return 1;
    case WM_DEVICECHANGE:
        if (wp != 0x8000 && wp != 0x8004) return 0;
        out->kind = kOsInputDevice;
        out->code = wp == 0x8000 ? 1 : 0;
        return 1;
    case WM_APP:
        out->kind = kOsInputApp0;
        return 1;
    case WM_APP + 1:
        out->kind = kOsInputApp1;
        return 1;
    default:
        break;
    }
    uint32_t button = 0;
    bool down = false, dbl = false;
    if (ButtonOf(m->message, wp, &button, &down, &dbl)) {
        out->kind = down ? kOsInputButtonDown : kOsInputButtonUp;
        out->x = Lo16(lp);
        out->y = Hi16(lp);
        out->code = button;
        out->flags = dbl ? 1 : 0;
        ButtonChange(hwnd, button, down);
        return 1;
    }
    // Input-method messages and everything else yield no record here.
    return 0;
}

// The two saved sizes take turns, so each call sees the size from two calls earlier. One 20-byte
// record queued and left unread: call 1 saves 20 in saved[1], call 2 saves 20 in saved[0], and
// call 3 finds saved[1] = 20 and drops it. Records already read go at the next call.
int OsInputCompact(void* window) {
    MessageQueue& q = s_queue;
    q.toggle ^= 1;
    uint32_t cut = q.readPos > q.saved[q.toggle] ? q.readPos : q.saved[q.toggle];
    q.saved[q.toggle] = static_cast<uint32_t>(q.bytes.size());
    if (cut == 0) return 0;
    if (cut > q.bytes.size()) cut = static_cast<uint32_t>(q.bytes.size());
    // Records dropped unread give back the data blocks they carry.
    if (q.recordSize == sizeof(OsMessageRecord)) {
        // Starts at readPos because earlier records were already popped and their blocks handed on
        // with them.
        for (uint32_t pos = q.readPos; pos + sizeof(OsMessageRecord) <= cut; pos += q.recordSize) {
            OsMessageRecord m;
            std::memcpy(&m, q.bytes.data() + pos, sizeof m);
            FreeBlockOf(m);
        }
    }
    q.bytes.erase(q.bytes.begin(), q.bytes.begin() + cut);
    int destroyed = 0;
    if (q.closeMark >= 0) {
        if (static_cast<uint32_t>(q.closeMark) < cut) {
            q.closeMark = -1;
            if (window) DestroyWindow(static_cast<HWND>(window));
            destroyed = 1;
        } else {
            q.closeMark -= static_cast<int32_t>(cut);
        }
    }
    // Offsets follow the bytes that moved down: with a cut of 20, a saved size of 60 becomes 40,
    // and one inside the removed part becomes 0.
    auto down = [cut](uint32_t& v) { v = v > cut ? v - cut : 0; };
    down(q.readPos);
    down(q.saved[0]);
    down(q.saved[1]);
    return destroyed;
}

int OsInputMessageWaiting() {
    // The high word holds the kinds of message now in the queue: posted and sent messages,
    // input, paint, timers and the quit request. An empty peek costs far more under Wine (two
    // round trips to its server and a yield of the time slice, several milliseconds on a busy
    // machine), and the main loop asks on every run.
    return HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0 ? 1 : 0;
}

int OsInputPeekMessage(void* msg) {
    ED_ASSERT(msg != nullptr, kSource, __LINE__);
    MSG* m = static_cast<MSG*>(msg);
    if (!OsInputMessageWaiting()) return 0;
    // The peek can still find nothing after a positive status, because sent messages are handled
    // inside it, so its own result is what counts.
    return OsIsAnsiSystem ? PeekMessageA(m, nullptr, 0, 0, PM_NOREMOVE) : PeekMessageW(m, nullptr, 0, 0, PM_NOREMOVE);
}

int OsInputGetMessage(void* msg) {
    ED_ASSERT(msg != nullptr, kSource, __LINE__);
    MSG* m = static_cast<MSG*>(msg);
    return OsIsAnsiSystem ? GetMessageA(m, nullptr, 0, 0) : GetMessageW(m, nullptr, 0, 0);
}

// The peek comes first because taking a message would block on an empty queue. When nothing waits,
// state is left untouched. WM_QUIT makes the fetch return 0 and the pump return 1 with quit set; a
// failed fetch returns -1 and gives 0.
int OsInputPumpMessage(OsPumpState* state) {
    ED_ASSERT(state != nullptr, kSource, __LINE__);
    MSG msg{};
    int waiting = s_ime.peek ? s_ime.peek(&msg) : OsInputPeekMessage(&msg);
    if (!waiting) return 0;
    uint32_t noDispatch = 0;
    // Cleared so that the quit test sees only what the fetch wrote, not the peeked message.
    msg = MSG{};
    int got = s_ime.get ? s_ime.get(&msg, &noDispatch) : OsInputGetMessage(&msg);
    state->quit = got == 0 && msg.message == WM_QUIT ? 1 : 0;
    // A fetch that failed ends this pass of the pump instead of spinning on it.
    if (got <= 0) return state->quit;
    if (!noDispatch) {
        // Outside code run by the dispatch may switch the floating-point unit to another
        // precision: the pump puts the precision it had back.
        const uint32_t precision = OsGetFpuPrecision();
        TranslateMessage(&msg);
        // Dispatched in the form it was taken in: a window of the other form gets it converted.
        if (OsIsAnsiSystem)
            DispatchMessageA(&msg);
        else
            DispatchMessageW(&msg);
        OsSetFpuPrecision(precision);
    }
    return 1;
}

int OsInputLockCursor() {
    if (s_input.relativeMode) return 1;
    POINT pos;
    RECT clip;
    // Both queries come before any change, so a failure leaves the cursor and the mode as they
    // were.
    if (!GetCursorPos(&pos) || !GetClipCursor(&clip)) return 0;
    s_input.savedPos = pos;
    s_input.centre.x = (clip.left + clip.right) / 2;
    s_input.centre.y = (clip.top + clip.bottom) / 2;
    SetCursorPos(s_input.centre.x, s_input.centre.y);
    // ShowCursor keeps a counter, not a switch. The relativeMode tests here and in
    // OsInputUnlockCursor keep each hide paired with one show, however often either is called.
    ShowCursor(FALSE);
    s_input.relativeMode = true;
    return 1;
}

void OsInputUnlockCursor() {
    if (!s_input.relativeMode) return;
    SetCursorPos(s_input.savedPos.x, s_input.savedPos.y);
    ShowCursor(TRUE);
    s_input.relativeMode = false;
}

int OsInputIsRelativeMode() {
    return s_input.relativeMode ? 1 : 0;
}

int OsInputIsKeyDown(KeyCode code) {
    int vk = 0;
    switch (code) {
    case kKeyAlt: vk = VK_MENU; break;
    case kKeyCtrl: vk = VK_CONTROL; break;
    case kKeyShift: vk = VK_SHIFT; break;
    case kKeySpace: vk = VK_SPACE; break;
    case kKeyRight: vk = VK_RIGHT; break;
    default: EdErrorAssertFailed("", kSource, __LINE__);
    }
    // Reads the key as it is now, even if its message has not been taken yet; the top bit means
    // held down.
    return (GetAsyncKeyState(vk) & 0x8000) ? 1 : 0;
}

int OsInputIsShiftDown(KeyCode code) {
    ED_ASSERT(code == kKeyShift, kSource, __LINE__);
    // GetKeyState follows the messages this thread has taken, so the answer fits the input being
    // handled.
    return (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0;
}

int OsInputIsCapsLockOn(KeyCode code) {
    ED_ASSERT(code == kKeyCapsLock, kSource, __LINE__);
    // The low bit is the lock's on or off state; the top bit would only tell whether the key is
    // held.
    return (GetKeyState(VK_CAPITAL) & 1) ? 1 : 0;
}
