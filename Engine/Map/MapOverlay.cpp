/*
 * Draws textured decals that follow the ground or the top of a prop. Each overlay is a
 * reference-counted object behind a handle and is linked into a list hung on the map record.
 * Setters mostly store values and mark the overlay dirty; MapOverlaysRender then refetches
 * geometry for dirty overlays, animates the texture layers from the list's shared clock and adds
 * the models to the draw list. Releasing the map unlinks the overlays but leaves them alive as
 * orphans until their handles are closed.
 */
#include "Engine/Map/MapOverlay.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Terrain/TrnQuery.h"

#include <cmath>

namespace {

const char kSource[] = "MapOverlay";
constexpr float kTwoPi = 6.2831853f;

// kDirty asks for new geometry at the next draw; kCircle selects the circle query over the quad
// query on terrain.
enum : uint32_t { kCircle = 1, kDirty = 2, kHidden = 4 };

struct Layer {
    HGrTexture texture;
    uint32_t flags;
    float settings[MapOverlaySettingCount];
};
// On 32 bits the handle and flags take 8 bytes and seven float settings 28. With 8-byte pointers
// the check is satisfied without looking at the size.
static_assert(sizeof(Layer) == 36 || sizeof(void*) == 8, "36-byte layers on the 32-bit build");

class Overlay;

// Owned by the map record and created with its first overlay. All overlays of a map share this
// clock, so equal settings pulse in step.
struct OverlayList {
    double time = 0.0;
    Overlay* head = nullptr;
};

// The list links are plain pointers and hold no reference: the object lives as long as its
// handles, and its destructor takes it out of the list.
class Overlay : public CRefObject {
public:
    ~Overlay() override;

    // Passed by address to the ground queries together with the geometry handle, so it must stay
    // with the geometry it was filled for.
    uint32_t hash = 0;
    Color32 color = 0xFFFFFFFFu;
    // Cosine and sine of the turn; the default is no rotation.
    float rotation[2] = {1.0f, 0.0f};
    uint32_t flags = 0;
    HGrGeoset geometry = HGrGeoset::None;
    Array<Layer> layers;
    HGrMaterial material = HGrMaterial::None;
    HGrModel model = HGrModel::None;
    PathPos position{0.0f, 0.0f, 0, 0};
    // For a rectangle this is half the diagonal, the circle around its centre that reaches the
    // corners.
    float radius = 1.0f;
    Rect extent{};
    float textureScale[2] = {1.0f, 1.0f};
    // Reciprocal of the value given to MapOverlaySetScale.
    float userScale = 1.0f;
    OverlayList* list = nullptr; // null: an orphan
    Overlay* next = nullptr;
    Overlay* prev = nullptr;
    // Written by the opacity pulse in Animate; an overlay without that pulse keeps 0.
    float lastAlpha = 0.0f;

