// Ctl3dModel: see Ctl3dModel.h.
#include "Engine/Controls/Ctl3dModel.h"

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"

#include <cstring>

namespace {

const char kSource[] = "Ctl3dModel";

HModel NoCreate(const wchar_t*, const Vector3&, uint32_t, const HGrTexture*) { return HModel::None; }
void NoClose(HModel) {}
void NoRender(HModel, Array<HGrModel>*, float, uint32_t) {}
void NoSequence(HModel, uint32_t, uint32_t) {}
uint32_t NoGraphics(HModel) { return 0; }

const Ctl3dModelCalls kNone = {&NoCreate, &NoClose, &NoRender, &NoSequence, &NoGraphics};
Ctl3dModelCalls s_calls = kNone;
// The table as it was installed (for the checks of the program's bindings).
Ctl3dModelCalls s_given{};

Color32 Scaled(const uint8_t rgb[3]) {
    return static_cast<Color32>(rgb[0] | (uint32_t(rgb[1]) << 8) | (uint32_t(rgb[2]) << 16) | 0xFF000000u);
}

class C3dModel : public CCtlInstance {
public:
    // The custom-drawing pass reaches frames that clip to their own rectangle.
    static void Traits(FrameProcTraits* t) {
        if (t && t->style) *t->style |= kFrameStyleClip;
    }
    void OnCreate(intptr_t) {
        m_models.SetStep(64);
        FrameSetCustomDraw(m_frame, 1);
    }

    void OnDestroy() {
        CloseModel();
        CloseLight();
        if (m_zone != HGrLightZone::None) GrLightZoneClose(m_zone);
        m_zone = HGrLightZone::None;
    }

    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgCustomDraw) Draw(a ? reinterpret_cast<const FrameCustomDrawRecord*>(a)->step : 0.0f);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case 70:
        case 75: {
            const float* v = reinterpret_cast<const float*>(wparam);
            ED_ASSERT(v != nullptr, kSource, 100);
            if (!v) return 0;
            Vector3& to = msg->code == 70 ? m_eye : m_target;
            to = Vector3{v[0], v[1], v[2]};
            return 0;
        }
        case 71:
            ED_ASSERT(wparam != 0, kSource, 101);
            if (wparam) SetLight(*reinterpret_cast<const Ctl3dModelLight*>(wparam));
            return 0;
        case 73: {
            const wchar_t* const* word = reinterpret_cast<const wchar_t* const*>(wparam);
            ED_ASSERT(word != nullptr, kSource, 102);
            if (word) Load(*word);
            return 0;
        }
        case 74: {
            const uint32_t* pair = reinterpret_cast<const uint32_t*>(wparam);
            ED_ASSERT(pair != nullptr, kSource, 103);
            if (pair && m_model != HModel::None) s_calls.playSequence(m_model, pair[1], pair[0]);
            return 0;
        }
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

private:
    void CloseModel() {
        if (m_model != HModel::None) s_calls.close(m_model);
        m_model = HModel::None;
        m_models.Truncate(0);
    }

    void CloseLight() {
        if (m_light != HGrLight::None) GrLightClose(m_light);
        m_light = HGrLight::None;
    }

    void Load(const wchar_t* name) {
        CloseModel();
        if (!name) {
            LogReport(2, kSource, 200, "no model file name given");
            return;
        }
        HModel model = s_calls.create(name, Vector3{0.0f, 0.0f, 0.0f}, 50, nullptr);
        if (model == HModel::None) {
            LogReportW(2, kSource, 201, L"the model file %s did not load", name);
            return;
        }
        GrTransLoadIdentity(2);
        m_models.Truncate(0);
        s_calls.render(model, &m_models, 0.0f, 0);
        if (!m_models.Count() || !s_calls.hasGraphics(model)) {
            // A file without drawable graphics: nothing to show.
            LogReportW(2, kSource, 202, L"the model file %s has no graphics to draw", name);
            m_models.Truncate(0);
            s_calls.close(model);
            return;
        }
        m_model = model;
        GrModelSetTransform(m_models[0], 0);
    }

