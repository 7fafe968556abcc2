// Dx9Draw: draw batches (the instances of a frame, material by material and pass by pass) and
// the light slots they read.
#include "Engine/Dx9/Dx9Buffer.h"
#include "Engine/Dx9/Dx9Shader.h"
#include "Engine/Dx9/Dx9Test.h"
#include "Engine/Dx9/DxDrawShare.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"

#include <cmath>
#include <cstring>

namespace {

// Sorts a batch into a linked list of entries, walks it program by program and pass by pass, and
// sends Direct3D only the state that differs from copies kept in the device. Dx9DrawBatch has
// BuildItems upload the geometry first. Each pass then fills one shared Dx9PassOutputs, and
// DrawEntry picks lights, sets up the vertex shader, sends constants and draws. That order
// matters, because the light counts select the shader and the shader setup is handed the register
// table that the constant setters read. Lights stored by Dx9LightSet stay in their slots between
// batches.
constexpr char kSource[] = "Dx9Draw";

DxModelRowsProc g_modelRows = nullptr; // null: the renderer's own
// All ones marks a register the shader does not have, which the vertex constant setters skip. It
// also fills a cached value that is not yet known, so that an ordinary value compares as different
// and is sent.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// One instance to draw. It holds plain pointers and frees nothing.
struct Entry {
    const GrDdiDrawPartRecord* item;
    const GrDdiDepthGroupRecord* textureSet;
    const GrDdiMaterialRecord* program;
    // Nonzero leaves the world matrix at identity and skips the model's transform rows in
    // Constants.
    uint32_t transformed;
    // Null when the upload failed; Dx9DrawBatch then passes over the entry in each pass.
    DxBufferAlloc* vertices;
    // Null also selects the non-indexed draw call in DrawEntry.
    DxBufferAlloc* indices;
    uint32_t vertexCount;
    int32_t next;
    uint32_t fvf;
};

// The work list, process-wide and reused from batch to batch.
Array<Entry> g_entries;

// ---- Constants ------------------------------------------------------------------------------------

void SetVertexConstant(Dx9Device* dev, uint32_t reg, const float* v) {
    if (reg == kNone) return;
    // The low half of the word is the register and the high half its row count: 0x00040010 means
    // four rows starting at register 16. This setter sends one row whatever the count says.
    uint32_t r = reg & 0xFFFF;
    // Only registers 0 to 52 have a cached copy; a higher one is sent on every call.
    if (r < 53) {
        // The comparison is bitwise, so 0.0 and -0.0 count as different values.
        if (std::memcmp(dev->vsConstants[r], v, 16) == 0) return;
        std::memcpy(dev->vsConstants[r], v, 16);
    }
    dev->device->SetVertexShaderConstantF(r, v, 1);
}

// Sends a block of rows, such as a matrix or the bones. The block is compared as a whole, so one
// changed row resends all of them.
void SetVertexConstants(Dx9Device* dev, uint32_t reg, const float* rows, uint32_t available) {
    if (reg == kNone) return;
    uint32_t r = reg & 0xFFFF, n = reg >> 16;
    // The shader may reserve more rows than the caller has. With 30 reserved and two bone matrices
    // (6 rows) only 6 are sent, which keeps the read inside the caller's array.
    if (n > available) n = available;
    if (n == 0) return;
    if (r + n <= 53) {
        if (std::memcmp(dev->vsConstants[r], rows, n * 16) == 0) return;
        std::memcpy(dev->vsConstants[r], rows, n * 16);
    }
    dev->device->SetVertexShaderConstantF(r, rows, n);
}

void SetPixelConstant(Dx9Device* dev, uint32_t reg, const float* v) {
    uint32_t r = reg & 0xFFFF;
    if (r < 8) {
        float* c = dev->psConstants[r];
        // Compared as floats, unlike the vertex constants: a NaN never equals itself and is sent
        // again each time, while -0.0 passes for 0.0.
        if (c[0] == v[0] && c[1] == v[1] && c[2] == v[2] && c[3] == v[3]) return;
        std::memcpy(c, v, 16);
    }
    dev->device->SetPixelShaderConstantF(r, v, 1);
}

// The cached word must be the one kept for this same state, otherwise a needed change would be
// skipped. The line number only labels the result check.
void SetRs(Dx9Device* dev, D3DRENDERSTATETYPE state, uint32_t value, uint32_t* cached, int line) {
    if (*cached == value) return;
    *cached = value;
    Dx9CheckResult(dev->device->SetRenderState(state, value), kSource, line);
}

// A material constant of the instance, else the device's table, else zero.
void LookupConstant(Dx9Device* dev, const GrDdiDrawPartRecord* item, uint32_t id, float* out) {
    const auto* records = static_cast<const Dx9MaterialConstant*>(item->constants);
    uint32_t lo = 0, hi = records ? item->constantCount : 0;
    // Finds the first record whose id is not below the wanted one, so the records must be sorted
    // by ascending id. For ids 2, 5, 9 and a search for 5, the range shrinks from 0-3 to 0-1 and
    // then to 1-1, and record 1 matches.
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (records[mid].id < id) lo = mid + 1;
        else hi = mid;
    }
    // The search can end one past the last record, so the bound is tested before the record is
    // read.
    if (records && lo < item->constantCount && records[lo].id == id) {
        std::memcpy(out, records[lo].v, 16);
        return;
    }
    uint32_t count = 0;
    const float* table = nullptr;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    // Without the callback the table stays null and the count 0, which leads to the zero result
    // below.
    if (cb.DdiDeviceGetConstants) cb.DdiDeviceGetConstants(dev->slot, &count, &table);
    // The device table is indexed directly by id, four floats to a constant.
    if (table && id < count) std::memcpy(out, table + id * 4, 16);
    else std::memset(out, 0, 16);
}


