// GrDev: device lifetime, the automatic back-end choice, the settings sets with their dirty
// bits, scene and frame bracketing, and the back-end callbacks of the device (slots 2-9).
// The command buffers and the flush live in GrDevCmd.cpp; the drawing-state operations (haze,
// viewport, targets, capture) in GrDevState.cpp.
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevLocal.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"
#include "Os/OsStr.h"

namespace {

// Keeps the engine's side of each device and turns changes to it into command records that reach
// the back end on a flush. Setting a property stores the value and raises dirty bits; the bits go
// out together when a scene begins, on an explicit apply, or on a read made outside a frame.
// Ending a frame opens a scene if none is open, measures the frame time, flushes, and then runs
// the per-frame hooks. During a flush the back end may call back by device id to read or change
// the same settings. The default device, the live count and the automatic back-end choice are
// shared by all devices.
GrDevice* s_default = nullptr;
uint32_t s_liveCount = 0;
uint32_t s_autoBackEnd = 0; // 0 until the first automatic choice
uint64_t (*s_clock)() = nullptr;

// Dirty bits raised by each property when it is set in the active set.
constexpr uint32_t kPropertyDirty[GrPropCount] = {
    0x1,    0x4,    0x8,    0x10,    0x20,    0x100,   0x400, 0x400, 0x800,
    0x1000, 0x2000, 0x2000, 0x4000, 0x8000, 0x20000, 0x800, 0x82400,
    0,      0,      0,      0,      0,      0,       0,     0,     0,
};

// A replacement clock must also count in 100 ns units, because GrDeviceEndFrame scales the
// difference by 0.0001 to get milliseconds.
uint64_t Now100ns() {
    return s_clock ? s_clock() : TimeGetFileTime();
}

void SetPropertyIn(GrDevice* d, uint32_t set, uint32_t property, uint32_t value, uint32_t markDirty) {
    ED_ASSERT(set <= 2, kGrDevSource, 120);
    ED_ASSERT(property < GrPropCount, kGrDevSource, 121);
    ED_ASSERT(property != GrPropReserved23 && property != GrPropReserved24, kGrDevSource, 122);
    d->props[set][property] = value;
    d->present[set] |= 1u << property;
    // The bits come from the table, not from the property's index: width (10) and height (11) both
    // raise 0x2000, and borderless (16) raises 0x82400, which is 0x80000 | 0x2000 | 0x400. A
    // change to an inactive set raises nothing; selecting that set with markAll marks the settings
    // for sending. The old value is not compared, so storing an equal value still raises the bits.
    if (markDirty && set == d->activeSet) d->dirty |= kPropertyDirty[property];
}

void SelectSetIn(GrDevice* d, uint32_t set, uint32_t markAll) {
    ED_ASSERT(set <= 2, kGrDevSource, 130);
    if (set == d->activeSet) return;
    d->activeSet = set;
    if (markAll) d->dirty = GrDirtyAll;
}

// Reads are made with the back end up to date: pending settings go first outside a frame.
GrDevice* ForRead(HGrDevice device) {
    GrDevice* d = GrDevFromHandle(device);
    // Applying can change what is about to be read, since the back end may store properties or
    // switch sets through the callbacks. The result is ignored: after a refusal the caller reads
    // the stored values. Inside a frame nothing is sent.
    if (!d->frameOpen) GrDevApplySettings(d);
    return d;
}

uint32_t ReadProperty(const GrDevice* d, uint32_t set, uint32_t property) {
    ED_ASSERT(property < GrPropCount, kGrDevSource, 140);
    // A property that was never stored and a set index of 3 (none selected) both read as 0, so a
    // caller cannot tell them from a stored 0. DdiDeviceGetProperty reports the difference.
    if (set > 2 || !(d->present[set] >> property & 1)) return 0;
    return d->props[set][property];
}

char* CopyTitle(const char* title) {
    uint32_t n = static_cast<uint32_t>(StrLenA(title)) + 1;
    return static_cast<char*>(MemAllocCopy(title, n, 0, kGrDevSource, 150));
}

// Sends the capability query to one back end: its answer (0 = accepted).
uint32_t QueryCapsDirect(uint32_t backEnd, uint32_t adapter, uint32_t nameSize, wchar_t* name, uint32_t* caps,
                         uint32_t* videoMemory) {
    GrDdiQueryCapsRecord rec = {};
    rec.h = {sizeof rec, GrDdiCmdQueryCaps};
    rec.adapter = adapter;
    rec.nameSize = nameSize;
    rec.name = name;
    rec.caps = caps;
    rec.videoMemory = videoMemory;
    return GrDevSendDirect(backEnd, 0, &rec);
}

} // namespace

