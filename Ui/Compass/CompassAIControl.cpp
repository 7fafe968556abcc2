/*
 * Draws a row of flag buttons and a clear button over an arc picture, and turns pointer positions
 * into hover state and tooltips. Hover stores which button the pointer is on and invalidates the
 * frame; AddContent then picks the image cells from that state and ends with RefreshTooltip, so a
 * hover change reaches the tooltip through the redraw. The armed slot and the placed flags are not
 * stored here: they are asked of the frame by message each time they are needed. Drawing and hit
 * tests scale from the one side length kept by SetSize.
 */
#include "Ui/Compass/CompassAIControl.h"

#include "Base/rtl/File.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Compass/Compass.h"
#include "Ui/Compass/CompassInt.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

constexpr uint32_t kArcFile = 256680;
// Tooltip texts by index: the clear button, a placed flag, the party flag (alone, leading a
// party), the hero flags of slots 1-3.
constexpr TextId kTipTexts[7] = {24, 51741, 50495, 51766, 50496, 50496, 50496};
// One past the last index of kTipTexts, so it has to grow with the table.
constexpr uint32_t kTipNone = 7;

// The ring of the buttons (radii 0.359375 and 0.484375 of the side), lower half only.
bool InLowerRing(float px, float py, float w, float h) {
    // A zero, negative or NaN size has no ring, and the divisions below need a size above zero.
    if (!(w > 0.0f) || !(h > 0.0f)) return false;
    const float nx = px / w - 0.5f, ny = py / h - 0.5f;
    const float q = nx * nx + ny * ny;
    // Both bounds are squared radii, so no root is needed. On a side of 256 the point (128, 20)
    // gives nx = 0, ny = -0.421875 and q = 0.178, which is in the ring; y grows upward, so the
    // lower half has ny below 0.
    return q > 0.12915039f && q < 0.23461914f && ny < 0.0f;
}

} // namespace

CompassAIControl::CompassAIControl(FrameId frame, float side, HFrameImageList images)
    : m_frame(frame), m_images(images) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kArcFile, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 16);
    const uint32_t op = 7, value = 2432;
    const int32_t slot = 0;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &value, nullptr, &slot, 992, 15);
    // The local texture and material handles are closed once the next object has been built from
    // them; only m_arc is kept for the destructor.
    if (texture != HGrTexture::None) GrTextureClose(texture);
    m_arc = GrModelCreateQuad(Rect{0.0f, 0.0f, 1.0f, 1.0f}, 0, 0.0f, material);
    if (material != HGrMaterial::None) GrMaterialClose(material);
    if (m_arc != HGrModel::None) {
        GrModelSetLayer(m_arc, 6);
        const float rows[3][4] = {{1.0f, 0.0f, 0.0f, 0.5f}, {0.0f, -1.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.0f}};
        // The transform is built on a shared stack, so this push and the pop below must stay
        // paired.
        GrTransPush(GrStackTexture);
        GrTransLoadIdentity(GrStackTexture);
        GrTransMultiply(GrStackTexture, rows);
        GrTransScale(GrStackTexture, 0.5f);
        GrModelSetTextureTransform(m_arc, 0);
        GrTransPop(GrStackTexture, 1);
    }
    SetSize(side);
}

CompassAIControl::~CompassAIControl() {
    if (m_arc != HGrModel::None) GrModelClose(m_arc);
}

void CompassAIControl::SetSize(float side) {
    // The size is stored even without an arc, because the button rectangles and the hit tests use
    // it.
    m_width = m_height = side;
    if (m_arc == HGrModel::None) return;
    GrTransPush(GrStackObject);
    GrTransLoadIdentity(GrStackObject);
    // The quad is a unit square, so a new side needs only a new scale and no new geometry.
    GrTransScale(GrStackObject, std::min(m_width, m_height));
    GrModelSetTransform(m_arc, 0);
    GrTransPop(GrStackObject, 1);
}

bool CompassAIControl::Placed(uint32_t slot) const {
    // Starts at 0, so a flag counts as not placed when the frame writes no answer.
    uint32_t placed = 0;
    FrameSend(m_frame, kCompassCtlIsPlaced, intptr_t(slot), reinterpret_cast<intptr_t>(&placed));
    return placed != 0;
}

bool CompassAIControl::AnyPlaced(uint32_t slots) const {
    for (uint32_t i = 0; i < slots; ++i)
        if (Placed(i)) return true;
    return false;
}

uint32_t CompassAIControl::ArmedSlot() const {
    uint32_t slot = kCompassSlotNone;
    FrameSend(m_frame, kCompassCtlArmedSlot, reinterpret_cast<intptr_t>(&slot), 0);
    return slot;
}

