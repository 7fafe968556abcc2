/*
 * Runs a window in which the player fills hero slots with mercenaries made from the current
 * character, looks at them and removes them. A press on a row's doll goes from row to picker to
 * window, whose Select then tells the preview and the picker what to show and sets the texts and
 * buttons. Creating and removing go through a replaceable table of service functions, s_hooks, and
 * end in Refresh, which reads the slots again. Removal first opens a confirmation that enables OK
 * once the typed name matches the stored one. The window has to give the picker its row count
 * before it highlights or rebuilds rows.
 */
#include "Ui/Social/GmMercenaryRoster.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsPlayer.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSpinner.h"
#include "Ui/Game/GmName.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmPickerIcons.h"
#include "Ui/Social/GmSocialTest.h"

#include <algorithm>
#include <cwchar>
#include <new>

namespace {

constexpr const char* kSource = "GmMercenaryRoster";
// Slots map to consecutive hero ids from here: slot 0 is hero 28 and slot 2 is hero 30.
constexpr uint32_t kFirstHero = 28;
constexpr uint32_t kDollChild = kGmPickerDollChild;
constexpr uint32_t kMsgSelf = 90;   // the object behind a frame, for the read functions
constexpr uint32_t kRowTint = 0xFF100060u, kRowTintSelected = 0xFFF0D050u, kPreviewTint = 0xFF808080u;
constexpr uint32_t kPlainDyeVariant = 43;
constexpr uint32_t kTextRemove = 93651, kTextCancel = 24, kTextCreate = 93650, kTextSpinner = 93650,
                   kTextNamed = 8, kTextConfirm = 93646, kTextOk = 448;
constexpr float kRowSide = 84.0f, kSpace = 4.0f, kButtonH = 24.0f, kButtonMin = 120.0f, kLine = 16.0f,
                kScrollBar = 16.0f;
constexpr uint32_t kNameUnits = kCharCliHeroNameUnits;

// ---- Service bindings ----
uint32_t BoundLook() {
    // A failed query gives 0, the same value HasLook reads as no look.
    CompositeEquipment e{};
    return CompositeGetEquipment(HCompositePlayer::None, &e) ? e.appearance : 0;
}
const CharCliHero* BoundHero(uint32_t hero) {
    return CharCliHeroFindRoster(hero);
}
const wchar_t* BoundPlayerName() {
    return CharCliGetPlayerRawName(MissionCliGetPlayerNumber());
}
// The index is sent one higher, so chatter 0 goes out as 1. The value 0 is what BoundRemove sends
// to clear the slot.
int BoundCreate(uint32_t hero, uint32_t chatter) {
    // The local record takes the current character's look word, so the dolls show the new
    // mercenary before the server confirms.
    return CharCliSetMercenary(hero, chatter + 1, BoundLook()) ? 1 : 0;
}
// The hero is disabled only once the request has been accepted; a refused one leaves everything as
// it was and reports 0.
int BoundRemove(uint32_t hero) {
    if (!CharCliSetMercenary(hero, 0, 0)) return 0;
    HeroDisable(hero);
    return 1;
}
// Gives 0, an empty slot, when there is no inventory or no agent for it. The active value is
// required by the call but not used here.
uint32_t BoundEquipped(uint32_t slot) {
    uint32_t active = 0;
    const uint32_t agent = ItemCliHasInventory() ? ItemCliGetInventoryAgent() : 0;
    return agent ? ItemCliGetEquippedItem(agent, slot, &active) : 0;
}
const GmMercenaryHooks kBound = {
    .Hero = &BoundHero,
    .FeatureTotal = &AcctCliGetFeatureTotal,
    .PlayerName = &BoundPlayerName,
    .Create = &BoundCreate,
    .Remove = &BoundRemove,
    .Look = &BoundLook,
    .Equipped = &BoundEquipped,
    .Visibility = &CharCliGetVisibilityFlags,
};
// Never null, since GmMercenarySetHooks puts kBound back for a null table. Single entries of a
// replacement table may be null, so callers test the entry before calling it.
const GmMercenaryHooks* s_hooks = &kBound;
const GmMercenaryHooks& H() {
    return *s_hooks;
}

// The range test comes first because GmMercenaryHeroId asserts on a slot outside the table. Null
// means a bad slot, a missing hook or no record.
const CharCliHero* SlotHero(uint32_t slot) {
    return slot < kGmMercenarySlotCount && H().Hero ? H().Hero(GmMercenaryHeroId(slot)) : nullptr;
}
// This is the test for a filled slot throughout the window. A record can exist with a look of 0,
// and such a slot counts as free, so a null test alone is not enough.
bool HasLook(const CharCliHero* h) {
    return h && h->look != 0;
}
// The stored name, always terminated.
void StoredName(const CharCliHero* h, wchar_t (&out)[kNameUnits]) {
    // Ending the text first makes a null hero give an empty name. The copy below takes the whole
    // array whether or not it holds a terminator, so the last unit is then overwritten with one.
    out[0] = 0;
    if (!h) return;
    std::wmemcpy(out, h->name, kNameUnits);
    out[kNameUnits - 1] = 0;
}

using Fade = GmPickerFade;

// The hero's appearance pairs with a part id, as doll parts. The preview gives a plain part (no
// dye variant) variant 43; the rows pass the variant as stored.
void SendParts(FrameId doll, const CharCliHero& h, bool plainVariant) {
    for (uint32_t i = 0; i < 5; ++i) {
        // The low 16 bits are the part and the high 16 the variant: 0x00030012 gives part 18,
        // variant 3. With 0x00000012 the variant is 0, which the preview turns into 43 and the
        // rows send as 0.
        const uint32_t part = h.models[i] & 0xFFFFu, variant = h.models[i] >> 16;
        // Part 0 marks an unused entry. Its dye is skipped with it, because models and dyes share
        // the index.
        if (!part) continue;
        const GmDollPart record{part, plainVariant && !variant ? kPlainDyeVariant : variant, h.dyes[i]};
        FrameSend(doll, kGmDollMsgPart, reinterpret_cast<intptr_t>(&record), 0);
    }
}

// ---- Rows ----
struct Row {
    // The index the row reports to the picker when its doll is pressed, taken from the creation
    // argument.
    uint32_t slot = 0;
    bool selected = false;
};

// ---- Picker ----
struct Picker {
    uint32_t argument = 0;
    // PickerSetRows keeps this at or below kGmMercenarySlotCount.
    uint32_t rows = 0;
    // The highlighted row, or -1 for none. It is passed by address to GmPickerIconsHighlight.
    int32_t highlighted = -1;
    bool formed = false;
    Fade fade;
};

FrameId RowDoll(FrameId picker, uint32_t i) {
    const FrameId row = GmPickerIconsRow(picker, i);
    return row ? FrameGetChild(row, kDollChild) : 0;
}

// Runs on each step of the fade. Rows of free slots are sent 0 every time, so their dolls stay
// invisible while the filled ones fade in.
void PickerOpacity(FrameId frame, const Picker& p) {
    for (uint32_t i = 0; i < p.rows && i < kGmMercenarySlotCount; ++i)
        if (const FrameId doll = RowDoll(frame, i))
            FrameSend(doll, kGmDollMsgOpacity, GmDollFloatArg(HasLook(SlotHero(i)) ? p.fade.Opacity() : 0.0f), 0);
}

// Reloads the dolls of the existing rows from the hero records. It does not add or remove rows, so
// kGmMercenaryPickerMsgRows must come first.
void PickerRebuild(FrameId frame, Picker& p) {
    for (uint32_t i = 0; i < p.rows && i < kGmMercenarySlotCount; ++i) {
        const FrameId doll = RowDoll(frame, i);
        if (!doll) continue;
        const CharCliHero* h = SlotHero(i);
        FrameSend(doll, kGmDollMsgAppearance, intptr_t(h ? h->look : 0), 0);
        if (HasLook(h)) {
            SendParts(doll, *h, false);
            // The doll is reloaded while invisible; the fade started at the end of this function
            // brings it back through PickerOpacity.
            FrameSend(doll, kGmDollMsgOpacity, GmDollFloatArg(0.0f), 0);
            const GmDollShowPreset preset{0, 1};
            FrameSend(doll, kGmDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
        } else {
            FrameSend(doll, kGmDollMsgOpacity, GmDollFloatArg(0.0f), 0);
        }
    }
    // One fade serves all rows, so a rebuild for a single changed slot fades the whole strip in
    // again.
    GmPickerFadeStart(frame, p.fade);
}

void PickerHighlight(FrameId frame, Picker& p, int32_t slot) {
    GmPickerIconsHighlight(frame, &p.highlighted, slot);
}

// Replaces the rows and caps their number at the slot count. The new dolls stay without a
// character until PickerRebuild runs, so callers follow this with a rebuild message.
void PickerSetRows(FrameId frame, Picker& p, uint32_t rows) {
    GmPickerIconsClear(frame);
    p.rows = std::min(rows, uint32_t(kGmMercenarySlotCount));
    for (uint32_t i = 0; i < p.rows; ++i) GmPickerIconsAdd(frame, i, &GmMercenaryRowProc, intptr_t(i));
    // The new rows start unselected, so the old highlight is forgotten and then applied afresh if
    // its row still exists. With row 3 highlighted, a change to 5 rows restores it, while a change
    // to 2 leaves -1.
    const int32_t keep = p.highlighted;
    p.highlighted = -1;
    if (keep >= 0 && uint32_t(keep) < p.rows) PickerHighlight(frame, p, keep);
}

// Without the form the rows' view fills the picker.
void PickerLayout(FrameId frame, const Picker& p, const FrameLayoutRecord* rec) {
    if (!p.formed) GmPickerFillChild(frame, rec, kGmPickerIconsChild);
}

// ---- Preview ----
struct Preview {
    // The value -1 means no slot has been chosen yet; PreviewShow then draws the current
    // character, as for a free slot.
    int32_t slot = -1;
    Fade fade;
};

// Loads the doll for p.slot, either with the mercenary's stored look and parts or with the current
// character. It can be called again at any time, and the subscribed messages do so to pick up
// changes.
void PreviewShow(FrameId frame, Preview& p) {
    const FrameId doll = FrameGetChild(frame, kDollChild);
    if (!doll) return;
    FrameSend(doll, kGmDollMsgShowComposite, 0, 0);
    const CharCliHero* h = p.slot >= 0 ? SlotHero(uint32_t(p.slot)) : nullptr;
    if (HasLook(h)) {
        FrameSend(doll, kGmDollMsgAppearance, intptr_t(h->look), 0);
        // Sends item 0 to every slot so that equipment from an earlier view of the current
        // character does not stay on the mercenary.
        for (uint32_t slot = 0; slot < kGmDollSlotCount; ++slot) {
            const GmDollSlot record{0, slot, 0};
            FrameSend(doll, kGmDollMsgSlot, reinterpret_cast<intptr_t>(&record), 0);
        }
        SendParts(doll, *h, true);
    } else {
        // A free slot shows the current character in its own equipment.
        FrameSend(doll, kGmDollMsgAppearance, intptr_t(H().Look ? H().Look() : 0), 0);
        const uint32_t visibility = H().Visibility ? H().Visibility() : 0;
        for (uint32_t slot = 2; slot < kGmDollSlotCount; ++slot) {
            // Slots 7 and 8 are sent only when their visibility bit is set. A visibility of 0x10
            // sends slot 7 and leaves out slot 8.
            if ((slot == 7 && !(visibility & 0x10)) || (slot == 8 && !(visibility & 0x40))) continue;
            const GmDollSlot record{H().Equipped ? H().Equipped(slot) : 0, slot, 0};
            FrameSend(doll, kGmDollMsgSlot, reinterpret_cast<intptr_t>(&record), 0);
        }
    }
    FrameSend(doll, kGmDollMsgOpacity, GmDollFloatArg(0.0f), 0);
    GmPickerFadeStart(frame, p.fade);
}

// ---- The removal confirmation ----
class CMercenaryConfirmFrame : public CUiFrame {
public:
    // An own copy, because the creation argument points into a local buffer of OpenConfirm that is
    // gone by the time the player types.
    wchar_t m_name[kNameUnits] = {};

    // The argument is the address of the name pointer, not the pointer itself. Without a name
    // m_name stays empty, GmMercenaryNameMatches then refuses all input, and OK cannot be enabled.
    void OnCreate(intptr_t argument) override {
        const auto* name = argument ? *reinterpret_cast<const wchar_t* const*>(argument) : nullptr;
        if (name) {
            std::wcsncpy(m_name, name, kNameUnits - 1);
            m_name[kNameUnits - 1] = 0;
        }
        if (const FrameId t = FrameCreate(m_frame, 0, kGmMercenaryConfirmChildText, &CtlTextProc, 0, nullptr))
            CtlTextSetText(t, TextEncodeParams(kTextConfirm, uint32_t(kTextParamStr1), m_name, uint32_t(kTextParamEnd)));
        if (const FrameId edit = FrameCreate(m_frame, 0x2C300, kGmMercenaryConfirmChildName, &UiEditHostProc, 0, nullptr)) {
            FrameSend(edit, 74, kNameUnits - 1, 0);
            FrameSetFocus(edit);
        }
        // OK starts disabled; only a matching name in OnChildNotify enables it.
        if (const FrameId ok = FrameCreate(m_frame, 0x24300, kGmMercenaryConfirmChildOk, &UiCtlBtnProc,
                                           reinterpret_cast<intptr_t>(TextEncode(kTextOk)), nullptr))
            FrameEnable(ok, 0);
        FrameCreate(m_frame, 0x22300, kGmMercenaryConfirmChildCancel, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), nullptr);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        // The match is tested on every change, so editing a correct name into a wrong one disables
        // OK again.
        if (n->childId == kGmMercenaryConfirmChildName && n->code == kCtlEditNotifyChanged) {
            wchar_t typed[kNameUnits + 1] = {};
            CtlEditGetText(n->sender, kNameUnits + 1, typed);
            typed[kNameUnits] = 0;
            if (const FrameId ok = FrameGetChild(m_frame, kGmMercenaryConfirmChildOk))
                FrameEnable(ok, GmMercenaryNameMatches(typed, m_name) ? 1 : 0);
        } else if (n->childId == kGmMercenaryConfirmChildOk && n->code == 6) {
            // The dialog only reports the choice, 6 for OK and 7 for Cancel. The window that
            // opened it destroys it on either code.
            FrameNotify(m_frame, 6, 0, 0);
        } else if (n->childId == kGmMercenaryConfirmChildCancel && n->code == 6) {
            FrameNotify(m_frame, 7, 0, 0);
        } else {
            return;
        }
        n->result = 1;
    }

    // The text, a line, the name box, a line, and the two buttons along the bottom.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (rec) Place(rec->clientWidth, rec->clientHeight, true);
    }
    // Asks for a width of two smallest buttons and a gap, 2 * 120 + 4 = 244, and for the height
    // the children need at that width.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        const float width = 2 * kButtonMin + kSpace;
        if (q && q->answer) *q->answer = FrameSize{width, Place(width, 0, false)};
    }

