// GrDevLocal: the device object shared by the device sources (GrDev.cpp for lifetime, settings
// and drawing state, GrDevCmd.cpp for the command buffers and the back-end calls). Main thread
// only, no lock.
//
// Frame and scene states:
//   idle --BeginScene--> scene open (frame open) --EndScene (flush)--> frame open
//        --GrDeviceEndFrame: record 15, EndScene, per-frame steps--> idle
// Any drawing record begins a scene; a frame may hold several scenes (render targets).
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/grint.h"

#include <cstdint>

class GrPerfGraph;
class GrDebugOverride;

constexpr char kGrDevSource[] = "GrDev";

// One entry of the haze stack (20 bytes).
struct GrHazeEntry {
    Color32 color;
    float nearDist;
    float farDist;
    float second; // the two values of GrDeviceSetHazeHeight, stored second first
    float first;
};
static_assert(sizeof(GrHazeEntry) == 20, "haze entry");

struct GrConstValue {
    float v[4];
};

class GrDevice final : public GrIdObject {
public:
    GrDevice();
    ~GrDevice() override;

    GrDebugOverride* debugOverride = nullptr;
    uint32_t debugMode = 0;
    uint32_t resetFlag = 0;
    Array<GrHazeEntry> haze;
    uint32_t frameOpen = 0;
    uint32_t sceneOpen = 0;
    int32_t backEnd = -1;
    Array<GrConstValue> constants;
    uint32_t props[3][GrPropCount] = {};
    uint32_t present[3] = {};
    uint32_t activeSet = GrSettingsNone;
    void* parentWindow = nullptr;
    Array<uint8_t> buffers[3];
    uint32_t flushState = 3;
    CRefObject* cursor = nullptr;
    CRefObject* renderTarget = nullptr;
    uint32_t resetCount = 0;
    char* title = nullptr;
    uint32_t dirty = GrDirtyAll;
    uint64_t lastFrameTime = 0;
    GrPerfGraph* frameGraph = nullptr;
    // Frame-time smoothing: running average and carry, in seconds.
    float smoothAverage = 0.03f;
    float smoothCarry = 0.0f;
};

// Lookups: a null handle is the default device; no device is an assertion failure.
GrDevice* GrDevFromHandle(HGrDevice device);
GrDevice* GrDevFromId(uint32_t deviceId);

// Command stream (GrDevCmd.cpp).
void* GrDevAppend(GrDevice* device, uint32_t buffer, uint32_t byteSize);
uint32_t GrDevFlush(GrDevice* device);
// A one-record block straight to the back end of a type (0 = the automatic choice).
uint32_t GrDevSendDirect(uint32_t backEnd, uint32_t slot, void* record);
void GrDevInitBuffers(GrDevice* device);

// Scene bracketing and settings (GrDev.cpp).
uint32_t GrDevBeginScene(GrDevice* device);
uint32_t GrDevEndScene(GrDevice* device);
uint32_t GrDevApplySettings(GrDevice* device);
