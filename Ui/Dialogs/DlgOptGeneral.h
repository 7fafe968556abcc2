// DlgOptGeneral: the general page of the options window (page 0). It holds the text and audio
// languages, the chat filter, the clock style, the switches for mouse, targeting, tooltips,
// chat, inventory and name plates, and three sliders (floating-text scale, camera field of view,
// camera rotation speed). Every control writes its preference at once; the switches read
// theirs when the page is built (some boxes show the flag inverted); the sliders write when
// the button is released, not while the thumb is dragged.
//
// The language lists show each language's name in the current language and, beside it, the
// name in the language itself. The page asks for those eleven own-language names when it is
// built; until all of them have arrived both language lists stay disabled (a name that never
// arrives leaves them so, nothing else waits for it). A language the interface refuses leaves
// the list on the language in force; refusals for the territory and the screen are explained
// in a message box (child kDlgOptGenChildMessage).
//
// Creation argument: a word; non-zero disables the chat-filter list (it is also disabled in the
// login territories 5 and 6, where it shows its highest item).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kDlgOptGenChildHeader = 0,
    kDlgOptGenChildLanguages = 2,
    kDlgOptGenChildAudio = 4,
    kDlgOptGenChildFilter = 6,
    kDlgOptGenChildClock = 8,
    kDlgOptGenChildCompassLock = 9,
    kDlgOptGenChildMouseDisableAction = 10,
    kDlgOptGenChildMouseDisableWalk = 11,
    kDlgOptGenChildMouseInvert = 12,
    kDlgOptGenChildRatings = 13,
    kDlgOptGenChildTargetFade = 26,
    kDlgOptGenChildFloaterScale = 31,
    kDlgOptGenChildCameraFov = 33,
    kDlgOptGenChildCameraRotate = 35,
    kDlgOptGenChildMessage = 36,
};

// The broadcast of a chosen chat-filter level (wparam: a pointer to the uint32_t level).
constexpr uint32_t kDlgOptGenMsgChatFilter = 0x1000013C;

intptr_t DlgOptGeneralProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
