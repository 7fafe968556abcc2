// BkBoard: see BkBoard.h.
#include "Ui/Book/BkBoard.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Book/BkArt.h"
#include "Ui/Book/BkButton.h"
#include "Ui/Book/BkMain.h"
#include "Ui/Book/BkText.h"
#include "Ui/Book/BkUtil.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Skill/GmTipItem.h"
#include "Ui/UiTip.h"

#include <cmath>

namespace {

// Presents a book as a dialog with a picture and a grid of page slots, and reports the player's
// changes through notifications and drags instead of altering the book itself. The board turns its
// open, reload and refresh messages into one kBkMsgOpened for the grid, which adds a slot per page
// and tells each its page number. A slot then looks up its page through the BkUtil calls to choose
// icon and tooltip. Item drops are handled by the board, while page drags start in the slot.
constexpr uint32_t kBoardPicture = 332773;
constexpr uint32_t kSlotPicture = 332775;
constexpr uint32_t kSortBoard = 18;
constexpr uint32_t kCursorAccepted = 9075;
constexpr uint32_t kCursorRefused = 8957;

// A file that does not load still reaches CtlImgSetImage, as a None material; only the close is
// skipped.
void SetPicture(FrameId image, uint32_t fileId, float w, float h, float su, float sv) {
    const HGrMaterial m = BkArtMaterialCreateFromFileId(fileId, kSortBoard);
    const float scale[2] = {su, sv}, origin[2] = {0, 0}, size[2] = {w, h};
    CtlImgSetImage(image, m, scale, origin, size);
    if (m != HGrMaterial::None) GrMaterialClose(m);
}

FrameRect Client(const FrameLayoutRecord* r) { return FrameRect{0, 0, r->clientWidth, r->clientHeight}; }

// The item a kind-5 drag carries (its payload's first word).
uint32_t DraggedItem(const FrameDragMsg* d) {
    // Gives 0 for another kind or a null payload. The callers here test the kind first.
    return d && d->kind == kBkDragItem && d->payload ? *static_cast<const uint32_t*>(d->payload) : 0;
}

// ---- The board ---------------------------------------------------------------------------

class CBookBoardFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        // No art slot is marked for kind 2, so this frees any set left by another presentation and
        // leaves every slot unloaded. The board's own pictures come from SetPicture by file id.
        BkArtLoad(2);
        FrameCreate(m_frame, 0x300, kBkBoardChildGrid, &BookBoardGridProc, 0, nullptr);
        if (const FrameId picture = FrameCreate(m_frame, 0x300, kBkBoardChildPicture, &CtlImgProc, 0, nullptr))
            SetPicture(picture, kBoardPicture, 256, 512, 1, 0.5f);
        FramePushProc(m_frame, &UiCtlDlgProc, 0x41);
        FrameSetMouseFlags(m_frame, 8, 0);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(a);
        if (code == 38 && d && d->kind == kBkDragItem) {
            const int32_t page = BkUtilPageOfItem(DraggedItem(d));
            // The notification carries the page number, not the item id. An item that belongs to
            // no page gives -1 and is ignored.
            if (page != -1) FrameNotify(m_frame, kBkNotifyInsert, page, 0);
        } else if (code == 40 && d && d->result) {
            // The answer is written through result: 3 when the item is a page the book still
            // lacks, 0 for another drag kind, a foreign item or a page already present.
            const int32_t page = d->kind == kBkDragItem ? BkUtilPageOfItem(DraggedItem(d)) : -1;
            *reinterpret_cast<int32_t*>(d->result) = page != -1 && !BkUtilIsPagePresent(uint32_t(page)) ? 3 : 0;
        }
    }
    void OnLayout(const FrameLayoutRecord* r) {
        FrameRect rect = Client(r);
        FramePlace(FrameGetChild(m_frame, kBkBoardChildPicture), 96, &rect, nullptr);
        // Rebuilt because the rect was passed by address to the first FramePlace and should not be
        // relied on to be unchanged.
        rect = Client(r);
        FramePlace(FrameGetChild(m_frame, kBkBoardChildGrid), 2, &rect, nullptr);
    }
    void OnSizeQuery(FrameSizeQuery* q) { AnswerSize(q, 256, 256); }
    intptr_t OnControl(const FrameMsg* msg, intptr_t, intptr_t) {
        if (msg->code == kBkMsgOpened) FrameSetTitle(m_frame, BkUtilGetBookName());
        // Relies on the order of the message values. Each code in the range reaches the grid as
        // kBkMsgOpened, so a refresh renews the slots just as opening does; only the title is
        // limited to opening.
        if (msg->code >= kBkMsgOpened && msg->code <= kBkMsgRefresh) {
            if (const FrameId grid = FrameGetChild(m_frame, kBkBoardChildGrid)) {
                FrameEnable(grid, 1);
                FrameSend(grid, kBkMsgOpened, 0, 0);
            }
        }
        return 0;
    }
    static void AnswerSize(FrameSizeQuery* q, float w, float h) {
        if (q && q->answer) *q->answer = FrameSize{w, h};
    }
};

