// DxDdi: the entry and command dispatch of the Direct3D 8 back end: the device table indexed by
// the renderer's device slot, the owner-thread rule, the x87 precision rule and the walk over a
// block of records. Codes without a command are contract violations here.
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx8/DxLocal.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Dx9/DxDdiShare.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Os/OsCmd.h"

#include <new>

namespace IDx8 {

namespace {

// Runs the renderer's command blocks against a table of devices, one per slot. DxDdiExecute claims
// or checks the owner thread, grows the table to reach the slot, and lets DxDdiWalk call one
// handler per record through kHandlers. The handlers share a local device pointer by reference, so
// a create or destroy record changes what later records of the same block see. Trimming the table
// after a destroy or a capability query is what gives up thread ownership. The functions after
// DxDdiRegister read or adjust device state directly, outside the record walk.
constexpr char kSource[] = "DxDdi";

// Indexed by slot. A null entry is a slot without a device; TrimTable removes nulls from the end
// only, so the other devices keep their slots.
Array<DxDevice*> g_devices;
// 0 means that no thread owns the back end.
uint32_t g_owner;
// One copy serves all devices, and each create record overwrites it.
GrDdiCallbacks g_callbacks;

// Destroying slot 2 of {device, null, device} shrinks the table to one entry and keeps the owner;
// ownership ends only when no entry is left.
void TrimTable() {
    while (!g_devices.Empty() && g_devices.Last() == nullptr) g_devices.RemoveLast();
    if (g_devices.Empty()) g_owner = 0;
}

void DxDeviceDestroyMembers(DxDevice* dev) {
    // The shader clean-up takes the device, so it must run before the destructor ends the object's
    // life.
    DxShaderDestroy(dev);
    dev->~DxDevice();
}

// Takes apart what DxDevCreate and CreateDevice built: Direct3D state first, then members, then
// the memory. The slot is cleared before trimming so that TrimTable can drop it.
void DestroyDevice(uint32_t slot, DxDevice* dev) {
    DxDevDestroy(dev);
    DxDeviceDestroyMembers(dev);
    MemFree(dev);
    g_devices[slot] = nullptr;
    TrimTable();
}

uint32_t CreateDevice(uint32_t slot, const GrDdiCreateDeviceRecord* r) {
    ED_ASSERT(r->callbacks, kSource, 300);
    ED_ASSERT(g_devices[slot] == nullptr, kSource, 301);
    // Copied by value, so the record's callback structure need not outlive the call. It is in
    // place before DxDevCreate runs, and DxCallbacks hands it out from then on.
    g_callbacks = *r->callbacks;
    void* mem = MemAlloc(sizeof(DxDevice), 0, kSource, 305);
    // The memory is cleared first because placement new without parentheses does not itself zero
    // plain members.
    MemZero(mem, sizeof(DxDevice));
    auto* dev = new (mem) DxDevice;
    dev->clipPlanes.SetStep(16);
    dev->slot = slot;
    // Entered in the table before DxDevCreate and left there whatever that call answers, so a
    // device whose creation failed still fills its slot until a destroy record removes it.
    g_devices[slot] = dev;
    return DxDevCreate(dev, r);
}

// The kind selects which cache drops the object with this id. Kinds 4, 5 and 7 to 11 are handled;
// others, 6 among them, assert.
void Release(DxDevice* dev, const GrDdiReleaseObjectRecord* r) {
    switch (r->kind) {
    case 4: DxBufferReleaseGeoset(dev, r->id); break;
    case 5: DxBufferReleaseVertexSet(dev, r->id); break;
    case 7: DxPerfHudReleaseGraph(dev, r->id); break;
    case 11: DxTextureRelease(dev, r->id); break;
    case 8: DxReleasePasses(dev, r->id); break;
    case 9: DxReleasePixelShader(dev, r->id); break;
    case 10: DxReleaseVertexShaders(dev, r->id); break;
    default: ED_ASSERT(false, kSource, 540);
    }
}

// The uniform handler signature of the jump table. `result` holds the answer of the previous
// record; a handler that leaves the call's answer as it was returns it.
using Handler = uint32_t (*)(uint32_t slot, DxDevice*& dev, const GrDdiCommand* r, uint32_t result);

// Turns a typed command function into the uniform Handler signature at compile time. The cast
// relies on the kHandlers row pairing each code with its own record type; nothing checks it at run
// time.
template <class R, uint32_t (*Fn)(DxDevice*, const R*)>
uint32_t WithDevice(uint32_t, DxDevice*& dev, const GrDdiCommand* r, uint32_t) {
    if (!dev) return GrDdiNoDevice;
    return Fn(dev, reinterpret_cast<const R*>(r));
}

template <uint32_t (*Fn)(DxDevice*)>
uint32_t WithDeviceBare(uint32_t, DxDevice*& dev, const GrDdiCommand*, uint32_t) {
    if (!dev) return GrDdiNoDevice;
    return Fn(dev);
}

// No value is returned after the report, because EdErrorAssertFailed is relied on not to come
// back. Holes in the table and codes past its end both arrive here.
uint32_t Unknown(uint32_t, DxDevice*&, const GrDdiCommand* r, uint32_t) {
    char text[48];
    StrPrintfA(text, sizeof text, "Unknown command %u", r->code);
    EdErrorAssertFailed(text, kSource, 160);
}

// Codes 22 to 24 are draw commands that belong inside the batch record of code 21, so meeting one
// at the top level of a block is an error.
uint32_t OutsideBatch(uint32_t, DxDevice*&, const GrDdiCommand*, uint32_t) {
    EdErrorAssertFailed("Encountered draw command outside of draw batch", kSource, 470);
}

uint32_t OnDestroy(uint32_t slot, DxDevice*& dev, const GrDdiCommand*, uint32_t) {
    if (!dev) return GrDdiNoDevice;
    DestroyDevice(slot, dev);
    dev = nullptr; // the records after it in this block see no device
    return GrDdiOk;
}

// The device pointer is read back from the table, so later records in the block reach the new
// device even when the result reports a failure.
uint32_t OnCreate(uint32_t slot, DxDevice*& dev, const GrDdiCommand* r, uint32_t) {
    uint32_t result = CreateDevice(slot, reinterpret_cast<const GrDdiCreateDeviceRecord*>(r));
    dev = g_devices[slot];
    return result;
}

uint32_t OnDrawBatch(uint32_t, DxDevice*& dev, const GrDdiCommand* r, uint32_t result) {
    if (!dev) return GrDdiNoDevice;
    // A pending rebuild skips the batches outright; the end of the frame hands it on.
    if (dev->rebuildRequested) return result;
    return DxDrawBatch(dev, reinterpret_cast<const GrDdiDrawBatchRecord*>(r));
}

// Needs no device. DxDdiExecute has already grown the table for this slot, so trimming removes the
// empty entry again and frees the ownership when no device exists.
uint32_t OnQueryCaps(uint32_t, DxDevice*&, const GrDdiCommand* r, uint32_t) {
    uint32_t result = DxEnumQueryCaps(reinterpret_cast<const GrDdiQueryCapsRecord*>(r));
    TrimTable();
    return result;
}

// Also works without a device but does not trim, so the calling thread stays the owner afterwards.
uint32_t OnQueryMode(uint32_t, DxDevice*&, const GrDdiCommand* r, uint32_t) {
    return DxEnumQueryMode(reinterpret_cast<const GrDdiDisplayModeRecord*>(r));
}

uint32_t OnRelease(uint32_t, DxDevice*& dev, const GrDdiCommand* r, uint32_t) {
    if (!dev) return GrDdiNoDevice;
    Release(dev, reinterpret_cast<const GrDdiReleaseObjectRecord*>(r));
    return GrDdiOk;
}

uint32_t OnInfo(uint32_t, DxDevice*& dev, const GrDdiCommand* r, uint32_t) {
    if (!dev) return GrDdiNoDevice;
    return DxDevGetInfo(dev, reinterpret_cast<const DxInfoRecord*>(r));
}

// A texture change leaves the call's answer as the record before it left it.
uint32_t OnTextureChange(uint32_t, DxDevice*& dev, const GrDdiCommand* r, uint32_t result) {
    if (!dev) return GrDdiNoDevice;
    // Uploading needs a working Direct3D device, so both the lost flag and the interface pointer
    // are tested.
    if (!dev->lost && dev->device) {
        DxTextureUpdate(dev, r);
    } else {
        // Dropped now, rebuilt from the renderer's image once the device is back.
        uint32_t id;
        // The texture id is the first four bytes after the record header, which is what r + 1
        // points to.
        MemCopy(&id, r + 1, 4);
        DxTextureRelease(dev, id);
    }
    return result;
}

uint32_t OnPrefetch(uint32_t, DxDevice*& dev, const GrDdiCommand* r, uint32_t) {
    if (!dev) return GrDdiNoDevice;
    ED_ASSERT(dev->device, kSource, 600);
    // A lost device skips the prefetch but still answers GrDdiOk.
    if (dev->device && !dev->lost) DxTexturePrefetch(dev, reinterpret_cast<const GrDdiWantedTexturesRecord*>(r));
    return GrDdiOk;
}

uint32_t OnPerfData(uint32_t, DxDevice*& dev, const GrDdiCommand* r, uint32_t) {
    if (!dev) return GrDdiNoDevice;
    DxPerfHudAddSample(dev, reinterpret_cast<const GrDdiPerfGraphDataRecord*>(r));
    return GrDdiOk;
}

uint32_t OnProgramCheck(uint32_t, DxDevice*& dev, const GrDdiCommand* r, uint32_t) {
    if (!dev) return GrDdiNoDevice;
    return DxProgramCheck(dev, reinterpret_cast<const GrDdiProgramCheckRecord*>(r)->implId);
}

// A command's code is its index here, so rows must stay in code order. A missing row would shift
// the later ones and leave a null pointer at the end.
constexpr Handler kHandlers[GrDdiCmdCount] = {
    /* 0 */ &WithDevice<GrDdiClearRecord, &DxDevClear>,
    /* 1 */ &WithDevice<GrDdiClipPlanesRecord, &DxDevSetClipPlanes>,
    /* 2 */ &WithDeviceBare<&DxDevDestroyWindow>,
    /* 3 */ &WithDevice<GrDdiCopyBackBufferRecord, &DxDevCopyBackBuffer>,
    /* 4 */ &WithDevice<GrDdiCursorRecord, &DxDevSetCursor>,
    /* 5 */ &OnDestroy,
    /* 6 */ &WithDevice<GrDdiRemoveCapsRecord, &DxDevRemoveCaps>,
    /* 7 */ &OnInfo,
    /* 8 */ &WithDevice<GrDdiGetWindowRecord, &DxDevGetWindow>,
    /* 9 */ &WithDevice<GrDdiHazeRecord, &DxDevSetHaze>,
    /* 10 */ &WithDevice<GrDdiHazeHeightRecord, &DxDevSetHeightHaze>,
    /* 11 */ &WithDevice<GrDdiInputMethodRecord, &DxDevImeCommand>,
    /* 12 */ &OnCreate,
    /* 13 */ &WithDeviceBare<&DxDevRebuild>,
    /* 14 */ &WithDevice<GrDdiPerfOverlayRecord, &DxPerfHudSetOn>,
    /* 15 */ &WithDevice<GrDdiEndFrameRecord, &DxDevEndFrame>,
    /* 16 */ &WithDevice<GrDdiReadBackBufferRecord, &DxDevReadBackBuffer>,
    /* 17 */ &WithDevice<GrDdiApplySettingsRecord, &DxDevApplySettingsCommand>,
    /* 18 */ &WithDevice<GrDdiRenderTargetRecord, &DxDevSetRenderTarget>,
    /* 19 */ &Unknown,
    /* 20 */ &WithDevice<GrDdiViewportRecord, &DxDevSetViewport>,
    /* 21 */ &OnDrawBatch,
    /* 22 */ &OutsideBatch,
    /* 23 */ &OutsideBatch,
    /* 24 */ &OutsideBatch,
    /* 25 */ &Unknown,
    /* 26 */ &OnQueryCaps,
    /* 27 */ &OnQueryMode,
    /* 28 */ &OnRelease,
    /* 29 */ &WithDevice<GrDdiLight, &DxLightSet>,
    /* 30 */ &OnPerfData,
    /* 31 */ &Unknown,
    /* 32 */ &OnProgramCheck,
    /* 33 */ &OnPrefetch,
    /* 34 */ &OnTextureChange,
};

} // namespace

const GrDdiCallbacks& DxCallbacks() { return g_callbacks; }

// Slots past the end of the table count as empty, which matters because trimming can shorten it
// below a slot used earlier.
DxDevice* DxDdiGetDevice(uint32_t slot) { return slot < g_devices.Count() ? g_devices[slot] : nullptr; }

} // namespace IDx8

