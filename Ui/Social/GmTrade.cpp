// GmTrade: see GmTrade.h.
#include "Ui/Social/GmTrade.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Trade/TrdCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Social/GmTradeCart.h"
#include "Ui/UiApi.h"
#include "Ui/UiMsg.h"

#include <algorithm>

namespace {

// Drives the trade window as a state machine: an optional prompt, then editing, submitted,
// accepted, and finally carried out or cancelled. Clicks and cart changes reach OnChildNotify,
// which starts requests through Begin; Begin allows one at a time and locks the controls. The
// answer comes through OnService to Result, which applies it and unlocks them. Items or gold taken
// out of an offer already made wait in m_removals, which WorkRemovals empties step by step. The
// partner's side is kept in m_partnerFlags and drawn by RefreshPartner. Closed and Completed
// destroy the frame, so no member may be used after them.
const char kSource[] = "GmTrade";

constexpr TextId kTextTitle = 1099, kTextPrompt = 1108, kTextView = 1109, kTextDecline = 19;
constexpr TextId kTextModify = 1107, kTextChange = 1102, kTextCancel = 24, kTextAccept = 35;
constexpr TextId kTextPartnerOffer = 1104, kTextPlayerOffer = 1106, kTextModifying = 73528, kTextChanged = 1105;
constexpr TextId kTextWarnModified = 40466;
constexpr TextId kTextPartnerAccepted = 1103, kTextCancelled = 1113, kTextGot = 1100, kTextGave = 1101;
constexpr TextId kTextWarnCustom = 1110, kTextWarnFlagged = 77619, kTextWarnEnd = 77620;
constexpr TextId kTextConfirmYes = 25, kTextConfirmNo = 26;
constexpr TextId kTextLineBreak = 2, kTextListSeparator = 9, kTextLiteral = 8;
constexpr uint32_t kChannelNotice = 10;
constexpr uint32_t kFlagWarn = 0x40000000u, kFlagStackable = 0x80000u;
constexpr uint32_t kNameStack = 1027, kNameSingle = 1;
constexpr uint32_t kWarningStyle = 0x294030;
constexpr Color32 kWarnColour = 0xFFFC423Bu;
constexpr float kButtonMin = 100.0f, kGoldMinHeight = 14.0f;

// One list for two uses: OnCreate subscribes to these codes and GmTradeProc passes them to
// OnService. A case added to OnService stays unreached until its code is listed here.
constexpr uint32_t kServiceCodes[] = {kUiTradeEnded,           kUiTradePartnerGold,        kUiTradeClosed,
                                      kUiTradePartnerAccepted, kUiTradePartnerOfferEmptied, kUiTradeAnswer3,
                                      kUiTradeValue,           kUiTradeRefused,             kUiTradeConfirmed};

bool IsServiceCode(uint32_t code) {
    return std::find(std::begin(kServiceCodes), std::end(kServiceCodes), code) != std::end(kServiceCodes);
}

void PlaySound(uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    UiSoundPlay(name, false);
}

void Notice(CodedString text) {
    if (text) CommCliShowMessage(kChannelNotice, text);
}

CodedString EmptyLiteral() { return TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L"", uint32_t(kTextParamEnd)); }

} // namespace

// Appends the readable items in order and the gold last, with a separator between entries: two
// items and 50 gold become item, separator, item, separator, gold. When nothing qualifies, out is
// left as it was, which Completed uses to skip its notice.
void GmTradeOfferText(uint32_t gold, uint32_t count, const TradeOfferItem* items, Array<wchar_t>& out) {
    bool any = false;
    for (uint32_t i = 0; items && i < count; ++i) {
        const ItemCliLook* look = ItemCliFindItemInfo(items[i].itemId);
        if (!look) {
            LogReport(2, kSource, __LINE__, "offered item %u is not in the item table; left out", items[i].itemId);
            continue;
        }
        if (!ItemCliIsItemDescribed(items[i].itemId)) {
            LogReport(2, kSource, __LINE__, "offered item %u awaits its description; left out", items[i].itemId);
            continue;
        }
        const bool stack = (look->flags & kFlagStackable) != 0;
        const CodedString name = ItemCliGetItemName(items[i].itemId, stack ? kNameStack : kNameSingle, items[i].quantity);
        if (!name || !*name) continue;
        if (any) TextBufferConcat(out, TextEncode(kTextListSeparator));
        TextBufferConcat(out, name);
        // Set only after a name went in, so skipped items leave no stray separator.
        any = true;
    }
    if (gold) {
        if (any) TextBufferConcat(out, TextEncode(kTextListSeparator));
        TextBufferConcat(out, ItemCliFormatGold(gold, 0));
    }
}

CodedString CGmTradeFrame::PartnerName() const {
    // A missing, empty or invalid name is replaced by EmptyLiteral, so callers pass the result on
    // as a coded parameter without a test.
    const wchar_t* name = CharCliGetPlayerName(m_partner);
    // The name goes into the title and the lines as a coded text; one the server sent that is
    // none shows empty.
    if (name && *name && !TextIsValid(name)) {
        LogPrintfA(LogProblem, "GmTrade: player %u's name is no coded text; shown empty\n", unsigned(m_partner));
        name = nullptr;
    }
    return name && *name ? name : EmptyLiteral();
}

