/*
 * Holds the one GmContext of the in-game view and the free functions around it. s_context lives
 * from GmContextCreate to GmContextDestroy, and creation ends with the same GmContextReset that
 * later restores the defaults. Skill, icon and preference calls go through s_hooks, a copied table
 * whose null entries are tested before use, while camera calls pass on to the GmCam functions. The
 * decision functions keep no state: they work out each answer from their arguments and the current
 * client data.
 */
#include "Ui/Game/GmApi.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/PathPos.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"
#include "Ui/Guild/GuildContext.h"
#include "Ui/Party/AtnCore.h"
#include "Ui/Party/ObContext.h"
#include "Ui/Social/GmHelpGuide.h"
#include "Ui/Social/GmPerson.h"

#include <cmath>
#include <cstring>
#include <cwchar>

namespace {

constexpr const char* kSource = "GmApi";
constexpr uint32_t kTextNone = 100298;
constexpr uint32_t kStatusDead = 0x10;
constexpr uint32_t kMapFlagLocked = 0x100; // the map stays locked until the character unlocks it
// Value of a row's unlockBit that stands for no unlocking quest; such a row skips code 10 in
// GmGetMapAccessCode and yields its type.
constexpr uint32_t kNoUnlockBit = 1440;

GmContext* s_context = nullptr;
// Zeroed at start, so every entry reads as null until GmApiSetHooks runs. The table is separate
// from the context and survives its destruction.
GmApiHooks s_hooks{};

} // namespace

// ---- Context ---------------------------------------------------------------------------------------

GmContext* GmContextGet() {
    ED_ASSERT(s_context != nullptr, kSource, 100);
    return s_context;
}

uint32_t GmContextExists() { return s_context != nullptr ? 1 : 0; }

void GmContextCreate() {
    // The assertion reports a second creation; the test after it keeps the existing context
    // instead of leaking it.
    ED_ASSERT(s_context == nullptr, kSource, 110);
    if (s_context) return;
    s_context = new GmContext{};
    s_context->commanderRecords.SetStep(21);
    // Count() is 0 on the new array, so this asks for 7 records, as many as commanderSlots has
    // entries. The reset below truncates them away again but leaves the storage.
    s_context->commanderRecords.Grow(s_context->commanderRecords.Count() + 7, 0);
    s_context->text1.SetStep(128);
    s_context->text2.SetStep(128);
    GmContextReset();
}

// The dependent contexts go first and the record last. s_context is nulled after the delete so
// that GmContextExists reports 0 and a new creation passes its assertion.
void GmContextDestroy() {
    AtnContextDestroy();
    ObContextDestroy();
    GuildContextDestroy();
    GmPersonDestroy();
    GmHelpGuideDestroyRecent();
    delete s_context;
    s_context = nullptr;
}

void GmContextReset() {
    // Runs before the context test, so the skill list is reset even when no context exists.
    if (s_hooks.SkillListResetStates) s_hooks.SkillListResetStates();
    GmContext* c = s_context;
    if (!c) return;
    // Only the plain arrays are cleared by bytes: the record also holds Array members that own
    // storage, which a memset over the whole record would lose.
    std::memset(c->deckPages, 0, sizeof c->deckPages);
    std::memset(c->commanderSlots, 0, sizeof c->commanderSlots);
    c->commanderRecords.Truncate(0);
    c->inventoryScale = 1.0f;
    c->professionFilter = 11;
    c->text1.Truncate(0);
    c->text2.Truncate(0);
    c->partySearchTab = 0;
    AtnContextClear();
    // The guild context is created after this one, by the UI context.
    if (GuildContextExists()) GuildContextReset();
    GmPersonClear();
    GmHelpGuideClearRecent();
}

// Replaces the whole table: an entry left null in the argument drops a hook that was set earlier.
void GmApiSetHooks(const GmApiHooks& hooks) { s_hooks = hooks; }

// ---- Forwards ----------------------------------------------------------------------------------------

void GmGetPreviewEye(const PathPos& ground, float yaw, Vector3* eye, Vector3* lookAt) {
    // GmCamPreviewEye takes the eye before the yaw, so the arguments change places here.
    GmCamPreviewEye(ground, eye, yaw, lookAt);
}

float GmSetFieldOfView(float degrees) {
    GmCamSetFov(degrees);
    return degrees;
}

void GmSetMouseSensitivity(float value) { GmCamSetSensitivity(value); }

