// GmGold: see GmGold.h.
#include "Ui/Social/GmGold.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSpin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace {

// Runs two money controls on one shared icon list: an entry that splits an amount into platinum
// and gold boxes, and a display that shows, colours and offers an amount for dragging. In the
// entry, typing, spin buttons, control messages and new limits all end in CGmGoldEdit::SetAmount,
// which clamps the value, rewrites the boxes and may tell the parent. In the display,
// CGmGold::SetAmount writes the texts, then Recolour compares the amount with the player's gold,
// and Place serves both measuring and layout. Item service notifications reach the window
// procedures, which refresh the limit, the amount or the colour. Each control acquires the icons
// in OnCreate, before it builds its image children, and releases them on detach.
const char kSource[] = "GmGold";

constexpr uint32_t kGoldCell = 1, kPlatCell = 0;
// Three digits cover the gold part, 0 to 999. The largest storage amount, 1,000,000, is 1000
// platinum and so needs four digits.
constexpr uint32_t kEditCapacityGold = 4, kEditCapacityPlat = 5; // with the terminator
constexpr uint32_t kTextStyle = 0xA8300;
constexpr float kIconMax = 32, kGap = 4, kTextRaise = 1;
constexpr int32_t kHandHotSpot[2] = {7, 14};
HFrameImageList g_icons = HFrameImageList::None;
uint32_t g_iconUsers = 0;

// The shared icon list lives while a gold control does.
void IconsAcquire() {
    // The count is tested before it is raised, so the first control opens the list and later ones
    // share it. Every acquire needs one release, or the list stays open or closes under a control
    // still using it.
    if (g_iconUsers++ == 0) UiSkinListOpen(&g_icons, UiSkinListLoad(17, 7, 26, 32, 32, 64, 32, kGmGoldIconFile, 2));
}
void IconsRelease() {
    ED_ASSERT(g_iconUsers != 0, kSource, 10);
    // The count is tested again after the assertion, so an unmatched release cannot wrap it below
    // zero if execution continues.
    if (g_iconUsers && --g_iconUsers == 0) UiSkinListClose(&g_icons);
}

// Without an inventory both balances read 0, which also makes both transfer limits 0.
uint32_t CarriedGold() { return ItemCliHasInventory() ? ItemCliGetGold() : 0; }
uint32_t StorageGold() { return ItemCliHasInventory() ? ItemCliGetStorageGold() : 0; }

void SetTip(FrameId frame, uint32_t text) {
    if (!frame) return;
    const wchar_t* tip = TextEncode(text);
    // The size is in bytes and includes the terminator: a tip of 5 characters passes 6 *
    // sizeof(wchar_t).
    FrameSetTooltip(frame, 0, &UiTipTextProc, tip, uint32_t((std::wcslen(tip) + 1) * sizeof(wchar_t)));
}

// An unsigned decimal number of an edit's text: digits from the start, saturating (a number
// too long for 32 bits reads as the largest, which no limit admits).
uint64_t ReadDecimal(FrameId edit) {
    wchar_t text[16] = {};
    CtlEditGetText(edit, 16, text);
    uint64_t n = 0;
    // Reading stops at the first character that is not a digit, so "12a5" gives 12 and an empty
    // box gives 0. The cap is 0x100000000, one above the 32-bit range, and applies at each digit,
    // so neither this product nor the later one by 1000 in Typed can overflow 64 bits.
    for (const wchar_t* p = text; *p >= L'0' && *p <= L'9'; ++p) n = std::min<uint64_t>(n * 10 + uint64_t(*p - L'0'), 0xFFFFFFFFull + 1);
    return n;
}

// Icons stay square at the line height, at most 32.
float IconSide(FrameId frame) {
    const float line = FrameGetFontHeight(frame);
    // A font height of 0 or less falls back to 16, so the icon never gets an empty size.
    return std::min(line > 0 ? line : 16.0f, kIconMax);
}

} // namespace

uint32_t GmGoldMaxDeposit() {
    const uint32_t storage = StorageGold();
    // Returning here keeps the subtraction below from wrapping. With 999,500 stored and 2,000
    // carried, the room left is 500 and the result is 500.
    if (storage >= kGmGoldStorageMax) return 0;
    return std::min(CarriedGold(), kGmGoldStorageMax - storage);
}

