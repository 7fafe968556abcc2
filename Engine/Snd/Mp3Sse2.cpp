// SSE2 forms of the transform stage and of the dequantisation's scaling. Each computes the
// operations of its plain form (Mp3Decode.cpp) in the same order per value, four values at a
// time, and so gives the same bits as the plain form computed in single precision (x86-64).
// The 32-bit build compiles them for SSE2 too; Mp3Startup installs them only when the
// processor has SSE2.
#if defined(__i386__) || defined(__x86_64__)

#include "Engine/Snd/Mp3Int.h"

#include <cstring>

// Only what follows is compiled for SSE2 (the inline functions of the headers above stay
// plain, as in the rest of the program).
#if !defined(__SSE2__)
#pragma GCC target("sse2")
#endif
#include <emmintrin.h>

void Mp3ImdctLongSse2(const float* in, uint32_t sb, float* out, float* overlap, const float* window) {
    const Mp3TransformTables& t = g_mp3.xf;
    __m128 u0 = _mm_setzero_ps(), u1 = u0, u2 = u0, u3 = u0, u4 = u0;
    for (int k = 0; k < 18; ++k) {
        const __m128 v = _mm_set1_ps(in[k]);
        const float* c = t.longCos[k];
        u0 = _mm_add_ps(u0, _mm_mul_ps(v, _mm_load_ps(c)));
        u1 = _mm_add_ps(u1, _mm_mul_ps(v, _mm_load_ps(c + 4)));
        u2 = _mm_add_ps(u2, _mm_mul_ps(v, _mm_load_ps(c + 8)));
        u3 = _mm_add_ps(u3, _mm_mul_ps(v, _mm_load_ps(c + 12)));
        u4 = _mm_add_ps(u4, _mm_mul_ps(v, _mm_load_ps(c + 16)));
    }
    alignas(16) float u[20];
    _mm_store_ps(u, u0);
    _mm_store_ps(u + 4, u1);
    _mm_store_ps(u + 8, u2);
    _mm_store_ps(u + 12, u3);
    _mm_store_ps(u + 16, u4);
    Mp3ImdctLongOutput(u, sb, out, overlap, window);
}

void Mp3SynthMatrixSse2(const float* samples, float* row) {
    const Mp3TransformTables& t = g_mp3.xf;
    __m128 e0 = _mm_setzero_ps(), e1 = e0, e2 = e0, e3 = e0;
    __m128 o0 = e0, o1 = e0, o2 = e0, o3 = e0;
    for (int k = 0; k < 16; ++k) {
        const __m128 a = _mm_set1_ps(samples[k] + samples[31 - k]);
        const __m128 b = _mm_set1_ps(samples[k] - samples[31 - k]);
        const float* ce = t.dctEven[k];
        const float* co = t.dctOdd[k];
        e0 = _mm_add_ps(e0, _mm_mul_ps(a, _mm_load_ps(ce)));
        e1 = _mm_add_ps(e1, _mm_mul_ps(a, _mm_load_ps(ce + 4)));
        e2 = _mm_add_ps(e2, _mm_mul_ps(a, _mm_load_ps(ce + 8)));
        e3 = _mm_add_ps(e3, _mm_mul_ps(a, _mm_load_ps(ce + 12)));
        o0 = _mm_add_ps(o0, _mm_mul_ps(b, _mm_load_ps(co)));
        o1 = _mm_add_ps(o1, _mm_mul_ps(b, _mm_load_ps(co + 4)));
        o2 = _mm_add_ps(o2, _mm_mul_ps(b, _mm_load_ps(co + 8)));
        o3 = _mm_add_ps(o3, _mm_mul_ps(b, _mm_load_ps(co + 12)));
    }
    // x[2j] = even[j], x[2j + 1] = odd[j]: x0..x7 hold x[0..31] four at a time.
    const __m128 x0 = _mm_unpacklo_ps(e0, o0), x1 = _mm_unpackhi_ps(e0, o0);
    const __m128 x2 = _mm_unpacklo_ps(e1, o1), x3 = _mm_unpackhi_ps(e1, o1);
    const __m128 x4 = _mm_unpacklo_ps(e2, o2), x5 = _mm_unpackhi_ps(e2, o2);
    const __m128 x6 = _mm_unpacklo_ps(e3, o3), x7 = _mm_unpackhi_ps(e3, o3);
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u)));
    // row[0..15] = x[16..31]; row[16] = 0; row[17..47] = -x[31..1]; row[48..63] = -x[0..15].
    _mm_storeu_ps(row, x4);
    _mm_storeu_ps(row + 4, x5);
    _mm_storeu_ps(row + 8, x6);
    _mm_storeu_ps(row + 12, x7);
    row[16] = 0.0f;
    const auto negReversed = [&](__m128 v) { return _mm_xor_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)), sign); };
    _mm_storeu_ps(row + 17, negReversed(x7));
    _mm_storeu_ps(row + 21, negReversed(x6));
    _mm_storeu_ps(row + 25, negReversed(x5));
    _mm_storeu_ps(row + 29, negReversed(x4));
    _mm_storeu_ps(row + 33, negReversed(x3));
    _mm_storeu_ps(row + 37, negReversed(x2));
    _mm_storeu_ps(row + 41, negReversed(x1));
    _mm_storeu_ps(row + 45, negReversed(x0)); // row[48] = -x[0] as below
    _mm_storeu_ps(row + 48, _mm_xor_ps(x0, sign));
    _mm_storeu_ps(row + 52, _mm_xor_ps(x1, sign));
    _mm_storeu_ps(row + 56, _mm_xor_ps(x2, sign));
    _mm_storeu_ps(row + 60, _mm_xor_ps(x3, sign));
}

