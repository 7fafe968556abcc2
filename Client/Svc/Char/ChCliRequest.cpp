// ChCliRequest: the requests of the character service (see ChCliRequest.h). Each request is a
// record {code, fields} with every field in a 32-bit slot, list fields as a count and their full
// room, text fields as their full room of UTF-16 units, sent through the services' game
// connection.
#include "Client/Svc/Char/ChCliRequest.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliAttrib.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Turns calls from the client into outgoing request records. A function typically checks its
// preconditions, chains the fields onto a Req in the order the record needs and returns the result
// of sending, or 0 when a check refuses. The checks draw on the controlled character, its death
// flag, the instance type and argument ranges. Where a request also changes local state, such as
// the active quest, a hero's look, a pending skill or the character's walk, that happens after a
// successful send, so a failed one leaves the client as it was.
const char kSource[] = "ChCliRequest";
constexpr uint32_t kMaxListItems = 16;

// A request record under construction.
class Req {
public:
    // The code is word 0, so a Req without further fields is already a complete record of 4 bytes.
    explicit Req(uint32_t code) { m_w.push_back(code); }
    // Returns the record itself for chaining; the order of the calls is the order of the fields.
    Req& U(uint32_t v) {
        m_w.push_back(v);
        return *this;
    }
    // Copies the bits instead of converting the number: 1.0f travels as 0x3F800000.
    Req& F(float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return U(w);
    }
    // A list of u32 values: the count and room for `room` values.
    Req& List(const uint32_t* v, uint32_t count, uint32_t room) {
        // Unused places are filled with zeros, so the next field keeps its offset whatever the
        // count. The count is written as given, so callers must keep it within `room`. With count
        // 0 the pointer is not read and may be null.
        U(count);
        for (uint32_t i = 0; i < room; ++i) U(i < count ? v[i] : 0);
        return *this;
    }
    // A list of bytes: the count and room for `room` bytes.
    Req& Bytes(const uint8_t* v, uint32_t count, uint32_t room) {
        U(count);
        // The room is rounded up to whole words: 16 bytes take 4 words and 256 take 64. The copy
        // below moves `count` bytes, so `count` must not exceed `room`.
        std::vector<uint32_t> words((room + 3) / 4, 0);
        if (count) std::memcpy(words.data(), v, count);
        m_w.insert(m_w.end(), words.begin(), words.end());
        return *this;
    }
    // A text of `units` UTF-16 units, truncated and terminated.
    Req& Text(const wchar_t* s, uint32_t units) {
        std::vector<uint16_t> t(units, 0);
        // Stops one unit early so that the last stays zero: a field of 32 units carries at most
        // 31. A null text gives an empty field.
        for (uint32_t i = 0; s && i + 1 < units && s[i]; ++i) t[i] = uint16_t(s[i]);
        // No length is written. A field of 6 units is 12 bytes, or 3 words, and one of 122 units
        // takes 61 words.
        std::vector<uint32_t> words((units * 2 + 3) / 4, 0);
        std::memcpy(words.data(), t.data(), units * 2);
        m_w.insert(m_w.end(), words.begin(), words.end());
        return *this;
    }
    int Send() const { return SvcSend(uint32_t(m_w.size() * 4), m_w.data()); }

private:
    std::vector<uint32_t> m_w;
};

CharCliAgentBase* Controlled() {
    CharCliContext* c = CharCliCtx();
    return c ? c->controlledBase : nullptr;
}
// Also false when there is no controlled character, so a caller that passed this check may use
// Controlled() without testing it for null.
bool Alive() {
    const CharCliAgentBase* b = Controlled();
    return b && !(b->statusFlags & kCharStatusDead);
}
// Sends and then stops the controlled character's walk (only when sent).
int SendStop(const Req& r) {
    if (!r.Send()) return 0;
    if (CharCliAgentBase* b = Controlled()) CharCliStopMoving(b);
    return 1;
}
// The record is built before this check runs, so list and text arguments must be readable even
// when the character is dead and nothing is sent.
int Alive1(const Req& r) { return Alive() ? r.Send() : 0; }
int AliveStop(const Req& r) { return Alive() ? SendStop(r) : 0; }
bool Instance(uint32_t type) { return MissionCliGetInstanceType() == type; }

// The pointer leads into the log and holds only until a quest is inserted or removed.
CharCliQuest* LoggedQuest(uint32_t quest) {
    CharCliContext* c = CharCliCtx();
    if (!c) return nullptr;
    for (CharCliQuest& q : c->questLog)
        if (q.questId == quest) return &q;
    return nullptr;
}

