// Languages: the list's order for the user, text and speech choices, and the name texts.
#include "Core/LangApi.h"
#include "tests/support/HvChild.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Asks for the count first and stays below it, since a position past the end asserts.
std::vector<uint32_t> List() {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < LangGetCount(); ++i) out.push_back(LangGetListEntry(i));
    return out;
}

TEST(Lang, TheUsersLanguageComesFirst) {
    struct Case {
        // Ids 0 to 10 and 17 are offered. The user's id moves to the front and the rest keep their
        // rising order, so 3 gives 3, 0, 1, 2, 4 and so on.
        uint32_t user;
        std::vector<uint32_t> order;
    } cases[] = {
        {3, {3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 17}},
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}},
        {7, {7, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 17}},
        {17, {17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}}, // not offered: English first
    };
    for (const Case& c : cases) {
        LangListBuildFor(c.user);
        EXPECT_EQ(List(), c.order) << c.user;
    }
    // Replaces the list left by the last case, which was built for an id that is not offered.
    LangListBuild();
    EXPECT_EQ(LangGetCount(), 12u);
}

TEST(Lang, TextAndSpeechChoices) {
    for (uint32_t id = 0; id <= 17; ++id) {
        // Text and speech are separate sets: 7 is spoken but has no text, while 6, 8 to 10 and 17
        // have text but no speech.
        EXPECT_EQ(LangIsAudioLanguage(id), (id <= 5 || id == 7) ? 1u : 0u) << id;
        EXPECT_EQ(LangIsTextLanguage(id), id == 7 ? 0u : 1u) << id;
    }
    LangListBuildFor(7);
    EXPECT_EQ(LangGetListEntry(0), 7u);
    EXPECT_EQ(LangGetAudioLanguage(8), 7u); // not spoken: the user's, which is
    EXPECT_EQ(LangGetAudioLanguage(2), 2u);
    // Id 10 is not spoken and neither is the user's 9, so the choice falls through both to 0.
    LangListBuildFor(9);
    EXPECT_EQ(LangGetAudioLanguage(10), 0u); // neither it nor the user's is spoken
    LangListBuild();
}

TEST(Lang, NameTexts) {
    EXPECT_EQ(LangGetNameId(0), 2563u);
    EXPECT_EQ(LangGetAltNameId(0), 57796u);
    EXPECT_EQ(LangGetNameId(8), 57795u);
    EXPECT_EQ(LangGetNameId(9), 44179u);
    EXPECT_EQ(LangGetAltNameId(10), 58782u);
    EXPECT_EQ(LangGetNameId(17), 2572u);
    EXPECT_EQ(LangGetAltNameId(17), 57806u);
    // Ids in the gap get one shared text for both names instead of an assertion.
    for (uint32_t id = 11; id <= 16; ++id) {
        EXPECT_EQ(LangGetNameId(id), 100298u) << id;
        EXPECT_EQ(LangGetAltNameId(id), 100298u) << id;
    }
}

// Twelve entries end at position 11, so 12 is the first one outside.
HV_CHILD_CASE(LangPositionTwelve) { LangGetListEntry(12); }

TEST(Lang, APositionPastTheListAsserts) {
    EXPECT_TRUE(HvChildAsserted(HvRunChild("LangPositionTwelve"), "LangApi"));
}

} // namespace
