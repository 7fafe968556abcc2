// DlgOptGrAdvanced: see DlgOptGrAdvanced.h.
#include "Ui/Dialogs/DlgOptGrAdvanced.h"

#include "Base/rtl/Log.h"
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/UiApi.h"
#include "Ui/UiNeighbours.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds the panel from two tables, one for the drop-down lists and one for the check boxes, and
// keeps no copy of the settings: the controls themselves hold them. A notification from a control
// sets a bit in m_pending where its setting needs one and calls Apply, which reads the controls
// back and writes the device, map, agent and preference values. Refresh goes the other way, from
// the values in force to the controls. AutoDetect fills most controls with recommended values and
// then runs Apply with all bits set.
constexpr char kSource[] = "DlgOptGrAdvanced";

enum : uint32_t {
    kPropGamma = 4,
    kPropShader = 9,
    kPropFilter = 12,
    kPropTextureDetail = 13,
    kPropVsync = 15,
};

// Marks the settings that Apply writes only after their own control has changed; the others are
// written again on each Apply. The bits add up to kPendingAll (1 + 2 + 4 + 8 = 15), so a new bit
// has to go into that sum too.
enum : uint32_t {
    kPendingGamma = 1,
    kPendingShader = 2,
    kPendingTexture = 4,
    kPendingVsync = 8,
    kPendingAll = 15,
};

enum : uint32_t {
    kValShaderQuality = 3,
    kNumFullscreenGamma = 8,
    kNumTextureLod = 22,
    kNumTexFilterMode = 23,
    kFlagPostProcess = 44,
    kFlagVerticalSync = 65,
    kFlagPlayerResolution = 82,
    kFlagNoLod = 84,
};

constexpr uint32_t kBackEndDx8 = 2, kBackEndDx9 = 3;
constexpr Color32 kLabelColour = 0xFFFFEAB8u; // bytes 184, 234, 255, 255
// The slider position of gamma 1.0: (1.0 - 0.5) / 3 * 1000 = 166.67, rounded down. Apply also
// falls back to it when the slider frame does not exist.
constexpr int32_t kAutoGamma = 166;

struct Item {
    uint32_t text;
    uint32_t value;
};
struct ListDef {
    uint32_t label;
    const wchar_t* labelName;
    uint32_t labelText;
    uint32_t list;
    const wchar_t* listName;
    const Item* items;
    // Must equal the length of the array behind items: the pointer does not carry it, and OnCreate
    // reads exactly this many.
    uint32_t count;
};
constexpr Item kTerrain[] = {{1389, 1}, {1390, 2}, {1391, 3}};
constexpr Item kReflections[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
constexpr Item kTextures[] = {{1407, 2}, {1408, 1}, {1409, 0}};
constexpr Item kShadows[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}};
constexpr Item kShaders[] = {{44169, 1}, {44170, 2}, {44171, 3}};
constexpr Item kFps[] = {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}};
// OnCreate and BuildLayout both walk this table, so a new row is created and laid out without
// further code. Apply, Refresh and OnMessage still need their own lines for it.
constexpr ListDef kLists[] = {
    {1, L"TxtTerrainQlty", 1388, kDlgOptAdvChildTerrain, L"CboTerrainQlty", kTerrain, 3},
    {3, L"TxtReflectQlty", 1383, kDlgOptAdvChildReflections, L"CboReflectQlty", kReflections, 4},
    {5, L"TxtTextureQlty", 1406, kDlgOptAdvChildTextures, L"CboTextureQlty", kTextures, 3},
    {7, L"TxtShadowQlty", 1400, kDlgOptAdvChildShadows, L"CboShadowQlty", kShadows, 5},
    {9, L"TxtShaderQlty", 44168, kDlgOptAdvChildShaders, L"CboShaderQlty", kShaders, 3},
    {11, L"TxtFps", 78865, kDlgOptAdvChildFpsLimit, L"CboFpsLimit", kFps, 4},
};

struct BoxDef {
    uint32_t child;
    const wchar_t* name;
    uint32_t text;
    uint32_t style;
};
constexpr BoxDef kBoxes[] = {
    {kDlgOptAdvChildForceFiltering, L"ChkForceFiltering", 73189, 0x8000},
    {kDlgOptAdvChildPostProcess, L"ChkPostProcess", 1365, 0x8000},
    {kDlgOptAdvChildVsync, L"ChkVsync", 1369, 0x8000},
    {kDlgOptAdvChildPlayerResolution, L"ChkPlayerResolution", 94122, 0x8000},
    {kDlgOptAdvChildNoLod, L"ChkNoLod", 78869, 0x8000},
};

