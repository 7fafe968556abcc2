#include "tools/tmet/TmetText.h"

#include "Engine/Model/Tmet.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

// ---- Parsing ------------------------------------------------------------------------------

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

uint32_t Number(const std::string& s) {
    if (s.empty()) throw ParseError("missing number");
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end || errno || s[0] == '-' || v > 0xFFFFFFFFull) throw ParseError("bad number '" + s + "'");
    return uint32_t(v);
}

int32_t Signed(const std::string& s) {
    if (s.empty()) throw ParseError("missing number");
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end || errno || v < INT32_MIN || v > INT32_MAX) throw ParseError("bad number '" + s + "'");
    return int32_t(v);
}

float Float(const std::string& s) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end || !std::isfinite(v) || std::fabs(v) > 3.4028234663852886e38)
        throw ParseError("bad number '" + s + "'");
    return float(v);
}

void Need(const std::vector<std::string>& t, size_t n) {
    if (t.size() != n) throw ParseError("'" + t[0] + "' takes " + std::to_string(n - 1) + " values");
}

uint16_t LowerUnit(uint16_t c) {
    return c >= 'A' && c <= 'Z' ? uint16_t(c - 'A' + 'a') : c;
}

// A path token: printable ASCII, '%XXXX' for any other UTF-16 unit.
std::u16string Path(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            if (i + 5 > s.size()) throw ParseError("bad escape in '" + s + "'");
            char* end = nullptr;
            std::string hex = s.substr(i + 1, 4);
            unsigned long v = std::strtoul(hex.c_str(), &end, 16);
            if (*end || hex.size() != 4) throw ParseError("bad escape in '" + s + "'");
            out.push_back(char16_t(v));
            i += 4;
        } else {
            out.push_back(char16_t(uint8_t(s[i])));
        }
    }
    if (out.empty()) throw ParseError("empty path");
    if (out.size() > kTmetPathChars) throw ParseError("path '" + s + "' is longer than 260 characters");
    if (out[0] == u'\\' || out[0] == u'/' || out.find(u':') != std::u16string::npos)
        throw ParseError("path '" + s + "' is not relative");
    for (size_t start = 0; start <= out.size();) {
        size_t end = out.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = out.size();
        if (out.compare(start, end - start, u"..") == 0) throw ParseError("path '" + s + "' leads out of its folder");
        start = end + 1;
    }
    for (char16_t c : out)
        if (c < 0x20) throw ParseError("path '" + s + "' holds a control character");
    return out;
}

TmetName Name(const TmetDescription& d, const std::string& s, bool emptyOk) {
    TmetName n;
    if (d.byId)
        n.id = Number(s);
    else if (!(emptyOk && s == "-"))
        n.path = Path(s);
    return n;
}

