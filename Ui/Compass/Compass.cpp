#include "Ui/Compass/Compass.h"

#include "Base/rtl/Log.h"
#include "Client/Core/PrApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Fr/FrInputApi.h"
#include "Ui/Compass/CompassMap.h"
#include "Ui/Compass/CompassModel.h"
#include "Ui/Compass/CompassTarget.h"
#include "Ui/Game/GmCam.h"
#include "Ui/WorldMap/GmMapHelpers.h"

#include <cmath>

namespace {

constexpr char kSource[] = "Compass";
constexpr uint32_t kQuestCodes[] = {kUiCharQuestSet,    kUiCharQuestMoved,  kUiCharQuestActive,
                                    kUiCharQuestMarked, kUiCharQuestRemoved, kUiCharQuestActiveCleared};

// The flag of a slot: 0 the party flag, 1-7 the flag of the n-th hero; a hero slot without a
// hero has none.
bool FlagPlaced(uint32_t slot) {
    SvcPathPos p{};
    if (slot == 0) {
        CharCliGetTargetPosition(&p);
        return std::isfinite(p.x) && std::isfinite(p.y);
    }
    uint32_t cursor = 0, n = 0;
    while (const CharCliHeroAgent* h = CharCliEnumHeroAgents(&cursor)) {
        if (++n == slot) return std::isfinite(h->point.x) && std::isfinite(h->point.y);
        if (n >= 7) break;
    }
    return false;
}

void Disarm(Compass* c) {
    c->armedSlot = kCompassNoSlot;
    FrameInvalidate(c->frame);
}

} // namespace

Compass::Compass() = default;
Compass::~Compass() = default;

Rect CompassFaceRect(float w, float h, float* side) {
    const float s = std::fmin(h * 0.9090909f, w);
    const float faceWidth = w * 1.1f == h ? w : h / 1.1f;
    if (side) *side = s;
    return Rect{0.0f, h - s, faceWidth, h};
}

bool CompassInsideFace(const Rect& face, float px, float py) {
    const float w = face.right - face.left, h = face.bottom - face.top;
    if (!(w > 0.0f) || !(h > 0.0f)) return false;
    const float fy = (py - face.top) / h - 0.5f, fx = px / w - 0.5f;
    return fy * fy + fx * fx < 0.1650390625f;
}

FrameSize CompassAnswerSize(float w, float h) {
    if (w * 1.1f > h) w = h * 0.9090909f;
    else if (w < h * 0.9090909f) h = w * 1.1f;
    return FrameSize{w, h};
}

void CompassFollow(Compass* c, bool observing, float dt) {
    if (!observing) {
        c->center = c->target;
        return;
    }
    GmMapSpring s{c->smoothTime, c->center, c->target, c->velocity};
    MathSmoothDamp2(&s, dt);
    c->center = s.current;
    c->velocity = s.velocity;
}

void CompassUpdate(Compass* c, float dt) {
    if (c->dragPending) {
        c->dragPending = 0;
        FrameInvalidate(c->frame);
    }
    if (!c->map) return;
    // The player's agent; without one the centre stays on the last target.
    const CompassAgentSource& agents = CompassAgents();
    Vector2 p;
    if (const AgentId player = agents.player(); player && agents.position(player, &p)) c->target = p;
    CompassFollow(c, MissionCliIsObserving() != 0, dt);
    Vector3 eye{}, lookAt{};
    float fov = 0.0f;
    if (GmCamGetView(&eye, &lookAt, &fov)) {
        const float x = lookAt.x - eye.x, y = lookAt.y - eye.y;
        const float q = x * x + y * y;
        if (q > 0.001f) {
            const float inv = 1.0f / std::sqrt(q);
            c->upX = x * inv;
            c->upY = y * inv;
        }
    }
    const Vector2 up = PrGetFlag(kCompassNorthUpFlag) ? Vector2{0.0f, 1.0f} : Vector2{c->upX, c->upY};
    c->shownUp = up;
    if (c->model) c->model->Update(up);
    c->map->Update(c->center, up);
    if (c->targetView) c->targetView->Update(c->center, up, dt);
}

