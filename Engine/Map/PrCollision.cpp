// The props' pathing shapes: model pathing data placed in the world at bloat time, and the
// imported sections handed to the path build.
#include "Engine/Map/PrApi.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Services/MsPathPack.h"

#include <cmath>
#include <cstring>
#include <cwctype>

namespace IProps {

namespace {

const char kSource[] = "Props";

} // namespace

// Looks the model up by lower-case name and reads its file only on the first request. Failures are
// cached too, as an entry with count 0 and radius 0, so a missing file is probed once. The
// returned pointer goes into the shared vertex array and may be invalid after the next Get that
// adds vertices.
void PropPathCache::Get(const wchar_t* name, uint32_t* count, const ModelPathVertex** first, float* radius) {
    std::wstring key(name);
    for (wchar_t& c : key) c = wchar_t(std::towlower(c));
    auto found = m_entries.find(key);
    if (found == m_entries.end()) {
        if (m_vertices.Step() < 65536) m_vertices.SetStep(65536);
        m_bounds.SetStep(16);
        const FileId id = FileIdFromName(name);
        // The entry stores a start index rather than a pointer because the array grows. With 300
        // vertices already held and a model of 40, first is 300 and count becomes 40.
        Entry e{m_vertices.Count(), 0, 0.0f};
        // A model the archive does not hold contributes no pathing; the bloat goes on and the
        // path map's stale flag tells the difference later.
        if (id && !FileExistsId(HArchive::None, id, 0)) {
            LogPrintfA(LogProblem, "Prop FileExists: %08x", unsigned(id));
        } else if (HFile f = ModelOpenCollisionFile(name, nullptr); f != HFile::None) {
            // The bounds array is reused between models, so the previous model's records have to
            // go first.
            m_bounds.Truncate(0);
            Array<ModelCollisionRecord> records;
            ModelReadCollisionTables(f, nullptr, nullptr, &records, &m_bounds);
            HandleClose(reinterpret_cast<HandleRecord*>(f));
            for (uint32_t i = 0; i < records.Count(); ++i) {
                ModelPathVertex v;
                static_assert(sizeof v == sizeof records[i], "one collision record per vertex");
                std::memcpy(&v, &records[i], sizeof v);
                m_vertices.Add(v);
            }
            e.count = m_vertices.Count() - e.first;
            if (m_bounds.Count()) {
                // Prefers the first record whose word 0 is 0 and falls back to the last one.
                // Leading words 3, 0, 5 pick the second record; 3, 5 pick the last.
                const ModelCollisionRecord* pick = &m_bounds.Last();
                for (uint32_t i = 0; i < m_bounds.Count(); ++i)
                    if (m_bounds[i].words[0] == 0) {
                        pick = &m_bounds[i];
                        break;
                    }
                // Word 1 holds the bits of a float, hence the byte copy. Infinity or NaN from a
                // broken file becomes 0 before it is cached.
                std::memcpy(&e.radius, &pick->words[1], 4);
                if (!std::isfinite(e.radius)) e.radius = 0.0f;
            }
        }
        found = m_entries.emplace(std::move(key), e).first;
    }
    const Entry& e = found->second;
    *count = e.count;
    *first = e.count ? m_vertices.Data() + e.first : nullptr;
    *radius = e.radius;
}

// Keeps s, then skips followers as long as each lies close to the line from s to its own
// successor. The first vertex that fails the test becomes the next s. The last vertex is always
// kept, since it has no successor to form a line with.
void PropPathMergeCollinear(const ModelPathVertex* in, uint32_t count, Array<ModelPathVertex>* out) {
    uint32_t i = 0;
    while (i < count) {
        const ModelPathVertex& s = in[i];
        out->Add(s);
        ++i;
        // A vertex with either low flag bit set does not start a run, so its follower is kept as
        // well.
        if (s.flags & 0x03) continue;
        while (i + 1 < count) {
            const ModelPathVertex& c = in[i];
            const ModelPathVertex& n = in[i + 1];
            if ((c.flags & 0x02) || c.flags != s.flags || c.plane != s.plane || c.link != s.link) break;
            // Distance of c from the line s-n: the line normal from the two points.
            float nx = -(n.y - s.y), ny = n.x - s.x;
            float lenSq = nx * nx + ny * ny;
            // When s and n coincide there is no line to measure against. The negated comparisons
            // here and below also stop the run on NaN.
            if (!(lenSq > 0.0f)) break;
            // Replaces the squared length with its inverse square root, so the product below is a
            // true distance. For s (0,0), c (10,1), n (20,0) the normal is (0,20) and d is 20 / 20
            // = 1, so c is dropped; at (10,3) d is 3 and c stays. This is measured in model units,
            // before the prop's scale.
            MathFastInvSqrt(&lenSq);
            const float d = std::fabs(((c.x - s.x) * nx + (c.y - s.y) * ny) * lenSq);
            if (!(d < 2.0f)) break;
            ++i;
        }
    }
}

// Turns the model's y axis onto the forward direction (fx, fy), then scales and moves it. Forward
// (0,1) leaves a point unturned; forward (1,0) takes (10,0) to (0,-10). The prop's up vector plays
// no part, and z is scaled and shifted but not rounded.
Vector3 PropPathTransform(const ModelPathVertex& v, float fx, float fy, float scale, const Vector3& position) {
    const float x = (v.x * fy + v.y * fx) * scale + position.x;
    const float y = (v.y * fy - v.x * fx) * scale + position.y;
    const auto round = [](float f) {
        // Outside the base library's rounding range (only from broken files) the value is held.
        if (!(f >= -2097151.0f && f <= 2097151.0f)) return f != f ? 0.0f : (f < 0 ? -2097151.0f : 2097151.0f);
        return float(MathRound(f));
    };
    return {round(x), round(y), scale * v.z + position.z};
}

PropPathBuilder::PropPathBuilder() {
    m_planeTable.SetStep(65536);
    m_planeVertices.SetStep(65536);
    m_ground.SetStep(65536);
    m_scratch.SetStep(16);
    // Entry 0 stands for the ground, so prop planes start at 1 and a global plane number indexes
    // the table directly.
    m_planeTable.Add(0);
}

// Renumbers the model's own planes and links into the global ranges by adding the current bases,
// which move on only after the whole model is placed. Number 0 keeps its meaning of ground or no
// link.
void PropPathBuilder::AddShapes(const ModelPathVertex* model, uint32_t count, float fx, float fy,
                                const Vector3& position, float scale, uint32_t index) {
    // The merge appends, so leftovers from another prop would be placed again here; the scratch
    // array is emptied at the end for the same reason.
    ED_ASSERT(m_scratch.Count() == 0, kSource, 400);
    PropPathMergeCollinear(model, count, &m_scratch);
    // Transformed x and y are always finite, so the first vertex can never match this start value.
    Vector3 previous{INFINITY, INFINITY, INFINITY};
    uint32_t previousPlane = 255, previousEnd = 0;
    uint32_t largestPlane = 0, largestLink = 0;
    for (uint32_t i = 0; i < m_scratch.Count(); ++i) {
        const ModelPathVertex& v = m_scratch[i];
        const Vector3 p = PropPathTransform(v, fx, fy, scale, position);
        if (p.x == previous.x && p.y == previous.y && p.z == previous.z && v.plane == previousPlane && !previousEnd)
            continue;
        PropPathVertex out{};
        out.x = p.x, out.y = p.y, out.z = p.z;
        out.plane = v.plane ? v.plane + m_planeBase : 0;
        out.flags = v.flags | (v.link ? 0x04u : 0u);
        out.link = v.link ? uint16_t(v.link + m_linkBase) : 0;
        out.linkPlane = v.link && v.linkPlane ? uint16_t(v.linkPlane + m_planeBase) : 0;
        (v.plane ? m_planeVertices : m_ground).Add(out);
        previous = p;
        previousPlane = v.plane;
        previousEnd = v.flags & 0x02;
        if (v.plane > largestPlane) largestPlane = v.plane;
        if (v.link > largestLink) largestLink = v.link;
    }
    // With a base of 4 and a largest link of 2 the base becomes 6, and link 1 of the next model is
    // numbered 7.
    m_linkBase += largestLink;
    if (largestPlane > 0) {
        // With a base of 5 and a largest plane of 3, end is 9: entries 6 to 8 receive this prop's
        // index and the base becomes 8. Plane numbers the model skips are filled too.
        const uint32_t end = m_planeBase + 1 + largestPlane;
        m_planeTable.Extend(end, true);
        for (uint32_t p = m_planeBase + 1; p < end; ++p) m_planeTable[p] = uint16_t(index);
        m_planeBase += largestPlane;
    }
    m_scratch.Truncate(0);
}

// Blocker points are already absolute and go straight to the ground list. They and the radius are
// written even for a prop flagged PropNoPathing; the flag holds back only the model's shapes.
void PropPathBuilder::AddProp(PropRecord* record, const uint8_t* blockers, uint32_t index, const wchar_t* name) {
    uint32_t count = 0;
    const ModelPathVertex* first = nullptr;
    float radius = 0.0f;
    m_cache.Get(name, &count, &first, &radius);
    if (record->blockers) {
        for (uint32_t k = 0; k < record->blockers; ++k) {
            float p[2];
            std::memcpy(p, blockers + 8u * k, 8);
            m_ground.Add(PropPathVertex{p[0], p[1], 0.0f, 0, 0, 0, 0});
        }
        // Ends the outline, so that the next vertices added to the ground list do not join these
        // blockers.
        m_ground.Last().flags = 2;
    }
    record->radius = radius * record->scale;
    if (count && !(record->flags & PropNoPathing))
        AddShapes(first, count, record->forward[0], record->forward[1],
                  {record->position[0], record->position[1], record->position[2]}, record->scale, index);
}

// Walks the variable-length records, then copies the collected lists out. The members are not
// reset, so a second Run on the same builder would deliver the first one's shapes again. Vertices
// and planes are replaced, whereas linkEdges is appended to.
uint32_t PropPathBuilder::Run(uint32_t count, uint32_t size, uint8_t* records, const wchar_t* deps,
                              MsProgress* progress, Array<PropPathVertex>* vertices, Array<uint16_t>* planes,
                              Array<Vector3>* linkEdges) {
    MsPathPack names(deps, 0xFFFFFFFFu);
    if (count > 0 && names.Count() == 0) return 0;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Offset never passes size, so these unsigned subtractions cannot wrap. With size 100, a
        // first record with one blocker takes 56 bytes; the 44 left are too few for a second
        // record and the run fails.
        if (size - offset < sizeof(PropRecord)) return 0;
        PropRecord r;
        std::memcpy(&r, records + offset, sizeof r);
        const uint32_t blockerBytes = 8u * r.blockers;
        if (size - offset - sizeof(PropRecord) < blockerBytes) return 0;
        const wchar_t* name = r.model < names.Count() ? names.FileName(r.model, "Props") : nullptr;
        if (!name) return 0;
        AddProp(&r, records + offset + sizeof r, i, name);
        // AddProp worked on a copy, as the packed record may be unaligned; this puts the computed
        // radius back into the caller's bytes.
        std::memcpy(records + offset, &r, sizeof r);
        offset += sizeof(PropRecord) + blockerBytes;
        if (progress) {
            progress->Push(1.0f / float(count));
            progress->Pop();
            progress->Report(0);
        }
    }
    vertices->Truncate(0);
    for (uint32_t i = 0; i < m_ground.Count(); ++i) vertices->Add(m_ground[i]);
    for (uint32_t i = 0; i < m_planeVertices.Count(); ++i) vertices->Add(m_planeVertices[i]);
    planes->Truncate(0);
    for (uint32_t i = 0; i < m_planeTable.Count(); ++i) planes->Add(m_planeTable[i]);
    // Only ground vertices yield link edges, each from a linked vertex to the one after it.
    // Testing i + 1 rather than Count() - 1 avoids unsigned wrap on an empty list.
    for (uint32_t i = 0; i + 1 < m_ground.Count(); ++i) {
        if (!(m_ground[i].flags & 0x04)) continue;
        const PropPathVertex& a = m_ground[i];
        const PropPathVertex& b = m_ground[i + 1];
        linkEdges->Add({a.x, a.y, a.z});
        linkEdges->Add({b.x, b.y, b.z});
    }
    return 1;
}

} // namespace IProps

// Maps a global plane number to a prop index. Entry 0 reads as 0 but means the ground, not prop 0.
// The array stays owned by the Props object.
const uint16_t* Props::GetPlaneTable(const Props* props, uint32_t* count) {
    ED_ASSERT(props != nullptr && count != nullptr, "Props", 450);
    *count = props->m_planeTable.Count();
    return props->m_planeTable.Data();
}

// Appends copies without clearing, so the caller's earlier contents stay in front.
void Props::AppendPathing(const Props* props, Array<PropPathVertex>* vertices, Array<PropPoint2>* points) {
    ED_ASSERT(props != nullptr && vertices != nullptr && points != nullptr, "Props", 455);
    for (uint32_t i = 0; i < props->m_pathVertices.Count(); ++i) vertices->Add(props->m_pathVertices[i]);
    for (uint32_t i = 0; i < props->m_linkPoints.Count(); ++i) points->Add(props->m_linkPoints[i]);
}
