// LocalKey: see the header.
#include "tests/peers/LocalKey.h"

#include "Base/crypt/CptSha.h"

#include <cstring>
#include <sstream>

namespace {

// Derives and checks the account's key material and converts the stored account to and from text.
// The two-part SHA-256 helper carries HMAC, which PBKDF2 in turn repeats with the password as its
// key. The parser takes the text line by line, splits each line at blanks, and gives up at the
// first line that breaks a rule; the formatter writes the same item names, so that its output can
// be read back. The functions keep no state between calls.
std::string Sha256(const std::string& a, const std::string& b = std::string()) {
    CptSha256Ctx ctx;
    CptSha256Init(&ctx);
    CptSha256Update(&ctx, a.data(), a.size());
    CptSha256Update(&ctx, b.data(), b.size());
    uint8_t out[32];
    CptSha256Final(&ctx, out);
    return std::string(reinterpret_cast<const char*>(out), 32);
}

// Returns -1 for a character that is no hex digit, which callers must test before they use the
// value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes decimal or 0x-prefixed hex and writes the result only on success. Ten characters are
// enough for both 4294967295 and 0xFFFFFFFF.
bool ParseU32(const std::string& s, uint32_t* out) {
    if (s.empty() || s.size() > 10) return false;
    // Summed in 64 bits, so that ten digits such as 9999999999 cannot wrap before the range check
    // below.
    uint64_t v = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        for (size_t k = 2; k < s.size(); ++k) {
            const int d = HexDigit(s[k]);
            if (d < 0) return false;
            v = v * 16 + uint32_t(d);
        }
    } else {
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + uint32_t(c - '0');
        }
    }
    if (v > 0xFFFFFFFFu) return false;
    *out = uint32_t(v);
    return true;
}

// A character name: 1 to 19 printable ASCII letters, digits or spaces written as '_'.
bool ParseName(const std::string& s, std::u16string* out) {
    if (s.empty() || s.size() > kLocalMaxName) return false;
    out->clear();
    for (char c : s) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
        // The stored line is split at blanks, so a space in a name travels as '_' and is restored
        // here.
        out->push_back(c == '_' ? u' ' : char16_t(c));
    }
    return true;
}

} // namespace

std::string LocalHmacSha256(const std::string& key, const std::string& data) {
    // HMAC works on a 64-byte block: a longer key is replaced by its 32-byte hash, and either form
    // is then filled up with zero bytes.
    std::string k = key.size() > 64 ? Sha256(key) : key;
    k.resize(64, '\0');
    std::string inner(64, '\0'), outer(64, '\0');
    for (size_t i = 0; i < 64; ++i) {
        inner[i] = char(k[i] ^ 0x36);
        outer[i] = char(k[i] ^ 0x5C);
    }
    // The inner hash covers the inner pad and the data; the outer hash covers the outer pad and
    // the 32 raw bytes of the inner one.
    return Sha256(outer, Sha256(inner, data));
}

std::string LocalPbkdf2Sha256(const std::string& password, const std::string& salt, uint32_t iterations) {
    // The first round takes the salt followed by the block number 1 as four big-endian bytes. The
    // explicit length 4 keeps the zero bytes, at which a plain C string would end.
    std::string u = LocalHmacSha256(password, salt + std::string("\0\0\0\1", 4));
    std::string t = u;
    for (uint32_t i = 1; i < iterations; ++i) {
        u = LocalHmacSha256(password, u);
        // Each round's output feeds the next round and is also XORed into the result, so the
        // running value and the result must stay separate strings.
        for (size_t k = 0; k < t.size(); ++k) t[k] = char(t[k] ^ u[k]);
    }
    return t;
}

