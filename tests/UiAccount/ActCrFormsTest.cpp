// The account form pages on the UI harness: the e-mail page's four rules and its record, the
// address page's completeness, country list order, filling and reading, and the wizard
// background's picture.
#include "tests/support/UiHarness.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Const/ConstGenerated.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Ui/Account/ActCrAddress.h"
#include "Ui/Account/ActCrEmail.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

namespace {

// The country names of the tests: the code backwards, every other one in lower case, so that
// the order by name differs from the table's and needs the case folded.
std::wstring TestCountryName(uint32_t index) {
    // A code such as CA at index 3 becomes "AC-D" and then, the index being odd, "ac-d". The last
    // letter repeats after 26 entries, so it is the code part that tells the names apart.
    const wchar_t* code = ConstCountryGetCode(index);
    std::wstring name{code[1], code[0], L'-', wchar_t(L'A' + index % 26)};
    if (index % 2) for (wchar_t& c : name) c = wchar_t(std::towlower(c));
    return name;
}

// Cuts each wide character down to one byte, which keeps ASCII intact and nothing beyond it. That
// is enough for the names built by TestCountryName from ASCII codes.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

class ActCrFormsTest : public UiHarness {
public:
    // The step after placing the page lets one frame of UI time pass before a test looks at it.
    FrameId MakePage(FrameProc proc) {
        const FrameId page = Create(proc, 0, 40, 0, L"Page");
        FrameSetRect(page, FramePoint{100, 100}, FrameSize{600, 500});
        Step(0.016f);
        return page;
    }
    // Taking the focus selects the box's text, so what is typed here replaces the old content. To
    // append to the box in focus, call TypeText alone.
    void TypeInto(FrameId page, uint32_t box, const std::wstring& text) {
        FrameSetFocus(FrameGetChild(page, box));
        TypeText(text);
    }
    // The cell starts at 99, so a call that stores nothing shows up as 99 instead of an
    // indeterminate value.
    static uint32_t CellOf(FrameId image) {
        uint32_t cell = 99;
        CtlImageListGetImage(image, nullptr, &cell);
        return cell;
    }
    // The last completeness notice of the page (0 when none).
    static uint32_t LastNotice(FrameId page) {
        // Code 6 is the page's report of being complete and 7 of being incomplete. The notices are
        // walked in order and the last match wins, so older ones do no harm unless a test expects
        // a notice that an earlier action already raised; such a test calls ClearNotices first.
        uint32_t last = 0;
        for (const UiNotice& n : Notices())
            if (n.sender == page && (n.code == 6 || n.code == 7)) last = n.code;
        return last;
    }
    void LoadCountries() {
        // Each line after the language is a string id and its text. Both tests that use the
        // country list load these strings before they make the page and then call PumpTexts, so
        // that the names are there when the list is examined.
        std::string source = "language 0\n79 (choose)\n";
        for (uint32_t i = 0; i < kConstCountryCount; ++i)
            source += std::to_string(kConstCountryRows[i].name) + " " + Narrow(TestCountryName(i)) + "\n";
        LoadStrings(source);
    }
    // Writes a 16 by 16 uncompressed true-colour TGA into the archive under the given id, so that
    // a page can load it as a picture.
    static void StoreTexture(uint32_t id, uint32_t argb) {
        std::vector<uint8_t> tga(18, 0);
        // Type 2 is uncompressed true colour. Width and height are 16-bit little-endian fields
        // whose high bytes stay 0, and 0x28 means eight alpha bits with the first row at the top.
        tga[2] = 2;
        tga[12] = 16;
        tga[14] = 16;
        tga[16] = 32;
        tga[17] = 0x28;
        // TGA stores blue, green, red, alpha, which is the ARGB value from its low byte upwards:
        // 0xFF808080 becomes 80 80 80 FF for each pixel.
        for (int i = 0; i < 16 * 16; ++i)
            for (int b = 0; b < 4; ++b) tga.push_back(uint8_t(argb >> (8 * b)));
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, FileId(id), 0, kFileAccessWrite, &err);
        // A failed ASSERT leaves only this helper, before anything is written to an invalid
        // handle; the calling test itself goes on.
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, tga.data(), uint32_t(tga.size())), 1);
        HandleClose(f);
    }
};

