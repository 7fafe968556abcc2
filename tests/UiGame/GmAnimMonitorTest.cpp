// The animation monitor: one row per agent keyed by its id, a second report updating the row,
// the end of the last agent hiding the window and a later report showing it again, closing
// that only hides, reports with agent ids out of range or texts that are not texts.
#include "tests/UiGame/GmPrefsHarness.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Game/GmAnimMonitor.h"

#include <gtest/gtest.h>

namespace {

// Drives the animation monitor through the same broadcasts the game uses and reads the result back
// from its frames. Report sends one agent's texts and steps a frame, after which Row, Rows and
// Sequence look up the row, count the rows and read a row's coded text. The tests follow the
// window from hidden, through rows added, updated and removed, to hidden again, and then send ids
// and texts the monitor has to reject.
class GmAnimMonitorTest : public GmPrefsHarness {
public:
    // Adds entries 4 and 8 to the harness's strings. Report codes its texts with entry 8, whose
    // only parameter is a literal string.
    std::string StringSource() const override {
        return UiHarness::StringSource() + "4 %num1%\n8 %str1%\n";
    }
    FrameId Monitor() {
        const FrameId m = CreateAt(&GmAnimMonitorProc, FrameRect{10, 10, 500, 300}, 0, kGmAnimMonitorChild, 0,
                                   L"AnimMonitor");
        Step(0.016f);
        return m;
    }
    static FrameId List(FrameId monitor) { return CtlViewGetContent(FrameGetChild(monitor, 5)); }
    // The list writes the row's frame through the pointer passed as the second parameter. The
    // result starts at 0, so an agent without a row reads as 0.
    static FrameId Row(FrameId monitor, uint32_t agent) {
        uint32_t row = 0;
        FrameSend(List(monitor), 75, agent, reinterpret_cast<intptr_t>(&row));
        return FrameId(row);
    }
    static uint32_t Rows(FrameId monitor) {
        uint32_t n = 0;
        for (FrameId c = FrameGetFirstChild(List(monitor)); c; c = FrameGetNextChild(c)) ++n;
        return n;
    }
    // The report holds bare pointers into seq and name, so both strings have to outlive the
    // broadcast; they live until the function returns, after the step.
    void Report(uint32_t agent, const wchar_t* sequence) {
        const std::wstring seq = TextEncodeParams(8, uint32_t(kTextParamStr1), sequence, uint32_t(kTextParamEnd));
        const std::wstring name = TextEncodeParams(8, uint32_t(kTextParamStr1), L"Tamsin", uint32_t(kTextParamEnd));
        const GmAnimReport r{agent, name.c_str(), seq.c_str(), seq.c_str()};
        Broadcast(kGmAnimReport, &r);
        Step(0.016f);
    }
    static std::wstring Sequence(FrameId row) {
        Array<wchar_t> source;
        CtlTextGetSource(FrameGetChild(row, 2), &source);
        return source.Count() ? std::wstring(source.Data()) : std::wstring();
    }
};

TEST_F(GmAnimMonitorTest, RowsPerAgentAndTheWindowShownWhileAnyIsListed) {
    const FrameId m = Monitor();
    EXPECT_FALSE(Shown(m)) << "hidden until the first report";
    Report(12, L"Walk");
    EXPECT_TRUE(Shown(m));
    ASSERT_NE(Row(m, 12), 0u);
    Report(12, L"Run");
    EXPECT_EQ(Rows(m), 1u) << "a second report updates the row";
    EXPECT_EQ(Sequence(Row(m, 12)), std::wstring(TextEncodeParams(8, uint32_t(kTextParamStr1), L"Run", 0u)));
    Report(40, L"Idle");
    EXPECT_EQ(Rows(m), 2u);
    // Here the agent id itself travels in the pointer argument, whereas a report passes the
    // address of a struct.
    Broadcast(kGmAnimGone, reinterpret_cast<const void*>(intptr_t(12)));
    Step(0.016f);
    EXPECT_TRUE(Shown(m));
    EXPECT_EQ(Row(m, 12), 0u);
    Broadcast(kGmAnimGone, reinterpret_cast<const void*>(intptr_t(40)));
    Step(0.016f);
    EXPECT_FALSE(Shown(m)) << "the last agent's end hides it";
    Report(41, L"Idle");
    EXPECT_TRUE(Shown(m)) << "a later report shows it again";
    // Closing only hides.
    uint32_t veto = 0;
    // The monitor answers the close query by setting veto to 1: the frame stays valid and is
    // merely hidden, so a later report can show it again.
    FrameMsgSend(m, kFrameMsgCloseQuery, 0, reinterpret_cast<intptr_t>(&veto));
    EXPECT_EQ(veto, 1u);
    EXPECT_TRUE(FrameIsValid(m));
    EXPECT_FALSE(Shown(m));
    Report(42, L"Idle");
    EXPECT_TRUE(Shown(m)) << "the next new agent shows it";
}

TEST_F(GmAnimMonitorTest, ReportsFromOutsideAreChecked) {
    const FrameId m = Monitor();
    Report(0, L"Walk");
    Report(kGmAnimAgentLimit, L"Walk");
    EXPECT_EQ(Rows(m), 0u);
    EXPECT_FALSE(Shown(m));
    EXPECT_EQ(LogCount(L"out of range"), 2u);
    const GmAnimReport bad{7, L"not coded", nullptr, L"\x1"};
    Broadcast(kGmAnimReport, &bad);
    Step(0.016f);
    EXPECT_NE(Row(m, 7), 0u) << "the row is kept, the bad texts dropped";
    EXPECT_GE(LogCount(L"not a valid text"), 1u);
}

} // namespace
