// UiCtlSkin: the client's skins of the engine controls. A skin is a record-less frame procedure
// that names the engine control as its base (or is pushed onto it, or handed to a control that
// asks for the procedures of its parts), draws the standard elements the control asks for,
// answers its metric queries, colours its texts and passes everything else on. Options travel
// in the entry flags.
//
//   UiDlgMsgSkinProc      message dialog: buttons UiCtlBtnProc, text view UiViewSkinProc
//   UiViewSkinProc        scrollable view: its bars get UiScrollSkinProc
//   UiTitleTextProc       title banner text (white, shadow, style 8) on a banner strip
//   UiPanelSkinProc       panel background by entry flags (kUiPanel*)
//   UiListSkinProc        list control: highlight, margins, gaps, row text colours
//   UiListBoxSkinProc     the open list of a drop-down list (above UiListSkinProc)
//   UiDropListSkinProc    drop-down list: field by state, hover, popup, text colours
//   UiPageSkinProc        page control: UiPageFrameSkinProc on pages, UiPageTabSkinProc on tabs
//   UiScrollSkinProc      scroll bar: arrows, track and thumb, 16 units thick
//
// The edit box, input-method, hint and expand-button skins have their own sources (UiCtlEditBox,
// UiCtlImeCand, UiCtlHint, UiCtlBtnExpand); the button skins are in UiCtlBtn.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

// Entry flags of UiPanelSkinProc.
enum : uint32_t {
    kUiPanelFrame = 0x01,    // a nine-part frame on layer 9 (margins from below)
    kUiPanelLight = 0x02,    // texture 134696
    kUiPanelDark = 0x04,     // texture 134697
    kUiPanelPlate = 0x08,    // texture 156340, margins {4, 9, 4, 10}
    kUiPanelPlain = 0x10,    // texture 191395
    kUiPanelTranslucent = 0x20, // the background tinted 0x80FFFFFF
};

// Row text colours of the list skin (requests 89, 90, 91).
enum : uint32_t {
    kUiListText = 0xFFF0F0F0u,
    kUiListTextDisabled = 0xFFA0A0A0u,
    kUiListTextMarked = 0xFFFFEAB8u,
};

intptr_t UiDlgMsgSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The traits answer (kFrameMsgTraits, its record as wparam) of a dialog built on the skinned
// message dialog: UiDlgMsgSkinProc as base, given no creation argument (the dialog's own argument
// is not the message dialog's), and the style bits added to the frame's style.
void UiDlgMsgSkinTraits(intptr_t wparam, uint32_t style);
intptr_t UiViewSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiTitleTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiPanelSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiListSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiListBoxSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiDropListSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiPageSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiPageFrameSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiPageTabSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiScrollSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
