// The general page: switches and their (inverted) flags, the chat filter and clock lists, the
// sliders written on release, and the two language lists with the own-language names, refusals
// and the audio language following the text language.
#include "tests/UiOptions/UiOptionsSupport.h"

#include "Core/LangApi.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Dialogs/DlgCustomize.h"
#include "Ui/Dialogs/DlgKey.h"
#include "Ui/Dialogs/DlgOptGeneral.h"
#include "Ui/Dialogs/DlgOptions.h"
#include "Ui/Dialogs/DlgTest.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiMsg.h"

#include <gtest/gtest.h>

namespace {

// The name text of languages 0 to 10.
constexpr uint32_t kNameIds[11] = {2563, 2564, 2565, 2566, 2567, 2568, 2569, 2570, 57795, 44179, 58781};

// The hooks installed in SetUp and ListenerProc are plain functions without a context pointer, so
// what they report has to sit where they can reach it. A test changes these fields through W() and
// the next query sees the new value, even while a page is open.
struct World {
    int32_t install = 0, login = 0;
    uint32_t screen = 10; // no "Game" frame
    std::vector<uint32_t> filterBroadcasts;
};
World& W() {
    static World w;
    return w;
}

// Stands in for the rest of the client. It answers the screen query by writing through lparam, and
// records each chat filter broadcast by copying the level out of the pointer in wparam during the
// call. Both messages still go on to the default procedure, and a null pointer is skipped.
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiMsgScreenQuery && lparam) *reinterpret_cast<uint32_t*>(lparam) = W().screen;
    if (msg->code == kDlgOptGenMsgChatFilter && wparam) W().filterBroadcasts.push_back(*reinterpret_cast<uint32_t*>(wparam));
    return FrameDefaultProc(msg, wparam, lparam);
}

class DlgOptGeneralTest : public OptionsHarness {
public:
    // The world is cleared and the hooks are installed before the language state is reset, so a
    // territory asked for from then on comes from W(). Text (kind 0) and audio (kind 1) both start
    // on language 0, which the tests below take as the language in force.
    void SetUp() override {
        OptionsHarness::SetUp();
        W() = World{};
        UiTestHooks hooks{};
        hooks.installTerritory = [] { return W().install; };
        hooks.loginTerritory = [] { return W().login; };
        hooks.territory = [] { return W().login; };
        UiTestSetHooks(&hooks);
        UiLanguageReset();
        LangListBuildFor(0);
        UiLanguageSelect(0, 0);
        UiLanguageSelect(0, 1);
        const FrameId listener = Create(&ListenerProc, 0, 90);
        FrameSubscribe(listener, kUiMsgScreenQuery);
        FrameSubscribe(listener, kDlgOptGenMsgChatFilter);
    }
    // The language state goes back first, while the harness it was set up on still stands.
    void TearDown() override {
        UiLanguageReset();
        OptionsHarness::TearDown();
    }

    // Language 0 names every language; each other language holds its own name, except those
    // left out (their names never arrive).
    std::string StringSource() const override {
        // Each entry is one line of id and text, such as "2566 Lang3", added behind what the
        // harness already supplies for language 0.
        std::string s = OptionsHarness::StringSource();
        for (uint32_t l = 0; l < 11; ++l) s += std::to_string(kNameIds[l]) + " Lang" + std::to_string(l) + "\n";
        // The pattern under 71289 joins two names, so Lang3 and Own3 become "Lang3 (Own3)" in the
        // text list.
        s += "2572 Lang17\n71289 %str1% (%str2%)\n56291 Follow\n2573 [%str1%]\n1382 Territory %str1%\n40930 Screen %str1%\n";
        // The wording of these does not matter to the tests, so each text is its own id with a T
        // in front, such as "T1377".
        for (uint32_t id : {38702u, 1377u,  56290u, 1378u,   78873u, 1379u,   1380u,   1381u,   78874u, 78875u,
                            78876u, 31686u, 100272u, 100273u, 1393u, 1394u, 1415u, 78871u, 1392u, 73529u,
                            73530u, 1405u, 55111u, 55110u, 76863u, 100269u, 100271u, 100286u, 100287u, 1476u,
                            1478u, 78225u, 55297u, 56289u, 73953u})
            s += std::to_string(id) + " T" + std::to_string(id) + "\n";
        return s;
    }
    // Gives languages 1 to 10 their names in their own language. A language in the missing list is
    // skipped entirely, so a request for its name finds no string. Call it before Open, whose
    // PumpTexts is what delivers the names to the page.
    void LoadOwnNames(std::initializer_list<uint32_t> missing = {}) {
        for (uint32_t l = 1; l < 11; ++l) {
            if (std::find(missing.begin(), missing.end(), l) != missing.end()) continue;
            if (l == 3) {
                // Language 3 has every string, so that the page can be shown in it.
                std::string all = StringSource();
                // Both search texts are exactly 10 characters long, which is the length replaced.
                // The first turns the header into language 3, the second changes only that
                // language's own name. If either text were not found, replace would throw.
                all.replace(all.find("language 0"), 10, "language 3");
                all.replace(all.find("2566 Lang3"), 10, "2566 Own3");
                LoadStrings(all);
                continue;
            }
            // The other languages hold a single string, for example "language 4" followed by "2567
            // Own4".
            LoadStrings("language " + std::to_string(l) + "\n" + std::to_string(kNameIds[l]) + " Own" + std::to_string(l) +
                        "\n");
        }
    }

