// OsWindow: the own dialog windows: slot table, window class, painting through a top-down
// 24-bit DIB section, fonts, text and the pump.
#include "Os/OsWindow.h"

#include "Ed/EdError.h"
#include "Os/OsAnsi.h"
#include "Os/OsKey.h"
#include "Os/OsStr.h"
#include "Os/OsWin.h"

#include <cstring>
#include <vector>

namespace {

// Runs simple dialog windows whose content the owner draws into a memory bitmap. Each OsDialog
// holds an index into a shared slot table, and its window carries the same index in its user data,
// so the window procedure can find the owner. OsDialogPump dispatches messages; DialogProc turns
// WM_PAINT into the owner's OnPaint and passes translated input to OnInput. Text can be measured
// and drawn only while OnPaint runs, because the slot has a device context only then. The table is
// shared without a lock.
constexpr char kSource[] = "OsWindow";
constexpr wchar_t kClassName[] = L"Torvelin_Dialog_Class";

// The height is kept without its sign, for vertical centring and the size class.
struct FontEntry {
    HFONT font;
    uint32_t height;
};

// The bitmap is made at the first paint and lives until the dialog is destroyed; pixels points
// into it and is never freed on its own. paintDc is set only during OnPaint and also serves as the
// guard against nested painting. window becomes null when the window is destroyed, while the rest
// of the slot stays until the destructor runs.
struct OsDialogSlot {
    HBITMAP bitmap = nullptr;
    uint8_t* pixels = nullptr;
    std::vector<FontEntry> fonts;
    HDC paintDc = nullptr;
    OsDialog* owner = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    HWND window = nullptr;
};

// Slots are addressed by index, so a live dialog's slot keeps its position. current is the window
// created last; once that one is destroyed it is null, even if an older dialog is still open.
struct Dialogs {
    std::vector<OsDialogSlot> slots;
    std::vector<uint32_t> freeSlots;
    HWND current = nullptr;
    bool classRegistered = false;
};
Dialogs s_dialogs;

// The reference holds only until the table grows or is released, so fetch it again after a call
// that may create or destroy a dialog.
OsDialogSlot& SlotOf(uint32_t index) {
    ED_ASSERT(index < s_dialogs.slots.size(), kSource, __LINE__);
    return s_dialogs.slots[index];
}

OsDialogSlot& SlotOf(const OsDialog* dialog) {
    ED_ASSERT(dialog != nullptr, kSource, __LINE__);
    return SlotOf(dialog->Slot());
}

// 101 becomes 104, and 100 stays. DIB rows are padded to 4 bytes; a width divisible by 4 makes 3 *
// width divisible by 4 too, so rows follow each other without gaps and Paint can fill the pixels
// as one run.
uint32_t RoundUp4(uint32_t v) { return (v + 3) & ~3u; }

// Code page and user language must agree; a Japanese code page with another language still wraps
// at words.
bool IsEastAsianSystem() {
    uint32_t cp = OsGetCodePageClass();
    uint32_t lang = OsGetUserLanguage();
    return (cp == kCodePageJapanese && lang == 8) || (cp == kCodePageKorean && lang == 1) ||
           (cp == kCodePageTraditionalChinese && lang == 6) || (cp == kCodePageSimplifiedChinese && lang == 7);
}

// Serves both WM_PAINT and OsDialogRedraw. A call made from inside OnPaint finds paintDc set and
// returns without drawing.
void Paint(uint32_t index, HDC windowDc) {
    OsDialogSlot& slot = SlotOf(index);
    if (slot.paintDc || !slot.window) return;
    HDC memory = CreateCompatibleDC(windowDc);
    if (!memory) return;
    if (!slot.bitmap) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(slot.width);
        info.bmiHeader.biHeight = -static_cast<LONG>(slot.height); // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        slot.bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        slot.pixels = static_cast<uint8_t*>(bits);
    }
    if (slot.bitmap && slot.pixels) {
        // Each paint starts from the button-face colour, so OnPaint has to draw its whole content
        // again. Pixels are stored blue, green, red.
        COLORREF face = GetSysColor(COLOR_BTNFACE);
        uint8_t bgr[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
        uint32_t count = slot.width * slot.height;
        for (uint32_t i = 0; i < count; ++i) memcpy(slot.pixels + 3 * i, bgr, 3);
        HGDIOBJ old = SelectObject(memory, slot.bitmap);
        slot.paintDc = memory;
        // OnPaint may create another dialog, which can move the slot table, so the reference held
        // until now is not used after this call.
        if (slot.owner) slot.owner->OnPaint(slot.pixels, slot.width);
        // The owner may have closed its window while painting.
        OsDialogSlot& after = SlotOf(index);
        after.paintDc = nullptr;
        GdiFlush();
        if (after.window)
            BitBlt(windowDc, 0, 0, static_cast<int>(after.width), static_cast<int>(after.height), memory, 0, 0, SRCCOPY);
        // Takes the DIB out of the context before the context is deleted; the bitmap is selected
        // again at the next paint.
        SelectObject(memory, old);
    }
    DeleteDC(memory);
}

LRESULT CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // This message brings the creation parameter and arrives while CreateWindowExW is still
    // running, so the slot knows its window before that call returns. The index is stored plus one
    // because fresh user data is 0: slot 0 is stored as 1, and 0 means no slot yet.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(create->lpCreateParams));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(index) + 1);
        SlotOf(index).window = hwnd;
        s_dialogs.current = hwnd;
    }
    LONG_PTR stored = GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    // Messages that come before WM_NCCREATE, or with an index beyond the table, have no slot and
    // go to the default procedure.
    bool valid = stored > 0 && static_cast<size_t>(stored - 1) < s_dialogs.slots.size();
    uint32_t index = valid ? static_cast<uint32_t>(stored - 1) : 0;
    switch (message) {
    case WM_DESTROY:
        if (s_dialogs.current == hwnd) s_dialogs.current = nullptr;
        // With window cleared, the forwarding block below skips the owner for this message.
        if (valid) SlotOf(index).window = nullptr;
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // BeginPaint and EndPaint run even when nothing is painted; they validate the window, and
        // without them Windows would keep sending WM_PAINT.
        if (valid && dc) Paint(index, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ACTIVATEAPP:
        // wparam is nonzero when the program becomes active. The priority applies to the whole
        // process, not just this window.
        SetPriorityClass(GetCurrentProcess(), wparam ? NORMAL_PRIORITY_CLASS : IDLE_PRIORITY_CLASS);
        break;
    case WM_SYSCOMMAND:
        // Alt or F10 would open the window menu from the keyboard: no menu here.
        if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;
        break;
    case WM_LBUTTONDOWN:
        // With the mouse captured, the button release reaches this window even if the pointer has
        // left it.
        SetCapture(hwnd);
        break;
    case WM_LBUTTONUP:
        ReleaseCapture();
        break;
    default:
        break;
    }
    if (valid && message != WM_NCCREATE) {
        OsDialogSlot& slot = SlotOf(index);
        if (slot.owner && slot.window) {
            OsMessageRecord m = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)), message,
                                 static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam), 0};
            OsInputRecord record = {};
            // The dialog's own close box ends the window through the default procedure.
            if (message != WM_CLOSE && OsInputTranslate(&m, &record)) slot.owner->OnInput(record);
        }
    }
    // Runs after OnInput as well, so the owner cannot suppress the default handling of a message.
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void RegisterClassOnce() {
    if (s_dialogs.classRegistered) return;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &DialogProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_WINLOGO));
    wc.lpszClassName = kClassName;
    // A class that already exists counts as success. After another failure the flag stays false
    // and the next dialog tries again.
    if (RegisterClassW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) s_dialogs.classRegistered = true;
}

