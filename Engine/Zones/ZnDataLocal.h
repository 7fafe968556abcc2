// ZnDataLocal: the bounded little-endian reader the Zones chunk's readers and converters share.
#pragma once

#include <cstdint>
#include <cstring>

struct ZnReader {
    const uint8_t* p;
    const uint8_t* end;

    uint32_t Left() const { return static_cast<uint32_t>(end - p); }
    bool Take(uint32_t n, const uint8_t** out) {
        if (Left() < n) return false;
        *out = p;
        p += n;
        return true;
    }
    bool Skip(uint32_t n) {
        const uint8_t* q;
        return Take(n, &q);
    }
    bool U8(uint32_t* v) {
        if (Left() < 1) return false;
        *v = *p++;
        return true;
    }
    bool U16(uint32_t* v) {
        if (Left() < 2) return false;
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        return true;
    }
    bool U32(uint32_t* v) {
        if (Left() < 4) return false;
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return true;
    }
    bool F32(float* v) {
        uint32_t bits;
        if (!U32(&bits)) return false;
        std::memcpy(v, &bits, 4);
        return true;
    }
};

inline uint32_t ZnLoadU32(const uint8_t* q) {
    return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
}
inline float ZnLoadF32(const uint8_t* q) {
    const uint32_t bits = ZnLoadU32(q);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Reads the layer and model arrays of one definition record (after id, n and m) and checks
// them: noise kinds, layer model counts (at most 256 each, adding up to m), scale variances.
// The arrays point into the chunk. Logs and returns false when the record is refused.
struct ZnDefArrays {
    const uint8_t* fadeKinds;
    const uint8_t* placement;
    const uint8_t* clearance;
    const uint8_t* density;
    const uint8_t* scaleVariance;
    const uint8_t* noise;
    const uint8_t* counts;
    const uint8_t* choice;
    const uint8_t* flags;
    const uint8_t* start; // first byte of the arrays
};
bool ZnReadDefArrays(ZnReader* r, uint32_t id, uint32_t n, uint32_t m, ZnDefArrays* out);
uint32_t ZnCheckTextureSizes(ZnReader* r, uint32_t nameCount);
