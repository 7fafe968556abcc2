// The login screen frame on the UI harness: the order of the steps after a login (validation
// notice, licence, matrix card, logged in) and the cancel paths, which log out. The account
// operations are replaced by a recorder; the dialogs' answers are their notifications.
#include "Engine/Frames/FrTest.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Mem.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActCtlChangeEmail.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActFrLogin.h"
#include "Os/OsKey.h"
#include "Text/TextApi.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiaccount_act_fr_login_test {

namespace {

// The operations count what the frame asks of them, while territory runs the other way: a test
// sets it and the frame reads it.
struct FrameCalls {
    uint32_t logouts = 0;
    std::vector<uint32_t> choices;
    int32_t territory = 2;
};
// The replacement lambdas capture nothing, so they reach the record through this one static
// object. It outlives each test, which is why SetUp puts a fresh one in its place.
FrameCalls& Rec() {
    static FrameCalls r;
    return r;
}

class ActFrLoginTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        PrSetFlag(45, 0);
        Rec() = FrameCalls{};
        UiTestHooks hooks{};
        hooks.installTerritory = [] { return int32_t(0); };
        UiTestSetHooks(&hooks);
        ActAccountCalls calls{};
        calls.logout = [] { ++Rec().logouts; };
        calls.sendLoginChoice = [](uint32_t v) {
            Rec().choices.push_back(v);
            return 0;
        };
        // The territory is read when the frame asks, so a test may change it between two frames
        // without installing the calls again.
        calls.loginTerritory = [] { return Rec().territory; };
        calls.cancelRequests = [](uint32_t) {};
        UiTestSetAccountCalls(&calls);
    }
    void TearDown() override {
        // The replacements come out in the reverse order of SetUp, while the harness is still up.
        UiTestSetAccountCalls(nullptr);
        UiTestSetHooks(nullptr);
        UiHarness::TearDown();
    }
    // One step runs before the frame is handed back, so tests look at it after its first update.
    // The caller destroys the frame when it makes several in a loop.
    FrameId Make() {
        const FrameId f = FrameCreate(Parent(), 0x80, 0, &ActFrLoginProc, 0, nullptr);
        FrameSetRect(f, FramePoint{0, 0}, FrameSize{800, 600});
        Step(0.016f);
        return f;
    }
    // The kinds are offsets from the first dialog's child id. The result is 0 while that dialog is
    // not open, and the tests use this to tell which step the frame has reached.
    static FrameId Child(FrameId f, uint32_t kind) { return FrameGetChild(f, kActFrLoginFirstDialog + kind); }
    // The login dialog reports a successful login.
    void LoggedIn(FrameId f, uint8_t accepted, uint32_t validation, bool matrix = false, uint32_t cell = 5) {
        // Everything not set below stays zero, so nothing of an earlier login in the same test
        // carries over into this one.
        MemZero(&m_reply, sizeof m_reply);
        m_reply.byteField = accepted;
        m_reply.has34 = matrix ? 1 : 0;
        // Only the first cell varies. The other two stay valid, so a refusal can come from the
        // first alone.
        const uint32_t cells[3] = {cell, 1, 2};
        std::memcpy(m_reply.block34, cells, sizeof cells);
        m_done = ActLoginDone{&m_reply, validation};
        FrameNotify(Child(f, kLoginKindLogin), 6, reinterpret_cast<intptr_t>(&m_done), 0);
    }
    // The notification passes the address of m_done, which in turn points at m_reply. As members
    // both outlive the call, and they hold their values until the next LoggedIn.
    GcLoginResult m_reply;
    ActLoginDone m_done{};
    PrefsOnTempFile m_prefs;
};

