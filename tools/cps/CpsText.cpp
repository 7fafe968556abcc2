// CpsText: composite data descriptions, their writer and the dump of a file.
#include "tools/cps/CpsText.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// The file stores a list for each combination of race, profession and list number, empty or not,
// at index (race * 11 + profession) * 20 + list: race 1, profession 2, list 3 is (11 + 2) * 20 + 3
// = 263. Parser, encoder and dump share this order, so a changed count changes the file format.
// kSlots must also match the size of CpsTextRecord::files.
constexpr uint32_t kProfessions = 11, kLists = 20, kSlots = 11;
// The rest of a descriptor is the presence bits 0-10, the profession in bits 18-21 and the kind in
// bits 22-31.
constexpr uint32_t kFlagBits = 0x3F800; // descriptor bits 11-17

// Reads a whole word as a number from 0 to limit. Hex needs at least one character after "0x", and
// a leading zero alone stays decimal, so "010" is 10.
bool Number(const std::string& word, uint32_t limit, uint32_t* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    // strtoull would skip blanks and accept a sign, turning "-1" into a huge value, so a decimal
    // word must start with a digit.
    if (!hex && (word[0] < '0' || word[0] > '9')) return false;
    const unsigned long long v = std::strtoull(word.c_str(), &end, hex ? 16 : 10);
    // An overflowing word comes back as the largest unsigned long long, which lies above each
    // limit passed here, so no errno check is needed.
    if (*end || v > limit) return false;
    *out = uint32_t(v);
    return true;
}

// Low byte first whatever the host's byte order, matching how CpsDump puts the bytes together
// again.
void Put16(std::vector<uint8_t>* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A word of the description as a message may quote it: control and non-ASCII bytes as '?'.
std::string Shown(const std::string& word) {
    std::string out = word.substr(0, 40);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return out;
}

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

} // namespace

// Resets the result first, then fills it line by line; after a failure it may hold the statements
// read so far, so callers must go by the return value.
bool CpsParse(const std::string& text, CpsDescription* out, std::string* error) {
    *out = CpsDescription{};
    std::istringstream in(text);
    std::string line;
    uint32_t lineNo = 0;
    bool racesGiven = false;
    std::vector<bool> used;
    auto fail = [&](const std::string& cause) {
        *error = "line " + std::to_string(lineNo) + ": " + cause;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.empty()) continue;
        if (w[0] == "races") {
            // The race count fixes the size of the cell table, so it cannot change once a list has
            // been checked against it. Records do not depend on it and may come earlier.
            if (racesGiven || !out->lists.empty()) return fail("'races' must come once, before the lists");
            if (w.size() != 2 || !Number(w[1], 255, &out->races)) return fail("'races' takes a count 0-255");
            racesGiven = true;
            used.assign(out->races * kProfessions * kLists, false);
        } else if (w[0] == "list") {
            CpsTextList l;
            // Before a 'races' line the count is 0, so any list fails here and the empty cell
            // table is never indexed.
            if (w.size() < 4 || !Number(w[1], 255, &l.race) || l.race >= out->races)
                return fail("'list' needs a race below the race count");
            if (!Number(w[2], kProfessions - 1, &l.profession)) return fail("the profession must be 0-10");
            if (!Number(w[3], kLists - 1, &l.list)) return fail("the list number must be 0-19");
            const uint32_t cell = (l.race * kProfessions + l.profession) * kLists + l.list;
            if (used[cell]) return fail("the list is given twice");
            used[cell] = true;
            for (size_t i = 4; i < w.size(); ++i) {
                uint32_t id;
                if (!Number(w[i], 0xFFFF, &id)) return fail("'" + Shown(w[i]) + "' is not a composite id 0-65535");
                l.ids.push_back(uint16_t(id));
            }
            if (l.ids.size() > 0xFFFF) return fail("a list holds at most 65535 ids");
            out->lists.push_back(std::move(l));
        } else if (w[0] == "record") {
            uint32_t kind, profession, flags;
            if (w.size() < 4 || !Number(w[1], 1023, &kind)) return fail("'record' needs a kind 0-1023");
            if (!Number(w[2], 15, &profession)) return fail("the profession must be 0-15");
            if (!Number(w[3], 0xFFFFFFFFu, &flags) || (flags & ~kFlagBits))
                return fail("the flags are descriptor bits 11-17 (0x800-0x20000)");
            CpsTextRecord r;
            // Kind 5, profession 3 and flags 0x800 give 0x1400000 | 0xC0000 | 0x800 = 0x14C0800;
            // storing slots 0 and 2 below then adds 5, for 0x14C0805.
            r.descriptor = kind << 22 | profession << 18 | flags;
            int last = -1;
            for (size_t i = 4; i < w.size(); ++i) {
                const size_t eq = w[i].find('=');
                uint32_t slot, file;
                if (eq == std::string::npos || !Number(w[i].substr(0, eq), kSlots - 1, &slot) ||
                    !Number(w[i].substr(eq + 1), 0xFFFFFFFFu, &file))
                    return fail("'" + Shown(w[i]) + "' is not SLOT=FILE with a slot 0-10");
                // The file holds no slot numbers beside the ids, just the presence bits, so ids
                // are written in slot order. Ascending input mirrors that order and also rules out
                // a slot given twice.
                if (int(slot) <= last) return fail("the slots must be given in ascending order");
                last = int(slot);
                r.descriptor |= 1u << slot;
                r.files[slot] = file;
            }
            out->records.push_back(r);
        } else {
            return fail("unknown statement '" + Shown(w[0]) + "'");
        }
    }
    if (!racesGiven) {
        lineNo = 0;
        return fail("the description has no 'races' line");
    }
    uint64_t total = 0;
    for (const CpsTextList& l : out->lists) total += l.ids.size();
    if (total > 0xFFFF) {
        lineNo = 0;
        return fail("the lists hold more than 65535 ids together");
    }
    return true;
}

