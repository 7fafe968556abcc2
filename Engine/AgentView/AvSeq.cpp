// AvSeq: the base table of animation sequence ids, its lookup table and the substitutes handed
// to the models before main, and the sequence queries of the agent views.
#include "Engine/AgentView/AvSeq.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Random.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Model/MdlAnim.h"

#include <limits>
#include <vector>

namespace {

// Turns base ids and stance letters into sequence ids and answers questions about a model's
// sequences. Before main, a static object copies the constant rows into a hash table and hands the
// models one list of substitutes. After that the table is only read: AvSeqLookup probes it for
// fallbacks, while the id arithmetic does not need it. The model queries pass an index along, from
// AvSeqChooseVariant to the duration and event time, with -1 standing for no sequence.
constexpr char kSource[] = "AvSeq";
constexpr uint32_t kN = kAvSeqNone;

// The base ids with their two fallbacks and their substitute.
constexpr AvSeqBase kBaseRows[kAvSeqBaseCount] = {
    {0x337C96C1, 0x3712868A, kN, 0x9F04883F},
    {0x34D2901F, 0x337C96C1, 0x3712868A, 0x9F04883F},
    {0x30213BC4, 0x3001EFF5, kN, 0x9F04883F},
    {0x3001DCFE, 0x337C96C1, 0x3712868A, 0x9F04883F},
    {0x33E47BF0, kN, kN, kN},
    {0x3001EFF5, 0x338019B5, kN, 0x9F04883F},
    {0x37128598, 0x3712868A, 0x33E46F23, kN},
    {0x33E46E31, 0x33E46F23, kN, kN},
    {0x370D234D, 0x33E48D3C, kN, kN},
    {0x372F7BDC, 0x33E48DF5, kN, kN},
    {0x30022D0D, 0x3001CE8E, kN, kN},
    {0x3001CE8E, 0x3001EFF5, kN, 0x9F04883F},
    {0x3011E7B1, 0x337C96C1, kN, 0x9F04883F},
    {0x35B1C59C, 0x33E46F23, kN, kN},
    {0x365BD0E4, 0x365BEA51, 0x365BE353, 0x9F04883F},
    {0x37136D6F, 0x371386DC, 0x365BEA51, 0x9F04883F},
    {0x372D0C35, 0x372D25A2, 0x365BEA51, 0x9F04883F},
    {0x35A3BF31, 0x365BE353, 0x365BEA51, 0x9F04883F},
    {0x365BEA51, 0x37316AC3, 0x365BE353, 0x9F04883F},
    {0x371386DC, 0x365BEA51, 0x365BE353, 0x9F04883F},
    {0x372D25A2, 0x365BEA51, 0x365BE353, 0x9F04883F},
    {0x304ED229, 0x365BEA51, 0x365BE353, 0x9F04883F},
    {0x304FEF53, 0x365BEA51, 0x365BE353, 0x9F04883F},
    {0x37316AC3, 0x365BEA51, 0x365BE353, 0x9F04883F},
    {0x300025FB, 0x33E46F23, kN, kN},
    {0x33E48D3C, 0x33E46F23, kN, kN},
    {0x305EA15B, 0x30321B82, 0x3158BD67, 0x9F04883F},
    {0x34249693, 0x35731EB7, 0x305009BE, 0x9F04883F},
    {0x30398267, 0x305009BE, 0x337C96C1, 0x9F04883F},
    {0x3160244C, 0x30398267, 0x305009BE, 0x9F04883F},
    {0x305009BE, 0x3176ABA3, 0x337C96C1, 0x9F04883F},
    {0x3176ABA3, 0x305009BE, 0x337C96C1, 0x9F04883F},
    {0x3869A0D8, 0x3712868A, kN, kN},
    {0x37306E37, 0x305009BE, 0x337C96C1, 0x9F04883F},
    {0x30500FF1, 0x37306E37, 0x337C96C1, 0x9F04883F},
    {0x35621277, 0x35731EB7, 0x305009BE, 0x9F04883F},
    {0x30321B82, 0x3158BD67, 0x3712868A, 0x9F04883F},
    {0x3158BD67, 0x30321B82, 0x3712868A, 0x9F04883F},
    {0x36557AF2, 0x30321B82, 0x3158BD67, 0x9F04883F},
    {0x3719E6E0, 0x30321B82, 0x33E46F23, 0x9F04883F},
    {0x300F0B66, 0x3712868A, kN, kN},
    {0x3712868A, 0x33E46F23, kN, kN},
    {0x33D7112B, 0x300F0B66, 0x3712868A, kN},
    {0x33E46F23, 0x3712868A, kN, kN},
    {0x370D243F, 0x33D7112B, kN, kN},
    {0x372F7CCE, 0x370D243F, kN, kN},
    {0x338019B5, kN, kN, kN},
    {0x36FF1A97, 0x304FEF10, 0x33E46F23, 0x9F04883F},
    {0x304FEF10, 0x36FF1A97, 0x33E46F23, 0x9F04883F},
    {0x33E48DF5, 0x33E48D3C, 0x33E46F23, kN},
    {0x36738A6D, 0x338019B5, kN, kN},
    {0x31B7057B, 0x300025FB, 0x33E46F23, kN},
    {0x33BBD495, 0x300F0B66, 0x305009BE, 0x9F04883F},
    {0x337428C9, 0x365BE353, kN, 0x9F04883F},
    {0x3712C1C2, 0x365BE353, kN, 0x9F04883F},
    {0x372C6088, 0x365BE353, kN, 0x9F04883F},
    {0x365BE353, 0x365BEA51, 0x337428C9, 0x9F04883F},
};

// Open addressing: twice the next power of two above the row count; an empty slot holds
// kAvSeqNone in every field.
constexpr uint32_t SlotCountFor(uint32_t rows) {
    // For 57 rows p stops at 64 and the result is 128. The table is thus always less than half
    // full, so a probe meets an empty slot and ends, and the size is a power of two, as the mask
    // needs.
    uint32_t p = 1;
    while (p < rows + 1) p <<= 1;
    return 2 * p;
}
constexpr uint32_t kSlotCount = SlotCountFor(kAvSeqBaseCount);
static_assert(kSlotCount == 128, "57 rows take 128 slots");
constexpr uint32_t kSlotMask = kSlotCount - 1;

AvSeqBase s_slots[kSlotCount];

uint32_t SlotOf(uint32_t key) { return HashBytes(&key, sizeof key) & kSlotMask; }

void BuildLookup() {
    // Empty slots must hold kAvSeqNone, not zero: a probe for an unknown key stops only there. For
    // the same reason no lookup may run before this.
    for (AvSeqBase& s : s_slots) s = {kN, kN, kN, kN};
    for (const AvSeqBase& row : kBaseRows) {
        // Rows that collide move to the next free slot, wrapping at the end. A repeated base would
        // land behind the first and never be found, so bases must be unique.
        uint32_t i = SlotOf(row.base);
        while (s_slots[i].base != kN) i = (i + 1) & kSlotMask;
        s_slots[i] = row;
    }
}

// The slot holding the key, or the empty slot where the probe ends.
const AvSeqBase& Find(uint32_t key) {
    uint32_t i = SlotOf(key);
    while (s_slots[i].base != key && s_slots[i].base != kN) i = (i + 1) & kSlotMask;
    return s_slots[i];
}

// Built before main: the lookup table, and the substitutes registered once with the models.
struct AvSeqStartup {
    // Runs during static initialisation, so the models' registration call must work before main.
    AvSeqStartup() {
        BuildLookup();
        AvSeqRegisterSubstitutes(&ModelSetSequenceSubstitutes);
    }
} s_startup;

} // namespace

