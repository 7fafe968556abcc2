// VnItem: see VnItem.h.
#include "Ui/Vendor/VnItem.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Skill/GmTipItem.h"

namespace {

// Shows one item as a picture, a name, a selection highlight and, in the large form, a
// description. OnCreate builds the children and may hand a first item to SetItem, which stores the
// id, passes it to the image and calls Refresh to compose the texts. A new item or name quantity
// sent to Control, or a notice that the shown item changed, leads back to Refresh. Mouse presses
// are only reported as notifications; the selected state is set from outside by message.
constexpr uint32_t kLookPlain = 2, kLookEquipped = 66;
constexpr uint32_t kNameFlags = 77, kNameFlagsQuantity = 79;
constexpr uint32_t kNotEquipped = 9;
constexpr TextId kTextNoDescription = 1;
constexpr TextId kTextLiteral = 8; // the string that shows its literal argument

// Whether the item lies in the player's inventory: equipped or in a carried bag.
bool InInventory(uint32_t item) {
    return ItemCliGetEquippedSlot(item) != kNotEquipped || ItemCliIsCarriedBagKind(ItemCliGetItemBagKind(item));
}

} // namespace

bool CVnItemFrame::IsDetail() const { return (FrameGetStyle(m_frame) & kVnItemStyleDetail) != 0; }

void CVnItemFrame::OnCreate(intptr_t argument) {
    // Must run before SetItem below, whose virtual Refresh may already look for the derived
    // class's children.
    CreateOwnChildren();
    FrameSubscribe(m_frame, kUiItemChanged);
    const GmCtlItemImageCreate image{2, 0, 0, 0};
    FrameCreate(m_frame, 0x300, kVnItemChildImage, &GmCtlItemImageProc, reinterpret_cast<intptr_t>(&image), L"ImgItem");
    if (const FrameId name = FrameCreate(m_frame, 0x300, kVnItemChildName, &CtlTextMlProc, 0, L"TxtName")) {
        FrameSetMouseFlags(name, 0, 0xFFFFFFFFu);
        FrameSend(name, 79, 16, 0);
        if (IsDetail()) FrameSetTextStyle(name, 7);
    }
    if (const FrameId selection = FrameCreate(m_frame, 0x300, kVnItemChildSelection, &GmCtlSelectionProc, 0, L"Selection"))
        FrameSetLayer(selection, 0);
    if (IsDetail()) {
        // The description text is the content of a scrolling view, not a direct child, so Refresh
        // has to reach it through CtlViewGetContent.
        const CtlFrameDef content{0x40000, &CtlTextMlProc, 0};
        FrameCreate(m_frame, 0x20000, kVnItemChildDesc, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), L"TxtDesc");
    }
    if (FrameGetStyle(m_frame) & kVnItemStyleForm) FrameSetForm(m_frame, IsDetail() ? L"VnItem-Detail" : L"VnItem");
    // The argument points to a slot that holds the record pointer, hence the two dereferences. A
    // null at either level, or an item id of 0, leaves the control empty.
    const auto* item = argument ? *reinterpret_cast<const uint32_t* const*>(argument) : nullptr;
    if (item && *item) SetItem(*item);
}

void CVnItemFrame::SetItem(uint32_t item) {
    m_item = item;
    const GmCtlItemImageItem image{0, item, 0};
    if (const FrameId f = Child(kVnItemChildImage)) FrameSend(f, 75, reinterpret_cast<intptr_t>(&image), 0);
    if (!IsDetail() && item) {
        const GmTipItemRecord tip{item, 255};
        FrameSetTooltip(m_frame, 0, &GmTipItemProc, &tip, sizeof tip);
    }
    Refresh(true);
}

