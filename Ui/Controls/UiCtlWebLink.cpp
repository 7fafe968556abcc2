// UiCtlWebLink: see UiCtlWebLink.h.
#include "Ui/Controls/UiCtlWebLink.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Url.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frames/FrInputApi.h"
#include "Os/OsStr.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiTip.h"

#include <cstring>

namespace {

// Keeps one web target per frame, builds its URL on demand and opens it when the child button is
// pressed. Attach creates the record and the button and starts on page 4. Messages 70 to 75 check
// and store a new target, and an accepted one refreshes the tooltip. The tooltip and the click use
// the same URL builder, so they agree on the target, and no URL is stored. Detach deletes the
// record.
constexpr const char* kSource = "UiCtlWebLink";
constexpr uint32_t kUrlSize = 256;
constexpr uint32_t kEncyclopediaPage = 20;

// Gives null before attach has stored a record and after detach, so callers test the result.
UiWebLink* Rec(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<UiWebLink*>(*msg->instance) : nullptr; }

// A different kind frees the guild name and clears the target's words.
void SetKind(UiWebLink& link, uint32_t kind) {
    // With the same kind the old words and name stay, and SetTarget overwrites them with the new
    // target.
    if (link.kind == kind) return;
    link.guild = Array<wchar_t>();
    // The fresh array has lost its growth step, so it is set again.
    link.guild.SetStep(128);
    link.word0 = link.word1 = 0;
    link.kind = kind;
}

uint32_t ValueOf(const UiWebLink& link, uint32_t kind) {
    // Guards against reading a number that was stored for another kind.
    ED_ASSERT(link.kind == kind && kind != kUiWebLinkNone, kSource, 100);
    return link.value;
}

void SetTooltip(UiWebLink& link) {
    char url[kUrlSize];
    UiWebLinkBuildUrl(link, url, kUrlSize);
    wchar_t text[kUrlSize];
    UiWebLinkTipText(url, text, kUrlSize);
    const FrameId child = FrameGetChild(link.frame, 0);
    if (!child) return;
    CodedString coded = TextEncodeParams(8, uint32_t{kTextParamStr1}, text, 0u);
    // The size is in bytes and includes the terminator: 10 coded characters make 11 times the size
    // of wchar_t.
    FrameSetTooltip(child, 8192, &UiTipTextProc, coded, uint32_t((StrLenW(coded) + 1) * sizeof(wchar_t)));
}

bool Refuse(const char* what, uint32_t value) {
    LogPrintfA(LogProblem, "UiCtlWebLink: %s %u is out of range; the link keeps its target\n", what, value);
    // The constant false lets a range check log and refuse in one statement.
    return false;
}

// Applies control messages 70 to 75; false when the target was refused.
bool SetTarget(UiWebLink& link, uint32_t code, intptr_t wparam) {
    const uint32_t v = static_cast<uint32_t>(wparam);
    switch (code) {
    case 70:
        // Each check comes before SetKind, because SetKind wipes the old target when the kind
        // changes and a refused message must leave it whole.
        if (v < 1 || v > 51) return Refuse("page", v);
        SetKind(link, kUiWebLinkPage);
        break;
    case 71:
        if (v >= 1440) return Refuse("quest", v);
        SetKind(link, kUiWebLinkQuest);
        break;
    case 72: {
        const auto* name = reinterpret_cast<const wchar_t*>(wparam);
        if (!name || !name[0]) {
            LogPrintfA(LogProblem, "UiCtlWebLink: an empty guild name; the link keeps its target\n");
            return false;
        }
        SetKind(link, kUiWebLinkGuild);
        const uint32_t n = StrLenW(name);
        // Room for the terminator, which the copy below includes: a name of 3 characters takes 4
        // elements. This case returns early because a guild has no number to store at the end.
        link.guild.Grow(n + 1, n + 1);
        std::memcpy(link.guild.Data(), name, (n + 1) * sizeof(wchar_t));
        return true;
    }
    case 73: {
        const auto* m = reinterpret_cast<const UiWebLinkMap*>(wparam);
        ED_ASSERT(m != nullptr, kSource, 110);
        if (!m) return false;
        if (m->map > 876) return Refuse("map", m->map);
        if (m->mission > 1) return Refuse("mission flag", m->mission);
        SetKind(link, kUiWebLinkMap);
        link.value = m->map;
        link.second = m->mission;
        return true;
    }
    case 74:
        // This limit is inclusive, so 3421 is accepted, whereas the quest check refuses 1440
        // itself.
        if (v > 3421) return Refuse("skill", v);
        SetKind(link, kUiWebLinkSkill);
        break;
    case 75:
        if (v > 10) return Refuse("profession", v);
        SetKind(link, kUiWebLinkProfessionSkills);
        break;
    default: return false;
    }
    link.value = v;
    return true;
}

} // namespace

