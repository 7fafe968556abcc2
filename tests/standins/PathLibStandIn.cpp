// A stand-in for the outside path library: export number 1 takes the client's error handler
// and returns the root interface; the interfaces are classes whose operations sit at the
// positions the client calls. Unused positions are stubs that note the call.
//
// Its mesh data ("tok") is ours, written by the map tool's pathengine block:
//   "tok1", u32 count (1 to 65535), then per rectangle s32 x0 y0 x1 y1 (x0 < x1, y0 < y1) and
//   f32 height; little-endian.
// The mesh is the union of the walkable rectangles. A point's cell is the first rectangle
// holding it (-1 off the mesh); its height is that rectangle's value. A straight move collides
// with the first rectangle edge it crosses that no other rectangle continues past; the edge is
// reported counter-clockwise around its rectangle (the walkable side on the left). A path runs
// over rectangles that share an edge (fewest rectangles first) and gives the middle of each
// shared stretch, then the goal.
// Script: data that is not a tok mesh, or a shape of other than 6 vertices, is reported
// through the error handler ("MeshFormat" / "ShapeFormat") and gives null.
// StandInCallLog gives the calls made so far ("entry shape load prepare44 ..."), which
// StandInClearLog empties. StandInSetBadPaths(1) makes path objects claim a million points at
// a null address (for the client's checks); 0 restores them. StandInForceEdge(x0, y0, x1, y1,
// on) makes every straight move collide with that edge while on is set.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The client's error handler. Declared outside the unnamed namespace: its operations live in
// the client, so the compiler must not conclude that no class here implements them.
class PathLibHandler {
public:
    virtual void Destroy(int32_t free) = 0;
    virtual int32_t Handle(const char* type, const char* description, const void* unused) = 0;
};

