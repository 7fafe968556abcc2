// Dx9 tests: the recording wrapper of the Direct3D 9 objects (see Dx9Wrap.h). Most methods
// only count the call, answer an injected result or pass the call on; the few that do more
// are written out at the top.
#include "tests/Dx9/Dx9Wrap.h"

#include "Engine/Dx9/Dx9Ddi.h"

#include <atomic>
#include <cstring>

namespace {

const char* const kCallNames[] = {
    "D3dQueryInterface",
    "D3dAddRef",
    "D3dRelease",
    "D3dRegisterSoftwareDevice",
    "D3dGetAdapterCount",
    "D3dGetAdapterIdentifier",
    "D3dGetAdapterModeCount",
    "D3dEnumAdapterModes",
    "D3dGetAdapterDisplayMode",
    "D3dCheckDeviceType",
    "D3dCheckDeviceFormat",
    "D3dCheckDeviceMultiSampleType",
    "D3dCheckDepthStencilMatch",
    "D3dCheckDeviceFormatConversion",
    "D3dGetDeviceCaps",
    "D3dGetAdapterMonitor",
    "D3dCreateDevice",
    "QueryInterface",
    "AddRef",
    "Release",
    "TestCooperativeLevel",
    "GetAvailableTextureMem",
    "EvictManagedResources",
    "GetDirect3D",
    "GetDeviceCaps",
    "GetDisplayMode",
    "GetCreationParameters",
    "SetCursorProperties",
    "SetCursorPosition",
    "ShowCursor",
    "CreateAdditionalSwapChain",
    "GetSwapChain",
    "GetNumberOfSwapChains",
    "Reset",
    "Present",
    "GetBackBuffer",
    "GetRasterStatus",
    "SetDialogBoxMode",
    "SetGammaRamp",
    "GetGammaRamp",
    "CreateTexture",
    "CreateVolumeTexture",
    "CreateCubeTexture",
    "CreateVertexBuffer",
    "CreateIndexBuffer",
    "CreateRenderTarget",
    "CreateDepthStencilSurface",
    "UpdateSurface",
    "UpdateTexture",
    "GetRenderTargetData",
    "GetFrontBufferData",
    "StretchRect",
    "ColorFill",
    "CreateOffscreenPlainSurface",
    "SetRenderTarget",
    "GetRenderTarget",
    "SetDepthStencilSurface",
    "GetDepthStencilSurface",
    "BeginScene",
    "EndScene",
    "Clear",
    "SetTransform",
    "GetTransform",
    "MultiplyTransform",
    "SetViewport",
    "GetViewport",
    "SetMaterial",
    "GetMaterial",
    "SetLight",
    "GetLight",
    "LightEnable",
    "GetLightEnable",
    "SetClipPlane",
    "GetClipPlane",
    "SetRenderState",
    "GetRenderState",
    "CreateStateBlock",
    "BeginStateBlock",
    "EndStateBlock",
    "SetClipStatus",
    "GetClipStatus",
    "GetTexture",
    "SetTexture",
    "GetTextureStageState",
    "SetTextureStageState",
    "GetSamplerState",
    "SetSamplerState",
    "ValidateDevice",
    "SetPaletteEntries",
    "GetPaletteEntries",
    "SetCurrentTexturePalette",
    "GetCurrentTexturePalette",
    "SetScissorRect",
    "GetScissorRect",
    "SetSoftwareVertexProcessing",
    "GetSoftwareVertexProcessing",
    "SetNPatchMode",
    "GetNPatchMode",
    "DrawPrimitive",
    "DrawIndexedPrimitive",
    "DrawPrimitiveUP",
    "DrawIndexedPrimitiveUP",
    "ProcessVertices",
    "CreateVertexDeclaration",
    "SetVertexDeclaration",
    "GetVertexDeclaration",
    "SetFVF",
    "GetFVF",
    "CreateVertexShader",
    "SetVertexShader",
    "GetVertexShader",
    "SetVertexShaderConstantF",
    "GetVertexShaderConstantF",
    "SetVertexShaderConstantI",
    "GetVertexShaderConstantI",
    "SetVertexShaderConstantB",
    "GetVertexShaderConstantB",
    "SetStreamSource",
    "GetStreamSource",
    "SetStreamSourceFreq",
    "GetStreamSourceFreq",
    "SetIndices",
    "GetIndices",
    "CreatePixelShader",
    "SetPixelShader",
    "GetPixelShader",
    "SetPixelShaderConstantF",
    "GetPixelShaderConstantF",
    "SetPixelShaderConstantI",
    "GetPixelShaderConstantI",
    "SetPixelShaderConstantB",
    "GetPixelShaderConstantB",
    "DrawRectPatch",
    "DrawTriPatch",
    "DeletePatch",
    "CreateQuery",
};
static_assert(sizeof kCallNames / sizeof kCallNames[0] == static_cast<size_t>(Dx9Call::Count), "names");

Dx9Recorder g_recorder;

class Dx9WrapDevice final : public IDirect3DDevice9 {
public:
    explicit Dx9WrapDevice(IDirect3DDevice9* real) : m_real(real) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *pParameters) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override;
    void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override;
    WINBOOL STDMETHODCALLTYPE ShowCursor(WINBOOL bShow) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** pSwapChain) override;
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT *src_rect, const RECT *dst_rect, HWND dst_window_override, const RGNDATA *dirty_region) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(WINBOOL bEnableDialogs) override;
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP *ramp) override;
    void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, WINBOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, WINBOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9 *src_surface, const RECT *src_rect, IDirect3DSurface9 *dst_surface, const POINT *dst_point) override;
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9 *src_surface, const RECT *src_rect, IDirect3DSurface9 *dst_surface, const RECT *dst_rect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color) override;
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD rect_count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9 *viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9 *material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9 *light) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* a1) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, WINBOOL Enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, WINBOOL* pEnable) override;
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float *plane) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9 *clip_status) override;
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override;
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette_idx, const PALETTEENTRY *entries) override;
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override;
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT *PaletteNumber) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT *rect) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override;
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(WINBOOL bSoftware) override;
    WINBOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override;
    float STDMETHODCALLTYPE GetNPatchMode() override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE a0, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex, UINT primCount) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void *data, UINT stride) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx, UINT vertex_count, UINT primitive_count, const void *index_data, D3DFORMAT index_format, const void *data, UINT stride) override;
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9* pDestBuffer, IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override;
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **declaration) override;
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD *byte_code, IDirect3DVertexShader9 **shader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT reg_idx, const float *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT reg_idx, const int *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT reg_idx, const WINBOOL *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, WINBOOL* pConstantData, UINT BoolCount) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* OffsetInBytes, UINT* pStride) override;
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Divider) override;
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* Divider) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD *byte_code, IDirect3DPixelShader9 **shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT reg_idx, const float *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT reg_idx, const int *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT reg_idx, const WINBOOL *data, UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, WINBOOL* pConstantData, UINT BoolCount) override;
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float *segment_count, const D3DRECTPATCH_INFO *patch_info) override;
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float *segment_count, const D3DTRIPATCH_INFO *patch_info) override;
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;