// Once every slot is free, both tables give back their memory, which clear() would not do, and
// indices start again at 0.
void ReleaseTablesWhenEmpty() {
    if (s_dialogs.freeSlots.size() != s_dialogs.slots.size()) return;
    std::vector<OsDialogSlot>().swap(s_dialogs.slots);
    std::vector<uint32_t>().swap(s_dialogs.freeSlots);
}

} // namespace

// The slot is filled before CreateWindowExW because messages arrive during that call and need the
// owner and size. If creation fails, window stays null and the functions that need a window do
// nothing.
OsDialog::OsDialog(const wchar_t* title, uint32_t width, uint32_t height, bool withCloseBox) {
    if (!s_dialogs.freeSlots.empty()) {
        m_slot = s_dialogs.freeSlots.back();
        s_dialogs.freeSlots.pop_back();
    } else {
        // Room is added for five slots at a time, so references into the table are invalidated
        // less often.
        if (s_dialogs.slots.capacity() == s_dialogs.slots.size()) s_dialogs.slots.reserve(s_dialogs.slots.size() + 5);
        m_slot = static_cast<uint32_t>(s_dialogs.slots.size());
        s_dialogs.slots.emplace_back();
    }
    OsDialogSlot& slot = s_dialogs.slots[m_slot];
    slot = OsDialogSlot{};
    slot.owner = this;
    // The bitmap uses the rounded size, which OsDialogSize also reports, while the window's client
    // area below uses the size asked for. The extra columns and rows fall outside the window.
    slot.width = RoundUp4(width);
    slot.height = RoundUp4(height);
    RegisterClassOnce();

    DWORD style = WS_VISIBLE | WS_CAPTION | WS_MINIMIZEBOX | (withCloseBox ? WS_SYSMENU : 0);
    RECT r = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    AdjustWindowRect(&r, style, FALSE);
    int w = r.right - r.left, h = r.bottom - r.top;
    // Centres the outer frame. On a 1024-pixel screen a 400-pixel frame starts at 312; a frame
    // wider than the screen would start below zero and is placed at 0.
    int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    CreateWindowExW(0, kClassName, title ? title : L"", style, x < 0 ? 0 : x, y < 0 ? 0 : y, w, h, nullptr, nullptr,
                    GetModuleHandleW(nullptr), reinterpret_cast<void*>(static_cast<uintptr_t>(m_slot)));
}

