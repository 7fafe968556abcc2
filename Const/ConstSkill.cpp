// Skill rows, the skill-bar rule, attribute scaling and sealed-deck draws.
#include "Const/ConstSkill.h"

#include "Base/rtl/Random.h"
#include "Const/ConstGenerated.h"
#include "Const/ConstLocal.h"
#include "Ed/EdError.h"
#include "Const/ConstTest.h"

#include <algorithm>
#include <cmath>

// Looks up skill rows, scales values by rank, finds clashes on a skill bar and draws random decks
// that can be repeated from a seed. One deck seed is expanded into a common and an elite seed per
// profession, and Draw turns each of these into picks. ConstSealedDeckBuild stores the picks,
// while ConstSealedDeckContains stores nothing and replays the same draws to test one skill. Both
// therefore depend on the same seed order, list order and number of random calls; changing any of
// these changes the decks that existing seeds give.
static_assert(kConstSkillRowsCount == kConstSkillCount, "one row per skill id");
static_assert(kConstSkillThresholdTableCount == 19, "19 thresholds");
static_assert(kConstSealedDeckListsCount == 10, "lists of professions 1 to 10");

namespace {

constexpr char kSource[] = "ConstSkill";
constexpr char kSourceDeck[] = "ConstSealedDeck";
constexpr uint32_t kTitleA = 5;
constexpr uint32_t kTitleB = 6;
constexpr uint32_t kProfessionCount = 10;
// The order in which the seeds are handed out and the decks are built.
constexpr uint32_t kDeckOrder[kProfessionCount] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};

// Two pointer views of the skill table, filled once during static initialisation. std::sort is not
// stable, so rows with equal keys come in no defined order.
struct SortedIndexes {
    const ConstSkillRow* byAttribute[kConstSkillCount];
    const ConstSkillRow* byProfession[kConstSkillCount];
    SortedIndexes() {
        for (uint32_t i = 0; i < kConstSkillCount; ++i) {
            byAttribute[i] = byProfession[i] = &kConstSkillRows[i];
        }
        std::sort(byAttribute, byAttribute + kConstSkillCount,
                  [](const ConstSkillRow* a, const ConstSkillRow* b) { return a->attribute < b->attribute; });
        std::sort(byProfession, byProfession + kConstSkillCount,
                  [](const ConstSkillRow* a, const ConstSkillRow* b) { return a->profession < b->profession; });
    }
};
const SortedIndexes g_sorted;

// The 20 draw seeds of a deck seed: common seeds then elite seeds, by kDeckOrder position.
struct DeckSeeds {
    uint32_t common[kProfessionCount];
    uint32_t elite[kProfessionCount];
};
DeckSeeds DeriveSeeds(uint32_t seed) {
    Lcg lcg;
    lcg.Seed(seed);
    DeckSeeds s;
    // All common seeds are taken before the first elite seed. Merging the two loops would hand
    // every seed after the first to a different draw.
    for (uint32_t& v : s.common) v = lcg.Next();
    for (uint32_t& v : s.elite) v = lcg.Next();
    return s;
}

// The inverse of kDeckOrder, giving the seed slot of a profession: 7 gives 0 and 10 gives 7.
uint32_t OrderPosition(uint32_t profession) {
    for (uint32_t k = 0; k < kProfessionCount; ++k) {
        if (kDeckOrder[k] == profession) return k;
    }
    ED_ASSERT(false, kSourceDeck, 30);
    return 0;
}

// One draw: a skill from each extra list first, then n - (extras) skills from the pool of
// the other extra entries and the whole list.
void Draw(Array<uint32_t>& out, uint32_t seed, int32_t n, const ConstSkillList& list,
          const ConstSkillList* extras, uint32_t extraCount) {
    // Appends to `out` and draws without replacement. With n = 3 and one extra list of 4 skills,
    // one comes from that list, its other 3 join the pool ahead of the main list, and 2 more are
    // drawn from the pool.
    Lcg lcg;
    lcg.Seed(seed);
    Array<uint32_t> pool;
    for (uint32_t e = 0; e < extraCount; ++e) {
        const ConstSkillList& x = extras[e];
        // An empty list is skipped before Next, which avoids a remainder by zero and uses up no
        // random number.
        if (x.count == 0) continue;
        uint32_t r = lcg.Next() % x.count;
        out.Add(x.ids[r]);
        // The pick from an extra list is made even when n is already 0 or less; n is signed, so
        // going below 0 simply leaves the loop at the end with nothing to do.
        --n;
        for (uint32_t i = 0; i < x.count; ++i) {
            if (i != r) pool.Add(x.ids[i]);
        }
    }
    for (uint32_t i = 0; i < list.count; ++i) pool.Add(list.ids[i]);
    // Ends early when the pool runs dry, so fewer than n skills may be added.
    for (; n > 0 && !pool.Empty(); --n) {
        uint32_t b = lcg.Next() % pool.Count();
        out.Add(pool[b]);
        // Removes the position, not the skill id: an id that stands in the pool twice can still be
        // drawn again. The order left behind decides what later random numbers pick.
        pool.RemoveAt(b);
    }
}

