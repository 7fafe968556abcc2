// Dx8 tests: the recording wrapper of the Direct3D 8 objects (see Dx8Wrap.h). Most methods
// only count the call, answer an injected result or pass the call on: one line each in the
// class bodies (DX8_DEVICE_PASS, DX8_D3D_PASS); the few that do more are written out below.
// The interface ids of d3d8.h are defined in this file.
#include "Engine/Dx8/DxTest.h"
#include "Os/OsWin.h"
#include <initguid.h>

#include "tests/Dx8/Dx8Wrap.h"

#include "Engine/Dx8/DxDdi.h"

#include <atomic>
#include <cstring>
#include <type_traits>

namespace {

// Dx8CallName indexes this table with the numeric value of a Dx8Call, so the entries must stand in
// the order of that enumeration. The Direct3D object's methods come first, with a "D3d" prefix
// that keeps them apart from device methods of the same name, such as GetDeviceCaps.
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
    "D3dGetDeviceCaps",
    "D3dGetAdapterMonitor",
    "D3dCreateDevice",
    "QueryInterface",
    "AddRef",
    "Release",
    "TestCooperativeLevel",
    "GetAvailableTextureMem",
    "ResourceManagerDiscardBytes",
    "GetDirect3D",
    "GetDeviceCaps",
    "GetDisplayMode",
    "GetCreationParameters",
    "SetCursorProperties",
    "SetCursorPosition",
    "ShowCursor",
    "CreateAdditionalSwapChain",
    "Reset",
    "Present",
    "GetBackBuffer",
    "GetRasterStatus",
    "SetGammaRamp",
    "GetGammaRamp",
    "CreateTexture",
    "CreateVolumeTexture",
    "CreateCubeTexture",
    "CreateVertexBuffer",
    "CreateIndexBuffer",
    "CreateRenderTarget",
    "CreateDepthStencilSurface",
    "CreateImageSurface",
    "CopyRects",
    "UpdateTexture",
    "GetFrontBuffer",
    "SetRenderTarget",
    "GetRenderTarget",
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
    "BeginStateBlock",
    "EndStateBlock",
    "ApplyStateBlock",
    "CaptureStateBlock",
    "DeleteStateBlock",
    "CreateStateBlock",
    "SetClipStatus",
    "GetClipStatus",
    "GetTexture",
    "SetTexture",
    "GetTextureStageState",
    "SetTextureStageState",
    "ValidateDevice",
    "GetInfo",
    "SetPaletteEntries",
    "GetPaletteEntries",
    "SetCurrentTexturePalette",
    "GetCurrentTexturePalette",
    "DrawPrimitive",
    "DrawIndexedPrimitive",
    "DrawPrimitiveUP",
    "DrawIndexedPrimitiveUP",
    "ProcessVertices",
    "CreateVertexShader",
    "SetVertexShader",
    "GetVertexShader",
    "DeleteVertexShader",
    "SetVertexShaderConstant",
    "GetVertexShaderConstant",
    "GetVertexShaderDeclaration",
    "GetVertexShaderFunction",
    "SetStreamSource",
    "GetStreamSource",
    "SetIndices",
    "GetIndices",
    "CreatePixelShader",
    "SetPixelShader",
    "GetPixelShader",
    "DeletePixelShader",
    "SetPixelShaderConstant",
    "GetPixelShaderConstant",
    "GetPixelShaderFunction",
    "DrawRectPatch",
    "DrawTriPatch",
    "DeletePatch",
};
// Stops the build when a call is added to the enumeration without a name here. It compares the
// number of entries and not their order: two swapped names would still compile and then label each
// other's calls.
static_assert(sizeof kCallNames / sizeof kCallNames[0] == static_cast<size_t>(Dx8Call::Count), "names");

// One recorder for the whole process, shared by the Direct3D wrapper and the device wrappers. It
// outlives them, so a test can still read counts after its device is gone, and has to be cleared
// between tests.
Dx8Recorder g_recorder;
// Holds data in both directions: the card identity and display modes that a test plans, and the
// shader code that the device wrapper keeps for the test to inspect.
Dx8WrapData g_data;

// A method passed on to the real object: the call is counted and, for methods that return an
// HRESULT, answered with the planned result instead of reaching Direct3D when one is planned.
template <class Forward>
auto Pass(Dx8Call call, Forward forward) -> decltype(forward()) {
    // Chosen at compile time by the return type of the forwarded call. A method that returns void,
    // UINT or HMONITOR has no error code to plan, so the other branch counts it and the real
    // method runs regardless.
    if constexpr (std::is_same_v<decltype(forward()), HRESULT>) {
        HRESULT hr;
        // With a planned result the real method is not reached, so its output parameters stay as
        // the caller left them. A planned success for GetBackBuffer, for example, returns without
        // a surface in ppBackBuffer.
        if (g_recorder.Enter(call, &hr)) return hr;
    } else {
        g_recorder.Count(call);
    }
    return forward();
}

