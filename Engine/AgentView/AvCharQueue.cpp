// AvChar: the character's action and effect queues. The character client reports what a
// character does (actions) and what happens to it (effects) as they arrive; each view plays
// its actions in order and in step with its animations, and applies each effect when the
// action it is tied to reaches its moment (the impact, release, result or projectile events of
// the timed events), or on the next update when it is tied to nothing. Every queued action is
// also in one global list in arrival order, which the deferred calls and the congestion test
// read.
// Reports that cannot be played (unknown kinds, values out of range) are logged and dropped.
// Threads: main thread only; no lock.
#include "Engine/AgentView/AvChar.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Const/ConstEffect.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Frames/FrApi.h"

#include <cmath>
#include <cstddef>
#include <cstring>

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

// One pass plays at most this many actions of a view; the rest go on at the next update.
constexpr uint32_t kActionsPerPass = 500;
// A held queue waiting longer than this is released.
constexpr float kHoldLimit = 6.0f;
// A queue whose oldest action is this late plays in catch-up mode down to the second limit.
constexpr float kCatchUpFrom = 2.0f;
// Lower than the starting limit on purpose: a queue whose oldest action is 2.5 late is worked down
// until the oldest is less than 0.05 late, not just to below 2, so a queue near the limit does not
// slip in and out of catch-up.
constexpr float kCatchUpTo = 0.05f;
// Global congestion: the oldest action this old once the clock has passed the start limit.
constexpr float kCongestionAge = 5.0f;
constexpr float kCongestionStart = 30.0f;
// Flushing gives up after this many passes over the events and the queue.
constexpr uint32_t kFlushPasses = 100;
constexpr uint32_t kNotifyBarChange = 0x10000024;
constexpr uint32_t kNotifyCancelled = 0x10000026;
constexpr uint32_t kNotifyMark = 0x1000000A;
constexpr uint32_t kNotifyShake = 0x10000072;
// Stands for no tie in QueueState, and for the kind of a missing action when an untied effect is
// applied.
constexpr uint32_t kTieNone = 0xFFFFFFFFu;
constexpr FileId kNoticeFile = 22223;
constexpr FileId kLevelUpFile = 9190;
constexpr FileId kHealFile = 9185;
constexpr FileId kHurtFile = 9182;

// State shared by all views. The tie names a kind and an agent rather than an action, so it holds
// no pointer that could outlive a freed action; AvCharQueueEffect searches for the action each
// time.
struct QueueState {
    // Threaded through its own link in ActionChar, so an action can be in this list and in a list
    // of its view at the same time.
    List<ActionChar> global{uint32_t(offsetof(ActionChar, globalLink))};
    uint32_t tieKind = kTieNone;
    // Agent 0 is the template and a valid target, so whether a tie exists is told by tieKind
    // alone.
    AgentId tieAgent = 0;
    // Set by AvCharSetFollowUp and used up by the next attack or instant skill queued, whichever
    // character that belongs to.
    uint32_t followUp = 0;
    // Filled when an action of kind 24 plays and taken by AvCharTakePendingActivation, which
    // zeroes it; a cancel or an interrupt also zeroes it.
    float pendingActivation = 0.0f;
    uint32_t runningDeferred = 0;
};
QueueState& Q() {
    static QueueState s;
    return s;
}

float Now() {
    return float(AgentTriggerGetClock());
}

uintptr_t Word(uint32_t v) {
    return uintptr_t(v);
}

void Broadcast3(uint32_t code, uintptr_t a, uintptr_t b, uintptr_t c) {
    // The record is on this stack frame, so the pointer handed on is good only until this function
    // returns.
    uintptr_t record[3] = {a, b, c};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0);
}

// The skill activity notices (executed, interrupted) are read as records of 32-bit words
// {agent, skill}, as the warm-up notice is (AvCharTimed.cpp), not of pointer-sized ones.
void BroadcastSkillNotice(uint32_t code, const CAgentViewChar* v) {
    const uint32_t record[2] = {uint32_t(v->agentId), uint32_t(v->lastSkill)};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0);
}

// The view of an agent (the template for 0), or null.
CAgentViewChar* ViewOf(AgentId id) {
    if (id == 0) return AvCharTemplate();
    CAgentView* v = AgentViewFindCharacter(id);
    return v ? static_cast<CAgentViewChar*>(v) : nullptr;
}

bool IsControlled(const CAgentViewChar* v) {
    return v && (v->viewFlags & kCharViewControlled);
}

// The kind's effect on the tie target when it is queued: 1 becomes the target, 0 clears it,
// 2 leaves it.
uint32_t TieRule(uint32_t kind) {
    // The kinds that become the target are those whose effects are applied when their moment
    // comes. Leaving the tie alone matters for reports that arrive in between: after kinds 0 and
    // then 2, a following effect still looks for the action of kind 0, while an emote (kind 5) in
    // that place would leave the effect untied.
    switch (kind) {
    case 0:
    case 1:
    case 11:
    case 12:
    case 17:
    case 18:
    case 22:
        return 1;
    case 2:
    case 19:
    case 23:
    case 24:
        return 2;
    default:
        return 0;
    }
}

void SetTie(CAgentViewChar* v, uint32_t kind) {
    switch (TieRule(kind)) {
    case 1:
        Q().tieKind = kind;
        Q().tieAgent = v->agentId;
        break;
    case 0:
        Q().tieKind = kTieNone;
        Q().tieAgent = 0;
        break;
    default:
        break;
    }
}

// Runs the deferred calls at the front of the global list (before the first other action).
void RunDeferred() {
    QueueState& q = Q();
    // The flag stops recursion: a callback that finishes an action comes back here through Finish,
    // and the outer loop, which reads the front afresh each time, picks up whatever has become
    // due.
    if (q.runningDeferred) return; // a deferred call queuing more: the outer loop goes on
    q.runningDeferred = 1;
    while (ActionChar* a = q.global.First()) {
        // The first action that is not a deferred call ends the run, which is what keeps a call
        // behind everything reported before it.
        if (a->kind != kActionDeferredCall) break;
        AvCharDeferredProc proc = nullptr;
        // The callback is copied out and its record freed before the call, because the callback
        // may itself queue, finish or defer and so change the list and the pool.
        std::memcpy(&proc, a->p, sizeof(proc));
        ActionCharFree(a);
        if (proc) proc();
    }
    q.runningDeferred = 0;
}

// An action is done: its effects are untied (they stay queued), it goes back to the pool and
// the deferred calls now at the front run.
void Finish(ActionChar* a) {
    // Freeing must come first: while the action is still at the front of the global list, the
    // deferred calls behind it cannot run. The action must not be touched after this call.
    ActionCharFree(a);
    RunDeferred();
}

void ClearSkill(CAgentViewChar* v) {
    v->lastSkill = 0;
    v->projectileFlags = 0;
}

