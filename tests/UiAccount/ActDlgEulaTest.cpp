// The licence agreement dialog on the UI harness: the text of the territory's row in the text
// language, read from the default archive, laid out one row per line; the answers.
#include "Engine/Frames/FrTest.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/File.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActDlgEula.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes licence texts into archive content files, opens the dialog for a territory and reads back
// the rows it laid out. The territory and the current text language together decide which file is
// opened, so Store and TextSetLanguage come before Make; a later change of language has to be
// broadcast to reach an open dialog. The language is global, so TearDown sets it back to 0.
// Accepting raises notice 6 and declining notice 7.
class ActDlgEulaTest : public UiHarness {
public:
    void TearDown() override {
        TextSetLanguage(0);
        UiHarness::TearDown();
    }
    // Stores a licence text as the content file: UTF-16 after its byte-order mark, or (mark
    // false) as 8-bit text, which the file layer converts.
    void Store(uint32_t file, const std::wstring& text, bool mark = true) {
        std::vector<uint8_t> bytes;
        if (mark) bytes = {0xFF, 0xFE};
        for (wchar_t c : text) {
            // The low byte goes first, as the mark FF FE announces. Without the mark the high byte
            // is dropped, so such a text must keep to characters below 0x100.
            bytes.push_back(uint8_t(c & 0xFF));
            if (mark) bytes.push_back(uint8_t(c >> 8));
        }
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, file, 0, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
        // The file is closed before the dialog opens it for reading.
        HandleClose(f);
    }
    FrameId Make(uint32_t territory) {
        // The dialog is given the address of this member, which stays valid after Make returns,
        // unlike that of the parameter.
        m_territory = territory;
        const FrameId d = FrameCreate(Parent(), 0, 0, &ActDlgEulaProc, reinterpret_cast<intptr_t>(&m_territory), L"Eula");
        FrameSetRect(d, FramePoint{50, 50}, FrameSize{500, 400});
        Step(0.016f);
        return d;
    }
    // The laid-out rows' texts, in order.
    static std::vector<std::wstring> Lines(FrameId dialog) {
        std::vector<std::wstring> out;
        const FrameId list = CtlViewGetContent(FrameGetChild(dialog, kActEulaChildText));
        // Without a content frame the loop does not run and the result is empty; the test for
        // missing text relies on that.
        for (FrameId row = list ? FrameGetFirstChild(list) : 0; row; row = FrameGetNextChild(row)) {
            FrTextLineRecord line{};
            FrameSend(row, kActEulaLineMsgGet, reinterpret_cast<intptr_t>(&line), 0);
            // A row points into a longer text and gives its visible length, so the string is built
            // from both and not up to a terminator. A row that fills in nothing keeps the null
            // start and counts as empty.
            out.emplace_back(line.start ? std::wstring(line.start, line.visible) : std::wstring());
        }
        return out;
    }
    static std::wstring Joined(FrameId dialog) {
        std::wstring all;
        // Rows are joined without a separator, so a word cut at a row's end can still be found.
        for (const std::wstring& l : Lines(dialog)) all += l;
        return all;
    }
    uint32_t m_territory = 0;
};

TEST_F(ActDlgEulaTest, TextWithoutStrayMarkAndAnswers) {
    // The same text is stored with and without its mark, and both must give the same first word
    // and no mark among the characters.
    for (bool mark : {true, false}) {
        Store(144742, L"Licence one.", mark);
        const FrameId dialog = Make(2);
        const auto lines = Lines(dialog);
        ASSERT_FALSE(lines.empty()) << mark;
        EXPECT_EQ(lines[0].substr(0, 7), L"Licence") << mark;
        EXPECT_EQ(Joined(dialog).find(wchar_t(0xFEFF)), std::wstring::npos);
        EXPECT_TRUE(FrameIsEnabled(FrameGetChildByName(dialog, L"BtnAccept")));
        ClearNotices();
        FrameNotify(FrameGetChildByName(dialog, L"BtnAccept"), 6, 0, 0);
        const auto six = NoticesOf(6, dialog);
        ASSERT_EQ(six.size(), 1u);
        EXPECT_EQ(six[0].wparam, 23);
        // An answer disables both buttons, so it cannot be given twice or followed by the other
        // one.
        EXPECT_FALSE(FrameIsEnabled(FrameGetChildByName(dialog, L"BtnAccept")));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChildByName(dialog, L"BtnDecline")));
        FrameDestroy(dialog);
    }
    // This dialog reads the file as the last pass of the loop stored it, without the mark.
    const FrameId dialog = Make(2);
    ClearNotices();
    FrameNotify(FrameGetChildByName(dialog, L"BtnDecline"), 6, 0, 0);
    EXPECT_EQ(NoticesOf(7, dialog).size(), 1u);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChildByName(dialog, L"BtnAccept")));
}

