// DxShare: the pieces both Direct3D back ends use that involve no Direct3D interface.
#include "Engine/Dx9/DxShare.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Img/ImgFmt.h"
#include "Ed/EdError.h"
#include "ImeInput/ImeApi.h"
#include "Os/OsCmd.h"
#include "Os/OsGuard.h"
#include "Os/OsStr.h"

#include <initguid.h>
#include <ddraw.h>
#include <dxdiag.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <cwchar>

// Finds the size of video memory, makes and serves the device window, and computes cursors, gamma
// ramps, viewports and matrices. A window made by DxWindowCreate carries its DxWindowHost, to
// which the class procedure forwards messages. DxWindowCommonMessage answers with a handled flag
// and a result, the pair that DxWindowFinish takes before it falls back on the default procedure.
// Sticky keys must be switched off before they can be restored, as the saved record tells what to
// put back. The matrix functions use row vectors and build on each other up to DxClipProjection.
const wchar_t kDxWindowClass[] = L"Torvelin_Dx_Window_Class";

namespace {

// The narrow twin of kDxWindowClass. The two must spell the same name, because a class registered
// in one form is found by the other.
constexpr char kClassNameA[] = "Torvelin_Dx_Window_Class";

// Null pointers are skipped, so a chain of interfaces that broke off half-way can be released with
// the same calls as a complete one.
template <class T>
void ReleaseAndNull(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// ---- Video memory -------------------------------------------------------------------------------

struct DxDiagQuery {
    // Stays 0 unless the property was really read.
    uint32_t megabytes;
};

// Takes its argument as void* because it runs through DxGuardCall. COM must be initialised on this
// thread before.
void DxDiagSteps(void* arg) {
    auto* q = static_cast<DxDiagQuery*>(arg);
    IDxDiagProvider* provider = nullptr;
    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* list = nullptr;
    IDxDiagContainer* display = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                   reinterpret_cast<void**>(&provider))) &&
        provider) {
        DXDIAG_INIT_PARAMS params{};
        params.dwSize = sizeof params;
        params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
        // Leaves out the check of driver signatures, which can take long and is not needed for the
        // memory size.
        params.bAllowWHQLChecks = FALSE;
        // Each container is asked of the one before, and the chain stops at the first failure with
        // the remaining pointers still null. Child "0" is the first display device; others are not
        // looked at.
        if (SUCCEEDED(provider->Initialize(&params)) && SUCCEEDED(provider->GetRootContainer(&root)) && root &&
            SUCCEEDED(root->GetChildContainer(L"DxDiag_DisplayDevices", &list)) && list &&
            SUCCEEDED(list->GetChildContainer(L"0", &display)) && display) {
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(display->GetProp(L"szDisplayMemoryEnglish", &v)) && v.vt == VT_BSTR && v.bstrVal)
                q->megabytes = DxParseMegabytes(v.bstrVal);
            // Frees the string the property came in; a variant left empty by a failed read may be
            // cleared just as well.
            VariantClear(&v);
        }
    }
    ReleaseAndNull(display);
    ReleaseAndNull(list);
    ReleaseAndNull(provider);
    ReleaseAndNull(root);
}

// ---- The window class ---------------------------------------------------------------------------

bool g_imeStarted;

// Messages that arrive before WM_CREATE, such as WM_NCCREATE, find no host in the user data and go
// to the default procedure. From WM_CREATE on the stored host gets them, so it must live as long
// as the window.
LRESULT CALLBACK DxWindowClassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* host = reinterpret_cast<DxWindowHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_CREATE) {
        // CREATESTRUCTA and CREATESTRUCTW agree on where the creation argument lies.
        host = static_cast<DxWindowHost*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
    }
    if (host && host->proc) return host->proc(host->owner, hwnd, msg, wp, lp);
    // Single precision holds only over the default procedure; the value returned here is handed
    // back right after it.
    uint32_t fpu = OsSetFpuPrecision(OS_FPU_SINGLE);
    // The default procedure must match the form the window was created in, or text in messages
    // would be read in the wrong character width.
    LRESULT r = IsWindowUnicode(hwnd) ? DefWindowProcW(hwnd, msg, wp, lp) : DefWindowProcA(hwnd, msg, wp, lp);
    OsSetFpuPrecision(fpu);
    return r;
}

