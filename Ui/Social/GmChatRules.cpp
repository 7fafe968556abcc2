// GmChatRules: the chat window's rules as plain functions (see GmChat.h).
#include "Ui/Social/GmChat.h"

#include "Base/rtl/Str.h"
#include "Base/rtl/Token.h"
#include "Base/rtl/Url.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmChatFilter.h"
#include "Ui/Social/GmSocialTest.h"

#include <cstring>
#include <cwchar>

namespace {

// Answers the chat window's questions from its state: which tabs are usable, which colour a text
// gets, what line a typed text becomes and which slash command it names. A tab number indexes
// kTabs for its channel and lead character, and the colour tables are indexed by channel, not by
// tab. GmChatBuildLine puts the lead in front of the text, and GmChatLineHasContent counts on it
// by skipping the first character. Nothing is kept between calls except the command table, which
// is built on first use.
struct TabInfo {
    uint32_t channel;
    wchar_t prefix;
};
constexpr TabInfo kTabs[kGmChatTabCount] = {{3, L'!'}, {0, L'%'}, {9, L'@'}, {11, L'#'}, {12, L'$'}, {14, L'"'}};

constexpr uint32_t kDefaultColor = 0xFFCCCCCCu;
constexpr uint32_t kChannels = 15;
constexpr uint32_t kColors[kChannels] = {
    0xFFE0E0E0u, 0xFFE0E0E0u, 0xFFC0D0FFu, 0xFFFFFFFFu, 0xFFB0B0B0u, 0xFF50FFDFu, 0xFFFFFFFFu, 0xFFCCCCCCu,
    0xFF50FFDFu, 0xFFE0E0E0u, 0xFF80FF80u, 0xFFE0E0E0u, 0xFFFFC4C0u, 0xFFFF9020u, 0xFFE0E0E0u,
};
// 0: the channel's text colour.
constexpr uint32_t kLinkColors[kChannels] = {
    0xFFFFC060u, 0xFF60A0FFu, 0,           0xFFFFFF80u, 0xFFCCCCCCu, 0xFF50FFDFu, 0,           0xFFCCCCCCu,
    0xFFCCCCCCu, 0xFF00FF60u, 0,           0xFF80C0FFu, 0xFFFFC0C4u, 0,           0xFF80C0FFu,
};

constexpr uint32_t kWikiPage = 20;
constexpr uint32_t kUrlChars = 256;

bool IsSpace(wchar_t c) { return c == L' ' || (c >= 9 && c <= 13); }

const TokenTable& Commands() {
    static const TokenEntry kList[] = {
        {L".chatDump", kGmChatCmdDump}, {L".examine", kGmChatCmdExamine},
        {L".toggleexamine", kGmChatCmdToggleExamine}, {L"wiki", kGmChatCmdWiki}, {L"report", kGmChatCmdReport},
        {L"help", kGmChatCmdHelp}, {L"aide", kGmChatCmdHelp}, {L"hilfe", kGmChatCmdHelp},
        {L"aiuto", kGmChatCmdHelp}, {L"ayuda", kGmChatCmdHelp}, {L"pomoc", kGmChatCmdHelp},
        {L"\uB3C4\uC6C0", kGmChatCmdHelp}, {L"\uB3C4\uC6C0\uC918", kGmChatCmdHelp},
        {L"\u5E6B\u52A9", kGmChatCmdHelp}, {L"\u5E2E\u52A9", kGmChatCmdHelp},
        {L"\u30D8\u30EB\u30D7", kGmChatCmdHelp},
    };
    static const TokenTable table = [] {
        TokenTable t;
        t.Init(uint32_t(sizeof kList / sizeof kList[0]), kList);
        return t;
    }();
    return table;
}

} // namespace

// The rows are not in tab order (0, 2, 3, 4, 1, 5), so look a tab up by its tab field and not by
// index.
const GmChatTabRow GmChatTabTable[kGmChatTabCount] = {
    {0, kGmChatTabOffObserving, 8, 722, kTextIdNone},
    {2, kGmChatTabOffNoGuild, 7, 723, kTextIdNone},
    {3, 0, 9, 725, 724},
    {4, kGmChatTabOffObserving, 10, 726, kTextIdNone},
    {1, kGmChatTabOffNoGuild, 4, 16194, kTextIdNone},
    {5, 0, 0, 727, kTextIdNone},
};

// A tab out of range gives 15, one past the last channel, which GmChatChannelColor answers with
// the default colour.
uint32_t GmChatTabChannel(uint32_t tab) { return tab < kGmChatTabCount ? kTabs[tab].channel : kChannels; }
wchar_t GmChatTabPrefix(uint32_t tab) { return tab < kGmChatTabCount ? kTabs[tab].prefix : L'\0'; }

uint32_t GmChatTabIsDisabled(uint32_t tab, uint32_t observing, uint32_t inGuild) {
    for (const GmChatTabRow& row : GmChatTabTable) {
        if (row.tab != tab) continue;
        if ((row.disableFlags & kGmChatTabOffObserving) && observing) return 1;
        if ((row.disableFlags & kGmChatTabOffNoGuild) && !inGuild) return 1;
        return 0;
    }
    return 1;
}

// The fallback goes by tab number, not by table row. While observing and without a guild, tab 0
// falls past 1 and 2 to tab 3, which has no disable flags.
uint32_t GmChatTabOrFirstEnabled(uint32_t tab, uint32_t observing, uint32_t inGuild) {
    if (tab < kGmChatTabCount && !GmChatTabIsDisabled(tab, observing, inGuild)) return tab;
    for (uint32_t t = 0; t < kGmChatTabCount; ++t)
        if (!GmChatTabIsDisabled(t, observing, inGuild)) return t;
    return kGmChatTabNone;
}

