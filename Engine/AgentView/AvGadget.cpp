// AvGadget: the gadget view (see AvGadget.h).
#include "Engine/AgentView/AvGadget.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Const/ConstItem.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Composite/CpsComponent.h"
#include "Engine/Gr/GrTex.h"

#include <cmath>
#include <cstddef>
#include <cstring>

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

// One item waiting for a gadget to open. AvGadgetAddDrop files the pair and ReleaseDrops takes it
// out when the gadget's opened trigger fires. Both sides are held as agent ids, not view pointers,
// so a pair stays valid while either view comes or goes.
struct GadgetDrop {
    AgentId item;
    AgentId gadget;
};

// One list shared by all gadget views, built on first use; a gadget finds its own pairs by agent
// id.
Array<GadgetDrop>& Drops() {
    static Array<GadgetDrop> drops;
    return drops;
}

// Carries a float through the uint32_t parameter words of an ActionChar bit for bit; Float is the
// inverse. QueueLaunch packs with it and Launch unpacks.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

float Float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Bit 8 plays without blending in (0), else 4; the loop bits 3 unless the caller's no-loop bit.
uint32_t PlayFlags(uint32_t playFlags, uint32_t noLoopBit) {
    // The two terms use separate bits, so adding them is an OR: playFlags 0 gives 4 + 3 = 7, 8
    // gives 3, and 8 together with the no-loop bit gives 0.
    return ((playFlags & 8) ? 0u : 4u) + ((playFlags & noLoopBit) ? 0u : 3u);
}

void CloseTexture(HGrTexture t) {
    if (t != HGrTexture::None) HandleClose(reinterpret_cast<HandleRecord*>(t));
}

// The model's replacement texture of the blit id (a new reference) or None.
HGrTexture Replacement(HModel m, uint32_t blitId) {
    // ModelGetTexture hands out two references. The file texture's is closed here at once; the
    // replacement's passes to the caller, who must close it with CloseTexture.
    HGrTexture replacement = HGrTexture::None, file = HGrTexture::None;
    ModelGetTexture(m, blitId, &replacement, &file);
    CloseTexture(file);
    return replacement;
}

// Renders the model and appends a new reference of each of its graphics models to the list.
void RenderInto(HModel m, Array<HGrModel>* drawList, float elapsed) {
    // Scratch list shared by all gadget draws, hence the Truncate before each use; it relies on
    // drawing from one thread.
    static Array<HGrModel> s_rendered;
    s_rendered.Truncate(0);
    ModelRender(m, &s_rendered, elapsed, 0);
    for (HGrModel g : s_rendered)
        drawList->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(g)))));
}

} // namespace

// The two lists link their elements through different members: actions through viewLink, triggers
// through the trigger's owner link. That lets one action sit in the view's list and in a trigger's
// attached list at the same time. With an unknown definition the view still exists, but its
// definitionFlags are 0, so MatchesFilter never accepts it.
CAgentViewGadget::CAgentViewGadget(AgentId id, uint32_t definition)
    : CAgentView(id, kAgentViewGadget),
      actions(uint32_t(offsetof(ActionChar, viewLink))),
      definitionId(definition),
      triggers(AgentTriggerOwnerLinkOffset()) {
    const AgentGadgetInfo* info = AgentClientGetGadgetDefinition(definition);
    if (!info) LogPrintfA(2, "Gadget %u: definition %u is unknown; shown without a model", id, definition);
    definitionFlags = info ? info->flags : 0;
    flags &= ~(kGadgetFlagOpen | 0x10000u | kGadgetFlagUntargetable);
    BuildModel(info);
    // 7 is what PlayFlags gives for no caller bits: blend in and loop. It matches the cleared open
    // flag above.
    if (model != HModel::None) ModelPlaySequence(model, kGadgetSeqClosed, 7);
}

