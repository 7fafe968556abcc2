// DxDev: the Direct3D 8 device and its window: creation, the three display modes taken from the
// renderer's settings sets, applying changed settings, loss and reset, scenes, the sync
// textures of slow frames, clears, clip planes, the hardware cursor, gamma, haze as fog states
// and shader constants, the viewport, render targets, the end of a frame with its frame-rate
// limit, read-backs of the back buffer, the two shader-constant caches and the window procedure.
#include "Engine/Dx8/DxLocal.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Dx9/DxDevShare.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Img/ImgFmt.h"
#include "Exe/ExeTime.h"
#include "Os/OsCmd.h"
#include "Os/OsInput.h"
#include "Os/OsStr.h"

#include <cstdio>

namespace IDx8 {

namespace {

constexpr char kSource[] = "DxDev";

// Process-wide state.
uint32_t g_visibleDevices;
// Set for the whole of DxDevApplySettings. Changing the style, resetting the device and moving the
// window all send messages back into DxDevWindowProc, which checks this flag so that they do not
// start a second round of settings. It is one flag for the process, not one per device.
bool g_applyGuard;
DWORD g_version;
// The hook and the clock hold a usable function from start-up on, and the setters at the end of
// the file put the default back when given null, so callers need no null check.
DxDdiMessageHook g_messageHook = &OsInputPostMessage;
uint64_t (*g_clock)() = &ExeTimeGetFileTime;
// Makes the adapter details go into the info section once per process, however many devices are
// created later.
bool g_infoSectionWritten;

// The private messages the back end sends the client through the platform's message hook.
constexpr uint32_t kMsgRebuildRequested = 0x8000;
// Sent after an existing device was reset, not after a new one was created: DxDevResetDevice tells
// the two apart by wasReset.
constexpr uint32_t kMsgDeviceWasReset = 0x8001;
// Stands for "nothing set" in renderTarget, cursorTexture and clipTransformId. Zero would not do
// as a marker, so these fields must be set to this value when a device is created.
constexpr uint32_t kNone = 0xFFFFFFFFu;

uint32_t DxDevApplyClipPlanes(DxDevice* dev, const float* matrix);
bool DxDevApplySettings(DxDevice* dev, uint32_t flags);
void DxDevReleaseSurfaces(DxDevice* dev, bool all);
void DxDevReleaseResources(DxDevice* dev, bool destroy);

// What the shared device code (DxDevShare.h) needs of this back end.
struct Dx8Dev {
    using Device = DxDevice;
    using Surface = IDirect3DSurface8;
    using Viewport = D3DVIEWPORT8;
    using Material = D3DMATERIAL8;
    static constexpr const char* kSource = "DxDev";
    static constexpr uint32_t kNoDirect3D = DxNoDirect3D, kSettingsFailed = DxSettingsFailed;
    static constexpr uint32_t kQuirkOldDriver = DxQuirkOldDriver, kQuirkClearColorAlways = DxQuirkClearColorAlways,
                              kQuirkWindowedD16 = DxQuirkWindowedD16;
    static const GrDdiCallbacks& Callbacks() { return DxCallbacks(); }
    static bool HasDirect3D() { return DxBindGet() != nullptr; }
    static void BindRelease() { DxBindRelease(); }
    static void ReleaseSurfaces(DxDevice* dev, bool all) { DxDevReleaseSurfaces(dev, all); }
    static void ReleaseResources(DxDevice* dev, bool destroy) { DxDevReleaseResources(dev, destroy); }
    static uint32_t BeginScene(DxDevice* dev) { return DxDevBeginScene(dev); }
    static uint32_t ApplyClipPlanes(DxDevice* dev, const float* matrix) { return DxDevApplyClipPlanes(dev, matrix); }
    static bool ApplySettings(DxDevice* dev, uint32_t flags) { return DxDevApplySettings(dev, flags); }
    static bool TextureSize(DxDevice* dev, uint32_t id, uint32_t* w, uint32_t* h) {
        return DxTextureGetSize(dev, id, w, h);
    }
    static uint32_t TextureTarget(DxDevice* dev, uint32_t id, bool readBack, bool mustBeTarget, uint32_t* format,
                                  uint32_t* w, uint32_t* h, IDirect3DSurface8** surface) {
        return DxTextureGetTarget(dev, id, readBack, mustBeTarget, format, w, h, surface);
    }
};
using Share = DxDevShare<Dx8Dev>;

void ModeEnter(DxDevice* dev, uint32_t mode) { Share::ModeEnter(dev, mode, &g_visibleDevices); }

// Depends on g_version, which DxDevCreateWindow fills in. It must not be asked before that.
bool AnsiWindows() { return DxDevIsAnsiWindows(g_version); }

// ---- Window ------------------------------------------------------------------------------------

LRESULT DxDevWindowProc(void* owner, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Runs inside window creation through WM_CREATE, again on a display change, and at the start of
// DxDevApplySettings in windowed mode. The desktop format read here becomes the back buffer format
// of a windowed device, so a stale value would make the reset fail.
void DxDevReadDisplayMode(DxDevice* dev) {
    IDirect3D8* d3d = DxBindGet();
    ED_ASSERT(d3d, kSource, 990);
    D3DDISPLAYMODE m{};
    DxCheckResult(d3d->GetAdapterDisplayMode(dev->adapter.ordinal, &m), kSource, 1000);
    dev->desktopWidth = m.Width;
    dev->desktopHeight = m.Height;
    dev->desktopRefresh = m.RefreshRate;
    dev->desktopFormat = m.Format;
    dev->workArea = DxWorkArea(RECT{0, 0, static_cast<LONG>(m.Width), static_cast<LONG>(m.Height)});
}

bool DxDevCreateWindow(DxDevice* dev) {
    // A provisional work area to size the new window by. The WM_CREATE handler replaces it with
    // the one of the real desktop while the window is still being created.
    dev->workArea = DxWorkArea(RECT{0, 0, 1024, 768});
    g_version = GetVersion();
    const GrDdiCallbacks& cb = DxCallbacks();
    const char* title = cb.DdiDeviceGetTitle ? cb.DdiDeviceGetTitle(dev->slot) : nullptr;
    // The host must be filled in before the window is made: Windows calls the window procedure
    // during creation, and WM_CREATE already needs the device as its owner. dev->window is not
    // assigned yet at that point.
    dev->windowHost = DxWindowHost{&DxDevWindowProc, dev};
    HWND hwnd = DxWindowCreate(&dev->windowHost, title, dev->workArea, AnsiWindows());
    if (!hwnd) return false;
    dev->window = hwnd;
    dev->borders = DxWindowBorders(hwnd);
    return true;
}

void DxDevSetWindowStyle(DxDevice* dev) {
    ED_ASSERT(dev->window, kSource, 1200);
    // No placement property here, and the cursor clip stays as it is.
    DxWindowSetStyle(dev->window, dev->mode, static_cast<HWND>(Share::ParentWindow(dev)), true, false);
}

// Settles the client rectangle in three steps: a default for the mode, then the properties that
// are set, then the limits of the work area. The result goes to dev->client, from which
// DxDevResetDevice sizes the back buffer, and back into the properties, from which DxDevMoveWindow
// places the window. It therefore has to run before both.
void DxDevComputeWindowRect(DxDevice* dev) {
    uint32_t left = 0, top = 0;
    uint32_t width = 256, height = 256;
    if (dev->mode == DxModeFullScreen) {
        width = dev->desktopWidth;
        height = dev->desktopHeight;
    } else if (dev->mode == DxModeWindowed) {
        // A windowed device without placement properties keeps the place and size its client area
        // has now, in screen coordinates.
        RECT cr{};
        GetClientRect(dev->window, &cr);
        POINT tl{cr.left, cr.top};
        ClientToScreen(dev->window, &tl);
        left = static_cast<uint32_t>(tl.x);
        top = static_cast<uint32_t>(tl.y);
        width = static_cast<uint32_t>(cr.right - cr.left);
        height = static_cast<uint32_t>(cr.bottom - cr.top);
        uint32_t v;
        if (Share::GetProp(dev, DxPropLeft, &v)) left = v;
        if (Share::GetProp(dev, DxPropTop, &v)) top = v;
    }
    uint32_t v;
    if (Share::GetProp(dev, DxPropWidth, &v)) width = v;
    if (Share::GetProp(dev, DxPropHeight, &v)) height = v;
    if (dev->mode != DxModeFullScreen) {
        RECT b = Share::ParentWindow(dev) ? RECT{0, 0, 0, 0} : dev->borders;
        // With a work area of 1024 by 768 at the origin and borders of 4 left, 23 top, 4 right and
        // 4 bottom, the least position is (4, 23) and the greatest client size 1016 by 741. A
        // request for 1024 by 768 at (0, 0) is cut to those values. A child window has no frame of
        // its own here, so its borders count as zero.
        const RECT& wa = dev->workArea;
        // Unsigned comparisons: a negative left or top is never raised to the work area.
        uint32_t minLeft = static_cast<uint32_t>(wa.left + b.left);
        uint32_t minTop = static_cast<uint32_t>(wa.top + b.top);
        uint32_t maxWidth = static_cast<uint32_t>((wa.right - wa.left) - b.left - b.right);
        uint32_t maxHeight = static_cast<uint32_t>((wa.bottom - wa.top) - b.top - b.bottom);
        if (minLeft > left) left = minLeft;
        if (minTop > top) top = minTop;
        if (maxWidth < width) width = maxWidth;
        if (maxHeight < height) height = maxHeight;
    }
    auto l = static_cast<int32_t>(left);
    auto t = static_cast<int32_t>(top);
    dev->client = RECT{l, t, l + static_cast<LONG>(width), t + static_cast<LONG>(height)};
    // Written back so that the properties show what was really chosen after the limits, not what
    // was asked for.
    Share::SetProp(dev, dev->mode, DxPropLeft, left, 0);
    Share::SetProp(dev, dev->mode, DxPropTop, top, 0);
    Share::SetProp(dev, dev->mode, DxPropWidth, width, 0);
    Share::SetProp(dev, dev->mode, DxPropHeight, height, 0);
}

// Reads the rectangle from the properties rather than from dev->client, because DxDevApplySettings
// may have replaced width and height with the size of the back buffer the device really got.
void DxDevMoveWindow(DxDevice* dev) {
    if (dev->mode == DxModeHidden) return;
    auto left = static_cast<int32_t>(Share::PropOr(dev, DxPropLeft, 0));
    auto top = static_cast<int32_t>(Share::PropOr(dev, DxPropTop, 0));
    auto width = static_cast<int32_t>(Share::PropOr(dev, DxPropWidth, 0));
    auto height = static_cast<int32_t>(Share::PropOr(dev, DxPropHeight, 0));
    if (dev->mode == DxModeFullScreen) ED_ASSERT(left == 0 && top == 0, kSource, 1300);
    // Windowed without a parent the rectangle always grows by the frame borders.
    DxWindowMove(dev->window, dev->mode, left, top, width, height, dev->borders, !Share::ParentWindow(dev));
}

// ---- Device ---------------------------------------------------------------------------------

void DxDevReleaseSurfaces(DxDevice* dev, bool all) {
    // These two references are held only from the first target change of a frame to its end.
    // Direct3D 8 refuses a reset while references to its back buffer or depth surface are
    // outstanding, so they go even when the rest is kept.
    DxReleaseAndNull(dev->backBuffer);
    DxReleaseAndNull(dev->backDepth);
    if (all) {
        DxDevReleaseSyncTextures(dev);
        DxReleaseAndNull(dev->readBack);
        dev->readBackWidth = dev->readBackHeight = dev->readBackFormat = 0;
        DxPerfHudDestroy(dev); // its textures go before the device
        // The device goes last, after the objects that were created from it.
        DxReleaseAndNull(dev->device);
    }
}

// Gives up what cannot outlive a reset. Direct3D 8 requires default-pool resources to be released
// before Reset, which covers the sync textures and the shared target depth surface as well.
// DxDevResetDevice calls this with destroy false and recreates the textures afterwards.
void DxDevReleaseResources(DxDevice* dev, bool destroy) {
    if (dev->cursor) {
        DestroyIcon(dev->cursor);
        dev->cursor = nullptr;
    }
    DxReleaseShaders(dev);
    DxBufferDestroyAll(dev);
    DxTextureReleaseAll(dev, destroy);
    DxDevReleaseSyncTextures(dev); // default-pool textures
    DxReleaseAndNull(dev->targetDepth);
    // The size must go with the surface: DxDevTargetDepth grows from these numbers and would
    // otherwise start from the size of a surface that is gone.
    dev->targetDepthWidth = dev->targetDepthHeight = 0;
}

void DxDevApplyGamma(DxDevice* dev) {
    uint32_t g16;
    // Without the capability, the gamma property or a device, the ramp stays as it is.
    // DxDevResetDevice calls this after each success, so a value set earlier takes effect once a
    // device exists.
    if (!(dev->adapter.caps & DxCapsGamma) || !Share::GetProp(dev, DxPropGamma, &g16) || !dev->device) return;
    D3DGAMMARAMP current{}, ramp{};
    // The ramps are handed on as flat arrays of words below. This check keeps those casts in step
    // with the layout of D3DGAMMARAMP.
    static_assert(sizeof ramp == 3 * 256 * sizeof(uint16_t), "three channels of 256 words");
    dev->device->GetGammaRamp(&current);
    DxGammaRamp(g16, reinterpret_cast<const uint16_t*>(&current), reinterpret_cast<uint16_t*>(&ramp));
    dev->device->SetGammaRamp(0, &ramp); // no calibration
}

// Sends the stored planes to the device, as they are or multiplied as row vectors by a 4 by 4
// matrix: p[c] is the sum of s[row] * matrix[row * 4 + c]. A plane (1, 0, 0, -5) thus becomes the
// first row of the matrix minus five times the last. The stored planes are not changed, so they
// can be sent again under another matrix.
uint32_t DxDevApplyClipPlanes(DxDevice* dev, const float* matrix) {
    dev->clipPlanesSent = dev->clipPlanes.Count();
    // Planes sent without a matrix belong to no transform. Clearing the id keeps
    // DxDevGetClipPlaneTransform from naming one that is no longer in force.
    if (!matrix) dev->clipTransformId = kNone;
    if (dev->adapter.quirks & DxQuirkNoClipPlanes) return GrDdiOk;
    for (uint32_t i = 0; i < dev->clipPlanes.Count(); ++i) {
        float p[4];
        const float* s = dev->clipPlanes[i].v;
        for (int c = 0; c < 4; ++c)
            p[c] = matrix ? s[0] * matrix[c] + s[1] * matrix[4 + c] + s[2] * matrix[8 + c] + s[3] * matrix[12 + c]
                          : s[c];
        if (FAILED(dev->device->SetClipPlane(i, p))) return GrDdiFailure;
    }
    uint32_t n = dev->clipPlanes.Count();
    // One bit per plane from bit 0 up: three planes give (1 << 3) - 1 = 7, and none gives 0, which
    // turns clipping off. A count of 32 is handled apart because shifting a 32-bit value by 32 is
    // undefined in C++.
    if (FAILED(dev->device->SetRenderState(D3DRS_CLIPPLANEENABLE, n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1)))
        return GrDdiFailure;
    return GrDdiOk;
}

bool DxDevCreateDevice(DxDevice* dev, DWORD behaviour, D3DPRESENT_PARAMETERS* pp) {
    IDirect3D8* d3d = DxBindGet();
    if (FAILED(Share::CreateGuarded(d3d, dev, behaviour, pp))) {
        // Later code takes a non-null dev->device as proof of a device, so a failed creation must
        // not leave anything in it.
        dev->device = nullptr;
        return false;
    }
    Share::SetAdapterProps(dev);
    if (!g_infoSectionWritten) {
        g_infoSectionWritten = true;
        D3DADAPTER_IDENTIFIER8 id;
        // D3DENUM_NO_WHQL_LEVEL skips the lookup of the driver's certification, which can take a
        // second or more.
        DxCheckResult(d3d->GetAdapterIdentifier(dev->adapter.ordinal, D3DENUM_NO_WHQL_LEVEL, &id), kSource, 1450);
        Share::AddInfoSection(dev, &id);
    }
    return true;
}

// Resets the device, or creates it where there is none, from dev->mode, dev->client and the
// properties. It first releases what would block a reset. On success it forgets the cached states
// and sends them anew, since the device is back at its defaults. On failure it sets dev->lost, and
// the next DxDevBeginScene tries again.
bool DxDevResetDevice(DxDevice* dev) {
    DxDevReleaseResources(dev, false);
    IDirect3D8* d3d = DxBindGet();
    ED_ASSERT(d3d, kSource, 1500);

    bool is32;
    D3DFORMAT format;
    uint32_t refresh = 0;
    UINT interval = 0;
    if (dev->mode == DxModeFullScreen) {
        uint32_t depth;
        if (!Share::GetProp(dev, DxPropColorDepth, &depth)) depth = DxIsFormat32(dev->desktopFormat) ? 32 : 16;
        // Only two depths are offered in full screen: 24 becomes 32 and 15 becomes 16. The rounded
        // value is stored again so that the property agrees with the back buffer.
        depth = depth > 16 ? 32 : 16;
        Share::SetProp(dev, 0, DxPropColorDepth, depth, 0);
        is32 = depth == 32;
        format = is32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        refresh = Share::PropOr(dev, DxPropRefresh, 0);
        // Without the vsync property the interval stays 0, the default. Windowed mode keeps 0 as
        // well, because Direct3D 8 accepts no other interval there.
        uint32_t vsync;
        if (Share::GetProp(dev, DxPropVsync, &vsync))
            interval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    } else {
        // A windowed Direct3D 8 device must use the format of the desktop, as presenting does not
        // convert colours.
        format = static_cast<D3DFORMAT>(dev->desktopFormat);
        is32 = DxIsFormat32(dev->desktopFormat);
    }
    D3DMULTISAMPLE_TYPE msType = D3DMULTISAMPLE_NONE;
    uint32_t level;
    if (!(dev->adapter.quirks & DxQuirkNoMultisample) && Share::GetProp(dev, DxPropMultisample, &level) && level) {
        // The level is an index into this table, not a number of samples: level 1 asks for 2
        // samples, level 3 for 4 and level 4 for 8.
        static const D3DMULTISAMPLE_TYPE kTypes[5] = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES,
                                                      D3DMULTISAMPLE_3_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
                                                      D3DMULTISAMPLE_8_SAMPLES};
        msType = kTypes[level > 4 ? 4 : level]; // a level past the table is taken as the highest
    }

    DxImeDisplayMode(dev->mode);

    D3DPRESENT_PARAMETERS pp{};
    LONG cw = dev->client.right - dev->client.left;
    LONG ch = dev->client.bottom - dev->client.top;
    // A back buffer size of zero would make a windowed Direct3D device take the size of the
    // window, so an empty rectangle asks for 1 instead.
    pp.BackBufferWidth = cw > 0 ? static_cast<UINT>(cw) : 1;
    pp.BackBufferHeight = ch > 0 ? static_cast<UINT>(ch) : 1;
    pp.BackBufferFormat = format;
    pp.BackBufferCount = 0;
    pp.MultiSampleType = msType;
    // Direct3D allows multisampling only with this swap effect. It also leaves the back buffer
    // undefined after Present, so copies and read-backs have to be made before the frame ends.
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = dev->window;
    pp.Windowed = dev->mode != DxModeFullScreen;
    // The depth format is not chosen here. The one in effect comes back from Share::ResetOrCreate
    // in used, which then decides stencilPresent and the format of the shared target depth
    // surface.
    pp.EnableAutoDepthStencil = TRUE;
    pp.Flags = 0;
    pp.FullScreen_RefreshRateInHz = refresh;
    pp.FullScreen_PresentationInterval = interval;

    bool software = (dev->adapter.quirks & DxQuirkSoftwareVp) != 0;
    bool wasReset = false;
    D3DFORMAT used = D3DFMT_D16;
    bool ok = Share::ResetOrCreate(dev, pp, software, &DxDevCreateDevice, &used, &wasReset);
    if (!ok) {
        dev->lost = 1;
        return false;
    }
    dev->stencilPresent = used == D3DFMT_D24S8;
    dev->lost = 0;
    D3DDISPLAYMODE dm;
    // The mode is asked of the device rather than taken from the request. DxDevEndFrame computes
    // its memory estimate from it, and DxDevReadBackBuffer creates its surface in this format.
    DxCheckResult(dev->device->GetDisplayMode(&dm), kSource, 1600);
    dev->displayWidth = dm.Width;
    dev->displayHeight = dm.Height;
    dev->displayRefresh = dm.RefreshRate;
    dev->displayFormat = dm.Format;
    dev->depthFormat = used;
    dev->videoMemory = dev->adapter.videoMemory;
    dev->msType = msType;
    Share::StartStates(dev, is32);
    DxDevCreateSyncTextures(dev);
    DxStateForget(dev); // a new or reset device holds every default
    DxLightForget(dev);
    DxDrawResetState(dev);
    DxShaderReset(dev);
    DxTextureRecreate(dev);
    // The fog states were lost with the reset, so each bit is marked and the stored haze is sent
    // in full, even if no value has changed.
    dev->hazeDirty = DxHazeAll;
    DxDevApplyHaze(dev);
    DxDevApplyGamma(dev);
    Share::SetProp(dev, dev->mode, DxPropCaps, Share::CapsWithStencil(dev), 0);
    // A client that holds contents of its own on the device learns of a reset twice, by a window
    // message and by the callback. A first creation sends neither.
    if (wasReset) {
        g_messageHook(dev->window, kMsgDeviceWasReset, 0, 0);
        const GrDdiCallbacks& cb = DxCallbacks();
        if (cb.DdiDeviceReset) cb.DdiDeviceReset(dev->slot);
    }
    return true;
}

// Applies the settings of the current or a newly chosen mode, with flags telling which groups
// changed. A bit in 0x2b85 resets the device; the smaller masks further down only resend states.
// DxDevBeginScene passes 0x80 to bring a lost device back, and a desktop change passes 0x2005.
// False means there is no window or no usable device.
bool DxDevApplySettings(DxDevice* dev, uint32_t flags) {
    if (!dev->window) return false;
    // Direct3D fails a reset between BeginScene and EndScene, so an open scene is closed first.
    DxDevEndScene(dev);
    ED_ASSERT(!g_applyGuard, kSource, 1700);
    g_applyGuard = true;

    const GrDdiCallbacks& cb = DxCallbacks();
    if (dev->mode == DxModeWindowed) DxDevReadDisplayMode(dev);
    uint32_t set = dev->mode;
    uint32_t mode = dev->mode;
    if (cb.DdiDeviceGetSettings && cb.DdiDeviceGetSettings(dev->slot, &set)) mode = set;
    // An adapter that cannot run in a window gets full screen instead, whatever the settings asked
    // for. This comes before the mode is entered, because the style, rectangle and device steps
    // below all go by dev->mode.
    if ((dev->adapter.quirks & DxQuirkNoWindowed) && mode == DxModeWindowed) mode = DxModeFullScreen;
    ModeEnter(dev, mode);
    if (cb.DdiDeviceSelectSettings) cb.DdiDeviceSelectSettings(dev->slot, mode, 0);

    if (flags & 0x10000) Share::SetTitle(dev, AnsiWindows());
    if (flags & 0x10) dev->framePeriodMs = DxFramePeriod(Share::PropOr(dev, DxPropFrameLimit, 0));

    if ((flags & 0x2b85) && !IsIconic(dev->window)) {
        // The order matters: the rectangle must be known before the reset, which sizes the back
        // buffer from it, and the window is moved only after the reset has succeeded and the
        // properties hold the real size.
        DxDevSetWindowStyle(dev);
        DxDevComputeWindowRect(dev);
        bool made = DxDevResetDevice(dev);
        if (dev->device && made) {
            IDirect3DSurface8* bb = nullptr;
            DxCheckResult(dev->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), kSource, 1720);
            DxCheckResult(bb->GetDesc(&dev->backBufferDesc), kSource, 1721);
            bb->Release();
            // The device has the last word on the size. DxDevMoveWindow reads these two properties
            // next, so the window ends up matching the back buffer.
            Share::SetProp(dev, dev->mode, DxPropWidth, dev->backBufferDesc.Width, 0);
            Share::SetProp(dev, dev->mode, DxPropHeight, dev->backBufferDesc.Height, 0);
        } else {
            dev->backBufferDesc.Width = dev->backBufferDesc.Height = 0;
        }
        if (!made) {
            ED_ASSERT(dev->lost, kSource, 1730);
            // The guard has to come down on this early return too, or the next call would hit the
            // assertion and display changes would be ignored from then on.
            g_applyGuard = false;
            return false;
        }
        DxDevMoveWindow(dev);
        ShowWindow(dev->window, dev->mode == DxModeHidden ? SW_HIDE : SW_SHOW);
    } else if (flags & 0x400) {
        // Bit 0x400 without a reset only moves or sizes the window; the device and its back buffer
        // stay as they are.
        DxDevComputeWindowRect(dev);
        DxDevMoveWindow(dev);
    }
    if (!dev->lost && dev->device) {
        // Each mask in this block contains 0x2080. After a reset through 0x80 or 0x2000 the clip
        // planes, cursor, gamma, haze and viewport are therefore all sent again, while 0x2, 0x20,
        // 0x40 and 0x40000 resend just one of them.
        if (flags & 0x2082) DxDevApplyClipPlanes(dev, nullptr);
        if (flags & 0x2080) Share::UpdateCursor(dev);
        if (flags & 0x20a0) DxDevApplyGamma(dev);
        if (flags & 0x20c0) DxDevApplyHaze(dev);
        if (flags & 0x42080) DxDevApplyViewport(dev);
    }
    if (flags & 0x24000) {
        dev->trilinear = Share::PropOr(dev, DxPropTrilinear, 0) != 0 && (dev->adapter.caps & DxCapsTrilinear);
        // The shaders are dropped after the trilinear choice is stored, so those set up from here
        // on see the new value. With no usable device the reset is left to the next
        // DxDevResetDevice.
        DxReleaseShaders(dev);
        if (dev->device && !dev->lost) DxShaderReset(dev);
    }
    if (flags & 0x8000) DxTextureSetLodBias(dev, Share::PropOr(dev, DxPropTextureSetting, 0));
    g_applyGuard = false;
    return true;
}

// ---- Sync textures ------------------------------------------------------------------------------

void DxDevRenderSyncTexture(DxDevice* dev) {
    if (dev->syncPairs.Empty() || !dev->slowFrame || dev->mode == DxModeHidden) return;
    uint32_t n = dev->syncPairs.Count();
    // Both indices start at 0 and step together, so the pair cleared here is the one
    // DxDevCopySyncTexture copies once the scene is closed. With a single pair both stay at 0.
    dev->syncRender = (dev->syncRender + 1) % n;
    dev->syncCopy = (dev->syncCopy + 1) % n;
    DxSyncPair& pair = dev->syncPairs[dev->syncRender];
    if (!pair.target || !pair.copy) return;
    IDirect3DSurface8* oldTarget = nullptr;
    IDirect3DSurface8* oldDepth = nullptr;
    IDirect3DSurface8* level0 = nullptr;
    dev->device->GetRenderTarget(&oldTarget);
    // A target set without a depth surface has none to fetch. oldDepth then stays null, and null
    // is what gets put back below.
    if (!dev->depthlessTarget) dev->device->GetDepthStencilSurface(&oldDepth);
    if (SUCCEEDED(pair.target->GetSurfaceLevel(0, &level0)) && level0) {
        dev->device->SetRenderTarget(level0, nullptr);
        dev->device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff00ff00u, 0.0f, 0);
        dev->device->SetRenderTarget(oldTarget, oldDepth);
        // SetRenderTarget in Direct3D 8 sets the viewport to the whole target, so the device's own
        // viewport must be sent again after switching back.
        DxDevApplyViewport(dev);
    }
    // The Get calls above each added a reference. One kept by mistake would block the next reset.
    DxReleaseAndNull(level0);
    DxReleaseAndNull(oldTarget);
    DxReleaseAndNull(oldDepth);
}

