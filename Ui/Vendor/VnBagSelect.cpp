// VnBagSelect: see VnBagSelect.h.
#include "Ui/Vendor/VnBagSelect.h"

#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiTip.h"

#include <cwchar>
#include <string>

namespace {

// Shows a row of six toggles and keeps them in step with the inventory slots they stand for. A
// toggle's child id is also its bag kind, so the same number finds the toggle, its slot, its
// preference and its icon row. The on state lives in the button control, set with message 71 and
// read with 72; the frame class keeps no copy. Clicks arrive in OnChildNotify, which saves the
// preference and tells the parent. Inventory events arrive in OnNotice, which updates the toggle
// and tells the parent as well. The toggles share one icon list, opened on first use and closed
// with the last frame.
constexpr uint32_t kBags[6] = {kVnBagEquipped, 0, 1, 2, 3, 4};
constexpr TextId kTextEquipped = 1042;
constexpr uint32_t kNameFlags = 2;
constexpr float kToggleSize = 32.0f;
// The toggles' icons: 32 x 32 cells of a 256 x 128 content texture, four states per bag row.
constexpr uint32_t kBagIconFile = 116978, kBagIconCells = 32;
HFrameImageList g_bagIcons = HFrameImageList::None;

// The control writes its answer through the pointer, so `on` starts at 0 and a missing toggle
// reads as off.
uint32_t Checked(FrameId toggle) {
    uint32_t on = 0;
    if (toggle) FrameSend(toggle, 72, 0, reinterpret_cast<intptr_t>(&on));
    return on ? 1 : 0;
}

// The size is in bytes and includes the terminator: 10 characters are passed as 11 *
// sizeof(wchar_t).
void SetTip(FrameId toggle, const std::wstring& coded) {
    FrameSetTooltip(toggle, 0, &UiTipTextProc, coded.c_str(), uint32_t((coded.size() + 1) * sizeof(wchar_t)));
}

class CVnBagSelectFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        for (uint32_t b : kBags) {
            const FrameId t = FrameCreate(m_frame, 0, b, &VnBagButtonProc, 0, nullptr);
            if (!t) continue;
            // The button picks its icon row from this kind, not from its child id, so it has to be
            // sent after creation.
            FrameSend(t, kVnBagButtonMsgSetKind, intptr_t(b), 0);
            if (b == kVnBagEquipped) {
                SetTip(t, TextEncode(kTextEquipped));
                // The equipped toggle has no preference flag; its starting state comes from the
                // parent's style bit alone.
                FrameSend(t, 71, (FrameGetStyle(m_frame) & kVnBagSelectStyleEquippedOn) ? 1 : 0, 0);
            } else {
                Refresh(b, false);
            }
        }
        FrameSubscribe(m_frame, kUiItemBagAttached);
        FrameSubscribe(m_frame, kUiItemBagDetached);
    }

    void OnLayout(intptr_t argument) override {
        if (!argument) return;
        float x = 0;
        for (uint32_t b : kBags) {
            if (const FrameId t = FrameGetChild(m_frame, b)) FrameSetRect(t, FramePoint{x, 0}, FrameSize{kToggleSize, kToggleSize});
            // The position advances even when a toggle is missing, so the others keep their
            // places: 21 sits at 0, bag 0 at 32, bag 2 at 96.
            x += kToggleSize;
        }
    }

    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{kToggleSize * 6, kToggleSize};
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        // The button's codes differ from the ones sent on: 7 from the button means on, while 7 to
        // the parent is kVnBagSelectNotifyOff. Keep the two sets apart when editing.
        if (!n || (n->code != 7 && n->code != 8)) return;
        const uint32_t b = n->childId;
        const bool on = n->code == 7;
        // VnBagPrefId has no flag for the equipped items and would return kVnBagPrefNone, so that
        // kind must not reach PrSetFlag.
        if (b != kVnBagEquipped) PrSetFlag(VnBagPrefId(b), on ? 1 : 0);
        n->result = 1;
        FrameNotify(m_frame, on ? kVnBagSelectNotifyOn : kVnBagSelectNotifyOff, intptr_t(b), 0);
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        // The payload is {agent, slot}. Events for other agents' inventories are dropped, and the
        // limit of 4 keeps a slot number from naming the equipped toggle, child 21.
        if (!w || w[0] != ItemCliGetInventoryAgent() || w[1] > 4) return;
        const FrameId t = FrameGetChild(m_frame, w[1]);
        if (!t) return;
        if (code == kUiItemBagAttached) {
            Refresh(w[1], true);
            FrameNotify(m_frame, kVnBagSelectNotifyOn, intptr_t(w[1]), 0);
        } else if (code == kUiItemBagDetached) {
            // The state has to be read before message 71 clears it; the parent is told only when a
            // shown bag disappears.
            const bool wasOn = Checked(t) != 0;
            FrameEnable(t, 0);
            if (wasOn) {
                FrameSend(t, 71, 0, 0);
                FrameNotify(m_frame, kVnBagSelectNotifyOff, intptr_t(w[1]), 0);
            }
        }
    }

