// AvMannequin: standing figures of a player character's look that the server places in the
// world through the character client: a player composite built from an appearance word and a
// list of items, with no agent, no animation choice and no queues. Up to 64 slots, addressed
// by index; the agent view draws those near the camera.
// Slot indices and item lists come from the server: a slot above 63 or a list longer than the
// composite's equipment slots is refused with a log line.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

constexpr uint32_t kAvMannequinSlots = 64;
// Mannequins at this distance from the camera or farther are not drawn.
constexpr float kAvMannequinDrawDistance = 5000.0f;
// The standing sequence and scale of a mannequin.
constexpr uint32_t kAvMannequinSequence = 0x8985FC38;
constexpr float kAvMannequinScale = 2.5f;

// Builds the figure of the slot from the appearance word and n items (id, colour, dye), placed
// where the slot was last placed (the origin facing +x before any placement); the items' files
// missing from the archive are asked for urgently.
void AvMannequinSet(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* itemIds,
                    const uint16_t* itemColours, const uint8_t* itemDyes);
// Stores the position and facing the next AvMannequinSet of the slot uses.
void AvMannequinPlace(uint32_t slot, const Vector3& position, const Vector2& facing);
// Releases the slot's figure (a slot never used is ignored); it keeps its place.
void AvMannequinClear(uint32_t slot);
// Adds a new reference of each graphics model of every figure within the draw distance of the
// camera position to the list.
void AvMannequinRender(const Vector3& camera, Array<HGrModel>* models, float elapsed);
// Releases every figure and frees the table.
void AvMannequinShutdown();
// Sets the mannequin entries of the agent view's module table (and the downloader request).
void AvMannequinBindModule();
