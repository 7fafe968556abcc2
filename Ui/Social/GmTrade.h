// GmTrade: the player trade window (CGmTradeFrame, procedure GmTradeProc), the player's side of
// one trade with another player. It first asks whether to look at a trade the partner proposes
// (the prompt), then shows the partner's offer and the player's own, lets the player put items
// and gold into the offer, submit, withdraw, accept or cancel, and writes the outcome to the chat
// (channel 10). The trade service (TradeCli*) holds the rules: the window sends one request at a
// time and moves on when the service reports success (0x10000165) or failure (0x10000164).
//
// Creation argument: a GmTradeRecord {prompt flag, partner player number} (the record of
// 0x1000015F). Control messages: 70 presses "BtnView" (prompt only); 71 replies 1 outside the
// prompt; 72 replies the partner's player number; 73 replies the state (m_tradeState); 71-73 also
// write the reply to a u32 the second argument points at, when given. The view forwards 0x1000019F
// (trade with an agent) when the agent is this trade's partner: it answers the prompt as 70 does. Notifications to the
// parent: 6 a trade that had left the prompt ended; 7 the prompt was answered with "BtnView".
//
// Items taken out of the offer wait in a removal queue (0 stands for lowering the gold) that is
// worked one request at a time; a submitted offer or a given acceptance is withdrawn first.
// Answers without a request in flight, a removal answer with an empty queue and a request the
// service refuses to send are logged (level 2) and change nothing: the window stays usable.
// Threads: the main thread only (a frame procedure).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>
#include <vector>

struct TradeOfferItem;

enum : uint32_t {
    kGmTradeChildModify = 0,
    kGmTradeChildCancel = 1,
    kGmTradeChildAccept = 2,
    kGmTradeChildPartnerOffer = 3,
    kGmTradeChildPartnerModifying = 4,
    kGmTradeChildWarnModified = 5,
    kGmTradeChildPlayerOffer = 6,
    kGmTradeChildCartPartner = 7,
    kGmTradeChildCartPlayer = 8,
    kGmTradeChildGoldPartner = 9,
    kGmTradeChildGoldPlayer = 10,
    kGmTradeChildWarning = 11,
    kGmTradeChildPrompt = 12,
    kGmTradeChildDecline = 13,
    kGmTradeChildView = 14,
    kGmTradeChildNone = 0xFFFFFFFFu, // no child
};

// m_tradeState.
enum : uint32_t {
    kGmTradePrompt = 0,
    kGmTradeEditing = 1,
    kGmTradeSubmitted = 2,
    kGmTradeAccepted = 3,
    kGmTradeCarryingOut = 4,
    kGmTradeCancelled = 5,
};

// m_tradeTransaction: the request in flight (0 none).
enum : uint32_t {
    kGmTradeNone = 0,
    kGmTradeCancel = 1,
    kGmTradeAccept = 2,
    kGmTradeWithdrawAccept = 3,
    kGmTradeAddItem = 4,
    kGmTradeRemoveItem = 5,
    kGmTradeSubmitOffer = 6,
    kGmTradeWithdrawOffer = 7,
};

enum : uint32_t {
    kGmTradeMsgView = 70,
    kGmTradeMsgIsTrading = 71,
    kGmTradeMsgPartner = 72,
    kGmTradeMsgState = 73,
    kGmTradeNotifyEnded = 6,
    kGmTradeNotifyViewed = 7,
};

// Partner flags.
enum : uint32_t {
    kGmTradePartnerChanged = 0x1,
    kGmTradePartnerSubmitted = 0x2,
};

// The sounds of a completed and of a cancelled trade.
inline constexpr uint32_t kGmTradeSoundDone = 134901;
inline constexpr uint32_t kGmTradeSoundCancel = 134900;

struct GmTradeRecord {
    uint32_t prompt;
    uint32_t partner; // player number
};

class CGmTradeFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnCloseQuery(uint32_t* veto) override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;

    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam);
    void OnService(uint32_t code, intptr_t wparam);

    uint32_t m_partnerFlags = 0;
    uint32_t m_partnerChanges = 0;
    uint32_t m_partner = 0;
    std::vector<uint32_t> m_removals;
    uint32_t m_tradeState = kGmTradePrompt;
    uint32_t m_tradeTransaction = kGmTradeNone;

private:
    CodedString PartnerName() const;
    void CreatePrompt();
    void CreateTrading();
    void View();
    bool Begin(uint32_t transaction, uint32_t item = 0, uint32_t quantity = 0);
    void Result(bool success);
    void SetButtons();
    void SetAccept();
    void RefreshPartner();
    void SetModifyingText();
    void WorkRemovals();
    void Modify();
    void Accept();
    void Close();
    void Closed();
    void Completed();
    FrameSize Place(FrameSize client, bool apply);
};

intptr_t GmTradeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// An offer as the chat shows it: the items' names separated by text 9 (a stackable item with
// its quantity), then the gold (after text 9 when there were items). Empty for an empty offer.
void GmTradeOfferText(uint32_t gold, uint32_t count, const TradeOfferItem* items, Array<wchar_t>& out);
