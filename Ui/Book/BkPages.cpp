// BkPages: see BkPages.h.
#include "Ui/Book/BkPages.h"

#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Book/BkArt.h"
#include "Ui/Book/BkButton.h"
#include "Ui/Book/BkMain.h"
#include "Ui/Book/BkSpread.h"
#include "Ui/Book/BkTest.h"
#include "Ui/Book/BkText.h"
#include "Ui/Book/BkUtil.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSlider.h"

#include <algorithm>
#include <string>

namespace {

// Builds the pages a book presentation shows: a picture page, a text page that can also report its
// page as missing, and a contents page with its rows. Each creates its children once; later
// messages bring a page number or a range of them, from which it reads the page info and BkContext
// and fills, shows or hides the children. Layout hands one rectangle from child to child in a
// fixed order, and hidden children take no part. Clicks travel upwards as notifications, from a
// row through its list to the contents page and its parent.
constexpr uint32_t kTextTakeOut = 69950;
constexpr uint32_t kTextAction = 31437;
constexpr uint32_t kTextInsert = 69948;
constexpr uint32_t kTextMissing = 69949;
constexpr uint32_t kTextPageNumber = 4;
constexpr uint32_t kTextContents = 71972;
constexpr uint32_t kTextLeader = 8;
constexpr uint32_t kTextNone = 100298;
constexpr uint32_t kPageFlagIcon = 2;
constexpr uint32_t kPageFlagTakeOut = 4;
constexpr uint32_t kPageFlagModel = 1;
// These two queries are asked by the helpers at the end. Their numbers lie far from 70 to 72,
// which the same OnControl methods handle.
constexpr uint32_t kMsgHasCorner = 0x7F000010; // the right page's own query
constexpr uint32_t kMsgPage = 0x7F000011;      // the page a page frame or row shows

FrameRect ClientRect(const FrameLayoutRecord* r) { return FrameRect{0, 0, r->clientWidth, r->clientHeight}; }

// Shows or hides a child; true when that changed it.
bool ShowChild(FrameId frame, uint32_t childId, bool on) {
    const FrameId child = FrameGetChild(frame, childId);
    // A missing child counts as unchanged. Callers use the answer to ask for a new layout when
    // visibility really changed.
    if (!child || (FrameIsShown(child) != 0) == on) return false;
    FrameShow(child, on ? 1 : 0);
    return true;
}

bool Shown(FrameId frame, uint32_t childId) {
    const FrameId child = FrameGetChild(frame, childId);
    return child && FrameIsShown(child);
}

void Place(FrameId frame, uint32_t childId, uint32_t flags, FrameRect* rect, FramePlaceLimits* limits = nullptr) {
    // A hidden child is skipped, so the rectangle passes on to the next child with its room still
    // in it.
    if (const FrameId child = FrameGetChild(frame, childId); child && FrameIsShown(child))
        FramePlace(child, flags, rect, limits);
}

void SetText(FrameId frame, uint32_t childId, const wchar_t* text) {
    if (const FrameId child = FrameGetChild(frame, childId)) CtlTextSetText(child, text);
}

FrameId CreateText(FrameId frame, uint32_t style, uint32_t childId, FrameProc proc, const wchar_t* text = nullptr) {
    const FrameId child = FrameCreate(frame, style, childId, proc, 0, nullptr);
    if (child && text) CtlTextSetText(child, text);
    return child;
}

FrameId CreateView(FrameId frame, uint32_t childId, FrameProc content) {
    // The definition lives only as long as this call, so the view has to take the content
    // procedure from it during creation.
    const CtlFrameDef def{0, content, 0};
    return FrameCreate(frame, 0x20100, childId, &BkScrollViewProc, reinterpret_cast<intptr_t>(&def), nullptr);
}

void NoMouse(FrameId frame) {
    // Null is accepted, so the result of a creation can be passed straight in.
    if (frame) FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
}

const wchar_t* PageNumberText(uint32_t n) {
    // Parameters go in as a marker followed by its value, and kTextParamEnd closes the list.
    return TextEncodeParams(kTextPageNumber, uint32_t(kTextParamNum1), n, uint32_t(kTextParamEnd));
}

// ---- Left page ----------------------------------------------------------------------------

class CBookLeftPage : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* t) { UsePageBackBase(t); }
    void OnCreate(intptr_t) {
        FrameCreate(m_frame, 0x20100, kBkLeftChildTakeOut, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextTakeOut)), nullptr);
        FrameCreate(m_frame, 0x20100, kBkLeftChildAction, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextAction)), nullptr);
        FrameCreate(m_frame, 0x1100, kBkLeftChildRule, &UiSeparatorProc, 0, nullptr);
        FrameCreate(m_frame, 0x100, kBkLeftChildPicture, &BookIconProc, 0, nullptr);
        CreateText(m_frame, 0x100, kBkLeftChildName, &BkTextStyle13Proc);
        // Sent to this very frame: OnControl hands it on to the background, for which 71 is the
        // side (0 here, 1 on the right page) and not kBkMsgReloaded.
        FrameSend(m_frame, 71, 0, 0);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgDrawContent) {
            const auto* rec = reinterpret_cast<const FrameDrawRecord*>(a);
            if (rec && (rec->layerMask & 2) && BkArtIsLoaded()) BkArtDrawCorner(m_frame, 1, rec->frame);
        } else if (code == kFrameMsgChildNotify) {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            if (!n || n->code != 6) return;
            // The page number is not sent along. The window's ChildNotify reads one from a
            // take-out notification and refuses 0, so the parent has to add the page it shows.
            if (n->childId == kBkLeftChildTakeOut) FrameNotify(m_frame, kBkNotifyTakeOut, 0, 0);
            else if (n->childId == kBkLeftChildAction) FrameNotify(m_frame, kBkNotifyAction, 0, 0);
        }
    }
    void OnLayout(const FrameLayoutRecord* r) {
        FrameRect rect = ClientRect(r);
        // The order shares out the room: name and rule first, then the two buttons, and the
        // picture gets what is left.
        Place(m_frame, kBkLeftChildName, 304, &rect);
        Place(m_frame, kBkLeftChildRule, 304, &rect);
        FramePlaceLimits button{4, 100, 0, 0, 0, 0, 0};
        Place(m_frame, kBkLeftChildAction, 259, &rect, &button);
        // Set again because Place passes on a writable pointer, so the values may have changed
        // during the first call.
        button = FramePlaceLimits{4, 100, 0, 0, 0, 0, 0};
        Place(m_frame, kBkLeftChildTakeOut, 259, &rect, &button);
        Place(m_frame, kBkLeftChildPicture, 2, &rect);
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t b) {
        if (msg->code == kBkMsgRefresh) Show(uint32_t(a));
        else if (msg->code == kMsgPage) return page;
        else return FrameDefaultProc(msg, a, b); // the background's picture flag and side
        return 0;
    }

    void Show(uint32_t n) {
        page = int32_t(n);
        // Zeroed first, so that a lookup that fills nothing in leaves the page not present and
        // without a record.
        BookPageInfo info{};
        BkUtilGetPageInfo(n, &info);
        SetText(m_frame, kBkLeftChildName, BkUtilGetBookName());
        const ConstItemBookPage* rec = info.record;
        // A picture needs the page to be in the book and a file in its record; a missing page
        // therefore does not give its picture away.
        if (info.present && rec && rec->pictureFile) {
            // Both flags go in inverted: flags of 3 give {0, file, 0, 0}, and flags of 0 give {1,
            // file, 1, 0}.
            const BookIconImage image{(rec->flags & kPageFlagModel) ? 0u : 1u, rec->pictureFile,
                                      (rec->flags & kPageFlagIcon) ? 0u : 1u, 0};
            if (const FrameId picture = FrameGetChild(m_frame, kBkLeftChildPicture))
                FrameSend(picture, 70, reinterpret_cast<intptr_t>(&image), 0);
            // To the page's own frame, 70 is the background's picture flag: 0 with a picture, 1
            // without. The same number sent to the picture child above carries the image.
            FrameSend(m_frame, 70, 0, 0);
            ShowChild(m_frame, kBkLeftChildPicture, true);
        } else {
            FrameSend(m_frame, 70, 1, 0);
            ShowChild(m_frame, kBkLeftChildPicture, false);
        }
        const bool takeOut = info.present && rec && (rec->flags & kPageFlagTakeOut);
        // The picture is placed after the buttons, so its room changes when one of them appears or
        // goes.
        if (ShowChild(m_frame, kBkLeftChildTakeOut, takeOut)) FrameInvalidateLayout(m_frame);
        const BkContext* c = BkContextGet();
        if (ShowChild(m_frame, kBkLeftChildAction, (c->flags & 2) != 0)) FrameInvalidateLayout(m_frame);
        // The book's flag decides whether the button is shown, the instance type whether it works:
        // for a type other than 0 it keeps its place but is disabled.
        if (const FrameId action = FrameGetChild(m_frame, kBkLeftChildAction))
            FrameEnable(action, MissionCliGetInstanceType() == 0 ? 1 : 0);
    }

    // -1 until the first refresh, the same answer BkPageNumberOf gives for a frame that has no
    // page.
    int32_t page = -1;
};

