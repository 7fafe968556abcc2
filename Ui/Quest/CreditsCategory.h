// CreditsCategory: one category of the credits screen. Created with a credits row (ConstCreditsRow:
// chapter, title, heading, first list, second list; 100298 = none), it shows the title (child 0)
// and the heading (child 1) when given, then the names of its ";"-separated lists: the first
// list stacked in one column (child ids from 2), the second spread over two columns (ids from
// 0x1000003: odd offsets left, even offsets right). A category whose second list holds a single
// name and that has no first list shows that name in the single column. The name frames are
// rebuilt on every decoded text, including after a language change, and surplus ones are
// destroyed.
//
// The lists are texts of the text system; a name is shown as a literal text. A list with more
// names than the id range holds (16M) is cut there, logged.
// Threads: main thread only (a frame procedure).
#pragma once

#include "Engine/Controls/CtlInstance.h"

#include <cstdint>

enum : uint32_t {
    kCreditsChildTitle = 0,
    kCreditsChildHeading = 1,
    kCreditsFirstNames = 2,           // first id of the single column
    kCreditsFirstNamesEnd = 0x1000002,
    kCreditsSecondNames = 0x1000003,  // first id of the two columns (left)
    kCreditsSecondNamesEnd = 0x11000003,
};

class CCreditsCategory : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void OnMessage(uint32_t code, intptr_t argument);
    void OnLayout(const FrameLayoutRecord* record);
    void OnSizeQuery(FrameSizeQuery* query);

    uint32_t m_firstList = 100298;
    uint32_t m_secondList = 100298;

private:
    void RequestTexts();
    void Flow(const wchar_t* text, uint32_t first, uint32_t end);
    // Places (or, with extent, measures) the pieces in the client rectangle.
    void Place(struct FrameRect client, FrameSize* extent);
};

// The category's procedure; creation argument: a const ConstCreditsRow*.
intptr_t CreditsCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
