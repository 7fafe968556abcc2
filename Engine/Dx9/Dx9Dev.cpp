// Dx9Dev: the Direct3D 9 device and its window: creation, the three display modes taken from
// the renderer's settings sets, applying changed settings, loss and reset, scenes, clears, clip
// planes, the hardware cursor, gamma, haze, the viewport, render targets, the end of a frame
// with its frame-rate limit, read-backs of the back buffer and the window procedure.
#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9Ddi.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9Test.h"
#include "Engine/Dx9/Dx9Tex.h"
#include "Engine/Dx9/DxDevShare.h"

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

// Goes with a number into the asserts and result checks below. Each check here has a number of its
// own, so a new check needs an unused one to stay distinguishable.
constexpr char kSource[] = "Dx9Dev";

// Process-wide state.
uint32_t g_visibleDevices;
// Set while Dx9DevApplySettings runs. That function moves and shows the window, which sends
// messages back into Dx9DevWindowProc. The handler sees the guard and defers its work instead of
// entering the function again. One guard serves all devices.
bool g_applyGuard;
// The GetVersion word: the low byte is the major version and the top bit marks the Windows 9x
// family. It is zero until Dx9DevCreateWindow fills it, so AnsiWindows answers false before the
// first window is created.
DWORD g_version;
uint32_t g_versionOverride; // tests: stands for the system's GetVersion word when non-zero
Dx9DdiMessageHook g_messageHook = &OsInputPostMessage;
// Keeps the adapter section to one per process, however many devices are created or recreated.
bool g_infoSectionWritten;

bool Dx9DevApplySettings(Dx9Device* dev, uint32_t flags);
void Dx9DevReleaseSurfaces(Dx9Device* dev, bool all);
void Dx9DevReleaseResources(Dx9Device* dev, bool destroy);

// What the shared device code (DxDevShare.h) needs of this back end.
struct Dx9Dev {
    using Device = Dx9Device;
    using Surface = IDirect3DSurface9;
    using Viewport = D3DVIEWPORT9;
    using Material = D3DMATERIAL9;
    static constexpr const char* kSource = "Dx9Dev";
    static constexpr uint32_t kNoDirect3D = Dx9NoDirect3D, kSettingsFailed = Dx9SettingsFailed;
    static constexpr uint32_t kQuirkOldDriver = DxQuirkOldDriver, kQuirkClearColorAlways = DxQuirkClearColorAlways,
                              kQuirkWindowedD16 = DxQuirkWindowedD16;
    static const GrDdiCallbacks& Callbacks() { return Dx9Callbacks(); }
    static bool HasDirect3D() { return Dx9BindGet() != nullptr; }
    static void BindRelease() { Dx9BindRelease(); }
    static void ReleaseSurfaces(Dx9Device* dev, bool all) { Dx9DevReleaseSurfaces(dev, all); }
    static void ReleaseResources(Dx9Device* dev, bool destroy) { Dx9DevReleaseResources(dev, destroy); }
    static uint32_t BeginScene(Dx9Device* dev) { return Dx9DevBeginScene(dev); }
    static uint32_t ApplyClipPlanes(Dx9Device* dev, const float* matrix) { return Dx9DevApplyClipPlanes(dev, matrix); }
    static bool ApplySettings(Dx9Device* dev, uint32_t flags) { return Dx9DevApplySettings(dev, flags); }
    static bool TextureSize(Dx9Device* dev, uint32_t id, uint32_t* w, uint32_t* h) {
        return Dx9TextureGetSize(dev, id, w, h);
    }
    static uint32_t TextureTarget(Dx9Device* dev, uint32_t id, bool readBack, bool mustBeTarget, uint32_t* format,
                                  uint32_t* w, uint32_t* h, IDirect3DSurface9** surface) {
        return Dx9TextureGetTarget(dev, id, readBack, mustBeTarget, format, w, h, surface);
    }
};
using Share = DxDevShare<Dx9Dev>;

void ModeEnter(Dx9Device* dev, uint32_t mode) { Share::ModeEnter(dev, mode, &g_visibleDevices); }

bool AnsiWindows() { return Dx9DevIsAnsiWindows(g_version); }

// The private messages the back end sends the client through the platform's message hook.
constexpr uint32_t kMsgRebuildRequested = 0x8000;
constexpr uint32_t kMsgDeviceWasReset = 0x8001;

// ---- Window ------------------------------------------------------------------------------------