// ---- Right page ---------------------------------------------------------------------------

class CBookRightPage : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* t) { UsePageBackBase(t); }
    void OnCreate(intptr_t) {
        // Image row 4 makes the button draw cells 12 to 14, following its own state.
        if (const FrameId insert = FrameCreate(m_frame, 0x100, kBkRightChildInsert, &BookStateButtonProc, 0, nullptr))
            FrameSend(insert, 82, 4, 0);
        FrameCreate(m_frame, 0x1100, kBkRightChildRule, &UiSeparatorProc, 0, nullptr);
        // The stamp's image is set here and not on a refresh, so the art has to be loaded before a
        // right page is created.
        if (const FrameId stamp = FrameCreate(m_frame, 0x100, kBkRightChildStamp, &CtlImgProc, 0, nullptr);
            stamp && BkArtIsLoaded()) {
            float size[2];
            BkArtGetSize(kBkArtMissingStamp, size);
            const HGrMaterial m = BkArtGet(kBkArtMissingStamp);
            // The sizes are divisors in the scale below, so zero is refused.
            if (m != HGrMaterial::None && size[0] > 0 && size[1] > 0) {
                // The scale brings the art to 101 x 103: art 202 wide gets 0.5 across.
                const float scale[2] = {101 / size[0], 103 / size[1]}, origin[2] = {0, 0};
                CtlImgSetImage(stamp, m, scale, origin, size);
            }
            // Closed outside the size test, so that a handle whose sizes were refused is released
            // too.
            if (m != HGrMaterial::None) GrMaterialClose(m);
        }
        NoMouse(CreateView(m_frame, kBkRightChildText, &BkMarkupTextProc));
        CreateText(m_frame, 0x100, kBkRightChildInsertText, &BkTextStyle13Proc, TextEncode(kTextInsert));
        CreateText(m_frame, 0x100, kBkRightChildCaption, &BkTextStyle13Proc);
        CreateText(m_frame, 0x100, kBkRightChildMissingText, &BkTextStyle13Proc, TextEncode(kTextMissing));
        CreateText(m_frame, 0x100, kBkRightChildNumber, &BkTextStyle14Proc);
        FrameSend(m_frame, 71, 1, 0);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgDrawContent) {
            const auto* rec = reinterpret_cast<const FrameDrawRecord*>(a);
            if (rec && (rec->layerMask & 2) && BkArtIsLoaded() && HasCorner()) BkArtDrawCorner(m_frame, 0, rec->frame);
        } else if (code == kFrameMsgChildNotify) {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            // This is notification 6 with the page number, not yet kBkNotifyInsert. The book
            // window would read 6 as a request to close, so the frame in between has to translate
            // it.
            if (n && n->code == 6 && n->childId == kBkRightChildInsert) FrameNotify(m_frame, 6, page, 0);
        }
    }
    bool HasCorner() const {
        const BkContext* c = BkContextFind();
        // The last page has no corner, as no leaf follows it: with a pageCount of 6 that is page
        // 5, since 5 + 1 = 6. Without a context the corner is drawn.
        return !c || uint32_t(page + 1) != c->pageCount;
    }
    void OnLayout(const FrameLayoutRecord* r) {
        FrameRect rect = ClientRect(r);
        const float font = FrameGetFontHeight(m_frame);
        // The two modes have separate layouts. In the normal one the text view is placed last and
        // takes the room left by caption, rule and number, less a strip of 32 units.
        if (!missing) {
            Place(m_frame, kBkRightChildCaption, 304, &rect);
            Place(m_frame, kBkRightChildRule, 304, &rect);
            FrameRectInset(kFrameAlignUpper, &rect, font / 2);
            Place(m_frame, kBkRightChildNumber, 3, &rect);
            FrameRectInset(kFrameAlignLower, &rect, 32);
            Place(m_frame, kBkRightChildText, 48, &rect);
            return;
        }
        Place(m_frame, kBkRightChildNumber, 3, &rect);
        // The missing layout goes downwards with fixed gaps: 100 units before the stamp, 20 before
        // the notice and 20 before the line that offers the insertion.
        FrameRectInset(kFrameAlignUpper, &rect, 100);
        Place(m_frame, kBkRightChildStamp, 274, &rect);
        FrameRectInset(kFrameAlignUpper, &rect, 20);
        Place(m_frame, kBkRightChildMissingText, 274, &rect);
        FrameRectInset(kFrameAlignUpper, &rect, 20);
        const FrameId button = FrameGetChild(m_frame, kBkRightChildInsert);
        const FrameId text = FrameGetChild(m_frame, kBkRightChildInsertText);
        // Mode shows and hides the button and its text together, so testing the button covers
        // both.
        if (!button || !text || !FrameIsShown(button)) return;
        const FrameSize b = FrameCalcSize(button, FrameSize{0, 0});
        const float width = rect.x2 - rect.x1;
        // Button, gap and text are centred as one piece. In a width of 200 with a 22 wide button
        // the text may take 200 - 22 - 10 = 168; if it needs 100, the piece is 132 wide and starts
        // at (200 - 132) / 2 = 34. The maximum keeps the offered width from going negative on a
        // narrow page.
        const FrameSize t = FrameCalcSize(text, FrameSize{std::max(0.0f, width - b.w - 10), 0});
        FrameRectInset(kFrameAlignLeft, &rect, (width - (b.w + t.w + 10)) / 2);
        FramePlace(button, 148, &rect, nullptr);
        FrameRectInset(kFrameAlignLeft, &rect, 10);
        // Half the difference in height centres the text on the button: 22 against 12 moves it 5
        // down.
        FrameRectInset(kFrameAlignUpper, &rect, (b.h - t.h) / 2);
        FramePlace(text, 20, &rect, nullptr);
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t b) {
        if (msg->code == kBkMsgRefresh) Show(uint32_t(a));
        else if (msg->code == kMsgHasCorner) return HasCorner() ? 1 : 0;
        else if (msg->code == kMsgPage) return page;
        else {
            // Message 70 has two readers: it switches this page's mode and then still goes to the
            // background, which needs the same flag.
            if (msg->code == 70) Mode(a != 0);
            return FrameDefaultProc(msg, a, b); // the background's picture flag and side
        }
        return 0;
    }

    void Show(uint32_t n) {
        const int32_t previous = page;
        page = int32_t(n);
        BookPageInfo info{};
        BkUtilGetPageInfo(n, &info);
        if (const FrameId view = FrameGetChild(m_frame, kBkRightChildText)) {
            // Visibility is set from the page's data alone here; the message at the end of this
            // method then hides the view again if the page is missing.
            FrameShow(view, info.body ? 1 : 0);
            if (info.body)
                if (const FrameId text = CtlViewGetContent(view)) CtlTextMlSetText(text, info.body);
            // A refresh of the page already shown keeps the reader's scroll position; another page
            // starts at the top.
            if (page != previous) CtlViewSetVertScrollPos(view, 0);
        }
        SetText(m_frame, kBkRightChildNumber, PageNumberText(n));
        const wchar_t* caption = BookPageCaption(&info);
        ShowChild(m_frame, kBkRightChildCaption, caption != nullptr);
        if (caption) SetText(m_frame, kBkRightChildCaption, caption);
        // This has to come last. It reaches Mode through OnControl, and Mode reads whether text
        // and caption are shown, so both must already be set for the new page.
        FrameSend(m_frame, 70, info.present ? 0 : 1, 0);
    }
    void Mode(bool isMissing) {
        missing = isMissing;
        // Page 0 is the contents and -1 means no page yet; the test also keeps -1 from becoming a
        // huge page number in the cast.
        const bool carried = page > 0 && BkUtilCarriedPageItem(uint32_t(page)) != 0;
        ShowChild(m_frame, kBkRightChildInsert, missing && carried);
        ShowChild(m_frame, kBkRightChildInsertText, missing && carried);
        ShowChild(m_frame, kBkRightChildMissingText, missing);
        ShowChild(m_frame, kBkRightChildStamp, missing);
        ShowChild(m_frame, kBkRightChildRule, !missing);
        // Text and caption can be hidden here but not brought back: a present page without a body
        // keeps its view hidden. Show makes them visible again when the next page has them.
        ShowChild(m_frame, kBkRightChildText, !missing && Shown(m_frame, kBkRightChildText));
        ShowChild(m_frame, kBkRightChildCaption, !missing && Shown(m_frame, kBkRightChildCaption));
        // Asked for without a test, because the mode picks between the two layouts of OnLayout.
        FrameInvalidateLayout(m_frame);
    }

    int32_t page = -1;
    bool missing = false;
};