// Expects a description that keeps CpsParse's rules: a list whose race is not below the race count
// would index past byCell, and counts are cut to 16 bits.
std::vector<uint8_t> CpsEncode(const CpsDescription& d) {
    std::vector<uint8_t> b;
    b.push_back(uint8_t(d.races));
    const uint32_t cells = d.races * kProfessions * kLists;
    std::vector<const CpsTextList*> byCell(cells, nullptr);
    for (const CpsTextList& l : d.lists) byCell[(l.race * kProfessions + l.profession) * kLists + l.list] = &l;
    for (uint32_t c = 0; c < cells; ++c) {
        const CpsTextList* l = byCell[c];
        // A cell without a list still takes a zero count, since position alone tells a reader
        // which cell comes next.
        Put16(&b, l ? uint32_t(l->ids.size()) : 0);
        if (l)
            for (uint16_t id : l->ids) Put16(&b, id);
    }
    for (const CpsTextRecord& r : d.records) {
        Put32(&b, r.descriptor);
        for (uint32_t s = 0; s < kSlots; ++s)
            if (r.descriptor & (1u << s)) Put32(&b, r.files[s]);
    }
    return b;
}

// Rebuilds the text by walking the same order as CpsEncode. The text is handed over just on
// success; a failure sets the cause alone.
bool CpsDump(const uint8_t* data, size_t size, std::string* text, std::string* error) {
    if (size == 0) {
        *error = "the file is empty";
        return false;
    }
    // Byte 0 is the race count. From here on at never passes size, which keeps each size - at
    // below from wrapping around.
    size_t at = 1;
    const uint32_t races = data[0];
    std::string s = "races " + std::to_string(races) + "\n";
    uint64_t total = 0;
    for (uint32_t r = 0; r < races; ++r)
        for (uint32_t p = 0; p < kProfessions; ++p)
            for (uint32_t l = 0; l < kLists; ++l) {
                if (size - at < 2) {
                    *error = "a list count runs past the end";
                    return false;
                }
                const uint32_t n = data[at] | uint32_t(data[at + 1]) << 8;
                at += 2;
                // Checks the whole list at once by comparing ids that still fit, so the loop below
                // can read without further tests: 10 bytes left hold at most 5 ids.
                if ((size - at) / 2 < n) {
                    *error = "a list runs past the end";
                    return false;
                }
                total += n;
                if (total > 0xFFFF) {
                    *error = "the lists hold more than 65535 ids";
                    return false;
                }
                // Empty lists are left out of the text; CpsEncode writes the zero count again for
                // a cell that is not named.
                if (n == 0) continue;
                s += "list " + std::to_string(r) + " " + std::to_string(p) + " " + std::to_string(l);
                for (uint32_t i = 0; i < n; ++i, at += 2)
                    s += " " + std::to_string(data[at] | uint32_t(data[at + 1]) << 8);
                s += "\n";
            }
    auto u32 = [&](size_t o) {
        return uint32_t(data[o]) | uint32_t(data[o + 1]) << 8 | uint32_t(data[o + 2]) << 16 |
               uint32_t(data[o + 3]) << 24;
    };
    uint32_t id = 0;
    while (size - at >= 4) {
        const uint32_t desc = u32(at);
        at += 4;
        s += "record " + std::to_string(desc >> 22) + " " + std::to_string((desc >> 18) & 15) + " " +
             Hex(desc & kFlagBits);
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            if (!(desc & (1u << slot))) continue;
            if (size - at < 4) {
                *error = "a file id of record " + std::to_string(id) + " runs past the end";
                return false;
            }
            s += " " + std::to_string(slot) + "=" + std::to_string(u32(at));
            at += 4;
        }
        // The composite id goes in a '#' comment, which CpsParse drops, so the dump can be built
        // again as it stands.
        s += "  # " + std::to_string(id++) + "\n";
    }
    *text = s;
    return true;
}
