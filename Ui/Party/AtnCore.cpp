// AtnCore: see AtnCore.h.
#include "Ui/Party/AtnCore.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstKey.h"
#include "Const/ConstStore.h"
#include "Ed/EdError.h"
#include "Os/OsTime.h"
#include "Ui/Party/PtTest.h"

#include <algorithm>
#include <cwchar>
#include <map>

namespace {

// Turns the service's tournament and party records into the plain records the party screens show,
// then derives phase, texts, ordering and section layout from them. The functions up to the
// category memory work on what they are passed; the phase computed from a tournament picks the
// sections, and each section is then arranged from the party array. Unexpected words from outside
// are logged and mapped to a fallback. The remembered category per tournament lives in one heap
// context that must be created before it is read or written.
constexpr const char* kSource = "AtnContext";

// Each kind of bad word is logged once per process.
enum : uint32_t { kLoggedStatus = 1, kLoggedType = 2, kLoggedState = 4, kLoggedPartner = 8 };
// Bits of the kinds already reported. After the first bad value of a kind, different bad values of
// that kind stay silent too.
uint32_t s_logged = 0;

void LogOnce(uint32_t bit, const char* what, uint32_t value) {
    if (s_logged & bit) return;
    s_logged |= bit;
    LogPrintfA(LogProblem, "AtnTournament: %s %u out of range, shown as none", what, value);
}

// Reads at most `units` units, so a source that fills its array needs no terminator. The copy is
// cut at N - 1 units and the whole tail is zeroed, which terminates the result and leaves no stale
// units.
template <size_t N>
void CopyBounded(wchar_t (&out)[N], const wchar_t* in, size_t units) {
    static_assert(N > 0, "room for the terminator");
    const size_t n = std::min(units, N - 1);
    size_t i = 0;
    for (; i < n && in[i] != 0; ++i) out[i] = in[i];
    for (; i < N; ++i) out[i] = 0;
}

struct AtnContext {
    std::map<uint32_t, uint32_t> categories; // tournament id -> category last shown
};
// Null until AtnContextCreate and again after AtnContextDestroy; this file owns the object.
AtnContext* s_context = nullptr;

} // namespace

// ---- Records --------------------------------------------------------------------------------

AtnTournament AtnTournamentRead(const MsCliTournSlot& s) {
    AtnTournament t{};
    t.id = s.slot;
    t.kind = s.kind;
    t.name = s.nameText;
    t.title = s.value4;
    // The fifth message field (seconds already elapsed) is kept by the service as the start.
    t.startTime = s.startTime;
    t.secondTime = s.values6[0];
    t.thirdTime = s.values6[1];
    // Together with countB this decides the phase in AtnTournamentPhase.
    t.countA = s.schedule[2];
    t.formatKind = s.schedule[3];
    t.countB = s.schedule[4];
    t.categoryCount = s.values16[0];
    t.numberC = s.values16[1];
    t.numberD = s.values16[2];
    t.numberE = s.values16[3];
    t.numberF = s.values16[4];
    t.type = s.pair[0];
    t.state = s.pair[1];
    return t;
}

AtnParty AtnPartyRead(const MsCliTournResult& r) {
    // The unit counts passed to the copies below also bound the reads from the record, so the
    // build stops if the service's arrays change size.
    static_assert(sizeof r.name / sizeof r.name[0] == kAtnPartyNameUnits, "party name units");
    static_assert(sizeof r.tag / sizeof r.tag[0] == kAtnPartyTagUnits, "party tag units");
    AtnParty p{};
    CopyBounded(p.name, r.name, kAtnPartyNameUnits);
    CopyBounded(p.tag, r.tag, kAtnPartyTagUnits);
    p.partner = r.field4;
    // Fields 5-14, 16 and 15 are the two sets of six statistics.
    const uint32_t words[12] = {r.fields5to14[0], r.fields5to14[1], r.fields5to14[2], r.fields5to14[3],
                                r.fields5to14[4], r.fields5to14[5], r.fields5to14[6], r.fields5to14[7],
                                r.fields5to14[8], r.fields5to14[9], r.field16,        r.field15};
    // The first set takes fields 5-10; the second takes 11-14, then 16 before 15, so the order of
    // `words` matters.
    std::copy(words, words + 6, p.statsS);
    std::copy(words + 6, words + 12, p.statsT);
    p.number = r.fields17to19[0];
    p.active = r.fields17to19[1];
    p.position = r.position;
    p.status = r.field20;
    return p;
}

// ---- Texts and numbers -----------------------------------------------------------------------