// The pending event of the kind that held actions join, created now when missing.
CTrigger* EventToJoin(CAgentViewChar* v, uint32_t kind, uint32_t value, bool matchValue) {
    // Events that have fired are passed over, since an action joined to one would hang on an event
    // that is already ending. With matchValue the value must agree too, which keeps impacts of
    // different projectiles on separate events.
    for (CTrigger* t = v->timedEvents.First(); t; t = v->timedEvents.Next(t))
        if (t->kind == kind && !t->fired && (!matchValue || t->value == value)) return t;
    return AvCharScheduleEvent(v, 0.0f, kind, value, 0);
}

void Hold(CAgentViewChar* v, ActionChar* a, CTrigger* t) {
    // Leaves the waiting queue for the in-progress list, and hangs on the event as well so that
    // the event's handler finds it. It keeps its place in the global list, so deferred calls
    // behind it go on waiting.
    v->actionQueue.Remove(a);
    v->actionsInProgress.InsertTail(a);
    t->attached.InsertTail(a);
}

// Kinds 0, 11, 17, 22 (impact or release) and 1, 18 (result) join the held action.
void Join(CAgentViewChar* v, ActionChar* a) {
    uint32_t kind;
    switch (a->kind) {
    case 0:
    case 17:
        kind = 8;
        break;
    case 11:
    case 22:
        kind = 6;
        break;
    default:
        kind = 7;
        break;
    }
    Hold(v, a, EventToJoin(v, kind, 0, false));
    AvCharEnterCombatReady(v);
    // From here PlayQueue lets through only joining kinds. The hold ends in AvCharHeldRelease or
    // AvCharHeldResult; AvCharHeldImpact keeps it, because it merely passes the actions on to the
    // release event. The time limit in AvCharPlayActions and the flush can end it as well.
    v->animState |= kCharAnimHold;
}

bool Joins(uint32_t kind) {
    // Must name the same kinds that Run hands to Join. Kind 12 is held too but sets no hold and is
    // not listed, so it waits behind a hold like an ordinary action.
    return kind == 0 || kind == 11 || kind == 17 || kind == 22 || kind == 1 || kind == 18;
}

void AttachNotice(CAgentViewChar* v) {
    IAgentView::PendingGhost* p = AvCharPending(v, kNoticeFile, 0.0f, 0, kPendingAttach);
    if (IsControlled(v)) p->modelFlags = 8;
    AvCharPendingSubmit(p);
}

// Cancel (kind 2) and cancel with notice (kind 19).
void Cancel(CAgentViewChar* v, ActionChar* a, bool notice) {
    AvCharDetachSlot(v, 0, 0);
    AvCharResetPendingActivation();
    if (v->animState & kCharAnimContinuationPending) AvCharCancelEvent(v, 4);
    for (uint32_t kind : {2u, 18u, 8u, 6u, 7u}) AvCharCancelEvent(v, kind);
    const int32_t t = v->animType;
    // Only the listed animation types are broken off to standing: 45 for the cancel with notice,
    // 35 and 41 to 44 for the plain one. A character already playing something else is left to it.
    if (notice ? t == 45 : (t == 35 || (t >= 41 && t <= 44))) AvCharPlayType(v, AvCharStandingType(v));
    if (notice) {
        AttachNotice(v);
        // Reads lastSkill from the view, so it has to come before ClearSkill below.
        BroadcastSkillNotice(kNotifyCancelled, v);
    }
    Finish(a);
    ClearSkill(v);
}

void Interrupt(CAgentViewChar* v, ActionChar* a) {
    AvCharResetPendingActivation();
    if (v->animState & kCharAnimCastLoopPending) AvCharCancelEvent(v, 5);
    AvCharCancelEvent(v, 6);
    if (v->animState & kCharAnimCasting) AvCharPlayType(v, AvCharStandingType(v));
    AttachNotice(v);
    AgentSoundPlayInterrupt(0, v->position, IsControlled(v) ? 1 : 0);
    BroadcastSkillNotice(kNotifyCancelled, v);
    Finish(a);
    ClearSkill(v);
}

void TargetCombatReady(AgentId target) {
    // Without this test agent 0 would resolve to the template in ViewOf.
    if (target == 0) return;
    if (CAgentViewChar* t = ViewOf(target)) AvCharEnterCombatReady(t);
}

// Plays one action (joining kinds set the hold: the caller then takes only joining actions).
void Run(CAgentViewChar* v, ActionChar* a) {
    switch (a->kind) {
    case 0:
    case 1:
    case 11:
    case 17:
    case 18:
    case 22:
        Join(v, a);
        return;
    case 2:
        Cancel(v, a, false);
        return;
    case 3: {
        const AgentId target = a->p[0];
        AvCharAttack(v, a);
        TargetCombatReady(target);
        Finish(a);
        return;
    }
    case 5:
        AvCharEmote(v, a->p[0], a->p[1], a->p[2]);
        Finish(a);
        return;
    case 6:
        AvCharProfessionGesture(v, a->p[1]);
        Finish(a);
        return;
    case 7:
    case 8:
        AvCharGesture(v, a->kind, a->p[0], a->p[1]);
        Finish(a);
        return;
    case 9:
        AvCharEquip(v, a->p[0], a->p[1]);
        Finish(a);
        return;
    case 12: {
        const uint32_t projectile = a->p[0];
        // Joins the pending event of this very projectile, or a new one with no delay if there is
        // none. The action is then taken out of the global list, so that waiting for the
        // projectile neither blocks deferred calls nor counts as congestion. The link is set up
        // again for the later free, and the deferred calls run because this action may have been
        // the one at the front.
        CTrigger* t = EventToJoin(v, 14, projectile, true);
        Hold(v, a, t);
        ListCore::Unlink(&a->globalLink);
        ListCore::InitElementLink(&a->globalLink, uint32_t(offsetof(ActionChar, globalLink)));
        RunDeferred();
        return;
    }
    case 13:
        // The animation gives way only to a current type of lower priority, but the event of kind
        // 16 is scheduled in either case.
        if (AvCharTypePriority(uint32_t(v->animType)) < 0x50) AvCharPlayType(v, 33);
        AvCharScheduleAtKey(v, 16);
        Finish(a);
        return;
    case 15:
        if (const HComposite own =
                v->ownComposite != HCompositePlayer{} ? CompositeOfPlayer(v->ownComposite) : v->ownMonster;
            own != HComposite{})
            CompositeSetGeometryFromAgent(own, v->agentId);
        Finish(a);
        return;
    case 19:
        Cancel(v, a, true);
        return;
    case 20:
        if (AvCharTypePriority(uint32_t(v->animType)) <= 0x110) AvCharPlayType(v, 40);
        Finish(a);
        return;
    case 21:
        AvCharInstantSkill(v, a);
        Finish(a);
        return;
    case 23:
        Interrupt(v, a);
        return;
    case 24:
        Q().pendingActivation = AvCharWordFloat(a->p[0]);
        Finish(a);
        return;
    case 25:
        AvCharCastSkill(v, a);
        Finish(a);
        return;
    case 27:
        AvCharUnequip(v, a->p[0]);
        Finish(a);
        return;
    default:
        // An unknown kind is still finished, since an action left at the front would stop the
        // queue for good.
        LogPrintfA(2, "Character %u: action of kind %u dropped", unsigned(v->agentId), unsigned(a->kind));
        Finish(a);
        return;
    }
}

