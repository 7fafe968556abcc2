/*
 * Builds the fan of triangles that shades the unswept part of a rectangle. Advance, SetTime and
 * CreateModel each store their input and call Rebuild, which turns the elapsed fraction into an
 * angle, picks the edges still ahead from kRows and rewrites the vertex set. The rectangle comes
 * from CreateModel, so until that runs the fan has no area. The constructor and destructor keep
 * s_live in step with the shared material.
 */
#include "Ui/Game/GmClock.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* kSource = "GmClock";
constexpr uint32_t kFvf = 265;
constexpr Color32 kShade = 0xA0000000u;
constexpr float kFullTurn = 6.2831855f;

struct Breakpoint {
    float limit;
    float tangent;
    uint32_t edge;
};
// Each row ends an arc: the first limit above the angle names the edge the sweep is on, and edge
// and tangent give the arc's end point. On a square these ends are the corners (x2, y2), (x2, y1),
// (x1, y1), (x1, y2), then the middle of y2 again.
constexpr Breakpoint kRows[5] = {
    {0.78539819f, 1.0f, 3}, {2.3561945f, -1.0f, 2}, {3.9269907f, 1.0f, 1}, {5.4977871f, -1.0f, 0}, {kFullTurn, 0.0f, 3},
};

HGrMaterial s_material = HGrMaterial::None;
uint32_t s_live = 0;

} // namespace

GmClock::GmClock(float total) : m_total(total) {
    if (s_live++ == 0) s_material = GrMaterialCreateSolid(&kShade, 0x3E0, 0);
    m_geometry = GrDynasetCreate(kFvf, 0);
}

GmClock::~GmClock() {
    if (m_geometry != HGrDynaset::None) GrDynasetClose(m_geometry);
    ED_ASSERT(s_live > 0, kSource, 40);
    // Leaving here keeps the unsigned count from wrapping below zero.
    if (s_live == 0) return;
    if (--s_live == 0 && s_material != HGrMaterial::None) {
        GrMaterialClose(s_material);
        s_material = HGrMaterial::None;
    }
}

uint32_t GmClock::LiveCount() { return s_live; }

uint32_t GmClock::Advance(float seconds) {
    m_elapsed = std::fmin(m_elapsed + seconds, m_total);
    Rebuild();
    return m_elapsed < m_total ? 1 : 0;
}

void GmClock::SetTime(float elapsed, float total) {
    ED_ASSERT(elapsed <= total, kSource, 60);
    m_elapsed = elapsed;
    m_total = total;
    Rebuild();
}

HGrModel GmClock::CreateModel(const GmClockRect& rect) {
    m_rect = rect;
    Rebuild();
    const uintptr_t geometry = static_cast<uintptr_t>(m_geometry);
    HGrModel model = GrModelCreate(1, &geometry, &s_material, nullptr, nullptr);
    if (model == HGrModel::None) return model;
    GrTransLoadIdentity(2);
    GrModelSetTransform(model, 0);
    GrModelSetLayer(model, 6);
    return model;
}

void GmClock::EdgePoint(const GmClockRect& r, uint32_t edge, float t, float* x, float* y) {
    ED_ASSERT(r.x1 <= r.x2 && r.y1 <= r.y2, kSource, 80);
    ED_ASSERT(edge <= 3, kSource, 81);
    const float hx = (r.x2 - r.x1) * 0.5f, hy = (r.y2 - r.y1) * 0.5f;
    switch (edge) {
    case 0: *x = r.x1; *y = r.y1 + hy - hx / t; break;
    case 1: *x = r.x1 + hx - hy * t; *y = r.y1; break;
    case 2: *x = r.x2; *y = r.y1 + hy + hx / t; break;
    default: *x = r.x1 + hx + hy * t; *y = r.y2; break;
    }
}

void GmClock::Rebuild() {
    // A zero total counts as a finished sweep (nothing left to cover).
    const float a = m_total > 0.0f ? m_elapsed / m_total * kFullTurn : kFullTurn;
    uint32_t row = 0;
    while (row < 5 && !(kRows[row].limit > a)) ++row;
    // At a full turn no limit is above the angle, so the last geometry and vertex count stay
    // unchanged.
    if (row == 5) return;
    const float cx = m_rect.x1 + (m_rect.x2 - m_rect.x1) * 0.5f;
    const float cy = m_rect.y1 + (m_rect.y2 - m_rect.y1) * 0.5f;
    // A quarter elapsed gives a = 1.57, so row is 1 and n is 4, which makes 12 vertices; row 0
    // fills all 15 of m_vertices.
    const uint32_t n = 5 - row;
    float px, py;
    EdgePoint(m_rect, kRows[row].edge, std::sin(a) / std::cos(a), &px, &py);
    m_vertexCount = 0;
    for (uint32_t i = row; i < 5; ++i) {
        float qx, qy;
        EdgePoint(m_rect, kRows[i].edge, kRows[i].tangent, &qx, &qy);
        const float tri[3][2] = {{cx, cy}, {px, py}, {qx, qy}};
        for (const auto& p : tri) m_vertices[m_vertexCount++] = GmClockVertex{p[0], p[1], 0.0f, 0xFFFFFFFFu, 0.5f, 0.5f};
        // The end of this arc starts the next triangle, so neighbours meet without a gap.
        px = qx;
        py = qy;
    }
    void* out = GrDynasetLockVertices(m_geometry, 3 * n);
    if (out) std::memcpy(out, m_vertices, sizeof(GmClockVertex) * 3 * n);
    GrDynasetUnlockVertices(m_geometry, Vector3{m_rect.x1, m_rect.y1, 0.0f}, Vector3{m_rect.x2, m_rect.y2, 0.0f});
}
