// DlgMsg: the message box.
#include "Engine/Controls/DlgMsg.h"

#include "Base/rtl/Handle.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrMat.h"
#include "Evt/EvtApi.h"

#include <algorithm>

namespace {

// Builds a message box from child controls: an optional icon, a text inside a scrollable CtlView,
// one to three buttons and an optional check box. Attach makes the children from the style bits
// and Created lets a skin add procedures to them. Steps runs one placement sequence both for
// layout and for measuring, so the two agree. A button press or a text notice goes through
// ChildNotify to Finish, which tells the parent and then normally closes the box. The icon list is
// one handle shared by the boxes, read only while a box is being created.
const char kSource[] = "DlgMsg";

HFrameImageList g_icons = HFrameImageList::None;

HandleRecord* AsHandle(HFrameImageList list) {
    return reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(list));
}

// Resets the handle after closing it, so a later DlgMsgSetImageList does not close it a second
// time.
void OnShutdown(const EvtMessage*, const void*) {
    if (g_icons != HFrameImageList::None) FrameImageListClose(g_icons);
    g_icons = HFrameImageList::None;
}

struct ButtonDef {
    uint32_t id;
    uint32_t style;
};

// The buttons of a dialog style, the first rule that applies.
uint32_t Buttons(uint32_t style, ButtonDef (&out)[3]) {
    // S1 with S2 gives buttons 5 and 2. Otherwise, unless S3 and S4 are both set, there is one
    // button: 5 with S1, else 2, so S3 alone gives just button 2. S3 with S4 gives 6 and 4, and 2
    // as well with S2. Returns how many entries were filled.
    const bool s1 = style & kDlgMsgStyleButtonS1, s2 = style & kDlgMsgStyleButtonS2;
    const bool s3 = style & kDlgMsgStyleButtonS3, s4 = style & kDlgMsgStyleButtonS4;
    if (s1 && s2) {
        out[0] = {5, 0x224300};
        out[1] = {2, 0x222300};
        return 2;
    }
    if (!(s3 && s4)) {
        out[0] = {s1 ? 5u : 2u, 0x226300};
        return 1;
    }
    if (s2) {
        out[0] = {6, 0x224300};
        out[1] = {4, 0x220300};
        out[2] = {2, 0x222300};
        return 3;
    }
    out[0] = {6, 0x224300};
    out[1] = {4, 0x222300};
    return 2;
}

uint32_t IconCell(uint32_t style) {
    // Cell 2 wins when both bits are set; with neither it is cell 1.
    if (style & kDlgMsgStyleIconCell2) return 2;
    return (style & kDlgMsgStyleIconCell0) ? 0 : 1;
}

void Attach(const FrameMsg* msg, intptr_t wparam) {
    const FrameId frame = msg->frame;
    const uint32_t style = msg->style;
    if (style & kDlgMsgStyleIcon) FrameCreate(frame, 0, kDlgMsgChildIcon, &CtlImgProc, 0, nullptr);
    // A local is enough here: the view reads the definition while it is being created.
    const CtlFrameDef content{0, &CtlTextMlProc, 0};
    const FrameId message =
        FrameCreate(frame, 0x20300, kDlgMsgChildMessage, &CtlViewProc, reinterpret_cast<intptr_t>(&content), nullptr);
    ButtonDef buttons[3];
    const uint32_t count = Buttons(style, buttons);
    for (uint32_t i = 0; i < count; ++i) FrameCreate(frame, buttons[i].style, buttons[i].id, &CtlBtnProc, 0, nullptr);
    if (style & kDlgMsgStyleCheckBox) FrameCreate(frame, 0x8300, kDlgMsgChildCheckBox, &CtlBtnProc, 0, nullptr);
    // The creation argument points at a word that holds the text.
    const auto* holder =
        wparam ? reinterpret_cast<const wchar_t* const*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    const wchar_t* text = holder ? *holder : nullptr;
    // Addressed to the view, which hands control messages it does not know to its content, the
    // text control.
    if (text && message) CtlTextMlSetText(message, text);
    const FrameId icon = FrameGetChild(frame, kDlgMsgChildIcon);
    // The image is fetched once, at creation; a list set later does not change a box that already
    // exists.
    if (icon && g_icons != HFrameImageList::None) {
        CtlImgImage image{};
        image.material = FrameImageListGetCellTexture(g_icons, IconCell(style), image.windowSize, image.windowOrigin);
        FrameImageListGetCellSize(g_icons, image.natural);
        FrameSend(icon, 72, reinterpret_cast<intptr_t>(&image), 0);
        // Gives back the material obtained from the list, after the icon has been sent the record.
        if (image.material != HGrMaterial::None) GrMaterialClose(image.material);
    }
}