// Copies the small target cleared in DxDevRenderSyncTexture into system memory. That copy cannot
// finish before the graphics chip has drawn the target, so the processor waits here and does not
// run frames ahead of it. It is limited to slow frames, and the scene must be closed.
void DxDevCopySyncTexture(DxDevice* dev) {
    ED_ASSERT(!dev->sceneOpen, kSource, 1800);
    if (dev->syncPairs.Empty() || !dev->slowFrame || dev->mode == DxModeHidden || dev->lost) return;
    DxSyncPair& pair = dev->syncPairs[dev->syncCopy % dev->syncPairs.Count()];
    if (!pair.target || !pair.copy) return;
    IDirect3DSurface8* from = nullptr;
    IDirect3DSurface8* to = nullptr;
    if (SUCCEEDED(pair.target->GetSurfaceLevel(0, &from)) && SUCCEEDED(pair.copy->GetSurfaceLevel(0, &to)) && from &&
        to)
        dev->device->CopyRects(from, nullptr, 0, to, nullptr);
    DxReleaseAndNull(from);
    DxReleaseAndNull(to);
}

// ---- Window procedure ---------------------------------------------------------------------------

LRESULT DxDevWindowProc(void* owner, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The handlers run in single precision, whatever the sender of the message had set. The old
    // setting is put back before returning, so the caller's arithmetic is not affected.
    uint32_t fpu = OsSetFpuPrecision(OS_FPU_SINGLE);
    auto* dev = static_cast<DxDevice*>(owner);
    bool handled = false;
    LRESULT result = 0;
    switch (msg) {
    case WM_CREATE:
        DxDevReadDisplayMode(dev);
        break;
    case WM_DESTROY:
        Share::WindowDestroyed(dev, hwnd, &g_visibleDevices);
        break;
    case WM_MOVE:
        Share::WindowMoved(dev, hwnd, lp, g_applyGuard);
        break;
    case WM_DISPLAYCHANGE:
        // Dropped while the settings are being applied; nothing in full screen.
        if (dev->mode == DxModeWindowed && !g_applyGuard) {
            DxDevReadDisplayMode(dev);
            // Both 0x2000 and 0x5 are in the reset mask, so the device is rebuilt in the new
            // desktop format and its states are sent again.
            DxDevApplySettings(dev, 0x2005);
        }
        break;
    case WM_CHAR:
    case WM_SYSCHAR:
        handled = DxPerfHudWindowMessage(dev, msg, wp);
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

// Time in units of 100 nanoseconds, as Windows file times are counted. DxDevEndFrame divides by
// 10000 on that basis, so a clock set through DxDdiSetClock must use the same unit.
uint64_t DxDevNow() { return g_clock(); }

// ---- Commands -------------------------------------------------------------------------------------

uint32_t DxDevCreate(DxDevice* dev, const GrDdiCreateDeviceRecord* r) {
    dev->mode = DxModeHidden;
    if (!DxBindAcquire()) return DxNoDirect3D;
    if (!DxEnumGetAdapter(r->adapter, &dev->adapter)) return GrDdiNoDevice;
    if (!DxDevCreateWindow(dev)) return GrDdiNoDevice;
    dev->frame = 1;
    // No transform, cursor texture or target is selected at the start. Zero would read as a real
    // id.
    dev->clipTransformId = dev->cursorTexture = dev->renderTarget = kNone;
    dev->hazeDirty = DxHazeAll;
    dev->viewport[0] = dev->viewport[1] = 0.0f;
    dev->viewport[2] = dev->viewport[3] = 1.0f;
    ModeEnter(dev, DxModeWindowed);
    return GrDdiOk;
}

uint32_t DxDevDestroy(DxDevice* dev) { return Share::Destroy(dev, &g_applyGuard); }

// Does nothing when a scene is already open, so callers may ask freely. A lost device is first
// brought back by a full reset; if that fails the caller gets GrDdiDeviceLost and can try again
// next frame.
uint32_t DxDevBeginScene(DxDevice* dev) {
    if (dev->sceneOpen) return GrDdiOk;
    if (dev->lost && !DxDevApplySettings(dev, 0x80)) return GrDdiDeviceLost;
    ED_ASSERT(dev->device, kSource, 2000);
    DxCheckResult(dev->device->BeginScene(), kSource, 2002);
    dev->sceneOpen = 1;
    DxDevRenderSyncTexture(dev);
    return GrDdiOk;
}

void DxDevEndScene(DxDevice* dev) { Share::EndScene(dev); }

// Only leaves a mark. DxDevEndFrame turns it into a message, and the client answers when it suits
// it by asking for the rebuild.
void DxDevRequestRebuild(DxDevice* dev) { dev->rebuildRequested = 1; }
uint32_t DxDevGetDisplayFormat(const DxDevice* dev) { return dev->displayFormat; }
uint32_t DxDevGetRenderTarget(const DxDevice* dev) { return dev->renderTarget; }
uint32_t DxDevIsLost(const DxDevice* dev) { return dev->lost; }

void DxDevSetClipPlanesTransformed(DxDevice* dev, const float* matrix, uint32_t transformId) {
    // A matrix and an id go together: either both are given or neither is. The id is stored after
    // the planes are sent because that call clears it when there is no matrix.
    ED_ASSERT((transformId == kNone) == (matrix == nullptr), kSource, 2150);
    DxDevApplyClipPlanes(dev, matrix);
    dev->clipTransformId = transformId;
}

uint32_t DxDevGetClipPlaneTransform(const DxDevice* dev) { return dev->clipTransformId; }

// Divides the caller's four values in place and also returns them: (2, 4, 6, 2) by 2 leaves (1, 2,
// 3, 1) in both. The divisor is not checked for zero.
DxVec4 DxVec4Divide(float* values, float divisor) {
    for (uint32_t i = 0; i < 4; ++i) values[i] /= divisor;
    DxVec4 copy;
    MemCopy(copy.v, values, 16);
    return copy;
}

uint32_t DxDevApplyViewport(DxDevice* dev) { return Share::ApplyViewport(dev); }

void DxDevCreateSyncTextures(DxDevice* dev) {
    if ((dev->adapter.quirks & DxQuirkNoSyncTextures) || !(dev->adapter.caps & DxCapsTargetFormat)) return;
    // DxDevReleaseSyncTextures empties the list, and it runs before each reset, so the one pair is
    // added again here.
    if (dev->syncPairs.Empty()) dev->syncPairs.Add(DxSyncPair{nullptr, nullptr});
    D3DFORMAT format = (dev->adapter.quirks & DxQuirkSync32) ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
    for (uint32_t i = 0; i < dev->syncPairs.Count(); ++i) {
        DxSyncPair& p = dev->syncPairs[i];
        // The target lies in video memory and the copy in system memory, in the same format
        // because CopyRects does not convert. If either fails, the list is emptied, which turns
        // syncing off until the next reset.
        if (FAILED(dev->device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &p.target)) ||
            FAILED(dev->device->CreateTexture(4, 4, 1, 0, format, D3DPOOL_SYSTEMMEM, &p.copy))) {
            DxDevReleaseSyncTextures(dev);
            break;
        }
    }
    dev->syncRender = dev->syncCopy = 0;
}

void DxDevReleaseSyncTextures(DxDevice* dev) {
    for (uint32_t i = 0; i < dev->syncPairs.Count(); ++i) {
        DxReleaseAndNull(dev->syncPairs[i].target);
        DxReleaseAndNull(dev->syncPairs[i].copy);
    }
    dev->syncPairs.Truncate(0);
}

// Brings the device in line with the stored haze. The fog states are sent only where a dirty bit
// is set, while the shader constants are staged on each call as long as the haze is on.
void DxDevApplyHaze(DxDevice* dev) {
    if (dev->device) {
        if (dev->hazeDirty & DxHazeOnOff)
            DxCheckResult(dev->device->SetRenderState(D3DRS_FOGVERTEXMODE, dev->hazeOn ? D3DFOG_LINEAR : D3DFOG_NONE),
                          kSource, 2050);
        if (dev->hazeDirty & DxHazeEnd) {
            float end = dev->hazeEnd;
            DWORD word;
            // Render states take a DWORD, and Direct3D expects the bits of the float in it, not
            // its value rounded to an integer: 1.0 is sent as 0x3F800000.
            MemCopy(&word, &end, 4);
            DxCheckResult(dev->device->SetRenderState(D3DRS_FOGEND, word), kSource, 2051);
        }
        if (dev->hazeDirty & DxHazeStart) {
            float start = dev->hazeStart;
            DWORD word;
            MemCopy(&word, &start, 4);
            DxCheckResult(dev->device->SetRenderState(D3DRS_FOGSTART, word), kSource, 2052);
        }
    }
    if (dev->hazeOn) {
        // A haze that starts where it ends has no ramp: the range terms stay finite.
        float span = dev->hazeEnd - dev->hazeStart;
        // The last two terms give linear fog as end / span - distance / span. With start 100 and
        // end 300 they are 0.005 and 1.5, so a distance of 200 yields 1.5 - 1.0 = 0.5.
        float range[4] = {dev->hazeStart, dev->hazeEnd, span > 0.0f ? 1.0f / span : 0.0f,
                          span > 0.0f ? dev->hazeEnd / span : 0.0f};
        DxStageConstant(dev, 67, 1, range);
        uint32_t c = dev->hazeColor;
        // Red, green and blue come from bits 16, 8 and 0 up, scaled to 0..1, and the top byte is
        // ignored: 0x00FF8000 gives about (1, 0.502, 0, 1).
        float color[4] = {static_cast<float>(c >> 16 & 0xFF) / 255.0f, static_cast<float>(c >> 8 & 0xFF) / 255.0f,
                          static_cast<float>(c & 0xFF) / 255.0f, 1.0f};
        DxStageConstant(dev, 66, 1, color);
        if (dev->heightHazeOn) {
            float h = dev->heightHigh - dev->heightLow;
            // h is above zero because DxDevSetHeightHaze turns the height haze on only when low is
            // below high. Low 10 and high 30 give (10, 0.025, 0.05, 1.5).
            float height[4] = {dev->heightLow, 1.0f / (2.0f * h), 1.0f / h, dev->heightHigh / h};
            DxStageConstant(dev, 68, 1, height);
        }
    }
    // Cleared even when there is no device to send to. Nothing is lost by that, since
    // DxDevResetDevice marks all bits before the first send.
    dev->hazeDirty = 0;
}

uint32_t DxDevClear(DxDevice* dev, const GrDdiClearRecord* r) { return Share::Clear(dev, r); }
uint32_t DxDevSetClipPlanes(DxDevice* dev, const GrDdiClipPlanesRecord* r) { return Share::SetClipPlanes(dev, r); }
uint32_t DxDevDestroyWindow(DxDevice* dev) { return Share::DestroyWindow(dev); }

uint32_t DxDevCopyBackBuffer(DxDevice* dev, const GrDdiCopyBackBufferRecord* r) {
    if (!dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    // The scene is closed before the copy, so drawing commands still pending in it are included.
    DxDevEndScene(dev);
    ED_ASSERT(dev->renderTarget == kNone, kSource, 2260);
    uint32_t format = 0, w = 0, h = 0;
    IDirect3DSurface8* surface = nullptr;
    DxTextureGetTarget(dev, r->textureId, false, false, &format, &w, &h, &surface);
    uint32_t result = DxDevCopyInto(dev, surface, w, h);
    if (surface) surface->Release();
    return result;
}

// The copy of command 3 once the texture's surface is known: loss, driver errors and other
// failures as the command answers them.
uint32_t DxDevCopyInto(DxDevice* dev, IDirect3DSurface8* surface, uint32_t width, uint32_t height) {
    // CopyRects neither stretches nor clips to fit here, so the texture must have exactly the size
    // of the back buffer. A null surface, from a texture that could not be fetched, ends here as
    // well.
    if (!surface || width != dev->backBufferDesc.Width || height != dev->backBufferDesc.Height) return GrDdiFailure;
    IDirect3DSurface8* bb = nullptr;
    DxCheckResult(dev->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), kSource, 2262);
    HRESULT hr = dev->device->CopyRects(bb, nullptr, 0, surface, nullptr);
    bb->Release();
    if (hr == D3DERR_DEVICELOST) {
        // Recording the loss makes the next DxDevBeginScene reset the device. An internal driver
        // error does not mark it lost but asks for a rebuild at the end of the frame.
        dev->lost = 1;
        return GrDdiDeviceLost;
    }
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        dev->rebuildRequested = 1;
        return GrDdiInternal;
    }
    if (FAILED(hr)) {
        D3DSURFACE_DESC d{};
        surface->GetDesc(&d);
        LogPrintfA(2, "Failed to copy %u to %u.\n", dev->displayFormat, static_cast<unsigned>(d.Format));
        return GrDdiFailure;
    }
    return GrDdiOk;
}