void Mp3SynthWindowSse2(const float* ring, uint32_t pos, uint8_t* out, uint32_t stride) {
    const float* d = g_mp3.window;
    __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
    for (uint32_t i = 0; i < 8; ++i) {
        const float* even = ring + ((pos + 2 * i) & 15) * 64;
        const float* odd = ring + ((pos + 2 * i + 1) & 15) * 64 + 32;
        const float* de = d + 64 * i;
        const float* dodd = de + 32;
        const auto term = [&](int q) {
            return _mm_add_ps(_mm_mul_ps(_mm_load_ps(even + 4 * q), _mm_load_ps(de + 4 * q)),
                              _mm_mul_ps(_mm_load_ps(odd + 4 * q), _mm_load_ps(dodd + 4 * q)));
        };
        s0 = _mm_add_ps(s0, term(0));
        s1 = _mm_add_ps(s1, term(1));
        s2 = _mm_add_ps(s2, term(2));
        s3 = _mm_add_ps(s3, term(3));
        s4 = _mm_add_ps(s4, term(4));
        s5 = _mm_add_ps(s5, term(5));
        s6 = _mm_add_ps(s6, term(6));
        s7 = _mm_add_ps(s7, term(7));
    }
    // Round to nearest (the processor's mode, as lrintf), saturate; a value that is not a
    // number gives -32768 as in the plain form.
    const __m128 scale = _mm_set1_ps(32768.0f), lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    const auto pack = [&](__m128 a, __m128 b) {
        a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(a, scale), lo), hi);
        b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(b, scale), lo), hi);
        return _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
    };
    const __m128i p0 = pack(s0, s1), p1 = pack(s2, s3), p2 = pack(s4, s5), p3 = pack(s6, s7);
    if (stride == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), p0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), p1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), p2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), p3);
        return;
    }
    alignas(16) int16_t pcm[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(pcm), p0);
    _mm_store_si128(reinterpret_cast<__m128i*>(pcm + 8), p1);
    _mm_store_si128(reinterpret_cast<__m128i*>(pcm + 16), p2);
    _mm_store_si128(reinterpret_cast<__m128i*>(pcm + 24), p3);
    for (int j = 0; j < 32; ++j) {
        std::memcpy(out, &pcm[j], 2); // x86: little-endian as the PCM
        out += stride;
    }
}

void Mp3ScaleLinesSse2(const int16_t* values, uint32_t count, float factor, float* lines) {
    const float* pow43 = g_mp3.pow43;
    const __m128 f = _mm_set1_ps(factor);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const int16_t v0 = values[i], v1 = values[i + 1], v2 = values[i + 2], v3 = values[i + 3];
        const __m128 m = _mm_mul_ps(
            _mm_setr_ps(pow43[v0 & 0x3FFF], pow43[v1 & 0x3FFF], pow43[v2 & 0x3FFF], pow43[v3 & 0x3FFF]), f);
        // Bit 14 of each value moved to the sign bit.
        const __m128i v = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(values + i)),
                                             _mm_setzero_si128());
        const __m128i sign = _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x4000)), 17);
        _mm_storeu_ps(lines + i, _mm_xor_ps(m, _mm_castsi128_ps(sign)));
    }
    for (; i < count; ++i) {
        const int16_t v = values[i];
        const float m = pow43[v & 0x3FFF] * factor;
        lines[i] = v & 0x4000 ? -m : m;
    }
}

#endif
