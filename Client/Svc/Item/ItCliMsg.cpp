// ItCliMsg: the item service's message unit: the formats of the 34 messages it sends
// (107-141 without 124) and the 56 it accepts (312-369 without 333 and 342), the handlers of
// the incoming ones, their registration on the game protocol, and the item requests.
//
// Server data never reaches an assertion: every handler checks what the record and inventory
// operations hold their callers to (an agent with an inventory, a bag id with a bag, an item
// id with a record, an item described where it must be, a slot that must be empty or must
// hold the item, a model other than 0, a duration the clock can take) and logs and drops a
// message that breaks one. Handlers return 1 (the connection stays); a message whose bytes
// do not fit its format never reaches them (the message layer fails the connection).
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemTimer.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrApi.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace ItemClient;

namespace {

// ---- Formats ---------------------------------------------------------------------------------

constexpr uint32_t U8 = kMsgU8;
constexpr uint32_t U16 = kMsgU16;
constexpr uint32_t U32 = kMsgU32;
constexpr uint32_t Data = kMsgListBlock;
constexpr uint32_t S(uint32_t n) { return MsgString(n); }
// The count n is an upper limit on the repeats of the fields that follow it. In the unpacked
// record the actual count comes first, as the reading of message 352 shows.
constexpr uint32_t Rep(uint32_t n) { return MsgRepeat(n); }
constexpr uint32_t List(uint32_t n, uint32_t shift) { return MsgListCount(n, shift); }

// Works on true arrays only; on a pointer the division would give a wrong length without an error.
#define WORDS(a) uint32_t(sizeof(a) / sizeof((a)[0]))

// Outgoing, in table order.
const uint32_t kOut107[] = {107, U32};
const uint32_t kOut108[] = {108, U32, U32, U8};
const uint32_t kOut109[] = {109, U32, U8, U16, U8};
const uint32_t kOut110[] = {110, U16};
const uint32_t kOut111[] = {111, U32};
// The list of up to four 32-bit words takes a count and four words in the record, so the sender
// fills seven words in all, with the code and the target.
const uint32_t kOut112[] = {112, U32, List(4, 2), Data};
const uint32_t kOut113[] = {113, U32, U8};
const uint32_t kOut114[] = {114, U32, U32};
const uint32_t kOut115[] = {115, U32, U32};
const uint32_t kOut116[] = {116, U32, U32};
const uint32_t kOut117[] = {117, U32, U32};
const uint32_t kOut118[] = {118, U32};
const uint32_t kOut119[] = {119, U8, Rep(6), U8, U32};
const uint32_t kOut120[] = {120, U32, U16, U8};
const uint32_t kOut121[] = {121, U16};
const uint32_t kOut122[] = {122, U8, U8};
const uint32_t kOut123[] = {123, U32, U32, U16, U8};
const uint32_t kOut125[] = {125, U16, U32, U32};
const uint32_t kOut126[] = {126};
const uint32_t kOut127[] = {127};
const uint32_t kOut128[] = {128};
const uint32_t kOut129[] = {129, U8};
const uint32_t kOut130[] = {130, U32, U32};
const uint32_t kOut133[] = {133, U8, U32};
const uint32_t kOut134[] = {134, U16, U32};
const uint32_t kOut135[] = {135};
const uint32_t kOut136[] = {136};
const uint32_t kOut137[] = {137, U8};
const uint32_t kOut131[] = {131, U32, U16, U8};
const uint32_t kOut132[] = {132, U32};
const uint32_t kOut138[] = {138, U8, U8};
const uint32_t kOut139[] = {139, U16};
// Four 16-bit units make eight bytes, which are two record words. With the code, two numbers, the
// count and the three closing bytes the record has nine words.
const uint32_t kOut140[] = {140, U16, U16, List(4, 1), Data, U8, U8, U8};
const uint32_t kOut141[] = {141, U8, U8, U8};

// The array name is pasted together from the code, so a row cannot pair one code with the format
// array of another.
#define OUT(code) {kOut##code, WORDS(kOut##code)}
const MsgOutDef kOutRows[] = {
    OUT(107), OUT(108), OUT(109), OUT(110), OUT(111), OUT(112), OUT(113), OUT(114), OUT(115),
    OUT(116), OUT(117), OUT(118), OUT(119), OUT(120), OUT(121), OUT(122), OUT(123), OUT(125),
    OUT(126), OUT(127), OUT(128), OUT(129), OUT(130), OUT(133), OUT(134), OUT(135), OUT(136),
    OUT(137), OUT(131), OUT(132), OUT(138), OUT(139), OUT(140), OUT(141),
};
static_assert(WORDS(kOutRows) == 34, "the item service sends 34 messages");

// Incoming.
#define INFO_FIELDS U32, U32, U8, U8, U16, U16, U8, U32, U32
// ReadName takes these fields in this order, and its array has room for the 64 repeats allowed
// here; a change on one side needs the same change on the other.
#define NAME_FIELDS U32, U32, S(64), Rep(64), U32
const uint32_t kIn312[] = {312, U32, U16, U32};
const uint32_t kIn313[] = {313, U32};
const uint32_t kIn314[] = {314, U32, U32};
const uint32_t kIn315[] = {315, U32, U8, S(8), S(8), S(8), S(8)};
const uint32_t kIn316[] = {316, U32, U32};
const uint32_t kIn317[] = {317, U32, S(32)};
const uint32_t kIn318[] = {318, U32, U32};
const uint32_t kIn319[] = {319, U8, U32};
const uint32_t kIn320[] = {320, U32, U16, U8};
const uint32_t kIn321[] = {321, U16, U32, U16, U8};
const uint32_t kIn322[] = {322, U16, U8, U8, U16, U8, U32};
const uint32_t kIn323[] = {323, U16, U32};
const uint32_t kIn324[] = {324, U16, U32};
const uint32_t kIn325[] = {325, U16};
const uint32_t kIn326[] = {326, U16, U16};
const uint32_t kIn327[] = {327, U16, U8};
const uint32_t kIn328[] = {328, U16};
const uint32_t kIn329[] = {329, U16, U8, U16, U8, U32};
const uint32_t kIn330[] = {330, U16, U8, U32, U32};
const uint32_t kIn331[] = {331, U16, U8};
const uint32_t kIn332[] = {332, U16, U16, U8};
const uint32_t kIn334[] = {334, U16, U32, U16, U8};
const uint32_t kIn335[] = {335, U16, U8, U8};
const uint32_t kIn336[] = {336, U16, U32};
const uint32_t kIn337[] = {337, U16, U16};
const uint32_t kIn338[] = {338, U16, U32};
const uint32_t kIn339[] = {339, U16, U32};
const uint32_t kIn340[] = {340, U16, U32};
const uint32_t kIn341[] = {341, U16, U32, U32};
const uint32_t kIn343[] = {343, U16, U32, U16, U8};
const uint32_t kIn344[] = {344, U32, U8, U8};
const uint32_t kIn345[] = {345, U32, U32};
const uint32_t kIn346[] = {346, U32};
const uint32_t kIn347[] = {347, U32, U32, U32, U32};
const uint32_t kIn348[] = {348, U8, U8};
const uint32_t kIn349[] = {349, U32, U16};
const uint32_t kIn350[] = {350, U32, U8};
const uint32_t kIn351[] = {351, U32, U32};
const uint32_t kIn353[] = {353, U32, U32};
// Each of the up to seven entries has seven fields: three numbers, three upgrade words and a
// value. On352 relies on exactly this order.
const uint32_t kIn352[] = {352, U16, Rep(7), U8, U16, U8, U16, U16, U16, U16};
const uint32_t kIn354[] = {354, INFO_FIELDS};
const uint32_t kIn355[] = {355, INFO_FIELDS};
const uint32_t kIn356[] = {356, U32, NAME_FIELDS};
const uint32_t kIn357[] = {357, INFO_FIELDS, NAME_FIELDS};
const uint32_t kIn358[] = {358, INFO_FIELDS, NAME_FIELDS};
const uint32_t kIn359[] = {359, U16, U32, List(3, 2), Data};
const uint32_t kIn360[] = {360};
const uint32_t kIn361[] = {361};
const uint32_t kIn362[] = {362};
const uint32_t kIn363[] = {363, U8};
const uint32_t kIn364[] = {364, U16, U16};
const uint32_t kIn365[] = {365, U8, U32};
const uint32_t kIn366[] = {366, U16, U32, List(3, 2), Data};
const uint32_t kIn367[] = {367};
const uint32_t kIn368[] = {368};
const uint32_t kIn369[] = {369, U8};

// ---- Reading records -------------------------------------------------------------------------

// An unpacked record: numbers in 32-bit slots, texts inline with their full unit count.
class Reader {
public:
    // The first four bytes hold the message code, which a handler already knows, so reading starts
    // behind them.
    explicit Reader(const void* record) : m_p(static_cast<const uint8_t*>(record) + 4) {}
    // Each number takes four bytes, even one declared as U8 or U16 in the format. No end is
    // checked here, so a handler must read no more fields than its format has.
    uint32_t U() {
        uint32_t v;
        std::memcpy(&v, m_p, 4);
        m_p += 4;
        return v;
    }
    // A text field of n units, cut at its first terminator (or at n units).
    std::wstring Str(uint32_t n) {
        std::wstring s;
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t c;
            std::memcpy(&c, m_p + 2 * i, 2);
            if (!c) break;
            s += wchar_t(c);
        }
        // The step covers the whole field, wherever the text ended: a two-unit text in a field of
        // 8 still moves on by 16 bytes. Otherwise the next number would be read from the rest of
        // the text.
        m_p += 2 * n;
        return s;
    }
    void Skip(uint32_t bytes) { m_p += bytes; }
    const uint8_t* Here() const { return m_p; }

private:
    const uint8_t* m_p;
};

