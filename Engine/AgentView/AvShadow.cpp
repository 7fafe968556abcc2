// AvShadow: shadow pictures in shared slot textures, blobs, tier changes with fades.
#include "Engine/AgentView/AvShadow.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvGround.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"

#include <cmath>

namespace {

// Chooses for a character's overlay between a rendered picture in a shared slot and the common
// blob texture, and keeps the overlay's shape, colour and content current. AgentShadowInit fixes
// the sun's angles and builds the target and slots; AgentShadowSort ranks the live shadows by
// distance and queues those whose tier changed. AgentShadowDraw advances their fades and
// re-renders pictures, and AgentShadowUpdate swaps the slots of the whole batch once the fade is
// over. The queue has to be empty before the next sort, so one batch is in progress at a time.
// Shared state is the ShadowModule behind M().
constexpr char kSource[] = "AvShadow";
constexpr char kTypeName[] = "HShadow";
constexpr uint32_t kListStep = 64;
// The clamp keeps the sine well above zero and bounds the shadow's length: at 40 degrees the
// cotangent is about 1.19, so a height extent of 80 adds about 95 units to the overlay.
constexpr float kSunMin = 0.69813174f;  // 40 degrees
constexpr float kSunMax = 1.4835299f;   // 85 degrees
constexpr float kFadeRate = 4.0f;       // a quarter second
constexpr uint32_t kShrinkFrames = 500;
constexpr uint32_t kOverlayFlags = 10;
constexpr uint32_t kRenderFlags = 6;

// The cache keeps a pointer to these tables and SetQuality compares it to spot a change, so they
// need static storage and one address per level.
const AvShadowTier kTiersLevel2[] = {{1, 128, 128}};
const AvShadowTier kTiersLevel3[] = {{9, 128, 128}};
const AvShadowTier kTiersLevel4[] = {{32, 256, 256}};

struct ShadowModule {
    ShadowModule() {
        live.SetStep(kListStep);
        pending.SetStep(kListStep);
        scratch.SetStep(kListStep);
    }
    CAgentShadowCache cache;
    uint32_t level = kAgentShadowDefaultLevel;
    float sinE = 0.0f, cosE = 1.0f, cotE = 0.0f;
    HGrTexture blob = HGrTexture::None;
    HGrTexture target = HGrTexture::None;
    HGrMaterial targetMaterial = HGrMaterial::None;
    HGrModel copyQuad = HGrModel::None;
    Array<CAgentShadow*> live;
    // Shadows fading out before a tier change. Membership here marks a pending change, because a
    // pendingTier of -1 can also mean a move to the blob.
    Array<CAgentShadow*> pending;
    Array<HGrModel> scratch;
    uint32_t initialised = 0;
};

ShadowModule& M() {
    static ShadowModule s_module;
    return s_module;
}

uint32_t DeviceCaps() { return GrDeviceExists() ? GrDeviceGetProperty(HGrDevice::None, GrPropCaps) : 0; }

void TiersOfLevel(uint32_t level, uint32_t* count, const AvShadowTier** table) {
    switch (level) {
    case 2: *count = 1, *table = kTiersLevel2; break;
    case 3: *count = 1, *table = kTiersLevel3; break;
    case 4: *count = 1, *table = kTiersLevel4; break;
    default: *count = 0, *table = nullptr; break;
    }
}

void RemoveFrom(Array<CAgentShadow*>& list, CAgentShadow* s) {
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list[i] == s) {
            list.RemoveAtSwap(i);
            return;
        }
}

HGrTexture TextureOfState(const CAgentShadow* s) {
    return s->slot >= 0 ? M().cache.SlotTexture(s->slot) : M().blob;
}

// Pending changes are forgotten; their shadows stay where they are, steady.
void DropPending() {
    for (CAgentShadow* s : M().pending) {
        s->pendingTier = -1;
        s->transitionFading = 0;
        s->alpha = 1.0f;
        s->fadeRate = 0.0f;
    }
    M().pending.Truncate(0);
}

