// AvChar: the character view (see AvChar.h): construction and destruction, the view operations,
// the per-frame update and draw, and the module's start and stop.
#include "Engine/AgentView/AvChar.h"

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTrail.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Composite/CpsApi.h"

#include <cstddef>

using IAgentView::CCharData;

namespace {

// Water deeper than this above the feet submerges a character.
constexpr float kSubmergedDepth = 24.0f;
// Sequences of the water ghost linked to a character in water.
constexpr uint32_t kWaterStandSequence = 0xC45A93E0;
constexpr uint32_t kWaterMoveSequence = 0x58EF8DB8;
// Advances from this many seconds on are logged.
constexpr float kAdvanceLimit = 10000.0f;

// Built by AvCharStartup with agent id 0 and deleted by AvCharShutdown; null outside that span, so
// users test it first.
CAgentViewChar* s_template = nullptr;

// Yields 0 both for a field that holds 0 and for an identity without a record, so callers cannot
// tell the two apart.
uint32_t AppearanceField(uint32_t identity, uint32_t field) {
    const uint32_t* r = AgentClientGetIdentityRecord(identity);
    return r ? AgentClientUnpackAppearanceField(field, r[kCharIdentityAppearance]) : 0;
}

} // namespace

// The lists are intrusive: each is given the byte offset of the link inside its node type, so a
// node must embed that link and be unlinked before it is freed. The identity, allegiance and
// player number are stored first because the model build and the name colour work from this view.
CAgentViewChar::CAgentViewChar(AgentId id, uint32_t kindMask, uint32_t identityWord, uint32_t allegianceByte,
                               uint32_t player)
    : CAgentView(id, kindMask),
      actionQueue(uint32_t(offsetof(IAgentView::ActionChar, viewLink))),
      actionsInProgress(uint32_t(offsetof(IAgentView::ActionChar, viewLink))),
      effectQueue(uint32_t(offsetof(IAgentView::EffectChar, viewLink))),
      attachments(uint32_t(offsetof(IAgentView::LinkObject, link))),
      loopSounds(uint32_t(offsetof(AvCharLoopSound, link))),
      timedEvents(AgentTriggerOwnerLinkOffset()) {
    identity = identityWord;
    allegiance = uint8_t(allegianceByte);
    playerNumber = player;
    // Id 0 is the template: it gets its lists and identity fields but no model, record or idle
    // animation. Code that reaches the template must not count on the set-up below.
    if (id == 0) return;

    // Player number 0 is ruled out first, so a character without a player does not become the own
    // character while the client's number is also 0.
    if (player != 0 && player == AgentClientGetPlayerNumber()) viewFlags |= kCharViewOwn;
    AvCharBuildModel(this);
    if (AppearanceField(identity, 6) == 1) viewFlags |= kCharViewSecondBody;

    record = AvCharGetRecord(id);
    if (!record) {
        // Ids the record table refuses (logged there) show a view with the defaults.
        static CCharData s_none;
        // The fallback is one static object, reset for each view that needs it. It keeps record
        // non-null for the code below, and views that fall back share it.
        s_none = CCharData();
        record = &s_none;
    }
    // Level 255 stands for a level not yet filled in. The identity's record is checked first
    // because AvCharIdentityWord returns 0 when it is missing, which would turn 255 into level 0.
    if (record->level == 255 && AgentClientGetIdentityRecord(identity))
        record->level = uint8_t(AvCharIdentityWord(identity, kCharIdentityLevel));
    // Taken after the level is settled so that both start equal. From here the view shows copy,
    // and Update brings the bars over from record.
    copy = *record;

    AvCharSetWeapons(this, 0, 0);
    AvCharScheduleFidget(this);
    lastSkill = 0;
    projectileFlags = 0;
    floatingBarColour = AvCharNameColour(this);

    if (copy.status & kCharStatusEffect3) {
        if (model != HModel::None) ModelAddEffect(model, 3);
    }
    // The status bits may already be set when the view appears, so a character that is dead at
    // creation gets its flag and ground tilt here instead of playing a death.
    if (copy.status & kCharStatusDead) {
        viewFlags |= kCharViewDead;
        SetGroundTilt(true);
    }
    // Posing and idling exclude each other: a posed character starts in its pose, and every other
    // one, dead or alive, goes through AvCharPlayIdle.
    if (copy.status & kCharStatusPosing) {
        viewFlags |= kCharViewPosedAtStart;
        AvCharPose(this, 1);
    } else {
        AvCharPlayIdle(this);
    }
    if (copy.status & kCharStatusEffectModel) AvCharAttach(this, 6, 0, 195371, 0.0f, 0);
    AvCharUpdateInterest(this);
}