// ---- Lights -------------------------------------------------------------------------------------

// Lights of each kind one draw takes: the shader key counts them in three bits (0-7), so an
// eighth would read as none.
constexpr uint32_t kKeyLights = 7;

// Splits the instance's light mask into directional and point slots and adds up the ambient
// colour. The counts left in the draw state choose the vertex shader, so this runs before the
// shader setup.
void SelectLights(Dx9Device* dev, const GrDdiDrawPartRecord* item, bool lit) {
    Dx9DrawState& s = dev->draw;
    s.dirCount = s.pointCount = 0;
    std::memset(s.ambientSum, 0, sizeof s.ambientSum);
    // The counts and the sum are cleared before this return, so an unlit entry does not inherit
    // the lights of the previous one.
    if (!lit) return;
    for (uint32_t mask = item->lightSet; mask;) {
        // Takes the highest set bit first: mask 0x12 gives slot 4, then slot 1. When there are
        // more lights than the key can count, the higher slots win. The loop condition keeps zero
        // away from the bit scan, whose result would be undefined.
        uint32_t slot = 31 - static_cast<uint32_t>(__builtin_clz(mask));
        mask &= ~(1u << slot);
        const Dx9LightSlot& l = dev->lights[slot];
        if (l.type == 0) {
            if (s.dirCount < kKeyLights && !(item->materialFlags & 0x1000)) s.dirSlots[s.dirCount++] = slot;
        } else {
            ED_ASSERT(l.type == 1, kSource, 250);
            if (s.pointCount < kKeyLights) s.pointSlots[s.pointCount++] = slot;
        }
        // Added for each light in the mask, including those dropped by the limit or by flag
        // 0x1000.
        for (int c = 0; c < 3; ++c) s.ambientSum[c] += l.ambient[c];
    }
}

