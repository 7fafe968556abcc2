// The input-method reading and candidate windows: limits on the records, sizes, the page
// counter, the row labels and states, the paging buttons and the choices sent to the device.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDdi.h"

#include <string>
#include <vector>

namespace {

class CtlImeWndTest : public UiHarness {
protected:
    // Lays the strings end to end, each with its own terminating zero, so "a" and "b" give four
    // characters. The records take the size in bytes, which is why callers pass twice the
    // character count.
    static std::wstring Block(const std::vector<std::wstring>& strings) {
        std::wstring out;
        for (const auto& s : strings) {
            out += s;
            out.push_back(0);
        }
        return out;
    }
    // Picks the input-method commands out of everything the device stub has recorded. The records
    // are not cleared here, so tests compare with the count taken before their action.
    static std::vector<std::vector<uint32_t>> ImeOps() {
        std::vector<std::vector<uint32_t>> out;
        for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
            const DxStubRecord r = DxStubGetRecord(i);
            if (r.code == GrDdiCmdInputMethod) out.push_back(std::vector<uint32_t>(r.words, r.words + r.wordCount));
        }
        return out;
    }
    // The tests reach the window's children by id: 0 is the next button, 1 the previous button, 2
    // + r the row r, 13 the scroll bar and 14 the counter.
    FrameId Candidates() { return CreateAt(&CtlImeCandProc, FrameRect{100, 100, 700, 130}, 0x120, 1); }
    void Update(FrameId w, uint32_t mode, uint32_t total, uint32_t firstLabel, int32_t selected, uint32_t start,
                uint32_t pageSize, const std::vector<std::wstring>& page) {
        // The record only points at this string, so it has to stay alive until FrameSend has
        // returned.
        const std::wstring data = Block(page);
        const ImeCandidateInfo info{mode, total, firstLabel, selected, start, pageSize, uint32_t(page.size()),
                                    uint32_t(data.size() * 2), data.c_str()};
        FrameSend(w, 70, reinterpret_cast<intptr_t>(&info), 0);
    }
    static std::wstring Counter(FrameId w) {
        Array<wchar_t> a;
        CtlTextGetText(FrameGetChild(w, 14), &a);
        // An empty array is answered before its data is touched; otherwise the text is read up to
        // its terminating zero.
        return a.Count() ? std::wstring(a.Data()) : L"";
    }
    static std::wstring RowText(FrameId w, uint32_t r) {
        Array<wchar_t> a;
        CtlGetText75(FrameGetChild(w, 2 + r), &a);
        return a.Count() ? std::wstring(a.Data()) : L"";
    }
    static CtlTextSelectableLabel Label(FrameId w, uint32_t r) {
        // The number starts at -2, which no expected label has, so a row that does not answer
        // message 72 fails the comparison.
        CtlTextSelectableLabel l{-2, 0};
        FrameSend(FrameGetChild(w, 2 + r), 72, 0, reinterpret_cast<intptr_t>(&l));
        return l;
    }
};

