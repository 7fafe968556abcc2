// ChCliHero: the hero roster and active-hero tables, the hero messages and the hero side of
// the commands 98 and 99 (whose pet side follows in the pet table).
#include "Client/Svc/Char/ChCliHero.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstEffect.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Two vectors hold the state: the roster sorted by hero id and the active heroes sorted by agent
// id. HeroDataAdd must put a hero in the roster before HeroActivate can link the two, with the
// agent id stored in the roster record and the hero id in the active one. Lookups are binary
// searches, and inserting at the position found keeps the order they depend on. Most message
// handlers end in a function that changes a record and then broadcasts its address, which is good
// only until that table next inserts or erases.
constexpr uint32_t kFlagDisabled = 1;
constexpr uint32_t kFirstLookSlot = 2;     // equipment slots 2 to 6 give the five parts
constexpr uint32_t kBodyCostumeSlot = 7;
constexpr uint32_t kHeadCostumeSlot = 8;
constexpr uint32_t kVisibleBodyCostume = 1u << 4;
constexpr uint32_t kVisibleHeadCostume = 1u << 6;
constexpr uint32_t kMaxProfession = 10;

CharCliContext* Ctx() { return CharCliCtx(); }

// Gives the first record whose agent id is not below the one sought, so callers must still compare
// ids. With agents 10, 20 and 30, a search for 25 gives the record of 30, which is also where 25
// would be inserted.
std::vector<CharCliHeroAgent>::iterator LowerAgent(std::vector<CharCliHeroAgent>& t, uint32_t agent) {
    return std::lower_bound(t.begin(), t.end(), agent, [](const CharCliHeroAgent& h, uint32_t a) { return h.agent < a; });
}
std::vector<CharCliHero>::iterator LowerHero(std::vector<CharCliHero>& t, uint32_t hero) {
    return std::lower_bound(t.begin(), t.end(), hero, [](const CharCliHero& h, uint32_t id) { return h.hero < id; });
}

void Broadcast(uint32_t code, const void* record) { FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0); }

// Takes the active record out: the roster's agent id cleared, 0x1000003B with a copy.
void Deactivate(std::vector<CharCliHeroAgent>::iterator it) {
    CharCliContext* c = Ctx();
    // Copied first because erase ends the iterator's validity, while the hero id and the broadcast
    // are needed afterwards.
    const CharCliHeroAgent copy = *it;
    c->heroAgents.erase(it);
    if (CharCliHero* h = CharCliHeroFindRoster(copy.hero)) h->agent = 0;
    else SvcLogDropped("HeroDeactivate", copy.hero, "active hero missing from the roster");
    // Sent last, so listeners that query the tables find the hero already inactive. It goes out
    // even when the roster record was missing.
    Broadcast(kUiHeroDeactivated, &copy);
}

// The model word and dye value of an item: model in the low 16 bits, its look byte above.
void LookOf(uint32_t item, uint32_t* model, uint32_t* dye) {
    // Item 0 stands for an empty slot and gives zeros. Model 0x1234 with look byte 5 gives
    // 0x51234; the mask keeps higher model bits out of the look byte's place.
    const ItemCliLook* look = item ? ItemCliGetItemInfo(item) : nullptr;
    *model = look ? (look->model & 0xFFFF) | uint32_t(look->lookByte) << 16 : 0;
    *dye = look ? look->lookWord : 0;
}

const uint32_t* W(const void* record) { return static_cast<const uint32_t*>(record); }
// Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0. memcpy does this
// without breaking the aliasing rules.
float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The message does not say whether the agent is a hero or a pet, so both sides are tried; the hero
// side returns silently for an agent it does not know.
void On98(const void* m) {
    CharCliHeroSetAiMode(W(m)[1], W(m)[2]);
    CharCliPetSetAiMode(W(m)[1], W(m)[2]);
}
void On99(const void* m) {
    CharCliHeroSetTarget(W(m)[1], W(m)[2]);
    CharCliPetSetTarget(W(m)[1], W(m)[2]);
}
void On102(const void* m) {
    // Words 2 and 3 hold the raw bits of floats, while word 4 is the plane as an integer.
    const SvcPathPos p{FloatOf(W(m)[2]), FloatOf(W(m)[3]), W(m)[4], 0};
    CommandMoveToPoint(W(m)[1], &p);
}
void On114(const void* m) { HeroActivate(W(m)[1], W(m)[2], W(m)[3], W(m)[4]); }
void OnData(const void* m) { HeroDataAdd(static_cast<const CharCliHeroArgs*>(m)); }
void On117(const void* m) { HeroDeactivate(W(m)[1]); }
void On118(const void* m) { HeroDisable(W(m)[1]); }
void On119(const void* m) { HeroEnable(W(m)[1]); }
void On121(const void* m) { CharCliHeroSetValue(W(m)[1], W(m)[2]); }

