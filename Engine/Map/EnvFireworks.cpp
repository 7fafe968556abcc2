// EnvFireworks: a fireworks show over the map: launchers, rockets with smoke trails, bursts of
// coloured stars, distant flashes and the flash light.
#include "Engine/Map/EnvApi.h"

#include "Base/rtl/Random.h"
#include "Base/rtl/RtlMath.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Map/MapTest.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kSource[] = "EnvApi";
constexpr float kFlightTime = 1.0f;
// Puffs per flight: with a one-second flight, the spacing is 0.025 seconds.
constexpr float kTrailPuffs = 40.0f;
constexpr float kSkyRadius = 14036.0f;
// Compared with the count of live objects over all shows together, not per show.
constexpr uint32_t kObjectCap = 20;
constexpr uint32_t kFvf = GrFvfPosition | GrFvfColor | GrFvfTexCoord0;

// Raised and lowered by the EnvShowObject constructor and destructor, so an object counts from the
// moment it is created, before it joins a show's list.
uint32_t s_live = 0;

const uint8_t kPalettes[2][6][4] = {
    {{255, 247, 16, 255}, {233, 150, 0, 255}, {255, 211, 0, 255}, {0, 69, 238, 255}, {0, 41, 200, 255},
     {0, 158, 247, 255}},
    {{90, 135, 33, 255}, {230, 255, 7, 255}, {63, 200, 76, 255}, {6, 137, 41, 255}, {131, 185, 44, 255},
     {144, 105, 163, 255}},
};

// One independent timer's settings: a and b are the two ends of the range from which Launch draws
// the upper limit of its random delay, in seconds.
struct Launcher {
    float a, b;
    uint32_t kind;
};
const Launcher kLaunchers[3] = {{5.0f, 1.0f, EnvShowFlash}, {3.0f, 0.25f, EnvShowRingRocket}, {3.0f, 0.5f, EnvShowStarRocket}};

// A zero vector comes back unchanged instead of causing a division by zero.
Vector3 Normalised(const Vector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0f ? Vector3{v.x / l, v.y / l, v.z / l} : v;
}

float Uniform(float lo, float hi) { return lo + (hi - lo) * RandomFloat(); }

} // namespace

// Negative z is up. Angle a covers half a circle, so y is not positive, and b sets only the
// height. The horizontal distance is always kSkyRadius, so the points lie on a half cylinder, not
// a sphere.
Vector3 EnvFireworksSkyPoint() {
    const float a = Uniform(-kMathPi, 0.0f);
    const float b = Uniform(kMathPi / 16.0f, 1.2566371f);
    return {std::cos(a) * kSkyRadius, std::sin(a) * kSkyRadius, -std::sin(b) * kSkyRadius};
}

Vector3 EnvFireworksDirection() {
    Vector3 d;
    d.x = float(std::rand()) * (2.0f / 32767.0f) - 1.0f;
    d.y = float(std::rand()) * (2.0f / 32767.0f) - 1.0f;
    d.z = float(std::rand()) * (2.0f / 32767.0f) - 1.0f;
    // The limit is on the squared length, so vectors shorter than 0.1 are replaced by straight up.
    // Other results are not unit length; callers normalise them.
    if (d.x * d.x + d.y * d.y + d.z * d.z < 0.01f) return {0.0f, 0.0f, -1.0f};
    return d;
}

uint32_t EnvFireworksLiveObjects() { return s_live; }

// ---- Objects ----

EnvShowObject::EnvShowObject(EnvFireworks* show, uint32_t kind) : show(show), kind(kind) { ++s_live; }
EnvShowObject::~EnvShowObject() { --s_live; }