// ---- Contents page ------------------------------------------------------------------------

class CBookContentsPage : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* t) { UsePageBackBase(t); }
    void OnCreate(intptr_t) {
        FrameCreate(m_frame, 0x1100, kBkContentsChildRule, &UiSeparatorProc, 0, nullptr);
        FrameCreate(m_frame, 0x100, kBkContentsChildCover, &BookIconProc, 0, nullptr);
        if (const FrameId view = CreateView(m_frame, kBkContentsChildRows, &CtlFrameListProc)) {
            // View, list and page each give up the mouse; the state buttons inside the rows get
            // their flags in the row's Show.
            NoMouse(view);
            NoMouse(CtlViewGetContent(view));
        }
        CreateText(m_frame, 0x24000, kBkContentsChildDescription, &BkTextStyle13Proc);
        CreateText(m_frame, 0x100, kBkContentsChildHeading, &BkTextStyle14Proc, TextEncode(kTextContents));
        NoMouse(m_frame);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgDrawContent) {
            const auto* rec = reinterpret_cast<const FrameDrawRecord*>(a);
            // The corner is drawn for side 1, the right half.
            if (rec && (rec->layerMask & 2) && side == 1 && BkArtIsLoaded()) BkArtDrawCorner(m_frame, 0, rec->frame);
        } else if (code == kFrameMsgChildNotify) {
            BkForwardRowNotify(m_frame, a);
        }
    }
    void OnLayout(const FrameLayoutRecord* r) {
        FrameRect rect = ClientRect(r);
        const float font = FrameGetFontHeight(m_frame);
        Place(m_frame, kBkContentsChildHeading, 304, &rect);
        Place(m_frame, kBkContentsChildRule, 304, &rect);
        FrameRectInset(kFrameAlignUpper, &rect, font / 2);
        if (Shown(m_frame, kBkContentsChildRows)) {
            FrameRectInset(kFrameAlignLower, &rect, 32);
            Place(m_frame, kBkContentsChildRows, 48, &rect);
        }
        // Cover and rows do not compete for the room: Show makes the rows visible for a filled
        // range and the cover for an empty one.
        if (Shown(m_frame, kBkContentsChildCover)) {
            Place(m_frame, kBkContentsChildCover, 274, &rect);
            FrameRectInset(kFrameAlignUpper, &rect, font / 2);
        }
        Place(m_frame, kBkContentsChildDescription, 48, &rect);
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t b) {
        if (msg->code != kBkMsgRefresh) return FrameDefaultProc(msg, a, b); // the background's side
        // Show reads the range and keeps no pointer to it, so the sender may pass a local.
        if (const auto* range = reinterpret_cast<const BkContentsRange*>(a)) Show(*range);
        return 0;
    }

    void Show(const BkContentsRange& range) {
        const BkContext* c = BkContextGet();
        // An empty range marks the page that shows cover and description in place of rows.
        empty = range.first == range.last ? 1 : 0;
        side = range.side;
        FrameSend(m_frame, 71, side, 0);
        bool changed = false;
        const bool cover = empty && c->coverFileId;
        if (cover) {
            const BookIconImage image{1, c->coverFileId, 1, 0};
            if (const FrameId icon = FrameGetChild(m_frame, kBkContentsChildCover))
                FrameSend(icon, 70, reinterpret_cast<intptr_t>(&image), 0);
        }
        // The changes are gathered so that one layout request at the end is enough. The |= does
        // not short-circuit, so each ShowChild runs even when an earlier one reported a change.
        changed |= ShowChild(m_frame, kBkContentsChildCover, cover);
        if (const FrameId rows = BkRowsOf(m_frame, kBkContentsChildRows)) {
            FrameSend(rows, 70, 0, 0);
            // The end is not included: a range from 1 to 4 gives rows for pages 1, 2 and 3. The
            // page number serves as the row's child id, by which BkRowOf finds an existing row to
            // refill and BkForwardRowNotify names the page clicked.
            for (uint32_t i = range.first; i < range.last; ++i) {
                FrameId row = BkRowOf(rows, i);
                if (!row) row = CtlFrameListAddFrame(rows, 0, i, &BookIndexRowProc, 0);
                if (row) FrameSend(row, 70, i, 0);
            }
        }
        changed |= ShowChild(m_frame, kBkContentsChildRows, range.first != range.last);
        // Both 0 and kTextNone stand for a book without a description.
        const bool description = empty && c->descriptionText != kTextNone && c->descriptionText != 0;
        if (description) SetText(m_frame, kBkContentsChildDescription, TextEncode(c->descriptionText));
        changed |= ShowChild(m_frame, kBkContentsChildDescription, description);
        SetText(m_frame, kBkContentsChildHeading, BkUtilGetBookName());
        if (changed) FrameInvalidateLayout(m_frame);
    }

    uint32_t empty = 0;
    // 2 is neither half, so no corner is drawn before the first refresh brings the side.
    uint32_t side = 2;
};

