// Web links by page id, URL encoding and server host names.
#include "Base/rtl/Url.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks how web addresses are built from a page id, the current language and an optional
// argument, how text is escaped for them, which addresses may be opened, and how server host names
// are put together. Build wraps UrlBuildParam in a 256-byte buffer so that tests can compare
// strings. The language is shared state that outlives a call, so tests set it before building and
// the fixture puts it back to 0. Calls that break a page's rules end the process and therefore run
// as child cases.
std::string Build(uint32_t page, const char* arg = "") {
    char buf[256];
    UrlBuildParam(page, arg, sizeof buf, buf);
    return buf;
}


class UrlTest : public ::testing::Test {
protected:
    void TearDown() override { UrlSetLanguage(0); }
    // Expected addresses are assembled from these settings, so changing a site name does not break
    // the comparisons.
    const UrlSettings& s = UrlGetSettings();
};

TEST_F(UrlTest, EncodeKeepsWordCharactersAndEscapesTheRest) {
    // A space becomes '+', other bytes become "%XX" one by one, so a two-byte UTF-8 character
    // gives two escapes. Letters, digits and '_' stay, but '-', '.' and '~' are escaped too,
    // although URL syntax would allow them as they are.
    struct Case { const char* in; const char* out; } cases[] = {
        {"a b&", "a+b%26"}, {"\xC3\xA9", "%C3%A9"}, {"Fire_Ball9", "Fire_Ball9"},
        {"-.~/", "%2D%2E%7E%2F"}, {"", ""},
    };
    for (const Case& c : cases) {
        char buf[64];
        // The returned length leaves out the terminator: "a b&" gives "a+b%26", which is 6.
        EXPECT_EQ(UrlEncode(buf, c.in, sizeof buf), std::string(c.out).size());
        EXPECT_STREQ(buf, c.out);
        // A worst-case bound, not the exact need: three characters per input byte plus the
        // terminator. "a b&" asks for 13 and uses 7.
        EXPECT_EQ(UrlEncodeSize(c.in), std::string(c.in).size() * 3 + 1);
    }
    // An escape is written whole or left out, so the result is not cut to "ab%".
    char small[4];
    UrlEncode(small, "ab&", sizeof small);
    EXPECT_STREQ(small, "ab"); // "%26" and the terminator do not fit
    char one[1];
    UrlEncode(one, "abc", 1);
    EXPECT_STREQ(one, "");
}

TEST_F(UrlTest, HelpPagesUseTheLanguageCode) {
    UrlSetLanguage(0);
    EXPECT_EQ(Build(9), std::string(s.helpSite) + "/hc/en-us/new-player-faq");
    UrlSetLanguage(2);
    EXPECT_EQ(Build(9), std::string(s.helpSite) + "/hc/fr/new-player-faq");
    EXPECT_EQ(Build(39), std::string(s.helpSite) + "/hc/fr/articles/115015910888-Error-Code-45");
    // The language was 2 before this call, so reading 0 shows that an unknown language resets the
    // choice instead of leaving it alone.
    UrlSetLanguage(11);
    EXPECT_EQ(UrlGetLanguage(), 0);
    UrlSetLanguage(-1);
    EXPECT_EQ(UrlGetLanguage(), 0);
}

TEST_F(UrlTest, EveryKindBuildsItsAddress) {
    UrlSetLanguage(3);
    std::string game = s.gameSite, wiki = s.wikiSite;
    EXPECT_EQ(Build(4), game + "/de");
    EXPECT_EQ(Build(11), std::string(s.accountSite) + "/password-reset");
    EXPECT_EQ(Build(21), game + "/herald/default.php?id=2&lang=de");
    // Page 51 accepts an argument and leaves it out of the address, whereas the news page 21
    // asserts when given one.
    EXPECT_EQ(Build(51, "ignored"), game + "/herald/default.php?id=23&lang=de");
    EXPECT_EQ(Build(10), s.accountHome);
    EXPECT_EQ(Build(48), s.store);
    EXPECT_EQ(Build(29), s.store);
    EXPECT_EQ(Build(19), wiki + "/wiki/Game_updates");
    // Here the argument names the wiki page and becomes the last part of the path.
    EXPECT_EQ(Build(3, "Some_Page"), wiki + "/wiki/Some_Page");
    EXPECT_EQ(Build(20), wiki + "/wiki/Main_Page");
    EXPECT_EQ(Build(18), s.supportGerman);
    UrlSetLanguage(1);
    EXPECT_EQ(Build(18), s.supportDefault); // Korean has no page of its own
    UrlSetLanguage(8);
    EXPECT_EQ(Build(18), s.supportJapanese);
    // Every page builds a web address.
    for (LanguageId lang = 0; lang < UrlLanguageCount; ++lang) {
        UrlSetLanguage(lang);
        // Starts at 1 because page 0 asserts. Build passes an empty argument, so page 3 also has
        // to give a valid address without a page name.
        for (uint32_t page = 1; page < UrlPageCount; ++page) {
            EXPECT_TRUE(UrlIsWebAddressA(Build(page).c_str())) << page;
        }
    }
}

