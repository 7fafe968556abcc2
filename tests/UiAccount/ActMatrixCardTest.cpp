// The matrix-card dialog: the grid's headings and the three marks in the order of the challenge,
// the grid's row layout, the code typed only through the keypad (31 digits at most, OK enabled
// only while a digit is there) and the dialog's answers; then the dialog inside the login frame:
// the code sent, the dialog disabled until the answer, a wrong answer keeps it open.
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/Account/ActMatrixCard.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiaccount_act_matrix_card_test {

namespace {

// Drives the matrix-card dialog through frame messages and notices, first on its own and then
// inside the login frame. The fixture here builds the dialog from three challenge indexes and
// offers static helpers that walk the child frames to a cell, the code field or a keypad button;
// the login tests borrow those helpers. There the account calls are replaced by recorders, a
// made-up login result opens the challenge, and a posted event plays the server's answer. The
// recorded calls live in a static record, so SetUp clears it before each test.
class ActMatrixCardTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n"
               "24 Cancel\n"
               "31 OK\n"
               "58760 Enter the numbers of the marked cells\n"
               "58761 Code\n"
               "61655 Clear\n";
    }
    FrameId Make(const uint32_t challenge[3]) {
        // The dialog is given a pointer, so the challenge is first copied into the fixture, where
        // it outlives the caller's array.
        std::memcpy(m_challenge, challenge, sizeof m_challenge);
        const FrameId d = FrameCreate(Parent(), 0, 12, &ActMatrixCardDialogProc, reinterpret_cast<intptr_t>(m_challenge),
                                      nullptr);
        FrameSetRect(d, FramePoint{10, 10}, FrameSize{520, 420});
        Step(0.016f);
        return d;
    }
    static FrameId Cell(FrameId dialog, uint32_t id) {
        // The grid's child 0 holds the cells. A cell's id has the row as its tens and the column
        // as its units, so 55 is row 5, column 5.
        return FrameGetChild(FrameGetChild(FrameGetChild(dialog, kMatrixCardChildGrid), 0), id);
    }
    static uint32_t State(FrameId cell) {
        // This start value stays if the cell does not answer, which keeps an unanswered message
        // from passing as state 0.
        uint32_t state = 99;
        FrameSend(cell, kMatrixCardCellMsgState, 0, reinterpret_cast<intptr_t>(&state));
        return state;
    }
    static std::wstring Label(FrameId cell) {
        Array<wchar_t> text;
        CtlTextGetText(FrameGetChild(cell, 0), &text);
        return text.Count() ? std::wstring(text.Data()) : std::wstring();
    }
    static std::wstring Code(FrameId dialog) {
        wchar_t code[64] = {};
        CtlEditGetText(FrameGetChild(dialog, kMatrixCardChildCode), 64, code);
        return code;
    }
    static bool OkEnabled(FrameId dialog) { return FrameIsEnabled(FrameGetChild(dialog, kMatrixCardChildOk)) != 0; }
    static void Digit(FrameId dialog, uint32_t d) {
        // Notice 6 is a button's click. Sent from the digit's own frame it needs no mouse
        // position, so the shuffled layout does not matter: the child id is the digit itself.
        FrameNotify(FrameGetChild(FrameGetChild(dialog, kMatrixCardChildKeypad), d), 6, 0, 0);
    }
    static void Clear(FrameId dialog) {
        FrameNotify(FrameGetChild(FrameGetChild(dialog, kMatrixCardChildKeypad), kMatrixKeypadChildClear), 6, 0, 0);
    }
    uint32_t m_challenge[3] = {};
};

