// AvChar: the character's animation choice. A view plays one animation type at a time (the
// type table of AvCharAnim gives each its priority, the state bits it holds and its play
// flags); playing a type chooses the sequence and its speed, and the next draw starts it on the
// model and schedules its footsteps and its end. Sequence ends chain the types (fidgets back to
// their idles, attacks to the combat-ready stance, knock-downs to lying and rising); movement,
// idles, fidgets, emotes, gestures, hit reactions and cinematic sequences are chosen here.
// Content that lacks a sequence plays the fallbacks written beside each choice.
// Threads: main thread only; no lock.
#include "Engine/AgentView/AvChar.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSeq.h"

#include <cmath>
#include <cstring>

namespace {

constexpr char kSource[] = "AvCharChoice";
// This bounds the ratio of natural length to requested duration; a ratio above it is dropped for
// normal speed, not clamped to the limit.
constexpr float kSpeedLimit = 50.0f;
constexpr float kCombatReadySeconds = 4.0f;
constexpr uint32_t kProfessionEmote = 0x43394F1D;
constexpr uint32_t kPlainEmote = 0x31939CBB;
// Movement rows by direction sector (0 forward, 4 backward).
constexpr uint8_t kSlowed[8] = {29, 29, 29, 20, 18, 19, 29, 29};
// Sectors 1 to 3 lie on the side where the cross product of facing and motion is negative, 5 to 7
// on the other. All five tables hold 20, 18, 19 for sectors 3 to 5, so a change to a backward type
// has to be made in each of them.
constexpr uint8_t kFast[8] = {30, 30, 26, 20, 18, 19, 25, 30};
constexpr uint8_t kRun[8] = {24, 28, 26, 20, 18, 19, 25, 27};
constexpr uint8_t kRunReady[8] = {21, 23, 26, 20, 18, 19, 25, 22};
constexpr uint8_t kWalk[8] = {17, 17, 17, 20, 18, 19, 17, 17};
// Both thresholds are kept squared so that they compare directly with vx * vx + vy * vy: 315 * 315
// = 99225.
constexpr float kFastSquared = 99225.0f; // 315 inches per second
constexpr float kRunSquared = 22500.0f;  // 150 inches per second

// A view whose type lies outside the table counts as priority 0, so it passes the upper-bound
// checks made before emotes, knock-downs and cinematics.
uint32_t Priority(const CAgentViewChar* v) {
    return v->animType >= 0 && uint32_t(v->animType) < kCharAnimTypeCount
               ? CharAnimTypeGet(uint32_t(v->animType)).priority
               : 0u;
}

// The type's sequence in the set in use for the stance: 1 with (id, index), else 0 with
// (none, -1).
uint32_t LookUp(CAgentViewChar* v, uint32_t type, uint32_t* id, int32_t* index) {
    *id = kAvSeqNone;
    *index = -1;
    CCharAnimSet* set = v->AnimSet();
    uint32_t i = 0;
    // A failed lookup sets the id back to none, whatever Find left in it, so callers may hand the
    // pair on without testing the result.
    if (!set || v->model == HModel::None || !set->Find(v->stance, type, id, &i)) {
        *id = kAvSeqNone;
        return 0;
    }
    *index = int32_t(i);
    return 1;
}

// Without a model or a sequence the length is one second rather than zero, which keeps later
// divisions and end events meaningful.
float Duration(const CAgentViewChar* v, int32_t index) {
    return (v->model != HModel::None && index >= 0) ? AvSeqGetDuration(v->model, index) : 1.0f;
}

// On map instance type 1 the views of interest get footstep events; on other maps only the view
// flagged as own does.
bool MattersForFootsteps(const CAgentViewChar* v) {
    if (AgentViewMapInstanceType() == 1) return (v->viewFlags & kCharViewOfInterest) != 0;
    return (v->viewFlags & kCharViewOwn) != 0;
}

// Key times are measured at normal speed, so they are divided by the playing speed: a key at 0.6 s
// in a sequence played at speed 2 fires after 0.3 s. The division relies on the positive speed
// that the four-argument AvCharStartSequence stores. A time that is not finite schedules nothing.
void ScheduleKeyEvent(CAgentViewChar* v, uint32_t key, uint32_t kind, uint32_t value) {
    if (v->model == HModel::None || v->sequenceIndex < 0) return;
    const float t = AvSeqGetEventTime(v->model, v->sequenceIndex, key);
    if (!std::isfinite(t)) return;
    AvCharScheduleEvent(v, t / v->animSpeed, kind, value, 0);
}

// The identity's word wins; zero there means it has no answer and the copied primary is used.
uint32_t Profession(const CAgentViewChar* v) {
    const uint32_t p = AvCharIdentityWord(v->identity, kCharIdentityProfession);
    return p ? p : v->copy.primary;
}

// The sequence index of an explicit id with its variant (0 random), or -1.
int32_t Variant(const CAgentViewChar* v, uint32_t id, uint32_t variant) {
    return v->model != HModel::None ? AvSeqChooseVariant(v->model, id, variant) : -1;
}

void AttachGestureModel(CAgentViewChar* v, FileId file) {
    if (file) AvCharPendingSubmit(AvCharPending(v, file, 0.0f, 0, kPendingAttach));
}

} // namespace