// Maps 26 letters to the codes 0 to 22, so three pairs share one: j and k give 9, q and v 15, x
// and z 21. For v: 21, less 1, less 1, less 4. A letter cannot be recovered from its code, but the
// eight stance letters all differ.
uint32_t AvSeqLetterCode(char letter) {
    ED_ASSERT(letter >= 'a' && letter <= 'z', kSource, 10);
    uint32_t code = uint32_t(letter - 'a');
    if (letter >= 'k') --code;
    if (letter >= 'v') --code;
    if (letter >= 'z') --code;
    if (letter == 'z') --code;
    if (letter == 'v') code -= 4;
    return code;
}

// Each base owns 23 consecutive ids, and the unsigned arithmetic wraps on purpose. For base
// 0x300025FB and b (code 1), the product wraps to 0x5003698D, and the id is 0x3003698E.
uint32_t AvSeqMakeId(uint32_t base, char letter) { return base * 23u + AvSeqLetterCode(letter) - 0x20000000u; }

// Fallbacks can form a circle: 0x33E46F23 and 0x3712868A name each other first. A caller that
// follows them repeatedly needs its own limit. Passing kAvSeqNone with column 1 or 2 gives
// kAvSeqNone back.
uint32_t AvSeqLookup(uint32_t base, uint32_t column) {
    ED_ASSERT(column <= 2, kSource, 20);
    // Returned without a probe, so an unknown base also comes back as itself.
    if (column == 0) return base;
    const AvSeqBase& row = Find(base);
    return column == 1 ? row.fallback1 : row.fallback2;
}