namespace {

// Lives for a single update: it adds one large white particle that asks for the light, then
// returns false so that the show deletes it.
class Flash : public EnvShowObject {
public:
    explicit Flash(EnvFireworks* show) : EnvShowObject(show, EnvShowFlash) {}
    bool Update(float) override {
        EnvParticle p{};
        p.position = EnvFireworksSkyPoint();
        p.life = 0.6f;
        p.startSize = 250.0f;
        p.endSize = 5000.0f;
        std::memset(p.colour, 255, 4);
        p.fadeIn = 0.1f;
        show->AddParticle(0, p, true);
        return false;
    }
};

// Climbs vertically from z = 0 to a random sky point, leaving smoke on the way, then bursts there.
// Its particles belong to the show and outlive it.
class Rocket : public EnvShowObject {
public:
    Rocket(EnvFireworks* show, uint32_t kind) : EnvShowObject(show, kind) {
        target = EnvFireworksSkyPoint();
        start = {target.x, target.y, 0.0f};
    }
    bool Update(float seconds) override {
        age += seconds;
        // Clamped so that a long last step ends exactly at the target, where the burst is centred.
        const float t = age / kFlightTime < 1.0f ? age / kFlightTime : 1.0f;
        const Vector3 p{start.x + (target.x - start.x) * t, start.y + (target.y - start.y) * t,
                        start.z + (target.z - start.z) * t};
        trail += seconds;
        // At most one puff per update, and the excess time is dropped. With steps of 1/60 second
        // the sum passes 0.025 on every second update, giving about 30 puffs a second.
        if (trail > kFlightTime / kTrailPuffs) {
            trail = 0.0f;
            EnvParticle puff{};
            puff.position = p;
            puff.life = 2.0f;
            puff.startSize = 100.0f;
            puff.endSize = 2000.0f;
            const uint8_t c[4] = {255, 255, 255, 48};
            std::memcpy(puff.colour, c, 4);
            puff.fadeIn = 0.1f;
            puff.hold = 0.4f;
            show->AddParticle(2, puff, false);
        }
        // Returning false after the burst has the show delete the rocket, so a burst happens only
        // once.
        if (age < kFlightTime) return true;
        if (kind == EnvShowStarRocket) StarBurst();
        else RingBurst();
        return false;
    }

private:
    // Sizes and velocity are left at zero; a star stays invisible and at rest unless the burst
    // sets them.
    EnvParticle Star(const uint8_t* colour) const {
        EnvParticle s{};
        s.position = target;
        s.life = 2.0f;
        s.fadeIn = 0.1f;
        s.hold = 0.3f;
        std::memcpy(s.colour, colour, 4);
        return s;
    }
    void StarBurst() {
        const uint8_t* c = show->PaletteEntry(uint32_t(std::rand()) % 6);
        for (uint32_t k = 0; k < 100; ++k) {
            EnvParticle s = Star(c);
            // The last star keeps zero size and velocity. It is an invisible carrier for the
            // light, which therefore stays at the burst's centre and fades with the star's
            // two-second life.
            if (k < 99) {
                s.startSize = 100.0f;
                s.endSize = 1000.0f;
                const Vector3 d = Normalised(EnvFireworksDirection());
                s.velocity = {d.x * 2000.0f, d.y * 2000.0f, d.z * 2000.0f};
            }
            show->AddParticle(1, s, k == 99);
        }
    }
    void RingBurst() {
        // One draw sets both speed and flash size, so fast rings come with large flashes: 0 gives
        // 1200 and 4000, 0.5 gives 1850 and 5750.
        const float v = RandomFloat();
        const float speed = 1200.0f + (2500.0f - 1200.0f) * v;
        const Vector3 axis = Normalised(EnvFireworksDirection());
        EnvParticle flash{};
        flash.position = target;
        flash.life = 0.6f;
        flash.startSize = 250.0f;
        flash.endSize = 5000.0f * 0.8f + (5000.0f * 1.5f - 5000.0f * 0.8f) * v;
        flash.fadeIn = Uniform(0.05f, 0.15f);
        flash.hold = Uniform(0.0f, 0.6f);
        std::memset(flash.colour, 255, 4);
        // Does not ask for the light; that request is left to the ring's last star, which lasts
        // longer than this flash.
        show->AddParticle(0, flash, false);
        const uint8_t* c = show->PaletteEntry(uint32_t(std::rand()) % 6);
        for (uint32_t k = 0; k < 60; ++k) {
            EnvParticle s = Star(c);
            if (k < 59) {
                Vector3 d = Normalised(EnvFireworksDirection());
                // A direction almost along the axis would leave very little after the projection
                // below, so it is drawn again, once.
                if (d.x * axis.x + d.y * axis.y + d.z * axis.z >= 0.95f) d = Normalised(EnvFireworksDirection());
                const float along = d.x * axis.x + d.y * axis.y + d.z * axis.z;
                // Removing the part along the axis puts the direction in the plane across it.
                // Normalising again gives all stars the same speed, so they spread as a circle.
                d = Normalised({d.x - along * axis.x, d.y - along * axis.y, d.z - along * axis.z});
                s.velocity = {d.x * speed, d.y * speed, d.z * speed};
                s.startSize = 100.0f;
                s.endSize = 500.0f;
            }
            // As in the star burst, the last particle has no size and exists to carry the light.
            show->AddParticle(0, s, k == 59);
        }
    }

