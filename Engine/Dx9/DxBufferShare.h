// DxBufferShare: the buffer sub-allocator, the per-device geometry caches and the uploads of
// geosets and dynasets, written once for both back ends. Small allocations share pooled chunks,
// large ones get a chunk of their own; static copies are cached per renderer object (geoset
// indices, vertex-set vertices) until released, reclaimed or lost with the device; per-frame data
// (dynasets, CPU-skinned vertices, sorted indices) lives for one frame.
//
// The operations are templates over a back end's description `B`:
//
//   using Device, VertexBuffer, IndexBuffer;
//   static constexpr const char* kSource;
//   static constexpr uint32_t kChunkSize, kLargeAlloc;   pooled chunk size, own chunk from
//   const GrDdiCallbacks& Callbacks();
//   void RequestRebuild(Device*);
//   HRESULT CreateVertices(Device*, size, usage, pool, VertexBuffer**);
//   HRESULT CreateIndices(Device*, size, usage, pool, IndexBuffer**);
//   void Evict(Device*);                        after the first failed chunk creation
//   HRESULT Lock(VertexBuffer* / IndexBuffer*, offset, size, void**, flags);
//   HRESULT SetStream(Device*, VertexBuffer*, stride);
//   uint32_t OutputFormat(source GrFvf, format needs);  the GrFvf a geoset is uploaded in
//   bool SkinOnCpu(Device*, highest matrix index + 1);
//   uint32_t FvfFromGr(GrFvf), FvfStride(GrFvf);  a GrFvf the back end cannot map fails an assertion
//
// A translation unit includes its back end's Direct3D header before this one.
//
// Threads: the back end's owner thread only, no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Dx9/DxShare.h"
#include "Engine/Gr/GrDdi.h"

#include <new>

constexpr uint32_t DxBufferLiveMark = 0xBFFBB0F0u;
constexpr uint32_t DxBufferDeadMark = 0xDEADBEEFu;
constexpr uint32_t kDxNone = 0xFFFFFFFFu;
constexpr uint32_t kDxIdleFrames = 600;

// One sub-allocation of a chunk.
template <class VB, class IB>
struct DxBufferAllocOf {
    DxBufferChunkOf<VB, IB>* chunk; // null once its chunk has gone (the data must be uploaded again)
    uint32_t fvf;         // vertex format word of the vertices, 0 for indices
    uint32_t mark;        // DxBufferLiveMark while live
    uint32_t offset;
    uint32_t reserved;    // size plus the alignment gap in front of it
    uint32_t stride;
    uint32_t size;
    uint32_t ringIndex;   // position in the chunk's ring
    uint32_t allIndex;    // position in the manager's list of all allocations
    uint32_t frameIndex;  // position in the per-frame list, or kDxNone
};

template <class VB, class IB>
struct DxBufferChunkOf {
    IB* indices;
    VB* vertices;
    uint32_t used;  // fill mark
    uint32_t live;  // bytes reserved by live allocations
    uint32_t dynamic;
    uint32_t lastBind;
    uint32_t lastLock;
    uint32_t size;
    uint32_t lastLockFlags; // the flags of the latest lock (for diagnostics and tests)
    Array<DxBufferAllocOf<VB, IB>*> ring;
};

template <class VB, class IB>
struct DxBufferManagerOf {
    Array<DxBufferAllocOf<VB, IB>*> all;
    Array<DxBufferChunkOf<VB, IB>*> chunks;       // least recently bound first
    Array<DxBufferChunkOf<VB, IB>*> pooled[2];    // [0] indices, [1] vertices; newest first
    Array<DxBufferChunkOf<VB, IB>*> dedicated[2];
    Array<DxBufferAllocOf<VB, IB>*> frameList;
    uint32_t frame;
};

// A draw item as the uploads read it.
struct DxDrawItem {
    uint32_t modelId;
    uint32_t slot;        // the model's transform slot
    uint32_t geometryId;  // geoset or dynaset id
    uint32_t vertexSetId; // geoset items
    uint32_t snapshotId;
    uint32_t flags;       // 0x20000, 0x40000, 0x80000: sorted triangles
    uint32_t vertexCount; // written by the uploads
    uint32_t transformed; // dynaset items: set by the dynaset when it wrote world-space vertices
};

