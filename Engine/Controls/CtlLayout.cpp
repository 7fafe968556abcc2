// CtlLayout: Ui::CLayout, its size nodes and the program-wide node pool.
#include "Engine/Controls/CtlLayout.h"

#include "Base/rtl/Pool.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTest.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Ui {

namespace {

// Stores a layout tree as a flat list in reading order, where a null entry closes the innermost
// open group, and walks it recursively to measure it or to place child frames. The building calls
// append nodes; Measure and Apply then need one root group with every group closed. Both walks
// share an index that each step moves past the node it handled, hidden ones included. PlaceNode
// measures a group before placing its children, then hands the remaining space to the next
// sibling. The node pool and its counter are shared by all layouts.
const char kSource[] = "CtlLayout";
const char kNodeType[] = "Ui::CLayout::SizeNode";
// Large but finite, so that subtracting sizes from the room left cannot produce infinity minus
// infinity.
constexpr float kUnbounded = 100000.0f;
// Horizontal bits: 0x4 the x1 edge, 0x8 the x2 edge, 0x20 the full width. Vertical bits: 0x1 the
// y1 edge, 0x10 the y2 edge, 0x40 the full height. 0x2 is centred and belongs to both masks, so
// code tests it only after the other bits of an axis. 0x80 stacks horizontally, 0x100 vertically.
constexpr uint32_t kHorizontal = 0x2e, kVertical = 0x53, kStacks = 0x180;

Pool& NodePool() {
    static Pool pool; // emptied once at exit
    return pool;
}
uint32_t g_nodesInUse = 0;

float W(const FrameRect& r) { return r.x2 - r.x1; }
float H(const FrameRect& r) { return r.y2 - r.y1; }

// Each axis needs a bit, may not name both of its edges, and may not combine filling with an edge.
// 0x12 passes: centred across, at the y2 edge.
void CheckPlacement(uint32_t p) {
    ED_ASSERT((p & kHorizontal) != 0 && (p & kVertical) != 0, kSource, 100);
    ED_ASSERT((p & 0xC) != 0xC, kSource, 101);
    ED_ASSERT((p & 0x11) != 0x11, kSource, 102);
    ED_ASSERT(!((p & 0x20) && (p & 0xC)), kSource, 103);
    ED_ASSERT(!((p & 0x40) && (p & 0x11)), kSource, 104);
}

bool IsGroup(uint32_t kind) { return kind == CLayout::kColumn || kind == CLayout::kRow; }

// The placement a node acts with inside a group of the mask: only the stack bit the mask
// allows is kept.
uint32_t Effective(uint32_t flags, uint32_t mask) { return flags & ~(kStacks & ~mask); }

} // namespace

// --- Size nodes -----------------------------------------------------------------------------

void CLayout::SizeNode::SetSizeLimit(FrameSize size, uint32_t kind) {
    uint8_t f = 0;
    switch (kind) {
    case kLimitMaximum:
        f = kNodeMaximum;
        // A 0 in a maximum means that side is unlimited. In a minimum or exact limit the 0 is
        // stored and skipped wherever the limit is used.
        if (size.w == 0.0f) size.w = kUnbounded;
        if (size.h == 0.0f) size.h = kUnbounded;
        break;
    case kLimitMinimum: f = kNodeMinimum; break;
    case kLimitExact: f = kNodeExact; break;
    default: ED_ASSERT(false, kSource, 200); return;
    }
    limit = size;
    // A node has one kind of limit at a time, so the new kind replaces the old one; the
    // keep-when-hidden flag is untouched.
    flags = static_cast<uint8_t>((flags & ~(kNodeMaximum | kNodeMinimum | kNodeExact)) | f);
}

void CLayout::SizeNode::SetMargins(FrameRect m) { margins = m; }

void CLayout::SizeNode::SetKeepWhenHidden(uint32_t keep) {
    flags = static_cast<uint8_t>(keep ? (flags | kNodeKeepHidden) : (flags & ~kNodeKeepHidden));
}

// --- Building -------------------------------------------------------------------------------

CLayout::CLayout() { m_nodes.SetStep(64); }

CLayout::~CLayout() { Clear(); }

// Drops the placement bits of an axis that does not stack, so a gap acts only along its group's
// direction.
uint32_t CLayout::FilterGapFlags(uint32_t flags) const {
    if (!(flags & 0x80)) flags &= ~kHorizontal;
    if (!(flags & 0x100)) flags &= ~kVertical;
    return flags;
}

