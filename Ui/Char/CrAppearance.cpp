// CrAppearance: see CrAppearance.h.
#include "Ui/Char/CrAppearance.h"

#include "Ui/Char/CrAppearancePick.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Char/CrLook.h"
#include "Ui/Controls/UiSkinSupport.h"

namespace {

// Builds a group of four look pickers and keeps exactly the hovered one open. OnCreate makes the
// pickers from a constant table, subscribes to the look, profession and mouse broadcasts, and asks
// for the hair style picker to open. CrAppearanceProc turns a mouse broadcast into Hover, which
// sends every picker an open or close message, and turns look and profession broadcasts into a new
// layout. OnLayout then asks each picker for its size and stacks them in two columns. Two further
// procedures draw the backdrops and set their margins.
const wchar_t kForm[] = L"CharCreate-AppearanceGroup";

// One picker to create: its child id, its frame name, the look field it edits and the view kind
// its portraits use.
struct PickerRow {
    uint32_t child;
    const wchar_t* name;
    uint32_t field;
    uint32_t viewKind;
};
// In creation order.
constexpr PickerRow kPickers[4] = {{kCrAppearanceSkinColor, L"SkinColor", kCrFieldSkinColour, 3},
                                   {kCrAppearanceHairStyle, L"HairStyle", kCrFieldHairStyle, 5},
                                   {kCrAppearanceHairColor, L"HairColor", kCrFieldHairColour, 5},
                                   {kCrAppearanceFaceType, L"FaceType", kCrFieldFace, 4}};

// The number of choices, and so a picker's size, can change with the look and the profession. Each
// picker is invalidated as well as the group that places them.
void InvalidatePickers(FrameId frame) {
    for (const PickerRow& row : kPickers)
        if (const FrameId picker = FrameGetChild(frame, row.child)) FrameInvalidateLayout(picker);
    FrameInvalidateLayout(frame);
}

} // namespace

void CCreateAppearanceGroup::OnCreate(intptr_t argument) {
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    m_context = word ? reinterpret_cast<CCreateContext*>(*word) : nullptr;
    for (const PickerRow& row : kPickers) {
        // The record lives only for this pass of the loop, so the picker has to copy its fields
        // while it is being created, as CCreatePicker::OnCreate does.
        const CrPickerArgs args{m_context, row.field, row.viewKind};
        const CrPickerArgs* pointer = &args;
        FrameCreate(m_frame, 256, row.child, &CrAppearancePickProc, reinterpret_cast<intptr_t>(pointer), row.name);
    }
    FrameSetForm(m_frame, kForm);
    FrameSubscribe(m_frame, kCrMsgLookField);
    FrameSubscribe(m_frame, kCrMsgProfession);
    FrameSubscribe(m_frame, kFrameMsgMouseFrame);
    InvalidatePickers(m_frame);
    // CCreatePicker::SetOpen ignores this unless the context is on page 3.
    if (const FrameId style = FrameGetChild(m_frame, kCrAppearanceHairStyle)) FrameSend(style, kCrPickMsgOpen, 1, 0);
}

void CCreateAppearanceGroup::OnDestroy() {
    FrameUnsubscribe(m_frame, kCrMsgLookField);
    FrameUnsubscribe(m_frame, kCrMsgProfession);
    FrameUnsubscribe(m_frame, kFrameMsgMouseFrame);
}

// Works in two passes: first find the picker that contains the frame, then tell all of them, so
// that opening one also closes the rest.
void CCreateAppearanceGroup::Hover(FrameId over) {
    if (!over || !FrameIsValid(over)) return;
    FrameId hovered = 0;
    for (const PickerRow& row : kPickers) {
        const FrameId picker = FrameGetChild(m_frame, row.child);
        if (picker && FrameContains(picker, over)) hovered = picker;
    }
    // Outside every picker the open one stays open.
    if (!hovered) return;
    for (const PickerRow& row : kPickers)
        if (const FrameId picker = FrameGetChild(m_frame, row.child))
            FrameSend(picker, kCrPickMsgOpen, picker == hovered ? 1 : 0, 0);
}

void CCreateAppearanceGroup::OnLayout(intptr_t argument) {
    const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!r) return;
    // Places a pair of pickers 20 units from one side. The first sits 36 units in from the
    // clientHeight edge and the second 40 units beyond it, towards y = 0. With a client height of
    // 768, a first picker 100 high lands at y = 632 and a second one 173 high at 632 - 173 - 40 =
    // 419.
    auto place = [&](uint32_t lower, uint32_t upper, bool right) {
        const FrameId low = FrameGetChild(m_frame, lower);
        const FrameId high = FrameGetChild(m_frame, upper);
        // The second position is derived from the first, so without the first picker neither is
        // placed.
        if (!low) return;
        const FrameSize ls = FrameCalcSize(low, FrameSize{r->clientWidth, r->clientHeight});
        const float lx = right ? r->clientWidth - ls.w - 20.0f : 20.0f;
        const float ly = r->clientHeight - ls.h - 36.0f;
        FrameSetRect(low, FramePoint{lx, ly}, ls);
        if (!high) return;
        const FrameSize hs = FrameCalcSize(high, FrameSize{r->clientWidth, r->clientHeight});
        const float hx = right ? r->clientWidth - hs.w - 20.0f : 20.0f;
        FrameSetRect(high, FramePoint{hx, ly - hs.h - 40.0f}, hs);
    };
    place(kCrAppearanceHairStyle, kCrAppearanceHairColor, false);
    place(kCrAppearanceFaceType, kCrAppearanceSkinColor, true);
}

intptr_t CrAppearanceProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    switch (msg->code) {
    case kCrMsgLookField:
    case kCrMsgProfession:
        if (bound) InvalidatePickers(msg->frame);
        return 0;
    case kFrameMsgMouseFrame:
        if (bound && wparam)
            UiCtlInstanceGetHandler<CCreateAppearanceGroup>(msg)->Hover(*reinterpret_cast<const uint32_t*>(wparam));
        return FrameDefaultProc(msg, wparam, lparam);
    default: return UiCtlInstanceProc<CCreateAppearanceGroup>(msg, wparam, lparam);
    }
}

intptr_t CrPanelBackdropProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // The mask has one bit per layer; the texture is added only when layer 7 is being drawn.
        if (rec && (rec->layerMask & (1u << 7))) {
            const uint32_t size[2] = {128, 128};
            const FrameTextureArgs args{0, 0, 128, 128, 1, 0};
            FrameAddNineSliceThirds(msg->frame, rec->frame, UiFileName(kCrPanelBackdropTexture), size, &args, 7,
                                    nullptr);
        }
        break;
    }
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) {
            *m = FrameMargins{13.0f, 10.0f, 11.0f, 13.0f};
            return 0;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t CrLabelBackdropProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec && (rec->layerMask & (1u << 7))) {
            // A copy is widened by 5 on the left and shifted by 8 in y. Both y edges move
            // together, so the height stays that of the frame.
            FrameRect r = rec->frame;
            r.x1 -= 5.0f;
            r.y1 -= 8.0f;
            r.y2 -= 8.0f;
            const uint32_t size[2] = {256, 64};
            const FrameTextureArgs args{0, 0, 256, 64, 1, 0};
            FrameAddTexture(msg->frame, r, UiFileName(kCrLabelBackdropTexture), size, &args, 7, nullptr);
        }
        break;
    }
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) {
            *m = FrameMargins{0.0f, 0.0f, 0.0f, 0.0f};
            return 0;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
