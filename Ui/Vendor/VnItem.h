// VnItem: the vendor pages' item control: an item's image, its name, the selection highlight and,
// in the large form (the page's detail), its description. Page rows and details derive from
// CVnItemFrame and replace the refresh; their procedures are VnItemDispatch<their class>.
//
// Style bits: 0x1000 the large form (a description, no tooltip); 0x2000 the control applies its
// own form ("VnItem-Detail" or "VnItem"). Creation argument: a pointer to a record that starts
// with the item id, or none.
//
// Control messages: 70 unselect, 71 select, 72 forget the item (no redraw), 73 and 74 the item id
// (lparam: out word; also the reply), 75 set the item (wparam: pointer to the item id), 76 the
// name quantity (the name reads as that many; 0 the stack's own). Rows and details also answer
// 77 with the chosen quantity. Notifications: 7 clicked, 8 double-clicked.
// Threads: main thread only.
#pragma once

#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

enum : uint32_t {
    kVnItemStyleDetail = 0x1000,
    kVnItemStyleForm = 0x2000,
    kVnItemChildImage = 0,
    kVnItemChildSelection = 1,
    kVnItemChildDesc = 2,
    kVnItemChildName = 3,
    kVnItemMsgUnselect = 70,
    kVnItemMsgSelect = 71,
    kVnItemMsgForget = 72,
    kVnItemMsgGetItemAlt = 73,
    kVnItemMsgGetItem = 74,
    kVnItemMsgSetItem = 75,
    kVnItemMsgNameQuantity = 76,
    kVnItemMsgQuantity = 77,
    kVnItemNotifyClick = 7,
    kVnItemNotifyDoubleClick = 8,
};

class CVnItemFrame : public CUiFrame {
public:
    virtual ~CVnItemFrame() = default;

    void OnCreate(intptr_t argument) override;
    void OnMouseDown(intptr_t argument) override;
    void OnMouseHover(intptr_t argument) override;

    // The subclass's own children, created before the control's.
    virtual void CreateOwnChildren() {}
    // May change the name flags before the name is composed.
    virtual void NameFlagsHook(uint32_t* flags) { (void)flags; }
    // Composes the texts and updates the image; `newItem` when the item was just set.
    virtual void Refresh(bool newItem);
    // Control messages (70 and up); the base answers 70-76.
    virtual intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam);
    // Subscribed notifications (the base: the item changed).
    virtual void OnNotice(uint32_t code, intptr_t wparam);

    bool IsDetail() const;
    void SetItem(uint32_t item);
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    uint32_t m_item = 0;
    uint32_t m_nameQuantity = 0;
};

// The procedure of an item control of class T (derived from CVnItemFrame).
template <class T>
intptr_t VnItemDispatch(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    if (bound && msg->code >= kCtlMsgFirst && msg->code < 0x10000000u)
        return UiCtlInstanceGetHandler<T>(msg)->Control(msg->code, wparam, lparam);
    if (bound && msg->code >= 0x10000000u) {
        UiCtlInstanceGetHandler<T>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

intptr_t VnItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The item id of an item control (messages 74 and 73).
uint32_t VnItemGetItem(FrameId frame);
uint32_t VnItemGetItemAlt(FrameId frame);
