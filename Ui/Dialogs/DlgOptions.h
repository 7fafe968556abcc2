// DlgOptions: the options window, a movable dialog with the build line and a page control of
// five tabs: general (0), graphics (1), sound (2), key bindings (3) and interface
// customisation (4); showing the customisation page broadcasts kUiMsgPlaceControlsShow with 1,
// leaving it with 0. The root frame creates it as its child "Options" with style 0x20 (before
// the game 0x1000 as well: pages 3 and 4 disabled; 0x2000: open on page 4) and pushes the
// dialog decoration. Every page applies and stores its changes at once, so closing the window
// keeps everything. The window remembers the page shown last for as long as the program runs,
// and its position in placement preference 70 (before the game) or 69 (in the game).
//
// The pages come from a table that starts with the built-in pages (DlgOptGeneral, DlgOptGr,
// DlgOptSound, DlgKey, DlgCustomize); tests replace one (Ui/Dialogs/DlgTest.h). A page without a
// procedure is present but disabled.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kDlgOptionsStyleTopLevel = 0x20,
    kDlgOptionsStylePreGame = 0x1000,
    kDlgOptionsStyleCustomise = 0x2000,
};

enum : uint32_t {
    kDlgOptionsChildBuild = 0,
    kDlgOptionsChildPages = 1,
};

enum : uint32_t {
    kDlgOptionsPageGeneral = 0,
    kDlgOptionsPageGraphics = 1,
    kDlgOptionsPageSound = 2,
    kDlgOptionsPageKeys = 3,
    kDlgOptionsPageCustomise = 4,
    kDlgOptionsPageCount = 5,
};

// Placement preferences of the window.
constexpr uint32_t kDlgOptionsPlacementGame = 69;
constexpr uint32_t kDlgOptionsPlacementPreGame = 70;

intptr_t DlgOptionsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
