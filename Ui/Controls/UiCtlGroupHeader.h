// UiCtlGroupHeader: the title row of a collapsible group in a list window: an expand check box
// ("CheckOpen") and the group's name as a clickable text ("TxtName"). Clicking the name toggles
// the check box; the header raises 6 with 1 when the group opens, 6 with 0 when it closes, and
// 7 (the name's decode slot) when the name's text is decoded.
//   CGroupHeaderFrame / UiGroupHeaderProc   creation argument: the name (coded text);
//       control messages 70 open state (reply uint32_t*), 71 name (reply Array<wchar_t>*),
//       72 set the open state without notification, 73 name (coded text)
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Ui/Controls/UiCtlInstance.h"

enum : uint32_t {
    kUiGroupHeaderStyleFixed = 0x1000,  // no check box; the name is disabled
    kUiGroupHeaderStyleNoMouse = 0x2000, // the name takes no mouse input
};

class CGroupHeaderFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
};

intptr_t UiGroupHeaderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