private:
    // Measures the children and, when apply is set, also places them, so the size query and the
    // layout cannot disagree. With text 32, edit 24 and buttons 24 high the total is 32 + 16 + 24
    // + 16 + 24 = 112.
    float Place(float width, float height, bool apply) {
        auto size = [&](uint32_t id, float w) {
            const FrameId f = FrameGetChild(m_frame, id);
            return f ? FrameCalcSize(f, FrameSize{w, 0}) : FrameSize{0, 0};
        };
        const FrameSize text = size(kGmMercenaryConfirmChildText, width), edit = size(kGmMercenaryConfirmChildName, width);
        FrameSize ok = size(kGmMercenaryConfirmChildOk, 0), cancel = size(kGmMercenaryConfirmChildCancel, 0);
        ok.w = std::max(ok.w, kButtonMin);
        cancel.w = std::max(cancel.w, kButtonMin);
        const float buttons = std::max({ok.h, cancel.h, kButtonH});
        const float total = text.h + kLine + edit.h + kLine + buttons;
        if (!apply) return total;
        // y is the upper edge of the next child and runs downward from the top, as rectangles
        // start at their lower left corner. In a height of 150 a text 32 high takes 118 to 150 and
        // an edit 24 high takes 78 to 102. The buttons stay at 0, so spare height falls between
        // the edit and the buttons.
        float y = std::max(total, height);
        auto put = [&](uint32_t id, float x, float top, FrameSize s) {
            if (const FrameId f = FrameGetChild(m_frame, id)) FrameSetRect(f, FramePoint{x, top - s.h}, s);
        };
        put(kGmMercenaryConfirmChildText, 0, y, FrameSize{width, text.h});
        y -= text.h + kLine;
        put(kGmMercenaryConfirmChildName, 0, y, FrameSize{width, edit.h});
        // OK sits at the right edge and Cancel to its left. At a width of 244 with both 120 wide,
        // OK starts at 124 and Cancel at 0.
        put(kGmMercenaryConfirmChildOk, std::max(0.0f, width - ok.w), buttons, FrameSize{ok.w, buttons});
        put(kGmMercenaryConfirmChildCancel, std::max(0.0f, width - ok.w - cancel.w - kSpace), buttons,
            FrameSize{cancel.w, buttons});
        return total;
    }
};

