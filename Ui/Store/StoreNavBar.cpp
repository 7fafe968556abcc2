// StoreNavBar: see StoreNavBar.h.
#include "Ui/Store/StoreNavBar.h"

#include "Base/rtl/Str.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StorePageKit.h"
#include "Ui/Store/StorePrice.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreTest.h"
#include "Ui/UiSpring.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr float kFadeSeconds = 0.25f;
constexpr float kPanelFadeSeconds = 0.125f;
constexpr float kPanelWidth = 375.0f;
constexpr float kPanelHeight = 370.0f;
constexpr float kButtonHeight = 32.0f;
constexpr float kQuantityLabelWidth = 60.0f; // room for the quantity edit's caption

// A bar button's width at the bar's button height: a store button measures its label and a
// square as high as the label beside it, but it draws the square as high as the button (32) and
// lays its label out in what is left; measured at the label's height, the label would wrap into
// a narrow column.
float ButtonWidth(FrameId button, float available) {
    // The subtracted term is the label-high square and the added one the 32-high square drawn in
    // its place: a button measured 150 by 48 gives 150 - 48 + 32 = 134. Taking the smaller of
    // width and height keeps the result from falling below 32.
    const FrameSize s = FrameCalcSize(button, FrameSize{available, kButtonHeight});
    return s.w - std::min(s.w, s.h) + kButtonHeight;
}

FrameId StoreButton(FrameId parent, uint32_t id, uint32_t style, TextId text) {
    return FrameCreate(parent, style, id, &StoreButtonProc, reinterpret_cast<intptr_t>(TextEncode(text)), nullptr);
}

// The frame list inside a panel's view.
FrameId PanelList(FrameId panel) {
    // Walks view, clip, then child 0, which is the list because the panel creates it with id 0 in
    // its view definition. Gives 0 as soon as one step is missing, so callers test the result
    // before they send to it.
    const FrameId view = FrameGetChild(panel, kStoreCartPanelView);
    const FrameId clip = view ? FrameGetChild(view, kCtlViewChildClip) : 0;
    return clip ? FrameGetChild(clip, 0) : 0;
}

// ---- Row -------------------------------------------------------------------------------------

// Entries whose reduced price is their list price, shown against the doubled list price.
bool HalvedEntry(uint32_t entry) {
    // The ranges include both ends. An entry listed here keeps its list price as the amount to
    // pay, while Price swaps the struck-out price instead of computing a reduced one.
    return (entry >= 7 && entry <= 12) || entry == 14 || entry == 17 || (entry >= 31 && entry <= 36) || entry == 63;
}