// ---- Types and sequences -------------------------------------------------------------------------

uint32_t AvCharTypePriority(uint32_t type) {
    return type < kCharAnimTypeCount ? CharAnimTypeGet(type).priority : 0;
}

// This records the choice without touching the model, and it makes no priority check: callers that
// must not interrupt something stronger test Priority first. A duration of 0 means natural speed.
// An index of -1 is accepted, and the type and its state bits still take effect.
void AvCharPlayType(CAgentViewChar* v, uint32_t type, uint32_t sequenceId, int32_t index, float duration) {
    ED_ASSERT(type < kCharAnimTypeCount, kSource, 10);
    const CharAnimType& row = CharAnimTypeGet(type);
    const uint32_t set = row.stateBits | (row.sets20 ? kCharAnimAttackShown : 0u);
    // The attack-shown bit is dropped on every change of type unless the new row keeps it or sets
    // it itself.
    uint32_t clear = row.keeps20 ? 0u : kCharAnimAttackShown;
    // The outgoing type's bits are read here, so animType must not be overwritten before this
    // point.
    if (v->animType >= 0 && uint32_t(v->animType) < kCharAnimTypeCount)
        clear |= CharAnimTypeGet(uint32_t(v->animType)).stateBits;
    const uint32_t before = v->animState;
    // Clearing comes before setting, so a bit held by both the old and the new type survives the
    // change.
    v->animState = (before & ~clear) | set;
    // Music hears only of changes in the explicit bit: going from one type that holds it to
    // another that holds it too sends nothing.
    if (v->IsPlayer()) {
        if (!(before & kCharAnimExplicit) && (v->animState & kCharAnimExplicit))
            AV_MODULE_CALL(AgentMusicNoteAttack, v->agentId, v->position, sequenceId);
        else if ((before & kCharAnimExplicit) && !(v->animState & kCharAnimExplicit))
            AV_MODULE_CALL(AgentMusicForgetAgent, v->agentId);
    }
    v->animType = int32_t(type);
    AvCharStartSequence(v, sequenceId, index, duration);
}

// A type without a sequence is still played, with index -1 and a length of one second, so its end
// event arrives and the chain of types goes on.
void AvCharPlayTypeLookedUp(CAgentViewChar* v, uint32_t type) {
    uint32_t id;
    int32_t index;
    LookUp(v, type, &id, &index);
    AvCharPlayType(v, type, id, index, 0.0f);
}

