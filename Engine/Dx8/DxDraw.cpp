// DxDraw: draw batches of the Direct3D 8 back end: the instances of a frame, material by
// material and pass by pass, each drawn through the fixed-function pipeline or a vertex shader.
#include "Engine/Dx8/DxLocal.h"
#include "Engine/Dx8/DxShadAsm.h"

#include "Engine/Dx9/DxDrawShare.h"

#include <cstring>

namespace IDx8 {

namespace {

constexpr char kSource[] = "DxDraw";
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Bone rows fill the vertex shader constants from 75 up to 95, three registers to a bone, so
// kMaxBones comes to (96 - 75) / 3 = 7.
constexpr uint32_t kBoneRegister = 75;
constexpr uint32_t kMaxBones = (96 - kBoneRegister) / 3;
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One instance of the batch with the buffers it is drawn from. The record pointers are borrowed
// from the batch, so an entry means nothing once its batch is over. Entries are linked by index
// through next, and -1 is the end.
struct Entry {
    const GrDdiDrawPartRecord* item;
    const GrDdiDepthGroupRecord* textureSet;
    const GrDdiMaterialRecord* program;
    uint32_t transformed;
    DxBufferAlloc* vertices;
    DxBufferAlloc* indices;
    uint32_t shaderPath;
    uint32_t vertexCount;
    int32_t next;
    uint32_t fvf;
};

// The work list, process-wide and reused from batch to batch.
Array<Entry> g_entries;

// The cached word is taken for what the device holds: an equal value sends nothing. A state kept
// this way must not be set behind the cache, or a later call is wrongly skipped.
void SetRs(DxDevice* dev, D3DRENDERSTATETYPE state, uint32_t value, uint32_t* cached, int line) {
    if (*cached == value) return;
    *cached = value;
    DxCheckResult(dev->device->SetRenderState(state, value), kSource, line);
}

// Outputs the geometry of the batch's instances and gives the index of the first entry, negative
// when there is nothing to draw. This happens before any pass is set up, so that the walk finds
// the buffers filled.
int32_t BuildItems(DxDevice* dev, const GrDdiDrawBatchRecord* batch) {
    bool hazeShader = dev->hazeOn && dev->heightHazeOn;
    return DxDrawBuildList(batch, &g_entries, kSource,
                           [dev, hazeShader](uint32_t code, const GrDdiDrawPartRecord* item,
                                             const GrDdiMaterialRecord* program,
                                             const GrDdiDepthGroupRecord* textureSet) {
                               DxDrawItem di{item->modelId, item->partIndex, item->geometryId, item->vertexDataId,
                                             item->snapshotId, item->materialFlags, 0, 0};
                               DxUpload up{};
                               bool ok = code == GrDdiCmdDrawStatic
                                             ? DxBufferOutputGeoset(dev, program->implFlags, &di, &up)
                                             : DxBufferOutputDynaset(dev, &di, &up);
                               // Shader path: the material asks for it, height haze needs it, or
                               // the vertices are skinned on the shader.
                               uint32_t shader = (program->implFlags & 0x20000000) ||
                                                 (hazeShader && !(item->materialFlags & 0x100)) ||
                                                 (ok && (up.fvf & D3DFVF_LASTBETA_UBYTE4));
                               // A failed output leaves both buffers null. The entry still goes
                               // into the list, and the draw callback of DxDrawBatch passes over
                               // it. A vertex count of zero from the output falls back to the
                               // count in di.
                               return Entry{item,
                                            textureSet,
                                            program,
                                            up.transformed,
                                            ok ? up.vertices : nullptr,
                                            ok ? up.indices : nullptr,
                                            shader,
                                            up.vertexCount ? up.vertexCount : di.vertexCount,
                                            -1,
                                            up.fvf};
                           });
}

// The textures of the pass's texture stages (the records but the last).
bool SetupTextures(DxDevice* dev, const Entry& e, const DxPassOutputs& out) {
    // Two to eight records give one to seven texture stages, which is what stages[7] can hold.
    if (out.recordCount <= 1 || out.recordCount > 8) return false; // asserted by the pass walk
    uint32_t stages[7];
    uint32_t n = out.recordCount - 1;
    DxDrawStageTextures(DxCallbacks(), e.textureSet->textureListId, out.textures, n, stages, "DxDraw");
    DxTextureBind(dev, n, stages, e.textureSet->depth);
    return true;
}

// Works out the depth function, write and test from the material flags (f), the instance flags (d)
// and the pass. The rules run from general to special, and a later one overrides an earlier one.
void DepthStates(DxDevice* dev, const Entry& e, uint32_t pass, const DxPassOutputs& out) {
    uint32_t f = e.program->implFlags, d = e.item->materialFlags;
    uint32_t func, write, test = 1;
    // Without a depth buffer there is nothing to compare with or write to, so the pass number and
    // the blend flags are not looked at.
    if (dev->depthlessTarget) {
        func = D3DCMP_ALWAYS;
        write = 0;
    } else {
        // A later pass draws the same triangles again, and EQUAL keeps it to the pixels whose
        // depth the first pass left. Pass 1 with f = 0 and d = 0 gets EQUAL; with d = 0x40 it gets
        // LESSEQUAL.
        func = (pass > 0 && !(f & 0x44000000) && !(d & 0x40)) ? D3DCMP_EQUAL : D3DCMP_LESSEQUAL;
        // With 0x4000000 depth is written only if 0x400000 is set too and the instance has none of
        // 0xE0000: f = 0x4400000 writes with d = 0 but not with d = 0x20000. One bit of 0x3800000
        // is enough to stop writing.
        write = !((f & 0x3800000) || ((f & 0x4000000) && (!(f & 0x400000) || (d & 0xE0000))));
        // The closing record, not a texture stage, carries this flag. The index is good because
        // DxDrawBatch draws only passes of two or more records.
        if ((f & 0x4000000) && (out.stageFlags[out.recordCount - 1] & 0x80000)) {
            func = D3DCMP_EQUAL;
            write = 0;
        }
    }
    // These three come after both branches so that they win over whichever one ran.
    if (f & 0x100) write = 0;
    if (f & 0x80) test = 0;
    if (d & 0x4) func = D3DCMP_EQUAL;
    DxDrawState& s = dev->draw;
    SetRs(dev, D3DRS_ZFUNC, func, &s.zFunc, 400);
    SetRs(dev, D3DRS_ZWRITEENABLE, write, &s.zWrite, 401);
    SetRs(dev, D3DRS_ZENABLE, test, &s.zEnable, 402);
}

// The texture factor, and constant 70 for shaders that read it.
void TextureFactor(DxDevice* dev, const Entry& e) {
    uint32_t f = e.program->implFlags;
    // Materials with neither bit leave the factor and constant 70 as the last entry set them.
    if (!(f & 0x60000)) return;
    // 0x40000 takes a factor of zero and wins over the instance colour when both bits are set. For
    // zero, c simply stays all zero.
    uint32_t factor = (f & 0x40000) ? 0u : e.item->color;
    float c[4] = {};
    if (factor) DxDrawColorToFloats(factor, c);
    // The constant is handed on each time; only the render state is filtered by the cached factor
    // below.
    DxStageConstant(dev, 70, 1, c);
    DxDrawState& s = dev->draw;
    if (factor != s.textureFactor) {
        s.textureFactor = factor;
        dev->device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    }
}

// The bump matrices of the pass's stages that ask for them.
void BumpMatrices(DxDevice* dev, const Entry& e, const DxPassOutputs& out) {
    const GrDdiCallbacks& cb = DxCallbacks();
    uint32_t stages = out.recordCount - 1;
    if (!(e.program->implFlags & 0x4000) || !cb.DdiGetModelBumpMatrices) return;
    int32_t selectors[7];
    for (uint32_t i = 0; i < stages; ++i) selectors[i] = static_cast<int32_t>(out.transforms[i]);
    const float* bump = cb.DdiGetModelBumpMatrices(e.item->modelId, stages, selectors);
    for (uint32_t i = 0; bump && i < stages; ++i) {
        // A selector of -1 means the stage has no transform. Its slot in the answer is still
        // counted, so stage 2 reads from float 8 whatever stages 0 and 1 do.
        if (selectors[i] == -1 || !(out.stageFlags[i] & 0x800000)) continue;
        DxDrawBumpStates(dev->device, i, bump + i * 4, kSource);
    }
}

// The texture matrices of the pass's stages: constants on the shader path, transforms otherwise.
void TextureMatrices(DxDevice* dev, const Entry& e, const DxPassOutputs& out, bool shader) {
    const GrDdiCallbacks& cb = DxCallbacks();
    uint32_t stages = out.recordCount - 1;
    if (!(out.passFlags & 0x800) || !cb.DdiGetModelTextureMatrices) return;
    int32_t selectors[7];
    uint32_t flags[7];
    for (uint32_t i = 0; i < stages; ++i) {
        selectors[i] = static_cast<int32_t>(out.transforms[i]);
        flags[i] = out.stageFlags[i] & 0x1000000;
    }
    const float* mats = cb.DdiGetModelTextureMatrices(e.item->modelId, stages, selectors, flags);
    for (uint32_t i = 0; mats && i < stages; ++i) {
        // The stage keeps the matrix it had.
        if (selectors[i] == -1) continue;
        if (shader) {
            float t[16];
            // The shader takes dot products with whole registers, so each register must hold a
            // column of the matrix; SetTransform takes the matrix as it is. Stage 2 uses constants
            // 50 + 4 * 2 = 58 to 61.
            DxMatrixTranspose(t, mats + i * 16);
            DxStageConstant(dev, 50 + 4 * i, 4, t);
        } else {
            DxCheckResult(dev->device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i),
                                                    reinterpret_cast<const D3DMATRIX*>(mats + i * 16)),
                          kSource, 710);
        }
    }
}