namespace {

void Draw(Compass* c, const FrameDrawRecord* r) {
    if (!r) return;
    float side = 0.0f;
    c->face = CompassFaceRect(r->clientWidth, r->clientHeight, &side);
    if (!c->model) c->model = std::make_unique<CompassModel>();
    if (!c->map) c->map = std::make_unique<CompassMap>();
    if (!c->targetView) c->targetView = std::make_unique<CompassTarget>(c->frame);
    c->model->SetRect(c->face);
    c->map->SetRect(c->face);
    c->targetView->SetRect(c->face);
    c->model->AddContent(c->frame);
    c->map->AddContent(c->frame);
    c->targetView->AddContent(c->frame);
    CompassUpdate(c, 0.0f);
}

intptr_t Control(Compass* c, uint32_t code, intptr_t wparam, intptr_t lparam) {
    switch (code) {
    case kCompassCtlPlaceAtScreen:
        if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = c->armedSlot != kCompassNoSlot ? 1 : 0;
        if (c->armedSlot != kCompassNoSlot) Disarm(c);
        return 0;
    case kCompassCtlPlaceAtWorld:
        if (c->armedSlot != kCompassNoSlot) Disarm(c);
        return 0;
    case kCompassCtlIsArmed:
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = c->armedSlot != kCompassNoSlot ? 1 : 0;
        return 0;
    case kCompassCtlKey: {
        const uint32_t slot = uint32_t(wparam);
        if (slot > kCompassNoSlot) {
            // The slot comes from the view's key table.
            LogPrintfA(LogProblem, "Compass: flag key for slot %u ignored\n", slot);
            return 0;
        }
        if (slot == kCompassNoSlot) {
            FrameKillTimer(c->frame, 0);
            if (c->armedSlot != kCompassNoSlot) {
                Disarm(c);
                c->timerSlot = kCompassNoSlot;
            }
        }
        // Other slots need the flag buttons, which this compass does not have yet.
        return 0;
    }
    case kCompassCtlClearAll:
        if (c->armedSlot != kCompassNoSlot) Disarm(c);
        return 0;
    case kCompassCtlArmedSlot:
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = c->armedSlot;
        return 0;
    case kCompassCtlIsPlaced:
        if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = uint32_t(wparam) < 8 && FlagPlaced(uint32_t(wparam));
        return 0;
    default: return 0;
    }
}

} // namespace

intptr_t CompassFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const uint32_t code = msg->code;
    if (code == kFrameMsgTraits || code == kFrameMsgFirstUse || code == kFrameMsgLastFrame)
        return FrameDefaultProc(msg, wparam, lparam);
    if (code == kFrameMsgAttach) {
        ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 10);
        auto* c = new Compass();
        c->frame = msg->frame;
        *msg->instance = reinterpret_cast<uintptr_t>(c);
        FrameSubscribe(msg->frame, kFrameMsgPreDraw);
        for (uint32_t code : kQuestCodes) FrameSubscribe(msg->frame, code);
        FrameSetMouseFlags(msg->frame, 8, 0);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    Compass* c = msg->instance ? reinterpret_cast<Compass*>(*msg->instance) : nullptr;
    if (!c) return FrameDefaultProc(msg, wparam, lparam);
    for (uint32_t quest : kQuestCodes)
        if (code == quest) {
            if (c->targetView) c->targetView->OnQuestNote(code, wparam);
            return FrameDefaultProc(msg, wparam, lparam);
        }
    switch (code) {
    case kFrameMsgDetach:
        // The sub-objects go in the order face, minimap, target view.
        c->model.reset();
        c->map.reset();
        c->targetView.reset();
        delete c;
        *msg->instance = 0;
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDrawContent: Draw(c, reinterpret_cast<const FrameDrawRecord*>(wparam)); break;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = CompassAnswerSize(q->availableWidth, q->availableHeight);
        return 0;
    case kFrameMsgClientHit:
        if (const auto* h = reinterpret_cast<const FrameHitRecord*>(wparam); h && h->result) {
            const Rect face = CompassFaceRect(h->width, h->height, nullptr);
            if (CompassInsideFace(face, h->x, h->y)) *h->result = 1;
        }
        break;
    case kFrameMsgPreDraw: CompassUpdate(c, wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f); break;
    default:
        if (code >= kCtlMsgFirst && code <= kCompassCtlIsPlaced) return Control(c, code, wparam, lparam);
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
