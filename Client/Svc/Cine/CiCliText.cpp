// CiCliText: builder and dumper of the text form of cinematic scripts.
#include "Client/Svc/Cine/CiCliText.h"

#include "Client/Svc/Cine/CiCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

namespace {

// Names are what the text form prints and what the builder matches. Several destinations share one
// letter, so opcode 23's kCineDestAFloat and opcode 10's kCineDestA both appear as "A". "?" is
// left for destinations without a slot, such as the opcode, which Line prints bare.
const char* FieldName(uint32_t destination) {
    switch (destination) {
    case kCineDestGroup: return "group";
    case kCineDestSegment: return "segment";
    case kCineDestTime: return "time";
    default: break;
    }
    static const char* const kSlots[] = {"A", "B", "C", "D"};
    const uint32_t slot = CineCliDestinationSlot(destination);
    return slot < 4 ? kSlots[slot] : "?";
}

// Must list the destinations whose stored value is converted as a signed number. Number uses it to
// print negatives and the builder uses it to accept them, so a destination missing here would
// print -20 as 236 and refuse -20 on the way back.
bool IsSigned(uint32_t destination) {
    switch (destination) {
    case kCineDestAFloat: case kCineDestBAngle16: case kCineDestCAngle8: case kCineDestAAngle8:
    case kCineDestBFloat: case kCineDestCFloat: case kCineDestDFloat: return true;
    default: return false;
    }
}

std::string Quote(const std::u16string& s) {
    std::string out = "\"";
    for (char16_t u : s) {
        // Both characters are escaped because NextToken, StripComment and ParseString give them
        // meaning inside quotes.
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else {
            // Six characters and the terminator fit in 8 bytes. Each UTF-16 unit is escaped on its
            // own, so a surrogate pair becomes two escapes and ParseString restores it unit by
            // unit.
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04X", unsigned(u));
            out += b;
        }
    }
    return out + "\"";
}

// The sign bit depends on the encoding's width, not on the destination. Must not be called for
// strings: their width is 0 and the shift below would be invalid.
std::string Number(uint32_t destination, uint32_t encoding, uint32_t value) {
    if (!IsSigned(destination)) return std::to_string(value);
    const uint32_t bytes = CineCliEncodingBytes(encoding);
    int64_t v = value;
    if (bytes < 4) {
        const uint32_t sign = 1u << (8 * bytes - 1);
        // Subtracts twice the sign bit, the full range of the width. For a one-byte 236 the sign
        // bit is 128, so v becomes 236 - 256 = -20.
        if (value & sign) v -= int64_t(sign) << 1;
    } else {
        v = int32_t(value);
    }
    return std::to_string(v);
}

// Needs at least one field, the first being the opcode, so it is called only after a successful
// read.
std::string Line(const std::vector<CineCliRawField>& fields) {
    std::string l = std::to_string(fields[0].value);
    for (size_t i = 1; i < fields.size(); ++i) {
        const CineCliRawField& f = fields[i];
        l += ' ';
        l += FieldName(f.destination);
        l += '=';
        l += f.encoding == kCineEncString ? Quote(f.text) : Number(f.destination, f.encoding, f.value);
    }
    return l;
}

// Always returns false, so a caller can record the cause and leave in one statement.
bool Fail(std::string* error, int line, const std::string& why) {
    *error = "line " + std::to_string(line) + ": " + why;
    return false;
}

// A token of the line: a word up to a blank, or a quoted string (kept with its quotes).
bool NextToken(const std::string& l, size_t* pos, std::string* token) {
    while (*pos < l.size() && (l[*pos] == ' ' || l[*pos] == '\t')) ++*pos;
    // At the end of the line `token` keeps its old value, so callers must test the result.
    if (*pos >= l.size()) return false;
    const size_t start = *pos;
    bool quoted = false;
    for (; *pos < l.size(); ++*pos) {
        const char c = l[*pos];
        // Quotes may open in the middle of a token, which keeps A="two words" whole. An escaped
        // quote does not toggle the state because the backslash case skips the character after it.
        if (c == '"') quoted = !quoted;
        else if (c == '\\' && quoted && *pos + 1 < l.size()) ++*pos;
        else if (!quoted && (c == ' ' || c == '\t')) break;
    }
    *token = l.substr(start, *pos - start);
    return true;
}

// Expects the token with its quotes. On failure `out` may already hold part of the string, so the
// caller must discard it.
bool ParseString(const std::string& v, std::u16string* out) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        char c = v[i];
        if (c == '"') return false;
        if (c != '\\') {
            if (static_cast<unsigned char>(c) >= 0x80) return false;
            out->push_back(char16_t(c));
            continue;
        }
        // Refuses a backslash whose next character is the closing quote. For the three characters
        // "\" i becomes 2, and 3 > 2 fails.
        if (++i + 1 > v.size() - 1) return false;
        c = v[i];
        if (c == '"' || c == '\\') {
            out->push_back(char16_t(c));
        } else if (c == 'u' && i + 4 < v.size() - 0) {
            // With only three digits before the closing quote, this substring takes in the quote.
            // strtoul stops there and the *end test below rejects it.
            const std::string hex = v.substr(i + 1, 4);
            char* end = nullptr;
            const unsigned long u = std::strtoul(hex.c_str(), &end, 16);
            if (hex.size() != 4 || !end || *end) return false;
            if (u == 0) return false; // the terminator ends the string in the stream
            out->push_back(char16_t(u));
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// `bytes` must be 1, 2 or 4, since the shifts below depend on it. The whole text must be a decimal
// number: trailing characters fail.
bool ParseNumber(const std::string& v, uint32_t bytes, bool allowSigned, uint32_t* out) {
    if (v.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    if (errno || !end || *end) return false;
    const long long top = bytes >= 4 ? 0xFFFFFFFFll : (1ll << (8 * bytes)) - 1;
    const long long bottom = allowSigned ? -(1ll << (8 * bytes - 1)) : 0;
    // A signed field takes both spellings of its bits: one byte allows -128..255, and -20 and 236
    // both end up as 0xEC after the mask below. An unsigned byte allows 0..255.
    if (n < bottom || n > top) return false;
    *out = uint32_t(uint64_t(n) & uint64_t(top));
    return true;
}

// Removing '\r' as well lets files with CRLF line ends parse like the others.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Strips a comment that is not inside a quoted string.
std::string StripComment(const std::string& l) {
    // Tracks quotes and escapes the same way as NextToken, so a '#' inside a string stays part of
    // the value.
    bool quoted = false;
    for (size_t i = 0; i < l.size(); ++i) {
        if (l[i] == '"') quoted = !quoted;
        else if (l[i] == '\\' && quoted) ++i;
        else if (l[i] == '#' && !quoted) return l.substr(0, i);
    }
    return l;
}

// Low byte first, the order of the stream: 500 in four bytes is F4 01 00 00.
void Put(std::vector<uint8_t>* b, uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

} // namespace

// Handles one line at a time: the format line first, then for each event the fields are split into
// name and value and checked against the opcode's rows while the bytes are appended. When it
// returns false, `bytes` still holds what was written before the fault.
bool CineCliTextBuild(const std::string& text, std::vector<uint8_t>* bytes, std::string* error) {
    bytes->clear();
    bool haveFormat = false;
    uint32_t formatFlag = 0;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string l = Trim(StripComment(text.substr(pos, end - pos)));
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so the number in an error is the
        // line's place in the text.
        ++lineNo;
        if (l.empty()) continue;
        size_t at = 0;
        std::string word;
        NextToken(l, &at, &word);
        // The flag must be known before the first event because it decides whether events carry a
        // group. It is also the first byte of the stream.
        if (!haveFormat) {
            std::string value;
            if (word != "format" || !NextToken(l, &at, &value) || !ParseNumber(value, 1, false, &formatFlag) ||
                NextToken(l, &at, &word))
                return Fail(error, lineNo, "expected \"format N\" (N from 0 to 255) before the events");
            haveFormat = true;
            bytes->push_back(uint8_t(formatFlag));
            continue;
        }
        uint32_t opcode = 0;
        if (!ParseNumber(word, 1, false, &opcode) || !CineCliGetCommand(opcode))
            return Fail(error, lineNo, "'" + word + "' is not an opcode with a description");
        std::vector<std::pair<std::string, std::string>> given;
        while (NextToken(l, &at, &word)) {
            // Splits at the first '=', so a string value may contain more of them.
            const size_t eq = word.find('=');
            if (eq == std::string::npos || eq == 0) return Fail(error, lineNo, "expected name=value, got '" + word + "'");
            given.emplace_back(word.substr(0, eq), word.substr(eq + 1));
        }
        size_t next = 0;
        // The rows set the byte order, so the fields must be given in row order; a missing,
        // misplaced or repeated name fails at the row where it is met. With a nonzero format flag,
        // "28 group=0 segment=1 time=100" gives 1C 00 01 64 00 00 00.
        for (const CineCliCommandField* row = CineCliGetCommand(opcode); row->destination != kCineDestEnd; ++row) {
            if (row->destination == kCineDestOpcode) {
                bytes->push_back(uint8_t(opcode));
                continue;
            }
            // With flag 0 the group takes no byte and must not be written in the text either: a
            // group= would meet the row for segment and fail.
            if (row->destination == kCineDestGroup && !formatFlag) continue;
            const std::string name = FieldName(row->destination);
            if (next >= given.size() || given[next].first != name)
                return Fail(error, lineNo, "opcode " + std::to_string(opcode) + " expects the field " + name + " here");
            const std::string& value = given[next++].second;
            if (row->encoding == kCineEncString) {
                std::u16string s;
                if (!ParseString(value, &s)) return Fail(error, lineNo, "field " + name + ": expected a quoted string");
                for (char16_t u : s) Put(bytes, u, 2);
                Put(bytes, 0, 2);
            } else {
                const uint32_t n = CineCliEncodingBytes(row->encoding);
                uint32_t v = 0;
                // Width comes from the encoding and sign from the destination; the two are
                // independent, as in opcode 23, where A is a signed two-byte field.
                if (!ParseNumber(value, n, IsSigned(row->destination), &v))
                    return Fail(error, lineNo, "field " + name + ": '" + value + "' does not fit " + std::to_string(n) +
                                                   " byte(s)");
                Put(bytes, v, n);
            }
        }
        // Fields left after the last row are an error, otherwise a surplus value would be dropped
        // silently.
        if (next != given.size())
            return Fail(error, lineNo, "opcode " + std::to_string(opcode) + " has no field " + given[next].first);
    }
    if (!haveFormat) return Fail(error, lineNo, "the description has no \"format N\" line");
    return true;
}

// Makes two passes: the raw reader supplies the event lines, then the loader runs on the same
// bytes to show what it keeps. Text written before a fault stays in `text`.
CineCliLoadResult CineCliTextDump(const uint8_t* bytes, uint32_t count, std::string* text) {
    text->clear();
    if (!count) return CineCliLoadResult::Empty;
    const uint32_t formatFlag = bytes[0];
    *text += "format " + std::to_string(formatFlag) + "\n";
    std::vector<CineCliRawField> fields;
    CineCliLoadResult result = CineCliLoadResult::Ok;
    for (uint32_t pos = 1; pos < count;) {
        const uint32_t used = CineCliReadRawEvent(bytes, count, pos, formatFlag, &fields, &result);
        // 0 means the event could not be read; without this break `pos` would never move on.
        if (!used) break;
        *text += Line(fields) + "\n";
        pos += used;
    }
    // What the loader keeps of it.
    CineCliScript s;
    const CineCliLoadResult loaded = CineCliScriptLoad(&s, count, bytes);
    // A fault found by the raw reader takes precedence; the loader's result counts only when every
    // event was read.
    if (result == CineCliLoadResult::Ok) result = loaded;
    if (result == CineCliLoadResult::TooLarge) return result;
    // Every line from here on starts with '#', so CineCliTextBuild ignores it when a dump is fed
    // back.
    char b[160];
    for (size_t i = 0; i < s.segments.size(); ++i) {
        std::snprintf(b, sizeof b, "# segment %u: first %u count %u\n", unsigned(i), s.segments[i].first,
                      s.segments[i].count);
        *text += b;
    }
    for (size_t i = 0; i < s.events.size(); ++i) {
        // Nine significant digits are enough to restore a float exactly.
        std::snprintf(b, sizeof b, "# event %u: opcode %u group %u segment %u time %.9g\n", unsigned(i),
                      s.events[i].opcode, s.events[i].group, s.events[i].segment, double(s.events[i].time));
        *text += b;
    }
    // The map has no fixed order; sorting the ids gives the same dump for the same stream.
    std::vector<uint32_t> ids;
    for (const auto& p : s.positions) ids.push_back(p.first);
    std::sort(ids.begin(), ids.end());
    for (uint32_t id : ids) {
        const CineCliPosToken& p = s.positions[id];
        std::snprintf(b, sizeof b, "# position token %u: %.9g %.9g %.9g\n", id, double(p.x), double(p.y), double(p.z));
        *text += b;
    }
    // The pool is a run of zero-terminated strings, each printed with its starting offset: "ab"
    // then "c" are listed at 0 and 3. A last string without terminator ends at the pool's size.
    for (size_t at = 0; at < s.pool.size();) {
        std::u16string str;
        size_t end = at;
        while (end < s.pool.size() && s.pool[end]) str.push_back(char16_t(s.pool[end++]));
        *text += "# pool " + std::to_string(at) + ": " + Quote(str) + "\n";
        at = end + 1;
    }
    return result;
}
