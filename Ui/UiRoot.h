// UiRoot: the root frame ("Root", made by UiRootCreate) that holds the whole interface: the
// "Game" frame, the window buttons, the URL confirmation, the quit menu and the options window
// (through the menu procedure pushed on it), the network performance graphs, the rating badge
// and the play-time notice; until the in-game view takes over it also runs the per-frame
// housekeeping of the downloader, the text cache and the sound layer.
//
// Only web addresses are ever opened: a URL request that is not one is logged and dropped.
//
// Threads: main thread only (no lock, as every frame procedure).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

// Children of the root frame.
enum : uint32_t {
    kUiRootOptions = 0,
    kUiRootQuitMenu = 1,
    kUiRootGame = 2,
    kUiRootBtnExit = 3,
    kUiRootBtnRestore = 4,
    kUiRootBtnMin = 5,
    kUiRootRating = 6,
    kUiRootUrlDialog = 8,
    kUiRootLeaveConfirm = 9,
    kUiRootPrefsNotice = 10, // the preferences were damaged and reset (a message box)
};

// The UI's notifications the root handles besides the "Game" frame's.
enum : uint32_t {
    kUiMsgQuitMenu = kUiMsgBase + 0x16B,
    kUiMsgOptionsToggle = kUiMsgBase + 0x16C,
    kUiMsgUrlDeclined = kUiMsgBase + 0x17B,    // wparam: the UTF-8 text
    kUiMsgUrlOpened = kUiMsgBase + 0x17C,      // wparam: the UTF-8 text
    kUiMsgLeaveForSelection = kUiMsgBase + 0x17D, // wparam: the value
};

// Chat notifications the root formats while a game session runs (wparam: the record).
enum : uint32_t {
    kUiMsgChatLine = kUiMsgBase + 0x7E,    // UiChatLine
    kUiMsgChatPair = kUiMsgBase + 0x7F,    // UiChatPair
    kUiMsgChatSpeech = kUiMsgBase + 0x80,  // UiChatSpeech
    kUiMsgChatPlayer = kUiMsgBase + 0x81,  // UiChatPlayer
};
struct UiChatLine {
    uint32_t channel;
    const wchar_t* text; // coded
};
struct UiChatPair {
    uint32_t channel;
    const wchar_t* a; // coded
    const wchar_t* b; // coded
};
struct UiChatSpeech {
    uint32_t channel;
    const wchar_t* a;      // coded
    const wchar_t* text;   // literal
    const wchar_t* sender; // literal, may be empty
};
struct UiChatPlayer {
    uint32_t channel;
    const wchar_t* a; // coded
    uint32_t player;
};

// Key codes and key-binding actions the root and its menu procedure take.
enum : uint32_t {
    kUiKeyScreenshot = 174,
    kUiKeyEnglish = 187,
    kUiKeyH = 72,
    kUiKeyF10 = 41,
    kUiActionQuit = 135,
    kUiActionOptions = 141,
    kUiActionOptionsInGame = 193,
};

intptr_t UiRootProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiRootMenuProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The rating badge (child 6): shown 3.5 s, then faded out over 0.25 s and destroyed; takes no
// mouse traffic.
intptr_t UiRootRatingProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The UI scale for a display mode: -1 at 800 x 600 and below, else the preference.
int32_t UiRootScaleFor(uint32_t width, uint32_t height, int32_t preference);
// Timer 1's play-time notice at the given minute: shown (1) at most once in 60 minutes.
uint32_t UiRootPlayTimeNotice(uint32_t nowMinutes);