uint32_t GmGoldMaxWithdraw() {
    const uint32_t carried = CarriedGold();
    // The same guard for the character's limit. With 99,000 carried and 5,000 stored, the result
    // is 1,000.
    if (carried >= kGmGoldCarriedMax) return 0;
    return std::min(StorageGold(), kGmGoldCarriedMax - carried);
}

// ---- The gold entry -------------------------------------------------------------------------

uint32_t CGmGoldEdit::Style() const { return FrameGetStyle(m_frame); }

void CGmGoldEdit::OnCreate(intptr_t) {
    IconsAcquire();
    const struct {
        uint32_t id;
        const wchar_t* name;
        uint32_t capacity;
    } edits[2] = {{kGmGoldEditChildGold, L"EditGold", kEditCapacityGold}, {kGmGoldEditChildPlat, L"EditPlat", kEditCapacityPlat}};
    for (const auto& e : edits) {
        const FrameId edit = FrameCreate(m_frame, 0, e.id, &UiEditHostProc, 0, e.name);
        if (!edit) continue;
        FrameSend(edit, 74, intptr_t(e.capacity), 0);
        // The user value remembers the number last written to the box. Platinum and gold parts are
        // never -1, so the first Show always writes.
        FrameSetUserValue(edit, -1); // nothing shown yet
    }
    // The image records copy the value of g_icons, so the list must already be open at this point.
    const CtlImageListImage gold{g_icons, kGoldCell}, plat{g_icons, kPlatCell};
    SetTip(FrameCreate(m_frame, 0, kGmGoldEditChildIconGold, &CtlImageListProc, reinterpret_cast<intptr_t>(&gold), L"IconGold"),
           kGmGoldTipGold);
    SetTip(FrameCreate(m_frame, 0, kGmGoldEditChildIconPlat, &CtlImageListProc, reinterpret_cast<intptr_t>(&plat), L"IconPlat"),
           kGmGoldTipPlat);
    FrameCreate(m_frame, kUiSpinStyle, kGmGoldEditChildSpinGold, &UiCtlSpinProc, 0, L"SpinGold");
    FrameCreate(m_frame, kUiSpinStyle, kGmGoldEditChildSpinPlat, &UiCtlSpinProc, 0, L"SpinPlat");
    // When the form is found it places the children, and OnLayout and OnSizeQuery leave the
    // control alone.
    m_formed = FrameSetForm(m_frame, L"GmGoldEdit") != 0;
    // Without one of these styles the maximum stays 0, and the amount with it, until the parent
    // sends kGmGoldEditMsgSetMax.
    if (Style() & (kGmGoldEditDeposit | kGmGoldEditWithdraw | kGmGoldEditCarried)) {
        Follow(true);
        ReadMaximum();
    }
    // SetMaximum returns early when the maximum is still 0, so in that case this call is what puts
    // the first zeros in the boxes.
    SetAmount(m_amount, true, false);
}

// Deposit and withdraw limits depend on both balances, so those styles subscribe to both
// notifications; the carried style needs one. Turning following back on does not reread the
// maximum: a change missed meanwhile takes effect at the next notification.
void CGmGoldEdit::Follow(bool on) {
    const bool storage = (Style() & (kGmGoldEditDeposit | kGmGoldEditWithdraw)) != 0;
    if (on) {
        FrameSubscribe(m_frame, kUiItemGold);
        if (storage) FrameSubscribe(m_frame, kUiItemStorageGold);
    } else {
        FrameUnsubscribe(m_frame, kUiItemGold);
        FrameUnsubscribe(m_frame, kUiItemStorageGold);
    }
}

// The first matching style wins, in the order deposit, withdraw, carried. With none of them, the
// maximum set by message is left as it is.
void CGmGoldEdit::ReadMaximum() {
    const uint32_t style = Style();
    if (style & kGmGoldEditDeposit) SetMaximum(GmGoldMaxDeposit());
    else if (style & kGmGoldEditWithdraw) SetMaximum(GmGoldMaxWithdraw());
    else if (style & kGmGoldEditCarried) SetMaximum(CarriedGold());
}