// Returns how many skills of the list are real, leaving out kConstSkillNone entries. With a null
// `out` it only counts, which lets ContainsFor work out the same draw count as the build.
uint32_t AppendAlways(Array<uint32_t>* out, const ConstSkillList& always) {
    uint32_t g = 0;
    for (uint32_t i = 0; i < always.count; ++i) {
        if (always.ids[i] == kConstSkillNone) continue;
        if (out) out->Add(always.ids[i]);
        ++g;
    }
    return g;
}

// The skills that are always present use up part of the common share. The result may be negative,
// for example 4 - 5 = -1, and Draw then adds only its picks from the extra lists.
int32_t CommonDrawCount(uint32_t deckSize, uint32_t profession, uint32_t always) {
    return static_cast<int32_t>(ConstSealedDeckCommonCount(deckSize, profession)) - static_cast<int32_t>(always);
}

bool Contains(const Array<uint32_t>& drawn, uint32_t skill) {
    return std::find(drawn.begin(), drawn.end(), skill) != drawn.end();
}

// Repeats the draw for a deck size of 20, so the answer matches ConstSealedDeckBuild for that size
// only. The profession must be 1 to 10, as the lists start at profession 1; the caller deals with
// 0 and kConstSealedDeckAll.
bool ContainsFor(uint32_t skill, const DeckSeeds& seeds, uint32_t profession, bool elite) {
    const ConstSealedDeckList& lists = kConstSealedDeckLists[profession - 1];
    uint32_t k = OrderPosition(profession);
    Array<uint32_t> drawn;
    if (elite) {
        Draw(drawn, seeds.elite[k], static_cast<int32_t>(ConstSealedDeckEliteCount(20, profession)), lists.elite,
             nullptr, 0);
        return Contains(drawn, skill);
    }
    uint32_t g = AppendAlways(nullptr, lists.always);
    Draw(drawn, seeds.common[k], CommonDrawCount(20, profession, g), lists.common, lists.extra, lists.extraCount);
    if (Contains(drawn, skill)) return true;
    for (uint32_t i = 0; i < lists.always.count; ++i) {
        if (lists.always.ids[i] == skill && skill != kConstSkillNone) return true;
    }
    return false;
}

} // namespace

const ConstSkillRow* ConstSkillGet(uint32_t skill) {
    ED_ASSERT(skill < kConstSkillCount, kSource, 40);
    return &kConstSkillRows[skill];
}

const ConstSkillRow* ConstSkillFind(uint32_t skill) {
    // No skill is an ordinary answer and returns null without a log entry.
    if (skill == kConstSkillNone) return nullptr;
    if (!ConstCheckOutsideId(skill, kConstSkillCount, kSource, 41, "skill id")) return nullptr;
    return &kConstSkillRows[skill];
}

// Walks the playable skills of one set and profession in id order, one per call. The cursor holds
// the next id to look at, so a walk starts at 0. When nothing is left, the result is 0 and *skill
// is not written.
int ConstSkillFindNext(uint32_t set, uint32_t profession, uint32_t* cursor, uint32_t* skill) {
    for (uint32_t id = *cursor; id < kConstSkillCount; ++id) {
        const ConstSkillRow& row = kConstSkillRows[id];
        if (ConstSkillGetMark(row) != kConstSkillMarkPlayable || row.chapter != set || row.profession != profession)
            continue;
        *skill = id;
        *cursor = id + 1;
        return 1;
    }
    *cursor = kConstSkillCount;
    return 0;
}

uint32_t ConstSkillGetThreshold(uint32_t index) {
    ED_ASSERT(index < kConstSkillThresholdTableCount, kSource, 45);
    return kConstSkillThresholdTable[index];
}

