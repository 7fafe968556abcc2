// The splash, choice, error, repair and disc windows on real windows, with the tracker's clock
// driven by the test and the installer's folder calls replaced.
#include "Dn/DnSplash.h"

#include "Dn/DnLocal.h"
#include "DnWindowSupport.h"
#include "Net/Fc/Fc.h"
#include "Dn/DnTest.h"
#include "Base/rtl/RtlTest.h"
#include "Base/rtl/Time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <cwchar>
#include <string>
#include <vector>

using namespace dntest;

namespace {

// Milliseconds handed to the dialogs and the tracker in place of real time. It stands still until
// a test changes it, so a limit can be met to the exact millisecond.
uint32_t s_now = 0;
uint32_t Clock() { return s_now; }

class DnSplashTest : public ::testing::Test {
protected:
    // The stored frame is emptied here, so a test that checks f.dialog cannot match a picture left
    // over from an earlier test.
    void SetUp() override {
        DnTestSetClock(&Clock);
        DnTestReset();
        // Every test begins at this same time; the tests then work with distances from it (s_now
        // += 200), not with absolute times.
        s_now = 100000;
        LastFrame() = Frame{};
        DnDlgTestSetPaintHook(&CapturePaint);
    }
    // Hooks that a test installed are dropped here too, since a failing ASSERT leaves the test
    // body early and would otherwise pass them on to the next test. The real clock comes back
    // last, after the reset.
    void TearDown() override {
        DnDlgTestSetPaintHook(nullptr);
        DnDlgTestSetShowHook(nullptr);
        DnSplashTestSetInstallHooks(nullptr);
        DnTestReset();
        DnTestSetClock(nullptr);
    }
    // Counters: {current received, current size, done, present, retired, created, bytes, busy}.
    static FcProgress P(uint32_t done, uint32_t retired, uint32_t created, uint32_t bytes) {
        // Current file, present and busy stay 0. Example: P(1, 1, 4, 2560000) stands for four
        // files asked for, one of them done and retired, and 2560000 bytes in.
        return FcProgress{0, 0, done, 0, retired, created, bytes, 0};
    }
    static std::string Text(const CDnDialog& d, uint32_t id) {
        const CDnControl* c = d.FindControlById(id);
        return c ? c->DataText() : "<none>";
    }
    // Compares the whole text of a control, line breaks included; a part of the text does not
    // match. It serves where the test does not know the control's id.
    static bool HasText(const CDnDialog& d, const char* text) {
        for (uint32_t i = 0; i < d.ControlCount(); ++i)
            if (strcmp(d.ControlAtIndex(i)->DataText(), text) == 0) return true;
        return false;
    }
};

// Builds 0xRRGGBB with the same value in the three channels, to compare with Frame::Rgb: Grey(125)
// is 0x7D7D7D. v has to stay below 256, or it would spill into the next channel.
uint32_t Grey(uint32_t v) { return (v << 16) | (v << 8) | v; }

TEST_F(DnSplashTest, SplashIs512By360WithTwoPixelStripesOnScreenAndInTheBuffer) {
    CDnUpdateSplash splash;
    const FcProgress p = P(0, 0, 0, 0);
    // Update returns 1 while the program may go on and 0 once the user has ended it.
    ASSERT_EQ(splash.Update(kDnSplashResolving, &p), 1);
    RECT client;
    GetClientRect(Window(&splash), &client);
    EXPECT_EQ(client.right, 512);
    EXPECT_EQ(client.bottom, 360);
    wchar_t cls[64] = {};
    GetClassNameW(Window(&splash), cls, 64);
    EXPECT_STREQ(cls, L"Torvelin_Dialog_Class");
    wchar_t title[64] = {};
    GetWindowTextW(Window(&splash), title, 64);
    EXPECT_STREQ(title, L"Halvorheim");
    splash.Redraw();
    const Frame& f = LastFrame();
    // Makes sure the captured frame came from this splash before its pixels are judged.
    ASSERT_EQ(f.dialog, &splash);
    ASSERT_EQ(f.width, 512u);
    ASSERT_EQ(f.height, 360u);
    // Bit 1 of x selects the stripe: columns 0 and 1 are 115, 2 and 3 are 125, 4 and 5 are 115
    // again. The pattern does not depend on y, hence the same expectation for the three rows.
    for (uint32_t y : {0u, 2u, 359u})
        for (uint32_t x = 0; x < 512; ++x)
            ASSERT_EQ(f.Rgb(x, y), Grey((x & 2) ? 125 : 115)) << x << "," << y;
    // The logo is drawn over the stripes in its area.
    bool logo = false;
    // One pixel in row 118 that differs from the stripe expected at its column is enough; the
    // picture itself is not pinned.
    for (uint32_t x = 28; x < 488 && !logo; ++x) logo = f.Rgb(x, 118) != Grey((x & 2) ? 125 : 115);
    EXPECT_TRUE(logo);
    // The screen shows the same pixels.
    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> shot = Screenshot(Window(&splash), &w, &h);
    ASSERT_EQ(w, 512u);
    ASSERT_EQ(h, 360u);
    // Row 2 holds bare stripes, so the screen is compared with the computed pattern.
    for (uint32_t x = 0; x < 512; ++x) ASSERT_EQ(shot[2 * 512 + x], Grey((x & 2) ? 125 : 115)) << x;
    // Row 118 crosses the logo, so here the screen is compared with the captured frame; every
    // seventh column is sampled.
    for (uint32_t x = 28; x < 488; x += 7) EXPECT_EQ(shot[118 * 512 + x], f.Rgb(x, 118)) << x;
}

TEST_F(DnSplashTest, UpdateSplashShowsTheTrackersStatusAtMostEvery200Ms) {
    CDnUpdateSplash splash;
    // Gives the tracker a baseline of zero counters, so that the figures below count from nothing.
    DnTrackReset(FcProgress{}, 0, 0);
    // Four files asked for, none in yet (with nothing asked for the tracker would count the
    // group as complete).
    FcProgress p = P(0, 0, 4, 0);
    splash.Update(kDnSplashConnecting, &p);
    EXPECT_EQ(Text(splash, 3), "Connecting to Torvelin");
    EXPECT_EQ(splash.FindControlById(2)->DataWord(), 0u);
    EXPECT_EQ(Text(splash, 4), ""); // files left unknown
    s_now += 1000;
    // 2560000 / 1024 = 2500 KB, shown as 2.5MB. Of 4 files 1 is retired, which leaves 3.
    p = P(1, 1, 4, 2560000);
    splash.Update(kDnSplashConnected, &p);
    const std::string phase = Text(splash, 3);
    // rfind with position 0 is a "starts with" test. Only the start and the last seven characters,
    // "KB/sec)", are compared; the rate between them is left open.
    EXPECT_EQ(phase.rfind("Downloading 2.5MB (", 0), 0u) << phase;
    EXPECT_EQ(phase.substr(phase.size() - 7), "KB/sec)") << phase;
    EXPECT_EQ(Text(splash, 4), "3 files remaining");
    // Within 200 ms a new status is not shown (the percent is not 100)...
    s_now += 150;
    // By now 3 of 4 files are in, but just 150 ms have passed since the last shown status, so the
    // old count stays.
    p = P(3, 3, 4, 1023999 + 2560000);
    splash.Update(kDnSplashConnected, &p);
    EXPECT_EQ(Text(splash, 4), "3 files remaining");
    // ... afterwards it is.
    s_now += 50;
    // 150 + 50 = 200 ms: the limit itself already counts as passed. 4 - 3 = 1 also checks the
    // singular "file".
    splash.Update(kDnSplashConnected, &p);
    EXPECT_EQ(Text(splash, 4), "1 file remaining");
    // Reaching 100 percent shows at once.
    s_now += 10;
    // Just 10 ms after the last change, well inside the 200 ms, so it is the 100 percent that lets
    // this status through.
    p = P(4, 4, 4, 3700000);
    splash.Update(kDnSplashComplete, &p);
    EXPECT_EQ(splash.FindControlById(2)->DataWord(), 100u);
    EXPECT_EQ(Text(splash, 4), "0 files remaining");
    EXPECT_EQ(Text(splash, 3), "Loading");
    EXPECT_EQ(splash.IsReady(), 1);
}

// The start-up update runs before the event loop turns, while the run's clock still stands at
// its first value: as long as a window of the update exists, the tracker and the windows go by
// the process clock (else the splash's bar never moved on screen), and by the run's clock again
// once it is gone.
TEST_F(DnSplashTest, StartUpWindowsGoByTheProcessClockWhileTheRunsClockStandsStill) {
    // Takes away the clock that SetUp installed; otherwise DnNow would keep returning s_now and
    // the choice between the two real clocks would not be seen.
    DnTestSetClock(nullptr);
    const uint32_t mode = TimeGetMode();
    // If simulated mode were already on, the switch below would change nothing and the test would
    // prove little.
    ASSERT_NE(mode, uint32_t(TimeModeSimulated));
    TimeSetMode(TimeModeSimulated);
    TimePublishRunClock(5000, 1); // the run's clock, standing still
    // The unsigned difference read as int32_t stays right when the millisecond counter wraps.
    // DnNow may lie up to 1000 ms behind the process clock, which leaves room for a slow machine,
    // but not ahead of it.
    const auto nearProcessClock = [] {
        const int32_t apart = int32_t(DnNow() - TimeGetRealMs());
        return apart >= -1000 && apart <= 0;
    };
    EXPECT_EQ(DnNow(), 5000u);
    {
        CDnUpdateSplash splash;
        EXPECT_TRUE(nearProcessClock()) << DnNow();
        {
            // A second window inside the life of the first: its end must not bring the run's clock
            // back while the splash still exists.
            CDnDiscDialog disc;
            EXPECT_TRUE(nearProcessClock()) << DnNow();
        }
        EXPECT_TRUE(nearProcessClock()) << DnNow(); // the splash is still there
    }
    EXPECT_EQ(DnNow(), 5000u);
    {
        // A disc window alone, without a splash, switches the clocks as well.
        CDnDiscDialog disc;
        EXPECT_TRUE(nearProcessClock()) << DnNow();
    }
    EXPECT_EQ(DnNow(), 5000u);
    // The time mode is global to the process, so the saved one is put back for the tests that
    // follow.
    TimeSetMode(mode);
}

// The paint hook sees every finished paint of the update splash with the bar's value and the
// same pixels the dialog painted.
struct SplashPaints {
    // One entry per recorded paint, in order; width, height and last describe the latest paint.
    std::vector<uint32_t> percents;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> last;
};
// Global because the hook is a plain function that gets no context argument.
SplashPaints s_paints;
void RecordSplashPaint(uint32_t percent, const uint8_t* pixels, uint32_t width, uint32_t height) {
    s_paints.percents.push_back(percent);
    s_paints.width = width;
    s_paints.height = height;
    // Copies the picture, three bytes per pixel with no padding between rows. The size_t cast
    // makes the product be computed in that type and not in 32 bits.
    s_paints.last.assign(pixels, pixels + size_t(width) * height * 3);
}

TEST_F(DnSplashTest, ThePaintHookSeesTheBarAndThePicture) {
    s_paints = SplashPaints{};
    DnSplashSetPaintHook(&RecordSplashPaint);
    {
        CDnUpdateSplash splash;
        DnTrackReset(FcProgress{}, 0, 0);
        FcProgress p = P(0, 0, 4, 0);
        splash.Update(kDnSplashConnected, &p);
        splash.Redraw();
        // Moves past the 200 ms limit on status changes, so the second Update does reach the bar.
        s_now += 1000;
        p = P(3, 3, 4, 3000000);
        splash.Update(kDnSplashConnected, &p);
        splash.Redraw();
        const Frame& f = LastFrame();
        ASSERT_EQ(f.dialog, &splash);
        // At least two, for the two Redraw calls; the dialog may paint more often on its own.
        ASSERT_GE(s_paints.percents.size(), 2u);
        EXPECT_EQ(s_paints.percents.front(), 0u);
        EXPECT_EQ(s_paints.percents.back(), splash.FindControlById(2)->DataWord());
        EXPECT_GT(s_paints.percents.back(), 50u);
        EXPECT_EQ(s_paints.width, 512u);
        EXPECT_EQ(s_paints.height, 360u);
        for (uint32_t x = 0; x < 512; x += 5) {
            // Byte offset of pixel (x, 118). The bytes lie in the order blue, green, red, so px[2]
            // goes into the top place of 0xRRGGBB.
            const uint8_t* px = &s_paints.last[(size_t(118) * 512 + x) * 3];
            EXPECT_EQ(uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0], f.Rgb(x, 118)) << x;
        }
    }
    DnSplashSetPaintHook(nullptr);
    // With the hook removed, a new splash paints without adding to the record.
    const size_t seen = s_paints.percents.size();
    CDnUpdateSplash quiet;
    quiet.Redraw();
    EXPECT_EQ(s_paints.percents.size(), seen);
}