namespace {

std::string g_log;
int g_badPaths = 0;
int g_forced = 0;
int32_t g_forcedEdge[4] = {};

void Note(const char* what) {
    if (!g_log.empty()) g_log += ' ';
    g_log += what;
}

PathLibHandler* g_handler = nullptr;

void Report(const char* type, const char* description) {
    Note("error");
    if (g_handler) g_handler->Handle(type, description, nullptr);
}

struct Position {
    int32_t x, y, cell;
};

struct Box {
    int32_t x0, y0, x1, y1;
    float height;
};

#define UNUSED(n) \
    virtual void Unused##n() { Note("unused" #n); }

class Collision {
public:
    explicit Collision(const int32_t edge[4]) { std::memcpy(m_edge, edge, sizeof m_edge); }
    virtual void Destroy(int32_t free) {
        Note("collision-destroy");
        if (free) delete this;
    }
    UNUSED(1)
    virtual void Edge(int32_t* out) {
        Note("collision-edge");
        std::memcpy(out, m_edge, sizeof m_edge);
    }
    virtual ~Collision() = default;

private:
    int32_t m_edge[4];
};

class Path {
public:
    explicit Path(std::vector<Position> points) : m_points(std::move(points)) {}
    virtual void Destroy(int32_t free) {
        Note("path-destroy");
        if (free) delete this;
    }
    UNUSED(1)
    virtual uint32_t Count() { return g_badPaths ? 1000000u : uint32_t(m_points.size()); }
    UNUSED(3)
    UNUSED(4)
    virtual const Position* Points() { return g_badPaths ? nullptr : m_points.data(); }
    virtual ~Path() = default;

private:
    std::vector<Position> m_points;
};

class Mesh {
public:
    explicit Mesh(std::vector<Box> boxes) : m_boxes(std::move(boxes)) {}
    UNUSED(0) UNUSED(1) UNUSED(2) UNUSED(3) UNUSED(4) UNUSED(5) UNUSED(6) UNUSED(7) UNUSED(8) UNUSED(9)
    UNUSED(10) UNUSED(11) UNUSED(12) UNUSED(13) UNUSED(14) UNUSED(15) UNUSED(16) UNUSED(17)
    virtual void Place(Position* out, const int32_t* point) { // 18
        out->x = point[0];
        out->y = point[1];
        out->cell = CellOf(point[0], point[1]);
    }
    UNUSED(19) UNUSED(20) UNUSED(21) UNUSED(22) UNUSED(23) UNUSED(24) UNUSED(25) UNUSED(26) UNUSED(27)
    UNUSED(28) UNUSED(29)
    virtual float Height(const Position* at) { // 30
        return at->cell >= 0 && size_t(at->cell) < m_boxes.size() ? m_boxes[size_t(at->cell)].height : 0.0f;
    }
    UNUSED(31) UNUSED(32) UNUSED(33) UNUSED(34) UNUSED(35) UNUSED(36) UNUSED(37) UNUSED(38) UNUSED(39)
    UNUSED(40) UNUSED(41) UNUSED(42) UNUSED(43)
    virtual void PrepareA(void* shape, const void*) { Note(shape ? "prepare44" : "prepare44-noshape"); } // 44
    virtual void PrepareB(void* shape, const void*) { Note(shape ? "prepare45" : "prepare45-noshape"); } // 45
    UNUSED(46) UNUSED(47) UNUSED(48) UNUSED(49) UNUSED(50) UNUSED(51) UNUSED(52) UNUSED(53) UNUSED(54)
    UNUSED(55) UNUSED(56) UNUSED(57) UNUSED(58) UNUSED(59) UNUSED(60) UNUSED(61) UNUSED(62)
    virtual Collision* FirstCollision(void*, const void*, const Position* from, int32_t tx, int32_t ty,
                                      int32_t* cell) { // 63
        Note("collision");
        int32_t cur = from->cell;
        *cell = cur;
        if (g_forced) return new Collision(g_forcedEdge);
        if (cur < 0 || size_t(cur) >= m_boxes.size()) return nullptr;
        const double sx = from->x, sy = from->y, dx = double(tx) - sx, dy = double(ty) - sy;
        for (size_t pass = 0; pass <= m_boxes.size(); ++pass) {
            const Box& b = m_boxes[size_t(cur)];
            if (tx >= b.x0 && tx <= b.x1 && ty >= b.y0 && ty <= b.y1) {
                *cell = cur;
                return nullptr;
            }
            // Where the segment leaves the rectangle, and through which side.
            double tX = 1e300, tY = 1e300;
            if (dx > 0) tX = (b.x1 - sx) / dx;
            if (dx < 0) tX = (b.x0 - sx) / dx;
            if (dy > 0) tY = (b.y1 - sy) / dy;
            if (dy < 0) tY = (b.y0 - sy) / dy;
            const bool alongX = tX <= tY;
            const double t = alongX ? tX : tY;
            const double qx = sx + dx * t, qy = sy + dy * t;
            int32_t next = -1;
            for (size_t k = 0; k < m_boxes.size() && next < 0; ++k) {
                if (int32_t(k) == cur) continue;
                const Box& o = m_boxes[k];
                if (alongX) {
                    const int32_t x = dx > 0 ? b.x1 : b.x0;
                    const bool past = dx > 0 ? (o.x0 <= x && o.x1 > x) : (o.x1 >= x && o.x0 < x);
                    if (past && qy >= o.y0 && qy <= o.y1) next = int32_t(k);
                } else {
                    const int32_t y = dy > 0 ? b.y1 : b.y0;
                    const bool past = dy > 0 ? (o.y0 <= y && o.y1 > y) : (o.y1 >= y && o.y0 < y);
                    if (past && qx >= o.x0 && qx <= o.x1) next = int32_t(k);
                }
            }
            if (next < 0) {
                int32_t edge[4];
                if (alongX && dx > 0) edge[0] = b.x1, edge[1] = b.y0, edge[2] = b.x1, edge[3] = b.y1;
                else if (alongX) edge[0] = b.x0, edge[1] = b.y1, edge[2] = b.x0, edge[3] = b.y0;
                else if (dy > 0) edge[0] = b.x1, edge[1] = b.y1, edge[2] = b.x0, edge[3] = b.y1;
                else edge[0] = b.x0, edge[1] = b.y0, edge[2] = b.x1, edge[3] = b.y0;
                *cell = cur;
                return new Collision(edge);
            }
            cur = next;
        }
        return nullptr;
    }
    UNUSED(64) UNUSED(65)
    virtual Path* FindPath(void*, const void*, const Position* from, const Position* to) { // 66
        Note("path");
        const size_t n = m_boxes.size();
        if (from->cell < 0 || to->cell < 0 || size_t(from->cell) >= n || size_t(to->cell) >= n) return nullptr;
        std::vector<int32_t> parent(n, -2);
        std::vector<size_t> queue{size_t(from->cell)};
        parent[size_t(from->cell)] = -1;
        for (size_t head = 0; head < queue.size(); ++head) {
            const size_t a = queue[head];
            for (size_t k = 0; k < n; ++k) {
                double mx = 0, my = 0;
                if (parent[k] != -2 || !Shared(a, k, &mx, &my)) continue;
                parent[k] = int32_t(a);
                queue.push_back(k);
            }
        }
        if (parent[size_t(to->cell)] == -2) return nullptr;
        std::vector<Position> points{Position{to->x, to->y, to->cell}};
        for (int32_t at = to->cell; parent[size_t(at)] >= 0; at = parent[size_t(at)]) {
            double mx = 0, my = 0;
            Shared(size_t(parent[size_t(at)]), size_t(at), &mx, &my);
            points.insert(points.begin(), Position{int32_t(mx), int32_t(my), at});
        }
        return new Path(std::move(points));
    }

