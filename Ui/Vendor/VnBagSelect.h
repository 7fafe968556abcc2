// VnBagSelect: the vendor lists' bag toggles: one toggle per bag the player carries (child id =
// bag kind: 21 the equipped items, then the bags 0 to 4), in one row of 32 x 32 toggles. A bag's
// toggle is enabled only while its slot holds a bag and remembers its state in the preferences
// (VnBagPrefId); the equipped items' toggle starts on with style 0x1000, else off.
//
// Control message 70 (VnBagSelectIsShown): bag kind -> whether its toggle is on. Notifications:
// 6 {bag kind} a toggle turned on, 7 {bag kind} turned off (by the player, or a bag attached to
// or taken from the own inventory).
// Threads: main thread only.
#pragma once

#include "Fr/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kVnBagEquipped = 21,
    kVnBagSelectStyleEquippedOn = 0x1000,
    kVnBagSelectMsgIsShown = 70,
    kVnBagSelectNotifyOn = 6,
    kVnBagSelectNotifyOff = 7,
    kVnBagButtonMsgSetKind = 81,
    kVnBagPrefNone = 93,
};

// The preference flag that remembers whether bag slot n (0-4) is shown in vendor lists; 93
// (none) for any other n.
uint32_t VnBagPrefId(uint32_t n);

intptr_t VnBagSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// A bag toggle: a toggle button of 32 x 32 that remembers its bag kind (message 81).
intptr_t VnBagButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
uint32_t VnBagSelectIsShown(FrameId frame, uint32_t bagKind);
