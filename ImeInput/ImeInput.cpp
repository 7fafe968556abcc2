// The input-method layer: engine choice, input-language tracking, the message filter, the
// composition state, translation into OS input records, commands and the message pump.
//
// Engines: IMM (the program's own input context on the game window) or, on Windows 6 and
// later with a layout that is not an IMM input method, the text store (Ctf). A change of
// input language (0x51) switches between them while the framework is available.
#include "ImeInput/ImeLocal.h"

#include "Base/rtl/Mem.h"
#include "Ctf/CtfApi.h"
#include "Ed/EdError.h"
#include "ImeInput/ImeTest.h"

#include <algorithm>
#include <cstring>

namespace {

// Crash reports name a failed check by its source name and this file's line: these checks
// have no fixed number of their own.
const char kSource[] = "ImeInput";

} // namespace

namespace ime {

namespace {

// The one state of the layer, shared by the calls below and by the identification code. It has no
// lock, so it belongs to a single thread.
State s_state;
ImeImmTable s_loaded{};
ImeImmTable s_installed{};
bool s_useInstalled = false;

} // namespace

State& St() {
    return s_state;
}

// The table is chosen on each call, so an installed one takes effect at once. A reference kept
// across Install would still name the old choice.
const ImeImmTable& Imm() {
    return s_useInstalled ? s_installed : s_loaded;
}

// The result must go back through Release while St().window is unchanged, as both calls use that
// window.
HIMC Context() {
    const ImeImmTable& t = Imm();
    return t.getContext ? t.getContext(St().window) : nullptr;
}

// Accepts null, so callers can pair it with Context without testing for a missing context.
void Release(HIMC context) {
    const ImeImmTable& t = Imm();
    if (context && t.releaseContext) t.releaseContext(St().window, context);
}

ImeImmTable& Loaded() {
    return s_loaded;
}

// The table is copied, so the caller's own may go away. Null returns to the loaded table.
void Install(const ImeImmTable* table) {
    s_useInstalled = table != nullptr;
    s_installed = table ? *table : ImeImmTable{};
}

} // namespace ime

using namespace ime;