// Writes the property to the windowed and the full-screen settings, so that the choice still holds
// after a switch between the two.
void SetBoth(uint32_t property, uint32_t value) {
    GrDeviceSetProperty(HGrDevice::None, GrSettingsWindowed, property, value);
    GrDeviceSetProperty(HGrDevice::None, GrSettingsFullScreen, property, value);
}

class CDlgOptGrAdvanced : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void BuildLayout(Ui::CLayout& l) override;
    void OnMessage(uint32_t code, intptr_t argument);
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

private:
    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }
    // The value of a list's selected item; false when nothing is selected.
    bool ValueOf(uint32_t list, uint32_t* value) const;
    void Select(uint32_t list, uint32_t value);
    uint32_t Checked(uint32_t box) const { return Child(box) ? CtlGet72(Child(box)) : 0; }
    void Check(uint32_t box, uint32_t on) {
        if (const FrameId b = Child(box)) CtlSend71(b, on ? 1 : 0);
    }
    void Apply();
    void Refresh();
    void AutoDetect();

    // Set once in OnCreate. While it is false the post-processing box is disabled, and Apply
    // leaves the effect and its preference as they are.
    bool m_postAvailable = false;
    uint32_t m_pending = 0;
};

void CDlgOptGrAdvanced::OnCreate(intptr_t) {
    const FrameId panel = m_frame;
    const uint32_t backEnd = GrDeviceGetBackEnd(HGrDevice::None);
    m_postAvailable = backEnd == kBackEndDx9;
    FrameSetTitle(panel, TextEncode(1349));
    const FrameId header = FrameCreate(panel, 0, 0, &CtlTextProc, intptr_t(TextEncode(1366)), L"TxtHeader");
    if (header) FrameSetTextStyle(header, 8);
    for (const ListDef& d : kLists) {
        if (const FrameId label = FrameCreate(panel, 0, d.label, &CtlTextProc, intptr_t(TextEncode(d.labelText)), d.labelName))
            FrameSend(label, 74, reinterpret_cast<intptr_t>(&kLabelColour), 0);
        const FrameId list = FrameCreate(panel, 0, d.list, &UiDropListSkinProc, 0, d.listName);
        if (!list) continue;
        // Each item gets its setting's value once it is added.
        for (uint32_t k = 0; k < d.count; ++k) {
            CtlDropListAddItem(list, TextEncode(d.items[k].text), 0);
            // Index -1 addresses the item just added, so the value has to be set before the next
            // item follows.
            CtlDropListSetItemData(list, -1, d.items[k].value);
        }
        // Gives the list a selection to start with. Refresh then moves it to the value in force;
        // where no item has that value, the first one stays selected.
        CtlSend81(list, 0);
    }
    if (const FrameId list = Child(kDlgOptAdvChildFpsLimit); list && ParamGetNumber(kParamFps) != 0) FrameEnable(list, 0);
    if (const FrameId label = FrameCreate(panel, 0, 13, &CtlTextProc, intptr_t(TextEncode(1368)), L"TxtGamma"))
        FrameSend(label, 74, reinterpret_cast<intptr_t>(&kLabelColour), 0);
    const CtlSliderRange range{0, 1000};
    FrameCreate(panel, 0, kDlgOptAdvChildGamma, &UiSliderSkinProc, intptr_t(&range), L"SliderGamma");
    // A box's label may arrive after the first layout: the panel lays itself out again then
    // (layout-parent style), so that no box keeps the width of a label still being decoded.
    for (const BoxDef& b : kBoxes)
        FrameCreate(panel, b.style | kFrameStyleLayoutParent, b.child, &UiCtlBtnProc, intptr_t(TextEncode(b.text)), b.name);
    if (const FrameId box = Child(kDlgOptAdvChildPostProcess); box && !m_postAvailable) FrameEnable(box, 0);
    if (backEnd == kBackEndDx8 || backEnd == kBackEndDx9)
        FrameCreate(panel, 0, kDlgOptAdvChildInterface, &UiControlTextProc,
                    intptr_t(TextEncodeParams(1370, kTextParamCoded1, TextEncode(backEnd == kBackEndDx8 ? 1371 : 1372), 0u)),
                    L"TxtInterface");
    FrameCreate(panel, 0x220000, kDlgOptAdvChildAutoDetect, &UiCtlBtnProc, intptr_t(TextEncode(1367)), L"BtnAutoDetect");
    FrameSubscribe(panel, kFrameMsgLanguage);
    Refresh();
}

