// BkTest: test hooks of the books (the sound procedures tests record, the frames' state read
// back and their updates driven by hand).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Book/BkBook.h"
#include "Ui/Book/BkScroll.h"

#include <cstdint>

// The file id of a slot's texture.
uint32_t BkArtFileId(uint32_t slot);

// The procedure BkBookSound plays through; null restores the default.
void BkBookSetSoundProc(BkBookSoundProc proc);

// The tome's turn state (null when the frame is no tome), for tests and tools.
BkBook* BkTomeGetBook(FrameId tome);
// One update of dt seconds: the turn step, then the spreads laid on the two views.
void BkTomeUpdate(FrameId tome, float dt);

// The sound played when a book opens or the server closes it; the default plays it on the
// controlled agent. Tests record it.
using BkSoundProc = void (*)(uint32_t soundFile);
void BkMainSetSoundProc(BkSoundProc proc); // null restores the default

// The page a left page, right page or index row shows, -1 for none or another frame.
int32_t BkPageNumberOf(FrameId frame);

// Whether a right page draws its corner mark (not on the book's last page).
bool BkRightPageHasCorner(FrameId rightPage);

// The scroll's state (null when the frame is no scroll).
const BkScrollState* BkScrollGetState(FrameId scroll);
// One update of dt seconds (the opening's spring and the sheet's geometry).
void BkScrollUpdate(FrameId scroll, float dt);

// The content (child 0) of a content host child, 0 when none.
FrameId BkContentOf(FrameId parent, uint32_t childId);

// The side and no-picture flag of a page frame's background; false for a frame without one.
bool BkPageBackGet(FrameId page, uint32_t* side, uint32_t* noPicture);
