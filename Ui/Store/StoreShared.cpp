// StoreShared: see StoreShared.h.
#include "Ui/Store/StoreShared.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/UiApi.h"
#include "Ui/UiSpring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The product codes of entries 0 to 99.
constexpr uint8_t kProductCodes[100] = {
    1,  1,  1,  1,  1,  1,  15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, 3,  // 0-19
    4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 22, 18, 18, 18, 18, 18, 18, 19, 19, 19, // 20-39
    19, 19, 19, 20, 20, 20, 20, 20, 20, 24, 25, 26, 27, 28, 29, 30, 33, 35, 38, 39, // 40-59
    36, 37, 41, 40, 42, 43, 44, 45, 46, 47, 48, 50, 49, 51, 52, 53, 54, 55, 56, 57, // 60-79
    59, 61, 62, 64, 58, 60, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 75, 74, 76, 77, // 80-99
};

constexpr uint32_t kClickSound = 175330;

} // namespace

// Several entries share one code: entries 0 to 5 all give 1, so a code does not lead back to a
// single entry. The value 31 does not occur in the table, which keeps entries from 100 up apart
// from the known ones.
uint32_t StoreEntryProductCode(uint32_t entry) { return entry < 100 ? kProductCodes[entry] : 31; }

// Loads the texture, greys it if asked, and wraps it in a material with a single texture stage.
// The colour change is made on the texture before the material is built from it.
HGrMaterial StoreMaterialCreate(const wchar_t* textureName, int dimmed) {
    const HGrTexture texture = GrTextureCreateFromFile(textureName, dimmed ? 0x70 : 0x30);
    if (dimmed) GrTextureAdjustColor(texture, 0.0f, 1.0f, 0.0f, 0.3f, 0.8f);
    const uint32_t operation = 7, textureFlags = 18;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &operation, &textureFlags, nullptr, nullptr, 0x3E0, 0);
    // The local texture handle ends here, so the returned material is the one thing the caller has
    // to close.
    GrTextureClose(texture);
    return material;
}

void StorePlayClickSound() { UiSoundPlay(UiFileName(kClickSound), false); }

// ---- Store button --------------------------------------------------------------------------

