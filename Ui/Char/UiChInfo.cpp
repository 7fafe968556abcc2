// UiChInfo: see UiChInfo.h.
#include "Ui/Char/UiChInfo.h"

#include "Base/rtl/Log.h"
#include "Const/ConstChar.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrTest.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/UiNeighbours.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace {

// Shows one character's summary as a column of text lines and answers questions about it. Show
// looks the record up by name, parses its packed appearance data, and fills the lines and the
// member values that messages 70 to 74 read back. Hidden lines are how it adapts to a character,
// and Stack skips them, using one walk for both measuring and placing. Creation with a name and
// message 75 both go through Show.
const char kSource[] = "UiChInfo";

constexpr uint32_t kLineStyle = 0x300;
constexpr uint32_t kPlaceFlags = 276;
constexpr float kMargin = 15.0f;
constexpr float kMinWidth = 256.0f;
constexpr float kMinHeight = 140.0f;

// The lines in child order: name, professions, kind, campaign, level, location, unreadable.
const uint32_t kLines[] = {kUiChInfoName,     kUiChInfoProfessions, kUiChInfoKind,      kUiChInfoCampaign,
                           kUiChInfoLevel,    kUiChInfoLocation,    kUiChInfoUnreadable};

// Text ids.
enum : TextId {
    kTextNoProfession = 3,
    kTextName = 8,
    kTextMale = 10,
    kTextFemale = 11,
    kTextLocation = 455,
    kTextRolePlaying = 456,
    kTextPvp = 457,
    kTextLevel = 458,
    kTextUnreadable = 460,
    kTextGuildHall = 511,
    kTextTwoProfessions = 767,
};

// Success is judged by the name in the record, not by a return value. This relies on
// UiChFindRecord having zeroed the record, so a lookup that writes nothing leaves an empty name
// and counts as not found.
uint32_t FromConnection(const wchar_t* name, GcCharacterSummary* out) {
    GcGetCharacterSummary(name, out);
    return out->name[0] != 0 && name && std::wcsncmp(out->name, name, 20) == 0 ? 1 : 0;
}

UiChRecordProc s_records = nullptr;

// A line that does not exist is skipped, so callers need not check that its creation succeeded.
void SetLine(FrameId panel, uint32_t id, CodedString text) {
    if (FrameId line = FrameGetChild(panel, id)) CtlTextSetText(line, text);
}

void ShowLine(FrameId panel, uint32_t id, uint32_t on) {
    if (FrameId line = FrameGetChild(panel, id)) FrameShow(line, on);
}

} // namespace

void UiChSetRecordSource(UiChRecordProc proc) { s_records = proc; }

uint32_t UiChFindRecord(const wchar_t* name, GcCharacterSummary* out) {
    // Cleared before any source runs, so the caller gets a zeroed record even for a null name.
    std::memset(out, 0, sizeof *out);
    if (!name) return 0;
    return s_records ? s_records(name, out) : FromConnection(name, out);
}

void CCharInfoFrame::OnCreate(intptr_t argument) {
    // All lines are made once, here; Show later changes only their text and visibility.
    for (uint32_t id : kLines) {
        const FrameId line =
            FrameCreate(m_frame, id == kUiChInfoUnreadable ? 0 : kLineStyle, id, &CtlTextProc, 0, nullptr);
        if (id == kUiChInfoName && line) FrameSetTextStyle(line, 8);
    }
    // The argument points to a word that holds the name pointer. Without a name the lines stay
    // empty until message 75 supplies one.
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    const auto* name = word ? reinterpret_cast<const wchar_t*>(*word) : nullptr;
    if (name) Show(name);
}

