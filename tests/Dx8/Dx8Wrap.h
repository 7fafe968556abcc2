// Dx8 tests: a recording wrapper around the real Direct3D 8 objects. Once installed, every
// IDirect3D8 the back end creates is wrapped, and so is every device it creates through it; the
// recorder (tests/Dx9/DxRecorder.h) counts the calls and answers the chosen ones (device lost,
// driver internal error, out of video memory, a refused CreateVertexShader, CreatePixelShader
// or ValidateDevice). The wrapper can also stand for the card (vendor, device and driver
// version of the adapter identifier) and for the adapter's display modes, and keeps the token
// streams of the shaders the back end creates.
#pragma once

#include "Os/OsWin.h"

#include <d3d8.h>

#include "tests/Dx9/DxRecorder.h"

#include <cstdint>
#include <vector>

// Every method of IDirect3D8 (prefix D3d) and IDirect3DDevice8, in declaration order.
enum class Dx8Call : uint32_t {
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
    D3dGetDeviceCaps,
    D3dGetAdapterMonitor,
    D3dCreateDevice,
    QueryInterface,
    AddRef,
    Release,
    TestCooperativeLevel,
    GetAvailableTextureMem,
    ResourceManagerDiscardBytes,
    GetDirect3D,
    GetDeviceCaps,
    GetDisplayMode,
    GetCreationParameters,
    SetCursorProperties,
    SetCursorPosition,
    ShowCursor,
    CreateAdditionalSwapChain,
    Reset,
    Present,
    GetBackBuffer,
    GetRasterStatus,
    SetGammaRamp,
    GetGammaRamp,
    CreateTexture,
    CreateVolumeTexture,
    CreateCubeTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    CreateImageSurface,
    CopyRects,
    UpdateTexture,
    GetFrontBuffer,
    SetRenderTarget,
    GetRenderTarget,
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
    BeginStateBlock,
    EndStateBlock,
    ApplyStateBlock,
    CaptureStateBlock,
    DeleteStateBlock,
    CreateStateBlock,
    SetClipStatus,
    GetClipStatus,
    GetTexture,
    SetTexture,
    GetTextureStageState,
    SetTextureStageState,
    ValidateDevice,
    GetInfo,
    SetPaletteEntries,
    GetPaletteEntries,
    SetCurrentTexturePalette,
    GetCurrentTexturePalette,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    DrawIndexedPrimitiveUP,
    ProcessVertices,
    CreateVertexShader,
    SetVertexShader,
    GetVertexShader,
    DeleteVertexShader,
    SetVertexShaderConstant,
    GetVertexShaderConstant,
    GetVertexShaderDeclaration,
    GetVertexShaderFunction,
    SetStreamSource,
    GetStreamSource,
    SetIndices,
    GetIndices,
    CreatePixelShader,
    SetPixelShader,
    GetPixelShader,
    DeletePixelShader,
    SetPixelShaderConstant,
    GetPixelShaderConstant,
    GetPixelShaderFunction,
    DrawRectPatch,
    DrawTriPatch,
    DeletePatch,
    Count,
};

const char* Dx8CallName(Dx8Call call);

using Dx8Recorder = DxRecorder<Dx8Call, D3DPRESENT_PARAMETERS>;
Dx8Recorder& Dx8Rec();

// What the wrapper stands for and what it keeps besides the recorder.
struct Dx8WrapData {
    // The adapter identifier: these fields replace the real ones while set.
    bool cardSet = false;
    uint32_t vendorId = 0, deviceId = 0;
    uint64_t driverVersion = 0;
    // The adapter's display modes (all formats), in place of the real list while not empty.
    std::vector<D3DDISPLAYMODE> modes;
    // Shaders created through the device: declaration and function tokens (end tokens included).
    struct VertexShader {
        std::vector<DWORD> declaration;
        std::vector<DWORD> function;
        HRESULT result;
    };
    std::vector<VertexShader> vertexShaders;
    std::vector<std::vector<DWORD>> pixelShaders;
    void Clear() { *this = Dx8WrapData{}; }
};
Dx8WrapData& Dx8Data();

// Wraps (true) or stops wrapping (false) the Direct3D objects the back end creates from now on.
// Takes effect at the back end's next load of Direct3D, so it is set while no device exists.
void Dx8WrapInstall(bool on);

// The number of tokens of a shader function (through its end token) or a declaration (through
// D3DVSD_END); 0 when no end is found within the limit.
uint32_t Dx8TokenCount(const DWORD* tokens, bool declaration, uint32_t limit = 65536);
