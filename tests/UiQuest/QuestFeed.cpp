// The server's side of the quest and feat tests: see QuestFeed.h.
#include "tests/UiQuest/QuestFeed.h"

#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/SvcTest.h"

namespace questfeed {

// Has to come before the first message of a test, since the helpers below deliver through these
// tables.
void Prepare() { SvcTestRegisterTablesAgain(); }

void AddQuest(uint32_t id, const std::wstring& area, const std::wstring& name, uint32_t flags,
              const std::wstring& location, uint32_t map) {
    // The fields go in the message's order, with the flags right after the id, not in the order of
    // the parameters. A message that is not taken fails the test here.
    EXPECT_EQ(svctest::SvcMsg(80).U(id).U(flags).Str(area).Str(name).Str(location).U(map).Deliver(), 1);
}

void AddPlacedQuest(uint32_t id, const std::wstring& area, const std::wstring& name, uint32_t map) {
    // The place is fixed at (10, 20) and the location text is empty; callers choose only the id,
    // the texts and the map.
    EXPECT_EQ(svctest::SvcMsg(73).U(id).F(10).F(20).U(0).U(map).U(0).Str(area).Str(name).Str(L"").U(877).Deliver(), 1);
}

void Activate(uint32_t id, float x, float y, uint32_t map) {
    EXPECT_EQ(svctest::SvcMsg(83).U(id).F(x).F(y).U(0).U(map).Deliver(), 1);
}

void RemoveQuest(uint32_t id) { EXPECT_EQ(svctest::SvcMsg(82).U(id).Deliver(), 1); }

void Details(uint32_t id, const std::wstring& description, const std::wstring& objectives) {
    EXPECT_EQ(svctest::SvcMsg(76).U(id).Str(description).Str(objectives).Deliver(), 1);
}

void Objective(uint32_t id, uint32_t flags, const std::wstring& text) {
    EXPECT_EQ(svctest::SvcMsg(188).U(id).U(flags).Str(text).Deliver(), 1);
}

void ObjectiveDone(uint32_t id) { EXPECT_EQ(svctest::SvcMsg(189).U(id).Deliver(), 1); }

void FeatEntry(uint32_t set, uint32_t detail, uint32_t page, uint32_t position, uint32_t score,
               const std::wstring& name, const std::vector<std::wstring>& lines) {
    svctest::SvcMsg m(404);
    // The number of lines goes ahead of the lines themselves, so an entry without details sends a
    // count of 0 and nothing after it.
    m.U(set).U(detail).U(page).U(position).U(score).Str(name).Repeat(uint32_t(lines.size()));
    for (const std::wstring& l : lines) m.Str(l);
    EXPECT_EQ(m.Deliver(), 1);
}

void FeatComplete(uint32_t set, uint32_t page) { EXPECT_EQ(svctest::SvcMsg(405).U(set).U(page).Deliver(), 1); }

void CaptureSends(bool on) {
    // Only switching on empties the records. After switching off, what was captured before can
    // still be read.
    if (on) svctest::SvcSentRecords().clear();
    SvcTestSetSendHook(on ? &svctest::SvcRecordSend : nullptr);
}

// Hands out the records themselves, so callers can clear them between two steps of a test.
std::vector<std::vector<uint32_t>>& Sent() { return svctest::SvcSentRecords(); }

} // namespace questfeed