// Params arrives with its own parentheses, so the commas between parameters do not split it into
// several macro arguments; the names after it are what goes to the real method, in the same order.
// Name serves as both the method and the Dx8Call value, so the two spellings must match. Capturing
// by reference is enough because Pass runs the lambda before the method returns.
#define DX8_DEVICE_PASS(Ret, Name, Params, ...) \
    Ret STDMETHODCALLTYPE Name Params override { \
        return Pass(Dx8Call::Name, [&] { return m_real->Name(__VA_ARGS__); }); \
    }
// Works like the device macro but pastes D3d before the name to form the call: GetDeviceCaps here
// counts as D3dGetDeviceCaps, separate from the device's own GetDeviceCaps.
#define DX8_D3D_PASS(Ret, Name, Params, ...) \
    Ret STDMETHODCALLTYPE Name Params override { \
        return Pass(Dx8Call::D3d##Name, [&] { return m_real->Name(__VA_ARGS__); }); \
    }

// A COM object that owns the real one and counts its own references.
template <class Interface>
class Dx8WrapBase : public Interface {
public:
    // Takes over the reference that the caller holds on the real object and adds none. Drop gives
    // that one reference back, so the caller must not release the real object itself.
    explicit Dx8WrapBase(Interface* real) : m_real(real) {}
    // Drop deletes through this base type, so the destructor has to be virtual for the derived
    // wrapper to be destroyed properly. Declared here, it comes after the interface's own virtual
    // methods and leaves the COM call slots where callers expect them.
    virtual ~Dx8WrapBase() = default;

protected:
    // Answers for the wrapper itself and does not ask the real object. A request for IUnknown or
    // for the wrapped interface yields this object with one more reference; any other id is
    // refused, since passing it on would hand out a real pointer whose calls go unrecorded. It
    // uses Count and not Enter, so planned results have no effect here.
    HRESULT Query(REFIID riid, void** out, Dx8Call call, const GUID& own) {
        g_recorder.Count(call);
        if (riid == IID_IUnknown || riid == own) {
            ++m_refs;
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // However many references the wrapper has, it holds a single one on the real object. Going
    // from 2 to 1 leaves the real object alone; going from 1 to 0 releases it and deletes the
    // wrapper. The release must come before the delete, which ends the life of m_real.
    ULONG Drop() {
        ULONG left = --m_refs;
        if (left == 0) {
            m_real->Release();
            delete this;
        }
        // The new count was copied to a local above because m_refs no longer exists once the
        // wrapper has deleted itself.
        return left;
    }
    Interface* m_real;
    // Starts at 1 for whoever receives the new wrapper: the caller of CreateDevice or of Wrap.
    // Without it the first Release would wrap the unsigned count below zero.
    std::atomic<ULONG> m_refs{1};
};

// Stands in front of a real device, and is made by Dx8WrapDirect3D::CreateDevice. Textures,
// surfaces and buffers are not wrapped: the create methods return the real objects, which is why
// the set and draw methods can pass such pointers straight on. GetDirect3D likewise returns the
// real IDirect3D8, whose calls are not recorded.
class Dx8WrapDevice final : public Dx8WrapBase<IDirect3DDevice8> {
public:
    using Dx8WrapBase::Dx8WrapBase;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return Query(riid, ppvObject, Dx8Call::QueryInterface, IID_IDirect3DDevice8);
    }
    // References are counted on the wrapper alone; the real device does not see them until the
    // last one goes and Drop releases it.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }
    DX8_DEVICE_PASS(HRESULT, TestCooperativeLevel, ())
    DX8_DEVICE_PASS(UINT, GetAvailableTextureMem, ())
    DX8_DEVICE_PASS(HRESULT, ResourceManagerDiscardBytes, (DWORD Bytes), Bytes)
    DX8_DEVICE_PASS(HRESULT, GetDirect3D, (IDirect3D8 ** ppD3D8), ppD3D8)
    DX8_DEVICE_PASS(HRESULT, GetDeviceCaps, (D3DCAPS8 * pCaps), pCaps)
    DX8_DEVICE_PASS(HRESULT, GetDisplayMode, (D3DDISPLAYMODE * pMode), pMode)
    DX8_DEVICE_PASS(HRESULT, GetCreationParameters, (D3DDEVICE_CREATION_PARAMETERS * pParameters), pParameters)
    DX8_DEVICE_PASS(HRESULT, SetCursorProperties, (UINT XHotSpot, UINT YHotSpot, IDirect3DSurface8 * pCursorBitmap), XHotSpot, YHotSpot, pCursorBitmap)
    DX8_DEVICE_PASS(void, SetCursorPosition, (UINT XScreenSpace, UINT YScreenSpace,DWORD Flags), XScreenSpace, YScreenSpace, Flags)
    DX8_DEVICE_PASS(WINBOOL, ShowCursor, (WINBOOL bShow), bShow)
    DX8_DEVICE_PASS(HRESULT, CreateAdditionalSwapChain, (D3DPRESENT_PARAMETERS * pPresentationParameters, IDirect3DSwapChain8 ** pSwapChain), pPresentationParameters, pSwapChain)
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS * pPresentationParameters) override;
    DX8_DEVICE_PASS(HRESULT, Present, (const RECT *src_rect, const RECT *dst_rect, HWND dst_window_override, const RGNDATA *dirty_region), src_rect, dst_rect, dst_window_override, dirty_region)
    DX8_DEVICE_PASS(HRESULT, GetBackBuffer, (UINT BackBuffer,D3DBACKBUFFER_TYPE Type,IDirect3DSurface8 ** ppBackBuffer), BackBuffer, Type, ppBackBuffer)
    DX8_DEVICE_PASS(HRESULT, GetRasterStatus, (D3DRASTER_STATUS * pRasterStatus), pRasterStatus)
    DX8_DEVICE_PASS(void, SetGammaRamp, (DWORD flags, const D3DGAMMARAMP *ramp), flags, ramp)
    DX8_DEVICE_PASS(void, GetGammaRamp, (D3DGAMMARAMP * pRamp), pRamp)
    DX8_DEVICE_PASS(HRESULT, CreateTexture, (UINT Width,UINT Height,UINT Levels,DWORD Usage,D3DFORMAT Format,D3DPOOL Pool,IDirect3DTexture8 ** ppTexture), Width, Height, Levels, Usage, Format, Pool, ppTexture)
    DX8_DEVICE_PASS(HRESULT, CreateVolumeTexture, (UINT Width,UINT Height,UINT Depth,UINT Levels,DWORD Usage,D3DFORMAT Format,D3DPOOL Pool,IDirect3DVolumeTexture8 ** ppVolumeTexture), Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture)
    DX8_DEVICE_PASS(HRESULT, CreateCubeTexture, (UINT EdgeLength,UINT Levels,DWORD Usage,D3DFORMAT Format,D3DPOOL Pool,IDirect3DCubeTexture8 ** ppCubeTexture), EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture)
    DX8_DEVICE_PASS(HRESULT, CreateVertexBuffer, (UINT Length,DWORD Usage,DWORD FVF,D3DPOOL Pool,IDirect3DVertexBuffer8 ** ppVertexBuffer), Length, Usage, FVF, Pool, ppVertexBuffer)
    DX8_DEVICE_PASS(HRESULT, CreateIndexBuffer, (UINT Length,DWORD Usage,D3DFORMAT Format,D3DPOOL Pool,IDirect3DIndexBuffer8 ** ppIndexBuffer), Length, Usage, Format, Pool, ppIndexBuffer)
    DX8_DEVICE_PASS(HRESULT, CreateRenderTarget, (UINT Width,UINT Height,D3DFORMAT Format,D3DMULTISAMPLE_TYPE MultiSample,WINBOOL Lockable,IDirect3DSurface8 ** ppSurface), Width, Height, Format, MultiSample, Lockable, ppSurface)
    DX8_DEVICE_PASS(HRESULT, CreateDepthStencilSurface, (UINT Width,UINT Height,D3DFORMAT Format,D3DMULTISAMPLE_TYPE MultiSample,IDirect3DSurface8 ** ppSurface), Width, Height, Format, MultiSample, ppSurface)
    DX8_DEVICE_PASS(HRESULT, CreateImageSurface, (UINT Width,UINT Height,D3DFORMAT Format,IDirect3DSurface8 ** ppSurface), Width, Height, Format, ppSurface)
    DX8_DEVICE_PASS(HRESULT, CopyRects, (IDirect3DSurface8 *src_surface, const RECT *src_rects, UINT rect_count, IDirect3DSurface8 *dst_surface, const POINT *dst_points), src_surface, src_rects, rect_count, dst_surface, dst_points)
    DX8_DEVICE_PASS(HRESULT, UpdateTexture, (IDirect3DBaseTexture8 * pSourceTexture,IDirect3DBaseTexture8 * pDestinationTexture), pSourceTexture, pDestinationTexture)
    DX8_DEVICE_PASS(HRESULT, GetFrontBuffer, (IDirect3DSurface8 * pDestSurface), pDestSurface)
    DX8_DEVICE_PASS(HRESULT, SetRenderTarget, (IDirect3DSurface8 * pRenderTarget,IDirect3DSurface8 * pNewZStencil), pRenderTarget, pNewZStencil)
    DX8_DEVICE_PASS(HRESULT, GetRenderTarget, (IDirect3DSurface8 ** ppRenderTarget), ppRenderTarget)
    DX8_DEVICE_PASS(HRESULT, GetDepthStencilSurface, (IDirect3DSurface8 ** ppZStencilSurface), ppZStencilSurface)
    DX8_DEVICE_PASS(HRESULT, BeginScene, ())
    DX8_DEVICE_PASS(HRESULT, EndScene, ())
    DX8_DEVICE_PASS(HRESULT, Clear, (DWORD rect_count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil), rect_count, rects, flags, color, z, stencil)
    DX8_DEVICE_PASS(HRESULT, SetTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix), state, matrix)
    DX8_DEVICE_PASS(HRESULT, GetTransform, (D3DTRANSFORMSTATETYPE State,D3DMATRIX * pMatrix), State, pMatrix)
    DX8_DEVICE_PASS(HRESULT, MultiplyTransform, (D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix), state, matrix)
    DX8_DEVICE_PASS(HRESULT, SetViewport, (const D3DVIEWPORT8 *viewport), viewport)
    DX8_DEVICE_PASS(HRESULT, GetViewport, (D3DVIEWPORT8 * pViewport), pViewport)
    DX8_DEVICE_PASS(HRESULT, SetMaterial, (const D3DMATERIAL8 *material), material)
    DX8_DEVICE_PASS(HRESULT, GetMaterial, (D3DMATERIAL8 *pMaterial), pMaterial)
    DX8_DEVICE_PASS(HRESULT, SetLight, (DWORD index, const D3DLIGHT8 *light), index, light)
    DX8_DEVICE_PASS(HRESULT, GetLight, (DWORD Index,D3DLIGHT8 * pLight), Index, pLight)
    DX8_DEVICE_PASS(HRESULT, LightEnable, (DWORD Index,WINBOOL Enable), Index, Enable)
    DX8_DEVICE_PASS(HRESULT, GetLightEnable, (DWORD Index,WINBOOL * pEnable), Index, pEnable)
    DX8_DEVICE_PASS(HRESULT, SetClipPlane, (DWORD index, const float *plane), index, plane)
    DX8_DEVICE_PASS(HRESULT, GetClipPlane, (DWORD Index,float * pPlane), Index, pPlane)
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State,DWORD Value) override;
    DX8_DEVICE_PASS(HRESULT, GetRenderState, (D3DRENDERSTATETYPE State,DWORD * pValue), State, pValue)
    DX8_DEVICE_PASS(HRESULT, BeginStateBlock, ())
    DX8_DEVICE_PASS(HRESULT, EndStateBlock, (DWORD * pToken), pToken)
    DX8_DEVICE_PASS(HRESULT, ApplyStateBlock, (DWORD Token), Token)
    DX8_DEVICE_PASS(HRESULT, CaptureStateBlock, (DWORD Token), Token)
    DX8_DEVICE_PASS(HRESULT, DeleteStateBlock, (DWORD Token), Token)
    DX8_DEVICE_PASS(HRESULT, CreateStateBlock, (D3DSTATEBLOCKTYPE Type,DWORD * pToken), Type, pToken)
    DX8_DEVICE_PASS(HRESULT, SetClipStatus, (const D3DCLIPSTATUS8 *clip_status), clip_status)
    DX8_DEVICE_PASS(HRESULT, GetClipStatus, (D3DCLIPSTATUS8 * pClipStatus), pClipStatus)
    DX8_DEVICE_PASS(HRESULT, GetTexture, (DWORD Stage,IDirect3DBaseTexture8 ** ppTexture), Stage, ppTexture)
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage,IDirect3DBaseTexture8 * pTexture) override;
    DX8_DEVICE_PASS(HRESULT, GetTextureStageState, (DWORD Stage,D3DTEXTURESTAGESTATETYPE Type,DWORD * pValue), Stage, Type, pValue)
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage,D3DTEXTURESTAGESTATETYPE Type,DWORD Value) override;
    DX8_DEVICE_PASS(HRESULT, ValidateDevice, (DWORD * pNumPasses), pNumPasses)
    DX8_DEVICE_PASS(HRESULT, GetInfo, (DWORD DevInfoID,void * pDevInfoStruct,DWORD DevInfoStructSize), DevInfoID, pDevInfoStruct, DevInfoStructSize)
    DX8_DEVICE_PASS(HRESULT, SetPaletteEntries, (UINT palette_idx, const PALETTEENTRY *entries), palette_idx, entries)
    DX8_DEVICE_PASS(HRESULT, GetPaletteEntries, (UINT PaletteNumber,PALETTEENTRY * pEntries), PaletteNumber, pEntries)
    DX8_DEVICE_PASS(HRESULT, SetCurrentTexturePalette, (UINT PaletteNumber), PaletteNumber)
    DX8_DEVICE_PASS(HRESULT, GetCurrentTexturePalette, (UINT * PaletteNumber), PaletteNumber)
    DX8_DEVICE_PASS(HRESULT, DrawPrimitive, (D3DPRIMITIVETYPE PrimitiveType,UINT StartVertex,UINT PrimitiveCount), PrimitiveType, StartVertex, PrimitiveCount)
    DX8_DEVICE_PASS(HRESULT, DrawIndexedPrimitive, (D3DPRIMITIVETYPE PrimitiveType,UINT minIndex,UINT NumVertices,UINT startIndex,UINT primCount), PrimitiveType, minIndex, NumVertices, startIndex, primCount)
    DX8_DEVICE_PASS(HRESULT, DrawPrimitiveUP, (D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void *data, UINT stride), primitive_type, primitive_count, data, stride)
    DX8_DEVICE_PASS(HRESULT, DrawIndexedPrimitiveUP, (D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx, UINT vertex_count, UINT primitive_count, const void *index_data, D3DFORMAT index_format, const void *data, UINT stride), primitive_type, min_vertex_idx, vertex_count, primitive_count, index_data, index_format, data, stride)
    DX8_DEVICE_PASS(HRESULT, ProcessVertices, (UINT SrcStartIndex,UINT DestIndex,UINT VertexCount,IDirect3DVertexBuffer8 * pDestBuffer,DWORD Flags), SrcStartIndex, DestIndex, VertexCount, pDestBuffer, Flags)
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD *declaration, const DWORD *byte_code, DWORD *shader, DWORD usage) override;
    DX8_DEVICE_PASS(HRESULT, SetVertexShader, (DWORD Handle), Handle)
    DX8_DEVICE_PASS(HRESULT, GetVertexShader, (DWORD * pHandle), pHandle)
    DX8_DEVICE_PASS(HRESULT, DeleteVertexShader, (DWORD Handle), Handle)
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstant(DWORD reg_idx, const void *data, DWORD count) override;
    DX8_DEVICE_PASS(HRESULT, GetVertexShaderConstant, (DWORD Register,void * pConstantData,DWORD ConstantCount), Register, pConstantData, ConstantCount)
    DX8_DEVICE_PASS(HRESULT, GetVertexShaderDeclaration, (DWORD Handle,void * pData,DWORD * pSizeOfData), Handle, pData, pSizeOfData)
    DX8_DEVICE_PASS(HRESULT, GetVertexShaderFunction, (DWORD Handle,void * pData,DWORD * pSizeOfData), Handle, pData, pSizeOfData)
    DX8_DEVICE_PASS(HRESULT, SetStreamSource, (UINT StreamNumber,IDirect3DVertexBuffer8 * pStreamData,UINT Stride), StreamNumber, pStreamData, Stride)
    DX8_DEVICE_PASS(HRESULT, GetStreamSource, (UINT StreamNumber,IDirect3DVertexBuffer8 ** ppStreamData,UINT * pStride), StreamNumber, ppStreamData, pStride)
    DX8_DEVICE_PASS(HRESULT, SetIndices, (IDirect3DIndexBuffer8 * pIndexData,UINT BaseVertexIndex), pIndexData, BaseVertexIndex)
    DX8_DEVICE_PASS(HRESULT, GetIndices, (IDirect3DIndexBuffer8 ** ppIndexData,UINT * pBaseVertexIndex), ppIndexData, pBaseVertexIndex)
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD *byte_code, DWORD *shader) override;
    DX8_DEVICE_PASS(HRESULT, SetPixelShader, (DWORD Handle), Handle)
    DX8_DEVICE_PASS(HRESULT, GetPixelShader, (DWORD * pHandle), pHandle)
    DX8_DEVICE_PASS(HRESULT, DeletePixelShader, (DWORD Handle), Handle)
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstant(DWORD reg_idx, const void *data, DWORD count) override;
    DX8_DEVICE_PASS(HRESULT, GetPixelShaderConstant, (DWORD Register,void * pConstantData,DWORD ConstantCount), Register, pConstantData, ConstantCount)
    DX8_DEVICE_PASS(HRESULT, GetPixelShaderFunction, (DWORD Handle,void * pData,DWORD * pSizeOfData), Handle, pData, pSizeOfData)
    DX8_DEVICE_PASS(HRESULT, DrawRectPatch, (UINT handle, const float *segment_count, const D3DRECTPATCH_INFO *patch_info), handle, segment_count, patch_info)
    DX8_DEVICE_PASS(HRESULT, DrawTriPatch, (UINT handle, const float *segment_count, const D3DTRIPATCH_INFO *patch_info), handle, segment_count, patch_info)
    DX8_DEVICE_PASS(HRESULT, DeletePatch, (UINT Handle), Handle)
};

