// The chat filter (normalisation and masking at each level) and the compiled-in manifests.
// The filter's word table holds the invented words "zorblat" (every level), "quibnix"
// (levels 1 and 2 without blanks inside, level 3 anywhere), "frunk" (levels 2 and 3 at a word
// start) and "gleep" (level 3 as a whole word).
#include "Const/ConstFilter.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvFuzz.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring Filter(std::wstring text, uint32_t level) {
    ConstFilterChat(text.data(), level);
    return text;
}

TEST(ConstFilter, Normalize) {
    struct Case { wchar_t in, out; };
    const Case cases[] = {
        {L'A', L'a'}, {L'z', L'z'}, {L'!', L' '}, {L'/', L' '}, {L'0', L'0'}, {L':', L' '}, {L'@', L' '},
        {L'[', L' '}, {L'`', L' '}, {L'{', L' '}, {0xBF, L' '}, {0xC0, 0xC0}, {0x1F, 0x1F},
        {0xFF21, L'a'}, {0xFF41, L'a'}, {0xFF01, L' '}, {0xFF10, L'0'}, {0x3000, L' '}, {0x2010, L' '},
        {0x2670, L' '}, {0x2671, 0x2671}, {0x30A2, 0x3042}, {0x30F6, 0x3096}, {0xFF71, 0x3042},
        {0xFF76, 0x304B}, {0xFF9D, 0x3093}, {0xFF66, 0x3092}, {0xFF61, L' '}, {0x4E00, 0x4E00},
    };
    for (const Case& c : cases) EXPECT_EQ(ConstFilterNormalizeChar(c.in), c.out) << std::hex << int(c.in);
    wchar_t out[8];
    ConstFilterNormalize(out, L"Ab-\xFF43");
    EXPECT_EQ(std::wstring(out), L"ab c");
}

TEST(ConstFilter, LevelsOutsideOneToThreeChangeNothing) {
    for (uint32_t level : {0u, 4u, 100u}) EXPECT_EQ(Filter(L"a zorblat here", level), L"a zorblat here");
}

TEST(ConstFilter, Masking) {
    struct Case { const wchar_t* in; uint32_t level; const wchar_t* out; };
    const Case cases[] = {
        {L"zorblat", 1, L"-------"},
        {L"a zorblat!", 2, L"a -------!"},
        {L"ZORBLAT", 3, L"-------"},
        {L"\xFF3A\xFF4F\xFF52\xFF42\xFF4C\xFF41\xFF54", 1, L"-------"}, // full-width
        {L"z.o.r-blat", 1, L"-.-.------"},  // punctuation inside stays; blanks never end a match
        {L"zorbla", 1, L"zorbla"},          // incomplete
        {L"xzorblatx", 1, L"x-------x"},    // action 2 needs no word start
        {L"quibnix", 1, L"-------"},
        {L"quib nix", 1, L"quib nix"},      // action 1: no blank inside
        {L"quib nix", 3, L"---- ---"},
        {L"frunk", 1, L"frunk"},            // no action at level 1
        {L"frunk", 2, L"-----"},
        {L"xfrunk", 2, L"xfrunk"},          // action 3: only at a word start
        {L"gleep", 3, L"-----"},
        {L"gleeps", 3, L"gleeps"},          // action 4: only before a blank or the end
        {L"gleep!", 3, L"-----!"},
        {L"gleep", 2, L"gleep"},
        {L"zorblat and zorblat", 2, L"------- and -------"},
        {L"", 1, L""},
    };
    for (const Case& c : cases) EXPECT_EQ(Filter(c.in, c.level), c.out) << c.level;
}

// Chat lines come from other players: damaged and random text is masked in place, never
// past its end, and only filtered letters turn into '-'.
TEST(ConstFilter, DamagedChatLinesOnlyMaskInPlace) {
    const std::wstring samples[] = {
        L"zorblat and quib nix, frunk gleep!",
        L"\xFF3A\xFF4F\xFF52\xFF42\xFF4C\xFF41\xFF54 z.o.r-blat xfrunk gleeps quibnix",
        L"\x30AF\xFF76 \x4E00zorblatzorblat\x3000" L"frunk",
    };
    HvFuzz fuzz(0xc4a7);
    const uint32_t n = fuzz.Iterations(4000);
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> bytes;
        if (i % 4 == 3) {
            bytes = fuzz.Blob(200);
        } else {
            for (wchar_t c : samples[i % 3]) {
                bytes.push_back(uint8_t(c));
                bytes.push_back(uint8_t(uint16_t(c) >> 8));
            }
            bytes = fuzz.Mutate(bytes);
        }
        std::wstring text;
        for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
            wchar_t c = wchar_t(bytes[k] | bytes[k + 1] << 8);
            text += c ? c : L'x';
        }
        for (uint32_t level = 1; level <= 3; ++level) {
            // A guard after the terminator shows a write past the end.
            std::wstring buffer = text + L'\0' + L'#';
            ConstFilterChat(buffer.data(), level);
            ASSERT_EQ(buffer[text.size()], L'\0');
            ASSERT_EQ(buffer[text.size() + 1], L'#');
            for (size_t k = 0; k < text.size(); ++k) {
                if (buffer[k] == text[k]) continue;
                ASSERT_EQ(buffer[k], L'-') << k;
                ASSERT_NE(ConstFilterNormalizeChar(text[k]), L' ') << k;
            }
        }
    }
}

TEST(ConstManifest, ListsAreSortedWithTheirEnds) {
    struct Case { uint32_t manifest, count, first, last; };
    const Case cases[] = {{0, 4711, 8292, 379423}, {1, 3649, 8398, 378949}, {2, 109, 98034, 375966}};
    for (const Case& c : cases) {
        uint32_t n = 0;
        const uint32_t* ids = ConstManifestGet(c.manifest, &n);
        ASSERT_EQ(n, c.count);
        EXPECT_EQ(ids[0], c.first);
        EXPECT_EQ(ids[n - 1], c.last);
        for (uint32_t i = 1; i < n; ++i) ASSERT_LT(ids[i - 1], ids[i]) << c.manifest << " " << i;
    }
    uint32_t n = 0;
    const uint32_t* pre = ConstManifestGet(2, &n);
    EXPECT_EQ(pre[1], 98036u);
    EXPECT_EQ(pre[n - 2], 375964u);
    EXPECT_EQ(ConstExeFileId(), 379755u);
}

HV_CHILD_CASE(ConstManifestThree) {
    uint32_t n;
    ConstManifestGet(3, &n);
}

TEST(ConstManifest, UnknownManifestAsserts) {
    HvChildResult r = HvRunChild("ConstManifestThree");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("ConstManifest"), std::string::npos);
}

} // namespace