using namespace IDx8;

uint32_t DxDdiExecute(uint32_t slot, uint32_t byteCount, const void* records) {
    uint32_t self = GetCurrentThreadId();
    // The first caller becomes the owner before the table is touched; the check below then holds
    // for that call and stops other threads until TrimTable resets the id.
    if (g_owner == 0) g_owner = self;
    ED_ASSERT(g_owner == self, kSource, 140);
    // New entries must read as null, since a null pointer is how handlers recognise a slot without
    // a device.
    if (slot >= g_devices.Count()) g_devices.Extend(slot + 1, true);
    DxDevice* dev = g_devices[slot];

    // The code is range-checked before it indexes kHandlers. The result passed along is the
    // previous record's answer, which batch and texture handlers may return unchanged.
    return DxDdiWalk("DxDdi", byteCount, records, [&](const GrDdiCommand* rec, uint32_t*, uint32_t result) {
        return rec->code < GrDdiCmdCount ? kHandlers[rec->code](slot, dev, rec, result) : Unknown(slot, dev, rec, result);
    }, true);
}

void DxDdiRegister() { GrDdiSetBackEnd(GrBackEndDx8, &DxDdiExecute); }

uint32_t DxDdiSlotCount() { return g_devices.Count(); }
uint32_t DxDdiOwnerThread() { return g_owner; }

