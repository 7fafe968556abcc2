// BkScroll: see BkScroll.h.
#include "Ui/Book/BkScroll.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/RtlMath.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Book/BkArt.h"
#include "Ui/Book/BkButton.h"
#include "Ui/Book/BkMain.h"
#include "Ui/Book/BkPages.h"
#include "Ui/Book/BkSpread.h"
#include "Ui/Book/BkTest.h"
#include "Ui/Book/BkText.h"
#include "Ui/Book/BkUtil.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/UiSpring.h"

#include <algorithm>

namespace {

// The 490 by 512 sizes below have to agree: OnSizeQuery answers with these two values, and the
// edge picture in OnCreate is scaled to 128 by 450, which is a quarter of 512 and 490 less the 20
// that Geometry leaves above and below the sheet.
constexpr float kWidth = 512;
constexpr float kHeight = 490;
constexpr uint32_t kTextNothingOffered = 72194;
constexpr uint32_t kTextTakeOut = 69950;
constexpr uint32_t kTextContents = 71972;
constexpr uint32_t kTextHint = 77603;
constexpr uint32_t kCursorAccepted = 9075;
constexpr uint32_t kCursorRefused = 8957;
constexpr uint32_t kCursorDrag = 89820;
// Private controls by which BkScrollGetState and BkScrollUpdate reach the instance behind a frame.
// kMsgState answers with an address, and kMsgUpdate takes the address of a float, which must not
// be null.
constexpr uint32_t kMsgState = 0x7F000021;
constexpr uint32_t kMsgUpdate = 0x7F000022;

// Index notifications to the scroll.
enum : uint32_t {
    kIndexAskOffered = 9, // wparam: int32_t* out word
    kIndexTakenBack = 10,
};

FrameRect ClientRect(const FrameLayoutRecord* r) { return FrameRect{0, 0, r->clientWidth, r->clientHeight}; }

void Place(FrameId frame, uint32_t childId, uint32_t flags, FrameRect* rect, FramePlaceLimits* limits = nullptr) {
    // A hidden child is skipped and the rectangle stays as it was, so the children placed after it
    // move up into its room. For the same reason, showing or hiding a child needs a new layout.
    if (const FrameId child = FrameGetChild(frame, childId); child && FrameIsShown(child))
        FramePlace(child, flags, rect, limits);
}

void ShowChild(FrameId frame, uint32_t childId, bool on) {
    if (const FrameId child = FrameGetChild(frame, childId)) FrameShow(child, on ? 1 : 0);
}

void NoMouse(FrameId frame) {
    // A null frame is ignored, so the result of FrameCreate or CtlViewGetContent can be passed
    // straight in.
    if (frame) FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
}

// The item a kind-5 drag carries (its payload's first word).
uint32_t DraggedItem(const FrameDragMsg* d) {
    // 0 stands for no item: a null message, another kind of drag or a missing payload. Callers
    // test for it before they compare with offeredItem, where none is -1.
    return d && d->kind == kBkDragItem && d->payload ? *static_cast<const uint32_t*>(d->payload) : 0;
}

// Asks the parent for the offered item (-1 none); `preset` is the out word's value before.
int32_t AskOffered(FrameId frame, uint32_t code, int32_t preset) {
    // The answer comes back through the address of this local, so it has to be written before
    // FrameNotify returns. If nobody writes it, the caller gets its own preset back.
    int32_t out = preset;
    FrameNotify(frame, code, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

// ---- The scroll ---------------------------------------------------------------------------

class CBookScrollFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        // The art is loaded before any child is made, because the edge picture further down is
        // fetched from it in this same call.
        BkArtLoad(1);
        if (const FrameId close = FrameCreate(m_frame, kBkButtonStyleClose, kBkScrollChildClose, &BookButtonProc, 0,
                                              nullptr))
            FrameSetLayer(close, 2);
        if (const FrameId model = FrameCreate(m_frame, 0x140, kBkScrollChildModel, &Ctl3dModelProc, 0, nullptr)) {
            FrameSetLayer(model, 3);
            CtlSendVec70(model, 0, 39.5f, 0);
            const uint8_t white[3] = {255, 255, 255};
            CtlSendLight71(model, white, 0.1f, Vector3{1.0f, -1.0f, -1.0f}, white, 0.75f);
            CtlSendName73(model, UiFileName(kBkScrollModelFile));
        }
        if (const FrameId index = BkContentHostCreate(m_frame, kBkScrollChildIndex, &BookScrollIndexProc)) {
            // Both sheets start hidden and share layer 0. kBkMsgOpened picks the one to show, and
            // from then on Update swaps them, so they are not shown together.
            FrameShow(index, 0);
            FrameSetLayer(index, 0);
        }
        if (const FrameId page = BkContentHostCreate(m_frame, kBkScrollChildPage, &BookScrollPageProc)) {
            FrameShow(page, 0);
            FrameSetLayer(page, 0);
        }
        if (const FrameId edge = FrameCreate(m_frame, 0, kBkScrollChildEdge, &CtlImgProc, 0, nullptr)) {
            FrameSetLayer(edge, 1);
            float size[2];
            BkArtGetSize(kBkArtScrollEdge, size);
            const HGrMaterial m = BkArtGet(kBkArtScrollEdge);
            if (m != HGrMaterial::None && size[0] > 0 && size[1] > 0) {
                // The scale stretches the art to the size the edge has when fully unrolled, 128 by
                // 450. Art of 64 by 450, for example, gets the factors 2 and 1. The test above
                // keeps a zero size out of the division.
                const float scale[2] = {128 / size[0], 450 / size[1]}, origin[2] = {0, 0};
                CtlImgSetImage(edge, m, scale, origin, size);
            }
            // A handle from BkArtGet is closed by whoever fetched it, also when the size was
            // unusable and no image was set.
            if (m != HGrMaterial::None) GrMaterialClose(m);
        }
        FrameSubscribe(m_frame, kFrameMsgTimeTick);
        // This one arrives as a control message and is handled in OnControl, unlike the time tick,
        // which goes to OnMessage.
        FrameSubscribe(m_frame, kBkMsgItemLeft);
        FrameSetMouseFlags(m_frame, 8, 0);
        FrameFadeAlpha(m_frame, 4, 0, 1, 0.5f);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(a);
        switch (code) {
        case kFrameMsgTimeTick: {
            const auto* f = reinterpret_cast<const float*>(a);
            Update(f ? f[0] : 0.0f);
            break;
        }
        case kFrameMsgDragOver:
            // In this message result carries the address of an answer word. The slot's drag-move
            // and drag-end handlers read the same member as a plain yes or no.
            if (d && d->result) *reinterpret_cast<int32_t*>(d->result) = Accepts(d) ? 3 : 0;
            break;
        case kFrameMsgDrop: {
            const uint32_t item = DraggedItem(d);
            // A drop only puts the item on offer and lists its page. Nothing goes into the book
            // until a row's button is pressed, which comes through Notify as an index
            // notification.
            if (item && int32_t(item) != s.offeredItem && BkUtilPageOfItem(item) != -1) {
                s.offeredItem = int32_t(item);
                IndexRefresh();
            }
            break;
        }
        case kFrameMsgChildNotify: Notify(reinterpret_cast<const FrameNotifyRecord*>(a)); break;
        default: break;
        }
    }
    // A drop is taken only while the scroll holds no page, and only a missing page of this book
    // that is not on offer already.
    bool Accepts(const FrameDragMsg* d) const {
        const BkContext* c = BkContextGet();
        const uint32_t item = DraggedItem(d);
        if (!item || c->pageMask != 0 || int32_t(item) == s.offeredItem) return false;
        const int32_t page = BkUtilPageOfItem(item);
        return page != -1 && !BkUtilIsPagePresent(uint32_t(page));
    }
    void Notify(const FrameNotifyRecord* n) {
        if (!n) return;
        switch (n->childId) {
        case kBkScrollChildClose:
            if (n->code == 6) FrameNotify(m_frame, kBkNotifyClose, 0, 0);
            break;
        case kBkScrollChildIndex:
            // Both row actions, insert and turn, mean insert here, with the page number in wparam.
            // SetPage runs after the notification so that the wanted page stands even if the
            // parent sends kBkMsgReloaded while handling it: with pageMask still 0, that would set
            // shownPage to 0.
            if (n->code == 6 || n->code == 7) {
                RollUp();
                FrameNotify(m_frame, kBkNotifyInsert, n->wparam, 0);
                SetPage(uint32_t(n->wparam));
            } else if (n->code == kIndexAskOffered) {
                // The end of the slot's question: it went from the slot to the index as 7 and from
                // there to here as 9, and the item is written straight into the asker's word.
                if (auto* out = reinterpret_cast<int32_t*>(n->wparam)) *out = s.offeredItem;
            } else if (n->code == kIndexTakenBack) {
                s.offeredItem = -1;
            }
            break;
        case kBkScrollChildPage:
            // 9 from the page sheet means take out, while 9 from the index is kIndexAskOffered;
            // only childId tells them apart. The order matters: the parent is told shownPage
            // before SetPage clears it, and offeredItem is reset before SetPage(0) makes the index
            // ask for it.
            if (n->code == 9) {
                RollUp();
                FrameNotify(m_frame, kBkNotifyTakeOut, s.shownPage, 0);
                s.offeredItem = -1;
                SetPage(0);
            }
            break;
        default: break;
        }
    }
    void OnLayout(const FrameLayoutRecord* r) {
        const float w = r->clientWidth;
        FrameRect rect = ClientRect(r);
        FramePlaceLimits limits{1, w * 0.5f, 0, 0, 0, 0, 0};
        Place(m_frame, kBkScrollChildModel, 196, &rect, &limits);
        if (const FrameId edge = FrameGetChild(m_frame, kBkScrollChildEdge)) FrameSetPos(edge, FramePoint{w * 0.25f, 20});
        // The edge's size, the sheet and the close button depend on openAmount, so their placing
        // is left to Geometry. Calling it here keeps them right after a layout that no tick
        // follows.
        Geometry();
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{kWidth, kHeight};
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t) {
        switch (msg->code) {
        case kBkMsgOpened: {
            const BkContext* c = BkContextGet();
            // Page n belongs to bit n - 1, and 0 means no page. With a pageMask of 4 the highest
            // bit is 2, so page 3 is shown. The sheets are switched at once here, without rolling
            // up first.
            s.shownPage = c->pageMask ? MathBitHigh(c->pageMask) + 1 : 0;
            Show();
            ShowChild(m_frame, kBkScrollChildPage, c->pageMask != 0);
            ShowChild(m_frame, kBkScrollChildIndex, c->pageMask == 0);
            break;
        }
        // Only the contents are renewed. Which sheet is visible stays as it is until Update swaps
        // them on a rolled-up scroll.
        case kBkMsgReloaded: Show(); break;
        case kBkMsgRefresh: IndexRefresh(); break;
        case kBkMsgItemLeft:
            // The second word of the message is the item that left. An insert does not clear the
            // offer itself, so this is where the offer ends once the inserted item is gone.
            if (const auto* words = reinterpret_cast<const uint32_t*>(a); words && int32_t(words[1]) == s.offeredItem) {
                s.offeredItem = -1;
                IndexRefresh();
            }
            break;
        // The caller gets the live state, not a copy, so the pointer is good only as long as this
        // instance exists.
        case kMsgState: return reinterpret_cast<intptr_t>(&s);
        case kMsgUpdate: Update(*reinterpret_cast<const float*>(a)); break;
        default: break;
        }
        return 0;
    }

    // With an empty mask shownPage falls back to 0. That also reopens the scroll after an insert
    // that did not happen: a reload with pageMask still 0 makes the two agree again, which Update
    // is waiting for.
    void Show() { SetPage(BkContextGet()->pageMask ? s.shownPage : 0); }
    void SetPage(uint32_t n) {
        s.shownPage = n;
        if (n == 0) {
            IndexRefresh();
            return;
        }
        if (const FrameId page = FrameGetChild(m_frame, kBkScrollChildPage)) FrameSend(page, kBkMsgRefresh, n, 0);
    }
    void IndexRefresh() {
        // The range lives on the stack, so the index has to use it within the call. Its Show keeps
        // nothing but the side word.
        const BkContentsRange range{1, 9, 1};
        if (const FrameId index = FrameGetChild(m_frame, kBkScrollChildIndex))
            FrameSend(index, kBkMsgRefresh, reinterpret_cast<intptr_t>(&range), 0);
    }
    void RollUp() {
        // The first half of a change of sheet. The spring is sent towards 0 and phase 0 lets
        // Update open the scroll again later. Until then the index is disabled and the page is
        // sent 73 with 0, so a second press on a row can't raise the same insert twice.
        if (const FrameId model = FrameGetChild(m_frame, kBkScrollChildModel)) CtlSendPair74(model, 4, kBkScrollRollSequence);
        s.openTarget = 0;
        s.phase = 0;
        if (const FrameId page = FrameGetChild(m_frame, kBkScrollChildPage)) FrameSend(page, 73, 0, 0);
        if (const FrameId index = FrameGetChild(m_frame, kBkScrollChildIndex)) FrameEnable(index, 0);
    }
    void Update(float dt) {
        // The spring works on a copy, so position and speed are written back for the next step.
        // This happens even without a book context; only the reopening and the geometry need one.
        UiSpring spring{s.smoothTime, s.openAmount, s.openTarget, s.openSpeed};
        UiSpringStep(&spring, dt);
        s.openAmount = spring.current;
        s.openSpeed = spring.velocity;
        const BkContext* c = BkContextFind();
        if (!c) return;
        // The scroll stays rolled up until the book has caught up with the request. After
        // inserting page 3, shownPage is 3 while pageMask may still be 0, which is no match; once
        // the mask has a bit set, the sheet with the page can unroll.
        const bool match = (s.shownPage != 0) == (c->pageMask != 0);
        // The sheets are swapped while the scroll is nearly shut, at 0.1 with about 13 percent of
        // the sheet's width showing, so the change is hardly seen. Phase 1 keeps this from running
        // again if the leftover closing speed carries openAmount back under 0.1.
        if (s.phase == 0 && s.openAmount < 0.1f && match) {
            s.openTarget = 1;
            s.openAmount = 0.1f;
            s.phase = 1;
            ShowChild(m_frame, kBkScrollChildIndex, c->pageMask == 0);
            ShowChild(m_frame, kBkScrollChildPage, c->pageMask != 0);
            if (const FrameId page = FrameGetChild(m_frame, kBkScrollChildPage)) FrameSend(page, 73, 1, 0);
            if (const FrameId index = FrameGetChild(m_frame, kBkScrollChildIndex)) FrameEnable(index, 1);
        }
        Geometry();
    }
    void Geometry() {
        const FrameSize size = FrameCalcSize(m_frame, FrameSize{0, 0});
        const float w = size.w, h = size.h, k = 0.75f * w;
        // Opening has two stages. Up to 0.75 only the sheet widens, with z going from 0 to 1; in
        // the last quarter r goes from 0 to 1 and the edge unrolls. At 0.375 z is 0.5 and r is 0;
        // at 0.875 z is 1, r is 0.5 and roll is an eighth of the width.
        const float r = std::max(0.0f, (s.openAmount - 0.75f) * 4);
        const float roll = r * w * 0.25f;
        if (const FrameId edge = FrameGetChild(m_frame, kBkScrollChildEdge)) {
            // Below r 0.1, which is an openAmount of 0.775, the edge would be a sliver, so it is
            // hidden and keeps its last size.
            if (r >= 0.1f) {
                FrameSetSize(edge, FrameSize{roll, h - 40});
                FrameSetScrollOffset(edge, FramePoint{-(1 - s.openAmount) * w * 0.25f, 0});
            }
            FrameShow(edge, r >= 0.1f ? 1 : 0);
        }
        FrameId sheet = FrameGetChild(m_frame, kBkScrollChildIndex);
        // The index is moved when it is visible, otherwise the page. The hidden sheet is left
        // alone and gets its rectangle on the first Geometry after the swap.
        if (!sheet || !FrameIsShown(sheet)) sheet = FrameGetChild(m_frame, kBkScrollChildPage);
        const float z = s.openAmount > 0.75f ? 1.0f : s.openAmount * 1.3333334f;
        const float x = w * 0.25f + roll - 0.5f, width = z * k;
        if (sheet) {
            FrameSetRect(sheet, FramePoint{x, 20}, FrameSize{width, h - 40});
            // The contents are shifted by the part of the full width that is still rolled up, so
            // the offset reaches 0 when z reaches 1.
            FrameSetScrollOffset(sheet, FramePoint{-(1 - z) * k, 0});
        }
        if (const FrameId close = FrameGetChild(m_frame, kBkScrollChildClose))
            FrameSetPos(close, FramePoint{x + width - 139, 400});
    }

    // All that the scroll remembers between messages. An offeredItem of -1 means nothing is on
    // offer, and the index and its slot ask for it here instead of keeping copies.
    BkScrollState s{1, -1, 0, 1.0f, 1.0f, 1.0f, 0};
};

// ---- The sheet with one page ----------------------------------------------------------------

class CBookScrollPage : public CCtlInstance {
public:
    // The page background is the base of this control. Controls not handled here must therefore go
    // on to FrameDefaultProc, as the 71 sent from OnCreate does.
    static void Traits(FrameProcTraits* t) { UsePageBackBase(t); }
    void OnCreate(intptr_t) {
        FrameCreate(m_frame, 0x20100, kBkScrollPageChildTakeOut, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextTakeOut)), nullptr);
        FrameCreate(m_frame, 0x1100, kBkScrollPageChildRule, &UiSeparatorProc, 0, nullptr);
        const CtlFrameDef content{0, &BkMarkupTextProc, 0};
        FrameCreate(m_frame, 0x20100, kBkScrollPageChildText, &BkScrollViewProc, reinterpret_cast<intptr_t>(&content),
                    nullptr);
        FrameCreate(m_frame, 0x100, kBkScrollPageChildCaption, &BkTextStyle13Proc, 0, nullptr);
        FrameSend(m_frame, 71, 1, 0);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
        // The button's 6 is raised again as 9, the code by which the scroll knows a take-out from
        // this sheet.
        if (n && n->childId == kBkScrollPageChildTakeOut && n->code == 6) FrameNotify(m_frame, 9, 0, 0);
    }
    void OnLayout(const FrameLayoutRecord* r) {
        FrameRect rect = ClientRect(r);
        Place(m_frame, kBkScrollPageChildCaption, 304, &rect);
        Place(m_frame, kBkScrollPageChildRule, 304, &rect);
        FrameRectInset(kFrameAlignUpper, &rect, FrameGetFontHeight(m_frame));
        Place(m_frame, kBkScrollPageChildTakeOut, 259, &rect);
        Place(m_frame, kBkScrollPageChildText, 48, &rect);
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t b) {
        // Sent by the scroll: 0 when it rolls up, 1 when it opens again.
        if (msg->code == 73) return EnableChildZero(m_frame, uint32_t(a));
        if (msg->code != kBkMsgRefresh) return FrameDefaultProc(msg, a, b); // the background's side
        BookPageInfo info{};
        BkUtilGetPageInfo(uint32_t(a), &info);
        if (const FrameId view = FrameGetChild(m_frame, kBkScrollPageChildText)) {
            // A page without a body hides the view, so the text of the page shown before can't
            // remain on screen. The caption below is treated the same way.
            FrameShow(view, info.body ? 1 : 0);
            if (info.body)
                if (const FrameId text = CtlViewGetContent(view)) CtlTextMlSetText(text, info.body);
        }
        const wchar_t* caption = BookPageCaption(&info);
        ShowChild(m_frame, kBkScrollPageChildCaption, caption != nullptr);
        if (caption)
            if (const FrameId c = FrameGetChild(m_frame, kBkScrollPageChildCaption)) CtlTextSetText(c, caption);
        return 0;
    }
};

