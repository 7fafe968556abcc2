// txt: source parsing and string-file building.
#include "tools/txt/TxtBuild.h"
#include "Base/rtl/Str.h"
#include "Const/ConstText.h"
#include "Text/TextFile.h"

namespace {

// A word of the source as a message quotes it: long ones cut short, control characters (which
// could drive the terminal) shown as '?'.
std::string Shown(const std::string& s) {
    // The cut keeps the result within 48 bytes: a 48-byte word stays whole, a 49-byte word becomes
    // its first 45 bytes and the three dots.
    std::string shown = s.size() <= 48 ? s : s.substr(0, 45) + "...";
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

// Letters map to 10 to 15 and any other character to 99, so the single test against base refuses
// signs, spaces and, in base 10, hexadecimal letters. Out is written only on success. The limit of
// 20 is the length of 18446744073709551615, the largest 64-bit value in decimal; leading zeros
// count towards it.
bool ParseU64(const std::string& s, int base, uint64_t* out) {
    if (s.empty() || s.size() > 20) return false;
    uint64_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        if (d >= base) return false;
        uint64_t next = v * uint64_t(base) + uint64_t(d);
        // Dividing back exposes a wrap-around. For 18446744073709551616 the last step computes
        // 18446744073709551610 + 6, which wraps to 0, and 0 / 10 is not the previous v.
        if (next / uint64_t(base) != v) return false;
        v = next;
    }
    *out = v;
    return true;
}

// Why the text cannot become a string, or nullptr: it must be well-formed UTF-8 (no overlong
// forms, no surrogates) of characters up to U+FFFF, which the string files hold.
const char* Utf8Problem(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        uint8_t lead = uint8_t(s[i]);
        // The lead byte gives the number of bytes that follow; 9 marks a byte that cannot start a
        // character. The next line also refuses a sequence cut off by the end of the text, so s[i
        // + k] stays in range.
        size_t follow = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 9;
        if (follow == 9 || follow > s.size() - i - 1) return "the text is not valid UTF-8";
        // The mask keeps the payload bits of the lead byte. E2 82 AC has follow 2 and mask 0x0F:
        // 2, then 0x82, then 0x20AC.
        uint32_t cp = follow == 0 ? lead : lead & (0x3F >> follow);
        for (size_t k = 1; k <= follow; ++k) {
            uint8_t b = uint8_t(s[i + k]);
            if ((b & 0xC0) != 0x80) return "the text is not valid UTF-8";
            cp = cp << 6 | (b & 0x3F);
        }
        // Indexed by follow: the smallest character that needs that many bytes. C0 80 decodes to
        // 0, below 0x80, and is refused as overlong.
        static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[follow] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return "the text is not valid UTF-8";
        if (cp > 0xFFFF) return "the text holds a character beyond U+FFFF, which string files cannot hold";
        // ToWide works on zero-terminated strings, so a zero has to be caught here. TxtParse
        // refuses the other control characters after decoding.
        if (cp == 0) return "the text holds a control character";
        i += 1 + follow;
    }
    return nullptr;
}

bool ToWide(const std::string& utf8, std::wstring* out) {
    std::vector<wchar_t> buffer(utf8.size() + 1);
    StrUtf8Decode(buffer.data(), utf8.c_str(), uint32_t(buffer.size()));
    *out = buffer.data();
    // A lossless decode re-encodes to the same bytes.
    std::vector<char> back(utf8.size() * 2 + 4);
    StrUtf8Encode(back.data(), out->c_str(), uint32_t(back.size()));
    return utf8 == back.data();
}

} // namespace