int ComparePaths(const std::u16string& a, const std::u16string& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        uint16_t x = LowerUnit(a[i]), y = LowerUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The rules that the reader enforces, checked on the whole description.
void CheckWhole(const TmetDescription& d) {
    for (size_t i = 1; i < d.binaryKeys.size(); ++i) {
        bool ordered = d.byId ? d.binaryKeys[i - 1].id < d.binaryKeys[i].id
                              : ComparePaths(d.binaryKeys[i - 1].path, d.binaryKeys[i].path) < 0;
        if (!ordered) throw ParseError("binary-material keys must ascend without repeats");
    }
    if (!d.byId)
        for (const TmetName& k : d.binaryKeys)
            for (char16_t c : k.path)
                if (c >= u'A' && c <= u'Z') throw ParseError("binary-material key paths must be lower case");
    for (const TmetTextEffect& e : d.effects) {
        std::string what = "effect 0x" + [&] {
            char b[12];
            std::snprintf(b, sizeof b, "%x", unsigned(e.key));
            return std::string(b);
        }();
        for (const TmetTextStage& s : e.stages) {
            if (s.kind > kTmetStageNone) throw ParseError(what + ": stage kind must be 0, 1 or 2");
            if (s.kind == kTmetStageColour && s.index >= d.colours.size())
                throw ParseError(what + ": stage colour index out of range");
            if (s.kind == kTmetStageTexture && s.index >= d.textures.size())
                throw ParseError(what + ": stage texture index out of range");
            if (s.coordIndex < -3) throw ParseError(what + ": coordinate index below -3");
        }
        if (e.records.size() > d.binaryKeys.size()) throw ParseError(what + ": more records than binary-material keys");
        for (const TmetTextRecord& r : e.records) {
            for (const auto& t : r.textures) {
                if (t[0] != kTmetTextureEffect && t[0] != kTmetTextureOwn)
                    throw ParseError(what + ": record texture kind must be 1 or 2");
                if (t[0] == kTmetTextureEffect && t[1] >= d.textures.size())
                    throw ParseError(what + ": record texture index out of range");
            }
            for (const auto& c : r.constants) {
                if (c[1] != kTmetConstantValue && c[1] != kTmetConstantController)
                    throw ParseError(what + ": record constant kind must be 3 or 4");
                if (c[0] >= d.names.size()) throw ParseError(what + ": constant name index out of range");
                if (c[1] == kTmetConstantValue && c[2] >= d.values.size())
                    throw ParseError(what + ": constant value index out of range");
            }
        }
    }
}

// ---- Encoding -----------------------------------------------------------------------------

class Writer {
public:
    std::vector<uint8_t> bytes;
    uint32_t Reserve(size_t n) {
        uint32_t at = uint32_t(bytes.size());
        bytes.resize(bytes.size() + ((n + 3) & ~size_t(3)), 0);
        return at;
    }
    void U32(uint32_t at, uint32_t v) { TmetSetU32(bytes.data(), at, v); }
    void Rel(uint32_t at, uint32_t target) { U32(at, uint32_t(int32_t(target) - int32_t(at))); }
    uint32_t Words(const std::vector<uint32_t>& w) {
        uint32_t at = Reserve(4 * w.size());
        for (size_t i = 0; i < w.size(); ++i) U32(at + 4 * uint32_t(i), w[i]);
        return at;
    }
    uint32_t Wide(const std::u16string& s) {
        uint32_t at = Reserve(2 * (s.size() + 1));
        for (size_t i = 0; i < s.size(); ++i) {
            bytes[at + 2 * i] = uint8_t(s[i]);
            bytes[at + 2 * i + 1] = uint8_t(s[i] >> 8);
        }
        return at;
    }
    uint32_t Narrow(const std::string& s) {
        uint32_t at = Reserve(s.size() + 1);
        std::memcpy(bytes.data() + at, s.data(), s.size());
        return at;
    }
    // A name field: the id itself, or a rel offset to the wide path.
    void NameAt(uint32_t at, const TmetName& n, bool byId) {
        if (byId)
            U32(at, n.id);
        else
            Rel(at, Wide(n.path));
    }
};

// ---- Dump -----------------------------------------------------------------------------------

std::string PathText(const std::wstring& p) {
    std::string out;
    for (wchar_t c : p) {
        if (c > 0x20 && c < 0x7F && c != '%' && c != '#') {
            out.push_back(char(c));
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "%%%04X", unsigned(c) & 0xFFFF);
            out += b;
        }
    }
    return out;
}

std::string Hex(uint32_t v) {
    char b[12];
    std::snprintf(b, sizeof b, "0x%x", unsigned(v));
    return b;
}

std::string FloatText(float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(f));
    return b;
}

} // namespace