private:
    IDirect3DDevice9* m_real;
    std::atomic<ULONG> m_refs{1};
};

class Dx9WrapDirect3D final : public IDirect3D9 {
public:
    explicit Dx9WrapDirect3D(IDirect3D9* real) : m_real(real) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* pInitializeFunction) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override;
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT iAdapter, D3DDEVTYPE DevType, D3DFORMAT DisplayFormat, D3DFORMAT BackBufferFormat, WINBOOL bWindowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, WINBOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT Adapter) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters, struct IDirect3DDevice9** ppReturnedDeviceInterface) override;

private:
    IDirect3D9* m_real;
    std::atomic<ULONG> m_refs{1};
};

// ---- Methods that do more than count and pass on ----------------------------------------------

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::QueryInterface(REFIID riid, void** ppvObject) {
    g_recorder.Count(Dx9Call::D3dQueryInterface);
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDirect3D9)) {
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE Dx9WrapDirect3D::AddRef() { return ++m_refs; }

ULONG STDMETHODCALLTYPE Dx9WrapDirect3D::Release() {
    ULONG left = --m_refs;
    if (left == 0) {
        m_real->Release();
        delete this;
    }
    return left;
}

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                                        DWORD BehaviorFlags,
                                                        D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                        IDirect3DDevice9** ppReturnedDeviceInterface) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dCreateDevice, &hr)) return hr;
    if (g_recorder.onCreate) {
        hr = g_recorder.onCreate(pPresentationParameters, BehaviorFlags);
        if (FAILED(hr)) return hr;
    }
    IDirect3DDevice9* real = nullptr;
    hr = m_real->CreateDevice(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pPresentationParameters, &real);
    if (FAILED(hr)) return hr;
    g_recorder.ForgetValues();
    *ppReturnedDeviceInterface = new Dx9WrapDevice(real);
    return hr;
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::QueryInterface(REFIID riid, void** ppvObject) {
    g_recorder.Count(Dx9Call::QueryInterface);
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDirect3DDevice9)) {
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE Dx9WrapDevice::AddRef() { return ++m_refs; }

ULONG STDMETHODCALLTYPE Dx9WrapDevice::Release() {
    ULONG left = --m_refs;
    if (left == 0) {
        m_real->Release();
        delete this;
    }
    return left;
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::Reset, &hr)) return hr;
    if (g_recorder.onReset) {
        hr = g_recorder.onReset(pPresentationParameters);
        if (FAILED(hr)) return hr;
    }
    hr = m_real->Reset(pPresentationParameters);
    if (SUCCEEDED(hr)) g_recorder.ForgetValues(); // a reset returns every state to its default
    return hr;
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    g_recorder.Setter(Dx9Call::SetRenderState, State, &Value, sizeof Value);
    if (g_recorder.logStates) g_recorder.renderStates.emplace_back(static_cast<uint32_t>(State), Value);
    HRESULT hr;
    if (g_recorder.Injected(Dx9Call::SetRenderState, &hr)) return hr;
    return m_real->SetRenderState(State, Value);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    g_recorder.Setter(Dx9Call::SetSamplerState, uint64_t{Sampler} << 32 | Type, &Value, sizeof Value);
    return m_real->SetSamplerState(Sampler, Type, Value);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                                              DWORD Value) {
    g_recorder.Setter(Dx9Call::SetTextureStageState, uint64_t{Stage} << 32 | Type, &Value, sizeof Value);
    return m_real->SetTextureStageState(Stage, Type, Value);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    g_recorder.Setter(Dx9Call::SetTexture, Stage, &pTexture, sizeof pTexture);
    return m_real->SetTexture(Stage, pTexture);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                                  UINT Vector4fCount) {
    g_recorder.Setter(Dx9Call::SetVertexShaderConstantF, StartRegister | uint64_t{Vector4fCount} << 32,
                      pConstantData, Vector4fCount * 16);
    return m_real->SetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                                 UINT Vector4fCount) {
    g_recorder.Setter(Dx9Call::SetPixelShaderConstantF, StartRegister | uint64_t{Vector4fCount} << 32,
                      pConstantData, Vector4fCount * 16);
    return m_real->SetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
}