uint32_t ConstSkillScale(uint32_t rank, uint32_t low, uint32_t high) {
    // The factor is about 1/15, so rank 0 gives `low`, rank 15 gives `high` and higher ranks go
    // beyond it. Converting to double before subtracting allows `high` to be below `low`: 20 to 10
    // at rank 20 gives a step of -13.33.
    double step = (static_cast<double>(high) - static_cast<double>(low)) * rank * 0.06666667f;
    // Rounds the step to the nearest whole number: -13.33 becomes -13, and 20 - 13 = 7.
    double v = static_cast<double>(low) + std::floor(step + 0.5);
    // Clamping comes before the cast, because converting a double outside the range of uint32_t is
    // undefined.
    if (v <= 0) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Bit n of the result stands for slot n of the bar. The two shared-flag tests exempt ownSlot; the
// same-skill and title tests do not, so the bit of ownSlot can be set as well.
uint32_t ConstSkillGetBarConflicts(uint32_t skill, uint32_t ownSlot, const uint32_t bar[kConstSkillBarSlots]) {
    const ConstSkillRow* self = ConstSkillGet(skill);
    uint32_t f = self->flags;
    uint32_t mask = 0;
    uint32_t twoPerBar = 0;
    for (uint32_t n = kConstSkillBarSlots; n-- > 0;) {
        ED_ASSERT(bar[n] < kConstSkillCount, kSource, 60);
        const ConstSkillRow* other = &kConstSkillRows[bar[n]];
        uint32_t g = other->flags;
        if (bar[n] == skill && !(f & kConstSkillFlagRepeatable)) {
            mask |= 1u << n;
        } else if ((f & g & kConstSkillFlagOnePerBar) && n != ownSlot) {
            mask |= 1u << n;
        } else if ((f & g & kConstSkillFlagTwoPerBar) && n != ownSlot) {
            // Counts from the highest slot down, so matches in slots 0, 1 and 2 set bit 0 alone.
            if (++twoPerBar >= 3) mask |= 1u << n;
        } else if ((self->title == kTitleA && other->title == kTitleB) ||
                   (self->title == kTitleB && other->title == kTitleA)) {
            mask |= 1u << n;
        }
    }
    return mask;
}

bool ConstSkillIsTypeGroup(uint32_t type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

bool ConstSkillIsSpecial(uint32_t skill) {
    return skill == 796 || (skill >= 823 && skill <= 836);
}

bool ConstSkillIsSecondGroup(uint32_t skill) {
    return skill >= 721 && skill <= 725;
}

const ConstSkillRow* const* ConstSkillSortedByAttribute() { return g_sorted.byAttribute; }
const ConstSkillRow* const* ConstSkillSortedByProfession() { return g_sorted.byProfession; }

uint32_t ConstSealedDeckEliteCount(uint32_t deckSize, uint32_t profession) {
    ED_ASSERT(profession >= 1 && profession <= kProfessionCount, kSourceDeck, 10);
    // The table is indexed by the profession itself, unlike the lists, which use profession - 1.
    // Other sizes take a quarter, rounded down: 18 gives 4 elite skills.
    return deckSize == 20 ? kConstSealedDeckEliteTable[profession] : deckSize / 4;
}

uint32_t ConstSealedDeckCommonCount(uint32_t deckSize, uint32_t profession) {
    ED_ASSERT(profession >= 1 && profession <= kProfessionCount, kSourceDeck, 11);
    // Subtracting the rounded quarter keeps both shares adding up to the deck size: 18 gives 14
    // common and 4 elite skills.
    return deckSize == 20 ? kConstSealedDeckCommonTable[profession] : deckSize - deckSize / 4;
}

const ConstSealedDeckList* ConstSealedDeckGetLists(uint32_t profession) {
    ED_ASSERT(profession >= 1 && profession <= kProfessionCount, kSourceDeck, 12);
    return &kConstSealedDeckLists[profession - 1];
}

const uint32_t* ConstSealedDeckFixedSkills() { return kConstSealedDeckFixed; }

// Appends to `out` without clearing it; seed 0 adds nothing. Profession 0 matches no entry of the
// loop and gives just the two fixed skills, which kConstSealedDeckAll adds after the ten
// professions.
void ConstSealedDeckBuild(Array<uint32_t>& out, uint32_t seed, uint32_t deckSize, uint32_t profession,
                          bool skipElite) {
    ED_ASSERT(profession <= kConstSealedDeckAll, kSourceDeck, 20);
    if (seed == 0) return;
    DeckSeeds seeds = DeriveSeeds(seed);
    for (uint32_t k = 0; k < kProfessionCount; ++k) {
        uint32_t p = kDeckOrder[k];
        // The seeds go by position k, not by how many professions were built, so one profession
        // alone gets the same skills as within the full deck.
        if (profession != kConstSealedDeckAll && profession != p) continue;
        const ConstSealedDeckList& lists = kConstSealedDeckLists[p - 1];
        // The skills always present go in first, and their count reduces the draw: for a deck of
        // 16 the common share is 12, so 3 such skills leave 9 to draw.
        uint32_t g = AppendAlways(&out, lists.always);
        Draw(out, seeds.common[k], CommonDrawCount(deckSize, p, g), lists.common, lists.extra, lists.extraCount);
        if (!skipElite) {
            Draw(out, seeds.elite[k], static_cast<int32_t>(ConstSealedDeckEliteCount(deckSize, p)), lists.elite,
                 nullptr, 0);
        }
    }
    if (profession == kConstSealedDeckAll || profession == 0) {
        out.Add(kConstSealedDeckFixed[0]);
        out.Add(kConstSealedDeckFixed[1]);
    }
}

bool ConstSealedDeckContains(uint32_t skill, uint32_t seed, uint32_t profession, bool elite) {
    ED_ASSERT(profession <= kConstSealedDeckAll, kSourceDeck, 40);
    // Seed 0 stands for no deck, so no skill is ruled out.
    if (seed == 0) return true;
    // Has to be settled before ContainsFor, which would index the lists with 0 - 1.
    if (profession == 0) return skill == kConstSealedDeckFixed[0] || skill == kConstSealedDeckFixed[1];
    DeckSeeds seeds = DeriveSeeds(seed);
    if (profession != kConstSealedDeckAll) return ContainsFor(skill, seeds, profession, elite);
    for (uint32_t p = 1; p <= kProfessionCount; ++p) {
        if (ContainsFor(skill, seeds, p, elite)) return true;
    }
    return false;
}