void GmDescribeSkillRange(uint32_t skill, Array<wchar_t>* buffer) {
    if (s_hooks.DescribeSkillRange) s_hooks.DescribeSkillRange(skill, buffer);
}

void GmSkillIconCacheAcquire() {
    if (s_hooks.IconCacheAcquire) s_hooks.IconCacheAcquire();
}

void GmSkillIconCacheRelease() {
    if (s_hooks.IconCacheRelease) s_hooks.IconCacheRelease();
}

void GmSkillIconCacheTrim() {
    if (!s_hooks.IconCacheTrim) return;
    // A table that fills IconCacheTrim must fill IconCacheExists too, and the cache must exist by
    // the time of the call.
    ED_ASSERT(s_hooks.IconCacheExists && s_hooks.IconCacheExists(), kSource, 200);
    s_hooks.IconCacheTrim(100);
}

void GmGetPrefValueList(uint32_t preference, const uint32_t** list, uint32_t* pairs) {
    ED_ASSERT(list && pairs, kSource, 210);
    *list = nullptr;
    *pairs = 0;
    if (!s_hooks.PrefValueList) return;
    uint32_t n = 0;
    // The count goes into a local first, so a hook that returns null leaves the caller with null
    // and 0 whatever it wrote to n.
    const uint32_t* l = s_hooks.PrefValueList(preference, &n);
    if (!l) return;
    *list = l;
    *pairs = n;
}

// ---- Decisions -----------------------------------------------------------------------------------------

namespace {
// A missing set or a bit past its end counts as clear. Bit 116, for example, is bit 20 of word 3.
bool BitSet(const CharCliBitSet* set, uint32_t bit) {
    return set && bit / 32 < set->size() && ((*set)[bit / 32] >> (bit % 32)) & 1;
}
} // namespace

uint32_t GmGetMapAccessCode(uint32_t mapId) {
    if (mapId == 38) {
        const CharCliBitSet* set0 = CharCliGetMapBitSet0();
        const CharCliBitSet* set2 = CharCliGetMapBitSet2();
        // Each of the three maps needs its bit in at least one of the two sets; the first map
        // without one gives 10, and 5 means that all three passed.
        for (uint32_t map : {116u, 117u, 118u})
            if (!BitSet(set0, map) && !BitSet(set2, map)) return 10;
        return 5;
    }
    if (mapId > 876) return 0;
    const ConstMissionRow* row = ConstMissionGet(mapId);
    if (!row) return 0;
    // A map of worlds 4 and 5 that stays locked until the character unlocks it: code 10 while
    // the character has neither map bit for it nor the quest that unlocks it.
    const bool lockable = (row->group == 4 || row->group == 5) && (row->flags & kMapFlagLocked);
    if (lockable && CharCliGetMapBits01(mapId) == 0 && row->unlockBit != kNoUnlockBit &&
        !BitSet(CharCliGetCompletedQuests(), row->unlockBit))
        return 10;
    return row->type;
}

float GmGetTextSeconds(const wchar_t* text) {
    ED_ASSERT(text != nullptr, kSource, 300);
    if (!text) return 1.0f;
    // One second plus 0.075 per character: an empty text gives 1.0, one of 20 characters 2.5.
    return 1.0f + 0.075f * float(std::wcslen(text));
}

uint32_t GmGetItemUnlockText(uint32_t type, uint32_t flags) {
    // This flag is tested before the type and so overrides every row below.
    if (flags & 0x4000000) return 39906;
    const bool a = (flags & 0x10000) != 0, b = (flags & 0x100000) != 0;
    // Text with A set, with only B set.
    struct Row {
        uint32_t type, withA, withB;
    };
    static constexpr Row kRows[] = {
        {2, 8624, 8636},     {5, 8625, 8637},     {15, 8626, 8638},    {26, 8627, 8639},
        {27, 8628, 8640},    {32, 21694, 21697},  {35, 39535, 39539},  {36, 39536, 39540},
    };
    switch (type) {
    case 0: case 4: case 7: case 13: case 16: case 19: return a ? 53717 : 8629;
    case 12: return b ? 39659 : kTextNone;
    case 22: return b ? 39660 : kTextNone;
    case 24: return b ? 39661 : kTextNone;
    default: break;
    }
    // A wins when both flags are set: type 2 gives 8624 with A or with both, 8636 with B alone and
    // kTextNone with neither.
    for (const Row& r : kRows)
        if (r.type == type) return a ? r.withA : b ? r.withB : kTextNone;
    return kTextNone;
}

