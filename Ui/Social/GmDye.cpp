// GmDye: see GmDye.h.
#include "Ui/Social/GmDye.h"

#include "Base/rtl/Color.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsPlayer.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Inventory/MarpConfirmRemoval.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmItemHelpers.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiApi.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

constexpr const char* kSource = "GmDye";
constexpr uint32_t kMsgItemChanged = 0x100000EE; // {.., item, ..}: an item changed or left
constexpr uint32_t kTypeDye = 10;
constexpr uint32_t kApplyStyle = 0x20000;
constexpr uint32_t kPreviewStyle = 0x1040;
constexpr uint32_t kWarningColour = 0xFFFC423Bu;
// A mix word packs up to four colour indexes in 4-bit nibbles, so 16 bits hold a whole mix.
constexpr uint32_t kMixBits = 0xFFFF;
constexpr uint32_t kMsgSelf = 99; // answers the frame's object (the read-back)
constexpr uint32_t kTipSeparator = 9;
// The gap and the largest slot edge for the layout OnLayout builds when the form did not load.
constexpr float kSpace = 6, kSlotSize = 52;

// ---- Default hooks ----------------------------------------------------------------------
uint32_t DefaultDyeValue(uint32_t item, uint32_t* value) {
    *value = 0;
    // An item the server has sent again is undescribed until its description follows.
    if (!ItemCliIsItemDescribed(item)) return 0;
    // v starts at 0 and the call's own result is not used, so a value of 0 counts as "no dye
    // value" and makes the hook answer 0.
    uint32_t v = 0;
    ItemCliGetModifier590Value(item, &v);
    *value = v;
    return v != 0;
}
uint32_t DefaultItemType(uint32_t item, uint32_t* type) {
    // The out value is written in both cases, so a caller that ignores the answer reads 0 for an
    // item that is not found, not a stale type.
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    *type = look ? look->type : 0;
    return look != nullptr;
}
uint32_t DefaultItemColour(uint32_t item, uint32_t* flags, uint32_t* colour) {
    // An item that is not found answers 0 with both outs cleared. Recheck takes that answer to
    // mean the target can no longer be dyed.
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    *flags = look ? look->flags : 0;
    *colour = look ? look->value : 0;
    return look != nullptr;
}
// An item without a look counts as 0, and SlotChanged then leaves it in no slot but the one just
// filled.
uint32_t DefaultQuantity(uint32_t item) { return ItemCliFindItemInfo(item) ? ItemCliGetQuantity(item) : 0; }
uint32_t DefaultCanBeDyed(uint32_t item) { return GmItemCanBeDyed(item) ? 1 : 0; }
uint32_t DefaultEquippedItem(uint32_t slot) {
    // Tested first because the inventory agent is needed for the lookup. The answer 0 stands for
    // an empty slot.
    if (!ItemCliHasInventory()) return 0;
    uint32_t active = 0;
    return ItemCliGetEquippedItem(ItemCliGetInventoryAgent(), slot, &active);
}
uint32_t DefaultAppearance() {
    CompositeEquipment e{};
    // When no equipment can be read, the 0 returned here makes the doll show its default look.
    return CompositeGetEquipment(HCompositePlayer::None, &e) ? e.appearance : 0;
}
void DefaultDyeRgb(uint32_t index, uint8_t rgb[3]) {
    const ConstDyeRecord* r = ConstItemGetDye(index, 0);
    // An index without a record gives mid grey, so the mixing code gets three defined channels in
    // either case.
    if (r) GmDyeColorToRgb(*r, rgb);
    else rgb[0] = rgb[1] = rgb[2] = 128;
}
void DefaultSound(uint32_t file) { UiSoundPlay(UiFileName(file), false); }

GmDyeHooks& Hooks() {
    // Built on first use and handed out by reference, so GmDyeSetHooks can assign into it. Windows
    // that are already open use the new hooks from their next call on.
    static GmDyeHooks h = GmDyeDefaultHooks();
    return h;
}

// A parent of 0 gives 0 without asking the toolkit, so lookups can follow a creation that failed.
FrameId Child(FrameId parent, uint32_t id) { return parent ? FrameGetChild(parent, id) : 0; }

// The valid colours of a dye value (nibbles 1-13); false when it names an index beyond the
// dye table or is wider than four colours.
bool DyeValueValid(uint32_t value) {
    // A value of 0 is refused here, but GmDyeCheck skips empty slots before it asks, so they never
    // count as invalid.
    if (value == 0 || value > kMixBits) return false;
    // A zero nibble passes as a gap: 0x0102 is valid, and GmDyeColours reads it as colours 2 and
    // 1.
    for (uint32_t v = value; v; v >>= 4)
        if ((v & 0xF) >= kGmDyeColourCount) return false;
    return true;
}