void CGmTradeFrame::OnCreate(intptr_t argument) {
    // argument is the address of the creation argument, which in turn points to the record.
    // Without a record the window opens in editing with m_partner as it was.
    const auto* record = argument ? *reinterpret_cast<const GmTradeRecord* const*>(argument) : nullptr;
    ED_ASSERT(record != nullptr, kSource, 10);
    if (record) m_partner = record->partner;
    for (uint32_t code : kServiceCodes) FrameSubscribe(m_frame, code);
    FrameSetTitle(m_frame, TextEncodeParams(kTextTitle, uint32_t(kTextParamCoded1), PartnerName(), uint32_t(kTextParamEnd)));
    if (record && record->prompt) {
        m_tradeState = kGmTradePrompt;
        CreatePrompt();
    } else {
        m_tradeState = kGmTradeEditing;
        TradeCliSetPartnerName(CharCliGetPlayerRawNameAlt(m_partner));
        CreateTrading();
    }
}

void CGmTradeFrame::CreatePrompt() {
    if (const FrameId prompt = FrameCreate(m_frame, 0x40300, kGmTradeChildPrompt, &CtlTextMlProc, 0, L"TxtPrompt"))
        CtlTextMlSetText(prompt, TextEncodeParams(kTextPrompt, uint32_t(kTextParamCoded1), PartnerName(), uint32_t(kTextParamEnd)));
    FrameCreate(m_frame, 0x20300, kGmTradeChildView, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextView)),
                L"BtnView");
    FrameCreate(m_frame, 0x300, kGmTradeChildDecline, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextDecline)),
                L"BtnDecline");
    FrameInvalidateLayout(m_frame);
}

