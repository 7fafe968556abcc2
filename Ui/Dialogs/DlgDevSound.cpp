// DlgDevSound: see DlgDevSound.h.
#include "Ui/Dialogs/DlgDevSound.h"

#include "Ed/EdError.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Dialogs/DlgTest.h"
#include "Ui/UiNeighbours.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Shows sliders for the four 3D sound defaults and for a volume per category, with each value as
// text beside its slider. The values live in one static record, so they outlast the window and
// fill the sliders when it opens again. A slider's notification is clamped, stored there and
// shown; a tuning change also goes to the sound layer through Apply, while category volumes wait
// to be read through DlgDevSoundGetCategoryVolume. Child ids run in threes of label, slider and
// value, and Notify relies on that order.
constexpr char kSource[] = "DlgDevSound";

// The sound categories (the sound layer keeps no volumes of its own for them).
const wchar_t* const kCategories[kDlgDevSoundCategories] = {
    L"default", L"fires",  L"watfall", L"shrine", L"skillb", L"skills",  L"skillw",  L"axehit",
    L"hamhit",  L"swohit", L"arrhit",  L"maghit", L"woosh",  L"plyvoc",  L"monvoc",  L"ambloop",
    L"ambone",  L"feet",   L"chamhit", L"caxehit", L"cmaghit", L"carrhit", L"speech",
};

// The four tuning rows: label, slider range, initial value.
struct Tuning {
    const wchar_t* name;
    int32_t minimum, maximum;
    uint32_t initial;
};
// Sliders work in whole numbers. The first three rows are hundredths, so 100 means 1.00, and the
// last is a distance used as it stands.
constexpr Tuning kTuning[4] = {
    {L"FallOff", 0, 1000, 100}, {L"MinDist", 0, 100, 30}, {L"MaxDist", 1, 10000, 1200}, {L"DefDist", 1, 500, 90},
};

// The initial tuning values come from kTuning, so a fresh record is also what a reset restores.
// Volumes start at 0, the top of their -4000 to 0 range.
struct DevSound {
    uint32_t instances = 0;
    uint32_t tuning[4] = {kTuning[0].initial, kTuning[1].initial, kTuning[2].initial, kTuning[3].initial};
    int32_t volumes[kDlgDevSoundCategories] = {};
};
DevSound s_dev;

// The window's geometry: rows 24 apart, label, slider and value text in each.
constexpr int32_t kMargin = 4;
constexpr int32_t kRowStep = 24;
constexpr uint32_t kRowHeight = 20;
constexpr uint32_t kLabelWidth = 72;
constexpr uint32_t kSliderWidth = 256;
constexpr uint32_t kValueWidth = 64;
constexpr uint32_t kDistWidth = 192;
// A row ends at 4 + 72 + 256 + 64 = 396, which leaves 8 free on the right.
constexpr uint32_t kWidth = 404;
constexpr uint32_t kRows = 4 + 2 + kDlgDevSoundCategories;

CodedString Literal(const char* text) {
    // Widens each char on its own, which is right for ASCII text such as the numbers formatted
    // here.
    std::wstring wide(text, text + std::char_traits<char>::length(text));
    return TextEncodeParams(8, kTextParamStr1, wide.c_str(), kTextParamEnd);
}

CodedString TuningText(uint32_t row) {
    char text[48];
    const uint32_t v = s_dev.tuning[row];
    // With the initial values the rows read 1.00, 30%, 1200% and 90'.
    switch (row) {
    case 0: std::snprintf(text, sizeof text, "%.2f", double(v) * 0.01); break;
    case 1:
    case 2: std::snprintf(text, sizeof text, "%u%%", v); break;
    default: std::snprintf(text, sizeof text, "%u'", v); break;
    }
    return Literal(text);
}

void SetText(FrameId window, uint32_t child, CodedString text) {
    if (const FrameId f = FrameGetChild(window, child)) CtlSend76(f, reinterpret_cast<intptr_t>(text));
}

