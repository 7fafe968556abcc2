// Frame text without fonts: text styles and their lookup, the line-breaking rules (with the
// rules for Chinese, Japanese and Korean text), the choice among text effects, where a line
// starts, and decode requests (only the newest text of a slot arrives; none reaches a
// destroyed frame).
#include "FrTestSupport.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Const/ConstText.h"
#include "Engine/Frames/FrInternal.h"
#include "Text/TextApi.h"
#include "tests/support/HvTempDir.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

class FrTextStyles : public FrFixture {
protected:
    void TearDown() override {
        // Styles defined by a test stay in the table until they are reset, so they are dropped
        // here and the next test finds the defaults again.
        FrTextStylesResetForTest();
        FrFixture::TearDown();
    }
};

TEST_F(FrTextStyles, StylesAreLimitedToTheLastAndFoundByName) {
    EXPECT_EQ(FrTextStyleGet(4).color, 0xFFFFFFFFu) << "without styles the default serves";
    // The bytes are red, green, blue, alpha, while the stored colour reads 0xAARRGGBB: 255, 245,
    // 223, 255 becomes 0xFFFFF5DF. The three equal values of the first style could not show a
    // wrong order; the second style does.
    const uint8_t body[4] = {240, 240, 240, 255}, header[4] = {255, 245, 223, 255};
    FrTextStyleDefine(0, 0, 0, body, L"Body");
    // Defining index 7 straight after index 0 makes the table grow over the gap, and index 3 below
    // checks one of the entries filled in on the way.
    FrTextStyleDefine(7, 3, 0x40, header, L"Header1");
    EXPECT_EQ(FrTextStyleGet(12).fontStyle, 3u) << "limited to the last style";
    EXPECT_EQ(FrTextStyleGet(12).color, 0xFFFFF5DFu);
    EXPECT_EQ(FrTextStyleGet(0).color, 0xFFF0F0F0u);
    EXPECT_EQ(FrTextStyleGet(3).color, 0xFFFFFFFFu) << "entries made by growth are opaque white";
    // The name was defined as "Header1", so the lookup ignores case; an unknown name gives -1 and
    // not the index of a default style.
    EXPECT_EQ(FrTextStyleFind(L"header1"), 7);
    EXPECT_EQ(FrTextStyleFind(L"Emphasis"), -1);
}

TEST(FrTextRules, BreakOpportunities) {
    struct Case {
        const wchar_t* text;
        // Index of the character the break would stand before. In "AB CD" 2 is the blank and 3 is
        // the C, so the opportunity is reported at the blank and not again after it.
        uint32_t q;
        uint32_t can;
        const char* why;
    } cases[] = {
        {L"AB CD", 2, 1, "a blank"},
        {L"AB CD", 3, 0, "inside a word"},
        {L"AB CD", 0, 0, "a line start that is not blank"},
        {L" B", 0, 1, "a blank line start"},
        {L"\x65E5\x672C\x8A9E", 1, 1, "between two ideographs"},
        {L"\x65E5\x672C\x3002", 2, 0, "before an ideographic full stop"},
        {L"\x65E5\x3001\x672C", 1, 0, "before an ideographic comma"},
        {L"\x3061\x3083", 1, 0, "before a small kana"},
        {L"\x300C\x65E5", 1, 0, "after an opening corner bracket"},
        {L"A\x65E5", 1, 1, "before an ideograph"},
        {L"(A", 1, 0, "after an opening parenthesis"},
        {L"A \x201D", 2, 0, "before a closing quotation mark"},
    };
    for (const Case& c : cases) EXPECT_EQ(FrTextCanBreak(c.text, c.q, 0), c.can) << c.why;
    EXPECT_EQ(FrTextIsCjk(0xAC00), 1u);
    // 0xFFDD is the code just after the last halfwidth Hangul letter, 0xFFDC, so it checks the
    // upper edge of a range.
    EXPECT_EQ(FrTextIsCjk(0xFFDD), 0u);
}

// First means first in rank, not the lowest bit: 0x50 holds 0x40 and 0x10 and keeps 0x40, while
// 0x59 also holds 0x01, which wins over the rest. The bits 0x02, 0x04 and 0x100 are not exclusive
// and pass through, as in 0x106.
TEST(FrTextRules, OnlyTheFirstOfTheExclusiveEffectsIsKept) {
    struct Case {
        uint32_t in, out;
    } cases[] = {{0x42, 0x42}, {0x59, 0x01}, {0x50, 0x40}, {0x18, 0x08}, {0x106, 0x106}};
    for (const Case& c : cases) EXPECT_EQ(FrTextEffectFlags(c.in), c.out) << std::hex << c.in;
}

TEST(FrTextRules, LinesStartByTheirAlignmentOnWholePixels) {
    FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
    const struct FrameRect r = {0, 0, 100, 50}; // (windows.h has a function of that name)
    // Centred is (100 - 10.4) / 2 = 44.8 and right-aligned is 100 - 10.4 = 89.6. FrTextLineX
    // leaves the fraction in; rounding to pixels is the separate step FrTextSnap.
    EXPECT_FLOAT_EQ(FrTextLineX(kFrameTextCentre, r, 10.4f), 44.8f);
    EXPECT_FLOAT_EQ(FrTextSnap(FramePoint{44.8f, 0}).x, 45.0f);
    EXPECT_FLOAT_EQ(FrTextLineX(kFrameTextRight, r, 10.4f), 89.6f);
    EXPECT_FLOAT_EQ(FrTextLineX(0, r, 10.4f), 0.0f);
    FrameScreenStateSet(1024.0f, 768.0f, 0.5f);
    EXPECT_FLOAT_EQ(FrTextSnap(FramePoint{44.8f, 1.2f}).x, 45.0f);
    EXPECT_FLOAT_EQ(FrTextSnap(FramePoint{44.8f, 1.2f}).y, 1.0f);
    // This test has no fixture to clean up after it, so it puts the shared screen state back
    // itself.
    FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
}

