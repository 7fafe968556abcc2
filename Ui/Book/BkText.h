// BkText: the book kit's text and view procedures: three plain texts of a fixed text style
// (12, 13, 14), the marked-up page text (style 12, no mouse: a page's text shows the server's
// markup and opens nothing), the scrollable view whose scroll bar is drawn with book art, the
// two fold shadings of a turning page, and the page icon.
// Threads: the frame system's thread, no lock.
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

intptr_t BkTextStyle12Proc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BkTextStyle13Proc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BkTextStyle14Proc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BkMarkupTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// A scrollable view (base CtlViewProc) naming BkScrollBarProc as its scroll bar's skin.
intptr_t BkScrollViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Pushed on a scroll bar: arrows from the book's arrow list, track and thumb textures, 16 x 16
// elements.
intptr_t BkScrollBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The arrow list's cell for a bar element (1 or 2) and the bar's pressed part.
uint32_t BkScrollArrowCell(uint32_t element, uint32_t pressed);

// Fold shading of a turning page: slot 8 (A) and 9 (B) over the frame, mirrored while the
// procedure's flag (control message 70) is set; one flag per procedure, shared by its frames.
intptr_t BkFoldShadeAProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t BkFoldShadeBProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
void BkFoldShadeReset(); // both flags back to 0

// The page icon: control message 70 with BookIconImage shows a page picture.
struct BookIconImage {
    uint32_t fromFile; // 0: the picture is a model file's embedded UI texture
    uint32_t fileId;
    uint32_t sizeKind; // 0: 64 x 64, 1: 240 x 330, other: nothing
    uint32_t dim;
};
intptr_t BookIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The size and texture scale of an icon's size kind.
void BookIconSize(uint32_t sizeKind, float size[2], float scale[2]);
