// DxDrawShare: what the draw batches of both back ends share: the work list (instances in batch
// order, grouped by vertex format inside each state group) and the walk over it, run by run and
// pass by pass. Each back end keeps its own entry record, uploads and per-entry state.
//
// A translation unit includes its back end's Direct3D header before this one.
//
// An entry record has at least: `program` (the program record), `fvf` (its vertex format word)
// and `next` (int32_t, -1 at the end of the list).
//
// Threads: the back end's owner thread only; the work lists are process-wide and not reentrant.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Dx9/DxShare.h"
#include "Engine/Gr/GrDdi.h"

#include <cstdint>
#include <cstring>

// A model's transform-slot matrices, read straight from the renderer (DdiGetModelTransformRows):
// count matrices of three rows of four floats, the translation in the fourth column, the form
// bone registers take. The pointer stays valid until the next read. Null with count 0 when the
// slot holds none.
const float* DxDrawModelRows(uint32_t modelId, uint32_t slot, uint32_t* count);

// The first of those matrices as the 4 x 4 row-vector world matrix (the rows with (0, 0, 0, 1)
// appended, transposed): the translation moves to the fourth row.
inline void DxRowsToWorld(const float* rows, float world[16]) {
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 3; ++c) world[r * 4 + c] = rows[c * 4 + r];
        world[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

// Entries of one group, chained by vertex format: up to three formats keep their own chains, the
// fourth and later share the last.
template <class Entry>
struct DxDrawChains {
    Array<Entry>* entries;
    uint32_t fvf[4];
    int32_t head[4], tail[4];
    int32_t listTail = -1;
    int32_t first = -1;
    explicit DxDrawChains(Array<Entry>* list) : entries(list) { Clear(); }
    void Clear() {
        for (int i = 0; i < 4; ++i) {
            fvf[i] = 0;
            head[i] = tail[i] = -1;
        }
    }
    void Add(int32_t e, uint32_t format) {
        int slot = 3;
        for (int i = 0; i < 3; ++i) {
            if (head[i] < 0 || fvf[i] == format) {
                slot = i;
                break;
            }
        }
        fvf[slot] = format;
        if (head[slot] < 0) head[slot] = e;
        else (*entries)[static_cast<uint32_t>(tail[slot])].next = e;
        tail[slot] = e;
        (*entries)[static_cast<uint32_t>(e)].next = -1;
    }
    void Close() {
        for (int i = 0; i < 4; ++i) {
            if (head[i] < 0) continue;
            if (listTail < 0) first = head[i];
            else (*entries)[static_cast<uint32_t>(listTail)].next = head[i];
            listTail = tail[i];
        }
        Clear();
    }
};

// Builds the work list of a batch: make(code, item, program record, texture-set record) uploads
// one instance and returns its entry. The index of the first entry to draw, -1 for none.
template <class Entry, class Make>
int32_t DxDrawBuildList(const GrDdiDrawBatchRecord* batch, Array<Entry>* entries, const char* source, Make make) {
    entries->SetStep(256);
    entries->Truncate(0);
    DxDrawChains<Entry> chains(entries);
    const auto* pos = reinterpret_cast<const uint8_t*>(batch) + batch->h.size;
    const auto* end = reinterpret_cast<const uint8_t*>(batch) + batch->batchSize;
    const GrDdiMaterialRecord* program = nullptr;
    const GrDdiDepthGroupRecord* textureSet = nullptr;
    uint32_t group = 0;
    while (pos + sizeof(GrDdiCommand) <= end) {
        const auto* h = reinterpret_cast<const GrDdiCommand*>(pos);
        uint32_t size = h->size;
        if (size < sizeof(GrDdiCommand) || size > static_cast<uint64_t>(end - pos)) {
            LogPrintfA(2, "%s: bad sub-record size %u in a draw batch\n", source, size);
            break;
        }
        pos += size;
        if (h->code == GrDdiCmdMaterial && size >= sizeof(GrDdiMaterialRecord)) {
            program = reinterpret_cast<const GrDdiMaterialRecord*>(h);
            continue;
        }
        if (h->code == GrDdiCmdDepthGroup && size >= sizeof(GrDdiDepthGroupRecord)) {
            textureSet = reinterpret_cast<const GrDdiDepthGroupRecord*>(h);
            continue;
        }
        if ((h->code != GrDdiCmdDrawDynamic && h->code != GrDdiCmdDrawStatic) || size < sizeof(GrDdiDrawPartRecord))
            continue;
        const auto* item = reinterpret_cast<const GrDdiDrawPartRecord*>(h);
        if (item->stateGroup != group) {
            chains.Close();
            group = item->stateGroup;
        }
        ED_ASSERT(program && textureSet, source, 200);
        int32_t index = static_cast<int32_t>(entries->Add(make(h->code, item, program, textureSet))) - 1;
        chains.Add(index, (*entries)[static_cast<uint32_t>(index)].fvf);
    }
    chains.Close();
    return chains.first;
}

// Walks the list run by run: a run is consecutive entries that sameRun(run's first, entry) keeps
// together; every pass of the run's material is drawn over the whole run before the next run.
// applyPass(entry, pass, &last) applies a pass (false: the material cannot be drawn, its
// entries are skipped one by one); draw(entry, newPass, pass) draws one entry; stop() ends the
// walk early.
template <class Entry, class SameRun, class ApplyPass, class Draw, class Stop>
void DxDrawWalkPasses(Array<Entry>& entries, int32_t first, SameRun sameRun, ApplyPass applyPass, Draw draw,
                      Stop stop) {
    int32_t runFirst = -1;
    uint32_t pass = 0;
    bool lastPass = true;
    int32_t at = first;
    for (;;) {
        if (stop()) break;
        bool newPass = false;
        if (at < 0 || runFirst < 0 ||
            !sameRun(entries[static_cast<uint32_t>(runFirst)], entries[static_cast<uint32_t>(at)])) {
            newPass = true;
            if (lastPass) {
                if (at < 0) break;
                pass = 0;
                runFirst = at;
            } else {
                at = runFirst;
                ++pass;
            }
            bool last = true;
            if (!applyPass(entries[static_cast<uint32_t>(at)], pass, &last)) {
                // An undrawable material skips its entries one by one.
                lastPass = true;
                runFirst = -1;
                at = entries[static_cast<uint32_t>(at)].next;
                continue;
            }
            lastPass = last;
        }
        Entry& e = entries[static_cast<uint32_t>(at)];
        at = e.next;
        draw(e, newPass, pass);
    }
}

// The texture ids of a pass's n stages from the entry's texture list: a stage's index into the
// list (kDxNoStageTexture: none) becomes the list's id; an index past the list is logged under
// the back end's name and leaves its stage without a texture.
constexpr uint32_t kDxNoStageTexture = 0xFFFFFFFFu;
inline void DxDrawStageTextures(const GrDdiCallbacks& cb, uint32_t textureListId, const uint32_t* indices, uint32_t n,
                                uint32_t* stages, const char* name) {
    const uint32_t* ids = nullptr;
    uint32_t count = cb.DdiTextureListGetIds ? cb.DdiTextureListGetIds(textureListId, &ids) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t k = indices[i];
        if (k == kDxNoStageTexture) {
            stages[i] = kDxNoStageTexture;
        } else if (k >= count) {
            // A pass may name a texture the material does not have.
            LogPrintfA(2, "%s: texture %u of a set of %u\n", name, k, count);
            stages[i] = kDxNoStageTexture;
        } else {
            stages[i] = ids[k];
        }
    }
}

