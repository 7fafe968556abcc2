// The server's side of the social window tests: see SocialFeed.h.
#include "tests/UiSocial/SocialFeed.h"

#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/SvcTest.h"

namespace socialfeed {

void CaptureSends(bool on) {
    if (on) svctest::SvcSentRecords().clear();
    SvcTestSetSendHook(on ? &svctest::SvcRecordSend : nullptr);
}

std::vector<std::vector<uint32_t>>& Sent() { return svctest::SvcSentRecords(); }

} // namespace socialfeed
