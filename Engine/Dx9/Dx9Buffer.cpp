// Dx9Buffer: the buffer sub-allocator, the per-device geometry caches and the uploads of
// geosets and dynasets (CPU skinning and back-to-front triangle order included): what Direct3D 9
// does its own way around the shared buffer code, and the helpers both back ends call.
#include "Engine/Dx9/Dx9Buffer.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

namespace {

// Adapts the shared buffer template DxBuf to Direct3D 9 and adds the vertex and index helpers
// around it. Dx9BufApi supplies the device calls and the format and skinning choices, and the
// DxBuffer functions forward to that instance. Work that fills vertex or index memory goes through
// DxGuardCall, with its arguments packed in a struct. The sorter reorders triangles in place,
// using scratch arrays shared by the process. The format functions turn renderer format words into
// Direct3D ones, and what SetFVF cannot express is bound through declarations cached per device.
constexpr char kSource[] = "Dx9Buffer";
// The depth rules Key can apply: nearest corner, sum of the corners, farthest corner.
// DxBufferSortByDepth needs at least one of them.
constexpr uint32_t kSortFlags = 0x20000 | 0x40000 | 0x80000;

// Stays set once a fault is logged, so a fault that recurs with every draw cannot flood the log.
// Static and dynamic output share it.
bool g_outputFaultLogged;

// The output format of a vertex set for an item's format needs (renderer GrFvf words).
uint32_t OutputFormat(uint32_t source, uint32_t needs) {
    uint32_t out = source;
    // A set without color (0x8) gets a normal (0x4) instead.
    if ((needs & 0x80000) && !(source & 0x8)) out |= 0x4;
    if (needs & 0x100000) out |= 0x4;
    // The packed basis 0x40 replaces normal, tangent and binormal (0x34), because
    // DxFvfSetVertexFormat does not accept both together. Source 0x3D becomes 0x49, and the stride
    // falls from 52 to 28 bytes.
    if ((needs & 0x200000) && (!(source & 0x40) || (source & 0x34) == 0x34)) out = (out & ~0x34u) | 0x40;
    return out;
}

// DxGuardCall takes one function and one pointer, so the arguments travel in a struct on the
// caller's stack.
struct DynasetCall {
    const GrDdiCallbacks* cb;
    DxDrawItem* item;
    void* vertices;
    uint32_t grFvf;
    uint32_t indexCount;
    uint16_t* indices;
    const GrMatrix* matrices;
};

void DynasetSteps(void* arg) {
    // Besides the vertices and indices, the callback gets the address of the item's transformed
    // field to write to.
    auto* c = static_cast<DynasetCall*>(arg);
    c->cb->DdiDynasetOutput(c->item->vertexCount, c->vertices, c->grFvf, c->indexCount, c->indices,
                            c->item->geometryId, c->item->snapshotId, c->matrices, &c->item->transformed,
                            c->item->flags);
}

struct ConvertCall {
    const GrDdiCallbacks* cb;
    void* dest;
    uint32_t destFvf;
    const void* source;
    uint32_t sourceFvf;
    uint32_t count;
    const GrMatrix* matrices;
};

void ConvertSteps(void* arg) {
    auto* c = static_cast<ConvertCall*>(arg);
    c->cb->DdiFvfConvert(c->dest, c->destFvf, c->source, c->sourceFvf, c->count, c->matrices);
}

struct CopyCall {
    void* dest;
    const void* source;
    uint32_t bytes;
};

void CopySteps(void* arg) {
    auto* c = static_cast<CopyCall*>(arg);
    MemCopy(c->dest, c->source, c->bytes);
}

} // namespace

// ---- Helpers of both back ends ------------------------------------------------------------------

void DxBufferLogOutputFault(bool dynamic, const char* what, const char* part, const void* dest, uint32_t size) {
    if (g_outputFaultLogged) return;
    g_outputFaultLogged = true;
    // The address is cut to 32 bits to suit the format, so a 64-bit build logs its low half.
    LogPrintfA(2, "Exception while outputting %s %s %s to 0x%08x size %u.\n", dynamic ? "dynamic" : "static", what,
               part, static_cast<unsigned>(reinterpret_cast<uintptr_t>(dest)), size);
}

bool DxBufferGuardedDynaset(const GrDdiCallbacks& cb, DxDrawItem* item, void* vertices, uint32_t grFvf,
                            uint32_t indexCount, uint16_t* indices, const GrMatrix* matrices) {
    // The result is DxGuardCall's own, so the caller must test it before it uses the vertices or
    // indices.
    DynasetCall call{&cb, item, vertices, grFvf, indexCount, indices, matrices};
    return DxGuardCall(&DynasetSteps, &call);
}

