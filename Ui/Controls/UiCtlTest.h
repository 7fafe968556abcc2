// UiCtlTest: test hooks of the client's controls (shared art and state read back, the web link
// opener).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlHideUi.h"
#include "Ui/Controls/UiCtlSpinner.h"

#include <cstdint>

// The shared list (None before the procedure's first use and after the toolkit's shutdown).
HFrameImageList UiBulletSharedList();

// The hide-UI button that exists, or null.
CUiHideUiButton* UiHideUiButtonCurrent();

// Read back: the thin bar's current highlight, the colour bar's flash level and
// cross-fade time (0 for another frame).
float UiProgressThinHighlight(FrameId frame);
float UiProgressColourFlashLevel(FrameId frame);
float UiProgressColourFadeLeft(FrameId frame);

// The record of message 79 ({0, 0} before any); 0 when the frame is no spinner.
uint32_t UiCtlSpinnerGetRecord(FrameId frame, UiSpinnerRecord* out);

// Opens a web link by its number: UiWebLinkOpen by default. Tests install a recorder; null
// restores the default.
using UiWebLinkOpener = void (*)(uint32_t link);
void UiCtlUrlSetOpener(UiWebLinkOpener opener);