// The model's transforms as bone rows, and the first of them as the 4 x 4 world matrix.
const float* ModelMatrices(uint32_t modelId, uint32_t slot, uint32_t* count, float* world) {
    const float* rows = DxDrawModelRows(modelId, slot, count);
    ED_ASSERT(rows, kSource, 730);
    // A model without rows is drawn with an identity world. The null return and the zero count
    // tell DxDrawSetMatrices to send no bones.
    if (!rows) {
        LogPrintfA(2, "DxDraw: model %u has no transform\n", modelId);
        *count = 0;
        std::memcpy(world, kIdentity, sizeof kIdentity);
        return nullptr;
    }
    DxRowsToWorld(rows, world);
    return rows;
}

// Sets the world transform of the fixed pipeline, leaving out the call when the device already has
// the matrix. Vertices that were transformed on output need the identity, or they would be moved
// twice.
void SetWorldFixed(DxDevice* dev, const Entry& e) {
    DxDrawState& s = dev->draw;
    float world[16];
    if (e.transformed) {
        if (s.worldIdentity) return;
        std::memcpy(world, kIdentity, sizeof world);
    } else {
        // The fixed-function world comes in the 4 x 4 form SetTransform takes.
        const GrDdiCallbacks& cb = DxCallbacks();
        uint32_t count = 0;
        const float* m = cb.DdiGetModelMatrices ? cb.DdiGetModelMatrices(e.item->modelId, e.item->partIndex, &count)
                                                : nullptr;
        ED_ASSERT(m && count, kSource, 725);
        if (m && count) {
            std::memcpy(world, m, sizeof world);
        } else {
            LogPrintfA(2, "DxDraw: model %u has no transform\n", e.item->modelId);
            std::memcpy(world, kIdentity, sizeof world);
        }
        // After an identity world the matrix is sent without comparing, which also brings the
        // worldIdentity flag up to date. After a reset s.world is all zero, which no usable world
        // matrix equals, so the first one goes out.
        if (!s.worldIdentity && std::memcmp(world, s.world, sizeof world) == 0) return;
    }
    DxCheckResult(dev->device->SetTransform(D3DTS_WORLDMATRIX(0), reinterpret_cast<const D3DMATRIX*>(world)),
                  kSource, 720);
    std::memcpy(s.world, world, sizeof world);
    s.worldIdentity = e.transformed ? 1 : 0;
}

