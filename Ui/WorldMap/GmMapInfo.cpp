/*
 * Builds and runs the information panel of one map: picture, title, description, district choice
 * and the Cancel and Travel buttons, with a port list or a guild hall layout where the map calls
 * for it. OnCreate chooses one of three forms and creates the children; SetMap then resets the
 * district choice, and Refresh sends the current map's data to the children. Notices from the
 * children change the stored choice or the shown map. Travel itself just notifies, without data;
 * the choice is read back with kMapInfoCtlTravel. The s_panels table leads from a frame to its
 * object between attach and detach.
 */
#include "Ui/WorldMap/GmMapInfo.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlMapPicture.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiTabard.h"
#include "Ui/WorldMap/GmMapHelpers.h"
#include "Ui/WorldMap/GmMapWindow.h"

#include <map>
#include <string>

namespace {

constexpr char kSource[] = "GmMapInfo";
constexpr uint32_t kTerritoryChanged = 0x100000CA;
constexpr uint32_t kTabardBorder = 175175;
constexpr uint32_t kTypeGuildHall = 4;

// Non-owning: MapInfoProc adds the entry after attach and erases it at detach, so a pointer from
// here must not be kept past the frame's life.
std::map<FrameId, CMapInfoFrame*> s_panels;

// The three forms (y down from the top).
constexpr uint32_t kL = kFormAnchorLeft, kR = kFormAnchorRight, kT = kFormAnchorTop, kB = kFormAnchorBottom;
// Columns are child id, x, y, width, height and anchors. The picture sits 4 units inside its
// border on each side (14 = 10 + 4, 128 = 136 - 2 * 4), so the two rows must be moved together.
const FrameFormControlDef kPlainForm[] = {
    {kMapInfoChildTitle, 10, 8, 300, 20, kL | kR | kT, 0, 0},   {kMapInfoChildBorder, 10, 32, 136, 136, kL | kT, 0, 0},
    {kMapInfoChildThumb, 14, 36, 128, 128, kL | kT, 0, 0},      {kMapInfoChildTabard, 180, 40, 96, 112, kR | kT, 0, 0},
    {kMapInfoChildDesc, 10, 176, 300, 100, kL | kR | kT | kB, 0, 0},
    {kMapInfoChildDistrict, 10, 284, 300, 22, kL | kR | kB, 0, 0},
    {kMapInfoChildCancel, 10, 312, 140, 24, kL | kB, 0, 0},     {kMapInfoChildTravel, 170, 312, 140, 24, kR | kB, 0, 0},
};
// No district row here, so the description takes its space: 176 + 128 = 304, which leaves the same
// gap of 8 above the buttons at 312 that the plain form leaves above its district row (276 to
// 284).
const FrameFormControlDef kHallForm[] = {
    {kMapInfoChildTitle, 10, 8, 300, 20, kL | kR | kT, 0, 0},   {kMapInfoChildBorder, 10, 32, 136, 136, kL | kT, 0, 0},
    {kMapInfoChildThumb, 14, 36, 128, 128, kL | kT, 0, 0},      {kMapInfoChildTabard, 180, 40, 96, 112, kR | kT, 0, 0},
    {kMapInfoChildDesc, 10, 176, 300, 128, kL | kR | kT | kB, 0, 0},
    {kMapInfoChildCancel, 10, 312, 140, 24, kL | kB, 0, 0},     {kMapInfoChildTravel, 170, 312, 140, 24, kR | kB, 0, 0},
};
// The port list pushes the bottom block down by 120: the district row goes from 284 to 404, the
// buttons from 312 to 432 and the height from 344 to 464. Change these together with kPortSize.
const FrameFormControlDef kPortForm[] = {
    {kMapInfoChildTitle, 10, 8, 300, 20, kL | kR | kT, 0, 0},   {kMapInfoChildBorder, 10, 32, 136, 136, kL | kT, 0, 0},
    {kMapInfoChildThumb, 14, 36, 128, 128, kL | kT, 0, 0},      {kMapInfoChildTabard, 180, 40, 96, 112, kR | kT, 0, 0},
    {kMapInfoChildPortsTitle, 10, 176, 300, 18, kL | kR | kT, 0, 0},
    {kMapInfoChildGap, 10, 196, 300, 4, kL | kR | kT, 0, 0},
    {kMapInfoChildPorts, 10, 202, 300, 110, kL | kR | kT, 0, 0},
    {kMapInfoChildDesc, 10, 318, 300, 80, kL | kR | kT | kB, 0, 0},
    {kMapInfoChildDistrict, 10, 404, 300, 22, kL | kR | kB, 0, 0},
    {kMapInfoChildCancel, 10, 432, 140, 24, kL | kB, 0, 0},     {kMapInfoChildTravel, 170, 432, 140, 24, kR | kB, 0, 0},
};
constexpr uint32_t kPlainSize[2] = {320, 344}, kPortSize[2] = {320, 464};

// A negative layer leaves the frame's layer as created. Zero can't serve as that mark because it
// is a real layer: the picture uses 0, the tabard 1 and the picture's border 2.
FrameId Make(FrameId parent, uint32_t style, uint32_t id, FrameProc proc, intptr_t argument, const wchar_t* name,
             int32_t layer = -1) {
    const FrameId f = FrameCreate(parent, style, id, proc, argument, name);
    if (f && layer >= 0) FrameSetLayer(f, layer);
    return f;
}

// The map a travel request names: its redirect when flagged (a redirect to no map is logged and
// ignored).
uint32_t TravelMap(uint32_t map, const ConstMissionRow& row) {
    if (!(row.flags & kGmMapFlagRedirect)) return map;
    // Just one redirect is followed; a flag on the target's own row is not looked at.
    if (!GmMapFindRow(row.returnMap)) {
        LogPrintfA(LogProblem, "%s: map %u redirects to %u, which is no map; no redirect\n", kSource, map, row.returnMap);
        return map;
    }
    return row.returnMap;
}

} // namespace

