// Compression and SHA-1 throughput on a 16 MB mixed corpus, beside zlib's deflate and
// inflate on the same data in the same run (zlib only as a yardstick). Delta streams are
// measured on a second version of the corpus (scattered edits) against the first, beside
// zlib inflating the same second version with the last 32 KB of the first as its preset
// dictionary (zlib's nearest form of a reference). Built without zlib, the program runs its own
// cases and skips those of zlib and the ratios.
#include "Base/compress/Cmp.h"
#include "Base/crypt/Cpt.h"
#include "bench/support/HvBench.h"

#if HV_HAVE_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// 16 MB of content-like data in 64 KB pieces (1 MB in quick mode): text, tables of records,
// image-like gradients with noise, zeros and incompressible bytes.
const Bytes& Corpus() {
    // Built once, on the first call. The fixed seed and the standard's exact definition of mt19937
    // give the same bytes in every run, so results can be compared between runs.
    static Bytes corpus = [] {
        static const char* words[] = {"the ", "archive ", "holds ", "every ", "file ", "of ", "content ",
                                      "and ", "a ", "map ", "\r\n", "id=", "0x1F ", "texture ", "model ",
                                      "<frame name=\"", "\"/>", "sound ", "quest ", "12", "345"};
        std::mt19937 rng(77);
        const size_t total = HvBenchPick<size_t>(16u << 20, 1u << 20);
        Bytes b;
        b.reserve(total);
        while (b.size() < total) {
            // One draw in ten picks the kind: 0-3 text, 4-5 records, 6-7 image rows, 8 zeros, 9
            // random bytes, so text makes up about 40% of the pieces.
            uint32_t kind = rng() % 10;
            size_t end = b.size() + 65536;
            if (kind < 4) { // text
                while (b.size() < end) {
                    // There are 21 words, at indices 0 to 20. Draws 21 to 23 are clamped to 20, so
                    // "345" turns up four times as often as the other words.
                    const char* w = words[std::min<uint32_t>(rng() % 24, 20)];
                    b.insert(b.end(), w, w + std::strlen(w));
                }
            } else if (kind < 6) { // records
                uint32_t v = rng();
                while (b.size() < end) {
                    v += rng() % 9;
                    // The first three bytes hold the low 24 bits of a counter that rises by 0 to 8
                    // per record, low byte first. Neighbouring records therefore differ in few
                    // bytes and mostly match 12 bytes back.
                    uint8_t rec[12] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0, uint8_t(rng() % 3),
                                       0, 0x80, 0x3F, uint8_t(rng()), 0, 0, 0};
                    b.insert(b.end(), rec, rec + 12);
                }
            } else if (kind < 8) { // image rows
                uint32_t x = 0;
                while (b.size() < end) {
                    ++x;
                    b.push_back(uint8_t((x >> 2) + rng() % 4));
                    b.push_back(uint8_t((x >> 3) + rng() % 2));
                    b.push_back(uint8_t(128 + rng() % 3));
                    b.push_back(255);
                }
            } else if (kind == 8) {
                b.resize(end, 0);
            } else {
                while (b.size() < end) b.push_back(uint8_t(rng()));
            }
            // Words and records can run past the end: 5462 records of 12 bytes make 65544, 8 too
            // many. Cutting here keeps each piece at exactly 64 KB.
            b.resize(end);
        }
        b.resize(total);
        return b;
    }();
    return corpus;
}

// Compresses in 256 KB pieces, as archive files are, and keeps each piece's stream.
struct Packed {
    // Stream k belongs to the corpus bytes starting at k * kPiece; the unpack functions rely on
    // this order.
    std::vector<Bytes> pieces;
    size_t total = 0;
};
// The corpus size must be a multiple of this, since the loops read a full piece at each offset
// with no case for a shorter tail. 16 MB gives 64 pieces, quick mode 4.
constexpr size_t kPiece = 256 << 10;

Packed CmpPack() {
    Packed p;
    const Bytes& c = Corpus();
    for (size_t at = 0; at < c.size(); at += kPiece) {
        Bytes out(kPiece);
        uint32_t size = 0;
        // Null and 0 stand where the delta case passes its reference, so each piece is packed on
        // its own.
        CmpCompress(out.data(), &size, c.data() + at, uint32_t(kPiece), nullptr, 0, 0);
        out.resize(size);
        p.total += size;
        p.pieces.push_back(std::move(out));
    }
    return p;
}

// Packs once and keeps the result for the decompression cases. Compression timings call CmpPack
// directly, because this cached copy would cost nothing after the first call.
const Packed& CmpPacked() {
    static Packed p = CmpPack();
    return p;
}

// Shared by both plain unpack functions and allocated ahead, so that no timed run pays for
// allocating its output.
Bytes g_out(kPiece);

