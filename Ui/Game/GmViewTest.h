// GmViewTest: hooks of the in-game view that only tests use: the view's links replaced by a
// table of the test's own (null puts the bound one back), and the bound table to copy from.
#pragma once

#include "Ui/Game/GmView.h"

void GmViewTestSetLinks(const GmViewLinks* links);
const GmViewLinks& GmViewBoundLinks();
