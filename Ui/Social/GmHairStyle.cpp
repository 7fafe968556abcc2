/*
 * Runs a window in which the player changes the own character's hair, face, skin colour, size and
 * sex, with a doll as preview and rows of dolls to pick from. A look is one packed 32-bit word;
 * the window keeps the starting word unchanged and collects the choices beside it. A row press
 * travels from row to picker to window, and Set then passes the fitted value back to the preview
 * and the picker. Recount must run before Set, because Set fits values to the limits that Recount
 * finds. Game services are reached through one replaceable table of hooks shared by all these
 * windows.
 */
#include "Ui/Social/GmHairStyle.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Random.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsPlayer.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/DlgMsg.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmPickerIcons.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiApi.h"

#include <new>

namespace {

constexpr const char* kSource = "GmHairStyle";
// Sizes run from 0 to 15, the sixteen values GmStylistLookSize can return.
constexpr int32_t kSizeHighest = 15;
constexpr uint32_t kDollChild = kGmPickerDollChild;
constexpr uint32_t kRowTint = 0xFF100060u, kRowTintSelected = 0xFFF0D050u, kPreviewTint = 0xFF808080u;
constexpr uint32_t kTextApply = 87740, kTextCancel = 24, kTextRandom = 34, kTextColor = 84435, kTextStyle = 84434,
                   kTextScale = 84438, kTextSkin = 84437, kTextFace = 84436, kTextCredits = 87540,
                   kTextNoCredits = 87739, kTextCost = 87541, kTextCostSexChange = 87542, kTextSexChange = 84439,
                   kTextHelm = 84440, kTextConfirm = 87543, kTextConfirmSexChange = 87544, kTextNoCredit = 87741,
                   kTextYes = 25, kTextNo = 26, kTextOk = 23;
constexpr uint32_t kSoundApplied = 144759;
// The first style is for the yes/no question, the second for the notice with a single OK button.
constexpr uint32_t kDialogAsk = 0x254000, kDialogTell = 0x88000;

// ---- Service bindings ----
uint32_t BoundLook() {
    // Zeroed first; if no equipment can be read the look is 0, so the window opens with every
    // field at zero.
    CompositeEquipment e{};
    return CompositeGetEquipment(HCompositePlayer::None, &e) ? e.appearance : 0;
}
uint32_t BoundCredits(uint32_t kind) {
    return AcctCliGetFeatureAvailable(kind);
}
uint32_t BoundEquipped(uint32_t slot) {
    // Before the server announced the own inventory nothing is equipped.
    if (!ItemCliHasInventory()) return 0;
    // Required by the call, but the result is not needed here.
    uint32_t active = 0;
    const uint32_t agent = ItemCliGetInventoryAgent();
    return agent ? ItemCliGetEquippedItem(agent, slot, &active) : 0;
}
// The default table, in force until GmStylistSetHooks installs another.
const GmStylistHooks kBound = {
    .Look = &BoundLook,
    .Count = &GmStylistAppearanceCount,
    .Credits = &BoundCredits,
    .SessionFlag = &MissionCliGetSessionFlag3,
    .Apply = &CharCliApplyHairStyle,
    .Random = &RandomGet,
    .Equipped = &BoundEquipped,
    .Visibility = &CharCliGetVisibilityFlags,
    .HeadSlot = &ItemCliGetTypeEquipSlot,
};
// Never null, but single entries of an installed table may be, so callers test an entry before
// calling it.
const GmStylistHooks* s_hooks = &kBound;
const GmStylistHooks& H() {
    return *s_hooks;
}

using Fade = GmPickerFade;

// ---- Rows ----
struct Row {
    uint32_t index = 0;
    // Written by the picker directly, through the pointer that the row returns for message 90. It
    // is 0 until the picker's first rebuild.
    uint32_t look = 0;
    bool selected = false;
};

// ---- Pickers ----
struct Picker {
    // The look field in which this picker's rows differ from one another.
    uint32_t field = kGmStylistFieldHairStyle;
    // The look word all rows start from; each row replaces the picker's field in it with its own
    // index.
    uint32_t base = 0;
    uint32_t highest = 0;
    // One more than highest: a highest value of 11 gives rows 0 to 11, twelve in all.
    uint32_t rows = 0;
    // Index of the highlighted row, or -1 for none.
    int32_t highlighted = -1;
    bool formed = false;
    Fade fade;
};

// Builds the look that row i shows. An index at or past the limit leaves the base's own value in
// the field. Hair colour rows may also swap the hair style, for the picture only: profession 3,
// sex 0 with style 17 is shown with style 3, while the player's chosen style stays 17.
uint32_t RowWord(const Picker& p, uint32_t i) {
    const uint32_t limit = p.field == kGmStylistFieldHairStyle ? 64 : 32;
    uint32_t word = p.base;
    if (i < limit) word = GmStylistWithField(word, p.field, i);
    if (p.field == kGmStylistFieldHairColor)
        word = GmStylistWithField(word, kGmStylistFieldHairStyle,
                                  GmStylistColorPreviewStyle(GmStylistField(word, kGmStylistFieldProfession),
                                                             GmStylistField(word, kGmStylistFieldSex),
                                                             GmStylistField(word, kGmStylistFieldHairStyle)));
    return word;
}

// Gives the existing rows their looks again from the current base and field; it neither adds nor
// removes rows. The dolls are set to opacity 0 before the fade starts, so the new looks come in
// gradually on the timer.
void PickerRebuild(FrameId frame, Picker& p) {
    for (uint32_t i = 0; i < p.rows; ++i) {
        const FrameId row = GmPickerIconsRow(frame, i);
        // Stored before the doll is looked up, so GmStylistRowLook gives the right word even for a
        // row without a doll.
        if (Row* r = row ? reinterpret_cast<Row*>(FrameSend(row, 90, 0, 0)) : nullptr) r->look = RowWord(p, i);
        const FrameId doll = row ? FrameGetChild(row, kDollChild) : 0;
        if (!doll) continue;
        const GmDollShowPreset preset{3, 1};
        FrameSend(doll, kGmDollMsgAppearance, intptr_t(RowWord(p, i)), 0);
        FrameSend(doll, kGmDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
        FrameSend(doll, kGmDollMsgOpacity, GmDollFloatArg(0.0f), 0);
    }
    GmPickerFadeStart(frame, p.fade);
}

void PickerHighlight(FrameId frame, Picker& p, int32_t index) {
    GmPickerIconsHighlight(frame, &p.highlighted, index);
}

// Throws all rows away and makes new ones, which have no look until a rebuild follows. The
// callers' order is therefore highest first, then base.
void PickerSetHighest(FrameId frame, Picker& p, uint32_t highest) {
    GmPickerIconsClear(frame);
    p.highest = highest;
    p.rows = highest + 1;
    for (uint32_t i = 0; i < p.rows; ++i) GmPickerIconsAdd(frame, i, &GmStylistRowProc, intptr_t(i));
    // The old highlight went with the old rows. It is reset to -1 and applied afresh to the new
    // row, or dropped if that index no longer exists.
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
    uint32_t look = 0; // the current look the choices apply to
    // The preview's own copy of the choices, kept in step by one message per choice from the
    // window.
    GmStylistChoice choice;
    bool helm = false;
    Fade fade;
};

uint32_t PreviewWord(const Preview& p) {
    return GmStylistChosenLook(p.look, p.choice);
}

// Dresses the doll and gives it the chosen look. Each slot gets a record, even an empty one, so
// that an item no longer worn disappears from the doll.
void PreviewShow(FrameId frame, Preview& p, bool fade) {
    const FrameId doll = FrameGetChild(frame, kDollChild);
    if (!doll) return;
    // The character's own equipment; the head slots empty unless the helm is to be shown.
    const uint32_t visibility = H().Visibility ? H().Visibility() : 0;
    for (uint32_t slot = 0; slot < kGmDollSlotCount; ++slot) {
        // Slots 0 to 6 are shown regardless of the flags, slot 7 needs flag 0x20 and slot 8 flag
        // 0x80. Higher slots are sent empty.
        const bool shown = slot < 7 || (slot == 7 && (visibility & 0x20)) || (slot == 8 && (visibility & 0x80));
        const GmDollSlot record{shown && H().Equipped ? H().Equipped(slot) : 0, slot, 0};
        FrameSend(doll, kGmDollMsgSlot, reinterpret_cast<intptr_t>(&record), 0);
    }
    // Must follow the loop above, which would otherwise fill the head slots again. HeadSlot turns
    // an item type into a slot; a result outside the doll's slots is skipped.
    if (!p.helm && H().HeadSlot) {
        for (uint32_t type : {45u, 16u}) {
            const uint32_t slot = H().HeadSlot(type);
            if (slot >= kGmDollSlotCount) continue;
            const GmDollSlot record{0, slot, 0};
            FrameSend(doll, kGmDollMsgSlot, reinterpret_cast<intptr_t>(&record), 0);
        }
    }
    FrameSend(doll, kGmDollMsgAppearance, intptr_t(PreviewWord(p)), 0);
    // Without a fade the doll keeps its present opacity and only the look changes.
    if (fade) {
        FrameSend(doll, kGmDollMsgOpacity, GmDollFloatArg(0.0f), 0);
        GmPickerFadeStart(frame, p.fade);
    }
}

// ---- The window ----
struct Stylist {
    // The look at opening. It is not updated later: choices are applied on top of it and compared
    // with it to see whether anything changed.
    uint32_t look = 0;
    GmStylistChoice choice;
    // Indexed by Choice. All limits are 0 until Recount has run.
    int32_t highest[5] = {}; // hair colour, hair style, skin colour, face, size
    bool formed = false;
};
// The order is shared by Stylist::highest and kChoices; code turns a position in kChoices back
// into a Choice, so all three must change together.
enum Choice : uint32_t { kChHairColor, kChHairStyle, kChSkin, kChFace, kChSize };

struct ChoiceRow {
    // Pointer to the member of GmStylistChoice that holds this value, which lets Set serve all
    // five choices with the same code.
    int32_t GmStylistChoice::*value;
    uint32_t previewMsg;
    uint32_t picker; // 0: the size slider
};
constexpr ChoiceRow kChoices[5] = {
    {&GmStylistChoice::hairColor, kGmStylistPreviewMsgHairColor, kGmStylistChildHairColorPicker},
    {&GmStylistChoice::hairStyle, kGmStylistPreviewMsgHairStyle, kGmStylistChildHairStylePicker},
    {&GmStylistChoice::skinColor, kGmStylistPreviewMsgSkinColor, kGmStylistChildSkinColorPicker},
    {&GmStylistChoice::face, kGmStylistPreviewMsgFace, kGmStylistChildFacePicker},
    {&GmStylistChoice::size, kGmStylistPreviewMsgSize, 0},
};
struct PickerField {
    uint32_t child, field;
};
// Same order as kNames in CreateStylist, which is not the order of kChoices.
constexpr PickerField kPickers[4] = {{kGmStylistChildHairStylePicker, kGmStylistFieldHairStyle},
                                     {kGmStylistChildHairColorPicker, kGmStylistFieldHairColor},
                                     {kGmStylistChildFacePicker, kGmStylistFieldFace},
                                     {kGmStylistChildSkinColorPicker, kGmStylistFieldSkinColor}};

// The sex to show: the look's own, or with a sex change the other one, since XOR with 1 turns 0
// into 1 and 1 into 0.
uint32_t Sex(const Stylist& s) {
    const uint32_t sex = GmStylistField(s.look, kGmStylistFieldSex);
    return s.choice.sexChange ? sex ^ 1u : sex;
}

// The one route by which a choice is changed and shown. The fitted value, not the one passed in,
// is stored and sent to the preview and to the picker or slider. The caller runs UpdateCost
// afterwards, as Set does not touch the price text or the apply button.
void Set(FrameId frame, Stylist& s, Choice which, int32_t value) {
    const ChoiceRow& c = kChoices[which];
    const int32_t v = GmStylistFit(value, s.highest[which]);
    // An unchanged size stops here, so if the slider reports back the value it was just sent,
    // nothing more is sent. The other choices go out even when unchanged, because a picker's new
    // rows need their highlight again.
    if (which == kChSize && s.choice.*c.value == v) return;
    s.choice.*c.value = v;
    if (const FrameId preview = FrameGetChild(frame, kGmStylistChildPreview)) FrameSend(preview, c.previewMsg, v, 0);
    if (c.picker) {
        if (const FrameId picker = FrameGetChild(frame, c.picker)) FrameSend(picker, kGmStylistPickerMsgHighlight, v, 0);
    } else if (const FrameId slider = FrameGetChild(frame, kGmStylistChildSizeSlider)) {
        FrameSend(slider, 71, v, 0);
    }
}

// Finds the limits for the profession and the sex now shown, and gives the pickers matching rows.
// The choices are left alone and may exceed the new limits, so callers pass each one through Set
// again afterwards.
void Recount(FrameId frame, Stylist& s) {
    const uint32_t sex = Sex(s), profession = GmStylistField(s.look, kGmStylistFieldProfession);
    auto highest = [&](uint32_t field) {
        const uint32_t n = H().Count ? H().Count(field, profession, sex) : 0;
        // Turns a count into the highest index, at most 63: 12 choices give 11, 70 give 63. A
        // count of 0 also gives 0, so a picker keeps at least one row.
        return n ? int32_t(n > 64 ? 63 : n - 1) : 0;
    };
    s.highest[kChHairColor] = highest(kGmStylistFieldHairColor);
    s.highest[kChHairStyle] = highest(kGmStylistFieldHairStyle);
    s.highest[kChSkin] = highest(kGmStylistFieldSkinColor);
    s.highest[kChFace] = highest(kGmStylistFieldFace);
    s.highest[kChSize] = kSizeHighest;
    const uint32_t base = GmStylistWithField(s.look, kGmStylistFieldSex, sex);
    for (const ChoiceRow& c : kChoices) {
        if (!c.picker) continue;
        const FrameId picker = FrameGetChild(frame, c.picker);
        if (!picker) continue;
        // The rows must exist before the base arrives, because the base message fills in their
        // looks.
        FrameSend(picker, kGmStylistPickerMsgHighest, s.highest[&c - kChoices], 0);
        FrameSend(picker, kGmStylistPickerMsgBase, intptr_t(base), 0);
    }
}

// Shows the price and enables the apply button only while the choices differ from the starting
// look. Credits are read anew on each call.
void UpdateCost(FrameId frame, const Stylist& s) {
    const bool changed = GmStylistChanged(s.look, s.choice);
    const uint32_t c101 = H().Credits ? H().Credits(kGmStylistCreditPlain) : 0;
    const uint32_t c102 = H().Credits ? H().Credits(kGmStylistCreditSexChange) : 0;
    if (const FrameId cost = FrameGetChild(frame, kGmStylistChildCost)) {
        FrameShow(cost, changed ? 1 : 0);
        // The sex change price also appears for a plain change when only that credit is left:
        // counts 0 and 2 give kTextCostSexChange. With both counts at 0 a plain change shows
        // kTextCost.
        if (changed)
            CtlTextMlSetText(cost, TextEncode(s.choice.sexChange || (!c101 && c102) ? kTextCostSexChange : kTextCost));
    }
    FrameEnable(FrameGetChild(frame, kGmStylistChildApply), changed ? 1 : 0);
}

// Runs only when the window is created, so the numbers are those at opening.
void ShowCredits(FrameId frame) {
    const FrameId info = FrameGetChild(frame, kGmStylistChildInfo);
    if (!info) return;
    const uint32_t c101 = H().Credits ? H().Credits(kGmStylistCreditPlain) : 0;
    const uint32_t c102 = H().Credits ? H().Credits(kGmStylistCreditSexChange) : 0;
    CtlTextMlSetText(info, c101 || c102 ? TextEncodeParams(kTextCredits, uint32_t(kTextParamNum1), c101,
                                                           uint32_t(kTextParamNum1 + 1), c102, uint32_t(kTextParamEnd))
                                        : TextEncode(kTextNoCredits));
}

void Label(FrameId frame, uint32_t child, uint32_t text, const wchar_t* name) {
    if (const FrameId label = FrameCreate(frame, 0, child, &CtlTextProc, 0, name)) CtlTextSetText(label, TextEncode(text));
}

// Creates the children, applies the form and then loads the current look as the first set of
// choices. The order in the second half matters: limits, choices, price, rows.
void CreateStylist(const FrameMsg* msg) {
    Stylist* s = FrameInstanceNew<Stylist>(msg, kSource, 1);
    const FrameId frame = msg->frame;
    auto button = [&](uint32_t style, uint32_t child, uint32_t text, const wchar_t* name) {
        return FrameCreate(frame, style, child, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), name);
    };
    button(0x20000, kGmStylistChildApply, kTextApply, L"Apply");
    button(0, kGmStylistChildCancel, kTextCancel, L"Cancel");
    button(0, kGmStylistChildRandom, kTextRandom, L"Random");
    s->look = H().Look ? H().Look() : 0;
    // The look travels as the creation argument; the preview reads it back when it is attached.
    FrameCreate(frame, 0x1040, kGmStylistChildPreview, &GmStylistPreviewProc, intptr_t(s->look), L"Preview");
    Label(frame, kGmStylistChildColorLabel, kTextColor, L"ColorLabel");
    Label(frame, kGmStylistChildStyleLabel, kTextStyle, L"StyleLabel");
    Label(frame, kGmStylistChildScaleLabel, kTextScale, L"ScaleLabel");
    Label(frame, kGmStylistChildSkinColorLabel, kTextSkin, L"SkinColorLabel");
    Label(frame, kGmStylistChildFaceLabel, kTextFace, L"FaceLabel");
    FrameCreate(frame, 0, kGmStylistChildInfo, &CtlTextMlProc, 0, L"InfoText");
    if (const FrameId cost = FrameCreate(frame, 0, kGmStylistChildCost, &CtlTextMlProc, 0, L"CostText")) {
        // Hidden until a choice differs from the look.
        CtlTextMlSetText(cost, TextEncode(kTextCost));
        FrameShow(cost, 0);
    }
    button(0x8100, kGmStylistChildSexChange, kTextSexChange, L"CheckboxGender");
    button(0x8100, kGmStylistChildHelm, kTextHelm, L"CheckboxHelm");
    constexpr const wchar_t* kNames[4] = {L"HairStylePicker", L"HairColorPicker", L"FacePicker", L"SkinColorPicker"};
    for (uint32_t i = 0; i < 4; ++i)
        if (const FrameId p = FrameCreate(frame, 0, kPickers[i].child, &GmStylistPickerProc, 0, kNames[i]))
            FrameSend(p, kGmStylistPickerMsgField, kPickers[i].field, 0);
    const CtlSliderRange range{0, kSizeHighest};
    if (const FrameId slider = FrameCreate(frame, 0, kGmStylistChildSizeSlider, &UiSliderSkinProc,
                                           reinterpret_cast<intptr_t>(&range), L"SizeSlider"))
        FrameSend(slider, 70, reinterpret_cast<intptr_t>(&range), 0);
    ShowCredits(frame);
    s->formed = FrameSetForm(frame, L"GmView-Hair") != 0;

    s->choice = GmStylistChoice{};
    if (const FrameId preview = FrameGetChild(frame, kGmStylistChildPreview))
        FrameSend(preview, kGmStylistPreviewMsgSexChange, 0, 0);
    // Without this the limits would still be 0 and each value set below, apart from the negative
    // ones that become 0 anyway, would be cut down to 0.
    Recount(frame, *s);
    Set(frame, *s, kChHairStyle, int32_t(GmStylistField(s->look, kGmStylistFieldHairStyle)));
    Set(frame, *s, kChHairColor, int32_t(GmStylistField(s->look, kGmStylistFieldHairColor)));
    Set(frame, *s, kChFace, int32_t(GmStylistField(s->look, kGmStylistFieldFace)));
    Set(frame, *s, kChSkin, int32_t(GmStylistField(s->look, kGmStylistFieldSkinColor)));
    Set(frame, *s, kChSize, GmStylistLookSize(s->look));
    // Normally nothing has changed yet and the apply button ends up disabled. A look value above
    // its limit is the exception: face 9 with a limit of 7 was fitted to 7 and counts as a change.
    UpdateCost(frame, *s);
    // The highlights are known by now, so this rebuild also scrolls each picker to its current
    // row.
    for (const PickerField& p : kPickers)
        if (const FrameId picker = FrameGetChild(frame, p.child)) FrameSend(picker, kGmStylistPickerMsgRebuild, 0, 0);
}

// Asks for confirmation, or reports that no credit is left. Nothing is sent here; the look goes
// out when the dialog answers with code 11.
void OpenDialog(FrameId frame, const Stylist& s) {
    const uint32_t c101 = H().Credits ? H().Credits(kGmStylistCreditPlain) : 0;
    const uint32_t kind = GmStylistCreditKind(s.choice.sexChange, c101);
    // A set session flag allows the change whatever the credit counts are. Otherwise there must be
    // a credit of the kind this change uses.
    const bool may = (H().SessionFlag && H().SessionFlag()) || (H().Credits && H().Credits(kind));
    // A repeated press on apply replaces the open dialog, so its text fits the latest choices and
    // the child id is held by one dialog only.
    if (const FrameId old = FrameGetChild(frame, kGmStylistChildDialog)) FrameDestroy(old);
    const wchar_t* text =
        TextEncode(!may ? kTextNoCredit : kind == kGmStylistCreditPlain ? kTextConfirm : kTextConfirmSexChange);
    const FrameId dialog = FrameCreate(frame, may ? kDialogAsk : kDialogTell, kGmStylistChildDialog, &UiDlgMsgSkinProc,
                                       reinterpret_cast<intptr_t>(&text), nullptr);
    if (!dialog) return;
    FramePushProc(dialog, &UiCtlDlgProc, 0);
    // The messages label the dialog's buttons: 78 and 76 for yes and no, 77 for the single OK.
    if (may) {
        FrameSend(dialog, 78, reinterpret_cast<intptr_t>(TextEncode(kTextYes)), 0);
        FrameSend(dialog, 76, reinterpret_cast<intptr_t>(TextEncode(kTextNo)), 0);
    } else {
        FrameSend(dialog, 77, reinterpret_cast<intptr_t>(TextEncode(kTextOk)), 0);
    }
}

// Picks face, hair colour, hair style and skin colour for the sex now shown; size and sex change
// stay as they are.
void Randomise(FrameId frame, Stylist& s) {
    const uint32_t sex = Sex(s), profession = GmStylistField(s.look, kGmStylistFieldProfession);
    auto pick = [&](uint32_t field) {
        const uint32_t n = H().Count ? H().Count(field, profession, sex) : 0;
        const uint32_t r = H().Random ? H().Random() : 0;
        // A random number of 25 with 12 choices gives index 1. With no choices the index is 0,
        // which also avoids a division by zero.
        return n ? int32_t(r % n) : 0;
    };
    Set(frame, s, kChFace, pick(kGmStylistFieldFace));
    Set(frame, s, kChHairColor, pick(kGmStylistFieldHairColor));
    Set(frame, s, kChHairStyle, pick(kGmStylistFieldHairStyle));
    Set(frame, s, kChSkin, pick(kGmStylistFieldSkinColor));
    UpdateCost(frame, s);
}

// Switches the limits and rows to the other sex, then fits the player's choices to them. A hair
// style of 20 with a new limit of 11 becomes 11; a style of 12, one past the limit, wraps to 0.
void ToggleSexChange(FrameId frame, Stylist& s, bool on) {
    s.choice.sexChange = on;
    if (const FrameId preview = FrameGetChild(frame, kGmStylistChildPreview))
        FrameSend(preview, kGmStylistPreviewMsgSexChange, on ? 1 : 0, 0);
    // Reads the flag through Sex, so it must follow the assignment above.
    Recount(frame, s);
    const GmStylistChoice keep = s.choice;
    for (uint32_t i = 0; i < 5; ++i) {
        const int32_t v = keep.*kChoices[i].value;
        // With -1 in place Set sees a difference and sends the kept size to the preview and the
        // slider again.
        if (i == kChSize) s.choice.size = -1; // the size setter skips an unchanged value
        Set(frame, s, Choice(i), v);
    }
    UpdateCost(frame, s);
    // Sends the base once more with the size field at 0, which is slider position 8, so after a
    // toggle the row dolls no longer use the look's own size. The rows are rebuilt by this and
    // fade in again.
    uint32_t base = GmStylistWithField(s.look, kGmStylistFieldSize, 0);
    base = GmStylistWithField(base, kGmStylistFieldSex, Sex(s));
    for (const PickerField& p : kPickers)
        if (const FrameId picker = FrameGetChild(frame, p.child)) FrameSend(picker, kGmStylistPickerMsgBase, intptr_t(base), 0);
}

// If the look could not be sent, the window stays open with the choices intact. On success it
// destroys itself, and s must not be used after that.
void Applied(FrameId frame, const Stylist& s) {
    if (!H().Apply || !H().Apply(GmStylistChosenLook(s.look, s.choice))) {
        LogPrintfA(LogProblem, "GmHairStyle: the new look was not sent\n");
        return;
    }
    UiSoundPlay(UiFileName(kSoundApplied), false);
    FrameDestroy(frame);
}

// Returns true for each child it knows, even if the code calls for no action, and the window
// procedure then skips default handling. Code 6 is a press; for the checkboxes 7 means on and 8
// off.
bool StylistNotify(FrameId frame, Stylist& s, const FrameNotifyRecord* n) {
    switch (n->childId) {
    case kGmStylistChildApply:
        if (n->code == 6) OpenDialog(frame, s);
        return true;
    case kGmStylistChildCancel:
        if (n->code == 6) FrameDestroy(frame);
        return true;
    case kGmStylistChildRandom:
        if (n->code == 6) Randomise(frame, s);
        return true;
    case kGmStylistChildSexChange:
        if (n->code == 7 || n->code == 8) ToggleSexChange(frame, s, n->code == 7);
        return true;
    case kGmStylistChildHelm:
        if (n->code == 7 || n->code == 8)
            if (const FrameId preview = FrameGetChild(frame, kGmStylistChildPreview))
                FrameSend(preview, kGmStylistPreviewMsgHelm, n->code == 7 ? 1 : 0, 0);
        return true;
    case kGmStylistChildSizeSlider:
        // For the slider both codes carry the new position in wparam.
        if (n->code == 7 || n->code == 8) {
            Set(frame, s, kChSize, int32_t(n->wparam));
            UpdateCost(frame, s);
        }
        return true;
    case kGmStylistChildDialog:
        if (n->code == 11) Applied(frame, s);
        return true;
    default:
        break;
    }
    for (const ChoiceRow& c : kChoices)
        if (c.picker && c.picker == n->childId) {
            if (n->code == kGmStylistPickerNotifyRow) {
                // The picker has not marked the row itself; the highlight comes back to it through
                // Set.
                Set(frame, s, Choice(&c - kChoices), int32_t(n->wparam));
                UpdateCost(frame, s);
            }
            return true;
        }
    return false;
}

} // namespace

