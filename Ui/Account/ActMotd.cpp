// ActMotd: see ActMotd.h.
#include "Ui/Account/ActMotd.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/Token.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Os/OsTime.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActTest.h"
#include "Ui/Controls/UiCtlBtnExpand.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"

#include <cstring>
#include <string>

namespace {

// The only posted event code CMotdPanel::OnEvent66 acts on; it ends the wait for the territory.
constexpr uint32_t kEventTerritory = 10;
constexpr uint32_t kPanelTexture = 192406;
constexpr float kFade = 0.25f;
// CMotdEntry measures its texts at this fixed width in both OnLayout and OnSizeQuery. The two must
// use the same value, or the wrapped heights in the answer would differ from those laid out.
constexpr float kMeasureWidth = 310.0f;
constexpr uint32_t kLanguageTraditionalChinese = 6;
constexpr uint32_t kLinkChars = 256;

// ---- Flag tokens ----

const TokenEntry kFlagTokens[] = {
    {L"LangEnglish", 0x1},        {L"LangKorean", 0x2},      {L"LangFrench", 0x4},     {L"LangGerman", 0x8},
    {L"LangItalian", 0x10},       {L"LangSpanish", 0x20},    {L"LangCHT", 0x40},       {L"LangCHS", 0x80},
    {L"LangJPN", 0x100},          {L"LangPolish", 0x200},    {L"LangRussian", 0x400},  {L"LocAmerica", 0x10000},
    {L"LocKorea", 0x20000},       {L"LocEurope", 0x40000},   {L"LocCHT", 0x80000},     {L"LocJPN", 0x100000},
    {L"LocCHS", 0x200000},        {L"LocCHN", 0x400000},
};

// The table is filled from kFlagTokens on the first call and kept for the life of the process, so
// parsing many sections costs one Init.
const TokenTable& FlagTable() {
    static const TokenTable table = [] {
        TokenTable t;
        t.Init(uint32_t(sizeof kFlagTokens / sizeof kFlagTokens[0]), kFlagTokens);
        return t;
    }();
    return table;
}

// The terminator does not count as blank, so the skipping loop in ActMotdParseFlags stops at the
// end of the text.
bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// ---- Calendar and rotations ----

struct CalendarEntry {
    uint8_t startMonth, startDay, startHour;
    uint8_t endMonth, endDay, endHour;
    // Added to today's year to get the year of the end: 1 for a span that runs past New Year,
    // otherwise 0.
    uint8_t endNextYear;
    uint32_t header, body;
};
// The span over New Year needs two rows with the same texts, because ActMotdCalendar takes each
// start in the current year. The row from 12 December serves until 31 December; in January its
// start lies eleven months ahead, and the row from 1 January takes over. Row order is display
// order.
const CalendarEntry kCalendar[kMotdCalendarCount] = {
    {1, 24, 20, 2, 7, 20, 0, 99835, 99836},   {6, 20, 19, 7, 4, 19, 0, 99845, 99846},
    {10, 11, 19, 11, 2, 20, 0, 99855, 99856}, {12, 12, 20, 1, 2, 20, 1, 99859, 99860},
    {1, 1, 0, 1, 2, 20, 0, 99859, 99860},     {3, 7, 19, 3, 21, 19, 0, 99837, 99838},
    {4, 1, 7, 4, 2, 7, 0, 99839, 99840},      {4, 3, 19, 4, 17, 19, 0, 99841, 99842},
    {4, 15, 19, 5, 6, 19, 0, 99843, 99844},   {7, 17, 19, 7, 31, 19, 0, 99847, 99848},
    {8, 18, 19, 9, 1, 19, 0, 99849, 99850},   {9, 6, 19, 9, 20, 19, 0, 99851, 99852},
    {10, 1, 7, 11, 1, 8, 0, 99853, 99854},    {11, 14, 20, 11, 28, 20, 0, 99857, 99858},
};

struct RotationText {
    uint32_t value, header, body;
};
// ActMotdRotation searches these rows by value, so their order is free. A value without a row
// gives no entry for that rotation.
const RotationText kTextsA[] = {
    {24, 100075, 100076},  {12, 100069, 100070},  {25, 100073, 100074},  {23, 100081, 100082},
    {128, 100085, 100086}, {129, 100079, 100080}, {130, 100071, 100072}, {131, 100077, 100078},
    {132, 100083, 100084},
};
const RotationText kTextsB[] = {
    {28, 100057, 100058}, {9, 100065, 100066}, {14, 100063, 100064},
    {92, 100067, 100068}, {6, 100059, 100060}, {30, 100061, 100062},
};
// Null selects TimeGetFileTime. Only Now reads it, so a replaced clock shows its effect at the
// next Build, not in a list already built.
uint64_t (*s_clock)() = nullptr;

uint64_t Now() { return s_clock ? s_clock() : TimeGetFileTime(); }

// Gives 0 when the date cannot be converted. As an end time, 0 is never later than now, so such a
// calendar row stays out.
uint32_t SecondsAt(uint32_t year, uint32_t month, uint32_t day, uint32_t hour) {
    const OsDate date{year, month, day, 0, hour, 0, 0};
    const uint64_t fileTime = OsTimeFromDate(&date);
    return fileTime ? TimeFileTimeToSeconds(fileTime) : 0;
}

// ---- Panel helpers ----

struct PostedEvent {
    uint32_t code;
    uint32_t word;
    uint32_t size;
    const void* data;
};

FrameId ListOf(FrameId panel) {
    const FrameId view = FrameGetChild(panel, kMotdChildList);
    return view ? CtlViewGetContent(view) : 0;
}

// Adds one entry at the end of the list. *next is both the child id of the new row and the running
// count, shared by all sources, so ids stay consecutive and only the very first row, from
// whichever source, is created expanded.
void AddRow(FrameId list, uint32_t* next, const wchar_t* header, const wchar_t* body, uint32_t headerText,
            uint32_t bodyText) {
    // The record lives on the stack and is gone after this call; CMotdEntry::OnCreate takes what
    // it needs from it during creation and keeps no pointer to it.
    const ActMotdEntryRecord record{header, body, headerText, bodyText, *next == 0 ? 1u : 0u};
    CtlFrameListAddFrame(list, 0, *next, &ActMotdEntryProc, reinterpret_cast<intptr_t>(&record));
    ++*next;
}

// The entries of the announcements file that apply to the mask.
void AddFileRows(FrameId list, uint32_t* next, uint32_t mask) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kMotdFile, name);
    const HProfile profile = ProfileCreate();
    // A missing or unreadable profile adds no rows and is no error for Build, which goes on with
    // the calendar and the rotations.
    if (profile == HProfile::None) return;
    if (!ProfileLoadFile(profile, name)) {
        HandleClose(profile);
        return;
    }
    const HProfSectionEnum sections = ProfileEnumSections(profile);
    if (sections != HProfSectionEnum::None) {
        while (const wchar_t* section = ProfileNextSection(sections)) {
            if (StrCompareIW(section, L"ChatFilter") == 0) continue;
            uint32_t exact = 0, partial = 0;
            wchar_t unknown[kMotdTokenMost + 1];
            // "exact" is parsed first and "partial" only if that succeeds, so unknown holds the
            // token that failed. One bad token drops its own section and the loop goes on. Absent
            // keys read as empty text and give 0 bits, so a section with neither key applies to
            // every mask.
            if (!ActMotdParseFlags(ProfileGetString(profile, section, L"exact", L"", 0), &exact, unknown) ||
                !ActMotdParseFlags(ProfileGetString(profile, section, L"partial", L"", 0), &partial, unknown)) {
                LogPrintfW(LogProblem, L"Unknown flag token '%s' in MotD file", unknown);
                continue;
            }
            // Example with mask 0x40001 (LangEnglish, LocEurope): exact 0x1 passes because all its
            // bits are present, and partial 0x50000 (LocAmerica, LocEurope) passes because 0x40000
            // is shared. Exact 0x50000 would fail, as 0x10000 is missing.
            if (!ActMotdPasses(mask, exact, partial)) continue;
            // Read whole: a value list would split the texts at their commas.
            AddRow(list, next, ProfileGetWhole(profile, section, L"header", L""),
                   ProfileGetWhole(profile, section, L"text", L""), kMotdNoText, kMotdNoText);
        }
        HandleClose(sections);
    }
    // Closed only after the last AddRow, since the header and text pointers handed to it come from
    // the profile.
    HandleClose(profile);
}

} // namespace