// Bit 0 stands for a valid address, bit 1 for its confirmation, bit 2 for the password's length
// and bit 3 for the password's confirmation. A wrong address confirmation alone therefore gives
// 0xF without 0x2, which is 0xD. Bits 1 and 3 also depend on the bit below them, so two empty or
// two short but equal texts do not count as confirmed.
TEST(ActCrEmailRulesTest, EachRuleByTheTypedTexts) {
    struct Case {
        const wchar_t *email, *again, *password, *passwordAgain;
        uint32_t rules;
    };
    const Case cases[] = {
        {L"kestrel@mail.example", L"kestrel@mail.example", L"1234567", L"1234567", 0xF},
        // Seven characters satisfy the length, six do not (nor, then, the confirmation).
        {L"kestrel@mail.example", L"kestrel@mail.example", L"123456", L"123456", 0x3},
        // A differing confirmation leaves rule 2 crossed although rule 1 holds.
        {L"kestrel@mail.example", L"kestrel@mail.exampl", L"secret-1", L"secret-1", 0xD},
        // Without a valid address rule 2 fails even when both texts agree.
        {L"kestrel.mail.example", L"kestrel.mail.example", L"secret-1", L"secret-1", 0xC},
        {L"kestrel@mail", L"kestrel@mail", L"secret-1", L"secret-2", 0x4},
        // The confirmation compares exactly (case included).
        {L"kestrel@mail.example", L"Kestrel@mail.example", L"secret-1", L"Secret-1", 0x5},
        {L"", L"", L"", L"", 0x0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActCrEmailRules(c.email, c.again, c.password, c.passwordAgain), c.rules) << c.email << " " << c.password;
}

TEST_F(ActCrFormsTest, EmailPageTicksItsRulesAndReportsCompleteness) {
    const FrameId page = MakePage(&ActCrEmailProc);
    // A fresh page has four empty boxes, which matches the last case of the rule table: no rule
    // holds, and equal empty texts confirm nothing.
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(CellOf(FrameGetChild(page, kActCrEmailChildRuleImage + r)), kActCrRuleCellBroken);
    TypeInto(page, kActCrEmailChildEmail, L"kestrel@mail.example");
    EXPECT_EQ(CellOf(FrameGetChild(page, kActCrEmailChildRuleImage)), kActCrRuleCellHolds);
    // One rule of four holds, so the page still reports itself incomplete.
    EXPECT_EQ(LastNotice(page), 7u);
    TypeInto(page, kActCrEmailChildEmailVerify, L"kestrel@mail.example");
    TypeInto(page, kActCrEmailChildPassword, L"1234567");
    // Six characters against seven: the length rule holds for the first box, but the confirmation
    // differs.
    TypeInto(page, kActCrEmailChildPasswordVerify, L"123456");
    EXPECT_EQ(CellOf(FrameGetChild(page, kActCrEmailChildRuleImage + 3)), kActCrRuleCellBroken);
    EXPECT_EQ(LastNotice(page), 7u);
    // Typed without setting the focus again, so the 7 is appended to 123456. Going through
    // TypeInto would select the six characters and leave only "7".
    TypeText(L"7");
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(CellOf(FrameGetChild(page, kActCrEmailChildRuleImage + r)), kActCrRuleCellHolds);
    EXPECT_EQ(LastNotice(page), 6u);
    AccountPassword record;
    MemZero(&record, sizeof record);
    // Reading passes the record to be written as the second parameter, while kActCrMsgFill takes
    // its source record as the first. Swapping them would hand the page a null record.
    FrameSend(page, kActCrMsgRead, 0, reinterpret_cast<intptr_t>(&record));
    EXPECT_EQ(std::wstring(record.email), L"kestrel@mail.example");
    EXPECT_EQ(std::wstring(record.password), L"1234567");
    // The typed password never reaches the log.
    for (const std::wstring& line : LogLines()) EXPECT_EQ(line.find(L"1234567"), std::wstring::npos) << line;
}

// One character of each record field is kept for the terminator, so the boxes must stop at the
// field size minus one. The typed 120 and 80 characters have to stay above those limits for the
// test to reach them.
TEST_F(ActCrFormsTest, PasswordBoxesHoldWhatTheRecordCarries) {
    const FrameId page = MakePage(&ActCrEmailProc);
    TypeInto(page, kActCrEmailChildPassword, std::wstring(120, L'x'));
    EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(page, kActCrEmailChildPassword)), kActPasswordChars - 1);
    TypeInto(page, kActCrEmailChildEmail, std::wstring(80, L'a'));
    EXPECT_EQ(CtlEditGetTextLength(FrameGetChild(page, kActCrEmailChildEmail)), kActEmailChars - 1);
}