LRESULT Dx9DevWindowProc(void* owner, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

void ReadWorkArea(Dx9Device* dev) {
    dev->workArea = DxWorkArea(RECT{0, 0, static_cast<LONG>(dev->desktopWidth), static_cast<LONG>(dev->desktopHeight)});
}

// Refreshes the desktop size, rate, format and work area. Dx9DevComputeWindowRect uses the size as
// the full-screen default, and Dx9DevResetDevice takes the windowed back-buffer format from here,
// so a stale value would carry into the next reset.
void Dx9DevReadDisplayMode(Dx9Device* dev) {
    IDirect3D9* d3d = Dx9BindGet();
    D3DDISPLAYMODE m{};
    // A missing Direct3D object is handled like a lost adapter: both fall back to 1024 by 768 in
    // 32-bit colour with refresh 0, so later size arithmetic never starts from zero in these two
    // cases.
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
    // Must follow the size assignments, because ReadWorkArea passes the desktop rectangle built
    // from them to DxWorkArea.
    ReadWorkArea(dev);
    Share::SetProp(dev, dev->mode, DxPropDesktopRefresh, m.RefreshRate, 0);
}

bool Dx9DevCreateWindow(Dx9Device* dev) {
    ReadWorkArea(dev);
    // Has to be set before AnsiWindows is asked below. Dx9DevResetDevice later tests the same word
    // for dialog mode.
    g_version = g_versionOverride ? g_versionOverride : GetVersion();
    const GrDdiCallbacks& cb = Dx9Callbacks();
    const char* title = cb.DdiDeviceGetTitle ? cb.DdiDeviceGetTitle(dev->slot) : nullptr;
    // Filled before the window exists, because WM_CREATE arrives while DxWindowCreate is still
    // running and the window procedure casts the owner to the device at once.
    dev->windowHost = DxWindowHost{&Dx9DevWindowProc, dev};
    HWND hwnd = DxWindowCreate(&dev->windowHost, title, dev->workArea, AnsiWindows());
    if (!hwnd) return false;
    dev->window = hwnd;
    dev->borders = DxWindowBorders(hwnd);
    return true;
}

void Dx9DevSetWindowStyle(Dx9Device* dev) {
    ED_ASSERT(dev->window, kSource, 1200);
    auto parent = static_cast<HWND>(Share::ParentWindow(dev));
    DxWindowSetStyle(dev->window, dev->mode, parent, Share::PropOr(dev, DxPropPlacement, 0) == 0, true);
}

// Settles the client rectangle in three steps: a default by mode, then the stored size on top,
// then placement or clamping for a windowed device. The result goes to dev->client, which sizes
// the back buffer, and to the four position and size properties, which Dx9DevMoveWindow reads.
void Dx9DevComputeWindowRect(Dx9Device* dev, uint32_t flags) {
    int32_t left = 0, top = 0;
    // The 256 by 256 default survives only in hidden mode with no stored size. Full screen starts
    // from the desktop size, and a window from its present client area.
    uint32_t width = 256, height = 256;
    if (dev->mode == DxModeFullScreen) {
        width = dev->desktopWidth;
        height = dev->desktopHeight;
    } else if (dev->mode == DxModeWindowed) {
        RECT cr{};
        GetClientRect(dev->window, &cr);
        width = static_cast<uint32_t>(cr.right - cr.left);
        height = static_cast<uint32_t>(cr.bottom - cr.top);
        left = static_cast<int32_t>(Share::PropOr(dev, DxPropLeft, 0));
        top = static_cast<int32_t>(Share::PropOr(dev, DxPropTop, 0));
    }
    uint32_t v;
    if (Share::GetProp(dev, DxPropWidth, &v)) width = v;
    if (Share::GetProp(dev, DxPropHeight, &v)) height = v;
    void* parent = Share::ParentWindow(dev);
    uint32_t placement = Share::PropOr(dev, DxPropPlacement, 0);
    dev->monitor = MonitorFromWindow(dev->window, MONITOR_DEFAULTTONEAREST);
    if (dev->mode == DxModeWindowed) {
        // These rectangles stand in when the monitor cannot be queried: the desktop for the whole
        // monitor and the device's own work area for the usable part.
        RECT mon{0, 0, static_cast<LONG>(dev->desktopWidth), static_cast<LONG>(dev->desktopHeight)};
        RECT work = dev->workArea;
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (dev->monitor && GetMonitorInfoW(dev->monitor, &mi)) {
            mon = mi.rcMonitor;
            work = mi.rcWork;
        }
        // Placement 1 fills the work area and placement 2 the whole monitor. Both override the
        // stored position and size and skip the clamps below.
        if (placement == 1 || placement == 2) {
            const RECT& r = placement == 1 ? work : mon;
            left = r.left;
            top = r.top;
            width = static_cast<uint32_t>(r.right - r.left);
            height = static_cast<uint32_t>(r.bottom - r.top);
        } else {
            // A child of a parent window has no frame of its own to keep on screen, so its border
            // allowances are zero.
            RECT b = parent ? RECT{0, 0, 0, 0} : dev->borders;
            int32_t workW = work.right - work.left;
            int32_t devW = dev->workArea.right - dev->workArea.left;
            // The wider of the two work areas limits the width. On a monitor 1280 wide, with a
            // device work area 1920 wide, a window may still be 1920 wide.
            int32_t maxW = workW > devW ? workW : devW;
            if (static_cast<int64_t>(width) > maxW) width = maxW > 0 ? static_cast<uint32_t>(maxW) : 1;
            // The height leaves room for the top border: a work area 1040 high and a top border of
            // 30 allow a client height of 1010. A limit of zero or less becomes 1.
            int32_t maxH = (work.bottom - work.top) - b.top;
            if (static_cast<int64_t>(height) > maxH) height = maxH > 0 ? static_cast<uint32_t>(maxH) : 1;
            // This flag ignores the stored position and puts the client in the top left corner of
            // the work area, just below its top border.
            if (flags & 0x80000) {
                left = work.left;
                top = work.top + b.top;
            } else {
                // Each clamp takes its lower bound first: where the bounds cross, the upper one holds.
                if (dev->monitor) {
                    // The top border's height also serves as the horizontal margin that must stay
                    // reachable. With a work area from 0 to 1920, a border of 30 and a width of
                    // 800, left is held between -770 and 1890, so 30 pixels remain visible at
                    // either side.
                    int32_t lo = work.left + b.top - static_cast<int32_t>(width);
                    int32_t hi = work.right - b.top;
                    if (left < lo) left = lo;
                    if (left > hi) left = hi;
                }
                // The lower bound keeps the top border inside the work area. The upper bound lets
                // the client slide down until only that border is left above the bottom edge.
                int32_t lo = work.top + b.top;
                int32_t hi = work.bottom;
                if (top < lo) top = lo;
                if (top > hi) top = hi;
            }
        }
    }
    dev->client = RECT{left, top, left + static_cast<LONG>(width), top + static_cast<LONG>(height)};
    Share::SetProp(dev, dev->mode, DxPropLeft, static_cast<uint32_t>(left), 0);
    Share::SetProp(dev, dev->mode, DxPropTop, static_cast<uint32_t>(top), 0);
    Share::SetProp(dev, dev->mode, DxPropWidth, width, 0);
    Share::SetProp(dev, dev->mode, DxPropHeight, height, 0);
}

// Reads the stored properties and not dev->client, so Dx9DevComputeWindowRect has to run first.
// After a reset, Dx9DevApplySettings has also replaced the size with that of the real back buffer,
// and the window is fitted to that.
void Dx9DevMoveWindow(Dx9Device* dev) {
    if (dev->mode == DxModeHidden) return;
    auto left = static_cast<int32_t>(Share::PropOr(dev, DxPropLeft, 0));
    auto top = static_cast<int32_t>(Share::PropOr(dev, DxPropTop, 0));
    auto width = static_cast<int32_t>(Share::PropOr(dev, DxPropWidth, 0));
    auto height = static_cast<int32_t>(Share::PropOr(dev, DxPropHeight, 0));
    if (dev->mode == DxModeFullScreen) ED_ASSERT(left == 0 && top == 0, kSource, 1300);
    void* parent = Share::ParentWindow(dev);
    DxWindowMove(dev->window, dev->mode, left, top, width, height, dev->borders,
                 !parent && Share::PropOr(dev, DxPropPlacement, 0) == 0);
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

// Frees what was built on the device. Dx9DevResetDevice calls it with destroy false and brings the
// textures back with Dx9TextureRecreate once the device works again.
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
    // Dx9DevSetRenderTarget grows the shared depth surface from these sizes, so an old size left
    // here would make the next surface larger than its target needs.
    dev->targetDepthWidth = dev->targetDepthHeight = 0;
}

// Does nothing unless the adapter supports gamma, the property is set and a device exists. The new
// ramp is computed from the ramp the device reports at that moment.
void Dx9DevApplyGamma(Dx9Device* dev) {
    uint32_t g16;
    if (!(dev->adapter.caps & DxCapsGamma) || !Share::GetProp(dev, DxPropGamma, &g16) || !dev->device) return;
    D3DGAMMARAMP current{}, ramp{};
    // The casts below treat the ramp structure as one run of 768 words, which holds only while the
    // structure has no padding.
    static_assert(sizeof ramp == 3 * 256 * sizeof(uint16_t), "three channels of 256 words");
    dev->device->GetGammaRamp(0, &current);
    DxGammaRamp(g16, reinterpret_cast<const uint16_t*>(&current), reinterpret_cast<uint16_t*>(&ramp));
    dev->device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

} // namespace

// Sends the clip planes to the device, either as stored or multiplied by a 4 by 4 matrix, where
// each component is the plane's dot product with one matrix column. A failed call stops the loop
// and leaves the planes already sent in place.
uint32_t Dx9DevApplyClipPlanes(Dx9Device* dev, const float* matrix) {
    // Recorded before the quirk test, so the count is current even on adapters where no plane is
    // sent.
    dev->clipPlanesSent = dev->clipPlanes.Count();
    if (dev->adapter.quirks & DxQuirkNoClipPlanes) return GrDdiOk;
    // Planes sent without a matrix belong to no transform, so the remembered transform goes back
    // to the value it had at creation.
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
    // One enable bit per plane: three planes give (1 << 3) - 1 = 7, and none gives 0, which turns
    // clipping off. Shifting a 32-bit value by 32 is undefined, hence the separate case.
    if (FAILED(dev->device->SetRenderState(D3DRS_CLIPPLANEENABLE, n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1)))
        return GrDdiFailure;
    return GrDdiOk;
}

namespace {

uint32_t Dx9DevApplyViewport(Dx9Device* dev) { return Share::ApplyViewport(dev); }


// The creation step that Dx9DevResetDevice hands to Share::ResetOrCreate. On failure the device
// pointer is cleared, since the rest of the code takes a non-null pointer as a usable device.
bool Dx9DevCreateDevice(Dx9Device* dev, DWORD behaviour, D3DPRESENT_PARAMETERS* pp) {
    IDirect3D9* d3d = Dx9BindGet();
    if (FAILED(Share::CreateGuarded(d3d, dev, behaviour, pp))) {
        dev->device = nullptr;
        return false;
    }
    Share::SetAdapterProps(dev);
    if (!g_infoSectionWritten) {
        g_infoSectionWritten = true;
        D3DADAPTER_IDENTIFIER9 id;
        Dx9CheckResult(d3d->GetAdapterIdentifier(dev->adapter.ordinal, 0, &id), kSource, 1450);
        Share::AddInfoSection(dev, &id);
    }
    return true;
}

// Rebuilds the device from the current mode, properties and dev->client: frees resources, fills
// the present parameters, resets or creates, then restores states, textures and gamma. On failure
// it sets dev->lost and returns false, which Dx9DevApplySettings asserts and Dx9DevBeginScene uses
// to retry later.
bool Dx9DevResetDevice(Dx9Device* dev) {
    Dx9DevReleaseResources(dev, false);
    IDirect3D9* d3d = Dx9BindGet();
    ED_ASSERT(d3d, kSource, 1500);

    bool is32;
    D3DFORMAT format;
    uint32_t refresh = 0;
    if (dev->mode == DxModeFullScreen) {
        uint32_t depth;
        if (!Share::GetProp(dev, DxPropColorDepth, &depth)) depth = DxIsFormat32(dev->desktopFormat) ? 32 : 16;
        // Only two depths exist from here on: 24 becomes 32, and 16 or less becomes 16. The
        // rounded value is stored back, so the property shows what was requested of the device.
        depth = depth > 16 ? 32 : 16;
        Share::SetProp(dev, 0, DxPropColorDepth, depth, 0);
        is32 = depth == 32;
        format = is32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        refresh = Share::PropOr(dev, DxPropRefresh, 0);
    } else {
        // A windowed back buffer follows the desktop's format, so Dx9DevReadDisplayMode must have
        // run since the last desktop change.
        format = static_cast<D3DFORMAT>(dev->desktopFormat);
        is32 = DxIsFormat32(dev->desktopFormat);
    }
    uint32_t vsync;
    // Zero is Direct3D's default interval and stays in force when the vsync property is not set. A
    // stored 0 is different: it asks for immediate presents.
    UINT interval = 0;
    if (Share::GetProp(dev, DxPropVsync, &vsync)) interval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    D3DMULTISAMPLE_TYPE msType = D3DMULTISAMPLE_NONE;
    DWORD msQuality = 0;
    uint32_t level;
    if (!(dev->adapter.quirks & DxQuirkNoMultisample) && Share::GetProp(dev, DxPropMultisample, &level) && level) {
        if (level > 4) level = 4; // a level past the table is taken as the highest
        // Adapters with quality levels get the non-maskable type and a quality from their table;
        // others get a plain sample count. A requested level of 7 is cut to 4 and gives 8 samples
        // on the second kind, while level 3 gives 4.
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
    // Dialog mode is considered only on the 9x family or a major version up to 5. A version word
    // ending in 05 passes, one ending in 06 leaves it off whatever the property says.
    if ((g_version & 0x80000000u) || (g_version & 0xFF) <= 5) dialog = Share::PropOr(dev, DxPropDialogMode, 0) != 0;

    DxImeDisplayMode(dev->mode);

    D3DPRESENT_PARAMETERS pp{};
    LONG cw = dev->client.right - dev->client.left;
    LONG ch = dev->client.bottom - dev->client.top;
    // An empty client area is raised to one pixel. In windowed mode Direct3D would read a zero as
    // a request to take the size from the window itself.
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
    // SetDialogBoxMode, called after a full-screen reset, needs a lockable back buffer, so the
    // flag has to be chosen now.
    pp.Flags = dialog ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    pp.PresentationInterval = interval;

    // Vertex processing falls back to software when the adapter is marked for it or has no vertex
    // shaders.
    bool software = (dev->adapter.quirks & DxQuirkSoftwareVp) || !(dev->adapter.caps & DxCapsVertexShader);
    bool wasReset = false;
    D3DFORMAT used = D3DFMT_D16;
    bool ok = Share::ResetOrCreate(dev, pp, software, &Dx9DevCreateDevice, &used, &wasReset);
    if (!ok) {
        dev->lost = 1;
        return false;
    }
    dev->stencilPresent = used == D3DFMT_D24S8;
    dev->lost = 0;
    if (dev->mode == DxModeFullScreen) dev->device->SetDialogBoxMode(dialog);
    // Read back from the device because the mode obtained can differ from the one requested.
    // Read-backs and the memory estimate at the end of a frame rely on these values.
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
    // A reset device has lost its render states, so they are all set up again here, before the
    // client hears of the reset.
    Share::StartStates(dev, is32);
    Dx9DrawResetState(dev);
    Dx9ResetStates(dev);
    Dx9TextureRecreate(dev);
    Dx9DevApplyGamma(dev);
    Share::SetProp(dev, dev->mode, DxPropCaps, Share::CapsWithStencil(dev), 0);
    // Sent last, when states and textures are back, so a client that reacts at once finds a
    // working device. A newly created device sends neither the message nor the callback.
    if (wasReset) {
        g_messageHook(dev->window, kMsgDeviceWasReset, 0, 0);
        const GrDdiCallbacks& cb = Dx9Callbacks();
        if (cb.DdiDeviceReset) cb.DdiDeviceReset(dev->slot);
    }
    return true;
}

// Brings window and device in line with the settings; the flag bits decide how much is redone. It
// returns false without a window or when the rebuild fails, and in the second case dev->lost is
// set. Work that needs a device is skipped while there is none or it is lost.
bool Dx9DevApplySettings(Dx9Device* dev, uint32_t flags) {
    if (!dev->window) return false;
    // Picks up what the window procedure put off while an earlier call held the guard. The bits
    // are cleared at once, so they are applied a single time.
    flags |= dev->deferredFlags;
    dev->deferredFlags = 0;
    Dx9DevEndScene(dev);
    ED_ASSERT(!g_applyGuard, kSource, 1700);
    g_applyGuard = true;

    const GrDdiCallbacks& cb = Dx9Callbacks();
    uint32_t set = dev->mode;
    uint32_t mode = dev->mode;
    // The client's answer replaces the mode only when the callback returns true; otherwise the
    // device keeps its present mode. The quirk below may still turn windowed into full screen, and
    // the later callback is told the final choice.
    if (cb.DdiDeviceGetSettings && cb.DdiDeviceGetSettings(dev->slot, &set)) mode = set;
    if ((dev->adapter.quirks & DxQuirkNoWindowed) && mode == DxModeWindowed) mode = DxModeFullScreen;
    ModeEnter(dev, mode);
    if (cb.DdiDeviceSelectSettings) cb.DdiDeviceSelectSettings(dev->slot, mode, 0);

    // A windowed device reads the desktop on every call because its back buffer takes the
    // desktop's format.
    if (dev->mode == DxModeWindowed || (flags & 0x880)) Dx9DevReadDisplayMode(dev);
    if (flags & 0x1000) Dx9ReleaseShaders(dev);
    if (flags & 0x10000) Share::SetTitle(dev, AnsiWindows());
    if (flags & 0x10) dev->framePeriodMs = Dx9DevFramePeriod(Share::PropOr(dev, DxPropFrameLimit, 0));

    // Any bit of this mask rebuilds the device: 0x80 from Dx9DevBeginScene and 0x2005 from a
    // display change both match, while 0x400 alone only moves the window. A minimised window skips
    // the rebuild and takes the other branch.
    if ((flags & 0x2b8d) && !IsIconic(dev->window)) {
        Dx9DevSetWindowStyle(dev);
        // The order matters: the reset sizes the back buffer from the rectangle computed here, and
        // the window is moved only after the reset has settled the final size.
        Dx9DevComputeWindowRect(dev, flags);
        bool made = Dx9DevResetDevice(dev);
        if (dev->device && made) {
            IDirect3DSurface9* bb = nullptr;
            Dx9CheckResult(dev->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), kSource, 1720);
            Dx9CheckResult(bb->GetDesc(&dev->backBufferDesc), kSource, 1721);
            bb->Release();
            Share::SetProp(dev, dev->mode, DxPropWidth, dev->backBufferDesc.Width, 0);
            Share::SetProp(dev, dev->mode, DxPropHeight, dev->backBufferDesc.Height, 0);
        } else {
            // A zero size marks that there is no back buffer to describe.
            dev->backBufferDesc.Width = dev->backBufferDesc.Height = 0;
        }
        if (!made) {
            ED_ASSERT(dev->lost, kSource, 1730);
            // Must be cleared on this early exit too. Otherwise the next call would fail its
            // assert, and display changes would go on being deferred.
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
        // The shaders were released above and no reset has set the states again in this branch, so
        // it is done here.
        if ((flags & 0x1000) && dev->device && !dev->lost) Dx9ResetStates(dev);
    }
    // Bits 0x80 and 0x2000 redo all four steps, since a rebuilt device has lost them. Bits 0x2,
    // 0x20 and 0x40000 redo just the clip planes, the gamma or the viewport.
    if (!dev->lost && dev->device) {
        if (flags & 0x2082) Dx9DevApplyClipPlanes(dev, nullptr);
        if (flags & 0x2080) Share::UpdateCursor(dev);
        if (flags & 0x20a0) Dx9DevApplyGamma(dev);
        if (flags & 0x42080) Dx9DevApplyViewport(dev);
    }
    // The new trilinear choice is stored first, then the shaders are dropped and the states set
    // again. It needs both the property and the adapter's capability.
    if (flags & 0x24000) {
        dev->trilinear = Share::PropOr(dev, DxPropTrilinear, 0) != 0 && (dev->adapter.caps & DxCapsTrilinear);
        Dx9ReleaseShaders(dev);
        if (dev->device && !dev->lost) Dx9ResetStates(dev);
    }
    if (flags & 0x1000) dev->shaderQuality = Share::PropOr(dev, DxPropShaderQuality, 3);
    if (flags & 0x8000) Dx9TextureSetLodBias(dev, Share::PropOr(dev, DxPropTextureSetting, 0));
    g_applyGuard = false;
    return true;
}

// ---- Window procedure ---------------------------------------------------------------------------

LRESULT Dx9DevWindowProc(void* owner, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The handler runs in single precision whatever the caller had set. The old setting is
    // restored before returning, so a new early return from this function would leak the change.
    uint32_t fpu = OsSetFpuPrecision(OS_FPU_SINGLE);
    auto* dev = static_cast<Dx9Device*>(owner);
    bool handled = false;
    LRESULT result = 0;
    switch (msg) {
    case WM_CREATE:
        // Arrives during DxWindowCreate, before dev->window is assigned, so nothing called here
        // may depend on that field.
        Dx9DevReadDisplayMode(dev);
        break;
    case WM_DESTROY:
        Share::WindowDestroyed(dev, hwnd, &g_visibleDevices);
        dev->monitor = nullptr;
        break;
    case WM_MOVE:
        // A window moved onto another monitor keeps its width as the player's.
        if (Share::WindowMoved(dev, hwnd, lp, g_applyGuard) && dev->mode == DxModeWindowed) {
            HMONITOR m = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST);
            uint32_t w;
            // dev->monitor is the monitor of the last computed rectangle, so the comparison shows
            // whether the window has left it.
            if (m != dev->monitor && Share::GetProp(dev, DxPropWidth, &w)) Share::SetProp(dev, dev->mode, DxPropWidth, w, 1);
        }
        break;
    case WM_DISPLAYCHANGE:
        if (dev->mode == DxModeWindowed) {
            // Under the guard the change is only noted and waits for the next Dx9DevApplySettings
            // call. Otherwise the same bits are applied at once, and they cause a rebuild.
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
    default:
        handled = Share::CommonMessage(dev, g_applyGuard, hwnd, msg, wp, lp, &result);
        break;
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
    // All bits set means none; for the render target that is the back buffer.
    dev->clipTransformId = dev->cursorTexture = dev->renderTarget = 0xFFFFFFFFu;
    dev->viewport[0] = dev->viewport[1] = 0.0f;
    dev->viewport[2] = dev->viewport[3] = 1.0f;
    // Frame numbers start at 1, and Dx9DevEndFrame skips 0 when the counter wraps, so 0 is never a
    // current frame.
    dev->frame = 1;
    ModeEnter(dev, DxModeWindowed);
    // 53 constants are set aside and each matrix takes three of the rest: 256 constants give (256
    // - 53) / 3 = 67 matrices, rounded down.
    if (dev->adapter.caps & DxCapsVertexShader) dev->boneMatrixCount = (dev->adapter.vsConstants - 53) / 3;
    return GrDdiOk;
}

uint32_t Dx9DevDestroy(Dx9Device* dev) { return Share::Destroy(dev, &g_applyGuard); }

// Can be called again while a scene is open. It is also where a lost device recovers: each call
// tries a rebuild and reports the loss until one succeeds.
uint32_t Dx9DevBeginScene(Dx9Device* dev) {
    if (dev->sceneOpen) return GrDdiOk;
    if (dev->lost && !Dx9DevApplySettings(dev, 0x80)) return GrDdiDeviceLost;
    ED_ASSERT(dev->device, kSource, 2000);
    if (FAILED(dev->device->BeginScene())) return GrDdiDeviceLost;
    dev->sceneOpen = 1;
    return GrDdiOk;
}

void Dx9DevEndScene(Dx9Device* dev) { Share::EndScene(dev); }

// Only notes the request. Dx9DevEndFrame later posts it to the window as a message and clears it,
// so several requests in one frame give one message.
void Dx9DevRequestRebuild(Dx9Device* dev) { dev->rebuildRequested = 1; }
uint32_t Dx9DevGetDisplayFormat(const Dx9Device* dev) { return dev->displayFormat; }
uint32_t Dx9DevGetRenderTarget(const Dx9Device* dev) { return dev->renderTarget; }

uint32_t Dx9DevClear(Dx9Device* dev, const GrDdiClearRecord* r) { return Share::Clear(dev, r); }
uint32_t Dx9DevSetClipPlanes(Dx9Device* dev, const GrDdiClipPlanesRecord* r) { return Share::SetClipPlanes(dev, r); }
uint32_t Dx9DevDestroyWindow(Dx9Device* dev) { return Share::DestroyWindow(dev); }

// Copies the back buffer into a texture target of exactly the same size; another size or a missing
// surface is a failure. The back buffer must be the current render target when this is called.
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
    // Both surfaces carry a reference taken by this function. A back-buffer reference left behind
    // would make the next device reset fail.
    if (surface) surface->Release();
    bb->Release();
    return result;
}

uint32_t Dx9DevSetCursor(Dx9Device* dev, const GrDdiCursorRecord* r) { return Share::SetCursor(dev, r); }
uint32_t Dx9DevRemoveCaps(Dx9Device* dev, const GrDdiRemoveCapsRecord* r) { return Share::RemoveCaps(dev, r); }
uint32_t Dx9DevGetInfo(Dx9Device* dev, const Dx9InfoRecord* r) { return Share::GetInfo(dev, r); }
uint32_t Dx9DevGetWindow(Dx9Device* dev, const GrDdiGetWindowRecord* r) { return Share::GetWindow(dev, r); }

uint32_t Dx9DevSetHaze(Dx9Device* dev, const GrDdiHazeRecord* r) {
    float start = r->nearDist, end = r->farDist;
    // A zero far distance or one in front of the near distance switches haze off. The old colour
    // and range then stay stored but unused by this function.
    dev->hazeOn = end != 0.0f && end >= start;
    if (dev->hazeOn) {
        uint32_t c;
        MemCopy(&c, &r->color, sizeof c);
        dev->hazeColorWord = c;
        // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x00FF8000 gives 1.0,
        // about 0.502 and 0.
        dev->hazeColor[0] = static_cast<float>(c >> 16 & 0xFF) / 255.0f;
        dev->hazeColor[1] = static_cast<float>(c >> 8 & 0xFF) / 255.0f;
        dev->hazeColor[2] = static_cast<float>(c & 0xFF) / 255.0f;
        dev->hazeColor[3] = 1.0f;
        // A haze that starts where it ends has no ramp: the range terms stay finite.
        float span = end - start;
        dev->hazeRange[0] = start;
        dev->hazeRange[1] = end;
        // With a start of 100 and an end of 500 these are 0.0025 and 1.25, so the last term minus
        // distance times the third falls from 1 at the start to 0 at the end.
        dev->hazeRange[2] = span > 0.0f ? 1.0f / span : 0.0f;
        dev->hazeRange[3] = span > 0.0f ? end / span : 0.0f;
    }
    return GrDdiOk;
}

uint32_t Dx9DevSetHeightHaze(Dx9Device* dev, const GrDdiHazeHeightRecord* r) {
    if (dev->adapter.quirks & DxQuirkNoHeightHaze) return GrDdiOk;
    float low = r->first, high = r->second;
    // The strict comparison keeps the span above zero for the divisions below. Heights 10 and 30
    // give a span of 20 and the terms 0.025, 0.05 and 1.5.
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

uint32_t Dx9DevImeCommand(Dx9Device* dev, const GrDdiInputMethodRecord* r) { return Share::ImeCommand(dev, r); }

// Resets the device with the settings and client rectangle already in force, without asking the
// client again. A failed reset still answers GrDdiOk; it leaves dev->lost set, and the next
// Dx9DevBeginScene tries to recover.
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
    // Estimates the bytes of the display surface, computed in 64 bits: 1920 by 1080 at 4 bytes is
    // 8294400. The held surfaces are added below, which has to happen before they are released.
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
        // The counter takes 32 bits, so a larger total is reported as the maximum instead of
        // wrapping to a small number.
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
            // SetRenderTarget sets the viewport to the whole new target, so the device's own
            // viewport has to be applied again.
            Dx9DevApplyViewport(dev);
        }
    }
    // References last for one frame. The next Dx9DevSetRenderTarget fetches them again, and none
    // is left to block a reset between frames.
    DxReleaseAndNull(dev->backBuffer);
    DxReleaseAndNull(dev->backDepth);
    Dx9PerfHudDraw(dev);
    // With the flag set the frame is neither presented nor paced, but the buffer, texture and
    // counter upkeep below still runs.
    if (!r->resetFlag) {
        if (dev->device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) dev->lost = 1;
        if (dev->framePeriodMs) {
            // The run's clock: a replay paces its presents on the recorded time.
            uint64_t now = TimeGetRunFileTime();
            // The clock counts 10000 units to the millisecond: 50000 units are 5 ms, so a period
            // of 16 ms sleeps another 11. A clock that has gone backwards counts as no time
            // elapsed and sleeps the full period.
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
    // The back end does not rebuild here; it asks the client through the message hook.
    if (dev->rebuildRequested) {
        dev->rebuildRequested = 0;
        g_messageHook(dev->window, kMsgRebuildRequested, 0, 0);
    }
    return GrDdiOk;
}

// Copies the finished picture to system memory and converts it for the caller. A texture target
// takes the shared route; the back buffer goes through a cached system-memory surface, with a
// resolve step before it when multisampled.
uint32_t Dx9DevReadBackBuffer(Dx9Device* dev, const GrDdiReadBackBufferRecord* r) {
    ED_ASSERT(dev->device, kSource, 2700);
    if (!dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    Dx9DevEndScene(dev);
    // What is read back is the frame as it would be presented: the performance display on it.
    Dx9PerfHudDraw(dev);
    if (dev->renderTarget != 0xFFFFFFFFu) return Share::ReadBackTarget(dev, r);
    uint32_t w = dev->backBufferDesc.Width, h = dev->backBufferDesc.Height;
    // There is no picture to read, so the call succeeds without writing to the caller's buffer.
    if (w == 0 || h == 0) return GrDdiOk;
    uint32_t source;
    if (!Share::ReadBackFormat(dev->displayFormat, &source)) {
        ED_ASSERT(false, kSource, 2720);
        return GrDdiNotHandled;
    }
    // The surface is kept between calls and replaced when size or format changes, because
    // GetRenderTargetData needs a destination that matches its source in both.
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
    // GetRenderTargetData does not accept a multisampled source, so the samples are first resolved
    // into a plain target of the same size and format.
    if (dev->msType != D3DMULTISAMPLE_NONE) {
        HRESULT hr = dev->device->CreateRenderTarget(w, h, static_cast<D3DFORMAT>(dev->displayFormat),
                                                     D3DMULTISAMPLE_NONE, 0, FALSE, &resolved, nullptr);
        if (FAILED(hr)) {
            // Managed textures can be loaded again from their system copies, so evicting them may
            // free enough video memory for one more attempt.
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
                // `from` still points at the multisampled back buffer, so the read below fails and
                // its error becomes this function's answer.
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
    Share::ConvertLocked(r, dev->readBack, source, w, h, 2780);
    return GrDdiOk;
}

uint32_t Dx9DevApplySettingsCommand(Dx9Device* dev, const GrDdiApplySettingsRecord* r) {
    return Share::ApplySettingsCommand(dev, r);
}

// Switches drawing to a texture or, for the id with all bits set, back to the back buffer, and
// picks a depth surface to fit. Running out of video memory for the depth surface still sets the
// target, without depth, and is reported in the result.
uint32_t Dx9DevSetRenderTarget(Dx9Device* dev, const GrDdiRenderTargetRecord* r) {
    ED_ASSERT(dev->device, kSource, 2900);
    if (!dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    // Both back surfaces are fetched before the first switch, since afterwards the device no
    // longer has them attached. They are held until the frame ends or the surfaces are released.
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
    // Follows the request and not the surface attached: with DxQuirkTargetDepthAlways a target can
    // be marked depthless and still get a depth surface.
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
        // The shared surface grows in each direction separately, so it still fits earlier targets:
        // going from 512 by 1024 to a target of 1024 by 512 makes it 1024 by 1024.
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
    // A driver failure here is answered by asking for a rebuild at the end of the frame. The local
    // surface reference must be released on this exit too.
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        surface->Release();
        dev->rebuildRequested = 1;
        return GrDdiInternal;
    }
    dev->device->SetDepthStencilSurface(depth);
    // The device holds its own reference to the target it was given, so this one can go.
    surface->Release();
    return result;
}

uint32_t Dx9DevSetViewport(Dx9Device* dev, const GrDdiViewportRecord* r) { return Share::SetViewport(dev, r); }

bool Dx9DevIsAnsiWindows(uint32_t versionWord) { return (versionWord & 0x80000000u) != 0; }

// A null hook restores the platform's own, so g_messageHook can be called without a test.
void Dx9DdiSetMessageHook(Dx9DdiMessageHook hook) { g_messageHook = hook ? hook : &OsInputPostMessage; }
// Takes effect with the next window, because g_version is refreshed only in Dx9DevCreateWindow.
// Zero returns to the system's own word.
void Dx9DdiSetVersionWord(uint32_t versionWord) { g_versionOverride = versionWord; }
