// UiCtlDlg: the dialog decoration, a skin pushed onto dialogs and windows (FramePushProc with
// its entry flags) or named as their base procedure. It draws the window's background, a
// caption strip with the title and key hint, a close button and resize corners; answers the
// non-client margins and hit codes; binds the close key (Escape) unless flag preference 69 is
// on; and broadcasts moves and resizes. It keeps no record: the entry's instance word holds
// the highlight colour (alpha 0: not highlighted), set with message 0x7FFFFFFF (a Color32*).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

// Entry flags.
enum : uint32_t {
    kUiDlgCloseButton = 0x01,  // close button at the upper right; also the close key unless 0x02
    kUiDlgNoCloseKey = 0x02,
    kUiDlgNoMoveNotice = 0x04, // no broadcast of kUiMsgWindowMoved
    kUiDlgResizeA = 0x08,      // resize corner, first kind (implies caption style)
    kUiDlgResizeB = 0x10,      // resize corner, second kind (implies caption style)
    kUiDlgThin = 0x20,         // smaller margins
    kUiDlgCaption = 0x40,      // caption strip with the title
    kUiDlgTranslucent = 0x80,  // background tinted 0x50FFFFFF
};

// The highlight message of the dialog decoration and the tooltip window (argument: Color32*).
inline constexpr uint32_t kUiMsgHighlight = 0x7FFFFFFFu;

// The caption buffer: a title with its key hint is cut to this many characters (terminator
// included).
inline constexpr uint32_t kUiDlgCaptionChars = 64;

// Content files of the decoration.
enum : uint32_t {
    kUiDlgCloseList = 134733,   // three 16 x 16 cells in 64 x 16: normal, hover, pressed
    kUiDlgBackground = 134710,  // 128 x 128
    kUiDlgCaptionStrip = 134731, // 128 x 32
    kUiDlgBody = 134712,        // caption style, no resize corner
    kUiDlgBodyResizeA = 293020,
    kUiDlgBodyResizeB = 293021,
    kUiDlgBodyResizeBoth = 134711,
    kUiDlgBodyResizeHighlight = 158484,
};

intptr_t UiCtlDlgProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The caption text of a title and key hint ("%s  [%s]" with a key hint, else the title), cut to
// the buffer of kUiDlgCaptionChars characters.
void UiCtlDlgCaptionText(const wchar_t* title, const wchar_t* key, wchar_t (&out)[kUiDlgCaptionChars]);
