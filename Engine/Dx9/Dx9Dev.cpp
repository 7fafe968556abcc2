// Dx9Dev: the Direct3D 9 device and its window: creation, the three display modes taken from
// the renderer's settings sets, applying changed settings, loss and reset, scenes, clears, clip
// planes, the hardware cursor, gamma, haze, the viewport, render targets, the end of a frame
// with its frame-rate limit, read-backs of the back buffer and the window procedure.
#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9Tex.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Engine/Img/ImgFmt.h"
#include "Os/OsCmd.h"
#include "Os/OsInput.h"
#include "Os/OsStr.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr char kSource[] = "Dx9Dev";

// Device properties as this back end reads and writes them.
enum : uint32_t {
    PropColorDepth = 0,
    PropDialogMode = 2,
    PropFrameLimit = 3,
    PropGamma = 4,
    PropMultisample = 5,
    PropLeft = 6,
    PropTop = 7,
    PropRefresh = 8,
    PropShaderQuality = 9,
    PropWidth = 10,
    PropHeight = 11,
    PropTextureSetting = 13,
    PropTrilinear = 14,
    PropVsync = 15,
    PropPlacement = 16,
    PropDeviceId = 17,
    PropVendorId = 18,
    PropCaps = 19,
    PropPerfA = 20,
    PropPerfB = 21,
    PropDesktopRefresh = 22,
    PropVideoMemory = 25,
};

// Process-wide state.
uint32_t g_visibleDevices;
bool g_applyGuard;
DWORD g_version;
uint32_t g_versionOverride; // tests: stands for the system's GetVersion word when non-zero
Dx9DdiMessageHook g_messageHook = &OsInputPostMessage;
bool g_infoSectionWritten;

bool GetProp(const Dx9Device* dev, uint32_t id, uint32_t* value) {
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (!cb.DdiDeviceGetProperty) return false;
    return cb.DdiDeviceGetProperty(dev->slot, id, value) != 0;
}

uint32_t PropOr(const Dx9Device* dev, uint32_t id, uint32_t fallback) {
    uint32_t v;
    return GetProp(dev, id, &v) ? v : fallback;
}

void SetProp(const Dx9Device* dev, uint32_t set, uint32_t id, uint32_t value, uint32_t mark) {
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (cb.DdiDeviceSetProperty) cb.DdiDeviceSetProperty(dev->slot, set, id, value, mark);
}

void SetPropAllSets(const Dx9Device* dev, uint32_t id, uint32_t value) {
    for (uint32_t set = 0; set < 3; ++set) SetProp(dev, set, id, value, 0);
}

void ModeEnter(Dx9Device* dev, uint32_t mode) {
    if (dev->mode != DxModeHidden) --g_visibleDevices;
    dev->mode = mode;
    if (dev->mode != DxModeHidden) ++g_visibleDevices;
}

bool AnsiWindows() { return Dx9DevIsAnsiWindows(g_version); }

// The private messages the back end sends the client through the platform's message hook.
constexpr uint32_t kMsgRebuildRequested = 0x8000;
constexpr uint32_t kMsgDeviceWasReset = 0x8001;

uint32_t CapsWithStencil(const Dx9Device* dev) {
    return dev->adapter.caps | (dev->stencilPresent ? DxCapsStencil : 0u);
}

// ---- Window ------------------------------------------------------------------------------------