void UiWebLinkEscapeGuild(const wchar_t* name, Array<char>* out) {
    ED_ASSERT(name && out, kSource, 120);
    const uint32_t n = StrLenW(name);
    Array<wchar_t> joined(n + 1);
    // Running up to and including n copies the terminator too. "My Guild" becomes "My_Guild"
    // before it is encoded.
    for (uint32_t i = 0; i <= n; ++i) joined[i] = name[i] == L' ' ? L'_' : name[i];
    const uint32_t utf8Size = StrUtf8Size(joined.Data());
    // At least one byte is needed, since the next line writes a terminator even when the size came
    // back as 0.
    Array<char> utf8(utf8Size ? utf8Size : 1);
    utf8[0] = 0;
    StrUtf8Encode(utf8.Data(), joined.Data(), utf8.Count());
    // Measured on the UTF-8 form, not on the wide name, because one wide character can take
    // several bytes.
    const uint32_t escapedSize = UrlEncodeSize(utf8.Data());
    *out = Array<char>(escapedSize);
    UrlEncode(out->Data(), utf8.Data(), escapedSize);
}

void UiWebLinkBuildUrl(const UiWebLink& link, char* buffer, uint32_t size) {
    ED_ASSERT(buffer && size, kSource, 130);
    if (!buffer || !size) return;
    // Emptied first so that the unknown-kind path leaves an empty string, which the click handler
    // tests for.
    buffer[0] = 0;
    // A page is addressed by its own number; the other kinds become a text parameter of the
    // encyclopedia page.
    if (link.kind == kUiWebLinkPage) {
        UrlBuild(ValueOf(link, kUiWebLinkPage), size, buffer);
    } else {
        char text[kUrlSize] = {};
        switch (link.kind) {
        case kUiWebLinkQuest: StrPrintfA(text, kUrlSize, "Game_link:Quest_%u", ValueOf(link, kUiWebLinkQuest)); break;
        case kUiWebLinkGuild: {
            Array<char> escaped;
            UiWebLinkEscapeGuild(link.guild.Count() ? link.guild.Data() : L"", &escaped);
            StrPrintfA(text, kUrlSize, "Guild:%s", escaped.Data());
            break;
        }
        case kUiWebLinkMap: {
            const uint32_t map = ValueOf(link, kUiWebLinkMap);
            // Map 55 with second at 0 gives Game_link:Outpost_55. With second set it gives
            // Game_link:Explorable_55 when the mission row has type 2, and Game_link:Mission_55
            // otherwise, also when there is no row.
            const char* form = "Game_link:Outpost_%u";
            if (link.second) {
                const ConstMissionRow* row = ConstMissionGet(map);
                form = row && row->type == 2 ? "Game_link:Explorable_%u" : "Game_link:Mission_%u";
            }
            StrPrintfA(text, kUrlSize, form, map);
            break;
        }
        case kUiWebLinkSkill: StrPrintfA(text, kUrlSize, "Game_link:Skill_%u", ValueOf(link, kUiWebLinkSkill)); break;
        case kUiWebLinkProfessionSkills:
            StrPrintfA(text, kUrlSize, "Game_link:Skills_for_profession_%u",
                       ValueOf(link, kUiWebLinkProfessionSkills));
            break;
        default: ED_ASSERT(false, kSource, 131); return;
        }
        UrlBuildParam(kEncyclopediaPage, text, size, buffer);
    }
    ED_ASSERT(buffer[0] != 0, kSource, 132);
}

