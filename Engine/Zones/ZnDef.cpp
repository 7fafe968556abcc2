/*
 * Builds zone definitions from checked input and keeps them findable by id and by lower-case name.
 * Create makes its refusals before it allocates, so a refused definition leaves the tables
 * untouched; an accepted one becomes a single zeroed block whose layers point into shared
 * per-model arrays in the same block. The users count decides lifetime: Release only lowers it,
 * and Purge later frees the blocks at zero and recycles their ids. Init must run before Create or
 * Purge, since both assert m_ready, and Destroy returns the object to the state in which Init can
 * run again.
 */
#include "Engine/Zones/ZnDef.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>

namespace IZones {
// Each level doubles the one before, so a level l cell spans 96 << l units and holds 2 x 2 cells
// of level l - 1. The map relies on this when it shifts cell numbers between levels.
const uint32_t kLevelCellSize[kLevels] = {96, 192, 384, 768, 1536};
// Each class doubles the area of the one before, alternating square and 2:1 shapes: class k covers
// 64 << k texels, so class 3 is 32 * 16 = 512.
const uint32_t kGroundCoverSizes[16][2] = {{8, 8},       {16, 8},     {16, 16},     {32, 16},
                                           {32, 32},     {64, 32},    {64, 64},     {128, 64},
                                           {128, 128},   {256, 128},  {256, 256},   {512, 256},
                                           {512, 512},   {1024, 512}, {1024, 1024}, {2048, 1024}};
} // namespace IZones

using namespace IZones;

namespace {
constexpr const char* kSource = "ZnDef";
uint32_t s_lodScale = 1;

// Rounds n up to a multiple of a: n = 13 with a = 8 gives 20 / 8 * 8 = 16, and a multiple stays as
// it is.
uint32_t Align(uint32_t n, uint32_t a) { return (n + a - 1) / a * a; }
} // namespace

void ZnSetLodScale(uint32_t scale) { s_lodScale = scale < 1 ? 1 : scale; }
uint32_t ZnGetLodScale() { return s_lodScale; }

// Compacts in place: kept never passes i, so a write cannot overwrite a name that is still to be
// read. Only the pointers move; the texts stay with their owner. The search is quadratic in the
// number of distinct names.
void ZnUniqueNames(Array<const wchar_t*>* names) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < names->Count(); ++i) {
        const wchar_t* n = (*names)[i];
        bool seen = false;
        for (uint32_t j = 0; j < kept && !seen; ++j) seen = std::wcscmp((*names)[j], n) == 0;
        if (!seen) (*names)[kept++] = n;
    }
    names->Truncate(kept);
}

// Hashes the characters without the terminator and is case-sensitive, so Create and FindByName
// both lower the name first.
uint32_t CZoneDefs::NameTraits::HashOf(const Key& key) {
    return HashBytes(key, static_cast<uint32_t>(std::wcslen(key) * sizeof(wchar_t)));
}
bool CZoneDefs::NameTraits::Matches(const ZoneDef& e, const Key& key) { return std::wcscmp(e.name, key) == 0; }

void CZoneDefs::Init(uint32_t lodScale) {
    Destroy();
    m_byId.SetStep(64);
    m_freeIds.SetStep(64);
    // Fills slot 0, so the first automatic id, taken from Count(), is 1 and id 0 can mean "choose
    // one" in Create.
    m_byId.Add(nullptr);
    m_byName.Init(static_cast<uint32_t>(offsetof(ZoneDef, link)), 8);
    m_lodScale = lodScale < 1 ? 1 : lodScale;
    m_ready = 1;
}

void CZoneDefs::Destroy() {
    if (!m_ready) return;
    // Purge takes the definitions without users, so what the loop below still finds is in use and
    // gets logged. It asserts m_ready, which is why the flag is cleared last.
    Purge();
    for (uint32_t i = 1; i < m_byId.Count(); ++i) {
        if (!m_byId[i]) continue;
        LogPrintfA(LogProblem, "Zones: definition #%u still has %u users when destroyed", unsigned(i),
                   unsigned(m_byId[i]->users));
        // Free unlinks named definitions from the hash, so the buckets must outlive this loop.
        Free(m_byId[i]);
    }
    m_byId = Array<ZoneDef*>();
    m_freeIds = Array<uint32_t>();
    m_byName.FreeBuckets();
    m_ready = 0;
}

