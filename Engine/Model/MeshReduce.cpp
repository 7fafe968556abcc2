#include "Engine/Model/MeshReduce.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr char kSource[] = "MeshReduce";
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kNone = -1;

// The queue keeps its places in 32 bits from the start (MeshReduceTestWidePlaces).
bool s_widePlaces = false;
// The last traversal stamp before they wrap (MeshReduceTestLastStamp).
uint16_t s_lastStamp = 0xFFFF;

float FastSqrt(float x) {
    if (!(x > 0.0f)) return 0.0f;
    if (!(x < kInf)) return x;
    MathFastSqrt(&x);
    return x;
}
float FastInvSqrt(float x) {
    if (!(x > 0.0f) || !(x < kInf)) return 0.0f;
    MathFastInvSqrt(&x);
    return x;
}

struct Quadric {
    float q[10]; // aa ab ac ad bb bc bd cc cd dd
    float weight;

    void Clear() { std::memset(this, 0, sizeof *this); }
    void Add(const Quadric& o) {
        for (int i = 0; i < 10; ++i) q[i] += o.q[i];
        weight += o.weight;
    }
    static Quadric Plane(float a, float b, float c, float d, float area) {
        Quadric r;
        r.q[0] = a * a * area;
        r.q[1] = a * b * area;
        r.q[2] = a * c * area;
        r.q[3] = a * d * area;
        r.q[4] = b * b * area;
        r.q[5] = b * c * area;
        r.q[6] = b * d * area;
        r.q[7] = c * c * area;
        r.q[8] = c * d * area;
        r.q[9] = d * d * area;
        r.weight = area;
        return r;
    }
    void Scale(float s) {
        for (float& v : q) v *= s;
    }
    float Evaluate(const Vector3& p) const {
        float x = p.x, y = p.y, z = p.z;
        return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y +
               2 * q[5] * y * z + 2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
    }
};

struct TexRecord {
    float w, wu, wv, wuu;
    void Add(const TexRecord& o) {
        w += o.w;
        wu += o.wu;
        wv += o.wv;
        wuu += o.wuu;
    }
};

struct Group {
    std::vector<uint16_t> members;
};

// A vertex's place and its texture coordinates (kept only for a mesh that has them), which
// never change, apart from the rest and from each other: the fold tests read the places for
// every face around, and 16 of them share three cache lines.
struct Point {
    Vector3 position;
};
struct TexCoord {
    float u, v;
};

// A vertex's sums, one cache line: a collapse's cost reads those of both ends.
struct alignas(64) Vertex {
    Quadric quadric;
    uint32_t locked;
    TexRecord tex;
};
static_assert(sizeof(Vertex) == 64, "a vertex's sums fill one cache line");

// The ring of a vertex's corners, its group and whether it is gone, apart from its sums: the
// searches for edges and faces and the walks around a vertex read only these.
struct VertexLinks {
    int32_t head; // of the corner ring
    uint32_t count; // corners in the ring
    int32_t group;
    uint32_t removed;
};

// Corner k of face use f is number 4f + k (a shift, not a division, finds the face), and so is
// edge use k of f, which runs from corner k to corner k + 1. A face use's three corners and its
// face fill one cache line: a walk around a vertex reads the corner, the uses that start and end
// there, the other corners' vertices and the face in that line alone.
struct Corner {
    uint32_t vertex;
    int32_t prev, next; // ring of the vertex's corners
    int32_t edge; // of the edge use
    int32_t useNext; // ring of the edge's uses (a few: its previous one is found by walking it)
};
struct alignas(64) FaceCorners {
    Corner corners[3];
    int32_t face; // of the face use, or kNone
};
static_assert(sizeof(FaceCorners) == 64, "a face use's corners fill one cache line");

// A quarter of a cache line, on a quarter-line boundary: the edges made one after another (those
// of neighbouring faces) share lines. An edge is live while it has uses (its first use is kNone
// only between its making and its first link, and once it is released); a released one keeps the
// next free record where its cost was. Its flags live apart: only the setup reads them.
struct alignas(16) Edge {
    union {
        float cost; // the queue key, while live
        int32_t nextFree; // once released
    };
    int32_t uses;
    uint32_t key;
    uint16_t removed; // vertex a collapse removes (vertices are 16-bit indices)
    uint16_t stamp; // of the last traversal that visited it (Reducer::NextStamp)
};
static_assert(sizeof(Edge) == 16, "four edges to a cache line");

