// VnPlayerInventory: see VnPlayerInventory.h.
#include "Ui/Vendor/VnPlayerInventory.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTypes.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Vendor/VnBagSelect.h"
#include "Ui/Vendor/VnItem.h"

#include <string>
#include <vector>

namespace {

// Lists a player's equipped and carried items under one header per bag, keeps one row selected and
// tells the parent about it. Creation builds the toggles plus a header and an item list per bag,
// then Fill adds the rows; afterwards the subscribed notices reach Add and Remove through
// OnNotice. Rows carry the item id as their child id, which is how RowIn finds them and how click
// notices name them. Add, Remove and ShowBag share the selection in m_selBag and m_selItem and
// change it through Select. The neighbour search is a free function that sees the frame through
// callbacks.
const char kSource[] = "VnPlayerInventory";

// Both the display order and the order the selection search walks. Its length must stay equal to
// kBagCount, since Pos and the search index it by position.
constexpr uint32_t kOrder[6] = {kVnBagEquipped, 0, 1, 2, 3, 4};
constexpr uint32_t kBagCount = 6;
constexpr uint32_t kEquipSlots = 9;
// Add skips items of this type without a log entry, unlike items that are missing from the item
// table.
constexpr uint32_t kUnlistedType = 6;
constexpr TextId kTextGold = 1043, kTextEquipped = 1042, kTextEmptied = 1041;
constexpr uint32_t kColourGoldText = 0xFFFFEAB8u;
constexpr uint32_t kBagNameFlags = 2;

// Returns the place of a bag kind in kOrder, so bag 0 gives 1 and the equipped bag gives 0. An
// unknown kind gives kBagCount, which callers use as a validity test.
uint32_t Pos(uint32_t bag) {
    for (uint32_t p = 0; p < kBagCount; ++p)
        if (kOrder[p] == bag) return p;
    return kBagCount;
}

const uint32_t kNotices[] = {kUiItemPlaced, kUiItemEquipped, kUiItemRemoved, kUiItemUnequipped, kUiItemChanged};

class CVnPlayerInventoryFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The creation argument points to a pointer to the record, hence the double indirection.
        // Without a record the frame still builds, with no filter and VnItemProc rows.
        const auto* create = argument ? *reinterpret_cast<const VnPlayerInventoryCreate* const*>(argument) : nullptr;
        ED_ASSERT(create != nullptr, kSource, 10);
        if (create) {
            m_filter = create->filter;
            m_filterArgument = create->filterArgument;
            m_rowProc = create->rowProc;
        }
        for (uint32_t code : kNotices) FrameSubscribe(m_frame, code);
        if (const FrameId text = FrameCreate(m_frame, 0x10000, kVnInvChildGoldText, &CtlTextProc, 0, L"TxtGold")) {
            CtlTextSetText(text, TextEncode(kTextGold));
            const Color32 colour = kColourGoldText;
            FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
        }
        FrameCreate(m_frame, kGmGoldNoDrag | kGmGoldShowCarried, kVnInvChildGold, &GmGoldProc, 0, L"GoldInv");
        // The toggles must exist before the ShowRows loop and Fill below, because Toggled asks
        // this child for the state of each bag.
        FrameCreate(m_frame, create ? create->bagSelectStyle : 0, kVnInvChildBagSelect, &VnBagSelectProc, 0, L"BagSelect");
        const CtlFrameDef content{0, &CtlFrameListProc, 0};
        FrameCreate(m_frame, 0x20000, kVnInvChildList, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), L"ListItems");
        const FrameId list = Content();
        // Header and item list are added in pairs, so every header sits directly above its rows.
        // The headers have no text yet; UpdateHeader supplies it.
        for (uint32_t b : kOrder) {
            if (!list) break;
            CtlFrameListAddFrame(list, 0xA4000, VnInvHeaderId(b), &CtlTextProc, 0);
            CtlFrameListAddFrame(list, 0, VnInvItemListId(b), &CtlFrameListProc, 0);
        }
        for (uint32_t b : kOrder) ShowRows(b, Toggled(b));
        FrameSetForm(m_frame, L"VnPlayerInventory");
        // Runs last because Add looks up the item lists and reads the toggles. The first visible
        // row it adds also becomes the selection.
        Fill();
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        if (n->childId == kVnInvChildBagSelect) {
            if (n->code == kVnBagSelectNotifyOn || n->code == kVnBagSelectNotifyOff) {
                ShowBag(uint32_t(n->wparam), n->code == kVnBagSelectNotifyOn);
                n->result = 1;
            }
        } else if (n->childId == kVnInvChildList && n->code == 6) {
            // A row's notice arrives wrapped twice: the outer record comes from the content list
            // and names a bag's item list, and its field a points to the inner record, whose
            // childId is the item id. Both the notification and the outer record must carry code 6
            // to be unwrapped.
            const auto* outer = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (!outer || outer->code != 6 || !outer->a) return;
            const auto* inner = reinterpret_cast<const CtlFrameListRowNotice*>(outer->a);
            const uint32_t bag = BagOfList(outer->childId);
            if (bag == kVnInvNoBag) return;
            if (inner->code == kVnItemNotifyClick) Select(bag, inner->childId);
            else if (inner->code == kVnItemNotifyDoubleClick) FrameNotify(m_frame, kVnInvNotifyActivated, intptr_t(inner->childId), 0);
            n->result = 1;
        }
    }

    // Answers the two item queries. The row query replies through lparam and always returns 0,
    // writing frame 0 when no bag lists the item; the visibility query replies through the return
    // value.
    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) {
        const uint32_t item = uint32_t(wparam);
        if (code == kVnInvMsgRowOf) {
            ED_ASSERT(lparam != 0, kSource, 20);
            uint32_t bag = 0;
            if (lparam) *reinterpret_cast<FrameId*>(lparam) = FindRow(item, &bag);
            return 0;
        }
        if (code == kVnInvMsgIsShown) {
            uint32_t bag = 0;
            const FrameId row = FindRow(item, &bag);
            // A row can be hidden by its bag's toggle or by the filter, so both are tested. A
            // missing row also answers 0, and the test on row keeps the other two from running
            // with no bag found.
            return row && Toggled(bag) && FrameIsShown(row) ? 1 : 0;
        }
        return 0;
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        if (!w || !ItemCliHasInventory()) return;
        // This notice has the item id in its first word, while the others have the agent there, so
        // it must be handled before the agent comparison below.
        if (code == kUiItemChanged) {
            const uint32_t item = w[0];
            if (!item || !ItemCliItemExists(item)) return;
            const uint32_t bag = ItemCliGetItemBagKind(item);
            if (!ItemCliIsCarriedBagKind(bag) || !RowIn(bag, item)) return;
            // A change to the item can change the filter's verdict, so the row is shown or hidden
            // anew. The header follows because its text depends on whether any row is visible.
            CtlFrameListShowFrame(ItemList(bag), item, Rejected(item) ? 0 : 1);
            UpdateHeader(bag);
            return;
        }
        // For the remaining notices the words are agent, item and, where a bag is involved, bag
        // kind. Notices about other agents' items are dropped here.
        if (w[0] != ItemCliGetInventoryAgent()) return;
        switch (code) {
        case kUiItemPlaced:
            if (ItemCliIsCarriedBagKind(w[2])) Add(w[2], w[1]);
            break;
        case kUiItemEquipped: Add(kVnBagEquipped, w[1]); break;
        case kUiItemRemoved:
            if (Pos(w[2]) < kBagCount) Remove(w[2], w[1]);
            break;
        case kUiItemUnequipped: Remove(kVnBagEquipped, w[1]); break;
        default: break;
        }
    }