// The device window class in its ANSI or its wide form (WNDCLASSEXA or WNDCLASSEXW).
template <class WindowClass, class Char>
WindowClass DeviceWindowClass(const Char* name, HINSTANCE inst, HICON icon, HCURSOR cursor) {
    // Fields not set stay zero; among them is the background brush, so the class itself paints no
    // background.
    WindowClass wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &DxWindowClassProc;
    wc.hInstance = inst;
    wc.hIcon = icon;
    wc.hCursor = cursor;
    wc.lpszClassName = name;
    return wc;
}

// A cursor that shows nothing, for the window class.
HCURSOR MakeInvisibleCursor() {
    int w = GetSystemMetrics(SM_CXCURSOR);
    int h = GetSystemMetrics(SM_CYCURSOR);
    // The static planes hold at most 256 x 256 pixels; a larger cursor is refused rather than
    // written past their end.
    if (w <= 0 || h <= 0 || w > 256 || h > 256) return nullptr;
    // Rounds a row up to whole 32-bit units: 32 pixels take 4 bytes and 48 take 8. At 256 x 256
    // this is 32 * 256 = 8192 bytes, the exact size of a plane.
    uint32_t rowBytes = ((static_cast<uint32_t>(w) + 31) / 32) * 4;
    static uint8_t andPlane[256 / 8 * 256];
    static uint8_t xorPlane[256 / 8 * 256];
    // An AND bit of 1 with an XOR bit of 0 leaves the screen pixel as it is, so a cursor made of
    // these alone cannot be seen.
    MemFill(andPlane, 0xFF, rowBytes * h);
    MemZero(xorPlane, rowBytes * h);
    return CreateCursor(GetModuleHandleW(nullptr), 0, 0, w, h, andPlane, xorPlane);
}

} // namespace

bool DxGuardCall(void (*fn)(void*), void* arg) {
    return OsGuardCall(fn, arg);
}

void DxCheckResultIn(HRESULT result, const char* source, int line) {
    // Success codes other than S_OK pass too, as FAILED looks only at the sign.
    if (!FAILED(result)) return;
    char text[64];
    // E_FAIL reads "!FAILED(result), result = 0x80004005". With eight hex digits the text takes 37
    // characters including the terminator, so it fits.
    std::snprintf(text, sizeof text, "!FAILED(result), result = 0x%x", static_cast<unsigned>(result));
    EdErrorAssertFailed(text, source, line);
}

bool DxSystemLibraryPath(const wchar_t* name, wchar_t* path, uint32_t capacity) {
    if (capacity == 0) return false;
    // From here on a failure leaves the caller an empty string.
    path[0] = 0;
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a count of MAX_PATH or
    // more is a failure too.
    if (n == 0 || n >= MAX_PATH) return false;
    // Directory, backslash, name and terminator: "C:\Windows\System32" with "ddraw.dll" needs 19 +
    // 1 + 9 + 1 = 30 characters.
    size_t need = n + 1 + std::wcslen(name) + 1;
    if (need > capacity) return false;
    std::swprintf(path, capacity, L"%ls\\%ls", dir, name);
    return true;
}

HMODULE DxLoadSystemLibrary(const wchar_t* name) {
    // The full path makes the loader take the system's copy and not a library of the same name
    // beside the program. The caller owns the module returned.
    wchar_t path[MAX_PATH + 32];
    if (!DxSystemLibraryPath(name, path, MAX_PATH + 32)) return nullptr;
    return LoadLibraryW(path);
}

uint32_t DxParseMegabytes(const wchar_t* text) { return text ? StrToUIntW(text, nullptr, 0) : 0; }

uint32_t DxDiagMemory() {
    HRESULT co = CoInitialize(nullptr);
    DxDiagQuery q{0};
    // A false return is taken as an exception inside the query, and whatever it had stored by then
    // is dropped.
    if (!DxGuardCall(&DxDiagSteps, &q)) {
        LogPrintfA(2, "Exception while retrieving local video memory from dxdiag.");
        q.megabytes = 0;
    }
    // Every successful CoInitialize needs its counterpart, also the one that reports COM as
    // already initialised. A failed one, as when the thread uses another threading model, must not
    // be undone.
    if (SUCCEEDED(co)) CoUninitialize();
    return DxMegabytesToBytes(q.megabytes);
}