struct Info {
    uint32_t itemId, model, type, lookByte, lookWord, definition, definitionByte, flags, value;
};
// One statement per field fixes the reading order, which has to match INFO_FIELDS.
Info ReadInfo(Reader& in) {
    Info i;
    i.itemId = in.U();
    i.model = in.U();
    i.type = in.U();
    i.lookByte = in.U();
    i.lookWord = in.U();
    i.definition = in.U();
    i.definitionByte = in.U();
    i.flags = in.U();
    i.value = in.U();
    return i;
}

// Equal to the repeat limit in NAME_FIELDS.
constexpr uint32_t kModifiersMax = 64;
struct Name {
    uint32_t kindCode, quantity, count;
    std::wstring nameString;
    uint32_t modifiers[kModifiersMax];
};
void ReadName(Reader& in, Name* n) {
    n->kindCode = in.U();
    n->quantity = in.U();
    n->nameString = in.Str(64);
    n->count = in.U();
    if (n->count > kModifiersMax) n->count = kModifiersMax; // the layer refuses more
    // Only the given modifiers are read; the rest of the array stays uninitialised, so users must
    // keep to count. The reader also stops behind the last given one, which is why the name has to
    // be the last part of a message.
    for (uint32_t i = 0; i < n->count; ++i) n->modifiers[i] = in.U();
}

// ---- Checks (each logs what it refuses) --------------------------------------------------------

ItemCliContext* Ctx() { return ItemCliGetContext(); }

// The finders return null after logging under the caller's operation name, so a handler has only
// to return 1.
CItem* FindItem(ItemCliContext* ctx, uint32_t itemId, const char* op) {
    CItem* item = ItemCliFindItem(ctx, itemId);
    if (!item) SvcLogDropped(op, itemId, "no such item");
    return item;
}
// For changes that need more than a bare record. An item can exist here before its description has
// arrived, and such a one is refused like a missing one, but with its own log text.
CItem* FindDescribed(ItemCliContext* ctx, uint32_t itemId, const char* op) {
    CItem* item = FindItem(ctx, itemId, op);
    if (item && !(item->state & kItemCliStateDescribed)) {
        SvcLogDropped(op, itemId, "the item is not described yet");
        return nullptr;
    }
    return item;
}
CInventory* FindInventory(uint32_t agent, const char* op) {
    CInventory* inv = ItemCliInventoryFind(agent);
    if (!inv) SvcLogDropped(op, agent, "the agent has no inventory");
    return inv;
}
CBag* FindBag(uint32_t bagId, const char* op) {
    CBag* bag = ItemCliBagFind(bagId);
    if (!bag) SvcLogDropped(op, bagId, "no such bag");
    return bag;
}
// The slot lies in the bag and is empty (or holds `self`).
bool SlotFree(const CBag* bag, uint32_t slot, const CItem* self, const char* op) {
    // A bag of 20 slots takes slots 0 to 19. This test has to come first, since the next one
    // indexes the vector.
    if (slot >= bag->slots.size()) {
        SvcLogDropped(op, slot, "slot beyond the bag's slot count");
        return false;
    }
    // With a null self any item in the slot is refused. A move passes the moved item instead, so
    // that its own slot counts as free.
    if (bag->slots[slot] && bag->slots[slot] != self) {
        SvcLogDropped(op, slot, "the slot is not empty");
        return false;
    }
    return true;
}
// An item that lies in a bag slot (placed, with its holding bag).
bool InSlot(const CItem* item, const char* op) {
    if (item->holdingBag && (item->state & kItemCliStatePlaced)) return true;
    SvcLogDropped(op, item->itemId, "the item lies in no bag slot");
    return false;
}
// An item that may go into a slot: it lies in no other one.
bool NotInSlot(const CItem* item, const char* op) {
    if (!item->holdingBag) return true;
    SvcLogDropped(op, item->itemId, "the item already lies in a bag slot");
    return false;
}
// The bag is attached to the inventory at its own position.
bool AttachedTo(const CInventory* inv, const CBag* bag) {
    // The equipment bag has a field of its own; the other bags are found in the table under their
    // kind. The range test guards the index, as a bag's kind can be the value for no position.
    if (bag->type == kItemCliBagEquipment && inv->equipment == bag) return true;
    return bag->kind < kItemCliBagKinds && inv->bags[bag->kind] == bag;
}

