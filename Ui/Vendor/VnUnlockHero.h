// VnUnlockHero: the hero unlock page of the vendor window (page kind 14). The merchant's heroes
// arrive as hero records (0x100000B4 {kind, count, records}: word 0 the hero, 3 its profession,
// 5 and 6 its look, 8 flags with bit 1 = unlocked). The page lists them with their cost in
// unlock points (counter 11; red 0xFFFC423B while the points fall short) or the unlocked text
// 1076 in grey, shows the selected hero large (doll, name, profession, description) and its cost
// line, and unlocks it (request 65 with the hero OR 0x0E000000) when the points cover the cost.
// A completed unlock (0x100000B8 {14}) marks the hero unlocked; a failure shows the vendor's
// error text in a message box (child 6).
//
// Outside data: hero ids come from the server; the unlocked set is kept by id up to the hero
// table's size, and a hero id outside the table (or 0) is logged and its record left out, so no
// list or set grows to a server-sent id. Answers for other pages or while nothing is pending
// change nothing.
// Threads: the frame system's thread.
#pragma once

#include "Client/Svc/Char/ChCliApi.h"
#include "Ui/Vendor/VnFrame.h"

#include <cstdint>

enum : uint32_t {
    kVnHeroChildHelp = 0,
    kVnHeroChildBalance = 1,
    kVnHeroChildCost = 2,
    kVnHeroChildList = 3,
    kVnHeroChildUnlock = 4,
    kVnHeroChildExit = 5,
    kVnHeroChildError = 6,
    // The hero list control.
    kVnHeroListChildDetail = 0,
    kVnHeroListChildView = 1, // its content: the entries by hero id
    kVnHeroListMsgAdd = 70,     // {const CharCliOffer*}
    kVnHeroListMsgCopy = 71,    // {hero, out VnHeroCopy*}: reply 1 when the hero is listed
    kVnHeroListMsgUnlocked = 72, // {hero}
    // An entry.
    kVnHeroEntryChildName = 0,
    kVnHeroEntryChildCost = 2,
    kVnHeroEntryChildHighlight = 3,
    kVnHeroEntryMsgCopy = 72, // {out VnHeroCopy*}
    kVnHeroEntryMsgUnlocked = 73,
    // The detail.
    kVnHeroDetailChildDoll = 0,
    kVnHeroDetailChildName = 1,
    kVnHeroDetailChildProfession = 2,
    kVnHeroDetailChildDescription = 3,
    kVnHeroDetailMsgHide = 70,
    kVnHeroDetailMsgShow = 71, // {const VnHeroCopy*}
    kVnHeroUnlockValue = 0x0E000000u,
};

// What an entry keeps of its hero record.
struct VnHeroCopy {
    uint32_t hero;
    uint32_t profession;
    uint32_t look2;
    uint32_t look1;
    uint32_t cost;
    uint32_t flags;
};

// The cost of a hero in unlock points (the hero table's value); 0 outside the table.
uint32_t VnHeroCost(uint32_t hero);

intptr_t VnUnlockHeroPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnUnlockHeroListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnUnlockHeroEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnHeroDetailProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
