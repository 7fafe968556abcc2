// What the social window tests share outside the UI harness's translation units: the requests
// the services send, captured as record words (the services' test kit stays out of the harness's
// units).
#pragma once

#include <cstdint>
#include <vector>

namespace socialfeed {

// Starts (clearing what was captured) or stops capturing the services' requests.
void CaptureSends(bool on);
std::vector<std::vector<uint32_t>>& Sent();

} // namespace socialfeed