// Switches indexed blending on for vertices whose last beta holds matrix indices. With 0WEIGHTS
// and indexing on, each vertex is moved by the single matrix its index names, so the two states
// must change together.
void VertexBlend(DxDevice* dev, uint32_t fvf) {
    DxDrawState& s = dev->draw;
    uint32_t blend = fvf & D3DFVF_LASTBETA_UBYTE4;
    if (blend == s.vertexBlend) return;
    s.vertexBlend = blend;
    DxCheckResult(dev->device->SetRenderState(D3DRS_VERTEXBLEND, blend ? D3DVBF_0WEIGHTS : D3DVBF_DISABLE), kSource,
                  730);
    DxCheckResult(dev->device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, blend ? 1 : 0), kSource, 731);
}

// True when planes go to Direct3D as user clip planes. On cards with the quirk, DxDrawSetCamera
// works a single plane into the projection instead.
bool ClipPlanesLive(const DxDevice* dev) {
    return dev->clipPlanes.Count() && !(dev->adapter.quirks & DxQuirkNoClipPlanes);
}

// The arguments of one draw call, packed together because DxGuardCall passes its function a single
// pointer. The result comes back the same way.
struct DrawCall {
    IDirect3DDevice8* device;
    bool indexed;
    uint32_t count, start, primitives;
    HRESULT result;
};