namespace {

// Indexed by the look that StoreButtonLook returns, so the order here must follow that function.
constexpr uint32_t kLookTextures[5] = {200541, 200542, 200543, 200544, 200547};
// Shared by all store buttons: StoreButtonProc opens the lists on kFrameMsgFirstUse and closes
// them on kFrameMsgLastFrame. A list that is None makes OnDraw draw nothing.
HFrameImageList g_looks[5] = {};

// Tabs differ from the other buttons in three ways: their label has text style 7, it stands to the
// right of the picture square, and they show the selected cell.
bool IsTab(uint32_t style) { return (style & (kStoreButtonTabRight | kStoreButtonTabLeft)) != 0; }

// One store button: a square picture cell and a text label as child 0. Mouse and enable events
// recolour the label, and OnDraw picks the cell from the frame's current state. While the
// highlight is on, the frame is subscribed to the pre-draw message: OnDraw creates the highlight
// model on the second layer and OnRenderBegin moves its alpha up and down.
class CStoreButton : public CUiFrame {
public:
    // The argument points to a slot that holds the label pointer, hence the double indirection;
    // without an argument the label text is null. The text frame must stay child 0, because
    // colour, layout and size all look it up by that id.
    void OnCreate(intptr_t argument) override {
        const wchar_t* label = argument ? *reinterpret_cast<const wchar_t* const*>(argument) : nullptr;
        const FrameId text = FrameCreate(m_frame, 0, 0, &CtlTextProc, reinterpret_cast<intptr_t>(label), nullptr);
        if (text && IsTab(Style())) FrameSetTextStyle(text, 7);
        LabelColour();
    }
    void OnDestroy() override { CloseHighlight(); }
    void OnEnable(intptr_t) override { LabelColour(); }
    void OnMouseHover(intptr_t) override {
        LabelColour();
        Invalidate();
    }
    // The press happens when mouse button 0 goes down, not when it is released.
    void OnMouseDown(intptr_t argument) override {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (m && m->button == 0) Press();
    }
    void OnDraw(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
        const HFrameImageList list = g_looks[StoreButtonLook(Style())];
        if (!rec || list == HFrameImageList::None) return;
        const FrameRect square = Square(rec->clientWidth, rec->clientHeight);
        if (rec->layerMask & 1) {
            const int enabled = FrameIsEnabled(m_frame) != 0;
            const uint32_t cell = StoreButtonCell(Style(), enabled, FrameIsMouseOver(m_frame) != 0, m_selected);
            HGrModel model = HGrModel::None;
            // The cell's model is asked for only when the button is disabled, since only then is
            // it tinted; an enabled button passes null.
            FrameAddImageListCell(m_frame, square, list, cell, 0, enabled ? nullptr : &model);
            if (model != HGrModel::None) UiSkinTint(model, kStoreButtonDisabledTint);
        }
        if ((rec->layerMask & 2) && m_flashing) {
            // The model of the previous draw has to be closed first, because the next call
            // overwrites m_highlight and the old handle would be lost. Alpha() then gives the new
            // model the current pulse value, so a redraw does not jump in brightness.
            CloseHighlight();
            FrameAddImageListCell(m_frame, square, list, 3, 1, &m_highlight);
            Alpha();
        }
    }
    // The picture takes a square as wide as the client height, and the label gets the rest,
    // centred vertically. With a client of 200 x 32 and a label of 80 x 20, y is 6 and x is 32 for
    // a tab, or 200 - 32 - 80 = 88 for the others.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        const FrameId label = FrameGetChild(m_frame, 0);
        if (!rec || !label) return;
        const float side = rec->clientHeight;
        const FrameSize size = FrameCalcSize(label, FrameSize{std::max(0.0f, rec->clientWidth - side), rec->clientHeight});
        const float y = std::max(0.0f, (rec->clientHeight - size.h) / 2);
        const float x = IsTab(Style()) ? side : std::max(0.0f, rec->clientWidth - side - size.w);
        FrameSetRect(label, FramePoint{x, y}, size);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* query = reinterpret_cast<FrameSizeQuery*>(argument);
        const FrameId label = FrameGetChild(m_frame, 0);
        if (!query || !query->answer || !label) return;
        // The width adds a square of the label's own height for the picture: a label of 80 x 20
        // asks for 100 x 20.
        const FrameSize size = FrameCalcSize(label, FrameSize{query->availableWidth, query->availableHeight});
        *query->answer = FrameSize{size.w + size.h, size.h};
    }
    void OnRenderBegin(intptr_t argument) override {
        if (!m_flashing) return;
        UiSpringStep(&m_pulse, argument ? *reinterpret_cast<const float*>(argument) : 0.0f);
        // The pulse turns round at 0.9 and 0.1, so the spring never has to reach its target
        // exactly. The exact comparisons hold because the target is only ever set to 1 or 0.
        if (m_pulse.current > 0.9f && m_pulse.target == 1.0f) m_pulse.target = 0.0f;
        else if (m_pulse.current < 0.1f && m_pulse.target == 0.0f) m_pulse.target = 1.0f;
        Alpha();
    }