void AvCharPlayType(CAgentViewChar* v, uint32_t type) {
    AvCharPlayTypeLookedUp(v, type);
}

void AvCharPlayIdle(CAgentViewChar* v) {
    AvCharPlayTypeLookedUp(v, AvCharIdleType(v));
}

void AvCharStartSequence(CAgentViewChar* v, uint32_t sequenceId, int32_t index, float duration) {
    v->viewFlags |= kCharViewNewSequence;
    // A sequence that is already looping under the same index is left running, so choosing the
    // same walk or idle again does not jump back to its first frame.
    if (!(index == v->sequenceIndex && (v->animState & kCharAnimLooping))) v->viewFlags |= kCharViewRestartSequence;
    float length = 1.0f, speed = 1.0f;
    if (index != -1) {
        length = Duration(v, index);
        // A 2 s sequence asked to last 0.5 s gets speed 4. A 60 s sequence asked to last 1 s would
        // need 60, which is over the limit, so it plays at speed 1 and ends later than asked.
        speed = duration == 0.0f ? 1.0f : length / duration;
        // Writing the test as a negated comparison also catches NaN.
        if (!(speed > 0.0f) || speed > kSpeedLimit || !std::isfinite(speed)) {
            LogPrintfA(2, "Animation scale limit exceeded (agent %u)", unsigned(v->agentId));
            speed = 1.0f;
        }
    }
    v->sequenceId = sequenceId;
    v->sequenceIndex = index;
    // This is the natural length, not the requested duration; the end event divides it by the
    // speed.
    v->sequenceDuration = length;
    v->animSpeed = speed;
}

void AvCharStartSequence(CAgentViewChar* v) {
    const uint32_t type =
        v->animType >= 0 && uint32_t(v->animType) < kCharAnimTypeCount ? uint32_t(v->animType) : kCharAnimNone;
    const uint32_t flags = type != kCharAnimNone ? CharAnimTypeGet(type).playFlags : 0u;
    // Without the restart flag the model keeps playing what it has, and only the events below are
    // renewed.
    if ((v->viewFlags & kCharViewRestartSequence) && v->sequenceIndex != -1 && v->model != HModel::None)
        ModelPlaySequenceIndex(v->model, uint32_t(v->sequenceIndex), flags | ((v->flags & kAvFlagDrawn) ? 0u : 2u));
    // Play flag 4 marks a type that does not loop. Clearing the looping bit lets the same index
    // start over the next time it is chosen.
    if (flags & 4)
        v->animState &= ~kCharAnimLooping;
    else
        v->animState |= kCharAnimLooping;
    // The previous end event goes before a new one is scheduled; otherwise a stale end could chain
    // from a type that is no longer playing.
    AvCharCancelEvents(v, 3);
    if (v->animState & kCharAnimFootstepsPending) AvCharCancelEvents(v, 10);
    if (MattersForFootsteps(v)) {
        // Key events 2 and 6 become the two footsteps, told apart by the values 0 and 1.
        ScheduleKeyEvent(v, 2, 10, 0);
        ScheduleKeyEvent(v, 6, 10, 1);
    }
    const float speed = v->animSpeed > 0.0f ? v->animSpeed : 1.0f;
    // The event carries the type it was scheduled for. A 2 s sequence at speed 4 ends after 0.5 s.
    AvCharScheduleEvent(v, v->sequenceDuration / speed, 3, type, 0);
    v->viewFlags &= ~(kCharViewRestartSequence | kCharViewNewSequence);
}