void Broadcast(uint32_t code, const void* record) { FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0); }
// The record is a local array, so it is valid only while the broadcast call runs.
void Broadcast1(uint32_t code, uint32_t a) {
    const uint32_t r[1] = {a};
    Broadcast(code, r);
}
void Broadcast2(uint32_t code, uint32_t a, uint32_t b) {
    const uint32_t r[2] = {a, b};
    Broadcast(code, r);
}

// Must open a handler: it declares ctx and in, expects a parameter named record, and returns 1
// when the service has no context, so the message is consumed without effect.
#define CTX()                               \
    ItemCliContext* ctx = Ctx();            \
    if (!ctx) return 1;                     \
    Reader in(record)

// ---- Handlers ----------------------------------------------------------------------------------

// The longest assignment the clock takes, in milliseconds.
constexpr float kAssignMsMax = 4194303.0f;

// The duration arrives in seconds, as the bit pattern of a float in a 32-bit slot, and goes to the
// clock in whole milliseconds. The item must be described.
int On312(const void* record, void*) {
    CTX();
    const uint32_t itemId = in.U();
    const uint32_t assignee = in.U();
    const uint32_t bits = in.U();
    float seconds;
    // The bits are copied, not converted: 0x3F800000 becomes 1.0, which then gives 1000 ms,
    // whereas a cast would give about a billion.
    std::memcpy(&seconds, &bits, 4);
    CItem* item = FindDescribed(ctx, itemId, "item assignment");
    if (!item) return 1;
    const float ms = seconds * 1000.0f;
    // The clock takes -0.5 to 4,194,303 ms; what rounds to 0 ends the assignment at once.
    if (!std::isfinite(seconds) || !(ms >= -0.5f && ms <= kAssignMsMax)) {
        SvcLogDropped("item assignment", itemId, "duration out of range");
        return 1;
    }
    // A running assignment is cancelled only after the new duration has passed its check, so a
    // refused message leaves it running. The cancel also has to come before the new assignment, or
    // it would end that one.
    ItemTimerCancelAssignment(ctx, itemId);
    item->state |= kItemCliStateTimer;
    ItemTimerAssign(ctx, itemId, assignee, MathRoundU(ms));
    return 1;
}

int On313(const void* record, void*) {
    Broadcast1(kUiItemValueF0, Reader(record).U());
    return 1;
}

int On314(const void* record, void*) {
    Reader in(record);
    // Read into a local first, because C++ does not fix the order in which the arguments of a call
    // are evaluated, and two reads in one call could swap the fields.
    const uint32_t a = in.U();
    Broadcast2(kUiItemPairF1, a, in.U());
    return 1;
}

// The range of row and column is checked by ItemBookTextSet, which logs a refusal itself, so its
// result is not needed here.
int On315(const void* record, void*) {
    CTX();
    const uint32_t row = in.U();
    const uint32_t column = in.U();
    std::wstring texts[4];
    for (auto& t : texts) t = in.Str(8);
    // These pointers lead into the local strings, which outlive the call below. None of them is
    // null; an absent text arrives as an empty one.
    const wchar_t* const p[4] = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str()};
    ItemBookTextSet(row, column, p);
    return 1;
}

int On316(const void* record, void*) {
    CTX();
    const uint32_t itemId = in.U();
    const uint32_t quantity = in.U();
    CItem* item = FindDescribed(ctx, itemId, "item quantity");
    if (!item) return 1;
    ItemCliItemSetQuantity(ctx, itemId, quantity);
    // Listeners are told after the change, so they read the new quantity.
    ItemCliItemNotifyChanged(item);
    return 1;
}

int On317(const void* record, void*) {
    CTX();
    const uint32_t itemId = in.U();
    // A bare record is enough here, in contrast to the quantity: the text may arrive before the
    // item's description.
    CItem* item = FindItem(ctx, itemId, "item custom text");
    if (!item) return 1;
    item->customText = in.Str(32);
    ItemCliItemNotifyChanged(item);
    return 1;
}

int On318(const void* record, void*) {
    CTX();
    const uint32_t itemId = in.U();
    const uint32_t file = in.U();
    // Only the id itself is checked and no record is looked up, so files can be added for an item
    // that the client does not know yet.
    if (!ItemCliCheckItemId(itemId, "item file")) return 1;
    ItemCliFileTableAdd(&ctx->files, itemId, 1, &file);
    return 1;
}

int On319(const void* record, void*) {
    Reader in(record);
    const uint32_t kind = in.U();
    const uint32_t value = in.U();
    // Kind 3 is the only one passed on, with a fixed 0 as the first value; the other kinds are
    // consumed without a log line.
    if (kind == 3) Broadcast2(kUiItemValueE7, 0, value);
    return 1;
}

// Consumes message 320 with no effect. Its row is still needed, so that the code stays among the
// accepted ones.
int OnAccepted(const void*, void*) { return 1; }

int On321(const void* record, void*) {
    CTX();
    // Several reads in one declaration are in order, since each initialiser is complete before the
    // next begins; the arguments of a call give no such guarantee.
    const uint32_t agent = in.U(), itemId = in.U(), bagId = in.U(), slot = in.U();
    const char* op = "item placement";
    CItem* item = FindItem(ctx, itemId, op);
    // Each lookup runs only when the one before found something. A bad message therefore gets one
    // log line, and testing inv alone covers item, bag and inventory.
    CBag* bag = item ? FindBag(bagId, op) : nullptr;
    CInventory* inv = bag ? FindInventory(agent, op) : nullptr;
    if (!inv || !NotInSlot(item, op) || !SlotFree(bag, slot, nullptr, op)) return 1;
    ItemCliInvPlaceItem(inv, item, bag, slot);
    // Composite items need further files for their model, which are requested once the item has
    // been put in its slot.
    if (item->look.flags & kItemCliFlagComposite) ItemCliFileTableFetchComposite(&ctx->files, item->look.model);
    return 1;
}

// The position a new bag of a type takes.
uint32_t BagPosition(uint32_t type, uint32_t kind) {
    // Carried and storage bags go where the message says. Two types have fixed positions, 6 and 5,
    // whatever kind the message names. The rest get no table position, which includes the
    // equipment bag with its separate field.
    switch (type) {
    case kItemCliBagCarried:
    case kItemCliBagStorage: return kind;
    case kItemCliBagAuxiliary: return 6;
    case kItemCliBagType5: return 5;
    default: return kItemCliBagKindNone;
    }
}