// The edges by cost, cheapest first: a binary heap of (cost, edge) pairs and each edge's place
// in it, by edge number. A sift reads only the heap's own keys, which lie together, not the
// edge records. Which of equal costs comes out first decides the result: the heap adds,
// removes and sifts exactly as the base library's binary queue does.
//
// The places are kept in 16 bits while the heap holds at most kNarrowItems items (0xFFFF means
// none), half the lines that the writes of each moved item's place touch; a heap that grows
// beyond that moves them to 32 bits once, and keeps them there.
class CostQueue {
public:
    struct Item {
        float cost;
        int32_t edge;
    };
    static constexpr uint32_t kNarrowItems = 0xFFFF;
    static constexpr uint16_t kNarrowNone = 0xFFFF;
    CostQueue(std::vector<Item>& items, std::vector<uint16_t>& narrow, std::vector<int32_t>& wide)
        : m_items(items), m_narrowAt(narrow), m_wideAt(wide) {}
    void Reserve(uint32_t edges, bool wide) {
        m_items.clear();
        m_items.reserve(edges);
        m_narrow = !wide;
        if (m_narrow) {
            m_narrowAt.assign(edges, kNarrowNone);
            m_wideAt.clear();
        } else {
            m_wideAt.assign(edges, kNone);
            m_narrowAt.clear();
        }
    }
    bool Empty() const { return m_items.empty(); }
    bool Queued(int32_t e) const { return PlaceOf(e) != kNone; }
    int32_t Top() const { return m_items[0].edge; }
    int32_t Pop() {
        const int32_t e = m_items[0].edge;
        RemoveAt(0, e);
        return e;
    }
    void Add(int32_t e, float cost) {
        if (m_narrow && m_items.size() >= kNarrowItems) Widen();
        m_items.push_back({cost, e});
        SiftUp(uint32_t(m_items.size() - 1), {cost, e});
    }
    void Remove(int32_t e) {
        const int32_t i = PlaceOf(e);
        if (i != kNone) RemoveAt(uint32_t(i), e);
    }
    // Asks for the lines a later Remove(e) reads first: the edge's place, and (once that is
    // here) its item, the parent and the children. Neither asks for anything for kNone.
    void PrefetchPlace(int32_t e) const {
        if (e == kNone) return;
        if (m_narrow)
            __builtin_prefetch(&m_narrowAt[e]);
        else
            __builtin_prefetch(&m_wideAt[e]);
    }
    void PrefetchItems(int32_t e) const {
        if (e == kNone) return;
        const int32_t i = PlaceOf(e);
        if (i == kNone) return;
        __builtin_prefetch(&m_items[i]);
        if (i > 0) __builtin_prefetch(&m_items[(i - 1) / 2]);
        if (uint32_t(2 * i + 1) < m_items.size()) __builtin_prefetch(&m_items[2 * i + 1]);
    }

private:
    int32_t PlaceOf(int32_t e) const {
        if (!m_narrow) return m_wideAt[e];
        const uint16_t i = m_narrowAt[e];
        return i == kNarrowNone ? kNone : int32_t(i);
    }
    void Place(uint32_t i, Item x) {
        m_items[i] = x;
        if (m_narrow)
            m_narrowAt[x.edge] = uint16_t(i);
        else
            m_wideAt[x.edge] = int32_t(i);
    }
    // Moves the places to 32 bits: the heap is about to hold more than kNarrowItems items.
    void Widen() {
        m_wideAt.assign(m_narrowAt.size(), kNone);
        for (uint32_t i = 0; i < m_items.size(); ++i) m_wideAt[m_items[i].edge] = int32_t(i);
        m_narrowAt.clear();
        m_narrow = false;
    }
    void SiftUp(uint32_t i, Item x) {
        while (i > 0) {
            const uint32_t parent = (i - 1) / 2;
            if (!(x.cost < m_items[parent].cost)) break;
            Place(i, m_items[parent]);
            i = parent;
        }
        Place(i, x);
    }
    void SiftDown(uint32_t i, Item x) {
        const uint32_t n = uint32_t(m_items.size());
        for (;;) {
            const uint32_t left = 2 * i + 1;
            if (left >= n) break;
            uint32_t child = left;
            if (left + 1 < n && m_items[left + 1].cost < m_items[left].cost) child = left + 1;
            if (x.cost < m_items[child].cost) break;
            Place(i, m_items[child]);
            i = child;
        }
        Place(i, x);
    }
    // Removes edge e, at place i (its item there is not read: it is overwritten).
    void RemoveAt(uint32_t i, int32_t e) {
        if (m_narrow)
            m_narrowAt[e] = kNarrowNone;
        else
            m_wideAt[e] = kNone;
        const Item last = m_items.back();
        m_items.pop_back();
        if (i == m_items.size()) return;
        if (i > 0 && last.cost < m_items[(i - 1) / 2].cost)
            SiftUp(i, last);
        else
            SiftDown(i, last);
    }

    std::vector<Item>& m_items;
    // An edge's place in m_items, by edge number: in m_narrowAt while m_narrow, else in m_wideAt.
    std::vector<uint16_t>& m_narrowAt;
    std::vector<int32_t>& m_wideAt;
    bool m_narrow = true;
};

enum : uint32_t { EdgeBoundary = 1, EdgeSeam = 2 };

struct FaceUse {
    int32_t prev, next; // ring of the face's uses
    uint32_t live;
};

struct Face {
    uint64_t key;
    uint32_t useCount;
    int32_t uses;
    uint32_t live;
    int32_t nextFree;
};

uint32_t EdgeKey(uint32_t a, uint32_t b) {
    uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
    return hi | (lo << 16);
}
uint64_t FaceKey(uint32_t a, uint32_t b, uint32_t c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return (uint64_t(a) << 32) | (uint64_t(b) << 16) | c;
}

// The reducers' working storage, kept from one reduction to the next (model expansion reduces
// mesh after mesh): the heap gives a large block fresh pages each time it is allocated, and
// touching them cost more than the collapses themselves on meshes of tens of thousands of
// triangles. A reduction that leaves more than kKeptBytes gives it all back.
struct ReducerStorage {
    std::vector<Vertex> vertices;
    std::vector<Point> points;
    std::vector<TexCoord> texCoords;
    std::vector<VertexLinks> links;
    std::vector<Group> groups;
    std::vector<FaceCorners> corners; // by face use
    std::vector<FaceUse> faceUses;
    std::vector<Edge> edges;
    std::vector<uint8_t> edgeFlags; // by edge, during the setup
    std::vector<Face> faces;
    std::vector<int32_t> edgeOrder, around, edgesAround, mergeFaces;
    std::vector<CostQueue::Item> queueItems;
    std::vector<uint16_t> queueNarrowPlaces;
    std::vector<int32_t> queueWidePlaces;

    size_t Bytes() const {
        return vertices.capacity() * sizeof(Vertex) + points.capacity() * sizeof(Point) +
               texCoords.capacity() * sizeof(TexCoord) + links.capacity() * sizeof(VertexLinks) +
               corners.capacity() * sizeof(FaceCorners) + faceUses.capacity() * sizeof(FaceUse) +
               edges.capacity() * sizeof(Edge) + edgeFlags.capacity() + faces.capacity() * sizeof(Face) +
               queueItems.capacity() * sizeof(CostQueue::Item) + queueNarrowPlaces.capacity() * sizeof(uint16_t) +
               queueWidePlaces.capacity() * sizeof(int32_t);
    }
};
constexpr size_t kKeptBytes = 16u << 20;

// Lengthens a list of records to at least n and never shortens it: a shortened list would clear
// the records again when a larger mesh lengthens it, and the reducer writes each one it uses.
template <class T>
void GrowTo(std::vector<T>& list, size_t n) {
    if (list.size() < n) list.resize(n);
}
ReducerStorage s_storage;