// Choices 0 to 3 are low edge, centre, high edge and fill across, but the vertical table starts at
// the y2 edge. MakePlacement(0, 1, 1) gives 0x4 | 0x2 | 0x80 = 0x86. A choice out of range yields
// 0x2, centred both ways.
uint32_t CLayout::MakePlacement(uint32_t horizontal, uint32_t vertical, uint32_t stack) {
    static const uint32_t kH[4] = {0x4, 0x2, 0x8, 0x20};
    static const uint32_t kV[4] = {0x10, 0x2, 0x1, 0x40};
    ED_ASSERT(horizontal < 4 && vertical < 4, kSource, 300);
    if (horizontal >= 4 || vertical >= 4) return 0x2;
    uint32_t p = kH[horizontal] | kV[vertical];
    // A centred axis gets no stack bit, because taking room from the middle would not leave a
    // single rectangle for the next sibling.
    if (stack) {
        if (horizontal != 1) p |= 0x80;
        if (vertical != 1) p |= 0x100;
    }
    return p;
}

// The list owns the node and Clear frees it, so the returned pointer, meant for setting limits and
// margins, is good only until then.
CLayout::SizeNode* CLayout::NewNode(uint32_t kind, uint32_t placement, FrameSize limit, uint32_t limitKind) {
    auto* n = static_cast<SizeNode*>(NodePool().Alloc(sizeof(SizeNode), kNodeType));
    new (n) SizeNode();
    ++g_nodesInUse;
    n->value.childId = 0;
    n->limit = FrameSize{INFINITY, INFINITY};
    n->flags = 0;
    n->margins = FrameRect{0, 0, 0, 0};
    n->placement = placement;
    n->kind = kind;
    if (limitKind != kLimitNone) n->SetSizeLimit(limit, limitKind);
    m_nodes.Add(n);
    return n;
}

uint32_t CLayout::OpenGroups() const {
    uint32_t open = 0;
    for (const SizeNode* n : m_nodes) {
        if (!n) --open;
        else if (IsGroup(n->kind)) ++open;
    }
    return open;
}

CLayout::SizeNode* CLayout::AddFrame(uint32_t childId, uint32_t horizontal, uint32_t vertical, uint32_t stack) {
    return AddFrameRaw(childId, MakePlacement(horizontal, vertical, stack), FrameSize{0, 0}, kLimitNone);
}

CLayout::SizeNode* CLayout::AddFrameRaw(uint32_t childId, uint32_t placement, FrameSize limit, uint32_t limitKind) {
    // A frame cannot be the root: Apply and Measure expect the list to end with the null of a
    // closed group.
    ED_ASSERT(OpenGroups() > 0, kSource, 310);
    CheckPlacement(placement);
    SizeNode* n = NewNode(kFrame, placement, limit, limitKind);
    n->value.childId = childId;
    return n;
}

CLayout::SizeNode* CLayout::BeginColumn(uint32_t horizontal, uint32_t vertical, uint32_t stack) {
    return BeginColumnRaw(MakePlacement(horizontal, vertical, stack), FrameSize{0, 0}, kLimitNone);
}

CLayout::SizeNode* CLayout::BeginColumnRaw(uint32_t placement, FrameSize limit, uint32_t limitKind) {
    // Only the very first node may have placement 0. PlaceNode then finds no bit on either axis
    // and gives the group the whole rectangle inside its margins.
    if (!(placement == 0 && m_nodes.Count() == 0)) CheckPlacement(placement);
    return NewNode(kColumn, placement, limit, limitKind);
}

CLayout::SizeNode* CLayout::BeginRow(uint32_t horizontal, uint32_t vertical, uint32_t stack) {
    return BeginRowRaw(MakePlacement(horizontal, vertical, stack), FrameSize{0, 0}, kLimitNone);
}

CLayout::SizeNode* CLayout::BeginRowRaw(uint32_t placement, FrameSize limit, uint32_t limitKind) {
    if (!(placement == 0 && m_nodes.Count() == 0)) CheckPlacement(placement);
    return NewNode(kRow, placement, limit, limitKind);
}

CLayout::SizeNode* CLayout::AddGap(float amount, uint32_t horizontal, uint32_t vertical) {
    uint32_t p = MakePlacement(horizontal, vertical, 0);
    ED_ASSERT((p & 0x60) == 0, kSource, 320);
    // Both axes get a stack bit because the gap does not know its group's direction yet. AddGap(8,
    // 0, 0) stores 0x194; a row reduces that to 0x84, a gap at the x1 edge, and a column to 0x110,
    // one at the y2 edge.
    if (p & 0xC) p |= 0x80;
    if (p & 0x11) p |= 0x100;
    ED_ASSERT(OpenGroups() > 0, kSource, 321);
    CheckPlacement(p);
    SizeNode* n = NewNode(kGap, p, FrameSize{0, 0}, kLimitNone);
    n->value.amount = amount;
    return n;
}