CAgentViewChar::~CAgentViewChar() {
    // Each pass takes the first node, so it must be unlinked before it is deleted or the loop
    // would meet freed memory.
    while (AvCharLoopSound* s = loopSounds.First()) {
        loopSounds.Remove(s);
        AvSndStop(s->sound, 250);
        AvSndClose(s->sound);
        delete s;
    }
    AvCharSequenceSoundStop(this);
    if (oneShot != HSound{}) AvSndClose(oneShot);
    oneShot = HSound{};

    // The record outlives the view while the character is of interest. The template has no record,
    // hence the id test.
    if (agentId != 0 && !(viewFlags & kCharViewOfInterest)) AvCharRecordReset(agentId);

    while (IAgentView::EffectChar* e = effectQueue.First()) EffectCharFree(e);
    while (IAgentView::ActionChar* a = actionQueue.First()) ActionCharFree(a);
    while (IAgentView::ActionChar* a = actionsInProgress.First()) ActionCharFree(a);
    while (IAgentView::CTrigger* t = timedEvents.First()) AgentTriggerCancel(t);
    // Runs once the four lists are empty but while the attachments, animation sets and handles
    // released below still exist.
    AvCharRunDeferredCalls();

    if (IsPlayer() && (animState & 0x2)) AvCharMusicStop(agentId);
    if (viewFlags & kCharViewCombatReady) AvCharLeaveCombatReady(this, 0);
    if (viewFlags & (kCharViewProfessionGhost | kCharViewProfessionEffect)) AvCharHideProfessionEffect(this);
    if (viewFlags & kCharViewDead) AvCharEndReservations(agentId);

    AvCharDetachAll(this, 1, kCharAttachSlots);
    // Pending models of this view or naming its agent go with it (after the attachments, which
    // may not create any).
    AvCharDropPending(this);

    if (baseSet) CharAnimCacheRelease(baseSet);
    if (overrideSet) CharAnimCacheRelease(overrideSet);
    baseSet = overrideSet = nullptr;
    // The own character's player may be the current one, so it is withdrawn before the handle
    // closes; otherwise the composite module would keep a closed handle as current.
    if (ownComposite != HCompositePlayer{}) {
        if (CompositeCurrentPlayer() && (viewFlags & kCharViewOwn)) CompositeSetCurrentPlayer(HCompositePlayer{});
        HandleClose(reinterpret_cast<HandleRecord*>(ownComposite));
    }
    if (ownMonster != HComposite{}) HandleClose(reinterpret_cast<HandleRecord*>(ownMonster));
    if (overrideComposite != HComposite{}) HandleClose(reinterpret_cast<HandleRecord*>(overrideComposite));
    if (shadow != HShadow::None) HandleClose(reinterpret_cast<HandleRecord*>(shadow));
    shadow = HShadow::None;
    AvCharFloatingBarRelease(this);
}

// ---- Operations ------------------------------------------------------------------------------------

void CAgentViewChar::GetHighlight(bool highlighted, AvHighlight* out) {
    const Color32 c = AvCharNameColour(this);
    // The name colour's top byte is replaced by the alpha: 0xFF80FF40 becomes 0xC080FF40 when
    // highlighted (192) and 0x6080FF40 when not (96).
    out->colour = (c & 0x00FFFFFFu) | (Color32(highlighted ? 192 : 96) << 24);
    out->ringStyle = ((AgentViewMapFlags() & 0x40000) && allegiance == 3) ? 0 : 1;
}

// Either pointer may be null. The second line is blanked before the title tests, so a character
// without a title leaves no stale text in it.
void CAgentViewChar::GetTagText(AvTagLine* line1, AvTagLine* line2) {
    const Color32 c = (AvCharNameColour(this) & 0x00FFFFFFu) | 0xC0000000u;
    if (line1) *line1 = {AvCharDisplayName(this), 0, c, 0, 0};
    if (!line2) return;
    *line2 = {nullptr, 0, 0, 0, 0};
    const uint32_t title = IsPlayer() ? AgentClientGetPlayerTitle(playerNumber) : 0;
    if (!title || AgentClientGetInstanceType() != 0) return;
    // Each channel is cut to three quarters separately, multiplying before dividing so that
    // integer division does not lose the factor: 200 becomes 150 and 255 becomes 191.
    const Color32 dark = 0xC0000000u | ((((c >> 16) & 0xFF) * 3 / 4) << 16) | ((((c >> 8) & 0xFF) * 3 / 4) << 8) |
                         ((c & 0xFF) * 3 / 4);
    line2->text = AgentClientGetTitleText(title, (viewFlags & kCharViewSecondBody) ? 1 : 0, 1);
    line2->colour = dark;
}