private:
    // Toggle n as its slot stands: enabled and named when it holds a bag; `on` turns it on, else
    // the remembered flag decides.
    void Refresh(uint32_t n, bool on) {
        const FrameId t = FrameGetChild(m_frame, n);
        // Without an inventory the slot counts as empty, which leaves the toggle disabled and off.
        const uint32_t bag = ItemCliHasInventory() ? ItemCliGetBagItem(n) : 0;
        FrameEnable(t, bag ? 1 : 0);
        if (!bag) {
            FrameSend(t, 71, 0, 0);
            return;
        }
        // A bag whose information the server sent again has no name until its description follows.
        if (ItemCliItemExists(bag) && ItemCliIsItemDescribed(bag)) SetTip(t, ItemCliGetItemName(bag, kNameFlags, 0));
        // The condition groups as (on || flag) ? 1 : 0, so `on` overrides a cleared preference.
        FrameSend(t, 71, on || PrGetFlag(VnBagPrefId(n)) ? 1 : 0, 0);
    }
};

} // namespace

uint32_t VnBagPrefId(uint32_t n) {
    // The ids are not contiguous: slots 0 to 3 map to 61 to 64 but slot 4 to 79, so they can't be
    // computed as 61 + n.
    switch (n) {
    case 0: return 61;
    case 1: return 62;
    case 2: return 63;
    case 3: return 64;
    case 4: return 79;
    default: return kVnBagPrefNone;
    }
}

intptr_t VnBagSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    // Answered without the handler, since the state is held by the toggle; an unknown kind finds
    // no child and gives 0.
    if (msg->code == kVnBagSelectMsgIsShown) {
        return intptr_t(Checked(FrameGetChild(msg->frame, uint32_t(wparam))));
    }
    // Bag events need a live handler; before one is bound they take the general path below.
    if (bound && (msg->code == kUiItemBagAttached || msg->code == kUiItemBagDetached)) {
        UiCtlInstanceGetHandler<CVnBagSelectFrame>(msg)->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CVnBagSelectFrame>(msg, wparam, lparam);
}

uint32_t VnBagButtonCell(uint32_t kind, bool enabled, bool on, bool pressed) {
    uint32_t row;
    switch (kind) {
    case 0: case 4: row = 0; break;
    case 1: row = 1; break;
    case 2: row = 2; break;
    case 3: row = 3; break;
    case kVnBagEquipped: row = 4; break;
    default: return kVnBagNoCell;
    }
    // Disabled is tested first and wins over on and pressed. Bag 2 on and not pressed gives 2 * 4
    // + 2 = 10; the equipped toggle disabled gives 4 * 4 + 1 = 17. The highest cell is 19, within
    // the 32 loaded.
    const uint32_t column = !enabled ? 1 : pressed ? (on ? 3 : 1) : on ? 2 : 0;
    return row * 4 + column;
}

intptr_t VnBagButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&g_bagIcons, UiSkinListLoad(17, 7, 26, 32, 32, 256, 128, kBagIconFile, kBagIconCells));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&g_bagIcons); return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e) break;
        if (e->element == 0) {
            // The face is the bag's icon in the toggle's state, with the hover overlay above it.
            const uint32_t cell = VnBagButtonCell(uint32_t(FrameGetUserValue(frame)), FrameIsEnabled(frame) != 0,
                                                  CtlGet72(frame) != 0, CtlGet73(frame) != 0);
            if (cell != kVnBagNoCell && g_bagIcons != HFrameImageList::None)
                FrameAddImageListCell(frame, e->rect, g_bagIcons, cell, e->layer, e->out);
            if (FrameIsMouseOver(frame)) UiSkinHover(frame, e->rect, e->layer, nullptr);
        }
        return 1; // no check mark
    }
    case kFrameMsgTraits:
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam)) {
            if (traits->baseProc) *traits->baseProc = &CtlBtnProc;
            // Style bits are added with |= so that those chosen by the creator survive.
            if (traits->style) *traits->style |= kCtlBtnStyleToggle | kCtlBtnStyleNoMark;
        }
        return 0;
    case kFrameMsgSizeQuery:
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = FrameSize{kToggleSize, kToggleSize};
            return 1;
        }
        break;
    case kVnBagButtonMsgSetKind:
        FrameSetUserValue(frame, wparam);
        // The kind selects the icon, so the face must be redrawn after a change.
        FrameInvalidate(frame);
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

uint32_t VnBagSelectIsShown(FrameId frame, uint32_t bagKind) {
    return frame ? uint32_t(FrameSend(frame, kVnBagSelectMsgIsShown, intptr_t(bagKind), 0)) : 0;
}
