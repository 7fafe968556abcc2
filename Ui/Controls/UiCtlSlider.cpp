// UiCtlSlider: see UiCtlSlider.h.
#include "Ui/Controls/UiCtlSlider.h"

#include "Ed/EdError.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiArt.h"

#include <algorithm>

namespace {

// Draws and sizes sliders, texts, separators, toggle buttons, completion rows and window captions
// by answering frame messages. A procedure picks out the message codes it knows, and its return
// statement ends the handling, while a break lets the message go on to the next procedure. The
// skins name their engine control in the traits message, so whatever they pass on reaches that
// control. Apart from the toggle button, whose object keeps its state bits, value and style,
// nothing is remembered between messages: enabled, hover and style are read from the frame each
// time. The chat edit ties three pieces together, since its metrics answer supplies both the row
// procedure and the popup procedure of the completion list.
constexpr const char* kSource = "UiCtlSlider";

// Writes through the pointer held in the traits record, so wparam must be that record and its
// baseProc must point to a writable slot. Neither is checked here.
void NameBase(intptr_t wparam, FrameProc base) { *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = base; }

// Does nothing when the message carries no margins record. The constant 0 lets a case return this
// call directly as its own result; a case that breaks afterwards ignores it.
intptr_t Margins(intptr_t lparam, FrameMargins value) {
    if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = value;
    return 0;
}

// The tex pair is the size of the whole texture and the ext pair the part used, starting at its
// origin. They are equal for the slider thumb, but the thin separator passes 32 x 4 with an extent
// of 32 x 1. The result is passed back so that a caller can go on working with the model.
uint32_t AddTexture(FrameId frame, FrameRect rect, uint32_t fileId, uint32_t texW, uint32_t texH, uint32_t extW,
                    uint32_t extH, uint32_t layer, HGrModel* out) {
    const uint32_t size[2] = {texW, texH};
    const FrameTextureArgs args{0, 0, extW, extH, 7, 0};
    return FrameAddTexture(frame, rect, UiFileName(fileId), size, &args, layer, out);
}

} // namespace

// --- Slider ------------------------------------------------------------------------------------

intptr_t UiSliderSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlSliderProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    // Returning 1 keeps the element from the base procedure. A missing record or an element other
    // than 1 and 2 breaks out and is passed on.
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e) break;
        const bool enabled = FrameIsEnabled(frame) != 0;
        if (e->element == 1) {
            const uint32_t size[2] = {32, 16};
            const FrameTextureArgs args{0, 0, 32, 16, 7, 0};
            FrameAddNineSliceThirds(frame, e->rect, UiFileName(enabled ? kUiSliderTrack : kUiSliderTrackDisabled),
                                    size, &args, e->layer, e->out);
            return 1;
        }
        if (e->element == 2) {
            AddTexture(frame, e->rect, enabled ? kUiSliderThumb : kUiSliderThumbDisabled, 32, 32, 32, 32, e->layer,
                       e->out);
            return 1;
        }
        break;
    }
    // The track and thumb art depends on the enabled state, so a change needs a redraw. The
    // message still goes on to the base.
    case kFrameMsgEnabled: FrameInvalidate(frame); break;
    // Returns 1 even when there is no record to fill, unlike the metrics answer of the chat edit,
    // which then passes the message on.
    case 73:
        if (auto* m = reinterpret_cast<SliderMetrics*>(lparam)) *m = SliderMetrics{16.0f, 32.0f, 32.0f};
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// --- Texts -------------------------------------------------------------------------------------

