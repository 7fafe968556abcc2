#include "Ui/Compass/CompassTarget.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Compass/CompassTest.h"
#include "Ui/Game/FadeRamp.h"
#include "Ui/UiApi.h"
#include "Ui/UiSpring.h"
#include "Ui/WorldMap/GmMapWindow.h"

#include <algorithm>
#include <cmath>

const CompassDotMask kCompassDotMasks[kCompassDotMaskCount] = {
    {0xFC0008, 1}, {0x140900, 1}, {0x40001, 1}, {0x1F8D0, 2}, {0x1F808, 0}, {0x5F900, 0}, {0x801, 0},
};

namespace {

constexpr char kSource[] = "CompassTarget";
constexpr uint32_t kNorthUpFlag = 92;

uint32_t ViewPosition(AgentId id, Vector2* out) {
    if (!AgentViewIsValid(id)) return 0;
    Vector3 p{};
    AgentViewGetPosition(id, &p);
    *out = {p.x, p.y};
    return 1;
}
Color32 ViewColour(AgentId id) { return AgentViewGetNameColour(id, 0); }

const CompassAgentSource kViewSource = {&AgentViewCollectByFlags, &ViewPosition, &ViewColour,
                                        &AgentViewGetPlayerAgent, &AgentViewGetSelectedOrHovered};
const CompassAgentSource* s_source = &kViewSource;

uint32_t ServiceActiveQuest() {
    uint32_t quest = 0;
    CharCliGetActiveQuestMarker(&quest, nullptr, nullptr);
    return quest;
}
uint32_t (*s_activeQuest)() = &ServiceActiveQuest;

HGrTexture Texture(uint32_t file, uint32_t flags) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(file, name);
    return GrTextureCreateFromFile(name, flags);
}

HGrMaterial Material(uint32_t file, uint32_t textureFlags, uint32_t op, uint32_t value, uint32_t sort) {
    HGrTexture t = Texture(file, textureFlags);
    const HGrMaterial m = GrMaterialCreate(1, &t, &op, &value, nullptr, nullptr, 992, sort);
    if (t != HGrTexture::None) GrTextureClose(t);
    return m;
}

HGrModel Quad(HGrMaterial material) {
    HGrModel model = GrModelCreateQuad(Rect{-0.5f, -0.5f, 0.5f, 0.5f}, 1, 0.0f, material);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (model != HGrModel::None) GrModelSetLayer(model, 6);
    return model;
}

HGrModel Arrow(bool observing) {
    const HGrModel model = MapWindowMakeArrow(observing);
    if (model != HGrModel::None) GrModelSetLayer(model, 6);
    return model;
}

void Close(HGrModel* m) {
    if (*m != HGrModel::None) GrModelClose(*m);
    *m = HGrModel::None;
}

} // namespace

void CompassSetAgentSource(const CompassAgentSource* source) { s_source = source ? source : &kViewSource; }
const CompassAgentSource& CompassAgents() { return *s_source; }
void CompassSetActiveQuestSource(uint32_t (*activeQuest)()) {
    s_activeQuest = activeQuest ? activeQuest : &ServiceActiveQuest;
}

bool CompassWorldToFace(const Vector2& pos, const Vector2& centre, const Vector2& up, const Rect& face,
                        Vector2* point) {
    const float e = (pos.x - centre.x) * 0.40625f / 4500.0f;
    const float f = (pos.y - centre.y) * 0.40625f / 4500.0f;
    const float rx = e * up.y - f * up.x;
    const float ry = e * up.x + f * up.y;
    point->x = (rx + 0.5f) * (face.right - face.left);
    point->y = (ry + 0.5f) * (face.bottom - face.top) + face.top;
    return e * e + f * f <= kCompassInside;
}

void CompassDotQuad(const Vector2& p, float m, Color32 colour, uint32_t style, CompassDotVertex out[4]) {
    if (style & 1) colour = (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu);
    const float e = style == 2 ? 0.5f : 0.0f;
    out[0] = {p.x - m, p.y + m, 0.0f, colour, e, 0.0f};
    out[1] = {p.x + m, p.y + m, 0.0f, colour, e + 0.5f, 0.0f};
    out[2] = {p.x - m, p.y - m, 0.0f, colour, e, 0.484375f};
    out[3] = {p.x + m, p.y - m, 0.0f, colour, e + 0.5f, 0.484375f};
}

