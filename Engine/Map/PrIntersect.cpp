// The prop queries: plane altitude, bounding cylinder, model and pathing-surface rays, and the
// export for the sight-line builder.
#include "Engine/Map/PrApi.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"

#include <cmath>

using IProps::Prop;

namespace {

// Answers height and ray queries about props and exports them as flat records for the sight-line
// builder. Some queries take one prop by index, while IntersectVisible walks the props in m_listA.
// Models are built lazily, so the queries that need one report no hit while it is missing; the
// bounding cylinder works from the sizes in the shared model info instead. Distances are passed by
// pointer and updated in place.
const char kSource[] = "Props";

} // namespace

uint32_t Props::QueryPlaneAltitude(const Props* props, uint32_t index, uint32_t plane, const Vector3& point,
                                   float radius, float* altitude) {
    ED_ASSERT(props != nullptr && altitude != nullptr && index < props->m_props.Count(), kSource, 700);
    *altitude = 0.0f;
    const Prop* prop = props->m_props[index];
    if (prop->model == HModel::None) return 0;
    // The caller's plane numbers are shifted by one for the model call: plane 0 is asked for as 1.
    return ModelProbeHeight(prop->model, point, plane + 1, radius, altitude);
}

// Tests a ray against the upright cylinder around the prop. On entry *length is the reach of the
// ray, on a hit it becomes the distance found, and on a miss it is left alone.
uint32_t Props::IntersectBounds(const Props* props, uint32_t index, const Vector3& start, const Vector3& direction,
                                float* length) {
    ED_ASSERT(props != nullptr && length != nullptr && index < props->m_props.Count(), kSource, 710);
    const float L = *length;
    // Written as a negated comparison so that NaN is turned away along with reaches under 0.1.
    if (!(L >= 0.1f)) return 0;
    const Prop* prop = props->m_props[index];
    const float s = prop->scale;
    const MathCircle circle{prop->position.x, prop->position.y, prop->info->radius * s};
    // Up is negative z, so z1 is the top of the cylinder and z2 the bottom. With z -100, scale 2,
    // heightA 50 and heightB 0 they are -200 and -100.
    const float z1 = prop->position.z - prop->info->heightA * s;
    const float z2 = prop->position.z - prop->info->heightB * s;
    float t0 = 0.0f, t1 = 0.0f;
    if (!MathSegmentCircle2(circle, {start.x, start.y}, {direction.x * L, direction.y * L}, &t0, &t1)) return 0;
    const float za = start.z + direction.z * L * t0;
    const float zb = start.z + direction.z * L * t1;
    // The path between the two circle crossings is straight, so it misses only if both ends lie
    // above the top or both below the bottom. One that enters above and leaves below is a hit.
    if (za <= z1 && zb <= z1) return 0;
    if (za >= z2 && zb >= z2) return 0;
    // The result is the horizontal distance to the circle crossing, not the distance along the
    // ray: direction (0.6, 0, 0.8), reach 100 and t0 0.5 give 30, not 50.
    const float dx = direction.x * L * t0, dy = direction.y * L * t0;
    float d = dx * dx + dy * dy;
    if (d > 0.0f) MathFastSqrt(&d);
    *length = d;
    return 1;
}

uint32_t Props::IntersectModel(const Props* props, uint32_t index, const Vector3& start, const Vector3& direction,
                               float* distance) {
    ED_ASSERT(props != nullptr && distance != nullptr && index < props->m_props.Count(), kSource, 720);
    const Prop* prop = props->m_props[index];
    // The range first and count in m_drawHandles is used only if it was recorded for the current
    // frame; a stale one could point at other props' handles.
    if (prop->model == HModel::None || prop->count == 0 || prop->frame != props->m_frame) return 0;
    uint32_t hit = 0;
    for (uint32_t k = 0; k < prop->count; ++k)
        hit |= GrModelIntersect(props->m_drawHandles[prop->first + k], start, direction, 0.0f, distance, 0);
    return hit;
}

uint32_t Props::IntersectVisible(const Props* props, const Vector3& start, const Vector3& direction, float* distance,
                                 uint32_t* index, uint32_t* plane) {
    ED_ASSERT(props != nullptr && distance != nullptr && index != nullptr && plane != nullptr, kSource, 730);
    *index = 0;
    *plane = 0;
    uint32_t found = 0;
    for (uint32_t i = 0; i < props->m_listA.Count(); ++i) {
        const Prop* prop = props->m_listA[i];
        if (prop->model == HModel::None) continue;
        uint32_t mesh = 0;
        // The last hit in list order sets index and plane. The same distance is handed from model
        // to model, so getting the nearest prop depends on ModelProbeRay honouring and shortening
        // it.
        if (ModelProbeRay(prop->model, start, direction, 0.0f, distance, &mesh)) {
            *index = prop->index;
            *plane = mesh;
            found = 1;
        }
    }
    return found;
}

void Props::ExportForSight(const Props* props, Array<PropSightRecord>* out) {
    ED_ASSERT(props != nullptr && out != nullptr, kSource, 740);
    for (uint32_t i = 0; i < props->m_props.Count(); ++i) {
        const Prop* prop = props->m_props[i];
        if (!prop) continue;
        PropSightRecord r;
        // Points into the prop's model info, so the records must not outlive the Props object.
        r.model = prop->info->name.c_str();
        r.position[0] = prop->position.x, r.position[1] = prop->position.y, r.position[2] = prop->position.z;
        r.forward[0] = prop->forward.x, r.forward[1] = prop->forward.y, r.forward[2] = prop->forward.z;
        r.up[0] = prop->up.x, r.up[1] = prop->up.y, r.up[2] = prop->up.z;
        r.scale = prop->scale;
        // Imported keys are 16-bit, so -1 cannot clash with a real one.
        r.key = prop->key ? int32_t(prop->key->key) : -1;
        r.flags = prop->flags;
        r.index = prop->index;
        out->Add(r);
    }
}
