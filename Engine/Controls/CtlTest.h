// CtlTest: test-only hooks: the node pool count and the rules the controls compute with, open
// to the tests (tests only; same thread rules as the controls).
#pragma once

#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlLayout.h"

#include <cstddef>
#include <cstdint>

// Nodes taken from the layout's program-wide node pool and not yet returned.
uint32_t CtlLayoutNodesInUse();

// The geometry of one image draw of a W x H frame: the placed rectangle (the image's rectangle
// in the frame), the rectangle drawn and the texture window drawn into it.
struct CtlImgPlacement {
    struct FrameRect placed;
    struct FrameRect drawn;
    float windowSize[2];
    float windowOrigin[2];
};
CtlImgPlacement CtlImgPlace(uint32_t style, float width, float height, const CtlImgImage& image);
// The size an image of natural size wants within the available size.
FrameSize CtlImgMeasure(const float natural[2], float availableWidth, float availableHeight);

// The label's hot key: the character after the first underscore, upper-cased in the ASCII
// range, when it is a letter or a digit; 0 otherwise.
uint32_t CtlBtnLabelHotKey(const wchar_t* label);

// The text slot the next text of a list field will take: list fields number their texts from
// one counter, in the order they are given (benchmarks deliver decoded texts by slot).
uint32_t CtlListNextSlot();

// Called with each buffer of an edit control's text just before its memory goes back (the
// buffer is already overwritten); null removes the hook.
void CtlEditSetReleaseHook(void (*hook)(const wchar_t* buffer, size_t count));

// The table as installed (empty entries null; the control answers for them as for no model).
const Ctl3dModelCalls& Ctl3dModelGetCalls();

// The edit that has the keyboard focus (0 = none): only it talks to the input method.
FrameId CtlEditFocused();
