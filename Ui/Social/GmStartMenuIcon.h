// GmStartMenuIcon: the icon button of one in-game window kind (kinds 0-16 of the start menu) as
// the start menu bar shows it (GmStartMenuIconProc, created with a pointer to the u32 kind): a
// 24 x 24 cell of the shared icon art with hover and pressed looks, a tooltip with the window's
// name, and a drag of kind 10 carrying the window kind (a move of 8 units from the press).
//
// Messages: 81 a new model of the icon (wparam const GmStartMenuIconModelArgs*, null for 24 x 24
// at the origin; lparam HGrModel* the reply, which the caller closes); 82 held look on/off. Notifications: 9 the drag ended with result 9; 10 the pointer
// entered (non-zero) or left (0) with frame style 0x1000000; 11 the drag ended with result 10,
// the argument a FramePoint* (the drag image's corner in the parent's client space).
// Frame styles: 0x800000 no tooltip; 0x1000000 hand cursor and notification 10.
//
// The icon art is one image list shared by all icons, loaded with the first and freed with the
// last. The window names come from the start menu (GmStartMenuSetNameHook); until it is set the
// tooltip shows the kind's number.
// Threads: the main thread only (a frame procedure).
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

constexpr uint32_t kGmStartMenuKindCount = 17;
constexpr uint32_t kGmStartMenuDragKind = 10;
constexpr uint32_t kGmStartMenuIconArt = 143781;
constexpr uint32_t kGmStartMenuIconStyleNoTip = 0x800000;
constexpr uint32_t kGmStartMenuIconStyleHand = 0x1000000;

enum GmStartMenuIconNotify : uint32_t {
    kGmStartMenuIconNotifyDropNine = 9,
    kGmStartMenuIconNotifyHover = 10,
    kGmStartMenuIconNotifyDropped = 11,
};
constexpr uint32_t kGmStartMenuIconMsgModel = 81;
constexpr uint32_t kGmStartMenuIconMsgHeld = 82;

// The icon model's size and the offset it is moved back by.
struct GmStartMenuIconModelArgs {
    float width, height;
    float offsetX, offsetY;
};
// A model of one cell of the shared icon art: a quad of the size, moved by minus the offset, of
// grey {128, 128, 128, 128}, textured with that cell alone (None without the art).
HGrModel GmStartMenuIconModel(uint32_t cell, const GmStartMenuIconModelArgs& args);

// The picture group of a kind (its cells are group x 4 + 0..3); 0 beyond the kinds.
uint32_t GmStartMenuIconGroup(uint32_t kind);
// The cell drawn for the base, hover and pressed states.
uint32_t GmStartMenuIconCell(uint32_t base, uint32_t lit, uint32_t pressed);

// The window name of a kind (coded text), filled by the start menu's owner.
using GmStartMenuNameProc = const wchar_t* (*)(uint32_t kind);
void GmStartMenuSetNameHook(GmStartMenuNameProc proc);

intptr_t GmStartMenuIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
