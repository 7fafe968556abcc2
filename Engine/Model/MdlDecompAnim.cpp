// The animation chunk (3001 into 4001): key times, rotation keys, and the sections that are
// checked and copied.
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlSkeleton.h"
#include "Engine/Model/MdlFile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// The first byte holds a continue bit (0x80), an add bit (0x40) and the low 6 bits of the
// magnitude. Up to three more bytes add 7 bits each and a fifth adds the top 5, which makes 32.
// With previous 100 and beforePrevious 60 the prediction is 140, so byte 0x45 gives 145, 0x05
// gives 135, and 0x3F gives 77, which is refused. Bytes 0xC1 0x02 carry magnitude 1 + (2 << 6) =
// 129 and give 269. *out and *cursor change only on success.
uint32_t ExpandUnsignedDeltaDeltaVLEToDword(const uint8_t** cursor, const uint8_t* end, uint32_t* out,
                                            uint32_t previous, uint32_t beforePrevious) {
    const uint8_t* p = *cursor;
    if (p >= end) return 0;
    uint32_t b = *p++;
    bool add = (b & 0x40) != 0;
    uint32_t magnitude = b & 0x3F;
    static const uint32_t kShift[] = {6, 13, 20};
    for (uint32_t lvl = 0; (b & 0x80) && lvl < 4; ++lvl) {
        if (p >= end) {
            LogPrintfA(LogProblem, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", int(lvl));
            return 0;
        }
        b = *p++;
        if (lvl == 3) {
            // Only 5 bits are left above bit 27, so a fifth byte of 32 or more would overflow the
            // magnitude. The same test refuses a continue bit here, since the code ends with this
            // byte.
            if (b >= 32) {
                LogPrintfA(LogProblem, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 4);
                return 0;
            }
            magnitude |= b << 27;
            break;
        }
        magnitude |= (b & 0x7F) << kShift[lvl];
    }
    // The prediction in 64 bits: a result below zero or beyond 32 bits is a wrap, not a time.
    int64_t value = 2 * int64_t(previous) - int64_t(beforePrevious) + (add ? int64_t(magnitude) : -int64_t(magnitude));
    // A value equal to previous passes, so two keys may share a time.
    if (value < int64_t(previous) || value > int64_t(0xFFFFFFFFu)) {
        LogPrintfA(LogProblem, "ExpandUnsignedDeltaDeltaVLEToDword() decomp error %u %u %u %u", uint32_t(value),
                   previous, beforePrevious, magnitude);
        LogPrintfA(LogProblem, "ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(%d)", 5);
        return 0;
    }
    *out = uint32_t(value);
    *cursor = p;
    return 1;
}

// Bit 0x40 means subtract here, the reverse of its sense in the unsigned code. The magnitude has
// 6, then 7, then 3 bits, 16 in all. The sum is cut to 16 bits on purpose: previous 10 with byte
// 0x4B subtracts 11 and gives 65535.
uint32_t ExpandSignedDeltaVLEToWord(const uint8_t** cursor, const uint8_t* end, uint16_t* out, uint16_t previous) {
    const uint8_t* p = *cursor;
    auto fail = [](int lvl) {
        LogPrintfA(LogProblem, "ExpandSignedDeltaVLEToWord() parse error lvl(%d)", lvl);
        return 0u;
    };
    if (p >= end) return fail(0);
    uint32_t b = *p++;
    bool subtract = (b & 0x40) != 0;
    uint32_t magnitude = b & 0x3F;
    if (b & 0x80) {
        if (p >= end) return fail(1);
        b = *p++;
        magnitude |= (b & 0x7F) << 6;
        if (b & 0x80) {
            if (p >= end) return fail(2);
            b = *p++;
            // The third byte may fill only bits 13 to 15. A value of 8 or more would pass 16 bits
            // or ask for a fourth byte.
            if (b >= 8) return fail(3);
            magnitude |= b << 13;
        }
    }
    *out = uint16_t(subtract ? previous - magnitude : previous + magnitude);
    *cursor = p;
    return 1;
}

// Builds the three axis matrices for row vectors, multiplies them in the order x, y, z, and reads
// the quaternion off the product. The order and the signs of the sines belong together: changing
// either one turns the result into another rotation.
void EulerToQuaternion(float out[4], float ax, float ay, float az) {
    float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
          sz = std::sin(az);
    float rx[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    float rz[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    auto mul = [](float a[3][3], float b[3][3], float r[3][3]) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    };
    float t[3][3], m[3][3];
    mul(rx, ry, t);
    mul(t, rz, m);
    float x, y, z, w;
    float trace = m[0][0] + m[1][1] + m[2][2];
    // With a positive trace, s is 2w and f is 1/(4w), so the differences across the diagonal give
    // x, y and z. For ax = pi/2 and no other angle the trace is 1, s is about 1.414, and w and x
    // both come out near 0.707.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        w = s / 2;
        float f = 0.5f / s;
        x = (m[1][2] - m[2][1]) * f;
        y = (m[2][0] - m[0][2]) * f;
        z = (m[0][1] - m[1][0]) * f;
    } else if (m[1][1] < m[0][0] && m[2][2] < m[0][0]) {
        float s = std::sqrt(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
        x = s / 2;
        float f = s != 0.0f ? 0.5f / s : s;
        w = (m[1][2] - m[2][1]) * f;
        y = (m[1][0] + m[0][1]) * f;
        z = (m[2][0] + m[0][2]) * f;
    } else if (m[1][1] > m[2][2]) {
        float s = std::sqrt(m[1][1] - (m[2][2] + m[0][0]) + 1.0f);
        y = s / 2;
        float f = s != 0.0f ? 0.5f / s : s;
        w = (m[2][0] - m[0][2]) * f;
        z = (m[2][1] + m[1][2]) * f;
        x = (m[1][0] + m[0][1]) * f;
    } else {
        float s = std::sqrt(m[2][2] - (m[1][1] + m[0][0]) + 1.0f);
        z = s / 2;
        float f = s != 0.0f ? 0.5f / s : s;
        w = (m[0][1] - m[1][0]) * f;
        x = (m[2][0] + m[0][2]) * f;
        y = (m[2][1] + m[1][2]) * f;
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

namespace {

// Writes exactly sizeof(T) bytes, so T must have the width of the header field. Callers spell it
// out because a uint32_t deduced for a 16-bit or 8-bit count would overwrite the fields behind it.
template <class T>
void Patch(Array<uint8_t>* out, uint32_t offset, T value) {
    MdlPatch(out, offset, &value, sizeof value);
}

// n key times into out.
bool ExpandTimes(MdlCursor* c, uint32_t n, Array<uint8_t>* out) {
    // Both predecessors start at 0, so the first code is the time itself and the second is
    // predicted as twice the first. Times 0, 33, 67 are coded as 0, +33 and +1, the last one
    // against a prediction of 66.
    uint32_t previous = 0, before = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t value;
        if (!ExpandUnsignedDeltaDeltaVLEToDword(&c->p, c->end, &value, previous, before)) return false;
        MdlPut(out, &value, 4);
        before = previous;
        previous = value;
    }
    return true;
}

bool ExpandVectorKeys(MdlCursor* c, uint32_t n, Array<uint8_t>* out) {
    const uint8_t* values;
    // All n times come before all n vectors, in the stored form and in the output alike. The times
    // must be decoded first, because their coded length is what tells where the vectors begin.
    if (!ExpandTimes(c, n, out) || !c->Take(12ull * n, &values)) return false;
    MdlPut(out, values, 12ull * n);
    return true;
}

// Writes n times, then n quaternions of 16 bytes. The stored angles follow the times key by key,
// three codes each, and each axis is a delta against the same axis of the key before.
bool ExpandRotationKeys(MdlCursor* c, uint32_t n, Array<uint8_t>* out) {
    if (!ExpandTimes(c, n, out)) return false;
    const float scale = float(2.0 * 3.14159265358979323846 / 65535.0), pi = float(3.14159265358979323846);
    uint16_t previous[3] = {0, 0, 0};
    float last[4] = {0, 0, 0, 1};
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t w[3];
        for (int k = 0; k < 3; ++k) {
            if (!ExpandSignedDeltaVLEToWord(&c->p, c->end, &w[k], previous[k])) return false;
            previous[k] = w[k];
        }
        float q[4];
        // Maps the words 0 to 65535 onto -pi to +pi. Zero lies between 32767 and 32768, so no word
        // gives an angle of exactly zero.
        EulerToQuaternion(q, float(w[0]) * scale - pi, float(w[1]) * scale - pi, float(w[2]) * scale - pi);
        // q and -q are the same rotation, but blending between keys of opposite sign would take
        // the long way round. The first key gets w >= 0, and each later key gets the sign that
        // makes its dot product with the key before non-negative.
        bool negate = i == 0 ? q[3] < 0.0f : q[0] * last[0] + q[1] * last[1] + q[2] * last[2] + q[3] * last[3] < 0.0f;
        if (negate)
            for (float& v : q) v = -v;
        // Keeps the key as written, after any sign change, so that the next key is compared with
        // what the output really holds.
        std::memcpy(last, q, sizeof q);
        MdlPut(out, q, sizeof q);
    }
    return true;
}

// n track records {head of headBytes whose word 1 is m, m keys of keyBytes} copied to out.
bool WalkTracks(MdlCursor* c, uint32_t n, uint32_t headBytes, uint32_t countWord, uint32_t keyBytes,
                Array<uint8_t>* out) {
    // The records are only measured in the loop and then copied in one piece, so a failing track
    // adds nothing to out.
    const uint8_t* start = c->p;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* head;
        if (!c->Take(headBytes, &head)) return false;
        uint32_t m;
        // The count sits in the word the caller names: word 3 for bone sets, word 1 for the other
        // tracks. It is copied out with memcpy because records follow each other without
        // alignment.
        std::memcpy(&m, head + 4 * countWord, 4);
        // The product is taken in 64 bits, so a huge m fails the check against the chunk's end
        // instead of wrapping to a small size.
        if (!c->Skip(uint64_t(m) * keyBytes)) return false;
    }
    MdlPut(out, start, uint64_t(c->p - start));
    return true;
}

} // namespace

void ResolveSoundEffects(const wchar_t* name, uint32_t sequenceCount, const uint8_t* sequences,
                         const uint8_t* sounds, uint32_t count, const uint8_t* positions, uint32_t positionCount,
                         Array<uint8_t>* out, uint32_t headerOffset) {
    struct Kept {
        uint32_t number;
        MdlSoundBody body;
        uint32_t order;
    };
    auto sequenceId = [&](uint32_t i) {
        MdlSequence s;
        std::memcpy(&s, sequences + size_t(i) * sizeof s, sizeof s);
        return s.id;
    };
    std::vector<Kept> kept;
    for (uint32_t i = 0; i < count; ++i) {
        MdlStoredSoundWide e;
        std::memcpy(&e, sounds + size_t(i) * sizeof e, sizeof e);
        // Finds the first sequence whose id is not below e.sequence, which relies on the records
        // being sorted by id. Adding the variant then picks among records of equal id. With ids 4,
        // 4, 7, sequence 4 variant 1 gives index 1, while variant 2 lands on id 7 and does not
        // match.
        uint32_t lo = 0, hi = sequenceCount;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (sequenceId(mid) < e.sequence)
                lo = mid + 1;
            else
                hi = mid;
        }
        uint64_t index = uint64_t(lo) + e.variant;
        Kept k;
        k.body = {e.order, e.name, e.range, {e.h[0], e.h[1], e.h[2]}};
        if (index < sequenceCount && sequenceId(uint32_t(index)) == e.sequence) {
            k.number = uint32_t(index);
        } else if (e.sequence == MdlSoundAnySequence) {
            k.number = MdlSoundAnySequenceNumber;
            k.body.order = 0;
        } else {
            LogPrintfA(LogProblem, "Model (%S): Sound effect missing sequence %u:%u", MdlShownName(name).c_str(),
                       e.sequence, uint32_t(e.variant));
            continue;
        }
        k.order = k.body.order;
        kept.push_back(k);
    }
    // The order word is compared as signed, so 0xFFFFFFFF sorts before 0. The sort must be stable
    // to keep effects with equal keys in their stored order.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.number != b.number) return a.number < b.number;
        return int32_t(a.order) < int32_t(b.order);
    });
    // The numbers form one array and the bodies a second one, both in sorted order, so entry i of
    // one belongs to entry i of the other.
    for (const Kept& k : kept) MdlPut(out, &k.number, 4);
    for (const Kept& k : kept) MdlPut(out, &k.body, sizeof k.body);
    MdlPut(out, positions, 12ull * positionCount);
    // The count is that of the effects kept, not of those stored, because dropped ones were never
    // written.
    Patch<uint32_t>(out, headerOffset + offsetof(MdlAnimHeaderEx, soundCount), uint32_t(kept.size()));
    Patch<uint32_t>(out, headerOffset + offsetof(MdlAnimHeaderEx, soundPositionCount), positionCount);
}