LRESULT Dx9DevWindowProc(void* owner, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

void ReadWorkArea(Dx9Device* dev) {
    dev->workArea = DxWorkArea(RECT{0, 0, static_cast<LONG>(dev->desktopWidth), static_cast<LONG>(dev->desktopHeight)});
}

void Dx9DevReadDisplayMode(Dx9Device* dev) {
    IDirect3D9* d3d = Dx9BindGet();
    D3DDISPLAYMODE m{};
    HRESULT hr = d3d ? d3d->GetAdapterDisplayMode(dev->adapter.ordinal, &m) : D3DERR_DEVICELOST;
    if (hr == D3DERR_DEVICELOST) {
        m.Width = 1024;
        m.Height = 768;
        m.RefreshRate = 0;
        m.Format = D3DFMT_X8R8G8B8;
    } else {
        Dx9CheckResult(hr, kSource, 1000);
    }
    dev->desktopWidth = m.Width;
    dev->desktopHeight = m.Height;
    dev->desktopRefresh = m.RefreshRate;
    dev->desktopFormat = m.Format;
    ReadWorkArea(dev);
    SetProp(dev, dev->mode, PropDesktopRefresh, m.RefreshRate, 0);
}

bool Dx9DevCreateWindow(Dx9Device* dev) {
    ReadWorkArea(dev);
    g_version = g_versionOverride ? g_versionOverride : GetVersion();
    const GrDdiCallbacks& cb = Dx9Callbacks();
    const char* title = cb.DdiDeviceGetTitle ? cb.DdiDeviceGetTitle(dev->slot) : nullptr;
    dev->windowHost = DxWindowHost{&Dx9DevWindowProc, dev};
    HWND hwnd = DxWindowCreate(&dev->windowHost, title, dev->workArea, AnsiWindows());
    if (!hwnd) return false;
    dev->window = hwnd;
    dev->borders = DxWindowBorders(hwnd);
    return true;
}

void Dx9DevSetWindowStyle(Dx9Device* dev) {
    ED_ASSERT(dev->window, kSource, 1200);
    auto parent = static_cast<HWND>(Dx9Callbacks().DdiDeviceGetParentWindow
                                        ? Dx9Callbacks().DdiDeviceGetParentWindow(dev->slot)
                                        : nullptr);
    DxWindowSetStyle(dev->window, dev->mode, parent, PropOr(dev, PropPlacement, 0) == 0, true);
}

void Dx9DevComputeWindowRect(Dx9Device* dev, uint32_t flags) {
    int32_t left = 0, top = 0;
    uint32_t width = 256, height = 256;
    if (dev->mode == DxModeFullScreen) {
        width = dev->desktopWidth;
        height = dev->desktopHeight;
    } else if (dev->mode == DxModeWindowed) {
        RECT cr{};
        GetClientRect(dev->window, &cr);
        width = static_cast<uint32_t>(cr.right - cr.left);
        height = static_cast<uint32_t>(cr.bottom - cr.top);
        left = static_cast<int32_t>(PropOr(dev, PropLeft, 0));
        top = static_cast<int32_t>(PropOr(dev, PropTop, 0));
    }
    uint32_t v;
    if (GetProp(dev, PropWidth, &v)) width = v;
    if (GetProp(dev, PropHeight, &v)) height = v;
    void* parent = Dx9Callbacks().DdiDeviceGetParentWindow ? Dx9Callbacks().DdiDeviceGetParentWindow(dev->slot)
                                                           : nullptr;
    uint32_t placement = PropOr(dev, PropPlacement, 0);
    dev->monitor = MonitorFromWindow(dev->window, MONITOR_DEFAULTTONEAREST);
    if (dev->mode == DxModeWindowed) {
        RECT mon{0, 0, static_cast<LONG>(dev->desktopWidth), static_cast<LONG>(dev->desktopHeight)};
        RECT work = dev->workArea;
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (dev->monitor && GetMonitorInfoW(dev->monitor, &mi)) {
            mon = mi.rcMonitor;
            work = mi.rcWork;
        }
        if (placement == 1 || placement == 2) {
            const RECT& r = placement == 1 ? work : mon;
            left = r.left;
            top = r.top;
            width = static_cast<uint32_t>(r.right - r.left);
            height = static_cast<uint32_t>(r.bottom - r.top);
        } else {
            RECT b = parent ? RECT{0, 0, 0, 0} : dev->borders;
            int32_t workW = work.right - work.left;
            int32_t devW = dev->workArea.right - dev->workArea.left;
            int32_t maxW = workW > devW ? workW : devW;
            if (static_cast<int64_t>(width) > maxW) width = maxW > 0 ? static_cast<uint32_t>(maxW) : 1;
            int32_t maxH = (work.bottom - work.top) - b.top;
            if (static_cast<int64_t>(height) > maxH) height = maxH > 0 ? static_cast<uint32_t>(maxH) : 1;
            if (flags & 0x80000) {
                left = work.left;
                top = work.top + b.top;
            } else {
                if (dev->monitor) {
                    int32_t lo = work.left + b.top - static_cast<int32_t>(width);
                    int32_t hi = work.right - b.top;
                    if (left < lo) left = lo;
                    else if (left > hi) left = hi;
                }
                int32_t lo = work.top + b.top;
                int32_t hi = work.bottom;
                if (top < lo) top = lo;
                else if (top > hi) top = hi;
            }
        }
    }
    dev->client = RECT{left, top, left + static_cast<LONG>(width), top + static_cast<LONG>(height)};
    SetProp(dev, dev->mode, PropLeft, static_cast<uint32_t>(left), 0);
    SetProp(dev, dev->mode, PropTop, static_cast<uint32_t>(top), 0);
    SetProp(dev, dev->mode, PropWidth, width, 0);
    SetProp(dev, dev->mode, PropHeight, height, 0);
}

void Dx9DevMoveWindow(Dx9Device* dev) {
    if (dev->mode == DxModeHidden) return;
    auto left = static_cast<int32_t>(PropOr(dev, PropLeft, 0));
    auto top = static_cast<int32_t>(PropOr(dev, PropTop, 0));
    auto width = static_cast<int32_t>(PropOr(dev, PropWidth, 0));
    auto height = static_cast<int32_t>(PropOr(dev, PropHeight, 0));
    if (dev->mode == DxModeFullScreen) ED_ASSERT(left == 0 && top == 0, kSource, 1300);
    void* parent = Dx9Callbacks().DdiDeviceGetParentWindow ? Dx9Callbacks().DdiDeviceGetParentWindow(dev->slot)
                                                           : nullptr;
    DxWindowMove(dev->window, dev->mode, left, top, width, height, dev->borders,
                 !parent && PropOr(dev, PropPlacement, 0) == 0);
}

// ---- Device ---------------------------------------------------------------------------------

void Dx9DevReleaseSurfaces(Dx9Device* dev, bool all) {
    DxReleaseAndNull(dev->backBuffer);
    DxReleaseAndNull(dev->backDepth);
    DxReleaseAndNull(dev->readBack);
    dev->readBackWidth = dev->readBackHeight = dev->readBackFormat = 0;
    if (all) Dx9PerfHudDestroy(dev); // its textures go before the device
    if (all) DxReleaseAndNull(dev->device);
}

void Dx9DevReleaseResources(Dx9Device* dev, bool destroy) {
    if (dev->cursor) {
        DestroyIcon(dev->cursor);
        dev->cursor = nullptr;
    }
    Dx9ReleaseShaders(dev);
    DxFvfReleaseDeclarations(dev);
    DxBufferDestroyAll(dev);
    Dx9TextureReleaseAll(dev, destroy);
    DxReleaseAndNull(dev->targetDepth);
    dev->targetDepthWidth = dev->targetDepthHeight = 0;
}

void Dx9DevApplyGamma(Dx9Device* dev) {
    uint32_t g16;
    if (!(dev->adapter.caps & DxCapsGamma) || !GetProp(dev, PropGamma, &g16) || !dev->device) return;
    D3DGAMMARAMP current{}, ramp{};
    static_assert(sizeof ramp == 3 * 256 * sizeof(uint16_t), "three channels of 256 words");
    dev->device->GetGammaRamp(0, &current);
    DxGammaRamp(g16, reinterpret_cast<const uint16_t*>(&current), reinterpret_cast<uint16_t*>(&ramp));
    dev->device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

} // namespace

uint32_t Dx9DevApplyClipPlanes(Dx9Device* dev, const float* matrix) {
    dev->clipPlanesSent = dev->clipPlanes.Count();
    if (dev->adapter.quirks & DxQuirkNoClipPlanes) return GrDdiOk;
    if (!matrix) dev->clipTransformId = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < dev->clipPlanes.Count(); ++i) {
        float p[4];
        const float* s = dev->clipPlanes[i].v;
        for (int c = 0; c < 4; ++c)
            p[c] = matrix ? s[0] * matrix[c] + s[1] * matrix[4 + c] + s[2] * matrix[8 + c] + s[3] * matrix[12 + c]
                          : s[c];
        if (FAILED(dev->device->SetClipPlane(i, p))) return GrDdiFailure;
    }
    uint32_t n = dev->clipPlanes.Count();
    if (FAILED(dev->device->SetRenderState(D3DRS_CLIPPLANEENABLE, n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1)))
        return GrDdiFailure;
    return GrDdiOk;
}