void CDlgOptGrAdvanced::BuildLayout(Ui::CLayout& l) {
    // The labels in a column as wide as the widest plus 25 (at most 300), the controls beside.
    float widest = 0.0f;
    for (const ListDef& d : kLists)
        if (const FrameId f = Child(d.label)) widest = std::max(widest, FrameCalcSize(f, FrameSize{0, 0}).w);
    if (const FrameId f = Child(13)) widest = std::max(widest, FrameCalcSize(f, FrameSize{0, 0}).w);
    // A widest label of 200 gives a column of 225; one of 290 would give 315 and is held at 300.
    // The exact size limit below gives each label this width, so that the controls line up.
    const float column = std::min(widest + 25.0f, 300.0f);
    l.BeginColumn(3, 0, 1);
    l.AddFrame(0, 0, 0, 1);
    auto row = [&](uint32_t label, uint32_t control) {
        l.AddGap(3.0f, 0, 0);
        l.BeginRow(3, 0, 1);
        l.AddFrame(label, 0, 1, 1)->SetSizeLimit(FrameSize{column, 0.0f}, Ui::CLayout::kLimitExact);
        l.AddFrame(control, 3, 1, 1);
        l.EndGroup();
    };
    for (const ListDef& d : kLists) row(d.label, d.list);
    row(13, kDlgOptAdvChildGamma);
    for (const BoxDef& b : kBoxes) {
        l.AddGap(3.0f, 0, 0);
        l.AddFrame(b.child, 0, 0, 1);
    }
    l.AddGap(3.0f, 0, 0);
    l.AddFrame(kDlgOptAdvChildInterface, 0, 0, 1);
    l.AddGap(3.0f, 0, 0);
    l.AddFrame(kDlgOptAdvChildAutoDetect, 1, 0, 1);
    l.EndGroup();
}

bool CDlgOptGrAdvanced::ValueOf(uint32_t list, uint32_t* value) const {
    const FrameId f = Child(list);
    const int32_t sel = f ? CtlDropListGetSel(f) : -1;
    // Covers a missing list as well as an empty selection. *value is then left untouched, and
    // since Apply shares one v between its lists, v may be used only after a true result.
    if (sel < 0) return false;
    *value = CtlDropListGetItemData(f, sel);
    return true;
}

// Compares the item data, not the position, because the two differ: value 0 in the texture list is
// its third item, and value 1 in the terrain list its first.
void CDlgOptGrAdvanced::Select(uint32_t list, uint32_t value) {
    const FrameId f = Child(list);
    if (!f) return;
    const uint32_t count = CtlDropListGetCount(f);
    for (uint32_t k = 0; k < count; ++k)
        if (CtlDropListGetItemData(f, int32_t(k)) == value) {
            CtlSend81(f, intptr_t(k));
            return;
        }
    LogPrintfA(LogProblem, "%s: value %u in force is not offered by list %u\n", kSource, value, list);
}

