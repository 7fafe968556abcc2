// Dx9 tests: the recording wrapper of the Direct3D 9 objects (see Dx9Wrap.h). Most methods
// only count the call, answer an injected result or pass the call on: one line each in the
// class bodies (DX9_DEVICE_PASS, DX9_D3D_PASS); the few that do more are written out below.
#include "Engine/Dx9/Dx9Test.h"
#include "tests/Dx9/Dx9Wrap.h"

#include "Engine/Dx9/Dx9Ddi.h"

#include <atomic>
#include <cstring>
#include <type_traits>

namespace {

// The position of each string is the numeric value of its Dx9Call, so the entries must stand in
// the order of that enum. The "D3d" prefix marks the methods of IDirect3D9 and keeps names that
// occur on both interfaces apart: entry 0 is "D3dQueryInterface", entry 17 is the device's
// "QueryInterface".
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
// A call added to the enum without a name here, or the reverse, stops the build. Only the number
// of entries is compared, so two swapped names still compile and have to be checked by eye.
static_assert(sizeof kCallNames / sizeof kCallNames[0] == static_cast<size_t>(Dx9Call::Count), "names");

// One recorder serves every wrapper object in the process, so counts, planned results, hooks and
// remembered values are shared between all devices created through it.
Dx9Recorder g_recorder;

// A method passed on to the real object: the call is counted and, for methods that return an
// HRESULT, answered with the planned result instead of reaching Direct3D when one is planned.
template <class Forward>
auto Pass(Dx9Call call, Forward forward) -> decltype(forward()) {
    // The branch is chosen by the exact return type at compile time. UINT, WINBOOL, float,
    // HMONITOR and void are all different types from HRESULT, so methods returning them take the
    // counting branch, where no planned result could be converted to the return type.
    if constexpr (std::is_same_v<decltype(forward()), HRESULT>) {
        // Left unset on purpose: it is read only when Enter returns true, which means that a
        // planned result was written into it.
        HRESULT hr;
        if (g_recorder.Enter(call, &hr)) return hr;
    } else {
        // There is no early return on this path, so these methods reach the real object every
        // time.
        g_recorder.Count(call);
    }
    // This also works when the method returns void, because a function returning void may return a
    // void expression. The lambda captures by reference, which is fine since it runs before the
    // wrapped method returns.
    return forward();
}

// In a class body: the method Name with its parameter list in parentheses, then the names of
// its parameters, passed on to the same method of the real object.
#define DX9_DEVICE_PASS(Ret, Name, Params, ...) \
    Ret STDMETHODCALLTYPE Name Params override { \
        return Pass(Dx9Call::Name, [&] { return m_real->Name(__VA_ARGS__); }); \
    }
// The same as the device macro, except that the call name gets the D3d prefix pasted on:
// GetDeviceCaps here counts as Dx9Call::D3dGetDeviceCaps, while the device's method of that name
// counts as Dx9Call::GetDeviceCaps. A method without parameters leaves the variable arguments
// empty, which gives a plain call with ().
#define DX9_D3D_PASS(Ret, Name, Params, ...) \
    Ret STDMETHODCALLTYPE Name Params override { \
        return Pass(Dx9Call::D3d##Name, [&] { return m_real->Name(__VA_ARGS__); }); \
    }

// Stands in for a real device and holds exactly one reference to it. It has a reference count of
// its own and deletes itself when that reaches zero, so it must be created with new. Resources,
// queries and state blocks made through it are handed out as the real objects, so calls on those
// are not seen by the recorder.
class Dx9WrapDevice final : public IDirect3DDevice9 {
public:
    // Takes over the reference the caller got from the real CreateDevice. It does not add one, and
    // the last Release gives that one back.
    explicit Dx9WrapDevice(IDirect3DDevice9* real) : m_real(real) {}
    // These three are written out because they must act on the wrapper's own identity and count.
    // Passed on, QueryInterface would hand the caller the real device, and later calls would
    // bypass the recorder.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Two neighbours show both branches of Pass: TestCooperativeLevel returns HRESULT, so a test
    // can plan D3DERR_DEVICELOST for it while the real device is in good order;
    // GetAvailableTextureMem returns UINT, so it is counted and always answered by the real
    // device.
    DX9_DEVICE_PASS(HRESULT, TestCooperativeLevel, ())
    DX9_DEVICE_PASS(UINT, GetAvailableTextureMem, ())
    DX9_DEVICE_PASS(HRESULT, EvictManagedResources, ())
    DX9_DEVICE_PASS(HRESULT, GetDirect3D, (IDirect3D9** ppD3D9), ppD3D9)
    DX9_DEVICE_PASS(HRESULT, GetDeviceCaps, (D3DCAPS9* pCaps), pCaps)
    DX9_DEVICE_PASS(HRESULT, GetDisplayMode, (UINT iSwapChain, D3DDISPLAYMODE* pMode), iSwapChain, pMode)
    DX9_DEVICE_PASS(HRESULT, GetCreationParameters, (D3DDEVICE_CREATION_PARAMETERS *pParameters), pParameters)
    DX9_DEVICE_PASS(HRESULT, SetCursorProperties, (UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap), XHotSpot, YHotSpot, pCursorBitmap)
    DX9_DEVICE_PASS(void, SetCursorPosition, (int X, int Y, DWORD Flags), X, Y, Flags)
    DX9_DEVICE_PASS(WINBOOL, ShowCursor, (WINBOOL bShow), bShow)
    DX9_DEVICE_PASS(HRESULT, CreateAdditionalSwapChain, (D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DSwapChain9** pSwapChain), pPresentationParameters, pSwapChain)
    DX9_DEVICE_PASS(HRESULT, GetSwapChain, (UINT iSwapChain, IDirect3DSwapChain9** pSwapChain), iSwapChain, pSwapChain)
    DX9_DEVICE_PASS(UINT, GetNumberOfSwapChains, ())
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    // When a result is planned for one of the Create or Get methods below, the real device is not
    // called and nothing writes the out parameter. Even with a planned success the caller finds
    // there whatever it stored before the call.
    DX9_DEVICE_PASS(HRESULT, Present, (const RECT *src_rect, const RECT *dst_rect, HWND dst_window_override, const RGNDATA *dirty_region), src_rect, dst_rect, dst_window_override, dirty_region)
    DX9_DEVICE_PASS(HRESULT, GetBackBuffer, (UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer), iSwapChain, iBackBuffer, Type, ppBackBuffer)
    DX9_DEVICE_PASS(HRESULT, GetRasterStatus, (UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus), iSwapChain, pRasterStatus)
    DX9_DEVICE_PASS(HRESULT, SetDialogBoxMode, (WINBOOL bEnableDialogs), bEnableDialogs)
    DX9_DEVICE_PASS(void, SetGammaRamp, (UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP *ramp), swapchain_idx, flags, ramp)
    DX9_DEVICE_PASS(void, GetGammaRamp, (UINT iSwapChain, D3DGAMMARAMP* pRamp), iSwapChain, pRamp)
    DX9_DEVICE_PASS(HRESULT, CreateTexture, (UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle), Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle)
    DX9_DEVICE_PASS(HRESULT, CreateVolumeTexture, (UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE* pSharedHandle), Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture, pSharedHandle)
    DX9_DEVICE_PASS(HRESULT, CreateCubeTexture, (UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle), EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle)
    DX9_DEVICE_PASS(HRESULT, CreateVertexBuffer, (UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool, IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle), Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle)
    DX9_DEVICE_PASS(HRESULT, CreateIndexBuffer, (UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle), Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle)
    DX9_DEVICE_PASS(HRESULT, CreateRenderTarget, (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, WINBOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle), Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface, pSharedHandle)
    DX9_DEVICE_PASS(HRESULT, CreateDepthStencilSurface, (UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, WINBOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle), Width, Height, Format, MultiSample, MultisampleQuality, Discard, ppSurface, pSharedHandle)
    DX9_DEVICE_PASS(HRESULT, UpdateSurface, (IDirect3DSurface9 *src_surface, const RECT *src_rect, IDirect3DSurface9 *dst_surface, const POINT *dst_point), src_surface, src_rect, dst_surface, dst_point)
    DX9_DEVICE_PASS(HRESULT, UpdateTexture, (IDirect3DBaseTexture9* pSourceTexture, IDirect3DBaseTexture9* pDestinationTexture), pSourceTexture, pDestinationTexture)
    DX9_DEVICE_PASS(HRESULT, GetRenderTargetData, (IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface), pRenderTarget, pDestSurface)
    DX9_DEVICE_PASS(HRESULT, GetFrontBufferData, (UINT iSwapChain, IDirect3DSurface9* pDestSurface), iSwapChain, pDestSurface)
    DX9_DEVICE_PASS(HRESULT, StretchRect, (IDirect3DSurface9 *src_surface, const RECT *src_rect, IDirect3DSurface9 *dst_surface, const RECT *dst_rect, D3DTEXTUREFILTERTYPE filter), src_surface, src_rect, dst_surface, dst_rect, filter)
    DX9_DEVICE_PASS(HRESULT, ColorFill, (IDirect3DSurface9 *surface, const RECT *rect, D3DCOLOR color), surface, rect, color)
    DX9_DEVICE_PASS(HRESULT, CreateOffscreenPlainSurface, (UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle), Width, Height, Format, Pool, ppSurface, pSharedHandle)
    DX9_DEVICE_PASS(HRESULT, SetRenderTarget, (DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget), RenderTargetIndex, pRenderTarget)
    DX9_DEVICE_PASS(HRESULT, GetRenderTarget, (DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget), RenderTargetIndex, ppRenderTarget)
    DX9_DEVICE_PASS(HRESULT, SetDepthStencilSurface, (IDirect3DSurface9* pNewZStencil), pNewZStencil)
    DX9_DEVICE_PASS(HRESULT, GetDepthStencilSurface, (IDirect3DSurface9** ppZStencilSurface), ppZStencilSurface)
    DX9_DEVICE_PASS(HRESULT, BeginScene, ())
    DX9_DEVICE_PASS(HRESULT, EndScene, ())
    DX9_DEVICE_PASS(HRESULT, Clear, (DWORD rect_count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil), rect_count, rects, flags, color, z, stencil)
    DX9_DEVICE_PASS(HRESULT, SetTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix), state, matrix)
    DX9_DEVICE_PASS(HRESULT, GetTransform, (D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix), State, pMatrix)
    DX9_DEVICE_PASS(HRESULT, MultiplyTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix), state, matrix)
    DX9_DEVICE_PASS(HRESULT, SetViewport, (const D3DVIEWPORT9 *viewport), viewport)
    DX9_DEVICE_PASS(HRESULT, GetViewport, (D3DVIEWPORT9* pViewport), pViewport)
    DX9_DEVICE_PASS(HRESULT, SetMaterial, (const D3DMATERIAL9 *material), material)
    DX9_DEVICE_PASS(HRESULT, GetMaterial, (D3DMATERIAL9* pMaterial), pMaterial)
    DX9_DEVICE_PASS(HRESULT, SetLight, (DWORD index, const D3DLIGHT9 *light), index, light)
    DX9_DEVICE_PASS(HRESULT, GetLight, (DWORD Index, D3DLIGHT9* a1), Index, a1)
    DX9_DEVICE_PASS(HRESULT, LightEnable, (DWORD Index, WINBOOL Enable), Index, Enable)
    DX9_DEVICE_PASS(HRESULT, GetLightEnable, (DWORD Index, WINBOOL* pEnable), Index, pEnable)
    DX9_DEVICE_PASS(HRESULT, SetClipPlane, (DWORD index, const float *plane), index, plane)
    DX9_DEVICE_PASS(HRESULT, GetClipPlane, (DWORD Index, float* pPlane), Index, pPlane)
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    // The getters ask the real device and not the recorder. A SetRenderState that was answered
    // with an injected result never reached the device, so GetRenderState still reports the older
    // value.
    DX9_DEVICE_PASS(HRESULT, GetRenderState, (D3DRENDERSTATETYPE State, DWORD* pValue), State, pValue)
    DX9_DEVICE_PASS(HRESULT, CreateStateBlock, (D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB), Type, ppSB)
    DX9_DEVICE_PASS(HRESULT, BeginStateBlock, ())
    DX9_DEVICE_PASS(HRESULT, EndStateBlock, (IDirect3DStateBlock9** ppSB), ppSB)
    DX9_DEVICE_PASS(HRESULT, SetClipStatus, (const D3DCLIPSTATUS9 *clip_status), clip_status)
    DX9_DEVICE_PASS(HRESULT, GetClipStatus, (D3DCLIPSTATUS9* pClipStatus), pClipStatus)
    DX9_DEVICE_PASS(HRESULT, GetTexture, (DWORD Stage, IDirect3DBaseTexture9** ppTexture), Stage, ppTexture)
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    // Read back from the real device, so the texture the caller receives is the same unwrapped
    // object that SetTexture passed on.
    DX9_DEVICE_PASS(HRESULT, GetTextureStageState, (DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue), Stage, Type, pValue)
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    DX9_DEVICE_PASS(HRESULT, GetSamplerState, (DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue), Sampler, Type, pValue)
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    // The draw calls in this group go through Pass too: a draw with a planned result is counted
    // but draws nothing, and the caller sees only the HRESULT.
    DX9_DEVICE_PASS(HRESULT, ValidateDevice, (DWORD* pNumPasses), pNumPasses)
    DX9_DEVICE_PASS(HRESULT, SetPaletteEntries, (UINT palette_idx, const PALETTEENTRY *entries), palette_idx, entries)
    DX9_DEVICE_PASS(HRESULT, GetPaletteEntries, (UINT PaletteNumber, PALETTEENTRY* pEntries), PaletteNumber, pEntries)
    DX9_DEVICE_PASS(HRESULT, SetCurrentTexturePalette, (UINT PaletteNumber), PaletteNumber)
    DX9_DEVICE_PASS(HRESULT, GetCurrentTexturePalette, (UINT *PaletteNumber), PaletteNumber)
    DX9_DEVICE_PASS(HRESULT, SetScissorRect, (const RECT *rect), rect)
    DX9_DEVICE_PASS(HRESULT, GetScissorRect, (RECT* pRect), pRect)
    DX9_DEVICE_PASS(HRESULT, SetSoftwareVertexProcessing, (WINBOOL bSoftware), bSoftware)
    DX9_DEVICE_PASS(WINBOOL, GetSoftwareVertexProcessing, ())
    DX9_DEVICE_PASS(HRESULT, SetNPatchMode, (float nSegments), nSegments)
    DX9_DEVICE_PASS(float, GetNPatchMode, ())
    DX9_DEVICE_PASS(HRESULT, DrawPrimitive, (D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount), PrimitiveType, StartVertex, PrimitiveCount)
    DX9_DEVICE_PASS(HRESULT, DrawIndexedPrimitive, (D3DPRIMITIVETYPE a0, INT BaseVertexIndex, UINT MinVertexIndex, UINT NumVertices, UINT startIndex, UINT primCount), a0, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount)
    DX9_DEVICE_PASS(HRESULT, DrawPrimitiveUP, (D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void *data, UINT stride), primitive_type, primitive_count, data, stride)
    DX9_DEVICE_PASS(HRESULT, DrawIndexedPrimitiveUP, (D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx, UINT vertex_count, UINT primitive_count, const void *index_data, D3DFORMAT index_format, const void *data, UINT stride), primitive_type, min_vertex_idx, vertex_count, primitive_count, index_data, index_format, data, stride)
    DX9_DEVICE_PASS(HRESULT, ProcessVertices, (UINT SrcStartIndex, UINT DestIndex, UINT VertexCount, IDirect3DVertexBuffer9* pDestBuffer, IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags), SrcStartIndex, DestIndex, VertexCount, pDestBuffer, pVertexDecl, Flags)
    DX9_DEVICE_PASS(HRESULT, CreateVertexDeclaration, (const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **declaration), elements, declaration)
    DX9_DEVICE_PASS(HRESULT, SetVertexDeclaration, (IDirect3DVertexDeclaration9* pDecl), pDecl)
    DX9_DEVICE_PASS(HRESULT, GetVertexDeclaration, (IDirect3DVertexDeclaration9** ppDecl), ppDecl)
    DX9_DEVICE_PASS(HRESULT, SetFVF, (DWORD FVF), FVF)
    DX9_DEVICE_PASS(HRESULT, GetFVF, (DWORD* pFVF), pFVF)
    DX9_DEVICE_PASS(HRESULT, CreateVertexShader, (const DWORD *byte_code, IDirect3DVertexShader9 **shader), byte_code, shader)
    DX9_DEVICE_PASS(HRESULT, SetVertexShader, (IDirect3DVertexShader9* pShader), pShader)
    DX9_DEVICE_PASS(HRESULT, GetVertexShader, (IDirect3DVertexShader9** ppShader), ppShader)
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT reg_idx, const float *data, UINT count) override;
    // Integer and boolean constants, like shaders, streams, indices and transforms, go through
    // Pass, so their arguments are not recorded. Only the setters written out below hand their
    // values to the recorder.
    DX9_DEVICE_PASS(HRESULT, GetVertexShaderConstantF, (UINT StartRegister, float* pConstantData, UINT Vector4fCount), StartRegister, pConstantData, Vector4fCount)
    DX9_DEVICE_PASS(HRESULT, SetVertexShaderConstantI, (UINT reg_idx, const int *data, UINT count), reg_idx, data, count)
    DX9_DEVICE_PASS(HRESULT, GetVertexShaderConstantI, (UINT StartRegister, int* pConstantData, UINT Vector4iCount), StartRegister, pConstantData, Vector4iCount)
    DX9_DEVICE_PASS(HRESULT, SetVertexShaderConstantB, (UINT reg_idx, const WINBOOL *data, UINT count), reg_idx, data, count)
    DX9_DEVICE_PASS(HRESULT, GetVertexShaderConstantB, (UINT StartRegister, WINBOOL* pConstantData, UINT BoolCount), StartRegister, pConstantData, BoolCount)
    DX9_DEVICE_PASS(HRESULT, SetStreamSource, (UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes, UINT Stride), StreamNumber, pStreamData, OffsetInBytes, Stride)
    DX9_DEVICE_PASS(HRESULT, GetStreamSource, (UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* OffsetInBytes, UINT* pStride), StreamNumber, ppStreamData, OffsetInBytes, pStride)
    DX9_DEVICE_PASS(HRESULT, SetStreamSourceFreq, (UINT StreamNumber, UINT Divider), StreamNumber, Divider)
    DX9_DEVICE_PASS(HRESULT, GetStreamSourceFreq, (UINT StreamNumber, UINT* Divider), StreamNumber, Divider)
    DX9_DEVICE_PASS(HRESULT, SetIndices, (IDirect3DIndexBuffer9* pIndexData), pIndexData)
    DX9_DEVICE_PASS(HRESULT, GetIndices, (IDirect3DIndexBuffer9** ppIndexData), ppIndexData)
    DX9_DEVICE_PASS(HRESULT, CreatePixelShader, (const DWORD *byte_code, IDirect3DPixelShader9 **shader), byte_code, shader)
    DX9_DEVICE_PASS(HRESULT, SetPixelShader, (IDirect3DPixelShader9* pShader), pShader)
    DX9_DEVICE_PASS(HRESULT, GetPixelShader, (IDirect3DPixelShader9** ppShader), ppShader)
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT reg_idx, const float *data, UINT count) override;
    // A setter moved from this list to a written-out body needs both its record step and its own
    // forwarding call, since it then no longer goes through Pass.
    DX9_DEVICE_PASS(HRESULT, GetPixelShaderConstantF, (UINT StartRegister, float* pConstantData, UINT Vector4fCount), StartRegister, pConstantData, Vector4fCount)
    DX9_DEVICE_PASS(HRESULT, SetPixelShaderConstantI, (UINT reg_idx, const int *data, UINT count), reg_idx, data, count)
    DX9_DEVICE_PASS(HRESULT, GetPixelShaderConstantI, (UINT StartRegister, int* pConstantData, UINT Vector4iCount), StartRegister, pConstantData, Vector4iCount)
    DX9_DEVICE_PASS(HRESULT, SetPixelShaderConstantB, (UINT reg_idx, const WINBOOL *data, UINT count), reg_idx, data, count)
    DX9_DEVICE_PASS(HRESULT, GetPixelShaderConstantB, (UINT StartRegister, WINBOOL* pConstantData, UINT BoolCount), StartRegister, pConstantData, BoolCount)
    DX9_DEVICE_PASS(HRESULT, DrawRectPatch, (UINT handle, const float *segment_count, const D3DRECTPATCH_INFO *patch_info), handle, segment_count, patch_info)
    DX9_DEVICE_PASS(HRESULT, DrawTriPatch, (UINT handle, const float *segment_count, const D3DTRIPATCH_INFO *patch_info), handle, segment_count, patch_info)
    DX9_DEVICE_PASS(HRESULT, DeletePatch, (UINT Handle), Handle)
    DX9_DEVICE_PASS(HRESULT, CreateQuery, (D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery), Type, ppQuery)

