// GmPerf: see GmPerf.h.
#include "Ui/Game/GmPerf.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Snd/SndApi.h"
#include "Evt/EvtApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcGame.h"
#include "Net/Msg/Msg.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmPerfTest.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr const char* kSource = "GmPerf";
constexpr uint32_t kTextFigures = 1115;
constexpr uint32_t kTextLoad = 1864;
constexpr uint32_t kSeries = 5;
constexpr uint32_t kTextLayer = 6;
constexpr float kRefreshSeconds = 1.0f;

// One overlay's state, owned through the frame's instance word. Text makes a round trip:
// FrameSetText takes the coded form, and the resolved form comes back with kFrameMsgTextReady.
struct Overlay {
    FrameId frame = 0;
    std::wstring coded; // the last coded text set (empty: none)
    std::wstring shown; // the resolved text (empty: none)
};

// Shared by the overlays. The list does not own its entries: Destroy removes an overlay from it
// before deleting the object, so Refresh meets no dead pointer.
struct Module {
    std::vector<Overlay*> overlays; // in creation order
    HGrPerfGraph graph{};
    uint32_t samples = 0;
};
Module s_module;

Overlay* Of(const FrameMsg* msg) {
    auto* o = reinterpret_cast<Overlay*>(*msg->instance);
    ED_ASSERT(o && o->frame == msg->frame, kSource, 100);
    return o;
}

float LoadFraction(uint32_t word) {
    float load = 0.0f;
    // The word carries the bits of a float, not an integer: 0x3F000000 is 0.5.
    std::memcpy(&load, &word, sizeof load);
    // The negated test also catches NaN, for which every ordered comparison is false.
    if (!(load >= 0.0f)) return 0.0f; // negative or no number
    return load > 1.0f ? 1.0f : load;
}

// A load of 0.1234 gives "12.34%". The clamp makes "100.00%" the longest figure, which fits the 16
// characters with its terminator.
std::wstring FormatLoad(uint32_t word) {
    wchar_t buffer[16] = {};
    std::swprintf(buffer, 16, L"%.2f%%", double(LoadFraction(word)) * 100.0);
    return buffer;
}

// Builds the line once and gives the same text to every overlay, then sets its own timer again.
void Refresh(const EvtMessage*, const void*) {
    const uint32_t in = MsgPerfGetRate(1), out = MsgPerfGetRate(0);
    // Only the busier direction is shown, not the sum.
    const uint32_t rate = in > out ? in : out;
    uint32_t load = 0;
    GcGetServerLoad(&load);
    const std::wstring figure = FormatLoad(load);
    Array<wchar_t> text;
    TextBufferEncodeParams(text, kTextFigures, kTextParamNum1, GrPerfGet(12, GrPerfLastFrame), kTextParamNum1 + 1,
                           GrPerfGet(4, GrPerfHistory), kTextParamNum1 + 2, rate, kTextParamEnd);
    TextBufferAppendParams(text, kTextLoad, kTextParamStr1, L" SrvCpu", kTextParamStr1 + 1, figure.c_str(),
                           kTextParamEnd);
    for (Overlay* o : s_module.overlays) {
        // The coded form is kept so that a language change can resolve it again at once.
        o->coded = text.Data();
        FrameSetText(o->frame, o->coded.c_str(), 0);
    }
    // The timer is renewed by hand on each run, so Destroy has to remove it or the refresh would
    // go on without overlays.
    EvtTimerAdd(&Refresh, 0, kRefreshSeconds);
}

void Create(const FrameMsg* msg) {
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    FrameSubscribe(msg->frame, kFrameMsgPreDraw);
    auto* o = new Overlay();
    o->frame = msg->frame;
    *msg->instance = reinterpret_cast<uintptr_t>(o);
    // Must be read before the push, after which the list is never empty.
    const bool first = s_module.overlays.empty();
    s_module.overlays.push_back(o);
    if (!first) return;
    // The order of names and colours follows the index passed to SndGetStats in Sample; the three
    // must change together.
    static const wchar_t* const kNames[kSeries] = {L"Sounds", L"Streams", L"Scripts", L"Memory", L"Cache Misses"};
    static const Color32 kColors[kSeries] = {0xFF00FF00u, 0xFFFFFF40u, 0xFF8080FFu,
                                             0xFFFF0000u, 0xFFFF00FFu};
    const float range[2] = {0.0f, 100.0f};
    s_module.graph = GrPerfGraphCreate(L"Sounds", kSeries, kNames, kColors, range, 0, nullptr);
    s_module.samples = 0;
    // A delay of 0 brings the first line without waiting a full refresh period.
    EvtTimerAdd(&Refresh, 0, 0.0f);
}

