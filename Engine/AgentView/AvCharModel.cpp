// AvChar: the character's model, held items and attached models (see AvChar.h).
#include "Engine/AgentView/AvChar.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Pool.h"
#include "Const/ConstEffect.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlPreload.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

using IAgentView::LinkObject;
using IAgentView::PendingGhost;

namespace {

constexpr char kLinkPoolName[] = "IAgentView::LinkObject";
constexpr char kPendingPoolName[] = "IAgentView::PendingGhost";

// Link locations of the character models.
constexpr uint32_t kLinkHandRight = 0x5F19EA9B;
constexpr uint32_t kLinkHandLeft = 0x0932B878;
constexpr uint32_t kLinkDefault = 0x8EBF;
constexpr uint32_t kLinkBothHands = 0x1D0CF4FE;
constexpr uint32_t kLinkLaunch = 0xAFF10225;
constexpr uint32_t kLinkFoot1 = 0x5F19F6F2;
constexpr uint32_t kLinkFoot0 = 0x0932A411;
// Model file flag: the model is placed apart from its owner.
constexpr uint32_t kFilePlacedApart = 0x200;
// The render layer of effect models.
constexpr uint32_t kEffectLayer = 2;
// The sequence a sound drives.
constexpr uint32_t kSequenceSoundId = 0x339EC012;
constexpr uint32_t kSoundFlagSequence = 0x10000;
constexpr uint32_t kScaleRadiusDivisor = 14;
constexpr uint32_t kMapNoSplash = 677;
constexpr uint32_t kMaxProfession = 10;

// Ties a ghost to the agent it was made for. The view itself keeps no pointer to it, so
// AvCharHideProfessionEffect finds the ghost by agent id.
struct ProfessionGhost {
    AgentId agent;
    AgentGhost* ghost;
};

// State shared by all character views: the pools that attachments and pending effects are
// allocated from, the queue of effects whose file is not ready yet, and the list of profession
// ghosts.
struct ModelState {
    Pool links;
    // Attachments live in views, which the manager destroys after the module has stopped: the
    // pool is freed when the last one goes.
    uint32_t liveLinks = 0;
    // Set by AvCharModelShutdown while links are still alive. The FreeLink call that brings
    // liveLinks to zero then frees the pool and clears this again.
    bool stopping = false;
    Pool pending;
    // Holds the entries whose file was not ready at submit time. An entry that is created at once
    // is not linked here, which is why FreePending tests IsLinked before removing.
    List<PendingGhost> waiting{uint32_t(offsetof(PendingGhost, link))};
    Array<ProfessionGhost> ghosts;
    // Effect files the archive does not hold: refused (one log line each) and remembered, so an
    // effect that names one again makes nothing instead of a placeholder model.
    Array<FileId> missing;
};

// The function-local static is built on first use, so the state does not depend on the order in
// which other globals are initialised.
ModelState& M() {
    static ModelState s;
    return s;
}

void NameOf(FileId id, wchar_t name[kFilePackedNameSize]) { FileIdToName(id, name); }

// A zero from ModelPreload means the model cannot be made yet. AvCharAttach then gives up, while
// AvCharPendingSubmit queues the entry for AvCharRetryPending.
bool FileReady(FileId id) {
    wchar_t name[kFilePackedNameSize];
    NameOf(id, name);
    return ModelPreload(name) != 0;
}

// Whether the archive holds neither the expanded nor the stored stream of an effect file; the
// first time a file is found missing it is logged and remembered.
bool FileMissing(FileId id) {
    ModelState& s = M();
    // Looking through the remembered ids first spares the two archive lookups and keeps the log to
    // one line per file. The list lasts until AvCharModelShutdown releases it.
    for (FileId m : s.missing)
        if (m == id) return true;
    if (FileExistsId(HArchive::None, id, MDL_STREAM_BLOATED_MODEL) ||
        FileExistsId(HArchive::None, id, MDL_STREAM_STORED_MODEL))
        return false;
    LogPrintfA(2, "Character effect model %u: the file is not in the archive; refused", unsigned(id));
    s.missing.Add(id);
    return true;
}

// Returns a handle the caller must give up with Close, or None when no model could be made. Most
// callers test for None before using the model.
HModel CreateModel(FileId id, const Vector3& at, uint32_t flags) {
    wchar_t name[kFilePackedNameSize];
    NameOf(id, name);
    return ModelCreate(name, at, flags, nullptr);
}

void Close(HModel m) {
    if (m != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(m));
}

// Slots 4, 5 and 7 carry two copies of the model, one for each hand. The count must agree with
// SlotLink, which tells the copies apart by their index i.
uint32_t ModelsOfSlot(uint32_t slot) { return (slot == 4 || slot == 5 || slot == 7) ? 2 : 1; }

// Picks the link location for model i of a slot. AvCharAttach and FreeLink both call it, and the
// key is worked out anew at detach instead of being stored, so attachments have to go before the
// view's model or animation set is swapped.
uint32_t SlotLink(const CAgentViewChar* v, uint32_t slot, uint32_t i, HModel child) {
    uint32_t key = 0;
    switch (slot) {
    case 0:
    case 9:
        key = kLinkHandRight;
        break;
    case 2:
        key = 0x9A20;
        break;
    case 3:
        key = kLinkDefault;
        break;
    case 4:
    case 5:
    case 7:
        // Copy 0 goes to the left hand and copy 1 to the right, so a slot 7 attachment fills both
        // hands from one file.
        key = i == 0 ? kLinkHandLeft : kLinkHandRight;
        break;
    case 8:
        key = kLinkHandLeft;
        break;
    case 10:
        key = 0x2AE38F;
        break;
    default: // 1, 6, 11: the attached model's own key
        key = ModelGetLinkLocation(child);
        break;
    }
    const CCharAnimSet* set = v->AnimSet();
    // Falls back to the default link when the attached model names none or the animation set lacks
    // the chosen one. Without an animation set the key is used unchecked.
    if (key == 0 || (set && !set->HasLink(key))) key = kLinkDefault;
    return key;
}

// The composite of the character's own look, whether built as a player or as a monster. It ignores
// a transformation and can be null when neither has been built.
HComposite OwnComposite(const CAgentViewChar* v) {
    if (v->ownComposite != HCompositePlayer{}) return CompositeOfPlayer(v->ownComposite);
    return v->ownMonster;
}

// The composite's scale, clamped into the range the views accept.
float CheckedScale(const CAgentViewChar* v, float s) {
    if (s > 0.05f && s < 20.0f) return s;
    LogPrintfA(2, "Character %u: composite scale %g out of range, clamped", unsigned(v->agentId), double(s));
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up at
    // 0.05. A scale of 30 gives 20, and a scale of 0 gives 0.05.
    if (!(s > 0.05f)) return 0.05f;
    return 20.0f;
}

// Unlinks an attachment, takes its models off the character and returns the memory to the pool.
// The pointer is dead afterwards, so loops that may end up here fetch the next element first.
void FreeLink(CAgentViewChar* v, LinkObject* l) {
    v->attachments.Remove(l);
    for (uint32_t i = 0; i < 2; ++i) {
        if (l->models[i] == HModel::None) continue;
        // Detaching needs the parent model, so it is skipped when the view has none. The link's
        // own handle is closed in either case.
        if (v->model != HModel::None) ModelDetach(v->model, SlotLink(v, l->slot, i, l->models[i]), l->models[i]);
        Close(l->models[i]);
    }
    l->~LinkObject();
    ModelState& s = M();
    s.links.Free(l);
    // The last link to go after a module stop frees the pool. During normal running stopping is
    // false, and the pool survives a count of zero.
    if (--s.liveLinks == 0 && s.stopping) {
        s.links.FreeAll();
        s.stopping = false;
    }
}

// Ends an attachment: at once, or after its models' effects have run out.
void EndLink(CAgentViewChar* v, LinkObject* l, uint32_t immediate) {
    if (l->models[0] == HModel::None) {
        LogPrintfA(2, "Character %u: attachment of slot %u without models", unsigned(v->agentId), unsigned(l->slot));
        FreeLink(v, l);
        return;
    }
    if (!immediate) {
        float longest = 0.0f;
        for (HModel m : l->models)
            if (m != HModel::None) {
                // ModelHideForRemoval returns how long the model still needs. The link waits for
                // the longest of its models, so with 0.5 and 1.2 it stays for 1.2, and with zero
                // for both it is freed at once.
                const float t = ModelHideForRemoval(m, 1);
                if (t > longest) longest = t;
            }
        if (longest > 0.0f) {
            // A fading link stays in the list but no longer counts as a duplicate for
            // kCharAttachUnique, so the same slot and key can be filled again meanwhile. The timed
            // event carries slot and key, the pair AvCharDetachFaded matches on.
            l->fading = 1;
            IAgentView::CTrigger* t = AgentTriggerCreate(21, v->agentId, {longest, l->slot, uintptr_t(l->key)});
            v->timedEvents.InsertTail(t);
            return;
        }
    }
    FreeLink(v, l);
}

void ShowHandItems(CAgentViewChar* v) {
    AvCharSetHandItem(v, 0, v->mainItem);
    AvCharSetHandItem(v, 1, v->offItem);
}

// A stance change shows at once in an idle: the standing type plays again in the new stance.
void ReplayStanding(CAgentViewChar* v) {
    // Other animation types are left to run, so a change of weapon does not cut off an action in
    // progress.
    if (v->animType == 2 || v->animType == 3) AvCharPlayType(v, AvCharStandingType(v));
}

// Turns a pending entry into a model attached to its owner or into a free ghost. It leaves the
// entry itself alone: the caller frees it whether or not this succeeded, so a failure is not
// retried.
void CreatePending(PendingGhost* p) {
    CAgentViewChar* owner = p->owner;
    uint32_t modelFlags = p->modelFlags | 2;
    // Adds bit 8 to the bit 2 that was set above. The flags must be complete here because both
    // hand copies are created with them.
    if (p->ghostFlags & kGhostCreateFlags10) modelFlags |= 0xA;
    const Vector3 at = (p->flags & kPendingAtPosition) ? p->position : Vector3{0, 0, 0};
    HModel m = CreateModel(p->file, at, modelFlags);
    if (m == HModel::None) {
        LogPrintfA(2, "Character effect model %u could not be made", unsigned(p->file));
        return;
    }
    ModelSetLayer(m, kEffectLayer);
    if (p->flags & kPendingAttach) {
        const uint32_t key = ModelGetLinkLocation(m);
        // Attaching needs a model that names a link location and is not flagged as placed apart.
        // Any other model falls through and becomes a ghost, even though kPendingAttach was asked
        // for.
        if (key && !(ModelGetFileFlags(m) & kFilePlacedApart)) {
            if (owner && owner->model != HModel::None) {
                // This key stands for both hands and is not used as a link itself: a second copy
                // is created for the right hand and the first goes to the left.
                if (key == kLinkBothHands) {
                    HModel second = CreateModel(p->file, at, modelFlags);
                    ModelSetLayer(second, kEffectLayer);
                    ModelAttach(owner->model, kLinkHandRight, second, 0);
                    Close(second);
                    ModelAttach(owner->model, kLinkHandLeft, m, 0);
                } else {
                    ModelAttach(owner->model, key, m, 0);
                }
            }
            // Only the local handle is given up. No LinkObject is made on this path, so the
            // AvCharDetach functions do not see models attached here. With no owner or owner
            // model, nothing is shown.
            Close(m);
            return;
        }
    }
    AgentGhost* g = nullptr;
    const uint32_t ghostFlags = p->ghostFlags | kGhostNoPreloadWait;
    // An explicit position wins over the owner. An entry with neither leaves g null and ends in
    // the log line below.
    if (p->flags & kPendingAtPosition) {
        g = GhostCreate(m, p->sequence, 0.0f, p->position, ghostFlags);
    } else if (owner) {
        g = GhostCreateAtAgent(m, p->sequence, 0.0f, owner->agentId, ghostFlags);
        // The ghost stays where it was created unless one of these holds: the entry asks for the
        // link, it is a water effect, or the model itself carries one of the two flags.
        if (g && ((p->flags & kPendingLinkToOwner) || (p->ghostFlags & kGhostOnWater) ||
                  (ModelGetFileFlags(m) & kFilePlacedApart) || (ModelGetFlags(m) & 0x100)))
            GhostAttach(g, owner->agentId);
    }
    if (!g) {
        LogPrintfA(2, "Character effect model %u: no ghost could be made", unsigned(p->file));
        Close(m);
        return;
    }
    // Zero means there is no second agent, and ids above kAgentIdMax are ignored. Models placed
    // apart use the agent as a beam target, others turn towards it only if they carry flag 0x20.
    if (p->second && p->second <= kAgentIdMax) {
        if (ModelGetFileFlags(m) & kFilePlacedApart)
            GhostSetBeamTarget(g, p->second);
        else if (ModelGetFlags(m) & 0x20)
            GhostFaceAgent(g, p->second);
    }
    // The effect grows with the owner's radius: a radius of 14 gives scale 1, a radius of 28 gives
    // scale 2.
    if ((p->flags & kPendingScaleByRadius) && owner)
        GhostSetScale(g, owner->bounds[1].radius / float(kScaleRadiusDivisor));
    Close(m);
}

// Works for queued entries and for those that never entered the queue. The entry must leave the
// list before its memory goes back to the pool.
void FreePending(PendingGhost* p) {
    if (M().waiting.IsLinked(p)) M().waiting.Remove(p);
    p->~PendingGhost();
    M().pending.Free(p);
}

// Returns 1 if at least one of the two views is controlled. Either pointer may be null.
uint32_t EitherControlled(const CAgentViewChar* a, const CAgentViewChar* b) {
    return ((a && (a->viewFlags & kCharViewControlled)) || (b && (b->viewFlags & kCharViewControlled))) ? 1u : 0u;
}

} // namespace