// ---- Object ------------------------------------------------------------------------------------

GrDevice::GrDevice() : GrIdObject(GrKindDevice) {
    haze.SetStep(12);
    haze.Add(GrHazeEntry{});
    constants.SetStep(16);
    GrDevInitBuffers(this);
    for (uint32_t set = 0; set < 3; ++set) {
        props[set][GrPropShaderQuality] = 3;
        // Shader quality starts out present in all three sets (mask 1 << 9 = 0x200), so it reads
        // as 3 before anyone sets it.
        present[set] = 1u << GrPropShaderQuality;
    }
    ++s_liveCount;
    static const wchar_t* const kSeries[2] = {L"Time", L"Smooth time"};
    static const Color32 kColors[2] = {0xFF4040FFu, 0xFFFFFF00u};
    static const float kRange[2] = {0.0f, 100.0f};
    frameGraph = GrPerfGraphCreateObject(L"Frame Time (ms)", 2, kSeries, kColors, kRange, 0, nullptr);
}

GrDevice::~GrDevice() {
    GrHooks& hooks = GrHooksGet();
    uint32_t id = Id();
    if (hooks.modelQueueClear) hooks.modelQueueClear(id);
    if (hooks.fontFrameUpdate) hooks.fontFrameUpdate();
    // A negative backEnd means none was assigned yet, so there is nobody to tell. A device whose
    // creation was refused does pass this test, because GrDeviceCreate assigns backEnd before its
    // flush.
    if (backEnd >= 0) {
        static_cast<GrDdiCommand*>(GrDevAppend(this, 2, sizeof(GrDdiCommand)))->code = GrDdiCmdDestroyDevice;
        GrDevFlush(this);
    }
    GrIdDeviceDestroyed(id);
    if (debugOverride) debugOverride->Release();
    if (cursor) cursor->Release();
    if (renderTarget) renderTarget->Release();
    MemFree(title);
    GrPerfGraphRelease(frameGraph);
    // No other device takes over as default; a null handle fails the assertion in GrDevFromHandle
    // until another default is set.
    if (s_default == this) s_default = nullptr;
    // These hooks run only when the last device goes, since what they shut down or age is not tied
    // to one device id.
    if (--s_liveCount == 0) {
        if (hooks.transShutdown) hooks.transShutdown();
        if (hooks.fntColorAge) hooks.fntColorAge(1);
    }
    for (Array<uint8_t>& b : buffers) b.Release();
    constants.Release();
    haze.Release();
    // The id is released last: during the destroy flush above, callbacks still look the device up
    // by it.
    GrIdObjectReleaseId(this);
}

GrDevice* GrDevFromHandle(HGrDevice device) {
    GrDevice* d = device == HGrDevice::None ? s_default : GrObjectFromHandleAs<GrDevice>(GrKindDevice, device);
    ED_ASSERT(d != nullptr, kGrDevSource, 100);
    return d;
}

GrDevice* GrDevFromId(uint32_t deviceId) {
    return GrObjectFromIdAs<GrDevice>(GrKindDevice, deviceId);
}

uint32_t GrDevicePropertyDirtyBits(uint32_t property) {
    ED_ASSERT(property < GrPropCount, kGrDevSource, 105);
    return kPropertyDirty[property];
}

// ---- Lifetime ------------------------------------------------------------------------------------