// Ascending by key; the middle element is the pivot (equal keys in no particular order). Short
// runs finish by insertion.
void QuickSort(CAgentShadow** a, int32_t lo, int32_t hi) {
    while (hi - lo > 12) {
        const float pivot = a[lo + (hi - lo) / 2]->sortKey;
        int32_t i = lo, j = hi;
        while (i <= j) {
            while (a[i]->sortKey < pivot) ++i;
            while (a[j]->sortKey > pivot) --j;
            // Equality is included so that both indices step past a shared element; with a strict
            // test the outer loop would spin once i met j on the pivot.
            if (i <= j) {
                CAgentShadow* t = a[i];
                a[i] = a[j];
                a[j] = t;
                ++i;
                --j;
            }
        }
        // Recurse into the smaller side, loop on the larger: the stack stays logarithmic.
        if (j - lo < hi - i) {
            QuickSort(a, lo, j);
            lo = i;
        } else {
            QuickSort(a, i, hi);
            hi = j;
        }
    }
    for (int32_t i = lo + 1; i <= hi; ++i) {
        CAgentShadow* v = a[i];
        const float key = v->sortKey;
        int32_t j = i - 1;
        while (j >= lo && a[j]->sortKey > key) {
            a[j + 1] = a[j];
            --j;
        }
        a[j + 1] = v;
    }
}

void SortLive(const Vector3& centre) {
    for (CAgentShadow* s : M().live) {
        if (s->priority) {
            s->sortKey = 0.0f;
        } else {
            const float dx = s->position.x - centre.x, dy = s->position.y - centre.y, dz = s->position.z - centre.z;
            // Squared distance ranks the same as distance without a root. The small addend keeps a
            // shadow exactly at the centre at 0.0001, still behind a priority shadow's 0.
            const float key = dx * dx + dy * dy + dz * dz + 0.0001f;
            s->sortKey = key == key ? key : INFINITY; // a position that is not finite sorts last
        }
    }
    if (M().live.Count() > 1) QuickSort(M().live.Data(), 0, int32_t(M().live.Count()) - 1);
}

// The tier each sorted shadow belongs to: the first slot-count shadows tier 0, and so on.
template <class Fn>
void WalkTiers(Fn fn) {
    // Relies on SortLive having run just before, and fn must not add to or remove from the live
    // list. With nine slots and twelve live shadows, indices 0 to 8 get tier 0 and 9 to 11 get -1.
    const CAgentShadowCache& c = M().cache;
    uint32_t k = 0;
    for (uint32_t t = 0; t < c.builtTiers; ++t)
        for (uint32_t n = 0; n < c.tiers[t].slotCount && k < M().live.Count(); ++n, ++k) fn(M().live[k], int32_t(t));
    for (; k < M().live.Count(); ++k) fn(M().live[k], -1);
}

void StartChange(CAgentShadow* s, int32_t tier) {
    ED_ASSERT(s->pendingTier == -1 && !s->transitionFading, kSource, 100);
    s->pendingTier = tier;
    // The fade runs on the shadow's current picture or blob; tier and slot stay as they are until
    // AgentShadowUpdate makes the swap.
    s->transitionFading = 1;
    s->alpha = 1.0f;
    s->fadeRate = kFadeRate;
    M().pending.Add(s);
}

// The radius of the blob: bounds record 1 x scale x 0.75, at most 150 and at least 1.
float BlobRadius(HModel model) {
    float r = 0.0f;
    ModelGetBounds(model, 1, &r, nullptr, nullptr);
    r *= ModelGetScale(model) * 0.75f;
    // Tested before the clamps because a NaN would pass through both comparisons unchanged.
    if (!std::isfinite(r)) {
        LogPrintfA(LogProblem, "Agent shadow: the model's bounds are not finite; smallest blob");
        r = 1.0f;
    }
    if (r > kAgentShadowMaxRadius) r = kAgentShadowMaxRadius;
    if (r < 1.0f) r = 1.0f;
    return r;
}

void SetBlobShape(CAgentShadow* s, HModel model) {
    const float r = BlobRadius(model);
    if (s->overlay != HMapOverlay::None)
        AvOverlaySetRadius(s->overlay, r);
    else
        s->overlay = AvOverlayCreate(r, M().blob, kOverlayFlags);
}

