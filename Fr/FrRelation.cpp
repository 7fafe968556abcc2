// FrRelation: parent, the child list in creation order and the child list ordered by layer.
#include "Fr/FrInternal.h"

#include "Ed/EdError.h"

#include <new>

namespace {

// Links a frame that has a parent into two of that parent's lists, one in creation order and one
// sorted by ascending layer. Construction joins both, destruction leaves both, and a layer change
// re-sorts only the second. The neighbour and child lookups read these lists and return 0 when
// nothing is found.
const char kSource[] = "FrRelation";

// Measured from the start of FrameRecord, because the lists here link whole records rather than
// their relation parts.
constexpr uint32_t kSiblingOffset =
    static_cast<uint32_t>(offsetof(FrameRecord, rel) + offsetof(FrameRelationPart, siblingLink));
constexpr uint32_t kLayerOffset =
    static_cast<uint32_t>(offsetof(FrameRecord, rel) + offsetof(FrameRelationPart, layerLink));

// Links the child behind the last sibling of the same or a lower layer.
void LinkLayered(FrameRecord* parent, FrameRecord* r) {
    List<FrameRecord>& layered = parent->rel.layered;
    // Searching from the back puts a newcomer behind its equals: layer 0 joining 0, 0, 2 passes
    // the 2 and becomes third.
    FrameRecord* after = layered.Last();
    while (after && after->rel.layer > r->rel.layer) after = layered.Prev(after);
    if (after) layered.Insert(r, List<FrameRecord>::kAfter, after);
    else layered.InsertHead(r);
}

FrameId IdOf(const FrameRecord* r) { return r ? r->proc.id : 0; }

} // namespace

void FrRelationConstruct(FrameRecord* r, FrameRecord* parent) {
    new (&r->rel) FrameRelationPart();
    r->rel.parent = parent;
    r->rel.layer = 0;
    r->rel.children.Init(kSiblingOffset);
    r->rel.layered.Init(kLayerOffset);
    ListCore::InitElementLink(&r->rel.siblingLink, kSiblingOffset);
    ListCore::InitElementLink(&r->rel.layerLink, kLayerOffset);
    if (parent) {
        parent->rel.children.InsertTail(r);
        // Reads the layer and the link, so both must be set by now.
        LinkLayered(parent, r);
    }
}

void FrRelationDestroy(FrameRecord* r) {
    // Children hold a pointer to this record, so they must go first.
    ED_ASSERT(r->rel.children.Empty(), kSource, 40);
    if (FrameRecord* parent = r->rel.parent) {
        parent->rel.children.Remove(r);
        parent->rel.layered.Remove(r);
    }
    r->rel.~FrameRelationPart();
}

FrameId FrameGetParent(FrameId frame) { return IdOf(FrameRecordOf(frame)->rel.parent); }

FrameId FrameGetFirstChild(FrameId frame) { return IdOf(FrameRecordOf(frame)->rel.children.First()); }

FrameId FrameGetNextChild(FrameId child) {
    FrameRecord* r = FrameGetRecord(child);
    return r->rel.parent ? IdOf(r->rel.parent->rel.children.Next(r)) : 0;
}

FrameId FrameGetFirstLayered(FrameId frame) { return IdOf(FrameRecordOf(frame)->rel.layered.First()); }

FrameId FrameGetNextLayered(FrameId child) {
    FrameRecord* r = FrameGetRecord(child);
    return r->rel.parent ? IdOf(r->rel.parent->rel.layered.Next(r)) : 0;
}

uint32_t FrameGetLayer(FrameId frame) { return FrameRecordOf(frame)->rel.layer; }

void FrameSetLayer(FrameId frame, uint32_t layer) {
    FrameRecord* r = FrameGetRecord(frame);
    // Relinking at an unchanged layer would move the frame behind its equals.
    if (r->rel.layer == layer) return;
    r->rel.layer = layer;
    if (r->rel.parent) {
        r->rel.parent->rel.layered.Remove(r);
        LinkLayered(r->rel.parent, r);
    }
}

FrameId FrameFindChild(FrameId parent, uint32_t childId) {
    List<FrameRecord>& children = FrameRecordOf(parent)->rel.children;
    // With duplicate child ids, the earliest created child wins.
    for (FrameRecord* c = children.First(); c; c = children.Next(c))
        if (c->proc.childId == childId) return c->proc.id;
    return 0;
}
