// AttribFactions: see AttribTitles.h. The factions page and its rows.
#include "Ui/Skill/AttribTitles.h"

#include "Base/rtl/File.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/UiTip.h"

#include <algorithm>

namespace {

// Shows faction standings as rows with a name, an icon, a bar measured against a cap and a tooltip
// giving the total. The page procedure adds one row per kFactions entry to a scrolled list, and
// Visibility decides which of them show and in what order. After that each row serves itself,
// picking its own point kind and cap notice out of the broadcasts. No standing is cached: the bar,
// the tooltip and the visibility rule read the character service whenever they need a value. Rows
// do keep position flags, received by message, on which their gaps and dividers depend.
const char kSource[] = "AttribFactions";

constexpr uint32_t kNameStyle = 0x80300;
constexpr uint32_t kBarStyle = 0x300;
constexpr uint32_t kBarColourType = 6;
constexpr float kIcon = 32.0f;
constexpr float kIconGap = 4.0f;
constexpr TextId kTextUnknown = 3, kTextBar = 31262;

// One faction, indexed by type; the same number is the row's id in the list and the argument for
// its name. Standing, cap and total come from separate sources: type 2 reads kind 11 for the bar,
// counter 2 for the cap and kind 12 for the tooltip, and kUiCharCounter3 announces its cap.
struct FactionDef {
    uint32_t current;   // point kind of the standing
    uint32_t capIndex;  // the character's counter that holds the cap
    uint32_t total;     // point kind of the total (tooltip)
    TextId tip;
    uint32_t icon;
    uint32_t capNotice;
};
constexpr FactionDef kFactions[kAttribFactionTypes] = {
    {1, 0, 2, 695, 191406, kUiCharCounter1},
    {3, 1, 4, 696, 191408, kUiCharCounter2},
    {11, 2, 12, 27708, 191412, kUiCharCounter3},
    {5, 3, 6, 95124, 369945, kUiCharCounter4},
};
// This type is exempt from the rule that hides the others, and Visibility keeps it at the front of
// the list.
constexpr uint32_t kAlwaysShown = 2;

// Negative points become 0 before the cast, since -5 would otherwise turn into a huge unsigned
// number.
uint32_t Shown(int32_t points) { return uint32_t(std::max(points, 0)); }

// ---- Tooltip --------------------------------------------------------------------------------------

struct TipBlock {
    UiTipSourceFactory factory;
    uint32_t type;
    uint32_t unused;
};

class FactionTip final : public IUiTipSource {
public:
    explicit FactionTip(uint32_t type) : m_type(type) {}
    // The object frees itself only when bit 0 is set; a call with flags 0 leaves it alive.
    void Destroy(uint32_t flags) override {
        if (flags & 1) delete this;
    }
    const wchar_t* GetText() override { return AttribFactionTipText(m_type); }
    // Answers 1 only for a change to this faction's total, the one value in the text: for type 1,
    // kind 4 gives 1 and the standing's kind 3 gives 0. The range test comes before the table
    // access.
    uint32_t OnMessage(uint32_t code, intptr_t argument, intptr_t) override {
        return code == kUiCharPoints && m_type < kAttribFactionTypes && uint32_t(argument) == kFactions[m_type].total
                   ? 1u
                   : 0u;
    }
    void GetCodes(Array<uint32_t>* codes) override { codes->Add(kUiCharPoints); }

private:
    uint32_t m_type;
};

// The cast depends on this factory being registered with a TipBlock, as CreateRow does.
IUiTipSource* MakeTip(const void* block) { return new FactionTip(static_cast<const TipBlock*>(block)->type); }

// ---- Rows -------------------------------------------------------------------------------------------

struct FactionRow {
    FrameId frame;
    uint32_t type;
    uint32_t flags;
};

// The fill is limited to the cap but the label is not: a standing of 12000 with a cap of 10000
// fills the bar to 10000 while the text still receives 12000.
void RefreshBar(const FactionRow* row) {
    const FrameId bar = FrameGetChild(row->frame, kAttribFactionChildBar);
    if (!bar) return;
    const FactionDef& f = kFactions[row->type];
    const uint32_t value = Shown(CharCliGetPoints(f.current));
    const uint32_t maximum = CharCliGetCounter(f.capIndex);
    CtlSend74(bar, maximum);
    CtlSend72(bar, std::min(value, maximum));
    FrameSend(bar,
              76,
              reinterpret_cast<intptr_t>(
                  TextEncodeParams(kTextBar, kTextParamNum1, value, kTextParamNum1 + 1, maximum, kTextParamEnd)),
              0);
}

// The texture and material handles belong to this function and are closed once the image is sent,
// so the row has nothing to release for its icon on detach.
void SetIcon(FrameId img, uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    const HGrTexture texture = GrTextureCreateFromFile(name, 32);
    const uint32_t op = 7, flags = 18;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 992, 0);
    const CtlImgImage image{material, {1.0f, 1.0f}, {0, 0}, {kIcon, kIcon}};
    FrameSend(img, 72, reinterpret_cast<intptr_t>(&image), 0);
    GrMaterialClose(material);
    GrTextureClose(texture);
}

