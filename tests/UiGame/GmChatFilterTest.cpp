// The chat line's character filter: script blocks per territory, ideograph code sets, the
// unrestricted flag, the cut at the capacity and the marks of refused characters.
#include "Ui/Game/GmChatFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Carries one filter call's outcome to the assertions. The text is read up to its first
// terminator, so characters left behind it in the buffer don't show here.
struct Filtered {
    uint32_t result;
    uint32_t reasons;
    std::wstring text;
};

// The buffer is four characters longer than the capacity passed on and is filled with '?', so a
// missing terminator shows up as stray '?' in the text instead of going unnoticed.
Filtered Filter(const std::wstring& in, uint32_t capacity, int32_t territory, uint32_t unrestricted = 0) {
    std::wstring out(capacity + 4, L'?');
    Filtered f{};
    f.result = GmChatTextFilter(out.data(), in.c_str(), capacity, territory, unrestricted, &f.reasons);
    f.text = out.c_str();
    return f;
}

TEST(GmChatFilter, CharactersByTerritory) {
    struct Case {
        wchar_t ch;
        int32_t territory;
        uint32_t unrestricted;
        uint32_t reason;  // 0 allowed
    };
    // Reason 2 holds even with the unrestricted flag (tab, 0x00A0), while the flag lifts reason 8
    // (0x4E02 in territory 0). Territory 3 takes 0x4E00 but not 0x4E02, so the ideograph block
    // alone does not admit a character. Territories 9 and -1 refuse Hangul just as 0 does.
    const Case cases[] = {
        {L'a', 0, 0, 0},        {0xAC00, 0, 0, 8},      {0xAC00, 1, 0, 0},      {0x4E00, 0, 0, 8},
        {L'\t', 0, 1, 2},       {L'\n', 7, 0, 2},       {0x00A0, 0, 0, 2},      {0x00A0, 4, 0, 2},
        {0x00A0, 7, 1, 2},      {0x0100, 0, 0, 0},      {0x3041, 4, 0, 0},      {0x3041, 5, 0, 8},
        {0x4E00, 5, 0, 0},      {0x4E02, 5, 0, 0},      {0x4E02, 1, 0, 8},      {0x4E02, 3, 0, 8},
        {0x4E00, 3, 0, 0},      {0x4E02, 0, 1, 0},      {0xFF70, 4, 0, 0},      {0xFF70, 1, 0, 8},
        {0xE000, 7, 0, 2},      {0xAC00, 9, 0, 8},      {0xAC00, -1, 0, 8},     {0x3105, 3, 0, 0},
    };
    for (const Case& c : cases) {
        // The trailing 'b' proves that a refused character costs one mark and does not stop the
        // copy.
        Filtered f = Filter(std::wstring(1, c.ch) + L"b", 8, c.territory, c.unrestricted);
        EXPECT_EQ(f.reasons, c.reason) << std::hex << uint32_t(c.ch) << " in " << c.territory;
        EXPECT_EQ(f.result, c.reason ? kGmChatFilterRefused : 0u) << std::hex << uint32_t(c.ch);
        EXPECT_EQ(f.text, std::wstring(1, c.reason ? kGmChatMark : c.ch) + L"b") << std::hex << uint32_t(c.ch);
    }
}

TEST(GmChatFilter, CharAllowedReportsItsReason) {
    // Seeded with 99 so that the 0 after an allowed character must have been written by the call.
    uint32_t reason = 99;
    EXPECT_EQ(GmChatTextCharAllowed(L'x', 0x2, 0, &reason), 1u);
    EXPECT_EQ(reason, 0u);
    EXPECT_EQ(GmChatTextCharAllowed(L'x', 0x4, 0, &reason), 0u);
    EXPECT_EQ(reason, 8u);
    EXPECT_EQ(GmChatTextCharAllowed(0x1F, 0xFFFFFFFFu, 0xFFFFFFFFu, &reason), 0u);
    EXPECT_EQ(reason, 2u);
    // An ideograph needs a code-set bit as well as its block.
    EXPECT_EQ(GmChatTextCharAllowed(0x4E00, 1u << 11, 0, &reason), 0u);
    EXPECT_EQ(reason, 8u);
}

// The capacity counts the terminator: with 5, "abcd" fits whole and "abcde" loses its last letter.
TEST(GmChatFilter, CutAtTheCapacity) {
    Filtered fits = Filter(L"abcd", 5, 0);
    EXPECT_EQ(fits.result, 0u);
    EXPECT_EQ(fits.reasons, 0u);
    EXPECT_EQ(fits.text, L"abcd");

    Filtered cut = Filter(L"abcde", 5, 0);
    EXPECT_EQ(cut.result, kGmChatFilterRefused);
    EXPECT_EQ(cut.reasons, uint32_t(kGmChatReasonCut));
    EXPECT_EQ(cut.text, L"abcd");

    // Reasons add up; nothing is written beyond the capacity.
    std::wstring out(8, L'?');
    uint32_t reasons = 0;
    // Four places are filled as a, #, b, # and the fifth takes the terminator, so the z's are cut:
    // 1 joins 2 (tab) and 8 (Hangul). A 'z' also ends the hex escape; a letter from a to f would
    // be read as part of it.
    EXPECT_EQ(GmChatTextFilter(out.data(), L"a\tb\xAC00zzzz", 5, 0, 0, &reasons), kGmChatFilterRefused);
    EXPECT_EQ(reasons, 1u | 2u | 8u);
    EXPECT_EQ(std::wstring(out.c_str()), L"a#b#");
    EXPECT_EQ(out.substr(5), L"???");

    // Capacity 1 has room for the terminator alone, so any text counts as cut but an empty line
    // does not.
    Filtered one = Filter(L"abc", 1, 0);
    EXPECT_EQ(one.reasons, uint32_t(kGmChatReasonCut));
    EXPECT_EQ(one.text, L"");
    Filtered empty = Filter(L"", 1, 0);
    EXPECT_EQ(empty.result, 0u);
    EXPECT_EQ(empty.text, L"");
}

TEST(GmChatFilter, ARunOfOneCharacterIsMarkedThroughout) {
    Filtered f = Filter(std::wstring(6, 0xAC00) + L"ok" + std::wstring(3, 0xAC00), kGmChatLineCapacity, 0);
    EXPECT_EQ(f.text, L"######ok###");
    Filtered g = Filter(std::wstring(6, 0xAC00) + L"ok", kGmChatLineCapacity, 1);
    EXPECT_EQ(g.result, 0u);
}

} // namespace
