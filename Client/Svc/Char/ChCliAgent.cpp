// ChCliAgent: what the server says happens to characters in the world. Agent values and pool
// values kind by kind, equipment with the carried bundle and the costume auras, agent tags,
// positioned effects and sounds, status words, mannequins, the observer's focus and the removal
// of an agent from every per-agent table. Most of it is handed to the agent view.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRecord.h"

#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliBuff.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Const/ConstEffect.h"
#include "Engine/Frames/FrApi.h"
#include "Base/rtl/File.h"

#include <cmath>
#include <cstring>

namespace {

using ChCliRecord::Float;
using ChCliRecord::W;

constexpr uint32_t kFlagRecordsOnly = 0x02; // context flags: agent values update records only
constexpr uint32_t kAgentTypeCharacter = 1;
constexpr uint32_t kAgentTypeGadget = 2;
constexpr uint32_t kBundleItemType = 6;
constexpr uint32_t kNoAura = 44;
constexpr uint32_t kBodyCostumeKind = 7;
constexpr uint32_t kHeadCostumeKind = 8;
constexpr uint32_t kPlacedSoundFlags = 1;
constexpr uint32_t kCharSoundFlags = 4;
constexpr uint32_t kPlacedSoundFadeMs = 500;
constexpr float kFaceTurnRate = 2.0943952f;
constexpr uint32_t kNoTurnFlag = 0x20;
// Turns an equipment slot of the messages into the kind the agent view expects: slot 3 is kind 5
// and slot 4 is kind 3. Slots 7 and 8 map to the two costume kinds, which EquipSlot and AuraOf
// test for.
constexpr uint32_t kSlotKinds[9] = {0, 1, 2, 5, 3, 6, 4, 7, 8};

// May be null; AgentValue and Status then skip the base record but go on, while the equipment
// handlers drop the message.
CharCliAgentBase* BaseOf(uint32_t agent) { return CharCliGetAgentBase(agent); }

// The packed name of a file id from the server; false (logged) for an id that names no file.
bool SoundName(uint32_t file, wchar_t (&name)[kFilePackedNameSize], const char* operation) {
    // Both ends are checked before FileIdToName, since the id comes from a message. The array
    // reference in the signature fixes the buffer size for every caller.
    if (file == 0 || file > kFileIdLargest) {
        SvcLogDropped(operation, file, "file id names no file");
        return false;
    }
    FileIdToName(file, name);
    return true;
}

void Action(uint32_t agent, uint32_t kind, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
    SvcN().AgentViewQueueCharAction(agent, kind, a, b, c, d);
}
// The list's storage ends with the call expression, and the count travels with it, so an empty
// list is a valid argument.
void Effect(uint32_t agent, uint32_t kind, std::initializer_list<uint32_t> values) {
    SvcN().AgentViewQueueCharEffect(agent, kind, values.begin(), uint32_t(values.size()));
}
// Copies the float's bit pattern into a word, because effect values are passed as uint32_t. Kind
// 63 in PoolValue needs no such step: its value already arrives as a word.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The agent turns toward the second agent (its own base's no-turn flag and the validity of
// the other agent are checked as for a speaker).
void TurnToward(CharCliAgentBase* b, uint32_t other) {
    if (!SvcN().AgentIsValid(other) || (b->flags & kNoTurnFlag)) return;
    float ox = 0, oy = 0, sx = 0, sy = 0;
    // ox and oy are the position of the turning agent, sx and sy that of the agent it turns to.
    SvcN().AgentGetPosition2D(&ox, &oy, b->agent);
    SvcN().AgentGetPosition2D(&sx, &sy, other);
    // Two agents on the same spot give no direction, and atan2(0, 0) would turn the agent to a
    // fixed heading of 0.
    if (ox == sx && oy == sy) return;
    // The angle runs from the turning agent to the other: with the other straight along +y,
    // atan2(5, 0) is a quarter turn.
    SvcN().AgentTurnToward(b->agent, 0, std::atan2(sy - oy, sx - ox), kFaceTurnRate);
}

void ClearPending(CharCliContext* c) {
    for (uint32_t& p : c->pendingDisplay) p = 0;
}

// Handles one agent value in two passes: the first switch updates client records, the second tells
// the agent view and is skipped when the records-only flag is set. A message that cannot be
// recorded returns from the first switch and so never reaches the view.
void AgentValue(uint32_t kind, uint32_t agent, uint32_t other, uint32_t value) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    CharCliAgentBase* b = BaseOf(agent);
    if (b) b->OnAgentValue(kind, other, value);
    // Runs before the records-only test, so the turn happens whatever the flag says. Messages of
    // type 160 pass 0 as the other agent and therefore never cause one.
    if ((kind == 4 || kind == 50 || kind == 60) && b && other) TurnToward(b, other);
    // Held for a later pool value: kinds 16 to 18, 55 and 56 in PoolValue use it and reset it to
    // 0.
    if (kind == 10) c->pendingPoolValue = value;
    if (kind == 64) c->showcaseAgent = agent;
    const bool recordsOnly = (c->contextFlags & kFlagRecordsOnly) != 0;
    // Records first: they change whatever the flag says.
    switch (kind) {
    case 0: {
        CharCliAgentExtra* e = CharCliAgentExtraAt(agent, "CharAgentValue");
        if (!e) return;
        e->values[0] = value;
        break;
    }
    case 14:
    case 15:
        // Each of the two looks has five entries in the extra record. A slot of 5 with kind 14
        // would land on the first entry of kind 15.
        if (other > 4) {
            SvcLogDropped("CharAgentValue", kind, "equipment look slot beyond 4");
            return;
        }
        if (CharCliAgentExtra* e = CharCliAgentExtraAt(agent, "CharAgentValue")) {
            // Kind 14 fills values 1 to 5 and kind 15 fills 6 to 10: kind 15 with slot 2 goes to
            // index 8. Index 0 belongs to kind 0 and index 11 to kinds 36 and 37.
            e->values[(kind == 14 ? 1 : 6) + other] = value;
            break;
        }
        return;
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
        // Kinds 23 to 27 only store a detail, at index 0 to 4. Nothing is shown until kind 22 or
        // 28 arrives and uses the stored details.
        c->pendingDisplay[kind - 23] = value;
        break;
    case 36:
    case 37:
        if (CharCliAgentExtra* e = CharCliAgentExtraAt(agent, "CharAgentValue")) {
            e->values[11] = value;
            // Kind 36 stores the level without touching the hero record; only kind 37 passes it
            // on.
            if (kind == 37) CharCliHeroSetLevel(agent, value);
            break;
        }
        return;
    default:
        break;
    }
    if (recordsOnly) return;
    const uint32_t* p = c->pendingDisplay;
    switch (kind) {
    case 0:
    case 14:
    case 15:
        // Comes after the first pass because the refresh has to find the new values already in the
        // record.
        SvcN().AgentViewRefreshEquipment(agent);
        break;
    case 1: Action(agent, 0); break;
    case 2: Action(agent, 1); break;
    case 3: Action(agent, 2); break;
    case 4: Action(agent, 3, other, 0); break;
    case 6: Effect(agent, 0, {value, 1}); break;
    case 7: Effect(agent, 0, {value, 0}); break;
    case 9: Effect(agent, 1, {}); break;
    case 11:
        // The value indexes a constant table, so an entry past its end is logged and dropped
        // before the view sees it.
        if (value >= kConstNpcBangCount) {
            SvcLogDropped("CharAgentValue", value, "marker entry beyond the table");
            break;
        }
        SvcN().AgentViewPlayTableEffect(agent, value);
        break;
    case 12: SvcN().AgentViewStopTableEffect(agent); break;
    case 13: Action(agent, 15); break;
    case 19: SvcN().AgentViewArmNextAction(agent); break;
    case 20: Effect(agent, 9, {other, value}); break;
    // Same effect as kind 20, with the agent itself in place of the other agent.
    case 21: Effect(agent, 9, {agent, value}); break;
    case 22:
        // The first nonzero detail in the order p[3], p[4], p[2] picks the action; with none of
        // them set, action 5 takes p[1] and p[0]. For example kind 26 with 7, then kind 22 with
        // 100, queues action 7 with 100 and 7.
        if (p[3]) Action(agent, 7, value, p[3]);
        else if (p[4]) Action(agent, 8, value, p[4]);
        else if (p[2]) Action(agent, 6, value, p[2]);
        else Action(agent, 5, value, p[1], p[0]);
        // Without this the details would colour the next kind 22 or 28, for whichever agent it
        // came: they are kept once per context, not per agent.
        ClearPending(c);
        break;
    case 28:
        // The same action as the plain case of kind 22, marked by bit 0x10 in the last word.
        // Details 2 to 4 are not used here but are cleared all the same.
        Action(agent, 5, value, p[1], p[0] | 0x10);
        ClearPending(c);
        break;
    case 29:
        if (value >= kConstGlowCount) {
            SvcLogDropped("CharAgentValue", value, "glow colour beyond the table");
            break;
        }
        SvcN().AgentViewSetGlowColour(agent, value);
        break;
    case 30: SvcN().AgentViewSetCharDataWord(agent, value); break;
    case 31: SvcN().AgentViewSetCharDataShort(agent, value); break;
    case 32:
        SvcN().AgentViewSetBarRate(agent, 1, 0.0f);
        SvcN().AgentViewSetBarValue(agent, 1, 1.0f);
        break;
    case 35: Effect(agent, 19, {Bits(0.4f)}); break;
    case 36: SvcN().AgentViewSetCharLevel(agent, value); break;
    case 37: SvcN().AgentViewCharLevelUp(agent, value); break;
    case 38: Effect(agent, 7, {other, value}); break;
    case 39: Action(agent, 13, value); break;
    case 41: SvcN().AgentViewSetBarMax(agent, 0, value); break;
    case 42: SvcN().AgentViewSetBarMax(agent, 1, value); break;
    case 46: Action(agent, 17); break;
    case 47: Action(agent, 18); break;
    case 48: {
        // The note lives on the stack and is passed by address, so a receiver may read it only
        // during the broadcast. The same holds for the other notes in this code.
        const uint32_t note[2] = {agent, value};
        FrameBroadcast(kUiCharAgentValueNote, reinterpret_cast<intptr_t>(note), 0);
        break;
    }
    case 49: Action(agent, 19); break;
    case 50: Action(agent, 21, other, value); break;
    case 54: Effect(agent, 13, {0, value}); break;
    case 58: Action(agent, 22); break;
    case 59: Action(agent, 23); break;
    case 60: Action(agent, 25, other, value); break;
    case 65: SvcN().AgentViewSetCharDataByte5(agent, value); break;
    case 66: SvcN().AgentViewSetCharDataByte7(agent, value); break;
    default: break;
    }
}

