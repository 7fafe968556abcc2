// VnFrame: the vendor window ("Vendor", row 54 of the in-game view's window table, and
// "NPCInteract", row 55) and the page protocol its pages share.
//
// The merchant's pages arrive one by one as notification 0x100000B2 (kUiCharDialog) with a
// VnPageRecord; the in-game view opens the window and hands it the record with control message
// 70 (VnFrameAddPage). The window adds one page per record to its page control (child 0, tabs
// hidden while it holds a single page), shows the first page added, sends control message 70 to
// every page whenever the player switches tabs, and destroys itself when a page raises
// notification 6 (every page's exit button does).
//
// Transaction answers (0x100000B3 failed, 0x100000B8 completed) are not the window's: each page
// subscribes to them and acts only on answers whose transaction kind is its own page kind.
//
// Page records come from the server: a record of a kind outside the table, of kind 7 (no page),
// of a kind whose page is not bound, or that its page's check refuses is logged and not added.
// Threads: main thread only.
#pragma once

#include "Client/Svc/Char/ChCliApi.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

// The page kinds: the index into the page table and the transaction kind of the page's requests.
enum VnPageKind : uint32_t {
    kVnPageAcctNameSet = 0,
    kVnPageBuy = 1,
    kVnPageCollect = 2,
    kVnPageCraft = 3,
    kVnPageCustomize = 4,
    kVnPageGuildAddService = 5,
    kVnPageGuildAdjustFaction = 6,
    kVnPageNone = 7, // no page
    kVnPageGuildRegister = 8,
    kVnPageGuildTabard = 9,
    kVnPageLearnSkill = 10,
    kVnPageSell = 11,
    kVnPageTradeBuy = 12,
    kVnPageTradeSell = 13,
    kVnPageUnlockHero = 14,
    kVnPageUnlockItem = 15,
    kVnPageUnlockSkill = 16,
    kVnPageKindCount = 17,
};

// The record of 0x100000B2: the four-word head {page kind, merchant agent, price word,
// new-conversation flag}; the page's data follows it. Valid only while the notification (and
// the page creation it causes) runs: pages copy what they keep.
using VnPageRecord = CharCliDialogNote;
static_assert(sizeof(VnPageRecord) == 16, "the page record's head is four words");

// A row of the page table: the page's frame procedure (null: no page), its tab's title text, and
// an optional check of the record's page data (false: the page is not added; the check logs).
struct VnPageRow {
    FrameProc proc;
    TextId title;
    bool (*accept)(const VnPageRecord* record);
};

// The row of `kind`, or null for a kind outside the table.
const VnPageRow* VnPageTable(uint32_t kind);
// Binds the page of `kind` (the pages' owners call it from the client's start-up); null unbinds.
// Kind 7 and kinds outside the table are refused.
void VnPageSetProc(uint32_t kind, FrameProc proc, bool (*accept)(const VnPageRecord*) = nullptr);

enum : uint32_t {
    kVnFrameChildPages = 0,
    kVnFrameMsgAddPage = 70,   // to the window: wparam = const VnPageRecord*; reply the page frame or 0
    kVnPageMsgTabSwitch = 70,  // to every page after a tab switch, no arguments
    kVnPageNotifyExit = 6,     // raised by a page: close the vendor window
    kVnPageStyle = 0x2280,     // the page control's style (tabs hidden for a single page)
};

intptr_t VnFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Adds the page of `record` to the vendor window `frame`; the new page, or 0 when it was refused.
FrameId VnFrameAddPage(FrameId frame, const VnPageRecord* record);
// Page `n` (in order of arrival) of the window, or 0.
FrameId VnFrameGetPage(FrameId frame, uint32_t n);

// The text every page shows in its message box for a failed transaction {kind, error code}.
TextId VnTransactionErrorText(uint32_t kind, uint32_t error);

// A page's one transaction at a time: `pending` is set only when the request was sent, and only
// an answer of the page's own kind that arrives while it is set is taken (and clears it).
struct VnTransaction {
    uint32_t kind;
    bool pending;

    // After the request: pending when `sent` is 1; otherwise nothing will answer, and the page
    // shows the generic error text in its message box (child `errorChild` of `page`).
    void Sent(FrameId page, uint32_t errorChild, int sent);
    // An answer (0x100000B3 {kind, error} or 0x100000B8 {kind}): false when it is not this
    // page's. A failure shows its text in the message box, a completion plays `soundFile`.
    bool Answer(FrameId page, uint32_t errorChild, uint32_t soundFile, uint32_t code, const uint32_t* words);
};
// Replaces the page's message box (child `child`) by one with `text`.
void VnShowError(FrameId page, uint32_t child, TextId text);
// Plays the interface sound of content file `file`.
void VnPlaySound(uint32_t file);