// Maps where every skill may be used whatever the content mask.
bool OpenSkillMap(uint32_t map) { return (map >= 721 && map <= 725) || map == 796 || (map >= 823 && map <= 836); }

} // namespace

// ---- Quests, pets, heroes, attributes -----------------------------------------------------------

int CharCliSetAttributes(uint32_t agent, const uint32_t* attributes, const uint32_t* ranks, uint32_t count) {
    // Entries after the sixteenth are dropped, and the rest is still sent.
    return CharCliAttribSendSet(agent, std::min<uint32_t>(count, 16), attributes, ranks);
}

int CharCliQuestLogCommand(uint32_t quest) {
    // The last argument numbers the asserts of this source from 1 to 15, which tells failures
    // apart.
    ED_ASSERT(LoggedQuest(quest), kSource, 1);
    return Req(18).U(quest).Send();
}

int CharCliRequestQuestDetails(uint32_t quest) {
    ED_ASSERT(LoggedQuest(quest), kSource, 2);
    return Req(19).U(quest).Send();
}

int CharCliClearActiveQuest() {
    CharCliContext* c = CharCliCtx();
    // The context is tested first, so nothing is sent when the answer could not be recorded
    // locally.
    if (!c || !Req(20).Send()) return 0;
    c->activeQuest = 0xFFFFFFFFu;
    FrameBroadcast(kUiCharQuestActiveCleared, 0, 0);
    return 1;
}

int CharCliSetActiveQuest(uint32_t quest) {
    CharCliContext* c = CharCliCtx();
    const CharCliQuest* q = LoggedQuest(quest);
    ED_ASSERT(q, kSource, 3);
    if (!c || !q) return 0;
    // A quest set by message 80 has no position, and the request says so with a 1 in its second
    // field; a placed quest sends 0.
    const bool placed = !SvcIsNoPosition(q->position);
    if (!Req(22).U(quest).U(placed ? 0 : 1).Send()) return 0;
    c->activeQuest = quest;
    // Listeners get the stored position as a move, after the active quest has changed. A quest
    // without a position becomes active with no broadcast.
    if (placed) {
        const CharCliQuestNote note{q->questId, q->position, q->mapId, q->flags};
        FrameBroadcast(kUiCharQuestMoved, reinterpret_cast<intptr_t>(&note), 0);
    }
    return 1;
}

int CharCliSetPetMode(uint32_t pet, uint32_t mode) {
    ED_ASSERT(mode <= 2, kSource, 4);
    return Req(23).U(pet).U(mode).Send();
}
int CharCliCommandPet(uint32_t pet, uint32_t target) { return Req(24).U(pet).U(target).Send(); }
int CharCliReleasePetCommand(uint32_t agent) { return Req(25).U(agent).Send(); }
int CharCliSendSkillBarSlot(uint32_t agent, uint32_t slot) {
    ED_ASSERT(slot <= 7, kSource, 5);
    return Req(28).U(agent).U(slot).Send();
}
int CharCliPingAgent(uint32_t agent, float x, float y, uint32_t plane) {
    // Pings go out only in instance type 1; elsewhere the call returns 0.
    return Instance(1) ? Req(30).U(agent).F(x).F(y).U(plane).Send() : 0;
}
int CharCliPingPoint(float x, float y, uint32_t plane) { return Instance(1) ? Req(31).F(x).F(y).U(plane).Send() : 0; }
int CharCliAddHero(uint32_t hero) {
    ED_ASSERT(hero >= 1 && hero <= 37, kSource, 6);
    return Instance(0) ? Req(35).U(hero).Send() : 0;
}
int CharCliKickHero(uint32_t hero) {
    // The range ends at 38, one above what CharCliAddHero accepts. Both are sent only in instance
    // type 0.
    ED_ASSERT(hero >= 1 && hero <= 38, kSource, 7);
    return Instance(0) ? Req(36).U(hero).Send() : 0;
}
int CharCliSendGameViewByte(uint32_t value) { return Req(37).U(value & 0xFF).Send(); }

// Sends two requests: code 36, which CharCliKickHero also uses, then code 92. The return value and
// the change to the hero table depend on the second.
int CharCliSetMercenary(uint32_t hero, uint32_t entry, uint32_t look) {
    Req(36).U(hero).Send();
    if (!Req(92).U(hero).U(entry).Send()) return 0;
    // The hero table forgets the look (0) or records the current one; the entry is the chatter,
    // never a look.
    CharCliHeroSetLook(hero, entry ? look : 0);
    return 1;
}

// ---- Actions of the controlled character --------------------------------------------------------