// What an upload gives the draw.
template <class Alloc>
struct DxUploadOf {
    Alloc* vertices;
    Alloc* indices;
    uint32_t fvf;         // the back end's vertex format word
    uint32_t transformed; // the vertices are in world space
    uint32_t vertexCount;
};

// Sorts triangles (three indices each) by their depth keys, farthest first; ties by ascending
// indices. flags picks the key: 0x20000 nearest corner, 0x40000 sum, 0x80000 farthest corner.
void DxBufferSortByDepth(uint32_t flags, const float* depths, uint32_t vertexCount, uint32_t indexCount,
                         uint16_t* indices);
// The highest matrix index + 1 of `count` vertices of a GrFvf with a matrix index (0 for none;
// an index of 0xFFFFFFFF saturates).
uint32_t DxBufferMaxMatrixPlusOne(const void* vertices, uint32_t count, uint32_t grFvf);
// Logs the first fault inside the renderer's output of a process.
void DxBufferLogOutputFault(bool dynamic, const char* what, const char* part, const void* dest, uint32_t size);
// The renderer's output steps under the exception guard; false on a fault.
bool DxBufferGuardedDynaset(const GrDdiCallbacks& cb, DxDrawItem* item, void* vertices, uint32_t grFvf,
                            uint32_t indexCount, uint16_t* indices, const GrMatrix* matrices);
bool DxBufferGuardedConvert(const GrDdiCallbacks& cb, void* dest, uint32_t destFvf, const void* source,
                            uint32_t sourceFvf, uint32_t count, const GrMatrix* matrices);
bool DxBufferGuardedCopy(void* dest, const void* source, uint32_t bytes);
// The triangle-sort scratch arrays (process-wide, not reentrant).
Array<float>& DxBufferSortDepths();
Array<uint16_t>& DxBufferSortIndices();

template <class B>
struct DxBuf {
    using Device = typename B::Device;
    using VB = typename B::VertexBuffer;
    using IB = typename B::IndexBuffer;
    using Alloc = DxBufferAllocOf<VB, IB>;
    using Chunk = DxBufferChunkOf<VB, IB>;
    using Manager = DxBufferManagerOf<VB, IB>;
    using Upload = DxUploadOf<Alloc>;
    using IndexEntry = DxIndexCacheEntryOf<Alloc>;
    using VertexEntry = DxVertexCacheEntryOf<Alloc>;
    static constexpr uint32_t kSortFlags = 0x20000 | 0x40000 | 0x80000;

    template <class T>
    static T* NewZeroed(uint32_t line) {
        void* mem = MemAlloc(sizeof(T), 0, B::kSource, static_cast<int>(line));
        MemZero(mem, sizeof(T));
        return new (mem) T;
    }
    template <class T>
    static void Delete(T* p) {
        p->~T();
        MemFree(p);
    }
    template <class T>
    static void RemoveValue(Array<T*>& a, T* v) {
        for (uint32_t i = 0; i < a.Count(); ++i) {
            if (a[i] == v) {
                a.RemoveAt(i);
                return;
            }
        }
    }

    static void CheckLive(const Alloc* a) { ED_ASSERT(a && a->mark == DxBufferLiveMark, B::kSource, 100); }

    static Manager* GetManager(Device* dev) {
        if (!dev->buffers) {
            dev->buffers = NewZeroed<Manager>(110);
            dev->buffers->frame = 1;
        }
        return dev->buffers;
    }

    // Detaches every allocation of the chunk's ring: they stay valid records without storage.
    static void DetachRing(Chunk* c) {
        for (Alloc* a : c->ring) {
            a->chunk = nullptr;
            a->ringIndex = kDxNone;
        }
        c->ring.Truncate(0);
    }

