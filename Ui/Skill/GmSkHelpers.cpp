/*
 * Answers questions about one skill by joining its table row with live character and map state:
 * its rank, whether it is usable, the target of a slot use, and its texts. Apart from the bound
 * target-kind link, rows are fetched through GmSkRow, where test rows come before the table, and a
 * null row ends in a neutral answer such as 0 or text 1. Descriptions are built from the inside
 * out: scaled values go into buffers, the buffers into the body, and the body with its type and
 * attribute lines into the final text. The replaceable links and test rows are the only state the
 * functions share.
 */
#include "Ui/Skill/GmSkHelpers.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Skill/GmCtlTest.h"

#include <cmath>

namespace {

constexpr const char* kSource = "GmSkHelpers";

constexpr TextId kTextEmpty = 1;
constexpr TextId kTextNoType = 3;
constexpr TextId kTextNumber = 4;
constexpr TextId kTextLiteral = 8;
constexpr TextId kTextRange = 859;
constexpr TextId kTextTyped = 876;
constexpr TextId kTextUntyped = 877;
constexpr TextId kTextAttributeLine = 878;
constexpr TextId kTextTitleLine = 97702;

constexpr uint32_t kNoAttribute = 51;
constexpr uint32_t kNoTitle = 48;
constexpr uint32_t kTitleRankTop = 15;

// Skill flags.
constexpr uint32_t kFlagP = 0x2;
constexpr uint32_t kFlagElite = 0x4;
constexpr uint32_t kFlagQ = 0x8;
constexpr uint32_t kFlagBarredA = 0x80000;
constexpr uint32_t kFlagVariant = 0x400000;
constexpr uint32_t kFlagWording = 0x800000;
constexpr uint32_t kFlagBarredB = 0x2000000;
// Map flags.
constexpr uint32_t kMapFlagBarring = 0x40000;

// The sealed-deck maps.
const GmSkLinks kBoundLinks = {
    &PrGetFlag,
    &PrGetNumber,
    [] { return uint32_t(AgentViewGetSelected()); },
    [] { return uint32_t(AgentViewGetHovered()); },
    [](uint32_t agent) { return AgentViewIsValid(AgentId(agent)); },
    [](uint32_t agent) { AgentViewSetSelected(AgentId(agent)); },
    &CharCliSkillCanTarget,
    [](uint32_t skill) -> uint32_t {
        // Looks in the skill table itself and not through GmSkRow, so replaced test rows do not
        // change the target kind; a test that needs a kind for its own row has to replace this
        // link too. A skill without a row gives kind 0, which GmSkUseSkillSlot takes as needing no
        // target.
        const ConstSkillRow* row = ConstSkillFind(skill);
        return row ? row->costs[1] : 0;
    },
    &GmCommandKey148Held,
};
// Never null: GmSkTestSetLinks turns null back into kBoundLinks, so GmSkL can dereference it
// unchecked.
const GmSkLinks* s_links = &kBoundLinks;

// Borrowed from the caller, not copied: the rows must stay alive until GmCtlTestSetSkillRows is
// called again with other rows or null.
const ConstSkillRow* s_testRows = nullptr;
uint32_t s_testRowCount = 0;

const ConstSkillRow* Row(uint32_t skill) { return GmSkRow(skill); }

// Works only for texts whose elite form has the next id, as with type 3: 956 plain, 957 elite.
// Texts whose pairs are not adjacent spell out both ids instead.
uint32_t PlusE(uint32_t id, uint32_t flags) { return id + ((flags & kFlagElite) ? 1 : 0); }

// The types that take all three modifiers: {P elite, P, elite Q, elite, Q, plain}.
struct Modified {
    uint32_t type;
    TextId pElite, p, eliteQ, elite, q, plain;
};
constexpr Modified kModified[] = {
    {4, 64889, 64891, 71977, 949, 64890, 948},
    {5, 64886, 64888, 71976, 947, 64887, 946},
    {7, 64884, 64885, 82818, 937, 82819, 936},
    {10, 64894, 64895, 71978, 961, 71979, 960},
};

// The types with one text (`elite` 1: the next id for elite skills).
struct Simple {
    uint32_t type;
    TextId id;
    uint32_t elite;
};
constexpr Simple kSimple[] = {
    {1, 34036, 0}, {2, 931, 0},   {3, 956, 1},   {8, 940, 1},   {9, 32224, 1},  {11, 32222, 1},
    {12, 952, 1},  {13, 52243, 0}, {15, 944, 1},  {16, 942, 1},  {19, 923, 1},   {20, 938, 1},
    {21, 958, 1},  {23, 32219, 0}, {24, 32220, 1}, {25, 954, 1},  {27, 36382, 1}, {28, 18450, 1},
    {29, 51773, 0},
};

// Handles the types that GmSkGetTypeTextIdOfRow has not already taken. No type stands in more than
// one of the tables and cases below, so their order does not matter; a type found in none is
// logged and gets text 3.
TextId GeneralType(const ConstSkillRow& row, uint32_t flags) {
    const bool e = (flags & kFlagElite) != 0, p = (flags & kFlagP) != 0, q = (flags & kFlagQ) != 0;
    // P outranks Q: a type 4 elite skill with both flags gets 64889, and 71977 only when P is
    // absent.
    for (const Modified& m : kModified)
        if (m.type == row.type) return p ? (e ? m.pElite : m.p) : e ? (q ? m.eliteQ : m.elite) : (q ? m.q : m.plain);
    for (const Simple& s : kSimple)
        if (s.type == row.type) return s.elite ? PlusE(s.id, flags) : s.id;
    // Type 6 ignores P and Q and looks at the wording flag, which the caller's masking leaves in
    // place. Even a plain type line can therefore be 92313 instead of 950.
    if (row.type == 6) {
        const bool wording = (flags & kFlagWording) != 0;
        return e ? (wording ? 92312 : 951) : (wording ? 92313 : 950);
    }
    if (row.type == 26) return e ? 39729 : 38863;
    LogPrintfA(LogProblem, "There is no string to describe skill %u's type.\n", row.id);
    return kTextNoType;
}

// A nonzero s decides the text together with a, and a pair that is not listed is logged at once,
// without trying the switch. The switch is reached only when s is 0.
TextId AttackType(const ConstSkillRow& row, uint32_t flags) {
    const uint32_t a = row.flagsMore[1], s = row.costs[0];
    const bool e = (flags & kFlagElite) != 0, p = (flags & kFlagP) != 0, q = (flags & kFlagQ) != 0;
    if (s != 0) {
        if (a == 8 && s <= 3) {
            // Entry 0 is filler, since s is nonzero here, and the test for s <= 3 keeps the index
            // inside the array. With a at 8, s at 2 and the elite flag, the result is 929 + 1 =
            // 930.
            static constexpr TextId kCombo[4] = {0, 927, 929, 925};
            return PlusE(kCombo[s], flags);
        }
        if (a == 185 && s <= 3) return PlusE(919, flags);
        LogPrintfA(LogProblem,
                   "There is no string to describe an attack skill that provides combo state %u and has attackCompat "
                   "flags of 0x%04x. (skill %u)\n",
                   s, a, row.id);
        return kTextNoType;
    }
    // The value is compared as a whole, not bit by bit: 70 contains the bits 64 and 2, yet has its
    // own text.
    switch (a) {
    case 1: return PlusE(913, flags);
    case 2: return e ? (q ? 71973 : 916) : (q ? 64883 : 915);
    case 16: return PlusE(917, flags);
    case 32: return PlusE(36630, flags);
    case 64: return e ? (p ? 71974 : 36633) : (p ? 71975 : 36632);
    case 70: return PlusE(40705, flags);
    case 128: return PlusE(921, flags);
    case 185: return PlusE(919, flags);
    case 255: return PlusE(911, flags);
    default: break;
    }
    LogPrintfA(LogProblem, "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)\n",
               a, row.id);
    return kTextNoType;
}

TextId GlobalType(const ConstSkillRow& row, uint32_t flags) {
    // The title is tested before the profession, so a row with title 40 gets 73526 or 73527
    // whatever its profession.
    if (row.title == 40) return PlusE(73526, flags);
    if (row.profession == 2) return PlusE(932, flags);
    if (row.profession == 8) return PlusE(934, flags);
    LogPrintfA(LogProblem,
               "There is no string to describe a global skill that is associated with profession %u and title %u. "
               "(skill %u)\n",
               row.profession, row.title, row.id);
    return kTextNoType;
}

// The rank of a title skill for the controlled agent.
uint32_t TitleRank(const ConstSkillRow& row, uint32_t agent) {
    // The title track is looked up without an agent, so its value can stand only for the
    // controlled character; heroes and other agents get 0 before it is read.
    if (CharCliGetHeroByAgent(agent)) return 0;
    if (agent != CharCliGetControlledAgent()) return 0;
    const CharCliTitleTrack* title = CharCliGetTitleTrack(row.title);
    // t: flags, points, current rank, its points, next rank, its points, divisor, lowest shown rank.
    if (!title || title->t[1] == 0) return 0;
    const CharCliTitleName* rank = CharCliGetTitleName(title->t[2]);
    if (!rank) return 0;
    if (rank->a & 1)
        LogPrintfA(LogProblem, "GmSkHelpers: title %u's rank %u counts tenths of points; taken as whole points\n",
                   row.title, title->t[2]);
    // Widening to 64 bits keeps the product from wrapping, and the cap is applied before
    // narrowing. The division rounds down: 299 points with a divisor of 1000 give 8970 / 1000 = 8,
    // while 600 points give 18 and are capped to 15.
    const uint64_t divisor = title->t[6] ? title->t[6] : 1;
    const uint64_t r = uint64_t(rank->b) * 30 / divisor;
    return r > kTitleRankTop ? kTitleRankTop : uint32_t(r);
}

CodedString AttributeLine(const ConstSkillRow& row) {
    // A title takes precedence over an attribute, the same choice GmSkGetSkillRank makes, so the
    // line names what the rank is derived from.
    if (row.title < kNoTitle) {
        const ConstTitleRow* t = ConstTitleGet(row.title);
        return TextEncodeParams(kTextTitleLine, kTextParamCoded1, TextEncode(t->name), kTextParamEnd);
    }
    // Type 8 gets the empty line even when its row has an attribute; GmSkGetAttributeText makes no
    // such exception.
    if (row.attribute >= kNoAttribute || row.type == 8) return TextEncode(kTextEmpty);
    return TextEncodeParams(kTextAttributeLine, kTextParamCoded1, TextEncode(ConstAttribGetName(row.attribute)),
                            kTextParamEnd);
}

} // namespace

