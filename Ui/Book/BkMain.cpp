// BkMain: see BkMain.h.
#include "Ui/Book/BkMain.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Book/BkArt.h"
#include "Ui/Book/BkBoard.h"
#include "Ui/Book/BkLetter.h"
#include "Ui/Book/BkTest.h"
#include "Ui/Book/BkUtil.h"

#include <bit>

namespace {

// Runs the book window: it checks the item a book comes from, records the book in the shared
// context and hosts the presentation of its kind as child 0. Opening and reloading both go through
// Open, which fills the context before it creates or tells the child. The child's notifications
// come back to ChildNotify, which turns page numbers into indices and sends the item requests. The
// context lives from the window's creation to its destruction, while replaced presentation and
// sound procedures are kept for the whole process.
constexpr char kSource[] = "BkMain";
constexpr char kSourceContext[] = "BkContext";
constexpr uint32_t kHotKeyClose = 9;
constexpr uint32_t kPrefNoBookHotKey = 69;
constexpr uint32_t kSoundFlags = 4;

BkContext* g_context = nullptr;
FrameProc g_kindProcs[4] = {};
BkSoundProc g_sound = nullptr;

void PlayOnAgent(uint32_t soundFile) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(soundFile, name);
    AgentViewPlaySound(CharCliGetControlledAgent(), name, kSoundFlags);
}

void PlaySound(uint32_t soundFile) {
    // File 0 means no sound, so callers can pass on an optional sound untested.
    if (!soundFile) return;
    (g_sound ? g_sound : &PlayOnAgent)(soundFile);
}

// The close hot key exists while the flag preference that turns it off is clear.
void SetHotKey(FrameId frame) {
    // This runs at creation and again whenever the preference changes, so it has to be able to
    // undo an earlier add.
    if (PrGetFlag(kPrefNoBookHotKey)) FrameHotKeyRemove(frame, kHotKeyClose, 0);
    else FrameHotKeyAdd(frame, kHotKeyClose, 0);
}

// The book an item names, or null (logged) when the server's item is not a usable book.
const ConstItemBook* BookOf(uint32_t item, uint32_t* mask) {
    // The checks run from the item to the book row: the id is compared with the table's size
    // before the row is fetched, and the kind is checked because it later indexes the four entries
    // of g_kindProcs.
    if (!BkUtilItemDescribed(item)) {
        LogPrintfA(LogProblem, "Book: item %u is not known\n", unsigned(item));
        return nullptr;
    }
    const uint32_t bookId = ItemCliGetBookId(item);
    if (bookId >= kConstItemBookCount) {
        LogPrintfA(LogProblem, "Book: item %u has book id %u\n", unsigned(item), unsigned(bookId));
        return nullptr;
    }
    const ConstItemBook* book = ConstItemGetBook(bookId);
    if (book->bookId == kConstItemBookNone || book->kind > 3) {
        LogPrintfA(LogProblem, "Book: item %u names book %u, which does not exist\n", unsigned(item), unsigned(bookId));
        return nullptr;
    }
    *mask = ItemCliGetModifier648Value(item);
    const uint32_t pages = uint32_t(book->pagesEnd - book->pagesBegin);
    // Refuses a mask with more bits than pages or with a bit past the last page. For 3 pages 0x7
    // passes, while 0x8 fails because 0x8 >> 3 is 1. The test for fewer than 32 must come first,
    // as shifting a 32-bit value by 32 or more is undefined.
    if (uint32_t(std::popcount(*mask)) > pages || (pages < 32 && (*mask >> pages) != 0)) {
        LogPrintfA(LogProblem, "Book: item %u has page mask 0x%X for %u pages\n", unsigned(item), unsigned(*mask),
                   unsigned(pages));
        return nullptr;
    }
    return book;
}

class CBookFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        // The context comes before the subscriptions, because their handlers read it through
        // BkContextGet, which asserts that it exists.
        BkContextCreate();
        for (uint32_t code : {uint32_t(kUiItemPlaced), uint32_t(kUiItemRemoved), uint32_t(kUiItemValueF0),
                              uint32_t(kUiItemChanged), uint32_t(kUiMsgPrefFlag)})
            FrameSubscribe(m_frame, code);
        SetHotKey(m_frame);
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    }
    void OnDestroy() {
        BkArtRelease();
        BkContextFree();
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == 30 && a && *reinterpret_cast<const uint32_t*>(a) == kHotKeyClose) {
            FrameClose(m_frame);
        } else if (code == 46 && a) {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            if (n->childId == 0) ChildNotify(n->code, n->wparam);
        }
    }
    void OnLayout(const FrameLayoutRecord* r) {
        if (const FrameId child = FrameGetChild(m_frame, 0))
            FrameSetRect(child, FramePoint{0, 0}, FrameSize{r->clientWidth, r->clientHeight});
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        // The window takes the size of its presentation; with no child yet the answer is left as
        // it came.
        if (const FrameId child = FrameGetChild(m_frame, 0))
            *q->answer = FrameCalcSize(child, FrameSize{q->availableWidth, q->availableHeight});
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t) {
        const auto* w = reinterpret_cast<const uint32_t*>(a);
        switch (msg->code) {
        case 70:
            if (w) Open(w[0], true, w[1]);
            return 0;
        case kUiItemPlaced: Refresh(); return 0;
        case kUiItemRemoved:
            // w[1] is the item that left. The extra test for non-zero keeps a window without a
            // book, whose item is 0, from closing on a notice that names item 0.
            if (w && w[1] == BkContextGet()->item && w[1]) FrameClose(m_frame);
            else Refresh();
            return 0;
        case kUiItemValueF0:
            PlaySound(w ? w[0] : 0);
            FrameClose(m_frame);
            return 0;
        case kUiItemChanged:
            // The toggle is off here, since with it on a change to the open item would close the
            // window instead of reloading it.
            if (w && w[0] && w[0] == BkContextGet()->item) Open(w[0], false, 0);
            return 0;
        case kUiMsgPrefFlag:
            if (w && w[0] == kPrefNoBookHotKey) SetHotKey(m_frame);
            return 0;
        default: return 0;
        }
    }

private:
    static constexpr uint32_t kUiMsgPrefFlag = kPrNotifyFlag;

    void Refresh() {
        if (const FrameId child = FrameGetChild(m_frame, 0)) FrameSend(child, kBkMsgRefresh, 0, 0);
    }

    void Open(uint32_t item, bool toggle, uint32_t sound) {
        BkContext* c = BkContextGet();
        // The server describes a changed item after announcing it: a reload waits for that.
        if (!toggle && !BkUtilItemDescribed(item)) return;
        uint32_t mask = 0;
        const ConstItemBook* book = BookOf(item, &mask);
        // The second case is the toggle: a request for the item already shown closes the window.
        // The context is still untouched here, so a refused item does not overwrite the book on
        // show.
        if (!book || (toggle && item == c->item)) {
            // A book the server sent wrong is not shown: an open window closes.
            FrameClose(m_frame);
            return;
        }
        PlaySound(sound);
        // The whole context is set before the child gets its message, because presentations read
        // the book from there and not from the message.
        c->bookId = book->bookId;
        c->flags = book->flags;
        c->item = item;
        c->kind = book->kind;
        c->descriptionText = book->descriptionText;
        c->coverFileId = book->coverFile;
        c->pageCount = BkUtilGetPageCount() + 1; // page 0, the cover, and the book's page records
        c->pageMask = mask;
        const FrameProc proc = BkMainKindProc(c->kind);
        const uint32_t code = toggle ? kBkMsgOpened : kBkMsgReloaded;
        FrameId child = FrameGetChild(m_frame, 0);
        // A child that already has the right procedure is kept and just told to reload. For
        // another kind the old frame must go first, as both use child id 0; clearing the variable
        // then leads to the creation below.
        if (child && !FrameHasProc(child, proc)) {
            FrameDestroy(child);
            child = 0;
        }
        if (!child) child = FrameCreate(m_frame, 512, 0, proc, 0, nullptr);
        if (child) FrameSend(child, code, 0, 0);
    }

    void ChildNotify(uint32_t code, intptr_t argument) {
        const BkContext* c = BkContextGet();
        switch (code) {
        case kBkNotifyClose: FrameClose(m_frame); break;
        case kBkNotifyAction:
            if (c->item) ItemCliBookRequest(c->item);
            break;
        case kBkNotifyTakeOut: {
            // Presentations count pages from 1 and requests from 0, so page 3 goes out as index 2.
            // A result of -1 has been logged already and sends nothing. The two -1 arguments stand
            // where BkMainTakePageOut passes a bag and a slot.
            const int32_t index = BkMainPageIndex(uint32_t(argument));
            if (index >= 0) ItemCliBookRemovePage(c->item, uint32_t(index), -1, -1);
            break;
        }
        case kBkNotifyInsert: {
            const int32_t index = BkMainPageIndex(uint32_t(argument));
            if (index < 0) break;
            // The carried copy is looked up by page number, not by index; 0 means there is none,
            // and no request goes out.
            if (const uint32_t page = BkUtilCarriedPageItem(uint32_t(argument)))
                ItemCliBookInsertPage(c->item, page, uint32_t(index));
            break;
        }
        default: break;
        }
    }
};

} // namespace