// What a batch counts for the renderer's performance figures: entries drawn (figure 2), material
// set-ups (6) and pass set-ups (7).
struct DxDrawCounts {
    uint32_t draws = 0, materialSetups = 0, passSetups = 0;
    // One entry of the walk: its pass's textures set up again (setUp()) when the pass is new or
    // the entry's texture set or pass differs from the state's (textureSet, pass), then the
    // entry drawn (draw(): true when it was).
    template <class State, class Entry, class SetUp, class Draw>
    void Step(State& s, const Entry& e, bool newPass, uint32_t pass, SetUp setUp, Draw draw) {
        if (newPass || e.textureSet != s.textureSet || pass != s.pass) {
            s.textureSet = e.textureSet;
            s.pass = pass;
            setUp();
            ++passSetups;
            if (pass == 0) ++materialSetups;
        }
        if (draw()) ++draws;
    }
    void Report(const GrDdiCallbacks& cb) const {
        if (!cb.DdiPerfAdd) return;
        cb.DdiPerfAdd(2, draws);
        cb.DdiPerfAdd(6, materialSetups);
        cb.DdiPerfAdd(7, passSetups);
    }
};

// Fog and antialiasing from a draw word (draw flags, 0x100 added while haze is off): sent when
// the bits differ from the cached word.
template <class Device>
void DxDrawFogStates(Device* device, uint32_t word, bool multisampled, uint32_t* cached, const char* source) {
    if (word == *cached) return;
    uint32_t changed = word ^ *cached;
    if (changed & 0x100) DxCheckResultIn(device->SetRenderState(D3DRS_FOGENABLE, !(word & 0x100)), source, 800);
    if ((changed & 0x200) && multisampled)
        DxCheckResultIn(device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, !(word & 0x200)), source, 801);
    *cached = word;
}

// An instance colour (0xAARRGGBB) as (red, green, blue, alpha) / 255.
inline void DxDrawColorToFloats(uint32_t c, float* out) {
    out[0] = static_cast<float>(c >> 16 & 0xFF) / 255.0f;
    out[1] = static_cast<float>(c >> 8 & 0xFF) / 255.0f;
    out[2] = static_cast<float>(c & 0xFF) / 255.0f;
    out[3] = static_cast<float>(c >> 24) / 255.0f;
}

// The four D3DTSS_BUMPENVMAT values of a stage, each kept within [-1, 1] (a value that is not
// a number becomes 0).
template <class Device>
void DxDrawBumpStates(Device* device, uint32_t stage, const float* four, const char* source) {
    for (uint32_t k = 0; k < 4; ++k) {
        float v = four[k];
        v = v >= -1.0f ? (v <= 1.0f ? v : 1.0f) : (v < -1.0f ? -1.0f : 0.0f);
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        DxCheckResultIn(device->SetTextureStageState(
                            stage, static_cast<D3DTEXTURESTAGESTATETYPE>(D3DTSS_BUMPENVMAT00 + k), bits),
                        source, 700);
    }
}
