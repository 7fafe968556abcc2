// DlgOptGeneral: see DlgOptGeneral.h.
#include "Ui/Dialogs/DlgOptGeneral.h"

#include "Base/rtl/Log.h"
#include "Core/LangApi.h"
#include "Core/PrApi.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/UiError.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"

#include <algorithm>
#include <string>

namespace {

// Fills an options page from constant tables and writes the user's changes straight to the
// preferences. The tables drive the creation and the layout of the controls, and kBoxes also
// serves the check-box notices. OnCreate leaves both language lists disabled and asks for the
// languages' names; these return one at a time as text-ready messages, and once the set is
// complete the lists are enabled and filled again. Language choices go through UiLanguageTrySet,
// and after a refusal the list returns to its earlier choice.
constexpr char kSource[] = "DlgOptGeneral";

// The languages whose own-language names the page gathers (text slots 0 to 10).
constexpr uint32_t kOwnNames = 11;
// The second literal argument (%str2%): the name and the own-language name share no slot.
constexpr uint32_t kTextParamStr2 = kTextParamStr1 + 1;
// The audio list's first item: the audio follows the text language.
constexpr uint32_t kAudioFollowsText = 0xFFFF;

// Flags and numbers are separate preference sets: the kFlag value goes to PrGetFlag and PrSetFlag,
// the kNum values to PrGetNumber and PrSetNumber.
enum : uint32_t {
    kFlagAudioMatchText = 19,
    kNumFloaterScale = 7,
    kNumCameraFov = 36,
    kNumCameraRotation = 37,
    kNumClockMode = 40,
};

// The check boxes: child, name, text, flag, shown inverted.
struct Box {
    // BoxOf searches by this id, so it must be unique and must not be one that Notify's switch
    // handles. It also has to appear in kBoxOrder, or the box is created but never placed.
    uint32_t child;
    const wchar_t* name;
    uint32_t text;
    uint32_t flag;
    // The box shows the opposite of its flag. Child 11 is ticked while flag 23 is 0, and ticking
    // it writes 0.
    bool inverted;
};
constexpr Box kBoxes[] = {
    {11, L"CheckMouseDisableWalk", 1393, 23, true},
    {12, L"CheckMouseInvertVertical", 1394, 22, false},
    {27, L"CheckWalkDoubleTap", 1415, 66, false},
    {9, L"CheckCompassLock", 78871, 92, false},
    {10, L"CheckMouseDisableAction", 1392, 21, true},
    {23, L"CheckTargetEnableAutoForCombat", 73529, 57, false},
    {24, L"CheckTargetEnableAutoForNonCombat", 73530, 58, false},
    {25, L"CheckTargetHighlight", 1405, 59, false},
    {28, L"CheckWindowDisableClose", 55111, 69, false},
    {18, L"CheckSkillHotkeyDisableTip", 55110, 52, false},
    {14, L"CheckSkillDescriptionUseConciseText", 76863, 50, false},
    {15, L"CheckIgnoreNonFriendWhispers", 100269, 85, false},
    {16, L"CheckChatTimestamps", 100271, 86, false},
    {19, L"CheckInventoryCollapseBags", 100286, 87, false},
    {20, L"CheckInventoryShowRarity", 100287, 88, false},
    {21, L"CheckNameplatesShowOther", 1476, 89, false},
    {22, L"CheckNameplatesShowTargets", 1478, 90, false},
    {26, L"CheckTargetTagDistanceFadeEnable", 78225, 60, true},
    {17, L"CheckSkillEffectDisableTip", 55297, 51, false},
    {29, L"CheckFloaterSkillShowText", 56289, 17, false},
    {kDlgOptGenChildRatings, L"CheckShowKoreanRatings", 73953, 18, false},
};
// The order of the boxes in the layout.
constexpr uint32_t kBoxOrder[] = {9, 11, 12, 27, 10, 25, 28, 18, 17, 29, 23, 24, 26, 14, 15, 16, 19, 20, 21, 22, 13};

// The labelled rows: label child, name, text, style; control child, name.
struct Row {
    uint32_t label;
    const wchar_t* labelName;
    uint32_t text;
    uint32_t control;
    const wchar_t* controlName;
};
constexpr Row kListRows[] = {
    {1, L"LanguagesText", 1377, kDlgOptGenChildLanguages, L"LanguagesDropList"},
    {3, L"LanguagesAudioText", 56290, kDlgOptGenChildAudio, L"LanguagesAudioDropList"},
    {5, L"FilterText", 1378, kDlgOptGenChildFilter, L"FilterDropList"},
    {7, L"ClockText", 78873, kDlgOptGenChildClock, L"ClockDropList"},
};
struct SliderRow {
    uint32_t label;
    const wchar_t* labelName;
    uint32_t text;
    uint32_t control;
    const wchar_t* controlName;
    // OnCreate fits the stored number into these limits. Notify repeats them as literals for each
    // slider, so a change here has to be made there too.
    int32_t minimum, maximum;
    uint32_t number;
};
constexpr SliderRow kSliderRows[] = {
    {30, L"FloaterScaleLabel", 31686, kDlgOptGenChildFloaterScale, L"FloaterScaleSlider", 0, 100, kNumFloaterScale},
    {32, L"CameraFovLabel", 100272, kDlgOptGenChildCameraFov, L"CameraFovSlider", 50, 100, kNumCameraFov},
    {34, L"CameraRotateLabel", 100273, kDlgOptGenChildCameraRotate, L"CameraRotateSlider", 25, 175, kNumCameraRotation},
};

// The position in the array is the stored level and also the item's index, which is why Notify can
// save the index as it comes. The clock texts below work the same way.
constexpr uint32_t kFilterTexts[3] = {1379, 1380, 1381};
constexpr uint32_t kClockTexts[3] = {78874, 78875, 78876};

bool RestrictedTerritory(int32_t territory) { return territory == 5 || territory == 6; }

// Null tells Notify that the sender is not a check box.
const Box* BoxOf(uint32_t child) {
    for (const Box& b : kBoxes)
        if (b.child == child) return &b;
    return nullptr;
}

// Keeps no copy of the settings: they are read from the preferences when the controls are made and
// written back on each notice. The only data it adds to its base is the gathered names.
class CDlgOptGeneral : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    // Pairs with the subscription made in OnCreate.
    void OnDestroy() { FrameUnsubscribe(m_frame, kFrameMsgLanguage); }
    void BuildLayout(Ui::CLayout& l) override;
    // The layout is rebuilt for each pass, here and in OnSizeQuery, because the label column is
    // measured from texts that can change or arrive late.
    void OnLayout(const FrameLayoutRecord* record) {
        Relayout();
        LayoutApplyRect(this, intptr_t(record));
    }
    void OnSizeQuery(FrameSizeQuery* query) {
        Relayout();
        LayoutAnswerSizeQuery(this, intptr_t(query));
    }
    void OnMessage(uint32_t code, intptr_t argument);

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    void Relayout() {
        // BuildLayout only appends, so without this the rows would pile up on those of the
        // previous pass.
        m_layout.Clear();
        BuildLayout(m_layout);
    }
    // An entry that is still empty counts as not yet arrived, and one such entry is enough to keep
    // the lists disabled.
    bool NamesReady() const {
        for (const std::wstring& s : m_own)
            if (s.empty()) return false;
        return true;
    }
    CodedString ItemText(uint32_t language) const;
    void AskOwnNames();
    void OwnName(const FrTextReadyRecord* record);
    void FillLanguages();
    void TextChosen(uint32_t language);
    void AudioChosen(uint32_t value);
    void SelectValue(uint32_t child, uint32_t value);
    void Refused(uint32_t language, uint32_t reason);
    void Notify(const FrameNotifyRecord& n);

