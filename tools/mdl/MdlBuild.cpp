/*
 * Turns typed descriptions of a model into its stored little-endian bytes. The MdlPut helpers
 * append to a caller's byte vector, and the builders call them in the order in which a reader
 * walks the format, so a moved field shifts whatever follows it. Section flags and many counts are
 * derived from the containers given. Finished geometry, animation and name-list chunks are
 * gathered by id and wrapped by MdlBuildFile. List lengths are not checked against each other
 * here, so the caller must pass consistent ones.
 */
#include "tools/mdl/MdlBuild.h"

#include <cmath>
#include <cstring>

void MdlPutU8(MdlBytes* out, uint32_t v) { out->push_back(uint8_t(v)); }
void MdlPutU16(MdlBytes* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
void MdlPutU32(MdlBytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
void MdlPutF32(MdlBytes* out, float v) {
    uint32_t w;
    // Copies the bit pattern, so infinities and negative zero keep their exact bits.
    std::memcpy(&w, &v, 4);
    MdlPutU32(out, w);
}
void MdlPutBytes(MdlBytes* out, const MdlBytes& bytes) { out->insert(out->end(), bytes.begin(), bytes.end()); }

uint32_t MdlPackUnitVector(float x, float y, float z) {
    auto clamp = [](double v, double hi) { return v < 0 ? 0.0 : v > hi ? hi : v; };
    // Maps -1..1 onto 0..65535: x = 0 gives 32767.5, which lround takes to 32768. The clamp
    // absorbs inputs slightly longer than a unit.
    uint32_t x16 = uint32_t(std::lround(clamp((double(x) + 1.0) * 65535.0 / 2.0, 65535.0)));
    // y gets 15 bits because bit 15 carries the sign of z; the size of z is not stored.
    uint32_t y16 = uint32_t(std::lround(clamp((double(y) + 1.0) * 32767.0 / 2.0, 32767.0)));
    if (z < 0) y16 |= 0x8000u;
    return x16 | y16 << 16;
}

void MdlPutTimeCode(MdlBytes* out, uint32_t value, uint32_t previous, uint32_t beforePrevious) {
    // Stores the difference from a straight-line prediction, so evenly spaced keys cost one byte.
    // Times 0, 100, 200: 100 after 0, 0 has delta 100 and gives E4 01; 200 after 100, 0 has delta
    // 0 and gives 40.
    int64_t delta = int64_t(value) - (2 * int64_t(previous) - int64_t(beforePrevious));
    uint64_t magnitude = uint64_t(delta < 0 ? -delta : delta) & 0xFFFFFFFFu;
    uint32_t first = uint32_t(magnitude & 0x3F) | (delta >= 0 ? 0x40u : 0u);
    magnitude >>= 6;
    if (!magnitude) {
        MdlPutU8(out, first);
        return;
    }
    MdlPutU8(out, first | 0x80);
    for (int i = 0; i < 3; ++i) {
        uint32_t b = uint32_t(magnitude & 0x7F);
        magnitude >>= 7;
        if (!magnitude) {
            MdlPutU8(out, b);
            return;
        }
        MdlPutU8(out, b | 0x80);
    }
    // Six bits went into the first byte and seven into each of the next three, so at most five
    // remain and no continuation bit is needed.
    MdlPutU8(out, uint32_t(magnitude)); // bits 27-31
}

void MdlPutWordCode(MdlBytes* out, uint16_t value, uint16_t previous) {
    // Takes the shorter way round modulo 65536. Here 0x40 means subtract, the opposite of the time
    // code: 5 after 10 has diff 65531, so magnitude 5 is stored as 45.
    uint32_t diff = uint16_t(value - previous);
    bool subtract = diff > 32767;
    uint32_t magnitude = subtract ? 65536 - diff : diff;
    uint32_t first = (magnitude & 0x3F) | (subtract ? 0x40u : 0u);
    magnitude >>= 6;
    if (!magnitude) {
        MdlPutU8(out, first);
        return;
    }
    MdlPutU8(out, first | 0x80);
    uint32_t second = magnitude & 0x7F;
    magnitude >>= 7;
    if (!magnitude) {
        MdlPutU8(out, second);
        return;
    }
    MdlPutU8(out, second | 0x80);
    MdlPutU8(out, magnitude);
}

namespace {

// Whole parts and fractions of one coordinate column, and its runs of equal whole parts.
void SplitCoordinates(const std::vector<double>& values, std::vector<uint16_t>* fractions,
                      std::vector<uint16_t>* runs, std::vector<int16_t>* wholes) {
    for (double value : values) {
        // floor keeps the fraction non-negative for negative input: -0.25 becomes whole -1 and
        // fraction 49151.
        double whole = std::floor(double(value));
        long f = std::lround((double(value) - whole) * 65535.0);
        if (f >= 65535) { // a whole unit: the next whole part
            f = 0;
            whole += 1;
        }
        fractions->push_back(uint16_t(f));
        int16_t w = int16_t(whole);
        // A run length is a 16-bit field, so a run of 65535 is closed and the same whole part
        // starts another.
        if (!runs->empty() && wholes->back() == w && runs->back() < 65535)
            ++runs->back();
        else {
            runs->push_back(1);
            wholes->push_back(w);
        }
    }
}

} // namespace

MdlBytes MdlBuildGeoset(const MdlGeosetDesc& g) {
    MdlBytes out;
    uint32_t v = uint32_t(g.positions.size() / 3);
    uint32_t flags = g.flags;
    // These two bits tell a reader whether the lists follow, so they come from the lists
    // themselves.
    if (!g.tangents.empty()) flags |= 0x8;
    if (!g.binormals.empty()) flags |= 0x10;
    MdlPutU32(&out, flags);
    MdlPutU16(&out, g.material);
    MdlPutU16(&out, 0);
    MdlPutU32(&out, uint32_t(g.indices.size()));
    MdlPutU32(&out, v);
    MdlPutU32(&out, g.texSets);
    MdlPutU32(&out, uint32_t(g.groupCounts.size()));
    MdlPutU32(&out, uint32_t(g.boneRefs.size()));
    MdlPutU32(&out, uint32_t(g.seams.size() / 3));
    for (uint16_t i : g.indices) MdlPutU16(&out, i);
    for (float p : g.positions) MdlPutF32(&out, p);
    for (const std::vector<uint32_t>* list : {&g.normals, &g.tangents, &g.binormals})
        for (uint32_t w : *list) MdlPutU32(&out, w);
    std::vector<double> us, vs;
    // Splits the pairs into columns, because u and v have separate runs.
    for (size_t k = 0; k + 1 < g.uv.size(); k += 2) {
        us.push_back(g.uv[k]);
        vs.push_back(g.uv[k + 1]);
    }
    std::vector<uint16_t> uf, vf, ur, vr;
    std::vector<int16_t> uw, vw;
    SplitCoordinates(us, &uf, &ur, &uw);
    SplitCoordinates(vs, &vf, &vr, &vw);
    MdlPutU16(&out, uint32_t(ur.size()));
    MdlPutU16(&out, uint32_t(vr.size()));
    for (uint16_t r : ur) MdlPutU16(&out, r);
    for (uint16_t r : vr) MdlPutU16(&out, r);
    for (int16_t w : uw) MdlPutU16(&out, uint16_t(w));
    for (int16_t w : vw) MdlPutU16(&out, uint16_t(w));
    // Both columns hold one fraction per pair, so they can be interleaved by one index.
    for (size_t k = 0; k < uf.size(); ++k) {
        MdlPutU16(&out, uf[k]);
        MdlPutU16(&out, vf[k]);
    }
    // Only the number of counts is in the head; groupBones must have the same length or the
    // following lists are misread.
    for (uint16_t c : g.groupCounts) MdlPutU16(&out, c);
    for (uint8_t b : g.groupBones) MdlPutU8(&out, b);
    for (uint8_t b : g.boneRefs) MdlPutU8(&out, b);
    for (uint32_t w : g.seams) MdlPutU32(&out, w);
    return out;
}

MdlBytes MdlBuildGeometry(const MdlGeometryDesc& g) {
    uint32_t flags = g.extraFlags;
    for (const auto& s : g.sections)
        if (s.first) flags |= s.first;
    if (!g.geosets.empty()) flags |= 0x8;
    MdlBytes out;
    for (uint32_t w : {g.version, g.reserved0, flags, g.signature, g.visSignature, g.reserved1}) MdlPutU32(&out, w);
    MdlPutU8(&out, g.texGroups);
    MdlPutU8(&out, g.binMaterials);
    MdlPutU16(&out, g.controllers);
    MdlPutU8(&out, g.texGroupRefs);
    MdlPutU8(&out, g.binMaterialRefs);
    MdlPutU16(&out, g.values);
    MdlPutU32(&out, g.blitFlag);
    MdlPutU32(&out, g.modelFlags);
    MdlPutF32(&out, g.target1);
    MdlPutF32(&out, g.target2);
    auto section = [&](uint32_t flag) {
        auto it = g.sections.find(flag);
        if (it != g.sections.end()) MdlPutBytes(&out, it->second);
    };
    // Sections are written in this fixed order, not in flag order, and DumpGeometry reads them
    // back in the same one. Key 0, the material tables, has no flag bit.
    section(0x2);
    section(0x40);
    section(0);
    section(0x20);
    section(0x80);
    if ((flags & 0x8) && g.geosets.empty() && g.sections.count(0x8)) {
        section(0x8); // raw bytes (tests of damaged files)
    } else if (flags & 0x8) {
        MdlPutU32(&out, uint32_t(g.geosets.size()));
        for (const MdlGeosetDesc& s : g.geosets) MdlPutBytes(&out, MdlBuildGeoset(s));
    }
    for (uint32_t flag : {0x10u, 0x400u, 0x200u, 0x100u, 0x4u}) section(flag);
    return out;
}

void MdlPutTimes(MdlBytes* out, const std::vector<uint32_t>& times) {
    uint32_t previous = 0, before = 0;
    for (uint32_t t : times) {
        MdlPutTimeCode(out, t, previous, before);
        before = previous;
        previous = t;
    }
}

MdlBytes MdlBuildAnimation(const MdlAnimationDesc& a) {
    uint32_t flags = a.extraFlags;
    for (const auto& s : a.sections) flags |= s.first;
    if (a.hasBones) flags |= 0x10;
    MdlBytes out;
    // The sizes are divided by the record sizes, so bounds and sequences must hold whole 16-byte
    // and 22-byte records.
    for (uint32_t w : {a.version, a.reserved, flags, a.signature, a.visSignature, uint32_t(a.bounds.size() / 16),
                       uint32_t(a.sequences.size() / 22), a.collisionWord})
        MdlPutU32(&out, w);
    MdlPutF32(&out, a.impostorDistance);
    MdlPutU32(&out, a.attachKey);
    MdlPutF32(&out, a.defaultScale);
    auto section = [&](uint32_t flag) {
        auto it = a.sections.find(flag);
        if (it != a.sections.end()) MdlPutBytes(&out, it->second);
    };
    MdlPutBytes(&out, a.bounds);
    section(0x8);
    if (!a.hasBones) section(0x10); // raw bytes, when given so
    if (a.hasBones) {
        MdlPutU32(&out, uint32_t(a.bones.size()));
        MdlPutU32(&out, a.palette);
        for (const MdlBoneDesc& b : a.bones) {
            for (float p : b.pivot) MdlPutF32(&out, p);
            MdlPutU32(&out, b.flags);
            // The key counts come from the time lists; the value lists need three entries per time
            // to match.
            MdlPutU16(&out, uint32_t(b.translationTimes.size()));
            MdlPutU16(&out, uint32_t(b.rotationTimes.size()));
            MdlPutU16(&out, uint32_t(b.scaleTimes.size()));
            MdlPutTimes(&out, b.translationTimes);
            for (float x : b.translations) MdlPutF32(&out, x);
            MdlPutTimes(&out, b.rotationTimes);
            // Each of the three angle words is coded against the same component of the previous
            // key, starting from 0 for each bone.
            uint16_t previous[3] = {0, 0, 0};
            for (size_t k = 0; k + 2 < b.rotations.size(); k += 3) {
                for (int c = 0; c < 3; ++c) {
                    MdlPutWordCode(&out, b.rotations[k + c], previous[c]);
                    previous[c] = b.rotations[k + c];
                }
            }
            MdlPutTimes(&out, b.scaleTimes);
            for (float x : b.scales) MdlPutF32(&out, x);
        }
    }
    section(0x100);
    MdlPutBytes(&out, a.sequences);
    for (uint32_t flag : {0x4000u, 0x200u, 0x40u, 0x20u, 0x800u, 0x2000u, 0x1000u, 0x8000u, 0x80u, 0x400u})
        section(flag);
    return out;
}

MdlBytes MdlBuildNameList(const std::vector<std::u16string>& names) {
    MdlBytes out;
    MdlPutU32(&out, 1);
    MdlPutU32(&out, uint32_t(names.size()));
    for (const std::u16string& n : names) {
        for (char16_t c : n) MdlPutU16(&out, c);
        MdlPutU16(&out, 0);
    }
    return out;
}

MdlBytes MdlBuildFile(uint32_t type, const std::map<uint32_t, MdlBytes>& chunks) {
    MdlBytes out = {'f', 'f', 'q', 't', uint8_t(type)};
    // The map iterates in ascending id, which fixes the chunk order.
    for (const auto& c : chunks) {
        if (c.second.empty()) continue;
        MdlPutU32(&out, c.first);
        MdlPutU32(&out, uint32_t(c.second.size()));
        MdlPutBytes(&out, c.second);
    }
    return out;
}
