// The performance HUD on a real device window, for the tests of both back ends: the frame with
// the HUD on differs from the same frame with it off only inside the HUD's band, and Tab and
// Alt + key sent to the device window select graphs and flip toggles. The record helpers of
// Dx9TestSupport.h carry the records to the back end under test.
#pragma once

#include "Engine/Dx9/DxHudShare.h"
#include "Os/OsWin.h"

#include <cstdint>
#include <vector>

// Puts fake graph definitions (graph 3: two series; graph 7: one series and two toggles) and a
// toggle recorder into the fake renderer's callbacks; the device must be created afterwards.
void DxHudCaseInstall();
void DxHudCaseUninstall();
// The masks sent back through callback 22: {graph id, mask}.
std::vector<std::pair<uint32_t, int32_t>>& DxHudCaseToggles();
// Runs the case on the device in `slot` (a back buffer of width x height, at least 400 x 300);
// `list` reads the device's HUD.
void DxHudCaseRun(uint32_t slot, HWND window, uint32_t width, uint32_t height, DxPerfHudList* (*list)(uint32_t slot));