// Plays the queue once: at most kActionsPerPass actions; under the hold only joining ones.
void PlayQueue(CAgentViewChar* v) {
    for (uint32_t n = 0; n < kActionsPerPass; ++n) {
        // The front is read again on every turn, because Run always takes the action off the
        // queue, by finishing it or by holding it, and may queue others. A new case in Run must do
        // one of the two, or the same action plays until the pass limit.
        ActionChar* a = v->actionQueue.First();
        if (!a) return;
        // The order is kept even under the hold: a non-joining action at the front also keeps back
        // the joining ones behind it.
        if ((v->animState & kCharAnimHold) && !Joins(a->kind)) return;
        Run(v, a);
    }
}

// Fires the pending events of the view (at most those pending when it starts). With the flush
// rule only the events whose row says fire are fired; the others are cancelled when `cancel`
// is set, else left pending.
void FireEvents(CAgentViewChar* v, bool flush, bool cancel = true) {
    // Counted once at the start, so events scheduled by those that fire wait for the next call and
    // cannot keep this loop going.
    uint32_t n = v->timedEvents.CountSlow();
    while (n-- > 0) {
        CTrigger* t = v->timedEvents.First();
        if (!t) return;
        if (t->fired) { // firing now: its own loop ends it
            v->timedEvents.Remove(t);
            continue;
        }
        if (!flush || AvCharEventFiresOnFlush(t->kind)) {
            v->OnTrigger(t); // takes it out of the view's list
            AgentTriggerCancel(t);
        } else if (!cancel) {
            // Left pending: moved behind the others so that the count reaches the rest.
            v->timedEvents.Remove(t);
            v->timedEvents.InsertTail(t);
        } else {
            const uint32_t kind = t->kind;
            // Held actions are finished with their effects, never lost.
            while (ActionChar* a = t->attached.First()) {
                // Taken off the event before its effects are applied and it is freed, so the loop
                // can read the next one from the front.
                t->attached.Remove(a);
                AvCharApplyTiedEffects(a);
                Finish(a);
            }
            AgentTriggerCancel(t);
            // The bits of the kind are shared by its events, so they are cleared only when the
            // last one of that kind is gone.
            if (!AvCharFindEvent(v, kind)) AvCharClearEventBits(v, kind);
        }
    }
}

// ---- Effects -----------------------------------------------------------------------------------

void PlaceModel(CAgentViewChar* v, FileId file, CAgentViewChar* source) {
    IAgentView::PendingGhost* p = AvCharPending(v, file, 0.0f, 0, kPendingScaleByRadius | kPendingLinkToOwner);
    p->ghostFlags = (IsControlled(v) || IsControlled(source)) ? 4u : 0u;
    AvCharPendingSubmit(p);
}

CAgentViewChar* Attacker(const EffectChar* e) {
    // The attacker is known only through the tie: an untied effect, or one tied to an action of
    // the template, has none.
    if (!e->action || e->action->agent == 0) return nullptr;
    return ViewOf(e->action->agent);
}

void ShowHealthChange(CAgentViewChar* v, const EffectChar* e, uint32_t actionKind, uint32_t actionP1,
                      CAgentViewChar* attacker) {
    const uint32_t flags = e->p[4];
    float delta = AvCharWordFloat(e->p[1]);
    // Bit 0x2 leaves out the number, the flash and the combat stance. WriteRecord skips the record
    // for the same bit, so p[2] is 0 then.
    if (!(flags & 0x2)) {
        if (delta > 0.0f) delta = 0.0f; // logged when queued
        // p[2] is not part of the report: WriteRecord put there what the change of the record
        // returned when the effect was queued.
        AvCharCallShowDamage(v, e->p[0], delta, AvCharWordFloat(e->p[2]), e->p[3], flags & 0x1);
        AvCharHitFlash(v, 1);
        AvCharEnterCombatReady(v);
    }
    // The bigger the loss, the likelier the sound. With a random number even over 0 to 1, a loss
    // of 0.3 is heard 6 times in 10 and a loss of 0.5 or more practically always. The kind follows
    // the same value: 0.1 gives 2, 0.3 gives 3, 0.5 and above give 4; the limits themselves belong
    // to the stronger sound.
    if (delta != 0.0f && RandomFloat() < -2.0f * delta) {
        const uint32_t kind = delta > -0.25f ? 2 : (delta > -0.5f ? 3 : 4);
        AgentSoundPlayModelSlot(v->model, kind, v->position, IsControlled(v) ? 1 : 0);
    }
    if (!attacker) return;
    AvCharEnterCombatReady(attacker);
    const bool a = (attacker->viewFlags & kCharViewOfInterest) != 0;
    const bool b = (v->viewFlags & kCharViewOfInterest) != 0;
    // Reset when exactly one of the two is a view of interest; a hit between two such views, or
    // between two others, leaves the timer alone.
    if (a != b) AV_MODULE_CALL0(AgentMusicResetBattleTimer);
    // AvCharHeldImpact sets this bit when it has shown the impact at the strike, ahead of the
    // effect, so the same hit is not shown twice.
    if (flags & kCharHitImpactShown) return;
    uint32_t impact = flags;
    uint32_t kindArgument = 0;
    if (actionKind == kActionReleaseMark) impact |= 0x40000;
    if (actionKind == kActionProjectileImpact) {
        impact |= 0x80000;
        kindArgument = actionP1;
    }
    AvCharCallShowImpact(attacker, v->agentId, impact, kindArgument);
}