void CompassAIControl::AddContent() {
    if (m_arc != HGrModel::None) FrameAddModels(m_frame, 1, &m_arc, 4);
    const float u = m_width / 256.0f;
    const uint32_t armed = ArmedSlot();
    const CompassSlotState state = CompassReadSlotState();
    for (uint32_t i = 0; i < kCompassButtonCount; ++i) {
        const bool usable = CompassSlotUsableIn(state, i) != 0;
        // Placed is asked only for a usable slot, so an unusable one is not drawn as placed.
        m_cells[i] = CompassButtonCell(i, usable, m_hoverSlot == i, usable && Placed(i), armed == i);
        // On a side of 256 the buttons are 64 wide at a step of 32, so neighbours overlap by half:
        // slot 0 spans 53 to 117, slot 1 spans 85 to 149.
        const FrameRect r{(32.0f * float(i) + 53.0f) * u, -u, (32.0f * float(i) + 117.0f) * u, 63.0f * u};
        if (m_images != HFrameImageList::None) FrameAddImageListCell(m_frame, r, m_images, m_cells[i], 5, nullptr);
    }
    m_cells[4] = CompassClearCell(AnyPlaced(kCompassButtonCount), m_clearHover != 0);
    if (m_images != HFrameImageList::None)
        FrameAddImageListCell(m_frame, FrameRect{165.0f * u, 14.0f * u, 229.0f * u, 78.0f * u}, m_images, m_cells[4], 2,
                              nullptr);
    RefreshTooltip();
}

uint32_t CompassAIControl::Hit(float px, float py, bool* clear, bool* unusable) const {
    bool isClear = false;
    const uint32_t slot = CompassButtonHit(px, py, m_width, m_height, true, &isClear);
    // The clear sector is a button only while some flag is placed.
    if (isClear && !AnyPlaced(kCompassSlotCount)) isClear = false;
    if (clear) *clear = isClear;
    if (unusable) *unusable = slot < kCompassButtonCount && !CompassSlotUsable(slot);
    return slot;
}

void CompassAIControl::Hover(float px, float py) {
    bool clear = false, unusable = false;
    const uint32_t slot = Hit(px, py, &clear, &unusable);
    if (unusable) return;
    // A redraw is requested only when the hovered button changes, not for each pointer move.
    if (slot == m_hoverSlot && uint32_t(clear) == m_clearHover) return;
    m_hoverSlot = slot;
    m_clearHover = clear ? 1 : 0;
    FrameInvalidate(m_frame);
}

void CompassAIControl::Leave() {
    m_hoverSlot = kCompassSlotNone;
    m_clearHover = 0;
    FrameInvalidate(m_frame);
}

bool CompassAIControl::HitTest(float px, float py) const {
    // A button that is already hovered keeps the hit outside the ring too, until Hover or Leave
    // resets it.
    if (m_hoverSlot != kCompassSlotNone || m_clearHover) return true;
    return InLowerRing(px, py, m_width, m_height);
}

void CompassAIControl::RefreshTooltip() {
    FramePoint offset{m_width * 0.25f, m_height * 0.1f};
    const FramePoint origin = FrameMapPoint(m_frame, FramePoint{0.0f, 0.0f}, 0);
    const bool leftQuarter = origin.x < FrameGetScreenSize().w * 0.25f;
    // In the left quarter of the screen the x offset changes sign and the other pair of anchors is
    // used, so the tip lies on the other side.
    if (leftQuarter) offset.x = -offset.x;
    const uint32_t ownerAnchor = leftQuarter ? 5 : 3, tipAnchor = leftQuarter ? 10 : 12;
    uint32_t index;
    if (m_clearHover) {
        if (m_tipIndex == 0 && FrameHasTooltip(m_frame)) return;
        index = 0;
    } else if (m_hoverSlot == kCompassSlotNone) {
        index = kTipNone;
    } else if (Placed(m_hoverSlot)) {
        // One index serves the placed flags of all slots, so moving between two of them keeps the
        // tooltip that is up.
        index = 1;
    } else if (m_hoverSlot == 0) {
        index = PartyCliIsLeader() ? 3 : 2;
    } else {
        // Slots 1-3 give indices 4-6, which hold the same text id. The separate indices make a
        // move from one hero's button to the next count as a change, so the name is replaced.
        index = m_hoverSlot <= 3 ? m_hoverSlot + 3 : kTipNone;
    }
    if (index == kTipNone) {
        m_tipIndex = kTipNone;
        FrameClearTooltip(m_frame);
        return;
    }
    if (index == m_tipIndex && FrameHasTooltip(m_frame)) return;
    m_tipIndex = index;
    CodedString text;
    if (index >= 4) {
        const wchar_t* name = CharCliGetAgentName(CompassHeroAgent(m_hoverSlot));
        text = TextEncodeParams(kTipTexts[index], uint32_t(kTextParamCoded1), name ? name : L"",
                                uint32_t(kTextParamEnd));
    } else {
        text = TextEncode(kTipTexts[index]);
    }
    if (!text) return;
    // The size is in bytes and includes the terminating zero.
    FrameSetTooltip(m_frame, 0, &UiTipTextProc, text, uint32_t((std::wcslen(text) + 1) * sizeof(wchar_t)));
    FrameSetTooltipPlacement(m_frame, ownerAnchor, tipAnchor, offset);
}
