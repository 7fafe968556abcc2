// TrdCliSess: the trade service's slot record and its message unit: incoming messages 0-9 and
// the answers of message 1 to the pending request.
#include "Client/Svc/Trade/TrdCliApi.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Engine/Frames/FrApi.h"

#include <cstring>

namespace {

// Receives the trade messages, brings the shared context in line with them and broadcasts
// notifications to the frames. A static object registers the slot, the message tables and the
// disconnect reset, after which incoming records are handled by On0 to On9. Message 1 does not say
// which request it answers, so the context's pending field decides: Confirmed carries that
// operation out, Refused takes back what was set on sending. EndSession and TradeCliReset both
// lead back to no session, the first with notifications, the second without.
TradeCliContext* Ctx() { return SvcGet<TradeCliContext>(PropSlotTrade); }

// Copies the word out, so the record needs no particular alignment. Word 0 is the message code,
// which is why the handlers read their fields from index 1.
uint32_t Word(const void* record, uint32_t index) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(record) + 4 * index, 4);
    return w;
}

void Broadcast(uint32_t code) { FrameBroadcast(code, 0, 0); }
// Only the address of the words is passed on. The callers keep them in local arrays, so a listener
// that needs them later has to copy them.
void BroadcastWords(uint32_t code, const uint32_t* words) { FrameBroadcast(code, reinterpret_cast<intptr_t>(words), 0); }

void EmptyOffer(TradeOffer& offer) {
    offer.gold = 0;
    offer.items.clear();
}

// The session ends: every own item is reported as gone, then `code`; the record returns to
// no session.
void EndSession(TradeCliContext* ctx, uint32_t code) {
    // Works on a copy, so the loop stays valid if a listener changes the own offer during a
    // broadcast.
    const std::vector<TradeOfferItem> items = ctx->own.items;
    for (const TradeOfferItem& it : items) {
        const uint32_t record[1] = {it.itemId};
        BroadcastWords(kUiTradeItemLeft, record);
    }
    Broadcast(code);
    // Cleared after the broadcasts: a listener running inside one still reads the old flags and
    // offers.
    ctx->flags = 0;
    ctx->pending = kTradeCliPendingNone;
    EmptyOffer(ctx->own);
    EmptyOffer(ctx->partner);
}

void Confirmed(TradeCliContext* ctx) {
    switch (ctx->pending) {
    case kTradeCliPendingAdd: {
        ctx->own.items.push_back({ctx->argument1, ctx->argument2});
        const uint32_t record[1] = {ctx->argument1};
        // The arguments are cleared before the broadcast, but the id survives in the local record.
        ctx->argument1 = ctx->argument2 = 0;
        BroadcastWords(kUiTradeItemAdded, record);
        break;
    }
    case kTradeCliPendingWithdrawAccept:
        // Taking back the acceptance also takes back the submission, so the offer must be
        // submitted again; its items and gold stay.
        ctx->flags &= ~(kTradeCliOfferSubmitted | kTradeCliAccepted);
        ctx->argument1 = 0;
        break;
    case kTradeCliPendingRemove: {
        const uint32_t id = ctx->argument1, quantity = ctx->argument2;
        ctx->argument1 = ctx->argument2 = 0;
        // Id and quantity must both match, and one entry at most is erased. With entries {7, 1}
        // and {7, 5} and arguments 7 and 5, the second goes and the first stays.
        for (size_t i = 0; i < ctx->own.items.size(); ++i)
            if (ctx->own.items[i].itemId == id && ctx->own.items[i].quantity == quantity) {
                ctx->own.items.erase(ctx->own.items.begin() + long(i));
                const uint32_t record[1] = {id};
                BroadcastWords(kUiTradeItemLeft, record);
                break;
            }
        break;
    }
    case kTradeCliPendingWithdrawOffer:
        ctx->flags &= ~kTradeCliOfferSubmitted;
        ctx->argument1 = 0;
        break;
    case kTradeCliPendingSubmit:
        ctx->own.gold = ctx->argument1;
        ctx->argument1 = 0;
        break;
    default: break;
    }
    // Freed before the final broadcast, so a listener to it can send the next request at once;
    // during the item broadcasts above the service still counts as busy.
    ctx->pending = kTradeCliPendingNone;
    Broadcast(kUiTradeConfirmed);
}

void Refused(TradeCliContext* ctx) {
    switch (ctx->pending) {
    case kTradeCliPendingAccept: ctx->flags &= ~kTradeCliAccepted; break;
    case kTradeCliPendingAdd:
    case kTradeCliPendingRemove: ctx->argument1 = ctx->argument2 = 0; break;
    case kTradeCliPendingSubmit:
        ctx->flags &= ~kTradeCliOfferSubmitted;
        ctx->argument1 = 0;
        break;
    // The cancel and the two withdrawals set no bit on sending, so there is nothing to take back.
    default: break;
    }
    ctx->pending = kTradeCliPendingNone;
    Broadcast(kUiTradeRefused);
}

// ---- Incoming ------------------------------------------------------------------------------------

int On0(const void* record, void*) {
    TradeCliContext* ctx = Ctx();
    if (!ctx) return 1;
    const uint32_t partner = Word(record, 1);
    ctx->flags |= kTradeCliSessionOpen;
    // The server's message is answered with the same code and partner value. On5 opens a session
    // too, but sends no reply.
    const uint32_t echo[2] = {0, partner};
    SvcSend(sizeof echo, echo);
    // The first word tells the listener which message opened the session: 1 here, 0 from On5.
    const uint32_t note[2] = {1, partner};
    BroadcastWords(kUiTradeOpened, note);
    return 1;
}