void ShowAttackResult(CAgentViewChar* v, const EffectChar* e, CAgentViewChar* attacker) {
    AvCharEnterCombatReady(v);
    if (attacker) AvCharEnterCombatReady(attacker);
    const uint32_t result = e->p[1];
    // The material of a body part struck, drawn as the hit sounds draw it.
    const uint32_t material = AvCharPartMaterial(v, AvCharRandomPart());
    AgentSoundPlayAttackResult(v->model, result ? 1 : 0, attacker ? attacker->weaponClass : 0, material, v->position,
                               (IsControlled(v) || IsControlled(attacker)) ? 1 : 0);
    if (result == 0) {
        // The test for 0 is needed because ViewOf would return the template for it.
        if (CAgentViewChar* other = ViewOf(e->p[0]); other && e->p[0] != 0) AvCharSpark(v, other, 1);
    }
    if (e->p[0] != 0 && e->p[0] == AgentViewGetPlayerAgent()) {
        static const uint32_t kTexts[] = {471, 473, 475, 476, 478};
        // Results 0 to 4 pick from the table and all higher ones share one text: 2 gives 475, 7
        // gives 480. The text appears only when the agent in p[0] is the player's.
        const uint32_t text = result < 5 ? kTexts[result] : 480;
        v->ReportEffect(text, 0xFFFFFF00u, 0, 0);
    }
}

void ShowBarChange(CAgentViewChar* v, const EffectChar* e) {
    const uint32_t bar = e->p[1];
    const float delta = AvCharWordFloat(e->p[2]);
    CAgentViewChar* source = ViewOf(e->p[0]);
    if (e->p[0] == 0) source = nullptr;
    // With bit 0x1 the number is hidden, and the bar itself is left alone as well, here and in
    // WriteRecord.
    const bool display = !(e->p[5] & 0x1);
    if (bar != 0) {
        if (delta > 0.0f) {
            if (display) AvCharCallShowDamage(v, e->p[0], delta, AvCharWordFloat(e->p[3]), e->p[4], 2);
            PlaceModel(v, kHealFile, source);
        } else if (delta < 0.0f) {
            AvCharEnterCombatReady(v);
            AvCharHitFlash(v, 1);
            if (display) AvCharCallShowDamage(v, e->p[0], delta, AvCharWordFloat(e->p[3]), e->p[4], 0);
            PlaceModel(v, kHurtFile, source);
        } else if (display) {
            AvCharCallShowDamage(v, e->p[0], delta, AvCharWordFloat(e->p[3]), e->p[4], 0);
        }
        return;
    }
    if (display) {
        // For bar 0 the copy catches up here with the record, which changed on arrival. The value
        // is first brought down to the cap and then moved by p[3], the amount that the change of
        // the record returned, not by the reported one.
        CharBar& b = v->copy.bars[0];
        if (b.value > b.cap) b.value = b.cap;
        b.value = CharBar::AddClamped(b.value, AvCharWordFloat(e->p[3]));
    }
    PlaceModel(v, kHealFile, source);
}

CharBar* CopyBar(CAgentViewChar* v, uint32_t bar) {
    // The view keeps two bars; any other index gives null, which the callers test.
    return bar < 2 ? &v->copy.bars[bar] : nullptr;
}

// Applies one effect that has left the queue (its words copied); `e` stays valid for the call.
void Apply(CAgentViewChar* v, EffectChar* e) {
    const uint32_t* p = e->p;
    // The tied action's kind and p[1] are read up front, with stand-by values for an effect that
    // has no action.
    const uint32_t actionKind = e->action ? e->action->kind : kTieNone;
    const uint32_t actionP1 = e->action ? e->action->p[1] : 0;
    CAgentViewChar* attacker = Attacker(e);
    switch (e->kind) {
    case kEffectAura:
        if (p[1]) {
            // The model is scaled to the character's size: a radius of 28 gives 2, a radius of 7
            // gives 0.5, and a missing radius gives 0.
            const float scale = v->bounds[1].radius > 0.0f ? v->bounds[1].radius / 14.0f : 0.0f;
            const ConstAuraRow* row = p[0] < kConstAuraCount ? ConstAuraGet(p[0]) : nullptr;
            if (!row) {
                LogPrintfA(2, "Character %u: aura %u has no row", unsigned(v->agentId), unsigned(p[0]));
                return;
            }
            AvCharAttach(v, 1, p[0], row->file, scale, 0);
        } else {
            AvCharDetach(v, 1, p[0]);
        }
        return;
    case kEffectShake: {
        uintptr_t record[3] = {uintptr_t(AvCharFloatWord(16.0f)), uintptr_t(AvCharFloatWord(0.25f)), Word(v->agentId)};
        FrameBroadcast(kNotifyShake, reinterpret_cast<intptr_t>(record), 0);
        return;
    }
    case kEffectHealthChange:
        ShowHealthChange(v, e, actionKind, actionP1, attacker);
        return;
    case kEffectMarkValue:
        v->markValue = uint8_t(p[0]);
        Broadcast3(kNotifyMark, Word(v->agentId), Word(p[0]), 0);
        return;
    case kEffectNumber: {
        const CodedString text = TextEncodeParams(1149, uint32_t(kTextParamNum1), p[0], uint32_t(kTextParamEnd));
        v->ReportNumber(2, text, nullptr, 0xFF00FF00u, 0);
        return;
    }
    case kEffectColouredNumber: {
        static const Color32 kColours[] = {0xFF0000FFu, 0xFFFF0000u, 0xFFFADC46u, 0xFF7D6E96u};
        const Color32 c = p[1] < 4 ? kColours[p[1]] : 0xFFFFFFFFu;
        const CodedString text = TextEncodeParams(1150, uint32_t(kTextParamNum1), p[0], uint32_t(kTextParamEnd));
        v->ReportNumber(2, text, nullptr, c, 0);
        return;
    }
    case kEffectLevelUp: {
        // The copy, which is what the view shows, changes only now; the record has had the new
        // level since the effect was queued.
        v->copy.level = uint8_t(p[0]);
        IAgentView::PendingGhost* g = AvCharPending(v, kLevelUpFile, 0.0f, 0, 0);
        g->ghostFlags = IsControlled(v) ? 5u : 1u;
        AvCharPendingSubmit(g);
        Broadcast3(kAvNotifyLevel, Word(v->agentId), Word(p[0]), 0);
        return;
    }
    case kEffectAttackResult:
        ShowAttackResult(v, e, attacker);
        return;
    case kEffectAllegiance:
        v->allegiance = uint8_t(p[0]);
        v->RefreshOverlay();
        v->floatingBarColour = AvCharNameColour(v);
        return;
    case kEffectModel:
        // An effect id without a file (logged by the lookup) places nothing.
        if (const FileId file = AvCharEffectFile(p[1])) AvCharAttach(v, 1, p[0], file, 0.0f, 0);
        return;
    case kEffectGround: {
        const FileId file = AvCharEffectFile(p[1]);
        if (!file) return;
        IAgentView::PendingGhost* g =
            AvCharPending(v, file, float((p[4] >> 16) & 0xFF), p[4] >> 24, kPendingAtPosition);
        const PathPos at{AvCharWordFloat(p[2]), AvCharWordFloat(p[3]), p[4] & 0xFFFF, 0};
        g->position = {at.x, at.y, AgentMapGetAltitude(at, 5.0f)};
        g->sequence = 0;
        AvCharPendingSubmit(g);
        return;
    }
    case kEffectBarChange:
        ShowBarChange(v, e);
        return;
    case kEffectBarCap:
        if (CharBar* b = CopyBar(v, p[0])) {
            b->cap = AvCharWordFloat(p[1]);
            b->capRate = AvCharWordFloat(p[2]);
        }
        return;
    case kEffectValue:
        v->ReportEvent(p[1], v->agentId, 0);
        return;
    case kEffectBarMaximum:
        if (CharBar* b = CopyBar(v, p[0])) {
            // For a dead character the maximum is replaced as it is, without Rescale. WriteRecord
            // makes the same choice from the record's status, which may already be ahead of the
            // copy's.
            if (v->copy.status & kCharStatusDead)
                b->maximum = p[1];
            else
                b->Rescale(p[1]);
            if (AgentViewMapInstanceType() == 0) b->value = 1.0f;
        }
        return;
    case kEffectBarRate:
        if (CharBar* b = CopyBar(v, p[0])) b->valueRate = AvCharWordFloat(p[1]);
        return;
    case kEffectEnergyChange:
        if (CharBar* b = CopyBar(v, p[0])) b->ChangeValue(AvCharWordFloat(p[1]));
        return;
    case kEffectStatusSet:
    case kEffectStatusChange:
        AvCharCallApplyStatus(v, p[0]);
        return;
    case kEffectKnockDown:
        AvCharKnockDown(v, AvCharWordFloat(p[0]));
        return;
    default:
        LogPrintfA(2, "Character %u: effect of kind %u dropped", unsigned(v->agentId), unsigned(e->kind));
        return;
    }
}