const ConstSkillRow* GmSkRow(uint32_t skill) {
    // The bound is checked before the test rows, so a test row with an id beyond the table can
    // never be found.
    if (skill >= kConstSkillCount) {
        LogPrintfA(LogProblem, "GmSkHelpers: skill %u is beyond the skill table; described as no text\n", skill);
        return nullptr;
    }
    // Among test rows with the same id the first one wins.
    for (uint32_t i = 0; i < s_testRowCount; ++i)
        if (s_testRows[i].id == skill) return &s_testRows[i];
    return ConstSkillGet(skill);
}

void GmCtlTestSetSkillRows(const ConstSkillRow* rows, uint32_t count) {
    s_testRows = rows;
    // A null pointer forces the count to 0, so the search in GmSkRow never indexes a null array.
    s_testRowCount = rows ? count : 0;
}

const GmSkLinks& GmSkL() { return *s_links; }
const GmSkLinks& GmSkBoundLinks() { return kBoundLinks; }
void GmSkTestSetLinks(const GmSkLinks* links) { s_links = links ? links : &kBoundLinks; }

// ---- Rank and use ------------------------------------------------------------------------------

uint32_t GmSkGetSkillRank(uint32_t skill, uint32_t agent) {
    const ConstSkillRow* row = Row(skill);
    if (!row || agent == 0) return 0;
    if (row->title < kNoTitle) return TitleRank(*row, agent);
    if (row->attribute >= kNoAttribute) return 0;
    const CharCliAttribEntry* e = CharCliGetAttribute(agent, row->attribute);
    // The sign is tested before the cast; a level of -1 would otherwise turn into a rank of over
    // four billion.
    return e && e->current > 0 ? uint32_t(e->current) : 0;
}