namespace {

// The values of WM_INPUTLANGCHANGE, WM_CHAR, the three WM_IME composition messages,
// WM_IME_SETCONTEXT and WM_IME_NOTIFY.
constexpr uint32_t kMsgInputLangChange = 0x51;
constexpr uint32_t kMsgChar = 0x102;
constexpr uint32_t kMsgStartComposition = 0x10D;
constexpr uint32_t kMsgEndComposition = 0x10E;
constexpr uint32_t kMsgComposition = 0x10F;
constexpr uint32_t kMsgSetContext = 0x281;
constexpr uint32_t kMsgNotify = 0x282;

// Keys that an input method may keep to itself: {Ctrl down, Shift down, key code}. The lookup
// below halves the row range in a way that never reaches some of the rows (Ctrl+8, Ctrl+Y,
// Ctrl+Space, Ctrl+Delete, Shift+F7, Ctrl+Shift+F10); those keys are dispatched as before.
struct ImeKey {
    uint8_t ctrl;
    uint8_t shift;
    uint8_t key;
};
// The order of the rows is part of the behaviour: ImeKeyMatches halves this range as it stands, so
// sorting or inserting rows changes which keys are found.
constexpr ImeKey kImeKeys[19] = {
    {1, 0, 0x08}, {1, 0, 0x38}, {1, 0, 0x59}, {1, 0, 0x20}, {1, 0, 0x2E}, {0, 0, 0x5D}, {0, 0, 0x71},
    {0, 0, 0x72}, {0, 0, 0x73}, {0, 0, 0x74}, {0, 1, 0x75}, {1, 0, 0x76}, {0, 1, 0x76}, {0, 1, 0x77},
    {1, 0, 0x78}, {1, 0, 0x79}, {1, 1, 0x79}, {1, 0, 0x7A}, {1, 0, 0x7B},
};

// Narrows to one row, then compares the modifiers on that row alone. Key 0x78 probes rows 9, 14,
// 11, 12 and 13 and ends with e at 14, the row for Ctrl with 0x78.
bool ImeKeyMatches(uint32_t key, uint32_t ctrl, uint32_t shift) {
    uint32_t d = 0, e = 19;
    for (;;) {
        uint32_t m = d + (e - d) / 2;
        if (m == d) break;
        if (kImeKeys[m].key >= key) e = m;
        else d = m;
    }
    // e is still 19 when the key lies above the probed rows; the bound must be tested before the
    // row is read.
    return e < 19 && kImeKeys[e].key == key && kImeKeys[e].ctrl == ctrl && kImeKeys[e].shift == shift;
}

void LoadImeLibrary() {
    State& s = St();
    const ImeImmTable& t = Imm();
    // The old pointers are dropped before the load, because loading unloads the library they point
    // into.
    s.getReading = nullptr;
    s.showReading = nullptr;
    s.libraryLoaded = false;
    wchar_t name[MAX_PATH] = {};
    HKL hkl = reinterpret_cast<HKL>(static_cast<uintptr_t>(s.layout));
    if (t.wide && t.getImeFileNameW) {
        UINT n = t.getImeFileNameW(hkl, name, MAX_PATH);
        name[n < MAX_PATH ? n : MAX_PATH - 1] = 0;
    }
    if (name[0] && t.loadImeLibrary) {
        s.libraryLoaded = t.loadImeLibrary(name, &s.getReading, &s.showReading) != 0;
    }
    // Identify accepts more methods when getReading is set, so its cached answer no longer holds
    // after this.
    s.identity.valid = false;
}

// Tracks the input language of a keyboard layout word; with loadLibrary the input method's
// own library is loaded first, so that its identity is known.
void TrackLayout(uint32_t layout, bool loadLibrary) {
    State& s = St();
    // Start calls this before setting started, so the first call derives everything even if the
    // layout equals the zeroed state.
    const bool changed = layout != s.layout || !s.started;
    // Must precede the library load and Identify, which both read the layout from the state.
    s.layout = layout;
    if (loadLibrary) LoadImeLibrary();
    if (!changed) return;
    s.identity.valid = false;
    s.numbering = 1;
    const uint32_t lang = layout & 0xFFFF;
    // A language word holds the primary language in its low 10 bits and the sublanguage above:
    // 0x0404 splits into 4 and 1, 0x0804 into 4 and 2.
    const uint32_t primary = lang & 0x3FF;
    const uint32_t sub = (lang >> 10) & 0x3F;
    if (primary == 18) {
        s.kind = kImeKindKorean;
        s.layoutFlag = 0;
    } else if (primary == 17) {
        s.kind = kImeKindJapanese;
        s.layoutFlag = 1;
    } else if (primary == 4) {
        s.layoutFlag = 1;
        if (sub == 1) {
            s.kind = kImeKindTraditionalChinese;
            // Layout 0xE0060404 gives 6 here and switches the numbering off; other Traditional
            // Chinese methods keep the 1 set above.
            if (((layout >> 16) & 0x1FFF) == 6) s.numbering = 0;
        } else if (sub == 2) {
            s.kind = kImeKindSimplifiedChinese;
            if (Identify().identified) s.layoutFlag = 0;
        } else {
            s.kind = kImeKindNone;
        }
    } else {
        s.kind = kImeKindNone;
    }
    uint32_t cp = 0;
    // LOCALE_RETURN_NUMBER makes the call write a binary number instead of text, while the size
    // still counts wide characters: 2 for these four bytes.
    if (GetLocaleInfoW(lang, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                       reinterpret_cast<LPWSTR>(&cp), sizeof cp / sizeof(wchar_t)) == 0) {
        cp = 0;
    }
    // The lead byte table follows the code page and is rebuilt only when that changes. A code page
    // of 0 clears all 256 entries.
    if (cp != s.codePage) {
        s.codePage = cp;
        for (uint32_t b = 0; b < 256; ++b) {
            s.leadBytes[b] = cp && IsDBCSLeadByteEx(cp, static_cast<BYTE>(b)) ? 1 : 0;
        }
    }
}

// Reduces the input method to a small number for the state record, 0 when it is not recognized.
// Traditional Chinese uses the layout word alone; Simplified Chinese uses subId, which a file name
// may have replaced.
uint32_t SubMode() {
    State& s = St();
    if (s.kind == kImeKindTraditionalChinese) {
        const uint32_t v = (s.layout >> 16) & 0x1FFF;
        if (v >= 1 && v <= 9) return v;
        // Continues the range after 9: 31 becomes 10 and 32 becomes 11.
        if (v == 31 || v == 32) return v - 21;
        return 0;
    }
    if (s.kind == kImeKindSimplifiedChinese) {
        const uint32_t v = Identify().subId;
        if (v >= 1 && v <= 5) return v;
        switch (v) {
        case 14: return 6;
        case 16: return 4;
        case 33: return 7;
        case 34: return 8;
        default: return 0;
        }
    }
    return 0;
}

// Fills the whole record from the current context and returns 1 in every case; without a context
// the method is reported as closed.
int StateRecord(OsInputRecord* out) {
    State& s = St();
    const ImeImmTable& t = Imm();
    HIMC context = Context();
    bool open = context && t.getOpenStatus && t.getOpenStatus(context);
    // The comparison relies on the order of the kind constants. For these kinds an open method
    // counts as open only while bit 0 of the conversion mode, native input, is set.
    if (open && s.kind >= kImeKindKorean && s.kind <= kImeKindSimplifiedChinese) {
        DWORD conversion = 0, sentence = 0;
        if (!t.getConversionStatus || !t.getConversionStatus(context, &conversion, &sentence) ||
            !(conversion & 1)) {
            open = false;
        }
    }
    Release(context);
    uint32_t word = 0;
    if (open) {
        word = 1;
        if (s.kind == kImeKindTraditionalChinese || s.kind == kImeKindSimplifiedChinese) {
            // Bit 0 says open and the upper half carries the sub mode: sub mode 7 gives
            // 0x00070001.
            word = 1 + (SubMode() << 16);
        }
    }
    out->kind = kOsInputImeState;
    out->x = 0;
    out->y = 0;
    out->code = word;
    out->flags = s.kind;
    out->extra = 0;
    return 1;
}

// ---- filter

// The composition record of this moment, carried by the message into the queue.
void AttachComposition(OsMessageRecord* m) {
    // A snapshot is taken because the composition may change again before the message is
    // translated.
    void* block = NewCompositionRecord(St().comp);
    m->reserved = OsInputBlockAttach(block);
    // An attach result of 0 means that the queue did not take the block, so it is still ours to
    // free.
    if (m->reserved == 0) MemFree(block);
}

// The lparam of a private notification has its own numbering in each version class, so the lists
// are not interchangeable. Class 0 matches nothing.
bool ReadingFiltered(uint32_t lparam) {
    switch (MajorVersionClass()) {
    case 4: return lparam == 1 || lparam == 2;
    case 5: return lparam == 16 || lparam == 17 || lparam == 26 || lparam == 27 || lparam == 28;
    default: return false;
    }
}

bool IsPopup(uint32_t window) {
    // The handle travels as 32 bits and is sign-extended to pointer width before use.
    HWND hwnd = reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(window)));
    return hwnd && (static_cast<uint32_t>(GetWindowLongW(hwnd, GWL_STYLE)) & 0x80000000u) != 0;
}

