// Dx9ShaderCache: the device's vertex shaders by request and its precompiled programs by
// content.
#include "Engine/Dx9/Dx9LocalTest.h"
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/DxShare.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Finds vertex shaders by request and precompiled programs by content, creating each when it is
// first asked for. A vertex request becomes a VertexKey; a hit returns the stored entry, while a
// miss fills a new one from the program in a slot or from the token generator, which is retried
// with simpler keys when a shader is refused. Programs are interned through a content hash,
// counted by reference and reached through slots that are reused once free. Hashes may collide, so
// candidates are compared in full. Dropping a program's last reference also removes the vertex
// entries built from it.
constexpr char kSource[] = "Dx9ShaderCache";

struct VertexKey {
    uint32_t key, fvf, slot, count;
    uint32_t words[8];
    // XOR ignores the order of the words: {1, 2} and {2, 1} both fold to 3. Only operator== tells
    // such keys apart, so a lookup has to walk the whole equal range.
    uint32_t Hash() const {
        uint32_t h = key ^ fvf ^ slot;
        for (uint32_t i = 0; i < count; ++i) h ^= words[i];
        return h;
    }
    bool operator==(const VertexKey& o) const {
        return key == o.key && fvf == o.fvf && slot == o.slot && count == o.count &&
               std::memcmp(words, o.words, count * 4) == 0;
    }
};

// Lives on the heap so that the map address handed to callers survives a rehash of the table. A
// null shader is a remembered refusal: the entry answers later requests without asking Direct3D
// again.
struct VertexEntry {
    VertexKey k;
    Dx9ConstantMap map;
    IDirect3DVertexShader9* shader = nullptr;
    uint32_t hash = 0;
    bool writesFog = true; // generated shaders write their fog; programs are looked at
};

// `data` is the cache's own copy of the record. `entries` points to vertex entries owned by the
// cache's `vertex` table, so that a release can find them.
struct Program {
    uint32_t refs = 0;
    std::vector<uint8_t> data;
    uint32_t slot = 0;
    uint32_t kind = 0; // 1 pixel, 0 vertex
    uint32_t hash = 0;
    Dx9ConstantMap map;
    bool mapBuilt = false;
    IDirect3DPixelShader9* pixel = nullptr;
    std::vector<VertexEntry*> entries;
};

// The parts of a program record (checked by the container reader before it gets here).
const uint8_t* Rel(const uint8_t* data, uint32_t at) { return data + at + LeLoadS32(data + at); }
uint32_t TokenCount(const uint8_t* d) { return LeLoad32(d + 8); }
// If the field at byte 12 holds 16, the tokens start at byte 12 + 16 = 28 of the record.
const uint8_t* Tokens(const uint8_t* d) { return Rel(d, 12); }
uint32_t ConstantCount(const uint8_t* d) { return LeLoad32(d + 16); }
const uint8_t* ConstantWords(const uint8_t* d) { return Rel(d, 20); }
const char* Name(const uint8_t* d, uint32_t i) {
    // Each table element counts from its own address, so its value is added to table + i * 4 and
    // not to the start of the table.
    const uint8_t* table = Rel(d, 24) + i * 4;
    return reinterpret_cast<const char*>(table + LeLoadS32(table));
}

// The base library's byte hash (HashBytes) carried on over several areas as one running value.
uint32_t RunningHash(uint32_t h, const void* data, size_t n) {
    const uint32_t* table = HashByteTable();
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h += table[p[i]] ^ table[h >> 24] ^ (h >> 6);
    return h;
}

// Covers tokens, constant words and names but not the offsets, so records laid out differently
// with equal content hash alike. HashBytes over no bytes supplies the starting value.
uint32_t ContentHash(const uint8_t* d) {
    uint32_t h = RunningHash(HashBytes(nullptr, 0), Tokens(d), TokenCount(d) * 4ull);
    h = RunningHash(h, ConstantWords(d), ConstantCount(d) * 4ull);
    for (uint32_t i = 0; i < ConstantCount(d); ++i) {
        const char* n = Name(d, i);
        // The + 1 takes in the terminating zero, so the names "ab", "c" and "a", "bc" give
        // different byte streams.
        h = RunningHash(h, n, std::strlen(n) + 1);
    }
    return h;
}