// Adds to the counts without clearing them, so the caller must pass a zeroed array. Sixteen
// entries cover whatever a nibble can hold.
void CountColours(uint32_t word, uint32_t counts[16]) {
    uint32_t colours[4];
    const uint32_t n = GmDyeColours(word, colours);
    for (uint32_t i = 0; i < n; ++i) ++counts[colours[i]];
}

} // namespace

GmDyeHooks GmDyeDefaultHooks() {
    return GmDyeHooks{
        .DyeValue = &DefaultDyeValue,
        .ItemType = &DefaultItemType,
        .ItemColour = &DefaultItemColour,
        .Quantity = &DefaultQuantity,
        .CanBeDyed = &DefaultCanBeDyed,
        .EquipSlotOfType = &ItemCliGetTypeEquipSlot,
        .EquippedItem = &DefaultEquippedItem,
        .VisibilityFlags = &CharCliGetVisibilityFlags,
        .Appearance = &DefaultAppearance,
        .DyeRgb = &DefaultDyeRgb,
        .MixDyes = &ItemCliUseItemsOnItem,
        .Sound = &DefaultSound,
    };
}

// Null restores the default hooks, which is how a test undoes its own set.
void GmDyeSetHooks(const GmDyeHooks* hooks) { Hooks() = hooks ? *hooks : GmDyeDefaultHooks(); }

// ---- Rules -------------------------------------------------------------------------------
uint32_t GmDyeColours(uint32_t value, uint32_t out[4]) {
    // Reads from the lowest nibble up and skips zeros and indexes beyond the table: 0x0305 gives
    // out = {5, 3} and n = 2. Entries from n on are not written, so callers must stop at n.
    uint32_t n = 0;
    for (uint32_t v = value & kMixBits; v && n < 4; v >>= 4) {
        const uint32_t index = v & 0xF;
        if (index != 0 && index < kGmDyeColourCount) out[n++] = index;
    }
    return n;
}

// Joins the colours of the slots in slot order, with the newest in the low nibble. Slots holding 3
// and 5 give 0x35. GmDyeColours reads low nibbles first, so a single value 0x21 comes out as 0x12.
// The order therefore carries no meaning, and GmDyeCheck compares counts instead.
uint32_t GmDyeMixWord(const uint32_t values[kGmDyeSlotCount]) {
    uint32_t mix = 0;
    for (uint32_t s = 0; s < kGmDyeSlotCount; ++s) {
        uint32_t colours[4];
        const uint32_t n = GmDyeColours(values[s], colours);
        // The shift binds tighter than the OR, so the mix moves up one nibble before the colour
        // goes in below. The mask drops what leaves the top: with five colours the first one is
        // lost and the last four stay.
        for (uint32_t i = 0; i < n; ++i) mix = (colours[i] | mix << 4) & kMixBits;
    }
    return mix;
}

uint32_t GmDyeSlotCamera(uint32_t slot) {
    // Indexed by equipment slot, with camera presets as values, each below kGmDollPresetCount.
    // Slots 2 and 7 share preset 9, and slots 4 and 8 share preset 11.
    static const uint32_t kCamera[kGmDollSlotCount] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    ED_ASSERT(slot < kGmDollSlotCount, kSource, 30);
    // Repeats the asserted range so that a bad slot still gets a valid preset, the one of slot 0,
    // if execution goes on past the assertion.
    return slot < kGmDollSlotCount ? kCamera[slot] : kCamera[0];
}

void GmDyeColorToRgb(const ConstDyeRecord& record, uint8_t rgb[3]) {
    // The record's hue, saturation and value as a colour of its own: hue around the wheel, the
    // saturation and value factors (neutral 1) applied to a half-saturated, half-bright colour,
    // the brightness offset added.
    ConstColorAdjust a{};
    ConstItemColorFromRecord(record, &a);
    // The hue byte range becomes a fraction of a full turn: 128 gives 0.5, half way round the
    // wheel.
    const float hue = record.hue / 256.0f;
    const float saturation = std::clamp(0.5f * a.saturation, 0.0f, 1.0f);
    // The factors scale 0.5 while the brightness is added afterwards. A value of 1 with brightness
    // 0.25 gives 0.75. The clamp keeps strong records inside the range the conversion expects.
    const float lightness = std::clamp(0.5f * a.value + a.brightness, 0.0f, 1.0f);
    float r = 0, g = 0, b = 0;
    // Mind the argument order: red and green come first, blue comes last, after the three inputs.
    ColorHslToRgb(&r, &g, hue, saturation, lightness, &b);
    const float channels[3] = {r, g, b};
    // Rounds to the nearest step instead of cutting off, so 0.5 becomes 128 (from 127.5). The
    // clamp comes before the narrowing to a byte, where 256 would wrap to 0.
    for (uint32_t i = 0; i < 3; ++i) rgb[i] = uint8_t(std::clamp(std::lround(channels[i] * 255.0f), 0l, 255l));
}