    // Does nothing on an overlay already unlinked, so MapOverlaysRelease and the destructor can
    // both call it. Clearing list also prevents a later touch of the deleted list.
    void Unlink() {
        if (!list) return;
        if (prev) prev->next = next; else list->head = next;
        if (next) next->prev = prev;
        prev = next = nullptr;
        list = nullptr;
    }
};

void ReleaseModel(Overlay* o) {
    if (o->model != HGrModel::None) GrModelClose(o->model);
    o->model = HGrModel::None;
}

// Unlinks first, so the list never points at an object whose resources are gone. The textures
// closed here are the overlay's own duplicates.
Overlay::~Overlay() {
    Unlink();
    ReleaseModel(this);
    if (geometry != HGrGeoset::None) GrGeosetClose(geometry);
    if (material != HGrMaterial::None) HandleClose(reinterpret_cast<HandleRecord*>(material));
    for (uint32_t i = 0; i < layers.Count(); ++i)
        if (layers[i].texture != HGrTexture::None) HandleClose(reinterpret_cast<HandleRecord*>(layers[i].texture));
}

// For callers that require a live overlay; MapOverlayGetState looks the handle up itself because
// it tolerates a bad one.
Overlay* From(HMapOverlay handle) {
    CRefObject* object = HandleGetObject(reinterpret_cast<HandleRecord*>(handle), HandleTagMapOverlay);
    ED_ASSERT(object != nullptr, kSource, 90);
    return static_cast<Overlay*>(object);
}

// Makes one material entry per layer. A live model is given the new material at once, since the
// old handle has been closed.
void BuildMaterial(Overlay* o) {
    if (o->material != HGrMaterial::None) HandleClose(reinterpret_cast<HandleRecord*>(o->material));
    const uint32_t n = o->layers.Count();
    Array<HGrTexture> textures;
    Array<uint32_t> ops, states;
    Array<int32_t> coords, transforms;
    for (uint32_t i = 0; i < n; ++i) {
        const Layer& l = o->layers[i];
        textures.Add(l.texture);
        ops.Add((l.flags & MapOverlayOpAlt) ? 15u : 7u);
        states.Add((l.flags & MapOverlayStateAlt) ? 0x99Au : 0x980u);
        coords.Add(-1);
        // Layer i uses texture transform i, the same index Animate sets on the model.
        transforms.Add(int32_t(i));
    }
    o->material = GrMaterialCreate(n, textures.Data(), ops.Data(), states.Data(), coords.Data(), transforms.Data(),
                                   64, 4);
    if (o->model != HGrModel::None) GrModelSetMaterial(o->model, o->material);
}

// Opacity pulses act on the one colour of the model's single part, so the layers that pulse
// opacity must agree on those settings. Size pulses act on each layer's own texture transform and
// may differ.
void CheckSettings(const Overlay* o) {
    const Layer* pulsing = nullptr;
    for (uint32_t i = 0; i < o->layers.Count(); ++i) {
        const Layer& l = o->layers[i];
        if (l.flags & MapOverlayPulseOpacity) {
            const float a = l.settings[MapOverlayOpacityAmplitude], f = l.settings[MapOverlayOpacityFrequency];
            ED_ASSERT(a > 0.0f && a <= 1.0f && f >= 0.0f, kSource, 130);
            if (pulsing)
                for (uint32_t k = MapOverlayOpacityAmplitude; k <= MapOverlayOpacityFrequency; ++k)
                    ED_ASSERT(pulsing->settings[k] == l.settings[k], kSource, 133);
            pulsing = &l;
        }
        if (l.flags & MapOverlayPulseSize) {
            const float a = l.settings[MapOverlaySizeAmplitude], f = l.settings[MapOverlaySizeFrequency];
            ED_ASSERT(a > 0.0f && a <= 1.0f && f >= 0.0f, kSource, 138);
        }
    }
}

// Scales offsets from the centre to half a texture: with r = 50 the scale is 0.01, so the rim at
// 50 lands 0.5 from the middle and the texture spans the circle.
void SetCircle(Overlay* o, float r) {
    o->flags |= kCircle | kDirty;
    o->radius = r;
    o->extent = Rect{-r, -r, r, r};
    o->textureScale[0] = 0.5f / r;
    o->textureScale[1] = 0.5f / r;
}

// A 200 x 100 rectangle gets scales 0.005 and -0.01 and a radius of about 111.8. The negative
// second scale flips that texture axis. Width and height must not be 0, which the callers assert.
void SetRect(Overlay* o, const Rect& r) {
    o->flags = (o->flags & ~kCircle) | kDirty;
    o->extent = r;
    const float w = r.right - r.left, h = r.bottom - r.top;
    o->radius = 0.5f * std::sqrt(w * w + h * h);
    o->textureScale[0] = 1.0f / w;
    o->textureScale[1] = -1.0f / h;
}

// Common part of both constructors. The extent is still empty on return, so the caller must follow
// with SetCircle or SetRect before the overlay is drawn.
HMapOverlay Create(uint32_t count, const HGrTexture* textures, const uint32_t* layerFlags) {
    ED_ASSERT(count != 0 && textures != nullptr, kSource, 160);
    MapRecord* map = MapGetCurrent();
    ED_ASSERT(map != nullptr, kSource, 162);
    auto* o = new (kSource, 163) Overlay();
    for (uint32_t i = 0; i < count; ++i) {
        Layer l{};
        // Each layer holds a duplicate, so the caller keeps its own handle and may close it at any
        // time.
        l.texture = textures[i] != HGrTexture::None
                        ? HGrTexture(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(textures[i]))))
                        : HGrTexture::None;
        l.flags = layerFlags ? layerFlags[i] : 0;
        // Starting values in setting-index order. They take effect once a layer's flags turn on
        // the matching animation.
        const float defaults[MapOverlaySettingCount] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};
        for (uint32_t k = 0; k < MapOverlaySettingCount; ++k) l.settings[k] = defaults[k];
        o->layers.Add(l);
    }
    BuildMaterial(o);
    if (!map->overlays) map->overlays = new OverlayList();
    auto* list = static_cast<OverlayList*>(map->overlays);
    o->list = list;
    // New overlays go to the front, so the latest one is added to the draw list first.
    o->next = list->head;
    if (list->head) list->head->prev = o;
    list->head = o;
    return HMapOverlay(reinterpret_cast<uintptr_t>(HandleCreate(o, "HMapOverlay", HandleTagMapOverlay)));
}

