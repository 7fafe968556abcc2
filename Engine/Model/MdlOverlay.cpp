// The diagnostic overlays: shapes made from the model file once per geometry (collision hulls,
// pathing outlines, normals, the light marker) and from the animation data each time (bounds
// cylinders, sound ranges), joined into a second graphics model that follows the instance's
// transforms.
#include "Engine/Model/MdlOverlay.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexSets.h"

#include <cmath>
#include <cstring>

namespace {

// Shape vertices: position, normal, one texture-coordinate set.
struct Vertex {
    // Field order has to follow kVertexFormat, because Flush hands these records to GrGeosetCreate
    // as raw memory. Mesh always writes u and v as 0.
    float x, y, z, nx, ny, nz, u, v;
};
static_assert(sizeof(Vertex) == 32, "overlay vertex");
constexpr uint32_t kVertexFormat = GrFvfPosition | GrFvfNormal | GrFvfTexCoord0;
// A full batch is exactly 21845 triangles (3 * 21845 = 65535), so its highest index is 65534.
constexpr uint32_t kMaxVertices = 65535; // 16-bit indices
constexpr uint32_t kMaxHullPlanes = 256;

// A part's material: one of the default materials, or a solid material of the part's colour.
constexpr uint32_t kSolid = 0xFFFFFFFFu;

struct Part {
    // Ownership depends on the list: Cache closes the geosets in its own lists, BuildOverlay
    // closes the ones in its `fresh` list, and the model's own level geosets are only borrowed.
    HGrGeoset geoset;
    // Either an index for ModelDefaultMaterial or kSolid.
    uint32_t material;
    Color32 colour;
};

// The shapes of one geometry, per overlay type (types 7, 8 and 10 come from the animation data
// and are made each time).
struct Cache {
    // Set before a type is built and kept even when nothing came out of it, so a file that yields
    // no shapes is not read and logged again on each rebuild. Type 3 has no shapes of its own; it
    // draws the lists of 1 and 2.
    bool made[kModelOverlayLast + 1] = {};
    std::vector<Part> parts[kModelOverlayLast + 1];
    ~Cache() {
        for (auto& list : parts)
            for (Part& p : list)
                if (p.geoset != HGrGeoset::None) GrGeosetClose(p.geoset);
    }
};

Vector3 Add(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Scale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vector3 Unit(const Vector3& a) {
    const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // A zero-length or NaN vector becomes {0, 0, -1}, which is straight up here because z grows
    // downwards. Degenerate triangles and missing normals therefore still get a usable direction.
    return l > 0 ? Scale(a, 1 / l) : Vector3{0, 0, -1};
}
bool Finite(const Vector3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Collects two-sided triangles into geosets of at most 65535 vertices each.
class Mesh {
public:
    // `out` must outlive the mesh, since the last batch is appended by the destructor.
    Mesh(std::vector<Part>* out, uint32_t material, Color32 colour) : m_out(out), m_material(material), m_colour(colour) {}
    // The builders never call Flush themselves: their parts appear in the list when the Mesh goes
    // out of scope.
    ~Mesh() { Flush(); }
    void Triangle(const Vector3& a, const Vector3& b, const Vector3& c) {
        // One bad coordinate in the model file costs only the triangles that use it.
        if (!Finite(a) || !Finite(b) || !Finite(c)) return;
        // Flushing before the three vertices go in keeps a triangle within one geoset and its
        // indices within 16 bits.
        if (m_vertices.size() + 3 > kMaxVertices) Flush();
        // Corners (0,0,0), (1,0,0), (1,1,0) give the normal (0,0,1). Both sides of the triangle
        // share it.
        const Vector3 n = Unit(Cross(Sub(c, b), Sub(a, b)));
        const uint16_t first = uint16_t(m_vertices.size());
        for (const Vector3* p : {&a, &b, &c}) m_vertices.push_back({p->x, p->y, p->z, n.x, n.y, n.z, 0, 0});
        // The same three vertices are indexed in both windings, which makes the triangle visible
        // from either side without doubling the vertex count.
        for (uint16_t i : {0, 1, 2, 2, 1, 0}) m_indices.push_back(uint16_t(first + i));
    }
    // The corners must run around the outline, because the quad is split along the a-c diagonal.
    void Quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
        Triangle(a, b, c);
        Triangle(a, c, d);
    }
    // A thin sliver from p along a unit direction (a line the renderer can draw as triangles).
    void Line(const Vector3& p, const Vector3& direction, float length) {
        // The helper axis switches to x when the direction is nearly vertical; a cross product
        // with z would then be close to zero and give no reliable side.
        const Vector3 side = Unit(Cross(direction, std::fabs(direction.z) < 0.9f ? Vector3{0, 0, 1} : Vector3{1, 0, 0}));
        const Vector3 end = Add(p, Scale(direction, length));
        // The sliver starts as a point at p and is a quarter inch wide at its far end.
        Triangle(p, end, Add(end, Scale(side, 0.25f)));
    }
    void Flush() {
        if (!m_indices.empty()) {
            HGrGeoset g = GrGeosetCreate(uint32_t(m_vertices.size()), kVertexFormat, m_vertices.data(),
                                         uint32_t(m_indices.size()), m_indices.data(), 0);
            // A batch whose geoset cannot be created is dropped, and the vectors are cleared below
            // either way so that later triangles start from index 0 again.
            if (g != HGrGeoset::None) m_out->push_back({g, m_material, m_colour});
        }
        m_vertices.clear();
        m_indices.clear();
    }

private:
    std::vector<Part>* m_out;
    uint32_t m_material;
    Color32 m_colour;
    std::vector<Vertex> m_vertices;
    std::vector<uint16_t> m_indices;
};

// Creates the cache on first use. The texture state holds it as an untyped pointer, so it must be
// freed through ModelOverlayReleaseCache, which casts it back to Cache and so runs the destructor
// that closes the geosets.
Cache* CacheOf(ModelGeometry* g) {
    ModelGeometryTextures* t = ModelGeometryTexturesOf(g);
    if (!t->overlays) t->overlays = new Cache;
    return static_cast<Cache*>(t->overlays);
}

// Reinterprets the bits of a file word as a float; it is not a numeric conversion.
float F(uint32_t word) {
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// ---- Collision data ---------------------------------------------------------------------------

struct Collision {
    Array<ModelCollisionRecord> path;   // pathing vertices
    // Parallel arrays, one element per hull: its flags and its number of planes.
    Array<uint32_t> hullFlags, hullPlanes;
    Array<ModelCollisionRecord> planes; // the planes of all hulls in order
};

void ReadCollision(const ModelGeometry* g, Collision* c) {
    HFile f = ModelOpenCollisionFile(g->name.c_str(), nullptr);
    // The tables stay empty when the file does not open, and the builders then produce no parts.
    if (f == HFile::None) return;
    ModelReadCollisionTables(f, nullptr, nullptr, &c->path, nullptr);
    ModelReadCollisionGroups(f, &c->hullFlags, &c->hullPlanes, &c->planes);
    HandleClose(f);
}

// Type 1: one part per hull, its faces in the hull's colour.
void Hulls(const ModelGeometry* g, const Collision& c, std::vector<Part>* out) {
    uint32_t first = 0;
    for (uint32_t h = 0; h < c.hullFlags.Count(); ++h) {
        const uint32_t n = c.hullPlanes[h];
        // The 64-bit sum cannot wrap on a huge plane count. The loop stops instead of skipping the
        // hull, because the start of each later hull is the sum of the counts before it.
        if (uint64_t(first) + n > c.planes.Count()) break;
        std::vector<float> words(4ull * n);
        bool usable = true;
        for (uint32_t i = 0; i < n; ++i) {
            float* q = &words[4ull * i];
            for (int k = 0; k < 4; ++k) q[k] = F(c.planes[first + i].words[k]);
            const float l2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
            // The face clipping relies on unit normals, so a length more than 0.01 away from 1, or
            // a value that is not finite, rules out the whole hull.
            if (!std::isfinite(l2) || !std::isfinite(q[3]) || std::fabs(std::sqrt(l2) - 1) > 0.01f) usable = false;
        }
        const auto* planes = reinterpret_cast<const float(*)[4]>(words.data());
        // Advanced before the two skips below, so that a hull left out does not shift the planes
        // of the next one.
        first += n;
        // Every face is clipped by every other plane: a hull of more planes than any real one
        // would take too long to draw and is left out.
        if (n > kMaxHullPlanes) {
            LogPrintfA(LogProblem, "Model: collision hull %u of '%S' has %u planes; not drawn", unsigned(h),
                       MdlShownName(g->name.c_str()).c_str(), unsigned(n));
            continue;
        }
        if (!usable) {
            LogPrintfA(LogProblem, "Model: collision hull %u of '%S' has a plane without a unit normal; not drawn",
                       unsigned(h), MdlShownName(g->name.c_str()).c_str());
            continue;
        }
        // A mesh per hull, since a part carries a single colour.
        Mesh mesh(out, 8, ModelOverlayHullColour(c.hullFlags[h]));
        std::vector<Vector3> face;
        for (uint32_t i = 0; i < n; ++i) {
            ModelOverlayHullFace(planes, n, i, &face);
            // A fan around the first corner: four corners give the triangles (0,1,2) and (0,2,3).
            // An empty face adds nothing.
            for (size_t k = 2; k < face.size(); ++k) mesh.Triangle(face[0], face[k - 1], face[k]);
        }
    }
}

// The pathing outlines: runs of vertices, each ended by the contour-end flag (0x02).
struct PathPoint {
    Vector3 p;
    bool narrow; // vertex flag 0x01: a narrow passage
};
std::vector<std::vector<PathPoint>> Outlines(const Collision& c) {
    std::vector<std::vector<PathPoint>> outlines(1);
    for (uint32_t i = 0; i < c.path.Count(); ++i) {
        const ModelCollisionRecord& r = c.path[i];
        // The flags are the second-lowest byte of the first word: 0x0312 gives 0x03, a narrow
        // point that also ends its outline.
        const uint32_t flags = r.words[0] >> 8 & 0xFF;
        outlines.back().push_back({{F(r.words[1]), F(r.words[2]), F(r.words[3])}, (flags & 0x1) != 0});
        if (flags & 0x2) outlines.emplace_back();
    }
    // The last end flag leaves an empty outline behind, which is removed here. A final run without
    // an end flag is kept, and no vertices at all give no outlines.
    if (outlines.back().empty()) outlines.pop_back();
    return outlines;
}

// Type 2's walls: upright quads between consecutive points, 100 inches high, narrow ones 25
// inches high in a set of their own.
void Walls(const Collision& c, std::vector<Part>* out) {
    // Separate meshes because the two kinds use different default materials, 5 and 6.
    Mesh wide(out, 5, 0xFFFFFFFFu), narrow(out, 6, 0xFFFFFFFFu);
    for (const auto& outline : Outlines(c))
        for (size_t i = 1; i < outline.size(); ++i) {
            // The flag of the starting point decides the height of the whole segment. An outline
            // of a single point has no segment and gets no wall.
            const PathPoint& a = outline[i - 1];
            // Negative z is up, so the wall rises from the outline.
            const Vector3 up = {0, 0, a.narrow ? -25.0f : -100.0f};
            (a.narrow ? narrow : wide).Quad(a.p, outline[i].p, Add(outline[i].p, up), Add(a.p, up));
        }
}

// Type 4: a 40-inch square at each single point, ribbons 10 inches wide (5 when narrow) between
// consecutive points.
void Ribbons(const Collision& c, std::vector<Part>* out) {
    Mesh squares(out, 0, 0xFFFFFFFFu), wide(out, 1, 0xFFFFFFFFu), narrow(out, 2, 0xFFFFFFFFu);
    for (const auto& outline : Outlines(c)) {
        if (outline.size() == 1) {
            const Vector3& p = outline[0].p;
            // 20 inches to either side of the point.
            squares.Quad(Add(p, {-20, -20, 0}), Add(p, {20, -20, 0}), Add(p, {20, 20, 0}), Add(p, {-20, 20, 0}));
            continue;
        }
        for (size_t i = 1; i < outline.size(); ++i) {
            const PathPoint& a = outline[i - 1];
            const Vector3 along = Sub(outline[i].p, a.p);
            // The horizontal perpendicular, half the ribbon's width long: a wide segment along +x
            // gets the side (0, 5, 0) and so covers 5 inches on each side. Points that differ only
            // in z get a vertical side and a quad without area.
            const Vector3 side = Scale(Unit(Vector3{-along.y, along.x, 0}), a.narrow ? 2.5f : 5.0f);
            (a.narrow ? narrow : wide)
                .Quad(Sub(a.p, side), Sub(outline[i].p, side), Add(outline[i].p, side), Add(a.p, side));
        }
    }
}

// ---- Vertex directions ------------------------------------------------------------------------

Vector3 Unpack(uint32_t w) {
    // Maps a byte to about -1..1: 128 gives 0, 255 gives 1 and 0 gives about -1.008. Unit below
    // removes the overshoot.
    auto f = [](uint32_t b) { return (float(b) - 128.0f) / 127.0f; };
    return Unit({f(w >> 16 & 0xFF), f(w >> 8 & 0xFF), f(w & 0xFF)});
}

// Type 5: four-inch lines from every geoset vertex along its normal (or straight up without
// one), and along its tangent and binormal when it has them.
void Normals(const ModelGeometry* g, std::vector<Part>* out) {
    Mesh mesh(out, 3, 0xFFFFFFFFu);
    for (const ModelRecordRef& ref : g->geosetRecords) {
        const uint8_t* p = g->geosets.data() + ref.offset;
        MdlGeoset h;
        std::memcpy(&h, p, sizeof h);
        // The vertices follow the header and up to three lists of 16-bit indices. A level has a
        // list of its own only when its count differs from the level before it: counts 300, 300
        // and 120 put the vertices 600 + 240 bytes after the header.
        uint64_t at = sizeof h + 2ull * h.indexCount;
        if (h.level1Count != h.indexCount) at += 2ull * h.level1Count;
        if (h.level2Count != h.level1Count) at += 2ull * h.level2Count;
        const uint32_t size = GrFvfVertexSize(h.fvf);
        // Records without positions, or whose vertices would run past the end of the record, are
        // skipped; the 64-bit sum keeps large counts from wrapping.
        if (!(h.fvf & GrFvfPosition) || at + uint64_t(h.vertexCount) * size > ref.size) continue;
        // Copies the bytes instead of casting the pointer, because a record gives no guarantee of
        // float alignment.
        auto vec = [](const uint8_t* q) {
            Vector3 v;
            std::memcpy(&v, q, 12);
            return v;
        };
        for (uint32_t i = 0; i < h.vertexCount; ++i) {
            const uint8_t* v = p + at + uint64_t(i) * size;
            const Vector3 pos = vec(v + GrFvfItemOffset(h.fvf, GrFvfPosition));
            std::vector<Vector3> directions;
            if (h.fvf & GrFvfPackedFrame) {
                // The packed form holds three direction words in a row, and each gets a line.
                uint32_t w[3];
                std::memcpy(w, v + GrFvfItemOffset(h.fvf, GrFvfPackedFrame), 12);
                for (uint32_t k : w) directions.push_back(Unpack(k));
            } else {
                directions.push_back(h.fvf & GrFvfNormal ? Unit(vec(v + GrFvfItemOffset(h.fvf, GrFvfNormal)))
                                                         : Vector3{0, 0, -1});
                if (h.fvf & GrFvfTangent) directions.push_back(Unit(vec(v + GrFvfItemOffset(h.fvf, GrFvfTangent))));
                if (h.fvf & GrFvfBinormal) directions.push_back(Unit(vec(v + GrFvfItemOffset(h.fvf, GrFvfBinormal))));
            }
            for (const Vector3& d : directions) mesh.Line(pos, d, 4);
        }
    }
}

// Type 6: the same for the hit-test meshes, which carry positions only.
void HitMeshNormals(const ModelGeometry* g, std::vector<Part>* out) {
    Mesh mesh(out, 4, 0xFFFFFFFFu);
    for (const ModelRecordRef& ref : g->hitMeshRecords) {
        const uint8_t* p = g->hitMeshBytes.data() + ref.offset;
        if (ref.size < 8) continue;
        uint32_t ni, nv;
        std::memcpy(&ni, p, 4);
        std::memcpy(&nv, p + 4, 4);
        // Layout: two 32-bit counts, then ni 16-bit indices, then nv positions of 12 bytes. With
        // ni = 6 and nv = 4 the positions start at byte 20 and the record needs 68 bytes.
        const uint64_t at = 8 + 2ull * ni;
        if (at + 12ull * nv > ref.size) continue;
        for (uint32_t i = 0; i < nv; ++i) {
            Vector3 pos;
            std::memcpy(&pos, p + at + 12ull * i, 12);
            mesh.Line(pos, {0, 0, -1}, 4);
        }
    }
}

// ---- The shapes of a type ---------------------------------------------------------------------

const std::vector<Part>& Shapes(ModelGeometry* g, uint32_t type) {
    // Returns the cached list itself, building it on the first request. The geosets in it belong
    // to the cache, so callers must not close them.
    Cache* cache = CacheOf(g);
    std::vector<Part>& parts = cache->parts[type];
    if (cache->made[type]) return parts;
    cache->made[type] = true;
    Collision c;
    switch (type) {
    case 1:
        ReadCollision(g, &c);
        Hulls(g, c, &parts);
        break;
    case 2:
        ReadCollision(g, &c);
        Walls(c, &parts);
        break;
    case 4:
        ReadCollision(g, &c);
        Ribbons(c, &parts);
        break;
    case 5:
        Normals(g, &parts);
        break;
    case 6:
        HitMeshNormals(g, &parts);
        break;
    case 9:
        // One column at the model's origin, however many lights there are and wherever they stand.
        if (g->lightCount) {
            const float centre[2] = {0, 0}, z[2] = {-5000, 5000};
            HGrGeoset s = GrGeosetCreateCylinder(centre, z, 100, 30);
            if (s != HGrGeoset::None) parts.push_back({s, kSolid, 0xA8FFFF00u});
        }
        break;
    default:
        break;
    }
    return parts;
}

// The shapes made from the animation data (types 7, 8 and 10), new each time.
void AnimationShapes(const ModelInstance* m, uint32_t type, std::vector<Part>* out) {
    const ModelAnimationData& a = m->animation->data;
    if (type == 7 || type == 8) {
        // Type 7 shows bounds record 0 and type 8 record 1.
        const ModelBoundsRec& b = a.bounds[type - 7];
        // Written as !(radius > 0) so that NaN is rejected together with zero and negative values.
        if (!(b.radius > 0) || !std::isfinite(b.radius) || !std::isfinite(b.top) || !std::isfinite(b.bottom)) return;
        // Top and bottom are heights measured upwards while z grows downwards, so both are negated
        // and the top becomes the lower z: top 80, bottom 0 gives -80 to 0.
        const float centre[2] = {0, 0}, z[2] = {-b.top, -b.bottom};
        if (!(z[0] <= z[1])) return;
        HGrGeoset s = GrGeosetCreateCylinder(centre, z, b.radius, 30);
        if (s != HGrGeoset::None) out->push_back({s, kSolid, 0x80808080u});
        return;
    }
    if (type != 10 || a.chunk.empty() || !a.soundCount) return;
    // Sound effects: 18-byte records {order, name index, f32 range, three i16 position}.
    const uint64_t bodies = uint64_t(a.soundOffset) + 4ull * a.soundCount;
    // A table of 4 bytes per sound comes before the records. With soundOffset 100 and 3 sounds the
    // records start at 112 and the chunk must hold at least 166 bytes.
    if (bodies + 18ull * a.soundCount > a.chunk.size()) return;
    for (uint32_t i = 0; i < a.soundCount; ++i) {
        const uint8_t* r = a.chunk.data() + bodies + 18ull * i;
        float range;
        int16_t h[3];
        std::memcpy(&range, r + 8, 4);
        std::memcpy(h, r + 12, 6);
        const Vector3 p = {float(h[0]), float(h[1]), float(h[2])};
        HGrGeoset box = GrGeosetCreateBox({p.x - 5, p.y - 5, p.z - 5}, {p.x + 5, p.y + 5, p.z + 5});
        if (box != HGrGeoset::None) out->push_back({box, kSolid, 0xA80000FFu});
        // The box stays even when the range is unusable, so the sound's position can still be
        // seen.
        if (!std::isfinite(range) || range < 0) continue;
        const float centre[2] = {p.x, p.y}, z[2] = {p.z - 25, p.z + 25};
        // A range of 0 is drawn with a radius of 1080.
        HGrGeoset ring = GrGeosetCreateCylinder(centre, z, range == 0 ? 1080.0f : range, 30);
        if (ring != HGrGeoset::None) out->push_back({ring, kSolid, 0x7F00FF00u});
    }
}

// May be called when there is no overlay. It leaves overlayType alone, which lets
// ModelRebuildOverlay build the same type again.
void CloseOverlay(ModelInstance* m) {
    if (m->overlayGraphics != HGrModel::None) GrModelClose(m->overlayGraphics);
    m->overlayGraphics = HGrModel::None;
    m->flags &= ~kModelOverlay;
}

// Expects CloseOverlay to have run first, because overlayGraphics is overwritten without being
// closed. When nothing can be drawn, the instance is left without an overlay and without the flag.
void BuildOverlay(ModelInstance* m) {
    const uint32_t type = m->overlayType;
    if (type < kModelOverlayFirst || type > kModelOverlayLast || !m->geometry) return;
    std::vector<uintptr_t> geometries;
    std::vector<HGrMaterial> materials;
    std::vector<Color32> colours;
    // Solid materials made for this build, closed once the model has been created. Default
    // materials are not put here and are not closed.
    std::vector<HGrMaterial> owned;
    // The early returns come before the pushes, so the three arrays stay the same length and one
    // index describes one part.
    auto add = [&](const Part& p) {
        HGrMaterial mat;
        if (p.material == kSolid) {
            mat = GrMaterialCreateSolid(&p.colour, 0, 0);
            if (mat == HGrMaterial::None) return;
            owned.push_back(mat);
        } else {
            mat = ModelDefaultMaterial(p.material);
            if (mat == HGrMaterial::None) return;
        }
        geometries.push_back(static_cast<uintptr_t>(p.geoset));
        materials.push_back(mat);
        // A solid part has its colour in the material already, so its model colour is plain white.
        colours.push_back(p.material == kSolid ? 0xFFFFFFFFu : p.colour);
    };
    // Type 3 passes through this block and the next one, and so combines types 2 and 1.
    if (type == 2 || type == 3) {
        // The model's own geosets in translucent blue.
        if (const ModelGeometryGraphics* gg = ModelGeometryGraphicsOf(m->geometry))
            for (size_t i = 0; i < m->geometry->geosetRecords.size() && i < gg->levels.size(); ++i)
                if (gg->levels[i] != HGrGeoset::None) add({gg->levels[i], 7, 0xFFFFFFFFu});
        for (const Part& p : Shapes(m->geometry, 2)) add(p);
    }
    if (type == 1 || type == 3)
        for (const Part& p : Shapes(m->geometry, 1)) add(p);
    std::vector<Part> fresh;
    if (type == 7 || type == 8 || type == 10) {
        AnimationShapes(m, type, &fresh);
        for (const Part& p : fresh) add(p);
    } else if (type != 1 && type != 2 && type != 3) {
        for (const Part& p : Shapes(m->geometry, type)) add(p);
    }
    if (!geometries.empty()) {
        m->overlayGraphics = GrModelCreate(uint32_t(geometries.size()), geometries.data(), materials.data(), nullptr,
                                           colours.data());
    }
    for (HGrMaterial mat : owned) GrMaterialClose(mat);
    // Only the animation shapes are closed here; the cached ones are needed for the next build.
    for (Part& p : fresh) GrGeosetClose(p.geoset);
    if (m->overlayGraphics == HGrModel::None) return;
    m->flags |= kModelOverlay | kModelChanged;
    GrModelSetTag(m->overlayGraphics, FileIdFromName(m->geometry->name.c_str()) | 0xD0000000u);
}

} // namespace

void ModelOverlayReleaseCache(void* cache) {
    delete static_cast<Cache*>(cache);
}

// The first matching test wins, so the order matters: flags 3 gives green (0x6000FF00). The exact
// value 12 is tested before bit 0x4, which would otherwise claim it. Nonzero flags outside the low
// four bits give translucent black, while 0 gives opaque black.
Color32 ModelOverlayHullColour(uint32_t flags) {
    if (!flags) return 0xFF000000u;
    uint32_t rgb = 0;
    if (flags & 0x1)
        rgb = 0x00FF00;
    else if (flags & 0x2)
        rgb = 0x0000FF;
    else if (flags == 12)
        rgb = 207u << 16 | 96u << 8 | 96u;
    else if (flags & 0x4)
        rgb = 0xFFFF00;
    else if (flags & 0x8)
        rgb = 0x00FFFF;
    return 96u << 24 | rgb;
}

void ModelOverlayHullFace(const float (*planes)[4], uint32_t count, uint32_t index, std::vector<Vector3>* face) {
    face->clear();
    if (index >= count) return;
    struct D {
        double x, y, z;
    };
    const float* q = planes[index];
    const D n = {q[0], q[1], q[2]};
    // The point of the plane nearest the origin, valid because the normal has length 1: {0, 0, 1,
    // -10} gives (0, 0, 10).
    const D centre = {-q[3] * n.x, -q[3] * n.y, -q[3] * n.z};
    // Two axes in the plane.
    const D a = std::fabs(n.z) < 0.9 ? D{0, 0, 1} : D{1, 0, 0};
    // u is perpendicular to the normal and is scaled to length 1; v, the cross product of the
    // normal and u, then needs no scaling of its own.
    D u = {n.y * a.z - n.z * a.y, n.z * a.x - n.x * a.z, n.x * a.y - n.y * a.x};
    const double ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    if (!(ul > 0)) return;
    u = {u.x / ul, u.y / ul, u.z / ul};
    const D v = {n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
    // Half the side of the starting square. The clipping runs in double because floats near 100000
    // are already about 0.008 apart.
    constexpr double kHalf = 100000;
    std::vector<D> poly;
    const double corners[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (const auto& c : corners)
        poly.push_back({centre.x + kHalf * (c[0] * u.x + c[1] * v.x), centre.y + kHalf * (c[0] * u.y + c[1] * v.y),
                        centre.z + kHalf * (c[0] * u.z + c[1] * v.z)});
    // Keep the side of every other plane where a x + b y + c z + d <= 0.
    for (uint32_t j = 0; j < count && poly.size() >= 3; ++j) {
        // The face's own plane must be skipped: its corners lie at a distance of about 0, and
        // rounding could cut them away.
        if (j == index) continue;
        const float* p = planes[j];
        auto dist = [p](const D& x) { return p[0] * x.x + p[1] * x.y + p[2] * x.z + double(p[3]); };
        std::vector<D> kept;
        for (size_t k = 0; k < poly.size(); ++k) {
            const D& s = poly[k];
            const D& e = poly[(k + 1) % poly.size()];
            const double ds = dist(s), de = dist(e);
            // Corners exactly on the clipping plane count as inside.
            if (ds <= 0) kept.push_back(s);
            if ((ds <= 0) != (de <= 0)) {
                // Where the edge crosses the plane: distances -2 and 6 give t = 0.25. The divisor
                // is never zero, because one end is at or below 0 and the other is above it.
                const double t = ds / (ds - de);
                kept.push_back({s.x + t * (e.x - s.x), s.y + t * (e.y - s.y), s.z + t * (e.z - s.z)});
            }
        }
        poly.swap(kept);
    }
    // A plane that the others cut away completely ends here with `face` still empty.
    if (poly.size() < 3) return;
    for (const D& x : poly) face->push_back({float(x.x), float(x.y), float(x.z)});
}

void ModelRebuildOverlay(ModelInstance* m) {
    CloseOverlay(m);
    BuildOverlay(m);
}

// Stores the type even when it lies outside 1 to 10. Such a value, 0 for instance, just removes
// the current overlay.
void ModelSetOverlayEffect(HModel model, uint32_t overlayType) {
    ModelInstance* m = ModelFromHandle(model);
    CloseOverlay(m);
    m->overlayType = overlayType;
    BuildOverlay(m);
}