void CmpUnpack(void*) {
    const Packed& p = CmpPacked();
    const Bytes& c = Corpus();
    for (size_t k = 0; k < p.pieces.size(); ++k) {
        int ok = CmpDecompress(g_out.data(), uint32_t(kPiece), p.pieces[k].data(), uint32_t(p.pieces[k].size()),
                               nullptr, 0);
        // Comparing only the first 64 bytes of each 256 KB piece keeps the check's cost out of the
        // measured speed; the bytes after them are not compared.
        if (!ok || std::memcmp(g_out.data(), c.data() + k * kPiece, 64) != 0) std::abort();
    }
}

// The second version of each piece: every 1-4 KB a few bytes changed, inserted or dropped.
const std::vector<Bytes>& Edited() {
    static std::vector<Bytes> pieces = [] {
        std::vector<Bytes> v;
        const Bytes& c = Corpus();
        std::mt19937 rng(91);
        for (size_t at = 0; at < c.size(); at += kPiece) {
            Bytes e;
            // Each piece has at most 256 runs, as only the last can be shorter than 1024 bytes,
            // and each run inserts at most 15 bytes. Growth is thus at most 3840 bytes, and the
            // reserve is never outgrown.
            e.reserve(kPiece + 4096);
            size_t k = at, end = at + kPiece;
            while (k < end) {
                // A run is 1024 to 4095 bytes, clipped so that it never reaches into the next
                // piece.
                size_t run = std::min<size_t>(1024 + rng() % 3072, end - k);
                e.insert(e.end(), c.begin() + long(k), c.begin() + long(k + run));
                k += run;
                switch (rng() % 3) {
                // Changes up to the last four bytes copied and leaves the length as it is.
                case 0: for (int n = 0; n < 4 && !e.empty(); ++n) e[e.size() - 1 - n] ^= uint8_t(rng()); break;
                // Inserts 0 to 15 random bytes, which shifts everything after them against the
                // reference.
                case 1: for (uint32_t n = rng() % 16; n; --n) e.push_back(uint8_t(rng())); break;
                // Drops 0 to 15 source bytes by stepping over them, but never past the end of the
                // piece.
                default: k = std::min(end, k + rng() % 16); break;
                }
            }
            v.push_back(std::move(e));
        }
        return v;
    }();
    return pieces;
}

// Insertions and drops make the pieces differ in length, so the delta cases must count these bytes
// and not the corpus size.
size_t EditedSize() {
    size_t n = 0;
    for (const Bytes& e : Edited()) n += e.size();
    return n;
}

const Packed& CmpDeltaPacked() {
    static Packed p = [] {
        Packed r;
        const Bytes& c = Corpus();
        for (size_t k = 0; k < Edited().size(); ++k) {
            const Bytes& e = Edited()[k];
            Bytes out(e.size());
            uint32_t size = 0;
            // The reference for edited piece k is the whole unedited piece k. CmpDeltaUnpack has
            // to pass the same 256 KB again.
            CmpCompress(out.data(), &size, e.data(), uint32_t(e.size()), c.data() + k * kPiece, uint32_t(kPiece), 0);
            out.resize(size);
            r.total += size;
            r.pieces.push_back(std::move(out));
        }
        return r;
    }();
    return p;
}

// Larger than the longest edited piece, which is kPiece plus 3840 bytes. Both delta unpack
// functions write here.
Bytes g_deltaOut(kPiece + 8192);

void CmpDeltaUnpack(void*) {
    const Packed& p = CmpDeltaPacked();
    const Bytes& c = Corpus();
    for (size_t k = 0; k < p.pieces.size(); ++k) {
        const Bytes& e = Edited()[k];
        int ok = CmpDecompress(g_deltaOut.data(), uint32_t(e.size()), p.pieces[k].data(), uint32_t(p.pieces[k].size()),
                               c.data() + k * kPiece, uint32_t(kPiece));
        if (!ok || std::memcmp(g_deltaOut.data(), e.data(), 64) != 0) std::abort();
    }
}

// Repacks the whole corpus on each call, so every timing covers real compression.
void CmpPackRun(void*) { HvBenchKeep(CmpPack().total); }

#if HV_HAVE_ZLIB

Packed ZlibPack() {
    Packed p;
    const Bytes& c = Corpus();
    for (size_t at = 0; at < c.size(); at += kPiece) {
        // compressBound gives the worst-case length, so incompressible pieces fit too. The
        // variable goes in as the capacity and comes back as the length of the stream.
        uLongf size = compressBound(kPiece);
        Bytes out(size);
        compress2(out.data(), &size, c.data() + at, kPiece, Z_DEFAULT_COMPRESSION);
        out.resize(size);
        p.total += size;
        p.pieces.push_back(std::move(out));
    }
    return p;
}

