// FrRelation: the frame tree. Parent, child id and name, the child list in creation order
// and the child list ordered by layer, the process-wide child-id and name indexes, child
// cursors, and the window order of popups (back to front) with the overlay set.
#include "Engine/Frames/FrInternal.h"
#include "Engine/Frames/FrTest.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"

#include <new>

// Links each frame's relation part into its parent's two lists, one in creation order and one by
// layer, and into process-wide hash indexes. Popups and overlays also get a heap node in a
// process-wide window list. A frame goes through FrRelationConstruct, FrRelationAttach,
// FrRelationDetach and FrRelationDestroy in that order, and the last asserts that the window node
// is gone. Id lookups ask the parent's small array first and fall back to the index. Child cursors
// are relation parts with isFrame 0 that sit in the same lists, so walks that look for frames must
// skip them.
struct FrameWindowNode {
    FrameRelationPart* rel;
    ListLink link;
};

namespace {

const char kSource[] = "FrRelation";

// The lists are intrusive and find an element's link by byte offset. A part sits in two lists at
// once through two separate links, so a list must be set up with the offset of the link it uses.
constexpr uint32_t kSiblingOffset = static_cast<uint32_t>(offsetof(FrameRelationPart, siblingLink));
constexpr uint32_t kLayerOffset = static_cast<uint32_t>(offsetof(FrameRelationPart, layerLink));
constexpr uint32_t kWindowOffset = static_cast<uint32_t>(offsetof(FrameWindowNode, link));

// Keys of both indexes: the parent's relation part and a word (child id or name hash).
struct IndexKey {
    const FrameRelationPart* parent;
    uint32_t word;
};

// Packs the key into 12 bytes by shifts instead of hashing IndexKey itself, whose padding bytes on
// a 64-bit build would enter the hash with undefined values.
uint32_t KeyHash(const FrameRelationPart* parent, uint32_t word) {
    uint8_t bytes[12];
    uint64_t p = reinterpret_cast<uintptr_t>(parent);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(p >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(word >> (8 * i));
    return HashBytes(bytes, 12);
}

struct IdTraits {
    using Key = IndexKey;
    static uint32_t HashOf(const Key& k) { return KeyHash(k.parent, k.word); }
    static bool Matches(const FrameRelationPart& e, const Key& k) { return e.parent == k.parent && e.childId == k.word; }
};
struct NameTraits {
    using Key = IndexKey;
    static uint32_t HashOf(const Key& k) { return KeyHash(k.parent, k.word); }
    // The index compares name hashes, not text, so two names of one hash under one parent are the
    // same key here.
    static bool Matches(const FrameRelationPart& e, const Key& k) { return e.parent == k.parent && e.nameHash == k.word; }
};

struct RelationState {
    Hash<FrameRelationPart, IdTraits> ids;
    Hash<FrameRelationPart, NameTraits> names;
    List<FrameWindowNode> windows{kWindowOffset};  // back to front
    List<FrameWindowNode> overlays{kWindowOffset}; // registration order
    RelationState() {
        ids.SetLimit(1u << 20);
        names.SetLimit(1u << 20);
        ids.Init(static_cast<uint32_t>(offsetof(FrameRelationPart, idLink)), 8);
        names.Init(static_cast<uint32_t>(offsetof(FrameRelationPart, nameLink)), 8);
    }
};

// Built on first use, so callers do not depend on the order in which static objects of different
// source files are constructed.
RelationState& St() {
    static RelationState s;
    return s;
}

// Links the child before the first sibling of a greater layer (last among its equals). The list
// is kept in layer order, so the walk goes from the back: children mostly arrive in their
// layer's order, and a frame of many children of one layer is then built in linear time.
void LinkLayered(FrameRelationPart* parent, FrameRelationPart* rel) {
    List<FrameRelationPart>& layered = parent->layered;
    // Ends as the frontmost frame of a greater layer. With layers 0, 0, 5 and a new frame of layer
    // 0, the walk notes the 5, stops at the second 0, and the new frame goes between them.
    FrameRelationPart* before = nullptr;
    for (FrameRelationPart* n = layered.Last(); n; n = layered.Prev(n)) {
        // A cursor's layer is a constant 0 and says nothing about its place, so it must not stop
        // the walk.
        if (!n->isFrame) continue;
        if (n->layer <= rel->layer) break;
        before = n;
    }
    if (before) layered.Insert(rel, List<FrameRelationPart>::kBefore, before);
    else layered.InsertTail(rel);
}

// Together these two tables define the kinds. In layer order 0 is first, 2 next, 4 previous and 7
// last; in creation order 1 is first, 5 next, 6 previous and 3 last.
bool KindIsLayered(uint32_t kind) { return kind == 0 || kind == 2 || kind == 4 || kind == 7; }
bool KindIsForward(uint32_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 5; }

// The node a kind names, skipping child cursors in the kind's direction.
FrameRelationPart* FindNode(FrameRelationPart* parent, uint32_t kind, FrameRelationPart* from) {
    ED_ASSERT(kind <= 7, kSource, 300);
    List<FrameRelationPart>& list = KindIsLayered(kind) ? parent->layered : parent->children;
    bool forward = KindIsForward(kind);
    FrameRelationPart* n;
    if (kind == 2 || kind == 4 || kind == 5 || kind == 6) {
        // Kinds that step need a starting node; without one the answer is null, not an end of the
        // list.
        if (!from) return nullptr;
        n = forward ? list.Next(from) : list.Prev(from);
    } else {
        n = forward ? list.First() : list.Last();
    }
    while (n && !n->isFrame) n = forward ? list.Next(n) : list.Prev(n);
    return n;
}

// The tooltip is the root's child with id 0xFFFFFFFF. It is looked up on each call, so nothing
// here holds a pointer that could outlive the frame.
FrameRecord* TooltipFrame() {
    FrameRecord* root = FrRootRecord();
    return root ? FrFindChild(&root->rel, 0xFFFFFFFFu) : nullptr;
}

FrameRecord* DragImageFrame() {
    return FrHooks().dragImageFrame ? FrHooks().dragImageFrame() : nullptr;
}

FrameRecord* WindowFrame(FrameWindowNode* node) { return node ? FrRecordOfRel(node->rel) : nullptr; }

void DrawOrderChanged() {
    if (FrHooks().drawOrderChanged) FrHooks().drawOrderChanged();
}

// Brings window w to the front as the rules for the tooltip and the drag image allow.
void WindowActivate(FrameWindowNode* w) {
    List<FrameWindowNode>& windows = St().windows;
    // The front window is told it loses the front before w is examined. A null w therefore just
    // deactivates, and a w already in front hears 0 and then 1.
    if (FrameWindowNode* front = windows.Last()) FrameMsgSend(FrIdOf(WindowFrame(front)), kFrameMsgActivate, 0, 0);
    if (!w || !windows.IsLinked(w)) return;
    FrameRecord* tooltip = TooltipFrame();
    FrameRecord* drag = DragImageFrame();
    FrameRecord* wf = WindowFrame(w);
    bool changed = false;
    // The tooltip goes to the very end of the list, in front of the drag image too.
    if (wf == tooltip) {
        if (windows.Last() != w) {
            windows.Remove(w);
            windows.InsertTail(w);
            changed = true;
        }
    } else if (wf == drag) {
        FrameWindowNode* front = windows.Last();
        FrameWindowNode* behind = front ? windows.Prev(front) : nullptr;
        if (behind && behind != w) {
            windows.Remove(behind);
            windows.InsertTail(behind);
            changed = true;
        }
    } else {
        // Finds the frontmost ordinary window other than w and puts w right after it. With A, B,
        // drag image, tooltip, activating A gives B, A, drag image, tooltip. If there is no other
        // ordinary window, w keeps its place.
        FrameWindowNode* n = windows.Last();
        while (n && (n == w || WindowFrame(n) == tooltip || WindowFrame(n) == drag)) n = windows.Prev(n);
        if (n && windows.Next(n) != w) {
            windows.Insert(w, List<FrameWindowNode>::kAfter, n);
            changed = true;
        }
    }
    // The message goes out even when w did not move; the draw order hook runs just for a real
    // move.
    FrameMsgSend(FrIdOf(wf), kFrameMsgActivate, 1, 0);
    if (changed) DrawOrderChanged();
}

FrameWindowNode* NewNode(FrameRelationPart* rel) {
    // Raw memory plus placement new, so the node must be released through FreeNode, which runs the
    // destructor by hand, and not with delete.
    FrameWindowNode* node = new (MemAlloc(sizeof(FrameWindowNode), 0, kSource, 500)) FrameWindowNode();
    node->rel = rel;
    ListCore::InitElementLink(&node->link, kWindowOffset);
    return node;
}

void FreeNode(FrameWindowNode* node) {
    node->~FrameWindowNode();
    MemFree(node);
}

FrameId IdOfRel(FrameRelationPart* rel) { return rel ? FrRecordOfRel(rel)->proc.id : 0; }

// The parent's own list of its few children (FrameRelationPart): kept while they are few, built
// again from the children when one more than few drops back to few.
void FewAdd(FrameRelationPart* parent, FrameRelationPart* rel) {
    const uint32_t n = parent->frameCount++;
    // The count runs on past the arrays' capacity while the arrays stop being updated. Their
    // content means something only while frameCount is at most kFrameFewChildren.
    if (n >= kFrameFewChildren) return;
    parent->fewIds[n] = rel->childId;
    parent->fewFrames[n] = IdOfRel(rel);
}

// rel has left the parent's children already.
void FewRemove(FrameRelationPart* parent, FrameRelationPart* rel) {
    ED_ASSERT(parent->frameCount != 0, kSource, 142);
    const uint32_t n = parent->frameCount--;
    // n is the count before the removal. If the limit were 4, going from 6 to 5 leaves the unused
    // arrays alone, 5 to 4 rebuilds them from the children, and 4 to 3 deletes one entry.
    if (n > kFrameFewChildren + 1) return;
    if (n == kFrameFewChildren + 1) {
        uint32_t k = 0;
        for (FrameRelationPart* c = parent->children.First(); c; c = parent->children.Next(c)) {
            if (!c->isFrame) continue;
            ED_ASSERT(k < kFrameFewChildren, kSource, 143);
            if (k >= kFrameFewChildren) break;
            parent->fewIds[k] = c->childId;
            parent->fewFrames[k] = IdOfRel(c);
            ++k;
        }
        ED_ASSERT(k == parent->frameCount, kSource, 144);
        return;
    }
    // Entries are matched by frame id, so the record's id must be set before FrRelationConstruct
    // and stay the same until FrRelationDestroy.
    const FrameId id = IdOfRel(rel);
    for (uint32_t i = 0; i < n; ++i)
        if (parent->fewFrames[i] == id) {
            // The last entry fills the gap: ids 10, 20, 30 without 10 become 30, 20. The arrays
            // thus lose creation order, which is why they cannot tell the first of several equal
            // ids.
            parent->fewIds[i] = parent->fewIds[n - 1];
            parent->fewFrames[i] = parent->fewFrames[n - 1];
            return;
        }
    ED_ASSERT(false, kSource, 145);
}

// 1 when the parent's few children answer the lookup (out: the frame, 0 for none). Among
// several children of one id the index answers the first one made, which this list does not
// keep: it leaves those to the index, as it does a frame of many children.
uint32_t FewFind(const FrameRelationPart* parent, uint32_t childId, FrameId* out) {
    const uint32_t n = parent->frameCount;
    if (n > kFrameFewChildren) return 0;
    uint32_t matches = 0;
    FrameId found = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (parent->fewIds[i] == childId) {
            found = parent->fewFrames[i];
            ++matches;
        }
    // With ids 7, 9, 7, a lookup of 7 is left to the index, 9 is answered here, and 8 is answered
    // with frame 0, which is a final "none" and needs no index lookup.
    if (matches > 1) return 0;
    *out = found;
    return 1;
}

void InitLists(FrameRelationPart* rel) {
    rel->children.Init(kSiblingOffset);
    rel->layered.Init(kLayerOffset);
    ListCore::InitElementLink(&rel->siblingLink, kSiblingOffset);
    ListCore::InitElementLink(&rel->layerLink, kLayerOffset);
}

} // namespace

// --- Construction and destruction --------------------------------------------------------

void FrRelationConstruct(FrameRecord* r, FrameRecord* parent, uint32_t childId, const wchar_t* name) {
    RelationState& s = St();
    // Frames stay in the id index for their whole life, so an empty index means no frame exists. A
    // frame without a parent is accepted only then, which keeps the tree to one root.
    ED_ASSERT(parent != nullptr || s.ids.Empty(), kSource, 100);
    // The part lives inside the record, so FrRelationDestroy ends it with an explicit destructor
    // call and frees no memory.
    FrameRelationPart* rel = new (&r->rel) FrameRelationPart();
    rel->parent = parent ? &parent->rel : nullptr;
    rel->childId = childId;
    rel->nameHash = name ? StrHashIW(name) : 0;
    rel->layer = 0;
    rel->window = nullptr;
    rel->isFrame = 1;
    InitLists(rel);
    rel->frameCount = 0;
    // The fields above must be filled before this: FewAdd copies childId, LinkLayered compares
    // layer, and the indexes match on parent.
    if (parent) {
        parent->rel.children.InsertTail(rel);
        FewAdd(&parent->rel, rel);
        LinkLayered(&parent->rel, rel);
    }
    s.ids.Add(rel, KeyHash(rel->parent, childId));
    // Ids are indexed even when siblings share one, but a name goes in just for the first sibling
    // that has it. A named frame may therefore be absent from the name index.
    if (name && !s.names.Find(IndexKey{rel->parent, rel->nameHash})) s.names.Add(rel, KeyHash(rel->parent, rel->nameHash));
}

void FrRelationAttach(FrameRecord* r) {
    uint32_t kind = r->style & (kFrameStylePopup | kFrameStyleOverlay);
    ED_ASSERT(kind != (kFrameStylePopup | kFrameStyleOverlay), kSource, 400); // a frame cannot be both
    if (kind == kFrameStylePopup) {
        // The window in front now hears that it loses the front; the new window's own
        // procedures are not attached yet.
        if (FrameWindowNode* front = St().windows.Last()) {
            FrameMsgSend(FrIdOf(WindowFrame(front)), kFrameMsgActivate, 0, 0);
            // The message runs other frames' handlers, which may have destroyed the new frame; r
            // must not be used further in that case.
            if (!FrameIdIsLive(r->proc.id)) return;
        }
        r->rel.window = NewNode(&r->rel);
        // WindowActivate ignores unlinked nodes, so the node is linked first. That makes the new
        // window the last one, and WindowActivate's own loss message goes to it, which is why the
        // old front was told above.
        St().windows.InsertTail(r->rel.window);
        WindowActivate(r->rel.window);
    } else if (kind == kFrameStyleOverlay) {
        r->rel.window = NewNode(&r->rel);
        St().overlays.InsertTail(r->rel.window);
    }
}

// Reads the same style bits as FrRelationAttach to pick the list, so these bits must not change
// while the frame is attached.
void FrRelationDetach(FrameRecord* r) {
    uint32_t kind = r->style & (kFrameStylePopup | kFrameStyleOverlay);
    if (!kind) return;
    FrameWindowNode* node = r->rel.window;
    ED_ASSERT(node != nullptr, kSource, 420);
    if (kind == kFrameStylePopup) {
        List<FrameWindowNode>& windows = St().windows;
        ED_ASSERT(windows.IsLinked(node), kSource, 422);
        // Done while the node is still linked, so that it hears its loss. With windows A, B and B
        // leaving, B gets 0, A moves after B and gets 1, and then B is removed. A window that is
        // not in front leaves without messages.
        if (windows.Last() == node) WindowActivate(windows.Prev(node));
        windows.Remove(node);
    } else {
        ED_ASSERT(St().overlays.IsLinked(node), kSource, 426);
        St().overlays.Remove(node);
    }
    r->rel.window = nullptr;
    FreeNode(node);
}

void FrRelationDestroy(FrameRelationPart* rel) {
    ED_ASSERT(rel->window == nullptr, kSource, 140);
    if (FrameRelationPart* parent = rel->parent) {
        ED_ASSERT(parent->children.IsLinked(rel) && parent->layered.IsLinked(rel), kSource, 141);
        parent->children.Remove(rel);
        parent->layered.Remove(rel);
        // Comes after the removal from children, because FewRemove may rebuild its arrays by
        // walking that list and would count the leaving frame.
        FewRemove(parent, rel);
    } else if (!rel->isFrame) {
        // A child cursor sits in at most one list.
        ListCore::Unlink(&rel->siblingLink);
        ListCore::Unlink(&rel->layerLink);
    }
    if (rel->isFrame) {
        RelationState& s = St();
        s.ids.Remove(rel);
        // A frame without a name, or with one an earlier sibling held, was not added, so
        // membership is tested first.
        if (s.names.Contains(rel)) s.names.Remove(rel);
    }
    // Cuts loose whatever is still linked here, such as a cursor in the middle of a walk, before
    // the list heads go away.
    rel->children.UnlinkAll();
    rel->layered.UnlinkAll();
    rel->~FrameRelationPart();
}

// --- Queries -------------------------------------------------------------------------------

FrameRecord* FrRelative(FrameRelationPart* rel, uint32_t kind, FrameRecord* reference) {
    // A reference from another parent would make the step walk that other parent's list.
    if (reference) ED_ASSERT(reference->rel.parent == rel, kSource, 310);
    return FrRecordOfRel(FindNode(rel, kind, reference ? &reference->rel : nullptr));
}

FrameRecord* FrRelativeLayerStep(FrameRelationPart* rel, uint32_t kind, FrameRecord* reference, uint32_t* layerDiffers) {
    // The flag is 1 when the step crosses into another layer, for example from layer 0 to 5, and 0
    // when there is no reference or no further frame.
    FrameRecord* found = FrRelative(rel, kind, reference);
    *layerDiffers = found && reference && found->rel.layer != reference->rel.layer ? 1 : 0;
    return found;
}

FrameRecord* FrFindChild(FrameRelationPart* parent, uint32_t childId) {
    FrameId few = 0;
    // An answer of 0 from the few children is final and gives null without asking the index.
    if (FewFind(parent, childId, &few)) return few ? FrameGetRecord(few) : nullptr;
    return FrRecordOfRel(St().ids.Find(IndexKey{parent, childId}));
}

FrameRecord* FrFindChildByNameHash(FrameRelationPart* parent, uint32_t nameHash) {
    return FrRecordOfRel(St().names.Find(IndexKey{parent, nameHash}));
}

FrameRecord* FrFindChildByName(FrameRelationPart* parent, const wchar_t* name) {
    return FrFindChildByNameHash(parent, StrHashIW(name));
}

// Climbs from r to the root, so the cost is r's depth; a frame counts as its own ancestor.
uint32_t FrIsAncestorOrSelf(const FrameRecord* ancestor, const FrameRecord* r) {
    for (const FrameRelationPart* p = &r->rel; p; p = p->parent)
        if (p == &ancestor->rel) return 1;
    return 0;
}

// --- Child cursors ------------------------------------------------------------------------

void FrChildCursorInit(FrameRelationPart* cursor) {
    new (cursor) FrameRelationPart();
    // Stays null even while the cursor is linked. FrRelationDestroy relies on this to unlink a
    // cursor without touching the parent's frameCount or arrays.
    cursor->parent = nullptr;
    cursor->childId = 0;
    cursor->nameHash = 0;
    cursor->layer = 0;
    cursor->window = nullptr;
    cursor->isFrame = 0;
    cursor->frameCount = 0;
    InitLists(cursor);
}

// The cursor is itself a list element and moves to just past the frame it returns, so a walk
// survives that frame's destruction. With children A, B and kind 5, the first call gives A and
// leaves A, cursor, B; the second gives B; the third gives null.
FrameRecord* FrChildCursorStep(FrameRelationPart* parent, uint32_t kind, FrameRelationPart* cursor) {
    ED_ASSERT(cursor != nullptr, kSource, 600);
    ED_ASSERT(kind <= 7, kSource, 601);
    bool layered = KindIsLayered(kind);
    List<FrameRelationPart>& list = layered ? parent->layered : parent->children;
    ListLink* link = layered ? &cursor->layerLink : &cursor->siblingLink;
    // A cursor not yet in the list starts from the list's end the kind names.
    uint32_t startKind = kind;
    if (!ListCore::IsLinked(link)) {
        // Turns a step into the end it starts from: 2 becomes 0, 4 becomes 7, 5 becomes 1 and 6
        // becomes 3. The end kinds map to themselves.
        static const uint32_t kStart[8] = {0, 1, 0, 3, 7, 1, 3, 7};
        startKind = kStart[kind];
    }
    FrameRelationPart* found = ListCore::IsLinked(link) ? FindNode(parent, kind, cursor)
                                                          : FindNode(parent, startKind, nullptr);
    if (!found) {
        ListCore::Unlink(link);
        // The finished cursor is left unlinked, so the next call starts the walk over.
        ListCore::InitElementLink(link, layered ? kLayerOffset : kSiblingOffset);
        return nullptr;
    }
    list.Insert(cursor, KindIsForward(kind) ? List<FrameRelationPart>::kAfter : List<FrameRelationPart>::kBefore, found);
    return FrRecordOfRel(found);
}

void FrChildCursorDestroy(FrameRelationPart* cursor) { FrRelationDestroy(cursor); }

// --- Public calls -----------------------------------------------------------------------------

FrameId FrameGetParent(FrameId frame) { return IdOfRel(FrameRecordOf(frame)->rel.parent); }

FrameId FrameGetFirstChild(FrameId frame) { return FrIdOf(FrRelative(&FrameRecordOf(frame)->rel, 1, nullptr)); }

FrameId FrameGetNextChild(FrameId child) {
    FrameRecord* r = FrameGetRecord(child);
    return r->rel.parent ? FrIdOf(FrRelative(r->rel.parent, 5, r)) : 0;
}

FrameId FrameGetFirstLayered(FrameId frame) { return FrIdOf(FrRelative(&FrameRecordOf(frame)->rel, 0, nullptr)); }

FrameId FrameGetNextLayered(FrameId child) {
    FrameRecord* r = FrameGetRecord(child);
    return r->rel.parent ? FrIdOf(FrRelative(r->rel.parent, 2, r)) : 0;
}

FrameId FrameGetRelative(FrameId frame, uint32_t kind, FrameId reference) {
    FrameRecord* r = FrameRecordOf(frame);
    return FrIdOf(FrRelative(&r->rel, kind, reference ? FrameGetRecord(reference) : nullptr));
}

int32_t FrameGetLayer(FrameId frame) { return FrameRecordOf(frame)->rel.layer; }

void FrameSetLayer(FrameId frame, int32_t layer) {
    FrameRecord* r = FrameGetRecord(frame);
    // An unchanged layer must return here, since relinking would move the frame behind its equals.
    if (r->rel.layer == layer) return;
    r->rel.layer = layer;
    if (r->rel.parent) {
        // Taken out first so that LinkLayered does not meet the frame itself on its walk. The
        // frame becomes last among its new layer; creation order is untouched.
        r->rel.parent->layered.Remove(&r->rel);
        LinkLayered(r->rel.parent, &r->rel);
    }
    DrawOrderChanged();
}

FrameId FrameFindChild(FrameId parent, uint32_t childId) {
    FrameRelationPart* rel = &FrameRecordOf(parent)->rel;
    FrameId few = 0;
    // Same two steps as FrFindChild, but the few children already hold ids, so no record is looked
    // up.
    if (FewFind(rel, childId, &few)) return few;
    return FrIdOf(FrRecordOfRel(St().ids.Find(IndexKey{rel, childId})));
}

FrameId FrameGetChild(FrameId parent, uint32_t childId) { return FrameFindChild(parent, childId); }

FrameId FrameGetChildByName(FrameId parent, const wchar_t* name) {
    ED_ASSERT(name != nullptr, kSource, 330);
    return FrIdOf(FrFindChildByName(&FrameRecordOf(parent)->rel, name));
}

uint32_t FrameContains(FrameId frame, FrameId other) {
    // Frame 0 is contained in nothing; a frame contains itself.
    if (other == 0) return 0;
    return FrIsAncestorOrSelf(FrameRecordOf(frame), FrameGetRecord(other));
}

void FrameSetOrder(FrameId frame, uint32_t before, FrameId reference) {
    FrameRecord* r = FrameGetRecord(frame);
    ED_ASSERT(r->rel.parent != nullptr, kSource, 350);
    FrameRecord* ref = reference ? FrameGetRecord(reference) : nullptr;
    ED_ASSERT(!ref || ref->rel.parent == r->rel.parent, kSource, 351);
    // Must come before the removal, because a frame cannot be placed relative to its own link once
    // that is out of the list.
    if (before > 1 || ref == r) return;
    List<FrameRelationPart>& children = r->rel.parent->children;
    children.Remove(&r->rel);
    // Without a reference, 1 means the end and 0 the start. From A, B, C, moving A with 1 gives B,
    // C, A, and moving C with 0 gives C, A, B. Layer order does not change.
    if (before == 1) {
        if (ref) children.Insert(&r->rel, List<FrameRelationPart>::kBefore, &ref->rel);
        else children.InsertTail(&r->rel);
    } else {
        if (ref) children.Insert(&r->rel, List<FrameRelationPart>::kAfter, &ref->rel);
        else children.InsertHead(&r->rel);
    }
}

void FrameActivate(FrameId frame) {
    FrameRecord* r = FrameRecordOf(frame);
    FrameRelationPart* p = &r->rel;
    while (p->parent && !(FrRecordOfRel(p)->style & kFrameStylePopup)) p = p->parent;
    FrameRecord* popup = FrRecordOfRel(p);
    // The climb stops at the nearest popup, the frame itself included. If it reaches the root
    // without one, null is passed, and the front window just hears that it lost the front.
    WindowActivate((popup->style & kFrameStylePopup) ? popup->rel.window : nullptr);
}

// Returns the full number of windows even when it exceeds max, and writes at most max ids, back to
// front. A call with max 0 therefore gives the size needed.
uint32_t FrameListWindows(FrameId* ids, uint32_t max) {
    uint32_t n = 0;
    for (FrameWindowNode* w = St().windows.First(); w; w = St().windows.Next(w), ++n)
        if (n < max) ids[n] = FrIdOf(WindowFrame(w));
    return n;
}

// Counts and cuts off as FrameListWindows does, but in the order in which the overlays were
// attached.
uint32_t FrameListOverlays(FrameId* ids, uint32_t max) {
    uint32_t n = 0;
    for (FrameWindowNode* w = St().overlays.First(); w; w = St().overlays.Next(w), ++n)
        if (n < max) ids[n] = FrIdOf(WindowFrame(w));
    return n;
}