// ---- Rules ----
uint32_t GmStylistField(uint32_t look, uint32_t field) {
    return CharCliUnpackAppearanceField(field, look);
}

// Packing all ones gives the mask that clears the field; the other fields keep their bits.
uint32_t GmStylistWithField(uint32_t look, uint32_t field, uint32_t value) {
    return (look & ~CharCliPackAppearanceField(field, 0xFFFFFFFFu)) | CharCliPackAppearanceField(field, value);
}

// The field holds the size shifted by 8 within four bits: stored 8 is size 0, stored 0 is size 8
// and stored 7 is size 15. The unsigned subtraction wraps, and the mask brings it back into range.
int32_t GmStylistLookSize(uint32_t look) {
    return int32_t((GmStylistField(look, kGmStylistFieldSize) - 8u) & 15u);
}

// One past the end wraps to the start, anything further is cut to the end. With a highest value of
// 11, 12 gives 0, 13 gives 11 and -1 gives 0.
int32_t GmStylistFit(int32_t value, int32_t highest) {
    if (value < 0) return 0;
    if (value == highest + 1) return 0;
    return value > highest ? highest : value;
}

// Puts the choices into the look word; a negative choice leaves that field as it is.
uint32_t GmStylistChosenLook(uint32_t look, const GmStylistChoice& c) {
    uint32_t w = look;
    if (c.hairStyle >= 0) w = GmStylistWithField(w, kGmStylistFieldHairStyle, uint32_t(c.hairStyle));
    if (c.hairColor >= 0) w = GmStylistWithField(w, kGmStylistFieldHairColor, uint32_t(c.hairColor));
    if (c.skinColor >= 0) w = GmStylistWithField(w, kGmStylistFieldSkinColor, uint32_t(c.skinColor));
    if (c.face >= 0) w = GmStylistWithField(w, kGmStylistFieldFace, uint32_t(c.face));
    // Reverses GmStylistLookSize: size 15 is stored as 7, and size 0 becomes -8, whose low four
    // bits are 8.
    if (c.size >= 0) w = GmStylistWithField(w, kGmStylistFieldSize, uint32_t(c.size - 8));
    // Flips the sex of the starting look, so applying the same choices to the same look gives the
    // same word each time.
    if (c.sexChange) w = GmStylistWithField(w, kGmStylistFieldSex, GmStylistField(look, kGmStylistFieldSex) ^ 1u);
    return w;
}