// Sends the lights chosen by SelectLights to the registers of the current shader. The builtin ids
// of successive lights must be consecutive, since light n is found by adding n to the first id.
void SetLightConstants(Dx9Device* dev) {
    Dx9DrawState& s = dev->draw;
    const uint32_t* b = s.builtin;
    SetVertexConstant(dev, b[GrcLightAmbient], s.ambientSum);
    for (uint32_t n = 0; n < s.dirCount; ++n) {
        const Dx9LightSlot& l = dev->lights[s.dirSlots[n]];
        float dir[4] = {l.vector[0], l.vector[1], l.vector[2], 0.0f};
        SetVertexConstant(dev, b[GrcLightDirDir0 + n], dir);
        SetVertexConstant(dev, b[GrcLightDirDiffuse0 + n], l.diffuse);
    }
    // With no directional light the first one is sent as black, so values from an earlier draw do
    // not remain in its registers.
    if (s.dirCount == 0) {
        static const float kZero[4] = {};
        SetVertexConstant(dev, b[GrcLightDirDir0], kZero);
        SetVertexConstant(dev, b[GrcLightDirDiffuse0], kZero);
    }
    for (uint32_t n = 0; n < s.pointCount; ++n) {
        const Dx9LightSlot& l = dev->lights[s.pointSlots[n]];
        // The fourth component is the inverse of the stored attenuation, which works out to the
        // light's end distance over 32: an end of 64 is stored as 0.5 and sent as 2.
        float pos[4] = {l.vector[0], l.vector[1], l.vector[2], 1.0f / l.attenuation};
        float diffuse[4] = {l.diffuse[0], l.diffuse[1], l.diffuse[2], l.range};
        SetVertexConstant(dev, b[GrcLightPtPos0 + n], pos);
        SetVertexConstant(dev, b[GrcLightPtDiffuse0 + n], diffuse);
    }
}

// ---- The work list ---------------------------------------------------------------------------------

int32_t BuildItems(Dx9Device* dev, const GrDdiDrawBatchRecord* batch) {
    return DxDrawBuildList(batch, &g_entries, kSource,
                           [dev](uint32_t code, const GrDdiDrawPartRecord* item, const GrDdiMaterialRecord* program,
                                 const GrDdiDepthGroupRecord* textureSet) {
                               Dx9DrawItem di{item->modelId, item->partIndex, item->geometryId, item->vertexDataId,
                                              item->snapshotId, item->materialFlags, 0, 0};
                               Dx9Upload up{};
                               // Static draws take their vertices from the geoset path; any other
                               // command code goes through the dynaset path.
                               bool ok = code == GrDdiCmdDrawStatic
                                             ? DxBufferOutputGeoset(dev, program->implFlags, &di, &up)
                                             : DxBufferOutputDynaset(dev, &di, &up);
                               // The vertex count comes from the upload when it gives one,
                               // otherwise from the draw item as it stands after the upload call.
                               return Entry{item, textureSet, program, up.transformed, ok ? up.vertices : nullptr,
                                            ok ? up.indices : nullptr, up.vertexCount ? up.vertexCount : di.vertexCount,
                                            -1, up.fvf};
                           });
}

// ---- Per-entry state ---------------------------------------------------------------------------------

void SetupTextures(Dx9Device* dev, const Entry& e, const Dx9PassOutputs& out) {
    uint32_t stages[7];
    // The local array holds seven stages, so a larger count is cut to fit.
    uint32_t n = out.stageCount < 7 ? out.stageCount : 7;
    DxDrawStageTextures(Dx9Callbacks(), e.textureSet->textureListId, out.textures, n, stages, "Dx9Draw");
    Dx9TextureBind(dev, n, stages, e.textureSet->depth);
}