    // Indexed by language number, which is also the slot number of the text request.
    std::wstring m_own[kOwnNames];
};

void CDlgOptGeneral::OnCreate(intptr_t argument) {
    const FrameId page = m_frame;
    // The argument is the address of a word, and null counts as 0. A word other than 0 locks the
    // chat filter list below.
    const intptr_t word = argument ? *reinterpret_cast<const intptr_t*>(argument) : 0;
    const FrameId header = FrameCreate(page, 0, kDlgOptGenChildHeader, &CtlTextProc, intptr_t(TextEncode(38702)), L"HeaderText");
    if (header) FrameSetTextStyle(header, 8);
    const int32_t territory = UiOutsideLoginTerritory();
    for (const Box& b : kBoxes) {
        // This box exists only in territory 1, so code that uses it later has to cope with a
        // missing child.
        if (b.child == kDlgOptGenChildRatings && territory != 1) continue;
        const FrameId box = FrameCreate(page, 0x8000, b.child, &UiCtlBtnProc, intptr_t(TextEncode(b.text)), b.name);
        const bool on = PrGetFlag(b.flag) != 0;
        // With its flag on, an inverted box such as child 11 gets 0 and a plain one such as child
        // 12 gets 1.
        if (box) CtlSend71(box, (on != b.inverted) ? 1 : 0);
    }
    // The labels share one column as wide as the widest of them: a label whose text arrives
    // after the first layout has the page laid out again.
    for (const Row& r : kListRows) {
        FrameCreate(page, 0x20000 | kFrameStyleLayoutParent, r.label, &CtlTextProc, intptr_t(TextEncode(r.text)), r.labelName);
        FrameCreate(page, 0, r.control, &UiDropListSkinProc, 0, r.controlName);
    }
    for (const SliderRow& r : kSliderRows) {
        FrameCreate(page, kFrameStyleLayoutParent, r.label, &CtlTextProc, intptr_t(TextEncode(r.text)), r.labelName);
        const CtlSliderRange range{r.minimum, r.maximum};
        const FrameId slider = FrameCreate(page, 0, r.control, &UiSliderSkinProc, intptr_t(&range), r.controlName);
        // The stored number is unsigned. Capping it before the cast keeps a huge value positive:
        // 4000000000 becomes 2147483647 and then the slider's maximum, where a bare cast would
        // turn negative and land on the minimum.
        const int32_t value = int32_t(std::min<uint32_t>(PrGetNumber(r.number), 0x7FFFFFFF));
        if (slider) CtlSend71(slider, std::clamp(value, r.minimum, r.maximum));
    }
    if (const FrameId filter = Child(kDlgOptGenChildFilter)) {
        for (uint32_t k = 0; k < 3; ++k) CtlDropListAddItem(filter, TextEncode(kFilterTexts[k]), k);
        const bool restricted = RestrictedTerritory(territory);
        // A restricted territory shows level 2 whatever is stored, without writing it to the
        // preference. Otherwise the level is capped at 2, the last of the three items.
        CtlSend81(filter, restricted ? 2 : intptr_t(std::min(PrGetChatFilterLevel(), 2u)));
        if (word != 0 || restricted) FrameEnable(filter, 0);
    }
    if (const FrameId clock = Child(kDlgOptGenChildClock)) {
        for (uint32_t k = 0; k < 3; ++k) CtlDropListAddItem(clock, TextEncode(kClockTexts[k]), k);
        CtlSend81(clock, intptr_t(std::min(PrGetNumber(kNumClockMode), 2u)));
    }
    // Disabled until OwnName has every name. The lists are filled right away all the same, so the
    // current choice is already visible.
    for (uint32_t id : {uint32_t(kDlgOptGenChildLanguages), uint32_t(kDlgOptGenChildAudio)})
        if (const FrameId list = Child(id)) FrameEnable(list, 0);
    FillLanguages();
    FrameSubscribe(page, kFrameMsgLanguage);
    AskOwnNames();
}

