// MdlImpostor: pictures of far models drawn as one quad. A small pool of 256 x 256 render-target
// sheets holds the pictures; every distinct appearance (geometry, animation, direction class of
// the creating instance's forward, variant) is one record of eight views rendered on demand, and
// every instance that may be drawn as an impostor is a user with its own quad. Instances
// cross-fade between the model and the quad over 1.5 s of model time; when the sheets are full
// the least-counted pictures give way. Main thread only.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

struct ModelGeometry;
struct ModelAnimation;

constexpr int32_t kModelImpostorFadeFull = 150000; // 1.5 s in 10-microsecond units

// The sheets (14 of 256 x 256; nothing without an alpha render-target format) and their release.
void ModelImpostorsInitialize();
void ModelImpostorsShutdown();

// The view (0-7) whose sector holds the horizontal vector (a, b).
uint32_t ModelImpostorViewIndex(float a, float b);
// The view size of a record from bounds record 0: 32 or 64 texels each way.
void ModelImpostorViewSize(float radius, float height, uint32_t* width, uint32_t* height_);

uint32_t ModelImpostorCreateUser(ModelGeometry* geometry, ModelAnimation* animation, const Vector3& position,
                                 float fx, float fy, float fz, const Vector3& up, uint32_t viewCount, uint32_t variant);
uint32_t ModelImpostorReleaseUser(uint32_t impostor);
void ModelImpostorMoveUser(uint32_t impostor, const Vector3& position, float fx, float fy, float fz, const Vector3& up);