uint32_t GrDeviceSelectBackEnd() {
    // A remembered choice ends the search at once. Otherwise the back ends are asked in the order
    // of kOrder, and the first that accepts the query and passes the capability tests wins.
    if (s_autoBackEnd) return s_autoBackEnd;
    static const uint32_t kOrder[3] = {GrBackEndStub, GrBackEndDx9, GrBackEndDx8};
    bool anyAnswered = false;
    for (uint32_t type : kOrder) {
        uint32_t caps = 0;
        const uint32_t answer = QueryCapsDirect(type, 0, 0, nullptr, &caps, nullptr);
        // A refusal still counts as an answer; only GrDdiNoDevice leaves the question open.
        anyAnswered |= answer != GrDdiNoDevice;
        if (answer != GrDdiOk) continue;
        if (caps & GrCapNoAcceleration) continue;
        // A Direct3D 9 adapter without the shader capability is passed over here, and the loop
        // goes on to Direct3D 8.
        if (type == GrBackEndDx9 && !(caps & GrCapShaders)) continue;
        s_autoBackEnd = type;
        return type;
    }
    // A question asked before any back end is registered (the preferences ask for the adapter's
    // capabilities before the renderer is installed) chooses nothing for good: the device made
    // later would otherwise stay on Direct3D 8 where Direct3D 9 would answer.
    if (!anyAnswered) return GrBackEndDx8;
    // Something answered but nothing qualified, so Direct3D 8 is the last resort and, unlike the
    // case above, is remembered.
    s_autoBackEnd = GrBackEndDx8;
    return s_autoBackEnd;
}

HGrDevice GrDeviceCreate(uint32_t backEnd, uint32_t adapter, HGrDevice existing) {
    GrDevice* from = nullptr;
    // Resolved directly rather than through GrDevFromHandle, because a null handle here means
    // "copy nothing", not the default device.
    if (existing != HGrDevice::None) from = GrObjectFromHandleAs<GrDevice>(GrKindDevice, existing);
    auto* d = new (kGrDevSource, 200) GrDevice;
    if (backEnd == GrBackEndAuto) backEnd = GrDeviceSelectBackEnd();
    ED_ASSERT(backEnd >= GrBackEndDx8 && backEnd <= GrBackEndStub, kGrDevSource, 205);
    d->backEnd = static_cast<int32_t>(backEnd);
    if (from) {
        // The settings are copied before the create record is flushed, so callbacks made while the
        // back end opens the device already see them.
        MemCopy(d->props, from->props, sizeof d->props);
        MemCopy(d->present, from->present, sizeof d->present);
        d->activeSet = from->activeSet;
        if (from->title) {
            ED_ASSERT(d->title == nullptr, kGrDevSource, 212);
            // Each device frees its own title in its destructor, so sharing the pointer would free
            // it twice.
            d->title = CopyTitle(from->title);
        }
    }
    auto* rec = static_cast<GrDdiCreateDeviceRecord*>(GrDevAppend(d, 2, sizeof(GrDdiCreateDeviceRecord)));
    rec->h.code = GrDdiCmdCreateDevice;
    rec->adapter = adapter;
    rec->callbacks = &GrDdiCallbackTable();
    if (!GrDevFlush(d)) {
        LogPrintfA(LogProblem, "GrDev: back end %u refused to open a device on adapter %u\n", backEnd, adapter);
        // The destructor takes the live count back down. The default is assigned only after this
        // point, so it cannot be left pointing at a refused device.
        delete d;
        return HGrDevice::None;
    }
    if (!s_default) s_default = d;
    ED_ASSERT(PropIsInteractive(), kGrDevSource, 225);
    return static_cast<HGrDevice>(reinterpret_cast<uintptr_t>(HandleCreate(d, "HGrDevice", HandleTagGrDevice)));
}

void GrDeviceSetDefault(HGrDevice device) {
    // A null handle would resolve to the current default, which makes no sense as a new one.
    ED_ASSERT(device != HGrDevice::None, kGrDevSource, 230);
    s_default = GrDevFromHandle(device);
}

uint32_t GrDeviceExists() {
    return s_default ? 1 : 0;
}

uint32_t GrDeviceGetDefaultId() {
    return s_default ? s_default->Id() : GrIdNone;
}

uint32_t GrDeviceGetId(HGrDevice device) {
    return GrDevFromHandle(device)->Id();
}

uint32_t GrDeviceGetBackEnd(HGrDevice device) {
    return static_cast<uint32_t>(GrDevFromHandle(device)->backEnd);
}

// ---- Direct queries -------------------------------------------------------------------------------

uint32_t GrDeviceQueryCaps(uint32_t backEnd, uint32_t adapter, uint32_t nameSize, wchar_t* name, uint32_t* caps,
                           uint32_t* videoMemory) {
    // The outputs are cleared before asking, so a caller that ignores a 0 result does not read its
    // own old values. Each pointer may be null, and a name buffer of size 0 is not touched.
    if (name && nameSize) name[0] = 0;
    if (caps) *caps = 0;
    if (videoMemory) *videoMemory = 0;
    return QueryCapsDirect(backEnd, adapter, nameSize, name, caps, videoMemory) == GrDdiOk ? 1 : 0;
}