// Each language's name written in that language: the text system decodes every request in
// the language in force when it is made.
void CDlgOptGeneral::AskOwnNames() {
    const uint32_t saved = TextGetLanguage();
    // Counts from 10 down to 0; testing before the decrement ends the loop without the unsigned
    // counter being used after it wraps.
    for (uint32_t n = kOwnNames; n-- > 0;) {
        TextSetLanguage(n);
        FrameSetText(m_frame, TextEncode(LangGetNameId(n)), n);
    }
    // Without this, texts requested afterwards would be decoded in language 0, the last one set by
    // the loop.
    TextSetLanguage(saved);
}

void CDlgOptGeneral::OwnName(const FrTextReadyRecord* record) {
    if (!record) return;
    // Guards the array index: slots from 11 up have no entry in m_own.
    if (record->slot >= kOwnNames) {
        LogPrintfA(LogProblem, "%s: a text for slot %u ignored\n", kSource, record->slot);
        return;
    }
    m_own[record->slot] = record->text ? record->text : L"";
    if (!NamesReady()) return;
    for (uint32_t id : {uint32_t(kDlgOptGenChildLanguages), uint32_t(kDlgOptGenChildAudio)})
        if (const FrameId list = Child(id)) FrameEnable(list, 1);
    // The first filling had no own-language names to show. A text that arrives after the set is
    // complete fills the lists once more.
    FillLanguages();
}

