// VnGuildService: see VnGuildService.h.
#include "Ui/Vendor/VnGuildService.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Social/GmGold.h"
#include "Ui/UiTip.h"
#include "Ui/Vendor/VnPageKit.h"

#include <algorithm>
#include <new>
#include <string>

namespace {

// Runs the vendor page that sells services to a guild, from the list of offers to the answer to a
// purchase. The page builds a list of rows and one preview, both driven by the same entry
// procedure, with a style bit telling them apart. A selection change makes the page send the
// chosen service and its owned flag to the preview and work out the buy button again. A purchase
// sets a pending service, and the later success or error notice clears it. The entries share one
// counted image list.
const char kSource[] = "VnGuildService";

constexpr TextId kTextHelp = 985, kTextBuy = 982, kTextClose = 967, kTextOwned = 981, kTextShort = 983,
                 kTextOwnedTip = 984, kTextBought = 1834, kTextNumber = 4, kTextNone = 100298;
constexpr uint32_t kChatChannel = 10;
constexpr Color32 kColourName = 0xFFF0F0F0u, kColourSelected = 0xFFFFEAB8u;
constexpr float kButtonMax = 120, kPreviewHeight = 150, kRowImage = 24, kPreviewImage = 64, kGap = 4;
constexpr float kPageWidth = 380; // the page's own width, within what the window offers
constexpr float kListMin = 3 * (kRowImage + kGap); // room for a few rows when none is offered
constexpr float kRowMargins = 4;                   // a row's margins above and below (its nonclient margins)

struct ServiceRow {
    TextId name, description;
    int32_t image;
};
// Indexed by service id minus one, so the order of the rows is the order of the ids. The image
// cell does not follow the id throughout: service 12 is row 11 and shows cell 13, while services
// 13 and 14 show cells 11 and 12. A new service needs its row at the end, and the maximum and the
// mask raised together.
constexpr ServiceRow kServices[kVnGuildServiceMax] = {
    {986, 987, 0},    {988, 989, 1},    {990, 991, 2},    {992, 993, 3},    {994, 995, 4},
    {996, 997, 5},    {998, 999, 6},    {1000, 1001, 7},  {1002, 1003, 8},  {1004, 1005, 9},
    {1006, 1007, 10}, {79112, 79113, 13}, {79114, 79115, 11}, {79116, 79117, 12},
};

// ---- Entry ----------------------------------------------------------------------------------------

HFrameImageList g_images = HFrameImageList::None;
// Counts the first-use messages not yet matched by a last-frame message. The image list is opened
// on the step from 0 to 1 and closed on the step back to 0, so a second user does not open it
// twice.
uint32_t g_imageUsers = 0;

// The state behind one row or the preview. The default is no service and not owned, which is what
// stays if the frame is created without an argument.
struct Entry {
    uint32_t service = kVnGuildServiceNone;
    uint32_t owned = 0;
};

// The creation argument of an entry. The callers pass the address of a local variable, so the
// entry copies both fields while it is being attached and must not keep the pointer.
struct EntryArg {
    uint32_t service;
    uint32_t owned;
};

bool IsPreview(const FrameMsg* msg) { return (msg->style & kVnServiceEntryStylePreview) != 0; }

// Pushes the entry's service into whichever children exist. Rows have no description child, so the
// same method serves rows and the preview. The price is set here even for an owned service;
// ShowOwned decides whether it is seen.
void ShowService(const FrameMsg* msg, Entry& e) {
    const VnGuildServiceInfo info = VnGuildServiceGetInfo(e.service);
    const FrameId f = msg->frame;
    if (const FrameId name = FrameGetChild(f, kVnServiceEntryChildName)) CtlTextSetText(name, TextEncode(info.name));
    if (const FrameId d = FrameGetChild(f, kVnServiceEntryChildDescription)) {
        // The description child is a scrolling view, so the text goes to the view's content and
        // not to the view.
        if (const FrameId text = CtlViewGetContent(d)) CtlTextMlSetText(text, TextEncode(info.description));
    }
    if (const FrameId price = FrameGetChild(f, kVnServiceEntryChildPrice))
        FrameSend(price, kGmGoldMsgSetAmount, intptr_t(VnGuildServicePrice(e.service)), 0);
    if (const FrameId image = FrameGetChild(f, kVnServiceEntryChildImage)) FrameInvalidate(image);
    // New texts and a new price can change what the entry measures, so the size is invalidated
    // along with the picture.
    FrameInvalidateSize(f);
}

// The owned text and the price share one place in the layout. The two conditions are exact
// opposites, so one of them is shown and the other hidden.
void ShowOwned(const FrameMsg* msg, const Entry& e) {
    vnkit::Show(msg->frame, kVnServiceEntryChildOwned, e.owned != 0);
    vnkit::Show(msg->frame, kVnServiceEntryChildPrice, e.owned == 0);
}

// The image child draws the cell of its parent's service.
intptr_t ServiceImageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgDrawElement && msg->frame) {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        // The picture keeps no service of its own. It asks the parent at each draw, so ShowService
        // only has to invalidate it. The parent answers -1 for no service, and then nothing is
        // drawn.
        const int32_t cell = int32_t(FrameSend(FrameGetParent(msg->frame), kVnServiceEntryMsgImage, 0, 0));
        if (e && cell >= 0) FrameAddImageListCell(msg->frame, e->rect, g_images, uint32_t(cell), e->layer, e->out);
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- Page -----------------------------------------------------------------------------------------

class CGuildServiceFrame : public CUiFrame {
public:
    // Builds the children first, then fills the list, and sets the preview and the buy button
    // last, because both read the list's selection. The argument points to a slot that holds the
    // record's address, hence the two steps of indirection. Without a record the page is built
    // with no offers.
    void OnCreate(intptr_t argument) override {
        const auto* record = argument ? *reinterpret_cast<const VnGuildServiceRecord* const*>(argument) : nullptr;
        ED_ASSERT(!record || record->head.kind == kVnPageGuildAddService, kSource, 10);
        const uint32_t offered = record ? record->offered : 0;
        // The mask keeps bits 1 to 14, so a stray bit never counts as an owned service.
        m_owned = record ? record->owned & kVnGuildServiceMask : 0;
        vnkit::TextMl(m_frame, kVnGuildServiceChildHelp, 0x100, TextEncode(kTextHelp));
        if (const FrameId buy = vnkit::Button(m_frame, kVnGuildServiceChildBuy, 0x20000, kTextBuy))
            FrameSetTooltipPlacement(buy, 8, 1, FramePoint{0, 0});
        vnkit::Button(m_frame, kVnGuildServiceChildClose, 0x20000, kTextClose);
        const CtlFrameDef content{0x18000, &CtlFrameListSelProc, 0};
        FrameCreate(m_frame, 0x20000, kVnGuildServiceChildList, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        const EntryArg none{kVnGuildServiceNone, 0};
        // The 0x1000 in the style 0x1100 is the preview bit that IsPreview tests. Without it the
        // entry would be built and laid out as a list row.
        FrameCreate(m_frame, 0x1100, kVnGuildServiceChildPreview, &GuildServiceEntryProc, reinterpret_cast<intptr_t>(&none), nullptr);
        const FrameId list = List();
        for (uint32_t s = 0; s < 32 && list; ++s) {
            if (!(offered & (1u << s))) continue;
            // An offered mask of 0x800A has bits 1, 3 and 15 set: services 1 and 3 get rows, and
            // bit 15 is logged and skipped. The test also keeps the id within the range of the
            // service table.
            if (!(kVnGuildServiceMask & (1u << s))) {
                LogReport(2, kSource, __LINE__, "service %u is not one: left out", s);
                continue;
            }
            const EntryArg arg{s, (m_owned >> s) & 1};
            // The service id doubles as the row's child id. Row and Selection rely on this to go
            // from a service to its frame and back without a table. Only rows that were really
            // created are counted, since the count feeds the page's height.
            if (CtlFrameListAddFrame(list, 0, s, &GuildServiceEntryProc, reinterpret_cast<intptr_t>(&arg))) ++m_rows;
        }
        Preview();
        Refresh();
        for (uint32_t code : {uint32_t(kUiCharDialogPair), uint32_t(kUiCharVendorValue), uint32_t(kUiItemGold)})
            FrameSubscribe(m_frame, code);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnGuildServiceChildList:
            if (n->code == 6) {
                const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
                // A row's own notice arrives wrapped in the list's code 6. Row code 8 is the
                // double click sent by the entry procedure, and it buys the service without the
                // button. Buy repeats the checks itself, so a double click on an owned or too dear
                // service does nothing.
                if (row && row->code == 8) Buy();
            } else if (n->code == 7 || n->code == 8) {
                // The preview and the button both derive from the list's selection, so they are
                // brought up to date together.
                Preview();
                Refresh();
            }
            break;
        case kVnGuildServiceChildBuy:
            if (n->code == 6) Buy();
            break;
        case kVnGuildServiceChildClose:
            if (n->code == 6) FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        default: return;
        }
        n->result = 1;
    }

    // Stacks the help at the top and the buttons at the bottom, then the preview above the
    // buttons, and gives the list what remains between. Heights grow upward from the bottom edge,
    // so bottom rises with each part placed.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        float top = vnkit::StackDown(m_frame, kVnGuildServiceChildHelp, w, h);
        float bottom = vnkit::BottomButtons(m_frame, w, kButtonMax, {kVnGuildServiceChildClose, kVnGuildServiceChildBuy});
        if (const FrameId preview = vnkit::Child(m_frame, kVnGuildServiceChildPreview)) {
            const FrameSize s = FrameCalcSize(preview, FrameSize{w, 0});
            // The preview may take at most half of the page. With a preview 150 high, a page of
            // 300 shows it and a page of 299 hides it and leaves the space to the list.
            const bool fits = s.h * 2 <= h;
            FrameShow(preview, fits ? 1 : 0);
            if (fits) {
                FrameSetRect(preview, FramePoint{0, bottom}, FrameSize{w, s.h});
                bottom += s.h;
            }
        }
        if (const FrameId list = vnkit::Child(m_frame, kVnGuildServiceChildList))
            FrameSetRect(list, FramePoint{0, bottom}, FrameSize{w, std::max(0.0f, top - bottom)});
    }

    // The page's own size: a width it reads well at (at most what is offered) and the height of
    // the help, the offered rows, the preview and the buttons, stacked as OnLayout places them.
    // The preview shows only on a page at least twice its height, so the answer leaves it room.
    // The vendor window sizes itself to its page.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float w = vnkit::PageWidth(*q, kPageWidth);
        auto height = [&](uint32_t id, float width) {
            const FrameId c = vnkit::Child(m_frame, id);
            return c ? FrameCalcSize(c, FrameSize{width, 0}).h : 0.0f;
        };
        float buttons = 0;
        // The buttons stand side by side, so the taller one counts and not their sum.
        for (uint32_t id : {uint32_t(kVnGuildServiceChildClose), uint32_t(kVnGuildServiceChildBuy)})
            buttons = std::max(buttons, height(id, 0));
        const float preview = height(kVnGuildServiceChildPreview, w);
        // A row holds its name over its price: two lines of the page's font (its texts may not
        // have arrived yet, so the rows are not measured) and the row's margins.
        const float row = std::max(2 * FrameGetFontHeight(m_frame), kRowImage) + 2 * kGap + kRowMargins;
        // With a font height of 14 a row counts as max(28, 24) + 8 + 4 = 40, so five rows ask for
        // 200. With one row the minimum of 84 wins over 40, and the same minimum covers an empty
        // offer.
        const float rows = float(m_rows) * row;
        // The list's view adds its border and scroll buttons around the rows.
        const float view = FrameGetFontHeight(m_frame) + 2 * kGap;
        const float h = height(kVnGuildServiceChildHelp, w) + std::max(rows, kListMin) + view + preview + buttons;
        *q->answer = FrameSize{w, std::max(h, 2 * preview)};
    }

    // Handles the subscribed notices. The two vendor answers are accepted only for this page's
    // kind and while a purchase is pending; a missing payload is ignored. A change of gold needs
    // no payload, as Refresh reads the amount anew.
    void OnNotice(uint32_t code, intptr_t wparam) {
        const uint32_t* w = vnkit::Words(wparam);
        switch (code) {
        case kUiCharDialogPair:
            if (!w || w[0] != kVnPageGuildAddService || m_pending == kVnGuildServiceNone) return;
            // Cleared before Refresh, because Refresh keeps the buy button disabled while anything
            // is pending.
            m_pending = kVnGuildServiceNone;
            Refresh();
            VnShowError(m_frame, kVnGuildServiceChildError, VnTransactionErrorText(kVnPageGuildAddService, w[1]));
            return;
        case kUiCharVendorValue: {
            if (!w || w[0] != kVnPageGuildAddService || m_pending == kVnGuildServiceNone) return;
            // Kept in a local because the pending field is reset before the service is used below.
            // The notice is matched by page kind only, so the pending field is what tells which
            // service was bought.
            const uint32_t service = m_pending;
            m_pending = kVnGuildServiceNone;
            const FrameId row = Row(service);
            if (!row) {
                LogReport(2, kSource, __LINE__, "service %u was bought but has no row", service);
                Refresh();
                return;
            }
            FrameSend(row, kVnServiceEntryMsgOwned, 1, 0);
            const std::wstring name = TextEncode(VnGuildServiceGetInfo(service).name);
            CommCliShowMessage(kChatChannel, TextEncodeParams(kTextBought, uint32_t(kTextParamCoded1), name.c_str(),
                                                              uint32_t(kTextParamEnd)));
            m_owned |= 1u << service;
            // The player may have selected another row while the answer was on its way, so the
            // preview is touched only if it shows the bought service. The owned bit has to be set
            // before this, since Preview reads it.
            if (Selection() == service) Preview();
            Refresh();
            return;
        }
        case kUiItemGold: Refresh(); return;
        default: return;
        }
    }