// Skips the write when the box is already recorded as showing this number. Force is needed when
// the player's typing has changed the text but the record still holds the old number.
void CGmGoldEdit::Show(uint32_t child, uint32_t number, bool force) {
    const FrameId edit = FrameGetChild(m_frame, child);
    if (!edit || (!force && FrameGetUserValue(edit) == intptr_t(number))) return;
    FrameSetUserValue(edit, intptr_t(number));
    // Room for the ten digits of the largest 32-bit number and the terminator.
    wchar_t text[12];
    std::swprintf(text, 12, L"%u", number);
    CtlEditSetText(edit, text);
}

void CGmGoldEdit::SetAmount(uint32_t value, bool force, bool notify) {
    // The maximum is applied first and the minimum last, so the minimum wins if the two cross:
    // with maximum 100 and minimum 500, a value of 300 becomes 500.
    value = std::max(std::min(value, m_max), m_min);
    const bool changed = value != m_amount;
    m_amount = value;
    m_showing = true; // the edits' own change notifications are not typing
    // An amount of 12,345 shows as 12 platinum and 345 gold.
    Show(kGmGoldEditChildPlat, value / kGmGoldPerPlatinum, force);
    Show(kGmGoldEditChildGold, value % kGmGoldPerPlatinum, force);
    m_showing = false;
    // Sent after the amount and both boxes are up to date, so a parent that queries the control
    // from its handler reads the new value.
    if (notify && changed) FrameNotify(m_frame, kGmGoldNotifyAmount, intptr_t(value), 0);
}

// The amount is clamped before the parent hears of the new maximum. If the maximum falls from
// 1,000 to 500 while the amount is 800, the parent gets the amount notification with 500 first,
// then the maximum notification with 500. An unchanged maximum does nothing.
void CGmGoldEdit::SetMaximum(uint32_t max) {
    if (max == m_max) return;
    m_max = max;
    SetAmount(m_amount, false, true);
    FrameNotify(m_frame, kGmGoldNotifyMax, intptr_t(max), 0);
    if (m_max < m_min && FrameIsValid(m_frame)) FrameNotify(m_frame, kGmGoldNotifyBelowMin, 0, 0);
}

// Raising the minimum can raise the amount, and the parent is then told. Unlike SetMaximum, this
// sends no notification about limits that cross.
void CGmGoldEdit::SetMinimum(uint32_t min) {
    m_min = min;
    SetAmount(m_amount, false, true);
}

// Replaces one part of the amount and keeps the other. From 12,345, typing 7 in the platinum box
// gives 7,345, and typing 20 in the gold box gives 12,020. The sum is formed in 64 bits so that a
// huge number fails the range test instead of wrapping into it.
void CGmGoldEdit::Typed(uint32_t child) {
    const uint64_t number = ReadDecimal(FrameGetChild(m_frame, child));
    const uint64_t wanted = child == kGmGoldEditChildPlat
                                ? uint64_t(m_amount % kGmGoldPerPlatinum) + number * kGmGoldPerPlatinum
                                : uint64_t(m_amount / kGmGoldPerPlatinum) * kGmGoldPerPlatinum + number;
    // A rejected number leaves m_amount and the recorded box values unchanged, so the rewrite must
    // be forced or the typed text would stay. With a maximum of 10,000, typing 12 platinum beside
    // 345 gold is 12,345 and is put back.
    if (wanted >= m_min && wanted <= m_max) SetAmount(uint32_t(wanted), false, true);
    else SetAmount(m_amount, true, false);
}

void CGmGoldEdit::Spin(uint32_t child, uint32_t code) {
    const uint32_t step = child == kGmGoldEditChildSpinPlat ? kGmGoldPerPlatinum : 1;
    if (code == kUiSpinNotifyUp) {
        // The sum is 64-bit so that overflow can be seen; below that, SetAmount does the limiting.
        // A platinum step from 9,500 with a maximum of 10,000 gives 10,500 and ends at 10,000.
        const uint64_t sum = uint64_t(m_amount) + step;
        SetAmount(sum > 0xFFFFFFFFull ? m_max : uint32_t(sum), false, true);
    } else if (m_amount >= step) {
        SetAmount(m_amount - step, false, true);
    }
}