int CharCliCancelEffect(uint32_t agent, uint32_t value) { return Req(38).U(agent).U(value).Send(); }
int CharCliDropEffect(uint32_t agent, uint32_t skill) { return Req(39).U(agent).U(skill).Send(); }
int CharCliSendAgentSignal(uint32_t kind, uint32_t agent) { return Req(40).U(kind & 0xFF).U(agent).Send(); }
int CharCliSkillMonitorCommand(uint32_t agent, uint32_t value) { return Req(42).U(agent).U(value).Send(); }
int CharCliWeaponBarCommand(uint32_t agent, uint32_t item1, uint32_t item2) {
    return Req(43).U(agent).U(item1).U(item2).Send();
}
int CharCliCoreAction44(uint32_t agent, uint32_t value) {
    // Needs a controlled character but not a living one, unlike the actions that go through
    // AliveStop.
    return Instance(1) && Controlled() ? SendStop(Req(44).U(agent).U(value & 0xFF)) : 0;
}

// Tests the slot, the skill's recharge, its chapter and its type before sending, so a refused
// skill neither stops the walk nor becomes pending.
int CharCliUseSkill(uint32_t agent, uint32_t slot, uint32_t target, uint32_t flag) {
    ED_ASSERT(slot <= 7, kSource, 8);
    if (!Instance(1) || !Alive()) return 0;
    uint32_t skill = 0, copy = 0;
    CharCliSkillGetSlot(agent, slot, &skill, &copy);
    // An empty slot leaves the skill at 0, and any remaining recharge refuses the use.
    if (!skill || CharCliSkillGetRecharge(agent, slot)) return 0;
    const ConstSkillRow* row = ConstSkillFind(skill);
    if (!row) return 0;
    if (!OpenSkillMap(MissionCliGetMapId())) {
        // The mask has one bit per chapter: a skill of chapter 2 needs bit value 4. The controlled
        // player's flag 11 selects the second mask.
        const uint32_t mask = CharCliGetControlledPlayerFlag11() ? MissionCliGetContentMask2() : MissionCliGetContentMask();
        // The range test must come first, because shifting a 32-bit value by 32 or more is
        // undefined.
        if (row->chapter >= 32 || !(mask & (1u << row->chapter))) return 0;
    }
    if (row->type == 0 || row->type == 17) return 0;
    // Skills of these types, or with this flag, leave the walk alone; the others stop it once the
    // request is sent.
    const bool keepsWalking = ConstSkillIsTypeGroup(row->type) || (row->flags & 0x800000);
    // Type 14 travels under code 45 and the other types under 76, with the same four fields.
    const Req r = Req(row->type == 14 ? 45 : 76).U(skill).U(copy).U(target).U(flag & 0xFF);
    if (!r.Send()) return 0;
    if (!keepsWalking) CharCliStopMoving(Controlled());
    CharCliSkillOnPendingUse(agent, skill, copy);
    return 1;
}

int CharCliGameViewAction46() { return Alive1(Req(46)); }
// Asks for a controlled character, alive or dead.
int CharCliEffectCommand47(uint32_t value) { return Controlled() ? Req(47).U(value).Send() : 0; }

