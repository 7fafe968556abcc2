// PrApi: the props of the current map (prefixes Pr and Props; records in namespace IProps).
//
// A map's props are model instances its author placed: buildings, rocks, trees, bridges. They
// travel in the map file's Props chunk, Stripped as the archive delivers it and Bloated as the
// client stores it after adding the pathing shapes of the props' models (PropPathBuilder). The
// Props object keeps the imported props in a spatial partition; every frame the map tells it
// where the camera is, it gathers the visible props, builds their models on first sight, fades
// the props that hide the look-at point and adds their graphics models to the draw lists.
// Other subsystems address single props by key through the map's facade.
//
// Chunk bytes are outside data: anything malformed fails the import or the bloat (logged by
// the map loader). Misuse (null objects, prop indices beyond the props) is an assertion
// failure (source "Props"). Main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Pool.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Services/MsProgress.h"
#include "Engine/Services/Partition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

constexpr uint32_t PropsMagic = 0x39583392;
constexpr uint8_t PropsVersion = 17;
constexpr uint8_t PropsVersionAlso = 18;

// Section tags of the chunk, in their fixed order.
enum : uint8_t {
    PropsSectionProps = 0,
    PropsSectionVertices = 1,
    PropsSectionPlanes = 2,
    PropsSectionLinks = 3,
    PropsSectionKeys = 4,
    PropsSectionTextures = 6,
    PropsSectionEnd = 255,
};

enum PropFlags : uint32_t {
    PropNoPathing = 0x01,    // contributes no model pathing shapes
    PropAlways = 0x02,       // kept in the global list, drawn every frame, never an impostor
    PropNotKeyed = 0x04,     // the key section does not add PropKeyed
    PropModelOption = 0x08,  // model created with creation flag 0x40
    PropKeyed = 0x10,        // named by the key section; never an impostor
    PropCubeMap = 0x20,      // blit slot 4 gets the environment cube map at the prop
    PropPostProc = 0x40,     // blit slot 5 gets post-processing target 3; also the second list
    PropNoOccluder = 0x80,   // no occluder for the sight data; read by render modes 1 and 2
};

using PropKey = uint16_t;

#pragma pack(push, 1)
// A Bloated prop record; n blocker points {f32 x, f32 y} (absolute) follow it.
struct PropRecord {
    uint16_t model; // index into the chunk's dependency names
    float position[3];
    float up[3];
    float forward[3];
    float scale;
    float radius; // model pathing radius x scale, written by the pathing builder
    uint8_t flags;
    uint8_t blockers;
};
// A Stripped prop record; n blocker points {s16 dx, s16 dy} (relative) follow it.
struct PropRecordStripped {
    uint16_t model;
    float position[3];
    uint8_t angleA, angleB, angleC;
    uint8_t scale;
    uint8_t flags;
    uint8_t blockers;
};
#pragma pack(pop)
static_assert(sizeof(PropRecord) == 48, "48-byte Bloated prop records");
static_assert(sizeof(PropRecordStripped) == 20, "20-byte Stripped prop records");

// A pathing vertex placed in the world (section 1 of the Bloated chunk).
struct PropPathVertex {
    float x, y, z;
    uint32_t plane;  // 0 the ground, else a global prop plane number
    uint32_t flags;  // model vertex flags; 4 with a link; 2 ends an outline
    uint16_t link;   // global link number, 0 none
    uint16_t linkPlane; // global plane of the link's far side, 0 the ground
};
static_assert(sizeof(PropPathVertex) == 24, "24-byte prop pathing vertices");

// A pathing vertex as a model file stores it (model space).
struct ModelPathVertex {
    uint8_t plane; // 0 the ground
    uint8_t flags; // 0x02 ends an outline; 0x01 and 0x02 both clear: may be merged away
    uint8_t link;
    uint8_t linkPlane;
    float x, y, z;
};
static_assert(sizeof(ModelPathVertex) == 16, "16-byte model pathing vertices");

