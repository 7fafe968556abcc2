// AvChar: characters of the agent view. The character records kept by agent id (guild,
// professions, level, team colour, pose, the two bars and the status word), which the character
// client reports whether or not the character has a view, with the bar arithmetic shared by the
// records and the views' copies; CAgentViewChar, the view of one character agent (AvCharView);
// its model built from composites, its held items and stance, the effect models attached to it,
// the models waiting for their files, and the sounds, footsteps and sparks it starts
// (AvCharModel). Server and content values that cannot be used are logged and skipped.
// Threads: main thread only; no lock.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvStatusFlags.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/AgentView/avmap.h"
#include "Engine/Snd/SndSound.h"

#include <cstdint>
#include <cstring>

// A bar (energy or health): value and cap are fractions of the maximum.
struct CharBar {
    float capRate = 0.0f;   // change of the cap per second
    float valueRate = 0.0f; // change of the value per second
    float cap = 1.0f;       // the highest fraction the value may show
    float value = 1.0f;     // the current fraction of the maximum
    uint32_t maximum = 0;   // the maximum in points

    // The fraction shown: the value no higher than the cap, clamped to 0..1.
    float Shown() const;
    // Advances both quantities by their rates over t seconds.
    void Advance(float t);
    // Adds delta to the value starting from the shown start (the value no higher than the cap);
    // answers the applied change.
    float ChangeValue(float delta);
    // Moves the maximum to m1 keeping the amounts in points (and the rates in points per
    // second); a maximum of 0 returns the bar to its defaults.
    void Rescale(uint32_t m1);
    // Back to full, no rates, maximum 0.
    void Reset() { *this = CharBar(); }

    // Adds delta to a quantity: no more than 1, no less than the smaller of q and 0.
    static float AddClamped(float q, float delta);
};
static_assert(sizeof(CharBar) == 20, "bar record");

namespace IAgentView {
// One character's displayable state.
struct CCharData {
    uint16_t guild = 0;      // index in the guild table, 0 none
    uint8_t primary = 0;     // profession, 0 none
    uint8_t secondary = 0;   // profession, 0 none
    uint8_t level = 255;     // 255 not known
    uint8_t teamColour = 0;  // 1 to 7, 0 none
    uint8_t pose = 0;        // pose sequence shown by a new view while posing
    uint8_t pad = 0;
    CharBar bars[2];         // 0 energy, 1 health
    uint32_t status = 0;     // CharStatusFlags

    void Reset() { *this = CCharData(); }
};
static_assert(sizeof(CCharData) == 52, "character record");
} // namespace IAgentView

// Interface notifications of the records.
constexpr uint32_t kAvNotifyStatus = 0x10000009;
constexpr uint32_t kAvNotifyLevel = 0x10000014;
constexpr uint32_t kAvNotifyProfessions = 0x1000001D;
// The record of those three: pointer-sized words {agent, value, third}.
using AvNotifyWords = uintptr_t[3];

// A loss of health the damage display tells the interface about.
constexpr uint32_t kAvNotifyDamage = 0x1000000B;
struct AvDamageNotice {
    uint32_t points; // the points lost
    uint32_t skill;  // the skill that caused it, 0: none
};

// The facade's bar report.
struct AvCharBarReport {
    float fraction;
    uint32_t maximum;
    float rate;
    float cap;
    uint32_t status;
};

// The agent's record, made with the defaults when there is none. Null (logged) for 0 and for
// ids above the world's cap.
IAgentView::CCharData* AvCharGetRecord(AgentId id);
// The record when one exists, else null; creates nothing.
IAgentView::CCharData* AvCharFindRecord(AgentId id);
uint32_t AvCharGetLevel(AgentId id);
uint32_t AvCharGetProfession(AgentId id, uint32_t which);
void AvCharGetBar(AgentId id, uint32_t bar, AvCharBarReport* out);
uint32_t AvCharGetStatus(AgentId id);
uint32_t AvCharIsKnown(AgentId id);