void CGmGoldEdit::OnChildNotify(intptr_t argument) {
    auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
    if (!n) return;
    switch (n->childId) {
    case kGmGoldEditChildGold:
    case kGmGoldEditChildPlat:
        // Code 6 is a text change. It counts as typing only while m_showing is clear, since
        // SetAmount's own writes raise it too.
        if (n->code == 6 && !m_showing) Typed(n->childId);
        else if (n->code == 9 || n->code == 10) {
            if (FrameHasFocus(n->sender)) FrameSetFocus(0);
        }
        break;
    case kGmGoldEditChildSpinGold:
    case kGmGoldEditChildSpinPlat:
        if (n->code == kUiSpinNotifyDown || n->code == kUiSpinNotifyUp) Spin(n->childId, n->code);
        break;
    default: return;
    }
    // Reached for every notification of the boxes and spins, even codes with no action here; those
    // of other children return unmarked.
    n->result = 1;
}

void CGmGoldEdit::OnEnable(intptr_t argument) {
    // A nonzero argument means enabled. On disabling, a box holding the keyboard focus gives it
    // up.
    if (argument) return;
    for (uint32_t child : {kGmGoldEditChildGold, kGmGoldEditChildPlat})
        if (const FrameId edit = FrameGetChild(m_frame, child); edit && FrameHasFocus(edit)) FrameSetFocus(0);
}

// Without its form: [plat edit][plat icon][spin] [gold edit][gold icon][spin], left to right.
void CGmGoldEdit::OnLayout(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!rec || m_formed) return;
    const float h = rec->clientHeight, icon = std::min(h, kIconMax), spin = 12;
    // Two icon and spin pairs and one gap come off the width, and the boxes share the rest. At 200
    // by 20: 200 - 2 * (20 + 12) - 4 = 132, so each box is 66 wide. A control too narrow for this
    // gets boxes of width 0.
    const float editWidth = std::max(0.0f, (rec->clientWidth - 2 * (icon + spin) - kGap) / 2);
    float x = 0;
    for (uint32_t part : {kGmGoldEditChildPlat, kGmGoldEditChildIconPlat, kGmGoldEditChildSpinPlat, kGmGoldEditChildGold,
                          kGmGoldEditChildIconGold, kGmGoldEditChildSpinGold}) {
        // Relies on the numeric order of the child ids: boxes 0 and 1, icons 2 and 3, spins 4 and
        // 5. Renumbering them breaks the widths.
        const float w = part <= kGmGoldEditChildPlat ? editWidth : part <= kGmGoldEditChildIconPlat ? icon : spin;
        if (const FrameId f = FrameGetChild(m_frame, part)) FrameSetRect(f, FramePoint{x, (h - std::min(h, icon)) / 2},
                                                                         FrameSize{w, part <= kGmGoldEditChildPlat ? h : std::min(h, icon)});
        x += w + (part == kGmGoldEditChildSpinPlat ? kGap : 0);
    }
}

void CGmGoldEdit::OnSizeQuery(intptr_t argument) {
    auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
    if (!q || !q->answer || m_formed) return;
    // At a line height of 16 this asks for 2 * (64 + 32 + 12) + 4 = 220 by 24, and never shrinks
    // an answer already larger.
    const float line = FrameGetFontHeight(m_frame) > 0 ? FrameGetFontHeight(m_frame) : 16.0f;
    *q->answer = FrameSize{std::max(q->answer->w, 2 * (4 * line + kIconMax + 12) + kGap), std::max(q->answer->h, line + 8)};
}

intptr_t GmGoldEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    CGmGoldEdit* self = msg->instance && *msg->instance ? reinterpret_cast<CGmGoldEdit*>(*msg->instance) : nullptr;
    switch (msg->code) {
    case kGmGoldEditMsgFollow:
        if (self) self->Follow(wparam != 0);
        return 0;
    case kGmGoldEditMsgGetAmount:
        if (self && lparam) *reinterpret_cast<uint32_t*>(lparam) = self->m_amount;
        return self ? intptr_t(self->m_amount) : 0;
    case kGmGoldEditMsgGetMax:
        if (self && lparam) *reinterpret_cast<uint32_t*>(lparam) = self->m_max;
        return self ? intptr_t(self->m_max) : 0;
    case kGmGoldEditMsgSetAmount:
        // Set without notifying, so a parent that sets the amount does not get its own change
        // back.
        if (self) self->SetAmount(uint32_t(wparam), false, false);
        return 0;
    case kGmGoldEditMsgTakeMax:
        // Unlike setting the amount, taking the maximum notifies the parent if the amount changes.
        if (self) self->SetAmount(self->m_max, false, true);
        return 0;
    case kGmGoldEditMsgSetMax:
        if (self) self->SetMaximum(uint32_t(wparam));
        return 0;
    case kGmGoldEditMsgSetMin:
        if (self) self->SetMinimum(uint32_t(wparam));
        return 0;
    case kUiItemGold:
    case kUiItemStorageGold:
        // The notification's payload is not used: the limit is worked out afresh from the current
        // balances and the style.
        if (self) self->ReadMaximum();
        return 0;
    case kFrameMsgDetach:
        // Released only when an instance exists, to pair with OnCreate. The message then goes on
        // to UiCtlInstanceProc, so this case must not return.
        if (self) IconsRelease();
        break;
    default: break;
    }
    return UiCtlInstanceProc<CGmGoldEdit>(msg, wparam, lparam);
}