struct PropPoint2 {
    float x, y;
};
static_assert(sizeof(PropPoint2) == 8, "link points are two floats");

// One prop as the map's sight-line builder takes it.
struct PropSightRecord {
    const wchar_t* model; // kept by the Props object
    float position[3];
    float forward[3];
    float up[3];
    float scale;
    int32_t key; // -1 without a key
    uint32_t flags;
    uint32_t index;
};

// Called with a prop's texture when a texture callback is applied: flag 1 when the texture came
// from blit slot 2, 0 from slot 1.
using PropTextureProc = void (*)(HGrTexture texture, uint32_t user, uint32_t flag);

struct PropColorAdjust {
    uint32_t hash; // XOR of the five argument words
    float values[5];
};
struct PropTextureCallback {
    uint32_t user;
    PropTextureProc callback;
};

namespace IProps {

struct PropModelInfo {
    enum : uint32_t { BoundsKnown = 0x01, NeverFade = 0x02 };
    std::wstring name;
    float radius = 0.0f;
    float heightA = 0.0f;
    float heightB = 0.0f;
    uint32_t flags = 0;
};

struct PropKeyRecord {
    PropKey key;
    uint16_t prop;
};

struct Prop {
    IPartition::Entry entry; // first: the partition's entry offset is 0
    uint32_t index = 0;
    Vector3 position{}, forward{}, up{};
    float scale = 1.0f;
    PropModelInfo* info = nullptr;
    HModel model = HModel::None;
    uint32_t animKey = 0;
    uint32_t frame = 0;
    uint32_t first = 0, count = 0; // graphics models in the draw handle array
    uint32_t sequence = 0, sequenceFlags = 0;
    uint32_t flags = 0;
    float opacity = 1.0f;
    float fadeDelay = 1.5f;
    const PropKeyRecord* key = nullptr;
    std::wstring texture; // replacement texture of blit slot 3 (packed file name), empty: none
    uint16_t colorAdjust = 0;
    uint16_t textureCallback = 0;
};

// The pathing shapes of the models seen so far, read once per model file.
class PropPathCache {
public:
    // The model's vertices (first: none when count is 0) and pathing radius.
    void Get(const wchar_t* name, uint32_t* count, const ModelPathVertex** first, float* radius);

private:
    struct Entry {
        uint32_t first;
        uint32_t count;
        float radius;
    };
    Array<ModelPathVertex> m_vertices;
    std::unordered_map<std::wstring, Entry> m_entries; // keyed by the lower-case name
    Array<ModelCollisionRecord> m_bounds;
};

// Places every prop's model pathing data in the world (run by the bloat).
class PropPathBuilder {
public:
    PropPathBuilder();
    // records: count Bloated records with their blocker points in size bytes (radius fields are
    // written). 0 when a record does not fit or names no model. Outputs: ground vertices then
    // prop-plane vertices; the plane table; two 3-float points per link edge.
    uint32_t Run(uint32_t count, uint32_t size, uint8_t* records, const wchar_t* deps, MsProgress* progress,
                 Array<PropPathVertex>* vertices, Array<uint16_t>* planes, Array<Vector3>* linkEdges);

    void AddProp(PropRecord* record, const uint8_t* blockers, uint32_t index, const wchar_t* name);
    void AddShapes(const ModelPathVertex* model, uint32_t count, float fx, float fy, const Vector3& position,
                   float scale, uint32_t index);

    uint32_t PlaneBase() const { return m_planeBase; }
    uint32_t LinkBase() const { return m_linkBase; }
    const Array<uint16_t>& PlaneTable() const { return m_planeTable; }
    const Array<PropPathVertex>& Ground() const { return m_ground; }
    const Array<PropPathVertex>& PlaneVertices() const { return m_planeVertices; }

private:
    uint32_t m_planeBase = 0;
    uint32_t m_linkBase = 0;
    Array<uint16_t> m_planeTable;
    Array<PropPathVertex> m_planeVertices;
    Array<PropPathVertex> m_ground;
    Array<ModelPathVertex> m_scratch;
    PropPathCache m_cache;
};

// Copies the vertices into out, dropping a vertex that lies within 2 units of the line through
// the one before the run and the one after it (same flags, plane and link; outline ends kept).
void PropPathMergeCollinear(const ModelPathVertex* in, uint32_t count, Array<ModelPathVertex>* out);
// A model vertex in the world: x and y rounded to whole numbers.
Vector3 PropPathTransform(const ModelPathVertex& v, float fx, float fy, float scale, const Vector3& position);

} // namespace IProps