// Record-only setters (the agent has no view).
void AvCharRecordSetGuild(AgentId id, uint32_t guild);
void AvCharRecordSetLevel(AgentId id, uint32_t level);
void AvCharRecordLevelUp(AgentId id, uint32_t level);
void AvCharRecordSetProfessions(AgentId id, uint32_t primary, uint32_t secondary);
void AvCharRecordSetTeamColour(AgentId id, uint32_t teamColour);
void AvCharRecordSetPose(AgentId id, uint32_t pose);
void AvCharRecordChangeHealth(AgentId id, float delta, uint32_t flags);
void AvCharRecordChangeBar(AgentId id, uint32_t bar, float delta, uint32_t flags);
void AvCharRecordChangeEnergy(AgentId id, uint32_t bar, float delta);
void AvCharRecordSetBarValue(AgentId id, uint32_t bar, float value);
void AvCharRecordSetBarCap(AgentId id, uint32_t bar, float cap, float capRate);
void AvCharRecordSetBarRate(AgentId id, uint32_t bar, float rate);
void AvCharRecordSetBarMaximum(AgentId id, uint32_t bar, uint32_t maximum);
void AvCharRecordSetStatus(AgentId id, uint32_t status, uint32_t notify);
void AvCharRecordChangeStatus(AgentId id, uint32_t status, uint32_t notify);

// Returns the agent's record to the defaults in place (a view went that was of no interest).
void AvCharRecordReset(AgentId id);
// Advances both bars of every record.
void AvCharUpdateRecords(float elapsed);
// Frees every record and the table.
void AvCharRecordsShutdown();

// ---- The character view ------------------------------------------------------------------------
class CCharAnimSet;
class CAgentViewChar;
class CCharFloatingBar;
enum class HCompositePlayer : uintptr_t;
enum class HComposite : uintptr_t;

// The view's own flag word.
enum CharViewFlags : uint32_t {
    kCharViewCombatReady = 0x1,
    kCharViewMarker = 0x2,
    kCharViewOwn = 0x4,
    kCharViewDead = 0x8,
    kCharViewProfessionEffect = 0x40,
    kCharViewProfessionGhost = 0x80,
    kCharViewSecondBody = 0x200,
    kCharViewTint = 0x400,
    kCharViewGlowTint = 0x800,
    kCharViewNoTeamColour = 0x1000,
    kCharViewHitFlash = 0x2000,
    kCharViewInWater = 0x4000,
    kCharViewSubmerged = 0x8000,
    kCharViewDeathPending = 0x10000,
    kCharViewOfInterest = 0x20000,
    kCharViewPosedAtStart = 0x40000,
    kCharViewRestartSequence = 0x100000,
    kCharViewNewSequence = 0x200000,
    kCharViewControlled = 0x400000,
};

// Words of the character client's identity record (a non-player's definition, a player's data
// block): the appearance word, the flags word, the profession and the level (low byte).
constexpr uint32_t kCharIdentityAppearance = 3;
constexpr uint32_t kCharIdentityFlags = 4;
constexpr uint32_t kCharIdentityProfession = 5;
constexpr uint32_t kCharIdentityLevel = 7;
constexpr uint32_t kCharIdentityWords = 8;
// The identity record's word, 0 without a record.
uint32_t AvCharIdentityWord(uint32_t identity, uint32_t word);
class CAgentViewChar;
// The view's primary (0) or secondary (1) profession; a primary of 0 is the identity record's
// profession when the record has any of the flags 0x2030.
uint32_t AvCharViewProfession(const CAgentViewChar* v, uint32_t which);

constexpr uint32_t kCharAnimNone = 63;
constexpr uint8_t kCharItemTypeNone = 46;
constexpr uint32_t kCharAttachSlots = 12;

namespace IAgentView {
// An effect model attached to a character's model.
struct LinkObject {
    uint32_t slot;
    uint32_t key;
    uint32_t fading;
    HModel models[2];
    ListLink link;
};
// A model that waits for its file before it can be made.
struct PendingGhost {
    CAgentViewChar* owner;
    float argument;
    FileId file;
    ListLink link;
    uint32_t flags;      // kPending...
    uint32_t value;
    uint32_t sequence;   // played on the ghost (0 none)
    uint32_t ghostFlags;
    uint32_t modelFlags;
    Vector3 position;
    AgentId second;
};
} // namespace IAgentView

enum : uint32_t {
    kPendingAttach = 0x1,
    kPendingScaleByRadius = 0x2,
    kPendingLinkToOwner = 0x4,
    kPendingAtPosition = 0x8,
};

// A looping positioned sound following a character.
struct AvCharLoopSound {
    HSound sound;
    ListLink link;
};

