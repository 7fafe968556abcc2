// AvChar: the character's timed events, and the timing of attacks, instant skills and casts.
// A view hands the moments of its animations (the hit, the release, footsteps, the sequence's
// end) back to its queues through agent triggers it owns: each pending event is in the view's
// list and sets its kind's animation-state bits while it waits. Attack timing reads the keys of
// the attack sequence (1 the hit, 19 the preparation effect, 21 the result) and schedules the
// events at the moments that make the hit land at the release time.
// Skill records are read in one place (AvCharReadSkill); a skill without a record is logged and
// its action plays nothing.
// Threads: main thread only; no lock.
#include "Engine/AgentView/AvChar.h"

#include "Base/rtl/Log.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Frames/FrApi.h"

#include <cmath>
#include <cstring>

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

constexpr char kSource[] = "AvCharTimed";
// Marks a kind that is not tied to a sequence key; AvCharScheduleAtKey schedules nothing for it.
constexpr uint32_t kNoKey = 22;
constexpr uint32_t kNotifySkill = 0x10000027;
// An empty effect entry. It lies one above the highest effect number SkillEffects accepts, so the
// range test there rejects it too.
constexpr uint32_t kEffectNone = 2077;
constexpr FileId kPreparationFile = 8502;

// How one kind of event behaves: the sequence key that times it, the animation-state bits held
// while it waits, and whether it fires when the queue is flushed.
struct TimerRow {
    uint8_t key;
    uint16_t bits;
    uint8_t fireOnFlush;
};
// Indexed by event kind, so the row order must match the case numbers in AvCharOnTimedEvent. Kinds
// 3, 4, 5 and 10 hold the bits 0x40, 0x100, 0x200 and 0x80; no bit is shared, so clearing one kind
// leaves the others alone.
constexpr TimerRow kTimers[kCharTimerKindCount] = {
    {1, 0, 0},      {kNoKey, 0, 1}, {19, 0, 1},     {kNoKey, 0x40, 1}, {kNoKey, 0x100, 1}, {kNoKey, 0x200, 1},
    {1, 0, 1},      {21, 0, 1},     {kNoKey, 0, 1}, {kNoKey, 0, 0},    {kNoKey, 0x80, 0},  {kNoKey, 0, 0},
    {kNoKey, 0, 0}, {kNoKey, 0, 1}, {kNoKey, 0, 1}, {1, 0, 1},         {1, 0, 1},          {kNoKey, 0, 0},
    {18, 0, 1},     {kNoKey, 0, 1}, {kNoKey, 0, 0}, {kNoKey, 0, 1},
};

// A key's time in the view's current sequence, 0 when it has none.
float KeyTime(const CAgentViewChar* v, int32_t index, uint32_t key) {
    if (v->model == HModel::None || index < 0) return 0.0f;
    const float t = AvSeqGetEventTime(v->model, index, key);
    // A time that is not finite becomes 0, which callers treat as a missing key, so it cannot
    // spread into the delays computed from it.
    return std::isfinite(t) ? t : 0.0f;
}

bool IsControlled(const CAgentViewChar* v) {
    return (v->viewFlags & kCharViewControlled) != 0;
}
bool Visible(const CAgentViewChar* v) {
    return (v->flags & kAvFlagDrawn) != 0 && v->model != HModel::None;
}
bool OverrideInUse(const CAgentViewChar* v) {
    return v->overrideComposite != HComposite{};
}

// The stored sequence of a continuation or cast loop: {id} and {index + 1, type, streak, override}.
uintptr_t PackSequence(int32_t index, uint32_t type, uint32_t streak, bool override) {
    // The index is stored plus one so that -1, no sequence, fits as 0. Index 4, type 45, streak 10
    // and override give 0x8A2D0005. Types must stay below 64, streaks below 32 and indices below
    // 65535, or the masks cut them.
    return uintptr_t((uint32_t(index + 1) & 0xFFFF) | ((type & 0x3F) << 16) | ((streak & 0x1F) << 24) |
                     (override ? 0x80000000u : 0u));
}
struct StoredSequence {
    int32_t index;
    uint32_t type;
    uint32_t streak;
    bool override;
};
// Exact reverse of PackSequence within its ranges. The sequence id is not in this word; it travels
// in the event's value.
StoredSequence UnpackSequence(uintptr_t data) {
    const uint32_t d = uint32_t(data);
    return {int32_t(d & 0xFFFF) - 1, (d >> 16) & 0x3F, (d >> 24) & 0x1F, (d & 0x80000000u) != 0};
}