// ---- Effect files ----------------------------------------------------------------------------------

FileId AvCharEffectFile(uint32_t effect) {
    const ConstEffectRow* row = ConstEffectFind(effect);
    if (!row) return 0;
    if (AgentClientIsMapMode5or6() && row->file2 != 0) return row->file2;
    return row->file;
}

// ---- Building the model ----------------------------------------------------------------------------

void AvCharBuildModel(CAgentViewChar* v) {
    // Passing kCharAttachSlots as the slot to keep spares none, because AvCharAttach refuses slots
    // that high. This comes first since the links hang on the model and animation set dropped
    // below.
    AvCharDetachAll(v, 1, kCharAttachSlots);
    if (v->baseSet) CharAnimCacheRelease(v->baseSet);
    v->baseSet = nullptr;
    const bool overridden = v->overrideComposite != HComposite{};
    if (!overridden && v->model != HModel::None) v->DetachModel();
    if (v->ownComposite != HCompositePlayer{}) {
        HandleClose(reinterpret_cast<HandleRecord*>(v->ownComposite));
        v->ownComposite = HCompositePlayer{};
    }
    if (v->ownMonster != HComposite{}) {
        HandleClose(reinterpret_cast<HandleRecord*>(v->ownMonster));
        v->ownMonster = HComposite{};
    }

    const bool own = (v->viewFlags & kCharViewOwn) != 0;
    const uint32_t first = own ? 2 : 0;
    // PrGetFlag is an optional module hook, so the pointer is tested before the call.
    const uint32_t second = (own || AgentViewMapInstanceType() == 1 || (AgentViewModules().PrGetFlag && AgentViewModules().PrGetFlag(82))) ? 0 : 1;
    HModel m = HModel::None;
    float scale = 1.0f;
    // There are three sources, tried in this order: composite data the client holds for this
    // agent, the player's identity block, and the view's identity word for everyone else.
    if (const uint32_t* data = AgentClientGetCompositeData(v->agentId)) {
        v->ownComposite = CompositePlayerCreate(first, second, data[0], v->position, &m, &scale);
        for (uint32_t e = 0; e < 5; ++e) {
            const uint32_t word = AgentClientGetEquipWord(v->agentId, e);
            if (!word) continue;
            // Equipment entry 2 may be a model file instead of a composite item. If the word
            // yields a model with graphics it is attached directly; otherwise the probe model is
            // closed and the word is handled like the other entries.
            if (e == 2 && m != HModel::None) {
                HModel item = CreateModel(word, v->position, 2);
                const bool graphics = item != HModel::None && ModelHasGraphics(item);
                if (graphics) ModelAttach(m, ModelGetLinkLocation(item), item, 0);
                Close(item);
                if (graphics) continue;
            }
            const AgentItemInfo* rec = AgentClientGetEquipRecord(v->agentId, e);
            // The word holds the item in its low 16 bits and the dye in its high 16, with 43
            // standing in for a dye of zero. 0x000A0123 gives item 0x123 and dye 10, while
            // 0x00000123 gives dye 43.
            const uint32_t dye = (word >> 16) ? (word >> 16) : 43;
            CompositePlayerSetItem(v->ownComposite, word & 0xFFFF, rec ? rec->color : 0, dye);
        }
    } else if (v->IsPlayer()) {
        const uint32_t* block = AgentClientGetPlayerData(v->playerNumber);
        const uint32_t appearance = block ? block[kCharIdentityAppearance] : 0;
        v->ownComposite = CompositePlayerCreate(first, second, appearance, v->position, &m, &scale);
    } else {
        v->ownMonster = CompositeCreate(v->agentId, v->identity, v->position, &m, &scale);
    }

    if (!overridden) {
        v->AttachModel(m);
        v->baseSet = CharAnimCacheGet(m, (AvCharIdentityWord(v->identity, kCharIdentityFlags) & 0x200) ? 1 : 0);
    } else {
        v->baseSet = CharAnimCacheGet(m, (AvCharIdentityWord(v->identity, kCharIdentityFlags) & 0x200) ? 1 : 0);
    }
    // The view and the animation cache have been given the model by now, so the handle obtained at
    // creation is closed on both paths.
    Close(m);
    if (v->IsPlayer()) {
        const uint32_t mapType = AgentViewMapType();
        if (!overridden && (mapType == 3 || mapType == 19)) AvCharAttach(v, 2, 0, 14930, 0.0f, 0);
        if (own) CompositeSetCurrentPlayer(v->ownComposite);
    }
    if (!overridden) v->SetScale(CheckedScale(v, scale), false);
}