// ---- The window ----
class CMercenaryRosterFrame : public CUiFrame {
public:
    // Holds -1 only until OnCreate calls Select(0); Select stores no negative slot.
    int32_t m_selected = -1;
    // Index of the chosen chatter, below kGmMercenaryChatterCount. Step wraps it at both ends.
    uint32_t m_chatter = 0;
    // Number of slots the account may use, read once in OnCreate and capped at the slot count.
    uint32_t m_usable = 0;
    bool m_formed = false;

    // Order matters here: the children come first, then the picker's rows, then Select, which
    // highlights one of those rows and fills the preview. The rebuild comes last and fills the row
    // dolls.
    void OnCreate(intptr_t) override {
        auto button = [&](uint32_t style, uint32_t child, uint32_t text, const wchar_t* name) {
            return FrameCreate(m_frame, style, child, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
        };
        // The child names do not match the actions: the Apply child starts a removal and the
        // Random child creates the mercenary. The handling in OnChildNotify follows the ids.
        button(0x20000, kGmMercenaryChildApply, kTextRemove, L"Apply");
        button(0, kGmMercenaryChildCancel, kTextCancel, L"Cancel");
        button(0, kGmMercenaryChildRandom, kTextCreate, L"Random");
        FrameCreate(m_frame, 0x1040, kGmMercenaryChildPreview, &GmMercenaryPreviewProc, 0, L"Preview");
        if (const FrameId spinner = FrameCreate(m_frame, 0x8000, kGmMercenaryChildSpinner, &UiCtlSpinnerProc,
                                                reinterpret_cast<intptr_t>(TextEncode(kTextSpinner)), L"SpinnerChatter")) {
            const UiSpinnerRecord record{0, 10};
            FrameSend(spinner, kUiSpinnerMsgRecord, reinterpret_cast<intptr_t>(&record), 0);
        }
        FrameCreate(m_frame, 0, kGmMercenaryChildCost, &CtlTextMlProc, 0, L"CostText");
        FrameCreate(m_frame, 0, kGmMercenaryChildInfo, &CtlTextMlProc, 0, L"InfoText");
        FrameCreate(m_frame, 0, kGmMercenaryChildPicker, &GmMercenaryPickerProc, 0, L"RosterPicker");
        m_formed = FrameSetForm(m_frame, L"GmView-MercenaryRoster") != 0;

        m_selected = -1;
        m_chatter = 0;
        m_usable = H().FeatureTotal ? GmMercenaryUsableSlots(H().FeatureTotal(119), H().FeatureTotal(120),
                                                             H().FeatureTotal(121))
                                    : 0;
        if (const FrameId picker = Child(kGmMercenaryChildPicker)) FrameSend(picker, kGmMercenaryPickerMsgRows, m_usable, 0);
        Select(0);
        ShowChatter();
        if (const FrameId picker = Child(kGmMercenaryChildPicker)) FrameSend(picker, kGmMercenaryPickerMsgRebuild, 0, 0);
    }

    // Turns the children's notifications into actions. Unknown children and codes return early, so
    // n->result is set to 1 only for what was handled here.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kGmMercenaryChildApply:
            if (n->code != 6) return;
            OpenConfirm();
            break;
        case kGmMercenaryChildCancel:
            if (n->code != 6) return;
            // The window may be gone after this, so nothing below it touches a member; only the
            // notification record is written.
            FrameDestroy(m_frame);
            break;
        case kGmMercenaryChildRandom:
            if (n->code != 6) return;
            Create();
            break;
        case kGmMercenaryChildSpinner:
            if (n->code != kUiSpinnerNotifyPrev && n->code != kUiSpinnerNotifyNext) return;
            Step(n->code == kUiSpinnerNotifyNext ? 1 : -1);
            break;
        case kGmMercenaryChildPicker:
            if (n->code != kGmMercenaryPickerNotifyRow) return;
            Select(int32_t(n->wparam));
            break;
        case kGmMercenaryChildConfirm:
            if (n->code != 6 && n->code != 7) return;
            // The confirmation is closed on either answer; only 6 goes on to remove the mercenary.
            FrameDestroy(n->sender);
            if (n->code == 6) Remove();
            break;
        default: return;
        }
        n->result = 1;
    }

    // Without the form: the buttons along the bottom, the spinner and the two texts above them,
    // the picker's strip of rows above those, the preview filling the rest.
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec || m_formed) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        // With a width of 608 each button gets (608 - 8) / 3 = 200, and they start at 0, 204 and
        // 408. The clamp keeps a very narrow window from giving a negative width.
        const float third = std::max(0.0f, (w - 2 * kSpace) / 3);
        Put(kGmMercenaryChildRandom, 0, 0, third, kButtonH);
        Put(kGmMercenaryChildApply, third + kSpace, 0, third, kButtonH);
        Put(kGmMercenaryChildCancel, 2 * (third + kSpace), 0, third, kButtonH);
        // y rises from the bottom edge: spinner and cost text at 28, info text at 56, picker at
        // 92, preview at 196. A window 500 high leaves 304 for the preview, and one below 196
        // leaves 0.
        float y = kButtonH + kSpace;
        Put(kGmMercenaryChildSpinner, 0, y, std::min(w, 200.0f), kButtonH);
        Put(kGmMercenaryChildCost, std::min(w, 200.0f) + kSpace, y, std::max(0.0f, w - 200.0f - kSpace), kButtonH);
        y += kButtonH + kSpace;
        Put(kGmMercenaryChildInfo, 0, y, w, kLine * 2);
        y += kLine * 2 + kSpace;
        Put(kGmMercenaryChildPicker, 0, y, w, kRowSide + kScrollBar);
        y += kRowSide + kScrollBar + kSpace;
        Put(kGmMercenaryChildPreview, 0, y, w, std::max(0.0f, h - y));
        if (const FrameId confirm = Child(kGmMercenaryChildConfirm)) {
            // An open confirmation is measured and centred; the clamps keep its corner inside when
            // it is larger than the window.
            const FrameSize s = FrameCalcSize(confirm, FrameSize{w, h});
            FrameSetRect(confirm, FramePoint{std::max(0.0f, (w - s.w) / 2), std::max(0.0f, (h - s.h) / 2)}, s);
        }
    }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    void Put(uint32_t id, float x, float y, float w, float h) {
        if (const FrameId f = Child(id)) FrameSetRect(f, FramePoint{x, y}, FrameSize{w, h});
    }

    void ShowChatter() {
        if (const FrameId cost = Child(kGmMercenaryChildCost)) CtlTextMlSetText(cost, TextEncode(GmMercenaryChatterText(m_chatter)));
    }

    void Step(int32_t by) {
        // Worked out as signed, so that stepping back from 0 gives -1 and wraps to the last
        // chatter; stepping past the last one wraps to 0.
        const int32_t next = int32_t(m_chatter) + by;
        m_chatter = next < 0 ? kGmMercenaryChatterCount - 1 : next >= int32_t(kGmMercenaryChatterCount) ? 0 : uint32_t(next);
        ShowChatter();
    }

    // Whether the current character already fills one of the usable slots.
    bool AlreadyFilled() const {
        const wchar_t* own = H().PlayerName ? H().PlayerName() : nullptr;
        // Without a known player name no slot can be matched, so this reports false and creation
        // stays on offer.
        if (!own || !*own) return false;
        for (uint32_t i = 0; i < m_usable; ++i) {
            const CharCliHero* h = SlotHero(i);
            if (!HasLook(h)) continue;
            wchar_t stored[kNameUnits];
            StoredName(h, stored);
            // An exact comparison, unlike GmMercenaryNameMatches, which normalizes both names
            // first.
            if (std::wcscmp(stored, own) == 0) return true;
        }
        return false;
    }

    // Makes a slot current and brings the preview, the highlight, the texts and the buttons in
    // line with it. It does not test whether the slot has changed, so Refresh can call it with the
    // same slot to update everything.
    void Select(int32_t slot) {
        // Slot 0 is accepted even when no slot is usable, so there is always a selection. With 3
        // usable slots, slot 3 falls back to 0 silently, while 5 or -1 also falls back but is
        // logged.
        if (slot < 0 || (slot >= int32_t(m_usable) && slot != 0)) {
            if (slot != int32_t(m_usable))
                LogPrintfA(LogProblem, "GmMercenaryRoster: slot %d beyond the %u usable ones\n", int(slot), unsigned(m_usable));
            slot = 0;
        }
        m_selected = slot;
        if (const FrameId preview = Child(kGmMercenaryChildPreview)) FrameSend(preview, kGmMercenaryPreviewMsgShow, slot, 0);
        if (const FrameId picker = Child(kGmMercenaryChildPicker)) FrameSend(picker, kGmMercenaryPickerMsgHighlight, slot, 0);
        const CharCliHero* h = SlotHero(uint32_t(slot));
        const FrameId info = Child(kGmMercenaryChildInfo);
        // Creation is offered only for a free slot, and only while the current character does not
        // already fill a usable one. It drives the create button, the spinner and the chatter text
        // together.
        bool offer = false;
        if (HasLook(h)) {
            wchar_t stored[kNameUnits];
            StoredName(h, stored);
            if (info) CtlTextMlSetText(info, TextEncodeParams(kTextNamed, uint32_t(kTextParamStr1), stored, uint32_t(kTextParamEnd)));
            FrameEnable(Child(kGmMercenaryChildApply), 1);
        } else {
            const bool filled = AlreadyFilled();
            if (info) CtlTextMlSetText(info, TextEncode(filled ? kGmMercenaryTextAlreadyFilled : kGmMercenaryTextFree));
            offer = !filled;
            FrameEnable(Child(kGmMercenaryChildApply), 0);
        }
        FrameEnable(Child(kGmMercenaryChildRandom), offer ? 1 : 0);
        FrameShow(Child(kGmMercenaryChildSpinner), offer ? 1 : 0);
        FrameShow(Child(kGmMercenaryChildCost), offer ? 1 : 0);
    }

    // Run after a successful create or remove. The slot number is unchanged but its record is not,
    // so the preview and all rows are read again before Select updates the buttons.
    void Refresh() {
        if (const FrameId preview = Child(kGmMercenaryChildPreview)) FrameSend(preview, kGmMercenaryPreviewMsgShow, m_selected, 0);
        if (const FrameId picker = Child(kGmMercenaryChildPicker)) FrameSend(picker, kGmMercenaryPickerMsgRebuild, 0, 0);
        Select(m_selected);
    }

    void Create() {
        // The conditions behind the button are tested again, because the hero records can change
        // after Select last set it.
        if (m_selected < 0 || HasLook(SlotHero(uint32_t(m_selected))) || AlreadyFilled()) return;
        if (!H().Create || !H().Create(GmMercenaryHeroId(uint32_t(m_selected)), m_chatter)) {
            LogPrintfA(LogProblem, "GmMercenaryRoster: the new mercenary was not sent\n");
            return;
        }
        Refresh();
    }

    void OpenConfirm() {
        const CharCliHero* h = m_selected >= 0 ? SlotHero(uint32_t(m_selected)) : nullptr;
        if (!HasLook(h)) return;
        // At most one confirmation exists at a time. An old one may hold another hero's name, so
        // it is replaced rather than reused.
        if (const FrameId old = Child(kGmMercenaryChildConfirm)) FrameDestroy(old);
        wchar_t stored[kNameUnits];
        StoredName(h, stored);
        // The buffer has to stay alive until FrameCreate returns; the dialog copies the name while
        // it is being created.
        const wchar_t* name = stored;
        if (const FrameId dialog = FrameCreate(m_frame, 0x30, kGmMercenaryChildConfirm, &GmMercenaryConfirmProc,
                                               reinterpret_cast<intptr_t>(name), nullptr))
            FramePushProc(dialog, &UiCtlDlgProc, 0);
    }

    void Remove() {
        // The slot is checked again because its record can change while the confirmation is open.
        if (m_selected < 0 || !HasLook(SlotHero(uint32_t(m_selected)))) return;
        if (!H().Remove || !H().Remove(GmMercenaryHeroId(uint32_t(m_selected)))) {
            LogPrintfA(LogProblem, "GmMercenaryRoster: the removal was not sent\n");
            return;
        }
        Refresh();
    }
};

} // namespace