// Messages 115 and 116 share one handler, as both deliver a roster record in the same argument
// layout.
struct Registrar {
    Registrar() {
        CharCliSetTableHandler(98, &On98);
        CharCliSetTableHandler(99, &On99);
        CharCliSetTableHandler(102, &On102);
        CharCliSetTableHandler(114, &On114);
        CharCliSetTableHandler(115, &OnData);
        CharCliSetTableHandler(116, &OnData);
        CharCliSetTableHandler(117, &On117);
        CharCliSetTableHandler(118, &On118);
        CharCliSetTableHandler(119, &On119);
        CharCliSetTableHandler(121, &On121);
    }
} s_registrar;

} // namespace

CharCliHero* CharCliHeroFindRoster(uint32_t hero) {
    CharCliContext* c = Ctx();
    if (!c) return nullptr;
    auto it = LowerHero(c->heroRoster, hero);
    return it != c->heroRoster.end() && it->hero == hero ? &*it : nullptr;
}

CharCliHeroAgent* CharCliHeroFindByAgent(uint32_t agent) {
    CharCliContext* c = Ctx();
    if (!c) return nullptr;
    auto it = LowerAgent(c->heroAgents, agent);
    return it != c->heroAgents.end() && it->agent == agent ? &*it : nullptr;
}

// Start with a cursor of 0 and call until null, which leaves the cursor unchanged. The cursor is a
// plain index, so activating or deactivating heroes during the walk can skip or repeat records.
const CharCliHeroAgent* CharCliHeroEnumAgents(uint32_t* cursor) {
    CharCliContext* c = Ctx();
    if (!c || !cursor || *cursor >= c->heroAgents.size()) return nullptr;
    return &c->heroAgents[(*cursor)++];
}

const CharCliHero* CharCliHeroEnumRoster(uint32_t* cursor) {
    CharCliContext* c = Ctx();
    if (!c || !cursor || *cursor >= c->heroRoster.size()) return nullptr;
    return &c->heroRoster[(*cursor)++];
}

// An unknown hero also answers 0, so this cannot be used to test for presence in the roster.
uint32_t CharCliHeroIsDisabled(uint32_t hero) {
    const CharCliHero* h = CharCliHeroFindRoster(hero);
    return h ? h->flags & kFlagDisabled : 0;
}

// Takes an agent id and reaches the roster through the active record. An agent that is no active
// hero is ignored silently, and no broadcast follows a change.
void CharCliHeroSetLevel(uint32_t agent, uint32_t level) {
    const CharCliHeroAgent* a = CharCliHeroFindByAgent(agent);
    if (!a) return;
    CharCliHero* h = CharCliHeroFindRoster(a->hero);
    if (!h) {
        SvcLogDropped("CharCliHeroSetLevel", a->hero, "active hero missing from the roster");
        return;
    }
    h->level = level;
}