    // Texts arrive only when PumpTexts runs, so the first step lets the page start up and the last
    // one lets it react to the texts. Flags, numbers and territories that should affect the
    // opening must be set before the call. The frame is kept in page, where Of and Named look.
    FrameId Open(intptr_t argument = 0) {
        page = CreateAt(&DlgOptGeneralProc, FrameRect{0, 0, 600, 700}, 0, 8, argument, L"General");
        Step(0.016f);
        PumpTexts();
        Step(0.016f);
        return page;
    }
    FrameId Of(uint32_t id) const { return FrameGetChild(page, id); }
    FrameId Named(const wchar_t* name) { return ChildNamed(name, page); }
    // Finds an item by the value it carries, because position and language differ: with language 7
    // left out, language 8 sits at index 7. Gives -1 when no item carries the value.
    static int32_t IndexOf(FrameId list, uint32_t value) {
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemData(list, int32_t(i)) == value) return int32_t(i);
        return -1;
    }
    // The assertion leaves only this helper, so after a failure the calling test runs on with
    // nothing chosen. The step afterwards gives the page a frame to refill its lists.
    void ChooseValue(FrameId list, uint32_t value) {
        const int32_t index = IndexOf(list, value);
        ASSERT_GE(index, 0) << value;
        Choose(list, index);
        Step(0.016f);
    }
    // Tells whether the message child exists, as 0 or 1; it does not count several boxes.
    uint32_t MessageBoxes() const {
        const FrameId box = Of(kDlgOptGenChildMessage);
        return box ? 1u : 0u;
    }

    FrameId page = 0;
};

TEST_F(DlgOptGeneralTest, SwitchesShowAndWriteTheirFlags) {
    // For an inverted case the box says the opposite of the flag. Flag 23 starts at 1, so its box
    // is clear; ticking the box writes 0 and clearing it writes 1 again.
    struct Case {
        const wchar_t* name;
        uint32_t flag;
        bool inverted;
    };
    const Case cases[] = {{L"CheckMouseDisableWalk", 23, true},       {L"CheckMouseDisableAction", 21, true},
                          {L"CheckTargetTagDistanceFadeEnable", 60, true}, {L"CheckMouseInvertVertical", 22, false},
                          {L"CheckChatTimestamps", 86, false},        {L"CheckCompassLock", 92, false}};
    // All flags are set before the page opens, so the first check in the loop covers what is shown
    // and not what a tick has written.
    for (const Case& c : cases) PrSetFlag(c.flag, 1);
    Open();
    for (const Case& c : cases) {
        const FrameId box = Named(c.name);
        ASSERT_TRUE(box) << c.name;
        EXPECT_EQ(Checked(box), c.inverted ? 0u : 1u) << c.name;
        Tick(box, true);
        EXPECT_EQ(PrGetFlag(c.flag), c.inverted ? 0u : 1u) << c.name;
        Tick(box, false);
        EXPECT_EQ(PrGetFlag(c.flag), c.inverted ? 1u : 0u) << c.name << ": unchecked";
    }
    EXPECT_FALSE(Named(L"CheckShowKoreanRatings")) << "the ratings box belongs to login territory 1";
}

