// AgUpdate: the cells of each timeline, the cells an agent occupies and when it leaves
// them, the timed step of an agent and its rescheduling.
#include "Engine/Agent/agint.h"

#include "Ed/EdError.h"

#include <cmath>

using agint::kSrcAgent;
using agint::kSrcCells;

namespace {

// Saturates, because a plain cast would wrap: 200 becomes 127, not -56.
int8_t ClampByte(int32_t v) { return int8_t(v < -128 ? -128 : v > 127 ? 127 : v); }
int32_t ClampCell(float f) {
    // The negated test also catches NaN, which becomes -1000. Both bounds are applied before the
    // cast, since converting an out-of-range float to an integer is undefined.
    if (!(f > -1000.0f)) return -1000;
    if (!(f < 1000.0f)) return 1000;
    return int32_t(f);
}

} // namespace

// ---- Cells ---------------------------------------------------------------------------------

void AgentCells::SetGrid(AgentCellRect rect) {
    ED_ASSERT(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, kSrcCells, __LINE__);
    m_grid = rect;
    // Rectangles are half-open: x1 and y1 lie one past the last cell, so a grid from -2 to 2 is
    // four cells wide and equal edges mean no cells.
    const uint32_t n = uint32_t(rect.x1 - rect.x0) * uint32_t(rect.y1 - rect.y0);
    for (Array<BitArray>& layer : m_layer) {
        if (layer.Count() > n) layer.Truncate(n);
        while (layer.Count() < n) layer.Add(BitArray());
    }
    for (Array<Array<AgentId>>& layer : m_members) {
        if (layer.Count() > n) layer.Truncate(n);
        while (layer.Count() < n) layer.Add(Array<AgentId>());
    }
}