// ---- The index ----------------------------------------------------------------------------

class CBookScrollIndex : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* t) { UsePageBackBase(t); }
    void OnCreate(intptr_t) {
        if (const FrameId note = FrameCreate(m_frame, 0, kBkScrollIndexChildNote, &BkMarkupTextProc, 0, nullptr))
            CtlTextMlSetText(note, TextEncode(kTextNothingOffered));
        FrameCreate(m_frame, 0x1100, kBkScrollIndexChildRule, &UiSeparatorProc, 0, nullptr);
        FrameCreate(m_frame, 0x100, kBkScrollIndexChildSlot, &BookIndexSlotProc, 0, nullptr);
        const CtlFrameDef content{0, &CtlFrameListProc, 0};
        if (const FrameId view = FrameCreate(m_frame, 0x20100, kBkScrollIndexChildRows, &BkScrollViewProc,
                                             reinterpret_cast<intptr_t>(&content), nullptr)) {
            NoMouse(view);
            NoMouse(CtlViewGetContent(view));
        }
        if (const FrameId heading = FrameCreate(m_frame, 0x100, kBkScrollIndexChildHeading, &BkTextStyle14Proc, 0, nullptr))
            CtlTextSetText(heading, TextEncode(kTextContents));
        if (const FrameId hint = FrameCreate(m_frame, 0x100, kBkScrollIndexChildHint, &BkMarkupTextProc, 0, nullptr))
            CtlTextMlSetText(hint, TextEncode(kTextHint));
        NoMouse(m_frame);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
        if (!n) return;
        if (n->childId == kBkScrollIndexChildSlot) {
            if (n->code == 7) {
                // The slot's question is passed on with the slot's own preset. If the scroll does
                // not answer, the slot still gets back the -1 it started with.
                if (auto* out = reinterpret_cast<int32_t*>(n->wparam)) *out = AskOffered(m_frame, kIndexAskOffered, *out);
            } else if (n->code == 6) {
                FrameNotify(m_frame, kIndexTakenBack, 0, 0);
            }
        } else if (n->childId == kBkScrollIndexChildRows) {
            BkForwardRowNotify(m_frame, a);
        }
    }
    void OnLayout(const FrameLayoutRecord* r) {
        FrameRect rect = ClientRect(r);
        const float half = FrameGetFontHeight(m_frame) / 2;
        Place(m_frame, kBkScrollIndexChildHeading, 304, &rect);
        Place(m_frame, kBkScrollIndexChildRule, 304, &rect);
        FrameRectInset(kFrameAlignUpper, &rect, half);
        Place(m_frame, kBkScrollIndexChildSlot, 274, &rect);
        FrameRectInset(kFrameAlignUpper, &rect, half);
        // These insets narrow only what follows, the note, the hint and the rows. The heading, the
        // rule and the slot have already been placed in the wider rectangle.
        FrameRectInset(kFrameAlignLower, &rect, 32);
        FrameRectInset(kFrameAlignLeft, &rect, 20);
        FrameRectInset(kFrameAlignRight, &rect, 10);
        Place(m_frame, kBkScrollIndexChildNote, 304, &rect);
        FrameRectInset(kFrameAlignUpper, &rect, half);
        Place(m_frame, kBkScrollIndexChildHint, 276, &rect);
        FrameRectInset(kFrameAlignUpper, &rect, half);
        Place(m_frame, kBkScrollIndexChildRows, 48, &rect);
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t b) {
        if (msg->code != kBkMsgRefresh) return FrameDefaultProc(msg, a, b); // the background's side
        if (const auto* range = reinterpret_cast<const BkContentsRange*>(a)) Show(*range);
        return 0;
    }

    void Show(const BkContentsRange& range) {
        sideWord = range.side;
        const FrameId rows = BkRowsOf(m_frame, kBkScrollIndexChildRows);
        if (rows) FrameSend(rows, 70, 0, 0);
        // The preset 0 means that nobody answered, which differs from the scroll's -1 for nothing
        // offered. With 0 the tests below list the pages without looking for an item; with -1 they
        // list none.
        const int32_t offered = AskOffered(m_frame, kIndexAskOffered, 0);
        const BkContext* c = BkContextGet();
        // Unlike the tome's contents page, which shows the cover for an empty range, the index
        // logs it and leaves its picture, note and heading as they were.
        if (range.first >= range.last) {
            LogPrintfA(LogProblem, "Book: an empty index range %u-%u\n", unsigned(range.first), unsigned(range.last));
            return;
        }
        const uint32_t d0 = std::min(range.first, c->pageCount), d1 = std::min(range.last + 1, c->pageCount);
        // Ends up as the last page listed. If none is, it stays at the start of the range, so the
        // slot still has a page to picture when nothing is offered.
        uint32_t shown = d0;
        for (uint32_t d = d0; d < d1; ++d) {
            const ConstItemBookPage* rec = BkUtilGetPageRecord(d);
            bool listed = false;
            if (rec && rec->itemKey != kConstItemBookNoKey && ItemCliHasInventory()) {
                uint32_t item = 0;
                // Several copies of one page may be carried, so each find is passed back in to get
                // the next, until the offered item turns up or the search gives 0. If copies 20
                // and 35 are carried and 35 is offered, the second round finds it and the page is
                // listed. The guard ends a search that never gives 0.
                for (int guard = 0; guard < 1000; ++guard) {
                    item = ItemCliFindCarriedItemByKindCode(rec->itemKey, item);
                    if (!item || int32_t(item) == offered) break;
                }
                listed = item ? int32_t(item) == offered : offered == 0;
            } else {
                listed = offered == 0;
            }
            if (!listed) continue;
            shown = d;
            FrameId row = BkRowOf(rows, d);
            if (!row && rows) row = CtlFrameListAddFrame(rows, 0, d, &BookIndexRowProc, 0);
            if (row) FrameSend(row, 70, d, 0);
        }
        if (const FrameId slot = FrameGetChild(m_frame, kBkScrollIndexChildSlot)) FrameSend(slot, 70, shown, 0);
        const FrameId note = FrameGetChild(m_frame, kBkScrollIndexChildNote);
        if (offered == -1) {
            if (note) CtlTextMlSetText(note, TextEncode(kTextNothingOffered));
            ShowChild(m_frame, kBkScrollIndexChildNote, true);
            ShowChild(m_frame, kBkScrollIndexChildHint, false);
        } else {
            // The offered page's note, when the server sent one.
            BookPageInfo info{};
            BkUtilGetPageInfo(shown, &info);
            // An offered page without a note leaves the old text in place, which does no harm
            // because the next line hides the child.
            if (note && info.note) CtlTextMlSetText(note, info.note);
            ShowChild(m_frame, kBkScrollIndexChildNote, info.note != nullptr);
            ShowChild(m_frame, kBkScrollIndexChildHint, true);
        }
        FrameSend(m_frame, 71, sideWord, 0);
        if (const FrameId heading = FrameGetChild(m_frame, kBkScrollIndexChildHeading))
            CtlTextSetText(heading, BkUtilGetBookName());
        // The note and the hint may have been shown or hidden above, and OnLayout gives room only
        // to children that are shown.
        FrameInvalidateLayout(m_frame);
    }

    uint32_t sideWord = 2;
};