// Applies and frees the view's first effect.
void ApplyFirst(CAgentViewChar* v, EffectChar* e) {
    // Off the queue before it is applied, so whatever Apply sets off sees the queue without it. It
    // need not be the first: AvCharQueueGroundEffect passes an effect it has just put at the tail.
    v->effectQueue.Remove(e);
    Apply(v, e);
    EffectCharFree(e);
}

// Marks the last health change among `first` up to `last` (inclusive, in queue order) fatal
// when a dead status or a knock-down came before the end of the range.
template <class Next>
void MarkFatal(EffectChar* first, EffectChar* last, Next next) {
    // Only the last health change in the range can be the fatal one. With loss A, loss B and a
    // dead status, B is marked and A is not. The marking must be done before anything is applied,
    // since applying frees the effects.
    EffectChar* health = nullptr;
    bool fatal = false;
    for (EffectChar* e = first; e; e = next(e)) {
        if (e->kind == kEffectHealthChange) health = e;
        if ((e->kind == kEffectStatusChange && (e->p[0] & kCharStatusDead)) || e->kind == kEffectKnockDown)
            fatal = true;
        if (e == last) break;
    }
    if (health && fatal) health->p[4] |= kCharHitFatal;
}

// Applies the view's queue from its oldest effect up to and including `upTo`.
void ApplyUpTo(CAgentViewChar* v, EffectChar* upTo) {
    // Older effects of the same view go first even when they are tied to other actions. With an
    // untied E1, E2 tied elsewhere and E3 as upTo, all three are applied now, and E2 does not wait
    // for its own action. This keeps each view's effects in the order of arrival.
    MarkFatal(v->effectQueue.First(), upTo, [v](EffectChar* e) { return v->effectQueue.Next(e); });
    while (EffectChar* e = v->effectQueue.First()) {
        // Compared before the call, because ApplyFirst frees the effect.
        const bool last = e == upTo;
        ApplyFirst(v, e);
        if (last) return;
    }
}

// Reports the record words cannot carry: logged, 1 (dropped).
uint32_t Refused(CAgentViewChar* v, uint32_t kind, const uint32_t* p) {
    // WriteRecord uses these words as indexes into the record's two bars without a test of its
    // own, so this check has to come before it. Energy changes are accepted for bar 0 alone, the
    // only bar WriteRecord changes for them.
    const char* what = nullptr;
    uint32_t bar = 0;
    switch (kind) {
    case kEffectBarChange:
        bar = p[1];
        what = bar > 1 ? "bar change" : nullptr;
        break;
    case kEffectBarCap:
    case kEffectBarMaximum:
    case kEffectBarRate:
        bar = p[0];
        what = bar > 1 ? "bar setting" : nullptr;
        break;
    case kEffectEnergyChange:
        bar = p[0];
        what = bar != 0 ? "energy change" : nullptr;
        break;
    default:
        break;
    }
    if (!what) return 0;
    LogPrintfA(2, "Character %u: %s for bar %u dropped", unsigned(v->agentId), what, unsigned(bar));
    return 1;
}

// Records what a queued effect changes at once (the record holds the server's values).
void WriteRecord(CAgentViewChar* v, EffectChar* e) {
    // The template has no record. Its effects are still filled in, with the reported amount
    // standing in for the applied one.
    IAgentView::CCharData* r = v->agentId ? v->record : nullptr;
    uint32_t* p = e->p;
    switch (e->kind) {
    case kEffectHealthChange:
        if (p[4] & 0x2) {
            p[2] = 0;
            return;
        }
        if (AvCharWordFloat(p[1]) > 0.0f) {
            LogPrintfA(2, "Character %u: health gain reported as a loss; counted as 0", unsigned(v->agentId));
            p[1] = AvCharFloatWord(0.0f);
        }
        // What ChangeValue returns is kept in the effect, so the number shown later agrees with
        // what happened to the record even if the record has moved on by then.
        p[2] = AvCharFloatWord(r ? r->bars[1].ChangeValue(AvCharWordFloat(p[1])) : AvCharWordFloat(p[1]));
        return;
    case kEffectLevelUp:
        if (r) r->level = uint8_t(p[0]);
        return;
    case kEffectBarChange:
        if (p[5] & 0x1) {
            p[3] = p[2];
            return;
        }
        p[3] = AvCharFloatWord(r ? r->bars[p[1]].ChangeValue(AvCharWordFloat(p[2])) : AvCharWordFloat(p[2]));
        return;
    case kEffectBarCap:
    case kEffectBarMaximum:
    case kEffectBarRate:
        if (!r) return;
        if (e->kind == kEffectBarCap) {
            r->bars[p[0]].cap = AvCharWordFloat(p[1]);
            r->bars[p[0]].capRate = AvCharWordFloat(p[2]);
        } else if (e->kind == kEffectBarRate) {
            r->bars[p[0]].valueRate = AvCharWordFloat(p[1]);
        } else {
            CharBar& b = r->bars[p[0]];
            if (r->status & kCharStatusDead)
                b.maximum = p[1];
            else
                b.Rescale(p[1]);
            if (AgentViewMapInstanceType() == 0) b.value = 1.0f;
            // A copy that has no maximum yet takes this one at once rather than when the effect is
            // applied, so the bar has a size in the meantime.
            if (v->copy.bars[p[0]].maximum == 0) v->copy.bars[p[0]].maximum = p[1];
        }
        return;
    case kEffectEnergyChange:
        if (r) r->bars[0].ChangeValue(AvCharWordFloat(p[1]));
        return;
    case kEffectStatusSet:
        if (r) AvCharRecordSetStatus(v->agentId, p[0], 0);
        // The dead flag and the ground tilt follow a status that is set on arrival, with or
        // without a record; the copy's status waits for Apply.
        if (p[0] & kCharStatusDead) {
            v->viewFlags |= kCharViewDead;
            v->SetGroundTilt(true);
        } else {
            v->viewFlags &= ~kCharViewDead;
            v->SetGroundTilt(false);
        }
        return;
    case kEffectStatusChange:
        if (r) AvCharRecordChangeStatus(v->agentId, p[0], 0);
        return;
    default:
        return;
    }
}

} // namespace