class Props {
public:
    // ---- Chunk ----
    // An empty object over the map rectangle (a map without a Props chunk). A rectangle that
    // fits no partition is logged and leaves the partition unconfigured (props not flagged 0x02
    // are then never gathered).
    static Props* Create(const Rect& mapRect);
    // The object read from a Bloated chunk, or none when the chunk is refused. keepPathing keeps
    // sections 1 to 3 for GetPlaneTable and AppendPathing.
    static Props* Import(const Rect& mapRect, const uint8_t* data, uint32_t size, const wchar_t* deps,
                         uint32_t keepPathing);
    // Appends the Bloated form of a Stripped chunk to out; 0 when the chunk is refused.
    static uint32_t Bloat(const uint8_t* data, uint32_t size, const wchar_t* deps, MsProgress* progress,
                          Array<uint8_t>* out);
    static void Destroy(Props* props);

    // Decoding of the Stripped codes.
    static float DecodeAngle(uint8_t code);
    static float DecodeScale(uint8_t code);
    static void DecodeOrientation(uint8_t a, uint8_t b, uint8_t c, Vector3* forward, Vector3* up);

    // ---- Pathing (objects imported with keepPathing) ----
    static const uint16_t* GetPlaneTable(const Props* props, uint32_t* count);
    static void AppendPathing(const Props* props, Array<PropPathVertex>* vertices, Array<PropPoint2>* points);

    // ---- Per frame ----
    static void Update(Props* props, const Vector3& camera, const Vector3& lookAt, float farDistance);
    // The same with the visibility masks given (level 3 rows; null: nothing visible).
    static void UpdateWithMasks(Props* props, const Vector3& camera, const Vector3& lookAt, float farDistance,
                                const uint32_t* mainMask, const uint32_t* reflectionMask);
    static void Render(Props* props, uint32_t pass, float seconds, uint32_t animKey, Array<HGrModel>* drawList,
                       Array<HGrModel>* secondList);
    static void EnableFade(Props* props, uint32_t enable);

    // ---- By prop index ----
    static int32_t FindKey(const Props* props, PropKey key);
    static uint32_t RestoreTexture(Props* props, uint32_t index, uint32_t blitSlot);
    static uint32_t PlaySequence(Props* props, uint32_t index, uint32_t sequence, uint32_t flags);
    static void SetColorAdjust(Props* props, uint32_t index, const float values[5]);
    static void SetTextureCallback(Props* props, uint32_t index, uint32_t user, PropTextureProc callback);
    static uint32_t GetCount(const Props* props);
    static const wchar_t* GetModelName(const Props* props, uint32_t index);
    static HModel GetModel(const Props* props, uint32_t index); // a new reference, or none
    static uint32_t CycleRenderMode(Props* props);              // the previous mode

    // ---- Queries ----
    static uint32_t QueryPlaneAltitude(const Props* props, uint32_t index, uint32_t plane, const Vector3& point,
                                       float radius, float* altitude);
    static uint32_t IntersectBounds(const Props* props, uint32_t index, const Vector3& start,
                                    const Vector3& direction, float* length);
    static uint32_t IntersectModel(const Props* props, uint32_t index, const Vector3& start,
                                   const Vector3& direction, float* distance);
    static uint32_t IntersectVisible(const Props* props, const Vector3& start, const Vector3& direction,
                                     float* distance, uint32_t* index, uint32_t* plane);
    static void ExportForSight(const Props* props, Array<PropSightRecord>* out);

