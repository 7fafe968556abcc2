// Random server records for the robustness tests that deliver every registered game-protocol
// code to its handler (tests/Svc/SvcFuzzTest.cpp with no windows, tests/Gallery/GalleryFuzz.cpp
// with every game window open): the codes, a maker of records of the right shape with random
// values, a small world the random ids then name, and the parent's side that runs each group of
// codes in a child process and names every group whose messages stop the program.
#pragma once

#include "tests/Svc/SvcKit.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvFuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

// Every code of the game protocol with an incoming row, ascending.
inline std::vector<uint32_t> SvcFuzzRegisteredCodes() {
    std::vector<uint32_t> codes;
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
    if (!ch) return codes;
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
        if (MsgChannelGetInDef(ch, c)) codes.push_back(c);
    MsgChannelRelease(ch);
    return codes;
}

class SvcFuzzRecordMaker {
public:
    explicit SvcFuzzRecordMaker(HvFuzz& fuzz) : m_fuzz(fuzz) {}

    // A value a server might send in a word: mostly small ids and indices, some boundaries,
    // some floats (NaN, infinities, huge, ordinary), some random.
    uint32_t Word() {
        static const uint32_t kBoundary[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF, 0x10000, 0xFF, 0x100,
                                             0xFFFFFFFE};
        static const float kFloats[] = {0.0f, 1.0f, -1.0f, 1e30f, -1e30f, 0.5f, 100.0f};
        const uint32_t pick = m_fuzz.Below(20);
        if (pick < 9) return m_fuzz.Below(12);          // small ids, indices, counts
        if (pick < 11) return 12 + m_fuzz.Below(100);   // just past small tables
        if (pick < 14) return kBoundary[m_fuzz.Below(sizeof kBoundary / sizeof kBoundary[0])];
        if (pick < 17) {
            const uint32_t f = m_fuzz.Below(10);
            if (f == 7) return 0x7FC00000;  // NaN
            if (f == 8) return 0x7F800000;  // +inf
            if (f == 9) return 0xFF800000;  // -inf
            uint32_t w;
            std::memcpy(&w, &kFloats[f], 4);
            return w;
        }
        return m_fuzz.Next();
    }

    // The unpacked record of `row` with random field values, laid out as the unpacker does.
    std::vector<uint8_t> Make(const MsgInDef* row, std::string& said) {
        // The unpack area is reused: what a message does not fill (past a text's terminator, a
        // list's count or a group's repeats) holds what earlier messages left there.
        std::vector<uint8_t> out(MsgFormatSize(row->format, row->wordCount, kMsgFieldLimitLarge));
        for (uint8_t& b : out) b = uint8_t(m_fuzz.Next());
        const uint32_t code = row->format[0];
        std::memcpy(out.data(), &code, 4);
        size_t pos = 4;
        uint32_t pending = 0, groupStart = 0, repeats = 0;
        auto put = [&](uint32_t w) {
            if (pos + 4 <= out.size()) std::memcpy(&out[pos], &w, 4);
            pos += 4;
            char b[16];
            std::snprintf(b, sizeof b, " %x", w);
            said += b;
        };
        for (uint32_t i = 1; i < row->wordCount; ++i) {
            const uint32_t w = row->format[i];
            const uint32_t type = MsgFieldType(w), n = MsgFieldN(w), shift = MsgFieldShift(w);
            switch (type) {
            case 0: case 1: put(Word()); break;
            case 2: case 3: for (uint32_t k = 0; k < type; ++k) put(Word()); break;
            case 4: case 8: {
                uint32_t x = Word();
                if (n < 4) x &= (1u << (8 * n)) - 1;
                put(x);
                break;
            }
            case 5: case 9: {
                // Mostly a few fixed patterns, so that byte ids (guild keys) repeat.
                const uint32_t kind = m_fuzz.Below(5);
                for (uint32_t k = 0; k < n && pos + k < out.size(); ++k)
                    out[pos + k] = kind == 0 ? 0 : kind == 1 ? 'a' : kind == 2 ? 'b' : kind == 3 ? 0xFF : uint8_t(Word());
                pos += n;
                said += " bytes" + std::to_string(kind);
                break;
            }
            case 7: {
                const uint32_t len = n ? m_fuzz.Below(n) : 0; // at most n - 1 units
                for (uint32_t k = 0; k <= len && pos + 2 * k + 1 < out.size(); ++k) {
                    const uint16_t u = k == len ? 0
                                       : uint16_t(m_fuzz.Below(4) ? 0x20 + m_fuzz.Below(0x5F) : 1 + m_fuzz.Below(0xFFFE));
                    std::memcpy(&out[pos + 2 * k], &u, 2);
                }
                pos += 2 * size_t(n);
                said += " text" + std::to_string(len);
                break;
            }
            case 11: {
                const uint32_t count = m_fuzz.Below(4) ? m_fuzz.Below(std::min<uint32_t>(n, 8) + 1) : m_fuzz.Below(n + 1);
                put(count);
                // The block's words, random in the same way.
                const size_t bytes = size_t(count) << shift;
                for (size_t k = 0; k < bytes; k += 4) {
                    const uint32_t x = Word();
                    std::memcpy(&out[pos + k], &x, std::min<size_t>(4, bytes - k));
                }
                pending = n << shift;
                break;
            }
            case 6: case 10: pos += pending; break;
            case 12: {
                repeats = m_fuzz.Below(std::min<uint32_t>(n, 6) + 1);
                if (m_fuzz.Below(8) == 0) repeats = n;
                put(repeats);
                groupStart = i + 1;
                if (repeats == 0) i = row->wordCount;
                break;
            }
            default: break;
            }
            if (groupStart && i + 1 == row->wordCount && repeats > 1) {
                --repeats;
                i = groupStart - 1;
            }
        }
        return out;
    }

private:
    HvFuzz& m_fuzz;
};

