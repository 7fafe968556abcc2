// CrKind: the first step of character creation, the kind page (CCreateKindPage, child 2 of the
// pre-game scene, form "CharCreate-PvpPvm"): two cards, a role-playing character (value 0) and
// a player-versus-player character (value 1), with Back and Next. Notifications to the parent:
// 6 back (the page disables itself first, so a second press is not possible); 7 with the chosen
// card's value (Next, or a card activated at once).
//
// Same thread rules as every frame procedure.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

enum : uint32_t {
    kCrKindChildTitle = 1,
    kCrKindChildCards = 2,
    kCrKindChildBack = 3,
    kCrKindChildNext = 4,
    kCrKindCardRolePlay = 164471,
    kCrKindCardPvp = 164473,
};

class CCreateKindPage final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnShow(intptr_t argument) override;
    void OnDraw(intptr_t argument) override;

private:
    void Confirm();
};

intptr_t CrKindProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