// ---- The index's picture ------------------------------------------------------------------

class CBookIndexSlot : public CCtlInstance {
public:
    void OnCreate(intptr_t) { NoMouse(FrameCreate(m_frame, 0x100, 0, &BookIconProc, 0, nullptr)); }
    void OnMessage(uint32_t code, intptr_t a) {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(a);
        const auto* d = reinterpret_cast<const FrameDragMsg*>(a);
        switch (code) {
        case kFrameMsgDrawContent: Draw(reinterpret_cast<const FrameDrawRecord*>(a)); break;
        case kFrameMsgMouseDown:
            // A press arms the slot only when an item is on offer, so an empty slot can't start a
            // drag.
            if (m && m->button == 0 && AskOffered(m_frame, 7, -1) != -1) {
                pressX = m->x;
                pressY = m->y;
                armed = 1;
            }
            break;
        case kFrameMsgMouseMove:
            if (m && armed) {
                const float dx = m->x - pressX, dy = m->y - pressY;
                // The pointer has to move 3 units before a press becomes a drag, compared as
                // squares to save the root. A move of 2 and 2 gives 8 and is still a click; 3 and
                // 0 gives 9 and starts the drag.
                if (dx * dx + dy * dy >= 9) BeginDrag();
            }
            break;
        case kFrameMsgMouseUp:
            if (m && m->button == 0) armed = 0;
            break;
        case kFrameMsgDragEnd:
            // The offer is taken back only if some target accepted the item. The scroll refuses
            // the item already on offer, so letting go over the scroll itself leaves the offer
            // standing. The drag image and cursors are removed in either case.
            if (d && d->result) FrameNotify(m_frame, 6, 0, 0);
            FrameDragImageDestroy();
            FrameCursorClear(m_frame);
            break;
        case kFrameMsgDragMove:
            if (d && d->kind == kBkDragItem) {
                const int32_t hot[2] = {0, 0};
                if (d->result) {
                    FrameCursorAdd(m_frame, UiFileName(kCursorAccepted), hot);
                } else {
                    FrameCursorAdd(m_frame, UiFileName(kCursorRefused), hot);
                    FrameCursorRemove(m_frame, UiFileName(kCursorDrag));
                }
            }
            break;
        default: break;
        }
    }
    void BeginDrag() {
        // Disarmed first, so further mouse moves don't begin a second drag. The item is then asked
        // for again, because it may have left since the press.
        armed = 0;
        const int32_t item = AskOffered(m_frame, 7, -1);
        if (item == -1) return;
        // Kept in a member because its address is the drag's payload, which DraggedItem reads on
        // the receiving side after this call has returned.
        dragged = uint32_t(item);
        const uint32_t image[4] = {10, 0, dragged, 0};
        // The grip point 19.5, 24 is the middle of the 39 by 48 image.
        FrameDragImageCreate(0, &GmCtlItemImageProc, reinterpret_cast<intptr_t>(image), FrameSize{39, 48},
                             FramePoint{19.5f, 24});
        FrameDragBegin(m_frame, 0, 0, kBkDragItem, &dragged, sizeof(dragged));
    }
    void Draw(const FrameDrawRecord* rec) {
        if (!rec || !(rec->layerMask & 1) || !BkArtIsLoaded()) return;
        const HGrMaterial m = BkArtGet(kBkArtIndexSlot);
        if (m == HGrMaterial::None) return;
        FrameAddImage(m_frame, rec->frame, m, FramePoint{0, 0}, FramePoint{1, 1}, 0, nullptr);
        // The material is fetched and closed within each draw, so the slot holds no handle between
        // frames.
        GrMaterialClose(m);
    }
    void OnLayout(const FrameLayoutRecord* r) {
        FrameRect rect = ClientRect(r);
        FramePlaceLimits limits{9, 52, 64, 0, 0, 0, 0};
        Place(m_frame, 0, 2, &rect, &limits);
    }
    void OnSizeQuery(FrameSizeQuery* q) { AnswerSize64(reinterpret_cast<intptr_t>(q)); }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t) {
        if (msg->code != 70) return 0;
        BookPageInfo info{};
        BkUtilGetPageInfo(uint32_t(a), &info);
        const FrameId icon = FrameGetChild(m_frame, 0);
        const ConstItemBookPage* rec = info.record;
        if (!rec || !rec->pictureFile) {
            // A page without a picture shows no icon.
            LogPrintfA(LogProblem, "Book: page %u of the scroll has no picture\n", unsigned(a));
            if (icon) FrameShow(icon, 0);
            return 0;
        }
        const int32_t offered = AskOffered(m_frame, 7, -1);
        // Dimmed when the page is neither in the book nor on offer. With nothing offered and page
        // 1 missing, page 1's picture appears with the whole slot at half alpha, as a sign of what
        // could go there.
        const bool dim = !info.present && offered == -1;
        const BookIconImage image{(rec->flags & 1) ? 0u : 1u, rec->pictureFile, 0, dim ? 1u : 0u};
        if (icon) {
            FrameShow(icon, 1);
            FrameSend(icon, 70, reinterpret_cast<intptr_t>(&image), 0);
        }
        FrameSetAlpha(m_frame, dim ? 0.5f : 1.0f);
        return 0;
    }

    float pressX = 0, pressY = 0;
    uint32_t armed = 0;
    uint32_t dragged = 0;
};

} // namespace

intptr_t BookScrollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookScrollFrame>(msg, wparam, lparam);
}

intptr_t BookScrollIndexProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookScrollIndex>(msg, wparam, lparam);
}

intptr_t BookScrollPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookScrollPage>(msg, wparam, lparam);
}

intptr_t BookIndexSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookIndexSlot>(msg, wparam, lparam);
}

const BkScrollState* BkScrollGetState(FrameId scroll) {
    // Another kind of frame might answer kMsgState with some other value, which would then be read
    // as a BkScrollState. Testing the proc first rules that out and gives null instead.
    if (!scroll || !FrameHasProc(scroll, &BookScrollProc)) return nullptr;
    return reinterpret_cast<const BkScrollState*>(FrameSend(scroll, kMsgState, 0, 0));
}

void BkScrollUpdate(FrameId scroll, float dt) {
    // Steps the same spring as the time tick, so time passed in here comes on top of the ticks. dt
    // is sent by address and read during the call.
    if (scroll && FrameHasProc(scroll, &BookScrollProc)) FrameSend(scroll, kMsgUpdate, reinterpret_cast<intptr_t>(&dt), 0);
}
