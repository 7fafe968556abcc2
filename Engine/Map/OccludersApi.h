// OccludersApi: the map's occluder quads, large invisible planar quads that hide what lies
// behind them (prefix Occluders), from the map file's "Occluders" chunk. Each frame the map's
// render and reflection pass gather the quads near the camera for the renderer's culling; a
// binary tree over the quads' centres keeps that quick. Malformed chunks are refused (null);
// occluders that are not quads are skipped with a log line. Main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/MapImport.h"
#include "Engine/Terrain/MapTypes.h"
#include "Engine/Services/MsProgress.h"

#include <cstdint>

constexpr uint32_t OccludersMagic = 0x46554342; // "BCUF"
constexpr uint32_t OccludersVersion = 1;
constexpr float OccludersGatherRadius = 20000.0f;

struct Occluder {
    uint32_t value = 0;
    Array<Vector3> vertices;
    Vector3 centroid{};
    HGrModel display = HGrModel::None;
    Occluder() { vertices.SetStep(21); }
};

struct OccluderNode {
    const Occluder* a = nullptr;
    const Occluder* b = nullptr;
    float radiusA = 0.0f;
    float radiusB = 0.0f;
    OccluderNode* left = nullptr;
    OccluderNode* right = nullptr;
};

struct OccluderSet {
    Array<Occluder*> occluders;
    OccluderNode root;
    uint32_t rebuild = 1;
    uint32_t display = 0;
    OccluderSet() { occluders.SetStep(64); }
};

OccluderSet* OccludersCreate();
// A new set from the chunk bytes (sections in the one-byte-tag form whatever the chunk's
// encoding), or null.
OccluderSet* OccludersLoad(uint32_t size, const uint8_t* data, const wchar_t* deps,
                           const MapImportFilter* filter = nullptr);
void OccludersDestroy(OccluderSet* set);
void OccludersAdd(OccluderSet* set, uint32_t value, uint32_t count, const Vector3* vertices);
void OccludersRebuildTree(OccluderSet* set);
// Appends the vertices of the occluders within 20000 of the point; *count = how many.
void OccludersGather(OccluderSet* set, const Vector3& point, Array<Vector3>* vertices, uint32_t* count);
void OccludersAddDisplayModels(const OccluderSet* set, Array<HGrModel>* list);

// Row 21 of the chunk table.
void OccludersChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress,
                          MapRecord* record);
uint32_t OccludersChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                            const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
void OccludersChunkDestroy(uint32_t encoding, MapRecord* record);
