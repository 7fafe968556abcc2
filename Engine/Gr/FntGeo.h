// FntGeo: the quads that show a text run's strips (prefix FntGeo): one quad of four vertices
// (position, one texture-coordinate pair) and six 16-bit indices per strip, texture coordinates
// within the strip's page, indices counted from 0 within each page. No state, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/FntBand.h"

#include <cstdint>

struct FntVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(FntVertex) == 20, "text vertex");

struct FntGeo {
    Array<FntVertex> vertices; // four per strip
    Array<uint16_t> indices;   // six per strip
    Array<uint32_t> pageFirst; // per page its first strip, then the strip count
};

// Quads for the band's strips at scale size / lineHeight, the first starting at
// (max(position x, clipX0), max(position y, clipY0)), each next one where the previous ends.
void FntGeoBuild(FntGeo* geo, const FntBand& band, float size, uint32_t lineHeight, const Vector3& position,
                 float clipX0, float clipY0);