bool KeyDown(int vk) {
    const ImeImmTable& t = Imm();
    return t.getKeyState && (t.getKeyState(vk) & 0x8000) != 0;
}

// Decides whether a typed character is also posted as kOsMsgImeChar. The original message is not
// stopped, since ImeFilterMessage returns 0 for it either way.
void FilterChar(const OsMessageRecord* m) {
    State& s = St();
    if (s.kind != kImeKindSimplifiedChinese || s.layout < 0x20000000u) return;
    const Identity& id = Identify();
    if (id.identified || id.subId == 33 || id.subId == 34 || KeyDown(VK_SHIFT)) return;
    const uint32_t ch = m->wparam;
    if (id.subId == 4 || id.subId == 5) {
        // Adding 64 turns a sign into its numeric keypad key: '*' is 0x2A and gives 0x6A,
        // VK_MULTIPLY. Characters from the keypad are not posted again.
        if (ch >= '*' && ch <= '/' && KeyDown(static_cast<int>(ch + 64))) return;
        // The same for digits: '0' is 0x30, and adding 48 gives 0x60, VK_NUMPAD0.
        if (id.subId == 5 && ch >= '0' && ch <= '9' && KeyDown(static_cast<int>(ch + 48))) return;
    }
    const ImeImmTable& t = Imm();
    // Bit 0 of the key state is the toggle, so this asks whether Caps Lock is on, not whether it
    // is held down.
    bool repost = id.subId == 4 && t.getKeyState && (t.getKeyState(VK_CAPITAL) & 1);
    if (!repost) {
        HIMC context = Context();
        DWORD conversion = 0, sentence = 0;
        // The conversion mode is compared only after it was read from an open context; the order
        // of the tests keeps a failed read from causing a post.
        repost = context && t.getOpenStatus && t.getOpenStatus(context) && t.getConversionStatus &&
                 t.getConversionStatus(context, &conversion, &sentence) && conversion != 0x500;
        Release(context);
    }
    if (repost) {
        OsMessageRecord r{m->window, kOsMsgImeChar, m->wparam, m->lparam, 0};
        OsInputPostRecord(&r);
    }
}

