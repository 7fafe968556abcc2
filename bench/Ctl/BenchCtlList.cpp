// One scroll step of the list control (scroll-to, then the layout and content pass that draws
// the visible page) in a list of 10,000 rows of three text fields, against the same step in a
// list of 100 rows in the same run. Drawing must not depend on the row count: within 1.5x.
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlTest.h"
#include "bench/Ctl/BenchCtlScene.h"
#include "bench/support/HvBench.h"

#include <string>

namespace {

constexpr int kSteps = 50;

struct Lists {
    FrameId big = 0, small = 0;
    int32_t bigRows = 10000, smallRows = 100;
};

// A list of n rows of three fields whose texts arrive decoded by slot, as the text system
// delivers them.
FrameId MakeList(int32_t n) {
    static const float kShares[2] = {0.4f, 0.3f};
    const CtlListCreate create{3, kShares, nullptr};
    const FrameId list = FrameCreate(0, 0, 0, &CtlListProc, reinterpret_cast<intptr_t>(&create), nullptr);
    FrameSetRect(list, FramePoint{0, 0}, FrameSize{600, 400});
    const uint32_t first = CtlListNextSlot();
    wchar_t placeholder[] = L"-";
    CtlListFieldDef defs[3] = {};
    for (CtlListFieldDef& d : defs) {
        d.mask = kCtlListMaskText;
        d.text = placeholder;
    }
    for (int32_t r = 0; r < n; ++r) FrameSend(list, 70, reinterpret_cast<intptr_t>(defs), 0);
    std::wstring text;
    for (int32_t r = 0; r < n; ++r)
        for (int c = 0; c < 3; ++c) {
            text = L"Row " + std::to_wstring(r) + L" field " + std::to_wstring(c);
            const FrTextReadyRecord ready{first + uint32_t(r * 3 + c), text.c_str()};
            FrameMsgSend(list, kFrameMsgTextReady, reinterpret_cast<intptr_t>(&ready), 0);
        }
    FrameLayoutPass();
    FrameContentPass(0.016f);
    return list;
}

Lists& Setup() {
    static Lists lists = [] {
        Lists l;
        BenchCtlStartFrames();
        l.big = MakeList(l.bigRows);
        l.small = MakeList(l.smallRows);
        return l;
    }();
    return lists;
}

struct Run {
    FrameId list;
    int32_t rows;
};

// Scroll steps back and forth around the middle of the list, each laid out and drawn.
void Scroll(void* arg) {
    const Run& run = *static_cast<const Run*>(arg);
    const int32_t middle = run.rows / 2;
    for (int i = 0; i < kSteps; ++i) {
        FrameSend(run.list, 86, middle + (i & 1), 0);
        FrameLayoutPass();
        FrameContentPass(0.016f);
    }
}

} // namespace

HV_BENCH_UNIT(CtlListScrollStep, 5, "steps") {
    Lists& l = Setup();
    Run run{l.big, l.bigRows};
    Scroll(&run);
    return kSteps;
}

HV_BENCH_UNIT(CtlListScrollStepAgainstShort, 3, "steps") {
    Lists& l = Setup();
    Run big{l.big, l.bigRows}, small{l.small, l.smallRows};
    Scroll(&small); // warm both
    Scroll(&big);
    const double a = HvBenchSeconds(&Scroll, &small);
    const double b = HvBenchSeconds(&Scroll, &big);
    HvBenchReport("list scroll step", "10,000 rows %.3f ms, 100 rows %.3f ms per step: %.2fx (target within 1.5x)",
                  b * 1000 / kSteps, a * 1000 / kSteps, a > 0 ? b / a : 0.0);
    HvBenchAtMost("list scroll step", "10,000 rows against 100", a > 0 ? b / a : 0.0, 1.5);
    return kSteps;
}
