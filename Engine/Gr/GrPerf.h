// GrPerf: performance counters and graphs (prefix GrPerf). Eighteen running counters of
// rendering work with a history of per-frame snapshots covering a little more than the last
// second, answering averages, totals and last-frame values; and line graphs (HGrPerfGraph)
// whose samples reach the back end's overlay as records 30 on the default device. Every device
// owns one graph, "Frame Time (ms)". Main thread only, no lock; back ends add to their counters
// and read graphs from inside a flush.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>

constexpr uint32_t GrPerfCounterCount = 18;
constexpr uint32_t GrPerfGraphMaxLabels = 32;

// Counters (the renderer's writers; 2, 6, 7 and 14-17 belong to the back ends).
enum : uint32_t {
    GrPerfDrawCalls = 0,      // GrDeviceDrawModels calls
    GrPerfQueueTransforms = 1,
    GrPerfBackEnd2 = 2,
    GrPerfFonts = 3,
    GrPerfFrames = 4,         // one per GrDeviceEndFrame
    GrPerfLights = 5,
    GrPerfModelsDrawn = 8,
    GrPerfClouds = 9,
    GrPerfParts = 10,
    GrPerfPartsQueued = 11,
    GrPerfTriangles = 12,
    GrPerfVertices = 13,
};

// Query types of GrPerfGet.
enum : uint32_t {
    GrPerfAverage = 0,   // per frame over the history, rounded half up; 0 while it covers no frame
    GrPerfThisFrame = 1, // so far in the current frame
    GrPerfLastFrame = 2,
    GrPerfHistory = 3,   // total over the history
    GrPerfTotal = 4,     // total up to the newest snapshot
};

// ---- Counters ------------------------------------------------------------------------------

uint32_t GrPerfGet(uint32_t counter, uint32_t type);
// Adds to one of the renderer's counters (index asserted <= 17).
void GrPerfAdd(uint32_t counter, uint32_t amount);
// Back-end callback 20: only counters 2, 6, 7 and 14-17.
void DdiPerfAdd(uint32_t counter, uint32_t amount);
// Counts a frame and snapshots the counters (run by GrDeviceEndFrame).
void GrPerfEndFrame();
// Reports a conversion that had no direct blitter to the report hook (which discards it).
void GrPerfReportSlowBlit(const char* file, int line, const char* operation, uint32_t sourceFormat,
                          uint32_t destFormat, uint32_t flags);

// ---- Graphs --------------------------------------------------------------------------------

// A graph of seriesCount series over range[0]..range[1] with at most 32 labels; every text is
// copied. Close it with HandleClose (the handle holds one reference).
HGrPerfGraph GrPerfGraphCreate(const wchar_t* title, uint32_t seriesCount, const wchar_t* const* seriesNames,
                               const Color32* seriesColors, const float range[2], uint32_t labelCount,
                               const wchar_t* const* labels);
void GrPerfGraphClose(HGrPerfGraph graph);
// Stores one value per series and appends record 30 to buffer 2 of the default device.
void GrPerfGraphAddSample(HGrPerfGraph graph, const uint32_t* values);

struct GrDdiPerfGraphInfo;
// Back-end callbacks 21 and 22.
void DdiPerfGraphDescribe(uint32_t graphId, GrDdiPerfGraphInfo* info);
void DdiPerfGraphSetSlot(uint32_t graphId, int32_t value);

// ---- Renderer-internal: a device's own graph, held without a handle -------------------------

class GrPerfGraph;
GrPerfGraph* GrPerfGraphCreateObject(const wchar_t* title, uint32_t seriesCount, const wchar_t* const* seriesNames,
                                     const Color32* seriesColors, const float range[2], uint32_t labelCount,
                                     const wchar_t* const* labels);
void GrPerfGraphAddSampleObject(GrPerfGraph* graph, const uint32_t* values);
void GrPerfGraphRelease(GrPerfGraph* graph);
uint32_t GrPerfGraphObjectId(const GrPerfGraph* graph);