void DrawSteps(void* arg) {
    auto* c = static_cast<DrawCall*>(arg);
    // start is the first index in the indexed call and the first vertex in the other, which has no
    // use for count. In Direct3D 8 the base vertex belongs to SetIndices, so the indexed call
    // passes none.
    c->result = c->indexed ? c->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, c->count, c->start, c->primitives)
                           : c->device->DrawPrimitive(D3DPT_TRIANGLELIST, c->start, c->primitives);
}

// The draw call under the exception guard; a fault or a driver internal error asks for a reset.
bool Draw(DxDevice* dev, const Entry& e) {
    DxBufferBindVertices(dev, e.vertices);
    uint32_t firstVertex = 0, vertexCount = 0;
    DxBufferGetRange(e.vertices, &firstVertex, &vertexCount);
    // Set up for a draw without indices: the vertex range gives the start and the triangles. With
    // indices, both are replaced by the index range, so 36 indices make 12 triangles.
    DrawCall call{dev->device, e.indices != nullptr, e.vertexCount, firstVertex, vertexCount / 3, D3D_OK};
    if (e.indices) {
        DxBufferBindIndices(dev, e.indices, e.vertices);
        uint32_t firstIndex = 0, indexCount = 0;
        DxBufferGetRange(e.indices, &firstIndex, &indexCount);
        call.start = firstIndex;
        call.primitives = indexCount / 3;
    }
    // A fault counts as not drawn. The rebuild request also ends the batch, since the pass walk is
    // given a test for it.
    if (!DxGuardCall(&DrawSteps, &call)) {
        LogPrintfA(2, call.indexed ? "Exception inside DrawIndexedPrimitive." : "Exception inside DrawPrimitive.");
        DxDevRequestRebuild(dev);
        return false;
    }
    if (call.result == D3DERR_DRIVERINTERNALERROR) DxDevRequestRebuild(dev);
    if (dev->softwareVp) DxDrawRestoreTexCoordIndex(dev);
    return true;
}