class CAgentViewChar : public CAgentView {
public:
    CAgentViewChar(AgentId id, uint32_t kindMask, uint32_t identity, uint32_t allegiance, uint32_t playerNumber);
    ~CAgentViewChar() override;

    void GetHighlight(bool highlighted, AvHighlight* out) override;
    void GetTagText(AvTagLine* line1, AvTagLine* line2) override;
    void Update(float elapsed) override;
    void FlushActions() override;
    uint32_t IntersectRay(const Vector3& origin, const Vector3& direction, float* distance) override;
    uint32_t Draw(bool culled, float elapsed, Array<HGrModel>* drawList) override;
    uint32_t MatchesFilter(uint32_t mask, uint32_t* weight) override;
    void OnTrigger(IAgentView::CTrigger* trigger) override;

    // The animation set in use (the override's when transformed).
    CCharAnimSet* AnimSet() const { return overrideSet ? overrideSet : baseSet; }
    bool IsPlayer() const { return playerNumber != 0; }

    List<IAgentView::ActionChar> actionQueue;
    List<IAgentView::ActionChar> actionsInProgress;
    int32_t animType = int32_t(kCharAnimNone);
    float animSpeed = 1.0f;
    CCharAnimSet* baseSet = nullptr;
    CCharAnimSet* overrideSet = nullptr;
    float attackTime = 0.0f;
    float attackSpeedFactor = 1.0f;
    uint32_t identity = 0;
    uint32_t overrideIdentity = 0;
    HCompositePlayer ownComposite{};
    HComposite overrideComposite{};
    HComposite ownMonster{};
    IAgentView::CCharData* record = nullptr;
    IAgentView::CCharData copy;
    List<IAgentView::EffectChar> effectQueue;
    float opacityNow = 1.0f;
    float opacityRate = 0.0f;
    float opacityTarget = 1.0f;
    uint32_t animState = 0;
    uint32_t viewFlags = 0;
    float floatingBarFill = 1.0f;
    Color32 floatingBarColour = 0;
    List<IAgentView::LinkObject> attachments;
    HSound sequenceSound{};
    uint32_t playerNumber = 0;
    float sequenceDuration = 0.0f;
    uint32_t sequenceId = 0;
    int32_t sequenceIndex = -1;
    HShadow shadow = HShadow::None;
    List<AvCharLoopSound> loopSounds;
    HSound oneShot{};
    List<IAgentView::CTrigger> timedEvents;
    uint8_t markValue = 0;
    uint8_t allegiance = 0;
    uint8_t weaponClass = 0;
    uint8_t projectileFlags = 0;
    uint16_t lastSkill = 0;
    uint8_t stance = 0;
    uint8_t mainType = kCharItemTypeNone;
    uint8_t offType = kCharItemTypeNone;
    uint16_t mainItem = 0;
    uint16_t offItem = 0;
    uint32_t movementType = kCharAnimNone; // the movement type of the last update
    uint8_t attackTimeLogged = 0;          // an attack without a reported attack time was logged
    // The health bar and marker drawn over the head (made at the first draw).
    CCharFloatingBar* floatingBar = nullptr;
};

// ---- Module functions (character view) -----------------------------------------------------------
// Sets the character entries of the agent view's module table (agent view start-up order).
void AvCharBindModule();
CAgentView* AvCharCreate(AgentId id, uint32_t identity, uint32_t allegiance, uint32_t playerNumber);
void AvCharStartup();
void AvCharShutdown();
// The view for agent 0 that carries the actions and effects of no character view; null while
// stopped.
CAgentViewChar* AvCharTemplate();
void AvCharRetryPending();
uint32_t AvCharIsQueueCongested();
void AvCharFlushTemplate();
void AvCharSetAttackTime(CAgentViewChar* view, float attackTime, float factor);
void AvCharSetControlled(CAgentView* view, uint32_t on);

