// DlgOptGr: see DlgOptGr.h.
#include "Ui/Dialogs/DlgOptGr.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Const/ConstText.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrDev.h"
#include "Exe/ExeEntry.h"
#include "Engine/Frames/FrUiScale.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Dialogs/DlgOptGrAdvanced.h"
#include "Ui/Dialogs/DlgTimeout.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

// Runs the graphics page of the options window: it fills the lists from the device, writes choices
// to the device and the preferences, and guards a change of display mode. A pick in the
// resolution, refresh or multisample list goes through ApplyAndConfirm, which reads the lists back
// in Apply and then saves the selections, opens a countdown, or returns to the last good ones.
// Those last good rows live as user values on the three lists, so the lists must be filled and
// selected before SaveLastGood runs. The quality slider and the scale list bypass this path and
// take effect directly.
constexpr char kSource[] = "DlgOptGr";
// The help page of the alert when the display cannot be restored (the driver-failure page).
constexpr int kAlertPage = 6;

// Device properties of the page.
enum : uint32_t {
    // Non-zero makes RefreshMultisample disable the list in full screen, and makes Apply leave the
    // full-screen multisample value alone.
    kPropMultiLocked = 2, // set 0: full-screen multisampling locked
    kPropMultisample = 5,
    kPropRefresh = 8,
    kPropShader = 9,
    kPropWidth = 10,
    kPropHeight = 11,
    kPropFilter = 12,
    kPropTextureDetail = 13,
    // The window variant, 0 to 2. It indexes kWindowTexts and equals the row of the first three
    // entries in the resolution list.
    kPropVariant = 16,
    // A bit mask; BuildMultisample tests it against kMultiCaps to decide which rows to offer.
    kPropCaps = 19,
};

// Preferences the page writes.
enum : uint32_t {
    kNumRefresh = 13,
    kNumTextureLod = 22,
    kNumTexFilterMode = 23,
    kNumScreenBorderless = 38,
    kValMultiSample = 1,
    kValShaderQuality = 3,
    kFlagPostProcess = 44,
    kFlagWindowed = 46,
    kFlagPlayerResolution = 82,
};

// Results of an application.
enum : uint32_t {
    kApplyFailed = 1,
    kApplyConfirm = 2,
};

// The most modes asked of the device: a device that never stops answering is cut off here.
constexpr uint32_t kMaxModes = 4096;
// Sizes past this are not a display a player has.
constexpr uint32_t kMaxSide = 16384;

// Indexed by window variant, in the order in which BuildModes adds the three windowed entries.
constexpr uint32_t kWindowTexts[3] = {1351, 78864, 100267};
constexpr uint32_t kMultiTexts[5] = {1360, 1361, 1362, 1363, 100268};
// Runs parallel to kMultiTexts, with the multisample value as index. The zero for value 0 means no
// capability is needed, so that row is offered on any device and the list is never empty.
constexpr uint32_t kMultiCaps[5] = {0, 0x400, 0x800, 0x1000, 0x2000};
constexpr uint32_t kScaleTexts[4] = {1397, 1396, 1398, 1399};
// Runs parallel to kScaleTexts. The value travels as unsigned item data, so -1 is stored as
// 0xFFFFFFFF and OnMessage casts it back to int32_t before use.
constexpr int32_t kScaleValues[4] = {-1, 0, 1, 2};

// The page's labels: child, name, text.
struct Label {
    uint32_t child;
    const wchar_t* name;
    uint32_t text;
    uint32_t style;
};
// The child numbers must agree with the bare numbers in BuildLayout: 4, 6, 8 and 14 stand beside
// the lists, 10 to 12 go with the quality slider.
constexpr Label kLabels[] = {
    {4, L"TxtResolution", 1350, 0},  {6, L"TxtRefresh", 1353, 0}, {8, L"TxtMultiSample", 1364, 0},
    {14, L"TxtScale", 1395, 0},      {10, L"TxtQualityLabel", 1357, 0}, {11, L"TxtQualityLow", 1358, 0},
    {12, L"TxtQualityHigh", 1359, 0x8000},
};