int On1(const void* record, void*) {
    TradeCliContext* ctx = Ctx();
    if (!ctx) return 1;
    const uint32_t answer = Word(record, 1);
    if (!(ctx->flags & kTradeCliSessionOpen)) {
        SvcLogDropped("TradeAnswer", answer, "no trade session is open");
        return 1;
    }
    switch (answer) {
    case 0: Confirmed(ctx); break;
    case 1: Refused(ctx); break;
    case 2: EndSession(ctx, kUiTradeEnded); break;
    // Only notifies: the pending operation stays, and further requests wait for another answer.
    case 3: Broadcast(kUiTradeAnswer3); break;
    default: SvcLogDropped("TradeAnswer", answer, "answer out of range"); break;
    }
    return 1;
}

int On2(const void* record, void*) {
    const uint32_t zero = Word(record, 1), value = Word(record, 2);
    if (zero != 0) {
        SvcLogDropped("TradeValue", zero, "first field is not zero");
        return 1;
    }
    const uint32_t note[1] = {value};
    BroadcastWords(kUiTradeValue, note);
    return 1;
}

int On3(const void* record, void*) {
    TradeCliContext* ctx = Ctx();
    if (!ctx) return 1;
    ctx->partner.gold = Word(record, 1);
    Broadcast(kUiTradePartnerGold);
    return 1;
}

int On4(const void* record, void*) {
    TradeCliContext* ctx = Ctx();
    if (!ctx) return 1;
    const TradeOfferItem item{Word(record, 1), Word(record, 2)};
    SvcAppendCapped(ctx->partner.items, &item, 1, kTradeCliMaxPartnerItems, "TradePartnerItem", item.itemId);
    return 1;
}

int On5(const void* record, void*) {
    TradeCliContext* ctx = Ctx();
    if (!ctx) return 1;
    ctx->flags |= kTradeCliSessionOpen;
    const uint32_t note[2] = {0, Word(record, 1)};
    BroadcastWords(kUiTradeOpened, note);
    return 1;
}

int On6(const void*, void*) {
    Broadcast(kUiTradePartnerAccepted);
    return 1;
}

int On7(const void*, void*) {
    TradeCliContext* ctx = Ctx();
    if (!ctx) return 1;
    EmptyOffer(ctx->partner);
    // An own acceptance falls with the partner's offer here; On8 empties the same offer but leaves
    // the acceptance bit alone.
    ctx->flags &= ~kTradeCliAccepted;
    Broadcast(kUiTradePartnerOfferEmptied);
    return 1;
}

int On8(const void*, void*) {
    TradeCliContext* ctx = Ctx();
    if (!ctx) return 1;
    EmptyOffer(ctx->partner);
    Broadcast(kUiTradePartnerOfferEmptied);
    return 1;
}

int On9(const void*, void*) {
    TradeCliContext* ctx = Ctx();
    if (!ctx) return 1;
    EndSession(ctx, kUiTradeClosed);
    return 1;
}

// Each row is the message code followed by its field types. A kMsgU8 field still fills a whole
// word of the unpacked record, as SendItem's three words for message 2 show.
const uint32_t kOut0[] = {0, kMsgU32};
const uint32_t kOut1[] = {1};
const uint32_t kOut2[] = {2, kMsgU32, kMsgU8};
const uint32_t kOut3[] = {3, kMsgU32};
const uint32_t kOut4[] = {4};
const uint32_t kOut5[] = {5, kMsgU32, kMsgU8};
const uint32_t kOut6[] = {6};
const uint32_t kOut7[] = {7};

const uint32_t kIn0[] = {0, kMsgU32};
const uint32_t kIn1[] = {1, kMsgU8};
const uint32_t kIn2[] = {2, kMsgU8, kMsgU32};
const uint32_t kIn3[] = {3, kMsgU32};
const uint32_t kIn4[] = {4, kMsgU32, kMsgU8};
const uint32_t kIn5[] = {5, kMsgU32};
const uint32_t kIn6[] = {6};
const uint32_t kIn7[] = {7};
const uint32_t kIn8[] = {8};
const uint32_t kIn9[] = {9};

#define WORDS(a) uint32_t(sizeof(a) / sizeof((a)[0]))
#define OUT(code) {kOut##code, WORDS(kOut##code)}
#define IN(code) {kIn##code, WORDS(kIn##code), &On##code}
const MsgOutDef kOutRows[] = {OUT(0), OUT(1), OUT(2), OUT(3), OUT(4), OUT(5), OUT(6), OUT(7)};
const MsgInDef kInRows[] = {IN(0), IN(1), IN(2), IN(3), IN(4), IN(5), IN(6), IN(7), IN(8), IN(9)};
// Catches a message row added or dropped on one side only.
static_assert(WORDS(kOutRows) == 8 && WORDS(kInRows) == 10);

struct Register {
    Register() {
        // Runs during static initialisation. The rows are defined above s_register, so they are
        // ready by then, and they live as long as the program, so their addresses stay valid.
        SvcRegisterUnit({PropSlotTrade, &TradeCliCreate, &TradeCliDestroy, kOutRows, WORDS(kOutRows), kInRows,
                         WORDS(kInRows)});
        SvcLinksGet().tradeReset = &TradeCliReset;
    }
};
const Register s_register;

} // namespace

void* TradeCliCreate() { return new TradeCliContext{}; }

void TradeCliDestroy(void* object) { delete static_cast<TradeCliContext*>(object); }

void TradeCliReset() {
    TradeCliContext* ctx = Ctx();
    if (!ctx) return;
    EmptyOffer(ctx->own);
    EmptyOffer(ctx->partner);
    ctx->flags = 0;
    ctx->pending = kTradeCliPendingNone;
    ctx->argument1 = 0;
}
