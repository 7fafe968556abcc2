// Server data against every registered handler: records of the right shape whose values are
// random (ids that exist and ids that do not, 0, all ones, small indices past the tables,
// NaN and infinite floats), delivered in random order. No message may stop the program.
// Each group of codes runs in its own child process, so one run names every group whose
// messages reach an assertion; the child prints each message before it is delivered, so the
// failure shows the last one together with the assertion's source and line.
#include "tests/Svc/SvcKit.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvFuzz.h"

#include "Client/Core/PrApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliGame.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <future>
#include <map>
#include <string>
#include <vector>

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_svc_fuzz_test {

namespace {

// Every code of the game protocol with an incoming row, ascending.
std::vector<uint32_t> RegisteredCodes() {
    std::vector<uint32_t> codes;
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
    if (!ch) return codes;
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
        if (MsgChannelGetInDef(ch, c)) codes.push_back(c);
    MsgChannelRelease(ch);
    return codes;
}

class RecordMaker {
public:
    explicit RecordMaker(HvFuzz& fuzz) : m_fuzz(fuzz) {}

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

// Preferences as the client has them loaded, with services that do nothing.
PrServices QuietPrefs() {
    PrServices s{};
    s.nowMs = [] { return 0u; };
    s.isPlayback = [] { return 0; };
    s.timerAdd = [](uint32_t, float) {};
    s.timerRemove = [](uint32_t) {};
    s.putAccountPrefs = [](uint32_t, const void*) { return 1; };
    s.putCharacterPrefs = [](uint32_t, const void*) {};
    s.keyInstall = [](uint32_t, const uint32_t*) {};
    s.valueMap = [](uint32_t, const PrValuePair**, uint32_t*) { return 0; };
    s.loginTerritory = [] { return int32_t(0); };
    s.districtLanguage = [](int32_t, uint32_t) { return 0u; };
    s.queryAdapter = [](uint32_t* caps, uint32_t* mem) {
        *caps = 0;
        *mem = 0;
        return 1;
    };
    s.deviceProperty = [](uint32_t) { return 0u; };
    s.userLanguage = [] { return 0u; };
    s.localFile = L"C:\\nonexistent\\tables\\prefs.ini";
    return s;
}

// What the server sends to set up an own inventory with bags and items (ids 1-8, bags 2-3),
// the own party (1, players 1 and 2), guilds (indices 1-2, keys of 'a' and 'b') and their
// members, a competitive instance with two teams: the state the random messages then name by
// small ids.
void SetUpWorld() {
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

// Delivers `count` random messages of the codes in [lo, hi] (and one in eight of any code, so
// that what the others create is there) in random order.
void RunFuzz(uint32_t lo, uint32_t hi, uint32_t count, uint64_t seed) {
    const PrServices prefs = QuietPrefs();
    PrSetServices(&prefs);
    PrLoad();
    SvcTestRegisterTablesAgain();
    SvcFrames frames;
    SvcFakeNeighbours fake;
    std::map<uint32_t, SvcAgentTypeProc> procs;
    fake.On<kSvcN_AgentSetCreateProc>([&procs](uint32_t type, SvcAgentTypeProc proc) { procs[type] = proc; });
    PropContext* prop = PropContextCreate(PropInteractive);
    PropSetCurrent(prop);
    TimeSetSimulated(1000, kSvcTestFileTime);
    for (uint32_t slot = 0; slot < PropSlotCount; ++slot) (void)PropGet(slot);
    // Agents of every type a service creates, with ids 1 and up, as the agent world makes them:
    // characters as players and as others, then two of each other type.
    struct Live {
        uint32_t id, type;
        SvcAgentNotifyProc notify;
        void* data;
        bool alive;
    };
    std::vector<Live> live;
    auto make = [&](Live& a, uint32_t creation) {
        a.data = nullptr;
        a.notify = procs[a.type](a.id, creation, &a.data);
        a.alive = true;
        fake.agents[a.id] = {a.type, a.data, {float(a.id), 0, 0, 0}};
        if (a.notify) a.notify(0, a.id, a.data, 0);
    };
    const uint32_t kCreation[] = {1, 2, 0x20000001, 0x20000005, 0};
    for (auto& [type, proc] : procs) {
        if (!proc) continue;
        for (uint32_t k = 0; k < (type == 1 ? 5u : 2u); ++k) {
            live.push_back({uint32_t(live.size() + 1), type, nullptr, nullptr, false});
            make(live.back(), kCreation[k]);
        }
    }
    const std::vector<uint32_t> all = RegisteredCodes();
    std::vector<uint32_t> mine;
    for (uint32_t c : all)
        if (c >= lo && c <= hi) mine.push_back(c);
    if (mine.empty()) return;
    HvFuzz fuzz(seed);
    RecordMaker maker(fuzz);
    uint32_t largest = 0;
    MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
    for (uint32_t i = 0; i < count; ++i) {
        if (i % 300 == 0) {
            std::fprintf(stderr, "msg %u: the world is set up again\n", i);
            SetUpWorld();
        }
        const bool any = fuzz.Below(8) == 0;
        const uint32_t code = any ? all[fuzz.Below(uint32_t(all.size()))] : mine[fuzz.Below(uint32_t(mine.size()))];
        const MsgInDef* row = MsgChannelGetInDef(ch, code);
        std::string said = "msg " + std::to_string(i) + " code " + std::to_string(code) + ":";
        std::vector<uint8_t> record = maker.Make(row, said);
        std::fprintf(stderr, "%s\n", said.c_str());
        row->handler(record.data(), nullptr);
        fake.RunTimers(fake.serverTime + fuzz.Below(3000));
        // Now and then the game connection drops: the agent world empties and the services
        // reset; the agents come back one by one below.
        if (fuzz.Below(600) == 0) {
            std::fprintf(stderr, "msg %u: disconnect\n", i);
            for (Live& a : live)
                if (a.alive) {
                    if (a.notify) a.notify(1, a.id, a.data, 0);
                    fake.agents.erase(a.id);
                    a.alive = false;
                }
            MissionCliDisconnectReset();
        }
        // Now and then the agent world lets an agent leave, or one that left come back.
        if (!live.empty() && fuzz.Below(32) == 0) {
            Live& a = live[fuzz.Below(uint32_t(live.size()))];
            if (a.alive) {
                std::fprintf(stderr, "msg %u: agent %u leaves\n", i, a.id);
                if (a.notify) a.notify(1, a.id, a.data, 0);
                fake.agents.erase(a.id);
                a.alive = false;
            } else {
                std::fprintf(stderr, "msg %u: agent %u comes back\n", i, a.id);
                make(a, maker.Word());
            }
        }
    }
    for (Live& a : live)
        if (a.alive && a.notify) a.notify(1, a.id, a.data, 0);
    std::fflush(stderr);
    MsgChannelRelease(ch);
    PropSetCurrent(nullptr);
    PropContextDestroy(prop);
}

std::map<std::wstring, uint32_t> g_dropped;
void CountDropped(int level, const wchar_t* text) {
    if (level < LogProblem || !text) return;
    std::wstring t(text);
    g_dropped[t.substr(0, t.find(L':'))]++;
}

HV_CHILD_CASE(SvcFuzzRange) {
    LogAddSink(&CountDropped);
    uint32_t lo = 0, hi = 0, count = 0;
    unsigned long long seed = 0;
    if (std::swscanf(HvChildArgs().c_str(), L"%u %u %u %llu", &lo, &hi, &count, &seed) != 4) std::abort();
    _putenv("HV_FUZZ_SEED="); // the seed is the one given
    RunFuzz(lo, hi, count, seed);
    LogRemoveSink(&CountDropped);
    for (auto& [op, n] : g_dropped) std::fprintf(stderr, "dropped %ls %u\n", op.c_str(), n);
}

// The assertion line and the last message before it, from a child's output.
std::string Summary(const std::string& out) {
    const size_t at = out.find("check failed at");
    if (at == std::string::npos) return out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    const size_t lineEnd = out.find('\n', at);
    const size_t last = out.rfind("msg ", at);
    std::string s = out.substr(at, lineEnd - at);
    if (last != std::string::npos) s += "\n  after " + out.substr(last, out.find('\n', last) - last);
    return s;
}

TEST(SvcFuzz, RandomServerMessagesOfEveryCodeNeverStopTheProgram) {
    // A connection client that an earlier test shut down took the game protocol's tables along.
    SvcTestRegisterTablesAgain();
    const std::vector<uint32_t> codes = RegisteredCodes();
    ASSERT_GT(codes.size(), 100u);
    // Groups of about 24 codes each, one child each, at most four at a time.
    struct Group {
        uint32_t lo, hi;
    };
    std::vector<Group> groups;
    for (size_t i = 0; i < codes.size(); i += 24)
        groups.push_back({codes[i], codes[std::min(codes.size(), i + 24) - 1]});
    groups.push_back({0, 0xFFFF}); // everything mixed
    const uint32_t perGroup = HvFuzz::Iterations(1500);
    const char* seedText = std::getenv("HV_FUZZ_SEED");
    const uint64_t base = seedText ? std::strtoull(seedText, nullptr, 0) : 0x5eed;
    for (size_t start = 0; start < groups.size(); start += 4) {
        std::vector<std::future<HvChildResult>> runs;
        for (size_t g = start; g < std::min(groups.size(), start + 4); ++g) {
            const std::wstring args = std::to_wstring(groups[g].lo) + L" " + std::to_wstring(groups[g].hi) + L" " +
                                      std::to_wstring(perGroup) + L" " + std::to_wstring(base + g);
            runs.push_back(std::async(std::launch::async, [args] { return HvRunChildArgs("SvcFuzzRange", args); }));
        }
        for (size_t k = 0; k < runs.size(); ++k) {
            const HvChildResult r = runs[k].get();
            const Group& g = groups[start + k];
            EXPECT_EQ(r.exitCode, 0) << "codes " << g.lo << ".." << g.hi << ", seed " << base + start + k << ": "
                                     << Summary(r.output);
        }
    }
}

} // namespace

} // namespace svc_svc_fuzz_test