// Fetches the ground under the overlay and makes its model (none without geometry).
void Rebuild(MapRecord* map, Overlay* o) {
    uint32_t changed = 0;
    bool have = false;
    // Plane 0 is the terrain; any other plane is looked up in the path map as a surface of a prop.
    if (o->position.plane == 0) {
        auto* terrain = static_cast<ITerrain::CTerrain*>(map->terrain);
        if (terrain) {
            if (o->flags & kCircle) {
                ITerrain::TrnQueryGeoCircle(terrain, Vector3{o->position.x, o->position.y, o->radius}, &o->geometry,
                                            &o->hash, &changed);
            } else {
                // Turns the corners around the overlay's position: with rotation (0, 1) the corner
                // (10, 5) moves to (-5, 10) before the position is added.
                const float c = o->rotation[0], s = o->rotation[1];
                const Rect& e = o->extent;
                const Vector2 local[4] = {{e.left, e.top}, {e.right, e.top}, {e.right, e.bottom}, {e.left, e.bottom}};
                Vector2 quad[4];
                for (uint32_t i = 0; i < 4; ++i)
                    quad[i] = Vector2{o->position.x + c * local[i].x - s * local[i].y,
                                      o->position.y + s * local[i].x + c * local[i].y};
                ITerrain::TrnQueryGeoQuad(terrain, quad, &o->geometry, &o->hash, &changed);
            }
            have = o->geometry != HGrGeoset::None;
        }
    } else {
        uint32_t propIndex = 0, propPlane = 0;
        HModel model = HModel::None;
        // If the path map, the props or the prop itself is missing, the model stays None and the
        // overlay ends up without anything to draw.
        if (map->path && map->props &&
            PathGetProp(static_cast<const PathContext*>(map->path), o->position.plane, &propIndex, &propPlane))
            model = Props::GetModel(static_cast<const Props*>(map->props), propIndex);
        if (model != HModel::None) {
            float altitude = 0.0f;
            MapQueryAltitude(o->position, &altitude, o->radius, nullptr);
            ModelProbeArea(model, Vector3{o->position.x, o->position.y, altitude}, propPlane + 1, o->radius,
                           &o->geometry, &o->hash, &changed);
            // The handle from Props::GetModel is needed for the probe alone and is closed here, or
            // each rebuild would keep one more reference.
            HandleClose(reinterpret_cast<HandleRecord*>(model));
            have = o->geometry != HGrGeoset::None;
        }
    }
    // Comes before the early return, so an overlay moved off the ground drops its old picture.
    ReleaseModel(o);
    if (!have) return;
    const uintptr_t g = static_cast<uintptr_t>(o->geometry);
    o->model = GrModelCreate(1, &g, &o->material, nullptr, &o->color);
    if (o->model == HGrModel::None) return;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    // Shifts the model half a unit along negative z, the direction MapReflect uses as up, so it
    // does not lie in the same plane as the surface it was copied from.
    GrTransTranslate(GrStackObject, Vector3{0.0f, 0.0f, -0.5f});
    GrModelSetTransform(o->model, 0);
    GrTransPop(GrStackObject, 1);
}