// Expects choices already filled by Set. A negative value, which GmStylistChosenLook reads as no
// change, would count as a change here.
bool GmStylistChanged(uint32_t look, const GmStylistChoice& c) {
    return c.sexChange || c.face != int32_t(GmStylistField(look, kGmStylistFieldFace)) ||
           c.hairColor != int32_t(GmStylistField(look, kGmStylistFieldHairColor)) ||
           c.hairStyle != int32_t(GmStylistField(look, kGmStylistFieldHairStyle)) ||
           c.skinColor != int32_t(GmStylistField(look, kGmStylistFieldSkinColor)) || c.size != GmStylistLookSize(look);
}

// A plain change falls back to the sex change credit when no plain one is left. The result names
// the kind to use; whether such a credit exists is for the caller to check.
uint32_t GmStylistCreditKind(bool sexChange, uint32_t credits101) {
    return sexChange || !credits101 ? kGmStylistCreditSexChange : kGmStylistCreditPlain;
}

// Gives the hair style in which colours are shown. Styles listed for the profession and sex are
// replaced by the entry's shown style; others come back unchanged. For profession 1, sex 0, style
// 21 becomes 3 and style 2 stays 2.
uint32_t GmStylistColorPreviewStyle(uint32_t profession, uint32_t sex, uint32_t hairStyle) {
    struct Entry {
        // count says how many of the styles are in use. It is needed because the unused places
        // hold 0, which is itself a valid style.
        uint8_t profession, sex, shown, count;
        uint8_t styles[9];
    };
    static constexpr Entry kTable[] = {
        {4, 0, 15, 1, {19}},
        {3, 0, 3, 9, {0, 4, 5, 6, 7, 8, 17, 18, 19}},
        {3, 1, 3, 1, {4}},
        {1, 0, 3, 3, {0, 1, 21}},
        {1, 1, 10, 1, {20}},
        {2, 0, 4, 2, {17, 20}},
        {2, 1, 2, 1, {22}},
        {10, 0, 0, 1, {1}},
        {10, 1, 3, 1, {6}},
        {8, 0, 3, 1, {2}},
        {9, 0, 2, 1, {3}},
    };
    for (const Entry& e : kTable) {
        if (e.profession != profession || e.sex != sex) continue;
        for (uint8_t i = 0; i < e.count; ++i)
            if (e.styles[i] == hairStyle) return e.shown;
    }
    return hairStyle;
}

