// DlgTest: test hooks of the small dialogs (their kept state read back and made fresh, the
// options window's page table).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// The category volumes (millibels, -4000 to 0) the dialog keeps; out of range: 0.
int32_t DlgDevSoundGetCategoryVolume(uint32_t category);
// Back to the initial values (a new run).
void DlgDevSoundReset();

// The page's working table (117 entries; null while no page exists), its selected action and
// the captured key (-1 none).
const uint32_t* DlgKeyGetTable();
uint32_t DlgKeyGetAction();
int32_t DlgKeyGetCurrentKey();

// Sets (null: clears) the procedure of a page (out of range: asserted).
void DlgOptionsSetPageProc(uint32_t page, FrameProc proc);
// The page shown last (0 before any), and forgetting it with the page table back to the
// built-in pages (a new run). A remembered page that is disabled is not shown: the first
// enabled page is.
uint32_t DlgOptionsGetLastPage();
void DlgOptionsReset();