// The entry to the recording chain: Wrap puts it around the real IDirect3D8, and its CreateDevice
// puts a Dx8WrapDevice around each device made through it. It can also answer with a planned card
// identity and mode list, so a test need not depend on the hardware of the machine it runs on.
class Dx8WrapDirect3D final : public Dx8WrapBase<IDirect3D8> {
public:
    using Dx8WrapBase::Dx8WrapBase;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        return Query(riid, ppvObject, Dx8Call::D3dQueryInterface, IID_IDirect3D8);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }
    DX8_D3D_PASS(HRESULT, RegisterSoftwareDevice, (void * pInitializeFunction), pInitializeFunction)
    DX8_D3D_PASS(UINT, GetAdapterCount, ())
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8 * pIdentifier) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE * pMode) override;
    DX8_D3D_PASS(HRESULT, GetAdapterDisplayMode, (UINT Adapter, D3DDISPLAYMODE * pMode), Adapter, pMode)
    DX8_D3D_PASS(HRESULT, CheckDeviceType, (UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat, D3DFORMAT BackBufferFormat, WINBOOL Windowed), Adapter, CheckType, DisplayFormat, BackBufferFormat, Windowed)
    DX8_D3D_PASS(HRESULT, CheckDeviceFormat, (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat), Adapter, DeviceType, AdapterFormat, Usage, RType, CheckFormat)
    DX8_D3D_PASS(HRESULT, CheckDeviceMultiSampleType, (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, WINBOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType), Adapter, DeviceType, SurfaceFormat, Windowed, MultiSampleType)
    DX8_D3D_PASS(HRESULT, CheckDepthStencilMatch, (UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat), Adapter, DeviceType, AdapterFormat, RenderTargetFormat, DepthStencilFormat)
    DX8_D3D_PASS(HRESULT, GetDeviceCaps, (UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8 * pCaps), Adapter, DeviceType, pCaps)
    DX8_D3D_PASS(HMONITOR, GetAdapterMonitor, (UINT Adapter), Adapter)
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType,HWND hFocusWindow, DWORD BehaviorFlags, D3DPRESENT_PARAMETERS * pPresentationParameters, struct IDirect3DDevice8 ** ppReturnedDeviceInterface) override;
};