uint32_t GmStylistAppearanceCount(uint32_t field, uint32_t profession, uint32_t sex) {
    // The look word comes from the character's record: a profession or sex the tables do not
    // cover offers no choices rather than reaching the table's own checks.
    if (profession < 1 || profession > 10 || sex > 1) {
        LogReport(LogProblem, kSource, __LINE__, "look of profession %u, sex %u has no appearance choices", profession,
                  sex);
        return 0;
    }
    // Adds up the choices of all campaigns, so one run of indexes covers them all.
    uint32_t n = 0;
    for (uint32_t variant = 0; variant < kConstCampaignCount; ++variant)
        n += ConstCharGetAppearanceCount(field, variant, profession, sex);
    return n;
}

// Keeps the pointer, not a copy, so the table must live as long as it is installed. Null brings
// the default table back.
void GmStylistSetHooks(const GmStylistHooks* hooks) {
    s_hooks = hooks ? hooks : &kBound;
}

uint32_t GmStylistPickerRead(FrameId picker, GmStylistPickerState* out) {
    // The procedure is checked before message 90 is sent, because the answer is cast to a Picker
    // and another kind of frame could return something else for it.
    if (!picker || !FrameHasProc(picker, &GmStylistPickerProc) || !out) return 0;
    const auto* p = reinterpret_cast<const Picker*>(FrameSend(picker, 90, 0, 0));
    if (!p) return 0;
    *out = GmStylistPickerState{p->field, p->base, p->highest, p->rows, p->highlighted, p->fade.Opacity()};
    return 1;
}