    static void DestroyChunk(Device* dev, Chunk* c) {
        Manager* m = dev->buffers;
        if (c->indices) c->indices->Release();
        if (c->vertices) c->vertices->Release();
        DetachRing(c);
        RemoveValue(m->chunks, c);
        for (int k = 0; k < 2; ++k) {
            RemoveValue(m->pooled[k], c);
            RemoveValue(m->dedicated[k], c);
        }
        if (dev->boundIndices == c) dev->boundIndices = nullptr;
        if (dev->boundVertices == c) dev->boundVertices = nullptr;
        Delete(c);
    }

    static Chunk* CreateChunk(Device* dev, bool vertices, uint32_t size, bool dynamic) {
        Manager* m = dev->buffers;
        Chunk* c = NewZeroed<Chunk>(200);
        c->size = size;
        c->dynamic = dynamic;
        c->lastBind = m->frame;
        DWORD usage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | (dev->softwareVp ? D3DUSAGE_SOFTWAREPROCESSING : 0);
        HRESULT hr = E_FAIL;
        for (int attempt = 0; attempt < 3; ++attempt) {
            D3DPOOL pool = attempt < 2 ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
            hr = vertices ? B::CreateVertices(dev, size, usage, pool, &c->vertices)
                          : B::CreateIndices(dev, size, usage, pool, &c->indices);
            if (SUCCEEDED(hr) || hr == D3DERR_DRIVERINTERNALERROR) break;
            if (attempt == 0) B::Evict(dev);
        }
        if (FAILED(hr)) {
            c->vertices = nullptr;
            c->indices = nullptr;
            Delete(c);
            if (hr == D3DERR_DRIVERINTERNALERROR) B::RequestRebuild(dev);
            else if (hr == E_OUTOFMEMORY) MemOutOfMemory(B::kSource, 230);
            return nullptr;
        }
        m->chunks.Add(c);
        return c;
    }

    static void JoinRing(Chunk* c, Alloc* a) {
        a->chunk = c;
        a->ringIndex = c->ring.Add(a) - 1;
    }

    static void LeaveRing(Alloc* a) {
        Chunk* c = a->chunk;
        if (!c) return;
        uint32_t i = a->ringIndex;
        ED_ASSERT(i < c->ring.Count() && c->ring[i] == a, B::kSource, 260);
        c->ring.RemoveAtSwap(i);
        if (i < c->ring.Count()) c->ring[i]->ringIndex = i;
        a->chunk = nullptr;
    }

    static void LeaveFrameList(Manager* m, Alloc* a) {
        uint32_t i = a->frameIndex;
        if (i == kDxNone) return;
        m->frameList.RemoveAtSwap(i);
        if (i < m->frameList.Count()) m->frameList[i]->frameIndex = i;
        a->frameIndex = kDxNone;
    }

    static void AddToFrameList(Manager* m, Alloc* a) {
        if (a->frameIndex == kDxNone) a->frameIndex = m->frameList.Add(a) - 1;
    }

    static Alloc* Allocate(Device* dev, bool vertices, uint32_t fvf, uint32_t stride, uint32_t count, bool dynamic) {
        Manager* m = GetManager(dev);
        uint64_t bytes = static_cast<uint64_t>(count) * stride;
        if (bytes == 0 || bytes > 0x7FFFFFFFu) return nullptr;
        auto size = static_cast<uint32_t>(bytes);
        Alloc* a = NewZeroed<Alloc>(300);
        a->mark = DxBufferLiveMark;
        a->fvf = fvf;
        a->stride = stride;
        a->size = size;
        a->frameIndex = kDxNone;
        a->ringIndex = kDxNone;
        int kind = vertices ? 1 : 0;
        if (size >= B::kLargeAlloc) {
            Chunk* c = CreateChunk(dev, vertices, size, dynamic);
            if (!c) {
                Delete(a);
                return nullptr;
            }
            m->dedicated[kind].Add(c);
            a->offset = 0;
            a->reserved = size;
            c->live = size;
            JoinRing(c, a);
        } else {
            Chunk* found = nullptr;
            uint32_t gap = 0;
            for (Chunk* c : m->pooled[kind]) {
                if (c->dynamic != static_cast<uint32_t>(dynamic)) continue;
                uint32_t g = (stride - c->used % stride) % stride;
                uint32_t room = c->size - c->used;
                if (size <= room && size + g <= room) {
                    found = c;
                    gap = g;
                    break;
                }
            }
            if (!found) {
                found = CreateChunk(dev, vertices, B::kChunkSize, dynamic);
                if (!found) {
                    Delete(a);
                    return nullptr;
                }
                m->pooled[kind].InsertAt(0, found);
                gap = 0;
            }
            a->offset = found->used + gap;
            a->reserved = size + gap;
            found->used += a->reserved;
            found->live += a->reserved;
            JoinRing(found, a);
        }
        a->allIndex = m->all.Add(a) - 1;
        if (dynamic) AddToFrameList(m, a);
        return a;
    }

