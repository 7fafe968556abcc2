// GmClock: the recharge sweep, the dark clock face over a recharging skill icon. A fan of
// triangles covers the part of a rectangle still to be swept, from the angle of the elapsed
// fraction round to the full turn, starting at the middle of the upper edge (y2) and turning
// towards x2. The geometry is a dynamic vertex set rewritten in place whenever the time
// changes; all clocks share one solid material (black at alpha 160), made by the first clock
// and closed by the last.
//
// Destroying a clock when none lives, an elapsed time above the total in SetTime and an
// unordered rectangle are programming errors (asserted, source "GmClock").
// Threads: the main thread only.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>

struct GmClockRect {
    float x1, y1, x2, y2;
};

// One vertex of the sweep's geometry (vertex format 265: position, colour, one coordinate set).
struct GmClockVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(GmClockVertex) == 24, "a sweep vertex is six words");

class GmClock {
public:
    explicit GmClock(float total);
    ~GmClock();
    GmClock(const GmClock&) = delete;
    GmClock& operator=(const GmClock&) = delete;

    // elapsed = min(elapsed + seconds, total), then the geometry is rebuilt; 1 while elapsed is
    // below the total, 0 once it has reached it.
    uint32_t Advance(float seconds);
    void SetTime(float elapsed, float total);
    // Stores the rectangle, rebuilds and returns a new model of the geometry with the shared
    // material on render layer 6 (transform slot 0 the identity); the caller closes it.
    HGrModel CreateModel(const GmClockRect& rect);

    float Elapsed() const { return m_elapsed; }
    float Total() const { return m_total; }
    HGrDynaset Geometry() const { return m_geometry; }
    // The vertices written by the last rebuild (tests and diagnostics): three per triangle.
    uint32_t VertexCount() const { return m_vertexCount; }
    const GmClockVertex* Vertices() const { return m_vertices; }

    // The point of rectangle edge k (0 to 3) for the tangent t.
    static void EdgePoint(const GmClockRect& rect, uint32_t edge, float t, float* x, float* y);
    // The number of live clocks (0 when the shared material is closed).
    static uint32_t LiveCount();

private:
    void Rebuild();

    HGrDynaset m_geometry;
    float m_elapsed = 0.0f;
    GmClockRect m_rect{0.0f, 0.0f, 0.0f, 0.0f};
    float m_total;
    uint32_t m_vertexCount = 0;
    GmClockVertex m_vertices[15] = {};
};