// Callers of AvCharMainHandModel hold a handle they must give back; this accepts None, so they can
// close without a test.
void CloseModel(HModel m) {
    if (m != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(m));
}

void StartStreak(CAgentViewChar* v, uint32_t kind, float seconds) {
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (kind == 0 || !Visible(v) || !(seconds > 0.0f)) return;
    const HModel weapon = AvCharMainHandModel(v);
    StreakCreate(kind, weapon != HModel::None ? weapon : v->model, seconds, kStreakNoHandle);
    CloseModel(weapon);
}

// Plays a stored sequence, looking its type up again when the override composite came or went.
void PlayStored(CAgentViewChar* v, uint32_t id, const StoredSequence& s) {
    // A stored index belongs to the sequences that were in use when it was saved. If the override
    // composite came or went since, the index may point at another sequence, so only the type is
    // used.
    if (s.override != OverrideInUse(v))
        AvCharPlayTypeLookedUp(v, s.type);
    else
        AvCharPlayType(v, s.type, id, s.index, 0.0f);
}

// Starts an attack that AvCharTimeAttack delayed. The streak lasts until the release event: with
// the release at 1.0 and this event at 0.6 it gets 0.4 seconds. If the release is no longer
// scheduled, no streak is shown.
void AttackContinuation(CAgentViewChar* v, CTrigger* t) {
    const StoredSequence s = UnpackSequence(t->data);
    PlayStored(v, t->value, s);
    if (s.streak == 0) return;
    if (CTrigger* release = AvCharFindEvent(v, 6)) {
        // Subtracted in double and narrowed afterwards, so a large clock value does not swallow a
        // difference of a few milliseconds.
        const float left = float(double(release->due) - AgentTriggerGetClock());
        StartStreak(v, s.streak, left);
    }
}

void CastLoop(CAgentViewChar* v, CTrigger* t) {
    PlayStored(v, t->value, UnpackSequence(t->data));
}

void Swing(CAgentViewChar* v) {
    if (v->model == HModel::None) return;
    const HModel weapon = AvCharMainHandModel(v);
    // Without a main-hand model the sound comes from the character's own model.
    AgentSoundPlayModelSlot(weapon != HModel::None ? weapon : v->model, 5, v->position, IsControlled(v) ? 1 : 0);
    CloseModel(weapon);
}

// An effect model attached to the character (waiting for its file when needed).
void AddEffect(CAgentViewChar* v, uint32_t effect) {
    const FileId file = AvCharEffectFile(effect);
    if (!file) return;
    AvCharPendingSubmit(AvCharPending(v, file, 0.0f, 0, kPendingAttach));
}

void Preload(const AvCharSkill& s) {
    for (uint32_t effect : s.preload) {
        if (effect == kEffectNone || effect == 0) continue;
        const FileId file = AvCharEffectFile(effect);
        if (!file) continue;
        wchar_t name[kFilePackedNameSize];
        FileIdToName(file, name);
        ModelPreload(name);
    }
}

// The effects every skill use adds: the activation models of type-27 skills, the skill's own
// effect and, for attack skills, the attack effect.
void SkillEffects(CAgentViewChar* v, const AvCharSkill& s, float activation) {
    const uint32_t identityFlags = AvCharIdentityWord(v->identity, kCharIdentityFlags);
    // Characters that are not players need one of the identity bits 0x30 for this effect. An
    // activation of exactly 1.5 already takes the longer variant, 1588.
    if (s.type == 27 && (v->IsPlayer() || (identityFlags & 0x30))) AddEffect(v, activation >= 1.5f ? 1588 : 1587);
    if (s.effect >= 1 && s.effect <= 2076) AddEffect(v, s.effect);
    if (s.type == 14) AddEffect(v, 620);
}

// The first or second sequence base of the skill found in the set: id and index, or 0.
uint32_t SkillSequence(CAgentViewChar* v, const AvCharSkill& s, uint32_t* id, int32_t* index) {
    // On a 0 return the outputs are untouched, so the caller must fill them with LookUp. The bases
    // are tried in order and the first one the set has for the current stance wins.
    CCharAnimSet* set = v->AnimSet();
    if (!set || v->model == HModel::None) return 0;
    for (uint32_t base : s.sequences) {
        if (base == 0) continue;
        uint32_t i = 0;
        if (!set->FindAny(v->stance, base, &i)) continue;
        ModelSequenceInfo info{};
        ModelGetSequenceInfo(v->model, i, &info);
        *id = info.id;
        *index = int32_t(i);
        return 1;
    }
    return 0;
}