void CCharInfoFrame::Show(const wchar_t* name) {
    GcCharacterSummary record;
    // An unknown name returns before anything is changed, so the panel goes on showing the
    // previous character and its values.
    if (!name || !UiChFindRecord(name, &record)) {
        LogPrintfA(2, "UiChInfo: a character the list does not hold was asked for");
        return;
    }
    // At most 19 characters are kept, since the twentieth place is overwritten with the
    // terminator.
    std::wcsncpy(m_name, name, 20);
    m_name[19] = 0;

    CCharSummary summary;
    uint32_t error = 0;
    const uint32_t parsed = summary.Parse(record.appearanceLength, record.appearance, &error);
    const UiNeighbours& nb = UiNb();
    // Chosen before the parse result is tested because the unreadable line takes the suffix too.
    const TextId suffix = nb.CharCliUnpackAppearanceField(6, summary.Look()) == 0 ? kTextMale : kTextFemale;
    auto withSuffix = [suffix](CodedString text) { return TextAppend(text, suffix); };

    SetLine(m_frame, kUiChInfoName,
            TextEncodeParams(kTextName, uint32_t(kTextParamStr1), m_name, uint32_t(kTextParamEnd)));

    // Either sign of failure gives the unreadable view. The values are reset as well, so message
    // 70 answers -1 and message 74 answers 0 instead of describing the previous character.
    if (!parsed || error) {
        m_campaign = -1;
        m_primary = m_secondary = kUiChInfoNoProfession;
        m_flags = 0;
        for (uint32_t id : {kUiChInfoCampaign, kUiChInfoLevel, kUiChInfoLocation, kUiChInfoProfessions, kUiChInfoKind})
            ShowLine(m_frame, id, 0);
        ShowLine(m_frame, kUiChInfoUnreadable, 1);
        SetLine(m_frame, kUiChInfoUnreadable, withSuffix(TextEncode(kTextUnreadable)));
        Invalidate();
        return;
    }
    // The previous character may have hidden some of these lines, so all are shown again before
    // the cases below hide what does not apply.
    for (uint32_t id : {kUiChInfoCampaign, kUiChInfoLevel, kUiChInfoLocation, kUiChInfoProfessions, kUiChInfoKind})
        ShowLine(m_frame, id, 1);
    ShowLine(m_frame, kUiChInfoUnreadable, 0);
    m_campaign = int32_t(summary.Campaign());
    m_primary = summary.GetProfession();
    m_secondary = summary.Secondary();
    // Bit 0 is the PvP flag, bit 1 marks a record that was read, and bit 2 is the extra flag. With
    // PvP 0 and the extra flag 1 the value is 2 + 4 = 6, so message 71 answers 0 and message 74
    // answers 1.
    m_flags = 2u | summary.Pvp() | (summary.ExtraFlag() << 2);

    // Location: a guild's hall, else the map's name; with neither the line is empty (another
    // character's location must not stay).
    if (summary.HasLocationKey()) {
        SetLine(m_frame, kUiChInfoLocation,
                TextEncodeParams(kTextLocation, uint32_t(kTextParamCoded1), TextEncode(kTextGuildHall),
                                 uint32_t(kTextParamEnd)));
    } else if (summary.Map() != 0 && summary.Map() <= kCharSummaryLastMap) {
        // The range test above must hold before this lookup, because its result is dereferenced
        // directly.
        SetLine(m_frame, kUiChInfoLocation,
                TextEncodeParams(kTextLocation, uint32_t(kTextParamCoded1), TextEncode(ConstMissionGet(summary.Map())->name),
                                 uint32_t(kTextParamEnd)));
    } else if (FrameId line = FrameGetChild(m_frame, kUiChInfoLocation)) {
        CtlTextSetLiteral(line, L"");
    }

    // Kind and campaign.
    if (summary.Pvp()) {
        SetLine(m_frame, kUiChInfoKind, withSuffix(TextEncode(kTextPvp)));
        // Only the line is hidden; m_campaign keeps its value, so message 70 still answers the
        // campaign.
        ShowLine(m_frame, kUiChInfoCampaign, 0);
    } else {
        SetLine(m_frame, kUiChInfoKind, withSuffix(TextEncode(kTextRolePlaying)));
        // Names are looked up for campaigns 1 to 5 only; any other value hides the line.
        if (summary.Campaign() >= 1 && summary.Campaign() <= 5)
            SetLine(m_frame, kUiChInfoCampaign, withSuffix(TextEncode(ConstChapterGetName(summary.Campaign()))));
        else
            ShowLine(m_frame, kUiChInfoCampaign, 0);
    }

    SetLine(m_frame, kUiChInfoLevel,
            withSuffix(TextEncodeParams(kTextLevel, uint32_t(kTextParamNum1), summary.Level(), uint32_t(kTextParamEnd))));

    // A primary above 10 is treated as 0 for the text only, while message 72 still answers the
    // stored value. Primary 3 with secondary 0 or 12 gives one name, 3 with 5 gives both through
    // text 767, and 12 with 0 gives the no-profession text.
    const uint32_t primary = m_primary > 10 ? 0 : m_primary;
    CodedString professions;
    if (m_secondary == 0 || m_secondary > 10)
        professions = primary == 0 ? TextEncode(kTextNoProfession) : TextEncode(ConstCharGetProfessionName(primary));
    else
        professions = TextEncodeParams(kTextTwoProfessions, uint32_t(kTextParamCoded1),
                                       TextEncode(ConstCharGetProfessionName(primary)), uint32_t(kTextParamCoded1 + 1),
                                       TextEncode(ConstCharGetProfessionName(m_secondary)), uint32_t(kTextParamEnd));
    SetLine(m_frame, kUiChInfoProfessions, withSuffix(professions));
    Invalidate();
}