// Runs after a change to any control and writes the unmarked settings again from what their
// controls show. A list without a frame or a selection is skipped, so its setting and preference
// keep their values.
void CDlgOptGrAdvanced::Apply() {
    const UiNeighbours& nb = UiNb();
    uint32_t v = 0;
    if (ValueOf(kDlgOptAdvChildFpsLimit, &v)) {
        PrSetValue(kPrValFpsLimit, v);
        UiFrameRateLimitSet(0);
    }
    // The list offers only 1 to 3. If another value such as 0 is in force, the list shows an item
    // that does not match it, and without the bit a change to some other control would write that
    // item to the device.
    if ((m_pending & kPendingShader) && ValueOf(kDlgOptAdvChildShaders, &v)) {
        SetBoth(kPropShader, v);
        PrSetValue(kValShaderQuality, v);
    }
    if (ValueOf(kDlgOptAdvChildShadows, &v)) {
        if (v != nb.AgentGetShadowQuality()) nb.AgentSetShadowQuality(v);
        PrSetValue(kPrValShadowQuality, v);
    }
    if (ValueOf(kDlgOptAdvChildTerrain, &v)) {
        nb.MapSetOption(2, v);
        PrSetValue(kPrValTerrainQuality, v);
    }
    if (ValueOf(kDlgOptAdvChildReflections, &v)) {
        nb.MapSetOption(1, v);
        PrSetValue(kPrValReflections, v);
    }
    const uint32_t noLod = Checked(kDlgOptAdvChildNoLod);
    nb.MapSetOption(3, noLod);
    PrSetFlag(kFlagNoLod, noLod);
    if ((m_pending & kPendingTexture) && ValueOf(kDlgOptAdvChildTextures, &v)) {
        SetBoth(kPropTextureDetail, v);
        PrSetNumber(kNumTextureLod, v);
    }
    const uint32_t filter = Checked(kDlgOptAdvChildForceFiltering);
    SetBoth(kPropFilter, filter);
    PrSetNumber(kNumTexFilterMode, filter);
    // Without the back end it needs, the box says nothing about the player's wish, so the stored
    // flag is kept.
    if (m_postAvailable) {
        const uint32_t on = Checked(kDlgOptAdvChildPostProcess);
        if (on) nb.PostProcStart();
        else nb.PostProcStop();
        PrSetFlag(kFlagPostProcess, on);
    }
    nb.MapApplyTerrainQuality();
    if (m_pending & kPendingVsync) {
        const uint32_t on = Checked(kDlgOptAdvChildVsync);
        SetBoth(kPropVsync, on);
        PrSetFlag(kFlagVerticalSync, on);
    }
    if (m_pending & kPendingGamma) {
        const FrameId slider = Child(kDlgOptAdvChildGamma);
        const uint32_t gamma = DlgOptGammaOfSlider(slider ? int32_t(CtlGet72(slider)) : kAutoGamma);
        SetBoth(kPropGamma, gamma);
        PrSetNumber(kNumFullscreenGamma, gamma);
    }
    PrSetFlag(kFlagPlayerResolution, Checked(kDlgOptAdvChildPlayerResolution));
    // Cleared before the page is told, so that anything the page starts from the notification
    // finds no bits left over from this change.
    m_pending = 0;
    FrameNotify(m_frame, 6, 0, 0);
}

void CDlgOptGrAdvanced::Refresh() {
    const UiNeighbours& nb = UiNb();
    const uint32_t active = GrDeviceGetActiveSettings(HGrDevice::None);
    const uint32_t set = active < 3 ? active : 0;
    auto prop = [set](uint32_t p) { return GrDeviceGetSettingsProperty(HGrDevice::None, set, p); };
    // A stored limit above 3 has no item of its own: 7 is shown as 3.
    Select(kDlgOptAdvChildFpsLimit, std::min(PrGetValue(kPrValFpsLimit), 3u));
    Select(kDlgOptAdvChildShaders, prop(kPropShader));
    Select(kDlgOptAdvChildShadows, nb.AgentGetShadowQuality());
    Select(kDlgOptAdvChildTerrain, nb.MapGetOption(2));
    Select(kDlgOptAdvChildReflections, nb.MapGetOption(1));
    Select(kDlgOptAdvChildTextures, prop(kPropTextureDetail));
    Check(kDlgOptAdvChildForceFiltering, prop(kPropFilter));
    Check(kDlgOptAdvChildPostProcess, m_postAvailable && nb.PostProcIsOn());
    Check(kDlgOptAdvChildPlayerResolution, PrGetFlag(kFlagPlayerResolution));
    // Gamma is read from the full-screen settings even while a window is active, unlike the other
    // device properties here, which come from the active set.
    if (const FrameId slider = Child(kDlgOptAdvChildGamma))
        CtlSend71(slider, DlgOptSliderOfGamma(GrDeviceGetSettingsProperty(HGrDevice::None, GrSettingsFullScreen, kPropGamma)));
    Check(kDlgOptAdvChildVsync, prop(kPropVsync) != 0);
    Check(kDlgOptAdvChildNoLod, PrGetFlag(kFlagNoLod));
}

