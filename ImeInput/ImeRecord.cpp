// The records the input-method layer hands to the event system: candidate lists and reading
// strings read from the input method (checked against the buffers they came in), and the
// composition record built from the edit text.
#include "ImeInput/ImeLocal.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <algorithm>
#include <cstring>

namespace {

// Crash reports name a failed check by its source name and this file's line: these checks
// have no fixed number of their own.
const char kSource[] = "ImeInput";

} // namespace

namespace ime {

namespace {

// No input method needs more than this for its candidate list; a larger answer is refused.
constexpr uint32_t kListBytesMax = 1u << 20;
// Characters of a page before the next candidate starts a new one (Simplified Chinese
// methods that page by text length).
constexpr uint32_t kPageChars = 9;

uint32_t Dword(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Candidate list 0 of the context, with every string decoded and cut to 255 characters.
struct List {
    uint32_t count = 0;
    uint32_t selection = 0;
    uint32_t pageStart = 0;
    uint32_t pageSize = 0;
    std::vector<std::wstring> strings;
};

bool ReadList(HIMC context, List* list) {
    const ImeImmTable& t = Imm();
    auto get = t.wide ? t.getCandidateListW : t.getCandidateListA;
    if (get == nullptr) return false;
    DWORD size = get(context, 0, nullptr, 0);
    if (size < 28 || size > kListBytesMax) return false;
    std::vector<uint8_t> buf(size, 0);
    DWORD got = get(context, 0, reinterpret_cast<CANDIDATELIST*>(buf.data()), size);
    if (got == 0) return false;
    if (got < size) buf.resize(std::max<DWORD>(got, 28));
    // The list's own size word may only shrink the buffer.
    uint32_t own = Dword(buf, 0);
    if (own >= 28 && own < buf.size()) buf.resize(own);
    uint32_t count = Dword(buf, 8);
    const uint32_t room = static_cast<uint32_t>((buf.size() - 24) / 4);
    if (count > room) count = room;
    list->count = count;
    list->selection = Dword(buf, 12);
    list->pageStart = Dword(buf, 16);
    list->pageSize = Dword(buf, 20);
    list->strings.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = Dword(buf, 24 + 4 * static_cast<size_t>(i));
        if (offset >= buf.size()) continue; // an offset outside the list reads as empty
        if (t.wide) {
            const size_t units = (buf.size() - offset) / 2;
            std::wstring s;
            for (size_t k = 0; k < units && s.size() < kOsImeStringMax; ++k) {
                wchar_t ch;
                std::memcpy(&ch, buf.data() + offset + 2 * k, 2);
                if (ch == 0) break;
                s.push_back(ch);
            }
            list->strings[i] = std::move(s);
        } else {
            const char* p = reinterpret_cast<const char*>(buf.data() + offset);
            const size_t bytes = strnlen(p, buf.size() - offset);
            std::wstring s = FromCodePage(p, static_cast<uint32_t>(bytes));
            if (s.size() > kOsImeStringMax) s.resize(kOsImeStringMax);
            list->strings[i] = std::move(s);
        }
    }
    return true;
}

} // namespace

std::wstring FromCodePage(const char* text, uint32_t bytes) {
    if (bytes == 0) return std::wstring();
    const UINT cp = St().codePage ? St().codePage : CP_ACP;
    int n = MultiByteToWideChar(cp, 0, text, static_cast<int>(bytes), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(cp, 0, text, static_cast<int>(bytes), out.data(), n);
    return out;
}

uint32_t CopyCandidate(const wchar_t* text, uint32_t length, wchar_t* out) {
    uint32_t n = 0;
    const uint32_t look = std::min(length, kOsImeStringMax);
    for (uint32_t i = 0; i < look; ++i) {
        if (text[i] == 0) break;
        if (text[i] <= 32) continue;
        out[n++] = text[i];
    }
    out[n] = 0;
    return n;
}

void* BuildCandidateRecord(HIMC context) {
    State& s = St();
    List list;
    if (!ReadList(context, &list)) return nullptr;
    const Identity& id = (s.kind == kImeKindTraditionalChinese || s.kind == kImeKindSimplifiedChinese)
                             ? Identify()
                             : s.identity;
    const bool chinese = s.kind == kImeKindTraditionalChinese || s.kind == kImeKindSimplifiedChinese;
    const bool identified = chinese && id.identified;

    uint32_t first = 0, pageSize = 0;
    if (s.kind != kImeKindSimplifiedChinese || (!identified && id.subId != 4)) {
        pageSize = std::min(list.pageSize, kOsImeCandidateMax);
        // A list without a page size is shown in pages of the most strings a record holds.
        if (pageSize == 0) pageSize = kOsImeCandidateMax;
        first = list.pageStart;
        if (s.kind == kImeKindJapanese && list.selection != list.pageStart) {
            first = pageSize * (list.selection / pageSize);
        }
    } else {
        // Pages by text length; the page that holds the selection is shown.
        const uint32_t sel = list.count == 0 ? 0 : std::min(list.selection, list.count - 1);
        uint32_t pageFirst = 0, pageChars = 0;
        for (uint32_t i = 0; i < list.count; ++i) {
            const uint32_t len = static_cast<uint32_t>(list.strings[i].size());
            if (i > pageFirst && (pageChars + len > kPageChars || i - pageFirst == kOsImeCandidateMax)) {
                if (sel < i) break;
                pageFirst = i;
                pageChars = 0;
            }
            pageChars += len;
            pageSize = i - pageFirst + 1;
        }
        first = pageFirst;
    }

    auto* block = static_cast<uint8_t*>(
        MemAlloc(kOsImeCandidateBlockSize, MemAllocZero, kSource, __LINE__));
    OsImeCandidateHeader h{};
    h.layout = s.layoutFlag;
    h.count = list.count;
    h.numbering = s.numbering;
    h.selection = (s.kind == kImeKindKorean || (chinese && !identified))
                      ? -1
                      : static_cast<int32_t>(list.selection);
    h.first = first;
    h.pageSize = pageSize;
    wchar_t* out = reinterpret_cast<wchar_t*>(block + sizeof h);
    uint32_t units = 0;
    for (uint32_t i = first; i < list.count && h.strings < std::min(pageSize, kOsImeCandidateMax); ++i) {
        const std::wstring& str = list.strings[i];
        units += CopyCandidate(str.c_str(), static_cast<uint32_t>(str.size()), out + units) + 1;
        ++h.strings;
    }
    h.stringBytes = units * 2;
    std::memcpy(block, &h, sizeof h);
    return block;
}

void* NewReadingRecord(uint32_t layout, const wchar_t* text, uint32_t length, int32_t errorPos) {
    if (length > kOsImeStringMax) length = kOsImeStringMax;
    const uint32_t size = static_cast<uint32_t>(sizeof(OsImeReadingHeader)) + 4 * length;
    auto* block = static_cast<uint8_t*>(MemAlloc(size, MemAllocZero, kSource, __LINE__));
    OsImeReadingHeader h{layout, length,
                         errorPos >= 0 && static_cast<uint32_t>(errorPos) < length ? errorPos : -1,
                         4 * length};
    std::memcpy(block, &h, sizeof h);
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t ch = static_cast<uint16_t>(text[i]);
        std::memcpy(block + sizeof h + 4 * i, &ch, 2);
    }
    return block;
}

void* NewCompositionRecord(const Composition& c) {
    const uint32_t textBytes = static_cast<uint32_t>(c.text.size() * 2);
    const uint32_t runBytes = static_cast<uint32_t>(c.runs.size() * sizeof(OsImeRun));
    OsImeCompositionHeader h{c.start, c.end, c.caret, c.composing, c.interim,
                             static_cast<uint32_t>(c.runs.size()), textBytes, runBytes};
    auto* block = static_cast<uint8_t*>(
        MemAlloc(static_cast<uint32_t>(sizeof h) + textBytes + runBytes, 0, kSource, __LINE__));
    std::memcpy(block, &h, sizeof h);
    std::memcpy(block + sizeof h, c.text.data(), textBytes);
    if (runBytes) std::memcpy(block + sizeof h + textBytes, c.runs.data(), runBytes);
    return block;
}

void PostBlock(uint32_t message, void* block) {
    const uint32_t token = OsInputBlockAttach(block);
    if (token == 0) {
        MemFree(block);
        return;
    }
    OsMessageRecord m{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(St().window)), message, 0,
                      token, 0};
    OsInputPostRecord(&m);
}

} // namespace ime