bool SameContent(const uint8_t* a, const uint8_t* b) {
    // The counts go first because the lengths below are taken from `a` alone and would not fit `b`
    // if they differed.
    if (TokenCount(a) != TokenCount(b) || ConstantCount(a) != ConstantCount(b)) return false;
    if (std::memcmp(Tokens(a), Tokens(b), TokenCount(a) * 4ull) != 0) return false;
    if (std::memcmp(ConstantWords(a), ConstantWords(b), ConstantCount(a) * 4ull) != 0) return false;
    for (uint32_t i = 0; i < ConstantCount(a); ++i)
        if (std::strcmp(Name(a, i), Name(b, i)) != 0) return false;
    return true;
}

void BuildProgramMap(const uint8_t* d, Dx9ConstantMap* map) {
    map->Truncate(0);
    const GrDdiCallbacks& cb = Dx9Callbacks();
    const uint8_t* words = ConstantWords(d);
    for (uint32_t i = 0; i < ConstantCount(d); ++i) {
        // The high half is the register count: 0x00030004 means three registers from c4. A name
        // that is not built in gets kDx9NotBuiltin plus the callback's answer, or kDx9NotBuiltin
        // itself when there is no callback.
        uint32_t reg = LeLoad32(words + i * 4);
        const char* name = Name(d, i);
        uint32_t id = Dx9FindBuiltinConstant(name);
        if (id == kDx9NotBuiltin)
            id = kDx9NotBuiltin + (cb.GrMaterialConstantRegister ? cb.GrMaterialConstantRegister(name, reg >> 16) : 0);
        map->Add(Dx9ConstantPair{id, reg});
    }
    std::sort(map->begin(), map->end(), [](const Dx9ConstantPair& a, const Dx9ConstantPair& b) { return a.id < b.id; });
}

void DestroyEntry(VertexEntry* e) {
    DxReleaseAndNull(e->shader);
    delete e;
}

} // namespace

// `vertex` and `programs` own their objects, while `slots` only points to them. A null slot is
// free and its number waits in `freeSlots`. `tokens` is the generator's output buffer, kept
// between calls to reuse its memory.
struct Dx9ShaderCache {
    Array<uint32_t> tokens;
    Dx9Device* dev;
    std::unordered_multimap<uint32_t, VertexEntry*> vertex;
    Array<Program*> slots;
    Array<uint32_t> freeSlots;
    std::unordered_multimap<uint32_t, Program*> programs[2]; // [kind]
};

Dx9ShaderCache* Dx9ShaderCacheCreate(Dx9Device* dev) {
    auto* c = new Dx9ShaderCache;
    c->dev = dev;
    return c;
}

namespace {

// Entries can share a hash, so the right one is found by its address. It leaves the table before
// it is deleted, or the table would keep a dangling pointer.
void RemoveEntry(Dx9ShaderCache* c, VertexEntry* e) {
    auto range = c->vertex.equal_range(e->hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == e) {
            c->vertex.erase(it);
            break;
        }
    }
    DestroyEntry(e);
}

// Expects the caller to have cleared the slot and removed the vertex entries already, as
// Dx9ReleaseProgram does.
void DestroyProgram(Dx9ShaderCache* c, Program* p) {
    ED_ASSERT(p->refs == 0, kSource, 200);
    auto range = c->programs[p->kind].equal_range(p->hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == p) {
            c->programs[p->kind].erase(it);
            break;
        }
    }
    DxReleaseAndNull(p->pixel);
    delete p;
}

} // namespace

void Dx9ShaderCacheDestroy(Dx9ShaderCache* c) {
    // Entries are destroyed directly because RemoveEntry would erase from the table being walked.
    // References still held on programs are not looked at.
    for (auto& kv : c->vertex) DestroyEntry(kv.second);
    c->vertex.clear();
    for (uint32_t kind : {1u, 0u}) {
        for (auto& kv : c->programs[kind]) {
            DxReleaseAndNull(kv.second->pixel);
            delete kv.second;
        }
        c->programs[kind].clear();
    }
    delete c;
}