// ---- Methods that do more than count and pass on ----------------------------------------------

HRESULT STDMETHODCALLTYPE Dx8WrapDirect3D::GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                                                D3DADAPTER_IDENTIFIER8* pIdentifier) {
    // The real call goes first and fills the whole structure, then the planned identity replaces
    // three fields. Description and the remaining fields stay those of the installed card. When
    // the real call fails, or no card is planned, the structure is left as Direct3D returned it.
    HRESULT hr;
    if (g_recorder.Enter(Dx8Call::D3dGetAdapterIdentifier, &hr)) return hr;
    hr = m_real->GetAdapterIdentifier(Adapter, Flags, pIdentifier);
    if (SUCCEEDED(hr) && g_data.cardSet) {
        pIdentifier->VendorId = g_data.vendorId;
        pIdentifier->DeviceId = g_data.deviceId;
        // QuadPart writes both halves of the version at once: 0x0001000200030004 gives a HighPart
        // of 0x00010002 and a LowPart of 0x00030004.
        pIdentifier->DriverVersion.QuadPart = static_cast<LONGLONG>(g_data.driverVersion);
    }
    return hr;
}

UINT STDMETHODCALLTYPE Dx8WrapDirect3D::GetAdapterModeCount(UINT Adapter) {
    g_recorder.Count(Dx8Call::D3dGetAdapterModeCount);
    // The length of the same planned list that EnumAdapterModes reads, so the two agree: with
    // three modes the count is 3 and indices 0 to 2 succeed. Adapter plays no part while a list is
    // planned. An empty list means that the real modes are used.
    if (!g_data.modes.empty()) return static_cast<UINT>(g_data.modes.size());
    return m_real->GetAdapterModeCount(Adapter);
}