namespace {

void TargetSize(Dx9Device* dev, uint32_t* w, uint32_t* h) {
    if (dev->renderTarget != 0xFFFFFFFFu && Dx9TextureGetSize(dev, dev->renderTarget, w, h)) return;
    *w = dev->backBufferDesc.Width;
    *h = dev->backBufferDesc.Height;
}

uint32_t Dx9DevApplyViewport(Dx9Device* dev) {
    uint32_t w, h;
    TargetSize(dev, &w, &h);
    D3DVIEWPORT9 vp;
    if (!DxViewportRect(w, h, dev->viewport, reinterpret_cast<uint32_t*>(&vp.X), reinterpret_cast<uint32_t*>(&vp.Y),
                        reinterpret_cast<uint32_t*>(&vp.Width), reinterpret_cast<uint32_t*>(&vp.Height))) {
        // Out-of-range viewport values: logged and not sent.
        LogPrintfA(2, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", dev->renderTarget, w, h,
                   dev->backBufferDesc.Width, dev->backBufferDesc.Height);
        return GrDdiFailure;
    }
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    return FAILED(dev->device->SetViewport(&vp)) ? GrDdiFailure : GrDdiOk;
}

void Dx9DevUpdateCursor(Dx9Device* dev);

struct CreateDeviceCall {
    IDirect3D9* d3d;
    Dx9Device* dev;
    DWORD behaviour;
    D3DPRESENT_PARAMETERS* pp;
    HRESULT result;
};

void CreateDeviceSteps(void* arg) {
    auto* c = static_cast<CreateDeviceCall*>(arg);
    c->result = c->d3d->CreateDevice(c->dev->adapter.ordinal, static_cast<D3DDEVTYPE>(c->dev->adapter.deviceType),
                                     c->dev->window, c->behaviour, c->pp, &c->dev->device);
}

bool Dx9DevCreateDevice(Dx9Device* dev, DWORD behaviour, D3DPRESENT_PARAMETERS* pp) {
    CreateDeviceCall call{Dx9BindGet(), dev, behaviour, pp, E_FAIL};
    D3DPRESENT_PARAMETERS copy = *pp; // the call may rewrite the parameters
    if (!Dx9GuardCall(&CreateDeviceSteps, &call)) call.result = E_FAIL;
    *pp = copy;
    if (FAILED(call.result)) {
        dev->device = nullptr;
        return false;
    }
    const DxAdapterInfo& a = dev->adapter;
    SetPropAllSets(dev, PropVideoMemory, a.videoMemory);
    SetPropAllSets(dev, PropPerfA, a.perfA);
    SetPropAllSets(dev, PropPerfB, a.perfB);
    SetPropAllSets(dev, PropDeviceId, a.deviceId);
    SetPropAllSets(dev, PropVendorId, a.vendorId);
    if (!g_infoSectionWritten) {
        g_infoSectionWritten = true;
        D3DADAPTER_IDENTIFIER9 id;
        Dx9CheckResult(call.d3d->GetAdapterIdentifier(a.ordinal, 0, &id), kSource, 1450);
        id.Description[sizeof id.Description - 1] = 0;
        auto ver = static_cast<uint64_t>(id.DriverVersion.QuadPart);
        char text[768];
        std::snprintf(text, sizeof text,
                      "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
                      "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
                      static_cast<unsigned>(id.VendorId), static_cast<unsigned>(id.DeviceId),
                      static_cast<unsigned>(ver >> 48), static_cast<unsigned>(ver >> 32 & 0xFFFF),
                      static_cast<unsigned>(ver >> 16 & 0xFFFF), static_cast<unsigned>(ver & 0xFFFF), id.Description,
                      a.quirks, static_cast<unsigned>((static_cast<uint64_t>(a.videoMemory) + 0x80000) >> 20));
        EdErrorAddSection("DirectX Device Info", text);
    }
    return true;
}

bool Dx9DevResetDevice(Dx9Device* dev) {
    Dx9DevReleaseResources(dev, false);
    IDirect3D9* d3d = Dx9BindGet();
    ED_ASSERT(d3d, kSource, 1500);

    bool is32;
    D3DFORMAT format;
    uint32_t refresh = 0;
    if (dev->mode == DxModeFullScreen) {
        uint32_t depth;
        if (!GetProp(dev, PropColorDepth, &depth)) depth = DxIsFormat32(dev->desktopFormat) ? 32 : 16;
        depth = depth > 16 ? 32 : 16;
        SetProp(dev, 0, PropColorDepth, depth, 0);
        is32 = depth == 32;
        format = is32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        refresh = PropOr(dev, PropRefresh, 0);
    } else {
        format = static_cast<D3DFORMAT>(dev->desktopFormat);
        is32 = DxIsFormat32(dev->desktopFormat);
    }
    uint32_t vsync;
    UINT interval = 0;
    if (GetProp(dev, PropVsync, &vsync)) interval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    D3DMULTISAMPLE_TYPE msType = D3DMULTISAMPLE_NONE;
    DWORD msQuality = 0;
    uint32_t level;
    if (!(dev->adapter.quirks & DxQuirkNoMultisample) && GetProp(dev, PropMultisample, &level) && level) {
        if (level > 4) level = 4; // a level past the table is taken as the highest
        if (dev->adapter.qualityLevels) {
            msType = D3DMULTISAMPLE_NONMASKABLE;
            msQuality = dev->adapter.qualityTable[level];
        } else {
            static const D3DMULTISAMPLE_TYPE kTypes[5] = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES,
                                                          D3DMULTISAMPLE_3_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                                                          D3DMULTISAMPLE_8_SAMPLES};
            msType = kTypes[level];
        }
    }
    bool dialog = false;
    if ((g_version & 0x80000000u) || (g_version & 0xFF) <= 5) dialog = PropOr(dev, PropDialogMode, 0) != 0;

    DxImeDisplayMode(dev->mode);

    D3DPRESENT_PARAMETERS pp{};
    LONG cw = dev->client.right - dev->client.left;
    LONG ch = dev->client.bottom - dev->client.top;
    pp.BackBufferWidth = cw > 0 ? static_cast<UINT>(cw) : 1;
    pp.BackBufferHeight = ch > 0 ? static_cast<UINT>(ch) : 1;
    pp.BackBufferFormat = format;
    pp.BackBufferCount = 0;
    pp.MultiSampleType = msType;
    pp.MultiSampleQuality = msQuality;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = dev->window;
    pp.Windowed = dev->mode != DxModeFullScreen;
    pp.FullScreen_RefreshRateInHz = dev->mode == DxModeFullScreen ? refresh : 0;
    pp.EnableAutoDepthStencil = TRUE;
    pp.Flags = dialog ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    pp.PresentationInterval = interval;

