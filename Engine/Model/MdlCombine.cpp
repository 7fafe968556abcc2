// MdlCombine: merges the geometry of several part files (a composite's body and equipment
// pieces) into the composite's own geometry record, as if one file had held them. Everything
// that shares a material and a visibility object becomes one material group and one geoset;
// vertices on a seam between parts are welded; the skeleton is pruned to the bones in use (their
// ancestors and the carriers of link locations stay without a matrix) and every bone reference
// is renumbered; names, link locations and the visibility table are merged.
//
// Part files come from the archive or the disk: every limit the merge relies on is checked
// before a part is used. A part that breaks one is left out (its out flag 0) with a log line
// naming its file; a merge that cannot be finished as a whole (a skeleton that is not in parent
// order, too many vertex groups, stacks past their limits) is refused with a log line and leaves
// the geometry empty, so the instance shows its placeholder. The animation record is changed
// only once the merge is known to succeed.
// Main thread only; no lock (the working state lives for one call).
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MdlInstance.h"
#include "Os/OsPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records lie at arbitrary byte offsets, so values are copied out instead of being read through a
// cast pointer, which could be misaligned.
template <class T>
T At(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}
template <class T>
void Append(std::vector<uint8_t>* out, T v) {
    const size_t at = out->size();
    out->resize(at + sizeof v);
    std::memcpy(out->data() + at, &v, sizeof v);
}

// Sizes the bones arrays here and on the stack in VertexGroups(), so CheckPart() must refuse
// larger sets before anything copies them.
constexpr uint32_t kMaxGroupBones = 4;
constexpr uint32_t kMaxTexGroupRefs = 15;
constexpr uint32_t kMaxNumberedGroups = 256;
// Pop counts and the final stack height are stored in low bytes, of a bone's flags and of the
// palette word, so 255 is the largest value that fits.
constexpr uint32_t kMaxStack = 255;
constexpr uint32_t kMaxBoneLinks = 30;
constexpr uint32_t kVertexHead = 28; // position, matrix index, normal
constexpr uint32_t kKeptOnlyFlag = 0x10000000u;

std::wstring Shown(const std::wstring& name) { return MdlShownName(name.c_str()); }

struct CopyRun;
struct MaterialGroup;

// A set of at most four bones that vertices are blended with, one per distinct set in a
// material group.
struct VertexGroup {
    uint32_t flags = 0; // 0x1 has copied vertices, 0x2 used by a cloth record
    // Stays -1 until Number() runs, and afterwards for groups whose flags are 0. Output() skips
    // those, so an ordinal is also the group's place in the written geoset.
    int32_t ordinal = -1;
    uint32_t count = 0;
    // Sorted ascending by Combiner::Group(), whatever order the part listed them in.
    uint32_t bones[kMaxGroupBones] = {};
    std::vector<CopyRun*> runs; // in the order they were linked
};

struct SeamCommand;

// Consecutive vertices of one source geoset sharing one vertex group.
struct CopyRun {
    uint32_t count = 0;
    uint32_t geoset = 0; // within the material group
    // First source vertex of the run, counted within its source geoset.
    uint32_t first = 0;
    // Set when the run is a single seam vertex; it supplies the position and normal shared by the
    // copies.
    struct SeamVertex* seam = nullptr;
    SeamCommand* command = nullptr; // the command whose output vertex this seam run shares
    VertexGroup* group = nullptr;
};

// One welded output vertex. Only the first run is copied to the output and linked in a vertex
// group; the runs in more are mapped onto the same output vertex.
struct SeamCommand {
    CopyRun* first = nullptr;
    std::vector<CopyRun*> more;
    VertexGroup* group = nullptr;
    MaterialGroup* material = nullptr;
};

// One point where parts meet, shared across material groups. It gathers the vertex groups of the
// copies found there, so that SeamGroups() can give them a common bone set, and has one command
// per distinct material and texture coordinate set.
struct SeamVertex {
    float position[3], normal[3];
    std::vector<SeamCommand*> commands;
    std::vector<VertexGroup*> groups;
};

struct MaterialGroup {
    uint32_t kind = 0; // 0 texture group, 1 binary material
    // One-based number of the visibility object that owns the content, 0 for none. It is part of
    // the group key, so content that is shown and hidden separately is not merged.
    uint32_t mark = 0;
    ModelTexGroup texGroup{};
    std::vector<ModelTexRef> texRefs;
    ModelBinMaterial bin{};
    std::vector<ModelBinRef> binRefs;
    std::vector<ModelController> controllers;
    std::vector<ModelValueEntry> values;
    uint32_t materialName = 0;        // kind 1: index in the combined material-file names
    std::vector<uint32_t> textureIndex; // per reference: its combined texture index
    uint32_t outMaterial = 0xFFFFFFFFu;
    uint32_t fvf = 0, vertexSize = 0, texSets = 0;
    // Sums over the source geosets before welding, so the written vertex count can be lower than
    // vertexTotal.
    uint32_t vertexTotal = 0, indexTotals[3] = {0, 0, 0};
    // These point into the parts' own bytes, whereas cloth and emitters are copied below. The
    // parts must stay loaded and unchanged until Output() has finished.
    std::vector<const uint8_t*> geosets;
    std::vector<std::vector<uint8_t>> cloth;
    std::vector<std::vector<uint8_t>> emitters, sources;
    std::vector<std::vector<uint8_t>> obstacles;
    std::vector<uint32_t> obstacleValues, obstacleTypes;
    std::vector<uint32_t> sourceEmitter, sourceRank; // per source: its emitter in this group, its rank
    // A deque, because runs, commands and the lookup map hold pointers to its elements, and
    // appending must not move them.
    std::deque<VertexGroup> vertexGroups; // creation order
    std::map<std::vector<uint32_t>, VertexGroup*> groupByBones;
    // Per geoset: the matrix index stored in a source vertex selects the merged vertex group from
    // this table.
    std::vector<std::vector<VertexGroup*>> geosetGroups;
    std::vector<std::vector<uint32_t>> vertexMap; // per geoset: source vertex -> output vertex
};

struct BoneInfo {
    uint32_t state = 0; // 0 unused, 1 used, 2 kept without a matrix
    // Kept counts the bones that survive pruning and matrix counts those in state 1 alone. Both
    // are -1 until Skeleton() numbers them, and a bone in state 2 never gets a matrix.
    int32_t kept = -1, matrix = -1;
    uint32_t links = 0;
    uint32_t flags = 0;
};

// A case-insensitive name table numbering names in order of first use.
struct NameTable {
    std::vector<std::wstring> names;
    std::map<std::wstring, uint32_t> index; // keyed by the upper-cased name
    uint32_t Add(const std::wstring& name) {
        std::wstring key = name;
        // Only the letters a to z are folded, so other characters must match exactly. The list
        // keeps the spelling of the first use.
        for (wchar_t& c : key)
            if (c >= L'a' && c <= L'z') c = wchar_t(c - 32);
        auto found = index.find(key);
        if (found != index.end()) return found->second;
        const uint32_t n = uint32_t(names.size());
        index.emplace(key, n);
        names.push_back(name);
        return n;
    }
};

struct GeosetView {
    MdlGeoset head;
    const uint16_t* lists[3]; // levels 1, 2, 4 (unaligned: read with At)
    const uint8_t* vertices;
    const uint8_t* groupSizes;
    const uint8_t* boneRefs;
    const uint8_t* seams;
};

// Finds the variable-length sections behind the geoset head. A level whose index count equals that
// of the level before has no list of its own and shares the earlier one. With counts 300, 300 and
// 120, level 2 reuses the first list, level 4 starts 600 bytes in and the vertices 840 bytes in.
GeosetView ViewGeoset(const uint8_t* p) {
    GeosetView v{};
    v.head = At<MdlGeoset>(p);
    const uint8_t* q = p + sizeof(MdlGeoset);
    const uint8_t* first = q;
    q += 2ull * v.head.indexCount;
    const uint8_t* second = first;
    if (v.head.level1Count != v.head.indexCount) {
        second = q;
        q += 2ull * v.head.level1Count;
    }
    const uint8_t* third = second;
    if (v.head.level2Count != v.head.level1Count) {
        third = q;
        q += 2ull * v.head.level2Count;
    }
    v.lists[0] = reinterpret_cast<const uint16_t*>(first);
    v.lists[1] = reinterpret_cast<const uint16_t*>(second);
    v.lists[2] = reinterpret_cast<const uint16_t*>(third);
    v.vertices = q;
    q += uint64_t(v.head.vertexCount) * GrFvfVertexSize(v.head.fvf);
    v.groupSizes = q;
    q += 4ull * v.head.groupCount;
    v.boneRefs = q;
    q += 4ull * v.head.boneRefCount;
    v.seams = q;
    return v;
}