// Both loops take the head until the list is empty, so they depend on ActionCharFree and
// AgentTriggerCancel unlinking what they are given.
CAgentViewGadget::~CAgentViewGadget() {
    while (ActionChar* a = actions.First()) ActionCharFree(a);
    while (CTrigger* t = triggers.First()) AgentTriggerCancel(t);
}

void CAgentViewGadget::BuildModel(const AgentGadgetInfo* info) {
    if (!info || info->modelId == 0) return;
    wchar_t name[kFilePackedNameSize];
    FileIdToName(info->modelId, name);
    HModel m = ModelCreate(name, position, 2, nullptr);
    if (m == HModel::None) {
        LogPrintfA(2, "Gadget %u: model %u cannot be made", agentId, info->modelId);
        return;
    }
    AttachModel(m);
    ModelSetLayer(model, 3);
    // Gives back the reference from ModelCreate; from here on the view works through model, which
    // AttachModel has set.
    HandleClose(reinterpret_cast<HandleRecord*>(m));
    // The definition's scale is a percentage: 150 becomes 1.5. Both 100 and 0 leave the model at
    // its own size.
    if (info->scale != 100 && info->scale != 0) SetScale(float(info->scale) * 0.01f, true);
}

void CAgentViewGadget::GetHighlight(bool highlighted, AvHighlight* out) {
    out->colour = highlighted ? 0xFF00FF00u : 0x6000FF00u;
    out->ringStyle = 1;
}

void CAgentViewGadget::GetTagText(AvTagLine* line1, AvTagLine* line2) {
    if (line1) *line1 = {AgentClientGetGadgetName(agentId), 0, 0xFFFFFF00u, 0xC0FFFF00u, 0};
    if (line2) *line2 = AvTagLine{};
}

// Fires at once the pending triggers whose kind must not be lost, then drops everything else. The
// actions are freed only after the firing, because a launch or impact trigger reads its attached
// action when it fires.
void CAgentViewGadget::FlushActions() {
    // Firing may create or cancel other triggers of the list: start over after each.
    for (bool fired = true; fired;) {
        fired = false;
        for (CTrigger* t = triggers.First(); t; t = triggers.Next(t)) {
            if (t->fired || !AvCharEventFiresOnFlush(t->kind)) continue;
            // Unlinked before firing, so that the restarted scan cannot meet the same trigger
            // again.
            triggers.Remove(t);
            AgentTriggerFireNow(t);
            fired = true;
            break;
        }
    }
    while (ActionChar* a = actions.First()) ActionCharFree(a);
    while (CTrigger* t = triggers.First()) AgentTriggerCancel(t);
}

// Returns 1 only when the model was really rendered, and only then sets kAvFlagDrawn. A culled
// view leaves before the fade step.
uint32_t CAgentViewGadget::Draw(bool culled, float elapsed, Array<HGrModel>* drawList) {
    if (culled) return 0;
    FadeWithDistance();
    if (opacity == 0 || model == HModel::None) return 0;
    RenderInto(model, drawList, elapsed);
    flags |= kAvFlagDrawn;
    return 1;
}

// The weight is written as 0 whether or not the view matches. A match needs the view's kind in the
// mask, at least one of the definition flag bits 2 and 4, and a gadget not marked untargetable.
uint32_t CAgentViewGadget::MatchesFilter(uint32_t mask, uint32_t* weight) {
    if (weight) *weight = 0;
    if (!(mask & kind) || !(definitionFlags & 0x6u) || (flags & kGadgetFlagUntargetable)) return 0;
    return mask & kind;
}

void CAgentViewGadget::OnTrigger(CTrigger* t) {
    // FlushActions has already unlinked the triggers it fires, so the link is tested before
    // removal.
    if (triggers.IsLinked(t)) triggers.Remove(t);
    switch (t->kind) {
    case kGadgetTriggerOpened:
        if (t->value == kGadgetSeqOpen) ReleaseDrops();
        return;
    case kGadgetTriggerImpact:
        DeliverHit(t);
        return;
    case kGadgetTriggerLaunch:
        Launch(t);
        return;
    default:
        return;
    }
}

