// GrBuild: ready-made renderer objects (prefix Gr): textured quads, horizontal discs, capped
// cylinders and boxes as geometry sets or one-part models, models from plain meshes, and
// solid-colour textures, cube textures and materials. Every shape vertex is position, normal
// and one texture-coordinate set (format 0x105, 32 bytes); world z grows downward, so the
// normal (0, 0, -1) faces up. Misuse (too few segments, inverted box corners, a handle of the
// wrong kind) is an assertion failure (source "GrBuild"). Main thread only, no lock.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// Quad layouts: 1 maps the texture once, v running from 1 at y0 to 0 at y1; any other layout
// gives coordinates from -1 to 1.
HGrGeoset GrGeosetCreateQuad(const Rect& rect, uint32_t layout, float depth);
HGrModel GrModelCreateQuad(const Rect& rect, uint32_t layout, float depth, HGrMaterial material);
HGrModel GrModelCreateDisc(const Vector3& center, uint32_t segments, float radius, uint32_t layout,
                           HGrMaterial material);
HGrGeoset GrGeosetCreateCylinder(const float center[2], const float zRange[2], float radius, uint32_t segments);
HGrModel GrModelCreateCylinder(const float center[2], const float zRange[2], float radius, uint32_t segments,
                               HGrMaterial material);
HGrGeoset GrGeosetCreateBox(const Vector3& minimum, const Vector3& maximum);
// Vertices of format 0x105.
HGrModel GrModelCreateFromMesh(uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                               const uint16_t* indices, HGrMaterial material);

// Solid colours: alpha 0 gives a transparent DXT1 block, alpha 255 an opaque DXT1 block, any
// other alpha a DXT5 block. Textures are 4 x 4 with three levels.
HGrTexture GrTextureCreateSolidFlags(const Color32* color, uint32_t textureFlags);
HGrTexture GrTextureCreateSolid(const Color32* color);
HGrTextureCube GrTextureCubeCreateSolid(const Color32* color, uint32_t textureFlags);
// One texture, operation 0 when the colour is opaque, else 7.
HGrMaterial GrMaterialCreateSolid(const Color32* color, uint32_t materialFlags, uint32_t textureFlags);
HGrMaterial GrMaterialCreateSolidColor(const Color32* color);
