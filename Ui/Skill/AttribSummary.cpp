// AttribSummary: see AttribSummary.h.
#include "Ui/Skill/AttribSummary.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cwchar>

namespace {

// Fills the summary page: a heading, an optional text line and a group of labelled values from the
// character service's named-values record. The page creates the group, the group creates a list
// with one stat line per type, and a stat line picks its number through AttribStatValue. None of
// them keeps the record: they read it once on creation and again from the notices they subscribe
// to, so a record that arrives later still shows. The page measures and places its children in the
// same order, so its OnLayout and OnSizeQuery have to change together.
const char kSource[] = "AttribSummary";

constexpr uint32_t kTextStyle = 0x300;
constexpr uint32_t kGroupStyle = 0x300;
constexpr uint32_t kGroupPartStyle = 0x4300;
constexpr uint32_t kGroupHeadingTextStyle = 8;
constexpr uint32_t kHeadingNotice549 = 549;
constexpr TextId kTextHeading = 59946, kTextLine = 59947, kTextNoValue = 63456;
constexpr float kGroupLimit = 120.0f;

// The position in kStats is the stat type; `value` is the 1-based place of its number in the
// record's values.
struct StatDef {
    TextId label, tip;
    uint32_t value; // 1-6
};
constexpr StatDef kStats[kAttribStatTypes] = {
    {68595, 68596, 5}, {61663, 63127, 2}, {68598, 68599, 6}, {59949, 63129, 4}, {59950, 63130, 3}, {61664, 63131, 1},
};
// The one type that shows a text instead of the number when its value is 0.
constexpr uint32_t kStatNoValue = 3;

// Only the first `count` entries of `stats` are used; the zeros after them are filler and do not
// mean type 0.
struct GroupDef {
    TextId heading;
    uint32_t count;
    uint32_t stats[4];
};
// The first group lists types 3, 4, 5 and 1 in that order, the second only type 2.
constexpr GroupDef kGroups[2] = {{68597, 4, {3, 4, 5, 1}}, {68600, 1, {2, 0, 0, 0}}};

const CharCliNamedValues* RecordOf(intptr_t wparam) { return reinterpret_cast<const CharCliNamedValues*>(wparam); }

// Hidden children count as absent, so they take up neither room nor a gap in the page.
bool Shown(FrameId f) { return f && FrameIsShown(f); }

} // namespace

// Type 2 has value 6 and so reads values[5]. A type outside the table gives 0, which lets a stat
// line without a valid type call this too.
uint32_t AttribStatValue(const CharCliNamedValues& record, uint32_t type) {
    return type < kAttribStatTypes ? record.values[kStats[type].value - 1] : 0;
}

// ---- The page -------------------------------------------------------------------------------------

void CAttribSummaryPage::OnCreate(intptr_t) {
    FrameCreate(m_frame, kTextStyle, kAttribSummaryChildHeading, &CtlTextMlProc, 0, nullptr);
    // The line starts hidden and appears only once TextLine gets a record with text.
    if (const FrameId line = FrameCreate(m_frame, kTextStyle, kAttribSummaryChildText, &CtlTextMlProc, 0, nullptr))
        FrameShow(line, 0);
    // The creation argument 1 selects the second entry of kGroups, the group with a single stat.
    FrameCreate(m_frame, kGroupStyle, kAttribSummaryChildGroup, &AttribStatGroupProc, 1, nullptr);
    Heading();
    // The record may not exist yet; kUiCharNamedCreated then brings it to TextLine later.
    if (const CharCliNamedValues* r = CharCliGetNamedValues()) TextLine(r);
    for (uint32_t code : {uint32_t(kUiCharNamedCreated), uint32_t(kUiCharNamedName), uint32_t(kUiHeroAdded),
                          uint32_t(kUiCharMapValue), uint32_t(kUiCharMapBits)})
        FrameSubscribe(m_frame, code);
}

// Runs on creation and again on the hero and map notices, encoding the text anew each time. When
// there is no text the heading is hidden and gives up its room.
void CAttribSummaryPage::Heading() {
    const FrameId heading = FrameGetChild(m_frame, kAttribSummaryChildHeading);
    if (!heading) return;
    const wchar_t* text = TextEncode(kTextHeading);
    FrameShow(heading, text ? 1 : 0);
    FrameInvalidateSize(m_frame);
    if (text) CtlTextMlSetText(heading, text);
}

