// DxDevShare: the device work both back ends do alike, written once: the renderer's device
// properties, the hardware cursor, the device-information section of the error report, the
// read-back of the back buffer or a render target into the caller's pixels, and the commands
// whose answers do not depend on the Direct3D version (clear, clip planes, window destruction,
// cursor, removed capabilities, information, window, input method, settings, viewport). What
// differs (loss and reset, haze, render targets, the copy of the back buffer) stays with each
// back end.
//
// The operations are templates over a back end's description `B`:
//
//   using Device, Surface, Viewport, Material;       the device record, IDirect3DSurface, D3DVIEWPORT,
//                                                    D3DMATERIAL
//   static constexpr const char* kSource;            module name of assertions
//   static constexpr uint32_t kNoDirect3D, kSettingsFailed;             the back end's answers
//   static constexpr uint32_t kQuirkOldDriver, kQuirkClearColorAlways, kQuirkWindowedD16;
//                                                    the quirk bits whose places differ
//   const GrDdiCallbacks& Callbacks();
//   bool HasDirect3D();                              the back end's Direct3D is bound
//   void BindRelease();                              lets go of the back end's Direct3D
//   void ReleaseSurfaces(Device*, bool all);         the held surfaces (all: the device too)
//   void ReleaseResources(Device*, bool destroy);    what the device made (shaders, buffers...)
//   uint32_t BeginScene(Device*);
//   uint32_t ApplyClipPlanes(Device*, const float* matrix);
//   bool ApplySettings(Device*, uint32_t flags);
//   bool TextureSize(Device*, uint32_t id, uint32_t* w, uint32_t* h);
//   uint32_t TextureTarget(Device*, id, readBack, mustBeTarget, format*, w*, h*, Surface**);
//
// A translation unit includes its back end's Direct3D header before this one.
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Dx9/DxShare.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Img/ImgFmt.h"
#include "Os/OsStr.h"

#include <cstdio>

// Device properties as the back ends read and write them through the renderer's callbacks.
enum : uint32_t {
    DxPropColorDepth = 0,
    DxPropDialogMode = 2,
    DxPropFrameLimit = 3,
    DxPropGamma = 4,
    DxPropMultisample = 5,
    DxPropLeft = 6,
    DxPropTop = 7,
    DxPropRefresh = 8,
    DxPropShaderQuality = 9,
    DxPropWidth = 10,
    DxPropHeight = 11,
    DxPropTextureSetting = 13,
    DxPropTrilinear = 14,
    DxPropVsync = 15,
    DxPropPlacement = 16,
    DxPropDeviceId = 17,
    DxPropVendorId = 18,
    DxPropCaps = 19,
    DxPropPerfA = 20,
    DxPropPerfB = 21,
    DxPropDesktopRefresh = 22,
    DxPropVideoMemory = 25,
};

// The id that names no texture (render target, cursor, clip transform).
constexpr uint32_t kDxNoTexture = 0xFFFFFFFFu;

template <class B>
struct DxDevShare {
    using Device = typename B::Device;
    using Surface = typename B::Surface;

    // ---- Properties ----

    static bool GetProp(const Device* dev, uint32_t id, uint32_t* value) {
        const GrDdiCallbacks& cb = B::Callbacks();
        if (!cb.DdiDeviceGetProperty) return false;
        return cb.DdiDeviceGetProperty(dev->slot, id, value) != 0;
    }
    static uint32_t PropOr(const Device* dev, uint32_t id, uint32_t fallback) {
        uint32_t v;
        return GetProp(dev, id, &v) ? v : fallback;
    }
    static void SetProp(const Device* dev, uint32_t set, uint32_t id, uint32_t value, uint32_t mark) {
        const GrDdiCallbacks& cb = B::Callbacks();
        if (cb.DdiDeviceSetProperty) cb.DdiDeviceSetProperty(dev->slot, set, id, value, mark);
    }
    static void SetPropAllSets(const Device* dev, uint32_t id, uint32_t value) {
        for (uint32_t set = 0; set < 3; ++set) SetProp(dev, set, id, value, 0);
    }
    static void* ParentWindow(const Device* dev) {
        const GrDdiCallbacks& cb = B::Callbacks();
        return cb.DdiDeviceGetParentWindow ? cb.DdiDeviceGetParentWindow(dev->slot) : nullptr;
    }
    static uint32_t CapsWithStencil(const Device* dev) {
        return dev->adapter.caps | (dev->stencilPresent ? DxCapsStencil : 0u);
    }