uint32_t GmCanControlPlayer(uint32_t player) {
    if (player != 0 && MissionCliIsObserving()) return 1;
    if (player != 0 && player == MissionCliGetPlayerNumber()) return 1;
    // Past this point the player is neither observed nor the own one, so control is granted only
    // while the own agent is dead, and only over members of the own party.
    const AgentId own = CharCliGetControlledAgent();
    if (own == 0 || !AgentViewIsValid(own) || !(AgentViewGetStatusFlags(own) & kStatusDead)) return 0;
    uint32_t index = 0;
    return PartyCliFindPlayerMember(PartyCliGetMyPartyId(), player, &index) ? 1 : 0;
}

uint32_t GmCanControlAgent(AgentId agent) {
    if (agent == 0) return 0;
    // An agent that is not valid counts as having no player, so it falls through to the tests for
    // agents without one.
    const uint32_t player = AgentViewIsValid(agent) ? AgentViewGetPlayerNumber(agent) : 0;
    if (player != 0) return GmCanControlPlayer(player);
    if (MissionCliIsObserving()) return 1;
    const AgentId own = CharCliGetControlledAgent();
    if (agent == own) return 1;
    if (own == 0 || !AgentViewIsValid(own) || !(AgentViewGetStatusFlags(own) & kStatusDead)) return 0;
    const uint32_t party = PartyCliGetMyPartyId();
    uint32_t index = 0, owner = 0;
    // The index and owner outputs are required by the calls but not used; only whether a member
    // was found matters.
    return PartyCliFindAgentMember(party, agent, &index) || PartyCliFindHeroMember(party, agent, &owner) ? 1 : 0;
}

void GmViewGetClientSize(uint32_t* width, uint32_t* height) {
    ED_ASSERT(width && height, kSource, 400);
    const Vector2& size = GmViewStateGet().clientSize;
    *width = uint32_t(size.x);
    *height = uint32_t(size.y);
}

// ---- Neighbour entries -----------------------------------------------------------------------------------

void GmCameraSetFov(uint32_t degrees) {
    // The value may come from the preference file: kept inside the options page's range.
    const uint32_t clamped = degrees < 50 ? 50 : degrees > 100 ? 100 : degrees;
    GmCamSetFov(float(clamped));
}

void GmCameraSetRotationSpeed(float speed) { GmCamSetSensitivity(std::isfinite(speed) ? speed : 1.0f); }

void GmCameraFromSpawn(const float spawn[2], uint32_t value, float eye[3], float target[3]) {
    if (!spawn || !eye || !target || !MapIsLoaded()) return;
    float yaw = 0.0f;
    // Copies the bits instead of converting the number: 0x3FC00000 becomes a yaw of 1.5, not about
    // 1.07 billion.
    std::memcpy(&yaw, &value, 4);
    if (!std::isfinite(yaw)) yaw = 0.0f;
    if (!std::isfinite(spawn[0]) || !std::isfinite(spawn[1])) return;
    // Locals take the result, so the caller's arrays are written only after all the checks have
    // passed.
    Vector3 e, t;
    GmGetPreviewEye(PathPos{spawn[0], spawn[1], 0, 0}, yaw, &e, &t);
    eye[0] = e.x;
    eye[1] = e.y;
    eye[2] = e.z;
    target[0] = t.x;
    target[1] = t.y;
    target[2] = t.z;
}

void GmPrefRange(uint32_t preference, int32_t* minimum, int32_t* maximum) {
    ED_ASSERT(minimum && maximum, kSource, 500);
    const uint32_t* list = nullptr;
    uint32_t pairs = 0;
    GmGetPrefValueList(preference, &list, &pairs);
    // The first pair seeds both outputs, so their earlier content does not count; values 3, 1, 2
    // give 1 and 3. Each pair is two words with the value first, hence i * 2.
    for (uint32_t i = 0; i < pairs; ++i) {
        const int32_t v = int32_t(list[i * 2]);
        if (i == 0 || v < *minimum) *minimum = v;
        if (i == 0 || v > *maximum) *maximum = v;
    }
}

uint32_t GmCommandKey148Held() {
    if (MissionCliIsObserving()) return 0;
    uint32_t cursor = 0, key = 0;
    // Several keys may be bound to the command; the cursor carries the position from call to call,
    // and the first key found down ends the search.
    while (FrameKeyFindBound(148, &cursor, &key))
        if (FrameKeyIsDown(key)) return 1;
    return 0;
}