// One line of the cart. The row keeps the entry id and asks the cart for the rest, so edits go
// straight to the cart and the panel removes or updates the row when the cart's messages arrive.
// The row can outlive its cart line by the length of the fade-out.
class CStoreCartRow : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points at the creation value, and that value is the entry id itself, not a
        // pointer to a record. A null argument gives entry 0.
        m_entry = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        FrameCreate(m_frame, 131840, kStoreCartRowRemove, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(40824)),
                    nullptr);
        const ConstStoreRow* row = ConstStoreGet(m_entry);
        StoreKitText(m_frame, kStoreCartRowName, 0, row ? TextId(row->name) : TextId(0));
        StoreKitEdit(m_frame, kStoreCartRowQuantity, 0, 0, 34888, 3);
        FrameCreate(m_frame, 0x8300, kStoreCartRowPrice, &StorePriceLabelProc, 0, nullptr);
        StoreKitImage(m_frame, kStoreCartRowImage, 200559, 16, 16);
        for (uint32_t code : {StoreMsgCartAdded, StoreMsgCartRemoved, StoreMsgCartEntryReplaced})
            FrameSubscribe(m_frame, code);
        // Both calls write into children made above: the price label, the quantity edit and the
        // name, whose colour follows the quantity. They must stay after the creation calls, or the
        // missing children are skipped and the row stays blank.
        Price();
        ShowQuantity(StoreCartQuantity(m_entry));
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->code != 6) return;
        // The m_showing test drops a notification raised while ShowQuantity fills the edit.
        // Without it, a quantity coming from the cart would be written back to the cart as if the
        // player had typed it.
        if (n->childId == kStoreCartRowQuantity && !m_showing) {
            wchar_t text[5] = {};
            StoreKitReadEdit(m_frame, kStoreCartRowQuantity, 5, text);
            // Empty or non-numeric text parses as 0. That 0 is passed on like any other quantity,
            // turns the name to its zero colour, and keeps checkout disabled for as long as the
            // line stands at 0.
            const uint32_t quantity = uint32_t(std::wcstoul(text, nullptr, 10));
            // The entry may already have left the cart while this row is still fading, so the cart
            // is asked first.
            if (StoreCartFind(m_entry) >= 0) StoreCartSetQuantity(m_entry, quantity);
            Colour(quantity);
        } else if (n->childId == kStoreCartRowRemove) {
            // Both controls are disabled before the removal because the row stays on screen for
            // the fade. The row does not destroy itself: the panel does that when it receives
            // StoreMsgCartRemoved.
            FrameEnable(FrameGetChild(m_frame, kStoreCartRowRemove), 0);
            FrameEnable(FrameGetChild(m_frame, kStoreCartRowQuantity), 0);
            if (StoreCartFind(m_entry) >= 0) StoreCartRemove(m_entry);
            StorePlayClickSound();
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = StoreKitHalfFont(m_frame);
        const bool compact = (FrameGetStyle(m_frame) & kStoreCartCompact) != 0;
        float left = h, right = rec->clientWidth - h;
        // y grows upwards here: bottom is the lower margin and top the row's upper edge, so an
        // item hung from the top is placed at top minus its height.
        const float bottom = h, top = rec->clientHeight;
        // Measures a child at a width of at least 1, with height 0 passed in. A missing child
        // counts as 0 by 0 and so takes no room.
        const auto size = [&](uint32_t id, float width) {
            const FrameId c = FrameGetChild(m_frame, id);
            return c ? FrameCalcSize(c, FrameSize{std::max(1.0f, width), 0}) : FrameSize{0, 0};
        };
        const auto place = [&](uint32_t id, float x, float y, FrameSize s) {
            if (const FrameId c = FrameGetChild(m_frame, id)) FrameSetRect(c, FramePoint{x, y}, s);
        };
        const FrameSize image = size(kStoreCartRowImage, right - left);
        place(kStoreCartRowImage, left, bottom, FrameSize{right - left, image.h});
        // The image is a strip across the foot of the row; everything else goes between floor and
        // top.
        const float floor = bottom + image.h;
        const float editWidth = h + 40 + kQuantityLabelWidth;
        if (compact) {
            const float mid = (floor + top) / 2;
            // The compact row is one line filled from the right: price, remove, quantity. Each
            // step moves right past the item and one gap. With h 8 and a client width of 400,
            // right starts at 392; a price 60 wide goes to x 332 and the next item ends at 324.
            // The order of ids is therefore the order on screen, right to left.
            for (uint32_t id : {kStoreCartRowPrice, kStoreCartRowRemove, kStoreCartRowQuantity}) {
                FrameSize s = size(id, right - left);
                if (id == kStoreCartRowQuantity) s.w = editWidth;
                place(id, right - s.w, mid - s.h / 2, s);
                right -= s.w + h;
            }
            const FrameSize name = size(kStoreCartRowName, right - left);
            // The name takes whatever width is left, at least 1, so a narrow row squeezes the name
            // before the controls.
            place(kStoreCartRowName, left, mid - name.h / 2, FrameSize{std::max(1.0f, right - left), name.h});
            return;
        }
        // The full row has two lines. Price and name hang from the top edge, and the price is
        // measured first because its width limits the name.
        const FrameSize price = size(kStoreCartRowPrice, right - left);
        place(kStoreCartRowPrice, right - price.w, top - price.h, price);
        const FrameSize name = size(kStoreCartRowName, right - left - price.w - h);
        place(kStoreCartRowName, left, top - name.h, FrameSize{std::max(1.0f, right - left - price.w - h), name.h});
        // The second line starts under the taller of the two, so a name that wraps pushes the
        // controls down instead of overlapping them.
        const float upper = top - std::max(price.h, name.h);
        FrameSize edit = size(kStoreCartRowQuantity, editWidth);
        edit.w = editWidth;
        const FrameSize remove = size(kStoreCartRowRemove, right - left);
        // The quantity is centred in the space between image and first line: floor 16 and upper 48
        // give mid 32, and an edit 24 high sits at y 20. The remove button hangs from upper
        // instead.
        const float mid = (floor + upper) / 2;
        place(kStoreCartRowQuantity, right - edit.w, mid - edit.h / 2, edit);
        place(kStoreCartRowRemove, left, upper - remove.h, remove);
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float h = StoreKitHalfFont(m_frame);
        const auto height = [&](uint32_t id) {
            const FrameId c = FrameGetChild(m_frame, id);
            return c ? FrameCalcSize(c, FrameSize{q->availableWidth, 0}).h : 0.0f;
        };
        const float image = height(kStoreCartRowImage);
        float total;
        // These sums have to follow OnLayout. The compact row needs its tallest item, the image
        // and the lower margin h. The full row adds the heights of its two lines and a second h as
        // slack around the controls: 16 + 24 + 8 for the image + 2 * 8 = 64. A change to one
        // method needs the same change in the other.
        if (FrameGetStyle(m_frame) & kStoreCartCompact)
            total = std::max({height(kStoreCartRowName), height(kStoreCartRowPrice), height(kStoreCartRowRemove),
                              height(kStoreCartRowQuantity)}) + image + h;
        else
            total = std::max(height(kStoreCartRowName), height(kStoreCartRowPrice)) +
                    std::max(height(kStoreCartRowQuantity), height(kStoreCartRowRemove)) + image + 2 * h;
        *q->answer = FrameSize{q->availableWidth, total};
    }

    // Added and removed messages go straight to Price, whichever entry they name, so the row's
    // discount is worked out again after each of them. A replacement matters only to the row
    // holding the old entry.
    void OnPrivate(uint32_t code, intptr_t wparam, intptr_t lparam) {
        if (code == StoreMsgCartEntryReplaced) {
            if (uint32_t(wparam) != m_entry) return;
            // The id changes before the name and price are refreshed, since both are looked up by
            // it. If the table has no row for the new entry, the old name stays.
            m_entry = uint32_t(lparam);
            if (const ConstStoreRow* row = ConstStoreGet(m_entry))
                if (const FrameId name = FrameGetChild(m_frame, kStoreCartRowName)) CtlTextSetText(name, TextEncode(row->name));
        }
        Price();
    }
    void ShowQuantity(uint32_t quantity) {
        wchar_t text[12];
        StrPrintfW(text, 12, L"%u", quantity);
        // Marks the text change as the program's own for OnChildNotify. As that handler then skips
        // its work, Colour has to be called directly at the end.
        m_showing = true;
        if (const FrameId edit = FrameGetChild(m_frame, kStoreCartRowQuantity)) CtlEditSetText(edit, text);
        m_showing = false;
        Colour(quantity);
    }
    uint32_t Entry() const { return m_entry; }
    uint32_t NameColour() const { return m_colour; }
    bool Going() const { return m_going; }
    void Go() { m_going = true; }