// ---- Model, equipment and attached models ----------------------------------------------------------
// The model file of an effect id (the second file on maps of mode 5 or 6 when it has one); 0
// for an effect id out of range (logged).
FileId AvCharEffectFile(uint32_t effect);
void AvCharBuildModel(CAgentViewChar* v);
// Builds the model again with the nine equipment slots of the own composite kept, shows the
// team colour again and plays type 6.
void AvCharRebuildModel(CAgentViewChar* v);
void AvCharSetOverride(CAgentViewChar* v, uint32_t identity);
// A new composite and model (references for the caller) showing the character as it looks now.
HComposite AvCharCopyLook(CAgentViewChar* v, HModel* outModel);
void AvCharClearOverride(CAgentViewChar* v);
void AvCharSetWeapons(CAgentViewChar* v, uint32_t mainItem, uint32_t offItem);
// The stance and weapon class a main-hand type (with its item) and an off-hand type give.
void AvCharStanceFor(uint32_t mainType, uint32_t mainItem, uint32_t offType, uint8_t* stance, uint8_t* weaponClass);
void AvCharEquip(CAgentViewChar* v, uint32_t slot, uint32_t itemId);
void AvCharUnequip(CAgentViewChar* v, uint32_t slot);
void AvCharSetHandItem(CAgentViewChar* v, uint32_t slot, uint32_t itemId);
void AvCharApplyWeaponOverride(CAgentViewChar* v);
void AvCharApplySheathing(CAgentViewChar* v);
enum : uint32_t { kCharAttachUnique = 0x1, kCharAttachNoWait = 0x2 };
// 1 when something was attached.
uint32_t AvCharAttach(CAgentViewChar* v, uint32_t slot, uint32_t key, FileId file, float scale, uint32_t flags);
void AvCharDetach(CAgentViewChar* v, uint32_t slot, uint32_t key);
// Every slot but keepSlot (kCharAttachSlots keeps none).
void AvCharDetachAll(CAgentViewChar* v, uint32_t immediate, uint32_t keepSlot);
// Every attachment of one slot (keys alike).
void AvCharDetachSlot(CAgentViewChar* v, uint32_t slot, uint32_t immediate);
// Drops the waiting pending models of the view or naming its agent.
void AvCharDropPending(CAgentViewChar* v);
// Detaches the fading attachments of the slot and key (timed event 21).
void AvCharDetachFaded(CAgentViewChar* v, uint32_t slot, uint32_t key);
IAgentView::PendingGhost* AvCharPending(CAgentViewChar* owner, FileId file, float argument, uint32_t value,
                                        uint32_t flags);
void AvCharPendingSubmit(IAgentView::PendingGhost* p);
void AvCharHitFlash(CAgentViewChar* v, uint32_t on);
void AvCharPlaySound(CAgentViewChar* v, const wchar_t* file, uint32_t soundFlags);
void AvCharSequenceSoundStart(CAgentViewChar* v);
void AvCharSequenceSoundStop(CAgentViewChar* v);
void AvCharSequenceSoundUpdate(CAgentViewChar* v);
void AvCharFootstep(CAgentViewChar* v, uint32_t foot);
void AvCharSpark(CAgentViewChar* v, CAgentViewChar* other, uint32_t kind);
void AvCharShowProfessionEffect(CAgentViewChar* v);
void AvCharHideProfessionEffect(CAgentViewChar* v);
void AvCharSetMarker(CAgentViewChar* v, uint32_t row);
void AvCharClearMarker(CAgentViewChar* v);
void AvCharEnterWater(CAgentViewChar* v);
void AvCharLaunchProjectile(CAgentViewChar* v, const uint32_t p[6], uint32_t effect);
// The model of the item in the main hand (a new reference), or none when the hand is empty.
HModel AvCharMainHandModel(CAgentViewChar* v);
// Frees the attachment and pending pools and the ghost list (module stop).
void AvCharModelShutdown();

