// The server's side of the observer selection's tests (ObFeed.cpp sees the services' test kit):
// observable matches delivered through the mission service's own handlers (415, then 416 to
// publish them). Start and finish with partyfeed::Start / Finish (sends captured there).
#pragma once

#include <cstdint>
#include <string>

namespace obfeed {

struct Team {
    uint32_t colour;
    uint32_t emblemFlag;
    std::wstring name; // cut at 48 units by the message
};

// One match (415): map id, minutes, game type and event code; no, one or two teams.
void Match(uint32_t id, uint32_t map, uint32_t minutes, uint32_t type, uint32_t event, uint32_t teamCount = 0,
           const Team* teams = nullptr);
void Publish(); // 416
// Drops the published and pending matches (the connection's reset).
void Clear();

} // namespace obfeed
