// GuildTransaction: see GuildTransaction.h.
#include "Ui/Guild/GuildTransaction.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Ed/EdError.h"
#include "Ui/Guild/GuildTest.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"

#include <algorithm>
#include <vector>

namespace {

const char kSource[] = "GuildTransaction";

constexpr uint32_t kChatChannelGuild = 10;
constexpr TextId kTextGeneralFailure = 617;
constexpr TextId kTextNotReachable = 71292;
constexpr uint32_t kCodeNotReachable = 11;
// The acceptance sound's packed file name.
const wchar_t kSoundAccepted[] = {0x11EB, 0x0102, 0};

// Contexts start at 1 so that 0 can mean "not pending" in what Begin answers. The records keep no
// fixed order, because Remove fills a gap from the end.
struct Registry {
    uint32_t nextContext = 1;
    std::vector<GuildRequestRecord> records;
};
// Null before Create and after Destroy; the public functions that use it test it first.
Registry* s_registry = nullptr;

// Indexed by request type, like kTypeNames: a new type needs its entry at the same position in
// both. With kTextIdNone a success is not announced, as for type 19.
const TextId kSuccessTexts[kGuildRequestTypeCount] = {kTextIdNone, 1836, 1837, 27934, 1846, 1845, 27935,
                                                      27932,       27933, 1840, 1841,  1847, 1848, 1849,
                                                      27936,       27937, 1851, 27938, 27939, kTextIdNone};
// The message of the day is named by its panel's title.
const TextId kTypeNames[kGuildRequestTypeCount] = {kTextIdNone, 595, 596, 605, 593, 592, 599, 594, 607, 598,
                                                   600,         602, 603, 604, 610, 624, 606, 27532, 27533, 580};

struct FailureText {
    uint32_t code;
    TextId text;
};
// A row serves two types; a row for a single type names it twice. A code missing from the texts
// gives the row's last field: type 3 with code 7 gives 641, type 1 with code 7 gives 0 and so the
// general text.
struct FailureRow {
    uint32_t types[2];
    const FailureText* texts;
    uint32_t count;
    TextId otherwise; // for every other code, or 0 for the general text
};
const FailureText kFail1[] = {{25, 619}, {26, 620}, {29, 621}};
const FailureText kFail2[] = {{25, 622}, {26, 623}};
const FailureText kFail3[] = {{10, 1852}, {19, 643}};
const FailureText kFail4[] = {{3, 34372}, {17, 642}};
const FailureText kFail5[] = {{17, 1835}};
const FailureText kFail6[] = {{3, 1842},  {4, 32230},  {5, 1843},  {6, 32926},  {7, 28236},
                              {13, 28234}, {15, 28235}, {22, 31698}, {23, 28237}, {25, 632}};
const FailureText kFail9[] = {{12, 629}, {14, 625}, {15, 626}, {16, 628}, {18, 627},
                              {21, 630}, {23, 631}, {25, 632}, {26, 633}};
const FailureText kFail11[] = {{19, 643}, {25, 634}, {26, 635}};
const FailureText kFail12[] = {{13, 28239}, {25, 28238}};
const FailureText kFail14[] = {{20, 28240}};
const FailureText kFail15[] = {{19, 643}, {20, 28241}};
const FailureText kFail16[] = {{25, 637}, {26, 638}, {29, 639}};
const FailureText kFail17[] = {{17, 1838}, {25, 1839}};
const FailureText kFail18[] = {{17, 27928}, {25, 27929}};
// The count comes from std::size, so a table can grow without a change to its row.
#define HV_ROW(a, b, table, otherwise) {{a, b}, table, uint32_t(std::size(table)), otherwise}
// Types 1 to 18 appear in one row each. Type 19 has none, so its failures use the shared texts.
const FailureRow kFailures[] = {
    HV_ROW(1, 1, kFail1, 0),    HV_ROW(2, 2, kFail2, 0),     HV_ROW(3, 3, kFail3, 641),  HV_ROW(4, 7, kFail4, 0),
    HV_ROW(5, 8, kFail5, 0),    HV_ROW(6, 6, kFail6, 0),     HV_ROW(9, 10, kFail9, 0),   HV_ROW(11, 13, kFail11, 0),
    HV_ROW(12, 12, kFail12, 0), HV_ROW(14, 14, kFail14, 0),  HV_ROW(15, 15, kFail15, 0), HV_ROW(16, 16, kFail16, 0),
    HV_ROW(17, 17, kFail17, 0), HV_ROW(18, 18, kFail18, 0),
};
#undef HV_ROW

// ---- Links -------------------------------------------------------------------------------------

FrameId BoundMessageBox(CodedString text) { return UiMessageBoxCreate(0, 0, text, false, false); }
void BoundSound(const wchar_t* name) { UiSoundPlay(name, false); }
// Positional: the order must follow the members of GuildLinks.
const GuildLinks kBound = {&CommCliShowMessage, &BoundMessageBox, &BoundSound, &TimeGetMs};
const GuildLinks* s_links = &kBound;

// Needs an existing registry; the callers test for it first.
std::vector<GuildRequestRecord>::iterator Find(uint32_t context) {
    return std::find_if(s_registry->records.begin(), s_registry->records.end(),
                        [context](const GuildRequestRecord& r) { return r.context == context; });
}

// Removes a record: the last one takes its slot.
void Remove(std::vector<GuildRequestRecord>::iterator it) {
    // With the contexts 1, 2, 3, removing 1 leaves 3, 2. The iterator no longer refers to the
    // removed record afterwards, so callers copy what they still need beforehand.
    if (it + 1 != s_registry->records.end()) *it = s_registry->records.back();
    s_registry->records.pop_back();
}

// Answers 0 when nothing was sent. The argument is read both as a pointer and as an index up
// front, and the type decides which one is meaningful. Types that share a call (3 and 15, 4 and 5,
// 7 and 8) differ in their texts, and 5 also in its sound.
uint32_t Send(uint32_t type, uintptr_t argument, uint32_t context) {
    const auto* name = reinterpret_cast<const wchar_t*>(argument);
    const auto index = uint32_t(argument);
    switch (type) {
    case kGuildRequest186: return GuildCliRequest186(name, context);
    case kGuildRequest187: return GuildCliRequest187(name, context);
    case kGuildRequest194:
    case kGuildRequest194Second: return GuildCliRequest194(context);
    case kGuildRequestAccept:
    case kGuildRequestAcceptMember: return GuildCliAcceptInvitation(index, context);
    case kGuildRequestInviteGuild: return GuildCliInviteGuild(name, context);
    case kGuildRequestDecline:
    case kGuildRequestDeclineMember: return GuildCliDeclineInvitation(index, context);
    case kGuildRequestInviteKind1: return GuildCliInviteKind1(name, context);
    case kGuildRequestInviteKind2: return GuildCliInviteKind2(name, context);
    case kGuildRequest191: return GuildCliRequest191(name, context);
    case kGuildRequest192: return GuildCliRequest192(index, context);
    case kGuildRequest193: return GuildCliRequest193(name, context);
    case kGuildRequest195: return GuildCliRequest195(context);
    case kGuildRequest196: return GuildCliRequest196(name, context);
    case kGuildRequestCancelKind0: return GuildCliRequest198Kind0(name, context);
    case kGuildRequestCancelKind2: return GuildCliRequest198Kind2(name, context);
    case kGuildRequestMotd: return GuildCliSetMotd(name, context);
    default: return 0;
    }
}

void ShowFailure(const GuildRequestRecord& r, uint32_t code) {
    // The type's own text wins, then the one for code 11, then the general one with the type's
    // name and the code. Type 3 with code 11 therefore shows 641 from its row, and type 19 with
    // code 5 shows 617 with the name text 580 and the number 5.
    const TextId text = GuildTransactionFailureText(r.type, code);
    CodedString coded;
    if (text != 0) coded = TextEncodeParams(text, uint32_t(kTextParamStr1), r.name, uint32_t(kTextParamEnd));
    else if (code == kCodeNotReachable)
        coded = TextEncodeParams(kTextNotReachable, uint32_t(kTextParamStr1), r.name, uint32_t(kTextParamEnd));
    else
        coded = TextEncodeParams(kTextGeneralFailure, uint32_t(kTextParamCoded1), TextEncode(GuildTransactionTypeName(r.type)),
                                 uint32_t(kTextParamStr1 + 1), r.name, uint32_t(kTextParamNum1), code,
                                 uint32_t(kTextParamEnd));
    s_links->MessageBox(coded);
}

void ShowSuccess(const GuildRequestRecord& r) {
    const TextId text = GuildTransactionSuccessText(r.type);
    if (text == kTextIdNone) return;
    const CodedString coded = r.name[0] ? TextEncodeParams(text, uint32_t(kTextParamStr1), r.name, uint32_t(kTextParamEnd))
                                        : TextEncode(text);
    s_links->ShowMessage(kChatChannelGuild, coded);
    if (r.type == kGuildRequestAcceptMember) s_links->SoundPlay(kSoundAccepted);
}

} // namespace

