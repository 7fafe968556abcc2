// AvFootprint: footprints on the ground (prefix Footprint). Each step of a character's foot may
// add one print: a textured quad laid on the terrain under the foot and cut along the terrain's
// triangle edges (96-inch cells split by their diagonal) so that it follows the ground. Prints
// are gathered per 3,072-inch world cell into one dynamic vertex set of at most 512 vertices,
// reused as a ring once full; at most 256 cells exist (the least recently used goes first), and
// each rendered frame draws the 3 x 3 cells around the camera.
//
// Ground kinds, normals and altitudes come from content: values that are not usable are
// logged and the print is not made. The ring's bookkeeping is asserted (source "AvFootprint").
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Map/PathPos.h"

#include <cstdint>

constexpr float kFootprintCellSize = 3072.0f;
constexpr uint32_t kFootprintMaxCells = 256;
constexpr uint32_t kFootprintCellVertices = 512;
constexpr float kFootprintTerrainCell = 96.0f;
// Texture files: the shader path's and the plain material's.
constexpr uint32_t kFootprintShaderTextureFile = 0x2EBBF;
constexpr uint32_t kFootprintPlainTextureFile = 0x155FC;
// Device capability bits (property 19): both of the first and not the second select the shader.
constexpr uint32_t kFootprintCapShaderBits = 0x8000 | 0x800000;
constexpr uint32_t kFootprintCapShaderVeto = 0x200;
constexpr uint32_t kFootprintFvfShader = 0x135;
constexpr uint32_t kFootprintFvfPlain = 0x101;

struct FootprintStep {
    Vector3 forward; // the character's forward vector (its horizontal part orients the print)
    float size;      // the model's scale
    uint32_t mode;   // 0-3: bit 0 the foot (mirrors the print), 0/1 and 2/3 the two pairs
};

void FootprintInit();
void FootprintShutdown();
// One print at the foot's position for a character standing at pathPos.
void FootprintAdd(const PathPos& pathPos, const Vector3& footPosition, const FootprintStep& step);
// The cells around the camera append a new reference of their model each.
void FootprintRender(Array<HGrModel>* drawList);

// Sets the footprint entries of the agent view's module table.
void FootprintBindModule();
