// Identification of Chinese input methods by file name and version, and their reading
// strings: from the method's own GetReadingString entry, or from the private context data
// of the versions whose layout is known.
#include "ImeInput/ImeLocal.h"

#include <cstring>
#include <cwctype>

namespace ime {

namespace {

// The rows are tried in order and the first match wins. The two unispim rows share their first
// five characters, so they must carry the same subId.
struct NameSubId {
    const wchar_t* name;
    uint32_t subId;
};

// Matched on the first five characters of the file name.
constexpr NameSubId kSubIds[] = {
    {L"winabc.ime", 16}, {L"chenhu4.ime", 32}, {L"pyjj4.ime", 33},
    {L"unispim.ime", 34}, {L"unispim5.ime", 34},
};

// Methods that can be identified without GetReadingString.
constexpr const wchar_t* kKnownFiles[] = {
    L"TINTLGNT.IME", L"CINTLGNT.IME", L"MSTCIPHA.IME", L"PINTLGNT.IME", L"MSSCIPYA.IME", L"IMSC40W.IME",
};

// Packs a version into one comparable word: Ver(0x404, 5, 1) is 0x05010404. Identify builds its
// ident with the same bit positions, so the two must change together.
constexpr uint32_t Ver(uint32_t lang, uint32_t major, uint32_t minor) {
    return (major << 24) | (minor << 16) | lang;
}

constexpr uint32_t kKnownVersions[] = {
    Ver(0x404, 4, 2), Ver(0x404, 4, 3), Ver(0x404, 4, 4), Ver(0x404, 5, 0), Ver(0x404, 5, 1),
    Ver(0x404, 5, 2), Ver(0x404, 6, 0), Ver(0x804, 4, 1), Ver(0x804, 4, 2), Ver(0x804, 5, 3),
    Ver(0x804, 6, 0),
};

// Both strings end the comparison at a common terminator, so n may be larger than either buffer.
// With a small n this is a prefix test.
bool SameNoCase(const wchar_t* a, const wchar_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

bool ImeFileName(uint32_t layout, wchar_t* name, uint32_t capacity) {
    const ImeImmTable& t = Imm();
    name[0] = 0;
    HKL hkl = reinterpret_cast<HKL>(static_cast<uintptr_t>(layout));
    if (t.wide && t.getImeFileNameW) {
        UINT n = t.getImeFileNameW(hkl, name, capacity);
        // The returned count is clamped to the last slot, so the name is terminated even when it
        // fills the buffer; a count of 0 leaves it empty.
        name[n < capacity ? n : capacity - 1] = 0;
    } else if (!t.wide && t.getImeFileNameA) {
        char narrow[MAX_PATH] = {};
        UINT n = t.getImeFileNameA(hkl, narrow, MAX_PATH);
        if (n >= MAX_PATH) n = MAX_PATH - 1;
        std::wstring w = FromCodePage(narrow, static_cast<uint32_t>(strnlen(narrow, n)));
        wcsncpy(name, w.c_str(), capacity - 1);
        // wcsncpy writes no terminator when the source fills the room it is given, so the last
        // slot is set by hand.
        name[capacity - 1] = 0;
    }
    return name[0] != 0;
}

// The index counts pointer words, not bytes: index 6 is byte 24 with 4-byte pointers and byte 48
// with 8-byte ones. The copy avoids any demand on alignment.
uintptr_t PtrWord(const uint8_t* data, uint32_t index) {
    uintptr_t v;
    std::memcpy(&v, data + sizeof(uintptr_t) * index, sizeof v);
    return v;
}

uint32_t U32At(const uint8_t* data, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, data + offset, 4);
    return v;
}

// How the private data of one known method holds its reading string.
struct PrivateLayout {
    uint32_t needBytes;  // the private data must be larger than this
    uint32_t firstWord;  // pointer word of the private data
    int32_t secondWord;  // pointer word of that block, or -1
    uint32_t stringAt;
    uint32_t lengthAt;
    uint32_t errorAt;
    bool wide;
};

// Returns false and leaves the output untouched for a version without a row, even one listed in
// kKnownVersions such as Ver(0x404, 6, 0). The reading record is then not built.
bool PrivateLayoutOf(const Identity& id, PrivateLayout* out) {
    const bool nt = Imm().wide != 0;
    switch (id.id) {
    case Ver(0x804, 4, 1):
        *out = {28, id.lowVersion < 2 ? 7u : 8u, -1, 56, 156, 160, true};
        return true;
    case Ver(0x404, 4, 2):
    case Ver(0x404, 4, 3):
    case Ver(0x404, 4, 4):
        *out = {24, 6, -1, 56, 156, 160, true};
        return true;
    case Ver(0x804, 4, 2):
        *out = nt ? PrivateLayout{32, 8, -1, 64, 96, 100, true} : PrivateLayout{32, 8, -1, 64, 80, 84, false};
        return true;
    // This row needs two hops: word 3 of the private data leads to a block whose word 8 leads to
    // the block with the string.
    case Ver(0x404, 5, 0):
        *out = {12, 3, 8, 64, 80, 84, false};
        return true;
    case Ver(0x404, 5, 1):
    case Ver(0x404, 5, 2):
    case Ver(0x804, 5, 3):
    case Ver(0x804, 6, 0):
        *out = {4, 1, 6, 64, 96, 100, true};
        return true;
    default:
        return false;
    }
}

// Gives the value that BuildReadingRecordFromImm otherwise derives from the vertical flag: 1 for
// horizontal, 0 for vertical. Three layouts are settled before the version is looked at.
uint32_t PrivateReadingLayout(const Identity& id, uint32_t layout) {
    if (layout == 0xE0040804u || layout == 0xE0090404u || layout == 0xE00E0804u) return 1;
    if (!id.identified) return 1;
    if ((id.id & 0xFFFF) != 0x404) return 0;
    const uint32_t version = id.id >> 16; // major << 8 | minor
    const bool old = version < 0x0501;
    // Versions before 5.1 keep their setting under another key. Without a mapping the value is 0,
    // which matches none of the tests below and ends in 0.
    const uint32_t first = Imm().keyboardMapping ? Imm().keyboardMapping(old ? L"TINTLGNT" : L"MSTCIPH") : 0;
    if (first == 0x22 || first == 0x23) return 1;
    if (first == 0x24 && (version == 0x0501 || version == 0x0502)) return 1;
    return 0;
}

} // namespace

// The answer is cached in the shared state for the current layout. It also depends on getReading,
// so code that changes that pointer must clear valid, as LoadImeLibrary does.
const Identity& Identify() {
    State& s = St();
    Identity& id = s.identity;
    if (id.valid && id.layout == s.layout) return id;
    id = Identity{};
    id.layout = s.layout;
    // Marked valid before the early returns, so a failed identification is remembered too and not
    // repeated on each call.
    id.valid = true;
    // The low 13 bits of the high word: layout 0xE0040804 gives 4. It stays set even when the
    // method is not identified.
    id.subId = (s.layout >> 16) & 0x1FFF;
    const uint32_t lang = s.layout & 0xFFFF;
    if (lang != 0x404 && lang != 0x804) return id;
    wchar_t name[MAX_PATH];
    if (!ImeFileName(s.layout, name, MAX_PATH)) return id;
    if (id.subId > 5) {
        for (const NameSubId& e : kSubIds) {
            if (SameNoCase(name, e.name, 5)) {
                id.subId = e.subId;
                break;
            }
        }
    }
    // With a GetReadingString entry any file will do. Without one the reading must come from
    // private data, so both the file and, further down, the version have to be known.
    if (s.getReading == nullptr) {
        bool known = false;
        for (const wchar_t* f : kKnownFiles) known = known || SameNoCase(name, f, MAX_PATH);
        if (!known) return id;
    }
    uint32_t ms = 0, ls = 0;
    const ImeImmTable& t = Imm();
    if (t.getFileVersion == nullptr || !t.getFileVersion(name, &ms, &ls)) return id;
    // Major comes from the high word and minor from the low word, eight bits of each: ms
    // 0x00050001 with language 0x404 gives 0x05010404.
    const uint32_t ident = ((ms >> 16) & 0xFF) << 24 | (ms & 0xFF) << 16 | lang;
    if (s.getReading == nullptr) {
        bool known = false;
        for (uint32_t v : kKnownVersions) known = known || v == ident;
        if (!known) return id;
    }
    id.id = ident;
    id.lowVersion = ls & 0xFFFF;
    id.identified = true;
    return id;
}

// Groups versions by how their private notifications are numbered, for ReadingFiltered. The class
// is not the plain major number: 6.0 falls in class 5, and an unlisted version in 0.
uint32_t MajorVersionClass() {
    const Identity& id = Identify();
    if (!id.identified) return 0;
    switch (id.id) {
    case Ver(0x804, 4, 1):
    case Ver(0x804, 4, 2):
    case Ver(0x404, 4, 2):
    case Ver(0x404, 4, 3):
    case Ver(0x404, 4, 4):
        return 4;
    case Ver(0x404, 5, 0):
    case Ver(0x404, 5, 1):
    case Ver(0x404, 5, 2):
    case Ver(0x404, 6, 0):
    case Ver(0x804, 5, 3):
    case Ver(0x804, 6, 0):
        return 5;
    default:
        return 0;
    }
}

// Returns a record that the caller must attach to a message or free, or null when the method is
// not identified or its data cannot be read.
void* BuildReadingRecordFromImm(HIMC context) {
    State& s = St();
    const Identity& id = Identify();
    if (!id.identified) return nullptr;
    if (s.getReading) {
        INT error = -1;
        BOOL vertical = FALSE;
        UINT maxLength = 0;
        // The first call passes no buffer and asks for the length; the second fills the text. The
        // second may deliver less, so the smaller count is kept.
        UINT length = s.getReading(context, 0, nullptr, &error, &vertical, &maxLength);
        wchar_t text[kOsImeStringMax + 1] = {};
        if (length > kOsImeStringMax) length = kOsImeStringMax;
        if (length > 0) {
            UINT got = s.getReading(context, length, text, &error, &vertical, &maxLength);
            if (got < length) length = got;
        }
        return NewReadingRecord(vertical ? 0 : 1, text, length, error);
    }
    PrivateLayout pl;
    const ImeImmTable& t = Imm();
    if (!PrivateLayoutOf(id, &pl) || t.lockPrivate == nullptr) return nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // After a successful lock there must be no early return, because the unlock stands at the end
    // of the function.
    if (!t.lockPrivate(context, &data, &size)) return nullptr;
    void* record = nullptr;
    const uint32_t need = (pl.firstWord + 1) * static_cast<uint32_t>(sizeof(uintptr_t));
    // Both limits are needed. The table's byte count alone may stop short of the pointer: word 7
    // ends at byte 32 with 4-byte pointers, while its row asks for more than 28.
    if (data && size > pl.needBytes && size >= need) {
        const uint8_t* block = reinterpret_cast<const uint8_t*>(PtrWord(data, pl.firstWord));
        if (block && pl.secondWord >= 0) block = reinterpret_cast<const uint8_t*>(PtrWord(block, pl.secondWord));
        if (block) {
            // The string lies before its length field: that is its room.
            const uint32_t unit = pl.wide ? 2 : 1;
            const uint32_t room = (pl.lengthAt - pl.stringAt) / unit;
            uint32_t length = U32At(block, pl.lengthAt);
            uint32_t error = U32At(block, pl.errorAt);
            // The stored length is cut to the room: 64 to 80 in narrow text gives 16 characters,
            // 56 to 156 in wide text gives 50.
            if (length > room) length = room;
            std::wstring text;
            if (pl.wide) {
                text.resize(length);
                std::memcpy(text.data(), block + pl.stringAt, 2 * static_cast<size_t>(length));
            } else {
                text = FromCodePage(reinterpret_cast<const char*>(block + pl.stringAt), length);
            }
            const uint32_t n = static_cast<uint32_t>(text.size());
            // The error position is kept only if it falls inside the converted text. Anything
            // else, including a negative value read as unsigned, becomes -1.
            record = NewReadingRecord(PrivateReadingLayout(id, s.layout), text.c_str(), n,
                                      error < n ? static_cast<int32_t>(error) : -1);
        }
    }
    if (t.unlockPrivate) t.unlockPrivate(context);
    return record;
}

} // namespace ime