// Gives -1 to 1. The phase is added to the time before the frequency is applied, so it is in time
// units and not radians: frequency 0.5, phase 0 and t = 1 give cos(pi) = -1. Frequency 0 gives a
// constant 1.
float Pulse(float frequency, float phase, double t) {
    return float(std::cos(double(kTwoPi) * double(frequency) * (double(phase) + t)));
}

// Needs an existing model. It computes everything from t and the stored settings without
// accumulating, so skipped frames cause no drift.
void Animate(Overlay* o, double t) {
    GrTransPush(GrStackTexture);
    for (uint32_t i = 0; i < o->layers.Count(); ++i) {
        const Layer& l = o->layers[i];
        const float* s = l.settings;
        if (l.flags & MapOverlayPulseOpacity) {
            const float base = float(o->color >> 24);
            // The factor runs from 1 - amplitude to 1. With amplitude 0.5 and a base alpha of 200,
            // the alpha swings between 100 and 200.
            const float k = 1.0f - (Pulse(s[MapOverlayOpacityFrequency], s[MapOverlayOpacityPhase], t) + 1.0f) *
                                       s[MapOverlayOpacityAmplitude] * 0.5f;
            float alpha = std::round(k * base);
            alpha = alpha < 0.0f ? 0.0f : alpha > 255.0f ? 255.0f : alpha;
            o->lastAlpha = alpha;
            // The pulsed alpha goes to the model and not into o->color, which must remain the base
            // for the next frame.
            const Color32 c = (o->color & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
            GrModelSetPartColor(o->model, 0, &c);
        }
        float c = o->rotation[0], sn = o->rotation[1];
        // Spin replaces the overlay's own rotation for this layer. A speed of 0.785 radians per
        // time unit makes a full turn in 8.
        if (l.flags & MapOverlaySpin) {
            const double angle = double(s[MapOverlaySpinSpeed]) * t;
            c = float(std::cos(angle));
            sn = float(std::sin(angle));
        }
        float sx = o->textureScale[0] * o->userScale, sy = o->textureScale[1] * o->userScale;
        if (l.flags & MapOverlayPulseSize) {
            // With amplitude 0.5 the factor runs from 1 to 2 / (2 - 1) = 2. It multiplies texture
            // coordinates, so at 2 the picture appears half as large while the geometry stays the
            // same.
            const float k = 2.0f / (2.0f - (Pulse(s[MapOverlaySizeFrequency], s[MapOverlaySizePhase], t) + 1.0f) *
                                               s[MapOverlaySizeAmplitude]);
            sx *= k;
            sy *= k;
        }
        // The steps below are composed so that a world position is taken relative to the extent's
        // centre, rotated, scaled and moved by 0.5; the centre of the overlay thus shows the
        // middle of the texture. Changing their order would rotate or scale about the map origin
        // instead.
        GrTransLoadIdentity(GrStackTexture);
        GrTransScaleTranslate(GrStackTexture, Vector3{sx, sy, 1.0f}, Vector3{0.5f, 0.5f, 0.0f});
        // With rotation (1, 0) the first two rows are (0, -1) and (1, 0): a quarter turn, not the
        // identity.
        const float rows[3][4] = {{sn, -c, 0.0f, 0.0f}, {c, sn, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
        GrTransMultiply(GrStackTexture, rows);
        const Rect& e = o->extent;
        GrTransTranslate(GrStackTexture, Vector3{-(o->position.x + 0.5f * (e.left + e.right)),
                                                 -(o->position.y + 0.5f * (e.top + e.bottom)), 0.0f});
        GrModelSetTextureTransform(o->model, i);
    }
    GrTransPop(GrStackTexture, 1);
}

} // namespace

HMapOverlay MapOverlayCreateCircle(uint32_t layerCount, const HGrTexture* textures, float radius,
                                   const uint32_t* layerFlags) {
    const HMapOverlay h = Create(layerCount, textures, layerFlags);
    // A radius below 1 is raised to 1, which keeps 0.5 / r finite for 0 as well.
    SetCircle(From(h), radius > 1.0f ? radius : 1.0f);
    return h;
}

HMapOverlay MapOverlayCreateRect(const Rect& rect, uint32_t layerCount, const HGrTexture* textures,
                                 const uint32_t* layerFlags) {
    ED_ASSERT(rect.right > rect.left && rect.bottom > rect.top, kSource, 300);
    Rect r = rect;
    // Thin rectangles grow to one unit by moving the right or bottom edge: 10 to 10.25 becomes 10
    // to 11.
    if (r.right < r.left + 1.0f) r.right = r.left + 1.0f;
    if (r.bottom < r.top + 1.0f) r.bottom = r.top + 1.0f;
    const HMapOverlay h = Create(layerCount, textures, layerFlags);
    SetRect(From(h), r);
    return h;
}

void MapOverlayClose(HMapOverlay overlay) {
    if (overlay != HMapOverlay::None) HandleClose(reinterpret_cast<HandleRecord*>(overlay));
}

// Returns a new duplicate that the caller has to close, or None for a layer without a texture.
HGrTexture MapOverlayGetTexture(HMapOverlay overlay, uint32_t layer) {
    Overlay* o = From(overlay);
    ED_ASSERT(layer < o->layers.Count(), kSource, 320);
    const HGrTexture t = o->layers[layer].texture;
    if (t == HGrTexture::None) return t;
    return HGrTexture(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(t))));
}

