// DxLocal: what the modules of the Direct3D 8 back end share among themselves: the per-device
// record, the adapter record with the Direct3D 8 capability and quirk layouts, the binding of
// "d3d8.dll" and the operations one module offers another. Everything lies in namespace IDx8,
// so that the Direct3D 9 back end's records of the same names (global, Dx9Local.h) can be
// linked into the same program. Nothing outside Engine/Dx8 and the back end's tests includes
// this header; the renderer reaches the back end only through DxDdiExecute (DxDdi.h).
//
// Threads: the thread bound by the entry only (DxDdi.cpp), no lock.
#pragma once

#include "Os/OsWin.h"

#include "Base/rtl/Array.h"
#include "Engine/Dx8/DxDdi.h"
#include "Engine/Dx9/DxShare.h"
#include "Engine/Gr/GrDdi.h"

#include <d3d8.h>

// The shared texture and buffer code reads the Direct3D 8 names.
#include "Engine/Dx9/DxBufferShare.h"
#include "Engine/Dx9/DxTexShare.h"

#include <cstdint>

struct DxPerfHudList;
class DxHudDevice;

namespace IDx8 {

// Answers the entry adds to the renderer's named ones (GrDdi.h).
enum : uint32_t {
    DxSettingsFailed = 1,
    DxNoDirect3D = 5,
    DxNoSuchMode = 6,
    DxOutOfVideoMemory = 8,
};

// A Direct3D call whose failure cannot happen on a working system ends the process.
inline void DxCheckResult(HRESULT result, const char* source, int line) { DxCheckResultIn(result, source, line); }

// Command 7's record (DxShare.h).
using DxInfoRecord = DxDeviceInfoRecord;

// ---- Adapters -------------------------------------------------------------------------------

// DxCapsFlags bits the back end itself tests (Direct3D 8 meanings), beside the shared ones
// (DxShare.h).
enum : uint32_t {
    DxCapsAlways = 0x200,
    DxCapsTargetFormat = 0x80000,
    DxCapsAlphaTargetFormat = 0x100000,
    DxCapsUbyte4 = 0x1000000,   // packed four-byte blend indices accepted
    DxCapsWindowed = 0x2000000, // windowed rendering
};

// DxQuirkFlags bits the back end itself tests (Direct3D 8 layout: a Direct3D 9 bit of 0x4000
// or higher is the bit of half its value here), beside the shared ones (DxShare.h).
enum : uint32_t {
    DxQuirkSync32 = 0x4,
    DxQuirkNoSyncTextures = 0x80,
    DxQuirkWindowedD16 = 0x2000,
    DxQuirkNoVertexShaders = 0x8000,
    DxQuirkNoWindowed = 0x20000,
    DxQuirkClearColorAlways = 0x40000,
    DxQuirkOldDriver = 0x200000,
    DxQuirkTargetDepthAlways = 0x400000,
    DxQuirkEmulatedVs11 = 0x2000000,
    DxQuirkVidMem16 = 0x4000000,
    DxQuirkVidMem64 = 0x8000000,
};

// One adapter that passed the listing, fields in this order.
struct DxAdapterInfo {
    uint32_t ordinal;
    uint32_t quirks;     // DxQuirkFlags (Direct3D 8 layout)
    uint32_t deviceType; // D3DDEVTYPE_HAL
    uint32_t caps;       // DxCapsFlags
    uint32_t deviceId;
    uint32_t vendorId;
    uint32_t userClipPlanes;
    uint32_t vsSizeWord; // 128 with usable vertex shaders, else 0
    uint32_t perfA;
    uint32_t perfB;
    uint32_t psVersion;
    uint32_t textureStages;
    wchar_t familyName[32];
    uint32_t videoMemory;
};

// The binding of "d3d8.dll" (DxBind.cpp).
bool DxBindAcquire();
void DxBindRelease();
IDirect3D8* DxBindGet();
uint32_t DxBindRefCount();

// The adapter list (DxEnum.cpp).
void DxEnumAdapters(IDirect3D8* d3d);
void DxEnumFreeAdapters();
uint32_t DxEnumAdapterCount();
bool DxEnumGetAdapter(uint32_t index, DxAdapterInfo* out);
uint32_t DxEnumQueryCaps(const GrDdiQueryCapsRecord* record);
uint32_t DxEnumQueryMode(const GrDdiDisplayModeRecord* record);
// The capability word and size word of an adapter from its Direct3D 8 capabilities, quirks and
// multisampling answers (bit n of multisample: type {2, 3, 4, 8}[n] accepted).
uint32_t DxEnumCapsFlags(const D3DCAPS8& caps, uint32_t quirks, uint32_t multisample, uint32_t* sizeWord);

// The card lookup of one adapter under construction (DxCompat.cpp).
void DxCompatLookup(DxAdapterInfo* info);

// ---- The device ---------------------------------------------------------------------------------

using DxClipPlane = DxPlane;
struct DxVec4 {
    float v[4];
};
struct DxSyncPair {
    IDirect3DTexture8* target; // render target, default pool
    IDirect3DTexture8* copy;   // system memory
};

// Haze dirty bits.
enum : uint32_t { DxHazeColor = 0x1, DxHazeOnOff = 0x2, DxHazeStart = 0x4, DxHazeEnd = 0x8, DxHazeAll = 0xF };

struct DxShaderState;
struct DxDevice;
// Geometry records (DxBufferShare.h).
using DxBufferManager = DxBufferManagerOf<IDirect3DVertexBuffer8, IDirect3DIndexBuffer8>;
using DxBufferAlloc = DxBufferAllocOf<IDirect3DVertexBuffer8, IDirect3DIndexBuffer8>;
using DxBufferChunk = DxBufferChunkOf<IDirect3DVertexBuffer8, IDirect3DIndexBuffer8>;
using DxIndexCacheEntry = DxIndexCacheEntryOf<DxBufferAlloc>;
using DxVertexCacheEntry = DxVertexCacheEntryOf<DxBufferAlloc>;
// The device copy of a renderer texture (DxTexShare.h).
using DxTexture = DxTextureOf<DxDevice, IDirect3DBaseTexture8, IDirect3DTexture8>;

// The draw-state cache: which managed states hold a value other than their default and the
// values last sent (render states 0-63, texture-stage states of stages 0-6), and the last fog
// colour sent.
struct DxStateCache {
    uint32_t rsMask[2];
    uint32_t rsValues[64];
    uint32_t tssMask[7];
    uint32_t tssValues[7][32];
    uint32_t fogColor;
    uint32_t fogSent; // fogColor holds the last colour sent
};

// A material's compiled passes: pass count (0 until the last pass is compiled), record count
// and start in the pass data of passes 0-7, the pass data.
struct DxPassRecord {
    uint32_t passCount;
    uint32_t recordCount[8];
    uint32_t start[8];
    Array<uint32_t> data;
};

// What the draws cache between instances and batches (DxDraw.cpp).
struct DxDrawState {
    uint32_t ambient; // D3DRS_AMBIENT
    const void* textureSet; // the texture-set record in force
    const void* program;    // the program record in force
    uint32_t pass;
    uint32_t shaderPath;
    uint32_t colorWrite, textureFactor, zFunc, zWrite, zEnable, fogWord;
    uint32_t snapshot;
    uint32_t vertexBlend; // the D3DFVF_LASTBETA_UBYTE4 bit last set up (0xFFFFFFFF: unknown)
    uint32_t worldIdentity; // the fixed-function world is the identity
    float world[16];      // the fixed-function world last set
    float view[16], projection[16], camera[4];
    uint32_t cameraSent; // sentView and sentProjection hold what the device has
    float sentView[16], sentProjection[16];
};

struct DxDevice {
    uint32_t clipPlanesSent;
    uint32_t slot;
    uint32_t depthlessTarget;
    DxAdapterInfo adapter;
    IDirect3DDevice8* device;
    uint32_t rebuildRequested;
    uint32_t frame;
    uint32_t videoMemory;
    uint32_t frameBytes;
    uint32_t hazeOn;
    uint32_t heightHazeOn;
    uint32_t sceneOpen;
    uint32_t msType;
    DxPerfHudList* perfHud; // the performance HUD, null until first switched on
    DxHudDevice* hudSeam;   // what the HUD draws through
    uint32_t softwareVp;
    uint32_t stencilPresent;
    uint32_t trilinear;
    IDirect3DSurface8* backBuffer; // held during the frame
    D3DSURFACE_DESC backBufferDesc;
    Array<DxClipPlane> clipPlanes;
    uint32_t clipTransformId;
    HCURSOR cursor;
    uint32_t cursorHotX;
    uint32_t cursorHotY;
    uint32_t cursorTexture;
    IDirect3DSurface8* backDepth;   // held during the frame
    IDirect3DSurface8* targetDepth; // shared by texture targets
    uint32_t targetDepthWidth;
    uint32_t targetDepthHeight;
    uint32_t depthFormat;
    uint32_t desktopWidth, desktopHeight, desktopRefresh, desktopFormat;
    RECT workArea;
    uint32_t displayWidth, displayHeight, displayRefresh, displayFormat;
    uint32_t hazeColor;
    float heightHigh, heightLow;
    float hazeStart, hazeEnd;
    uint32_t hazeDirty;
    Array<DxSyncPair> syncPairs;
    uint32_t slowFrame;
    uint32_t syncRender;
    uint32_t syncCopy;
    uint64_t lastFrameTime;
    uint32_t lost;
    uint32_t framePeriodMs;
    uint32_t mode;
    STICKYKEYS stickyKeys;
    RECT client;
    RECT borders;
    IDirect3DSurface8* readBack;
    uint32_t readBackWidth, readBackHeight, readBackFormat;
    uint32_t renderTarget;
    float viewport[4];
    HWND window;
    DxWindowHost windowHost;
    // Behind the draw-state cache: the two shader-constant caches.
    float psConstants[8][4];
    float vsConstants[96][4];
    // Shaders and staged constants (DxShad.cpp).
    Array<DxVec4> staging;
    DxShaderState* shaders;
    // Material passes and the state cache (DxShadPass.cpp).
    DxStateCache states;
    Array<DxPassRecord> passes; // by material id
    // Lights (DxLight.cpp): the slots as sent, the lights enabled for fixed-function draws, the
    // lights held in vertex-shader constants with their counts, the cached D3DRS_LIGHTING.
    D3DLIGHT8 lights[32];
    uint32_t lightsEnabled;
    uint32_t lightsLoaded;
    uint32_t lightsDir, lightsPoint;
    uint32_t lighting;
    // Textures (DxTex.cpp).
    uint32_t textureFormats; // bit mask over ImgFormat
    uint32_t targetFormats;  // bit mask over ImgFormat
    Array<DxTexture*> textures;    // by texture id
    Array<DxTexture*> textureList; // least recently used first
    uint32_t lodBias;
    uint32_t reducedTextures;
    uint32_t lastOverBudget;
    uint32_t boundStages;
    uint32_t stageIds[7];
    uint32_t batchOpen; // a draw batch is being drawn
    // Geometry (DxBuffer.cpp).
    DxBufferManager* buffers;
    Array<DxIndexCacheEntry> indexCache;
    Array<DxVertexCacheEntry> vertexCache;
    DxBufferChunk* boundIndices;
    DxBufferChunk* boundVertices;
    uint32_t boundStride;
    uint32_t boundFvf; // the FVF code last given to SetVertexShader (0: none)
    DxDrawState draw;
};

// The callback table all devices share (the last one a create record brought).
const GrDdiCallbacks& DxCallbacks();
// The device record in a slot, or null.
DxDevice* DxDdiGetDevice(uint32_t slot);
// The clock of the frame limiter and slow frames (100-ns units).
uint64_t DxDevNow();

// Commands (DxDev.cpp); each returns a GrDdiResult.
uint32_t DxDevCreate(DxDevice* dev, const GrDdiCreateDeviceRecord* record);
uint32_t DxDevDestroy(DxDevice* dev);
uint32_t DxDevClear(DxDevice* dev, const GrDdiClearRecord* record);
uint32_t DxDevSetClipPlanes(DxDevice* dev, const GrDdiClipPlanesRecord* record);
uint32_t DxDevDestroyWindow(DxDevice* dev);
uint32_t DxDevCopyBackBuffer(DxDevice* dev, const GrDdiCopyBackBufferRecord* record);
uint32_t DxDevSetCursor(DxDevice* dev, const GrDdiCursorRecord* record);
uint32_t DxDevRemoveCaps(DxDevice* dev, const GrDdiRemoveCapsRecord* record);
uint32_t DxDevGetInfo(DxDevice* dev, const DxInfoRecord* record);
uint32_t DxDevGetWindow(DxDevice* dev, const GrDdiGetWindowRecord* record);
uint32_t DxDevSetHaze(DxDevice* dev, const GrDdiHazeRecord* record);
uint32_t DxDevSetHeightHaze(DxDevice* dev, const GrDdiHazeHeightRecord* record);
uint32_t DxDevImeCommand(DxDevice* dev, const GrDdiInputMethodRecord* record);
uint32_t DxDevRebuild(DxDevice* dev);
uint32_t DxDevEndFrame(DxDevice* dev, const GrDdiEndFrameRecord* record);
uint32_t DxDevReadBackBuffer(DxDevice* dev, const GrDdiReadBackBufferRecord* record);
uint32_t DxDevApplySettingsCommand(DxDevice* dev, const GrDdiApplySettingsRecord* record);
uint32_t DxDevSetRenderTarget(DxDevice* dev, const GrDdiRenderTargetRecord* record);
uint32_t DxDevSetViewport(DxDevice* dev, const GrDdiViewportRecord* record);
// The performance HUD (DxPerfHud.cpp): command 14, command 30, release kind 7, the draw after
// the frame's scene, the window's Tab and Alt + key, the end with the device state.
uint32_t DxPerfHudSetOn(DxDevice* dev, const GrDdiPerfOverlayRecord* record);
void DxPerfHudAddSample(DxDevice* dev, const GrDdiPerfGraphDataRecord* record);
void DxPerfHudReleaseGraph(DxDevice* dev, uint32_t graphId);
void DxPerfHudDraw(DxDevice* dev);
bool DxPerfHudWindowMessage(DxDevice* dev, uint32_t message, uintptr_t wparam);
void DxPerfHudDestroy(DxDevice* dev);

// Operations for the rest of the back end.
uint32_t DxDevBeginScene(DxDevice* dev);
void DxDevEndScene(DxDevice* dev);
void DxDevRequestRebuild(DxDevice* dev);
uint32_t DxDevGetDisplayFormat(const DxDevice* dev);
uint32_t DxDevGetRenderTarget(const DxDevice* dev);
uint32_t DxDevIsLost(const DxDevice* dev);
// The clip planes sent through a 4 x 4 matrix (row vectors) for draws with vertex shaders; id
// 0xFFFFFFFF (no matrix) sends them as given.
void DxDevSetClipPlanesTransformed(DxDevice* dev, const float* matrix, uint32_t transformId);
uint32_t DxDevGetClipPlaneTransform(const DxDevice* dev);
// Divides the four values in place and returns a copy.
DxVec4 DxVec4Divide(float* values, float divisor);
void DxDevApplyHaze(DxDevice* dev);
uint32_t DxDevApplyViewport(DxDevice* dev);
void DxDevSetPixelConstant(DxDevice* dev, uint32_t reg, const float* values);
void DxDevSetVertexConstants(DxDevice* dev, uint32_t first, uint32_t count, const float* values);
// Releases every shader of the device and clears both constant caches.
void DxReleaseShaders(DxDevice* dev);
// The depth surface a texture target of w x h is drawn with (null: none), growing the shared
// target depth when the target does not fit in it; the GrDdiResult of the growth (0 or 8).
uint32_t DxDevTargetDepth(DxDevice* dev, uint32_t w, uint32_t h, bool depthWanted, IDirect3DSurface8** depth);
// Command 3's copy once the texture's surface (a new reference) and size are known: 0, or 2
// (lost), 3 (driver internal error, rebuild requested) or 7 (logged), as the command answers.
uint32_t DxDevCopyInto(DxDevice* dev, IDirect3DSurface8* surface, uint32_t width, uint32_t height);
// The sync textures of slow frames.
void DxDevCreateSyncTextures(DxDevice* dev);
void DxDevReleaseSyncTextures(DxDevice* dev);

// Shaders (DxShad.cpp). An instance's material-constant records {u32 id, 4 floats}, by id.
struct DxConstantRecords {
    const void* data;
    uint32_t count;
};
struct DxShaderKey;
// The key of a draw: material flags, whether a material state is current, the lights loaded,
// the pass's per-stage coordinate sources and transform flags (stageCount records) and its
// vertex program id.
DxShaderKey DxShaderKeyBuild(const DxDevice* dev, uint32_t fvf, uint32_t materialFlags, bool materialState,
                             uint32_t dirLights, uint32_t pointLights, const uint32_t* sources, const uint32_t* flags,
                             uint32_t stageCount, uint32_t programId);
void DxVertexDeclBuild(const DxDevice* dev, uint32_t fvf, Array<uint32_t>* out);
// Finds or creates the key's shader and binds it; false when the key cannot be drawn.
bool DxVertexShaderSelect(DxDevice* dev, const DxShaderKey& key, uint32_t textureFlag, uint32_t* setFlags);
// Whether the shader DxVertexShaderSelect bound last writes a fog value: a linked program that
// writes none is drawn without fog.
bool DxVertexShaderWritesFog(DxDevice* dev);
void DxUploadVertexConstants(DxDevice* dev, const DxConstantRecords& records);
// Creates on first use and binds a pass's pixel shader (0xFFFFFFFF: none); 0 when the pass
// cannot run.
uint32_t DxSetPixelProgram(DxDevice* dev, uint32_t programId);
void DxUploadPixelConstants(DxDevice* dev, uint32_t materialFlags, uint32_t programId, const DxConstantRecords& records);
// Shader constants: staging registers, the reset after creation or reset.
void DxStageConstant(DxDevice* dev, uint32_t first, uint32_t count, const float* values);
void DxShaderReset(DxDevice* dev);
void DxShaderDestroy(DxDevice* dev);
void DxReleasePixelShader(DxDevice* dev, uint32_t programId);
void DxReleaseVertexShaders(DxDevice* dev, uint32_t programId);

// Material passes and state blocks (DxShadPass.cpp). Blocks list their values highest bit
// first: a texture-stage block is {mask, values}, a render-state block {mask of states 0-31,
// mask of states 32-63, values of the first mask, values of the second}.
// What a drawn pass hands the draw.
struct DxPassOutputs {
    uint32_t recordCount;
    const uint32_t* textures;   // recordCount texture indices (-1: none)
    const uint32_t* stageFlags; // recordCount stage flags
    const uint32_t* transforms; // recordCount texture-transform slots (-1: none)
    uint32_t passFlags;         // 0x800: a stage has a texture
    uint32_t pixelProgram;      // -1: none
    uint32_t vertexProgram;     // -1: none
    uint32_t last;              // 1 on the material's last pass
};
// Compiles the pass when needed and applies it; 0 (the material's passes dropped) when the pass
// cannot be compiled or applied.
uint32_t DxPassSetup(DxDevice* dev, uint32_t materialId, uint32_t pass, bool vertexShader, DxPassOutputs* out);
// Applies n texture-stage blocks and one render-state block read from block .. end; pass is
// null for state that belongs to no material pass. 0 on a rejected block.
uint32_t DxApplyPassStates(DxDevice* dev, const uint32_t* passData, uint32_t n, const uint32_t* block,
                           const uint32_t* end, bool vertexShader);
void DxSet2dStates(DxDevice* dev);
// Command 32 for a material: 0, 2 (lost), 4 (no Direct3D device) or 7.
uint32_t DxProgramCheck(DxDevice* dev, uint32_t materialId);
// Release kind 8, and every material's passes.
void DxReleasePasses(DxDevice* dev, uint32_t materialId);
void DxReleaseAllPasses(DxDevice* dev);
// The coordinate sources and transform flags of a compiled pass for the shader key.
void DxPassGetSources(DxDevice* dev, uint32_t materialId, uint32_t pass, uint32_t recordCount,
                      const uint32_t** sources, const uint32_t** flags);
// The cache after a device creation or reset, which leaves every state at its default.
void DxStateForget(DxDevice* dev);
// Returns every cached state to its default (sent) and forgets the cache.
void DxStateToDefaults(DxDevice* dev);
// Lights (DxLight.cpp). Command 29: 0, or 2 while lost (nothing stored).
uint32_t DxLightSet(DxDevice* dev, const GrDdiLight* light);
// A fixed-function draw: lighting on or off and, when lit, the mask's lights enabled.
void DxLightEnableFixed(DxDevice* dev, bool lit, uint32_t mask);
// A vertex-shader draw: the mask's lights in the staged constants (reloaded when the mask or a
// slot in it changed); the directional and point counts loaded.
void DxLightLoadConstants(DxDevice* dev, uint32_t mask, uint32_t* dirCount, uint32_t* pointCount);
// After a device creation or reset: no light enabled or loaded.
void DxLightForget(DxDevice* dev);

// Draw batches (DxDraw.cpp): command 21; the draw-state cache after creation and reset.
uint32_t DxDrawBatch(DxDevice* dev, const GrDdiDrawBatchRecord* batch);
void DxDrawResetState(DxDevice* dev);
// The camera of a snapshot: view and projection (the clip projection when the planes are
// emulated) set as transforms and kept for the constants, when the snapshot changes.
void DxDrawSetCamera(DxDevice* dev, uint32_t snapshot);
// The matrix constants a vertex shader's constant-set flags ask for, and the bones of an
// instance whose vertices are not transformed (straight to constant 75 on).
void DxDrawSetMatrices(DxDevice* dev, bool transformed, uint32_t modelId, uint32_t slot, uint32_t setFlags);
// Re-applies the cached D3DTSS_TEXCOORDINDEX of stages 0-6 where the device holds another value.
void DxDrawRestoreTexCoordIndex(DxDevice* dev);
// The bound vertex shader is no longer the one DxVertexShaderSelect bound (an FVF code was set).
void DxShaderForgetVertex(DxDevice* dev);

// Geometry (DxBuffer.cpp): pooled chunks of 1 MiB, a chunk of its own from half of that.
constexpr uint32_t kDxChunkSize = 1048576;
constexpr uint32_t kDxLargeAlloc = kDxChunkSize / 2;
using DxUpload = DxUploadOf<DxBufferAlloc>;
DxBufferAlloc* DxBufferAllocVertices(DxDevice* dev, uint32_t fvf, uint32_t stride, uint32_t count, uint32_t* outFvf,
                                     bool dynamic);
DxBufferAlloc* DxBufferAllocIndices(DxDevice* dev, uint32_t count, bool dynamic);
void* DxBufferLock(DxDevice* dev, DxBufferAlloc* alloc);
HRESULT DxBufferUnlock(DxBufferAlloc* alloc);
void DxBufferFree(DxDevice* dev, DxBufferAlloc* alloc);
void DxBufferFreeLater(DxDevice* dev, DxBufferAlloc* alloc);
void DxBufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count);
// SetIndices for an indexed draw of the vertex allocation (base vertex = its first element).
void DxBufferBindIndices(DxDevice* dev, DxBufferAlloc* indices, const DxBufferAlloc* vertices);
void DxBufferBindVertices(DxDevice* dev, DxBufferAlloc* alloc);
void DxBufferEndFrame(DxDevice* dev);
void DxBufferDestroyAll(DxDevice* dev);
void DxBufferReleaseGeoset(DxDevice* dev, uint32_t geosetId);
void DxBufferReleaseVertexSet(DxDevice* dev, uint32_t vertexSetId);
// Uploads; false when the item cannot be drawn this time. A geoset keeps its matrix index (and
// is skinned on the vertex shader) when the device runs vertex shaders and its highest matrix
// index is below 7; otherwise it is skinned on the CPU.
bool DxBufferOutputDynaset(DxDevice* dev, DxDrawItem* item, DxUpload* out);
bool DxBufferOutputGeoset(DxDevice* dev, uint32_t formatNeeds, DxDrawItem* item, DxUpload* out);
// Vertex formats: the GrFvf as a Direct3D 8 FVF code (tangent frames have none) and its stride.
uint32_t DxFvfFromGrFvf(uint32_t grFvf);
uint32_t DxFvfStride(uint32_t grFvf);
uint32_t DxFvfCodeStride(uint32_t fvf);

