// MdlFile: the records of model files, shared by the expansion, the loader, the combiner and
// the model tool. A model file id carries several streams; stream 0 holds the stored (compact)
// chunk file with chunks 3000-3009, streams 2 and 11 the expanded chunks 4000-4014 that the
// loader reads. All integers are little-endian and records follow one another without gaps, so
// every record here is packed and its size checked at compile time. Data only: no functions,
// no state.
#pragma once

#include <cstdint>

// Streams of a model file id (the stream number travels in a packed file name).
enum ModelStream : uint32_t {
    MDL_STREAM_STORED_MODEL = 0,
    MDL_STREAM_UI_IMAGE = 1,
    MDL_STREAM_BLOATED_MODEL = 2,
    MDL_STREAM_COLLISION = 11,
    MDL_STREAM_UI_IMAGE2 = 12,
};

// Chunk ids.
enum : uint32_t {
    MdlChunkStoredGeometry = 3000,
    MdlChunkStoredAnimation = 3001,
    MdlChunkStoredCollision = 3002,
    MdlChunkStoredTextureNames = 3003,
    MdlChunkStoredAnimNames = 3004,
    MdlChunkStoredAnimFiles = 3005,
    MdlChunkStoredBlock = 3006,
    MdlChunkStoredKeyedLists = 3007,
    MdlChunkStoredMaterialNames = 3008,
    MdlChunkStoredModelNames = 3009,

    MdlChunkGeometry = 4000,
    MdlChunkAnimation = 4001,
    MdlChunkUiImage = 4003,
    MdlChunkCollision = 4004,
    MdlChunkTextureNames = 4005,
    MdlChunkAnimNames = 4006,
    MdlChunkBounds = 4007,
    MdlChunkAnimFileNames = 4008,
    MdlChunkBlock = 4009,
    MdlChunkUiImage2 = 4010,
    MdlChunkKeyedLists = 4011,
    MdlChunkCollisionSummary = 4012,
    MdlChunkMaterialNames = 4013,
    MdlChunkModelNames = 4014,
};

// The version word of chunks 3000/3001 that the loader requires in 4000/4001.
constexpr uint32_t MdlVersion = 38;
// Chunk file types of models: plain, and with the user-interface images.
constexpr uint32_t MdlFileTypeModel = 2;
constexpr uint32_t MdlFileTypeModelWithImages = 5;

// Section flags of the geometry header (offset 8), in the order the sections follow.
enum : uint32_t {
    MdlGeoSkinned = 0x1,          // every geoset carries a matrix index
    MdlGeoLights = 0x2,
    MdlGeoLightAnims = 0x40,
    MdlGeoCloth = 0x20,
    MdlGeoLightning = 0x80,
    MdlGeoGeosets = 0x8,
    MdlGeoHitTests = 0x10,
    MdlGeoSecondary = 0x400,
    MdlGeoStreaks = 0x200,
    MdlGeoVisibility = 0x100,
    MdlGeoEmitters = 0x4,
};

// Section flags of the animation header (offset 8).
enum : uint32_t {
    MdlAnimLinks = 0x8,
    MdlAnimBones = 0x10,
    MdlAnimTexAnims = 0x20,
    MdlAnimColorTracks = 0x40,
    MdlAnimVisTracks = 0x80,
    MdlAnimEvents = 0x100,
    MdlAnimSounds = 0x200,
    MdlAnimKeysA = 0x400,
    MdlAnimKeysB = 0x800,
    MdlAnimKeysD = 0x1000,
    MdlAnimKeysC = 0x2000,
    MdlAnimBoneSets = 0x4000,
    MdlAnimEventPairs = 0x8000,
};

// Stored geoset flags.
enum : uint32_t {
    MdlGeosetNoLevel1 = 0x2,
    MdlGeosetNoLevel2 = 0x4,
    MdlGeosetTangents = 0x8,
    MdlGeosetBinormals = 0x10,
    MdlGeosetMarked = 0x20,
};

// Model-file vertex format bits (ModelFvf).
enum : uint32_t {
    ModelFvfPosition = 0x1,
    ModelFvfMatrixIndex = 0x2,
    ModelFvfNormal = 0x4,
    ModelFvfTexCoord0 = 0x10, // set k is 0x10 << k, k below 8
    ModelFvfTangent = 0x1000,
    ModelFvfBinormal = 0x2000,
};