class Reducer {
public:
    Reducer(uint32_t grFvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
            const uint16_t* indices, const MeshReduceAdjacency& adjacency, float boundaryWeight, float seamWeight);
    void Lock(uint32_t count, const uint16_t* locks);
    uint32_t Run(bool byCount, uint32_t maxCollapses, float threshold);
    void Output(Array<uint16_t>* out) const;
    ~Reducer() {
        if (s_storage.Bytes() > kKeptBytes) s_storage = ReducerStorage();
    }

private:
    // Records. An edge or face is found through the corners of one of its vertices (the one
    // with the fewest): every live record is linked to a use whose corners are its vertices.
    int32_t FindEdge(uint32_t a, uint32_t b) const;
    int32_t FindFace(uint32_t a, uint32_t b, uint32_t c) const;
    int32_t FindOrCreateEdge(uint32_t a, uint32_t b);
    void ReleaseEdge(int32_t e);
    int32_t FindOrCreateFace(uint32_t a, uint32_t b, uint32_t c);
    void ReleaseFace(int32_t f);
    void LinkEdgeUse(int32_t use, int32_t edge);
    void UnlinkEdgeUse(int32_t use);
    void LinkFaceUse(int32_t fu, int32_t face);
    void UnlinkFaceUse(int32_t fu);
    void LinkCorner(int32_t c, uint32_t v);
    void UnlinkCorner(int32_t c);
    Corner& At(int32_t c) { return m_corners[c >> 2].corners[c & 3]; }
    const Corner& At(int32_t c) const { return m_corners[c >> 2].corners[c & 3]; }
    auto CornerAt() {
        return [this](int32_t c) -> Corner& { return At(c); };
    }
    auto FaceUseAt() {
        return [this](int32_t fu) -> FaceUse& { return m_faceUses[fu]; };
    }
    uint32_t CornerVertex(int32_t fu, uint32_t k) const { return m_corners[fu].corners[k].vertex; }

    // The vertices at the start and the end of the edge's first use.
    void EdgeEnds(int32_t e, uint32_t* p1, uint32_t* p2) const {
        int32_t use = m_edges[e].uses;
        int32_t fu = use >> 2, k = use & 3;
        *p1 = CornerVertex(fu, k);
        *p2 = CornerVertex(fu, (k + 1) % 3);
    }

    // Asks for an edge's record (none for kNone).
    void PrefetchEdge(int32_t e) const {
        if (e != kNone) __builtin_prefetch(&m_edges[e]);
    }
    // Asks for the first corners of both ends' rings, where a cost's fold test starts.
    void PrefetchRings(int32_t e) const {
        uint32_t a, b;
        EdgeEnds(e, &a, &b);
        for (uint32_t v : {a, b})
            if (m_links[v].head != kNone) __builtin_prefetch(&m_corners[m_links[v].head >> 2]);
    }

    Vector3 Normal(int32_t fu) const;
    float TexArea(const TexCoord& a, const TexCoord& b, const TexCoord& c) const;
    bool FoldTest(uint32_t r, uint32_t k);
    void ComputeCost(int32_t e);
    void UpdateQueue(int32_t e);
    void DeleteFaceUse(int32_t fu);
    void Collapse(int32_t e);
    void Merge(uint32_t r, uint32_t k);
    // The face uses around a vertex, in a scratch list that the next call reuses.
    const std::vector<int32_t>& FaceUsesAround(uint32_t v);
    uint32_t NearestMember(uint32_t r, uint32_t k) const;

    uint32_t m_grFvf;
    uint32_t m_vertexCount;
    uint32_t m_hasTex;
    uint32_t m_triangles;
    // The records, in s_storage.
    std::vector<Vertex>& m_vertices = s_storage.vertices;
    std::vector<Point>& m_points = s_storage.points;    // by vertex
    std::vector<TexCoord>& m_texCoords = s_storage.texCoords; // by vertex, when m_hasTex
    std::vector<VertexLinks>& m_links = s_storage.links; // by vertex
    std::vector<Group>& m_groups = s_storage.groups;
    std::vector<FaceCorners>& m_corners = s_storage.corners; // by face use
    std::vector<FaceUse>& m_faceUses = s_storage.faceUses;
    std::vector<Edge>& m_edges = s_storage.edges; // never beyond the capacity reserved at the start
    std::vector<uint8_t>& m_edgeFlags = s_storage.edgeFlags; // EdgeBoundary, EdgeSeam
    std::vector<Face>& m_faces = s_storage.faces;
    int32_t m_freeEdge = kNone, m_freeFace = kNone;
    std::vector<int32_t>& m_edgeOrder = s_storage.edgeOrder; // creation order of the first edges
    std::vector<int32_t>&m_around = s_storage.around, &m_edgesAround = s_storage.edgesAround,
                          &m_mergeFaces = s_storage.mergeFaces;
    CostQueue m_queue{s_storage.queueItems, s_storage.queueNarrowPlaces, s_storage.queueWidePlaces};
    uint32_t m_edgeLimit, m_faceLimit;
    // Traversals compare this stamp with the ones stored in edges instead of clearing flags; when
    // the stamps wrap, every edge's is cleared, so that none holds one that comes again.
    uint16_t m_stamp = 0;
    uint16_t NextStamp() {
        if (m_stamp == s_lastStamp) {
            for (Edge& edge : m_edges) edge.stamp = 0;
            m_stamp = 0;
        }
        return ++m_stamp;
    }
    bool Live(int32_t e) const { return m_edges[e].uses != kNone; }
    // The queue's top after the last pop, most often the next collapse's edge (kNone for none):
    // a merge asks for its lines while it works, so the next collapse finds them here.
    int32_t m_next = kNone;
};