uint32_t GmSkIsSkillUsableHere(uint32_t skill) {
    // Empty slots are answered before the row lookup, which would have no row to judge them by.
    if (skill == 0 || skill == kConstSkillNone) return 1;
    const ConstSkillRow* row = Row(skill);
    if (!row) return 0;
    const uint32_t map = MissionCliGetMapId();
    // A map id beyond the table only skips the map's own limits; the later checks still run.
    const ConstMissionRow* m = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    if (m) {
        if ((row->flags & (kFlagBarredA | kFlagBarredB)) && (m->flags & kMapFlagBarring)) return 0;
        // Elite skills are barred from the maps of type 1 whose second limit is not 20.
        if ((row->flags & kFlagElite) && m->type == 1 && m->levelMax != 20) return 0;
    }
    // These maps skip the deck and chapter checks, but they come after the map limits, so a barred
    // or elite skill can still be refused here.
    if (map >= 721 && map <= 725) return 1;
    // Where a seed is set, the deck alone decides and the chapter mask is not consulted. With seed
    // 0 the check falls through to the mask.
    if (ConstMissionIsSealedDeck(map)) {
        const uint32_t seed = GmSkL().PrefNumber(kGmSkPrefSealedSeed);
        if (seed != 0) {
            const bool elite = (row->flags & kFlagElite) != 0;
            const uint32_t own = CharCliGetPrimaryProfession(CharCliGetControlledAgent());
            if (elite && row->profession != own) return 0;
            // A variant skill is looked up in the deck under its related skill's id. The deck is
            // asked first for the skill's own profession and then for profession 0, and either hit
            // is enough.
            const uint32_t id =
                (row->flags & kFlagVariant) && row->related != kConstSkillNone ? row->related : row->id;
            return ConstSealedDeckContains(id, seed, row->profession, elite) ||
                           ConstSealedDeckContains(id, seed, 0, elite)
                       ? 1
                       : 0;
        }
    }
    // Chapter 0 needs no content bit. Otherwise the chapter is a bit number: chapter 3 is usable
    // with mask 0x8 and refused with 0x7. The remainder by 32 keeps the shift within the width of
    // the mask.
    const uint32_t bit = row->chapter;
    if (bit == 0) return 1;
    const uint32_t mask = MissionCliGetMapStateBit0() || CharCliGetControlledPlayerFlag11() ? MissionCliGetContentMask2()
                                                                                           : MissionCliGetContentMask();
    return (mask >> (bit % 32)) & 1;
}