// What the server sends to set up an own inventory with bags and items (ids 1-8, bags 2-3),
// the own party (1, players 1 and 2), guilds (indices 1-2, keys of 'a' and 'b') and their
// members, a competitive instance with two teams: the state the random messages then name by
// small ids.
inline void SvcFuzzSetUpWorld() {
    using svctest::SvcMsg;
    SvcMsg(327).U(1).U(0).Deliver();
    SvcMsg(322).U(1).U(2).U(0).U(2).U(9).U(0).Deliver();
    SvcMsg(322).U(1).U(1).U(0).U(3).U(4).U(0).Deliver();
    for (uint32_t id = 1; id <= 8; ++id) {
        SvcMsg(354).U(id).U(100 + id).U(id + 1).U(1).U(2).U(0).U(0).U(0).U(5).Deliver();
        SvcMsg(356).U(id).U(0).U(1).Str(L"Item").Repeat(0).Deliver();
    }
    for (uint32_t id = 1; id <= 4; ++id) SvcMsg(321).U(1).U(id).U(3).U(id - 1).Deliver();
    for (uint32_t id = 5; id <= 8; ++id) SvcMsg(321).U(1).U(id).U(2).U(id - 5).Deliver();
    SvcMsg(468).U(1).Deliver();
    for (uint32_t p : {1u, 2u}) SvcMsg(461).U(1).U(p).U(0).Deliver();
    SvcMsg(469).U(1).Deliver();
    SvcMsg(436).U(1).U(1).Deliver();
    const std::string keys[] = {std::string(16, 'a'), std::string(16, 'b')};
    for (uint32_t index = 1; index <= 2; ++index)
        SvcMsg(292).U(index).Bytes(keys[index - 1]).Str(L"Hall").Str(L"TG").U(30).U(2).U(1).U(2).U(3).U(4).U(5)
            .U(600).U(7).U(1).U(100).U(21).U(11).U(31).U(0).Deliver();
    SvcMsg(281).U(1).Bytes(keys[0]).U(2).U(0).Deliver();
    // A competitive instance (player 1, map 10) with two teams of one party each and their scores.
    SvcMsg(411).U(1).U(10).U(1).U(2).U(1).U(0).Deliver();
    for (uint32_t party = 1; party <= 2; ++party) {
        SvcMsg(431).U(party).U(party).U(0).U(party).U(1).Str(L"Team").Deliver();
        SvcMsg(424).U(party).U(0).U(10).Str(L"Score").U(1).Str(L"Keeps").U(4).U(5).U(6).Deliver();
    }
    SvcMsg(298).Str(L"Member").Str(L"").Str(L"third").Str(L"text").U(0).U(9).U(77).U(1).U(2).Deliver();
}

