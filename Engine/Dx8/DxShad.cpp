// DxShad: the vertex shaders of the Direct3D 8 back end and their constants: the key, the vertex
// declaration, the choice of a shader through the last entry and two hash tables (by key, by
// vertex program), creation with fewer lights when the driver refuses a program, the staging
// array of 96 registers that built-in constant values are written into, uploads in runs
// through the vertex-constant cache, the pixel shaders of pixel programs and their constants,
// and the release of programs' shaders.
#include "Engine/Dx8/DxLocal.h"
#include "Engine/Dx8/DxLocalTest.h"
#include "Engine/Dx8/DxShadAsm.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstddef>
#include <cstdio>
#include <new>

namespace IDx8 {

// Turns a draw's key into a bound vertex shader and feeds the constants that shader asks for.
// DxShaderKeyBuild makes the key, DxVertexShaderSelect finds or creates its entry and remembers it
// as the last one, and DxUploadVertexConstants then walks that entry's map, so selection must come
// before upload. Values come from the staging array, the instance's records or the renderer's
// device constants. Pixel programs follow the same path with one entry per program id. The shader
// state also remembers which handles are bound, so repeated draws send nothing.
struct DxVertexShaderEntry {
    Array<uint32_t> map; // pairs (constant id, register), sorted by register
    uint32_t setFlags;
    DWORD handle;
    uint32_t undrawable; // even the simplest form was refused: its draws are skipped
    uint32_t writesFog;  // the shader writes oFog (a linked program may not)
    DxShaderKey key;
    Array<uint32_t> tokens;
    HashLink byKey;
    HashLink byProgram;
};

namespace {

constexpr char kSource[] = "DxShad";
constexpr uint32_t kStagedRegisters = 96;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kRunLimit = 15;

// Keys are hashed and compared as raw bytes, so every field counts: two draws that differ in one
// light count have two entries.
struct ByKey {
    using Key = DxShaderKey;
    static uint32_t HashOf(const Key& k) { return HashBytes(&k, sizeof k); }
    static bool Matches(const DxVertexShaderEntry& e, const Key& k) { return MemCompare(&e.key, &k, sizeof k) == 0; }
};
// Many entries can share one program, since the key also holds the vertex format, lights and haze.
// This table finds them all when the program is released.
struct ByProgram {
    using Key = uint32_t;
    static uint32_t HashOf(const Key& k) { return HashKey(k); }
    static bool Matches(const DxVertexShaderEntry& e, const Key& k) { return e.key.program == k; }
};

// A release empties the entry but keeps it allocated for the next use of the id; only
// DxShaderDestroy frees it.
struct DxPixelShaderEntry {
    DWORD handle; // 0: not created
    Array<uint32_t> map;
};

} // namespace

struct DxShaderState {
    Hash<DxVertexShaderEntry, ByKey> byKey;
    Hash<DxVertexShaderEntry, ByProgram> byProgram;
    DxVertexShaderEntry* last = nullptr;
    // The handle the device is taken to hold, 0 when unknown. It is kept apart from the last entry
    // because an FVF code can replace the shader while the entry stays current.
    DWORD bound = 0;
    Array<DxPixelShaderEntry*> pixel; // by pixel program id
    DWORD boundPixel = 0;
    DxShaderState() {
        // The tables link entries through members inside them, hence the offsets; an entry must
        // leave both tables before its memory goes.
        byKey.Init(static_cast<uint32_t>(offsetof(DxVertexShaderEntry, byKey)), 8);
        byProgram.Init(static_cast<uint32_t>(offsetof(DxVertexShaderEntry, byProgram)), 8);
    }
};

namespace {

// Built on first use. DxShaderDestroy nulls the pointer, so a later call builds a fresh state.
DxShaderState* State(DxDevice* dev) {
    if (!dev->shaders) {
        void* mem = MemAlloc(sizeof(DxShaderState), 0, kSource, 60);
        dev->shaders = new (mem) DxShaderState;
    }
    return dev->shaders;
}

void FreeEntry(DxShaderState* s, DxVertexShaderEntry* e) {
    s->byKey.Remove(e);
    // Only entries with a vertex program were added to this table.
    if (s->byProgram.Contains(e)) s->byProgram.Remove(e);
    // The next select compares its key with the last entry first and would otherwise read freed
    // memory.
    if (s->last == e) s->last = nullptr;
    e->~DxVertexShaderEntry();
    MemFree(e);
}

void DeleteVertexShader(DxDevice* dev, DxShaderState* s, DxVertexShaderEntry* e) {
    if (e->handle) {
        // The entry is freed even when there is no device left to delete the shader from.
        if (dev->device) dev->device->DeleteVertexShader(e->handle);
        if (s->bound == e->handle) s->bound = 0;
    }
    FreeEntry(s, e);
}

uint32_t RegisterName(const char* name, uint32_t registers) {
    const GrDdiCallbacks& cb = DxCallbacks();
    return cb.GrMaterialConstantRegister ? cb.GrMaterialConstantRegister(name, registers) : 0;
}

// The value of constant id n for an upload: staged below 96, else the instance's record, else
// the renderer's device constant, else zero.
void ConstantValue(DxDevice* dev, uint32_t id, const DxConstantRecords& records, float* out) {
    // Ids share one number space: 0 to 95 are staging registers, and from 96 on they are material
    // constants. Id 100 therefore looks for record id 4, then for the fifth device constant.
    if (id < kStagedRegisters) {
        if (id < dev->staging.Count()) MemCopy(out, dev->staging[id].v, 16);
        else MemZero(out, 16);
        return;
    }
    uint32_t want = id - kStagedRegisters;
    // Records {u32 id, 4 floats} sorted by id: binary search.
    uint32_t lo = 0, hi = records.count;
    const auto* base = static_cast<const uint8_t*>(records.data);
    while (lo < hi) {
        // A record takes 20 bytes, the id in the first 4 and the value in the other 16. The copy
        // avoids assuming the data is aligned.
        uint32_t mid = (lo + hi) / 2;
        uint32_t rid;
        MemCopy(&rid, base + mid * 20, 4);
        if (rid == want) {
            MemCopy(out, base + mid * 20 + 4, 16);
            return;
        }
        if (rid < want) lo = mid + 1;
        else hi = mid;
    }
    const GrDdiCallbacks& cb = DxCallbacks();
    uint32_t count = 0;
    const float* values = nullptr;
    if (cb.DdiDeviceGetConstants) cb.DdiDeviceGetConstants(dev->slot, &count, &values);
    if (values && want < count) MemCopy(out, values + want * 4, 16);
    else MemZero(out, 16);
}

void LogRefusedKey(const DxShaderKey& k) {
    LogPrintfA(2, "Error creating shader: 0x%x fvf, %u dir lights, %u point lights, haze mode: %u, dual light: %s, "
                  "skinned: %s",
               k.fvf, k.dirLights, k.pointLights, k.hazeMode, k.secondColor ? "on" : "off",
               (k.fvf & 0xE) == 6 ? "true" : "false");
    char line[7 * 28 + 1];
    uint32_t at = 0;
    for (uint32_t i = 0; i < 7; ++i) {
        // An item takes at most 24 characters, so seven need 168 and fit the 197 bytes.
        int n = std::snprintf(line + at, sizeof line - at, "[0x%x 0x%x] ", k.texSource[i], k.texTransform[i]);
        if (n > 0) at += static_cast<uint32_t>(n) < sizeof line - at ? static_cast<uint32_t>(n) : 0;
    }
    LogPrintfA(2, "%s", line);
}

// Makes the entry's shader; fewer lights while the driver refuses it.
void CreateEntry(DxDevice* dev, DxVertexShaderEntry* e, uint32_t textureFlag) {
    Array<uint32_t> decl;
    DxVertexDeclBuild(dev, e->key.fvf, &decl);
    // Lights are taken from a copy. The entry keeps the key that was asked for, so the next draw
    // with it finds the reduced shader instead of trying again.
    DxShaderKey work = e->key;
    DxProgramSource program{};
    const DxProgramSource* source = nullptr;
    if (work.program != kNone) {
        const GrDdiCallbacks& cb = DxCallbacks();
        if (cb.DdiVertexProgramGet)
            cb.DdiVertexProgramGet(work.program, &program.byteSize, &program.words, &program.nameCount,
                                   &program.names);
        source = &program;
    }
    HRESULT hr = E_FAIL;
    // Point lights go first, then directional ones down to one. A key with 2 directional and 1
    // point light is tried as 2/1, 2/0 and 1/0 before it is given up.
    for (;;) {
        if (DxShadAsmBuildVertex(dev->adapter.caps, work, textureFlag, source, &RegisterName, &e->tokens, &e->map,
                                 &e->setFlags)) {
            DWORD handle = 0;
            hr = dev->device->CreateVertexShader(reinterpret_cast<const DWORD*>(&decl[0]),
                                                 reinterpret_cast<const DWORD*>(&e->tokens[0]), &handle, 0);
            if (SUCCEEDED(hr)) {
                e->handle = handle;
                e->writesFog = DxTokensWriteFog(&e->tokens[0], e->tokens.Count()) ? 1 : 0;
                return;
            }
        } else {
            hr = E_FAIL; // a refused program is handled like a refused shader
        }
        // Drops what the refused attempt left before the next one builds into the same arrays.
        e->tokens.Truncate(0);
        e->map.Truncate(0);
        if (work.pointLights > 0) --work.pointLights;
        else if (work.dirLights > 1) --work.dirLights;
        else break;
    }
    // Even the simplest form was refused: said once, and the key's draws are skipped from now.
    LogRefusedKey(work);
    // The entry is still stored, so later draws with this key fail at once without asking the
    // driver again.
    e->undrawable = 1;
    e->setFlags = 0;
}

} // namespace

DxShaderKey DxShaderKeyBuild(const DxDevice* dev, uint32_t fvf, uint32_t materialFlags, bool materialState,
                             uint32_t dirLights, uint32_t pointLights, const uint32_t* sources, const uint32_t* flags,
                             uint32_t stageCount, uint32_t programId) {
    DxShaderKey k{};
    k.secondColor = (materialFlags & 0x800) ? 1 : 0;
    k.fvf = fvf;
    // 2 means no haze, which also covers draws without a material state; 1 is height haze and 0 is
    // plain haze.
    k.hazeMode = (!dev->hazeOn || !materialState) ? 2 : dev->heightHazeOn ? 1 : 0;
    k.dirLights = dirLights;
    k.pointLights = pointLights;
    k.farPlane = (materialFlags & 0x8000) ? 1 : 0;
    // One record fewer than the stage count is copied, at most 7: a count of 3 copies records 0
    // and 1. The other places get their own index and no transform, so equal draws give equal
    // keys.
    uint32_t copied = stageCount > 1 ? stageCount - 1 : 0;
    if (copied > 7) copied = 7;
    for (uint32_t i = 0; i < 7; ++i) {
        k.texSource[i] = i < copied && sources ? sources[i] : i;
        k.texTransform[i] = i < copied && flags ? flags[i] : 0;
    }
    k.program = programId;
    // Vertices without normals cannot be lit. Clearing the light fields lets such draws share one
    // shader whatever lights are on.
    if (!(fvf & D3DFVF_NORMAL)) k.secondColor = k.dirLights = k.pointLights = 0;
    return k;
}

// Writes the declaration tokens in the order the elements lie in the vertex. FVF 0x212 gives the
// stream, position in v0, normal in v3, two coordinate sets in v7 and v8, and the end token.
void DxVertexDeclBuild(const DxDevice* dev, uint32_t fvf, Array<uint32_t>* out) {
    out->Truncate(0);
    out->Add(0x20000000); // stream 0
    out->Add(0x40020000); // v0: three floats
    uint32_t position = fvf & 0xE;
    ED_ASSERT(position == 2 || position == 6, kSource, 200);
    // The blend indices go to v2, as UBYTE4 where the device accepts it and as D3DCOLOR otherwise.
    // DxShaderReset stages a different scale for each.
    if (position != 2) out->Add((dev->adapter.caps & DxCapsUbyte4) ? 0x40050002u : 0x40040002u);
    if (fvf & D3DFVF_NORMAL) out->Add(0x40020003);
    if (fvf & D3DFVF_DIFFUSE) out->Add(0x40040005);
    uint32_t sets = fvf >> 8 & 0xF;
    for (uint32_t i = 0; i < sets; ++i) out->Add(0x40010007 + i);
    out->Add(0xFFFFFFFF);
}

bool DxVertexShaderSelect(DxDevice* dev, const DxShaderKey& key, uint32_t textureFlag, uint32_t* setFlags) {
    DxShaderState* s = State(dev);
    // Consecutive draws often share a key, and this comparison spares them the hash lookup.
    DxVertexShaderEntry* e = s->last;
    if (!e || MemCompare(&e->key, &key, sizeof key) != 0) {
        e = s->byKey.Find(key);
        if (!e) {
            void* mem = MemAlloc(sizeof(DxVertexShaderEntry), 0, kSource, 300);
            MemZero(mem, sizeof(DxVertexShaderEntry));
            e = new (mem) DxVertexShaderEntry;
            e->key = key;
            CreateEntry(dev, e, textureFlag);
            s->byKey.Add(e, ByKey::HashOf(key));
            // Only linked programs are reported to the renderer as resident and listed for release
            // by program.
            if (key.program != kNone) {
                s->byProgram.Add(e, ByProgram::HashOf(key.program));
                const GrDdiCallbacks& cb = DxCallbacks();
                if (cb.DdiObjectResident) cb.DdiObjectResident(dev->slot, 10, key.program);
            }
        }
    }
    // Set for an undrawable entry too: the fog query and the constant upload read it and then do
    // nothing.
    s->last = e;
    *setFlags = e->setFlags;
    if (e->undrawable) return false;
    if (e->handle != s->bound) {
        DxCheckResult(dev->device->SetVertexShader(e->handle), kSource, 330);
        s->bound = e->handle;
    }
    return true;
}

// Answers for the last selected entry, so it must follow the select of the same draw.
bool DxVertexShaderWritesFog(DxDevice* dev) {
    const DxVertexShaderEntry* e = State(dev)->last;
    return e && !e->undrawable && e->writesFog;
}

void DxUploadVertexConstants(DxDevice* dev, const DxConstantRecords& records) {
    DxShaderState* s = State(dev);
    const DxVertexShaderEntry* e = s->last;
    if (!e || e->undrawable) return;
    float run[kRunLimit][4];
    uint32_t first = 0, n = 0;
    // The map is sorted by register, so neighbours are gathered into one call. Registers 0, 1, 2,
    // 5 go out as a run of three and a run of one; a gap or 15 gathered registers ends a run.
    for (uint32_t i = 0; i + 1 < e->map.Count(); i += 2) {
        uint32_t id = e->map[i], reg = e->map[i + 1];
        ED_ASSERT(reg < kStagedRegisters, kSource, 400);
        if (n && (reg != first + n || n == kRunLimit)) {
            DxDevSetVertexConstants(dev, first, n, run[0]);
            n = 0;
        }
        if (n == 0) first = reg;
        ConstantValue(dev, id, records, run[n]);
        ++n;
    }
    // The loop sends a run only when the next register does not fit it, so the last one is still
    // waiting here.
    if (n) DxDevSetVertexConstants(dev, first, n, run[0]);
}

uint32_t DxSetPixelProgram(DxDevice* dev, uint32_t programId) {
    DxShaderState* s = State(dev);
    DWORD handle = 0;
    if (programId != kNone) {
        // A 0 returned here or below leaves the bound pixel shader as it was.
        if (!(dev->adapter.caps & DxCapsPixelShader11)) return 0;
        if (programId >= s->pixel.Count()) s->pixel.Extend(programId + 1, true);
        DxPixelShaderEntry*& p = s->pixel[programId];
        if (!p) {
            void* mem = MemAlloc(sizeof(DxPixelShaderEntry), 0, kSource, 500);
            MemZero(mem, sizeof(DxPixelShaderEntry));
            p = new (mem) DxPixelShaderEntry;
        }
        if (!p->handle) {
            DxProgramSource program{};
            const GrDdiCallbacks& cb = DxCallbacks();
            if (cb.DdiPixelProgramGet)
                cb.DdiPixelProgramGet(programId, &program.byteSize, &program.words, &program.nameCount,
                                      &program.names);
            Array<uint32_t> tokens;
            // A failure is not remembered, unlike for vertex shaders: the handle stays 0 and the
            // next call links the program again.
            if (!DxShadAsmLinkPixel(program, &RegisterName, &tokens, &p->map)) return 0;
            DWORD made = 0;
            if (FAILED(dev->device->CreatePixelShader(reinterpret_cast<const DWORD*>(&tokens[0]), &made))) {
                p->map.Truncate(0);
                return 0;
            }
            p->handle = made;
            if (cb.DdiObjectResident) cb.DdiObjectResident(dev->slot, 9, programId);
        }
        handle = p->handle;
    }
    // With no program the handle is 0, which switches the device back to its texture stages.
    if (handle != s->boundPixel) {
        DxCheckResult(dev->device->SetPixelShader(handle), kSource, 530);
        s->boundPixel = handle;
    }
    return 1;
}

void DxUploadPixelConstants(DxDevice* dev, uint32_t materialFlags, uint32_t programId,
                            const DxConstantRecords& records) {
    if (!(materialFlags & 0x10000000) || programId == kNone) return;
    DxShaderState* s = State(dev);
    // DxSetPixelProgram must have run for this id first, since it creates the entry and its map.
    ED_ASSERT(programId < s->pixel.Count() && s->pixel[programId], kSource, 600);
    const DxPixelShaderEntry* p = s->pixel[programId];
    for (uint32_t i = 0; i + 1 < p->map.Count(); i += 2) {
        uint32_t reg = p->map[i + 1];
        // The pixel-constant cache has 8 registers.
        ED_ASSERT(reg <= 7, kSource, 610);
        float v[4];
        ConstantValue(dev, p->map[i], records, v);
        DxDevSetPixelConstant(dev, reg, v);
    }
}

// Writes the staging array only. The values reach the device when DxUploadVertexConstants finds
// their ids in the selected shader's map.
void DxStageConstant(DxDevice* dev, uint32_t first, uint32_t count, const float* values) {
    ED_ASSERT(count == 1 || count == 3 || count == 4, kSource, 100);
    if (first + count > dev->staging.Count()) dev->staging.Extend(first + count, true);
    MemCopy(dev->staging[first].v, values, count * 16);
}

void DxShaderReset(DxDevice* dev) {
    DxStateToDefaults(dev);
    MemZero(dev->psConstants, sizeof dev->psConstants);
    if (dev->staging.Count() < kStagedRegisters) dev->staging.Extend(kStagedRegisters, true);
    const float zhot[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A D3DCOLOR element reaches the shader divided by 255, a UBYTE4 one as it is. Index 2 becomes
    // 2 * 3 = 6 or 2 / 255 * 768 = about 6.02, the same whole number.
    const float scale = (dev->adapter.caps & DxCapsUbyte4) ? 3.0f : 768.0f;
    const float blend[4] = {scale, scale, scale, scale};
    DxStageConstant(dev, 71, 1, zhot);
    DxStageConstant(dev, 72, 1, half);
    DxStageConstant(dev, 73, 1, one);
    DxStageConstant(dev, 74, 1, blend);
    DxStageConstant(dev, 70, 1, one);
}

void DxReleaseShaders(DxDevice* dev) {
    // Deleting an entry takes it out of the key table, so the loop asks for the first one until
    // none is left.
    if (DxShaderState* s = dev->shaders) {
        while (DxVertexShaderEntry* e = s->byKey.First()) DeleteVertexShader(dev, s, e);
        for (uint32_t i = 0; i < s->pixel.Count(); ++i) DxReleasePixelShader(dev, i);
        s->last = nullptr;
        s->bound = 0;
        s->boundPixel = 0;
    }
    DxReleaseAllPasses(dev);
    MemZero(dev->psConstants, sizeof dev->psConstants);
    MemZero(dev->vsConstants, sizeof dev->vsConstants);
}

void DxShaderDestroy(DxDevice* dev) {
    // Must come first: it deletes the device's shaders through the entries freed below.
    DxReleaseShaders(dev);
    if (DxShaderState* s = dev->shaders) {
        for (uint32_t i = 0; i < s->pixel.Count(); ++i) {
            if (DxPixelShaderEntry* p = s->pixel[i]) {
                // The entries were built by placement new in MemAlloc memory, so destructor and
                // release are separate calls.
                p->~DxPixelShaderEntry();
                MemFree(p);
            }
        }
        s->~DxShaderState();
        MemFree(s);
        dev->shaders = nullptr;
    }
}

void DxReleasePixelShader(DxDevice* dev, uint32_t programId) {
    DxShaderState* s = dev->shaders;
    if (!s || programId >= s->pixel.Count() || !s->pixel[programId]) return;
    DxPixelShaderEntry* p = s->pixel[programId];
    if (p->handle) {
        if (dev->device) dev->device->DeletePixelShader(p->handle);
        if (s->boundPixel == p->handle) s->boundPixel = 0;
        p->handle = 0;
    }
    // The next DxSetPixelProgram for this id links into the same map.
    p->map.Truncate(0);
}

// Deletes one entry per round, because a program has an entry for each key it was drawn with.
void DxReleaseVertexShaders(DxDevice* dev, uint32_t programId) {
    DxShaderState* s = dev->shaders;
    if (!s) return;
    while (DxVertexShaderEntry* e = s->byProgram.Find(programId)) DeleteVertexShader(dev, s, e);
}

// Keeps the last entry, so the next draw with the same key skips the lookup but binds its shader
// again.
void DxShaderForgetVertex(DxDevice* dev) { State(dev)->bound = 0; }

// Counts undrawable entries too, as they stay in the key table.
uint32_t DxShaderEntryCount(const DxDevice* dev) {
    uint32_t n = 0;
    if (dev->shaders)
        for (DxVertexShaderEntry* e = dev->shaders->byKey.First(); e; e = dev->shaders->byKey.Next(e)) ++n;
    return n;
}

} // namespace IDx8