private:
    // The one owned reference to the real device. It stays valid for the wrapper's whole life and
    // is released just before the wrapper is deleted.
    IDirect3DDevice9* m_real;
    // Starts at 1 for the pointer that CreateDevice returns. It is atomic so that AddRef and
    // Release on different threads lose no step, and it is separate from the real device's own
    // count.
    std::atomic<ULONG> m_refs{1};
};

// The entry point for recording: the object that Wrap returns is of this type, and its
// CreateDevice puts a Dx9WrapDevice around each real device it creates. Its life follows the same
// rules as the device wrapper: one owned reference, its own count, deleted by its last Release.
class Dx9WrapDirect3D final : public IDirect3D9 {
public:
    // Adopts the caller's reference without AddRef, so the caller must not release the real object
    // itself afterwards.
    explicit Dx9WrapDirect3D(IDirect3D9* real) : m_real(real) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // The capability checks below return HRESULT, so a test can plan a failure for
    // CheckDeviceFormat or CheckDeviceType and take the path for a missing format on any graphics
    // card. GetAdapterCount and GetAdapterModeCount return UINT and cannot be planned this way.
    DX9_D3D_PASS(HRESULT, RegisterSoftwareDevice, (void* pInitializeFunction), pInitializeFunction)
    DX9_D3D_PASS(UINT, GetAdapterCount, ())
    DX9_D3D_PASS(HRESULT, GetAdapterIdentifier, (UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier), Adapter, Flags, pIdentifier)
    DX9_D3D_PASS(UINT, GetAdapterModeCount, (UINT Adapter, D3DFORMAT Format), Adapter, Format)
    DX9_D3D_PASS(HRESULT, EnumAdapterModes, (UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode), Adapter, Format, Mode, pMode)
    DX9_D3D_PASS(HRESULT, GetAdapterDisplayMode, (UINT Adapter, D3DDISPLAYMODE* pMode), Adapter, pMode)
    DX9_D3D_PASS(HRESULT, CheckDeviceType, (UINT iAdapter, D3DDEVTYPE DevType, D3DFORMAT DisplayFormat, D3DFORMAT BackBufferFormat, WINBOOL bWindowed), iAdapter, DevType, DisplayFormat, BackBufferFormat, bWindowed)
    DX9_D3D_PASS(HRESULT, CheckDeviceFormat, (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat), Adapter, DeviceType, AdapterFormat, Usage, RType, CheckFormat)
    DX9_D3D_PASS(HRESULT, CheckDeviceMultiSampleType, (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, WINBOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels), Adapter, DeviceType, SurfaceFormat, Windowed, MultiSampleType, pQualityLevels)
    DX9_D3D_PASS(HRESULT, CheckDepthStencilMatch, (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat), Adapter, DeviceType, AdapterFormat, RenderTargetFormat, DepthStencilFormat)
    DX9_D3D_PASS(HRESULT, CheckDeviceFormatConversion, (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat, D3DFORMAT TargetFormat), Adapter, DeviceType, SourceFormat, TargetFormat)
    DX9_D3D_PASS(HRESULT, GetDeviceCaps, (UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps), Adapter, DeviceType, pCaps)
    DX9_D3D_PASS(HMONITOR, GetAdapterMonitor, (UINT Adapter), Adapter)
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters, struct IDirect3DDevice9** ppReturnedDeviceInterface) override;