CompassTarget::CompassTarget(uint32_t frame) : m_frame(frame) {
    m_scratch.SetStep(64);
    m_dots.SetStep(64);
    m_dotSet = GrDynasetCreate(kCompassDotFvf, 0);
    const HGrMaterial dots = Material(50465, 32, 7, 482, 10);
    if (m_dotSet != HGrDynaset::None) {
        const uintptr_t geometry = static_cast<uintptr_t>(m_dotSet);
        m_dotModel = GrModelCreate(1, &geometry, &dots, nullptr, nullptr);
        if (m_dotModel != HGrModel::None) {
            GrModelSetLayer(m_dotModel, 6);
            GrTransPush(GrStackObject);
            GrTransLoadIdentity(GrStackObject);
            GrModelSetTransform(m_dotModel, 0);
            GrTransPop(GrStackObject, 1);
        }
    }
    if (dots != HGrMaterial::None) GrMaterialClose(dots);
    m_selectModel = Quad(Material(50466, 32, 4, 2458, 11));
    if (m_selectModel != HGrModel::None) {
        const Color32 yellow = 0xFFFFFF00u;
        GrModelSetColor(m_selectModel, &yellow);
        GrModelShowParts(m_selectModel, 0);
    }
    m_playerModel = Arrow(MissionCliIsObserving() != 0);
    if (m_playerModel != HGrModel::None) GrModelShowParts(m_playerModel, 0);
    m_questModel = Quad(Material(111829, 16, 7, 2458, 11));
    uint32_t quest = 0;
    SvcPathPos p{};
    if (CharCliGetActiveQuestMarker(&quest, &p, nullptr) && std::isfinite(p.x) && std::isfinite(p.y))
        ShowQuest(quest, Vector2{p.x, p.y}, false);
    else
        HideQuest();
}

CompassTarget::~CompassTarget() {
    Close(&m_dotModel);
    Close(&m_selectModel);
    Close(&m_playerModel);
    Close(&m_questModel);
    if (m_dotSet != HGrDynaset::None) GrDynasetClose(m_dotSet);
}

void CompassTarget::SetRect(const Rect& face) { m_face = face; }

void CompassTarget::AddContent(uint32_t frame) {
    if (m_dotModel != HGrModel::None) FrameAddModels(frame, 1, &m_dotModel, 4);
    if (m_selectModel != HGrModel::None) FrameAddModels(frame, 1, &m_selectModel, 4);
    if (m_playerModel != HGrModel::None) FrameAddModels(frame, 1, &m_playerModel, 8);
    if (m_questModel != HGrModel::None) FrameAddModels(frame, 1, &m_questModel, 8);
}

void CompassTarget::ShowQuest(uint32_t quest, const Vector2& position, bool flash) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) return HideQuest();
    m_questId = quest;
    m_questPos = position;
    if (m_questModel != HGrModel::None) GrModelShowParts(m_questModel, 1);
    if (!flash || !m_frame) return;
    if (const FrameId old = FrameGetChild(m_frame, 0)) FrameDestroy(old);
    const float size = kCompassFlashSize;
    const FrameId f = FrameCreate(m_frame, 0, 0, &CompassQuestEffectProc, reinterpret_cast<intptr_t>(&size), nullptr);
    if (!f) return;
    FrameSetLayer(f, 1);
    FrameSetRect(f, FramePoint{0.0f, 0.0f}, FrameSize{kCompassFlashSize, kCompassFlashSize});
    wchar_t sound[kFilePackedNameSize];
    FileIdToName(kCompassFlashSound, sound);
    UiSoundPlay(sound, false);
}

void CompassTarget::HideQuest() {
    m_questPos = {INFINITY, INFINITY};
    m_questOnRim = false;
    if (m_questModel != HGrModel::None) GrModelShowParts(m_questModel, 0);
    if (m_frame)
        if (const FrameId old = FrameGetChild(m_frame, 0)) FrameDestroy(old);
}

void CompassTarget::OnQuestNote(uint32_t code, intptr_t wparam) {
    switch (code) {
    case kUiCharQuestActiveCleared: HideQuest(); return;
    case kUiCharQuestRemoved:
        if (const auto* quest = reinterpret_cast<const uint32_t*>(wparam); quest && *quest == m_questId) HideQuest();
        return;
    case kUiCharQuestSet:
    case kUiCharQuestMoved:
    case kUiCharQuestActive:
    case kUiCharQuestMarked: {
        const auto* note = reinterpret_cast<const CharCliQuestNote*>(wparam);
        if (!note || note->quest != s_activeQuest()) return;
        const Vector2 p{note->position.x, note->position.y};
        if (std::isfinite(p.x) && std::isfinite(p.y)) ShowQuest(note->quest, p, true);
        else HideQuest();
        return;
    }
    default: return;
    }
}

