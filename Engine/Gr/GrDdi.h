// GrDdi: the interface between the renderer and its back ends (prefix GrDdi): the command
// records a device hands to a back end, the back ends' entry-point table, and the table of
// callbacks through which a back end reads the renderer's objects. The Direct3D back ends, the
// stub back end and tests include this header; the renderer never includes a back end.
//
// Records. Everything the renderer asks of a back end travels as self-sized records packed one
// after the other in a block: {u32 byte size (header included), u32 code, payload}. Payload
// fields are 32-bit little-endian words (unsigned unless noted, floats IEEE single) except
// pointers, which are pointer-sized: the records below are packed to 4 bytes, so on the 32-bit
// build every size is the documented one and on the 64-bit build records that carry pointers
// grow by 4 bytes per pointer (the static_asserts pin both). A back end advances by the size
// word. A draw batch (code 21) is a 16-byte header whose batchSize covers the header and the
// sub-records (22 to 25) that follow it: a back end handles those inside the batch and resumes
// at the batch's start plus batchSize (the recording stub logs them one by one as they come).
// Object ids are renderer ids (GrTypes.h) and mean something only with their kind.
//
// Entry points. A back end is one function (device slot = the device's object id, byte count,
// records) -> u32 result, the answer to the last record of the block. Start-up (or a test)
// registers one per back-end type 2 to 4 with GrDdiSetBackEnd; a type with no entry answers
// GrDdiNoDevice.
//
// Callbacks. A back end calls the GrDdiCallbacks table it received in the create-device record
// only from inside an entry-point call, on the calling thread. A callback may append records to
// the device (GrDeviceAppendCommand); they never land in the buffer being handed over (see
// GrDev.h). Callbacks that take an object id assert that it names a live object of their kind.
//
// Threads: main thread only, no lock.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstddef>
#include <cstdint>

struct GrMatrix; // GrMatrix.h

// One texture stage of a material pass, or the closing record that ends the pass; the records
// of a pass lie back to back (DdiMaterialGetPass). Stage record / closing record:
//   inputs:    which inputs the stage reads (1 texture colour, 2 texture alpha, 4 / 16 a colour
//              input, 8 / 0x20 an alpha input, 0x100 / 0x200 / 0x400 / 0x800 the same inputs
//              read together with the texture on a pass's first stage) / 0x7FFFFFFF for staged
//              and program materials, else 0
//   colorOp:   colour operation 0-23 / the pass's frame-buffer blend 0-23
//   alphaOp:   alpha operation 0-23, 16 = none / 24
//   flags:     texture flags of the stage / bits 0x80000 and 0x400000 of the pass's stages
//   texture:   index into the material's texture list, -1 without texture / -1
//   texCoord:  texture-coordinate set >= 0, or -1, -2, -3 for generated coordinates
//              (0x7FFFFFFF on a stage without texture) / 0x7FFFFFFF
//   transform: texture-transform slot, -1 for none / 0x7FFFFFFF for staged and program
//              materials, else -1
//   program:   -1 / the pass's pixel or vertex program id, -1 for none
//   fallback:  -1 / the pass's fallback program id, -1 for none
// Pixel and vertex programs number their ids apart, so a closing record's flags say which of its
// two program words name vertex programs (GrStageCloseVertexProgram, GrStageCloseVertexFallback).
struct GrStageRecord {
    uint32_t inputs;
    uint32_t colorOp;
    uint32_t alphaOp;
    uint32_t flags;
    uint32_t texture;
    uint32_t texCoord;
    uint32_t transform;
    uint32_t program;
    uint32_t fallback;
};
static_assert(sizeof(GrStageRecord) == 36, "stage record");

// The largest record count a back end may ask for in one pass (six stages and the closing
// record), and the closing record's alpha word.
constexpr uint32_t GrStageMaxRecords = 7;
constexpr uint32_t GrStageClose = 24;
// Closing-record flags: its `program`, its `fallback` is a vertex program (else a pixel program).
constexpr uint32_t GrStageCloseVertexProgram = 0x40000000;
constexpr uint32_t GrStageCloseVertexFallback = 0x80000000;