    static Alloc* AllocVertices(Device* dev, uint32_t fvf, uint32_t stride, uint32_t count, uint32_t* outFvf,
                                bool dynamic) {
        ED_ASSERT(fvf != 0 && stride != 0, B::kSource, 400);
        Alloc* a = Allocate(dev, true, fvf, stride, count, dynamic);
        if (a && outFvf) *outFvf = fvf;
        return a;
    }

    static Alloc* AllocIndices(Device* dev, uint32_t count, bool dynamic) {
        return Allocate(dev, false, 0, 2, count, dynamic);
    }

    static void* Lock(Device* dev, Alloc* a) {
        CheckLive(a);
        Chunk* c = a->chunk;
        if (!c) return nullptr;
        DWORD flags;
        if (dev->adapter.quirks & 0x100) flags = 0;
        else if (c->dynamic && c->lastLock != dev->buffers->frame) flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
        else flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
        void* p = nullptr;
        HRESULT hr = c->vertices ? B::Lock(c->vertices, a->offset, a->size, &p, flags)
                                 : B::Lock(c->indices, a->offset, a->size, &p, flags);
        if (hr == D3DERR_DRIVERINTERNALERROR) {
            B::RequestRebuild(dev);
            return nullptr;
        }
        if (FAILED(hr)) return nullptr;
        c->lastLock = dev->buffers->frame;
        c->lastLockFlags = flags;
        return p;
    }

    static HRESULT Unlock(Alloc* a) {
        CheckLive(a);
        Chunk* c = a->chunk;
        if (!c) return D3DERR_INVALIDCALL;
        return c->vertices ? c->vertices->Unlock() : c->indices->Unlock();
    }

    static void Free(Device* dev, Alloc* a) {
        CheckLive(a);
        Manager* m = dev->buffers;
        ED_ASSERT(m, B::kSource, 500);
        if (Chunk* c = a->chunk) {
            if (a->reserved == c->size) {
                DestroyChunk(dev, c); // a dedicated chunk goes with its allocation
            } else {
                c->live -= a->reserved;
                LeaveRing(a);
            }
        }
        a->mark = DxBufferDeadMark;
        LeaveFrameList(m, a);
        uint32_t i = a->allIndex;
        ED_ASSERT(i < m->all.Count() && m->all[i] == a, B::kSource, 510);
        m->all.RemoveAtSwap(i);
        if (i < m->all.Count()) m->all[i]->allIndex = i;
        Delete(a);
    }

    static void FreeLater(Device* dev, Alloc* a) {
        CheckLive(a);
        AddToFrameList(dev->buffers, a);
    }

    static void Touch(Device* dev, Alloc* a) {
        Chunk* c = a->chunk;
        if (!c) return;
        Manager* m = dev->buffers;
        c->lastBind = m->frame;
        if (m->chunks.Last() != c) {
            RemoveValue(m->chunks, c);
            m->chunks.Add(c);
        }
    }

    static void GetRange(const Alloc* a, uint32_t* first, uint32_t* count) {
        CheckLive(a);
        ED_ASSERT(a->offset % a->stride == 0 && a->size % a->stride == 0, B::kSource, 600);
        *first = a->offset / a->stride;
        *count = a->size / a->stride;
    }