    // The window procedure's ways back into the device for the messages both back ends handle
    // alike (DxWindowDevice): select a settings set and apply it, read and write a property.
    static bool SelectAndApplyOwner(void* owner, uint32_t set) {
        auto* dev = static_cast<Device*>(owner);
        if (B::Callbacks().DdiDeviceSelectSettings) B::Callbacks().DdiDeviceSelectSettings(dev->slot, set, 0);
        return B::ApplySettings(dev, 0x80);
    }
    static bool GetPropOwner(void* owner, uint32_t id, uint32_t* value) {
        return GetProp(static_cast<Device*>(owner), id, value);
    }
    static void SetPropOwner(void* owner, uint32_t set, uint32_t id, uint32_t value, uint32_t mark) {
        SetProp(static_cast<Device*>(owner), set, id, value, mark);
    }

    // ---- The window ----

    // A device's display mode changes; the visible devices are counted.
    static void ModeEnter(Device* dev, uint32_t mode, uint32_t* visibleDevices) {
        if (dev->mode != DxModeHidden) --*visibleDevices;
        dev->mode = mode;
        if (dev->mode != DxModeHidden) ++*visibleDevices;
    }

    // The window's WM_DESTROY: the device is hidden (the last visible one ends the message loop
    // at normal priority), the input method lets go of the window and the cursor is freed.
    static void WindowDestroyed(Device* dev, HWND hwnd, uint32_t* visibleDevices) {
        if (dev->mode != DxModeHidden) {
            ModeEnter(dev, DxModeHidden, visibleDevices);
            if (*visibleDevices == 0) {
                SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
                PostQuitMessage(0);
            }
        }
        DxWindowDetachIme(hwnd);
        dev->window = nullptr;
        ClipCursor(nullptr);
    }

    // The window's WM_MOVE position (not while the settings are applied, nor minimised) as the
    // mode's left and top, marked as the player's.
    static bool WindowMoved(Device* dev, HWND hwnd, LPARAM lp, bool applyGuard) {
        if (applyGuard || IsIconic(hwnd)) return false;
        auto x = static_cast<int16_t>(LOWORD(lp));
        auto y = static_cast<int16_t>(HIWORD(lp));
        SetProp(dev, dev->mode, DxPropLeft, static_cast<uint32_t>(static_cast<int32_t>(x)), 1);
        SetProp(dev, dev->mode, DxPropTop, static_cast<uint32_t>(static_cast<int32_t>(y)), 1);
        return true;
    }

    // The window's title from the renderer's (narrow; converted where the windows are wide).
    static void SetTitle(Device* dev, bool ansi) {
        const GrDdiCallbacks& cb = B::Callbacks();
        const char* narrow = cb.DdiDeviceGetTitle ? cb.DdiDeviceGetTitle(dev->slot) : nullptr;
        if (ansi) {
            SetWindowTextA(dev->window, narrow ? narrow : "");
        } else {
            wchar_t title[257] = L"";
            if (narrow) OsStrFromAnsi(title, narrow, 257);
            SetWindowTextW(dev->window, title);
        }
    }

