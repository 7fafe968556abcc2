// PrData: the account and character preference blobs the servers keep. A blob is a u16
// version followed by records {u8 tag, u16 body length, body} until its end; blobs of older
// clients are upgraded one version at a time before reading. A blob is outside data: a
// damaged one is ignored from its first bad record on, never asserted.
#include "Core/PrLocal.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/BitStream.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cstring>

namespace {

const char kSource[] = "PrData";

// ---- Reading bytes ------------------------------------------------------------------------

struct Cursor {
    const uint8_t* p;
    uint32_t left;

    bool Get8(uint32_t* v) {
        if (left < 1) return false;
        *v = p[0];
        ++p;
        --left;
        return true;
    }
    bool Get16(uint32_t* v) {
        if (left < 2) return false;
        *v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
        p += 2;
        left -= 2;
        return true;
    }
    bool Take(uint32_t n, const uint8_t** out) {
        if (left < n) return false;
        *out = p;
        p += n;
        left -= n;
        return true;
    }
};

// ---- Writing bytes ------------------------------------------------------------------------

void Put8(Array<uint8_t>* a, uint32_t v) {
    a->Add(static_cast<uint8_t>(v));
}

void Put16(Array<uint8_t>* a, uint32_t v) {
    a->Add(static_cast<uint8_t>(v));
    a->Add(static_cast<uint8_t>(v >> 8));
}

void PutBytes(Array<uint8_t>* a, const uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) a->Add(bytes[i]);
}

// Starts a record; returns the position of its length field.
uint32_t BeginRecord(Array<uint8_t>* a, uint8_t tag) {
    Put8(a, tag);
    uint32_t at = a->Count();
    Put16(a, 0);
    return at;
}

// Fills in the length of the body written since BeginRecord.
bool EndRecord(Array<uint8_t>* a, uint32_t at) {
    uint32_t length = a->Count() - at - 2;
    if (length > 0xFFFF) return false;
    (*a)[at] = static_cast<uint8_t>(length);
    (*a)[at + 1] = static_cast<uint8_t>(length >> 8);
    return true;
}

// ---- Masks ----------------------------------------------------------------------------

bool MaskTest(const uint8_t* mask, uint32_t bytes, uint32_t id) {
    return id / 8 < bytes && (mask[id / 8] >> (id % 8)) & 1;
}

// The mask size for the highest id present: whole 32-bit words.
uint32_t MaskBytes(int32_t highest) {
    return highest < 0 ? 0 : (static_cast<uint32_t>(highest) / 32 + 1) * 4;
}

void MaskSet(uint8_t* mask, uint32_t id) {
    mask[id / 8] |= static_cast<uint8_t>(1u << (id % 8));
}

constexpr uint32_t kMaskMax = 32; // blob ids below 256

// Entries of a class by blob id (-1 when none).
int32_t FlagById(uint32_t storage, uint32_t id) {
    for (uint32_t i = 0; i < kPrFlagCount; ++i)
        if (kPrFlags[i].storage == storage && kPrFlags[i].blobId == id) return static_cast<int32_t>(i);
    return -1;
}

int32_t NumberById(uint32_t storage, uint32_t id) {
    for (uint32_t i = 0; i < kPrNumberCount; ++i)
        if (kPrNumbers[i].storage == storage && kPrNumbers[i].blobId == id) return static_cast<int32_t>(i);
    return -1;
}

int32_t PlacementById(uint32_t storage, uint32_t id) {
    for (uint32_t i = 0; i < kPrPlacementCount; ++i)
        if (kPrPlacements[i].storage == storage && kPrPlacements[i].blobId == id) return static_cast<int32_t>(i);
    return -1;
}

// ---- Building -----------------------------------------------------------------------------

