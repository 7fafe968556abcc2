// UiCtlFeaturePanel: the feature panel skin, named as the base of frames that sit on a framed
// panel (the PvP item lists, the "FeatureFrame" panels): on the background pass a nine-part
// backdrop of a 128 x 128 content texture over the frame, and the panel's non-client margins.
// Threads: the frame system's thread.
#pragma once

#include "Fr/FrApi.h"

#include <cstdint>

inline constexpr uint32_t kUiFeaturePanelFile = 164437;
inline constexpr FrameMargins kUiFeaturePanelMargins{8, 14, 16, 10};

intptr_t UiFeaturePanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