private:
    void Colour(uint32_t quantity) {
        // The colour is also kept in the row so that StoreCartRowProc can answer for it without
        // asking the text control.
        m_colour = quantity ? kStoreCartRowNameColour : kStoreCartRowNameZero;
        Color32 colour = m_colour;
        if (const FrameId name = FrameGetChild(m_frame, kStoreCartRowName)) FrameSend(name, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    void Price() {
        StorePriceRecord record{};
        StoreListPriceRow(m_entry, record.prices);
        record.currencyType = StoreCartContext().currencyType;
        // A reduced price of 0 stands for no discount. For a discounted entry the list price is
        // read before StoreHalfListPriceRow overwrites the prices: a halved entry listed at 500
        // keeps 500 as its reduced price, and the row of prices beside it is replaced.
        record.reducedPrice = 0;
        if (StoreEntryDiscounted(m_entry, 1)) {
            // The mask keeps the index within 0 to 3.
            const float list = record.prices[record.currencyType & 3];
            if (HalvedEntry(m_entry)) {
                record.reducedPrice = list;
                StoreHalfListPriceRow(m_entry, record.prices);
            } else {
                record.reducedPrice = StoreRegularPrice(list);
            }
        }
        if (const FrameId label = FrameGetChild(m_frame, kStoreCartRowPrice))
            FrameSend(label, kStorePriceLabelSet, 0, reinterpret_cast<intptr_t>(&record));
    }

    uint32_t m_entry = 0;
    uint32_t m_colour = kStoreCartRowNameColour;
    bool m_showing = false;
    bool m_going = false; // fading out after its line went
};

// ---- Panel -----------------------------------------------------------------------------------

class CStoreCartPanel : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        const bool compact = Compact();
        // Defines the view's content: a frame list with id 0, the one PanelList looks for.
        const CtlFrameDef list{0, &CtlFrameListProc, 0};
        FrameCreate(m_frame, compact ? 131840 : 0xA0300, kStoreCartPanelView, &CtlViewProc, reinterpret_cast<intptr_t>(&list),
                    nullptr);
        const CStoreShopCart& cart = StoreCartContext();
        // Rows for lines already in the cart are added without announcing them. Announcing would
        // send notification 70 to the bar, which opens the panel, though nothing has changed.
        for (uint32_t i = 0; i < cart.lines.Count(); ++i)
            if (cart.lines[i].entry) AddRow(cart.lines[i].entry->entry, false);
        if (!compact) {
            FrameCreate(m_frame, cart.lines.Count() ? 131840 : 131842, kStoreCartPanelCheckout, &UiCtlBtnProc,
                        reinterpret_cast<intptr_t>(TextEncode(38536)), nullptr);
            FrameEnable(FrameGetChild(m_frame, kStoreCartPanelCheckout), StoreCartComplete() ? 1 : 0);
            FrameCreate(m_frame, 131840, kStoreCartPanelClose, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(40)),
                        nullptr);
        }
        for (uint32_t code : {StoreMsgCartAdded, StoreMsgCartRemoved, StoreMsgCartQuantity}) FrameSubscribe(m_frame, code);
        FramePushProc(m_frame, &StorePanelFrameProc, compact ? 0 : 1);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n || n->code != 6) return;
        if (n->childId == kStoreCartPanelCheckout) {
            // Inside the panel 71 means checkout and 72 means close. The bar gives its own
            // meanings to the same numbers towards its parent, so the codes must be read together
            // with the sender.
            FrameNotify(m_frame, 71, 0, 0);
            StorePlayClickSound();
        } else if (n->childId == kStoreCartPanelClose) {
            FrameNotify(m_frame, 72, 0, 0);
            StorePlayClickSound();
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        // The bar sets this panel's height from its spring, so a folded panel has height 0 and
        // there is nothing to lay out.
        if (!rec || rec->clientWidth <= 0 || rec->clientHeight <= 0) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        const FrameId view = FrameGetChild(m_frame, kStoreCartPanelView);
        if (Compact()) {
            if (view) FrameSetRect(view, FramePoint{10, 10}, FrameSize{std::max(1.0f, w - 10), std::max(1.0f, h - 10)});
            return;
        }
        // Buttons run leftwards from a margin of 10. In a panel 375 wide, a checkout button 100
        // wide goes to x 265 and the close button ends at 255.
        float right = w - 10, buttons = 0;
        for (uint32_t id : {kStoreCartPanelCheckout, kStoreCartPanelClose}) {
            const FrameId b = FrameGetChild(m_frame, id);
            if (!b) continue;
            const FrameSize s = FrameCalcSize(b, FrameSize{w, 0});
            FrameSetRect(b, FramePoint{right - s.w, 10}, s);
            right -= s.w + 10;
            buttons = std::max(buttons, s.h);
        }
        // The view fills the space above the buttons, with 10 below them and 10 above. For height
        // 370 and buttons 32 high it starts at y 52 and is 318 high.
        if (view) FrameSetRect(view, FramePoint{0, 20 + buttons}, FrameSize{w, std::max(1.0f, h - 20 - buttons)});
    }

    void OnPrivate(uint32_t code, intptr_t wparam, intptr_t lparam) {
        switch (code) {
        case StoreMsgCartAdded: AddRow(uint32_t(wparam), true); break;
        // Read as signed because -1 is a valid argument here: it ends a clear and names no row.
        case StoreMsgCartRemoved: RemoveRow(int32_t(wparam)); break;
        case StoreMsgCartQuantity:
            // Rows do not subscribe to quantity messages; the panel finds the right one and
            // forwards the number. Only the panel's checkout button is updated afterwards, not the
            // bar, so typing a quantity does not open or fold the panel.
            if (const FrameId row = RowOf(uint32_t(wparam))) FrameSend(row, kStoreCartRowShowQuantity, lparam, 0);
            EnableCheckout();
            break;
        default: break;
        }
    }