// ---- Rules ----
uint32_t GmMercenaryHeroId(uint32_t slot) {
    // Callers must check the range first, as SlotHero does; an id outside it would name a hero
    // that is not a mercenary slot.
    ED_ASSERT(slot < kGmMercenarySlotCount, kSource, 1);
    return kFirstHero + slot;
}

uint32_t GmMercenaryUsableSlots(uint32_t total119, uint32_t total120, uint32_t total121) {
    // Summed in 64 bits so that large totals cannot wrap: 0xFFFFFFFF + 1 would be 0 in 32 bits,
    // but here it is capped at the slot count.
    const uint64_t sum = uint64_t(total119) + total120 + total121;
    return uint32_t(std::min<uint64_t>(sum, kGmMercenarySlotCount));
}

// The first ten texts lie 16 ids apart: chatter 0 is 93735, 3 is 93783 and 9 is 93879. The
// remaining ones do not follow that order and come from the table, so 10 is 93927 and 12 is 93895.
// An index past the end gives 0.
uint32_t GmMercenaryChatterText(uint32_t chatter) {
    static constexpr uint32_t kLast[4] = {93927, 93943, 93895, 93911};
    if (chatter < 10) return 93735 + 16 * chatter;
    return chatter < kGmMercenaryChatterCount ? kLast[chatter - 10] : 0;
}