private:
    IDirect3D9* m_real;
    // The initial 1 belongs to whoever receives the pointer from Wrap.
    std::atomic<ULONG> m_refs{1};
};

// ---- Methods that do more than count and pass on ----------------------------------------------

HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::QueryInterface(REFIID riid, void** ppvObject) {
    // Uses Count and not Enter, so a planned result has no effect on interface queries.
    g_recorder.Count(Dx9Call::D3dQueryInterface);
    // Any other interface is refused, IDirect3D9Ex included, even if the real object supports it.
    // Passing the query on would give the caller an unwrapped pointer.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDirect3D9)) {
        // COM requires that a returned interface pointer carries its own reference, which the
        // caller later gives back with Release.
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    *ppvObject = nullptr;
    // The out pointer was cleared first, as COM asks of a failed query, so a caller that tests
    // only the pointer also sees the failure.
    return E_NOINTERFACE;
}

// Touches only the wrapper's count. It is neither recorded nor passed on, so the real object keeps
// the single reference held in m_real.
ULONG STDMETHODCALLTYPE Dx9WrapDirect3D::AddRef() { return ++m_refs; }

// Worked through: Wrap returns the object with count 1, a QueryInterface makes it 2, the first
// Release returns 1 and the second returns 0, which frees both the real reference and the wrapper.
ULONG STDMETHODCALLTYPE Dx9WrapDirect3D::Release() {
    // The result of the atomic decrement is kept in a local for two reasons: only one thread can
    // see it become 0, and the member can no longer be read once the object is deleted.
    ULONG left = --m_refs;
    if (left == 0) {
        // Must come before the delete, because m_real is a member of the object about to go away.
        m_real->Release();
        delete this;
    }
    return left;
}