uint32_t LevelCount(const MdlGeoset& h, uint32_t level) {
    return level == 0 ? h.indexCount : level == 1 ? h.level1Count : h.level2Count;
}

// Holds the state of one merge, whose stages must run in order. Gather() sorts the parts' content
// into material groups; VertexGroups() and Runs() split it by bone set and mark the bones in use;
// SeamGroups() gives seam copies a common set. Number() and Skeleton() then do the checks and
// numbering that can still refuse the merge, and Output() writes the result and changes the
// animation.
class Combiner {
public:
    Combiner(ModelGeometry* g, ModelAnimation* a, HGrTexture* textures) : m_g(g), m_a(a), m_textures(textures) {}
    void Run(uint32_t count, ModelGeometry* const* parts, uint32_t* outFlags);

private:
    const char* CheckPart(const ModelGeometry* p) const;
    MaterialGroup* FindGroup(const ModelGeometry* p, uint32_t material, uint32_t mark);
    uint32_t TextureIndex(const ModelGeometry* p, uint32_t indexWord, uint32_t blit);
    VertexGroup* Group(MaterialGroup* mg, const uint32_t* bones, uint32_t count);
    // Raises a bone to state 1, which earns it a matrix. It must run before Skeleton(), where
    // links and ancestors turn unused bones into state 2 but leave state 1 alone.
    void Use(uint32_t bone) {
        if (bone < m_bones.size()) m_bones[bone].state = 1;
    }
    // Returns false so that a failing check can log and leave its stage in one statement.
    bool Refuse(const char* why) {
        LogPrintfA(LogProblem, "Model: combine for '%S' refused: %s", Shown(m_a->name).c_str(), why);
        return false;
    }
    bool Gather(uint32_t count, ModelGeometry* const* parts, uint32_t* outFlags);
    void VertexGroups();
    void Runs();
    void SeamGroups();
    bool Number();
    bool Skeleton();
    void Output();

    ModelGeometry* m_g;
    ModelAnimation* m_a;
    HGrTexture* m_textures;
    NameTable m_textureNames, m_materialNames;
    // Per replacement slot: the combined texture index fixed by the first reference to that slot,
    // or -1.
    int32_t m_blitIndex[6] = {-1, -1, -1, -1, -1, -1};
    uint32_t m_blitUsed[6] = {};
    uint32_t m_blitCount = 0;
    // Groups are held by pointer because the key map and the seam commands keep their addresses
    // while the list grows.
    std::vector<std::unique_ptr<MaterialGroup>> m_groups;
    std::map<std::vector<uint32_t>, MaterialGroup*> m_groupByKey;
    // Deques again, since runs, commands and seam vertices point at one another and must not move.
    std::deque<CopyRun> m_runs;
    std::deque<SeamCommand> m_commands;
    std::deque<SeamVertex> m_seams;
    // Keyed by the two identifying words of a seam record, so equal pairs from different parts
    // meet in one seam vertex.
    std::map<std::pair<uint32_t, uint32_t>, SeamVertex*> m_seamByKey;
    std::vector<BoneInfo> m_bones;
    std::vector<MdlLinkLocation> m_links;          // merged, sorted by bone
    std::vector<uint32_t> m_sourceLink;             // per source (group order): its link location
    std::vector<uint32_t> m_ownLink;                // per link location of the skeleton: its place after the merge
    std::vector<ModelBoneRec> m_newBones;
    uint32_t m_depth = 0, m_used = 0;
    std::vector<uint32_t> m_boneMap; // old bone -> kept index + 1 (0 dropped)
};

// The limits the merge relies on, checked on a part before anything of it is used; the reason
// a part breaks one, or null.
const char* Combiner::CheckPart(const ModelGeometry* p) const {
    const uint32_t boneCount = uint32_t(m_a->data.bones.size());
    // The visibility objects first: one that names a light is said as such.
    if (p->visibilityRecords.size() > 255) return "too many visibility objects";
    const uint32_t geosets = uint32_t(p->geosetRecords.size());
    for (const ModelRecordRef& r : p->visibilityRecords) {
        const uint8_t* v = p->visibility.data() + r.offset;
        // A visibility record is a count followed by pairs of 32-bit words, a kind and an index, 8
        // bytes per pair.
        const uint32_t m = At<uint32_t>(v);
        for (uint32_t k = 0; k < m; ++k) {
            const uint32_t kind = At<uint32_t>(v + 4 + 8ull * k), index = At<uint32_t>(v + 8 + 8ull * k);
            if (kind == 1) {
                LogPrintfA(LogProblem, "unsupported visobject");
                return "a visibility object names a light";
            }
            if (kind == 0 && index >= geosets) return "a visibility object names a missing geoset";
            if (kind == 2 && index >= p->emitterCount) return "a visibility object names a missing emitter";
            if (kind == 5) return "a visibility object of kind 5";
        }
    }
    if (p->lightCount || !p->lights.empty()) return "it has lights";
    if (p->lightningCount) return "it has lightning";
    if (p->streakCount) return "it has streaks";
    for (const ModelTexGroup& t : p->texGroups)
        if (t.refCount > kMaxTexGroupRefs) return "a texture group with more than 15 references";
    for (const ModelTexRef& t : p->texRefs)
        if (t.transformSlot && !(t.flags & 0x800)) return "a texture transform without its flag";
    for (uint32_t i = 0; i < p->emitterCount; ++i) {
        const uint8_t* e = p->emitterBlock.data() + 88ull * i;
        const int32_t bone = At<int32_t>(e + 4);
        // Written as a negated comparison so that a NaN is refused as well as a negative number.
        if (!(At<float>(e + 16) >= 0.0f)) return "an emitter with a negative value";
        // A negative bone number passes, so emitters without a bone of the skeleton are accepted.
        if (bone >= 0 && uint32_t(bone) >= boneCount) return "an emitter bone outside the skeleton";
    }
    for (uint32_t i = 0; i < p->layerCount; ++i)
        if (At<uint32_t>(p->emitterBlock.data() + p->firstLayer + 80ull * i) >= boneCount)
            return "an emitter source bone outside the skeleton";
    uint32_t obstacles = 0;
    // Each emitter takes its obstacles from one shared list, so it is the sum of their counts that
    // has to fit the list.
    for (uint32_t i = 0; i < p->emitterCount; ++i) obstacles += At<uint32_t>(p->emitterBlock.data() + 88ull * i + 84);
    if (obstacles > p->obstacleCount) return "emitters name more obstacles than there are";
    for (const ModelRecordRef& r : p->clothRecords) {
        const uint8_t* c = p->cloth.data() + r.offset;
        const MdlCloth h = At<MdlCloth>(c);
        const uint8_t* sizes = c + sizeof(MdlCloth);
        const uint8_t* refs = sizes + 4ull * h.boneSetCount;
        uint64_t total = 0;
        for (uint32_t s = 0; s < h.boneSetCount; ++s) {
            const uint32_t n = At<uint32_t>(sizes + 4ull * s);
            if (n < 1 || n > kMaxGroupBones) return "a cloth bone set of more than four bones";
            total += n;
        }
        // The bone references have no index of their own and are read by stepping through the set
        // sizes, so a wrong sum would shift the later sets.
        if (total != h.boneRefCount) return "cloth bone sets that do not add up";
        for (uint32_t k = 0; k < h.boneRefCount; ++k)
            if (At<uint32_t>(refs + 4ull * k) >= boneCount) return "a cloth bone outside the skeleton";
        const uint32_t V = h.vertexCount;
        // The pins follow several variable sections. With 10 vertices, 4 locked, the flag clear,
        // one texture set and 24 indices, they start 4 * 4 + 10 * 20 + 2 * 24 = 264 bytes after
        // the bone references.
        const uint8_t* pins = refs + 4ull * h.boneRefCount + 4ull * ((h.flags & MdlClothAllBoneSets) ? V : h.lockedCount) +
                              uint64_t(V) * (12 + 8ull * h.texSetCount) + 2ull * h.indexCount;
        for (uint32_t k = 0; k < h.pinCount; ++k)
            if (At<uint32_t>(pins + uint64_t(MdlClothPinBytes) * k) >= boneCount) return "a cloth pin bone outside the skeleton";
    }
    // The low seven bits of the word are the index into the part's texture names. A reference with
    // flag 0x200000 may point outside the list; TextureIndex() then works with an empty name.
    for (const ModelTexRef& t : p->texRefs)
        if ((t.indexWord & 0x7F) >= p->textureNames.size() && !(t.flags & 0x200000))
            return "a texture index outside the name list";
    for (const ModelBinRef& t : p->binRefs)
        if ((t.indexWord & 0x7F) >= p->textureNames.size() && !(t.flags & 0x200000))
            return "a texture index outside the name list";
    for (const ModelBinMaterial& b : p->binMaterials)
        if (b.nameIndex >= p->materialNames.size()) return "a material index outside the name list";
    for (const ModelRecordRef& r : p->geosetRecords) {
        const GeosetView v = ViewGeoset(p->geosets.data() + r.offset);
        const MdlGeoset& h = v.head;
        // Position, matrix index and normal are mandatory and nothing but texture coordinates may
        // follow. Later code relies on fixed offsets: position at 0, matrix index at 12, normal at
        // 16.
        const uint32_t need = GrFvfPosition | GrFvfMatrixIndex | GrFvfNormal;
        if ((h.fvf & need) != need || (h.fvf & ~(need | GrFvfTexCoordMask))) return "a geoset of another vertex format";
        const uint32_t size = GrFvfVertexSize(h.fvf);
        if (size < kVertexHead || (size - kVertexHead) % 8) return "a geoset of another vertex format";
        uint32_t refs = 0;
        for (uint32_t k = 0; k < h.groupCount; ++k) {
            const uint32_t n = At<uint32_t>(v.groupSizes + 4ull * k);
            if (n < 1 || n > kMaxGroupBones) return "a vertex group of more than four bones";
            refs += n;
        }
        if (refs != h.boneRefCount) return "vertex groups that do not add up";
        for (uint32_t k = 0; k < h.boneRefCount; ++k)
            if (At<uint32_t>(v.boneRefs + 4ull * k) >= boneCount) return "a vertex bone outside the skeleton";
        for (uint32_t k = 0; k < h.vertexCount; ++k)
            if (At<uint32_t>(v.vertices + uint64_t(size) * k + 12) >= h.groupCount) return "a vertex matrix index outside its groups";
        for (uint32_t level = 0; level < 3; ++level)
            for (uint32_t k = 0; k < LevelCount(h, level); ++k)
                if (At<uint16_t>(reinterpret_cast<const uint8_t*>(v.lists[level]) + 2ull * k) >= h.vertexCount)
                    return "an index outside its vertices";
        // Runs() walks the vertices with a single cursor into the seam records, so their vertex
        // numbers must strictly increase. A duplicate or an earlier vertex would leave the cursor
        // stuck behind the walk.
        uint32_t previous = 0;
        for (uint32_t k = 0; k < h.seamCount; ++k) {
            const uint32_t vertex = At<uint32_t>(v.seams + 12ull * k);
            if (vertex >= h.vertexCount || (k && vertex <= previous)) return "seam records out of vertex order";
            previous = vertex;
        }
    }
    return nullptr;
}