// The argument points to a word that in turn holds the address of the MapInfoCreate record, hence
// the two casts. Without a row for the map it returns before any child, form or subscription
// exists.
void CMapInfoFrame::OnCreate(intptr_t arg) {
    const auto* word = reinterpret_cast<const intptr_t*>(arg);
    const auto* r = word ? reinterpret_cast<const MapInfoCreate*>(*word) : nullptr;
    ED_ASSERT(r != nullptr, kSource, 10);
    const ConstMissionRow* s = r ? GmMapFindRow(r->map) : nullptr;
    if (!s) {
        LogPrintfA(LogProblem, "%s: no panel for map %u\n", kSource, r ? r->map : kGmMapNone);
        return;
    }
    bool guildHall = s->type == kTypeGuildHall;
    bool ports = (s->flags & kGmMapFlagPort) != 0;
    // The two layouts exclude each other, and the guild hall wins. Clearing `ports` here also
    // keeps the later form choice and child creation in agreement.
    if (guildHall && ports) {
        LogPrintfA(LogProblem, "%s: guild hall %u is flagged as a port; shown as a plain map\n", kSource, r->map);
        ports = false;
    }
    Array<uint32_t> portMaps;
    if (ports) {
        // GmMapListPorts asserts a world of at most 8, so a larger group is passed as world 0. The
        // list can come back empty, for instance while observing, and the panel then falls back to
        // the plain form.
        GmMapListPorts(s->group <= 8 ? s->group : 0, &portMaps);
        if (portMaps.Count() == 0) {
            LogPrintfA(LogProblem, "%s: port %u has no ports; shown as a plain map\n", kSource, r->map);
            ports = false;
        }
    }
    if (const FrameId border = Make(m_frame, 0, kMapInfoChildBorder, &UiPanelSkinProc, 0, L"BorderThumb", 2))
        FrameProcSetFlags(border, &UiPanelSkinProc, kUiPanelFrame, 0);
    Make(m_frame, 0x222000, kMapInfoChildCancel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(24)), L"BtnCancel");
    Make(m_frame, 0x224000, kMapInfoChildTravel, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(687)), L"BtnTravel");
    // A guild hall has no district selector; Refresh looks the child up by id and skips it when
    // absent.
    if (!guildHall) Make(m_frame, kUiDistrictSelectorStyleWide, kMapInfoChildDistrict, &UiDistrictSelectorProc, 0, L"District");
    // The picture starts on "no map"; Refresh sends it the real one with message 70.
    const uint32_t none = kGmMapNone;
    Make(m_frame, 4096, kMapInfoChildThumb, &UiMapPictureProc, reinterpret_cast<intptr_t>(&none), L"ImgThumb", 0);
    Make(m_frame, 0, kMapInfoChildTabard, &MapInfoTabardProc, 0, L"TabardAlliance", 1);
    const CtlFrameDef desc{0, &CtlTextMlProc, 0};
    Make(m_frame, 0x20000, kMapInfoChildDesc, &UiViewSkinProc, reinterpret_cast<intptr_t>(&desc), L"TxtDesc");
    const FrameId title = Make(m_frame, 0xA4000, kMapInfoChildTitle, &CtlTextProc, 0, L"TxtTitle");
    FrameSetTextStyle(title, 8);
    uint32_t shown = r->map;
    if (ports) {
        Make(m_frame, kUiSeparatorStyleVertical, kMapInfoChildGap, &UiSeparatorProc, 0, L"GapPorts");
        const CtlFrameDef rows{kCtlFrameListStyleSelectFirst | kCtlFrameListStyleSelectNext, &CtlFrameListSelProc, 0};
        const FrameId list = Make(m_frame, 0x20000, kMapInfoChildPorts, &UiViewSkinProc,
                                  reinterpret_cast<intptr_t>(&rows), L"ListPorts");
        FramePushProc(list, &UiPanelSkinProc, 0);
        const FrameId caption = Make(m_frame, 0x80000, kMapInfoChildPortsTitle, &CtlTextProc,
                                     reinterpret_cast<intptr_t>(TextEncode(697)), L"TxtPorts");
        FrameSetTextStyle(caption, 8);
        // Ports in the map's own world are left out. Each row uses the map id as its child id, so
        // a selection or a selection notice gives the map directly, with no separate index to
        // keep.
        for (uint32_t p : portMaps) {
            const ConstMissionRow* row = GmMapFindRow(p);
            if (!row || row->group == s->group) continue;
            CtlFrameListAddFrame(list, 0x4000, p, &OptionsRowProc, reinterpret_cast<intptr_t>(TextEncode(row->name)));
        }
        // Zeroed first, so `selected` reads as no selection unless the call sets it. With a
        // selection the panel opens on that port instead of the map it was created for.
        CtlFrameListSelection selection{};
        CtlFrameListGetSelection(list, &selection);
        // Every port of the list lies in the map's own world: the map itself, without travel.
        if (selection.selected) shown = selection.childId;
        else FrameEnable(FrameGetChild(m_frame, kMapInfoChildTravel), 0);
    }
    form = guildHall ? L"GmMapInfo-GuildHall" : ports ? L"GmMapInfo-UsingPortList" : L"GmMapInfo";
    // The guild hall form shares the plain size; its taller description makes up for the missing
    // district row.
    const uint32_t* size = ports ? kPortSize : kPlainSize;
    formSize = FrameSize{float(size[0]), float(size[1])};
    if (guildHall) FrameSetFormData(m_frame, form, size, uint32_t(std::size(kHallForm)), kHallForm);
    else if (ports) FrameSetFormData(m_frame, form, size, uint32_t(std::size(kPortForm)), kPortForm);
    else FrameSetFormData(m_frame, form, size, uint32_t(std::size(kPlainForm)), kPlainForm);
    pointerTarget = {r->x, r->y};
    // Must come after the children are created, since Refresh fills just those that FrameGetChild
    // finds at that moment.
    SetMap(shown);
    // MapInfoProc answers this message with Refresh, so the holder, side and tabard follow a
    // change while the panel is open.
    FrameSubscribe(m_frame, kTerritoryChanged);
}