// Expects a fresh TxtSource: out is not cleared, and a language already set counts as a second
// language line. After a failure out keeps the entries read so far.
bool TxtParse(const std::string& utf8, TxtSource& out, uint32_t* errorLine, std::string* error) {
    size_t pos = 0;
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    uint32_t lineNo = 0;
    auto fail = [&](const std::string& cause) {
        *errorLine = lineNo;
        *error = cause;
        return false;
    };
    while (pos < utf8.size()) {
        size_t eol = utf8.find('\n', pos);
        if (eol == std::string::npos) eol = utf8.size();
        std::string line = utf8.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line = line.substr(first);
        // Only the first space separates, so further spaces belong to the text: "5  a" gives
        // string 5 the text " a". An id alone makes an empty string.
        size_t sp = line.find(' ');
        std::string word = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (word == "language") {
            uint64_t row = 0;
            if (out.language != 0xFFFFFFFFu) return fail("a second language line");
            if (!out.strings.empty()) return fail("the language line must come before the strings");
            if (!ParseU64(rest, 10, &row) || row >= kConstTextRowCount || (row >= 11 && row <= 16))
                return fail("language row must be 0 to 10 or 17");
            out.language = uint32_t(row);
            continue;
        }
        uint64_t id = 0;
        if (!ParseU64(word, 10, &id)) return fail("expected a string id or \"language\", found \"" + Shown(word) + "\"");
        if (out.language == 0xFFFFFFFFu) return fail("a string before the language line");
        if (id >= uint64_t(kConstTextFilesPerRow) * kConstTextStringsPerFile)
            return fail("string id " + word + " lies beyond the last string file");
        if (out.strings.count(uint32_t(id))) return fail("string id " + word + " given twice");
        TxtString s;
        if (rest.compare(0, 4, "key=") == 0) {
            size_t end = rest.find(' ');
            std::string hex = rest.substr(4, end == std::string::npos ? std::string::npos : end - 4);
            // ParseU64 takes up to 20 characters, so leading zeros could pass it; the size test
            // holds the key to 16 digits.
            if (!ParseU64(hex, 16, &s.key) || hex.size() > 16) return fail("key must be 1 to 16 hexadecimal digits");
            rest = end == std::string::npos ? "" : rest.substr(end + 1);
        }
        std::string text;
        for (size_t i = 0; i < rest.size(); ++i) {
            // A backslash before anything but n is copied as it is, and so is one at the end of
            // the line.
            if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
                text += '\n';
                ++i;
            } else {
                text += rest[i];
            }
        }
        if (const char* problem = Utf8Problem(text)) return fail(problem);
        if (!ToWide(text, &s.text)) return fail("the text is not valid UTF-8");
        // The line break is allowed because "\n" was turned into one above; a tab inside the text
        // is refused.
        for (wchar_t c : s.text)
            if (uint16_t(c) < 32 && c != L'\n') return fail("the text holds a control character");
        out.strings[uint32_t(id)] = s;
    }
    // The reported line is the last one read, or 0 for an empty source.
    if (out.language == 0xFFFFFFFFu) return fail("no language line");
    return true;
}

bool TxtBuildFiles(const TxtSource& source, std::map<uint32_t, std::vector<uint8_t>>& files, std::string* error) {
    // Collects the indexes of the files that hold at least one string, in rising order. With 1,024
    // strings per file, ids 0 and 1023 fall into file 0 and id 1024 into file 1.
    std::map<uint32_t, bool> wanted;
    for (const auto& [id, s] : source.strings) wanted[id / kConstTextStringsPerFile] = true;
    for (const auto& [index, unused] : wanted) {
        (void)unused;
        Array<uint8_t> bytes;
        // A record is packed without its id, so its position alone tells which string it is. Ids
        // the source lacks must still get an empty record, or the later strings would move to
        // other ids.
        for (uint32_t id = index * kConstTextStringsPerFile; id < (index + 1) * kConstTextStringsPerFile; ++id) {
            auto it = source.strings.find(id);
            const wchar_t* text = it == source.strings.end() ? L"" : it->second.text.c_str();
            uint64_t key = it == source.strings.end() ? 0 : it->second.key;
            if (!TextFilePackString(bytes, text, key)) {
                *error = "string " + std::to_string(id) + " is too long for one record";
                return false;
            }
        }
        files[index].assign(bytes.Data(), bytes.Data() + bytes.Count());
    }
    return true;
}