// Turns a mix word into one opaque colour with alpha, red, green and blue from the top byte down.
// A mix without a usable colour gives kGmDyeNoColour, so the mixing routine is never called with a
// count of 0.
uint32_t GmDyeMixedColour(uint32_t mix) {
    uint32_t colours[4];
    const uint32_t n = GmDyeColours(mix, colours);
    if (n == 0) return kGmDyeNoColour;
    uint8_t rgb[4][3] = {};
    for (uint32_t i = 0; i < n; ++i) Hooks().DyeRgb(colours[i], rgb[i]);
    uint8_t out[3] = {};
    ColorMixSubtractive(n, rgb, out);
    return 0xFF000000u | uint32_t(out[0]) << 16 | uint32_t(out[1]) << 8 | out[2];
}

// Returns the text of the first rule that fails, so the order of the tests decides what the player
// reads. kGmDyeTextNone means the dyes may be applied, and both Recheck and Apply rely on that.
uint32_t GmDyeCheck(const GmDyeCheckInput& in) {
    if (!in.target) return kGmDyeTextNoTarget;
    bool invalid = false, single = false, mixed = false;
    for (uint32_t v : in.values) {
        if (!v) continue;
        // A value below 16 has one nibble and is a single colour; 0x12 (18) is already a mixture.
        // The flags gather over all the slots, so the order in which dyes were placed does not
        // matter.
        if (!DyeValueValid(v)) invalid = true;
        (v < 16 ? single : mixed) = true;
    }
    if (in.mix == 0 || invalid) return kGmDyeTextNoColour;
    if (single && mixed) return kGmDyeTextMixedKinds;
    uint32_t colours[4];
    const uint32_t n = GmDyeColours(in.mix, colours);
    // Needs at least two colours, so one dye alone is not refused. The mix 0x33 is refused, while
    // 0x335 passes because one colour differs.
    if (n >= 2 && std::all_of(colours + 1, colours + n, [&](uint32_t c) { return c == colours[0]; }))
        return kGmDyeTextSameColour;
    // The colour word is compared only when the item is flagged as dyed. Comparing counts ignores
    // the order, so a target with 0x12 matches a mix of 0x21, but 0x112 does not match 0x12.
    if (in.targetFlags & kGmDyeItemFlagDyed) {
        uint32_t have[16] = {}, want[16] = {};
        CountColours(in.targetColour, have);
        CountColours(in.mix, want);
        if (std::equal(have, have + 16, want)) return kGmDyeTextAlready;
    }
    return kGmDyeTextNone;
}

