// Dx9Ddi: the entry and command dispatch of the Direct3D 9 back end: the device table indexed
// by the renderer's device slot, the owner-thread rule, the x87 precision rule and the walk over
// a block of records.
#include "Engine/Dx9/Dx9Ddi.h"

#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9LocalTest.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9Test.h"
#include "Engine/Dx9/Dx9Tex.h"
#include "Engine/Dx9/DxDdiShare.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Os/OsCmd.h"

#include <new>

namespace {

// Takes blocks of command records from the renderer and hands each record to the function that
// carries it out. Dx9DdiExecute checks the calling thread, finds the slot's device and walks the
// block, using the record's code as index into kHandlers. Handlers receive the device pointer by
// reference, so a create or destroy record changes what the records after it see. The device
// table, the owner thread and the callbacks are shared by all slots; once the table is trimmed to
// empty, the next calling thread becomes the owner.
constexpr char kSource[] = "Dx9Ddi";

// Index is the renderer's slot, and a null entry is a slot without a device. The table owns the
// devices: CreateDevice allocates them and DestroyDevice frees them.
Array<Dx9Device*> g_devices;
// Thread id of the owner, 0 while there is none.
uint32_t g_owner;
// One set for all slots: each create record overwrites it.
GrDdiCallbacks g_callbacks;

// Removes empty entries from the end only, because the index is the slot number and closing a gap
// would renumber devices. With slots 0 and 2 in use, freeing 2 leaves one entry, while freeing 0
// leaves all three.
void TrimTable() {
    while (!g_devices.Empty() && g_devices.Last() == nullptr) g_devices.RemoveLast();
    if (g_devices.Empty()) g_owner = 0;
}

void DestroyDevice(uint32_t slot, Dx9Device* dev) {
    Dx9DevDestroy(dev);
    // The object was built with placement new in MemAlloc memory, so it needs an explicit
    // destructor call and MemFree instead of delete.
    dev->~Dx9Device();
    MemFree(dev);
    g_devices[slot] = nullptr;
    TrimTable();
}

// Returns the result of Dx9DevCreate. Nothing here takes the device out of the table when that
// result is a failure, so the slot stays occupied until a destroy record.
uint32_t CreateDevice(uint32_t slot, const GrDdiCreateDeviceRecord* r) {
    ED_ASSERT(r->callbacks, kSource, 300);
    ED_ASSERT(g_devices[slot] == nullptr, kSource, 301);
    // Copied by value, and before Dx9DevCreate, so that Dx9Callbacks already gives the new set
    // while the device is being created.
    g_callbacks = *r->callbacks;
    void* mem = MemAlloc(sizeof(Dx9Device), 0, kSource, 305);
    // Must come before the constructor, as zeroing afterwards would wipe what it has set.
    MemZero(mem, sizeof(Dx9Device));
    auto* dev = new (mem) Dx9Device;
    dev->clipPlanes.SetStep(16);
    dev->slot = slot;
    // Entered before Dx9DevCreate so that lookups by slot find the device during its creation.
    g_devices[slot] = dev;
    return Dx9DevCreate(dev, r);
}

void Release(Dx9Device* dev, const GrDdiReleaseObjectRecord* r) {
    switch (r->kind) {
    case 4: DxBufferReleaseGeoset(dev, r->id); break;
    case 5: DxBufferReleaseVertexSet(dev, r->id); break;
    case 11: Dx9TextureRelease(dev, r->id); break;
    case 8: Dx9ReleaseMaterialShader(dev, r->id); break;
    case 7: Dx9PerfHudReleaseGraph(dev, r->id); break;
    default: ED_ASSERT(false, kSource, 540);
    }
}

// The uniform handler signature of the jump table.
using Handler = uint32_t (*)(uint32_t slot, Dx9Device*& dev, const GrDdiCommand* r, uint32_t* consumed);

// Adapts a typed device function to the Handler signature at compile time. The cast is only as
// good as the table entry: R must be the record type that the command code stands for. Fn is never
// called with a null device.
template <class R, uint32_t (*Fn)(Dx9Device*, const R*)>
uint32_t WithDevice(uint32_t, Dx9Device*& dev, const GrDdiCommand* r, uint32_t*) {
    if (!dev) return GrDdiNoDevice;
    return Fn(dev, reinterpret_cast<const R*>(r));
}

template <uint32_t (*Fn)(Dx9Device*)>
uint32_t WithDeviceBare(uint32_t, Dx9Device*& dev, const GrDdiCommand*, uint32_t*) {
    if (!dev) return GrDdiNoDevice;
    return Fn(dev);
}

uint32_t Unknown(uint32_t, Dx9Device*&, const GrDdiCommand*, uint32_t*) { return GrDdiNotHandled; }

// Codes 22 to 24 end up here when they stand in the block as records of their own.
uint32_t OutsideBatch(uint32_t, Dx9Device*&, const GrDdiCommand*, uint32_t*) {
    EdErrorAssertFailed("Encountered draw command outside of draw batch", kSource, 470);
}

uint32_t OnDestroy(uint32_t slot, Dx9Device*& dev, const GrDdiCommand*, uint32_t*) {
    if (!dev) return GrDdiNoDevice;
    DestroyDevice(slot, dev);
    dev = nullptr; // the records after it in this block see no device
    return GrDdiOk;
}

uint32_t OnCreate(uint32_t slot, Dx9Device*& dev, const GrDdiCommand* r, uint32_t*) {
    uint32_t result = CreateDevice(slot, reinterpret_cast<const GrDdiCreateDeviceRecord*>(r));
    // Read back whatever the result was, so that later records in this block reach the new device.
    dev = g_devices[slot];
    return result;
}

uint32_t OnDrawBatch(uint32_t, Dx9Device*& dev, const GrDdiCommand* r, uint32_t*) {
    if (!dev) return GrDdiNoDevice;
    // A lost device or a pending rebuild skips the batches of the open scene; the end of the
    // frame hands the rebuild on. With no scene open the draw runs and opens one (which first
    // tries to restore a lost device).
    if ((dev->lost || dev->rebuildRequested) && dev->sceneOpen) return GrDdiOk;
    return Dx9DrawBatch(dev, reinterpret_cast<const GrDdiDrawBatchRecord*>(r));
}

uint32_t OnLight(uint32_t, Dx9Device*& dev, const GrDdiCommand* r, uint32_t*) {
    if (!dev) return GrDdiNoDevice;
    return Dx9LightSet(dev, reinterpret_cast<const GrDdiLight*>(r));
}

uint32_t OnQueryCaps(uint32_t, Dx9Device*&, const GrDdiCommand* r, uint32_t*) {
    uint32_t result = Dx9EnumQueryCaps(reinterpret_cast<const GrDdiQueryCapsRecord*>(r));
    // Dx9DdiExecute has already grown the table and claimed the thread for this slot. If no device
    // exists, trimming undoes both, so a mere query does not tie the back end to the calling
    // thread.
    TrimTable();
    return result;
}

uint32_t OnQueryMode(uint32_t, Dx9Device*&, const GrDdiCommand* r, uint32_t*) {
    return Dx9EnumQueryMode(reinterpret_cast<const GrDdiDisplayModeRecord*>(r));
}

uint32_t OnRelease(uint32_t, Dx9Device*& dev, const GrDdiCommand* r, uint32_t*) {
    if (!dev) return GrDdiNoDevice;
    Release(dev, reinterpret_cast<const GrDdiReleaseObjectRecord*>(r));
    return GrDdiOk;
}

uint32_t OnInfo(uint32_t, Dx9Device*& dev, const GrDdiCommand* r, uint32_t*) {
    if (!dev) return GrDdiNoDevice;
    return Dx9DevGetInfo(dev, reinterpret_cast<const Dx9InfoRecord*>(r));
}

uint32_t OnPrefetch(uint32_t, Dx9Device*& dev, const GrDdiCommand* r, uint32_t*) {
    if (!dev) return GrDdiNoDevice;
    // A prefetch that cannot run now is dropped and still reports GrDdiOk.
    if (dev->device && !dev->lost) Dx9TexturePrefetch(dev, reinterpret_cast<const GrDdiWantedTexturesRecord*>(r));
    return GrDdiOk;
}

uint32_t OnTextureChange(uint32_t, Dx9Device*& dev, const GrDdiCommand* r, uint32_t*) {
    if (!dev) return GrDdiNoDevice;
    if (!dev->lost && dev->device) {
        Dx9TextureUpdate(dev, r);
    } else {
        // Dropped now, rebuilt from the renderer's image once the device is back.
        uint32_t id;
        // The texture id is the first four bytes after the command header, which r + 1 steps over.
        MemCopy(&id, r + 1, 4);
        Dx9TextureRelease(dev, id);
    }
    return GrDdiOk;
}

uint32_t OnPerfData(uint32_t, Dx9Device*& dev, const GrDdiCommand* r, uint32_t*) {
    if (!dev) return GrDdiNoDevice;
    Dx9PerfHudAddSample(dev, reinterpret_cast<const GrDdiPerfGraphDataRecord*>(r));
    return GrDdiOk;
}


// Keeps two cases apart for the caller: no Direct3D device at all, and one that exists but is
// lost.
uint32_t OnProgramCheck(uint32_t, Dx9Device*& dev, const GrDdiCommand* r, uint32_t*) {
    if (!dev || !dev->device) return GrDdiNoDevice;
    if (dev->lost) return GrDdiDeviceLost;
    return Dx9ValidateMaterial(dev, reinterpret_cast<const GrDdiProgramCheckRecord*>(r)->implId);
}

// The position in the list is the command code; the numbers in the comments are not checked, so a
// new entry must go exactly at its code. None of these handlers writes to consumed.
constexpr Handler kHandlers[GrDdiCmdCount] = {
    /* 0 */ &WithDevice<GrDdiClearRecord, &Dx9DevClear>,
    /* 1 */ &WithDevice<GrDdiClipPlanesRecord, &Dx9DevSetClipPlanes>,
    /* 2 */ &WithDeviceBare<&Dx9DevDestroyWindow>,
    /* 3 */ &WithDevice<GrDdiCopyBackBufferRecord, &Dx9DevCopyBackBuffer>,
    /* 4 */ &WithDevice<GrDdiCursorRecord, &Dx9DevSetCursor>,
    /* 5 */ &OnDestroy,
    /* 6 */ &WithDevice<GrDdiRemoveCapsRecord, &Dx9DevRemoveCaps>,
    /* 7 */ &OnInfo,
    /* 8 */ &WithDevice<GrDdiGetWindowRecord, &Dx9DevGetWindow>,
    /* 9 */ &WithDevice<GrDdiHazeRecord, &Dx9DevSetHaze>,
    /* 10 */ &WithDevice<GrDdiHazeHeightRecord, &Dx9DevSetHeightHaze>,
    /* 11 */ &WithDevice<GrDdiInputMethodRecord, &Dx9DevImeCommand>,
    /* 12 */ &OnCreate,
    /* 13 */ &WithDeviceBare<&Dx9DevEndSceneRebuild>,
    /* 14 */ &WithDevice<GrDdiPerfOverlayRecord, &Dx9PerfHudSetOn>,
    /* 15 */ &WithDevice<GrDdiEndFrameRecord, &Dx9DevEndFrame>,
    /* 16 */ &WithDevice<GrDdiReadBackBufferRecord, &Dx9DevReadBackBuffer>,
    /* 17 */ &WithDevice<GrDdiApplySettingsRecord, &Dx9DevApplySettingsCommand>,
    /* 18 */ &WithDevice<GrDdiRenderTargetRecord, &Dx9DevSetRenderTarget>,
    /* 19 */ &Unknown,
    /* 20 */ &WithDevice<GrDdiViewportRecord, &Dx9DevSetViewport>,
    /* 21 */ &OnDrawBatch,
    /* 22 */ &OutsideBatch,
    /* 23 */ &OutsideBatch,
    /* 24 */ &OutsideBatch,
    /* 25 */ &Unknown,
    /* 26 */ &OnQueryCaps,
    /* 27 */ &OnQueryMode,
    /* 28 */ &OnRelease,
    /* 29 */ &OnLight,
    /* 30 */ &OnPerfData,
    /* 31 */ &Unknown,
    /* 32 */ &OnProgramCheck,
    /* 33 */ &OnPrefetch,
    /* 34 */ &OnTextureChange,
};

} // namespace

