// AvApi: the agent-view facade. The in-game view starts and stops the agent view with the map,
// runs its per-frame update and render and tells it the camera; the character client, the
// gadget service and the item service create and remove views through it as agents come and
// go; the cinematic service brackets cinematics with the full-opacity presentation.
// Threads: main thread only; no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

// UI notifications of the facade.
constexpr uint32_t kAvNotifyCharacterAdded = 0x10000007;
constexpr uint32_t kAvNotifyCharacterRemoved = 0x10000008;
constexpr uint32_t kAvNotifyControlled = 0x10000022;
constexpr uint32_t kAvNotifyMarkerObserved = 0x1000006F;

void AgentViewInit();
void AgentViewShutdown();
// Nothing happens when elapsed is exactly 0.
void AgentViewUpdate(float elapsed);
// first and count delimit the views' own models inside drawList.
void AgentViewRender(Array<HGrModel>* drawList, uint32_t* first, float elapsed, uint32_t* count);
void AgentViewSetCamera(const Vector3& position, const Vector3& target);
const Vector3& AgentViewGetCameraTarget();
const Vector3& AgentViewGetCameraDir();
// The frame's second check word: the CRC-32 of the camera's eye and target, then of every
// view in id order (id, position, plane, heading), float bits as stored. Recorded runs compare
// it frame by frame with their replays.
uint32_t AgentViewCheckWord();

void AgentViewCreateNpc(AgentId id, uint32_t identity);
void AgentViewCreatePlayer(AgentId id, uint32_t identity, uint32_t playerNumber);
void AgentViewRemoveCharacter(AgentId id);
void AgentViewCreateGadget(AgentId id, const void* record);
void AgentViewRemoveGadget(AgentId id);
void AgentViewCreateItem(AgentId id, uint32_t itemId);
void AgentViewRemoveItem(AgentId id);
void AgentViewItemPickedUp(AgentId item, AgentId picker);
void AgentViewItemDropped(AgentId item, AgentId dropper);

void AgentViewSetPlayerAgent(AgentId id);
void AgentViewObserveMarker(uint32_t marker);

void AgentViewBeginCinematic();
void AgentViewEndCinematic();
uint32_t AgentViewInFullOpacityMode();

void AgentViewSetFloatingTextMode(uint32_t mode);
uint32_t AgentViewGetFloatingTextMode();
void AgentViewLogSaved();
// The developers' error log: the problems the operations by agent id met (the newest 256, oldest
// first), then one line per view and the controlled agent. Writes it to path (replacing the
// file) and says so in the log; 0 when it could not be written (logged).
uint32_t AgentViewWriteErrorLog(const wchar_t* path);

// ---- Gadget operations ----------------------------------------------------------------------------
// Each finds the gadget view of the id; without one it is logged (level 2) and nothing happens
// (the services call these as server messages arrive). Play flags as CAgentViewGadget's.
void AgentViewGadgetOpen(AgentId id, uint32_t playFlags);
void AgentViewGadgetClose(AgentId id, uint32_t playFlags);
void AgentViewGadgetLaunch(AgentId id);
void AgentViewGadgetQueueLaunch(AgentId id, const PathPos* target, float flight, uint32_t effect,
                                uint32_t projectile);
void AgentViewGadgetQueueHit(AgentId id, uint32_t projectile, uint32_t value);
// The definition's flags word; 0 without a gadget view or definition.
uint32_t AgentViewGadgetGetDefinition(AgentId id);
void AgentViewGadgetTint(AgentId id, uint32_t teamColour);
void AgentViewGadgetColourByTeam(AgentId id, uint32_t teamKey);
void AgentViewGadgetSetUntargetable(AgentId id, uint32_t on);

// ---- Item operations -------------------------------------------------------------------------------
// Without an item view of the id nothing happens (0 for the item id).
void AgentViewItemSetOwner(AgentId id, AgentId owner);
uint32_t AgentViewItemGetItemId(AgentId id);
void AgentViewItemRefreshModel(AgentId id);