void BuildFlags(Array<uint8_t>* a, uint32_t storage) {
    uint8_t present[kMaskMax] = {}, values[kMaskMax] = {};
    int32_t highest = -1;
    for (uint32_t i = 0; i < kPrFlagCount; ++i) {
        if (kPrFlags[i].storage != storage) continue;
        uint32_t id = kPrFlags[i].blobId;
        MaskSet(present, id);
        if (PrGetFlag(i)) MaskSet(values, id);
        if (static_cast<int32_t>(id) > highest) highest = static_cast<int32_t>(id);
    }
    uint32_t n = MaskBytes(highest);
    uint32_t at = BeginRecord(a, 'f');
    Put8(a, n);
    PutBytes(a, present, n);
    PutBytes(a, values, n);
    EndRecord(a, at);
}

void BuildKeys(Array<uint8_t>* a) {
    const uint32_t* keys = PrGetKeyBindings();
    const uint32_t* defaults = PrSvc().keyDefaults();
    uint32_t at = BeginRecord(a, 'K');
    uint32_t countAt = a->Count();
    Put16(a, 0);
    uint32_t count = 0;
    for (uint32_t i = 0; i < kPrKeyBindingCount; ++i) {
        if (keys[i] == defaults[i]) continue;
        uint32_t v = keys[i];
        if (v > 0xFFFF) {
            LogPrintfA(LogProblem, "Pref: Key binding out of range (key: %u, value: %u, clamped: %u)", i, v, 0xFFFFu);
            v = 0xFFFF;
        }
        Put16(a, i);
        Put16(a, v);
        ++count;
    }
    (*a)[countAt] = static_cast<uint8_t>(count);
    (*a)[countAt + 1] = static_cast<uint8_t>(count >> 8);
    EndRecord(a, at);
}

void BuildStrings(Array<uint8_t>* a, uint32_t storage) {
    uint32_t at = BeginRecord(a, 's');
    for (uint32_t i = 0; i < kPrStringCount; ++i) {
        if (kPrStrings[i].storage != storage) continue;
        const wchar_t* text = PrGetString(i);
        uint32_t len = 0;
        while (len < kPrStringMaxChars && text[len]) ++len; // at most 254, so m fits a byte
        Put8(a, len + 1);
        for (uint32_t k = 0; k < len; ++k) Put16(a, static_cast<uint16_t>(text[k]));
        Put16(a, 0);
    }
    EndRecord(a, at);
}

void BuildNumbers(Array<uint8_t>* a, uint32_t storage) {
    uint8_t mask[kMaskMax] = {};
    int32_t highest = -1;
    for (uint32_t i = 0; i < kPrNumberCount; ++i) {
        if (kPrNumbers[i].storage != storage) continue;
        MaskSet(mask, kPrNumbers[i].blobId);
        if (static_cast<int32_t>(kPrNumbers[i].blobId) > highest) highest = static_cast<int32_t>(kPrNumbers[i].blobId);
    }
    uint32_t n = MaskBytes(highest);
    uint32_t at = BeginRecord(a, 'v');
    Put8(a, n);
    PutBytes(a, mask, n);
    BitWriter bits;
    bits.Clear();
    bits.Init(a);
    for (uint32_t id = 0; id < n * 8; ++id) {
        if (!MaskTest(mask, n, id)) continue;
        uint32_t v = PrGetNumberCode(static_cast<uint32_t>(NumberById(storage, id)));
        uint32_t w = v < 8 ? 0 : v < 128 ? 1 : v < 32768 ? 2 : 3;
        bits.Write(2, w);
        bits.Write(4u << w, v);
    }
    bits.Flush();
    EndRecord(a, at);
}

// Clamps a rounded coordinate into the range of its field, with a log line when it did not fit.
int32_t ClampField(int64_t v, int64_t lo, int64_t hi, uint32_t n) {
    if (v >= lo && v <= hi) return static_cast<int32_t>(v);
    int64_t c = v < lo ? lo : hi;
    LogPrintfA(LogProblem, "Pref: Placement value out of range (placement: %u, value: %lld, clamped: %lld)", n,
               static_cast<long long>(v), static_cast<long long>(c));
    return static_cast<int32_t>(c);
}

