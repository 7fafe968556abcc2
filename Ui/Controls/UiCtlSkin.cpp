// UiCtlSkin: see UiCtlSkin.h.
#include "Ui/Controls/UiCtlSkin.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiArt.h"

namespace {

// Shared by the frames that use UiScrollSkinProc, which opens both on the first-use message and
// closes both on the last-frame message. Index 1 serves frames with style bit 0x2000, index 0 the
// rest.
HFrameImageList s_scrollArrows[2] = {HFrameImageList::None, HFrameImageList::None};

// Valid only for the traits message, where wparam is a FrameProcTraits. Neither wparam nor its
// baseProc pointer is checked for null.
void NameBase(intptr_t wparam, FrameProc base) { *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = base; }

// A plain cast: a null wparam stays null, so callers test the result before reading the element.
const FrameDrawElementRecord* ElementOf(intptr_t wparam) {
    return reinterpret_cast<const FrameDrawElementRecord*>(wparam);
}

// Overwrites the margins rather than adding to them. Callers return its 0 at once, so
// FrameDefaultProc does not get the message; a null lparam writes nothing.
intptr_t Margins(intptr_t lparam, FrameMargins value) {
    if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = value;
    return 0;
}

// A disabled frame gets the fixed grey whatever colour was passed in.
Color32 EnabledColour(FrameId frame, Color32 enabled) { return FrameIsEnabled(frame) ? enabled : 0xFFA0A0A0u; }

} // namespace

// Answers message 70 with the button and view skins; the view skin in turn hands out
// UiScrollSkinProc, so the dialog's look follows from this one reply. The result is 1 even when
// lparam is null and nothing was written.
intptr_t UiDlgMsgSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &DlgMsgProc); return 0;
    // There is nothing shared to load or free here, so both messages end without reaching
    // FrameDefaultProc.
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case 70:
        if (auto* reply = reinterpret_cast<DlgMsgSkinReply*>(lparam)) *reply = DlgMsgSkinReply{&UiCtlBtnProc, &UiViewSkinProc};
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Lets another procedure's traits handler take this skin as its base. UiDlgMsgSkinProc then names
// DlgMsgProc when it gets its own traits message, which gives a chain of two bases.
void UiDlgMsgSkinTraits(intptr_t wparam, uint32_t style) {
    auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
    // The style pointer may be null and is checked; baseProc and baseArgument are written
    // unchecked. Bits are only added, so a style already set survives.
    if (style && traits->style) *traits->style |= style;
    *traits->baseProc = &UiDlgMsgSkinProc;
    *traits->baseArgument = 0;
}