// Writes the header first and then reads the sections in stored order, most of them into arrays of
// their own, because the output wants another order. Counts are patched into the header as they
// become known. A return of 0 can leave a partly written chunk in out, which the caller must
// discard.
uint32_t ModelDecompressAnimation(const wchar_t* name, MdlCursor* c, Array<uint8_t>* out, uint32_t* collisionWord,
                                  Array<uint8_t>* bounds, HRiff stored, Array<uint8_t>* animFileNames) {
    *collisionWord = 0;
    // A chunk this small counts as empty: it succeeds, writes nothing and leaves *collisionWord at
    // 0.
    if (c->Left() <= 4) return 1;
    const uint8_t* hb;
    if (!c->Take(sizeof(MdlAnimHeader), &hb)) return 0;
    MdlAnimHeader h;
    std::memcpy(&h, hb, sizeof h);
    *collisionWord = h.collisionWord;
    // The header is addressed by its offset in out, not by pointer, since out may already hold
    // data and keeps growing while the sections are expanded.
    const uint32_t base = out->Count();
    auto at = [base](size_t field) { return uint32_t(base + field); };
    MdlPut(out, &h, sizeof h);
    // The added header fields start at zero, so a section whose flag is clear reads as a count of
    // 0.
    MdlPutZero(out, sizeof(MdlAnimHeaderEx) - sizeof h);
    const uint32_t flags = h.sectionFlags;
    uint32_t n;

    const uint8_t* b;
    if (!c->Take(16ull * h.boundsCount, &b)) return 0;
    MdlPut(out, b, 16ull * h.boundsCount);
    MdlPut(bounds, b, 16ull * h.boundsCount);

    if (flags & MdlAnimLinks) {
        if (!c->U32(&n) || !c->Take(24ull * n, &b)) return 0;
        MdlPut(out, b, 24ull * n);
        Patch<uint32_t>(out, at(offsetof(MdlAnimHeaderEx, linkCount)), n);
    }
    Array<uint8_t> bones, events, sequences, boneSets, texAnims, colors, keysA, keysB, keysC, keysD, pairs, visTracks;
    Array<uint8_t> soundRecords;
    uint32_t soundCount = 0, soundPositions = 0;
    const uint8_t* soundPositionBytes = nullptr;
    if (flags & MdlAnimBones) {
        uint32_t palette;
        // Each bone needs at least its fixed record, so a count the remaining bytes cannot hold is
        // refused before room for n heads is reserved.
        if (!c->U32(&n) || !c->U32(&palette) || n > c->Left() / sizeof(MdlStoredBone)) return 0;
        // The 16-byte heads form a table at the front, filled in by offset, and the key data of
        // each bone is appended behind it. A bone with 2 translation keys, 1 rotation key and no
        // scale keys adds 6 bytes of counts, 32 of translation and 20 of rotation, 58 in all.
        MdlPutZero(&bones, 16 * n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* sb;
            if (!c->Take(sizeof(MdlStoredBone), &sb)) return 0;
            MdlStoredBone bone;
            std::memcpy(&bone, sb, sizeof bone);
            MdlPatch(&bones, 16 * i, sb, 16);
            uint16_t counts[3] = {bone.translationKeys, bone.rotationKeys, bone.scaleKeys};
            MdlPut(&bones, counts, sizeof counts);
            if (!ExpandVectorKeys(c, bone.translationKeys, &bones) || !ExpandRotationKeys(c, bone.rotationKeys, &bones) ||
                !ExpandVectorKeys(c, bone.scaleKeys, &bones))
                return 0;
        }
        Patch<uint32_t>(out, at(offsetof(MdlAnimHeaderEx, boneCount)), n);
        Patch<uint32_t>(out, at(offsetof(MdlAnimHeaderEx, paletteWord)), palette);
    }
    if (flags & MdlAnimEvents) {
        // The header field is 16 bits wide, so a larger count would be cut off there.
        if (!c->U32(&n) || n > 0xFFFF || !c->Take(5ull * n, &b)) return 0;
        MdlPut(&events, b, 5ull * n);
        Patch<uint16_t>(out, at(offsetof(MdlAnimHeaderEx, eventCount)), uint16_t(n));
    }
    // Checks the whole table at once, so the reads in the loop cannot fail and their result need
    // not be tested.
    if (uint64_t(h.sequenceCount) * sizeof(MdlStoredSequence) > c->Left()) return 0;
    for (uint32_t i = 0; i < h.sequenceCount; ++i) {
        const uint8_t* sb = nullptr;
        c->Take(sizeof(MdlStoredSequence), &sb);
        MdlStoredSequence s;
        std::memcpy(&s, sb, sizeof s);
        MdlSequence x = {0, s.id, s.start, s.end, s.firstEvent, s.endEvent, s.loopStart, s.info};
        MdlPut(&sequences, &x, sizeof x);
    }
    if (flags & MdlAnimBoneSets) {
        if (!c->U32(&n) || n > 0xFFFF || !WalkTracks(c, n, 16, 3, 4, &boneSets)) return 0;
        Patch<uint16_t>(out, at(offsetof(MdlAnimHeaderEx, boneSetCount)), uint16_t(n));
    }
    if (flags & MdlAnimSounds) {
        uint32_t word;
        if (!c->U32(&word) || !c->U32(&soundPositions)) return 0;
        // The low 16 bits are the count and bit 16 tells the record size: 0x10003 means three
        // records of 21 bytes, 3 means three of 20.
        soundCount = word & 0xFFFF;
        bool wide = (word & 0x10000) != 0;
        for (uint32_t i = 0; i < soundCount; ++i) {
            const uint8_t* sb;
            if (!c->Take(wide ? 21 : 20, &sb)) return 0;
            if (wide) {
                MdlPut(&soundRecords, sb, 21);
            } else {
                // Brings a 20-byte record to the wide form by widening byte 8 to 16 bits: 8 + 2 +
                // 11 = 21. ResolveSoundEffects then handles one layout only.
                MdlPut(&soundRecords, sb, 8);
                uint16_t variant = sb[8];
                MdlPut(&soundRecords, &variant, 2);
                MdlPut(&soundRecords, sb + 9, 11);
            }
        }
        // This points into the chunk's own bytes without a copy, so they must stay in place until
        // ResolveSoundEffects has run.
        if (!c->Take(12ull * soundPositions, &soundPositionBytes)) return 0;
    }
    if (flags & MdlAnimColorTracks) {
        if (!c->U32(&n) || n > 0xFFFF || !WalkTracks(c, n, 8, 1, 8, &colors)) return 0;
        Patch<uint16_t>(out, at(offsetof(MdlAnimHeaderEx, colorTrackCount)), uint16_t(n));
    }
    if (flags & MdlAnimTexAnims) {
        uint32_t word;
        if (!c->U32(&n) || !c->U32(&word) || n > c->Left() / sizeof(MdlStoredTexAnimHead)) return 0;
        // Laid out like the bones: a table of 20-byte heads, then for each entry two 16-bit counts
        // and its keys.
        MdlPutZero(&texAnims, 20 * n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* sb;
            if (!c->Take(sizeof(MdlStoredTexAnimHead), &sb)) return 0;
            MdlStoredTexAnimHead t;
            std::memcpy(&t, sb, sizeof t);
            MdlPatch(&texAnims, 20 * i, sb, 20);
            uint16_t counts[2] = {t.translationKeys, t.scaleKeys};
            MdlPut(&texAnims, counts, sizeof counts);
            if (!ExpandVectorKeys(c, t.translationKeys, &texAnims) || !ExpandVectorKeys(c, t.scaleKeys, &texAnims))
                return 0;
        }
        Patch<uint32_t>(out, at(offsetof(MdlAnimHeaderEx, texAnimCount)), n);
        Patch<uint32_t>(out, at(offsetof(MdlAnimHeaderEx, texAnimWord)), word);
    }
    struct Table {
        uint32_t flag, keyBytes;
        Array<uint8_t>* bytes;
        size_t field;
    };
    const Table tablesBCD[] = {{MdlAnimKeysB, 8, &keysB, offsetof(MdlAnimHeaderEx, keyTablesB)},
                               {MdlAnimKeysC, 5, &keysC, offsetof(MdlAnimHeaderEx, keyTablesC)},
                               {MdlAnimKeysD, 20, &keysD, offsetof(MdlAnimHeaderEx, keyTablesD)}};
    // An absent table is a success with nothing read. The limit of 255 comes from the one-byte
    // count in the header.
    auto walkTable = [&](const Table& t) {
        if (!(flags & t.flag)) return true;
        if (!c->U32(&n) || n > 255 || !WalkTracks(c, n, 8, 1, t.keyBytes, t.bytes)) return false;
        Patch<uint8_t>(out, at(t.field), uint8_t(n));
        return true;
    };
    for (const Table& t : tablesBCD)
        if (!walkTable(t)) return 0;
    if (flags & MdlAnimEventPairs) {
        if (!c->U32(&n) || n > 0xFFFF || !c->Take(6ull * n, &b)) return 0;
        MdlPut(&pairs, b, 4ull * n);
        for (uint32_t i = 0; i < n; ++i) {
            // The stored section is three arrays: n 4-byte entries, n bytes, n bytes. The output
            // keeps the first and joins the bytes into pairs of 32-bit words. For n = 2 the pairs
            // are b[8], b[10] and b[9], b[11].
            uint32_t pair[2] = {b[4ull * n + i], b[5ull * n + i]};
            MdlPut(&pairs, pair, 8);
        }
        Patch<uint16_t>(out, at(offsetof(MdlAnimHeaderEx, eventPairCount)), uint16_t(n));
    }
    if (flags & MdlAnimVisTracks) {
        if (!c->U32(&n) || !WalkTracks(c, n, 12, 1, 4, &visTracks)) return 0;
        Patch<uint32_t>(out, at(offsetof(MdlAnimHeaderEx, visTrackCount)), n);
    }
    // Table A is stored last, after the visibility tracks, so it cannot join the loop over B, C
    // and D although it is written before them.
    if (!walkTable({MdlAnimKeysA, 8, &keysA, offsetof(MdlAnimHeaderEx, keyTablesA)})) return 0;
    if (c->Left()) return 0;

    // The model's own animation is the first source; the animation files it names add theirs.
    // With two or more sources the events and sequences written are the combined ones.
    const uint8_t* seqData = sequences.Data();
    uint32_t seqCount = h.sequenceCount;
    // Declared outside the block below because seqData may point into combinedSequences until the
    // sequences and sound effects are written.
    std::vector<uint8_t> combinedEvents, combinedSequences;
    Array<uint8_t>* eventPart = &events;
    Array<uint8_t> combinedEventBytes;
    if (stored != HRiff::None) {
        MdlSkeletonList list;
        MdlSkeletonSource self;
        self.name = name;
        self.eventCount = events.Count() / 5;
        self.events.assign(events.Data(), events.Data() + events.Count());
        self.sequenceCount = h.sequenceCount;
        self.sequences.assign(sequences.Data(), sequences.Data() + sequences.Count());
        list.sources.push_back(std::move(self));
        uint32_t boneCount = 0;
        // Read back from the header, since n has been reused by later sections. It is 0 when the
        // chunk has no bones.
        std::memcpy(&boneCount, out->Data() + at(offsetof(MdlAnimHeaderEx, boneCount)), 4);
        MdlBloatCombineSkeletons(name, name, stored, h.modelSignature, h.visSignature, boneCount, &list);
        uint32_t eventCount = 0;
        if (list.sources.size() >= 2 &&
            MdlCombineSources(name, list, &combinedEvents, &eventCount, &combinedSequences, &seqCount)) {
            MdlPut(&combinedEventBytes, combinedEvents.data(), combinedEvents.size());
            eventPart = &combinedEventBytes;
            seqData = combinedSequences.data();
            Patch<uint16_t>(out, at(offsetof(MdlAnimHeaderEx, eventCount)), uint16_t(eventCount));
            // The copied header still holds the model's own sequence count, which must match the
            // combined table written below.
            Patch<uint32_t>(out, at(offsetof(MdlAnimHeader, sequenceCount)), seqCount);
            if (animFileNames) {
                // The first source is the model itself, so it is not counted among the animation
                // files.
                uint32_t count = uint32_t(list.sources.size() - 1);
                MdlPut(animFileNames, &count, 4);
                MdlPut(animFileNames, list.names.Data(), list.names.Count());
            }
        } else {
            // The combine call receives seqCount by address, so it is set back to match seqData,
            // which still points at the model's own sequences.
            seqCount = h.sequenceCount;
        }
    }
    MdlPut(out, bones.Data(), bones.Count());
    MdlPut(out, visTracks.Data(), visTracks.Count());
    MdlPut(out, eventPart->Data(), eventPart->Count());
    MdlPut(out, seqData, uint64_t(seqCount) * sizeof(MdlSequence));
    MdlPut(out, boneSets.Data(), boneSets.Count());
    // Runs only now because the effects are tied to indices in the final, possibly combined,
    // sequence table. It appends to out itself, so its place between the bone sets and the texture
    // animations is part of the layout.
    ResolveSoundEffects(name, seqCount, seqData, soundRecords.Data(), soundCount, soundPositionBytes,
                        soundPositions, out, base);
    for (Array<uint8_t>* part : {&texAnims, &colors, &keysA, &keysB, &keysC, &keysD, &pairs})
        MdlPut(out, part->Data(), part->Count());
    return 1;
}