// Builds the model anew while keeping what it wears. The items must be read before
// AvCharBuildModel, which closes the composite that holds them.
void AvCharRebuildModel(CAgentViewChar* v) {
    uint32_t items[kCompositeSlotCount] = {};
    const HComposite before = OwnComposite(v);
    if (before != HComposite{})
        for (uint32_t slot = 0; slot < kCompositeSlotCount; ++slot) items[slot] = CompositeGetSlotItem(before, slot);
    AvCharBuildModel(v);
    for (uint32_t slot = 0; slot < kCompositeSlotCount; ++slot) AvCharSetHandItem(v, slot, items[slot]);
    AvCharApplyTeamColour(v);
    // Animation type 6 is started last, once the new model has its items and team colour.
    AvCharPlayType(v, 6);
}

// Transforms the character into the look of another identity. The own composite is kept, and
// AvCharClearOverride goes back to it.
void AvCharSetOverride(CAgentViewChar* v, uint32_t identity) {
    v->overrideIdentity = identity;
    AvCharDetachAll(v, 1, kCharAttachSlots);
    if (v->overrideSet) CharAnimCacheRelease(v->overrideSet);
    v->overrideSet = nullptr;
    if (v->overrideComposite != HComposite{}) HandleClose(reinterpret_cast<HandleRecord*>(v->overrideComposite));
    // Turned off while the old model is still attached, because the effect has to be removed from
    // the model it was added to.
    AvCharHitFlash(v, 0);
    HModel m = HModel::None;
    float scale = 1.0f;
    v->overrideComposite = CompositeCreate(v->agentId, identity, v->position, &m, &scale);
    if (v->model != HModel::None) v->DetachModel();
    v->AttachModel(m);
    v->overrideSet = CharAnimCacheGet(m, (AvCharIdentityWord(identity, kCharIdentityFlags) & 0x200) ? 1 : 0);
    Close(m);
    v->SetScale(CheckedScale(v, scale), false);
    // The new composite starts without the held items, so both hands are filled from the stored
    // ids. AvCharSetHandItem keeps the two composites in step from here on.
    CompositeSetSlotItem(v->overrideComposite, 0, v->mainItem, 0);
    CompositeSetSlotItem(v->overrideComposite, 1, v->offItem, 0);
    uint32_t id = 0, index = 0;
    // Type 15 is played if the new set has it for the current stance. Otherwise the character goes
    // straight to its idle.
    if (v->overrideSet && v->overrideSet->Find(v->stance, 15, &id, &index))
        AvCharPlayType(v, 15);
    else
        AvCharPlayIdle(v);
    // Run after the new model is in place, because the weapon override hangs its models on
    // v->model and these were removed with the other attachments above.
    AvCharApplyWeaponOverride(v);
    AvCharApplySheathing(v);
}