void CLayout::EndGroup() {
    ED_ASSERT(m_nodes.Count() != 0, kSource, 330);
    m_nodes.Add(nullptr);
}

// Runs each destructor by hand, as nodes are constructed in pool memory, and skips the nulls that
// close groups. The layout can be built anew afterwards.
void CLayout::Clear() {
    for (SizeNode* n : m_nodes) {
        if (!n) continue;
        n->~SizeNode();
        NodePool().Free(n);
        --g_nodesInUse;
    }
    m_nodes.Truncate(0);
}

// --- Measuring and placing ------------------------------------------------------------------------

bool CLayout::IsPresent(const SizeNode* node) const {
    // Groups and gaps count as present even when every frame inside the group is hidden.
    if (node->kind != kFrame) return true;
    const FrameId child = FrameGetChild(m_frame, node->value.childId);
    // The keep-when-hidden flag reserves room only for a child that exists.
    if (child == 0) return false;
    return FrameIsShown(child) || (node->flags & kNodeKeepHidden);
}

// Moves the index past a node and, for a group, past everything nested in it and its closing null.
void CLayout::SkipNode(uint32_t* index) const {
    const SizeNode* n = m_nodes[(*index)++];
    if (!n || !IsGroup(n->kind)) return;
    while (*index < m_nodes.Count() && m_nodes[*index] != nullptr) SkipNode(index);
    ED_ASSERT(*index < m_nodes.Count(), kSource, 400);
    ++*index; // the closing null
}

// Returns the size the node wants including its margins, and leaves the index on the next sibling.
// mask holds the stack bit of the enclosing group's direction.
FrameSize CLayout::MeasureNode(uint32_t* index, FrameSize avail, uint32_t mask) {
    ED_ASSERT(*index < m_nodes.Count() && m_nodes[*index] != nullptr, kSource, 410);
    const SizeNode* n = m_nodes[*index];
    if (!IsPresent(n)) {
        // An absent node takes no room, not even its margins, but the index must still pass it.
        SkipNode(index);
        return FrameSize{0, 0};
    }
    const float mh = n->margins.x1 + n->margins.x2, mv = n->margins.y1 + n->margins.y2;
    const FrameSize given = avail;
    FrameSize a = avail;
    // A maximum includes the margins: with a limit of 100 and margins of 10 and 10 the content is
    // offered 80. Exact and minimum limits are applied before the margins are added, so they come
    // on top.
    if (n->flags & kNodeMaximum) {
        a.w = std::min(a.w, n->limit.w);
        a.h = std::min(a.h, n->limit.h);
    }
    bool fixed = false;
    if (n->flags & kNodeExact) {
        // With both sides exact the content cannot change the result, so its nodes are skipped
        // unmeasured.
        if (n->limit.w != 0.0f && n->limit.h != 0.0f) fixed = true;
        else if (n->limit.w != 0.0f) a.w = n->limit.w;
        else if (n->limit.h != 0.0f) a.h = n->limit.h;
    }
    a.w = std::max(a.w - mh, 0.0f);
    a.h = std::max(a.h - mv, 0.0f);
    FrameSize size{0, 0};
    if (fixed) {
        SkipNode(index);
    } else if (n->kind == kFrame) {
        ++*index;
        size = FrameCalcSize(FrameGetChild(m_frame, n->value.childId), a);
    } else if (n->kind == kGap) {
        ++*index;
        const uint32_t p = FilterGapFlags(Effective(n->placement, mask));
        if (p & 0xC) size.w = n->value.amount;
        else if (p & 0x11) size.h = n->value.amount;
    } else {
        ++*index;
        const bool row = n->kind == kRow;
        const uint32_t groupMask = row ? 0x80 : 0x100;
        FrameSize left = a;
        while (*index < m_nodes.Count() && m_nodes[*index] != nullptr) {
            const SizeNode* c = m_nodes[*index];
            ED_ASSERT(row ? (c->placement & kHorizontal) != 0 : (c->placement & kVertical) != 0, kSource, 420);
            FrameSize s = MeasureNode(index, left, groupMask);
            // The clamp keeps the room left from going below 0 when it is subtracted.
            s.w = std::min(s.w, left.w);
            s.h = std::min(s.h, left.h);
            const bool stacks = (c->placement & kStacks) != 0;
            // In a row, stacking children add up their widths and the tallest sets the height. In
            // 300 of width, 100 x 20 and 50 x 30 give 150 x 30 and leave 150. A child that does
            // not stack counts only for the height. A column does the same with the axes
            // exchanged.
            if (row) {
                if (stacks) {
                    size.w += s.w;
                    left.w -= s.w;
                    ED_ASSERT(left.w >= 0.0f, kSource, 421);
                }
                size.h = std::max(size.h, s.h);
            } else {
                if (stacks) {
                    size.h += s.h;
                    left.h -= s.h;
                    ED_ASSERT(left.h >= 0.0f, kSource, 422);
                }
                size.w = std::max(size.w, s.w);
            }
        }
        ED_ASSERT(*index < m_nodes.Count(), kSource, 423);
        ++*index; // the closing null
    }
    if (n->flags & kNodeExact) {
        if (n->limit.w != 0.0f) size.w = n->limit.w;
        if (n->limit.h != 0.0f) size.h = n->limit.h;
    }
    if (n->flags & kNodeMinimum) {
        if (n->limit.w != 0.0f) size.w = std::max(size.w, n->limit.w);
        if (n->limit.h != 0.0f) size.h = std::max(size.h, n->limit.h);
    }
    size.w += mh;
    size.h += mv;
    // When the margins use up the room, the node claims just what it was offered: 15 offered with
    // margins of 10 and 10 gives 15, not 20.
    if (a.w == 0.0f) size.w = given.w;
    if (a.h == 0.0f) size.h = given.h;
    return size;
}