// A device is made in a fixed order: planned result, test hook, real call, then the wrapper. Each
// of the first three steps can end the call with a failure, and in that case no wrapper is made
// and the caller's out pointer is left as it was.
HRESULT STDMETHODCALLTYPE Dx9WrapDirect3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                                        DWORD BehaviorFlags,
                                                        D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                        IDirect3DDevice9** ppReturnedDeviceInterface) {
    HRESULT hr;
    // A planned result wins over the hook: when one is set, onCreate does not run and the real
    // object is not asked.
    if (g_recorder.Enter(Dx9Call::D3dCreateDevice, &hr)) return hr;
    // The hook is optional. It gets the presentation parameters and behaviour flags before
    // Direct3D does, so a test can inspect them or refuse certain combinations.
    if (g_recorder.onCreate) {
        hr = g_recorder.onCreate(pPresentationParameters, BehaviorFlags);
        // Only failure codes end the call here. Any success code from the hook means "go on", and
        // its value is then replaced by the real result.
        if (FAILED(hr)) return hr;
    }
    // The real device goes into a local first, so the caller never receives the unwrapped pointer.
    IDirect3DDevice9* real = nullptr;
    hr = m_real->CreateDevice(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pPresentationParameters, &real);
    if (FAILED(hr)) return hr;
    // A new device starts from default states. Values remembered from an earlier device would
    // otherwise be held against the first setters of this one.
    g_recorder.ForgetValues();
    *ppReturnedDeviceInterface = new Dx9WrapDevice(real);
    // Returns the real success code as it came, not a fixed S_OK.
    return hr;
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::QueryInterface(REFIID riid, void** ppvObject) {
    g_recorder.Count(Dx9Call::QueryInterface);
    // As with the IDirect3D9 wrapper, a query for IDirect3DDevice9Ex fails here whatever the real
    // device supports, so callers stay on the recorded interface.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDirect3DDevice9)) {
        AddRef();
        *ppvObject = this;
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE Dx9WrapDevice::AddRef() { return ++m_refs; }

// Gives back only the reference taken over at creation. If something else still holds the real
// device, that device lives on after the wrapper is gone.
ULONG STDMETHODCALLTYPE Dx9WrapDevice::Release() {
    ULONG left = --m_refs;
    if (left == 0) {
        m_real->Release();
        delete this;
    }
    return left;
}

// Follows the order of CreateDevice: planned result, then hook, then the real reset.
HRESULT STDMETHODCALLTYPE Dx9WrapDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) {
    HRESULT hr;
    // A planned result, even a success, returns without forgetting the remembered values. That
    // fits, because the real device was not reset and its states are unchanged.
    if (g_recorder.Enter(Dx9Call::Reset, &hr)) return hr;
    // Lets a test look at the new presentation parameters, or make the reset fail because of them,
    // before the real device is touched.
    if (g_recorder.onReset) {
        hr = g_recorder.onReset(pPresentationParameters);
        if (FAILED(hr)) return hr;
    }
    hr = m_real->Reset(pPresentationParameters);
    if (SUCCEEDED(hr)) g_recorder.ForgetValues(); // a reset returns every state to its default
    return hr;
}

// Recording comes first and the injected result second, so a call that is made to fail still
// appears in the record.
HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    // The state number is the key and the four bytes of Value are the data, so each render state
    // is recorded under its own key.
    g_recorder.Setter(Dx9Call::SetRenderState, State, &Value, sizeof Value);
    // While logStates is on, the list gets one pair per call in call order, repeated values and
    // calls answered by injection included. It shows the sequence, which a record of the latest
    // value per key could not.
    if (g_recorder.logStates) g_recorder.renderStates.emplace_back(static_cast<uint32_t>(State), Value);
    HRESULT hr;
    // Setter has no part in planned results here, so they are asked for separately. Pass would do
    // both in one step through Enter.
    if (g_recorder.Injected(Dx9Call::SetRenderState, &hr)) return hr;
    return m_real->SetRenderState(State, Value);
}

