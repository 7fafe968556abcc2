// What the tournament window's tests share: the preferences with the party-order value map
// installed as the client installs it (before the harness starts and the preferences load).
#pragma once

#include "Core/PrApi.h"
#include "Ui/Party/AtnCore.h"

inline void AtnTestInstallSortMap() {
    PrServices s{};
    s.valueMap = &AtnPartySortValueMap;
    PrSetServices(&s);
}