// Called with m_tradeState already at editing. Creates the whole set of controls and then brings
// them into line with m_partnerFlags, which may have been filled while the prompt was up, when
// OnService records events without touching children.
void CGmTradeFrame::CreateTrading() {
    auto button = [this](uint32_t id, TextId text, const wchar_t* name) {
        FrameCreate(m_frame, 0x300, id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    };
    auto label = [this](uint32_t style, uint32_t id, CodedString text, const wchar_t* name) {
        return FrameCreate(m_frame, style, id, &CtlTextProc, reinterpret_cast<intptr_t>(text), name);
    };
    const CodedString partner = PartnerName();
    button(kGmTradeChildModify, kTextModify, L"BtnModify");
    button(kGmTradeChildCancel, kTextCancel, L"BtnCancel");
    button(kGmTradeChildAccept, kTextAccept, L"BtnAccept");
    label(0x300, kGmTradeChildPartnerOffer,
          TextEncodeParams(kTextPartnerOffer, uint32_t(kTextParamCoded1), partner, uint32_t(kTextParamEnd)), L"TxtPartnerOffer");
    FrameCreate(m_frame, 0x80300, kGmTradeChildGoldPartner, &GmGoldProc, 0, L"GoldPartner");
    label(0x24300, kGmTradeChildPartnerModifying,
          TextEncodeParams(kTextModifying, uint32_t(kTextParamCoded1), partner, uint32_t(kTextParamNum1), 0u,
                           uint32_t(kTextParamEnd)),
          L"TxtPartnerModifying");
    if (const FrameId warn = label(0x24300, kGmTradeChildWarnModified, TextEncode(kTextWarnModified), L"TxtWarnModified")) {
        Color32 red = kWarnColour;
        FrameSend(warn, 74, reinterpret_cast<intptr_t>(&red), 0);
        // The line shares space with the partner's cart, over which Place puts it, hence the
        // separate layer.
        FrameSetLayer(warn, 1);
    }
    label(0x300, kGmTradeChildPlayerOffer, TextEncode(kTextPlayerOffer), L"TxtPlayerOffer");
    FrameCreate(m_frame, 0x4300 | kGmGoldEditCarried, kGmTradeChildGoldPlayer, &GmGoldEditProc, 0, L"GoldEditPlayer");
    // Locked by style: the partner's cart is filled by RefreshPartner, and OnChildNotify has no
    // case for it.
    FrameCreate(m_frame, 0x300 | kGmTradeCartStyleLocked, kGmTradeChildCartPartner, &GmTradeCartProc, 0, L"CartPartner");
    FrameCreate(m_frame, 0x300, kGmTradeChildCartPlayer, &GmTradeCartProc, 0, L"CartPlayer");
    SetAccept();
    RefreshPartner();
    if (!(m_partnerFlags & kGmTradePartnerSubmitted)) SetModifyingText();
    FrameInvalidateLayout(m_frame);
}

void CGmTradeFrame::View() {
    if (m_tradeState != kGmTradePrompt) {
        LogReport(2, kSource, __LINE__, "the prompt was answered in state %u; ignored", m_tradeState);
        return;
    }
    // Must change before CreateTrading, as RefreshPartner returns at once while the state is still
    // the prompt and the new controls would stay unset.
    m_tradeState = kGmTradeEditing;
    for (uint32_t id : {kGmTradeChildPrompt, kGmTradeChildView, kGmTradeChildDecline})
        if (const FrameId child = FrameGetChild(m_frame, id)) FrameDestroy(child);
    CreateTrading();
    TradeCliSetPartnerName(CharCliGetPlayerRawNameAlt(m_partner));
    FrameNotify(m_frame, kGmTradeNotifyViewed, 0, 0);
}

// Starts transaction t through its trade-service call; false (logged) when the service did not
// send it, and then nothing changes.
bool CGmTradeFrame::Begin(uint32_t t, uint32_t item, uint32_t quantity) {
    ED_ASSERT(m_tradeTransaction == kGmTradeNone, kSource, 20);
    // m_tradeTransaction is the single slot that Result later reads to know what was answered, so
    // a second request must not overwrite it.
    if (m_tradeTransaction != kGmTradeNone) return false;
    int sent = 0;
    switch (t) {
    case kGmTradeCancel: sent = TradeCliCancel(); break;
    case kGmTradeAccept: sent = TradeCliAccept(); break;
    case kGmTradeWithdrawAccept: sent = TradeCliWithdrawAccept(); break;
    case kGmTradeAddItem: sent = TradeCliAddItem(item, quantity); break;
    case kGmTradeSubmitOffer: {
        // The amount is read from the edit at this moment; changes typed while editing are not
        // sent before. With no edit the offer carries 0 gold.
        uint32_t gold = 0;
        if (const FrameId edit = FrameGetChild(m_frame, kGmTradeChildGoldPlayer))
            FrameSend(edit, kGmGoldEditMsgGetAmount, 0, reinterpret_cast<intptr_t>(&gold));
        sent = TradeCliSubmitOffer(gold);
        break;
    }
    case kGmTradeWithdrawOffer: sent = TradeCliWithdrawOffer(); break;
    // The front entry is sent but stays queued until Result erases it.
    case kGmTradeRemoveItem: sent = !m_removals.empty() ? TradeCliRemoveItem(m_removals.front()) : 0; break;
    default: ED_ASSERT(false, kSource, 21); return false;
    }
    if (!sent) {
        LogReport(2, kSource, __LINE__, "the trade service did not send request %u", t);
        return false;
    }
    m_tradeTransaction = t;
    if (m_tradeState == kGmTradePrompt) {
        for (uint32_t id : {kGmTradeChildView, kGmTradeChildDecline})
            if (const FrameId child = FrameGetChild(m_frame, id)) FrameEnable(child, 0);
    } else {
        // Stays locked until Result finds no further removal to send and calls SetButtons.
        if (const FrameId cart = FrameGetChild(m_frame, kGmTradeChildCartPlayer)) FrameSend(cart, kGmTradeCartMsgLock, 1, 0);
        for (uint32_t id : {kGmTradeChildGoldPlayer, kGmTradeChildAccept, kGmTradeChildCancel, kGmTradeChildModify})
            if (const FrameId child = FrameGetChild(m_frame, id)) FrameEnable(child, 0);
    }
    // A cancel without an open session goes nowhere and is done at once.
    uint32_t pending = kTradeCliPendingNone;
    TradeCliGetPending(&pending, nullptr, nullptr);
    // Result(true) leads to Closed, which destroys the frame, so Begin reads no member after this,
    // and neither may a caller that started a cancel.
    if (t == kGmTradeCancel && pending == kTradeCliPendingNone) Result(true);
    return true;
}

// Applies the answer to the request in m_tradeTransaction. A refusal leaves the state where it was
// and goes on to free the controls; a refused submit, for instance, stays in editing.
void CGmTradeFrame::Result(bool success) {
    const uint32_t t = m_tradeTransaction;
    if (t == kGmTradeNone) {
        LogReport(2, kSource, __LINE__, "a trade answer (%u) came without a request in flight; ignored", success ? 1u : 0u);
        return;
    }
    const FrameId cart = FrameGetChild(m_frame, kGmTradeChildCartPlayer);
    switch (t) {
    case kGmTradeCancel: if (success) m_tradeState = kGmTradeCancelled; break;
    case kGmTradeAccept: if (success) m_tradeState = kGmTradeAccepted; break;
    case kGmTradeWithdrawAccept:
    case kGmTradeWithdrawOffer: if (success) m_tradeState = kGmTradeEditing; break;
    case kGmTradeSubmitOffer: if (success) m_tradeState = kGmTradeSubmitted; break;
    case kGmTradeAddItem:
        // The cart already shows the item when the request is sent; the answer makes it stay or
        // takes it out again.
        if (cart) FrameSend(cart, success ? kGmTradeCartMsgConfirm : kGmTradeCartMsgReject, 0, 0);
        break;
    case kGmTradeRemoveItem:
        // The front entry goes whether the removal succeeded or was refused, so one refused item
        // cannot hold up the rest.
        if (m_removals.empty()) LogReport(2, kSource, __LINE__, "a removal was answered with no removal waiting");
        else m_removals.erase(m_removals.begin());
        break;
    default: ED_ASSERT(false, kSource, 22); break;
    }
    // Cleared before WorkRemovals, which does nothing while a request is in flight.
    m_tradeTransaction = kGmTradeNone;
    if (m_tradeState == kGmTradeCancelled) {
        Closed();
        return;
    }
    // May send the next request at once, in which case the controls stay locked. Taking an item
    // out of an accepted offer runs as withdraw acceptance, back to editing, remove item, queue
    // empty, and only then SetButtons.
    WorkRemovals();
    if (m_removals.empty() && m_tradeTransaction == kGmTradeNone) SetButtons();
}

// Undoes the locking in Begin according to the state reached: the cart and gold can be changed
// only in editing, while the modify button stays usable later because it also takes the offer
// back.
void CGmTradeFrame::SetButtons() {
    if (m_tradeState == kGmTradePrompt) {
        for (uint32_t id : {kGmTradeChildView, kGmTradeChildDecline})
            if (const FrameId child = FrameGetChild(m_frame, id)) FrameEnable(child, 1);
        return;
    }
    if (const FrameId modify = FrameGetChild(m_frame, kGmTradeChildModify)) {
        if (m_tradeState == kGmTradeEditing) CtlBtnSetText(modify, TextEncode(kTextModify));
        else if (m_tradeState == kGmTradeSubmitted || m_tradeState == kGmTradeAccepted) CtlBtnSetText(modify, TextEncode(kTextChange));
        else CtlBtnSetText(modify, EmptyLiteral());
        FrameEnable(modify, 1);
    }
    if (const FrameId cart = FrameGetChild(m_frame, kGmTradeChildCartPlayer))
        FrameSend(cart, kGmTradeCartMsgLock, m_tradeState != kGmTradeEditing ? 1 : 0, 0);
    if (const FrameId gold = FrameGetChild(m_frame, kGmTradeChildGoldPlayer)) FrameEnable(gold, m_tradeState == kGmTradeEditing);
    if (const FrameId cancel = FrameGetChild(m_frame, kGmTradeChildCancel)) FrameEnable(cancel, 1);
    SetAccept();
}

// Acceptance needs both offers on the table and no request in flight. Kept apart from SetButtons
// because OnService also calls it when the partner's flags change.
void CGmTradeFrame::SetAccept() {
    if (const FrameId accept = FrameGetChild(m_frame, kGmTradeChildAccept))
        FrameEnable(accept, m_tradeState == kGmTradeSubmitted && (m_partnerFlags & kGmTradePartnerSubmitted) &&
                                m_tradeTransaction == kGmTradeNone);
}

void CGmTradeFrame::RefreshPartner() {
    if (m_tradeState == kGmTradePrompt) return;
    const bool submitted = (m_partnerFlags & kGmTradePartnerSubmitted) != 0;
    // The partner's offer and the modifying line replace each other: submitted shows heading, gold
    // and cart, otherwise the line is shown.
    for (uint32_t id : {kGmTradeChildPartnerOffer, kGmTradeChildGoldPartner, kGmTradeChildCartPartner})
        if (const FrameId child = FrameGetChild(m_frame, id)) FrameShow(child, submitted);
    if (const FrameId modifying = FrameGetChild(m_frame, kGmTradeChildPartnerModifying)) FrameShow(modifying, !submitted);
    // Needs both bits: changed alone means the partner has not submitted again yet, submitted
    // alone is a first offer. Together they mean an offer came back after being withdrawn.
    if (const FrameId warn = FrameGetChild(m_frame, kGmTradeChildWarnModified))
        FrameShow(warn, (m_partnerFlags & (kGmTradePartnerSubmitted | kGmTradePartnerChanged)) ==
                            (kGmTradePartnerSubmitted | kGmTradePartnerChanged));
    uint32_t gold = 0, count = 0;
    const TradeOfferItem* items = nullptr;
    TradeCliGetPartnerOffer(&gold, &count, &items);
    if (const FrameId display = FrameGetChild(m_frame, kGmTradeChildGoldPartner)) FrameSend(display, kGmGoldMsgSetAmount, intptr_t(gold), 0);
    if (const FrameId cart = FrameGetChild(m_frame, kGmTradeChildCartPartner)) {
        // Emptied first because the whole offer is added afresh on each refresh.
        FrameSend(cart, kGmTradeCartMsgEmpty, 0, 0);
        // The cart shows seven; a larger offer from the server shows its first seven.
        if (count > kGmTradeCartSlots)
            LogReport(2, kSource, __LINE__, "the partner offers %u items; the first %u are shown", count, uint32_t(kGmTradeCartSlots));
        for (uint32_t i = 0; items && i < std::min<uint32_t>(count, kGmTradeCartSlots); ++i) {
            const GmTradeCartEntry entry{items[i].itemId, items[i].quantity};
            FrameSend(cart, kGmTradeCartMsgAdd, reinterpret_cast<intptr_t>(&entry), 0);
        }
    }
    FrameInvalidateLayout(m_frame);
}

void CGmTradeFrame::SetModifyingText() {
    const FrameId modifying = FrameGetChild(m_frame, kGmTradeChildPartnerModifying);
    if (!modifying) return;
    // Changed stays set once the partner has withdrawn an offer, so from then on the line uses the
    // changed text, with m_partnerChanges as its number.
    const TextId text = (m_partnerFlags & kGmTradePartnerChanged) ? kTextChanged : kTextModifying;
    CtlTextSetText(modifying, TextEncodeParams(text, uint32_t(kTextParamCoded1), PartnerName(), uint32_t(kTextParamNum1),
                                               m_partnerChanges, uint32_t(kTextParamEnd)));
}

void CGmTradeFrame::WorkRemovals() {
    // Takes one step per call and relies on Result to call again after the answer, until the queue
    // is empty.
    if (m_removals.empty() || m_tradeTransaction != kGmTradeNone || TradeCliIsBusy()) return;
    switch (m_tradeState) {
    case kGmTradeEditing:
        while (!m_removals.empty() && m_removals.front() == 0) m_removals.erase(m_removals.begin());
        // The leading 0 entries just dropped stand for lowered gold: they need the offer back in
        // editing, not an item removed. A queue of 0, 501 goes on with 501.
        if (m_removals.empty()) return;
        if (!Begin(kGmTradeRemoveItem)) {
            // The service will not take this item out (it is no longer offered): drop it.
            m_removals.erase(m_removals.begin());
            // Each level has dropped one entry, so the recursion ends at the latest with an empty
            // queue.
            WorkRemovals();
        }
        return;
    // An item is not taken out of a submitted offer directly: the offer is withdrawn first, the
    // entries stay queued, and Result returns here in editing.
    case kGmTradeSubmitted: Begin(kGmTradeWithdrawOffer); return;
    case kGmTradeAccepted: Begin(kGmTradeWithdrawAccept); return;
    default:
        LogReport(2, kSource, __LINE__, "No valid case for switch variable 'm_tradeState' (%u); removals dropped", m_tradeState);
        m_removals.clear();
        return;
    }
}

// One button for both directions: it submits while editing and otherwise takes back the offer or
// the acceptance, after which the player is editing again.
void CGmTradeFrame::Modify() {
    if (TradeCliIsBusy() || m_tradeTransaction != kGmTradeNone) return;
    switch (m_tradeState) {
    case kGmTradeEditing: Begin(kGmTradeSubmitOffer); break;
    case kGmTradeSubmitted: Begin(kGmTradeWithdrawOffer); break;
    case kGmTradeAccepted: Begin(kGmTradeWithdrawAccept); break;
    default: LogReport(2, kSource, __LINE__, "No valid case for switch variable 'm_tradeState' (%u)", m_tradeState); break;
    }
}

// Sends the acceptance directly when no offered item calls for a warning; otherwise opens a dialog
// and leaves the sending to OnChildNotify.
void CGmTradeFrame::Accept() {
    if (TradeCliIsBusy() || m_tradeTransaction != kGmTradeNone) return;
    uint32_t count = 0;
    const TradeOfferItem* items = nullptr;
    TradeCliGetOwnOffer(nullptr, &count, &items);
    Array<wchar_t> flagged, custom;
    auto add = [](Array<wchar_t>& list, uint32_t item) {
        const CodedString name = ItemCliGetItemName(item, kNameSingle, 1);
        if (!name || !*name) return;
        if (list.Count()) TextBufferConcat(list, TextEncode(kTextLineBreak));
        TextBufferConcat(list, name);
    };
    // An offered item the server sent again without its description can be neither named nor
    // checked for a custom text: the acceptance waits until the description follows.
    for (uint32_t i = 0; items && i < count; ++i)
        if (ItemCliItemExists(items[i].itemId) && !ItemCliIsItemDescribed(items[i].itemId)) return;
    for (uint32_t i = 0; items && i < count; ++i) {
        const ItemCliLook* look = ItemCliFindItemInfo(items[i].itemId);
        if (!look) continue;
        // The flag is tested first, so an item with both the flag and a custom text is listed
        // once, under flagged.
        if (look->flags & kFlagWarn) add(flagged, items[i].itemId);
        else if (ItemCliHasCustomText(items[i].itemId)) add(custom, items[i].itemId);
    }
    if (!flagged.Count() && !custom.Count()) {
        Begin(kGmTradeAccept);
        return;
    }
    Array<wchar_t> message;
    auto section = [&message](TextId text, const Array<wchar_t>& list) {
        // An empty list adds neither heading nor line breaks; the two breaks after a section set
        // it off from the next or from the closing text.
        if (!list.Count()) return;
        TextBufferConcat(message, TextEncodeParams(text, uint32_t(kTextParamCoded1), list.Data(), uint32_t(kTextParamEnd)));
        TextBufferConcat(message, TextEncode(kTextLineBreak));
        TextBufferConcat(message, TextEncode(kTextLineBreak));
    };
    section(kTextWarnCustom, custom);
    section(kTextWarnFlagged, flagged);
    TextBufferConcat(message, TextEncode(kTextWarnEnd));
    // The dialog reuses one child id, so a warning still open from an earlier click is removed
    // first.
    if (const FrameId old = FrameGetChild(m_frame, kGmTradeChildWarning)) FrameDestroy(old);
    // DlgMsgProc receives the address of this pointer; pointer and text are locals and last until
    // the method returns.
    const wchar_t* question = message.Data();
    const FrameId dialog = FrameCreate(m_frame, kWarningStyle, kGmTradeChildWarning, &DlgMsgProc,
                                       reinterpret_cast<intptr_t>(&question), L"DlgWarning");
    if (!dialog) return;
    FramePushProc(dialog, &UiCtlDlgProc, 0);
    FrameSend(dialog, 78, reinterpret_cast<intptr_t>(TextEncode(kTextConfirmYes)), 0);
    FrameSend(dialog, 76, reinterpret_cast<intptr_t>(TextEncode(kTextConfirmNo)), 0);
}

// Asks for the cancel and leaves the window standing; Closed removes it when the answer arrives,
// or at once if no session is open.
void CGmTradeFrame::Close() {
    if (TradeCliIsBusy() || m_tradeTransaction != kGmTradeNone) return;
    Begin(kGmTradeCancel);
}

void CGmTradeFrame::OnCloseQuery(uint32_t* veto) {
    // The close itself is refused, since the service has to hear of the cancel first and Closed
    // destroys the frame afterwards.
    if (veto) *veto = 1;
    Close();
}

// The trade is over without being carried out (cancelled, or ended by the other side).
void CGmTradeFrame::Closed() {
    // The notification may lead the parent to destroy this window, so what follows it works from a
    // copy of the frame id and checks that it is still valid.
    const FrameId frame = m_frame;
    // Skipped when the other side ends a trade still at the prompt, as View has registered no name
    // and sent no viewed notice. A decline does come through here, since Result has already set
    // the cancelled state.
    if (m_tradeState != kGmTradePrompt) {
        TradeCliSetPartnerName(nullptr);
        FrameNotify(frame, kGmTradeNotifyEnded, 0, 0);
    }
    Notice(TextEncode(kTextCancelled));
    if (FrameIsValid(frame)) FrameDestroy(frame);
    PlaySound(kGmTradeSoundCancel);
}

void CGmTradeFrame::Completed() {
    const FrameId frame = m_frame;
    const CodedString partner = PartnerName();
    // A copy of its own, as both notices use the name after further item and text calls have been
    // made.
    Array<wchar_t> partnerName;
    TextBufferConcat(partnerName, partner);
    uint32_t gold = 0, count = 0;
    const TradeOfferItem* items = nullptr;
    TradeCliGetPartnerOffer(&gold, &count, &items);
    Array<wchar_t> got, gave;
    GmTradeOfferText(gold, count, items, got);
    // gold, count and items are reused, so the partner's side has to be turned into text before
    // this call overwrites them.
    TradeCliGetOwnOffer(&gold, &count, &items);
    GmTradeOfferText(gold, count, items, gave);
    // A side that gave nothing gets no notice: if only the player gave 50 gold, just the second
    // one appears.
    if (got.Count())
        Notice(TextEncodeParams(kTextGot, uint32_t(kTextParamCoded1), partnerName.Data(), uint32_t(kTextParamCoded1 + 1),
                                got.Data(), uint32_t(kTextParamEnd)));
    if (gave.Count())
        Notice(TextEncodeParams(kTextGave, uint32_t(kTextParamCoded1), partnerName.Data(), uint32_t(kTextParamCoded1 + 1),
                                gave.Data(), uint32_t(kTextParamEnd)));
    TradeCliSetPartnerName(nullptr);
    FrameNotify(frame, kGmTradeNotifyEnded, 0, 0);
    if (FrameIsValid(frame)) FrameDestroy(frame);
    PlaySound(kGmTradeSoundDone);
}

void CGmTradeFrame::OnChildNotify(intptr_t argument) {
    auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
    if (!n) return;
    switch (n->childId) {
    case kGmTradeChildView: if (n->code == 6) View(); return;
    case kGmTradeChildDecline:
    case kGmTradeChildCancel: if (n->code == 6) Close(); return;
    case kGmTradeChildModify: if (n->code == 6) Modify(); return;
    case kGmTradeChildAccept: if (n->code == 6) Accept(); return;
    case kGmTradeChildWarning:
        // The dialog's confirmation. The conditions are tested again because the trade may have
        // moved on since Accept opened it.
        if (n->code == 11 && m_tradeTransaction == kGmTradeNone && !TradeCliIsBusy()) Begin(kGmTradeAccept);
        return;
    case kGmTradeChildCartPlayer: {
        const FrameId cart = FrameGetChild(m_frame, kGmTradeChildCartPlayer);
        // The tests below run from left to right, so Begin is reached with no request in flight,
        // as it asserts. On failure the cart drops the item it had added.
        if (n->code == kGmTradeCartNotifyAdded) {
            // A request in flight or a service that does not send it: the item goes back out.
            if (TradeCliIsBusy() || m_tradeTransaction != kGmTradeNone ||
                !Begin(kGmTradeAddItem, uint32_t(n->wparam), uint32_t(n->lparam))) {
                if (cart) FrameSend(cart, kGmTradeCartMsgReject, 0, 0);
            }
        } else if (n->code == kGmTradeCartNotifyEmptied && m_tradeState != kGmTradeCarryingOut) {
            // Queued even while a request is in flight: WorkRemovals then returns and Result picks
            // the entry up. Once the trade is being carried out, emptied slots are not removals by
            // the player.
            m_removals.push_back(uint32_t(n->wparam));
            WorkRemovals();
        }
        return;
    }
    case kGmTradeChildGoldPlayer:
        if (n->code != kGmGoldNotifyAmount) return;
        // While editing, the amount goes out with the submit; with removals waiting, the offer is
        // already on its way back.
        if (m_tradeState == kGmTradeEditing || m_tradeState == kGmTradeCarryingOut || !m_removals.empty()) return;
        {
            uint32_t offered = 0;
            TradeCliGetOwnOffer(&offered, nullptr, nullptr);
            // Only a lowered amount withdraws the offer: from 100 to 60 queues a 0, from 100 to
            // 150 does nothing.
            if (uint32_t(n->wparam) < offered) {
                m_removals.push_back(0);
                WorkRemovals();
            }
        }
        return;
    default: return;
    }
}

void CGmTradeFrame::OnService(uint32_t code, intptr_t wparam) {
    switch (code) {
    case kUiTradeEnded: Closed(); return;
    case kUiTradePartnerGold:
        // Recorded during the prompt too, so that CreateTrading shows the offer as soon as the
        // prompt is answered with View.
        m_partnerFlags |= kGmTradePartnerSubmitted;
        if (m_tradeState != kGmTradePrompt) {
            RefreshPartner();
            SetAccept();
        }
        return;
    case kUiTradeClosed: Completed(); return;
    case kUiTradePartnerAccepted:
        Notice(TextEncodeParams(kTextPartnerAccepted, uint32_t(kTextParamCoded1), PartnerName(), uint32_t(kTextParamEnd)));
        return;
    case kUiTradePartnerOfferEmptied:
        // The changed bit stays when a new offer sets submitted again, and the two together bring
        // up the warning in RefreshPartner.
        m_partnerFlags = (m_partnerFlags | kGmTradePartnerChanged) & ~kGmTradePartnerSubmitted;
        if (m_tradeState != kGmTradePrompt) {
            // The acceptance was of the offer now withdrawn; the player's own offer still stands,
            // so the state falls back one step.
            if (m_tradeState == kGmTradeAccepted) m_tradeState = kGmTradeSubmitted;
            RefreshPartner();
            SetAccept();
        }
        return;
    case kUiTradeAnswer3:
        // Set before the cart is frozen, because in this state OnChildNotify ignores emptied slots
        // and gold changes; otherwise goods leaving the cart would be queued as removals.
        m_tradeState = kGmTradeCarryingOut;
        if (const FrameId cart = FrameGetChild(m_frame, kGmTradeChildCartPlayer)) FrameSend(cart, kGmTradeCartMsgFreeze, 1, 0);
        if (const FrameId gold = FrameGetChild(m_frame, kGmTradeChildGoldPlayer)) FrameSend(gold, kGmGoldEditMsgFollow, 0, 0);
        return;
    case kUiTradeValue:
        // Kept even if the line is not shown now, so a later SetModifyingText has the latest
        // count; a null record keeps the old one.
        if (const auto* words = reinterpret_cast<const uint32_t*>(wparam)) m_partnerChanges = words[0];
        if (m_tradeState != kGmTradePrompt && !(m_partnerFlags & kGmTradePartnerSubmitted)) SetModifyingText();
        return;
    case kUiTradeRefused: Result(false); return;
    case kUiTradeConfirmed: Result(true); return;
    default: return;
    }
}

intptr_t CGmTradeFrame::Control(uint32_t code, intptr_t, intptr_t lparam) {
    uint32_t answer = 0;
    switch (code) {
    case kGmTradeMsgView:
        // Tested here so that a request outside the prompt passes quietly, where View would log
        // it.
        if (m_tradeState == kGmTradePrompt) View();
        return 0;
    case kGmTradeMsgIsTrading: answer = m_tradeState != kGmTradePrompt ? 1 : 0; break;
    case kGmTradeMsgPartner: answer = m_partner; break;
    case kGmTradeMsgState: answer = m_tradeState; break;
    default: return 0;
    }
    if (lparam) *reinterpret_cast<uint32_t*>(lparam) = answer;
    return intptr_t(answer);
}

// Lays the children out (apply) or measures them; y grows upwards, the first row at the top.
FrameSize CGmTradeFrame::Place(FrameSize client, bool apply) {
    // Falls back to 16 when the font reports no height; half of the line height is the gap used
    // throughout.
    const float line = FrameGetFontHeight(m_frame) > 0 ? FrameGetFontHeight(m_frame) : 16.0f;
    const float half = line / 2;
    auto child = [this](uint32_t id) -> FrameId {
        const FrameId f = FrameGetChild(m_frame, id);
        // A hidden child counts as absent and takes no room, which closes up the rows
        // RefreshPartner hides.
        return f && FrameIsShown(f) ? f : 0;
    };
    auto natural = [](FrameId f, float w) { return f ? FrameCalcSize(f, FrameSize{w, 0}) : FrameSize{0, 0}; };

    if (m_tradeState == kGmTradePrompt) {
        const FrameId prompt = child(kGmTradeChildPrompt), view = child(kGmTradeChildView), decline = child(kGmTradeChildDecline);
        const FrameSize vs = natural(view, 0), ds = natural(decline, 0);
        const float bw = std::max({kButtonMin, vs.w, ds.w}), bh = std::max(vs.h, ds.h);
        const float width = std::max(client.w, 2 * bw + half);
        const FrameSize ps = natural(prompt, width);
        const float height = ps.h + half + bh;
        if (apply) {
            const float top = std::max(client.h, height);
            if (prompt) FrameSetRect(prompt, FramePoint{0, top - ps.h}, FrameSize{width, ps.h});
            // The pair is centred: with width 300, buttons 100 and gap 8, View spans 46 to 146 and
            // Decline 154 to 254.
            if (view) FrameSetRect(view, FramePoint{width / 2 - half / 2 - bw, 0}, FrameSize{bw, bh});
            if (decline) FrameSetRect(decline, FramePoint{width / 2 + half / 2, 0}, FrameSize{bw, bh});
        }
        return FrameSize{2 * bw + half, height};
    }

    const FrameId buttons[3] = {child(kGmTradeChildCancel), child(kGmTradeChildModify), child(kGmTradeChildAccept)};
    float bw = kButtonMin, bh = 0;
    for (FrameId b : buttons) {
        const FrameSize s = natural(b, 0);
        bw = std::max(bw, s.w);
        bh = std::max(bh, s.h);
    }
    const FrameId cartPartner = child(kGmTradeChildCartPartner), cartPlayer = child(kGmTradeChildCartPlayer);
    // Measured once from the player's cart, fetched without the shown test, and used for the
    // height of both carts.
    const FrameSize cs = natural(FrameGetChild(m_frame, kGmTradeChildCartPlayer), 0);
    const float width = std::max({client.w, 3 * bw + 2 * half, cs.w});
    // One row: a heading on the left with a gold control beside it on the right.
    struct Row {
        FrameId left, right;
        float h;
    };
    auto headed = [&](uint32_t heading, uint32_t gold, float minimum) {
        const FrameId l = child(heading), r = child(gold);
        // The gold control keeps its natural width and the heading is measured in what is left:
        // width 316, gold 80 and gap 8 leave 228.
        const FrameSize rs = natural(r, 0);
        const FrameSize ls = natural(l, std::max(0.0f, width - rs.w - half));
        return Row{l, r, (l || r) ? std::max({ls.h, rs.h, r ? minimum : 0.0f}) : 0.0f};
    };
    const Row partner = headed(kGmTradeChildPartnerOffer, kGmTradeChildGoldPartner, kGoldMinHeight);
    const Row modifying = headed(kGmTradeChildPartnerModifying, kGmTradeChildNone, 0);
    const Row player = headed(kGmTradeChildPlayerOffer, kGmTradeChildGoldPlayer, kGoldMinHeight);
    const float cartPartnerH = cartPartner ? cs.h : 0, cartPlayerH = cartPlayer ? cs.h : 0;
    // The warning line adds nothing, as it lies over the partner's cart.
    const float height = partner.h + modifying.h + cartPartnerH + half + player.h + cartPlayerH + half + bh;
    if (!apply) return FrameSize{std::max(3 * bw + 2 * half, cs.w), height};

    // Starts from the larger height, so in a client that is too low the rows run past the top and
    // do not overlap the buttons at 0.
    float y = std::max(client.h, height);
    // Works down from the top: y is lowered by the row's height first, as rectangles are placed by
    // their lower edge. An absent row has height 0 and leaves y alone.
    auto placeRow = [&](const Row& r) {
        if (!r.h) return;
        y -= r.h;
        const FrameSize rs = natural(r.right, 0);
        if (r.right) FrameSetRect(r.right, FramePoint{width - rs.w, y}, FrameSize{rs.w, r.h});
        if (r.left) FrameSetRect(r.left, FramePoint{0, y}, FrameSize{std::max(0.0f, width - rs.w - half), r.h});
    };
    placeRow(partner);
    placeRow(modifying);
    if (cartPartner) {
        y -= cartPartnerH;
        FrameSetRect(cartPartner, FramePoint{0, y}, FrameSize{width, cartPartnerH});
        if (const FrameId warn = child(kGmTradeChildWarnModified)) {
            const FrameSize ws = natural(warn, width);
            FrameSetRect(warn, FramePoint{0, y + cartPartnerH - ws.h}, FrameSize{width, ws.h});
        }
    }
    y -= half;
    placeRow(player);
    if (cartPlayer) {
        y -= cartPlayerH;
        FrameSetRect(cartPlayer, FramePoint{0, y}, FrameSize{width, cartPlayerH});
    }
    // Anchored at the bottom, so spare height opens above them; with buttons 100 and gap 8 they
    // start at 0, 108 and 216.
    for (uint32_t i = 0; i < 3; ++i)
        if (buttons[i]) FrameSetRect(buttons[i], FramePoint{i * (bw + half), 0}, FrameSize{bw, bh});
    return FrameSize{width, height};
}

void CGmTradeFrame::OnLayout(intptr_t argument) {
    if (const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument))
        Place(FrameSize{r->clientWidth, r->clientHeight}, true);
}