TEST_F(ActFrLoginTest, LicenceAskedOnlyForANewVersion) {
    struct Case {
        int32_t territory;
        uint8_t accepted;
        bool asked;
    };
    // Row 2 asks for version 23, row 4 for none; -1: territory unknown.
    for (const Case& c : {Case{2, 0, true}, Case{2, 23, false}, Case{4, 0, false}, Case{-1, 0, false}, Case{9, 0, false}}) {
        Rec().territory = c.territory;
        const FrameId f = Make();
        ASSERT_NE(Child(f, kLoginKindLogin), 0u);
        EXPECT_EQ(Models(FrameGetChildByName(f, L"BottomBar"), 1).size(), 1u);
        EXPECT_NE(FrameGetChildByName(f, L"OptionsBtn"), 0u);
        EXPECT_NE(FrameGetChildByName(f, L"HideUi"), 0u);
        ClearNotices();
        LoggedIn(f, c.accepted, 0);
        EXPECT_EQ(Child(f, kLoginKindEula) != 0, c.asked) << c.territory << " " << int(c.accepted);
        // Notification 6 of the frame itself means that the login is complete. It comes at once
        // when no licence is due and is held back while the licence is open.
        EXPECT_EQ(NoticesOf(6, f).size(), c.asked ? 0u : 1u) << c.territory;
        if (c.asked) {
            EXPECT_FALSE(FrameIsShown(Child(f, kLoginKindLogin)));
            // The licence dialog's 6 carries the accepted version. The frame passes that number to
            // sendLoginChoice, closes the dialog and only then counts as logged in.
            FrameNotify(Child(f, kLoginKindEula), 6, 23, 0);
            EXPECT_EQ(Rec().choices, std::vector<uint32_t>{23u});
            EXPECT_EQ(Child(f, kLoginKindEula), 0u);
            EXPECT_EQ(NoticesOf(6, f).size(), 1u);
        }
        FrameDestroy(f);
        // The recorder lasts through the whole loop, so a further row that asks would otherwise
        // compare against the choices of the rows before it.
        Rec().choices.clear();
    }
}

TEST_F(ActFrLoginTest, LogoByLanguage) {
    // The user's language also chooses: the table holds for a user language other than Chinese.
    if (OsGetUserLanguage() == 6 || OsGetUserLanguage() == 7) GTEST_SKIP() << "Chinese user language";
    struct Case {
        uint32_t language;
        float height;
    };
    for (const Case& c : {Case{0, 128}, Case{6, 256}, Case{7, 256}}) {
        // The language is set before the frame is made, so each pass checks a frame built under
        // its own language.
        TextSetLanguage(c.language);
        const FrameId f = Make();
        const auto logo = Models(f, 7);
        ASSERT_EQ(logo.size(), 1u) << c.language;
        EXPECT_FLOAT_EQ(logo[0].rect.x2 - logo[0].rect.x1, 512.0f) << c.language;
        EXPECT_FLOAT_EQ(logo[0].rect.y2 - logo[0].rect.y1, c.height) << c.language;
        FrameDestroy(f);
    }
    TextSetLanguage(0);
}

TEST_F(ActFrLoginTest, ValidationNoticeComesBeforeTheLicence) {
    Rec().territory = 2;
    const FrameId f = Make();
    // Both steps are due here: validation state 3 calls for the notice, and accepted version 0 in
    // territory 2 calls for the licence. Only the notice may open at first.
    LoggedIn(f, 0, 3);
    ASSERT_NE(Child(f, kLoginKindValidation), 0u);
    EXPECT_EQ(Child(f, kLoginKindEula), 0u);
    // The notice answers in three ways: 8 goes on with the login, 7 cancels it, and 6 leads to the
    // change of address.
    FrameNotify(Child(f, kLoginKindValidation), 8, 0, 0);
    EXPECT_EQ(Child(f, kLoginKindValidation), 0u);
    EXPECT_NE(Child(f, kLoginKindEula), 0u);
}