const Packed& ZlibPacked() {
    static Packed p = ZlibPack();
    return p;
}

void ZlibUnpack(void*) {
    const Packed& p = ZlibPacked();
    for (const Bytes& piece : p.pieces) {
        // Set again for each piece, because uncompress takes the capacity from it and overwrites
        // it with the length produced.
        uLongf size = kPiece;
        if (uncompress(g_out.data(), &size, piece.data(), uLong(piece.size())) != Z_OK) std::abort();
    }
}

// Deflate's largest window; its matches cannot reach further back, so a longer dictionary would
// bring nothing.
constexpr uInt kZlibWindow = 32768;

const Packed& ZlibDictPacked() {
    static Packed p = [] {
        Packed r;
        const Bytes& c = Corpus();
        for (size_t k = 0; k < Edited().size(); ++k) {
            const Bytes& e = Edited()[k];
            // Zeroing the stream selects zlib's default allocators, which deflateInit reads from
            // these fields.
            z_stream z{};
            deflateInit(&z, Z_DEFAULT_COMPRESSION);
            // Uses the end of the matching unedited piece: for k = 0, bytes 229376 to 262143. It
            // has to come after deflateInit and before the first deflate call.
            deflateSetDictionary(&z, c.data() + (k + 1) * kPiece - kZlibWindow, kZlibWindow);
            Bytes out(deflateBound(&z, uLong(e.size())));
            z.next_in = const_cast<Bytef*>(e.data());
            z.avail_in = uInt(e.size());
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            // With deflateBound bytes of room, a single Z_FINISH call completes the stream, so any
            // other result is an error.
            if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
            out.resize(z.total_out);
            deflateEnd(&z);
            r.total += out.size();
            r.pieces.push_back(std::move(out));
        }
        return r;
    }();
    return p;
}

void ZlibDictUnpack(void*) {
    const Packed& p = ZlibDictPacked();
    const Bytes& c = Corpus();
    for (size_t k = 0; k < p.pieces.size(); ++k) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef*>(p.pieces[k].data());
        z.avail_in = uInt(p.pieces[k].size());
        z.next_out = g_deltaOut.data();
        z.avail_out = uInt(g_deltaOut.size());
        int r = inflate(&z, Z_FINISH);
        // A stream made with a preset dictionary stops after its header and asks for it. The same
        // 32 KB must be given, as zlib checks its checksum; the second call then carries on from
        // where the input stopped.
        if (r == Z_NEED_DICT) {
            inflateSetDictionary(&z, c.data() + (k + 1) * kPiece - kZlibWindow, kZlibWindow);
            r = inflate(&z, Z_FINISH);
        }
        if (r != Z_STREAM_END) std::abort();
        inflateEnd(&z);
    }
}

void ZlibPackRun(void*) { HvBenchKeep(ZlibPack().total); }

// Returns the shortest time in seconds, the one least disturbed by other load. With no repetitions
// it returns 1e30.
double Best(void (*fn)(void*), int reps) {
    double best = 1e30;
    for (int k = 0; k < reps; ++k) best = std::min(best, HvBenchSeconds(fn, nullptr));
    return best;
}

#endif // HV_HAVE_ZLIB

} // namespace

HV_BENCH_UNIT(CmpDecompress16MB, 9, "bytes") {
    CmpUnpack(nullptr);
    return Corpus().size();
}

HV_BENCH_UNIT(CmpDeltaDecompress16MB, 9, "bytes") {
    CmpDeltaUnpack(nullptr);
    // Counts the bytes produced, not the packed bytes read, so that speeds compare across codecs
    // with different ratios.
    return EditedSize();
}

HV_BENCH_UNIT(CmpCompress16MB, 3, "bytes") {
    CmpPackRun(nullptr);
    return Corpus().size();
}

HV_BENCH_UNIT(Sha1_16MB, 7, "bytes") {
    uint8_t digest[20];
    // Hashes the whole corpus in one call, not in 256 KB pieces as the codecs work.
    CptHashBuffer(kCptSha1, digest, uint32_t(Corpus().size()), Corpus().data());
    HvBenchKeep(digest[0]);
    return Corpus().size();
}

#if HV_HAVE_ZLIB

HV_BENCH_UNIT(ZlibInflate16MB, 9, "bytes") {
    ZlibUnpack(nullptr);
    return Corpus().size();
}

HV_BENCH_UNIT(ZlibDictInflate16MB, 9, "bytes") {
    ZlibDictUnpack(nullptr);
    return EditedSize();
}

HV_BENCH_UNIT(ZlibDeflate16MB, 3, "bytes") {
    ZlibPackRun(nullptr);
    return Corpus().size();
}