    // The messages both back ends' windows handle alike (DxWindowCommonMessage).
    static bool CommonMessage(Device* dev, bool applyGuard, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp,
                              LRESULT* result) {
        DxWindowDevice d{dev,        dev->mode,           &dev->stickyKeys,
                         dev->cursor, (dev->adapter.quirks & DxQuirkOwnSetCursor) != 0,
                         applyGuard, &SelectAndApplyOwner, &GetPropOwner,
                         &SetPropOwner};
        return DxWindowCommonMessage(d, hwnd, msg, wp, lp, result);
    }

    // ---- The device ----

    // Direct3D's CreateDevice for the device's adapter and window under the exception guard (a
    // fault inside the driver fails the call); the present parameters are given back as they
    // were, since the call may rewrite them.
    template <class Direct3D, class Params>
    static HRESULT CreateGuarded(Direct3D* d3d, Device* dev, DWORD behaviour, Params* pp) {
        struct Call {
            Direct3D* d3d;
            Device* dev;
            DWORD behaviour;
            Params* pp;
            HRESULT result;
        };
        Call call{d3d, dev, behaviour, pp, E_FAIL};
        Params copy = *pp;
        auto steps = [](void* arg) {
            auto* c = static_cast<Call*>(arg);
            c->result = c->d3d->CreateDevice(c->dev->adapter.ordinal, static_cast<D3DDEVTYPE>(c->dev->adapter.deviceType),
                                             c->dev->window, c->behaviour, c->pp, &c->dev->device);
        };
        if (!DxGuardCall(steps, &call)) call.result = E_FAIL;
        *pp = copy;
        return call.result;
    }

    // Resets the device with the present parameters, or, without one, creates it: with hardware
    // vertex processing unless `software`, on a HAL adapter a pure device first, then a plain
    // one, then software vertex processing. Each way tries a 24-bit depth with stencil, then a
    // 16-bit depth (only that in a window where the adapter asks for it). create(dev,
    // behaviour, &pp) makes the device. True when a device stands, with the depth format used
    // and whether it was reset.
    template <class Params, class Create>
    static bool ResetOrCreate(Device* dev, Params& pp, bool software, Create create, D3DFORMAT* used,
                              bool* wasReset) {
        D3DFORMAT attempts[2] = {D3DFMT_D24S8, D3DFMT_D16};
        uint32_t first = (dev->mode != DxModeFullScreen && (dev->adapter.quirks & B::kQuirkWindowedD16)) ? 1 : 0;
        bool ok = false;
        *wasReset = false;
        *used = D3DFMT_D16;
        if (dev->device) {
            B::ReleaseSurfaces(dev, false);
            for (uint32_t i = first; i < 2 && !ok; ++i) {
                pp.AutoDepthStencilFormat = attempts[i];
                dev->device->TestCooperativeLevel();
                Params p = pp;
                if (SUCCEEDED(dev->device->Reset(&p))) {
                    ok = true;
                    *used = attempts[i];
                }
            }
            *wasReset = true;
            return ok;
        }
        for (uint32_t i = first; i < 2 && !ok; ++i) {
            pp.AutoDepthStencilFormat = attempts[i];
            DWORD behaviour = software ? D3DCREATE_SOFTWARE_VERTEXPROCESSING : D3DCREATE_HARDWARE_VERTEXPROCESSING;
            dev->softwareVp = software;
            if (dev->adapter.deviceType == D3DDEVTYPE_HAL)
                ok = create(dev, behaviour | D3DCREATE_PUREDEVICE, &pp) || create(dev, behaviour, &pp);
            if (!ok) {
                ok = create(dev, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp);
                if (ok) dev->softwareVp = 1;
            }
            if (ok) *used = attempts[i];
        }
        return ok;
    }

    // The states a new or reset device starts from: normals normalised where the hardware
    // transforms, dithering below 32 bits, no local viewer, a white material.
    static void StartStates(Device* dev, bool is32) {
        DxCheckResultIn(dev->device->SetRenderState(D3DRS_NORMALIZENORMALS, (dev->adapter.caps & DxCapsHwTnl) != 0),
                        B::kSource, 1610);
        DxCheckResultIn(dev->device->SetRenderState(D3DRS_DITHERENABLE, !is32), B::kSource, 1611);
        DxCheckResultIn(dev->device->SetRenderState(D3DRS_LOCALVIEWER, FALSE), B::kSource, 1612);
        typename B::Material mat{};
        mat.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
        mat.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
        DxCheckResultIn(dev->device->SetMaterial(&mat), B::kSource, 1615);
    }

