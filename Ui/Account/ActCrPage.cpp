// ActCrPage: see ActCrPage.h.
#include "Ui/Account/ActCrPage.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Account/ActCrEmail.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"

namespace {

// Creates, fills and reads the child controls of account pages, and shows the parts of a paged
// screen from a table. No state is kept here: everything lives in the frames, which are found
// again by parent and child id. ActPartsShow brings a screen in line with its page, creating parts
// that are needed and hiding the rest, while ActPartsEnable only switches parts that already
// exist.
constexpr uint32_t kBottomBarTexture = 164426;

intptr_t BorderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgCreated:
        FramePushProc(msg->frame, &UiPanelSkinProc, kUiPanelPlain);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

} // namespace

FrameId ActCrStaticText(FrameId parent, uint32_t childId, TextId text, const wchar_t* name, uint32_t textStyle) {
    const FrameId t = FrameCreate(parent, 0, childId, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    // The all-ones value means no style is set, which leaves 0 free as a style number.
    if (t && textStyle != kActCrNoTextStyle) FrameSetTextStyle(t, textStyle);
    return t;
}

FrameId ActCrLabel(FrameId parent, uint32_t childId, TextId text, const wchar_t* name) {
    const FrameId t = FrameCreate(parent, 0, childId, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    Color32 colour = 0xFFFFEAB8u;
    // The colour is passed by pointer to this local, which is enough because FrameSend has done
    // its work when it returns.
    if (t) FrameSend(t, 74, reinterpret_cast<intptr_t>(&colour), 0);
    return t;
}

FrameId ActCrEditBox(FrameId parent, uint32_t childId, uint32_t style, uint32_t maximum, const wchar_t* name) {
    const FrameId b = FrameCreate(parent, style, childId, &UiEditHostProc, 0, name);
    // For this control message 74 carries the limit itself, not a pointer as in ActCrLabel; the
    // receiving procedure decides what the number means.
    if (b && maximum) FrameSend(b, 74, maximum, 0);
    return b;
}

FrameId ActCrBorderCreate(FrameId parent, uint32_t childId) {
    const FrameId b = FrameCreate(parent, 0, childId, &BorderProc, 0, L"Border");
    if (b) FrameSetLayer(b, -1);
    return b;
}

FrameId ActCrRuleImage(FrameId parent, uint32_t childId, HFrameImageList list, const wchar_t* name) {
    const FrameId image = FrameCreate(parent, 0x300, childId, &CtlImageListProc, 0, name);
    // ActCrRuleShow ignores a null image, so a failed creation needs no test here.
    ActCrRuleShow(image, list, 0);
    return image;
}

void ActCrRuleShow(FrameId image, HFrameImageList list, uint32_t holds) {
    if (!image || list == HFrameImageList::None) return;
    CtlImageListSetImage(image, list, holds ? kActCrRuleCellHolds : kActCrRuleCellBroken);
}

// The first terminator covers a missing box, the last one a text that fills the buffer: with size
// 64 at most 63 characters come through.
void ActCrEditText(FrameId parent, uint32_t childId, uint32_t size, wchar_t* out) {
    if (!out || !size) return;
    out[0] = 0;
    if (const FrameId b = FrameGetChild(parent, childId)) CtlEditGetText(b, size, out);
    out[size - 1] = 0;
}

void ActCrSetForm(FrameId frame, const wchar_t* form) {
    if (!FrameSetForm(frame, form)) LogPrintfW(LogProblem, L"ActCrPage: form \"%ls\" is missing\n", form);
}

// The flags reach ActWizardBackgroundProc as msg->flags, so one procedure serves all pictures and
// tints.
void ActCrPushSkins(FrameId page, uint32_t backgroundFlags) {
    FramePushProc(page, &CtlDefContainerProc, 0);
    FramePushProc(page, &ActWizardBackgroundProc, backgroundFlags);
}

intptr_t ActBottomBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu); return 0;
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (d && (d->layerMask & 0x2))
            UiSkinTexture(msg->frame, FrameRect{0, 0, d->clientWidth, 64}, kBottomBarTexture, 256, 64, 7, 0, 1, nullptr);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void ActPushPanel(FrameId part) { FramePushProc(part, &UiPanelSkinProc, 0); }

// A part is created when its page first shows and afterwards only hidden, so what was typed on one
// page is still there when the player returns to it.
void ActPartsShow(FrameId screen, const ActPart* parts, uint32_t count, uint32_t page, bool hasNext) {
    for (uint32_t i = 0; i < count; ++i) {
        const ActPart& row = parts[i];
        FrameId part = FrameGetChild(screen, row.childId);
        // For page 1 a mask of 0b011 passes, as 3 >> 1 has its lowest bit set. The limit is tested
        // first because shifting a 32-bit value by 32 or more is undefined.
        if (!(page < 32 && (row.pages >> page) & 1)) {
            if (part) FrameShow(part, 0);
            continue;
        }
        if (!part) {
            part = row.create(screen, row.childId, row.name);
            if (!part) continue;
            // Done only at creation; pushing the panel on every call would pile up procedures on
            // the part.
            if (row.panel) ActPushPanel(part);
            if (row.layer) FrameSetLayer(part, row.layer);
        }
        FrameShow(part, 1);
        // A focus already inside the part stays put. Without this test a call set off by typing
        // would pull the player out of the current box.
        if ((row.flags & kActPartFocus) && !FrameContains(part, FrameGetFocus())) FrameSetFocus(part);
        if (row.flags & kActPartNeedsNext) FrameEnable(part, hasNext ? 1 : 0);
    }
}

void ActPartsEnable(FrameId screen, const ActPart* parts, uint32_t count, uint32_t on, bool hasNext) {
    for (uint32_t i = 0; i < count; ++i) {
        const FrameId part = FrameGetChild(screen, parts[i].childId);
        if (!part) continue;
        // With on set and no next page, a next-dependent part gets 0 and the others 1; with on at
        // 0 all get 0. Parts hidden on the current page are switched as well.
        FrameEnable(part, on && (!(parts[i].flags & kActPartNeedsNext) || hasNext) ? 1 : 0);
    }
}

int32_t ActPagedScreenGetPage(FrameId screen, FrameProc proc) {
    int32_t page = -1;
    // The procedure is tested because message 70 has other meanings elsewhere: an e-mail page
    // would write its 330-byte record through this pointer to a 4-byte integer.
    if (screen && FrameHasProc(screen, proc)) FrameSend(screen, kActMsgPage, 0, reinterpret_cast<intptr_t>(&page));
    return page;
}