// ---- The gold display -----------------------------------------------------------------------

uint32_t CGmGold::Style() const { return FrameGetStyle(m_frame); }

void CGmGold::OnCreate(intptr_t) {
    const uint32_t style = Style();
    // Recolour would silently apply the wider rule if both were set.
    ED_ASSERT((style & (kGmGoldColourCarried | kGmGoldColourAll)) != (kGmGoldColourCarried | kGmGoldColourAll), kSource, 20);
    IconsAcquire();
    for (uint32_t child : {kGmGoldChildGold, kGmGoldChildPlat})
        FrameCreate(m_frame, kTextStyle, child, &CtlTextProc, 0, child == kGmGoldChildGold ? L"TxtGold" : L"TxtPlat");
    if (style & kGmGoldOneNumber)
        if (const FrameId label = FrameCreate(m_frame, kTextStyle, kGmGoldChildLabel, &CtlTextProc, 0, L"TxtLabel"))
            CtlTextSetText(label, TextEncode(kGmGoldLabelText));
    // The icons carry their drag kind as their user value (0: no drag, the icon is disabled).
    const uint32_t kind = (style & kGmGoldNoDrag)        ? 0
                          : (style & kGmGoldShowCarried) ? kGmGoldDragCarried
                          : (style & kGmGoldShowStorage) ? kGmGoldDragStorage
                                                         : 0;
    const CtlImageListImage gold{g_icons, kGoldCell}, plat{g_icons, kPlatCell};
    const FrameId icons[2] = {
        FrameCreate(m_frame, 0, kGmGoldChildIconGold, &GmGoldIconProc, reinterpret_cast<intptr_t>(&gold), L"IconGold"),
        FrameCreate(m_frame, 0, kGmGoldChildIconPlat, &GmGoldIconProc, reinterpret_cast<intptr_t>(&plat), L"IconPlat")};
    for (FrameId icon : icons) {
        if (!icon) continue;
        FrameSetUserValue(icon, intptr_t(kind));
        if (!kind) FrameEnable(icon, 0);
    }
    SetTip(icons[0], kGmGoldTipGold);
    SetTip(icons[1], kGmGoldTipPlat);
    // The colour rules subscribe too, because a balance change can turn the text red or back while
    // the shown amount stays the same.
    if (style & (kGmGoldShowCarried | kGmGoldColourCarried | kGmGoldColourAll)) FrameSubscribe(m_frame, kUiItemGold);
    if (style & (kGmGoldShowStorage | kGmGoldColourAll)) FrameSubscribe(m_frame, kUiItemStorageGold);
    uint32_t amount = 0;
    if (style & kGmGoldShowCarried) amount = CarriedGold();
    else if (style & kGmGoldShowStorage) amount = StorageGold();
    m_amount = amount + 1; // so that the first amount is shown
    SetAmount(amount);
}