    // Command 5's work on the device: everything released, the window destroyed (or the device
    // already hidden), Direct3D let go of.
    static uint32_t Destroy(Device* dev, bool* applyGuard) {
        ED_ASSERT(!*applyGuard, B::kSource, 1900);
        *applyGuard = true;
        B::ReleaseResources(dev, true);
        B::ReleaseSurfaces(dev, true);
        if (dev->window) {
            ::DestroyWindow(dev->window);
            ED_ASSERT(dev->window == nullptr, B::kSource, 1910);
        } else {
            ED_ASSERT(dev->mode == DxModeHidden, B::kSource, 1912);
        }
        *applyGuard = false;
        B::BindRelease();
        return GrDdiOk;
    }

    static void EndScene(Device* dev) {
        if (!dev->sceneOpen) return;
        dev->sceneOpen = 0;
        if (dev->device) dev->device->EndScene();
    }

    // The adapter's values on every settings set, after a device was made.
    static void SetAdapterProps(Device* dev) {
        const auto& a = dev->adapter;
        SetPropAllSets(dev, DxPropVideoMemory, a.videoMemory);
        SetPropAllSets(dev, DxPropPerfA, a.perfA);
        SetPropAllSets(dev, DxPropPerfB, a.perfB);
        SetPropAllSets(dev, DxPropDeviceId, a.deviceId);
        SetPropAllSets(dev, DxPropVendorId, a.vendorId);
    }
    // The "DirectX Device Info" section of the error report from the adapter's identifier
    // (D3DADAPTER_IDENTIFIER8 or 9, its description cut to its buffer).
    template <class Identifier>
    static void AddInfoSection(const Device* dev, Identifier* id) {
        const auto& a = dev->adapter;
        Identifier& copy = *id;
        copy.Description[sizeof copy.Description - 1] = 0;
        auto ver = static_cast<uint64_t>(copy.DriverVersion.QuadPart);
        Array<char> text;
        StrAppendPrintfA(text,
                         "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
                         "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
                         static_cast<unsigned>(copy.VendorId), static_cast<unsigned>(copy.DeviceId),
                         static_cast<unsigned>(ver >> 48), static_cast<unsigned>(ver >> 32 & 0xFFFF),
                         static_cast<unsigned>(ver >> 16 & 0xFFFF), static_cast<unsigned>(ver & 0xFFFF),
                         copy.Description, static_cast<unsigned>(a.quirks),
                         static_cast<unsigned>((static_cast<uint64_t>(a.videoMemory) + 0x80000) >> 20));
        EdErrorAddSection("DirectX Device Info", text.Data());
    }

    // The hardware cursor from the cursor texture (none: no cursor), set on the window's class.
    static void UpdateCursor(Device* dev) {
        if (dev->cursor) {
            DestroyIcon(dev->cursor);
            dev->cursor = nullptr;
        }
        if (dev->window) SetClassLongPtrW(dev->window, GCLP_HCURSOR, 0);
        ::SetCursor(nullptr);
        if (dev->cursorTexture == kDxNoTexture) return;
        dev->cursor = DxCursorFromTexture(B::Callbacks(), dev->cursorTexture, DxIsFormat32(dev->displayFormat),
                                          dev->cursorHotX, dev->cursorHotY);
        if (dev->cursor) {
            ::SetCursor(dev->cursor);
            if (dev->window) SetClassLongPtrW(dev->window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(dev->cursor));
        }
    }

