// GmChatLogRules: the chat log's line rewrite, row ring and line gap (see GmChatLog.h).
#include "Ui/Social/GmChatLog.h"

#include "Client/Svc/Chat/CtApi.h"
#include "Ui/Social/GmChat.h"

#include <cstdio>
#include <cwchar>

namespace {

constexpr wchar_t kQuote[] = L"<quote>";
constexpr size_t kQuoteLength = 7;
constexpr wchar_t kParagraph[] = L"<p>";
constexpr uint32_t kChannelAlliance = 11;

void AppendLiteral(std::wstring& out, const std::wstring& text) {
    if (text.empty()) return;
    wchar_t tag[32];
    std::swprintf(tag, 32, L"<quote=%u>", uint32_t(text.size()));
    out += tag;
    out += text;
}

void AppendLink(std::wstring& out, uint32_t link, const std::wstring& label, uint32_t color, const std::wstring& name) {
    wchar_t tag[96];
    std::swprintf(tag, 96, L"<a=%u color=@Quest>[", link);
    out += tag;
    out += label;
    out += L"</a>";
    std::swprintf(tag, 96, L"<a=%u color=%u><quote=%u>", link, color, uint32_t(name.size()));
    out += tag;
    out += name;
    out += L"</a>";
    std::swprintf(tag, 96, L"<a=%u color=@Quest>]</a>", link);
    out += tag;
}

// Writes the text with its template links; the search ends at a code that does not decode.
void AppendWithLinks(std::wstring& out, const std::wstring& text, uint32_t channel, const std::wstring labels[2],
                     GmChatTemplateKindProc kindOf, std::vector<GmChatTemplateLink>* links) {
    uint32_t link = 2;
    size_t done = 0, at = 0;
    while (kindOf && (at = text.find(L'[', at)) != std::wstring::npos) {
        const size_t close = text.find(L']', at + 1);
        if (close == std::wstring::npos) break;
        const size_t inner = text.find(L'[', at + 1);
        if (inner != std::wstring::npos && inner < close) {
            at = inner;
            continue;
        }
        const size_t semi = text.find(L';', at + 1);
        if (semi == std::wstring::npos || semi > close || semi == at + 1 || semi + 1 == close) {
            at = close + 1;
            continue;
        }
        const std::wstring name = text.substr(at + 1, semi - at - 1);
        const std::wstring code = text.substr(semi + 1, close - semi - 1);
        const uint32_t kind = kindOf(code.c_str());
        if (kind > 1) break;
        AppendLiteral(out, text.substr(done, at - done));
        AppendLink(out, link, labels[kind], GmChatChannelColor(channel), name);
        if (links) links->push_back(GmChatTemplateLink{link, code, name, kind});
        ++link;
        done = at = close + 1;
    }
    AppendLiteral(out, text.substr(done));
}

} // namespace

std::wstring GmChatLogRewrite(const wchar_t* decoded, uint32_t channel, const std::wstring labels[2],
                              uint32_t filterLevel, GmChatTemplateKindProc kindOf,
                              std::vector<GmChatTemplateLink>* links) {
    if (!decoded) return std::wstring();
    const std::wstring line = decoded;
    const size_t quote = line.find(kQuote);
    if (quote == std::wstring::npos) return line;
    // The player's text is filtered before it is measured, so that the literal runs hold
    // exactly the characters shown and a censored word cannot shift the markup around it.
    std::wstring message = line.substr(quote + kQuoteLength);
    const bool hadText = !message.empty();
    if (hadText) {
        std::vector<wchar_t> buffer(message.begin(), message.end());
        buffer.push_back(L'\0');
        ChatFilterApply(buffer.data(), filterLevel);
        message = buffer.data();
        if (message.empty()) return std::wstring(); // suppressed: the row hides
    }
    std::wstring out = line.substr(0, quote);
    // Channel 11 drops its paragraph tags: the pieces between them stand as literal runs side by
    // side, and only the piece after the last tag can hold template links.
    if (channel == kChannelAlliance) {
        size_t tag;
        while ((tag = message.find(kParagraph)) != std::wstring::npos) {
            AppendLiteral(out, message.substr(0, tag));
            message.erase(0, tag + 3);
        }
    }
    const bool linked = channel != 3 && channel != 12;
    AppendWithLinks(out, message, channel, labels, linked ? kindOf : nullptr, links);
    return out;
}

float GmTextLineGap(uint32_t language) {
    return language == 1 || language == 6 || language == 7 || language == 8 ? 6.0f : 2.0f;
}

uint32_t GmChatLogRing::Next(bool* reused) {
    const uint32_t row = m_next;
    const bool exists = m_rows >= kGmChatLogRows;
    if (!exists) ++m_rows;
    m_next = (m_next + 1) % kGmChatLogRows;
    if (reused) *reused = exists;
    return row;
}
