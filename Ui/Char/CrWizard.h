// CrWizard: the step buttons and the top-bar title of the paged screens (character creation,
// account creation). A step button is the standard button (UiCtlBtnProc) with a fixed label and
// style: its procedure is CrWizardBtnProc<label, style>, created with no argument, so that a
// table of pages can name each button by its procedure alone. The top-bar title is the title
// banner text (UiTitleTextProc) that starts with text 348; CrTopBarTextSet changes its text.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

// Extra styles of the step buttons: a step back (cancel, previous) or a step forward (next,
// create). Every step button also has style 0x20000.
enum : uint32_t {
    kCrWizardBack = 0x2000,
    kCrWizardForward = 0x4000,
    kCrWizardButtonStyle = 0x20000,
    kCrTopBarStyle = 0x24000,
};
constexpr TextId kCrTopBarText = 348;

// The traits answer of a step button: UiCtlBtnProc as base with the label as its argument, and
// the style bits added.
void CrWizardBtnTraits(intptr_t traits, TextId label, uint32_t style);
intptr_t CrWizardBtnPass(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

template <TextId Label, uint32_t Style>
intptr_t CrWizardBtnProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits) {
        CrWizardBtnTraits(wparam, Label, Style);
        return 0;
    }
    return CrWizardBtnPass(msg, wparam, lparam);
}

// The top-bar title: UiTitleTextProc as base with text 348, style 0x24000 added.
intptr_t CrTopBarTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Shows another text in a top-bar title (the title text's control message 76).
void CrTopBarTextSet(FrameId title, TextId text);