int GmSkUseSkillSlot(uint32_t agent, uint32_t slot) {
    ED_ASSERT(slot < 8, kSource, 10);
    // Repeats the asserted range, so a bad slot still returns 0 if execution goes on after the
    // assertion.
    if (slot >= 8 || agent == 0 || agent != CharCliGetControlledAgent()) return 0;
    uint32_t skill = 0, copy = 0;
    CharCliGetSkillBarSlot(agent, slot, &skill, &copy);
    if (skill == 0) return 0;
    const GmSkLinks& l = GmSkL();
    const uint32_t modifier = l.SignalKeyHeld();
    const uint32_t kind = l.SkillTargetKind(skill);
    uint32_t target = 0, select = 0;
    // Tries the valid selection first, then the user of the skill, then a valid hovered agent, and
    // takes the first that the target rules accept. If none fits, a valid selection is still
    // passed on, otherwise 0. With an unsuitable selection and a skill that accepts its user, the
    // target is thus the agent itself.
    if (kind != 0) {
        const uint32_t selected = l.AgentViewGetSelected();
        const bool selectedValid = selected && l.AgentViewIsValid(selected);
        const uint32_t hovered = l.AgentViewGetHovered();
        if (selectedValid && l.SkillCanTarget(kind, selected)) target = selected;
        else if (l.SkillCanTarget(kind, agent)) target = agent;
        else if (hovered && l.AgentViewIsValid(hovered) && l.SkillCanTarget(kind, hovered)) target = select = hovered;
        else target = selectedValid ? selected : 0;
    }
    const int result = CharCliUseSkill(agent, slot, target, modifier);
    // Set only when the hovered agent became the target; the selection then moves to it whatever
    // the use returned.
    if (select) l.AgentViewSetSelected(select);
    return result;
}

