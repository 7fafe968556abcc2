// The removal confirmation in the UI harness: the sentence by kind naming the item (or the
// second item), the answers of its buttons and of a close without a button, the caller data,
// and an item that is gone by the time the dialog opens.
#include "tests/UiInventory/InvHarness.h"

#include "Ui/Inventory/MarpConfirmRemoval.h"

using namespace itemtest;

namespace {

class MarpConfirmRemovalTest : public InvHarness {
public:
    void SetUp() override {
        InvHarness::SetUp();
        if (HasFatalFailure()) return;
        itemfeed::Item(11, 11);
        itemfeed::Item(12, 4);
        // The second item's name is its own.
        itemfeed::Name(12, TextEncodeParams(8, 7u, L"Warden Helm", 0u));
    }
    FrameId Dialog(uint32_t item, uint32_t second, uint32_t kind) {
        const MarpRemovalCreate c{item, second, kind};
        const FrameId d = Create(&MarpConfirmRemovalProc, 0, 91, reinterpret_cast<intptr_t>(&c));
        Step(0.016f);
        return d;
    }
    // The sentence as the dialog codes it.
    // The answers the parent heard (6 confirmed, 7 declined) with their items.
    static std::vector<std::pair<uint32_t, intptr_t>> Answers() {
        std::vector<std::pair<uint32_t, intptr_t>> out;
        for (const UiNotice& n : Notices())
            if (n.code == kMarpNotifyConfirmed || n.code == kMarpNotifyDeclined) out.emplace_back(n.code, n.wparam);
        return out;
    }
    static std::wstring Sentence(FrameId d) {
        Array<wchar_t> out;
        CtlTextMlGetSource(FrameGetChild(d, kMarpChildText), &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    // The sentence of a text naming an item as the item service names it.
    static std::wstring Expected(uint32_t text, uint32_t item) {
        CodedString name = nullptr;
        ItemCliDescribeItem(item, kMarpNameOptions, 0, 0, &name, nullptr);
        const std::wstring n = name ? name : L"";
        return TextEncodeParams(text, uint32_t(kTextParamCoded1), n.c_str(), uint32_t(kTextParamEnd));
    }
};

} // namespace

TEST_F(MarpConfirmRemovalTest, TheSentenceFollowsTheKindAndNamesTheSecondItemWhenThereIsOne) {
    const struct { uint32_t second, kind, text, named; } cases[] = {
        {0, 0, 78775, 11},  {0, 2, 79421, 11},  {0, 3, 78776, 11},  {12, 4, 78777, 12}, {0, 5, 78778, 11},
        {0, 6, 78779, 11},  {12, 7, 78779, 12}, {12, 8, 78779, 12}, {0, 9, 78779, 11},
    };
    ASSERT_NE(Expected(78776, 11), Expected(78776, 12)) << "the two items have names of their own";
    for (const auto& c : cases) {
        const FrameId d = Dialog(11, c.second, c.kind);
        ASSERT_TRUE(FrameIsValid(d)) << c.kind;
        EXPECT_EQ(Sentence(d), Expected(c.text, c.named)) << c.kind;
        FrameDestroy(d);
    }
    EXPECT_EQ(MarpRemovalText(1), 0u);
    EXPECT_EQ(MarpRemovalText(6), MarpRemovalText(9));
}

TEST_F(MarpConfirmRemovalTest, ButtonsAndACloseAnswerOnceWithTheItem) {
    const struct { uint32_t child; uint32_t code; } cases[] = {{kMarpChildOk, kMarpNotifyConfirmed}, {kMarpChildCancel, kMarpNotifyDeclined}};
    for (const auto& c : cases) {
        ClearNotices();
        const FrameId d = Dialog(11, 0, 3);
        FrameNotify(FrameGetChild(d, c.child), 6, 0, 0);
        EXPECT_FALSE(FrameIsValid(d));
        EXPECT_EQ(Answers(), (std::vector<std::pair<uint32_t, intptr_t>>{{c.code, 11}})) << c.child;
    }
    ClearNotices();
    const FrameId d = Dialog(11, 0, 3);
    EXPECT_EQ(FrameClose(d), 1u);
    EXPECT_FALSE(FrameIsValid(d));
    EXPECT_EQ(Answers(), (std::vector<std::pair<uint32_t, intptr_t>>{{kMarpNotifyDeclined, 11}}));
}

TEST_F(MarpConfirmRemovalTest, CallerDataComesBackAsStoredAndStoringAgainOverwrites) {
    const FrameId d = Dialog(11, 0, 4);
    uint32_t item = 0;
    FrameSend(d, kMarpMsgGetItem, 0, reinterpret_cast<intptr_t>(&item));
    EXPECT_EQ(item, 11u);
    FrameSend(d, kMarpMsgSetWord, 40, 0);
    FrameSend(d, kMarpMsgSetWord, 41, 0);
    uint32_t word = 0;
    FrameSend(d, kMarpMsgGetWord, 0, reinterpret_cast<intptr_t>(&word));
    EXPECT_EQ(word, 41u);
    const uint32_t pair[2] = {7, 255};
    FrameSend(d, kMarpMsgSetPair, reinterpret_cast<intptr_t>(pair), 0);
    uint32_t back[2] = {};
    FrameSend(d, kMarpMsgGetPair, 0, reinterpret_cast<intptr_t>(back));
    EXPECT_EQ(back[0], 7u);
    EXPECT_EQ(back[1], 255u);
}

TEST_F(MarpConfirmRemovalTest, AVanishedItemIsRefusedAtOnce) {
    const FrameId d = Dialog(404, 0, 3);
    EXPECT_FALSE(FrameIsValid(d));
    EXPECT_EQ(Answers(), (std::vector<std::pair<uint32_t, intptr_t>>{{kMarpNotifyDeclined, 404}}));
}