// ---- Animation choice (AvCharChoice) ------------------------------------------------------------
// The animation state bits (CAgentViewChar::animState).
enum CharAnimStateBits : uint32_t {
    kCharAnimCasting = 0x1,
    kCharAnimExplicit = 0x2,
    kCharAnimLooping = 0x4,
    kCharAnimMoving = 0x8,
    kCharAnimKnockedDown = 0x10,
    kCharAnimAttackShown = 0x20,
    kCharAnimEndPending = 0x40,
    kCharAnimFootstepsPending = 0x80,
    kCharAnimContinuationPending = 0x100,
    kCharAnimCastLoopPending = 0x200,
    kCharAnimHold = 0x400,
};
// Plays the type looked up in the animation set in use for the current stance (index -1 when
// the set or the model lacks it), at its natural duration.
void AvCharPlayType(CAgentViewChar* v, uint32_t type);
void AvCharPlayTypeLookedUp(CAgentViewChar* v, uint32_t type);
// Plays the type with the given sequence (index -1 none) lasting `duration` seconds (0 natural).
// A type above 62 is an error of the caller (asserted).
void AvCharPlayType(CAgentViewChar* v, uint32_t type, uint32_t sequenceId, int32_t index, float duration);
// Plays the idle type.
void AvCharPlayIdle(CAgentViewChar* v);
// Chooses the sequence that starts on the next draw, with the speed that makes it last
// `duration` seconds (0 natural).
void AvCharStartSequence(CAgentViewChar* v, uint32_t sequenceId, int32_t index, float duration);
// The draw's step: starts the chosen sequence on the model and schedules its footsteps and end.
void AvCharStartSequence(CAgentViewChar* v);
// The movement type of the agent's motion now (63 standing).
uint32_t AvCharMovementType(CAgentViewChar* v);
uint32_t AvCharIdleType(CAgentViewChar* v);
// 61 when shown dead, else the movement type when moving, else the idle type.
uint32_t AvCharStandingType(CAgentViewChar* v);
uint32_t AvCharTypePriority(uint32_t type);
void AvCharEnterCombatReady(CAgentViewChar* v);
// Leaves the combat-ready state; a playing combat-ready idle turns to the plain idle.
void AvCharLeaveCombatReady(CAgentViewChar* v);
// The same; with play 0 nothing is played (the view goes).
void AvCharLeaveCombatReady(CAgentViewChar* v, uint32_t play);
void AvCharScheduleFidget(CAgentViewChar* v);
// Sequence end of the type (timed event 3).
void AvCharSequenceEnded(CAgentViewChar* v, uint32_t type);
// The idle fidget is due (timed event 9).
void AvCharFidget(CAgentViewChar* v);
// Emote (action kind 5), gestures (kinds 6, 7, 8); the action's words.
void AvCharEmote(CAgentViewChar* v, uint32_t sequenceId, uint32_t emoteFlags, uint32_t variant);
void AvCharProfessionGesture(CAgentViewChar* v, uint32_t modelChoice);
void AvCharGesture(CAgentViewChar* v, uint32_t kind, uint32_t sequenceId, uint32_t modelChoice);
// The hit reaction of a hit character (impact flag 0x1: a heavy hit).
void AvCharHitReaction(CAgentViewChar* v, uint32_t impactFlags);
// Knock-down for the seconds (effect kind 19) and its rise (timed event 19).
void AvCharKnockDown(CAgentViewChar* v, float seconds);
void AvCharKnockDownRise(CAgentViewChar* v, float riseSeconds);
// Cinematic sequences: 0x300 when refused (a higher priority plays), -1 when the model lacks
// the sequence, else 0.
int32_t AvCharPlayCinematic(CAgentViewChar* v, uint32_t sequenceId, uint32_t loop, uint32_t variant);
void AvCharStopCinematic(CAgentViewChar* v);
void AvCharOverlayPlay(CAgentViewChar* v, uint32_t sequenceId, uint32_t once);
void AvCharOverlayStop(CAgentViewChar* v, uint32_t sequenceId);
void AvCharOverlaySet(CAgentViewChar* v, uint32_t sequenceId, float value);

// ---- Timed events, attacks and casts (AvCharTimed) ------------------------------------------------
constexpr uint32_t kCharTimerKindCount = 22;
// Schedules a timed event of the kind (below 22) after the delay with two arguments.
IAgentView::CTrigger* AvCharScheduleEvent(CAgentViewChar* v, float delay, uint32_t kind, uint32_t value,
                                          uintptr_t data);