// ---- Counted and passed on --------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::RegisterSoftwareDevice(void* pInitializeFunction) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dRegisterSoftwareDevice, &hr)) return hr;
    return m_real->RegisterSoftwareDevice(pInitializeFunction);
}

UINT STDMETHODCALLTYPE Dx9WrapDirect3D::GetAdapterCount() {
    g_recorder.Count(Dx9Call::D3dGetAdapterCount);
    return m_real->GetAdapterCount();
}

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dGetAdapterIdentifier, &hr)) return hr;
    return m_real->GetAdapterIdentifier(Adapter, Flags, pIdentifier);
}

UINT STDMETHODCALLTYPE Dx9WrapDirect3D::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
    g_recorder.Count(Dx9Call::D3dGetAdapterModeCount);
    return m_real->GetAdapterModeCount(Adapter, Format);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dEnumAdapterModes, &hr)) return hr;
    return m_real->EnumAdapterModes(Adapter, Format, Mode, pMode);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dGetAdapterDisplayMode, &hr)) return hr;
    return m_real->GetAdapterDisplayMode(Adapter, pMode);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::CheckDeviceType(UINT iAdapter, D3DDEVTYPE DevType, D3DFORMAT DisplayFormat, D3DFORMAT BackBufferFormat, WINBOOL bWindowed) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dCheckDeviceType, &hr)) return hr;
    return m_real->CheckDeviceType(iAdapter, DevType, DisplayFormat, BackBufferFormat, bWindowed);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dCheckDeviceFormat, &hr)) return hr;
    return m_real->CheckDeviceFormat(Adapter, DeviceType, AdapterFormat, Usage, RType, CheckFormat);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, WINBOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dCheckDeviceMultiSampleType, &hr)) return hr;
    return m_real->CheckDeviceMultiSampleType(Adapter, DeviceType, SurfaceFormat, Windowed, MultiSampleType, pQualityLevels);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dCheckDepthStencilMatch, &hr)) return hr;
    return m_real->CheckDepthStencilMatch(Adapter, DeviceType, AdapterFormat, RenderTargetFormat, DepthStencilFormat);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dCheckDeviceFormatConversion, &hr)) return hr;
    return m_real->CheckDeviceFormatConversion(Adapter, DeviceType, SourceFormat, TargetFormat);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::D3dGetDeviceCaps, &hr)) return hr;
    return m_real->GetDeviceCaps(Adapter, DeviceType, pCaps);
}