// With an extent it measures, without one it places the lines. Both branches must apply the same
// insets, or the size asked for would not fit the layout.
void CCharInfoFrame::Stack(FrameRect r, FrameSize* extent) {
    const float h = FrameGetFontHeight(m_frame);
    if (extent)
        FrameRectInsetTrack(kFrameAlignLeft, &r, kMargin, extent);
    else
        FrameRectInset(kFrameAlignLeft, &r, kMargin);
    for (uint32_t id : kLines) {
        const FrameId line = FrameGetChild(m_frame, id);
        // Hidden lines take neither their height nor the gap, so the lines below move up.
        if (!line || !FrameIsShown(line)) continue;
        // Each shown line has a gap of half the font height above it: at a font height of 16, 8
        // units.
        if (extent)
            FrameRectInsetTrack(kFrameAlignUpper, &r, h / 2.0f, extent);
        else
            FrameRectInset(kFrameAlignUpper, &r, h / 2.0f);
        FramePlaceLimits limits{0, 0, 0, 0, 0, 0, 0};
        FrameRect rect = r;
        if (extent) {
            FramePlaceStack(line, kPlaceFlags, &rect, extent, &limits);
            r = rect;
        } else {
            // The placement works on a copy of the rectangle; r is then cut from the top by the
            // height reported in limits, so the next line starts below this one.
            FramePlace(line, kPlaceFlags, &rect, &limits);
            FrameRectInset(kFrameAlignUpper, &r, limits.resultHeight);
        }
    }
}

void CCharInfoFrame::OnLayout(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (rec) Stack(FrameRect{rec->x1, rec->y1, rec->x2, rec->y2}, nullptr);
}

intptr_t UiChInfoProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgSizeQuery: {
        // The class's own handling runs first and its result is returned, but the size it may have
        // answered is replaced below once an instance exists.
        const intptr_t result = UiCtlInstanceProc<CCharInfoFrame>(msg, wparam, lparam);
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer && msg->instance && *msg->instance) {
            FrameSize extent{0, 0};
            // Stack insets only the left side, so the margin is added to the measured size before
            // the minimums apply: 200 by 100 becomes 215 by 115 and is raised to 256 by 140, while
            // 300 by 180 gives 315 by 195.
            UiCtlInstanceGetHandler<CCharInfoFrame>(msg)->Stack(
                FrameRect{0, 0, q->availableWidth, q->availableHeight}, &extent);
            *q->answer = FrameSize{std::max(extent.w + kMargin, kMinWidth),
                                   std::max(extent.h + kMargin, kMinHeight)};
        }
        return result;
    }
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
    case 75: {
        ED_ASSERT(msg->instance && *msg->instance, kSource, 200);
        // Repeats the assertion's condition so that a message without an instance answers 0 even
        // if execution continues past the assertion.
        if (!msg->instance || !*msg->instance) return 0;
        CCharInfoFrame* p = UiCtlInstanceGetHandler<CCharInfoFrame>(msg);
        switch (msg->code) {
        case 70: return p->m_campaign;
        case 71: return p->m_flags & 1u;
        case 72: return p->m_primary;
        case 73: return p->m_secondary;
        case 74: return (p->m_flags >> 1) & 1u;
        // Only message 75 reaches this default, since the outer cases admit just 70 to 75.
        default: p->Show(reinterpret_cast<const wchar_t*>(wparam)); return 0;
        }
    }
    default: break;
    }
    return UiCtlInstanceProc<CCharInfoFrame>(msg, wparam, lparam);
}
