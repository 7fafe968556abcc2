// OsClipboard: Unicode text on the system clipboard (prefix OsClipboard). The clipboard is
// opened without an owner window. Any thread may call; no lock (the system serialises).
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

// Reads the clipboard's Unicode text into the empty array, cut to capacity - 1 characters,
// and appends a terminator in every case. Returns the array's count (1 when nothing was read).
uint32_t OsClipboardGetText(uint32_t capacity, Array<wchar_t>* text);
// Puts the text on the clipboard as Unicode text; returns whether closing the clipboard
// succeeded (false when it could not be opened).
bool OsClipboardSetText(const wchar_t* text);
