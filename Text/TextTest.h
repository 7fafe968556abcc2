// TextTest: hooks of the text subsystem that only tests use. Nothing in the client calls them.
#pragma once

#include "Text/TextApi.h"
#include "Text/TextFixupTable.h"

// The tag name of a fixup table entry.
const wchar_t* TextFixupName(const TextFixupEntry* entry);

// The string files wanted that are being read or not tried yet, and the cached strings not yet
// delivered: 0 when every request still waiting waits on a file its last try could not open.
uint32_t TextLoadsUnderWay();

// The table sorted by hash (kTextFixupCount rows).
const TextFixupEntry* TextFixupTable();