uint32_t GmStylistRowLook(FrameId row) {
    if (!row || !FrameHasProc(row, &GmStylistRowProc)) return 0;
    const auto* r = reinterpret_cast<const Row*>(FrameSend(row, 90, 0, 0));
    return r ? r->look : 0;
}

uint32_t GmStylistPreviewLook(FrameId preview, uint32_t* helm) {
    if (!preview || !FrameHasProc(preview, &GmStylistPreviewProc)) return 0;
    // The preview hands out its state on message 92, where rows and pickers use 90.
    const auto* p = reinterpret_cast<const Preview*>(FrameSend(preview, 92, 0, 0));
    if (!p) return 0;
    if (helm) *helm = p->helm ? 1 : 0;
    return PreviewWord(*p);
}

intptr_t GmHairStyleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Looked up before attach has made the instance, so it is tested before use; CreateStylist
    // works with its own pointer.
    Stylist* s = FrameInstanceGet<Stylist>(msg);
    switch (msg->code) {
    case kFrameMsgAttach:
        CreateStylist(msg);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDetach:
        FrameInstanceDelete<Stylist>(msg);
        return 0;
    case kFrameMsgChildNotify:
        // Handling a notice may destroy the window, so s is not touched again after StylistNotify
        // returns true.
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam); s && n && StylistNotify(msg->frame, *s, n))
            return 0;
        break;
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmStylistPickerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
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
        // Other timers pass through to default handling.
        if (const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam); p && t && t->id == kGmPickerFadeTimer) {
            GmPickerFadeStep(msg->frame, p->fade, t);
            // One fade drives all rows, so their dolls appear together.
            for (uint32_t i = 0; i < p->rows; ++i)
                if (const FrameId row = GmPickerIconsRow(msg->frame, i))
                    if (const FrameId doll = FrameGetChild(row, kDollChild))
                        FrameSend(doll, kGmDollMsgOpacity, GmDollFloatArg(p->fade.Opacity()), 0);
            return 0;
        }
        break;
    case kFrameMsgLayout:
        if (p) PickerLayout(msg->frame, *p, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        break;
    case kFrameMsgChildNotify:
        if (uint32_t index = 0, code = 0;
            p && GmPickerIconsRowNotice(reinterpret_cast<const FrameNotifyRecord*>(wparam), &index, &code)) {
            if (code != 6) return 0;
            // Stops an index without a matching choice from reaching the window.
            if (index > p->highest) {
                LogPrintfA(LogProblem, "GmHairStyle: row %u beyond the picker's %u\n", unsigned(index), unsigned(p->highest));
                return 0;
            }
            FrameNotify(msg->frame, kGmStylistPickerNotifyRow, intptr_t(index), 0);
            return 0;
        }
        break;
    case kGmStylistPickerMsgBase:
        if (p) {
            p->base = uint32_t(wparam);
            PickerRebuild(msg->frame, *p);
        }
        return 0;
    case kGmStylistPickerMsgHighlight:
        if (p) PickerHighlight(msg->frame, *p, int32_t(wparam));
        return 0;
    case kGmStylistPickerMsgHighest:
        if (p) PickerSetHighest(msg->frame, *p, uint32_t(wparam));
        return 0;
    // Does not rebuild the rows; they follow the new field at the next base or rebuild message.
    case kGmStylistPickerMsgField:
        if (p) p->field = uint32_t(wparam);
        return 0;
    case kGmStylistPickerMsgRebuild:
        if (p) {
            PickerRebuild(msg->frame, *p);
            if (p->highlighted >= 0) GmPickerIconsScrollTo(msg->frame, uint32_t(p->highlighted));
        }
        return 0;
    case 90:
        return reinterpret_cast<intptr_t>(p);
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmStylistRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Row* r = FrameInstanceGet<Row>(msg);
    switch (msg->code) {
    case kFrameMsgAttach: {
        r = FrameInstanceNew<Row>(msg, kSource, 3);
        // The argument arrives as a pointer to the value given at creation, here the row's index.
        r->index = wparam ? uint32_t(*reinterpret_cast<const intptr_t*>(wparam)) : 0;
        GmPickerMakeDoll(msg->frame, kRowTint, GmDollInteraction{0, 0, 14}, nullptr);
        // The row's backgrounds lie over the doll's backdrop.
        GmPickerRowMakeBackground(msg->frame);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach:
        FrameInstanceDelete<Row>(msg);
        return 0;
    case kFrameMsgSizeQuery:
        // A fixed size, whatever space is offered.
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{84.0f, 84.0f};
        return 0;
    case kFrameMsgLayout:
        GmPickerRowLayout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        break;
    case kFrameMsgChildNotify:
        // A press on the doll is a press on the row.
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam); n && n->code == kGmDollNotifyPress) {
            // Passed on as code 6, the only row code the picker acts on.
            FrameNotify(msg->frame, 6, 0, 0);
            return 0;
        }
        break;
    case kGmPickerRowSelect:
        if (r) {
            r->selected = wparam != 0;
            GmPickerRowShowSelected(msg->frame, r->selected, kRowTint, kRowTintSelected);
        }
        return 0;
    case 90:
        return reinterpret_cast<intptr_t>(r);
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmStylistPreviewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Preview* p = FrameInstanceGet<Preview>(msg);
    switch (msg->code) {
    case kFrameMsgAttach: {
        p = FrameInstanceNew<Preview>(msg, kSource, 4);
        p->look = wparam ? uint32_t(*reinterpret_cast<const intptr_t*>(wparam)) : 0;
        const GmDollShowPreset preset{3, 1};
        GmPickerMakeDoll(msg->frame, kPreviewTint, GmDollInteraction{1, 1, 3}, &preset);
        // Either of these messages makes the preview read equipment and visibility again and
        // redraw the doll.
        FrameSubscribe(msg->frame, 0x100000EC);
        FrameSubscribe(msg->frame, 0x100000EF);
        PreviewShow(msg->frame, *p, true);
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
        if (p) PreviewShow(msg->frame, *p, true);
        return 0;
    case kGmStylistPreviewMsgFace:
    case kGmStylistPreviewMsgSexChange:
    case kGmStylistPreviewMsgHairColor:
    case kGmStylistPreviewMsgHairStyle:
    case kGmStylistPreviewMsgSize:
    case kGmStylistPreviewMsgSkinColor:
    case kGmStylistPreviewMsgHelm:
        if (!p) return 0;
        switch (msg->code) {
        case kGmStylistPreviewMsgFace: p->choice.face = int32_t(wparam); break;
        case kGmStylistPreviewMsgSexChange: p->choice.sexChange = wparam != 0; break;
        case kGmStylistPreviewMsgHairColor: p->choice.hairColor = int32_t(wparam); break;
        case kGmStylistPreviewMsgHairStyle: p->choice.hairStyle = int32_t(wparam); break;
        case kGmStylistPreviewMsgSize: p->choice.size = int32_t(wparam); break;
        case kGmStylistPreviewMsgSkinColor: p->choice.skinColor = int32_t(wparam); break;
        // Only the helm message can get here, since the outer case labels admit no others.
        default: p->helm = wparam != 0; break;
        }
        // A size change does not restart the fade, so the doll stays visible while the slider
        // moves.
        PreviewShow(msg->frame, *p, msg->code != kGmStylistPreviewMsgSize);
        return 0;
    case 92:
        return reinterpret_cast<intptr_t>(p);
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