// Switches the panel to another map and drops the earlier district choice: territory and language
// start from "none" and "any", UiTravelDistrictDefaults may replace them, and the district number
// (`argument`) goes back to 0. Use Refresh alone to keep the player's choice.
void CMapInfoFrame::SetMap(uint32_t m) {
    int32_t r = kDistrictTerritoryNone;
    uint32_t l = kDistrictLanguageAny;
    UiTravelDistrictDefaults(m, &r, &l);
    region = r;
    language = l;
    map = m;
    argument = 0;
    Refresh();
}

// Rewrites the children from the stored state without changing that state, so it can be repeated
// at any time. `t` is null both for a map with no holding threshold and for one whose held
// location isn't found; the text below tells the two apart by `holding`. An unknown map leaves the
// children as they were.
void CMapInfoFrame::Refresh() {
    const ConstMissionRow* p = GmMapFindRow(map);
    if (!p) return;
    const GuildHeldLocation* t = p->holding != 0 ? GuildCliFindHeldLocation(map) : nullptr;
    if (const FrameId district = FrameGetChild(m_frame, kMapInfoChildDistrict)) {
        // The selector gets the redirect's target, while the picture and title below keep the map
        // itself.
        const DistrictChoice c{TravelMap(map, *p), region, language, int32_t(argument)};
        FrameSend(district, 70, reinterpret_cast<intptr_t>(&c), 0);
    }
    if (const FrameId thumb = FrameGetChild(m_frame, kMapInfoChildThumb)) FrameSend(thumb, 70, intptr_t(map), 0);
    if (const FrameId title = FrameGetChild(m_frame, kMapInfoChildTitle)) CtlTextSetText(title, TextEncode(p->name));
    Array<wchar_t> text;
    if (p->holding == 0) {
        TextBufferEncode(text, p->description);
    } else if (t) {
        // The name and tag are fixed arrays, so the length is bounded by the array size in case no
        // terminator is present; the wstring copy then supplies one for c_str().
        std::wstring name(t->name, wcsnlen(t->name, std::size(t->name)));
        std::wstring tag(t->tag, wcsnlen(t->tag, std::size(t->tag)));
        // Encoded text is nested: the name and tag go into text 510, and that result goes into
        // text 692 as a coded parameter. `holder` must therefore stay alive until the second call
        // has returned.
        const std::wstring holder = TextEncodeParams(510, uint32_t(kTextParamStr1), name.c_str(), uint32_t(kTextParamStr1 + 1),
                                                     tag.c_str(), uint32_t(kTextParamEnd));
        TextBufferEncodeParams(text, 692, uint32_t(kTextParamCoded1), holder.c_str(), uint32_t(kTextParamEnd));
        TextBufferAppend(text, 2);
        // Sides 0 and 1 have a campaign name; any other value, such as 4, takes text 3 instead of
        // being used for a lookup.
        const std::wstring side = TextEncode(t->side <= 1 ? ConstCharGetCampaignName(t->side) : 3);
        TextBufferAppendParams(text, 694, uint32_t(kTextParamCoded1 + 1), side.c_str(), uint32_t(kTextParamNum1), t->valueB,
                               uint32_t(kTextParamEnd));
        TextBufferAppend(text, 7);
        TextBufferAppend(text, p->description);
    } else {
        TextBufferEncode(text, kMapInfoNoTerritory);
        TextBufferAppend(text, 7);
        TextBufferAppend(text, p->description);
    }
    if (const FrameId desc = FrameGetChild(m_frame, kMapInfoChildDesc)) CtlTextMlSetText(desc, text.Data());
    if (const FrameId tabard = FrameGetChild(m_frame, kMapInfoChildTabard)) {
        // The new tabard is sent before the frame is shown. With no held location nothing is sent
        // and the frame is hidden, so an earlier map's tabard doesn't stay on screen.
        if (t) {
            const UiTabardRecord record{0, reinterpret_cast<const uint8_t*>(&t->tabard)};
            FrameSend(tabard, 70, reinterpret_cast<intptr_t>(&record), 0);
        }
        FrameShow(tabard, t ? 1 : 0);
    }
}

