// AvApi: the facade's operations by agent id (see AvApi.h): each finds its view and follows
// its pattern; views missing for server-driven calls are logged, never asserted.
#include "Engine/AgentView/AvApi.h"

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvFlag.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/avmap.h"
#include "Engine/AgentView/AvMusic.h"
#include "Engine/AgentView/AvPick.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvTrail.h"
#include "Base/rtl/File.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>

namespace {

// The problems the operations met (the newest kErrorKeep lines), for the error log.
constexpr size_t kErrorKeep = 256;
// Oldest line at the front. Writing the error log reads these lines without clearing them, so a
// second log repeats the lines still held. No lock guards the queue, so operations and the log
// writer must not run at the same time.
std::deque<std::string> s_errors;

// Logs a problem at level 2 and keeps its line for the error log.
void Problem(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void Problem(const char* format, ...) {
    // A longer message is cut to 255 characters; vsnprintf still ends it with a null.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line goes in as an argument, not as the format, so a percent sign inside it is
    // not interpreted a second time.
    LogPrintfA(2, "%s", line);
    // Making room before adding keeps the size at or below the limit: the 257th problem pushes out
    // the first.
    if (s_errors.size() == kErrorKeep) s_errors.pop_front();
    s_errors.emplace_back(line);
}

// Reads the word's bits as a float, so 0x3F800000 gives 1.0f. Undoes Bits, which packs floats into
// the integer argument words of actions and effects. The memcpy avoids the undefined behaviour of
// reading through a cast pointer.
float F(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Pattern A: any view; missing is logged.
CAgentView* AnyView(AgentId id, const char* operation) {
    // Id 0 is never looked up; it takes the missing path and is logged as agent 0.
    CAgentView* v = id ? AgentViewFind(id) : nullptr;
    if (!v) Problem("%s: agent %u has no view", operation, id);
    return v;
}

// Pattern C: the character view or null (silent).
CAgentViewChar* CharOf(AgentId id) {
    // The cast is unchecked, so it relies on AgentViewFindCharacter returning character views or
    // null. Id 0 gives null without a lookup.
    CAgentView* v = id ? AgentViewFindCharacter(id) : nullptr;
    return static_cast<CAgentViewChar*>(v);
}

// Pattern E: the character view; missing is logged.
CAgentViewChar* CharNeeded(AgentId id, const char* operation) {
    CAgentViewChar* v = CharOf(id);
    if (!v) Problem("%s: agent %u has no character view", operation, id);
    return v;
}

// Pattern Z: a nonzero agent id.
bool NonZero(AgentId id, const char* operation) {
    if (id != 0) return true;
    Problem("%s: agent id 0 refused", operation);
    return false;
}

// Fills the report from the live view if there is one, otherwise from the agent's record. The bar
// index is not checked here; the two callers pass 0 (energy) and 1 (health).
void BarOf(AgentId id, uint32_t bar, AvCharBarReport* out) {
    if (!out) return;
    CAgentViewChar* v = CharOf(id);
    if (!v) {
        // Id 0 also ends up here, because CharOf gives null for it.
        AvCharGetBar(id, bar, out);
        return;
    }
    const CharBar& b = v->copy.bars[bar];
    out->fraction = b.Shown();
    out->maximum = b.maximum;
    out->rate = b.valueRate;
    // A negative cap is reported as 0: -0.25 becomes 0, while 0.6 passes unchanged.
    out->cap = b.cap < 0.0f ? 0.0f : b.cap;
    out->status = v->copy.status;
    // This must come after the copying above because it overrides it. A dead character with
    // fraction 0.4, rate -0.02 and cap 0.8 reports 0, 0 and 1; its maximum and status stay as
    // copied.
    if (out->status & kCharStatusDead) {
        out->fraction = 0.0f;
        out->rate = 0.0f;
        out->cap = 1.0f;
    }
}

// Turns a null view into id 0, which callers read as "no agent".
AgentId IdOf(CAgentView* v) { return v ? v->agentId : 0; }

// Unused words default to 0 and the sixth argument is always 0. Going through
// AgentViewQueueCharAction means the rules for a missing view are applied in one place.
void Action(AgentId id, uint32_t kind, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
    AgentViewQueueCharAction(id, kind, a, b, c, 0);
}

// The list's storage lasts only until this call returns. That is enough because
// AgentViewQueueCharEffect copies the words into its own array before using them.
void Effect(AgentId id, uint32_t kind, std::initializer_list<uint32_t> args) {
    AgentViewQueueCharEffect(id, kind, args.begin(), uint32_t(args.size()));
}

// Counterpart of F: a float has to travel as a 32-bit word because action and effect arguments are
// all uint32_t.
uint32_t Bits(float f) { return AvCharFloatWord(f); }

// A level the record's byte holds (255 is "not known"); larger values are logged.
bool LevelFits(AgentId id, uint32_t level, const char* operation) {
    // 255 itself is accepted. Without this check, 256 would become 0 in the view's byte.
    if (level <= 255) return true;
    Problem("%s: agent %u: level %u out of range", operation, id, level);
    return false;
}

// The guild index a record and a view hold; larger values are logged.
bool GuildFits(AgentId id, uint32_t guild, const char* operation) {
    // Callers narrow the value to 16 bits later, where 0x10000 would turn into guild 0.
    if (guild <= 0xFFFF) return true;
    Problem("%s: agent %u: guild %u out of range", operation, id, guild);
    return false;
}

// The guild must already have passed GuildFits. The view's copy and the record are both updated
// before the colour is applied, so whichever of them that step reads holds the new guild.
void ShowGuild(CAgentViewChar* v, uint32_t guild) {
    v->copy.guild = uint16_t(guild);
    AvCharRecordSetGuild(v->agentId, guild);
    AvCharApplyTeamColour(v);
}

// Selects the agent of a cycle result and returns its id. A null view selects 0, so a cycle that
// finds nothing drops the current selection.
AgentId Target(CAgentView* v) {
    const AgentId id = IdOf(v);
    AgentSelectSetSelected(id);
    return id;
}

} // namespace

// ---- Queries of any view -----------------------------------------------------------------------------

void AgentViewGetPosition(AgentId id, Vector3* out) {
    // The output is written in both cases, with the origin standing in for a missing view. The
    // pointer itself must not be null.
    CAgentView* v = AnyView(id, "AgentViewGetPosition");
    *out = v ? v->position : Vector3{0, 0, 0};
}

void AgentViewGetDirection(AgentId id, float* x, float* y) {
    // The fallback is the unit vector (1, 0) and not zero, so the caller still gets a usable
    // direction with length 1.
    CAgentView* v = AnyView(id, "AgentViewGetDirection");
    *x = v ? v->direction.x : 1.0f;
    *y = v ? v->direction.y : 0.0f;
}

void AgentViewGetVelocity(AgentId id, Vector3* out) {
    *out = Vector3{0, 0, 0};
    // The output was zeroed beforehand, so it is defined even when no view exists to fill it.
    if (CAgentView* v = AnyView(id, "AgentViewGetVelocity")) v->GetVelocity(out);
}

void AgentViewGetMotion(AgentId id, Vector3* out) {
    // Reads the stored planar velocity and forces z to 0, whereas AgentViewGetVelocity asks the
    // view's own method for all three components.
    CAgentView* v = AnyView(id, "AgentViewGetMotion");
    *out = v ? Vector3{v->velocity.x, v->velocity.y, 0.0f} : Vector3{0, 0, 0};
}

float AgentViewGetHeight(AgentId id) {
    CAgentView* v = AnyView(id, "AgentViewGetHeight");
    return v ? v->bounds[1].height : 0.0f;
}

uint32_t AgentViewShownInFull(AgentId id) {
    // Looked up directly and not through AnyView: here a missing view is an ordinary answer of 0
    // and must not fill the problem list.
    CAgentView* v = id ? AgentViewFind(id) : nullptr;
    return v && v->model != HModel::None ? ModelShownInFull(v->model) : 0;
}

uint32_t AgentViewGetType(AgentId id) {
    CAgentView* v = id ? AgentViewFind(id) : nullptr;
    // 0 means that no view was found.
    return v ? v->kind : 0;
}

// Needs both a view and AgentIsValid. The order matters: id 0 stops the chain before either
// lookup.
uint32_t AgentViewIsValid(AgentId id) { return (id && AgentViewFind(id) && AgentIsValid(id)) ? 1u : 0u; }

uint32_t AgentViewMatchesFilter(AgentId id, uint32_t mask) {
    CAgentView* v = id ? AgentViewFind(id) : nullptr;
    return (v && v->MatchesFilter(mask, nullptr)) ? 1u : 0u;
}

AgentId AgentViewPickAt(uint32_t mask, float x, float y) { return IdOf(AgentViewPick(mask, x, y)); }

void AgentViewQueryRectIds(const Rect& rect, uint32_t mask, Array<AgentId>* out) {
    if (out) AgentViewQueryRect(rect, mask, out);
}

const uint16_t* AgentViewGetFootprintGrid(uint32_t* width, uint32_t* height) {
    return AgentTrailGetGrid(width, height);
}

// ---- Character queries -------------------------------------------------------------------------------

void AgentViewGetEnergy(AgentId id, AvCharBarReport* out) { BarOf(id, 0, out); }
// Bar 0 is energy and bar 1 is health, the same two indices that AgentViewSetBarValue accepts.
void AgentViewGetHealth(AgentId id, AvCharBarReport* out) { BarOf(id, 1, out); }

// The view's copy wins; without a view the record answers. Id 0 gives 255, the "not known" level,
// because 0 could pass for a real value.
uint32_t AgentViewGetLevel(AgentId id) {
    if (CAgentViewChar* v = CharOf(id)) return v->copy.level;
    return id ? AvCharGetLevel(id) : 255;
}

void AgentViewGetProfessions(AgentId id, uint32_t* primary, uint32_t* secondary) {
    // With a view, the professions come from AvCharViewProfession and not straight from the copy's
    // bytes. Both output pointers are written on every path and must not be null.
    if (CAgentViewChar* v = CharOf(id)) {
        *primary = AvCharViewProfession(v, 0);
        *secondary = AvCharViewProfession(v, 1);
        return;
    }
    *primary = id ? AvCharGetProfession(id, 0) : 0;
    *secondary = id ? AvCharGetProfession(id, 1) : 0;
}

uint32_t AgentViewGetStatusFlags(AgentId id) {
    if (CAgentViewChar* v = CharOf(id)) return v->copy.status;
    return id ? AvCharGetStatus(id) : 0;
}

// A character counts as known through its view or through its record alone, so 1 does not promise
// that a view exists.
uint32_t AgentViewIsCharacterKnown(AgentId id) { return (CharOf(id) || (id && AvCharIsKnown(id))) ? 1u : 0u; }

uint32_t AgentViewGetPlayerNumber(AgentId id) {
    CAgentViewChar* v = CharOf(id);
    return v ? v->playerNumber : 0;
}

// Being a player is derived from a nonzero player number, so an agent without a character view is
// reported as not a player.
uint32_t AgentViewIsPlayer(AgentId id) { return AgentViewGetPlayerNumber(id) != 0 ? 1u : 0u; }

uint32_t AgentViewGetAllegiance(AgentId id) {
    CAgentViewChar* v = CharOf(id);
    // A missing view gives 7 and not 0, so a test for zero does not detect it.
    return v ? v->allegiance : 7u;
}

uint32_t AgentViewGetTeamColour(AgentId id) {
    CAgentViewChar* v = CharNeeded(id, "AgentViewGetTeamColour");
    return v ? v->copy.teamColour : 0u;
}

uint32_t AgentViewGetMarkValue(AgentId id) {
    CAgentViewChar* v = CharNeeded(id, "AgentViewGetMarkValue");
    return v ? v->markValue : 0u;
}

// Returns the same field as AgentViewGetMarkValue but stays silent when the view is missing. Use
// this one where absence is normal.
uint32_t AgentViewGetConditionValue(AgentId id) {
    CAgentViewChar* v = CharOf(id);
    return v ? v->markValue : 0u;
}

Color32 AgentViewGetNameColour(AgentId id, uint32_t highlighted) {
    CAgentViewChar* v = CharNeeded(id, "AgentViewGetNameColour");
    // Any nonzero highlight value is reduced to exactly 1 before it is passed on.
    return v ? AvCharNameColour(v, highlighted ? 1 : 0) : 0u;
}

uint32_t AgentViewGetIdentityFlag(AgentId id) {
    CAgentViewChar* v = CharOf(id);
    return (v && (AvCharIdentityWord(v->identity, kCharIdentityFlags) & 0x10)) ? 1u : 0u;
}

uint32_t AgentViewIsTalkable(AgentId id) { return AgentViewGetIdentityFlag(id); }

CAgentViewChar* AgentViewGetCharacterView(AgentId id) { return CharOf(id); }

// ---- Character actions and effects ---------------------------------------------------------------------

void AgentViewQueueCharAction(AgentId id, uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Equipping and unequipping need the view (pattern E); the others are skipped silently.
    CAgentViewChar* v = kind == kActionEquip     ? CharNeeded(id, "AgentViewEquip")
                        : kind == kActionUnequip ? CharNeeded(id, "AgentViewUnequip")
                                                 : CharOf(id);
    // Without a view the action is dropped. Unlike effects, actions have no record to fall back
    // on.
    if (v) AvCharQueueActionArgs(v, kind, a, b, c, d);
}

// With a view the effect is queued on it. Without one, the kinds that change lasting state are
// written directly to the agent's record, so the change is not lost, and the others are dropped.
void AgentViewQueueCharEffect(AgentId id, uint32_t kind, const uint32_t* args, uint32_t count) {
    // Words the caller did not supply stay 0 and words past the sixth are ignored. A null args
    // pointer gives six zeros.
    uint32_t p[6] = {};
    for (uint32_t i = 0; args && i < count && i < 6; ++i) p[i] = args[i];
    // These kinds log a refusal for id 0. The remaining kinds are dropped for id 0 without a
    // message further down.
    const bool z = kind == kEffectHealthChange || kind == kEffectBarChange || kind == kEffectBarCap ||
                   kind == kEffectBarMaximum || kind == kEffectBarRate || kind == kEffectStatusSet ||
                   kind == kEffectStatusChange;
    if (z && !NonZero(id, "AgentViewQueueCharEffect")) return;
    // Checked before the paths split, so neither the view nor the record receives a level above
    // 255.
    if (kind == kEffectLevelUp && !LevelFits(id, p[0], "AgentViewQueueLevelUp")) return;
    if (CAgentViewChar* v = CharOf(id)) {
        // The count is limited to 6 because p holds six words; passing on a larger count would let
        // the reader run past it.
        AvCharQueueEffectArgs(v, kind, p, count > 6 ? 6 : count);
        return;
    }
    // Id 0 has no record to change, so the kinds not refused above end here.
    if (id == 0) return;
    switch (kind) {
    // The words arrive as source, delta, extra, flags. The record takes the delta from p[1] and
    // the flags from p[3]; source and extra are not passed on.
    case kEffectHealthChange: AvCharRecordChangeHealth(id, F(p[1]), p[3]); break;
    case kEffectLevelUp: AvCharRecordLevelUp(id, p[0]); break;
    // The bar sits between source and delta here, so each later word is one place further along
    // than in a health change: delta in p[2], flags in p[4].
    case kEffectBarChange: AvCharRecordChangeBar(id, p[1], F(p[2]), p[4]); break;
    case kEffectBarCap: AvCharRecordSetBarCap(id, p[0], F(p[1]), F(p[2])); break;
    // The maximum is a plain integer and is passed as it is, unlike the caps, rates and deltas,
    // which are float bits.
    case kEffectBarMaximum: AvCharRecordSetBarMaximum(id, p[0], p[1]); break;
    case kEffectBarRate: AvCharRecordSetBarRate(id, p[0], F(p[1])); break;
    case kEffectEnergyChange: AvCharRecordChangeEnergy(id, p[0], F(p[1])); break;
    case kEffectStatusSet: AvCharRecordSetStatus(id, p[0], 1); break;
    case kEffectStatusChange: AvCharRecordChangeStatus(id, p[0], 1); break;
    // Effects such as shakes, numbers and auras have no record form and vanish when there is no
    // view.
    default: break;
    }
}

void AgentViewQueueLaunch(AgentId id, const PathPos* target, float flight, uint32_t effect, uint32_t projectile) {
    CAgentViewChar* v = CharOf(id);
    // The target is dereferenced here, so a null one cancels the launch, as does a missing
    // character view.
    if (v && target) AvCharQueueLaunch(v, target->x, target->y, target->plane, flight, effect, projectile);
}

void AgentViewQueueGroundEffect(uint32_t value, uint32_t effect, const PathPos* at, uint32_t size, uint32_t value6) {
    // Not tied to an agent view: only the position is required.
    if (at) AvCharQueueGroundEffect(value, effect, at->x, at->y, at->plane, size, value6);
}

// ---- Actions and effects by name ----------------------------------------------------------------------------

void AgentViewQueueImpactMark(AgentId id) { Action(id, kActionImpactMark); }
void AgentViewQueueResultMark(AgentId id) { Action(id, kActionResultMark); }
void AgentViewQueueCancel(AgentId id) { Action(id, kActionCancel); }
void AgentViewQueueAttack(AgentId id, AgentId target, uint32_t offHand) { Action(id, kActionAttack, target, offHand); }
void AgentViewQueueEmote(AgentId id, uint32_t sequenceId, uint32_t variant, uint32_t emoteFlags) {
    Action(id, kActionEmote, sequenceId, variant, emoteFlags);
}
void AgentViewQueueProfessionGesture(AgentId id, uint32_t word0, uint32_t word1) {
    Action(id, kActionProfessionGesture, word0, word1);
}
void AgentViewQueueGesture(AgentId id, uint32_t sequenceId, uint32_t amount) {
    Action(id, kActionGesture, sequenceId, amount);
}
void AgentViewQueueGestureModel(AgentId id, uint32_t sequenceId, uint32_t modelIndex) {
    Action(id, kActionGestureModel, sequenceId, modelIndex);
}
// Equipping and unequipping are the two actions that log a missing view; the other wrappers stay
// silent.
void AgentViewEquip(AgentId id, uint32_t slot, uint32_t itemId) { Action(id, kActionEquip, slot, itemId); }
void AgentViewQueueProjectileImpact(AgentId id, uint32_t projectile, uint32_t value) {
    Action(id, kActionProjectileImpact, projectile, value);
}
void AgentViewQueuePickUp(AgentId id, uint32_t value) { Action(id, kActionPickUp, value); }
void AgentViewQueueCompositeRefresh(AgentId id) { Action(id, kActionCompositeRefresh); }
void AgentViewQueueImpactMarkB(AgentId id) { Action(id, kActionImpactMarkB); }
void AgentViewQueueResultMarkB(AgentId id) { Action(id, kActionResultMarkB); }
void AgentViewQueueCancelWithNotice(AgentId id) { Action(id, kActionCancelWithNotice); }
void AgentViewQueueSkillAttack(AgentId id, AgentId target, uint32_t skill) {
    Action(id, kActionInstantSkill, target, skill);
}
void AgentViewQueueReleaseMark(AgentId id) { Action(id, kActionReleaseMark); }
void AgentViewQueueInterrupt(AgentId id) { Action(id, kActionInterrupt); }
// The time travels as its bit pattern: 1.5f is sent as 0x3FC00000. A numeric conversion to
// uint32_t would lose the fraction.
void AgentViewQueueActivationTime(AgentId id, float seconds) { Action(id, kActionActivationTime, Bits(seconds)); }
void AgentViewQueueSkillUse(AgentId id, AgentId target, uint32_t skill) { Action(id, kActionSkillUse, target, skill); }
void AgentViewUnequip(AgentId id, uint32_t slot) { Action(id, kActionUnequip, slot); }

void AgentViewQueueAura(AgentId id, uint32_t aura, uint32_t on) { Effect(id, kEffectAura, {aura, on}); }
void AgentViewQueueShake(AgentId id) { Effect(id, kEffectShake, {}); }
void AgentViewQueueHealthChange(AgentId id, AgentId source, float delta, uint32_t extra, uint32_t flags) {
    // The order of this list is fixed by AgentViewQueueCharEffect, which picks the delta and flags
    // out by position when there is no view. Change both together.
    Effect(id, kEffectHealthChange, {source, Bits(delta), extra, flags});
}
void AgentViewSetMarkValue(AgentId id, uint32_t value) { Effect(id, kEffectMarkValue, {value}); }
void AgentViewQueueNumber(AgentId id, uint32_t number) { Effect(id, kEffectNumber, {number}); }
void AgentViewQueueColouredNumber(AgentId id, uint32_t number, uint32_t colourKind) {
    Effect(id, kEffectColouredNumber, {number, colourKind});
}
void AgentViewQueueLevelUp(AgentId id, uint32_t level) { Effect(id, kEffectLevelUp, {level}); }
void AgentViewQueueAttackResult(AgentId id, uint32_t value, uint32_t resultKind) {
    Effect(id, kEffectAttackResult, {value, resultKind});
}
void AgentViewQueueAllegiance(AgentId id, uint32_t allegiance) { Effect(id, kEffectAllegiance, {allegiance}); }
void AgentViewQueueEffectModel(AgentId id, uint32_t ownerKey, uint32_t effect) {
    Effect(id, kEffectModel, {ownerKey, effect});
}
void AgentViewQueueBarChange(AgentId id, AgentId source, uint32_t bar, float delta, uint32_t extra, uint32_t flags) {
    // Word order matters here too: the record path reads the bar, delta and flags from positions
    // 1, 2 and 4.
    Effect(id, kEffectBarChange, {source, bar, Bits(delta), extra, flags});
}
void AgentViewQueueBarCap(AgentId id, uint32_t bar, float cap, float capRate) {
    Effect(id, kEffectBarCap, {bar, Bits(cap), Bits(capRate)});
}
void AgentViewQueueValue(AgentId id, uint32_t value, uint32_t number) { Effect(id, kEffectValue, {value, number}); }
void AgentViewQueueBarMaximum(AgentId id, uint32_t bar, uint32_t maximum) {
    Effect(id, kEffectBarMaximum, {bar, maximum});
}
void AgentViewQueueBarRate(AgentId id, uint32_t bar, float rate) { Effect(id, kEffectBarRate, {bar, Bits(rate)}); }
void AgentViewQueueEnergyChange(AgentId id, uint32_t bar, float delta) {
    Effect(id, kEffectEnergyChange, {bar, Bits(delta)});
}
void AgentViewQueueStatusSet(AgentId id, uint32_t status) { Effect(id, kEffectStatusSet, {status}); }
void AgentViewQueueStatusChange(AgentId id, uint32_t status) { Effect(id, kEffectStatusChange, {status}); }
// The duration is sent as float bits. There is no record path for this kind, so it has no result
// without a character view.
void AgentViewQueueKnockDown(AgentId id, float seconds) { Effect(id, kEffectKnockDown, {Bits(seconds)}); }

// ---- Character settings ----------------------------------------------------------------------------------

void AgentViewSetGuild(AgentId id, uint32_t guild) {
    // The range is tested before the id, so an oversized guild is logged even for id 0.
    if (!GuildFits(id, guild, "AgentViewSetGuild")) return;
    CAgentViewChar* v = CharOf(id);
    if (!v) {
        // Without a view only the record changes; there is no model whose colour would need
        // applying.
        if (id) AvCharRecordSetGuild(id, guild);
        return;
    }
    // An unchanged guild is skipped so that the team colour is not applied again for nothing.
    if (v->copy.guild != guild) ShowGuild(v, guild);
}

void AgentViewForceGuild(AgentId id, uint32_t guild) {
    if (!GuildFits(id, guild, "AgentViewForceGuild")) return;
    // Applies the guild even when it equals the current one, which repeats the record write and
    // the colour step. Without a view it does nothing, not even to the record, unlike
    // AgentViewSetGuild.
    if (CAgentViewChar* v = CharOf(id)) ShowGuild(v, guild);
}


void AgentViewSetLevel(AgentId id, uint32_t level) {
    // The first failing test ends the chain, so at most one problem is logged per call.
    if (!NonZero(id, "AgentViewSetLevel") || !LevelFits(id, level, "AgentViewSetLevel")) return;
    // The level goes into both the view's copy and the record, because AgentViewGetLevel reads the
    // copy while a view exists and the record otherwise. The setters below follow the same rule.
    if (CAgentViewChar* v = CharOf(id)) v->copy.level = uint8_t(level);
    AvCharRecordSetLevel(id, level);
}

void AgentViewSetProfessions(AgentId id, uint32_t primary, uint32_t secondary) {
    if (!NonZero(id, "AgentViewSetProfessions")) return;
    if (CAgentViewChar* v = CharOf(id)) {
        v->copy.primary = uint8_t(primary);
        v->copy.secondary = uint8_t(secondary);
    }
    AvCharRecordSetProfessions(id, primary, secondary);
}

void AgentViewSetBarValue(AgentId id, uint32_t bar, float value) {
    if (!NonZero(id, "AgentViewSetBarValue")) return;
    // The bar is used directly as an array index below, so 2 and above are refused before either
    // write.
    if (bar > 1) {
        Problem("AgentViewSetBarValue: agent %u: bar %u out of range", id, bar);
        return;
    }
    if (CAgentViewChar* v = CharOf(id)) v->copy.bars[bar].value = value;
    AvCharRecordSetBarValue(id, bar, value);
}

void AgentViewSetTeamColour(AgentId id, uint32_t colour) {
    if (!NonZero(id, "AgentViewSetTeamColour")) return;
    CAgentViewChar* v = CharOf(id);
    // With a view, the copy and the record are written before the colour is applied, so that step
    // finds the new value in both. If the colour is the same, nothing happens at all.
    if (v && v->copy.teamColour != colour) {
        v->copy.teamColour = uint8_t(colour);
        AvCharRecordSetTeamColour(id, colour);
        AvCharApplyTeamColour(v);
        return;
    }
    // The test for a missing view is needed because a view that already has this colour also
    // reaches this line and must not write the record.
    if (!v) AvCharRecordSetTeamColour(id, colour);
}

void AgentViewSetPose(AgentId id, uint32_t pose) {
    if (!NonZero(id, "AgentViewSetPose")) return;
    if (CAgentViewChar* v = CharOf(id)) v->copy.pose = uint8_t(pose);
    AvCharRecordSetPose(id, pose);
}

void AgentViewResetRecord(AgentId id) {
    if (id) AvCharRecordReset(id);
}

void AgentViewSetFollowUp(AgentId id) {
    // The follow-up call takes no agent. The id only decides whether it is made, by having a
    // character view.
    if (CharOf(id)) AvCharSetFollowUp();
}

void AgentViewFadeTo(AgentId id, float target, uint32_t milliseconds) {
    if (CAgentViewChar* v = CharOf(id)) AvCharFadeTo(v, target, milliseconds);
}

void AgentViewSetAlpha(AgentId id, uint8_t alpha) {
    CAgentView* v = AnyView(id, "AgentViewSetAlpha");
    if (!v) return;
    v->SetMaxOpacity(alpha);
    // The opacity is kept only while it is partial: 128 sets the limit and keeps it, while 255
    // lifts the limit to full and releases the hold.
    v->SetKeepOpacity(alpha < 255);
}

void AgentViewSetTeamColourShown(AgentId id, uint32_t on) {
    if (CAgentViewChar* v = CharOf(id)) AvCharSetTeamColourShown(v, on);
}

void AgentViewApplyGlow(AgentId id, uint32_t row) {
    if (CAgentViewChar* v = CharOf(id)) AvCharApplyGlow(v, row);
}

void AgentViewSetAnimationSpeeds(AgentId id, float attackTime, float factor) {
    CAgentViewChar* v = CharNeeded(id, "AgentViewSetAnimationSpeeds");
    if (!v) return;
    // Written as "not greater than zero" so that NaN is refused too: every comparison with NaN is
    // false, and "<= 0" would let it through. The isfinite tests stop infinity, which is greater
    // than zero.
    if (!(attackTime > 0.0f) || !(factor > 0.0f) || !std::isfinite(attackTime) || !std::isfinite(factor)) {
        Problem("AgentViewSetAnimationSpeeds: agent %u: speeds %g, %g out of range", id, double(attackTime),
                   double(factor));
        return;
    }
    AvCharSetAttackTime(v, attackTime, factor);
}

void AgentViewRebuildModel(AgentId id) {
    if (CAgentViewChar* v = CharOf(id)) AvCharRebuildModel(v);
}

void AgentViewDeferCall(void (*callback)()) {
    if (callback) AvCharDeferCall(callback);
}

// ---- Selection and targeting -------------------------------------------------------------------------------

AgentId AgentViewGetSelected() { return AgentSelectGetSelected(); }
AgentId AgentViewGetHovered() { return AgentSelectGetHovered(); }
AgentId AgentViewGetMarked() { return AgentSelectGetMarked(); }
AgentId AgentViewGetSelectedOrHovered() {
    const AgentId s = AgentSelectGetSelected();
    // Hover is only a fallback: a selected agent wins even while another is hovered.
    return s ? s : AgentSelectGetHovered();
}
void AgentViewSetSelected(AgentId id) { AgentSelectSetSelected(id); }
void AgentViewSetMarked(AgentId id) { AgentSelectSetMarked(id); }
// This and the cycles below change the selection as well as returning it, and return 0 after
// clearing it when nothing matches.
AgentId AgentViewTargetNearest(uint32_t mask) { return Target(AgentViewCycleNearest(mask)); }
AgentId AgentViewTargetNext(uint32_t mask) { return Target(AgentViewCycleNext(mask)); }
AgentId AgentViewTargetPrevious(uint32_t mask) { return Target(AgentViewCyclePrevious(mask)); }
AgentId AgentViewTargetRight(uint32_t mask) { return Target(AgentViewCycleRight(mask)); }
AgentId AgentViewTargetLeft(uint32_t mask) { return Target(AgentViewCycleLeft(mask)); }
void AgentViewTargetClear() {
    AgentViewCycleReset();
    // 0 is the id for no agent, the same value Target passes when a cycle finds nothing.
    AgentSelectSetSelected(0);
    AgentSelectSetMarked(0);
}

void AgentViewSetMusicEntry(uint32_t index) { AgentMusicPlayCue(index); }

// ---- Character forwards --------------------------------------------------------------------------------

void AgentViewSetMarker(AgentId id, uint32_t row) {
    if (CAgentViewChar* v = CharOf(id)) AvCharSetMarker(v, row);
}
void AgentViewClearMarker(AgentId id) {
    if (CAgentViewChar* v = CharOf(id)) AvCharClearMarker(v);
}
void AgentViewPlayCinematic(AgentId id, uint32_t sequenceId, uint32_t loop, uint32_t variant) {
    if (CAgentViewChar* v = CharOf(id)) AvCharPlayCinematic(v, sequenceId, loop, variant);
}
void AgentViewStopCinematic(AgentId id) {
    if (CAgentViewChar* v = CharOf(id)) AvCharStopCinematic(v);
}
void AgentViewOverlayPlay(AgentId id, uint32_t sequenceId, uint32_t once) {
    if (CAgentViewChar* v = CharOf(id)) AvCharOverlayPlay(v, sequenceId, once);
}
void AgentViewOverlayStop(AgentId id, uint32_t sequenceId) {
    if (CAgentViewChar* v = CharOf(id)) AvCharOverlayStop(v, sequenceId);
}
void AgentViewOverlaySet(AgentId id, uint32_t sequenceId, float value) {
    if (CAgentViewChar* v = CharOf(id)) AvCharOverlaySet(v, sequenceId, value);
}
void AgentViewSequenceSoundStart(AgentId id) {
    if (CAgentViewChar* v = CharOf(id)) AvCharSequenceSoundStart(v);
}
void AgentViewSequenceSoundStop(AgentId id) {
    if (CAgentViewChar* v = CharOf(id)) AvCharSequenceSoundStop(v);
}
void AgentViewPlaySound(AgentId id, const wchar_t* file, uint32_t soundFlags) {
    if (CAgentViewChar* v = CharOf(id)) AvCharPlaySound(v, file, soundFlags);
}
void AgentViewSetOverride(AgentId id, uint32_t identity) {
    // The override pair logs a missing character view, while the forwards above ignore it
    // silently.
    if (CAgentViewChar* v = CharNeeded(id, "AgentViewSetOverride")) AvCharSetOverride(v, identity);
}
void AgentViewClearOverride(AgentId id) {
    if (CAgentViewChar* v = CharNeeded(id, "AgentViewClearOverride")) AvCharClearOverride(v);
}

// Queues weapon actions for hands 0 and 1. With clear set, both hands are unequipped; otherwise
// each hand is equipped again with the item the client reports for it. The view is found once and
// used for both hands.
void AgentViewRefreshWeapons(AgentId id, uint32_t clear) {
    CAgentViewChar* v = CharOf(id);
    if (!v) return;
    for (uint32_t hand = 0; hand < 2; ++hand) {
        if (clear) {
            AvCharQueueActionArgs(v, kActionUnequip, hand, 0, 0, 0);
            continue;
        }
        const uint32_t item = AgentClientGetEquippedItem(id, hand);
        // An empty hand reports item 0 and queues nothing. With item 40 in hand 0 and none in hand
        // 1, only one equip is queued, and hand 1 is left as it is.
        if (item) AvCharQueueActionArgs(v, kActionEquip, hand, item, 0, 0);
    }
}

uint32_t AgentViewUpdateInterest(AgentId id) {
    CAgentViewChar* v = CharOf(id);
    // The result tells whether the update ran: a missing character view or a map instance type of
    // 0 gives 0.
    if (!v || AgentViewMapInstanceType() == 0) return 0;
    AvCharUpdateInterest(v);
    return 1;
}

void AgentViewUpdateInterestAll() {
    if (AgentViewMapInstanceType() == 0) return;
    Array<AgentId> ids;
    // The ids are gathered before any update, and each view is looked up again on its turn, so an
    // agent whose view has gone by then is skipped.
    AgentViewCollectByFlags(kAgentViewCharacter, &ids);
    for (AgentId id : ids)
        if (CAgentViewChar* v = CharOf(id)) AvCharUpdateInterest(v);
}

void AgentViewCopyLook(AgentId id, HModel* model, uintptr_t* composite) {
    // Both outputs are cleared first, so a missing view leaves a defined empty result. Either
    // pointer may be null if the caller does not want that part.
    if (model) *model = HModel::None;
    if (composite) *composite = 0;
    CAgentViewChar* v = CharOf(id);
    if (!v) return;
    // A local receives the model so that AvCharCopyLook gets a valid address even when the caller
    // passed no model pointer.
    HModel m = HModel::None;
    const HComposite c = AvCharCopyLook(v, &m);
    if (model) *model = m;
    if (composite) *composite = uintptr_t(c);
}

void AgentViewShowWalkMarker(const PathPos* at) {
    if (at) AgentSelectShowWalkTarget(*at);
}
void AgentViewPlaceFlag(uint32_t index, const PathPos* at) {
    if (at) AgentFlagPlace(index, *at);
}
void AgentViewRemoveFlag(uint32_t index) { AgentFlagRemove(index); }

void AgentViewMannequinSet(uint32_t slot, uint32_t appearance, uint32_t count, const uint32_t* itemIds,
                           const uint16_t* itemColours, const uint8_t* itemDyes) {
    AvMannequinSet(slot, appearance, count, itemIds, itemColours, itemDyes);
}
void AgentViewMannequinClear(uint32_t slot) { AvMannequinClear(slot); }
void AgentViewMannequinPlace(uint32_t slot, const Vector3& position, const Vector2& facing) {
    AvMannequinPlace(slot, position, facing);
}

// Puts the refresh function in the module table so that other modules can call it through there.
// Run this before anything uses that entry.
void AgentViewOpsBindModule() { AgentViewModules().AgentViewRefreshWeapons = &AgentViewRefreshWeapons; }

// ---- Error log ----------------------------------------------------------------------------------

namespace {

// Builds the whole report in memory: the kept problems, then one line per existing view, then the
// controlled agent. An empty section says "none", so it cannot be mistaken for a cut-off file.
std::string ErrorLogText() {
    std::string text = "Agent view error log\r\n\r\nProblems (oldest first):\r\n";
    if (s_errors.empty()) text += "  none\r\n";
    for (const std::string& line : s_errors) text += "  " + line + "\r\n";
    text += "\r\nViews (id, kind, position, plane, flags):\r\n";
    char line[160];
    uint32_t views = 0;
    // While the manager is not started the count is 0, so the table is not asked for its size and
    // the loop does not run.
    const uint32_t count = AgentViewManagerIsStarted() ? AgentViewTableCount() : 0;
    // Id 0 means no agent, so the walk starts at 1. The count is an exclusive end: 4 covers ids 1,
    // 2 and 3.
    for (AgentId id = 1; id < count; ++id) {
        const CAgentView* v = AgentViewFind(id);
        if (!v) continue;
        std::snprintf(line, sizeof line, "  %u kind %u at (%.1f, %.1f, %.1f) plane %u flags 0x%08x\r\n", unsigned(id),
                      unsigned(v->kind), double(v->position.x), double(v->position.y), double(v->position.z),
                      unsigned(v->plane), unsigned(v->flags));
        text += line;
        ++views;
    }
    // Counts the views found and not the table size, since a table with room for many ids may hold
    // no view.
    if (!views) text += "  none\r\n";
    std::snprintf(line, sizeof line, "\r\nControlled agent: %u\r\n", unsigned(AgentViewGetControlled()));
    text += line;
    return text;
}

} // namespace

// Returns 1 only when the full text was written and the writes were finished. A null or empty path
// returns 0 without a log line.
uint32_t AgentViewWriteErrorLog(const wchar_t* path) {
    if (!path || !*path) return 0;
    const std::string text = ErrorLogText();
    int error = 0;
    HFile f = FileOpen(path, kFileAccessWrite, &error);
    // Each step runs only if the one before it succeeded, so nothing is written without an open
    // file and a partial write is not finished as if it were complete.
    const bool ok = f != HFile::None && FileWriteAll(f, text.data(), uint32_t(text.size())) && FileFinishWrites(f);
    // Closes the file on success and on a failed write alike; only a failed open leaves nothing to
    // close.
    if (f != HFile::None) HandleClose(f);
    if (!ok) {
        LogPrintfW(2, L"AgentView: the error log \"%ls\" could not be written (error %d)", path, error);
        return 0;
    }
    // Reached only after a complete write, so a failed save is not reported as saved.
    AgentViewLogSaved();
    return 1;
}