TEST_F(ActMatrixCardTest, HeadingsAndMarksInTheOrderOfTheChallenge) {
    struct Case {
        uint32_t challenge[3];
        uint32_t cells[3]; // grid ids carrying 1, 2 and 3
    };
    // An index counts the 9 by 9 inner cells row by row, and the id steps over the heading row and
    // column: index 40 is row 4, column 4 from zero, so its id is 10 * 5 + 5 = 55. Index 8 ends
    // the first row at 19 and index 9 starts the second at 21.
    for (const Case& c : {Case{{0, 80, 40}, {11, 99, 55}}, Case{{8, 72, 9}, {19, 91, 21}}}) {
        const FrameId d = Make(c.challenge);
        for (uint32_t j = 0; j < 3; ++j) {
            const FrameId cell = Cell(d, c.cells[j]);
            ASSERT_NE(cell, 0u) << c.cells[j];
            EXPECT_EQ(State(cell), uint32_t(kMatrixCardCellChallenged)) << c.cells[j];
            EXPECT_EQ(Label(cell), std::wstring(1, wchar_t(L'1' + j))) << c.cells[j];
        }
        // Ids 10 to 90 are the left column with the digits 1 to 9; ids 1 to 9 are the top row with
        // the letters A to I.
        for (uint32_t k = 1; k < 10; ++k) {
            EXPECT_EQ(State(Cell(d, 10 * k)), uint32_t(kMatrixCardCellHeading)) << k;
            EXPECT_EQ(Label(Cell(d, 10 * k)), std::wstring(1, wchar_t(L'0' + k)));
            EXPECT_EQ(State(Cell(d, k)), uint32_t(kMatrixCardCellHeading)) << k;
            EXPECT_EQ(Label(Cell(d, k)), std::wstring(1, wchar_t(L'A' + k - 1)));
        }
        EXPECT_EQ(State(Cell(d, 0)), uint32_t(kMatrixCardCellPlain));
        EXPECT_EQ(State(Cell(d, 12)), uint32_t(kMatrixCardCellPlain));
        // The next pass makes a dialog with the same parent and the same id 12, so this one has to
        // go first.
        FrameDestroy(d);
    }
    EXPECT_EQ(ActMatrixCardCellId(0), 11u);
    EXPECT_EQ(ActMatrixCardCellId(80), 99u);
    EXPECT_EQ(ActMatrixCardCellId(9), 21u);
}

TEST_F(ActMatrixCardTest, GridRowsRunFromTheTopTenALine) {
    const uint32_t challenge[3] = {0, 1, 2};
    const FrameId d = Make(challenge);
    const FrameId grid = FrameGetChild(d, kMatrixCardChildGrid);
    FrameSetRect(grid, FramePoint{0, 0}, FrameSize{200, 100});
    Step(0.016f);
    const FrameRect g = FrameGetFrameRect(grid);
    struct Case {
        uint32_t id;
        float x1, y2; // from the grid's x1 and y2 edges
    };
    // Ten columns over 200 and ten rows over 100 make cells of 20 by 10. Distances down are taken
    // from y2 because y grows upwards: id 99 sits 9 * 20 = 180 from the left and 9 * 10 = 90 below
    // the top.
    for (const Case& c : {Case{0, 0, 0}, Case{9, 180, 0}, Case{10, 0, 10}, Case{99, 180, 90}}) {
        const FrameRect r = FrameGetFrameRect(Cell(d, c.id));
        EXPECT_FLOAT_EQ(r.x1 - g.x1, c.x1) << c.id;
        EXPECT_FLOAT_EQ(g.y2 - r.y2, c.y2) << c.id;
        EXPECT_FLOAT_EQ(r.x2 - r.x1, 20.0f) << c.id;
        EXPECT_FLOAT_EQ(r.y2 - r.y1, 10.0f) << c.id;
    }
    // An empty list places nothing.
    Array<FrameId> none;
    const FrameSize size{100, 100};
    ActMatrixCardGridLayout(&none, &size);
}

TEST_F(ActMatrixCardTest, CellsDrawTheirTintUnderTheSharedBackground) {
    const uint32_t challenge[3] = {0, 1, 2};
    const FrameId d = Make(challenge);
    struct Case {
        uint32_t id;
        Color32 tint; // 0: none
    };
    Step(0.016f);
    // One cell of each sort: the blank corner, a column heading, a challenged cell (index 0 is id
    // 11) and a plain one. The heading and the challenged cell have a tint model on layer 0; the
    // background on layer 1 is there for all four.
    for (const Case& c : {Case{0, 0}, Case{5, 0x7F0000FFu}, Case{11, 0x7F00FF00u}, Case{33, 0}}) {
        const FrameId cell = Cell(d, c.id);
        const FrameRect r = FrameGetFrameRect(cell);
        EXPECT_GT(r.x2 - r.x1, 10.0f) << c.id;
        const auto tint = Models(cell, 0);
        if (c.tint) {
            ASSERT_EQ(tint.size(), 1u) << c.id;
            EXPECT_EQ(tint[0].texel, c.tint) << c.id;
        } else {
            EXPECT_TRUE(tint.empty()) << c.id;
        }
        const auto back = Models(cell, 1);
        ASSERT_EQ(back.size(), 1u) << c.id;
        EXPECT_EQ(back[0].u1, 0.0f);
        EXPECT_EQ(back[0].u2, 1.0f);
    }
}