bool DxBufferGuardedConvert(const GrDdiCallbacks& cb, void* dest, uint32_t destFvf, const void* source,
                            uint32_t sourceFvf, uint32_t count, const GrMatrix* matrices) {
    ConvertCall call{&cb, dest, destFvf, source, sourceFvf, count, matrices};
    return DxGuardCall(&ConvertSteps, &call);
}

bool DxBufferGuardedCopy(void* dest, const void* source, uint32_t bytes) {
    CopyCall call{dest, source, bytes};
    return DxGuardCall(&CopySteps, &call);
}

// One array for all callers: the depths hold only until the next caller fills it.
Array<float>& DxBufferSortDepths() {
    static Array<float> depths;
    return depths;
}

Array<uint16_t>& DxBufferSortIndices() {
    static Array<uint16_t> indices;
    return indices;
}

// Gives the number of matrices a vertex set needs: indices 0, 5 and 3 give 6, and an empty set
// gives 0. The format must have the index field 0x2, which is not checked here.
uint32_t DxBufferMaxMatrixPlusOne(const void* vertices, uint32_t count, uint32_t grFvf) {
    uint32_t stride = DxFvfStride(grFvf);
    // The index follows the 12-byte position when there is one, and all four of its bytes are read
    // as one number.
    uint32_t offset = (grFvf & 0x1) ? 12 : 0;
    uint32_t best = 0;
    const auto* p = static_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index;
        MemCopy(&index, p + static_cast<size_t>(i) * stride + offset, 4);
        if (index + 1 > best) best = index == 0xFFFFFFFFu ? 0xFFFFFFFFu : index + 1;
    }
    return best;
}

// ---- Direct3D 9 -------------------------------------------------------------------------------

struct Dx9BufApi {
    using Device = Dx9Device;
    using VertexBuffer = IDirect3DVertexBuffer9;
    using IndexBuffer = IDirect3DIndexBuffer9;
    static constexpr const char* kSource = "Dx9Buffer";
    static constexpr uint32_t kChunkSize = kDxChunkSize;
    static constexpr uint32_t kLargeAlloc = kDxLargeAlloc;

    static const GrDdiCallbacks& Callbacks() { return Dx9Callbacks(); }
    static void RequestRebuild(Dx9Device* dev) { Dx9DevRequestRebuild(dev); }
    static HRESULT CreateVertices(Dx9Device* dev, uint32_t size, DWORD usage, D3DPOOL pool,
                                  IDirect3DVertexBuffer9** out) {
        // The format argument is 0, so the buffer is not tied to one vertex format and can hold
        // sets of different strides.
        return dev->device->CreateVertexBuffer(size, usage, 0, pool, out, nullptr);
    }
    static HRESULT CreateIndices(Dx9Device* dev, uint32_t size, DWORD usage, D3DPOOL pool,
                                 IDirect3DIndexBuffer9** out) {
        // The 16-bit format matches the uint16_t indices used throughout.
        return dev->device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, pool, out, nullptr);
    }
    // Managed resources lose their video memory copies but keep those in system memory, so
    // Direct3D loads them again when they are next used.
    static void Evict(Dx9Device* dev) { dev->device->EvictManagedResources(); }
    template <class Buffer>
    static HRESULT Lock(Buffer* b, uint32_t offset, uint32_t size, void** p, DWORD flags) {
        return b->Lock(offset, size, p, flags);
    }
    static HRESULT SetStream(Dx9Device* dev, IDirect3DVertexBuffer9* vb, uint32_t stride) {
        // The stream starts at the beginning of the buffer, so a draw must reach its own vertices
        // through its vertex numbers.
        return dev->device->SetStreamSource(0, vb, 0, stride);
    }
    // The leading :: picks the function at the top of the file. Without it the member would call
    // itself for ever.
    static uint32_t OutputFormat(uint32_t source, uint32_t needs) { return ::OutputFormat(source, needs); }
    // Skinning stays on the shader unless the card cannot or the set uses more matrices than fit.
    static bool SkinOnCpu(Dx9Device* dev, uint32_t maxPlusOne) {
        // With room for 20 matrices, a highest index of 19 gives 20 and stays on the shader, while
        // 21 goes to the CPU.
        return (dev->adapter.quirks & 0x20000) || maxPlusOne > dev->boneMatrixCount;
    }
    static uint32_t FvfFromGr(uint32_t gr) { return DxFvfFromGrFvf(gr); }
    static uint32_t FvfStride(uint32_t gr) { return DxFvfStride(gr); }
};

