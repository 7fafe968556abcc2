// GmMercenaryRoster: the mercenary roster (CMercenaryRosterFrame, procedure GmMercenaryRosterProc,
// form "GmView-MercenaryRoster"). A mercenary is a hero that copies the look and name of one of
// the player's own characters. The account's mercenary slots (features 119-121 together, at most
// 8) are shown as a row of dolls; the selected slot is previewed in a large doll. A free slot can
// take the current character (with a chatter chosen on the spinner) unless it already fills one;
// a used slot's mercenary is removed after the player types its name to confirm.
//
// Children: 0 "Apply" (remove), 1 "Cancel", 2 "Random" (create), 3 "Preview"
// (GmMercenaryPreviewProc), 4 "SpinnerChatter" (UiCtlSpinnerProc), 5 "CostText" (the chatter
// line), 6 "InfoText", 7 "RosterPicker" (GmMercenaryPickerProc), 8 the removal confirmation
// (GmMercenaryConfirmProc) while open.
//
// The picker's rows sit in its "Icons" view (GmPickerIcons.h: GmPickerIconsRow finds them).
// Picker control messages: 84 argument word (then as 87), 85 highlight a slot, 86 number of rows
// (rows rebuilt), 87 rebuild the dolls' looks; a pressed row becomes notification 8 with its slot.
// Preview control message 85 shows a slot. The confirmation raises 6 (the typed name matched and
// OK was pressed) or 7 (cancelled).
//
// Requests that were not sent leave the window as it was. Threads: the main thread only.
#pragma once

#include "Client/Svc/Char/ChCliContext.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmMercenaryChildApply = 0,
    kGmMercenaryChildCancel = 1,
    kGmMercenaryChildRandom = 2,
    kGmMercenaryChildPreview = 3,
    kGmMercenaryChildSpinner = 4,
    kGmMercenaryChildCost = 5,
    kGmMercenaryChildInfo = 6,
    kGmMercenaryChildPicker = 7,
    kGmMercenaryChildConfirm = 8,

    kGmMercenaryConfirmChildText = 0,
    kGmMercenaryConfirmChildName = 1,
    kGmMercenaryConfirmChildOk = 2,
    kGmMercenaryConfirmChildCancel = 3,

    kGmMercenaryPickerMsgArgument = 84,
    kGmMercenaryPickerMsgHighlight = 85,
    kGmMercenaryPickerMsgRows = 86,
    kGmMercenaryPickerMsgRebuild = 87,
    kGmMercenaryPickerNotifyRow = 8,
    kGmMercenaryPreviewMsgShow = 85,

    kGmMercenarySlotCount = 8,
    kGmMercenaryChatterCount = 14,
    kGmMercenaryTextAlreadyFilled = 93733,
    kGmMercenaryTextFree = 93734,
};

// The window's row in the in-game view's window table.
inline constexpr uint32_t kGmMercenaryRosterRow = 24;

// The reads and requests of the window (tests replace them; null: the services).
struct GmMercenaryHooks {
    const CharCliHero* (*Hero)(uint32_t hero);   // roster record, null when absent
    uint32_t (*FeatureTotal)(uint32_t feature);   // account features 119-121
    const wchar_t* (*PlayerName)();               // the current character's raw name
    int (*Create)(uint32_t hero, uint32_t chatter); // 1 when request 92 was sent
    int (*Remove)(uint32_t hero);                   // 1 when request 92 was sent
    uint32_t (*Look)();                             // the current character's appearance word
    uint32_t (*Equipped)(uint32_t slot);            // item in a slot of the current character
    uint32_t (*Visibility)();                       // 0x10 shows slot 7, 0x40 slot 8
};

// The hero id of a mercenary slot 0-7 (asserted).
uint32_t GmMercenaryHeroId(uint32_t slot);
// The account's usable slots from the three feature totals: their sum, at most 8 (a total of any
// size only adds up to the cap).
uint32_t GmMercenaryUsableSlots(uint32_t total119, uint32_t total120, uint32_t total121);
// The text of a chatter 0-13 (0 for any other).
uint32_t GmMercenaryChatterText(uint32_t chatter);
// Whether a typed name confirms a stored one: both normalised, then equal.
bool GmMercenaryNameMatches(const wchar_t* typed, const wchar_t* stored);

intptr_t GmMercenaryRosterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmMercenaryPickerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmMercenaryRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmMercenaryPreviewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmMercenaryConfirmProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
