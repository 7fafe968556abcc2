// The vendor quantity control in the UI harness: typed numbers and the spinner are clamped to the
// step and the maximum, the player's changes are notified and the page's are not, and text that is
// no number counts as 0.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlEdit.h"
#include "Ui/Vendor/VnQuantity.h"

#include <gtest/gtest.h>

#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uivendor_vn_quantity_test {

namespace {

class VnQuantityTest : public UiHarness {
public:
    FrameId Open(uint32_t step, uint32_t maximum, uint32_t value) {
        const VnQuantityCreate create{step, maximum, value};
        m_q = CreateAt(&VnQuantityProc, FrameRect{100, 100, 300, 140}, 0, 5, reinterpret_cast<intptr_t>(&create), L"Quantity");
        Step(0.016f);
        UiParentLogGet().notices.clear();
        return m_q;
    }
    std::wstring Shown() const {
        wchar_t text[16] = {};
        CtlEditGetText(FrameGetChild(m_q, kVnQuantityChildEdit), 16, text);
        return text;
    }
    // The player's typing: the edit's text changes and the edit reports it (notification 6).
    void Type(const wchar_t* text) {
        const FrameId edit = FrameGetChild(m_q, kVnQuantityChildEdit);
        CtlEditSetText(edit, text);
        FrameNotify(edit, 6, 0, 0);
    }
    void Spin(uint32_t code) { FrameNotify(FrameGetChild(m_q, kVnQuantityChildSpinner), code, 0, 0); }
    // The values of the control's notifications 6 since the last call.
    std::vector<intptr_t> Changes() {
        std::vector<intptr_t> out;
        for (const UiNotice& n : UiParentLogGet().notices)
            if (n.sender == m_q && n.code == kVnQuantityNotifyChanged) out.push_back(n.wparam);
        UiParentLogGet().notices.clear();
        return out;
    }

    FrameId m_q = 0;
};

TEST(VnQuantityClampTest, ClampsToStepAndMaximum) {
    struct Case {
        uint32_t v, step, maximum, want;
    } cases[] = {
        {17, 5, 23, 15}, {2, 5, 23, 5}, {99, 5, 23, 23}, {25, 5, 23, 23}, {0, 5, 23, 5},
        {20, 5, 23, 20}, {7, 1, 10, 7}, {0, 1, 10, 1},   {0xFFFFFFFFu, 1, 250, 250},
    };
    for (const Case& c : cases) EXPECT_EQ(VnQuantityClamp(c.v, c.step, c.maximum), c.want) << c.v;
}

TEST_F(VnQuantityTest, TypedNumbersAreClampedAndNotified) {
    Open(5, 23, 10);
    EXPECT_EQ(VnQuantityGet(m_q), 10u);
    EXPECT_EQ(Shown(), L"10");
    struct Case {
        const wchar_t* typed;
        uint32_t value;
    } cases[] = {{L"17", 15}, {L"2", 5}, {L"99", 23}, {L"abc", 5}, {L"20", 20}};
    uint32_t last = 10;
    for (const Case& c : cases) {
        Type(c.typed);
        EXPECT_EQ(VnQuantityGet(m_q), c.value) << c.typed;
        const std::vector<intptr_t> changes = Changes();
        if (c.value == last) {
            EXPECT_TRUE(changes.empty()) << c.typed << ": no change, no notification";
        } else {
            ASSERT_EQ(changes.size(), 1u) << c.typed;
            EXPECT_EQ(changes[0], intptr_t(c.value)) << c.typed;
        }
        last = c.value;
    }
    // Editing ends: the edit shows the clamped value.
    Type(L"17");
    FrameNotify(FrameGetChild(m_q, kVnQuantityChildEdit), 8, 0, 0);
    EXPECT_EQ(Shown(), L"15");
}

TEST_F(VnQuantityTest, SpinnerStepsWithinTheRange) {
    Open(5, 23, 20);
    Spin(7);
    EXPECT_EQ(VnQuantityGet(m_q), 23u) << "20 + 5 is clamped to the maximum";
    EXPECT_EQ(Shown(), L"23");
    Spin(7);
    EXPECT_EQ(VnQuantityGet(m_q), 23u);
    EXPECT_EQ(Changes(), (std::vector<intptr_t>{23}));
    VnQuantitySet(m_q, 5);
    EXPECT_TRUE(Changes().empty()) << "the page's own setting is not notified";
    EXPECT_EQ(Shown(), L"5");
    Spin(6);
    EXPECT_EQ(VnQuantityGet(m_q), 5u) << "from the step down stays at the step";
    EXPECT_TRUE(Changes().empty());

    // At the top of the number range the spinner stops at the maximum.
    FrameSend(m_q, kVnQuantityMsgSetMaximum, intptr_t(0xFFFFFFFFu), 0);
    VnQuantitySet(m_q, 0xFFFFFFFFu);
    Spin(7);
    EXPECT_EQ(VnQuantityGet(m_q), 0xFFFFFFFFu);
}

TEST_F(VnQuantityTest, LoweringTheMaximumClampsTheShownValue) {
    Open(1, 250, 200);
    FrameSend(m_q, kVnQuantityMsgSetMaximum, 10, 0);
    EXPECT_EQ(VnQuantityGet(m_q), 10u);
    EXPECT_EQ(Shown(), L"10");
    EXPECT_TRUE(Changes().empty());
}

} // namespace

} // namespace uivendor_vn_quantity_test