float GmSkGetActivationTime(uint32_t skill) {
    const ConstSkillRow* row = Row(skill);
    // Infinite, not-a-number and negative times become 0, so callers can calculate with the result
    // unchecked.
    if (!row || !std::isfinite(row->float60) || row->float60 < 0) return 0;
    return row->float60;
}

// ---- Texts --------------------------------------------------------------------------------------

CodedString GmSkGetAttributeText(uint32_t skill) {
    const ConstSkillRow* row = Row(skill);
    if (!row || row->attribute >= kNoAttribute) return TextEncode(kTextEmpty);
    return TextEncode(ConstAttribGetName(row->attribute));
}

TextId GmSkGetTypeTextIdOfRow(const ConstSkillRow& row, uint32_t plain) {
    // Text 1 is also a signal: GmSkDescribe compares against it to choose a layout without a type
    // line.
    if (row.type == 17 || row.type == 18) return kTextEmpty;
    if (row.type == 29 && MissionCliMapKindIs5()) return kTextEmpty;
    uint32_t flags = row.flags;
    // Two masks apply: `plain` drops all three modifiers, and the full wording drops P and Q but
    // keeps elite. A type 4 row with P and elite gives 64889 in concise form, 949 in full form and
    // 948 when plain.
    if (plain) flags &= ~(kFlagP | kFlagElite | kFlagQ);
    if (!GmSkL().PrefFlag(kGmSkPrefConcise)) flags &= ~(kFlagP | kFlagQ);
    if (row.type == 14) return AttackType(row, flags);
    if (row.type == 22) return GlobalType(row, flags);
    return GeneralType(row, flags);
}

TextId GmSkGetTypeTextId(uint32_t skill, uint32_t plain) {
    const ConstSkillRow* row = Row(skill);
    return row ? GmSkGetTypeTextIdOfRow(*row, plain) : kTextEmpty;
}

CodedString GmSkGetTypeText(uint32_t skill) { return TextEncode(GmSkGetTypeTextId(skill, 1)); }

void GmSkAppendScaledValue(Array<wchar_t>& out, uint32_t base, uint32_t top, uint32_t lo, uint32_t hi) {
    out.Grow(64, 0);
    const uint32_t low = ConstSkillScale(lo, base, top), high = ConstSkillScale(hi, base, top);
    // Colour depends on the row's two ends, not on the ranks asked for, so a growing value shown
    // at a single rank is still coloured.
    const bool coloured = base != top;
    if (coloured) TextBufferEncodeParams(out, kTextLiteral, kTextParamStr1, L"<c=#8fff8f>", kTextParamEnd);
    if (low == high) {
        // After a colour tag the number must be appended to keep the tag; without one, the number
        // itself starts the buffer.
        if (coloured) TextBufferAppendParams(out, kTextNumber, kTextParamNum1, low, kTextParamEnd);
        else TextBufferEncodeParams(out, kTextNumber, kTextParamNum1, low, kTextParamEnd);
    } else {
        TextBufferAppendParams(out, kTextRange, kTextParamNum1, low, 2u, high, kTextParamEnd);
    }
    if (coloured) TextBufferAppendParams(out, kTextLiteral, kTextParamStr1, L"</c>", kTextParamEnd);
}

CodedString GmSkDescribe(uint32_t skill, uint32_t lo, uint32_t hi, uint32_t concise) {
    const ConstSkillRow* row = Row(skill);
    if (!row) return TextEncode(kTextEmpty);
    // Each value has its own buffer because the body takes all three by pointer at once; they must
    // stay alive until the body is encoded.
    Array<wchar_t> b, c, a;
    b.SetStep(128);
    c.SetStep(128);
    a.SetStep(128);
    GmSkAppendScaledValue(b, row->scale1[0], row->scale1[1], lo, hi);
    GmSkAppendScaledValue(c, row->scale2[0], row->scale2[1], lo, hi);
    GmSkAppendScaledValue(a, row->third[0], row->third[1], lo, hi);
    const CodedString attribute = AttributeLine(*row);
    const CodedString body = TextEncodeParams(concise ? row->description : row->description2, kTextParamCoded1,
                                              b.Data(), 11u, c.Data(), kTextParamCoded3, a.Data(), kTextParamEnd);
    const TextId t = GmSkGetTypeTextIdOfRow(*row, 0);
    if (t == kTextEmpty)
        return TextEncodeParams(kTextUntyped, kTextParamCoded1, body, 11u, attribute, kTextParamEnd);
    return TextEncodeParams(kTextTyped, kTextParamCoded1, TextEncode(t), 11u, body, kTextParamCoded3, attribute,
                            kTextParamEnd);
}

