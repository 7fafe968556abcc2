// AvChar: status changes of a character view (see AvChar.h): the handlers of the status bits,
// death with its dying animation, resurrection, the pose, and the item reservations of
// characters that dropped items and died.
#include "Engine/AgentView/AvChar.h"

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Frames/FrApi.h"

namespace {

constexpr uint32_t kHoldBit = 0x400; // the action queue waits for a held action
constexpr FileId kStatusEffectFile = 195371;
constexpr FileId kBattleMapEffectFile = 14930;
// Attach and detach of the status effect model must name the same slot, or the model would stay on
// the character after its bit is cleared.
constexpr uint32_t kStatusEffectSlot = 6;

// An item waiting for its owner's death. AvCharAddDrop adds the pair; AvCharEndReservations
// removes it when the owner dies and lets the item appear.
struct Reservation {
    AgentId item;
    AgentId owner;
};
// The order of the entries means nothing, since removal moves the last entry into the gap.
Array<Reservation>& Reservations() {
    static Array<Reservation> r;
    return r;
}

// The record lives on this stack frame, so a listener must copy what it needs and not keep the
// pointer. Both words are masked, which keeps the other status bits from the listeners.
void NotifyStatus(AgentId id, uint32_t status, uint32_t changed) {
    uintptr_t record[3] = {id, status & kCharStatusNotifyMask, changed & kCharStatusNotifyMask};
    FrameBroadcast(kAvNotifyStatus, reinterpret_cast<intptr_t>(record), 0);
}

// Copies the masked bits of one word into another and leaves the rest. With word 1010, bits 0011
// and from 0101 the result is 1001.
void SetBits(uint32_t* word, uint32_t bits, uint32_t from) { *word = (*word & ~bits) | (from & bits); }

} // namespace

// ---- Applying a status word --------------------------------------------------------------------------

void AvCharApplyStatus(CAgentViewChar* v, uint32_t n) {
    // The stored word stays the old one while the handlers run, except for bits written early with
    // SetBits or by the death and resurrection handlers.
    const uint32_t o = v->copy.status;
    if (n == o) return;
    const uint32_t changed = n ^ o;
    // Each handler runs only for bits that changed: the server's words may repeat any bit.
    if (changed & kCharStatusEffect3) {
        if (v->model != HModel::None) {
            if (n & kCharStatusEffect3)
                ModelAddEffect(v->model, 3);
            else
                ModelRemoveEffect(v->model, 3);
        }
    }
    // No SetBits is needed here: both handlers write the dead bit of the stored word themselves.
    if (changed & kCharStatusDead) {
        if (n & kCharStatusDead)
            AvCharDie(v);
        else
            AvCharResurrect(v);
    }
    if (changed & kCharStatusPosing) {
        if (n & kCharStatusPosing)
            AvCharPlayType(v, 14);
        else
            AvCharPose(v, 0);
    }
    if (changed & kCharStatusIdle1) {
        // The bit is stored before the animation starts, so code called from here that reads the
        // status already finds the new state. The other SetBits calls follow the same rule.
        SetBits(&v->copy.status, kCharStatusIdle1, n);
        AvCharPlayType(v, (n & kCharStatusIdle1) ? 10 : 11);
    }
    if (changed & kCharStatusIdle0) {
        SetBits(&v->copy.status, kCharStatusIdle0, n);
        AvCharPlayType(v, (n & kCharStatusIdle0) ? 8 : 9);
    }
    // When the override and sheathed bits change together, sheathing is applied twice: first with
    // the old sheathed bit, then below with the new one, so the last call decides.
    if (changed & kCharStatusOverride) {
        SetBits(&v->copy.status, kCharStatusOverride, n);
        AvCharApplyWeaponOverride(v);
        AvCharApplySheathing(v);
    }
    if (changed & kCharStatusSheathed) {
        SetBits(&v->copy.status, kCharStatusSheathed, n);
        AvCharApplySheathing(v);
    }
    if (changed & kCharStatusEffectModel) {
        if (n & kCharStatusEffectModel)
            AvCharAttach(v, kStatusEffectSlot, 0, kStatusEffectFile, 0.0f, kCharAttachUnique | kCharAttachNoWait);
        else
            AvCharDetachSlot(v, kStatusEffectSlot, 0);
    }
    // Also stores the bits that have no handler above. It comes before the notice, so a listener
    // that looks at the view finds the same word as in the record.
    v->copy.status = n;
    if (changed & kCharStatusNotifyMask) NotifyStatus(v->agentId, n, changed);
}