// Apply reads its values from the controls, so they have to be filled first. The shader and
// frame-rate lists are not changed here; their current selections are written again with the rest.
void CDlgOptGrAdvanced::AutoDetect() {
    PrDeviceDefaults d{};
    PrComputeDeviceDefaults(1, &d);
    Select(kDlgOptAdvChildShadows, d.shadowQuality);
    Select(kDlgOptAdvChildTerrain, d.terrainQuality);
    Select(kDlgOptAdvChildReflections, d.reflections);
    Select(kDlgOptAdvChildTextures, d.textureLod);
    // The device defaults recommend no forced filtering.
    Check(kDlgOptAdvChildForceFiltering, 0);
    Check(kDlgOptAdvChildPostProcess, d.postProcess);
    Check(kDlgOptAdvChildVsync, 1);
    Check(kDlgOptAdvChildPlayerResolution, 0);
    Check(kDlgOptAdvChildNoLod, 0);
    if (const FrameId slider = Child(kDlgOptAdvChildGamma)) CtlSend71(slider, kAutoGamma);
    m_pending = kPendingAll;
    Apply();
}

// Lists and the button act on code 6, the slider on 7, and the boxes on 7 and 8 alike, since Apply
// reads the state of the box itself. A pending bit has to be set before Apply is called, or that
// setting is skipped.
void CDlgOptGrAdvanced::OnMessage(uint32_t code, intptr_t argument) {
    if (code == kFrameMsgLanguage) {
        // The old layout has to go first, because BuildLayout only adds to what it is given.
        m_layout.Clear();
        BuildLayout(m_layout);
        FrameInvalidateLayout(m_frame);
        return;
    }
    if (code != kFrameMsgChildNotify) return;
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    switch (n->childId) {
    case kDlgOptAdvChildTerrain:
    case kDlgOptAdvChildReflections:
    case kDlgOptAdvChildShadows:
    case kDlgOptAdvChildFpsLimit:
        if (n->code == 6) Apply();
        return;
    case kDlgOptAdvChildTextures:
        if (n->code == 6) {
            m_pending |= kPendingTexture;
            Apply();
        }
        return;
    case kDlgOptAdvChildShaders:
        if (n->code == 6) {
            m_pending |= kPendingShader;
            Apply();
        }
        return;
    case kDlgOptAdvChildGamma:
        if (n->code == 7) {
            m_pending |= kPendingGamma;
            Apply();
        }
        return;
    case kDlgOptAdvChildForceFiltering:
    case kDlgOptAdvChildPostProcess:
    case kDlgOptAdvChildPlayerResolution:
    case kDlgOptAdvChildNoLod:
        if (n->code == 7 || n->code == 8) Apply();
        return;
    case kDlgOptAdvChildVsync:
        if (n->code == 7 || n->code == 8) {
            m_pending |= kPendingVsync;
            Apply();
        }
        return;
    case kDlgOptAdvChildAutoDetect:
        if (n->code == 6) AutoDetect();
        return;
    default: return;
    }
}

intptr_t CDlgOptGrAdvanced::OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == 70) {
        Refresh();
        return 1;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

} // namespace

// A straight line from 0.5 with 0.003 per step, in 16.16 fixed point: position 0 gives 32768, 500
// gives 2.0 or 131072, and 1000 gives 3.5 or 229376. Positions outside the range are clamped
// first, so 1200 gives the same as 1000.
uint32_t DlgOptGammaOfSlider(int32_t position) {
    position = std::clamp(position, 0, 1000);
    return uint32_t(std::floor((double(position) * 3.0 * 0.001 + 0.5) * 65536.0));
}

// Runs the same line backwards and rounds down: 65536 (1.0) gives 166, and so does 0. A gamma
// outside 0.5 to 3.5 ends at the nearer end of the slider: 16384 (0.25) comes to -84 and becomes
// 0.
int32_t DlgOptSliderOfGamma(uint32_t gamma) {
    const double g = gamma ? double(gamma) / 65536.0 : 1.0;
    const double position = std::floor((g - 0.5) / 3.0 * 1000.0);
    return int32_t(std::clamp(position, 0.0, 1000.0));
}

intptr_t DlgOptGrAdvancedProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CDlgOptGrAdvanced>(msg, wparam, lparam);
}