// Returns the first unfired trigger of the kind, or makes one with no delay. This lets an action
// queued after PlayLaunch or Launch wait for the trigger those made, while an action with nothing
// to wait for comes due immediately.
CTrigger* CAgentViewGadget::TriggerOfKind(uint32_t k) {
    for (CTrigger* t = triggers.First(); t; t = triggers.Next(t))
        if (t->kind == k && !t->fired) return t;
    CTrigger* t = AgentTriggerCreate(k, agentId, {0.0f, 0, 0});
    triggers.InsertTail(t);
    return t;
}

// Plays the open animation and times the release of the drops to the sequence's event 1. The
// opened trigger is made even without a model or an open sequence; its delay is then 0, so waiting
// items still appear.
void CAgentViewGadget::Open(uint32_t playFlags) {
    float t = 0.0f;
    const int32_t index = model != HModel::None ? AvSeqChooseVariant(model, kGadgetSeqOpen, 0) : -1;
    if (index >= 0) {
        ModelPlaySequenceIndex(model, uint32_t(index), AvGadgetPlayFlags(playFlags, 0));
        t = AvSeqGetEventTime(model, index, 1);
        // A missing or unusable event time (NaN, infinite or negative) counts as the start of the
        // animation.
        if (!std::isfinite(t) || t < 0.0f) t = 0.0f;
    }
    triggers.InsertTail(AgentTriggerCreate(kGadgetTriggerOpened, agentId, {t, kGadgetSeqOpen, 0}));
    flags |= kGadgetFlagOpen;
}

void CAgentViewGadget::Close(uint32_t playFlags) {
    if (model != HModel::None) {
        const uint32_t f = AvGadgetPlayFlags(playFlags, 1);
        // A model without a closed sequence is sent to sequence 0 instead, with the same play
        // flags.
        if (AvSeqChooseVariant(model, kGadgetSeqClosed, 1) >= 0)
            ModelPlaySequence(model, kGadgetSeqClosed, f);
        else
            ModelPlaySequence(model, 0, f);
    }
    flags &= ~kGadgetFlagOpen;
}

// Plays the launch animation and sets a launch trigger for its event 1. The trigger carries no
// projectile itself: QueueLaunch attaches that, and Launch does nothing if none was attached by
// then.
void CAgentViewGadget::PlayLaunch() {
    float t = 0.0f;
    if (model != HModel::None) {
        int32_t index = AvSeqChooseVariant(model, kGadgetSeqLaunch, 0);
        if (index < 0) {
            LogPrintfA(2, "Gadget lacks launch animation");
            // Falls back to the model's first sequence, so there is still an animation to take the
            // event time from.
            index = 0;
        }
        ModelPlaySequenceIndex(model, uint32_t(index), 4);
        t = AvSeqGetEventTime(model, index, 1);
        if (!std::isfinite(t)) {
            LogPrintfA(2, "Gadget launch animation lacks execute trigger");
            t = 0.0f;
        }
    } else {
        LogPrintfA(2, "Gadget lacks launch animation");
    }
    triggers.InsertTail(AgentTriggerCreate(kGadgetTriggerLaunch, agentId, {t < 0.0f ? 0.0f : t, 0, 0}));
}

// Packs the shot into an action and hangs it on the pending launch trigger, or on a new one
// without delay. The order of the p words is a contract with Launch: projectile, flight, effect,
// x, y, plane.
void CAgentViewGadget::QueueLaunch(float x, float y, uint32_t plane, float flight, uint32_t effect,
                                   uint32_t projectile) {
    CTrigger* t = TriggerOfKind(kGadgetTriggerLaunch);
    ActionChar* a = ActionCharAlloc();
    a->kind = kActionLaunch;
    a->agent = agentId;
    a->p[0] = projectile;
    a->p[1] = Bits(flight);
    a->p[2] = effect;
    a->p[3] = Bits(x);
    a->p[4] = Bits(y);
    a->p[5] = plane;
    actions.InsertTail(a);
    // The action is now in two lists: the view's, which frees it on flush or destruction, and the
    // trigger's, where Launch finds it.
    t->attached.InsertTail(a);
}

