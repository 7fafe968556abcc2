// The chat log on the whole drawing stack (Direct3D 9 in a window, tests/support/UiGameWindow.h):
// lines of three channels, put in through the chat service's entry, draw in their channels' text
// colours with the sender's name in the channel's link colour, in a font of solid blocks made by
// the fnt tool's encoder; unticking a channel's filter takes its lines off the screen.
#include "tests/support/UiGameWindow.h"

#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Ui/Social/GmChat.h"
#include "Ui/Social/GmChatLog.h"
#include "tests/UiSocial/window/BlockFont.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_chat_log_window_test {

namespace {

constexpr Color32 kClear = 0xFF102030u;
constexpr struct FrameRect kLogRect{0, 0, 320, 200};
// Pixels a line of eight characters and a three-character name at least cover.
constexpr uint32_t kInk = 12, kLinkInk = 4;

class GmChatLogWindowTest : public UiGameWindowFixture {
protected:
    void SetUp() override {
        UiGameWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        ChatTestSetUserDir(m_dir.Root().c_str());
        ChatCreate();
    }
    void TearDown() override {
        ChatDestroy();
        ChatFilterTestReset();
        ChatTestSetUserDir(nullptr);
        UiGameWindowFixture::TearDown();
    }
    UiGamePicture Cleared() {
        GrDeviceClear(device, GrClearTarget | GrClearDepth | GrClearStencil, &kClear);
        return Shot();
    }
    static void Show(uint32_t channel, const std::wstring& decoded) {
        CommCliShowMessage(channel, TextEncodeParams(8, uint32_t(kTextParamStr1), decoded.c_str(), uint32_t(kTextParamEnd)));
    }
    static uint32_t Rgb(Color32 c) { return c & 0xFFFFFFu; }
    // A literal line and the template labels.
    std::string StringSource() const override {
        return UiGameWindowFixture::StringSource() + "8 %str1%\n57736 \n75647 Gear\n75648 Skills\n";
    }

    HvTempDir m_dir;
};

TEST_F(GmChatLogWindowTest, LinesDrawInTheirChannelColoursAndAFilteredChannelGoes) {
    UseBlockFont(m_dir);
    if (HasFatalFailure()) return;
    const FrameId log = CreateAt(&GmChatLogProc, kLogRect, 0, kGmChatChildLog, 0, L"Log");
    ASSERT_NE(log, 0u);
    FrameSend(log, kGmChatLogMsgOpen, 1, 0);
    Show(3, L"<quote>WWWWWWWW");
    Show(9, L"<a=1>Tam</a>: <quote>WWWWWWWW");
    Show(13, L"<quote>WWWWWWWW");
    Advance(0.1f);
    PumpTexts();
    Advance(0.1f);
    // Pixels of a colour (each channel within 10 of it: the back buffer keeps fewer bits).
    const auto count = [](const UiGamePicture& p, uint32_t rgb) {
        return p.Count(0, 0, kWidth, kHeight, [rgb](uint32_t c) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = int((c >> shift) & 0xFF), b = int((rgb >> shift) & 0xFF);
                if (a - b > 10 || b - a > 10) return false;
            }
            return true;
        });
    };
    const uint32_t white = Rgb(GmChatChannelColor(3)), grey = Rgb(GmChatChannelColor(9)),
                   orange = Rgb(GmChatChannelColor(13)), green = Rgb(GmChatChannelLinkColor(9));
    const UiGamePicture all = Cleared();
    EXPECT_GE(count(all, white), kInk);
    EXPECT_GE(count(all, grey), kInk);
    EXPECT_GE(count(all, orange), kInk);
    EXPECT_GE(count(all, green), kLinkInk) << "the sender's name in the channel's link colour";
    const uint32_t flag = ChatLogChannelFlag(9);
    ASSERT_NE(flag, 0u);
    PrSetFlag(flag, 1);
    Advance(0.1f);
    const UiGamePicture filtered = Cleared();
    // Edges of the other lines' glyphs may come near the grey; the hidden line's ink is gone.
    EXPECT_LT(count(filtered, grey), count(all, grey) / 4);
    EXPECT_EQ(count(filtered, green), 0u);
    EXPECT_GE(count(filtered, white), kInk);
    EXPECT_GE(count(filtered, orange), kInk);
    PrSetFlag(flag, 0);
    Advance(0.1f);
    EXPECT_GE(count(Cleared(), grey), kInk);
    FrameDestroy(log);
}

} // namespace

} // namespace uisocial_gm_chat_log_window_test