uint32_t GrDeviceEnumModes(uint32_t backEnd, uint32_t adapter, uint32_t mode, uint32_t* width, uint32_t* height,
                           uint32_t* depth, uint32_t* refresh) {
    ED_ASSERT(width && height && depth && refresh, kGrDevSource, 260);
    *width = *height = *depth = *refresh = 0;
    GrDdiDisplayModeRecord rec = {};
    rec.h = {sizeof rec, GrDdiCmdDisplayMode};
    rec.adapter = adapter;
    rec.mode = mode;
    rec.width = width;
    rec.height = height;
    rec.depth = depth;
    rec.refresh = refresh;
    return GrDevSendDirect(backEnd, 0, &rec) == GrDdiOk ? 1 : 0;
}

// ---- Settings --------------------------------------------------------------------------------------

uint32_t GrDevApplySettings(GrDevice* d) {
    // With nothing dirty this succeeds without a flush, so records already waiting in the buffers
    // stay there.
    if (d->dirty == 0) return 1;
    uint32_t sent = d->dirty;
    // Buffer 2 is handed over after buffers 0 and 1, so drawing queued there goes ahead of the new
    // settings.
    auto* rec = static_cast<GrDdiApplySettingsRecord*>(GrDevAppend(d, 2, sizeof(GrDdiApplySettingsRecord)));
    rec->h.code = GrDdiCmdApplySettings;
    rec->dirtyMask = sent;
    // The mask is emptied before the hand-over: bits the back end raises while it applies these
    // (a window the user moved, a fallback to another settings set) are kept for the next
    // application. A refusal puts back what was sent.
    d->dirty = 0;
    uint32_t ok = GrDevFlush(d);
    // Merged rather than assigned: if 0x2000 was refused while a callback raised 0x400, the mask
    // becomes 0x2400 and both are tried next time.
    if (!ok) d->dirty |= sent;
    return ok;
}

uint32_t GrDeviceApplySettings(HGrDevice device) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(!d->sceneOpen, kGrDevSource, 300);
    return GrDevApplySettings(d);
}

uint32_t GrDeviceGetProperty(HGrDevice device, uint32_t property) {
    GrDevice* d = ForRead(device);
    // activeSet is read after ForRead returns, because applying may have let the back end select
    // another set.
    return ReadProperty(d, d->activeSet, property);
}

uint32_t GrDeviceGetSettingsProperty(HGrDevice device, uint32_t set, uint32_t property) {
    ED_ASSERT(set <= 2, kGrDevSource, 310);
    return ReadProperty(ForRead(device), set, property);
}

uint32_t GrDeviceGetActiveSettings(HGrDevice device) {
    return ForRead(device)->activeSet;
}

uint32_t GrDeviceGetFrameTimeMs(HGrDevice device) {
    const float ms = ForRead(device)->smoothAverage * 1000.0f;
    // Adding 0.5 before the cast rounds to the nearest value: 16.6 ms gives 17. Frames of 0.25 s
    // or more do not enter this average.
    return ms > 0.0f ? uint32_t(ms + 0.5f) : 0;
}

void GrDeviceSetProperty(HGrDevice device, uint32_t set, uint32_t property, uint32_t value) {
    SetPropertyIn(GrDevFromHandle(device), set, property, value, 1);
}

void GrDeviceSelectSettings(HGrDevice device, uint32_t set) {
    ED_ASSERT(set < 3, kGrDevSource, 320);
    SelectSetIn(GrDevFromHandle(device), set, 1);
}

uint32_t GrDeviceGetShaderQuality(uint32_t deviceId) {
    GrDevice* d = GrDevFromId(deviceId);
    // Takes the stored value without applying pending settings, and falls back to 3 when no set is
    // selected or the property is absent.
    if (d->activeSet > 2 || !(d->present[d->activeSet] >> GrPropShaderQuality & 1)) return 3;
    return d->props[d->activeSet][GrPropShaderQuality];
}

uint32_t GrDeviceGetDirtyMask(HGrDevice device) {
    return GrDevFromHandle(device)->dirty;
}

// ---- Scenes and frames --------------------------------------------------------------------------