// ---- The grid ----------------------------------------------------------------------------

class CBookBoardGrid : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        const FrameId list = FrameCreate(m_frame, 0x300, 0, &CtlFrameListProc, 0, nullptr);
        // The callbacks are installed at creation, before any row exists, since rows are added
        // only on kBkMsgOpened.
        FrameSend(list, 82, reinterpret_cast<intptr_t>(&BkBoardArrange), 0);
        FrameSend(list, 83, reinterpret_cast<intptr_t>(&BkBoardMeasure), 0);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        // The grid has no size of its own and answers with the list's. Without a list the answer
        // is left untouched.
        if (const FrameId list = FrameGetChild(m_frame, 0))
            *q->answer = FrameCalcSize(list, FrameSize{q->availableWidth, q->availableHeight});
    }
    void OnLayout(const FrameLayoutRecord* r) {
        if (const FrameId list = FrameGetChild(m_frame, 0)) {
            FrameRect rect = Client(r);
            FramePlace(list, 0x30, &rect, nullptr);
        }
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t, intptr_t) {
        if (msg->code != kBkMsgOpened) return 0;
        const FrameId list = FrameGetChild(m_frame, 0);
        if (!list) return 0;
        FrameSend(list, 70, 0, 0);
        const BkContext* c = BkContextGet();
        // Page 0 gets no slot: a pageCount of 10 gives slots for pages 1 to 9, and a count of 0 or
        // 1 gives none.
        for (uint32_t page = 1; page < c->pageCount; ++page)
            if (const FrameId row = CtlFrameListAddFrame(list, 0x300, page, &BookBoardSlotProc, 0))
                FrameSend(row, kBkMsgOpened, intptr_t(page), 0);
        return 0;
    }
};

// ---- A slot ------------------------------------------------------------------------------

