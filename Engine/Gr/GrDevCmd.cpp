// GrDevCmd: the device's three command buffers, the flush that hands them to the back end, the
// direct calls, the back ends' entry-point table and the callback table.
//
// Buffers: 0 object releases (and the main stream while buffer 2 is handed over), 1 uploads
// and texture bookkeeping, 2 the main stream. A record aimed at the buffer being handed over
// goes to the next one, so a back end's callbacks may append while the buffer it reads stays
// intact: what lands in buffer 1 or 2 during the flush is sent in the same flush, what lands in
// buffer 0 waits for the next one.
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevLocal.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"

namespace {

constexpr uint32_t kBufferStep = 65536;

GrDdiExecuteProc s_backEnds[5] = {};

GrDdiCallbacks MakeCallbacks() {
    GrDdiCallbacks t = {};
    t.DdiNone = [] {};
    t.DdiDeviceGetConstants = &DdiDeviceGetConstants;
    t.DdiDeviceGetProperty = &DdiDeviceGetProperty;
    t.DdiDeviceGetSettings = &DdiDeviceGetSettings;
    t.DdiDeviceGetParentWindow = &DdiDeviceGetParentWindow;
    t.DdiDeviceGetTitle = &DdiDeviceGetTitle;
    t.DdiDeviceSetProperty = &DdiDeviceSetProperty;
    t.DdiDeviceSelectSettings = &DdiDeviceSelectSettings;
    t.DdiDeviceReset = &DdiDeviceReset;
    t.DdiObjectResident = &DdiObjectResident;
    t.DdiPerfAdd = &DdiPerfAdd;
    t.DdiPerfGraphDescribe = &DdiPerfGraphDescribe;
    t.DdiPerfGraphSetSlot = &DdiPerfGraphSetSlot;
    t.GrMaterialConstantRegister = &GrMaterialConstantRegister;
    t.DdiConstantGetName = &DdiConstantGetName;
    return t;
}

} // namespace

// ---- Back ends and callbacks -----------------------------------------------------------------

void GrDdiSetBackEnd(uint32_t type, GrDdiExecuteProc proc) {
    ED_ASSERT(type >= GrBackEndDx8 && type <= GrBackEndStub, kGrDevSource, 610);
    s_backEnds[type] = proc;
}

GrDdiExecuteProc GrDdiGetBackEnd(uint32_t type) {
    ED_ASSERT(type >= GrBackEndDx8 && type <= GrBackEndStub, kGrDevSource, 615);
    return s_backEnds[type];
}

uint32_t GrDdiExecute(uint32_t type, uint32_t deviceSlot, uint32_t byteCount, const void* records) {
    ED_ASSERT(type >= GrBackEndDx8 && type <= GrBackEndStub, kGrDevSource, 620);
    GrDdiExecuteProc proc = s_backEnds[type];
    return proc ? proc(deviceSlot, byteCount, records) : GrDdiNoDevice;
}

GrDdiCallbacks& GrDdiCallbackTable() {
    static GrDdiCallbacks table = MakeCallbacks();
    return table;
}

GrHooks& GrHooksGet() {
    static GrHooks hooks = {};
    return hooks;
}

// ---- Buffers -------------------------------------------------------------------------------

void* GrDevAppend(GrDevice* device, uint32_t buffer, uint32_t byteSize) {
    ED_ASSERT(buffer <= 2, kGrDevSource, 640);
    ED_ASSERT(byteSize >= sizeof(GrDdiCommand) && byteSize % 4 == 0, kGrDevSource, 641);
    if (device->flushState == buffer) buffer = (buffer + 1) % 3;
    Array<uint8_t>& b = device->buffers[buffer];
    uint32_t at = b.Count();
    ED_ASSERT(byteSize <= 0xFFFFFFFFu - at, kGrDevSource, 645);
    b.Extend(at + byteSize, false);
    auto* header = reinterpret_cast<GrDdiCommand*>(b.Data() + at);
    header->size = byteSize;
    header->code = 0;
    return header;
}

void* GrDeviceAppendCommand(uint32_t deviceId, uint32_t buffer, uint32_t byteSize) {
    ED_ASSERT(buffer <= 2, kGrDevSource, 650);
    return GrDevAppend(GrDevFromId(deviceId), buffer, byteSize);
}

uint32_t GrDevFlush(GrDevice* device) {
    ED_ASSERT(device->flushState == 3, kGrDevSource, 660);
    uint32_t id = device->Id();
    GrIdFlushBegin(id);
    if (GrHooksGet().textureSendChanges) GrHooksGet().textureSendChanges();
    // Every buffer's answer counts: a refused earlier buffer (a lost device) must not be
    // hidden by a later one that went through.
    uint32_t ok = 1;
    for (uint32_t i = 0; i < 3; ++i) {
        device->flushState = i;
        Array<uint8_t>& b = device->buffers[i];
        if (b.Count() == 0) continue;
        uint32_t answer = GrDdiExecute(static_cast<uint32_t>(device->backEnd), id, b.Count(), b.Data());
        b.Truncate(0);
        if (answer != GrDdiOk) ok = 0;
    }
    device->flushState = 3;
    GrIdFlushEnd(id);
    return ok;
}

uint32_t GrDeviceFlush(HGrDevice device) {
    return GrDevFlush(GrDevFromHandle(device));
}

uint32_t GrDeviceGetBufferBytes(HGrDevice device, uint32_t buffer) {
    ED_ASSERT(buffer <= 2, kGrDevSource, 690);
    return GrDevFromHandle(device)->buffers[buffer].Count();
}

uint32_t GrDeviceGetFlushState(HGrDevice device) {
    return GrDevFromHandle(device)->flushState;
}

uint32_t GrDevSendDirect(uint32_t backEnd, uint32_t slot, void* record) {
    if (backEnd == GrBackEndAuto) backEnd = GrDeviceSelectBackEnd();
    ED_ASSERT(backEnd >= GrBackEndDx8 && backEnd <= GrBackEndStub, kGrDevSource, 700);
    const auto* header = static_cast<const GrDdiCommand*>(record);
    return GrDdiExecute(backEnd, slot, header->size, record);
}

// ---- Device buffers at construction ----------------------------------------------------------

// (GrDevice's constructor sets the steps; kept here beside the buffer rules.)
void GrDevInitBuffers(GrDevice* device) {
    for (Array<uint8_t>& b : device->buffers) b.SetStep(kBufferStep);
}