Reducer::Reducer(uint32_t grFvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                 const uint16_t* indices, const MeshReduceAdjacency& adjacency, float boundaryWeight,
                 float seamWeight)
    : m_grFvf(grFvf), m_vertexCount(vertexCount), m_hasTex((grFvf & GrFvfTexCoord0) != 0), m_triangles(indexCount / 3),
      m_edgeLimit(indexCount), m_faceLimit(indexCount / 3) {
    for (auto* v : {&m_edgeOrder, &m_around, &m_edgesAround, &m_mergeFaces}) v->clear();
    m_groups.clear();
    m_edges.clear();
    m_faces.clear();
    uint32_t stride = GrFvfVertexSize(grFvf);
    ED_ASSERT(stride >= 12 && indexCount % 3 == 0, kSource, 201);
    ED_ASSERT(adjacency.geometricNeighbors.Count() == indexCount &&
                  adjacency.attributeNeighbors.Count() == indexCount,
              kSource, 202);
    uint32_t uvOffset = GrFvfVertexSize(grFvf & 0xFFu);
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    // Every record below the counts is written here before it is read: the lists only grow, and
    // what lies beyond the counts (from a larger mesh before) is never read.
    GrowTo(m_vertices, vertexCount);
    GrowTo(m_points, vertexCount);
    GrowTo(m_texCoords, m_hasTex ? vertexCount : 0);
    GrowTo(m_links, vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        m_links[v] = VertexLinks{kNone, 0, kNone, 0};
        Vertex& x = m_vertices[v];
        std::memset(&x, 0, sizeof x);
        Point& p = m_points[v];
        std::memset(&p, 0, sizeof p);
        std::memcpy(&p.position, bytes + size_t(v) * stride, 12);
        if (m_hasTex) {
            std::memcpy(&m_texCoords[v].u, bytes + size_t(v) * stride + uvOffset, 4);
            std::memcpy(&m_texCoords[v].v, bytes + size_t(v) * stride + uvOffset + 4, 4);
        }
    }
    // Coincident groups.
    const Array<uint16_t>& stream = adjacency.coincidentGroups;
    for (uint32_t i = 0; i < stream.Count();) {
        uint32_t n = stream[i++];
        ED_ASSERT(i + n <= stream.Count(), kSource, 203);
        Group g;
        for (uint32_t j = 0; j < n; ++j) {
            uint16_t v = stream[i + j];
            ED_ASSERT(v < vertexCount && m_links[v].group == kNone, kSource, 204);
            m_links[v].group = int32_t(m_groups.size());
            g.members.push_back(v);
        }
        i += n;
        m_groups.push_back(std::move(g));
    }

    // Storage reserved once: live edges never outnumber live edge uses.
    m_edges.reserve(indexCount);
    m_edgeFlags.assign(indexCount, 0);
    m_queue.Reserve(indexCount, s_widePlaces);
    m_faces.reserve(m_triangles);
    GrowTo(m_corners, m_triangles);
    GrowTo(m_faceUses, m_triangles);

    for (uint32_t t = 0; t < m_triangles; ++t) {
        uint32_t p[3] = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
        FaceUse& fu = m_faceUses[t];
        m_corners[t].face = kNone;
        fu.prev = fu.next = int32_t(t);
        fu.live = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            ED_ASSERT(p[k] < vertexCount, kSource, 205);
            const int32_t c = int32_t(4 * t + k);
            At(c) = {p[k], c, c, kNone, c};
        }
        if (p[0] == p[1] || p[1] == p[2] || p[2] == p[0]) continue; // no area: left out
        fu.live = 1;
        for (uint32_t k = 0; k < 3; ++k) {
            LinkCorner(int32_t(4 * t + k), p[k]);
            uint32_t a = p[k], b = p[(k + 1) % 3];
            int32_t e = FindEdge(a, b);
            if (e == kNone) {
                e = FindOrCreateEdge(a, b);
                m_edgeOrder.push_back(e);
            }
            LinkEdgeUse(int32_t(4 * t + k), e);
            int32_t geo = adjacency.geometricNeighbors[3 * t + k];
            int32_t attr = adjacency.attributeNeighbors[3 * t + k];
            if (geo == kNone) m_edgeFlags[e] |= EdgeBoundary;
            if (geo != attr) m_edgeFlags[e] |= EdgeSeam;
        }
        LinkFaceUse(int32_t(t), FindOrCreateFace(p[0], p[1], p[2]));
        const Vector3 &p0 = m_points[p[0]].position, &p1 = m_points[p[1]].position,
                      &p2 = m_points[p[2]].position;
        Vector3 n = Normal(int32_t(t));
        float d = -(n.x * p0.x + n.y * p0.y + n.z * p0.z);
        Quadric q = Quadric::Plane(n.x, n.y, n.z, d, MeshTriangleArea(p0, p1, p2));
        for (uint32_t v : p) m_vertices[v].quadric.Add(q);
    }

    if (m_hasTex) {
        for (uint32_t v = 0; v < vertexCount; ++v) {
            Vertex& x = m_vertices[v];
            const TexCoord& p = m_texCoords[v];
            float a = x.quadric.weight;
            x.tex = {a, a * p.u, a * p.v, a * (p.u * p.u + p.v * p.v)};
        }
    }

    // Planes that hold boundaries and seams in place.
    for (int32_t e : m_edgeOrder) {
        Edge& edge = m_edges[e];
        const uint8_t flags = m_edgeFlags[e];
        if (!(flags & (EdgeBoundary | EdgeSeam)) || !Live(e)) continue;
        float scale = ((flags & EdgeBoundary) ? boundaryWeight : 0.0f) + ((flags & EdgeSeam) ? seamWeight : 0.0f);
        uint32_t qi, ri;
        EdgeEnds(e, &qi, &ri);
        const Vector3 &Q = m_points[qi].position, &R = m_points[ri].position;
        int32_t use = edge.uses;
        do {
            int32_t fu = use >> 2;
            Vector3 n = Normal(fu);
            Vector3 d = {R.x - Q.x, R.y - Q.y, R.z - Q.z};
            Vector3 h = {n.y * d.z - n.z * d.y, n.z * d.x - n.x * d.z, n.x * d.y - n.y * d.x};
            Vector3 hn;
            MathNormalize3(&hn, h);
            float dd = -(hn.x * Q.x + hn.y * Q.y + hn.z * Q.z);
            Quadric q = Quadric::Plane(hn.x, hn.y, hn.z, dd,
                                       MeshTriangleArea(m_points[CornerVertex(fu, 0)].position,
                                                        m_points[CornerVertex(fu, 1)].position,
                                                        m_points[CornerVertex(fu, 2)].position));
            q.Scale(scale);
            m_vertices[qi].quadric.Add(q);
            m_vertices[ri].quadric.Add(q);
            use = At(use).useNext;
        } while (use != edge.uses);
    }

    // Coincident copies share their sums.
    for (const Group& g : m_groups) {
        Quadric q;
        q.Clear();
        TexRecord t = {0, 0, 0, 0};
        for (uint16_t v : g.members) {
            q.Add(m_vertices[v].quadric);
            t.Add(m_vertices[v].tex);
        }
        for (uint16_t v : g.members) {
            m_vertices[v].quadric = q;
            m_vertices[v].tex = t;
        }
    }
}

void Reducer::Lock(uint32_t count, const uint16_t* locks) {
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(locks[i] < m_vertexCount, kSource, 206);
        m_vertices[locks[i]].locked = 1;
    }
}

