// Dx9Local: what the modules of the Direct3D 9 back end share among themselves: the per-device
// record, the adapter record, the binding of "d3d9.dll" and the operations one module offers
// another. Nothing outside Engine/Dx9 includes this header; the renderer reaches the back end
// only through Dx9DdiExecute (Dx9Ddi.h).
//
// Threads: the thread bound by the entry only (Dx9Ddi.cpp), no lock.
#pragma once

#include "Os/OsWin.h"

#include "Base/rtl/Array.h"
#include "Engine/Dx9/Dx9Compat.h"
#include "Engine/Dx9/DxShare.h"
#include "Engine/Gr/GrDdi.h"

#include <d3d9.h>

#include <cstdint>

// ---- Results and checks ---------------------------------------------------------------------

// Answers the entry adds to the renderer's named ones (GrDdi.h).
enum : uint32_t {
    Dx9SettingsFailed = 1,  // command 17: the settings could not be applied, the device is lost
    Dx9NoDirect3D = 5,      // Direct3D could not be loaded
    Dx9NoSuchMode = 6,      // command 27
    Dx9OutOfVideoMemory = 8,
};

// A Direct3D call whose failure cannot happen on a working system: a failed result ends the
// process with "!FAILED(result), result = 0x%x" under the module's name and line.
inline void Dx9CheckResult(HRESULT result, const char* source, int line) { DxCheckResultIn(result, source, line); }

// The exception guard shared by both back ends (DxShare.h).
inline bool Dx9GuardCall(void (*fn)(void*), void* arg) { return DxGuardCall(fn, arg); }

// Command 7's record (DxShare.h).
using Dx9InfoRecord = DxDeviceInfoRecord;

// ---- Adapters (Dx9Enum, Dx9Compat) ----------------------------------------------------------

// DxCapsFlags bits the back end itself tests, beside the shared ones (DxShare.h).
enum : uint32_t {
    DxCapsReference = 0x40000,
    DxCapsAlways = 0x2000000,
};

// DxQuirkFlags bits the back end itself tests, beside the shared ones (DxShare.h).
enum : uint32_t {
    DxQuirkNoResetOnRebuild = 0x2000,
    DxQuirkWindowedD16 = 0x4000,
    DxQuirkNoVertexShaders = 0x10000,
    DxQuirkNoWindowed = 0x40000,
    DxQuirkClearColorAlways = 0x80000,
    DxQuirkOldDriver = 0x400000,
    DxQuirkTargetDepthAlways = 0x800000,
    DxQuirkEmulatedVs11 = 0x4000000,
    DxQuirkVidMem16 = 0x8000000,
    DxQuirkVidMem64 = 0x10000000,
};

// One adapter that passed the listing, fields in this order.
struct DxAdapterInfo {
    uint32_t ordinal;
    uint32_t quirks;        // DxQuirkFlags
    uint32_t deviceType;    // D3DDEVTYPE_HAL
    uint32_t caps;          // DxCapsFlags
    uint32_t deviceId;
    uint32_t vendorId;
    uint32_t userClipPlanes;
    uint32_t vsConstants;   // 96..256 with usable vertex shaders, else 0
    uint32_t vsSizeWord;    // 128 with usable vertex shaders, else 0
    uint32_t qualityLevels; // multisampling set up through NONMASKABLE quality levels
    const uint32_t* qualityTable; // levels 0-4 -> quality level
    uint32_t perfA;
    uint32_t perfB;
    uint32_t psVersion;
    uint32_t textureStages;
    wchar_t familyName[32];
    uint32_t vsVersion;
    uint32_t videoMemory;
};

// The binding of "d3d9.dll" (Dx9Bind.cpp).
bool Dx9BindAcquire();
void Dx9BindRelease();
IDirect3D9* Dx9BindGet();
uint32_t Dx9BindRefCount();

// The adapter list (Dx9Enum.cpp).
void Dx9EnumAdapters(IDirect3D9* d3d);
void Dx9EnumFreeAdapters();
uint32_t Dx9EnumAdapterCount();
bool Dx9EnumGetAdapter(uint32_t index, DxAdapterInfo* out);
uint32_t Dx9EnumQueryCaps(const GrDdiQueryCapsRecord* record);
uint32_t Dx9EnumQueryMode(const GrDdiDisplayModeRecord* record);

