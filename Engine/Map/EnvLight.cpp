// EnvLight: the environment's sun light, its copy and the camera-following fill light, each in
// a light zone of its own.
#include "Engine/Map/EnvApi.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrLight.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps three directional lights in step with the environment settings: a sun, a copy of it in a
// second zone and a dimmer white fill in a third. EnvLightCreate makes them, and EnvLightUpdate
// then pushes the colours, intensities and sun angle that differ between two snapshots, while the
// fill is turned to the view on each update. EnvSelectLightZone switches the renderer's current
// zone, and EnvLightDestroy returns the handles to None.
constexpr char kSource[] = "EnvApi";
constexpr float kFillShare = 0.35f;
// The light zone grid's exponent: cells of 32 x 96 units.
constexpr uint32_t kZoneCellShift = 12;

// Packs three bytes with c[0] lowest and full alpha: {0x10, 0x20, 0x30} becomes 0xFF302010.
Color32 Colour(const uint8_t c[3]) {
    return 0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
}

} // namespace

// The direction turns in the x-z plane: angle 0 gives (1, 0, 0), a quarter turn gives (0, 0, 1) up
// to rounding.
Vector3 EnvSunDirection(float angle) { return {std::cos(angle), 0.0f, std::sin(angle)}; }

EnvLightInfo EnvLightInfoOf(const EnvSettings& s) {
    EnvLightInfo info;
    std::memcpy(info.ambientColour, s.ambientColour, 3);
    info.ambientIntensity = s.ambientIntensity;
    std::memcpy(info.lightColour, s.lightColour, 3);
    info.lightIntensity = s.lightIntensity;
    info.lightAngle = s.lightAngle;
    return info;
}

void EnvLightCreate(EnvLight* light, const Rect& mapRect, const EnvLightInfo& info) {
    ED_ASSERT(light != nullptr, kSource, 100);
    // Closes whatever an earlier create left, so the handles must be valid or None on entry, never
    // uninitialised.
    EnvLightDestroy(light);
    light->sunDirection = EnvSunDirection(info.lightAngle);
    const Color32 colour = Colour(info.lightColour), ambient = Colour(info.ambientColour), white = 0xFFFFFFFFu;
    light->sun = GrLightCreate(GrLightDirectional, &colour, info.lightIntensity);
    GrLightSetDirection(light->sun, &light->sunDirection, 0);
    GrLightSetAmbient(light->sun, &ambient, info.ambientIntensity);
    light->fillZone = GrLightZoneCreate(0);
    // The fill gets no direction here; EnvLightUpdate sets it once a view is known.
    light->fill = GrLightCreateInZone(light->fillZone, GrLightDirectional, &white, info.lightIntensity * kFillShare);
    light->sunCopyZone = GrLightZoneCreate(0);
    light->sunCopy = GrLightCreateInZone(light->sunCopyZone, GrLightDirectional, &colour, info.lightIntensity);
    GrLightSetDirection(light->sunCopy, &light->sunDirection, 0);
    GrLightSetAmbient(light->sunCopy, &ambient, info.ambientIntensity);
    GrLightZoneSetPartition(HGrLightZone::None, mapRect, kZoneCellShift);
}

void EnvLightUpdate(EnvLight* light, const Vector3& view, const EnvLightInfo& previous, const EnvLightInfo& next) {
    ED_ASSERT(light != nullptr, kSource, 110);
    light->sunDirection = EnvSunDirection(next.lightAngle);
    // The sun's handle stands for all three lights, which are created together. The tests below
    // compare with previous, so it must hold the values last applied or a change is missed.
    if (light->sun != HGrLight::None) {
        if (std::memcmp(previous.lightColour, next.lightColour, 3) != 0 || previous.lightIntensity != next.lightIntensity) {
            const Color32 colour = Colour(next.lightColour), white = 0xFFFFFFFFu;
            GrLightSetDiffuse(light->sun, &colour, next.lightIntensity);
            GrLightSetDiffuse(light->sunCopy, &colour, next.lightIntensity);
            GrLightSetDiffuse(light->fill, &white, next.lightIntensity * kFillShare);
        }
        if (std::memcmp(previous.ambientColour, next.ambientColour, 3) != 0 ||
            previous.ambientIntensity != next.ambientIntensity) {
            const Color32 ambient = Colour(next.ambientColour);
            GrLightSetAmbient(light->sun, &ambient, next.ambientIntensity);
            GrLightSetAmbient(light->sunCopy, &ambient, next.ambientIntensity);
        }
        if (previous.lightAngle != next.lightAngle) {
            GrLightSetDirection(light->sun, &light->sunDirection, 0);
            GrLightSetDirection(light->sunCopy, &light->sunDirection, 0);
        }
    }
    if (light->fill != HGrLight::None) {
        const Vector3 fill = EnvFillLightDirection(view);
        GrLightSetDirection(light->fill, &fill, 0);
    }
}

void EnvLightDestroy(EnvLight* light) {
    // Lights are closed before the zones they were created in. The handles end as None, so a
    // repeated call closes nothing.
    if (light->fill != HGrLight::None) GrLightClose(light->fill);
    if (light->sun != HGrLight::None) GrLightClose(light->sun);
    if (light->sunCopy != HGrLight::None) GrLightClose(light->sunCopy);
    if (light->fillZone != HGrLightZone::None) GrLightZoneClose(light->fillZone);
    if (light->sunCopyZone != HGrLightZone::None) GrLightZoneClose(light->sunCopyZone);
    light->fill = light->sun = light->sunCopy = HGrLight::None;
    light->fillZone = light->sunCopyZone = HGrLightZone::None;
}

HGrLightZone EnvSelectLightZone(EnvLight* light, uint32_t kind) {
    ED_ASSERT(light != nullptr && kind <= 2, kSource, 120);
    if (kind == 0) {
        GrLightZoneResetCurrent();
        return HGrLightZone::None;
    }
    const HGrLightZone zone = kind == 1 ? light->fillZone : light->sunCopyZone;
    GrLightZoneSetCurrent(zone);
    return zone;
}

// Turns the reversed view by 60 degrees about the horizontal axis at right angles to it. A view of
// (1, 0, 0) has the axis (0, -1, 0) and gives (-0.5, 0, -0.866).
Vector3 EnvFillLightDirection(const Vector3& v) {
    float ax = v.y, ay = -v.x;
    const float az = 0.0f;
    const float len = std::sqrt(ax * ax + ay * ay);
    // A vertical view has no such axis: ax and ay stay 0, which also avoids a division by zero,
    // and the matrix is half the identity, so (0, 0, 1) gives (0, 0, -0.5).
    if (len > 0.0f) {
        ax /= len;
        ay /= len;
    }
    const float c = 0.5f, s = 0.8660254f; // cos and sin of pi/3
    const float t = 1.0f - c;
    const Vector3 u{-v.x, -v.y, -v.z};
    const float m[3][3] = {{c + t * ax * ax, t * ax * ay + s * az, t * ax * az - s * ay},
                           {t * ax * ay - s * az, c + t * ay * ay, t * ay * az + s * ax},
                           {t * ax * az + s * ay, t * ay * az - s * ax, c + t * az * az}};
    // u as a row vector times the matrix.
    return {u.x * m[0][0] + u.y * m[1][0] + u.z * m[2][0], u.x * m[0][1] + u.y * m[1][1] + u.z * m[2][1],
            u.x * m[0][2] + u.y * m[1][2] + u.z * m[2][2]};
}
