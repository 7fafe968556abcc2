// CtlPage: the page control: several pages (child frames of the caller's kind) and one tab (a
// button) per page in a row at the control's y2 edge; exactly one page is shown, chosen by a
// click on its tab or by the caller. A page's child id is its page id (0 or more); its tab's child
// id is the complement ~id, so every tab id is negative. A skin above the control may answer the
// metrics query 78 with procedures for pages and tabs and the tab measures.
//
// Control messages: 70 add a page (CtlPageAdd*, reply the page), 71 disable and 72 enable a page's
// tab, 73 current page id (reply), 74 a page's frame (reply), 75 the page id of a tab id (reply),
// 76 whether a page's tab is enabled (reply), 77 make a page current without notification, 78
// metrics (reply CtlPageMetrics; sent to its own frame).
// Notifications: 6 the current page changed by a tab click (the page id); 7 a page raised a
// notification (a CtlPageNotice*).
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Controls/CtlDef.h"

#include <cstdint>

enum : uint32_t {
    kCtlPageStyleHideSingleTab = 0x2000, // tabs hidden while there are fewer than two pages
    kCtlPageStyleCurrentHeight = 0x8000, // the wanted height is the current page's
    kCtlPageStyleCurrentWidth = 0x10000, // the wanted width is the current page's
    kCtlPageStyleWrapTabs = 0x20000,     // tabs keep their widths and wrap into further rows
};

inline constexpr uint32_t kCtlPageTabStyle = 0x10100;

// The record of message 70.
struct CtlPageAdd {
    const wchar_t* tabText; // encoded
    uint32_t style;
    int32_t pageId;
    FrameProc proc;
    intptr_t argument;
};

// The reply of message 78.
struct CtlPageMetrics {
    FrameProc pageProc; // pushed on every page, or null
    FrameProc tabProc;  // pushed on every tab, or null
    float firstX;       // x of the first tab
    float tabGap;       // gap between tabs
    float pageGap;      // gap between the tab rows and the page
    float tabHeight;
    float minTabWidth;
};

// The record of notification 7.
struct CtlPageNotice {
    int32_t pageId;
    uint32_t code;
    intptr_t argument;
};

intptr_t CtlPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

FrameId CtlPageAddPage(FrameId frame, const wchar_t* tabText, uint32_t style, int32_t pageId, FrameProc proc,
                       intptr_t argument);
// The page id of a tab id (tab ids are negative).
int32_t CtlPageTabToPage(FrameId frame, int32_t tabId);