uint32_t DxDirectDrawMemory() {
    HMODULE lib = DxLoadSystemLibrary(L"ddraw.dll");
    if (!lib) return 0;
    uint32_t bytes = 0;
    using CreateProc = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    auto create = reinterpret_cast<CreateProc>(reinterpret_cast<void*>(GetProcAddress(lib, "DirectDrawCreate")));
    IDirectDraw* dd = nullptr;
    if (create && SUCCEEDED(create(nullptr, &dd, nullptr)) && dd) {
        IDirectDraw7* dd7 = nullptr;
        if (SUCCEEDED(dd->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&dd7))) && dd7) {
            DDSCAPS2 caps{};
            // Asks for the card's own memory only, without system memory that the card can reach.
            caps.dwCaps = DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE;
            DWORD total = 0, free = 0;
            // The total is wanted, not what happens to be free at the moment.
            if (SUCCEEDED(dd7->GetAvailableVidMem(&caps, &total, &free))) bytes = total;
            dd7->Release();
        }
        dd->Release();
    }
    // The interfaces' code lives in this library, so it is unloaded only after both have been
    // released.
    FreeLibrary(lib);
    return bytes;
}

// A result of 0 stands for "not found", and only then is DirectDraw loaded and asked.
uint32_t DxVideoMemory() {
    uint32_t bytes = DxDiagMemory();
    return bytes ? bytes : DxDirectDrawMemory();
}

RECT DxWorkArea(const RECT& fallback) {
    RECT r;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) r = fallback;
    return r;
}

HWND DxWindowCreate(DxWindowHost* host, const char* title, const RECT& area, bool ansi) {
    HCURSOR invisible = MakeInvisibleCursor();
    if (HWND mom = FindWindowW(L"MOM Class", nullptr)) {
        ShowWindow(mom, SW_HIDE);
        SendMessageW(mom, WM_DESTROY, 0, 0);
        SendMessageW(mom, WM_NCDESTROY, 0, 0);
    }
    HINSTANCE inst = GetModuleHandleW(nullptr);
    HICON icon = LoadIconW(inst, MAKEINTRESOURCEW(1));
    // Without an icon resource 1 in the program, a stock system icon is used.
    if (!icon) icon = LoadIconW(nullptr, IDI_WINLOGO);
    if (!g_imeStarted) {
        // The input-method layer is started once per process; each device window attaches.
        g_imeStarted = true;
        ImeInitialize();
    }
    // A later device, of either back end, finds the class registered already; that
    // registration fails harmlessly and the window uses the class as it is.
    HWND hwnd;
    if (ansi) {
        // Windows 9x has no wide window classes: class, window and title stay narrow.
        const auto wc = DeviceWindowClass<WNDCLASSEXA>(kClassNameA, inst, icon, invisible);
        RegisterClassExA(&wc);
        // The host goes along as the creation argument for DxWindowClassProc. Its proc already
        // receives WM_CREATE inside this call, so the host has to be filled in beforehand. The
        // area is that of the whole window, frame included.
        hwnd = CreateWindowExA(0, kClassNameA, title ? title : "", WS_OVERLAPPEDWINDOW, area.left, area.top,
                               area.right - area.left, area.bottom - area.top, nullptr, nullptr, inst, host);
    } else {
        const auto wc = DeviceWindowClass<WNDCLASSEXW>(kDxWindowClass, inst, icon, invisible);
        RegisterClassExW(&wc);
        wchar_t wide[257] = L"";
        if (title) OsStrFromAnsi(wide, title, 257);
        hwnd = CreateWindowExW(0, kDxWindowClass, wide, WS_OVERLAPPEDWINDOW, area.left, area.top,
                               area.right - area.left, area.bottom - area.top, nullptr, nullptr, inst, host);
    }
    if (invisible) DestroyCursor(invisible);
    if (hwnd) ImeAttachWindow(hwnd);
    return hwnd;
}

