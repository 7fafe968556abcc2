// DxBuffer and DxFvf: vertex and index buffers of the Direct3D 8 back end: what Direct3D 8 does
// its own way around the shared buffer code, and its vertex formats.
#include "Engine/Dx8/DxLocal.h"

namespace IDx8 {

namespace {

// Fits Direct3D 8 to the shared buffer template DxBuf and offers the result as plain functions to
// the rest of the back end. Most of these functions forward to Buf, which gets its creating,
// locking and binding calls and its format rules from DxBufApi. Index binding is written out in
// full because Direct3D 8 takes the base vertex together with the index buffer. The format
// functions at the end turn the renderer's format bits into an FVF code and that code into a byte
// stride; DxBufApi passes the same conversions to the template.
constexpr char kSource[] = "DxBuffer";
constexpr uint32_t kTangentFrame = 0x70; // tangent, binormal, packed frame: no FVF code
constexpr uint32_t kMaxShaderMatrices = 7;
constexpr uint32_t kQuirkCpuSkinning = 0x10000; // the card skins badly on the vertex shader

} // namespace

struct DxBufApi {
    using Device = DxDevice;
    using VertexBuffer = IDirect3DVertexBuffer8;
    using IndexBuffer = IDirect3DIndexBuffer8;
    static constexpr const char* kSource = "DxBuffer";
    static constexpr uint32_t kChunkSize = kDxChunkSize;
    static constexpr uint32_t kLargeAlloc = kDxLargeAlloc;

    static const GrDdiCallbacks& Callbacks() { return DxCallbacks(); }
    static void RequestRebuild(DxDevice* dev) { DxDevRequestRebuild(dev); }
    static HRESULT CreateVertices(DxDevice* dev, uint32_t size, DWORD usage, D3DPOOL pool,
                                  IDirect3DVertexBuffer8** out) {
        // An FVF of 0 leaves the buffer without a fixed vertex format, so its contents are not
        // tied to one layout.
        return dev->device->CreateVertexBuffer(size, usage, 0, pool, out);
    }
    static HRESULT CreateIndices(DxDevice* dev, uint32_t size, DWORD usage, D3DPOOL pool, IDirect3DIndexBuffer8** out) {
        // Indices are 16 bits wide, so they count from the base vertex that DxBufferBindIndices
        // sets and not from the start of the buffer.
        return dev->device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, pool, out);
    }
    // A byte count of 0 tells Direct3D to discard all managed resources from video memory, not
    // none.
    static void Evict(DxDevice* dev) { dev->device->ResourceManagerDiscardBytes(0); }
    template <class Buffer>
    static HRESULT Lock(Buffer* b, uint32_t offset, uint32_t size, void** p, DWORD flags) {
        return b->Lock(offset, size, reinterpret_cast<BYTE**>(p), flags);
    }
    static HRESULT SetStream(DxDevice* dev, IDirect3DVertexBuffer8* vb, uint32_t stride) {
        return dev->device->SetStreamSource(0, vb, stride);
    }
    // The tangent frame is dropped; the normal rules of the format needs apply.
    static uint32_t OutputFormat(uint32_t source, uint32_t needs) {
        uint32_t out = source & ~kTangentFrame;
        // Need 0x80000 adds the normal (0x4) only when the source has no diffuse colour (0x8);
        // need 0x100000 adds it regardless. With needs 0x80000, source 0x71 becomes 0x5 but 0x79
        // becomes 0x9.
        if ((needs & 0x80000) && !(source & 0x8)) out |= 0x4;
        if (needs & 0x100000) out |= 0x4;
        return out;
    }
    // The real highest matrix index decides (not the last vertex's).
    static bool SkinOnCpu(DxDevice* dev, uint32_t maxPlusOne) {
        // The limit is inclusive: a highest matrix index of 6 gives maxPlusOne 7 and stays on the
        // shader, while index 7 gives 8 and moves the skinning to the CPU.
        bool shader = (dev->adapter.caps & DxCapsVertexShader) && !(dev->adapter.quirks & kQuirkCpuSkinning) &&
                      maxPlusOne <= kMaxShaderMatrices;
        return !shader;
    }
    static uint32_t FvfFromGr(uint32_t gr) { return DxFvfFromGrFvf(gr); }
    static uint32_t FvfStride(uint32_t gr) { return DxFvfStride(gr); }
};

using Buf = DxBuf<DxBufApi>;