// Works out depth comparison, writing, testing and bias from the program flags, the instance flags
// and the pass flags. Later rules override earlier ones, so their order matters.
void DepthStates(Dx9Device* dev, const Entry& e, uint32_t pass, uint32_t passFlags) {
    uint32_t f = e.program->implFlags, d = e.item->materialFlags;
    uint32_t func, write, test = 1;
    if (dev->depthlessTarget) {
        func = D3DCMP_ALWAYS;
        write = 0;
    } else {
        // After the first pass only pixels at exactly the depth already stored are touched, so
        // added passes land on the visible surface. Pass flag 0x10 or instance flag 0x40 goes back
        // to less-or-equal.
        func = (pass > 0 && !(passFlags & 0x10) && !(d & 0x40)) ? D3DCMP_EQUAL : D3DCMP_LESSEQUAL;
        // Program flag 0x4000000 alone stops depth writes. Together with 0x400000 it leaves them
        // on, unless the instance has one of the 0xE0000 bits. The 0x3800000 bits stop them in
        // either case.
        write = !((f & 0x3800000) || ((f & 0x4000000) && (!(f & 0x400000) || (d & 0xE0000))));
    }
    if ((f & 0x100) || (passFlags & 0x40)) write = 0;
    if ((f & 0x80) || (passFlags & 0x20)) test = 0;
    // Comes last so that it replaces whichever comparison was picked above.
    if (d & 0x4) func = D3DCMP_EQUAL;
    Dx9DrawState& s = dev->draw;
    SetRs(dev, D3DRS_ZFUNC, func, &s.zFunc, 400);
    SetRs(dev, D3DRS_ZWRITEENABLE, write, &s.zWrite, 401);
    SetRs(dev, D3DRS_ZENABLE, test, &s.zEnable, 402);
    // Each further pass moves one step of a 16-bit depth range nearer to the viewer: pass 2 gets
    // -2/65535, about -0.00003.
    float bias = (pass > 0 && (f & 0x40000000)) ? static_cast<float>(pass) * (-1.0f / 65535.0f) : 0.0f;
    uint32_t biasBits;
    // Render states are passed as 32-bit integers, and Direct3D reads this one as the bits of a
    // float. A numeric conversion would turn the small bias into 0.
    std::memcpy(&biasBits, &bias, 4);
    SetRs(dev, D3DRS_DEPTHBIAS, biasBits, &s.depthBias, 403);
}

// The user clip planes are given in world space, but a draw through a vertex shader (every draw
// of this back end) clips in clip space: the planes go to Direct3D through the transposed
// inverse of the camera's view-projection, once per camera (and again after new planes).
void ClipPlanesForCamera(Dx9Device* dev, uint32_t snapshot) {
    // An adapter without clip planes is served by Camera instead, which works the plane into the
    // projection.
    if (dev->clipPlanes.Empty() || (dev->adapter.quirks & DxQuirkNoClipPlanes) || dev->lost) return;
    if (dev->clipTransformId == snapshot) return;
    float m[16];
    DxMatrixInvert(m, dev->draw.viewProj);
    DxMatrixTranspose(m, m);
    // The camera is remembered only on success, so a failed attempt is repeated at the next draw.
    if (Dx9DevApplyClipPlanes(dev, m) == GrDdiOk) dev->clipTransformId = snapshot;
}

// Loads the matrices of a snapshot into the draw state, once for a run of entries that share it.
// Constants relies on this having run before it reads the view, projection or eye position.
void Camera(Dx9Device* dev, uint32_t snapshot) {
    Dx9DrawState& s = dev->draw;
    if (snapshot == s.snapshot) {
        // The camera is unchanged, but the planes may have been replaced since, so they are still
        // checked.
        ClipPlanesForCamera(dev, snapshot);
        return;
    }
    s.snapshot = snapshot;
    const GrDdiCallbacks& cb = Dx9Callbacks();
    float eye[4] = {0, 0, 0, 1};
    if (cb.DdiGetSnapshotCamera) cb.DdiGetSnapshotCamera(snapshot, s.view, s.projection, eye);
    s.camera[0] = eye[0];
    s.camera[1] = eye[1];
    s.camera[2] = eye[2];
    s.camera[3] = 1.0f;
    if (dev->clipPlanes.Count() && (dev->adapter.quirks & DxQuirkNoClipPlanes)) {
        ED_ASSERT(dev->clipPlanes.Count() == 1, kSource, 500);
        // Must come before the multiplication below, or the combined matrix would lack the clip
        // plane. This way has room for a single plane.
        DxClipProjection(s.projection, s.view, dev->clipPlanes[0].v);
    }
    DxMatrixMultiply(s.viewProj, s.view, s.projection);
    ClipPlanesForCamera(dev, snapshot);
}