void DxWindowDetachIme(HWND hwnd) {
    if (hwnd) ImeDetachWindow(hwnd);
}

void DxImeDisplayMode(uint32_t mode) { ImeSetOwnUi(mode != 0 ? 1 : 0); }

// Measures how far the frame reaches beyond the client area on each side, in screen coordinates. A
// window from (100, 100) to (916, 739) with its client area from (108, 131) to (908, 731) gives 8
// left, 31 top, 8 right and 8 bottom. DxWindowMove takes such a rectangle to grow a client area.
RECT DxWindowBorders(HWND hwnd) {
    RECT wr, cr;
    GetWindowRect(hwnd, &wr);
    GetClientRect(hwnd, &cr);
    POINT tl{cr.left, cr.top}, br{cr.right, cr.bottom};
    ClientToScreen(hwnd, &tl);
    ClientToScreen(hwnd, &br);
    return RECT{tl.x - wr.left, tl.y - wr.top, wr.right - br.x, wr.bottom - br.y};
}

void DxStickyKeysOff(STICKYKEYS* saved) {
    saved->cbSize = sizeof *saved;
    if (!SystemParametersInfoW(SPI_GETSTICKYKEYS, sizeof *saved, saved, 0)) return;
    // Only the shortcut that switches sticky keys on is disabled. A user who had it off already
    // keeps all settings untouched.
    if (saved->dwFlags & SKF_HOTKEYACTIVE) {
        // Changes a copy, because the saved record must keep the flag that DxStickyKeysRestore
        // tests.
        STICKYKEYS off = *saved;
        off.dwFlags &= ~SKF_HOTKEYACTIVE;
        SystemParametersInfoW(SPI_SETSTICKYKEYS, sizeof off, &off, 0);
    }
}

void DxStickyKeysRestore(STICKYKEYS* saved) {
    // The record is cleared after the restore, so a second call does nothing until sticky keys
    // have been switched off again.
    if (saved->dwFlags & SKF_HOTKEYACTIVE) {
        SystemParametersInfoW(SPI_SETSTICKYKEYS, sizeof *saved, saved, 0);
        *saved = STICKYKEYS{};
    }
}

HCURSOR DxCursorFromTexture(const GrDdiCallbacks& cb, uint32_t textureId, bool is32, uint32_t hotX, uint32_t hotY) {
    if (!cb.DdiTextureBlt) return nullptr;
    // The static buffers are shared by all calls, so two threads must not make cursors at once.
    static uint8_t mask[32 * 32];
    static uint32_t color[32 * 32];
    GrDdiTextureTarget t{static_cast<uint32_t>(ImgFormat::A8), 32, 0};
    cb.DdiTextureBlt(textureId, mask, &t);
    // The second value is the row length in bytes: 32 pixels of 4 bytes make 128, of 2 bytes 64.
    GrDdiTextureTarget c{is32 ? static_cast<uint32_t>(ImgFormat::Argb8888) : static_cast<uint32_t>(ImgFormat::Rgb565),
                         is32 ? 128u : 64u, 0};
    cb.DdiTextureBlt(textureId, color, &c);
    auto* c16 = reinterpret_cast<uint16_t*>(color);
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        // Alpha is cut at the middle: 127 is transparent, 128 opaque. Transparent pixels must be
        // black, because a colour would be XORed with the screen where the AND mask is 1.
        if (mask[i] < 128) {
            if (is32) color[i] = 0;
            else c16[i] = 0;
        }
    }
    // The AND plane in place over the alpha bytes: 1 where the pixel is transparent.
    for (uint32_t y = 0; y < 32; ++y) {
        // The leftmost pixel is the highest bit: with only pixels 0 and 1 transparent the row is
        // 0xC0000000 and its first byte 0xC0.
        uint32_t bits = 0;
        for (uint32_t x = 0; x < 32; ++x)
            if (mask[y * 32 + x] < 128) bits |= 0x80000000u >> x;
        // Writing in place works because row y fills bytes 4y to 4y + 3, which lie in alpha rows
        // that have been read already.
        mask[y * 4 + 0] = static_cast<uint8_t>(bits >> 24);
        mask[y * 4 + 1] = static_cast<uint8_t>(bits >> 16);
        mask[y * 4 + 2] = static_cast<uint8_t>(bits >> 8);
        mask[y * 4 + 3] = static_cast<uint8_t>(bits);
    }
    HBITMAP maskBmp = CreateBitmap(32, 32, 1, 1, mask);
    HBITMAP colorBmp = CreateBitmap(32, 32, 1, is32 ? 32 : 16, color);
    ICONINFO ii{};
    // FALSE asks for a cursor, not an icon; only then does the hot spot count.
    ii.fIcon = FALSE;
    ii.xHotspot = hotX;
    ii.yHotspot = hotY;
    ii.hbmMask = maskBmp;
    ii.hbmColor = colorBmp;
    HCURSOR cursor = maskBmp && colorBmp ? CreateIconIndirect(&ii) : nullptr;
    // The cursor has its own copies of the bitmaps, so both go whether or not it was made. The
    // caller owns the cursor.
    if (maskBmp) DeleteObject(maskBmp);
    if (colorBmp) DeleteObject(colorBmp);
    return cursor;
}

