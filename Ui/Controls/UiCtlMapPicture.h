// UiCtlMapPicture: the map picture, a square control that shows the picture of one map with an
// optional caption over it. Window class CMapPictureFrame, frame procedure UiMapPictureProc.
// Creation argument: pointer to a u32 map id (877 = none: no picture until message 70).
// Control message 70: a map id (0 shows the default picture). Children: 0 the picture (image
// control), 1 the caption (static text, unless style 0x2000).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Ui/Controls/UiCtlInstance.h"

enum : uint32_t {
    kUiMapPictureNoBorder = 0x1000,
    kUiMapPictureNoCaption = 0x2000,
};

// The picture of map id 0.
inline constexpr uint32_t kUiMapPictureDefault = 164483;

class CMapPictureFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;
    // Shows the picture of a map (0: the default picture).
    void SetMap(uint32_t map);
};

// The picture file of a map: the default for 0, the map's own picture, 0 for none; a map id
// that is out of range (from outside) is logged and gives 0.
uint32_t UiMapPictureFileId(uint32_t map);

intptr_t UiMapPictureProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