// The card lookup of one adapter under construction: ids, quirks, performance values, family.
void Dx9CompatLookup(DxAdapterInfo* info);

// ---- The device ---------------------------------------------------------------------------------

using Dx9ClipPlane = DxPlane;

using DxBufferManager = DxBufferManagerOf<IDirect3DVertexBuffer9, IDirect3DIndexBuffer9>;
using DxBufferAlloc = DxBufferAllocOf<IDirect3DVertexBuffer9, IDirect3DIndexBuffer9>;
using DxBufferChunk = DxBufferChunkOf<IDirect3DVertexBuffer9, IDirect3DIndexBuffer9>;
using DxIndexCacheEntry = DxIndexCacheEntryOf<DxBufferAlloc>;
using DxVertexCacheEntry = DxVertexCacheEntryOf<DxBufferAlloc>;
struct DxDeclEntry {
    uint32_t fvf;
    IDirect3DVertexDeclaration9* decl;
};

struct DxPerfHudList;
class DxHudDevice;
struct Dx9Device;
template <class Dev, class Base, class Tex>
struct DxTextureOf;
using Dx9Texture = DxTextureOf<Dx9Device, IDirect3DBaseTexture9, IDirect3DTexture9>;
class Dx9MaterialShader;
struct Dx9ShaderCache;

// The device's cache of the states that the last applied blocks set (Dx9Shader.cpp): a mask
// bit says the state holds the value beside it; a clear bit says it is at its default.
constexpr uint32_t kDx9CachedStages = 7;
struct Dx9StateCache {
    uint32_t rsMask[2];
    uint32_t rsValues[64];
    uint32_t samplerMask[kDx9CachedStages];
    uint32_t samplerValues[kDx9CachedStages][32];
    uint32_t stageMask[kDx9CachedStages];
    uint32_t stageValues[kDx9CachedStages][32];
};

// One light slot as the draws read it: type, vector, diffuse (r, g, b, 0), ambient (r, g, b, 0),
// 32 / range end, range end (at most 1e19).
struct Dx9LightSlot {
    uint32_t type;
    float vector[3];
    float diffuse[4];
    float ambient[4];
    float attenuation;
    float range;
};
static_assert(sizeof(Dx9LightSlot) == 56, "14 words");

// What the draws cache between instances and batches (Dx9Draw.cpp).
struct Dx9DrawState {
    float camera[4];
    const void* textureSet; // the texture-set record in force
    uint32_t colorWrite, textureFactor, depthBias, zFunc, zWrite, zEnable;
    uint32_t snapshot;
    float ambientSum[4];
    uint32_t dirCount, dirSlots[8], pointCount, pointSlots[8];
    uint32_t fogWord;
    float projection[16], view[16], viewProj[16];
    uint32_t pass;
    const void* program; // the program record in force
    uint32_t ambient;    // D3DRS_AMBIENT
    uint32_t builtin[54];
};