// Creates a bag, or replaces the one that has the same id. All refusals come before the old bag is
// deleted, so a dropped message changes nothing.
int On322(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U(), type = in.U(), kind = in.U(), bagId = in.U(), slots = in.U(), bagItemId = in.U();
    const char* op = "new bag";
    CInventory* inv = FindInventory(agent, op);
    if (!inv) return 1;
    CBag* old = ItemCliBagFind(bagId);
    const uint32_t position = BagPosition(type, kind);
    // The place the bag takes must be free once the bag it replaces is gone.
    CBag* there = type == kItemCliBagEquipment ? inv->equipment
                  : position < kItemCliBagKinds ? inv->bags[position]
                                                : nullptr;
    // A bag with the same id in that place is no obstacle, because it is deleted next; a different
    // one would be pushed out and is kept instead.
    if (there && there != old) {
        SvcLogDropped(op, bagId, "the bag's position is taken");
        return 1;
    }
    if (old) ItemCliBagDelete(old);
    CBag* bag = ItemCliBagNew();
    if (!bag) return 1;
    // An id without a record is no reason to refuse: the bag is then set up with a null bag item.
    CItem* bagItem = ItemCliFindItem(ctx, bagItemId);
    ItemCliBagInit(bag, type, position, bagId, slots, bagItem);
    if (bagItem) bagItem->state |= kItemCliStatePlaced;
    ItemCliInvAttachBag(inv, bag);
    return 1;
}

// Shared by four messages: 323 and 324 add to the carried and the storage gold, 338 and 339
// subtract from them.
int OnGold(const void* record, bool storage, bool subtract) {
    Reader in(record);
    const uint32_t agent = in.U(), amount = in.U();
    CInventory* inv = FindInventory(agent, storage ? "storage gold" : "gold");
    if (!inv) return 1;
    // The subtraction is done unsigned, where wrapping is defined: amount 100 gives 0xFFFFFF9C,
    // which as a signed number is -100.
    const int32_t delta = int32_t(subtract ? 0u - amount : amount);
    if (storage)
        ItemCliInvAddStorageGold(inv, delta);
    else
        ItemCliInvAddGold(inv, delta);
    return 1;
}
int On323(const void* record, void*) { return OnGold(record, false, false); }
int On324(const void* record, void*) { return OnGold(record, true, false); }
int On338(const void* record, void*) { return OnGold(record, false, true); }
int On339(const void* record, void*) { return OnGold(record, true, true); }

// Serves both 325 and 328, whose formats consist of the agent alone. The lookup is there to log an
// agent without an inventory before anything is destroyed.
int OnInventoryEnd(const void* record, void*) {
    const uint32_t agent = Reader(record).U();
    if (FindInventory(agent, "inventory end")) ItemCliInventoryDestroy(agent);
    return 1;
}

int On326(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U(), bagId = in.U();
    const char* op = "bag compaction";
    CBag* bag = FindBag(bagId, op);
    CInventory* inv = bag ? FindInventory(agent, op) : nullptr;
    if (!inv) return 1;
    ItemCliBagCompact(bag);
    // The windows hear only of carried bags; other bags are compacted without an announcement.
    if (bag->type == kItemCliBagCarried) Broadcast2(kUiItemBagCompacted, agent, bag->kind);
    return 1;
}

int On327(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U(), other = in.U();
    // Looked up directly and not through FindInventory, which would log the normal case, an agent
    // that has none yet.
    if (ItemCliInventoryFind(agent)) {
        SvcLogDropped("new inventory", agent, "the agent has an inventory already");
        return 1;
    }
    ItemCliInventoryCreate(agent, other);
    return 1;
}

// Turns an item lying in a slot into a bag at a position of the inventory: it leaves its slot, any
// bag with the new id is deleted, and a new carried bag is made around it and attached. On343 goes
// the other way.
int On329(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U(), kind = in.U(), bagId = in.U(), slots = in.U(), bagItemId = in.U();
    const char* op = "bag item in use";
    CInventory* inv = FindInventory(agent, op);
    CItem* item = inv ? FindItem(ctx, bagItemId, op) : nullptr;
    if (!item || !InSlot(item, op)) return 1;
    if (kind >= kItemCliBagKinds) {
        SvcLogDropped(op, kind, "bag position out of range");
        return 1;
    }
    // This comes before the delete below, because the bag being deleted could be the one that
    // holds the item.
    ItemCliInvTakeOutItem(inv, item);
    if (CBag* old = ItemCliBagFind(bagId)) ItemCliBagDelete(old);
    CBag* bag = ItemCliBagNew();
    if (!bag) return 1;
    ItemCliBagInit(bag, kItemCliBagCarried, kind, bagId, slots, item);
    ItemCliInvAttachItemBag(inv, bag, kind);
    return 1;
}

int On330(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U(), set = in.U(), mainId = in.U(), offId = in.U();
    CInventory* inv = FindInventory(agent, "weapon set");
    if (!inv) return 1;
    if (set >= kItemCliWeaponSets) {
        SvcLogDropped("weapon set", set, "set out of range");
        return 1;
    }
    // An id without a record gives null for that part of the set, with no log line, so a set can
    // be given with one or both items absent.
    ItemCliInvSetWeaponSet(inv, set, ItemCliFindItem(ctx, mainId), ItemCliFindItem(ctx, offId));
    return 1;
}

int On331(const void* record, void*) {
    Reader in(record);
    const uint32_t agent = in.U(), set = in.U();
    CInventory* inv = FindInventory(agent, "active weapon set");
    if (!inv) return 1;
    if (set >= kItemCliWeaponSets) {
        SvcLogDropped("active weapon set", set, "set out of range");
        return 1;
    }
    ItemCliInvSetActiveWeaponSet(inv, set);
    return 1;
}

int On332(const void* record, void*) {
    Reader in(record);
    const uint32_t agent = in.U(), bagId = in.U(), slots = in.U();
    const char* op = "bag size";
    CBag* bag = FindBag(bagId, op);
    CInventory* inv = bag ? FindInventory(agent, op) : nullptr;
    if (!inv) return 1;
    ItemCliBagResize(bag, slots);
    // Sent after the resize, so the count announced is already in force. The bag is named by its
    // kind and not by its id.
    const uint32_t r[3] = {agent, bag->kind, slots};
    Broadcast(kUiItemBagResized, r);
    return 1;
}

int On334(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U(), itemId = in.U(), bagId = in.U(), slot = in.U();
    const char* op = "item move";
    CItem* item = FindItem(ctx, itemId, op);
    CBag* bag = item ? FindBag(bagId, op) : nullptr;
    CInventory* inv = bag ? FindInventory(agent, op) : nullptr;
    // The item itself is passed, so a move onto the slot it already has is accepted. A slot with
    // another item is refused; exchanging two items is a message of its own, 341.
    if (!inv || !SlotFree(bag, slot, item, op)) return 1;
    ItemCliInvMoveItem(inv, item, bag, slot);
    return 1;
}

int On335(const void* record, void*) {
    Reader in(record);
    const uint32_t agent = in.U(), a = in.U(), b = in.U();
    // An exchange of a position with itself is no error and ends here before any lookup, without a
    // log line.
    if (a == b) return 1;
    CInventory* inv = FindInventory(agent, "bag exchange");
    if (!inv) return 1;
    // The carried bags have positions 0 to 4. The log names the offending one: for 2 and 7 it
    // shows 7.
    if (a > 4 || b > 4) {
        SvcLogDropped("bag exchange", a > 4 ? a : b, "not a carried bag position");
        return 1;
    }
    ItemCliInvSwapCarriedBags(inv, a, b);
    return 1;
}

