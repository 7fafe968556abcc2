// Keyframe tracks: lookup by id and sampling.
#include "Engine/Model/MdlTrack.h"

#include "Base/rtl/Log.h"

#include <cmath>
#include <cstring>

namespace {

// Indexed by ModelTrackList: the bytes of one value. A key takes 4 more for its time, so the order
// here must match the enum.
const uint32_t kValueBytes[] = {4, 4, 4, 1, 16};

uint32_t ListCount(const ModelAnimationData& d, ModelTrackList list) {
    // The colour list has its own count and offset; the tables hold only the other four lists, so
    // list 1 is entry 0.
    return list == kModelTracksColor ? d.colorTrackCount : d.keyTables[list - 1];
}
uint32_t ListOffset(const ModelAnimationData& d, ModelTrackList list) {
    return list == kModelTracksColor ? d.colorTrackOffset : d.keyTableOffset[list - 1];
}

// Reads go through memcpy because one-byte values leave the next record at any alignment: a
// kModelTracksC track of 3 keys takes 8 + 3 * 5 = 23 bytes.
uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
int32_t TimeAt(const ModelTrack& t, uint32_t i) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(t.times) + 4ull * i, 4);
    return v;
}
float FloatAt(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Walks the list to the head of row (1-based); null past the list. The loader walked the list
// against the chunk end, so the walk stays inside it.
const uint8_t* Head(const ModelAnimationData& d, ModelTrackList list, uint32_t row) {
    const uint32_t count = ListCount(d, list);
    if (d.chunk.empty() || row == 0 || row > count) return nullptr;
    const uint8_t* p = d.chunk.data() + ListOffset(d, list);
    const uint8_t* end = d.chunk.data() + d.chunk.size();
    for (uint32_t i = 1; i < row; ++i) {
        if (end - p < 8) return nullptr;
        // A record is id, key count, all times, then all values. The 64-bit product keeps a large
        // count from wrapping.
        p += 8 + uint64_t(Word(p + 4)) * (4 + kValueBytes[list]);
    }
    return end - p >= 8 ? p : nullptr;
}

} // namespace

// Records vary in size, so the lookup walks them from the start; with duplicate ids the first
// wins.
uint32_t ModelTrackResolve(const ModelAnimationData& d, ModelTrackList list, uint32_t id) {
    const uint32_t count = ListCount(d, list);
    if (d.chunk.empty()) return 0;
    const uint8_t* p = d.chunk.data() + ListOffset(d, list);
    const uint8_t* end = d.chunk.data() + d.chunk.size();
    for (uint32_t i = 0; i < count; ++i) {
        if (end - p < 8) return 0;
        if (Word(p) == id) return i + 1;
        p += 8 + uint64_t(Word(p + 4)) * (4 + kValueBytes[list]);
    }
    return 0;
}

ModelTrack ModelTrackRow(const ModelAnimationData& d, ModelTrackList list, uint32_t row) {
    ModelTrack t;
    const uint8_t* h = Head(d, list, row);
    if (!h) return t;
    t.count = Word(h + 4);
    // Both pointers lead into d.chunk, so the track is valid only while that storage stays in
    // place. With 3 keys the times start at h + 8 and the values at h + 20.
    t.times = reinterpret_cast<const int32_t*>(h + 8);
    t.values = h + 8 + 4ull * t.count;
    return t;
}

int32_t ModelTrackSpan(const ModelTrack& t) { return t.count ? TimeAt(t, t.count - 1) : 0; }

