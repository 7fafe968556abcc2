// Text lines: measuring and building a model of one line of the built-in font at 100 and at
// 1,000 characters. Layout, strips and pages are linear in the line's length, so the cost per
// character at 1,000 should stay within 1.2 times the cost at 100; the report gives the ratio.
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "bench/support/HvBench.h"

#include <string>

namespace {

HGrFont Font() {
    static HGrFont font = [] {
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        GrFontInstall();
        return GrFontCreateDefault();
    }();
    return font;
}

std::wstring Line(uint32_t chars) {
    const std::wstring words = L"The quick brown fox, 12 wolves & 7 hares: jumping over lazy dogs! ";
    std::wstring s;
    while (s.size() < chars) s += words;
    s.resize(chars);
    return s;
}

// Measures and builds the line `rounds` times.
void Lines(const std::wstring& text, uint32_t rounds) {
    HGrFont f = Font();
    for (uint32_t r = 0; r < rounds; ++r) {
        uint32_t count = 0;
        float width = 0;
        GrFontMeasure(f, text.c_str(), uint32_t(text.size()), 1e9f, 16, 0, &count, &width);
        HGrModel m = GrFontBuildModel(f, text.c_str(), uint32_t(text.size()), 16, {0, 0, 0}, {-1e6f, -1e6f, 1e6f, 1e6f},
                                      0xFFFFFFFF, 0);
        HvBenchKeep(m);
        GrModelClose(m);
    }
}

struct Job {
    std::wstring text;
    uint32_t rounds;
};

void Run(void* arg) {
    auto* j = static_cast<Job*>(arg);
    Lines(j->text, j->rounds);
}

} // namespace

HV_BENCH_UNIT(GrFontLine100, 9, "chars") {
    Lines(Line(100), 50);
    return 100 * 50;
}

HV_BENCH_UNIT(GrFontLine1000, 9, "chars") {
    Lines(Line(1000), 5);
    return 1000 * 5;
}

HV_BENCH_UNIT(GrFontLineScaling, 1, "chars") {
    Job shortLine{Line(100), 200}, longLine{Line(1000), 20};
    Run(&shortLine); // warm: sheets and colour tables exist
    Run(&longLine);
    double best100 = 1e9, best1000 = 1e9;
    for (int i = 0; i < 5; ++i) {
        double a = HvBenchSeconds(&Run, &shortLine), b = HvBenchSeconds(&Run, &longLine);
        if (a < best100) best100 = a;
        if (b < best1000) best1000 = b;
    }
    const double per100 = best100 / (100.0 * 200), per1000 = best1000 / (1000.0 * 20);
    HvBenchReport("cost per character", "%.1f ns at 100, %.1f ns at 1,000: ratio %.2f (target at most 1.2)",
                  per100 * 1e9, per1000 * 1e9, per1000 / per100);
    HvBenchAtMost("cost per character", "at 1,000 against at 100", per1000 / per100, 1.2);
    return 2 * 20000;
}
