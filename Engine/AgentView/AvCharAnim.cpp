// AvCharAnim: see AvCharAnim.h.
#include "Engine/AgentView/AvCharAnim.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvTest.h"

#include <algorithm>

namespace {

// Resolves an animation type and a weapon stance to a sequence of one model, and shares the
// resulting tables between characters through a reference-counted cache. Building a set sorts the
// model's ids into groups of equal ids; Find then fills one lookup cell per stance and type on
// first use by walking the stance and type tables, and later calls read the cell. The cache holds
// one reference of its own to each set, so a count of 1 means unused. Expired sets are destroyed
// only inside the get and release calls, as no timer drives the purge.
constexpr const char* kSource = "AvCharAnim";
constexpr uint32_t kPurgeIntervalMs = 15000;
constexpr uint32_t kUnusedLifeMs = 60000;
constexpr uint32_t kNameCapacity = 261;

// The row number is the stance number, and the fallbacks are row numbers in order of preference.
// Row 1 (letter s) tries rows 9, 5, 0, so the letters d, t, u, before its later choices. No row
// lists itself.
const CharStance kStances[kCharStanceCount] = {
    {'u', {1, 9, 5, 3, 4, 8, 7}}, {'s', {9, 5, 0, 3, 4, 8, 7}}, {'w', {1, 9, 5, 0, 3, 4, 7}},
    {'h', {4, 2, 1, 9, 0, 8, 7}}, {'b', {1, 2, 9, 0, 3, 8, 7}}, {'t', {1, 7, 8, 0, 4, 3, 9}},
    {'p', {3, 4, 0, 1, 8, 7, 9}}, {'r', {1, 2, 8, 9, 0, 4, 3}}, {'c', {7, 1, 2, 9, 0, 3, 4}},
    {'d', {1, 2, 5, 0, 3, 8, 4}}, {'y', {3, 8, 2, 1, 0, 7, 9}}, {'a', {5, 1, 8, 2, 7, 3, 9}},
};

// The row position is the type number, so rows can't be reordered or removed without renumbering
// the types. Different types may share a base id: rows 3 and 35 both use 0x3712868A but differ in
// priority and in how they treat state bit 0x20. Row 44 alone is limited to its own stance.
const CharAnimType kTypes[kCharAnimTypeCount] = {
    {0x33E48DF5, kAvSeqNone, 0x0, 0, 0, 0, 0, 0}, // 0
    {0x33E48D3C, kAvSeqNone, 0x0, 0, 0, 0, 0, 0}, // 1
    {0x33E46F23, kAvSeqNone, 0x0, 0, 0, 0, 0, 0}, // 2
    {0x3712868A, kAvSeqNone, 0x1, 0, 0, 0, 1, 0}, // 3
    {0x372F7BDC, kAvSeqNone, 0x10, 0, 0, 0, 0, 4}, // 4
    {0x370D234D, 0x33E3FEA7, 0x10, 0, 0, 0, 0, 4}, // 5
    {0x33E46E31, kAvSeqNone, 0x10, 0, 0, 0, 0, 4}, // 6
    {0x37128598, kAvSeqNone, 0x11, 0, 0, 0, 1, 4}, // 7
    {0x31B7057B, kAvSeqNone, 0x18, 0, 0, 0, 0, 4}, // 8
    {0x372F7CCE, kAvSeqNone, 0x18, 0, 0, 0, 0, 4}, // 9
    {0x300025FB, kAvSeqNone, 0x18, 0, 0, 0, 0, 4}, // 10
    {0x370D243F, kAvSeqNone, 0x18, 0, 0, 0, 0, 4}, // 11
    {uint32_t(-3), kAvSeqNone, 0x20, 0, 0x2, 0, 0, 4}, // 12
    {uint32_t(-3), kAvSeqNone, 0x20, 0, 0x2, 0, 0, 0}, // 13
    {0x3001CE8E, kAvSeqNone, 0x30, 0, 0, 0, 0, 4}, // 14
    {0x30022D0D, kAvSeqNone, 0x30, 0, 0, 0, 0, 4}, // 15
    {0x33BBD495, kAvSeqNone, 0x30, 0, 0, 0, 0, 4}, // 16
    {0x365BE353, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 17
    {0x337428C9, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 18
    {0x3712C1C2, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 19
    {0x372C6088, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 20
    {0x365BD0E4, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 21
    {0x37136D6F, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 22
    {0x372D0C35, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 23
    {0x365BEA51, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 24
    {0x304ED229, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 25
    {0x304FEF53, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 26
    {0x371386DC, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 27
    {0x372D25A2, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 28
    {0x35A3BF31, 0x00000000, 0x40, 0, 0x8, 0, 0, 0}, // 29
    {0x365BF223, 0x37316AC3, 0x40, 0, 0x8, 0, 0, 0}, // 30
    {0x36FF1A97, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 31
    {0x304FEF10, kAvSeqNone, 0x40, 0, 0x8, 0, 0, 0}, // 32
    {0x35B1C59C, kAvSeqNone, 0x50, 0, 0, 0, 0, 4}, // 33
    {0x33D7112B, 0x300F0B66, 0x50, 0, 0x400, 0, 0, 4}, // 34
    {0x3712868A, kAvSeqNone, 0x110, 0, 0, 1, 0, 0}, // 35
    {0x30321B82, kAvSeqNone, 0x110, 0, 0x1, 0, 0, 0}, // 36
    {0x3158BD67, kAvSeqNone, 0x110, 0, 0x1, 0, 0, 0}, // 37
    {0x36557AF2, kAvSeqNone, 0x110, 0, 0x1, 0, 0, 0}, // 38
    {0x3719E6E0, kAvSeqNone, 0x110, 0, 0x1, 0, 0, 0}, // 39
    {0x305EA15B, kAvSeqNone, 0x110, 0, 0, 0, 0, 0}, // 40
    {0x337C96C1, kAvSeqNone, 0x120, 0, 0, 1, 0, 4}, // 41
    {0x3001DCFE, kAvSeqNone, 0x120, 0, 0, 1, 0, 4}, // 42
    {0x3011E7B1, kAvSeqNone, 0x120, 0, 0, 1, 0, 4}, // 43
    {0x34D2901F, kAvSeqNone, 0x120, 1, 0, 1, 0, 4}, // 44
    {uint32_t(-4), kAvSeqNone, 0x120, 0, 0, 0, 0, 4}, // 45
    {0x34249693, kAvSeqNone, 0x120, 0, 0x1, 0, 0, 4}, // 46
    {0x35621277, kAvSeqNone, 0x120, 0, 0x1, 0, 0, 4}, // 47
    {0x30398267, kAvSeqNone, 0x120, 0, 0x1, 0, 0, 4}, // 48
    {0x3160244C, kAvSeqNone, 0x120, 0, 0x1, 0, 0, 4}, // 49
    {0x305009BE, kAvSeqNone, 0x120, 0, 0x1, 0, 0, 4}, // 50
    {0x3176ABA3, kAvSeqNone, 0x120, 0, 0x1, 0, 0, 4}, // 51
    {0x37306E37, 0x30500FF1, 0x120, 0, 0x1, 0, 0, 4}, // 52
    {0x338019B5, kAvSeqNone, 0x180, 0, 0, 0, 0, 4}, // 53
    {0x36738A6D, kAvSeqNone, 0x180, 0, 0, 0, 0, 4}, // 54
    {0x338019B5, 0x36D2D133, 0x200, 0, 0x410, 0, 0, 4}, // 55
    {0x3001EFF5, kAvSeqNone, 0x201, 0, 0x410, 0, 0, 4}, // 56
    {0x33E47BF0, kAvSeqNone, 0x200, 0, 0x410, 0, 0, 0}, // 57
    {0x33D7112B, 0x300F0B66, 0x201, 0, 0x410, 0, 0, 4}, // 58
    {uint32_t(-2), kAvSeqNone, 0x300, 0, 0, 0, 0, 4}, // 59
    {uint32_t(-2), kAvSeqNone, 0x300, 0, 0, 0, 0, 0}, // 60
    {0x30213BC4, kAvSeqNone, 0x500, 0, 0, 0, 0, 7}, // 61
    {0x30213BC4, kAvSeqNone, 0x500, 0, 0x400, 0, 0, 4}, // 62
};

} // namespace

// Has to stay ascending, because the set constructor runs a binary search over it.
const uint32_t kCharFidgetIds[kCharFidgetCount] = {0x3036F616, 0x313AC9D1, 0x358F8A7B,
                                                   0x48A1B171, 0x5E4178FF, 0xBEC590C6};

const CharStance& CharStanceGet(uint32_t stance) {
    ED_ASSERT(stance < kCharStanceCount, kSource, 1);
    // An index past the table falls back to row 0, so the returned reference is to a real row
    // whenever execution gets past the assertion.
    return kStances[stance < kCharStanceCount ? stance : 0];
}

const CharAnimType& CharAnimTypeGet(uint32_t type) {
    ED_ASSERT(type < kCharAnimTypeCount, kSource, 2);
    return kTypes[type < kCharAnimTypeCount ? type : 0];
}

// ---- Sets ------------------------------------------------------------------------------------

CCharAnimSet::CCharAnimSet(const wchar_t* name, const uint32_t* sequenceIds, uint32_t idCount,
                           const uint32_t* linkIds, uint32_t linkCount, bool fidgets) {
    StrCopyW(m_name, name ? name : L"", kNameCapacity);
    // Works on a sorted copy: equal ids become neighbours and form one group, and the groups come
    // out ascending, as FindGroup's binary search requires. The ids 7, 5, 7 give the groups (5,
    // first 0, count 1) and (7, first 1, count 2).
    Array<uint32_t> ids(sequenceIds, idCount);
    std::sort(ids.begin(), ids.end());
    for (uint32_t i = 0; i < ids.Count();) {
        uint32_t j = i + 1;
        while (j < ids.Count() && ids[j] == ids[i]) ++j;
        // A lookup cell stores the group number plus one in 16 bits, so 0xFFFE groups is the limit
        // that keeps the largest cell value below the kNoSequence mark 0xFFFF.
        if (m_groups.Count() == kMaxGroups) {
            LogPrintfA(2, "Animation set: model has more than %u sequence ids, the rest are skipped",
                       unsigned(kMaxGroups));
            break;
        }
        m_groups.Add({ids[i], i, j - i});
        i = j;
    }
    m_links = Array<uint32_t>(linkIds, linkCount);
    // HasLink depends on this order for its binary search.
    std::sort(m_links.begin(), m_links.end());
    if (fidgets) {
        for (const Group& g : m_groups) {
            // A cheap remainder test that spares most ids the search; an id must pass both to
            // count. For example 0x3036F616 less 0x30000000 is 3601942, which leaves 4 when
            // divided by 23. A new fidget id has to satisfy this remainder as well as being in the
            // table.
            if ((g.id - 0x30000000u) % 23u != 4u) continue;
            if (std::binary_search(kCharFidgetIds, kCharFidgetIds + kCharFidgetCount, g.id)) m_fidgets.Add(g.id);
        }
    }
}

const CCharAnimSet::Group* CCharAnimSet::FindGroup(uint32_t sequenceId) const {
    const Group* end = m_groups.end();
    // Finds the first group whose id is not below the wanted one, so the equality check afterwards
    // is what tells a hit from a mere neighbour.
    const Group* g = std::lower_bound(m_groups.begin(), end, sequenceId,
                                      [](const Group& a, uint32_t id) { return a.id < id; });
    return g != end && g->id == sequenceId ? g : nullptr;
}

// Searches base1 completely before base2, and for each base the id itself before the two ids
// AvSeqLookup gives for it. All permitted stances are tried for one candidate before the next
// candidate, so the plain id in a distant stance wins over an alternative id in the exact stance.
// The result is the group number plus one, since 0 marks an unresolved cell.
uint16_t CCharAnimSet::Resolve(uint32_t stance, uint32_t type) const {
    const CharAnimType& row = CharAnimTypeGet(type);
    for (uint32_t base : {row.base1, row.base2}) {
        if (base == kAvSeqNone || base == kCharAnimExplicit2 || base == kCharAnimExplicit3 ||
            base == kCharAnimExplicit4)
            continue;
        for (uint32_t i = 0; i < 3; ++i) {
            uint32_t candidate = i == 0 ? base : AvSeqLookup(base, i);
            if (candidate == kAvSeqNone) continue;
            uint32_t order[kCharStanceCount];
            uint32_t n = 0;
            order[n++] = stance;
            // The own-stance restriction covers only the base id itself; the alternatives at i 1
            // and 2 still go through the other stances.
            if (!(i == 0 && row.ownStanceOnly)) {
                bool tried[kCharStanceCount] = {};
                tried[stance] = true;
                for (uint8_t f : kStances[stance].fallbacks)
                    if (!tried[f]) tried[f] = true, order[n++] = f;
                // The seven fallbacks and the stance itself cover eight of the twelve stances;
                // this appends the other four in table order, so a model with the action in just
                // one stance still gets an answer.
                for (uint32_t s = 0; s < kCharStanceCount; ++s)
                    if (!tried[s]) tried[s] = true, order[n++] = s;
            }
            for (uint32_t k = 0; k < n; ++k) {
                if (const Group* g = FindGroup(AvSeqMakeId(candidate, kStances[order[k]].letter)))
                    return uint16_t(g - m_groups.begin() + 1);
            }
        }
    }
    return kNoSequence;
}

uint32_t CCharAnimSet::Find(uint32_t stance, uint32_t type, uint32_t* id, uint32_t* index) {
    *id = kAvSeqNone;
    *index = 0;
    if (stance >= kCharStanceCount || type >= kCharAnimTypeCount) {
        LogPrintfA(2, "Animation set: stance %u, type %u out of range", unsigned(stance), unsigned(type));
        return 0;
    }
    // Cells are laid out by type, twelve stances each: stance 2 of type 3 is cell 2 + 12 * 3 = 38.
    // The range check above guards this index.
    uint16_t& cell = m_lookup[stance + kCharStanceCount * type];
    // Failures are stored too, as kNoSequence, so a missing animation is searched for once per set
    // and not on every call.
    if (cell == 0) cell = Resolve(stance, type);
    if (cell == kNoSequence) return 0;
    // A group with several sequences picks one at random on each call, so the cell fixes the id
    // but not the index: first 10 and count 3 give 10, 11 or 12.
    const Group& g = m_groups[cell - 1u];
    *id = g.id;
    *index = g.count < 2 ? g.first : g.first + RandomGet() % g.count;
    return 1;
}

uint32_t CCharAnimSet::FindAny(uint32_t stance, uint32_t base, uint32_t* index) const {
    *index = 0;
    if (stance >= kCharStanceCount) return 0;
    const CharStance& s = kStances[stance];
    // A shorter search than Resolve's: no alternative ids, nothing cached and no random choice.
    // For stance 1 the letters are s, d, t, u; a letter may occur twice, which costs only a
    // repeated search.
    const char letters[4] = {s.letter, kStances[s.fallbacks[0]].letter, kStances[s.fallbacks[1]].letter, 'u'};
    for (char letter : letters) {
        if (const Group* g = FindGroup(AvSeqMakeId(base, letter))) {
            *index = g->first;
            return 1;
        }
    }
    return 0;
}

uint32_t CCharAnimSet::HasLink(uint32_t linkId) const {
    return std::binary_search(m_links.begin(), m_links.end(), linkId) ? 1u : 0u;
}

uint32_t CCharAnimSet::RandomFidget() const {
    // Also keeps the remainder below from dividing by zero.
    if (m_fidgets.Empty()) return kAvSeqNone;
    return m_fidgets[RandomGet() % m_fidgets.Count()];
}

// ---- The cache -------------------------------------------------------------------------------

struct CharAnimCacheState {
    Array<CCharAnimSet*> sets;   // every set held (keyed by name hash, then name)
    Array<CCharAnimSet*> unused; // sets with only the cache's reference, oldest first
    uint32_t lastPurge = 0;

    void Unlist(CCharAnimSet* set) {
        for (uint32_t i = 0; i < unused.Count(); ++i) {
            if (unused[i] != set) continue;
            unused.RemoveAt(i);
            break;
        }
        set->m_unused = false;
    }
    void Destroy(CCharAnimSet* set) {
        for (uint32_t i = 0; i < sets.Count(); ++i) {
            if (sets[i] != set) continue;
            sets.RemoveAtSwap(i);
            break;
        }
        delete set;
    }
    void Purge() {
        if (unused.Empty()) return;
        uint32_t now = TimeGetMs();
        // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps. At
        // most one sweep runs per 15 seconds, so a set can outlive its minute by that much or
        // longer if no cache call comes.
        if (now - lastPurge < kPurgeIntervalMs) return;
        lastPurge = now;
        uint32_t i = 0;
        while (i < unused.Count()) {
            CCharAnimSet* s = unused[i];
            if (now - s->m_unusedSince > kUnusedLifeMs) {
                // Unlist removes entry i and the next one moves into its place, so i is not
                // advanced on this path. It must come before Destroy, which frees the set.
                Unlist(s);
                --s->m_refs;
                Destroy(s);
            } else {
                ++i;
            }
        }
    }
};

namespace {
CharAnimCacheState& Cache() {
    static CharAnimCacheState s;
    return s;
}
} // namespace

CCharAnimSet* CharAnimCacheGetFrom(const wchar_t* name, const uint32_t* sequenceIds, uint32_t idCount,
                                   const uint32_t* linkIds, uint32_t linkCount, uint32_t fidgets) {
    CharAnimCacheState& c = Cache();
    // Runs before the search, so a set that has expired may be destroyed here and then built
    // afresh below.
    c.Purge();
    wchar_t key[kNameCapacity];
    // Cut to the capacity of m_name before hashing, so that the key and the stored name are
    // compared in the same form.
    StrCopyW(key, name ? name : L"", kNameCapacity);
    uint32_t hash = StrHashIW(key);
    for (CCharAnimSet* s : c.sets) {
        if (s->m_hash != hash || StrCompareIW(s->m_name, key) != 0) continue;
        if (s->m_unused) c.Unlist(s);
        ++s->m_refs;
        return s;
    }
    CCharAnimSet* s = new CCharAnimSet(key, sequenceIds, idCount, linkIds, linkCount, fidgets != 0);
    s->m_hash = hash;
    // One reference for the cache and one for the caller.
    s->m_refs = 2;
    c.sets.Add(s);
    return s;
}

CCharAnimSet* CharAnimCacheGet(HModel model, uint32_t fidgets) {
    if (model == HModel::None) return nullptr;
    wchar_t name[kNameCapacity] = {};
    ModelGetFileName(model, kNameCapacity, name);
    Array<uint32_t> ids;
    Array<uint32_t> links;
    ModelGetSequenceIds(model, &ids);
    ModelGetLinkKeys(model, &links);
    return CharAnimCacheGetFrom(name, ids.Data(), ids.Count(), links.Data(), links.Count(), fidgets);
}

void CharAnimCacheRelease(CCharAnimSet* set) {
    if (!set) return;
    CharAnimCacheState& c = Cache();
    // Cannot destroy the set being released while its caller still holds a reference, because only
    // sets on the unused list are considered.
    c.Purge();
    ED_ASSERT(set->m_refs != 0, kSource, 3);
    if (set->m_refs == 0) return;
    // The count stops at the cache's own reference; the set stays findable, and a later get takes
    // it off the unused list again.
    if (--set->m_refs == 1) {
        set->m_unused = true;
        set->m_unusedSince = TimeGetMs();
        c.unused.Add(set);
    }
}

void CharAnimCacheShutdown() {
    CharAnimCacheState& c = Cache();
    // The unused list points into the same sets, so deleting through this list alone frees each
    // set once.
    for (CCharAnimSet* s : c.sets) {
        ED_ASSERT(s->m_refs == 1, kSource, 4);
        delete s;
    }
    c.sets.Release();
    c.unused.Release();
    c.lastPurge = 0;
}

uint32_t CharAnimCacheCount() { return Cache().sets.Count(); }
uint32_t CharAnimCacheUnusedCount() { return Cache().unused.Count(); }