    // Reached by a mouse press and by kStoreButtonPress. The flag is set before the parent is
    // notified, so a parent that answers with kStoreButtonSelect has the last word on the
    // selection.
    void Press() {
        m_selected = true;
        FrameNotify(m_frame, 6, 0, 0);
        Invalidate();
        StorePlayClickSound();
    }
    void Highlight(bool on) {
        if (on) {
            // Starting again while already flashing restarts the pulse from 0, but does not
            // subscribe a second time, so one stop is enough to undo it.
            m_pulse = UiSpring{0.5f, 0.0f, 1.0f, 0.0f};
            if (!m_flashing) FrameSubscribe(m_frame, kFrameMsgPreDraw);
            m_flashing = true;
        } else {
            if (m_flashing) FrameUnsubscribe(m_frame, kFrameMsgPreDraw);
            m_flashing = false;
            CloseHighlight();
        }
        // The value is a layer mask: only the highlight's layer is redrawn. That redraw is what
        // creates the model after a start, since this method does not make one itself.
        FrameInvalidateLayers(m_frame, 2);
    }
    void Select(bool on) {
        m_selected = on;
        Invalidate();
    }

private:
    uint32_t Style() const { return FrameGetStyle(m_frame); }
    // Looks 0 and 4 have the square at the left edge, the others at the right. In a client of 120
    // x 32, look 1 is drawn from x 88 to 120.
    FrameRect Square(float w, float h) const {
        const float side = std::min(w, h);
        const uint32_t look = StoreButtonLook(Style());
        if (look == 0 || look == 4) return FrameRect{0, 0, side, side};
        return FrameRect{w - side, 0, w, side};
    }
    // Disabled wins over the mouse. The colour is passed by the address of a local, so it can be
    // read only during the call.
    void LabelColour() {
        const FrameId label = FrameGetChild(m_frame, 0);
        if (!label) return;
        const Color32 colour = !FrameIsEnabled(m_frame)     ? kStoreButtonLabelDisabled
                               : FrameIsMouseOver(m_frame) ? kStoreButtonLabelHover
                                                           : kStoreButtonLabelNormal;
        CtlSend74(label, reinterpret_cast<intptr_t>(&colour));
    }
    void Alpha() {
        if (m_highlight == HGrModel::None) return;
        const float a = std::clamp(m_pulse.current, 0.0f, 1.0f);
        // The value is clamped because a spring may pass its target; adding 0.5 rounds to the
        // nearest step, so 0.5 becomes 128 and 1.0 stays at 255.
        GrModelSetAlpha(m_highlight, uint8_t(a * 255.0f + 0.5f));
    }
    // Resetting the handle makes a repeated call harmless, which matters because drawing, stopping
    // the highlight and destruction all come here.
    void CloseHighlight() {
        if (m_highlight == HGrModel::None) return;
        GrModelClose(m_highlight);
        m_highlight = HGrModel::None;
    }

    HGrModel m_highlight = HGrModel::None;
    UiSpring m_pulse{0.5f, 0.0f, 1.0f, 0.0f};
    bool m_flashing = false;
    bool m_selected = false;
};

} // namespace

uint32_t StoreButtonLook(uint32_t style) {
    if (style & kStoreButtonTabRight) return 0;
    if (style & kStoreButtonTabLeft) return 4;
    if (style & kStoreButtonLook2) return 2;
    if (style & kStoreButtonLook1) return 1;
    if (style & kStoreButtonLook3) return 3;
    return 0;
}

// The mouse wins over the selection, and a disabled button shows cell 0 whatever else holds. A
// press sets the selected flag on every button, but only tabs show it.
uint32_t StoreButtonCell(uint32_t style, int enabled, int mouseOver, int selected) {
    if (enabled && mouseOver) return 1;
    if (enabled && selected && IsTab(style)) return 2;
    return 0;
}

// Handles what concerns the button class as a whole (base procedure, shared image lists) and the
// three control messages, which are passed to the frame's CStoreButton. Everything else goes
// through UiCtlInstanceProc to the virtual handlers.
intptr_t StoreButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &CtlDefControlProc;
        return 0;
    }
    case kFrameMsgFirstUse:
        for (uint32_t look = 0; look < 5; ++look)
            UiSkinListOpen(&g_looks[look], UiSkinListLoad(17, 7, 26, 64, 64, 128, 128, kLookTextures[look], 4));
        return 0;
    case kFrameMsgLastFrame:
        for (HFrameImageList& list : g_looks) UiSkinListClose(&list);
        return 0;
    case kStoreButtonPress:
        UiCtlInstanceGetHandler<CStoreButton>(msg)->Press();
        return 0;
    case kStoreButtonHighlight:
        UiCtlInstanceGetHandler<CStoreButton>(msg)->Highlight(wparam != 0);
        return 0;
    case kStoreButtonSelect:
        UiCtlInstanceGetHandler<CStoreButton>(msg)->Select(wparam != 0);
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CStoreButton>(msg, wparam, lparam);
}

// ---- Catalogue tabs --------------------------------------------------------------------------