uint32_t DxDevSetCursor(DxDevice* dev, const GrDdiCursorRecord* r) { return Share::SetCursor(dev, r); }
uint32_t DxDevRemoveCaps(DxDevice* dev, const GrDdiRemoveCapsRecord* r) { return Share::RemoveCaps(dev, r); }
uint32_t DxDevGetInfo(DxDevice* dev, const DxInfoRecord* r) { return Share::GetInfo(dev, r); }
uint32_t DxDevGetWindow(DxDevice* dev, const GrDdiGetWindowRecord* r) { return Share::GetWindow(dev, r); }

uint32_t DxDevSetHaze(DxDevice* dev, const GrDdiHazeRecord* r) {
    if (dev->lost) return GrDdiDeviceLost;
    float start = r->nearDist, end = r->farDist;
    // A far distance of zero, or one nearer than the start, means no haze. Equal distances count
    // as on; DxDevApplyHaze handles their missing ramp.
    uint32_t on = end != 0.0f && end >= start;
    if (on != dev->hazeOn) {
        dev->hazeOn = on;
        dev->hazeDirty |= DxHazeOnOff;
    }
    // With the haze off, the stored colour and distances stay untouched, so turning it on again
    // with the same values sends only the on/off state.
    if (on) {
        uint32_t c;
        MemCopy(&c, &r->color, sizeof c);
        if (c != dev->hazeColor) {
            dev->hazeColor = c;
            dev->hazeDirty |= DxHazeColor;
        }
        if (start != dev->hazeStart) {
            dev->hazeStart = start;
            dev->hazeDirty |= DxHazeStart;
        }
        if (end != dev->hazeEnd) {
            dev->hazeEnd = end;
            dev->hazeDirty |= DxHazeEnd;
        }
    }
    // Outside a frame the changes are only stored and their dirty bits pile up until the next
    // DxDevApplyHaze.
    if (r->inFrame) {
        ED_ASSERT(dev->device, kSource, 2380);
        if (!dev->device) return GrDdiNoDevice;
        DxDevApplyHaze(dev);
    }
    return GrDdiOk;
}

