// MarpConfirmRemoval: the yes/no dialog that confirms an action that takes an item away
// (dropping, using, moving into certain bags, splitting, dyeing, trading, selling). The window
// that wants the confirmation creates it as its own child with MarpConfirmRemovalProc and a
// MarpRemovalCreate record, may store a caller word or a caller pair on it, and acts only on
// the dialog's notification 6 (confirmed); 7 is a refusal, also when the dialog is closed
// without a button. Both carry the item id; after either button the dialog destroys itself.
//
// The sentence is chosen by the removal kind (0, 2-9; kind 1 has none) with the item's name,
// or the second item's when one is given, in text argument slot 10.
//
// Control messages: 70 reply the item id; 71 reply the caller word; 72 copy the caller pair to
// the reply (two words); 73 {word} store the caller word; 74 {pointer to two words} store the
// pair.
//
// A zero item, a kind above 9 or kind 1, and reading caller data never stored are programming
// errors (asserted, source "MarpConfirmRemoval"). An item (or second item) the item service
// no longer describes is logged (level 2) and the dialog refuses at once (notification 7) and
// closes.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

struct MarpRemovalCreate {
    uint32_t item;
    uint32_t second; // 0: none
    uint32_t kind;   // 0-9
};

enum : uint32_t {
    kMarpChildOk = 0,
    kMarpChildCancel = 1,
    kMarpChildText = 2,
};
enum : uint32_t {
    kMarpMsgGetItem = 70,
    kMarpMsgGetWord = 71,
    kMarpMsgGetPair = 72,
    kMarpMsgSetWord = 73,
    kMarpMsgSetPair = 74,
};
inline constexpr uint32_t kMarpNotifyConfirmed = 6;
inline constexpr uint32_t kMarpNotifyDeclined = 7;
inline constexpr uint32_t kMarpKindCount = 10;
inline constexpr uint32_t kMarpNameOptions = 247;

// The sentence of a removal kind; 0 for kind 1 and kinds above 9.
uint32_t MarpRemovalText(uint32_t kind);

intptr_t MarpConfirmRemovalProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