CodedString CDlgOptGeneral::ItemText(uint32_t language) const {
    CodedString name = TextEncode(LangGetNameId(language));
    if (language == 7) name = TextEncodeParams(2573, kTextParamCoded1, name, kTextParamEnd);
    // The language in force gets its plain name, as its own-language name would say the same
    // twice. With text language 2, item 2 stays plain and item 3 adds m_own[3]. The bound is
    // tested before the array is read, so a language from 11 up also stays plain.
    if (int32_t(language) != UiLanguageGet(0) && language < kOwnNames && !m_own[language].empty())
        return TextEncodeParams(71289, kTextParamCoded1, name, kTextParamStr2, m_own[language].c_str(), kTextParamEnd);
    return name;
}

void CDlgOptGeneral::FillLanguages() {
    if (const FrameId text = Child(kDlgOptGenChildLanguages)) {
        CtlCmd72(text);
        for (uint32_t k = 0; k < LangGetCount(); ++k) {
            const uint32_t l = LangGetListEntry(k);
            // Languages that fail a test are skipped, so an item's position says nothing about its
            // language; the number is stored as item data, and Notify reads it from there.
            if (LangIsTextLanguage(l) && UiLanguageCheck(l, 0, nullptr)) CtlDropListAddItem(text, ItemText(l), l);
        }
        SelectValue(kDlgOptGenChildLanguages, uint32_t(UiLanguageGet(0)));
    }
    if (const FrameId audio = Child(kDlgOptGenChildAudio)) {
        CtlCmd72(audio);
        // Added first, so this item is at index 0; the code that selects "follow the text" relies
        // on that.
        CtlDropListAddItem(audio, TextEncode(56291), kAudioFollowsText);
        for (uint32_t k = 0; k < LangGetCount(); ++k) {
            const uint32_t l = LangGetListEntry(k);
            // An audio entry has to be a text language as well and pass the check for kind 1, so
            // this list can be shorter than the text list.
            if (LangIsTextLanguage(l) && LangIsAudioLanguage(l) && UiLanguageCheck(l, 1, nullptr))
                CtlDropListAddItem(audio, ItemText(l), l);
        }
        // While audio follows the text, the list shows item 0 rather than the name of the language
        // in force.
        if (PrGetFlag(kFlagAudioMatchText)) CtlSend81(audio, 0);
        else SelectValue(kDlgOptGenChildAudio, uint32_t(UiLanguageGet(1)));
    }
}

// Selects the item with the value; a value missing from the list leaves no selection.
void CDlgOptGeneral::SelectValue(uint32_t child, uint32_t value) {
    const FrameId list = Child(child);
    if (!list) return;
    int32_t found = -1;
    // Stops at the first match. A negative language number reaches this point as a very large
    // unsigned value and so matches no language item.
    for (uint32_t i = 0; i < CtlDropListGetCount(list) && found < 0; ++i)
        if (CtlDropListGetItemData(list, int32_t(i)) == value) found = int32_t(i);
    if (found >= 0) CtlSend81(list, found);
}

