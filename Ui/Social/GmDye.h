// GmDye: the dye window (CDyeFrame, GmDyeProc, form "GmView-Dye"). The player drops a dye on an
// item; the in-game view opens this window with {dye item, target item}. It mixes up to four
// dyes into the target: four dye slots (CDyeSlotFrame, GmDyeSlotProc), a doll showing the
// current character wearing the target tinted by the mix (CDyePreviewFrame, GmDyePreviewProc), a
// warning line and Apply / Cancel. Apply asks the removal confirmation (kind 6) and, once the
// player confirms, sends the item request that consumes the dyes (ItemCliUseItemsOnItem) and
// closes the window; the window never waits for the server's answer.
//
// Children of the window: 0 "Apply"; 1 "Cancel"; 2-5 "Dye1"-"Dye4"; 6 "Preview"; 8 "MixWarning";
// the confirmation, while open, is child 9.
//
// A dye's colours are the 4-bit indices packed in the second value of its modifier 590 (first
// colour lowest); a value below 16 is a single-colour dye, 16 and above a pre-mixed one. The mix
// word strings the colours of the filled slots in slot order, each new colour shifted in as the
// lowest nibble (16 bits kept).
//
// Outside data is checked, never asserted: a colour index above 13 (the dye table's end) counts
// as no colour, so a dye holding one is refused with its check text; an item the item service
// no longer describes is a missing item.
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

// The window table row that opens the window (title 56399, layout slot 57).
inline constexpr uint32_t kGmDyeWindowRow = 11;

enum : uint32_t {
    kGmDyeChildApply = 0,
    kGmDyeChildCancel = 1,
    kGmDyeChildSlot1 = 2, // 2-5
    kGmDyeChildPreview = 6,
    kGmDyeChildWarning = 8,
    kGmDyeChildConfirm = 9,
};
inline constexpr uint32_t kGmDyeSlotCount = 4;
inline constexpr uint32_t kGmDyeColourCount = 14; // colour indices 0-13

// Window notifications of the children.
inline constexpr uint32_t kGmDyeSlotNotifyItem = 6;     // wparam: the slot's new dye (0 emptied)
inline constexpr uint32_t kGmDyePreviewNotifyTarget = 8; // wparam: the new target item (0 none)

// Control messages.
inline constexpr uint32_t kGmDyeSlotMsgEmpty = 77;   // empties the slot without a notification
inline constexpr uint32_t kGmDyeSlotMsgSet = 78;     // wparam: a dye to show, as a drop would
inline constexpr uint32_t kGmDyePreviewMsgMix = 84;  // wparam: the mix word

// Drag kinds: a dye from a bag slot (12 names the dye-on-item drag of the inventory), an item.
inline constexpr uint32_t kGmDyeDragDye = 2, kGmDyeDragItem = 5;
inline constexpr uint32_t kGmDyeStateDropHighlight = 0x800;

// Warning texts of the checks (kGmDyeTextNone: no warning).
enum : uint32_t {
    kGmDyeTextNone = 1,
    kGmDyeTextNoTarget = 56451,
    kGmDyeTextNoColour = 56450,
    kGmDyeTextMixedKinds = 56400,
    kGmDyeTextSameColour = 56453,
    kGmDyeTextAlready = 56452,
};
inline constexpr uint32_t kGmDyeTitle = 56399, kGmDyeApplyText = 56283, kGmDyeCancelText = 24;
inline constexpr uint32_t kGmDyeSound = 91632;
inline constexpr uint32_t kGmDyeConfirmKind = 6;
inline constexpr uint32_t kGmDyeNoColour = 0xFF808080u;
inline constexpr uint32_t kGmDyeItemFlagDyed = 0x20000000u;

// The window's reach into the item and character services and the sound system (tests replace
// them). Every read answers 0 for an item the service does not describe.
struct GmDyeHooks {
    uint32_t (*DyeValue)(uint32_t item, uint32_t* value); // modifier 590's second value; 1 when present
    uint32_t (*ItemType)(uint32_t item, uint32_t* type);
    uint32_t (*ItemColour)(uint32_t item, uint32_t* flags, uint32_t* colour); // definition flags, colour word
    uint32_t (*Quantity)(uint32_t item);
    uint32_t (*CanBeDyed)(uint32_t item);
    uint32_t (*EquipSlotOfType)(uint32_t type); // 0-8, 9 none
    uint32_t (*EquippedItem)(uint32_t slot);    // of the inventory's character; 0 none
    uint32_t (*VisibilityFlags)();
    uint32_t (*Appearance)(); // the current character's appearance word
    void (*DyeRgb)(uint32_t index, uint8_t rgb[3]);
    int (*MixDyes)(uint32_t target, uint32_t count, const uint32_t* items); // 1 when sent
    void (*Sound)(uint32_t file);
};
GmDyeHooks GmDyeDefaultHooks();

// ---- Rules -------------------------------------------------------------------------------
// The colour indices of a modifier value, lowest nibble first (at most four); their number.
uint32_t GmDyeColours(uint32_t value, uint32_t out[4]);
// The mix word of the slots' dye values (0: empty slot).
uint32_t GmDyeMixWord(const uint32_t values[kGmDyeSlotCount]);
// The doll camera preset that frames an equipment slot (0-8; others are programming errors).
uint32_t GmDyeSlotCamera(uint32_t slot);
// A dye colour record as RGB bytes, each clamped to 0-255.
struct ConstDyeRecord;
void GmDyeColorToRgb(const ConstDyeRecord& record, uint8_t rgb[3]);
// The subtractive average of a mix word's colours as 0xAARRGGBB (kGmDyeNoColour for none).
uint32_t GmDyeMixedColour(uint32_t mix);

// What the check looks at: the target (0 none), its definition flags and colour word, the mix
// and the slots' dye values (0 empty).
struct GmDyeCheckInput {
    uint32_t target;
    uint32_t targetFlags, targetColour;
    uint32_t mix;
    uint32_t values[kGmDyeSlotCount];
};
// The warning text of the first failing check, kGmDyeTextNone when the mix may be applied.
uint32_t GmDyeCheck(const GmDyeCheckInput& in);

// ---- Frames ------------------------------------------------------------------------------
// Creation argument of the window: pointer to {dye item, target item}, or null.
struct GmDyeOpen {
    uint32_t dye, target;
};

class CDyeFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;

    uint32_t m_mix = 0;
    uint32_t m_slots[kGmDyeSlotCount] = {};
    uint32_t m_target = 0;
    uint32_t m_warning = kGmDyeTextNone;

private:
    void SlotChanged(uint32_t index, uint32_t item);
    void Recheck();
    void Apply();
    void Confirmed();
    bool m_formed = false;
};
intptr_t GmDyeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

class CDyeSlotFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnMouseDown(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    intptr_t OnMessage(uint32_t code, intptr_t wparam);

    uint32_t m_item = 0;
    uint32_t m_state = 0;

private:
    void Show(uint32_t item, bool notify);
    bool Accepts(const void* drag) const;
};
intptr_t GmDyeSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

class CDyePreviewFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    intptr_t OnMessage(uint32_t code, intptr_t wparam);

    uint32_t m_target = 0;
    uint32_t m_mix = 0;
    uint32_t m_tint = 0; // the last tint sent to the doll (0: none yet)

private:
    void Refresh(bool tint);
    void SetTarget(uint32_t item);
};
intptr_t GmDyePreviewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