// Delivers `count` random records to their handlers, each printed before it is delivered: seven
// in eight of a code in [lo, hi], the others of any registered code. The small world is set up
// again every `resetEvery` messages. `after(i, fuzz, maker)` runs after each delivery (the
// caller's timers, frames, agents leaving and coming back). Nothing is sent when no registered
// code lies in [lo, hi].
template <class After>
inline void SvcFuzzDeliver(uint64_t seed, uint32_t lo, uint32_t hi, uint32_t count, uint32_t resetEvery, After&& after) {
    const std::vector<uint32_t> all = SvcFuzzRegisteredCodes();
    std::vector<uint32_t> mine;
    for (uint32_t c : all)
        if (c >= lo && c <= hi) mine.push_back(c);
    if (mine.empty()) return;
    HvFuzz fuzz(seed);
    SvcFuzzRecordMaker maker(fuzz);
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
    for (uint32_t i = 0; i < count; ++i) {
        if (i % resetEvery == 0) {
            std::fprintf(stderr, "msg %u: the small world is set up again\n", i);
            SvcFuzzSetUpWorld();
        }
        const bool any = fuzz.Below(8) == 0;
        const uint32_t code = any ? all[fuzz.Below(uint32_t(all.size()))] : mine[fuzz.Below(uint32_t(mine.size()))];
        const MsgInDef* row = MsgChannelGetInDef(ch, code);
        std::string said = "msg " + std::to_string(i) + " code " + std::to_string(code) + ":";
        std::vector<uint8_t> record = maker.Make(row, said);
        std::fprintf(stderr, "%s\n", said.c_str());
        row->handler(record.data(), nullptr);
        after(i, fuzz, maker);
    }
    MsgChannelRelease(ch);
}

// The assertion line and the last message before it, from a child's output.
inline std::string SvcFuzzSummary(const std::string& out) {
    size_t at = out.find("check failed at");
    if (at == std::string::npos) at = out.find("internal error"); // a crash
    if (at == std::string::npos) return out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    const size_t lineEnd = out.find('\n', at);
    const size_t last = out.rfind("msg ", at);
    std::string s = out.substr(at, lineEnd - at);
    if (last != std::string::npos) s += "\n  after " + out.substr(last, out.find('\n', last) - last);
    return s;
}

// The parent's side: the registered codes in groups of `groupSize` (ascending) and one group of
// every code mixed, each run by the child case `childCase` with the arguments "LO HI COUNT SEED"
// (COUNT = HvFuzz::Iterations(perGroup), SEED from HV_FUZZ_SEED or `seed`, plus the group's
// number), `parallel` children at a time; a group whose child fails is named with its seed, the
// assertion and the last message before it.
inline void SvcFuzzRunGroups(const char* childCase, size_t groupSize, uint32_t perGroup, size_t parallel, uint64_t seed,
                             unsigned timeoutMs = 60000) {
    const std::vector<uint32_t> codes = SvcFuzzRegisteredCodes();
    ASSERT_GT(codes.size(), 100u);
    struct Group {
        uint32_t lo, hi;
    };
    std::vector<Group> groups;
    for (size_t i = 0; i < codes.size(); i += groupSize)
        groups.push_back({codes[i], codes[std::min(codes.size(), i + groupSize) - 1]});
    groups.push_back({0, 0xFFFF}); // everything mixed
    const uint32_t count = HvFuzz::Iterations(perGroup);
    const char* seedText = std::getenv("HV_FUZZ_SEED");
    const uint64_t base = seedText ? std::strtoull(seedText, nullptr, 0) : seed;
    for (size_t start = 0; start < groups.size(); start += parallel) {
        std::vector<std::future<HvChildResult>> runs;
        for (size_t g = start; g < std::min(groups.size(), start + parallel); ++g) {
            const std::wstring args = std::to_wstring(groups[g].lo) + L" " + std::to_wstring(groups[g].hi) + L" " +
                                      std::to_wstring(count) + L" " + std::to_wstring(base + g);
            runs.push_back(std::async(std::launch::async,
                                      [childCase, args, timeoutMs] { return HvRunChildArgs(childCase, args, timeoutMs); }));
        }
        for (size_t k = 0; k < runs.size(); ++k) {
            const HvChildResult r = runs[k].get();
            const Group& g = groups[start + k];
            EXPECT_EQ(r.exitCode, 0) << "codes " << g.lo << ".." << g.hi << ", seed " << base + start + k << ": "
                                     << SvcFuzzSummary(r.output);
        }
    }
}