int FilterNotify(OsMessageRecord* m) {
    State& s = St();
    // The cases are the IMN_ codes of WM_IME_NOTIFY: 3, 4 and 5 change, close and open candidates,
    // 14 is private to the method, and 1, 2, 6 and 8 concern its status. The result becomes that
    // of ImeFilterMessage.
    switch (m->wparam) {
    case 3:
    case 5: {
        // lparam is a bit mask of candidate lists, so 1 means the first list and no other.
        if (m->lparam != 1) return 0;
        // Set even if no record can be built below, because it also holds back reading records in
        // case 14 until the list closes.
        s.candidateOpen = true;
        HIMC context = Context();
        void* block = context ? BuildCandidateRecord(context) : nullptr;
        Release(context);
        if (!block) return 0;
        m->reserved = OsInputBlockAttach(block);
        if (m->reserved == 0) MemFree(block);
        return m->reserved != 0;
    }
    case 4:
        if (m->lparam != 1) return 0;
        s.candidateOpen = false;
        return s.kind == kImeKindSimplifiedChinese && Identify().subId == 16 ? 0 : 1;
    case 14: {
        if (s.candidateOpen) return 0;
        if (!Identify().identified) return 0;
        HIMC context = Context();
        void* block = context ? BuildReadingRecordFromImm(context) : nullptr;
        Release(context);
        if (block) {
            m->reserved = OsInputBlockAttach(block);
            if (m->reserved == 0) MemFree(block);
        }
        // The result depends on the version class alone; a reading record may be attached while
        // the message is not filtered.
        return ReadingFiltered(m->lparam) ? 1 : 0;
    }
    case 1:
    case 2:
    case 6:
    case 8:
        return IsPopup(m->window) ? 1 : 0;
    default:
        return 1;
    }
}

// ---- engine switching

void EnterImm() {
    State& s = St();
    s.textStore = false;
    const ImeImmTable& t = Imm();
    // The test for an existing own context matters: associating null a second time would overwrite
    // savedContext and lose the window's original one.
    if (s.window && !s.ownContext && t.createContext) {
        if (t.associateContext) s.savedContext = t.associateContext(s.window, nullptr);
        s.ownContext = t.createContext();
        // While input is disabled the window stays without a context, and ImeEnable attaches the
        // new one later.
        if (s.enabled && t.associateContext) t.associateContext(s.window, s.ownContext);
    }
}

void EnterTextStore() {
    State& s = St();
    const ImeImmTable& t = Imm();
    // The window gets its original context back before ours is destroyed, so it is not left with a
    // dead handle.
    if (s.window && t.associateContext) t.associateContext(s.window, s.savedContext);
    if (s.ownContext && t.destroyContext) t.destroyContext(s.ownContext);
    s.ownContext = nullptr;
    s.savedContext = nullptr;
    // The library's entry pointers are cleared along with it, so nothing can call into unloaded
    // code.
    if (s.libraryLoaded && t.freeImeLibrary) t.freeImeLibrary();
    s.libraryLoaded = false;
    s.getReading = nullptr;
    s.showReading = nullptr;
    s.textStore = true;
    if (s.enabled) TsfSetDocumentFocus(1);
}

void HideToolbar() {
    State& s = St();
    const ImeImmTable& t = Imm();
    uint32_t previous = 0;
    if (!t.hideToolbar || !t.hideToolbar(&previous)) return;
    // Only a bar that was showing is remembered. When called again with the bar already hidden,
    // the state is put back as found and the earlier saved one survives.
    if (previous & 1) {
        s.toolbarHidden = true;
        s.toolbarState = previous;
    } else if (t.restoreToolbar) {
        t.restoreToolbar(previous);
    }
}