TEST_F(UrlTest, BuildCutsToTheBufferAndTerminates) {
    char buf[12];
    UrlBuild(19, sizeof buf, buf);
    // Twelve bytes hold eleven characters and the terminator.
    EXPECT_EQ(std::string(buf), std::string(s.wikiSite).substr(0, 11));
}

TEST_F(UrlTest, WikiSearchEncodesTheText) {
    char buf[256];
    UrlBuildWikiSearch(L"fire ball", sizeof buf, buf);
    EXPECT_EQ(std::string(buf), std::string(s.wikiSite) + "/wiki/?search=fire+ball");
    UrlBuildWikiSearch(L"\u00E9p\u00E9e", sizeof buf, buf);
    EXPECT_EQ(std::string(buf), std::string(s.wikiSite) + "/wiki/?search=%C3%A9p%C3%A9e");
    // A long search is cut between escapes, never inside one.
    std::wstring longText(200, L'\u00E9');
    // 200 characters of two UTF-8 bytes would need 1200 characters of escapes, far more than the
    // search part may hold.
    char big[512];
    UrlBuildWikiSearch(longText.c_str(), sizeof big, big);
    std::string link = big;
    size_t q = link.find("?search=");
    ASSERT_NE(q, std::string::npos);
    // The part counted from '?' is limited to 255, whatever room the buffer has.
    EXPECT_LE(link.size() - q, 255u);
    // The 8 is the length of "?search=". What follows is made of three-character escapes alone, so
    // a remainder would mean that one was cut.
    EXPECT_EQ((link.size() - q - 8) % 3, 0u);
}

TEST_F(UrlTest, OnlyWebAddressesAreOpened) {
    const char* refused[] = {"file:///C:/Windows/system32/calc.exe", "C:\\Windows\\notepad.exe",
                             "javascript:alert(1)", "httpx://a", "ftp://host/file", "\\\\server\\share"};
    for (const char* a : refused) {
        EXPECT_FALSE(UrlIsWebAddressA(a)) << a;
        EXPECT_EQ(UrlOpenA(a), UrlOpenRefused) << a;
    }
    EXPECT_EQ(UrlOpenW(L"mailto:someone@torvelin.example"), UrlOpenRefused);
    // Accepted addresses go only through the check, not through UrlOpenA, since opening them would
    // start a browser on the test machine. The scheme is compared without regard to case.
    EXPECT_TRUE(UrlIsWebAddressA("http://www.torvelin.example/"));
    EXPECT_TRUE(UrlIsWebAddressA("HTTPS://www.torvelin.example/"));
    EXPECT_TRUE(UrlIsWebAddressW(L"https://a"));
    EXPECT_FALSE(UrlIsWebAddressW(L"https:/a"));
}