HMONITOR STDMETHODCALLTYPE Dx9WrapDirect3D::GetAdapterMonitor(UINT Adapter) {
    g_recorder.Count(Dx9Call::D3dGetAdapterMonitor);
    return m_real->GetAdapterMonitor(Adapter);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::TestCooperativeLevel() {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::TestCooperativeLevel, &hr)) return hr;
    return m_real->TestCooperativeLevel();
}

UINT STDMETHODCALLTYPE Dx9WrapDevice::GetAvailableTextureMem() {
    g_recorder.Count(Dx9Call::GetAvailableTextureMem);
    return m_real->GetAvailableTextureMem();
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::EvictManagedResources() {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::EvictManagedResources, &hr)) return hr;
    return m_real->EvictManagedResources();
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetDirect3D(IDirect3D9** ppD3D9) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetDirect3D, &hr)) return hr;
    return m_real->GetDirect3D(ppD3D9);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetDeviceCaps(D3DCAPS9* pCaps) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetDeviceCaps, &hr)) return hr;
    return m_real->GetDeviceCaps(pCaps);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetDisplayMode, &hr)) return hr;
    return m_real->GetDisplayMode(iSwapChain, pMode);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS *pParameters) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetCreationParameters, &hr)) return hr;
    return m_real->GetCreationParameters(pParameters);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetCursorProperties, &hr)) return hr;
    return m_real->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap);
}

void STDMETHODCALLTYPE Dx9WrapDevice::SetCursorPosition(int X, int Y, DWORD Flags) {
    g_recorder.Count(Dx9Call::SetCursorPosition);
    m_real->SetCursorPosition(X, Y, Flags);
}

WINBOOL STDMETHODCALLTYPE Dx9WrapDevice::ShowCursor(WINBOOL bShow) {
    g_recorder.Count(Dx9Call::ShowCursor);
    return m_real->ShowCursor(bShow);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** pSwapChain) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateAdditionalSwapChain, &hr)) return hr;
    return m_real->CreateAdditionalSwapChain(pPresentationParameters, pSwapChain);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetSwapChain, &hr)) return hr;
    return m_real->GetSwapChain(iSwapChain, pSwapChain);
}