// Textures (DxTex.cpp): the operations of the shared texture code (DxTexShare.h) for this back
// end, whose render targets take the back buffer's format unless their own format has alpha and
// are read back with CopyRects.
void DxTextureQueryFormats(DxDevice* dev);
uint32_t DxTextureD3dFormat(uint32_t imgFormat);
uint32_t DxTextureBytes(const DxTexture* tex, uint32_t level);
DxTexture* DxTextureCreate(DxDevice* dev, uint32_t id);
void DxTextureBind(DxDevice* dev, uint32_t stageCount, const uint32_t* ids, float priority);
void DxTextureUnbindAll(DxDevice* dev);
void DxTexturePrefetch(DxDevice* dev, const GrDdiWantedTexturesRecord* record);
void DxTextureUpdate(DxDevice* dev, const GrDdiCommand* record);
void DxTextureRelease(DxDevice* dev, uint32_t id);
void DxTextureSetLodBias(DxDevice* dev, uint32_t bias);
void DxTextureBudget(DxDevice* dev, uint32_t surfaceBytes);
void DxTextureReleaseAll(DxDevice* dev, bool destroy);
void DxTextureRecreate(DxDevice* dev);
bool DxTextureGetSize(DxDevice* dev, uint32_t id, uint32_t* width, uint32_t* height);
uint32_t DxTextureGetTarget(DxDevice* dev, uint32_t id, bool readBack, bool mustBeTarget, uint32_t* format,
                            uint32_t* width, uint32_t* height, IDirect3DSurface8** surface);

// Defaults of the managed states (0xFFFFFFFF: not managed).
uint32_t DxStageStateDefault(uint32_t stage, uint32_t state);
uint32_t DxRenderStateDefault(uint32_t state);

// True when a GetVersion word names a Windows 9x system.
inline bool DxDevIsAnsiWindows(uint32_t versionWord) { return (versionWord & 0x80000000u) != 0; }

} // namespace IDx8