void CGmGold::SetAmount(uint32_t amount) {
    const uint32_t style = Style();
    m_amount = amount;
    const FrameId gold = FrameGetChild(m_frame, kGmGoldChildGold), plat = FrameGetChild(m_frame, kGmGoldChildPlat);
    const FrameId platIcon = FrameGetChild(m_frame, kGmGoldChildIconPlat);
    // One number mode puts the whole amount in the gold text, so 1,500 reads as 1,500 and the
    // platinum part is hidden.
    if (style & kGmGoldOneNumber) {
        FrameShow(plat, 0);
        FrameShow(platIcon, 0);
        if (gold) CtlTextSetText(gold, TextEncodeParams(kGmGoldNumberText, uint32_t(kTextParamNum1), amount, uint32_t(kTextParamEnd)));
    } else {
        // 500 shows gold alone unless the style keeps platinum visible; 1,500 shows 1 platinum and
        // 500 gold.
        const bool showPlat = amount >= kGmGoldPerPlatinum || (style & kGmGoldAlwaysPlat);
        FrameShow(plat, showPlat ? 1 : 0);
        FrameShow(platIcon, showPlat ? 1 : 0);
        wchar_t text[12];
        std::swprintf(text, 12, L"%u", amount % kGmGoldPerPlatinum);
        if (gold) CtlTextSetLiteral(gold, text);
        std::swprintf(text, 12, L"%u", amount / kGmGoldPerPlatinum);
        if (plat) CtlTextSetLiteral(plat, text);
    }
    Recolour();
    // The texts and the hidden parts change the natural width, so both the size and the placement
    // must be worked out again.
    FrameInvalidateSize(m_frame);
    FrameInvalidateLayout(m_frame);
}

void CGmGold::Recolour() {
    const uint32_t style = Style();
    Color32 colour = kGmGoldColour;
    if (style & (kGmGoldColourCarried | kGmGoldColourAll)) {
        // The sum is 64-bit so it cannot wrap. For an amount of 1,500 with 1,000 carried and 600
        // stored, the carried rule gives red, while the combined rule has 1,600 and keeps the
        // normal colour. Having exactly the amount is enough.
        uint64_t available = CarriedGold();
        if (style & kGmGoldColourAll) available += StorageGold();
        if (available < m_amount) colour = kGmGoldColourLacking;
    }
    m_colour = colour;
    for (uint32_t child : {kGmGoldChildGold, kGmGoldChildPlat, kGmGoldChildLabel})
        if (const FrameId f = FrameGetChild(m_frame, child)) FrameSend(f, 74, reinterpret_cast<intptr_t>(&colour), 0);
}

void CGmGold::OnChildNotify(intptr_t argument) {
    auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
    if (!n || (n->childId != kGmGoldChildIconGold && n->childId != kGmGoldChildIconPlat) || n->code != kGmGoldNotifyDropped)
        return;
    n->result = 1;
    // Passes the icon's drag record on, so the parent hears from the display and need not know its
    // icons.
    FrameNotify(m_frame, kGmGoldNotifyDropped, n->wparam, 0);
}

// From the right edge: label, gold icon, gold text, gap, platinum icon, platinum text; style
// 0x1000 mirrors the order from the left edge. Texts sit one unit above the icons.
FrameSize CGmGold::Place(FrameSize client, bool apply) {
    const uint32_t style = Style();
    const float icon = IconSide(m_frame);
    struct Part {
        uint32_t child;
        float gapBefore;
        bool isIcon;
    };
    const Part parts[] = {{kGmGoldChildLabel, 0, false},   {kGmGoldChildIconGold, 0, true}, {kGmGoldChildGold, 0, false},
                          {kGmGoldChildIconPlat, kGap, true}, {kGmGoldChildPlat, 0, false}};
    float used = 0, height = icon;
    for (const Part& p : parts) {
        const FrameId f = FrameGetChild(m_frame, p.child);
        // Hidden parts take no space, and their gap goes with them, so an amount without platinum
        // leaves no hole.
        if (!f || !FrameIsShown(f)) continue;
        const FrameSize natural = p.isIcon ? FrameSize{icon, icon} : FrameCalcSize(f, FrameSize{0, 0});
        height = std::max(height, natural.h);
        used += p.gapBefore;
        if (apply) {
            // Example with client width 200, icons 16, gold text 24 and platinum text 8, no label:
            // from the right the parts start at 184, 160, 140 and 132; mirrored they start at 0,
            // 16, 44 and 60. Both use 68.
            const float x = (style & kGmGoldFromLeft) ? used : client.w - used - natural.w;
            const float y = (client.h - (p.isIcon ? icon : natural.h)) / 2 + (p.isIcon ? 0 : kTextRaise);
            FrameSetRect(f, FramePoint{x, y}, natural);
        }
        used += natural.w;
    }
    return FrameSize{used, height};
}

