// AvCharAnim: character animation sets. The sequence ids of a character model encode an action
// (a base id) and the weapon stance it is made for (a letter). A CCharAnimSet groups one model's
// ids once and answers, lazily and with stance fallbacks, which sequence plays animation type T
// in stance S; CharAnimCache shares the sets by model file name and keeps an unused set for a
// minute so that characters of the same model appearing again do not rebuild it.
// Model tables are content: a model with more ids than a set holds keeps the first ones (logged).
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

// ---- Stances ---------------------------------------------------------------------------------
constexpr uint32_t kCharStanceCount = 12;
struct CharStance {
    char letter;
    uint8_t fallbacks[7];
};

// ---- Animation types -------------------------------------------------------------------------
constexpr uint32_t kCharAnimTypeCount = 63; // type 63 is none
// Base ids that are never looked up: the sequence is always given explicitly.
constexpr uint32_t kCharAnimExplicit2 = uint32_t(-2);
constexpr uint32_t kCharAnimExplicit3 = uint32_t(-3);
constexpr uint32_t kCharAnimExplicit4 = uint32_t(-4);
struct CharAnimType {
    uint32_t base1;      // kAvSeqNone none; the explicit marks above are never looked up
    uint32_t base2;
    uint32_t priority;
    uint8_t ownStanceOnly;
    uint32_t stateBits;  // the state bits held while the type plays
    uint8_t sets20;      // sets state bit 0x20
    uint8_t keeps20;     // keeps state bit 0x20
    uint32_t playFlags;  // handed to the model when its sequence starts
};
// The type's row (type below kCharAnimTypeCount).
const CharAnimType& CharAnimTypeGet(uint32_t type);

// The idle fidgets' sequence ids, ascending.
constexpr uint32_t kCharFidgetCount = 6;
extern const uint32_t kCharFidgetIds[kCharFidgetCount];

// ---- Sets ------------------------------------------------------------------------------------
class CCharAnimSet {
public:
    struct Group {
        uint32_t id;
        uint32_t first; // the first sequence index of the id
        uint32_t count;
    };
    // The lookup's no-sequence mark (no stored group number takes it).
    static constexpr uint16_t kNoSequence = 0xFFFF;
    static constexpr uint32_t kMaxGroups = 0xFFFE;
    static constexpr uint32_t kCellCount = kCharStanceCount * kCharAnimTypeCount;

    // Builds from the model's name, its sequence ids (one per sequence index) and link ids.
    CCharAnimSet(const wchar_t* name, const uint32_t* sequenceIds, uint32_t idCount, const uint32_t* linkIds,
                 uint32_t linkCount, bool fidgets);

    // (sequence id, index) and 1, or (-1, 0) and 0 when the model has no sequence for the type.
    uint32_t Find(uint32_t stance, uint32_t type, uint32_t* id, uint32_t* index);
    // The first index of the first id the model has among the base in the stance's letter, its
    // first and second fallback's letters and letter u: 1 when found, else 0 (index 0).
    uint32_t FindAny(uint32_t stance, uint32_t base, uint32_t* index) const;
    uint32_t HasLink(uint32_t linkId) const;
    // A fidget's sequence id at random, or -1 when the set has none.
    uint32_t RandomFidget() const;

    const wchar_t* Name() const { return m_name; }
    uint32_t References() const { return m_refs; }
    uint32_t GroupCount() const { return m_groups.Count(); }
    const Array<uint32_t>& FidgetIds() const { return m_fidgets; }
    // The raw lookup cell (0 not resolved yet), for inspection.
    uint16_t Cell(uint32_t stance, uint32_t type) const { return m_lookup[stance + kCharStanceCount * type]; }

    // Cache membership, kept by the cache alone.
    uint32_t m_refs = 0;
    wchar_t m_name[261] = {};
    uint32_t m_hash = 0;
    uint32_t m_unusedSince = 0;
    bool m_unused = false;

private:
    uint16_t Resolve(uint32_t stance, uint32_t type) const;
    const Group* FindGroup(uint32_t sequenceId) const;

    uint16_t m_lookup[kCellCount] = {};
    Array<Group> m_groups;
    Array<uint32_t> m_fidgets;
    Array<uint32_t> m_links;
};

// ---- The cache -------------------------------------------------------------------------------
// Purges, then the set of the model's file name with a new reference (built when missing; the
// fidget option counts only when the set is built). Null for a null model.
CCharAnimSet* CharAnimCacheGet(HModel model, uint32_t fidgets);
// The same from the parts of a model (the model's name, ids and link ids).
CCharAnimSet* CharAnimCacheGetFrom(const wchar_t* name, const uint32_t* sequenceIds, uint32_t idCount,
                                   const uint32_t* linkIds, uint32_t linkCount, uint32_t fidgets);
// Purges, then drops one reference; a set left with only the cache's goes to the unused list.
void CharAnimCacheRelease(CCharAnimSet* set);
// Releases every set (each must be referenced by the cache alone).
void CharAnimCacheShutdown();
