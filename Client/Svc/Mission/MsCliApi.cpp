// MsCliApi: the mission service's record (construction, reset, destruction), the content
// masks, the queries and the language and creation-name requests.
#include "Client/Svc/Mission/MsCliApi.h"

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliMan.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Net/Gc/GcLogin.h"

#include <cstring>

namespace {

const char kSource[] = "MsCliApi";

constexpr uint64_t Bit(uint32_t n) { return uint64_t(1) << n; }

// The chapters and features the content table looks at.
constexpr uint64_t kChapterKeep = 0x3F | Bit(20) | Bit(21) | Bit(22) | Bit(40) | Bit(41) | Bit(42);
constexpr uint64_t kFeatureKeep = Bit(17) | Bit(18) | Bit(32) | Bit(33);

// A test is met when the account has at least one of the listed bits in either word; a row of two
// zeros is never met.
struct ContentTest {
    uint64_t chapters;
    uint64_t features;
};
// [content 1-5][mask C, D, A, B]
constexpr ContentTest kContent[5][4] = {
    {{Bit(0), 0}, {Bit(0) | Bit(3), 0}, {Bit(20), 0}, {Bit(40), 0}},
    {{Bit(1), 0}, {Bit(1) | Bit(4), 0}, {Bit(21), 0}, {Bit(41), 0}},
    {{Bit(2), 0}, {Bit(2) | Bit(5), 0}, {Bit(22), 0}, {Bit(42), 0}},
    {{0, Bit(17)}, {0, Bit(17) | Bit(32)}, {0, Bit(18)}, {0, Bit(18)}},
    {{0, Bit(33)}, {0, Bit(33)}, {0, 0}, {0, 0}},
};

// When set, this row stands in for the constant record of whichever map is current. MapWord checks
// the map id first, so it has no effect while no map is current.
const ConstMissionRow* g_testMapRow = nullptr;

// A word of the current map's constant record (0 while no map is current).
uint32_t MapWord(uint32_t index) {
    const uint32_t map = MsCliCtx()->mapId;
    if (map >= kConstMissionCount) return 0;
    return reinterpret_cast<const uint32_t*>(g_testMapRow ? g_testMapRow : ConstMissionGet(map))[index];
}

// Languages 0 to 10 are accepted; others return 0 and change nothing. A return of 0 can also mean
// that the player is not in a game and no message went out.
int SendLanguage(uint32_t code, int32_t language) {
    if (language < 0 || language > 10) return 0;
    MissionCliContext* ctx = MsCliCtx();
    int sent = 0;
    if (ctx->playFlags & kMsCliPlayInGame) {
        const uint32_t record[2] = {code, uint32_t(language)};
        sent = SvcSend(sizeof record, record);
    }
    // Runs whether or not a message was sent, so a language change outside a game also resets the
    // manifest's language state.
    MsCliManifestLanguageReset(ctx);
    return sent;
}

} // namespace

MissionCliContext* MsCliCtx() {
    auto* ctx = SvcGet<MissionCliContext>(PropSlotMission);
    ED_ASSERT(ctx != nullptr, kSource, 60);
    return ctx;
}

// Value initialisation zeroes the record first; the lines below set what the reset does not. The
// reset comes last because it works on the clock and tournament state, which must already hold
// their starting values.
void* MissionCliContextCreate() {
    auto* ctx = new MissionCliContext{};
    ctx->tournShown = ctx->tournFilling = &ctx->tournTables[0];
    ctx->tournFlags = 0;
    ctx->maskA = ctx->maskB = ctx->maskC = ctx->maskD = kMsCliMaskUnknown;
    ctx->clock = nullptr;
    MsCliManifestCacheInit(&ctx->manifestCache);
    ctx->ownInstanceType = kMsCliInstanceNone;
    ctx->ownMapId = kMsCliMapNone;
    ctx->mapServerRequest.territory = -3;
    MsCliContextReset(ctx);
    return ctx;
}

// The context owns its clock, so the clock is deleted with it. Null is accepted.
void MissionCliContextDestroy(void* object) {
    auto* ctx = static_cast<MissionCliContext*>(object);
    if (!ctx) return;
    delete ctx->clock;
    delete ctx;
}

