// VnFrame: see VnFrame.h.
#include "Ui/Vendor/VnFrame.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlPage.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"
#include "Ui/Vendor/VnTest.h"

namespace {

// Hosts the vendor window's pages and supplies the helpers they share for transactions, error
// boxes and sounds. Page owners first bind a procedure to a kind with VnPageSetProc; a record sent
// through VnFrameAddPage then reaches the window's handler, which looks up the row, lets its check
// judge the record and adds the page to the page control. The window itself only relays tab
// switches to the pages and closes when one asks to exit. Each page tracks its own request in a
// VnTransaction, calling Sent after the request and Answer for each notification.
const char kSource[] = "VnFrame";

// Procedures are bound by the pages' owners (VnPageSetProc); the titles are fixed.
VnPageRow s_table[kVnPageKindCount] = {
    {nullptr, 58765, nullptr}, // AcctNameSet
    {nullptr, 964, nullptr},   // Buy
    {nullptr, 968, nullptr},   // Collect
    {nullptr, 972, nullptr},   // Craft
    {nullptr, 977, nullptr},   // Customize
    {nullptr, 980, nullptr},   // GuildAddService
    {nullptr, 1008, nullptr},  // GuildAdjustFaction
    {nullptr, 100298, nullptr}, // no page
    {nullptr, 1023, nullptr},  // GuildRegister
    {nullptr, 1036, nullptr},  // GuildTabard
    {nullptr, 1038, nullptr},  // LearnSkill
    {nullptr, 1045, nullptr},  // Sell
    {nullptr, 1049, nullptr},  // TradeBuy
    {nullptr, 1056, nullptr},  // TradeSell
    {nullptr, 36206, nullptr}, // UnlockHero
    {nullptr, 1071, nullptr},  // UnlockItem
    {nullptr, 1077, nullptr},  // UnlockSkill
};

class CVnFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, kVnPageStyle, kVnFrameChildPages, &UiPageSkinProc, 0, nullptr);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        ED_ASSERT(n->childId == kVnFrameChildPages, kSource, 130);
        if (n->childId != kVnFrameChildPages) return;
        if (n->code == 6) {
            // Another tab: every page hears of it, in order of arrival.
            for (uint32_t i = 0; i < m_pages; ++i) {
                if (const FrameId page = Page(i)) FrameSend(page, kVnPageMsgTabSwitch, 0, 0);
            }
            n->result = 1;
        } else if (n->code == 7) {
            // Code 7 wraps a notification raised by a page, whose own code sits inside the notice.
            // Exit is therefore matched there and not on n->code, where the same value 6 means a
            // tab switch.
            const auto* notice = reinterpret_cast<const CtlPageNotice*>(n->wparam);
            if (notice && notice->code == kVnPageNotifyExit) {
                n->result = 1;
                // Comes last, after the result is written; no member is used past this point.
                FrameDestroy(m_frame);
            }
        }
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        const FrameId pages = FrameGetChild(m_frame, kVnFrameChildPages);
        if (!rec || !pages) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        FramePlace(pages, kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        const FrameId pages = FrameGetChild(m_frame, kVnFrameChildPages);
        if (!q || !q->answer || !pages) return;
        *q->answer = FrameCalcSize(pages, FrameSize{q->availableWidth, q->availableHeight});
    }

    FrameId Page(uint32_t n) const { return VnFrameGetPage(m_frame, n); }

    // Each refusal returns 0 before m_pages changes, so a rejected record leaves the numbering of
    // the pages as it was.
    FrameId Add(const VnPageRecord* record) {
        const FrameId pages = FrameGetChild(m_frame, kVnFrameChildPages);
        if (!pages) return 0;
        if (!record) {
            LogReport(2, kSource, __LINE__, "vendor page without a record");
            return 0;
        }
        const VnPageRow* row = VnPageTable(record->kind);
        if (!row || !row->proc) {
            LogReport(2, kSource, __LINE__, "vendor page of kind %u has no page; not added", record->kind);
            return 0;
        }
        if (row->accept && !row->accept(record)) {
            LogReport(2, kSource, __LINE__, "vendor page of kind %u refused its record; not added", record->kind);
            return 0;
        }
        // m_pages still counts the earlier pages here, so the first page is given 0 and the second
        // 1.
        const FrameId page = CtlPageAddPage(pages, TextEncode(row->title), 0, int32_t(m_pages), row->proc,
                                            reinterpret_cast<intptr_t>(record));
        if (!page) return 0;
        ++m_pages;
        // The window answers size queries with the page control's size, which an added page can
        // change.
        FrameInvalidateSize(m_frame);
        return page;
    }

    uint32_t m_pages = 0;
};

} // namespace