void UiWebLinkTipText(const char* url, wchar_t* out, uint32_t size) {
    ED_ASSERT(url && out && size, kSource, 140);
    if (!url || !out || !size) return;
    // The scheme prefix: "http://", and "https://" as the links are built here.
    const char* rest = url;
    if (StrCompareIA(rest, "http://", 7) == 0) rest += 7;
    else if (StrCompareIA(rest, "https://", 8) == 0) rest += 8;
    char text[kUrlSize];
    StrCopyA(text, rest, kUrlSize);
    if (UiIsWikiUrl(text)) {
        if (char* slash = std::strchr(text, '/')) *slash = 0;
    }
    OsStrFromAnsi(out, text, size);
}

intptr_t UiWebLinkProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Null during attach, which is why that case assigns the pointer again.
    UiWebLink* link = Rec(msg);
    switch (msg->code) {
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 200);
        if (!msg->instance) break;
        link = new UiWebLink{};
        link->frame = msg->frame;
        link->valid = 1;
        link->kind = kUiWebLinkNone;
        link->guild.SetStep(128);
        *msg->instance = reinterpret_cast<uintptr_t>(link);
        // The button must exist before SetTooltip runs, as the tooltip is attached to child 0.
        FrameCreate(msg->frame, 0x300, 0, &CtlTextBtnProc, reinterpret_cast<intptr_t>(TextEncode(3)), nullptr);
        SetKind(*link, kUiWebLinkPage);
        // Written after SetKind, which clears the target's words on a change of kind.
        link->value = 4;
        SetTooltip(*link);
        FrameSubscribe(msg->frame, kFrameMsgLanguage);
        break;
    }
    case kFrameMsgDetach:
        ED_ASSERT(link != nullptr, kSource, 210);
        delete link;
        // Clearing the word makes Rec return null for any message that arrives after the record is
        // deleted.
        if (msg->instance) *msg->instance = 0;
        break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!link || !n || n->childId != 0) break;
        // Code 6 opens the link here and is not passed on, while code 8 goes to the parent as
        // notification 7 with its first argument kept.
        if (n->code == 6) {
            char url[kUrlSize];
            UiWebLinkBuildUrl(*link, url, kUrlSize);
            if (url[0]) UiUrlOpen(url);
            return 0;
        }
        if (n->code == 8) {
            FrameNotify(msg->frame, 7, n->wparam, 0);
            return 0;
        }
        break;
    }
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        const FrameId child = FrameGetChild(msg->frame, 0);
        if (l && child) {
            FrameRect r{0, 0, l->clientWidth, l->clientHeight};
            FramePlace(child, kFrameAlignLeft | kFrameFillHeight | kFrameConsumeWidth, &r, nullptr);
        }
        break;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const FrameId child = FrameGetChild(msg->frame, 0);
        if (q && q->answer && child) {
            *q->answer = FrameCalcSize(child, FrameSize{q->availableWidth, q->availableHeight});
            // The tall style adds 8 units to the button's own height, so 20 becomes 28, and layout
            // lets the button fill it.
            if (FrameStyleTest(msg->frame, kUiWebLinkStyleTall)) q->answer->h += 8;
            return 0;
        }
        break;
    }
    case kFrameMsgLanguage:
        // The target stays as it is; only the tooltip text is made again.
        if (link) SetTooltip(*link);
        break;
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
    case 75:
        ED_ASSERT(link != nullptr, kSource, 220);
        // A refused target skips the refresh, so the tooltip keeps matching the target still held.
        if (link && SetTarget(*link, msg->code, wparam)) SetTooltip(*link);
        return 0;
    case 76: {
        auto* out = reinterpret_cast<Array<wchar_t>*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 230);
        if (!out) return 0;
        const FrameId child = FrameGetChild(msg->frame, 0);
        const uint32_t length = child ? CtlGet74(child) : 0;
        out->Grow(length + 1, length + 1);
        // Terminated before the read, so a missing button or an empty text still hands back a
        // valid empty string.
        out->Data()[0] = 0;
        if (length) CtlTextBtnGetText(child, out->Data(), length + 1);
        return 0;
    }
    case 77: {
        auto* out = reinterpret_cast<uint32_t*>(wparam);
        ED_ASSERT(out != nullptr, kSource, 240);
        if (out) *out = 1;
        return 0;
    }
    case 78:
        if (const FrameId child = FrameGetChild(msg->frame, 0))
            CtlTextBtnSetText(child, reinterpret_cast<const wchar_t*>(wparam));
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