// The state of one entry and its draw; false when the entry is not drawn.
bool DrawEntry(DxDevice* dev, const Entry& e, uint32_t pass, const DxPassOutputs& out) {
    DxDrawState& s = dev->draw;
    uint32_t f = e.program->implFlags;
    // A pass with a vertex program of its own takes the shader path even if the entry did not ask
    // for it.
    bool shader = out.vertexProgram != kNone || e.shaderPath;
    // 0 writes no colour, which leaves a depth-only draw; 8 is alpha alone; 15 is all four
    // channels.
    uint32_t colorWrite = (f & 0x1800020) ? 0u : (f & 0x40) ? 8u : 15u;
    if (colorWrite != s.colorWrite) {
        s.colorWrite = colorWrite;
        dev->device->SetRenderState(D3DRS_COLORWRITEENABLE, colorWrite);
    }
    // Bit 0x100 means no fog. With haze off it is set for every instance, and the tests of fogWord
    // below rely on that.
    uint32_t fogWord = e.item->materialFlags | (dev->hazeOn ? 0u : 0x100u);
    DxDrawFogStates(dev->device, fogWord, dev->msType != D3DMULTISAMPLE_NONE, &s.fogWord, kSource);
    DepthStates(dev, e, pass, out);
    TextureFactor(dev, e);
    // Must come before the branch: the clip planes and DxDrawSetMatrices read the view and
    // projection this leaves in s.
    DxDrawSetCamera(dev, e.item->snapshotId);
    VertexBlend(dev, e.fvf);
    // Vertices that bring their own diffuse colour are not lit.
    bool lit = (f & 0x80000) && !(e.fvf & D3DFVF_DIFFUSE);
    const DxConstantRecords records{e.item->constants, e.item->constants ? e.item->constantCount : 0};
    if (!shader) {
        DxLightEnableFixed(dev, lit, e.item->lightSet);
        // In Direct3D 8 SetVertexShader takes either an FVF code or a shader handle, so setting
        // one drops the other. That is why the remembered vertex shader is forgotten here.
        if (e.fvf != dev->boundFvf) {
            DxCheckResult(dev->device->SetVertexShader(e.fvf), kSource, 800);
            dev->boundFvf = e.fvf;
            DxShaderForgetVertex(dev);
        }
        // Clip planes set for a snapshot go back to world space.
        if (ClipPlanesLive(dev) && DxDevGetClipPlaneTransform(dev) != kNone)
            DxDevSetClipPlanesTransformed(dev, nullptr, kNone);
        SetWorldFixed(dev, e);
        TextureMatrices(dev, e, out, false);
    } else {
        uint32_t dir = 0, point = 0;
        if (lit) DxLightLoadConstants(dev, e.item->lightSet, &dir, &point);
        const uint32_t* sources = nullptr;
        const uint32_t* flags = nullptr;
        DxPassGetSources(dev, e.program->implId, pass, out.recordCount, &sources, &flags);
        // The key gathers what the choice of shader depends on: vertex format, material flags,
        // fog, the light counts just loaded and the stage sources of the pass.
        DxShaderKey key = DxShaderKeyBuild(dev, e.fvf, f, !(fogWord & 0x100), dir, point, sources, flags,
                                           out.recordCount, out.vertexProgram);
        uint32_t setFlags = 0;
        // setFlags comes back with the matrices the chosen shader needs, for DxDrawSetMatrices
        // below. Without a shader the entry is not drawn.
        if (!DxVertexShaderSelect(dev, key, (out.passFlags & 0x800) ? 1 : 0, &setFlags)) return false;
        // Fog needs the shader's fog value: a linked program that writes none (the terrain's) is
        // drawn without fog, not as all haze from an undefined one.
        if (!(fogWord & 0x100) && !DxVertexShaderWritesFog(dev))
            DxDrawFogStates(dev->device, fogWord | 0x100, dev->msType != D3DMULTISAMPLE_NONE, &s.fogWord, kSource);
        // The shader now holds the slot the FVF had; zero makes the next fixed entry set its
        // format again.
        dev->boundFvf = 0;
        if (ClipPlanesLive(dev) && DxDevGetClipPlaneTransform(dev) != e.item->snapshotId) {
            // With a vertex shader, Direct3D tests the planes in clip space. A plane goes there by
            // the inverse transpose of view times projection, worked out again only when the
            // snapshot changes.
            float vp[16], m[16];
            DxMatrixMultiply(vp, s.view, s.projection);
            DxMatrixInvert(m, vp);
            DxMatrixTranspose(m, m);
            DxDevSetClipPlanesTransformed(dev, m, e.item->snapshotId);
        }
        TextureMatrices(dev, e, out, true);
        DxDrawSetMatrices(dev, e.transformed != 0, e.item->modelId, e.item->partIndex, setFlags);
        DxUploadVertexConstants(dev, records);
    }
    // A pass's pixel program reads its constants on either path: a program material without a
    // vertex program (the water's) is drawn by the fixed vertex stages and its pixel shader.
    DxUploadPixelConstants(dev, f, out.pixelProgram, records);
    BumpMatrices(dev, e, out);
    return Draw(dev, e);
}

} // namespace

// Puts the cached states at known values. The depth values are trusted as already on the device,
// so an entry that wants them sends nothing. kNone equals no colour write mask or blend value, so
// the first entry sends those.
void DxDrawResetState(DxDevice* dev) {
    DxDrawState& s = dev->draw;
    std::memset(&s, 0, sizeof s);
    s.ambient = kNone;
    s.colorWrite = s.textureFactor = kNone;
    s.zFunc = D3DCMP_LESSEQUAL;
    s.zWrite = 1;
    s.zEnable = D3DZB_TRUE;
    s.snapshot = kNone;
    s.vertexBlend = kNone;
    s.camera[3] = 1.0f;
    dev->boundFvf = 0;
}