void Created(FrameId frame) {
    DlgMsgSkinReply reply{nullptr, nullptr};
    // A skin answers by filling the reply; a null field leaves those controls as they are. Button
    // ids that the style did not create are skipped.
    FrameSend(frame, 70, 0, reinterpret_cast<intptr_t>(&reply));
    if (!FrameIsValid(frame)) return;
    if (reply.button)
        for (uint32_t id = 2; id <= 6; ++id)
            if (FrameId c = FrameGetChild(frame, id)) FramePushProc(c, reply.button, 0);
    if (reply.text)
        if (FrameId c = FrameGetChild(frame, kDlgMsgChildMessage)) FramePushProc(c, reply.text, 0);
}

// Notifies before destroying, so the parent can still query the box, for instance with message 71.
// The parent may destroy it in the handler, hence the validity check. With kDlgMsgStyleStayOpen
// the box remains and can report again.
void Finish(FrameId frame, uint32_t code, intptr_t word) {
    FrameNotify(frame, code, word, 0);
    if (FrameIsValid(frame) && !(FrameGetStyle(frame) & kDlgMsgStyleStayOpen)) FrameDestroy(frame);
}

void ChildNotify(FrameId frame, const FrameNotifyRecord* n) {
    if (!n) return;
    switch (n->childId) {
    case 2:
    case 4:
    case 5:
    case 6:
        if (n->code == 6) {
            // Indexed by child id: 2, 4, 5 and 6 report 7, 9, 10 and 11. The zeros are never read,
            // as no other id reaches the table.
            static const uint32_t kResult[7] = {0, 0, 7, 0, 9, 10, 11};
            Finish(frame, kResult[n->childId], 0);
        }
        break;
    case kDlgMsgChildMessage:
        // The text's notice comes up through the view and ends the box as a button does, with code
        // 6 and the notice's own word.
        if (n->code == 7) Finish(frame, 6, n->wparam);
        break;
    case kDlgMsgChildCheckBox:
        // Code 7 goes out as notification 8 with 1, code 8 as the same with 0; the box stays open.
        if (n->code == 7 || n->code == 8) FrameNotify(frame, 8, n->code == 7 ? 1 : 0, 0);
        break;
    default:
        break;
    }
}

// Placed from the right, so button 2 is outermost and 6 innermost.
const uint32_t kButtonOrder[4] = {2, 5, 4, 6};

// The layout steps; with extent, the children are only measured and the extents summed.
struct Extents {
    FrameSize buttons{0, 0}, icon{0, 0}, check{0, 0}, message{0, 0};
    float insetW = 0, insetH = 0;
};

void Steps(FrameId frame, FrameRect r, Extents* e) {
    // Without e the sums go into a local that is thrown away, so layout and measuring share each
    // step and inset.
    const bool measure = e != nullptr;
    Extents local;
    Extents& x = e ? *e : local;
    auto place = [&](FrameId c, uint32_t flags, FrameRect* rect, FramePlaceLimits* limits, FrameSize* ext) {
        if (measure)
            FramePlaceStack(c, flags, rect, ext, limits);
        else
            FramePlace(c, flags, rect, limits);
    };
    // 1. The button row along the y1 edge, right to left.
    FrameRect row = r;
    float tallest = 0;
    for (uint32_t id : kButtonOrder) {
        const FrameId b = FrameGetChild(frame, id);
        if (!b) continue;
        FramePlaceLimits limits{4, 120.0f, 0, 0, 0, 0, 0};
        place(b, 137, &row, &limits, &x.buttons);
        tallest = std::max(tallest, limits.resultHeight);
    }
    // The buttons used up a copy of the area, so r keeps its full width and loses just the height
    // of the tallest. That height also replaces the summed one, since the buttons stand side by
    // side.
    FrameRectInset(kFrameAlignLower, &r, tallest);
    x.buttons.h = tallest;
    // 2. The icon column.
    const FrameId icon = FrameGetChild(frame, kDlgMsgChildIcon);
    if (icon) {
        FramePlaceLimits limits{9, 56.0f, 56.0f, 0, 0, 0, 0};
        place(icon, 148, &r, &limits, &x.icon);
        // The gap beside the icon is counted in icon.w, as the gap below the check box is in
        // check.h, so Wanted needs no terms for them.
        FrameRectInset(kFrameAlignLeft, &r, 10.0f);
        x.icon.w += 10.0f;
    }
    // 3. The check-box row.
    float inset = 14.0f;
    if (const FrameId check = FrameGetChild(frame, kDlgMsgChildCheckBox)) {
        FrameRectInset(kFrameAlignLower, &r, 10.0f);
        FramePlaceLimits limits{0, 0, 0, 0, 0, 0, 0};
        place(check, 261, &r, &limits, &x.check);
        x.check.h += 10.0f;
        inset = 16.0f;
    }
    // 4. Insets around the message.
    FrameRectInset(kFrameAlignLower, &r, inset);
    FrameRectInset(kFrameAlignUpper, &r, 10.0f);
    // 24 without a check box, 26 with one.
    x.insetH = inset + 10.0f;
    if (icon) {
        FrameRectInset(kFrameAlignRight, &r, 20.0f);
        x.insetW = 20.0f;
    }
    // 5. The message.
    if (const FrameId message = FrameGetChild(frame, kDlgMsgChildMessage)) {
        FramePlaceLimits limits{0, 0, 0, 0, 0, 0, 0};
        place(message, 276, &r, &limits, &x.message);
    }
}