uint32_t Combiner::TextureIndex(const ModelGeometry* p, uint32_t indexWord, uint32_t blit) {
    // References to one replacement slot share one texture index, whatever name they carry,
    // because the slot and not the name identifies the texture.
    if (blit < 6 && m_blitIndex[blit] >= 0) return uint32_t(m_blitIndex[blit]);
    std::wstring name;
    if ((indexWord & 0x7F) < p->textureNames.size()) name = p->textureNames[indexWord & 0x7F];
    // Relative names are resolved against the part's own directory; otherwise "skin" from parts in
    // two directories would become one texture. Parts whose name yields a file id keep their
    // texture names unchanged.
    if (!FileIdFromName(p->name.c_str()) && !name.empty() && PathIsRelative(name.c_str())) {
        wchar_t dir[260], full[260];
        PathGetDir(dir, p->name.c_str(), 260);
        PathCombine(full, dir, name.c_str(), 260);
        name = full;
    }
    const uint32_t index = m_textureNames.Add(name);
    if (blit < 6) m_blitIndex[blit] = int32_t(index);
    return index;
}

MaterialGroup* Combiner::FindGroup(const ModelGeometry* p, uint32_t material, uint32_t mark) {
    // The group is built in full before the lookup because its contents make up the key. If an
    // equal group exists, this one is dropped and the existing one is returned.
    auto g = std::make_unique<MaterialGroup>();
    g->mark = mark;
    std::vector<uint32_t> blits;
    if (material < p->texGroups.size()) {
        g->kind = 0;
        g->texGroup = p->texGroups[material];
        for (uint32_t i = 0; i < g->texGroup.refCount; ++i) g->texRefs.push_back(p->texRefs[g->texGroup.firstRef + i]);
        for (const ModelTexRef& r : g->texRefs) blits.push_back(r.blitId & 0x1F);
    } else {
        g->kind = 1;
        g->bin = p->binMaterials[material - p->texGroups.size()];
        for (uint32_t i = 0; i < g->bin.textureCount; ++i) g->binRefs.push_back(p->binRefs[g->bin.firstRef + i]);
        // Controllers are given as a half-open range, unlike the references and values, which have
        // a start and a count.
        for (uint32_t i = g->bin.firstController; i < g->bin.endController; ++i) g->controllers.push_back(p->controllers[i]);
        for (uint32_t i = 0; i < g->bin.valueCount; ++i) g->values.push_back(p->binValues[g->bin.firstValue + i]);
        for (const ModelBinRef& r : g->binRefs) blits.push_back(r.blitId & 0x1F);
    }
    // Without the instance's replacement texture the object is left out.
    if (m_g->combineFlag)
        for (uint32_t b : blits)
            if (b < 6 && m_textures[b] == HGrTexture::None) return nullptr;
    // Kind and mark lead the key, so a texture group never equals a binary material, and equal
    // materials under different visibility objects stay apart.
    std::vector<uint32_t> key = {g->kind, mark};
    const uint32_t refs = uint32_t(blits.size());
    for (uint32_t i = 0; i < refs; ++i) {
        const uint32_t word = g->kind ? g->binRefs[i].indexWord : g->texRefs[i].indexWord;
        g->textureIndex.push_back(TextureIndex(p, word, blits[i]));
        // Counts each replacement slot once over the whole merge; Output() stores the total in the
        // geometry's two blit flags.
        if (blits[i] < 6 && !m_blitUsed[blits[i]]) {
            m_blitUsed[blits[i]] = 1;
            ++m_blitCount;
        }
    }
    if (g->kind == 0) {
        const ModelTexGroup& t = g->texGroup;
        // The key holds the combined texture index besides the raw index word, since equal words
        // in two parts can mean different textures. The reference count is part of the key too, so
        // keys of different length cannot be confused.
        key.insert(key.end(), {t.materialWord, t.loadFlags, t.refCount, t.sortOrder, t.value, t.shaderKind});
        for (uint32_t i = 0; i < refs; ++i) {
            const ModelTexRef& r = g->texRefs[i];
            key.insert(key.end(), {g->textureIndex[i], r.indexWord, r.blitId, r.flags, uint32_t(r.coordIndex),
                                   r.transformSlot, r.textureOp});
        }
    } else {
        // Two parts may list one material file under different numbers, and different files
        // under one number: the group is keyed by the combined name.
        g->materialName = m_materialNames.Add(p->materialNames[g->bin.nameIndex]);
        const ModelBinMaterial& b = g->bin;
        key.insert(key.end(), {b.materialWord, b.loadFlags, g->materialName, b.value, b.textureCount,
                               uint32_t(g->controllers.size()), b.valueCount});
        for (uint32_t i = 0; i < refs; ++i) {
            const ModelBinRef& r = g->binRefs[i];
            key.insert(key.end(), {g->textureIndex[i], r.indexWord, r.flags, r.blitId});
        }
        for (const ModelController& c : g->controllers) key.insert(key.end(), {c.first, c.second});
        for (const ModelValueEntry& v : g->values) key.insert(key.end(), {v.first, v.second});
    }
    auto found = m_groupByKey.find(key);
    if (found != m_groupByKey.end()) return found->second;
    // The raw pointer is taken before ownership moves into the list, where the object itself stays
    // in place.
    MaterialGroup* out = g.get();
    m_groupByKey.emplace(std::move(key), out);
    m_groups.push_back(std::move(g));
    return out;
}