private:
    bool Compact() const { return (FrameGetStyle(m_frame) & kStoreCartCompact) != 0; }
    void EnableCheckout() const {
        if (const FrameId b = FrameGetChild(m_frame, kStoreCartPanelCheckout)) FrameEnable(b, StoreCartComplete() ? 1 : 0);
    }
    void Changed() const {
        // A compact panel has no checkout button and does not report to its parent.
        if (Compact()) return;
        FrameNotify(m_frame, 70, StoreCartContext().lines.Count() ? 1 : 0, 0);
        EnableCheckout();
    }
    FrameId RowOf(uint32_t entry) const {
        FrameId rows[kStoreEntryCount];
        const uint32_t n = StoreCartPanelRows(m_frame, rows, kStoreEntryCount);
        // A row that is fading out answers -1 and so matches no entry. When an entry is removed
        // and added again within the fade, the lookup finds the new row.
        for (uint32_t i = 0; i < n; ++i)
            if (FrameSend(rows[i], kStoreCartRowEntry, 0, 0) == intptr_t(entry)) return rows[i];
        return 0;
    }
    void AddRow(uint32_t entry, bool announce) {
        const FrameId list = PanelList(m_frame);
        if (!list) return;
        // Row ids come from a counter that starts at 1, not from the entry, because an old row of
        // the same entry may still be fading in the list.
        const CtlFrameListRowDef def{Compact() ? kStoreCartCompact : 0, ++m_nextId, &StoreCartRowProc, intptr_t(entry)};
        const auto row = FrameId(FrameSend(list, 71, reinterpret_cast<intptr_t>(&def), 0));
        if (row) FrameFadeAlpha(row, kFrameFadeStartNow, 0.0f, 1.0f, kFadeSeconds);
        if (announce) Changed();
    }
    void RemoveRow(int32_t entry) {
        if (entry >= 0) {
            if (const FrameId row = RowOf(uint32_t(entry))) {
                // The mark comes before the fade so that lookups skip the row at once. The fade
                // starts from the current alpha, so a row removed while still fading in does not
                // jump to full brightness, and the end of the fade destroys it.
                FrameSend(row, kStoreCartRowGoing, 0, 0);
                FrameFadeAlpha(row, kFrameFadeDestroy, FrameGetAlpha(row), 0.0f, kFadeSeconds);
            }
        }
        // Runs even when no row was found, as after the -1 of a clear: the bar still has to learn
        // that the cart may now be empty.
        Changed();
    }

    uint32_t m_nextId = 0;
};

