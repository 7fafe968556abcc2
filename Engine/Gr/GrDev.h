// GrDev: graphics devices (prefix GrDevice). A device is the renderer's handle on one output
// window and the back end that draws into it: it keeps three settings sets of 26 properties
// (one active) with dirty bits for what the back end has not seen yet, the haze stack, the
// named-constant values, the cursor, the render target, the title and the frame-time graph,
// and brackets drawing into scenes and frames. Every operation reaches the back end as command
// records in the device's three buffers (GrDdi.h), handed over by GrDeviceFlush.
//
// A null HGrDevice means the default device: the first one created, or the one named by
// GrDeviceSetDefault. Misuse (no device, a bad index, a scene open where none may be) is an
// assertion failure (source "GrDev"); a back end's refusal is a 0 result.
// Threads: the main thread only, no lock. Back-end callbacks arrive on that thread inside a
// flush; records they append go to the next buffer, never to the one being handed over.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// ---- Properties and dirty bits ------------------------------------------------------------

enum GrDeviceProperty : uint32_t {
    GrPropColorDepth = 0,      // 16, 24 or 32
    GrPropUnused1 = 1,
    GrPropBackEndOption = 2,
    GrPropFrameLimit = 3,      // frames per second, 0 = none
    GrPropGamma = 4,           // 16.16 fixed point, 0 = 1.0
    GrPropMultisample = 5,
    GrPropWindowLeft = 6,
    GrPropWindowTop = 7,
    GrPropPresentOption = 8,
    GrPropShaderQuality = 9,   // 3 by default
    GrPropWidth = 10,          // back buffer
    GrPropHeight = 11,
    GrPropShaderRefresh = 12,
    GrPropTextureReduction = 13, // mip levels skipped on upload
    GrPropShaderOption = 14,
    GrPropVsync = 15,
    GrPropBorderless = 16,
    GrPropPciDevice = 17,      // 17-22 and 25 are reported by the back end
    GrPropPciVendor = 18,
    GrPropCaps = 19,
    GrPropTier1 = 20,
    GrPropTier2 = 21,
    GrPropRefreshRate = 22,
    GrPropReserved23 = 23,     // refused by GrDeviceSetProperty
    GrPropReserved24 = 24,
    GrPropVideoMemory = 25,
    GrPropCount = 26,
};

// Settings sets.
enum : uint32_t {
    GrSettingsFullScreen = 0,
    GrSettingsHidden = 1,
    GrSettingsWindowed = 2,
    GrSettingsNone = 3, // no set selected yet
};

// Dirty bits besides those of the properties (GrDevicePropertyDirtyBits).
enum : uint32_t {
    GrDirtyClipPlanes = 0x2,
    GrDirtyHaze = 0x40,
    GrDirtyTitle = 0x10000,
    GrDirtyViewport = 0x40000,
    GrDirtyAll = 0xFFF7FFFF, // every bit but 0x80000
};

// Capability bits the renderer relies on (property 19).
enum : uint32_t {
    GrCapHardwareCursor = 0x40,
    GrCapNoAcceleration = 0x40000,
    GrCapShaders = 0x800000,
    GrCapRemovable = 0xC08000, // GrDeviceRemoveCaps needs one of these bits
};

// The dirty bits that setting a property raises in the active set.
uint32_t GrDevicePropertyDirtyBits(uint32_t property);

// ---- Lifetime -----------------------------------------------------------------------------

// Opens a device on a back end (0 = automatic choice), copying the settings sets, active set and
// title of an existing device when one is given. Null when the back end refuses.
HGrDevice GrDeviceCreate(uint32_t backEnd, uint32_t adapter, HGrDevice existing);
void GrDeviceSetDefault(HGrDevice device);
uint32_t GrDeviceExists();
uint32_t GrDeviceGetBackEnd(HGrDevice device);
// The device's object id: its slot at the back end, the id GrDeviceAppendCommand takes.
uint32_t GrDeviceGetId(HGrDevice device);
// The default device's object id, GrIdNone without one.
uint32_t GrDeviceGetDefaultId();
// The automatic back-end choice: remembered once made.
uint32_t GrDeviceSelectBackEnd();

// ---- Queries sent directly to a back end ----------------------------------------------------

uint32_t GrDeviceQueryCaps(uint32_t backEnd, uint32_t adapter, uint32_t nameSize, wchar_t* name, uint32_t* caps,
                           uint32_t* videoMemory);
uint32_t GrDeviceEnumModes(uint32_t backEnd, uint32_t adapter, uint32_t mode, uint32_t* width, uint32_t* height,
                           uint32_t* depth, uint32_t* refresh);

