// TextTest: hooks of the text subsystem that only tests use. Nothing in the client calls them.
#pragma once

#include "Text/TextFixupTable.h"

// The tag name of a fixup table entry.
const wchar_t* TextFixupName(const TextFixupEntry* entry);