void AvCharSequenceEnded(CAgentViewChar* v, uint32_t type) {
    switch (type) {
    case 0:
    case 1:
    case 2:
        AvCharPlayTypeLookedUp(v, type);
        return;
    // While combat-ready, five draws in eight go to fidget 7 and three repeat idle 3. Once the
    // stance has lapsed, the ordinary idle choice takes over.
    case 3:
        if (v->viewFlags & kCharViewCombatReady)
            AvCharPlayTypeLookedUp(v, RandomGet() % 8 < 5 ? 7 : 3);
        else
            AvCharPlayIdle(v);
        return;
    case 4:
    case 5:
    case 6:
    case 7:
        // Each fidget sits four above its idle: 4 returns to 0, 5 to 1, 6 to 2 and 7 to 3.
        AvCharPlayTypeLookedUp(v, type - 4);
        return;
    case 12:
    case 59:
    case 58:
        AvCharPlayIdle(v);
        return;
    case 13:
    case 60:
        // The stored id and index are replayed rather than looked up, because an emote or
        // cinematic was named explicitly and the animation set may not list it under this type.
        AvCharPlayType(v, type, v->sequenceId, v->sequenceIndex, 0.0f);
        return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
        // Only the sequence is renewed here; type and state bits stay as they are. A new direction
        // or speed is not considered at this point.
        AvCharStartSequence(v, v->sequenceId, v->sequenceIndex, 0.0f);
        return;
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:
        AvCharPlayTypeLookedUp(v, type);
        return;
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 33:
    case 34:
    case 55:
        AvCharPlayTypeLookedUp(v, AvCharStandingType(v));
        return;
    case 56:
        // Lying follows the fall unless something above the knock-down took over.
        if (Priority(v) <= 0x201) AvCharPlayTypeLookedUp(v, 57);
        return;
    // Lying renews itself until something else is played, such as the rise scheduled by
    // AvCharKnockDown.
    case 57:
        AvCharPlayTypeLookedUp(v, 57);
        return;
    case 62:
        AvCharCallDyingEnded(v);
        return;
    default:
        if (type >= 41 && type <= 52) {
            // Combat-ready must be entered before the standing type is chosen, because
            // AvCharIdleType reads that flag to pick the combat idle.
            AvCharEnterCombatReady(v);
            AvCharPlayTypeLookedUp(v, AvCharStandingType(v));
        }
        return;
    }
}

// ---- Movement, idles and combat-ready ------------------------------------------------------------

uint32_t AvCharMovementType(CAgentViewChar* v) {
    const float vx = v->velocity.x, vy = v->velocity.y;
    const float sq = vx * vx + vy * vy;
    // The negated test sends NaN velocities down the standing path too. A view turning on the spot
    // gets a turn type; otherwise none tells the caller to choose an idle.
    if (!(sq > 0.0f)) {
        if (v->flags & kAvFlagTurnUp) return 31;
        if (v->flags & kAvFlagTurnDown) return 32;
        return kCharAnimNone;
    }
    const float len = std::sqrt(sq);
    const float nx = vx / len, ny = vy / len;
    const float fx = v->direction.x, fy = v->direction.y;
    // The dot product is compared with cosines, so the facing direction has to be of unit length.
    // The limits are cos 22.5° and cos 67.5°, which cut the circle into eight sectors of 45° each.
    const float d = nx * fx + ny * fy;
    uint32_t sector;
    if (d > 0.92388f) {
        sector = 0;
    } else if (d < -0.92388f) {
        sector = 4;
    } else {
        // Facing (1, 0) and moving (0, 200) gives d = 0 and a cross product of 1, hence sector 6.
        // The squared speed of 40000 is in the run range, so the type is 25.
        const bool side = ny * fx - fy * nx >= 0.0f;
        if (d > 0.382683f)
            sector = side ? 7 : 1;
        else if (d > -0.382683f)
            sector = side ? 6 : 2;
        else
            sector = side ? 5 : 3;
    }
    // The slowed status overrides the speed, so this test has to come first.
    if (v->copy.status & kCharStatusSlowed) return kSlowed[sector];
    // Only players have the fast row; other characters at the same speed use the run row.
    if (v->IsPlayer() && sq >= kFastSquared) return kFast[sector];
    if (sq >= kRunSquared) return (v->viewFlags & kCharViewCombatReady) ? kRunReady[sector] : kRun[sector];
    return kWalk[sector];
}