void RestoreToolbar() {
    State& s = St();
    if (s.toolbarHidden && Imm().restoreToolbar) Imm().restoreToolbar(s.toolbarState);
    s.toolbarHidden = false;
}

void Hooks() {
    OsInputImeHooks h{};
    // The queue reaches this layer through these hooks. The filter and the translation form a
    // pair: the first attaches data blocks that the second passes on.
    h.filter = &ImeFilterMessage;
    h.translate = &ImeTranslateMessage;
    h.translatePrivate = &ImeTranslatePrivate;
    h.focus = nullptr;
    h.peek = &ImePeekMessage;
    h.get = &ImeGetMessage;
    h.setText = &ImeSetText;
    h.setSelection = &ImeSetSelection;
    h.setCaretRect = &ImeSetCaretRect;
    h.pressPage = [](uint32_t down) { down ? ImePressPageDown() : ImePressPageUp(); };
    OsInputSetImeHooks(&h);
}

void Start(uint32_t windowsMajor, bool ansiSystem, bool probeFramework) {
    State& s = St();
    ED_ASSERT(!s.started, kSource, __LINE__);
    // Clears the window and contexts as well, so ImeAttachWindow has to follow Start.
    s = State{};
    s.windowsMajor = windowsMajor;
    const ImeImmTable& t = Imm();
    const uint32_t layout = t.getKeyboardLayout
                                ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t.getKeyboardLayout(0)))
                                : 0;
    if (windowsMajor >= 6 && !ansiSystem && probeFramework) s.tsfAvailable = TsfCreate(TextStoreHost()) != 0;
    // A layout at or above 0x20000000 starts in IMM even if the text store is available;
    // 0x04090409 is below it and takes the text store.
    s.textStore = s.tsfAvailable && layout < 0x20000000u;
    // The method's library is loaded only for IMM. The call depends on textStore being settled
    // just above.
    TrackLayout(layout, !s.textStore);
    s.started = true;
    if (!s.textStore) {
        if (!s.tsfAvailable) {
            // With no text store in use, the argument -1 turns the text services framework off for
            // all threads of the process.
            if (t.disableTextFrameService) t.disableTextFrameService(static_cast<DWORD>(-1));
            HideToolbar();
        }
    }
    s.comp = Composition{};
    Hooks();
}

} // namespace


void ImeSetImmTable(const ImeImmTable* table) {
    Install(table);
}

// ---- lifetime

void ImeInitialize() {
    // The table is resolved once per process, so a later start after ImeShutdown uses the same
    // entries.
    static bool s_loadedOnce = false;
    if (!s_loadedOnce) {
        ImeImmLoad(&Loaded());
        s_loadedOnce = true;
    }
    OSVERSIONINFOW v{};
    // GetVersionExW fails unless the size is set. The major version would then stay 0 and the text
    // store would not be tried.
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&v);
#pragma GCC diagnostic pop
    const bool ansi = (GetVersion() & 0x80000000u) != 0;
    Start(v.dwMajorVersion, ansi, true);
}

// Takes the version and the availability from the caller and does not load the real table, so a
// fake should be installed first.
void ImeStartForTest(uint32_t windowsMajor, uint32_t textStoreAvailable) {
    Start(windowsMajor, false, textStoreAvailable != 0);
}

void ImeAttachWindow(void* window) {
    State& s = St();
    ED_ASSERT(s.started, kSource, __LINE__);
    s.window = static_cast<HWND>(window);
    if (s.tsfAvailable) TsfAttach(window);
    if (!s.textStore) {
        const ImeImmTable& t = Imm();
        // The window loses its original context, which is kept for restoring. The own context is
        // created but not yet attached; that is left to ImeEnable.
        if (t.associateContext) s.savedContext = t.associateContext(s.window, nullptr);
        if (t.createContext) s.ownContext = t.createContext();
    }
}

void ImeDetachWindow(void* window) {
    State& s = St();
    // A window other than the attached one is ignored, as is a second call, since the window is
    // cleared below.
    if (!s.started || !window || s.window != static_cast<HWND>(window)) return;
    const ImeImmTable& t = Imm();
    // In text store mode the window was not given a context of ours, so there is nothing to put
    // back.
    if (!s.textStore && t.associateContext) t.associateContext(s.window, s.savedContext);
    if (s.ownContext && t.destroyContext) t.destroyContext(s.ownContext);
    s.ownContext = nullptr;
    s.savedContext = nullptr;
    s.window = nullptr;
}

