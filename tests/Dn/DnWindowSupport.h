// Helpers of the native window tests: the last painted back buffer of a dialog, key and mouse
// messages posted to a window, and a screenshot of a window's client area.
#pragma once

#include "Dn/DnDlg.h"
#include "Os/OsWin.h"
#include "Dn/DnTest.h"

#include <cstdint>
#include <vector>

namespace dntest {

// The pixels of the last paint of any dialog (blue, green, red per pixel).
struct Frame {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    const CDnDialog* dialog = nullptr;
    int paints = 0;

    // Red, green, blue of the pixel as one 0xRRGGBB word.
    uint32_t Rgb(uint32_t x, uint32_t y) const {
        const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
        return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
};

inline Frame& LastFrame() {
    static Frame f;
    return f;
}

inline void CapturePaint(CDnDialog* dialog, const uint8_t* pixels, uint32_t width, uint32_t height) {
    Frame& f = LastFrame();
    f.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
    f.width = width;
    f.height = height;
    f.dialog = dialog;
    ++f.paints;
}

// Installs the paint capture for a test's lifetime.
struct PaintCapture {
    PaintCapture() {
        LastFrame() = Frame{};
        DnDlgTestSetPaintHook(&CapturePaint);
    }
    ~PaintCapture() { DnDlgTestSetPaintHook(nullptr); }
};

inline HWND Window(const CDnDialog* d) { return OsDialogWindow(d); }

// Posts a key press (down and up) with the key's scan code, as the keyboard would.
inline void PostKey(HWND w, UINT vk, UINT scan, bool extended = false) {
    const LPARAM ext = extended ? (1 << 24) : 0;
    PostMessageW(w, WM_KEYDOWN, vk, static_cast<LPARAM>((scan << 16) | 1) | ext);
    PostMessageW(w, WM_KEYUP, vk, static_cast<LPARAM>((scan << 16) | 1 | (1u << 30) | (1u << 31)) | ext);
}
inline void PostEnter(HWND w) { PostKey(w, VK_RETURN, 0x1C); }
inline void PostTab(HWND w) { PostKey(w, VK_TAB, 0x0F); }
inline void PostSpace(HWND w) { PostKey(w, VK_SPACE, 0x39); }

inline OsInputRecord Input(uint32_t kind, int32_t x = 0, int32_t y = 0, uint32_t code = 0) {
    OsInputRecord r{};
    r.kind = kind;
    r.x = x;
    r.y = y;
    r.code = code;
    return r;
}

// Handles every message already waiting (without blocking).
inline void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The window's client area as the screen shows it (0xRRGGBB per pixel, top row first).
// The window is raised above every other first.
inline std::vector<uint32_t> Screenshot(HWND w, uint32_t* width, uint32_t* height) {
    SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(w);
    Drain();
    RECT r;
    GetClientRect(w, &r);
    *width = static_cast<uint32_t>(r.right);
    *height = static_cast<uint32_t>(r.bottom);
    std::vector<uint32_t> out(static_cast<size_t>(*width) * *height);
    HDC dc = GetDC(w);
    HDC mem = CreateCompatibleDC(dc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(*width);
    info.bmiHeader.biHeight = -static_cast<LONG>(*height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < out.size(); ++i) out[i] = p[i] & 0xFFFFFF;
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(w, dc);
    return out;
}

} // namespace dntest