    D3DFORMAT attempts[2] = {D3DFMT_D24S8, D3DFMT_D16};
    uint32_t first = (dev->mode != DxModeFullScreen && (dev->adapter.quirks & DxQuirkWindowedD16)) ? 1 : 0;
    bool ok = false, wasReset = false;
    D3DFORMAT used = D3DFMT_D16;
    if (dev->device) {
        Dx9DevReleaseSurfaces(dev, false);
        for (uint32_t i = first; i < 2 && !ok; ++i) {
            pp.AutoDepthStencilFormat = attempts[i];
            dev->device->TestCooperativeLevel();
            D3DPRESENT_PARAMETERS p = pp;
            if (SUCCEEDED(dev->device->Reset(&p))) {
                ok = true;
                used = attempts[i];
            }
        }
        wasReset = true;
    } else {
        for (uint32_t i = first; i < 2 && !ok; ++i) {
            pp.AutoDepthStencilFormat = attempts[i];
            bool software = (dev->adapter.quirks & DxQuirkSoftwareVp) || !(dev->adapter.caps & DxCapsVertexShader);
            DWORD behaviour = software ? D3DCREATE_SOFTWARE_VERTEXPROCESSING : D3DCREATE_HARDWARE_VERTEXPROCESSING;
            dev->softwareVp = software;
            if (dev->adapter.deviceType == D3DDEVTYPE_HAL)
                ok = Dx9DevCreateDevice(dev, behaviour | D3DCREATE_PUREDEVICE, &pp) ||
                     Dx9DevCreateDevice(dev, behaviour, &pp);
            if (!ok) {
                ok = Dx9DevCreateDevice(dev, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp);
                if (ok) dev->softwareVp = 1;
            }
            if (ok) used = attempts[i];
        }
    }
    if (!ok) {
        dev->lost = 1;
        return false;
    }
    dev->stencilPresent = used == D3DFMT_D24S8;
    dev->lost = 0;
    if (dev->mode == DxModeFullScreen) dev->device->SetDialogBoxMode(dialog);
    D3DDISPLAYMODE dm;
    Dx9CheckResult(dev->device->GetDisplayMode(0, &dm), kSource, 1600);
    dev->displayWidth = dm.Width;
    dev->displayHeight = dm.Height;
    dev->displayRefresh = dm.RefreshRate;
    dev->displayFormat = dm.Format;
    dev->depthFormat = used;
    dev->videoMemory = dev->adapter.videoMemory;
    dev->msType = msType;
    dev->msQuality = msQuality;
    Dx9CheckResult(dev->device->SetRenderState(D3DRS_NORMALIZENORMALS, (dev->adapter.caps & DxCapsHwTnl) != 0),
                   kSource, 1610);
    Dx9CheckResult(dev->device->SetRenderState(D3DRS_DITHERENABLE, !is32), kSource, 1611);
    Dx9CheckResult(dev->device->SetRenderState(D3DRS_LOCALVIEWER, FALSE), kSource, 1612);
    D3DMATERIAL9 mat{};
    mat.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
    mat.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
    Dx9CheckResult(dev->device->SetMaterial(&mat), kSource, 1615);
    Dx9ResetStates(dev);
    Dx9DrawResetState(dev);
    Dx9TextureRecreate(dev);
    Dx9DevApplyGamma(dev);
    SetProp(dev, dev->mode, PropCaps, CapsWithStencil(dev), 0);
    if (wasReset) {
        g_messageHook(dev->window, kMsgDeviceWasReset, 0, 0);
        const GrDdiCallbacks& cb = Dx9Callbacks();
        if (cb.DdiDeviceReset) cb.DdiDeviceReset(dev->slot);
    }
    return true;
}

bool Dx9DevApplySettings(Dx9Device* dev, uint32_t flags) {
    if (!dev->window) return false;
    flags |= dev->deferredFlags;
    dev->deferredFlags = 0;
    Dx9DevEndScene(dev);
    ED_ASSERT(!g_applyGuard, kSource, 1700);
    g_applyGuard = true;

    const GrDdiCallbacks& cb = Dx9Callbacks();
    uint32_t set = dev->mode;
    uint32_t mode = dev->mode;
    if (cb.DdiDeviceGetSettings && cb.DdiDeviceGetSettings(dev->slot, &set)) mode = set;
    if ((dev->adapter.quirks & DxQuirkNoWindowed) && mode == DxModeWindowed) mode = DxModeFullScreen;
    ModeEnter(dev, mode);
    if (cb.DdiDeviceSelectSettings) cb.DdiDeviceSelectSettings(dev->slot, mode, 0);

    if (dev->mode == DxModeWindowed || (flags & 0x880)) Dx9DevReadDisplayMode(dev);
    if (flags & 0x1000) Dx9ReleaseShaders(dev);
    if (flags & 0x10000) {
        const char* narrow = cb.DdiDeviceGetTitle ? cb.DdiDeviceGetTitle(dev->slot) : nullptr;
        if (AnsiWindows()) {
            SetWindowTextA(dev->window, narrow ? narrow : "");
        } else {
            wchar_t title[257] = L"";
            if (narrow) OsStrFromAnsi(title, narrow, 257);
            SetWindowTextW(dev->window, title);
        }
    }
    if (flags & 0x10) dev->framePeriodMs = Dx9DevFramePeriod(PropOr(dev, PropFrameLimit, 0));

    if ((flags & 0x2b8d) && !IsIconic(dev->window)) {
        Dx9DevSetWindowStyle(dev);
        Dx9DevComputeWindowRect(dev, flags);
        bool made = Dx9DevResetDevice(dev);
        if (dev->device && made) {
            IDirect3DSurface9* bb = nullptr;
            Dx9CheckResult(dev->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), kSource, 1720);
            Dx9CheckResult(bb->GetDesc(&dev->backBufferDesc), kSource, 1721);
            bb->Release();
            SetProp(dev, dev->mode, PropWidth, dev->backBufferDesc.Width, 0);
            SetProp(dev, dev->mode, PropHeight, dev->backBufferDesc.Height, 0);
        } else {
            dev->backBufferDesc.Width = dev->backBufferDesc.Height = 0;
        }
        if (!made) {
            ED_ASSERT(dev->lost, kSource, 1730);
            g_applyGuard = false;
            return false;
        }
        Dx9DevMoveWindow(dev);
        ShowWindow(dev->window, dev->mode == DxModeHidden ? SW_HIDE : SW_SHOW);
    } else {
        if (flags & 0x400) {
            Dx9DevComputeWindowRect(dev, flags);
            Dx9DevMoveWindow(dev);
        }
        if ((flags & 0x1000) && dev->device && !dev->lost) Dx9ResetStates(dev);
    }
    if (!dev->lost && dev->device) {
        if (flags & 0x2082) Dx9DevApplyClipPlanes(dev, nullptr);
        if (flags & 0x2080) Dx9DevUpdateCursor(dev);
        if (flags & 0x20a0) Dx9DevApplyGamma(dev);
        if (flags & 0x42080) Dx9DevApplyViewport(dev);
    }
    if (flags & 0x24000) {
        dev->trilinear = PropOr(dev, PropTrilinear, 0) != 0 && (dev->adapter.caps & DxCapsTrilinear);
        Dx9ReleaseShaders(dev);
        if (dev->device && !dev->lost) Dx9ResetStates(dev);
    }
    if (flags & 0x1000) dev->shaderQuality = PropOr(dev, PropShaderQuality, 3);
    if (flags & 0x8000) Dx9TextureSetLodBias(dev, PropOr(dev, PropTextureSetting, 0));
    g_applyGuard = false;
    return true;
}