FrameSize Wanted(FrameId frame, uint32_t style, float height) {
    // The width to measure in is set by the style, not by the room offered: 360 or 560, and 40
    // more with an icon.
    float width = (style & kDlgMsgStyleWide) ? 560.0f : 360.0f;
    if (style & kDlgMsgStyleIcon) width += 40.0f;
    Extents e;
    Steps(frame, FrameRect{0, 0, width, height}, &e);
    // Example: an icon 66 wide with its gap and 56 high, a message of 250 x 60 and a button row of
    // 120 x 30 give w = 250 + 20 + 66 = 336 and h = max(56, 60 + 24) + 30 = 114, which the minimum
    // raises to 130.
    const float w = std::max({e.buttons.w, e.check.w, e.message.w + e.insetW + e.icon.w});
    const float h = std::max(e.icon.h, e.message.h + e.insetH) + e.check.h + e.buttons.h;
    return FrameSize{std::max(w, 330.0f), std::max(h, 130.0f)};
}

// A null text, or a child that the style did not create, changes nothing.
void Caption(FrameId frame, uint32_t childId, intptr_t text) {
    const FrameId c = FrameGetChild(frame, childId);
    if (!c || !text) return;
    CtlBtnSetText(c, reinterpret_cast<const wchar_t*>(text));
    FrameInvalidate(frame);
}

} // namespace

// Attach, created and codes not named here go on to FrameDefaultProc; the others are answered in
// place. Messages 73 and 75 to 78 caption children 2 to 6, with 74, which sets the check box, in
// between.
intptr_t DlgMsgProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* t = reinterpret_cast<FrameProcTraits*>(wparam);
        *t->baseProc = &CtlDefContainerProc;
        if (t->style) *t->style |= 0x30;
        return 0;
    }
    case kFrameMsgAttach:
        Attach(msg, wparam);
        break;
    case kFrameMsgCreated:
        Created(frame);
        break;
    case kFrameMsgChildNotify:
        ChildNotify(frame, reinterpret_cast<const FrameNotifyRecord*>(wparam));
        return 0;
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (l) Steps(frame, FrameRect{0, 0, l->clientWidth, l->clientHeight}, nullptr);
        return 0;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = Wanted(frame, msg->style, q->availableHeight);
        return 0;
    }
    case 71: {
        ED_ASSERT(msg->style & kDlgMsgStyleCheckBox, kSource, 100);
        const FrameId c = FrameGetChild(frame, kDlgMsgChildCheckBox);
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = c ? CtlGet72(c) : 0;
        return 0;
    }
    case 72:
        if (const FrameId m = FrameGetChild(frame, kDlgMsgChildMessage); m && wparam) {
            CtlTextMlSetText(m, reinterpret_cast<const wchar_t*>(wparam));
            FrameInvalidate(frame);
        }
        return 0;
    case 73:
        Caption(frame, 2, wparam);
        return 0;
    case 74: {
        ED_ASSERT(msg->style & kDlgMsgStyleCheckBox, kSource, 110);
        if (const FrameId c = FrameGetChild(frame, kDlgMsgChildCheckBox)) CtlSend71(c, wparam);
        return 0;
    }
    case 75:
        Caption(frame, 3, wparam);
        return 0;
    case 76:
        Caption(frame, 4, wparam);
        return 0;
    case 77:
        Caption(frame, 5, wparam);
        return 0;
    case 78:
        Caption(frame, 6, wparam);
        return 0;
    case 79:
        if (const FrameId icon = FrameGetChild(frame, kDlgMsgChildIcon)) {
            // Forwarded as it came, so wparam must be what Attach sends the icon: a CtlImgImage*.
            FrameSend(icon, 72, wparam, 0);
            FrameInvalidate(frame);
        }
        return 0;
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void DlgMsgSetImageList(HFrameImageList list) {
    ED_ASSERT(list != HFrameImageList::None, kSource, 200);
    if (list == HFrameImageList::None) return;
    if (g_icons != HFrameImageList::None) FrameImageListClose(g_icons);
    // Keeps a duplicate, so the caller still owns its handle, which must be open during this call
    // even if the same list was set before.
    g_icons = static_cast<HFrameImageList>(reinterpret_cast<uintptr_t>(HandleDuplicate(AsHandle(list))));
    // Unregistering first leaves a single registration however often a list is set.
    EvtHandlerUnregister(kEvtShutdown, &OnShutdown);
    EvtHandlerRegister(kEvtShutdown, &OnShutdown, 0);
}