private:
    VnItemFilter m_filter = nullptr;
    intptr_t m_filterArgument = 0;
    FrameProc m_rowProc = &VnItemProc;
    // The selected row. Select keeps the pair consistent: with no item the bag is kVnInvNoBag. The
    // parent receives the address of m_selItem, so that field must hold the new id before the
    // notification goes out.
    uint32_t m_selBag = kVnInvNoBag;
    uint32_t m_selItem = 0;

    FrameId Content() const {
        const FrameId view = FrameGetChild(m_frame, kVnInvChildList);
        return view ? CtlViewGetContent(view) : 0;
    }
    FrameId ItemList(uint32_t bag) const {
        const FrameId list = Content();
        return list ? FrameGetChild(list, VnInvItemListId(bag)) : 0;
    }
    FrameId Header(uint32_t bag) const {
        const FrameId list = Content();
        return list ? FrameGetChild(list, VnInvHeaderId(bag)) : 0;
    }
    // The inverse of VnInvItemListId: list id 7 gives the equipped bag and 8 gives bag 0. Header
    // ids match nothing and give kVnInvNoBag.
    static uint32_t BagOfList(uint32_t listId) {
        for (uint32_t b : kOrder)
            if (VnInvItemListId(b) == listId) return b;
        return kVnInvNoBag;
    }
    bool Toggled(uint32_t bag) const { return VnBagSelectIsShown(FrameGetChild(m_frame, kVnInvChildBagSelect), bag) != 0; }
    bool Rejected(uint32_t item) const { return m_filter && m_filter(item, m_filterArgument) != 0; }
    FrameId RowIn(uint32_t bag, uint32_t item) const {
        const FrameId list = ItemList(bag);
        uint32_t row = 0;
        if (list && item) FrameSend(list, 75, intptr_t(item), reinterpret_cast<intptr_t>(&row));
        return FrameId(row);
    }
    // Searches the bags in display order and writes the bag only on success, so callers initialise
    // it themselves.
    FrameId FindRow(uint32_t item, uint32_t* bag) const {
        for (uint32_t b : kOrder)
            if (const FrameId row = RowIn(b, item)) {
                *bag = b;
                return row;
            }
        return 0;
    }

    // Adds the equipped items first, then bags 0 to 4, passing over empty slots and zero ids.
    // Without an inventory the lists stay empty and later notices add rows.
    void Fill() {
        if (!ItemCliHasInventory()) return;
        const uint32_t agent = ItemCliGetInventoryAgent();
        for (uint32_t slot = 0; slot < kEquipSlots; ++slot) {
            uint32_t active = 0;
            if (const uint32_t item = ItemCliGetEquippedItem(agent, slot, &active)) Add(kVnBagEquipped, item);
        }
        for (uint32_t b = 0; b <= 4; ++b) {
            std::vector<uint32_t> ids;
            ItemCliGetBagItemIds(b, &ids);
            for (uint32_t item : ids)
                if (item) Add(b, item);
        }
    }

    void Add(uint32_t bag, uint32_t item) {
        const FrameId list = ItemList(bag);
        const ItemCliLook* look = item ? ItemCliFindItemInfo(item) : nullptr;
        if (!list || !look) {
            LogReport(2, kSource, __LINE__, "item %u of bag %u is not in the item table; not listed", item, bag);
            return;
        }
        if (look->type == kUnlistedType) return;
        // An item already listed in this bag gets a fresh row instead of a second one. If it was
        // selected, the selection is cleared while the old row still exists to be unselected; the
        // check further down can then select the new row.
        if (RowIn(bag, item)) {
            if (m_selBag == bag && m_selItem == item) Select(kVnInvNoBag, 0);
            FrameSend(list, 72, intptr_t(item), 0);
        }
        CtlFrameListAddFrame(list, 0, item, m_rowProc, reinterpret_cast<intptr_t>(&item));
        const bool shown = !Rejected(item);
        if (!shown) CtlFrameListShowFrame(list, item, 0);
        UpdateHeader(bag);
        // Only fills an empty selection, so an arriving item never takes it from another row. A
        // row that is filtered out or in a bag toggled off is not chosen.
        if (m_selBag == kVnInvNoBag && Toggled(bag) && shown) Select(bag, item);
        FrameNotify(m_frame, kVnInvNotifyAdded, intptr_t(item), 0);
    }

    void Remove(uint32_t bag, uint32_t item) {
        if (!RowIn(bag, item)) return;
        // The selection must move before the row is deleted, because the search starts from this
        // row's position. If the selection still names the leaving row afterwards, the next line
        // clears it.
        if (m_selBag == bag && m_selItem == item) MoveSelection();
        if (m_selBag == bag && m_selItem == item) Select(kVnInvNoBag, 0);
        FrameSend(ItemList(bag), 72, intptr_t(item), 0);
        UpdateHeader(bag);
    }

    void UpdateHeader(uint32_t bag) {
        const FrameId header = Header(bag);
        if (!header) return;
        if (bag == kVnBagEquipped) {
            CtlTextSetText(header, TextEncode(kTextEquipped));
            return;
        }
        const uint32_t bagItem = ItemCliGetBagItem(bag);
        // A bag whose information the server sent again has no name until its description follows.
        if (!bagItem || !ItemCliItemExists(bagItem) || !ItemCliIsItemDescribed(bagItem)) return;
        const std::wstring name = ItemCliGetItemName(bagItem, kBagNameFlags, 0);
        FrameId first = 0;
        // Looks for a visible row, so a bag whose rows are all filtered out gets the same header
        // as an empty one: the bag's name wrapped in kTextEmptied.
        CtlFrameListFindShownFrame(ItemList(bag), kCtlFrameListFindFirst, 0, &first, nullptr);
        if (first) CtlTextSetText(header, name.c_str());
        else CtlTextSetText(header, TextEncodeParams(kTextEmptied, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamEnd)));
    }

    // The one place that changes the selection. Choosing the current row again does nothing, so
    // neither the row nor the parent hears of it. The old row is looked up before the fields are
    // overwritten, and the parent is notified after they are.
    void Select(uint32_t bag, uint32_t item) {
        if (!item) bag = kVnInvNoBag;
        if (bag == m_selBag && item == m_selItem) return;
        if (const FrameId old = m_selBag != kVnInvNoBag ? RowIn(m_selBag, m_selItem) : 0) FrameSend(old, kVnItemMsgUnselect, 0, 0);
        m_selBag = bag;
        m_selItem = item;
        if (const FrameId row = item ? RowIn(bag, item) : 0) FrameSend(row, kVnItemMsgSelect, 0, 0);
        FrameNotify(m_frame, kVnInvNotifySelection, item ? reinterpret_cast<intptr_t>(&m_selItem) : 0, 0);
    }

    void MoveSelection() {
        const VnInvSearch search{&ShownOf, &NextOf, this};
        uint32_t bag = kVnInvNoBag, item = 0;
        VnPlayerInventoryMoveSelection(search, m_selBag, m_selItem, &bag, &item);
        Select(bag, item);
    }

    static bool ShownOf(const void* context, uint32_t bag) {
        return static_cast<const CVnPlayerInventoryFrame*>(context)->Toggled(bag);
    }
    // Turns the search's question into one of four list lookups: item 0 asks for the first or last
    // visible row, any other item for its next or previous one. Rows hidden by the filter are
    // stepped over.
    static uint32_t NextOf(const void* context, uint32_t bag, uint32_t item, bool backward) {
        const FrameId list = static_cast<const CVnPlayerInventoryFrame*>(context)->ItemList(bag);
        if (!list) return 0;
        const uint32_t how = item ? (backward ? kCtlFrameListFindPrevious : kCtlFrameListFindNext)
                                  : (backward ? kCtlFrameListFindLast : kCtlFrameListFindFirst);
        FrameId row = 0;
        uint32_t id = 0;
        CtlFrameListFindShownFrame(list, how, item, &row, &id);
        return row ? id : 0;
    }

    void ShowRows(uint32_t bag, bool on) {
        const FrameId list = Content();
        if (!list) return;
        CtlFrameListShowFrame(list, VnInvHeaderId(bag), on ? 1 : 0);
        CtlFrameListShowFrame(list, VnInvItemListId(bag), on ? 1 : 0);
    }

    // Turning a bag on selects a row only if none was selected. Turning off the selected bag
    // starts a search that asks the toggles again, so the toggle control must already report the
    // bag as off when it notifies.
    void ShowBag(uint32_t bag, bool on) {
        if (Pos(bag) >= kBagCount) return;
        ShowRows(bag, on);
        if (on) {
            UpdateHeader(bag);
            if (m_selBag == kVnInvNoBag) MoveSelection();
        } else if (m_selBag == bag) {
            MoveSelection();
        }
    }
};

} // namespace