// One axis of a placement: position and extent from the two floats and the anchor bits.
void EncodePair(float lowF, float highF, bool lowAnchor, bool highAnchor, uint32_t n, int32_t* pos, int32_t* ext) {
    int64_t a = PrRound(lowF), b = PrRound(highF);
    int64_t p, e;
    if (lowAnchor) {
        p = a;
        e = b - a;
    } else if (highAnchor) {
        p = b;
        e = a - b;
    } else {
        p = a;
        e = a + b;
    }
    if (e < 0) e = 0;
    *pos = ClampField(p, -32768, 32767, n);
    *ext = ClampField(e, 0, 65535, n);
}

// A pair in its compact form (s8 position, u8 extent) or its full form (s16, u16).
void PutPair(Array<uint8_t>* a, bool compact, int32_t pos, int32_t ext) {
    if (compact) {
        Put8(a, static_cast<uint8_t>(static_cast<int8_t>(pos)));
        Put8(a, static_cast<uint32_t>(ext));
    } else {
        Put16(a, static_cast<uint16_t>(static_cast<int16_t>(pos)));
        Put16(a, static_cast<uint32_t>(ext));
    }
}

void BuildPlacements(Array<uint8_t>* a, uint32_t storage) {
    uint8_t mask[kMaskMax] = {};
    int32_t highest = -1;
    for (uint32_t i = 0; i < kPrPlacementCount; ++i) {
        if (kPrPlacements[i].storage != storage) continue;
        PrPlacement p;
        PrGetPlacement(i, &p);
        if ((p.flags & (kPrPlaceShown | kPrPlaceDefault)) == (kPrPlaceShown | kPrPlaceDefault)) continue;
        MaskSet(mask, kPrPlacements[i].blobId);
        if (static_cast<int32_t>(kPrPlacements[i].blobId) > highest)
            highest = static_cast<int32_t>(kPrPlacements[i].blobId);
    }
    uint32_t n = MaskBytes(highest);
    uint32_t at = BeginRecord(a, 'w');
    Put8(a, n);
    PutBytes(a, mask, n);
    for (uint32_t id = 0; id < n * 8; ++id) {
        if (!MaskTest(mask, n, id)) continue;
        uint32_t index = static_cast<uint32_t>(PlacementById(storage, id));
        PrPlacement p;
        PrGetPlacement(index, &p);
        int32_t pos1, ext1, pos2, ext2;
        EncodePair(p.f[0], p.f[2], p.flags & kPrPlaceAnchorLow1, p.flags & kPrPlaceAnchorHigh1, index, &pos1, &ext1);
        EncodePair(p.f[1], p.f[3], p.flags & kPrPlaceAnchorLow2, p.flags & kPrPlaceAnchorHigh2, index, &pos2, &ext2);
        bool compact1 = ext1 < 255 && pos1 >= -126 && pos1 <= 126;
        bool compact2 = ext2 < 255 && pos2 >= -126 && pos2 <= 126;
        uint32_t flags = (p.flags & 1) | ((p.flags >> 2) & 0xF) << 1 | (compact1 ? 0x20 : 0) | (compact2 ? 0x40 : 0);
        Put8(a, flags);
        PutPair(a, compact1, pos1, ext1);
        PutPair(a, compact2, pos2, ext2);
    }
    EndRecord(a, at);
}

// ---- Reading records ------------------------------------------------------------------------

bool ReadFlags(Cursor* c, uint32_t storage) {
    uint32_t n;
    const uint8_t *present, *values;
    if (!c->Get8(&n) || !c->Take(n, &present) || !c->Take(n, &values)) return false;
    for (uint32_t id = 0; id < n * 8; ++id) {
        if (!MaskTest(present, n, id)) continue;
        int32_t index = FlagById(storage, id);
        if (index >= 0) PrStoreFlag(static_cast<uint32_t>(index), MaskTest(values, n, id), false);
    }
    return true;
}

