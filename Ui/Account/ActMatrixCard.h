// ActMatrixCard: the matrix-card challenge. Some accounts answer a login with three cells of a
// printed 9 x 9 card (columns A-I, rows 1-9); the dialog shows an empty grid with its headings,
// marks the three asked cells 1, 2 and 3 in the order of the challenge and takes the numbers of
// those cells through an on-screen keypad into a read-only code field (typed keys are ignored,
// 31 digits at most).
//
// CMatrixCardDialog / ActMatrixCardDialogProc: creation argument a pointer to the three cell
//     indices (u32, each 0-80). Notifications to the parent: 6 cancelled, 7 submitted (first
//     argument: the code, UTF-16, at most 31 characters; the field is emptied afterwards).
// CMatrixCardGrid / ActMatrixCardGridProc: the 10 x 10 grid (a frame list, child 0, with cell
//     ids 10 row + column); creation argument the same pointer.
// CMatrixCardCell / ActMatrixCardCellProc: one grid cell; control messages 70 (character)
//     heading, 71 (character) challenged, 72 state (reply: the state, 0 plain, 1 heading,
//     2 challenged). Every cell draws one shared background material, made on the procedure's
//     first use and closed at toolkit shutdown.
//
// The keypad (ActMatrixKeypadProc) holds the
// ten digit buttons (children 0-9, labelled "0"-"9") and the clear button (child 10); on every
// layout pass the digits change places (an unbiased shuffle of the ten slots) while the clear
// button stays at the two right columns of the fourth row. Notifications to its parent: 6 with
// the digit when a digit button is pressed, 7 with 10 for the clear button.
// The frame system's thread only (no lock).
#pragma once

#include "Ui/Controls/UiCtlInstance.h"

enum : uint32_t {
    kMatrixCardChildText = 0,
    kMatrixCardChildCancel = 1,
    kMatrixCardChildOk = 2,
    kMatrixCardChildCode = 3,
    kMatrixCardChildCodeText = 4,
    kMatrixCardChildGrid = 5,
    kMatrixCardChildKeypad = 6,
    kMatrixCardCodeChars = 31, // the code field's limit (the edit's maximum counts the terminator)
    kMatrixCardCellLast = 80,
    kMatrixCardCellPlain = 0,
    kMatrixCardCellHeading = 1,
    kMatrixCardCellChallenged = 2,
    kMatrixCardCellMsgHeading = 70,
    kMatrixCardCellMsgChallenged = 71,
    kMatrixCardCellMsgState = 72,
    kMatrixCardCellBackground = 282827,
};

// The grid cell id of a card cell index (0-80): row n / 9 + 1, column n % 9 + 1.
inline uint32_t ActMatrixCardCellId(uint32_t index) { return 10 * (index / 9 + 1) + index % 9 + 1; }

class CMatrixCardDialog : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;

private:
    void UpdateOk();
    void SetCode(const wchar_t* code);
};

class CMatrixCardGrid : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;
};

class CMatrixCardCell : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDraw(intptr_t argument) override;
    void Mark(uint32_t state, wchar_t label);
    uint32_t m_state = kMatrixCardCellPlain;
};

intptr_t ActMatrixCardDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ActMatrixCardGridProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ActMatrixCardCellProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The grid's row layout (the frame list's layout callback): ten cells a line, each a tenth of
// the list wide and high, the first line at the top (y grows upward).
void ActMatrixCardGridLayout(const Array<FrameId>* rows, const FrameSize* client);

enum : uint32_t {
    kMatrixKeypadDigits = 10,
    kMatrixKeypadChildClear = 10,
};

// A uniform draw in [0, bound).
using ActMatrixDraw = uint32_t (*)(uint32_t bound);

// Shuffles the slots of the ten digits: position[i] is digit i's slot. Every order is equally
// likely when the draw is uniform (Fisher-Yates over all ten positions).
void ActMatrixKeypadShuffle(uint32_t position[kMatrixKeypadDigits], ActMatrixDraw draw);
// Where slot p lies in a keypad of height h with slot pitch s (y grows upward).
FramePoint ActMatrixKeypadSlot(uint32_t p, float s, float h);

intptr_t ActMatrixKeypadProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