// The settings of one quality level.
struct QualityRow {
    uint32_t terrain, reflections, shader, shadows, filter, textureDetail, postProcess, playerResolution;
};
// Refresh works back from these values to a slider position, so a change here has to keep the rows
// distinguishable there. Terrain 1, 2 and 3 give levels 0, 1 and 2; reflections 3 together with
// shadows 4 mark level 3, whose terrain value is the same as that of level 2.
constexpr QualityRow kQuality[4] = {
    {1, 0, 1, 1, 0, 1, 0, 0},
    {2, 1, 2, 2, 0, 0, 0, 0},
    {3, 2, 3, 3, 0, 0, 1, 0},
    {3, 3, 3, 4, 1, 0, 1, 1},
};

uint32_t Get(uint32_t set, uint32_t property) {
    return GrDeviceGetSettingsProperty(HGrDevice::None, set, property);
}
void Set(uint32_t set, uint32_t property, uint32_t value) {
    GrDeviceSetProperty(HGrDevice::None, set, property, value);
}

class CDlgOptGr : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void OnDestroy();
    void BuildLayout(Ui::CLayout& l) override;
    void OnMessage(uint32_t code, intptr_t argument);
    void OnLayout(const FrameLayoutRecord* record);
    void OnDisplayChanged(intptr_t argument);
    void OnScreenSize() { CheckScale(); }

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    void BuildModes();
    void BuildMultisample();
    void BuildScale();
    void FillRates(int32_t entry);
    void CheckScale();
    void Refresh();
    void RefreshMultisample();
    void SaveLastGood();
    uint32_t Apply();
    // Applies the selections and answers the result: the countdown, the failure report, or
    // the selections become the last good ones.
    void ApplyAndConfirm();
    // Back to the last good selections; 1 when the device failed again (the program ends).
    uint32_t Revert();
    void RevertOrQuit();
    void ApplyQuality(uint32_t level);
    void OpenCountdown();
    void ReportFailure();

    // One entry per row of the resolution list, in the same order, so a selected row is directly
    // an index here. Built once in OnCreate; rebuilding it later would make the rows saved by
    // SaveLastGood point at other modes.
    std::vector<DisplayModeEntry> m_modes;
    // The refresh rates of all entries laid end to end; an entry owns rateCount values from
    // firstRate on. A rate of 0 stands for the default.
    std::vector<uint32_t> m_rates;
    // Maps a multisample value to its row in the list, which differ once an unsupported value is
    // left out.
    uint32_t m_multiIndex[5] = {};
};

void CDlgOptGr::OnCreate(intptr_t) {
    const FrameId page = m_frame;
    const FrameId header =
        FrameCreate(page, 0, kDlgOptGrChildHeader, &CtlTextProc, intptr_t(TextEncode(1349)), L"TxtHeader");
    if (header) FrameSetTextStyle(header, 8);
    for (const Label& l : kLabels) FrameCreate(page, l.style, l.child, &CtlTextProc, intptr_t(TextEncode(l.text)), l.name);
    FrameCreate(page, 0, kDlgOptGrChildResolution, &UiDropListSkinProc, 0, L"DropResolution");
    FrameCreate(page, 0, kDlgOptGrChildRefresh, &UiDropListSkinProc, 0, L"DropRefresh");
    FrameCreate(page, 0, kDlgOptGrChildMultiSample, &UiDropListSkinProc, 0, L"DropMultiSample");
    FrameCreate(page, 0, kDlgOptGrChildScale, &UiDropListSkinProc, 0, L"DropScale");
    // The slider receives a pointer to this local, which is valid only until OnCreate returns. The
    // range 0 to 3 matches the four rows of kQuality.
    const CtlSliderRange range{0, 3};
    FrameCreate(page, 0, kDlgOptGrChildQuality, &UiSliderSkinProc, intptr_t(&range), L"SliderQuality");
    FrameCreate(page, 0, kDlgOptGrChildAdvanced, &DlgOptGrAdvancedProc, 0, L"Advanced");
    BuildModes();
    BuildMultisample();
    BuildScale();
    FrameSubscribe(page, kFrameMsgLanguage);
    FrameSubscribe(page, kFrameMsgImeState); // 62: the display mode changed
    FrameSubscribe(page, kFrameMsgScreenSize);
    // Has to follow the three Build calls, since it selects rows in the lists they fill.
    // SaveLastGood comes after it so that the first fallback is the mode the device is in now.
    Refresh();
    SaveLastGood();
}

void CDlgOptGr::OnDestroy() {
    FrameUnsubscribe(m_frame, kFrameMsgLanguage);
    FrameUnsubscribe(m_frame, kFrameMsgImeState);
    FrameUnsubscribe(m_frame, kFrameMsgScreenSize);
}