void MapOverlayHide(HMapOverlay overlay) { From(overlay)->flags |= kHidden; }
void MapOverlayShow(HMapOverlay overlay) { From(overlay)->flags &= ~kHidden; }

void MapOverlaySetColor(HMapOverlay overlay, Color32 color) {
    Overlay* o = From(overlay);
    if (o->color == color) return;
    o->color = color;
    // A colour change reaches the live model directly and needs no rebuild; without a model the
    // stored colour is used when one is made.
    if (o->model != HGrModel::None) GrModelSetPartColor(o->model, 0, &o->color);
}

void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha) {
    Overlay* o = From(overlay);
    MapOverlaySetColor(overlay, (o->color & 0x00FFFFFFu) | (uint32_t(alpha) << 24));
}

void MapOverlaySetLayerSettings(HMapOverlay overlay, uint32_t count, const MapOverlaySetting* settings) {
    Overlay* o = From(overlay);
    ED_ASSERT(count == 0 || settings != nullptr, kSource, 350);
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(settings[i].layer < o->layers.Count() && settings[i].index < MapOverlaySettingCount, kSource, 352);
        o->layers[settings[i].layer].settings[settings[i].index] = settings[i].value;
    }
    // Checked after all entries are written, because settings that must agree across layers can be
    // changed together in one call and may differ halfway through.
    CheckSettings(o);
}

// An unchanged place and rotation returns early, so repeating the call each frame does not force a
// ground query.
void MapOverlaySetPosition(HMapOverlay overlay, const PathPos& position, const Vector2& rotation) {
    Overlay* o = From(overlay);
    if (o->position.x == position.x && o->position.y == position.y && o->position.plane == position.plane &&
        o->rotation[0] == rotation.x && o->rotation[1] == rotation.y)
        return;
    // A bad position is logged and the previous one kept, together with the previous rotation.
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        LogPrintfA(LogProblem, "MapOverlaySetPosition: position is not finite");
        return;
    }
    o->position = position;
    o->rotation[0] = rotation.x;
    o->rotation[1] = rotation.y;
    o->flags |= kDirty;
}

