// TrdCliApi: the trade service's requests and queries. A request goes out only on a keyed game
// connection; what it records (the pending operation, its arguments, the bits set at once)
// changes only once its message went out.
#include "Client/Svc/Trade/TrdCliApi.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/SvcTest.h"

#include <cstring>
#include <cwchar>

namespace {

// Turns the trade window's actions into outgoing messages and answers its questions about the
// trade. Each request reads the shared context, checks that it is allowed at this moment, sends a
// record whose first word is the message code, and then notes the operation as pending. The offers
// are not changed here: the handler of message 1 in TrdCliSess.cpp later carries out or undoes the
// pending operation. Without a context the requests return 0, except the cancel, which returns 1,
// and the queries give zeros or null.
TradeCliContext* Ctx() { return SvcGet<TradeCliContext>(PropSlotTrade); }

// The record of a request without fields.
int SendBare(uint32_t code) {
    const uint32_t record[1] = {code};
    return SvcSend(sizeof record, record);
}

// The record of a request {u32 item id, u8 quantity} (held in a word of the unpacked record).
int SendItem(uint32_t code, uint32_t itemId, uint32_t quantity) {
    const uint32_t record[3] = {code, itemId, quantity};
    return SvcSend(sizeof record, record);
}

// Each output may be null and is then skipped. The items pointer leads into the offer's own
// vector, so it holds only until that offer changes; an empty offer gives null.
void GetOffer(const TradeOffer* offer, uint32_t* gold, uint32_t* count, const TradeOfferItem** items) {
    if (gold) *gold = offer ? offer->gold : 0;
    if (count) *count = offer ? uint32_t(offer->items.size()) : 0;
    if (items) *items = offer && !offer->items.empty() ? offer->items.data() : nullptr;
}

} // namespace

int TradeCliCancel() {
    TradeCliContext* ctx = Ctx();
    // Nothing to cancel counts as success, so this test comes before the busy test.
    if (!ctx || !(ctx->flags & kTradeCliSessionOpen)) return 1;
    if (ctx->pending != kTradeCliPendingNone) return 0;
    if (!SendBare(1)) return 0;
    ctx->pending = kTradeCliPendingCancel;
    return 1;
}

int TradeCliAccept() {
    TradeCliContext* ctx = Ctx();
    if (!ctx || ctx->pending != kTradeCliPendingNone) return 0;
    if (!SendBare(7)) return 0;
    ctx->pending = kTradeCliPendingAccept;
    // Set before the server has answered: Refused clears the bit again, a confirmation leaves it.
    ctx->flags |= kTradeCliAccepted;
    return 1;
}

int TradeCliAddItem(uint32_t itemId, uint32_t quantity) {
    TradeCliContext* ctx = Ctx();
    if (!ctx || ctx->pending != kTradeCliPendingNone) return 0;
    if (quantity > kTradeCliMaxQuantity) return 0; // the message carries one byte
    if (!SendItem(2, itemId, quantity)) return 0;
    ctx->pending = kTradeCliPendingAdd;
    // Message 1 brings back only an answer code, so Confirmed builds the new offer entry from
    // these two words.
    ctx->argument1 = itemId;
    ctx->argument2 = quantity;
    return 1;
}

int TradeCliWithdrawAccept() {
    TradeCliContext* ctx = Ctx();
    if (!ctx || ctx->pending != kTradeCliPendingNone || !(ctx->flags & kTradeCliAccepted)) return 0;
    if (!SendBare(4)) return 0;
    // The acceptance bit stays until the answer; Confirmed then clears it together with the
    // submitted bit.
    ctx->pending = kTradeCliPendingWithdrawAccept;
    return 1;
}

int TradeCliRemoveItem(uint32_t itemId) {
    TradeCliContext* ctx = Ctx();
    if (!ctx || ctx->pending != kTradeCliPendingNone) return 0;
    const TradeOfferItem* found = nullptr;
    // If an id is listed twice, the first entry wins, and its whole quantity goes into the
    // message.
    for (const TradeOfferItem& it : ctx->own.items)
        if (it.itemId == itemId) {
            found = &it;
            break;
        }
    if (!found) return 0;
    const uint32_t quantity = found->quantity;
    if (!SendItem(5, itemId, quantity)) return 0;
    ctx->pending = kTradeCliPendingRemove;
    ctx->argument1 = itemId;
    ctx->argument2 = quantity;
    return 1;
}

int TradeCliWithdrawOffer() {
    TradeCliContext* ctx = Ctx();
    if (!ctx || ctx->pending != kTradeCliPendingNone || !(ctx->flags & kTradeCliOfferSubmitted)) return 0;
    if (!SendBare(6)) return 0;
    ctx->pending = kTradeCliPendingWithdrawOffer;
    return 1;
}

int TradeCliSubmitOffer(uint32_t gold) {
    TradeCliContext* ctx = Ctx();
    if (!ctx || ctx->pending != kTradeCliPendingNone || (ctx->flags & kTradeCliOfferSubmitted)) return 0;
    const uint32_t record[2] = {3, gold};
    if (!SvcSend(sizeof record, record)) return 0;
    ctx->pending = kTradeCliPendingSubmit;
    // Becomes the own offer's gold only in Confirmed; until then the offer shows the old amount.
    ctx->argument1 = gold;
    // The bit outlives the confirmation, so another submit needs a confirmed withdrawal or a new
    // session first.
    ctx->flags |= kTradeCliOfferSubmitted;
    return 1;
}

int TradeCliIsBusy() {
    const TradeCliContext* ctx = Ctx();
    return ctx && ctx->pending != kTradeCliPendingNone ? 1 : 0;
}

void TradeCliGetOwnOffer(uint32_t* gold, uint32_t* count, const TradeOfferItem** items) {
    const TradeCliContext* ctx = Ctx();
    GetOffer(ctx ? &ctx->own : nullptr, gold, count, items);
}

void TradeCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TradeOfferItem** items) {
    const TradeCliContext* ctx = Ctx();
    GetOffer(ctx ? &ctx->partner : nullptr, gold, count, items);
}

uint32_t TradeCliGetFlags() {
    const TradeCliContext* ctx = Ctx();
    return ctx ? ctx->flags : 0;
}

void TradeCliGetPending(uint32_t* operation, uint32_t* argument1, uint32_t* argument2) {
    const TradeCliContext* ctx = Ctx();
    if (operation) *operation = ctx ? ctx->pending : 0;
    if (argument1) *argument1 = ctx ? ctx->argument1 : 0;
    if (argument2) *argument2 = ctx ? ctx->argument2 : 0;
}

void TradeCliSetPartnerName(const wchar_t* name) {
    TradeCliContext* ctx = Ctx();
    if (!ctx) return;
    if (!name) {
        ctx->partnerName.reset();
        return;
    }
    const size_t n = std::wcslen(name);
    // The copy is complete before the old name is freed, so the caller may even pass the stored
    // name itself.
    std::unique_ptr<wchar_t[]> copy(new wchar_t[n + 1]);
    std::memcpy(copy.get(), name, (n + 1) * sizeof(wchar_t));
    ctx->partnerName = std::move(copy);
}

int TradeCliIsPartnerName(const wchar_t* name) {
    const TradeCliContext* ctx = Ctx();
    // A missing name on either side is no match, even when both are null.
    if (!ctx || !ctx->partnerName || !name) return 0;
    return std::wcscmp(ctx->partnerName.get(), name) == 0 ? 1 : 0;
}
