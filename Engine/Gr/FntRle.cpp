// FntRle: reading glyph records nibble by nibble. Every read checks the data's end, so a
// record that lies about its size can only make the reader fail, never read outside the data.
#include "Engine/Gr/FntRle.h"
#include "Engine/Gr/GrTest.h"

const uint8_t kFntLevels[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

namespace {

uint32_t Nibble(FntRleReader* r) {
    uint32_t byte = r->nibble >> 1;
    // A failed read returns 0 and leaves the position alone, so callers can finish their
    // arithmetic and test failed afterwards; only the first cause is kept.
    if (byte >= r->size) {
        if (!r->failed) r->why = "record runs past the data";
        r->failed = true;
        return 0;
    }
    uint32_t b = r->data[byte];
    uint32_t v = (r->nibble & 1) ? b >> 4 : b & 15;
    ++r->nibble;
    return v;
}

uint32_t Value(FntRleReader* r) {
    uint32_t v = Nibble(r);
    // Nibbles 9 then 2 give 1 | (2 << 3) = 17; the largest pair, 15 then 15, gives 127.
    if (v >= 8) v = (v & 7) | (Nibble(r) << 3);
    return v;
}

// n + 1, with further nibbles added after a 15 while they are 15. Stops early once the length
// passes what the glyph still needs (the record is then malformed anyway).
uint32_t Length(FntRleReader* r) {
    uint32_t n = Nibble(r);
    uint32_t length = n + 1;
    // Nibbles 15, 15, 3 give 16 + 15 + 3 = 34. A run of exactly 16 is stored as 15, 0, since the
    // nibble after a 15 is read even if it adds nothing.
    while (n == 15 && !r->failed && length <= r->pixelsLeft) {
        n = Nibble(r);
        length += n;
    }
    return length;
}

void NextRun(FntRleReader* r) {
    uint32_t length;
    if (r->header.mode == 1) {
        uint32_t i = Nibble(r);
        r->runValue = kFntLevels[i];
        length = (i == 0 || i == 15) ? Length(r) : 1;
    } else {
        // FntRleBegin lets only modes 0 and 15 get here, so the first value is 0 or 255 and the
        // subtraction flips between those two.
        r->runValue = r->started ? 255 - r->runValue : kFntLevels[r->header.mode];
        length = Length(r);
    }
    r->started = true;
    // Callers come here only with runLeft at 0, so pixelsLeft is all the glyph still needs and a
    // longer run is malformed.
    if (length > r->pixelsLeft && !r->failed) {
        r->why = "run past the glyph";
        r->failed = true;
    }
    r->runLeft = r->failed ? 0 : length;
}

} // namespace

bool FntRleBegin(FntRleReader* r, const uint8_t* data, uint32_t size, uint32_t offset) {
    *r = FntRleReader{};
    r->data = data;
    r->size = size;
    if (offset >= size) return false;
    r->nibble = offset * 2;
    r->header.top = Value(r);
    r->header.width = Value(r) + 1;
    r->header.height = Value(r) + 1;
    r->header.mode = Nibble(r);
    if (r->failed) return false;
    if (r->header.mode != 0 && r->header.mode != 1 && r->header.mode != 15) {
        r->why = "unknown glyph mode";
        r->failed = true;
        return false;
    }
    r->pixelsLeft = r->header.width * r->header.height;
    // pixelsLeft must be set before this call, which checks the run against it. Width and height
    // are at least 1, so a first run is due in every record.
    NextRun(r);
    return !r->failed;
}

uint32_t FntRleReadPixel(FntRleReader* r) {
    if (r->failed || r->pixelsLeft == 0) {
        if (!r->failed) r->why = "more pixels asked than the glyph has";
        r->failed = true;
        return 0;
    }
    if (r->runLeft == 0) {
        NextRun(r);
        if (r->failed) return 0;
    }
    --r->runLeft;
    --r->pixelsLeft;
    return r->runValue;
}

bool FntRleReadRun(FntRleReader* r, uint32_t* value, uint32_t* length) {
    if (r->failed || r->pixelsLeft == 0) return false;
    if (r->runLeft == 0) {
        NextRun(r);
        if (r->failed) return false;
    }
    *value = r->runValue;
    *length = r->runLeft;
    r->pixelsLeft -= r->runLeft;
    r->runLeft = 0;
    return true;
}

bool FntRleSkip(FntRleReader* r, uint32_t n) {
    while (n) {
        if (r->failed || r->pixelsLeft == 0) {
            if (!r->failed) r->why = "more pixels asked than the glyph has";
            r->failed = true;
            return false;
        }
        if (r->runLeft == 0) {
            // A run that was read has at least one pixel, so going round again either takes pixels
            // or stops on failed.
            NextRun(r);
            continue;
        }
        uint32_t take = n < r->runLeft ? n : r->runLeft;
        r->runLeft -= take;
        r->pixelsLeft -= take;
        n -= take;
    }
    return !r->failed;
}

uint32_t FntRleEnd(const FntRleReader* r) {
    // Rounds up to a whole byte: 7 or 8 nibbles both end at byte 4. It marks the record's end only
    // once the glyph's last run has been read.
    return (r->nibble + 1) >> 1;
}

uint32_t FntGlyphParse(const uint8_t* data, uint32_t size, uint32_t offset, uint32_t rangeIndex, FntGlyphEntry* entry,
                       const char** why) {
    FntRleReader r;
    // Skipping every pixel makes the reader fetch and check each run. The entry is written only
    // after that succeeds.
    bool ok = FntRleBegin(&r, data, size, offset) && FntRleSkip(&r, r.pixelsLeft);
    if (!ok) {
        if (why) *why = r.why ? r.why : "record runs past the data";
        return 0;
    }
    *entry = FntGlyphEntry{};
    entry->offset = offset;
    entry->rangeIndex = rangeIndex;
    return FntRleEnd(&r) - offset;
}

FntGlyphHeader FntGlyphGetHeader(const uint8_t* data, uint32_t size, uint32_t offset) {
    FntRleReader r;
    FntRleBegin(&r, data, size, offset);
    return r.header;
}