void CAgentViewChar::FlushActions() { AvCharFlushQueues(this); }

// Heights grow downward, so subtracting moves up from the feet. With a height of 100 and feet at z
// 0, a living character is hit between z -80 and -20, a dead one between -20 and 0. A fully
// transparent character cannot be hit.
uint32_t CAgentViewChar::IntersectRay(const Vector3& origin, const Vector3& dir, float* distance) {
    if (opacity == 0) return 0;
    const float h = bounds[1].height;
    const float low = (viewFlags & kCharViewDead) ? 0.0f : 0.2f * h;
    const float high = (viewFlags & kCharViewDead) ? 0.2f * h : 0.8f * h;
    return AvIntersectCylinder(position, origin, bounds[1].radius, position.z - high, position.z - low, dir,
                               distance);
}

uint32_t CAgentViewChar::MatchesFilter(uint32_t mask, uint32_t* weight) { return AvCharFilter(this, mask, weight); }

void CAgentViewChar::OnTrigger(IAgentView::CTrigger* t) {
    // Unlinked before the handlers run, so that they and the destructor do not find a trigger that
    // has already fired. The test allows for one that is no longer in the list.
    if (timedEvents.IsLinked(t)) timedEvents.Remove(t);
    switch (t->kind) {
    case 13: // the hit flash ends
        AvCharHitFlash(this, 0);
        return;
    case 21: // a fading attachment's effects have finished
        AvCharDetachFaded(this, t->value, uint32_t(t->data));
        return;
    default:
        AvCharOnTimedEvent(this, t);
    }
}

// ---- Update and draw -------------------------------------------------------------------------------

void CAgentViewChar::Update(float elapsed) {
    CAgentView::Update(elapsed);
    if (viewFlags & kCharViewControlled) AgentViewSetReferencePosition(position);

    // Water (heights grow downward: the surface is above the feet when its z is smaller).
    const float water = AgentMapGetWaterLevel();
    // Positive means the feet are under water. Feet at z 10 with the surface at -20 give 30: in
    // water and submerged. A depth of 10 gives in water alone, and 0 counts as dry.
    const float depth = position.z - water;
    if (depth > kSubmergedDepth)
        viewFlags |= kCharViewSubmerged;
    else
        viewFlags &= ~kCharViewSubmerged;
    // The flag makes this an edge: entry is handled on the frame of the crossing, not on each
    // frame spent in water.
    if (depth > 0.0f && !(viewFlags & kCharViewInWater)) {
        viewFlags |= kCharViewInWater;
        if (viewFlags & kCharViewControlled) AvCharEnterWater(this);
    } else if (depth <= 0.0f && (viewFlags & kCharViewInWater)) {
        // The loop removes every ghost found for this agent, and ends because a destroyed ghost is
        // no longer found.
        viewFlags &= ~kCharViewInWater;
        while (AgentGhost* g = GhostFind(agentId)) GhostDestroy(g);
    }

    // When effects changed something, the shown bars are taken afresh from the record, held to
    // their caps: a value of 1.2 with a cap of 1.0 shows as 1.0.
    if (AvCharApplyEffects(this)) {
        for (uint32_t b = 0; b < 2; ++b) {
            const CharBar& r = record->bars[b];
            copy.bars[b].value = r.value < r.cap ? r.value : r.cap;
        }
    }

    // A pending death takes the place of this frame's actions, so no queued action starts on a
    // character that is about to die.
    if (viewFlags & kCharViewDeathPending)
        AvCharStartDying(this);
    else
        AvCharPlayActions(this, elapsed);

    for (AvCharLoopSound* s = loopSounds.First(); s;) {
        // Fetched before the position call, because a sound that refuses its new position is
        // unlinked and deleted in this pass.
        AvCharLoopSound* next = loopSounds.Next(s);
        if (!AvSndSetPosition(s->sound, position)) {
            loopSounds.Remove(s);
            AvSndClose(s->sound);
            delete s;
        }
        s = next;
    }
    if (oneShot != HSound{} && !AvSndSetPosition(oneShot, position)) {
        AvSndClose(oneShot);
        oneShot = HSound{};
    }

    const uint32_t moving = AvCharMovementType(this);
    const uint32_t previous = movementType;
    movementType = moving;
    if (moving == kCharAnimNone) {
        // Idle follows only if the movement's own animation is still the current one; an action
        // that took over while the character moved plays on undisturbed.
        if (previous != kCharAnimNone && animType == int32_t(previous)) {
            if (IsPlayer()) AvCharScheduleFidget(this);
            AvCharPlayIdle(this);
        }
        if (viewFlags & kCharViewInWater)
            if (AgentGhost* g = GhostFind(agentId)) GhostPlaySequence(g, kWaterStandSequence);
    } else {
        // Tested on every moving frame, not just when the movement changes. A movement held back
        // by an animation of higher priority thus starts as soon as that one gives way, while
        // equal priority lets the movement take over.
        if (uint32_t(animType) != moving &&
            (animType == int32_t(kCharAnimNone) || AvCharTypePriority(moving) >= AvCharTypePriority(uint32_t(animType))))
            AvCharPlayType(this, moving);
        if ((viewFlags & kCharViewInWater) && moving != previous)
            if (AgentGhost* g = GhostFind(agentId)) GhostPlaySequence(g, kWaterMoveSequence);
        // Recorded only while moving, so a character standing still does not pile up points on one
        // spot.
        if ((viewFlags & kCharViewOwn) && !AgentViewIsObserving()) AgentTrailRecord(position.x, position.y);
    }

    AvCharSequenceSoundUpdate(this);
    AvCharUpdateOpacity(this, elapsed);

    if ((viewFlags & (kCharViewProfessionEffect | kCharViewProfessionGhost)) && animType != 12 && animType != 13)
        AvCharHideProfessionEffect(this);

    // A dead character's bars stop here and keep their last values.
    if (viewFlags & kCharViewDead) return;
    copy.bars[0].Advance(elapsed);
    copy.bars[1].Advance(elapsed);
    if ((flags & (kAvFlagHighlighted | kAvFlagHoverMark | kAvFlagMarked)) || copy.bars[1].value < 1.0f)
        floatingBarFill = copy.bars[1].Shown();
}