// ---- The window --------------------------------------------------------------------------
void CDyeFrame::OnCreate(intptr_t argument) {
    // The argument points to the creation parameter, which is itself a pointer, hence the two
    // steps. Without a record the window opens with no target and no dye.
    const auto* open = argument ? *reinterpret_cast<const GmDyeOpen* const*>(argument) : nullptr;
    const int16_t maxSize[2] = {400, 600};
    FrameSetMaxSize(m_frame, maxSize);
    FrameCreate(m_frame, kApplyStyle, kGmDyeChildApply, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kGmDyeApplyText)),
                L"Apply");
    FrameCreate(m_frame, 0, kGmDyeChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(kGmDyeCancelText)), L"Cancel");
    static const wchar_t* const kSlotNames[kGmDyeSlotCount] = {L"Dye1", L"Dye2", L"Dye3", L"Dye4"};
    for (uint32_t s = 0; s < kGmDyeSlotCount; ++s) FrameCreate(m_frame, 0, kGmDyeChildSlot1 + s, &GmDyeSlotProc, 0, kSlotNames[s]);
    // Set here because the preview does not announce the target it is created with; it notifies
    // only on later changes.
    m_target = open ? open->target : 0;
    FrameCreate(m_frame, kPreviewStyle, kGmDyeChildPreview, &GmDyePreviewProc, intptr_t(m_target), L"Preview");
    if (const FrameId warning = FrameCreate(m_frame, 0, kGmDyeChildWarning, &CtlTextProc, 0, L"MixWarning")) {
        const uint32_t colour = kWarningColour;
        // The message takes the colour by address, so the constant is first copied to a local
        // variable.
        FrameSend(warning, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    m_formed = FrameSetForm(m_frame, L"GmView-Dye") != 0;
    if (open && open->dye) {
        // The set message makes the slot show the dye without notifying, so SlotChanged has to be
        // called by hand. This comes after the preview is created, because SlotChanged sends it
        // the mix.
        FrameSend(Child(m_frame, kGmDyeChildSlot1), kGmDyeSlotMsgSet, intptr_t(open->dye), 0);
        SlotChanged(0, open->dye);
    } else {
        // With no first dye nothing else would run the check, and the warning and the Apply button
        // would not match the empty window. SlotChanged ends in the same call.
        Recheck();
    }
}

// The one place where the contents of a slot enter the window's state. It settles shared stacks,
// stores the item, rebuilds the mix, passes it to the preview and rechecks. An item of 0 empties
// the slot, and an unchanged item returns early.
void CDyeFrame::SlotChanged(uint32_t index, uint32_t item) {
    ED_ASSERT(index < kGmDyeSlotCount, kSource, 40);
    if (index >= kGmDyeSlotCount || m_slots[index] == item) return;
    if (item) {
        // A stack of n dyes fills at most n slots: the earliest holders keep it.
        const uint32_t count = Hooks().Quantity(item);
        uint32_t kept = 0;
        for (uint32_t s = 0; s < kGmDyeSlotCount; ++s) {
            if (s == index || m_slots[s] != item) continue;
            // The slot being filled takes one dye of the stack, hence the + 1. With a count of 3,
            // two other holders stay; with a count of 1, none does, so the dye moves to the new
            // slot.
            if (kept + 1 < count) {
                ++kept;
                continue;
            }
            m_slots[s] = 0;
            // The empty message does not notify back, and the window's own entry is already
            // cleared, so this loop does not re-enter SlotChanged.
            FrameSend(Child(m_frame, kGmDyeChildSlot1 + s), kGmDyeSlotMsgEmpty, 0, 0);
        }
    }
    m_slots[index] = item;
    uint32_t values[kGmDyeSlotCount] = {};
    for (uint32_t s = 0; s < kGmDyeSlotCount; ++s)
        if (m_slots[s]) Hooks().DyeValue(m_slots[s], &values[s]);
    // Values start at 0, so empty slots and dyes without a value add nothing to the mix.
    m_mix = GmDyeMixWord(values);
    FrameSend(Child(m_frame, kGmDyeChildPreview), kGmDyePreviewMsgMix, intptr_t(m_mix), 0);
    Recheck();
}

// Recomputes the warning and the state of the Apply button from the current slots, mix and target.
// It must follow a change to any of them, since Apply relies on the stored m_warning. Dye values
// are asked for again, not remembered.
void CDyeFrame::Recheck() {
    GmDyeCheckInput in{};
    in.target = m_target;
    in.mix = m_mix;
    for (uint32_t s = 0; s < kGmDyeSlotCount; ++s)
        if (m_slots[s]) Hooks().DyeValue(m_slots[s], &in.values[s]);
    if (m_target && !Hooks().ItemColour(m_target, &in.targetFlags, &in.targetColour)) {
        LogReport(2, kSource, __LINE__, "dye target %u is no longer described", m_target);
        // Clears the target in the input alone, so the player sees the "no target" text while
        // m_target keeps its item for a later recheck.
        in.target = 0;
    }
    m_warning = GmDyeCheck(in);
    if (const FrameId warning = Child(m_frame, kGmDyeChildWarning)) CtlTextSetText(warning, TextEncode(m_warning));
    FrameEnable(Child(m_frame, kGmDyeChildApply), m_warning == kGmDyeTextNone ? 1 : 0);
}

void CDyeFrame::Apply() {
    // A confirmation that is already open blocks a second one. The dye request itself is sent from
    // Confirmed, once that child reports back.
    if (!m_target || m_warning != kGmDyeTextNone || Child(m_frame, kGmDyeChildConfirm)) return;
    const MarpRemovalCreate create{m_target, 0, kGmDyeConfirmKind};
    FrameCreate(m_frame, 0, kGmDyeChildConfirm, &MarpConfirmRemovalProc, reinterpret_cast<intptr_t>(&create), L"Confirm");
}

void CDyeFrame::Confirmed() {
    // Closes the gaps between slots: {0, 7, 0, 7} becomes ids {7, 7} with n = 2. A stack that
    // fills two slots is listed twice, once for each dye used.
    uint32_t ids[kGmDyeSlotCount] = {};
    uint32_t n = 0;
    for (uint32_t item : m_slots)
        if (item) ids[n++] = item;
    // Checked again because the slots and the target can change while the confirmation is open.
    if (!m_target || n == 0) return;
    if (!Hooks().MixDyes(m_target, n, ids)) {
        // Not sent: the window stays as it was so the player may try again.
        LogReport(2, kSource, __LINE__, "the dye request for item %u was not sent", m_target);
        return;
    }
    Hooks().Sound(kGmDyeSound);
    // Comes last: neither this method nor its caller reads a member of the window after it.
    FrameDestroy(m_frame);
}

// Routes what the children report. Setting result to 1 marks a notification as handled; codes and
// children that are not expected return early and leave the result alone.
void CDyeFrame::OnChildNotify(intptr_t argument) {
    auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
    if (!n) return;
    if (n->childId >= kGmDyeChildSlot1 && n->childId < kGmDyeChildSlot1 + kGmDyeSlotCount) {
        if (n->code != kGmDyeSlotNotifyItem) return;
        SlotChanged(n->childId - kGmDyeChildSlot1, uint32_t(n->wparam));
    } else if (n->childId == kGmDyeChildPreview) {
        if (n->code != kGmDyePreviewNotifyTarget) return;
        // The preview accepts the drop and owns the view; the window keeps its own copy of the
        // target for the check and the request. Item 0 means the target is gone.
        m_target = uint32_t(n->wparam);
        Recheck();
    } else if (n->childId == kGmDyeChildApply) {
        if (n->code != 6) return;
        Apply();
    } else if (n->childId == kGmDyeChildCancel) {
        if (n->code != 6) return;
        FrameDestroy(m_frame);
        n->result = 1;
        return;
    } else if (n->childId == kGmDyeChildConfirm) {
        // A declined confirmation changes nothing here but still counts as handled.
        if (n->code == kMarpNotifyConfirmed) Confirmed();
        else if (n->code != kMarpNotifyDeclined) return;
    } else {
        return;
    }
    n->result = 1;
}

void CDyeFrame::OnLayout(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!rec || m_formed) return;
    // Without the form: buttons along the bottom, the warning above them, the slots in a row
    // above that, the preview filling the rest.
    const float w = rec->clientWidth, h = rec->clientHeight;
    // The max guards keep sizes from going negative in a very narrow window. For a width of 206
    // each button is (206 - 6) / 2 = 100 wide.
    const float buttonH = 24, buttonW = std::max(0.0f, (w - kSpace) / 2);
    FrameSetRect(Child(m_frame, kGmDyeChildApply), FramePoint{0, 0}, FrameSize{buttonW, buttonH});
    FrameSetRect(Child(m_frame, kGmDyeChildCancel), FramePoint{buttonW + kSpace, 0}, FrameSize{buttonW, buttonH});
    float y = buttonH + kSpace;
    FrameSetRect(Child(m_frame, kGmDyeChildWarning), FramePoint{0, y}, FrameSize{w, 16});
    y += 16 + kSpace;
    // Three gaps separate four slots. At a width of 206 a slot is (206 - 18) / 4 = 47; from 226 up
    // it stays at 52.
    const float slot = std::min(kSlotSize, std::max(0.0f, (w - 3 * kSpace) / kGmDyeSlotCount));
    for (uint32_t s = 0; s < kGmDyeSlotCount; ++s)
        FrameSetRect(Child(m_frame, kGmDyeChildSlot1 + s), FramePoint{s * (slot + kSpace), y}, FrameSize{slot, slot});
    // With slots of 47 the row starts at 52 and the preview at 52 + 47 + 6 = 105, taking the
    // height that is left.
    y += slot + kSpace;
    FrameSetRect(Child(m_frame, kGmDyeChildPreview), FramePoint{0, y}, FrameSize{w, std::max(0.0f, h - y)});
}