// ---- Death and dying ---------------------------------------------------------------------------------

void AvCharDie(CAgentViewChar* v) {
    // Set here as well as in AvCharApplyStatus, so that a direct call leaves the stored word in
    // agreement with the view.
    v->copy.status |= kCharStatusDead;
    // The rates go to zero along with the values, so that a dead character's bars do not start to
    // move again.
    for (CharBar& b : v->copy.bars) {
        b.value = 0.0f;
        b.valueRate = 0.0f;
    }
    v->floatingBarFill = 0.0f;
    if (v->allegiance != 1) AV_MODULE_CALL(AgentSelectOnViewRemoved, v->agentId, 0u);
    AvCharDetachAll(v, 0, 1); // auras (slot 1) stay
    AvCharHitFlash(v, 0);
    // AvCharResurrect equips both hands again under the same player test; the two conditions must
    // stay alike, or a character would rise without its items.
    if (!v->IsPlayer()) {
        AvCharUnequip(v, 0);
        AvCharUnequip(v, 1);
    }
    AvCharEndReservations(v->agentId);
    v->animState &= ~kHoldBit;
    // Death has two steps. This one changes the state and marks the dying animation as pending;
    // AvCharStartDying later replaces the mark with kCharViewDead.
    v->viewFlags |= kCharViewDeathPending;
    while (AgentGhost* g = GhostFind(v->agentId)) GhostDestroy(g);
    AvCharApplyWeaponOverride(v);
}

// Second step of a death. Combat readiness is left before the view counts as dead, and the queue
// is flushed before the dying animation plays, so no earlier action is left to follow it.
void AvCharStartDying(CAgentViewChar* v) {
    v->animState &= ~kHoldBit;
    v->viewFlags &= ~kCharViewDeathPending;
    if (v->viewFlags & kCharViewCombatReady) AvCharLeaveCombatReady(v);
    v->viewFlags |= kCharViewDead;
    v->FlushActions();
    v->SetGroundTilt(true);
    AvCharPlayType(v, 62);
    v->ReportTagChange(v->flags, v->flags, true);
    AgentSelectOnViewReplaced(v->agentId);
}

void AvCharDyingEnded(CAgentViewChar* v) {
    AvCharFinishQueuedActions(v);
    if (v->viewFlags & kCharViewControlled) FrameBroadcast(kAvNotifyDied, intptr_t(v->agentId), 0);
    if (v->shadow != HShadow::None) AgentShadowFadeOut(v->shadow, 5.0f);
}

// ---- Resurrection ------------------------------------------------------------------------------------

void AvCharResurrect(CAgentViewChar* v) {
    v->copy.status &= ~kCharStatusDead;
    const CharBar& health = v->copy.bars[1];
    // Health counts up to its cap: a value of 120 with a cap of 100 is read as 100. AvCharDie left
    // the bar at zero, so anything else is logged, but the resurrection goes on.
    const float value = health.value < health.cap ? health.value : health.cap;
    if (value != 0.0f) AvLogPrintf(2, L"Health non-zero on resurrect (agent %u)", unsigned(v->agentId));
    if (!v->IsPlayer()) {
        for (uint32_t hand = 0; hand < 2; ++hand)
            if (const uint32_t item = AgentClientGetEquippedItem(v->agentId, hand)) AvCharEquip(v, hand, item);
    }
    // The view is alive again before the battle-map effect is attached (a dead view takes none).
    v->viewFlags &= ~(kCharViewDead | kCharViewDeathPending);
    const uint32_t mapType = AgentViewMapType();
    if (v->IsPlayer() && (mapType == 3 || mapType == 19))
        AvCharAttach(v, 2, 0, kBattleMapEffectFile, 0.0f, kCharAttachUnique);
    v->SetGroundTilt(false);
    // Computed after the dead bit and the view flags are cleared, so a colour that depends on them
    // is that of a living character.
    v->floatingBarColour = AvCharNameColour(v);
    if (v->shadow != HShadow::None) AgentShadowFadeOut(v->shadow, 0.0f);
    AvCharPlayType(v, 34);
    if (v->viewFlags & kCharViewControlled) FrameBroadcast(kAvNotifyRisen, intptr_t(v->agentId), 0);
    v->ReportTagChange(v->flags, v->flags, true);
    AgentSelectOnViewReplaced(v->agentId);
    AvCharApplyWeaponOverride(v);
}