// ---- Operations by agent id -------------------------------------------------------------------------
// The services call these as server messages arrive: an operation that needs a view the agent
// does not have (or agent id 0) logs at level 2 and does nothing or gives its default (0, null,
// 7 for the allegiance, 255 for the level); character state changes without a view go to the
// agent's record so that a view made later shows them. AgentViewGetPlayerAgent, AgentViewHideAll
// and AgentViewShowAll are the manager's (AvManager.h).
struct AvCharBarReport;
class CAgentViewChar;

// Queries of any view.
void AgentViewGetPosition(AgentId id, Vector3* out);
void AgentViewGetDirection(AgentId id, float* x, float* y);
void AgentViewGetVelocity(AgentId id, Vector3* out);
// The view's current motion on the ground (x, y; z 0): zero while it stands still.
void AgentViewGetMotion(AgentId id, Vector3* out);
float AgentViewGetHeight(AgentId id);
// 1 when the view's model was drawn shown in full in the last frame (ModelShownInFull).
uint32_t AgentViewShownInFull(AgentId id);
uint32_t AgentViewGetType(AgentId id);
uint32_t AgentViewIsValid(AgentId id);
uint32_t AgentViewMatchesFilter(AgentId id, uint32_t mask);
AgentId AgentViewPickAt(uint32_t mask, float x, float y);
// The ids of the views matching the mask inside the ground rectangle (nothing while stopped).
void AgentViewQueryRectIds(const Rect& rect, uint32_t mask, Array<AgentId>* out);
const uint16_t* AgentViewGetFootprintGrid(uint32_t* width, uint32_t* height);

// Character queries.
void AgentViewGetEnergy(AgentId id, AvCharBarReport* out);
void AgentViewGetHealth(AgentId id, AvCharBarReport* out);
uint32_t AgentViewGetLevel(AgentId id);
void AgentViewGetProfessions(AgentId id, uint32_t* primary, uint32_t* secondary);
uint32_t AgentViewGetStatusFlags(AgentId id);
uint32_t AgentViewIsCharacterKnown(AgentId id);
uint32_t AgentViewGetPlayerNumber(AgentId id);
uint32_t AgentViewIsPlayer(AgentId id);
uint32_t AgentViewGetAllegiance(AgentId id);
uint32_t AgentViewGetTeamColour(AgentId id);
uint32_t AgentViewGetMarkValue(AgentId id);
// The character's condition value (its mark value: 0 none, else 1-3 as the server sends it; the
// UI hears of changes by 0x1000000A). 0 without a character view, and nothing logged: the HUD asks
// of any agent it shows.
uint32_t AgentViewGetConditionValue(AgentId id);
// Flag 0x10 of the character's identity record; 0 without a character view.
uint32_t AgentViewGetIdentityFlag(AgentId id);
// 1 when the character talks (the same flag 0x10 of its definition); 0 without a character view.
uint32_t AgentViewIsTalkable(AgentId id);
Color32 AgentViewGetNameColour(AgentId id, uint32_t highlighted);
CAgentViewChar* AgentViewGetCharacterView(AgentId id);