// The counterpart of AgentValue for values that are floats sent as words. It changes no lasting
// record, so with the records-only flag set it has nothing to do and returns at once.
void PoolValue(uint32_t kind, uint32_t agent, uint32_t other, uint32_t value) {
    CharCliContext* c = CharCliCtx();
    if (!c || (c->contextFlags & kFlagRecordsOnly)) return;
    const float f = Float(value);
    switch (kind) {
    case 16:
    case 17:
    case 18:
        // Combines this value with the one left by agent value kind 10, so that message must come
        // first; otherwise the second amount is 0. The last argument is 0, 1 or 2 for kinds 16, 17
        // and 18.
        SvcN().AgentViewBarEffect(agent, other, f, Float(c->pendingPoolValue), kind - 16);
        c->pendingPoolValue = 0;
        break;
    case 33:
    // The subtraction gives the bar: kind 33 is bar 0 and kind 34 is bar 1, as kinds 43 and 44 are
    // below.
    case 34: SvcN().AgentViewSetBarValue(agent, kind - 33, f); break;
    case 43:
    case 44: SvcN().AgentViewSetBarRate(agent, kind - 43, f); break;
    case 52:
    case 53: SvcN().AgentViewBarChange(agent, other, 0, f, 0.0f, kind - 52); break;
    case 55:
    case 56:
        SvcN().AgentViewBarChange(agent, other, 1, f, Float(c->pendingPoolValue), kind - 55);
        // Used up here, so that one kind 10 value serves a single bar message.
        c->pendingPoolValue = 0;
        break;
    // Passes the raw word rather than the converted float, as action arguments are words.
    case 61: Action(agent, 24, value); break;
    case 62: SvcN().AgentViewBarDrain(agent, 0, f); break;
    case 63: Effect(agent, 19, {value}); break;
    default: break;
    }
}