intptr_t GmDyeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Answered before the general dispatch, and only once the frame has its object; GmDyeRead
    // casts the answer back to CDyeFrame.
    if (msg->code == kMsgSelf && msg->instance && *msg->instance)
        return reinterpret_cast<intptr_t>(UiCtlInstanceGetHandler<CDyeFrame>(msg));
    if (msg->code == kFrameMsgTraits) {
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam)) {
            if (traits->baseProc) *traits->baseProc = &CtlDefContainerProc;
        }
        return 0;
    }
    return UiCtlInstanceProc<CDyeFrame>(msg, wparam, lparam);
}

// ---- Dye slot ----------------------------------------------------------------------------
void CDyeSlotFrame::OnCreate(intptr_t) {
    const GmCtlItemImageCreate create{kGmItemImageNoTooltip, 0, 0, kGmItemKindNone};
    FrameCreate(m_frame, 0, 0, &GmCtlItemImageProc, reinterpret_cast<intptr_t>(&create), L"Item");
    FrameSetMouseFlags(m_frame, 25, 0);
    FrameSubscribe(m_frame, kMsgItemChanged);
}

// Shows an item, or nothing for 0, and rebuilds the tooltip. Pass notify as true when the slot
// itself started the change, so the window runs SlotChanged; pass false when the window sent it
// and does its own bookkeeping.
void CDyeSlotFrame::Show(uint32_t item, bool notify) {
    m_item = item;
    const FrameId image = Child(m_frame, 0);
    const GmCtlItemImageItem shown{0, item, item ? kGmItemKindItem : kGmItemKindNone};
    FrameSend(image, 75, reinterpret_cast<intptr_t>(&shown), 0);
    // The tooltip names the dye's colours.
    uint32_t value = 0, colours[4];
    // An item without a readable dye value gives n = 0 and ends in the branch that clears the
    // tooltip, so the text of the last dye does not linger.
    const uint32_t n = item && Hooks().DyeValue(item, &value) ? GmDyeColours(value, colours) : 0;
    if (n) {
        CodedString tip = TextEncode(kGmDyeTextNone);
        for (uint32_t i = 0; i < n; ++i) {
            if (i) tip = TextAppend(tip, kTipSeparator);
            tip = TextAppend(tip, ConstItemGetDyeName(colours[i]));
        }
        const size_t length = std::wcslen(tip);
        // The size is in bytes and includes the terminating zero: a text of 4 units is sent as 5 *
        // sizeof(wchar_t).
        FrameSetTooltip(image, 0, &UiTipTextProc, tip, uint32_t((length + 1) * sizeof(wchar_t)));
        FrameSetTooltipPlacement(image, 12, 3, FramePoint{-20, -20});
    } else {
        FrameClearTooltip(image);
    }
    if (notify) FrameNotify(m_frame, kGmDyeSlotNotifyItem, intptr_t(item), 0);
}