// Makes an independent copy of the current look without changing the view. The caller owns the
// returned composite, and also the model if outModel is given; otherwise the model handle is
// closed here.
HComposite AvCharCopyLook(CAgentViewChar* v, HModel* outModel) {
    HModel m = HModel::None;
    float scale = 1.0f;
    HComposite look{};
    // The copy is the UI's (a doll's camera looks at the origin): it stands there, not at the
    // agent's place in the world.
    const Vector3 origin{0.0f, 0.0f, 0.0f};
    if (v->overrideComposite != HComposite{}) {
        look = CompositeCreate(v->agentId, v->overrideIdentity, origin, &m, &scale);
    } else if (v->IsPlayer()) {
        const uint32_t* block = AgentClientGetPlayerData(v->playerNumber);
        const uint32_t appearance = block ? block[kCharIdentityAppearance] : 0;
        const HCompositePlayer p = CompositePlayerCreate(0, 0, appearance, origin, &m, &scale);
        look = CompositeOfPlayer(p);
        const HComposite own = OwnComposite(v);
        // Slots 0 to 8 are copied from the character's own composite. Without one, item is 0
        // throughout and the copy stays bare.
        for (uint32_t slot = 0; slot < 9; ++slot)
            if (const uint32_t item = own != HComposite{} ? CompositeGetSlotItem(own, slot) : 0)
                CompositeSetSlotItem(look, slot, item, 0);
    } else {
        look = CompositeCreate(v->agentId, v->identity, origin, &m, &scale);
    }
    if (m != HModel::None) ModelPlaySequence(m, 0x8985FC38, 0);
    if (outModel)
        *outModel = m;
    else
        Close(m);
    return look;
}

// Ends a transformation by putting the model of the own composite back. That composite may have
// been rebuilt in the meantime, since AvCharBuildModel also works underneath an override.
void AvCharClearOverride(CAgentViewChar* v) {
    AvCharDetachAll(v, 1, kCharAttachSlots);
    if (v->overrideSet) CharAnimCacheRelease(v->overrideSet);
    v->overrideSet = nullptr;
    if (v->overrideComposite != HComposite{}) HandleClose(reinterpret_cast<HandleRecord*>(v->overrideComposite));
    v->overrideComposite = HComposite{};
    const HComposite own = OwnComposite(v);
    if (own == HComposite{}) {
        LogPrintfA(2, "Character %u: transformation ended without an own model", unsigned(v->agentId));
        return;
    }
    HModel m = CompositeGetModel(own);
    if (v->model != HModel::None) v->DetachModel();
    v->AttachModel(m);
    // The scale was handed out only when the composite was created, so it is read back from the
    // model here.
    const float s = m != HModel::None ? ModelGetScale(m) : 1.0f;
    Close(m);
    const uint32_t mapType = AgentViewMapType();
    // AvCharDetachAll above also removed the slot 2 attachment that AvCharBuildModel gives players
    // on these map types, so it is made again.
    if (v->IsPlayer() && (mapType == 3 || mapType == 19)) AvCharAttach(v, 2, 0, 14930, 0.0f, 0);
    v->SetScale(CheckedScale(v, s), false);
    v->overrideIdentity = 0;
    AvCharPlayIdle(v);
    AvCharApplyWeaponOverride(v);
    AvCharApplySheathing(v);
}

// ---- Held items and stance -------------------------------------------------------------------------

void AvCharStanceFor(uint32_t mainType, uint32_t mainItem, uint32_t offType, uint8_t* stance, uint8_t* weaponClass) {
    uint8_t s = 0, c = 0;
    switch (mainType) {
    case 2: s = 2; c = 2; break;
    case 5: s = 4; c = 1; break;
    case 6: s = AgentClientGetStanceVariant(mainItem) ? 3 : 6; c = 0; break;
    case 15: s = 3; c = 3; break;
    case 22: s = 7; c = uint8_t(AgentSoundKindForType(AgentClientGetWeaponSoundType(mainItem))); break;
    case 26: s = 8; c = uint8_t(AgentSoundKindForType(AgentClientGetWeaponSoundType(mainItem))); break;
    case 27: s = 2; c = 7; break;
    case 28:
    case 42: s = 5; c = 0; break;
    case 32: s = 9; c = 4; break;
    case 35: s = 10; c = 5; break;
    case 36: s = 11; c = 6; break;
    default: break;
    }
    // Off-hand type 24 forces stance 1 but leaves the weapon class alone: main type 2 gives stance
    // 1 and class 2. Main types 22 and 36 keep stances 7 and 11.
    if (offType == 24 && mainType != 22 && mainType != 36) s = 1;
    *stance = s;
    *weaponClass = c;
}

// Records the held items and derives types and stance from them. It does not change what is drawn;
// AvCharSetHandItem does that. Item 0 and items without a definition both count as
// kCharItemTypeNone.
void AvCharSetWeapons(CAgentViewChar* v, uint32_t mainItem, uint32_t offItem) {
    auto typeOf = [v](uint32_t item) -> uint8_t {
        if (item == 0) return kCharItemTypeNone;
        const AgentItemInfo* info = AgentClientGetItemInfo(item);
        if (!info) {
            LogPrintfA(2, "Character %u: held item %u has no definition", unsigned(v->agentId), unsigned(item));
            return kCharItemTypeNone;
        }
        return info->itemType;
    };
    v->mainItem = uint16_t(mainItem);
    v->offItem = uint16_t(offItem);
    v->mainType = typeOf(mainItem);
    v->offType = typeOf(offItem);
    // The old stance is kept for comparison so that swapping to a weapon with the same stance does
    // not restart the idle.
    const uint8_t old = v->stance;
    AvCharStanceFor(v->mainType, mainItem, v->offType, &v->stance, &v->weaponClass);
    if (v->stance != old) ReplayStanding(v);
}

// Draws an item in a slot of the own composite. Hand slots 0 and 1 are also set on a
// transformation's composite, so the item shows now and is still there afterwards. Item 0 empties
// the slot.
void AvCharSetHandItem(CAgentViewChar* v, uint32_t slot, uint32_t itemId) {
    const HComposite own = OwnComposite(v);
    if (own != HComposite{}) CompositeSetSlotItem(own, slot, itemId, 0);
    if (slot <= 1 && v->overrideComposite != HComposite{}) CompositeSetSlotItem(v->overrideComposite, slot, itemId, 0);
}