// space is both input and output: the node is placed in it, and what remains for the next sibling
// is written back. An absent frame leaves it unchanged.
void CLayout::PlaceNode(uint32_t* index, FrameRect* space, uint32_t mask) {
    ED_ASSERT(*index < m_nodes.Count() && m_nodes[*index] != nullptr, kSource, 500);
    const SizeNode* n = m_nodes[*index];
    const FrameRect s = *space;
    FrameRect w = s;
    const uint32_t p = Effective(n->placement, mask);
    const bool present = IsPresent(n);
    const FrameRect& m = n->margins;
    if (present) {
        // At an edge only the margin on that side is taken before placing; the opposite one comes
        // off the remainder afterwards. Centred or filling nodes give up both margins now.
        if (p & 0x4) w.x1 += m.x1;
        else if (p & 0x8) w.x2 -= m.x2;
        else {
            w.x1 += m.x1;
            w.x2 -= m.x2;
        }
        if (p & 0x1) w.y1 += m.y1;
        else if (p & 0x10) w.y2 -= m.y2;
        else {
            w.y1 += m.y1;
            w.y2 -= m.y2;
        }
        // Margins wider than the space leave an empty space, never a reversed one.
        w.x2 = std::max(w.x2, w.x1);
        w.y2 = std::max(w.y2, w.y1);
    }
    if (n->kind == kFrame) {
        ++*index;
        if (present) {
            // Bits 0x1, 0x2 and 0x4 mark width as exact, maximum or minimum, and 0x8, 0x10 and
            // 0x20 do so for height. An exact side is left out where the placement fills that
            // axis, and a maximum is passed without the margins it includes.
            FramePlaceLimits limits{0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            const float lw = n->limit.w, lh = n->limit.h;
            if (n->flags & kNodeExact) {
                if (lw != 0.0f && !(p & 0x20)) limits.flags |= 0x1, limits.width = lw;
                if (lh != 0.0f && !(p & 0x40)) limits.flags |= 0x8, limits.height = lh;
            } else if (n->flags & kNodeMinimum) {
                if (lw != 0.0f) limits.flags |= 0x4, limits.width = lw;
                if (lh != 0.0f) limits.flags |= 0x20, limits.height = lh;
            } else if (n->flags & kNodeMaximum) {
                if (lw != 0.0f) limits.flags |= 0x2, limits.width = std::max(lw - (m.x1 + m.x2), 0.0f);
                if (lh != 0.0f) limits.flags |= 0x10, limits.height = std::max(lh - (m.y1 + m.y2), 0.0f);
            }
            FramePlace(FrameGetChild(m_frame, n->value.childId), p, &w, &limits);
        }
    } else if (n->kind == kGap) {
        ++*index;
        // 0x1D is the set of four edge bits, so centre, fill and stack bits never reach the inset.
        const uint32_t edges = FilterGapFlags(p) & 0x1D;
        if (edges) FrameRectInset(edges, &w, n->value.amount);
    } else {
        // Measuring advances its index past the whole group, so it runs on a copy; the original is
        // still needed to place the children.
        uint32_t measured = *index;
        FrameSize g = MeasureNode(&measured, FrameSize{W(w), H(w)}, mask);
        // The measured size includes the margins, so they come off to get the size of the content.
        g.w = std::max(g.w - (m.x1 + m.x2), 0.0f);
        g.h = std::max(g.h - (m.y1 + m.y2), 0.0f);
        // Starts as the full space and narrows per axis; a filling axis keeps it all. With w from
        // 0 to 300 and a width of 100, the x1 edge gives 0 to 100, centre 100 to 200 and the x2
        // edge 200 to 300. The children then use up r, not w.
        FrameRect r = w;
        if (p & 0x4) r.x2 = w.x1 + g.w;
        else if (p & 0x8) r.x1 = w.x2 - g.w;
        else if (!(p & 0x20) && (p & 0x2)) {
            r.x1 = w.x1 + (W(w) - g.w) / 2.0f;
            r.x2 = r.x1 + g.w;
        }
        if (p & 0x1) r.y2 = w.y1 + g.h;
        else if (p & 0x10) r.y1 = w.y2 - g.h;
        else if (!(p & 0x40) && (p & 0x2)) {
            r.y1 = w.y1 + (H(w) - g.h) / 2.0f;
            r.y2 = r.y1 + g.h;
        }
        const uint32_t groupMask = n->kind == kRow ? 0x80 : 0x100;
        ++*index;
        while (*index < m_nodes.Count() && m_nodes[*index] != nullptr) PlaceNode(index, &r, groupMask);
        ED_ASSERT(*index < m_nodes.Count(), kSource, 510);
        ++*index; // the closing null
        // Only a stacking group at an edge takes room from its siblings; a centred or filling one
        // leaves w whole.
        if ((p & 0x80) && (p & 0xC)) FrameRectInset(p & 0xC, &w, g.w);
        if ((p & 0x100) && (p & 0x11)) FrameRectInset(p & 0x11, &w, g.h);
    }
    if (present) {
        if (p & 0x80) {
            // The far margin of a stacked node. A group 50 wide with margins of 10 and 5 at the x1
            // edge of 0 to 300 lies at 10 to 60, and the next sibling starts at 65.
            if (p & 0x4) w.x1 = std::min(w.x1 + m.x2, w.x2);
            else if (p & 0x8) w.x2 = std::max(w.x2 - m.x1, w.x1);
        } else if (m.x1 != 0.0f || m.x2 != 0.0f) {
            // On an axis that does not stack, the margins applied to this node alone, so the
            // siblings get the full extent back.
            w.x1 = s.x1;
            w.x2 = s.x2;
        }
        if (p & 0x100) {
            if (p & 0x1) w.y1 = std::min(w.y1 + m.y2, w.y2);
            else if (p & 0x10) w.y2 = std::max(w.y2 - m.y1, w.y1);
        } else if (m.y1 != 0.0f || m.y2 != 0.0f) {
            w.y1 = s.y1;
            w.y2 = s.y2;
        }
    }
    ED_ASSERT(w.x1 <= w.x2 && w.y1 <= w.y2, kSource, 520);
    *space = w;
}

void CLayout::Apply(FrameRect rect) {
    if (m_nodes.Count() == 0) return;
    ED_ASSERT(m_frame != 0, kSource, 600);
    uint32_t index = 0;
    // The root is treated as if it sat in a column. What it leaves over ends up in the local copy
    // of rect and is dropped.
    PlaceNode(&index, &rect, 0x100);
    // Fails for an unclosed group or for a second root, since one walk has to use up the whole
    // list.
    ED_ASSERT(index == m_nodes.Count() && m_nodes.Last() == nullptr, kSource, 601);
}

FrameSize CLayout::Measure(FrameSize available) {
    // LayoutAnswerSizeQuery takes 0 by 0 as no opinion and leaves the answer alone.
    if (m_nodes.Count() == 0) return FrameSize{0, 0};
    ED_ASSERT(m_frame != 0, kSource, 610);
    // As the toolkit's size query: nothing available means unbounded.
    if (!(available.w > 0.0f)) available.w = kUnbounded;
    // Written as a negated test so that NaN is treated as unbounded too.
    if (!(available.h > 0.0f)) available.h = kUnbounded;
    uint32_t index = 0;
    FrameSize size = MeasureNode(&index, available, 0x100);
    ED_ASSERT(index == m_nodes.Count() && m_nodes.Last() == nullptr, kSource, 611);
    return size;
}

} // namespace Ui

// Counts the nodes of all layouts together, closing nulls excluded, and falls back to 0 once every
// layout has been cleared or destroyed.
uint32_t CtlLayoutNodesInUse() { return Ui::g_nodesInUse; }