// Runs at the launch moment: takes the attached action, computes both ends of the flight, starts
// the visible projectile and sets the impact trigger.
void CAgentViewGadget::Launch(CTrigger* t) {
    ActionChar* a = t->attached.First();
    if (!a) return;
    const float flight = Float(a->p[1]);
    const FileId file = AvCharEffectFile(a->p[2]);
    Vector3 start{};
    GetAttachPoint(kGadgetLinkLaunch, &start);
    const PathPos at{Float(a->p[3]), Float(a->p[4]), a->p[5], 0};
    const Vector3 end{at.x, at.y, AgentMapGetAltitude(at, 5.0f)};
    // Written as a negated range so that NaN is refused too, since every comparison with NaN is
    // false. A refused shot gets no impact trigger.
    if (!(flight >= 0.0f && flight < 10000.0f)) {
        LogPrintfA(2, "Gadget %u: projectile flight time out of range; not launched", agentId);
        ActionCharFree(a);
        return;
    }
    // Without an effect file nothing is seen flying, but the impact is still timed below.
    if (file) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(file, name);
        AgentProjectileLaunch(name, start, end, flight);
    }
    // Comes due when the flight time has passed. A hit queued meanwhile by QueueHit attaches to it
    // and is delivered at that moment.
    triggers.InsertTail(AgentTriggerCreate(kGadgetTriggerImpact, agentId, {flight, a->p[0], 0}));
    ActionCharFree(a);
}

// Registers the hit twice: as an action on the impact trigger, which sets when it lands, and with
// the character side, which receives the value. DeliverHit later passes on only the projectile id.
// With no impact trigger pending, the hit lands without delay.
void CAgentViewGadget::QueueHit(uint32_t projectile, uint32_t value) {
    CTrigger* t = TriggerOfKind(kGadgetTriggerImpact);
    ActionChar* a = ActionCharAlloc();
    a->kind = kActionProjectileImpact;
    a->agent = agentId;
    a->p[0] = projectile;
    actions.InsertTail(a);
    t->attached.InsertTail(a);
    AvCharQueueTemplateProjectileImpact(projectile, value);
}

void CAgentViewGadget::DeliverHit(CTrigger* t) {
    ActionChar* a = t->attached.First();
    // An impact trigger for which no hit was queued ends here.
    if (!a) return;
    AvCharTemplateProjectileImpact(a->p[0]);
    ActionCharFree(a);
}

// Takes this gadget's pairs out of the shared list and makes each item's view appear. An item
// without a view at this moment loses its pair all the same.
void CAgentViewGadget::ReleaseDrops() {
    Array<GadgetDrop>& d = Drops();
    for (uint32_t i = 0; i < d.Count();) {
        if (d[i].gadget != agentId) {
            ++i;
            continue;
        }
        const AgentId item = d[i].item;
        // The last pair moves into slot i, so i must not advance: removing index 1 of 4 puts the
        // former index 3 there, still to be checked. The item id is copied first, and the pair is
        // gone before the module call.
        d.RemoveAtSwap(i);
        if (CAgentView* v = AgentViewFindItem(item)) AV_MODULE_CALL(AvItemAppear, v, 1u);
    }
}