DxBufferAlloc* DxBufferAllocVertices(DxDevice* dev, uint32_t fvf, uint32_t stride, uint32_t count, uint32_t* outFvf,
                                     bool dynamic) {
    return Buf::AllocVertices(dev, fvf, stride, count, outFvf, dynamic);
}
DxBufferAlloc* DxBufferAllocIndices(DxDevice* dev, uint32_t count, bool dynamic) {
    return Buf::AllocIndices(dev, count, dynamic);
}
void* DxBufferLock(DxDevice* dev, DxBufferAlloc* a) { return Buf::Lock(dev, a); }
HRESULT DxBufferUnlock(DxBufferAlloc* a) { return Buf::Unlock(a); }
void DxBufferFree(DxDevice* dev, DxBufferAlloc* a) { Buf::Free(dev, a); }
void DxBufferFreeLater(DxDevice* dev, DxBufferAlloc* a) { Buf::FreeLater(dev, a); }
void DxBufferGetRange(const DxBufferAlloc* a, uint32_t* first, uint32_t* count) { Buf::GetRange(a, first, count); }
void DxBufferBindVertices(DxDevice* dev, DxBufferAlloc* a) { Buf::BindVertices(dev, a); }
void DxBufferEndFrame(DxDevice* dev) { Buf::EndFrame(dev); }
void DxBufferDestroyAll(DxDevice* dev) { Buf::DestroyAll(dev); }
void DxBufferReleaseGeoset(DxDevice* dev, uint32_t id) { Buf::ReleaseGeoset(dev, id); }
void DxBufferReleaseVertexSet(DxDevice* dev, uint32_t id) { Buf::ReleaseVertexSet(dev, id); }
bool DxBufferOutputDynaset(DxDevice* dev, DxDrawItem* item, DxUpload* out) { return Buf::OutputDynaset(dev, item, out); }
bool DxBufferOutputGeoset(DxDevice* dev, uint32_t needs, DxDrawItem* item, DxUpload* out) {
    return Buf::OutputGeoset(dev, needs, item, out);
}

void DxBufferBindIndices(DxDevice* dev, DxBufferAlloc* indices, const DxBufferAlloc* vertices) {
    Buf::CheckLive(indices);
    Buf::CheckLive(vertices);
    ED_ASSERT(dev->buffers && indices->chunk && indices->chunk->indices, kSource, 622);
    // SetStreamSource has no byte offset here, so the start of the allocation must be a whole
    // number of vertices. Offset 640 with stride 32 gives base vertex 20; a remainder could not be
    // expressed.
    ED_ASSERT(vertices->offset % vertices->stride == 0, kSource, 623);
    Buf::Touch(dev, indices);
    DxCheckResult(dev->device->SetIndices(indices->chunk->indices, vertices->offset / vertices->stride), kSource, 624);
    // The chunk is recorded and not the allocation, because the chunk holds the index buffer that
    // was bound.
    dev->boundIndices = indices->chunk;
}

// ---- Vertex formats ----------------------------------------------------------------------------

uint32_t DxFvfFromGrFvf(uint32_t gr) {
    struct Row {
        uint32_t gr, dx;
    };
    // Row order matters: 0x3 must be tried before 0x1, or a skinned position would match as a
    // plain one and leave 0x2 over.
    static const Row kRows[] = {{0x3, D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4}, {0x1, D3DFVF_XYZ},
                                {0x4, D3DFVF_NORMAL}, {0x8, D3DFVF_DIFFUSE}};
    ED_ASSERT(!(gr & kTangentFrame), "DxFvf", 100);
    uint32_t dx = 0;
    uint32_t rest = gr & 0xFF;
    for (const Row& r : kRows) {
        if ((rest & r.gr) == r.gr) {
            dx |= r.dx;
            rest &= ~r.gr;
        }
    }
    // Each matched row removes its bits, so whatever is left has no FVF counterpart. A lone 0x2
    // fails here, as does any bit above the low 16.
    ED_ASSERT(rest == 0 && (gr & 0xFFFF0000u) == 0, "DxFvf", 101);
    uint32_t sets = gr >> 8 & 0xFF;
    uint32_t n = 0;
    // Counts up to the highest set bit, not the number of bits: 0x300 and 0x200 both give two
    // texture coordinate sets.
    while (sets) {
        ++n;
        sets >>= 1;
    }
    return dx | n << D3DFVF_TEXCOUNT_SHIFT;
}

uint32_t DxFvfCodeStride(uint32_t fvf) {
    uint32_t s = 0;
    uint32_t position = fvf & D3DFVF_POSITION_MASK;
    // XYZB1 is three floats plus one more 4-byte value, which the LASTBETA flag turns into four
    // index bytes without adding to the size.
    if (position == D3DFVF_XYZ) s += 12;
    else if (position == D3DFVF_XYZB1) s += 16;
    else ED_ASSERT(position == 0, "DxFvf", 200);
    if (fvf & D3DFVF_NORMAL) s += 12;
    if (fvf & D3DFVF_DIFFUSE) s += 4;
    // Bits outside this mask include the texture coordinate size bits, so the 8 bytes per set
    // below hold only for two-float coordinates. Format 0x30D has position, normal, diffuse and
    // two sets: 12 + 12 + 4 + 16 = 44 bytes.
    uint32_t known = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEXCOUNT_MASK |
                     D3DFVF_LASTBETA_UBYTE4;
    ED_ASSERT(!(fvf & ~known), "DxFvf", 201);
    return s + 8 * ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
}

uint32_t DxFvfStride(uint32_t grFvf) { return DxFvfCodeStride(DxFvfFromGrFvf(grFvf)); }

} // namespace IDx8