intptr_t UiViewSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlViewProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    // The reply is a single procedure pointer, written only if lparam is given, while the result
    // is 1 either way.
    case kCtlViewMsgSkinQuery:
        if (auto* proc = reinterpret_cast<FrameProc*>(lparam)) *proc = &UiScrollSkinProc;
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiTitleTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlTextProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    // Message 74 takes the colour by address, and that address is a local valid only during the
    // call. The case ends in break so that FrameDefaultProc sees the attach as well.
    case kFrameMsgAttach: {
        const Color32 white = 0xFFFFFFFFu;
        CtlSend74(msg->frame, reinterpret_cast<intptr_t>(&white));
        CtlSend75(msg->frame, 16);
        FrameSetTextStyle(msg->frame, 8);
        break;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // The mask bit must match the layer drawn to: 4 is 1 << 2, hence layer 2. Changing one
        // means changing the other.
        if (rec && (rec->layerMask & 4)) UiSkinNineSlice(msg->frame, rec->frame, 164469, 512, 32, 2, nullptr);
        break;
    }
    case kFrameMsgNonclientMargins: return Margins(lparam, FrameMargins{12, 8, 12, 8});
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Has no traits case, so that message goes on to FrameDefaultProc. The look is chosen from
// msg->flags on each draw, with no state kept between messages.
intptr_t UiPanelSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const uint32_t f = msg->flags;
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (!rec) break;
        HGrModel model = HGrModel::None;
        // The model handle is asked for only when the panel is translucent, since the tint below
        // is its sole user. Otherwise out is null and model stays None.
        HGrModel* out = (f & kUiPanelTranslucent) ? &model : nullptr;
        // The frame flag overrides the other looks. Such a panel draws on layer 9 alone (0x200 is
        // 1 << 9), and draws nothing when that bit is clear, even if bit 1 is set.
        if (f & kUiPanelFrame) {
            if (rec->layerMask & 0x200) UiSkinNineSlice(msg->frame, rec->frame, 144524, 32, 32, 9, out);
        } else if (rec->layerMask & 1) {
            // Order decides when several flags are set: plate, then light, dark and plain, with
            // 134698 when none is set. Light and dark together therefore give 134696.
            if (f & kUiPanelPlate) {
                const uint32_t size[2] = {32, 32};
                const FrameTextureArgs args{0, 0, 32, 32, 4, 0};
                FrameAddNineSliceThirds(msg->frame, rec->frame, UiFileName(156340), size, &args, 0, out);
            } else {
                const uint32_t texture = (f & kUiPanelLight) ? 134696 : (f & kUiPanelDark) ? 134697
                                         : (f & kUiPanelPlain)                            ? 191395
                                                                                          : 134698;
                UiSkinNineSlice(msg->frame, rec->frame, texture, 32, 32, 0, out);
            }
        }
        // Also reached with model None, when the panel is not translucent or its layer was not
        // asked for. The top byte 0x80 is 128 of 255, about half.
        UiSkinTint(model, 0x80FFFFFFu);
        break;
    }
    case kFrameMsgNonclientMargins:
        // A framed panel sets no margins of its own and leaves the answer to FrameDefaultProc.
        if (f & kUiPanelFrame) break;
        return Margins(lparam, (f & kUiPanelPlate) ? FrameMargins{4, 9, 4, 10} : FrameMargins{6, 4, 6, 4});
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiListSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlListProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgDrawElement: {
        const auto* e = ElementOf(wparam);
        if (!e || e->element != 1) break;
        // The highlight is larger than the element and lopsided: 3 on the x1 side, 5 on the x2
        // side and 1 at each y edge. An element from x 10 to 50 is highlighted from 7 to 55.
        const FrameRect r{e->rect.x1 - 3, e->rect.y1 - 1, e->rect.x2 + 5, e->rect.y2 + 1};
        UiArtDrawHighlight(msg->frame, r, 4, 1, 0, e->out);
        return 1;
    }
    case 78:
        if (auto* m = reinterpret_cast<CtlListMetrics*>(lparam)) *m = CtlListMetrics{&UiScrollSkinProc, 4, 2, 4, 2, 2, 2};
        // Unlike the skin queries that return 1 regardless, a null lparam here falls through to
        // FrameDefaultProc.
        if (lparam) return 1;
        break;
    case 89:
    case 90:
    case 91: {
        static const Color32 kColours[3] = {kUiListText, kUiListTextDisabled, kUiListTextMarked};
        // The three codes must stay consecutive and in table order, as the code itself is the
        // index: 90 - 89 = 1 picks kUiListTextDisabled. A further code needs its own table entry.
        UiSkinDrawText(msg->frame, reinterpret_cast<const FrameTextDrawRecord*>(wparam), kColours[msg->code - 89], 0,
                       0x10, 6);
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Builds on UiListSkinProc, not on CtlListProc directly, so only the box behind the list and its
// margins are handled here. Elements other than 0 are passed on.
intptr_t UiListBoxSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &UiListSkinProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgDrawElement: {
        const auto* e = ElementOf(wparam);
        if (!e || e->element != 0) break;
        UiSkinNineSlice(msg->frame, e->rect, 134714, 32, 32, e->layer, e->out);
        return 1;
    }
    case kFrameMsgNonclientMargins: return Margins(lparam, FrameMargins{4, 4, 4, 2});
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiDropListSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlDropListProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgDrawElement: {
        const auto* e = ElementOf(wparam);
        if (!e || e->element != 0) break;
        // Open is tested first, so an open list shows 134715 whether or not it is enabled; the
        // enabled test matters only while it is closed.
        const uint32_t texture = CtlDropListIsOpen(frame) ? 134715 : FrameIsEnabled(frame) ? 134713 : 300838;
        UiSkinNineSlice(frame, e->rect, texture, 128, 32, e->layer, e->out);
        // Drawn after the plate on the same layer and inset by 3 on each side, so the plate's edge
        // stays uncovered.
        if (FrameIsMouseOver(frame))
            UiSkinHover(frame, FrameRect{e->rect.x1 + 3, e->rect.y1 + 3, e->rect.x2 - 3, e->rect.y2 - 3}, e->layer,
                        nullptr);
        return 1;
    }
    case kFrameMsgEnabled:
    // The plate, hover and text colour are read from the frame's state at draw time, so a state
    // change has to force a redraw or the old look could remain. The break still passes the
    // message on.
    case kFrameMsgMouseHover: FrameInvalidate(frame); break;
    case kFrameMsgNonclientMargins: return Margins(lparam, FrameMargins{14, 9, 36, 11});
    case 75:
        // The popup-style query (the drop list asks its own frame with the reply only).
        if (wparam == 0 && lparam != 0) {
            *reinterpret_cast<CtlDropListPopupStyle*>(lparam) = CtlDropListPopupStyle{&UiListBoxSkinProc, 4, -4, 5, -5};
            return 1;
        }
        break;
    case 84:
        UiSkinDrawText(frame, reinterpret_cast<const FrameTextDrawRecord*>(wparam), EnabledColour(frame, 0xFFFFFFFFu),
                       4, 0x10, 6);
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiPageSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlPageProc); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgNonclientMargins: return Margins(lparam, FrameMargins{0, 0, 0, 0});
    // A nonzero wparam gets a reply with null procedures and zero sizes; zero gets the page frame
    // and tab skins. Both count as answered, and only a null lparam is passed on.
    case 78:
        if (auto* m = reinterpret_cast<CtlPageMetrics*>(lparam)) {
            *m = wparam != 0 ? CtlPageMetrics{nullptr, nullptr, 0, 0, 0, 0, 0}
                             : CtlPageMetrics{&UiPageFrameSkinProc, &UiPageTabSkinProc, 8, 0, -2, 26, 0};
            return 1;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Handed out by UiPageSkinProc in its reply to message 78. It names no base itself, so the traits
// message goes to FrameDefaultProc.
intptr_t UiPageFrameSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec && (rec->layerMask & 1)) UiSkinNineSlice(msg->frame, rec->frame, 134720, 32, 32, 0, nullptr);
        break;
    }
    case kFrameMsgNonclientMargins: return Margins(lparam, FrameMargins{8, 8, 8, 12});
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiPageTabSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    // Swallows element drawing without calling FrameDefaultProc, so the tab's background comes
    // solely from the content case below.
    case kFrameMsgDrawElement: return 0;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec && (rec->layerMask & 1))
            UiSkinNineSlice(frame, rec->frame, CtlGet72(frame) ? 134721 : 134722, 32, 32, 0, nullptr);
        break;
    }
    case kFrameMsgNonclientMargins:
        // The second and fourth margins add up to 16 in both states (4 + 12 and 2 + 14), so the
        // content keeps its size and shifts by 2 when the CtlGet72 state changes.
        return Margins(lparam, CtlGet72(frame) ? FrameMargins{16, 4, 16, 12} : FrameMargins{16, 2, 16, 14});
    case 79:
        UiSkinDrawText(frame, reinterpret_cast<const FrameTextDrawRecord*>(wparam), EnabledColour(frame, 0xFFFFFFFFu),
                       0, 0x40, 6);
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiScrollSkinProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: NameBase(wparam, &CtlScrollProc); return 0;
    case kFrameMsgFirstUse:
        // The two lists differ only in texture, so one cell number works for both.
        UiSkinListOpen(&s_scrollArrows[0], UiSkinListLoad(17, 7, 18, 16, 16, 64, 16, 134723, 4));
        UiSkinListOpen(&s_scrollArrows[1], UiSkinListLoad(17, 7, 18, 16, 16, 64, 16, 134724, 4));
        return 0;
    case kFrameMsgLastFrame:
        UiSkinListClose(&s_scrollArrows[0]);
        UiSkinListClose(&s_scrollArrows[1]);
        return 0;
    case kFrameMsgDrawElement: {
        const auto* e = ElementOf(wparam);
        if (!e) break;
        // Picks the arrow list as well as the track and thumb textures, so all parts of one bar
        // switch together.
        const uint32_t alt = (msg->style & 0x2000) ? 1 : 0;
        switch (e->element) {
        case kCtlScrollElementForward:
        case kCtlScrollElementBack: {
            const bool pressed = CtlGet71(frame) == e->element;
            // Cells run from 0 to 3: back 0, forward 1, plus 2 while pressed. A pressed forward
            // arrow is 1 + 2 = 3.
            const uint32_t cell = (e->element == kCtlScrollElementForward ? 1 : 0) + (pressed ? 2 : 0);
            // With no list loaded the arrow is left undrawn, yet the message is still reported as
            // handled.
            if (s_scrollArrows[alt] != HFrameImageList::None)
                FrameAddImageListCell(frame, e->rect, s_scrollArrows[alt], cell, e->layer, e->out);
            return 1;
        }
        case kCtlScrollElementTrack:
            UiSkinTexture(frame, e->rect, alt ? 134726 : 134725, 16, 16, 7, 0, e->layer, e->out);
            return 1;
        case kCtlScrollElementThumb:
            UiSkinNineSlice(frame, e->rect, alt ? 134728 : 134727, 16, 16, e->layer, e->out);
            return 1;
        default: break;
        }
        break;
    }
    case 70:
        if (auto* m = reinterpret_cast<CtlScrollMetrics*>(lparam)) {
            *m = CtlScrollMetrics{16, 16};
            return 1;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