// At the time of the kind's key in the current sequence (none for kinds without a key).
IAgentView::CTrigger* AvCharScheduleAtKey(CAgentViewChar* v, uint32_t kind);
// The first pending event of the kind holding no actions, or every such event.
void AvCharCancelEvent(CAgentViewChar* v, uint32_t kind);
void AvCharCancelEvents(CAgentViewChar* v, uint32_t kind);
// The view's first pending event of the kind (any), or null.
IAgentView::CTrigger* AvCharFindEvent(CAgentViewChar* v, uint32_t kind);
uint32_t AvCharEventFiresOnFlush(uint32_t kind);
// Clears the kind's state bits (no event of the kind is pending any more).
void AvCharClearEventBits(CAgentViewChar* v, uint32_t kind);
// A fired event of the view (OnTrigger for kinds other than 13 and 21).
void AvCharOnTimedEvent(CAgentViewChar* v, IAgentView::CTrigger* trigger);
// Times an attack animation: plays it (or the ready stance first) and schedules its events.
// out[0] is x when the ready stance played first, else the desired duration; out[1] the
// release time.
void AvCharTimeAttack(CAgentViewChar* v, uint32_t type, uint32_t sequenceId, int32_t index, uint32_t followUp,
                      float x, uint32_t streakKind, uint32_t projectileKind, float out[2]);
// The attack, instant skill and casting actions (kinds 3, 21, 25) with their words.
void AvCharAttack(CAgentViewChar* v, IAgentView::ActionChar* a);
void AvCharInstantSkill(CAgentViewChar* v, IAgentView::ActionChar* a);
void AvCharCastSkill(CAgentViewChar* v, IAgentView::ActionChar* a);

// The fields of a skill record the character views read, in one place.
struct AvCharSkill {
    uint32_t type;          // 14 attack skills; 22 and 27 are told apart too
    uint32_t flags;         // 0x100 the alternative cast animations
    uint32_t streakKind;    // byte 53
    float activation;       // seconds
    uint32_t sequences[2];  // sequence base ids (0 none)
    uint32_t effect;        // 1 to 2076 an effect id
    uint32_t preload[5];    // effect ids, 2077 none
    uint32_t name;          // text id
};
// 1 with the skill's fields; 0 (logged) for a skill without a record.
uint32_t AvCharReadSkill(uint32_t skill, AvCharSkill* out);

// ---- Action and effect queues (AvCharQueue) -------------------------------------------------------
// A float carried in an argument word, and back.
inline float AvCharWordFloat(uint32_t word) {
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}
inline uint32_t AvCharFloatWord(float f) {
    uint32_t word;
    std::memcpy(&word, &f, 4);
    return word;
}
// Kinds of queued actions and effects.
enum ActionCharKind : uint32_t {
    kActionImpactMark = 0,
    kActionResultMark = 1,
    kActionCancel = 2,
    kActionAttack = 3,
    kActionEmote = 5,
    kActionProfessionGesture = 6,
    kActionGesture = 7,
    kActionGestureModel = 8,
    kActionEquip = 9,
    kActionLaunch = 11,
    kActionProjectileImpact = 12,
    kActionPickUp = 13,
    kActionCompositeRefresh = 15,
    kActionDeferredCall = 16,
    kActionImpactMarkB = 17,
    kActionResultMarkB = 18,
    kActionCancelWithNotice = 19,
    kActionPriorityAction = 20,
    kActionInstantSkill = 21,
    kActionReleaseMark = 22,
    kActionInterrupt = 23,
    kActionActivationTime = 24,
    kActionSkillUse = 25,
    kActionUnequip = 27,
    kActionKindCount = 28,
};
enum EffectCharKind : uint32_t {
    kEffectAura = 0,
    kEffectShake = 1,
    kEffectHealthChange = 2,
    kEffectMarkValue = 3,
    kEffectNumber = 4,
    kEffectColouredNumber = 5,
    kEffectLevelUp = 6,
    kEffectAttackResult = 7,
    kEffectAllegiance = 8,
    kEffectModel = 9,
    kEffectGround = 10,
    kEffectBarChange = 11,
    kEffectBarCap = 12,
    kEffectValue = 13,
    kEffectBarMaximum = 14,
    kEffectBarRate = 15,
    kEffectEnergyChange = 16,
    kEffectStatusSet = 17,
    kEffectStatusChange = 18,
    kEffectKnockDown = 19,
    kEffectKindCount = 20,
};
// Health change flags beyond the report's own (0x1, 0x2).
constexpr uint32_t kCharHitFatal = 0x10000;
constexpr uint32_t kCharHitImpactShown = 0x20000;