    static void BindVertices(Device* dev, Alloc* a) {
        CheckLive(a);
        ED_ASSERT(dev->buffers && a->chunk && a->chunk->vertices && a->fvf, B::kSource, 640);
        Touch(dev, a);
        if (dev->boundVertices != a->chunk || dev->boundStride != a->stride) {
            DxCheckResultIn(B::SetStream(dev, a->chunk->vertices, a->stride), B::kSource, 644);
            dev->boundVertices = a->chunk;
            dev->boundStride = a->stride;
        }
    }

    static void EndFrame(Device* dev) {
        Manager* m = dev->buffers;
        if (!m) return;
        while (!m->frameList.Empty()) Free(dev, m->frameList.Last());
        for (uint32_t i = 0; i < m->chunks.Count();) {
            Chunk* c = m->chunks[i];
            if (m->frame - c->lastBind > kDxIdleFrames) {
                DestroyChunk(dev, c); // removes it from the list
                continue;
            }
            if (c->dynamic) {
                c->used = c->live = 0;
            } else if (c->used > c->size / 4 * 3 && c->live < c->size / 4) {
                // Mostly free space behind the fill mark: start the chunk over; its remaining
                // allocations are uploaded again by their owners.
                DetachRing(c);
                c->used = c->live = 0;
                void* p = nullptr;
                if (c->vertices && SUCCEEDED(B::Lock(c->vertices, 0, 0, &p, D3DLOCK_DISCARD))) c->vertices->Unlock();
                if (c->indices && SUCCEEDED(B::Lock(c->indices, 0, 0, &p, D3DLOCK_DISCARD))) c->indices->Unlock();
                c->lastLockFlags = D3DLOCK_DISCARD;
            }
            ++i;
        }
        if (++m->frame == 0) m->frame = 1;
    }

    static void DestroyAll(Device* dev) {
        ED_ASSERT(!dev->batchOpen, B::kSource, 700);
        if (Manager* m = dev->buffers) {
            while (!m->chunks.Empty()) DestroyChunk(dev, m->chunks.Last());
            for (Alloc* a : m->all) {
                a->mark = DxBufferDeadMark;
                Delete(a);
            }
            Delete(m);
            dev->buffers = nullptr;
        }
        dev->indexCache.Release();
        dev->vertexCache.Release();
        dev->boundIndices = nullptr;
        dev->boundVertices = nullptr;
        dev->boundStride = 0;
        dev->boundFvf = 0;
    }

    static void ReleaseGeoset(Device* dev, uint32_t id) {
        if (id >= dev->indexCache.Count()) return;
        IndexEntry& e = dev->indexCache[id];
        if (e.alloc) FreeLater(dev, e.alloc);
        e = IndexEntry{};
    }

    static void ReleaseVertexSet(Device* dev, uint32_t id) {
        if (id >= dev->vertexCache.Count()) return;
        VertexEntry& e = dev->vertexCache[id];
        if (e.alloc) FreeLater(dev, e.alloc);
        e = VertexEntry{};
    }

    static bool OutputDynaset(Device* dev, DxDrawItem* item, Upload* out) {
        *out = Upload{};
        GetManager(dev);
        const GrDdiCallbacks& cb = B::Callbacks();
        uint32_t grFvf = cb.DdiDynasetGetFvf(item->geometryId);
        item->vertexCount = cb.DdiDynasetGetVertexCount(item->geometryId);
        out->vertexCount = item->vertexCount;
        out->fvf = B::FvfFromGr(grFvf);
        uint32_t stride = B::FvfStride(grFvf);
        if (item->vertexCount == 0) return false;
        out->vertices = AllocVertices(dev, out->fvf, stride, item->vertexCount, nullptr, true);
        void* vp = out->vertices ? Lock(dev, out->vertices) : nullptr;
        const GrMatrix* matrices =
            cb.DdiGetModelTransforms ? cb.DdiGetModelTransforms(item->modelId, item->slot) : nullptr;
        uint32_t indexCount = cb.DdiDynasetGetIndexCount(item->geometryId);
        void* ip = nullptr;
        if (indexCount) {
            out->indices = AllocIndices(dev, indexCount, true);
            ip = out->indices ? Lock(dev, out->indices) : nullptr;
        }
        bool ok = vp && (indexCount == 0 || ip);
        if (ok && !DxBufferGuardedDynaset(cb, item, vp, grFvf, indexCount, static_cast<uint16_t*>(ip), matrices)) {
            // Whatever the dynaset wrote before the fault is not drawn.
            DxBufferLogOutputFault(true, "dynaset", "vertices", vp, out->vertices->size);
            ok = false;
        }
        if (ip) Unlock(out->indices);
        if (vp) Unlock(out->vertices);
        out->transformed = item->transformed;
        return ok;
    }