TEST_F(DnSplashTest, KilobyteFigureBelow1024000Bytes) {
    CDnUpdateSplash splash;
    DnTrackReset(FcProgress{}, 0, 0);
    // 1023999 / 1024 is just under 1000 and is cut down to 999, not rounded up. One byte more
    // would be 1000 KB.
    FcProgress p = P(1, 1, 3, 1023999);
    splash.Update(kDnSplashConnected, &p);
    EXPECT_EQ(Text(splash, 3).rfind("Downloading 999KB (", 0), 0u) << Text(splash, 3);
}

TEST_F(DnSplashTest, UpdateSplashFailureWaitsForOkThenEndsTheProgram) {
    CDnUpdateSplash splash;
    FcProgress p = P(0, 0, 0, 0);
    splash.Update(kDnSplashConnecting, &p);
    splash.Update(kDnSplashFailed, &p);
    EXPECT_EQ(splash.State(), 2u);
    EXPECT_EQ(splash.IsReady(), 0);
    EXPECT_TRUE(HasText(splash, "Unable To Connect\n\nHalvorheim is unable to connect to the Torvelin network. Please "
                                "verify that your Internet connection is working, or try again in a few minutes."));
    CDnControl* ok = splash.FindControlById(6);
    ASSERT_NE(ok, nullptr);
    // OK already has the focus, which is why a bare Enter without a Tab reaches it below.
    EXPECT_TRUE(ok->flags & kDnCtlFocused);
    PostEnter(Window(&splash));
    int result = 1;
    // The Enter is only posted; it takes effect when Update handles window messages. The loop
    // gives it up to 50 turns, so a lost key fails the test and does not hang it.
    for (int turn = 0; turn < 50 && result != 0; ++turn) result = splash.Update(kDnSplashFailed, &p);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(splash.State(), 3u);
}