// The limits are a tenth of the level cell sizes: 9.6, 19.2, 38.4, 76.8. A radius of 20 passes the
// first two and gives level 2; from 76.8 up the result is 4.
uint32_t CZoneDefs::LevelForRadius(float radius) {
    float size = 96.0f * 0.1f;
    for (uint32_t i = 0; i < 5; ++i, size *= 2) {
        if (size > radius) return i;
    }
    return 4;
}

// Takes the view distance less a margin, but not less than half the view distance. At scale 1,
// level 0, kind 0 gives 1920 - 500 = 1420, while kind 2 would give -80 and so gets 960.
float CZoneDefs::FadeStart(uint32_t lodScale, uint32_t level, uint32_t kind) {
    static const int32_t kBase[kLevels] = {1920, 4416, 7296, 12288, 15360};
    if (level >= kLevels) level = kLevels - 1;
    int32_t base = kBase[level];
    // This base must agree with the one in CZoneMap::ViewRadiusCells, or fades and loaded cells
    // would no longer match.
    if (level == 0 && lodScale >= 2) base = 3840;
    const int32_t view = static_cast<int32_t>(lodScale) * base;
    const int32_t margin = kind == 0 ? 500 : kind == 2 ? 2000 : 1000;
    const int32_t a = view - margin, b = view / 2;
    return static_cast<float>(a > b ? a : b);
}

