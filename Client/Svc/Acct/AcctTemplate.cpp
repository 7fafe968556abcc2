// AcctTemplate: the bit layouts of skill (kind 14) and equipment (kind 15) codes, their text
// form, and the readers' checks against the constant tables.
#include "Client/Svc/Acct/AcctTemplate.h"

#include "Base/rtl/BitStream.h"
#include "Const/ConstChar.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"

#include <algorithm>
#include <cstring>

namespace {

const char kSource[] = "AcctTemplate";
// A character's position here is its 6-bit value, so AlphabetIndex must stay the exact inverse of
// this string: 'A' is 0, 'a' is 26, '0' is 52.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kKindSkill = 14;
constexpr uint32_t kKindEquipment = 15;
constexpr uint32_t kProfessionNone = 11;

// The number of bits needed to hold v: 0 for 0, 4 for 10, 9 for 340. The writers size their
// variable-width fields with it.
uint32_t BitLength(uint32_t v) {
    uint32_t n = 0;
    for (; v; v >>= 1) ++n;
    return n;
}

// The position of a character in the alphabet, or -1 (anything outside ASCII included).
int AlphabetIndex(wchar_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void ToCode(Array<uint8_t>& bytes, Array<wchar_t>* code) { AcctTemplateBytesToCode(bytes, code); }

// Reads a skill body into t; true when every field passed its checks (the reader's error
// flag is tested by the caller). Every field is read even after a check has failed.
bool ReadSkillBody(BitReader& r, AcctSkillTemplate* t) {
    bool ok = true;
    const uint32_t p = r.Read(2);
    t->primary = r.Read(2 * p + 4);
    t->secondary = r.Read(2 * p + 4);
    // The primary must be 1 to 10, while a secondary of 0 stands for none and passes.
    if (t->primary < 1 || t->primary > kAcctTemplateProfessionMax || t->secondary > kAcctTemplateProfessionMax)
        ok = false;
    const uint32_t count = r.Read(4);
    const uint32_t a = r.Read(4);
    if (count >= kAcctTemplateAttributes) ok = false;
    // The 4-bit count can reach 15 but the arrays hold 12 entries. A count of 14 has already
    // failed the check above, and the clamp keeps the loop from writing past the arrays.
    const uint32_t listed = std::min(count, kAcctTemplateAttributes);
    t->attributeCount = listed;
    for (uint32_t i = 0; i < listed; ++i) {
        // The id must be read before the points; separate declarators are evaluated from left to
        // right, so one statement keeps that order.
        const uint32_t id = r.Read(a + 4), points = r.Read(4);
        t->attributeIds[i] = id;
        t->attributeValues[i] = points;
        if (id > kAcctTemplateAttributeMax || points > kAcctTemplatePointsMax) {
            ok = false;
            // An id out of range must not reach the constant table lookups below.
            continue;
        }
        const uint32_t profession = ConstAttribGetProfession(id);
        if (profession == kProfessionNone || (profession != t->primary && profession != t->secondary)) ok = false;
        // A primary attribute is open only to the template's primary profession; having it through
        // the secondary is refused.
        if (ConstAttribIsPrimary(id) && profession != t->primary) ok = false;
    }
    const uint32_t s = r.Read(4);
    for (uint32_t i = 0; i < kAcctTemplateSkills; ++i) {
        const uint32_t skill = r.Read(s + 8);
        t->skills[i] = skill;
        // An empty slot needs no record and passes unchecked.
        if (!skill) continue;
        if (skill >= kAcctTemplateSkillLimit) {
            ok = false;
            continue;
        }
        const ConstSkillRow* row = ConstSkillGet(skill);
        if (ConstSkillGetMark(*row) != kConstSkillMarkPlayable) ok = false;
        // A skill row with profession 0 fits any template; any other must match one of the
        // template's two professions.
        if (row->profession != 0 && row->profession != t->primary && row->profession != t->secondary) ok = false;
    }
    return ok;
}

// Takes the item and upgrade widths from the code, so it does not depend on the widths the writer
// picks. No clamp is needed on the counts: 3 bits reach at most 7 items and 2 bits at most 3
// upgrades, exactly the array sizes. Widening either field would call for one.
bool ReadEquipmentBody(BitReader& r, AcctEquipmentTemplate* t) {
    bool ok = true;
    const uint32_t w1 = r.Read(4), w2 = r.Read(4);
    t->itemCount = r.Read(3);
    for (uint32_t i = 0; i < t->itemCount; ++i) {
        AcctEquipmentItem& it = t->items[i];
        it.slot = r.Read(3);
        it.item = r.Read(w1);
        it.upgradeCount = r.Read(2);
        it.dye = r.Read(4);
        for (uint32_t u = 0; u < it.upgradeCount; ++u) {
            it.upgrades[u] = r.Read(w2);
            if (it.upgrades[u] >= kAcctTemplateUpgradeLimit) ok = false;
        }
        if (it.item >= kAcctTemplateItemLimit || it.slot >= 9 || it.upgradeCount > kAcctTemplateUpgrades ||
            it.dye >= kAcctTemplateDyeLimit || it.dye == 1)
            ok = false;
    }
    return ok;
}

// Which body a reader takes after the header (false: not its kind).
enum class Want { Skill, Equipment };

// Decodes the text to bytes, reads the header and hands the rest to the body reader for the wanted
// kind. Only that kind's pointer is used, so the other may be null. The target may be partly
// filled when this returns false.
bool ReadCode(const wchar_t* code, Want want, AcctSkillTemplate* skill, AcctEquipmentTemplate* equipment) {
    Array<uint8_t> bytes;
    AcctTemplateCodeToBytes(code, &bytes);
    BitReader r;
    r.InitArray(bytes);
    const uint32_t h = r.Read(4);
    bool ok = true;
    if (h == (want == Want::Skill ? kKindEquipment : kKindSkill)) return false; // the other kind
    // Only headers 14 and 15 are followed by a second 4-bit field, which must be 0. After any
    // other header the body starts at once, at bit 4.
    if (h == kKindSkill || h == kKindEquipment) ok = r.Read(4) == 0;
    // The body call stands left of && so that it runs even when the field above was not 0.
    ok = (want == Want::Skill ? ReadSkillBody(r, skill) : ReadEquipmentBody(r, equipment)) && ok;
    return ok && !r.Error();
}

} // namespace

uint32_t AcctTemplateSkillIsMarked(uint32_t skill) {
    return skill < kAcctTemplateSkillLimit && ConstSkillGetMark(*ConstSkillGet(skill)) == kConstSkillMarkPlayable;
}

void AcctTemplateBytesToCode(const Array<uint8_t>& bytes, Array<wchar_t>* code) {
    ED_ASSERT(code != nullptr, kSource, __LINE__);
    code->Truncate(0);
    BitReader r;
    r.InitArray(bytes);
    // Rounds up to whole 6-bit groups: 3 bytes give 29 / 6 = 4 characters, 2 bytes give 21 / 6 =
    // 3. In the second case the last group reaches 2 bits past the data.
    const uint32_t groups = (bytes.Count() * 8 + 5) / 6;
    for (uint32_t i = 0; i < groups; ++i) code->Add(wchar_t(kAlphabet[r.Read(6)]));
    // The terminator is an element of the array, so its count is one more than the code's length.
    code->Add(0);
}

void AcctTemplateCodeToBytes(const wchar_t* code, Array<uint8_t>* bytes) {
    ED_ASSERT(bytes != nullptr, kSource, __LINE__);
    bytes->Truncate(0);
    BitWriter w;
    w.Init(bytes);
    // A null code gives an empty array. The terminating 0 is not in the alphabet, so it ends the
    // loop like any foreign character; the limit bounds text that has no terminator.
    for (uint32_t i = 0; code && i < kAcctTemplateCodeMax; ++i) {
        const int v = AlphabetIndex(code[i]);
        if (v < 0) break;
        w.Write(6, uint32_t(v));
    }
    w.Flush();
}

// Writes the header, the two professions, the attributes and the eight skills. Each group is
// preceded by a width field computed from its largest value, so small ids make a shorter code.
void AcctTemplateSkillToCode(const AcctSkillTemplate& t, Array<wchar_t>* code) {
    ED_ASSERT(t.primary <= kAcctTemplateProfessionMax && t.secondary <= kAcctTemplateProfessionMax, kSource, __LINE__);
    ED_ASSERT(t.attributeCount < kAcctTemplateAttributes, kSource, __LINE__);
    Array<uint8_t> bytes;
    BitWriter w;
    w.Init(&bytes);
    w.Write(4, kKindSkill);
    w.Write(4, 0);
    const uint32_t b = BitLength(std::max({t.primary, t.secondary, 1u}));
    // Picks the smallest p whose width 2p + 4 holds the value: 4 bits give 0, 5 or 6 bits give 1.
    // With professions capped at 10 the length is at most 4, so p is 0 here.
    const uint32_t p = b < 5 ? 0 : (b - 3) >> 1;
    ED_ASSERT(p < 4, kSource, __LINE__);
    w.Write(2, p);
    w.Write(2 * p + 4, t.primary);
    w.Write(2 * p + 4, t.secondary);
    w.Write(4, t.attributeCount);
    // The width field comes before the ids in the stream, so the largest id has to be found in a
    // pass of its own.
    uint32_t largest = 1;
    for (uint32_t i = 0; i < t.attributeCount; ++i) {
        ED_ASSERT(t.attributeIds[i] <= kAcctTemplateAttributeMax && t.attributeValues[i] <= kAcctTemplatePointsMax,
                  kSource, __LINE__);
        largest = std::max(largest, t.attributeIds[i]);
    }
    const uint32_t ab = BitLength(largest);
    // Ids up to 15 fit the base 4 bits. Id 50 needs 6 bits, so a is 2 and every id in the list
    // takes 6.
    const uint32_t a = ab < 5 ? 0 : ab - 4;
    w.Write(4, a);
    for (uint32_t i = 0; i < t.attributeCount; ++i) {
        w.Write(a + 4, t.attributeIds[i]);
        w.Write(4, t.attributeValues[i]);
    }
    uint32_t top = 1;
    for (uint32_t skill : t.skills) {
        ED_ASSERT(skill < kAcctTemplateSkillLimit, kSource, __LINE__);
        top = std::max(top, skill);
    }
    const uint32_t sb = BitLength(top);
    // Skill ids up to 255 fit the base 8 bits. Id 3421 needs 12, so s is 4 and all eight slots
    // take 12 bits, empty ones included.
    const uint32_t s = sb < 9 ? 0 : sb - 8;
    w.Write(4, s);
    for (uint32_t skill : t.skills) w.Write(s + 8, skill);
    w.Flush();
    ToCode(bytes, code);
}

void AcctTemplateEquipmentToCode(const AcctEquipmentTemplate& t, Array<wchar_t>* code) {
    ED_ASSERT(t.itemCount <= kAcctTemplateItems, kSource, __LINE__);
    // Both widths come out as 9, from 341 and 391. They are the same for every template and are
    // written into the code for the reader to use.
    const uint32_t w1 = BitLength(kAcctTemplateItemLimit + 1), w2 = BitLength(kAcctTemplateUpgradeLimit + 1);
    Array<uint8_t> bytes;
    BitWriter w;
    w.Init(&bytes);
    w.Write(4, kKindEquipment);
    w.Write(4, 0);
    w.Write(4, w1);
    w.Write(4, w2);
    w.Write(3, t.itemCount);
    for (uint32_t i = 0; i < t.itemCount; ++i) {
        const AcctEquipmentItem& it = t.items[i];
        ED_ASSERT(it.upgradeCount <= kAcctTemplateUpgrades, kSource, __LINE__);
        w.Write(3, it.slot);
        w.Write(w1, it.item);
        w.Write(2, it.upgradeCount);
        w.Write(4, it.dye);
        for (uint32_t u = 0; u < it.upgradeCount; ++u) w.Write(w2, it.upgrades[u]);
    }
    w.Flush();
    ToCode(bytes, code);
}

uint32_t AcctTemplateSkillFromCode(const wchar_t* code, AcctSkillTemplate* t, uint32_t* result) {
    ED_ASSERT(code != nullptr && t != nullptr && result != nullptr, kSource, __LINE__);
    // Entries beyond the counts in the code are not written by the reader, so they stay 0 from
    // here.
    std::memset(t, 0, sizeof *t);
    if (ReadCode(code, Want::Skill, t, nullptr)) {
        *result = kAcctTemplateDone;
        return 1;
    }
    // The reader stores fields even when their checks fail, so a refused code leaves values behind
    // that must be wiped.
    std::memset(t, 0, sizeof *t);
    *result = kAcctTemplateNotValid;
    return 0;
}

uint32_t AcctTemplateEquipmentFromCode(const wchar_t* code, AcctEquipmentTemplate* t, uint32_t* result) {
    ED_ASSERT(code != nullptr && t != nullptr && result != nullptr, kSource, __LINE__);
    std::memset(t, 0, sizeof *t);
    if (ReadCode(code, Want::Equipment, nullptr, t)) {
        *result = kAcctTemplateDone;
        return 1;
    }
    std::memset(t, 0, sizeof *t);
    *result = kAcctTemplateNotValid;
    return 0;
}

// Decides the kind by reading the whole body into a scratch template: a known header on a body
// that fails its checks still gives kAcctCodeNone.
uint32_t AcctTemplateKindOfCode(const wchar_t* code) {
    if (!code) return kAcctCodeNone;
    Array<uint8_t> bytes;
    AcctTemplateCodeToBytes(code, &bytes);
    BitReader r;
    r.InitArray(bytes);
    const uint32_t h = r.Read(4);
    AcctSkillTemplate skill{};
    AcctEquipmentTemplate equipment{};
    bool ok;
    uint32_t kind;
    if (h == kKindSkill || h == kKindEquipment) {
        // Read before the body because it comes first in the stream; its result is only combined
        // at the end.
        const bool version = r.Read(4) == 0;
        kind = h == kKindSkill ? kAcctCodeSkill : kAcctCodeEquipment;
        ok = (kind == kAcctCodeSkill ? ReadSkillBody(r, &skill) : ReadEquipmentBody(r, &equipment)) && version;
    } else if (h == 1) {
        // Header 1 selects the equipment body directly, with no second 4-bit field. Any header
        // other than 1, 14 and 15 is tried as a skill body.
        kind = kAcctCodeEquipment;
        ok = ReadEquipmentBody(r, &equipment);
    } else {
        kind = kAcctCodeSkill;
        ok = ReadSkillBody(r, &skill);
    }
    return ok && !r.Error() ? kind : kAcctCodeNone;
}

uint32_t AcctTemplateUsesSecondary(const AcctSkillTemplate& t) {
    if (!t.secondary) return 0;
    // The template may come straight from a caller, so the count is clamped to the array size
    // before it is used as a loop bound.
    const uint32_t listed = std::min(t.attributeCount, kAcctTemplateAttributes);
    for (uint32_t i = 0; i < listed; ++i)
        if (t.attributeIds[i] <= kAcctTemplateAttributeMax && ConstAttribGetProfession(t.attributeIds[i]) == t.secondary)
            return 1;
    // An empty slot (0) belongs to no profession.
    for (uint32_t skill : t.skills)
        if (skill && skill < kAcctTemplateSkillLimit && ConstSkillGet(skill)->profession == t.secondary) return 1;
    return 0;
}

uint32_t AcctTemplateDropUnusedSecondary(AcctSkillTemplate* t) {
    ED_ASSERT(t != nullptr, kSource, __LINE__);
    const uint32_t uses = AcctTemplateUsesSecondary(*t);
    if (!uses) t->secondary = 0;
    return uses;
}

uint32_t AcctTemplateOrdinarySkill(uint32_t skill) {
    constexpr uint32_t kFlagVariant = 0x400000, kSubstituted = 3068, kSubstitute = 411;
    if (!skill || skill >= kAcctTemplateSkillLimit) return skill;
    const ConstSkillRow* row = ConstSkillGet(skill);
    // Follows one link only: the related skill's own flags are not looked at.
    if ((row->flags & kFlagVariant) && row->related != 0 && row->related < kAcctTemplateSkillLimit) skill = row->related;
    // Tested after the variant step, so a variant whose related skill is 3068 also ends as 411.
    return skill == kSubstituted ? kSubstitute : skill;
}

uint32_t AcctTemplateNormalizeSkill(AcctSkillTemplate* t) {
    ED_ASSERT(t != nullptr, kSource, __LINE__);
    // The mapping must come first, because the stored skills decide whether the secondary
    // profession is still used.
    for (uint32_t& skill : t->skills) skill = AcctTemplateOrdinarySkill(skill);
    return AcctTemplateDropUnusedSecondary(t);
}