using Buf = DxBuf<Dx9BufApi>;

DxBufferAlloc* DxBufferAllocVertices(Dx9Device* dev, uint32_t fvf, uint32_t stride, uint32_t count, uint32_t* outFvf,
                                     bool dynamic) {
    return Buf::AllocVertices(dev, fvf, stride, count, outFvf, dynamic);
}
DxBufferAlloc* DxBufferAllocIndices(Dx9Device* dev, uint32_t count, bool dynamic) {
    return Buf::AllocIndices(dev, count, dynamic);
}
void* DxBufferLock(Dx9Device* dev, DxBufferAlloc* a) { return Buf::Lock(dev, a); }
HRESULT DxBufferUnlock(DxBufferAlloc* a) { return Buf::Unlock(a); }
void DxBufferFree(Dx9Device* dev, DxBufferAlloc* a) { Buf::Free(dev, a); }
void DxBufferFreeLater(Dx9Device* dev, DxBufferAlloc* a) { Buf::FreeLater(dev, a); }
void DxBufferTouch(Dx9Device* dev, DxBufferAlloc* a) { Buf::Touch(dev, a); }
void DxBufferGetRange(const DxBufferAlloc* a, uint32_t* first, uint32_t* count) { Buf::GetRange(a, first, count); }
void DxBufferBindVertices(Dx9Device* dev, DxBufferAlloc* a) { Buf::BindVertices(dev, a); }
void DxBufferEndFrame(Dx9Device* dev) { Buf::EndFrame(dev); }
void DxBufferDestroyAll(Dx9Device* dev) { Buf::DestroyAll(dev); }
void DxBufferReleaseGeoset(Dx9Device* dev, uint32_t id) { Buf::ReleaseGeoset(dev, id); }
void DxBufferReleaseVertexSet(Dx9Device* dev, uint32_t id) { Buf::ReleaseVertexSet(dev, id); }
bool DxBufferOutputDynaset(Dx9Device* dev, Dx9DrawItem* item, Dx9Upload* out) {
    return Buf::OutputDynaset(dev, item, out);
}
bool DxBufferOutputGeoset(Dx9Device* dev, uint32_t needs, Dx9DrawItem* item, Dx9Upload* out) {
    return Buf::OutputGeoset(dev, needs, item, out);
}

void DxBufferBindIndices(Dx9Device* dev, DxBufferAlloc* a) {
    Buf::CheckLive(a);
    ED_ASSERT(dev->buffers, kSource, 620);
    // Touched even when the chunk is already bound, since the test below skips only the device
    // call.
    DxBufferTouch(dev, a);
    ED_ASSERT(a->chunk && a->chunk->indices, kSource, 622);
    // Allocations in one chunk share an index buffer, so drawing them in turn needs a single
    // SetIndices. Code that changes the device's index buffer elsewhere must keep boundIndices in
    // step.
    if (dev->boundIndices != a->chunk) {
        Dx9CheckResult(dev->device->SetIndices(a->chunk->indices), kSource, 624);
        dev->boundIndices = a->chunk;
    }
}

// ---- Triangle order ----------------------------------------------------------------------------

namespace {

// Carries the triangle's indices with its key, so the sort moves whole triangles and the index
// array can be overwritten afterwards.
struct SortKey {
    float key;
    uint16_t i[3];
};

float Key(uint32_t flags, const float* d, uint32_t n, const uint16_t* t) {
    // A corner whose index is outside the depth array counts as depth 0 and is not read.
    float a = t[0] < n ? d[t[0]] : 0.0f, b = t[1] < n ? d[t[1]] : 0.0f, c = t[2] < n ? d[t[2]] : 0.0f;
    // If several flags are set, 0x20000 wins, then 0x40000. Depths 2, 5 and 9 give 2 for the
    // nearest, 16 for the sum and 9 for the farthest. The sum orders triangles as their mean
    // would, without a division.
    if (flags & 0x20000) return a < b ? (a < c ? a : c) : (b < c ? b : c);
    if (flags & 0x40000) return a + b + c;
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}

// Farthest first; equal keys by ascending indices.
bool Before(const SortKey& x, const SortKey& y) {
    if (x.key != y.key) return x.key > y.key;
    // Quicksort does not keep equal keys in order, so the indices decide and the same input gives
    // the same result. Only triangles with identical indices compare as equal, and swapping those
    // changes nothing.
    if (x.i[0] != y.i[0]) return x.i[0] < y.i[0];
    if (x.i[1] != y.i[1]) return x.i[1] < y.i[1];
    return x.i[2] < y.i[2];
}

// Shared scratch space, so two sorts must not run at once.
Array<SortKey> g_keys;

} // namespace