    // ---- For the tests and the diagnostics ----
    const IProps::Prop* PropAt(uint32_t index) const { return m_props[index]; }
    const Array<IProps::Prop*>& ListA() const { return m_listA; }
    const Array<IProps::Prop*>& ListB() const { return m_listB; }
    uint32_t GatherRadius() const { return m_gatherRadius; }
    uint32_t RenderMode() const { return m_renderMode; }
    uint32_t ColorAdjustCount() const { return m_colorAdjusts.Count(); }
    uint32_t TextureCallbackCount() const { return m_textureCallbacks.Count(); }
    uint32_t Frame() const { return m_frame; }
    const CPartition& Partition() const { return m_partition; }
    IProps::PropModelInfo* ModelInfo(const wchar_t* name); // found or made
    // Applies one prop's opacity fade for a time step (the main pass does this per prop).
    void UpdateOpacity(IProps::Prop* prop, float seconds);

    Props();
    ~Props();
    Props(const Props&) = delete;
    Props& operator=(const Props&) = delete;

    // ---- Internal (the chunk readers) ----
    IProps::Prop* CreateProp(const PropRecord& record, const wchar_t* modelName);
    void PlaceProp(IProps::Prop* prop, float radius);
    uint32_t ConfigurePartition(const Rect& mapRect);
    void BuildModel(IProps::Prop* prop);
    void ApplyRenderMode(IProps::Prop* prop, uint32_t previous);
    void ApplyColorAdjust(IProps::Prop* prop);
    void ApplyTextureCallback(IProps::Prop* prop);
    void DestroyProp(IProps::Prop* prop);

    Pool m_pool;
    Array<IProps::Prop*> m_props;
    std::unordered_map<std::wstring, std::unique_ptr<IProps::PropModelInfo>> m_infos;
    Array<IProps::PropKeyRecord> m_keyRecords;
    std::unordered_map<uint32_t, uint32_t> m_keyHash; // key -> key record index
    Array<PropColorAdjust> m_colorAdjusts;
    Array<PropTextureCallback> m_textureCallbacks;
    Array<IProps::Prop*> m_global;
    CPartition m_partition;
    uint32_t m_gatherRadius = 0;
    uint32_t m_visLevel = 3;
    Array<IProps::Prop*> m_listA;
    Array<IProps::Prop*> m_listB;
    Array<HGrModel> m_drawHandles;
    uint32_t m_frame = 1;
    float m_distance = 0.0f;
    Vector3 m_camera{};
    Vector3 m_view{};
    Vector3 m_unitView{};
    float m_drawRange = 0.0f;
    uint32_t m_fadeDisabled = 0;
    uint32_t m_renderMode = 6;
    Array<PropPathVertex> m_pathVertices;
    Array<uint16_t> m_planeTable;
    Array<PropPoint2> m_linkPoints;
    HGrTexture m_postProcTexture = HGrTexture::None;
};

// Process-wide range level (0 means 1): the draw range is min(level x 21504, 36864).
void PropsSetRangeLevel(uint32_t level);
float PropsGetMaxRange();

// Row callbacks of the chunk table (MapFile).
struct MapRecord;
struct MapSize;
struct MapBloatContext;
void PropsChunkCreate(const MapSize& size, uint32_t form, uint32_t encoding, MsProgress* progress, MapRecord* record);
uint32_t PropsChunkLoad(uint32_t encoding, const wchar_t* name, uint32_t form, uint32_t loadFlag, uint32_t size,
                        const uint8_t* data, const wchar_t* deps, MsProgress* progress, MapRecord* record);
uint32_t PropsChunkBloat(uint32_t target, uint32_t form, uint32_t size, const uint8_t* data, const wchar_t* deps,
                         MapBloatContext* context, MsProgress* progress, Array<uint8_t>* out);
void PropsChunkDestroy(uint32_t encoding, MapRecord* record);
// Frees the object a bloat left in its context.
void PropsBloatContextRelease(MapBloatContext* context);