bool ReadKeys(Cursor* c, uint32_t storage, bool wide) {
    uint32_t table[kPrKeyBindingCount];
    std::memcpy(table, PrGetKeyBindings(), sizeof(table));
    uint32_t count;
    if (!(wide ? c->Get16(&count) : c->Get8(&count))) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index, value;
        if (wide ? !(c->Get16(&index) && c->Get16(&value)) : !(c->Get8(&index) && c->Get8(&value))) return false;
        if (index >= kPrKeyBindingCount) {
            LogPrintfA(LogProblem, "Pref: Blob key binding for an unknown key %u", index);
            return false;
        }
        table[index] = value;
    }
    if (storage == kPrStorageAccount) PrStoreKeyBindings(table, false);
    return true;
}

bool ReadStrings(Cursor* c, uint32_t storage) {
    for (uint32_t i = 0; i < kPrStringCount; ++i) {
        if (kPrStrings[i].storage != storage) continue;
        uint32_t m;
        const uint8_t* chars;
        if (!c->Get8(&m) || !c->Take(m * 2, &chars)) return false;
        if (m == 0) continue;
        wchar_t text[kPrStringBufferChars];
        uint32_t k = 0;
        for (; k < m && k < kPrStringMaxChars; ++k)
            text[k] = static_cast<wchar_t>(chars[2 * k] | chars[2 * k + 1] << 8);
        text[k] = 0;
        PrStoreString(i, text, k, false);
    }
    return true;
}

bool ReadNumbers(Cursor* c, uint32_t storage) {
    uint32_t n;
    const uint8_t* mask;
    if (!c->Get8(&n) || !c->Take(n, &mask)) return false;
    BitReader bits;
    bits.Clear();
    bits.Init(c->p, c->left);
    uint64_t used = 0;
    for (uint32_t id = 0; id < n * 8; ++id) {
        if (!MaskTest(mask, n, id)) continue;
        uint32_t w = bits.Read(2);
        uint32_t v = bits.Read(4u << w);
        used += 2 + (4u << w);
        if (bits.Error() || used > static_cast<uint64_t>(c->left) * 8) {
            LogPrintfA(LogProblem, "Pref: Blob numbers end early");
            return false;
        }
        int32_t index = NumberById(storage, id);
        if (index >= 0) PrStoreNumberCode(static_cast<uint32_t>(index), v, false, true);
    }
    uint32_t bytes = static_cast<uint32_t>((used + 7) / 8);
    c->p += bytes;
    c->left -= bytes;
    return true;
}

bool ReadPair(Cursor* c, bool compact, int32_t* pos, int32_t* ext) {
    uint32_t p, e;
    if (compact) {
        if (!c->Get8(&p) || !c->Get8(&e)) return false;
        *pos = static_cast<int8_t>(p);
    } else {
        if (!c->Get16(&p) || !c->Get16(&e)) return false;
        *pos = static_cast<int16_t>(p);
    }
    *ext = static_cast<int32_t>(e);
    return true;
}

void DecodePair(int32_t pos, int32_t ext, bool lowAnchor, bool highAnchor, float* lowF, float* highF) {
    if (lowAnchor) {
        *lowF = static_cast<float>(pos);
        *highF = static_cast<float>(pos + ext);
    } else if (highAnchor) {
        *highF = static_cast<float>(pos);
        *lowF = static_cast<float>(pos + ext);
    } else {
        *lowF = static_cast<float>(pos);
        *highF = static_cast<float>(ext - pos);
    }
}

bool ReadPlacements(Cursor* c, uint32_t storage) {
    uint32_t n;
    const uint8_t* mask;
    if (!c->Get8(&n) || !c->Take(n, &mask)) return false;
    for (uint32_t id = 0; id < n * 8; ++id) {
        if (!MaskTest(mask, n, id)) continue;
        uint32_t b;
        int32_t pos1, ext1, pos2, ext2;
        if (!c->Get8(&b) || !ReadPair(c, b & 0x20, &pos1, &ext1) || !ReadPair(c, b & 0x40, &pos2, &ext2))
            return false;
        PrPlacement p{};
        p.flags = (b & 1) | ((b >> 1) & 0xF) << 2;
        DecodePair(pos1, ext1, p.flags & kPrPlaceAnchorLow1, p.flags & kPrPlaceAnchorHigh1, &p.f[0], &p.f[2]);
        DecodePair(pos2, ext2, p.flags & kPrPlaceAnchorLow2, p.flags & kPrPlaceAnchorHigh2, &p.f[1], &p.f[3]);
        int32_t index = PlacementById(storage, id);
        if (index >= 0) PrStorePlacement(static_cast<uint32_t>(index), p, false);
    }
    return true;
}