// Always goes on to the real device and returns its answer; no injected result is looked up here.
HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    // Sampler and state type share one 64-bit key, sampler in the upper half. Sampler 1 with
    // D3DSAMP_MAGFILTER (5) gives 0x100000005. The widening to uint64_t must come before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    g_recorder.Setter(Dx9Call::SetSamplerState, uint64_t{Sampler} << 32 | Type, &Value, sizeof Value);
    return m_real->SetSamplerState(Sampler, Type, Value);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type,
                                                              DWORD Value) {
    // Same key layout as for samplers: stage 1 with D3DTSS_COLOROP (1) gives 0x100000001. Sampler
    // 1 with D3DSAMP_ADDRESSU (1) gives the same number, so it is the Dx9Call argument that tells
    // the two apart.
    g_recorder.Setter(Dx9Call::SetTextureStageState, uint64_t{Stage} << 32 | Type, &Value, sizeof Value);
    return m_real->SetTextureStageState(Stage, Type, Value);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    // The data is the pointer itself, not what it points to. Unbinding is recorded as a null
    // pointer, and a texture whose contents changed at the same address looks the same as before.
    g_recorder.Setter(Dx9Call::SetTexture, Stage, &pTexture, sizeof pTexture);
    return m_real->SetTexture(Stage, pTexture);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                                  UINT Vector4fCount) {
    // The key holds the first register in the lower half and the register count in the upper half.
    // Start 4 with count 3 gives 0x300000004 and 3 * 16 = 48 bytes, since a register is four
    // floats of 4 bytes. Registers 4 to 6 and register 5 alone therefore have different keys,
    // although they overlap. pConstantData must hold that many bytes.
    g_recorder.Setter(Dx9Call::SetVertexShaderConstantF, StartRegister | uint64_t{Vector4fCount} << 32,
                      pConstantData, Vector4fCount * 16);
    return m_real->SetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
}

