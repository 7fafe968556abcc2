// CrAppearance: the appearance group of character creation (row 0, page 3, "Appearance"): four
// look pickers (Ui/Char/CrAppearancePick.h) for the skin colour, hair style, hair colour and
// face; the picker under the mouse opens, the others close. Also the two backdrops the creation
// pages push on their frames: the panel backdrop (a nine-part frame of texture 164437, margins
// 13, 10, 11, 13) and the label backdrop (texture 164439 behind a label, no margins).
//
// Creation argument of the group: the CCreateContext pointer. Same thread rules as every frame
// procedure.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

class CCreateContext;

enum : uint32_t {
    kCrAppearanceSkinColor = 3,
    kCrAppearanceHairStyle = 0,
    kCrAppearanceHairColor = 1,
    kCrAppearanceFaceType = 2,
    kCrPanelBackdropTexture = 164437,
    kCrLabelBackdropTexture = 164439,
};

class CCreateAppearanceGroup final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnLayout(intptr_t argument) override;
    // The frame under the mouse changed: the picker containing it opens, the others close.
    void Hover(FrameId over);

    CCreateContext* m_context = nullptr;
};

intptr_t CrAppearanceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CrPanelBackdropProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CrLabelBackdropProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