TEST_F(ActCrFormsTest, RuleTextsPutTheFocusIntoTheirBoxes) {
    const FrameId page = MakePage(&ActCrEmailProc);
    // Listed in the order of the rules, so that rule text r leads to boxes[r].
    const uint32_t boxes[4] = {kActCrEmailChildEmail, kActCrEmailChildEmailVerify, kActCrEmailChildPassword,
                               kActCrEmailChildPasswordVerify};
    for (uint32_t r = 0; r < 4; ++r) {
        const FrameId text = FrameGetChild(page, kActCrEmailChildRuleText + r);
        // The texts are placed by hand at heights 10, 40, 70 and 100, each 20 high, so they do not
        // overlap and a click can reach only the intended one.
        FrameSetRect(text, FramePoint{10, 10 + 30.0f * float(r)}, FrameSize{200, 20});
        ClickOn(text);
        EXPECT_EQ(Focus(), FrameGetChild(page, boxes[r])) << r;
    }
    const FrameId address = MakePage(&ActCrAddressProc);
    // The address page has a single rule for the whole form, so its text leads to the first field
    // and not to a field of its own.
    const FrameId rule = FrameGetChild(address, kActCrAddrChildRuleText);
    FrameSetRect(rule, FramePoint{10, 10}, FrameSize{200, 20});
    ClickOn(rule);
    EXPECT_EQ(Focus(), FrameGetChild(address, kActCrAddrChildFirst));
}

TEST(ActCrAddressRuleTest, CompletenessByTheFields) {
    // The second address line and the record's country stay empty. The first case still expects
    // completeness, since the country is judged by the code passed beside the record.
    auto full = [] {
        AccountAddress a;
        MemZero(&a, sizeof a);
        std::wcscpy(a.firstName, L"Ida");
        std::wcscpy(a.lastName, L"Brenner");
        std::wcscpy(a.address1, L"4 Quay Lane");
        std::wcscpy(a.postal, L"1234");
        std::wcscpy(a.city, L"Oxmoor");
        return a;
    };
    // The field function picks the array to be emptied; null leaves the record full, so that only
    // the country code decides.
    struct Case {
        wchar_t* (*field)(AccountAddress&);
        const wchar_t* code;
        bool complete;
    };
    const Case cases[] = {
        {nullptr, L"CA", true},
        {[](AccountAddress& a) { return a.firstName; }, L"CA", false},
        {[](AccountAddress& a) { return a.lastName; }, L"CA", false},
        {[](AccountAddress& a) { return a.city; }, L"CA", false},
        {[](AccountAddress& a) { return a.postal; }, L"CA", false},
        {nullptr, L"__", false},
    };
    for (const Case& c : cases) {
        AccountAddress a = full();
        // A terminator in the first element makes the text empty whatever follows it.
        if (c.field) c.field(a)[0] = 0;
        EXPECT_EQ(ActCrAddressComplete(a, c.code), c.complete) << (c.field ? "field cleared" : "") << c.code;
    }
    // One address line of the two is enough, either one; none is not.
    AccountAddress second = full();
    second.address1[0] = 0;
    EXPECT_FALSE(ActCrAddressComplete(second, L"GB"));
    std::wcscpy(second.address2, L"Flat 2");
    EXPECT_TRUE(ActCrAddressComplete(second, L"GB"));
}