bool GmMercenaryNameMatches(const wchar_t* typed, const wchar_t* stored) {
    if (!typed || !stored || !*stored) return false;
    // The arrays are zeroed and one unit longer than the copies below, so both strings end in a
    // terminator even when the source fills the whole length.
    wchar_t a[kNameUnits + 1] = {}, b[kNameUnits + 1] = {};
    std::wcsncpy(a, typed, kNameUnits);
    std::wcsncpy(b, stored, kNameUnits);
    GmNameNormalize(a);
    GmNameNormalize(b);
    // A typed name that normalizes to nothing never matches, not even a stored name that also
    // becomes empty.
    return a[0] != 0 && std::wcscmp(a, b) == 0;
}

// Keeps the pointer, not a copy, so the table must outlive its use. Null goes back to the real
// services.
void GmMercenarySetHooks(const GmMercenaryHooks* hooks) {
    s_hooks = hooks ? hooks : &kBound;
}

uint32_t GmMercenaryRead(FrameId window, GmMercenaryState* out) {
    // The procedure is checked before message 90 is sent, because the reply is cast to the
    // window's class and another kind of frame could answer with something else. On failure the
    // result is 0 and out is left as it was.
    if (!window || !out || !FrameHasProc(window, &GmMercenaryRosterProc)) return 0;
    const auto* r = reinterpret_cast<const CMercenaryRosterFrame*>(FrameSend(window, kMsgSelf, 0, 0));
    if (!r) return 0;
    *out = GmMercenaryState{r->m_selected, r->m_chatter, r->m_usable};
    return 1;
}

