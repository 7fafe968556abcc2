// Registry and clipboard wrappers against the real registry and clipboard (under Wine).
#include "Os/OsClipboard.h"
#include "Os/OsReg.h"
#include "Os/OsStr.h"

#include <gtest/gtest.h>

#include "Os/OsWin.h"

#include <string>

namespace {

// OsRegGetSoftwareString below is given this key's last part without "Software\\", so the two
// names must be changed together.
constexpr wchar_t kTestKey[] = L"Software\\TorvelinRegTest";

// The parameter is the value given to OsIsAnsiSystem, so every test of this fixture runs once with
// the wide calls and once with the ANSI ones.
class OsRegTest : public ::testing::TestWithParam<bool> {
protected:
    // The switch is set before the key is created, so the creation already runs on the path under
    // test.
    void SetUp() override {
        savedAnsi = OsIsAnsiSystem;
        OsIsAnsiSystem = GetParam();
        key = OsRegCreateKey(HKEY_CURRENT_USER, kTestKey, KEY_ALL_ACCESS);
        ASSERT_NE(key, nullptr);
    }
    // The key is closed and deleted while the switch still has the tested value, so cleanup covers
    // that path too and the next test starts without old values. The switch is global and must be
    // put back for tests outside this fixture.
    void TearDown() override {
        OsRegCloseKey(key);
        OsRegDeleteKey(HKEY_CURRENT_USER, kTestKey);
        OsIsAnsiSystem = savedAnsi;
    }
    bool savedAnsi = false;
    OsRegKey key = nullptr;
};

TEST_P(OsRegTest, StringsAndDwordsRoundTripAndKeepTheirTypes) {
    OsRegSetString(key, L"Path", L"C:\\Games\\Torvelin");
    OsRegSetDword(key, L"Territory", 7u);
    wchar_t buf[64] = L"junk";
    OsRegGetString(key, L"Path", 64, buf);
    EXPECT_STREQ(buf, L"C:\\Games\\Torvelin");
    uint32_t v = 99;
    EXPECT_TRUE(OsRegGetDword(key, L"Territory", &v));
    EXPECT_EQ(v, 7u);
    // A DWORD read as a string is empty; a string read as a DWORD is false and 0.
    wcscpy(buf, L"junk");
    OsRegGetString(key, L"Territory", 64, buf);
    EXPECT_STREQ(buf, L"");
    v = 99;
    // A value of the wrong type returns false and also overwrites the output with 0, unlike a null
    // key, which leaves it alone.
    EXPECT_FALSE(OsRegGetDword(key, L"Path", &v));
    EXPECT_EQ(v, 0u);
    // Missing values.
    wcscpy(buf, L"junk");
    OsRegGetString(key, L"Missing", 64, buf);
    EXPECT_STREQ(buf, L"");
    EXPECT_FALSE(OsRegGetDword(key, L"Missing", &v));
    EXPECT_EQ(OsRegDeleteValue(key, L"Path"), 0u);
    EXPECT_NE(OsRegDeleteValue(key, L"Path"), 0u);
}

// The capacity counts the terminator: 16 characters hold 15 of the text. The "A" in front shows
// that the start is kept. With "abcd" in a buffer of 4 the text alone would fit, but its last
// character gives way to the terminator.
TEST_P(OsRegTest, LongStringsAreCutAndTerminated) {
    std::wstring longText(300, L'x');
    longText[0] = L'A';
    OsRegSetString(key, L"Long", longText.c_str());
    wchar_t buf[16];
    for (wchar_t& c : buf) c = L'?';
    OsRegGetString(key, L"Long", 16, buf);
    EXPECT_EQ(std::wstring(buf), longText.substr(0, 15));
    wchar_t exact[4];
    OsRegSetString(key, L"Four", L"abcd");
    OsRegGetString(key, L"Four", 4, exact);
    EXPECT_STREQ(exact, L"abc");
}

// OsRegOpenKey returns null for a key that does not exist, and the other calls accept that null,
// so callers can go on without a check. Strings read as empty, and deletes report 0, which is the
// success code.
TEST_P(OsRegTest, NullKeysAreAcceptedEverywhere) {
    wchar_t buf[8] = L"junk";
    OsRegGetString(nullptr, L"x", 8, buf);
    EXPECT_STREQ(buf, L"");
    uint32_t v = 5;
    EXPECT_FALSE(OsRegGetDword(nullptr, L"x", &v));
    EXPECT_EQ(v, 5u); // untouched
    OsRegSetString(nullptr, L"x", L"y");
    OsRegSetDword(nullptr, L"x", 1);
    EXPECT_EQ(OsRegDeleteValue(nullptr, L"x"), 0u);
    EXPECT_EQ(OsRegDeleteKey(nullptr, L"x"), 0u);
    OsRegCloseKey(nullptr);
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, L"Software\\TorvelinNoSuchKey", KEY_READ), nullptr);
}

// The value is written through the key that SetUp made under the current user and read back by the
// short key name.
TEST_P(OsRegTest, SoftwareStringFallsBackToTheCurrentUser) {
    OsRegSetString(key, L"Src", L"user value");
    wchar_t buf[32] = L"junk";
    OsRegGetSoftwareString(L"TorvelinRegTest", L"Src", buf, 32);
    EXPECT_STREQ(buf, L"user value");
    wcscpy(buf, L"junk");
    OsRegGetSoftwareString(L"TorvelinNoSuchKey", L"Src", buf, 32);
    EXPECT_STREQ(buf, L"");
}

INSTANTIATE_TEST_SUITE_P(WideAndAnsi, OsRegTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ansi" : "Wide"; });

// The count and the array include the terminator: 300 characters with a limit of 256 give 255 plus
// the terminator, and "short" gives 6. Empty text still gives an array of one element, so element
// 0 can be read after a successful call.
TEST(OsClipboard, TextIsCutToTheCapacity) {
    std::wstring text(300, L'c');
    text[0] = L'T';
    ASSERT_TRUE(OsClipboardSetText(text.c_str()));
    Array<wchar_t> got;
    EXPECT_EQ(OsClipboardGetText(256, &got), 256u);
    ASSERT_EQ(got.Count(), 256u);
    EXPECT_EQ(std::wstring(got.Data()), text.substr(0, 255));

    ASSERT_TRUE(OsClipboardSetText(L"short"));
    Array<wchar_t> small;
    EXPECT_EQ(OsClipboardGetText(256, &small), 6u);
    EXPECT_STREQ(small.Data(), L"short");

    ASSERT_TRUE(OsClipboardSetText(L""));
    Array<wchar_t> empty;
    EXPECT_EQ(OsClipboardGetText(256, &empty), 1u);
    EXPECT_EQ(empty[0], L'\0');
}

} // namespace