// Extents from the scratch draw list around (x, y) with the caster standing at z.
void UpdateExtents(CAgentShadow* s) {
    float r = 0.0f, zr[2] = {INFINITY, -INFINITY};
    Array<HGrModel>& list = M().scratch;
    if (list.Count()) GrBoundModelsCylinder(list.Count(), list.Data(), s->position.x, s->position.y, &r, zr);
    // Up is towards smaller z, so the smallest z is the caster's top: standing at 0 with a top at
    // -72 gives a height of 72.
    float hgt = s->position.z - zr[0];
    if (!std::isfinite(r) || r < 0.0f) r = 0.0f;
    if (!std::isfinite(hgt) || hgt < 0.0f) hgt = 0.0f;
    if (r > kAgentShadowMaxRadius) r = kAgentShadowMaxRadius;
    if (hgt > kAgentShadowMaxHeight) hgt = kAgentShadowMaxHeight;
    if (s->shapeDirty) {
        s->radiusExtent = 0.0f;
        s->heightExtent = 0.0f;
        s->shapeDirty = 0;
    }
    bool changed = false;
    // Growth adds 10 units of room so that an animation does not resize the overlay frame by
    // frame: a radius of 33 gives 43, and the next growth waits until 43 is exceeded.
    if (r > s->radiusExtent) {
        s->radiusExtent = r + 10.0f;
        changed = true;
    }
    if (hgt > s->heightExtent) {
        s->heightExtent = hgt + 10.0f;
        changed = true;
    }
    // Shrinking waits for 500 draws without growth, then takes the largest values seen in that
    // time, without extra room; a pose that is small for a moment does not shrink the overlay.
    if (!changed) {
        if (r > s->maxRadiusSeen) s->maxRadiusSeen = r;
        if (hgt > s->maxHeightSeen) s->maxHeightSeen = hgt;
        if (++s->framesSinceChange >= kShrinkFrames) {
            s->radiusExtent = s->maxRadiusSeen;
            s->heightExtent = s->maxHeightSeen;
            changed = true;
        }
    }
    if (!changed) return;
    s->maxRadiusSeen = 0.0f;
    s->maxHeightSeen = 0.0f;
    s->framesSinceChange = 0;
    // The sun shines along +x, so the shadow reaches beyond the caster's radius by cotangent times
    // height. With radius 40, height 80 and a 45 degree sun the rectangle runs from -40 to 120 in
    // x and from -40 to 40 in y.
    const Rect rect{-s->radiusExtent, -s->radiusExtent, M().cotE * s->heightExtent + s->radiusExtent,
                    s->radiusExtent};
    if (s->overlay != HMapOverlay::None)
        AvOverlaySetRect(s->overlay, rect);
    else if (rect.right > rect.left && rect.bottom > rect.top)
        s->overlay = AvOverlayCreateRect(rect, M().cache.SlotTexture(s->slot), kOverlayFlags);
}

void ClearScratch() { M().scratch.Truncate(0); }

// The caster seen from the sun into the 256 x 256 target, then copied into the shadow's slot.
void RenderPicture(CAgentShadow* s) {
    ShadowModule& m = M();
    if (m.target == HGrTexture::None || m.copyQuad == HGrModel::None || !GrDeviceExists()) return;
    const Vector3& p = s->position;
    const float h = s->heightExtent * 0.5f;
    // Half the width of the overlay rectangle as seen across the sun's rays, so that the picture
    // and the ground rectangle cover the same area. Radius 40, height 80 and a 45 degree sun give
    // 56.57, which is half of 160 times the sine.
    const float g = m.cosE * h + m.sinE * s->radiusExtent;
    GrTransPush(GrStackProjection);
    GrTransLoadIdentity(GrStackProjection);
    GrTransOrtho(GrStackProjection, Rect{-g, -s->radiusExtent, g, s->radiusExtent}, 25000.0f);
    GrTransPush(GrStackView);
    GrTransLoadIdentity(GrStackView);
    // The eye lies 12,500 units back along the sun's rays, half of the 25,000 depth range, and
    // aims at half the caster's height. The rays stay in the x-z plane, so the y axis can serve as
    // up whatever the elevation.
    GrTransLookAt(GrStackView, {p.x - 12500.0f * m.cosE, p.y, p.z - h - 12500.0f * m.sinE}, {p.x, p.y, p.z - h},
                  {0.0f, 1.0f, 0.0f});
    // The models take over the sun's view and projection here, which is why both stacks can be
    // popped before anything is drawn.
    GrModelCaptureTransformsList(m.scratch.Count(), m.scratch.Data());
    GrTransPop(GrStackView, 1);
    GrTransPop(GrStackProjection, 1);

    const Color32 clear = 0;
    // An inset of about 2.6 texels out of 256 leaves a cleared border, so the caster does not
    // touch the edge of the picture.
    const Rect inner{0.0101562f, 0.0101562f, 0.9898437f, 0.9898437f};
    const Rect whole{0.0f, 0.0f, 1.0f, 1.0f};
    GrDeviceSetRenderTarget(HGrDevice::None, m.target, 0);
    GrDeviceClear(HGrDevice::None, 1, &clear);
    GrDeviceSetViewport(HGrDevice::None, &inner);
    GrDeviceDrawModels(HGrDevice::None, m.scratch.Count(), m.scratch.Data(), 1);
    GrDeviceEndScene(HGrDevice::None);
    HGrTexture slotTexture = AvOverlayGetTexture(s->overlay, 0);
    if (slotTexture == HGrTexture::None) return;
    GrDeviceSetRenderTarget(HGrDevice::None, slotTexture, 0);
    GrDeviceSetViewport(HGrDevice::None, &whole);
    GrDeviceDrawModels(HGrDevice::None, 1, &m.copyQuad, 1);
    GrDeviceEndScene(HGrDevice::None);
    GrTextureClose(slotTexture);
}