HRESULT STDMETHODCALLTYPE Dx9WrapDevice::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                                                 UINT Vector4fCount) {
    // Built like the vertex shader key, with the call keeping the two register files apart. Start
    // 0 with count 8 gives 0x800000000 and 128 bytes of data.
    g_recorder.Setter(Dx9Call::SetPixelShaderConstantF, StartRegister | uint64_t{Vector4fCount} << 32,
                      pConstantData, Vector4fCount * 16);
    return m_real->SetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
}

// The void pointer must have been made from an IDirect3D9 pointer, because static_cast cannot
// check it. The new wrapper takes over that reference and starts with a count of 1, so the caller
// ends up with one reference to release, as before.
void* Wrap(void* direct3d9) { return new Dx9WrapDirect3D(static_cast<IDirect3D9*>(direct3d9)); }

} // namespace

const char* Dx9CallName(Dx9Call call) {
    // The range check makes Dx9Call::Count itself and anything above it print as "?" and not read
    // past the table. The returned strings are literals, so callers may keep the pointer and must
    // not free it.
    return call < Dx9Call::Count ? kCallNames[static_cast<uint32_t>(call)] : "?";
}

// Gives tests the same object the wrappers use, so a hook or planned result set through it applies
// from the next call on, also to devices that already exist.
Dx9Recorder& Dx9Rec() { return g_recorder; }

// Turning it off passes a null wrapper function. Nothing here unwraps objects made earlier; those
// keep recording until they are released.
void Dx9WrapInstall(bool on) { Dx9DdiSetDirect3DWrapper(on ? &Wrap : nullptr); }