void AvCharEquip(CAgentViewChar* v, uint32_t slot, uint32_t itemId) {
    if (!AgentClientItemExists(itemId)) {
        AvLogPrintf(2, L"(AgentId=%d) equipped unreported item #%d", int(v->agentId), int(itemId));
        return;
    }
    if (slot > 8) {
        LogPrintfA(2, "Character %u: equipment slot %u ignored", unsigned(v->agentId), unsigned(slot));
        return;
    }
    // Bits 16 to 23 of the status hold the weapon override code, so 0x00020000 is code 2. Zero
    // means no override.
    const uint32_t code = (v->copy.status >> 16) & 0xFF;
    if (slot <= 1) {
        if (slot == 0)
            AvCharSetWeapons(v, itemId, v->offItem);
        else
            AvCharSetWeapons(v, v->mainItem, itemId);
        // With an override active, AvCharApplyWeaponOverride decides what the hands show, so the
        // item is recorded but not drawn directly. The sheathing branch below does the same for
        // the main hand.
        if (code) {
            AvCharApplyWeaponOverride(v);
            return;
        }
        if (slot == 0 && (v->copy.status & kCharStatusSheathed)) {
            AvCharApplySheathing(v);
            return;
        }
    }
    AvCharSetHandItem(v, slot, itemId);
}

// The counterpart of AvCharEquip with item 0. The weapons are recorded first, because the
// functions called afterwards read the new ids and types from the view.
void AvCharUnequip(CAgentViewChar* v, uint32_t slot) {
    if (slot > 8) {
        LogPrintfA(2, "Character %u: equipment slot %u ignored", unsigned(v->agentId), unsigned(slot));
        return;
    }
    const uint32_t code = (v->copy.status >> 16) & 0xFF;
    if (slot <= 1) {
        if (slot == 0)
            AvCharSetWeapons(v, 0, v->offItem);
        else
            AvCharSetWeapons(v, v->mainItem, 0);
        if (code) {
            AvCharApplyWeaponOverride(v);
            return;
        }
        if (slot == 0 && (v->copy.status & kCharStatusSheathed)) {
            AvCharApplySheathing(v);
            return;
        }
    }
    AvCharSetHandItem(v, slot, 0);
}

HModel AvCharMainHandModel(CAgentViewChar* v) {
    // A weapon override shows its own main-hand model in slot 9 (a sheathed model there is no weapon in hand).
    if ((v->copy.status >> 16) & 0xFF) {
        for (LinkObject* l = v->attachments.First(); l; l = v->attachments.Next(l))
            if (l->slot == 9 && !l->fading && l->models[0] != HModel::None)
                return HModel(
                    reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(l->models[0]))));
    }
    // Also reached when an override is active but slot 9 holds no usable model. A transformation's
    // composite takes precedence over the own one.
    const HComposite look = v->overrideComposite != HComposite{} ? v->overrideComposite : OwnComposite(v);
    return look != HComposite{} ? CompositeGetLinkedModel(look, 0) : HModel::None;
}

// Replaces the held items with the models the status asks for, or restores the items when the code
// is 0. It starts from a clean slate each time, so it can be called after any change of weapon or
// status.
void AvCharApplyWeaponOverride(CAgentViewChar* v) {
    // Slots 7 to 10 are shared with AvCharApplySheathing. They are emptied at once, since a link
    // still present would make the kCharAttachUnique calls below do nothing.
    for (uint32_t s = 7; s <= 10; ++s) AvCharDetachSlot(v, s, 1);
    const uint32_t code = (v->copy.status >> 16) & 0xFF;
    // Bits 24 to 30 select a variant on top of the code. Status 0x01020000 is code 2 with variant
    // 1: stance 1 and main model 369359 stay, but off-hand model 369356 in slot 10 gives way to
    // 175885 in slot 8.
    const uint32_t variant = (v->copy.status >> 24) & 0x7F;
    // Code 5 is the one override that also applies to empty hands.
    if (v->mainItem == 0 && v->offItem == 0 && code != 5) return;
    if (code == 0 || v->mainType == 6) {
        ShowHandItems(v);
        // Derives the stance from the real weapons again, undoing one that an earlier override had
        // forced.
        AvCharSetWeapons(v, v->mainItem, v->offItem);
        return;
    }
    // -1 leaves the stance as it is, and a model of 0 leaves the real item showing in that hand. A
    // code without a case therefore changes nothing unless the variant does.
    int32_t stance = -1;
    FileId mainModel = 0, offModel = 0;
    uint32_t offSlot = 8;
    switch (code) {
    case 1: stance = 11; mainModel = 369360; break;
    case 2: stance = 1; mainModel = 369359; offModel = 369356; offSlot = 10; break;
    case 3:
        if (v->mainType != 2 && v->mainType != 27) return;
        stance = 1;
        mainModel = 14392;
        break;
    case 4: stance = 9; mainModel = 14392; offModel = 158394; break;
    case 5: stance = 2; mainModel = 14392; break;
    default: break;
    }
    if (variant == 1) {
        offModel = 175885;
        offSlot = 8;
    } else if (variant == 2 && v->mainType == 2) {
        offModel = 230701;
        offSlot = 8;
        stance = 9;
    }
    if (mainModel) {
        // The real item is hidden in the composite only. v->mainItem keeps its id, from which the
        // item is restored later.
        AvCharSetHandItem(v, 0, 0);
        AvCharAttach(v, 9, 0, mainModel, 0.0f, kCharAttachUnique);
    } else {
        AvCharSetHandItem(v, 0, v->mainItem);
    }
    if (offModel) {
        AvCharSetHandItem(v, 1, 0);
        AvCharAttach(v, offSlot, 0, offModel, 0.0f, kCharAttachUnique);
    } else {
        AvCharSetHandItem(v, 1, v->offItem);
    }
    if (stance >= 0) {
        v->stance = uint8_t(stance);
        ReplayStanding(v);
    }
}

// Shows the main weapon as it is, or swaps it for a separate model while the status says sheathed.
// A transformed character is left alone.
void AvCharApplySheathing(CAgentViewChar* v) {
    if (v->overrideComposite != HComposite{}) return;
    for (uint32_t s = 7; s <= 10; ++s) AvCharDetachSlot(v, s, 1);
    if (v->mainItem == 0) return;
    // Main type 6 has no sheathed form and stays in the hand.
    if (v->mainType == 6 || !(v->copy.status & kCharStatusSheathed)) {
        AvCharSetHandItem(v, 0, v->mainItem);
        return;
    }
    AvCharSetHandItem(v, 0, 0);
    FileId file = 0;
    uint32_t slot = 9;
    switch (v->mainType) {
    case 2: file = 153621; break;
    case 5: file = 153624; slot = 8; break;
    case 15: file = 153627; slot = 8; break;
    case 22: file = 153630; break;
    case 26: file = 153633; break;
    case 27: file = 153636; break;
    // Slot 7 makes two copies, one for each hand, whereas the other types get a single model in
    // slot 8 or 9. A type without a case shows nothing while sheathed.
    case 32: file = 164529; slot = 7; break;
    case 35: file = 265607; slot = 8; break;
    case 36: file = 265608; break;
    default: break;
    }
    if (file) AvCharAttach(v, slot, 0, file, 0.0f, kCharAttachUnique);
}

// ---- Attachments -----------------------------------------------------------------------------------

