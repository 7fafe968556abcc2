// InvAccount: the account storage window (CInvAccountFrame, procedure InvAccountProc), window
// row "InvAccount" of the in-game view, opened anew whenever a storage keeper is used. It shows
// the account's storage panes (bags 7-20) as the pages of a pane control (InvStorageTabs.h),
// the storage's gold, and buttons to deposit and withdraw gold. With the material page flag the
// pane control also has the material page (InvElementBag.h, page 14, bag 5).
//
// Creation argument: pointer to an InvAccountCreate (the storage keeper notice's record).
// Children: 0 the pane control; 1 the storage gold display (its icons are sources of
// storage-gold drags); 2 "Deposit"; 3 "Withdraw"; 4 and 5 the deposit and withdraw split
// dialogs, made on demand.
//
// Gold moves never wrap: before a move is requested both totals are read again, the amount is
// clamped to what may be moved now, and an amount that would still take either total below
// zero or above its cap is logged (level 2) and nothing is sent. A split dialog's amount may be
// stale by the time its OK arrives (the gold changed in between), so this check is the last
// word, not the dialog's.
//
// Outside data: a storage with no panes is logged and the window shows no pane; a stored page
// the control lacks selects the first pane. Requests that cannot be sent leave the window as it
// was.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct InvAccountCreate {
    uint32_t agent;
    uint32_t materialPage; // the keeper offers the material page
    uint32_t extraPane;    // the account owns the extra pane
};

enum : uint32_t {
    kInvAccountChildPanes = 0,
    kInvAccountChildGold = 1,
    kInvAccountChildDeposit = 2,
    kInvAccountChildWithdraw = 3,
    kInvAccountChildDepositDialog = 4,
    kInvAccountChildWithdrawDialog = 5,
};

inline constexpr uint32_t kInvAccountTextDeposit = 796, kInvAccountTextWithdraw = 799;
inline constexpr uint32_t kInvAccountDepositPrompt = 798, kInvAccountDepositLabel = 797;
inline constexpr uint32_t kInvAccountWithdrawPrompt = 801, kInvAccountWithdrawLabel = 800;

// Moves amount gold from the character to the storage (deposit) or back, within the limits
// of the totals as they are now. Returns the amount asked for (0 when nothing was sent).
uint32_t InvAccountMoveGold(bool deposit, uint32_t amount);

intptr_t InvAccountProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