void CDlgOptGr::BuildLayout(Ui::CLayout& l) {
    l.BeginColumn(3, 0, 1);
    l.AddFrame(kDlgOptGrChildHeader, 0, 0, 1);
    const uint32_t rows[4][2] = {{4, kDlgOptGrChildResolution},
                                 {6, kDlgOptGrChildRefresh},
                                 {8, kDlgOptGrChildMultiSample},
                                 {14, kDlgOptGrChildScale}};
    for (const auto& row : rows) {
        l.AddGap(3.0f, 0, 0);
        l.BeginRow(3, 0, 1);
        // The common minimum width of 150 lets the lists line up in one column as long as no label
        // is wider.
        l.AddFrame(row[0], 0, 1, 1)->SetSizeLimit(FrameSize{150.0f, 0.0f}, Ui::CLayout::kLimitMinimum);
        l.AddFrame(row[1], 3, 1, 1);
        l.EndGroup();
    }
    l.AddGap(3.0f, 0, 0);
    l.AddFrame(10, 0, 0, 1);
    l.BeginRow(3, 0, 1);
    l.AddFrame(11, 0, 1, 1);
    l.AddFrame(kDlgOptGrChildQuality, 3, 1, 1);
    l.AddFrame(12, 2, 1, 1);
    l.EndGroup();
    l.AddGap(3.0f, 0, 0);
    l.AddFrame(kDlgOptGrChildAdvanced, 3, 0, 1);
    l.EndGroup();
}

void CDlgOptGr::BuildModes() {
    m_modes.clear();
    m_rates.clear();
    for (uint32_t v = 0; v < 3; ++v) {
        // The three window variants come first and take rows 0 to 2, which Apply relies on when it
        // turns a row into a variant. Each gets a single rate of 0, so FillRates needs no special
        // case for windows.
        m_modes.push_back(DisplayModeEntry{GrSettingsWindowed, v, 0, 0, uint32_t(m_rates.size()), 1});
        m_rates.push_back(0);
    }
    // Full-screen modes grouped by size; each group's rates begin with the default.
    struct Group {
        uint32_t width, height;
        std::vector<uint32_t> rates;
    };
    std::vector<Group> groups;
    std::unordered_map<uint64_t, size_t> bySize;
    const uint32_t backEnd = GrDeviceGetBackEnd(HGrDevice::None);
    uint32_t refused = 0, i = 0;
    // The index counts the modes asked for, not those kept, so skipped modes also use up the
    // limit.
    for (; i < kMaxModes; ++i) {
        uint32_t w = 0, h = 0, depth = 0, rate = 0;
        if (!GrDeviceEnumModes(backEnd, 0, i, &w, &h, &depth, &rate)) break;
        // Modes under 24 bits or smaller than 800 x 600 are passed over silently; the oversized
        // ones below are counted and logged.
        if (depth < 24 || w < 800 || h < 600) continue;
        if (w > kMaxSide || h > kMaxSide) {
            ++refused;
            continue;
        }
        // Width in the high half, height in the low half: 1920 x 1080 gives 0x0000078000000438.
        // Sizes that differ in either side therefore never share a key.
        const uint64_t key = (uint64_t(w) << 32) | h;
        auto found = bySize.find(key);
        if (found == bySize.end()) {
            found = bySize.emplace(key, groups.size()).first;
            // The rate list starts with 0, the default. A mode that reports rate 0 itself is
            // caught by the duplicate check below and adds nothing.
            groups.push_back(Group{w, h, {0}});
        }
        std::vector<uint32_t>& rates = groups[found->second].rates;
        // A mode the device lists twice (two pixel formats of one depth) is one choice.
        if (std::find(rates.begin(), rates.end(), rate) == rates.end()) rates.push_back(rate);
    }
    if (i == kMaxModes) LogPrintfA(LogProblem, "%s: the device lists more than %u display modes\n", kSource, kMaxModes);
    if (refused) LogPrintfA(LogProblem, "%s: %u display modes of impossible sizes left out\n", kSource, refused);
    // Sorting moves the groups, so the positions held in bySize are stale from here on; no lookup
    // may follow.
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return a.width != b.width ? a.width < b.width : a.height < b.height;
    });
    for (Group& g : groups) {
        // The rates are unsigned, so the default 0 stays first after sorting and row 0 of the
        // refresh list is the default for each size.
        std::sort(g.rates.begin(), g.rates.end());
        // The current size of m_rates is the start of this group's rates, so the entry must be
        // made before the insert below. The windowed entries fill slots 0 to 2; a first group with
        // rates 0, 60 and 75 gets firstRate 3 and rateCount 3, and the next group starts at 6.
        m_modes.push_back(DisplayModeEntry{GrSettingsFullScreen, 0, g.width, g.height, uint32_t(m_rates.size()),
                                           uint32_t(g.rates.size())});
        m_rates.insert(m_rates.end(), g.rates.begin(), g.rates.end());
    }
    const FrameId list = Child(kDlgOptGrChildResolution);
    if (!list) return;
    CtlCmd72(list);
    for (uint32_t k = 0; k < m_modes.size(); ++k) {
        const DisplayModeEntry& e = m_modes[k];
        if (e.set == GrSettingsWindowed) {
            CtlDropListAddItem(list, TextEncode(kWindowTexts[e.variant]), k);
        } else {
            // With both sides at most 16384 the longest text is 13 characters, well within the
            // buffer.
            wchar_t size[32];
            swprintf(size, 32, L"%u x %u", e.width, e.height);
            CtlDropListAddItem(list, TextEncodeParams(1352, kTextParamStr1, size, 0u), k);
        }
    }
}

