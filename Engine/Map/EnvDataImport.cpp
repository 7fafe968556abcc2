// EnvDataImport: the reader of the map file's "Environment" chunk.
#include "Engine/Map/EnvApi.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapDeps.h"

#include <cmath>
#include <cstring>

namespace {

// Byte angles divide a full turn into 256 steps, so a byte of 64 becomes a quarter turn.
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;

// Record sizes of tables 0 to 7 (the sky's grows by one with the extended records).
constexpr uint32_t kRecordSize[8] = {10, 6, 19, 8, 2, 15, 57, 4};
// Has two meanings: as a texture index it stands for no texture, and as a tag's region index it
// selects the base settings.
constexpr uint32_t kNone = 0xFFFF;

// Cursor over the chunk's bytes. The invariant is at <= size: each advance follows a successful
// Has, which keeps size - at from wrapping below zero.
struct Reader {
    const uint8_t* data;
    uint32_t size;
    uint32_t at;

    bool Has(uint32_t n) const { return n <= size - at; }
    // Consumes the byte only on a match. A failed test leaves the cursor in place, so an absent
    // optional section can be followed by a test for the next tag.
    bool Tag(uint32_t tag) {
        if (!Has(1) || data[at] != tag) return false;
        ++at;
        return true;
    }
    bool U16(uint32_t* out) {
        if (!Has(2)) return false;
        *out = LeLoad16(data + at);
        at += 2;
        return true;
    }
};

// A view into the chunk's own bytes, not a copy, so the chunk must stay in memory for as long as
// the import runs. The size is the stride between records.
struct Table {
    const uint8_t* records;
    uint32_t count;
    uint32_t size;
};

struct Import {
    Table tables[8];
    const wchar_t* deps;
    uint32_t depCount;
};

// The packed name of a dependency index (null for none or a name that is no packed file
// name); false when the index lies beyond the names.
bool Name(const Import& im, uint32_t index, const wchar_t** out) {
    *out = nullptr;
    // Only an out-of-range index makes the import fail. No texture, and a name that cannot be
    // packed, both return true with a null pointer.
    if (index == kNone) return true;
    if (index >= im.depCount) return false;
    const wchar_t* name = MapDepsAt(im.deps, index);
    wchar_t packed[kFilePackedNameSize];
    if (MapDepsPacked(im.deps, index, packed)) *out = name;
    else LogPrintfA(LogDetail, "Environment: texture name %u is not a packed file name; ignored", unsigned(index));
    return true;
}

// Maps 0..255 to 0..0.996: 128 gives 0.5, and 1.0 is never reached.
float Byte256(uint8_t b) { return float(b) / 256.0f; }

void Colour3(const uint8_t* p, uint8_t out[3]) { std::memcpy(out, p, 3); }

// Goes through an integer and memcpy because the words sit at unaligned offsets in the records,
// where a float pointer could not legally be read.
float WordAsFloat(const uint8_t* p) {
    const uint32_t bits = LeLoad32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Fills the groups of s from the eight table indices at ref; false when an index or a record
// is out of range.
bool Fill(const Import& im, const uint8_t* ref, EnvSettings* s) {
    uint32_t idx[8];
    for (uint32_t t = 0; t < 8; ++t) {
        idx[t] = LeLoad16(ref + 2 * t);
        // An empty table rejects even index 0, so each of the eight tables needs at least one
        // record before any settings can be filled.
        if (idx[t] >= im.tables[t].count) return false;
    }
    const uint8_t* r = im.tables[0].records + idx[0] * im.tables[0].size;
    s->cloudDensity = Byte256(r[0]);
    s->cloudFadeBand = Byte256(r[1]);
    s->cloudAltitude = float(LeLoad32(r + 2));
    // Spreads the byte over 1.0 to about 15.94; for example 128 gives 128 * 15 / 256 + 1 = 8.5.
    s->cloudScale = float(r[6]) * 15.0f / 256.0f + 1.0f;
    s->cloudSpeed = Byte256(r[7]);
    if (!Name(im, LeLoad16(r + 8), &s->cloudTexture)) return false;

    r = im.tables[1].records + idx[1] * im.tables[1].size;
    s->postA = Byte256(r[0]);
    s->postB = Byte256(r[1]);
    s->postC = Byte256(r[2]);
    Colour3(r + 3, s->postColour);

    r = im.tables[2].records + idx[2] * im.tables[2].size;
    Colour3(r, s->hazeColour);
    s->hazeStart = float(LeLoad32(r + 3));
    s->hazeEnd = float(LeLoad32(r + 7));
    s->heightHazeFirst = float(LeLoadS32(r + 11));
    s->heightHazeSecond = float(LeLoadS32(r + 15));

    r = im.tables[3].records + idx[3] * im.tables[3].size;
    Colour3(r, s->ambientColour);
    s->ambientIntensity = Byte256(r[3]);
    Colour3(r + 4, s->lightColour);
    s->lightIntensity = Byte256(r[7]);

    r = im.tables[4].records + idx[4] * im.tables[4].size;
    if (!Name(im, LeLoad16(r), &s->extraTexture)) return false;

    r = im.tables[5].records + idx[5] * im.tables[5].size;
    s->skyDomeScale = Byte256(r[0]);
    for (uint32_t k = 0; k < 3; ++k)
        if (!Name(im, LeLoad16(r + 1 + 2 * k), &s->skyTexture[k])) return false;
    if (!Name(im, LeLoad16(r + 7), &s->sunTexture)) return false;
    s->skyHazeHeight = Byte256(r[9]);
    // Unsigned words centred on 32768: 0 gives -1, 32768 gives 0 and 65535 gives just under 1.
    s->skyScroll[0] = float(LeLoad16(r + 10)) / 32768.0f - 1.0f;
    s->skyScroll[1] = float(LeLoad16(r + 12)) / 32768.0f - 1.0f;
    s->sunSize = Byte256(r[14]);
    // Byte 15 exists only in the 16-byte extended record; reading it from a 15-byte one would take
    // the first byte of whatever follows.
    s->skyHazeOffset = im.tables[5].size == 16 ? Byte256(r[15]) : 0.0f;

    r = im.tables[6].records + idx[6] * im.tables[6].size;
    if (r[0] > 3) return false;
    s->waterKind = r[0];
    s->waterFlags = LeLoad32(r + 1) & 7u;
    s->waterLevel = WordAsFloat(r + 5);
    for (uint32_t k = 0; k < 9; ++k) s->waterValues[k] = WordAsFloat(r + 9 + 4 * k);
    std::memcpy(s->waterColour[0], r + 45, 4);
    std::memcpy(s->waterColour[1], r + 49, 4);
    if (!Name(im, LeLoad16(r + 53), &s->waterTexture[0])) return false;
    if (!Name(im, LeLoad16(r + 55), &s->waterTexture[1])) return false;

    r = im.tables[7].records + idx[7] * im.tables[7].size;
    s->windDirection = float(r[0]) * kTwoPi / 256.0f;
    float pitch = float(r[1]) * kTwoPi / 256.0f;
    // Turns the upper part of the circle into negative angles: 240 is 5.890, which becomes -0.393.
    // A byte of 64 is exactly a quarter turn and stays positive.
    if (pitch > kHalfPi) pitch -= kTwoPi;
    s->windPitch = pitch;
    s->windGust = Byte256(r[2]);
    // The factor is 1000 / 256, so a byte of 128 gives 500.
    s->windSpeed = float(r[3]) * 3.90625f;

    // Must stay in table order, since entry t is the bit for table t. A nonzero index sets the
    // bit; index 0 fills the group from record 0 without marking it as overridden.
    static const uint32_t kBits[8] = {EnvOverrideClouds, EnvOverridePostProc, EnvOverrideHaze, EnvOverrideLight,
                                      EnvOverrideExtra,  EnvOverrideSky,      EnvOverrideWater, EnvOverrideWind};
    s->overrides = 0;
    for (uint32_t t = 0; t < 8; ++t)
        if (idx[t]) s->overrides |= kBits[t];
    return true;
}

bool Finite(float f) { return std::isfinite(f); }

bool FilterKeeps(const MapImportFilter* filter, float* x, float* y) {
    return !filter || MapImportFilterPoint(filter, x, y);
}

// Walks the sections in strict tag order. On failure env keeps what was read so far, for the
// caller to free, and rd.at stays near the offending bytes for the log message.
bool Read(EnvState* env, Reader& rd, Import& im, const MapImportFilter* filter) {
    if (!rd.Has(8)) return false;
    const uint32_t magic = LeLoad32(rd.data);
    const uint32_t version = LeLoad32(rd.data + 4);
    rd.at = 8;
    // The low half of the version word must match exactly. The high half is only tested for
    // nonzero, which lengthens each record of table 5 by one byte.
    if (magic != EnvChunkMagic || (version & 0xFFFF) != EnvChunkVersion) return false;
    const bool extended = (version >> 16) != 0;

    for (uint32_t t = 0; t < 8; ++t) {
        uint32_t n = 0;
        if (!rd.Tag(t) || !rd.U16(&n)) return false;
        const uint32_t size = kRecordSize[t] + (t == 5 && extended ? 1 : 0);
        // The product cannot overflow: at most 65535 records of 57 bytes is about 3.7 million.
        if (!rd.Has(n * size)) return false;
        im.tables[t] = {rd.data + rd.at, n, size};
        rd.at += n * size;
    }

    // Base settings.
    if (!rd.Tag(8) || !rd.Has(17)) return false;
    {
        EnvSettings* s = &env->base.settings;
        // Has to come before Fill, which overwrites the name pointers with ones from the
        // dependency list. References to the new names are taken only once Fill has succeeded.
        EnvSettingsReleaseNames(s);
        // The 17th byte, after the eight two-byte table indices. Region records have no such byte.
        s->lightAngle = float(rd.data[rd.at + 16]) * kTwoPi / 256.0f;
        const bool ok = Fill(im, rd.data + rd.at, s);
        if (!ok) {
            // Keep the record's names pooled (none yet) so that destroying stays balanced.
            s->cloudTexture = s->extraTexture = s->sunTexture = nullptr;
            s->skyTexture[0] = s->skyTexture[1] = s->skyTexture[2] = nullptr;
            s->waterTexture[0] = s->waterTexture[1] = nullptr;
            return false;
        }
        EnvSettingsAddRefNames(s);
        // Replaces the mask computed by Fill, so the base counts as overriding every group
        // whatever its indices are.
        s->overrides = 0xFFFFFFFFu;
        rd.at += 17;
    }

    // Regions; chunk index -> region (null when the filter skipped it).
    uint32_t n = 0;
    if (!rd.Tag(9) || !rd.U16(&n) || !rd.Has(n * 32)) return false;
    // Keeps one entry per region in chunk order, null for those filtered out, because tags and
    // polygons refer to regions by chunk index while env->regions holds only the kept ones.
    Array<EnvRegion*> byIndex;
    byIndex.SetStep(64);
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* r = rd.data + rd.at + 32 * k;
        // The filter receives the point by address and may change it, so the centre stored below
        // uses the values as they are after the call.
        float x = float(LeLoadS32(r + 16)), y = float(LeLoadS32(r + 20));
        if (!FilterKeeps(filter, &x, &y)) {
            byIndex.Add(nullptr);
            continue;
        }
        EnvRegion* region = new EnvRegion();
        // Starting from the base gives the region the values Fill leaves alone, such as
        // lightAngle.
        region->settings = env->base.settings;
        // The copied names are not the region's own until interned below.
        EnvSettings* s = &region->settings;
        if (!Fill(im, r, s)) {
            // The region is not in env->regions yet, so freeing env would not reach it.
            delete region;
            return false;
        }
        s->centreX = x;
        s->centreY = y;
        const float inner = float(LeLoad32(r + 24)), outer = float(LeLoad32(r + 28));
        // Radii are stored squared, so an inner radius of 300 becomes 90000 and must be compared
        // with squared distances.
        s->innerRadiusSq = inner * inner;
        s->outerRadiusSq = outer * outer;
        EnvSettingsAddRefNames(s);
        env->regions.Add(region);
        byIndex.Add(region);
    }
    rd.at += n * 32;

    // Section 10 is never present; tags.
    if (!rd.Tag(11) || !rd.U16(&n) || !rd.Has(n * 5)) return false;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* r = rd.data + rd.at + 5 * k;
        const uint32_t regionIndex = LeLoad16(r + 2);
        if (regionIndex != kNone && regionIndex >= byIndex.Count()) {
            LogPrintfA(LogProblem, "Environment: tag %u names region %u of %u", unsigned(LeLoad16(r)),
                       unsigned(regionIndex), unsigned(byIndex.Count()));
            return false;
        }
        EnvRegion* region = regionIndex == kNone ? &env->base : byIndex[regionIndex];
        if (!region) continue; // its region was filtered out
        EnvTag* tag = new EnvTag();
        tag->id = LeLoad16(r);
        tag->disabled = r[4] & 1u;
        // The index refers to env->regions, not to the chunk: if chunk region 0 was filtered out,
        // a tag on chunk region 1 stores 0. It stays -1 for the base.
        tag->region = -1;
        if (region != &env->base)
            for (uint32_t i = 0; i < env->regions.Count(); ++i)
                if (env->regions[i] == region) tag->region = int32_t(i);
        env->tags.Add(tag, EnvTag::Traits::HashOf(tag->id));
        // When several tags name one region, this pointer ends up at the last of them.
        region->tag = tag;
    }
    rd.at += n * 5;