// The order matters: death outranks the status idles, and those outrank combat-ready. The last
// choices are random, so two calls on an unchanged view may return different types.
uint32_t AvCharIdleType(CAgentViewChar* v) {
    if (v->viewFlags & kCharViewDead) return 61;
    if (v->copy.status & kCharStatusIdle0) return 0;
    if (v->copy.status & kCharStatusIdle1) return 1;
    // Identity flag 0x8000 lets a character that is not combat-ready take the combat idles in one
    // draw out of four.
    if ((v->viewFlags & kCharViewCombatReady) ||
        ((AvCharIdentityWord(v->identity, kCharIdentityFlags) & 0x8000) && RandomGet() % 4 == 3))
        return RandomGet() % 8 < 5 ? 7 : 3;
    return 2;
}

uint32_t AvCharStandingType(CAgentViewChar* v) {
    if (v->viewFlags & kCharViewDead) return 61;
    const uint32_t moving = AvCharMovementType(v);
    return moving != kCharAnimNone ? moving : AvCharIdleType(v);
}

// The first call sets the stance and counts the engagement; later calls only push back its expiry,
// so the stance lasts four seconds from the latest call.
void AvCharEnterCombatReady(CAgentViewChar* v) {
    if (v->agentId == 0) return;
    if (!(v->viewFlags & kCharViewCombatReady)) {
        v->viewFlags |= kCharViewCombatReady;
        if (v->viewFlags & kCharViewOfInterest) AgentViewEngage();
        // Only the plain idle and its fidget switch at once. Other types play on, and the stance
        // shows when they end and choose an idle.
        if (v->animType == 2 || v->animType == 6) AvCharPlayTypeLookedUp(v, 3);
    } else {
        AvCharCancelEvent(v, 1);
    }
    AvCharScheduleEvent(v, kCombatReadySeconds, 1, 0, 0);
}

// With play 0 only the flag and the engagement count are undone; the pending event 1 and the
// current animation are left to the caller.
void AvCharLeaveCombatReady(CAgentViewChar* v, uint32_t play) {
    if (!(v->viewFlags & kCharViewCombatReady)) return;
    v->viewFlags &= ~kCharViewCombatReady;
    // A view whose interest changed while combat-ready was never counted: nothing to take back.
    if ((v->viewFlags & kCharViewOfInterest) && AgentViewAnyEngaged()) AgentViewDisengage();
    if (!play) return;
    AvCharCancelEvent(v, 1);
    // This mirrors entering: only the combat idle and its fidget are replaced.
    if (v->animType == 3 || v->animType == 7) AvCharPlayTypeLookedUp(v, 2);
}

void AvCharLeaveCombatReady(CAgentViewChar* v) {
    AvCharLeaveCombatReady(v, 1);
}

// ---- Fidgets -----------------------------------------------------------------------------------

void AvCharScheduleFidget(CAgentViewChar* v) {
    if (v->agentId == 0) return;
    // Cancelling first keeps at most one fidget pending. It also comes before the cinematic test,
    // so scheduling during a cinematic removes the pending fidget.
    AvCharCancelEvent(v, 9);
    if (AgentClientIsCinematicRunning()) return;
    float delay;
    if (v->IsPlayer())
        delay = RandomFloatRange(5.0f, 20.0f);
    else if (AvCharIdentityWord(v->identity, kCharIdentityFlags) & 0x200)
        delay = RandomFloatRange(60.0f, 400.0f);
    else
        delay = RandomFloatRange(5.0f, 15.0f);
    AvCharScheduleEvent(v, delay, 9, 0, 0);
}