    int32_t CellOf(int32_t x, int32_t y) const {
        for (size_t k = 0; k < m_boxes.size(); ++k) {
            const Box& b = m_boxes[k];
            if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) return int32_t(k);
        }
        return -1;
    }
    virtual ~Mesh() = default;

private:
    // True when the two rectangles share a stretch of edge of non-zero length; its middle.
    bool Shared(size_t i, size_t j, double* mx, double* my) const {
        const Box& a = m_boxes[i];
        const Box& b = m_boxes[j];
        if (a.x1 == b.x0 || a.x0 == b.x1) {
            const int32_t lo = a.y0 > b.y0 ? a.y0 : b.y0, hi = a.y1 < b.y1 ? a.y1 : b.y1;
            if (lo >= hi) return false;
            *mx = a.x1 == b.x0 ? a.x1 : a.x0;
            *my = (double(lo) + hi) / 2;
            return true;
        }
        if (a.y1 == b.y0 || a.y0 == b.y1) {
            const int32_t lo = a.x0 > b.x0 ? a.x0 : b.x0, hi = a.x1 < b.x1 ? a.x1 : b.x1;
            if (lo >= hi) return false;
            *my = a.y1 == b.y0 ? a.y1 : a.y0;
            *mx = (double(lo) + hi) / 2;
            return true;
        }
        return false;
    }

    std::vector<Box> m_boxes;
};

class Shape {
public:
    explicit Shape(const int32_t* coords) { std::memcpy(m_coords, coords, sizeof m_coords); }
    virtual ~Shape() = default;

private:
    int32_t m_coords[12];
};

class Root {
public:
    UNUSED(0) UNUSED(1) UNUSED(2) UNUSED(3) UNUSED(4) UNUSED(5) UNUSED(6) UNUSED(7)
    virtual Shape* CreateShape(int32_t count, const int32_t* coords) { // 8
        Note("shape");
        static const int32_t kHexagon[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};
        if (count != 6 || !coords || std::memcmp(coords, kHexagon, sizeof kHexagon) != 0) {
            Report("ShapeFormat", "the agent shape is not the client's hexagon");
            return nullptr;
        }
        m_shapes.push_back(new Shape(coords));
        return m_shapes.back();
    }
    virtual Mesh* LoadMesh(const char* format, const void* data, uint32_t size, const void* options) { // 9
        Note("load");
        std::vector<Box> boxes;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        uint32_t count = 0;
        bool ok = format && std::strcmp(format, "tok") == 0 && !options && p && size >= 8 &&
                  std::memcmp(p, "tok1", 4) == 0;
        if (ok) {
            std::memcpy(&count, p + 4, 4);
            ok = count >= 1 && count <= 65535 && size == 8 + 20 * count;
        }
        for (uint32_t k = 0; ok && k < count; ++k) {
            Box b;
            std::memcpy(&b, p + 8 + 20 * k, 20);
            ok = b.x0 < b.x1 && b.y0 < b.y1;
            boxes.push_back(b);
        }
        if (!ok) {
            Report("MeshFormat", "the data is not a tok mesh");
            return nullptr;
        }
        m_meshes.push_back(new Mesh(std::move(boxes)));
        return m_meshes.back();
    }
    UNUSED(10) UNUSED(11) UNUSED(12) UNUSED(13) UNUSED(14) UNUSED(15) UNUSED(16) UNUSED(17)
    virtual void ReleaseObjects() { // 18
        Note("release");
        for (Mesh* m : m_meshes) delete m;
        m_meshes.clear();
    }
    virtual ~Root() = default;

private:
    std::vector<Mesh*> m_meshes;
    std::vector<Shape*> m_shapes;
};

static_assert(sizeof(Position) == 12 && sizeof(Box) == 20, "record sizes");

Root g_root;

} // namespace

extern "C" {

// Export number 1 (by ordinal only).
Root* PeStandInEntry(PathLibHandler* handler) {
    Note("entry");
    g_handler = handler;
    return &g_root;
}

const char* StandInCallLog() { return g_log.c_str(); }
void StandInClearLog() { g_log.clear(); }
void StandInSetBadPaths(int on) { g_badPaths = on; }
void StandInForceEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int on) {
    g_forcedEdge[0] = x0;
    g_forcedEdge[1] = y0;
    g_forcedEdge[2] = x1;
    g_forcedEdge[3] = y1;
    g_forced = on;
}

} // extern "C"
