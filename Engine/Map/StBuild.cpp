// The sight builder: occluders from the placed models of props and zones, sorted into a
// two-dimensional tree over the map, written as the Bloated Sight sections.
#include "Engine/Map/StApi.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Zones/ZnApi.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const char kSource[] = "StBuild";
constexpr uint32_t kLeafLimit = 5;

struct ModelEntry {
    HashLink link;
    const wchar_t* name;
    uint32_t opened;
    Array<SightModelHull*> hulls;
    bool verticesDone;
    std::vector<Vector3> vertices;
    int64_t setOffset;
    ~ModelEntry() {
        for (SightModelHull* h : hulls) delete h;
    }
};
struct ModelTraits {
    using Key = const wchar_t*;
    static uint32_t HashOf(const wchar_t* const& key) { return StrHashIW(key); }
    static bool Matches(const ModelEntry& e, const wchar_t* const& key) { return StrCompareIW(e.name, key) == 0; }
};

struct Occluder {
    ModelEntry* model;
    float rows[3][4];
    int32_t key;
    float minX, minY, maxX, maxY;
    int64_t index;
};

struct Node {
    std::unique_ptr<Node> lower, upper;
    uint32_t axis;
    float split;
    float minX, minY, maxX, maxY;
    std::vector<Occluder*> list;
    uint32_t offset;
};

void PutU32(Array<uint8_t>* out, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    MsChunkAppend(out, b, 4);
}
void PutF32(Array<uint8_t>* out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}
void SetU32(Array<uint8_t>* out, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = uint8_t(v >> (8 * i));
}

// The corner points of every hull of the model; empty when a hull keeps none.
void ComputeVertices(ModelEntry* m) {
    m->verticesDone = true;
    for (const SightModelHull* h : m->hulls) {
        const uint32_t n = h->planes.Count() / 4;
        const float* p = h->planes.Data();
        size_t kept = 0;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = i + 1; j < n; ++j)
                for (uint32_t k = j + 1; k < n; ++k) {
                    const float* a = p + 4 * i;
                    const float* b = p + 4 * j;
                    const float* c = p + 4 * k;
                    const double det = double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                                       double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                                       double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0]);
                    if (std::fabs(det) < 0.01) continue;
                    // Solve the three planes for n . x = -d (Cramer).
                    const double da = -a[3], db = -b[3], dc = -c[3];
                    const double x = (da * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                                      a[1] * (db * c[2] - double(b[2]) * dc) + a[2] * (db * c[1] - double(b[1]) * dc)) /
                                     det;
                    const double y = (a[0] * (db * c[2] - double(b[2]) * dc) - da * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                                      a[2] * (double(b[0]) * dc - db * c[0])) /
                                     det;
                    const double z = (a[0] * (double(b[1]) * dc - db * c[1]) - a[1] * (double(b[0]) * dc - db * c[0]) +
                                      da * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
                                     det;
                    bool inside = true;
                    for (uint32_t q = 0; q < n && inside; ++q) {
                        const float* e = p + 4 * q;
                        if (e[0] * x + e[1] * y + e[2] * z + e[3] > 0.01) inside = false;
                    }
                    if (inside) {
                        m->vertices.push_back({float(x), float(y), float(z)});
                        ++kept;
                    }
                }
        if (kept == 0) {
            m->vertices.clear();
            return;
        }
    }
}

float Area(float x0, float y0, float x1, float y1) { return (x1 - x0) * (y1 - y0); }

std::unique_ptr<Node> MakeNode(float x0, float y0, float x1, float y1, uint32_t axis) {
    auto n = std::make_unique<Node>();
    n->minX = x0, n->minY = y0, n->maxX = x1, n->maxY = y1;
    n->axis = axis;
    n->split = axis == 0 ? (x0 + x1) * 0.5f : (y0 + y1) * 0.5f;
    n->offset = 0;
    return n;
}

float MinOn(const Occluder* o, uint32_t axis) { return axis == 0 ? o->minX : o->minY; }
float MaxOn(const Occluder* o, uint32_t axis) { return axis == 0 ? o->maxX : o->maxY; }

void Place(Node* node, Occluder* o, std::vector<std::pair<Node*, Occluder*>>* work) {
    if (MinOn(o, node->axis) >= node->split) {
        work->push_back({node->upper.get(), o});
    } else if (MaxOn(o, node->axis) <= node->split) {
        work->push_back({node->lower.get(), o});
    } else {
        work->push_back({node->upper.get(), o});
        work->push_back({node->lower.get(), o});
    }
}