TEST_F(DlgOptGeneralTest, TheRatingsBoxInTerritoryOne) {
    // Both the territory and the flag are in place before Open, because the box must exist and be
    // ticked from the start.
    W().login = 1;
    PrSetFlag(18, 1);
    Open();
    const FrameId box = Of(kDlgOptGenChildRatings);
    ASSERT_TRUE(box);
    EXPECT_EQ(Checked(box), 1u);
    Tick(box, false);
    EXPECT_EQ(PrGetFlag(18), 0u);
}

TEST_F(DlgOptGeneralTest, ChatFilterList) {
    // The level is spread over two flags: flag 3 means level 0, flag 2 means level 2, and neither
    // means level 1. Argument 1 disables the list but still shows the stored level 0, while login
    // territories 5 and 6 disable it and show level 2 whatever is stored.
    struct Case {
        int32_t login;
        intptr_t argument;
        bool enabled;
        int32_t shown;
    };
    PrSetFlag(2, 0);
    PrSetFlag(3, 1); // level 0
    const Case cases[] = {{0, 0, true, 0}, {0, 1, false, 0}, {5, 0, false, 2}, {6, 0, false, 2}};
    for (const Case& c : cases) {
        W().login = c.login;
        Open(c.argument);
        EXPECT_EQ(Enabled(Of(kDlgOptGenChildFilter)) != 0, c.enabled) << c.login << " " << c.argument;
        EXPECT_EQ(CtlDropListGetSel(Of(kDlgOptGenChildFilter)), c.shown) << c.login << " " << c.argument;
        FrameDestroy(page);
    }
    W().login = 0;
    Open();
    // Level 0 is stored at this point, so with the order 2, 0, 1 every choice is a real change.
    for (uint32_t level : {2u, 0u, 1u}) {
        Choose(Of(kDlgOptGenChildFilter), int32_t(level));
        EXPECT_EQ(PrGetFlag(2), level == 2 ? 1u : 0u) << level;
        EXPECT_EQ(PrGetFlag(3), level == 0 ? 1u : 0u) << level;
    }
    // The record also covers the five openings above, so this shows that opening a page broadcasts
    // nothing and that each choice broadcasts once.
    EXPECT_EQ(W().filterBroadcasts, (std::vector<uint32_t>{2, 0, 1}));
}

TEST_F(DlgOptGeneralTest, ClockList) {
    // The list has three items, so 7 lies past its end and is shown as index 2. Choosing an item
    // then stores its index.
    PrSetNumber(40, 7);
    Open();
    EXPECT_EQ(CtlDropListGetSel(Of(kDlgOptGenChildClock)), 2) << "a stored mode past the list shows the last item";
    Choose(Of(kDlgOptGenChildClock), 1);
    EXPECT_EQ(PrGetNumber(40), 1u);
}

TEST_F(DlgOptGeneralTest, SlidersAreWrittenWhenReleased) {
    // Each row names a slider, the preference number it writes, and a value to drag it to.
    struct Case {
        uint32_t child, number;
        int32_t value;
    };
    const Case cases[] = {{kDlgOptGenChildFloaterScale, 7, 20}, {kDlgOptGenChildCameraFov, 36, 90},
                          {kDlgOptGenChildCameraRotate, 37, 150}};
    Open();
    EXPECT_EQ(CtlGet72(Of(kDlgOptGenChildCameraFov)), 75u) << "the default field of view";
    for (const Case& c : cases) {
        // Read afresh for each slider, so the check after the drag compares with what was stored
        // just before it.
        const uint32_t before = PrGetNumber(c.number);
        Slide(Of(c.child), c.value); // dragged: notification 7
        EXPECT_EQ(PrGetNumber(c.number), before) << c.child << ": not while dragged";
        FrameNotify(Of(c.child), 8, c.value, 0); // released
        EXPECT_EQ(PrGetNumber(c.number), uint32_t(c.value)) << c.child;
    }
    // Releasing also reaches the running engine: the field of view is passed as it is, the
    // rotation as a hundredth, so 150 becomes 1.5.
    EXPECT_EQ(OptNb().fov, 90u);
    EXPECT_FLOAT_EQ(OptNb().rotation, 1.5f);
}