// Makes the snapshot's camera current. The matrices stay in s.view and s.projection for the shader
// path and also go to the device for the fixed one. DxDrawBatch clears the snapshot at its end, so
// each batch asks for its cameras afresh.
void DxDrawSetCamera(DxDevice* dev, uint32_t snapshot) {
    DxDrawState& s = dev->draw;
    if (snapshot == s.snapshot) return;
    s.snapshot = snapshot;
    const GrDdiCallbacks& cb = DxCallbacks();
    float eye[4] = {0, 0, 0, 1};
    // The identity stands in when there is no camera callback.
    std::memcpy(s.view, kIdentity, sizeof s.view);
    std::memcpy(s.projection, kIdentity, sizeof s.projection);
    if (cb.DdiGetSnapshotCamera) cb.DdiGetSnapshotCamera(snapshot, s.view, s.projection, eye);
    s.camera[0] = eye[0];
    s.camera[1] = eye[1];
    s.camera[2] = eye[2];
    s.camera[3] = 1.0f;
    // This must come before the projection is compared and sent, so that both paths draw with the
    // clipped one.
    if (dev->clipPlanes.Count() && (dev->adapter.quirks & DxQuirkNoClipPlanes)) {
        if (dev->clipPlanes.Count() == 1) DxClipProjection(s.projection, s.view, dev->clipPlanes[0].v);
        else LogPrintfA(2, "DxDraw: %u clip planes cannot be emulated\n", dev->clipPlanes.Count());
    }
    // Another snapshot often has the same camera: only what differs from the device's goes out.
    if (!s.cameraSent || std::memcmp(s.view, s.sentView, sizeof s.view) != 0) {
        DxCheckResult(dev->device->SetTransform(D3DTS_VIEW, reinterpret_cast<const D3DMATRIX*>(s.view)), kSource,
                      900);
        std::memcpy(s.sentView, s.view, sizeof s.view);
    }
    if (!s.cameraSent || std::memcmp(s.projection, s.sentProjection, sizeof s.projection) != 0) {
        DxCheckResult(dev->device->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX*>(s.projection)),
                      kSource, 901);
        std::memcpy(s.sentProjection, s.projection, sizeof s.projection);
    }
    // Zero after a reset, which makes the first camera send both matrices without comparing.
    s.cameraSent = 1;
}

// Loads the bones and those matrices that setFlags asks for. DxDrawSetCamera must have run for the
// entry's snapshot, as the view, projection and eye are taken from s.
void DxDrawSetMatrices(DxDevice* dev, bool transformed, uint32_t modelId, uint32_t slot, uint32_t setFlags) {
    DxDrawState& s = dev->draw;
    float world[16];
    std::memcpy(world, kIdentity, sizeof world);
    if (!transformed) {
        uint32_t count = 0;
        const float* bones = ModelMatrices(modelId, slot, &count, world);
        if (bones) {
            // Bones past the seventh are left out, or they would run beyond constant 95. A model
            // with 20 sends 7, which is 21 registers.
            uint32_t n = count < kMaxBones ? count : kMaxBones;
            DxCheckResult(dev->device->SetVertexShaderConstant(kBoneRegister, bones, n * 3), kSource, 950);
        }
    }
    float t[16], m[16];
    if (setFlags & DxSetCamera) DxStageConstant(dev, 69, 1, s.camera);
    if (setFlags & DxSetViewProj) {
        DxMatrixMultiply(m, s.view, s.projection);
        DxMatrixTranspose(t, m);
        DxStageConstant(dev, 13, 4, t);
    }
    if (setFlags & DxSetWorld) {
        // Three registers are enough here and for the view and world-view matrices: the fourth
        // column of such a matrix is 0, 0, 0, 1. The ones with a projection need all four.
        DxMatrixTranspose(t, world);
        DxStageConstant(dev, 4, 3, t);
    }
    if (setFlags & DxSetView) {
        DxMatrixTranspose(t, s.view);
        DxStageConstant(dev, 7, 3, t);
    }
    if (setFlags & 0x10) {
        DxMatrixMultiply(m, world, s.view);
        DxMatrixTranspose(t, m);
        DxStageConstant(dev, 10, 3, t);
    }
    if (setFlags & 0x20) {
        DxMatrixMultiply(m, world, s.view);
        // m is both a source and the target, so DxMatrixMultiply has to allow that.
        DxMatrixMultiply(m, m, s.projection);
        DxMatrixTranspose(t, m);
        DxStageConstant(dev, 0, 4, t);
    }
}