// Works like GmMercenaryRead, for the picker's row count, highlight and current fade opacity.
uint32_t GmMercenaryPickerRead(FrameId picker, GmMercenaryPickerState* out) {
    if (!picker || !out || !FrameHasProc(picker, &GmMercenaryPickerProc)) return 0;
    const auto* p = reinterpret_cast<const Picker*>(FrameSend(picker, kMsgSelf, 0, 0));
    if (!p) return 0;
    *out = GmMercenaryPickerState{p->rows, p->highlighted, p->fade.Opacity()};
    return 1;
}

// Returns -2 when the frame is not a preview or has no state, which keeps it apart from -1, a
// preview without a chosen slot.
int32_t GmMercenaryPreviewSlot(FrameId preview) {
    if (!preview || !FrameHasProc(preview, &GmMercenaryPreviewProc)) return -2;
    const auto* p = reinterpret_cast<const Preview*>(FrameSend(preview, kMsgSelf, 0, 0));
    return p ? p->slot : -2;
}

intptr_t GmMercenaryRosterProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Answered before the general instance handling, with 0 while there is no instance, so that
    // the read functions can test the reply.
    if (msg->code == kMsgSelf)
        return msg->instance && *msg->instance ? reinterpret_cast<intptr_t>(UiCtlInstanceGetHandler<CMercenaryRosterFrame>(msg))
                                               : 0;
    if (msg->code == kFrameMsgTraits) {
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam); traits && traits->baseProc)
            *traits->baseProc = &CtlDefContainerProc;
        return 0;
    }
    return UiCtlInstanceProc<CMercenaryRosterFrame>(msg, wparam, lparam);
}

