// FrTextTrace: the text trace (see FrShown.h). The lines are kept by their model: a content layer
// holds models, and the trace answers for the models a frame's layers hold now, so a line whose
// layer was released (and whose entry went with it) or whose model another frame holds is never
// answered. Main thread only, no lock.
#include "Engine/Frames/FrShown.h"

#include "Engine/Frames/FrInternal.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

struct TracedLine {
    FrameId frame;
    struct FrameRect rect; // the frame's client coordinates
    std::wstring text;
};

struct TraceState {
    bool on = false;
    std::unordered_map<uintptr_t, TracedLine> lines; // by model
};

TraceState& St() {
    static TraceState s;
    return s;
}

struct FrameRect Intersect(const struct FrameRect& a, const struct FrameRect& b) {
    return FrameRect{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

// Layers 0-3 and 9 are clipped by the parent's clip rectangle, 4-8 by the frame's own.
constexpr uint32_t kOwnClipLayers = 0x1F0;

} // namespace

void FrTextTraceLine(FrameRecord* r, HGrModel model, const struct FrameRect& rect, const wchar_t* text, uint32_t count) {
    TraceState& s = St();
    if (!s.on || model == HGrModel::None) return;
    s.lines[static_cast<uintptr_t>(model)] = TracedLine{r->proc.id, rect, std::wstring(text, count)};
}

void FrTextTraceForget(HGrModel model) {
    TraceState& s = St();
    if (!s.lines.empty()) s.lines.erase(static_cast<uintptr_t>(model));
}

void FrameTextTraceEnable(uint32_t on) {
    TraceState& s = St();
    s.on = on != 0;
    if (!s.on) s.lines.clear();
}

uint32_t FrameTextTraceRead(FrameId frame, void (*each)(const FrameTracedText& line, void* context), void* context) {
    TraceState& s = St();
    if (!s.on || !frame || !FrameIdIsLive(frame)) return 0;
    FrameRecord* r = FrameRecordOf(frame);
    const struct FrameRect client = r->rect.client;
    uint32_t n = 0;
    for (uint32_t layer = 0; layer < r->content.layerCount; ++layer) {
        const struct FrameRect clip = ((kOwnClipLayers >> layer) & 1) ? FrameGetClipSnapped(frame)
                                                                      : FrameGetParentClipSnapped(frame);
        for (HGrModel m : r->content.layers[layer]) {
            const auto it = s.lines.find(static_cast<uintptr_t>(m));
            if (it == s.lines.end() || it->second.frame != frame) continue;
            const TracedLine& l = it->second;
            FrameTracedText t{};
            t.rect = FrameRect{client.x1 + l.rect.x1, client.y1 + l.rect.y1, client.x1 + l.rect.x2, client.y1 + l.rect.y2};
            t.shown = Intersect(t.rect, clip);
            if (!(t.shown.x2 > t.shown.x1 && t.shown.y2 > t.shown.y1)) t.shown = FrameRect{0, 0, 0, 0};
            t.text = l.text.c_str();
            t.length = uint32_t(l.text.size());
            t.layer = layer;
            ++n;
            if (each) each(t, context);
        }
    }
    return n;
}
