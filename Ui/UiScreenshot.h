// UiScreenshot: the screenshot key's pictures. Begin prepares the next frame (raised world
// quality, no cursor, and unless keepUi (Shift held) no interface either); Take, after that frame was drawn, writes
// it as "hv%03u.jpg" (or ".bmp" with the "bmp" option or when JPEG fails) into the "Screens"
// folder of the user data folder, reports the file or the failure in chat channel 10 and
// restores everything. Nothing is ever written outside that folder.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Prepares the next frame; nothing while a screenshot is pending.
void UiScreenshotBegin(bool keepUi);
// Names, captures, writes, reports and restores (after the frame was drawn).
void UiScreenshotTake();
// The number of the next file from the names found in the folder: the largest + 1 below 1,000,
// else the lowest free number from 1; 0 when all 999 are used.
uint32_t UiScreenshotNextNumber(const std::vector<std::wstring>& names);
