/*
 * Shows a row-and-column choice of colours, where the picker prepares the images and its child
 * swatches draw them. CColorPick keeps a private image list with one cell per swatch; Rebuild
 * fills the cells with tinted copies of one base image and sends the swatches pointers to that
 * list and to the class-wide art. A CColorSwatch reads its state while drawing, sets a target
 * scale there and moves toward it on time ticks. A press comes back to the picker as a child
 * notification, is stored in m_selected and is passed on to the owner. The swatches hold pointers
 * into the picker instance, so they must not draw after it is gone.
 */
#include "Ui/Skill/GmCtlColorPick.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlAnimSelection.h"
#include "Ui/Skill/GmCtlSkEffectBase.h"
#include "Ui/Skill/GmCtlTest.h"

#include <algorithm>

// Columns are rounded up: 10 swatches in 4 rows give (10 + 3) / 4 = 3 columns. In a control of 90
// x 120 the side is min(30, 120) = 30 and the rows start at y = 90, 60, 30 and 0, the last holding
// a single swatch. y grows upward, so the first row starts at h - d.
uint32_t GmCtlColorPickGrid(uint32_t count, uint32_t rows, float w, float h, FrameRect* out) {
    if (count == 0 || !(w > 0.0f) || !(h > 0.0f) || !out) return 0;
    if (rows == 0) rows = 1;
    const uint32_t columns = (count + rows - 1) / rows;
    const float d = std::min(w / static_cast<float>(columns), h);
    uint32_t placed = 0;
    for (float y = h - d; placed < count; y -= d)
        for (uint32_t c = 0; c < columns && placed < count; ++c, ++placed) {
            const float x = d * static_cast<float>(c);
            out[placed] = FrameRect{x, y, x + d, y + d};
        }
    return placed;
}

// The factor k approximates exp(-x) by a cubic, and for t >= 0 its denominator is at least 1, so a
// long frame ends near the target instead of diverging. At rest at 0.85 with target 1, t = 1/60 s
// and smooth time 0.075, x is 0.444 and k about 0.642, which moves the scale to about 0.861.
// smoothTime must not be 0.
void GmCtlColorSwatchSpring(float* current, float* velocity, float target, float t, float smoothTime) {
    const float omega = 2.0f / smoothTime;
    const float x = omega * t;
    const float k = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = *current - target;
    const float temp = (*velocity + omega * change) * t;
    *current = target + (change + temp) * k;
    *velocity = (*velocity - omega * temp) * k;
}

// ---- The controls ------------------------------------------------------------------------------

namespace {

constexpr const char* kSource = "GmCtlColorPick";
constexpr uint32_t kMsgSwatchLists = 81;
constexpr uint32_t kMsgSwatchRead = kUiPrivateMsgBase + 0x2141;
constexpr uint32_t kSwatchStyle = kCtlBtnStyleRadio | kCtlBtnStyleNoMark | kCtlBtnStyleClickOnDown;
constexpr uint32_t kCellSide = 32;
constexpr uint32_t kCellFrame = 0, kCellHighlight = 2, kCellBase = 3;
constexpr SkListDef kSwatchArt{kGmColorPickFile, 17, 7, 402, kCellSide, kCellSide, 128, 32, 4};

// Class-wide list, filled by FirstUse and closed by LastUse. Swatches keep its address and read
// the handle when they draw.
HFrameImageList s_art = HFrameImageList::None;

// Format and cell side match the base texture made in Rebuild, whose copies fill these cells.
HFrameImageList OwnListCreate() {
    const uint32_t cell[2] = {kCellSide, kCellSide};
    return FrameImageListCreate(static_cast<ImgFormat>(17), 7, 402, cell);
}

// The tint of one value.
bool ColourOf(uint32_t mode, uint32_t value, ConstColorAdjust* out) {
    // Any mode other than item colours is treated as the colour table. On false the output is left
    // alone, and Rebuild then skips the adjustment.
    if (mode == kGmColorPickItemColours) {
        ConstItemColorGet(value, 0x20000000, 0, out);
        return true;
    }
    if (value > 255) {
        LogPrintfA(2, "GmCtlColorPick: colour value %u is not in the colour table; the swatch stays untinted", value);
        return false;
    }
    ConstColorGetRecord(value, out);
    return true;
}

// The swatch index, the child frame id and the position in m_cells are one and the same number.
// The count is fixed at creation; message 72 replaces colours and selection but must supply
// m_count values again.
class CColorPick final : public CCtlInstance {
public:
    static void FirstUse() { SkEffectListLoad(&s_art, kSwatchArt, kSource); }
    static void LastUse() { SkEffectListClose(&s_art, kSource); }