void CAttribSummaryPage::TextLine(const CharCliNamedValues* record) {
    const FrameId line = FrameGetChild(m_frame, kAttribSummaryChildText);
    if (!line || !record) return;
    // A missing text is treated like an empty one, and both hide the line.
    const wchar_t* text = record->text ? record->text : L"";
    if (!text[0]) {
        FrameShow(line, 0);
    } else {
        FrameShow(line, 1);
        CtlTextMlSetText(line, TextEncodeParams(kTextLine, kTextParamStr1, text, kTextParamEnd));
    }
    // Showing or hiding the line changes the page's height, so the size has to be asked for again.
    FrameInvalidateSize(m_frame);
}

intptr_t CAttribSummaryPage::OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiCharNamedCreated:
    // wparam is the record itself here; TextLine ignores a null one.
    case kUiCharNamedName: TextLine(RecordOf(wparam)); return 0;
    case kUiHeroAdded:
    case kUiCharMapBits: Heading(); return 0;
    case kUiCharMapValue:
        // The first word tells which map value changed; only 549 affects the heading.
        if (const auto* w = reinterpret_cast<const uint32_t*>(wparam); w && w[0] == kHeadingNotice549) Heading();
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

// The text line is placed before the heading, each followed by an inset of one font height, and
// the group is placed in what is left of the rectangle.
void CAttribSummaryPage::OnLayout(const FrameLayoutRecord* record) {
    if (!record) return;
    FrameRect r{0, 0, record->clientWidth, record->clientHeight};
    const float font = FrameGetFontHeight(m_frame);
    for (uint32_t id : {kAttribSummaryChildText, kAttribSummaryChildHeading}) {
        const FrameId child = FrameGetChild(m_frame, id);
        if (!Shown(child)) continue;
        FramePlace(child, 304, &r, nullptr);
        FrameRectInset(16, &r, font);
    }
    if (const FrameId group = FrameGetChild(m_frame, kAttribSummaryChildGroup)) {
        // The same limits and placement code are used in OnSizeQuery; if they differed, the group
        // would be measured one way and placed another.
        FramePlaceLimits limit{4, kGroupLimit, 0, 0, 0, 0, 0};
        FramePlace(group, 148, &r, &limit);
    }
}

void CAttribSummaryPage::OnSizeQuery(FrameSizeQuery* query) {
    if (!query || !query->answer) return;
    FrameRect r{0, 0, query->availableWidth, query->availableHeight};
    FrameSize extent{0, 0};
    const float font = FrameGetFontHeight(m_frame);
    for (uint32_t id : {kAttribSummaryChildText, kAttribSummaryChildHeading}) {
        const FrameId child = FrameGetChild(m_frame, id);
        if (!Shown(child)) continue;
        FramePlaceStack(child, 304, &r, &extent, nullptr);
        FrameRectInsetTrack(16, &r, font, &extent);
    }
    FrameSize group{0, 0};
    if (const FrameId g = FrameGetChild(m_frame, kAttribSummaryChildGroup)) {
        // The group is measured on a copy of the rectangle and into its own extent, because its
        // width and height are combined differently below.
        FrameRect gr = r;
        FramePlaceLimits limit{4, kGroupLimit, 0, 0, 0, 0, 0};
        FramePlaceStack(g, 148, &gr, &group, &limit);
    }
    // The width is the larger of the two and the heights add up with one more font height. With an
    // extent of 200 by 60, a font height of 12 and a group of 120 by 40, the answer is 200 by 112.
    query->answer->w = std::max(extent.w, group.w);
    query->answer->h = extent.h + font + group.h;
}

intptr_t AttribSummaryPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAttribSummaryPage>(msg, wparam, lparam);
}

// ---- The stat group ---------------------------------------------------------------------------------

void CAttribStatGroup::OnCreate(intptr_t argument) {
    // The argument is the address of the creation word, not the word itself; without one the first
    // group is used.
    const uint32_t kind = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
    ED_ASSERT(kind < 2, kSource, 20);
    // Keeps the index inside the table even if execution goes on after the assertion: kind 7 would
    // use the second group.
    const GroupDef& g = kGroups[std::min<uint32_t>(kind, 1)];
    if (const FrameId heading = FrameCreate(m_frame, kGroupPartStyle, 0, &CtlTextProc, 0, nullptr)) {
        FrameSetTextStyle(heading, kGroupHeadingTextStyle);
        CtlTextSetText(heading, TextEncode(g.heading));
    }
    // The stat type serves twice, as the id of the row and as the creation argument that
    // CAttribStatLine::OnCreate reads back.
    if (const FrameId list = FrameCreate(m_frame, kGroupPartStyle, 1, &CtlFrameListProc, 0, nullptr))
        for (uint32_t i = 0; i < g.count; ++i) CtlFrameListAddFrame(list, 0, g.stats[i], &AttribStatLineProc, intptr_t(g.stats[i]));
}

