// PathBsp: the segment BSP of the path map builder (prefix Path, namespace IPath).
//
// Makes the pathing segments of one plane safe for the trapezoid decomposition, which needs
// segments that meet only at end points. Segments are added one at a time; for each the BSP
// returns the sorted values of t (0 at the upper point, 1 at the lower point) at which it must
// be cut: its ends, crossings with earlier segments and the ends of overlaps with collinear
// earlier segments, each flagged when the point is a new vertex. Parts lying on earlier
// segments are dropped. Exact doubles, no tolerance. One BSP per plane, owned by its builder;
// no lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Pool.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

constexpr uint16_t PathNoPortal = 0xFFFF;

// One pathing segment as the path data writer hands it over. The upper point lies higher in
// the point order of the decomposition; dx, dy = lower - upper (dy never positive).
struct PathBuildSegment {
    double upperX, upperY;
    double lowerX, lowerY;
    double dx, dy;
    int16_t plane;
    uint16_t portal; // position in the plane's portal definitions, PathNoPortal for a wall
};

namespace IPath {

struct BspNode {
    double upperX, upperY, lowerX, lowerY, dx, dy;
    uint32_t id;    // the number of segments added before this one
    uint8_t portal; // 1 when the segment is a portal
    BspNode* negative;
    BspNode* positive;
    // Later segments on this node's line, in the order added. A segment on the line of a node
    // is met wherever the node is met, so it is kept here once instead of in every empty slot
    // of both subtrees (segments on one line would double the tree with each one added).
    BspNode* sameLine;
    BspNode* nextOnLine;
};

struct RangeEntry {
    double start, end;
    RangeEntry* next;
};

struct SplitEntry {
    double t;
    uint32_t isNew; // 1: the point becomes a vertex; 0: an end point of an earlier segment
    // The point itself, taken from the earlier segment where one is met (its end point, or
    // the crossing along it), so that the pieces meet that segment exactly there.
    double x, y;
};

// A touch of the last added segment with an earlier one other than a proper crossing or a
// shared end point: its end on the earlier one's inside, an end of the earlier one on its
// inside, or an overlap of the two on one line.
struct BspContact {
    enum : uint8_t { NewEnd, OldEnd, Collinear };
    uint32_t id;   // the earlier segment (BspNode::id)
    uint8_t kind;
    double x, y;   // NewEnd, OldEnd: the end point that lies on the other segment
};

class PathBsp {
public:
    static PathBsp* Create(int32_t plane);
    static void Destroy(PathBsp* bsp);
    // Cuts the segment against the earlier ones and stores it. *splits is cleared first; an
    // empty result means the segment lies wholly on earlier segments and was not stored.
    static void AddSegment(PathBsp* bsp, const PathBuildSegment& segment, PathBuildSegment* clipped,
                           Array<SplitEntry>* splits);
    // 1 when the stretch of the last added segment between t0 and t1 lies on an earlier
    // collinear segment (an overlap in the middle of the segment leaves such a stretch
    // between two kept split values).
    static uint32_t Covered(const PathBsp* bsp, double t0, double t1);
    // The touches found while adding the last segment (one per earlier node met).
    static const Array<BspContact>& Contacts(const PathBsp* bsp) { return bsp->m_contacts; }

    const BspNode* Root() const { return m_root; }

private:
    PathBsp() = default;
    ~PathBsp();
    BspNode* NewNode(const PathBuildSegment& s, uint32_t id);
    // Meets the new segment with one earlier node: split entries, ranges and contacts. 0: the
    // segment lies wholly on the negative side of the node's line, 1: wholly on the positive
    // side, 2: both sides are to be visited, 3: on the node's line (both sides as well).
    int Meet(const BspNode* n, const PathBuildSegment& s);
    struct Visit {
        BspNode* node;
        uint32_t store; // 0 below a node on the segment's line: met there, kept there
        // The stretch of the new segment (values of t) that reaches the node's region. The
        // node is met with the whole segment; only this stretch chooses the sides below it.
        double t0, t1;
    };
    // The parts of the stretch t0..t1 of the segment on each side of the node's line: bit 0
    // when it reaches the negative side (neg set), bit 1 the positive side (pos set).
    static uint32_t Divide(const BspNode* n, const PathBuildSegment& s, double t0, double t1, double neg[2],
                           double pos[2]);
    void AddRange(double a, double b);
    void ClearRanges();
    // The segments kept on a node's line, found by where they lie along it. A segment meets
    // only those its own extent reaches (a crossing or a touch lies on both), so a segment
    // reaching a line of many pieces meets a few of them rather than all.
    struct LinePiece {
        double lo, hi; // the extent along the line's axis
        const BspNode* node;
    };
    struct LineIndex {
        int axis = 0;          // 0: x, 1: y (the line's longer direction)
        double longest = 0.0;  // the longest extent among the pieces
        std::vector<LinePiece> pieces; // by lo
        BspNode* tail = nullptr;       // the last piece kept on the line
    };
    // Meets the segment with the pieces kept on n's line that it can touch, in the order they
    // were added.
    void MeetLine(const BspNode* n, const PathBuildSegment& s);
    void AddToLine(BspNode* n, BspNode* piece);

    BspNode* m_root = nullptr;
    Pool m_nodes;
    Pool m_ranges;
    RangeEntry* m_rangeList = nullptr;
    Array<Visit> m_stack;
    Array<BspNode**> m_slots;
    Array<BspNode*> m_lines; // nodes on whose line the new segment lies
    Array<SplitEntry> m_work;
    Array<BspContact> m_contacts;
    std::unordered_map<const BspNode*, LineIndex> m_lineIndex;
    std::vector<const BspNode*> m_linePieces;
    uint32_t m_added = 0;
    int32_t m_plane = 0;
};

} // namespace IPath