void MapOverlaySetScale(HMapOverlay overlay, float value) {
    ED_ASSERT(value > 0.0f && value <= 1.0f, kSource, 380);
    Overlay* o = From(overlay);
    // A value of 0.5 stores 2, which doubles the texture coordinates and shrinks the picture to
    // half within unchanged geometry.
    o->userScale = 1.0f / value;
    o->flags |= kDirty;
}

void MapOverlaySetRadius(HMapOverlay overlay, float radius) {
    ED_ASSERT(radius > 0.0f, kSource, 387);
    // Also turns a rectangular overlay into a circle, as SetCircle sets the shape bit;
    // MapOverlaySetRect does the reverse.
    SetCircle(From(overlay), radius);
}

void MapOverlaySetRect(HMapOverlay overlay, const Rect& rect) {
    ED_ASSERT(rect.right > rect.left && rect.bottom > rect.top, kSource, 392);
    SetRect(From(overlay), rect);
}

void MapOverlaySetTexture(HMapOverlay overlay, uint32_t layer, HGrTexture texture) {
    Overlay* o = From(overlay);
    ED_ASSERT(layer < o->layers.Count(), kSource, 398);
    Layer& l = o->layers[layer];
    if (l.texture != HGrTexture::None) HandleClose(reinterpret_cast<HandleRecord*>(l.texture));
    l.texture = texture != HGrTexture::None
                    ? HGrTexture(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(texture))))
                    : HGrTexture::None;
    // The material is created from the texture handles, so changing the layer alone would not
    // alter what is drawn.
    BuildMaterial(o);
    o->flags |= kDirty;
}

void MapOverlaysRender(MapRecord* map, float frameTime, Array<HGrModel>* list) {
    ED_ASSERT(map != nullptr && list != nullptr, kSource, 410);
    auto* overlays = static_cast<OverlayList*>(map->overlays);
    // An empty list resets the clock, so the next overlay starts its animation from time 0.
    if (!overlays || !overlays->head) {
        if (overlays) overlays->time = 0.0;
        map->overlaysDirty = 0;
        return;
    }
    overlays->time += double(frameTime);
    for (Overlay* o = overlays->head; o; o = o->next) {
        // Skipped before the dirty test, so a hidden or fully transparent overlay keeps its own
        // kDirty and is rebuilt when it is next drawn.
        if ((o->flags & kHidden) || (o->color >> 24) == 0) continue;
        if ((o->flags & kDirty) || map->overlaysDirty) {
            // Cleared even if Rebuild finds no ground: such an overlay is not queried again until
            // a setter or a camera change asks for it.
            o->flags &= ~kDirty;
            Rebuild(map, o);
        }
        if (o->model == HGrModel::None) continue;
        Animate(o, overlays->time);
        list->Add(o->model);
    }
    // The camera change has been handled for the overlays drawn in this pass.
    map->overlaysDirty = 0;
}

// Must run while the record is still valid. Handles held by callers stay usable afterwards, but
// their overlays have no list and are not drawn.
void MapOverlaysRelease(MapRecord* map) {
    auto* overlays = static_cast<OverlayList*>(map->overlays);
    if (!overlays) return;
    // Unlink moves the head on to the next overlay, which is what ends the loop.
    while (Overlay* o = overlays->head) {
        o->Unlink();
        ReleaseModel(o); // an orphan draws nothing
    }
    delete overlays;
    map->overlays = nullptr;
}

// Returns 0 for a bad handle or a null out instead of asserting. An orphan reports time 0, as the
// clock belonged to its list.
uint32_t MapOverlayGetState(HMapOverlay overlay, MapOverlayState* out) {
    CRefObject* object = HandleGetObject(reinterpret_cast<HandleRecord*>(overlay), HandleTagMapOverlay);
    if (!object || !out) return 0;
    const auto* o = static_cast<const Overlay*>(object);
    out->radius = o->radius;
    out->flags = o->flags;
    out->model = o->model;
    out->orphan = o->list ? 0u : 1u;
    out->time = o->list ? o->list->time : 0.0;
    out->alpha = o->lastAlpha;
    return 1;
}
