// Ctl3dModel: one animated model file shown in a frame (an item, a creature, a trophy), lit by
// one directional light with an ambient part and seen from a camera its owner places. It draws
// in the toolkit's custom-drawing pass (message 49) straight through the renderer with its own
// projection (30 degrees, far 1000), its own light zone, no haze and a cleared depth.
//
// Control messages:
//   70 record {float x, y, z}: camera eye            (CtlSendVec70)
//   71 Ctl3dModelLight record: replaces the light    (CtlSendLight71)
//   73 pointer to a word holding a model file name (a path or a packed file id): loads the
//      model; a file that does not load or has no drawable graphics leaves the control without
//      a model (logged)                              (CtlSendName73)
//   74 record {u32 play flags, u32 sequence id}: plays the sequence   (CtlSendPair74)
//   75 record {float x, y, z}: camera target
// Without a model or a light the control draws nothing.
//
// The model calls go through a table (Ctl3dModelSetCalls) that the program fills from the
// model module; tests install a recorder. Empty entries answer as for no model.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

struct Ctl3dModelLight {
    uint8_t ambient[4]; // red, green, blue; the fourth byte is not read
    float ambientIntensity;
    float direction[3];
    uint8_t colour[4];  // red, green, blue; the fourth byte is not read
    float intensity;
};
static_assert(sizeof(Ctl3dModelLight) == 28, "light record");

struct Ctl3dModelCalls {
    HModel (*create)(const wchar_t* name, const Vector3& position, uint32_t flags, const HGrTexture* textures);
    void (*close)(HModel model);
    void (*render)(HModel model, Array<HGrModel>* models, float seconds, uint32_t renderFlags);
    void (*playSequence)(HModel model, uint32_t id, uint32_t playFlags);
    uint32_t (*hasGraphics)(HModel model);
};
// The entries in table order (X(name) for each), for the checks that walk the table.
#define CTL_3D_MODEL_CALLS(X) X(create) X(close) X(render) X(playSequence) X(hasGraphics)
#define CTL_3D_MODEL_CALL_COUNT(name) +1
static_assert(sizeof(Ctl3dModelCalls) == (0 CTL_3D_MODEL_CALLS(CTL_3D_MODEL_CALL_COUNT)) * sizeof(void*),
              "CTL_3D_MODEL_CALLS names every entry");
#undef CTL_3D_MODEL_CALL_COUNT

// Copies the table (null: the empty one).
void Ctl3dModelSetCalls(const Ctl3dModelCalls* calls);

intptr_t Ctl3dModelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

void CtlSendVec70(FrameId frame, float x, float y, float z);
void CtlSendLight71(FrameId frame, const uint8_t ambient[3], float ambientIntensity, const Vector3& direction,
                    const uint8_t colour[3], float intensity);
void CtlSendName73(FrameId frame, const wchar_t* name);
void CtlSendPair74(FrameId frame, uint32_t first, uint32_t second);