// Messages 160 and 163 have no second agent and pass 0 for it; 161 and 164 carry it in word 3,
// which moves the value to word 4.
void On160(const void* m) { AgentValue(W(m)[1], W(m)[2], 0, W(m)[3]); }
void On161(const void* m) { AgentValue(W(m)[1], W(m)[2], W(m)[3], W(m)[4]); }
void On163(const void* m) { PoolValue(W(m)[1], W(m)[2], 0, W(m)[3]); }
void On164(const void* m) { PoolValue(W(m)[1], W(m)[2], W(m)[3], W(m)[4]); }

// The aura of a costume item in a costume slot kind, or kNoAura. Equipment messages may name an
// item the client was never told about, or one gone since: neither a costume nor a bundle.
uint32_t AuraOf(uint32_t kind, uint32_t item) {
    if (kind != kBodyCostumeKind && kind != kHeadCostumeKind) return kNoAura;
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    if (!look || !look->model) return kNoAura;
    uint32_t aura = kNoAura;
    if (kind == kBodyCostumeKind) {
        // The lookups return 0 when the model belongs to no costume set or piece, and the aura
        // then stays kNoAura.
        if (const uint32_t set = ConstCostumeFindSet(look->model, 0)) aura = ConstCostumeGetSetValue(set);
    } else {
        if (const uint32_t piece = ConstCostumeFindPiece(look->model, 0)) aura = ConstCostumeGetPieceValue(piece);
    }
    // A table value past the last aura counts as none, so EquipSlot can pass any other result to
    // ConstAuraGet as an index.
    return aura < kConstAuraCount ? aura : kNoAura;
}