// Finds or creates the vertex group for a bone set within a material. The set is sorted first, so
// {5, 2} and {2, 5} give the same group. A new group has no flags, and if nothing sets one it gets
// no number and is not written. The count must be from 1 to 4.
VertexGroup* Combiner::Group(MaterialGroup* mg, const uint32_t* bones, uint32_t count) {
    std::vector<uint32_t> key(bones, bones + count);
    std::sort(key.begin(), key.end());
    auto found = mg->groupByBones.find(key);
    if (found != mg->groupByBones.end()) return found->second;
    mg->vertexGroups.emplace_back();
    VertexGroup* g = &mg->vertexGroups.back();
    g->count = count;
    std::copy(key.begin(), key.end(), g->bones);
    mg->groupByBones.emplace(std::move(key), g);
    return g;
}

// Takes each accepted part apart and files its emitters, cloth and geosets under their material
// groups. Nothing is renumbered here apart from textures and material names; bone numbers remain
// those of the full skeleton until Output().
bool Combiner::Gather(uint32_t count, ModelGeometry* const* parts, uint32_t* outFlags) {
    for (uint32_t i = 0; i < count; ++i) {
        const ModelGeometry* p = parts[i];
        outFlags[i] = 0;
        // Pieces made for another skeleton are left out without a word.
        if (!p || p->signature != m_a->data.signature || p->visSignature != m_a->data.visSignature) continue;
        if (const char* why = CheckPart(p)) {
            LogPrintfA(LogProblem, "Model: combine skips '%S': %s", Shown(p->name).c_str(), why);
            continue;
        }
        // One mark per object, filled from the visibility records and passed to FindGroup() as
        // part of the key.
        std::vector<uint8_t> geosetMark(p->geosetRecords.size()), emitterMark(p->emitterCount),
            clothMark(p->clothRecords.size());
        for (uint32_t d = 0; d < p->visibilityRecords.size(); ++d) {
            const uint8_t* v = p->visibility.data() + p->visibilityRecords[d].offset;
            for (uint32_t k = 0, m = At<uint32_t>(v); k < m; ++k) {
                const uint32_t kind = At<uint32_t>(v + 4 + 8ull * k), index = At<uint32_t>(v + 8 + 8ull * k);
                // The number plus one fits a byte because CheckPart() accepts at most 255
                // visibility objects. Zero stays free for an object that none of them names, and
                // if several name it the last one wins.
                if (kind == 0) geosetMark[index] = uint8_t(d + 1);
                if (kind == 2) emitterMark[index] = uint8_t(d + 1);
                if (kind == 4) clothMark[index] = uint8_t(d + 1);
            }
        }
        outFlags[i] = p->modelFlags;
        m_g->modelFlags |= p->modelFlags;
        // The from-path flag describes how a single file was obtained, so it is not carried into
        // the merged geometry.
        m_g->flags |= p->flags & ~kModelGeoFlagFromPath;

        // Running start in the part's obstacle list. If the first emitter has 2 obstacles and the
        // second has 3, the second reads entries 2 to 4. It must also advance for an emitter that
        // is left out, or the following ones would read the wrong entries.
        uint32_t obstacle = 0;
        const uint8_t* block = p->emitterBlock.data();
        for (uint32_t e = 0; e < p->emitterCount; ++e) {
            const uint8_t* rec = block + 88ull * e;
            const uint32_t layers = At<uint32_t>(rec + 80), obstacles = At<uint32_t>(rec + 84);
            MaterialGroup* mg = FindGroup(p, At<uint32_t>(rec + 8), emitterMark[e]);
            if (mg) {
                // The emitter's number within this material group. Output() adds the number of
                // emitters written before the group to get the final one.
                const uint32_t local = uint32_t(mg->emitters.size());
                mg->emitters.emplace_back(rec, rec + 88);
                // Sources of all emitters are mixed in the part, each with an emitter number and a
                // rank beside it. Scanning once per rank collects this emitter's sources in rank
                // order.
                for (uint32_t v = 0; v < layers; ++v)
                    for (uint32_t s = 0; s < p->layerCount; ++s)
                        if (p->layerEmitter[s] == e && p->layerRank[s] == v) {
                            const uint8_t* src = block + p->firstLayer + 80ull * s;
                            mg->sources.emplace_back(src, src + 80);
                            mg->sourceEmitter.push_back(local);
                            mg->sourceRank.push_back(v);
                        }
                // Obstacles follow the sources as three parallel arrays: 16-byte records, then a
                // 4-byte value for each, then a 4-byte type for each, hence the factors 16 and 20
                // below.
                const uint8_t* obs = block + p->firstLayer + 80ull * p->layerCount;
                for (uint32_t o = obstacle; o < obstacle + obstacles; ++o) {
                    mg->obstacles.emplace_back(obs + 16ull * o, obs + 16ull * o + 16);
                    mg->obstacleValues.push_back(At<uint32_t>(obs + 16ull * p->obstacleCount + 4ull * o));
                    mg->obstacleTypes.push_back(At<uint32_t>(obs + 20ull * p->obstacleCount + 4ull * o));
                }
            }
            obstacle += obstacles;
        }
        for (uint32_t c = 0; c < p->clothRecords.size(); ++c) {
            const uint8_t* rec = p->cloth.data() + p->clothRecords[c].offset;
            MaterialGroup* mg = FindGroup(p, At<MdlCloth>(rec).material, clothMark[c]);
            if (mg) mg->cloth.emplace_back(rec, rec + p->clothRecords[c].size);
        }
        for (uint32_t s = 0; s < p->geosetRecords.size(); ++s) {
            const uint8_t* rec = p->geosets.data() + p->geosetRecords[s].offset;
            const MdlGeoset h = At<MdlGeoset>(rec);
            MaterialGroup* mg = FindGroup(p, h.material, geosetMark[s]);
            if (!mg) continue;
            // The group may already exist because of an emitter or a cloth, so the first geoset,
            // not the creation of the group, decides the vertex format.
            if (mg->geosets.empty()) {
                mg->fvf = h.fvf;
                mg->vertexSize = GrFvfVertexSize(h.fvf);
                mg->texSets = (mg->vertexSize - kVertexHead) / 8;
            } else if (mg->fvf != h.fvf) {
                LogPrintfA(LogProblem, "Model: combine skips a geoset of '%S': another vertex format in its material",
                           Shown(p->name).c_str());
                continue;
            }
            // Added only after the format check, because Runs() and Output() read the vertices of
            // each geoset in the list with the group's one vertex size.
            mg->geosets.push_back(rec);
            mg->vertexTotal += h.vertexCount;
            for (uint32_t level = 0; level < 3; ++level) mg->indexTotals[level] += LevelCount(h, level);
        }
    }
    return true;
}

// Builds the merged bone sets of each material group. Bones of cloth sets, cloth pins and emitters
// are marked used at once. Those of geosets are not, since a part may list sets that its ordinary
// vertices do not use; Runs() marks them where it finds such vertices.
void Combiner::VertexGroups() {
    for (auto& owned : m_groups) {
        MaterialGroup* mg = owned.get();
        for (const std::vector<uint8_t>& rec : mg->cloth) {
            const MdlCloth h = At<MdlCloth>(rec.data());
            const uint8_t* sizes = rec.data() + sizeof(MdlCloth);
            const uint8_t* refs = sizes + 4ull * h.boneSetCount;
            for (uint32_t s = 0, at = 0; s < h.boneSetCount; ++s) {
                const uint32_t n = At<uint32_t>(sizes + 4ull * s);
                uint32_t bones[kMaxGroupBones];
                for (uint32_t k = 0; k < n; ++k) {
                    bones[k] = At<uint32_t>(refs + 4ull * (at + k));
                    Use(bones[k]);
                }
                // The flag gets the set numbered and written even when no vertex is copied for it.
                Group(mg, bones, n)->flags |= 0x2;
                at += n;
            }
            const uint32_t V = h.vertexCount;
            const uint8_t* pins = refs + 4ull * h.boneRefCount +
                                  4ull * ((h.flags & MdlClothAllBoneSets) ? V : h.lockedCount) +
                                  uint64_t(V) * (12 + 8ull * h.texSetCount) + 2ull * h.indexCount;
            for (uint32_t k = 0; k < h.pinCount; ++k) {
                const uint32_t bone = At<uint32_t>(pins + uint64_t(MdlClothPinBytes) * k);
                Use(bone);
                // A pin follows a single bone, so it gets a vertex group of just that bone.
                Group(mg, &bone, 1)->flags |= 0x2;
            }
        }
        for (const uint8_t* rec : mg->geosets) {
            const GeosetView v = ViewGeoset(rec);
            // Keeps the part's group order, so that a vertex's matrix index can be used directly
            // as a subscript.
            std::vector<VertexGroup*> table;
            for (uint32_t k = 0, at = 0; k < v.head.groupCount; ++k) {
                const uint32_t n = At<uint32_t>(v.groupSizes + 4ull * k);
                uint32_t bones[kMaxGroupBones];
                for (uint32_t b = 0; b < n; ++b) bones[b] = At<uint32_t>(v.boneRefs + 4ull * (at + b));
                table.push_back(Group(mg, bones, n));
                at += n;
            }
            mg->geosetGroups.push_back(std::move(table));
        }
        for (const std::vector<uint8_t>& e : mg->emitters) {
            // The emitter's bone has to be in use to receive a matrix, because Output() replaces
            // the bone number with the matrix number.
            const int32_t bone = At<int32_t>(e.data() + 4);
            if (bone > 0) Use(uint32_t(bone));
        }
    }
}