// A use whose corners have moved (Merge, before it relinks the use) still names its old edge,
// whose key then differs: only the key decides. Uses not yet linked name no edge. The ends of
// a use lie beside it, in its face's corners: the edge record is read only when they match,
// so the walk reads no line but the corners'. (A moved use's old edge has the removed vertex,
// which Merge never looks for, so the ends match whenever the edge's key does.)
int32_t Reducer::FindEdge(uint32_t a, uint32_t b) const {
    const uint32_t key = EdgeKey(a, b);
    const uint32_t from = m_links[b].count < m_links[a].count ? b : a;
    const int32_t head = m_links[from].head;
    if (head == kNone) return kNone;
    int32_t c = head;
    do {
        // The use that starts at the corner and the one that ends there.
        const int32_t fu = c >> 2, k = c & 3;
        const FaceCorners& face = m_corners[fu];
        const Corner& here = face.corners[k];
        const Corner& prev = face.corners[(k + 2) % 3];
        const uint32_t nextVertex = face.corners[(k + 1) % 3].vertex;
        if (here.edge != kNone && EdgeKey(here.vertex, nextVertex) == key && m_edges[here.edge].key == key)
            return here.edge;
        if (prev.edge != kNone && EdgeKey(prev.vertex, here.vertex) == key && m_edges[prev.edge].key == key)
            return prev.edge;
        c = here.next;
    } while (c != head);
    return kNone;
}

// A face use is unlinked from its face while its corners move (Merge), so every linked one
// has its face's vertices: the use and the face are read only for a use whose corners match.
int32_t Reducer::FindFace(uint32_t a, uint32_t b, uint32_t c) const {
    const uint64_t key = FaceKey(a, b, c);
    uint32_t from = m_links[b].count < m_links[a].count ? b : a;
    if (m_links[c].count < m_links[from].count) from = c;
    const int32_t head = m_links[from].head;
    if (head == kNone) return kNone;
    int32_t x = head;
    do {
        const int32_t fu = x >> 2;
        if (FaceKey(CornerVertex(fu, 0), CornerVertex(fu, 1), CornerVertex(fu, 2)) == key) {
            const int32_t f = m_corners[fu].face;
            if (f != kNone && m_faces[f].key == key) return f;
        }
        x = At(x).next;
    } while (x != head);
    return kNone;
}

int32_t Reducer::FindOrCreateEdge(uint32_t a, uint32_t b) {
    const int32_t found = FindEdge(a, b);
    if (found != kNone) return found;
    const uint32_t key = EdgeKey(a, b);
    int32_t e;
    if (m_freeEdge != kNone) {
        e = m_freeEdge;
        m_freeEdge = m_edges[e].nextFree;
    } else {
        ED_ASSERT(m_edges.size() < m_edgeLimit, kSource, 207);
        e = int32_t(m_edges.size());
        m_edges.emplace_back();
    }
    Edge& edge = m_edges[e];
    edge.cost = 0;
    edge.uses = kNone;
    edge.removed = 0;
    edge.stamp = 0;
    edge.key = key;
    return e;
}

void Reducer::ReleaseEdge(int32_t e) {
    Edge& edge = m_edges[e];
    m_queue.Remove(e);
    edge.nextFree = m_freeEdge;
    m_freeEdge = e;
}

int32_t Reducer::FindOrCreateFace(uint32_t a, uint32_t b, uint32_t c) {
    const int32_t found = FindFace(a, b, c);
    if (found != kNone) return found;
    int32_t f;
    if (m_freeFace != kNone) {
        f = m_freeFace;
        m_freeFace = m_faces[f].nextFree;
    } else {
        ED_ASSERT(m_faces.size() < m_faceLimit, kSource, 208);
        f = int32_t(m_faces.size());
        m_faces.emplace_back();
    }
    m_faces[f] = {FaceKey(a, b, c), 0, kNone, 1, kNone};
    return f;
}

void Reducer::ReleaseFace(int32_t f) {
    m_faces[f].live = 0;
    m_faces[f].nextFree = m_freeFace;
    m_freeFace = f;
}

// Rings: a record alone links to itself. at(x) is record x; Prev and Next name its links.
template <auto Prev, auto Next, class At>
void RingInsert(At at, int32_t* head, int32_t x) {
    if (*head == kNone) {
        at(x).*Prev = at(x).*Next = x;
        *head = x;
        return;
    }
    int32_t last = at(*head).*Prev;
    at(x).*Prev = last;
    at(x).*Next = *head;
    at(last).*Next = x;
    at(*head).*Prev = x;
}
template <auto Prev, auto Next, class At>
void RingRemove(At at, int32_t* head, int32_t x) {
    if (at(x).*Next == x) {
        *head = kNone;
    } else {
        at(at(x).*Prev).*Next = at(x).*Next;
        at(at(x).*Next).*Prev = at(x).*Prev;
        if (*head == x) *head = at(x).*Next;
    }
    at(x).*Prev = at(x).*Next = x;
}
// The same on a ring linked one way, where the record before is found by walking the ring.
template <auto Next, class At>
int32_t RingBefore(At at, int32_t x) {
    int32_t p = x;
    while (at(p).*Next != x) p = at(p).*Next;
    return p;
}
template <auto Next, class At>
void RingInsert(At at, int32_t* head, int32_t x) {
    if (*head == kNone) {
        at(x).*Next = x;
        *head = x;
        return;
    }
    at(RingBefore<Next>(at, *head)).*Next = x;
    at(x).*Next = *head;
}
template <auto Next, class At>
void RingRemove(At at, int32_t* head, int32_t x) {
    if (at(x).*Next == x) {
        *head = kNone;
    } else {
        at(RingBefore<Next>(at, x)).*Next = at(x).*Next;
        if (*head == x) *head = at(x).*Next;
    }
    at(x).*Next = x;
}

void Reducer::LinkEdgeUse(int32_t use, int32_t edge) {
    At(use).edge = edge;
    RingInsert<&Corner::useNext>(CornerAt(), &m_edges[edge].uses, use);
}
void Reducer::UnlinkEdgeUse(int32_t use) {
    int32_t e = At(use).edge;
    if (e == kNone) return;
    RingRemove<&Corner::useNext>(CornerAt(), &m_edges[e].uses, use);
    At(use).edge = kNone;
    if (m_edges[e].uses == kNone) ReleaseEdge(e); // its last use
}
void Reducer::LinkFaceUse(int32_t fu, int32_t face) {
    m_corners[fu].face = face;
    RingInsert<&FaceUse::prev, &FaceUse::next>(FaceUseAt(), &m_faces[face].uses, fu);
    ++m_faces[face].useCount;
}
void Reducer::UnlinkFaceUse(int32_t fu) {
    int32_t f = m_corners[fu].face;
    if (f == kNone) return;
    RingRemove<&FaceUse::prev, &FaceUse::next>(FaceUseAt(), &m_faces[f].uses, fu);
    m_corners[fu].face = kNone;
    if (--m_faces[f].useCount == 0) ReleaseFace(f);
}
void Reducer::LinkCorner(int32_t c, uint32_t v) {
    At(c).vertex = v;
    RingInsert<&Corner::prev, &Corner::next>(CornerAt(), &m_links[v].head, c);
    ++m_links[v].count;
}
void Reducer::UnlinkCorner(int32_t c) {
    VertexLinks& ring = m_links[At(c).vertex];
    RingRemove<&Corner::prev, &Corner::next>(CornerAt(), &ring.head, c);
    --ring.count;
}