uint32_t GrDevBeginScene(GrDevice* d) {
    // Set even when a scene is already open; from here until GrDeviceEndFrame, property reads no
    // longer push settings to the back end.
    d->frameOpen = 1;
    if (d->sceneOpen) return 1;
    uint32_t result = d->dirty ? GrDevApplySettings(d) : 0;
    // The scene opens even if the settings were refused; their bits stay dirty for a later
    // attempt.
    d->sceneOpen = 1;
    return result;
}

uint32_t GrDevEndScene(GrDevice* d) {
    ED_ASSERT(d->sceneOpen, kGrDevSource, 400);
    uint32_t result = GrDevFlush(d);
    GrHooks& hooks = GrHooksGet();
    if (hooks.modelQueueClear) hooks.modelQueueClear(d->Id());
    if (hooks.lightEndScene) hooks.lightEndScene();
    // Cleared after the flush and the hooks, so anything they call still sees an open scene.
    d->sceneOpen = 0;
    return result;
}

uint32_t GrDeviceEndScene(HGrDevice device) {
    GrDevice* d = GrDevFromHandle(device);
    // Opens a scene if there is none, which satisfies the assertion in GrDevEndScene and sends
    // pending settings. The frame stays open afterwards.
    GrDevBeginScene(d);
    return GrDevEndScene(d);
}

void GrDeviceEndFrame(HGrDevice device) {
    GrDevice* d = GrDevFromHandle(device);
    GrDevBeginScene(d);
    ED_ASSERT(d->frameOpen, kGrDevSource, 420);

    // Frame time: the raw value and a smoothed one (an average that follows short frames and a
    // carry that keeps the smoothed sum honest; a long frame passes straight through).
    uint64_t now = Now100ns();
    uint64_t delta = now - d->lastFrameTime;
    d->lastFrameTime = now;
    // 100 ns ticks times 0.0001 are milliseconds: 166667 ticks give about 16.67 ms, and x below is
    // the same time in seconds, about 0.01667.
    float rawMs = static_cast<float>(static_cast<double>(delta) * 0.0001);
    float x = static_cast<float>(static_cast<double>(delta) * 0.0001 * 0.001);
    float smooth;
    if (x >= 0.25f) {
        // A long frame also pays out the whole carry and leaves the average alone: 0.3 s with a
        // carry of 0.007 is reported as 0.307.
        smooth = x + d->smoothCarry;
        d->smoothCarry = 0.0f;
    } else {
        // With an average of 0.016, no carry and a frame of 0.024, the average moves to 0.017,
        // 0.017 is reported and 0.007 is carried. If the next frame takes 0.017, the average
        // stays, 0.017875 is reported and the carry falls to 0.006125.
        d->smoothAverage += (x - d->smoothAverage) * 0.125f;
        smooth = d->smoothAverage + d->smoothCarry * 0.125f;
        d->smoothCarry += x - smooth;
    }
    float smoothMs = smooth * 1000.0f;
    uint32_t sample[2];
    // The graph takes its samples as 32-bit words, so the float bits are copied unchanged; a
    // numeric conversion would cut off the fraction.
    MemCopy(&sample[0], &rawMs, 4);
    MemCopy(&sample[1], &smoothMs, 4);
    GrPerfGraphAddSampleObject(d->frameGraph, sample);

    // Appended before GrDevEndScene so that the flush there carries the record along with the
    // frame's drawing.
    auto* rec = static_cast<GrDdiEndFrameRecord*>(GrDevAppend(d, 2, sizeof(GrDdiEndFrameRecord)));
    rec->h.code = GrDdiCmdEndFrame;
    rec->resetFlag = d->resetFlag;
    // Cleared before the flush, so a reset reported by the back end during it is kept for the next
    // frame's record.
    d->resetFlag = 0;
    if (d->sceneOpen) GrDevEndScene(d);
    d->frameOpen = 0;

    GrHooks& hooks = GrHooksGet();
    // The hooks run with scene and frame both closed. Each may be null and is tested separately.
    if (hooks.fontFrameUpdate) hooks.fontFrameUpdate();
    if (hooks.lightEndFrame) hooks.lightEndFrame();
    GrPerfEndFrame();
    if (hooks.textureResetOperationCount) hooks.textureResetOperationCount();
    if (hooks.materialPumpLoads) hooks.materialPumpLoads();
    if (hooks.textureUpdate) hooks.textureUpdate();
    if (hooks.textureCubeUpdate) hooks.textureCubeUpdate();
    if (hooks.fntColorAge) hooks.fntColorAge(0);
}