// Splits the geosets into runs of vertices that share a vertex group and links them to it, so that
// Output() can write the vertices group by group. Seam vertices become runs of one and are matched
// with copies seen earlier. The group tables from VertexGroups() must exist.
void Combiner::Runs() {
    for (auto& owned : m_groups) {
        MaterialGroup* mg = owned.get();
        for (uint32_t s = 0; s < mg->geosets.size(); ++s) {
            const GeosetView v = ViewGeoset(mg->geosets[s]);
            const uint32_t n = v.head.vertexCount, seams = v.head.seamCount, size = mg->vertexSize;
            auto matrix = [&](uint32_t k) { return At<uint32_t>(v.vertices + uint64_t(size) * k + 12); };
            uint32_t next = 0;
            for (uint32_t k = 0; k < n;) {
                m_runs.emplace_back();
                CopyRun* r = &m_runs.back();
                r->geoset = s;
                r->first = k;
                VertexGroup* vg = mg->geosetGroups[s][matrix(k)];
                // A seam vertex does not mark its bones used. SeamGroups() later narrows it to
                // bones that ordinary vertices, cloth or emitters need.
                if (next < seams && At<uint32_t>(v.seams + 12ull * next) == k) {
                    const uint8_t* seam = v.seams + 12ull * next++;
                    r->count = 1;
                    r->group = vg;
                    const std::pair<uint32_t, uint32_t> key = {At<uint32_t>(seam + 4), At<uint32_t>(seam + 8)};
                    SeamVertex*& sv = m_seamByKey[key];
                    const uint8_t* vertex = v.vertices + uint64_t(size) * k;
                    // The first copy met supplies the position and normal; later copies take these
                    // over, which closes small gaps between parts.
                    if (!sv) {
                        m_seams.emplace_back();
                        sv = &m_seams.back();
                        std::memcpy(sv->position, vertex, 12);
                        std::memcpy(sv->normal, vertex + 16, 12);
                    }
                    r->seam = sv;
                    // Recorded for each copy, including those of other materials, because the
                    // bones of all of them take part in the common set.
                    sv->groups.push_back(vg);
                    SeamCommand* command = nullptr;
                    // Copies can share an output vertex only within one material and with equal
                    // texture coordinates. A copy that differs in either needs its own output
                    // vertex, but still gets the common position, normal and bones.
                    for (SeamCommand* c : sv->commands) {
                        if (c->material != mg) continue;
                        const GeosetView fv = ViewGeoset(mg->geosets[c->first->geoset]);
                        const uint8_t* other = fv.vertices + uint64_t(size) * c->first->first;
                        if (ModelVertexUvEqual(mg->fvf, size, vertex, other)) {
                            command = c;
                            break;
                        }
                    }
                    if (command) {
                        // This run is not linked in a vertex group, so it is not copied; Output()
                        // maps it to the vertex of the command's first run.
                        command->more.push_back(r);
                        r->command = command;
                    } else {
                        m_commands.emplace_back();
                        command = &m_commands.back();
                        command->first = r;
                        command->group = vg;
                        command->material = mg;
                        sv->commands.push_back(command);
                        r->command = command;
                        vg->runs.push_back(r);
                        vg->flags |= 0x1;
                    }
                    ++k;
                    continue;
                }
                // An ordinary run ends before the next seam vertex. With 10 vertices of one matrix
                // index and a seam at 4, the runs are 0 to 3, 4 alone, and 5 to 9.
                const uint32_t limit = next < seams ? At<uint32_t>(v.seams + 12ull * next) : n;
                const uint32_t m = matrix(k);
                uint32_t end = k + 1;
                while (end < limit && matrix(end) == m) ++end;
                r->count = end - k;
                r->group = vg;
                for (uint32_t b = 0; b < vg->count; ++b) Use(vg->bones[b]);
                vg->runs.push_back(r);
                vg->flags |= 0x1;
                k = end;
            }
        }
    }
}

// Gives the copies of a seam vertex one bone set, so that they move together and the seam stays
// closed. If one copy uses bone 3 and another bones 3 and 4, and both bones are in use, both
// copies end up with {3, 4}. It runs after Runs() has seen all geosets, since the marks made there
// decide which bones count.
void Combiner::SeamGroups() {
    for (SeamVertex& sv : m_seams) {
        std::vector<uint32_t> bones;
        for (const VertexGroup* vg : sv.groups)
            for (uint32_t b = 0; b < vg->count; ++b) {
                const uint32_t bone = vg->bones[b];
                // Bones that nothing else uses are left out of the common set, so a seam alone
                // does not keep them in the skeleton. Repeated bones are taken once.
                if (m_bones[bone].state != 1 || std::find(bones.begin(), bones.end(), bone) != bones.end()) continue;
                // A set holds four bones, so a fifth is logged and dropped while the merge goes
                // on.
                if (bones.size() == kMaxGroupBones) {
                    LogPrintfA(LogProblem, "too many seam groups for combine");
                    continue;
                }
                bones.push_back(bone);
            }
        // None of the bones is in use, so there is no common set to build. The copies keep their
        // own sets and the bones are marked used, because a written group needs a matrix for each
        // of its bones.
        if (bones.empty()) {
            for (const VertexGroup* vg : sv.groups)
                for (uint32_t b = 0; b < vg->count; ++b) Use(vg->bones[b]);
            continue;
        }
        for (SeamCommand* c : sv.commands) {
            // Looked up per command, because vertex groups belong to a material group; copies in
            // two materials get equal sets in separate groups.
            VertexGroup* to = Group(c->material, bones.data(), uint32_t(bones.size()));
            VertexGroup* from = c->first->group;
            if (to == from) continue;
            // The run is unlinked before it is added elsewhere; staying in both lists would write
            // the vertex twice.
            from->runs.erase(std::find(from->runs.begin(), from->runs.end(), c->first));
            // A group that has lost its last run is not numbered unless a cloth still needs it.
            if (from->runs.empty()) from->flags &= ~0x1u;
            to->runs.push_back(c->first);
            to->flags |= 0x1;
            c->first->group = to;
            c->group = to;
        }
    }
}

// Numbers the vertex groups that are in use. It must follow SeamGroups(), which both empties
// groups and creates new ones.
bool Combiner::Number() {
    for (auto& mg : m_groups) {
        // Numbers restart at 0 in each material group, because each becomes a geoset with its own
        // list of groups. They follow creation order, the order in which Output() writes them.
        int32_t n = 0;
        for (VertexGroup& vg : mg->vertexGroups)
            if (vg.flags) vg.ordinal = n++;
        // Matrix indices of more groups would not fit the renderer's group numbers.
        if (uint32_t(n) > kMaxNumberedGroups) {
            LogPrintfA(LogProblem, "Too many groups for '%S'", Shown(m_a->name).c_str());
            return false;
        }
        // The merged index lists are 16-bit. The total is taken before welding, so the check is on
        // the strict side.
        if (mg->vertexTotal > 0xFFFF) return Refuse("a material group of more than 65535 vertices");
    }
    return true;
}