// ---- Settings -------------------------------------------------------------------------------

uint32_t GrDeviceGetProperty(HGrDevice device, uint32_t property);
uint32_t GrDeviceGetSettingsProperty(HGrDevice device, uint32_t set, uint32_t property);
uint32_t GrDeviceGetActiveSettings(HGrDevice device);
// The smoothed frame time of the device's recent frames, in milliseconds (rounded).
uint32_t GrDeviceGetFrameTimeMs(HGrDevice device);
void GrDeviceSetProperty(HGrDevice device, uint32_t set, uint32_t property, uint32_t value);
void GrDeviceSelectSettings(HGrDevice device, uint32_t set);
uint32_t GrDeviceApplySettings(HGrDevice device);
uint32_t GrDeviceGetShaderQuality(uint32_t deviceId);

// ---- Frames, scenes and drawing state ---------------------------------------------------------

void GrDeviceClear(HGrDevice device, uint32_t flags, const Color32* color);
uint32_t GrDeviceEndScene(HGrDevice device);
void GrDeviceEndFrame(HGrDevice device);
void GrDeviceSetViewport(HGrDevice device, const Rect* viewport);
void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float* planes);
void GrDeviceSetHaze(HGrDevice device, const Color32* color, float nearDist, float farDist);
void GrDeviceSetHazeHeight(HGrDevice device, float first, float second);
uint32_t GrDevicePushHaze(HGrDevice device);
void GrDevicePopHaze(HGrDevice device);
void GrDeviceSetConstant(HGrDevice device, uint32_t constantId, const float value[4]);
// Queues the visible parts of the models (their snapshots captured) and emits them as draw
// batches; begins a scene. Flags: 0x1 keep the nearest depths of the last call made without
// it, 0x2 draw only the parts of sort order 16 (without it they are skipped).
void GrDeviceDrawModels(HGrDevice device, uint32_t count, const HGrModel* models, uint32_t flags);
uint32_t GrDeviceGetDebugMode(HGrDevice device);
void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode);

// ---- Window, targets and back-end services -----------------------------------------------------

uint32_t GrDeviceGetResetCount(HGrDevice device);
void GrDeviceReset(HGrDevice device);
void* GrDeviceGetWindow(HGrDevice device);
void GrDeviceSetTitle(HGrDevice device, const wchar_t* title);
uint32_t GrDeviceSetRenderTarget(HGrDevice device, HGrTexture target, uint32_t flag);
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const int32_t hotSpot[2]);
uint32_t GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture target);
// Reads the back buffer into pixels of the given format (not a 4x4-block format) and size.
void GrDeviceCaptureBackBuffer(HGrDevice device, uint32_t format, const uint32_t size[2], void* pixels);
void GrDeviceRemoveCaps(HGrDevice device, uint32_t mask);
uint32_t GrDeviceInputMethod(HGrDevice device, uint32_t operation, uint32_t a, uint32_t b);
void GrDevicePrefetchTextures(HGrDevice device, uint32_t count, const HGrTexture* textures);
uint32_t GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);

// ---- Command stream ------------------------------------------------------------------------------

// Appends a record of byteSize bytes (a multiple of 4, at least 8) to buffer 0-2 of a device:
// returns it with its size word written; the caller fills the code and payload. While that
// buffer is being handed to the back end the record goes to the next buffer ((i + 1) mod 3).
void* GrDeviceAppendCommand(uint32_t deviceId, uint32_t buffer, uint32_t byteSize);
// Hands buffers 0, 1 and 2 to the back end in that order. 1 when every non-empty buffer was
// answered with 0 (also when all were empty); 0 when any was refused.
uint32_t GrDeviceFlush(HGrDevice device);

// ---- Back-end callbacks (slots 2-9) -----------------------------------------------------------

void DdiDeviceGetConstants(uint32_t deviceId, uint32_t* count, const float** values);
uint32_t DdiDeviceGetProperty(uint32_t deviceId, uint32_t property, uint32_t* value);
uint32_t DdiDeviceGetSettings(uint32_t deviceId, uint32_t* set);
void* DdiDeviceGetParentWindow(uint32_t deviceId);
const char* DdiDeviceGetTitle(uint32_t deviceId);
void DdiDeviceSetProperty(uint32_t deviceId, uint32_t set, uint32_t property, uint32_t value, uint32_t markDirty);
void DdiDeviceSelectSettings(uint32_t deviceId, uint32_t set, uint32_t markAll);
void DdiDeviceReset(uint32_t deviceId);