    // The cached vertex copy of a vertex set, when it still has storage.
    static bool CachedVertices(Device* dev, uint32_t vertexSetId, Upload* out) {
        VertexEntry& v = dev->vertexCache[vertexSetId];
        if (!v.alloc) return false;
        CheckLive(v.alloc);
        ED_ASSERT(v.fvf != 0, B::kSource, 800);
        if (v.alloc->chunk) {
            out->vertices = v.alloc;
            out->fvf = v.fvf;
            out->transformed = v.transformed;
            return true;
        }
        FreeLater(dev, v.alloc);
        v.alloc = nullptr;
        v.fvf = v.transformed = 0;
        return false;
    }

    static bool CachedIndices(Device* dev, uint32_t geosetId, bool sorted, Upload* out) {
        IndexEntry& e = dev->indexCache[geosetId];
        if (!e.alloc) return false;
        CheckLive(e.alloc);
        ED_ASSERT(e.alloc->fvf == 0, B::kSource, 810);
        if (e.alloc->chunk && !sorted) {
            out->indices = e.alloc;
            out->vertexCount = e.vertexCount;
            return true;
        }
        FreeLater(dev, e.alloc);
        e = IndexEntry{};
        return false;
    }

    static bool UploadVertices(Device* dev, uint32_t needs, DxDrawItem* item, uint32_t geosetVertices, Upload* out,
                               bool* cpuSkinned) {
        const GrDdiCallbacks& cb = B::Callbacks();
        uint32_t setCount = 0, sourceFvf = 0;
        const void* source = cb.DdiVertexDataGet(item->vertexSetId, &setCount, &sourceFvf);
        uint32_t outFvf = B::OutputFormat(sourceFvf, needs);
        const GrMatrix* matrices = nullptr;
        if (outFvf & 0x2) {
            VertexEntry& v = dev->vertexCache[item->vertexSetId];
            // The highest matrix index in use, looked at once per vertex set.
            if (v.maxMatrixPlusOne == 0 && source)
                v.maxMatrixPlusOne = DxBufferMaxMatrixPlusOne(source, setCount, sourceFvf);
            if (B::SkinOnCpu(dev, v.maxMatrixPlusOne)) {
                *cpuSkinned = true;
                outFvf &= ~0x2u;
                matrices = cb.DdiGetModelTransforms ? cb.DdiGetModelTransforms(item->modelId, item->slot) : nullptr;
            }
        }
        uint32_t count = *cpuSkinned ? geosetVertices : setCount;
        uint32_t dxFvf = B::FvfFromGr(outFvf);
        Alloc* a = count ? AllocVertices(dev, dxFvf, B::FvfStride(outFvf), count, nullptr, *cpuSkinned) : nullptr;
        void* p = a ? Lock(dev, a) : nullptr;
        bool written = false;
        if (p) {
            written = DxBufferGuardedConvert(cb, p, outFvf, source, sourceFvf, count, matrices);
            if (!written) DxBufferLogOutputFault(*cpuSkinned, "geoset", "vertices", p, a->size);
            Unlock(a);
        }
        out->vertices = a;
        out->fvf = dxFvf;
        out->transformed = (sourceFvf & 0x2) && !(outFvf & 0x2);
        if (!written) {
            if (a) FreeLater(dev, a);
            out->vertices = nullptr;
            return false;
        }
        if (!*cpuSkinned) {
            if (cb.DdiObjectResident) cb.DdiObjectResident(dev->slot, 5, item->vertexSetId);
            VertexEntry& v = dev->vertexCache[item->vertexSetId];
            ED_ASSERT(v.alloc == nullptr, B::kSource, 860);
            v.alloc = a;
            v.fvf = dxFvf;
            v.transformed = out->transformed;
        }
        return true;
    }