int CharCliSendCompassDrawing(uint32_t value, const int32_t* xy, uint32_t points) {
    ED_ASSERT(points <= kMaxListItems, kSource, 9);
    uint32_t packed[kMaxListItems] = {};
    // Packs a point into one word, x in the low half and y in the high half: x 3 and y -2 give
    // 0xFFFE0003. Coordinates must fit 16 bits.
    for (uint32_t i = 0; i < points && i < kMaxListItems; ++i)
        packed[i] = (uint32_t(xy[2 * i + 1]) & 0xFFFF) << 16 | (uint32_t(xy[2 * i]) & 0xFFFF);
    return Req(49).U(value).List(packed, std::min(points, kMaxListItems), kMaxListItems).Send();
}
int CharCliSendGameViewFlag(uint32_t value, uint32_t flag) {
    return Instance(1) ? Req(50).U(value).U(flag & 0xFF).Send() : 0;
}
int CharCliDropBundle() {
    const CharCliAgentBase* b = Controlled();
    // Sent only while the controlled agent carries a bundle.
    return b && CharCliGetCarriedBundle(b->agent) ? Req(52).Send() : 0;
}
int CharCliSendGameViewValue53(uint32_t value) { return Req(53).U(value).Send(); }
int CharCliItemCommand54(uint32_t item) { return Req(54).U(item).Send(); }
int CharCliItemCommand55(uint32_t hero, uint32_t item) {
    // The value is looked up by agent, so `hero` takes the hero's agent id here, not the roster
    // number that CharCliAddHero takes.
    ED_ASSERT(CharCliHeroFindByAgent(hero), kSource, 10);
    return Req(55).U(hero).U(item).Send();
}
int CharCliSelectWeaponSet(uint32_t set) { return Req(56).U(set & 0xFF).Send(); }
int CharCliCoreAction57(uint32_t agent) { return AliveStop(Req(57).U(agent)); }
int CharCliCoreAction63(uint32_t agent, uint32_t value) { return AliveStop(Req(63).U(agent).U(value & 0xFF)); }
int CharCliPlaceSkill(uint32_t skill) { return Alive1(Req(66).U(skill)); }
int CharCliCoreAction69(uint32_t agent, uint32_t value) { return AliveStop(Req(69).U(agent).U(value & 0xFF)); }
int CharCliTemplateCommand(uint32_t agent, uint32_t value) { return Req(71).U(agent).U(value & 0xFF).Send(); }
int CharCliGameViewCommand72(uint32_t agent) { return Req(72).U(agent).Send(); }
int CharCliSendByte73(uint32_t value) { return Req(73).U(value & 0xFF).Send(); }
// Shares code 73 with CharCliSendByte73, which masks its value. Masking here would turn marker 257
// into a request for marker 1, so the call is refused instead.
int CharCliRequestObserve(uint32_t marker) {
    // The request carries the marker in one byte: a larger id cannot be asked for.
    if (marker > 0xFF) {
        SvcLogDropped("CharCliRequestObserve", marker, "marker id does not fit the request's byte");
        return 0;
    }
    return Req(73).U(marker).Send();
}
int CharCliGameViewCommand74(uint32_t value) { return Req(74).U(value).Send(); }
int CharCliSendMapPoint(float x, float y, uint32_t plane) {
    if (!Alive()) return 0;
    // Starts as an empty rectangle, which no point can pass: x cannot be at least 0 and also below
    // 0.
    float rect[4] = {0, 0, 0, 0};
    SvcN().MapGetRect(rect);
    // The lower edges belong to the map and the upper ones do not: with a right edge of 100, x 100
    // is refused. Negating the whole condition also refuses NaN, for which every comparison is
    // false.
    if (!(x >= rect[0] && y >= rect[1] && x < rect[2] && y < rect[3])) return 0;
    return Req(78).F(x).F(y).U(plane).Send();
}
int CharCliGameViewAction79(uint32_t agent) { return AliveStop(Req(79).U(agent)); }
int CharCliCoreAction87(uint32_t agent, uint32_t value) { return AliveStop(Req(87).U(agent).U(value & 0xFF)); }
// The value goes out whole, whereas CharCliCoreAction87 keeps its low byte.
int CharCliGameViewAction88(uint32_t agent, uint32_t value) { return AliveStop(Req(88).U(agent).U(value)); }
int CharCliSendCreationPair(uint32_t a, uint32_t b) { return Req(102).U(a & 0xFF).U(b & 0xFF).Send(); }
int CharCliSendVote(const wchar_t* name, uint32_t value) {
    ED_ASSERT(value <= 5, kSource, 11);
    return Req(199).Text(name, 32).U(value).Send();
}

// ---- NPC dialogs, vendors and services ----------------------------------------------------------

int CharCliGuildAddService(uint32_t value, uint32_t flag, const uint32_t* values, uint32_t count) {
    ED_ASSERT(count <= 4, kSource, 12);
    return Alive1(Req(58).U(value).U(flag & 0xFF).List(values, std::min<uint32_t>(count, 4), 4));
}
int CharCliGuildAdjustFaction(uint32_t a, uint32_t flag, uint32_t b) { return Alive1(Req(59).U(a).U(flag & 0xFF).U(b)); }
// After truncation the name holds at most 31 units and the tag 5.
int CharCliGuildRegister(uint32_t value, const wchar_t* name, const wchar_t* tag) {
    return Alive1(Req(60).U(value).Text(name, 32).Text(tag, 6));
}
int CharCliGuildSetTabard(uint32_t value, const uint32_t parts[7]) {
    Req r(62);
    r.U(value);
    // The entry at index 5 keeps 16 bits and the other six keep 8; each still fills a whole word
    // of the record.
    for (uint32_t i = 0; i < 7; ++i) r.U(parts[i] & (i == 5 ? 0xFFFFu : 0xFFu));
    return Alive1(r);
}
int CharCliSendDialogValue(uint32_t value) { return Alive1(Req(65).U(value)); }