HRESULT STDMETHODCALLTYPE Dx8WrapDirect3D::EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) {
    HRESULT hr;
    if (g_recorder.Enter(Dx8Call::D3dEnumAdapterModes, &hr)) return hr;
    if (!g_data.modes.empty()) {
        // Mode is unsigned, so this one comparison covers the whole range. With three planned
        // modes, index 3 is answered with D3DERR_INVALIDCALL and pMode is not written.
        if (Mode >= g_data.modes.size()) return D3DERR_INVALIDCALL;
        *pMode = g_data.modes[Mode];
        return S_OK;
    }
    return m_real->EnumAdapterModes(Adapter, Mode, pMode);
}

HRESULT STDMETHODCALLTYPE Dx8WrapDirect3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                                        DWORD BehaviorFlags,
                                                        D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                        IDirect3DDevice8** ppReturnedDeviceInterface) {
    HRESULT hr;
    // There are three stages, and an earlier one can end the call: a planned result first, then
    // the test's onCreate hook, then the real CreateDevice. With a planned result the hook does
    // not run either.
    if (g_recorder.Enter(Dx8Call::D3dCreateDevice, &hr)) return hr;
    if (g_recorder.onCreate) {
        // The hook gets the same parameter pointer that Direct3D is about to get, so a test can
        // look at the parameters or refuse them. A failure code goes back to the caller without a
        // device being made; a success code is replaced by the result of the real call.
        hr = g_recorder.onCreate(pPresentationParameters, BehaviorFlags);
        if (FAILED(hr)) return hr;
    }
    // The device is received in a local so that the unwrapped pointer does not reach the caller.
    // On failure the caller's output pointer is left as it was.
    IDirect3DDevice8* real = nullptr;
    hr = m_real->CreateDevice(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pPresentationParameters, &real);
    if (FAILED(hr)) return hr;
    // A new device starts from default states, so values noted for an earlier device would be
    // wrong for this one. The wrapper made next takes over the reference in real, and the caller
    // receives it with a count of 1.
    g_recorder.ForgetValues();
    *ppReturnedDeviceInterface = new Dx8WrapDevice(real);
    return hr;
}