void CAttribStatGroup::OnLayout(const FrameLayoutRecord* record) {
    if (!record) return;
    FrameRect r{0, 0, record->clientWidth, record->clientHeight};
    // The heading goes first and the list gets the rest of the rectangle; OnSizeQuery takes them
    // in the same order.
    for (uint32_t id : {0u, 1u})
        if (const FrameId child = FrameGetChild(m_frame, id)) FramePlace(child, 304, &r, nullptr);
}

void CAttribStatGroup::OnSizeQuery(FrameSizeQuery* query) {
    if (!query || !query->answer) return;
    FrameRect r{0, 0, query->availableWidth, query->availableHeight};
    FrameSize extent{0, 0};
    for (uint32_t id : {0u, 1u})
        if (const FrameId child = FrameGetChild(m_frame, id)) FramePlaceStack(child, 274, &r, &extent, nullptr);
    *query->answer = extent;
}

intptr_t AttribStatGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAttribStatGroup>(msg, wparam, lparam);
}

// ---- The stat line ----------------------------------------------------------------------------------

void CAttribStatLine::OnCreate(intptr_t argument) {
    // Without an argument the type is kAttribStatTypes, one past the last. Such a line gets no
    // label and no tooltip, and its value is 0.
    m_type = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : kAttribStatTypes;
    const FrameId line = FrameCreate(m_frame, kTextStyle, 0, &UiStatProc, 0, nullptr);
    if (line && m_type < kAttribStatTypes) {
        FrameSend(line, 70, reinterpret_cast<intptr_t>(TextEncode(kStats[m_type].label)), 0);
        const wchar_t* tip = TextEncode(kStats[m_type].tip);
        // The size is in bytes and includes the closing zero: 10 characters of 2 bytes each give
        // 22.
        FrameSetTooltip(line, kUiTipNarrow, &UiTipTextProc, tip, uint32_t((std::wcslen(tip) + 1) * sizeof(wchar_t)));
        FrameSetTooltipPlacement(line, 12, 3, FramePoint{0, 0});
    }
    // Shows the numbers at once if the record is there; otherwise the notices subscribed to below
    // deliver them.
    if (const CharCliNamedValues* r = CharCliGetNamedValues()) Value(r);
    FrameSubscribe(m_frame, kUiCharNamedCreated);
    FrameSubscribe(m_frame, kUiCharNamedValues);
}

void CAttribStatLine::Value(const CharCliNamedValues* record) {
    const FrameId line = FrameGetChild(m_frame, 0);
    if (!line || !record) return;
    // The number is sent as a signed one, so it is capped below: 0x80000000 is sent as 0x7FFFFFFF
    // instead of turning negative. A 0 is sent as a number too, except for kStatNoValue, which
    // sends the kTextNoValue text.
    const uint32_t v = AttribStatValue(*record, m_type);
    if (v != 0 || m_type != kStatNoValue)
        FrameSend(line, 72, intptr_t(int32_t(std::min<uint32_t>(v, 0x7FFFFFFFu))), 0);
    else FrameSend(line, 71, reinterpret_cast<intptr_t>(TextEncode(kTextNoValue)), 0);
}

intptr_t CAttribStatLine::OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiCharNamedCreated || msg->code == kUiCharNamedValues) {
        // The notice carries the whole record, so the line picks out its own value again whichever
        // value changed.
        Value(RecordOf(wparam));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void CAttribStatLine::OnLayout(const FrameLayoutRecord* record) {
    if (!record) return;
    if (const FrameId line = FrameGetChild(m_frame, 0))
        FrameSetRect(line, FramePoint{0, 0}, FrameSize{record->clientWidth, record->clientHeight});
}

void CAttribStatLine::OnSizeQuery(FrameSizeQuery* query) {
    if (!query || !query->answer) return;
    FrameRect r{0, 0, query->availableWidth, query->availableHeight};
    // Without the child the extent stays at zero, and that is the answer.
    FrameSize extent{0, 0};
    if (const FrameId line = FrameGetChild(m_frame, 0)) FramePlaceStack(line, 20, &r, &extent, nullptr);
    *query->answer = extent;
}

intptr_t AttribStatLineProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAttribStatLine>(msg, wparam, lparam);
}