Vector3 Reducer::Normal(int32_t fu) const {
    const Vector3 &p0 = m_points[CornerVertex(fu, 0)].position, &p1 = m_points[CornerVertex(fu, 1)].position,
                  &p2 = m_points[CornerVertex(fu, 2)].position;
    Vector3 a = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    Vector3 b = {p0.x - p1.x, p0.y - p1.y, p0.z - p1.z};
    Vector3 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    float s = FastInvSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x * s, n.y * s, n.z * s};
}

float Reducer::TexArea(const TexCoord& a, const TexCoord& b, const TexCoord& c) const {
    if (!m_hasTex) return 0.0f;
    float du = c.u - a.u, dv = c.v - a.v;
    float len2 = du * du + dv * dv;
    float l = FastSqrt(len2), inv = FastInvSqrt(len2);
    float mx = dv * inv, my = -du * inv;
    float dot = (b.u - a.u) * mx + (b.v - a.v) * my;
    return std::fabs(0.5f * l * dot);
}

// A linked face use has three different vertices (those with less are never linked, and a merge
// deletes the faces that would get the kept vertex twice), so it has one corner in the ring.
const std::vector<int32_t>& Reducer::FaceUsesAround(uint32_t v) {
    std::vector<int32_t>& out = m_around;
    out.clear();
    int32_t head = m_links[v].head;
    if (head == kNone) return out;
    int32_t c = head;
    do {
        const int32_t fu = c >> 2, k = c & 3;
        out.push_back(fu);
        // The fold tests read the places of the other corners.
        __builtin_prefetch(&m_points[CornerVertex(fu, (k + 1) % 3)]);
        __builtin_prefetch(&m_points[CornerVertex(fu, (k + 2) % 3)]);
        c = At(c).next;
    } while (c != head);
    return out;
}

bool Reducer::FoldTest(uint32_t r, uint32_t k) {
    float s0 = 0, u0 = 0, u1 = 0;
    for (int32_t fu : FaceUsesAround(r)) {
        uint32_t v[3] = {CornerVertex(fu, 0), CornerVertex(fu, 1), CornerVertex(fu, 2)};
        const Point *a = &m_points[v[0]], *b = &m_points[v[1]], *c = &m_points[v[2]];
        auto cross = [](const Point* a, const Point* b, const Point* c) {
            Vector3 e1 = {b->position.x - a->position.x, b->position.y - a->position.y, b->position.z - a->position.z};
            Vector3 e2 = {c->position.x - a->position.x, c->position.y - a->position.y, c->position.z - a->position.z};
            return Vector3{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        };
        Vector3 n0 = cross(a, b, c);
        s0 += FastSqrt(n0.LengthSquared());
        if (m_hasTex) u0 += TexArea(m_texCoords[v[0]], m_texCoords[v[1]], m_texCoords[v[2]]);
        for (uint32_t& x : v)
            if (x == r) x = k;
        if (v[0] == v[1] || v[1] == v[2] || v[2] == v[0]) continue;
        a = &m_points[v[0]];
        b = &m_points[v[1]];
        c = &m_points[v[2]];
        Vector3 n1 = cross(a, b, c);
        if (FastSqrt(n1.LengthSquared()) < 0.001f && s0 >= 0.001f) return false;
        if (n1.x * n0.x + n1.y * n0.y + n1.z * n0.z < 0.001f) return false;
        if (m_hasTex) u1 += TexArea(m_texCoords[v[0]], m_texCoords[v[1]], m_texCoords[v[2]]);
    }
    return !(u0 * 0.6f > u1);
}

void Reducer::ComputeCost(int32_t e) {
    Edge& edge = m_edges[e];
    uint32_t p1, p2;
    EdgeEnds(e, &p1, &p2);
    const Vertex &v1 = m_vertices[p1], &v2 = m_vertices[p2];
    const Point &x1 = m_points[p1], &x2 = m_points[p2];
    Quadric q = v1.quadric;
    q.Add(v2.quadric);
    TexRecord t = v1.tex;
    t.Add(v2.tex);
    float w = t.w + q.weight;
    auto error = [&](const Vector3& p) {
        if (!(q.weight > 0.0f)) return 0.0f;
        return FastSqrt(std::fabs(q.Evaluate(p)) / q.weight);
    };
    auto tex = [&](uint32_t vertex) {
        if (!m_hasTex || !(t.w > 0.0f)) return 0.0f;
        const float u = m_texCoords[vertex].u, v = m_texCoords[vertex].v;
        float inner = ((u * u + v * v) * t.w - 2.0f * (u * t.wu + v * t.wv) + t.wuu) / t.w;
        return FastSqrt(FastSqrt(inner) * t.w * 1.4142135f * 0.15915494f);
    };
    float c1, c2;
    if (w > 0.0f) {
        c2 = ((v1.locked ? kInf : error(x2.position) * q.weight) + tex(p2) * t.w) / w;
        c1 = ((v2.locked ? kInf : error(x1.position) * q.weight) + tex(p1) * t.w) / w;
    } else {
        c2 = v1.locked ? kInf : 0.0f;
        c1 = v2.locked ? kInf : 0.0f;
    }
    uint32_t removed, kept;
    float cost;
    if (c2 >= c1) {
        removed = p2;
        kept = p1;
        cost = c1;
    } else {
        removed = p1;
        kept = p2;
        cost = c2;
    }
    if (cost < kInf) {
        bool fold = !FoldTest(removed, kept);
        int32_t g = m_links[removed].group;
        if (!fold && g != kNone) {
            for (uint16_t m : m_groups[g].members)
                if (m != removed && m != kept && !m_links[m].removed && !FoldTest(m, kept)) {
                    fold = true;
                    break;
                }
        }
        if (fold) cost *= 4.0f;
    }
    if (!(cost == cost)) cost = kInf; // no NaN in the queue
    edge.removed = uint16_t(removed);
    edge.cost = cost;
}

void Reducer::UpdateQueue(int32_t e) {
    Edge& edge = m_edges[e];
    m_queue.Remove(e);
    m_queue.Add(e, edge.cost);
}

void Reducer::DeleteFaceUse(int32_t fu) {
    if (!m_faceUses[fu].live) return;
    m_faceUses[fu].live = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        UnlinkEdgeUse(int32_t(4 * fu + k));
        UnlinkCorner(int32_t(4 * fu + k));
    }
    UnlinkFaceUse(fu);
}