void CDlgOptGeneral::Refused(uint32_t language, uint32_t reason) {
    // Only these two reasons have a message; a refusal for another reason is silent.
    if (reason != kUiLanguageRefusedTerritory && reason != kUiLanguageRefusedScreen) return;
    const uint32_t text = reason == kUiLanguageRefusedTerritory ? 1382 : 40930;
    UiMessageBoxCreate(m_frame, kDlgOptGenChildMessage,
                       TextEncodeParams(text, kTextParamCoded1, TextEncode(LangGetNameId(language)), kTextParamEnd),
                       false, false);
}

void CDlgOptGeneral::TextChosen(uint32_t language) {
    // Choosing the language already in force again has no effect, not even on the audio.
    if (int32_t(language) == UiLanguageGet(0)) return;
    uint32_t reason = 0;
    if (UiLanguageTrySet(language, 0, &reason)) {
        // Audio follows only after the text change has succeeded. The null reason means that a
        // refusal of the audio language goes unreported.
        if (PrGetFlag(kFlagAudioMatchText)) UiLanguageTrySet(language, 1, nullptr);
        return;
    }
    SelectValue(kDlgOptGenChildLanguages, uint32_t(UiLanguageGet(0)));
    Refused(language, reason);
}

void CDlgOptGeneral::AudioChosen(uint32_t value) {
    const bool follow = value == kAudioFollowsText;
    const bool wasFollowing = PrGetFlag(kFlagAudioMatchText) != 0;
    // Choosing "follow" again changes nothing, so neither the flag nor the language is touched.
    if (follow && wasFollowing) return;
    PrSetFlag(kFlagAudioMatchText, follow ? 1 : 0);
    const int32_t text = UiLanguageGet(0);
    if (follow && text < 0) return; // no text language yet: nothing to follow
    const uint32_t wanted = follow ? uint32_t(text) : value;
    // The flag may be all that changes: with text and audio both at language 2, choosing "follow"
    // sets the flag and ends here.
    if (int32_t(wanted) == UiLanguageGet(1)) return;
    uint32_t reason = 0;
    if (UiLanguageTrySet(wanted, 1, &reason)) return;
    // Reached when the user left "follow" for a language that was refused, so the flag and item 0
    // are put back.
    if (wasFollowing) {
        PrSetFlag(kFlagAudioMatchText, 1);
        if (const FrameId audio = Child(kDlgOptGenChildAudio)) CtlSend81(audio, 0);
    } else {
        SelectValue(kDlgOptGenChildAudio, uint32_t(UiLanguageGet(1)));
    }
    Refused(wanted, reason);
}