// Both drag kinds carry an item id as payload, so the item decides: it must be of the dye type and
// have a dye value. An item whose description has not arrived has no value yet and is refused.
bool CDyeSlotFrame::Accepts(const void* drag) const {
    const auto* d = static_cast<const FrameDragMsg*>(drag);
    if (!d || (d->kind != kGmDyeDragDye && d->kind != kGmDyeDragItem) || !d->payload) return false;
    const uint32_t item = *static_cast<const uint32_t*>(d->payload);
    uint32_t type = 0, value = 0;
    return item && Hooks().ItemType(item, &type) && type == kTypeDye && Hooks().DyeValue(item, &value) && value != 0;
}

void CDyeSlotFrame::OnMouseDown(intptr_t argument) {
    const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
    if (!m || m->button != 0 || !m_item) return;
    // Copied first, because Show(0, true) below resets m_item. The slot is emptied as the drag
    // begins, so a dye dropped where nothing takes it has simply been removed from the mix.
    const uint32_t item = m_item;
    const GmCtlItemImageCreate image{0, 0, item, kGmItemKindItem};
    FrameDragImageCreate(0, &GmCtlItemImageProc, reinterpret_cast<intptr_t>(&image), FrameSize{52, 64}, FramePoint{26, 32});
    FrameDragBegin(m_frame, 0, 0, kGmDyeDragDye, &item, sizeof item);
    Show(0, true);
}

void CDyeSlotFrame::OnChildNotify(intptr_t argument) {
    // The item image covers the slot: its presses are the slot's.
    auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
    if (!n || n->childId != 0 || n->code != kFrameNotifyMouseDown) return;
    OnMouseDown(n->wparam);
    n->result = 1;
}

