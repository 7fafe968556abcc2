// GmViewTest: hooks of the in-game view that only tests use: the view's links replaced by a
// table of the test's own (null puts the bound one back), and the bound table to copy from; the
// same for the input's and the notifications' links and the window hooks; parts of its state
// read back.
#pragma once

#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewInput.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewWindows.h"

#include <cstdint>

void GmViewTestSetLinks(const GmViewLinks* links);
const GmViewLinks& GmViewBoundLinks();

// The preset the post-processing's developer cycle stands at (-1 before the first step).
int32_t GmViewPostProcCurrent();

// The input's links (null: the bound table), and the bound table.
void GmViewInputTestSetLinks(const GmViewInputLinks* links);
const GmViewInputLinks& GmViewInputBoundLinks();

// The notifications' links (null: the bound table).
void GmViewNotifySetLinks(const GmViewNotifyLinks* links);

// 1 when a procedure is set for the child id.
uint32_t GmViewPartIsSet(uint32_t childId);

// The window table's hooks (null: the bound ones), and the hooks in force.
void GmViewSetWindowHooks(const GmViewWindowHooks* hooks);
const GmViewWindowHooks& GmViewWindowHooksGet();