// Reads records until the end; false at the first record that cannot be read.
bool ReadRecords(Cursor* c, uint32_t storage) {
    while (c->left >= 1) {
        uint32_t tag, length;
        if (!c->Get8(&tag) || !c->Get16(&length)) {
            LogPrintfA(LogProblem, "Pref: Blob record header cut short");
            return false;
        }
        bool ok;
        switch (tag) {
        case 'f': ok = ReadFlags(c, storage); break;
        case 'K': ok = ReadKeys(c, storage, true); break;
        case 'k': ok = ReadKeys(c, storage, false); break;
        case 's': ok = ReadStrings(c, storage); break;
        case 'v': ok = ReadNumbers(c, storage); break;
        case 'w': ok = ReadPlacements(c, storage); break;
        default: {
            const uint8_t* skipped;
            ok = c->Take(length, &skipped);
            break;
        }
        }
        if (!ok) {
            LogPrintfA(LogProblem, "Pref: Blob record '%c' is damaged; the rest of the blob is ignored",
                       tag >= 32 && tag < 127 ? static_cast<char>(tag) : '?');
            return false;
        }
    }
    return true;
}

// ---- Upgrades (bodies without the version) ------------------------------------------------------

bool CopyPairs8(Cursor* c, Array<uint8_t>* out) {
    uint32_t count;
    const uint8_t* pairs;
    if (!c->Get8(&count) || !c->Take(count * 2, &pairs)) return false;
    Put8(out, count);
    PutBytes(out, pairs, count * 2);
    return true;
}

// The early formats: records without lengths, 'f' converted by the step, 'k' copied.
uint32_t ConvertFlagsCopyKeys(uint32_t size, const uint8_t* bytes, Array<uint8_t>* out,
                              bool (*convertFlags)(Cursor* c, Array<uint8_t>* out)) {
    Cursor c{bytes, size};
    uint32_t tag;
    while (c.Get8(&tag)) {
        Put8(out, tag);
        if (tag == 'f') {
            if (!convertFlags(&c, out)) return 0;
        } else if (tag == 'k') {
            if (!CopyPairs8(&c, out)) return 0;
        } else {
            return 0;
        }
    }
    return 1;
}

// Account 1 to 2: 'f' one u16 of value bits becomes {present 0x78, values}.
uint32_t Account1(uint32_t size, const uint8_t* bytes, void*, Array<uint8_t>* out) {
    return ConvertFlagsCopyKeys(size, bytes, out, [](Cursor* c, Array<uint8_t>* o) {
        uint32_t old;
        if (!c->Get16(&old)) return false;
        Put16(o, 0x78);
        Put16(o, (old & 0x38) | (~old & 0x40));
        return true;
    });
}

// Account 2 to 3: 'f' {u16 present, u16 values} becomes {u8 2, present, values}.
uint32_t Account2(uint32_t size, const uint8_t* bytes, void*, Array<uint8_t>* out) {
    return ConvertFlagsCopyKeys(size, bytes, out, [](Cursor* c, Array<uint8_t>* o) {
        uint32_t present, values;
        if (!c->Get16(&present) || !c->Get16(&values)) return false;
        Put8(o, 2);
        Put16(o, present);
        Put16(o, values);
        return true;
    });
}