intptr_t UiControlTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlTextProc); return 0;
    // The style is set before the attach message travels on, so the base already finds it when it
    // handles the attach.
    case kFrameMsgAttach: FrameSetTextStyle(msg->frame, 3); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiHeaderTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlTextProc); return 0;
    case kFrameMsgAttach: FrameSetTextStyle(msg->frame, 8); break;
    // Half a line on each of two sides adds one line in all: a text height of 20 gives 10 and 10.
    // Without the padded style the margins are written as zeros. The height comes from the frame's
    // current text style, so it follows the style set at attach.
    case kFrameMsgNonclientMargins: {
        FrameMargins m{0, 0, 0, 0};
        if (msg->style & kUiHeaderStylePadded) {
            const float h = FrameStyleTextHeight(FrameGetTextStyle(msg->frame));
            m = FrameMargins{0, h / 2, 0, h / 2};
        }
        Margins(lparam, m);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// --- Button host ---------------------------------------------------------------------------------

intptr_t UiButtonHostProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &UiCtlTipProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        // The attach record holds the creation argument in its first word. The host does not read
        // that argument itself but hands it to the button unchanged; without a record the button
        // gets 0.
        const intptr_t argument = wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0;
        // The low 12 style bits of the host are replaced by 0x280 and the higher ones are
        // inherited: a host style of 0x21005 gives the button 0x21280.
        const FrameId button = FrameCreate(frame, (msg->style & ~0xFFFu) | 0x280u, 0, &UiCtlBtnProc, argument, nullptr);
        if (button && FrameIsValid(button)) FrameProcSetFlags(button, &UiCtlBtnProc, 1, 0);
        break;
    }
    case kFrameMsgEnabled: {
        const uint32_t on = FrameIsEnabled(frame);
        const FrameId button = FrameGetChild(frame, 0);
        if (button) FrameEnable(button, on);
        // Host and button get the same mouse flags, so a disabled pair does not react through
        // either of them. The loop skips a button that is missing or no longer valid.
        for (FrameId f : {frame, button}) {
            if (!f || !FrameIsValid(f)) continue;
            if (on) FrameSetMouseFlags(f, 17, 0);
            else FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
        }
        break;
    }
    case kFrameMsgNonclientMargins: {
        // The base has to answer first, because the 2 units are taken off its result. A base
        // margin of 6 becomes 4; nothing clamps the value, so 1 becomes -1.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) {
            m->left -= 2.0f;
            m->bottom -= 2.0f;
            m->right -= 2.0f;
            m->top -= 2.0f;
        }
        return result;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Only codes above 5 that come from the button itself are sent again in the host's name,
        // with code and parameters unchanged. Those stop here; lower codes and other senders go on
        // to the base.
        if (n && n->code > 5 && n->sender == FrameGetChild(frame, 0)) {
            FrameNotify(frame, n->code, n->wparam, n->lparam);
            return 0;
        }
        break;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const FrameId button = FrameGetChild(frame, 0);
        // The host takes the size the button asks for within the same available space. Without a
        // button the base answers instead.
        if (q && q->answer && button) {
            *q->answer = FrameCalcSize(button, FrameSize{q->availableWidth, q->availableHeight});
            return 0;
        }
        break;
    }
    default:
        // Control messages end here: the button's result is returned, or 0 without a button, and
        // the base never sees them. A control message meant for the host itself would need its own
        // case above.
        if (msg->code >= kCtlMsgFirst) {
            const FrameId button = FrameGetChild(frame, 0);
            return button ? FrameSend(button, msg->code, wparam, lparam) : 0;
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// --- Separator -----------------------------------------------------------------------------------

intptr_t UiSeparatorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    const uint32_t style = msg->style;
    const bool vertical = (style & kUiSeparatorStyleVertical) != 0;
    const float p = FramePixelSize();
    switch (msg->code) {
    case kFrameMsgAttach: FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu); break;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Bit n of the layer mask stands for layer n, here and in the other draw handlers, and the
        // line is drawn on layer 0 only.
        if (!rec || !(rec->layerMask & 1)) break;
        FrameRect r = rec->frame;
        ED_ASSERT(r.x2 >= r.x1 && r.y2 >= r.y1, kSource, 100);
        // A vertical line is built lying down, with width and height exchanged, and turned
        // afterwards. A rectangle from (10, 20) to (11, 120) becomes (10, 20) to (110, 21), so the
        // art runs along its length.
        if (vertical) r = FrameRect{r.x1, r.y1, r.x1 + (r.y2 - r.y1), r.y1 + (r.x2 - r.x1)};
        HGrModel model = HGrModel::None;
        if (style & kUiSeparatorStyleWide) {
            const uint32_t size[2] = {32, 16};
            const FrameTextureArgs args{0, 0, 32, 16, 7, 0};
            FrameAddNineSlice(frame, FrameRect{r.x1 - 7, r.y1, r.x2 + 8, r.y2}, FrameRect{5, 0, 5, 0},
                              UiFileName(kUiSeparatorWide), size, &args, 0, &model);
        } else {
            AddTexture(frame, r, (style & kUiSeparatorStyleThin2) ? kUiSeparatorThin2 : kUiSeparatorThin, 32, 4, 32, 1,
                       0, &model);
        }
        // Without a model there is nothing to turn or close.
        if (model == HGrModel::None) break;
        if (vertical) {
            // Exchanges x and y and adds half a unit to each, so the point (100, 1) lands on (1.5,
            // 100.5).
            static const float kTurn[3][4] = {{0, 1, 0, 0.5f}, {1, 0, 0, 0.5f}, {0, 0, 1, 0}};
            // The push and pop keep the turn from leaking into whatever is drawn next. The model
            // must take its transform between the multiply and the pop.
            GrTransPush(GrStackObject);
            GrTransMultiply(GrStackObject, kTurn);
            GrModelSetTransform(model, 0);
            GrTransPop(GrStackObject, 1);
        }
        GrModelClose(model);
        break;
    }
    case kFrameMsgNonclientMargins:
        if (style & kUiSeparatorStyleWide) return Margins(lparam, FrameMargins{0, 0, 0, 0});
        // The thin line keeps a gap of 3 pixels on either side when vertical, and of 3 and 4 when
        // horizontal, which makes 8 pixels with the line itself.
        return Margins(lparam, vertical ? FrameMargins{3 * p, 0, 3 * p, 0} : FrameMargins{0, 3 * p, 0, 4 * p});
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        // Only the thickness is written, 12 pixels for the wide line and 1 otherwise. The length
        // keeps whatever value the asker put into the answer.
        if (q && q->answer) {
            const float thickness = (style & kUiSeparatorStyleWide) ? 12 * p : p;
            if (vertical) q->answer->w = thickness;
            else q->answer->h = thickness;
        }
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// --- Toggle button -------------------------------------------------------------------------------