void CGmGold::OnLayout(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (rec) Place(FrameSize{rec->clientWidth, rec->clientHeight}, true);
}

void CGmGold::OnSizeQuery(intptr_t argument) {
    auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
    if (!q || !q->answer) return;
    // The same walk as the layout but without moving anything, so the measured size and the
    // placement agree.
    const FrameSize s = Place(FrameSize{q->availableWidth, q->availableHeight}, false);
    *q->answer = FrameSize{std::max(q->answer->w, s.w), std::max(q->answer->h, s.h)};
}

intptr_t GmGoldProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    CGmGold* self = msg->instance && *msg->instance ? reinterpret_cast<CGmGold*>(*msg->instance) : nullptr;
    switch (msg->code) {
    case kGmGoldMsgSetAmount:
        if (self) self->SetAmount(uint32_t(wparam));
        return 0;
    case kUiItemGold:
    case kUiItemStorageGold: {
        if (!self) return 0;
        const uint32_t style = FrameGetStyle(msg->frame);
        const auto* r = reinterpret_cast<const uint32_t*>(wparam);
        // The new balance is taken from the payload's second value only if this display shows that
        // balance. Otherwise the amount stays and just the colour is checked again, as when
        // storage gold changes under the combined rule.
        const bool shows = msg->code == kUiItemGold ? (style & kGmGoldShowCarried) : (style & kGmGoldShowStorage);
        if (shows && r) self->SetAmount(r[1]);
        else self->Recolour();
        return 0;
    }
    case kFrameMsgDetach:
        if (self) IconsRelease();
        break;
    default: break;
    }
    return UiCtlInstanceProc<CGmGold>(msg, wparam, lparam);
}

// ---- The icons ----------------------------------------------------------------------------

namespace {

uint32_t GoldOfKind(uint32_t kind) {
    // A kind other than the two balances counts as 0 gold, which turns off both the hand cursor
    // and the drag.
    return kind == kGmGoldDragCarried ? CarriedGold() : kind == kGmGoldDragStorage ? StorageGold() : 0;
}

void UpdateCursor(FrameId icon) {
    const uint32_t kind = uint32_t(FrameGetUserValue(icon));
    // Tested on hover and again when a drag ends, so the hand appears only while there is gold to
    // drag.
    if (kind && GoldOfKind(kind) > 0) FrameCursorAdd(icon, UiFileName(kGmGoldHandCursorFile), kHandHotSpot);
    else FrameSetStdCursor(icon, 0);
}

} // namespace

intptr_t GmGoldIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam); traits && traits->baseProc)
            *traits->baseProc = &CtlImageListProc;
        return 0;
    case kFrameMsgMouseHover:
        if (wparam) UpdateCursor(msg->frame);
        break;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        const uint32_t kind = uint32_t(FrameGetUserValue(msg->frame));
        // Other buttons, icons without a drag kind and an empty balance fall through to the
        // default handling, and no drag starts.
        if (!m || m->button != 0 || !kind || GoldOfKind(kind) == 0) break;
        // Both icons carry the same kind, so the parent's child id tells which picture follows the
        // mouse.
        const bool plat = msg->frame == FrameGetChild(FrameGetParent(msg->frame), kGmGoldChildIconPlat);
        const CtlImageListImage cell{g_icons, plat ? kPlatCell : kGoldCell};
        FrameDragImageCreate(0, &CtlImageListProc, reinterpret_cast<intptr_t>(&cell), FrameSize{32, 32}, FramePoint{16, 16});
        // The payload is the whole balance whichever icon is dragged; the platinum icon does not
        // limit it to whole platinum.
        const uint32_t gold = GoldOfKind(kind); // the payload: the gold there is to drag
        FrameDragBegin(msg->frame, 0, 0, kind, &gold, sizeof gold);
        return 1;
    }
    case kFrameMsgDragEnd: {
        FrameDragImageDestroy();
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        // Told to the parent only when the drag ended with a result. CGmGold::OnChildNotify
        // receives this and raises it again as the display's own notification.
        if (d && d->result) FrameNotify(msg->frame, kGmGoldNotifyDropped, wparam, 0);
        UpdateCursor(msg->frame);
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