// Account 3 to 4: every record gains its body length; placements with ids 44 to 72 lose their
// shown bit.
uint32_t Account3(uint32_t size, const uint8_t* bytes, void*, Array<uint8_t>* out) {
    Cursor c{bytes, size};
    uint32_t tag;
    while (c.Get8(&tag)) {
        uint32_t at = BeginRecord(out, static_cast<uint8_t>(tag));
        uint32_t n;
        const uint8_t* run;
        switch (tag) {
        case 'f':
            if (!c.Get8(&n) || !c.Take(n * 2, &run)) return 0;
            Put8(out, n);
            PutBytes(out, run, n * 2);
            break;
        case 'k':
            if (!CopyPairs8(&c, out)) return 0;
            break;
        case 's':
            if (!c.Get8(&n) || !c.Take(n * 2, &run)) return 0;
            Put8(out, n);
            PutBytes(out, run, n * 2);
            break;
        case 'w': {
            const uint8_t* mask;
            if (!c.Get8(&n) || !c.Take(n, &mask)) return 0;
            Put8(out, n);
            PutBytes(out, mask, n);
            for (uint32_t id = 0; id < n * 8; ++id) {
                if (!MaskTest(mask, n, id)) continue;
                uint32_t b;
                if (!c.Get8(&b)) return 0;
                if (id >= 44 && id <= 72) b &= ~1u;
                uint32_t pairBytes = ((b & 0x20) ? 2 : 4) + ((b & 0x40) ? 2 : 4);
                if (!c.Take(pairBytes, &run)) return 0;
                Put8(out, b);
                PutBytes(out, run, pairBytes);
            }
            break;
        }
        default:
            return 0;
        }
        if (!EndRecord(out, at)) return 0;
    }
    return 1;
}

uint32_t CopyBody(uint32_t size, const uint8_t* bytes, void*, Array<uint8_t>* out) {
    PutBytes(out, bytes, size);
    return 1;
}

// Character 2 to 3: one byte of flag bits and byte pairs become 'f' and 'k'.
uint32_t Character2(uint32_t size, const uint8_t* bytes, void*, Array<uint8_t>* out) {
    if (size < 1 || (size - 1) % 2 != 0 || (size - 1) / 2 > 255) return 0;
    Put8(out, 'f');
    Put16(out, (bytes[0] & 7u) << 3);
    uint32_t count = (size - 1) / 2;
    if (count) {
        Put8(out, 'k');
        Put8(out, count);
        PutBytes(out, bytes + 1, count * 2);
    }
    return 1;
}

// Character 3 to 4: 'f' (u16) becomes {present, values}, both the old word.
uint32_t Character3(uint32_t size, const uint8_t* bytes, void*, Array<uint8_t>* out) {
    return ConvertFlagsCopyKeys(size, bytes, out, [](Cursor* c, Array<uint8_t>* o) {
        uint32_t word;
        if (!c->Get16(&word)) return false;
        Put16(o, word);
        Put16(o, word);
        return true;
    });
}

// Character 4 to 5: 'f' becomes the current record; 'k' and 'w' are dropped.
uint32_t Character4(uint32_t size, const uint8_t* bytes, void*, Array<uint8_t>* out) {
    Cursor c{bytes, size};
    uint32_t tag;
    while (c.Get8(&tag)) {
        uint32_t n;
        const uint8_t* run;
        if (tag == 'f') {
            uint32_t present, values;
            if (!c.Get16(&present) || !c.Get16(&values)) return 0;
            Put8(out, 'f');
            Put16(out, 5);
            Put8(out, 2);
            Put16(out, present);
            Put16(out, values);
        } else if (tag == 'k') {
            if (!c.Get8(&n) || !c.Take(n * 2, &run)) return 0;
        } else if (tag == 'w') {
            if (!c.Get8(&n)) return 0;
            for (uint32_t i = 0; i < n; ++i) {
                uint32_t id, b;
                if (!c.Get8(&id) || !c.Get8(&b)) return 0;
                if (!c.Take(((b & 0x20) ? 2 : 4) + ((b & 0x40) ? 2 : 4), &run)) return 0;
            }
        } else {
            return 0;
        }
    }
    return 1;
}