std::string LocalUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one becomes a single code point, and the second unit
        // is skipped: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
        // A surrogate without its partner stays as it is and takes the three-byte form.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string LocalHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    // The bytes are read as unsigned, since a negative char would index outside the digit table.
    for (unsigned char b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

// An odd length leaves the output untouched, but a bad digit leaves the bytes read before it, so
// the output counts only on true. Empty text succeeds with no bytes; callers that need some check
// the size.
bool LocalFromHex(const std::string& hex, std::string* bytes) {
    if (hex.size() % 2) return false;
    bytes->clear();
    for (size_t k = 0; k < hex.size(); k += 2) {
        const int hi = HexDigit(hex[k]), lo = HexDigit(hex[k + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes->push_back(char(hi * 16 + lo));
    }
    return true;
}

// The output is reset first and filled along the way, so after a failure it may hold part of an
// account and must not be used.
bool LocalParseAccount(const std::string& text, LocalStoredAccount* out, std::string* why) {
    *out = LocalStoredAccount{};
    std::istringstream in(text);
    std::string line;
    uint32_t lineNo = 0;
    // These mark the items already seen. A second salt, iterations or key line then matches no
    // branch and is refused as an unknown line.
    bool haveSalt = false, haveIterations = false, haveKey = false;
    auto fail = [&](const std::string& cause) {
        *why = "line " + std::to_string(lineNo) + ": " + cause;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        const size_t hash = line.find('#');
        // The comment is cut before the split, so a line holding only a comment has no words and
        // is skipped, though it still counts in the line number.
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        if (w[0] == "email" && w.size() == 2 && out->email.empty()) {
            if (w[1].size() > 63 || w[1].find('@') == std::string::npos) return fail("not an e-mail address");
            out->email = w[1];
        } else if (w[0] == "salt" && w.size() == 2 && !haveSalt) {
            if (!LocalFromHex(w[1], &out->salt) || out->salt.size() != kLocalSaltSize)
                return fail("the salt is not 16 bytes in hex");
            haveSalt = true;
        } else if (w[0] == "iterations" && w.size() == 2 && !haveIterations) {
            if (!ParseU32(w[1], &out->iterations)) return fail("the iteration count is not a number");
            if (out->iterations < kLocalMinIterations || out->iterations > kLocalMaxIterations)
                return fail("the iteration count is outside 10000 to 10000000");
            haveIterations = true;
        } else if (w[0] == "key" && w.size() == 2 && !haveKey) {
            if (!LocalFromHex(w[1], &out->key) || out->key.size() != kLocalKeySize)
                return fail("the key is not 32 bytes in hex");
            haveKey = true;
        } else if (w[0] == "licence" && w.size() == 2) {
            // Unlike the other single items this one may be repeated, and the last line wins.
            if (!ParseU32(w[1], &out->licence) || out->licence > 255) return fail("the licence version is not 0 to 255");
        } else if (w[0] == "character" && w.size() == 4) {
            LocalCharacter c;
            if (!ParseName(w[1], &c.name)) return fail("not a character name");
            if (!ParseU32(w[2], &c.map)) return fail("the map is not a number");
            if (!LocalFromHex(w[3], &c.summary) || c.summary.empty() || c.summary.size() > kLocalMaxSummary)
                return fail("the summary is not 1 to 64 bytes in hex");
            // Names are compared after '_' has become a space, and upper and lower case count as
            // different.
            for (const LocalCharacter& o : out->characters)
                if (o.name == c.name) return fail("a second character of that name");
            // Tested before the append, so the eighth character is accepted and the ninth refused.
            if (out->characters.size() == kLocalMaxCharacters) return fail("more than 8 characters");
            out->characters.push_back(c);
        } else if (w[0] == "prefs" && w.size() == 2 && out->prefs.empty()) {
            if (!LocalFromHex(w[1], &out->prefs) || out->prefs.empty() || out->prefs.size() > kLocalMaxPrefs)
                return fail("the preferences are not 1 to 2048 bytes in hex");
        } else if (w[0] == "balance" && w.size() == 2 && !out->hasBalance) {
            if (!ParseU32(w[1], &out->balance)) return fail("the balance is not a number");
            out->hasBalance = true;
        } else {
            return fail("not a line of a stored account");
        }
    }
    lineNo = 0;
    // The other items are optional and keep their defaults when absent.
    if (out->email.empty() || !haveSalt || !haveIterations || !haveKey) {
        *why = "it lacks the e-mail, the salt, the iterations or the key";
        return false;
    }
    return true;
}

std::string LocalFormatAccount(const LocalStoredAccount& a) {
    std::string s = "# The local account as its servers keep it (no password).\n";
    s += "email " + a.email + "\n";
    s += "salt " + LocalHex(a.salt) + "\n";
    s += "iterations " + std::to_string(a.iterations) + "\n";
    s += "key " + LocalHex(a.key) + "\n";
    // Zero is also the parser's default, so leaving the line out loses nothing.
    if (a.licence) s += "licence " + std::to_string(a.licence) + "\n";
    for (const LocalCharacter& c : a.characters) {
        std::string name;
        // Undoes the parser's replacement of '_'; a raw space would split the name into two words
        // and spoil the count of four.
        for (char16_t ch : c.name) name += ch == u' ' ? '_' : char(ch);
        s += "character " + name + " " + std::to_string(c.map) + " " + LocalHex(c.summary) + "\n";
    }
    if (!a.prefs.empty()) s += "prefs " + LocalHex(a.prefs) + "\n";
    // Written even when the balance is 0, because a zero balance and no balance are different
    // states.
    if (a.hasBalance) s += "balance " + std::to_string(a.balance) + "\n";
    return s;
}