TEST_F(DnSplashTest, ClosingTheSplashEndsTheProgram) {
    CDnUpdateSplash splash;
    FcProgress p = P(0, 0, 0, 0);
    splash.Update(kDnSplashConnecting, &p);
    // Closing takes the same way as a key: a posted message, then a result of 0 from a later
    // Update.
    PostMessageW(Window(&splash), WM_CLOSE, 0, 0);
    int result = 1;
    for (int turn = 0; turn < 50 && result != 0; ++turn) result = splash.Update(kDnSplashConnecting, &p);
    EXPECT_EQ(result, 0);
}

// Install splash: connection animation, folder page, folder check, download, failures.
struct InstallFake {
    // The state is static because the hooks are plain functions. Install() resets it, so a test
    // calls that first and then changes what it needs.
    static inline bool checkPasses = true;
    static inline int checks = 0;
    static inline const wchar_t* chosen = nullptr; // null: the chooser is cancelled
    static inline const wchar_t* registered = L"";
    static void InstallPath(uint32_t capacity, wchar_t* out) { wcsncpy(out, registered, capacity); }
    // Ignores the folder and just counts the call, so tests can tell when the check ran and how
    // often.
    static bool Check(void*, uint32_t, const wchar_t*) {
        ++checks;
        return checkPasses;
    }
    // On a cancel the path is left untouched, which the page relies on to keep showing the old
    // folder.
    static bool Choose(uint32_t capacity, wchar_t* path) {
        if (!chosen) return false;
        wcsncpy(path, chosen, capacity);
        return true;
    }
    static void Install() {
        checkPasses = true;
        checks = 0;
        chosen = nullptr;
        registered = L"";
        const DnSplashInstallHooks hooks = {&InstallPath, &Check, &Choose};
        DnSplashTestSetInstallHooks(&hooks);
    }
};