void DxBufferSortByDepth(uint32_t flags, const float* depths, uint32_t vertexCount, uint32_t indexCount,
                         uint16_t* indices) {
    ED_ASSERT(flags & kSortFlags, kSource, 900);
    // Indices beyond the last whole triangle stay where they are: 8 indices make 2 triangles and
    // the last 2 are left alone. The quotient is at most 1431655765, so it fits the int32_t bounds
    // below.
    uint32_t n = indexCount / 3;
    if (n < 2) return;
    // Emptied first so that Extend yields n keys, not n more than the last call left.
    g_keys.Truncate(0);
    g_keys.Extend(n, false);
    SortKey* k = g_keys.Data();
    for (uint32_t t = 0; t < n; ++t) {
        k[t].i[0] = indices[t * 3];
        k[t].i[1] = indices[t * 3 + 1];
        k[t].i[2] = indices[t * 3 + 2];
        k[t].key = Key(flags, depths, vertexCount, k[t].i);
    }
    // Quicksort with an explicit stack: the larger part is stacked, the smaller sorted first.
    struct Range {
        int32_t lo, hi;
    };
    // The part sorted next holds at most half of the range, so no more than about 32 ranges can
    // wait, even for the largest n.
    Range stack[64];
    int top = 0;
    stack[top++] = {0, static_cast<int32_t>(n) - 1};
    while (top) {
        Range r = stack[--top];
        while (r.lo < r.hi) {
            // Up to 8 triangles are finished by insertion sort, and the break then goes on to the
            // next stacked range.
            if (r.hi - r.lo < 8) {
                for (int32_t a = r.lo + 1; a <= r.hi; ++a) {
                    SortKey v = k[a];
                    int32_t b = a - 1;
                    while (b >= r.lo && Before(v, k[b])) {
                        k[b + 1] = k[b];
                        --b;
                    }
                    k[b + 1] = v;
                }
                break;
            }
            // A copy, because the swaps below can move the pivot element. Taking the middle keeps
            // input that is already sorted from splitting badly.
            SortKey pivot = k[r.lo + (r.hi - r.lo) / 2];
            int32_t i = r.lo, j = r.hi;
            // The two scans need no bounds test: Before is false for equal elements, so the pivot,
            // and later the elements already swapped, stop them.
            while (i <= j) {
                while (Before(k[i], pivot)) ++i;
                while (Before(pivot, k[j])) --j;
                // When i and j meet, the element is swapped with itself so that both move on and
                // the loop ends.
                if (i <= j) {
                    SortKey t = k[i];
                    k[i] = k[j];
                    k[j] = t;
                    ++i;
                    --j;
                }
            }
            Range left{r.lo, j}, right{i, r.hi};
            // For the range 0 to 19 with j at 4 and i at 6, the left part (4 < 13) is sorted next
            // and the right one stacked. Element 5 is already in place.
            if (j - r.lo < r.hi - i) {
                stack[top++] = right;
                r = left;
            } else {
                stack[top++] = left;
                r = right;
            }
        }
    }
    // Corners keep their order within a triangle, so its winding does not change.
    for (uint32_t t = 0; t < n; ++t) {
        indices[t * 3] = k[t].i[0];
        indices[t * 3 + 1] = k[t].i[1];
        indices[t * 3 + 2] = k[t].i[2];
    }
}

// ---- Vertex formats ----------------------------------------------------------------------------

uint32_t DxFvfFromGrFvf(uint32_t gr) {
    struct Row {
        uint32_t gr, dx;
    };
    // Row 0x3 must come before 0x1, since matched bits are removed: 0x3 gives 0x8006, and the
    // position row no longer matches. The values 0x10000 to 0x40000 are markers for
    // DxFvfSetVertexFormat and must not reach SetFVF, which reads bits from 16 up as texture
    // coordinate sizes.
    static const Row kRows[] = {{0x3, 0x8006}, {0x1, 0x2},      {0x4, 0x10}, {0x10, 0x10000},
                                {0x20, 0x20000}, {0x8, 0x40}, {0x40, 0x40000}};
    uint32_t dx = 0;
    uint32_t rest = gr & 0xFF;
    for (const Row& r : kRows) {
        if ((rest & r.gr) == r.gr) {
            dx |= r.dx;
            rest &= ~r.gr;
        }
    }
    // Fails for low bits that no row took, such as 0x2 without 0x1.
    ED_ASSERT(rest == 0 && (gr & 0xFFFF0000u) == 0, "Dx9Fvf", 100);
    // Counts up to the highest set bit, so mask 0x5 gives 3 sets, not 2. Format 0x30D becomes
    // 0x252: position, normal, color and two sets.
    uint32_t sets = gr >> 8 & 0xFF;
    uint32_t n = 0;
    while (sets) {
        ++n;
        sets >>= 1;
    }
    return dx | n << 8;
}

