// The unlock pages' controls: the features summary nests its entries in the account's feature
// types from 4 down to 0 and highlights the entry of its kind; the reward points line shows the
// counter in points mode and turns red at 0, and otherwise says whether a feature makes the
// unlock free; the profession button keeps a profession and draws its cell.
#include "tests/UiVendor/VendorFeed.h"
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlText.h"
#include "Ui/Vendor/VnAccountUnlock.h"
#include "Ui/Vendor/VnUnlockItem.h"

#include <gtest/gtest.h>

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_account_unlock_test {

namespace {

class VnAccountUnlockTest : public UiHarness {
public:
    void TearDown() override {
        // Covers each feature id the tests set, so a test that stops early leaves nothing for the
        // next one. It runs before the harness is torn down because Feature needs the account
        // context.
        for (uint32_t id : {2u, 3u, 4u, 5u, 36u, 44u, 45u}) vendorfeed::Feature(id, 0);
        vendorfeed::Points(kVnRewardCounter, 0);
        UiHarness::TearDown();
    }
    // The expected entry for one feature type: text 1065 with the feature's total as its number
    // and the coded text 3 as its nested text.
    static std::wstring Entry(uint32_t count) {
        const std::wstring none = TextEncode(3);
        return TextEncodeParams(1065, 1u, count, 10u, none.c_str(), 0u);
    }
    // Message 70 fills the array passed in the second parameter. An array left empty gives an
    // empty string instead of a read through its data.
    static std::wstring Coded(FrameId text) {
        Array<wchar_t> out;
        FrameSend(text, 70, 0, reinterpret_cast<intptr_t>(&out));
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    // Returns 0 if the control writes nothing, which matches neither of the colours the tests
    // expect.
    static uint32_t Colour(FrameId text) {
        uint32_t colour = 0;
        FrameSend(text, 71, 0, reinterpret_cast<intptr_t>(&colour));
        return colour;
    }
};

TEST_F(VnAccountUnlockTest, TheSummaryNestsTheFeatureTypesFromFourDown) {
    vendorfeed::Feature(45, 1); // type 4
    vendorfeed::Feature(4, 2);  // type 2
    vendorfeed::Feature(5, 3);  // type 0
    const std::wstring e4 = Entry(1), e2 = Entry(2), e0 = Entry(3);
    // The expected text is built from the inside out. With three entries, 1069 joins the last two
    // (types 2 and 0), 1068 puts type 4 in front of that pair, and 1066 wraps the whole sentence.
    const std::wstring inner = TextEncodeParams(1069, 10u, e2.c_str(), 11u, e0.c_str(), 0u);
    const std::wstring sentence = TextEncodeParams(1068, 10u, e4.c_str(), 11u, inner.c_str(), 0u);
    const std::wstring want = TextEncodeParams(1066, 10u, sentence.c_str(), 0u);
    EXPECT_EQ(std::wstring(VnFeaturesSummaryText(kVnRewardKindNone)), want);

    // Two entries are joined by text 1067; the kind's own type is highlighted.
    vendorfeed::Feature(45, 0);
    // The markup is encoded as literal text and concatenated around the entry before the entries
    // are joined, so only the type 2 entry is lit.
    const std::wstring open = TextEncodeParams(8, 7u, L"<c=@Quest>", 0u), close = TextEncodeParams(8, 7u, L"</c>", 0u);
    const std::wstring head = TextConcat(open.c_str(), e2.c_str());
    const std::wstring lit = TextConcat(head.c_str(), close.c_str());
    const std::wstring two = TextEncodeParams(1067, 10u, lit.c_str(), 11u, e0.c_str(), 0u);
    EXPECT_EQ(std::wstring(VnFeaturesSummaryText(1)), TextEncodeParams(1066, 10u, two.c_str(), 0u)) << "kind 1 is type 2";

    // The control rebuilds on a kind and answers whether the account has no feature at all.
    const FrameId summary = CreateAt(&VnAccountFeaturesSummaryProc, FrameRect{0, 0, 300, 60}, 0x1000, 1);
    // Starts at 9, which is neither possible answer, so a message that writes nothing fails the
    // check. The summary takes the pointer in its first parameter, unlike the text control's
    // message 70.
    uint32_t none = 9;
    FrameSend(summary, 70, reinterpret_cast<intptr_t>(&none), 0);
    EXPECT_EQ(none, 0u);
    for (uint32_t id : {4u, 5u}) vendorfeed::Feature(id, 0);
    FrameSend(summary, 70, reinterpret_cast<intptr_t>(&none), 0);
    EXPECT_EQ(none, 1u);
    // With no feature left, the sentence wraps text 3 in place of the entries.
    EXPECT_EQ(std::wstring(VnFeaturesSummaryText(0)), TextEncodeParams(1066, 10u, TextEncode(3), 0u));
}

TEST_F(VnAccountUnlockTest, PointsModeFollowsTheCounterAndTurnsRedAtZero) {
    vendorfeed::Points(kVnRewardCounter, 7);
    const FrameId line = CreateAt(&VnRewardPointsProc, FrameRect{0, 0, 200, 20}, kVnRewardStylePoints | kVnRewardStyleColoured, 1);
    const FrameId text = FrameGetChild(line, 0);
    EXPECT_EQ(Coded(text), std::wstring(TextEncodeParams(1070, 1u, 7u, 0u)));
    EXPECT_EQ(Colour(text), 0xFFFFEAB8u);
    vendorfeed::Points(kVnRewardCounter, 0);
    // Setting the counter does not reach the existing line, so the test sends the event itself.
    // The payload is the counter's number cast to a pointer, not the address of a value.
    Broadcast(0x10000066, reinterpret_cast<const void*>(intptr_t(kVnRewardCounter)));
    EXPECT_EQ(Coded(text), std::wstring(TextEncodeParams(1070, 1u, 0u, 0u)));
    EXPECT_EQ(Colour(text), 0xFFFC423Bu);
}

TEST_F(VnAccountUnlockTest, ACostIsAffordableByPointsOrFreeByAFeature) {
    vendorfeed::Points(kVnRewardCounter, 40);
    const FrameId line = CreateAt(&VnRewardPointsProc, FrameRect{0, 0, 200, 20}, kVnRewardStyleColoured, 1);
    const FrameId text = FrameGetChild(line, 0);
    EXPECT_EQ(Coded(text), std::wstring(TextEncode(3))) << "kind none";
    // The counter stands at 40 throughout, so costs 40 and 41 test both sides of the limit.
    // Feature 44 then makes the same cost of 41 affordable, and the last case shows kind 0 refused
    // at 100 without a feature.
    struct Case {
        uint32_t kind, cost, feature; // feature id given (0 none)
        uint32_t affordable;
        Color32 colour;
    } cases[] = {
        {2, 40, 0, 1, 0xFFFFEAB8u}, {2, 41, 0, 0, 0xFFFC423Bu}, {2, 41, 44, 1, 0xFFFFEAB8u}, {0, 100, 0, 0, 0xFFFC423Bu},
    };
    for (const Case& c : cases) {
        // The feature has to be in place before the kind is set, because Feature announces nothing
        // and the line looks again only when its kind changes.
        if (c.feature) vendorfeed::Feature(c.feature, 1);
        FrameSend(line, kVnUnlockMsgKind, kVnRewardKindNone, 0); // the line renews on a change
        FrameSend(line, kVnUnlockMsgKind, c.kind, 0);
        FrameSend(line, kVnUnlockMsgValue, c.cost, 0);
        uint32_t can = 9;
        FrameSend(line, kVnUnlockMsgAffordable, reinterpret_cast<intptr_t>(&can), 0);
        EXPECT_EQ(can, c.affordable) << c.kind << "/" << c.cost;
        EXPECT_EQ(Colour(text), c.colour) << c.kind << "/" << c.cost;
        // A feature replaces the cost with text 1080, holding the feature's total of 1. Otherwise
        // kinds 0 and 1 use text 1075 and higher kinds 1081, so kind 2 at cost 41 expects 1081
        // with 41.
        const std::wstring want = c.feature ? std::wstring(TextEncodeParams(1080, 1u, 1u, 10u, TextEncode(3), 0u))
                                            : std::wstring(TextEncodeParams(c.kind <= 1 ? 1075 : 1081, 1u, c.cost, 0u));
        EXPECT_EQ(Coded(text), want) << c.kind << "/" << c.cost;
        // Taken away again so that the next case is judged on points alone.
        if (c.feature) vendorfeed::Feature(c.feature, 0);
    }
}

TEST_F(VnAccountUnlockTest, TheProfessionButtonKeepsItsProfession) {
    // Values 0 and 11 share cell 20; the cells of 5 and 9 show that the mapping is not a fixed
    // offset.
    EXPECT_EQ(VnProfessionCell(0), 20u);
    EXPECT_EQ(VnProfessionCell(5), 4u);
    EXPECT_EQ(VnProfessionCell(9), 18u);
    EXPECT_EQ(VnProfessionCell(11), 20u);
    const FrameId button = CreateAt(&VnProfessionButtonProc, FrameRect{0, 0, 32, 32}, 0x40100, 7);
    uint32_t p = 0;
    FrameSend(button, kVnProfessionMsgGet, reinterpret_cast<intptr_t>(&p), 0);
    // A new button holds kVnProfessionNone, which is 11: the value after it, 12, is the first one
    // refused.
    EXPECT_EQ(p, uint32_t(kVnProfessionNone));
    FrameSend(button, kVnProfessionMsgSet, 5, 0);
    FrameSend(button, kVnProfessionMsgGet, reinterpret_cast<intptr_t>(&p), 0);
    EXPECT_EQ(p, 5u);
    EXPECT_TRUE(FrameHasTooltip(button));
    FrameSend(button, kVnProfessionMsgSet, 12, 0); // not a profession: logged, kept
    FrameSend(button, kVnProfessionMsgGet, reinterpret_cast<intptr_t>(&p), 0);
    EXPECT_EQ(p, 5u);
    // The button asks for 32 units although 100 are offered.
    EXPECT_EQ(FrameCalcSize(button, FrameSize{100, 100}).w, 32.0f);
}

// Runs one sequence over both button kinds, since they share message 81 to read the value and 82
// to set it. A new kind of button needs only a row in the table.
TEST_F(VnAccountUnlockTest, EachIconButtonKeepsItsValueAndRefusesOnesPastItsRange) {
    struct Case {
        const char* what;
        FrameProc proc;
        uint32_t initial, valid, tooFar;
        const wchar_t* refusal;
    };
    // Each row gives the value at creation, one accepted value, the first value past the range and
    // the log line expected for it. The refusal texts spell out 12 and 46, so they must change
    // along with the two limits.
    const Case cases[] = {
        {"profession", &VnProfessionButtonProc, kVnProfessionNone, 3, kVnProfessionNone + 1, L"profession 12 is not one"},
        {"item kind", &VnUnlockKindButtonProc, 0, kVnUnlockKindMax, kVnUnlockKindMax + 1, L"item kind 46 is not one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId button = CreateAt(c.proc, FrameRect{0, 0, 32, 32}, 0x40100, 8);
        ASSERT_NE(button, 0u);
        uint32_t v = 99;
        // The value comes back both as the result and through the pointer; v starts at 99 so that
        // an unwritten pointer shows.
        EXPECT_EQ(FrameSend(button, 81, reinterpret_cast<intptr_t>(&v), 0), intptr_t(c.initial));
        EXPECT_EQ(v, c.initial);
        FrameSend(button, 82, c.valid, 0);
        EXPECT_EQ(FrameSend(button, 81, reinterpret_cast<intptr_t>(&v), 0), intptr_t(c.valid));
        // Counted beforehand so that the check asks for exactly one new log line, whatever was
        // logged earlier.
        const size_t before = LogCount(c.refusal);
        FrameSend(button, 82, c.tooFar, 0);
        EXPECT_EQ(FrameSend(button, 81, reinterpret_cast<intptr_t>(&v), 0), intptr_t(c.valid)) << "refused, kept";
        EXPECT_EQ(LogCount(c.refusal), before + 1);
        EXPECT_EQ(FrameCalcSize(button, FrameSize{100, 100}).w, 32.0f);
        // A frame is stepped while the button exists, so its drawing runs too.
        Step(0.016f); // drawn with its art
        // Both rows use id 8, so the first button goes before the second is created.
        FrameDestroy(button);
    }
}

} // namespace

} // namespace uivendor_vn_account_unlock_test