// --- Decode requests ------------------------------------------------------------------------------

struct Arrived {
    FrameId frame;
    uint32_t slot;
    std::wstring text;
};
// Filled by TextProc in order of arrival and shared by the tests below, so SetUp empties it.
std::vector<Arrived> g_arrived;

intptr_t TextProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgTextReady) {
        const auto* r = reinterpret_cast<const FrTextReadyRecord*>(wp);
        // The text is copied into a std::wstring, so the entry does not depend on the record after
        // the call.
        g_arrived.push_back({msg->frame, r->slot, r->text});
    }
    return FrameDefaultProc(msg, wp, lp);
}

// Fetches nothing, so a requested string file stays absent and its requests stay pending until the
// test stores the file itself.
void NoLoader(uint32_t) {}

// String files of language row 0 in an archive of a scratch folder, none stored yet.
class FrTextRequests : public FrFixture {
protected:
    void SetUp() override {
        FrFixture::SetUp();
        g_arrived.clear();
        std::wstring dir = m_temp.Root();
        int err = -1;
        m_archive = FileOpenArchive((dir + L"arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(m_archive, HArchive::None);
        // StoreRefusedFile names no archive when it opens its file and relies on this default.
        FileSetDefaultArchive(m_archive);
        m_context = PropContextCreate(PropInteractive);
        PropSetCurrent(m_context);
        TextSetLoader(&NoLoader, kConstTextStringsPerFile);
        TextSetLanguageFiles(0, kConstTextFilesPerRow, ConstTextGetFileIds(0));
    }
    void TearDown() override {
        // The frame system goes down first, while the context and the archive still exist. The
        // context is then made not current before it is destroyed, so no dangling pointer stays
        // behind as the current one.
        FrFixture::TearDown();
        PropSetCurrent(nullptr);
        PropContextDestroy(m_context);
        HandleClose(m_archive);
    }
    // A string file that is refused: its waiting requests complete with an empty text.
    void StoreRefusedFile() {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, ConstTextFileId(0, 0), 0, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        const uint8_t junk[3] = {1, 2, 3};
        EXPECT_EQ(FileWriteAll(f, junk, sizeof junk), 1);
        HandleClose(f);
    }
    // Bounded: the file layer reads on its worker threads.
    void PumpUntil(size_t arrivals) {
        // Ends at the wanted number of arrivals, when no request is pending, or after 30 seconds.
        // It reports no failure itself, so callers must check g_arrived afterwards.
        ULONGLONG deadline = GetTickCount64() + 30000;
        while (g_arrived.size() < arrivals && FrTextPendingCount() != 0 && GetTickCount64() < deadline) {
            TextUpdate(10);
            if (g_arrived.size() < arrivals) Sleep(1);
        }
    }
    HvTempDir m_temp;
    HArchive m_archive = HArchive::None;
    PropContext* m_context = nullptr;
};

TEST_F(FrTextRequests, OnlyTheNewestTextOfASlotArrives) {
    FrameId f = FrameCreate(0, 0, 0, TextProc, 0, nullptr);
    FrameSetText(f, TextEncode(1), 0);
    for (int i = 0; i < 5; ++i) TextUpdate(10);
    EXPECT_TRUE(g_arrived.empty()) << "the string file is not there yet";
    FrameSetText(f, TextEncode(2), 0);
    FrameSetText(f, TextEncode(3), 1);
    // Three texts were set but two requests remain: the second text of slot 0 replaced the first.
    EXPECT_EQ(FrTextPendingCount(), 2u);
    StoreRefusedFile();
    PumpUntil(2);
    // Further updates after both arrivals give a message from the replaced request the chance to
    // show up as a third entry.
    for (int i = 0; i < 5; ++i) TextUpdate(10);
    ASSERT_EQ(g_arrived.size(), 2u);
    // The two slots may arrive in either order; a sum of 1 accepts 0 and 1 but not the same slot
    // twice, which gives 0 or 2.
    EXPECT_EQ(g_arrived[0].slot + g_arrived[1].slot, 1u) << "one text per slot";
    EXPECT_EQ(FrTextPendingCount(), 0u);
}

TEST_F(FrTextRequests, NoTextReachesADestroyedFrame) {
    FrameId f = FrameCreate(0, 0, 0, TextProc, 0, nullptr);
    FrameId other = FrameCreate(0, 0, 0, TextProc, 0, nullptr);
    FrameSetText(f, TextEncode(1), 0);
    FrameSetText(other, TextEncode(1), 0);
    FrameDestroy(f);
    // Destroying the frame drops its request at once, before the file is there. The other frame
    // waits for the same string and must still get it.
    EXPECT_EQ(FrTextPendingCount(), 1u);
    StoreRefusedFile();
    PumpUntil(1);
    ASSERT_EQ(g_arrived.size(), 1u);
    EXPECT_EQ(g_arrived[0].frame, other);
}

} // namespace
