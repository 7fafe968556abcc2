// BkLetter: see BkLetter.h.
#include "Ui/Book/BkLetter.h"

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrMat.h"
#include "Ui/Book/BkArt.h"
#include "Ui/Book/BkButton.h"
#include "Ui/Book/BkMain.h"
#include "Ui/Book/BkText.h"
#include "Ui/Book/BkUtil.h"

namespace {

// Builds the letter from two nested frames. The outer one loads the art, creates and places the
// close button and the page, and turns the opened and reloaded messages into a refresh for page 1.
// The page paints the sheet as its content and holds a scroll view, whose text each refresh
// replaces. Until the art is loaded the page paints nothing.
constexpr float kWidth = 400;
constexpr float kHeight = 500;

class CBookLetterFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        // Loaded before the children are created, so that the page finds the art when it draws.
        BkArtLoad(3);
        if (const FrameId close = FrameCreate(m_frame, kBkButtonStyleClose, kBkLetterChildClose, &BookButtonProc, 0, nullptr))
            FrameSetLayer(close, 0);
        if (const FrameId page = FrameCreate(m_frame, 0, kBkLetterChildPage, &BookLetterPageProc, 0, nullptr))
            FrameSetLayer(page, 1);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        // The button's click goes up as notification 6, which the book window reads as
        // kBkNotifyClose.
        if (code == 46) ForwardChildZeroClick(m_frame, a);
    }
    void OnLayout(const FrameLayoutRecord* r) {
        if (const FrameId close = FrameGetChild(m_frame, kBkLetterChildClose))
            FrameSetPos(close, FramePoint{391, 450});
        if (const FrameId page = FrameGetChild(m_frame, kBkLetterChildPage))
            FrameSetRect(page, FramePoint{0, 0}, FrameSize{r->clientWidth, r->clientHeight});
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        // The room offered is ignored: the sheet has a fixed size.
        if (q->answer) *q->answer = FrameSize{kWidth, kHeight};
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t, intptr_t) {
        // The letter is page 1, present or not.
        if (msg->code == kBkMsgOpened || msg->code == kBkMsgReloaded)
            if (const FrameId page = FrameGetChild(m_frame, kBkLetterChildPage)) FrameSend(page, kBkMsgRefresh, 1, 0);
        return 0;
    }
};

class CBookLetterPage : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        // This record is a local, so the view has to take the content procedure from it while
        // FrameCreate runs.
        const CtlFrameDef content{0, &BkMarkupTextProc, 0};
        FrameCreate(m_frame, 0x20100, kBkLetterPageChildView, &BkScrollViewProc, reinterpret_cast<intptr_t>(&content),
                    nullptr);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(a);
        // The code is tested before the record is read, since other messages may pass something
        // else in the argument.
        if (code != kFrameMsgDrawContent || !rec || !(rec->layerMask & 1) || !BkArtIsLoaded()) return;
        float size[2];
        BkArtGetSize(kBkArtLetter, size);
        const HGrMaterial m = BkArtGet(kBkArtLetter);
        if (m == HGrMaterial::None) return;
        // The last point is the sheet's size over the art's: art of 800 x 1000 would give 0.5 and
        // 0.5.
        FrameAddImage(m_frame, rec->frame, m, FramePoint{0, 0}, FramePoint{kWidth / size[0], kHeight / size[1]}, 0,
                      nullptr);
        // The handle from BkArtGet is closed after each draw; the early return above has none to
        // close.
        GrMaterialClose(m);
    }
    void OnLayout(const FrameLayoutRecord* r) {
        const FrameId view = FrameGetChild(m_frame, kBkLetterPageChildView);
        if (!view) return;
        // The text keeps 30 units clear at the sides and 80 at top and bottom, so a 400 x 500
        // client area leaves 340 x 340.
        FrameRect rect{0, 0, r->clientWidth, r->clientHeight};
        FrameRectInset(kFrameAlignLeft | kFrameAlignRight, &rect, 30);
        FrameRectInset(kFrameAlignLower | kFrameAlignUpper, &rect, 80);
        FramePlace(view, 48, &rect, nullptr);
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t) {
        if (msg->code != kBkMsgRefresh) return 0;
        page = int32_t(a);
        const FrameId view = FrameGetChild(m_frame, kBkLetterPageChildView);
        if (!view) return 0;
        BookPageInfo info{};
        BkUtilGetPageInfo(uint32_t(page), &info);
        // Without a body the view is hidden and keeps its old text unseen, until a refresh brings
        // a new one.
        FrameShow(view, info.body ? 1 : 0);
        if (!info.body) return 0;
        if (const FrameId text = CtlViewGetContent(view)) CtlTextMlSetText(text, info.body);
        return 0;
    }

    int32_t page = -1;
};

} // namespace

intptr_t BookLetterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookLetterFrame>(msg, wparam, lparam);
}

intptr_t BookLetterPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookLetterPage>(msg, wparam, lparam);
}