// One turn of the install splash. On the folder page a turn waits for a window message, so
// one is always posted first.
int Turn(CDnInstallSplash& splash, uint32_t status, const FcProgress& p) {
    PostMessageW(Window(&splash), WM_NULL, 0, 0);
    return splash.Update(status, &p);
}

// The bar is driven by time alone while connecting, and it slows down: 920 units in the first
// second, but just 966 more in the next three. It ends at 4096, the full bar.
TEST_F(DnSplashTest, InstallSplashBarFollowsTheConnectClock) {
    InstallFake::Install();
    wchar_t dir[260] = L"C:\\Games\\Halvorheim";
    CDnInstallSplash splash(dir, 260);
    FcProgress p = P(0, 0, 0, 0);
    const struct {
        uint32_t at;
        uint32_t units;
    } steps[] = {{0, 0}, {1000, 920}, {4000, 1886}, {60000, 4096}};
    const uint32_t start = s_now;
    for (const auto& s : steps) {
        // Times count from the first turn, not from the step before.
        s_now = start + s.at;
        Turn(splash, kDnSplashConnecting, p);
        EXPECT_EQ(splash.FindControlById(5)->DataWord(), s.units) << s.at;
    }
    // A full bar does not move the splash on; it waits for the connected status.
    EXPECT_EQ(splash.State(), 1u);
}