// Link locations, pruning and the new bone arrays; nothing of the animation changes yet.
bool Combiner::Skeleton() {
    const ModelAnimationData& d = m_a->data;
    const uint32_t boneCount = uint32_t(d.bones.size());
    // With the combine flag set, the skeleton's own link locations are not carried over, and the
    // merged list holds those of the emitter sources alone.
    if (!m_g->combineFlag)
        for (uint32_t i = 0; i < d.linkCount; ++i) {
            MdlLinkLocation l = ModelAnimationLink(m_a, i);
            if (l.bone >= boneCount) return Refuse("a link location on a bone outside the skeleton");
            m_links.push_back(l);
        }
    // Entries below this number come from the skeleton and the rest from emitter sources, which is
    // how the two renumbering tables are told apart below.
    const uint32_t own = uint32_t(m_links.size());
    for (auto& mg : m_groups)
        for (const std::vector<uint8_t>& s : mg->sources) {
            // Each emitter source becomes a link location with its position and bone. Output() has
            // to visit the sources in this same order to find their places again.
            MdlLinkLocation l{};
            l.x = At<float>(s.data() + 4);
            l.y = At<float>(s.data() + 8);
            l.z = At<float>(s.data() + 12);
            l.bone = At<uint32_t>(s.data());
            m_links.push_back(l);
        }
    for (const MdlLinkLocation& l : m_links) {
        BoneInfo& b = m_bones[l.bone];
        // A bone that only carries a link is kept without a matrix; one already in use stays in
        // state 1.
        if (b.state == 0) b.state = 2;
        ++b.links;
    }
    // Places are sorted instead of the records, so that both old-to-new tables can be filled. With
    // skeleton links on bones 5 and 1 and one source on bone 1, the order is 1, 2, 0; m_ownLink
    // becomes {2, 0} and m_sourceLink {1}.
    std::vector<uint32_t> order(m_links.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return m_links[x].bone < m_links[y].bone; });
    std::vector<MdlLinkLocation> sorted;
    m_sourceLink.assign(m_links.size() - own, 0);
    m_ownLink.assign(own, 0);
    for (uint32_t i = 0; i < order.size(); ++i) {
        sorted.push_back(m_links[order[i]]);
        if (order[i] >= own)
            m_sourceLink[order[i] - own] = i;
        else
            m_ownLink[order[i]] = i;
    }
    m_links = std::move(sorted);

    // Walks from the last bone to the first. Parents come before their children, so a parent
    // marked here is visited later in the same pass and marks its own parent in turn; one pass
    // keeps the whole chain.
    for (uint32_t i = boneCount; i-- > 0;) {
        // In the source bones the low byte is the parent's number plus one, and 0 marks a root.
        const uint32_t parent = d.bones[i].flags & 0xFF;
        if (parent && parent - 1 >= i) return Refuse("a bone whose parent is not an earlier bone");
        if (m_bones[i].state && parent && m_bones[parent - 1].state == 0) m_bones[parent - 1].state = 2;
    }
    // Holds the path from a root to the bone handled last. The new bone array stores no parent
    // number but how many entries to pop from this stack before the bone is pushed.
    std::vector<uint32_t> stack;
    m_boneMap.assign(boneCount, 0);
    int32_t kept = 0, matrix = 0;
    for (uint32_t i = 0; i < boneCount; ++i) {
        BoneInfo& b = m_bones[i];
        if (!b.state) continue;
        b.kept = kept++;
        if (b.state == 1) b.matrix = matrix++;
        const uint32_t parent = d.bones[i].flags & 0xFF;
        uint32_t pops = 0;
        if (parent) {
            // For a kept chain 0, 1, 2 followed by bone 3 with parent 0, the stack is 0, 1, 2;
            // bones 2 and 1 are popped, so bone 3 stores 2. If the parent is not on the stack, the
            // bones are not listed branch by branch and the relation cannot be expressed.
            while (!stack.empty() && stack.back() != parent - 1) {
                stack.pop_back();
                ++pops;
            }
            if (stack.empty()) return Refuse("the skeleton is not in parent order");
        } else {
            pops = uint32_t(stack.size());
            stack.clear();
        }
        if (pops > kMaxStack) return Refuse("too deep a skeleton");
        if (b.links > kMaxBoneLinks) return Refuse("too many link locations on one bone");
        // The pop count takes the low byte and the link count starts at bit 8; the two top bits
        // come from the source bone. Two pops, one link and no matrix give 0x10000102 before those
        // top bits.
        b.flags = pops | (b.links << 8) | (b.state == 2 ? kKeptOnlyFlag : 0) | (d.bones[i].flags & 0xC0000000u);
        stack.push_back(i);
        if (stack.size() > kMaxStack) return Refuse("too deep a skeleton");
        ModelBoneRec rec = d.bones[i];
        rec.flags = b.flags;
        m_newBones.push_back(rec);
        // One-based, so that 0 can stand for a dropped bone; RenumberBoneSets() writes these
        // values as they are.
        m_boneMap[i] = uint32_t(b.kept) + 1;
    }
    // The stack height left after the last kept bone, which Output() puts in the low byte of the
    // palette word.
    m_depth = uint32_t(stack.size());
    m_used = uint32_t(matrix);
    // Output() writes the matrix numbers of these bones without a further check, and -1 would turn
    // into a huge unsigned number.
    for (auto& mg : m_groups)
        for (VertexGroup& vg : mg->vertexGroups)
            if (vg.ordinal >= 0)
                for (uint32_t k = 0; k < vg.count; ++k)
                    if (m_bones[vg.bones[k]].matrix < 0) return Refuse("a vertex group of a bone without a matrix");
    // Output() gives the animation files the same pruned bones and renumbers them with the same
    // map, which only fits if they started with the same bone count.
    for (const ModelAnimation* f : m_a->animFiles)
        if (f && f->data.bones.size() != boneCount) return Refuse("an animation file of another bone count");
    return true;
}

// Renumbers the bones of the bone sets in an animation's chunk copy.
void RenumberBoneSets(ModelAnimationData* d, const std::vector<uint32_t>& map) {
    // A set is a 16-byte head with its bone count at offset 12, followed by that many one-based
    // bone numbers. With the map {1, 0, 2}, bone 3 becomes 2 and the dropped bone 2 becomes 0. The
    // walk ends at the end of the chunk if the data is cut short.
    uint64_t at = d->boneSetOffset;
    for (uint32_t i = 0; i < d->boneSetCount; ++i) {
        if (at + 16 > d->chunk.size()) return;
        const uint32_t n = At<uint32_t>(d->chunk.data() + at + 12);
        at += 16;
        for (uint32_t k = 0; k < n && at + 4 <= d->chunk.size(); ++k, at += 4) {
            const uint32_t bone = At<uint32_t>(d->chunk.data() + at);
            Put<uint32_t>(d->chunk.data() + at, bone >= 1 && bone <= map.size() ? map[bone - 1] : 0);
        }
    }
}

// Keeps the texture animations whose key some combined texture reference's transform slot or
// some combined value entry names, in their order: the heads, then their keys, appended to the
// chunk copy.
void TrimTextureAnimations(ModelAnimationData* d, const ModelGeometry* g) {
    if (!d->texAnimCount) return;
    std::vector<uint32_t> keys;
    for (const ModelTexRef& r : g->texRefs) keys.push_back(r.transformSlot);
    for (const ModelValueEntry& v : g->binValues) keys.push_back(v.second);
    const uint64_t heads = d->texAnimOffset;
    // The key blocks start after the last 20-byte head and have no offsets of their own, so the
    // blocks of dropped animations must be stepped over too.
    uint64_t at = heads + 20ull * d->texAnimCount;
    std::vector<uint8_t> keptHeads, keptKeys;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < d->texAnimCount; ++i) {
        // The function returns here before anything is changed, so a table that runs past the
        // chunk is left as it was.
        if (at + 4 > d->chunk.size()) return;
        const uint32_t nt = At<uint16_t>(d->chunk.data() + at), ns = At<uint16_t>(d->chunk.data() + at + 2);
        // Two 16-bit counts, then 16 bytes for each key of either kind: counts of 2 and 1 give 4 +
        // 32 + 16 = 52 bytes.
        const uint64_t size = 4 + 16ull * nt + 16ull * ns;
        if (at + size > d->chunk.size()) return;
        const uint8_t* head = d->chunk.data() + heads + 20ull * i;
        if (std::find(keys.begin(), keys.end(), At<uint32_t>(head + 16)) != keys.end()) {
            keptHeads.insert(keptHeads.end(), head, head + 20);
            keptKeys.insert(keptKeys.end(), d->chunk.data() + at, d->chunk.data() + at + size);
            ++kept;
        }
        at += size;
    }
    // The kept entries go to the end of the chunk and the offset is moved there, so offsets to
    // other data in the chunk stay valid.
    d->texAnimOffset = uint32_t(d->chunk.size());
    d->chunk.insert(d->chunk.end(), keptHeads.begin(), keptHeads.end());
    d->chunk.insert(d->chunk.end(), keptKeys.begin(), keptKeys.end());
    d->texAnimCount = kept;
}