// Clamps each edge on its own, so a rectangle wholly outside collapses to an empty one on the
// border: with a grid of x -4 to 4, 6 to 9 becomes 4 to 4.
AgentCellRect AgentCells::Clip(AgentCellRect r) const {
    ED_ASSERT(r.x1 >= r.x0 && r.y1 >= r.y0, kSrcCells, __LINE__);
    auto clamp = [](int8_t v, int8_t lo, int8_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    AgentCellRect c{clamp(r.x0, m_grid.x0, m_grid.x1), clamp(r.y0, m_grid.y0, m_grid.y1),
                    clamp(r.x1, m_grid.x0, m_grid.x1), clamp(r.y1, m_grid.y0, m_grid.y1)};
    ED_ASSERT(c.x1 >= c.x0 && c.y1 >= c.y0, kSrcCells, __LINE__);
    return c;
}

// Keeps two views of each cell in step: a bit per agent for the membership test and a list of ids
// for enumeration. The rectangle must already be clipped; an empty one changes nothing.
void AgentCells::Update(uint32_t layer, AgentId id, AgentCellRect r, bool set) {
    ED_ASSERT(layer <= 1 && r.x1 >= r.x0 && r.y1 >= r.y0, kSrcCells, __LINE__);
    ED_ASSERT(r.x0 >= m_grid.x0 && r.y0 >= m_grid.y0 && r.x1 <= m_grid.x1 && r.y1 <= m_grid.y1, kSrcCells, __LINE__);
    const int32_t width = m_grid.x1 - m_grid.x0;
    for (int32_t y = r.y0; y < r.y1; ++y)
        for (int32_t x = r.x0; x < r.x1; ++x) {
            // Row-major index relative to the grid's corner: with x from -2 to 2 and y0 = -1, cell
            // (1, 0) is 1 * 4 + 3 = 7.
            const uint32_t cell = uint32_t((y - m_grid.y0) * width + (x - m_grid.x0));
            BitArray& bits = m_layer[layer][cell];
            // Skipping cells already in the wanted state keeps an id from entering the list twice.
            if (bits.Test(id) == set) continue;
            bits.SetBits(id, 1, set ? 1 : 0);
            Array<AgentId>& members = m_members[layer][cell];
            if (set) {
                members.Add(id);
                continue;
            }
            for (uint32_t i = 0; i < members.Count(); ++i)
                if (members[i] == id) {
                    // The last id fills the gap, so removal shifts nothing but the list has no
                    // lasting order.
                    members[i] = members.Last();
                    members.Truncate(members.Count() - 1);
                    break;
                }
        }
}

// The stored rectangle must be the one last applied, as it alone tells which cells to clear.
// Comparing after clipping means that movement beyond the grid's edge counts as no change.
uint32_t AgentCells::Move(uint32_t layer, AgentId id, AgentCellRect* stored, AgentCellRect next) {
    const AgentCellRect c = Clip(next);
    if (c == *stored) return 0;
    // Removal comes first; the other way round, cells shared by both rectangles would lose the
    // agent.
    Update(layer, id, *stored, false);
    Update(layer, id, c, true);
    *stored = c;
    return 1;
}

// Gathers the union of the cells' members; an agent spanning several cells sets the same bit
// again. The match is by cell, not by exact distance.
BitArray& AgentCells::Query(BitArray& out, uint32_t layer, AgentCellRect rect) const {
    const AgentCellRect c = Clip(rect);
    out.Clear();
    const int32_t width = m_grid.x1 - m_grid.x0;
    for (int32_t y = c.y0; y < c.y1; ++y)
        for (int32_t x = c.x0; x < c.x1; ++x)
            for (AgentId id : m_members[layer][uint32_t((y - m_grid.y0) * width + (x - m_grid.x0))]) out.Set(id);
    return out;
}

// Does not clip: the cell must lie inside the half-open grid.
const BitArray& AgentCells::Cell(uint32_t layer, int32_t cx, int32_t cy) const {
    const int32_t width = m_grid.x1 - m_grid.x0;
    return m_layer[layer][uint32_t((cy - m_grid.y0) * width + (cx - m_grid.x0))];
}

void AgentCells::CheckPoint(float x, float y) const {
    ED_ASSERT(x >= m_grid.x0 * float(kAgentCellSize) && x <= m_grid.x1 * float(kAgentCellSize), kSrcCells, __LINE__);
    ED_ASSERT(y >= m_grid.y0 * float(kAgentCellSize) && y <= m_grid.y1 * float(kAgentCellSize), kSrcCells, __LINE__);
}

// A square that only touches a cell's edge counts as in that cell. If cells were 100 wide, a span
// of 200 to 300 would give ceil(2) - 1 = 1 and floor(3) + 1 = 4, thus cells 1 to 3.
AgentCellRect AgentSquareToCells(float x, float y, float e) {
    const float s = float(kAgentCellSize);
    return {ClampByte(ClampCell(std::ceil((x - e) / s)) - 1), ClampByte(ClampCell(std::ceil((y - e) / s)) - 1),
            ClampByte(ClampCell(std::floor((x + e) / s)) + 1), ClampByte(ClampCell(std::floor((y + e) / s)) + 1)};
}

// Takes the earlier root of v2 * t^2 + 2 * dot * t + (d2 - c2) = 0, the moment the squared
// distance falls to c2. With d2 = 100, v2 = 4, dot = -20 and c2 = 16, disc is 64 and t = (20 - 8)
// / 4 = 3. A grazing pass (disc 0) or a root in the past gives infinity.
float AgentContactTime(float d2, float v2, float dot, float c2) {
    if (v2 == 0) return __builtin_inff();
    const float f = d2 - c2;
    ED_ASSERT(f >= 0, kSrcAgent, __LINE__);
    const float disc = dot * dot - v2 * f;
    if (disc > 0) {
        const float t = (-dot - std::sqrt(disc)) / v2;
        if (t >= 0) return t;
    }
    return __builtin_inff();
}

// ---- The agent's cells and timed step ------------------------------------------------------

uint32_t CAgent::UpdateCells(uint32_t now, const PathPos& p) {
    // Layer 0 holds only solid agents, layer 1 every placed one. An agent that is in neither gets
    // the empty rectangle, so Move takes it out of its old cells.
    CAgentWorld* w = AgentWorld();
    AgentCells& cells_ = w->timelines[timeline].cells;
    cellExit = 0;
    const AgentCellRect none{cells_.Grid().x0, cells_.Grid().y0, cells_.Grid().x0, cells_.Grid().y0};
    AgentCellRect r1 = none, r0 = none;
    const float e = radius + w->types[type < kAgentTypeCount ? type : 0].cellMargin * 0.5f;
    const bool solid = !(flags & kAgentFlagNotSolid);
    if (Placed() && !AgentIsNone(p)) {
        r1 = AgentSquareToCells(p.x, p.y, e);
        if (solid) r0 = r1;
    }
    uint32_t changed = 0;
    changed |= cells_.Move(0, id, &cells[0], r0);
    changed |= cells_.Move(1, id, &cells[1], r1);
    if (Placed() && !AgentIsNone(p)) {
        const float s = float(kAgentCellSize);
        float best = __builtin_inff();
        const float v[2] = {velocity.x, velocity.y};
        const float c[2] = {p.x, p.y};
        for (int axis = 0; axis < 2; ++axis) {
            if (v[axis] == 0) continue;
            float dist = __builtin_inff();
            // A non-solid agent's layer 0 rectangle is empty and must not shorten the distance.
            for (int layer = solid ? 0 : 1; layer < 2; ++layer) {
                const AgentCellRect& r = cells[layer];
                const float lo = float(axis ? r.y0 : r.x0) * s, hi = float(axis ? r.y1 : r.x1) * s;
                // Distance from the square's leading edge to the side of the stored rectangle it
                // is heading for.
                float dd = v[axis] > 0 ? hi - (c[axis] + e) : (c[axis] - e) - lo;
                if (dd < 0) dd = 0;
                if (dd < dist) dist = dd;
            }
            float t = dist * 1000.0f / std::fabs(v[axis]);
            // The cap makes a slow agent recompute after at most a minute.
            if (t > 60000.0f) t = 60000.0f;
            // Rounded up so the step does not come before the edge is reached: 50 units at 120 per
            // second is 416.7, so 417 ms. At least 1 ms keeps the new exit later than now.
            t = std::ceil(t);
            if (t == 0) t = 1;
            if (t < best) best = t;
        }
        if (best < float(kAgentNever)) cellExit = AgentNonZero(now + uint32_t(best));
    }
    return changed;
}

// Runs whatever is due in dependency order: the move's end settles the position, which decides the
// cells, then the path check, then contacts, then the other agents. A change in an earlier stage
// forces the later ones even when their own times have not come.
void CAgent::OnTimer() {
    // A clock set by the server can carry a due time onto 0; the record's own times are never
    // 0, so such a step only reschedules.
    const uint32_t a = GetDueTime();
    // A speed change staged by the server waits for the next move; the events of the move
    // under way still run.
    PathPos p = GetPositionAt(a);
    bool moveEnded = false;
    // Exact equality suffices for move and turn ends because Reschedule does not round them; the
    // checks below run late and so compare for due or past.
    if (moveEnd && a == moveEnd) {
        OnMoveEnd(a);
        moveEnded = true;
        p = position;
    }
    if (turnEnd && a == turnEnd) OnTurnEnd(a);
    uint32_t cellsChanged = 0;
    if ((cellExit && !AgentTimeAfter(cellExit, a)) || moveEnded) cellsChanged = UpdateCells(a, p);
    uint32_t blocked = 0;
    if ((pathCheck && !AgentTimeAfter(pathCheck, a)) || moveEnded || cellsChanged) blocked = CheckPathBlock(a, p);
    uint32_t contactChanged = 0;
    bool others = true;
    if ((contactCheck && !AgentTimeAfter(contactCheck, a)) || moveEnded) {
        contactChanged = CheckContacts(a, p, true, false);
    } else if (cellsChanged || blocked) {
        contactChanged = CheckContacts(a, p, blocked != 0, false);
    } else {
        others = false;
    }
    if (others) {
        if (moveEnded) UpdateOthersContacts(a, p, true, false);
        else if (cellsChanged || blocked || contactChanged)
            UpdateOthersContacts(a, p, blocked || contactChanged, false);
    }
    // Last, because the steps above may replace the event times it reads.
    Reschedule(a);
}

void CAgent::Reschedule(uint32_t a) {
    uint32_t c = kAgentNever;
    // The subtraction is unsigned, so an end already past wraps to a huge delay and is passed
    // over.
    if (moveEnd && moveEnd - a < 0x20000000u) c = moveEnd - a;
    if (turnEnd && turnEnd - a <= c) c = turnEnd - a;
    // Checks are put off to the last millisecond of their 64 ms block so that neighbours share one
    // step: at a = 1000, checks due at 1010 and 1020 both wait until 1023, a delay of 23.
    for (uint32_t t : {cellExit, pathCheck, contactCheck})
        if (t && (t | 63) - a < c) c = (t | 63) - a;
    // Event times are never 0, so only the never time can land on 0: it takes the next one.
    if (moveEnd || turnEnd || cellExit || pathCheck || contactCheck)
        SetDue(&AgentWorld()->timelines[timeline].timer, AgentNonZero(a + c));
    else Unqueue();
}