const GuildLinks& GuildBoundLinks() { return kBound; }
// The table is not copied, so it must stay alive while it is set. Null puts kBound back, which
// keeps s_links from being null.
void GuildTestSetLinks(const GuildLinks* links) { s_links = links ? links : &kBound; }
const GuildLinks& GuildGetLinks() { return *s_links; }

void GuildTransactionCreate() {
    ED_ASSERT(!s_registry, kSource, 650);
    // Covers the case where the assertion lets execution continue: a second call keeps the first
    // registry and its pending records.
    if (s_registry) return;
    s_registry = new Registry();
    s_registry->records.reserve(3);
}

// Records still pending are dropped without a message; a result that arrives while no registry
// exists is ignored.
void GuildTransactionDestroy() {
    delete s_registry;
    s_registry = nullptr;
}

bool GuildTransactionExists() { return s_registry != nullptr; }

uint32_t GuildTransactionBegin(uint32_t type, uintptr_t argument, const wchar_t* name) {
    ED_ASSERT(type >= 1 && type < kGuildRequestTypeCount, kSource, 524);
    ED_ASSERT(s_registry != nullptr, kSource, 525);
    ED_ASSERT(argument == 0 || (type != kGuildRequest194 && type != kGuildRequest195 && type != kGuildRequest194Second),
              kSource, 587);
    if (!s_registry || type < 1 || type >= kGuildRequestTypeCount) return 0;
    const uint32_t context = s_registry->nextContext++;
    GuildRequestRecord record{type, context, {}};
    SvcCopyText(record.name, kGuildRequestNameChars, name ? name : L"");
    // Stored before sending, because the service may refuse at once and OnResult must then find
    // the record to report it.
    s_registry->records.push_back(record);
    const uint32_t sent = Send(type, argument, context);
    // A refusal of the service came back through OnResult already; the record is gone then.
    if (!s_registry) return 0;
    // Looked up afresh, since Send can run OnResult, which moves or removes records. If context 5
    // was refused, its record is gone here, and Begin answers 0 without a second message box.
    auto it = Find(context);
    if (it == s_registry->records.end()) return 0;
    if (!sent) {
        // Not sent and not refused: no game connection, or nothing to send (type 14 while the
        // own guild leads the alliance). No record waits for a result that never comes.
        const GuildRequestRecord kept = *it;
        Remove(it);
        // Code 0 stands in no failure table, so the general text appears; type 3 gets 641 from its
        // row instead.
        if (type != kGuildRequest195 || GuildCliGetMyGuildIndex() != GuildCliGetAllianceLeaderIndex()) {
            LogReport(2, kSource, __LINE__, "guild request of type %u was not sent", type);
            ShowFailure(kept, 0);
        }
        return 0;
    }
    return context;
}