// The meaning of a code depends on the sender: 6 is a choice in a list with the item's index in
// wparam, 8 is a new slider value, but for a check box 7 is ticked and 8 is unticked. The cases
// therefore return before the check-box code at the end.
void CDlgOptGeneral::Notify(const FrameNotifyRecord& n) {
    const uint32_t code = n.code;
    switch (n.childId) {
    case kDlgOptGenChildLanguages:
        if (code == 6) TextChosen(CtlDropListGetItemData(n.sender, int32_t(n.wparam)));
        return;
    case kDlgOptGenChildAudio:
        if (code == 6) AudioChosen(CtlDropListGetItemData(n.sender, int32_t(n.wparam)));
        return;
    case kDlgOptGenChildFilter:
        // The range test drops an index of -1 or beyond the three items before the cast to
        // unsigned.
        if (code == 6 && n.wparam >= 0 && n.wparam <= 2) {
            uint32_t level = uint32_t(n.wparam);
            PrSetChatFilterLevel(level);
            // The message carries the address of a local variable, so a receiver has to copy the
            // level and must not keep the pointer.
            FrameBroadcast(kDlgOptGenMsgChatFilter, reinterpret_cast<intptr_t>(&level), 0);
        }
        return;
    case kDlgOptGenChildClock:
        if (code == 6 && n.wparam >= 0 && n.wparam <= 2) PrSetNumber(kNumClockMode, uint32_t(n.wparam));
        return;
    case kDlgOptGenChildFloaterScale:
        if (code == 8) PrSetNumber(kNumFloaterScale, uint32_t(std::clamp<intptr_t>(n.wparam, 0, 100)));
        return;
    case kDlgOptGenChildCameraFov:
        if (code == 8) {
            // Clamped while still signed, so a negative value becomes 50 and not a huge number.
            // The preference and the camera get the same result.
            const uint32_t value = uint32_t(std::clamp<intptr_t>(n.wparam, 50, 100));
            PrSetNumber(kNumCameraFov, value);
            UiNb().GmCameraSetFov(value);
        }
        return;
    case kDlgOptGenChildCameraRotate:
        if (code == 8) {
            const uint32_t value = uint32_t(std::clamp<intptr_t>(n.wparam, 25, 175));
            PrSetNumber(kNumCameraRotation, value);
            // The preference keeps whole percent and the camera gets a factor: 25 gives 0.25, 100
            // gives 1.0 and 175 gives 1.75.
            UiNb().GmCameraSetRotationSpeed(float(value) * 0.01f);
        }
        return;
    default: break;
    }
    if (code != 7 && code != 8) return;
    // The reverse of the test in OnCreate: ticking child 11, which is inverted, stores 0 in flag
    // 23, while ticking child 12 stores 1 in flag 22.
    if (const Box* b = BoxOf(n.childId)) PrSetFlag(b->flag, ((code == 7) != b->inverted) ? 1 : 0);
}

void CDlgOptGeneral::OnMessage(uint32_t code, intptr_t argument) {
    switch (code) {
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument)) Notify(*n);
        return;
    case kFrameMsgTextReady: OwnName(reinterpret_cast<const FrTextReadyRecord*>(argument)); return;
    case kFrameMsgLanguage:
        // Item texts depend on the text language, since the one in force is listed without its
        // own-language name. The lists are refilled first, then the layout and the size are marked
        // out of date because label widths may have changed.
        FillLanguages();
        Relayout();
        FrameInvalidateLayout(m_frame);
        FrameInvalidateSize(m_frame);
        return;
    default: return;
    }
}

void CDlgOptGeneral::BuildLayout(Ui::CLayout& l) {
    float labelWidth = 0.0f;
    // These are the label ids of kListRows and kSliderRows. A row added to either table needs its
    // label here too, or the label is left out of the width and may not fit the column.
    for (uint32_t id : {1u, 3u, 5u, 7u, 30u, 32u, 34u})
        if (const FrameId label = Child(id)) labelWidth = std::max(labelWidth, FrameCalcSize(label, FrameSize{0, 0}).w);
    labelWidth += 10.0f;
    l.BeginColumn(3, 0, 1);
    l.AddFrame(kDlgOptGenChildHeader, 0, 0, 1);
    auto row = [&](uint32_t label, uint32_t control) {
        l.AddGap(3.0f, 0, 0);
        l.BeginRow(3, 0, 1);
        // The exact limit gives the labels one common width, so the controls start at the same x:
        // with a widest label of 120, each label takes 130.
        l.AddFrame(label, 0, 1, 1)->SetSizeLimit(FrameSize{labelWidth, 0.0f}, Ui::CLayout::kLimitExact);
        l.AddFrame(control, 3, 1, 1);
        l.EndGroup();
    };
    for (const Row& r : kListRows) row(r.label, r.control);
    for (const SliderRow& r : kSliderRows) row(r.label, r.control);
    for (uint32_t id : kBoxOrder) {
        // Skips the gap along with the box, so a ratings box that was not created leaves no empty
        // space.
        if (!Child(id)) continue;
        l.AddGap(3.0f, 0, 0);
        l.AddFrame(id, 0, 0, 1);
    }
    l.EndGroup();
}

} // namespace

intptr_t DlgOptGeneralProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CDlgOptGeneral>(msg, wparam, lparam);
}
