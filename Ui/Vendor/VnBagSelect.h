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

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kVnBagEquipped = 21,
    kVnBagSelectStyleEquippedOn = 0x1000,
    kVnBagSelectMsgIsShown = 70,
    kVnBagSelectNotifyOn = 6,
    kVnBagSelectNotifyOff = 7,
    kVnBagButtonMsgSetKind = 81,
    kVnBagPrefNone = 93,
    kVnBagNoCell = 0xFFFFFFFFu,
};

// The preference flag that remembers whether bag slot n (0-4) is shown in vendor lists; 93
// (none) for any other n.
uint32_t VnBagPrefId(uint32_t n);

intptr_t VnBagSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// A bag toggle: a toggle button of 32 x 32 that remembers its bag kind (message 81). Its face is
// the bag's icon (content file 116978, one row per bag kind, one column per state) with the
// hover overlay while the pointer is over it.
intptr_t VnBagButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The icon cell of a toggle: row 0 bags 0 and 4, 1-3 bags 1-3, 4 the equipped items; column 1
// disabled, 3 pressed while on, 1 pressed while off, 2 on, else 0. kVnBagNoCell for another kind.
uint32_t VnBagButtonCell(uint32_t kind, bool enabled, bool on, bool pressed);
uint32_t VnBagSelectIsShown(FrameId frame, uint32_t bagKind);