int On336(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U(), itemId = in.U();
    const char* op = "item taken out";
    CItem* item = ItemCliFindItem(ctx, itemId);
    // An unknown item is passed over silently here, where most handlers log it; the wanted state,
    // an item in no slot, already holds.
    if (!item) return 1;
    if (!InSlot(item, op)) return 1;
    CInventory* inv = FindInventory(agent, op);
    if (!inv) return 1;
    ItemCliInvTakeOutItem(inv, item);
    return 1;
}

int On337(const void* record, void*) {
    Reader in(record);
    const uint32_t agent = in.U(), bagId = in.U();
    const char* op = "bag detached";
    CBag* bag = FindBag(bagId, op);
    CInventory* inv = bag ? FindInventory(agent, op) : nullptr;
    if (!inv) return 1;
    // Having both a bag and an inventory is not enough, as the bag could belong to another agent
    // or stand at no position.
    if (!AttachedTo(inv, bag)) {
        SvcLogDropped(op, bagId, "the bag is not attached to the agent's inventory");
        return 1;
    }
    // The item would otherwise go on naming a bag that is no longer attached, and would count as a
    // bag in use for On343 and for the equip and unequip requests.
    if (bag->bagItem) bag->bagItem->ownBag = nullptr;
    ItemCliInvDetachBag(inv, bag);
    return 1;
}

int On340(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U(), itemId = in.U();
    CInventory* inv = FindInventory(agent, "held bundle");
    if (!inv) return 1;
    // An id without a record passes null, so no separate message is needed for an agent that holds
    // nothing.
    ItemCliInvSetHeldBundle(inv, ItemCliFindItem(ctx, itemId));
    return 1;
}

int On341(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U(), idA = in.U(), idB = in.U();
    const char* op = "item exchange";
    CItem* a = FindItem(ctx, idA, op);
    CItem* b = a ? FindItem(ctx, idB, op) : nullptr;
    CInventory* inv = b ? FindInventory(agent, op) : nullptr;
    // Both items must lie in slots, since the exchange gives each one the place of the other.
    if (!inv || !InSlot(a, op) || !InSlot(b, op)) return 1;
    if (a == b) {
        SvcLogDropped(op, idA, "an item exchanged with itself");
        return 1;
    }
    ItemCliInvSwapItems(inv, a, b);
    return 1;
}

// Puts a carried bag's item back into a slot, the reverse of On329. Every check is made before the
// first change, so a refused message leaves the bag attached.
int On343(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U(), itemId = in.U(), bagId = in.U(), slot = in.U();
    const char* op = "bag item put away";
    CInventory* inv = FindInventory(agent, op);
    CItem* item = inv ? FindItem(ctx, itemId, op) : nullptr;
    if (!item || !NotInSlot(item, op)) return 1;
    CBag* own = item->ownBag;
    // The item must have a bag of its own, at one of the positions 0 to 4, and this agent's
    // inventory must hold that very bag there; a bag of another agent fails the last test.
    if (!own || own->kind > 4 || inv->bags[own->kind] != own) {
        SvcLogDropped(op, itemId, "the item is no carried bag of the agent");
        return 1;
    }
    CBag* bag = FindBag(bagId, op);
    if (!bag || !SlotFree(bag, slot, nullptr, op)) return 1;
    // The bag is detached and the link cut first, so that when the item enters its slot it is an
    // ordinary item again.
    ItemCliInvDetachCarriedBag(inv, own);
    item->ownBag = nullptr;
    ItemCliInvPlaceItem(inv, item, bag, slot);
    return 1;
}

int On344(const void* record, void*) {
    Reader in(record);
    // A braced list is evaluated from left to right, so these three reads keep the order of the
    // fields.
    const uint32_t r[3] = {in.U(), in.U(), in.U()};
    Broadcast(kUiItemTriple100, r);
    return 1;
}

int OnExtraValue(const void* record, bool withValue) {
    CTX();
    const uint32_t itemId = in.U();
    // Message 346 has no value field. Reading one would go beyond its record, so it sets 0
    // instead.
    const uint32_t value = withValue ? in.U() : 0;
    CItem* item = FindItem(ctx, itemId, "item extra value");
    if (!item) return 1;
    ItemCliItemSetExtraValue(ctx, itemId, value);
    ItemCliItemNotifyChanged(item);
    return 1;
}
int On345(const void* record, void*) { return OnExtraValue(record, true); }
int On346(const void* record, void*) { return OnExtraValue(record, false); }

int On347(const void* record, void*) {
    CTX();
    const uint32_t itemId = in.U(), a = in.U(), b = in.U(), age = in.U();
    // The entry only joins the pending ones, and no window hears of it before message 348 commits
    // them to a list. The id is not looked up.
    ItemMarketAddPending(itemId, a, b, age);
    return 1;
}

int On348(const void* record, void*) {
    CTX();
    const uint32_t list = in.U();
    ItemMarketCommit(list, in.U());
    return 1;
}

int On349(const void* record, void*) {
    CTX();
    const uint32_t itemId = in.U(), agent = in.U();
    CItem* item = FindItem(ctx, itemId, "item handed over");
    if (!item) return 1;
    // A handed-over item is no longer reserved for anyone, so its assignment ends here, even when
    // the item has no agent in the world.
    ItemTimerCancelAssignment(ctx, itemId);
    item->look.flags &= ~0x2000u;
    if (item->worldAgent) SvcN().AgentViewItemHandOver(item->worldAgent, agent);
    return 1;
}

int On350(const void* record, void*) {
    CTX();
    const uint32_t itemId = in.U(), profession = in.U();
    CItem* item = FindItem(ctx, itemId, "item profession");
    // The field came over the wire as one byte, so the cast loses nothing.
    if (item) item->profession = uint8_t(profession);
    return 1;
}

int On351(const void* record, void*) {
    Reader in(record);
    const uint32_t a = in.U(), b = in.U();
    // Announced only when both numbers agree and are not 0; any other pair is consumed without a
    // log line.
    if (a != 0 && a == b) Broadcast1(kUiItemValueF4, a);
    return 1;
}

// An item of an inventory leaves its slot; one that lies elsewhere is only destroyed.
void TakeOutOfInventory(CItem* item) {
    // The inventory is reached through the holding bag, so each link is tested before it is
    // followed.
    if (item->holdingBag && item->holdingBag->inventory && (item->state & kItemCliStatePlaced))
        ItemCliInvTakeOutItem(item->holdingBag->inventory, item);
}

// The message names the new and the old item. With equal ids nothing is destroyed and one
// announcement goes out. An old id of 0 means only a new item, a new id of 0 only a removal.
int On353(const void* record, void*) {
    CTX();
    const uint32_t newId = in.U(), oldId = in.U();
    if (newId != 0 && newId == oldId) {
        Broadcast1(kUiItemReplacedSame, newId);
        return 1;
    }
    if (oldId != 0) {
        CItem* old = FindItem(ctx, oldId, "item replaced");
        // A missing old item drops the message as a whole, so the new one is not announced either.
        if (!old) return 1;
        // The slot has to be emptied while the record still exists; after the destroy it would
        // point at a dead item.
        TakeOutOfInventory(old);
        ItemCliItemDestroy(ctx, oldId);
        Broadcast1(kUiItemReplacedOld, oldId);
    }
    if (newId != 0) Broadcast1(kUiItemReplacedNew, newId);
    return 1;
}