bool TmetParse(const std::string& text, TmetDescription* out, std::string* error) {
    TmetDescription d;
    std::istringstream in(text);
    std::string line;
    size_t lineNo = 0;
    TmetTextEffect* effect = nullptr;
    TmetTextRecord* record = nullptr;
    bool layoutFixed = false; // a name was read in the layout in force
    try {
        while (std::getline(in, line)) {
            ++lineNo;
            size_t hash = line.find('#');
            if (hash != std::string::npos) line.resize(hash);
            std::istringstream words(line);
            std::vector<std::string> t;
            for (std::string w; words >> w;) t.push_back(w);
            if (t.empty()) continue;
            const std::string& s = t[0];
            if (s == "layout") {
                Need(t, 2);
                if (t[1] != "ids" && t[1] != "paths") throw ParseError("layout is 'ids' or 'paths'");
                if (layoutFixed) throw ParseError("'layout' must come before any name");
                d.byId = t[1] == "ids";
            } else if (s == "size") {
                Need(t, 2);
                d.size = Number(t[1]);
                d.sizeGiven = true;
            } else if (s == "reserved") {
                Need(t, 4);
                for (int i = 0; i < 3; ++i) d.reserved[i] = Number(t[1 + i]);
            } else if (s == "texture") {
                Need(t, 2);
                d.textures.push_back(Name(d, t[1], false));
                layoutFixed = true;
            } else if (s == "colour") {
                Need(t, 2);
                d.colours.push_back(Number(t[1]));
            } else if (s == "name") {
                Need(t, 2);
                for (char c : t[1])
                    if (uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7F) throw ParseError("a constant name is printable ASCII");
                d.names.push_back(t[1]);
            } else if (s == "value") {
                Need(t, 5);
                d.values.push_back({Float(t[1]), Float(t[2]), Float(t[3]), Float(t[4])});
            } else if (s == "binkey") {
                Need(t, 2);
                d.binaryKeys.push_back(Name(d, t[1], false));
                layoutFixed = true;
            } else if (s == "effect") {
                if (t.size() != 2 && t.size() != 3) throw ParseError("'effect' takes a key and optional flags");
                TmetTextEffect e;
                e.key = Number(t[1]);
                if (t.size() == 3) e.flags = Number(t[2]);
                if (!d.effects.empty() && d.effects.back().key >= e.key)
                    throw ParseError("effect keys must ascend without repeats");
                d.effects.push_back(e);
                effect = &d.effects.back();
                record = nullptr;
            } else if (s == "stage") {
                Need(t, 6);
                if (!effect) throw ParseError("'stage' outside an effect");
                effect->stages.push_back({Number(t[1]), Number(t[2]), Number(t[3]), Number(t[4]), Signed(t[5])});
            } else if (s == "record") {
                Need(t, 2);
                if (!effect) throw ParseError("'record' outside an effect");
                TmetTextRecord r;
                r.material = Name(d, t[1], true);
                layoutFixed = true;
                effect->records.push_back(r);
                record = &effect->records.back();
            } else if (s == "rtexture") {
                Need(t, 3);
                if (!record) throw ParseError("'rtexture' outside a record");
                record->textures.push_back({Number(t[1]), Number(t[2])});
            } else if (s == "rconstant") {
                Need(t, 4);
                if (!record) throw ParseError("'rconstant' outside a record");
                record->constants.push_back({Number(t[1]), Number(t[2]), Number(t[3])});
            } else {
                throw ParseError("unknown statement '" + s + "'");
            }
        }
        lineNo = 0;
        CheckWhole(d);
    } catch (const ParseError& e) {
        std::string cause = e.what();
        if (cause.size() > 160) cause = cause.substr(0, 157) + "...";
        for (char& c : cause)
            if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) c = '?';
        *error = lineNo ? "line " + std::to_string(lineNo) + ": " + cause : cause;
        return false;
    }
    *out = std::move(d);
    return true;
}