// Appends a new action of the kind to the view's queue and the global list; the caller fills
// its words. The tie target is not changed here.
IAgentView::ActionChar* AvCharQueueAction(CAgentViewChar* v, uint32_t kind);
// Appends a new effect of the kind to the view's queue, tied to the most recent queued action
// of the tie target when there is one. The caller fills its words.
IAgentView::EffectChar* AvCharQueueEffect(CAgentViewChar* v, uint32_t kind);
// The operations that queue, by kind, with the arguments in the order the facade takes them:
// 3 (target, variant flag), 5 (sequence id, variant, emote flags), 6 (-, model choice), 7 and 8
// (sequence id, model choice or index), 9 (slot, item), 12 (projectile id, sound type), 13
// (value), 21 (target, skill), 24 (activation time as float bits), 25 (target, skill), 27
// (slot); the other kinds take none. Kinds that cannot be queued this way are logged and
// dropped.
void AvCharQueueActionArgs(CAgentViewChar* v, uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// A projectile launch (kind 11): target (x, y, plane), flight seconds, effect id, projectile id.
void AvCharQueueLaunch(CAgentViewChar* v, float x, float y, uint32_t plane, float flight, uint32_t effect,
                       uint32_t projectile);
// A projectile's impact without a character (queued on the template view).
void AvCharQueueTemplateProjectileImpact(uint32_t projectile, uint32_t soundType);
// Effects by kind with the facade's arguments: 0 (aura, on), 2 (source, delta, extra, flags),
// 3 (value), 4 (number), 5 (number, colour kind), 6 (level), 7 (value, result kind), 8
// (allegiance), 9 (owner key, effect id), 11 (source, bar, delta, extra, flags), 12 (bar, cap,
// cap rate), 13 (value, number), 14 (bar, maximum), 15 (bar, rate), 16 (bar, delta), 17 and 18
// (status word), 19 (seconds); floats as their bits. Missing arguments are 0.
void AvCharQueueEffectArgs(CAgentViewChar* v, uint32_t kind, const uint32_t* args, uint32_t count);
// A ground effect (kind 10), on the template view: value, effect id, position, plane, size
// (at most 255) and the sequence value.
void AvCharQueueGroundEffect(uint32_t value, uint32_t effect, float x, float y, uint32_t plane, uint32_t size,
                             uint32_t value6);
// The next attack or skill action is a follow-up.
void AvCharSetFollowUp();
// Runs the callback once every action queued now has been played (at once when none is).
using AvCharDeferredProc = void (*)();
void AvCharDeferCall(AvCharDeferredProc callback);
// Runs the deferred calls that nothing queued precedes any more (a view's actions went with it).
void AvCharRunDeferredCalls();
// Applies the queued effects up to the first one tied to an unplayed action: 1 when none waits.
uint32_t AvCharApplyEffects(CAgentViewChar* v);
void AvCharPlayActions(CAgentViewChar* v, float elapsed);
void AvCharFlushQueues(CAgentViewChar* v);
// The held actions of a fired impact (8), release (6), result (7) or projectile (14) event.
void AvCharHeldImpact(CAgentViewChar* v, IAgentView::CTrigger* t);
void AvCharHeldRelease(CAgentViewChar* v, IAgentView::CTrigger* t);
void AvCharHeldResult(CAgentViewChar* v, IAgentView::CTrigger* t);
void AvCharHeldProjectile(CAgentViewChar* v, IAgentView::CTrigger* t);
// Applies the effects tied to the action, each with its view's queue up to it.
void AvCharApplyTiedEffects(IAgentView::ActionChar* a);
// A gadget's projectile arrived: the template's impact action of the projectile finishes.
void AvCharTemplateProjectileImpact(uint32_t projectile);
void AvCharResetPendingActivation();
// The activation time a skill use takes instead of the skill's own (0 none); reset by taking.
float AvCharTakePendingActivation();
// Runs the deferred calls still queued and forgets the queue state (module stop).
void AvCharQueueShutdown();
// Through the module table (their modules fill the entries).
void AvCharMusicStop(AgentId id);
void AvCharCallShowDamage(CAgentViewChar* v, AgentId source, float delta, float applied, uint32_t extra,
                          uint32_t flags);
void AvCharCallShowImpact(CAgentViewChar* v, AgentId target, uint32_t flags, uint32_t kindArgument);
void AvCharCallApplyStatus(CAgentViewChar* v, uint32_t status);
void AvCharCallDyingEnded(CAgentViewChar* v);

// ---- Bars, colours, names, shadow, interest and the target filter ------------------------------------
// The name colour; variant 0 or 1 picks the team colour's first or second colour.
Color32 AvCharNameColour(CAgentViewChar* v, uint32_t variant = 0);
CodedString AvCharDisplayName(CAgentViewChar* v);
// Recomputes view flag 0x20000; a combat-ready character whose flag changes moves the engaged
// count of the view manager.
void AvCharUpdateInterest(CAgentViewChar* v);
void AvCharUpdateOpacity(CAgentViewChar* v, float elapsed);
// Target opacity 0 to 1 over the milliseconds (0: at once).
void AvCharFadeTo(CAgentViewChar* v, float target, uint32_t milliseconds);
void AvCharApplyTeamColour(CAgentViewChar* v);
// Row 0 to 10 of the glow table; it stays until the view goes.
void AvCharApplyGlow(CAgentViewChar* v, uint32_t row);
void AvCharSetTeamColourShown(CAgentViewChar* v, uint32_t shown);
void AvCharUpdateShadow(CAgentViewChar* v, uint32_t* advanced, float advance);
uint32_t AvCharFilter(CAgentViewChar* v, uint32_t mask, uint32_t* weight);
// Material flags of a body part (for hit sounds), never 0; the flag translation alone; a random
// part for hit sounds.
uint32_t AvCharPartMaterial(CAgentViewChar* v, uint32_t part);
uint32_t AvCharMaterialFromFlags(uint32_t flags);
uint32_t AvCharRandomPart();
// The damage display on the damaged view: source agent, delta and applied delta (fractions of
// the maximum), extra value (a skill id or 0), flags (0x2 a heal).
void AvCharShowDamage(CAgentViewChar* v, AgentId source, float delta, float applied, uint32_t extra, uint32_t flags);
// On the attacker's view: the impact on the target (flags 0x1 strong, 0x10000 fatal: no hit
// reaction, 0x40000 no sound, 0x80000 the sound kind is the argument).
void AvCharShowImpact(CAgentViewChar* attacker, AgentId target, uint32_t flags, uint32_t kindArgument);

// The floating bar: module resources (start and stop), the marker's bobbing phase, per-view
// drawing after the model (the number of models added) and release.
constexpr uint32_t kCharBarVertices = 16;
constexpr uint32_t kCharBarIndices = 24;
void AvCharFloatingBarCreate();
void AvCharFloatingBarDestroy();
void AvCharMarkerAdvance(float elapsed);
uint32_t AvCharFloatingBarDraw(CAgentViewChar* v, Array<HGrModel>* drawList);
void AvCharFloatingBarRelease(CAgentViewChar* v);
// The bar's vertices (16 of seven floats: x, y, z, s1, t1, s2, t2) for a fill and colour row.
void AvCharFloatingBarGeometry(float fill, uint32_t row, float out[kCharBarVertices * 7]);

// ---- Status changes, death and resurrection --------------------------------------------------------------
// The new status word: runs the handlers of the changed bits, stores it, tells the interface.
void AvCharApplyStatus(CAgentViewChar* v, uint32_t status);
void AvCharDie(CAgentViewChar* v);
void AvCharResurrect(CAgentViewChar* v);
void AvCharStartDying(CAgentViewChar* v);
// The dying animation (type 62) ended.
void AvCharDyingEnded(CAgentViewChar* v);
// 1: the pose of a view made while the character poses; 0: the end of a pose.
void AvCharPose(CAgentViewChar* v, uint32_t on);
// Item reservations: (item, owner) pairs of items a character dropped; ending them lets the
// items appear.
void AvCharAddDrop(AgentId item, AgentId owner);
void AvCharEndReservations(AgentId owner);
void AvCharReservationsShutdown();
// The pose sequences of pose indices 1 to 6.
uint32_t AvCharPoseSequence(uint32_t pose);
// Plays the type with the model's sequence of that id (the looked-up sequence when the model
// lacks it).
void AvCharPlayTypeSequence(CAgentViewChar* v, uint32_t type, uint32_t sequenceId);
// Finishes every action still queued for the character without playing it.
void AvCharFinishQueuedActions(CAgentViewChar* v);

// Notifications of the deaths and rises of the controlled character.
constexpr uint32_t kAvNotifyDied = 0x1000008A;
constexpr uint32_t kAvNotifyRisen = 0x1000008B;
