// CtlDragModel: a frame that shows one graphics model, such as the object that follows the
// pointer while the player drags something, and takes no mouse input, so that the frames
// beneath it keep receiving the mouse. It holds a reference of its own to the model.
//
// Creation argument: pointer to a word holding a model handle, or 0.
// Control message 70: pointer to a word holding a model handle (or 0 / a null pointer for none).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"
#include "Engine/Gr/GrTypes.h"

intptr_t CtlDragModelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Closes the handle in the record's first word when it is not null; the word is not cleared.
void HandleFieldClose(void* record);