void Dx9DevUpdateCursor(Dx9Device* dev) {
    if (dev->cursor) {
        DestroyIcon(dev->cursor);
        dev->cursor = nullptr;
    }
    if (dev->window) SetClassLongPtrW(dev->window, GCLP_HCURSOR, 0);
    SetCursor(nullptr);
    if (dev->cursorTexture == 0xFFFFFFFFu) return;
    dev->cursor = DxCursorFromTexture(Dx9Callbacks(), dev->cursorTexture, DxIsFormat32(dev->displayFormat),
                                      dev->cursorHotX, dev->cursorHotY);
    if (dev->cursor) {
        SetCursor(dev->cursor);
        if (dev->window) SetClassLongPtrW(dev->window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(dev->cursor));
    }
}

// ---- Window procedure ---------------------------------------------------------------------------

bool SelectAndApply(Dx9Device* dev, uint32_t set) {
    if (Dx9Callbacks().DdiDeviceSelectSettings) Dx9Callbacks().DdiDeviceSelectSettings(dev->slot, set, 0);
    return Dx9DevApplySettings(dev, 0x80);
}

bool SelectAndApplyOwner(void* owner, uint32_t set) { return SelectAndApply(static_cast<Dx9Device*>(owner), set); }
bool GetPropOwner(void* owner, uint32_t id, uint32_t* value) { return GetProp(static_cast<Dx9Device*>(owner), id, value); }
void SetPropOwner(void* owner, uint32_t set, uint32_t id, uint32_t value, uint32_t mark) {
    SetProp(static_cast<Dx9Device*>(owner), set, id, value, mark);
}

LRESULT Dx9DevWindowProc(void* owner, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    uint32_t fpu = OsSetFpuPrecision(OS_FPU_SINGLE);
    auto* dev = static_cast<Dx9Device*>(owner);
    bool handled = false;
    LRESULT result = 0;
    switch (msg) {
    case WM_CREATE:
        Dx9DevReadDisplayMode(dev);
        break;
    case WM_DESTROY:
        if (dev->mode != DxModeHidden) {
            ModeEnter(dev, DxModeHidden);
            if (g_visibleDevices == 0) {
                SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
                PostQuitMessage(0);
            }
        }
        DxWindowDetachIme(hwnd);
        dev->window = nullptr;
        dev->monitor = nullptr;
        ClipCursor(nullptr);
        break;
    case WM_MOVE:
        if (!g_applyGuard && !IsIconic(hwnd)) {
            auto x = static_cast<int16_t>(LOWORD(lp));
            auto y = static_cast<int16_t>(HIWORD(lp));
            SetProp(dev, dev->mode, PropLeft, static_cast<uint32_t>(static_cast<int32_t>(x)), 1);
            SetProp(dev, dev->mode, PropTop, static_cast<uint32_t>(static_cast<int32_t>(y)), 1);
            if (dev->mode == DxModeWindowed) {
                HMONITOR m = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
                uint32_t w;
                if (m != dev->monitor && GetProp(dev, PropWidth, &w)) SetProp(dev, dev->mode, PropWidth, w, 1);
            }
        }
        break;
    case WM_DISPLAYCHANGE:
        if (dev->mode == DxModeWindowed) {
            if (g_applyGuard) dev->deferredFlags |= 0x2005;
            else Dx9DevApplySettings(dev, 0x2005);
        } else if (dev->mode == DxModeFullScreen) {
            Dx9DevReadDisplayMode(dev);
        }
        break;
    case WM_CHAR:
    case WM_SYSCHAR:
        handled = Dx9PerfHudWindowMessage(dev, msg, wp);
        break;
    default: {
        DxWindowDevice d{dev,          dev->mode,           &dev->stickyKeys,
                         dev->cursor,  (dev->adapter.quirks & DxQuirkOwnSetCursor) != 0,
                         g_applyGuard, &SelectAndApplyOwner, &GetPropOwner,
                         &SetPropOwner};
        handled = DxWindowCommonMessage(d, hwnd, msg, wp, lp, &result);
    }
    }
    result = DxWindowFinish(hwnd, msg, wp, lp, handled, result, dev->mode != DxModeHidden, g_messageHook,
                            AnsiWindows());
    OsSetFpuPrecision(fpu);
    return result;
}

} // namespace

// ---- Commands -------------------------------------------------------------------------------------

uint32_t Dx9DevCreate(Dx9Device* dev, const GrDdiCreateDeviceRecord* r) {
    dev->mode = DxModeHidden;
    if (!Dx9BindAcquire()) return Dx9NoDirect3D;
    if (!Dx9EnumGetAdapter(r->adapter, &dev->adapter)) return GrDdiNoDevice;
    if (!Dx9DevCreateWindow(dev)) return GrDdiNoDevice;
    dev->clipTransformId = dev->cursorTexture = dev->renderTarget = 0xFFFFFFFFu;
    dev->viewport[0] = dev->viewport[1] = 0.0f;
    dev->viewport[2] = dev->viewport[3] = 1.0f;
    dev->frame = 1;
    ModeEnter(dev, DxModeWindowed);
    if (dev->adapter.caps & DxCapsVertexShader) dev->boneMatrixCount = (dev->adapter.vsConstants - 53) / 3;
    return GrDdiOk;
}

uint32_t Dx9DevDestroy(Dx9Device* dev) {
    ED_ASSERT(!g_applyGuard, kSource, 1900);
    g_applyGuard = true;
    Dx9DevReleaseResources(dev, true);
    Dx9DevReleaseSurfaces(dev, true);
    if (dev->window) {
        DestroyWindow(dev->window);
        ED_ASSERT(dev->window == nullptr, kSource, 1910);
    } else {
        ED_ASSERT(dev->mode == DxModeHidden, kSource, 1912);
    }
    g_applyGuard = false;
    Dx9BindRelease();
    return GrDdiOk;
}

uint32_t Dx9DevBeginScene(Dx9Device* dev) {
    if (dev->sceneOpen) return GrDdiOk;
    if (dev->lost && !Dx9DevApplySettings(dev, 0x80)) return GrDdiDeviceLost;
    ED_ASSERT(dev->device, kSource, 2000);
    if (FAILED(dev->device->BeginScene())) return GrDdiDeviceLost;
    dev->sceneOpen = 1;
    return GrDdiOk;
}

