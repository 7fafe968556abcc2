// AvUtil: the cylinder ray test, angle wrapping, the frame's camera and the log lines.
#include "Engine/AgentView/AvUtil.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Base/rtl/Str.h"

#include <cmath>
#include <cstdarg>

namespace {

// Holds the shared camera in one static that the setter overwrites and the getters read in place,
// so a pointer from them shows the next frame's values after the next store. The ray test and the
// angle wrap keep no state. Both log calls format into a stack buffer; one logs directly, the
// other through a text decode callback.
constexpr float kTwoPi = 6.2831855f;
constexpr uint32_t kLogChars = 256;

struct AvCamera {
    Vector3 position;
    Vector2 dir2;
};
AvCamera s_camera{};

// Logs a decoded text at the level carried in the request's argument.
void LogDecoded(void* param, const wchar_t* text) { LogPrintfW(int(reinterpret_cast<intptr_t>(param)), L"%s", text); }

} // namespace

uint32_t AvIntersectCylinder(const Vector3& centre, const Vector3& origin, float radius, float height1, float height2,
                             const Vector3& direction, float* distance) {
    const MathCircle circle{centre.x, centre.y, radius};
    float t0 = 0, t1 = 0;
    if (!MathLineCircle2(circle, {origin.x, origin.y}, {direction.x, direction.y}, &t0, &t1)) return 0;
    // The crossings may come in either order; from here t0 is the entry and t1 the exit.
    if (t0 > t1) {
        const float t = t0;
        t0 = t1;
        t1 = t;
    }
    if (t0 > *distance && t1 > *distance) return 0;
    const float z0 = origin.z + direction.z * t0;
    const float z1 = origin.z + direction.z * t1;
    // Rejected only when both crossings lie on the same side of the height band. With heights 0
    // and 80, a ray at 100 on entry and 60 on exit still hits.
    if (z0 <= height1 && z1 <= height1) return 0;
    if (!(z0 < height2) && !(z1 < height2)) return 0;
    *distance = t0;
    return 1;
}

// One step is enough for the difference of two wrapped angles, which stays within 2 pi; an angle
// of 10 would give about 3.72, still above pi.
float AngleWrap(float angle) {
    if (angle > kMathPi) return angle - kTwoPi;
    if (angle < -kMathPi) return angle + kTwoPi;
    return angle;
}

float AgentViewGetCameraDistance(const Vector3& point) {
    const float dx = point.x - s_camera.position.x, dy = point.y - s_camera.position.y,
                dz = point.z - s_camera.position.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const Vector3* AgentViewGetCameraPosition() { return &s_camera.position; }
const Vector2* AgentViewGetCameraDir2() { return &s_camera.dir2; }

void AvUtilStoreCamera(const Vector3& position, const Vector2& dir2) {
    s_camera.position = position;
    s_camera.dir2 = dir2;
}

void AvLogPrintf(int level, const wchar_t* format, ...) {
    wchar_t text[kLogChars];
    va_list args;
    va_start(args, format);
    StrVPrintfW(text, kLogChars, format, args);
    va_end(args);
    // Passed as an argument, so a percent sign in the text is not read as a format.
    LogPrintfW(level, L"%s", text);
}

void AvLogText(int level, CodedString coded, const wchar_t* format, ...) {
    wchar_t text[kLogChars];
    va_list args;
    va_start(args, format);
    StrVPrintfW(text, kLogChars, format, args);
    va_end(args);
    CodedString line = TextEncodeParams(kAvLogTextId, uint32_t(kTextParamCoded1), coded, uint32_t(kTextParamStr1 + 1),
                                        static_cast<const wchar_t*>(text), uint32_t(kTextParamEnd));
    // The level travels by value inside the pointer, so the callback needs no storage for it.
    TextDecodeRequest(line, &LogDecoded, reinterpret_cast<void*>(intptr_t(level)));
}