// Only the idles 0, 1 and 2 fidget from here; the combat idle picks its fidget when its sequence
// ends. A view doing something else merely waits for the next turn. During a cinematic the
// function returns without scheduling another.
void AvCharFidget(CAgentViewChar* v) {
    if (AgentClientIsCinematicRunning()) return;
    switch (v->animType) {
    case 1:
        AvCharPlayTypeLookedUp(v, 5);
        break;
    case 0:
        AvCharPlayTypeLookedUp(v, 4);
        break;
    case 2: {
        CCharAnimSet* set = v->AnimSet();
        // The set's own fidgets need both identity flag 0x200 and a list that is not empty, which
        // must hold before RandomFidget is asked for one.
        const bool own =
            (AvCharIdentityWord(v->identity, kCharIdentityFlags) & 0x200) && set && set->FidgetIds().Count() != 0;
        if (!own) {
            AvCharPlayTypeLookedUp(v, 6);
            break;
        }
        const uint32_t id = set->RandomFidget();
        const int32_t index = Variant(v, id, 0);
        if (index < 0) {
            // The set promised a fidget the model does not have (content): the idle plays.
            LogPrintfA(2, "Character %u: fidget sequence %08X missing", unsigned(v->agentId), unsigned(id));
            AvCharPlayIdle(v);
        } else {
            // Type 12 returns to an idle when it ends, so a fidget given by id needs no type of
            // its own.
            AvCharPlayType(v, 12, id, index, 0.0f);
        }
        break;
    }
    default:
        break;
    }
    // Every path through the switch reaches this line, and that keeps the fidgets coming.
    AvCharScheduleFidget(v);
}

// ---- Emotes and gestures -------------------------------------------------------------------------

void AvCharEmote(CAgentViewChar* v, uint32_t sequenceId, uint32_t flags, uint32_t variant) {
    // Anything with a priority above 0x20 keeps playing and the emote is dropped, with no effect
    // shown or hidden.
    if (Priority(v) > 0x20) return;
    uint32_t type = 12;
    bool restart = true;
    // Flag 0x10 asks for the held emote, type 13, which repeats until replaced. Together with 0x8,
    // a repeated request for the one already playing changes nothing.
    if (flags & 0x10) {
        type = 13;
        if ((flags & 0x8) && v->animType == 13 && v->sequenceId == sequenceId) return;
    }
    if (!(flags & 0x8) && (v->viewFlags & kCharViewProfessionGhost)) AvCharHideProfessionEffect(v);
    // Professions 7 and 8 need flag 0x2 and professions 9 and 10 need flag 0x4. Profession 7 with
    // only 0x4, for example, falls back to the plain emote and shows no effect.
    if (sequenceId == kProfessionEmote) {
        const uint32_t profession = Profession(v);
        const bool ghost = (profession == 7 || profession == 8) && (flags & 0x2);
        const bool effect = (profession == 9 || profession == 10) && (flags & 0x4);
        if (ghost || effect)
            AvCharShowProfessionEffect(v);
        else
            sequenceId = kPlainEmote;
    } else if (flags & 0x1) {
        AvCharShowProfessionEffect(v);
    }
    const int32_t index = Variant(v, sequenceId, variant);
    if (index < 0) {
        AvCharPlayTypeLookedUp(v, AvCharStandingType(v));
        return;
    }
    // AvCharStartSequence would let a looping sequence with the same index run on, so the bit has
    // to be cleared before the play call.
    if (restart && index == v->sequenceIndex) v->animState &= ~kCharAnimLooping; // starts again
    AvCharPlayType(v, type, sequenceId, index, 0.0f);
}