TEST_F(DnSplashTest, InstallSplashAsksForAFolderChecksItAndBecomesReady) {
    InstallFake::Install();
    wchar_t dir[260] = L"C:\\Games\\Halvorheim";
    CDnInstallSplash splash(dir, 260);
    FcProgress p = P(0, 0, 0, 0);
    Turn(splash, kDnSplashConnecting, p);
    // Connected after 750 ms: bar full and the glow; 500 ms later the folder page.
    s_now += 800;
    // The moment of connection is taken on this turn; the glow and the 500 ms to the folder page
    // count from here.
    Turn(splash, kDnSplashConnected, p);
    EXPECT_EQ(splash.FindControlById(5)->DataWord(), 4096u);
    ASSERT_NE(splash.FindControlById(1), nullptr); // the glow
    EXPECT_EQ(splash.FindControlById(1)->DataWord(), 0u);
    s_now += 300;
    Turn(splash, kDnSplashConnected, p);
    // 300 ms after connecting: 300 / 2 = 150.
    EXPECT_EQ(splash.FindControlById(1)->DataWord(), 150u); // phase (now - connected) / 2
    EXPECT_EQ(splash.State(), 1u);
    // 300 + 200 = 500 ms since connecting, so this turn brings the folder page, state 2.
    s_now += 200;
    Turn(splash, kDnSplashConnected, p);
    ASSERT_EQ(splash.State(), 2u);
    EXPECT_TRUE(HasText(splash, "C:\\Games\\Halvorheim"));
    EXPECT_EQ(splash.IsReady(), 0);
    // "Change..." cancelled: the page stays as it was.
    const uint32_t controls = splash.ControlCount();
    // Command 2 is the "Change..." button; the fake's chosen is still null, so the chooser reports
    // a cancel.
    splash.OnCommand(2);
    EXPECT_EQ(splash.ControlCount(), controls);
    EXPECT_EQ(splash.State(), 2u);
    // "Change..." with a folder chosen: shown at once.
    InstallFake::chosen = L"D:\\Other";
    splash.OnCommand(2);
    EXPECT_TRUE(HasText(splash, "D:\\Other"));
    // The splash writes the choice into the caller's own buffer, which is how the caller learns
    // the folder.
    EXPECT_STREQ(dir, L"D:\\Other");
    // OK through the keyboard (it has the focus): the folder is checked on the next turn.
    InstallFake::checkPasses = false;
    PostEnter(Window(&splash));
    // Stops as soon as the state leaves 2. OK only moves to state 3; the check itself waits for
    // the turn after the loop.
    for (int turn = 0; turn < 20 && splash.State() == 2; ++turn) {
        Turn(splash, kDnSplashConnected, p);
    }
    ASSERT_EQ(splash.State(), 3u);
    Turn(splash, kDnSplashConnected, p);
    EXPECT_EQ(InstallFake::checks, 1);
    EXPECT_EQ(splash.State(), 2u); // refused: back to the folder page
    InstallFake::checkPasses = true;
    // Command 3 is OK, given directly this time. A single turn then runs the check, passes it and
    // reaches state 4, which is ready.
    splash.OnCommand(3);
    Turn(splash, kDnSplashConnected, p);
    EXPECT_EQ(splash.State(), 4u);
    EXPECT_EQ(splash.IsReady(), 1);
}

TEST_F(DnSplashTest, InstallSplashSkipsTheFolderPageWhenTheRegistryNamesOne) {
    InstallFake::Install();
    InstallFake::registered = L"C:\\Installed";
    wchar_t dir[260] = L"C:\\Installed";
    CDnInstallSplash splash(dir, 260);
    FcProgress p = P(0, 0, 0, 0);
    Turn(splash, kDnSplashConnecting, p);
    s_now += 800;
    Turn(splash, kDnSplashConnected, p);
    s_now += 500;
    Turn(splash, kDnSplashConnected, p);
    // With a registered folder the splash goes from state 1 straight to 3. The folder check still
    // runs, once.
    EXPECT_EQ(splash.State(), 3u);
    Turn(splash, kDnSplashConnected, p);
    EXPECT_EQ(splash.State(), 4u);
    EXPECT_EQ(InstallFake::checks, 1);
}

