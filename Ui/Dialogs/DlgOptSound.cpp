// DlgOptSound: see DlgOptSound.h.
#include "Ui/Dialogs/DlgOptSound.h"

#include "Base/rtl/Str.h"
#include "Core/PrApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTip.h"

#include <cmath>

namespace {

// Shows the sound settings and carries each change straight to the sound system (through UiNb())
// and to its preference, with no pending state in between. The table kVolumes drives the volume
// sliders throughout: creation, layout, display, defaults and notifications. Show copies the
// values in force into the controls, at the end of OnCreate and of Defaults; OnMessage works the
// other way, from a control to the sound system. A separate small frame shows the music plug-in's
// status as an icon with a tooltip, and its image list is shared between such frames.
enum : uint32_t {
    kNumSoundQuality = 19,
    kNumVolMaster = 39,
    kFlagSoundEax = 54,
    kFlagSoundGlobalFocus = 55,
    kFlagSoundHardware3d = 56,
    kFlagSoundOptimizeStereo = 78,
};

// The volume rows: label, slider, label text, sound channel (kMaster for the master volume),
// numeric preference.
constexpr uint32_t kMaster = 0xFFFFFFFFu;
// The channel also decides which call to use: kMaster is no real channel, so the code that reads
// or writes a volume tests for it before it calls a channel function.
struct VolumeRow {
    uint32_t label, slider, text, channel, number;
};
constexpr VolumeRow kVolumes[] = {
    {1, kDlgOptSndChildMaster, 78870, kMaster, kNumVolMaster},
    {3, kDlgOptSndChildMusic, 1413, kUiSndChannelMusic, 27},
    {5, kDlgOptSndChildBackground, 1411, kUiSndChannelBackground, 24},
    {7, kDlgOptSndChildEffect, 1412, kUiSndChannelEffect, 26},
    {9, kDlgOptSndChildDialog, 38705, kUiSndChannelDialog, 25},
    {11, kDlgOptSndChildUi, 38706, kUiSndChannelUi, 28},
};

// One text per output kind, 0 to 4. OnCreate turns a higher kind into 0 before it indexes here.
constexpr uint32_t kOutputTexts[5] = {83471, 83472, 83473, 83474, 83475};

// The music plug-in's status icon.
constexpr uint32_t kPluginIcons = 153578;
HFrameImageList s_pluginIcons = HFrameImageList::None;

// Maps a level of 0 to 1 to a whole percentage, rounded to the nearest: 0.256 gives 26. Rounding
// also brings a level set as value * 0.01f back to the same value, where cutting off could lose
// one. The first test is a negation so that a NaN gives 0 too.
int32_t Percent(float level) {
    if (!(level > 0.0f)) return 0;
    if (level > 1.0f) return 100;
    return int32_t(std::lround(level * 100.0f));
}

class CDlgOptSound : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void BuildLayout(Ui::CLayout& l) override;
    void OnMessage(uint32_t code, intptr_t argument);

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    void Show();
    void Defaults();
    void SetBox(uint32_t id, bool enabled, bool checked) {
        if (const FrameId b = Child(id)) {
            CtlSend71(b, checked ? 1 : 0);
            FrameEnable(b, enabled ? 1 : 0);
        }
    }
};