void CGmTradeFrame::OnSizeQuery(intptr_t argument) {
    auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
    if (!q || !q->answer) return;
    // The answer is only raised, so a size asked for before this call is kept when it is larger.
    const FrameSize s = Place(FrameSize{q->availableWidth, q->availableHeight}, false);
    *q->answer = FrameSize{std::max(q->answer->w, s.w), std::max(q->answer->h, s.h)};
}

intptr_t GmTradeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits) {
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam); traits && traits->baseProc)
            *traits->baseProc = &CtlDefContainerProc;
        return 0;
    }
    const bool bound = msg->instance && *msg->instance;
    // Relies on the message numbers from View to State being consecutive; one outside the range
    // would not reach Control.
    if (bound && msg->code >= kGmTradeMsgView && msg->code <= kGmTradeMsgState)
        return UiCtlInstanceGetHandler<CGmTradeFrame>(msg)->Control(msg->code, wparam, lparam);
    // The view forwards a request to trade with this window's partner: during the prompt it
    // answers the prompt as "BtnView" does; a trade already shown has nothing more to do.
    if (bound && msg->code == kUiMsgTradeWithAgent) {
        UiCtlInstanceGetHandler<CGmTradeFrame>(msg)->Control(kGmTradeMsgView, 0, 0);
        return 0;
    }
    if (bound && IsServiceCode(msg->code)) {
        UiCtlInstanceGetHandler<CGmTradeFrame>(msg)->OnService(msg->code, wparam);
        return 0;
    }
    // Takes what is left, including messages that arrive before an instance exists, which the
    // tests on bound let through.
    return UiCtlInstanceProc<CGmTradeFrame>(msg, wparam, lparam);
}