private:
    uint32_t m_owned = 0;
    uint32_t m_rows = 0; // the offered services listed
    // The service whose answer is awaited, or the none value. It allows one purchase at a time,
    // for Buy and Refresh both test it.
    uint32_t m_pending = kVnGuildServiceNone;

    FrameId List() const {
        const FrameId view = vnkit::Child(m_frame, kVnGuildServiceChildList);
        return view ? CtlViewGetContent(view) : 0;
    }
    FrameId Row(uint32_t service) const {
        const FrameId list = List();
        return list ? FrameGetChild(list, service) : 0;
    }
    // Returns a service id or the none value 15, never a raw list answer. The zeroed structure
    // covers a missing list, which then reads as nothing selected.
    uint32_t Selection() const {
        CtlFrameListSelection s{};
        if (const FrameId list = List()) CtlFrameListGetSelection(list, &s);
        return s.selected && s.childId <= kVnGuildServiceMax ? s.childId : kVnGuildServiceNone;
    }
    // The range test comes first because a shift by 32 or more is undefined for a 32-bit value.
    bool Owned(uint32_t service) const { return service < 32 && ((m_owned >> service) & 1); }

    // Sends the service before the owned flag. If the service is the one already shown, the entry
    // skips the first message, but the second still updates the owned text after a purchase.
    void Preview() {
        const FrameId preview = vnkit::Child(m_frame, kVnGuildServiceChildPreview);
        if (!preview) return;
        const uint32_t service = Selection();
        FrameSend(preview, kVnServiceEntryMsgService, intptr_t(service), 0);
        FrameSend(preview, kVnServiceEntryMsgOwned, Owned(service) ? 1 : 0, 0);
    }

    // Recomputes the button's state and tooltip from the selection, the gold, the owned mask and
    // the pending purchase. Whatever changes one of these has to call it. With nothing selected
    // the price is 0, so the separate test for a selection is what keeps the button disabled.
    void Refresh() {
        const FrameId buy = vnkit::Child(m_frame, kVnGuildServiceChildBuy);
        if (!buy) return;
        const uint32_t service = Selection();
        const uint32_t price = VnGuildServicePrice(service);
        const uint32_t gold = ItemCliGetGold();
        const bool selected = service != kVnGuildServiceNone;
        FrameEnable(buy, m_pending == kVnGuildServiceNone && selected && !Owned(service) && gold >= price ? 1 : 0);
        const std::wstring name = TextEncode(VnGuildServiceGetInfo(service).name);
        std::wstring tip;
        // Being owned is tested before being too poor, so an owned service never reports missing
        // gold. With a price of 100 and 40 gold carried the second branch reports 60; the
        // subtraction cannot wrap because gold < price holds there.
        if (selected && Owned(service)) {
            tip = TextEncodeParams(kTextOwnedTip, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamEnd));
        } else if (selected && gold < price) {
            const std::wstring missing = TextEncodeParams(kTextNumber, uint32_t(kTextParamNum1), price - gold, uint32_t(kTextParamEnd));
            tip = TextEncodeParams(kTextShort, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamCoded1 + 1),
                                   missing.c_str(), uint32_t(kTextParamEnd));
        }
        // The size is in bytes and includes the terminator. An empty tip removes the old tooltip,
        // which would otherwise still speak of the previous selection.
        if (tip.empty()) FrameClearTooltip(buy);
        else FrameSetTooltip(buy, 0, &UiTipTextProc, tip.c_str(), uint32_t((tip.size() + 1) * sizeof(wchar_t)));
    }

    // Checks the purchase again instead of trusting the button, because a double click on a row
    // comes here directly.
    void Buy() {
        const uint32_t service = Selection();
        if (m_pending != kVnGuildServiceNone || service == kVnGuildServiceNone || Owned(service)) return;
        const uint32_t price = VnGuildServicePrice(service);
        if (ItemCliGetGold() < price) return;
        // The purchase request's second field is one byte wide as the game server reads it:
        // only the price's low byte travels (the server prices the service itself). Widening it
        // would shift the request's layout for every server, so it stays one byte.
        if (CharCliGuildAddService(service, price, nullptr, 0) != 1) {
            VnShowError(m_frame, kVnGuildServiceChildError, VnTransactionErrorText(kVnPageGuildAddService, 0));
            return;
        }
        m_pending = service;
        Refresh();
    }
};

} // namespace