TEST_F(ActFrLoginTest, CancelsAfterALoginLogOut) {
    Rec().territory = 2;
    const FrameId f = Make();
    LoggedIn(f, 0, 0);
    FrameNotify(Child(f, kLoginKindEula), 7, 0, 0);
    EXPECT_EQ(Rec().logouts, 1u);
    EXPECT_EQ(Child(f, kLoginKindEula), 0u);
    EXPECT_TRUE(FrameIsShown(Child(f, kLoginKindLogin)));
    // The same frame takes a second login, so the first cancel must have left it ready for use.
    // The logout count runs on from 1 to 2.
    LoggedIn(f, 0, 2);
    FrameNotify(Child(f, kLoginKindValidation), 7, 0, 0);
    EXPECT_EQ(Rec().logouts, 2u);
    EXPECT_TRUE(FrameIsShown(Child(f, kLoginKindLogin)));
}

TEST_F(ActFrLoginTest, SecondFactorDialogClosedByTheLogin) {
    // Territory 4 asks for no licence, so once the second-factor dialog is closed nothing stands
    // between the reply and the frame's own notification 6.
    Rec().territory = 4;
    const FrameId f = Make();
    // Notification 10 of the login dialog asks for a second factor, and its value 4 is the kind of
    // code.
    FrameNotify(Child(f, kLoginKindLogin), 10, 4, 0);
    ASSERT_NE(Child(f, kLoginKindSecondFactor), 0u);
    ClearNotices();
    LoggedIn(f, 0, 0);
    EXPECT_EQ(Child(f, kLoginKindSecondFactor), 0u);
    EXPECT_EQ(NoticesOf(6, f).size(), 1u);
}

TEST_F(ActFrLoginTest, MatrixChallengeNeverSkipped) {
    // A challenge opens the dialog and the login waits for its answer; a cell index out of range
    // refuses the login.
    struct Case {
        uint32_t cell;
        bool refused;
    };
    // The valid cells are 0 to 80, so 80 and 81 test both sides of the limit. 0xFFFFFFFF would be
    // -1 in a signed comparison and pass as below the limit, so the index must be checked as
    // unsigned.
    for (const Case& c : {Case{5, false}, Case{80, false}, Case{81, true}, Case{0xFFFFFFFFu, true}}) {
        Rec().territory = 4;
        Rec().logouts = 0;
        const FrameId f = Make();
        ClearNotices();
        LoggedIn(f, 0, 0, true, c.cell);
        // This holds for both outcomes: a valid challenge is still waiting for its answer, and a
        // refused one has logged out and gone back to the login dialog.
        EXPECT_TRUE(NoticesOf(6, f).empty()) << c.cell;
        EXPECT_EQ(Rec().logouts, c.refused ? 1u : 0u) << c.cell;
        EXPECT_EQ(FrameIsShown(Child(f, kLoginKindLogin)) != 0, c.refused) << c.cell;
        EXPECT_EQ(Child(f, kLoginKindMatrixCard) != 0, !c.refused) << c.cell;
        FrameDestroy(f);
    }
}

TEST_F(ActFrLoginTest, ChangedAddressLogsOutAndTellsBothAddresses) {
    const FrameId f = Make();
    const FrameId bar = FrameGetChild(f, kActFrLoginChildBar);
    ASSERT_NE(bar, 0u);
    LoggedIn(f, 0, 2);
    // The notice's 6 replaces it with the address dialog, whose own 6 then carries a pointer to
    // both addresses.
    FrameNotify(Child(f, kLoginKindValidation), 6, 0, 0);
    ASSERT_NE(Child(f, kLoginKindChangeEmail), 0u);
    ActEmailChanged changed{};
    std::wcscpy(changed.oldEmail, L"old@example.invalid");
    std::wcscpy(changed.newEmail, L"new@example.invalid");
    const uint32_t logouts = Rec().logouts;
    FrameNotify(Child(f, kLoginKindChangeEmail), 6, reinterpret_cast<intptr_t>(&changed), 0);
    EXPECT_EQ(Child(f, kLoginKindChangeEmail), 0u);
    EXPECT_EQ(Rec().logouts, logouts + 1);
    EXPECT_TRUE(FrameIsShown(Child(f, kLoginKindLogin)));
    // The message box stands beside the bar, which keeps its place among the children.
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(f, kActFrLoginChildBar), bar);
}

