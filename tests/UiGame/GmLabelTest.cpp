// Game labels: the subtitle rules, and the fades and timers of a label on the harness clock.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/Game/GmTest.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

class GmLabelTest : public UiHarness {};

// Style 8 needs both the flag and a subtitle that is neither null nor empty; everything else gets
// 9.
TEST_F(GmLabelTest, SubtitleStyleAndTextFollowTheRules) {
    EXPECT_EQ(GmLabelSubtitleStyle(L"Harbour", 1), 8u);
    EXPECT_EQ(GmLabelSubtitleStyle(L"Harbour", 0), 9u);
    EXPECT_EQ(GmLabelSubtitleStyle(L"", 1), 9u) << "an empty subtitle keeps style 9 with the flag set";
    EXPECT_EQ(GmLabelSubtitleStyle(nullptr, 1), 9u);
    // Codes 2 and 14 share one text, and codes 3 and 17 have none, which shows as text 0.
    const struct {
        uint32_t code, text;
    } codes[] = {{0, 819}, {1, 23682}, {2, 23681}, {14, 23681}, {6, 31435}, {18, 71287}, {19, 77605}, {3, 0}, {17, 0}};
    for (const auto& c : codes) EXPECT_EQ(GmLabelSubtitleText(c.code), c.text) << c.code;
}

TEST_F(GmLabelTest, AHeldMapNamesItsHoldingGuildBelowTheSubtitle) {
    void* previous = PropGet(PropSlotGuild);
    void* guild = GuildCliContextCreate();
    PropSet(PropSlotGuild, guild);
    // Puts the old context back into the slot before destroying the test's own, so the slot never
    // points at a destroyed one. As a destructor it runs on every way out of the test.
    struct Restore {
        void* previous;
        void* guild;
        ~Restore() {
            PropSet(PropSlotGuild, previous);
            GuildCliContextDestroy(guild);
        }
    } restore{previous, guild};
    GuildHeldLocation held{};
    // The key is the map number the cases ask about: 608 finds this record and 607 finds nothing.
    held.key = 608;
    std::wcscpy(held.name, L"Fenwardens");
    std::wcscpy(held.tag, L"FEN");
    GuildCliCtx()->held.push_back(held);
    // The arguments after the text id are pairs of a parameter number and a string, closed by 0.
    // The holder is text 510 with the name as parameter 7 and the tag as 8.
    const std::wstring holder = TextEncodeParams(510, 7u, L"Fenwardens", 8u, L"FEN", 0u);
    const std::wstring plain = TextEncode(819);
    // Coded texts nest: the code's own subtitle goes in as parameter 10 and the finished holder as
    // 11. The variant for a code without a subtitle leaves parameter 10 out.
    const std::wstring named = TextEncodeParams(33061, 10u, plain.c_str(), 11u, holder.c_str(), 0u);
    const std::wstring alone = TextEncodeParams(33061, 11u, holder.c_str(), 0u);
    struct Case {
        uint32_t map, holding, code;
        std::wstring subtitle;
        uint32_t style;
    };
    const Case cases[] = {
        {608, 3, 0, named, 8},   // held: text 33061 around the code's subtitle and the holder
        {608, 3, 3, alone, 8},   // a code without a subtitle: the holder alone
        {608, 0, 0, plain, 9},   // no holding number: the holder is not asked for
        {607, 3, 0, plain, 9},   // held by nobody the guild service knows
    };
    for (const Case& c : cases) {
        ConstMissionRow row{};
        row.holding = c.holding;
        // The description starts with no subtitle and style 9, so a style of 8 in the result was
        // set by the call.
        GmLabelDesc desc{TextEncode(3), nullptr, 9, 0, 3.0f, 6.0f, 2.0f};
        GmLabelMapSubtitle(c.map, row, c.code, &desc);
        EXPECT_EQ(desc.subtitle ? std::wstring(desc.subtitle) : std::wstring(), c.subtitle)
            << "map " << c.map << " holding " << c.holding;
        EXPECT_EQ(desc.subtitleStyle, c.style) << "map " << c.map << " holding " << c.holding;
    }
    wchar_t name[32], tag[5];
    EXPECT_EQ(GuildCliGetMapOwner(608, name, tag), 1u);
    EXPECT_EQ(std::wstring(name) + L"/" + tag, L"Fenwardens/FEN");
    EXPECT_EQ(GuildCliGetMapOwner(607, name, tag), 0u);
    // A failed lookup also empties the name that the successful call before it had left in the
    // buffer.
    EXPECT_EQ(name[0], 0);
}