// ---- Queueing ----------------------------------------------------------------------------------

ActionChar* AvCharQueueAction(CAgentViewChar* v, uint32_t kind) {
    // Returns the action with its words still to be filled by the caller, who then sets the tie.
    // The time stamp is what the hold limit, the catch-up and the congestion test measure from.
    ActionChar* a = ActionCharAlloc();
    a->kind = kind;
    a->agent = v->agentId;
    a->time = Now();
    v->actionQueue.InsertTail(a);
    Q().global.InsertTail(a);
    return a;
}

EffectChar* AvCharQueueEffect(CAgentViewChar* v, uint32_t kind) {
    EffectChar* e = EffectCharAlloc();
    e->kind = kind;
    e->agent = v->agentId;
    v->effectQueue.InsertTail(e);
    QueueState& q = Q();
    if (q.tieKind == kTieNone) return e;
    CAgentViewChar* tv = ViewOf(q.tieAgent);
    if (!tv) return e;
    // Searched from the tail, so the newest action of the kind wins. Only actions still waiting
    // are found: once the action has been held or finished, the effect stays untied and is applied
    // without it. The effect may belong to another view than the action, as when one character
    // strikes another.
    for (ActionChar* a = tv->actionQueue.Last(); a; a = tv->actionQueue.Prev(a)) {
        if (a->kind != q.tieKind) continue;
        a->effects.InsertTail(e);
        e->action = a;
        break;
    }
    return e;
}

void AvCharQueueActionArgs(CAgentViewChar* v, uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // A launch is refused here because it needs six words, two of them a position;
    // AvCharQueueLaunch queues it.
    if (kind >= kActionKindCount || kind == 4 || kind == 10 || kind == 14 || kind == 16 || kind == 26 ||
        kind == kActionLaunch) {
        LogPrintfA(2, "Character %u: action of kind %u cannot be queued; dropped", unsigned(v->agentId),
                   unsigned(kind));
        return;
    }
    if (kind == kActionProjectileImpact && v->agentId == 0) {
        AvCharQueueTemplateProjectileImpact(a, b);
        return;
    }
    ActionChar* x = AvCharQueueAction(v, kind);
    switch (kind) {
    case kActionAttack:
    case kActionInstantSkill:
        x->p[0] = a;
        x->p[1] = 0;
        x->p[2] = b;
        // The mark goes into this action and is cleared at once, so it counts for one attack or
        // instant skill.
        x->p[3] = Q().followUp;
        Q().followUp = 0;
        break;
    case kActionEmote:
        x->p[0] = a;
        // Two arguments change places: b is stored in p[2] and c in p[1], the order in which Run
        // passes them on to AvCharEmote.
        x->p[1] = c;
        x->p[2] = b;
        break;
    default:
        x->p[0] = a;
        x->p[1] = b;
        x->p[2] = c;
        x->p[3] = d;
        break;
    }
    // Set after the action is in the queue, so that the effects reported next find it.
    SetTie(v, kind);
}

void AvCharQueueLaunch(CAgentViewChar* v, float x, float y, uint32_t plane, float flight, uint32_t effect,
                       uint32_t projectile) {
    ActionChar* a = AvCharQueueAction(v, kActionLaunch);
    a->p[0] = projectile;
    // Floats travel through the words as bit patterns, and the action keeps them until
    // AvCharHeldRelease hands all the words to AvCharLaunchProjectile.
    a->p[1] = AvCharFloatWord(flight);
    a->p[2] = effect;
    a->p[3] = AvCharFloatWord(x);
    a->p[4] = AvCharFloatWord(y);
    a->p[5] = plane;
    SetTie(v, kActionLaunch);
}

void AvCharQueueTemplateProjectileImpact(uint32_t projectile, uint32_t soundType) {
    CAgentViewChar* t = AvCharTemplate();
    if (!t) return;
    ActionChar* a = AvCharQueueAction(t, kActionProjectileImpact);
    a->p[0] = projectile;
    a->p[1] = soundType;
    // The tie is set by hand to agent 0, which ViewOf resolves to the template. Effects queued
    // next on any character then wait until AvCharTemplateProjectileImpact is called with this
    // projectile.
    Q().tieKind = kActionProjectileImpact;
    Q().tieAgent = 0;
}

void AvCharQueueEffectArgs(CAgentViewChar* v, uint32_t kind, const uint32_t* args, uint32_t count) {
    uint32_t in[6] = {};
    // Missing arguments count as 0 and those past the sixth are ignored.
    for (uint32_t i = 0; i < count && i < 6; ++i) in[i] = args[i];
    if (kind >= kEffectKindCount || kind == kEffectGround) {
        LogPrintfA(2, "Character %u: effect of kind %u cannot be queued; dropped", unsigned(v->agentId),
                   unsigned(kind));
        return;
    }
    if (kind == kEffectMarkValue) {
        for (EffectChar* e = v->effectQueue.First(); e;) {
            // The successor is read before the effect is freed. A newer mark replaces the one
            // still waiting, so at most one is queued for a view.
            EffectChar* next = v->effectQueue.Next(e);
            if (e->kind == kEffectMarkValue) EffectCharFree(e);
            e = next;
        }
        // Clearing the mark is done on the spot and queues nothing.
        if (in[0] == 0) {
            v->markValue = 0;
            Broadcast3(kNotifyMark, Word(v->agentId), 0, 0);
            return;
        }
    }
    uint32_t p[6] = {in[0], in[1], in[2], in[3], in[4], in[5]};
    // The arguments move apart to leave a place for the applied amount. Source 7, delta -0.2,
    // extra 5, flags 1 become p = 7, -0.2, 0, 5, 1, 0, and WriteRecord fills p[2]. For a bar
    // change the place left free is p[3].
    if (kind == kEffectHealthChange) { // source, delta, extra, flags
        p[2] = 0;
        p[3] = in[2];
        p[4] = in[3];
        p[5] = 0;
    } else if (kind == kEffectBarChange) { // source, bar, delta, extra, flags
        p[3] = 0;
        p[4] = in[3];
        p[5] = in[4];
    }
    if (Refused(v, kind, p)) return;
    EffectChar* e = AvCharQueueEffect(v, kind);
    std::memcpy(e->p, p, sizeof(p));
    // Comes after the copy, because it reads the effect's words and writes the applied amount back
    // into them.
    WriteRecord(v, e);
}