UINT STDMETHODCALLTYPE Dx9WrapDevice::GetNumberOfSwapChains() {
    g_recorder.Count(Dx9Call::GetNumberOfSwapChains);
    return m_real->GetNumberOfSwapChains();
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::Present(const RECT *src_rect, const RECT *dst_rect, HWND dst_window_override, const RGNDATA *dirty_region) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::Present, &hr)) return hr;
    return m_real->Present(src_rect, dst_rect, dst_window_override, dirty_region);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetBackBuffer, &hr)) return hr;
    return m_real->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetRasterStatus, &hr)) return hr;
    return m_real->GetRasterStatus(iSwapChain, pRasterStatus);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetDialogBoxMode(WINBOOL bEnableDialogs) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetDialogBoxMode, &hr)) return hr;
    return m_real->SetDialogBoxMode(bEnableDialogs);
}

void STDMETHODCALLTYPE Dx9WrapDevice::SetGammaRamp(UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP *ramp) {
    g_recorder.Count(Dx9Call::SetGammaRamp);
    m_real->SetGammaRamp(swapchain_idx, flags, ramp);
}

void STDMETHODCALLTYPE Dx9WrapDevice::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) {
    g_recorder.Count(Dx9Call::GetGammaRamp);
    m_real->GetGammaRamp(iSwapChain, pRamp);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateTexture, &hr)) return hr;
    return m_real->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateVolumeTexture, &hr)) return hr;
    return m_real->CreateVolumeTexture(Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateCubeTexture, &hr)) return hr;
    return m_real->CreateCubeTexture(EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateVertexBuffer, &hr)) return hr;
    return m_real->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateIndexBuffer, &hr)) return hr;
    return m_real->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, WINBOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateRenderTarget, &hr)) return hr;
    return m_real->CreateRenderTarget(Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, WINBOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateDepthStencilSurface, &hr)) return hr;
    return m_real->CreateDepthStencilSurface(Width, Height, Format, MultiSample, MultisampleQuality, Discard, ppSurface, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::UpdateSurface(IDirect3DSurface9 *src_surface, const RECT *src_rect, IDirect3DSurface9 *dst_surface, const POINT *dst_point) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::UpdateSurface, &hr)) return hr;
    return m_real->UpdateSurface(src_surface, src_rect, dst_surface, dst_point);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::UpdateTexture(IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::UpdateTexture, &hr)) return hr;
    return m_real->UpdateTexture(pSourceTexture, pDestinationTexture);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetRenderTargetData, &hr)) return hr;
    return m_real->GetRenderTargetData(pRenderTarget, pDestSurface);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetFrontBufferData, &hr)) return hr;
    return m_real->GetFrontBufferData(iSwapChain, pDestSurface);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::StretchRect(IDirect3DSurface9 *src_surface, const RECT *src_rect, IDirect3DSurface9 *dst_surface, const RECT *dst_rect, D3DTEXTUREFILTERTYPE filter) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::StretchRect, &hr)) return hr;
    return m_real->StretchRect(src_surface, src_rect, dst_surface, dst_rect, filter);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::ColorFill(IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::ColorFill, &hr)) return hr;
    return m_real->ColorFill(surface, rect, color);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateOffscreenPlainSurface, &hr)) return hr;
    return m_real->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface, pSharedHandle);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetRenderTarget, &hr)) return hr;
    return m_real->SetRenderTarget(RenderTargetIndex, pRenderTarget);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetRenderTarget, &hr)) return hr;
    return m_real->GetRenderTarget(RenderTargetIndex, ppRenderTarget);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetDepthStencilSurface, &hr)) return hr;
    return m_real->SetDepthStencilSurface(pNewZStencil);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetDepthStencilSurface, &hr)) return hr;
    return m_real->GetDepthStencilSurface(ppZStencilSurface);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::BeginScene() {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::BeginScene, &hr)) return hr;
    return m_real->BeginScene();
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::EndScene() {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::EndScene, &hr)) return hr;
    return m_real->EndScene();
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::Clear(DWORD rect_count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::Clear, &hr)) return hr;
    return m_real->Clear(rect_count, rects, flags, color, z, stencil);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetTransform, &hr)) return hr;
    return m_real->SetTransform(state, matrix);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetTransform, &hr)) return hr;
    return m_real->GetTransform(State, pMatrix);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::MultiplyTransform, &hr)) return hr;
    return m_real->MultiplyTransform(state, matrix);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetViewport(const D3DVIEWPORT9 *viewport) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetViewport, &hr)) return hr;
    return m_real->SetViewport(viewport);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetViewport(D3DVIEWPORT9* pViewport) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetViewport, &hr)) return hr;
    return m_real->GetViewport(pViewport);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetMaterial(const D3DMATERIAL9 *material) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetMaterial, &hr)) return hr;
    return m_real->SetMaterial(material);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetMaterial(D3DMATERIAL9* pMaterial) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetMaterial, &hr)) return hr;
    return m_real->GetMaterial(pMaterial);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetLight(DWORD index, const D3DLIGHT9 *light) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetLight, &hr)) return hr;
    return m_real->SetLight(index, light);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetLight(DWORD Index, D3DLIGHT9* a1) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetLight, &hr)) return hr;
    return m_real->GetLight(Index, a1);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::LightEnable(DWORD Index, WINBOOL Enable) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::LightEnable, &hr)) return hr;
    return m_real->LightEnable(Index, Enable);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetLightEnable(DWORD Index, WINBOOL* pEnable) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetLightEnable, &hr)) return hr;
    return m_real->GetLightEnable(Index, pEnable);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetClipPlane(DWORD index, const float *plane) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetClipPlane, &hr)) return hr;
    return m_real->SetClipPlane(index, plane);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetClipPlane(DWORD Index, float* pPlane) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetClipPlane, &hr)) return hr;
    return m_real->GetClipPlane(Index, pPlane);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetRenderState, &hr)) return hr;
    return m_real->GetRenderState(State, pValue);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateStateBlock, &hr)) return hr;
    return m_real->CreateStateBlock(Type, ppSB);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::BeginStateBlock() {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::BeginStateBlock, &hr)) return hr;
    return m_real->BeginStateBlock();
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::EndStateBlock(IDirect3DStateBlock9** ppSB) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::EndStateBlock, &hr)) return hr;
    return m_real->EndStateBlock(ppSB);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetClipStatus(const D3DCLIPSTATUS9 *clip_status) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetClipStatus, &hr)) return hr;
    return m_real->SetClipStatus(clip_status);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetClipStatus(D3DCLIPSTATUS9* pClipStatus) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetClipStatus, &hr)) return hr;
    return m_real->GetClipStatus(pClipStatus);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetTexture, &hr)) return hr;
    return m_real->GetTexture(Stage, ppTexture);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetTextureStageState, &hr)) return hr;
    return m_real->GetTextureStageState(Stage, Type, pValue);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetSamplerState, &hr)) return hr;
    return m_real->GetSamplerState(Sampler, Type, pValue);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::ValidateDevice(DWORD* pNumPasses) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::ValidateDevice, &hr)) return hr;
    return m_real->ValidateDevice(pNumPasses);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetPaletteEntries(UINT palette_idx, const PALETTEENTRY *entries) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetPaletteEntries, &hr)) return hr;
    return m_real->SetPaletteEntries(palette_idx, entries);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetPaletteEntries, &hr)) return hr;
    return m_real->GetPaletteEntries(PaletteNumber, pEntries);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetCurrentTexturePalette(UINT PaletteNumber) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetCurrentTexturePalette, &hr)) return hr;
    return m_real->SetCurrentTexturePalette(PaletteNumber);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetCurrentTexturePalette(UINT *PaletteNumber) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetCurrentTexturePalette, &hr)) return hr;
    return m_real->GetCurrentTexturePalette(PaletteNumber);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetScissorRect(const RECT *rect) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetScissorRect, &hr)) return hr;
    return m_real->SetScissorRect(rect);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetScissorRect(RECT* pRect) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetScissorRect, &hr)) return hr;
    return m_real->GetScissorRect(pRect);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetSoftwareVertexProcessing(WINBOOL bSoftware) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetSoftwareVertexProcessing, &hr)) return hr;
    return m_real->SetSoftwareVertexProcessing(bSoftware);
}