// Must not run during this dialog's OnPaint: the check on paintDc catches that. To close from
// there, use OsDialogClose.
OsDialog::~OsDialog() {
    OsDialogSlot& slot = SlotOf(m_slot);
    ED_ASSERT(slot.paintDc == nullptr, kSource, __LINE__);
    if (slot.bitmap) DeleteObject(slot.bitmap);
    for (size_t i = slot.fonts.size(); i-- > 0;) DeleteObject(slot.fonts[i].font);
    // Cleared before DestroyWindow, so messages sent during destruction no longer reach the
    // object.
    slot.owner = nullptr;
    if (slot.window) DestroyWindow(slot.window);
    SlotOf(m_slot) = OsDialogSlot{};
    s_dialogs.freeSlots.push_back(m_slot);
    ReleaseTablesWhenEmpty();
}

// Only the window goes; fonts and bitmap stay until the destructor. WM_DESTROY clears slot.window,
// so a second call does nothing.
void OsDialogClose(OsDialog* dialog) {
    OsDialogSlot& slot = SlotOf(dialog);
    if (slot.window) DestroyWindow(slot.window);
}

OsWindowHandle OsDialogWindow(const OsDialog* dialog) { return SlotOf(dialog).window; }

void OsDialogSize(const OsDialog* dialog, uint32_t* width, uint32_t* height) {
    const OsDialogSlot& slot = SlotOf(dialog);
    *width = slot.width;
    *height = slot.height;
}

void OsDialogSetTimer(OsDialog* dialog, uint32_t ms) {
    OsDialogSlot& slot = SlotOf(dialog);
    // The timer id is 1 for each dialog, so a second call replaces the interval instead of adding
    // a timer.
    if (slot.window) SetTimer(slot.window, 1, ms, nullptr);
}

void OsDialogKillTimer(OsDialog* dialog) {
    OsDialogSlot& slot = SlotOf(dialog);
    if (slot.window) KillTimer(slot.window, 1);
}

// Paints at once instead of waiting for WM_PAINT.
void OsDialogRedraw(OsDialog* dialog) {
    uint32_t index = dialog->Slot();
    HWND window = SlotOf(index).window;
    if (!window) return;
    HDC dc = GetDC(window);
    if (!dc) return;
    Paint(index, dc);
    ReleaseDC(window, dc);
}

