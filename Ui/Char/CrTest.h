// CrTest: test hooks of the characters outside the world (the creation doll's file cache, the
// download panel's entries, the installed call table, the character panel's record source).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/Char/UiChInfo.h"

#include <cstdint>

// The number of files the cache holds and how many are ready (tests).
uint32_t CrItemFilesCount(uint32_t* ready);

// The panel's entries: the listed equipment slots in order (tests).
uint32_t CrDownloadListed(FrameId panel, uint32_t* slots, uint32_t max);

// The table installed (empty entries null).
const UiChCalls& UiChCallsGet();

// Replaces where the character panel finds a record; null restores the connection client's list.
void UiChSetRecordSource(UiChRecordProc proc);