// The last known sort centre: the player's view, the origin without one.
Vector3 SortCentre() {
    if (CAgentView* v = AgentViewFind(AgentViewGetPlayerAgent())) return v->position;
    return Vector3{0, 0, 0};
}

// Every shadow of the sorted list moves to its tier at once, without fades.
void AssignNow() {
    ShadowModule& m = M();
    DropPending();
    SortLive(SortCentre());
    for (uint32_t t = 0; t < m.cache.builtTiers; ++t) m.cache.reserved[t] = 0;
    // Slots are returned first, so that a shadow coming in finds the slot of one going out.
    WalkTiers([](CAgentShadow* s, int32_t tier) {
        if (s->tier == tier) return;
        M().cache.ReturnSlot(s->tier, s->slot);
        // The tier keeps its old value here, because the second walk compares it again to find the
        // same shadows.
        s->slot = -1;
    });
    WalkTiers([](CAgentShadow* s, int32_t tier) {
        if (s->tier == tier) return;
        // Blob and picture overlays are shaped differently, so crossing between them forces a new
        // fit; a move between picture tiers can keep the extents.
        if ((s->tier == -1) != (tier == -1)) s->shapeDirty = 1;
        s->tier = tier;
        s->slot = M().cache.TakeSlot(tier);
        AvOverlaySetTexture(s->overlay, 0, TextureOfState(s));
    });
}

void ReleaseShadowState(CAgentShadow* s) {
    AvOverlayClose(&s->overlay);
    // The slot goes back under the tier it was taken from, so this must come before tier is reset.
    // A shadow closed during a pending change still holds its old slot, as the new one is taken at
    // the swap.
    if (s->slot >= 0) M().cache.ReturnSlot(s->tier, s->slot);
    s->slot = -1;
    s->tier = -1;
    RemoveFrom(M().live, s);
    RemoveFrom(M().pending, s);
}

} // namespace

// ---- The slot cache -------------------------------------------------------------------------------

CAgentShadowCache::CAgentShadowCache() {
    for (Array<int32_t>& f : freeSlots) f.SetStep(kListStep);
    // Just the table is chosen here; slots and textures wait for Build. M() must not be used, as
    // this runs while its static object is being constructed.
    TiersOfLevel(kAgentShadowDefaultLevel, &tierCount, &tiers);
}

HGrTexture CAgentShadowCache::SlotTexture(int32_t slot) const {
    if (slot < 0) return HGrTexture::None;
    ED_ASSERT(uint32_t(slot) < slotTextures.Count(), kSource, 200);
    return slotTextures[uint32_t(slot)];
}

int32_t CAgentShadowCache::TakeSlot(int32_t tier) {
    if (tier < 0) return -1;
    ED_ASSERT(uint32_t(tier) < builtTiers, kSource, 210);
    Array<int32_t>& f = freeSlots[tier];
    ED_ASSERT(f.Count() != 0, kSource, 211);
    // The free list works as a stack: after Build at level 3 it holds 0 to 8, so slot 8 goes out
    // first, and a slot just returned is the next one taken.
    const int32_t slot = f.Last();
    f.RemoveLast();
    return slot;
}

void CAgentShadowCache::ReturnSlot(int32_t tier, int32_t slot) {
    // A blob's -1 leaves before the tier check. Callers must reset their own slot afterwards;
    // returning it twice would list it twice and let two shadows share a texture.
    if (slot < 0) return;
    ED_ASSERT(tier >= 0 && uint32_t(tier) < builtTiers, kSource, 220);
    ED_ASSERT(uint32_t(slot) < slotTextures.Count(), kSource, 221);
    freeSlots[tier].Add(slot);
}