void CDlgOptSound::OnCreate(intptr_t) {
    const FrameId page = m_frame;
    const FrameId header = FrameCreate(page, 0, 0, &CtlTextProc, intptr_t(TextEncode(1410)), L"TxtHeader");
    if (header) FrameSetTextStyle(header, 8);
    const CtlSliderRange volume{0, 100};
    for (const VolumeRow& r : kVolumes) {
        FrameCreate(page, 0x300, r.label, &CtlTextProc, intptr_t(TextEncode(r.text)), nullptr);
        FrameCreate(page, 0, r.slider, &UiSliderSkinProc, intptr_t(&volume), nullptr);
    }
    FrameCreate(page, 0x8300, kDlgOptSndChildMuteBackground, &UiCtlBtnProc, intptr_t(TextEncode(50543)), nullptr);
    FrameCreate(page, 0x300, 14, &CtlTextProc, intptr_t(TextEncode(1414)), nullptr);
    FrameCreate(page, 0x300, 15, &CtlTextProc, intptr_t(TextEncode(50541)), nullptr);
    FrameCreate(page, 0x300, 16, &CtlTextProc, intptr_t(TextEncode(50542)), nullptr);
    const CtlSliderRange quality{0, 4};
    FrameCreate(page, 0, kDlgOptSndChildQuality, &UiSliderSkinProc, intptr_t(&quality), nullptr);
    FrameCreate(page, 0x8300, kDlgOptSndChildHardware3d, &UiCtlBtnProc, intptr_t(TextEncode(38707)), nullptr);
    FrameCreate(page, 0x8300, kDlgOptSndChildEax, &UiCtlBtnProc, intptr_t(TextEncode(38708)), nullptr);
    FrameCreate(page, 0x8300, kDlgOptSndChildOptimizeStereo, &UiCtlBtnProc, intptr_t(TextEncode(83476)), nullptr);
    uint32_t kind = UiNb().SndGetOutputKind();
    if (kind > 4) kind = 0;
    FrameCreate(page, 0x300, kDlgOptSndChildOutput, &CtlTextProc,
                intptr_t(TextEncodeParams(83470, kTextParamCoded1, TextEncode(kOutputTexts[kind]), 0u)), nullptr);
    FrameCreate(page, 0x220300, kDlgOptSndChildDefaults, &UiCtlBtnProc, intptr_t(TextEncode(22)), nullptr);
    // Read once, when the page is created, and passed by address. The icon has to use it during
    // its own creation, as its OnCreate does, because this local is gone afterwards.
    const uint32_t status = UiNb().SndGetPluginStatus();
    const FrameId icon =
        FrameCreate(page, 0, kDlgOptSndChildPluginStatus, &SoundPluginStatusProc, intptr_t(&status), L"SongWeaveStatus");
    if (icon) FrameSetLayer(icon, 1);
    Show();
}

void CDlgOptSound::BuildLayout(Ui::CLayout& l) {
    l.BeginColumn(3, 0, 1);
    l.AddFrame(0, 0, 0, 1);
    auto row = [&](uint32_t label, uint32_t control) {
        l.AddGap(3.0f, 0, 0);
        l.BeginRow(3, 0, 1);
        // A minimum, not an exact width: rows with labels up to 150 line up, and a wider label
        // takes more room in its own row.
        l.AddFrame(label, 0, 1, 1)->SetSizeLimit(FrameSize{150.0f, 0.0f}, Ui::CLayout::kLimitMinimum);
        l.AddFrame(control, 3, 1, 1);
        l.EndGroup();
    };
    for (const VolumeRow& r : kVolumes) row(r.label, r.slider);
    l.AddGap(8.0f, 0, 0);
    l.AddFrame(14, 0, 0, 1);
    l.AddGap(3.0f, 0, 0);
    l.AddFrame(kDlgOptSndChildMuteBackground, 0, 0, 1);
    l.AddGap(8.0f, 0, 0);
    l.AddFrame(15, 0, 0, 1);
    row(16, kDlgOptSndChildQuality);
    for (uint32_t id : {kDlgOptSndChildHardware3d, kDlgOptSndChildEax, kDlgOptSndChildOptimizeStereo,
                        kDlgOptSndChildOutput}) {
        l.AddGap(3.0f, 0, 0);
        l.AddFrame(id, 0, 0, 1);
    }
    l.AddGap(8.0f, 0, 0);
    l.BeginRow(3, 0, 1);
    l.AddFrame(kDlgOptSndChildDefaults, 0, 1, 1);
    l.AddFrame(kDlgOptSndChildPluginStatus, 2, 1, 1);
    l.EndGroup();
    l.EndGroup();
}