void Reducer::Collapse(int32_t e) {
    uint32_t p1, p2;
    EdgeEnds(e, &p1, &p2);
    uint32_t r = m_edges[e].removed, k = r == p1 ? p2 : p1;
    ED_ASSERT(!m_vertices[r].locked, kSource, 209);
    // Every face on the edge goes (the edge goes with its last use).
    while (Live(e)) DeleteFaceUse(m_edges[e].uses >> 2);
    Merge(r, k);
}

void Reducer::Merge(uint32_t r, uint32_t k) {
    if (r == k) return;
    std::vector<int32_t>& faces = m_mergeFaces;
    faces = FaceUsesAround(r); // Merge does not nest: its own scratch list
    // Everything below reads records far apart: ask for them all first, so that their lines
    // arrive together instead of one after another. The relinking reads both ends' sums, and for
    // each face the edges of the two uses at its moving corner (and their places in the queue,
    // which the edges that go leave), its use and its face; the new costs start from the edges
    // of the uses at the kept vertex's corners.
    __builtin_prefetch(&m_vertices[r]);
    __builtin_prefetch(&m_vertices[k]);
    for (int32_t fu : faces) {
        const FaceCorners& face = m_corners[fu];
        const uint32_t j = face.corners[0].vertex == r ? 0 : face.corners[1].vertex == r ? 1 : 2;
        for (const int32_t edge : {face.corners[j].edge, face.corners[(j + 2) % 3].edge}) {
            PrefetchEdge(edge);
            m_queue.PrefetchPlace(edge);
        }
        __builtin_prefetch(&m_faceUses[fu]);
        if (face.face != kNone) __builtin_prefetch(&m_faces[face.face]);
    }
    if (const int32_t head = m_links[k].head; head != kNone) {
        int32_t c = head;
        do {
            const FaceCorners& face = m_corners[c >> 2];
            PrefetchEdge(face.corners[c & 3].edge);
            PrefetchEdge(face.corners[((c & 3) + 2) % 3].edge);
            c = face.corners[c & 3].next;
        } while (c != head);
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        const int32_t fu = faces[i];
        // The next face's edges' items, now that their places are here.
        if (i + 1 < faces.size())
            for (const Corner& corner : m_corners[faces[i + 1]].corners) m_queue.PrefetchItems(corner.edge);
        uint32_t v[3] = {CornerVertex(fu, 0), CornerVertex(fu, 1), CornerVertex(fu, 2)};
        if (v[0] == k || v[1] == k || v[2] == k) {
            DeleteFaceUse(fu); // it would lose its area
            continue;
        }
        // The face has three different vertices, so one corner moves.
        const uint32_t moved = v[0] == r ? 0 : v[1] == r ? 1 : 2;
        UnlinkCorner(int32_t(4 * fu + moved));
        LinkCorner(int32_t(4 * fu + moved), k);
        v[moved] = k;
        // The two edge uses at the moved corner change edges; the one across from it keeps its
        // edge, whose record is not read.
        const uint32_t before = (moved + 2) % 3;
        for (uint32_t c : {std::min(moved, before), std::max(moved, before)}) {
            uint32_t a = v[c], b = v[(c + 1) % 3];
            int32_t use = int32_t(4 * fu + c);
            if (m_edges[At(use).edge].key == EdgeKey(a, b)) continue;
            UnlinkEdgeUse(use);
            LinkEdgeUse(use, FindOrCreateEdge(a, b));
        }
        UnlinkFaceUse(fu);
        LinkFaceUse(fu, FindOrCreateFace(v[0], v[1], v[2]));
    }
    // The next collapse's edge record has come: ask for the corners of its first use.
    if (m_next != kNone && m_edges[m_next].uses != kNone) __builtin_prefetch(&m_corners[m_edges[m_next].uses >> 2]);
    m_vertices[k].quadric.Add(m_vertices[r].quadric);
    m_vertices[k].tex.Add(m_vertices[r].tex);
    m_links[r].removed = 1;

    // New costs around the kept vertex.
    const uint16_t stamp = NextStamp();
    std::vector<int32_t>& around = m_edgesAround;
    around.clear();
    int32_t head = m_links[k].head;
    if (head == kNone) return;
    int32_t c = head;
    do {
        int32_t fu = c >> 2, kk = c & 3;
        for (int32_t use : {int32_t(4 * fu + kk), int32_t(4 * fu + (kk + 2) % 3)}) {
            int32_t e = At(use).edge;
            if (e != kNone && m_edges[e].stamp != stamp) {
                m_edges[e].stamp = stamp;
                around.push_back(e);
                m_queue.PrefetchPlace(e);
            }
        }
        // The costs read the sums, places and corner rings of the other ends.
        for (uint32_t j = 1; j < 3; ++j) {
            const uint32_t v = At(4 * fu + (kk + j) % 3).vertex;
            __builtin_prefetch(&m_vertices[v]);
            __builtin_prefetch(&m_links[v]);
            __builtin_prefetch(&m_points[v]);
        }
        c = At(c).next;
    } while (c != head);
    if (!around.empty()) m_queue.PrefetchItems(around[0]);
    for (size_t i = 0; i < around.size(); ++i) {
        if (i + 1 < around.size()) {
            m_queue.PrefetchItems(around[i + 1]);
            PrefetchRings(around[i + 1]);
        }
        ComputeCost(around[i]);
        UpdateQueue(around[i]);
    }
    // And now the links and sums of its ends.
    if (m_next != kNone && Live(m_next)) {
        uint32_t a, b;
        EdgeEnds(m_next, &a, &b);
        for (uint32_t v : {a, b}) {
            __builtin_prefetch(&m_links[v]);
            __builtin_prefetch(&m_vertices[v]);
        }
    }
}