int On352(const void* record, void*) {
    CTX();
    const uint32_t agent = in.U();
    CInventory* inv = ItemCliInventoryFind(agent);
    // Filled only when the inventory already has a record object. Without one the message is
    // dropped silently, and none is created here.
    if (!inv || !inv->record) return 1;
    uint32_t count = in.U();
    if (count > 7) count = 7; // the layer refuses more
    ItemEquipmentRecord& r = *inv->record;
    r.count = count;
    for (uint32_t i = 0; i < count; ++i) {
        ItemEquipmentEntry& e = r.entries[i];
        e.slot = in.U();
        e.itemNumber = in.U();
        e.upgradeCount = in.U();
        // All three upgrade words are read whatever the count, since the value follows them. With
        // a count of 1 the first is stored and the other two are read past, leaving their places
        // in the entry unchanged.
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t upgrade = in.U();
            if (k < e.upgradeCount) e.upgrades[k] = upgrade;
        }
        e.value = in.U();
    }
    // Called once all entries are in, so whoever is told finds a complete record.
    ItemCliInvEquipmentRecordReady(inv);
    return 1;
}

// A general-information message with model 0 is refused with the system's log line.
bool ModelGiven(const Info& info, const wchar_t* nameString) {
    if (info.model != 0) return true;
    if (nameString)
        LogPrintfA(LogProblem, "FileId=0, item name=%d. type=%d", int(uintptr_t(nameString)), int(info.type));
    else
        LogPrintfA(LogProblem, "FileId=0, type=%d", int(info.type));
    return false;
}

// A name whose modifier list ends with the terminator is refused.
bool NameFits(const Name& n, uint32_t itemId) {
    // The empty list is tested first, because count - 1 would wrap and index far outside the
    // array. With count 3 the entry looked at is modifiers[2].
    if (n.count == 0 || n.modifiers[n.count - 1] != kItemModEnd) return true;
    SvcLogDropped("item name", itemId, "the modifier list carries its terminator");
    return false;
}

// A replacement: the item (when it exists) leaves its slot and the market lists, and goes.
void Replace(ItemCliContext* ctx, uint32_t itemId) {
    CItem* item = ItemCliFindItem(ctx, itemId);
    if (!item) return;
    // Slot and market lists are cleared first, as both refer to the item and would outlive it.
    // On353 destroys its old item without touching the market lists.
    TakeOutOfInventory(item);
    ItemMarketRemoveItem(itemId);
    ItemCliItemDestroy(ctx, itemId);
}

// Passes the unpacked fields on in the order the call expects; existed is handed through for the
// callers, which use it to decide on a change notice.
CItem* SetInfo(ItemCliContext* ctx, const Info& i, uint32_t* existed) {
    return ItemCliItemSetInfo(ctx, i.itemId, i.model, i.type, i.lookByte, i.lookWord, i.definition,
                              i.definitionByte, i.flags, i.value, existed);
}

int OnInfo(const void* record, bool replace) {
    CTX();
    const Info info = ReadInfo(in);
    if (!ModelGiven(info, nullptr)) return 1;
    if (!ItemCliCheckItemId(info.itemId, "item information")) return 1;
    // Placed after both checks, so a message that is refused does not cost the client the item it
    // has.
    if (replace) Replace(ctx, info.itemId);
    // Starts at 0, so no change notice goes out unless the call reports that the record was there
    // before.
    uint32_t existed = 0;
    CItem* item = SetInfo(ctx, info, &existed);
    if (item && existed) ItemCliItemNotifyChanged(item);
    return 1;
}
int On354(const void* record, void*) { return OnInfo(record, false); }
int On355(const void* record, void*) { return OnInfo(record, true); }

int On356(const void* record, void*) {
    CTX();
    const uint32_t itemId = in.U();
    Name n;
    ReadName(in, &n);
    // A name alone creates no item: the record must exist already, in contrast to 357 and 358,
    // which bring both parts.
    if (!FindItem(ctx, itemId, "item name") || !NameFits(n, itemId)) return 1;
    ItemCliItemSetName(ctx, itemId, n.kindCode, n.quantity, n.nameString.c_str(), n.count, n.modifiers);
    return 1;
}

int OnInfoAndName(const void* record, bool replace) {
    CTX();
    const Info info = ReadInfo(in);
    Name n;
    ReadName(in, &n);
    if (!ModelGiven(info, n.nameString.c_str())) return 1;
    // The name is checked together with the information, before anything is replaced. A bad
    // modifier list therefore cannot leave an item that has its new information but no name.
    if (!ItemCliCheckItemId(info.itemId, "item information") || !NameFits(n, info.itemId)) return 1;
    if (replace) Replace(ctx, info.itemId);
    uint32_t existed = 0;
    CItem* item = SetInfo(ctx, info, &existed);
    if (!item) return 1;
    ItemCliItemSetName(ctx, info.itemId, n.kindCode, n.quantity, n.nameString.c_str(), n.count, n.modifiers);
    // The notice waits until the name is set as well, so listeners see the finished item and hear
    // of it once.
    if (existed) ItemCliItemNotifyChanged(item);
    return 1;
}
int On357(const void* record, void*) { return OnInfoAndName(record, false); }
int On358(const void* record, void*) { return OnInfoAndName(record, true); }

// {A, B, three data words}: words beyond the message's count are 0.
int OnData(const void* record, uint32_t code) {
    Reader in(record);
    uint32_t r[5] = {in.U(), in.U(), 0, 0, 0};
    const uint32_t count = in.U();
    for (uint32_t i = 0; i < 3; ++i) {
        // Each of the three words is read, but only those within the count are kept: with count 2
        // the record is A, B, the two words and a 0.
        const uint32_t w = in.U();
        if (i < count) r[2 + i] = w;
    }
    Broadcast(code, r);
    return 1;
}
int On359(const void* record, void*) { return OnData(record, kUiItemDataFA); }
int On366(const void* record, void*) { return OnData(record, kUiItemData105); }

// The signal messages have no fields, so their listeners get a null record and must not read from
// it.
int On360(const void*, void*) {
    Broadcast(kUiItemSignalFB, nullptr);
    return 1;
}
int On361(const void*, void*) {
    Broadcast(kUiItemSignalFC, nullptr);
    return 1;
}
int On362(const void*, void*) {
    Broadcast(kUiItemSignalFD, nullptr);
    return 1;
}
int On363(const void* record, void*) {
    Broadcast1(kUiItemValueFE, Reader(record).U());
    return 1;
}
int On364(const void* record, void*) {
    Reader in(record);
    const uint32_t value = in.U(), agent = in.U();
    // Goes to the agent view directly and not to the windows, with no check here that the agent
    // exists.
    SvcN().AgentViewItemNotice(value, agent);
    return 1;
}
int On365(const void* record, void*) {
    Reader in(record);
    const uint32_t a = in.U();
    Broadcast2(kUiItemPair106, a, in.U());
    return 1;
}
int On367(const void*, void*) {
    Broadcast(kUiItemSignal107, nullptr);
    return 1;
}
int On368(const void*, void*) {
    Broadcast(kUiItemSignal108, nullptr);
    return 1;
}
int On369(const void* record, void*) {
    Broadcast1(kUiItemValue109, Reader(record).U());
    return 1;
}