void Dx9DevEndScene(Dx9Device* dev) {
    if (!dev->sceneOpen) return;
    dev->sceneOpen = 0;
    if (dev->device) dev->device->EndScene();
}

void Dx9DevRequestRebuild(Dx9Device* dev) { dev->rebuildRequested = 1; }
uint32_t Dx9DevGetDisplayFormat(const Dx9Device* dev) { return dev->displayFormat; }
uint32_t Dx9DevGetRenderTarget(const Dx9Device* dev) { return dev->renderTarget; }

uint32_t Dx9DevClear(Dx9Device* dev, const GrDdiClearRecord* r) {
    ED_ASSERT(dev->device, kSource, 2100);
    if (!dev->device) return GrDdiNoDevice;
    uint32_t result = Dx9DevBeginScene(dev);
    if (result) return result;
    DWORD flags = 0;
    if ((r->flags & GrClearTarget) ||
        (dev->renderTarget == 0xFFFFFFFFu && (dev->adapter.quirks & DxQuirkClearColorAlways)))
        flags |= D3DCLEAR_TARGET;
    if (r->flags & GrClearDepth) {
        ED_ASSERT(!dev->depthlessTarget, kSource, 2110);
        flags |= D3DCLEAR_ZBUFFER;
    }
    if ((r->flags & GrClearStencil) && dev->stencilPresent) {
        ED_ASSERT(!dev->depthlessTarget, kSource, 2112);
        flags |= D3DCLEAR_STENCIL;
    }
    uint32_t color;
    MemCopy(&color, &r->color, sizeof color);
    dev->device->Clear(0, nullptr, flags, color, 1.0f, 0);
    return GrDdiOk;
}

uint32_t Dx9DevSetClipPlanes(Dx9Device* dev, const GrDdiClipPlanesRecord* r) {
    if (!DxReadClipPlanes(r, &dev->clipPlanes)) return GrDdiOk;
    if (r->inFrame) {
        ED_ASSERT(dev->device, kSource, 2200);
        if (!dev->device) return GrDdiNoDevice;
        if (!dev->lost) Dx9DevApplyClipPlanes(dev, nullptr);
    }
    return GrDdiOk;
}

uint32_t Dx9DevDestroyWindow(Dx9Device* dev) {
    if (dev->window) {
        DestroyWindow(dev->window);
        ED_ASSERT(dev->window == nullptr, kSource, 2250);
    }
    return GrDdiOk;
}

uint32_t Dx9DevCopyBackBuffer(Dx9Device* dev, const GrDdiCopyBackBufferRecord* r) {
    if (!dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    Dx9DevEndScene(dev);
    ED_ASSERT(dev->renderTarget == 0xFFFFFFFFu, kSource, 2260);
    IDirect3DSurface9* bb = nullptr;
    Dx9CheckResult(dev->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), kSource, 2262);
    uint32_t format = 0, w = 0, h = 0;
    IDirect3DSurface9* surface = nullptr;
    Dx9TextureGetTarget(dev, r->textureId, false, false, &format, &w, &h, &surface);
    uint32_t result = GrDdiOk;
    if (!surface || w != dev->backBufferDesc.Width || h != dev->backBufferDesc.Height) {
        result = GrDdiFailure;
    } else {
        HRESULT hr = dev->device->StretchRect(bb, nullptr, surface, nullptr, D3DTEXF_NONE);
        if (hr == D3DERR_DEVICELOST) {
            result = GrDdiDeviceLost;
        } else if (FAILED(hr)) {
            D3DSURFACE_DESC d{};
            surface->GetDesc(&d);
            LogPrintfA(2, "Failed to copy %u to %u.\n", dev->displayFormat, static_cast<unsigned>(d.Format));
            Dx9CheckResult(hr, kSource, 2275);
        }
    }
    if (surface) surface->Release();
    bb->Release();
    return result;
}

uint32_t Dx9DevSetCursor(Dx9Device* dev, const GrDdiCursorRecord* r) {
    if (!(dev->adapter.caps & DxCapsHal)) return GrDdiFailure;
    dev->cursorTexture = r->textureId;
    dev->cursorHotX = static_cast<uint32_t>(r->hotX);
    dev->cursorHotY = static_cast<uint32_t>(r->hotY);
    Dx9DevUpdateCursor(dev);
    return GrDdiOk;
}

uint32_t Dx9DevRemoveCaps(Dx9Device* dev, const GrDdiRemoveCapsRecord* r) {
    ED_ASSERT(r->mask & 0xc08000, kSource, 2300);
    uint32_t mask = r->mask;
    if (mask & DxCapsVertexShader) mask |= DxCapsVertexShaderUsable;
    dev->adapter.caps &= ~mask;
    SetProp(dev, dev->mode, PropCaps, CapsWithStencil(dev), 0);
    return GrDdiOk;
}

uint32_t Dx9DevGetInfo(Dx9Device* dev, const Dx9InfoRecord* r) {
    if (r->upToDate) *r->upToDate = (dev->adapter.quirks & DxQuirkOldDriver) ? 0 : 1;
    if (r->text && r->capacity) StrCopyW(r->text, dev->adapter.familyName, r->capacity);
    return GrDdiOk;
}

uint32_t Dx9DevGetWindow(Dx9Device* dev, const GrDdiGetWindowRecord* r) {
    ED_ASSERT(Dx9BindGet(), kSource, 2350);
    if (r->window) *r->window = dev->window;
    return GrDdiOk;
}

uint32_t Dx9DevSetHaze(Dx9Device* dev, const GrDdiHazeRecord* r) {
    float start = r->nearDist, end = r->farDist;
    dev->hazeOn = end != 0.0f && end >= start;
    if (dev->hazeOn) {
        uint32_t c;
        MemCopy(&c, &r->color, sizeof c);
        dev->hazeColorWord = c;
        dev->hazeColor[0] = static_cast<float>(c >> 16 & 0xFF) / 255.0f;
        dev->hazeColor[1] = static_cast<float>(c >> 8 & 0xFF) / 255.0f;
        dev->hazeColor[2] = static_cast<float>(c & 0xFF) / 255.0f;
        dev->hazeColor[3] = 1.0f;
        // A haze that starts where it ends has no ramp: the range terms stay finite.
        float span = end - start;
        dev->hazeRange[0] = start;
        dev->hazeRange[1] = end;
        dev->hazeRange[2] = span > 0.0f ? 1.0f / span : 0.0f;
        dev->hazeRange[3] = span > 0.0f ? end / span : 0.0f;
    }
    return GrDdiOk;
}

