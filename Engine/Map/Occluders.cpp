// The occluder set, its two-pivot tree and the gathering.
#include "Engine/Map/OccludersApi.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"

namespace {

const char kSource[] = "Occluders";

float Dist2(const Vector3& a, const Vector3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

float FastRoot(float v) {
    MathFastSqrt(&v);
    return v;
}

// Frees everything below the node but not the node itself, since the root is a member of the set.
// The occluders that the nodes point to are left alone.
void FreeChildren(OccluderNode* node) {
    if (!node) return;
    for (OccluderNode* child : {node->left, node->right}) {
        if (!child) continue;
        FreeChildren(child);
        delete child;
    }
    node->left = node->right = nullptr;
}

// The first two occluders to reach a node become its pivots. Later ones go down on the side of the
// nearer pivot, ties to b, and widen that pivot's radius on the way, so the radius covers every
// centroid below that side.
void Insert(OccluderNode* node, const Occluder* p) {
    for (;;) {
        if (!node->a) {
            node->a = p;
            return;
        }
        if (!node->b) {
            node->b = p;
            return;
        }
        const float dA2 = Dist2(p->centroid, node->a->centroid), dB2 = Dist2(p->centroid, node->b->centroid);
        if (dA2 >= dB2) {
            if (!node->right) node->right = new OccluderNode();
            // Compared as squares, so a root is taken only when the radius grows.
            if (dB2 > node->radiusB * node->radiusB) node->radiusB = FastRoot(dB2);
            node = node->right;
        } else {
            if (!node->left) node->left = new OccluderNode();
            if (dA2 > node->radiusA * node->radiusA) node->radiusA = FastRoot(dA2);
            node = node->left;
        }
    }
}

void Query(const OccluderNode* node, const Vector3& q, float r, Array<Vector3>* out, uint32_t* count) {
    const Occluder* pivots[2] = {node->a, node->b};
    const OccluderNode* children[2] = {node->left, node->right};
    const float radii[2] = {node->radiusA, node->radiusB};
    for (uint32_t k = 0; k < 2; ++k) {
        const Occluder* p = pivots[k];
        if (!p) continue;
        const float d2 = Dist2(p->centroid, q);
        // Only the centroid is tested, with the limit included; an occluder is taken whole or not
        // at all. The count goes up per occluder, while the list receives its vertices.
        if (r * r >= d2) {
            for (uint32_t i = 0; i < p->vertices.Count(); ++i) out->Add(p->vertices[i]);
            ++*count;
        }
        // By the triangle inequality no centroid below can be in range if the pivot is farther
        // than both radii together. With r 20000 and a side radius of 10000, a pivot 50000 away
        // ends the search on that side.
        if (children[k] && r + radii[k] >= FastRoot(d2)) Query(children[k], q, r, out, count);
    }
}

} // namespace

OccluderSet* OccludersCreate() { return new OccluderSet(); }

void OccludersDestroy(OccluderSet* set) {
    if (!set) return;
    // The set owns the occluders and their display models. The tree only points at them, so they
    // are freed from the list.
    for (uint32_t i = 0; i < set->occluders.Count(); ++i) {
        Occluder* o = set->occluders[i];
        if (o->display != HGrModel::None) GrModelClose(o->display);
        delete o;
    }
    FreeChildren(&set->root);
    delete set;
}

// The vertices are copied, so the caller keeps its array. With a count of 0 the centroid stays at
// the origin.
void OccludersAdd(OccluderSet* set, uint32_t value, uint32_t count, const Vector3* vertices) {
    ED_ASSERT(set != nullptr && (count == 0 || vertices != nullptr), kSource, 80);
    auto* o = new Occluder();
    o->value = value;
    Vector3 sum{0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < count; ++i) {
        o->vertices.Add(vertices[i]);
        sum.x += vertices[i].x;
        sum.y += vertices[i].y;
        sum.z += vertices[i].z;
    }
    if (count) o->centroid = Vector3{sum.x / float(count), sum.y / float(count), sum.z / float(count)};
    set->occluders.Add(o);
    // The tree is not touched here. The next gather rebuilds it once, however many occluders were
    // added.
    set->rebuild = 1;
}

void OccludersRebuildTree(OccluderSet* set) {
    ED_ASSERT(set != nullptr, kSource, 100);
    set->rebuild = 0;
    FreeChildren(&set->root);
    // The old pivots and radii must go too, and only after the children are freed, since the root
    // holds the only pointers to them.
    set->root = OccluderNode{};
    for (uint32_t i = 0; i < set->occluders.Count(); ++i) Insert(&set->root, set->occluders[i]);
}

void OccludersGather(OccluderSet* set, const Vector3& point, Array<Vector3>* vertices, uint32_t* count) {
    ED_ASSERT(set != nullptr && vertices != nullptr && count != nullptr, kSource, 110);
    *count = 0;
    // Rebuilding first brings in occluders added since the last gather. The vertex list is
    // appended to, not cleared.
    if (set->rebuild) OccludersRebuildTree(set);
    Query(&set->root, point, OccludersGatherRadius, vertices, count);
}

void OccludersAddDisplayModels(const OccluderSet* set, Array<HGrModel>* list) {
    ED_ASSERT(set != nullptr && list != nullptr, kSource, 120);
    if (!set->display) return;
    for (uint32_t i = 0; i < set->occluders.Count(); ++i)
        if (set->occluders[i]->display != HGrModel::None) list->Add(set->occluders[i]->display);
}