const GrDdiCallbacks& Dx9Callbacks() { return g_callbacks; }

uint32_t Dx9DdiExecute(uint32_t slot, uint32_t byteCount, const void* records) {
    uint32_t self = GetCurrentThreadId();
    // The first caller becomes the owner; calls from another thread fail the assertion until the
    // table has been emptied.
    if (g_owner == 0) g_owner = self;
    ED_ASSERT(g_owner == self, kSource, 140);
    // Slot 2 needs a table of three entries, since the entry is read on the next line even if no
    // device was created yet.
    if (slot >= g_devices.Count()) g_devices.Extend(slot + 1, true);
    Dx9Device* dev = g_devices[slot];

    return DxDdiWalk("Dx9Ddi", byteCount, records, [&](const GrDdiCommand* rec, uint32_t* consumed, uint32_t) {
        // The comparison keeps the index inside kHandlers; codes beyond it are reported as not
        // handled.
        return rec->code < GrDdiCmdCount ? kHandlers[rec->code](slot, dev, rec, consumed) : uint32_t{GrDdiNotHandled};
    });
}

void Dx9DdiRegister() { GrDdiSetBackEnd(3, &Dx9DdiExecute); }

// Counts table entries, including empty ones below the highest slot.
uint32_t Dx9DdiSlotCount() { return g_devices.Count(); }
uint32_t Dx9DdiOwnerThread() { return g_owner; }

// Copies the state at the moment of the call; on false the view is left untouched.
bool Dx9DdiGetDeviceView(uint32_t slot, Dx9DdiDeviceView* view) {
    if (slot >= g_devices.Count() || !g_devices[slot]) return false;
    const Dx9Device* d = g_devices[slot];
    view->window = d->window;
    view->hasDirect3D = d->device != nullptr;
    view->lost = d->lost;
    view->mode = d->mode;
    view->depthFormat = d->depthFormat;
    view->stencil = d->stencilPresent;
    view->framePeriodMs = d->framePeriodMs;
    view->frame = d->frame;
    view->backBufferWidth = d->backBufferDesc.Width;
    view->backBufferHeight = d->backBufferDesc.Height;
    return true;
}

// The table keeps ownership, so the pointer is good only until the slot's destroy record.
Dx9Device* Dx9DdiGetDevice(uint32_t slot) { return slot < g_devices.Count() ? g_devices[slot] : nullptr; }

// Changes only the flag that the handlers test and makes no Direct3D call; an empty slot is
// ignored.
void Dx9DdiSetDeviceLost(uint32_t slot, bool lost) {
    if (slot < g_devices.Count() && g_devices[slot]) g_devices[slot]->lost = lost ? 1 : 0;
}