void CDlgOptGr::BuildMultisample() {
    const FrameId list = Child(kDlgOptGrChildMultiSample);
    if (!list) return;
    CtlCmd72(list);
    const uint32_t caps = GrDeviceGetProperty(HGrDevice::None, kPropCaps);
    uint32_t index = 0;
    for (uint32_t v = 0; v < 5; ++v) {
        m_multiIndex[v] = 0;
        // A capability mask of 0x1400 offers values 0, 1 and 3 in rows 0, 1 and 2. The left-out
        // values 2 and 4 keep index 0, so a device reporting one of them shows the first row.
        if (kMultiCaps[v] && !(caps & kMultiCaps[v])) continue;
        CtlDropListAddItem(list, TextEncode(kMultiTexts[v]), v);
        m_multiIndex[v] = index++;
    }
}

void CDlgOptGr::BuildScale() {
    const FrameId list = Child(kDlgOptGrChildScale);
    if (!list) return;
    CtlCmd72(list);
    for (uint32_t k = 0; k < 4; ++k) CtlDropListAddItem(list, TextEncode(kScaleTexts[k]), uint32_t(kScaleValues[k]));
    CheckScale();
}

// Decides whether the interface scale may be chosen. It runs when the page is built and again on
// each screen-size broadcast, because a resized window can cross the limit.
void CDlgOptGr::CheckScale() {
    const FrameId list = Child(kDlgOptGrChildScale);
    if (!list) return;
    const uint32_t active = GrDeviceGetActiveSettings(HGrDevice::None);
    // Both sides must exceed the 800 x 600 minimum: 801 x 601 passes, 800 x 900 does not. An
    // active set of 3 or more is not queried and counts as no room.
    const bool room = active < 3 && Get(active, kPropWidth) >= 801 && Get(active, kPropHeight) >= 601;
    if (!room || FrameIsUiScaleLocked()) {
        // Shows the first row, whose value is -1, and disables the list. The scale in force and
        // its preference are not written here.
        CtlSend81(list, 0);
        FrameEnable(list, 0);
        return;
    }
    const int32_t scale = FrameUiSizeGet();
    // A scale that is not among the four offered values falls back to the first row.
    int32_t index = 0;
    for (int32_t k = 0; k < 4; ++k)
        if (kScaleValues[k] == scale) index = k;
    CtlSend81(list, index);
    FrameEnable(list, 1);
}

// Rebuilds the refresh list for one row of the resolution list and leaves the default rate
// selected. A caller that wants another rate must select it afterwards, as Refresh and Revert do.
void CDlgOptGr::FillRates(int32_t entry) {
    const FrameId list = Child(kDlgOptGrChildRefresh);
    if (!list) return;
    CtlCmd72(list);
    if (entry < 0 || uint32_t(entry) >= m_modes.size()) return;
    const DisplayModeEntry& e = m_modes[entry];
    for (uint32_t k = 0; k < e.rateCount; ++k) {
        const uint32_t rate = m_rates[e.firstRate + k];
        CtlDropListAddItem(list, rate ? TextEncodeParams(1354, kTextParamNum1, rate, 0u) : TextEncode(1355), rate);
    }
    CtlSend81(list, 0);
    // A window has just the default rate, so the list is enabled for full-screen entries alone.
    FrameEnable(list, e.set == GrSettingsFullScreen ? 1 : 0);
}

