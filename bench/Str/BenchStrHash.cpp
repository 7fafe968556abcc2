// String hashes over short keys (the names that key the hash tables) and over one long text,
// with plain length and case-folded compare beside them as yardsticks of a pass over a string.
#include "bench/support/HvBench.h"

#include "Base/rtl/Str.h"

#include <string>
#include <vector>

namespace {

constexpr int kKeys = 8192;

// Short keys of 8 to 40 characters, shaped like content and option names.
struct Keys {
    // Holds the same keys in narrow and wide form; chars is their summed length without
    // terminators, so it serves both forms as the work count.
    std::vector<std::string> narrow;
    std::vector<std::wstring> wide;
    uint64_t chars = 0;
    Keys() {
        uint32_t seed = 12345;
        for (int i = 0; i < kKeys; ++i) {
            // The seed is fixed, so the keys are the same in each run. Values are taken from bit
            // 16 up because the low bits of such a generator repeat with short periods.
            seed = seed * 1664525u + 1013904223u;
            int len = 8 + static_cast<int>((seed >> 16) % 33);
            std::string s = "Ui/Form_";
            // The prefix is already 8 characters, the smallest length drawn, so the loop stops
            // exactly at len; a draw of 8 leaves the bare prefix, and such keys are duplicates.
            while (static_cast<int>(s.size()) < len) {
                seed = seed * 1664525u + 1013904223u;
                // The modulus must match the alphabet: 26 + 10 + 10 + 2 = 48 characters.
                s.push_back(static_cast<char>("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789_."[(seed >> 16) % 48]));
            }
            s.resize(len);
            narrow.push_back(s);
            wide.emplace_back(s.begin(), s.end());
            chars += len;
        }
    }
};

const Keys& TheKeys() {
    static Keys keys;
    return keys;
}

const std::wstring& LongText() {
    static std::wstring text = [] {
        std::wstring t;
        // The sentence has 45 characters, so 23,302 copies give 1,048,590, and the resize cuts the
        // last 14.
        for (int i = 0; t.size() < (1u << 20); ++i) t += L"The quick brown fox jumps over the lazy dog. ";
        t.resize(1u << 20);
        return t;
    }();
    return text;
}

} // namespace

HV_BENCH_UNIT(StrHashA_ShortKeys, 15, "chars") {
    const Keys& k = TheKeys();
    uint32_t acc = 0;
    for (const auto& s : k.narrow) acc ^= StrHashA(s.c_str());
    HvBenchKeep(acc);
    return k.chars;
}

HV_BENCH_UNIT(StrHashW_ShortKeys, 15, "chars") {
    const Keys& k = TheKeys();
    uint32_t acc = 0;
    for (const auto& s : k.wide) acc ^= StrHashW(s.c_str());
    HvBenchKeep(acc);
    return k.chars;
}

HV_BENCH_UNIT(StrHashIW_ShortKeys, 15, "chars") {
    const Keys& k = TheKeys();
    uint32_t acc = 0;
    for (const auto& s : k.wide) acc ^= StrHashIW(s.c_str());
    HvBenchKeep(acc);
    return k.chars;
}

HV_BENCH_UNIT(StrHashW_Text1M, 9, "chars") {
    uint32_t h = StrHashW(LongText().c_str());
    HvBenchKeep(h);
    return LongText().size();
}

HV_BENCH_UNIT(StrLenW_Text1M, 9, "chars") {
    uint32_t n = StrLenW(LongText().c_str());
    HvBenchKeep(n);
    return LongText().size();
}

HV_BENCH_UNIT(StrCompareIW_ShortKeys, 15, "chars") {
    const Keys& k = TheKeys();
    int acc = 0;
    // Each key is compared with itself, so no difference can end the pass early.
    for (int i = 0; i < kKeys; ++i) acc += StrCompareIW(k.wide[i].c_str(), k.wide[i].c_str());
    HvBenchKeep(acc);
    return k.chars;
}

HV_BENCH_UNIT(StrPrintfW_Line, 9, "lines") {
    wchar_t buf[256];
    uint32_t acc = 0;
    // %s takes the wide argument and %S the narrow one; the first line reads "Player [0] entered
    // 0xbeef".
    for (int i = 0; i < 20000; ++i)
        acc += StrPrintfW(buf, 256, L"%s [%u] %S %#x", L"Player", static_cast<unsigned>(i), "entered", 0xBEEFu);
    HvBenchKeep(acc);
    return 20000;
}