    void OnCreate(intptr_t argument) {
        const auto* word = reinterpret_cast<const intptr_t*>(argument);
        const auto* c = word ? reinterpret_cast<const GmCtlColorPickCreate*>(*word) : nullptr;
        ED_ASSERT(c != nullptr, kSource, 10);
        // Without a record the count stays 0, which turns layout, notifications and presses into
        // no-ops.
        if (!c) return;
        m_mode = c->mode;
        m_firstSwatch = c->firstSwatch;
        m_count = c->count;
        m_rows = c->rows;
        m_own = OwnListCreate();
        for (uint32_t i = 0; i < m_count; ++i) {
            const uint32_t cell = FrameImageListAllocCell(m_own);
            m_cells.Add(cell);
            // The swatches must exist before Rebuild, which sends them their lists and the checked
            // state.
            FrameCreate(m_frame, 0, i, &GmCtlColorSwatchProc, intptr_t(cell), nullptr);
        }
        Rebuild(c->values, c->selected);
    }
    void OnDestroy() {
        if (m_own != HFrameImageList::None) FrameImageListClose(m_own);
        m_own = HFrameImageList::None;
    }
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r || !(r->clientWidth > 0.0f) || !(r->clientHeight > 0.0f) || m_count == 0) return;
        Array<FrameRect> rects;
        // The grid writes up to m_count rectangles into this array, so it needs its full length
        // beforehand.
        rects.Extend(m_count, true);
        const uint32_t placed = GmCtlColorPickGrid(m_count, m_rows, r->clientWidth, r->clientHeight, rects.Data());
        for (uint32_t i = 0; i < placed; ++i)
            if (const FrameId s = FrameGetChild(m_frame, i))
                FrameSetRect(s, FramePoint{rects[i].x1, rects[i].y1},
                             FrameSize{rects[i].x2 - rects[i].x1, rects[i].y2 - rects[i].y1});
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
        if (!n || n->code != kGmColorPickChosen || n->childId >= m_count) return;
        // The index is stored before the owner hears of it, so an owner that answers by sending
        // message 70 reads the new choice. The owner may also close the picker during the call, so
        // no member is touched afterwards.
        m_selected = n->childId;
        FrameNotify(m_frame, kGmColorPickChosen, intptr_t(n->childId), 0);
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case 70:
            if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = m_selected;
            return 1;
        case 71: {
            const uint32_t i = uint32_t(wparam);
            ED_ASSERT(i < m_count, kSource, 71);
            if (i >= m_count) return 0;
            // The frame id is copied because the press below can destroy this object. The swatch's
            // own notification normally reaches OnMessage during that send and informs the owner.
            const FrameId frame = m_frame;
            if (const FrameId s = FrameGetChild(frame, i)) FrameSend(s, 70, 0, 0);
            // The press may have closed the picker's window.
            if (FrameIsValid(frame) && msg->instance && *msg->instance) m_selected = i;
            return 1;
        }
        case 72:
            if (const auto* v = reinterpret_cast<const GmCtlColorPickValues*>(wparam)) Rebuild(v->values, v->selected);
            return 1;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

private:
    void Rebuild(const uint32_t* values, uint32_t selected) {
        ED_ASSERT(values != nullptr || m_count == 0, kSource, 20);
        HGrTexture base = GrTextureCreate(static_cast<ImgFormat>(17), ImgSize{kCellSide, kCellSide}, 0, kGrTexOneLevel);
        if (s_art != HFrameImageList::None) {
            float scale[2], half[2];
            const HGrTexture cell = FrameImageListGetCellImage(s_art, kCellBase, scale, half);
            GrTextureBltRect(base, GrTexturePos{0, 0}, cell, ImgRect{0, 0, kCellSide, kCellSide}, 0, 0);
            GrTextureClose(cell);
        }
        // The old choice is unchecked before the loop checks the new one. kGmColorPickNone is not
        // below any count that fits here, so it sends nothing.
        if (m_selected < m_count)
            if (const FrameId s = FrameGetChild(m_frame, m_selected)) FrameSend(s, 71, 0, 0);
        const uint32_t origin[2] = {0, 0};
        for (uint32_t i = 0; i < m_count; ++i) {
            const FrameId s = FrameGetChild(m_frame, i);
            // Each swatch starts from a fresh copy of the base; adjusting one shared texture would
            // pile the tints on top of each other.
            HGrTexture tinted = GrTextureDuplicate(base);
            ConstColorAdjust a{};
            if (values && ColourOf(m_mode, values[i], &a))
                GrTextureAdjustColor(tinted, a.brightness, a.contrast, a.hue, a.saturation, a.value);
            // The cell allocated at creation is refilled in place, so the cell number held by the
            // swatch stays valid over rebuilds.
            FrameImageListSetCell(m_own, m_cells[i], tinted, origin, 0, 0);
            GrTextureClose(tinted);
            if (!s) continue;
            // The record lives on the stack and the swatch copies its fields, but the two
            // addresses in it are those of s_art and m_own, which outlast the call.
            const GmCtlColorSwatchLists lists{&s_art, 0, &m_own, (i == 0 && m_firstSwatch) ? 1u : 0u};
            FrameSend(s, kMsgSwatchLists, reinterpret_cast<intptr_t>(&lists), 0);
            if (i == selected) FrameSend(s, 71, 1, 0);
        }
        m_selected = selected;
        GrTextureClose(base);
    }

