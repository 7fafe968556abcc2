// GmGoldSplit: the gold split dialog (CGoldSplitFrame, GmGoldSplitProc): how much gold to
// drop, deposit or withdraw. A window opens it as its own child with a GmSplitCreate record
// {prompt text, OK label} and pushes the dialog decoration (UiCtlDlgProc) on it. The dialog
// never acts itself: OK raises notification 6 with the amount (by value) to the opener and
// the dialog destroys itself; cancel destroys it; so does the gold entry's maximum falling
// below its minimum.
//
// Children (form "GmGoldSplit"): 0 "TxtPrompt"; 1 "GoldEdit" (a gold entry: the depositable
// maximum with dialog style 0x1000, the withdrawable with 0x2000, else the carried gold); 2
// "BtnMax" (labelled with the maximum, text 963); 3 "BtnOk" (disabled while the amount is 0);
// 4 "BtnCancel".
//
// GmSplitPlace lays out both split dialogs without their forms: the prompt on top, one row
// of controls (the first takes what the others leave), the buttons along the bottom edge.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

// The creation record of both split dialogs (text ids).
struct GmSplitCreate {
    uint32_t prompt;
    uint32_t okLabel;
};

enum : uint32_t {
    kGmGoldSplitChildPrompt = 0,
    kGmGoldSplitChildEdit = 1,
    kGmGoldSplitChildMax = 2,
    kGmGoldSplitChildOk = 3,
    kGmGoldSplitChildCancel = 4,
};
inline constexpr uint32_t kGmGoldSplitDeposit = 0x1000;
inline constexpr uint32_t kGmGoldSplitWithdraw = 0x2000;
inline constexpr uint32_t kGmSplitNotifyDone = 6;
inline constexpr uint32_t kGmGoldSplitMaxText = 963;
inline constexpr uint32_t kGmSplitCancelText = 24;

class CGoldSplitFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;

private:
    void ShowMaximum(uint32_t max);
    bool m_formed = false;
};
intptr_t GmGoldSplitProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The gold drop dialog as the in-game view makes it (its child 105, "GoldDrop"; the creation
// argument, the dragged gold, is not needed): prompt 809, OK label 808, the carried gold.
inline constexpr uint32_t kGmViewChildGoldDrop = 105;
inline constexpr uint32_t kGmGoldDropPrompt = 809, kGmGoldDropLabel = 808;
intptr_t GmGoldSplitDropProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Lays out (or, with extent, measures) a split dialog.
void GmSplitPlace(FrameId dialog, uint32_t prompt, const uint32_t* row, uint32_t rowCount, const uint32_t* buttons,
                  uint32_t buttonCount, FrameSize client, FrameSize* extent);
