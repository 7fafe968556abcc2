// The Props object and its props: construction, placing, lazy model building, destruction.
#include "Engine/Map/PrApi.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapQuery.h"

#include <cmath>
#include <cwctype>
#include <new>

using IProps::Prop;
using IProps::PropModelInfo;

namespace {

// Manages a prop from creation to destruction. CreateProp allocates it, appends it to m_props and
// places it either in m_global or in the partition, with no model yet. BuildModel later creates
// the model, measures it and places the prop again with the measured radius. Props with the same
// model name share one PropModelInfo, so the first successful build supplies the bounds for all of
// them.
const char kSource[] = "Props";
constexpr uint32_t kPartitionN = 16;
constexpr float kCellUnits = 1536.0f;
uint32_t g_rangeLevel = 1;

std::wstring LowerName(const wchar_t* name) {
    std::wstring s(name ? name : L"");
    for (wchar_t& c : s) c = wchar_t(std::towlower(c));
    return s;
}

} // namespace

void PropsSetRangeLevel(uint32_t level) {
    g_rangeLevel = level ? level : 1;
}

// Level 1 gives 21504; level 2 would give 43008 and is capped at 36864, as are all higher levels.
float PropsGetMaxRange() {
    const float r = float(g_rangeLevel) * 21504.0f;
    return r < 36864.0f ? r : 36864.0f;
}

Props::Props() : m_partition(0) {
    m_props.SetStep(64);
    m_colorAdjusts.SetStep(10);
    // Entry 0 is a filler, here and in m_textureCallbacks, because BuildModel takes a zero value
    // in the prop to mean none.
    m_colorAdjusts.Add(PropColorAdjust{});
    m_textureCallbacks.SetStep(32);
    m_textureCallbacks.Add(PropTextureCallback{});
    m_global.SetStep(64);
    m_listA.SetStep(64);
    m_listB.SetStep(64);
    m_drawHandles.SetStep(64);
    m_pathVertices.SetStep(10);
    m_planeTable.SetStep(128);
    // Read once, at construction: PropsSetRangeLevel changes only the global level, not objects
    // that already exist.
    m_drawRange = PropsGetMaxRange();
    // The range in cells, rounded up: 21504 / 1536 is 14, and the cap of 36864 gives 24.
    m_gatherRadius = uint32_t(std::ceil(m_drawRange / kCellUnits));
    m_postProcTexture = PostProcGetTarget(3);
}

Props::~Props() {
    for (uint32_t i = 0; i < m_props.Count(); ++i)
        if (m_props[i]) DestroyProp(m_props[i]);
    m_props.Truncate(0);
}

uint32_t Props::ConfigurePartition(const Rect& mapRect) {
    if (!CPartition::BoundsFit(mapRect, kPartitionN)) {
        LogPrintfA(LogProblem, "Props: the map rectangle (%g, %g, %g, %g) does not fit a partition", mapRect.left,
                   mapRect.top, mapRect.right, mapRect.bottom);
        return 0;
    }
    m_partition.SetBounds(mapRect, kPartitionN);
    return 1;
}

Props* Props::Create(const Rect& mapRect) {
    // A rectangle that fits no partition is logged; the object then keeps only its props
    // flagged 0x02 in view.
    Props* props = new (std::nothrow) Props();
    if (props) props->ConfigurePartition(mapRect);
    return props;
}

void Props::Destroy(Props* props) {
    ED_ASSERT(props != nullptr, kSource, 100);
    delete props;
}

// Finds or adds the shared info for a model name. The lookup ignores case, but the info keeps the
// spelling it was first given. The returned pointer stays good as the map grows, because the map
// holds the info through a unique_ptr.
PropModelInfo* Props::ModelInfo(const wchar_t* name) {
    std::wstring key = LowerName(name);
    auto found = m_infos.find(key);
    if (found != m_infos.end()) return found->second.get();
    auto info = std::make_unique<PropModelInfo>();
    info->name = name;
    PropModelInfo* result = info.get();
    m_infos.emplace(std::move(key), std::move(info));
    return result;
}

