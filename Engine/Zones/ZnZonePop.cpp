#include "Engine/Zones/ZnZone.h"

#include "Base/rtl/Log.h"

#include <cmath>
#include <cstddef>
#include <cstring>

using namespace IZones;

CZonePop::CZonePop() : m_partition(static_cast<uint32_t>(offsetof(Zone, entry))) {
    m_mask.SetStep(16384);
    m_nodes.SetStep(16384);
    m_vertices.SetStep(16384);
    m_zones.SetStep(64);
    m_segStack.SetStep(12);
    m_discStack.SetStep(64);
}

CZonePop::~CZonePop() { Destroy(); }

uint32_t CZonePop::Init(const Rect* mapRect, CZoneDefs* defs) {
    Destroy();
    m_defs = defs;
    m_hasMapRect = mapRect ? 1 : 0;
    if (!mapRect) return 1;
    m_mapRect = *mapRect;
    if (!CPartition::BoundsFit(*mapRect, kPartitionCells)) {
        LogPrintfA(LogProblem, "Zones: the map rectangle (%g, %g)-(%g, %g) does not fit the zone partition",
                   double(mapRect->left), double(mapRect->top), double(mapRect->right), double(mapRect->bottom));
        m_hasMapRect = 0;
        return 0;
    }
    m_partition.SetBounds(*mapRect, kPartitionCells);
    return 1;
}

void CZonePop::DestroyZones() {
    if (m_defs) m_defs->Purge();
    for (Zone* z : m_zones) {
        if (m_partition.IsConfigured()) m_partition.Remove(z);
        if (z->def && m_defs) m_defs->Release(z->def);
        z->~Zone();
        m_pool.Free(z);
    }
    m_zones.Truncate(0);
}

void CZonePop::Destroy() {
    m_partition.Clear();
    DestroyZones();
    m_defs = nullptr;
    m_mask = Array<uint8_t>();
    m_nodes = Array<BspNode>();
    m_vertices = Array<Vector2>();
    m_zones = Array<Zone*>();
    m_segStack = Array<SegWork>();
    m_discStack = Array<int32_t>();
    m_mask.SetStep(16384);
    m_nodes.SetStep(16384);
    m_vertices.SetStep(16384);
    m_zones.SetStep(64);
    m_segStack.SetStep(12);
    m_discStack.SetStep(64);
    m_pool.FreeAll();
}

Zone* CZonePop::AddZone(uint32_t defId, uint32_t vertexCount, const Vector2* vertices, uint32_t seed, float altitude,
                        const MaskPlacement* placement) {
    if (vertexCount < 3) {
        LogPrintfA(LogProblem, "Zones: a zone of definition #%u has only %u vertices", unsigned(defId),
                   unsigned(vertexCount));
        return nullptr;
    }
    for (uint32_t i = 0; i < vertexCount; ++i) {
        if (!std::isfinite(vertices[i].x) || !std::isfinite(vertices[i].y) || std::fabs(vertices[i].x) > 1e8f ||
            std::fabs(vertices[i].y) > 1e8f) {
            LogPrintfA(LogProblem, "Zones: a zone of definition #%u has a vertex out of range", unsigned(defId));
            return nullptr;
        }
    }
    ZoneDef* def = nullptr;
    if (defId) {
        def = m_defs ? m_defs->Find(defId) : nullptr;
        if (!def) {
            LogPrintfA(LogProblem, "Zones: a zone names definition #%u, which does not exist", unsigned(defId));
            return nullptr;
        }
    }
    Zone* zone = CreateZoneRecord(vertexCount, vertices, seed, altitude, placement);
    zone->defId = defId;
    if (def) {
        zone->def = def;
        m_defs->AddRef(def);
    }
    m_zones.Add(zone);
    return zone;
}

void CZonePop::LinkZone(Zone* zone) {
    if (m_partition.IsConfigured()) m_partition.UpdateRect(zone, ZoneBounds(zone));
}

void CZonePop::Trim() {
    m_nodes.Reallocate(m_nodes.Count(), m_nodes.Count());
    m_mask.Reallocate(m_mask.Count(), m_mask.Count());
    m_vertices.Reallocate(m_vertices.Count(), m_vertices.Count());
}

void CZonePop::SetMaskBytes(const uint8_t* bytes, uint32_t n) {
    m_mask.Truncate(0);
    if (n) {
        m_mask.Extend(n, false);
        std::memcpy(m_mask.Data(), bytes, n);
    }
}
