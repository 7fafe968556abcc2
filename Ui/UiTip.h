// UiTip: the shared tooltip content procedures. A frame's tooltip is set with FrameSetTooltip
// (kind, procedure, data block); when the tooltip is due the toolkit creates a tooltip frame
// with the procedure, the kind as its style and a pointer to its copy of the block as the
// creation argument.
//
//   UiTipTextProc     shows the block as a marked-up wide text
//   UiTipObjectProc   the block's first word is a factory (UiTipSourceFactory) that receives
//                     the block and makes an IUiTipSource; the tooltip shows its text, listens
//                     to the broadcasts it names and rebuilds the text when it asks to
//
// Both name the tooltip window UiCtlTipProc as their base (background and margins) and lay
// the text out in their child 0, at most 200 units wide with style 0x1000, else 600 with style
// 0x2000, else 400.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Frames/FrApi.h"

// Tooltip styles (the tooltip kind).
enum : uint32_t {
    kUiTipNarrow = 0x1000, // wraps at 200
    kUiTipWide = 0x2000,   // wraps at 600 (unless also narrow)
};

// The source of an object tooltip's text.
class IUiTipSource {
public:
    // Destroys the object; flag 1: also frees it.
    virtual void Destroy(uint32_t flags) = 0;
    // The marked-up text to show (valid until the next call).
    virtual const wchar_t* GetText() = 0;
    // A message that reached the tooltip frame: non-zero when the text must be rebuilt.
    virtual uint32_t OnMessage(uint32_t code, intptr_t argument, intptr_t reply) = 0;
    // Appends the codes of the broadcasts that may change the text.
    virtual void GetCodes(Array<uint32_t>* codes) = 0;

protected:
    ~IUiTipSource() = default;
};

// The first word of an object tooltip's data block (callers pass 12-byte blocks: the factory
// and two words of its own).
using UiTipSourceFactory = IUiTipSource* (*)(const void* block);

intptr_t UiTipTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiTipObjectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The wrapping width of a tooltip of the style.
float UiTipWidthLimit(uint32_t style);
