// CtlImg: the image control and the image-list control. The image control draws a window of a
// material's texture into its frame (stretched, fitted, or cropped to cover it), with optional
// texture transforms, and maps points between the frame and the texture. The image-list control
// draws one cell of a frame image list. Neither takes the focus; both relay mouse presses (7),
// hovering (6) and drag ends (8) to their parent as notifications.
//
// Image control: creation argument a CtlImgImage* or 0. Messages 70 texture point to frame
// point, 71 frame point to texture point (both a CtlImgPointQuery*), 72 image (a CtlImgImage*),
// 73 texture transforms (a CtlImgTransforms*).
// Image-list control: creation argument a CtlImageListImage* or 0. Messages 70 list and cell
// (reply: CtlImageListImage*, the list a new reference), 71 cell (reply), 72 cell, 73 list and
// cell (a CtlImageListImage*).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"
#include "Engine/Gr/GrTypes.h"

enum : uint32_t {
    kCtlImgStyleCoverCentre = 0x2000, // cover the frame, cropping the window around its centre
    kCtlImgStyleCoverOrigin = 0x4000, // cover the frame, cropping from the window's origin
    kCtlImgStyleFit = 0x8000,         // fit inside the frame, centred
};

// The image of an image control: the material (the control keeps a reference of its own), the
// texture window (size and origin in texture coordinates) and the natural size.
struct CtlImgImage {
    HGrMaterial material;
    float windowSize[2];
    float windowOrigin[2];
    float natural[2];
};

struct CtlImgPointQuery {
    float a, b;     // u, v (70) or x, y (71)
    FramePoint* out;
};

// One texture transform: the model's texture-transform slot and a 3 x 4 matrix.
struct CtlImgTransform {
    uint32_t slot;
    float rows[3][4];
};
static_assert(sizeof(CtlImgTransform) == 52, "a texture transform entry is 52 bytes");

struct CtlImgTransforms {
    uint32_t count;
    const CtlImgTransform* entries;
};

struct CtlImageListImage {
    HFrameImageList list;
    uint32_t cell;
};

intptr_t CtlImgProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CtlImageListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

void CtlImgSetImage(FrameId frame, HGrMaterial material, const float windowSize[2], const float windowOrigin[2],
                    const float natural[2]);

// Each out optional; the list is a new reference the caller closes (or null).
void CtlImageListGetImage(FrameId frame, HFrameImageList* list, uint32_t* cell);
void CtlImageListSetImage(FrameId frame, HFrameImageList list, uint32_t cell);