bool IsBundle(uint32_t item) {
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    return look && look->type == kBundleItemType;
}

// Puts an item in one slot of the base record and passes the consequences on: bundle notes for
// slot 0, aura effects for the costume slots, then the view's equipment. The slot must be 0 to 8,
// since it indexes kSlotKinds; the handlers make sure of that.
void EquipSlot(uint32_t agent, CharCliAgentBase* b, uint32_t slot, uint32_t item) {
    // Both old items have to be read before SetItemSlot replaces them.
    const uint32_t old0 = b->itemSlots[0];
    const uint32_t old = b->itemSlots[slot];
    b->SetItemSlot(slot, item);
    // The same item sent again announces nothing. Changing one bundle directly for another sends
    // only the picked-up note, because the new item is tested first.
    if (slot == 0 && item != old0) {
        if (IsBundle(item)) {
            const uint32_t note[2] = {agent, item};
            FrameBroadcast(kUiCharBundlePickedUp, reinterpret_cast<intptr_t>(note), 0);
        } else if (IsBundle(old0)) {
            const uint32_t note[1] = {agent};
            FrameBroadcast(kUiCharBundlePutDown, reinterpret_cast<intptr_t>(note), 0);
        }
    }
    const uint32_t kind = kSlotKinds[slot];
    if (kind == kBodyCostumeKind || kind == kHeadCostumeKind) {
        const uint32_t oldAura = AuraOf(kind, old);
        // The old aura is switched off before the new one is switched on, so if both are the same
        // it still ends up on.
        if (oldAura != kNoAura) Effect(agent, 0, {oldAura, 0});
        const uint32_t aura = AuraOf(kind, item);
        if (aura != kNoAura) {
            // An aura without a usable file only skips the preload; its effect is queued either
            // way.
            if (const uint32_t file = ConstAuraGet(aura)->file; file && file <= kFileIdLargest) {
                wchar_t name[kFilePackedNameSize];
                FileIdToName(file, name);
                SvcN().ModelPreload(name);
            }
            Effect(agent, 0, {aura, 1});
        }
    }
    // The view is addressed by kind, not slot: an item for slot 5 is set under kind 6. Item 0
    // empties the place.
    if (item) SvcN().AgentViewSetEquipment(agent, kind, item);
    else SvcN().AgentViewClearEquipment(agent, kind);
}

