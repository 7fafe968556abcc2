// The measure pass of a marked-up text: a 4,000-character text with 200 tags (colour and bold
// spans, links, indentation) laid out run by run, against one measure of the same characters
// without tags. The marked-up pass should stay within three times the plain one.
#include "Engine/Controls/CtlTextMl.h"
#include "bench/Ctl/BenchCtlScene.h"
#include "bench/support/HvBench.h"

#include <string>

namespace {

// Measures the same words with and without markup and compares the times. Setup builds both
// strings and one frame on first use, and both benchmark cases share them. MarkedPass sends the
// marked string through CtlTextMl::Markup, which hands the text runs back to MeasureRun, while
// PlainPass measures its string in a single call. Both do 20 repetitions in a 400-wide rectangle,
// so their totals can be divided directly.
struct Scene {
    FrameId frame = 0;
    std::wstring marked, plain;
};

Scene& Setup() {
    static Scene scene = [] {
        Scene s;
        // Has to come before FrameCreate, which needs the frame toolkit started.
        BenchCtlStartFrames();
        s.frame = FrameCreate(0, 0, 0, &FrameDefaultProc, 0, nullptr);
        // 50 groups of four tags around about 80 characters of words each.
        static const wchar_t* const kOpen[4] = {L"<c=#FFD24F>", L"<b>", L"<a=7>", L"<indent>"};
        static const wchar_t* const kClose[4] = {L"</c>", L"</b>", L"</a>", L"</indent>"};
        const std::wstring words = L"the quick brown fox jumps over the lazy dog near the old mill by the river ";
        for (int g = 0; g < 50; ++g) {
            // Groups cycle through the four tag pairs: group 0 is a colour, 1 bold, 2 a link, 3 an
            // indent, 4 a colour again.
            const int k = g % 4;
            // Takes 74 of the 75 characters, leaving out the final space. Fifty pieces make 3,700
            // plain characters.
            const std::wstring piece = words.substr(0, 74);
            s.marked += kOpen[k] + piece + kClose[k];
            s.plain += piece;
            s.marked += L"<br>";
        }
        return s;
    }();
    return scene;
}

void MeasureRun(void* user, const CtlTextMlRun& run) {
    // The record carries the run's extent, placement and pen into the measure with the continue
    // flag, so that a run is laid out from where the line stands and not from the left edge.
    FrTextLayoutRecord rec{kFrameTextLayoutBounds | kFrameTextLayoutConsumed | kFrameTextLayoutContinue, run.extent,
                           run.placed, nullptr, run.pen};
    const FrameTextArgs args{run.rect,   0,   run.state->textStyle, run.state->effects, run.state->textColor,
                             run.length, &rec};
    // The user pointer is the address of the scene's frame, set as the last member of the pass in
    // MarkedPass; the two must keep the same type.
    FrameMeasureText(*static_cast<FrameId*>(user), run.text, &args);
}

void MarkedPass(void* arg) {
    Scene& s = *static_cast<Scene*>(arg);
    for (int r = 0; r < 20; ++r) {
        CtlTextMlPass pass{s.frame,
                           kCtlTextMlBaseState,
                           FrameRect{0, 0, 400, 1.0e6f},
                           FrameGetFontHeight(s.frame),
                           s.marked.c_str(),
                           nullptr,
                           0,
                           [](void*, const CtlTextMlImage&) {},
                           &MeasureRun,
                           &s.frame};
        HvBenchKeep(CtlTextMl::Markup(pass));
    }
}

void PlainPass(void* arg) {
    Scene& s = *static_cast<Scene*>(arg);
    for (int r = 0; r < 20; ++r) {
        // The same rectangle as in the marked pass, tall enough that its height does not cut the
        // text short. The length is the largest 32-bit value in place of a count, and there is no
        // layout record because nothing follows this text.
        const FrameTextArgs args{FrameRect{0, 0, 400, 1.0e6f}, 0, -1, 0, 0, 0xFFFFFFFFu, nullptr};
        HvBenchKeep(FrameMeasureText(s.frame, s.plain.c_str(), &args));
    }
}

} // namespace

HV_BENCH_UNIT(CtlTextMlMeasure, 5, "characters") {
    Scene& s = Setup();
    MarkedPass(&s);
    return 20 * s.marked.size();
}

HV_BENCH_UNIT(CtlTextMlMeasureAgainstPlain, 1, "characters") {
    Scene& s = Setup();
    const double plain = HvBenchSeconds(&PlainPass, &s);
    const double marked = HvBenchSeconds(&MarkedPass, &s);
    HvBenchReport("marked-up measure",
                  "%zu characters with 200 tags %.3f ms, %zu plain characters %.3f ms: %.2fx "
                  "(target within 3x)",
                  s.marked.size(), marked * 1000 / 20, s.plain.size(), plain * 1000 / 20,
                  plain > 0 ? marked / plain : 0.0);
    // A plain time of zero gives a ratio of 0 instead of a division by zero.
    HvBenchAtMost("marked-up measure", "marked-up against plain", plain > 0 ? marked / plain : 0.0, 3);
    return 20 * s.marked.size();
}