// Writes the merged geometry and then has no way to fail, because Number() and Skeleton() have
// passed. Materials, geosets, cloth and emitters are numbered by walking the material groups in a
// fixed order, and the later loops that write them must keep that order or the visibility table
// and material numbers would name the wrong objects.
void Combiner::Output() {
    ModelGeometry* G = m_g;
    // Output material numbers: texture groups first.
    uint32_t outMaterial = 0;
    for (uint32_t kind = 0; kind < 2; ++kind)
        for (auto& mg : m_groups)
            if (mg->kind == kind) mg->outMaterial = outMaterial++;

    // Visibility table: one object per visibility track of the skeleton.
    const uint32_t tracks = m_a->data.visTrackCount;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> table(tracks);
    auto add = [&](uint32_t mark, uint32_t kind, uint32_t index) {
        // Marks of 0 belong to no visibility object, and marks beyond the skeleton's tracks are
        // dropped.
        if (mark && mark - 1 < tracks) table[mark - 1].push_back({kind, index});
    };
    // A link location is named by its place in the merged list, which the pose walks (its place
    // before the merge would name another record once sources sort in front of it).
    if (!G->combineFlag)
        for (uint32_t l = 0; l < m_a->data.linkCount; ++l) {
            // Has to read the skeleton's links before the link offset and count of the animation
            // are replaced further down.
            const MdlLinkLocation link = ModelAnimationLink(m_a, l);
            if (link.key) add(link.visibility, 3, m_ownLink[l]);
        }
    uint32_t geosetNumber = 0, clothNumber = 0, emitterNumber = 0;
    for (auto& mg : m_groups) {
        // Groups without vertices get no number, matching the geoset loop below, which skips them.
        if (mg->vertexTotal) add(mg->mark, 0, geosetNumber++);
        for (size_t k = 0; k < mg->cloth.size(); ++k) add(mg->mark, 4, clothNumber++);
        for (size_t k = 0; k < mg->emitters.size(); ++k) add(mg->mark, 2, emitterNumber++);
    }
    for (const auto& list : table) {
        const uint32_t start = uint32_t(G->visibility.size());
        // An empty list is written too, as a count of 0, so that record n belongs to track n.
        Append<uint32_t>(&G->visibility, uint32_t(list.size()));
        for (const auto& pr : list) {
            Append<uint32_t>(&G->visibility, pr.first);
            Append<uint32_t>(&G->visibility, pr.second);
        }
        G->visibilityRecords.push_back({start, uint32_t(G->visibility.size()) - start});
    }

    // The animation: link locations, bones, palette depth, bone sets.
    ModelAnimationData& d = m_a->data;
    // The merged links are appended to the chunk instead of overwriting the old ones, since they
    // may need more room.
    const uint32_t linkAt = uint32_t(d.chunk.size());
    for (const MdlLinkLocation& l : m_links) {
        d.chunk.resize(d.chunk.size() + sizeof l);
        std::memcpy(d.chunk.data() + d.chunk.size() - sizeof l, &l, sizeof l);
    }
    d.linkOffset = linkAt;
    d.linkCount = uint32_t(m_links.size());
    d.paletteWord = (d.paletteWord & ~0xFFu) | m_depth;
    d.bones = m_newBones;
    // Done once per animation: the numbers are replaced in place, so a second pass would map
    // numbers that are already new.
    RenumberBoneSets(&d, m_boneMap);
    for (ModelAnimation* f : m_a->animFiles) {
        if (!f) continue;
        f->data.bones = m_newBones;
        RenumberBoneSets(&f->data, m_boneMap);
    }

    // Names and materials.
    G->textureNames = m_textureNames.names;
    G->materialNames = m_materialNames.names;
    G->texBlitFlag = G->binBlitFlag = m_blitCount;
    for (auto& mg : m_groups) {
        if (mg->kind != 0) continue;
        ModelTexGroup t = mg->texGroup;
        t.colorRow = 0;
        // References are regrouped material by material, so the start from the part's file no
        // longer holds.
        t.firstRef = uint32_t(G->texRefs.size());
        G->texGroups.push_back(t);
        for (size_t i = 0; i < mg->texRefs.size(); ++i) {
            ModelTexRef r = mg->texRefs[i];
            r.blitId &= 0x1F;
            r.zero = 0;
            r.indexWord = mg->textureIndex[i] | (r.indexWord & ~0x7Fu);
            G->texRefs.push_back(r);
        }
    }
    for (auto& mg : m_groups) {
        if (mg->kind != 1) continue;
        ModelBinMaterial b = mg->bin;
        b.nameIndex = mg->materialName;
        b.zero = 0;
        b.firstController = uint32_t(G->controllers.size());
        b.endController = b.firstController + uint32_t(mg->controllers.size());
        b.firstRef = uint32_t(G->binRefs.size());
        b.firstValue = uint32_t(G->binValues.size());
        G->binMaterials.push_back(b);
        for (size_t i = 0; i < mg->binRefs.size(); ++i) {
            const ModelBinRef& r = mg->binRefs[i];
            G->binRefs.push_back({r.flags, mg->textureIndex[i] | (r.indexWord & ~0x7Fu), r.blitId & 0x1F});
        }
        for (ModelController c : mg->controllers) {
            c.zero = 0;
            G->controllers.push_back(c);
        }
        for (const ModelValueEntry& v : mg->values) G->binValues.push_back({v.first, 0, v.second});
    }
    // Comes after the texture references and binary values are in place, because those decide
    // which texture animations are still needed.
    TrimTextureAnimations(&m_a->data, G);

    // Geosets: vertices in vertex-group order, welded seam copies, three index levels.
    for (auto& owned : m_groups) {
        MaterialGroup* mg = owned.get();
        // A group that holds only cloth or emitters has a material but produces no geoset.
        if (!mg->vertexTotal) continue;
        const uint32_t size = mg->vertexSize;
        std::vector<uint8_t> vertices;
        vertices.reserve(uint64_t(mg->vertexTotal) * size);
        mg->vertexMap.resize(mg->geosets.size());
        for (uint32_t s = 0; s < mg->geosets.size(); ++s)
            mg->vertexMap[s].assign(ViewGeoset(mg->geosets[s]).head.vertexCount, 0);
        uint32_t out = 0;
        std::vector<uint32_t> groupSizes, boneRefs;
        for (VertexGroup& vg : mg->vertexGroups) {
            if (vg.ordinal < 0) continue;
            groupSizes.push_back(vg.count);
            // Bone references are written as matrix numbers, which skip the bones that were kept
            // without a matrix.
            for (uint32_t k = 0; k < vg.count; ++k) boneRefs.push_back(uint32_t(m_bones[vg.bones[k]].matrix));
            for (CopyRun* r : vg.runs) {
                const GeosetView v = ViewGeoset(mg->geosets[r->geoset]);
                for (uint32_t k = 0; k < r->count; ++k) {
                    const uint8_t* src = v.vertices + uint64_t(size) * (r->first + k);
                    const size_t at = vertices.size();
                    vertices.insert(vertices.end(), src, src + size);
                    // Replaces the part's matrix index with the number of the merged vertex group.
                    Put<uint32_t>(vertices.data() + at + 12, uint32_t(vg.ordinal));
                    // Copies in different materials are not welded into one vertex, so giving them
                    // the same position and normal is what makes their surfaces meet.
                    if (r->seam) {
                        std::memcpy(vertices.data() + at, r->seam->position, 12);
                        std::memcpy(vertices.data() + at + 16, r->seam->normal, 12);
                    }
                    mg->vertexMap[r->geoset][r->first + k] = out;
                    // The runs welded to this one have no vertex of their own. Their source
                    // vertices are pointed at the vertex just written, so triangles of several
                    // parts share it.
                    if (r->command && r->command->first == r)
                        for (CopyRun* more : r->command->more) mg->vertexMap[more->geoset][more->first] = out;
                    ++out;
                }
            }
        }
        std::vector<uint16_t> lists[3];
        // Runs after the vertex loop, since an index may refer to a vertex that was written late.
        // The lists of the source geosets are joined level by level.
        for (uint32_t level = 0; level < 3; ++level)
            for (uint32_t s = 0; s < mg->geosets.size(); ++s) {
                const GeosetView v = ViewGeoset(mg->geosets[s]);
                const uint32_t n = LevelCount(v.head, level);
                const uint8_t* list = reinterpret_cast<const uint8_t*>(v.lists[level]);
                for (uint32_t k = 0; k < n; ++k)
                    lists[level].push_back(uint16_t(mg->vertexMap[s][At<uint16_t>(list + 2ull * k)]));
            }
        // Starts zeroed and its seam count stays 0: the seams are already resolved, and no seam
        // records are written.
        MdlGeoset h{};
        h.material = uint16_t(mg->outMaterial);
        h.indexCount = uint32_t(lists[0].size());
        h.level1Count = uint32_t(lists[1].size());
        h.level2Count = uint32_t(lists[2].size());
        h.vertexCount = out;
        h.fvf = mg->fvf;
        h.groupCount = uint32_t(groupSizes.size());
        h.boneRefCount = uint32_t(boneRefs.size());
        const uint32_t start = uint32_t(G->geosets.size());
        Append(&G->geosets, h);
        auto put16 = [&](const std::vector<uint16_t>& l) {
            for (uint16_t x : l) Append(&G->geosets, x);
        };
        put16(lists[0]);
        // Must mirror ViewGeoset(), which expects a separate list exactly when the count differs
        // from the level before.
        if (h.level1Count != h.indexCount) put16(lists[1]);
        if (h.level2Count != h.level1Count) put16(lists[2]);
        G->geosets.insert(G->geosets.end(), vertices.begin(), vertices.end());
        for (uint32_t x : groupSizes) Append(&G->geosets, x);
        for (uint32_t x : boneRefs) Append(&G->geosets, x);
        G->geosetRecords.push_back({start, uint32_t(G->geosets.size()) - start});
    }

    // Emitters, their sources (sorted by their link location's low byte) and obstacles.
    std::vector<std::vector<uint8_t>> emitters, sources, obstacles;
    std::vector<uint32_t> sourceEmitter, sourceRank, values, types;
    uint32_t sourceNumber = 0;
    for (auto& mg : m_groups) {
        // Emitters written by earlier groups. With 3 of them, a group's local emitter 1 becomes
        // number 4.
        const uint32_t base = uint32_t(emitters.size());
        for (std::vector<uint8_t> e : mg->emitters) {
            const int32_t bone = At<int32_t>(e.data() + 4);
            if (bone > 0) Put<uint32_t>(e.data() + 4, uint32_t(m_bones[uint32_t(bone)].matrix));
            Put<uint32_t>(e.data() + 8, mg->outMaterial);
            emitters.push_back(std::move(e));
        }
        for (size_t k = 0; k < mg->sources.size(); ++k) {
            std::vector<uint8_t> s = mg->sources[k];
            // The counter runs over groups and sources in the order Skeleton() used, so source n
            // finds its own link location.
            Put<uint32_t>(s.data() + 16, m_sourceLink[sourceNumber++]);
            sources.push_back(std::move(s));
            sourceEmitter.push_back(base + mg->sourceEmitter[k]);
            sourceRank.push_back(mg->sourceRank[k]);
        }
        obstacles.insert(obstacles.end(), mg->obstacles.begin(), mg->obstacles.end());
        values.insert(values.end(), mg->obstacleValues.begin(), mg->obstacleValues.end());
        types.insert(types.end(), mg->obstacleTypes.begin(), mg->obstacleTypes.end());
    }
    if (!emitters.empty()) {
        std::vector<uint32_t> order(sources.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        // Offset 16 holds the link number written above. The sort is stable, so sources with equal
        // keys keep their order.
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t x, uint32_t y) { return sources[x][16] < sources[y][16]; });
        for (const auto& e : emitters) G->emitterBlock.insert(G->emitterBlock.end(), e.begin(), e.end());
        // The emitter number and rank are stored beside the sources, so they must follow the same
        // sorted order.
        for (uint32_t i : order) {
            G->emitterBlock.insert(G->emitterBlock.end(), sources[i].begin(), sources[i].end());
            G->layerEmitter.push_back(sourceEmitter[i]);
            G->layerRank.push_back(sourceRank[i]);
        }
        // The block has the layout that Gather() reads: emitters, sources, obstacles, then their
        // values and their types.
        for (const auto& o : obstacles) G->emitterBlock.insert(G->emitterBlock.end(), o.begin(), o.end());
        for (uint32_t x : values) Append(&G->emitterBlock, x);
        for (uint32_t x : types) Append(&G->emitterBlock, x);
        G->emitterCount = uint32_t(emitters.size());
        G->layerCount = uint32_t(sources.size());
        G->obstacleCount = uint32_t(obstacles.size());
        G->firstLayer = 88 * G->emitterCount;
    }

    // Cloth records with their bones as matrix indices.
    for (auto& mg : m_groups)
        for (std::vector<uint8_t> rec : mg->cloth) {
            const MdlCloth h = At<MdlCloth>(rec.data());
            Put<uint32_t>(rec.data() + offsetof(MdlCloth, material), mg->outMaterial);
            uint8_t* refs = rec.data() + sizeof(MdlCloth) + 4ull * h.boneSetCount;
            for (uint32_t k = 0; k < h.boneRefCount; ++k)
                Put<uint32_t>(refs + 4ull * k, uint32_t(m_bones[At<uint32_t>(refs + 4ull * k)].matrix));
            const uint32_t V = h.vertexCount;
            uint8_t* pins = refs + 4ull * h.boneRefCount + 4ull * ((h.flags & MdlClothAllBoneSets) ? V : h.lockedCount) +
                            uint64_t(V) * (12 + 8ull * h.texSetCount) + 2ull * h.indexCount;
            for (uint32_t k = 0; k < h.pinCount; ++k) {
                uint8_t* pin = pins + uint64_t(MdlClothPinBytes) * k;
                Put<uint32_t>(pin, uint32_t(m_bones[At<uint32_t>(pin)].matrix));
            }
            G->clothRecords.push_back({uint32_t(G->cloth.size()), uint32_t(rec.size())});
            G->cloth.insert(G->cloth.end(), rec.begin(), rec.end());
        }
    if (G->emitterCount || !G->clothRecords.empty()) G->flags |= kModelGeoFlagParticles;
    // Counts matrices, not kept bones, so bones without a matrix are not included.
    G->bonesNeeded = m_used;
}

