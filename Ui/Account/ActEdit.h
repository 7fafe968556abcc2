// ActEdit: the account edit screen, the "Game" frame's child 2. With style 0 it shows the change
// menu of the account's type: the kinds of change (account name, password, address) as radio
// buttons; the details themselves are changed on the account web site, so Next opens it and the
// menu stays. With style 0x2000 it shows the password reset page, which asks the account server
// to reset the logged-in account's password: a success names what the server did in a message
// box, a refusal that the web site can help with (84) offers the web site, other errors show the
// error dialog of event 18. Cancel fades the screen out and tells the parent (6).
//
// ActEditProc: creation style 0 or 0x2000, no argument.
// AccountEditWebProc: the web notice of the reset pages; asks its parent for the current page
// (notification 71, reply: int32_t*) when created and when shown again.
// The frame system's thread only (no lock).
#pragma once

#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

// Pages of the screen that are shown (numbers of the 24-page history).
enum : int32_t {
    kActEditPageCount = 24,
    kActEditPageReset = 13,
    kActEditPageResetWeb = 14,
    kActEditPageMenu = 15,
    kActEditPageMenuCoin = 18,
    kActEditPageMenuCoinOther = 19,
    kActEditPageMenuZuvetta = 21,
};

// Children (the parts are the rows of the part table).
enum : uint32_t {
    kActEditChildBottomBar = 3,
    kActEditChildCancel = 7,
    kActEditChildNext = 10,
    kActEditChildReset = 12,
    kActEditChildTopBar = 13,
    kActEditChildWeb = 16,
    kActEditChildExplain = 17,
    kActEditChildAccountName = 18,
    kActEditChildPassword = 20,
    kActEditChildAddress = 21,
    kActEditChildBorder = 22,
    kActEditChildZuvetta = 23,
    kActEditChildError = 28,
    kActEditChildDone = 29,
    kActEditChildWait = 30, // + the request kind
};

constexpr uint32_t kActEditStyleReset = 0x2000;
constexpr uint32_t kActEditRequestReset = 4;
constexpr uint32_t kActEditWebLink = 17;
constexpr float kActEditFadeSeconds = 0.25f;

intptr_t ActEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AccountEditWebProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The menu page of an account type (9 -> 18, 4 and 13 -> 19, 8 -> 21, others 15).
int32_t ActEditMenuPage(uint32_t accountType);
// The form and the title text of a page (null and 0 for pages the screen never shows).
const wchar_t* ActEditPageForm(int32_t page);
uint32_t ActEditPageTitle(int32_t page);
// The page a radio button of a menu page leads to (-1 for another child).
int32_t ActEditChoiceTarget(uint32_t childId, int32_t page);