const UpgradeStep kAccountSteps[kPrAccountBlobVersion] = {
    nullptr, Account1, Account2, Account3, CopyBody, CopyBody, CopyBody, CopyBody,
};
const UpgradeStep kCharacterSteps[kPrCharacterBlobVersion] = {
    nullptr, nullptr, Character2, Character3, Character4,
};

} // namespace

bool PrBlobBuildBytes(uint32_t storage, uint8_t* out, uint32_t capacity, uint32_t* size) {
    ED_ASSERT(storage == kPrStorageAccount || storage == kPrStorageCharacter, kSource, __LINE__);
    Array<uint8_t> a;
    a.SetStep(1024);
    Put16(&a, storage == kPrStorageAccount ? kPrAccountBlobVersion : kPrCharacterBlobVersion);
    BuildFlags(&a, storage);
    if (storage == kPrStorageAccount) BuildKeys(&a);
    BuildStrings(&a, storage);
    BuildNumbers(&a, storage);
    BuildPlacements(&a, storage);
    *size = a.Count();
    if (a.Count() > capacity) {
        LogPrintfA(LogProblem, "Pref: Preference blob of %u bytes exceeds %u bytes; not sent", a.Count(), capacity);
        return false;
    }
    if (a.Count()) std::memcpy(out, a.Data(), a.Count());
    return true;
}

void PrBlobBuild(uint32_t storage) {
    ED_ASSERT(storage == kPrStorageAccount || storage == kPrStorageCharacter, kSource, __LINE__);
    uint8_t blob[kPrBlobMaxBytes];
    uint32_t size = 0;
    if (!PrBlobBuildBytes(storage, blob, sizeof(blob), &size)) return;
    const PrServices& svc = PrSvc();
    if (storage == kPrStorageAccount) {
        if (!svc.putAccountPrefs) LogPrintfA(LogProblem, "Pref: No account service; account preferences not sent");
        else if (!svc.putAccountPrefs(size, blob))
            LogPrintfA(LogInfo, "Pref: Account preferences not sent before the login delivered them");
    } else {
        if (!svc.putCharacterPrefs)
            LogPrintfA(LogProblem, "Pref: No character service; character preferences not sent");
        else svc.putCharacterPrefs(size, blob);
    }
}

bool PrBlobRead(uint32_t storage, uint32_t size, const void* data) {
    ED_ASSERT(storage == kPrStorageAccount || storage == kPrStorageCharacter, kSource, __LINE__);
    ED_ASSERT(size == 0 || data != nullptr, kSource, __LINE__);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (size < 2) {
        if (size) LogPrintfA(LogProblem, "Pref: Preference blob of %u bytes ignored", size);
        return false;
    }
    uint32_t version = bytes[0] | bytes[1] << 8;
    uint32_t current = storage == kPrStorageAccount ? kPrAccountBlobVersion : kPrCharacterBlobVersion;
    if (version > current) {
        LogPrintfA(LogProblem, "Pref: Preference blob version %u is newer than %u; ignored", version, current);
        return false;
    }
    Array<uint8_t> upgraded;
    Cursor c{bytes + 2, size - 2};
    if (version < current) {
        const UpgradeStep* steps = storage == kPrStorageAccount ? kAccountSteps : kCharacterSteps;
        uint32_t reached = BlobUpgrade(size - 2, bytes + 2, version, current, steps, nullptr, &upgraded);
        if (reached != current) {
            LogPrintfA(LogProblem, "Pref: Preference blob version %u cannot be upgraded; ignored", version);
            return false;
        }
        c = Cursor{upgraded.Data(), upgraded.Count()};
    }
    bool ok = ReadRecords(&c, storage);
    if (storage == kPrStorageAccount) {
        // Windows whose layout changed in a version start again from their defaults.
        switch (version) {
        case 4:
            PrResetPlacementNoSave(18);
            PrResetPlacementNoSave(56);
            break;
        case 5: PrResetPlacementNoSave(7); break;
        case 6: PrResetPlacementNoSave(73); break;
        case 7: PrResetPlacementNoSave(55); break;
        default: break;
        }
    }
    return ok;
}