    static bool UploadIndices(Device* dev, DxDrawItem* item, const uint16_t* indices, uint32_t indexCount,
                              uint32_t geosetVertices, bool sorted, Upload* out) {
        const GrDdiCallbacks& cb = B::Callbacks();
        const uint16_t* from = indices;
        if (sorted && indexCount >= 6 && indices) {
            Array<uint16_t>& scratch = DxBufferSortIndices();
            scratch.Truncate(0);
            scratch.Extend(indexCount, false);
            MemCopy(scratch.Data(), indices, indexCount * 2);
            uint32_t setCount = 0, sourceFvf = 0;
            const void* source = cb.DdiVertexDataGet(item->vertexSetId, &setCount, &sourceFvf);
            const float* planes = cb.DdiGetModelDepthPlanes
                                      ? cb.DdiGetModelDepthPlanes(item->snapshotId, item->modelId, item->slot)
                                      : nullptr;
            if (planes && cb.DdiFvfPlaneDistances && setCount) {
                Array<float>& depths = DxBufferSortDepths();
                if (depths.Count() < setCount) depths.Extend(setCount, true);
                cb.DdiFvfPlaneDistances(depths.Data(), source, sourceFvf, setCount, planes);
                DxBufferSortByDepth(item->flags, depths.Data(), setCount, indexCount, scratch.Data());
                from = scratch.Data();
            }
        }
        Alloc* a = indexCount && from ? AllocIndices(dev, indexCount, sorted) : nullptr;
        void* p = a ? Lock(dev, a) : nullptr;
        bool written = false;
        if (p) {
            written = DxBufferGuardedCopy(p, from, indexCount * 2);
            if (!written) DxBufferLogOutputFault(sorted, "geoset", "indices", p, a->size);
            Unlock(a);
        }
        out->indices = a;
        if (!written) {
            if (a) FreeLater(dev, a);
            out->indices = nullptr;
            return false;
        }
        if (!sorted) {
            if (cb.DdiObjectResident) cb.DdiObjectResident(dev->slot, 4, item->geometryId);
            IndexEntry& e = dev->indexCache[item->geometryId];
            e.alloc = a;
            e.vertexCount = geosetVertices;
        }
        return true;
    }

    static bool OutputGeoset(Device* dev, uint32_t needs, DxDrawItem* item, Upload* out) {
        *out = Upload{};
        GetManager(dev);
        const GrDdiCallbacks& cb = B::Callbacks();
        if (item->geometryId >= dev->indexCache.Count()) dev->indexCache.Extend(item->geometryId + 1, true);
        if (item->vertexSetId >= dev->vertexCache.Count()) dev->vertexCache.Extend(item->vertexSetId + 1, true);
        bool needVertices = !CachedVertices(dev, item->vertexSetId, out);
        bool sorted = (item->flags & kSortFlags) != 0;
        bool needIndices = !CachedIndices(dev, item->geometryId, sorted, out);
        uint32_t indexCount = 0, geosetVertices = out->vertexCount;
        const uint16_t* indices = nullptr;
        if (needVertices || needIndices) {
            indices = cb.DdiGeosetGetIndices(item->geometryId, &indexCount, &geosetVertices);
            out->vertexCount = geosetVertices;
        }
        item->vertexCount = out->vertexCount;
        bool ok = true;
        bool cpuSkinned = false;
        if (needVertices && !UploadVertices(dev, needs, item, geosetVertices, out, &cpuSkinned)) ok = false;
        if (needIndices && !UploadIndices(dev, item, indices, indexCount, geosetVertices, sorted, out)) ok = false;
        if (out->vertices && cb.DdiPerfAdd)
            cb.DdiPerfAdd(cpuSkinned ? 15 : 14, out->vertices->size / out->vertices->stride);
        return ok && out->vertices && out->indices;
    }
};