    Vector3 target{}, start{};
    float age = 0.0f;
    float trail = 0.0f;
};

} // namespace

// ---- The show ----

EnvFireworks::EnvFireworks(const wchar_t* const textures[4], const wchar_t* soundName, uint32_t paletteChoice)
    : palette(paletteChoice) {
    for (uint32_t r = 0; r < 4; ++r) particles[r].SetStep(256);
    objects.SetStep(kObjectCap);
    uintptr_t geometries[4];
    HGrMaterial materials[4];
    // Index r ties together a particle row, its dynaset, its geometry and its material. Row 2
    // takes the smoke and gets its own blend and order; the others share theirs.
    for (uint32_t r = 0; r < 4; ++r) {
        rows[r] = GrDynasetCreate(kFvf, 0);
        geometries[r] = static_cast<uintptr_t>(rows[r]);
        const wchar_t* name = textures ? textures[r] : nullptr;
        HGrTexture texture = name && name[0] ? GrTextureCreateFromFile(name, 0) : HGrTexture::None;
        // A missing name and a failed load both end here, so the row is still drawn, with plain
        // white quads.
        if (texture == HGrTexture::None) {
            const Color32 white = 0xFFFFFFFFu;
            texture = GrTextureCreateSolid(&white);
        }
        const uint32_t blend = r == 2 ? 9u : 10u, kindOrder = r == 2 ? 7u : 4u;
        materials[r] = GrMaterialCreate(1, &texture, &blend, nullptr, nullptr, nullptr, 448, kindOrder);
        if (texture != HGrTexture::None) GrTextureClose(texture);
    }
    model = GrModelCreate(4, geometries, materials, nullptr, nullptr);
    for (HGrMaterial m : materials)
        if (m != HGrMaterial::None) GrMaterialClose(m);
    if (model != HGrModel::None) {
        // The identity transform means that vertices are given directly in world coordinates. The
        // push and pop leave the caller's object matrix as it was.
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        GrModelSetTransform(model, 0);
        GrTransPop(GrStackObject, 1);
    }
    // The light starts black with zero intensity; only a particle that owns it makes it shine.
    const Color32 black = 0xFF000000u;
    light = GrLightCreate(GrLightDirectional, &black, 0.0f);
    const Vector3 down{0.0f, 0.0f, 1.0f};
    GrLightSetDirection(light, &down, 0);
    if (soundName && soundName[0]) sound = MapSndPlay(soundName, 1);
}

EnvFireworks::~EnvFireworks() {
    // Deleting the objects also lowers the shared live count, which would otherwise go on using up
    // the cap for other shows.
    for (uint32_t k = 0; k < objects.Count(); ++k) delete objects[k];
    objects.Truncate(0);
    if (model != HGrModel::None) GrModelClose(model);
    for (HGrDynaset d : rows)
        if (d != HGrDynaset::None) GrDynasetClose(d);
    if (light != HGrLight::None) GrLightClose(light);
    if (sound) MapSndRelease(sound, 0);
}

// Any nonzero palette value selects the second set, and the index wraps after six colours.
const uint8_t* EnvFireworks::PaletteEntry(uint32_t index) const { return kPalettes[palette ? 1 : 0][index % 6]; }

void EnvFireworks::AddParticle(uint32_t row, const EnvParticle& particle, bool wantsLight) {
    EnvParticle p = particle;
    p.light = 0;
    // The single light goes to the first particle that asks while it is free. Later requests are
    // still added, but unlit, until the owner expires in Update.
    if (wantsLight && !lightOwned) {
        lightOwned = 1;
        p.light = 1;
    }
    particles[row].Add(p);
}