// ---- Pose --------------------------------------------------------------------------------------------

uint32_t AvCharPoseSequence(uint32_t pose) {
    // Entry 0 holds no sequence, and an index past the table gives the same 0, so the caller needs
    // a single test.
    static const uint32_t kPoses[7] = {0, 0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74, 0x34EEBC0B, 0x3D020821};
    return pose < 7 ? kPoses[pose] : 0u;
}

// Both starting and ending a pose play type 16. A view marked as posed at start ignores the ending
// call, and nothing here clears that mark.
void AvCharPose(CAgentViewChar* v, uint32_t on) {
    if (!on) {
        if (!(v->viewFlags & kCharViewPosedAtStart)) AvCharPlayType(v, 16);
        return;
    }
    v->viewFlags |= kCharViewPosedAtStart;
    const uint32_t sequence = AvCharPoseSequence(v->copy.pose);
    // A pose index without a pose sequence (0, or above 6) plays the looked-up pose type.
    if (sequence != 0)
        AvCharPlayTypeSequence(v, 16, sequence);
    else
        AvCharPlayType(v, 16);
}

// Uses the first sequence of the range the model has for this id. The count stays 0 without a
// model or without such a sequence, and the type is then looked up instead.
void AvCharPlayTypeSequence(CAgentViewChar* v, uint32_t type, uint32_t sequenceId) {
    uint32_t count = 0, first = 0;
    if (v->model != HModel::None) ModelGetSequenceRange(v->model, sequenceId, &count, &first);
    if (count)
        AvCharPlayType(v, type, sequenceId, int32_t(first), 0.0f);
    else
        AvCharPlayTypeLookedUp(v, type);
}

// The loop ends because freeing an action takes it off the queue; an action that stayed linked
// would be met again forever.
void AvCharFinishQueuedActions(CAgentViewChar* v) {
    while (IAgentView::ActionChar* a = v->actionQueue.First()) ActionCharFree(a);
    // Finished actions let the deferred calls now at the front of the global list run.
    AvCharRunDeferredCalls();
}

// ---- Item reservations -------------------------------------------------------------------------------

void AvCharAddDrop(AgentId item, AgentId owner) { Reservations().Add({item, owner}); }

void AvCharEndReservations(AgentId owner) {
    Array<Reservation>& r = Reservations();
    // Walking backwards makes the swap with the last entry correct, because the entry moved down
    // was already checked. With A, B, C, D and matches B and D, D is cut off first, then C moves
    // into B's place, leaving A, C.
    for (uint32_t i = r.Count(); i-- > 0;) {
        if (r[i].owner != owner) continue;
        // Read before the entry is overwritten. The reservation ends even if the item has no view
        // any more.
        const AgentId item = r[i].item;
        r[i] = r[r.Count() - 1];
        r.Truncate(r.Count() - 1);
        if (CAgentView* view = AgentViewFindItem(item)) AV_MODULE_CALL(AvItemAppear, view, 1u);
    }
}

uint32_t AvCharReservationCount() { return Reservations().Count(); }

// The array is a function-local static, so without this call its storage would be held until the
// program exits.
void AvCharReservationsShutdown() { Reservations().Release(); }
