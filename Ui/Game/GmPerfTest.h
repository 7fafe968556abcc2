// GmPerf hooks that only tests use.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <string>

// The overlay's last coded text and its display text ("" when none).
std::wstring GmPerfGetCodedText(FrameId frame);
std::wstring GmPerfGetShownText(FrameId frame);
// 1 while the "Sounds" graph exists; the number of samples fed to it since it was made.
uint32_t GmPerfGraphExists();
uint32_t GmPerfGraphSamples();
// The server load's figure as the refresh formats it ("12.34%").
std::wstring GmPerfFormatLoad(uint32_t loadWord);