HRESULT STDMETHODCALLTYPE Dx8WrapDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) {
    HRESULT hr;
    // The same three stages as in CreateDevice: planned result, onReset hook, real Reset. A
    // failure at any of them leaves the recorder's noted values alone, since they are forgotten
    // after a successful real reset.
    if (g_recorder.Enter(Dx8Call::Reset, &hr)) return hr;
    if (g_recorder.onReset) {
        hr = g_recorder.onReset(pPresentationParameters);
        if (FAILED(hr)) return hr;
    }
    hr = m_real->Reset(pPresentationParameters);
    if (SUCCEEDED(hr)) g_recorder.ForgetValues(); // a reset returns every state to its default
    return hr;
}

HRESULT STDMETHODCALLTYPE Dx8WrapDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    // Setter stands where other methods use Enter, and the planned result is asked for separately
    // below. Recording comes first, so a call answered with a planned result is still noted and,
    // when logging is on, still appears in the log. The state number is the key.
    g_recorder.Setter(Dx8Call::SetRenderState, State, &Value, sizeof Value);
    // The log takes calls in order with repeats kept, so a test can check the sequence in which
    // states were set. It grows while logStates is on.
    if (g_recorder.logStates) g_recorder.renderStates.emplace_back(static_cast<uint32_t>(State), Value);
    HRESULT hr;
    if (g_recorder.Injected(Dx8Call::SetRenderState, &hr)) return hr;
    return m_real->SetRenderState(State, Value);
}