bool ModelTrackLocate(const ModelTrack& t, int32_t tau, uint32_t* segment, float* fraction) {
    if (t.count == 0) return false;
    // A single key must leave here, since count - 2 below would wrap. Samplers must then not read
    // key segment + 1.
    if (t.count == 1 || tau <= TimeAt(t, 0)) {
        *segment = 0;
        *fraction = 0;
        return true;
    }
    // The last segment with fraction 1, not the last key, keeps segment + 1 a valid key: times 0,
    // 10, 20 at tau 25 give segment 1.
    if (tau >= TimeAt(t, t.count - 1)) {
        *segment = t.count - 2;
        *fraction = 1;
        return true;
    }
    uint32_t lo = 0, hi = t.count - 1; // time[lo] <= tau < time[hi]
    // Times 0, 10, 20, 40 at tau 25: lo goes 0, 1, 2, and the fraction is 5 / 20 = 0.25.
    while (hi - lo > 1) {
        const uint32_t mid = (lo + hi) / 2;
        if (TimeAt(t, mid) <= tau)
            lo = mid;
        else
            hi = mid;
    }
    const int32_t a = TimeAt(t, lo), b = TimeAt(t, lo + 1);
    *segment = lo;
    // Guards the division below against a zero or negative span.
    if (b <= a) {
        LogPrintfA(LogProblem, "Model: a track's key times do not increase at key %u", unsigned(lo));
        *fraction = 0;
    } else {
        *fraction = float(int64_t(tau) - a) / float(int64_t(b) - a);
    }
    return true;
}

bool ModelSampleFloats(const ModelTrack& t, uint32_t n, int32_t tau, float* out) {
    uint32_t k;
    float f;
    if (!ModelTrackLocate(t, tau, &k, &f)) return false;
    // Components of a key lie together: n 3 and k 2 put a at byte 24 and b at byte 36.
    const uint8_t* a = t.values + 4ull * n * k;
    const uint8_t* b = t.count > 1 ? a + 4ull * n : a;
    for (uint32_t i = 0; i < n; ++i) {
        const float x = FloatAt(a + 4 * i), y = FloatAt(b + 4 * i);
        out[i] = x + (y - x) * f;
    }
    return true;
}

bool ModelSampleBytes(const ModelTrack& t, uint32_t n, int32_t tau, uint8_t* out) {
    uint32_t k;
    float f;
    if (!ModelTrackLocate(t, tau, &k, &f)) return false;
    const uint8_t* a = t.values + uint64_t(n) * k;
    const uint8_t* b = t.count > 1 ? a + n : a;
    // With f from 0 to 1 the mix stays within the two bytes; 10 and 13 at 0.5 give 11.
    for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(float(a[i]) + (float(b[i]) - float(a[i])) * f);
    return true;
}

bool ModelSampleQuaternion(const ModelTrack& t, int32_t tau, float out[4]) {
    uint32_t k;
    float f;
    if (!ModelTrackLocate(t, tau, &k, &f)) return false;
    float a[4], b[4];
    std::memcpy(a, t.values + 16ull * k, 16);
    std::memcpy(b, t.values + 16ull * (t.count > 1 ? k + 1 : k), 16);
    ModelNlerp(a, b, f, out);
    return true;
}

void ModelNlerp(const float a[4], const float b[4], float f, float out[4]) {
    const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation, so flipping b's weight takes the shorter way round.
    const float s = dot < 0 ? -f : f;
    float q[4], e = 0;
    for (int i = 0; i < 4; ++i) {
        q[i] = (1 - f) * a[i] + s * b[i];
        e += q[i] * q[i];
    }
    float scale;
    // Near-unit sums skip the square root: e = 0.9 gives u = 2.1 and a scale of about 1.054.
    if (e >= 0.9f && e <= 1.1f) {
        // Two Newton steps of the inverse square root from 1.
        const float u = 3 - e;
        scale = u * (12 - e * u * u) / 16;
    } else {
        scale = e > 0 ? 1.0f / std::sqrt(e) : 0.0f;
    }
    // Written only after both inputs are read, so out may be a or b.
    for (int i = 0; i < 4; ++i) out[i] = q[i] * scale;
    if (e <= 0) out[3] = 1; // opposite halves cancelled: no rotation
}

// Rows apply to column vectors, with the translation in column 3. A non-unit q would distort the
// result; (0, 0, 0.7071, 0.7071) turns x onto y.
void ModelQuaternionRows(const float q[4], const float t[3], float r[3][4]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - w * z);
    r[0][2] = 2 * (x * z + w * y);
    r[1][0] = 2 * (x * y + w * z);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - w * x);
    r[2][0] = 2 * (x * z - w * y);
    r[2][1] = 2 * (y * z + w * x);
    r[2][2] = 1 - 2 * (x * x + y * y);
    r[0][3] = t[0];
    r[1][3] = t[1];
    r[2][3] = t[2];
}