CharCliAgentBase* EquipBase(uint32_t agent) {
    CharCliAgentBase* b = BaseOf(agent);
    if (!b) SvcLogDropped("CharEquipment", agent, "no character base record");
    return b;
}

// Covers only slots 0 and 1, from words 2 and 3. Message 110 carries all nine slots in words 2 to
// 10, and message 111 a single slot with its number.
void On109(const void* m) {
    CharCliAgentBase* b = EquipBase(W(m)[1]);
    if (!b) return;
    for (uint32_t s = 0; s < 2; ++s) EquipSlot(W(m)[1], b, s, W(m)[2 + s]);
}
void On110(const void* m) {
    CharCliAgentBase* b = EquipBase(W(m)[1]);
    if (!b) return;
    for (uint32_t s = 0; s < 9; ++s) EquipSlot(W(m)[1], b, s, W(m)[2 + s]);
}
void On111(const void* m) {
    // The slot number comes from the message and indexes both the base record and kSlotKinds, so
    // it is checked before either is touched.
    if (W(m)[2] > 8) {
        SvcLogDropped("CharEquipment", W(m)[2], "equipment slot beyond 8");
        return;
    }
    CharCliAgentBase* b = EquipBase(W(m)[1]);
    if (b) EquipSlot(W(m)[1], b, W(m)[2], W(m)[3]);
}

void On158(const void* m) { SvcN().AgentViewSetBarFractions(W(m)[1], 0, Float(W(m)[2]), Float(W(m)[3])); }

void Status(const void* m, bool update) {
    const uint32_t agent = W(m)[1], status = W(m)[2];
    // When the status is refused here, neither the view nor the base record hears of it, which
    // keeps the three in step.
    if (!CharCliSetAgentStatus(agent, status)) return;
    if (update) SvcN().AgentViewUpdateCharStatus(agent, status);
    else SvcN().AgentViewSetCharStatus(agent, status);
    // A missing base record is no error: the status is stored and shown without it.
    if (CharCliAgentBase* b = BaseOf(agent)) b->SetStatusFlags(status);
}
void On241(const void* m) { Status(m, false); }
void On242(const void* m) { Status(m, true); }

void On148(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const uint32_t agent = W(m)[1], value = W(m)[2];
    // A tag is added for each new agent id, so the limit on ids also bounds how long the list can
    // grow.
    if (agent > kCharCliMaxAgentId) {
        SvcLogDropped("CharAgentTag", agent, "agent id beyond the agent world's range");
        return;
    }
    bool found = false;
    // An existing entry is overwritten, which keeps at most one tag per agent. On249 relies on
    // this when it stops after erasing the first match.
    for (CharCliAgentTag& t : c->agentTags)
        if (t.agent == agent) {
            t.value = value;
            found = true;
            break;
        }
    if (!found) c->agentTags.push_back({agent, value});
    const uint32_t note[2] = {agent, value};
    // Sent for every accepted message, even when the tag already had this value.
    FrameBroadcast(kUiCharAgentTag, reinterpret_cast<intptr_t>(note), 0);
}

// Each module drops its own entries for the agent; only the tags are kept directly in the context
// and are removed here. A new per-agent table needs its removal added to this list.
void On249(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const uint32_t agent = W(m)[1];
    CharCliAttribRemoveAgent(agent);
    CharCliBuffRemoveAgent(agent);
    CharCliHeroRemoveAgent(agent);
    CharCliPetRemoveAgent(agent);
    CharCliProfessionRemoveAgent(agent);
    CharCliSkillRemoveAgent(agent);
    for (size_t i = 0; i < c->agentTags.size(); ++i)
        if (c->agentTags[i].agent == agent) {
            c->agentTags.erase(c->agentTags.begin() + long(i));
            // The loop must end after the erase, which has shifted the later elements down.
            break;
        }
}

void On162(const void* m) {
    // Words 1 and 2 are float bits while word 3, the plane, is used as an integer.
    const SvcPathPos at{Float(W(m)[1]), Float(W(m)[2]), W(m)[3], 0};
    SvcN().AgentViewPlaceEffect(&at, W(m)[4], W(m)[5], W(m)[6], W(m)[7]);
}