TEST_F(DnSplashTest, InstallSplashFailurePagesEndTheProgramAfterOk) {
    struct Case {
        bool installError;
        const char* prefix;
    };
    for (const Case c : {Case{false, "Unable To Connect"}, Case{true, "Unable To Install"}}) {
        InstallFake::Install();
        wchar_t dir[260] = L"C:\\Games";
        CDnInstallSplash splash(dir, 260);
        FcProgress p = P(0, 0, 0, 0);
        Turn(splash, kDnSplashConnecting, p);
        // An install error is reported by a direct call, a failed connection through the status;
        // they lead to states 6 and 5.
        if (c.installError)
            splash.ShowInstallFailed();
        else
            Turn(splash, kDnSplashFailed, p);
        EXPECT_EQ(splash.State(), c.installError ? 6u : 5u);
        bool found = false;
        // Compares just the heading, as the rest of the text is not pinned here.
        for (uint32_t i = 0; i < splash.ControlCount(); ++i)
            found |= strncmp(splash.ControlAtIndex(i)->DataText(), c.prefix, strlen(c.prefix)) == 0;
        EXPECT_TRUE(found) << c.prefix;
        PostEnter(Window(&splash));
        int result = 1;
        // Turns go on with the failed status in both cases, so the install error page must also
        // react to its OK under that status.
        for (int turn = 0; turn < 50 && result != 0; ++turn) result = Turn(splash, kDnSplashFailed, p);
        EXPECT_EQ(result, 0) << c.prefix;
    }
}

// While no file server answers, both splashes say so over their page after 10 s and offer to end
// the program; the notice goes as soon as a server answers, and its OK ends the program.
TEST_F(DnSplashTest, WhileNoServerAnswersTheSplashSaysSoAndOffersToQuit) {
    const char* unable = "Unable To Connect\n\nHalvorheim is unable to connect to the Torvelin network. Please verify "
                         "that your Internet connection is working, or try again in a few minutes.";
    for (const int install : {0, 1}) {
        InstallFake::Install();
        wchar_t dir[260] = L"C:\\Games";
        // The factory hands over ownership; the splash is destroyed at the end of each round,
        // through the base class.
        std::unique_ptr<CDnSplash> splash(DnSplashCreate(install, dir, 260));
        const FcProgress p = P(0, 0, 4, 0);
        auto turn = [&](uint32_t status) {
            PostMessageW(Window(splash.get()), WM_NULL, 0, 0);
            return splash->Update(status, &p);
        };
        turn(kDnSplashConnected);
        turn(kDnSplashConnecting); // the server is lost
        // One millisecond short of the limit, counted from the loss. The Resolving status on the
        // next turn does not restart the count: 1 ms later the notice is up.
        s_now += kDnSplashNoServerMs - 1;
        EXPECT_EQ(turn(kDnSplashResolving), 1);
        EXPECT_FALSE(HasText(*splash, unable)) << install;
        s_now += 1;
        EXPECT_EQ(turn(kDnSplashConnecting), 1);
        EXPECT_TRUE(HasText(*splash, unable)) << install;
        s_now += 60000;
        EXPECT_EQ(turn(kDnSplashConnecting), 1) << "the update goes on meanwhile";
        EXPECT_TRUE(HasText(*splash, unable)) << install;
        // The notice goes on the first connected turn, without a delay.
        EXPECT_EQ(turn(kDnSplashConnected), 1);
        EXPECT_FALSE(HasText(*splash, unable)) << install;
        EXPECT_NE(splash->FindControlById(install ? 5u : 2u), nullptr) << "the page's bar is back";
        // Lost again and not back: OK ends the program.
        turn(kDnSplashConnecting);
        // The second loss starts a new count, so the full time has to pass again before the notice
        // returns.
        s_now += kDnSplashNoServerMs;
        turn(kDnSplashConnecting);
        ASSERT_TRUE(HasText(*splash, unable)) << install;
        PostEnter(Window(splash.get()));
        int result = 1;
        for (int k = 0; k < 50 && result != 0; ++k) result = turn(kDnSplashConnecting);
        EXPECT_EQ(result, 0) << install;
    }
}

