// FntColor: colour tables and their cache, a base-library hash table keyed by the sum of the
// key's bytes.
#include "Engine/Gr/FntColor.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrTest.h"

#include <cstring>
#include <new>

namespace {

// Builds tables that turn a coverage value straight into a destination pixel, and keeps them for
// reuse. A lookup packs format, colour and levels into a key, builds the table on a miss and
// resets its age. FntColorAge must run regularly for unused tables to go, and it ends the life of
// pointers handed out earlier. All functions share one cache, created at first use.
constexpr uint32_t kMaxAge = 6000;

struct CachedTable {
    HashLink link;
    FntColorKey key;
    FntColorTableData table;
};

struct KeyTraits {
    using Key = FntColorKey;
    // Keys with the same bytes in another order share a sum, so Matches must compare the whole
    // key. The 12-byte key has no padding that could upset either.
    static uint32_t HashOf(const FntColorKey& k) {
        const auto* p = reinterpret_cast<const uint8_t*>(&k);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < sizeof k; ++i) sum += p[i];
        return sum;
    }
    static bool Matches(const CachedTable& e, const FntColorKey& k) { return !std::memcmp(&e.key, &k, sizeof k); }
};

Hash<CachedTable, KeyTraits>& Cache() {
    static Hash<CachedTable, KeyTraits>* cache = [] {
        auto* h = new Hash<CachedTable, KeyTraits>();
        h->Init(static_cast<uint32_t>(offsetof(CachedTable, link)), 8);
        return h;
    }();
    return *cache;
}

struct Rgb {
    int32_t b, g, r;
};

uint32_t Argb(uint32_t a, const Rgb& c) {
    return (a << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | uint32_t(c.b);
}

} // namespace

void FntColorBuild(FntColorTableData* t, const FntColorKey& k) {
    const int32_t La = k.alphaStart, Lf = k.alphaFull, Bs = k.brightStart, Bf = k.brightFull, A = k.a;
    int32_t alpha[256];
    // A linear ramp: start 20, full 120 and alpha 200 turn coverage 70 into 50 * 200 / 100 = 100.
    // Equal levels never reach the division.
    for (int32_t v = 0; v < 256; ++v) alpha[v] = v <= La ? 0 : v < Lf ? (v - La) * A / (Lf - La) : A;
    const Rgb color{k.b, k.g, k.r};
    // Low coverage uses a darker colour: alpha-full 100 and bright-start 200 halve each channel.
    // With bright-start 0 the colour stays as it is.
    const int32_t darkScale = Lf < Bs ? Lf : Bs;
    const Rgb dark = Bs > 0 ? Rgb{color.b * darkScale / Bs, color.g * darkScale / Bs, color.r * darkScale / Bs} : color;
    auto brighten = [](int32_t c, int32_t p, int32_t q) {
        // Mixes in the stronger of the other two channels: 90 beside 30 and 60 gives (60 + 450) /
        // 3 = 170.
        int32_t v = ((p > q ? p : q) + 5 * c) / 3;
        return v < 255 ? v : 255;
    };
    const Rgb bright{brighten(color.b, color.g, color.r), brighten(color.g, color.b, color.r),
                     brighten(color.r, color.b, color.g)};
    auto mix = [](const Rgb& from, const Rgb& to, int32_t part, int32_t whole) {
        return Rgb{from.b + (to.b - from.b) * part / whole, from.g + (to.g - from.g) * part / whole,
                   from.r + (to.r - from.r) * part / whole};
    };
    Rgb shade[256];
    // The order of the tests keeps both divisors above zero, even when levels are equal or out of
    // order.
    for (int32_t v = 0; v < 256; ++v) {
        if (v <= Lf)
            shade[v] = dark;
        else if (v <= Bs)
            shade[v] = mix(dark, color, v - Lf, Bs - Lf);
        else if (v < Bf)
            shade[v] = mix(color, bright, v - Bs, Bf - Bs);
        else
            shade[v] = bright;
    }
    const auto format = static_cast<ImgFormat>(k.format);
    for (int32_t v = 0; v < 256; ++v)
        t->rows[0][v] = ImgFormatConvertPixel(format, ImgFormat::Argb8888, Argb(uint32_t(alpha[v]), shade[v]));
    for (int32_t r = 0; r < 16; ++r) {
        // Row r + 1 takes the layer strength from coverage 16 * r. Row 1 has a layer of 0 and so
        // equals row 0.
        const int32_t layer = alpha[16 * r];
        for (int32_t v = 0; v < 256; ++v) {
            // Transparencies multiply: layer 128 and glyph alpha 100 leave 127 * 155 / 255 = 77,
            // so the result alpha is 178.
            const int32_t t255 = (255 - layer) * (255 - alpha[v]) / 255;
            const int32_t G = 255 - t255;
            Rgb c = shade[v];
            // Colour is weighted by the glyph's share of the result alpha, so 200 becomes 200 *
            // 100 / 178 = 112. A fully transparent result would divide by zero and is left out.
            if (t255 != 255) c = Rgb{c.b * alpha[v] / G, c.g * alpha[v] / G, c.r * alpha[v] / G};
            t->rows[r + 1][v] = ImgFormatConvertPixel(format, ImgFormat::Argb8888, Argb(uint32_t(G), c));
        }
    }
    t->age = 0;
}

const FntColorTableData* FntColorTable(ImgFormat format, uint32_t color, uint8_t alphaStart, uint8_t alphaFull,
                                       uint8_t brightStart, uint8_t brightFull) {
    FntColorKey key{};
    key.format = static_cast<uint32_t>(format);
    key.b = static_cast<uint8_t>(color);
    key.g = static_cast<uint8_t>(color >> 8);
    key.r = static_cast<uint8_t>(color >> 16);
    key.a = static_cast<uint8_t>(color >> 24);
    key.alphaStart = alphaStart;
    key.alphaFull = alphaFull;
    key.brightStart = brightStart;
    key.brightFull = brightFull;
    auto& cache = Cache();
    CachedTable* e = cache.Find(key);
    if (!e) {
        void* block = MemAlloc(sizeof(CachedTable), 0, "FntColor", 10);
        e = new (block) CachedTable();
        e->key = key;
        FntColorBuild(&e->table, key);
        cache.Add(e, KeyTraits::HashOf(key));
    }
    // Hits need this reset as well, or a table in steady use would still age out.
    e->table.age = 0;
    return &e->table;
}

void FntColorAge(uint32_t freeAll) {
    auto& cache = Cache();
    for (CachedTable* e = cache.First(); e;) {
        // Read before the entry may be freed, since its link lies inside it.
        CachedTable* next = cache.Next(e);
        if (freeAll || ++e->table.age > kMaxAge) {
            cache.Remove(e);
            // The entry was built by placement new in a MemAlloc block, so it is destroyed and
            // freed in two steps.
            e->~CachedTable();
            MemFree(e);
        }
        e = next;
    }
}

uint32_t FntColorCount() {
    uint32_t n = 0;
    auto& cache = Cache();
    for (CachedTable* e = cache.First(); e; e = cache.Next(e)) ++n;
    return n;
}