namespace {

constexpr uint32_t kTabCatalogue[2] = {1, 0};

class CStoreCategoryTabs : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, kStoreButtonTabLeft, 0, &StoreButtonProc, reinterpret_cast<intptr_t>(TextEncode(32944)),
                    nullptr);
        FrameCreate(m_frame, kStoreButtonTabRight, 1, &StoreButtonProc, reinterpret_cast<intptr_t>(TextEncode(32943)),
                    nullptr);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // The child id is checked here because it indexes kTabCatalogue below.
        if (!n || n->code != 6 || n->childId > 1) return;
        StorePlayClickSound();
        // Both buttons are told, so the one not pressed loses its selection. kStoreButtonSelect
        // only sets the flag and redraws; it raises no notification, so this handler is not
        // entered again.
        for (uint32_t id = 0; id < 2; ++id)
            if (const FrameId button = FrameGetChild(m_frame, id)) FrameSend(button, kStoreButtonSelect, id == n->childId, 0);
        FrameBroadcast(StoreMsgShowCatalog, intptr_t(kTabCatalogue[n->childId]), 0);
    }
    void OnDraw(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (rec && (rec->layerMask & 1)) UiSkinTexture(m_frame, rec->client, 200548, 256, 64, 7, 0, 0, nullptr);
    }
    // Places the tabs from the right edge inwards, child 0 first, with 50 units free to the right
    // of each. With a width of 600 and tabs 120 and 100 wide, child 0 starts at 430 and child 1 at
    // 280. A tab that does not exist takes no room.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        float right = rec->clientWidth;
        for (uint32_t id = 0; id < 2; ++id) {
            const FrameId button = FrameGetChild(m_frame, id);
            if (!button) continue;
            const FrameSize size = FrameCalcSize(button, FrameSize{rec->clientWidth, rec->clientHeight});
            right -= 50.0f;
            FrameSetRect(button, FramePoint{right - size.w, 0}, size);
            right -= size.w;
        }
    }
};

} // namespace

intptr_t StoreCategoryTabsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStoreCategoryTabs>(msg, wparam, lparam);
}

// ---- Decorations ---------------------------------------------------------------------------------