// Language bits fill the low half and territory bits the high half, matching kFlagTokens. Language
// 6 with territory 2 gives 0x40 | 0x40000 = 0x40040. The limits of 16 keep a language bit out of
// the territory half and keep the territory shift within 32 bits.
uint32_t ActMotdMask(uint32_t language, int32_t territory) {
    if (territory < 0) territory = 0;
    const uint32_t lang = language < 16 ? 1u << language : 0;
    const uint32_t loc = territory < 16 ? 0x10000u << territory : 0;
    return lang | loc;
}

// Collects the bits of all tokens with OR: LangEnglish "LocEurope" gives 0x1 | 0x40000 = 0x40001.
// Null text counts as empty and succeeds with 0 bits. On failure *bits keeps the tokens read
// before the bad one, so callers must look at the result first.
bool ActMotdParseFlags(const wchar_t* text, uint32_t* bits, wchar_t unknown[kMotdTokenMost + 1]) {
    *bits = 0;
    unknown[0] = 0;
    const wchar_t* p = text ? text : L"";
    for (;;) {
        while (Blank(*p)) ++p;
        if (!*p) return true;
        // One token: up to the next blank, or the closing quote of a quoted one.
        const bool quoted = *p == L'"';
        // Inside quotes blanks belong to the token, which runs to the closing quote or, if there
        // is none, to the end of the text.
        if (quoted) ++p;
        const wchar_t* start = p;
        while (*p && (quoted ? *p != L'"' : !Blank(*p))) ++p;
        const size_t length = size_t(p - start);
        if (quoted && *p == L'"') ++p;
        wchar_t token[kMotdTokenMost + 1];
        // The copy is cut to what the buffer holds with its terminator, while length keeps the
        // real size for the test below.
        const size_t kept = length < size_t(kMotdTokenMost) ? length : size_t(kMotdTokenMost);
        std::memcpy(token, start, kept * sizeof(wchar_t));
        token[kept] = 0;
        int32_t id = -1;
        // An overlong token is refused before the lookup, so its cut form is never searched for;
        // the cut form serves only as the reported token.
        if (length > size_t(kMotdTokenMost) || !FlagTable().Find(token, &id)) {
            std::memcpy(unknown, token, (kept + 1) * sizeof(wchar_t));
            return false;
        }
        *bits |= uint32_t(id);
    }
}