void AvCharProfessionGesture(CAgentViewChar* v, uint32_t modelChoice) {
    const uint32_t* r = AgentClientGetIdentityRecord(v->identity);
    // A missing identity record counts as field value 0 and so selects the second table.
    const uint32_t field6 = r ? AgentClientUnpackAppearanceField(6, r[kCharIdentityAppearance]) : 0;
    const uint32_t profession = Profession(v);
    uint32_t id;
    if (field6 == 1) {
        switch (profession) {
        case 3:
            id = 0x4EF90442;
            break;
        case 4:
            id = 0x352AB742;
            break;
        case 5:
            id = 0x4FA342D5;
            break;
        case 6:
            id = 0x51A96BB6;
            break;
        case 7:
        case 8:
            id = 0x3730E015;
            break;
        case 9:
            id = 0xD18C4B39;
            break;
        case 10:
            id = 0xD559E6F2;
            break;
        case 1:
        case 2:
            id = 0x3730E013;
            break;
        default:
            id = 0x3730E023;
            break;
        }
    } else {
        switch (profession) {
        case 1:
            id = 0x3730E023;
            break;
        case 3:
            id = 0x51A96BA6;
            break;
        case 5:
        case 7:
            id = 0x352AB742;
            break;
        case 8:
            id = 0x3730E015;
            break;
        case 9:
            id = 0xD18C4B3A;
            break;
        case 10:
            id = 0xD559E6F2;
            break;
        case 2:
        case 4:
        case 6:
            id = 0x3730E013;
            break;
        default:
            id = 0x3730E023;
            break;
        }
    }
    // The model is attached below even if the character has no such sequence; choice 0 attaches
    // none.
    const int32_t index = Variant(v, id, 0);
    if (index >= 0) AvCharPlayType(v, 12, id, index, 0.0f);
    if (modelChoice == 1)
        AttachGestureModel(v, 352171);
    else if (modelChoice > 1)
        AttachGestureModel(v, 352174);
}

void AvCharGesture(CAgentViewChar* v, uint32_t kind, uint32_t sequenceId, uint32_t modelChoice) {
    const int32_t index = Variant(v, sequenceId, 0);
    if (index >= 0) AvCharPlayType(v, 12, sequenceId, index, 0.0f);
    if (kind == 7) {
        static const FileId kFiles[5] = {143808, 143811, 151825, 157995, 345363};
        // The signed cast lets choices below 3 go negative and clamp to the first file instead of
        // wrapping to a huge index. Each entry covers three choices: 10 gives (10 - 3) / 3 = 2,
        // and 15 or more gives the last one.
        int32_t i = (int32_t(modelChoice) - 3) / 3;
        if (i < 0) i = 0;
        if (i > 4) i = 4;
        AttachGestureModel(v, kFiles[i]);
    } else {
        static const FileId kFiles[12] = {344776, 344787, 344798, 344801, 344804, 344807,
                                          344810, 344813, 344816, 344819, 344822, 344825};
        // Choices count from 1 here; 0 is taken as 1 and anything above 12 as 12.
        uint32_t i = modelChoice < 1 ? 1 : (modelChoice > 12 ? 12 : modelChoice);
        AttachGestureModel(v, kFiles[i - 1]);
    }
}

// ---- Hits and knock-downs ----------------------------------------------------------------------

void AvCharHitReaction(CAgentViewChar* v, uint32_t impactFlags) {
    // A reaction is played straight on the model and not through AvCharPlayType, so the current
    // type, its state bits and its end event carry on undisturbed. Characters that are dead or
    // knocked down show none.
    if ((v->animState & kCharAnimKnockedDown) || (v->viewFlags & kCharViewDead) || v->model == HModel::None) return;
    uint32_t id;
    int32_t index;
    if (!LookUp(v, (v->copy.status & kCharStatusIdle0) ? 54 : 53, &id, &index)) return;
    const bool heavy = (impactFlags & 0x1) != 0;
    // A heavy hit gets x + y = 0.4 and a light one 0.25.
    const float w = heavy ? 0.8f : 0.5f, y = heavy ? 0.1f : 0.05f, x = heavy ? 0.3f : 0.2f;
    ModelPlayTimedSequence(v->model, uint32_t(index), 0.0f, x + y, y, x, w);
}

