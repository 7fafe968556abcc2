// CompassAIControl: the arc of flag buttons along the compass's lower rim. Slot buttons 0-3 (the
// party flag and the first three heroes' flags) and a button that removes every flag; it draws
// the arc and the buttons in their states, answers which button lies under a point, keeps the
// hover state and the tooltips. The compass frame makes it only on mission-type maps where
// flags can be used; the armed slot and whether a flag is placed it asks of the compass frame
// (control messages 76 and 77).
//
// Points are compass frame points (y grows upward); the buttons cover the square {0, 0, s, s}
// of the side s the frame gives.
// Threads: the main thread only.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>

class CompassAIControl {
public:
    // The image list stays the compass frame's: it outlives this object.
    CompassAIControl(FrameId frame, float side, HFrameImageList images);
    ~CompassAIControl();
    CompassAIControl(const CompassAIControl&) = delete;
    CompassAIControl& operator=(const CompassAIControl&) = delete;

    void SetSize(float side);
    // The arc (content layer 4), the slot buttons (5) and the clear button (2), then the tooltip.
    void AddContent();
    // The button under a point: a slot 0-3, or kCompassSlotNone with *clear set for the clear
    // button (only while some flag is placed); *unusable tells a slot the player cannot use.
    uint32_t Hit(float px, float py, bool* clear, bool* unusable) const;
    void Hover(float px, float py);
    void Leave();
    // The frame's hit test: a hovered button, else the lower half of the ring.
    bool HitTest(float px, float py) const;
    void RefreshTooltip();

    uint32_t HoverSlot() const { return m_hoverSlot; }
    bool ClearHover() const { return m_clearHover != 0; }
    uint32_t TipIndex() const { return m_tipIndex; }
    // The image cells the last AddContent drew: slots 0-3, then the clear button.
    const uint32_t* Cells() const { return m_cells; }

private:
    bool Placed(uint32_t slot) const;
    bool AnyPlaced(uint32_t slots) const;
    uint32_t ArmedSlot() const;

    FrameId m_frame;
    uint32_t m_hoverSlot = 8;
    uint32_t m_tipIndex = 7;
    HFrameImageList m_images;
    uint32_t m_clearHover = 0;
    float m_width = 0.0f, m_height = 0.0f;
    HGrModel m_arc = HGrModel::None;
    uint32_t m_cells[5] = {20, 21, 22, 23, 26};
};