// Spans may overlap and each one that applies is returned: on 16 April both the row from 3 April
// and the row from 15 April match, giving 2. No bound check is needed, as out has room for every
// row of kCalendar.
uint32_t ActMotdCalendar(uint64_t fileTime, ActMotdTexts out[kMotdCalendarCount]) {
    OsDate today{};
    OsTimeToDate(&today, fileTime);
    const uint32_t now = TimeFileTimeToSeconds(fileTime);
    uint32_t count = 0;
    for (const CalendarEntry& e : kCalendar) {
        const uint32_t start = SecondsAt(today.year, e.startMonth, e.startDay, e.startHour);
        const uint32_t end = SecondsAt(today.year + e.endNextYear, e.endMonth, e.endDay, e.endHour);
        if (start < now && now < end) out[count++] = ActMotdTexts{e.header, e.body};
    }
    return count;
}

// Any rotation other than kMotdRotationA counts as the second. ActMotdRotation picks its table by
// the same test, and the two must agree or values would be looked up in the wrong table.
uint32_t ActMotdRotationValue(uint32_t rotation, uint32_t minutes) {
    return rotation == kMotdRotationA ? ConstRotationGetFirst(minutes) : ConstRotationGetSecond(minutes);
}

bool ActMotdRotation(uint32_t rotation, uint32_t minutes, ActMotdTexts* out) {
    const uint32_t value = ActMotdRotationValue(rotation, minutes);
    const RotationText* table = rotation == kMotdRotationA ? kTextsA : kTextsB;
    const uint32_t count = rotation == kMotdRotationA ? uint32_t(sizeof kTextsA / sizeof kTextsA[0])
                                                      : uint32_t(sizeof kTextsB / sizeof kTextsB[0]);
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].value == value) {
            *out = ActMotdTexts{table[i].header, table[i].body};
            return true;
        }
    // *out is left untouched here, so it may be read only after a true result.
    return false;
}

void ActMotdSetClock(uint64_t (*fileTime)()) { s_clock = fileTime; }

