// CrItemColor: the equipment colour group of character creation (row 5, page 4, "ItemColor"):
// for each armour piece (doll slots 0-4: head, torso, legs, hands, feet) a colour picker (the
// piece's item image and a grid of the eight creation colours; the head picker also has the
// "ShowHead" check button) with its label. Choosing a swatch sets the piece's dye colour;
// choosing a head colour also checks "ShowHead" and sets the show-head option. The picker under
// the mouse fades in, the others fade to 0.1.
//
// The item image and the swatch grid are the in-game controls of the neighbour table
// (GmCtlItemImageProc, GmCtlColorPickProc). Creation argument of the group: the CCreateContext
// pointer; of a colour picker: the piece (0-4) as the argument word.
// Same thread rules as every frame procedure.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

class CCreateContext;

enum : uint32_t {
    kCrColorPieces = 5,
    kCrColorPickChildShowHead = 0,
    kCrColorPickChildIcon = 1,
    kCrColorPickChildSwatches = 2,
    // Colour picker control messages.
    kCrColorPickMsgDye = 70,
    kCrColorPickMsgItem = 71,
    kCrColorPickMsgRedraw = 72,
    kCrColorSound = 175330,
    kCrShowHeadText = 409,
};

// The creation record of the swatch grid (the colour picker's): the colours, item-colour mode, no
// first-swatch flag, the count, the rows and the selected swatch (kCrNoSwatch: none).
inline constexpr uint32_t kCrNoSwatch = 0xFFFFFFFFu;
struct CrSwatchRecord {
    const uint32_t* colours;
    uint32_t mode;
    uint32_t firstSwatch;
    uint32_t count;
    uint32_t rows;
    uint32_t selected;
};
// The swatch grid's message 72: new colours and selection, chosen without a notification.
struct CrSwatchSelection {
    const uint32_t* colours;
    uint32_t selected;
};
inline constexpr uint32_t kCrSwatchMsgSelect = 72;

// The picker's notification 7 to the group.
struct CrColorChoice {
    uint32_t piece;
    uint32_t index;
};

// The creation colour index of a dye (8 when none matches).
uint32_t CrCreationColourIndex(uint32_t dye);

class CCreateItemColorGroup final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnChildNotify(intptr_t argument) override;
    void ResetOpacity();
    void Hover(FrameId over);
    void SlotChanged();
    void ProfessionChanged();
    void Redraw();

    CCreateContext* m_context = nullptr;
};

class CCreateColorPicker final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnChildNotify(intptr_t argument) override;
    void ShowItem(uint32_t item);
    void ShowDye(uint32_t dye);

    uint32_t m_piece = 0;
};

intptr_t CrItemColorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CrColorPickProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Pushed on the "ShowHead" check button: a smaller check mark (16 x 16, gap 2).
intptr_t CrShowHeadMarkProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