void CAgentShadowCache::Build() {
    builtTiers = 0;
    if (!(DeviceCaps() & kAgentShadowCapPictures) || tierCount == 0) return;
    ED_ASSERT(tierCount <= kAgentShadowMaxTiers, kSource, 230);
    uint32_t total = 0;
    for (uint32_t i = 0; i < tierCount; ++i) total += tiers[i].slotCount;
    slotTextures.Grow(total, slotTextures.Count());
    // The lists must be empty on entry, as after Free, because slot number k has to equal the
    // index of its texture.
    int32_t k = 0;
    for (uint32_t i = 0; i < tierCount; ++i) {
        // The whole tier counts as reserved until the first sort or AssignNow, so shadows created
        // before that start as blobs.
        reserved[i] = tiers[i].slotCount;
        for (uint32_t n = 0; n < tiers[i].slotCount; ++n, ++k) {
            freeSlots[i].Add(k);
            slotTextures.Add(GrTextureCreateTarget(ImgSize{tiers[i].width, tiers[i].height}, 0));
        }
    }
    builtTiers = tierCount;
    if (GrDeviceExists() && slotTextures.Count())
        GrDevicePrefetchTextures(HGrDevice::None, slotTextures.Count(), slotTextures.Data());
}

void CAgentShadowCache::Free() {
    for (HGrTexture t : slotTextures)
        if (t != HGrTexture::None) GrTextureClose(t);
    slotTextures.Truncate(0);
    for (uint32_t i = 0; i < kAgentShadowMaxTiers; ++i) {
        freeSlots[i].Truncate(0);
        reserved[i] = 0;
    }
    builtTiers = 0;
}

void CAgentShadowCache::SetQuality(uint32_t count, const AvShadowTier* table, Array<CAgentShadow*>* liveShadows) {
    if (!(DeviceCaps() & kAgentShadowCapPictures)) return;
    if (table == tiers && count == tierCount) return;
    ED_ASSERT(count <= kAgentShadowMaxTiers, kSource, 240);
    tierCount = count;
    tiers = table;
    if (!M().initialised) return;
    // Shadows give up their slots while the old tiers are still built, since ReturnSlot checks
    // against them, and their overlays turn to the blob before Free closes the textures.
    for (CAgentShadow* s : *liveShadows) {
        if (s->tier < 0) continue;
        ReturnSlot(s->tier, s->slot);
        s->tier = -1;
        s->slot = -1;
        s->shapeDirty = 1;
        AvOverlaySetTexture(s->overlay, 0, M().blob);
    }
    DropPending();
    Free();
    Build();
}

// ---- The shadow object ----------------------------------------------------------------------------

CAgentShadow::CAgentShadow() = default;

CAgentShadow::~CAgentShadow() { ReleaseShadowState(this); }

CAgentShadow* AgentShadowFromHandle(HShadow shadow) {
    return static_cast<CAgentShadow*>(
        HandleGetObject(reinterpret_cast<HandleRecord*>(shadow), HandleTagUnchecked));
}

// ---- Start, stop and level ------------------------------------------------------------------------

