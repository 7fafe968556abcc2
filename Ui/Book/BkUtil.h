// BkUtil: the page queries of the open book (BkContext) for every book class. Page 0 is the
// contents: always present, without record, texts or carried item; page n (1 to pageCount - 1)
// is the book's page record n - 1, present when bit n - 1 of the page mask is set.
// Threads: the frame system's thread, no lock.
#pragma once

#include "Const/ConstItem.h"

#include <cstdint>

struct BookPageInfo {
    uint32_t page;
    uint32_t carriedItem; // a carried item that is this page, 0 when none
    uint32_t present;
    const wchar_t* title;        // shown while present
    const wchar_t* missingTitle; // shown while missing
    const wchar_t* body;         // marked-up page text
    const wchar_t* note;         // the scroll's extra text
    const ConstItemBookPage* record; // null for page 0
};

uint32_t BkUtilGetPageCount(); // page records of the open book
// Null for page 0 and (logged) for a page outside the book.
const ConstItemBookPage* BkUtilGetPageRecord(uint32_t page);
uint32_t BkUtilIsPagePresent(uint32_t page);
// The page's four coded strings as the server sent them (null where none, and, logged, where
// the server's string is no valid coded text).
void BkUtilGetPageTexts(uint32_t page, const wchar_t* out[4]);
void BkUtilGetPageInfo(uint32_t page, BookPageInfo* out);
uint32_t BkUtilCarriedPageItem(uint32_t page);
// The 1-based page an item would fill, -1 when it is no page of the open book.
int32_t BkUtilPageOfItem(uint32_t item);
// The open book item's name (coded; valid until the next call).
const wchar_t* BkUtilGetBookName();
// The caption of a page: text 71972 for the contents, else the missing title of a missing
// page when it has one, else the title.
const wchar_t* BookPageCaption(const BookPageInfo* info);

// Whether the item service has described the item (its attributes can be read).
bool BkUtilItemDescribed(uint32_t item);