void GuildTransactionOnResult(const GuildResultRecord* record) {
    if (!record) {
        LogReport(2, kSource, __LINE__, "a guild result without its record was dropped");
        return;
    }
    if (!s_registry) return;
    auto it = Find(record->context);
    if (it == s_registry->records.end()) return;
    const GuildRequestRecord r = *it;
    // Removed before anything is shown, so the registry is already up to date if showing the
    // message leads to another request. A second result for the same context then finds nothing
    // and has no effect.
    Remove(it);
    if (record->code != 0) ShowFailure(r, record->code);
    else ShowSuccess(r);
}

TextId GuildTransactionTypeName(uint32_t type) {
    ED_ASSERT(type < kGuildRequestTypeCount, kSource, 56);
    // Tested again after the assertion, so that a type out of range gives kTextIdNone and not a
    // read past the table.
    return type < kGuildRequestTypeCount ? kTypeNames[type] : kTextIdNone;
}

TextId GuildTransactionSuccessText(uint32_t type) {
    return type < kGuildRequestTypeCount ? kSuccessTexts[type] : kTextIdNone;
}

TextId GuildTransactionFailureText(uint32_t type, uint32_t code) {
    for (const FailureRow& row : kFailures) {
        // The first row that names the type decides, and the search ends there. Type 7 with code
        // 17 lands in the row for 4 and 7 and gives 642; with code 9 it gives that row's 0.
        if (type != row.types[0] && type != row.types[1]) continue;
        for (uint32_t i = 0; i < row.count; ++i)
            if (row.texts[i].code == code) return row.texts[i].text;
        return row.otherwise;
    }
    return 0;
}

const GuildRequestRecord* GuildTransactionRecords(uint32_t* count) {
    if (count) *count = s_registry ? uint32_t(s_registry->records.size()) : 0;
    // Points into the registry's own storage, so it holds only until the next request or result
    // changes the records.
    return s_registry && !s_registry->records.empty() ? s_registry->records.data() : nullptr;
}