uint32_t DxDevSetHeightHaze(DxDevice* dev, const GrDdiHazeHeightRecord* r) {
    if (dev->adapter.quirks & DxQuirkNoHeightHaze) return GrDdiOk;
    float low = r->first, high = r->second;
    // Needs vertex shaders because the height terms exist only as a shader constant, without a
    // matching fog state. Heights that are equal or reversed turn it off, which also keeps
    // DxDevApplyHaze from dividing by zero.
    dev->heightHazeOn = (dev->adapter.caps & DxCapsVertexShader) && low < high;
    dev->heightHigh = high;
    dev->heightLow = low;
    if (r->inFrame) {
        ED_ASSERT(dev->device, kSource, 2390);
        if (!dev->device) return GrDdiNoDevice;
        if (!dev->lost) DxDevApplyHaze(dev);
    }
    return GrDdiOk;
}

uint32_t DxDevImeCommand(DxDevice* dev, const GrDdiInputMethodRecord* r) { return Share::ImeCommand(dev, r); }

// Answers GrDdiOk even when the reset fails. The failure is kept in dev->lost, and DxDevBeginScene
// picks it up. A device that is already lost is left to that path.
uint32_t DxDevRebuild(DxDevice* dev) {
    ED_ASSERT(dev->device, kSource, 2450);
    if (!dev->device) return GrDdiNoDevice;
    // The scene stays as it is; every adapter may be reset.
    if (!dev->lost) DxDevResetDevice(dev);
    return GrDdiOk;
}