TEST_F(DnSplashTest, FactoryMakesTheVariantOfTheMode) {
    wchar_t dir[260] = L"C:\\Games";
    CDnSplash* install = DnSplashCreate(1, dir, 260);
    EXPECT_NE(dynamic_cast<CDnInstallSplash*>(install), nullptr);
    delete install;
    // The update variant is created without a folder buffer. The caller deletes what the factory
    // returns.
    CDnSplash* update = DnSplashCreate(0, nullptr, 0);
    EXPECT_NE(dynamic_cast<CDnUpdateSplash*>(update), nullptr);
    delete update;
}

// Modal windows: the show hook acts on the window once it is up.
struct Modal {
    static inline int action = 0; // 0 Enter, 1 Tab then Enter, 2 Tab Tab Enter, 3 close, 4 destroy, 5 device
    static inline std::string seen;
    // Runs while the modal call is under way. It has to queue an input that ends the window, or
    // that call would not return to the test.
    static void Hook(CDnDialog* d) {
        const HWND w = Window(d);
        seen.clear();
        // Joins the control texts in order, each followed by "|", so tests can check neighbours
        // such as a message and its OK button.
        for (uint32_t i = 0; i < d->ControlCount(); ++i) seen += std::string(d->ControlAtIndex(i)->DataText()) + "|";
        switch (action) {
        case 1: PostTab(w); break;
        case 2: PostTab(w); PostTab(w); break;
        // Close, destroy and device input end the window by themselves, so these cases return
        // before the Enter below.
        case 3: PostMessageW(w, WM_CLOSE, 0, 0); return;
        case 4: DestroyWindow(w); return;
        case 5: d->OnInput(Input(kOsInputDevice, 0, 0, 1)); return;
        default: break;
        }
        PostEnter(w);
    }
};

TEST_F(DnSplashTest, InstallChoiceAnswersWithTheChosenLink) {
    DnDlgTestSetShowHook(&Modal::Hook);
    const struct {
        int uninstall;
        int action;
        int choice;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {1, 0, 1}, {1, 1, 2}, {0, 3, 3}};
    for (const auto& c : cases) {
        Modal::action = c.action;
        EXPECT_EQ(DnShowInstallChoice(L"C:\\Games\\Halvorheim", c.uninstall), c.choice)
            << c.uninstall << " " << c.action;
        EXPECT_NE(Modal::seen.find("C:\\Games\\Halvorheim|"), std::string::npos);
        // The "Run" link must be absent exactly when uninstall is set.
        EXPECT_EQ(Modal::seen.find("> Run Halvorheim") == std::string::npos, c.uninstall != 0);
    }
}

TEST_F(DnSplashTest, ErrorWindowShowsTheTextUntilOkOrTheWindowGoes) {
    DnDlgTestSetShowHook(&Modal::Hook);
    // Both ways have to bring DnShowError back to the caller: OK, and the window being destroyed
    // under it.
    for (int action : {0, 4}) {
        Modal::action = action;
        DnShowError("Unable To Open Archive File\n\nC:\\Hv.dat");
        EXPECT_NE(Modal::seen.find("Unable To Open Archive File\n\nC:\\Hv.dat|OK|"), std::string::npos) << Modal::seen;
    }
}

TEST_F(DnSplashTest, RepairWindowBarFollowsTheUnits) {
    CDnRepairDialog repair;
    repair.SetProgress(2048);
    // No Redraw is needed here: SetProgress has painted by the time it returns.
    const Frame& f = LastFrame();
    ASSERT_EQ(f.dialog, &repair);
    // (80,330)-(404,334): 324 * 2048 >> 12 = 162 pixels.
    EXPECT_EQ(f.Rgb(80 + 161, 331), Grey(70));
    // Column 242 is the first one past the bar, so the stripe shows again: 242 & 2 is set, which
    // gives 125.
    EXPECT_EQ(f.Rgb(80 + 162, 331), Grey(((80 + 162) & 2) ? 125 : 115));
    repair.SetProgress(99999); // capped
    // Capped at 4096 units the bar is 324 pixels wide, and 80 + 323 = 403 is its last column.
    EXPECT_EQ(LastFrame().Rgb(403, 331), Grey(70));
}