// Returns the index that the text functions take as font; it is valid for this dialog only.
// Windows reads a positive height as cell height and a negative one as character height.
uint32_t OsDialogAddFont(OsDialog* dialog, int32_t height, bool bold, bool underline) {
    OsDialogSlot& slot = SlotOf(dialog);
    HFONT font = nullptr;
    if (OsIsAnsiSystem) {
        auto gui = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        LOGFONTA lf;
        // Keeps the face and character set of the system's GUI font and changes height, weight and
        // underline. If that fails, the stock font itself is used.
        if (GetObjectA(gui, sizeof lf, &lf) == sizeof lf) {
            lf.lfHeight = height;
            lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
            lf.lfUnderline = underline ? 1 : 0;
            font = CreateFontIndirectA(&lf);
        }
        if (!font) font = gui;
    } else {
        uint32_t absHeight = static_cast<uint32_t>(height < 0 ? -height : height);
        // Below 21 the dialog face is named; from 21 up the null name lets GDI choose a font that
        // matches the other attributes. A height of -20 counts as 20.
        font = CreateFontW(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline ? TRUE : FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           VARIABLE_PITCH | FF_SWISS, absHeight < 21 ? L"MS Shell Dlg" : nullptr);
    }
    slot.fonts.push_back({font, static_cast<uint32_t>(height < 0 ? -height : height)});
    return static_cast<uint32_t>(slot.fonts.size() - 1);
}

uint32_t OsDialogFontHeight(const OsDialog* dialog, uint32_t font) {
    const OsDialogSlot& slot = SlotOf(dialog);
    ED_ASSERT(font < slot.fonts.size(), kSource, __LINE__);
    return slot.fonts[font].height;
}

uint32_t OsDialogFontSizeClass(const OsDialog* dialog, uint32_t font) {
    uint32_t height = OsDialogFontHeight(dialog, font);
    if (OsGetCodePageClass() == 0 || OsGetUserLanguage() == 0) return 0;
    // Heights up to 11 are class 1, 12 to 17 class 2, and 18 or more class 3.
    return height <= 11 ? 1 : height <= 17 ? 2 : 3;
}

uint32_t OsDialogTextWidth(OsDialog* dialog, uint32_t font, const char* text) {
    OsDialogSlot& slot = SlotOf(dialog);
    // Outside OnPaint there is no context to measure with, so the width is 0.
    if (!slot.paintDc || font >= slot.fonts.size() || !text) return 0;
    SelectObject(slot.paintDc, slot.fonts[font].font);
    SIZE size = {};
    if (!GetTextExtentPoint32A(slot.paintDc, text, static_cast<int>(strlen(text)), &size)) return 0;
    return static_cast<uint32_t>(size.cx);
}

// Returns how many bytes of the line to draw. For "hello world" with 8 bytes fitting, the search
// goes back from 8 to 6, just after the blank, and "hello " is drawn. "abcdefgh" with 5 fitting
// has no blank and is split at 5.
uint32_t OsDialogWrapCut(const char* text, uint32_t lineBytes, uint32_t fitBytes, bool eastAsian) {
    if (fitBytes >= lineBytes) return lineBytes;
    // The last character boundary not beyond the part that fits.
    uint32_t cut = 0;
    for (const char* p = text; p < text + lineBytes;) {
        const char* next = CharNextA(p);
        // CharNextA steps over a two-byte character as a whole, so it is never cut in half: with
        // two-byte characters and 3 bytes fitting, the cut is 2.
        if (next == p || static_cast<uint32_t>(next - text) > fitBytes) break;
        p = next;
        cut = static_cast<uint32_t>(p - text);
    }
    if (eastAsian) return cut;
    // Back to the start of the word: the nearest earlier position whose own or preceding
    // byte is a blank, as long as that stays after the first character.
    for (uint32_t at = cut; at > 1; --at) {
        if (text[at] == ' ' || text[at - 1] == ' ') return at;
    }
    return cut;
}