void EnvFireworks::Launch(float seconds) {
    for (uint32_t k = 0; k < 3; ++k) {
        timers[k] -= seconds;
        // Each launcher fires at most once per call, however long the step was.
        if (timers[k] > 0.0f) continue;
        const float r1 = RandomFloat(), r2 = RandomFloat();
        const Launcher& l = kLaunchers[k];
        // For the first launcher, draws of 0.5 and 0.5 give 0.5 * (5 + 0.5 * (1 - 5)) = 1.5
        // seconds. The timer restarts even if the new object is then dropped by the cap.
        timers[k] = r1 * (l.a + r2 * (l.b - l.a));
        EnvShowObject* o = l.kind == EnvShowFlash ? static_cast<EnvShowObject*>(new Flash(this))
                                                  : static_cast<EnvShowObject*>(new Rocket(this, l.kind));
        // The new object has already counted itself, so with 19 alive it makes 20 and is deleted:
        // no more than 19 remain.
        if (s_live >= kObjectCap) delete o;
        else objects.Add(o);
    }
}

// The order matters: existing particles move first, then objects add new ones, which are drawn
// this time at age zero; bounds and vertices come last, when the rows are final.
void EnvFireworks::Update(float seconds, const Vector3& view) {
    Launch(seconds);
    // Right is horizontal and perpendicular to the view; up is the cross product of view and
    // right. For a view along +x they are -y and -z, and -z is upward.
    Vector3 right = Normalised({view.y, -view.x, 0.0f});
    Vector3 up{view.y * right.z - view.z * right.y, view.z * right.x - view.x * right.z,
               view.x * right.y - view.y * right.x};
    // Halved because the corners lie at plus and minus one times these vectors, which makes a quad
    // exactly as wide as the particle's size.
    right = {right.x * 0.5f, right.y * 0.5f, right.z * 0.5f};
    up = {up.x * 0.5f, up.y * 0.5f, up.z * 0.5f};
    Vector3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t r = 4; r-- > 0;) {
        Array<EnvParticle>& row = particles[r];
        // Counting down lets RemoveAtSwap fill the gap with an entry that has already been
        // updated, so none is skipped or moved twice.
        for (uint32_t k = row.Count(); k-- > 0;) {
            EnvParticle& p = row[k];
            p.age += seconds;
            if (p.age > p.life) {
                // The light's owner has expired: darken the light and free it, or no later
                // particle could claim it.
                if (p.light) {
                    const Color32 black = 0xFF000000u;
                    GrLightSetDiffuse(light, &black, 0.0f);
                    lightOwned = 0;
                }
                row.RemoveAtSwap(k);
                continue;
            }
            const Vector3 dv{p.acceleration.x * seconds, p.acceleration.y * seconds, p.acceleration.z * seconds};
            // Adding half the velocity change makes the step exact for constant acceleration: from
            // rest, 10 over 0.1 seconds moves 0.05.
            p.position.x += (p.velocity.x + dv.x / 2.0f) * seconds;
            p.position.y += (p.velocity.y + dv.y / 2.0f) * seconds;
            p.position.z += (p.velocity.z + dv.z / 2.0f) * seconds;
            p.velocity = {p.velocity.x + dv.x, p.velocity.y + dv.y, p.velocity.z + dv.z};
        }
    }
    for (uint32_t k = 0; k < objects.Count();) {
        if (objects[k]->Update(seconds)) {
            ++k;
            continue;
        }
        delete objects[k];
        // The next object moves into slot k, so k is not advanced here.
        objects.RemoveAt(k);
    }
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t k = 0; k < particles[r].Count(); ++k) {
            const Vector3& p = particles[r][k].position;
            lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
            hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
        }
    // With no particles the bounds are still inverted infinities; use a point at the origin
    // instead.
    if (!(lo.x <= hi.x)) lo = hi = {0.0f, 0.0f, 0.0f};
    for (uint32_t r = 0; r < 4; ++r) Fill(r, right, up, lo, hi);
}

// All arguments are fractions of the particle's life. With fadeIn 0.1 and hold 0.3, the result is
// 0.5 at t = 0.05, 1 from 0.1 to 0.4, 0.5 at 0.7 and 0 at the end.
float EnvFireworksFade(float t, float fadeIn, float hold) {
    if (fadeIn != 0.0f && t < fadeIn) return t / fadeIn;
    const float h = hold + fadeIn;
    if (t >= h) return h < 1.0f ? 1.0f - (t - h) / (1.0f - h) : 0.0f;
    return 1.0f;
}