// ---- The panel ----

void CMotdPanel::OnCreate(intptr_t) {
    const FrameId panel = m_frame;
    if (const FrameId title = FrameCreate(panel, 0, kMotdChildAnnounce, &CtlTextProc,
                                          reinterpret_cast<intptr_t>(TextEncode(33250)), L"Announce"))
        FrameSetTextStyle(title, 8);
    // Only a starting content: Build replaces it with a frame list once the territory is known.
    const CtlFrameDef content{0, &CtlTextMlProc, 0};
    FrameCreate(panel, 0x20000, kMotdChildList, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), L"List");
    // Starts invisible, so nothing shows until a Build that finds rows fades the panel in.
    FrameSetAlpha(panel, 0);
    FrameSubscribe(panel, kFrameMsgLanguage);
    Build();
    // Build may run long chains of frame calls, so the panel is checked again before the form is
    // applied, using the local copy of the id rather than the object's field.
    if (FrameIsValid(panel)) FrameSetForm(panel, L"Motd");
}

void CMotdPanel::OnDestroy() {
    FrameUnsubscribe(m_frame, kFrameMsgLanguage);
    // The notice subscription exists only while m_waiting is set; the flag and the subscription
    // must change together.
    if (m_waiting) FrameUnsubscribe(m_frame, kFrameMsgUiNotice);
    m_waiting = false;
}

// Refills the whole list and may be called again at any time: on creation, a language change, the
// rebuild message or the awaited event. It fades out first, and every early return leaves the
// panel that way.
void CMotdPanel::Build() {
    const FrameId panel = m_frame;
    FrameFadeAlpha(panel, 0, 1, 0, kFade);
    uint32_t territory = 0;
    // Without a territory the mask cannot be made, so the build stops and OnEvent66 resumes it.
    // The m_waiting test keeps a second Build during the wait from subscribing twice.
    if (ActCallServerGreeting(&territory) == -1) {
        if (!m_waiting) FrameSubscribe(panel, kFrameMsgUiNotice);
        m_waiting = true;
        return;
    }
    const FrameId view = FrameGetChild(panel, kMotdChildList);
    if (!view) return;
    // The transfer ends before its event asks for this build: a build that sees it ended has read
    // the file it brought.
    m_state = ActMotdPanelState{0, 0, ActCallAnnouncementsState() == 0 ? 1u : 0u};
    const CtlFrameDef list{0, &CtlFrameListProc, 0};
    // Each build installs a new list, which is why the child ids can start again at 0.
    CtlViewSetContent(view, &list);
    const FrameId rows = ListOf(panel);
    if (!rows) return;
    uint32_t next = 0;
    AddFileRows(rows, &next, ActMotdMask(TextGetLanguage(), int32_t(territory)));
    // Taken before the other sources add theirs. With two file rows, one calendar row and one
    // rotation row, fileRows is 2 and rows ends at 4.
    m_state.fileRows = next;
    const uint64_t now = Now();
    ActMotdTexts texts[kMotdCalendarCount];
    const uint32_t seasonal = ActMotdCalendar(now, texts);
    // The "..." literals are placeholders: the entry shows them only when the text id is
    // kMotdNoText.
    for (uint32_t i = 0; i < seasonal; ++i) AddRow(rows, &next, L"...", L"...", texts[i].header, texts[i].body);
    const uint32_t minutes = uint32_t(TimeFileTimeToSeconds(now) / 60);
    for (uint32_t rotation : {uint32_t(kMotdRotationA), uint32_t(kMotdRotationB)}) {
        ActMotdTexts weekly;
        if (ActMotdRotation(rotation, minutes, &weekly)) AddRow(rows, &next, L"...", L"...", weekly.header, weekly.body);
    }
    m_state.rows = next;
    if (next == 0) return;
    FrameFadeAlpha(panel, 0, 0, 1, kFade);
}

void CMotdPanel::OnLanguage(intptr_t) { Build(); }

void CMotdPanel::OnEvent66(intptr_t argument) {
    const auto* ev = reinterpret_cast<const PostedEvent*>(argument);
    if (!m_waiting || !ev || ev->code != kEventTerritory) return;
    // Unsubscribing and clearing the flag come before Build, so that a Build that still finds no
    // territory can subscribe and wait again.
    FrameUnsubscribe(m_frame, kFrameMsgUiNotice);
    m_waiting = false;
    Build();
}