WINBOOL STDMETHODCALLTYPE Dx9WrapDevice::GetSoftwareVertexProcessing() {
    g_recorder.Count(Dx9Call::GetSoftwareVertexProcessing);
    return m_real->GetSoftwareVertexProcessing();
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetNPatchMode(float nSegments) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetNPatchMode, &hr)) return hr;
    return m_real->SetNPatchMode(nSegments);
}

float STDMETHODCALLTYPE Dx9WrapDevice::GetNPatchMode() {
    g_recorder.Count(Dx9Call::GetNPatchMode);
    return m_real->GetNPatchMode();
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::DrawPrimitive, &hr)) return hr;
    return m_real->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE a0, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex, UINT primCount) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::DrawIndexedPrimitive, &hr)) return hr;
    return m_real->DrawIndexedPrimitive(a0, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void *data, UINT stride) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::DrawPrimitiveUP, &hr)) return hr;
    return m_real->DrawPrimitiveUP(primitive_type, primitive_count, data, stride);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx, UINT vertex_count, UINT primitive_count, const void *index_data, D3DFORMAT index_format, const void *data, UINT stride) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::DrawIndexedPrimitiveUP, &hr)) return hr;
    return m_real->DrawIndexedPrimitiveUP(primitive_type, min_vertex_idx, vertex_count, primitive_count, index_data, index_format, data, stride);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9* pDestBuffer, IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::ProcessVertices, &hr)) return hr;
    return m_real->ProcessVertices(SrcStartIndex, DestIndex, VertexCount, pDestBuffer, pVertexDecl, Flags);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **declaration) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateVertexDeclaration, &hr)) return hr;
    return m_real->CreateVertexDeclaration(elements, declaration);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetVertexDeclaration, &hr)) return hr;
    return m_real->SetVertexDeclaration(pDecl);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetVertexDeclaration, &hr)) return hr;
    return m_real->GetVertexDeclaration(ppDecl);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetFVF(DWORD FVF) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetFVF, &hr)) return hr;
    return m_real->SetFVF(FVF);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetFVF(DWORD* pFVF) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetFVF, &hr)) return hr;
    return m_real->GetFVF(pFVF);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateVertexShader(const DWORD *byte_code, IDirect3DVertexShader9 **shader) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateVertexShader, &hr)) return hr;
    return m_real->CreateVertexShader(byte_code, shader);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetVertexShader(IDirect3DVertexShader9* pShader) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetVertexShader, &hr)) return hr;
    return m_real->SetVertexShader(pShader);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetVertexShader(IDirect3DVertexShader9** ppShader) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetVertexShader, &hr)) return hr;
    return m_real->GetVertexShader(ppShader);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetVertexShaderConstantF, &hr)) return hr;
    return m_real->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetVertexShaderConstantI(UINT reg_idx, const int *data, UINT count) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetVertexShaderConstantI, &hr)) return hr;
    return m_real->SetVertexShaderConstantI(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetVertexShaderConstantI, &hr)) return hr;
    return m_real->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetVertexShaderConstantB(UINT reg_idx, const WINBOOL *data, UINT count) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetVertexShaderConstantB, &hr)) return hr;
    return m_real->SetVertexShaderConstantB(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetVertexShaderConstantB(UINT StartRegister, WINBOOL* pConstantData, UINT BoolCount) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetVertexShaderConstantB, &hr)) return hr;
    return m_real->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetStreamSource, &hr)) return hr;
    return m_real->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* OffsetInBytes, UINT* pStride) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetStreamSource, &hr)) return hr;
    return m_real->GetStreamSource(StreamNumber, ppStreamData, OffsetInBytes, pStride);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetStreamSourceFreq(UINT StreamNumber, UINT Divider) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetStreamSourceFreq, &hr)) return hr;
    return m_real->SetStreamSourceFreq(StreamNumber, Divider);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetStreamSourceFreq(UINT StreamNumber, UINT* Divider) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetStreamSourceFreq, &hr)) return hr;
    return m_real->GetStreamSourceFreq(StreamNumber, Divider);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetIndices, &hr)) return hr;
    return m_real->SetIndices(pIndexData);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetIndices(IDirect3DIndexBuffer9** ppIndexData) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetIndices, &hr)) return hr;
    return m_real->GetIndices(ppIndexData);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreatePixelShader(const DWORD *byte_code, IDirect3DPixelShader9 **shader) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreatePixelShader, &hr)) return hr;
    return m_real->CreatePixelShader(byte_code, shader);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetPixelShader(IDirect3DPixelShader9* pShader) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetPixelShader, &hr)) return hr;
    return m_real->SetPixelShader(pShader);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetPixelShader(IDirect3DPixelShader9** ppShader) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetPixelShader, &hr)) return hr;
    return m_real->GetPixelShader(ppShader);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetPixelShaderConstantF, &hr)) return hr;
    return m_real->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetPixelShaderConstantI(UINT reg_idx, const int *data, UINT count) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetPixelShaderConstantI, &hr)) return hr;
    return m_real->SetPixelShaderConstantI(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetPixelShaderConstantI, &hr)) return hr;
    return m_real->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetPixelShaderConstantB(UINT reg_idx, const WINBOOL *data, UINT count) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::SetPixelShaderConstantB, &hr)) return hr;
    return m_real->SetPixelShaderConstantB(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::GetPixelShaderConstantB(UINT StartRegister, WINBOOL* pConstantData, UINT BoolCount) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::GetPixelShaderConstantB, &hr)) return hr;
    return m_real->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::DrawRectPatch(UINT handle, const float *segment_count, const D3DRECTPATCH_INFO *patch_info) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::DrawRectPatch, &hr)) return hr;
    return m_real->DrawRectPatch(handle, segment_count, patch_info);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::DrawTriPatch(UINT handle, const float *segment_count, const D3DTRIPATCH_INFO *patch_info) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::DrawTriPatch, &hr)) return hr;
    return m_real->DrawTriPatch(handle, segment_count, patch_info);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::DeletePatch(UINT Handle) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::DeletePatch, &hr)) return hr;
    return m_real->DeletePatch(Handle);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) {
    HRESULT hr;
    if (g_recorder.Enter(Dx9Call::CreateQuery, &hr)) return hr;
    return m_real->CreateQuery(Type, ppQuery);
}

