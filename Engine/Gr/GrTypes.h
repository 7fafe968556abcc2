// GrTypes: the renderer's shared vocabulary (prefix Gr): handle types, object kinds, colours
// and rectangles. Every renderer header and the back ends include it. Plain declarations: no
// state, no lock.
#pragma once

#include <cstdint>

// A 32-bit colour as a little-endian word 0xAARRGGBB (bytes B, G, R, A in memory).
using Color32 = uint32_t;

// Renderer handles: the address of a handle record whose tag names the kind (Base/rtl/Handle.h).
enum class HGrDevice : uintptr_t { None = 0 };       // 'grdv'
enum class HGrPerfGraph : uintptr_t { None = 0 };    // 'grpg'
enum class HGrModel : uintptr_t { None = 0 };        // 'grmd'
enum class HGrGeoset : uintptr_t { None = 0 };       // 'grgm'
enum class HGrDynaset : uintptr_t { None = 0 };      // 'grgm'
enum class HGrCloth : uintptr_t { None = 0 };        // 'grgm'
enum class HGrCloud : uintptr_t { None = 0 };        // 'grgm'
enum class HGrLightning : uintptr_t { None = 0 };    // 'grgm'
enum class HGrStreak : uintptr_t { None = 0 };       // 'grgm'
enum class HGrMaterial : uintptr_t { None = 0 };     // 'grmt'
enum class HGrMaterialProgram : uintptr_t { None = 0 }; // 'grmp'
enum class HGrTexture : uintptr_t { None = 0 };      // 'grtx'
enum class HGrTextureCube : uintptr_t { None = 0 };  // 'grtx'
enum class HGrTextureSheet : uintptr_t { None = 0 }; // 'grts'
enum class HGrLight : uintptr_t { None = 0 };        // 'grlt'
enum class HGrLightZone : uintptr_t { None = 0 };    // 'grlz'
enum class HGrFont : uintptr_t { None = 0 };         // 'grfo'

// The kinds of objects a back end may hold, each with its own id space (id 0 is never used,
// -1 means none). Records and callbacks name objects by (kind, id).
enum GrObjectKind : uint32_t {
    GrKindTextureList = 0,    // a material's list of textures
    GrKindDevice = 1,
    GrKindDynamic = 2,        // dynamic vertex sets, cloth, clouds, lightning, streaks
    GrKindSnapshot = 3,       // transform snapshot
    GrKindGeoset = 4,
    GrKindVertexData = 5,     // vertex data of geometry sets
    GrKindModel = 6,
    GrKindPerfGraph = 7,
    GrKindMaterialImpl = 8,   // material implementation
    GrKindPixelProgram = 9,   // material program of type 0
    GrKindVertexProgram = 10, // material program of any other type
    GrKindTexture = 11,       // 2-D or cube texture
    GrKindCount = 12,
    GrKindNone = 12,
};

constexpr uint32_t GrIdNone = 0xFFFFFFFFu;

// Back-end types of GrDeviceCreate and the queries; 0 asks for the automatic choice.
enum : uint32_t {
    GrBackEndAuto = 0,
    GrBackEndDx8 = 2,
    GrBackEndDx9 = 3,
    GrBackEndStub = 4,
};
