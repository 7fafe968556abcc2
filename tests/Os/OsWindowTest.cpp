// The own dialog windows: bitmap size, class, painting, wrapped text, timer input and the pump.
#include "Os/OsWindow.h"

#include <gtest/gtest.h>

#include "Os/OsWin.h"

#include <cstring>
#include <string>

namespace {

class TestDialog : public OsDialog {
public:
    TestDialog(uint32_t w, uint32_t h) : OsDialog(L"Dialog test", w, h, true) {}
    void OnIdle() override { ++idleCalls; }
    void OnInput(const OsInputRecord& record) override {
        if (record.kind == kOsInputTimer) ++timerTicks;
    }
    void OnPaint(uint8_t* pixels, uint32_t width) override {
        ++paints;
        paintedWidth = width;
        firstPixel[0] = pixels[0];
        pixels[0] = 0x11; // blue of the top-left pixel
        if (font == ~0u) return;
        // "Hello world" in a box that holds "Hello w" but not the whole second word.
        int32_t box = static_cast<int32_t>(OsDialogTextWidth(this, font, "Hello w"));
        int32_t rect[4] = {0, 0, box, 40};
        uint8_t colour[3] = {0, 0, 0};
        const char* next = nullptr;
        OsTextArgs args = {font, colour, rect, kOsTextWrap, text, &next};
        OsDialogDrawText(this, args);
        nextOffset = static_cast<int>(next - text);
    }

    int idleCalls = 0;
    int timerTicks = 0;
    int paints = 0;
    uint32_t paintedWidth = 0;
    uint8_t firstPixel[1] = {};
    uint32_t font = ~0u;
    const char* text = "Hello world";
    int nextOffset = -1;
};

TEST(OsWindow, DialogBitmapIsRoundedUpToMultiplesOfFour) {
    TestDialog d(301, 97);
    uint32_t w = 0, h = 0;
    OsDialogSize(&d, &w, &h);
    EXPECT_EQ(w, 304u);
    EXPECT_EQ(h, 100u);
    ASSERT_NE(OsDialogWindow(&d), nullptr);
    RECT client;
    GetClientRect(OsDialogWindow(&d), &client);
    EXPECT_EQ(client.right, 301);
    EXPECT_EQ(client.bottom, 97);
    OsDialogRedraw(&d);
    EXPECT_EQ(d.paints, 1);
    EXPECT_EQ(d.paintedWidth, 304u);
    // Every pixel starts as the button face colour.
    EXPECT_EQ(d.firstPixel[0], GetBValue(GetSysColor(COLOR_BTNFACE)));
}

TEST(OsWindow, WindowHasTheDialogClassAndIsTheCurrentDialogUntilClosed) {
    TestDialog d(120, 60);
    HWND window = OsDialogWindow(&d);
    ASSERT_NE(window, nullptr);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    EXPECT_STREQ(cls, L"Torvelin_Dialog_Class");
    EXPECT_EQ(OsCurrentDialogHandle(), window);
    OsDialogClose(&d);
    EXPECT_EQ(OsDialogWindow(&d), nullptr);
    EXPECT_EQ(OsCurrentDialogHandle(), nullptr);
}

TEST(OsWindow, WrappedLineKeepsTheFirstWordAndItsBlankAndContinuesAtTheSecond) {
    TestDialog d(200, 60);
    d.font = OsDialogAddFont(&d, -12, false, false);
    EXPECT_EQ(OsDialogFontHeight(&d, d.font), 12u);
    OsDialogRedraw(&d);
    EXPECT_EQ(d.nextOffset, 6); // "world"
}

TEST(OsWindow, WrapCutRules) {
    struct Case {
        const char* text;
        uint32_t fit;
        bool eastAsian;
        uint32_t cut;
    };
    const Case cases[] = {
        {"Hello world", 8, false, 6},  // back to the start of the word that does not fit
        {"Hello world", 8, true, 8},   // East Asian systems cut where the measure says
        {"Hello world", 5, false, 5},  // the cut sits on the blank itself
        {"Hello world", 11, false, 11}, // everything fits
        {"Unbreakable", 4, false, 4},  // no blank: the measured cut stays
        {"a bc", 3, false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsDialogWrapCut(c.text, static_cast<uint32_t>(strlen(c.text)), c.fit, c.eastAsian), c.cut)
            << c.text << " fit " << c.fit;
}

TEST(OsWindow, PumpCallsIdleAndReturnsAtOnceWithoutWaiting) {
    EXPECT_EQ(OsDialogPump(false), 0); // no dialog
    TestDialog d(100, 50);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(OsDialogPump(false), 1);
    EXPECT_EQ(d.idleCalls, 1);
}

TEST(OsWindow, TimerTicksArriveAsTimerRecords) {
    TestDialog d(100, 50);
    OsDialogSetTimer(&d, 10);
    DWORD start = GetTickCount();
    while (d.timerTicks < 2 && GetTickCount() - start < 10000) OsDialogPump(true);
    OsDialogKillTimer(&d);
    EXPECT_GE(d.timerTicks, 2);
}

TEST(OsWindow, FontSizeClassFollowsHeightOnLocalisedSystems) {
    TestDialog d(100, 50);
    uint32_t small = OsDialogAddFont(&d, 11, false, false);
    uint32_t medium = OsDialogAddFont(&d, -17, true, false);
    uint32_t large = OsDialogAddFont(&d, 24, false, true);
    // An English system (language 0) has class 0 for every font.
    EXPECT_EQ(OsDialogFontSizeClass(&d, small), 0u);
    EXPECT_EQ(OsDialogFontSizeClass(&d, medium), 0u);
    EXPECT_EQ(OsDialogFontSizeClass(&d, large), 0u);
    EXPECT_EQ(OsDialogFontHeight(&d, large), 24u);
}

} // namespace

