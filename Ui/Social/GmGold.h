// GmGold: the two money controls. Money is counted in gold; 1 platinum = 1000 gold; the
// character carries at most 100,000 gold and the storage holds at most 1,000,000.
//
// The gold entry (CGmGoldEdit, GmGoldEditProc) edits an amount as platinum and gold: two edit
// boxes ("EditPlat" 4 digits, "EditGold" 3 digits), their icons and spin buttons. The amount
// never leaves [minimum, maximum]; a typed number that would put it outside puts the old
// amount back, a spin up that would pass the maximum (or overflow) stops at the maximum, a
// spin down below zero does nothing. Styles pick the maximum from the item service and follow
// its gold notifications: 0x1000 what can be deposited (GmGoldMaxDeposit), 0x2000 what can
// be withdrawn (GmGoldMaxWithdraw), 0x4000 the character's gold.
//   Control messages: 70 {on} follow the gold notifications or stop; 71 reply the amount; 72
//   reply the maximum; 73 {amount}; 74 take the maximum; 75 {max}; 76 {min}.
//   Notifications to the parent: 6 {amount} changed by the player; 7 {max} the maximum
//   changed; 8 the maximum fell below the minimum.
//
// The gold display (CGmGold, GmGoldProc) shows an amount as platinum and gold with icons,
// may follow the character's or the storage's gold, turns red (0xFFFC423B) when the amount is
// more than the player has, and lets the player drag gold off its icons (drag kind 3 for the
// character's gold, 4 for the storage's; the payload is a u32, the gold there is). Control message 70 {amount} sets the amount; the
// display raises 6 with the drag record (FrameDragMsg*) when dragged gold was dropped.
//
// Both read the gold only while the item service has the player's inventory (0 before). A
// display style with both colour rules (0x20000 | 0x40000) is a programming error (asserted,
// source "GmGold").
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

inline constexpr uint32_t kGmGoldPerPlatinum = 1000;
inline constexpr uint32_t kGmGoldCarriedMax = 100000;
inline constexpr uint32_t kGmGoldStorageMax = 1000000;

// Gold entry styles.
enum : uint32_t {
    kGmGoldEditDeposit = 0x1000,
    kGmGoldEditWithdraw = 0x2000,
    kGmGoldEditCarried = 0x4000,
};
// Gold entry children.
enum : uint32_t {
    kGmGoldEditChildGold = 0,
    kGmGoldEditChildPlat = 1,
    kGmGoldEditChildIconGold = 2,
    kGmGoldEditChildIconPlat = 3,
    kGmGoldEditChildSpinGold = 4,
    kGmGoldEditChildSpinPlat = 5,
};
enum : uint32_t {
    kGmGoldEditMsgFollow = 70,
    kGmGoldEditMsgGetAmount = 71,
    kGmGoldEditMsgGetMax = 72,
    kGmGoldEditMsgSetAmount = 73,
    kGmGoldEditMsgTakeMax = 74,
    kGmGoldEditMsgSetMax = 75,
    kGmGoldEditMsgSetMin = 76,
};
enum : uint32_t {
    kGmGoldNotifyAmount = 6,
    kGmGoldNotifyMax = 7,
    kGmGoldNotifyBelowMin = 8,
};

// Gold display styles.
enum : uint32_t {
    kGmGoldFromLeft = 0x1000,
    kGmGoldAlwaysPlat = 0x2000,
    kGmGoldNoDrag = 0x4000,
    kGmGoldShowCarried = 0x8000,
    kGmGoldShowStorage = 0x10000,
    kGmGoldColourCarried = 0x20000,
    kGmGoldColourAll = 0x40000,
    kGmGoldOneNumber = 0x80000,
};
// Gold display children.
enum : uint32_t {
    kGmGoldChildIconGold = 0,
    kGmGoldChildIconPlat = 1,
    kGmGoldChildGold = 2,
    kGmGoldChildPlat = 3,
    kGmGoldChildLabel = 4,
};
inline constexpr uint32_t kGmGoldMsgSetAmount = 70;
inline constexpr uint32_t kGmGoldNotifyDropped = 6;

inline constexpr uint32_t kGmGoldDragCarried = 3;
inline constexpr uint32_t kGmGoldDragStorage = 4;

inline constexpr uint32_t kGmGoldColour = 0xFFFFEAB8u;
inline constexpr uint32_t kGmGoldColourLacking = 0xFFFC423Bu;

// Art: the two icons (cell 0 platinum, cell 1 gold) of 32 x 32 on a 64 x 32 texture, and the
// hand cursor over a draggable icon.
inline constexpr uint32_t kGmGoldIconFile = 110924;
inline constexpr uint32_t kGmGoldHandCursorFile = 134684;
inline constexpr uint32_t kGmGoldTipGold = 765, kGmGoldTipPlat = 766;
inline constexpr uint32_t kGmGoldLabelText = 31685;
inline constexpr uint32_t kGmGoldNumberText = 4;

// What can be deposited now: 0 when the storage holds more than 999,999, else the smaller of
// the character's gold and what the storage still takes.
uint32_t GmGoldMaxDeposit();
// What can be withdrawn now: 0 when the character carries more than 99,999, else the smaller
// of the storage's gold and what the character can still carry.
uint32_t GmGoldMaxWithdraw();

class CGmGoldEdit : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnEnable(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;

    // Clamps and shows the amount; with notify and a change the parent gets 6.
    void SetAmount(uint32_t value, bool force, bool notify);
    void SetMaximum(uint32_t max);
    void SetMinimum(uint32_t min);
    void Follow(bool on);
    void ReadMaximum(); // from the service, by style

    uint32_t m_amount = 0;
    uint32_t m_max = 0;
    uint32_t m_min = 0;

private:
    void Show(uint32_t child, uint32_t number, bool force);
    void Typed(uint32_t child);
    void Spin(uint32_t child, uint32_t code);
    uint32_t Style() const;

    bool m_formed = false;
    bool m_showing = false;
};
intptr_t GmGoldEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

class CGmGold : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;

    void SetAmount(uint32_t amount);
    void Recolour();

    uint32_t m_amount = 0;
    Color32 m_colour = kGmGoldColour;

private:
    uint32_t Style() const;
    FrameSize Place(FrameSize client, bool apply);
};
intptr_t GmGoldProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The display's icons: the image cell, its tooltip and the gold drag.
intptr_t GmGoldIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