// The arrays up to modelCounts hold one entry per layer; choice, flags and names hold one per
// model, in layer order. Returns a definition with no users, which the next Purge removes unless
// AddRef is called first.
ZoneDef* CZoneDefs::Create(uint32_t id, const wchar_t* name, uint32_t layerCount, const uint32_t* fadeKinds,
                           const float* placementRadii, const float* clearanceRadii, const float* densities,
                           const float* scaleVariances, const uint8_t* noiseKinds, const uint32_t* modelCounts,
                           const float* choice, const uint32_t* flags, const wchar_t* names) {
    ED_ASSERT(m_ready, kSource, 1);
    // Summed in 64 bits so that large counts cannot wrap round and slip under the limit.
    uint64_t models = 0;
    for (uint32_t i = 0; i < layerCount; ++i) models += modelCounts[i];
    if (models > 0x100000) {
        LogPrintfA(LogProblem, "Zones: zone definition #%u has too many models", unsigned(id));
        return nullptr;
    }
    const uint32_t m = static_cast<uint32_t>(models);
    for (uint32_t i = 0; i < layerCount; ++i) {
        // Written as a negated range test so that NaN is refused too.
        if (!(scaleVariances[i] >= 0.0f && scaleVariances[i] <= 0.5f)) {
            LogPrintfA(LogProblem, "Zones: zone definition #%u has a scale variance out of range", unsigned(id));
            return nullptr;
        }
        if (!std::isfinite(placementRadii[i])) {
            LogPrintfA(LogProblem, "Zones: zone definition #%u has a bad placement radius", unsigned(id));
            return nullptr;
        }
    }
    if (m == 0) {
        if (name && name[0])
            LogPrintfA(LogInfo, "Zones: Zone definition %S has zero models", name);
        else
            LogPrintfA(LogInfo, "Zones: Zone id #%d has zero models", int(id));
    }
    // The id.
    uint32_t slot = id;
    // Only looks at the last free id; it leaves the list further down, once nothing can be refused
    // any more.
    if (slot == 0) slot = m_freeIds.Count() ? m_freeIds.Last() : m_byId.Count();
    // The id table grows up to the slot, so this limit also bounds the table's size.
    if (slot >= 0x100000) {
        LogPrintfA(LogProblem, "Zones: zone definition id %u is out of range", unsigned(slot));
        return nullptr;
    }
    if (slot < m_byId.Count() && m_byId[slot]) {
        LogPrintfA(LogProblem, "Zones: zone definition id %u is already taken", unsigned(slot));
        return nullptr;
    }
    // Sizes of the one block.
    const uint32_t nameChars = name ? static_cast<uint32_t>(std::wcslen(name)) + 1 : 0;
    // Counts the model name characters with one terminator each, because the text is copied as a
    // whole.
    uint32_t namesChars = 0;
    {
        const wchar_t* p = names;
        for (uint32_t i = 0; i < m; ++i) {
            const uint32_t n = static_cast<uint32_t>(std::wcslen(p)) + 1;
            namesChars += n;
            p += n;
        }
    }
    // The layers and the pointer arrays need pointer alignment inside the block, hence the
    // rounding before them; the name text comes last as it needs no more than the 4-byte arrays
    // before it.
    const uint32_t ap = alignof(void*) > 4 ? alignof(void*) : 4;
    uint32_t size = Align(sizeof(ZoneDef), ap);
    const uint32_t oName = size;
    size = Align(size + nameChars * sizeof(wchar_t), ap);
    const uint32_t oLayers = size;
    size += layerCount * sizeof(ZoneLayer);
    const uint32_t oChoice = size;
    size += m * 4;
    const uint32_t oFlags = size;
    size = Align(size + m * 4, ap);
    const uint32_t oNames = size;
    size += m * sizeof(void*);
    const uint32_t oModels = size;
    size += m * sizeof(void*);
    const uint32_t oFade = size;
    size += m * 4;
    const uint32_t oText = size;
    size += namesChars * sizeof(wchar_t);

    uint8_t* block = new uint8_t[size];
    // Zeroing leaves users at 0, the name null, and the models and fade distances blank until the
    // population fills them.
    std::memset(block, 0, size);
    ZoneDef* def = reinterpret_cast<ZoneDef*>(block);
    // The block is raw bytes, so the link is constructed by hand here and destroyed by hand in
    // Free.
    new (&def->link) HashLink();
    def->id = slot;
    def->layerCount = layerCount;
    def->modelCount = m;
    def->blockBytes = size;
    def->layers = reinterpret_cast<ZoneLayer*>(block + oLayers);
    float* choiceOut = reinterpret_cast<float*>(block + oChoice);
    uint32_t* flagsOut = reinterpret_cast<uint32_t*>(block + oFlags);
    const wchar_t** namesOut = reinterpret_cast<const wchar_t**>(block + oNames);
    ZoneModel** modelsOut = reinterpret_cast<ZoneModel**>(block + oModels);
    float* fadeOut = reinterpret_cast<float*>(block + oFade);
    wchar_t* text = reinterpret_cast<wchar_t*>(block + oText);
    if (m) {
        std::memcpy(choiceOut, choice, m * 4);
        std::memcpy(flagsOut, flags, m * 4);
        std::memcpy(text, names, namesChars * sizeof(wchar_t));
        // The name pointers go into the block's own copy, so the definition does not depend on the
        // caller's buffer.
        const wchar_t* p = text;
        for (uint32_t i = 0; i < m; ++i) {
            namesOut[i] = p;
            p += std::wcslen(p) + 1;
        }
    }
    // Start of the current layer's slice in the shared arrays: with model counts 3 and 2, the
    // second layer starts at element 3.
    uint32_t first = 0;
    for (uint32_t i = 0; i < layerCount; ++i) {
        ZoneLayer& l = def->layers[i];
        l.level = LevelForRadius(placementRadii[i]);
        l.fadeKind = fadeKinds[i];
        l.fadeStart = FadeStart(l.level, l.fadeKind);
        l.placementRadius = placementRadii[i];
        l.clearanceRadius = clearanceRadii[i];
        l.density = densities[i];
        l.scaleVariance = scaleVariances[i];
        l.noiseKind = noiseKinds[i];
        l.modelCount = modelCounts[i];
        l.choice = choiceOut + first;
        l.flags = flagsOut + first;
        l.names = namesOut + first;
        l.models = modelsOut + first;
        l.fadeDistances = fadeOut + first;
        first += modelCounts[i];
    }
    // File it.
    if (id == 0 && m_freeIds.Count() && m_freeIds.Last() == slot) m_freeIds.RemoveLast();
    while (m_byId.Count() <= slot) m_byId.Add(nullptr);
    // Slots skipped while growing stay null and are not put on the free list: after explicit id 10
    // in a new table, the next automatic id is 11.
    m_byId[slot] = def;
    // An explicit id that sits on the free list is no longer free.
    for (uint32_t i = 0; i < m_freeIds.Count(); ++i) {
        // Left on the list, this id would later be picked automatically and refused as taken.
        if (m_freeIds[i] == slot) {
            m_freeIds.RemoveAt(i);
            break;
        }
    }
    if (nameChars) {
        def->nameText = reinterpret_cast<wchar_t*>(block + oName);
        // nameChars includes the terminator, so the copy ends itself.
        for (uint32_t i = 0; i < nameChars; ++i) def->nameText[i] = static_cast<wchar_t>(std::towlower(name[i]));
        def->name = def->nameText;
        m_byName.Add(def, NameTraits::HashOf(def->name));
    }
    ++m_changes;
    return def;
}