void Combiner::Run(uint32_t count, ModelGeometry* const* parts, uint32_t* outFlags) {
    m_g->signature = m_a->data.signature;
    m_g->visSignature = m_a->data.visSignature;
    // Must be sized before the stages run, because Use() ignores a bone outside the array.
    m_bones.assign(m_a->data.bones.size(), BoneInfo());
    // Gather() adds the parts' flags to the geometry before it is known whether the merge
    // succeeds, so the old values are saved for the refusal below.
    const uint32_t keepFlags = m_g->flags, keepModelFlags = m_g->modelFlags;
    Gather(count, parts, outFlags);
    VertexGroups();
    Runs();
    SeamGroups();
    // Number() goes first because Skeleton() looks at the vertex groups that received a number.
    if (!Number() || !Skeleton()) {
        // Refused: the geometry stays empty (the placeholder) and the skeleton untouched.
        m_g->flags = keepFlags;
        m_g->modelFlags = keepModelFlags;
        for (uint32_t i = 0; i < count; ++i) outFlags[i] = 0;
        return;
    }
    Output();
}

} // namespace

void ModelCombineGeometry(ModelGeometry* geometry, uint32_t count, ModelGeometry* const* parts,
                          ModelAnimation* animation, HGrTexture* textures, uint32_t* scratch) {
    // A caller that does not need the parts' flags may pass null; the merge still needs a place
    // for one value per part.
    std::vector<uint32_t> local;
    if (!scratch) {
        local.assign(count, 0);
        scratch = local.data();
    }
    Combiner c(geometry, animation, textures);
    c.Run(count, parts, scratch);
}