void ShowDistances(FrameId window) {
    // The minimum and maximum are percentages of the default distance: 30% of 90 shows 27.00' and
    // 1200% shows 1080.00'.
    const double def = s_dev.tuning[3];
    char text[64];
    std::snprintf(text, sizeof text, "DefMinDist: %.2f'", def * double(s_dev.tuning[1]) * 0.01);
    SetText(window, kDlgDevSoundChildDefMin, Literal(text));
    std::snprintf(text, sizeof text, "DefMaxDist: %.2f'", def * double(s_dev.tuning[2]) * 0.01);
    SetText(window, kDlgDevSoundChildDefMax, Literal(text));
}

CodedString VolumeText(int32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(v));
    return Literal(text);
}

void Apply() {
    // Percentages become factors, 30 to 0.3 and 1200 to 12.0, and the distance is multiplied by
    // 12, 90 to 1080. Notify is the caller, so opening the window sends nothing.
    UiNb().SndSet3dDefaults(float(s_dev.tuning[0]) * 0.01f, float(s_dev.tuning[1]) * 0.01f,
                            float(s_dev.tuning[2]) * 0.01f, float(s_dev.tuning[3]) * 12.0f);
}

FrameFormControlDef Control(uint32_t child, uint32_t row, int32_t x, uint32_t width) {
    // Rows count down from the top margin: row 2 starts at 4 + 2 * 24 = 52.
    return FrameFormControlDef{child, x, kMargin + int32_t(row) * kRowStep, width, kRowHeight,
                               kFormAnchorLeft | kFormAnchorTop, 0, 0};
}

void PlaceChildren(FrameId window) {
    std::vector<FrameFormControlDef> controls;
    const int32_t xLabel = kMargin, xSlider = xLabel + int32_t(kLabelWidth), xValue = xSlider + int32_t(kSliderWidth);
    // Places three consecutive ids as label, slider and value, the same numbering Create uses.
    auto row = [&](uint32_t first, uint32_t r) {
        controls.push_back(Control(first, r, xLabel, kLabelWidth));
        controls.push_back(Control(first + 1, r, xSlider, kSliderWidth));
        controls.push_back(Control(first + 2, r, xValue, kValueWidth));
    };
    for (uint32_t r = 0; r < 4; ++r) row(3 * r, r);
    controls.push_back(Control(kDlgDevSoundChildDefMin, 4, xLabel, kDistWidth));
    controls.push_back(Control(kDlgDevSoundChildDefMax, 5, xLabel, kDistWidth));
    for (uint32_t k = 0; k < kDlgDevSoundCategories; ++k) row(kDlgDevSoundChildCategories + 3 * k, 6 + k);
    // The last row adds its own height of 20 instead of a full step, followed by 12 of space at
    // the bottom.
    const uint32_t height = uint32_t(kMargin) + (kRows - 1) * uint32_t(kRowStep) + kRowHeight + 12;
    FrameSetRect(window, FramePoint{0, 0}, FrameSize{float(kWidth), float(height)});
    const uint32_t size[2] = {kWidth, height};
    FrameSetFormData(window, L"GmView-DlgDevSound", size, uint32_t(controls.size()), controls.data());
}