void CompassTarget::UpdateQuest(const Vector2& centre, const Vector2& up, float dt) {
    if (!QuestShown()) return;
    m_questPhase -= dt * 0.3926991f;
    if (m_questPhase < 0.0f) m_questPhase += 6.2831855f;
    const float e = (m_questPos.x - centre.x) * 0.40625f / 4500.0f;
    const float f = (m_questPos.y - centre.y) * 0.40625f / 4500.0f;
    float rx = e * up.y - f * up.x;
    float ry = e * up.x + f * up.y;
    float angle = std::atan2(ry, rx);
    const float q = e * e + f * f;
    const float length = std::sqrt(q);
    float shift = 0.0f;
    m_questOnRim = q > kCompassInside;
    m_questAlpha = 255;
    if (m_questOnRim) {
        shift = 0.5f;
        rx = rx / length * 0.40625f;
        ry = ry / length * 0.40625f;
        m_questPulse = 1.5f + 0.1f * std::sin(12.0f * m_questPhase);
    } else {
        if (length < 0.1015625f) m_questAlpha = uint8_t(std::floor(length * 2510.7693f));
        angle += m_questPhase;
        m_questPulse = 1.0f + 0.2f * std::sin(8.0f * m_questPhase);
    }
    const float s = std::min(m_face.right - m_face.left, m_face.bottom - m_face.top);
    const Vector2 point{(rx + 0.5f) * (m_face.right - m_face.left), (ry + 0.5f) * (m_face.bottom - m_face.top) + m_face.top};
    if (m_questModel != HGrModel::None) {
        const Color32 colour = (uint32_t(m_questAlpha) << 24) | 0x00FFFFFFu;
        GrModelSetColor(m_questModel, &colour);
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        GrTransTranslate(GrStackObject, Vector3{point.x, point.y, 0.0f});
        GrTransScale(GrStackObject, s * m_questPulse * 0.0625f);
        GrTransRotateAxis(GrStackObject, Vector3{0.0f, 0.0f, -1.0f}, angle);
        GrModelSetTransform(m_questModel, 0);
        GrTransPop(GrStackObject, 1);
        GrTransPush(GrStackTexture);
        GrTransLoadIdentity(GrStackTexture);
        GrTransTranslate(GrStackTexture, Vector3{shift, 0.0f, 0.0f});
        const float half[3] = {0.5f, 1.0f, 1.0f};
        GrTransScale3(GrStackTexture, half);
        GrModelSetTextureTransform(m_questModel, 0);
        GrTransPop(GrStackTexture, 1);
    }
    if (m_frame)
        if (const FrameId flash = FrameGetChild(m_frame, 0))
            FrameSetRect(flash, FramePoint{point.x - 32.5f, point.y - 32.5f},
                         FrameSize{kCompassFlashSize, kCompassFlashSize});
}

void CompassTarget::Collect(const Vector2& centre, const Vector2& up) {
    m_dots.Truncate(0);
    const bool northUp = PrGetFlag(kNorthUpFlag) != 0;
    const AgentId player = s_source->player();
    bool overflow = false;
    for (const CompassDotMask& mask : kCompassDotMasks) {
        m_scratch.Truncate(0);
        s_source->collect(mask.mask, &m_scratch);
        for (uint32_t i = 0; i < m_scratch.Count(); ++i) {
            const AgentId id = m_scratch[i];
            if (northUp && id == player) continue;
            Vector2 pos, point;
            if (!s_source->position(id, &pos)) continue;
            if (!CompassWorldToFace(pos, centre, up, m_face, &point)) continue;
            if (m_dots.Count() >= kCompassMaxDots) {
                overflow = true;
                continue;
            }
            m_dots.Add(CompassDot{id, point, mask.style});
        }
    }
    if (overflow && !m_overflowLogged) {
        m_overflowLogged = true;
        LogPrintfA(LogProblem, "CompassTarget: more than %u agents on the compass; the rest are not drawn\n",
                   kCompassMaxDots);
    }
}