class CBookBoardSlot : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        if (const FrameId back = FrameCreate(m_frame, 0x300, kBkSlotChildBack, &CtlImgProc, 0, nullptr)) {
            // The back is on layer 0 and the icon on layer 1, so the page picture lies over the
            // slot picture.
            FrameSetLayer(back, 0);
            FrameSetMouseFlags(back, 0, 0xFFFFFFFFu);
            SetPicture(back, kSlotPicture, 64, 64, 1, 1);
        }
        if (const FrameId icon = FrameCreate(m_frame, 0x300, kBkSlotChildIcon, &BookIconProc, 0, nullptr)) {
            FrameSetLayer(icon, 1);
            FrameSetMouseFlags(icon, 0, 0xFFFFFFFFu);
        }
    }
    void OnMessage(uint32_t code, intptr_t a) {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(a);
        const auto* d = reinterpret_cast<const FrameDragMsg*>(a);
        // Code 34 with button 0 records the press point and arms the slot, 42 starts the drag once
        // the pointer has moved far enough, and 44 disarms. Codes 36 and 37 serve a drag already
        // begun: they remove its image and set the cursor.
        switch (code) {
        case 34:
            if (m && m->button == 0 && CanTakeOut()) {
                pressX = m->x;
                pressY = m->y;
                armed = 1;
            }
            break;
        case 42:
            // Tested again after the press, because the page may have left the book in between.
            if (m && armed && CanTakeOut()) {
                const float dx = m->x - pressX, dy = m->y - pressY;
                // Squares are compared to avoid a root: with a threshold of 3, a move of (2, 2)
                // gives 8 and does not start, (3, 0) gives 9 and does.
                if (dx * dx + dy * dy >= kBkDragStart * kBkDragStart) StartDrag();
            }
            break;
        case 44:
            if (m && m->button == 0) armed = 0;
            break;
        case 36: FrameDragImageDestroy(); break;
        case 37:
            // Here result is tested as a plain yes or no, while the board's code 40 treats it as
            // an address to write to.
            if (d && d->kind == kBkDragPage) Feedback(d->result != 0);
            break;
        default: break;
        }
    }
    void OnLayout(const FrameLayoutRecord* r) {
        FrameRect rect = Client(r);
        FramePlace(FrameGetChild(m_frame, kBkSlotChildBack), 96, &rect, nullptr);
        const FrameId icon = FrameGetChild(m_frame, kBkSlotChildIcon);
        if (icon && FrameIsShown(icon)) {
            rect = Client(r);
            FramePlace(icon, 2, &rect, nullptr);
        }
    }
    void OnSizeQuery(FrameSizeQuery* q) { AnswerSize64(reinterpret_cast<intptr_t>(q)); }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t) {
        if (msg->code != kBkMsgOpened) return 0;
        // Icon and tooltip are worked out only on this message, so a slot shows the state of the
        // book at the last one it got.
        page = int32_t(a);
        armed = 0;
        if (const FrameId icon = FrameGetChild(m_frame, kBkSlotChildIcon)) BkBoardSlotIcon(icon, uint32_t(page));
        Tooltip();
        return 0;
    }

    float pressX = 0;
    float pressY = 0;
    // Set by a press on a page that can be taken out; cleared by the release, by the start of a
    // drag and by kBkMsgOpened.
    uint32_t armed = 0;
    // Stays -1 until kBkMsgOpened brings the number; CanTakeOut refuses it until then.
    int32_t page = -1;

private:
    bool CanTakeOut() const {
        if (page <= 0 || !BkUtilIsPagePresent(uint32_t(page))) return false;
        const ConstItemBookPage* r = BkUtilGetPageRecord(uint32_t(page));
        return r && (r->flags & 4u);
    }
    void StartDrag() {
        // Cleared first, so further moves under the same press do not begin a second drag.
        armed = 0;
        // The payload carries this index rather than the slot's page number. A negative index ends
        // the attempt before an image is made.
        const int32_t index = BkMainPageIndex(uint32_t(page));
        if (index < 0) return;
        if (const FrameId image = FrameDragImageCreate(0, &BookIconProc, 0, FrameSize{64, 64}, FramePoint{32, 32}))
            BkBoardSlotIcon(image, uint32_t(page));
        const BookPageDrag payload{BkContextGet()->item, uint32_t(index)};
        FrameDragBegin(m_frame, 0, 0, kBkDragPage, &payload, sizeof(payload));
    }
    void Feedback(bool accepted) {
        wchar_t name[kFilePackedNameSize] = {};
        const int32_t hot[2] = {0, 0};
        FileIdToName(accepted ? kCursorAccepted : kCursorRefused, name);
        FrameCursorAdd(m_frame, name, hot);
    }
    // Prefers the title of a present page, then the description of the carried item, then the
    // item's own tooltip. With none of these the old tooltip is cleared, so nothing stale remains.
    void Tooltip() {
        BookPageInfo info{};
        BkBoardSlotInfo(&info);
        const wchar_t* text = info.present ? info.title : nullptr;
        CodedString carriedName = nullptr;
        if (!text && info.carriedItem && BkUtilItemDescribed(info.carriedItem)) {
            ItemCliDescribeItem(info.carriedItem, 0, 0, 0, &carriedName, nullptr);
            text = carriedName;
        }
        if (text) {
            FrameSetTooltip(m_frame, 0, &UiTipTextProc, text, StrBytesW(text));
        } else if (info.carriedItem) {
            const GmTipItemRecord rec{info.carriedItem, 255};
            FrameSetTooltip(m_frame, 0, &GmTipItemProc, &rec, sizeof(rec));
        } else {
            FrameClearTooltip(m_frame);
        }
    }
    void BkBoardSlotInfo(BookPageInfo* info) const { BkUtilGetPageInfo(uint32_t(page), info); }
};

} // namespace

