// MdlFrame: the per-frame update of model instances: the view stack (camera position and
// billboard rotations), the level of detail, the pose (sequences and their events, readiness
// and fade-in, the skeleton with its link locations, texture animations, light placement,
// children) and the queueing of the renderer models to draw. Main thread only; no lock.
#pragma once

#include "Engine/Model/MdlInstance.h"

#include <cstdint>

// One entry of the view stack.
struct ModelViewEntry {
    Vector3 camera;
    float full[3][4];
    float upright[3][4];
};
constexpr uint32_t kModelViewDepth = 9;
const ModelViewEntry& ModelView();

// The level of detail (1, 2 or 4) for an instance at squared distance d2 with the given bounds.
uint32_t ModelDetailFor(float distance2, float radius, float top, float bottom);
// Applies the level of detail of the render flags to a built instance.
void ModelApplyDetail(ModelInstance* model, uint32_t renderFlags);
// Poses the instance (its placement on the object stack) and queues its models; its flags.
uint32_t ModelPose(ModelInstance* model, int32_t units, Array<HGrModel>* models, uint32_t renderFlags);

// Nlerp of two quaternions turned into rotation rows with zero translation.
void ModelBlendRotationMatrix(const float a[4], const float b[4], float weight, float rows[3][4]);

// How long the fade-in of an instance whose textures became ready lasts (units).
constexpr uint32_t kModelFadeUnits = 40000;
// Whether an instance's textures are loaded (the material code answers; 1 until it exists).
uint32_t ModelTexturesReady(ModelInstance* model);
