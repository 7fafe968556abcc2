// The friends list against the account peer: the game interface's start registers the notice
// handler, so the answers to the list's requests come back through the event queue and change
// the table; each request leaves as one account message with the names the server keys on; the
// stop sends the own status 0 and no notice reaches the table afterwards. A request made while
// the connection client is not running is dropped and never reaches a later connection.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/SvcTest.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcOps.h"
#include "Net/Gc/GcTest.h"

using namespace svctest;

namespace {

// A client message as the account peer reads it: the code with bit 15 set, then its fields.
AuthPeerMessage Client(uint16_t code) { return AuthPeerMessage(uint16_t(code | 0x8000)); }
std::string Answer(uint32_t serial) { return AuthPeerMessage(3).U32(serial).U32(0).Bytes(); }

class FriendPeerTest : public SvcPeerFixture {
protected:
    void SetUp() override {
        SvcPeerFixture::SetUp();
        GcAuthResetForTest();
        GcLoginResetForTest();
        SvcTestClearFriends();
        Rec().Watch(kUiFriendAdded, 0);
        Rec().Watch(kUiFriendRemoved, 1);
        Rec().Watch(kUiFriendChanged, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            struct Changed {
                FriendEntry* entry;
                uint32_t type, status;
            };
            const auto* r = reinterpret_cast<const Changed*>(first);
            note.words = {r->type, r->status};
        });
    }
    void TearDown() override {
        if (m_started) SvcGameStop();
        SvcTestClearFriends();
        SvcPeerFixture::TearDown();
    }
    // The account peer runs its opening, then `steps`; the client starts, is greeted, and the
    // game interface's services start.
    void Begin(const std::vector<AuthPeerStep>& steps) {
        std::vector<AuthPeerStep> all = nettest::GcOpening(1);
        all.insert(all.end(), steps.begin(), steps.end());
        m_steps = all.size();
        ASSERT_TRUE(m_auth.Listen());
        m_auth.Run(all);
        Start(m_auth.Port());
        SvcTestRegisterTablesAgain();
        ASSERT_TRUE(Pump([] { return GcAuthStatus(nullptr) == 0; })) << m_auth.Error();
        SvcGameStart();
        m_started = true;
        GcSetSerialForTest(700);
    }
    // The client's messages after the opening, once the peer has read them all.
    std::string SentAfterOpening() {
        EXPECT_TRUE(Pump([&] { return m_auth.StepsDone() >= m_steps || !m_auth.Error().empty(); }));
        EXPECT_TRUE(m_auth.Wait()) << m_auth.Error();
        return m_auth.Received().substr(nettest::GcHelloSize() + 12);
    }

    AuthPeer m_auth;
    size_t m_steps = 0;
    bool m_started = false;
};

TEST_F(FriendPeerTest, ServerListRequestsLeaveAsOneMessageEachAndTheAnswersChangeTheTable) {
    // Made before the client runs: dropped, so that it cannot run on the connection below.
    SvcLog log;
    EXPECT_EQ(FriendAdd(L"Early Riser", L"Early", 1), nullptr);
    EXPECT_EQ(log.Problems(L"not running"), 1u);

    const std::string add = Client(26).U32(701).U32(1).Text(u"Quill Ashdown").Text(u"Quill").Bytes();
    const std::string ignore = Client(12).U32(702).U32(2).Text(u"Quill").Bytes();
    const std::string localToServer = Client(26).U32(703).U32(1).Text(u"Vess Tarn").Text(u"Vess").Bytes();
    const std::string remove = Client(12).U32(704).U32(0).Text(u"Quill").Bytes();
    const std::string status = Client(14).U32(0).Bytes();
    Begin({{AuthPeerStep::Expect, "", uint32_t(add.size())},
           {AuthPeerStep::Send, Answer(701)},
           {AuthPeerStep::Expect, "", uint32_t(ignore.size())},
           {AuthPeerStep::Send, Answer(702)},
           {AuthPeerStep::Expect, "", uint32_t(localToServer.size())},
           {AuthPeerStep::Send, Answer(703)},
           {AuthPeerStep::Expect, "", uint32_t(remove.size())},
           {AuthPeerStep::Send, Answer(704)},
           {AuthPeerStep::Expect, "", uint32_t(status.size())}});

    // Type 1: nothing is added before the server answers.
    EXPECT_EQ(FriendAdd(L"Quill Ashdown", L"Quill", 1), nullptr);
    EXPECT_EQ(FriendCountOfType(1), 0u);
    ASSERT_TRUE(Pump([] { return FriendFindByName(L"Quill") != nullptr; })) << m_auth.Error() << " " << Codes();
    FriendEntry* quill = FriendFindByName(L"Quill");
    EXPECT_EQ(quill->listType, 1u);
    EXPECT_EQ(quill->status, kFriendStatusUnknown);
    EXPECT_EQ(std::wstring(quill->characterName), L"Quill Ashdown");
    EXPECT_EQ(Rec().Count(kUiFriendAdded), 1u);
    EXPECT_EQ(FriendFindByName(L"Early"), nullptr);

    // A server entry moves when the server says so.
    FriendMove(quill->index, 2);
    EXPECT_EQ(quill->listType, 1u);
    ASSERT_TRUE(Pump([&] { return quill->listType == 2; })) << m_auth.Error();
    EXPECT_EQ(Rec().Last(kUiFriendChanged).words[0], 1u); // the type before
    EXPECT_EQ(FriendIsIgnored(L"Quill Ashdown"), 1u);

    // A local entry moved to a server list goes at once and comes back with the answer.
    FriendAdd(L"Vess Tarn", L"Vess", 3);
    ASSERT_NE(FriendFindByName(L"Vess"), nullptr);
    const uint32_t vessSlot = FriendFindByName(L"Vess")->index;
    FriendMove(vessSlot, 1);
    EXPECT_EQ(FriendFindByName(L"Vess"), nullptr);
    EXPECT_EQ(FriendCountOfType(3), 0u);
    EXPECT_EQ(Rec().Last(kUiFriendRemoved).words[0], vessSlot);
    ASSERT_TRUE(Pump([] { return FriendFindByName(L"Vess") != nullptr; })) << m_auth.Error();
    EXPECT_EQ(FriendFindByName(L"Vess")->listType, 1u);

    // Removing a server entry waits for the server too.
    const uint32_t quillSlot = quill->index;
    FriendRemove(quillSlot);
    EXPECT_EQ(FriendGet(quillSlot), quill);
    ASSERT_TRUE(Pump([] { return FriendFindByName(L"Quill") == nullptr; })) << m_auth.Error();
    EXPECT_EQ(Rec().Last(kUiFriendRemoved).words[0], quillSlot);

    // The stop: status 0 to the server, the table emptied, the handler gone.
    SvcGameStop();
    m_started = false;
    EXPECT_EQ(FriendGetMyStatus(), kFriendStatusUnknown);
    EXPECT_EQ(FriendCountOfType(1), 0u);
    EXPECT_EQ(nettest::Hex(SentAfterOpening()), nettest::Hex(add + ignore + localToServer + remove + status));
    uint8_t notice[88] = {};
    notice[4] = 1;
    notice[48] = 'Z';
    ASSERT_EQ(GcPost(kGcEventFriend, 0, notice, sizeof notice), 1);
    ASSERT_TRUE(Pump([&] { return Count(kGcEventFriend) == 5; })) << Codes();
    EXPECT_EQ(FriendFindByName(L"Z"), nullptr);
}

} // namespace
