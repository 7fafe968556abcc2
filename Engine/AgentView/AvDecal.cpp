// AvDecal: the list of timed ground decals.
#include "Engine/AgentView/AvDecal.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvGround.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"

#include <cmath>

namespace {

// Runs overlays through a timetable chosen by their kind. DecalInsert appends an entry at age
// zero; DecalUpdate ages the entries, clears each start flag once its stage is over, and closes
// and drops an entry past its lifetime. DecalShutdown closes the overlays that are left and the
// textures. The list and textures sit in one function-local static, built on first use.
constexpr char kSource[] = "AvDecal";

const DecalKind kKinds[kDecalKindCount] = {
    {0.0f, 180.0f, 0.0f, 0.0f, 0.0f, 1.0f, 160.0f, 180.0f, 1.0f, 1.0f, 0xFFFFFFFFu, nullptr},
    {0.0f, 30.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20.0f, 30.0f, 1.0f, 1.0f, 0x80000000u, nullptr},
};

struct DecalModule {
    DecalModule() { live.SetStep(16); }
    Array<Decal> live;
    HGrTexture textures[kDecalKindCount] = {};
};

DecalModule& M() {
    static DecalModule s_module;
    return s_module;
}

// Turns a fraction of the full alpha into a byte. The negated test also sends NaN to 0, since
// converting NaN or an out-of-range float to uint8_t is undefined.
uint8_t AlphaOf(float fraction, uint32_t full) {
    float a = std::round(fraction * float(full));
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 255.0f) a = 255.0f;
    return uint8_t(a);
}

} // namespace

const DecalKind& DecalGetKind(uint32_t kind) {
    ED_ASSERT(kind < kDecalKindCount, kSource, 10);
    return kKinds[kind];
}

void DecalInit() {
    // Textures already loaded are skipped, so a repeated call does not load them twice.
    for (uint32_t k = 0; k < kDecalKindCount; ++k)
        if (kKinds[k].textureName && M().textures[k] == HGrTexture::None && GrDeviceExists())
            M().textures[k] = GrTextureCreateFromFile(kKinds[k].textureName, 0x20);
}

void DecalInsert(uint32_t kind, HMapOverlay overlay, uint32_t flags) {
    if (kind >= kDecalKindCount) {
        LogPrintfA(LogProblem, "Decals: kind %u is not a decal kind; not added", kind);
        // The list owns the handle even when the kind is refused, so it is closed here rather than
        // leaked.
        AvOverlayClose(&overlay);
        return;
    }
    M().live.Add(Decal{kind, overlay, 0.0f, flags});
}

void DecalUpdate(float dt) {
    Array<Decal>& live = M().live;
    bool removed = false;
    uint32_t i = 0;
    while (i < live.Count()) {
        Decal& d = live[i];
        ED_ASSERT(d.kind < kDecalKindCount, kSource, 20);
        const DecalKind& k = kKinds[d.kind];
        const uint32_t full = k.colour >> 24;
        d.age += dt;
        if (d.flags & kDecalResizing) {
            // The end is tested before the start, so a kind with equal times, such as 0 and 0,
            // never reaches the division by their difference.
            if (d.age > k.growTo) {
                AvOverlaySetScale(d.overlay, k.scaleTo);
                d.flags &= ~kDecalResizing;
            } else if (d.age > k.growFrom) {
                AvOverlaySetScale(d.overlay, k.scaleFrom + (d.age - k.growFrom) / (k.growTo - k.growFrom) *
                                                               (k.scaleTo - k.scaleFrom));
            }
        }
        if (d.flags & kDecalFadingIn) {
            if (d.age > k.fadeInTo) {
                AvOverlaySetAlpha(d.overlay, uint8_t(full));
                d.flags &= ~kDecalFadingIn;
            } else if (d.age > k.fadeInFrom) {
                AvOverlaySetAlpha(d.overlay, AlphaOf((d.age - k.fadeInFrom) / (k.fadeInTo - k.fadeInFrom), full));
            }
        }
        // Kind 0 fades from 160 to 180 with full alpha 255: at age 170 the fraction is 0.5 and the
        // alpha rounds to 128.
        if (d.flags & kDecalFadingOut) {
            if (d.age > k.fadeOutTo) {
                AvOverlayHide(d.overlay);
                d.flags &= ~kDecalFadingOut;
            } else if (d.age > k.fadeOutFrom) {
                AvOverlaySetAlpha(d.overlay,
                                  AlphaOf(1.0f - (d.age - k.fadeOutFrom) / (k.fadeOutTo - k.fadeOutFrom), full));
            }
        }
        // Showing comes after the scale and alpha steps, so a decal first appears with the values
        // of its current age.
        if (d.flags & kDecalWaiting) {
            if (d.age > k.showAt) {
                AvOverlayShow(d.overlay);
                d.flags &= ~kDecalWaiting;
            }
        }
        // Expiry depends on age alone, whatever flags are still set.
        if (d.age > k.lifetime) {
            AvOverlayClose(&d.overlay);
            live.RemoveAtSwap(i); // the moved decal is examined next
            removed = true;
            // The index stays put because slot i now holds another entry, or is past the end.
            continue;
        }
        ++i;
    }
    if (removed) live.Reallocate(live.Count(), live.Count());
}

void DecalShutdown() {
    for (Decal& d : M().live) AvOverlayClose(&d.overlay);
    M().live.Release();
    for (HGrTexture& t : M().textures)
        if (t != HGrTexture::None) {
            GrTextureClose(t);
            // Cleared so that a later DecalInit can load the texture again.
            t = HGrTexture::None;
        }
}

uint32_t DecalCount() { return M().live.Count(); }
// The pointer is into the list's storage, so do not keep it across an insert, update or shutdown.
const Decal* DecalGet(uint32_t index) { return index < M().live.Count() ? &M().live[index] : nullptr; }
HGrTexture DecalGetTexture(uint32_t kind) { return kind < kDecalKindCount ? M().textures[kind] : HGrTexture::None; }

void DecalBindModule() {
    AgentViewModuleCalls& t = AgentViewModules();
    t.AvDecalInit = &DecalInit;
    t.AvDecalShutdown = &DecalShutdown;
    t.AvDecalUpdate = &DecalUpdate;
}
