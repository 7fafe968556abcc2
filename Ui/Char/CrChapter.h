// CrChapter: the chapter page of character creation (row 3, page 0, "Chapter"): the three
// campaign chapters as cards (child 0, a card selection list). Choosing a card sets the
// context's chapter at once (chapter = card + 1); an activated card (double click) also notifies
// the creation frame 6 (next page). Rebuilt when the content masks change (0x10000006); a
// (re)build selects chapter 3.
//
// Creation argument: the CCreateContext pointer (one word). Same thread rules as every frame
// procedure.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

class CCreateContext;

enum : uint32_t {
    kCrCardsChild = 0,
    kCrChapterCard1 = 164429,
    kCrChapterCard2 = 164431,
    kCrChapterCard3 = 205456,
};

class CCreateChapterPage final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnChildNotify(intptr_t argument) override;
    void Build();

    CCreateContext* m_context = nullptr;
};

intptr_t CrChapterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The card list's messages shared by the card pages: a card chosen (notification 7) applies
// the choice through `choose`; an activated card notifies the page's parent 6.
void CrCardsChosen(FrameId page, const FrameNotifyRecord* n, void (*choose)(CCreateContext*, uint32_t),
                   CCreateContext* context);