// Must agree with the element sizes in CreateDeclaration, or the vertices would be read at wrong
// offsets. Format 0x30D takes 12 + 12 + 4 + 16 = 44 bytes.
uint32_t DxFvfStride(uint32_t gr) {
    uint32_t s = 0;
    if (gr & 0x1) s += 12;
    if (gr & 0x2) s += 4;
    if (gr & 0x4) s += 12;
    if (gr & 0x8) s += 4;
    if (gr & 0x10) s += 12;
    if (gr & 0x20) s += 12;
    if (gr & 0x40) s += 12;
    // Uses the highest set bit, as DxFvfFromGrFvf does, so a gap in the mask still takes up 8
    // bytes.
    uint32_t sets = gr >> 8 & 0xFF;
    uint32_t n = 0;
    while (sets) {
        ++n;
        sets >>= 1;
    }
    return s + 8 * n;
}

namespace {

IDirect3DVertexDeclaration9* CreateDeclaration(Dx9Device* dev, uint32_t fvf) {
    // The fullest case is 17 elements and the end mark: position, blend indices, three vectors,
    // color, three packed vectors and eight texture sets.
    D3DVERTEXELEMENT9 e[20];
    uint32_t k = 0;
    WORD offset = 0;
    // Each element starts where the last one ended, so the order of the add calls is the vertex
    // layout in memory.
    auto add = [&](BYTE type, BYTE usage, BYTE index, WORD bytes) {
        e[k++] = D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset = static_cast<WORD>(offset + bytes);
    };
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    // The indices take 4 bytes either way, but D3DCOLOR reaches the shader as fractions of 255
    // with red and blue exchanged, so a shader must match the type chosen here.
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1)
        add((dev->adapter.caps & 0x1000000) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0,
            4);
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & 0x10000) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (fvf & 0x20000) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    // Three packed vectors take 12 bytes instead of 36, and reach the shader as values from 0 to
    // 1.
    if (fvf & 0x40000) {
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    uint32_t sets = fvf >> 8 & 0xF;
    for (uint32_t s = 0; s < sets && s < 8; ++s) add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(s), 8);
    e[k] = D3DDECL_END();
    IDirect3DVertexDeclaration9* decl = nullptr;
    if (FAILED(dev->device->CreateVertexDeclaration(e, &decl))) return nullptr;
    return decl;
}

} // namespace

void DxFvfSetVertexFormat(Dx9Device* dev, uint32_t fvf) {
    // Without marker bits the word is a plain Direct3D format, and SetFVF needs no declaration.
    if (!(fvf & 0x70000)) {
        Dx9CheckResult(dev->device->SetFVF(fvf), "Dx9Fvf", 200);
        dev->boundFvf = fvf;
        return;
    }
    // The packed and the full vectors would claim the same usages, normal, tangent and binormal,
    // in one declaration.
    ED_ASSERT(!((fvf & 0x40000) && (fvf & (D3DFVF_NORMAL | 0x30000))), "Dx9Fvf", 210);
    IDirect3DVertexDeclaration9* decl = nullptr;
    for (const DxDeclEntry& d : dev->declarations)
        if (d.fvf == fvf) decl = d.decl;
    if (!decl) {
        decl = CreateDeclaration(dev, fvf);
        // On failure nothing is cached and boundFvf keeps its old value, so the next call tries
        // again.
        if (!decl) return;
        // The list owns the declaration until DxFvfReleaseDeclarations, so each marked format is
        // created once per device.
        dev->declarations.Add(DxDeclEntry{fvf, decl});
    }
    Dx9CheckResult(dev->device->SetVertexDeclaration(decl), "Dx9Fvf", 220);
    dev->boundFvf = fvf;
}

void DxFvfReleaseDeclarations(Dx9Device* dev) {
    for (DxDeclEntry& d : dev->declarations) DxReleaseAndNull(d.decl);
    dev->declarations.Release();
    // Cleared as well, so that it does not name a format whose declaration is gone.
    dev->boundFvf = 0;
}