// Equipment fills all five parts first, then visible costumes overwrite some of them, so the order
// of the steps matters. No broadcast is sent.
void CharCliHeroSetLook(uint32_t hero, uint32_t look) {
    CharCliHero* h = CharCliHeroFindRoster(hero);
    if (!h) {
        LogPrintfA(LogProblem, "CharCliHeroSetLook (hero %d): Hero not in hero pool", int(hero));
        return;
    }
    h->look = look;
    // An ordinary hero has no borrowed parts, so models and dyes are zeroed; the name buffer is
    // left as it was.
    if (look == 0) {
        std::memset(h->models, 0, sizeof h->models);
        std::memset(h->dyes, 0, sizeof h->dyes);
        return;
    }
    const uint32_t own = ItemCliHasInventory() ? ItemCliGetInventoryAgent() : 0;
    // Without an inventory the look value is already stored, but parts and name stay unchanged.
    if (!own) return;
    // Part i comes from slot 2 + i, so slot 4 fills models[2], the part a head costume may replace
    // below.
    for (uint32_t i = 0; i < 5; ++i) LookOf(ItemCliGetEquippedItem(own, kFirstLookSlot + i, nullptr), &h->models[i], &h->dyes[i]);
    const uint32_t visible = CharCliGetVisibilityFlags();
    const uint32_t primary = CharCliGetPrimaryProfession(CharCliGetControlledAgent());
    // Costume files are indexed from 0, so professions 1 to 10 become 0 to 9; a profession outside
    // that range keeps the plain equipment.
    if (primary >= 1 && primary <= kMaxProfession) { // the costume files of profession p = primary - 1
        const uint32_t p = primary - 1;
        // A hidden costume is treated as an empty slot, so the equipment parts already stored
        // remain.
        const uint32_t body = (visible & kVisibleBodyCostume) ? ItemCliGetEquippedItem(own, kBodyCostumeSlot, nullptr) : 0;
        if (const ItemCliLook* l = body ? ItemCliGetItemInfo(body) : nullptr) {
            if (const uint32_t set = ConstCostumeFindSet(l->model, 0)) {
                // The costume numbers its parts differently: its part 3 goes to model word 0 and
                // its part 0 to word 3. Word 2 is missing because the head costume supplies it.
                const uint32_t parts[4][2] = {{0, 3}, {1, 1}, {3, 0}, {4, 2}}; // model word, costume part
                for (const auto& part : parts) {
                    h->models[part[0]] = ConstCostumeGetSetFile(set, part[1], p) | uint32_t(l->lookByte) << 16;
                    h->dyes[part[0]] = l->lookWord;
                }
            }
        }
        const uint32_t head = (visible & kVisibleHeadCostume) ? ItemCliGetEquippedItem(own, kHeadCostumeSlot, nullptr) : 0;
        if (const ItemCliLook* l = head ? ItemCliGetItemInfo(head) : nullptr) {
            if (const uint32_t piece = ConstCostumeFindPiece(l->model, 0)) {
                h->models[2] = ConstCostumeGetPieceFile(piece, p) | uint32_t(l->lookByte) << 16;
                h->dyes[2] = l->lookWord;
            }
        }
    }
    SvcCopyText(h->name, kCharCliHeroNameUnits, CharCliGetPlayerRawName(MissionCliGetPlayerNumber()));
}

void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventory, uint32_t mode) {
    CharCliContext* c = Ctx();
    if (!c) return;
    // Serves both as the duplicate test and as the insertion position. It stays valid because
    // nothing before the insert changes heroAgents.
    auto it = LowerAgent(c->heroAgents, agent);
    if (it != c->heroAgents.end() && it->agent == agent) {
        LogPrintfA(LogProblem,
                   "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated", int(hero),
                   int(agent), int(inventory), int(mode));
        return;
    }
    CharCliHero* h = CharCliHeroFindRoster(hero);
    if (!h) {
        LogPrintfA(LogProblem, "HeroActivate (hero %d, agent %d): Hero not in hero pool", int(hero), int(agent));
        return;
    }
    if (c->heroAgents.size() >= kCharCliMaxTableAgents) {
        SvcLogDropped("HeroActivate", agent, "active hero table full");
        return;
    }
    // Set only after every check has passed, so a refused activation leaves no roster record
    // pointing at an agent without an active record.
    h->agent = agent;
    // The returned iterator replaces the old one, since inserting may move the whole vector. The
    // hero starts with no commanded point and no target.
    it = c->heroAgents.insert(it, CharCliHeroAgent{hero, agent, inventory, mode, SvcNoPosition(), 0});
    Broadcast(kUiHeroActivated, &*it);
}

void HeroDataAdd(const CharCliHeroArgs* a) {
    CharCliContext* c = Ctx();
    if (!c || !a) return;
    const uint32_t hero = a->fields[0];
    auto it = LowerHero(c->heroRoster, hero);
    if (it != c->heroRoster.end() && it->hero == hero) {
        LogPrintfA(LogProblem, "HeroDataAdd (hero %d, level %d): Hero already added", int(hero), int(a->fields[1]));
        return;
    }
    if (c->heroRoster.size() >= kCharCliMaxHeroes) {
        SvcLogDropped("HeroDataAdd", hero, "hero roster full");
        return;
    }
    // Zeroed first, so agent 0 marks the hero as inactive and the name is empty unless a look
    // brings one.
    CharCliHero h{};
    h.hero = hero;
    h.level = a->fields[1];
    h.primary = a->fields[2];
    // Fields 3 to 6 become the four values; field 7 is the disabled state, of which any nonzero
    // value sets bit 0.
    std::memcpy(h.values, a->fields + 3, sizeof h.values);
    h.flags = a->fields[7] ? kFlagDisabled : 0;
    h.look = a->look[0];
    // look[0] is the look itself, look[1] to look[5] are the models and look[6] to look[10] the
    // dyes.
    std::memcpy(h.models, a->look + 1, sizeof h.models);
    std::memcpy(h.dyes, a->look + 6, sizeof h.dyes);
    if (h.look) SvcCopyText(h.name, kCharCliHeroNameUnits, a->name);
    it = c->heroRoster.insert(it, h);
    Broadcast(kUiHeroAdded, &*it);
}