// Chooses between two record forms: code 80 with the item lists alone, and code 83 with a byte
// list of quantities after each item list.
int CharCliTransact(uint32_t kind, uint32_t amount1, const uint32_t* items1, const uint32_t* quantities1,
                    uint32_t count1, uint32_t amount2, const uint32_t* items2, const uint32_t* quantities2,
                    uint32_t count2) {
    ED_ASSERT(count1 <= kMaxListItems && count2 <= kMaxListItems, kSource, 13);
    if (!Alive()) return 0;
    count1 = std::min(count1, kMaxListItems);
    count2 = std::min(count2, kMaxListItems);
    // Quantities that all match what the item service reports are dropped, which permits the short
    // form if the second side gives none either. With stacks of 20 and 5, the quantities 20 and 5
    // are dropped while 10 and 5 are kept.
    if (quantities1) {
        bool own = true;
        for (uint32_t i = 0; i < count1 && own; ++i) own = quantities1[i] == ItemCliGetQuantity(items1[i]);
        if (own) quantities1 = nullptr;
    }
    if (!quantities1 && !quantities2)
        return Req(80).U(kind & 0xFF).U(amount1).List(items1, count1, kMaxListItems).U(amount2)
            .List(items2, count2, kMaxListItems).Send();
    // Only the first `count1` and `count2` entries get a value; Bytes copies no more than that and
    // fills the rest of the room with zeros.
    uint8_t q1[kMaxListItems], q2[kMaxListItems];
    for (uint32_t i = 0; i < count1; ++i) q1[i] = quantities1 ? uint8_t(quantities1[i]) : 1;
    for (uint32_t i = 0; i < count2; ++i) q2[i] = quantities2 ? uint8_t(quantities2[i]) : 1;
    return Req(83).U(kind & 0xFF).U(amount1).List(items1, count1, kMaxListItems).Bytes(q1, count1, kMaxListItems)
        .U(amount2).List(items2, count2, kMaxListItems).Bytes(q2, count2, kMaxListItems).Send();
}

int CharCliTraderCancel(uint32_t kind) { return Alive1(Req(81).U(kind & 0xFF)); }
// Carries the item lists without quantities. They are copied before the character is checked, so
// the arrays must be valid in either case.
int CharCliTraderQuote(uint32_t kind, uint32_t flag, uint32_t amount1, const uint32_t* items1, uint32_t count1,
                       uint32_t amount2, const uint32_t* items2, uint32_t count2) {
    ED_ASSERT(count1 <= kMaxListItems && count2 <= kMaxListItems, kSource, 14);
    return Alive1(Req(82).U(kind & 0xFF).U(flag & 0xFF).U(amount1)
                      .List(items1, std::min(count1, kMaxListItems), kMaxListItems).U(amount2)
                      .List(items2, std::min(count2, kMaxListItems), kMaxListItems));
}
// Room for 122 units, so the name is cut after 121.
int CharCliSetAccountName(uint32_t value, const wchar_t* name) { return Alive1(Req(84).U(value & 0xFF).Text(name, 122)); }
int CharCliItemCommand85(uint32_t a, uint32_t b, uint32_t c) {
    // The three fields are limited to 8, 16 and 8 bits; CharCliItemCommand86 sends the same three
    // behind a hero value.
    return Req(85).U(a & 0xFF).U(b & 0xFFFF).U(c & 0xFF).Send();
}
int CharCliItemCommand86(uint32_t hero, uint32_t a, uint32_t b, uint32_t c) {
    return Req(86).U(hero).U(a & 0xFF).U(b & 0xFFFF).U(c & 0xFF).Send();
}
int CharCliNpcCommand(uint32_t value) { return Alive1(Req(89).U(value)); }
int CharCliApplyHairStyle(uint32_t value) { return Req(91).U(value).Send(); }
int CharCliSendPair93(uint32_t a, uint32_t b) { return Req(93).U(a).U(b).Send(); }
int CharCliSetTitle(uint32_t title) { return Req(94).U(title).Send(); }
int CharCliClearTitle() { return Req(95).Send(); }
int CharCliSkillCaptureCancel() { return Req(96).Send(); }
int CharCliSkillCapture(uint32_t skill) { return Req(97).U(skill).Send(); }
int CharCliSaveCharacterPrefs(const void* blob, uint32_t size) {
    ED_ASSERT(size <= 256, kSource, 15);
    if (!Controlled()) return 0;
    // The record has 264 bytes whatever the blob's size: the code, the byte count and 256 bytes of
    // room, zero past the blob.
    return Req(75).Bytes(static_cast<const uint8_t*>(blob), std::min<uint32_t>(size, 256), 256).Send();
}