std::vector<uint8_t> TmetEncode(const TmetDescription& d) {
    Writer w;
    const uint32_t n = uint32_t(d.effects.size()), m = uint32_t(d.binaryKeys.size());
    w.Reserve(kTmetHeaderBytes);
    w.U32(kTmetSignatureAt, kTmetSignature);
    w.U32(kTmetVersionAt, kTmetVersion);
    w.U32(kTmetFlagsAt, d.byId ? kTmetFlagById : 0);
    w.U32(kTmetReserved0At, d.reserved[0]);
    w.U32(kTmetReserved1At, d.reserved[1]);
    w.U32(kTmetReserved2At, d.reserved[2]);
    w.U32(kTmetKeyCountAt, n);
    w.U32(kTmetBinaryCountAt, m);
    w.U32(kTmetTextureCountAt, uint32_t(d.textures.size()));
    w.U32(kTmetColourCountAt, uint32_t(d.colours.size()));

    std::vector<uint32_t> keys;
    for (const TmetTextEffect& e : d.effects) keys.push_back(e.key);
    w.Rel(kTmetKeysAt, w.Words(keys));
    const uint32_t entries = w.Reserve(4 * n);
    w.Rel(kTmetEntriesAt, entries);
    for (uint32_t i = 0; i < n; ++i) {
        const TmetTextEffect& e = d.effects[i];
        const uint32_t at = w.Reserve(kTmetEntryBytes);
        w.Rel(entries + 4 * i, at);
        w.U32(at, e.flags);
        w.U32(at + 4, uint32_t(e.stages.size()));
        std::vector<uint32_t> fields[5];
        for (const TmetTextStage& s : e.stages) {
            fields[0].push_back(s.operation);
            fields[1].push_back(s.kind);
            fields[2].push_back(s.index);
            fields[3].push_back(s.flags);
            fields[4].push_back(uint32_t(s.coordIndex));
        }
        for (uint32_t f = 0; f < 5; ++f) w.Rel(at + 8 + 4 * f, w.Words(fields[f]));
    }

    const uint32_t binKeys = w.Reserve(4 * m);
    w.Rel(kTmetBinaryKeysAt, binKeys);
    for (uint32_t j = 0; j < m; ++j) w.NameAt(binKeys + 4 * j, d.binaryKeys[j], d.byId);
    const uint32_t lists = w.Reserve(4 * n);
    w.Rel(kTmetRecordsAt, lists);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t list = w.Reserve(size_t(kTmetRecordBytes) * m);
        w.Rel(lists + 4 * i, list);
        for (uint32_t j = 0; j < m; ++j) {
            const uint32_t at = list + kTmetRecordBytes * j;
            TmetTextRecord empty;
            const TmetTextRecord& r = j < d.effects[i].records.size() ? d.effects[i].records[j] : empty;
            w.NameAt(at, r.material, d.byId);
            w.U32(at + 4, uint32_t(r.textures.size()));
            std::vector<uint32_t> f[5];
            for (const auto& t : r.textures) {
                f[0].push_back(t[0]);
                f[1].push_back(t[1]);
            }
            for (const auto& c : r.constants) {
                f[2].push_back(c[0]);
                f[3].push_back(c[1]);
                f[4].push_back(c[2]);
            }
            w.U32(at + 16, uint32_t(r.constants.size()));
            w.Rel(at + 8, w.Words(f[0]));
            w.Rel(at + 12, w.Words(f[1]));
            w.Rel(at + 20, w.Words(f[2]));
            w.Rel(at + 24, w.Words(f[3]));
            w.Rel(at + 28, w.Words(f[4]));
        }
    }

    const uint32_t names = w.Reserve(4 * d.names.size());
    w.Rel(kTmetNamesAt, names);
    for (size_t i = 0; i < d.names.size(); ++i) w.Rel(names + 4 * uint32_t(i), w.Narrow(d.names[i]));
    const uint32_t textures = w.Reserve(4 * d.textures.size());
    w.Rel(kTmetTexturesAt, textures);
    for (size_t i = 0; i < d.textures.size(); ++i) w.NameAt(textures + 4 * uint32_t(i), d.textures[i], d.byId);
    w.Rel(kTmetColoursAt, w.Words(d.colours));
    const uint32_t values = w.Reserve(16 * d.values.size());
    w.Rel(kTmetValuesAt, values);
    for (size_t i = 0; i < d.values.size(); ++i) std::memcpy(w.bytes.data() + values + 16 * i, d.values[i].data(), 16);
    w.U32(kTmetSizeAt, d.sizeGiven ? d.size : uint32_t(w.bytes.size()) - kTmetHeaderBytes);
    return w.bytes;
}