TEST_F(ActCrFormsTest, CountryListLeadsWithThePlaceholderAndEightCodesThenNames) {
    LoadCountries();
    const FrameId page = MakePage(&ActCrAddressProc);
    PumpTexts();
    const FrameId list = FrameGetChild(page, kActCrAddrChildCountry);
    // One item for each country and one for the placeholder, which is selected when the page
    // opens.
    ASSERT_EQ(CtlDropListGetCount(list), kConstCountryCount + 1);
    EXPECT_EQ(CtlDropListGetSel(list), 0);
    // The placeholder and seven codes have fixed places at the top. The item data, not the shown
    // name, identifies the country, so these places hold in any language.
    const wchar_t* leading[8] = {L"__", L"CA", L"FR", L"DE", L"IT", L"ES", L"GB", L"US"};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(std::wstring(ActCrCountryCode(CtlDropListGetItemData(list, int32_t(i)))), leading[i]) << i;
    // Starts empty, which sorts before any name, so the first comparison passes. Both sides are
    // folded because a plain comparison puts capitals before small letters: "ZA" would come before
    // "ac".
    std::wstring previous;
    for (uint32_t i = 8; i < CtlDropListGetCount(list); ++i) {
        wchar_t shown[32];
        CtlDropListGetItemText(list, i, 32, shown);
        std::wstring folded(shown);
        for (wchar_t& c : folded) c = wchar_t(std::towlower(c));
        EXPECT_LE(previous, folded) << i;
        previous = folded;
    }
}

TEST_F(ActCrFormsTest, AddressPageFillsReadsAndWaitsForThePlayer) {
    LoadCountries();
    const FrameId page = MakePage(&ActCrAddressProc);
    PumpTexts();
    uint32_t index = 0;
    // The index is searched by code, so the test does not depend on where the table keeps CA. The
    // check below catches a table without it.
    for (; index < kConstCountryCount && std::wstring(ConstCountryGetCode(index)) != L"CA"; ++index) {}
    ASSERT_LT(index, kConstCountryCount);
    // Only the second address line, and the country's name in another case.
    AccountAddress in;
    MemZero(&in, sizeof in);
    std::wcscpy(in.firstName, L"Ida");
    std::wcscpy(in.lastName, L"Brenner");
    std::wcscpy(in.address2, L"Flat 2");
    std::wcscpy(in.postal, L"1234");
    std::wcscpy(in.city, L"Oxmoor");
    std::wstring name = TestCountryName(index);
    for (wchar_t& c : name) c = wchar_t(std::towupper(c));
    std::wcscpy(in.country, name.c_str());
    ClearNotices();
    FrameSend(page, kActCrMsgFill, reinterpret_cast<intptr_t>(&in), 0);
    // Filling updates the rule picture at once, yet the notice stays at 7. Picture and notice
    // differ on purpose here: the wizard may go on only after the player has changed something.
    EXPECT_EQ(CellOf(FrameGetChild(page, kActCrAddrChildRuleImage)), kActCrRuleCellHolds);
    EXPECT_EQ(NoticeCodes(page), std::vector<uint32_t>{7u}); // filling alone is not the player's change
    // A single letter is enough of a change. It replaces the filled city, and the form remains
    // complete because the field is not empty.
    TypeInto(page, kActCrAddrChildCity, L"s");
    EXPECT_EQ(LastNotice(page), 6u);
    AccountAddress out;
    FrameSend(page, kActCrMsgRead, 0, reinterpret_cast<intptr_t>(&out));
    EXPECT_EQ(std::wstring(out.city), L"s"); // the focus selects the box's text
    EXPECT_EQ(std::wstring(out.address2), L"Flat 2");
    // The country is read from the chosen item, so it comes back in the list's spelling and not as
    // the text that was filled in.
    EXPECT_EQ(std::wstring(out.country), TestCountryName(index));
    // A country that matches no item leaves the placeholder and the page incomplete.
    std::wcscpy(in.country, L"Atlantis");
    // The other fields are still complete, so the unmatched country alone makes the page
    // incomplete.
    FrameSend(page, kActCrMsgFill, reinterpret_cast<intptr_t>(&in), 0);
    const FrameId list = FrameGetChild(page, kActCrAddrChildCountry);
    EXPECT_EQ(CtlDropListGetItemData(list, CtlDropListGetSel(list)), kActCrCountryPlaceholder);
    EXPECT_EQ(CellOf(FrameGetChild(page, kActCrAddrChildRuleImage)), kActCrRuleCellBroken);
    EXPECT_EQ(LastNotice(page), 7u);
    // Texts that fill their fields to the end without a terminator are read within them.
    AccountAddress unterminated;
    // The record is not cleared first; instead its text arrays are filled to the last element,
    // leaving no zero inside that could end a text early.
    for (wchar_t& c : unterminated.firstName) c = L'F';
    for (wchar_t& c : unterminated.lastName) c = L'L';
    for (wchar_t& c : unterminated.address1) c = L'A';
    for (wchar_t& c : unterminated.address2) c = L'B';
    for (wchar_t& c : unterminated.postal) c = L'P';
    for (wchar_t& c : unterminated.city) c = L'C';
    for (wchar_t& c : unterminated.country) c = L'N';
    FrameSend(page, kActCrMsgFill, reinterpret_cast<intptr_t>(&unterminated), 0);
    FrameSend(page, kActCrMsgRead, 0, reinterpret_cast<intptr_t>(&out));
    // The lengths are written out as numbers, so a change of these fields' sizes has to be
    // repeated here.
    EXPECT_EQ(std::wstring(out.firstName), std::wstring(27, L'F'));
    EXPECT_EQ(std::wstring(out.address1), std::wstring(31, L'A'));
    EXPECT_EQ(std::wstring(out.postal), std::wstring(11, L'P'));
    // Without any item chosen the country reads empty.
    FrameSend(list, 72, 0, 0);
    FrameSend(page, kActCrMsgRead, 0, reinterpret_cast<intptr_t>(&out));
    EXPECT_EQ(out.country[0], 0);
}