// Returns the per-map and per-session state to "none". The content masks, own map and instance
// type, selected character and account email are not assigned here, so they outlast a reset unless
// a helper called here changes them. It also runs on a new context, whose clock is still null.
void MsCliContextReset(MissionCliContext* ctx) {
    MsCliClockReset(ctx);
    ctx->manifestMapId = kMsCliMapNone;
    ctx->mapId = kMsCliMapNone;
    ctx->serverTimeOffset = 0;
    ctx->characterName[0] = 0;
    ctx->manifestPhase = kMsCliManifestPhaseNone;
    ctx->downloadKind = kMsCliDownloadKindNone;
    ctx->entryState = 0;
    ctx->district = kMsCliDistrictNone;
    ctx->districtLanguage = kMsCliLanguageAny;
    ctx->instanceType = kMsCliInstanceNone;
    ctx->observerRequestMs = 0;
    ctx->playFlags = 0;
    ctx->mapValue = 0;
    MsCliTournReset(ctx);
    ctx->feats.lists.clear();
    ctx->teams.entries.clear();
    ctx->teams.byParty.clear();
    MsCliObserverClear(&ctx->observers);
    ctx->scores.scores.clear();
}

// Bit n of a mask says that content n (1 to 5) is open. An account with only chapter bit 0 gets 3
// in C and D and 0 in A and B; with only chapter bit 3 it gets 3 in D alone; with only feature bit
// 17 it gets 0x11 in C and D.
void MsCliComputeContentMasks(MissionCliContext* ctx) {
    const uint64_t chapters = GcGetAccountChapters(1) & kChapterKeep;
    const uint64_t features = GcGetAccountFeatures(1) & kFeatureKeep;
    // The order must match the columns of kContent and the four assignments at the end.
    uint32_t masks[4] = {0, 0, 0, 0}; // C, D, A, B
    for (uint32_t n = 1; n <= 5; ++n)
        for (uint32_t m = 0; m < 4; ++m) {
            const ContentTest& t = kContent[n - 1][m];
            if ((t.chapters & chapters) || (t.features & features)) masks[m] |= 1u << n;
        }
    // Bit 0 is added to a mask that has some content; an empty mask stays 0. Computed masks are
    // therefore 0 or an odd number up to 0x3F, and kMsCliMaskUnknown must be none of these.
    for (uint32_t& m : masks)
        if (m) m |= 1;
    ctx->maskC = masks[0];
    ctx->maskD = masks[1];
    ctx->maskA = masks[2];
    ctx->maskB = masks[3];
}

// The masks are cached, so a change in the account's chapters or features shows only after this
// call; the next getter then computes them again.
void MissionCliResetContentMasks() {
    MissionCliContext* ctx = MsCliCtx();
    ctx->maskA = ctx->maskB = ctx->maskC = ctx->maskD = kMsCliMaskUnknown;
}

// Testing maskC is enough, because all four masks are computed and reset together. Chapter bits 0
// and 21 give C = 3 and A = 5, so the result is 7.
uint32_t MissionCliGetContentMask() {
    MissionCliContext* ctx = MsCliCtx();
    if (ctx->maskC == kMsCliMaskUnknown) MsCliComputeContentMasks(ctx);
    return ctx->maskA | ctx->maskC;
}

uint32_t MissionCliGetContentMask2() {
    MissionCliContext* ctx = MsCliCtx();
    if (ctx->maskD == kMsCliMaskUnknown) MsCliComputeContentMasks(ctx);
    return ctx->maskD;
}

uint32_t MissionCliGetContentMask3() {
    MissionCliContext* ctx = MsCliCtx();
    if (ctx->maskC == kMsCliMaskUnknown) MsCliComputeContentMasks(ctx);
    return ctx->maskC;
}

// Copies exactly 16 bytes, so the caller must supply that many.
void MissionCliSetCharacter(const uint8_t id[16]) { std::memcpy(MsCliCtx()->selectedCharacter, id, 16); }

void MissionCliSetCharacterName(const wchar_t* name) {
    SvcCopyText(MsCliCtx()->characterName, kMsCliNameUnits, name);
}

void MissionCliSetAccountEmail(const wchar_t* email) {
    SvcCopyText(MsCliCtx()->accountEmail, kMsCliEmailUnits, email);
}

