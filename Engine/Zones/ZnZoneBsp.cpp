/*
 * Cuts a zone's polygon into a binary tree of its edge lines and answers from it whether a point,
 * disc or segment lies inside. Build adds the edges one by one, splitting those that cross an
 * earlier line; the queries walk down from zone->bspRoot, where a missing child on the positive
 * side means inside and on the other side outside. Nodes sit in one array of CZonePop and link by
 * index. Build must run before a query, and walks that share a scratch stack cannot be nested.
 */
#include "Engine/Zones/ZnZone.h"

#include "Base/rtl/Random.h"
#include "Ed/EdError.h"

using namespace IZones;

namespace {

constexpr const char* kSource = "ZnZoneBsp";

// A child of -1 means there is none. Adding may move the array, so a BspNode reference taken
// before the call must be fetched again after it.
int32_t NewNode(CZonePop* pop, const Vector2& a, const Vector2& b) {
    BspNode n;
    n.x = a.x;
    n.y = a.y;
    n.dx = b.x - a.x;
    n.dy = b.y - a.y;
    n.positive = -1;
    n.other = -1;
    const int32_t index = static_cast<int32_t>(pop->Nodes().Count());
    pop->NodesMut().Add(n);
    return index;
}

// Hangs the part below the child of node on its side: a new node when the child is missing, else
// a pair for the stack.
void Place(CZonePop* pop, int32_t node, bool positive, const Vector2& a, const Vector2& b) {
    const int32_t child = positive ? pop->Nodes()[node].positive : pop->Nodes()[node].other;
    if (child < 0) {
        const int32_t n = NewNode(pop, a, b);
        BspNode& parent = pop->NodesMut()[node];
        (positive ? parent.positive : parent.other) = n;
        return;
    }
    pop->SegStack().Add({child, a, b});
}

// Pushes a segment down from root until each piece hangs on a free child; a piece that crosses a
// node's line is cut there.
void Insert(CZonePop* pop, int32_t root, const Vector2& a0, const Vector2& b0) {
    Array<CZonePop::SegWork>& stack = pop->SegStack();
    stack.Truncate(0);
    stack.Add({root, a0, b0});
    while (stack.Count()) {
        CZonePop::SegWork w = stack.Last();
        stack.RemoveLast();
        int32_t node = w.node;
        for (;;) {
            const BspNode n = pop->Nodes()[node];
            const Vector2 d = {w.b.x - w.a.x, w.b.y - w.a.y};
            float s, t;
            if (MathLineIntersect2({n.x, n.y}, {n.dx, n.dy}, w.a, d, &s, &t) && t > 0.0001f && t < 0.9999f) {
                const Vector2 m = {w.a.x + t * d.x, w.a.y + t * d.y};
                const Vector2 midA = {(w.a.x + m.x) * 0.5f, (w.a.y + m.y) * 0.5f};
                // The middle of the first piece is tested because its end m lies on the line,
                // where the sign is unreliable. The second piece takes the opposite side.
                const bool firstPositive = CZoneBsp::Side(n, midA.x, midA.y) > 0;
                Place(pop, node, firstPositive, w.a, m);
                Place(pop, node, !firstPositive, m, w.b);
                break;
            }
            const float side = CZoneBsp::Side(n, (w.a.x + w.b.x) * 0.5f, (w.a.y + w.b.y) * 0.5f);
            const int32_t child = side > 0 ? n.positive : n.other;
            if (child < 0) {
                const int32_t created = NewNode(pop, w.a, w.b);
                BspNode& parent = pop->NodesMut()[node];
                (side > 0 ? parent.positive : parent.other) = created;
                break;
            }
            node = child;
        }
    }
}

} // namespace

// Needs at least three vertices. The closing edge goes in last, after the others in shuffled
// order: five vertices give the edges starting at 0 to 3 shuffled, then 4 to 0. The fixed seed
// makes the same outline give the same tree.
void CZoneBsp::Build(CZonePop* pop, Zone* zone) {
    const uint32_t v = zone->vertexCount;
    ED_ASSERT(v >= 3, kSource, 1);
    const Vector2* p = pop->ZoneVertices(zone);
    uint32_t edges[kMaxZoneVertices];
    const uint32_t e = v - 1;
    for (uint32_t i = 0; i < e; ++i) edges[i] = i;
    Lcg lcg;
    lcg.Seed(0);
    for (uint32_t i = 0; i < e; ++i) {
        const uint32_t j = lcg.Next() % e;
        const uint32_t t = edges[j];
        edges[j] = edges[i];
        edges[i] = t;
    }
    zone->bspRoot = NewNode(pop, p[edges[0]], p[edges[0] + 1]);
    for (uint32_t i = 1; i < e; ++i) Insert(pop, zone->bspRoot, p[edges[i]], p[edges[i] + 1]);
    Insert(pop, zone->bspRoot, p[v - 1], p[0]);
}