void Destroy(const FrameMsg* msg) {
    Overlay* o = Of(msg);
    for (size_t i = 0; i < s_module.overlays.size(); ++i)
        if (s_module.overlays[i] == o) s_module.overlays.erase(s_module.overlays.begin() + long(i));
    delete o;
    *msg->instance = 0;
    // The timer and the graph are shared, so they stay while another overlay lives.
    if (!s_module.overlays.empty()) return;
    EvtTimerRemove(&Refresh, 0);
    if (s_module.graph != HGrPerfGraph{}) GrPerfGraphClose(s_module.graph);
    s_module.graph = HGrPerfGraph{};
}

// Feeds the graph before a picture is drawn; it does nothing once the graph is closed.
void Sample() {
    if (s_module.graph == HGrPerfGraph{}) return;
    uint32_t values[kSeries];
    float samples[kSeries];
    for (uint32_t i = 0; i < kSeries; ++i) samples[i] = float(SndGetStats(i));
    // Series 3, "Memory", is scaled by 2^20 to suit the graph's range of 0 to 100: 52428800
    // becomes 50.
    samples[3] /= float(1u << 20);
    static_assert(sizeof values == sizeof samples, "samples are 32-bit floats");
    // The graph takes 32-bit words, so the floats' bits are copied unchanged rather than converted
    // to integers.
    std::memcpy(values, samples, sizeof values);
    GrPerfGraphAddSample(s_module.graph, values);
    ++s_module.samples;
}

Overlay* Find(FrameId frame) {
    for (Overlay* o : s_module.overlays)
        if (o->frame == frame) return o;
    return nullptr;
}

} // namespace

intptr_t GmPerfProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    (void)lparam;
    // These must return before the switch, whose cases rely on a frame and its instance.
    if (msg->frame == 0) return 0; // class messages
    switch (msg->code) {
    case kFrameMsgAttach: Create(msg); break;
    case kFrameMsgDetach: Destroy(msg); break;
    case kFrameMsgDrawContent: {
        Overlay* o = Of(msg);
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Nothing is drawn until a resolved text has arrived, and then only when layer 6 is in the
        // mask (1 << 6 = 64).
        if (o->shown.empty() || !rec || !(rec->layerMask & (1u << kTextLayer))) break;
        FrameTextArgs args{};
        args.rect = FrameRect{0, 0, rec->clientWidth, rec->clientHeight};
        args.layoutFlags = 0;
        args.style = 0;
        args.effects = 16;
        args.color = 0xFFFFFFFFu;
        args.maxChars = 0xFFFFFFFFu;
        FrameAddText(msg->frame, o->shown.c_str(), &args, nullptr, kTextLayer);
        break;
    }
    case kFrameMsgTextStyle:
        FrameInvalidateSize(msg->frame);
        FrameInvalidate(msg->frame);
        break;
    case kFrameMsgTextReady: {
        Overlay* o = Of(msg);
        const auto* ready = reinterpret_cast<const FrTextReadyRecord*>(wparam);
        // A missing record or text empties the line, which stops the drawing.
        o->shown = ready && ready->text ? ready->text : L"";
        FrameInvalidateLayers(msg->frame, 1u << kTextLayer);
        // The new text may have another length, so the size is asked for again besides the redraw.
        FrameInvalidateSize(msg->frame);
        break;
    }
    case kFrameMsgLanguage: {
        Overlay* o = Of(msg);
        // Setting the same coded text again has it resolved in the new language without waiting
        // for the next refresh.
        if (!o->coded.empty()) FrameSetText(msg->frame, o->coded.c_str(), 0);
        break;
    }
    case kFrameMsgPreDraw: Sample(); break;
    default: break;
    }
    return 0;
}

std::wstring GmPerfGetCodedText(FrameId frame) {
    const Overlay* o = Find(frame);
    return o ? o->coded : std::wstring();
}
std::wstring GmPerfGetShownText(FrameId frame) {
    const Overlay* o = Find(frame);
    return o ? o->shown : std::wstring();
}
uint32_t GmPerfGraphExists() { return s_module.graph != HGrPerfGraph{} ? 1 : 0; }
// The count outlives the graph; it returns to 0 when the next first overlay makes a new one.
uint32_t GmPerfGraphSamples() { return s_module.samples; }
std::wstring GmPerfFormatLoad(uint32_t loadWord) { return FormatLoad(loadWord); }