// ---- Index row ----------------------------------------------------------------------------

class CBookIndexRow : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameCreate(m_frame, 0x20300, kBkRowChildButton, &BookStateButtonProc, 0, nullptr);
        if (const FrameId caption = FrameCreate(m_frame, 0x300, kBkRowChildCaption, &CtlTextBtnProc, 0, nullptr)) {
            const Color32 normal = 0xFF054B50u, hover = 0xFF09828Bu; // ARGB
            // The colours are passed by address from locals, so the caption has to read them
            // during these calls.
            FrameSend(caption, 75, reinterpret_cast<intptr_t>(&normal), 0);
            FrameSend(caption, 77, reinterpret_cast<intptr_t>(&hover), 0);
        }
        if (const FrameId leader = CreateText(m_frame, 0x80000, kBkRowChildLeader, &BkTextStyle12Proc)) {
            std::wstring dots;
            // Gives 32 pairs of a space and a dot, 64 characters; OnLayout decides how much width
            // they get.
            for (int i = 0; i < 32; ++i) dots += L" .";
            CtlTextSetText(leader, TextEncodeParams(kTextLeader, uint32_t(kTextParamStr1), dots.c_str(),
                                                    uint32_t(kTextParamEnd)));
        }
        CreateText(m_frame, 0x300, kBkRowChildNumber, &BkTextStyle12Proc);
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
        if (!n || n->code != 6) return;
        // The two clicks stay apart on their way up: the state button becomes 6 and the caption 7,
        // the two codes BkForwardRowNotify lets through.
        if (n->childId == kBkRowChildButton) FrameNotify(m_frame, 6, 0, 0);
        else if (n->childId == kBkRowChildCaption) FrameNotify(m_frame, 7, 0, 0);
    }
    void OnLayout(const FrameLayoutRecord* r) {
        FrameRect rect = ClientRect(r);
        const float font = FrameGetFontHeight(m_frame);
        Place(m_frame, kBkRowChildButton, 134, &rect);
        FrameRectInset(kFrameAlignLeft, &rect, 2);
        const bool number = Shown(m_frame, kBkRowChildNumber);
        if (number) {
            const FrameId child = FrameGetChild(m_frame, kBkRowChildNumber);
            // Measures only: the stacking works on a copy, so the real rectangle stays whole for
            // the placement below, which uses the measured width plus 4.
            FrameRect probe = rect;
            FrameSize s{0, 0};
            FramePlaceStack(child, 10, &probe, &s, nullptr);
            FramePlaceLimits limits{9, s.w + 4, s.h, 0, 0, 0, 0};
            FramePlace(child, 138, &rect, &limits);
            FrameRectInset(kFrameAlignRight, &rect, font / 2);
        }
        // The caption is limited by two font heights. OnSizeQuery must use the same limits, or the
        // row's size would not match its layout.
        FramePlaceLimits captionLimits{16, 0, 2 * font, 0, 0, 0, 0};
        Place(m_frame, kBkRowChildCaption, 134, &rect, &captionLimits);
        // Dots need a number to lead to and more than two font heights of free width: at a font
        // height of 12, more than 24 units.
        const bool leader = number && 2 * font < rect.x2 - rect.x1;
        // Shown before it is placed, because Place skips hidden children.
        ShowChild(m_frame, kBkRowChildLeader, leader);
        if (!leader) return;
        FrameRectInset(kFrameAlignLeft, &rect, font / 2);
        Place(m_frame, kBkRowChildLeader, 34, &rect);
    }
    // The placements of the layout stacked without the dot leader; the frame adds the margins.
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        const float font = FrameGetFontHeight(m_frame);
        // The steps repeat those of OnLayout in the same order while the total adds up the room
        // used, so a change to one has to be made in the other. The dots are left out because they
        // just fill spare width.
        FrameRect rect{0, 0, q->availableWidth, q->availableHeight};
        FrameSize total{0, 0};
        if (Shown(m_frame, kBkRowChildButton))
            FramePlaceStack(FrameGetChild(m_frame, kBkRowChildButton), 134, &rect, &total, nullptr);
        FrameRectInsetTrack(kFrameAlignLeft, &rect, 2, &total);
        if (Shown(m_frame, kBkRowChildNumber)) {
            FramePlaceStack(FrameGetChild(m_frame, kBkRowChildNumber), 138, &rect, &total, nullptr);
            FrameRectInsetTrack(kFrameAlignRight, &rect, font / 2, &total);
        }
        if (Shown(m_frame, kBkRowChildCaption)) {
            FramePlaceLimits captionLimits{16, 0, 2 * font, 0, 0, 0, 0};
            FramePlaceStack(FrameGetChild(m_frame, kBkRowChildCaption), 134, &rect, &total, &captionLimits);
        }
        *q->answer = total;
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t) {
        if (msg->code == 70) Show(uint32_t(a));
        else if (msg->code == kMsgPage) return page;
        return 0;
    }

    void Show(uint32_t n) {
        page = int32_t(n);
        BookPageInfo info{};
        BkUtilGetPageInfo(n, &info);
        const BkContext* c = BkContextGet();
        // Three cases. A page in the book gets row 3 with column 0 fixed, cell 9, on a disabled
        // button. A missing page with a carried copy gets row 2 or 4, cells 6 to 8 or 12 to 14,
        // and can be clicked. Otherwise row 5 leads to cell 15, which draws nothing.
        uint32_t row = 5, state = kBkStateFollow;
        bool enabled = false;
        // Tested first, so a page already in the book is not offered for insertion even when a
        // copy is carried.
        if (info.present) {
            row = 3;
            state = 0;
        } else if (info.carriedItem) {
            row = c->kind == 1 ? 2 : 4;
            enabled = true;
        }
        if (const FrameId button = FrameGetChild(m_frame, kBkRowChildButton)) {
            FrameSend(button, 82, row, 0);
            // Sent in each case, because rows are reused and the button may still have a column
            // fixed by an earlier page.
            FrameSend(button, 81, state, 0);
            FrameEnable(button, enabled ? 1 : 0);
            if (enabled) FrameSetMouseFlags(button, 0x11, 0);
            else FrameSetMouseFlags(button, 0, 0xFFFFFFFFu);
        }
        // Rows of kind 1 go without number and dots. For the other kinds the dots are left to
        // OnLayout, which knows the width.
        if (c->kind != 1) {
            SetText(m_frame, kBkRowChildNumber, PageNumberText(n));
        } else {
            ShowChild(m_frame, kBkRowChildNumber, false);
            ShowChild(m_frame, kBkRowChildLeader, false);
        }
        const wchar_t* caption = BookPageCaption(&info);
        ShowChild(m_frame, kBkRowChildCaption, caption != nullptr);
        // The caption is a text button, so it has its own setter and does not go through SetText.
        if (caption)
            if (const FrameId child = FrameGetChild(m_frame, kBkRowChildCaption)) CtlTextBtnSetText(child, caption);
    }

    int32_t page = -1;
};

} // namespace

