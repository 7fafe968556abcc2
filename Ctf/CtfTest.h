// CtfTest: hooks of the text-services store that only tests use. Nothing in the client calls them.
#pragma once

#include "Ctf/CtfApi.h"

// The store's context on the framework (an ITfContext, not referenced for the
// caller) and the client id of the activation; null before attachment.
void* TsfContextForTest(uint32_t* clientId);