// ---- Bar -------------------------------------------------------------------------------------

class CStoreNavBar : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        StoreButton(m_frame, kStoreNavBarCart, 0x4300, 32947);
        StoreButton(m_frame, kStoreNavBarCheckout, 0x8300, 38536);
        FrameEnable(FrameGetChild(m_frame, kStoreNavBarCheckout), 0);
        StoreButton(m_frame, kStoreNavBarLeave, 8960, 38551);
        // The value behind the bar's own creation argument is handed on as the panel's.
        const FrameId panel = FrameCreate(m_frame, 768, kStoreNavBarPanel, &StoreCartPanelProc,
                                          argument ? *reinterpret_cast<const intptr_t*>(argument) : 0, nullptr);
        if (panel) {
            // The panel starts invisible to match its spring, which begins at 0.
            FrameSetAlpha(panel, 0.0f);
            FrameSetLayer(panel, 2);
        }
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        FrameSubscribe(m_frame, kFrameMsgPreDraw);
        FrameSubscribe(m_frame, StoreMsgCatalogBack);
        // The cart can already hold lines when the bar is created, and no message would announce
        // them, so the button's state is taken from the cart here.
        if (StoreCartComplete()) FrameEnable(FrameGetChild(m_frame, kStoreNavBarCheckout), 1);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kStoreNavBarCart:
            if (n->code == 6 && FrameGetChild(m_frame, kStoreNavBarPanel))
                m_panel.target = m_panel.target == 0.0f ? 1.0f : 0.0f;
            break;
        case kStoreNavBarCheckout:
            if (n->code == 6) FrameNotify(m_frame, 70, 0, 0);
            break;
        case kStoreNavBarLeave:
            if (n->code == 6) FrameNotify(m_frame, 71, 0, 0);
            break;
        case kStoreNavBarPanel:
            // The panel's 71 leaves the bar as 70, the same code as the bar's own checkout button,
            // so the parent handles both in one place.
            if (n->code == 71) {
                FrameNotify(m_frame, 70, 0, 0);
            } else if (n->code == 72) {
                m_panel.target = 0.0f;
                FrameInvalidate(FrameGetChild(m_frame, kStoreNavBarCart));
            } else if (n->code == 70) {
                // The panel's 70 reports an added or removed line, with wparam telling whether
                // lines remain. The panel opens after each such change that leaves lines, even if
                // the player had closed it, and folds once the cart is empty.
                const bool any = n->wparam != 0;
                SendChild(kStoreNavBarCart, kStoreButtonHighlight, any ? 1 : 0);
                FrameEnable(FrameGetChild(m_frame, kStoreNavBarCheckout), StoreCartComplete() ? 1 : 0);
                FrameInvalidate(FrameGetChild(m_frame, kStoreNavBarCheckout));
                m_panel.target = any ? 1.0f : 0.0f;
            }
            break;
        default: break;
        }
    }
    void OnRenderBegin(intptr_t argument) override {
        // The argument points at the step passed to the spring; null counts as 0.
        UiSpringStep(&m_panel, argument ? *reinterpret_cast<const float*>(argument) : 0.0f);
        const FrameId panel = FrameGetChild(m_frame, kStoreNavBarPanel);
        if (!panel) return;
        // The buttons run along the bar's upper edge; the panel hangs below them.
        const FrameRect r = FrameGetClientRect(m_frame);
        const float height = m_panel.current * kPanelHeight;
        const float below = (r.y2 - r.y1) - kButtonHeight;
        // The upper edge stays at below - 61 while the height grows, so the panel unrolls
        // downwards. In a bar of 463, below is 431: folded it sits at y 370 with height 0, half
        // open at 185 with height 185, fully open at 0. The 385 is the panel's width of 375 plus
        // 10 from the right edge.
        FrameSetRect(panel, FramePoint{(r.x2 - r.x1) - 385.0f, below - height - 61.0f}, FrameSize{kPanelWidth, height});
        // Opacity follows the spring with a threshold: 0.15 is a height of about 55. The panel
        // appears once it has opened past that and vanishes when it folds below it, so a thin
        // sliver is not shown.
        if (m_panel.target == 0.0f && m_panel.current < 0.15f)
            FrameFadeAlpha(panel, 0, FrameGetAlpha(panel), 0.0f, kPanelFadeSeconds);
        else if (m_panel.target == 1.0f && m_panel.current > 0.15f)
            FrameFadeAlpha(panel, 0, FrameGetAlpha(panel), 1.0f, kPanelFadeSeconds);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float h = StoreKitHalfFont(m_frame);
        float right = rec->clientWidth;
        // Placed from the right edge, so the bar reads checkout, cart, leave from left to right.
        // The panel is left out on purpose: OnRenderBegin sets its rectangle.
        for (uint32_t id : {kStoreNavBarLeave, kStoreNavBarCart, kStoreNavBarCheckout}) {
            const FrameId b = FrameGetChild(m_frame, id);
            if (!b) continue;
            const float w = ButtonWidth(b, rec->clientWidth);
            FrameSetRect(b, FramePoint{right - w, rec->clientHeight - kButtonHeight}, FrameSize{w, kButtonHeight});
            right -= w + h;
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // Two half-font widths are the gaps between the three buttons. The height, 32 + 61 + 370 =
        // 463, already has room for the open panel, so opening it needs no new layout.
        float width = 2 * StoreKitHalfFont(m_frame);
        for (uint32_t id : {kStoreNavBarLeave, kStoreNavBarCart, kStoreNavBarCheckout})
            if (const FrameId b = FrameGetChild(m_frame, id)) width += ButtonWidth(b, q->availableWidth);
        *q->answer = FrameSize{width, kButtonHeight + 61.0f + kPanelHeight};
    }

    void CartRect(FrameRect* out) const {
        const FrameId cart = FrameGetChild(m_frame, kStoreNavBarCart);
        // Without a cart button the output is left untouched, so the caller should fill it
        // beforehand.
        if (!cart || !out) return;
        *out = FrameGetFrameRect(cart); // in the bar's client coordinates
    }
    // Sets the highlight and the checkout button but leaves the panel where it is, unlike the
    // panel's own notification 70.
    void CanCheckout(bool on) {
        SendChild(kStoreNavBarCart, kStoreButtonHighlight, on ? 1 : 0);
        FrameEnable(FrameGetChild(m_frame, kStoreNavBarCheckout), on ? 1 : 0);
    }
    void CatalogBack() {
        m_panel.target = 0.0f;
        SendChild(kStoreNavBarCart, kStoreButtonHighlight, 0);
    }
    void LeaveAgain() { SendChild(kStoreNavBarLeave, kStoreButtonPress, 0); }
    float PanelTarget() const { return m_panel.target; }

private:
    void SendChild(uint32_t id, uint32_t code, intptr_t wparam) const {
        if (const FrameId c = FrameGetChild(m_frame, id)) FrameSend(c, code, wparam, 0);
    }

    // How far the panel is open, from 0 folded to 1 open. The handlers set only the target;
    // current is advanced in OnRenderBegin.
    UiSpring m_panel{0.25f, 0.0f, 0.0f, 0.0f};
};

} // namespace