// Undoes Start and ImeAttachWindow. The state is cleared last, because each step before it still
// reads a handle or flag from there. A call before Start or a second call does nothing.
void ImeShutdown() {
    State& s = St();
    if (!s.started) return;
    const ImeImmTable& t = Imm();
    if (s.window && !s.textStore && t.associateContext) t.associateContext(s.window, s.savedContext);
    if (s.tsfAvailable) TsfShutdown();
    if (s.ownContext && t.destroyContext) t.destroyContext(s.ownContext);
    RestoreToolbar();
    if (s.libraryLoaded && t.freeImeLibrary) t.freeImeLibrary();
    OsInputSetImeHooks(nullptr);
    s = State{};
}

const CtfHost* ImeTextStoreHostForTest() {
    return TextStoreHost();
}

uint32_t ImeIsStartedForTest() { return St().started ? 1u : 0u; }

void ImeResetForTest() {
    ImeShutdown();
    // ImeShutdown returns early when the layer is not started, so the state is cleared here for
    // that case too.
    St() = State{};
}

// ---- messages

int ImeFilterMessage(OsMessageRecord* m) {
    ED_ASSERT(m != nullptr, kSource, __LINE__);
    State& s = St();
    // In text store mode nothing is filtered here, and the composition kept in this state is left
    // alone.
    if (!s.started || s.textStore) return 0;
    switch (m->message) {
    case kMsgChar:
        FilterChar(m);
        return 0;
    case kMsgComposition:
        // The state must be updated before the snapshot, or the record would show the composition
        // before this message.
        OnComposition(m->lparam);
        AttachComposition(m);
        return 1;
    case kMsgEndComposition: {
        Composition& c = s.comp;
        // The composed range collapses to its end and the flags are cleared, so the attached
        // record reports an empty composition.
        c.start = c.end;
        c.caret = 0;
        c.composing = 0;
        c.interim = 0;
        c.runs.clear();
        AttachComposition(m);
        return 1;
    }
    case kMsgInputLangChange:
    case kMsgStartComposition:
        return 1;
    case kMsgNotify:
        return FilterNotify(m);
    case kMsgSetContext:
        return IsPopup(m->window) ? 1 : 0;
    default:
        return 0;
    }
}

// Turns a message into an input record. For compositions, candidates and readings it uses the
// block id that ImeFilterMessage left in reserved; 0 there means no record.
int ImeTranslateMessage(const OsMessageRecord* m, OsInputRecord* out) {
    ED_ASSERT(m != nullptr && out != nullptr, kSource, __LINE__);
    State& s = St();
    if (!s.started) return 0;
    switch (m->message) {
    case kMsgInputLangChange: {
        const uint32_t layout = m->lparam;
        if (s.tsfAvailable) {
            // Input method layouts have all three top bits set: 0xE0040804 passes, 0x04090409 does
            // not. A layout that matches the running engine causes no switch.
            const bool imm = (layout & 0xE0000000u) == 0xE0000000u;
            if (imm && s.textStore) EnterImm();
            if (!imm && !s.textStore) EnterTextStore();
        }
        // Must come after the switch, because the engine now in use decides whether the method's
        // library is loaded.
        TrackLayout(layout, !s.textStore);
        if (s.textStore) return 0;
        if (s.showReading) {
            HIMC context = Context();
            // Asks the method to hide its own reading window, as the reading is reported through
            // records instead.
            if (context) s.showReading(context, FALSE);
            Release(context);
        }
        return StateRecord(out);
    }
    case kMsgSetContext:
        // wparam is 0 when the window is being deactivated; the state is reported only on
        // activation.
        if (m->wparam == 0 || s.textStore) return 0;
        return StateRecord(out);
    case kMsgEndComposition:
    case kMsgComposition:
        // The filter took the composition as it stood when the message came.
        if (m->reserved == 0) return 0;
        *out = OsInputRecord{kOsInputImeComposition, 0, 0, 0, 0, m->reserved};
        return 1;
    case kMsgNotify:
        switch (m->wparam) {
        case 3:
        case 5:
        case 14:
            if (m->reserved == 0) return 0;
            // Only the kind and the block id are written; the other fields keep what the caller
            // put there.
            out->kind = m->wparam == 3 ? kOsInputImeCandidateChange
                      : m->wparam == 5 ? kOsInputImeCandidateOpen
                                       : kOsInputImeReading;
            out->extra = m->reserved;
            return 1;
        case 4:
            out->kind = kOsInputImeCandidateClose;
            return 1;
        case 6:
        case 8:
            return s.textStore ? 0 : StateRecord(out);
        default:
            return 0;
        }
    case kOsMsgImeReading:
        out->kind = kOsInputImeReading;
        out->extra = m->lparam;
        return 1;
    default:
        return 0;
    }
}

