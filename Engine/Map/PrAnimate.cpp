// The props per frame: gathering, drawing, the opacity fade, colour adjustment, texture
// callbacks and the diagnostic render modes.
#include "Engine/Map/PrApi.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/PostProc.h"
#include "Engine/Map/MapVis.h"

#include <cmath>
#include <cstring>

using IProps::Prop;
using IProps::PropModelInfo;

namespace {

const char kSource[] = "Props";
constexpr float kCellUnits = 1536.0f;
// Factors on the animation step, dealt out in turn by Render, so that neighbours in the list
// advance at different rates.
const float kAnimFactors[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The texture a prop is tinted through: the instance's own texture of slot 2 when it has one
// (flag 1), else its own of slot 1 (flag 0), copied back from the file first. The file's texture
// is shared by every instance of the model and is never tinted.
HGrTexture TintTexture(HModel model, uint32_t* flag) {
    // Restoring the texture first keeps repeated tints from adding up. The caller closes the
    // returned handle; flag is left as it was when neither slot has an own texture.
    for (uint32_t slot = 2; slot >= 1; --slot) {
        HGrTexture instance = HGrTexture::None;
        ModelGetTexture(model, slot, &instance, nullptr);
        if (instance != HGrTexture::None) {
            ModelResetTexture(model, slot);
            *flag = slot == 2 ? 1 : 0;
            return instance;
        }
    }
    return HGrTexture::None;
}

} // namespace

void Props::UpdateWithMasks(Props* props, const Vector3& camera, const Vector3& lookAt, float farDistance,
                            const uint32_t* mainMask, const uint32_t* reflectionMask) {
    ED_ASSERT(props != nullptr, kSource, 500);
    props->m_camera = camera;
    props->m_view = {lookAt.x - camera.x, lookAt.y - camera.y, lookAt.z - camera.z};
    const Vector3& v = props->m_view;
    props->m_distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float d = props->m_distance;
    // With the look-at point on the camera, d is 0 and the components become NaN; UpdateOpacity
    // catches that through the squared length.
    props->m_unitView = {v.x / d, v.y / d, v.z / d};
    float range = farDistance < props->m_drawRange ? farDistance : props->m_drawRange;
    // Negative and NaN ranges both become 0. The radius counts cells: a range of 4000 gives 4000 /
    // 1536 = 2.6, rounded up to 3.
    if (!(range >= 0.0f)) range = 0.0f;
    props->m_gatherRadius = uint32_t(std::ceil(range / kCellUnits));
    props->m_listA.Truncate(0);
    props->m_listB.Truncate(0);
    CPartition& partition = props->m_partition;
    if (partition.IsConfigured()) {
        partition.GatherVisible({camera.x, camera.y}, props->m_gatherRadius, props->m_visLevel, mainMask,
                                reflectionMask);
        // A prop can be tagged in several cells, and the stamp of this query admits it to a list
        // once. The two lists need separate stamps because a prop may belong to both.
        const int32_t stamp = partition.NextQueryStamp();
        const Array<IPartition::Cell*>& cells = partition.Result();
        for (uint32_t i = 0; i < cells.Count(); ++i) {
            IPartition::Cell* cell = cells[i];
            for (IPartition::Tag* tag = cell->tags.First(); tag; tag = cell->tags.Next(tag)) {
                Prop* prop = static_cast<Prop*>(tag->object);
                if ((cell->flags & 1) && prop->entry.stampA != stamp) {
                    prop->entry.stampA = stamp;
                    props->m_listA.Add(prop);
                }
                if ((cell->flags & 2) && prop->entry.stampB != stamp) {
                    prop->entry.stampB = stamp;
                    props->m_listB.Add(prop);
                }
            }
        }
    }
    // These props enter both lists without any test of distance or visibility.
    for (uint32_t i = 0; i < props->m_global.Count(); ++i) props->m_listA.Add(props->m_global[i]);
    for (uint32_t i = 0; i < props->m_global.Count(); ++i) props->m_listB.Add(props->m_global[i]);
}

void Props::Update(Props* props, const Vector3& camera, const Vector3& lookAt, float farDistance) {
    UpdateWithMasks(props, camera, lookAt, farDistance, MapGetVisMask(0, 3), MapGetVisMask(1, 3));
}

void Props::Render(Props* props, uint32_t pass, float seconds, uint32_t animKey, Array<HGrModel>* drawList,
                   Array<HGrModel>* secondList) {
    ED_ASSERT(props != nullptr && drawList != nullptr, kSource, 520);
    const HGrTexture target = PostProcGetTarget(3);
    // Models are given the target as a texture, so a changed handle has to be set again on the
    // existing ones that carry the flag.
    if (target != props->m_postProcTexture) {
        props->m_postProcTexture = target;
        for (uint32_t i = 0; i < props->m_props.Count(); ++i) {
            Prop* prop = props->m_props[i];
            if (prop && prop->model != HModel::None && (prop->flags & PropPostProc))
                ModelSetTexture(prop->model, 5, target);
        }
    }
    if (pass == 1) {
        for (uint32_t i = 0; i < props->m_listB.Count(); ++i) {
            Prop* prop = props->m_listB[i];
            if (prop->model == HModel::None) props->BuildModel(prop);
            // A matching key means that the prop was already advanced under it, perhaps in the
            // other pass, so it is drawn with step 0 and does not move twice.
            if (prop->model != HModel::None)
                ModelRender(prop->model, drawList, prop->animKey == animKey ? 0.0f : seconds, 2);
            prop->animKey = animKey;
        }
        return;
    }
    ++props->m_frame;
    props->m_drawHandles.Truncate(0);
    // With animKey 9 the first prop takes entry 2 (1.01), the next 1.05, and so on round the
    // seven; another key can shift which prop gets which factor.
    uint32_t j = animKey % 7;
    for (uint32_t i = 0; i < props->m_listA.Count(); ++i) {
        Prop* prop = props->m_listA[i];
        if (prop->model == HModel::None) props->BuildModel(prop);
        // first and count mark the prop's stretch of m_drawHandles. UpdateOpacity tests these
        // handles, so it has to run after ModelRender and after count is set. A prop without a
        // model gets count 0.
        prop->first = props->m_drawHandles.Count();
        if (prop->model != HModel::None) {
            const float step = prop->animKey == animKey ? 0.0f : seconds * kAnimFactors[j];
            ModelRender(prop->model, &props->m_drawHandles, step, 0);
        }
        j = j + 1 == 7 ? 0 : j + 1;
        prop->count = props->m_drawHandles.Count() - prop->first;
        prop->animKey = animKey;
        prop->frame = props->m_frame;
        props->UpdateOpacity(prop, seconds);
        for (uint32_t k = 0; k < prop->count; ++k) {
            drawList->Add(props->m_drawHandles[prop->first + k]);
            if (secondList && (prop->flags & PropPostProc)) secondList->Add(props->m_drawHandles[prop->first + k]);
        }
    }
}

void Props::UpdateOpacity(Prop* prop, float t) {
    const PropModelInfo* info = prop->info;
    bool occludes = !m_fadeDisabled && !(info->flags & PropModelInfo::NeverFade) && info->heightA > 36.0f;
    if (occludes) {
        const Vector3& u = m_unitView;
        const float lengthSq = u.x * u.x + u.y * u.y + u.z * u.z;
        if (!(lengthSq >= 0.8f && lengthSq <= 1.2f)) {
            // A degenerate camera (the look-at point on the eye): logged, and nothing occludes.
            // The camera comes from cinematics and views, so it does not end the process.
            LogPrintfA(LogProblem, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", u.x, u.y, u.z, m_camera.x,
                       m_camera.y, m_camera.z, m_distance);
            occludes = false;
        }
    }
    if (occludes) {
        MathCircle circle{prop->position.x, prop->position.y, info->radius};
        float t0 = 0.0f, t1 = 0.0f;
        // A cheap test in plan comes first: the view segment against the prop's circle. Only props
        // that pass it have their drawn models intersected.
        occludes = MathSegmentCircle2(circle, {m_camera.x, m_camera.y}, {m_view.x, m_view.y}, &t0, &t1) != 0;
        if (occludes) {
            occludes = false;
            for (uint32_t k = 0; k < prop->count && !occludes; ++k) {
                float distance = m_distance;
                occludes = GrModelIntersect(m_drawHandles[prop->first + k], m_camera, m_unitView, 0.0f, &distance, 0) != 0;
            }
        }
    }
    const float before = prop->opacity;
    // An occluding prop first counts fadeDelay down to 0, then loses 2.0 opacity per second to a
    // floor of 0.2, so going from 1 to 0.2 takes 0.4 seconds. Once it is clear, the delay climbs
    // to 0.5 and the opacity then returns at 4.0 per second, 0.2 seconds for the same span.
    if (occludes) {
        if (prop->fadeDelay == 0.0f) {
            prop->opacity -= 2.0f * t;
            if (prop->opacity <= 0.2f) prop->opacity = 0.2f;
        } else {
            prop->fadeDelay -= t;
            if (prop->fadeDelay < 0.0f) prop->fadeDelay = 0.0f;
        }
    } else if (prop->fadeDelay >= 0.5f) {
        prop->opacity += 4.0f * t;
        if (prop->opacity >= 1.0f) {
            prop->opacity = 1.0f;
            // A fully opaque prop that is clear holds 1.5 here, so it must occlude for 1.5 seconds
            // before it starts to fade; one interrupted on its way back from a fade waits 0.5.
            prop->fadeDelay = 1.5f;
        }
    } else {
        prop->fadeDelay += t;
        if (prop->fadeDelay > 0.5f) prop->fadeDelay = 0.5f;
    }
    // Spares the model call while nothing changes; an opacity of 0.2 is sent as 51.
    if (prop->opacity != before && prop->model != HModel::None)
        ModelSetOpacity(prop->model, MathRoundU(prop->opacity * 255.0f));
}

void Props::EnableFade(Props* props, uint32_t enable) {
    ED_ASSERT(props != nullptr, kSource, 560);
    // Disabling does not snap faded props back: they return through the usual climb in
    // UpdateOpacity.
    props->m_fadeDisabled = enable ? 0 : 1;
}

void Props::ApplyColorAdjust(Prop* prop) {
    uint32_t flag = 0;
    HGrTexture t = TintTexture(prop->model, &flag);
    if (t == HGrTexture::None) return;
    // Index 0 means no adjustment: TintTexture has already restored the texture, so nothing more
    // is done.
    if (prop->colorAdjust) {
        const float* v = m_colorAdjusts[prop->colorAdjust].values;
        GrTextureAdjustColor(t, v[0], v[1], v[2], v[3], v[4]);
    }
    GrTextureClose(t);
}

void Props::ApplyTextureCallback(Prop* prop) {
    uint32_t flag = 0;
    HGrTexture t = TintTexture(prop->model, &flag);
    if (t == HGrTexture::None) return;
    if (prop->textureCallback) {
        const PropTextureCallback& c = m_textureCallbacks[prop->textureCallback];
        // flag tells the callback where the texture came from: 1 for slot 2, 0 for slot 1.
        if (c.callback) c.callback(t, c.user, flag);
    }
    GrTextureClose(t);
}

void Props::SetColorAdjust(Props* props, uint32_t index, const float values[5]) {
    ED_ASSERT(props != nullptr && values != nullptr && index < props->m_props.Count(), kSource, 580);
    uint32_t hash = 0;
    // XOR ignores order, so {1, 0, 0, 0, 0} and {0, 1, 0, 0, 0} share a hash; the values
    // themselves are compared before an entry is reused.
    for (uint32_t k = 0; k < 5; ++k) hash ^= Bits(values[k]);
    uint32_t found = 0;
    for (uint32_t e = 1; e < props->m_colorAdjusts.Count() && !found; ++e) {
        const PropColorAdjust& a = props->m_colorAdjusts[e];
        if (a.hash != hash) continue;
        bool same = true;
        for (uint32_t k = 0; k < 5; ++k) same = same && a.values[k] == values[k];
        if (same) found = e;
    }
    if (!found) {
        PropColorAdjust a{hash, {values[0], values[1], values[2], values[3], values[4]}};
        found = props->m_colorAdjusts.Add(a) - 1;
    }
    Prop* prop = props->m_props[index];
    if (found == prop->colorAdjust) return;
    prop->colorAdjust = uint16_t(found);
    if (prop->model != HModel::None) props->ApplyColorAdjust(prop);
}

void Props::SetTextureCallback(Props* props, uint32_t index, uint32_t user, PropTextureProc callback) {
    ED_ASSERT(props != nullptr && index < props->m_props.Count(), kSource, 600);
    uint32_t found = 0;
    // User 0 takes the callback away. Otherwise the user value alone identifies an entry, and a
    // known one keeps the callback it was made with.
    if (user) {
        for (uint32_t e = 1; e < props->m_textureCallbacks.Count() && !found; ++e)
            if (props->m_textureCallbacks[e].user == user) found = e;
        if (!found) found = props->m_textureCallbacks.Add(PropTextureCallback{user, callback}) - 1;
    }
    Prop* prop = props->m_props[index];
    prop->textureCallback = uint16_t(found);
    // Runs even when the index is unchanged, so a repeated call restores the texture and invokes
    // the callback anew.
    if (prop->model != HModel::None) props->ApplyTextureCallback(prop);
}

void Props::ApplyRenderMode(Prop* prop, uint32_t previous) {
    // The material mode is separate from the overlay set below, so leaving mode 5 has to reset it
    // explicitly.
    if (previous == 5) ModelSetMaterialMode(prop->model, 0);
    uint32_t view = 0;
    switch (m_renderMode) {
    // Modes 0 and 1 each look at one exclusion flag, and mode 2 wants both clear. Modes 5 and 6
    // leave view at 0, which replaces the overlay of the mode before.
    case 0: view = (prop->flags & PropNoPathing) ? 0 : 2; break;
    case 1: view = (prop->flags & PropNoOccluder) ? 0 : 1; break;
    case 2: view = (prop->flags & (PropNoPathing | PropNoOccluder)) ? 0 : 3; break;
    case 3: view = 9; break;
    case 4: view = 10; break;
    case 5: ModelSetMaterialMode(prop->model, 2); break;
    default: break;
    }
    ModelSetOverlayEffect(prop->model, view);
}

uint32_t Props::CycleRenderMode(Props* props) {
    ED_ASSERT(props != nullptr && props->m_renderMode <= 6, kSource, 620);
    const uint32_t previous = props->m_renderMode;
    // Seven modes form a ring in which 6 is followed by 0. The old mode is passed on because
    // undoing mode 5 depends on it.
    props->m_renderMode = previous == 6 ? 0 : previous + 1;
    for (uint32_t i = 0; i < props->m_props.Count(); ++i) {
        Prop* prop = props->m_props[i];
        if (prop && prop->model != HModel::None) props->ApplyRenderMode(prop, previous);
    }
    return previous;
}