void CVnItemFrame::Refresh(bool) {
    // An item whose information the server sent again keeps its row as it was until its
    // description follows.
    if (!m_item || !ItemCliItemExists(m_item) || !ItemCliIsItemDescribed(m_item)) return;
    // An item in a weapon set counts as equipped even while it is not worn: in a carried bag with
    // slot 9 and a nonzero set mask it gets look 66. The inventory test keeps goods that are not
    // the player's at the plain look.
    const bool equipped = InInventory(m_item) &&
                          (ItemCliGetEquippedSlot(m_item) != kNotEquipped || ItemCliGetWeaponSetMask(m_item) != 0);
    if (const FrameId f = Child(kVnItemChildImage)) FrameSend(f, 73, equipped ? kLookEquipped : kLookPlain, 0);
    // 79 is 77 with bit 2 added, and is used only while a name quantity is set.
    const uint32_t plain = m_nameQuantity ? kNameFlagsQuantity : kNameFlags;
    uint32_t flags = plain;
    NameFlagsHook(&flags);
    CodedString name = nullptr, description = nullptr;
    ItemCliDescribeItem(m_item, flags, m_nameQuantity, 0, &name, &description);
    // An empty name is still written, as an empty literal, so that the previous item's name does
    // not stay on show.
    if (const FrameId f = Child(kVnItemChildName))
        CtlTextMlSetText(f, name && *name ? name : TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L"", uint32_t(kTextParamEnd)));
    if (!IsDetail()) return;
    // Flags changed by the hook apply to the name alone, so the description is fetched again with
    // the plain ones. This call also receives the name pointer, so the name has to be set on its
    // control before it.
    if (flags != plain) ItemCliDescribeItem(m_item, plain, m_nameQuantity, 0, &name, &description);
    const FrameId view = Child(kVnItemChildDesc);
    if (const FrameId text = view ? CtlViewGetContent(view) : 0)
        CtlTextMlSetText(text, description && *description ? description : TextEncode(kTextNoDescription));
}

intptr_t CVnItemFrame::Control(uint32_t code, intptr_t wparam, intptr_t lparam) {
    switch (code) {
    case kVnItemMsgUnselect:
    case kVnItemMsgSelect:
        // This 71 is the selection child's own message, with the state in wparam; it only shares
        // its number with kVnItemMsgSelect.
        if (const FrameId f = Child(kVnItemChildSelection)) FrameSend(f, 71, code == kVnItemMsgSelect ? 1 : 0, 0);
        return 0;
    case kVnItemMsgForget: m_item = 0; return 0;
    case kVnItemMsgGetItemAlt:
    case kVnItemMsgGetItem:
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = m_item;
        return intptr_t(m_item);
    case kVnItemMsgSetItem:
        if (wparam) SetItem(*reinterpret_cast<const uint32_t*>(wparam));
        return 0;
    case kVnItemMsgNameQuantity:
        // An unchanged quantity costs no recomposing. SetItem does not reset the value, so it also
        // applies to the next item.
        if (uint32_t(wparam) != m_nameQuantity) {
            m_nameQuantity = uint32_t(wparam);
            Refresh(false);
        }
        return 0;
    default: return 0;
    }
}

void CVnItemFrame::OnNotice(uint32_t code, intptr_t wparam) {
    // The notice's first word is the id of the changed item. After a forget message m_item is 0
    // and no notice matches.
    if (code == kUiItemChanged && wparam && m_item && *reinterpret_cast<const uint32_t*>(wparam) == m_item) Refresh(false);
}

void CVnItemFrame::OnMouseDown(intptr_t argument) {
    const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
    if (!m || m->button != 0) return;
    FrameNotify(m_frame, m->doubleClick ? kVnItemNotifyDoubleClick : kVnItemNotifyClick, 0, 0);
}

void CVnItemFrame::OnMouseHover(intptr_t argument) {
    if (IsDetail()) return;
    // A nonzero argument turns the hover highlight on and zero turns it off.
    if (const FrameId f = Child(kVnItemChildSelection)) FrameSend(f, 70, argument ? 1 : 0, 0);
}

intptr_t VnItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return VnItemDispatch<CVnItemFrame>(msg, wparam, lparam);
}

uint32_t VnItemGetItem(FrameId frame) {
    // The preset 0 is what the caller gets when the frame does not fill in the word.
    uint32_t item = 0;
    FrameSend(frame, kVnItemMsgGetItem, 0, reinterpret_cast<intptr_t>(&item));
    return item;
}

uint32_t VnItemGetItemAlt(FrameId frame) {
    uint32_t item = 0;
    FrameSend(frame, kVnItemMsgGetItemAlt, 0, reinterpret_cast<intptr_t>(&item));
    return item;
}