// Leaves both outputs defined in every case. The id is set back on failure because Find receives
// it directly and may have written to it; an index of -1 makes KeyTime return 0.
void LookUp(CAgentViewChar* v, uint32_t type, uint32_t* id, int32_t* index) {
    CCharAnimSet* set = v->AnimSet();
    uint32_t i = 0;
    *id = kAvSeqNone;
    *index = -1;
    if (set && v->model != HModel::None && set->Find(v->stance, type, id, &i))
        *index = int32_t(i);
    else
        *id = kAvSeqNone;
}

// The warm-up notice is read as a record of 32-bit words {agent, skill, float, float} (the HUD's
// warm-up bar and skill monitor, the chat's activity lines), not of pointer-sized ones.
void BroadcastSkill(CAgentViewChar* v, uint32_t skill, float a, float b) {
    const uint32_t record[4] = {uint32_t(v->agentId), skill, AvCharFloatWord(a), AvCharFloatWord(b)};
    FrameBroadcast(kNotifySkill, reinterpret_cast<intptr_t>(record), 0);
}

// The attack time of a view that has none reported: the animation's own length, logged once.
float AttackSeconds(CAgentViewChar* v, float x, int32_t index) {
    // Zero, negative and non-finite times all fall through to the animation's length, or to 1.0
    // when there is no model or sequence to measure.
    if (x > 0.0f && std::isfinite(x)) return x;
    if (!v->attackTimeLogged) {
        LogPrintfA(2, "Character %u: attack time not reported; the animation's own length is used",
                   unsigned(v->agentId));
        v->attackTimeLogged = 1;
    }
    return (v->model != HModel::None && index >= 0) ? AvSeqGetDuration(v->model, index) : 1.0f;
}

} // namespace

// ---- Events ------------------------------------------------------------------------------------

uint32_t AvCharEventFiresOnFlush(uint32_t kind) {
    return kind < kCharTimerKindCount ? kTimers[kind].fireOnFlush : 0;
}

// Creates the trigger and links it into the view's list, which keeps owning it; the returned
// pointer is for looking, not for freeing. The state bits are set at once, not when the event
// fires.
CTrigger* AvCharScheduleEvent(CAgentViewChar* v, float delay, uint32_t kind, uint32_t value, uintptr_t data) {
    ED_ASSERT(kind < kCharTimerKindCount, kSource, 10);
    v->animState |= kTimers[kind].bits;
    CTrigger* t = AgentTriggerCreate(kind, v->agentId, {delay, value, data});
    v->timedEvents.InsertTail(t);
    return t;
}

CTrigger* AvCharScheduleAtKey(CAgentViewChar* v, uint32_t kind) {
    ED_ASSERT(kind < kCharTimerKindCount, kSource, 20);
    const uint32_t key = kTimers[kind].key;
    if (key == kNoKey) return nullptr;
    // Key times are for normal speed, so a key at 0.6 played at speed 1.5 fires after 0.4 seconds.
    // A speed of zero or less counts as 1, which avoids dividing by zero.
    const float speed = v->animSpeed > 0.0f ? v->animSpeed : 1.0f;
    return AvCharScheduleEvent(v, KeyTime(v, v->sequenceIndex, key) / speed, kind, 0, 0);
}

// Returns the first event of the kind in list order, including one that has fired or has something
// attached but is still linked.
CTrigger* AvCharFindEvent(CAgentViewChar* v, uint32_t kind) {
    for (CTrigger* t = v->timedEvents.First(); t; t = v->timedEvents.Next(t))
        if (t->kind == kind) return t;
    return nullptr;
}

void AvCharClearEventBits(CAgentViewChar* v, uint32_t kind) {
    if (kind < kCharTimerKindCount) v->animState &= ~uint32_t(kTimers[kind].bits);
}