uint32_t GmChatChannelColor(uint32_t channel) { return channel < kChannels ? kColors[channel] : kDefaultColor; }

// A zero entry falls back to the text colour: channel 2 gives 0xFFC0D0FF.
uint32_t GmChatChannelLinkColor(uint32_t channel) {
    if (channel >= kChannels) return kDefaultColor;
    return kLinkColors[channel] ? kLinkColors[channel] : kColors[channel];
}

uint32_t GmChatTypedTextColor(uint32_t tab, uint32_t checkFlags, const wchar_t* text) {
    if (checkFlags || (text && text[0] == L'/')) return GmChatChannelColor(3);
    switch (tab) {
    case 1: return GmChatChannelLinkColor(0);
    case 2: return GmChatChannelLinkColor(9);
    case 3: return GmChatChannelLinkColor(11);
    case 4: return GmChatChannelLinkColor(12);
    case 5: return GmChatChannelColor(14);
    default: return GmChatChannelColor(3);
    }
}

// The test for zero is needed because wcschr also finds the terminator. A new tab prefix must be
// added to this set too, or GmChatBuildLine would put a second lead before it.
uint32_t GmChatIsLineLead(wchar_t ch) { return ch && std::wcschr(L"!\"#$%/@", ch) ? 1 : 0; }

std::wstring GmChatBuildLine(const wchar_t* text, uint32_t tab, const wchar_t* recipient) {
    std::wstring line;
    if (!text) text = L"";
    // A text with its own lead character keeps it, and the tab and recipient are then ignored:
    // "#hi" typed on tab 0 stays "#hi", while "hi" becomes "!hi".
    if (!GmChatIsLineLead(text[0]) && tab < kGmChatTabCount) {
        line.push_back(kTabs[tab].prefix);
        if (tab == kGmChatTabWhisper) {
            line += recipient ? recipient : L"";
            line.push_back(L',');
        }
    }
    line += text;
    if (line.size() > kGmChatLineMax - 1) line.resize(kGmChatLineMax - 1);
    return line;
}

uint32_t GmChatLineHasContent(const std::wstring& line) {
    size_t i = 1;
    while (i < line.size() && IsSpace(line[i])) ++i;
    return i < line.size() ? 1 : 0;
}

// A whisper also carries the name and a comma: a name of 10 characters leaves 11 fewer than
// another tab. The clamp keeps a long name from being subtracted in full.
uint32_t GmChatMessageCapacity(uint32_t tab, uint32_t recipientLength) {
    if (tab != kGmChatTabWhisper) return kGmChatMessageMax + 1;
    if (recipientLength > kGmChatNameMax) recipientLength = kGmChatNameMax;
    return kGmChatMessageMax - recipientLength;
}

int32_t GmChatParseCommand(const wchar_t* text, std::wstring* argument) {
    if (argument) argument->clear();
    if (!text || text[0] != L'/') return kGmChatCmdNone;
    const wchar_t* cursor = text + 1;
    wchar_t word[kGmChatLineMax + 1] = {};
    // The token call moves the cursor past the word. For "/wiki  two words" the word is "wiki"
    // and, once the spaces are skipped, the argument is "two words".
    if (!StrTokenW(&cursor, word, kGmChatLineMax + 1, L" ")) return kGmChatCmdNone;
    while (*cursor == L' ') ++cursor;
    int32_t id = kGmChatCmdNone;
    if (!Commands().Find(word, &id)) return kGmChatCmdNone;
    if (argument) *argument = cursor;
    return id;
}

std::string GmChatWikiUrl(const std::wstring& argument) {
    char url[kUrlChars] = {};
    if (argument.empty())
        UrlBuild(kWikiPage, kUrlChars, url);
    else
        UrlBuildWikiSearch(argument.c_str(), kUrlChars, url);
    return url;
}

uint32_t GmChatCheckText(const wchar_t* text, uint32_t tab, uint32_t observing, uint32_t unrestricted,
                         int32_t territory, std::vector<uint8_t>* highlights) {
    if (highlights) highlights->clear();
    if (tab >= kGmChatTabCount || !text) return 0;
    const uint32_t channel = kTabs[tab].channel;
    const bool restricted = (channel == 3 || channel == 11 || channel == 12) && !observing && !unrestricted;
    wchar_t checked[kGmChatLineMax] = {};
    uint32_t reasons = 0;
    GmChatTextFilter(checked, text, kGmChatLineMax, territory, restricted ? 0 : 1, &reasons);
    if (highlights) {
        const size_t n = std::wcslen(text);
        bool any = false;
        highlights->assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            // Compared position by position: "abc" filtered to "a*c" marks {0, 1, 0}. Characters
            // beyond the checked buffer compare with a terminator and are marked as well.
            const wchar_t shown = i < kGmChatLineMax ? checked[i] : L'\0';
            if (shown != text[i]) (*highlights)[i] = 1, any = true;
        }
        // An unchanged text gives an empty vector instead of a row of zeros.
        if (!any) highlights->clear();
    }
    return reasons;
}

// Several flags can be set but one text is shown, so the order of the tests is the priority.
uint32_t GmChatCheckHintText(uint32_t flags) {
    if (flags & kGmChatReasonControl) return 715;
    if (flags & 4) return 713;
    if (flags & kGmChatReasonTerritory) return 714;
    return kTextIdNone;
}