    void SetLight(const Ctl3dModelLight& r) {
        CloseLight();
        if (r.intensity == 0.0f && r.ambientIntensity == 0.0f) return;
        if (m_zone != HGrLightZone::None) GrLightZoneClose(m_zone);
        m_zone = GrLightZoneCreate(0);
        const Color32 colour = Scaled(r.colour);
        const Color32 ambient = Scaled(r.ambient);
        m_light = GrLightCreateInZone(m_zone, 0, &colour, r.intensity);
        const Vector3 direction{r.direction[0], r.direction[1], r.direction[2]};
        GrLightSetDirection(m_light, &direction, 0);
        GrLightSetAmbient(m_light, &ambient, r.ambientIntensity);
        GrLightDisable(m_light);
    }

    void Draw(float seconds) {
        // Without a model (none given, or its file failed) or a light there is nothing to draw.
        if (m_model == HModel::None || m_light == HGrLight::None) return;
        m_models.Truncate(0);
        s_calls.render(m_model, &m_models, seconds, 0);
        if (!m_models.Count()) return;
        GrTransPush(0);
        GrTransPush(1);
        GrTransLoadIdentity(0);
        GrTransLoadIdentity(1);
        // The look-at is composed on the camera stack's mark pushed above: one mark per stack,
        // popped at the end (a second mark would be left behind every frame).
        GrTransLookAt(1, m_eye, m_target, Vector3{0.0f, 0.0f, -1.0f});
        FrameSetPerspective(m_frame, 0, 0.5235988f, 1000.0f);
        GrModelCaptureTransformsList(m_models.Count(), m_models.Data());
        GrModelSetLightZone(m_models.Count(), m_models.Data(), m_zone);
        const Color32 black = 0;
        GrDeviceClear(HGrDevice::None, 2, &black);
        GrLightEnable(m_light);
        GrDevicePushHaze(HGrDevice::None);
        GrDeviceSetHaze(HGrDevice::None, &black, 0.0f, 0.0f);
        GrDeviceSetHazeHeight(HGrDevice::None, 0.0f, 0.0f);
        GrDeviceDrawModels(HGrDevice::None, m_models.Count(), m_models.Data(), 0);
        GrLightDisable(m_light);
        GrDevicePopHaze(HGrDevice::None);
        GrTransPop(0, 1);
        GrTransPop(1, 1);
    }

    Vector3 m_eye{0.0f, 0.0f, 0.0f};
    Vector3 m_target{0.0f, 0.0f, 0.0f};
    HGrLight m_light = HGrLight::None;
    HGrLightZone m_zone = HGrLightZone::None;
    HModel m_model = HModel::None;
    Array<HGrModel> m_models;
};

} // namespace

void Ctl3dModelSetCalls(const Ctl3dModelCalls* calls) {
    s_given = calls ? *calls : Ctl3dModelCalls{};
    s_calls = kNone;
    if (!calls) return;
    if (calls->create) s_calls.create = calls->create;
    if (calls->close) s_calls.close = calls->close;
    if (calls->render) s_calls.render = calls->render;
    if (calls->playSequence) s_calls.playSequence = calls->playSequence;
    if (calls->hasGraphics) s_calls.hasGraphics = calls->hasGraphics;
}

const Ctl3dModelCalls& Ctl3dModelGetCalls() { return s_given; }

intptr_t Ctl3dModelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<C3dModel>(msg, wparam, lparam);
}

void CtlSendVec70(FrameId frame, float x, float y, float z) {
    const float v[3] = {x, y, z};
    FrameSend(frame, 70, reinterpret_cast<intptr_t>(v), 0);
}

void CtlSendLight71(FrameId frame, const uint8_t ambient[3], float ambientIntensity, const Vector3& direction,
                    const uint8_t colour[3], float intensity) {
    Ctl3dModelLight r{};
    std::memcpy(r.ambient, ambient, 3);
    r.ambientIntensity = ambientIntensity;
    r.direction[0] = direction.x;
    r.direction[1] = direction.y;
    r.direction[2] = direction.z;
    std::memcpy(r.colour, colour, 3);
    r.intensity = intensity;
    FrameSend(frame, 71, reinterpret_cast<intptr_t>(&r), 0);
}

void CtlSendName73(FrameId frame, const wchar_t* name) {
    const wchar_t* word = name;
    FrameSend(frame, 73, reinterpret_cast<intptr_t>(&word), 0);
}

void CtlSendPair74(FrameId frame, uint32_t first, uint32_t second) {
    const uint32_t pair[2] = {first, second};
    FrameSend(frame, 74, reinterpret_cast<intptr_t>(pair), 0);
}