// Brings the controls in line with what the device, map and agent options report, replacing
// whatever is selected in the lists. It applies nothing to the device.
void CDlgOptGr::Refresh() {
    const uint32_t active = GrDeviceGetActiveSettings(HGrDevice::None);
    const uint32_t width = Get(active < 3 ? active : 0, kPropWidth), height = Get(active < 3 ? active : 0, kPropHeight);
    const uint32_t variant = active < 3 ? Get(active, kPropVariant) : 0;
    // If no entry matches the active mode, for example a window set of unknown variant, row 0 is
    // shown.
    int32_t entry = 0;
    for (uint32_t k = 0; k < m_modes.size(); ++k) {
        const DisplayModeEntry& e = m_modes[k];
        if (e.set == active && e.variant == variant &&
            (active == GrSettingsWindowed || (e.width == width && e.height == height))) {
            entry = int32_t(k);
            break;
        }
    }
    if (const FrameId list = Child(kDlgOptGrChildResolution)) CtlSend81(list, entry);
    FillRates(entry);
    // Must come after FillRates, which resets the selection. If the device's rate is not in the
    // list, the default row stays selected.
    if (const FrameId list = Child(kDlgOptGrChildRefresh); list && active < 3) {
        const uint32_t rate = Get(active, kPropRefresh);
        const uint32_t count = CtlDropListGetCount(list);
        for (uint32_t k = 0; k < count; ++k)
            if (CtlDropListGetItemData(list, int32_t(k)) == rate) {
                CtlSend81(list, intptr_t(k));
                break;
            }
    }
    RefreshMultisample();
    // The quality level the map and agent options add up to.
    uint32_t terrain = UiNb().MapGetOption(2);
    if (terrain < 1 || terrain > 3) {
        LogPrintfA(LogProblem, "%s: terrain quality %u read back from the map; taken as 1\n", kSource, terrain);
        terrain = 1;
    }
    // Terrain 1 to 3 becomes level 0 to 2; the range check above keeps a 0 from wrapping around.
    // Post-processing then lifts the level to at least 2, and reflections 3 with shadows 4 set it
    // to 3. A mix made on the advanced page, such as terrain 1 with post-processing on, therefore
    // shows as level 2.
    uint32_t level = terrain - 1;
    if (UiNb().PostProcIsOn() && level < 2) level = 2;
    if (UiNb().MapGetOption(1) == 3 && UiNb().AgentGetShadowQuality() == 4) level = 3;
    if (const FrameId slider = Child(kDlgOptGrChildQuality)) CtlSend71(slider, intptr_t(level));
}

void CDlgOptGr::RefreshMultisample() {
    const FrameId list = Child(kDlgOptGrChildMultiSample);
    if (!list) return;
    const uint32_t active = GrDeviceGetActiveSettings(HGrDevice::None);
    const uint32_t set = active < 3 ? active : 0;
    const uint32_t value = Get(set, kPropMultisample);
    // Also keeps the index inside m_multiIndex; an unknown value leaves the selection as it was.
    if (value < 5)
        CtlSend81(list, intptr_t(m_multiIndex[value]));
    else
        LogPrintfA(LogProblem, "%s: multisample value %u of the device is not offered\n", kSource, value);
    FrameEnable(list, (set == GrSettingsFullScreen && Get(GrSettingsFullScreen, kPropMultiLocked) != 0) ? 0 : 1);
}

// Records the selected rows, not sizes or rates. The saved refresh row has meaning only together
// with the saved resolution row, because the refresh list is rebuilt for each resolution.
void CDlgOptGr::SaveLastGood() {
    for (uint32_t id : {kDlgOptGrChildResolution, kDlgOptGrChildRefresh, kDlgOptGrChildMultiSample})
        if (const FrameId list = Child(id)) FrameSetUserValue(list, CtlDropListGetSel(list));
}