void CZoneDefs::AddRef(ZoneDef* def) {
    ED_ASSERT(def != nullptr, kSource, 2);
    ++def->users;
}

void CZoneDefs::Release(ZoneDef* def) {
    ED_ASSERT(def != nullptr && def->users > 0, kSource, 3);
    --def->users;
}

// Unlinks before deleting, as both the link and the name live in the block. The id is not recycled
// here; Purge does that.
void CZoneDefs::Free(ZoneDef* def) {
    if (def->name) m_byName.Remove(def);
    m_byId[def->id] = nullptr;
    def->link.~HashLink();
    delete[] reinterpret_cast<uint8_t*>(def);
}

// Ids are pushed in ascending order and taken from the end, so after purging 3 and 7 the next
// automatic id is 7, then 3.
void CZoneDefs::Purge() {
    ED_ASSERT(m_ready, kSource, 4);
    for (uint32_t i = 1; i < m_byId.Count(); ++i) {
        ZoneDef* def = m_byId[i];
        if (!def || def->users) continue;
        Free(def);
        m_freeIds.Add(i);
        ++m_changes;
    }
}

// Appends to out and then removes duplicates over the whole array, including names it already
// held. The pointers lead into the definitions' blocks and last only until those are freed.
void CZoneDefs::CollectGroundCover(uint32_t onlyUsed, Array<const wchar_t*>* out) const {
    for (uint32_t i = 1; i < m_byId.Count(); ++i) {
        const ZoneDef* def = m_byId[i];
        if (!def || (onlyUsed && !def->users)) continue;
        for (uint32_t l = 0; l < def->layerCount; ++l) {
            const ZoneLayer& layer = def->layers[l];
            if (layer.level != 0) continue;
            for (uint32_t k = 0; k < layer.modelCount; ++k) out->Add(layer.names[k]);
        }
    }
    ZnUniqueNames(out);
}

ZoneDef* CZoneDefs::Find(uint32_t id) const { return id && id < m_byId.Count() ? m_byId[id] : nullptr; }

ZoneDef* CZoneDefs::FindByName(const wchar_t* name) const {
    if (!m_ready || !name) return nullptr;
    // Lowered like the stored names, because hash and comparison are exact; the buffer takes 511
    // characters and a terminator.
    wchar_t lower[512];
    uint32_t i = 0;
    for (; name[i] && i + 1 < 512; ++i) lower[i] = static_cast<wchar_t>(std::towlower(name[i]));
    lower[i] = 0;
    const wchar_t* key = lower;
    return m_byName.Find(key);
}

uint32_t CZoneDefs::Count() const {
    uint32_t n = 0;
    for (uint32_t i = 1; i < m_byId.Count(); ++i) n += m_byId[i] ? 1 : 0;
    return n;
}