TEST_F(ActMatrixCardTest, CodeOnlyFromTheKeypadAtMostThirtyOneDigits) {
    const uint32_t challenge[3] = {3, 4, 5};
    const FrameId d = Make(challenge);
    EXPECT_FALSE(OkEnabled(d));
    // Typed keys do not reach the field.
    FrameSetFocus(FrameGetChild(d, kMatrixCardChildCode));
    TypeText(L"57");
    EXPECT_EQ(Code(d), L"");
    EXPECT_FALSE(OkEnabled(d));
    Digit(d, 4);
    Digit(d, 0);
    EXPECT_EQ(Code(d), L"40");
    EXPECT_TRUE(OkEnabled(d));
    Clear(d);
    EXPECT_EQ(Code(d), L"");
    EXPECT_FALSE(OkEnabled(d));
    std::wstring expected;
    // Thirty-two presses against a limit of 31: the last one, digit 1 at i = 31, must be dropped,
    // so the expected text ends with the 0 of i = 30.
    for (uint32_t i = 0; i < 32; ++i) {
        Digit(d, i % 10);
        if (i < 31) expected += wchar_t(L'0' + i % 10);
    }
    EXPECT_EQ(Code(d), expected);
    // Cancel and OK.
    ClearNotices();
    // The dialog reports with codes of its own: 6 for cancel and 7 for OK. Afterwards the field is
    // empty and OK is disabled again.
    FrameNotify(FrameGetChild(d, kMatrixCardChildCancel), 6, 0, 0);
    EXPECT_EQ(NoticesOf(6, d).size(), 1u);
    FrameNotify(FrameGetChild(d, kMatrixCardChildOk), 6, 0, 0);
    EXPECT_EQ(NoticesOf(7, d).size(), 1u);
    EXPECT_EQ(Code(d), L"");
    EXPECT_FALSE(OkEnabled(d));
}

// ---- Inside the login frame ----

struct CardCalls {
    std::vector<std::wstring> codes;
    uint32_t logouts = 0;
};
CardCalls& Card() {
    static CardCalls r;
    return r;
}

class ActMatrixCardLoginTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        Card() = CardCalls{};
        UiTestHooks hooks{};
        hooks.installTerritory = [] { return int32_t(0); };
        UiTestSetHooks(&hooks);
        ActAccountCalls calls{};
        calls.logout = [] { ++Card().logouts; };
        calls.loginTerritory = [] { return int32_t(-1); };
        calls.cancelRequests = [](uint32_t) {};
        // A string cannot be built from a null pointer, so null is recorded as a readable text
        // that a failed comparison will show.
        calls.sendAccountCode = [](const wchar_t* code) { Card().codes.emplace_back(code ? code : L"(null)"); };
        UiTestSetAccountCalls(&calls);
    }
    void TearDown() override {
        UiTestSetAccountCalls(nullptr);
        UiTestSetHooks(nullptr);
        UiHarness::TearDown();
    }
    // A dialog's child id is the first dialog's id plus its kind; the result is 0 while that
    // dialog is not open.
    static FrameId Kind(FrameId f, uint32_t kind) { return FrameGetChild(f, kActFrLoginFirstDialog + kind); }
    // The payload is the bare 4-byte result: 0 accepts the code, while the 5 in the test below
    // refuses it.
    void Answer(int32_t result) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &result, 4);
        PostEvent(kGcEventAccountCode, 0, bytes);
    }
    PrefsOnTempFile m_prefs;
};