bool StoreCartComplete() {
    const CStoreShopCart& cart = StoreCartContext();
    // An empty cart has no line to fail the loop below and would otherwise count as complete.
    if (cart.lines.Count() == 0) return false;
    for (uint32_t i = 0; i < cart.lines.Count(); ++i)
        if (cart.lines[i].quantity == 0) return false;
    return true;
}

uint32_t StoreCartPanelRows(FrameId panel, FrameId* rows, uint32_t max) {
    const FrameId list = PanelList(panel);
    uint32_t n = 0;
    // Gives the rows in child order and stops silently at max. Rows that are fading out are
    // included; callers tell them apart by the -1 they answer.
    for (FrameId c = list ? FrameGetFirstChild(list) : 0; c && n < max; c = FrameGetNextChild(c))
        if (FrameHasProc(c, &StoreCartRowProc)) rows[n++] = c;
    return n;
}

uint32_t StoreCartRowNameColour(FrameId row) {
    // With wparam 1 the message asks for the colour instead of the entry; a null row gives 0.
    return row ? uint32_t(FrameSend(row, kStoreCartRowEntry, 1, 0)) : 0;
}

intptr_t StoreCartRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Messages without a frame skip the switch, because its cases need the row object behind the
    // frame.
    if (msg->frame != 0) {
        switch (msg->code) {
        case kStoreCartRowEntry: {
            const auto* row = UiCtlInstanceGetHandler<CStoreCartRow>(msg);
            if (wparam == 1) return intptr_t(row->NameColour());
            return row->Going() ? -1 : intptr_t(row->Entry());
        }
        case kStoreCartRowGoing: UiCtlInstanceGetHandler<CStoreCartRow>(msg)->Go(); return 0;
        case kStoreCartRowShowQuantity: UiCtlInstanceGetHandler<CStoreCartRow>(msg)->ShowQuantity(uint32_t(wparam)); return 0;
        // OnPrivate is not an override, so each code subscribed to in OnCreate also needs a case
        // here; without one it would go to the shared procedure and not reach the row.
        case StoreMsgCartAdded:
        case StoreMsgCartRemoved:
        case StoreMsgCartEntryReplaced:
            UiCtlInstanceGetHandler<CStoreCartRow>(msg)->OnPrivate(msg->code, wparam, lparam);
            return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStoreCartRow>(msg, wparam, lparam);
}

intptr_t StoreCartPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The three codes match the panel's subscriptions, and the two lists must be kept in step.
    if (msg->frame != 0 &&
        (msg->code == StoreMsgCartAdded || msg->code == StoreMsgCartRemoved || msg->code == StoreMsgCartQuantity)) {
        UiCtlInstanceGetHandler<CStoreCartPanel>(msg)->OnPrivate(msg->code, wparam, lparam);
        return 0;
    }
    return UiCtlInstanceProc<CStoreCartPanel>(msg, wparam, lparam);
}

intptr_t StoreNavBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame != 0) {
        switch (msg->code) {
        case kStoreNavBarCartRect:
            UiCtlInstanceGetHandler<CStoreNavBar>(msg)->CartRect(reinterpret_cast<FrameRect*>(lparam));
            return 0;
        case kStoreNavBarLeaveAgain: UiCtlInstanceGetHandler<CStoreNavBar>(msg)->LeaveAgain(); return 0;
        case kStoreNavBarCanCheckout: UiCtlInstanceGetHandler<CStoreNavBar>(msg)->CanCheckout(wparam != 0); return 0;
        // Arrives as a broadcast, while the three codes above are sent to the bar directly by its
        // owner.
        case StoreMsgCatalogBack: UiCtlInstanceGetHandler<CStoreNavBar>(msg)->CatalogBack(); return 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CStoreNavBar>(msg, wparam, lparam);
}