TEST(ActWizardBackgroundTest, PictureAndTintByEntryFlags) {
    struct Case {
        uint32_t flags, picture;
        float hue, saturation;
    };
    // Flag 1 alone selects the picture. For the tint flag 4 goes before flag 8, so 12 gives the
    // same hue as 4. With 8 and without 4 the picture matters too: 8 gives -1.6 and 0.46, 9 gives
    // -2.5 and 1.
    const Case cases[] = {
        {0, kActWizardPictureFirst, 0.0f, 1.0f},      {1, kActWizardPictureSecond, 0.0f, 1.0f},
        {4, kActWizardPictureFirst, -3.0f, 1.0f},     {5, kActWizardPictureSecond, -3.0f, 1.0f},
        {8, kActWizardPictureFirst, -1.6f, 0.46f},    {9, kActWizardPictureSecond, -2.5f, 1.0f},
        {12, kActWizardPictureFirst, -3.0f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActWizardBackgroundPicture(c.flags), c.picture) << c.flags;
        const ActWizardTint t = ActWizardBackgroundTint(c.flags);
        EXPECT_FLOAT_EQ(t.hue, c.hue) << c.flags;
        EXPECT_FLOAT_EQ(t.saturation, c.saturation) << c.flags;
    }
}

TEST_F(ActCrFormsTest, WizardBackgroundDrawsAcrossTheTopOrNothingWhenMissing) {
    // Only the first picture is stored, so one test covers both a page that finds its picture and
    // one that does not.
    StoreTexture(kActWizardPictureFirst, 0xFF808080u);
    const FrameId email = MakePage(&ActCrEmailProc);   // flags 4: the first picture
    const FrameId address = MakePage(&ActCrAddressProc); // flags 5: the second, which is missing
    Step(0.016f);
    const FrameRect r = FrameGetFrameRect(email);
    const FrameRect c = FrameGetClientRect(email);
    bool found = false;
    for (const UiModel& m : Models(email, 1)) {
        // The background is recognised by its height of 380, within one unit; models of other
        // heights belong to other parts of the page.
        if (m.rect.y2 - m.rect.y1 < 379.0f || m.rect.y2 - m.rect.y1 > 381.0f) continue;
        found = true;
        // The picture spans the frame less 8 units: a frame 600 wide gives 592.
        EXPECT_NEAR(m.rect.x2 - m.rect.x1, (r.x2 - r.x1) - 8.0f, 1.0f);
    }
    (void)c;
    EXPECT_TRUE(found);
    // The same height test as above, here required to match nothing: a missing picture leaves no
    // model of that height behind.
    for (const UiModel& m : Models(address, 1)) EXPECT_FALSE(m.rect.y2 - m.rect.y1 > 379.0f && m.rect.y2 - m.rect.y1 < 381.0f);
    // At least one line is asked for, so the test does not fix how often the page reports it.
    EXPECT_GE(LogCount(L"wizard picture 191400 is missing"), 1u);
}

} // namespace