void DxGammaRamp(uint32_t g16, const uint16_t* current, uint16_t* ramp) {
    // The gamma is 16.16 fixed point: 65536 is 1.0, and 0 is taken as 1.0 as well. With 131072, a
    // gamma of 2.0, entry 64 becomes floor(sqrt(64/255) * 65535) = 32831.
    double g = g16 ? g16 / 65536.0 : 1.0;
    for (uint32_t i = 0; i < 256; ++i) {
        auto v = static_cast<uint16_t>(std::floor(std::pow(i / 255.0, 1.0 / g) * 65535.0));
        // The ramp is three runs of 256 entries, one per colour channel, all alike.
        ramp[i] = ramp[256 + i] = ramp[512 + i] = v;
    }
    // Only the last entry of each channel changes, from 65535 to 65534.
    if (MemCompare(ramp, current, 3 * 256 * sizeof(uint16_t)) == 0) {
        // The same ramp again: make it differ so that the driver applies it.
        ramp[255] ^= 1;
        ramp[511] ^= 1;
        ramp[767] ^= 1;
    }
}

bool DxViewportRect(uint32_t w, uint32_t h, const float* v, uint32_t* x, uint32_t* y, uint32_t* width,
                    uint32_t* height) {
    // The four values are left, bottom, right and top as fractions with the origin at the bottom
    // left, so y is turned over. At 800 x 600, {0, 0.5, 1, 1} gives x 0, y 0, width 800 and height
    // 300, the upper half. Edges are rounded, not sizes, so viewports that share an edge meet
    // without a gap.
    auto left = static_cast<int32_t>(std::lround(w * v[0]));
    auto top = static_cast<int32_t>(std::lround(h * (1.0f - v[3])));
    auto right = static_cast<int32_t>(std::lround(w * v[2]));
    auto bottom = static_cast<int32_t>(std::lround(h * (1.0f - v[1])));
    // An empty rectangle is accepted; on false the outputs are left unwritten.
    if (left < 0 || top < 0 || right < left || bottom < top) return false;
    *x = static_cast<uint32_t>(left);
    *y = static_cast<uint32_t>(top);
    *width = static_cast<uint32_t>(right - left);
    *height = static_cast<uint32_t>(bottom - top);
    return true;
}