TEST_F(ActDlgEulaTest, LongTextIsLaidOutInRows) {
    std::wstring text;
    // The words run from "word0 " to "word199 ", 60 + 630 + 800 = 1490 characters in all, too many
    // for three rows of a dialog 500 wide.
    for (int i = 0; i < 200; ++i) text += L"word" + std::to_wstring(i) + L" ";
    Store(156332, text);
    const FrameId dialog = Make(3);
    const auto lines = Lines(dialog);
    EXPECT_GT(lines.size(), 3u);
    std::wstring all = Joined(dialog);
    // Finding the last word shows that the text was laid out to its end.
    EXPECT_NE(all.find(L"word199"), std::wstring::npos);
}

TEST_F(ActDlgEulaTest, LanguageChangeReplacesTheText) {
    // Both files belong to territory 0: the first is opened for language 0, the second for
    // language 2.
    Store(144741, L"English terms");
    Store(151419, L"Termes francais");
    const FrameId dialog = Make(0);
    EXPECT_NE(Joined(dialog).find(L"English"), std::wstring::npos);
    TextSetLanguage(2);
    // The dialog is already open, so it learns of the new language from this message; the step
    // after it comes before the rows are read again.
    Broadcast(kFrameMsgLanguage, nullptr);
    Step(0.016f);
    EXPECT_NE(Joined(dialog).find(L"francais"), std::wstring::npos);
    EXPECT_EQ(Joined(dialog).find(L"English"), std::wstring::npos);
}

// Each territory's row opens its own agreement file for the text language.
TEST_F(ActDlgEulaTest, EachTerritoryOpensItsFileForTheLanguage) {
    struct Case {
        uint32_t territory, language, file;
    };
    // Each row is territory, language, then the expected file. Several pairs share one: territory
    // 4 with language 1 and territory 6 with language 7 both open 144741, the file of territory 0
    // with language 0, and territory 2 with language 12 opens 144742, its file for language 0.
    const Case cases[] = {
        {0, 0, 144741}, {0, 2, 151419}, {0, 5, 156337}, {1, 3, 350944}, {2, 3, 144744}, {2, 9, 276452},
        {2, 10, 331960}, {3, 6, 156332}, {4, 1, 144741}, {6, 7, 144741}, {2, 12, 144742},
    };
    for (const Case& c : cases) {
        // The text names its own file, so opening another stored file would show up as a wrong
        // number.
        const std::wstring text = L"Agreement of file " + std::to_wstring(c.file);
        Store(c.file, text);
        TextSetLanguage(c.language);
        const FrameId dialog = Make(c.territory);
        EXPECT_NE(Joined(dialog).find(text), std::wstring::npos) << c.territory << " " << c.language;
        FrameDestroy(dialog);
    }
}

TEST_F(ActDlgEulaTest, MissingTextLeavesOnlyDecline) {
    // Row 1 has no stored text, and territory 9 has no row.
    for (uint32_t territory : {1u, 9u}) {
        const FrameId dialog = Make(territory);
        EXPECT_TRUE(Lines(dialog).empty()) << territory;
        // A licence that could not be shown cannot be accepted, but declining still works and
        // raises 7, so the user is not stuck in the dialog.
        EXPECT_FALSE(FrameIsEnabled(FrameGetChildByName(dialog, L"BtnAccept"))) << territory;
        EXPECT_TRUE(FrameIsEnabled(FrameGetChildByName(dialog, L"BtnDecline"))) << territory;
        ClearNotices();
        FrameNotify(FrameGetChildByName(dialog, L"BtnDecline"), 6, 0, 0);
        EXPECT_EQ(NoticesOf(7, dialog).size(), 1u);
        FrameDestroy(dialog);
    }
}

} // namespace
