// EnvFireworks: the fireworks show's records (prefix Env). The show is driven through the calls
// in EnvApi.h; this header shows its parts to the tests. Random numbers come from the calling
// context's generator (RandomFloat) and, for directions and palette entries, from rand().
// Main thread only; the count of live show objects is process-wide.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

enum : uint32_t {
    EnvShowFlash = 0,
    EnvShowRingRocket = 1,
    EnvShowStarRocket = 2,
};

struct EnvParticle {
    Vector3 position;
    Vector3 velocity;
    Vector3 acceleration;
    float age;
    float life;
    float startSize, endSize;
    uint8_t colour[4]; // blue, green, red, alpha
    uint32_t light;    // 1 while the particle holds the flash light
    float fadeIn;
    float hold;
};

class EnvFireworks;

class EnvShowObject {
public:
    EnvShowObject(EnvFireworks* show, uint32_t kind); // counts itself
    virtual ~EnvShowObject();
    // false when the object is done.
    virtual bool Update(float seconds) = 0;

    EnvFireworks* show;
    uint32_t kind;
};

class EnvFireworks {
public:
    EnvFireworks(const wchar_t* const textures[4], const wchar_t* sound, uint32_t palette);
    ~EnvFireworks();
    EnvFireworks(const EnvFireworks&) = delete;
    EnvFireworks& operator=(const EnvFireworks&) = delete;

    void Update(float seconds, const Vector3& view);
    void AddParticle(uint32_t row, const EnvParticle& particle, bool wantsLight);
    const uint8_t* PaletteEntry(uint32_t index) const;

    HGrDynaset rows[4] = {};
    HGrModel model = HGrModel::None;
    HGrLight light = HGrLight::None;
    uint32_t lightOwned = 0;
    Array<EnvShowObject*> objects;
    float timers[3] = {};
    Array<EnvParticle> particles[4];
    uint32_t palette = 0;
    void* sound = nullptr;

private:
    void Launch(float seconds);
    void Fill(uint32_t row, const Vector3& right, const Vector3& up, const Vector3& lo, const Vector3& hi);
};

// A random point of the show's sky and a random direction (not normalised).
Vector3 EnvFireworksSkyPoint();
Vector3 EnvFireworksDirection();
// The fade of a particle at life fraction t.
float EnvFireworksFade(float t, float fadeIn, float hold);