// Tints the texture of blit 2, or of blit 1 when the model has no replacement for 2; with neither
// it does nothing.
void CAgentViewGadget::TintByTeam(uint32_t teamColour) {
    if (model == HModel::None) return;
    uint32_t blit = 2;
    HGrTexture tex = Replacement(model, 2);
    if (tex == HGrTexture::None) {
        blit = 1;
        tex = Replacement(model, 1);
    }
    if (tex == HGrTexture::None) return;
    // Restoring first keeps tints from piling up: colour 3 followed by colour 5 shows only 5's
    // adjustment.
    ModelRestoreTexture(model, blit);
    if (teamColour != 0) {
        if (const ConstColorAdjust* a = ConstColorGetTeamTint(teamColour))
            GrTextureAdjustColor(tex, a->brightness, a->contrast, a->hue, a->saturation, a->value);
        else
            LogPrintfA(2, "Gadget %u: team colour %u has no tint", agentId, teamColour);
    }
    CloseTexture(tex);
}

// Lets the first member of the team key stand for the whole team: its team number gives the tint,
// its affiliation the emblem. The emblem needs a replacement texture on blit 2; otherwise the
// gadget is only tinted.
void CAgentViewGadget::ColourByTeamKey(uint32_t key) {
    const AgentId member = AgentClientGetTeamMember(key, 0);
    if (member == 0) {
        LogPrintfA(2, "Gadget %u: team key %u has no member; colour unchanged", agentId, key);
        return;
    }
    const uint32_t team = AgentClientGetAgentTeam(member);
    HGrTexture tex = model != HModel::None ? Replacement(model, 2) : HGrTexture::None;
    if (tex == HGrTexture::None) {
        TintByTeam(team);
        return;
    }
    ModelRestoreTexture(model, 2);
    if (const GuildTabard* tabard = AgentClientGetAgentAffiliation(member))
        CompositeComposeEmblem(tex, 0, team, tabard);
    else
        TintByTeam(team);
    CloseTexture(tex);
}

// Turning it on also removes the highlight and hover mark, which would otherwise stay on a gadget
// that MatchesFilter no longer offers. Turning it off does not bring them back.
void CAgentViewGadget::SetUntargetable(bool on) {
    if (on) {
        flags |= kGadgetFlagUntargetable;
        SetHighlighted(false);
        SetHoverMark(false);
    } else {
        flags &= ~kGadgetFlagUntargetable;
    }
}

// ---- Module ----------------------------------------------------------------------------------------

CAgentView* AvGadgetCreate(AgentId id, const void* record) {
    if (!record) return nullptr;
    uint32_t definition;
    // Copied rather than read through a cast pointer, so the record needs no particular alignment.
    std::memcpy(&definition, record, 4);
    return new CAgentViewGadget(id, definition);
}

// Keeps one pair per item: a second call for the same item only changes the gadget it waits for.
void AvGadgetAddDrop(AgentId item, AgentId gadget) {
    Array<GadgetDrop>& d = Drops();
    d.SetStep(32);
    for (GadgetDrop& e : d) {
        if (e.item != item) continue;
        e.gadget = gadget;
        return;
    }
    // Room is made before the Add, so the list never holds more than kGadgetDropCap pairs.
    if (d.Count() >= kGadgetDropCap) {
        LogPrintfA(2, "Gadget drops: more than %u waiting; item %u dropped by %u forgotten", kGadgetDropCap,
                   d[0].item, d[0].gadget);
        d.RemoveAt(0);
    }
    d.Add({item, gadget});
}

void AvGadgetShutdownDrops() { Drops() = Array<GadgetDrop>(); }

// Open looks at bit 2 and Close at bit 4: with playFlags 2, Open gets 4 (no loop) and Close gets 7
// (loop).
uint32_t AvGadgetPlayFlags(uint32_t playFlags, uint32_t close) { return PlayFlags(playFlags, close ? 4 : 2); }

uint32_t AvGadgetDropCount() { return Drops().Count(); }

void AvGadgetBindModule() {
    AgentViewModuleCalls& m = AgentViewModules();
    m.AvGadgetCreate = &AvGadgetCreate;
    m.AvGadgetAddDrop = &AvGadgetAddDrop;
    m.AvGadgetShutdownDrops = &AvGadgetShutdownDrops;
}