void CMotdPanel::OnDraw(intptr_t argument) {
    const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
    if (!d || !(d->layerMask & 0x1)) return;
    const uint32_t size[2] = {128, 128};
    const FrameTextureArgs args{0, 0, 128, 128, 7, 26};
    FrameAddNineSliceThirds(m_frame, d->frame, UiFileName(kPanelTexture), size, &args, 0, nullptr);
}

void CMotdPanel::OnNonClientMargins(FrameMargins* margins) {
    if (margins) *margins = FrameMargins{16, 16, 16, 16};
}

void CMotdPanel::OnLayout(intptr_t argument) {
    // The title along the top, the list below it (the form, when one exists, places them again).
    const auto* l = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!l) return;
    const float title = 24.0f;
    if (const FrameId t = FrameGetChild(m_frame, kMotdChildAnnounce))
        FrameSetRect(t, FramePoint{0, l->clientHeight - title}, FrameSize{l->clientWidth, title});
    if (const FrameId v = FrameGetChild(m_frame, kMotdChildList)) {
        // Leaves a gap of 4 below the title. In a client 300 high the title starts at y 276 and
        // the list fills 0 to 272; a client lower than 28 gives the list height 0 instead of a
        // negative one.
        const float h = l->clientHeight - title - 4.0f;
        FrameSetRect(v, FramePoint{0, 0}, FrameSize{l->clientWidth, h > 0 ? h : 0});
    }
}

intptr_t ActMotdPanelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    default: break;
    }
    // The panel's own messages are answered here and do not reach UiCtlInstanceProc.
    if (msg->code == kMotdPanelMsgRebuild) {
        UiCtlInstanceGetHandler<CMotdPanel>(msg)->Build();
        return 0;
    }
    if (msg->code == kMotdPanelMsgState) {
        if (auto* out = reinterpret_cast<ActMotdPanelState*>(lparam)) *out = UiCtlInstanceGetHandler<CMotdPanel>(msg)->m_state;
        return 0;
    }
    return UiCtlInstanceProc<CMotdPanel>(msg, wparam, lparam);
}

// ---- One entry ----

void CMotdEntry::OnCreate(intptr_t argument) {
    const FrameId entry = m_frame;
    // The argument points to the creation value, which is itself the record's address, hence the
    // double step. Without a record the entry stays without children, and the other methods cope
    // with their absence.
    const auto* record = argument ? reinterpret_cast<const ActMotdEntryRecord*>(*reinterpret_cast<const intptr_t*>(argument))
                                  : nullptr;
    if (!record) return;
    // A literal is wrapped as a string parameter of a coded text, because the text controls take
    // coded text; a null literal becomes an empty string.
    auto coded = [](const wchar_t* literal, uint32_t id) {
        return id == kMotdNoText ? TextEncodeParams(8, kTextParamStr1, literal ? literal : L"", 0u) : TextEncode(id);
    };
    // Kept in a variable because CtlTextMlProc is given the address of the text pointer, unlike
    // the panel's title, where CtlTextProc gets the pointer itself.
    const wchar_t* headerText = coded(record->header, record->headerText);
    const FrameId header = FrameCreate(entry, 0x300, kMotdEntryChildHeader, &CtlTextMlProc,
                                       reinterpret_cast<intptr_t>(&headerText), nullptr);
    if (header) {
        const bool traditional = TextGetLanguage() == kLanguageTraditionalChinese;
        FrameSetTextStyle(header, traditional ? 1 : 7);
        const Color32 colour = traditional ? 0xFFFFFFFFu : 0xFFF0F0F0u;
        FrameSend(header, 77, reinterpret_cast<intptr_t>(&colour), 0);
        FrameSend(header, 79, 0x110, 0);
        FrameSetStdCursor(header, 1);
    }
    const wchar_t* bodyText = coded(record->body, record->bodyText);
    if (const FrameId body = FrameCreate(entry, 0x301, kMotdEntryChildBody, &CtlTextMlProc,
                                         reinterpret_cast<intptr_t>(&bodyText), nullptr))
        FrameShow(body, 0);
    if (const FrameId expand = FrameCreate(entry, 0, kMotdEntryChildExpand, &UiCtlBtnExpandProc, 0, nullptr))
        FrameSetStdCursor(expand, 1);
    // Must come last: Toggle looks up the body and the button to update them, so both have to
    // exist.
    if (record->first) Toggle();
}