void CToggleButtonFrame::OnCreate(intptr_t argument) {
    // The style is read once, at creation; drawing uses this copy, so a later change of the
    // frame's style does not show.
    m_style = FrameGetStyle(m_frame);
    if (m_style & kUiToggleStyleDisplayOnly) FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    // Two steps of indirection: the argument points to a word, and that word points to the 32-bit
    // value. If either is null, m_value stays 0.
    const intptr_t word = argument ? *reinterpret_cast<const intptr_t*>(argument) : 0;
    if (word) m_value = *reinterpret_cast<const uint32_t*>(word);
}

// Layer 0 carries the button face (element 1 toggled, 2 not), layer 1 the value's picture (4 or 5)
// and layer 2 the highlight (3). A display-only button has no face.
void CToggleButtonFrame::OnDraw(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
    if (!rec) return;
    const FrameRect r = rec->frame;
    const FrameId frame = m_frame;
    if ((rec->layerMask & 1) && !(m_style & kUiToggleStyleDisplayOnly)) {
        FrameDrawElement(frame, Toggled() ? 1 : 2, 0, r, 0, nullptr);
        // Drawing an element can run other code that ends the frame. The id is held in a local, so
        // this check reads no member of an object that may have gone with it.
        if (!FrameIsValid(frame)) return;
    }
    if (rec->layerMask & 2) {
        FrameDrawElement(frame, Toggled() ? 4 : 5, m_value, r, 1, nullptr);
        if (!FrameIsValid(frame)) return;
    }
    // A toggled button shows no highlight, even while bit 0 is set or the mouse is over it.
    if ((rec->layerMask & 4) && !Toggled() && ((m_state & 1) || FrameIsMouseOver(frame)))
        FrameDrawElement(frame, 3, 0, r, 2, nullptr);
}

void CToggleButtonFrame::OnMouseDown(intptr_t argument) {
    const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(argument);
    if (!mouse || mouse->button != 0 || !mouse->over) return;
    // Flips bit 1 and leaves the highlight bit alone: state 1 becomes 3 and 7 is notified, and the
    // next press gives 1 and 6. The notification comes last, so its receiver sees the new state
    // and nothing here touches the object afterwards.
    m_state ^= 2;
    const FrameId frame = m_frame;
    FrameInvalidate(frame);
    FrameNotify(frame, Toggled() ? 7 : 6, 0, 0);
}