void Create(FrameId window) {
    // All windows would share the one static record, and detach expects the count to be exactly 1.
    ED_ASSERT(s_dev.instances == 0, kSource, 100); // one dialog at a time
    ++s_dev.instances;
    FrameSetTitle(window, TextEncodeParams(8, kTextParamStr1, L"DlgDevSound", kTextParamEnd));
    for (uint32_t r = 0; r < 4; ++r) {
        const Tuning& t = kTuning[r];
        FrameCreate(window, r == 0 ? 0xA0000 : 0x20000, 3 * r, &CtlTextProc,
                    intptr_t(TextEncodeParams(8, kTextParamStr1, t.name, kTextParamEnd)), nullptr);
        const CtlSliderRange range{t.minimum, t.maximum};
        const FrameId slider = FrameCreate(window, 0, 3 * r + 1, &UiSliderSkinProc, intptr_t(&range), t.name);
        if (slider) CtlSend71(slider, int32_t(s_dev.tuning[r]));
        FrameCreate(window, 0x20000, 3 * r + 2, &CtlTextProc, intptr_t(TuningText(r)), nullptr);
    }
    // Both distance texts are created empty and filled by ShowDistances, which finds them by id
    // and so has to run after them.
    FrameCreate(window, 0x20000, kDlgDevSoundChildDefMin, &CtlTextProc, 0, nullptr);
    FrameCreate(window, 0x20000, kDlgDevSoundChildDefMax, &CtlTextProc, 0, nullptr);
    ShowDistances(window);
    const CtlSliderRange volume{-4000, 0};
    for (uint32_t k = 0; k < kDlgDevSoundCategories; ++k) {
        const uint32_t first = kDlgDevSoundChildCategories + 3 * k;
        FrameCreate(window, 0x20000, first, &CtlTextProc,
                    intptr_t(TextEncodeParams(8, kTextParamStr1, kCategories[k], kTextParamEnd)), nullptr);
        const int32_t v = std::clamp(s_dev.volumes[k], -4000, 0);
        const FrameId slider = FrameCreate(window, 0, first + 1, &UiSliderSkinProc, intptr_t(&volume), kCategories[k]);
        if (slider) CtlSend71(slider, v);
        FrameCreate(window, 0x20000, first + 2, &CtlTextProc, intptr_t(VolumeText(v)), nullptr);
    }
    PlaceChildren(window);
}

void Notify(FrameId window, const FrameNotifyRecord& n) {
    if (n.code != 7) return;
    const uint32_t id = n.childId;
    // Sliders are the middle id of each three. Id 7 gives row 7 / 3 = 2, MaxDist, and its value
    // text is id 8.
    if (id < 12 && id % 3 == 1) {
        const uint32_t r = id / 3;
        const Tuning& t = kTuning[r];
        // Clamping happens before the conversion to unsigned, so a negative position becomes the
        // row's minimum instead of a huge number.
        s_dev.tuning[r] = uint32_t(std::clamp<intptr_t>(n.wparam, t.minimum, t.maximum));
        SetText(window, id + 1, TuningText(r));
        // Refreshed for every row, although FallOff does not enter into the two distances.
        ShowDistances(window);
        Apply();
        return;
    }
    // The first comparison keeps the unsigned subtraction from wrapping for ids below the
    // categories.
    if (id >= kDlgDevSoundChildCategories && (id - kDlgDevSoundChildCategories) % 3 == 1) {
        const uint32_t k = (id - kDlgDevSoundChildCategories) / 3;
        if (k >= kDlgDevSoundCategories) return;
        s_dev.volumes[k] = int32_t(std::clamp<intptr_t>(n.wparam, -4000, 0));
        SetText(window, id + 1, VolumeText(s_dev.volumes[k]));
    }
}

} // namespace

intptr_t DlgDevSoundProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            if (t->style) *t->style |= 0x20u;
            *t->baseProc = &UiCtlTipProc;
        }
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(msg->frame); break;
    case kFrameMsgDetach:
        ED_ASSERT(s_dev.instances == 1, kSource, 101);
        // Only the count is cleared; the tuning and volumes stay for the next time the window
        // opens.
        s_dev.instances = 0;
        break;
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam)) Notify(msg->frame, *n);
        // Every child notification counts as handled, including those Notify ignores.
        return 1;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

int32_t DlgDevSoundGetCategoryVolume(uint32_t category) {
    // An unknown category reads as 0, the same value as a slider at its top.
    return category < kDlgDevSoundCategories ? s_dev.volumes[category] : 0;
}

void DlgDevSoundReset() {
    // The count is carried across the reset, since an open window's detach still asserts that it
    // is 1.
    const uint32_t instances = s_dev.instances;
    s_dev = DevSound{};
    s_dev.instances = instances;
}