// Cloth flags.
enum : uint8_t {
    MdlClothRendererFlag = 0x1,
    MdlClothNoReduced = 0x2,
    MdlClothAllBoneSets = 0x40,
};

// The sound-effect sequence id that belongs to no single sequence, and its sequence number.
constexpr uint32_t MdlSoundAnySequence = 0xD3BDF2C9u;
constexpr uint32_t MdlSoundAnySequenceNumber = 0x10000;

#pragma pack(push, 1)

// Chunk 3000 header, copied to the start of chunk 4000.
struct MdlGeometryHeader {
    uint32_t version;
    uint32_t reserved0;
    uint32_t sectionFlags;
    uint32_t modelSignature;
    uint32_t visSignature;
    uint32_t reserved1;
    uint8_t texGroupCount;
    uint8_t binMaterialCount;
    uint16_t controllerCount;
    uint8_t texGroupRefCount;
    uint8_t binMaterialRefCount;
    uint16_t valueCount;
    uint32_t blitFlag;
    uint32_t modelFlags;
    float reduceTarget1;
    float reduceTarget2;
};
// Chunk 4000 header: the stored header and the counts the expansion fills.
struct MdlGeometryHeaderEx {
    MdlGeometryHeader stored;
    uint8_t lightCount;
    uint8_t streakCount;
    uint8_t streakEndpointCount;
    uint8_t zero;
    uint32_t emitterBytes;
    uint32_t emitterCount;
    uint32_t emitterLayerCount;
    uint32_t obstacleCount;
    uint32_t geosetCount;
    uint32_t visObjectCount;
    uint16_t hitTestCount;
    uint16_t secondaryCount;
    uint16_t lightAnimCount;
    uint16_t lightningCount;
};

struct MdlLight {
    uint8_t type;
    uint8_t red, green, blue;
    float intensity;
    float range0;
    float range1;
    uint8_t copied[12];
};

struct MdlLightAnimHead {
    uint32_t light; // 1-based
    uint32_t reserved;
    uint32_t colorKeys;
    uint32_t keys[3];
};

struct MdlTexGroup {
    uint8_t materialFlags;
    uint8_t sortOrder;
    uint32_t value;
    uint8_t shaderKind;
    uint8_t refCount;
};

struct MdlBinMaterial {
    uint8_t materialFlags;
    uint8_t nameIndex;
    uint32_t value;
    uint8_t textureCount;
    uint8_t controllerCount;
    uint8_t valueCount;
};

struct MdlStoredGeoset {
    uint32_t flags;
    uint16_t material;
    uint16_t reserved;
    uint32_t indexCount;
    uint32_t vertexCount;
    uint32_t texSetCount;
    uint32_t groupCount;
    uint32_t boneRefCount;
    uint32_t seamCount;
};

struct MdlGeoset {
    uint16_t material;
    uint16_t marked;
    uint32_t indexCount;
    uint32_t level1Count;
    uint32_t level2Count;
    uint32_t vertexCount;
    uint32_t fvf; // ModelFvf
    uint32_t groupCount;
    uint32_t boneRefCount;
    uint32_t seamCount;
};

struct MdlSeam {
    uint32_t vertex;
    uint32_t key0;
    uint32_t key1;
};

// Chunk 3001 header, copied to the start of chunk 4001.
struct MdlAnimHeader {
    uint32_t version;
    uint32_t reserved;
    uint32_t sectionFlags;
    uint32_t modelSignature;
    uint32_t visSignature;
    uint32_t boundsCount;
    uint32_t sequenceCount;
    uint32_t collisionWord;
    float impostorDistance;
    uint32_t attachKey;
    float defaultScale;
};
struct MdlAnimHeaderEx {
    MdlAnimHeader stored;
    uint32_t boneCount;
    uint32_t paletteWord;
    uint32_t linkCount;
    uint32_t visTrackCount;
    uint16_t eventCount;
    uint16_t eventPairCount;
    uint32_t soundCount;
    uint32_t soundPositionCount;
    uint32_t texAnimCount;
    uint32_t texAnimWord;
    uint16_t colorTrackCount;
    uint16_t boneSetCount;
    uint8_t keyTablesA;
    uint8_t keyTablesB;
    uint8_t keyTablesC;
    uint8_t keyTablesD;
};