// Character actions and effects, by kind with the character queue's argument order (floats as
// their bits). Effects of kinds 2, 6, 11, 12, 14, 15, 16, 17 and 18 change the agent's record when
// it has no view.
void AgentViewQueueCharAction(AgentId id, uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void AgentViewQueueCharEffect(AgentId id, uint32_t kind, const uint32_t* args, uint32_t count);
void AgentViewQueueLaunch(AgentId id, const PathPos* target, float flight, uint32_t effect, uint32_t projectile);
void AgentViewQueueGroundEffect(uint32_t value, uint32_t effect, const PathPos* at, uint32_t size, uint32_t value6);

// The actions by name (each one kind of the generic entry; nothing without a character view).
// The attack and skill attack take the follow-up flag. Equip and unequip log a missing view.
void AgentViewQueueImpactMark(AgentId id);
void AgentViewQueueResultMark(AgentId id);
void AgentViewQueueCancel(AgentId id);
void AgentViewQueueAttack(AgentId id, AgentId target, uint32_t offHand);
void AgentViewQueueEmote(AgentId id, uint32_t sequenceId, uint32_t variant, uint32_t emoteFlags);
void AgentViewQueueProfessionGesture(AgentId id, uint32_t word0, uint32_t word1);
void AgentViewQueueGesture(AgentId id, uint32_t sequenceId, uint32_t amount);
void AgentViewQueueGestureModel(AgentId id, uint32_t sequenceId, uint32_t modelIndex);
void AgentViewEquip(AgentId id, uint32_t slot, uint32_t itemId);
void AgentViewQueueProjectileImpact(AgentId id, uint32_t projectile, uint32_t value);
void AgentViewQueuePickUp(AgentId id, uint32_t value);
void AgentViewQueueCompositeRefresh(AgentId id);
void AgentViewQueueImpactMarkB(AgentId id);
void AgentViewQueueResultMarkB(AgentId id);
void AgentViewQueueCancelWithNotice(AgentId id);
void AgentViewQueueSkillAttack(AgentId id, AgentId target, uint32_t skill);
void AgentViewQueueReleaseMark(AgentId id);
void AgentViewQueueInterrupt(AgentId id);
void AgentViewQueueActivationTime(AgentId id, float seconds);
void AgentViewQueueSkillUse(AgentId id, AgentId target, uint32_t skill);
void AgentViewUnequip(AgentId id, uint32_t slot);

// The effects by name (each one kind of the generic entry). Bars: 0 energy, 1 health; deltas,
// caps and values are fractions of the bar's maximum. The health, bar, level, energy and status
// effects change the agent's record when it has no view; the others need the view.
void AgentViewQueueAura(AgentId id, uint32_t aura, uint32_t on);
void AgentViewQueueShake(AgentId id);
void AgentViewQueueHealthChange(AgentId id, AgentId source, float delta, uint32_t extra, uint32_t flags);
// A value of 0 clears the mark at once.
void AgentViewSetMarkValue(AgentId id, uint32_t value);
void AgentViewQueueNumber(AgentId id, uint32_t number);
void AgentViewQueueColouredNumber(AgentId id, uint32_t number, uint32_t colourKind);
void AgentViewQueueLevelUp(AgentId id, uint32_t level);
void AgentViewQueueAttackResult(AgentId id, uint32_t value, uint32_t resultKind);
void AgentViewQueueAllegiance(AgentId id, uint32_t allegiance);
void AgentViewQueueEffectModel(AgentId id, uint32_t ownerKey, uint32_t effect);
void AgentViewQueueBarChange(AgentId id, AgentId source, uint32_t bar, float delta, uint32_t extra, uint32_t flags);
void AgentViewQueueBarCap(AgentId id, uint32_t bar, float cap, float capRate);
void AgentViewQueueValue(AgentId id, uint32_t value, uint32_t number);
void AgentViewQueueBarMaximum(AgentId id, uint32_t bar, uint32_t maximum);
void AgentViewQueueBarRate(AgentId id, uint32_t bar, float rate);
void AgentViewQueueEnergyChange(AgentId id, uint32_t bar, float delta);
void AgentViewQueueStatusSet(AgentId id, uint32_t status);
void AgentViewQueueStatusChange(AgentId id, uint32_t status);
void AgentViewQueueKnockDown(AgentId id, float seconds);

// Character settings applied at once.
// The guild: with a view only a change is applied (and the team colour shown again); without
// one the record takes it. Forcing applies it to the view even when unchanged. Guild indexes
// above 0xFFFF are logged and ignored.
void AgentViewSetGuild(AgentId id, uint32_t guild);
void AgentViewForceGuild(AgentId id, uint32_t guild);
void AgentViewSetLevel(AgentId id, uint32_t level);
void AgentViewSetProfessions(AgentId id, uint32_t primary, uint32_t secondary);
void AgentViewSetBarValue(AgentId id, uint32_t bar, float value);
void AgentViewSetTeamColour(AgentId id, uint32_t colour);
void AgentViewSetPose(AgentId id, uint32_t pose);
void AgentViewResetRecord(AgentId id);
void AgentViewSetFollowUp(AgentId id);
void AgentViewFadeTo(AgentId id, float target, uint32_t milliseconds);
// The view's opacity at once (any kind of view; the camera fades the character it is inside).
// Logged and ignored without a view.
void AgentViewSetAlpha(AgentId id, uint8_t alpha);
void AgentViewSetTeamColourShown(AgentId id, uint32_t on);
void AgentViewApplyGlow(AgentId id, uint32_t row);
// The attack time and attack speed factor of the character's animations; values that are not
// positive and finite are logged and ignored.
void AgentViewSetAnimationSpeeds(AgentId id, float attackTime, float factor);
// Builds the character's model again keeping its nine equipment slots, shows its team colour
// and plays the fidget.
void AgentViewRebuildModel(AgentId id);
// Runs the callback once every character action queued now has played (at once when none is).
void AgentViewDeferCall(void (*callback)());

// Selection and targeting.
AgentId AgentViewGetSelected();
AgentId AgentViewGetHovered();
AgentId AgentViewGetMarked();
AgentId AgentViewGetSelectedOrHovered();
void AgentViewSetSelected(AgentId id);
void AgentViewSetMarked(AgentId id);
AgentId AgentViewTargetNearest(uint32_t mask);
AgentId AgentViewTargetNext(uint32_t mask);
AgentId AgentViewTargetPrevious(uint32_t mask);
AgentId AgentViewTargetRight(uint32_t mask);
AgentId AgentViewTargetLeft(uint32_t mask);
void AgentViewTargetClear();

// Music cue 0 to 22; larger indexes do nothing.
void AgentViewSetMusicEntry(uint32_t index);

// Character forwards (nothing without a character view).
void AgentViewSetMarker(AgentId id, uint32_t row);
void AgentViewClearMarker(AgentId id);
void AgentViewPlayCinematic(AgentId id, uint32_t sequenceId, uint32_t loop, uint32_t variant);
void AgentViewStopCinematic(AgentId id);
void AgentViewOverlayPlay(AgentId id, uint32_t sequenceId, uint32_t once);
void AgentViewOverlayStop(AgentId id, uint32_t sequenceId);
void AgentViewOverlaySet(AgentId id, uint32_t sequenceId, float value);
void AgentViewSequenceSoundStart(AgentId id);
void AgentViewSequenceSoundStop(AgentId id);
void AgentViewPlaySound(AgentId id, const wchar_t* file, uint32_t soundFlags);
// Logged when the agent has no character view.
void AgentViewSetOverride(AgentId id, uint32_t identity);
void AgentViewClearOverride(AgentId id);
// With clear: both hands unequipped; else each hand's item (from the character service) equipped.
void AgentViewRefreshWeapons(AgentId id, uint32_t clear);
// Only while the map's instance type is not 0.
uint32_t AgentViewUpdateInterest(AgentId id);
void AgentViewUpdateInterestAll();
// The model and composite of the character's look (both None without a view).
void AgentViewCopyLook(AgentId id, HModel* model, uintptr_t* composite);
void AgentViewShowWalkMarker(const PathPos* at);
void AgentViewPlaceFlag(uint32_t index, const PathPos* at);
void AgentViewRemoveFlag(uint32_t index);
void AgentViewMannequinSet(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* itemIds,
                           const uint16_t* itemColours, const uint8_t* itemDyes);
void AgentViewMannequinClear(uint32_t slot);
void AgentViewMannequinPlace(uint32_t slot, const Vector3& position, const Vector2& facing);
// Sets the module table's entry for the end of cinematics (AgentViewRefreshWeapons).
void AgentViewOpsBindModule();