// The agent world's type of an agent; false (type 0) when the agent is unknown.
bool TypeOf(uint32_t agent, uint32_t* type) {
    void* data = nullptr;
    *type = 0;
    return SvcN().AgentGetTypeAndData(agent, type, &data) != 0;
}

// A projectile launched by a character or a gadget toward a position: {agent, x, y, plane,
// flight time (seconds), effect id, projectile id, unused}.
void On165(const void* m) {
    const uint32_t agent = W(m)[1];
    uint32_t type = 0;
    if (!TypeOf(agent, &type)) {
        SvcLogDropped("CharProjectileLaunch", agent, "agent unknown to the agent world");
        return;
    }
    // Agents of other types have no launch in the view and are passed over without a log entry.
    if (type != kAgentTypeCharacter && type != kAgentTypeGadget) return;
    const SvcPathPos target{Float(W(m)[2]), Float(W(m)[3]), W(m)[4], 0};
    const float flight = Float(W(m)[5]);
    const uint32_t effect = W(m)[6], projectile = W(m)[7];
    // The views fly the effect's model to the target and deliver the hit after the flight.
    if (!std::isfinite(target.x) || !std::isfinite(target.y)) {
        SvcLogDropped("CharProjectileLaunch", agent, "launch target is not a finite position");
        return;
    }
    // The finite test is needed besides the sign test, since NaN < 0 is false and would get
    // through.
    if (!std::isfinite(flight) || flight < 0.0f) {
        SvcLogDropped("CharProjectileLaunch", agent, "flight time is negative or not finite");
        return;
    }
    if (effect >= kConstEffectCount) {
        SvcLogDropped("CharProjectileLaunch", effect, "effect id beyond the effect table");
        return;
    }
    if (type == kAgentTypeCharacter) SvcN().AgentViewQueueLaunch(agent, &target, flight, effect, projectile);
    else SvcN().AgentViewGadgetQueueLaunch(agent, &target, flight, effect, projectile);
}

void On167(const void* m) { SvcN().AgentViewSetProfessions(W(m)[1], W(m)[2], W(m)[3]); }

// The impact of a projectile: {agent, projectile id, value}.
void On168(const void* m) {
    const uint32_t agent = W(m)[1];
    uint32_t type = 0;
    // Unlike a launch, an impact on an unknown agent is dropped without a log entry.
    if (!TypeOf(agent, &type)) return;
    if (type == kAgentTypeCharacter) Action(agent, 12, W(m)[2], W(m)[3]);
    else if (type == kAgentTypeGadget) SvcN().AgentViewGadgetQueueHit(agent, W(m)[2], W(m)[3]);
}

void On169(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const SvcPathPos at{Float(W(m)[1]), Float(W(m)[2]), W(m)[3], 0};
    // The message gives only x, y and the plane, so the height is looked up on the map to make a
    // 3D position.
    const SvcVector3 pos{at.x, at.y, SvcN().MapGetAltitude(&at, 1.0f)};
    wchar_t name[kFilePackedNameSize];
    if (!SoundName(W(m)[4], name, "CharPlacedSound")) return;
    const SvcSound s = SvcN().SndPlay3d(name, kPlacedSoundFlags, &pos, 0.0f);
    // A sound that did not start has no handle to keep, and returning here also spares the oldest
    // sound from being released for it.
    if (!s) return;
    // New sounds go to the back, so the front is the oldest. Releasing it first, with a 500 ms
    // fade, keeps the list within its limit, and the handle must leave the list because it is no
    // longer held.
    if (c->placedSounds.size() >= kCharCliMaxPlacedSounds) {
        SvcLogDropped("CharPlacedSound", W(m)[4], "placed sounds full: the oldest is released");
        SvcN().SndRelease(c->placedSounds.front(), kPlacedSoundFadeMs);
        c->placedSounds.erase(c->placedSounds.begin());
    }
    c->placedSounds.push_back(s);
}