void CDyeSlotFrame::OnLayout(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (rec) FrameSetRect(Child(m_frame, 0), FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
}

intptr_t CDyeSlotFrame::OnMessage(uint32_t code, intptr_t wparam) {
    // Meaningful for the drag messages alone; the other codes carry an item or a word list in
    // wparam, so d must not be read there.
    const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
    const uint32_t oldState = m_state;
    switch (code) {
    case kFrameMsgDragOver:
        if (d && Accepts(d)) {
            // The answer goes back through the record, to whoever sent the drag message.
            if (d->result) *reinterpret_cast<int32_t*>(d->result) = 3;
            m_state |= kGmDyeStateDropHighlight;
        } else {
            m_state &= ~kGmDyeStateDropHighlight;
        }
        break;
    case kFrameMsgDropTarget:
        if (!wparam) m_state &= ~kGmDyeStateDropHighlight;
        break;
    case kFrameMsgDrop:
        m_state &= ~kGmDyeStateDropHighlight;
        if (d && Accepts(d)) {
            const uint32_t item = *static_cast<const uint32_t*>(d->payload);
            // Dropping the item the slot already shows changes nothing, so no notification is
            // sent. A dye dropped back on the slot it came from does notify, since m_item became 0
            // when the drag began.
            if (item != m_item) Show(item, true);
        }
        break;
    case kFrameMsgDragEnd: FrameDragImageDestroy(); break;
    case kGmDyeSlotMsgEmpty: Show(0, false); break;
    case kGmDyeSlotMsgSet: Show(uint32_t(wparam), false); break;
    case kMsgItemChanged:
        // Word 1 holds the item id. The notification makes the window drop the dye from its mix as
        // well.
        if (const auto* words = reinterpret_cast<const uint32_t*>(wparam); words && m_item && words[1] == m_item) Show(0, true);
        break;
    default: return 0;
    }
    // Sent only when the highlight really changes, since drag-over messages repeat. The no-tooltip
    // bit from the creation goes along with the new state.
    if (m_state != oldState) FrameSend(Child(m_frame, 0), 73, intptr_t(m_state | kGmItemImageNoTooltip), 0);
    return 0;
}

intptr_t GmDyeSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDragEnd:
    case kFrameMsgDragOver:
    case kFrameMsgDropTarget:
    case kFrameMsgDrop:
    case kGmDyeSlotMsgEmpty:
    case kGmDyeSlotMsgSet:
    case kMsgItemChanged:
        // Messages that arrive while the frame has no object skip the handler. After it they still
        // go on to the general dispatch below.
        if (msg->instance && *msg->instance) UiCtlInstanceGetHandler<CDyeSlotFrame>(msg)->OnMessage(msg->code, wparam);
        break;
    default: break;
    }
    return UiCtlInstanceProc<CDyeSlotFrame>(msg, wparam, lparam);
}

// ---- Preview -----------------------------------------------------------------------------
void CDyePreviewFrame::OnCreate(intptr_t argument) {
    m_target = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
    // The backdrop style is required: the doll takes the tint message, which Refresh uses to show
    // the mixed colour, with that style alone.
    const FrameId doll = FrameCreate(m_frame, kGmDollStyleBackdrop, 0, &GmDollProc, 0, L"Doll");
    FrameSend(doll, kGmDollMsgAppearance, intptr_t(Hooks().Appearance()), 0);
    FrameSetMouseFlags(m_frame, 9, 0);
    FrameSubscribe(m_frame, kMsgItemChanged);
    Refresh(false);
}