// Reads the three lists, writes the differences to the device and returns a combination of
// kApplyFailed and kApplyConfirm. It neither saves nor restores the last good rows; that is left
// to the callers.
uint32_t CDlgOptGr::Apply() {
    const FrameId modes = Child(kDlgOptGrChildResolution), rates = Child(kDlgOptGrChildRefresh),
                  multi = Child(kDlgOptGrChildMultiSample);
    const int32_t chosen = modes ? CtlDropListGetSel(modes) : -1;
    ED_ASSERT(chosen >= 0 && uint32_t(chosen) < m_modes.size(), kSource, __LINE__);
    if (chosen < 0 || uint32_t(chosen) >= m_modes.size()) return 0;
    const DisplayModeEntry e = m_modes[chosen];
    uint32_t result = 0;
    if (e.set == GrSettingsFullScreen) {
        if (e.width != Get(GrSettingsFullScreen, kPropWidth)) {
            Set(GrSettingsFullScreen, kPropWidth, e.width);
            result |= kApplyConfirm;
        }
        if (e.height != Get(GrSettingsFullScreen, kPropHeight)) {
            Set(GrSettingsFullScreen, kPropHeight, e.height);
            result |= kApplyConfirm;
        }
        const int32_t r = rates ? CtlDropListGetSel(rates) : -1;
        ED_ASSERT(r >= 0 && uint32_t(r) < e.rateCount, kSource, __LINE__);
        // The refresh row is an offset into this entry's share of m_rates, so the list must have
        // been filled for the chosen entry. A row out of range is treated as the default rate 0.
        const uint32_t rate = (r >= 0 && uint32_t(r) < e.rateCount) ? m_rates[e.firstRate + r] : 0;
        if (rate != Get(GrSettingsFullScreen, kPropRefresh)) {
            Set(GrSettingsFullScreen, kPropRefresh, rate);
            PrSetNumber(kNumRefresh, rate);
            result |= kApplyConfirm;
        }
    } else {
        // The windowed entries sit in rows 0 to 2, so the row is the variant. Changing it does not
        // ask for confirmation, unlike a new full-screen size or rate.
        const uint32_t variant = chosen < 3 ? uint32_t(chosen) : 0;
        if (variant != Get(GrSettingsWindowed, kPropVariant)) {
            Set(GrSettingsWindowed, kPropVariant, variant);
            PrSetNumber(kNumScreenBorderless, variant);
        }
    }
    // The set is switched after its size and rate are written, and before the multisample step,
    // which compares against the set that is active by then.
    if (e.set != GrDeviceGetActiveSettings(HGrDevice::None)) {
        GrDeviceSelectSettings(HGrDevice::None, e.set);
        if (e.set == GrSettingsWindowed) PrSetFlag(kFlagWindowed, 1);
        else result |= kApplyConfirm;
    }
    const int32_t m = multi ? CtlDropListGetSel(multi) : -1;
    ED_ASSERT(m >= 0, kSource, __LINE__);
    if (m >= 0) {
        // The item data holds the multisample value; the row number may be lower when unsupported
        // values were left out.
        const uint32_t value = CtlDropListGetItemData(multi, m);
        const uint32_t active = GrDeviceGetActiveSettings(HGrDevice::None);
        if (value != Get(active < 3 ? active : 0, kPropMultisample)) {
            Set(GrSettingsWindowed, kPropMultisample, value);
            // The value goes to both sets so that it survives a switch between window and full
            // screen, except where full-screen multisampling is locked.
            if (!Get(GrSettingsFullScreen, kPropMultiLocked)) Set(GrSettingsFullScreen, kPropMultisample, value);
            PrSetValue(kValMultiSample, value);
        }
    }
    // The device is asked to apply even when nothing differed. A refusal is added to the result,
    // so the failed and confirm bits can both be set.
    if (!GrDeviceApplySettings(HGrDevice::None)) result |= kApplyFailed;
    return result;
}

void CDlgOptGr::ApplyAndConfirm() {
    const uint32_t result = Apply();
    // Failure is tested before confirmation because both bits may be set, and a refused mode must
    // not start a countdown. Saving waits for the last branch: the selections become the fallback
    // at once only if the device accepted them and no confirmation is needed.
    if (result & kApplyFailed) {
        LogPrintfA(LogProblem, "%s: the device refused the display mode; the previous one comes back\n", kSource);
        if (Revert()) {
            RevertOrQuit();
            return;
        }
        ReportFailure();
    } else if (result & kApplyConfirm) {
        OpenCountdown();
    } else {
        SaveLastGood();
    }
}