// Ties a format to its handler. The format follows from the code by name, but the handler is named
// by hand and must read the fields just as that format lists them.
#define IN(code, handler) {kIn##code, WORDS(kIn##code), &handler}
const MsgInDef kInRows[] = {
    IN(312, On312), IN(313, On313), IN(314, On314), IN(315, On315), IN(316, On316), IN(317, On317),
    IN(318, On318), IN(319, On319), IN(320, OnAccepted), IN(321, On321), IN(322, On322), IN(323, On323),
    IN(324, On324), IN(325, OnInventoryEnd), IN(326, On326), IN(327, On327), IN(328, OnInventoryEnd),
    IN(329, On329), IN(330, On330), IN(331, On331), IN(332, On332), IN(334, On334), IN(335, On335),
    IN(336, On336), IN(337, On337), IN(338, On338), IN(339, On339), IN(340, On340), IN(341, On341),
    IN(343, On343), IN(344, On344), IN(345, On345), IN(346, On346), IN(347, On347), IN(348, On348),
    IN(349, On349), IN(350, On350), IN(351, On351), IN(353, On353), IN(352, On352), IN(354, On354),
    IN(355, On355), IN(356, On356), IN(357, On357), IN(358, On358), IN(359, On359), IN(360, On360),
    IN(361, On361), IN(362, On362), IN(363, On363), IN(364, On364), IN(365, On365), IN(366, On366),
    IN(367, On367), IN(368, On368), IN(369, On369),
};
static_assert(WORDS(kInRows) == 56, "the item service accepts 56 messages");

// Its constructor does the registration, so the service's messages are known without a call from
// any start-up code.
struct Register {
    Register() { ItemCliRegisterMessages(); }
};
// Defined below the tables on purpose of order: objects of one source file are initialised from
// top to bottom, so both tables are ready when this constructor runs.
const Register s_register;

} // namespace

void ItemCliRegisterMessages() {
    // Both tables are static, so the pointers handed over stay valid for the whole run of the
    // program.
    SvcRegisterUnit({PropSlotItem, nullptr, nullptr, kOutRows, WORDS(kOutRows), kInRows, WORDS(kInRows)});
}


// ---- Requests ------------------------------------------------------------------------------------
// Each request fills its record {code, fields in 32-bit slots} and sends it on the keyed game
// connection: 1 when it went out, 0 when it was not sent. The checks the windows are held to
// are assertions.

namespace {

const char kSourceReq[] = "ItCliApi";

// The size comes from the array's type, so a record of five words sends 20 bytes. Each request
// must therefore declare its array with exactly the words that its format unpacks to.
template <size_t N>
int Send(const uint32_t (&record)[N]) {
    return SvcSend(uint32_t(sizeof record), record);
}

// For ids that a window took from an existing item. A missing record is a caller's error here,
// unlike in the handlers, where it is logged and dropped.
CItem* Need(uint32_t itemId) {
    CItem* item = ItemCliFindItem(ItemCliGetContext(), itemId);
    ED_ASSERT(item != nullptr, kSourceReq, 200);
    return item;
}

CInventory* NeedOwn() {
    ItemCliContext* ctx = ItemCliGetContext();
    // A missing context and a missing own inventory end in the same assertion.
    CInventory* own = ctx ? ctx->own : nullptr;
    ED_ASSERT(own != nullptr, kSourceReq, 201);
    return own;
}

// A bag request's target: kind -1 is the first carried bag with a free slot. Null when there
// is no such bag.
CBag* TargetBag(CInventory* own, int32_t kind) {
    uint32_t k = uint32_t(kind);
    if (kind == -1) {
        k = ItemCliInvFirstFreeCarriedBag(own);
        // Every carried bag is full; the caller turns the null into a 0 and sends nothing.
        if (k == kItemCliBagKindNone) return nullptr;
    }
    return ItemCliInvGetBag(own, k); // kinds 0 to 20 (asserted)
}

// Moving and splitting share their steps; count 0 is a move.
int MoveOrSplit(uint32_t code, uint32_t itemId, uint32_t count, int32_t kind, uint32_t slot) {
    CInventory* own = NeedOwn();
    CItem* item = Need(itemId);
    CBag* bag = TargetBag(own, kind);
    if (!bag) return 0;
    // The item is already there, so nothing is sent. This needs both to match: another slot of the
    // same bag is a real move.
    if (item->holdingBag == bag && item->slot == slot) return 0;
    if (code == 123) {
        // Asking for the full quantity is allowed: of a stack of 5, a count of 5 goes out and a
        // count of 6 does not.
        if (item->quantity < count) return 0;
        const uint32_t r[5] = {123, itemId, count, bag->bagId, slot};
        return Send(r);
    }
    const uint32_t r[4] = {120, itemId, bag->bagId, slot};
    return Send(r);
}

} // namespace

int ItemCliBookRequest(uint32_t bookItem) {
    Need(bookItem);
    const uint32_t r[2] = {107, bookItem};
    return Send(r);
}

int ItemCliBookInsertPage(uint32_t bookItem, uint32_t pageItem, uint32_t page) {
    Need(bookItem);
    Need(pageItem);
    const uint32_t r[4] = {108, bookItem, pageItem, page};
    return Send(r);
}

int ItemCliBookRemovePage(uint32_t bookItem, uint32_t page, int32_t kind, int32_t slot) {
    Need(bookItem);
    // Pages are 0 to 17.
    ED_ASSERT(page < 18, kSourceReq, 210);
    CInventory* own = NeedOwn();
    uint32_t bagId = 0;
    // Both values mean that the caller names no bag, and the request then goes out with bag id 0.
    // A named position without a bag sends nothing.
    if (kind != -1 && kind != int32_t(kItemCliBagKindNone)) {
        CBag* bag = ItemCliInvGetBag(own, uint32_t(kind));
        if (!bag) return 0;
        bagId = bag->bagId;
    }
    // The field is one byte on the wire, so a slot of -1 goes out as 255.
    const uint32_t r[5] = {109, bookItem, page, bagId, uint32_t(slot) & 0xFF};
    return Send(r);
}

int ItemCliDestroyItem(uint32_t itemId) {
    Need(itemId);
    const uint32_t r[2] = {111, itemId};
    return Send(r);
}

int ItemCliUseItemsOnItem(uint32_t target, uint32_t count, const uint32_t* items) {
    Need(target);
    ED_ASSERT(count >= 1 && count <= 4 && items != nullptr, kSourceReq, 211);
    // All four item words are sent whatever the count, as the format has room for four; with two
    // items the last two stay 0.
    uint32_t r[7] = {112, target, count, 0, 0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        Need(items[i]);
        r[3 + i] = items[i];
    }
    return Send(r);
}