// Cancels at most one event, the first of the kind that has not fired and has nothing attached.
// The bits go only if no event of the kind is left, since a remaining one still needs them.
void AvCharCancelEvent(CAgentViewChar* v, uint32_t kind) {
    for (CTrigger* t = v->timedEvents.First(); t; t = v->timedEvents.Next(t)) {
        if (t->kind != kind || !t->attached.Empty() || t->fired) continue;
        v->timedEvents.Remove(t);
        AgentTriggerCancel(t);
        // The loop has to stop here: after the cancel, t can no longer be used to find the next
        // event.
        break;
    }
    if (!AvCharFindEvent(v, kind)) AvCharClearEventBits(v, kind);
}

// Cancels all events of the kind except those that have fired or have something attached. One such
// event is enough to keep the state bits.
void AvCharCancelEvents(CAgentViewChar* v, uint32_t kind) {
    bool held = false;
    for (CTrigger* t = v->timedEvents.First(); t;) {
        // Fetched before t may be removed and cancelled.
        CTrigger* next = v->timedEvents.Next(t);
        if (t->kind == kind) {
            if (!t->attached.Empty() || t->fired) {
                held = true;
            } else {
                v->timedEvents.Remove(t);
                AgentTriggerCancel(t);
            }
        }
        t = next;
    }
    if (!held) AvCharClearEventBits(v, kind);
}

void AvCharOnTimedEvent(CAgentViewChar* v, CTrigger* t) {
    const uint32_t kind = t->kind;
    if (kind >= kCharTimerKindCount) {
        LogPrintfA(2, "Character %u: timed event of kind %u ignored", unsigned(v->agentId), unsigned(kind));
        return;
    }
    // The search would find t too, so the bits are cleared here only if t has already left the
    // list. Doing it before the handler lets the handler schedule the same kind again without
    // losing the new event's bits.
    if (!AvCharFindEvent(v, kind)) AvCharClearEventBits(v, kind);
    // Kinds 0, 11, 12, 15, 17 and 20 have a row in the table but no action here.
    switch (kind) {
    case 1:
        AvCharLeaveCombatReady(v);
        return;
    case 2:
        AvCharAttach(v, 0, 0, kPreparationFile, 0.0f, kCharAttachUnique);
        return;
    case 3:
        AvCharSequenceEnded(v, t->value);
        return;
    case 4:
        AttackContinuation(v, t);
        return;
    case 5:
        CastLoop(v, t);
        return;
    case 6:
        AvCharHeldRelease(v, t);
        return;
    case 7:
        AvCharHeldResult(v, t);
        return;
    case 8:
        AvCharHeldImpact(v, t);
        return;
    case 9:
        AvCharFidget(v);
        return;
    case 10:
        AvCharFootstep(v, t->value);
        return;
    case 13:
        AvCharHitFlash(v, 0);
        return;
    case 14:
        AvCharHeldProjectile(v, t);
        return;
    case 16:
        AV_MODULE_CALL(AvItemCompletePickUps, v->agentId);
        return;
    case 18:
        Swing(v);
        return;
    case 19:
        // The value word carries the bits of a float, not a number to convert.
        AvCharKnockDownRise(v, AvCharWordFloat(t->value));
        return;
    case 21:
        AvCharDetachFaded(v, t->value, uint32_t(t->data));
        return;
    default:
        return;
    }
}

// ---- Skills ------------------------------------------------------------------------------------

uint32_t AvCharReadSkill(uint32_t skill, AvCharSkill* out) {
    // The output is usable even when 0 is returned: a blank record whose preload entries are
    // marked empty.
    const ConstSkillRow* r = ConstSkillFind(skill);
    if (!r) {
        LogPrintfA(2, "Character skill %u has no record", unsigned(skill));
        *out = AvCharSkill{};
        for (uint32_t& e : out->preload) e = kEffectNone;
        return 0;
    }
    out->type = r->type;
    out->flags = r->flags;
    out->streakKind = r->bytes52[1];
    // A negative or non-finite activation becomes 0, so callers only have to compare with zero.
    out->activation = std::isfinite(r->float60) && r->float60 > 0.0f ? r->float60 : 0.0f;
    out->sequences[0] = r->value80;
    out->sequences[1] = r->value84;
    out->effect = r->effects[0];
    // The record's first effect is the skill's own; the five after it are the ones to preload.
    for (uint32_t i = 0; i < 5; ++i) out->preload[i] = r->effects[i + 1];
    out->name = r->name;
    return 1;
}

// ---- Attacks -----------------------------------------------------------------------------------