TEST_F(ActFrLoginTest, AnnouncementsBesideTheLoginDialogOnly) {
    const FrameId f = Make();
    const FrameId motd = FrameGetChild(f, kActFrLoginChildMotd);
    ASSERT_NE(motd, 0u);
    EXPECT_TRUE(FrameIsShown(motd));
    // Another dialog hides the panel with the login dialog; back to login shows it again.
    LoggedIn(f, 0, 3);
    ASSERT_NE(Child(f, kLoginKindValidation), 0u);
    EXPECT_FALSE(FrameIsShown(motd));
    // Cancelling the notice brings the login dialog back, and the panel must follow it.
    FrameNotify(Child(f, kLoginKindValidation), 7, 0, 0);
    EXPECT_TRUE(FrameIsShown(motd));
    // The announcements file's arrival makes a missing panel.
    FrameDestroy(motd);
    PostEvent(51, 0, {});
    Step(0.016f);
    EXPECT_NE(FrameGetChild(f, kActFrLoginChildMotd), 0u);
}

// The form places the announcements panel where it names it, as every other child.
TEST_F(ActFrLoginTest, TheFormPlacesTheAnnouncements) {
    // This is the size Make gives the frame, so the form's numbers can be compared with the result
    // directly.
    const uint32_t size[2] = {800, 600};
    const FrameFormControlDef motd{kActFrLoginChildMotd, 24, 30, 380, 440, kFormAnchorLeft | kFormAnchorTop, 0, 0};
    // The form data is registered on the parent under the frame's form name, and before Make, so
    // that it is there when the frame is built.
    FrameSetFormData(Parent(), L"ActFrLogin", size, 1, &motd);
    const FrameId f = Make();
    Step(0.016f);
    const FrameRect c = FrameGetClientRect(f);
    const FrameRect r = FrameGetFrameRect(FrameGetChild(f, kActFrLoginChildMotd));
    EXPECT_FLOAT_EQ(r.x1 - c.x1, 24.0f);
    // Y grows upwards, so y2 is the top edge. In a client area 600 high the panel's top lies at
    // 570 and its bottom at 570 - 440 = 130.
    EXPECT_FLOAT_EQ(c.y2 - r.y2, 30.0f) << "30 below the top";
    EXPECT_FLOAT_EQ(r.x2 - r.x1, 380.0f);
    EXPECT_FLOAT_EQ(r.y2 - r.y1, 440.0f);
}

} // namespace

namespace {

// The two sources of the territory. A greetingStatus of 0 means the server's greeting has arrived
// and its value counts; with -1 the frame has only the guess from the locale, where -1 stands for
// unknown.
struct Territories {
    int32_t localeGuess = -1;
    int greetingStatus = -1;
    uint32_t greeting = 0;
};
Territories& Terr() {
    static Territories t;
    return t;
}

class ActFrLoginRatingTest : public ActFrLoginTest {
public:
    void SetUp() override {
        // The base fixture installs its own calls first and the table below then takes their
        // place. Logouts are therefore not counted in these tests, and the inherited TearDown
        // removes this table too.
        ActFrLoginTest::SetUp();
        Terr() = Territories{};
        ActAccountCalls calls{};
        calls.defaultTerritory = [] { return Terr().localeGuess; };
        calls.serverGreeting = [](uint32_t* v) {
            *v = Terr().greeting;
            return Terr().greetingStatus;
        };
        calls.logout = [] {};
        UiTestSetAccountCalls(&calls);
    }
    // Delivers the territory as the greeting event does, as four raw bytes. Terr() is left alone,
    // so the event and the polled greeting can disagree.
    void Territory(int32_t value) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        PostEvent(kGcEventGreeting, 0, bytes);
    }
};