// Code 6 is the activation the buttons, selector and rows report here; code 8 from the port list
// is a changed selection. Cancel destroys the panel's own frame, so no member may be used after
// that call.
void CMapInfoFrame::OnChildNotify(intptr_t arg) {
    auto* n = reinterpret_cast<FrameNotifyRecord*>(arg);
    if (!n) return;
    switch (n->childId) {
    case kMapInfoChildCancel:
        if (n->code == 6) FrameDestroy(m_frame);
        break;
    case kMapInfoChildTravel:
        if (n->code == 6) FrameNotify(m_frame, kMapInfoNotifyTravel, 0, 0);
        break;
    case kMapInfoChildDistrict:
        // `c` is read only once the code is known to be 6, because wparam has other meanings under
        // other codes. The choice is just stored: the selector that sent it needs no Refresh.
        if (const auto* c = reinterpret_cast<const DistrictChoice*>(n->wparam); n->code == 6 && c) {
            region = c->territory;
            language = c->language;
            argument = c->district;
        }
        break;
    case kMapInfoChildPorts:
        // Here wparam is the child id of the row, which is the port's map id.
        if (n->code == 8) {
            SetMap(uint32_t(n->wparam));
        } else if (n->code == 6) {
            // A row's own notice is wrapped in the list's code 6, so the inner code must be
            // checked too. A double click acts like the Travel button; the destination is the
            // panel's current map, not one taken from this record.
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            const auto* mouse = row ? reinterpret_cast<const FrameMouseMsg*>(row->a) : nullptr;
            if (row && row->code == 8 && mouse && (mouse->doubleClick & 1)) FrameNotify(m_frame, kMapInfoNotifyTravel, 0, 0);
        }
        break;
    default: break;
    }
}