uint32_t CDlgOptGr::Revert() {
    const FrameId modes = Child(kDlgOptGrChildResolution), rates = Child(kDlgOptGrChildRefresh),
                  multi = Child(kDlgOptGrChildMultiSample);
    // With one of the lists absent nothing is applied, and the 0 is taken by the callers as no
    // failure.
    if (!modes || !rates || !multi) return 0;
    const int32_t entry = int32_t(FrameGetUserValue(modes));
    CtlSend81(modes, entry);
    // The saved refresh row belongs to the saved resolution, so the list is refilled first. The
    // rate must be selected after this call, which resets the row to 0.
    FillRates(entry);
    CtlSend81(rates, FrameGetUserValue(rates));
    CtlSend81(multi, FrameGetUserValue(multi));
    // The confirm bit is masked out: going back usually changes the size or rate again, but it
    // must not open another countdown.
    return Apply() & kApplyFailed;
}

// The previous display mode cannot be restored: nothing the player could see is left.
void CDlgOptGr::RevertOrQuit() {
    LogPrintfA(LogProblem, "%s: the previous display mode cannot be restored; the client ends (exit code %d)\n", kSource,
               kDlgOptGrExitNoDisplayMode);
    ExeSetExitCode(kDlgOptGrExitNoDisplayMode);
    UiOutsideAlertShow(ConstTxtEmbGet(60), kAlertPage);
    UiOutsideStop();
}

void CDlgOptGr::ReportFailure() {
    // Clears away a report still open, so the child number is free for the new one.
    if (const FrameId old = Child(kDlgOptGrChildFailure)) FrameDestroy(old);
    const wchar_t* word = TextEncode(1356);
    const FrameId d =
        FrameCreate(m_frame, 0x88020, kDlgOptGrChildFailure, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&word), nullptr);
    if (!d) return;
    FrameSend(d, 77, reinterpret_cast<intptr_t>(TextEncode(23)), 0);
    FramePushProc(d, &UiCtlDlgProc, 0);
}

void CDlgOptGr::OpenCountdown() {
    // A newer choice replaces a question still open; the last good mode stays the one before.
    if (const FrameId old = Child(kDlgOptGrChildCountdown)) FrameDestroy(old);
    const wchar_t* word = TextEncode(1373);
    const FrameId d =
        FrameCreate(m_frame, 0x20, kDlgOptGrChildCountdown, &DlgTimeoutProc, reinterpret_cast<intptr_t>(&word), nullptr);
    if (!d) return;
    FrameSend(d, 76, reinterpret_cast<intptr_t>(TextEncode(30)), 0);
    FrameSend(d, 78, reinterpret_cast<intptr_t>(TextEncode(1374)), 0);
    FramePushProc(d, &UiCtlDlgProc, 0);
    // Started last, once the dialog exists and its texts have been sent. Its outcome comes back to
    // OnMessage as a notification from this child.
    DlgTimeoutStart(d, kDlgOptGrConfirmSeconds);
}

// Writes one row of kQuality to the map, the agents, the device and the preferences. Level 3, for
// example, sets terrain 3, reflections 3 and shadows 4, and turns post-processing on.
void CDlgOptGr::ApplyQuality(uint32_t level) {
    if (level > 3) level = 3;
    const QualityRow& q = kQuality[level];
    const UiNeighbours& nb = UiNb();
    nb.MapSetOption(2, q.terrain);
    PrSetValue(kPrValTerrainQuality, q.terrain);
    nb.MapSetOption(1, q.reflections);
    PrSetValue(kPrValReflections, q.reflections);
    // Shader, filter and texture detail go to both sets, so the level holds after a switch between
    // window and full screen.
    Set(GrSettingsWindowed, kPropShader, q.shader);
    Set(GrSettingsFullScreen, kPropShader, q.shader);
    PrSetValue(kValShaderQuality, q.shader);
    Set(GrSettingsWindowed, kPropFilter, q.filter);
    Set(GrSettingsFullScreen, kPropFilter, q.filter);
    PrSetNumber(kNumTexFilterMode, q.filter);
    if (q.shadows != nb.AgentGetShadowQuality()) nb.AgentSetShadowQuality(q.shadows);
    PrSetValue(kPrValShadowQuality, q.shadows);
    Set(GrSettingsWindowed, kPropTextureDetail, q.textureDetail);
    Set(GrSettingsFullScreen, kPropTextureDetail, q.textureDetail);
    PrSetNumber(kNumTextureLod, q.textureDetail);
    if (q.postProcess) nb.PostProcStart();
    else nb.PostProcStop();
    PrSetFlag(kFlagPostProcess, q.postProcess);
    PrSetFlag(kFlagPlayerResolution, q.playerResolution);
    // Follows the new terrain and reflection options, so the map works with the values just set.
    nb.MapApplyTerrainQuality();
    if (const FrameId advanced = Child(kDlgOptGrChildAdvanced)) CtlCmd70(advanced);
}