uint32_t Reducer::NearestMember(uint32_t r, uint32_t k) const {
    int32_t g = m_links[k].group;
    if (g == kNone || !m_hasTex) return k;
    const TexCoord& x = m_texCoords[r];
    auto dist = [&](uint32_t m) {
        float du = m_texCoords[m].u - x.u, dv = m_texCoords[m].v - x.v;
        return du * du + dv * dv;
    };
    uint32_t best = k;
    float bestD = dist(k);
    for (uint16_t m : m_groups[g].members) {
        if (m == k || m_links[m].removed) continue;
        float d = dist(m);
        if (d < bestD) {
            bestD = d;
            best = m;
        }
    }
    return best;
}

uint32_t Reducer::Run(bool byCount, uint32_t maxCollapses, float threshold) {
    for (int32_t e : m_edgeOrder) {
        if (!Live(e)) continue;
        ComputeCost(e);
        m_queue.Add(e, m_edges[e].cost);
    }
    uint32_t collapses = 0;
    std::vector<int32_t> dependents;
    std::vector<uint32_t> keys;
    while (!m_queue.Empty()) {
        if (byCount ? collapses >= maxCollapses : !(m_edges[m_queue.Top()].cost < threshold)) break;
        const int32_t e = m_queue.Pop();
        m_next = m_queue.Empty() ? kNone : m_queue.Top();
        PrefetchEdge(m_next);
        Edge* top = &m_edges[e];
        if (!(top->cost < kInf)) break;
        uint32_t p1, p2;
        EdgeEnds(e, &p1, &p2);
        bool removeFirst = top->removed == p1;
        // The edges between the copies of both ends collapse together.
        dependents.clear();
        int32_t g1 = m_links[p1].group, g2 = m_links[p2].group;
        if ((g1 == kNone && g2 == kNone) || g1 == g2) {
            dependents.push_back(e);
        } else {
            // The members of each end's group, or the end alone.
            const uint16_t one1 = uint16_t(p1), one2 = uint16_t(p2);
            const uint16_t* m1 = g1 == kNone ? &one1 : m_groups[g1].members.data();
            const uint16_t* m2 = g2 == kNone ? &one2 : m_groups[g2].members.data();
            size_t n1 = g1 == kNone ? 1 : m_groups[g1].members.size(), n2 = g2 == kNone ? 1 : m_groups[g2].members.size();
            const uint16_t stamp = NextStamp();
            for (size_t i = 0; i < n1; ++i)
                for (size_t j = 0; j < n2; ++j) {
                    int32_t d = FindEdge(m1[i], m2[j]);
                    if (d == kNone || m_edges[d].stamp == stamp) continue;
                    m_edges[d].stamp = stamp;
                    dependents.push_back(d);
                }
        }
        float cost = top->cost;
        bool wait = false, blocked = false;
        for (int32_t d : dependents) {
            uint32_t a, b;
            EdgeEnds(d, &a, &b);
            // The end on the same side as this edge's removed vertex.
            bool aFirstSide = g1 != kNone ? m_links[a].group == g1 : a == p1;
            uint32_t rem = removeFirst == aFirstSide ? a : b;
            if (m_vertices[rem].locked) blocked = true;
            if (m_edges[d].cost > cost && !wait) {
                wait = true;
                cost = m_edges[d].cost;
            }
        }
        if (blocked) continue; // back in the queue when a merge recomputes it
        if (wait) {
            top->cost = cost;
            m_queue.Add(e, top->cost);
            continue;
        }
        uint32_t removed = top->removed, kept = removeFirst ? p2 : p1;
        keys.clear();
        for (int32_t d : dependents) keys.push_back(m_edges[d].key);
        for (size_t i = 0; i < dependents.size(); ++i) {
            int32_t d = dependents[i];
            // An earlier collapse may have released the edge (or reused its record).
            if (!Live(d) || m_edges[d].key != keys[i]) continue;
            uint32_t a, b;
            EdgeEnds(d, &a, &b);
            bool aFirstSide = g1 != kNone ? m_links[a].group == g1 : a == p1;
            uint32_t rem = removeFirst == aFirstSide ? a : b;
            if (m_vertices[rem].locked) continue;
            m_edges[d].removed = uint16_t(rem);
            m_queue.Remove(d);
            Collapse(d);
        }
        ++collapses;
        int32_t g = m_links[removed].group;
        if (g != kNone && g != m_links[kept].group) {
            for (uint16_t m : m_groups[g].members) {
                if (m_vertices[m].locked) continue;
                uint32_t target = NearestMember(m, kept);
                if (target != m) Merge(m, target);
            }
        }
    }
    return collapses;
}

void Reducer::Output(Array<uint16_t>* out) const {
    for (uint32_t t = 0; t < m_triangles; ++t) {
        if (!m_faceUses[t].live || m_corners[t].face == kNone) continue;
        for (uint32_t k = 0; k < 3; ++k) out->Add(uint16_t(CornerVertex(int32_t(t), k)));
    }
}

} // namespace

void MeshReduceTestWidePlaces(bool wide) { s_widePlaces = wide; }
void MeshReduceTestLastStamp(uint16_t last) { s_lastStamp = last; }

uint32_t MeshReduceToTarget(uint32_t grFvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                            const uint16_t* indices, uint32_t lockCount, const uint16_t* locks,
                            const MeshReduceAdjacency& adjacency, float threshold, float boundaryWeight,
                            float seamWeight, Array<uint16_t>* out) {
    Reducer r(grFvf, vertexCount, vertices, indexCount, indices, adjacency, boundaryWeight, seamWeight);
    r.Lock(lockCount, locks);
    uint32_t n = r.Run(false, 0, threshold);
    r.Output(out);
    return n;
}

uint32_t MeshReduceToTriangleCount(uint32_t grFvf, uint32_t vertexCount, const void* vertices,
                                   uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                                   const uint16_t* locks, const MeshReduceAdjacency& adjacency,
                                   uint32_t targetTriangles, float boundaryWeight, float seamWeight,
                                   Array<uint16_t>* out) {
    uint32_t triangles = indexCount / 3;
    ED_ASSERT(targetTriangles <= triangles, kSource, 210);
    Reducer r(grFvf, vertexCount, vertices, indexCount, indices, adjacency, boundaryWeight, seamWeight);
    r.Lock(lockCount, locks);
    uint32_t n = r.Run(true, (triangles - targetTriangles) / 2, 0.0f);
    r.Output(out);
    return n;
}
