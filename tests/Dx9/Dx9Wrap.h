// Dx9 tests: a recording wrapper around the real Direct3D 9 objects. Once installed, every
// IDirect3D9 the back end creates is wrapped, and so is every device it creates through it.
// The wrapper counts each call, can answer chosen calls itself (device lost, driver internal
// error, out of video memory) without reaching Direct3D, lets a test look at and rewrite the
// presentation parameters of device creations and resets, and keeps the last value of the
// state, texture and constant setters so that it can count calls that repeat what is already
// set.
#pragma once

#include "Os/OsWin.h"

#include <d3d9.h>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// Every method of IDirect3D9 (prefix D3d) and IDirect3DDevice9, in declaration order.
enum class Dx9Call : uint32_t {
    D3dQueryInterface,
    D3dAddRef,
    D3dRelease,
    D3dRegisterSoftwareDevice,
    D3dGetAdapterCount,
    D3dGetAdapterIdentifier,
    D3dGetAdapterModeCount,
    D3dEnumAdapterModes,
    D3dGetAdapterDisplayMode,
    D3dCheckDeviceType,
    D3dCheckDeviceFormat,
    D3dCheckDeviceMultiSampleType,
    D3dCheckDepthStencilMatch,
    D3dCheckDeviceFormatConversion,
    D3dGetDeviceCaps,
    D3dGetAdapterMonitor,
    D3dCreateDevice,
    QueryInterface,
    AddRef,
    Release,
    TestCooperativeLevel,
    GetAvailableTextureMem,
    EvictManagedResources,
    GetDirect3D,
    GetDeviceCaps,
    GetDisplayMode,
    GetCreationParameters,
    SetCursorProperties,
    SetCursorPosition,
    ShowCursor,
    CreateAdditionalSwapChain,
    GetSwapChain,
    GetNumberOfSwapChains,
    Reset,
    Present,
    GetBackBuffer,
    GetRasterStatus,
    SetDialogBoxMode,
    SetGammaRamp,
    GetGammaRamp,
    CreateTexture,
    CreateVolumeTexture,
    CreateCubeTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    UpdateSurface,
    UpdateTexture,
    GetRenderTargetData,
    GetFrontBufferData,
    StretchRect,
    ColorFill,
    CreateOffscreenPlainSurface,
    SetRenderTarget,
    GetRenderTarget,
    SetDepthStencilSurface,
    GetDepthStencilSurface,
    BeginScene,
    EndScene,
    Clear,
    SetTransform,
    GetTransform,
    MultiplyTransform,
    SetViewport,
    GetViewport,
    SetMaterial,
    GetMaterial,
    SetLight,
    GetLight,
    LightEnable,
    GetLightEnable,
    SetClipPlane,
    GetClipPlane,
    SetRenderState,
    GetRenderState,
    CreateStateBlock,
    BeginStateBlock,
    EndStateBlock,
    SetClipStatus,
    GetClipStatus,
    GetTexture,
    SetTexture,
    GetTextureStageState,
    SetTextureStageState,
    GetSamplerState,
    SetSamplerState,
    ValidateDevice,
    SetPaletteEntries,
    GetPaletteEntries,
    SetCurrentTexturePalette,
    GetCurrentTexturePalette,
    SetScissorRect,
    GetScissorRect,
    SetSoftwareVertexProcessing,
    GetSoftwareVertexProcessing,
    SetNPatchMode,
    GetNPatchMode,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    DrawIndexedPrimitiveUP,
    ProcessVertices,
    CreateVertexDeclaration,
    SetVertexDeclaration,
    GetVertexDeclaration,
    SetFVF,
    GetFVF,
    CreateVertexShader,
    SetVertexShader,
    GetVertexShader,
    SetVertexShaderConstantF,
    GetVertexShaderConstantF,
    SetVertexShaderConstantI,
    GetVertexShaderConstantI,
    SetVertexShaderConstantB,
    GetVertexShaderConstantB,
    SetStreamSource,
    GetStreamSource,
    SetStreamSourceFreq,
    GetStreamSourceFreq,
    SetIndices,
    GetIndices,
    CreatePixelShader,
    SetPixelShader,
    GetPixelShader,
    SetPixelShaderConstantF,
    GetPixelShaderConstantF,
    SetPixelShaderConstantI,
    GetPixelShaderConstantI,
    SetPixelShaderConstantB,
    GetPixelShaderConstantB,
    DrawRectPatch,
    DrawTriPatch,
    DeletePatch,
    CreateQuery,
    Count,
};

const char* Dx9CallName(Dx9Call call);

class Dx9Recorder {
public:
    // Calls made so far, per method (injected answers included).
    uint32_t Calls(Dx9Call call) const { return m_calls[static_cast<uint32_t>(call)]; }
    // Calls of the setters below whose value equals the one already set.
    uint32_t Redundant() const { return m_redundant; }
    void ResetCounts();

    // The next `times` calls of the method answer hr without reaching Direct3D
    // (kForever: every call until Clear).
    static constexpr uint32_t kForever = 0xFFFFFFFFu;
    void Inject(Dx9Call call, HRESULT hr, uint32_t times = 1);
    // Forgets the injections, hooks and logs (the counts stay).
    void Clear();

    // Seen before a device creation or reset reaches Direct3D: a failure code is answered in
    // its place; S_OK lets the call go on with the parameters as the hook left them.
    std::function<HRESULT(D3DPRESENT_PARAMETERS* pp, DWORD behaviour)> onCreate;
    std::function<HRESULT(D3DPRESENT_PARAMETERS* pp)> onReset;

    // Log of the render states set, in order (kept while logStates is set).
    bool logStates = false;
    std::vector<std::pair<uint32_t, uint32_t>> renderStates;

    // Used by the wrapper.
    bool Enter(Dx9Call call, HRESULT* answer); // counts, then Injected
    bool Injected(Dx9Call call, HRESULT* answer);
    void Count(Dx9Call call) { ++m_calls[static_cast<uint32_t>(call)]; }
    // Counts a setter call and notes whether it repeats the value already set under key.
    void Setter(Dx9Call call, uint64_t key, const void* value, uint32_t bytes);
    void ForgetValues() { m_values.clear(); }

private:
    struct Plan {
        HRESULT hr;
        uint32_t times;
    };
    uint32_t m_calls[static_cast<uint32_t>(Dx9Call::Count)] = {};
    std::map<uint32_t, Plan> m_plans;
    std::map<std::pair<uint32_t, uint64_t>, std::vector<uint8_t>> m_values;
    uint32_t m_redundant = 0;
};

Dx9Recorder& Dx9Rec();

// Wraps (true) or stops wrapping (false) the Direct3D objects the back end creates from now on.
// Takes effect at the back end's next load of Direct3D, so it is set while no device exists.
void Dx9WrapInstall(bool on);
