// TrdCliApi: the trade service (prefix TradeCli): the client's side of one trade with another
// player, kept in slot 22 of the property context. The trade window sends its requests here
// (one at a time; the server answers each with message 1), the server reports the session and
// the partner's side with game messages 0 to 9, and the service tells the window through
// notifications. Nothing here checks items or gold: the offers hold what the server confirmed.
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Trade flags.
enum : uint32_t {
    kTradeCliSessionOpen = 1u << 0,
    kTradeCliOfferSubmitted = 1u << 1,
    kTradeCliAccepted = 1u << 2,
};

// The request waiting for the server's answer (0 = none).
enum TradeCliPending : uint32_t {
    kTradeCliPendingNone = 0,
    kTradeCliPendingCancel = 1,
    kTradeCliPendingAccept = 2,
    kTradeCliPendingAdd = 3,
    kTradeCliPendingWithdrawAccept = 4,
    kTradeCliPendingRemove = 5,
    kTradeCliPendingWithdrawOffer = 6,
    kTradeCliPendingSubmit = 7,
};

struct TradeOfferItem {
    uint32_t itemId;
    uint32_t quantity;
};
static_assert(sizeof(TradeOfferItem) == 8, "offer items are two words");

struct TradeOffer {
    uint32_t gold = 0;
    std::vector<TradeOfferItem> items; // in the order the server confirmed them
};

// Items the partner may put into its offer (message 4); beyond it a message is logged and dropped.
constexpr uint32_t kTradeCliMaxPartnerItems = 256;
// The largest quantity a request can carry (the message field is one byte).
constexpr uint32_t kTradeCliMaxQuantity = 255;

struct TradeCliContext {
    uint32_t flags = 0;
    uint32_t pending = kTradeCliPendingNone;
    uint32_t argument1 = 0;
    uint32_t argument2 = 0;
    TradeOffer own;
    TradeOffer partner;
    std::unique_ptr<wchar_t[]> partnerName; // null when none is stored
};

// Slot procedures.
void* TradeCliCreate();
void TradeCliDestroy(void* object);

// Requests: 1 when the message went out, 0 when not allowed or not sent (then nothing changes).
// Every request but TradeCliCancel is refused while another is pending.
int TradeCliCancel();                                    // without an open session: 1, nothing sent
int TradeCliAccept();                                    // sets the acceptance bit once sent
int TradeCliAddItem(uint32_t itemId, uint32_t quantity); // quantity above 255: refused
int TradeCliWithdrawAccept();                            // only with the acceptance bit set
int TradeCliRemoveItem(uint32_t itemId);                 // only for an item of the own offer
int TradeCliWithdrawOffer();                             // only with the offer submitted
int TradeCliSubmitOffer(uint32_t gold);                  // only while the offer is not submitted

// Queries.
int TradeCliIsBusy();
void TradeCliGetOwnOffer(uint32_t* gold, uint32_t* count, const TradeOfferItem** items);
void TradeCliGetPartnerOffer(uint32_t* gold, uint32_t* count, const TradeOfferItem** items);
void TradeCliGetPending(uint32_t* operation, uint32_t* argument1, uint32_t* argument2);
// The partner name the trade window keeps: a copy is stored (null frees it).
void TradeCliSetPartnerName(const wchar_t* name);
int TradeCliIsPartnerName(const wchar_t* name);
// Back to no session without notifications (the partner name stays): the disconnect reset.
void TradeCliReset();