// Translates the messages that this program posts itself. For those with data, lparam is already a
// block id and is passed on unopened.
int ImeTranslatePrivate(const OsMessageRecord* m, OsInputRecord* out) {
    ED_ASSERT(m != nullptr && out != nullptr, kSource, __LINE__);
    switch (m->message) {
    case kOsMsgImeRecord: {
        // Taking the block makes it ours, so it is freed below whether or not its contents are
        // accepted.
        void* block = OsInputBlockTake(m->lparam);
        if (!block) return 0;
        // The size is checked before copying, so a block shorter than a record is refused and not
        // read past its end.
        int ok = MemSize(block) >= sizeof(OsInputRecord);
        if (ok) std::memcpy(out, block, sizeof *out);
        MemFree(block);
        // Only records without a data block travel this way.
        if (ok && (out->kind == kOsInputImeCandidateChange || out->kind == kOsInputImeCandidateOpen ||
                   out->kind == kOsInputImeReading || out->kind == kOsInputImeComposition ||
                   out->kind > kOsInputTimer)) {
            ok = 0;
        }
        return ok;
    }
    case kOsMsgImeComposition: out->kind = kOsInputImeComposition; out->extra = m->lparam; return 1;
    case kOsMsgImeCandidateOpen: out->kind = kOsInputImeCandidateOpen; out->extra = m->lparam; return 1;
    case kOsMsgImeCandidateChange: out->kind = kOsInputImeCandidateChange; out->extra = m->lparam; return 1;
    case kOsMsgImeCandidateClose: out->kind = kOsInputImeCandidateClose; return 1;
    case kOsMsgImeReadingShow: out->kind = kOsInputImeReading; out->extra = m->lparam; return 1;
    case kOsMsgImeReadingClose: out->kind = kOsInputImeReadingClose; return 1;
    default: return 0;
    }
}

// ---- edit control

void ImeSetText(const wchar_t* text, uint32_t count) {
    State& s = St();
    if (!s.started) return;
    if (s.textStore) {
        TsfSetText(text, count);
        return;
    }
    Composition& c = s.comp;
    // Example: five characters "ab", 0, "c", 0 lose the last zero, are then cut at the first
    // remaining one, and are stored as "ab" with a single terminator. A count of 0 leaves just the
    // terminator.
    c.text.assign(text, text + count);
    // The copy always ends with exactly one terminator, whatever the caller counted.
    while (!c.text.empty() && c.text.back() == 0) c.text.pop_back();
    const auto zero = std::find(c.text.begin(), c.text.end(), L'\0');
    c.text.erase(zero, c.text.end());
    c.text.push_back(0);
}

void ImeSetSelection(uint32_t caret, uint32_t start, uint32_t end) {
    State& s = St();
    if (!s.started) return;
    if (s.textStore) {
        TsfSetSelection(caret, start, end);
        return;
    }
    // The positions are stored as given, without a check against the text length.
    s.comp.caret = caret;
    s.comp.start = start;
    s.comp.end = end;
}

void ImeSetCaretRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Only the text store is told the caret rectangle; in IMM mode the call has no effect.
    if (St().started && St().textStore) TsfSetCaretRect(left, top, right, bottom);
}

// ---- commands

namespace {

// Passes one command to the current context. Without a context or the entry nothing happens, and
// the caller is not told.
void Notify(DWORD action, DWORD index, DWORD value) {
    const ImeImmTable& t = Imm();
    HIMC context = Context();
    if (context && t.notifyIme) t.notifyIme(context, action, index, value);
    Release(context);
}

} // namespace

void ImeEnable() {
    State& s = St();
    if (!s.started) return;
    // Remembered beyond this call: a later engine switch reads it to decide whether the new engine
    // gets the input at once.
    s.enabled = true;
    if (s.textStore) {
        TsfSetDocumentFocus(1);
    } else if (s.window && Imm().associateContext) {
        Imm().associateContext(s.window, s.ownContext);
    }
}