uint32_t MissionCliGetMapId() { return MsCliCtx()->mapId; }
uint32_t MissionCliGetOwnMapId() { return MsCliCtx()->ownMapId; }
uint32_t MissionCliGetInstanceType() { return MsCliCtx()->instanceType; }
int32_t MissionCliGetDistrictNumber() { return MsCliCtx()->district; }
uint32_t MissionCliGetDistrictLanguage() { return MsCliCtx()->districtLanguage; }
uint32_t MissionCliGetPlayerNumber() { return MsCliCtx()->playerNumber; }
uint32_t MissionCliGetMapType() { return MapWord(3); }
uint32_t MissionCliGetMapWorldIndex() { return MapWord(1); }
uint32_t MissionCliGetMapFlags() { return MapWord(4); }
void MissionCliTestSetMapRow(const ConstMissionRow* row) { g_testMapRow = row; }
uint32_t MissionCliMapKindIs5() { return MsCliCtx()->mapId < kConstMissionCount && MapWord(0) == 5; }

// Map type 4 counts in any instance, and territory -2 counts even with no map. Map flag 0x40000
// and map type 6 count only when the instance type is 1.
uint32_t MissionCliIsMixedTerritory() {
    const MissionCliContext* ctx = MsCliCtx();
    const bool hasMap = ctx->mapId < kConstMissionCount;
    const uint32_t type = MissionCliGetMapType();
    if (hasMap && type == 4) return 1;
    if (GcGetTerritory() == -2) return 1;
    if (hasMap && ctx->instanceType == 1 && ((MissionCliGetMapFlags() & 0x40000) || type == 6)) return 1;
    return 0;
}

uint32_t MissionCliLoginTerritoryIs5Or6() {
    const int32_t t = GcGetLoginTerritory();
    return t == 5 || t == 6;
}

uint32_t MissionCliIsInGame() { return (MsCliCtx()->playFlags >> 1) & 1; }
uint32_t MissionCliGetPlayFlag2() { return (MsCliCtx()->playFlags >> 2) & 1; }
uint32_t MissionCliGetSessionFlag3() { return (MsCliCtx()->playFlags >> 3) & 1; }
uint32_t MissionCliIsObserving() { return (MsCliCtx()->playFlags >> 4) & 1; }
// The bit is masked but not shifted down, unlike in the play flag queries above.
uint32_t MissionCliGetMapStateBit0() { return MsCliCtx()->entryState & kMsCliEntrySpecialMode; }

uint32_t MissionCliIsConnecting() {
    return (MsCliCtx()->entryState & (kMsCliEntryGameRequest | kMsCliEntryMapServerRequest)) != 0;
}

// After a reset the offset is 0 and this is the local time. The unsigned sum wraps, so an offset
// stored as a negative number moves the time back.
uint64_t MissionCliGetServerTime() { return TimeGetFileTime() + uint64_t(MsCliCtx()->serverTimeOffset); }
// This and the next two getters return pointers into the context: the text changes with the next
// setter call, and the pointer ends with the context. A reset empties the character name.
const wchar_t* MissionCliGetCharacterName() { return MsCliCtx()->characterName; }
const uint8_t* MissionCliGetCharacterRecord() { return MsCliCtx()->selectedCharacter; }
const wchar_t* MissionCliGetAccountEmail() { return MsCliCtx()->accountEmail; }
uint32_t MissionCliGetMapValue() { return MsCliCtx()->mapValue; }

int MissionCliSetTextLanguage(int32_t language) { return SendLanguage(155, language); }
int MissionCliSetAudioLanguage(int32_t language) { return SendLanguage(156, language); }

int MissionCliSendCreationName(const wchar_t* name, const uint32_t words[2]) {
    // The record is sent as raw bytes, so field order and sizes are the message layout: 4 bytes of
    // code, 40 for the name and 8 for the two words. Zeroing it first keeps leftover stack data
    // out of the unused part of a short name.
    struct {
        uint32_t code;
        wchar_t name[kMsCliNameUnits];
        uint32_t words[2];
    } record{};
    static_assert(sizeof record == 52, "message 145 is 52 bytes");
    record.code = 145;
    SvcCopyText(record.name, kMsCliNameUnits, name);
    record.words[0] = words[0];
    record.words[1] = words[1];
    return SvcSend(sizeof record, &record);
}