// The whole knock-down fits in the given seconds: fall (56), lying (57) for what is left over,
// then rise (58). With 5 s, a fall of 1.5 s and a rise of 1 s, the character lies from 1.5 s and
// starts to rise at 4 s.
void AvCharKnockDown(CAgentViewChar* v, float seconds) {
    if (Priority(v) > 0x201) return;
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) {
        LogPrintfA(2, "Character %u: knock-down of %g seconds ignored", unsigned(v->agentId), double(seconds));
        return;
    }
    uint32_t id56, id58;
    int32_t i56, i58;
    const uint32_t has56 = LookUp(v, 56, &id56, &i56);
    const uint32_t has58 = LookUp(v, 58, &id58, &i58);
    // Without both sequences the fall cannot be staged, so type 58 alone is played over the whole
    // time, even if it has no sequence either.
    if (!has56 || !has58) {
        AvCharPlayType(v, 58, id58, i58, seconds);
        return;
    }
    float t56 = Duration(v, i56), t58 = Duration(v, i58);
    // When the time is too short, both parts shrink alike and no lying remains: 1.5 s and 1 s in 2
    // s give k = 0.8, so 1.2 s and 0.8 s.
    if (t56 + t58 > seconds) {
        const float k = seconds / (t56 + t58);
        t56 *= k;
        t58 *= k;
    }
    // A character already down does not fall again; only its pending rise is moved to the new
    // time.
    if (!((v->animType == 56 || v->animType == 57) && (v->animState & kCharAnimKnockedDown)))
        AvCharPlayType(v, 56, id56, i56, t56);
    else
        AvCharCancelEvent(v, 19);
    // The event carries the scaled rise time as the bits of a float, because event values are
    // integer words.
    AvCharScheduleEvent(v, seconds - t58, 19, AvCharFloatWord(t58), 0);
}

void AvCharKnockDownRise(CAgentViewChar* v, float riseSeconds) {
    // A rise that comes after the character has left the knocked-down state, or while something
    // stronger plays, does nothing.
    if (!(v->animState & kCharAnimKnockedDown) || Priority(v) > 0x201) return;
    uint32_t id;
    int32_t index;
    if (LookUp(v, 58, &id, &index))
        AvCharPlayType(v, 58, id, index, riseSeconds);
    else
        AvCharPlayIdle(v);
}

// ---- Cinematics --------------------------------------------------------------------------------

int32_t AvCharPlayCinematic(CAgentViewChar* v, uint32_t sequenceId, uint32_t loop, uint32_t variant) {
    // Returns 0x300 when something stronger is playing, -1 when the model lacks the sequence, and
    // 0 when it was started.
    if (Priority(v) > 0x300) return 0x300;
    const int32_t index = Variant(v, sequenceId, variant);
    if (index < 0) return -1;
    AvCharPlayType(v, loop ? 60 : 59, sequenceId, index, 0.0f);
    return 0;
}

void AvCharStopCinematic(CAgentViewChar* v) {
    // Only the looping type needs stopping; the single one, 59, goes back to an idle by itself at
    // its end.
    if (v->animType == 60) AvCharPlayTypeLookedUp(v, AvCharStandingType(v));
}

// Overlays run on the model beside the chosen type and leave the view's animation state alone.
// Nothing is remembered here, so a call made while there is no model is lost.
void AvCharOverlayPlay(CAgentViewChar* v, uint32_t sequenceId, uint32_t once) {
    if (v->model != HModel::None) ModelPlayDeformer(v->model, sequenceId, 1.0f, once ? 4u : 12u);
}

void AvCharOverlayStop(CAgentViewChar* v, uint32_t sequenceId) {
    if (v->model != HModel::None) ModelStopDeformer(v->model, sequenceId);
}

void AvCharOverlaySet(CAgentViewChar* v, uint32_t sequenceId, float value) {
    if (v->model != HModel::None) ModelSetDeformerPosition(v->model, sequenceId, value);
}
