// Dx9Shader: everything between a material and the Direct3D 9 device state: the device's
// state cache, the masked state blocks in which material passes keep their fixed-function
// state, the per-material back-end objects through which a draw applies a pass, the vertex
// shader set-up of a draw and the table of built-in shader constant names.
//
// Block formats (arrays of u32):
// - render-state block: mask of render states 0-31, mask of render states 32-63, then one
//   value per set bit (the first mask's bits ascending, then the second's); length
//   popcount + 2;
// - sampler block and texture-stage block: one mask, then one value per set bit; length
//   popcount + 1.
// A state a block leaves out is returned to its default; a value already cached is not sent.
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Engine/Dx9/Dx9Local.h"

// The built-in shader constants; 54 (kDx9NotBuiltin) is "not a built-in". Material constants
// appear in constant maps as 54 + their renderer constant id.
enum : uint32_t {
    GrcProjection = 0,
    GrcView = 1,
    GrcViewProj = 2,
    GrcWorld = 3,
    GrcWorldView = 4,
    GrcWorldViewProj = 5,
    GrcLightAmbient = 6,
    GrcLightDirDiffuse0 = 7,
    GrcLightDirDir0 = 15,
    GrcLightPtDiffuse0 = 23,
    GrcLightPtPos0 = 31,
    GrcTexTrans0 = 39,
    GrcCameraPosition = 47,
    GrcModelColor = 48,
    GrcTime = 49,
    GrcHazeColor = 50,
    GrcHazeHeight = 51,
    GrcHazeParams = 52,
    GrcBones = 53,
    kDx9NotBuiltin = 54,
};

// A constant map entry: constant id, register word (first register in the low 16 bits,
// register count in the high 16 bits).
struct Dx9ConstantPair {
    uint32_t id;
    uint32_t reg;
};
using Dx9ConstantMap = Array<Dx9ConstantPair>;

// What applying a pass hands the draw.
struct Dx9PassOutputs {
    const Dx9ConstantMap* pixelConstants; // null when the pass has no pixel shader
    uint32_t stageCount;
    const uint32_t* textures;       // stageCount + 1 texture indices (-1: none)
    uint32_t coordCount;
    const uint32_t* coordWords;
    const uint32_t* transformWords; // per stage: -1 or the transform slot (+0x100: three inputs)
    uint32_t passFlags;
};

// The per-material back-end object; its constructor enters it in the device's table by
// material id and reports it resident, its destructor takes it out again.
class Dx9MaterialShader {
public:
    Dx9MaterialShader(Dx9Device* dev, uint32_t materialId);
    virtual ~Dx9MaterialShader();
    virtual bool ApplyPass(uint32_t pass, Dx9PassOutputs* out) = 0;
    virtual uint32_t GetPassCount() = 0;
    // The vertex program slot (0xFFFFFFFF: generate one), the shader-key flags from bit 8 up,
    // and the texture-coordinate words of the pass (at most 7).
    virtual void GetVertexInputs(uint32_t pass, uint32_t* programSlot, uint32_t* keyFlags, uint32_t* wordCount,
                                 const uint32_t** words) = 0;
    virtual bool IsUsable() = 0;

    Dx9Device* Device() const { return m_dev; }
    uint32_t MaterialId() const { return m_id; }

    Dx9MaterialShader(const Dx9MaterialShader&) = delete;
    Dx9MaterialShader& operator=(const Dx9MaterialShader&) = delete;

protected:
    Dx9Device* m_dev;
    uint32_t m_id;
};

// Defaults of the managed states (asserted to be managed).
uint32_t Dx9GetRenderStateDefault(uint32_t state);
uint32_t Dx9GetSamplerDefault(uint32_t state);
uint32_t Dx9GetStageDefault(uint32_t stage, uint32_t state);
// True when the state has a default (is managed).
bool Dx9IsManagedRenderState(uint32_t state);
bool Dx9IsManagedSamplerState(uint32_t state);
bool Dx9IsManagedStageState(uint32_t state);

void Dx9SetRenderState(Dx9Device* dev, uint32_t state, uint32_t value);
void Dx9ApplyRenderStates(Dx9Device* dev, uint32_t length, const uint32_t* block);
void Dx9ApplySamplerStates(Dx9Device* dev, uint32_t stage, uint32_t length, const uint32_t* block);
void Dx9ApplyStageStates(Dx9Device* dev, uint32_t stage, uint32_t length, const uint32_t* block);

// After the Direct3D device is created or reset: every managed state at its default, the
// constant caches uploaded, the shader cache made.
void Dx9ResetStates(Dx9Device* dev);
// The fixed state of the back end's own screen overlay.
void Dx9Set2dStates(Dx9Device* dev);
// Sets the fog colour through the cache (the haze colour of a pass).
void Dx9SetFogColor(Dx9Device* dev, uint32_t color);
// Unbinds the pixel shader when one is bound.
void Dx9UnbindPixelShader(Dx9Device* dev);

Dx9MaterialShader* Dx9GetMaterialShader(Dx9Device* dev, uint32_t materialId);
// The pass's state applied: non-zero on success, 0 when the material has no pass; *last is 1
// for the material's last pass.
uint32_t Dx9DrawMaterialPass(Dx9Device* dev, uint32_t materialId, uint32_t pass, Dx9PassOutputs* out,
                             uint32_t* last);
// Binds the vertex shader of a draw and uploads its material constants; builtinRegs (54
// entries) receives the register word of every built-in the shader reads, -1 for the others;
// dev->vertexFog is set to 1 when the shader writes a fog value. False when no shader can draw it.
struct Dx9MaterialConstant {
    uint32_t id;
    float v[4];
};
bool Dx9SetupVertexShader(Dx9Device* dev, uint32_t materialId, uint32_t drawFlags, uint32_t pass, uint32_t fvf,
                          uint32_t directionalLights, uint32_t pointLights, const Dx9MaterialConstant* constants,
                          uint32_t constantCount, uint32_t* builtinRegs);
// Command 32: 0 when the material can be drawn, else 7.
uint32_t Dx9ValidateMaterial(Dx9Device* dev, uint32_t materialId);
void Dx9ReleaseMaterialShader(Dx9Device* dev, uint32_t materialId);
// Every material shader and the shader cache.
void Dx9ReleaseShaders(Dx9Device* dev);

uint32_t Dx9FindBuiltinConstant(const char* name);