HV_BENCH_UNIT(CodecRatios, 1, "bytes") {
    // Decimal megabytes: the full corpus of 16777216 bytes counts as 16.8 MB.
    const double mb = double(Corpus().size()) / 1e6;
    // Interleaved runs, best of each, so that load from other processes hits both alike.
    double cmpC = 1e30, zC = 1e30;
    // Plain and delta decompression: 15 interleaved runs each; the ratio's min and median
    // over the runs (each run's ratio from its own pair of timings).
    // Plain decompression is held to twice zlib's speed, delta decompression to 1.6 times.
    struct Pair {
        const char* name;
        void (*ours)(void*);
        void (*zlib)(void*);
        // Unpacked size, the same for both codecs of a pair.
        double mb;
        // Lowest accepted median of the per-run speed ratios.
        double target;
    };
    const Pair pairs[] = {{"decompression", CmpUnpack, ZlibUnpack, mb, 2.0},
                          {"delta decompression", CmpDeltaUnpack, ZlibDictUnpack, double(EditedSize()) / 1e6, 1.6}};
    for (const Pair& p : pairs) {
        std::vector<double> ours, zlib, ratio;
        p.ours(nullptr); // builds the packed pieces outside the timing
        p.zlib(nullptr);
        for (int k = 0; k < HvBenchPick(15, 1); ++k) {
            ours.push_back(HvBenchSeconds(p.ours, nullptr));
            zlib.push_back(HvBenchSeconds(p.zlib, nullptr));
            // Time over time gives the speed ratio: 0.10 s for zlib against 0.04 s for Cmp is 2.5
            // times the speed.
            ratio.push_back(zlib.back() / ours.back());
        }
        // Sorting breaks the pairing of the timings, so the ratios must be collected before it.
        // Afterwards index 0 is the best time, but for the ratios the worst run. Of 15 entries,
        // index 7 is the median; in quick mode the single entry serves as both.
        std::sort(ours.begin(), ours.end());
        std::sort(zlib.begin(), zlib.end());
        std::sort(ratio.begin(), ratio.end());
        HvBenchReport(p.name, "Cmp %.0f MB/s (median %.0f), zlib inflate %.0f MB/s (median %.0f)", p.mb / ours[0],
                      p.mb / ours[ours.size() / 2], p.mb / zlib[0], p.mb / zlib[zlib.size() / 2]);
        // The two best times may come from different runs, so their ratio can differ from every
        // per-run ratio.
        HvBenchReport(p.name, "Cmp/zlib speed: best times %.2f; per-run ratio min %.2f, median %.2f (target %.2f)",
                      zlib[0] / ours[0], ratio[0], ratio[ratio.size() / 2], p.target);
        HvBenchAtLeast(p.name, "Cmp/zlib speed, per-run ratio median", ratio[ratio.size() / 2], p.target);
    }
    // Two rounds with one run of each codec keep the compression timings interleaved as well.
    for (int k = 0; k < 2; ++k) {
        cmpC = std::min(cmpC, Best(CmpPackRun, 1));
        zC = std::min(zC, Best(ZlibPackRun, 1));
    }
    // Smaller is better here. Level 6 is what Z_DEFAULT_COMPRESSION means in zlib.
    HvBenchReport("sizes", "corpus %.1f MB: Cmp %.2f%%, zlib level 6 %.2f%% of the input", mb,
                  100.0 * double(CmpPacked().total) / double(Corpus().size()),
                  100.0 * double(ZlibPacked().total) / double(Corpus().size()));
    HvBenchReport("delta sizes", "Cmp %.2f%%, zlib with a 32 KB dictionary %.2f%% of the second version",
                  100.0 * double(CmpDeltaPacked().total) / double(EditedSize()),
                  100.0 * double(ZlibDictPacked().total) / double(EditedSize()));
    HvBenchReport("compression", "Cmp %.1f MB/s, zlib deflate %.1f MB/s: Cmp/zlib speed %.2f", mb / cmpC,
                  mb / zC, zC / cmpC);
    // No byte count to return, as this case takes and reports its own timings.
    return 0;
}

#else

// Built without zlib (its library was missing when the program was configured).
#define HV_NO_ZLIB "zlib is missing (Debian package libz-mingw-w64-dev): no comparison with it"
// The same four names as in the zlib build, so the list of cases does not depend on the
// configuration.
HV_BENCH_SKIPPED(ZlibInflate16MB, HV_NO_ZLIB);
HV_BENCH_SKIPPED(ZlibDictInflate16MB, HV_NO_ZLIB);
HV_BENCH_SKIPPED(ZlibDeflate16MB, HV_NO_ZLIB);
HV_BENCH_SKIPPED(CodecRatios, HV_NO_ZLIB);

#endif // HV_HAVE_ZLIB