HRESULT STDMETHODCALLTYPE Dx8WrapDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) {
    // The value recorded is the pointer itself, not what the texture contains: setting the same
    // texture object twice gives equal bytes even if its pixels changed in between. Null, which
    // unbinds the stage, is recorded like any other value.
    g_recorder.Setter(Dx8Call::SetTexture, Stage, &pTexture, sizeof pTexture);
    return m_real->SetTexture(Stage, pTexture);
}

HRESULT STDMETHODCALLTYPE Dx8WrapDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    // Stage and type share one key, with the stage in the upper 32 bits: stage 1 with type 11
    // becomes 0x10000000B. Stage is widened before the shift because shifting a 32-bit DWORD by 32
    // is undefined.
    g_recorder.Setter(Dx8Call::SetTextureStageState, uint64_t{Stage} << 32 | Type, &Value, sizeof Value);
    if (g_recorder.logStates) g_recorder.stageStates.push_back({Stage, static_cast<uint32_t>(Type), Value});
    return m_real->SetTextureStageState(Stage, Type, Value);
}

HRESULT STDMETHODCALLTYPE Dx8WrapDevice::SetVertexShaderConstant(DWORD reg_idx, const void* data, DWORD count) {
    // The key holds the first register below and the register count above, so writes of different
    // lengths at one register are kept apart. A register is four floats, 16 bytes: four registers
    // from 10 on give key 0x40000000A and 64 bytes of data.
    g_recorder.Setter(Dx8Call::SetVertexShaderConstant, reg_idx | uint64_t{count} << 32, data, count * 16);
    return m_real->SetVertexShaderConstant(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE Dx8WrapDevice::SetPixelShaderConstant(DWORD reg_idx, const void* data, DWORD count) {
    // The key is laid out as for vertex constants: two registers from 0 on give key 0x200000000
    // and 32 bytes.
    g_recorder.Setter(Dx8Call::SetPixelShaderConstant, reg_idx | uint64_t{count} << 32, data, count * 16);
    return m_real->SetPixelShaderConstant(reg_idx, data, count);
}

HRESULT STDMETHODCALLTYPE Dx8WrapDevice::CreateVertexShader(const DWORD* declaration, const DWORD* byte_code,
                                                           DWORD* shader, DWORD usage) {
    // The code is copied here because the caller owns both arrays and may free them after the
    // call. A null pointer leaves its copy empty, as does a stream in which Dx8TokenCount finds no
    // end token. The two streams end in different marks, hence the flag.
    Dx8WrapData::VertexShader kept;
    if (declaration) kept.declaration.assign(declaration, declaration + Dx8TokenCount(declaration, true));
    if (byte_code) kept.function.assign(byte_code, byte_code + Dx8TokenCount(byte_code, false));
    HRESULT hr;
    // A planned result does not return early here as it does in other methods: both outcomes have
    // to reach the lines below, so that a refused shader is kept too, along with its error code.
    if (!g_recorder.Enter(Dx8Call::CreateVertexShader, &hr)) hr = m_real->CreateVertexShader(declaration, byte_code, shader, usage);
    kept.result = hr;
    g_data.vertexShaders.push_back(std::move(kept));
    return hr;
}

HRESULT STDMETHODCALLTYPE Dx8WrapDevice::CreatePixelShader(const DWORD* byte_code, DWORD* shader) {
    // Kept before the outcome is known, so the list also contains shaders that are then refused,
    // and their result is not stored. A null pointer adds no entry, so positions in the list
    // follow the calls that brought code.
    if (byte_code) g_data.pixelShaders.emplace_back(byte_code, byte_code + Dx8TokenCount(byte_code, false));
    HRESULT hr;
    if (g_recorder.Enter(Dx8Call::CreatePixelShader, &hr)) return hr;
    return m_real->CreatePixelShader(byte_code, shader);
}

// The pointer must really be an IDirect3D8, since void* carries no type to check. The wrapper
// takes over its reference. The result also travels as void* and can be read back as an IDirect3D8
// pointer because the wrapper derives from that interface in a single line.
void* Wrap(void* direct3d8) { return new Dx8WrapDirect3D(static_cast<IDirect3D8*>(direct3d8)); }

} // namespace

const char* Dx8CallName(Dx8Call call) {
    // The bound is checked first, so Count itself or a value above it gives "?" and does not read
    // past the table.
    return call < Dx8Call::Count ? kCallNames[static_cast<uint32_t>(call)] : "?";
}

// Both accessors return references to the shared objects, so what a test plans through them is
// what the wrappers see on their next call.
Dx8Recorder& Dx8Rec() { return g_recorder; }
Dx8WrapData& Dx8Data() { return g_data; }

// Switching off clears the hook and does not unwrap anything: an object that is already wrapped
// goes on recording until its last reference is released.
void Dx8WrapInstall(bool on) { DxDdiSetDirect3DWrapper(on ? &Wrap : nullptr); }

// Measures a stream that carries no length of its own by searching for its end mark: 0xFFFFFFFF
// for a declaration, 0x0000FFFF for shader code. The mark is included in the count, so the words
// 0xFFFE0101, 0x0000FFFF give 2 and a copy of that length is a complete stream. The caller's array
// must be readable up to the mark or up to limit words, whichever comes first.
uint32_t Dx8TokenCount(const DWORD* tokens, bool declaration, uint32_t limit) {
    for (uint32_t i = 0; i < limit; ++i) {
        if (declaration ? tokens[i] == 0xFFFFFFFFu : tokens[i] == 0x0000FFFFu) return i + 1;
    }
    // Zero means that no mark was found within the limit. It cannot be mistaken for a short
    // stream, because a lone end mark already counts as 1.
    return 0;
}