IDirect3DVertexShader9* Dx9GetVertexShader(Dx9ShaderCache* c, const Dx9ConstantMap** map, uint32_t slot,
                                           uint32_t key, uint32_t fvf, uint32_t count, const uint32_t* words,
                                           uint32_t bones, bool* writesFog) {
    VertexKey k{};
    // A precompiled program is keyed by its slot alone, the other fields staying zero, so
    // differing formats or words still find its one entry.
    if (slot != kDx9NoProgram) {
        k.slot = slot;
    } else {
        ED_ASSERT(count <= 7, kSource, 300);
        k.key = key;
        k.fvf = fvf;
        k.slot = slot;
        k.count = count;
        if (count) std::memcpy(k.words, words, count * 4);
    }
    uint32_t hash = k.Hash();
    auto range = c->vertex.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->k == k) {
            *map = &it->second->map;
            if (writesFog) *writesFog = it->second->writesFog;
            return it->second->shader;
        }
    }
    auto* e = new VertexEntry;
    e->k = k;
    e->hash = hash;
    e->map.SetStep(64);
    c->vertex.emplace(hash, e);
    IDirect3DDevice9* d = c->dev->device;
    if (slot != kDx9NoProgram) {
        ED_ASSERT(slot < c->slots.Count() && c->slots[slot] && c->slots[slot]->kind == 0, kSource, 310);
        Program* p = c->slots[slot];
        p->entries.push_back(e);
        BuildProgramMap(p->data.data(), &e->map);
        // The record is a byte array, while the scan for fog writes takes an array of uint32_t,
        // hence the copy.
        std::vector<uint32_t> tokens(TokenCount(p->data.data()));
        if (!tokens.empty()) std::memcpy(tokens.data(), Tokens(p->data.data()), tokens.size() * 4);
        e->writesFog = Dx9TokensWriteFog(tokens.data(), uint32_t(tokens.size()));
        HRESULT hr = d->CreateVertexShader(reinterpret_cast<const DWORD*>(Tokens(p->data.data())), &e->shader);
        if (FAILED(hr)) {
            // Precompiled programs come from material files: a refusal is logged and the
            // material falls back to fixed function.
            LogPrintfA(2, "Precompiled vertex program refused, result = 0x%x\n", static_cast<unsigned>(hr));
            e->shader = nullptr;
        }
    } else {
        uint32_t asked = key;
        // Key 0x4A (haze mode 1, one point light, two directional lights) is tried as 0x4A, 0x42,
        // 0x41, 0x40 and 0x80. The entry keeps the key first asked for, so later requests for 0x4A
        // find the reduced shader at once.
        for (;;) {
            bool written = Dx9GenerateVertexShader(&c->tokens, &e->map, key, fvf, count, words, bones);
            if (written &&
                SUCCEEDED(d->CreateVertexShader(reinterpret_cast<const DWORD*>(c->tokens.Data()), &e->shader)))
                break;
            e->shader = nullptr;
            LogPrintfA(2, "Failed to create vertex shader, reducing complexity.\n");
            if (key & 0x38) {
                key -= 0x08;
            } else if (key & 0x7) {
                key -= 0x01;
            } else if ((key >> 6 & 3) == 2) {
                // Not even the simplest form: the request is marked undrawable (the entry keeps
                // no shader) and its draws are skipped.
                LogPrintfA(2, "Dx9ShaderCache: no vertex shader for key 0x%x, format 0x%x; its draws are skipped\n",
                           asked, fvf);
                // The last attempt may have left constants in the map, and without a shader there
                // is nothing to load them for.
                e->map.Truncate(0);
                break;
            } else {
                // Clears the light counts and bit 6 and sets bit 7, which is haze mode 2. The
                // flags from 0x100 up are kept.
                key = (key & ~0x7Fu) | 0x80u;
            }
        }
    }
    *map = &e->map;
    if (writesFog) *writesFog = e->writesFog;
    return e->shader;
}

