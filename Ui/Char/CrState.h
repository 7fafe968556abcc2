// CrState: the step bar of character creation (CCreateStateBar, child "State" of the creation
// frame): six steps side by side, one per page, centred in the bar. The current step shows its
// page's name over a highlight strip; the others show a dot, marked when their page lies before
// the current one. A press on a step opens its page. On every page or profession change the
// bar chooses the creation camera and sends it to the pre-game scene (message 81): 3 on the
// name page, 2 on the appearance page, 1 on the body page, and on the first three pages 3 once
// any of the last three pages was shown, else 0.
//
// Creation argument: the CCreateContext. Same thread rules as every frame procedure.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

class CCreateContext;

enum : uint32_t {
    kCrStepCount = 6,
    kCrStepHighlightTexture = 164424,
    kCrStepDotsTexture = 144533,
    kCrStepSound = 175328,
    kCrStepSetPage = 70, // step control message: the current page
};

// The step text of a page 0-5.
TextId CrStepText(uint32_t page);
// The camera mode for a page with whether any of pages 3 to 5 was shown.
uint32_t CrCameraMode(uint32_t page, bool shownLater);

class CCreateStateBar final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnDraw(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnUpdate(intptr_t argument) override; // 61: unused
    // The private messages and 67 reach the bar through its procedure.
    void Update();

    CCreateContext* m_context = nullptr;
    bool m_shownLater = false;
};

intptr_t CrStateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The procedure of one step (argument: uint32_t[3] {index, page, 1}).
intptr_t CrStepProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