void CreateRow(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 10);
    const auto* word = reinterpret_cast<const intptr_t*>(wparam);
    // A missing argument is turned into the first invalid type, so it fails the same range test as
    // a bad number.
    const uint32_t type = word ? uint32_t(*word) : kAttribFactionTypes;
    ED_ASSERT(type < kAttribFactionTypes, kSource, 11);
    // A record exists only for a valid type, which is why RefreshBar and the message handlers
    // index kFactions by row->type without testing it. An occupied slot is left alone so that its
    // record is not lost.
    if (!CtlInstanceEmpty(msg) || type >= kAttribFactionTypes) return;
    // With flags 0 the row counts as neither first nor last until kAttribRowMsgFlags tells it
    // otherwise.
    auto* row = new FactionRow{msg->frame, type, 0};
    *msg->instance = reinterpret_cast<uintptr_t>(row);
    if (const FrameId name = FrameCreate(msg->frame, kNameStyle, kAttribFactionChildName, &CtlTextProc,
                                         reinterpret_cast<intptr_t>(TextEncode(ConstCharGetCampaignName(type))), nullptr)) {
        const Color32 colour = kAttribFactionNameColour;
        FrameSend(name, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    if (const FrameId bar = FrameCreate(msg->frame, kBarStyle, kAttribFactionChildBar, &UiProgressStatusProc, 0, nullptr)) {
        FrameSetMouseFlags(bar, 0, 0xFFFFFFFFu);
        FrameSend(bar, 84, kBarColourType, 0);
    }
    if (const FrameId img = FrameCreate(msg->frame, 0, kAttribFactionChildIcon, &CtlImgProc, 0, nullptr))
        SetIcon(img, kFactions[type].icon);
    FrameSetTooltipPlacement(msg->frame, 10, 3, FramePoint{0, 0});
    const TipBlock tip{&MakeTip, type, 0};
    FrameSetTooltip(msg->frame, 0, &UiTipObjectProc, &tip, sizeof tip);
    AttribRowDivider(msg->frame, kAttribFactionChildDivider, row->flags);
    RefreshBar(row);
    for (uint32_t code : {uint32_t(kUiCharPoints), uint32_t(kUiCharCounter1), uint32_t(kUiCharCounter2),
                          uint32_t(kUiCharCounter3), uint32_t(kUiCharCounter4)})
        FrameSubscribe(msg->frame, code);
}

// Works downward from y2, the upper edge. The icon takes its place first, then name and bar share
// the remaining width, and the divider comes last. MeasureRow adds up the same parts, so a changed
// gap or size has to be changed in both.
void LayoutRow(const FactionRow* row, const FrameLayoutRecord* rec) {
    FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
    if (!(row->flags & kAttribRowFirst)) FrameRectInset(16, &r, kAttribRowGap);
    const float x1 = r.x1, x2 = r.x2, top = r.y2;
    if (const FrameId icon = FrameGetChild(row->frame, kAttribFactionChildIcon)) {
        FramePlaceLimits limit{9, kIcon, kIcon, 0, 0, 0, 0};
        FramePlace(icon, 148, &r, &limit);
    }
    FrameRectInset(4, &r, kIconGap);
    if (const FrameId name = FrameGetChild(row->frame, kAttribFactionChildName)) FramePlace(name, 304, &r, nullptr);
    if (const FrameId bar = FrameGetChild(row->frame, kAttribFactionChildBar)) FramePlace(bar, 304, &r, nullptr);
    // Lowers the edge past the icon when the texts are shorter: with 26 units used, another 6 are
    // removed to reach 32; with 40 used, nothing is.
    FrameRectInset(16, &r, std::max(kIcon - (top - r.y2), 0.0f));
    // The icon and its gap narrowed the rectangle; the divider gets the row's full width back.
    r.x1 = x1;
    r.x2 = x2;
    AttribRowPlaceDivider(row->frame, kAttribFactionChildDivider, row->flags, &r);
}

void MeasureRow(const FactionRow* row, FrameSizeQuery* q) {
    const FrameSize room{q->availableWidth, q->availableHeight};
    const FrameSize name = AttribRowMeasure(FrameGetChild(row->frame, kAttribFactionChildName), room);
    const FrameSize bar = AttribRowMeasure(FrameGetChild(row->frame, kAttribFactionChildBar), room);
    const FrameSize divider = AttribRowMeasure(FrameGetChild(row->frame, kAttribFactionChildDivider), room);
    // The icon sets the minimum: a name of 14 and a bar of 12 make 26, so the row counts 32. A
    // middle row then adds the gap twice and the divider once, a first row saves the upper gap,
    // and a last row saves the lower gap and the divider.
    float h = std::max(kIcon, name.h + bar.h);
    if (!(row->flags & kAttribRowFirst)) h += kAttribRowGap;
    if (!(row->flags & kAttribRowLast)) h += kAttribRowGap + divider.h;
    const float w = kIcon + kIconGap + std::max(name.w, bar.w);
    // The answer is only ever raised, so a larger size already given by the default procedure
    // stands.
    q->answer->w = std::max(q->answer->w, w);
    q->answer->h = std::max(q->answer->h, h);
}

} // namespace