// Returns 1 when the character was drawn and 0 when it has no model, is culled or is fully
// transparent. Handles are added to drawList in the first case only.
uint32_t CAgentViewChar::Draw(bool culled, float elapsed, Array<HGrModel>* drawList) {
    FadeWithDistance();
    // A speed of 0 means none was set and plays at normal rate. A speed of 1.5 over 0.04 seconds
    // advances the model by 0.06.
    const float speed = animSpeed == 0.0f ? 1.0f : animSpeed;
    float advance = speed * elapsed;
    if (advance < 0.0f || advance >= kAdvanceLimit) {
        LogPrintfA(2, "scale=%g elapsed=%g", double(speed), double(elapsed));
        // Content or clock faults never run the model backwards or far ahead.
        advance = advance < 0.0f ? 0.0f : kAdvanceLimit;
    }
    // Done before the model is advanced, so a new sequence receives this frame's time, and done
    // for culled characters too.
    if (viewFlags & (kCharViewRestartSequence | kCharViewNewSequence)) AvCharStartSequence(this);

    if (model == HModel::None) return 0;
    if (culled || opacity == 0) {
        if (shadow != HShadow::None) {
            HandleClose(reinterpret_cast<HandleRecord*>(shadow));
            shadow = HShadow::None;
        }
        // Rendering without a list still advances the animation, so a character that comes back
        // into sight is at the right point of its sequence.
        ModelRender(model, nullptr, advance, 0);
        return 0;
    }
    // Set by AvCharUpdateShadow when it has already advanced the model. The render below then
    // passes 0, since the same time applied twice would run the animation at double speed.
    uint32_t advanced = 0;
    AvCharUpdateShadow(this, &advanced, advance);
    // One list for every character's draw, kept between frames (no allocation per frame).
    static Array<HGrModel> s_rendered;
    Array<HGrModel>& rendered = s_rendered;
    // The shared list still holds the previous draw's entries, which would otherwise be added
    // again for this character.
    rendered.Truncate(0);
    ModelRender(model, &rendered, advanced ? 0.0f : advance, 0);
    for (HGrModel m : rendered)
        drawList->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m)))));
    AvCharFloatingBarDraw(this, drawList);
    // Runs on the first frame the character is really drawn; culled and transparent frames return
    // earlier and leave the flag unset.
    if (!(flags & kAvFlagDrawn)) {
        flags |= kAvFlagDrawn;
        AvCharApplyTeamColour(this);
    }
    return 1;
}

// ---- Module ----------------------------------------------------------------------------------------

CAgentView* AvCharCreate(AgentId id, uint32_t identity, uint32_t allegiance, uint32_t playerNumber) {
    return new CAgentViewChar(id, kAgentViewCharacter, identity, allegiance, playerNumber);
}

