// The alert boxes on real windows: buttons by keyboard, the help link, a vanished window.
#include "Dn/DnAlert.h"

#include "Base/rtl/Url.h"
#include "DnWindowSupport.h"
#include "tests/support/HvLogLines.h"
#include "Dn/DnTest.h"

#include <gtest/gtest.h>

#include <string>

using namespace dntest;

namespace {

struct AlertFake {
    static inline int action = 0; // 0 Enter, 1 Tab Enter, 2 destroy, 3 link by mouse then Enter
    static inline std::string seen;
    static inline std::vector<uint32_t> opened;
    static inline HWND game = nullptr;
    static inline uint32_t width = 0, height = 0;

    static uintptr_t Open(uint32_t pageId) {
        opened.push_back(pageId);
        return 33;
    }
    static void* GameWindow() { return game; }

    static void Hook(CDnDialog* d) {
        const HWND w = Window(d);
        RECT r;
        GetClientRect(w, &r);
        width = static_cast<uint32_t>(r.right);
        height = static_cast<uint32_t>(r.bottom);
        seen.clear();
        for (uint32_t i = 0; i < d->ControlCount(); ++i) seen += std::string(d->ControlAtIndex(i)->DataText()) + "|";
        switch (action) {
        case 1: PostTab(w); break;
        case 2: DestroyWindow(w); return;
        case 3: {
            const CDnControl* link = d->FindControlById(1);
            const LPARAM at = MAKELPARAM(link->rect.left + 2, link->rect.top + 2);
            PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at);
            PostMessageW(w, WM_LBUTTONUP, 0, at);
            break;
        }
        default: break;
        }
        PostEnter(w);
    }
};

class DnAlertTest : public ::testing::Test {
protected:
    void SetUp() override {
        AlertFake::opened.clear();
        AlertFake::seen.clear();
        DnDlgTestSetShowHook(&AlertFake::Hook);
        AlertTestSetOpener(&AlertFake::Open);
        UrlBuild(7, sizeof link, link);
    }
    void TearDown() override {
        DnDlgTestSetShowHook(nullptr);
        AlertTestSetOpener(nullptr);
        AlertSetGameWindowQuery(nullptr);
        AlertSetUnattended(0);
    }
    char link[512] = {};
};

TEST_F(DnAlertTest, MessageShowsTextOkAndTheHelpLink) {
    AlertFake::action = 0;
    AlertShowMessage("Unable to start 3-D output.", 7);
    EXPECT_EQ(AlertFake::width, 600u);
    EXPECT_EQ(AlertFake::height, 200u);
    EXPECT_EQ(AlertFake::seen, std::string("|Unable to start 3-D output.|OK|") + link + "|");
    EXPECT_EQ(std::string(link).rfind("http", 0), 0u) << link;
    EXPECT_TRUE(AlertFake::opened.empty());
}

TEST_F(DnAlertTest, QuestionAnswersByButton) {
    const struct {
        int action;
        int answer;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}};
    for (const auto& c : cases) {
        AlertFake::action = c.action;
        EXPECT_EQ(AlertAskYesNo("Unsupported video card.", "Continue anyway?", 7), c.answer) << c.action;
        EXPECT_EQ(AlertFake::seen,
                  std::string("|Unsupported video card.|Continue anyway?|Yes|No|") + link + "|");
    }
}

TEST_F(DnAlertTest, LinkMinimisesTheGameWindowOpensThePageAndKeepsTheBoxOpen) {
    AlertFake::game = CreateWindowExW(0, L"STATIC", L"game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(AlertFake::game, nullptr);
    AlertSetGameWindowQuery(&AlertFake::GameWindow);
    AlertFake::action = 3;
    // Link by mouse, then Enter: the box was still open for the Enter, which answers Yes.
    EXPECT_EQ(AlertAskYesNo("Unsupported video card.", "Continue anyway?", 7), 1);
    EXPECT_EQ(AlertFake::opened, std::vector<uint32_t>{7});
    EXPECT_TRUE(IsIconic(AlertFake::game));
    DestroyWindow(AlertFake::game);
    AlertFake::game = nullptr;
}

// Nobody at the screen (a script's or test's run): neither box is made, so the caller's error
// path goes on at once instead of waiting for a click; the texts go to the log.
TEST_F(DnAlertTest, UnattendedBoxesLogTheirTextAndAnswerAtOnce) {
    HvLogLines log;
    AlertFake::action = 0; // would press the default button (Yes) if a box were shown
    AlertSetUnattended(1);
    AlertShowMessage("Unable to start 3-D output.", 7);
    EXPECT_EQ(AlertAskYesNo("Unsupported video card.", "Continue anyway?", 7), 0) << "the safe answer";
    EXPECT_TRUE(AlertFake::seen.empty()) << "a box was made: " << AlertFake::seen;
    EXPECT_EQ(log.Count(L"Unable to start 3-D output."), 1u);
    EXPECT_EQ(log.Count(L"Unsupported video card. Continue anyway?"), 1u);
    // Attended again: the box is shown as before.
    AlertSetUnattended(0);
    AlertShowMessage("Unable to start 3-D output.", 7);
    EXPECT_FALSE(AlertFake::seen.empty());
}

} // namespace