uint32_t AvCharAttach(CAgentViewChar* v, uint32_t slot, uint32_t key, FileId file, float scale, uint32_t flags) {
    if (slot >= kCharAttachSlots || file == 0) {
        LogPrintfA(2, "Character %u: attachment of file %u in slot %u ignored", unsigned(v->agentId), unsigned(file),
                   unsigned(slot));
        return 0;
    }
    if ((v->viewFlags & kCharViewDead) || v->model == HModel::None) return 0;
    if (!(flags & kCharAttachNoWait) && !FileReady(file)) return 0;
    if (flags & kCharAttachUnique)
        for (LinkObject* l = v->attachments.First(); l; l = v->attachments.Next(l))
            if (l->slot == slot && l->key == key && !l->fading) return 0;
    const float linkScale = ModelGetDefaultScale(v->model);
    // A default scale other than 1 on the character's model replaces the scale passed in. With a
    // default of 1.5 the argument has no effect; with 1 the argument is used, and 0 or 1 then
    // means unscaled.
    if (linkScale != 1.0f) scale = linkScale;

    ModelState& s = M();
    // An attachment made after a stop puts the pool back in use, so a pending release is called
    // off.
    s.stopping = false;
    ++s.liveLinks;
    auto* l = new (s.links.Alloc(uint32_t(sizeof(LinkObject)), kLinkPoolName)) LinkObject();
    l->slot = slot;
    l->key = key;
    l->fading = 0;
    l->models[0] = l->models[1] = HModel::None;
    ListCore::InitElementLink(&l->link, uint32_t(offsetof(LinkObject, link)));
    v->attachments.InsertTail(l);
    for (uint32_t i = 0; i < ModelsOfSlot(slot); ++i) {
        HModel m = CreateModel(file, {0, 0, 0}, 2);
        if (m == HModel::None) continue;
        if (scale != 0.0f && scale != 1.0f) ModelSetScale(m, scale);
        ModelSetLayer(m, kEffectLayer);
        ModelAttach(v->model, SlotLink(v, slot, i, m), m, 0);
        // The link keeps the handle from CreateModel, and FreeLink closes it. A model that could
        // not be made leaves None in its place.
        l->models[i] = m;
    }
    return 1;
}

// Ends the matching links gently. The successor is fetched first because EndLink may free the
// current link.
void AvCharDetach(CAgentViewChar* v, uint32_t slot, uint32_t key) {
    for (LinkObject* l = v->attachments.First(); l;) {
        LinkObject* next = v->attachments.Next(l);
        if (l->slot == slot && l->key == key && !l->fading) EndLink(v, l, 0);
        l = next;
    }
}

// Ends every attachment outside keepSlot. With immediate set, links that are already fading go
// too; otherwise they are left to finish.
void AvCharDetachAll(CAgentViewChar* v, uint32_t immediate, uint32_t keepSlot) {
    for (LinkObject* l = v->attachments.First(); l;) {
        LinkObject* next = v->attachments.Next(l);
        if (l->slot != keepSlot && (immediate || !l->fading)) EndLink(v, l, immediate);
        l = next;
    }
}

void AvCharDetachSlot(CAgentViewChar* v, uint32_t slot, uint32_t immediate) {
    for (LinkObject* l = v->attachments.First(); l;) {
        LinkObject* next = v->attachments.Next(l);
        if (l->slot == slot && (immediate || !l->fading)) EndLink(v, l, immediate);
        l = next;
    }
}

// Second half of a gentle detach: frees links that EndLink marked as fading. A newer link with the
// same slot and key is not marked and survives.
void AvCharDetachFaded(CAgentViewChar* v, uint32_t slot, uint32_t key) {
    for (LinkObject* l = v->attachments.First(); l;) {
        LinkObject* next = v->attachments.Next(l);
        if (l->slot == slot && l->key == key && l->fading) FreeLink(v, l);
        l = next;
    }
}

// Counts fading links as well, since they stay in the list until they are freed.
uint32_t AvCharAttachmentCount(CAgentViewChar* v, uint32_t slot) {
    uint32_t n = 0;
    for (LinkObject* l = v->attachments.First(); l; l = v->attachments.Next(l)) n += l->slot == slot;
    return n;
}

// ---- Pending models --------------------------------------------------------------------------------

PendingGhost* AvCharPending(CAgentViewChar* owner, FileId file, float argument, uint32_t value, uint32_t flags) {
    auto* p = new (M().pending.Alloc(uint32_t(sizeof(PendingGhost)), kPendingPoolName)) PendingGhost();
    ListCore::InitElementLink(&p->link, uint32_t(offsetof(PendingGhost, link)));
    p->owner = owner;
    p->argument = argument;
    p->file = file;
    p->flags = flags;
    p->value = value;
    p->sequence = 0;
    p->ghostFlags = 0;
    p->modelFlags = 0;
    p->position = owner ? owner->position : Vector3{0, 0, 0};
    p->second = 0;
    return p;
}

// Takes over the entry: it is either freed here or moved to the waiting list, so the caller must
// not touch it afterwards. Missing files are sorted out first so that they do not enter the queue.
void AvCharPendingSubmit(PendingGhost* p) {
    if (p->file != 0 && FileMissing(p->file)) {
        FreePending(p);
        return;
    }
    if (p->file != 0 && !FileReady(p->file)) {
        M().waiting.InsertTail(p);
        return;
    }
    if (p->file != 0) CreatePending(p);
    else LogPrintfA(2, "Character effect model without a file skipped");
    FreePending(p);
}

// Goes through the queue and creates what has become ready; the rest keeps waiting. An entry is
// freed after one attempt to create it.
void AvCharRetryPending() {
    ModelState& s = M();
    for (PendingGhost* p = s.waiting.First(); p;) {
        PendingGhost* next = s.waiting.Next(p);
        if (p->file == 0) {
            LogPrintfA(2, "Character effect model without a file dropped");
            FreePending(p);
        } else if (FileReady(p->file)) {
            CreatePending(p);
            FreePending(p);
        }
        p = next;
    }
}

uint32_t AvCharPendingCount() { return M().waiting.CountSlow(); }

void AvCharDropPending(CAgentViewChar* v) {
    ModelState& s = M();
    for (PendingGhost* p = s.waiting.First(); p;) {
        PendingGhost* next = s.waiting.Next(p);
        // Also drops effects of other owners that name this agent as their second. The test of
        // agentId matters because 0 in second means no agent, and an id of 0 would match all of
        // those.
        if (p->owner == v || (v->agentId && p->second == v->agentId)) FreePending(p);
        p = next;
    }
}

// ---- Hit flash and sounds --------------------------------------------------------------------------

void AvCharHitFlash(CAgentViewChar* v, uint32_t on) {
    if (on) {
        if (v->model != HModel::None) ModelAddEffect(v->model, 8);
        v->viewFlags |= kCharViewHitFlash;
        // The timed event is addressed by agent id, so a view without one gets no event, and its
        // flash lasts until this is called with on set to 0.
        if (v->agentId) v->timedEvents.InsertTail(AgentTriggerCreate(13, v->agentId, {0.15f, 0, 0}));
    } else if (v->viewFlags & kCharViewHitFlash) {
        if (v->model != HModel::None) ModelRemoveEffect(v->model, 8);
        v->viewFlags &= ~kCharViewHitFlash;
    }
}