// Ids 0 and above 14 are answered before the table is read, so the index stays within 0 to 13. The
// none value 15 takes this way too and gives an empty preview its text and its image of -1.
VnGuildServiceInfo VnGuildServiceGetInfo(uint32_t service) {
    if (service == 0 || service > kVnGuildServiceMax) return {kTextNone, kTextNone, -1};
    const ServiceRow& r = kServices[service - 1];
    return {r.name, r.description, r.image};
}

// The none value 15 lies above the maximum and costs 0. Callers must test for a selection
// themselves and not read 0 as free.
uint32_t VnGuildServicePrice(uint32_t service) {
    if (service > kVnGuildServiceMax) return 0;
    // The table lookup also fills a second value, which this page does not use.
    uint32_t second = 0;
    return ConstGuildGetPrice(service, &second);
}

// Notices go to the page object only while it exists. Before creation and after its end they fall
// through to the general instance procedure.
intptr_t VnGuildServicePageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->instance && *msg->instance) {
        switch (msg->code) {
        case kUiCharDialogPair:
        case kUiCharVendorValue:
        case kUiItemGold:
            UiCtlInstanceGetHandler<CGuildServiceFrame>(msg)->OnNotice(msg->code, wparam);
            return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CGuildServiceFrame>(msg, wparam, lparam);
}

intptr_t GuildServiceEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        // The first-use and last-frame messages are handled before the frame and instance test
        // below, as they concern the shared images and not one entry.
        if (g_imageUsers++ == 0)
            UiSkinListOpen(&g_images, UiSkinListLoad(17, 7, 26, 64, 64, 256, 256, kVnServiceImageFile, 14));
        return 0;
    case kFrameMsgLastFrame:
        if (g_imageUsers > 0 && --g_imageUsers == 0) UiSkinListClose(&g_images);
        return 0;
    default: break;
    }
    if (!msg->frame || !msg->instance) return FrameDefaultProc(msg, wparam, lparam);
    auto* e = reinterpret_cast<Entry*>(*msg->instance);
    const bool preview = IsPreview(msg);
    switch (msg->code) {
    case kFrameMsgAttach: {
        const auto* arg = reinterpret_cast<const EntryArg* const*>(wparam);
        // The instance is stored before the children are created, so that the image child can ask
        // this entry for its cell from the start.
        e = new (MemAlloc(sizeof(Entry), 0, kSource, 30)) Entry();
        *msg->instance = reinterpret_cast<uintptr_t>(e);
        if (arg && *arg) {
            e->service = (*arg)->service;
            e->owned = (*arg)->owned;
        }
        const FrameId f = msg->frame;
        FrameCreate(f, 0, kVnServiceEntryChildImage, &ServiceImageProc, 0, nullptr);
        if (const FrameId name = vnkit::Text(f, kVnServiceEntryChildName, 0x100, nullptr)) {
            if (preview) FrameSetTextStyle(name, 7);
            vnkit::Colour(name, kColourName);
        }
        if (const FrameId owned = vnkit::Text(f, kVnServiceEntryChildOwned, 0xA0100, TextEncode(kTextOwned)))
            FrameSetTextStyle(owned, 4);
        FrameCreate(f, 0, kVnServiceEntryChildPrice, &GmGoldProc, 0, nullptr);
        if (preview) {
            const CtlFrameDef content{0x100, &CtlTextMlProc, 0};
            FrameCreate(f, 0x20000, kVnServiceEntryChildDescription, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        } else if (const FrameId hl = FrameCreate(f, 0, kVnServiceEntryChildHighlight, &GmCtlSelectionProc, 0, nullptr)) {
            // Under the row's picture, name and price: the selected row still shows what it offers.
            FrameSetLayer(hl, -1);
        }
        // Needs the children created above, since it finds them by id and skips the absent ones.
        ShowService(msg, *e);
        ShowOwned(msg, *e);
        return 0;
    }
    case kFrameMsgDetach: FrameInstanceDelete<Entry>(msg); return 0;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // Code 7 is a single press and 8 a double click, for the left button only. The preview
        // stays silent, so clicking it neither selects nor buys.
        if (!preview && m && m->button == 0) FrameNotify(msg->frame, m->doubleClick ? 8 : 7, 0, 0);
        return 0;
    }
    case kFrameMsgMouseHover:
        if (const FrameId h = FrameGetChild(msg->frame, kVnServiceEntryChildHighlight)) FrameSend(h, 70, wparam, 0);
        return 0;
    // Code 71 marks the row selected and 70 unselected. Highlight and name colour change together;
    // the highlight child always gets code 71, with 1 or 0 as its state.
    case 70:
    case 71: {
        if (const FrameId h = FrameGetChild(msg->frame, kVnServiceEntryChildHighlight)) FrameSend(h, 71, msg->code == 71 ? 1 : 0, 0);
        vnkit::Colour(FrameGetChild(msg->frame, kVnServiceEntryChildName), msg->code == 71 ? kColourSelected : kColourName);
        return 0;
    }
    case kVnServiceEntryMsgOwned:
        if (e) {
            e->owned = wparam ? 1 : 0;
            ShowOwned(msg, *e);
        }
        return 0;
    case kVnServiceEntryMsgService:
        if (e && e->service != uint32_t(wparam)) {
            e->service = uint32_t(wparam);
            ShowService(msg, *e);
        }
        return 0;
    case kVnServiceEntryMsgImage: return e ? VnGuildServiceGetInfo(e->service).image : -1;
    case kFrameMsgNonclientMargins:
        if (!preview) {
            if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, kRowMargins / 2, 0, kRowMargins / 2};
            return 1;
        }
        break;
    case kFrameMsgSizeQuery: {
        // The default answer runs first because its width is kept; only the height is replaced. A
        // name 16 high gives a row max(32, 24) + 4 = 36, and a name 10 high gives 28, where the
        // picture decides.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) {
            const FrameId name = FrameGetChild(msg->frame, kVnServiceEntryChildName);
            const float font = name ? FrameCalcSize(name, FrameSize{0, 0}).h : 16;
            const float h = preview ? kPreviewHeight : std::max(2 * font, kRowImage) + 4;
            *q->answer = FrameSize{q->answer->w, h};
        }
        return r;
    }
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!rec) break;
        const float w = rec->clientWidth, h = rec->clientHeight;
        const FrameId f = msg->frame;
        const FrameId image = FrameGetChild(f, kVnServiceEntryChildImage), name = FrameGetChild(f, kVnServiceEntryChildName);
        const FrameId owned = FrameGetChild(f, kVnServiceEntryChildOwned), price = FrameGetChild(f, kVnServiceEntryChildPrice);
        if (const FrameId hl = FrameGetChild(f, kVnServiceEntryChildHighlight)) FrameSetRect(hl, FramePoint{0, 0}, FrameSize{w, h});
        const FrameSize ps = price ? FrameCalcSize(price, FrameSize{0, 0}) : FrameSize{0, 0};
        const FrameSize os = owned ? FrameCalcSize(owned, FrameSize{0, 0}) : FrameSize{0, 0};
        // The wider of price and owned text is reserved, whichever of them is showing, so buying a
        // service does not by itself change the name's width. In a row 380 wide with 60 reserved,
        // the name gets 380 - 24 - 4 - 60 = 292.
        const float right = std::max(ps.w, os.w);
        if (!preview) {
            if (image) FrameSetRect(image, FramePoint{0, (h - kRowImage) / 2}, FrameSize{kRowImage, kRowImage});
            if (price) FrameSetRect(price, FramePoint{w - ps.w, (h - ps.h) / 2}, ps);
            if (owned) FrameSetRect(owned, FramePoint{w - os.w, (h - os.h) / 2}, os);
            if (name) FrameSetRect(name, FramePoint{kRowImage + kGap, 0}, FrameSize{std::max(0.0f, w - kRowImage - kGap - right), h});
            break;
        }
        // With a height of 150 the picture spans 86 to 150, at the top, and the description gets 0
        // to 82 below it. Name and price stand to the right of the picture, the price directly
        // under the name.
        const float top = h - kPreviewImage;
        if (image) FrameSetRect(image, FramePoint{0, top}, FrameSize{kPreviewImage, kPreviewImage});
        const float x = kPreviewImage + kGap;
        const FrameSize ns = name ? FrameCalcSize(name, FrameSize{0, 0}) : FrameSize{0, 0};
        if (name) FrameSetRect(name, FramePoint{x, h - ns.h}, FrameSize{std::max(0.0f, w - x), ns.h});
        if (price) FrameSetRect(price, FramePoint{x, h - ns.h - ps.h}, ps);
        if (owned) FrameSetRect(owned, FramePoint{x, h - ns.h - os.h}, os);
        if (const FrameId d = FrameGetChild(f, kVnServiceEntryChildDescription))
            FrameSetRect(d, FramePoint{0, 0}, FrameSize{w, std::max(0.0f, top - kGap)});
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