TEST_F(CtlImeWndTest, AReadingUpdateKeepsAtMostTwentyStrings) {
    const FrameId r = CreateAt(&CtlImeReadingProc, FrameRect{100, 100, 400, 130}, 0x120, 2);
    std::vector<std::wstring> strings;
    for (int i = 0; i < 25; ++i) strings.push_back(std::wstring(1, wchar_t(L'a' + i)));
    const std::wstring data = Block(strings);
    const ImeReadingInfo info{1, 25, 0, uint32_t(data.size() * 2), data.c_str()};
    FrameSend(r, 70, reinterpret_cast<intptr_t>(&info), 0);
    // The room offered is far larger than the strings need, so the width in the answer depends on
    // the text and not on a limit.
    FrameSizeQuery q{10000, 10000, nullptr};
    FrameSize all{};
    q.answer = &all;
    FrameMsgSend(r, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    // The same window is measured again with just the first twenty strings. An equal width means
    // the last five of the twenty-five added nothing.
    const std::wstring twenty = Block(std::vector<std::wstring>(strings.begin(), strings.begin() + 20));
    const ImeReadingInfo info20{1, 20, 0, uint32_t(twenty.size() * 2), twenty.c_str()};
    FrameSend(r, 70, reinterpret_cast<intptr_t>(&info20), 0);
    FrameSize first20{};
    q.answer = &first20;
    FrameMsgSend(r, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    // Two empty measurements would be equal as well, so the width must first be shown to be above
    // zero.
    EXPECT_GT(all.w, 0.0f);
    EXPECT_FLOAT_EQ(all.w, first20.w);
    // A count beyond the data reads only what the data holds.
    const ImeReadingInfo cut{1, 5, 0, 4, data.c_str()}; // two characters: "a" and its end
    // The record claims five strings but gives a size of 4 bytes, although the pointer leads to
    // the whole block. The size has to win over the count.
    FrameSend(r, 70, reinterpret_cast<intptr_t>(&cut), 0);
    FrameSize one{};
    q.answer = &one;
    FrameMsgSend(r, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    // One string out of twenty takes about a twentieth of the width, so a tenth leaves room for
    // borders and still fails if a few more strings are read.
    EXPECT_LT(one.w, first20.w / 10);
}

TEST_F(CtlImeWndTest, AVerticalReadingListReservesFourRows) {
    const FrameId r = CreateAt(&CtlImeReadingProc, FrameRect{100, 100, 400, 130}, 0x120, 2);
    const float F = FrameGetFontHeight(r);
    const std::wstring one = Block({L"a"});
    const ImeReadingInfo info{0, 1, 0, uint32_t(one.size() * 2), one.c_str()};
    FrameSend(r, 70, reinterpret_cast<intptr_t>(&info), 0);
    FrameSizeQuery q{10000, 10000, nullptr};
    FrameSize size{};
    q.answer = &size;
    FrameMsgSend(r, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    // There is only one string, so a height of four font heights must come from the reserved rows.
    EXPECT_GE(size.h, 4 * F);
    EXPECT_GE(size.w, F);
}

TEST_F(CtlImeWndTest, ThePageCounterAndRowStates) {
    const FrameId w = Candidates();
    std::vector<std::wstring> page{L"c18", L"c19", L"c20", L"c21", L"c22"};
    Update(w, 0, 23, 1, -1, 18, 9, page);
    // With no selection the counter shows pages: start 18 with 9 to a page is the third page, and
    // 23 candidates fill three. With candidate 20 selected it shows the candidate instead, counted
    // from one: 21 of 23.
    EXPECT_EQ(Counter(w), L"3/3");
    EXPECT_FALSE(Shown(FrameGetChild(w, 0))) << "no buttons without a selection";
    Update(w, 0, 23, 1, 20, 18, 9, page);
    EXPECT_EQ(Counter(w), L"21/23");
    EXPECT_TRUE(Shown(FrameGetChild(w, 0)));
    EXPECT_FALSE(Enabled(FrameGetChild(w, 0))) << "the last page: no next";
    EXPECT_TRUE(Enabled(FrameGetChild(w, 1)));
    EXPECT_EQ(CtlGetZ74(FrameGetChild(w, 2 + 2)), 1u) << "candidate 20 is row 2";
    // The page size of 9 decides which rows are shown, and the five strings decide which are
    // usable. Rows 5 to 8 are therefore visible but disabled and empty, and row 9 is hidden.
    for (uint32_t r = 0; r < 10; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Shown(FrameGetChild(w, 2 + r)) != 0, r < 9);
        if (r >= 9) continue;
        EXPECT_EQ(Enabled(FrameGetChild(w, 2 + r)) != 0, r < 5);
        EXPECT_EQ(RowText(w, r), r < 5 ? page[r] : L"");
        EXPECT_EQ(Label(w, r).number, int32_t((1 + r) % 10));
        EXPECT_FLOAT_EQ(Label(w, r).width, 16.0f);
    }
}

TEST_F(CtlImeWndTest, TheTenthLabelShowsZeroAndTheFirstPageHasNoPrevious) {
    const FrameId w = Candidates();
    std::vector<std::wstring> page;
    for (int i = 0; i < 10; ++i) page.push_back(L"w" + std::to_wstring(i));
    // Labels count up from 1, so row 9 would be number 10, and the remainder by ten makes it 0.
    Update(w, 0, 30, 1, 0, 0, 10, page);
    EXPECT_EQ(Label(w, 9).number, 0);
    EXPECT_FALSE(Enabled(FrameGetChild(w, 1)));
    EXPECT_TRUE(Enabled(FrameGetChild(w, 0)));
    EXPECT_EQ(Counter(w), L"1/30");
}

TEST_F(CtlImeWndTest, OversizedPagesAreCutToTenRows) {
    const FrameId w = Candidates();
    std::vector<std::wstring> page;
    for (int i = 0; i < 12; ++i) page.push_back(L"z" + std::to_wstring(i));
    const std::wstring data = Block(page);
    // The record is filled by hand because Update would give the true string count. Here the page
    // size and the count both claim 40, while the data holds 12 strings and the window has ten
    // rows.
    const ImeCandidateInfo info{0, 40, 1, 0, 0, 40, 40, uint32_t(data.size() * 2), data.c_str()};
    FrameSend(w, 70, reinterpret_cast<intptr_t>(&info), 0);
    for (uint32_t r = 0; r < 10; ++r) EXPECT_TRUE(Shown(FrameGetChild(w, 2 + r)));
    EXPECT_EQ(RowText(w, 9), L"z9");
}

TEST_F(CtlImeWndTest, ChoosingARowSelectsThenCloses) {
    const FrameId w = Candidates();
    Update(w, 0, 23, 1, 18, 18, 9, {L"c18", L"c19", L"c20", L"c21", L"c22"});
    Step(0.016f);
    const size_t before = ImeOps().size();
    // Row 2 of a page that starts at 18 is candidate 20, the value expected in the select command.
    // Closing must come second, after the choice has been sent.
    ClickOn(FrameGetChild(w, 2 + 2));
    const auto ops = ImeOps();
    ASSERT_EQ(ops.size(), before + 2);
    EXPECT_EQ(ops[before], (std::vector<uint32_t>{kImeOpSelect, 0, 20}));
    EXPECT_EQ(ops[before + 1], (std::vector<uint32_t>{kImeOpCloseCandidates, 0, 0}));
}

TEST_F(CtlImeWndTest, TheScrollingModeUsesTheBarAndSendsThePageStart) {
    const FrameId w = Candidates();
    Update(w, 1, 30, 1, 5, 4, 5, {L"a", L"b", L"c", L"d", L"e"});
    const FrameId bar = FrameGetChild(w, 13);
    EXPECT_TRUE(Shown(bar));
    EXPECT_FALSE(Shown(FrameGetChild(w, 0)));
    EXPECT_FALSE(Shown(FrameGetChild(w, 14))) << "no counter when scrolling";
    // The bar takes its position from the page start, 4, and its page length from the page size,
    // 5.
    EXPECT_EQ(CtlGet73(bar), 4u);
    EXPECT_EQ(CtlGet72(bar), 5u);
    // The notice is made by hand, with the bar as sender and its child id 13, and goes straight to
    // the window, so the bar does not have to be dragged.
    FrameNotifyRecord n{bar, 13, 6, 0, 0, 0};
    const size_t before = ImeOps().size();
    FrameMsgSend(w, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&n), 0);
    const auto ops = ImeOps();
    ASSERT_EQ(ops.size(), before + 1);
    EXPECT_EQ(ops[before], (std::vector<uint32_t>{kImeOpSelectAsPageStart, 0, 5}));
}

} // namespace