Prop* Props::CreateProp(const PropRecord& record, const wchar_t* modelName) {
    // The prop is constructed in pool memory, so it must be ended through DestroyProp, which runs
    // the destructor and frees the node, and not with delete.
    void* node = m_pool.Alloc(sizeof(Prop), kSource);
    Prop* prop = new (node) Prop();
    prop->index = m_props.Count();
    prop->position = {record.position[0], record.position[1], record.position[2]};
    prop->forward = {record.forward[0], record.forward[1], record.forward[2]};
    prop->up = {record.up[0], record.up[1], record.up[2]};
    prop->scale = record.scale;
    prop->info = ModelInfo(modelName);
    prop->flags = record.flags;
    m_props.Add(prop);
    float radius = record.radius;
    // A record radius of 0 means unknown, so the model's own is tried: 80 at scale 1.5 gives 120.
    // If the result is zero, negative, NaN or infinite, 200 stands in until BuildModel places the
    // prop again.
    if (radius == 0.0f) radius = prop->info->radius * prop->scale;
    if (!(radius > 0.0f) || !std::isfinite(radius)) radius = 200.0f;
    PlaceProp(prop, radius);
    return prop;
}

// A PropAlways prop goes into m_global and never into the partition. Without a configured
// partition, other props are not placed at all.
void Props::PlaceProp(Prop* prop, float radius) {
    if (prop->flags & PropAlways) {
        m_global.Add(prop);
        return;
    }
    if (m_partition.IsConfigured()) m_partition.UpdateCircle(prop, {prop->position.x, prop->position.y}, radius);
}

void Props::DestroyProp(Prop* prop) {
    if (prop->model != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(prop->model));
    prop->model = HModel::None;
    // Must come before the destructor and the free, or the partition would still refer to a dead
    // prop. The entries in m_props and m_global are not removed here.
    if (m_partition.IsConfigured()) m_partition.Remove(prop);
    prop->~Prop();
    m_pool.Free(prop);
}

void Props::BuildModel(Prop* prop) {
    ED_ASSERT(prop->info != nullptr, kSource, 140);
    HGrTexture textures[6] = {};
    if (!prop->texture.empty()) textures[3] = GrTextureCreateFromFile(prop->texture.c_str(), 0);
    if (prop->flags & PropCubeMap)
        textures[4] = MapTerrainCubeMapAt(prop->position.x, prop->position.y, prop->position.z);
    if (prop->flags & PropPostProc) {
        HGrTexture t = PostProcGetTarget(3);
        // Duplicated so that the closing loop below gives up only this function's handle and
        // leaves the shared target alone.
        textures[5] = t == HGrTexture::None ? t : GrTextureDuplicate(t);
    }
    prop->model = ModelCreate(prop->info->name.c_str(), prop->position, (prop->flags & PropModelOption) * 8, textures);
    if (prop->model == HModel::None) {
        // On failure the texture handles are still closed and the model stays None, so the queries
        // keep treating the prop as having no model.
        for (HGrTexture t : textures)
            if (t != HGrTexture::None) GrTextureClose(t);
        return;
    }
    ModelPlaySequence(prop->model, prop->sequence, prop->sequenceFlags);
    // A texture callback takes precedence; the colour adjustment is applied only when there is
    // none.
    if (prop->textureCallback)
        ApplyTextureCallback(prop);
    else if (prop->colorAdjust)
        ApplyColorAdjust(prop);
    if (prop->flags & (PropKeyed | PropAlways)) ModelSetImpostorDistance(prop->model, INFINITY);
    ApplyRenderMode(prop, 6);
    for (HGrTexture t : textures)
        if (t != HGrTexture::None) GrTextureClose(t);
    PropModelInfo* info = prop->info;
    // Measured once per model name. The stored bounds are unscaled, and users such as
    // IntersectBounds multiply them by the prop's own scale.
    if (!(info->flags & PropModelInfo::BoundsKnown)) {
        info->flags |= PropModelInfo::BoundsKnown;
        ModelGetBounds(prop->model, 0, &info->radius, &info->heightA, &info->heightB);
        if (ModelGetFileFlags(prop->model) & 0x40) info->flags |= PropModelInfo::NeverFade;
    }
    ModelSetPositionUp(prop->model, prop->position, prop->forward, prop->up);
    // A scale of 1 needs no call. Zero, negative, NaN or values from 10000 up are ignored, leaving
    // the model at its own size.
    if (prop->scale != 1.0f && prop->scale > 0.0f && prop->scale < 10000.0f) ModelSetScale(prop->model, prop->scale);
    if (!(prop->flags & PropAlways) && m_partition.IsConfigured()) {
        float radius = info->radius * prop->scale;
        // The fallback is 0 here, not the 200 of CreateProp, and a measured radius of 0 is
        // accepted.
        if (!(radius >= 0.0f) || !std::isfinite(radius)) radius = 0.0f;
        m_partition.UpdateCircle(prop, {prop->position.x, prop->position.y}, radius);
    }
    ModelSetLayer(prop->model, 3);
}
