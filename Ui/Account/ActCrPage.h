// ActCrPage: what the account screens (the form pages, the creation wizard and the edit screen)
// build their children from: labelled texts, edit boxes, rule images, the panel border, forms
// that may be missing, and the paged screens' parts (bottom bar, panel, the part table's show
// rule). Internal to Ui/Account.
//
// The frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

constexpr uint32_t kActCrNoTextStyle = 0xFFFFFFFFu;

// A static text with an optional text style.
FrameId ActCrStaticText(FrameId parent, uint32_t childId, TextId text, const wchar_t* name, uint32_t textStyle);
// A field label in the forms' label colour.
FrameId ActCrLabel(FrameId parent, uint32_t childId, TextId text, const wchar_t* name);
// The client's edit box with a maximum length (0: none).
FrameId ActCrEditBox(FrameId parent, uint32_t childId, uint32_t style, uint32_t maximum, const wchar_t* name);
// The panel border behind a page's fields: plain panel, no mouse input, layer -1.
FrameId ActCrBorderCreate(FrameId parent, uint32_t childId);
// A rule image (image-list control, style 0x300) showing the cross; show a rule's state.
FrameId ActCrRuleImage(FrameId parent, uint32_t childId, HFrameImageList list, const wchar_t* name);
void ActCrRuleShow(FrameId image, HFrameImageList list, uint32_t holds);
// An edit box's text into out (size characters, always terminated; empty without the box).
void ActCrEditText(FrameId parent, uint32_t childId, uint32_t size, wchar_t* out);
// Assigns a form; a form the toolkit does not know is logged (the children stay where they are).
void ActCrSetForm(FrameId frame, const wchar_t* form);
// The form pages' pushed procedures: the container control, then the wizard background with
// the entry flags.
void ActCrPushSkins(FrameId page, uint32_t backgroundFlags);

// ---- Paged screens ----
// The bottom bar of the login and account screens: no mouse input; texture 164426 stretched over
// its width, 64 high.
intptr_t ActBottomBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The wizard buttons and the top-bar text are character creation's (Ui/Char/CrWizard.h).
// A part's panel background (the client's panel procedure pushed on top of it).
void ActPushPanel(FrameId part);

// A row of a paged screen's part table: the child id is the row number; the part shows on the
// pages whose bits are set.
enum : uint32_t {
    kActPartFocus = 0x1,    // takes the keyboard focus when its page shows
    kActPartNeedsNext = 0x4, // enabled only while the current page has a next page
};
struct ActPart {
    uint32_t childId;
    const wchar_t* name;
    FrameId (*create)(FrameId screen, uint32_t childId, const wchar_t* name);
    uint32_t pages;
    int32_t layer;
    uint32_t flags;
    bool panel;
};
// Shows the parts of the page (creating them on first use) and hides the others; focus and the
// next-dependent enabled state by the rows' flags.
void ActPartsShow(FrameId screen, const ActPart* parts, uint32_t count, uint32_t page, bool hasNext);
// Enables or disables every existing part; next-dependent parts stay disabled without a next page.
void ActPartsEnable(FrameId screen, const ActPart* parts, uint32_t count, uint32_t on, bool hasNext);

// A paged screen (the account creation wizard, the account edit screen): its procedure keeps the
// layout-parent style and answers the page query (message 70, reply int32_t* current page) from
// its handler's Page(); the rest goes to the handler.
constexpr uint32_t kActMsgPage = 70;
template <class T>
intptr_t ActPagedScreenProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->style |= 0x80;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kActMsgPage:
        if (auto* out = reinterpret_cast<int32_t*>(lparam)) *out = UiCtlInstanceGetHandler<T>(msg)->Page();
        return 1;
    default: break;
    }
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}
// The current page of a screen of that procedure; -1 for no frame or a frame of another kind.
int32_t ActPagedScreenGetPage(FrameId screen, FrameProc proc);
