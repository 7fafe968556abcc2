// CtlLayout: Ui::CLayout, the declarative layout of one frame's children: a tree of size nodes
// (rows and columns of child frames and gaps, each with a placement, a size limit, margins and
// whether a hidden child keeps its space), built once by the window's code, measured for the
// window's size query (message 52) and applied on its layout pass (message 51).
//
// Placement flags are the toolkit's: 4 x1 edge, 8 x2 edge, 2 centre, 0x20 fill horizontally,
// 1 y1 edge (the lower one: y grows upward), 0x10 y2 edge, 0x40 fill vertically, 0x80 stack
// horizontally, 0x100 stack vertically.
//
// Nodes come from one program-wide pool of nodes. Layouts belong to the frame system's thread;
// nothing here takes a lock.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

namespace Ui {

class CLayoutBase {
public:
    virtual ~CLayoutBase() = default;
    // The placement a gap node acts with, given its flags (the stack bits already filtered).
    virtual uint32_t FilterGapFlags(uint32_t flags) const { return flags; }
};

class CLayout : public CLayoutBase {
public:
    // Node kinds.
    enum : uint32_t {
        kColumn = 0,
        kFrame = 1,
        kGap = 2,
        kRow = 3,
    };
    // Limit kinds of SetSizeLimit; kLimitNone leaves a node without limit (raw builder forms).
    enum : uint32_t {
        kLimitMaximum = 0,
        kLimitMinimum = 1,
        kLimitExact = 2,
        kLimitNone = 0xFFFFFFFFu,
    };
    // Node flags.
    enum : uint8_t {
        kNodeMaximum = 1,
        kNodeMinimum = 2,
        kNodeExact = 4,
        kNodeKeepHidden = 8,
    };

    class SizeNode {
    public:
        virtual void SetSizeLimit(FrameSize limit, uint32_t kind);
        virtual void SetMargins(struct FrameRect margins);
        virtual void SetKeepWhenHidden(uint32_t keep);

        union {
            uint32_t childId;
            float amount;
        } value;
        FrameSize limit;
        uint8_t flags;
        struct FrameRect margins;
        uint32_t placement;
        uint32_t kind;
    };
    static_assert(sizeof(SizeNode) == 40 + sizeof(void*), "a size node is 44 bytes with 32-bit pointers");

    CLayout();
    ~CLayout() override;
    CLayout(const CLayout&) = delete;
    CLayout& operator=(const CLayout&) = delete;

    uint32_t FilterGapFlags(uint32_t flags) const override;

    // horizontal: 0 x1 edge, 1 centre, 2 x2 edge, 3 fill; vertical: 0 y2 edge, 1 centre,
    // 2 y1 edge, 3 fill; stack adds 0x80 unless centred horizontally, 0x100 unless vertically.
    static uint32_t MakePlacement(uint32_t horizontal, uint32_t vertical, uint32_t stack);

    SizeNode* AddFrame(uint32_t childId, uint32_t horizontal, uint32_t vertical, uint32_t stack);
    SizeNode* AddFrameRaw(uint32_t childId, uint32_t placement, FrameSize limit, uint32_t limitKind);
    SizeNode* BeginColumn(uint32_t horizontal, uint32_t vertical, uint32_t stack);
    SizeNode* BeginColumnRaw(uint32_t placement, FrameSize limit, uint32_t limitKind);
    SizeNode* BeginRow(uint32_t horizontal, uint32_t vertical, uint32_t stack);
    SizeNode* BeginRowRaw(uint32_t placement, FrameSize limit, uint32_t limitKind);
    SizeNode* AddGap(float amount, uint32_t horizontal, uint32_t vertical);
    void EndGroup();
    void Clear();

    void SetFrame(FrameId frame) { m_frame = frame; }
    FrameId Frame() const { return m_frame; }
    uint32_t NodeCount() const { return m_nodes.Count(); }

    // Places the children inside the rectangle (the frame's client coordinates).
    void Apply(struct FrameRect rect);
    // The size the children want; a 0 in the available size means 100000.
    FrameSize Measure(FrameSize available);

private:
    SizeNode* NewNode(uint32_t kind, uint32_t placement, FrameSize limit, uint32_t limitKind);
    uint32_t OpenGroups() const;
    bool IsPresent(const SizeNode* node) const;
    FrameSize MeasureNode(uint32_t* index, FrameSize available, uint32_t mask);
    void PlaceNode(uint32_t* index, struct FrameRect* space, uint32_t mask);
    void SkipNode(uint32_t* index) const;

    FrameId m_frame = 0;
    Array<SizeNode*> m_nodes;
};

} // namespace Ui