// The wedge keeps pointing at the position given at creation, even after another port is selected.
void CMapInfoFrame::OnDraw(intptr_t arg) { MapWindowAddWedge(m_frame, reinterpret_cast<const FrameDrawRecord*>(arg), pointerTarget); }

void CMapInfoFrame::OnSizeQuery(intptr_t arg) {
    if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(arg); q && q->answer) *q->answer = formSize;
}

// Null for a frame that isn't attached as a map panel, so callers must test the result.
CMapInfoFrame* MapInfoGet(FrameId frame) {
    const auto it = s_panels.find(frame);
    return it == s_panels.end() ? nullptr : it->second;
}

intptr_t MapInfoProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            if (t->style) *t->style |= 0x28;
            if (t->baseProc) *t->baseProc = &UiCtlDlgProc;
        }
        return 0;
    case kMapInfoCtlTravel: {
        auto* out = reinterpret_cast<MapInfoTravel*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 20);
        // `out` is left unwritten when the frame has no registered panel, so the caller should
        // initialise it.
        if (CMapInfoFrame* p = MapInfoGet(msg->frame); p && out) *out = MapInfoTravel{p->language, p->argument, p->map, p->region};
        return 0;
    }
    case kTerritoryChanged:
        if (CMapInfoFrame* p = MapInfoGet(msg->frame)) p->Refresh();
        // Breaks rather than returns, so the message still reaches UiCtlInstanceProc.
        break;
    default: break;
    }
    const intptr_t result = UiCtlInstanceProc<CMapInfoFrame>(msg, wparam, lparam);
    // Registered after UiCtlInstanceProc because the instance pointer is read from the message
    // once attach has been handled. Until then MapInfoGet gives null for this frame.
    if (msg->code == kFrameMsgAttach && msg->instance && *msg->instance)
        s_panels[msg->frame] = reinterpret_cast<CMapInfoFrame*>(*msg->instance);
    if (msg->code == kFrameMsgDetach) s_panels.erase(msg->frame);
    return result;
}

// Lays a border behind the standard tabard control. The border is added for layer bit 0 only, and
// the draw message then goes on to FrameDefaultProc.
intptr_t MapInfoTabardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam); t && t->baseProc) *t->baseProc = &UiTabardProc;
        return 0;
    case kFrameMsgDrawContent:
        if (const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam); d && (d->layerMask & 1)) {
            const uint32_t size[2] = {32, 32};
            const FrameTextureArgs args{0, 0, 32, 32, 1, 0};
            FrameAddNineSliceThirds(msg->frame, d->frame, UiFileName(kTabardBorder), size, &args, 0, nullptr);
        }
        break;
    case kFrameMsgNonclientMargins:
        // Margins that set the content in from the frame's edges, leaving room for the border;
        // returning here keeps the default handler from replacing them.
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{8.0f, 5.0f, 8.0f, 8.0f};
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