void CMotdEntry::Toggle() {
    m_expanded = m_expanded ? 0 : 1;
    if (const FrameId body = FrameGetChild(m_frame, kMotdEntryChildBody)) FrameShow(body, m_expanded);
    // The entry's height depends on m_expanded, so its size has to be asked for again after each
    // change.
    FrameInvalidateSize(m_frame);
    if (const FrameId expand = FrameGetChild(m_frame, kMotdEntryChildExpand)) FrameSend(expand, 71, m_expanded, 0);
}

void CMotdEntry::OnChildNotify(intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    const bool toggle = (n->childId == kMotdEntryChildExpand && n->code == kFrameNotifyMouseDown) ||
                        (n->childId == kMotdEntryChildHeader && (n->code == kFrameNotifyMouseDown || n->code == 7));
    if (toggle) {
        UiSoundPlay(UiFileName(kMotdSound), false);
        Toggle();
        return;
    }
    if (n->childId != kMotdEntryChildBody || n->code != 7) return;
    // A link of the body: its text is the address. Only web addresses are opened.
    wchar_t url[kLinkChars] = {};
    const CtlTextMlLinkQuery query{uint32_t(n->wparam), kLinkChars};
    FrameSend(n->sender, 71, reinterpret_cast<intptr_t>(&query), reinterpret_cast<intptr_t>(url));
    // Guarantees a terminated string whatever the control wrote, before the test and the call
    // below read it.
    url[kLinkChars - 1] = 0;
    if (!url[0]) {
        LogPrintfA(LogProblem, "ActMotd: a link without an address was not opened\n");
        return;
    }
    UiUrlOpenW(url);
}

void CMotdEntry::OnLayout(intptr_t argument) {
    const auto* l = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!l || l->clientWidth == 0 || l->clientHeight == 0) return;
    const FrameId header = FrameGetChild(m_frame, kMotdEntryChildHeader);
    const FrameId body = FrameGetChild(m_frame, kMotdEntryChildBody);
    const FrameSize hs = header ? FrameCalcSize(header, FrameSize{kMeasureWidth, 0}) : FrameSize{0, 0};
    const FrameSize bs = body ? FrameCalcSize(body, FrameSize{kMeasureWidth, 0}) : FrameSize{0, 0};
    // y grows upward, so the body sits at the bottom and the header above it. With a header 20
    // high and a body 100 high, the header is at y 10 when collapsed and at 10 + 100 + 10 = 120
    // when expanded.
    float headerY = 10;
    if (m_expanded) {
        if (body) FrameSetRect(body, FramePoint{20, 10}, bs);
        headerY = 10 + bs.h + 10;
    }
    if (header) FrameSetRect(header, FramePoint{20, headerY}, hs);
    // The button beside the header's first line.
    if (const FrameId expand = FrameGetChild(m_frame, kMotdEntryChildExpand))
        FrameSetRect(expand, FramePoint{0, headerY + hs.h - 16 + 3}, FrameSize{16, 16});
}

void CMotdEntry::OnSizeQuery(intptr_t argument) {
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
    if (!q || !q->answer) return;
    const FrameId header = FrameGetChild(m_frame, kMotdEntryChildHeader);
    const FrameId body = FrameGetChild(m_frame, kMotdEntryChildBody);
    const FrameSize hs = header ? FrameCalcSize(header, FrameSize{kMeasureWidth, 0}) : FrameSize{0, 0};
    // Must match OnLayout: margins of 10 above and below, plus the body and a gap of 10 when
    // expanded. A header of 20 and a body of 100 give 40 collapsed and 150 expanded, which leaves
    // 10 above the header in both cases.
    float height = hs.h + 20;
    if (m_expanded && body) height += FrameCalcSize(body, FrameSize{kMeasureWidth, 0}).h + 10;
    *q->answer = FrameSize{hs.w, height};
}

intptr_t ActMotdEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kMotdEntryMsgExpanded:
        if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = UiCtlInstanceGetHandler<CMotdEntry>(msg)->m_expanded;
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<CMotdEntry>(msg, wparam, lparam);
}