BkContext* BkContextCreate() {
    ED_ASSERT(g_context == nullptr, kSourceContext, 55);
    // If the assertion lets a second call through, the existing record is handed back, not
    // replaced and lost.
    if (g_context) return g_context;
    // The initialiser below gives each field a value: no item, no book, and kind 4, one past the
    // real kinds.
    g_context = static_cast<BkContext*>(MemAlloc(sizeof(BkContext), 0, kSourceContext, 56));
    *g_context = BkContext{0, kConstItemBookNone, 0, 0, 0, kBkKindNone, 0, 0};
    return g_context;
}

BkContext* BkContextGet() {
    ED_ASSERT(g_context != nullptr, kSourceContext, 71);
    return g_context;
}

BkContext* BkContextFind() { return g_context; }

void BkContextFree() {
    MemFree(g_context);
    // Cleared so that BkContextFind answers null and a later window can create its own record.
    g_context = nullptr;
}

intptr_t BookFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookFrame>(msg, wparam, lparam);
}

intptr_t BkMainEmptyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The window sends its messages from 70 on to whichever presentation it has; the empty frame
    // answers them with 0 and leaves the rest to the default.
    if (msg->code >= 70) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

FrameProc BkMainKindProc(uint32_t kind) {
    ED_ASSERT(kind <= 3, kSource, 39);
    // Tested again after the assertion, so that the table is not read past its four entries.
    if (kind > 3) return &BkMainEmptyProc;
    // A procedure that was set wins over the built-in one, for kinds 2 and 3 as well.
    if (g_kindProcs[kind]) return g_kindProcs[kind];
    switch (kind) {
    case 2: return &BookBoardProc;
    case 3: return &BookLetterProc;
    default: return &BkMainEmptyProc;
    }
}

void BkMainSetKindProc(uint32_t kind, FrameProc proc) {
    ED_ASSERT(kind <= 3, kSource, 40);
    if (kind <= 3) g_kindProcs[kind] = proc;
}

int32_t BkMainPageIndex(uint32_t page) {
    const BkContext* c = BkContextFind();
    // Page 0 is the contents and has no index. With a pageCount of 6 the pages 1 to 5 give the
    // indices 0 to 4; without a window no page is accepted.
    if (page == 0 || !c || page >= c->pageCount) {
        LogPrintfA(LogProblem, "Book: page %u is outside the open book\n", unsigned(page));
        return -1;
    }
    return int32_t(page - 1);
}

void BkMainSetSoundProc(BkSoundProc proc) { g_sound = proc; }

int BkMainTakePageOut(const BookPageDrag* payload, int32_t bagKind, int32_t slot) {
    const BkContext* c = BkContextFind();
    // The item in the payload ties the drag to the open book, so a drag begun on another book is
    // refused. The index counts from 0 and must be below pageCount - 1: with a pageCount of 6, 0
    // to 4 pass. The item is tested earlier because the empty context has a pageCount of 0, where
    // the subtraction would wrap to a huge number.
    if (!payload || !c || !c->item || payload->bookItem != c->item || payload->pageIndex >= c->pageCount - 1) {
        LogPrintfA(LogProblem, "Book: a page drag that is not of the open book\n");
        return 0;
    }
    return ItemCliBookRemovePage(c->item, payload->pageIndex, bagKind, slot);
}