    // Sends the viewport of the device's current target (a render target's size, else the back
    // buffer's); out-of-range viewport values are logged and not sent.
    static uint32_t ApplyViewport(Device* dev) {
        uint32_t w = dev->backBufferDesc.Width, h = dev->backBufferDesc.Height;
        if (dev->renderTarget != kDxNoTexture) B::TextureSize(dev, dev->renderTarget, &w, &h);
        typename B::Viewport vp;
        if (!DxViewportRect(w, h, dev->viewport, reinterpret_cast<uint32_t*>(&vp.X), reinterpret_cast<uint32_t*>(&vp.Y),
                            reinterpret_cast<uint32_t*>(&vp.Width), reinterpret_cast<uint32_t*>(&vp.Height))) {
            LogPrintfA(2, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", dev->renderTarget, w, h,
                       dev->backBufferDesc.Width, dev->backBufferDesc.Height);
            return GrDdiFailure;
        }
        vp.MinZ = 0.0f;
        vp.MaxZ = 1.0f;
        return FAILED(dev->device->SetViewport(&vp)) ? GrDdiFailure : GrDdiOk;
    }

    // ---- Read-backs ----

    // The ImgFormat of a back-buffer format (D3DFORMAT); false for one that cannot be read.
    static bool ReadBackFormat(uint32_t d3dFormat, uint32_t* imgFormat) {
        switch (d3dFormat) {
        case D3DFMT_R8G8B8: *imgFormat = static_cast<uint32_t>(ImgFormat::Rgb888); return true;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: *imgFormat = static_cast<uint32_t>(ImgFormat::Argb8888); return true;
        case D3DFMT_R5G6B5: *imgFormat = static_cast<uint32_t>(ImgFormat::Rgb565); return true;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: *imgFormat = static_cast<uint32_t>(ImgFormat::Argb1555); return true;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: *imgFormat = static_cast<uint32_t>(ImgFormat::Argb4444); return true;
        default: return false;
        }
    }