TEST_F(ActFrLoginRatingTest, KoreanLocaleShowsTheRatingUntilTheServerSaysOtherwise) {
    struct Case {
        int32_t locale;
        int status;
        uint32_t greeting;
        bool shown;
    };
    // Territory 1 shows the rating. The last two rows set the sources against each other: greeting
    // 1 shows it despite locale 0, and greeting 2 hides it despite locale 1.
    for (const Case& c : {Case{1, -1, 0, true}, Case{0, -1, 0, false}, Case{-1, -1, 0, false}, Case{0, 0, 1, true},
                          Case{1, 0, 2, false}}) {
        Terr() = Territories{c.locale, c.status, c.greeting};
        const FrameId f = Make();
        EXPECT_EQ(FrameGetChild(f, kActFrLoginChildRating) != 0, c.shown) << c.locale << " " << c.greeting;
        EXPECT_EQ(FrameGetChild(f, kActFrLoginChildRatingText) != 0, c.shown) << c.locale;
        FrameDestroy(f);
    }
    Terr() = Territories{1, -1, 0};
    const FrameId f = Make();
    const FrameId rating = FrameGetChild(f, kActFrLoginChildRating);
    ASSERT_NE(rating, 0u);
    Territory(1); // already shown: not rebuilt
    // An unchanged id shows that the control was kept and not destroyed and made again.
    EXPECT_EQ(FrameGetChild(f, kActFrLoginChildRating), rating);
    // Terr() still reports no greeting and locale 1, which would keep the rating, so the frame has
    // to take the 2 from the event's own bytes.
    Territory(2);
    EXPECT_EQ(FrameGetChild(f, kActFrLoginChildRating), 0u);
    EXPECT_EQ(FrameGetChild(f, kActFrLoginChildRatingReason), 0u);
}

TEST_F(ActFrLoginRatingTest, ReasonShowsItsPartOfTheTextureInsideAFrame) {
    Terr() = Territories{1, -1, 0};
    const FrameId f = Make();
    const FrameId reason = FrameGetChild(f, kActFrLoginChildRatingReason);
    ASSERT_NE(reason, 0u);
    FrameSetRect(reason, FramePoint{20, 20}, FrameSize{120, 90});
    Step(0.016f);
    const FrameMargins m = FrameGetMargins(reason);
    // The margins count inwards from the frame rectangle and the border reaches outwards from it.
    // From the border's outer edge to the content it is 9 + 3 = 12 at the sides, 10 + 5 = 15 below
    // and 3 + 12 = 15 above.
    EXPECT_EQ(m.left, 9.0f);
    EXPECT_EQ(m.bottom, 10.0f);
    EXPECT_EQ(m.right, 9.0f);
    EXPECT_EQ(m.top, 3.0f);
    // The image: u from 0 to 167/256 of the whole height.
    bool image = false;
    // Layer 0 holds the border, so the search starts at 1. The image may lie on any layer up to 7.
    for (uint32_t layer = 1; layer < 8; ++layer)
        for (const UiModel& model : Models(reason, layer))
            if (model.u1 == 0.0f && std::abs(model.u2 - 167.0f / 256.0f) < 1e-4f) image = true;
    EXPECT_TRUE(image);
    // The frame on layer 0 reaches 3 past each side, 5 below and 12 above the frame rectangle.
    const auto border = Models(reason, 0);
    // With no models the bounds below would keep their starting values and the sizes would mean
    // nothing.
    ASSERT_FALSE(border.empty());
    // The bounds start inside out, so the first model sets all four. The border may consist of
    // several models, and their union is what gets measured.
    float x1 = 1e9f, y1 = 1e9f, x2 = -1e9f, y2 = -1e9f;
    for (const UiModel& model : border) {
        x1 = std::min(x1, model.rect.x1);
        y1 = std::min(y1, model.rect.y1);
        x2 = std::max(x2, model.rect.x2);
        y2 = std::max(y2, model.rect.y2);
    }
    EXPECT_FLOAT_EQ(x2 - x1, 120.0f + 6.0f);
    // 5 below and 12 above add 17 to the height of 90, which makes 107; the width gains 3 on each
    // side and comes to 126.
    EXPECT_FLOAT_EQ(y2 - y1, 90.0f + 17.0f);
}

} // namespace

} // namespace uiaccount_act_fr_login_test