// Returns true when the message needs no default handling. Several of these cases do not write the
// result, so the caller has to give it a value first.
bool DxWindowCommonMessage(const DxWindowDevice& d, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    constexpr uint32_t kPropRefresh = 8, kPropWidth = 10, kPropHeight = 11;
    switch (msg) {
    case WM_SIZE:
        // Takes up the size the user gave the window. Minimising is no real size, SIZE_MAXIMIZED
        // is what DxWindowMove sends in mode 0, and while the guard is set the change is not
        // reported back as a property.
        if (wp != SIZE_MINIMIZED && wp != SIZE_MAXIMIZED && !d.applyGuard) {
            d.setProp(d.owner, d.mode, kPropWidth, static_cast<uint32_t>(static_cast<int16_t>(LOWORD(lp))), 1);
            d.setProp(d.owner, d.mode, kPropHeight, static_cast<uint32_t>(static_cast<int16_t>(HIWORD(lp))), 1);
        }
        return false; // also for the client
    case WM_ACTIVATEAPP:
        if (wp) {
            ImeActivate();
            DxStickyKeysOff(d.stickyKeys);
            // Mode 0 is the borderless topmost window of DxWindowSetStyle; the cursor is held
            // inside it.
            if (d.mode == 0) {
                RECT r;
                GetClientRect(hwnd, &r);
                // Treats the rectangle as two points and moves both to screen coordinates, which
                // ClipCursor expects.
                MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
                ClipCursor(&r);
            } else {
                ClipCursor(nullptr);
            }
        } else {
            // Undoes the activation, so that other programs get the sticky-key shortcut and a free
            // cursor back.
            ImeDeactivate();
            DxStickyKeysRestore(d.stickyKeys);
            ClipCursor(nullptr);
        }
        return false;
    case WM_SETCURSOR:
        return d.ownSetCursor;
    case WM_NCHITTEST:
        // In mode 0 every position counts as client area (HTCLIENT), so no border or caption
        // reacts to the mouse.
        if (d.mode != 0) return false;
        *result = 1;
        return true;
    // Reporting the background as erased keeps the default procedure from painting over the
    // picture.
    case WM_ERASEBKGND:
        *result = 1;
        return true;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command for itself, so they are masked out.
        // Maximising becomes a switch to mode 0, and if that fails the previous mode is applied
        // again.
        if ((wp & 0xFFF0) == SC_MAXIMIZE) {
            uint32_t previous = d.mode;
            if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
            if (!d.selectAndApply(d.owner, 0)) d.selectAndApply(d.owner, previous);
            return true;
        }
        if ((wp & 0xFFF0) == SC_KEYMENU) {
            // 13 is the Enter key's character, so this is Alt + Enter, which swaps modes 0 and 2.
            // In any other mode the key is swallowed without effect.
            if (lp == 13 && (d.mode == 2 || d.mode == 0)) {
                uint32_t previous = d.mode;
                uint32_t target = previous == 2 ? 0 : 2;
                if (!d.selectAndApply(d.owner, target)) {
                    if (target == 0) {
                        // The stored refresh rate may be what the display refuses: once more at 0.
                        uint32_t refresh = 0;
                        bool had = d.getProp(d.owner, kPropRefresh, &refresh);
                        d.setProp(d.owner, 0, kPropRefresh, 0, 0);
                        if (!d.selectAndApply(d.owner, 0)) {
                            // The old refresh rate is put back before the previous mode is
                            // applied, so a failed switch leaves the stored setting as it was.
                            if (had) d.setProp(d.owner, 0, kPropRefresh, refresh, 0);
                            d.selectAndApply(d.owner, previous);
                        }
                    } else {
                        d.selectAndApply(d.owner, previous);
                    }
                }
            }
            return true; // the system menu never opens from the keyboard
        }
        return false;
    case WM_CLOSE:
        return true; // the platform layer receives it as a close request
    case WM_MOUSEMOVE:
        if (d.cursor) SetCursor(d.cursor);
        return false;
    default: return false;
    }
}