void CDlgOptGr::OnMessage(uint32_t code, intptr_t argument) {
    if (code == kFrameMsgLanguage) {
        // The old layout is cleared first because BuildLayout appends; without this the frames
        // would be entered a second time.
        m_layout.Clear();
        BuildLayout(m_layout);
        FrameInvalidateLayout(m_frame);
        FrameInvalidateSize(m_frame);
        return;
    }
    if (code != kFrameMsgChildNotify) return;
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    switch (n->childId) {
    case kDlgOptGrChildResolution:
        if (n->code != 6) return;
        // Refills the refresh list before applying, because Apply reads its row as an offset into
        // the new entry's rates. A side effect is that a newly picked resolution starts with the
        // default rate.
        FillRates(CtlDropListGetSel(n->sender));
        ApplyAndConfirm();
        return;
    case kDlgOptGrChildRefresh:
    case kDlgOptGrChildMultiSample:
        if (n->code == 6) ApplyAndConfirm();
        return;
    case kDlgOptGrChildQuality:
        // A negative position is raised to 0 before the cast, which would otherwise turn it into a
        // huge number and end up as level 3.
        if (n->code == 7) ApplyQuality(uint32_t(n->wparam < 0 ? 0 : n->wparam));
        return;
    case kDlgOptGrChildScale:
        if (n->code == 6) {
            const FrameId list = n->sender;
            const int32_t sel = CtlDropListGetSel(list);
            if (sel < 0) return;
            const int32_t value = int32_t(CtlDropListGetItemData(list, sel));
            FrameUiSizeSet(value);
            PrSetValue(kPrValUiScale, uint32_t(value));
        }
        return;
    case kDlgOptGrChildAdvanced:
        // An option changed on the advanced page can alter the level the slider should show.
        if (n->code == 6) Refresh();
        return;
    case kDlgOptGrChildCountdown:
        // Code 11 makes the new mode the fallback; code 9 returns to the old one, and the program
        // ends if the device refuses that too.
        if (n->code == 11) SaveLastGood();
        else if (n->code == 9 && Revert()) RevertOrQuit();
        return;
    default: return;
    }
}

void CDlgOptGr::OnLayout(const FrameLayoutRecord* record) {
    Refresh();
    // While the countdown is open the mode on screen is unconfirmed. Saving it here would
    // overwrite the mode that Revert has to bring back.
    if (!Child(kDlgOptGrChildCountdown)) SaveLastGood();
    LayoutApplyRect(this, reinterpret_cast<intptr_t>(record));
}

// The record of message 62 is {previous state, new state}; state 3 follows a change of the
// display mode (full-screen multisampling may have been switched off by the toolkit).
void CDlgOptGr::OnDisplayChanged(intptr_t argument) {
    const auto* states = reinterpret_cast<const uint32_t*>(argument);
    if (states && states[1] == 3) RefreshMultisample();
}

} // namespace

// Handles the two broadcasts here and passes everything else to the instance template. Both null
// checks matter: a broadcast that arrives while no page object exists also goes to the template
// instead of being dispatched to a missing page.
intptr_t DlgOptGrProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The display-mode and screen-size broadcasts are not among the codes the instance
    // template hands on.
    if ((msg->code == kFrameMsgImeState || msg->code == kFrameMsgScreenSize) && msg->instance && *msg->instance) {
        auto* page = CtlInstanceGetInstance<CDlgOptGr>(msg);
        if (msg->code == kFrameMsgImeState) page->OnDisplayChanged(wparam);
        else page->OnScreenSize();
        return FrameDefaultProc(msg, wparam, lparam);
    }
    return CtlInstanceProc<CDlgOptGr>(msg, wparam, lparam);
}