intptr_t StorePanelFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kFrameMsgDrawContent) {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec && (rec->layerMask & 3) == 3) {
            const FrameRect r = rec->client;
            // The frame reaches outside the client area by a different amount on each side: a
            // client of 0, 0, 200, 100 gives -13, -16, 211, 126.
            const FrameRect grown{r.x1 - 13, r.y1 - 16, r.x2 + 11, r.y2 + 26};
            UiSkinNineSlice(msg->frame, grown, (msg->flags & 1) ? 200554 : 200552, 128, 128, 0, nullptr);
        }
    } else if (msg->frame != 0 && msg->code == kFrameMsgNonclientMargins) {
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{5, 5, 5, 5};
        // Returning here keeps the default procedure from answering the margins again; the drawing
        // branch above does go on to it.
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t StoreHoverFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0 && msg->code == kFrameMsgDrawContent) {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec && (rec->layerMask & 0x20) && FrameIsMouseOver(msg->frame)) {
            const FrameRect r = rec->frame;
            UiSkinNineSlice(msg->frame, FrameRect{r.x1 - 4, r.y1 - 4, r.x2 + 4, r.y2 + 4}, 296963, 32, 32, 5, nullptr);
        }
    } else if (msg->frame != 0 && msg->code == kFrameMsgMouseHover) {
        // The highlight is drawn only while the mouse is over the frame, so entering and leaving
        // must both cause a redraw, or it would appear late or stay behind.
        FrameInvalidate(msg->frame);
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t StoreEditFilterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgChar) {
        const auto* k = reinterpret_cast<const FrameKeyMsg*>(wparam);
        const uint32_t c = k ? (k->code & 0xFFFF) : 0;
        // Returning without the default procedure swallows the character. Only character messages
        // are filtered: text that reaches the box in another way is not looked at here.
        if (c == '<' || c == '>') return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- Badge ------------------------------------------------------------------------------------

intptr_t StoreBadgeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    if (frame == 0) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgAttach: {
        const intptr_t argument = wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0;
        const FrameId text = FrameCreate(frame, 0x24000, 0, &CtlTextProc,
                                         reinterpret_cast<intptr_t>(TextEncode(argument ? 80522 : 88096)), nullptr);
        if (text) CtlSend75(text, 8);
        break;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec && (rec->layerMask & 1)) UiSkinTexture(frame, rec->client, 366331, 128, 128, 7, 0, 0, nullptr);
        break;
    }
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        // The text keeps 5 units free on every side, so the badge's own 128 x 128 leaves it 118 x
        // 118; a smaller frame is held at 0 instead of going negative.
        if (const FrameId text = FrameGetChild(frame, 0); text && rec)
            FrameSetRect(text, FramePoint{5, 5},
                         FrameSize{std::max(0.0f, rec->clientWidth - 10), std::max(0.0f, rec->clientHeight - 10)});
        break;
    }
    case kFrameMsgSizeQuery: {
        const auto* query = reinterpret_cast<const FrameSizeQuery*>(wparam);
        // The answer ignores the available space and does not pass through the default procedure.
        if (query && query->answer) *query->answer = FrameSize{128, 128};
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- Flying image -------------------------------------------------------------------------------

namespace {

constexpr float kPi = 3.14159265358979f;

// Flies a texture from the start rectangle to the end one and then removes itself. Each pre-draw
// message advances a spring from 0 to 1, and Place() turns its value into a rectangle. Near the
// end the frame unsubscribes and starts a fade that also destroys it, so the creator has nothing
// to clean up.
class CStoreFlyingImage : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const StoreFlyingImageRecord* const*>(argument) : nullptr;
        // The record is copied, so the creator's may be a local. Without one the texture id stays
        // 0 and nothing is drawn.
        if (record) m_record = *record;
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        FrameSubscribe(m_frame, kFrameMsgPreDraw);
        Place();
    }
    void OnDraw(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (rec && (rec->layerMask & 1) && m_record.textureId != 0)
            UiSkinTexture(m_frame, rec->client, m_record.textureId, 256, 256, 7, 0, 0, nullptr);
    }
    void OnRenderBegin(intptr_t argument) override {
        if (m_done) return;
        UiSpringStep(&m_progress, argument ? *reinterpret_cast<const float*>(argument) : 0.0f);
        Place();
        // The spring closes in on 1 ever more slowly, so 0.98 counts as arrived. The done flag
        // stops later pre-draw messages from moving the frame or starting a second fade.
        if (m_progress.current > 0.98f) {
            m_done = true;
            FrameUnsubscribe(m_frame, kFrameMsgPreDraw);
            FrameFadeAlpha(m_frame, kFrameFadeDestroy, 1.0f, 0.0f, 0.25f);
        }
    }

private:
    // Size and position run in a straight line with progress h, and one turn of a loop half the
    // start size wide and high is added. From (100, 100) at 64 x 64 to (300, 200), h = 0.25 gives
    // x = 150 - 32 = 118 and y = 125 + 32 = 157. The loop adds nothing at h = 0, 0.5 and 1, so the
    // flight starts and ends on the given points.
    void Place() {
        const StoreFlyingImageRecord& r = m_record;
        const float h = m_progress.current;
        const float w = r.startWidth + (r.endSize - r.startWidth) * h;
        const float ht = r.startHeight + (r.endSize - r.startHeight) * h;
        float x = r.startX + (r.endX - r.startX) * h;
        float y = r.startY + (r.endY - r.startY) * h;
        x += std::cos(2 * kPi * h + kPi / 2) * r.startWidth / 2;
        y += std::sin(2 * kPi * h) * r.startHeight / 2;
        FrameSetRect(m_frame, FramePoint{x, y}, FrameSize{std::max(0.0f, w), std::max(0.0f, ht)});
    }

    StoreFlyingImageRecord m_record{};
    UiSpring m_progress{0.25f, 0.0f, 1.0f, 0.0f};
    bool m_done = false;
};

} // namespace

intptr_t StoreFlyingImageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CStoreFlyingImage>(msg, wparam, lparam);
}