void AvCharTimeAttack(CAgentViewChar* v, uint32_t type, uint32_t sequenceId, int32_t index, uint32_t followUp, float x,
                      uint32_t streakKind, uint32_t projectileKind, float out[2]) {
    float c = KeyTime(v, index, 1);
    // Keeps the division R / c below finite when the sequence has no hit key.
    if (c <= 0.0f) c = 0.001f;
    float e = 0.0f;
    // Reset on each attack, because both callers copy this field into their action right after the
    // call.
    v->projectileFlags = 0;
    if (v->mainType == 5 || v->mainType == 28) {
        v->projectileFlags = uint8_t(projectileKind);
        if (v->mainType == 5) e = KeyTime(v, index, 19);
    }
    // R is the release time, counted from now. An attack time of 2.0 gives 1.0, or 0.8 for a
    // follow-up; the swing sound comes 0.1 before it and the impact 0.05 before it.
    const float l = followUp ? 0.4f : 0.5f;
    const float R = l * x;
    const float swing = R - 0.1f;
    const float impact = R - 0.05f;
    float u = KeyTime(v, index, 21);
    if (u == 0.0f && followUp) u = 0.3f * x + R;
    // A hit that is early by 0.05 or less is not worth a wait and is handled by scaling instead.
    // With R = 1.0 and the hit key at 0.4, the attack starts 0.6 later at its normal speed.
    if (c + 0.05f < R) {
        // The hit would come early: the ready stance first, the attack when it lands at R.
        const float shift = R - c;
        // Zero means that the sequence has no such key. Shifting it would turn it into a real time
        // and schedule an event nobody asked for.
        if (e != 0.0f) e += shift;
        if (u != 0.0f) u += shift;
        AvCharPlayTypeLookedUp(v, 35);
        AvCharScheduleEvent(v, shift, 4, sequenceId, PackSequence(index, type, streakKind, OverrideInUse(v)));
        out[0] = x;
    } else {
        // Stretches or squeezes the whole animation so that its hit falls on R. With R = 1.0, a
        // hit key at 1.25 and a length of 2.0, the scale is 0.8 and the animation lasts 1.6.
        // Missing keys stay 0 under the multiplication.
        const float scale = R / c;
        e *= scale;
        u *= scale;
        const float duration = (v->model != HModel::None && index >= 0) ? AvSeqGetDuration(v->model, index) : 1.0f;
        const float desired = duration * scale;
        AvCharPlayType(v, type, sequenceId, index, desired);
        StartStreak(v, streakKind, R);
        out[0] = desired;
    }
    AvCharScheduleEvent(v, swing, 18, 0, 0);
    AvCharScheduleEvent(v, impact, 8, 0, 0);
    AvCharScheduleEvent(v, R, 6, 0, 0);
    if (e != 0.0f) AvCharScheduleEvent(v, e, 2, 0, 0);
    if (u != 0.0f) {
        // The second swing sound precedes the result by 0.05, but its delay does not go below
        // zero.
        AvCharScheduleEvent(v, u - 0.05f > 0.0f ? u - 0.05f : 0.0f, 18, 0, 0);
        AvCharScheduleEvent(v, u, 7, 0, 0);
    }
    // The caller gets the release time here; the first value is the full attack time when the
    // start was delayed, or the scaled animation length when it was not.
    out[1] = R;
}

// Picks the animation type by priority: a follow-up beats the action's own mark, which beats an
// attack already shown. The streak and projectile kinds depend on the status word and the
// main-hand type.
void AvCharAttack(CAgentViewChar* v, ActionChar* a) {
    const uint32_t followUp = a->p[3];
    uint32_t type = 41;
    if (followUp)
        type = 42;
    else if (a->p[2])
        type = 43;
    else if (v->animState & kCharAnimAttackShown)
        type = 44;
    uint32_t streak = 1, projectile = 2;
    // Reads bits 24 to 30 of the status; the top bit is masked off, so 0x82000000 also gives 2.
    if (((v->copy.status >> 24) & 0x7F) == 2) {
        switch (v->mainType) {
        case 36:
            streak = 10;
            break;
        case 27:
            streak = 10;
            break;
        case 35:
            streak = 9;
            break;
        case 15:
            streak = 11;
            break;
        default:
            streak = 1;
            break;
        }
        projectile = v->mainType == 36 ? 10 : 2;
    }
    uint32_t id;
    int32_t index;
    LookUp(v, type, &id, &index);
    float x = v->attackTime * v->attackSpeedFactor;
    x = AttackSeconds(v, x, index);
    // Pairs with the factor 0.4 in AvCharTimeAttack: for a base time of 2.0 the follow-up gets
    // 2.5, and 0.4 of that is again a release at 1.0. Change the two numbers together.
    if (followUp) x *= 1.25f;
    float out[2];
    AvCharTimeAttack(v, type, id, index, followUp, x, streak, projectile, out);
    a->p[1] = v->projectileFlags;
}