void AvCharQueueGroundEffect(uint32_t value, uint32_t effect, float x, float y, uint32_t plane, uint32_t size,
                             uint32_t value6) {
    CAgentViewChar* t = AvCharTemplate();
    if (!t) return;
    // Limited before packing, since only eight bits are kept: 300 becomes 255, where the mask
    // alone would make it 44.
    if (size > 255) size = 255;
    EffectChar* e = AvCharQueueEffect(t, kEffectGround);
    e->p[0] = value;
    e->p[1] = effect;
    e->p[2] = AvCharFloatWord(x);
    e->p[3] = AvCharFloatWord(y);
    // Plane in the low 16 bits, size in the next 8, value6 in the top 8; plane 3, size 10 and
    // value6 2 give 0x020A0003. Apply takes them apart in the same way.
    e->p[4] = (plane & 0xFFFF) | ((size & 0xFF) << 16) | ((value6 & 0xFF) << 24);
    // An effect with no action to wait for is applied at once, ahead of others that may be queued
    // on the template.
    if (!e->action) ApplyFirst(t, e);
}

void AvCharSetFollowUp() {
    Q().followUp = 1;
}

void AvCharDeferCall(AvCharDeferredProc callback) {
    QueueState& q = Q();
    // With no action outstanding there is nothing to wait for and the callback runs before this
    // function returns, so callers must be ready for both cases.
    if (q.global.Empty()) {
        if (callback) callback();
        return;
    }
    ActionChar* a = ActionCharAlloc();
    a->kind = kActionDeferredCall;
    a->time = Now();
    // The pointer's bytes are stored across the action's words; RunDeferred and
    // AvCharQueueShutdown read them back with the same size.
    std::memcpy(a->p, &callback, sizeof(callback));
    q.global.InsertTail(a);
}

void AvCharResetPendingActivation() {
    Q().pendingActivation = 0.0f;
}

void AvCharRunDeferredCalls() {
    RunDeferred();
}

float AvCharTakePendingActivation() {
    const float t = Q().pendingActivation;
    Q().pendingActivation = 0.0f;
    return t;
}

// ---- Playing -----------------------------------------------------------------------------------

uint32_t AvCharApplyEffects(CAgentViewChar* v) {
    while (EffectChar* e = v->effectQueue.First()) {
        // Stops at the first tied effect, so untied ones behind it wait too and the order holds.
        // Returns 0 when something is left waiting, 1 when the queue is empty.
        if (e->action) return 0;
        ApplyFirst(v, e);
    }
    return 1;
}

void AvCharApplyTiedEffects(ActionChar* a) {
    while (EffectChar* e = a->effects.First()) {
        CAgentViewChar* v = ViewOf(e->agent);
        // An effect whose view is gone, or which is no longer in that view's queue, has nothing to
        // be applied to and is just freed.
        if (!v || !v->effectQueue.IsLinked(e)) {
            EffectCharFree(e);
            continue;
        }
        ApplyUpTo(v, e);
        // Untied effects that were waiting behind the one just applied are free to go now.
        AvCharApplyEffects(v);
    }
}

void AvCharPlayActions(CAgentViewChar* v, float) {
    ActionChar* oldest = v->actionQueue.First();
    if (!oldest) return;
    const float now = Now();
    if (v->animState & kCharAnimHold) {
        // Within the limit a held queue is left alone altogether, joining actions included. Past
        // it the hold is dropped, and since 6 is well above the catch-up limit of 2, the queue
        // goes straight on to the catch-up below.
        if (now - oldest->time <= kHoldLimit) return;
        LogPrintfA(2, "ActionChar queue congestion");
        v->animState &= ~kCharAnimHold;
    }
    if (now - oldest->time < kCatchUpFrom) {
        PlayQueue(v);
        return;
    }
    // Catch up: play the queue and the moments it waits for at once until it is current again:
    // every event pending when a round begins fires in that round.
    uint32_t stuck = 0;
    for (uint32_t round = 0; round < kActionsPerPass; ++round) {
        ActionChar* first = v->actionQueue.First();
        // The clock was read once at the start, so the lateness of an action does not grow while
        // the rounds run.
        if (!first || now - first->time < kCatchUpTo) return;
        FireEvents(v, false);
        PlayQueue(v);
        // A changed front means progress. After three rounds in a row without any, a hold is
        // dropped and the rounds go on; without a hold nothing is left to try and the rest waits
        // for the next update.
        if (v->actionQueue.First() != first) {
            stuck = 0;
            continue;
        }
        // A hold whose events give nothing more is released rather than spinning.
        if (++stuck >= 3) {
            if (!(v->animState & kCharAnimHold)) return;
            v->animState &= ~kCharAnimHold;
            stuck = 0;
        }
    }
}

void AvCharFlushQueues(CAgentViewChar* v) {
    // Every effect, tied or not.
    while (EffectChar* e = v->effectQueue.First()) ApplyFirst(v, e);
    // Under a hold the events have to fire first, which the loop below does.
    if (!(v->animState & kCharAnimHold)) PlayQueue(v);
    uint32_t passes = 0;
    while (!v->timedEvents.Empty() || !v->actionQueue.Empty()) {
        if (++passes > kFlushPasses) {
            LogPrintfA(2, "Character %u: flush still busy after %u passes", unsigned(v->agentId),
                       unsigned(kFlushPasses));
            break;
        }
        FireEvents(v, true);
        // With no events left nothing else would end the hold, and the queue could not be emptied.
        if (v->timedEvents.Empty()) v->animState &= ~kCharAnimHold;
        PlayQueue(v);
    }
    FireEvents(v, true);
    // Actions still held after the last firing are finished here along with their effects.
    while (ActionChar* a = v->actionsInProgress.First()) {
        AvCharApplyTiedEffects(a);
        Finish(a);
    }
    while (CTrigger* t = v->timedEvents.First()) {
        v->timedEvents.Remove(t);
        AgentTriggerCancel(t);
    }
    uint32_t left = 0;
    while (ActionChar* a = v->actionQueue.First()) {
        ++left;
        AvCharApplyTiedEffects(a);
        Finish(a);
    }
    while (EffectChar* e = v->effectQueue.First()) {
        ++left;
        ApplyFirst(v, e);
    }
    if (left) LogPrintfA(2, "Character %u: flush left %u queued records; freed", unsigned(v->agentId), unsigned(left));
    v->animState &= ~(kCharAnimHold | kCharAnimEndPending | kCharAnimFootstepsPending | kCharAnimContinuationPending |
                      kCharAnimCastLoopPending);
}

