// UiScreens: the frame procedures of the screens and dialogs that other parts of the interface
// own and that the UI core creates as children (prefix UiScreenProc). Each owner sets its
// procedure when it starts; an entry nobody set creates a plain placeholder frame (logged once
// per entry), so that the core runs before every screen exists. Tests set recording procedures.
//
// Threads: main thread only, no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum UiScreenProcId : uint32_t {
    kUiScreenLogin = 0,          // the login screen frame
    kUiScreenCharSelect,         // character selection
    kUiScreenKindPage,           // the character kind page
    kUiScreenAccountCreate,      // account creation
    kUiScreenAccountEdit,        // account edit
    kUiScreenCharCreate,         // character creation
    kUiScreenSkillTextOffer,     // the skill-text offer dialog
    kUiScreenNetWait,            // network-wait dialog
    kUiScreenNetCancel,          // network-wait dialog with a cancel button
    kUiScreenChangeEmail,        // the change-e-mail control
    kUiScreenOptions,            // the options window
    kUiScreenDownloadStatus,     // download status window
    kUiScreenLoading,            // loading screen
    kUiScreenGameView,           // in-game view
    kUiScreenStore,              // in-game store
    kUiScreenReauth,             // the re-authentication dialog the error dialogs open
    kUiScreenPreGame,            // the pre-game scene (login and character selection)
    kUiScreenDevSound,           // the developer sound dialog the in-game view opens
    kUiScreenProcCount
};

// Sets (or, with null, clears) the procedure of an entry; an id out of range is asserted.
void UiScreenProcSet(UiScreenProcId id, FrameProc proc);
// The procedure to create: the one set, else UiScreenPlaceholderProc (logged the first time).
FrameProc UiScreenProcGet(UiScreenProcId id);
// A frame with no content of its own: everything goes to the toolkit's default procedure.
intptr_t UiScreenPlaceholderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