// Answers false and leaves the view untouched when the slot is empty; otherwise the view is reset
// before it is filled.
bool DxDdiGetDeviceView(uint32_t slot, DxDdiDeviceView* view) {
    const DxDevice* d = DxDdiGetDevice(slot);
    if (!d) return false;
    *view = DxDdiDeviceView{};
    view->window = d->window;
    // Can be false for a device that is in the table, because a slot is filled before its Direct3D
    // device is made.
    view->hasDirect3D = d->device != nullptr;
    view->lost = d->lost;
    view->rebuildRequested = d->rebuildRequested;
    view->mode = d->mode;
    view->depthFormat = d->depthFormat;
    view->stencil = d->stencilPresent;
    view->softwareVp = d->softwareVp;
    view->framePeriodMs = d->framePeriodMs;
    view->frame = d->frame;
    view->backBufferWidth = d->backBufferDesc.Width;
    view->backBufferHeight = d->backBufferDesc.Height;
    view->caps = d->adapter.caps;
    view->quirks = d->adapter.quirks;
    view->syncPairs = d->syncPairs.Count();
    view->slowFrame = d->slowFrame;
    view->hazeOn = d->hazeOn;
    view->heightHazeOn = d->heightHazeOn;
    view->hazeColor = d->hazeColor;
    view->hazeDirty = d->hazeDirty;
    view->hazeStart = d->hazeStart;
    view->hazeEnd = d->hazeEnd;
    view->heightLow = d->heightLow;
    view->heightHigh = d->heightHigh;
    view->targetDepthWidth = d->targetDepthWidth;
    view->targetDepthHeight = d->targetDepthHeight;
    view->multisampleType = d->msType;
    return true;
}

// Changes only the flag, without a call to Direct3D. From then on texture changes release their
// textures and prefetches are skipped. An empty slot is ignored.
void DxDdiSetDeviceLost(uint32_t slot, bool lost) {
    if (DxDevice* d = DxDdiGetDevice(slot)) d->lost = lost ? 1 : 0;
}

void DxDdiAdjustAdapter(uint32_t slot, uint32_t capsClear, uint32_t capsSet, uint32_t quirksClear,
                        uint32_t quirksSet) {
    if (DxDevice* d = DxDdiGetDevice(slot)) {
        // Clearing comes before setting, so a bit in both masks ends up set. Caps 0x6 with clear
        // 0x2 and set 0x3 become 0x7.
        d->adapter.caps = (d->adapter.caps & ~capsClear) | capsSet;
        d->adapter.quirks = (d->adapter.quirks & ~quirksClear) | quirksSet;
    }
}

bool DxDdiGetStagedConstant(uint32_t slot, uint32_t reg, float out[4]) {
    DxDevice* d = DxDdiGetDevice(slot);
    // A register beyond the staged range answers false and leaves the output as it was.
    if (!d || reg >= d->staging.Count()) return false;
    MemCopy(out, d->staging[reg].v, 16);
    return true;
}