void AvCharInstantSkill(CAgentViewChar* v, ActionChar* a) {
    const uint32_t skill = a->p[2];
    const uint32_t followUp = a->p[3];
    // Recorded before the lookup, so it changes even for a skill without a record.
    v->lastSkill = uint16_t(skill);
    AvCharSkill s;
    if (!AvCharReadSkill(skill, &s)) return;
    Preload(s);
    SkillEffects(v, s, s.activation);
    // Skills of other types have no attack to time: their effects and the notice are all that
    // happens, with the activation sent as both times.
    if (s.type != 14) {
        BroadcastSkill(v, skill, s.activation, s.activation);
        return;
    }
    uint32_t id;
    int32_t index;
    if (!SkillSequence(v, s, &id, &index)) LookUp(v, followUp ? 42 : 41, &id, &index);
    // The skill's own activation replaces the weapon's attack time when it has one. The speed
    // factor applies to either.
    float x = s.activation > 0.0f ? s.activation : v->attackTime;
    x *= v->attackSpeedFactor;
    x = AttackSeconds(v, x, index);
    if (followUp) x *= 1.25f;
    float out[2];
    AvCharTimeAttack(v, 45, id, index, followUp, x, s.streakKind, s.streakKind ? s.streakKind : 2, out);
    a->p[1] = v->projectileFlags;
    // Puts the target into combat readiness, unless there is none, it is the attacker itself, or
    // it has no character view.
    if (a->p[0] && a->p[0] != v->agentId)
        if (CAgentView* t = AgentViewFindCharacter(a->p[0])) AvCharEnterCombatReady(static_cast<CAgentViewChar*>(t));
    BroadcastSkill(v, skill, out[1], out[0]);
}

void AvCharCastSkill(CAgentViewChar* v, ActionChar* a) {
    const uint32_t skill = a->p[1];
    const AgentId target = a->p[0];
    v->lastSkill = uint16_t(skill);
    AvCharSkill s;
    const uint32_t known = AvCharReadSkill(skill, &s);
    float t = s.activation;
    // Called before the test of known, so it runs for skills without a record too. A nonzero
    // result replaces the record's activation.
    const float pending = AvCharTakePendingActivation();
    if (pending != 0.0f) t = pending;
    if (!known) return;
    Preload(s);
    SkillEffects(v, s, t);
    // Shorter casts play no animation, but the release event and the notice below still follow.
    if (t >= 0.1f) {
        const bool self = target == 0 || target == v->agentId;
        uint32_t start, loop;
        if (s.flags & 0x100) {
            start = s.type == 22 ? 38 : 39;
            loop = s.type == 22 ? 46 : 47;
        } else {
            start = self ? 36 : 37;
            // The loop is chosen by cast length: on oneself 2.0 seconds gives 48 and 1.0 gives 50;
            // on another target 49 and 51. At 0.667 or less both use 52.
            loop = t > 1.5f ? (self ? 48 : 49) : (t > 0.667f ? (self ? 50 : 51) : 52);
        }
        uint32_t id;
        int32_t index;
        if (!SkillSequence(v, s, &id, &index)) LookUp(v, loop, &id, &index);
        const float L = KeyTime(v, index, 1);
        // The loop is started late enough for its key 1 to fall on the release: a cast of 2.0 with
        // the key at 0.5 plays the start type now and the loop after 1.5. Without room for that,
        // the loop plays at once, fitted to t.
        if (t - L > 0.1f) {
            AvCharPlayTypeLookedUp(v, start);
            AvCharScheduleEvent(v, t - L, 5, id, PackSequence(index, loop, 0, OverrideInUse(v)));
        } else {
            AvCharPlayType(v, loop, id, index, t);
        }
    }
    AvCharScheduleEvent(v, t, 6, 0, 0);
    BroadcastSkill(v, skill, t, t);
}