// An unknown agent is logged here because the message names a hero that should be active;
// CharCliHeroRemoveAgent does the same removal without complaint.
void HeroDeactivate(uint32_t agent) {
    CharCliContext* c = Ctx();
    if (!c) return;
    auto it = LowerAgent(c->heroAgents, agent);
    if (it == c->heroAgents.end() || it->agent != agent) {
        LogPrintfA(LogProblem, "HeroDeactivate (agent %d): Hero not activated", int(agent));
        return;
    }
    Deactivate(it);
}

void HeroDisable(uint32_t hero) {
    CharCliHero* h = CharCliHeroFindRoster(hero);
    if (!h) {
        LogPrintfA(LogProblem, "HeroDisable (hero %d): Hero not in hero pool", int(hero));
        return;
    }
    // Only the roster flag changes: an active hero keeps its active record. The broadcast goes out
    // even if the hero was already disabled.
    h->flags |= kFlagDisabled;
    Broadcast(kUiHeroDisabled, h);
}

void HeroEnable(uint32_t hero) {
    CharCliHero* h = CharCliHeroFindRoster(hero);
    if (!h) {
        LogPrintfA(LogProblem, "HeroEnable (hero %d): Hero not in hero pool", int(hero));
        return;
    }
    h->flags &= ~kFlagDisabled;
    Broadcast(kUiHeroEnabled, h);
}

void CharCliHeroSetValue(uint32_t hero, uint32_t value) {
    CharCliHero* h = CharCliHeroFindRoster(hero);
    if (!h) {
        LogPrintfA(LogProblem, "CharCliHeroSetValue (hero %d): Hero not in hero pool", int(hero));
        return;
    }
    // The same word that HeroDataAdd fills from field 5.
    h->values[2] = value;
    Broadcast(kUiHeroValue, h);
}

void CharCliHeroSetAiMode(uint32_t agent, uint32_t mode) {
    CharCliHeroAgent* a = CharCliHeroFindByAgent(agent);
    if (!a) return;
    a->mode = mode;
    Broadcast(kUiHeroAiMode, a);
}

void CharCliHeroSetTarget(uint32_t agent, uint32_t target) {
    CharCliHeroAgent* a = CharCliHeroFindByAgent(agent);
    if (!a) return;
    a->target = target;
    Broadcast(kUiHeroTarget, a);
}

// The point must not be null, as even the failure path reads it for the log.
void CommandMoveToPoint(uint32_t agent, const SvcPathPos* point) {
    CharCliHeroAgent* a = CharCliHeroFindByAgent(agent);
    if (!a) {
        LogPrintfA(LogProblem, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", int(agent),
                   double(point->x), double(point->y));
        return;
    }
    // The fourth member is forced to 0 instead of being taken over from the caller.
    a->point = SvcPathPos{point->x, point->y, point->plane, 0};
    // This broadcast carries the agent id and a copy of the position, not the address of the
    // active record as the mode and target changes do.
    struct {
        uint32_t agent;
        SvcPathPos point;
    } note{agent, a->point};
    Broadcast(kUiHeroMoveToPoint, &note);
}

// Does nothing for an agent that is not an active hero, so a caller need not check first.
void CharCliHeroRemoveAgent(uint32_t agent) {
    CharCliContext* c = Ctx();
    if (!c) return;
    auto it = LowerAgent(c->heroAgents, agent);
    if (it != c->heroAgents.end() && it->agent == agent) Deactivate(it);
}

void CharCliHeroClearAll() {
    CharCliContext* c = Ctx();
    if (!c) return;
    // Swapping with an empty temporary also frees the storage, which clear() would keep. No
    // deactivation is broadcast, and addresses handed out earlier become invalid.
    std::vector<CharCliHeroAgent>().swap(c->heroAgents);
    std::vector<CharCliHero>().swap(c->heroRoster);
}