uint32_t DxDevEndFrame(DxDevice* dev, const GrDdiEndFrameRecord* r) {
    ED_ASSERT(dev->device, kSource, 2600);
    if (!dev->device) return GrDdiNoDevice;
    uint64_t now = DxDevNow();
    // From 100-nanosecond units to whole milliseconds: 166667 units give 16. A clock that was set
    // back counts as no time passed instead of wrapping to a huge value.
    uint64_t elapsed = now >= dev->lastFrameTime ? (now - dev->lastFrameTime) / 10000 : 0;
    dev->lastFrameTime = now;
    dev->slowFrame = DxDevSlowFrameStep(dev->slowFrame != 0, elapsed) ? 1 : 0;
    if (dev->sceneOpen) {
        DxDevEndScene(dev);
        // Runs only if a scene was open, since the small target is cleared when a scene begins,
        // and only after it has been closed.
        DxDevCopySyncTexture(dev);
    }
    // The front buffer's share: 1024 by 768 at 4 bytes a pixel is 3145728 bytes.
    uint64_t estimate = static_cast<uint64_t>(DxIsFormat32(dev->displayFormat) ? 4 : 2) * dev->displayWidth *
                        dev->displayHeight;
    // The surfaces held for the frame and the texture targets' shared depth surface.
    estimate += DxHeldSurfaceBytes<D3DSURFACE_DESC>(dev->backBuffer, kSource, 2610);
    // Must be measured before the two back surfaces are released further down; later their
    // pointers are null.
    estimate += DxHeldSurfaceBytes<D3DSURFACE_DESC>(dev->backDepth, kSource, 2611);
    estimate += DxHeldSurfaceBytes<D3DSURFACE_DESC>(dev->targetDepth, kSource, 2612);
    const GrDdiCallbacks& cb = DxCallbacks();
    if (cb.DdiPerfAdd) {
        cb.DdiPerfAdd(16, dev->frameBytes);
        uint64_t total = dev->frameBytes + estimate;
        // The sum is built in 64 bits and capped, so that a total past 4 GB is reported as the
        // largest value rather than wrapping to a small one.
        cb.DdiPerfAdd(17, total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total));
    }
    // A frame ends on the back buffer and its depth buffer: the next frame's first target
    // change reads the back buffer's depth surface from the device, which a depthless target
    // has taken off it.
    if (dev->renderTarget != kNone) {
        dev->renderTarget = kNone;
        dev->depthlessTarget = 0;
        if (!dev->lost && dev->backBuffer) {
            dev->device->SetRenderTarget(dev->backBuffer, dev->backDepth);
            DxDevApplyViewport(dev);
        }
    }
    DxReleaseAndNull(dev->backBuffer);
    DxReleaseAndNull(dev->backDepth);
    DxPerfHudDraw(dev);
    if (!r->resetFlag) {
        if (dev->device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) dev->lost = 1;
        // With a period of 33 and 20 milliseconds gone since the last frame's end, it sleeps 13. A
        // period of 0 never sleeps, and a frame ended with the reset flag is neither shown nor
        // held back.
        if (elapsed < dev->framePeriodMs) Sleep(static_cast<DWORD>(dev->framePeriodMs - elapsed));
    }
    // The budget weighs the textures of the frame that ends, before its counter moves on.
    DxBufferEndFrame(dev);
    DxTextureBudget(dev, estimate > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(estimate));
    // The counter starts at 1 and skips 0 when it wraps, so 0 never names a frame.
    if (++dev->frame == 0) dev->frame = 1;
    dev->frameBytes = 0;
    // A close request the game has read destroys the window here.
    if (dev->window) OsInputCompact(dev->window);
    if (dev->rebuildRequested) {
        // Cleared before the message goes out, so a request made while the hook runs is kept for
        // the next frame.
        dev->rebuildRequested = 0;
        g_messageHook(dev->window, kMsgRebuildRequested, 0, 0);
    }
    return GrDdiOk;
}