// ---- Back-end callbacks -------------------------------------------------------------------------

void DdiDeviceGetConstants(uint32_t deviceId, uint32_t* count, const float** values) {
    // The values point into the device's own array, not a copy, so they must be used before the
    // constants change or the device goes. An empty list gives a null pointer.
    GrDevice* d = GrDevFromId(deviceId);
    *count = d->constants.Count();
    *values = d->constants.Count() ? d->constants.Data()->v : nullptr;
}

uint32_t DdiDeviceGetProperty(uint32_t deviceId, uint32_t property, uint32_t* value) {
    GrDevice* d = GrDevFromId(deviceId);
    ED_ASSERT(d->activeSet <= 2, kGrDevSource, 500);
    ED_ASSERT(property < GrPropCount, kGrDevSource, 501);
    // An absent property leaves the caller's value untouched; the 0 result is the only sign.
    if (!(d->present[d->activeSet] >> property & 1)) return 0;
    *value = d->props[d->activeSet][property];
    return 1;
}

uint32_t DdiDeviceGetSettings(uint32_t deviceId, uint32_t* set) {
    GrDevice* d = GrDevFromId(deviceId);
    if (d->activeSet > 2) return 0;
    *set = d->activeSet;
    return 1;
}

void* DdiDeviceGetParentWindow(uint32_t deviceId) {
    return GrDevFromId(deviceId)->parentWindow;
}

const char* DdiDeviceGetTitle(uint32_t deviceId) {
    GrDevice* d = GrDevFromId(deviceId);
    // The device keeps ownership of the string, and GrDeviceSetTitle frees it on the next change.
    return d->title ? d->title : "Untitled";
}

void DdiDeviceSetProperty(uint32_t deviceId, uint32_t set, uint32_t property, uint32_t value, uint32_t markDirty) {
    // With markDirty 0 the back end can record a value it already knows without having it sent
    // back on the next apply.
    SetPropertyIn(GrDevFromId(deviceId), set, property, value, markDirty);
}

void DdiDeviceSelectSettings(uint32_t deviceId, uint32_t set, uint32_t markAll) {
    SelectSetIn(GrDevFromId(deviceId), set, markAll);
}

void DdiDeviceReset(uint32_t deviceId) {
    GrDevice* d = GrDevFromId(deviceId);
    // The flag travels in the next end-frame record, while the count keeps growing for callers
    // that compare it.
    d->resetFlag = 1;
    ++d->resetCount;
}

// ---- Title, reset and test hooks ----------------------------------------------------------------

void GrDeviceSetTitle(HGrDevice device, const wchar_t* title) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(title != nullptr, kGrDevSource, 550);
    // Leaves room for four narrow bytes per wide character plus the terminator: a title of 5
    // characters gets 21 bytes.
    uint32_t size = static_cast<uint32_t>(StrLenW(title)) * 4 + 1;
    char* narrow = static_cast<char*>(MemAlloc(size, 0, kGrDevSource, 552));
    OsStrToAnsi(narrow, title, size);
    MemFree(d->title);
    d->title = narrow;
    d->dirty |= GrDirtyTitle;
}

uint32_t GrDeviceGetResetCount(HGrDevice device) {
    return GrDevFromHandle(device)->resetCount;
}

void GrDeviceReset(HGrDevice device) {
    GrDevice* d = GrDevFromHandle(device);
    // Queued records are handed over first, so they reach the back end ahead of the reset, which
    // bypasses the buffers.
    GrDevFlush(d);
    GrDdiCommand rec = {sizeof rec, GrDdiCmdReset};
    GrDdiExecute(static_cast<uint32_t>(d->backEnd), d->Id(), sizeof rec, &rec);
    ++d->resetCount;
}

void GrDeviceTestForgetBackEnd() {
    // Affects later automatic choices only; devices already created keep their back end.
    s_autoBackEnd = 0;
}

uint32_t GrDeviceTestLiveCount() {
    return s_liveCount;
}

void GrDeviceTestSetClock(uint64_t (*clock)()) {
    // Passing null brings back the system time.
    s_clock = clock;
}