intptr_t BookLeftPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookLeftPage>(msg, wparam, lparam);
}

intptr_t BookRightPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookRightPage>(msg, wparam, lparam);
}

intptr_t BookContentsPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookContentsPage>(msg, wparam, lparam);
}

intptr_t BookIndexRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgNonclientMargins) {
        // The margins are given here because the total of OnSizeQuery leaves them out; the answer
        // goes through lparam, and a null one is passed over.
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, 4, 0, 4};
        return 0;
    }
    return CtlInstanceProc<CBookIndexRow>(msg, wparam, lparam);
}

bool BkForwardRowNotify(FrameId frame, intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n || n->code != 6) return false;
    // The list wraps a row's notification in its own: wparam points to a record with the row's id
    // and code. A caption click in the row of page 4 thus leaves here as notification 7 with
    // argument 4.
    const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
    if (!row || (row->code != 6 && row->code != 7)) return false;
    FrameNotify(frame, row->code, row->childId, 0);
    return true;
}

int32_t BkPageNumberOf(FrameId frame) {
    if (!frame) return -1;
    // The procedure is checked first because another kind of frame might answer the query with 0,
    // which would read as page 0. A contents page has no single number and gives -1.
    if (!FrameHasProc(frame, &BookLeftPageProc) && !FrameHasProc(frame, &BookRightPageProc) &&
        !FrameHasProc(frame, &BookIndexRowProc))
        return -1;
    return int32_t(FrameSend(frame, kMsgPage, 0, 0));
}

bool BkRightPageHasCorner(FrameId rightPage) {
    // Another frame, or none, counts as having no corner; the query goes to right pages alone.
    return rightPage && FrameHasProc(rightPage, &BookRightPageProc) && FrameSend(rightPage, kMsgHasCorner, 0, 0) != 0;
}

FrameId BkRowOf(FrameId rows, uint32_t childId) {
    // The list writes the row's frame through the pointer. Starting from 0 means that no list, or
    // a list that writes nothing, gives 0, which the contents page takes as a row still to be
    // added.
    uint32_t row = 0;
    if (rows) FrameSend(rows, 75, childId, reinterpret_cast<intptr_t>(&row));
    return FrameId(row);
}

FrameId BkRowsOf(FrameId page, uint32_t viewId) {
    const FrameId view = FrameGetChild(page, viewId);
    // Rows belong to the view's content, not to the view; the 0 for a missing view can be passed
    // on to BkRowOf.
    return view ? CtlViewGetContent(view) : 0;
}