CodedString GmSkDescribeAtRank(uint32_t skill, uint32_t rank) {
    // Equal ends make each value a single number instead of a range.
    return GmSkDescribe(skill, rank, rank, GmSkL().PrefFlag(kGmSkPrefConcise));
}

CodedString GmSkDescribeRange(uint32_t skill) { return GmSkDescribeRangeAs(skill, GmSkL().PrefFlag(kGmSkPrefConcise)); }

CodedString GmSkDescribeRangeAs(uint32_t skill, uint32_t concise) {
    const ConstSkillRow* row = Row(skill);
    if (!row) return TextEncode(kTextEmpty);
    // A skill with neither title nor attribute also takes the attribute limit of 12.
    const uint32_t top = row->title < kNoTitle ? kGmSkRangeTopTitle : kGmSkRangeTopAttribute;
    return GmSkDescribe(skill, 0, top, concise);
}

uint32_t GmSkNoticeChangesTexts(uint32_t skill, uint32_t agent, uint32_t code, intptr_t argument) {
    // Tested before the skill is looked up, because the preference alters the wording whatever the
    // skill; it gives 1 even for skill 0.
    if (code == kPrNotifyFlag) {
        const auto* n = reinterpret_cast<const PrNotifyRecord*>(argument);
        return n && n->index == kGmSkPrefConcise ? 1 : 0;
    }
    // The id is checked here first so that notices for an empty or unknown skill do not fill the
    // log through GmSkRow.
    const ConstSkillRow* row = skill && skill < kConstSkillCount ? GmSkRow(skill) : nullptr;
    if (!row) return 0;
    if (code == kUiAttribEntry) {
        // The argument points to two pointer-sized words: the agent, then the address of its
        // attribute entry. Either may fail to match, and a null entry counts as no change.
        const auto* note = reinterpret_cast<const uintptr_t*>(argument);
        if (!note || uint32_t(note[0]) != agent) return 0;
        const auto* entry = reinterpret_cast<const CharCliAttribEntry*>(note[1]);
        return entry && entry->attribute == row->attribute ? 1 : 0;
    }
    // Here the argument is the title number itself, not a pointer, and must not be dereferenced.
    if (code == kUiCharTitleTrack) return uint32_t(argument) == row->title ? 1 : 0;
    return 0;
}

CodedString GmSkFormatSeconds(float seconds) {
    // Written as a negation so that a value that is not a number, which fails every comparison, is
    // caught along with negative ones.
    if (!(seconds >= 0)) {
        LogPrintfA(LogProblem, "GmSkHelpers: a time of %g s is shown as 0 s\n", double(seconds));
        seconds = 0;
    }
    // Beyond eleven days a duration is endless in all but name; MathRoundU takes at most 4,194,303.
    if (seconds > 1000000.0f) seconds = 1000000.0f;
    uint32_t q = 0;
    // Counts in quarter seconds: 2.6 s is 10.4 quarters, rounded to 10, shown as 2 and a half. A
    // time above 0 is raised to at least one quarter, so 0.05 s does not look like no time at all.
    if (seconds != 0) {
        q = MathRoundU(seconds * 4);
        if (q < 1) q = 1;
    }
    // Below one second the whole number is left out, so 0.75 s shows the fraction alone and not a
    // leading 0.
    CodedString s = q < 4 ? TextEncode(kTextEmpty) : TextEncodeParams(kTextNumber, kTextParamNum1, q / 4, kTextParamEnd);
    static const wchar_t* const kFractions[4] = {nullptr, L"\u00BC", L"\u00BD", L"\u00BE"};
    if (q % 4) s = TextAppendParams(s, kTextLiteral, kTextParamStr1, kFractions[q % 4], kTextParamEnd);
    return s;
}