    // The caller's conversion over a locked surface of the given ImgFormat and size (a surface
    // that cannot be locked converts from no pixels); the surface is unlocked after it.
    static void ConvertLocked(const GrDdiReadBackBufferRecord* r, Surface* surface, uint32_t format, uint32_t w,
                              uint32_t h, int unlockLine) {
        uint32_t destSize[2] = {r->width, r->height};
        uint32_t sourceSize[2] = {w, h};
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            if (r->convert)
                r->convert(r->pixels, r->format, destSize, lr.pBits, format, sourceSize, static_cast<uint32_t>(lr.Pitch));
            DxCheckResultIn(surface->UnlockRect(), B::kSource, unlockLine);
        } else if (r->convert) {
            r->convert(r->pixels, r->format, destSize, nullptr, format, sourceSize, 0);
        }
    }

    // Command 16 while a render target is current: its read-back copy converted.
    static uint32_t ReadBackTarget(Device* dev, const GrDdiReadBackBufferRecord* r) {
        uint32_t format = 0, tw = 0, th = 0;
        Surface* surface = nullptr;
        uint32_t result = B::TextureTarget(dev, dev->renderTarget, true, true, &format, &tw, &th, &surface);
        if (result != GrDdiOk || !surface) return result;
        if (tw && th) ConvertLocked(r, surface, format, tw, th, 2715);
        surface->Release();
        return GrDdiOk;
    }

    // ---- Commands answered alike ----

    static uint32_t Clear(Device* dev, const GrDdiClearRecord* r) {
        ED_ASSERT(dev->device, B::kSource, 2100);
        if (!dev->device) return GrDdiNoDevice;
        uint32_t result = B::BeginScene(dev);
        if (result) return result;
        DWORD flags = 0;
        if ((r->flags & GrClearTarget) ||
            (dev->renderTarget == kDxNoTexture && (dev->adapter.quirks & B::kQuirkClearColorAlways)))
            flags |= D3DCLEAR_TARGET;
        if (r->flags & GrClearDepth) {
            ED_ASSERT(!dev->depthlessTarget, B::kSource, 2110);
            flags |= D3DCLEAR_ZBUFFER;
        }
        if ((r->flags & GrClearStencil) && dev->stencilPresent) {
            ED_ASSERT(!dev->depthlessTarget, B::kSource, 2112);
            flags |= D3DCLEAR_STENCIL;
        }
        uint32_t color;
        MemCopy(&color, &r->color, sizeof color);
        dev->device->Clear(0, nullptr, flags, color, 1.0f, 0);
        return GrDdiOk;
    }

    static uint32_t SetClipPlanes(Device* dev, const GrDdiClipPlanesRecord* r) {
        if (!DxReadClipPlanes(r, &dev->clipPlanes)) return GrDdiOk;
        if (r->inFrame) {
            ED_ASSERT(dev->device, B::kSource, 2200);
            if (!dev->device) return GrDdiNoDevice;
            if (!dev->lost) B::ApplyClipPlanes(dev, nullptr);
        }
        return GrDdiOk;
    }

    static uint32_t DestroyWindow(Device* dev) {
        if (dev->window) {
            ::DestroyWindow(dev->window);
            ED_ASSERT(dev->window == nullptr, B::kSource, 2250);
        }
        return GrDdiOk;
    }

    static uint32_t SetCursor(Device* dev, const GrDdiCursorRecord* r) {
        if (!(dev->adapter.caps & DxCapsHal)) return GrDdiFailure;
        dev->cursorTexture = r->textureId;
        dev->cursorHotX = static_cast<uint32_t>(r->hotX);
        dev->cursorHotY = static_cast<uint32_t>(r->hotY);
        UpdateCursor(dev);
        return GrDdiOk;
    }

    static uint32_t RemoveCaps(Device* dev, const GrDdiRemoveCapsRecord* r) {
        ED_ASSERT(r->mask & 0xc08000, B::kSource, 2300);
        uint32_t mask = r->mask;
        if (mask & DxCapsVertexShader) mask |= DxCapsVertexShaderUsable;
        dev->adapter.caps &= ~mask;
        SetProp(dev, dev->mode, DxPropCaps, CapsWithStencil(dev), 0);
        return GrDdiOk;
    }

    static uint32_t GetInfo(Device* dev, const DxDeviceInfoRecord* r) {
        if (r->upToDate) *r->upToDate = (dev->adapter.quirks & B::kQuirkOldDriver) ? 0 : 1;
        if (r->text && r->capacity) StrCopyW(r->text, dev->adapter.familyName, r->capacity);
        return GrDdiOk;
    }

    static uint32_t GetWindow(Device* dev, const GrDdiGetWindowRecord* r) {
        ED_ASSERT(B::HasDirect3D(), B::kSource, 2350);
        if (r->window) *r->window = dev->window;
        return GrDdiOk;
    }

    static uint32_t ImeCommand(Device* dev, const GrDdiInputMethodRecord* r) {
        if (dev->window) DxImeCommand(r);
        return GrDdiOk;
    }

    static uint32_t ApplySettingsCommand(Device* dev, const GrDdiApplySettingsRecord* r) {
        if (!B::HasDirect3D()) {
            ED_ASSERT(false, B::kSource, 2800);
            return B::kNoDirect3D;
        }
        if (!dev->window) return GrDdiOk;
        return B::ApplySettings(dev, r->dirtyMask) ? uint32_t{GrDdiOk} : uint32_t{B::kSettingsFailed};
    }

    static uint32_t SetViewport(Device* dev, const GrDdiViewportRecord* r) {
        dev->viewport[0] = r->left;
        dev->viewport[1] = r->top;
        dev->viewport[2] = r->right;
        dev->viewport[3] = r->bottom;
        if (r->inFrame) {
            ED_ASSERT(dev->device, B::kSource, 3000);
            if (!dev->device) return GrDdiNoDevice;
            if (!dev->lost) ApplyViewport(dev);
        }
        return GrDdiOk;
    }
};