TEST_F(UrlTest, OnlyParsedAddressesWithAHostAreOpened) {
    // The false rows lack a host, have a bad port, or contain a space, quote, angle bracket,
    // backslash or control character. User names, bracketed IPv6 hosts and ports are allowed as
    // long as a host remains.
    struct Case {
        const char* address;
        bool web;
    } cases[] = {
        {"http://", false},
        {"https://", false},
        {"http:///path", false},
        {"http://?q=1", false},
        {"http://#top", false},
        {"http://:80/", false},
        {"http://user@/", false},
        {"http://[]/", false},
        {"http://host:80x/", false},
        {"http://host:123456/", false},
        {"http://ho st/", false},
        {"http://host/a b", false},
        {"http://host/\"a", false},
        {"http://host/<x>", false},
        {"http://host\\share", false},
        {"http://host/\t", false},
        {"http://host/\x7F", false},
        {"http://host", true},
        {"http://host:8080", true},
        {"http://host:8080/a?b=c#d", true},
        {"https://www.torvelin.example/hc/en-us/new-player-faq", true},
        {"http://user:pw@host.example/", true},
        {"http://[::1]:80/", true},
        {"http://127.0.0.1/", true},
        {"https://wiki.torvelin.example/wiki/?search=%F0%9F%98%80", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlIsWebAddressA(c.address), c.web) << c.address;
        // Widening byte by byte is enough because the rows are pure ASCII. It lets both variants
        // of the check run on the same table.
        std::wstring wide(c.address, c.address + std::strlen(c.address));
        EXPECT_EQ(UrlIsWebAddressW(wide.c_str()), c.web) << c.address;
        if (!c.web) {
            EXPECT_EQ(UrlOpenA(c.address), UrlOpenRefused) << c.address;
            EXPECT_EQ(UrlOpenW(wide.c_str()), UrlOpenRefused) << c.address;
        }
    }
    // Names beyond ASCII are hosts too.
    EXPECT_TRUE(UrlIsWebAddressW(L"http://b\u00FCcher.example/"));
}

TEST_F(UrlTest, WikiSearchEncodesAPairAsOneSequence) {
    char buf[256];
    // The two units are a surrogate pair for U+1F600, which is four bytes in UTF-8. Converting the
    // halves separately would give two three-byte sequences instead.
    UrlBuildWikiSearch(L"\xD83D\xDE00", sizeof buf, buf);
    EXPECT_EQ(std::string(buf), std::string(s.wikiSite) + "/wiki/?search=%F0%9F%98%80");
    EXPECT_TRUE(UrlIsWebAddressA(buf));
}

TEST_F(UrlTest, HostNamesFollowPrefixNumberDomainAndTopLevel) {
    wchar_t host[128];
    std::wstring label(s.domainLabel, s.domainLabel + std::string(s.domainLabel).size());
    // The second number is left out of the name when it is 1, giving "P3."; with 12 and 7 further
    // down it appears as "12.7.". The last argument adds the closing dot of a fully qualified
    // name.
    DnsNameBuild(0, L"P", 3, 1, 128, host, false);
    EXPECT_EQ(std::wstring(host), L"P3." + label + L"." + s.topLevel);
    DnsNameBuild(0, s.accountServerPrefix, 1, 1, 128, host, true);
    EXPECT_EQ(std::wstring(host), std::wstring(s.accountServerPrefix) + L"1." + label + L"." + s.topLevel + L".");
    DnsNameBuild(0, s.fileServerPrefix, 12, 7, 128, host, false);
    EXPECT_EQ(std::wstring(host), std::wstring(s.fileServerPrefix) + L"12.7." + label + L"." + s.topLevel);
    wchar_t tiny[5];
    // Five characters of room hold "P3.", one letter of the label and the terminator. The cut also
    // loses the closing dot that was asked for.
    DnsNameBuild(0, L"P", 3, 1, 5, tiny, true);
    EXPECT_EQ(std::wstring(tiny), L"P3." + label.substr(0, 1));
}

HV_CHILD_CASE(UrlPageZero) { Build(0); }
HV_CHILD_CASE(UrlPage52) { Build(52); }
// Help, fixed and news pages have no place for an argument, so a non-empty one is a caller's error
// and is not dropped silently.
HV_CHILD_CASE(UrlArgOnHelpPage) { Build(9, "x"); }
HV_CHILD_CASE(UrlArgOnFixedPage) { Build(10, "x"); }
HV_CHILD_CASE(UrlArgOnNewsPage) { Build(21, "x"); }
// The first parameter selects the domain. The host name test uses 0; 1 asserts.
HV_CHILD_CASE(DnsOtherDomain) {
    wchar_t host[64];
    DnsNameBuild(1, L"P", 1, 1, 64, host, false);
}

TEST(UrlAssert, MisuseEndsTheProcess) {
    for (const char* child : {"UrlPageZero", "UrlPage52", "UrlArgOnHelpPage", "UrlArgOnFixedPage",
                              "UrlArgOnNewsPage", "DnsOtherDomain"}) {
        HvChildResult r = HvRunChild(child);
        // Only the source name is compared, with no line, so moving the assertions within Url does
        // not affect this test.
        EXPECT_TRUE(HvChildAsserted(r, "Url")) << child;
    }
}

} // namespace