// Serves both the slot's icon and the drag image. The image's first field is 1 only when the page
// has a record whose flag bit 0 is clear; a page without a record sends zeros.
void BkBoardSlotIcon(FrameId icon, uint32_t page) {
    BookPageInfo info{};
    BkUtilGetPageInfo(page, &info);
    const ConstItemBookPage* r = info.record;
    const BookIconImage image{r && !(r->flags & 1u) ? 1u : 0u, r ? r->pictureFile : 0u, 0, 0};
    FrameSend(icon, 70, reinterpret_cast<intptr_t>(&image), 0);
    FrameSetAlpha(icon, info.present ? 1.0f : 0.5f);
}

// Every slot gets the size of the first. Heights count upward, so filling starts at the client's
// top: with 64 by 64 slots and a height of 192, slot 0 goes to (0, 128), slot 2 to (128, 128) and
// slot 3 to (0, 64).
void BkBoardArrange(const Array<FrameId>* rows, const FrameSize* client) {
    if (!rows || rows->Count() == 0 || !client) return;
    const FrameSize s = FrameCalcSize((*rows)[0], FrameSize{0, 0});
    float x = 0, y = client->h;
    for (uint32_t i = 0; i < rows->Count(); ++i) {
        if (i % 3 == 0) {
            x = 0;
            y -= s.h;
        }
        FrameSetPos((*rows)[i], FramePoint{x, y});
        x += s.w;
    }
}

void BkBoardMeasure(const Array<FrameId>* rows, FrameSizeQuery* query) {
    if (!rows || rows->Count() == 0 || !query || !query->answer) return;
    const FrameSize s = FrameCalcSize((*rows)[0], FrameSize{0, 0});
    // Rounds up to whole lines: 7 slots give (7 + 2) / 3 = 3. The width is three slots even when
    // fewer exist.
    const uint32_t lines = (rows->Count() + 2) / 3;
    *query->answer = FrameSize{3 * s.w, float(lines) * s.h};
}

// Traits and code 7 are answered here and never reach the instance. For code 7 the veto stops the
// dialog's own close, and the notification leaves closing to the owner.
intptr_t BookBoardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        AnswerTraitsFlag20(reinterpret_cast<FrameProcTraits*>(wparam));
        return 0;
    case 7:
        // The dialog's close closes the whole book window.
        if (auto* veto = reinterpret_cast<uint32_t*>(lparam)) *veto = 1;
        FrameNotify(msg->frame, kBkNotifyClose, 0, 0);
        return 0;
    default: break;
    }
    return CtlInstanceProc<CBookBoardFrame>(msg, wparam, lparam);
}

intptr_t BookBoardGridProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookBoardGrid>(msg, wparam, lparam);
}

intptr_t BookBoardSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookBoardSlot>(msg, wparam, lparam);
}
