/*
 * Turns rect lines into the bytes of a chunk, and such a chunk back into lines. Field checks a
 * line and packs it straight into m_rects in chunk form, so Finish has only to put the magic and
 * the count in front. PeDescDump walks the same layout in the other direction and gives an empty
 * string as soon as something does not fit it.
 */
#include "tools/map/PeDesc.h"
#include "tools/map/DescBytes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mapdesc;

namespace {

const char* const kEncodingNames[3] = {"raw", "stripped", "bloated"};
constexpr uint32_t kMaxRects = 65535;

// Base 0 lets strtoll take hex and octal as well: "0x10" is 16 and "010" is 8. errno is cleared
// first because strtoll sets it on overflow but does not reset it.
bool ParseInt(const std::string& s, int32_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
    *out = int32_t(v);
    return true;
}

std::string Num(float f) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", double(f));
    return s;
}

} // namespace

bool PeDescBlock::Field(const std::vector<std::string>& w, std::string* error) {
    if (w[0] != "rect") {
        *error = "'" + w[0] + "' has no meaning in a pathengine block";
        return false;
    }
    int32_t v[4];
    char* end = nullptr;
    float height = 0.0f;
    if (w.size() != 6 || !ParseInt(w[1], &v[0]) || !ParseInt(w[2], &v[1]) || !ParseInt(w[3], &v[2]) ||
        !ParseInt(w[4], &v[3]) || (height = std::strtof(w[5].c_str(), &end), *end || w[5].empty()) ||
        !std::isfinite(height)) {
        *error = "rect takes integers X0 Y0 X1 Y1 and a height";
        return false;
    }
    if (v[0] >= v[2] || v[1] >= v[3]) {
        *error = "rect needs X0 < X1 and Y0 < Y1";
        return false;
    }
    if (++m_count > kMaxRects) {
        *error = "a pathengine block holds at most 65535 rectangles";
        return false;
    }
    for (int32_t c : v) Put32(m_rects, uint32_t(c));
    PutF(m_rects, height);
    return true;
}

void PeDescBlock::Finish(std::vector<uint8_t>* out) const {
    out->clear();
    // Without rectangles the payload has no bytes at all, rather than a header with count 0, which
    // the dump refuses.
    if (!m_count) return;
    *out = Bytes{'t', 'o', 'k', '1'};
    Put32(*out, m_count);
    out->insert(out->end(), m_rects.begin(), m_rects.end());
}

std::string PeDescDump(uint32_t encoding, const uint8_t* p, size_t n) {
    if (encoding > 2) return std::string();
    std::string s = std::string("pathengine ") + kEncodingNames[encoding] + "\n";
    if (n == 0) return s;
    if (n < 8 || std::memcmp(p, "tok1", 4) != 0) return std::string();
    const uint32_t count = Get32(p + 4);
    // The size must match the count exactly: two rectangles make 8 + 2 * 20 = 48 bytes.
    if (count == 0 || count > kMaxRects || n != 8 + size_t(count) * 20) return std::string();
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* r = p + 8 + 20 * k;
        const int32_t x0 = int32_t(Get32(r)), y0 = int32_t(Get32(r + 4)), x1 = int32_t(Get32(r + 8)),
                      y1 = int32_t(Get32(r + 12));
        const float h = GetF(r + 16);
        if (x0 >= x1 || y0 >= y1 || !std::isfinite(h)) return std::string();
        // The text must read back to the same four bytes; comparing with == would take -0 for 0.
        float back = std::strtof(Num(h).c_str(), nullptr);
        if (std::memcmp(&back, &h, 4) != 0) return std::string();
        s += "  rect " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
             std::to_string(y1) + " " + Num(h) + "\n";
    }
    return s;
}