uint32_t DxDevReadBackBuffer(DxDevice* dev, const GrDdiReadBackBufferRecord* r) {
    ED_ASSERT(dev->device, kSource, 2700);
    if (!dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    DxDevEndScene(dev);
    // What is read back is the frame as it would be presented: the performance display on it.
    DxPerfHudDraw(dev);
    if (dev->renderTarget != kNone) return Share::ReadBackTarget(dev, r);
    uint32_t w = dev->backBufferDesc.Width, h = dev->backBufferDesc.Height;
    // After a failed reset the stored size is zero. There is nothing to read then, and the call
    // succeeds without writing pixels.
    if (w == 0 || h == 0) return GrDdiOk;
    uint32_t source;
    if (!Share::ReadBackFormat(dev->displayFormat, &source)) {
        ED_ASSERT(false, kSource, 2720);
        return GrDdiNotHandled;
    }
    // The system-memory surface is kept between calls, and it survives a reset because it is not
    // in the default pool. It is made again only when the size or the display format differs, as
    // the copy needs both to match.
    if (!dev->readBack || dev->readBackWidth != w || dev->readBackHeight != h ||
        dev->readBackFormat != dev->displayFormat) {
        DxReleaseAndNull(dev->readBack);
        HRESULT hr = dev->device->CreateImageSurface(w, h, static_cast<D3DFORMAT>(dev->displayFormat), &dev->readBack);
        if (hr == D3DERR_INVALIDCALL) LogPrintfA(2, "(%u, %u, %u)\n", w, h, dev->displayFormat);
        DxCheckResult(hr, kSource, 2730);
        dev->readBackWidth = w;
        dev->readBackHeight = h;
        dev->readBackFormat = dev->displayFormat;
    }
    IDirect3DSurface8* bb = nullptr;
    DxCheckResult(dev->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), kSource, 2740);
    HRESULT hr = dev->device->CopyRects(bb, nullptr, 0, dev->readBack, nullptr);
    bb->Release();
    if (hr == D3DERR_DEVICELOST) return GrDdiDeviceLost;
    if (hr == D3DERR_NOTAVAILABLE) return GrDdiFailure;
    if (FAILED(hr)) return GrDdiNotHandled;
    Share::ConvertLocked(r, dev->readBack, source, w, h, 2780);
    return GrDdiOk;
}