int ItemCliEquipBag(uint32_t bagItem, uint32_t kind) {
    CItem* item = Need(bagItem);
    // The item must be of the bag type and not serve as a bag yet; ItemCliUnequipBag asserts the
    // opposite of the second part.
    ED_ASSERT(item->look.type == 3 && item->ownBag == nullptr, kSourceReq, 212);
    // Positions are sent one higher, so 0 goes out as 1, and an unsigned -1 wraps to 0.
    const uint32_t r[3] = {113, bagItem, kind + 1};
    return Send(r);
}

int ItemCliSwapItems(uint32_t a, uint32_t b) {
    Need(a);
    Need(b);
    // Neither slot changes here; the client's items move when a server message such as 341 says
    // so.
    const uint32_t r[3] = {114, a, b};
    return Send(r);
}

int ItemCliUseTome(uint32_t itemId, uint32_t choice) {
    Need(itemId);
    const uint32_t r[3] = {115, itemId, choice};
    return Send(r);
}

int ItemCliMoveItem(uint32_t itemId, int32_t kind, uint32_t slot) { return MoveOrSplit(120, itemId, 0, kind, slot); }

int ItemCliAuxBagCommand(uint32_t kind) {
    // Only position 6, the fixed place of the auxiliary bag in BagPosition, has this command.
    if (kind != 6) return 0;
    CBag* bag = ItemCliInvGetBag(NeedOwn(), 6);
    if (!bag) return 0;
    const uint32_t r[2] = {121, bag->bagId};
    return Send(r);
}

int ItemCliMoveBag(int32_t a, int32_t b) {
    if (a < 0 || b < 0) return 0;
    // Only the first position needs a bag; the second may be empty. Both go out as they are,
    // without the added 1 of the equip request.
    if (!ItemCliInvGetBag(NeedOwn(), uint32_t(a))) return 0;
    const uint32_t r[3] = {122, uint32_t(a), uint32_t(b)};
    return Send(r);
}

int ItemCliSplitStack(uint32_t itemId, uint32_t count, int32_t kind, uint32_t slot) {
    return MoveOrSplit(123, itemId, count, kind, slot);
}

int ItemCliSwapAgentItems(uint32_t a, uint32_t agent, uint32_t b) {
    ED_ASSERT(agent != 0 && a != 0 && b != 0, kSourceReq, 213);
    ED_ASSERT(ItemCliInventoryFind(agent) != nullptr, kSourceReq, 214);
    Need(a);
    Need(b);
    // The agent comes first in the record, though it stands between the two items in the parameter
    // list.
    const uint32_t r[4] = {125, agent, a, b};
    return Send(r);
}

int ItemCliSalvageCancel() {
    const uint32_t r[1] = {126};
    return Send(r);
}
int ItemCliSalvageContinue() {
    const uint32_t r[1] = {127};
    return Send(r);
}
int ItemCliSalvageAccept() {
    const uint32_t r[1] = {128};
    return Send(r);
}
int ItemCliSalvageChoose(uint32_t choice) {
    const uint32_t r[2] = {129, choice};
    return Send(r);
}

int ItemCliMoveGold(uint32_t gold, uint32_t storageGold) {
    const uint32_t r[3] = {130, gold, storageGold};
    return Send(r);
}

int ItemCliReplyItemChoice(uint32_t value, uint32_t itemId) {
    ED_ASSERT(itemId != 0, kSourceReq, 215);
    Need(itemId);
    const uint32_t r[3] = {133, value, itemId};
    return Send(r);
}

int ItemCliReplyItemOffer(uint32_t agent, uint32_t itemId) {
    ED_ASSERT(agent != 0 && ItemCliInventoryFind(agent) != nullptr, kSourceReq, 216);
    ED_ASSERT(itemId != 0, kSourceReq, 217);
    Need(itemId);
    const uint32_t r[3] = {134, agent, itemId};
    return Send(r);
}

int ItemCliUpgradeCancel() {
    const uint32_t r[1] = {135};
    return Send(r);
}
int ItemCliUpgradeAccept() {
    const uint32_t r[1] = {136};
    return Send(r);
}

int ItemCliUnequipBag(uint32_t bagItem, uint32_t kind, uint32_t slot) {
    CItem* item = Need(bagItem);
    ED_ASSERT(item->look.type == 3 && item->ownBag != nullptr, kSourceReq, 218);
    CInventory* own = NeedOwn();
    // A kind beyond the table does not fail: it leads to bag id 0, as does a position without a
    // bag.
    CBag* bag = kind < kItemCliBagKinds ? ItemCliInvGetBag(own, kind) : nullptr;
    // The slot is sent one higher, so 0 becomes 1 and an unsigned -1 becomes 0. The move request
    // sends its slot unchanged, so the two must not be mixed up.
    const uint32_t r[4] = {131, bagItem, bag ? bag->bagId : 0, slot + 1};
    return Send(r);
}

int ItemCliActivateItem(uint32_t itemId) {
    ED_ASSERT(itemId != 0, kSourceReq, 219);
    Need(itemId);
    const uint32_t r[2] = {132, itemId};
    return Send(r);
}

int ItemCliSetPvpSlotOption(uint32_t slot, uint32_t option) {
    // Slots run from 0 to 8 and options from 0 to 13, both ends included.
    ED_ASSERT(slot <= 8 && option <= 13, kSourceReq, 220);
    const uint32_t r[3] = {138, slot, option};
    return Send(r);
}

int ItemCliRequestEquipmentRecord(uint32_t agent) {
    CInventory* inv = ItemCliInventoryFind(agent);
    ED_ASSERT(inv != nullptr, kSourceReq, 221);
    // No record is built here: the inventory does the work and its result is returned. On352 takes
    // in the equipment record.
    return ItemCliInvRequestEquipmentRecord(inv);
}

int ItemCliRequestPvpItem(uint32_t agent, uint32_t itemNumber, uint32_t count, const uint16_t* upgrades,
                          uint32_t value, uint32_t slot, uint32_t value2) {
    ED_ASSERT(ItemCliInventoryFind(agent) != nullptr, kSourceReq, 222);
    ED_ASSERT(count <= 3 && itemNumber <= 339 && slot <= 9, kSourceReq, 223);
    // A null array is accepted only together with a count of 0, when the loop below never reads
    // it.
    ED_ASSERT(count == 0 || upgrades != nullptr, kSourceReq, 224);
    // code, agent, item number, count, eight bytes of upgrade numbers, three values.
    uint32_t r[9] = {140, agent, itemNumber, count, 0, 0, value, slot, value2};
    // Four places for at most three upgrades, so the last is always 0. Upgrades 10 and 20 give 10,
    // 20, 0, 0, and the eight bytes fill the two record words behind the count.
    uint16_t block[4] = {};
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(upgrades[i] <= 389, kSourceReq, 225);
        block[i] = upgrades[i];
    }
    std::memcpy(&r[4], block, sizeof block);
    return Send(r);
}