TEST_F(ActMatrixCardLoginTest, CodeSentDialogWaitsAWrongAnswerKeepsItOpen) {
    const FrameId f = FrameCreate(Parent(), 0x80, 0, &ActFrLoginProc, 0, nullptr);
    FrameSetRect(f, FramePoint{0, 0}, FrameSize{800, 600});
    Step(0.016f);
    GcLoginResult reply;
    MemZero(&reply, sizeof reply);
    reply.has34 = 1;
    // Index 80 becomes cell 99, 0 becomes 11, and 13 (row 1, column 4 from zero) becomes 25.
    const uint32_t cells[3] = {80, 0, 13};
    std::memcpy(reply.block34, cells, sizeof cells);
    ActLoginDone done{&reply, 0};
    ClearNotices();
    FrameNotify(Kind(f, kLoginKindLogin), 6, reinterpret_cast<intptr_t>(&done), 0);
    Step(0.016f);
    const FrameId card = Kind(f, kLoginKindMatrixCard);
    ASSERT_NE(card, 0u);
    EXPECT_FALSE(FrameIsShown(Kind(f, kLoginKindLogin)));
    EXPECT_EQ(ActMatrixCardTest::State(ActMatrixCardTest::Cell(card, 99)), uint32_t(kMatrixCardCellChallenged));
    EXPECT_EQ(ActMatrixCardTest::State(ActMatrixCardTest::Cell(card, 25)), uint32_t(kMatrixCardCellChallenged));
    ActMatrixCardTest::Digit(card, 7);
    ActMatrixCardTest::Digit(card, 2);
    FrameNotify(FrameGetChild(card, kMatrixCardChildOk), 6, 0, 0);
    ASSERT_EQ(Card().codes.size(), 1u);
    EXPECT_EQ(Card().codes[0], L"72");
    EXPECT_FALSE(FrameIsEnabled(card));
    // A wrong answer: the error dialog, the challenge open and enabled with an empty field.
    Answer(5);
    EXPECT_NE(FrameGetChild(f, kActFrLoginChildError), 0u);
    ASSERT_EQ(Kind(f, kLoginKindMatrixCard), card);
    EXPECT_TRUE(FrameIsEnabled(card));
    EXPECT_EQ(ActMatrixCardTest::Code(card), L"");
    // Notice 6 from the login frame means that the login is complete, and a refused code must not
    // bring it.
    EXPECT_TRUE(NoticesOf(6, f).empty());
    // The right one completes the login.
    Answer(0);
    EXPECT_EQ(Kind(f, kLoginKindMatrixCard), 0u);
    EXPECT_EQ(NoticesOf(6, f).size(), 1u);
    EXPECT_EQ(Card().logouts, 0u);
}

TEST_F(ActMatrixCardLoginTest, AnswerWithoutAChallengeCompletesNothing) {
    const FrameId f = FrameCreate(Parent(), 0x80, 0, &ActFrLoginProc, 0, nullptr);
    Step(0.016f);
    ClearNotices();
    // Before any login, and after a cancelled challenge: neither logs in nor shows an error.
    Answer(0);
    Answer(7);
    GcLoginResult reply;
    MemZero(&reply, sizeof reply);
    reply.has34 = 1;
    ActLoginDone done{&reply, 0};
    FrameNotify(Kind(f, kLoginKindLogin), 6, reinterpret_cast<intptr_t>(&done), 0);
    FrameNotify(FrameGetChild(Kind(f, kLoginKindMatrixCard), kMatrixCardChildCancel), 6, 0, 0);
    Answer(0);
    EXPECT_TRUE(NoticesOf(6, f).empty());
    EXPECT_EQ(FrameGetChild(f, kActFrLoginChildError), 0u);
    // One line for each answer: two before a login and one after the cancel.
    EXPECT_EQ(LogCount(L"matrix-card answer without a challenge"), 3u);
}

TEST_F(ActMatrixCardLoginTest, CancelLogsOut) {
    const FrameId f = FrameCreate(Parent(), 0x80, 0, &ActFrLoginProc, 0, nullptr);
    Step(0.016f);
    GcLoginResult reply;
    MemZero(&reply, sizeof reply);
    reply.has34 = 1;
    ActLoginDone done{&reply, 0};
    FrameNotify(Kind(f, kLoginKindLogin), 6, reinterpret_cast<intptr_t>(&done), 0);
    const FrameId card = Kind(f, kLoginKindMatrixCard);
    ASSERT_NE(card, 0u);
    // Cancel takes full effect within this call, with no Step after it: the card is gone, the
    // account is logged out once and the login dialog is shown again.
    FrameNotify(FrameGetChild(card, kMatrixCardChildCancel), 6, 0, 0);
    EXPECT_EQ(Kind(f, kLoginKindMatrixCard), 0u);
    EXPECT_EQ(Card().logouts, 1u);
    EXPECT_TRUE(FrameIsShown(Kind(f, kLoginKindLogin)));
}

} // namespace

} // namespace uiaccount_act_matrix_card_test
