// The crash mail against the loopback gateway: the conversation, the message with its
// dot-stuffed body, success only after the gateway's final reply, and a bounded stop.
#include "Ed/EdError.h"
#include "Ed/EdErrorTesting.h"
#include "tests/peers/LoopbackPeer.h"
#include "tests/peers/MailGatewayPeer.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include "Os/OsWin.h"

#include <chrono>
#include <string>

namespace {

// Puts the mail settings for a gateway on this machine in place. The two recipients go in as one
// string split by "; ", so a test can tell the single addresses used in the conversation from the
// whole list shown in the To header.
void UseGateway(uint16_t port) {
    std::string server = "127.0.0.1:" + std::to_string(port);
    EdErrorSetMailConfig(server.c_str(), "test.example", "sender@test.example", "first@test.example; second@test.example");
}

// Runs one mail through to the end and compares it twice: rawData as it went over the wire, and
// Message() with the extra dots taken out again.
TEST(EdMail, TheGatewayReceivesTheWholeConversationAndADotStuffedBody) {
    MailGatewayPeer gateway;
    ASSERT_NE(gateway.Port(), 0);
    UseGateway(gateway.Port());
    EdErrorSetReplyAddress(L"player@home.example");
    // A line holding one dot ends an SMTP message, so the middle line would cut the mail short if
    // it went out unchanged. The last line has no line end, which shows that the block after the
    // report brings its own.
    const char* report = "*--> Crash <--*\r\n.leading dot\r\n.\r\n..two\r\nend";
    EXPECT_EQ(EdErrorTestMail(report, "it broke\r\n.again", true, 30000), 0u);
    ASSERT_TRUE(gateway.Wait());
    EXPECT_EQ(gateway.prefixByte, 0x08);
    ASSERT_EQ(gateway.commands.size(), 6u);
    EXPECT_EQ(gateway.commands[0], "helo test.example");
    EXPECT_EQ(gateway.commands[1], "mail from:<sender@test.example>");
    EXPECT_EQ(gateway.commands[2], "rcpt to:<first@test.example>");
    EXPECT_EQ(gateway.commands[3], "rcpt to:<second@test.example>");
    EXPECT_EQ(gateway.commands[4], "data");
    EXPECT_EQ(gateway.commands[5], "quit");
    // Every line that begins with a dot went out with one more.
    EXPECT_NE(gateway.rawData.find("\r\n..leading dot\r\n..\r\n...two\r\n"), std::string::npos) << gateway.rawData;
    // The player's notes are stuffed as well, not just the report.
    EXPECT_NE(gateway.rawData.find("\r\n..again\r\n"), std::string::npos) << gateway.rawData;
    std::string expected = std::string("From: sender@test.example <sender@test.example>\r\n") +
                           "To: first@test.example; second@test.example\r\n" +
                           "Subject: Error:Assertion EdTests.exe (Mail:42) (notes)\r\n" +
                           "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n" + report +
                           "\r\n*--> Email from <--*\r\nplayer@home.example\r\n\r\nUser notes:\r\nit broke\r\n.again\r\n\r\n";
    EXPECT_EQ(gateway.Message(), expected);
}

// Empty notes drop both the "(notes)" mark and the "User notes" block. Passing false puts the
// sender's address under "Email from", where the first test passes true and gets the reply address
// it set.
TEST(EdMail, WithoutNotesOrReplyTheSubjectAndBlockStayPlain) {
    MailGatewayPeer gateway;
    UseGateway(gateway.Port());
    EXPECT_EQ(EdErrorTestMail("report", "", false, 30000), 0u);
    ASSERT_TRUE(gateway.Wait());
    std::string m = gateway.Message();
    EXPECT_NE(m.find("Subject: Error:Assertion EdTests.exe (Mail:42)\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("*--> Email from <--*\r\nsender@test.example\r\n\r\n"), std::string::npos) << m;
    EXPECT_EQ(m.find("User notes"), std::string::npos) << m;
}

// The result is 0 only for a mail the gateway accepted; each failure here gives 1. Handing over
// the whole message is not enough to count as sent.
TEST(EdMail, NoFinalAcceptanceIsAFailure) {
    // A gateway that closes after the message, or refuses it, has not taken it.
    for (auto after : {MailGatewayPeer::AfterData::CloseEarly, MailGatewayPeer::AfterData::Reject}) {
        MailGatewayPeer gateway(after);
        UseGateway(gateway.Port());
        EXPECT_EQ(EdErrorTestMail("report", "", false, 30000), 1u) << static_cast<int>(after);
        EXPECT_TRUE(gateway.Wait());
    }
}

TEST(EdMail, NoGatewayIsAFailure) {
    UseGateway(LoopbackPeer::RefusedPort());
    EXPECT_EQ(EdErrorTestMail("report", "", false, 30000), 1u);
}

// The system completes the connection because the port is listening, so the sender is left waiting
// for a greeting that never comes and only the 300 ms limit can end it. The 10 second bound is
// loose on purpose, to leave room for a slow machine.
TEST(EdMail, ASilentGatewayIsStoppedAndJoinedAtTheDeadline) {
    LoopbackPeer silent; // listens, never accepts or answers
    ASSERT_TRUE(silent.Listen());
    UseGateway(silent.Port());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EdErrorTestMail("report", "", false, 300), 1u);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 10000);
}

// A failed assertion mails its report when the player sends it.
HV_CHILD_CASE(AssertAndMail) {
    // The gateway lives in the parent process, so its port arrives as decimal text in the child's
    // arguments. All mail settings must be made before the assertion, which ends the process.
    UseGateway(static_cast<uint16_t>(std::stoi(HvChildArgs())));
    EdErrorSetReplyAddress(L"player@home.example");
    EdErrorTestAutoSend("see the log", true);
    EdErrorAssertFailed("", "Engine\\Array", 87);
}

// The subject keeps only the part of the source after the backslash, "Array:87", while the report
// in the body still has "Engine\Array(87)".
TEST(EdMail, AFailedAssertionMailsItsReport) {
    MailGatewayPeer gateway;
    HvChildResult r = HvRunChildArgs("AssertAndMail", std::to_wstring(gateway.Port()));
    EXPECT_TRUE(HvChildAsserted(r, "Engine\\Array", 87));
    EXPECT_NE(r.output.find("Mail: sent"), std::string::npos) << r.output;
    ASSERT_TRUE(gateway.Wait());
    std::string m = gateway.Message();
    EXPECT_NE(m.find("Subject: Error:Assertion EdTests.exe (Array:87) (notes)\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("*--> Crash <--*\r\nAssertion: \r\nEngine\\Array(87)\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("Build: 36850\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("player@home.example\r\n\r\nUser notes:\r\nsee the log\r\n"), std::string::npos) << m;
}

} // namespace