    // Polygons (optional).
    if (rd.Tag(12)) {
        if (!rd.U16(&n)) return false;
        for (uint32_t k = 0; k < n; ++k) {
            if (!rd.Has(3)) return false;
            const uint32_t m = rd.data[rd.at];
            const uint32_t regionIndex = LeLoad16(rd.data + rd.at + 1);
            rd.at += 3;
            if (!rd.Has(8 * m)) return false;
            // Unlike tags, polygons cannot name the base: there are at most 65535 regions, so
            // index 0xFFFF always fails here.
            if (m < 3 || regionIndex >= byIndex.Count()) {
                LogPrintfA(LogProblem, "Environment: polygon of %u points for region %u of %u", unsigned(m),
                           unsigned(regionIndex), unsigned(byIndex.Count()));
                return false;
            }
            EnvRegion* region = byIndex[regionIndex];
            // Points are checked and stepped over even when the region was filtered out, so that
            // the cursor reaches the next polygon.
            for (uint32_t i = 0; i < m; ++i) {
                float x = WordAsFloat(rd.data + rd.at + 8 * i), y = WordAsFloat(rd.data + rd.at + 8 * i + 4);
                if (!Finite(x) || !Finite(y)) return false;
                // Points are only shifted, never tested against the filter; whether the region is
                // kept was settled by its centre.
                if (filter) {
                    x += filter->offset.x;
                    y += filter->offset.y;
                }
                if (region) region->polygon.Add(Vector2{x, y});
            }
            rd.at += 8 * m;
            if (!region) continue;
            Vector2 centre{};
            float radiusSq = 0.0f;
            PolyCentreAndRadiusSq(region->polygon, &centre, &radiusSq);
            // The polygon's own centre and radius replace those of the region record, while the
            // inner radius keeps the record's value.
            region->settings.centreX = centre.x;
            region->settings.centreY = centre.y;
            region->settings.outerRadiusSq = radiusSq;
        }
    }
    // The end tag is required, so a chunk cut off after its last section is rejected too.
    return rd.Tag(255);
}

} // namespace

EnvState* EnvImport(uint32_t size, const uint8_t* data, const wchar_t* deps, const MapImportFilter* filter) {
    EnvStartup();
    EnvState* env = new EnvState();
    Import im{};
    im.deps = deps;
    im.depCount = MapDepsCount(deps);
    // Null data is read as an empty chunk, which fails the header check and returns null.
    Reader rd{data, data ? size : 0, 0};
    if (!Read(env, rd, im, filter)) {
        LogPrintfA(LogProblem, "Environment chunk is malformed (at byte %u of %u)", unsigned(rd.at), unsigned(rd.size));
        EnvFree(env); // nothing of it reached the renderer
        return nullptr;
    }
    return env;
}