CAgentViewChar* AvCharTemplate() { return s_template; }

// An index past the record's end and an identity without a record both give 0, so no caller reads
// outside the record.
uint32_t AvCharIdentityWord(uint32_t identity, uint32_t word) {
    const uint32_t* r = word < kCharIdentityWords ? AgentClientGetIdentityRecord(identity) : nullptr;
    return r ? r[word] : 0;
}

// A nonzero which asks for the secondary, which may be 0. For the primary, the view's own value
// wins; the identity's is used only if its flags share a bit with 0x2030, so flags of 0x0010 pass
// and 0x0001 give 0.
uint32_t AvCharViewProfession(const CAgentViewChar* v, uint32_t which) {
    if (which != 0) return v->copy.secondary;
    if (v->copy.primary != 0) return v->copy.primary;
    if (!(AvCharIdentityWord(v->identity, kCharIdentityFlags) & 0x2030)) return 0;
    return AvCharIdentityWord(v->identity, kCharIdentityProfession);
}

void AvCharStartup() {
    AvCharFloatingBarCreate();
    // An existing template is kept, so a second start does not leak one.
    if (!s_template) s_template = new CAgentViewChar(0, kAgentViewCharacter, 0, 1, 0);
    AvCharResetPendingActivation();
}

void AvCharShutdown() {
    AvCharFloatingBarDestroy();
    // The template goes before the queues, models, reservations and records are shut down, because
    // its destructor still calls into that code.
    delete s_template;
    s_template = nullptr;
    AvCharQueueShutdown();
    AvCharModelShutdown();
    AvCharReservationsShutdown();
    AvCharRecordsShutdown();
}

void AvCharFlushTemplate() {
    if (s_template) s_template->FlushActions();
}

void AvCharSetAttackTime(CAgentViewChar* view, float attackTime, float factor) {
    view->attackTime = attackTime;
    view->attackSpeedFactor = factor;
}

// Null, other kinds of view and the template are ignored. The kind is checked before the cast,
// which is valid for character views alone. The flag makes Update follow this view with the
// reference position and handle its entry into water.
void AvCharSetControlled(CAgentView* view, uint32_t on) {
    if (!view || view->kind != kAgentViewCharacter || view->agentId == 0) return;
    auto* v = static_cast<CAgentViewChar*>(view);
    if (on)
        v->viewFlags |= kCharViewControlled;
    else
        v->viewFlags &= ~kCharViewControlled;
}

void AvCharBindModule() {
    // The calls are reached through this table, so they must be bound before the agent view uses
    // them, AvCharStartup included.
    AgentViewModuleCalls& m = AgentViewModules();
    m.AvCharCreate = &AvCharCreate;
    m.AvCharStartup = &AvCharStartup;
    m.AvCharShutdown = &AvCharShutdown;
    m.AvCharRetryPending = &AvCharRetryPending;
    m.AvCharUpdateRecords = &AvCharUpdateRecords;
    m.AvCharIsQueueCongested = &AvCharIsQueueCongested;
    m.AvCharFlushTemplate = &AvCharFlushTemplate;
    m.AvCharSetPlayer = &AvCharSetControlled;
    // The wrapper takes a plain view and checks its kind and id before the cast, as
    // AvCharSetControlled does.
    m.AvCharStopCinematic = [](CAgentView* v) {
        if (v && v->kind == kAgentViewCharacter && v->agentId != 0) AvCharStopCinematic(static_cast<CAgentViewChar*>(v));
    };
    m.AvCharMarkerAdvance = &AvCharMarkerAdvance;
    m.AvCharAddDrop = &AvCharAddDrop;
    m.AvCharShowDamage = &AvCharShowDamage;
    m.AvCharShowImpact = &AvCharShowImpact;
    m.AvCharApplyStatus = &AvCharApplyStatus;
    m.AvCharDyingEnded = &AvCharDyingEnded;
    m.AvCharGetAppearanceFlags = [](AgentId id) -> uint32_t {
        const uint32_t* look = AgentClientGetAppearanceRecord(id);
        return look ? look[kCharIdentityFlags] : 0u;
    };
    // The animation sets go with the views that used them: none outlives the agent view's shutdown.
    m.AvAnimSetShutdown = &CharAnimCacheShutdown;
    // Gives 0 for null and for views that are not characters, so the result alone does not show
    // that a character was found.
    m.AvCharGetAllegiance = [](CAgentView* v) -> uint32_t {
        return v && v->kind == kAgentViewCharacter ? static_cast<CAgentViewChar*>(v)->allegiance : 0u;
    };
}