// Chunk tags of material files (DdiMaterialGetChunk): the four characters in file order read as
// a little-endian word, e.g. GrDdiChunkTag("DX9S").
constexpr uint32_t GrDdiChunkTag(const char (&tag)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(tag[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(tag[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(tag[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(tag[3])) << 24;
}

// ---- Record codes and answers -------------------------------------------------------------

enum GrDdiCode : uint32_t {
    GrDdiCmdClear = 0,
    GrDdiCmdClipPlanes = 1,
    GrDdiCmdWindowDestroy = 2,    // defined by the back ends, never sent by the renderer
    GrDdiCmdCopyBackBuffer = 3,
    GrDdiCmdCursor = 4,
    GrDdiCmdDestroyDevice = 5,
    GrDdiCmdRemoveCaps = 6,
    GrDdiCmdDescribe = 7,         // defined by the back ends, never sent by the renderer
    GrDdiCmdGetWindow = 8,
    GrDdiCmdHaze = 9,
    GrDdiCmdHazeHeight = 10,
    GrDdiCmdInputMethod = 11,
    GrDdiCmdCreateDevice = 12,
    GrDdiCmdReset = 13,           // direct
    GrDdiCmdPerfOverlay = 14,
    GrDdiCmdEndFrame = 15,
    GrDdiCmdReadBackBuffer = 16,
    GrDdiCmdApplySettings = 17,
    GrDdiCmdRenderTarget = 18,
    GrDdiCmdViewport = 20,
    GrDdiCmdDrawBatch = 21,
    GrDdiCmdDepthGroup = 22,      // inside a batch only
    GrDdiCmdDrawDynamic = 23,     // inside a batch only
    GrDdiCmdDrawStatic = 24,      // inside a batch only
    GrDdiCmdMaterial = 25,        // inside a batch only
    GrDdiCmdQueryCaps = 26,       // direct, device slot 0
    GrDdiCmdDisplayMode = 27,     // direct, device slot 0
    GrDdiCmdReleaseObject = 28,
    GrDdiCmdLight = 29,
    GrDdiCmdPerfGraphData = 30,
    GrDdiCmdProgramCheck = 32,
    GrDdiCmdWantedTextures = 33,
    GrDdiCmdTextureChanged = 34,
    GrDdiCmdCount = 35,
};

// Answers of an entry point.
enum : uint32_t {
    GrDdiOk = 0,
    GrDdiDeviceLost = 2,
    GrDdiInternal = 3,
    GrDdiNoDevice = 4,     // also: no entry point for the back-end type
    GrDdiNoDevice2 = 5,    // a second "no device" answer of the Direct3D back ends
    GrDdiIndexRange = 6,
    GrDdiFailure = 7,
    GrDdiNotHandled = 9,
};

// ---- Record layouts -------------------------------------------------------------------------

#pragma pack(push, 4)

struct GrDdiCommand {
    uint32_t size; // whole record, header included
    uint32_t code; // GrDdiCode
};

// Flags of GrDdiClearRecord.
enum : uint32_t { GrClearTarget = 1, GrClearDepth = 2, GrClearStencil = 4 };

struct GrDdiClearRecord { GrDdiCommand h; uint32_t flags; Color32 color; };
// Followed by planeCount planes of four floats (a, b, c, d).
struct GrDdiClipPlanesRecord { GrDdiCommand h; uint32_t inFrame; uint32_t planeCount; };
struct GrDdiCopyBackBufferRecord { GrDdiCommand h; uint32_t textureId; };
struct GrDdiCursorRecord { GrDdiCommand h; uint32_t textureId; int32_t hotX; int32_t hotY; };
struct GrDdiRemoveCapsRecord { GrDdiCommand h; uint32_t mask; };
struct GrDdiGetWindowRecord { GrDdiCommand h; void** window; };
struct GrDdiHazeRecord { GrDdiCommand h; Color32 color; float nearDist; float farDist; uint32_t inFrame; };
struct GrDdiHazeHeightRecord { GrDdiCommand h; float first; float second; uint32_t inFrame; };
// Operations 0 detach the input context, 1 attach it, 2 close a candidate list (a), 3 select
// candidate (a list, b index), 4 select and set the page start (a, b), 5 cancel, 6 complete.
struct GrDdiInputMethodRecord { GrDdiCommand h; uint32_t operation; uint32_t a; uint32_t b; };
struct GrDdiCallbacks;
struct GrDdiCreateDeviceRecord { GrDdiCommand h; uint32_t adapter; const GrDdiCallbacks* callbacks; };
struct GrDdiPerfOverlayRecord { GrDdiCommand h; uint32_t show; };
struct GrDdiEndFrameRecord { GrDdiCommand h; uint32_t resetFlag; };

// The routine a back end calls to deliver the back buffer for GrDdiCmdReadBackBuffer: converts the
// overlap of the source into the destination; a null source clears the destination.
using GrDdiCaptureProc = void (*)(void* dest, uint32_t destFormat, const uint32_t* destSize /* w, h */,
                                  const void* source, uint32_t sourceFormat, const uint32_t* sourceSize,
                                  uint32_t sourcePitch);
struct GrDdiReadBackBufferRecord {
    GrDdiCommand h;
    GrDdiCaptureProc convert;
    uint32_t format; // ImgFormat of the destination
    uint32_t width;
    uint32_t height;
    void* pixels;
};
struct GrDdiApplySettingsRecord { GrDdiCommand h; uint32_t dirtyMask; };
struct GrDdiRenderTargetRecord { GrDdiCommand h; uint32_t textureId; uint32_t depth; };
struct GrDdiViewportRecord { GrDdiCommand h; float left, top, right, bottom; uint32_t inFrame; };
// A draw batch: batchSize covers this header and every sub-record after it.
struct GrDdiDrawBatchRecord { GrDdiCommand h; Color32 ambient; uint32_t batchSize; };
struct GrDdiDepthGroupRecord { GrDdiCommand h; uint32_t textureListId; float depth; };
// Codes 23 (dynamic vertex set) and 24 (static geometry set).
struct GrDdiDrawPartRecord {
    GrDdiCommand h;
    uint32_t modelId;
    uint32_t partIndex;
    uint32_t geometryId;   // 23: dynamic set id; 24: geometry set id
    uint32_t vertexDataId; // -1 for a dynamic set
    uint32_t snapshotId;
    uint32_t materialFlags;
    Color32 color;         // halved per channel with material flag 0x2000
    uint32_t stateGroup;
    uint32_t lightSet;     // bit n = light slot n, 0 for none
    const void* constants; // sorted records {u32 constant id, four f32}
    uint32_t constantCount;
};
struct GrDdiMaterialRecord { GrDdiCommand h; uint32_t implId; uint32_t implFlags; };
struct GrDdiQueryCapsRecord {
    GrDdiCommand h;
    uint32_t adapter;
    uint32_t nameSize;     // characters
    wchar_t* name;         // or null
    uint32_t* caps;        // or null
    uint32_t* videoMemory; // or null
};
struct GrDdiDisplayModeRecord {
    GrDdiCommand h;
    uint32_t adapter;
    uint32_t mode;
    uint32_t* width;
    uint32_t* height;
    uint32_t* depth;
    uint32_t* refresh;
};
struct GrDdiReleaseObjectRecord { GrDdiCommand h; uint32_t kind; uint32_t id; };
// type, main colour, second colour, vector (three floats each), range start and end.
struct GrDdiLight { GrDdiCommand h; uint32_t slot; uint32_t words[12]; };
struct GrDdiPerfGraphDataRecord { GrDdiCommand h; uint32_t graphId; const uint32_t* samples; };
struct GrDdiProgramCheckRecord { GrDdiCommand h; uint32_t implId; };
// Followed by wordCount words of a bit set over texture ids.
struct GrDdiWantedTexturesRecord { GrDdiCommand h; uint32_t wordCount; };
struct GrDdiTextureChangedRecord { GrDdiCommand h; uint32_t textureId; uint32_t x0, y0, x1, y1; };

// The reset record (13) and the destroy record (5) are a bare header.

#pragma pack(pop)

// Pointer fields count 4 bytes on the 32-bit build and 8 on the 64-bit build.
constexpr uint32_t GrDdiPtrExtra = static_cast<uint32_t>(sizeof(void*)) - 4;

static_assert(sizeof(GrDdiCommand) == 8, "record header");
static_assert(sizeof(GrDdiClearRecord) == 16 && sizeof(GrDdiClipPlanesRecord) == 16, "records 0, 1");
static_assert(sizeof(GrDdiCopyBackBufferRecord) == 12 && sizeof(GrDdiCursorRecord) == 20, "records 3, 4");
static_assert(sizeof(GrDdiRemoveCapsRecord) == 12, "record 6");
static_assert(sizeof(GrDdiGetWindowRecord) == 12 + GrDdiPtrExtra, "record 8");
static_assert(sizeof(GrDdiHazeRecord) == 24 && sizeof(GrDdiHazeHeightRecord) == 20, "records 9, 10");
static_assert(sizeof(GrDdiInputMethodRecord) == 20, "record 11");
static_assert(sizeof(GrDdiCreateDeviceRecord) == 16 + GrDdiPtrExtra, "record 12");
static_assert(sizeof(GrDdiPerfOverlayRecord) == 12 && sizeof(GrDdiEndFrameRecord) == 12, "records 14, 15");
static_assert(sizeof(GrDdiReadBackBufferRecord) == 28 + 2 * GrDdiPtrExtra, "record 16");
static_assert(offsetof(GrDdiReadBackBufferRecord, format) == 12 + GrDdiPtrExtra, "record 16 layout");
static_assert(sizeof(GrDdiApplySettingsRecord) == 12 && sizeof(GrDdiRenderTargetRecord) == 16, "records 17, 18");
static_assert(sizeof(GrDdiViewportRecord) == 28 && sizeof(GrDdiDrawBatchRecord) == 16, "records 20, 21");
static_assert(sizeof(GrDdiDepthGroupRecord) == 16 && sizeof(GrDdiMaterialRecord) == 16, "records 22, 25");
static_assert(sizeof(GrDdiDrawPartRecord) == 52 + GrDdiPtrExtra, "records 23, 24");
static_assert(offsetof(GrDdiDrawPartRecord, constants) == 44, "records 23, 24 layout");
static_assert(sizeof(GrDdiQueryCapsRecord) == 28 + 3 * GrDdiPtrExtra, "record 26");
static_assert(offsetof(GrDdiQueryCapsRecord, name) == 16, "record 26 layout");
static_assert(sizeof(GrDdiDisplayModeRecord) == 32 + 4 * GrDdiPtrExtra, "record 27");
static_assert(sizeof(GrDdiReleaseObjectRecord) == 16 && sizeof(GrDdiLight) == 60, "records 28, 29");
static_assert(sizeof(GrDdiPerfGraphDataRecord) == 16 + GrDdiPtrExtra, "record 30");
static_assert(sizeof(GrDdiProgramCheckRecord) == 12 && sizeof(GrDdiWantedTexturesRecord) == 12, "records 32, 33");
static_assert(sizeof(GrDdiTextureChangedRecord) == 28, "record 34");

// ---- Back-end entry points ----------------------------------------------------------------

using GrDdiExecuteProc = uint32_t (*)(uint32_t deviceSlot, uint32_t byteCount, const void* records);

// Installs (or, with null, removes) the entry point of back-end type 2, 3 or 4 (asserted).
void GrDdiSetBackEnd(uint32_t type, GrDdiExecuteProc proc);
// Hands a block to the back end of that type: its answer, or GrDdiNoDevice without an entry.
uint32_t GrDdiExecute(uint32_t type, uint32_t deviceSlot, uint32_t byteCount, const void* records);

// ---- Callback table -------------------------------------------------------------------------

// What DdiPerfGraphDescribe fills in (names, colours and labels stay owned by the graph).
struct GrDdiPerfGraphInfo {
    const wchar_t* title;
    uint32_t seriesCount; // 0 when the id names no live graph
    const wchar_t* const* seriesNames;
    const Color32* seriesColors;
    float minimum;
    float maximum;
    uint32_t labelCount;
    const wchar_t* const* labels;
    int32_t backEndValue; // -1 until the back end stores one (slot 22)
};

// A texture level as a back end wants it written (DdiTextureBlt).
struct GrDdiTextureTarget {
    uint32_t format; // ImgFormat
    uint32_t pitch;  // bytes per row
    uint32_t level;
};

// The 44 entries, in slot order. Entries of modules that are not linked stay null; those
// modules install their entries at start-up (GrDdiCallbackTable).
struct GrDdiCallbacks {
    // 0: texture-list id -> texture count; *ids = the current texture ids (refreshed first).
    uint32_t (*DdiTextureListGetIds)(uint32_t listId, const uint32_t** ids);
    // 1: unused, does nothing.
    void (*DdiNone)();
    // 2-9: the device (GrDev.h).
    void (*DdiDeviceGetConstants)(uint32_t deviceId, uint32_t* count, const float** values);
    uint32_t (*DdiDeviceGetProperty)(uint32_t deviceId, uint32_t property, uint32_t* value);
    uint32_t (*DdiDeviceGetSettings)(uint32_t deviceId, uint32_t* set);
    void* (*DdiDeviceGetParentWindow)(uint32_t deviceId);
    const char* (*DdiDeviceGetTitle)(uint32_t deviceId);
    void (*DdiDeviceSetProperty)(uint32_t deviceId, uint32_t set, uint32_t property, uint32_t value,
                                 uint32_t markDirty);
    void (*DdiDeviceSelectSettings)(uint32_t deviceId, uint32_t set, uint32_t markAll);
    void (*DdiDeviceReset)(uint32_t deviceId);
    // 10-13: dynamic vertex sets.
    uint32_t (*DdiDynasetGetFvf)(uint32_t dynId);
    uint32_t (*DdiDynasetGetIndexCount)(uint32_t dynId);
    uint32_t (*DdiDynasetGetVertexCount)(uint32_t dynId);
    void (*DdiDynasetOutput)(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount,
                             uint16_t* indices, uint32_t dynId, uint32_t snapshotId, const GrMatrix* matrices,
                             uint32_t* transformed, uint32_t drawFlags);
    // 14-15: vertex formats.
    void (*DdiFvfPlaneDistances)(float* out, const void* vertices, uint32_t fvf, uint32_t count,
                                 const float* planes);
    void (*DdiFvfConvert)(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf, uint32_t count,
                          const GrMatrix* matrices);
    // 16-17: geometry sets -> indices (*indexCount, *vertexCount) and vertex data.
    const uint16_t* (*DdiGeosetGetIndices)(uint32_t geosetId, uint32_t* indexCount, uint32_t* vertexCount);
    const void* (*DdiVertexDataGet)(uint32_t vertexDataId, uint32_t* vertexCount, uint32_t* fvf);
    // 18: the back end now holds a copy of (kind, id) -> kind.
    uint32_t (*DdiObjectResident)(uint32_t deviceId, uint32_t kind, uint32_t objectId);
    // 19: model id -> the model's tag.
    uint32_t (*DdiGetModelTag)(uint32_t modelId);
    // 20-22: performance counters and graphs (GrPerf.h).
    void (*DdiPerfAdd)(uint32_t counter, uint32_t amount);
    void (*DdiPerfGraphDescribe)(uint32_t graphId, GrDdiPerfGraphInfo* info);
    void (*DdiPerfGraphSetSlot)(uint32_t graphId, int32_t value);
    // 23: a material pass -> 1 on success. budgets[pass] in: the most records the back end takes
    // (at most GrStageMaxRecords), out: the records written; budgets of earlier passes: what
    // earlier calls wrote there. A pass the material cannot produce within that answers 0 with
    // the fallback pass (two records) and budgets[pass] = 2. *lastPass: 1 on the last pass.
    uint32_t (*DdiMaterialGetPass)(uint32_t implId, uint32_t pass, uint32_t* budgets, GrStageRecord* records,
                                   uint32_t* implFlags, uint32_t* lastPass);
    // 24-25: named shader constants (GrMatConst.h).
    uint32_t (*GrMaterialConstantRegister)(const char* name, uint32_t registers);
    const char* (*DdiConstantGetName)(uint32_t constantId);
    // 26: a chunk of a file-based material's data ({u32 tag, u32 size, size bytes}, wholly inside
    // the file; null when the file has none), with the implementation's state and the material's
    // texture-transform indices. The tag is a GrDdiChunkTag; the file is read first if needed.
    const void* (*DdiMaterialGetChunk)(uint32_t implId, uint32_t tag, uint32_t* implFlags,
                                       uint32_t* transformCount, const uint32_t** transforms);
    // 27-28: program tokens and the names of their constants.
    void (*DdiPixelProgramGet)(uint32_t programId, uint32_t* byteSize, const uint32_t** words,
                               uint32_t* nameCount, const char* const** names);
    void (*DdiVertexProgramGet)(uint32_t programId, uint32_t* byteSize, const uint32_t** words,
                                uint32_t* nameCount, const char* const** names);
    // 29: 1 when the material implementation is file-based.
    uint32_t (*DdiMaterialIsFileBased)(uint32_t implId);
    // 30-37: textures.
    void (*DdiTextureDiscard)(uint32_t textureId);
    void (*DdiTextureBlt)(uint32_t textureId, void* dest, const GrDdiTextureTarget* target);
    void (*DdiTextureBltRect)(uint32_t textureId, void* const* levelBits, uint32_t format,
                              const int32_t* position /* left, top */, const uint32_t* size /* w, h */,
                              const uint32_t* pitches, const uint32_t* rect /* l, t, r, b */, uint32_t levelCount);
    void (*DdiTextureCubeBlt)(uint32_t textureId, uint32_t face, void* dest, uint32_t format, uint32_t pitch,
                              uint32_t level);
    void (*DdiTextureDescribe)(uint32_t textureId, uint32_t* width, uint32_t* height, uint32_t* levelCount,
                               uint32_t* flags);
    uint32_t (*DdiTextureGetFormat)(uint32_t textureId, uint32_t n, uint32_t* format, uint32_t* bits);
    uint32_t (*DdiTextureGetKind)(uint32_t textureId);
    uint32_t (*DdiTextureExists)(uint32_t textureId);
    // 38-43: transforms. Matrices are 4x4 floats in the back ends' row-vector form unless noted.
    void (*DdiGetSnapshotCamera)(uint32_t snapshotId, float* view, float* projection, float* eye);
    const float* (*DdiGetModelDepthPlanes)(uint32_t snapshotId, uint32_t modelId, uint32_t slot);
    const GrMatrix* (*DdiGetModelTransforms)(uint32_t modelId, uint32_t slot);
    const float* (*DdiGetModelMatrices)(uint32_t modelId, uint32_t slot, uint32_t* count);
    const float* (*DdiGetModelBumpMatrices)(uint32_t modelId, uint32_t stageCount, const int32_t* selectors);
    const float* (*DdiGetModelTextureMatrices)(uint32_t modelId, uint32_t stageCount, const int32_t* selectors,
                                               const uint32_t* flags);
};
static_assert(sizeof(GrDdiCallbacks) == 44 * sizeof(void*), "44 callback slots");
static_assert(offsetof(GrDdiCallbacks, DdiObjectResident) == 18 * sizeof(void*), "slot 18");
static_assert(offsetof(GrDdiCallbacks, GrMaterialConstantRegister) == 24 * sizeof(void*), "slot 24");
static_assert(offsetof(GrDdiCallbacks, DdiGetModelTextureMatrices) == 43 * sizeof(void*), "slot 43");
static_assert(sizeof(void*) != 4 || sizeof(GrDdiCallbacks) == 176, "176 bytes on the 32-bit build");

// The table handed over in every create-device record. Modules built on the renderer fill
// their own entries once at start-up, before the first device is created.
GrDdiCallbacks& GrDdiCallbackTable();