void Insert(Node* root, Occluder* first) {
    std::vector<std::pair<Node*, Occluder*>> work{{root, first}};
    while (!work.empty()) {
        Node* node = work.back().first;
        Occluder* o = work.back().second;
        work.pop_back();
        const float area = Area(node->minX, node->minY, node->maxX, node->maxY);
        const bool small = Area(o->minX, o->minY, o->maxX, o->maxY) <= area * 0.25f;
        if (small && (node->lower || node->list.size() >= kLeafLimit)) {
            if (!node->lower) {
                const uint32_t next = node->axis ^ 1;
                if (node->axis == 0) {
                    node->lower = MakeNode(node->minX, node->minY, node->split, node->maxY, next);
                    node->upper = MakeNode(node->split, node->minY, node->maxX, node->maxY, next);
                } else {
                    node->lower = MakeNode(node->minX, node->minY, node->maxX, node->split, next);
                    node->upper = MakeNode(node->minX, node->split, node->maxX, node->maxY, next);
                }
                std::vector<std::pair<Node*, Occluder*>> moved;
                for (Occluder* m : node->list) Place(node, m, &moved);
                node->list.clear();
                for (auto& mv : moved) mv.first->list.push_back(mv.second);
            }
            Place(node, o, &work);
        } else {
            node->list.push_back(o);
        }
    }
}

void PreOrder(Node* node, std::vector<Node*>* out) {
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        out->push_back(n);
        if (n->lower) stack.push_back(n->lower.get());
        if (n->upper) stack.push_back(n->upper.get());
    }
}

// The inverse of the affine rows; the rows unchanged when they cannot be inverted.
void Invert(const float m[3][4], float out[3][4]) {
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
                 h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (std::fabs(det) <= 1e-8) {
        std::memcpy(out, m, sizeof(float) * 12);
        return;
    }
    const double r[3][3] = {{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
                            {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
                            {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) out[row][col] = float(r[row][col]);
        out[row][3] = float(-(r[row][0] * m[0][3] + r[row][1] * m[1][3] + r[row][2] * m[2][3]));
    }
}

} // namespace

uint32_t SightReadModelHulls(const wchar_t* model, Array<SightModelHull*>* hulls) {
    uint32_t error = 0;
    HFile file = ModelOpenCollisionFile(model, &error);
    if (file == HFile::None) return 0;
    Array<uint32_t> types, counts;
    Array<ModelCollisionRecord> records;
    ModelReadCollisionGroups(file, &types, &counts, &records);
    HandleClose(file);
    uint32_t at = 0;
    for (uint32_t g = 0; g < types.Count() && g < counts.Count(); ++g) {
        if (counts[g] > records.Count() - at) break;
        auto* h = new SightModelHull;
        h->flags = types[g] & 0xF;
        for (uint32_t k = 0; k < counts[g]; ++k) {
            for (int w = 0; w < 4; ++w) {
                float f;
                std::memcpy(&f, &records[at + k].words[w], 4);
                h->planes.Add(f);
            }
        }
        at += counts[g];
        hulls->Add(h);
    }
    return 1;
}

void SightBuildSections(const Rect& rect, const SightSource* sources, uint32_t count, SightHullReader reader,
                        Array<uint8_t>* out) {
    std::vector<std::unique_ptr<ModelEntry>> models;
    Hash<ModelEntry, ModelTraits> byName;
    byName.Init(static_cast<uint32_t>(offsetof(ModelEntry, link)), 8);
    std::vector<std::unique_ptr<Occluder>> occluders;
    for (uint32_t s = 0; s < count; ++s) {
        const SightSource& src = sources[s];
        if (!src.model) continue;
        ModelEntry* m = byName.Find(src.model);
        if (!m) {
            models.push_back(std::make_unique<ModelEntry>());
            m = models.back().get();
            m->name = src.model;
            m->verticesDone = false;
            m->setOffset = -1;
            m->opened = reader(src.model, &m->hulls);
            byName.Add(m, ModelTraits::HashOf(src.model));
        }
        if (!m->opened || m->hulls.Count() == 0) continue;
        if (!m->verticesDone) ComputeVertices(m);
        if (m->vertices.empty()) continue;
        auto o = std::make_unique<Occluder>();
        o->model = m;
        o->key = src.key;
        o->index = -1;
        ModelPlacementMatrix(src.position, src.forward, src.up, src.scale, o->rows);
        bool first = true;
        for (const Vector3& v : m->vertices) {
            const float x = o->rows[0][0] * v.x + o->rows[0][1] * v.y + o->rows[0][2] * v.z + o->rows[0][3];
            const float y = o->rows[1][0] * v.x + o->rows[1][1] * v.y + o->rows[1][2] * v.z + o->rows[1][3];
            if (first || x < o->minX) o->minX = x;
            if (first || x > o->maxX) o->maxX = x;
            if (first || y < o->minY) o->minY = y;
            if (first || y > o->maxY) o->maxY = y;
            first = false;
        }
        occluders.push_back(std::move(o));
    }

    std::unique_ptr<Node> root = MakeNode(rect.left, rect.top, rect.right, rect.bottom, 0);
    for (auto& o : occluders) Insert(root.get(), o.get());
    std::vector<Node*> order;
    PreOrder(root.get(), &order);

    Array<uint8_t> hullBlock, occBlock, nodeBlock;
    hullBlock.SetStep(0x4000);
    uint32_t nextIndex = 0;
    for (Node* n : order)
        for (Occluder* o : n->list) {
            ModelEntry* m = o->model;
            if (m->setOffset < 0) {
                m->setOffset = hullBlock.Count();
                PutU32(&hullBlock, m->hulls.Count());
                const uint32_t table = hullBlock.Count();
                for (uint32_t h = 0; h < m->hulls.Count(); ++h) PutU32(&hullBlock, 0);
                for (uint32_t h = 0; h < m->hulls.Count(); ++h) {
                    SetU32(&hullBlock, table + 4 * h, hullBlock.Count());
                    const SightModelHull* hull = m->hulls[h];
                    PutU32(&hullBlock, hull->flags);
                    PutU32(&hullBlock, hull->planes.Count() / 4);
                    for (uint32_t k = 0; k < (hull->planes.Count() & ~3u); ++k) PutF32(&hullBlock, hull->planes[k]);
                }
            }
        }
    for (Node* n : order)
        for (Occluder* o : n->list) {
            if (o->index >= 0) continue;
            o->index = nextIndex++;
            PutU32(&occBlock, uint32_t(o->model->setOffset));
            float inv[3][4];
            Invert(o->rows, inv);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) PutF32(&occBlock, inv[r][c]);
            PutU32(&occBlock, uint32_t(o->key));
        }
    for (Node* n : order) {
        n->offset = nodeBlock.Count();
        PutU32(&nodeBlock, 0);
        PutU32(&nodeBlock, 0);
        PutF32(&nodeBlock, n->split);
        PutU32(&nodeBlock, uint32_t(n->list.size()));
        for (Occluder* o : n->list) PutU32(&nodeBlock, uint32_t(o->index));
    }
    for (Node* n : order)
        if (n->lower) {
            SetU32(&nodeBlock, n->offset, n->lower->offset);
            SetU32(&nodeBlock, n->offset + 4, n->upper->offset);
        }
    for (auto& m : models) byName.Remove(m.get());

    const Array<uint8_t>* blocks[3] = {&nodeBlock, &occBlock, &hullBlock};
    for (uint32_t tag = 0; tag < 3; ++tag) {
        MsChunkWrite(MsEncodingBloated, tag, blocks[tag]->Count(), nullptr, out);
        if (blocks[tag]->Count()) MsChunkAppend(out, blocks[tag]->Data(), blocks[tag]->Count());
    }
}

