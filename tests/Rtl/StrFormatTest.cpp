// The formatting engine: numeric conversions match the platform run-time library exactly;
// strings and characters of the other width go through the ANSI code page and never stop the
// output; fields, precision and sizes follow the platform's conventions.
#include "Base/rtl/Str.h"
#include "Os/OsStr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>

// Some cases use forms that the compiler's format checker does not know (z, hh, j and w sizes,
// the 0 flag on strings, null strings); the engine handles them, so the checker is quiet here.
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

namespace {

// Same text as the run-time library's own formatter, in both widths.
#define EXPECT_SAME_AS_CRT(fmt, ...)                                               \
    do {                                                                           \
        char ours[512], crt[512];                                                  \
        StrPrintfA(ours, 512, fmt, __VA_ARGS__);                                   \
        _snprintf(crt, 511, fmt, __VA_ARGS__);                                     \
        crt[511] = 0;                                                              \
        EXPECT_STREQ(ours, crt) << "format " << fmt;                               \
        wchar_t oursW[512], crtW[512];                                             \
        StrPrintfW(oursW, 512, L"" fmt, __VA_ARGS__);                              \
        _snwprintf(crtW, 511, L"" fmt, __VA_ARGS__);                               \
        crtW[511] = 0;                                                             \
        EXPECT_STREQ(oursW, crtW) << "wide format " << fmt;                        \
    } while (0)

TEST(StrFormat, NumbersMatchTheRunTimeLibrary) {
    EXPECT_SAME_AS_CRT("%d %i %u", -12, 34, 4000000000u);
    EXPECT_SAME_AS_CRT("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 7, 7);
    EXPECT_SAME_AS_CRT("%x %X %#x %#o %o", 0xBEEFu, 0xBEEFu, 255u, 8u, 8u);
    EXPECT_SAME_AS_CRT("%.3d %8.3d %-8.3x|", 5, 5, 0xAu);
    EXPECT_SAME_AS_CRT("%*d|%-*d|%.*d", 6, 1, 6, 2, 4, 3);
    EXPECT_SAME_AS_CRT("%*d|", -6, 9);
    EXPECT_SAME_AS_CRT("%hd %hu %hx", 70000, 70000, 0x12345);
    EXPECT_SAME_AS_CRT("%ld %lu %lx", -5L, 5UL, 0xABCUL);
    EXPECT_SAME_AS_CRT("%lld %llu %llx", -(1LL << 40), 1ULL << 63, 0x123456789ULL);
    EXPECT_SAME_AS_CRT("%I64d %I64u %I64X %I32d", -(1LL << 50), 1ULL << 50, 0xFEDCBA987ULL, -3);
    EXPECT_SAME_AS_CRT("%Iu %Id", static_cast<size_t>(1) << 40, static_cast<ptrdiff_t>(-7));
    EXPECT_SAME_AS_CRT("%f %.2f %10.4f %-10.1f|%e %E %g %G", 3.14159, 2.005, -1.5, 0.25, 12345.678,
                       0.000123, 1e20, 1e-5);
    EXPECT_SAME_AS_CRT("%.0f %#.0f %+.3e %08.2f", 2.5, 3.0, 1.0, -3.14159);
    EXPECT_SAME_AS_CRT("%f %f", 1e300, -0.0);
    EXPECT_SAME_AS_CRT("%p %20p", reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0xDEADBEEF));
    EXPECT_SAME_AS_CRT("100%% done %c%c", 'o', 'k');
    EXPECT_SAME_AS_CRT("[%s] [%10s] [%-10s] [%.2s] [%5.1s]", "abc", "abc", "abc", "abc", "abc");
}

TEST(StrFormat, SizeTAndCharSizes) {
    char a[64];
    StrPrintfA(a, 64, "%zu %hhd %hhu %jd", static_cast<size_t>(123456789012ull), 300, 300,
               static_cast<intmax_t>(-9));
    EXPECT_STREQ(a, "123456789012 44 44 -9");
}

TEST(StrFormat, OtherWidthGoesThroughTheAnsiCodePage) {
    char a[64];
    // A character the code page cannot hold becomes the default character; the rest follows.
    EXPECT_EQ(StrPrintfA(a, 64, "[%S] %d", L"a\x4E2D" L"b", 5), 7u);
    EXPECT_STREQ(a, "[a?b] 5");
    wchar_t w[64];
    StrPrintfW(w, 64, L"%S|%hs|%s|%ls|%ws", "narrow", "h", L"wide", L"l", L"w");
    EXPECT_STREQ(w, L"narrow|h|wide|l|w");
    // The same conversion as the OS layer's, so a log text converted back matches.
    char viaOs[8];
    OsStrToAnsi(viaOs, L"\x20AC\x00E9", 8);
    StrPrintfA(a, 64, "%S", L"\x20AC\x00E9");
    EXPECT_STREQ(a, viaOs);
    StrPrintfA(a, 64, "%S|%ls|%ws|%hs", L"x\x00E9", L"l", L"w", "h");
    // Round trip through the code page: narrow %S then back with a wide %S.
    wchar_t back[64];
    StrPrintfW(back, 64, L"%S", a);
    EXPECT_STREQ(back, L"x\x00E9|l|w|h");
}

TEST(StrFormat, StringFieldsInBothWidths) {
    char a[64];
    StrPrintfA(a, 64, "[%6S][%-6S][%.2S][%06s]", L"ab", L"ab", L"abcdef", "ab");
    EXPECT_STREQ(a, "[    ab][ab    ][ab][0000ab]");
    wchar_t w[64];
    StrPrintfW(w, 64, L"[%6S][%-6S][%.2S][%*s]", "ab", "ab", "abcdef", 4, L"ab");
    EXPECT_STREQ(w, L"[    ab][ab    ][ab][  ab]");
    StrPrintfA(a, 64, "%s|%S", static_cast<const char*>(nullptr), static_cast<const wchar_t*>(nullptr));
    EXPECT_STREQ(a, "(null)|(null)");
}

TEST(StrFormat, CharactersOfBothWidths) {
    char a[32];
    StrPrintfA(a, 32, "%c%C%lc%hc%3c|", 'n', L'W', L'L', 'h', 'p');
    EXPECT_STREQ(a, "nWLh  p|");
    StrPrintfA(a, 32, "%C", L'\x4E2D');
    EXPECT_STREQ(a, "?");
    wchar_t w[32];
    StrPrintfW(w, 32, L"%c%C%hc%lc|%-3c|", L'\x4E2D', 'n', 'h', L'l', L'x');
    EXPECT_STREQ(w, L"\x4E2Dnhl|x  |");
}

TEST(StrFormat, NeverWritesThroughPercentN) {
    int target = 77;
    char a[32];
    EXPECT_EQ(StrPrintfA(a, 32, "ab%ncd%d", &target, 5), 5u);
    EXPECT_STREQ(a, "abcd5");
    EXPECT_EQ(target, 77);
}

TEST(StrFormat, UnknownConversionsAndDanglingPercent) {
    char a[32];
    StrPrintfA(a, 32, "%y|%5k|end%", 1);
    EXPECT_STREQ(a, "%y|%5k|end");
}

TEST(StrFormat, HugeFieldsAreCutNotOverrun) {
    char a[16];
    EXPECT_EQ(StrPrintfA(a, 16, "%100000d", 1), 15u);
    EXPECT_STREQ(a, "               ");
    Array<char> b;
    StrAppendPrintfA(b, "%5000d|%.3000f", 7, 1.0);
    EXPECT_EQ(b.Count(), 5000u + 1 + 3002 + 1);
    EXPECT_EQ(b.Data()[4999], '7');
    EXPECT_EQ(std::string(b.Data() + 5000, 4), "|1.0");
}

TEST(StrFormat, LongOtherWidthStringsInBuilders) {
    std::wstring wide(3000, L'\x00E9');
    wide += L"\x4E2D";
    Array<char> b;
    StrAppendPrintfA(b, "<%S>", wide.c_str());
    ASSERT_EQ(b.Count(), 3000u + 4);
    EXPECT_EQ(static_cast<unsigned char>(b.Data()[1]), 0xE9u);
    EXPECT_EQ(std::string(b.Data() + 3001), "?>");
}

} // namespace