struct MdlBounds {
    uint32_t slot;
    float radius;
    float top;
    float bottom;
};

struct MdlLinkLocation {
    uint32_t key;
    float x, y, z;
    uint32_t bone;
    uint32_t visibility;
};

struct MdlStoredBone {
    float pivot[3];
    uint32_t flags;
    uint16_t translationKeys;
    uint16_t rotationKeys;
    uint16_t scaleKeys;
};
struct MdlBoneHead {
    float pivot[3];
    uint32_t flags;
};

struct MdlStoredSequence {
    uint32_t id;
    uint32_t start;
    uint32_t end;
    uint8_t firstEvent;
    uint8_t endEvent;
    uint32_t info;
    uint32_t loopStart;
};
struct MdlSequence {
    uint8_t source;
    uint32_t id;
    uint32_t start;
    uint32_t end;
    uint8_t firstEvent;
    uint8_t endEvent;
    uint32_t loopStart;
    uint32_t info;
};

struct MdlStoredSound {
    uint32_t order;
    uint32_t sequence;
    uint8_t variant;
    uint8_t name;
    float range;
    int16_t h[3];
};
struct MdlStoredSoundWide {
    uint32_t order;
    uint32_t sequence;
    uint16_t variant;
    uint8_t name;
    float range;
    int16_t h[3];
};
struct MdlSoundBody {
    uint32_t order;
    uint32_t name;
    float range;
    int16_t h[3];
};

struct MdlStoredTexAnimHead {
    float base[3];
    uint32_t flags;
    uint32_t key;
    uint16_t translationKeys;
    uint16_t scaleKeys;
};
struct MdlTexAnimHead {
    float base[3];
    uint32_t flags;
    uint32_t key;
};

// Cloth records: stored (then its arrays) and expanded (then its arrays).
struct MdlStoredCloth {
    uint32_t boneSetCount;
    uint32_t boneRefCount;
    uint32_t material;
    uint8_t flags;
    uint32_t copied0;
    uint8_t copied1;
    uint8_t bending;
    uint8_t texSetCount;
    uint16_t vertexCount;
    uint32_t indexCount;
    uint16_t lockedCount;
    uint8_t pinCount;
    uint16_t weightCount;
};
struct MdlCloth {
    uint32_t boneSetCount;
    uint32_t boneRefCount;
    uint32_t material;
    uint8_t flags;
    uint32_t copied0;
    uint8_t copied1;
    uint8_t bending;
    uint8_t texSetCount;
    uint16_t vertexCount;
    uint32_t indexCount;
    uint32_t lockedCount;
    uint32_t pinCount;
    uint16_t weightCount;
    uint16_t constraintCount;
    uint16_t reducedConstraintCount;
    uint16_t reducedVertexCount;
    uint32_t reducedIndexCount;
};
constexpr uint32_t MdlClothPinBytes = 36;

#pragma pack(pop)

static_assert(sizeof(MdlGeometryHeader) == 48 && sizeof(MdlGeometryHeaderEx) == 84, "geometry header");
static_assert(sizeof(MdlLight) == 28 && sizeof(MdlLightAnimHead) == 24, "light records");
static_assert(sizeof(MdlTexGroup) == 8 && sizeof(MdlBinMaterial) == 9, "material records");
static_assert(sizeof(MdlStoredGeoset) == 32 && sizeof(MdlGeoset) == 36 && sizeof(MdlSeam) == 12, "geosets");
static_assert(sizeof(MdlAnimHeader) == 44 && sizeof(MdlAnimHeaderEx) == 88, "animation header");
static_assert(sizeof(MdlBounds) == 16 && sizeof(MdlLinkLocation) == 24, "bounds and links");
static_assert(sizeof(MdlStoredBone) == 22 && sizeof(MdlBoneHead) == 16, "bones");
static_assert(sizeof(MdlStoredSequence) == 22 && sizeof(MdlSequence) == 23, "sequences");
static_assert(sizeof(MdlStoredSound) == 20 && sizeof(MdlStoredSoundWide) == 21 && sizeof(MdlSoundBody) == 18,
              "sound effects");
static_assert(sizeof(MdlStoredTexAnimHead) == 24 && sizeof(MdlTexAnimHead) == 20, "texture animations");
static_assert(sizeof(MdlStoredCloth) == 31 && sizeof(MdlCloth) == 46, "cloth");
