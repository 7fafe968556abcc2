// ImeTest: hooks of the input-method layer that only tests use. Nothing in the client calls them.
// Called on the thread that owns the game window.
#pragma once

#include "ImeInput/ImeImm.h"

#include <cstdint>

// Starts the layer on the given engine choice without probing the system
// (textStore 0: IMM through the installed table), and forgets everything again.
void ImeStartForTest(uint32_t windowsMajor, uint32_t textStoreAvailable);
void ImeResetForTest();
// 1 while the layer is started.
uint32_t ImeIsStartedForTest();
// The table through which the text store reports to this layer.
const struct CtfHost* ImeTextStoreHostForTest();

// The engine the layer runs on, and 1 when it is the text store.
uint32_t ImeGetKind();
uint32_t ImeIsTextStoreMode();

// Sets the table the layer uses from now on (copied); null returns to the loaded one.
void ImeSetImmTable(const ImeImmTable* table);