bool TmetDump(const uint8_t* data, size_t size, std::string* text, std::string* error) {
    if (!TmetValidate(data, size, error)) return false;
    std::string o = "# model-effects file\n";
    const bool byId = TmetById(data);
    auto line = [&](const std::string& s) { o += s + "\n"; };
    line(byId ? "layout ids" : "layout paths");
    if (TmetU32(data, kTmetSizeAt) != size - kTmetHeaderBytes) line("size " + std::to_string(TmetU32(data, kTmetSizeAt)));
    const uint32_t r0 = TmetU32(data, kTmetReserved0At), r1 = TmetU32(data, kTmetReserved1At),
                   r2 = TmetU32(data, kTmetReserved2At);
    if (r0 || r1 || r2) line("reserved " + Hex(r0) + " " + Hex(r1) + " " + Hex(r2));
    for (uint32_t i = 0; i < TmetTextureCount(data); ++i)
        line("texture " + (byId ? Hex(TmetTextureId(data, i)) : PathText(TmetTexturePath(data, i))));
    for (uint32_t i = 0; i < TmetColourCount(data); ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08x", unsigned(TmetColour(data, i)));
        line(std::string("colour ") + b);
    }
    // Constant names and values have no count: the dump lists those up to the highest index the
    // records use.
    int64_t lastName = -1, lastValue = -1;
    const uint32_t n = TmetKeyCount(data), m = TmetBinaryCount(data);
    for (uint32_t i = 0; i < n && m; ++i)
        for (uint32_t j = 0; j < m; ++j) {
            uint32_t r = TmetRecord(data, i, j);
            for (uint32_t q = 0; q < TmetRecordConstantCount(data, r); ++q) {
                TmetRecordConstant c = TmetGetRecordConstant(data, r, q);
                lastName = std::max<int64_t>(lastName, c.name);
                if (c.kind == kTmetConstantValue) lastValue = std::max<int64_t>(lastValue, c.value);
            }
        }
    for (int64_t i = 0; i <= lastName; ++i) {
        std::string name = TmetConstantName(data, uint32_t(i));
        bool plain = !name.empty();
        for (char c : name)
            if (c <= 0x20 || c >= 0x7F || c == '#') plain = false;
        if (!plain) {
            if (error) *error = "constant name " + std::to_string(i) + " is empty or not printable";
            return false;
        }
        line("name " + name);
    }
    for (int64_t i = 0; i <= lastValue; ++i) {
        float v[4];
        TmetConstantValue(data, uint32_t(i), v);
        for (float f : v)
            if (!std::isfinite(f)) {
                if (error) *error = "constant value " + std::to_string(i) + " is not finite";
                return false;
            }
        line("value " + FloatText(v[0]) + " " + FloatText(v[1]) + " " + FloatText(v[2]) + " " + FloatText(v[3]));
    }
    for (uint32_t j = 0; j < m; ++j)
        line("binkey " + (byId ? Hex(TmetBinaryId(data, j)) : PathText(TmetBinaryPath(data, j))));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t e = TmetEntry(data, i);
        line("effect " + Hex(TmetKey(data, i)) + " " + Hex(TmetEntryFlags(data, e)));
        for (uint32_t s = 0; s < TmetStageCount(data, e); ++s) {
            TmetStage st = TmetGetStage(data, e, s);
            line("  stage " + Hex(st.operation) + " " + std::to_string(st.kind) + " " + std::to_string(st.index) + " " +
                 Hex(st.flags) + " " + std::to_string(st.coordIndex));
        }
        for (uint32_t j = 0; j < m; ++j) {
            const uint32_t r = TmetRecord(data, i, j);
            std::wstring path = byId ? std::wstring() : TmetRecordMaterialPath(data, r);
            line("  record " + (byId ? Hex(TmetRecordMaterialId(data, r)) : path.empty() ? "-" : PathText(path)));
            for (uint32_t k = 0; k < TmetRecordTextureCount(data, r); ++k) {
                TmetRecordTexture t = TmetGetRecordTexture(data, r, k);
                line("    rtexture " + std::to_string(t.kind) + " " + std::to_string(t.index));
            }
            for (uint32_t q = 0; q < TmetRecordConstantCount(data, r); ++q) {
                TmetRecordConstant c = TmetGetRecordConstant(data, r, q);
                line("    rconstant " + std::to_string(c.name) + " " + std::to_string(c.kind) + " " +
                     std::to_string(c.value));
            }
        }
    }
    // The dump must describe a file the language can build: check it parses.
    TmetDescription check;
    std::string why;
    if (!TmetParse(o, &check, &why)) {
        if (error) *error = "it cannot be described: " + why;
        return false;
    }
    *text = o;
    return true;
}