// A guild hall names the guild the server described as the hall's host, with its tag.
TEST_F(GmLabelTest, AGuildHallNamesItsGuildAndTag) {
    void* previous = PropGet(PropSlotGuild);
    void* guild = GuildCliContextCreate();
    PropSet(PropSlotGuild, guild);
    struct Restore {
        void* previous;
        void* guild;
        ~Restore() {
            PropSet(PropSlotGuild, previous);
            GuildCliContextDestroy(guild);
        }
    } restore{previous, guild};
    // Builds a fresh description on each call, so the same question can be asked before and after
    // the guilds arrive. Code 4 gives text 510, the text also used for a holder.
    auto subtitle = [] {
        ConstMissionRow row{};
        GmLabelDesc desc{TextEncode(3), nullptr, 9, 0, 3.0f, 6.0f, 2.0f};
        GmLabelMapSubtitle(77, row, 4, &desc);
        EXPECT_EQ(desc.subtitleStyle, 8u);
        return desc.subtitle ? std::wstring(desc.subtitle) : std::wstring();
    };
    // No host guild described yet: the hall's text alone.
    EXPECT_EQ(subtitle(), std::wstring(TextEncode(510)));
    const GuildId id{};
    // Two guilds are described and differ in the last argument, 0 and 2. Only the one with 2 is
    // named as the host, so being present in the table is not enough.
    GuildTableSetGuild(GuildCliCtx(), 5, id, L"Ashcourt", L"ASH", 40, GuildTabard{}, 0, 0, 0);
    GuildTableSetGuild(GuildCliCtx(), 6, id, L"Reedmarch", L"REED", 40, GuildTabard{}, 0, 0, 2);
    EXPECT_EQ(subtitle(), std::wstring(TextEncodeParams(510, 7u, L"Reedmarch", 8u, L"REED", 0u)));
}

// Seconds of 0 select the default of four. The checks fall at 0.9, 3.4, 3.8, 4.8 and 6.1 seconds
// after the start, on either side of each change.
TEST_F(GmLabelTest, ALabelWithoutSecondsStaysTheDefaultFourSecondsThenFades) {
    const GmLabelRequest r{TextEncode(3), L"", 1, 0.0f, 0xFFFFFFFFu};
    const FrameId label = GmLabelShow(Parent(), 0, r);
    ASSERT_NE(label, 0u);
    EXPECT_EQ(GmLabelCount(), 1u);
    const FrameId title = FrameGetChild(label, 0), sub = FrameGetChild(label, 1);
    ASSERT_NE(title, 0u);
    ASSERT_NE(sub, 0u);
    // The request sets the subtitle flag, but its text is empty, so the style is 9; the subtitle
    // frame is made all the same.
    EXPECT_EQ(FrameGetTextStyle(sub), 9u);
    EXPECT_FLOAT_EQ(FrameGetAlpha(title), 0.0f);
    // At 0.9 seconds the title is about 0.45 of the way through its two seconds, while the
    // subtitle has not started.
    Advance(0.9f);
    // The title fades in over 2 seconds from the start, the subtitle a second later.
    EXPECT_GT(FrameGetAlpha(title), 0.2f);
    EXPECT_LT(FrameGetAlpha(title), 0.7f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(sub), 0.0f);
    Advance(2.5f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(title), 1.0f);
    EXPECT_GT(FrameGetAlpha(sub), 0.9f);
    // Four seconds after the start the label fades out over 2 seconds and goes.
    Advance(0.4f);
    EXPECT_TRUE(FrameIsValid(label));
    EXPECT_FLOAT_EQ(FrameGetAlpha(label), 1.0f);
    Advance(1.0f);
    // At about 4.8 seconds the fade has run 0.8 of its 2 seconds, which leaves an alpha near 0.6.
    EXPECT_LT(FrameGetAlpha(label), 0.8f);
    Advance(1.3f);
    EXPECT_FALSE(FrameIsValid(label));
    EXPECT_EQ(GmLabelCount(), 0u);
}

// Both labels ask for 30 seconds, so neither can leave through its own timer during the test.
TEST_F(GmLabelTest, ANewLabelFadesTheOldOneOutOverASecond) {
    const GmLabelRequest first{TextEncode(3), nullptr, 0, 30.0f, 0};
    const FrameId old = GmLabelShow(Parent(), 0, first);
    Advance(1.0f);
    const GmLabelRequest second{TextEncode(1), TextEncode(2), 1, 30.0f, 0};
    const FrameId now = GmLabelShow(Parent(), 4, second);
    EXPECT_EQ(FrameGetTextStyle(FrameGetChild(now, 1)), 8u);
    // The replaced label stops counting at once, although its frame stays valid while it fades.
    EXPECT_EQ(GmLabelCount(), 1u);
    Advance(0.5f);
    EXPECT_TRUE(FrameIsValid(old));
    Advance(0.7f);
    EXPECT_FALSE(FrameIsValid(old));
    EXPECT_TRUE(FrameIsValid(now));
    // Clearing fades as well: the frame is checked 1.2 seconds later, not straight away.
    GmLabelClearAll();
    Advance(1.2f);
    EXPECT_FALSE(FrameIsValid(now));
}

} // namespace