uint32_t DxDevApplySettingsCommand(DxDevice* dev, const GrDdiApplySettingsRecord* r) {
    return Share::ApplySettingsCommand(dev, r);
}

// Picks a depth surface at least as large as the target, which Direct3D requires. The pointer
// handed out is borrowed: no reference is added, so the caller must not release it. Null with
// GrDdiOk means the target runs without depth.
uint32_t DxDevTargetDepth(DxDevice* dev, uint32_t w, uint32_t h, bool depthWanted, IDirect3DSurface8** depth) {
    *depth = nullptr;
    if (!depthWanted && !(dev->adapter.quirks & DxQuirkTargetDepthAlways)) return GrDdiOk;
    // The back buffer's own depth surface serves when the target fits in it. It cannot serve under
    // multisampling, because target and depth surface must have the same sample type and texture
    // targets have none.
    if (w <= dev->backBufferDesc.Width && h <= dev->backBufferDesc.Height && dev->msType == D3DMULTISAMPLE_NONE) {
        *depth = dev->backDepth;
        return GrDdiOk;
    }
    if (dev->targetDepth && w <= dev->targetDepthWidth && h <= dev->targetDepthHeight) {
        *depth = dev->targetDepth;
        return GrDdiOk;
    }
    // The shared surface only grows: the larger of its size and the target's, per dimension.
    uint32_t dw = w > dev->targetDepthWidth ? w : dev->targetDepthWidth;
    // A surface of 512 by 256 asked to hold 256 by 512 is replaced by one of 512 by 512, so
    // targets that alternate between the two shapes do not cause a new surface each time.
    uint32_t dh = h > dev->targetDepthHeight ? h : dev->targetDepthHeight;
    // The old surface goes first, so the two never take up video memory together. Its size is
    // cleared at once, so a failed creation leaves no size without a surface.
    DxReleaseAndNull(dev->targetDepth);
    dev->targetDepthWidth = dev->targetDepthHeight = 0;
    HRESULT hr = dev->device->CreateDepthStencilSurface(dw, dh, static_cast<D3DFORMAT>(dev->depthFormat),
                                                        D3DMULTISAMPLE_NONE, &dev->targetDepth);
    if (hr == D3DERR_OUTOFVIDEOMEMORY) {
        dev->targetDepth = nullptr;
        return DxOutOfVideoMemory;
    }
    DxCheckResult(hr, kSource, 2950);
    dev->targetDepthWidth = dw;
    dev->targetDepthHeight = dh;
    *depth = dev->targetDepth;
    return GrDdiOk;
}