uint32_t AtnTournamentPhase(const AtnTournament& t) {
    if (t.state == 1) return 0;
    if (t.countB == 0) return 1;
    return t.countB >= t.countA ? 3 : 2;
}

TextId AtnPartyStatusText(uint32_t status) {
    static const TextId kStatus[14] = {0,     61760, 61761, 61762, 61763, 63121, 63126,
                                       61764, 61765, 63123, 63122, 0,     63125, 63247};
    // Zero entries mark statuses without a text. Status 11 yields none quietly, while the others
    // that find no text are logged once.
    if (status < 14 && kStatus[status] != 0) return kStatus[status];
    if (status != 11) LogOnce(kLoggedStatus, "party status", status);
    return kTextIdNone;
}

TextId AtnTournamentTypeText(uint32_t type) {
    if (type < kConstTournamentTextCount) return ConstTournamentGetText(type);
    LogOnce(kLoggedType, "tournament type", type);
    return kTextIdNone;
}

// States 0-5 are known; the caller gets false for a higher one.
bool AtnTournamentStateKnown(uint32_t state) {
    if (state <= 5) return true;
    LogOnce(kLoggedState, "tournament state", state);
    return false;
}

uint64_t AtnSecondsToFileTime(uint32_t seconds) { return TimeSecondsToFileTime(seconds); }

// Kind 0 fills the title with three fixed texts. Other kinds choose a row by the month of
// secondTime and nest three of its texts into one coded string, which becomes the title's second
// parameter.
CodedString AtnTournamentTitleText(const AtnTournament& t) {
    if (t.kind == 0)
        return TextEncodeParams(t.title, uint32_t(kTextParamCoded1), TextEncode(76871), uint32_t(kTextParamCoded1 + 1),
                                TextEncode(76873), uint32_t(kTextParamCoded3), TextEncode(76875), uint32_t(kTextParamEnd));
    struct Month {
        TextId a;
        TextId b[3];
        TextId c;
    };
    static const Month kMonths[12] = {
        {41160, {39732, 10696, 10690}, 10666}, {39738, {22084, 22072, 22078}, 10696},
        {10660, {10666, 41564, 39732}, 10690}, {10702, {41564, 22078, 22084}, 39738},
        {39738, {22078, 22072, 10690}, 10666}, {22066, {22084, 10690, 22078}, 39732},
        {10660, {22078, 39732, 41564}, 39738}, {10702, {10690, 22072, 10666}, 41160},
        {41564, {10696, 41160, 22066}, 39732}, {22072, {39732, 22084, 10702}, 41564},
        {41160, {22078, 10678, 22072}, 22084}, {10660, {10696, 10690, 10666}, 39732},
    };
    OsDate date{};
    OsTimeToDate(&date, AtnSecondsToFileTime(t.secondTime));
    // Months count from 1 and rows from 0, so month 3 reads row 2. A month outside 1-12 falls back
    // to the first row, keeping the index inside the table.
    const Month& m = kMonths[(date.month >= 1 && date.month <= 12 ? date.month : 1) - 1];
    const CodedString middle =
        TextEncodeParams(88057, uint32_t(kTextParamCoded1), TextEncode(m.b[0]), uint32_t(kTextParamCoded1 + 1),
                         TextEncode(m.b[1]), uint32_t(kTextParamCoded3), TextEncode(m.b[2]), uint32_t(kTextParamEnd));
    return TextEncodeParams(t.title, uint32_t(kTextParamCoded1), TextEncode(m.a), uint32_t(kTextParamCoded1 + 1), middle,
                            uint32_t(kTextParamCoded3), TextEncode(m.c), uint32_t(kTextParamEnd));
}

CodedString AtnTournamentLabelText(const AtnTournament& t) {
    return TextEncodeParams(61756, uint32_t(kTextParamCoded1), TextEncode(t.name), uint32_t(kTextParamCoded1 + 1),
                            ConstTimeFormatDate(false, AtnSecondsToFileTime(t.startTime)), uint32_t(kTextParamEnd));
}

TextId AtnPartySectionHeaderText(uint32_t section, uint32_t phase) {
    if (section == 1) return 73507;
    return phase == 2 ? 73509 : 73508;
}

// Pads with zeros, so 7 becomes "007". The buffer holds three digits and the terminator, so the
// value must stay below 1000.
void AtnFormatThreeDigits(uint32_t value, wchar_t out[4]) { std::swprintf(out, 4, L"%03u", value); }