// Headers take ids 0 to 5 and item lists 7 to 12, so the two kinds never collide in the content
// list. Bag 4, for example, has header 5 and list 12.
uint32_t VnInvHeaderId(uint32_t bag) { return bag == kVnBagEquipped ? 0 : bag + 1; }
uint32_t VnInvItemListId(uint32_t bag) { return bag == kVnBagEquipped ? 7 : bag + 8; }

void VnPlayerInventoryMoveSelection(const VnInvSearch& search, uint32_t bag, uint32_t item, uint32_t* outBag,
                                    uint32_t* outItem) {
    *outBag = kVnInvNoBag;
    *outItem = 0;
    // Treats item 0 as no hit and leaves the outputs at their "none" values, so a search that runs
    // out needs no further cleanup.
    const auto found = [&](uint32_t b, uint32_t i) {
        if (!i) return false;
        *outBag = b;
        *outItem = i;
        return true;
    };
    const uint32_t p = Pos(bag);
    if (bag == kVnInvNoBag || p >= kBagCount) {
        for (uint32_t b : kOrder)
            if (search.shown(search.context, b) && found(b, search.next(search.context, b, 0, false))) return;
        return;
    }
    // Forward: the rest of the selected bag, then the following bags up to bag 4.
    if (search.shown(search.context, bag) && found(bag, search.next(search.context, bag, item, false))) return;
    for (uint32_t q = p + 1; q < kBagCount; ++q)
        if (search.shown(search.context, kOrder[q]) && found(kOrder[q], search.next(search.context, kOrder[q], 0, false)))
            return;
    // Backward: the start of the selected bag, then the preceding bags, round to the selected one.
    if (search.shown(search.context, bag) && found(bag, search.next(search.context, bag, item, true))) return;
    // Adding kBagCount first keeps the unsigned subtraction from wrapping. From bag 1, at position
    // 2, the steps visit positions 1, 0, 5, 4 and 3, which are bags 0, equipped, 4, 3 and 2.
    for (uint32_t step = 1; step < kBagCount; ++step) {
        const uint32_t b = kOrder[(p + kBagCount - step) % kBagCount];
        if (search.shown(search.context, b) && found(b, search.next(search.context, b, 0, true))) return;
    }
}

// Queries and notices are handled here only once the instance exists; before that they fall
// through to the general instance procedure. Codes from 0x10000000 up are treated as notices and
// end here with 0.
intptr_t VnPlayerInventoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    if (bound && (msg->code == kVnInvMsgRowOf || msg->code == kVnInvMsgIsShown))
        return UiCtlInstanceGetHandler<CVnPlayerInventoryFrame>(msg)->Control(msg->code, wparam, lparam);
    if (bound && msg->code >= 0x10000000u) {
        UiCtlInstanceGetHandler<CVnPlayerInventoryFrame>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CVnPlayerInventoryFrame>(msg, wparam, lparam);
}
