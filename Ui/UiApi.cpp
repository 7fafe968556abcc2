// UiApi: see UiApi.h.
#include "Ui/UiApi.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Url.h"
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "Const/ConstFont.h"
#include "Const/ConstKey.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Const/ConstText.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrDev.h"
#include "Evt/EvtApi.h"
#include "Net/Gc/GcLogin.h"
#include "Os/OsWindow.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApiInternal.h"
#include "Ui/UiContext.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"
#include "Ui/UiTest.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

// Starts and stops the client's interface and holds small services that other code calls while it
// runs. Start-up copies the caller's start record, creates a graphics device with a working
// display mode, checks the card against warning tables, then starts the frame system on that
// device and loads languages, settings, fonts and forms. The file-level state records which of
// these steps have run, and shutdown reads it to undo them, stopping the frame system before the
// device handle is closed. The services below that work from preferences, the login territory and
// constant tables, such as the frame-rate cap, the district defaults and the skill icon.
const wchar_t kUiWindowTitle[] = L"Halvorheim";

namespace {

const char kSource[] = "UiApi";

// Preferences of start-up (numbers, flags and values of the preference table).
enum : uint32_t {
    // The prefix tells which accessor an index belongs to: kNum goes to PrGetNumber, kFlag to
    // PrGetFlag and kVal to PrGetValue. The index spaces are separate, so kNumDistrictLanguage and
    // kValShaderQuality can both be 3.
    kNumDistrictLanguage = 3,
    kNumDistrictRegion = 4,
    kNumFullscreenGamma = 8,
    kNumLastDevice = 12,
    kNumRefresh = 13,
    kNumTexFilterMode = 23,
    kNumWindowPosX = 30,
    kNumWindowPosY = 31,
    kNumCameraFov = 36,
    kNumCameraRotationSpeed = 37,
    kNumScreenBorderless = 38,
    kFlagLanguageAudioMatchText = 19,
    kFlagWindowed = 46,
    kFlagVerticalSync = 65,
    kFlagWindowedFullscreen = 83,
    kValMultiSample = 1,
    kValShaderQuality = 3,
};

// Content of start-up.
constexpr uint32_t kModelEffectsFile = 206255;
constexpr uint32_t kBulletTexture = 192402;
constexpr uint32_t kFormsFile = 96337;
// Embedded texts of the native alerts and their web links.
constexpr uint32_t kEmbContinue = 56, kEmbUnsupportedCard = 57, kEmbDriverError = 58, kEmbNo3d = 59;
constexpr int kLinkNo3d = 1, kLinkDriverError = 6, kAskKind = 2;

// ---- Graphics warning tables ---------------------------------------------------------------

struct DeviceRange {
    uint32_t vendor, first, last;
};
// Cards listed here bring up the question at every start, because HardwareAccepted tests this
// table before it looks at the remembered device.
const DeviceRange kAlwaysWarn[] = {
    {0x10DE, 0x0020, 0x0020}, {0x10DE, 0x0028, 0x002D}, {0x10DE, 0x002E, 0x002F},
    {0x10DE, 0x00A0, 0x00A0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
// A device new to this machine from a vendor outside this list is asked about without a look at
// kWarnOnce.
const uint32_t kKnownVendors[] = {0x1002, 0x10DE, 0x8086};
// Consulted only when the device id differs from the one stored at the last check, so an unchanged
// card is not asked about again.
const DeviceRange kWarnOnce[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x0100, 0x010F}, {0x10DE, 0x0110, 0x011F}, {0x10DE, 0x0150, 0x015F},
};

// Both ends of a range count. Vendor 0x8086 with device 0x7125 matches the row 0x7120 to 0x712A,
// while the same device id under another vendor does not.
template <size_t N>
bool InList(const DeviceRange (&list)[N], uint32_t vendor, uint32_t device) {
    for (const DeviceRange& r : list)
        if (r.vendor == vendor && device >= r.first && device <= r.last) return true;
    return false;
}

// ---- State -----------------------------------------------------------------------------------

UiStartRecord s_start{};
// These flags are set as the matching start-up step is done and cleared by UiShutdown, so a step
// that never ran is not undone.
bool s_driverHandler = false;
bool s_postProc = false;
bool s_models = false;
bool s_frames = false;
bool s_noUi = false;
// Stays None until the frame system has started; a device refused earlier is closed through the
// local handle instead.
HGrDevice s_device = HGrDevice::None;
// Zero means no override. Any other value beats both the automatic choice and the DX8 switch in
// CreateDevice.
uint32_t s_backEndOverride = 0;

// None is skipped, so callers may pass a handle that was never filled.
void CloseDevice(HGrDevice device) {
    if (device != HGrDevice::None) HandleClose(reinterpret_cast<HandleRecord*>(device));
}

// A start that fails and a driver that fails end the event context; unlike the loop's quit, a
// replaying context obeys that too.
void Stop() { UiOutsideEndContext(); }

// Shows the alert first and then ends the event context through Stop. It is registered only once
// the hardware check has passed.
void OnDriverError(const EvtMessage*, const void*) {
    UiOutsideAlertShow(ConstTxtEmbGet(kEmbDriverError), kLinkDriverError);
    LogPrintfA(LogProblem, "Driver internal error encountered.\n");
    Stop();
}

// ---- Display mode ----------------------------------------------------------------------------

struct ModeKey {
    // Orders by width, then height, then bits, the strict order std::map needs. Two modes that
    // differ only in refresh rate share one key.
    uint32_t width, height, bits;
    bool operator<(const ModeKey& o) const {
        if (width != o.width) return width < o.width;
        if (height != o.height) return height < o.height;
        return bits < o.bits;
    }
};
using ModeTable = std::map<ModeKey, std::vector<uint32_t>>;

// Every mode the back end reports, taken as it comes (bounded, in case a back end never ends).
ModeTable EnumModes(uint32_t backEnd) {
    ModeTable table;
    constexpr uint32_t kMaxModes = 4096;
    for (uint32_t i = 0; i < kMaxModes; ++i) {
        uint32_t w = 0, h = 0, depth = 0, refresh = 0;
        if (!GrDeviceEnumModes(backEnd, 0, i, &w, &h, &depth, &refresh)) break;
        // Depths are folded into two classes, 24 for 24 bits and up and 16 for the rest, so a
        // 32-bit mode is found by ChooseMode's lookup for 24.
        std::vector<uint32_t>& rates = table[ModeKey{w, h, depth >= 24 ? 24u : 16u}];
        // Keeps the rates sorted and free of duplicates, which the binary search in ChooseMode
        // depends on. A mode reported at 60, 144 and 60 again ends as {60, 144}.
        auto at = std::lower_bound(rates.begin(), rates.end(), refresh);
        if (at == rates.end() || *at != refresh) rates.insert(at, refresh);
    }
    return table;
}

// The device holds separate settings for windowed and full-screen use. Writing both means the
// value is in place whichever set is selected later.
void SetBoth(HGrDevice d, uint32_t property, uint32_t value) {
    GrDeviceSetProperty(d, GrSettingsWindowed, property, value);
    GrDeviceSetProperty(d, GrSettingsFullScreen, property, value);
}

// Fills both settings sets first, then tries to apply them in turn: full screen if wanted, then a
// window, then a list of plain full-screen modes. The first one the device accepts ends the
// search, and false means that all were refused.
bool ChooseMode(HGrDevice d, uint32_t backEnd, bool safe) {
    const ModeTable modes = EnumModes(backEnd);
    uint32_t width = 800, height = 600, refresh = 0;
    const ModeKey wanted{PrGetNumber(kPrNumScreenSizeX), PrGetNumber(kPrNumScreenSizeY), 24};
    auto found = modes.find(wanted);
    // The stored screen size is used only if the back end reports it and safe display is off;
    // otherwise full screen stays at 800 by 600 with refresh 0.
    if (found != modes.end() && !safe) {
        width = wanted.width;
        height = wanted.height;
        const uint32_t stored = PrGetNumber(kNumRefresh);
        // A stored rate that this mode does not offer is dropped and refresh stays 0. With rates
        // {60, 144} a stored 75 gives 0.
        if (std::binary_search(found->second.begin(), found->second.end(), stored)) refresh = stored;
    }
    GrDeviceSetProperty(d, GrSettingsWindowed, GrPropWindowLeft, PrGetNumber(kNumWindowPosX));
    GrDeviceSetProperty(d, GrSettingsWindowed, GrPropWindowTop, PrGetNumber(kNumWindowPosY));
    GrDeviceSetProperty(d, GrSettingsWindowed, GrPropWidth, PrGetNumber(kPrNumWindowSizeX));
    GrDeviceSetProperty(d, GrSettingsWindowed, GrPropHeight, PrGetNumber(kPrNumWindowSizeY));
    GrDeviceSetProperty(d, GrSettingsFullScreen, GrPropWidth, width);
    GrDeviceSetProperty(d, GrSettingsFullScreen, GrPropHeight, height);
    GrDeviceSetProperty(d, GrSettingsFullScreen, GrPropPresentOption, refresh);
    GrDeviceSetProperty(d, GrSettingsFullScreen, GrPropColorDepth, 24);
    SetBoth(d, GrPropGamma, PrGetNumber(kNumFullscreenGamma));
    SetBoth(d, GrPropVsync, PrGetFlag(kFlagVerticalSync));
    SetBoth(d, GrPropMultisample, PrGetValue(kValMultiSample));
    SetBoth(d, GrPropShaderQuality, PrGetValue(kValShaderQuality));
    SetBoth(d, GrPropShaderRefresh, PrGetNumber(kNumTexFilterMode));
    GrDeviceSetTitle(d, kUiWindowTitle);

    const bool windowedWanted = PrGetFlag(kFlagWindowed) || ParamGetSwitch(kParamWindowed);
    // The Mce switch forces the full-screen attempt even when a window is wanted. If applying
    // fails, control falls through to the windowed attempt.
    if (ParamGetSwitch(kParamMce) || !windowedWanted) {
        GrDeviceSelectSettings(d, GrSettingsFullScreen);
        if (GrDeviceApplySettings(d)) return true;
    }
    // Carries the flag over into the borderless number and clears it, so this happens once. It
    // must come before the next line reads that number.
    if (PrGetFlag(kFlagWindowedFullscreen)) {
        PrSetNumber(kNumScreenBorderless, 2);
        PrSetFlag(kFlagWindowedFullscreen, 0);
    }
    GrDeviceSetProperty(d, GrSettingsWindowed, GrPropBorderless, PrGetNumber(kNumScreenBorderless));
    GrDeviceSelectSettings(d, GrSettingsWindowed);
    if (GrDeviceApplySettings(d)) return true;

    // Last resort: multisampling is turned off and the refresh rate set to 0, so that neither can
    // be the cause of another refusal.
    SetBoth(d, GrPropMultisample, 0);
    GrDeviceSelectSettings(d, GrSettingsFullScreen);
    GrDeviceSetProperty(d, GrSettingsFullScreen, GrPropPresentOption, 0);
    static const uint32_t kFallbacks[][3] = {
        {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16}};
    // Runs from the largest mode to the smallest, 1024 by 768 at 32 bits down to 640 by 480 at 16,
    // and stops at the first that applies.
    for (const auto& f : kFallbacks) {
        GrDeviceSetProperty(d, GrSettingsFullScreen, GrPropWidth, f[0]);
        GrDeviceSetProperty(d, GrSettingsFullScreen, GrPropHeight, f[1]);
        GrDeviceSetProperty(d, GrSettingsFullScreen, GrPropColorDepth, f[2]);
        if (GrDeviceApplySettings(d)) return true;
    }
    return false;
}

// The device with its display mode, or None (a device that was made is closed again).
HGrDevice CreateDevice(bool safe) {
    uint32_t backEnd = ParamGetSwitch(kParamDx8) ? GrBackEndDx8 : GrBackEndAuto;
    if (s_backEndOverride) backEnd = s_backEndOverride;
    const HGrDevice d = GrDeviceCreate(backEnd, 0, HGrDevice::None);
    if (d == HGrDevice::None) return d;
    // Modes are listed per back end, so an automatic choice is first resolved to the one the
    // device really got.
    if (ChooseMode(d, backEnd == GrBackEndAuto ? GrDeviceGetBackEnd(d) : backEnd, safe)) return d;
    CloseDevice(d);
    return HGrDevice::None;
}

// ---- Hardware check --------------------------------------------------------------------------

bool HardwareAccepted(HGrDevice d) {
    // Returns true when start-up may go on. A card that needs no warning passes at once; otherwise
    // the player is asked, and a no ends the start.
    const uint32_t vendor = GrDeviceGetProperty(d, GrPropPciVendor);
    const uint32_t device = GrDeviceGetProperty(d, GrPropPciDevice);
    bool warn = false;
    if (InList(kAlwaysWarn, vendor, device)) {
        warn = true;
    } else if (PrGetNumber(kNumLastDevice) != device) {
        // Stored before the question is asked, so a card from this branch is asked about on one
        // start and passes the next, whatever the answer was. Cards in kAlwaysWarn never reach
        // this line.
        PrSetNumber(kNumLastDevice, device);
        const bool known = std::find(std::begin(kKnownVendors), std::end(kKnownVendors), vendor) != std::end(kKnownVendors);
        warn = known ? InList(kWarnOnce, vendor, device) : true;
    }
    if (!warn) return true;
    OsWindowHandle window = static_cast<OsWindowHandle>(GrDeviceGetWindow(d));
    // The window is out of the way while the native question is up and comes back only after a
    // yes.
    if (window) OsWindowMinimize(window);
    if (!UiOutsideAlertAsk(ConstTxtEmbGet(kEmbUnsupportedCard), ConstTxtEmbGet(kEmbContinue), kAskKind)) {
        LogPrintfA(LogInfo, "UiApi: the player declined to go on with graphics device %04X:%04X\n",
                   static_cast<unsigned>(vendor), static_cast<unsigned>(device));
        return false;
    }
    if (window) OsWindowRestore(window);
    // The display settings are applied again after the restore. If that fails, the result is false
    // and the caller ends the start as if the player had declined.
    return GrDeviceApplySettings(d) != 0;
}

// ---- Settings of the start record ------------------------------------------------------------

float Percent(uint32_t value) { return float(std::min<uint32_t>(value, 100)) * 0.01f; }

// Passes the start record's map, shadow, sound and texture values on, while the two camera values
// come from the preferences. The rotation speed is stored in hundredths, so 150 becomes 1.5.
void ApplyStartSettings(HGrDevice d) {
    const UiNeighbours& nb = UiNb();
    // The three map options are set before MapApplyTerrainQuality is called.
    nb.MapSetOption(1, s_start.reflections);
    nb.MapSetOption(2, s_start.terrainQuality);
    nb.MapSetOption(3, s_start.noLod != 0 ? 1 : 0);
    nb.MapApplyTerrainQuality();
    nb.GmCameraSetFov(PrGetNumber(kNumCameraFov));
    nb.GmCameraSetRotationSpeed(float(PrGetNumber(kNumCameraRotationSpeed)) * 0.01f);
    nb.AgentSetShadowQuality(s_start.shadowQuality);
    nb.SndSetMasterVolume(Percent(s_start.volMaster));
    nb.SndSetChannelVolume(kUiSndChannelMusic, Percent(s_start.volMusic));
    nb.SndSetChannelVolume(kUiSndChannelBackground, Percent(s_start.volBackground));
    nb.SndSetChannelVolume(kUiSndChannelEffect, Percent(s_start.volEffect));
    nb.SndSetChannelVolume(kUiSndChannelDialog, Percent(s_start.volDialog));
    nb.SndSetChannelVolume(kUiSndChannelUi, Percent(s_start.volUi));
    nb.SndSetQuality(int32_t(s_start.soundQuality));
    nb.SndSetOptimizeStereo(s_start.soundOptimizeStereo != 0);
    nb.SndSetHardware3d(s_start.soundHardware3d != 0);
    nb.SndSetEax(s_start.soundEax != 0);
    nb.SndSetGlobalFocus(s_start.soundGlobalFocus != 0);
    SetBoth(d, GrPropTextureReduction, s_start.textureLod);
}

// ---- Fonts and text styles -------------------------------------------------------------------

void DefineFonts() {
    // Repacks the character ranges as plain pairs of first and end, since FrameFontDefine takes
    // words, and hands the same pairs to every font.
    const ConstFontRange* ranges = ConstFontGetRanges();
    uint32_t rangeWords[kConstFontRangeCount][2];
    for (uint32_t i = 0; i < kConstFontRangeCount; ++i) {
        rangeWords[i][0] = ranges[i].first;
        rangeWords[i][1] = ranges[i].end;
    }
    for (uint32_t n = 0; n < kConstFontCount; ++n) {
        const ConstFontRow* f = ConstFontGet(n);
        const uint32_t size[2] = {f->cellWidth, f->cellHeight};
        FrameFontDefine(f->face, f->sizeIndex, f->style, f->reserved, size, kConstFontRangeCount, f->glyphFile,
                        rangeWords);
    }
    // Styles refer to a font through t->font, so they are defined after the fonts. Their colour
    // bytes go red, green, blue, with alpha fixed at 255.
    for (uint32_t s = 0; s < kConstTxtStyleCount; ++s) {
        const ConstTxtStyleRow* t = ConstTxtStyleGet(s);
        const uint8_t colour[4] = {uint8_t(t->red), uint8_t(t->green), uint8_t(t->blue), 255};
        FrTextStyleDefine(s, t->font, t->flags, colour, t->name);
    }
}

// Passing false removes the picture by giving a null file name; the sizes are then passed
// unchanged.
void SetBullet(bool on) {
    const float art[2] = {16, 16}, pos[2] = {0, 0}, size[2] = {16, 16}, offset[2] = {0, 3};
    if (on)
        CtlTextMlSetBullet(UiFileName(kBulletTexture), art, pos, size, offset);
    else
        CtlTextMlSetBullet(nullptr, art, pos, size, offset);
}

} // namespace

void UiTestSetBackEnd(uint32_t backEnd) { s_backEndOverride = backEnd; }

// Returns 1 when the interface runs and 0 when no device could be set up or the player declined.
// Both failures destroy the context made here and end the event context, before any of the state
// flags is set.
int UiInitialize(const UiStartRecord* start) {
    ED_ASSERT(start, kSource, 100);
    UiContextCreate();
    // Copied, so the caller's record need not outlive this call.
    s_start = *start;
    const HGrDevice device = CreateDevice(s_start.safeDisplay != 0);
    if (device == HGrDevice::None) {
        LogPrintfA(LogProblem, "UiApi: the graphics device could not be started\n");
        UiOutsideAlertShow(ConstTxtEmbGet(kEmbNo3d), kLinkNo3d);
        UiContextDestroy();
        Stop();
        return 0;
    }
    if (!HardwareAccepted(device)) {
        CloseDevice(device);
        UiContextDestroy();
        Stop();
        return 0;
    }
    EvtHandlerRegister(kEvtDriverNotice, &OnDriverError, 0);
    s_driverHandler = true;
    // Comes before the frame system and the start settings, which run against the device in use.
    GrDeviceSetDefault(device);
    if (ParamGetSwitch(kParamNoShaders)) GrDeviceRemoveCaps(device, GrCapRemovable);
    FrameSystemStart(device);
    s_frames = true;
    // Languages: the stored ones, else the first allowed.
    UiLanguageStartSlot(0, PrGetNumber(kPrNumLanguage));
    // With the match flag set, the audio slot takes the text language and the stored audio
    // language is ignored.
    const uint32_t audio = PrGetFlag(kFlagLanguageAudioMatchText) ? PrGetNumber(kPrNumLanguage)
                                                                   : PrGetNumber(kPrNumLanguageAudio);
    UiLanguageStartSlot(1, audio);
    UiOutsideSetupTexts();
    FrameUiSizeSet(int32_t(PrGetValue(kPrValUiScale)));
    const UiNeighbours& nb = UiNb();
    nb.SndSetWindow(GrDeviceGetWindow(device));
    // The toolkit draws through the handle it was given (it keeps no handle of its own), so the
    // interface keeps its handle until the toolkit has stopped.
    s_device = device;
    // The interface is still built in full and merely hidden. s_noUi remembers this so that
    // UiShutdown can balance the call.
    if (ParamGetSwitch(kParamNoUi)) {
        FrameUiShow(0);
        s_noUi = true;
        nb.AgentViewHideAll();
    }
    FrameKeyBindingsSet(kFrameKeyBindingCount, ConstKeyGetDefaults());
    // The flag is set only if post-processing really started, so shutdown does not stop something
    // that failed to start.
    if (s_start.postProcess) s_postProc = nb.PostProcStart() != 0;
    ApplyStartSettings(HGrDevice::None);
    nb.ModelImpostorsInitialize();
    s_models = true;
    nb.ModelEffectsLoad(kModelEffectsFile, nullptr);
    DefineFonts();
    SetBullet(true);
    // Unreadable forms are logged but do not fail the start, and the function still returns 1.
    if (!FrameFormLoad(UiFileName(kFormsFile)))
        LogPrintfA(LogProblem, "UiApi: the UI forms (file %u) could not be read\n", static_cast<unsigned>(kFormsFile));
    return 1;
}

// Undoes start-up under the flags and clears each one after use. The order matters: the bullet is
// removed and the shown counter restored while the frame system still runs, and the device handle
// is closed only after that system has stopped.
void UiShutdown() {
    const UiNeighbours& nb = UiNb();
    if (s_frames) SetBullet(false);
    if (s_driverHandler) EvtHandlerUnregister(kEvtDriverNotice, &OnDriverError);
    s_driverHandler = false;
    nb.SndSetWindow(nullptr);
    if (s_postProc) nb.PostProcStop();
    s_postProc = false;
    if (s_models) nb.ModelImpostorsShutdown();
    s_models = false;
    // The toolkit's shown counter outlives it: give back what start-up took.
    if (s_noUi) FrameUiShow(1);
    s_noUi = false;
    if (s_frames) FrameSystemStop();
    s_frames = false;
    CloseDevice(s_device);
    s_device = HGrDevice::None;
    UiContextDestroy();
    UiLanguageReset();
}

// Hands out the stored record itself, so later changes such as the wiped password show through a
// reference that was kept.
const UiStartRecord& UiStartRecordGet() { return s_start; }

// Clears only the copy held here; the record the caller passed to UiInitialize is untouched.
void UiStartRecordForgetPassword() { std::memset(s_start.password, 0, sizeof s_start.password); }

// A null record resets the stored one to all zeros.
void UiTestSetStartRecord(const UiStartRecord* start) {
    if (start) s_start = *start;
    else std::memset(&s_start, 0, sizeof s_start);
}

// ---- Frame-rate cap ------------------------------------------------------------------------------

uint32_t UiFrameRateCapFor(uint32_t request, uint32_t fpsOption, uint32_t fpsLimit, uint32_t displayRefresh) {
    // A request of 0 means no wish of the caller's own and counts as the ceiling of 400.
    if (request == 0) request = 400;
    uint32_t limit = request;
    // The command-line value overrides the preference completely. The result is still the smaller
    // of it and the request, so an option of 120 with a request of 60 gives 60.
    if (fpsOption != 0) {
        limit = fpsOption;
    } else {
        // Choices 1 and 2 cap at 30 and 60 but never raise a lower request: a request of 20 under
        // choice 1 stays 20. Choice 3 follows the display, so request 0 at 144 Hz gives 144, and
        // an unknown refresh of 0 leaves the request alone.
        switch (fpsLimit) {
        case 1:
            if (request >= 30) return 30;
            break;
        case 2:
            if (request >= 60) return 60;
            break;
        case 3:
            limit = displayRefresh ? displayRefresh : request;
            break;
        default:
            break;
        }
    }
    uint32_t cap = std::min(request, limit);
    // The final range is 15 to 400: an option of 10 ends as 15, and 1000 for both request and
    // option ends as 400.
    if (cap == 0 || cap > 400) cap = 400;
    if (cap < 15) cap = 15;
    return cap;
}

uint32_t UiFrameRateCap(uint32_t request) {
    // Without a device the refresh is 0, which UiFrameRateCapFor takes as unknown.
    const uint32_t refresh = GrDeviceExists() ? GrDeviceGetProperty(HGrDevice::None, GrPropRefreshRate) : 0;
    return UiFrameRateCapFor(request, ParamGetNumber(kParamFps), PrGetValue(kPrValFpsLimit), refresh);
}

void UiFrameRateLimitSet(uint32_t request) { EvtSetFrameLimit(UiFrameRateCap(request)); }

// ---- Small services --------------------------------------------------------------------------------

uint32_t UiGameGetState() {
    // Frames answer by writing through the pointer sent with the broadcast. If none does, the
    // preset no-game code is returned.
    uint32_t code = kUiScreenCodeNoGame;
    FrameBroadcast(kUiMsgScreenQuery, 0, reinterpret_cast<intptr_t>(&code));
    return code;
}

uintptr_t UiSoundPlay(const wchar_t* name, bool variant) { return UiNb().SndPlay(name, variant ? 0x2062 : 0x2042); }

TextId UiDistrictRegionTextId(int32_t region) {
    // Regions 5 and 6 share one text. Any number without a case, -1 among them, gives
    // kTextIdCount, which callers must treat as no text.
    switch (region) {
    case 0: return 2576;
    case 1: return 2580;
    case 2: return 2578;
    case 3: return 2581;
    case 4: return 2579;
    case 5:
    case 6: return 2577;
    case -2: return 2575;
    default: return kTextIdCount;
    }
}

bool UiIsWikiUrl(const char* url) {
    ED_ASSERT(url, kSource, 200);
    return strstr(url, "wiki.") != nullptr;
}

// The link number must be 1 to 51. The address is built in a local buffer, so receivers of the
// broadcast must not keep the pointer beyond the call.
void UiWebLinkOpen(uint32_t link) {
    ED_ASSERT(link >= 1 && link <= 51, kSource, 210);
    char url[256] = {};
    UrlBuild(link, sizeof url, url);
    UiUrlOpen(url);
}

void UiUrlOpen(const char* url) {
    ED_ASSERT(url && url[0], kSource, 220);
    // The check sits here because both UiWebLinkOpen and UiUrlOpenW end in this function. A
    // refused address is logged without its text and nothing is broadcast.
    if (!UrlIsWebAddressA(url)) {
        LogPrintfA(LogProblem, "UiApi: an address that is not a web address was not opened\n");
        return;
    }
    FrameBroadcast(kUiMsgUrlOpen, reinterpret_cast<intptr_t>(url), 0);
}

void UiUrlOpenW(const wchar_t* url) {
    ED_ASSERT(url && url[0], kSource, 230);
    const uint32_t size = StrUtf8Size(url);
    // At least one zero byte is allocated, so text[0] can be read even if the reported size is 0.
    std::vector<char> text(size ? size : 1, '\0');
    StrUtf8Encode(text.data(), url, uint32_t(text.size()));
    // An address that encodes to nothing is logged and dropped here, before it could trip the
    // assertion in UiUrlOpen that the text is not empty.
    if (!text[0]) {
        LogPrintfA(LogProblem, "UiApi: an address that is not a web address was not opened\n");
        return;
    }
    UiUrlOpen(text.data());
}

void UiTravelDistrictDefaults(uint32_t map, int32_t* region, uint32_t* language) {
    ED_ASSERT(map != kConstMissionNone, kSource, 240);
    ED_ASSERT(region && language, kSource, 241);
    // A region is a territory 0 to 6 or -2 (international); -1 (none yet) is not one.
    auto validRegion = [](int32_t r) { return (r >= 0 && r < 7) || r == -2; };
    // The language a region offers for a wanted language (its own in region 2, else 0).
    auto regionLanguage = [](int32_t r, uint32_t l) { return TerritoryDistrictLanguage(r, l); };
    // A language fits a region when it is at most 10 and the region gives back that same language
    // for it.
    auto validLanguage = [&](int32_t r, uint32_t l) { return l <= 10 && regionLanguage(r, l) == l; };
    // The stored number is unsigned, so the cast is what turns 0xFFFFFFFE back into -2.
    int32_t r = int32_t(PrGetNumber(kNumDistrictRegion));
    uint32_t l = PrGetNumber(kNumDistrictLanguage);
    if (!validRegion(r)) {
        // The stored region is tried first, then UiOutsideTerritory, then the login territory. A
        // stored -1 therefore moves on to the second step.
        r = UiOutsideTerritory();
        if (!validRegion(r)) r = UiOutsideLoginTerritory();
    }
    if (!validLanguage(r, l)) {
        // If the stored language does not fit the region, the current district's language is
        // tried. If that does not fit either, the region's own answer for the stored language is
        // taken.
        const uint32_t current = UiNb().MissionCliGetDistrictLanguage();
        l = validLanguage(r, current) ? current : regionLanguage(r, l);
    }
    const int32_t login = UiOutsideLoginTerritory();
    // Missions of type 19 override everything chosen above with the international region and
    // language 0 when the login territory is 0 to 4. The bound on map is tested first because it
    // guards the table lookup.
    if (map < kConstMissionCount && ConstMissionGet(map)->type == 19 && login >= 0 && login < 5) {
        r = -2;
        l = 0;
    }
    *region = r;
    *language = l;
}

uint32_t UiSkillIconFileId(uint32_t skill) {
    // An unknown skill gives 0. Login territories 5 and 6 get the second picture if the row has
    // one and otherwise share the normal picture.
    const ConstSkillRow* row = ConstSkillFind(skill);
    if (!row) return 0;
    const int32_t login = UiOutsideLoginTerritory();
    if ((login == 5 || login == 6) && row->image2) return row->image2;
    return row->image;
}

void UiPrefRange(uint32_t preference, int32_t* minimum, int32_t* maximum) {
    ED_ASSERT(minimum && maximum, kSource, 250);
    *minimum = 0;
    *maximum = 0;
    // Both outputs were set to 0 beforehand, so a preference for which this call writes nothing
    // reads as the range 0 to 0.
    UiNb().GmPrefRange(preference, minimum, maximum);
}