TEST_F(DnSplashTest, DiscPromptEndsWithOkADeviceOrTheWindowClosing) {
    DnDlgTestSetShowHook(&Modal::Hook);
    const struct {
        int action;
        int answer;
    } cases[] = {{0, 1}, {5, 1}, {3, 0}};
    for (const auto& c : cases) {
        CDnDiscDialog disc;
        disc.SetPercent(40);
        // The prompt replaces the installing page for a while; the control count and the percent
        // are compared afterwards to prove that the page came back.
        const uint32_t installing = disc.ControlCount();
        Modal::action = c.action;
        EXPECT_EQ(disc.AskForDisc(2), c.answer) << c.action;
        EXPECT_NE(Modal::seen.find("Please insert disc 2.|OK|"), std::string::npos) << Modal::seen;
        EXPECT_EQ(disc.ControlCount(), installing); // back to the installing page
        EXPECT_EQ(disc.FindControlById(2)->DataWord(), 40u);
    }
}

TEST_F(DnSplashTest, DiscPercentOfTheWholeInstall) {
    // The share of the current copy is scaled to its disc, added to what came before and divided
    // by the whole. Second case: 1000 + 1000 * 50 / 100 = 1500 of 2000, which is 75. A zero total
    // gives 0 and not a division by zero, and 1 of 3 is cut to 33.
    const struct {
        uint64_t done, total, before, disc, all;
        uint32_t percent;
    } cases[] = {
        {50, 100, 0, 1000, 2000, 25},
        {50, 100, 1000, 1000, 2000, 75},
        {100, 100, 1000, 1000, 2000, 100},
        {1, 3, 0, 1, 1, 33},
        {0, 0, 0, 1, 1, 0},         // empty copy
        {5, 10, 0, 100, 0, 0},      // a disc description without a total
        {500, 10, 0, 100, 100, 100}, // more than all: capped
        {5, 10, 9000, 100, 100, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDnDiscDialog::PercentOf(c.done, c.total, c.before, c.disc, c.all), c.percent)
            << c.done << "/" << c.total << " " << c.before << " " << c.disc << " " << c.all;
}

TEST_F(DnSplashTest, DiscCopyProgressUpdatesEvery500MsAndCancelsOnClose) {
    CDnDiscDialog disc;
    // Nothing before and one disc that is the whole install, so the percent shown equals that of
    // the copy itself: 10 of 100 is 10.
    disc.SetRange(0, 1000, 1000);
    EXPECT_EQ(disc.OnCopyProgress(10, 100), 1);
    EXPECT_EQ(disc.FindControlById(2)->DataWord(), 10u);
    // The first call showed its percent at once; after that, 499 ms is still too soon and the 50
    // is dropped.
    s_now += 499;
    disc.OnCopyProgress(50, 100);
    EXPECT_EQ(disc.FindControlById(2)->DataWord(), 10u);
    s_now += 1;
    disc.OnCopyProgress(50, 100);
    EXPECT_EQ(disc.FindControlById(2)->DataWord(), 50u);
    OsDialogClose(&disc);
    // A result of 0 tells the copy to stop; 1 lets it go on.
    EXPECT_EQ(disc.OnCopyProgress(60, 100), 0);
}

TEST_F(DnSplashTest, RefusedExecutableNoteStaysOnEveryLaterPage) {
    const char kNote[] = "The downloaded update could not be verified and was not started; this version keeps running.";
    CDnUpdateSplash update;
    // No page exists yet, so the splash has to remember the refusal until Update builds one.
    update.ShowExeRefused(); // before the first page
    FcProgress p = P(0, 0, 4, 0);
    update.Update(kDnSplashConnecting, &p);
    EXPECT_TRUE(HasText(update, kNote));
    // The refusal does not hold up the start: the running version may carry on.
    EXPECT_EQ(update.IsReady(), 1);

    InstallFake::Install();
    wchar_t dir[260] = L"C:\\Games";
    CDnInstallSplash install(dir, 260);
    Turn(install, kDnSplashConnecting, p);
    EXPECT_FALSE(HasText(install, kNote));
    // Here a page is already up, so the note has to appear on it at once, without another turn.
    install.ShowExeRefused();
    EXPECT_TRUE(HasText(install, kNote));
    // The same 800 ms and 500 ms steps as in the folder page test, to make the splash build a new
    // page.
    s_now += 800;
    Turn(install, kDnSplashConnected, p);
    s_now += 500;
    Turn(install, kDnSplashConnected, p);
    EXPECT_EQ(install.State(), 2u); // the folder page, rebuilt with the note
    EXPECT_TRUE(HasText(install, kNote));
}

} // namespace