// Sends the vertex and pixel constants of one entry. Matrices are transposed on the way out, so
// each register holds one column of the stored matrix and a shader can form each output with a dot
// product.
void Constants(Dx9Device* dev, const Entry& e, const Dx9PassOutputs& out) {
    Dx9DrawState& s = dev->draw;
    const uint32_t* b = s.builtin;
    float color[4];
    DxDrawColorToFloats(e.item->color, color);
    SetVertexConstant(dev, b[GrcModelColor], color);
    SetVertexConstant(dev, b[GrcHazeColor], dev->hazeColor);
    SetVertexConstant(dev, b[GrcHazeHeight], dev->heightHaze);
    SetVertexConstant(dev, b[GrcHazeParams], dev->hazeRange);
    Camera(dev, e.item->snapshotId);
    float t[16];
    DxMatrixTranspose(t, s.view);
    SetVertexConstants(dev, b[GrcView], t, 4);
    DxMatrixTranspose(t, s.projection);
    SetVertexConstants(dev, b[GrcProjection], t, 4);
    DxMatrixTranspose(t, s.viewProj);
    SetVertexConstants(dev, b[GrcViewProj], t, 4);
    // Identity serves vertices that were already transformed during the upload.
    float w[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (!e.transformed) {
        uint32_t count = 0;
        const float* rows = DxDrawModelRows(e.item->modelId, e.item->partIndex, &count);
        ED_ASSERT(rows && count >= 1, kSource, 600);
        if (rows && count >= 1) {
            // Each bone matrix is three rows of four floats. The setter trims the total to what
            // the shader reserves.
            SetVertexConstants(dev, b[GrcBones], rows, count * 3);
            // The world matrix is taken from the start of the rows, that is from the first bone.
            DxRowsToWorld(rows, w);
        }
    }
    SetVertexConstant(dev, b[GrcCameraPosition], s.camera);
    float wt[16], wv[16];
    DxMatrixTranspose(wt, w);
    SetVertexConstants(dev, b[GrcWorld], wt, 4);
    DxMatrixMultiply(wv, w, s.view);
    DxMatrixTranspose(t, wv);
    SetVertexConstants(dev, b[GrcWorldView], t, 4);
    DxMatrixMultiply(wv, w, s.viewProj);
    DxMatrixTranspose(t, wv);
    SetVertexConstants(dev, b[GrcWorldViewProj], t, 4);
    // Pixel constants of the pass.
    if (out.pixelConstants) {
        for (const Dx9ConstantPair& p : *out.pixelConstants) {
            // Starts at zero, so an absent light yields black and a direction keeps 0 in its
            // fourth component.
            float v[4] = {};
            switch (p.id) {
            case GrcLightAmbient: std::memcpy(v, s.ambientSum, 16); break;
            case GrcLightDirDiffuse0:
                if (s.dirCount && !(e.item->materialFlags & 0x1000))
                    std::memcpy(v, dev->lights[s.dirSlots[0]].diffuse, 16);
                break;
            case GrcLightDirDir0:
                if (s.dirCount) std::memcpy(v, dev->lights[s.dirSlots[0]].vector, 12);
                break;
            case GrcModelColor: std::memcpy(v, color, 16); break;
            case GrcHazeColor: std::memcpy(v, dev->hazeColor, 16); break;
            default:
                // Builtin ids not handled above are skipped and their registers keep what they
                // had. Ids from kDx9NotBuiltin upwards are material constants, numbered from that
                // base.
                if (p.id < kDx9NotBuiltin) continue;
                LookupConstant(dev, e.item, p.id - kDx9NotBuiltin, v);
            }
            SetPixelConstant(dev, p.reg, v);
        }
    }
    // Time: eight hours of the run's clock (a replay's recorded time), in seconds.
    float now = static_cast<float>(static_cast<double>(TimeGetRunFileTime() % 288000000000ull) * 1e-7);
    // The value stays below 28800, where neighbouring floats are about 0.002 seconds apart; a
    // clock that was not wrapped would lose precision as it grew.
    float time[4] = {now, now, now, now};
    SetVertexConstant(dev, b[GrcTime], time);
    // Texture and bump matrices.
    const GrDdiCallbacks& cb = Dx9Callbacks();
    // The selector and flag arrays below hold seven stages.
    uint32_t stages = out.coordCount < 7 ? out.coordCount : 7;
    if ((out.passFlags & 0x800) && stages && cb.DdiGetModelTextureMatrices) {
        int32_t selectors[7];
        uint32_t flags[7];
        for (uint32_t i = 0; i < stages; ++i) {
            selectors[i] = static_cast<int32_t>(out.transformWords[i]);
            flags[i] = out.coordWords[i] & 0x10000;
        }
        const float* mats = cb.DdiGetModelTextureMatrices(e.item->modelId, stages, selectors, flags);
        for (uint32_t i = 0; mats && i < stages; ++i) {
            // Selector -1 means no matrix for this stage. The returned array still has a place for
            // it, since it is indexed by stage.
            if (selectors[i] == -1) continue;
            DxMatrixTranspose(t, mats + i * 16);
            SetVertexConstants(dev, b[GrcTexTrans0 + i], t, 4);
        }
    }
    if ((out.passFlags & 0x400) && stages && cb.DdiGetModelBumpMatrices) {
        int32_t selectors[7];
        for (uint32_t i = 0; i < stages; ++i) selectors[i] = static_cast<int32_t>(out.transformWords[i]);
        const float* bump = cb.DdiGetModelBumpMatrices(e.item->modelId, stages, selectors);
        for (uint32_t i = 0; bump && i < stages; ++i) {
            // -1 has all bits set, 0x100 included, so it needs its own test.
            if (selectors[i] == -1 || !(selectors[i] & 0x100)) continue;
            DxDrawBumpStates(dev->device, i, bump + i * 4, kSource);
        }
    }
}

// The state of one entry and its draw; false when the entry is not drawn.
bool DrawEntry(Dx9Device* dev, const Entry& e, uint32_t pass, const Dx9PassOutputs& out) {
    Dx9DrawState& s = dev->draw;
    // Vertices that carry their own diffuse colour are not lit, even if the program asks for
    // lighting.
    bool lit = (e.program->implFlags & 0x80000) && !(e.fvf & D3DFVF_DIFFUSE);
    SelectLights(dev, e.item, lit);
    if (!Dx9SetupVertexShader(dev, e.program->implId, e.item->materialFlags, pass, e.fvf, s.dirCount,
                              s.pointCount, static_cast<const Dx9MaterialConstant*>(e.item->constants),
                              e.item->constants ? e.item->constantCount : 0, s.builtin))
        return false; // no vertex shader the driver takes: this instance is not drawn
    if (lit) SetLightConstants(dev);
    // Pass flag 0x4 writes no colour at all and wins over 0x8, which writes alpha only (8);
    // otherwise all four channels are written (15).
    uint32_t colorWrite = (out.passFlags & 0x4) ? 0u : (out.passFlags & 0x8) ? 8u : 15u;
    if (colorWrite != s.colorWrite) {
        s.colorWrite = colorWrite;
        dev->device->SetRenderState(D3DRS_COLORWRITEENABLE, colorWrite);
    }
    uint32_t f = e.program->implFlags;
    if (f & 0x60000) {
        // Flag 0x40000 forces a zero factor even when 0x20000 is also set; 0x20000 alone uses the
        // instance colour. With neither flag the previous factor stays in place.
        uint32_t factor = (f & 0x40000) ? 0u : e.item->color;
        if (factor != s.textureFactor) {
            s.textureFactor = factor;
            dev->device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
        }
    }
    // Fog needs the fog value of the vertex shader: a precompiled program that writes none (the
    // terrain's) is drawn without fog, not with whatever fog value the previous shader left.
    DxDrawFogStates(dev->device, e.item->materialFlags | (dev->hazeOn && dev->vertexFog ? 0u : 0x100u),
                    dev->msType != 0, &s.fogWord, kSource);
    DepthStates(dev, e, pass, out.passFlags);
    Constants(dev, e, out);
    // The draw.
    DxBufferBindVertices(dev, e.vertices);
    uint32_t firstVertex = 0, vertexCount = 0;
    // Several allocations can share a buffer, so the draw starts at this allocation's own first
    // vertex.
    DxBufferGetRange(e.vertices, &firstVertex, &vertexCount);
    HRESULT hr;
    if (e.indices) {
        DxBufferBindIndices(dev, e.indices);
        uint32_t firstIndex = 0, indexCount = 0;
        DxBufferGetRange(e.indices, &firstIndex, &indexCount);
        // The first vertex is added to each index by Direct3D, so indices stay relative to the
        // allocation. 36 indices make 12 triangles.
        hr = dev->device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(firstVertex), 0, e.vertexCount,
                                               firstIndex, indexCount / 3);
    } else {
        hr = dev->device->DrawPrimitive(D3DPT_TRIANGLELIST, firstVertex, vertexCount / 3);
    }
    // The entry still counts as drawn; the walk in Dx9DrawBatch tests for a requested rebuild and
    // stops there.
    if (hr == D3DERR_DRIVERINTERNALERROR) Dx9DevRequestRebuild(dev);
    return true;
}

} // namespace