// Side scales with the length of the node's direction, hence the division: direction (10,0) from
// the origin and point (3,2) give 400 / 100 = 4, the square of 2. A zero-length node is treated as
// a point.
float CZoneBsp::LineDistSq(const BspNode& node, float x, float y) {
    const float len2 = node.dx * node.dx + node.dy * node.dy;
    if (len2 == 0.0f) return (x - node.x) * (x - node.x) + (y - node.y) * (y - node.y);
    const float s = Side(node, x, y);
    return s * s / len2;
}

uint32_t CZoneBsp::ContainsPoint(const CZonePop* pop, const Zone* zone, const Vector2& p) {
    const BspNode* nodes = pop->Nodes().Data();
    int32_t n = zone->bspRoot;
    for (;;) {
        const BspNode& node = nodes[n];
        if (Side(node, p.x, p.y) > 0) {
            if (node.positive < 0) return 1;
            n = node.positive;
        } else {
            if (node.other < 0) return 0;
            n = node.other;
        }
    }
}

// Returns 1 only when no path down the tree ends outside. A disc that straddles a line is not cut:
// it goes whole to both children, and one missing child, even the inside one, refuses it.
uint32_t CZoneBsp::ContainsDisc(CZonePop* pop, const Zone* zone, const Vector2& c, float radius) {
    const BspNode* nodes = pop->Nodes().Data();
    Array<int32_t>& stack = pop->DiscStack();
    stack.Truncate(0);
    stack.Add(zone->bspRoot);
    const float r2 = radius * radius;
    while (stack.Count()) {
        int32_t n = stack.Last();
        stack.RemoveLast();
        for (;;) {
            const BspNode& node = nodes[n];
            // A disc that reaches the line (touching included) straddles it.
            if (LineDistSq(node, c.x, c.y) <= r2) {
                if (node.positive < 0 || node.other < 0) return 0;
                stack.Add(node.positive);
                stack.Add(node.other);
                break;
            }
            if (Side(node, c.x, c.y) > 0) {
                if (node.positive < 0) break;
                n = node.positive;
            } else {
                if (node.other < 0) return 0;
                n = node.other;
            }
        }
    }
    return 1;
}

// A piece that ends inside sets part, and one that ends outside clears all. Wholly inside gives
// both bits, crossing the border PartInside alone, wholly outside 0, and a segment that lies only
// on node lines AllInside alone.
uint32_t CZoneBsp::ClassifySegment(CZonePop* pop, const Zone* zone, const Vector2& a0, const Vector2& b0) {
    const BspNode* nodes = pop->Nodes().Data();
    Array<CZonePop::SegWork>& stack = pop->SegStack();
    stack.Truncate(0);
    stack.Add({zone->bspRoot, a0, b0});
    uint32_t part = 0, all = 1;
    auto route = [&](int32_t child, bool positive, const Vector2& a, const Vector2& b) {
        if (child < 0) {
            if (positive)
                part = 1;
            else
                all = 0;
            return;
        }
        stack.Add({child, a, b});
    };
    while (stack.Count()) {
        const CZonePop::SegWork w = stack.Last();
        stack.RemoveLast();
        const BspNode& node = nodes[w.node];
        const float sa = Side(node, w.a.x, w.a.y), sb = Side(node, w.b.x, w.b.y);
        if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) {
            const float t = sa / (sa - sb);
            const Vector2 m = {w.a.x + t * (w.b.x - w.a.x), w.a.y + t * (w.b.y - w.a.y)};
            route(sa > 0 ? node.positive : node.other, sa > 0, w.a, m);
            route(sb > 0 ? node.positive : node.other, sb > 0, m, w.b);
            continue;
        }
        // A segment that lies on the node's line (a cell edge along a zone edge) says nothing
        // about either side: the cell's other edges decide. One that touches the line at an end
        // lies on the side of its other end.
        if (sa == 0 && sb == 0) continue;
        const bool positive = sa >= 0 && sb >= 0;
        route(positive ? node.positive : node.other, positive, w.a, w.b);
    }
    return (part ? PartInside : 0u) | (all ? AllInside : 0u);
}