// Dresses the doll in the worn equipment with the target in its own slot, dyed with m_mix. Pass
// tint as true when the mix has changed, so the backdrop follows it; a new target alone leaves the
// backdrop as it is.
void CDyePreviewFrame::Refresh(bool tint) {
    const FrameId doll = Child(m_frame, 0);
    uint32_t type = 0, targetSlot = kGmEquipSlotNone;
    if (m_target && Hooks().ItemType(m_target, &type)) targetSlot = Hooks().EquipSlotOfType(type);
    const uint32_t visibility = Hooks().VisibilityFlags();
    for (uint32_t slot = 0; slot < kGmDollSlotCount; ++slot) {
        // The target's slot is left to the block below, which shows the target instead of the item
        // worn there. Slots 7 and 8 are sent only if bits 0x20 and 0x80 of the visibility flags
        // are set.
        if (slot == targetSlot || (slot == 7 && !(visibility & 0x20)) || (slot == 8 && !(visibility & 0x80))) continue;
        const GmDollSlot record{Hooks().EquippedItem(slot), slot, 0};
        FrameSend(doll, kGmDollMsgSlot, reinterpret_cast<intptr_t>(&record), 0);
    }
    // kGmEquipSlotNone stays in targetSlot when the type is unknown, so the range test must come
    // before the camera lookup.
    if (m_target && targetSlot < kGmDollSlotCount) {
        const uint32_t camera = GmDyeSlotCamera(targetSlot);
        const GmDollSlot record{m_target, targetSlot, m_mix};
        FrameSend(doll, kGmDollMsgSlot, reinterpret_cast<intptr_t>(&record), 0);
        // The interaction and the shown view use the same preset, so both are about the body part
        // the target covers.
        const GmDollInteraction interaction{1, 1, camera};
        FrameSend(doll, kGmDollMsgInteraction, reinterpret_cast<intptr_t>(&interaction), 0);
        const GmDollShowPreset preset{camera, 0};
        FrameSend(doll, kGmDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
    } else if (m_target) {
        LogReport(2, kSource, __LINE__, "dye target %u has no equipment slot (type %u)", m_target, type);
    }
    if (tint) {
        m_tint = GmDyeMixedColour(m_mix);
        // Takes the packed colour apart into the record's order of red, green, blue, alpha:
        // 0xFF204060 becomes {0x20, 0x40, 0x60, 0xFF}.
        const GmDollTint record{{uint8_t(m_tint >> 16), uint8_t(m_tint >> 8), uint8_t(m_tint), uint8_t(m_tint >> 24)}, 0};
        FrameSend(doll, kGmDollMsgTint, reinterpret_cast<intptr_t>(&record), 0);
    }
}

void CDyePreviewFrame::SetTarget(uint32_t item) {
    m_target = item;
    Refresh(false);
    // Tells the window, which stores the target and runs its check again. Without this the warning
    // and the Apply button would still describe the old item.
    FrameNotify(m_frame, kGmDyePreviewNotifyTarget, intptr_t(item), 0);
}

void CDyePreviewFrame::OnLayout(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (rec) FrameSetRect(Child(m_frame, 0), FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
}

intptr_t CDyePreviewFrame::OnMessage(uint32_t code, intptr_t wparam) {
    const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
    // Gives the id of a dragged item that can be dyed, otherwise 0. The dye drag kind is not
    // accepted, so a dye pulled out of a slot cannot become the target.
    auto dragged = [&]() -> uint32_t {
        if (!d || d->kind != kGmDyeDragItem || !d->payload) return 0;
        const uint32_t item = *static_cast<const uint32_t*>(d->payload);
        return item && Hooks().CanBeDyed(item) ? item : 0;
    };
    switch (code) {
    case kFrameMsgDragOver:
        if (dragged() && d->result) *reinterpret_cast<int32_t*>(d->result) = 3;
        break;
    case kFrameMsgDrop:
        if (const uint32_t item = dragged()) SetTarget(item);
        break;
    case kGmDyePreviewMsgMix:
        m_mix = uint32_t(wparam) & kMixBits;
        Refresh(true);
        break;
    case kMsgItemChanged:
        // The target is dropped as soon as its item changes or leaves, and SetTarget(0) passes
        // that on to the window.
        if (const auto* words = reinterpret_cast<const uint32_t*>(wparam); words && m_target && words[1] == m_target) SetTarget(0);
        break;
    default: break;
    }
    return 0;
}

intptr_t GmDyePreviewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kMsgSelf && msg->instance && *msg->instance)
        return reinterpret_cast<intptr_t>(UiCtlInstanceGetHandler<CDyePreviewFrame>(msg));
    switch (msg->code) {
    case kFrameMsgDragOver:
    case kFrameMsgDrop:
    case kGmDyePreviewMsgMix:
    case kMsgItemChanged:
        if (msg->instance && *msg->instance) UiCtlInstanceGetHandler<CDyePreviewFrame>(msg)->OnMessage(msg->code, wparam);
        break;
    default: break;
    }
    return UiCtlInstanceProc<CDyePreviewFrame>(msg, wparam, lparam);
}

// ---- Read-back ---------------------------------------------------------------------------
GmDyeState GmDyeRead(FrameId window) {
    GmDyeState out{};
    // The window answers with its own object. A window of 0, or one that has no object yet, gives
    // an empty state.
    const auto* w = window ? reinterpret_cast<const CDyeFrame*>(FrameSend(window, kMsgSelf, 0, 0)) : nullptr;
    if (!w) return out;
    out.mix = w->m_mix;
    std::copy(w->m_slots, w->m_slots + kGmDyeSlotCount, out.slots);
    out.target = w->m_target;
    out.warning = w->m_warning;
    const FrameId preview = Child(window, kGmDyeChildPreview);
    if (preview)
        if (const auto* p = reinterpret_cast<const CDyePreviewFrame*>(FrameSend(preview, kMsgSelf, 0, 0))) {
            // The preview's copies are reported beside the window's, so a caller can see whether
            // the two agree on target and mix.
            out.previewTarget = p->m_target;
            out.previewMix = p->m_mix;
            out.tint = p->m_tint;
        }
    return out;
}