uint32_t SightBloat(const Rect& rect, const uint8_t* source, uint32_t size, const void* props, void* zones,
                    MsProgress*, Array<uint8_t>* out, SightHullReader reader) {
    if (!source || size < 8) return 0;
    uint32_t magic, version;
    std::memcpy(&magic, source, 4);
    std::memcpy(&version, source + 4, 4);
    if (magic != SightMagic || version != SightVersion) return 0;
    const uint8_t* cursor = source + 8;
    if (!MsChunkRead(MsEncodingStripped, &cursor, source + size, MsTagEndOfRun)) return 0;
    PutU32(out, SightMagic);
    PutU32(out, SightVersion);

    Array<PropSightRecord> records;
    if (props) Props::ExportForSight(static_cast<const Props*>(props), &records);
    Array<IZones::ExportRecord> instances;
    if (zones) ZonesExportInstances(static_cast<CZoneSystem*>(zones), 1, 0, &instances);
    std::vector<SightSource> sources;
    sources.reserve(records.Count() + instances.Count() + 128);
    for (const PropSightRecord& r : records) {
        if (r.flags & 0x80) continue;
        sources.push_back({r.model,
                           {r.position[0], r.position[1], r.position[2]},
                           {r.forward[0], r.forward[1], r.forward[2]},
                           {r.up[0], r.up[1], r.up[2]},
                           r.scale,
                           r.key});
    }
    for (const IZones::ExportRecord& r : instances) sources.push_back({r.name, r.position, {0, 1, 0}, r.up, r.scale, -1});
    SightBuildSections(rect, sources.data(), uint32_t(sources.size()), reader, out);
    MsChunkWrite(MsEncodingBloated, MsTagEndOfRun, 0, nullptr, out);
    return 1;
}

uint32_t SightChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t*,
                         MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out) {
    if (target != MsEncodingBloated) return 1; // copied unchanged
    if (form == MapFormServer)
        EdErrorAssertFailed("Only servers can bloat server maps", kSource, __LINE__);
    if (!data || !size) return 0;
    if (!SightBloat(context->params.rect, data, size, context->props, context->zones, progress, out)) {
        LogReport(LogProblem, kSource, __LINE__, "Sight chunk refused: wrong magic or version, or no end section");
        return 0;
    }
    return 1;
}