LRESULT DxWindowFinish(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool handled, LRESULT result, bool visible,
                       intptr_t (*hook)(void*, uint32_t, uintptr_t, intptr_t), bool ansi) {
    // What the back end leaves to the client (input, close requests) goes through the
    // platform's hook while the window is visible; a message it consumes ends here.
    bool consumed = visible && hook(hwnd, msg, wp, static_cast<intptr_t>(lp)) != 0;
    if (!handled && !consumed) result = ansi ? DefWindowProcA(hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
    return result;
}

void DxWindowSetStyle(HWND hwnd, uint32_t mode, HWND parent, bool framed, bool releaseClip) {
    // The new style replaces the old one whole, so the visible bit is carried over; otherwise the
    // window's style would say hidden.
    LONG visible = GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE;
    LONG style;
    HWND order;
    // A parent takes precedence over the mode. Modes other than 0 and 2 leave a window without a
    // parent unchanged.
    if (parent) {
        SetParent(hwnd, parent);
        style = WS_CHILD;
        order = HWND_NOTOPMOST;
    } else if (mode == 0) {
        style = WS_POPUP | WS_SYSMENU;
        order = HWND_TOPMOST;
    } else if (mode == 2) {
        if (releaseClip) ClipCursor(nullptr);
        style = framed ? WS_OVERLAPPEDWINDOW : 0;
        order = HWND_NOTOPMOST;
    } else {
        return;
    }
    SetWindowLongA(hwnd, GWL_STYLE, style | visible);
    // A changed style takes effect on the frame only with SWP_FRAMECHANGED; position and size
    // stay.
    SetWindowPos(hwnd, order, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
}

void DxWindowMove(HWND hwnd, uint32_t mode, int32_t left, int32_t top, int32_t width, int32_t height,
                  const RECT& borders, bool grow) {
    if (mode == 1) return;
    if (mode == 0) {
        // The window is not moved in mode 0 but told its size. DxWindowCommonMessage stores no
        // properties for SIZE_MAXIMIZED and passes the message on to the client.
        SendMessageW(hwnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
        return;
    }
    // Turns a client rectangle into a window rectangle: 800 x 600 at (108, 131) with borders 8,
    // 31, 8 and 8 becomes 816 x 639 at (100, 100).
    if (grow) {
        left -= borders.left;
        top -= borders.top;
        width += borders.left + borders.right;
        height += borders.top + borders.bottom;
    }
    MoveWindow(hwnd, left, top, width, height, TRUE);
}

bool DxReadClipPlanes(const GrDdiClipPlanesRecord* r, Array<DxPlane>* planes) {
    // The planes follow the record; the walk has checked its size against the block.
    uint64_t need = sizeof(GrDdiClipPlanesRecord) + static_cast<uint64_t>(r->planeCount) * 16;
    // Computed in 64 bits, as a count of 0x10000000 times 16 would wrap to 0 in 32 bits and pass.
    if (need > r->h.size) {
        LogPrintfA(2, "Dx: clip-plane record of %u bytes cannot hold %u planes\n", r->h.size, r->planeCount);
        return false;
    }
    const auto* from = reinterpret_cast<const uint8_t*>(r + 1);
    // Emptied only after the check, so a refused record leaves the earlier planes in place.
    planes->Truncate(0);
    for (uint32_t i = 0; i < r->planeCount; ++i) {
        DxPlane p;
        MemCopy(p.v, from + i * 16, 16);
        planes->Add(p);
    }
    return true;
}

void DxImeCommand(const GrDdiInputMethodRecord* r) {
    switch (r->operation) {
    case 0: ImeDisable(); break;
    case 1: ImeEnable(); break;
    case 2: ImeCloseCandidates(r->a); break;
    case 3: ImeSelectCandidate(r->a, r->b); break;
    case 4: ImeSelectCandidatePage(r->a, r->b); break;
    case 5: ImeCancelComposition(); break;
    case 6: ImeCompleteComposition(); break;
    default: ED_ASSERT(false, "DxShare", 2400);
    }
}

// ---- Shader tokens ------------------------------------------------------------------------------

bool DxTokensWriteFog(const uint32_t* tokens, uint32_t count) {
    // Every instruction token is followed by its parameter tokens (bit 31 set); a parameter
    // naming the rasteriser output register 1 is oFog (no source parameter can name it).
    // Comment blocks are stepped over whole.
    for (uint32_t i = 1; i < count; ++i) {
        // The loop starts at 1 because token 0 is the shader's version.
        const uint32_t t = tokens[i];
        if (t == 0x0000FFFFu) break;
        if ((t & 0xFFFF) == 0xFFFE) {
            // Bits 16 to 30 hold the comment's length: 0x0003FFFE skips 3 tokens, and the loop's
            // own step then moves to the next instruction.
            i += t >> 16 & 0x7FFF;
            continue;
        }
        if (!(t & 0x80000000u)) continue;
        // The register type is split: its low three bits are bits 28 to 30, its high two bits 11
        // and 12. 0xC00F0001 gives type 4 and register 1, a write to oFog; 0xC00F0000 is register
        // 0 and does not match.
        const uint32_t type = (t >> 28 & 0x7) | (t >> 8 & 0x18);
        if (type == 4 && (t & 0x7FF) == 1) return true; // D3DSPR_RASTOUT, D3DSRO_FOG
    }
    return false;
}

// ---- Matrices -----------------------------------------------------------------------------------


void DxMatrixMultiply(float* out, const float* a, const float* b) {
    // Works in a local array so that the output may be one of the inputs, as in DxClipProjection.
    // With row vectors, a is applied first and b second.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
    std::memcpy(out, r, sizeof r);
}

void DxMatrixTranspose(float* out, const float* m) {
    // The local copy allows transposing in place; writing straight to the output would overwrite
    // elements not yet read.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[j * 4 + i] = m[i * 4 + j];
    std::memcpy(out, r, sizeof r);
}

void DxMatrixInvert(float* out, const float* m) {
    // Holds the adjugate, the transposed cofactors, kept apart from the output so that a matrix
    // can be inverted in place.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first row of the matrix times the first column of the adjugate is the determinant, so no
    // further cofactors are needed.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A mirrored transform has a negative determinant and still an inverse.
    if (!(std::fabs(det) > 1e-8f)) {
        // A singular matrix, or one with NaN in its determinant, gives all zeros. The limit is
        // absolute: a uniform scale of 0.01 has determinant 1e-6 and is inverted, one of 0.001 has
        // 1e-9 and is not.
        std::memset(out, 0, 16 * sizeof(float));
        return;
    }
    for (int i = 0; i < 16; ++i) out[i] = inv[i] / det;
}

void DxClipProjection(float* projection, const float* view, const float* plane) {
    // The plane in clip space: through the transposed inverse of view-projection.
    float vp[16], m[16];
    // The projection is still the unbent one here, and view comes first because vectors are rows.
    DxMatrixMultiply(vp, view, projection);
    DxMatrixInvert(m, vp);
    DxMatrixTranspose(m, m);
    float p[4];
    // After this the dot product of p with a point in clip space equals the plane's value at the
    // same point in world space.
    for (int j = 0; j < 4; ++j) p[j] = plane[0] * m[j] + plane[1] * m[4 + j] + plane[2] * m[8 + j] + plane[3] * m[12 + j];
    // Depth becomes the plane's value, so that the near clip (z >= 0) cuts at the plane. The far
    // clip (z <= w) then lies where the plane's value reaches w: the plane is scaled so that this
    // happens at the far corner of the frustum on the plane's side (x and y at the signs of the
    // plane's, depth at w), which keeps all of the frustum on that side inside 0 <= z <= w.
    // In perspective this needs the eye on the clipped side; otherwise the bent projection would
    // cut at the eye, and the projection is left as it is (nothing is clipped). When even that
    // corner is on the clipped side, so is all of the frustum, which the unscaled plane clips.
    const bool perspective = projection[15] == 0.0f;
    // The plane's value at the eye: the view-space origin (0, 0, 0, 1) projects to the last row of
    // the projection.
    const float eyeSide = projection[12] * p[0] + projection[13] * p[1] + projection[14] * p[2] + projection[15] * p[3];
    // Written as a negation so that NaN and an eye exactly on the plane also return. So does a
    // view-projection without inverse, whose zero matrix makes p zero.
    if (perspective && !(eyeSide < 0.0f)) return;
    const float corner = std::fabs(p[0]) + std::fabs(p[1]) + p[2] + p[3];
    // For p = (1, 0, 2, -1) the corner is 1 + 0 + 2 - 1 = 2 and the scale 0.5, so the value there
    // becomes 1, equal to w. A corner so small that its reciprocal overflows keeps the scale at 1.
    const float scale = corner > 0.0f && std::isfinite(1.0f / corner) ? 1.0f / corner : 1.0f;
    float c[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Replaces the third column of an identity matrix, so the new z is the scaled plane value
    // while x, y and w pass through unchanged.
    for (int i = 0; i < 4; ++i) c[i * 4 + 2] = p[i] * scale;
    DxMatrixMultiply(projection, projection, c);
}