TEST_F(DlgOptGeneralTest, LanguageListsWaitForTheOwnNames) {
    LoadOwnNames();
    Open();
    const FrameId text = Of(kDlgOptGenChildLanguages), audio = Of(kDlgOptGenChildAudio);
    EXPECT_TRUE(Enabled(text));
    EXPECT_TRUE(Enabled(audio));
    // Language 7 is no text language; the current language shows its name alone, the others
    // with their own-language names.
    EXPECT_EQ(Values(text), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 17}));
    // Positions and languages agree up to 6. With 7 left out and 17 at the end, index 10 is
    // language 17.
    const std::vector<std::wstring> texts = Texts(text);
    EXPECT_EQ(texts[0], L"Lang0");
    EXPECT_EQ(texts[3], L"Lang3 (Own3)");
    EXPECT_EQ(texts[10], L"Lang17") << "no own-language name past language 10";
    EXPECT_EQ(SelectedValue(text), 0u);
    // The value 0xFFFF marks the item that follows the text language. It stands first, and the
    // audio list offers only languages 0 to 5 after it.
    EXPECT_EQ(Values(audio), (std::vector<uint32_t>{0xFFFF, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(CtlDropListGetSel(audio), 0) << "the audio follows the text language";
}

TEST_F(DlgOptGeneralTest, AMissingOwnNameLeavesTheListsDisabled) {
    LoadOwnNames({9}); // language 9 has no strings: its name comes back empty
    Open();
    // Half a second more shows that the lists are not merely late. One missing name holds back
    // both lists, even the audio list, which does not offer language 9.
    Advance(0.5f);
    EXPECT_FALSE(Enabled(Of(kDlgOptGenChildLanguages)));
    EXPECT_FALSE(Enabled(Of(kDlgOptGenChildAudio)));
    // The rest of the page works.
    Choose(Of(kDlgOptGenChildClock), 2);
    EXPECT_EQ(PrGetNumber(40), 2u);
}

TEST_F(DlgOptGeneralTest, ChoosingATextLanguage) {
    LoadOwnNames();
    Open();
    ChooseValue(Of(kDlgOptGenChildLanguages), 3);
    EXPECT_EQ(UiLanguageGet(0), 3);
    EXPECT_EQ(UiLanguageGet(1), 3) << "the audio follows the text";
    // The language change refills the list: language 3's name now in language 3, alone.
    EXPECT_EQ(SelectedValue(Of(kDlgOptGenChildLanguages)), 3u);
    // The name is now looked up in language 3, where 2566 is Own3. As the current language it has
    // no second name in brackets.
    EXPECT_EQ(Texts(Of(kDlgOptGenChildLanguages))[3], L"Own3");
    // Audio on its own: the follow flag goes; back to following: the text language.
    ChooseValue(Of(kDlgOptGenChildAudio), 2);
    EXPECT_EQ(PrGetFlag(19), 0u);
    EXPECT_EQ(UiLanguageGet(1), 2);
    ChooseValue(Of(kDlgOptGenChildLanguages), 4);
    EXPECT_EQ(UiLanguageGet(1), 2) << "audio no longer follows";
    // Choosing to follow again takes effect at once: the audio goes from 2 to the text language 4
    // without another text choice.
    ChooseValue(Of(kDlgOptGenChildAudio), 0xFFFF);
    EXPECT_EQ(PrGetFlag(19), 1u);
    EXPECT_EQ(UiLanguageGet(1), 4);
}

TEST_F(DlgOptGeneralTest, TheFirstAudioItemWhileFollowingChangesNothing) {
    LoadOwnNames();
    // Audio is on 5 and text on 0 although flag 19 says to follow. Choosing the follow item again
    // must not pull the audio back to 0.
    UiLanguageSelect(5, 1); // set elsewhere while the flag says "follow"
    Open();
    ChooseValue(Of(kDlgOptGenChildAudio), 0xFFFF);
    EXPECT_EQ(UiLanguageGet(1), 5);
    EXPECT_EQ(PrGetFlag(19), 1u);
}

TEST_F(DlgOptGeneralTest, ARefusedLanguageLeavesTheListOnTheLanguageInForce) {
    struct Case {
        uint32_t screen;
        int32_t login;
        uint32_t language;
        bool message;
    };
    // Screen 6 refuses language 6 (reason 3, explained); a restricted login territory refuses
    // everything but its own language (reason 4, not explained).
    const Case cases[] = {{6, 0, 6, true}, {2, 5, 3, false}};
    LoadOwnNames();
    for (const Case& c : cases) {
        // The page opens under the unrestricted defaults, and the screen and territory change only
        // afterwards. The refusal is therefore met at the moment of choosing, with a list that
        // still offers the language.
        W() = World{};
        Open();
        W().screen = c.screen;
        W().login = c.login;
        ChooseValue(Of(kDlgOptGenChildLanguages), c.language);
        EXPECT_EQ(UiLanguageGet(0), 0) << c.language;
        // The list had already moved to the chosen item, so the page has to put the selection back
        // itself.
        EXPECT_EQ(SelectedValue(Of(kDlgOptGenChildLanguages)), 0u) << c.language;
        EXPECT_EQ(MessageBoxes(), c.message ? 1u : 0u) << c.language;
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGeneralTest, ARefusedAudioLanguageFollowsTheTextAgain) {
    LoadOwnNames();
    Open();
    W().screen = 2;
    W().login = 5; // only the own language: 7, or English for the audio
    // Audio 3 is refused, and what stays in force is the text language 0 with flag 19 set, not a
    // half-applied choice.
    ChooseValue(Of(kDlgOptGenChildAudio), 3);
    EXPECT_EQ(UiLanguageGet(1), 0);
    EXPECT_EQ(PrGetFlag(19), 1u) << "it was following: it follows again";
    EXPECT_EQ(CtlDropListGetSel(Of(kDlgOptGenChildAudio)), 0);
    EXPECT_EQ(MessageBoxes(), 0u);
}

TEST_F(DlgOptGeneralTest, TheOptionsWindowCarriesTheBuiltInPages) {
    DlgOptionsReset();
    const FrameId window = CreateAt(&DlgOptionsProc, FrameRect{100, 100, 700, 700}, 0x20, 0, 0, L"Options");
    Step(0.016f);
    const FrameId pages = FrameGetChild(window, kDlgOptionsChildPages);
    for (uint32_t page = 0; page < kDlgOptionsPageCount; ++page) EXPECT_TRUE(CtlQuery76(pages, page)) << page;
    // The general page sits inside a scrolling view, so it is reached through the view's content
    // as child 0. The key and customise pages below are registered directly and need no such step.
    const FrameId list = CtlViewGetContent(FrameId(CtlQuery74(pages, kDlgOptionsPageGeneral)));
    ASSERT_TRUE(list);
    EXPECT_TRUE(FrameHasProc(FrameGetChild(list, 0), &DlgOptGeneralProc));
    EXPECT_TRUE(FrameHasProc(FrameId(CtlQuery74(pages, kDlgOptionsPageKeys)), &DlgKeyProc));
    EXPECT_TRUE(FrameHasProc(FrameId(CtlQuery74(pages, kDlgOptionsPageCustomise)), &DlgCustomizeProc));
    FrameDestroy(window);
}

TEST_F(DlgOptGeneralTest, LabelsShareOneColumn) {
    Open();
    Step(0.016f);
    float widest = 0.0f;
    // Measures each row label at its natural size. The widest decides the column for all, with 10
    // added, so a label of 80 would give a column of 90.
    for (uint32_t id : {1u, 3u, 5u, 7u, 30u, 32u, 34u}) widest = std::max(widest, FrameCalcSize(Of(id), FrameSize{0, 0}).w);
    const FrameRect label = FrameGetFrameRect(Of(1));
    EXPECT_FLOAT_EQ(label.x2 - label.x1, widest + 10.0f);
    // The language list serves as the reference for the left edge that the other lists and sliders
    // must share.
    const float x = FrameGetFrameRect(Of(kDlgOptGenChildLanguages)).x1;
    for (uint32_t id : {kDlgOptGenChildAudio, kDlgOptGenChildFilter, kDlgOptGenChildClock, kDlgOptGenChildFloaterScale,
                        kDlgOptGenChildCameraFov, kDlgOptGenChildCameraRotate})
        EXPECT_FLOAT_EQ(FrameGetFrameRect(Of(id)).x1, x) << id;
    // The boxes below the rows, compass lock first.
    EXPECT_LT(FrameGetFrameRect(Of(kDlgOptGenChildCompassLock)).y2, FrameGetFrameRect(Of(kDlgOptGenChildCameraRotate)).y1);
    // Vertical positions grow upwards here, so a smaller y2 than the other's y1 means lying wholly
    // below it.
    EXPECT_LT(FrameGetFrameRect(Of(kDlgOptGenChildMouseDisableWalk)).y2,
              FrameGetFrameRect(Of(kDlgOptGenChildCompassLock)).y1);
}

} // namespace