void ImeDisable() {
    State& s = St();
    if (!s.started) return;
    s.enabled = false;
    if (s.textStore) {
        TsfSetDocumentFocus(0);
    } else if (s.window && Imm().associateContext) {
        // A window without a context gets no input method. The own context is kept, so that
        // ImeEnable can attach it again with its settings.
        Imm().associateContext(s.window, nullptr);
    }
}

void ImeCloseCandidates(uint32_t index) {
    if (!St().started) return;
    // The text store call takes no list index, so the index has meaning only for IMM.
    if (St().textStore) TsfCloseCandidates();
    else Notify(NI_CLOSECANDIDATE, index, 0);
}

void ImeSelectCandidate(uint32_t list, uint32_t candidate) {
    if (!St().started) return;
    if (St().textStore) TsfSelectCandidate(candidate);
    else Notify(NI_SELECTCANDIDATESTR, list, candidate);
}

// Selects a candidate and makes it the first one on the page. There is no text store counterpart
// here, so the call is ignored in that mode.
void ImeSelectCandidatePage(uint32_t list, uint32_t candidate) {
    if (!St().started || St().textStore) return;
    Notify(NI_SELECTCANDIDATESTR, list, candidate);
    Notify(NI_SETCANDIDATE_PAGESTART, list, candidate);
}

// The text store has one way to end a composition, so cancelling and completing differ only in IMM
// mode.
void ImeCancelComposition() {
    if (!St().started) return;
    if (St().textStore) TsfTerminateCompositions();
    else Notify(NI_COMPOSITIONSTR, CPS_CANCEL, 0);
}

void ImeCompleteComposition() {
    if (!St().started) return;
    if (St().textStore) TsfTerminateCompositions();
    else Notify(NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
}

void ImeSetOwnUi(uint32_t systemUi) {
    // Depends on the framework being available, not on the engine in use, so the setting also
    // reaches the text store while IMM is running.
    if (St().started && St().tsfAvailable) TsfSetOwnUi(systemUi);
}

void ImeActivate() {
    State& s = St();
    if (!s.started) return;
    if (s.textStore) {
        TsfActivate();
    } else if (!s.tsfAvailable) {
        HideToolbar();
    }
}

void ImeDeactivate() {
    // Has no effect unless HideToolbar remembered a visible bar, so repeated calls are harmless.
    if (St().started) RestoreToolbar();
}

void ImePressPageDown() {
    // Goes through the system's keyboard input, so the page key takes the same way as a typed one.
    if (Imm().keybdEvent) Imm().keybdEvent(VK_NEXT, 0, 0, 0);
}

void ImePressPageUp() {
    if (Imm().keybdEvent) Imm().keybdEvent(VK_PRIOR, 0, 0, 0);
}

// ---- message pump

int ImePeekMessage(void* msg) {
    ED_ASSERT(msg != nullptr, kSource, __LINE__);
    // The text store has its own message functions, so the pump must come through here for the
    // right one to be used.
    if (St().started && St().textStore) return TsfPeekMessage(msg);
    return OsInputPeekMessage(msg);
}

int ImeGetMessage(void* msg, uint32_t* noDispatch) {
    ED_ASSERT(msg != nullptr && noDispatch != nullptr, kSource, __LINE__);
    *noDispatch = 0;
    State& s = St();
    if (s.started && s.textStore) return TsfGetMessage(msg, noDispatch);
    MSG* m = static_cast<MSG*>(msg);
    int got = OsInputGetMessage(m);
    // A result of 0 means quit and a negative one an error, so the message is looked at only above
    // 0. VK_PROCESSKEY says that the input method has taken the key.
    if (got > 0 && (m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN) && m->wParam == VK_PROCESSKEY) {
        const ImeImmTable& t = Imm();
        // The message no longer names the original key, so it is asked for here, before the caller
        // translates the message; after that it could not be recovered.
        const uint32_t key = t.getVirtualKey ? t.getVirtualKey(s.window) : 0;
        if (ImeKeyMatches(key, KeyDown(VK_CONTROL) ? 1 : 0, KeyDown(VK_SHIFT) ? 1 : 0)) *noDispatch = 1;
    }
    return got;
}

uint32_t ImeGetKind() {
    return St().kind;
}

uint32_t ImeIsTextStoreMode() {
    return St().textStore ? 1 : 0;
}