// Hover and control message 70 share bit 0, so the mouse leaving also clears a highlight that was
// set by message.
void CToggleButtonFrame::OnMouseHover(intptr_t argument) { SetHighlighted(argument != 0); }

void CToggleButtonFrame::OnSizeQuery(intptr_t argument) {
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
    if (!q || !q->answer) return;
    // The button is square and at most 24 units a side: 40 x 18 available gives 18 x 18.
    const float side = std::min({q->availableWidth, q->availableHeight, 24.0f});
    *q->answer = FrameSize{side, side};
}

void CToggleButtonFrame::SetHighlighted(bool on) {
    const uint32_t state = on ? (m_state | 1) : (m_state & ~1u);
    if (state == m_state) return;
    m_state = state;
    FrameInvalidate(m_frame);
}

void CToggleButtonFrame::SetValue(uint32_t value) {
    if (value == m_value) return;
    m_value = value;
    FrameInvalidate(m_frame);
}

// Sends no notification, unlike a mouse press, so code that sets the state from a notification
// does not trigger itself again.
void CToggleButtonFrame::SetToggled(bool on) {
    const uint32_t state = on ? (m_state | 2) : (m_state & ~2u);
    if (state == m_state) return;
    m_state = state;
    FrameInvalidate(m_frame);
}

intptr_t UiToggleButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case 70:
    case 71:
    case 72: {
        // Messages 70 to 72 need a created instance, as the handler pointer is used without a
        // check.
        auto* t = UiCtlInstanceGetHandler<CToggleButtonFrame>(msg);
        if (msg->code == 70) t->SetHighlighted(wparam != 0);
        else if (msg->code == 71) t->SetValue(static_cast<uint32_t>(wparam));
        else t->SetToggled(wparam != 0);
        return 0;
    }
    default: break;
    }
    return UiCtlInstanceProc<CToggleButtonFrame>(msg, wparam, lparam);
}

// --- Chat edit and its completion list -------------------------------------------------------------

intptr_t UiChatEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlEditAutoCompleteProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: FramePushProc(msg->frame, &UiCtlEditBoxProc, 0); break;
    case 83:
        // This is where the completion list gets its looks: OptionsRowProc for the rows and
        // UiCompletionPopupProc for the frame around them. Without a record the message goes on to
        // the base.
        if (auto* m = reinterpret_cast<AutoCompleteMetrics*>(lparam)) {
            *m = AutoCompleteMetrics{&OptionsRowProc, &UiCompletionPopupProc, 1.0f, -1.0f, 0.0f, 0.0f, 100.0f};
            return 1;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

bool UiCompletionPopupInUpperHalf(FrameId frame) {
    const FrameId parent = FrameGetParent(frame);
    if (!parent) return false;
    FrameSize own{0, 0}, outer{0, 0};
    FrameGetGeometry(frame, nullptr, &own, nullptr, nullptr);
    FrameGetGeometry(parent, nullptr, &outer, nullptr, nullptr);
    // Both centres are mapped the same way before they are compared, since each size is in its own
    // frame's terms. Equal heights count as the lower half, and so does a frame without a parent.
    const FramePoint c = FrameMapPoint(frame, FramePoint{own.w / 2, own.h / 2}, 0);
    const FramePoint p = FrameMapPoint(parent, FramePoint{outer.w / 2, outer.h / 2}, 0);
    return c.y > p.y;
}

intptr_t UiCompletionPopupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e || e->element != 0) break;
        FrameRect r = e->rect;
        // Exchanging the two y values turns the art upside down without a second texture. The
        // margins below use the same test, so the narrow side of 2 units moves along with the
        // flipped art.
        if (UiCompletionPopupInUpperHalf(msg->frame)) std::swap(r.y1, r.y2);
        const uint32_t size[2] = {32, 32};
        const FrameTextureArgs args{0, 0, 32, 32, 7, 0};
        FrameAddNineSliceThirds(msg->frame, r, UiFileName(kUiCompletionFrame), size, &args, e->layer, e->out);
        return 1;
    }
    case kFrameMsgNonclientMargins:
        return Margins(lparam, UiCompletionPopupInUpperHalf(msg->frame) ? FrameMargins{4, 2, 4, 4}
                                                                        : FrameMargins{4, 4, 4, 2});
    default: break;
    }
    // Everything else, the traits message included, goes straight to the view skin, which makes
    // this procedure a variation of that skin.
    return UiViewSkinProc(msg, wparam, lparam);
}