intptr_t AttribFactionRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    auto* row = CtlRecordOf<FactionRow>(msg);
    switch (msg->code) {
    case kFrameMsgAttach: CreateRow(msg, wparam); return 0;
    case kFrameMsgDetach:
        if (row) {
            delete row;
            *msg->instance = 0;
        }
        return 0;
    case kFrameMsgLayout:
        if (row && wparam) LayoutRow(row, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        return 0;
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); row && q && q->answer) MeasureRow(row, q);
        return result;
    }
    case kAttribRowMsgFlags:
        if (row) AttribRowFlagsChanged(msg->frame, &row->flags, uint32_t(wparam), kAttribFactionChildDivider);
        return 0;
    case kUiCharPoints:
        // wparam is the kind of points that changed. Kinds of other factions, and this faction's
        // total, leave the bar as it is.
        if (row && uint32_t(wparam) == kFactions[row->type].current) RefreshBar(row);
        return 0;
    case kUiCharCounter1:
    case kUiCharCounter2:
    case kUiCharCounter3:
    case kUiCharCounter4:
        if (row && msg->code == kFactions[row->type].capNotice) RefreshBar(row);
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- The page -------------------------------------------------------------------------------------

namespace {

// The types other than kAlwaysShown appear or vanish together. The flags are applied last because
// which row is first or last depends on the visibility and order set just before.
void Visibility(FrameId page) {
    const FrameId list = CtlViewGetContent(FrameGetChild(page, 0));
    if (!list) return;
    const uint32_t shown = AttribFactionsShown();
    for (uint32_t type = 0; type < kAttribFactionTypes; ++type)
        if (type != kAlwaysShown) CtlFrameListShowFrame(list, type, shown);
    CtlFrameListShowFrame(list, kAlwaysShown, 1);
    CtlFrameListMoveFrame(list, kAlwaysShown, kCtlFrameListMoveFront, 0);
    AttribRowFlagsApply(list);
}

} // namespace

intptr_t AttribFactionsPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach:
        // If no list can be made, no rows are added, and Visibility returns early for the same
        // reason. The type is passed twice, as the row's id and as its creation argument.
        if (const FrameId list = CtlViewGetContent(AttribPageCreateView(msg->frame)))
            for (uint32_t type = 0; type < kAttribFactionTypes; ++type)
                CtlFrameListAddFrame(list, 0, type, &AttribFactionRowProc, intptr_t(type));
        Visibility(msg->frame);
        FrameSubscribe(msg->frame, kUiCharPoints);
        return 0;
    case kFrameMsgLayout: FramePlaceChildZero(msg, wparam); return 0;
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        AnswerSizeOfChild0(msg, wparam);
        return result;
    }
    case kUiCharPoints:
        // The totals decide which rows show; the total of type 3 (kind 6) counts as the others do.
        for (uint32_t type = 0; type < kAttribFactionTypes; ++type)
            if (type != kAlwaysShown && uint32_t(wparam) == kFactions[type].total) Visibility(msg->frame);
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// One answer for all the optional rows: being in the faction world is enough, and elsewhere a
// single total that is not 0 will do. A total for type 0 alone therefore shows types 0, 1 and 3.
// Type 2 is left out of the test, since its row shows anyway.
uint32_t AttribFactionsShown() {
    if (MissionCliGetMapWorldIndex() == kAttribFactionWorld) return 1;
    for (uint32_t type = 0; type < kAttribFactionTypes; ++type)
        if (type != kAlwaysShown && CharCliGetPoints(kFactions[type].total) != 0) return 1;
    return 0;
}

// Gives the tooltip's text for a type, with a fixed fallback text when the type lies outside the
// table, so callers need not check it first.
const wchar_t* AttribFactionTipText(uint32_t type) {
    if (type >= kAttribFactionTypes) return TextEncode(kTextUnknown);
    return TextEncodeParams(kFactions[type].tip, kTextParamNum1, Shown(CharCliGetPoints(kFactions[type].total)),
                            kTextParamEnd);
}