struct Dx9Device {
    uint32_t clipPlanesSent;
    uint32_t slot;
    uint32_t depthlessTarget;
    DxAdapterInfo adapter;
    IDirect3DDevice9* device;
    uint32_t lost;
    uint32_t rebuildRequested;
    uint32_t frame;
    uint32_t videoMemory;
    uint32_t frameBytes;
    // Haze.
    float hazeColor[4];
    uint32_t hazeColorWord;
    uint32_t hazeOn;
    float heightHaze[4]; // low, 1/(2(high-low)), 1/(high-low), high/(high-low)
    uint32_t heightHazeOn;
    float hazeRange[4];  // start, end, 1/(end-start), end/(end-start)
    Dx9LightSlot lights[32];
    uint32_t sceneOpen;
    uint32_t boneMatrixCount;
    uint32_t msQuality;
    uint32_t msType;
    uint32_t shaderQuality;
    uint32_t softwareVp;
    uint32_t stencilPresent;
    uint32_t trilinear;
    IDirect3DSurface9* backBuffer; // held during the frame
    D3DSURFACE_DESC backBufferDesc;
    Array<Dx9ClipPlane> clipPlanes;
    uint32_t clipTransformId;
    HCURSOR cursor;
    uint32_t cursorHotX;
    uint32_t cursorHotY;
    uint32_t cursorTexture;
    IDirect3DSurface9* backDepth;   // held during the frame
    IDirect3DSurface9* targetDepth; // shared by texture targets
    uint32_t targetDepthWidth;
    uint32_t targetDepthHeight;
    uint32_t depthFormat;
    uint32_t desktopWidth, desktopHeight, desktopRefresh, desktopFormat;
    RECT workArea;
    uint32_t displayWidth, displayHeight, displayRefresh, displayFormat;
    uint64_t lastPresent;
    uint32_t framePeriodMs;
    uint32_t mode;
    STICKYKEYS stickyKeys;
    RECT client;
    RECT borders;
    IDirect3DSurface9* readBack;
    uint32_t readBackWidth, readBackHeight, readBackFormat;
    uint32_t renderTarget;
    float viewport[4];
    HMONITOR monitor;
    HWND window;
    DxWindowHost windowHost; // how the shared window class reaches this device
    uint32_t deferredFlags;
    // Geometry (Dx9Buffer.cpp).
    DxBufferManager* buffers;
    Array<DxIndexCacheEntry> indexCache;
    Array<DxVertexCacheEntry> vertexCache;
    DxBufferChunk* boundIndices;
    DxBufferChunk* boundVertices;
    uint32_t boundStride;
    uint32_t boundFvf;
    Array<DxDeclEntry> declarations;
    uint32_t batchOpen; // a draw batch is being drawn
    // Textures (Dx9Tex.cpp).
    uint32_t textureFormats; // bit mask over ImgFormat
    uint32_t targetFormats;  // bit mask over ImgFormat
    Array<Dx9Texture*> textures; // by texture id
    Array<Dx9Texture*> textureList; // least recently used first
    uint32_t lodBias;
    uint32_t reducedTextures;
    uint32_t lastOverBudget;
    uint32_t boundStages;
    uint32_t stageIds[7];
    // States and shaders (Dx9Shader.cpp).
    Dx9StateCache states;
    IDirect3DVertexShader9* vertexShader; // current, not held
    IDirect3DPixelShader9* pixelShader;   // current, not held
    uint32_t currentFvf;
    uint32_t vertexFog; // the bound vertex shader writes a fog value (see Dx9SetupVertexShader)
    float psConstants[8][4];
    float vsConstants[53][4];
    Dx9ShaderCache* shaderCache;
    Array<Dx9MaterialShader*> materialShaders; // by material id
    Dx9DrawState draw;
    // The performance HUD (Dx9PerfHud.cpp), null until first switched on, and its device seam.
    DxPerfHudList* perfHud;
    DxHudDevice* hudSeam;
};

// Draws (Dx9Draw.cpp).
uint32_t Dx9DrawBatch(Dx9Device* dev, const GrDdiDrawBatchRecord* batch);
void Dx9DrawResetState(Dx9Device* dev);
uint32_t Dx9LightSet(Dx9Device* dev, const GrDdiLight* light);
// The 4x4 inverse (row-major); a determinant not above 1e-8 gives the zero matrix.
inline void Dx9MatrixInvert(float* out, const float* m) { DxMatrixInvert(out, m); }

// The callback table all devices share (the last one a create record brought).
const GrDdiCallbacks& Dx9Callbacks();