uint32_t DxDevSetRenderTarget(DxDevice* dev, const GrDdiRenderTargetRecord* r) {
    ED_ASSERT(dev->device, kSource, 2900);
    if (!dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    // Both are fetched before the first target change of the frame and kept until its end. Once a
    // texture is the target, the device would report that target's depth surface instead.
    if (!dev->backBuffer)
        DxCheckResult(dev->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &dev->backBuffer), kSource, 2905);
    if (!dev->backDepth) DxCheckResult(dev->device->GetDepthStencilSurface(&dev->backDepth), kSource, 2906);
    if (r->textureId == kNone) {
        dev->renderTarget = kNone;
        dev->depthlessTarget = 0;
        HRESULT hr = dev->device->SetRenderTarget(dev->backBuffer, dev->backDepth);
        if (hr == D3DERR_DRIVERINTERNALERROR) {
            dev->rebuildRequested = 1;
            return GrDdiInternal;
        }
        DxDevApplyViewport(dev);
        return GrDdiOk;
    }
    uint32_t format = 0, w = 0, h = 0;
    IDirect3DSurface8* surface = nullptr;
    uint32_t result = DxTextureGetTarget(dev, r->textureId, false, false, &format, &w, &h, &surface);
    if (!surface) return result;
    IDirect3DSurface8* depth = nullptr;
    // The result is kept and returned at the end: when video memory runs out the target is still
    // set, without depth, and the caller is told.
    result = DxDevTargetDepth(dev, w, h, r->depth != 0, &depth);
    HRESULT hr = dev->device->SetRenderTarget(surface, depth);
    // The device holds its own reference to the current target, so the one from DxTextureGetTarget
    // can go at once, before the error checks return.
    surface->Release();
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        dev->rebuildRequested = 1;
        return GrDdiInternal;
    }
    if (FAILED(hr)) {
        LogPrintfA(2, "DxDev: texture %u cannot be a render target (0x%x)\n", r->textureId, static_cast<unsigned>(hr));
        return GrDdiFailure;
    }
    // Stored only after the device accepted the target. On a failure the previous id stays,
    // matching what is still set on the device.
    dev->renderTarget = r->textureId;
    dev->depthlessTarget = r->depth == 0;
    DxDevApplyViewport(dev);
    return result;
}

uint32_t DxDevSetViewport(DxDevice* dev, const GrDdiViewportRecord* r) { return Share::SetViewport(dev, r); }

void DxDevSetPixelConstant(DxDevice* dev, uint32_t reg, const float* values) {
    ED_ASSERT(reg <= 7, kSource, 3100);
    float* cached = dev->psConstants[reg];
    // Skips registers that already hold these four values. This works only as long as pixel
    // constants are set through here, since the cache is not compared with the device.
    if (cached[0] == values[0] && cached[1] == values[1] && cached[2] == values[2] && cached[3] == values[3]) return;
    MemCopy(cached, values, 16);
    DxCheckResult(dev->device->SetPixelShaderConstant(reg, values, 1), kSource, 3105);
}

void DxDevSetVertexConstants(DxDevice* dev, uint32_t first, uint32_t count, const float* values) {
    // The second half catches a sum that wraps: first 0xFFFFFFFF with count 2 adds up to 1, which
    // would pass the limit of 96 alone.
    ED_ASSERT(first + count <= 96 && first + count >= first, kSource, 3110);
    // The range is compared as one block of 16 bytes per register, so a single changed value sends
    // all of them.
    if (MemCompare(dev->vsConstants[first], values, count * 16) == 0) return;
    ED_ASSERT(first <= 74, kSource, 3112);
    DxCheckResult(dev->device->SetVertexShaderConstant(first, values, count), kSource, 3115);
    MemCopy(dev->vsConstants[first], values, count * 16);
}

} // namespace IDx8

using namespace IDx8;

void DxDdiSetMessageHook(DxDdiMessageHook hook) { g_messageHook = hook ? hook : &OsInputPostMessage; }
void DxDdiSetClock(uint64_t (*clock)()) { g_clock = clock ? clock : &ExeTimeGetFileTime; }