// Puts later starts first and breaks ties by the higher id. Equal records compare false, as a sort
// predicate requires.
bool AtnTournamentAfter(const AtnTournament& a, const AtnTournament& b) {
    if (a.startTime != b.startTime) return a.startTime > b.startTime;
    return a.id > b.id;
}

// ---- Party arrangement -----------------------------------------------------------------------

void AtnArrangeParties(const AtnParty* parties, uint32_t count, uint32_t section, bool paired,
                       std::vector<AtnPartyPlace>* out) {
    out->clear();
    auto excluded = [&](uint32_t i) { return section == 1 && parties[i].active == 0; };
    if (!paired) {
        for (uint32_t i = 0; i < count; ++i)
            if (!excluded(i)) out->push_back({i, kAtnShadeAlone});
        return;
    }
    std::vector<bool> placed(count, false);
    std::vector<uint32_t> alone;
    uint32_t shade = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (excluded(i) || placed[i]) continue;
        const int32_t j = parties[i].partner;
        if (j != kAtnPartnerNone && (j < 0 || uint32_t(j) >= count)) LogOnce(kLoggedPartner, "partner index", uint32_t(j));
        // A pair needs both parties to name each other, and two parties that both have status 5
        // stay apart. The range tests come first because the later ones index with j.
        const bool pair = j >= 0 && uint32_t(j) < count && uint32_t(j) != i && parties[j].partner == int32_t(i) &&
                          !placed[uint32_t(j)] && !(parties[i].status == 5 && parties[j].status == 5);
        if (pair) {
            out->push_back({i, shade});
            out->push_back({uint32_t(j), shade + 1});
            placed[i] = true;
            placed[uint32_t(j)] = true;
            // Pairs alternate between shades 0/1 and 2/3, so neighbouring pairs can be told apart.
            shade = shade == 0 ? 2 : 0;
        } else {
            alone.push_back(i);
        }
    }
    for (uint32_t i : alone) out->push_back({i, kAtnShadeAlone});
}

// Returns how many entries of `out` were written; the rest are left untouched. In phase 2 only
// section 1 follows the paired order, and an unknown phase gives 0 sections.
uint32_t AtnSectionsOfPhase(uint32_t phase, uint32_t order, AtnSectionFill out[2]) {
    const bool paired = order == kAtnOrderPaired;
    switch (phase) {
    case 0: out[0] = {0, false}; return 1;
    case 1: out[0] = {1, paired}; return 1;
    case 2:
        out[0] = {1, paired};
        out[1] = {2, false};
        return 2;
    case 3: out[0] = {2, paired}; return 1;
    default: return 0;
    }
}

// ---- Category memory -------------------------------------------------------------------------

uint32_t AtnChooseCategory(uint32_t asked, uint32_t remembered, uint32_t categoryCount, uint32_t registered) {
    if (asked != 0) return asked;
    if (remembered != 0 && remembered <= categoryCount) return remembered;
    return registered != 0 ? registered : 1;
}

void AtnContextCreate() {
    ED_ASSERT(s_context == nullptr, kSource, 100);
    // A second create keeps the existing context and its remembered categories.
    if (s_context) return;
    s_context = new AtnContext;
}

void AtnContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

// Forgets the categories but keeps the context alive, so reads and writes remain possible.
void AtnContextClear() {
    if (s_context) s_context->categories.clear();
}

uint32_t AtnContextExists() { return s_context != nullptr ? 1 : 0; }

uint32_t AtnContextGetCategory(uint32_t tournament) {
    ED_ASSERT(s_context != nullptr, kSource, 110);
    if (!s_context) return 0;
    // Uses find rather than indexing, so a lookup adds no entry. The 0 for an unknown tournament
    // is what AtnChooseCategory treats as nothing remembered.
    const auto it = s_context->categories.find(tournament);
    return it != s_context->categories.end() ? it->second : 0;
}

void AtnContextSetCategory(uint32_t tournament, uint32_t category) {
    ED_ASSERT(s_context != nullptr, kSource, 111);
    if (!s_context) return;
    s_context->categories[tournament] = category;
}

uint32_t AtnContextEntryCount() { return s_context ? uint32_t(s_context->categories.size()) : 0; }

// ---- Party-order preference ------------------------------------------------------------------

int AtnPartySortValueMap(uint32_t number, const PrValuePair** pairs, uint32_t* count) {
    static const PrValuePair kPairs[2] = {{1, 0}, {0, 1}};
    if (number != kPrNumAutoTournPartySort) return 0;
    *pairs = kPairs;
    *count = 2;
    return 1;
}