// --- Options row -------------------------------------------------------------------------------------

intptr_t OptionsRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlTextSelectableProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgNonclientMargins: return Margins(lparam, FrameMargins{1.0f, 0.0f, 1.0f, 2.0f});
    case 80:
    case 81: {
        const auto* request = reinterpret_cast<const FrameTextDrawRecord*>(wparam);
        // A request without text counts as handled, so the base does not draw in its place.
        if (!request || !request->text) return 1;
        // Disabled wins over marked. The three values equal kUiListTextDisabled, kUiListTextMarked
        // and kUiListText in UiCtlSkin.h, so change them together if rows and lists are to match.
        const Color32 colour = !FrameIsEnabled(frame) ? 0xFFA0A0A0u : CtlGet74(frame) ? 0xFFFFEAB8u : 0xFFF0F0F0u;
        // The two requests differ only in the low effects byte, 16 for 80 and 17 for 81; the
        // higher bits are kept. Effects of 0x305 become 0x310 or 0x311.
        const uint32_t effects = (request->effects & ~0xFFu) | (msg->code == 80 ? 16u : 17u);
        const FrameTextArgs args{request->rect,  request->layoutFlags | 4u, request->style, effects, colour,
                                 request->maxChars, request->record};
        FrameAddText(frame, request->text, &args, request->models, 6);
        return 1;
    }
    case 82: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Mask bit 0x20 is layer 5, the layer passed to the highlight call, one below the text on
        // layer 6. The answer is 1 even when nothing is drawn.
        if (rec && (rec->layerMask & 0x20)) {
            const uint32_t selected = CtlGet74(frame) ? 1 : 0;
            const uint32_t hovered = (CtlGet73(frame) && FrameIsMouseOver(frame)) ? 1 : 0;
            UiArtDrawHighlight(frame, rec->frame, 5, selected, hovered, nullptr);
        }
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// --- Caption strip -------------------------------------------------------------------------------------

intptr_t UiCaptionStripProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (!rec) break;
        const FrameRect R = rec->frame;
        // The strip reaches beyond the window. For a window from (0, 0) to (200, 100) it runs from
        // (5, 80) to (195, 112): 20 units inside the top edge and 12 above it.
        const FrameRect E{R.x1 - 3, R.y1 - 5, R.x2 + 3, R.y2 + 12};
        if (rec->layerMask & 1) {
            const uint32_t size[2] = {128, 32};
            const FrameTextureArgs args{0, 0, 128, 32, 7, 0};
            FrameAddNineSliceThirds(frame, FrameRect{E.x1 + 8, E.y2 - 32, E.x2 - 8, E.y2}, UiFileName(kUiCaptionStrip),
                                    size, &args, 0, nullptr);
        }
        if (rec->layerMask & 8) {
            const wchar_t* title = FrameGetTitle(frame);
            if (title && title[0]) {
                // The title stays within the 20 units of the strip that lie inside the window, 32
                // units in from either side. An empty title adds no text, but the strip is still
                // drawn.
                const FrameTextArgs args{FrameRect{R.x1 + 32, R.y2 - 20, R.x2 - 32, R.y2}, 0x14, -1, 0, 0xFFDCDCDCu,
                                         0xFFFFFFFFu, nullptr};
                FrameAddText(frame, title, &args, nullptr, 3);
            }
        }
        break;
    }
    // Reserves the same 20 units that the strip and title take up inside the window. Change the
    // three together, or the content will overlap the strip or leave a gap.
    case kFrameMsgNonclientMargins: return Margins(lparam, FrameMargins{0, 0, 0, 20.0f});
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