void CompassTarget::Update(const Vector2& centre, const Vector2& up, float dt) {
    m_target = MissionCliIsObserving() ? s_source->player() : s_source->selected();
    m_selectShown = false;
    Collect(centre, up);
    const float s = std::min(m_face.right - m_face.left, m_face.bottom - m_face.top);
    const float m = s * 0.0234375f;
    const uint32_t n = m_dots.Count();
    m_vertices.Grow(4 * n, 4 * n);
    m_indices.Grow(6 * n, 6 * n);
    for (uint32_t i = 0; i < n; ++i) {
        const CompassDot& d = m_dots[i];
        CompassDotQuad(d.point, m, s_source->colour(d.agent), d.style, &m_vertices[4 * i]);
        const uint16_t l = uint16_t(4 * i);
        const uint16_t quad[6] = {l, uint16_t(l + 1), uint16_t(l + 2), uint16_t(l + 2), uint16_t(l + 1),
                                  uint16_t(l + 3)};
        std::copy(quad, quad + 6, &m_indices[6 * i]);
        if (d.agent == m_target && m_target != 0 && m_selectModel != HGrModel::None) {
            const float e = d.style == 2 ? 0.5f : 0.0f;
            GrTransPush(GrStackObject);
            GrTransLoadIdentity(GrStackObject);
            GrTransTranslate(GrStackObject, Vector3{d.point.x, d.point.y, 0.0f});
            GrTransScale(GrStackObject, 3.0f * m);
            GrModelSetTransform(m_selectModel, 0);
            GrTransPop(GrStackObject, 1);
            GrTransPush(GrStackTexture);
            GrTransLoadIdentity(GrStackTexture);
            GrTransTranslate(GrStackTexture, Vector3{e, 0.0f, 0.0f});
            const float half[3] = {0.5f, 0.5f, 1.0f};
            GrTransScale3(GrStackTexture, half);
            GrModelSetTextureTransform(m_selectModel, 0);
            GrTransPop(GrStackTexture, 1);
            m_selectShown = true;
        }
    }
    if (m_selectModel != HGrModel::None) GrModelShowParts(m_selectModel, m_selectShown ? 1 : 0);
    Draw();
    // The player's arrow while north is up.
    m_arrowShown = false;
    Vector2 pos, point;
    const AgentId player = s_source->player();
    if (PrGetFlag(kNorthUpFlag) && player && s_source->position(player, &pos)) {
        CompassWorldToFace(pos, centre, up, m_face, &point);
        if (m_playerModel != HGrModel::None) {
            const float rows[3][4] = {{up.y, up.x, 0.0f, 0.0f}, {-up.x, up.y, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
            GrTransPush(GrStackObject);
            GrTransLoadIdentity(GrStackObject);
            GrTransTranslate(GrStackObject, Vector3{point.x, point.y, 0.0f});
            GrTransMultiply(GrStackObject, rows);
            GrTransScale(GrStackObject, s * 0.00234375f);
            GrModelSetTransform(m_playerModel, 0);
            GrTransPop(GrStackObject, 1);
        }
        m_arrowShown = true;
    }
    if (m_playerModel != HGrModel::None) GrModelShowParts(m_playerModel, m_arrowShown ? 1 : 0);
    UpdateQuest(centre, up, dt);
}

void CompassTarget::Draw() {
    if (m_dotSet == HGrDynaset::None) return;
    const uint32_t vertexCount = m_dots.Count() * 4;
    const uint32_t indexCount = m_dots.Count() * 6;
    if (void* out = GrDynasetLockVertices(m_dotSet, vertexCount); out && vertexCount)
        std::copy(&m_vertices[0], &m_vertices[0] + vertexCount, static_cast<CompassDotVertex*>(out));
    if (uint16_t* out = GrDynasetLockIndices(m_dotSet, indexCount); out && indexCount)
        std::copy(&m_indices[0], &m_indices[0] + indexCount, out);
    GrDynasetUnlockIndices(m_dotSet);
    GrDynasetUnlockVertices(m_dotSet, Vector3{0.0f, 0.0f, 0.0f}, Vector3{256.0f, 256.0f, 256.0f});
    ED_ASSERT(m_vertices.Count() == vertexCount, kSource, 10);
}

// ---- Quest flash -------------------------------------------------------------------------------

uint32_t CompassQuestEffectStep(CompassQuestEffect* e, float dt, uint8_t* alpha) {
    e->age += dt;
    e->goal = e->age >= 0.5f ? 0.0001f : 1.0f;
    UiSpring s{e->smoothTime, e->value, e->goal, e->velocity};
    UiSpringStep(&s, dt);
    e->value = s.current;
    e->velocity = s.velocity;
    const float fade = std::clamp(FadeRamp(std::fmin(e->age, 1.0f)), 0.0f, 1.0f);
    if (alpha) *alpha = uint8_t(std::floor(fade * 0.85f * 255.0f));
    return e->age < kCompassQuestEffectLife ? 1 : 0;
}

namespace {

// Two squares (-1..1), the first on transform slot 0 and the second on slot 1.
HGrModel FlashModel() {
    const HGrMaterial material = Material(111831, 0, 4, 410, 0);
    struct Vertex {
        float x, y, z;
        uint32_t slot;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 24, "flash vertices are 24 bytes");
    Vertex v[8];
    for (uint32_t q = 0; q < 2; ++q) {
        v[4 * q + 0] = {-1.0f, 1.0f, 0.0f, q, 0.0f, 0.0f};
        v[4 * q + 1] = {1.0f, 1.0f, 0.0f, q, 1.0f, 0.0f};
        v[4 * q + 2] = {-1.0f, -1.0f, 0.0f, q, 0.0f, 1.0f};
        v[4 * q + 3] = {1.0f, -1.0f, 0.0f, q, 1.0f, 1.0f};
    }
    static const uint16_t kIndices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    const uint32_t table[2] = {0, 1};
    const HGrGeoset geoset = GrGeosetCreateEx(8, GrFvfPosition | GrFvfMatrixIndex | GrFvfTexCoord0, v, 12, kIndices, 2,
                                              nullptr, 2, table, 0);
    HGrModel model = HGrModel::None;
    if (geoset != HGrGeoset::None) {
        const uintptr_t geometry = static_cast<uintptr_t>(geoset);
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrGeosetClose(geoset);
    }
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (model != HGrModel::None) GrModelSetLayer(model, 6);
    return model;
}

void PlaceRing(const CompassQuestEffect& e, uint32_t slot, float cx, float cy, float scale, float angle) {
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    GrTransTranslate(GrStackObject, Vector3{cx, cy, 0.0f});
    GrTransRotateAxis(GrStackObject, Vector3{0.0f, 0.0f, 1.0f}, angle);
    GrTransScale(GrStackObject, scale);
    GrModelSetTransform(e.model, slot);
    GrTransPop(GrStackObject, 1);
}

} // namespace

intptr_t CompassQuestEffectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const uint32_t code = msg->code;
    if (code == kFrameMsgTraits || code == kFrameMsgFirstUse || code == kFrameMsgLastFrame)
        return FrameDefaultProc(msg, wparam, lparam);
    if (code == kFrameMsgAttach) {
        ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 30);
        auto* e = new CompassQuestEffect();
        e->frame = msg->frame;
        // The argument word holds a pointer to the size.
        const auto* word = reinterpret_cast<const intptr_t*>(wparam);
        if (const auto* size = word ? reinterpret_cast<const float*>(*word) : nullptr) e->size = *size;
        e->model = FlashModel();
        *msg->instance = reinterpret_cast<uintptr_t>(e);
        FrameSubscribe(msg->frame, kFrameMsgPreDraw);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    auto* e = msg->instance ? reinterpret_cast<CompassQuestEffect*>(*msg->instance) : nullptr;
    if (!e) return FrameDefaultProc(msg, wparam, lparam);
    switch (code) {
    case kFrameMsgDetach:
        if (e->model != HGrModel::None) GrModelClose(e->model);
        delete e;
        *msg->instance = 0;
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDrawContent:
        if (e->model != HGrModel::None) FrameAddModels(msg->frame, 1, &e->model, 4);
        break;
    case kFrameMsgPreDraw: {
        const float dt = wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f;
        uint8_t alpha = 0;
        const uint32_t alive = CompassQuestEffectStep(e, dt, &alpha);
        if (e->model != HGrModel::None) {
            const Color32 colour = (uint32_t(alpha) << 24) | 0x00FF8019u;
            GrModelSetColor(e->model, &colour);
            const FrameRect r = FrameGetFrameRect(msg->frame);
            const float cx = (r.x2 - r.x1) / 2.0f, cy = (r.y2 - r.y1) / 2.0f;
            const float age = std::fmin(e->age, 1.0f);
            PlaceRing(*e, 0, cx, cy, e->value * e->size, age * -2.8274336f);
            PlaceRing(*e, 1, cx, cy, e->value * 1.65f * e->size, age * 4.712389f);
        }
        if (!alive) {
            FrameDestroy(msg->frame);
            return 0;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