void AvCharPlaySound(CAgentViewChar* v, const wchar_t* file, uint32_t soundFlags) {
    if (v->oneShot != HSound{}) {
        // A one-shot sound that still accepts a position is moved along and the new request is
        // dropped. This check comes before the sequence flag is looked at, so it holds back
        // sequence sounds as well.
        if (AvSndSetPosition(v->oneShot, v->position)) return;
        AvSndClose(v->oneShot);
        v->oneShot = HSound{};
    }
    // Bit 0x40 is removed before the sound system sees the flags, and players add 0x2000: 0x10040
    // becomes 0x12000 for a player.
    uint32_t f = soundFlags & ~0x40u;
    if (v->IsPlayer()) f |= 0x2000;
    HSound h = AvSndPlay3d(file, SndPlayFlags(f), v->position, 0.0f);
    if (soundFlags & kSoundFlagSequence) {
        // The previous sequence sound must be stopped before the field is overwritten, because the
        // stop function closes the handle stored there.
        AvCharSequenceSoundStop(v);
        v->sequenceSound = h;
        AvCharSequenceSoundStart(v);
    } else {
        v->oneShot = h;
    }
}

void AvCharSequenceSoundStart(CAgentViewChar* v) {
    if (v->sequenceSound == HSound{} || v->model == HModel::None) return;
    ModelPlayDeformer(v->model, kSequenceSoundId, 1.0f, 0);
}

// Stops both the model's deformer and the sound, then clears the handle so that a second call does
// nothing.
void AvCharSequenceSoundStop(CAgentViewChar* v) {
    if (v->sequenceSound == HSound{}) return;
    if (v->model != HModel::None) ModelStopDeformer(v->model, kSequenceSoundId);
    AvSndStop(v->sequenceSound, 0);
    AvSndClose(v->sequenceSound);
    v->sequenceSound = HSound{};
}

void AvCharSequenceSoundUpdate(CAgentViewChar* v) {
    if (v->sequenceSound == HSound{}) return;
    // A sound that no longer accepts a position is over, so its deformer is stopped with it.
    if (!AvSndSetPosition(v->sequenceSound, v->position)) AvCharSequenceSoundStop(v);
}

// ---- Footsteps, sparks and water -------------------------------------------------------------------

void AvCharFootstep(CAgentViewChar* v, uint32_t foot) {
    const PathPos at{v->position.x, v->position.y, v->plane, 0};
    uint32_t ground = AgentMapQueryGroundKind(at);
    // Standing in water overrides the ground found on the map, except on map kMapNoSplash.
    if ((v->viewFlags & kCharViewInWater) && AgentClientGetMapId() != kMapNoSplash)
        ground = (v->viewFlags & kCharViewSubmerged) ? 36 : 32;
    if (v->viewFlags & kCharViewControlled) {
        FileId splash = 0;
        switch (ground) {
        case 4: splash = 9167; break;
        case 44: splash = 51367; break;
        case 24: splash = 74041; break;
        case 48: splash = 153614; break;
        default: break;
        }
        if (splash) {
            Vector3 vel{};
            v->GetVelocity(&vel);
            PendingGhost* p = AvCharPending(v, splash, 0.0f, 0, kPendingAtPosition);
            // Placed slightly ahead along the movement: a velocity of 100 in x shifts it by 6.
            p->position = {v->position.x + 0.06f * vel.x, v->position.y + 0.06f * vel.y, v->position.z};
            AvCharPendingSubmit(p);
        }
    }
    if (ground == 0) ground = v->plane ? 12 : 4;
    (void)ground; // the footstep and dust sounds take it (agent sounds)
    Vector3 print = v->position;
    const uint32_t link = foot ? kLinkFoot1 : kLinkFoot0;
    Vector3 foot3{};
    if (v->model != HModel::None && v->bounds[1].height > 0.0f && AgentViewGetLinkPoint(v->model, link, &foot3))
        print = foot3; // a model without the foot link prints at the character's position
    // The last field packs two bits: 1 for the foot, and 2 unless the character is a second body.
    // The result lies between 0 and 3.
    FootprintStep step{v->forward, v->scale, ((v->viewFlags & kCharViewSecondBody) ? 0u : 2u) + (foot ? 1u : 0u)};
    FootprintAdd(at, print, step);
}

// Makes a hit effect between two characters. Other may be null, and the character's own facing
// then sets the side.
void AvCharSpark(CAgentViewChar* v, CAgentViewChar* other, uint32_t kind) {
    static const FileId kFiles[3] = {9172, 284021, 80843};
    if (kind > 2) {
        LogPrintfA(2, "Character %u: spark kind %u ignored", unsigned(v->agentId), unsigned(kind));
        return;
    }
    PendingGhost* p = AvCharPending(v, kFiles[kind], 0.0f, 0, kPendingAtPosition);
    // On the character's side facing the other, half its radius out, at 45 % of its height.
    float dx = v->direction.x, dy = v->direction.y;
    if (other) {
        const float ox = other->position.x - v->position.x, oy = other->position.y - v->position.y;
        const float len = std::sqrt(ox * ox + oy * oy);
        // Characters standing on the same spot give no usable direction, and dividing by that
        // length must be avoided; the facing set above stays in force.
        if (len > 1e-3f) {
            dx = ox / len;
            dy = oy / len;
        }
    }
    const float out = 0.5f * v->bounds[1].radius;
    // Height is subtracted because z grows downwards. With radius 20, height 80 and the other at
    // offset (30, 40), the direction is (0.6, 0.8) and the spark sits at offset (6, 8), 36 above
    // the position.
    p->position = {v->position.x + dx * out, v->position.y + dy * out, v->position.z - 0.45f * v->bounds[1].height};
    p->ghostFlags = EitherControlled(v, other) ? uint32_t(kGhostCreateFlags10) : 0u;
    AvCharPendingSubmit(p);
}

// Submits up to two effects for the map's water kind: one attached to the character, one as a
// ghost on the water. A table entry of 0 means none, so kind 0 makes nothing and kind 3 only the
// ghost.
void AvCharEnterWater(CAgentViewChar* v) {
    const uint32_t kind = AgentMapGetWaterKind();
    static const FileId kFirst[4] = {0, 43043, 74047, 0};
    static const FileId kSecond[4] = {0, 42631, 74046, 143790};
    if (kind > 3) {
        LogPrintfA(2, "Water kind %u ignored", unsigned(kind));
        return;
    }
    if (kFirst[kind]) {
        PendingGhost* p = AvCharPending(v, kFirst[kind], 0.0f, 0, kPendingAttach);
        p->second = v->agentId;
        p->modelFlags = 8;
        AvCharPendingSubmit(p);
    }
    if (kSecond[kind]) {
        PendingGhost* p = AvCharPending(v, kSecond[kind], 0.0f, 0, 0);
        p->second = v->agentId;
        p->ghostFlags = kGhostOnWater;
        p->sequence = (v->animState & 0x8) ? 0x58EF8DB8 : 0xC45A93E0;
        AvCharPendingSubmit(p);
    }
}

// ---- Profession effects and the marker -------------------------------------------------------------