// Draws at most one line and reports through next where the following one starts, so a paragraph
// takes repeated calls.
void OsDialogDrawText(OsDialog* dialog, const OsTextArgs& args) {
    ED_ASSERT(args.text != nullptr && args.rect != nullptr && args.colour != nullptr, kSource, __LINE__);
    // Set first, so an early return leaves next at the start of the text and shows that nothing
    // was consumed.
    if (args.next) *args.next = args.text;
    OsDialogSlot& slot = SlotOf(dialog);
    if (!slot.paintDc || args.font >= slot.fonts.size()) return;
    HDC dc = slot.paintDc;
    SelectObject(dc, slot.fonts[args.font].font);
    const char* text = args.text;
    const char* newline = strchr(text, '\n');
    uint32_t lineBytes = static_cast<uint32_t>(newline ? newline - text : strlen(text));
    RECT r = {args.rect[0], args.rect[1], args.rect[2], args.rect[3]};
    uint32_t cut = lineBytes;
    if (args.flags & kOsTextWrap) {
        INT fit = 0;
        SIZE size = {};
        int width = r.right - r.left;
        if (GetTextExtentExPointA(dc, text, static_cast<int>(lineBytes), width < 0 ? 0 : width, &fit, nullptr, &size))
            cut = OsDialogWrapCut(text, lineBytes, static_cast<uint32_t>(fit), IsEastAsianSystem());
    }
    UINT align = TA_TOP | TA_LEFT;
    int x = r.left, y = r.top;
    // Right wins over centre, and bottom over middle, when both flags are set.
    if (args.flags & kOsTextRight) {
        align = TA_RIGHT;
        x = r.right;
    } else if (args.flags & kOsTextCentre) {
        align = TA_CENTER;
        x = (r.left + r.right) / 2;
    }
    if (args.flags & kOsTextBottom) {
        align |= TA_BOTTOM;
        y = r.bottom;
    } else if (args.flags & kOsTextMiddle) {
        int fontHeight = static_cast<int>(slot.fonts[args.font].height);
        int boxHeight = r.bottom - r.top;
        // A 12-pixel font in a box from 0 to 30 starts at 9. A font as tall as the box or taller
        // stays at the top.
        if (fontHeight < boxHeight) y = r.top + (boxHeight - fontHeight) / 2;
    }
    SetTextAlign(dc, align);
    // The colour bytes are in the same blue, green, red order as the pixels.
    SetTextColor(dc, RGB(args.colour[2], args.colour[1], args.colour[0]));
    SetBkMode(dc, TRANSPARENT);
    // Wrapped text has already been cut to the width; an unwrapped line may be longer and is
    // clipped to the box.
    UINT options = (args.flags & kOsTextWrap) ? 0 : ETO_CLIPPED;
    ExtTextOutA(dc, x, y, options, &r, text, cut, nullptr);
    // The owner may write pixels next; the text must be in the bitmap first.
    GdiFlush();
    if (args.next) {
        const char* p = text + cut;
        while (*p == ' ') ++p;
        // One newline is consumed per call, so blank lines survive: after "a" in "a\n\nb" the next
        // call draws an empty line and the one after it "b".
        if (*p == '\n') ++p;
        *args.next = p;
    }
}

// Handles at most one message per call. The result is 0 when no dialog window was open on entry,
// which ends a caller's loop, and 1 otherwise.
int OsDialogPump(bool wait) {
    bool any = false;
    for (const OsDialogSlot& slot : s_dialogs.slots)
        if (slot.window) any = true;
    if (!any) return 0;
    MSG msg;
    // Only looks; GetMessageW below removes the message. With an empty queue the dialogs get
    // OnIdle, and then the call returns or, with wait set, blocks until a message arrives.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // Goes by index and reads the size again each time, because OnIdle may open or close
        // dialogs and move the table.
        for (size_t i = 0; i < s_dialogs.slots.size(); ++i) {
            OsDialogSlot& slot = s_dialogs.slots[i];
            if (slot.owner && slot.window) slot.owner->OnIdle();
        }
        if (!wait) return 1;
    }
    // WM_QUIT gives 0 and an error -1; neither is dispatched.
    if (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 1;
}

OsWindowHandle OsCurrentDialogHandle() { return s_dialogs.current; }

void OsWindowCenter(OsWindowHandle window) {
    RECT r;
    if (!window || !GetWindowRect(window, &r)) return;
    int w = r.right - r.left, h = r.bottom - r.top;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    int x = (sw - w) / 2, y = (sh - h) / 2;
    if (x + w > sw) x = sw - w;
    if (y + h > sh) y = sh - h;
    // The left and top limits come last, so a window larger than the screen keeps its top left
    // corner visible.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OsWindowMinimize(OsWindowHandle window) {
    // An already minimised window is left alone.
    if (window && IsWindow(window) && !IsIconic(window)) ShowWindow(window, SW_MINIMIZE);
}

void OsWindowRestore(OsWindowHandle window) {
    if (window && IsWindow(window)) ShowWindow(window, SW_RESTORE);
}