// Gets a model's transform rows from the installed provider, or from the renderer when none is
// set. The count is always written, and a count of zero gives null whatever pointer came back.
const float* DxDrawModelRows(uint32_t modelId, uint32_t slot, uint32_t* count) {
    *count = 0;
    const float* rows = g_modelRows ? g_modelRows(modelId, slot, count) : DdiGetModelTransformRows(modelId, slot, count);
    if (*count == 0) return nullptr;
    return rows;
}

// Applies to the whole process; passing null restores the renderer's own rows.
void DxDrawSetModelRows(DxModelRowsProc proc) { g_modelRows = proc; }

// ---- Entry points -------------------------------------------------------------------------------

void Dx9DrawResetState(Dx9Device* dev) {
    Dx9DrawState& s = dev->draw;
    std::memset(&s, 0, sizeof s);
    s.camera[3] = 1.0f;
    // No colour mask is all ones, so the first draw always sends one. For the texture factor all
    // ones is also Direct3D's default, opaque white.
    s.colorWrite = s.textureFactor = kNone;
    s.zFunc = D3DCMP_LESSEQUAL;
    s.zWrite = 1;
    s.zEnable = 1;
    s.snapshot = kNone;
    for (uint32_t& slot : s.dirSlots) slot = kNone;
    for (uint32_t& slot : s.pointSlots) slot = kNone;
    // Until a shader setup fills the table, vertex constants addressed through it are ignored.
    for (uint32_t& r : s.builtin) r = kNone;
}