// Commands (Dx9Dev.cpp); each returns a GrDdiResult.
uint32_t Dx9DevCreate(Dx9Device* dev, const GrDdiCreateDeviceRecord* record);
uint32_t Dx9DevDestroy(Dx9Device* dev);
uint32_t Dx9DevClear(Dx9Device* dev, const GrDdiClearRecord* record);
uint32_t Dx9DevSetClipPlanes(Dx9Device* dev, const GrDdiClipPlanesRecord* record);
// Sends the device's clip planes to Direct3D, each through a 4 x 4 matrix (row vectors: the
// plane times the matrix) or unchanged without one.
uint32_t Dx9DevApplyClipPlanes(Dx9Device* dev, const float* matrix);
uint32_t Dx9DevDestroyWindow(Dx9Device* dev);
uint32_t Dx9DevCopyBackBuffer(Dx9Device* dev, const GrDdiCopyBackBufferRecord* record);
uint32_t Dx9DevSetCursor(Dx9Device* dev, const GrDdiCursorRecord* record);
uint32_t Dx9DevRemoveCaps(Dx9Device* dev, const GrDdiRemoveCapsRecord* record);
uint32_t Dx9DevGetInfo(Dx9Device* dev, const Dx9InfoRecord* record);
uint32_t Dx9DevGetWindow(Dx9Device* dev, const GrDdiGetWindowRecord* record);
uint32_t Dx9DevSetHaze(Dx9Device* dev, const GrDdiHazeRecord* record);
uint32_t Dx9DevSetHeightHaze(Dx9Device* dev, const GrDdiHazeHeightRecord* record);
uint32_t Dx9DevImeCommand(Dx9Device* dev, const GrDdiInputMethodRecord* record);
uint32_t Dx9DevEndSceneRebuild(Dx9Device* dev);
// The performance HUD (Dx9PerfHud.cpp): command 14, command 30, release kind 7, the draw after
// the frame's scene, the window's Tab and Alt + key, the end with the device.
uint32_t Dx9PerfHudSetOn(Dx9Device* dev, const GrDdiPerfOverlayRecord* record);
void Dx9PerfHudAddSample(Dx9Device* dev, const GrDdiPerfGraphDataRecord* record);
void Dx9PerfHudReleaseGraph(Dx9Device* dev, uint32_t graphId);
void Dx9PerfHudDraw(Dx9Device* dev);
bool Dx9PerfHudWindowMessage(Dx9Device* dev, uint32_t message, uintptr_t wparam);
void Dx9PerfHudDestroy(Dx9Device* dev);
uint32_t Dx9DevEndFrame(Dx9Device* dev, const GrDdiEndFrameRecord* record);
uint32_t Dx9DevReadBackBuffer(Dx9Device* dev, const GrDdiReadBackBufferRecord* record);
uint32_t Dx9DevApplySettingsCommand(Dx9Device* dev, const GrDdiApplySettingsRecord* record);
uint32_t Dx9DevSetRenderTarget(Dx9Device* dev, const GrDdiRenderTargetRecord* record);
uint32_t Dx9DevSetViewport(Dx9Device* dev, const GrDdiViewportRecord* record);

// Operations for the rest of the back end.
uint32_t Dx9DevBeginScene(Dx9Device* dev);
void Dx9DevEndScene(Dx9Device* dev);
void Dx9DevRequestRebuild(Dx9Device* dev);
uint32_t Dx9DevGetDisplayFormat(const Dx9Device* dev);
uint32_t Dx9DevGetRenderTarget(const Dx9Device* dev);

// Textures (Dx9Tex.cpp).
void Dx9TextureQueryFormats(Dx9Device* dev);
void Dx9TextureBind(Dx9Device* dev, uint32_t stageCount, const uint32_t* ids, float priority);
void Dx9TextureUnbindAll(Dx9Device* dev);
void Dx9TexturePrefetch(Dx9Device* dev, const GrDdiWantedTexturesRecord* record);
void Dx9TextureUpdate(Dx9Device* dev, const GrDdiCommand* record);
void Dx9TextureRelease(Dx9Device* dev, uint32_t id);
void Dx9TextureSetLodBias(Dx9Device* dev, uint32_t bias);
void Dx9TextureBudget(Dx9Device* dev, uint32_t surfaceBytes);
void Dx9TextureReleaseAll(Dx9Device* dev, bool destroy);
void Dx9TextureRecreate(Dx9Device* dev);
bool Dx9TextureGetSize(Dx9Device* dev, uint32_t id, uint32_t* width, uint32_t* height);
uint32_t Dx9SurfaceBytes(const D3DSURFACE_DESC& desc);
// The surface of a texture for the device's target, copy and read-back commands: a GrDdiResult,
// with the texture's ImgFormat and size, and level 0's surface (a new reference) or, for a
// read-back of a render target, its system-memory copy. mustBeTarget refuses plain textures (7).
uint32_t Dx9TextureGetTarget(Dx9Device* dev, uint32_t id, bool readBack, bool mustBeTarget, uint32_t* format,
                             uint32_t* width, uint32_t* height, IDirect3DSurface9** surface);

// True when a GetVersion word names a Windows 9x system, whose window class, window and default
// window procedure are the ANSI ones.
bool Dx9DevIsAnsiWindows(uint32_t versionWord);

// The frame period of a frame-rate limit in frames per second (0: none).
inline uint32_t Dx9DevFramePeriod(uint32_t limit) { return DxFramePeriod(limit); }