void CDlgOptSound::Show() {
    const UiNeighbours& nb = UiNb();
    for (const VolumeRow& r : kVolumes) {
        const FrameId slider = Child(r.slider);
        if (!slider) continue;
        // The master level is taken from its preference, and a stored value above 100 is shown as
        // 100. The other rows ask the sound system for their channel's level.
        const int32_t value = r.channel == kMaster ? int32_t(std::min(PrGetNumber(kNumVolMaster), 100u))
                                                   : Percent(nb.SndGetChannelVolume(r.channel));
        CtlSend71(slider, value);
    }
    // The box is the opposite of the setting: global focus 0 shows as checked, and OnMessage
    // inverts it again when it stores a change.
    SetBox(kDlgOptSndChildMuteBackground, true, nb.SndGetGlobalFocus() == 0);
    if (const FrameId slider = Child(kDlgOptSndChildQuality)) {
        int32_t q = nb.SndGetQuality();
        CtlSend71(slider, q < 0 ? 0 : q > 4 ? 4 : q);
    }
    // Each step depends on the one before. Without 3-D voices both boxes are disabled and
    // unchecked, whatever the sound system reports for them; with voices but hardware 3-D off,
    // only the effects box is.
    const bool offered = nb.SndHas3dVoices() != 0;
    const bool hardware = offered && nb.SndGetHardware3d() != 0;
    SetBox(kDlgOptSndChildHardware3d, offered, hardware);
    SetBox(kDlgOptSndChildEax, hardware && nb.SndHasEax(), hardware && nb.SndGetEax());
    SetBox(kDlgOptSndChildOptimizeStereo, true, nb.SndGetOptimizeStereo() != 0);
}

// Resets the sound system first and then stores what it reports, so that the preferences match the
// values it took. The master volume is set and stored separately, as 1.0 and 100. Show has to come
// last, since it reads the master level from the preference written here.
void CDlgOptSound::Defaults() {
    const UiNeighbours& nb = UiNb();
    nb.SndResetDefaults();
    nb.SndSetMasterVolume(1.0f);
    PrSetFlag(kFlagSoundOptimizeStereo, nb.SndGetOptimizeStereo() ? 1 : 0);
    PrSetFlag(kFlagSoundHardware3d, nb.SndGetHardware3d() ? 1 : 0);
    PrSetFlag(kFlagSoundEax, nb.SndGetEax() ? 1 : 0);
    PrSetFlag(kFlagSoundGlobalFocus, nb.SndGetGlobalFocus() ? 1 : 0);
    PrSetNumber(kNumVolMaster, 100);
    for (const VolumeRow& r : kVolumes)
        if (r.channel != kMaster) PrSetNumber(r.number, uint32_t(Percent(nb.SndGetChannelVolume(r.channel))));
    const int32_t q = nb.SndGetQuality();
    PrSetNumber(kNumSoundQuality, uint32_t(q < 0 ? 0 : q > 4 ? 4 : q));
    Show();
}

void CDlgOptSound::OnMessage(uint32_t code, intptr_t argument) {
    if (code != kFrameMsgChildNotify) return;
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    const UiNeighbours& nb = UiNb();
    for (const VolumeRow& r : kVolumes) {
        if (n->childId != r.slider) continue;
        if (n->code != 7) return;
        // Clamped before use: -5 becomes 0 and 130 becomes 100. The preference keeps the whole
        // percentage and the sound system gets a factor, so 57 is stored as 57 and sent as 0.57.
        const int32_t value = n->wparam < 0 ? 0 : n->wparam > 100 ? 100 : int32_t(n->wparam);
        if (r.channel == kMaster) nb.SndSetMasterVolume(float(value) * 0.01f);
        else nb.SndSetChannelVolume(r.channel, float(value) * 0.01f);
        PrSetNumber(r.number, uint32_t(value));
        return;
    }
    // A box sends 7 when it is checked and 8 when it is unchecked. A slider uses 7 as well, for a
    // new position, so the code means something only together with the child.
    const bool on = n->code == 7, off = n->code == 8;
    switch (n->childId) {
    case kDlgOptSndChildQuality:
        if (n->code == 7) {
            const int32_t q = int32_t(n->wparam);
            nb.SndSetQuality(q);
            PrSetNumber(kNumSoundQuality, uint32_t(q < 0 ? 0 : q > 4 ? 4 : q));
        }
        return;
    case kDlgOptSndChildMuteBackground:
        if (on || off) {
            nb.SndSetGlobalFocus(on ? 0 : 1);
            PrSetFlag(kFlagSoundGlobalFocus, on ? 0 : 1);
        }
        return;
    case kDlgOptSndChildHardware3d:
        if (on) {
            // Only makes the effects box available again. Its check mark was cleared when hardware
            // 3-D went off, so the player has to check it anew.
            if (const FrameId eax = Child(kDlgOptSndChildEax)) FrameEnable(eax, nb.SndHasEax() ? 1 : 0);
            nb.SndSetHardware3d(1);
            PrSetFlag(kFlagSoundHardware3d, 1);
        } else if (off) {
            SetBox(kDlgOptSndChildEax, false, false);
            // The effects need hardware 3-D sound: they go with it, so that the box and the
            // device agree when hardware 3-D comes back.
            nb.SndSetEax(0);
            PrSetFlag(kFlagSoundEax, 0);
            nb.SndSetHardware3d(0);
            PrSetFlag(kFlagSoundHardware3d, 0);
        }
        return;
    case kDlgOptSndChildEax:
        if (on || off) {
            nb.SndSetEax(on ? 1 : 0);
            PrSetFlag(kFlagSoundEax, on ? 1 : 0);
        }
        return;
    case kDlgOptSndChildOptimizeStereo:
        if (on || off) {
            nb.SndSetOptimizeStereo(on ? 1 : 0);
            PrSetFlag(kFlagSoundOptimizeStereo, on ? 1 : 0);
        }
        return;
    case kDlgOptSndChildDefaults:
        if (n->code == 6) Defaults();
        return;
    default: return;
    }
}