intptr_t GmMercenaryConfirmProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits) {
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam); traits && traits->baseProc)
            *traits->baseProc = &CtlDefContainerProc;
        return 0;
    }
    return UiCtlInstanceProc<CMercenaryConfirmFrame>(msg, wparam, lparam);
}

intptr_t GmMercenaryPickerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Null until attach has made the instance, so the cases below test p before they use it.
    Picker* p = FrameInstanceGet<Picker>(msg);
    switch (msg->code) {
    case kFrameMsgAttach:
        p = FrameInstanceNew<Picker>(msg, kSource, 2);
        GmPickerIconsCreate(msg->frame);
        p->formed = FrameSetForm(msg->frame, L"GmView-StylistOptions") != 0;
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDetach:
        FrameInstanceDelete<Picker>(msg);
        return 0;
    case kFrameMsgTimer:
        if (const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam); p && t && t->id == kGmPickerFadeTimer) {
            GmPickerFadeStep(msg->frame, p->fade, t);
            PickerOpacity(msg->frame, *p);
            return 0;
        }
        break;
    case kFrameMsgLayout:
        if (p) PickerLayout(msg->frame, *p, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        break;
    case kFrameMsgChildNotify:
        // Notices from rows are used up here whatever their code, and only code 8, a press, is
        // acted on. Other children's notifications go on to the default handling.
        if (uint32_t index = 0, code = 0;
            p && GmPickerIconsRowNotice(reinterpret_cast<const FrameNotifyRecord*>(wparam), &index, &code)) {
            if (code != 8) return 0;
            if (index >= p->rows) {
                LogPrintfA(LogProblem, "GmMercenaryRoster: row %u beyond the picker's %u\n", unsigned(index), unsigned(p->rows));
                return 0;
            }
            // The picker does not highlight the row itself. It reports the index, and the window's
            // Select sends the highlight back, so the window stays the one owner of the selection.
            FrameNotify(msg->frame, kGmMercenaryPickerNotifyRow, intptr_t(index), 0);
            return 0;
        }
        break;
    case kGmMercenaryPickerMsgArgument:
        if (p) {
            p->argument = uint32_t(wparam);
            PickerRebuild(msg->frame, *p);
        }
        return 0;
    case kGmMercenaryPickerMsgHighlight:
        if (p) PickerHighlight(msg->frame, *p, int32_t(wparam));
        return 0;
    case kGmMercenaryPickerMsgRows:
        if (p) PickerSetRows(msg->frame, *p, uint32_t(wparam));
        return 0;
    case kGmMercenaryPickerMsgRebuild:
        if (p) PickerRebuild(msg->frame, *p);
        return 0;
    case kMsgSelf:
        return reinterpret_cast<intptr_t>(p);
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmMercenaryRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Row* r = FrameInstanceGet<Row>(msg);
    switch (msg->code) {
    case kFrameMsgAttach: {
        r = FrameInstanceNew<Row>(msg, kSource, 3);
        // wparam is the address of the creation argument, which PickerSetRows set to the row's
        // index.
        r->slot = wparam ? uint32_t(*reinterpret_cast<const intptr_t*>(wparam)) : 0;
        GmPickerMakeDoll(msg->frame, kRowTint, GmDollInteraction{0, 0, 0}, nullptr);
        // The row's backgrounds lie over the doll's backdrop.
        GmPickerRowMakeBackground(msg->frame);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach:
        FrameInstanceDelete<Row>(msg);
        return 0;
    case kFrameMsgSizeQuery:
        // Rows ask for a fixed 84 by 84 square, whatever space is offered.
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{kRowSide, kRowSide};
        return 0;
    case kFrameMsgLayout:
        GmPickerRowLayout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        break;
    case kFrameMsgChildNotify:
        // A press on the doll is a press on the row.
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam); n && n->code == kGmDollNotifyPress) {
            // Code 8 is what the picker listens for. The slot goes along as the argument.
            FrameNotify(msg->frame, 8, r ? intptr_t(r->slot) : 0, 0);
            return 0;
        }
        break;
    case kGmPickerRowSelect:
        if (r) {
            // The flag is stored and passed on with both tints, so the row's backdrop shows
            // whether it is selected.
            r->selected = wparam != 0;
            GmPickerRowShowSelected(msg->frame, r->selected, kRowTint, kRowTintSelected);
        }
        return 0;
    case kMsgSelf:
        return reinterpret_cast<intptr_t>(r);
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmMercenaryPreviewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Preview* p = FrameInstanceGet<Preview>(msg);
    switch (msg->code) {
    case kFrameMsgAttach: {
        p = FrameInstanceNew<Preview>(msg, kSource, 4);
        p->slot = -1;
        const GmDollShowPreset preset{6, 1};
        GmPickerMakeDoll(msg->frame, kPreviewTint, GmDollInteraction{1, 1, 6}, &preset);
        // Both messages arrive in the case below that calls PreviewShow, so the doll is loaded
        // again for the same slot.
        FrameSubscribe(msg->frame, 0x100000EC);
        FrameSubscribe(msg->frame, 0x100000EF);
        // The slot is still -1 here, so the preview starts with the current character until the
        // window sends its first slot.
        PreviewShow(msg->frame, *p);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach:
        FrameInstanceDelete<Preview>(msg);
        return 0;
    case kFrameMsgLayout:
        GmPickerFillChild(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam), kDollChild);
        break;
    case kFrameMsgTimer:
        if (const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam); p && t && t->id == kGmPickerFadeTimer) {
            GmPickerPreviewFadeStep(msg->frame, p->fade, t);
            return 0;
        }
        break;
    case 0x100000EC:
    case 0x100000EF:
        if (p) PreviewShow(msg->frame, *p);
        return 0;
    case kGmMercenaryPreviewMsgShow:
        if (p) {
            const int32_t slot = int32_t(wparam);
            // The limit is the size of the whole table, not the usable count, which the preview
            // does not know. A bad slot is logged and the present view stays.
            if (slot < 0 || slot >= int32_t(kGmMercenarySlotCount)) {
                LogPrintfA(LogProblem, "GmMercenaryRoster: the preview has no slot %d\n", int(slot));
                return 0;
            }
            p->slot = slot;
            PreviewShow(msg->frame, *p);
        }
        return 0;
    case kMsgSelf:
        return reinterpret_cast<intptr_t>(p);
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