// Draw calls this after each draw with software vertex processing. It reads the coordinate index
// back from the device and, where that differs from the cached value, sets the cached one again. A
// stage that cannot be read is left as it is.
void DxDrawRestoreTexCoordIndex(DxDevice* dev) {
    for (uint32_t stage = 0; stage < 7; ++stage) {
        DWORD value = 0;
        if (FAILED(dev->device->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &value))) continue;
        uint32_t cached = dev->states.tssValues[stage][D3DTSS_TEXCOORDINDEX];
        if (value != cached)
            DxCheckResult(dev->device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, cached), kSource, 1000);
    }
}

// Draws a batch: the geometry of all instances is output first, then the list is walked in runs of
// one material and path, pass by pass. The callbacks share out and passUsable: the pass callback
// fills them, the draw callback reads them.
uint32_t DxDrawBatch(DxDevice* dev, const GrDdiDrawBatchRecord* batch) {
    if (!dev->device) return GrDdiNoDevice;
    uint32_t result = DxDevBeginScene(dev);
    if (result) return result;
    if (dev->lost) return GrDdiDeviceLost;
    DxDrawState& s = dev->draw;
    uint32_t ambient;
    // The four bytes are taken as they stand, with no conversion of the value.
    std::memcpy(&ambient, &batch->ambient, 4);
    SetRs(dev, D3DRS_AMBIENT, ambient, &s.ambient, 110);
    int32_t first = BuildItems(dev, batch);
    if (first < 0) return GrDdiOk;
    // Outputting the geometry can itself ask for a rebuild; nothing is drawn then.
    if (dev->rebuildRequested) return GrDdiInternal;

    // Set only after the early returns. A return added between here and the end would leave the
    // batch open and the buffers bound.
    dev->batchOpen = 1;
    DxDrawCounts counts;
    DxPassOutputs out{};
    bool passUsable = false;
    DxDrawWalkPasses(
        g_entries, first,
        [](const Entry& run, const Entry& e) { return e.program == run.program && e.shaderPath == run.shaderPath; },
        [&](const Entry& e, uint32_t pass, bool* lastPass) {
            // Cleared for each pass, so that nothing of the pass before remains in it.
            out = DxPassOutputs{};
            if (!DxPassSetup(dev, e.program->implId, pass, e.shaderPath != 0, &out)) return false;
            s.program = e.program;
            s.shaderPath = e.shaderPath;
            *lastPass = out.last != 0;
            // A pass has at least one texture stage record and the closing one (at most eight).
            passUsable = out.recordCount > 1 && out.recordCount <= 8;
            ED_ASSERT(passUsable, kSource, 150);
            return true;
        },
        [&](Entry& e, bool newPass, uint32_t pass) {
            // Skips entries whose geometry was not output, and passes whose record count would
            // overrun the seven-stage arrays.
            if (!e.vertices || !passUsable) return;
            counts.Step(
                s, e, newPass, pass, [&] { SetupTextures(dev, e, out); }, [&] { return DrawEntry(dev, e, pass, out); });
        },
        [dev] { return dev->lost || dev->rebuildRequested; });

    // The device keeps a reference to bound buffers, so they are let go here. The cached bindings
    // are cleared with them, or the next batch would take them as still bound.
    dev->device->SetStreamSource(0, nullptr, 0);
    dev->device->SetIndices(nullptr, 0);
    dev->boundVertices = nullptr;
    dev->boundIndices = nullptr;
    dev->boundStride = 0;
    dev->batchOpen = 0;
    DxTextureUnbindAll(dev);
    // These pointers lead into the batch's records. A later batch may have other records at the
    // same addresses, and a stale match would skip its set-up.
    s.textureSet = nullptr;
    s.snapshot = kNone;
    s.program = nullptr;
    counts.Report(DxCallbacks());
    return dev->rebuildRequested ? GrDdiInternal : GrDdiOk;
}

} // namespace IDx8