// Overwrites one light slot, which later lit draws read when their mask names it.
uint32_t Dx9LightSet(Dx9Device* dev, const GrDdiLight* light) {
    // The renderer hands out 32 slots.
    ED_ASSERT(light->slot < 32, kSource, 240);
    float w[12];
    std::memcpy(w, light->words, sizeof w);
    Dx9LightSlot& s = dev->lights[light->slot];
    // Word 0 is an integer and is read from the original words, not from the float copy.
    // SelectLights takes 0 as directional and 1 as point.
    s.type = light->words[0];
    std::memcpy(s.vector, w + 7, 12);
    // Colours arrive blue, green, red.
    s.diffuse[0] = w[3];
    s.diffuse[1] = w[2];
    s.diffuse[2] = w[1];
    s.diffuse[3] = 0.0f;
    s.ambient[0] = w[6];
    s.ambient[1] = w[5];
    s.ambient[2] = w[4];
    s.ambient[3] = 0.0f;
    float end = w[11];
    s.attenuation = 32.0f / end;
    // The cap keeps the square of the range, at most 1e38, within what a float can hold.
    s.range = end > 1e19f ? 1e19f : end;
    return GrDdiOk;
}

// Draws one batch from start to finish. The scene is opened before the uploads, and a lost device
// ends the call before any of them.
uint32_t Dx9DrawBatch(Dx9Device* dev, const GrDdiDrawBatchRecord* batch) {
    ED_ASSERT(dev->device, kSource, 100);
    if (!dev->device) return GrDdiNoDevice;
    uint32_t result = Dx9DevBeginScene(dev);
    if (result) return result;
    if (dev->lost) return GrDdiDeviceLost;
    Dx9DrawState& s = dev->draw;
    uint32_t ambient;
    std::memcpy(&ambient, &batch->ambient, 4);
    SetRs(dev, D3DRS_AMBIENT, ambient, &s.ambient, 110);
    int32_t first = BuildItems(dev, batch);
    // An empty batch is a success.
    if (first < 0) return GrDdiOk;
    // An upload may have asked for a rebuild, in which case nothing is drawn from the buffers.
    if (dev->rebuildRequested) return GrDdiInternal;

    dev->batchOpen = 1;
    DxDrawCounts counts;
    // Shared by the callbacks below: the pass callback fills it and the entry callback reads it,
    // so it holds the current pass only.
    Dx9PassOutputs out{};
    DxDrawWalkPasses(
        g_entries, first, [](const Entry& run, const Entry& e) { return e.program == run.program; },
        [&](const Entry& e, uint32_t pass, bool* lastPass) {
            uint32_t last = 1;
            // Cleared for each pass so that nothing from the previous one carries over.
            out = Dx9PassOutputs{};
            if (!Dx9DrawMaterialPass(dev, e.program->implId, pass, &out, &last)) return false;
            *lastPass = last != 0;
            return true;
        },
        [&](Entry& e, bool newPass, uint32_t pass) {
            if (!e.vertices) return;
            counts.Step(
                s, e, newPass, pass, [&] { SetupTextures(dev, e, out); }, [&] { return DrawEntry(dev, e, pass, out); });
        },
        [dev] { return dev->lost || dev->rebuildRequested; });

    // Bindings are released together with their cached copies. If only one side were cleared, the
    // next batch could skip a bind it needs.
    dev->device->SetStreamSource(0, nullptr, 0, 0);
    dev->device->SetIndices(nullptr);
    dev->boundVertices = nullptr;
    dev->boundIndices = nullptr;
    dev->boundStride = 0;
    dev->batchOpen = 0;
    Dx9TextureUnbindAll(dev);
    dev->device->SetPixelShader(nullptr);
    dev->device->SetVertexShader(nullptr);
    dev->pixelShader = nullptr;
    dev->vertexShader = nullptr;
    s.textureSet = nullptr;
    // Forces the next batch to fetch its camera again, even under the same snapshot id.
    s.snapshot = kNone;
    s.program = nullptr;
    counts.Report(Dx9Callbacks());
    return dev->rebuildRequested ? GrDdiInternal : GrDdiOk;
}
