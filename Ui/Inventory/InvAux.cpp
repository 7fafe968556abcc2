// InvAux: see InvAux.h.
#include "Ui/Inventory/InvAux.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Inventory/InvRecord.h"
#include "Ui/Inventory/InvSlot.h"

#include <vector>

namespace {

// Takes a snapshot of the items in one bag when the window is created and then only counts it
// down. Entry i of the snapshot, child i + 1 and grid place i belong together for the life of the
// window, so entries are zeroed but not moved. The button merely sends a request; the slots change
// when the removal notices arrive, and the notice that finds nothing left destroys the frame.
const char kSource[] = "InvAux";
constexpr uint32_t kTextAccept = 803;
constexpr uint32_t kItemRemoved = 0x100000EE; // {owner, item, bag, slot}
constexpr uint32_t kSlotFlags = 0x800;

struct AuxState {
    uint32_t left = 0;
    FrameId frame = 0;
    std::vector<uint32_t> items;
};

void SetUpSlot(const AuxState& s, uint32_t i) {
    if (const FrameId slot = FrameGetChild(s.frame, i + 1)) {
        FrameSend(slot, kInvSlotMsgItem, s.items[i], 0);
        FrameSend(slot, kInvSlotMsgFlags, kSlotFlags, 0);
    }
}

void Create(AuxState& s) {
    const bool has = ItemCliHasInventory() != 0;
    s.left = has ? ItemCliGetBagItemCount(kInvAuxBag) : 0;
    if (has) ItemCliGetBagItemIds(kInvAuxBag, &s.items);
    // The window shows the waiting items, one slot each, whatever slots of the bag they sit in.
    std::erase(s.items, 0u);
    for (uint32_t i = 0; i < s.items.size(); ++i)
        if (FrameCreate(s.frame, 0, i + 1, &InvSlotProc, 0, nullptr)) SetUpSlot(s, i);
    if (const FrameId accept = FrameCreate(s.frame, 0x20000, 0, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kTextAccept)), L"AcceptAll"))
        FrameProcSetFlags(accept, &UiCtlBtnProc, 1, 0);
    // The built-in form data is the fallback for when the form cannot be set by its name.
    if (!FrameSetForm(s.frame, L"Inventory-Aux")) {
        // The slots hang from the top (two rows of four at most): the button sits 8 above the
        // bottom edge, below them, and stays there as the window grows.
        static const FrameFormControlDef kForm[] = {
            {0, 40, 128, 100, 24, kFormAnchorBottom | kFormAnchorLeft | kFormAnchorRight, 100, 24}};
        const uint32_t size[2] = {180, 160};
        FrameSetFormData(s.frame, L"Inventory-Aux", size, 1, kForm);
    }
    FrameSubscribe(s.frame, kItemRemoved);
}

// The item is looked up by id because the notice's slot (r[3]) does not match the window's order:
// bag slots 0, 50, 0, 60 become entries 50, 60, so item 60 leaves bag slot 3 but entry 1. An item
// id of 0 is refused, as it would match entries already emptied and count them down again.
void Removed(AuxState& s, const uint32_t* r) {
    if (!ItemCliHasInventory() || r[0] != ItemCliGetInventoryAgent() || r[2] != kInvAuxBag || !r[1]) return;
    for (uint32_t i = 0; i < s.items.size(); ++i) {
        if (s.items[i] != r[1]) continue;
        s.items[i] = 0;
        SetUpSlot(s, i);
        if (s.left) --s.left;
    }
    // Last step on purpose: the caller does not use the state after this either, since the frame
    // may take it along.
    if (s.left == 0) FrameDestroy(s.frame);
}

// Slots in id order, four to a row, the first row at the top.
void Layout(const AuxState& s, const FrameLayoutRecord& rec) {
    for (uint32_t i = 0; i < s.items.size(); ++i) {
        const FrameId slot = FrameGetChild(s.frame, i + 1);
        if (!slot) continue;
        // Item 5 lands in column 1 of the second row: x = 41 and, in a client 160 high, y = 160 -
        // 48 - 50 = 62. y counts from the bottom edge.
        const float x = float(i % kInvAuxColumns) * 41.0f;
        const float y = rec.clientHeight - 48.0f - float(i / kInvAuxColumns) * 50.0f;
        FrameSetRect(slot, FramePoint{x, y}, FrameSize{kInvSlotWidth, kInvSlotHeight});
    }
}

} // namespace

intptr_t InvAuxProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (InvRecordMessage<AuxState>(msg, kSource)) return 0;
    AuxState* s = InvRecordOf<AuxState>(msg);
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgCreated: {
        // The default handling runs before the children are added, and its result is what the
        // message returns.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        Create(*s);
        return r;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // With nothing left to take, a press sends no request.
        if (n && n->childId == 0 && n->code == 6 && s->left) ItemCliAuxBagCommand(kInvAuxBag);
        break;
    }
    case kFrameMsgLayout:
        if (const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(*s, *rec);
        break;
    case kItemRemoved:
        if (wparam) Removed(*s, reinterpret_cast<const uint32_t*>(wparam));
        return FrameDefaultProc(msg, wparam, lparam);
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