uint32_t Dx9DevSetHeightHaze(Dx9Device* dev, const GrDdiHazeHeightRecord* r) {
    if (dev->adapter.quirks & DxQuirkNoHeightHaze) return GrDdiOk;
    float low = r->first, high = r->second;
    dev->heightHazeOn = low < high;
    if (dev->heightHazeOn) {
        float span = high - low;
        dev->heightHaze[0] = low;
        dev->heightHaze[1] = 1.0f / (2.0f * span);
        dev->heightHaze[2] = 1.0f / span;
        dev->heightHaze[3] = high / span;
    }
    return GrDdiOk;
}

uint32_t Dx9DevImeCommand(Dx9Device* dev, const GrDdiInputMethodRecord* r) {
    if (dev->window) DxImeCommand(r);
    return GrDdiOk;
}

uint32_t Dx9DevEndSceneRebuild(Dx9Device* dev) {
    ED_ASSERT(dev->device, kSource, 2450);
    if (!dev->device) return GrDdiNoDevice;
    Dx9DevEndScene(dev);
    if (!dev->lost && !(dev->adapter.quirks & DxQuirkNoResetOnRebuild)) Dx9DevResetDevice(dev);
    return GrDdiOk;
}

uint32_t Dx9DevEndFrame(Dx9Device* dev, const GrDdiEndFrameRecord* r) {
    ED_ASSERT(dev->device, kSource, 2600);
    if (!dev->device) return GrDdiNoDevice;
    if (!dev->window) return GrDdiOk;
    Dx9DevEndScene(dev);
    Dx9PerfHudDraw(dev);
    uint64_t estimate = static_cast<uint64_t>(DxIsFormat32(dev->displayFormat) ? 4 : 2) * dev->displayWidth *
                        dev->displayHeight;
    // The surfaces held for the frame and the texture targets' shared depth surface.
    estimate += DxHeldSurfaceBytes<D3DSURFACE_DESC>(dev->backBuffer, kSource, 2610);
    estimate += DxHeldSurfaceBytes<D3DSURFACE_DESC>(dev->backDepth, kSource, 2611);
    estimate += DxHeldSurfaceBytes<D3DSURFACE_DESC>(dev->targetDepth, kSource, 2612);
    const GrDdiCallbacks& cb = Dx9Callbacks();
    if (cb.DdiPerfAdd) {
        cb.DdiPerfAdd(16, dev->frameBytes);
        uint64_t total = dev->frameBytes + estimate;
        cb.DdiPerfAdd(17, total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total));
    }
    // A frame ends on the back buffer and its depth buffer: the next frame's first target
    // change reads the back buffer's depth surface from the device, which a depthless target
    // has taken off it.
    if (dev->renderTarget != 0xFFFFFFFFu) {
        dev->renderTarget = 0xFFFFFFFFu;
        dev->depthlessTarget = 0;
        if (!dev->lost && dev->backBuffer) {
            dev->device->SetRenderTarget(0, dev->backBuffer);
            dev->device->SetDepthStencilSurface(dev->backDepth);
            Dx9DevApplyViewport(dev);
        }
    }
    DxReleaseAndNull(dev->backBuffer);
    DxReleaseAndNull(dev->backDepth);
    if (!r->resetFlag) {
        if (dev->device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) dev->lost = 1;
        if (dev->framePeriodMs) {
            // The run's clock: a replay paces its presents on the recorded time.
            uint64_t now = TimeGetRunFileTime();
            uint64_t elapsed = now >= dev->lastPresent ? (now - dev->lastPresent) / 10000 : 0;
            if (elapsed < dev->framePeriodMs) Sleep(static_cast<DWORD>(dev->framePeriodMs - elapsed));
            dev->lastPresent = now;
        }
    }
    if (dev->buffers) DxBufferEndFrame(dev);
    Dx9TextureBudget(dev, estimate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(estimate));
    if (++dev->frame == 0) dev->frame = 1;
    dev->frameBytes = 0;
    // A close request the game has read destroys the window here.
    if (dev->window) OsInputCompact(dev->window);
    if (dev->rebuildRequested) {
        dev->rebuildRequested = 0;
        g_messageHook(dev->window, kMsgRebuildRequested, 0, 0);
    }
    return GrDdiOk;
}

uint32_t Dx9DevReadBackBuffer(Dx9Device* dev, const GrDdiReadBackBufferRecord* r) {
    ED_ASSERT(dev->device, kSource, 2700);
    if (!dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    Dx9DevEndScene(dev);
    uint32_t destSize[2] = {r->width, r->height};
    if (dev->renderTarget != 0xFFFFFFFFu) {
        uint32_t format = 0, tw = 0, th = 0;
        IDirect3DSurface9* surface = nullptr;
        uint32_t result = Dx9TextureGetTarget(dev, dev->renderTarget, true, true, &format, &tw, &th, &surface);
        if (result != GrDdiOk || !surface) return result;
        uint32_t sourceSize[2] = {tw, th};
        D3DLOCKED_RECT lr;
        if (tw && th && SUCCEEDED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            if (r->convert)
                r->convert(r->pixels, r->format, destSize, lr.pBits, format, sourceSize, static_cast<uint32_t>(lr.Pitch));
            Dx9CheckResult(surface->UnlockRect(), kSource, 2715);
        } else if (tw && th && r->convert) {
            r->convert(r->pixels, r->format, destSize, nullptr, format, sourceSize, 0);
        }
        surface->Release();
        return GrDdiOk;
    }
    uint32_t w = dev->backBufferDesc.Width, h = dev->backBufferDesc.Height;
    if (w == 0 || h == 0) return GrDdiOk;
    uint32_t source;
    switch (dev->displayFormat) {
    case D3DFMT_R8G8B8: source = static_cast<uint32_t>(ImgFormat::Rgb888); break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: source = static_cast<uint32_t>(ImgFormat::Argb8888); break;
    case D3DFMT_R5G6B5: source = static_cast<uint32_t>(ImgFormat::Rgb565); break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: source = static_cast<uint32_t>(ImgFormat::Argb1555); break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: source = static_cast<uint32_t>(ImgFormat::Argb4444); break;
    default: ED_ASSERT(false, kSource, 2720); return GrDdiNotHandled;
    }
    if (!dev->readBack || dev->readBackWidth != w || dev->readBackHeight != h ||
        dev->readBackFormat != dev->displayFormat) {
        DxReleaseAndNull(dev->readBack);
        HRESULT hr = dev->device->CreateOffscreenPlainSurface(w, h, static_cast<D3DFORMAT>(dev->displayFormat),
                                                              D3DPOOL_SYSTEMMEM, &dev->readBack, nullptr);
        if (hr == D3DERR_INVALIDCALL) LogPrintfA(2, "(%u, %u, %u)\n", w, h, dev->displayFormat);
        Dx9CheckResult(hr, kSource, 2730);
        dev->readBackWidth = w;
        dev->readBackHeight = h;
        dev->readBackFormat = dev->displayFormat;
    }
    IDirect3DSurface9* bb = nullptr;
    Dx9CheckResult(dev->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), kSource, 2740);
    IDirect3DSurface9* from = bb;
    IDirect3DSurface9* resolved = nullptr;
    if (dev->msType != D3DMULTISAMPLE_NONE) {
        HRESULT hr = dev->device->CreateRenderTarget(w, h, static_cast<D3DFORMAT>(dev->displayFormat),
                                                     D3DMULTISAMPLE_NONE, 0, FALSE, &resolved, nullptr);
        if (FAILED(hr)) {
            dev->device->EvictManagedResources();
            hr = dev->device->CreateRenderTarget(w, h, static_cast<D3DFORMAT>(dev->displayFormat),
                                                 D3DMULTISAMPLE_NONE, 0, FALSE, &resolved, nullptr);
            if (FAILED(hr)) {
                LogPrintfA(2, "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
                           w, h, dev->displayFormat, static_cast<unsigned>(hr));
                resolved = nullptr;
            }
        }
        if (resolved) {
            hr = dev->device->StretchRect(bb, nullptr, resolved, nullptr, D3DTEXF_POINT);
            if (FAILED(hr)) {
                LogPrintfA(2, "StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", w, h, dev->displayFormat,
                           static_cast<unsigned>(hr));
                DxReleaseAndNull(resolved);
            } else {
                from = resolved;
            }
        }
    }
    HRESULT hr = dev->device->GetRenderTargetData(from, dev->readBack);
    DxReleaseAndNull(resolved);
    bb->Release();
    if (hr == D3DERR_DEVICELOST) return GrDdiDeviceLost;
    if (hr == D3DERR_NOTAVAILABLE) return GrDdiFailure;
    if (FAILED(hr)) return GrDdiNotHandled;

    uint32_t sourceSize[2] = {w, h};
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(dev->readBack->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        if (r->convert)
            r->convert(r->pixels, r->format, destSize, lr.pBits, source, sourceSize, static_cast<uint32_t>(lr.Pitch));
        Dx9CheckResult(dev->readBack->UnlockRect(), kSource, 2780);
    } else if (r->convert) {
        r->convert(r->pixels, r->format, destSize, nullptr, source, sourceSize, 0);
    }
    return GrDdiOk;
}

