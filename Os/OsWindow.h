// OsWindow (prefix OsDialog, OsWindow; source name "OsWindow"): the client's own simple
// windows, shown before the renderer exists (the downloader's dialogs and splash, the start-up
// and crash dialogs). An OsDialog is a fixed-size window centred on the screen whose whole
// client area is a 24-bit bitmap the owner paints pixel by pixel, with GDI text on top. The
// window's messages reach the owner as OsInputRecords. One window class,
// "Torvelin_Dialog_Class", is registered on first use; windows live in a table of slots.
// Threads: the thread that creates the dialogs (the main thread) only; no lock.
#pragma once

#include "Os/OsInput.h"

#include <cstdint>

struct HWND__;
using OsWindowHandle = HWND__*; // the Win32 HWND

// Argument record of OsDialogDrawText.
struct OsTextArgs {
    uint32_t font;              // index from OsDialogAddFont
    const uint8_t* colour;      // blue, green, red
    const int32_t* rect;        // left, top, right, bottom
    uint32_t flags;             // OsTextFlags
    const char* text;           // narrow text
    const char** next;          // optional: where the next line starts
};

enum OsTextFlags : uint32_t {
    kOsTextCentre = 1,   // centre horizontally
    kOsTextRight = 2,    // align to the right edge
    kOsTextMiddle = 4,   // centre vertically by the font height
    kOsTextBottom = 8,   // align to the bottom edge
    kOsTextWrap = 16,    // wrap words within the rectangle's width
};

// The base class of the own windows. The destructor is not virtual: a derived destructor
// calls Destroy (through ~OsDialog) and the owner deletes the derived object.
class OsDialog {
public:
    OsDialog(const wchar_t* title, uint32_t width, uint32_t height, bool withCloseBox);
    ~OsDialog();
    OsDialog(const OsDialog&) = delete;
    OsDialog& operator=(const OsDialog&) = delete;

    // Called by the pump when no message is waiting.
    virtual void OnIdle() {}
    // Called with each input record the window's messages translate into.
    virtual void OnInput(const OsInputRecord& record) { (void)record; }
    // Paints the client bitmap: 24-bit pixels (blue, green, red), top row first, rows of
    // width pixels (the stride is width * 3 bytes).
    virtual void OnPaint(uint8_t* pixels, uint32_t width) { (void)pixels, (void)width; }

    uint32_t Slot() const { return m_slot; }

private:
    uint32_t m_slot;
};

// Lifetime and window.
void OsDialogClose(OsDialog* dialog);                 // destroys the window; the slot stays
OsWindowHandle OsDialogWindow(const OsDialog* dialog); // null once destroyed
// Client size in pixels, each rounded up to a multiple of 4 (the bitmap's size).
void OsDialogSize(const OsDialog* dialog, uint32_t* width, uint32_t* height);
void OsDialogSetTimer(OsDialog* dialog, uint32_t ms); // ticks arrive as kOsInputTimer
void OsDialogKillTimer(OsDialog* dialog);
void OsDialogRedraw(OsDialog* dialog);                // paints now

// Fonts and text (text calls do something only while painting).
uint32_t OsDialogAddFont(OsDialog* dialog, int32_t height, bool bold, bool underline);
uint32_t OsDialogFontHeight(const OsDialog* dialog, uint32_t font);
uint32_t OsDialogFontSizeClass(const OsDialog* dialog, uint32_t font);
uint32_t OsDialogTextWidth(OsDialog* dialog, uint32_t font, const char* text);
void OsDialogDrawText(OsDialog* dialog, const OsTextArgs& args);

// The message pump: 0 when no dialog window exists; otherwise 1 after either the idle calls
// (queue empty and wait unset) or one dispatched message (waiting for it when wait is set).
int OsDialogPump(bool wait);
OsWindowHandle OsCurrentDialogHandle();

// Any window.
void OsWindowCenter(OsWindowHandle window);
void OsWindowMinimize(OsWindowHandle window);
void OsWindowRestore(OsWindowHandle window);

// Where a wrapped line is cut: the byte offset within text (up to the first "\n") that
// ends the drawn part, given how many bytes fit. Word cutting is skipped for East Asian
// systems (eastAsian set). Exposed for tests.
uint32_t OsDialogWrapCut(const char* text, uint32_t lineBytes, uint32_t fitBytes, bool eastAsian);