    uint32_t m_selected = 0;
    uint32_t m_count = 0;
    HFrameImageList m_own = HFrameImageList::None;
    Array<uint32_t> m_cells;
    uint32_t m_firstSwatch = 0;
    uint32_t m_mode = 0;
    uint32_t m_rows = 1;
};

class CColorSwatch final : public CCtlInstance {
public:
    // The procedures form a chain: the swatch names GmCtlColorSwatchTraitsProc as its base, and
    // that one names CtlBtnProc. Messages the swatch does not handle travel down it, which is how
    // the button supplies the checked state.
    static void Traits(FrameProcTraits* t) {
        if (!t) return;
        *t->style |= kSwatchStyle;
        *t->baseProc = &GmCtlColorSwatchTraitsProc;
        *t->baseArgument = 0; // the cell index is the swatch's own; the button gets no label
    }

    void OnCreate(intptr_t argument) {
        const auto* word = reinterpret_cast<const intptr_t*>(argument);
        m_cell = word ? uint32_t(*word) : 0;
        // The selection frame is created hidden; Draw shows or hides it from the button's state.
        if (const FrameId sel = FrameCreate(m_frame, kFrameStyleHidden, 0, &UiAnimSelectionProc, 0, nullptr)) {
            FrameSetLayer(sel, 2);
            FrameSetMouseFlags(sel, 0, 0xFFFFFFFFu);
        }
        FrameSubscribe(m_frame, kFrameMsgTimeTick);
    }
    void OnLayout(const FrameLayoutRecord* r) {
        if (const FrameId sel = FrameGetChild(m_frame, 0); sel && r)
            FrameSetRect(sel, FramePoint{0, 0}, FrameSize{r->clientWidth, r->clientHeight});
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgTimeTick) {
            // The target comes from the latest Draw. Invalidating on every tick keeps Draw
            // running, and since no hover or focus message is handled here, that is how such
            // changes get noticed.
            GmCtlColorSwatchSpring(&m_scale, &m_velocity, m_target, SkEffectStep(a), kGmColorSwatchSmoothTime);
            FrameInvalidate(m_frame);
        } else if (code == kFrameMsgDrawContent) {
            Draw(reinterpret_cast<const FrameDrawRecord*>(a));
        }
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == kMsgSwatchLists) {
            if (const auto* l = reinterpret_cast<const GmCtlColorSwatchLists*>(wparam)) {
                m_shared = l->shared;
                m_own = l->own;
                m_flag = l->flag;
            }
            FrameInvalidate(m_frame);
            return 1;
        }
        if (msg->code == kMsgSwatchRead) {
            if (auto* out = reinterpret_cast<GmCtlColorSwatchState*>(lparam))
                *out = GmCtlColorSwatchState{m_scale, m_target, m_frameCell, m_colourDrawn};
            return 1;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

private:
    // The question goes to the swatch's own frame and is answered further down the chain through
    // lparam. An unanswered code leaves 0.
    uint32_t Query(uint32_t code) const {
        uint32_t v = 0;
        FrameSend(m_frame, code, 0, reinterpret_cast<intptr_t>(&v));
        return v;
    }
    void Draw(const FrameDrawRecord* rec) {
        if (!rec || !(rec->layerMask & 1)) return;
        const FrameId frame = m_frame;
        const bool active = Query(72) != 0 || Query(73) != 0;
        if (const FrameId sel = FrameGetChild(frame, 0)) FrameShow(sel, active ? 1u : 0u);
        const bool lit = active || FrameIsMouseOver(frame) || FrameHasFocus(frame);
        m_frameCell = lit ? kCellHighlight : kCellFrame;
        m_target = lit ? kGmColorSwatchActiveScale : kGmColorSwatchRestScale;
        const int32_t layer = lit ? 1 : 0;
        // The layer is written on a change only, as Draw runs again after every tick.
        if (FrameGetLayer(frame) != layer) FrameSetLayer(frame, layer);
        const FrameRect& f = rec->frame;
        // Scaling is about the centre: a 40-unit cell at 0.85 is drawn 34 wide, with 3 units free
        // on either side.
        const float cx = (f.x1 + f.x2) / 2.0f, cy = (f.y1 + f.y2) / 2.0f;
        const float hw = (f.x2 - f.x1) * m_scale / 2.0f, hh = (f.y2 - f.y1) * m_scale / 2.0f;
        const FrameRect r{cx - hw, cy - hh, cx + hw, cy + hh};
        if (m_shared && *m_shared != HFrameImageList::None) FrameAddImageListCell(frame, r, *m_shared, m_frameCell, 1, nullptr);
        // With flag 1 the colour is left out and just the frame art is drawn; the result is also
        // kept for GmCtlColorSwatchRead.
        m_colourDrawn = m_own && *m_own != HFrameImageList::None && m_flag == 0;
        if (m_colourDrawn) FrameAddImageListCell(frame, r, *m_own, m_cell, 0, nullptr);
    }

    uint32_t m_cell = 0;
    const HFrameImageList* m_shared = nullptr;
    const HFrameImageList* m_own = nullptr;
    uint32_t m_flag = 0;
    float m_scale = kGmColorSwatchRestScale;
    float m_target = kGmColorSwatchRestScale;
    float m_velocity = 0.0f;
    uint32_t m_frameCell = kCellFrame;
    uint32_t m_colourDrawn = 0;
};

} // namespace

intptr_t GmCtlColorPickProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CColorPick>(msg, wparam, lparam);
}

intptr_t GmCtlColorSwatchProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CColorSwatch>(msg, wparam, lparam);
}

intptr_t GmCtlColorSwatchTraitsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            *t->style |= kSwatchStyle;
            *t->baseProc = &CtlBtnProc;
        }
        return 0;
    // Answering these two here keeps them from CtlBtnProc, so the button adds neither a face nor
    // margins around the swatch.
    case kFrameMsgDrawElement:
    case kFrameMsgNonclientMargins: return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

// The state is zeroed first, so a frame that does not answer yields zeros.
GmCtlColorSwatchState GmCtlColorSwatchRead(FrameId swatch) {
    GmCtlColorSwatchState s{};
    FrameSend(swatch, kMsgSwatchRead, 0, reinterpret_cast<intptr_t>(&s));
    return s;
}