bool Dx9TokensWriteFog(const uint32_t* tokens, uint32_t count) { return DxTokensWriteFog(tokens, count); }

uint32_t Dx9AddProgram(Dx9ShaderCache* c, const void* programData) {
    const auto* d = static_cast<const uint8_t*>(programData);
    ED_ASSERT(d && TokenCount(d) != 0, kSource, 400);
    // The version token tells the kind: vertex shaders start with 0xFFFE, such as 0xFFFE0101 for
    // vs_1_1, and pixel shaders with 0xFFFF.
    uint32_t kind = LeLoad32(Tokens(d)) >= 0xFFFF0000u ? 1 : 0;
    uint32_t hash = ContentHash(d);
    Program* p = nullptr;
    auto range = c->programs[kind].equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (SameContent(it->second->data.data(), d)) p = it->second;
    if (!p) {
        p = new Program;
        p->kind = kind;
        p->hash = hash;
        p->map.SetStep(64);
        // The size field leaves out the first 8 bytes, so a value of 100 means copying 108.
        p->data.assign(d, d + LeLoad32(d + 4) + 8);
        // The slot freed last is reused first; with none free the new number is one past the end
        // of the table.
        if (!c->freeSlots.Empty()) {
            p->slot = c->freeSlots.Last();
            c->freeSlots.RemoveLast();
        } else {
            p->slot = c->slots.Count();
        }
        if (c->slots.Count() <= p->slot) c->slots.Extend(p->slot + 1, true);
        c->slots[p->slot] = p;
        c->programs[kind].emplace(hash, p);
    }
    ++p->refs;
    return p->slot;
}

uint32_t Dx9ReleaseProgram(Dx9ShaderCache* c, uint32_t slot) {
    ED_ASSERT(slot < c->slots.Count() && c->slots[slot], kSource, 450);
    Program* p = c->slots[slot];
    ED_ASSERT(p->refs > 0, kSource, 451);
    if (p->refs == 1) {
        c->slots[slot] = nullptr;
        c->freeSlots.Add(slot);
        // These entries are keyed by slot number. If they stayed, the next program given this slot
        // would be answered with the old program's shader.
        for (VertexEntry* e : p->entries) RemoveEntry(c, e);
        p->entries.clear();
    }
    uint32_t left = --p->refs;
    if (left == 0) DestroyProgram(c, p);
    return left;
}

IDirect3DPixelShader9* Dx9GetPixelShader(Dx9ShaderCache* c, const Dx9ConstantMap** map, uint32_t slot) {
    ED_ASSERT(slot < c->slots.Count() && c->slots[slot], kSource, 500);
    Program* p = c->slots[slot];
    ED_ASSERT(p->kind == 1 && p->slot == slot, kSource, 501);
    // As long as creation leaves no shader, each call tries again; mapBuilt keeps those repeats
    // from rebuilding the map.
    if (!p->pixel) {
        c->dev->device->CreatePixelShader(reinterpret_cast<const DWORD*>(Tokens(p->data.data())), &p->pixel);
        if (!p->mapBuilt) {
            BuildProgramMap(p->data.data(), &p->map);
            p->mapBuilt = true;
        }
    }
    *map = &p->map;
    return p->pixel;
}

uint32_t Dx9ProgramContentHash(const void* programData) {
    return ContentHash(static_cast<const uint8_t*>(programData));
}

// A free slot or one out of range, kDx9NoProgram included, answers false instead of asserting.
bool Dx9ProgramIsKind(const Dx9ShaderCache* c, uint32_t slot, uint32_t kind) {
    return slot < c->slots.Count() && c->slots[slot] && c->slots[slot]->kind == kind;
}

uint32_t Dx9ShaderCacheVertexShaderCount(const Dx9ShaderCache* c) {
    uint32_t n = 0;
    // Entries whose shader was refused hold null and are not counted.
    for (const auto& kv : c->vertex) n += kv.second->shader != nullptr;
    return n;
}

uint32_t Dx9ShaderCacheProgramCount(const Dx9ShaderCache* c) {
    return static_cast<uint32_t>(c->programs[0].size() + c->programs[1].size());
}