// ---- The music plug-in's status icon ----

class SoundPluginStatusFrame : public CUiFrame {
public:
    // Loads the icons that all status frames draw from. SoundPluginStatusProc calls this on
    // kFrameMsgFirstUse and LastUse on kFrameMsgLastFrame; the two have to stay paired so that the
    // list is closed again.
    static void FirstUse() {
        UiSkinListOpen(&s_pluginIcons, UiSkinListLoad(0, 7, 18, 64, 64, 128, 128, kPluginIcons, 4));
    }
    static void LastUse() { UiSkinListClose(&s_pluginIcons); }

    void OnCreate(intptr_t argument) override {
        // The argument points to the creation argument, which is itself the address of the status,
        // hence the two steps. A null at either step counts as status 0.
        const auto* status =
            argument ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const intptr_t*>(argument)) : nullptr;
        uint32_t cell = 0, tip = 0;
        // The image cell does not follow the status number: 1, 2 and 3 use cells 1, 3 and 0. Cell
        // 0 is a real image, so any other status has to return here; no image is created then, and
        // the size query answers 0 by 0.
        switch (status ? *status : 0) {
        case 1: cell = 1, tip = 481; break;
        case 2: cell = 3, tip = 482; break;
        case 3: cell = 0, tip = 483; break;
        default: return; // no status: nothing to show
        }
        const CtlImageListImage image{s_pluginIcons, cell};
        const FrameId img = FrameCreate(m_frame, 0x280, 0, &CtlImageListProc, intptr_t(&image), nullptr);
        if (!img) return;
        FrameSetMouseFlags(img, 16, 0);
        const wchar_t* coded = TextEncode(tip);
        // The size is in bytes and includes the terminator: a coded text of 10 characters gives
        // (10 + 1) * 2 = 22 with the 2-byte wchar_t of Windows.
        FrameSetTooltip(img, 8192, &UiTipTextProc, coded, uint32_t((StrLenW(coded) + 1) * sizeof(wchar_t)));
    }
};

} // namespace

intptr_t DlgOptSoundProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CDlgOptSound>(msg, wparam, lparam);
}

// Handles the image list messages through static methods, which need no instance, and answers the
// size query from child 0, the image. The rest goes on to UiCtlInstanceProc.
intptr_t SoundPluginStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: SoundPluginStatusFrame::FirstUse(); return 0;
    case kFrameMsgLastFrame: SoundPluginStatusFrame::LastUse(); return 0;
    case kFrameMsgSizeQuery: {
        // The icon's size is its image's (nothing without one).
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer) {
            const FrameId img = FrameGetChild(msg->frame, 0);
            *q->answer = img ? FrameCalcSize(img, FrameSize{0, 0}) : FrameSize{0, 0};
        }
        return 0;
    }
    default: break;
    }
    return UiCtlInstanceProc<SoundPluginStatusFrame>(msg, wparam, lparam);
}