// The kind is the row index, so the rows must keep the order of VnPageKind: kind 4 reads the fifth
// row, with title 977.
const VnPageRow* VnPageTable(uint32_t kind) { return kind < kVnPageKindCount ? &s_table[kind] : nullptr; }

// Refusing kind 7 keeps its row without a procedure, which is why Add turns such records away.
// Unbinding drops the check along with the procedure.
void VnPageSetProc(uint32_t kind, FrameProc proc, bool (*accept)(const VnPageRecord*)) {
    ED_ASSERT(kind < kVnPageKindCount && kind != kVnPageNone, kSource, 40);
    if (kind >= kVnPageKindCount || kind == kVnPageNone) return;
    s_table[kind].proc = proc;
    s_table[kind].accept = proc ? accept : nullptr;
}

intptr_t VnFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kVnFrameMsgAddPage) {
        // A window without a live handler answers 0, the same reply as for a refused page.
        auto* frame = msg->instance && *msg->instance ? UiCtlInstanceGetHandler<CVnFrame>(msg) : nullptr;
        return frame ? intptr_t(frame->Add(reinterpret_cast<const VnPageRecord*>(wparam))) : 0;
    }
    return UiCtlInstanceProc<CVnFrame>(msg, wparam, lparam);
}

FrameId VnFrameAddPage(FrameId frame, const VnPageRecord* record) {
    return FrameId(FrameSend(frame, kVnFrameMsgAddPage, reinterpret_cast<intptr_t>(record), 0));
}

// Probes indexes from 0 upwards, and the first one without a page is the count. Each probe sends a
// message to the page control.
uint32_t VnFrameGetPageCount(FrameId frame) {
    uint32_t n = 0;
    while (VnFrameGetPage(frame, n)) ++n;
    return n;
}

FrameId VnFrameGetPage(FrameId frame, uint32_t n) {
    const FrameId pages = frame && FrameIsValid(frame) ? FrameGetChild(frame, kVnFrameChildPages) : 0;
    // The bound keeps the index from turning negative in the cast to intptr_t on a 32-bit build.
    if (!pages || n > uint32_t(INT32_MAX)) return 0;
    // Stays 0 when the page control writes no answer, which callers read as no such page.
    uint32_t page = 0;
    FrameSend(pages, 74, intptr_t(n), reinterpret_cast<intptr_t>(&page));
    return FrameId(page);
}

// Error 2 is the one code whose text depends on the page: kind 0 gives 58770, kind 8 gives 1033
// and the others 1084. Codes without a case, such as 0 or 4, also give 1084, and Sent relies on
// this by passing 0.
TextId VnTransactionErrorText(uint32_t kind, uint32_t error) {
    switch (error) {
    case 1: return 58771;
    case 2: return kind == kVnPageAcctNameSet ? 58770 : kind == kVnPageGuildRegister ? 1033 : 1084;
    case 3: return 1083;
    case 5: return 1085;
    case 6: return 1086;
    case 7: return 1088;
    case 8: return 1089;
    case 9: return 1087;
    case 10: return 1055;
    case 11: return 1064;
    case 12: return 1035;
    case 14: return 1034;
    case 15: return 1091;
    case 17: return 1090;
    case 18: return 1092;
    case 19: return 1093;
    default: return 1084;
    }
}

void VnTransaction::Sent(FrameId page, uint32_t errorChild, int sent) {
    if (sent == 1) {
        pending = true;
        return;
    }
    VnShowError(page, errorChild, VnTransactionErrorText(kind, 0));
}

// The second word is read only for a failure, as a completion carries just the kind. Example:
// while a kind 4 page waits, the failure {4, 10} clears pending and shows text 1055, whereas {1,
// 10} is left for another page and pending stays set.
bool VnTransaction::Answer(FrameId page, uint32_t errorChild, uint32_t soundFile, uint32_t code, const uint32_t* words) {
    if (!words || words[0] != kind || !pending) return false;
    if (code == kUiCharDialogPair) {
        pending = false;
        VnShowError(page, errorChild, VnTransactionErrorText(kind, words[1]));
        return true;
    }
    if (code == kUiCharVendorValue) {
        pending = false;
        VnPlaySound(soundFile);
        return true;
    }
    return false;
}

void VnShowError(FrameId page, uint32_t child, TextId text) {
    // The new box takes the same child id, so the old one has to go first.
    if (const FrameId old = FrameGetChild(page, child)) FrameDestroy(old);
    UiMessageBoxCreate(page, child, TextEncode(text), false, false);
}

void VnPlaySound(uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    UiSoundPlay(name, false);
}
