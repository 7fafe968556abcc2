// ActTest: test hooks of the login and account screens (pages read back, the keypad's draw, the
// message of the day's clock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Account/ActMatrixCard.h"

#include <cstdint>

// The wizard's current page (tests and diagnostics); -1 for a frame that is not a wizard.
int32_t ActCreateGetPage(FrameId wizard);

// The row of the list at a position (0 = first by name), or 0.
FrameId ActChooseAcctRow(FrameId dialog, uint32_t position);

// The screen's current page (-1 for a frame that is not one); the web notice's last answer.
int32_t ActEditGetPage(FrameId screen);
int32_t ActEditWebGetPage(FrameId notice);

// The draw the keypad uses (null: the context's RandomRange); tests drive it.
void ActMatrixKeypadSetDraw(ActMatrixDraw draw);

// The clock the panel reads (file time; null: the context's clock). Tests drive it.
void ActMotdSetClock(uint64_t (*fileTime)());