uint32_t Dx9DevApplySettingsCommand(Dx9Device* dev, const GrDdiApplySettingsRecord* r) {
    if (!Dx9BindGet()) {
        ED_ASSERT(false, kSource, 2800);
        return Dx9NoDirect3D;
    }
    if (!dev->window) return GrDdiOk;
    return Dx9DevApplySettings(dev, r->dirtyMask) ? uint32_t{GrDdiOk} : uint32_t{Dx9SettingsFailed};
}

uint32_t Dx9DevSetRenderTarget(Dx9Device* dev, const GrDdiRenderTargetRecord* r) {
    ED_ASSERT(dev->device, kSource, 2900);
    if (!dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    if (!dev->backBuffer)
        Dx9CheckResult(dev->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &dev->backBuffer), kSource, 2905);
    if (!dev->backDepth) Dx9CheckResult(dev->device->GetDepthStencilSurface(&dev->backDepth), kSource, 2906);
    dev->renderTarget = r->textureId;
    if (r->textureId == 0xFFFFFFFFu) {
        dev->depthlessTarget = 0;
        dev->device->SetRenderTarget(0, dev->backBuffer);
        dev->device->SetDepthStencilSurface(dev->backDepth);
        Dx9DevApplyViewport(dev);
        return GrDdiOk;
    }
    uint32_t format = 0, w = 0, h = 0;
    IDirect3DSurface9* surface = nullptr;
    uint32_t result = Dx9TextureGetTarget(dev, r->textureId, false, false, &format, &w, &h, &surface);
    if (!surface) return result;
    dev->depthlessTarget = r->depth == 0;
    IDirect3DSurface9* depth = nullptr;
    result = GrDdiOk;
    if (r->depth == 0 && !(dev->adapter.quirks & DxQuirkTargetDepthAlways)) {
        depth = nullptr;
    } else if (w <= dev->backBufferDesc.Width && h <= dev->backBufferDesc.Height && dev->msType == D3DMULTISAMPLE_NONE) {
        depth = dev->backDepth;
    } else if (dev->targetDepth && w <= dev->targetDepthWidth && h <= dev->targetDepthHeight) {
        depth = dev->targetDepth;
    } else {
        uint32_t dw = w > dev->targetDepthWidth ? w : dev->targetDepthWidth;
        uint32_t dh = h > dev->targetDepthHeight ? h : dev->targetDepthHeight;
        DxReleaseAndNull(dev->targetDepth);
        dev->targetDepthWidth = dev->targetDepthHeight = 0;
        dev->device->EvictManagedResources();
        HRESULT hr = dev->device->CreateDepthStencilSurface(dw, dh, static_cast<D3DFORMAT>(dev->depthFormat),
                                                            D3DMULTISAMPLE_NONE, 0, TRUE, &dev->targetDepth, nullptr);
        if (hr == D3DERR_OUTOFVIDEOMEMORY) {
            dev->targetDepth = nullptr;
            result = Dx9OutOfVideoMemory;
        } else {
            Dx9CheckResult(hr, kSource, 2950);
            dev->targetDepthWidth = dw;
            dev->targetDepthHeight = dh;
        }
        depth = dev->targetDepth;
    }
    HRESULT hr = dev->device->SetRenderTarget(0, surface);
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        surface->Release();
        dev->rebuildRequested = 1;
        return GrDdiInternal;
    }
    dev->device->SetDepthStencilSurface(depth);
    surface->Release();
    return result;
}

uint32_t Dx9DevSetViewport(Dx9Device* dev, const GrDdiViewportRecord* r) {
    dev->viewport[0] = r->left;
    dev->viewport[1] = r->top;
    dev->viewport[2] = r->right;
    dev->viewport[3] = r->bottom;
    if (r->inFrame) {
        ED_ASSERT(dev->device, kSource, 3000);
        if (!dev->device) return GrDdiNoDevice;
        if (!dev->lost) Dx9DevApplyViewport(dev);
    }
    return GrDdiOk;
}

bool Dx9DevIsAnsiWindows(uint32_t versionWord) { return (versionWord & 0x80000000u) != 0; }

void Dx9DdiSetMessageHook(Dx9DdiMessageHook hook) { g_messageHook = hook ? hook : &OsInputPostMessage; }
void Dx9DdiSetVersionWord(uint32_t versionWord) { g_versionOverride = versionWord; }