void On170(const void* m) {
    wchar_t name[kFilePackedNameSize];
    if (!SoundName(W(m)[2], name, "CharAgentSound")) return;
    SvcN().AgentViewPlayCharSound(W(m)[1], name, kCharSoundFlags);
}

void On191(const void* m) {
    const uint32_t agent = W(m)[1];
    SvcN().AgentViewRefreshEquipment(agent);
    // The test for 0 keeps an empty agent id from matching when no agent is controlled and the
    // getter returns 0 as well.
    if (agent && agent == CharCliGetControlledAgent())
        FrameBroadcast(kUiAgentViewCreated, intptr_t(agent), 0);
}

// Unpacks a mannequin whose array entries each take a full word: words 4 onward are passed in
// place, words 9 to 13 are narrowed to 16 bits and words 14 to 18 to 8 bits. Higher bits are lost,
// so 0x12345 becomes 0x2345 as a short.
void On135(const void* m) {
    const uint32_t* w = W(m);
    uint16_t shorts[5];
    uint8_t bytes[5];
    for (uint32_t i = 0; i < 5; ++i) {
        shorts[i] = uint16_t(w[9 + i]);
        bytes[i] = uint8_t(w[14 + i]);
    }
    SvcN().AgentViewSetMannequin(w[1], w[2], w[3], w + 4, shorts, bytes);
}
void On136(const void* m) { SvcN().AgentViewRemoveMannequin(W(m)[1]); }
void On137(const void* m) {
    // x and y as the path position's coordinates, z's word in its plane field.
    const SvcPathPos at{Float(W(m)[2]), Float(W(m)[3]), W(m)[4], 0};
    SvcN().AgentViewPlaceMannequin(W(m)[1], &at, W(m)[5], W(m)[6]);
}

void On91(const void* m) {
    // Replaces the whole flags word rather than setting bits, so a message without bit 0x02 ends
    // the records-only state for the values that follow.
    if (CharCliContext* c = CharCliCtx()) c->contextFlags = W(m)[1];
}

void On157(const void* m) { CharCliMoraleSet(W(m)[1], W(m)[2]); }

void On173(const void* m) {
    CharCliObserverFollow(W(m)[1]);
    // Selecting the followed agent is optional; with word 2 at 0 the current selection stays.
    if (W(m)[2]) SvcN().AgentViewSetSelected(W(m)[1]);
}
void On174(const void* m) {
    // The selection is cleared only when the marker was accepted, so a refused one leaves the view
    // as it was.
    if (!CharCliObserverWatchMarker(W(m)[1])) return;
    SvcN().AgentViewSetSelected(0);
}

// Installs the handlers from its constructor, which runs while static objects are initialised. The
// handler table must therefore be usable that early, as the order between source files is not
// fixed. The handlers are local to this file, so one without an entry here is never reached.
struct Registrar {
    Registrar() {
        CharCliSetTableHandler(91, &On91);
        CharCliSetTableHandler(109, &On109);
        CharCliSetTableHandler(110, &On110);
        CharCliSetTableHandler(111, &On111);
        CharCliSetTableHandler(135, &On135);
        CharCliSetTableHandler(136, &On136);
        CharCliSetTableHandler(137, &On137);
        CharCliSetTableHandler(148, &On148);
        CharCliSetTableHandler(157, &On157);
        CharCliSetTableHandler(158, &On158);
        CharCliSetTableHandler(160, &On160);
        CharCliSetTableHandler(161, &On161);
        CharCliSetTableHandler(162, &On162);
        CharCliSetTableHandler(163, &On163);
        CharCliSetTableHandler(164, &On164);
        CharCliSetTableHandler(165, &On165);
        CharCliSetTableHandler(167, &On167);
        CharCliSetTableHandler(168, &On168);
        CharCliSetTableHandler(169, &On169);
        CharCliSetTableHandler(170, &On170);
        CharCliSetTableHandler(173, &On173);
        CharCliSetTableHandler(174, &On174);
        CharCliSetTableHandler(191, &On191);
        CharCliSetTableHandler(241, &On241);
        CharCliSetTableHandler(242, &On242);
        CharCliSetTableHandler(249, &On249);
    }
} s_registrar;

} // namespace