void EnvFireworks::Fill(uint32_t r, const Vector3& right, const Vector3& up, const Vector3& lo, const Vector3& hi) {
    const Array<EnvParticle>& row = particles[r];
    // Indices are 16 bits wide: 16383 quads use 65532 vertices, the highest being 65531. Particles
    // beyond that still move but are not drawn.
    const uint32_t n = row.Count() < 16383 ? row.Count() : 16383;
    struct Vertex {
        float x, y, z;
        uint32_t colour;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 24, "24-byte vertices");
    Vertex* vertices = static_cast<Vertex*>(GrDynasetLockVertices(rows[r], n * 4));
    uint16_t* indices = GrDynasetLockIndices(rows[r], n * 6);
    for (uint32_t k = 0; k < n; ++k) {
        const EnvParticle& p = row[k];
        // A particle without a lifetime counts as finished, which avoids dividing by zero.
        float t = p.life > 0.0f ? p.age / p.life : 1.0f;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        const float size = p.startSize + (p.endSize - p.startSize) * t;
        const float f = EnvFireworksFade(t, p.fadeIn, p.hold);
        const uint32_t scaled = uint32_t(std::floor((f > 0.0f ? f : 0.0f) * 255.0f));
        // Scales the particle's own alpha by the fade: a smoke puff of 48 at half fade gives 48 *
        // 127 / 255 = 23.
        const uint32_t alpha = uint32_t(p.colour[3]) * (scaled > 255 ? 255 : scaled) / 255;
        const uint32_t colour = alpha << 24 | uint32_t(p.colour[2]) << 16 | uint32_t(p.colour[1]) << 8 | p.colour[0];
        const float sx[4] = {-1, 1, 1, -1}, sy[4] = {1, 1, -1, -1}, u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
        // Either lock may yield null. Writing is then skipped, but the loop still runs so that the
        // light follows its particle.
        if (vertices)
            for (uint32_t c = 0; c < 4; ++c)
                vertices[4 * k + c] = {p.position.x + size * (sx[c] * right.x + sy[c] * up.x),
                                       p.position.y + size * (sx[c] * right.y + sy[c] * up.y),
                                       p.position.z + size * (sx[c] * right.z + sy[c] * up.z), colour, u[c], v[c]};
        if (indices) {
            const uint16_t b = uint16_t(4 * k);
            // Two triangles sharing the diagonal between corners 1 and 3; the second quad uses 4,
            // 5, 7 and 7, 5, 6.
            const uint16_t tri[6] = {b, uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 3), uint16_t(b + 1), uint16_t(b + 2)};
            std::memcpy(indices + 6 * k, tri, sizeof tri);
        }
        if (p.light) {
            // Points from the particle towards the world origin, so the map is lit from the side
            // of the burst. The intensity follows the fade, up to 2.
            const Vector3 d = Normalised({-p.position.x, -p.position.y, -p.position.z});
            GrLightSetDirection(light, &d, 0);
            const Color32 c = 0xFF000000u | uint32_t(p.colour[2]) << 16 | uint32_t(p.colour[1]) << 8 | p.colour[0];
            GrLightSetDiffuse(light, &c, f * 2.0f);
        }
    }
    GrDynasetUnlockIndices(rows[r]);
    GrDynasetUnlockVertices(rows[r], lo, hi);
}

EnvFireworks* EnvFireworksCreate(const wchar_t* const textures[4], const wchar_t* sound, uint32_t palette) {
    return new EnvFireworks(textures, sound, palette);
}

void EnvFireworksUpdate(EnvFireworks* show, const Vector3&, float seconds, const Vector3& view) {
    ED_ASSERT(show != nullptr, kSource, 400);
    show->Update(seconds, view);
}

void EnvFireworksRender(EnvFireworks* show, Array<HGrModel>* list) {
    ED_ASSERT(show != nullptr && list != nullptr, kSource, 401);
    // A show whose model could not be created adds nothing to the list.
    if (show->model != HGrModel::None) list->Add(show->model);
}

// Accepts null, for which delete does nothing.
void EnvFireworksDestroy(EnvFireworks* show) { delete show; }
