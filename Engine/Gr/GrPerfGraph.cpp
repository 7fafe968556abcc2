// GrPerfGraph: line graphs for the back end's performance overlay. A graph is an id object of
// kind 7 holding its own copies of its texts; each new sample becomes record 30 {graph id,
// pointer to the latest sample} on the default device, and the back end reads the description
// through callback 21 the first time it meets the id.
#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/grint.h"

namespace {

// Builds and feeds line graphs by two routes over the same object: a device holds a plain pointer
// through the Object functions, other callers hold a handle wrapped around it. Creation copies the
// texts and sizes one sample buffer. Adding a sample overwrites that buffer and queues a record
// pointing at it, so a default device must exist by then. The back end asks for the description by
// id and can leave a number in the graph, which later descriptions return.
constexpr char kSource[] = "GrPerfGraph";

// The size includes the terminator: a 15-character title takes 16 units, 32 bytes where wchar_t
// has two. The graph owns the copy and frees it in its destructor.
wchar_t* CopyText(const wchar_t* text) {
    uint32_t bytes = (StrLenW(text) + 1) * static_cast<uint32_t>(sizeof(wchar_t));
    return static_cast<wchar_t*>(MemAllocCopy(text, bytes, 0, kSource, 20));
}

} // namespace

class GrPerfGraph final : public GrIdObject {
public:
    GrPerfGraph() : GrIdObject(GrKindPerfGraph) {}
    ~GrPerfGraph() override {
        // The arrays own only their pointer storage, so the strings are freed while the arrays can
        // still be walked; releasing names or labels first would leak the copies.
        MemFree(title);
        for (wchar_t* name : names) MemFree(name);
        for (wchar_t* label : labels) MemFree(label);
        names.Release();
        labels.Release();
        colors.Release();
        sample.Release();
        GrIdObjectReleaseId(this);
    }

    wchar_t* title = nullptr;
    // Parallel with colors and sample: index i is the same series in each.
    Array<wchar_t*> names;
    Array<Color32> colors;
    float minimum = 0.0f;
    float maximum = 0.0f;
    Array<wchar_t*> labels;
    int32_t backEndValue = -1;
    Array<uint32_t> sample;
};

GrPerfGraph* GrPerfGraphCreateObject(const wchar_t* title, uint32_t seriesCount, const wchar_t* const* seriesNames,
                                     const Color32* seriesColors, const float range[2], uint32_t labelCount,
                                     const wchar_t* const* labels) {
    ED_ASSERT(title != nullptr, kSource, 60);
    ED_ASSERT(seriesCount != 0 && seriesNames != nullptr && seriesColors != nullptr, kSource, 61);
    ED_ASSERT(range != nullptr, kSource, 62);
    ED_ASSERT(labelCount <= GrPerfGraphMaxLabels && (labelCount == 0 || labels != nullptr), kSource, 63);
    auto* g = new (kSource, 64) GrPerfGraph;
    g->title = CopyText(title);
    for (uint32_t i = 0; i < seriesCount; ++i) {
        ED_ASSERT(seriesNames[i] != nullptr, kSource, 67);
        g->names.Add(CopyText(seriesNames[i]));
        g->colors.Add(seriesColors[i]);
    }
    g->minimum = range[0];
    g->maximum = range[1];
    for (uint32_t i = 0; i < labelCount; ++i) {
        ED_ASSERT(labels[i] != nullptr, kSource, 74);
        g->labels.Add(CopyText(labels[i]));
    }
    // Sized once, one slot per series, and not resized afterwards, so queued records can hold its
    // address.
    g->sample.Extend(seriesCount, true);
    // This reference belongs to the caller, who gives it up with GrPerfGraphRelease or, in
    // GrPerfGraphCreate, once the handle exists.
    g->AddRef();
    return g;
}

void GrPerfGraphAddSampleObject(GrPerfGraph* graph, const uint32_t* values) {
    ED_ASSERT(graph != nullptr && values != nullptr, kSource, 80);
    // The caller supplies one 4-byte value per series: three series copy 12 bytes.
    MemCopy(graph->sample.Data(), values, 4 * graph->sample.Count());
    uint32_t device = GrDeviceGetDefaultId();
    ED_ASSERT(device != GrIdNone, kSource, 83);
    auto* rec = static_cast<GrDdiPerfGraphDataRecord*>(
        GrDeviceAppendCommand(device, 2, sizeof(GrDdiPerfGraphDataRecord)));
    rec->h.code = GrDdiCmdPerfGraphData;
    rec->graphId = graph->Id();
    // An address, not a copy: two samples added in a row queue two records with the same pointer,
    // and only the second set of values can be read through it. The graph must outlive the reading
    // of its records.
    rec->samples = graph->sample.Data();
}

void GrPerfGraphRelease(GrPerfGraph* graph) {
    if (graph) graph->Release();
}

uint32_t GrPerfGraphObjectId(const GrPerfGraph* graph) {
    return graph->Id();
}

HGrPerfGraph GrPerfGraphCreate(const wchar_t* title, uint32_t seriesCount, const wchar_t* const* seriesNames,
                               const Color32* seriesColors, const float range[2], uint32_t labelCount,
                               const wchar_t* const* labels) {
    ED_ASSERT(PropIsInteractive(), kSource, 100);
    GrPerfGraph* g = GrPerfGraphCreateObject(title, seriesCount, seriesNames, seriesColors, range, labelCount, labels);
    HandleRecord* h = HandleCreate(g, "HGrPerfGraph", HandleTagGrPerfGraph);
    g->Release(); // the handle holds the one reference
    return static_cast<HGrPerfGraph>(reinterpret_cast<uintptr_t>(h));
}

void GrPerfGraphClose(HGrPerfGraph graph) {
    HandleClose(reinterpret_cast<HandleRecord*>(graph));
}

uint32_t GrPerfGraphGetId(HGrPerfGraph graph) {
    return GrObjectFromHandleAs<GrPerfGraph>(GrKindPerfGraph, graph)->Id();
}

void GrPerfGraphAddSample(HGrPerfGraph graph, const uint32_t* values) {
    GrPerfGraphAddSampleObject(GrObjectFromHandleAs<GrPerfGraph>(GrKindPerfGraph, graph), values);
}

void DdiPerfGraphDescribe(uint32_t graphId, GrDdiPerfGraphInfo* info) {
    ED_ASSERT(info != nullptr, kSource, 130);
    auto* g = static_cast<GrPerfGraph*>(GrObjectFindId(GrKindPerfGraph, graphId));
    // An unknown id is answered with both counts 0 and the other fields left as they were. A
    // created graph has at least one series, so seriesCount 0 tells the cases apart.
    if (!g) {
        info->seriesCount = 0;
        info->labelCount = 0;
        return;
    }
    // The texts and arrays handed out are the graph's own storage and last only as long as it
    // does.
    info->title = g->title;
    info->seriesCount = g->names.Count();
    info->seriesNames = g->names.Data();
    info->seriesColors = g->colors.Data();
    info->minimum = g->minimum;
    info->maximum = g->maximum;
    info->labelCount = g->labels.Count();
    info->labels = g->labels.Data();
    info->backEndValue = g->backEndValue;
}

void DdiPerfGraphSetSlot(uint32_t graphId, int32_t value) {
    GrObjectFromIdAs<GrPerfGraph>(GrKindPerfGraph, graphId)->backEndValue = value;
}