const AvSeqBase* AvSeqBaseTable() { return kBaseRows; }

void AvSeqRegisterSubstitutes(AvSeqSubstituteProc proc) {
    std::vector<uint32_t> pairs;
    pairs.reserve(2 * kAvSeqBaseCount * kAvSeqStanceCount);
    for (const AvSeqBase& row : kBaseRows) {
        if (row.substitute == kN) continue;
        // Counts to kAvSeqStanceCount because the letter array also holds a closing zero, which
        // AvSeqLetterCode would reject.
        for (uint32_t k = 0; k < kAvSeqStanceCount; ++k) {
            pairs.push_back(AvSeqMakeId(row.base, kAvSeqStanceLetters[k]));
            pairs.push_back(row.substitute);
        }
    }
    // The count is in pairs, half the number of words. The list is freed on return, so proc must
    // copy what it keeps.
    proc(uint32_t(pairs.size() / 2), pairs.data());
}

int32_t AvSeqChooseVariant(HModel model, uint32_t id, uint32_t variant) {
    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(model, id, &count, &first);
    if (count == 0) return -1;
    // A single sequence is returned without drawing a random number.
    if (count == 1) return int32_t(first);
    // The sequences of an id have consecutive indices from first. With three of them, variant 5
    // gives (5 - 1) % 3 = 1, the second.
    const uint32_t pick = variant == 0 ? RandomGet() % count : (variant - 1) % count;
    return int32_t(first + pick);
}

float AvSeqGetDuration(HModel model, int32_t index) {
    // Only -1 is caught; any other index must be one the model has.
    if (index == -1) return 1.0f;
    ModelSequenceInfo info;
    ModelGetSequenceInfo(model, uint32_t(index), &info);
    return info.duration;
}

float AvSeqGetEventTime(HModel model, int32_t index, uint32_t key) {
    // Infinity lets a caller compare times without a special case: playback never reaches it.
    constexpr float kNever = std::numeric_limits<float>::infinity();
    if (index == -1) return kNever;
    uint32_t count = 0;
    // The models hand out their event records {kind, time}; the kind is the event's key.
    const auto* events = static_cast<const ModelEventRec*>(ModelGetSequenceEventData(model, uint32_t(index), &count));
    if (!events) return kNever;
    // Takes the first match in record order, which is the earliest only if the records are sorted
    // by time.
    for (uint32_t i = 0; i < count; ++i)
        if (uint32_t(events[i].kind) == key) return events[i].time;
    return kNever;
}