void AgentShadowCreateTarget() {
    ShadowModule& m = M();
    if (m.target != HGrTexture::None || !GrDeviceExists()) return;
    m.target = GrTextureCreateTarget(ImgSize{kAgentShadowTargetSize, kAgentShadowTargetSize}, 0);
    if (m.target == HGrTexture::None) return;
    const uint32_t op = 0;
    m.targetMaterial = GrMaterialCreate(1, &m.target, &op, nullptr, nullptr, nullptr, 256, 0);
    // The copy covers the unit square a little beyond its edges, seen through identity stacks
    // and a unit orthographic projection.
    constexpr float e = 1.0f / 1024.0f;
    // The quad captures its transforms under these temporary stacks, so later copies do not depend
    // on the camera in force. The loop relies on the stack numbers from projection to object being
    // consecutive.
    for (uint32_t st = GrStackProjection; st <= GrStackObject; ++st) {
        GrTransPush(st);
        GrTransLoadIdentity(st);
    }
    GrTransOrtho(GrStackProjection, Rect{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
    m.copyQuad = GrModelCreateQuad(Rect{-e, -e, 1.0f + e, 1.0f + e}, 1, 0.0f, m.targetMaterial);
    if (m.copyQuad != HGrModel::None) {
        GrModelSetTransform(m.copyQuad, 0);
        GrModelCaptureTransforms(m.copyQuad);
    }
    for (uint32_t st = GrStackProjection; st <= GrStackObject; ++st) GrTransPop(st, 1);
    if (m.targetMaterial != HGrMaterial::None) {
        GrMaterialClose(m.targetMaterial);
        m.targetMaterial = HGrMaterial::None;
    }
}

void AgentShadowReleaseTarget() {
    ShadowModule& m = M();
    if (m.copyQuad != HGrModel::None) GrModelClose(m.copyQuad);
    m.copyQuad = HGrModel::None;
    if (m.targetMaterial != HGrMaterial::None) GrMaterialClose(m.targetMaterial);
    m.targetMaterial = HGrMaterial::None;
    if (m.target != HGrTexture::None) GrTextureClose(m.target);
    m.target = HGrTexture::None;
}

void AgentShadowInit() {
    ShadowModule& m = M();
    if (m.initialised) return;
    float e = AvGroundSunElevation();
    if (e < kSunMin) e = kSunMin;
    if (e > kSunMax) e = kSunMax;
    m.sinE = std::sin(e);
    m.cosE = std::cos(e);
    m.cotE = m.cosE / m.sinE;
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kAgentShadowBlobFile, name);
    m.blob = GrDeviceExists() ? GrTextureCreateFromFile(name, 0x20) : HGrTexture::None;
    AgentShadowCreateTarget();
    m.cache.Build();
    m.initialised = 1;
}

void AgentShadowShutdown() {
    ShadowModule& m = M();
    if (!m.initialised) return;
    DropPending();
    // Shadows still held become blobs outside the lists, so that closing them later finds no slot.
    for (CAgentShadow* s : m.live) {
        s->tier = -1;
        s->slot = -1;
        s->live = 0;
    }
    m.live.Truncate(0);
    m.cache.Free();
    ClearScratch();
    if (m.blob != HGrTexture::None) GrTextureClose(m.blob);
    m.blob = HGrTexture::None;
    AgentShadowReleaseTarget();
    m.initialised = 0;
}

void AgentShadowSetLevel(uint32_t level) {
    ED_ASSERT(level <= 4, kSource, 300);
    ShadowModule& m = M();
    if (level == m.level) return;
    m.level = level;
    if (level < 2)
        AgentShadowReleaseTarget();
    else if (m.initialised)
        AgentShadowCreateTarget();
    uint32_t count;
    const AvShadowTier* table;
    TiersOfLevel(level, &count, &table);
    m.cache.SetQuality(count, table, &m.live);
}

uint32_t AgentShadowGetLevel() { return M().level; }

// ---- Shadows --------------------------------------------------------------------------------------

HShadow AgentShadowCreate(HModel model, const Vector3& position, uint32_t priority) {
    float r = 0.0f, top = 0.0f, bottom = 0.0f;
    ModelGetBounds(model, 0, &r, &top, &bottom);
    const float scale = ModelGetScale(model);
    const float width = r * scale, height = (top - bottom) * scale;
    uint32_t blob;
    // A NaN would compare false in the size test below and pass for a small caster, so it is
    // caught first.
    if (!std::isfinite(width) || !std::isfinite(height)) {
        LogPrintfA(LogProblem, "Agent shadow: the model's bounds are not finite; a blob shadow");
        blob = 1;
    } else {
        // Radius 100 at scale 1.5 reaches 150 and gets a blob for good, since such a shadow does
        // not enter the live list. The absolute value makes the height test independent of which
        // way z runs.
        blob = width >= kAgentShadowMaxRadius || std::fabs(height) >= kAgentShadowMaxHeight;
    }
    return AgentShadowCreateMeasured(model, blob, position, priority);
}

HShadow AgentShadowCreateMeasured(HModel model, uint32_t blob, const Vector3& position, uint32_t priority) {
    ShadowModule& m = M();
    CAgentShadow* s = new (kSource, __LINE__) CAgentShadow();
    HandleRecord* h = HandleCreate(s, kTypeName, HandleTagUnchecked);
    s->position = position;
    s->priority = priority ? 1 : 0;
    if (!blob) {
        // Free slots up to the reserved number are promised to shadows whose fade is running. With
        // two free and two reserved the newcomer starts as a blob; with three free it takes one.
        for (uint32_t t = 0; t < m.cache.builtTiers; ++t)
            if (m.cache.freeSlots[t].Count() > m.cache.reserved[t]) {
                s->tier = int32_t(t);
                s->slot = m.cache.TakeSlot(s->tier);
                break;
            }
        s->live = 1;
        m.live.Add(s);
    }
    if (model != HModel::None) {
        if (s->slot < 0) {
            SetBlobShape(s, model);
        } else {
            ClearScratch();
            ModelRender(model, &m.scratch, 0.0f, kRenderFlags);
            UpdateExtents(s);
            ClearScratch();
        }
    } else {
        s->shapeDirty = 1; // shaped by its first draw
    }
    if (s->priority) AssignNow();
    return HShadow(reinterpret_cast<uintptr_t>(h));
}

void AgentShadowFadeOut(HShadow shadow, float seconds) {
    CAgentShadow* s = AgentShadowFromHandle(shadow);
    s->alpha = 1.0f;
    s->fadeRate = seconds > 0.0f ? 1.0f / seconds : 0.0f;
}

void AgentShadowDraw(HShadow shadow, HModel model, const Vector3& position, uint32_t plane, float elapsed,
                     float animationRate, float distance, uint32_t* drawn) {
    ShadowModule& m = M();
    CAgentShadow* s = AgentShadowFromHandle(shadow);
    *drawn = 0;
    s->position = position;
    // Visibility and colour.
    float v = 1.0f;
    if (distance > kAgentShadowFadeStart) {
        const float far = PrGetValue(kPrValShadowQuality) == 4 ? kAgentShadowFadeEndBest : kAgentShadowFadeEnd;
        // Falls in a straight line from 1 at 1000 units to 0 at the far end: at 1250 it is 0.5
        // with an end of 1500, or 0.83 with 2500.
        v = (far - distance) / (far - kAgentShadowFadeStart);
        if (v < 0.0f) v = 0.0f;
    }
    if (s->fadeRate != 0.0f) {
        // A positive rate fades out, a negative one in. The weaker of fade and distance wins; they
        // are not multiplied.
        float a = s->alpha - s->fadeRate * elapsed;
        if (!(a > 0.0f)) a = 0.0f;
        if (a > 1.0f) a = 1.0f;
        s->alpha = a;
        if (v > a) v = a;
        if (a == 0.0f || a == 1.0f) s->fadeRate = 0.0f;
        // Tells AgentShadowUpdate that this step has been taken, so that it does not advance the
        // same fade a second time.
        s->fadedThisUpdate = 1;
    }
    if (s->fadeRate == 0.0f) s->transitionFading = 0;
    const AvShadowLight light = AvGroundShadowLight();
    const uint32_t b = light.colourB;
    // One less the brightness of colourB (green weighs most) scaled by light.y, plus light.x. With
    // x at 0, white at y = 1 gives 0, and black gives 1, which the cap below brings to 0.75.
    float f = 1.0f -
              (0.072169f * float(b & 0xFF) + 0.71516f * float((b >> 8) & 0xFF) + 0.212671f * float((b >> 16) & 0xFF)) *
                  light.y / 255.0f +
              light.x;
    if (f > 0.75f) f = 0.75f;
    Color32 colour = 0xFF000000u;
    for (uint32_t i = 0; i < 3; ++i) {
        float c = std::round(v * (255.0f - float((light.colourA >> (8 * i)) & 0xFF) * f));
        if (!(c > 0.0f)) c = 0.0f;
        if (c > 255.0f) c = 255.0f;
        colour |= uint32_t(c) << (8 * i);
    }
    AvOverlaySetColor(s->overlay, colour);
    // An invisible shadow skips the model render, and drawn stays 0 to tell the caller that the
    // animation was not advanced here.
    if (v == 0.0f) return;
    const PathPos at{position.x, position.y, plane, 0};
    if (s->slot < 0) {
        if (s->shapeDirty) {
            SetBlobShape(s, model);
            s->shapeDirty = 0;
        }
        AvOverlaySetPosition(s->overlay, at, Vector2{0.0f, 1.0f});
        return;
    }
    AvOverlaySetPosition(s->overlay, at, Vector2{0.0f, 1.0f});
    const bool haze = GrDeviceExists();
    if (haze) {
        GrDevicePushHaze(HGrDevice::None);
        const Color32 white = 0xFFFFFFFFu;
        GrDeviceSetHaze(HGrDevice::None, &white, 1.0f / 1024.0f, 1.0009765625f);
    }
    ClearScratch();
    ModelRender(model, &m.scratch, elapsed * animationRate, kRenderFlags);
    *drawn = 1;
    UpdateExtents(s);
    if (s->overlay != HMapOverlay::None && m.scratch.Count()) RenderPicture(s);
    ClearScratch();
    if (haze) GrDevicePopHaze(HGrDevice::None);
}

void AgentShadowSort(const Vector3& centre) {
    ShadowModule& m = M();
    // Waiting for the running batch protects both StartChange, which asserts on a shadow already
    // changing, and the reserved counts, which describe that batch.
    if (m.live.Count() == 0 || m.pending.Count() != 0) return;
    SortLive(centre);
    uint32_t k = 0;
    for (uint32_t t = 0; t < m.cache.builtTiers; ++t) {
        m.cache.reserved[t] = 0;
        for (uint32_t n = 0; n < m.cache.tiers[t].slotCount && k < m.live.Count(); ++n, ++k) {
            CAgentShadow* s = m.live[k];
            if (s->tier == int32_t(t)) continue;
            StartChange(s, int32_t(t));
            ++m.cache.reserved[t];
        }
    }
    // Past the last slot, picture shadows are sent back to the blob. If the tenth shadow overtakes
    // the ninth at nine slots, this sort makes two changes, one in and one out, and both fade
    // together.
    for (; k < m.live.Count(); ++k)
        if (m.live[k]->tier != -1) StartChange(m.live[k], -1);
}

void AgentShadowUpdate(float elapsed) {
    ShadowModule& m = M();
    if (m.pending.Count() == 0) return;
    // A pending shadow that was not drawn since the last update (its character off screen)
    // still fades here, so that one hidden character cannot hold every change back.
    for (CAgentShadow* s : m.pending) {
        if (!s->fadedThisUpdate && s->transitionFading && s->fadeRate != 0.0f && elapsed > 0.0f) {
            float a = s->alpha - s->fadeRate * elapsed;
            if (!(a > 0.0f)) a = 0.0f;
            if (a > 1.0f) a = 1.0f;
            s->alpha = a;
            if (a == 0.0f || a == 1.0f) {
                s->fadeRate = 0.0f;
                s->transitionFading = 0;
            }
        }
        s->fadedThisUpdate = 0;
    }
    // The batch started together with the same alpha and rate, so its first entry decides for it.
    if (m.pending[0]->transitionFading) return;
    // The whole batch returns its slots before the first new one is taken. With nine of nine in
    // use, taking first would find the free list empty and assert.
    for (CAgentShadow* s : m.pending) {
        m.cache.ReturnSlot(s->tier, s->slot);
        s->slot = -1;
        s->shapeDirty = 1;
    }
    for (CAgentShadow* s : m.pending) {
        s->slot = m.cache.TakeSlot(s->pendingTier);
        s->tier = s->pendingTier;
        s->pendingTier = -1;
        s->transitionFading = 0;
        s->alpha = 0.0f;
        s->fadeRate = -kFadeRate;
        AvOverlaySetTexture(s->overlay, 0, TextureOfState(s));
    }
    m.pending.Truncate(0);
}

// ---- Binding and diagnostics ----------------------------------------------------------------------

void AgentShadowBindModule() {
    AgentViewModuleCalls& t = AgentViewModules();
    t.AgentShadowGetLevel = &AgentShadowGetLevel;
    t.AgentShadowSetLevel = &AgentShadowSetLevel;
    t.AgentShadowInit = &AgentShadowInit;
    t.AgentShadowShutdown = &AgentShadowShutdown;
    t.AgentShadowUpdate = &AgentShadowUpdate;
    t.AgentShadowSort = &AgentShadowSort;
    t.PrGetValue = &PrGetValue;
}

AgentShadowStats AgentShadowGetStats() {
    ShadowModule& m = M();
    AgentShadowStats st{};
    st.initialised = m.initialised;
    st.liveCount = m.live.Count();
    st.pendingCount = m.pending.Count();
    st.slotCount = m.cache.slotTextures.Count();
    st.tierCount = m.cache.builtTiers;
    for (uint32_t i = 0; i < kAgentShadowMaxTiers; ++i) {
        st.freeCount[i] = m.cache.freeSlots[i].Count();
        st.reserved[i] = m.cache.reserved[i];
    }
    // The handles are plain copies that the module goes on owning, so callers must not close them.
    st.blobTexture = m.blob;
    st.target = m.target;
    st.copyQuad = m.copyQuad;
    st.sinE = m.sinE;
    st.cosE = m.cosE;
    st.cotE = m.cotE;
    return st;
}

HGrTexture AgentShadowGetSlotTexture(int32_t slot) { return M().cache.SlotTexture(slot); }