// ---- Held actions at their events -------------------------------------------------------------

void AvCharHeldImpact(CAgentViewChar* v, CTrigger* t) {
    // Shows the strike early: of the effects tied to the held actions, the last health change
    // gives the target and the flags, and a dead status or a knock-down among them makes it fatal.
    // The effects themselves stay queued for the release. For a character that is not drawn this
    // is skipped, and ShowHealthChange shows the impact later.
    if (v->flags & kAvFlagDrawn) {
        EffectChar* health = nullptr;
        bool fatal = false;
        for (ActionChar* a = t->attached.First(); a; a = t->attached.Next(a))
            for (EffectChar* e = a->effects.First(); e; e = a->effects.Next(e)) {
                if (e->kind == kEffectHealthChange) health = e;
                if ((e->kind == kEffectStatusChange && (e->p[0] & kCharStatusDead)) || e->kind == kEffectKnockDown)
                    fatal = true;
            }
        if (health) {
            if (fatal) health->p[4] |= kCharHitFatal;
            AvCharCallShowImpact(v, health->agent, health->p[4], 0);
            if (CTrigger* r = AvCharFindEvent(v, 7)) {
                // Leaves the target with the pending result event, where AvCharHeldResult finds it
                // and shows an impact for it.
                r->value = health->agent;
                r->data = 1;
            }
            health->p[4] |= kCharHitImpactShown;
        }
    }
    // Without held actions no release event is created.
    if (t->attached.Empty()) return;
    CTrigger* release = EventToJoin(v, 6, 0, false);
    while (ActionChar* a = t->attached.First()) {
        t->attached.Remove(a);
        release->attached.InsertTail(a);
    }
}

void AvCharHeldRelease(CAgentViewChar* v, CTrigger* t) {
    // Ends the hold before the actions are finished, so the queue can go on from the next pass.
    v->animState &= ~kCharAnimHold;
    // Noted before the loop below empties the list.
    const bool any = !t->attached.Empty();
    while (ActionChar* a = t->attached.First()) {
        t->attached.Remove(a);
        switch (a->kind) {
        case kActionImpactMark:
            AvCharDetachSlot(v, 0, 0);
            break;
        case kActionLaunch:
            AvCharLaunchProjectile(v, a->p, a->p[2]);
            break;
        case kActionImpactMarkB:
        case kActionReleaseMark:
            // Needs lastSkill, which is cleared only after the loop.
            BroadcastSkillNotice(kNotifyBarChange, v);
            break;
        default:
            LogPrintfA(2, "Character %u: result action at a release; finished", unsigned(v->agentId));
            break;
        }
        AvCharApplyTiedEffects(a);
        Finish(a);
    }
    // When a result event is still pending the skill stays, and AvCharHeldResult clears it once it
    // finishes an action.
    if (any && !AvCharFindEvent(v, 7)) ClearSkill(v);
}

void AvCharHeldResult(CAgentViewChar* v, CTrigger* t) {
    if (t->data) AvCharCallShowImpact(v, AgentId(t->value), kCharHitFatal, 0);
    v->animState &= ~kCharAnimHold;
    const bool any = !t->attached.Empty();
    while (ActionChar* a = t->attached.First()) {
        t->attached.Remove(a);
        AvCharApplyTiedEffects(a);
        Finish(a);
    }
    if (any) ClearSkill(v);
}

void AvCharHeldProjectile(CAgentViewChar*, CTrigger* t) {
    while (ActionChar* a = t->attached.First()) {
        t->attached.Remove(a);
        AvCharApplyTiedEffects(a);
        Finish(a);
    }
}

void AvCharTemplateProjectileImpact(uint32_t projectile) {
    CAgentViewChar* t = AvCharTemplate();
    if (!t) return;
    for (ActionChar* a = t->actionQueue.First(); a; a = t->actionQueue.Next(a)) {
        if (a->kind != kActionProjectileImpact || a->p[0] != projectile) continue;
        AvCharApplyTiedEffects(a);
        Finish(a);
        // One impact plays one action. Returning at once also matters because the action is freed
        // and deferred calls may have changed the list that the loop walks.
        return;
    }
}

// ---- Module ------------------------------------------------------------------------------------

uint32_t AvCharIsQueueCongested() {
    ActionChar* a = Q().global.First();
    const float now = Now();
    // The front of the global list is its oldest entry, a deferred call included. At clock 40 an
    // entry from 34 is 6 old and counts as congestion; at clock 20 nothing does, whatever its age.
    return (a && now > kCongestionStart && now - a->time > kCongestionAge) ? 1u : 0u;
}

void AvCharQueueShutdown() {
    QueueState& q = Q();
    // Calls waiting behind actions that will never play run now; the actions' views are gone.
    while (ActionChar* a = q.global.First()) {
        if (a->kind == kActionDeferredCall) {
            AvCharDeferredProc proc = nullptr;
            std::memcpy(&proc, a->p, sizeof(proc));
            ActionCharFree(a);
            if (proc) proc();
        } else {
            // Other actions are only unlinked, not freed, which is enough for the calls behind
            // them to reach the front.
            q.global.Remove(a);
        }
    }
    // Reset after the loop, so anything the callbacks set in the shared state is wiped as well.
    q.tieKind = kTieNone;
    q.tieAgent = 0;
    q.followUp = 0;
    q.pendingActivation = 0.0f;
}

void AvCharMusicStop(AgentId id) {
    AV_MODULE_CALL(AgentMusicForgetAgent, id);
}

void AvCharCallShowDamage(CAgentViewChar* v, AgentId source, float delta, float applied, uint32_t extra,
                          uint32_t flags) {
    AV_MODULE_CALL(AvCharShowDamage, v, source, delta, applied, extra, flags);
}

void AvCharCallShowImpact(CAgentViewChar* v, AgentId target, uint32_t flags, uint32_t kindArgument) {
    AV_MODULE_CALL(AvCharShowImpact, v, target, flags, kindArgument);
}

void AvCharCallApplyStatus(CAgentViewChar* v, uint32_t status) {
    // Without the module function the status is written straight into the copy, so it still takes
    // effect there.
    if (AgentViewModules().AvCharApplyStatus)
        AgentViewModules().AvCharApplyStatus(v, status);
    else
        v->copy.status = status;
}

void AvCharCallDyingEnded(CAgentViewChar* v) {
    AV_MODULE_CALL(AvCharDyingEnded, v);
}