void AvCharShowProfessionEffect(CAgentViewChar* v) {
    if (v->overrideComposite != HComposite{}) return;
    const uint32_t profession = AvCharIdentityWord(v->identity, kCharIdentityProfession);
    if (!(v->viewFlags & kCharViewProfessionEffect)) {
        static const FileId kEffects[kMaxProfession] = {144781, 144782, 144780, 144779, 144776,
                                                        175338, 175337, 175343, 275022, 275021};
        if (profession == 9 || profession == 10) {
            AvCharAttach(v, 1, 0, profession == 9 ? 272500 : 272495, 0.0f, kCharAttachUnique | kCharAttachNoWait);
        } else {
            // An unknown profession falls back to 144780, the effect of profession 3.
            const FileId f = (profession >= 1 && profession <= kMaxProfession) ? kEffects[profession - 1] : 144780;
            AvCharAttach(v, 5, 0, f, 0.0f, kCharAttachUnique | kCharAttachNoWait);
        }
        v->viewFlags |= kCharViewProfessionEffect;
    }
    if ((profession == 7 || profession == 8) && !(v->viewFlags & kCharViewProfessionGhost)) {
        const uint32_t second = AgentClientUnpackAppearanceField(6, AvCharIdentityWord(v->identity, kCharIdentityAppearance));
        const FileId f = profession == 7 ? (second ? 193192 : 193187) : (second ? 193194 : 193193);
        wchar_t name[kFilePackedNameSize];
        NameOf(f, name);
        AgentGhost* g = GhostCreateFromFile(name, 0x43394F1D, 0.0f, v->position, kGhostNoPreloadWait);
        if (!g) {
            LogPrintfA(2, "Character %u: profession ghost could not be made", unsigned(v->agentId));
            // The ghost flag is not set here, so the next call tries again.
            return;
        }
        GhostSetDirection(g, v->direction.x, v->direction.y);
        M().ghosts.Add({v->agentId, g});
        v->viewFlags |= kCharViewProfessionGhost;
    }
}

void AvCharHideProfessionEffect(CAgentViewChar* v) {
    AvCharDetachSlot(v, 5, 1);
    AvCharDetachSlot(v, 1, 1);
    Array<ProfessionGhost>& list = M().ghosts;
    // Runs backwards so that RemoveAt does not move an unvisited entry into a place already
    // passed.
    for (uint32_t i = list.Count(); i-- > 0;)
        if (list[i].agent == v->agentId) {
            GhostDestroy(list[i].ghost);
            list.RemoveAt(i);
        }
    v->viewFlags &= ~(kCharViewProfessionEffect | kCharViewProfessionGhost);
}

// Shows the marker of a table row in slot 3, with the row as the attachment key. Markers of other
// rows fade out, while the same row stays as it is.
void AvCharSetMarker(CAgentViewChar* v, uint32_t row) {
    if (row >= kConstNpcBangCount) {
        LogPrintfA(2, "Character %u: marker row %u ignored", unsigned(v->agentId), unsigned(row));
        return;
    }
    const uint32_t flags = AvCharIdentityWord(v->identity, kCharIdentityFlags);
    const ConstNpcBangRow* r = ConstNpcBangGet(row);
    // Identity flag 0x40 is tested first, so it wins when 0x80 is set too.
    const FileId file = (flags & 0x40) ? r->files[1] : (flags & 0x80) ? r->files[2] : r->files[0];
    for (LinkObject* l = v->attachments.First(); l;) {
        LinkObject* next = v->attachments.Next(l);
        if (l->slot == 3 && l->key != row && !l->fading) EndLink(v, l, 0);
        l = next;
    }
    AvCharAttach(v, 3, row, file, 0.0f, kCharAttachUnique);
    v->viewFlags |= kCharViewMarker;
}

// Fades out the markers in slot 3 whatever their row.
void AvCharClearMarker(CAgentViewChar* v) {
    for (LinkObject* l = v->attachments.First(); l;) {
        LinkObject* next = v->attachments.Next(l);
        if (l->slot == 3 && !l->fading) EndLink(v, l, 0);
        l = next;
    }
    v->viewFlags &= ~kCharViewMarker;
}

// ---- Projectile launch -----------------------------------------------------------------------------

void AvCharLaunchProjectile(CAgentViewChar* v, const uint32_t p[6], uint32_t effect) {
    Vector3 start{};
    const CCharAnimSet* set = v->AnimSet();
    v->GetAttachPoint((set && set->HasLink(kLinkLaunch)) ? kLinkLaunch : kLinkHandRight, &start);
    const PathPos at{start.x, start.y, v->plane, 0};
    const float ground = AgentMapGetAltitude(at, 5.0f);
    // Keeps the start at least 1 above the ground. As z grows downwards, with ground at 0 a start
    // of 5 becomes -1 and a start of -40 stays.
    if (start.z > ground - 1.0f) start.z = ground - 1.0f;
    AvCharDetachSlot(v, 0, 0);
    FileId file = AvCharEffectFile(effect);
    if (v->mainType == 36 && effect == 143) {
        // For this effect with main type 36 the held item's own model flies. If the item has no
        // definition, the effect's file remains in use.
        if (const AgentItemInfo* info = AgentClientGetItemInfo(v->mainItem)) file = info->modelId;
    }
    float x, y, flight;
    static_assert(sizeof(float) == sizeof(uint32_t), "argument words");
    memcpy(&flight, &p[1], 4);
    memcpy(&x, &p[3], 4);
    memcpy(&y, &p[4], 4);
    const PathPos target{x, y, 0, 0};
    // Aims 24 above the ground at the target point.
    const Vector3 end{x, y, AgentMapGetAltitude(target, 5.0f) - 24.0f};
    // The negated form also rejects NaN, so no broken flight time reaches the projectile or the
    // timed event.
    if (!(flight >= 0.0f && flight < 10000.0f)) {
        LogPrintfA(2, "Character %u: projectile flight time out of range", unsigned(v->agentId));
        return;
    }
    wchar_t name[kFilePackedNameSize];
    NameOf(file, name);
    // Without a file no projectile is drawn, but the sound and the timed event still follow, so
    // the event does not depend on the effect being visible.
    if (file) {
        // The projectile flags carry the streak kind the attack chose for its shots.
        AgentProjectile* shot = AgentProjectileLaunch(name, start, end, flight);
        if (shot && v->projectileFlags) AgentProjectileSetStreak(shot, v->projectileFlags);
    }
    if (v->stance == 4 && flight > 0.25f) AgentSoundPlayToward(start, end, flight, EitherControlled(v, nullptr));
    IAgentView::CTrigger* t = AgentTriggerCreate(14, v->agentId, {flight, p[0], 0});
    v->timedEvents.InsertTail(t);
}

// ---- Module stop -----------------------------------------------------------------------------------

void AvCharModelShutdown() {
    ModelState& s = M();
    while (PendingGhost* p = s.waiting.First()) FreePending(p);
    // Drops the records only; the ghosts themselves are not destroyed here.
    s.ghosts.Release();
    s.missing.Release();
    if (s.liveLinks == 0)
        s.links.FreeAll();
    else
        s.stopping = true;
    s.pending.FreeAll();
}