void* Wrap(void* direct3d9) { return new Dx9WrapDirect3D(static_cast<IDirect3D9*>(direct3d9)); }

} // namespace

const char* Dx9CallName(Dx9Call call) {
    return call < Dx9Call::Count ? kCallNames[static_cast<uint32_t>(call)] : "?";
}

void Dx9Recorder::ResetCounts() {
    std::memset(m_calls, 0, sizeof m_calls);
    m_redundant = 0;
}

void Dx9Recorder::Inject(Dx9Call call, HRESULT hr, uint32_t times) {
    m_plans[static_cast<uint32_t>(call)] = Plan{hr, times};
}

void Dx9Recorder::Clear() {
    m_plans.clear();
    onCreate = nullptr;
    onReset = nullptr;
    logStates = false;
    renderStates.clear();
}

bool Dx9Recorder::Enter(Dx9Call call, HRESULT* answer) {
    Count(call);
    return Injected(call, answer);
}

bool Dx9Recorder::Injected(Dx9Call call, HRESULT* answer) {
    auto it = m_plans.find(static_cast<uint32_t>(call));
    if (it == m_plans.end() || it->second.times == 0) return false;
    *answer = it->second.hr;
    if (it->second.times != kForever) --it->second.times;
    return true;
}

void Dx9Recorder::Setter(Dx9Call call, uint64_t key, const void* value, uint32_t bytes) {
    Count(call);
    auto full = std::make_pair(static_cast<uint32_t>(call), key);
    const auto* p = static_cast<const uint8_t*>(value);
    std::vector<uint8_t> now(p, p + bytes);
    auto it = m_values.find(full);
    if (it != m_values.end() && it->second == now) {
        ++m_redundant;
        return;
    }
    m_values[full] = std::move(now);
}

Dx9Recorder& Dx9Rec() { return g_recorder; }

void Dx9WrapInstall(bool on) { Dx9DdiSetDirect3DWrapper(on ? &Wrap : nullptr); }
