// The game services' test kit: a fixture with a property context of the registered services,
// the frame system and a recorder frame; a message driver that builds the unpacked record of
// any registered incoming code from field values (by its registered format) and calls its
// handler; a recording fake of the neighbour table; and a fixture that connects the client to
// a loopback game server, so that requests leave through the real game connection.
#pragma once

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcGame.h"
#include "Net/Msg/Msg.h"
#include "tests/Net/GcClientEnv.h"
#include "tests/peers/GamePeer.h"
#include "tests/support/SvcRecordKit.h"

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace svctest {

// ---- Log capture -------------------------------------------------------------------------------

class SvcLog {
public:
    SvcLog() {
        std::lock_guard<std::mutex> g(Lock());
        Lines().clear();
        LogAddSink(&Sink);
    }
    ~SvcLog() { LogRemoveSink(&Sink); }
    // Lines of the problem level (or above) that hold the text.
    size_t Problems(const std::wstring& text) const {
        std::lock_guard<std::mutex> g(Lock());
        size_t n = 0;
        for (auto& l : Lines()) n += l.first >= LogProblem && l.second.find(text) != std::wstring::npos;
        return n;
    }

private:
    static std::mutex& Lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<int, std::wstring>>& Lines() {
        static std::vector<std::pair<int, std::wstring>> v;
        return v;
    }
    static void Sink(int level, const wchar_t* text) {
        std::lock_guard<std::mutex> g(Lock());
        Lines().emplace_back(level, text);
    }
};

// ---- Recorder frame -----------------------------------------------------------------------------

struct SvcNote {
    uint32_t code = 0;
    intptr_t first = 0;
    intptr_t second = 0;
    std::vector<uint32_t> words; // the record's words, copied during the broadcast
    std::wstring text;           // what a copier took (texts behind pointers)
    std::string bytes;
};
// Copies what a record points at while the broadcast lasts.
using SvcCopier = std::function<void(intptr_t first, intptr_t second, SvcNote& note)>;

class SvcRecorder {
public:
    SvcRecorder() {
        Current() = this;
        m_frame = FrameCreate(0, 0, 0, &Proc, 0, L"SvcRecorder");
    }
    ~SvcRecorder() {
        if (FrameIsValid(m_frame)) FrameDestroy(m_frame);
        Current() = nullptr;
    }
    // Subscribes to the code; a broadcast copies `words` u32 of the record its first argument
    // points at (0: the first argument is a plain value) and runs the copier.
    void Watch(uint32_t code, uint32_t words = 0, SvcCopier copier = nullptr) {
        m_watch[code] = {words, std::move(copier)};
        FrameSubscribe(m_frame, code);
    }
    size_t Count(uint32_t code) const {
        size_t n = 0;
        for (auto& e : m_notes) n += e.code == code;
        return n;
    }
    const SvcNote& Last(uint32_t code) const {
        for (auto it = m_notes.rbegin(); it != m_notes.rend(); ++it)
            if (it->code == code) return *it;
        static const SvcNote none{};
        ADD_FAILURE() << "no broadcast of 0x" << std::hex << code;
        return none;
    }
    const std::vector<SvcNote>& Notes() const { return m_notes; }
    void Clear() { m_notes.clear(); }

private:
    struct WatchSpec {
        uint32_t words;
        SvcCopier copier;
    };
    static SvcRecorder*& Current() {
        static SvcRecorder* s = nullptr;
        return s;
    }
    static intptr_t Proc(const FrameMsg* msg, intptr_t first, intptr_t second) {
        SvcRecorder* self = Current();
        if (self && msg->frame != 0 && msg->frame == self->m_frame) {
            auto it = self->m_watch.find(msg->code);
            if (it != self->m_watch.end()) {
                SvcNote note;
                note.code = msg->code;
                note.first = first;
                note.second = second;
                if (it->second.words && first) {
                    note.words.resize(it->second.words);
                    std::memcpy(note.words.data(), reinterpret_cast<const void*>(first), 4 * it->second.words);
                }
                if (it->second.copier) it->second.copier(first, second, note);
                self->m_notes.push_back(std::move(note));
                return 0;
            }
        }
        return FrameDefaultProc(msg, first, second);
    }
    FrameId m_frame = 0;
    std::map<uint32_t, WatchSpec> m_watch;
    std::vector<SvcNote> m_notes;
};

// ---- Message driver ----------------------------------------------------------------------------

// The registered incoming row of a game-protocol code, or null.
using svcrecord::SvcInRow;

// Builds the unpacked record of an incoming message from field values given in format order
// (a repeated group's fields given once per repeat) and hands it to the registered handler
// (tests/support/SvcRecordKit.h); a value that does not fit its field fails the test.
class SvcMsg : public svcrecord::SvcRecordMsg<SvcMsg> {
public:
    using svcrecord::SvcRecordMsg<SvcMsg>::SvcRecordMsg;
    static void Fault(const std::string& what) { ADD_FAILURE() << what; }
};

// ---- Sent records -------------------------------------------------------------------------------

// A float's bits as a record word, and back.
inline uint32_t SvcBits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
inline float SvcFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
// The records the services sent while SvcRecordSend is the send hook (SvcTestSetSendHook), in
// order, each as its words.
inline std::vector<std::vector<uint32_t>>& SvcSentRecords() {
    static std::vector<std::vector<uint32_t>> s;
    return s;
}
inline int SvcRecordSend(uint32_t size, const void* record) {
    const auto* w = static_cast<const uint32_t*>(record);
    SvcSentRecords().emplace_back(w, w + size / 4);
    return 1;
}

// ---- Recording neighbour fake --------------------------------------------------------------------

// The function type of each entry, by its index.
template <uint32_t Index>
struct SvcEntryType;
#define SVC_ENTRY_TYPE(result, name, ...)         \
    template <>                                   \
    struct SvcEntryType<kSvcN_##name> {           \
        using type = std::function<result(__VA_ARGS__)>; \
    };
SVC_NEIGHBOURS(SVC_ENTRY_TYPE)
#undef SVC_ENTRY_TYPE

class SvcFakeNeighbours;
inline SvcFakeNeighbours*& SvcFakeCurrent() {
    static SvcFakeNeighbours* s = nullptr;
    return s;
}

template <class T>
std::string SvcFormatArg(T v) {
    if constexpr (std::is_same_v<T, float>) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", double(v));
        return b;
    } else if constexpr (std::is_same_v<T, SvcPathPos*>) {
        return v ? "out" : "null";
    } else if constexpr (std::is_same_v<T, const SvcPathPos*>) {
        if (!v) return "null";
        char b[64];
        std::snprintf(b, sizeof b, "{%g,%g,%u}", double(v->x), double(v->y), v->plane);
        return b;
    } else if constexpr (std::is_pointer_v<T>) {
        return v ? "ptr" : "null";
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(v);
    } else {
        return "?";
    }
}

class SvcFakeNeighbours {
public:
    struct Agent {
        uint32_t type = 1;
        void* data = nullptr;
        SvcPathPos pos{0, 0, 0, 0};
    };
    // What a prop of the script was last told (calls about props not in the script change nothing).
    struct Prop {
        uint32_t sequence = 0;
        bool tinted = false;
        uint32_t tint[5] = {};
        std::map<uint32_t, uint32_t> passable; // part -> passable
        uint32_t sightState = 0;
    };
    struct Timer {
        SvcTimerFire fire;
        void* data;
        uint32_t due;
        bool scheduled;
    };

    // Installs the fake in the services' table; the destructor puts the absent one back.
    SvcFakeNeighbours() {
        SvcFakeCurrent() = this;
        SvcNeighboursInitAbsent(&m_absent);
        SvcNeighbours t = m_absent;
#define SVC_FAKE_FILL(result, name, ...) \
    t.name = &Thunk<kSvcN_##name, offsetof(SvcNeighbours, name), decltype(t.name)>::Call;
        SVC_NEIGHBOURS(SVC_FAKE_FILL)
#undef SVC_FAKE_FILL
        SvcNeighboursSet(&t);
        Script();
    }
    ~SvcFakeNeighbours() {
        SvcTestInstallAbsent();
        for (Timer* t : m_timers) delete t;
        SvcFakeCurrent() = nullptr;
    }
    SvcFakeNeighbours(const SvcFakeNeighbours&) = delete;
    SvcFakeNeighbours& operator=(const SvcFakeNeighbours&) = delete;

    // Replaces the answer of one entry for this test (any callable the entry's parameters fit).
    template <uint32_t Index, class F>
    void On(F fn) {
        m_on[Index] = std::any(typename SvcEntryType<Index>::type(std::move(fn)));
    }
    // Every call in order, as "Name(arg, arg)".
    const std::vector<std::string>& Calls() const { return m_calls; }
    size_t CountOf(const std::string& name) const {
        size_t n = 0;
        for (auto& c : m_calls) n += c.compare(0, name.size() + 1, name + "(") == 0;
        return n;
    }
    void ClearCalls() { m_calls.clear(); }

    // The script: agents, the server clock, the path points a path or trace yields.
    std::map<uint32_t, Agent> agents;
    uint32_t serverTime = 0;
    std::vector<SvcPathPos> pathPoints;
    std::map<uint32_t, Prop> props;
    // Fires every scheduled timer that is due at `now`, in due order (the clock moves too).
    void RunTimers(uint32_t now) {
        serverTime = now;
        for (;;) {
            Timer* best = nullptr;
            for (Timer* t : m_timers)
                if (t->scheduled && t->due <= now && (!best || t->due < best->due)) best = t;
            if (!best) return;
            best->scheduled = false;
            best->fire(best->data);
        }
    }

private:
    template <uint32_t Index, size_t Offset, class F>
    struct Thunk;
    template <uint32_t Index, size_t Offset, class R, class... A>
    struct Thunk<Index, Offset, R (*)(A...)> {
        static R Call(A... a) {
            SvcFakeNeighbours* f = SvcFakeCurrent();
            std::string line = std::string(SvcNeighbourName(Index)) + "(";
            bool firstArg = true;
            ((line += (firstArg ? "" : ", ") + SvcFormatArg<A>(a), firstArg = false), ...);
            line += ")";
            f->m_calls.push_back(line);
            auto it = f->m_on.find(Index);
            if (it != f->m_on.end()) return std::any_cast<std::function<R(A...)>&>(it->second)(a...);
            R (*absent)(A...) = *reinterpret_cast<R (**)(A...)>(reinterpret_cast<char*>(&f->m_absent) + Offset);
            return absent(a...);
        }
    };

    void Script() {
        On<kSvcN_AgentIsValid>([this](uint32_t id) -> int { return agents.count(id) ? 1 : 0; });
        On<kSvcN_AgentGetTypeAndData>([this](uint32_t id, uint32_t* type, void** data) -> int {
            auto it = agents.find(id);
            if (type) *type = it == agents.end() ? 0 : it->second.type;
            if (data) *data = it == agents.end() ? nullptr : it->second.data;
            return it != agents.end();
        });
        On<kSvcN_AgentGetPosition>([this](SvcPathPos* out, uint32_t id) {
            auto it = agents.find(id);
            *out = it == agents.end() ? SvcNoPosition() : it->second.pos;
        });
        On<kSvcN_AgentGetPosition2D>([this](float* x, float* y, uint32_t id) {
            auto it = agents.find(id);
            const SvcPathPos p = it == agents.end() ? SvcNoPosition() : it->second.pos;
            *x = p.x;
            *y = p.y;
        });
        On<kSvcN_AgentGetServerTime>([this]() -> uint32_t { return serverTime; });
        auto points = [this](uint32_t most, uint32_t* count, SvcPathPos* out) {
            uint32_t n = 0;
            for (; n < most && n < pathPoints.size(); ++n) out[n] = pathPoints[n];
            *count = n;
        };
        On<kSvcN_MapFindPath>([points](const SvcPathPos*, const SvcPathPos*, float, uint32_t most, uint32_t* count,
                                       SvcPathPos* out) { points(most, count, out); });
        On<kSvcN_MapTraceMove>([points](const SvcPathPos*, const float*, uint32_t, uint32_t most, uint32_t* count,
                                        SvcPathPos* out) { points(most, count, out); });
        On<kSvcN_MapPropPlaySequence>([this](uint32_t prop, SvcSequenceId seq, uint32_t) {
            if (props.count(prop)) props[prop].sequence = seq;
        });
        On<kSvcN_MapPropSetTint>([this](uint32_t prop, const uint32_t* tint) {
            if (!props.count(prop) || !tint) return;
            props[prop].tinted = true;
            std::memcpy(props[prop].tint, tint, sizeof props[prop].tint);
        });
        On<kSvcN_MapPropClearTint>([this](uint32_t prop, uint32_t) {
            if (props.count(prop)) props[prop].tinted = false;
        });
        On<kSvcN_PathSetPropPartPassable>([this](uint32_t prop, uint32_t part, uint32_t passable) {
            if (props.count(prop)) props[prop].passable[part] = passable;
        });
        On<kSvcN_SightSetPropState>([this](uint32_t prop, uint32_t state) {
            if (props.count(prop)) props[prop].sightState = state;
        });
        On<kSvcN_AgentTimerCreate>([this](SvcTimerFire fire, void* data) -> SvcTimedRecord* {
            m_timers.push_back(new Timer{fire, data, 0, false});
            return reinterpret_cast<SvcTimedRecord*>(m_timers.back());
        });
        On<kSvcN_AgentTimerSchedule>([](SvcTimedRecord* r, uint32_t due) {
            auto* t = reinterpret_cast<Timer*>(r);
            t->due = due;
            t->scheduled = true;
        });
        On<kSvcN_AgentTimerRemove>([](SvcTimedRecord* r) { reinterpret_cast<Timer*>(r)->scheduled = false; });
        On<kSvcN_AgentTimerDestroy>([this](SvcTimedRecord* r) {
            for (size_t i = 0; i < m_timers.size(); ++i)
                if (m_timers[i] == reinterpret_cast<Timer*>(r)) {
                    delete m_timers[i];
                    m_timers.erase(m_timers.begin() + long(i));
                    return;
                }
        });
    }

    SvcNeighbours m_absent{};
    std::map<uint32_t, std::any> m_on;
    std::vector<std::string> m_calls;
    std::vector<Timer*> m_timers;
};

// ---- Fixtures ------------------------------------------------------------------------------------

constexpr uint64_t kSvcTestFileTime = 134114976000000000ull;

// The frame system with a recorder frame, for the time of a test.
class SvcFrames {
public:
    SvcFrames() {
        FrStartup();
        m_rec = new SvcRecorder();
    }
    ~SvcFrames() {
        delete m_rec;
        FrShutdown();
    }
    SvcFrames(const SvcFrames&) = delete;
    SvcFrames& operator=(const SvcFrames&) = delete;
    SvcRecorder& Rec() { return *m_rec; }

private:
    SvcRecorder* m_rec;
};

// A property context of every registered service made current, the frame system and a
// recorder frame.
class SvcFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SvcTestRegisterTablesAgain();
        m_previous = PropGetCurrent();
        m_prop = PropContextCreate(PropInteractive);
        PropSetCurrent(m_prop);
        // The context's clock, driven by the test (2026-01-01 00:00 UTC).
        TimeSetSimulated(1000, kSvcTestFileTime);
        m_frames = new SvcFrames();
    }
    void TearDown() override {
        delete m_frames;
        m_frames = nullptr;
        PropSetCurrent(m_previous);
        PropContextDestroy(m_prop);
    }
    SvcRecorder& Rec() { return m_frames->Rec(); }

    PropContext* m_prop = nullptr;
    PropContext* m_previous = nullptr;
    SvcFrames* m_frames = nullptr;
};

// The connection client against loopback servers (its event context's property context holds
// the services), the frame system and a recorder frame. ConnectGame opens a keyed game
// connection to a game peer that then runs the test's steps.
class SvcPeerFixture : public nettest::GcClientEnv {
protected:
    void SetUp() override {
        nettest::GcClientEnv::SetUp();
        m_frames = new SvcFrames();
    }
    void TearDown() override {
        delete m_frames;
        m_frames = nullptr;
        nettest::GcClientEnv::TearDown();
    }
    SvcRecorder& Rec() { return m_frames->Rec(); }

    // What the peer receives of a client message: its code word carries bit 15.
    static GamePeerMessage Sent(uint16_t code) { return GamePeerMessage(uint16_t(code | 0x8000)); }

    // Starts the client against a game peer that runs `steps` from its first accept on, and asks
    // for the game connection (nothing waited for).
    bool OpenGame(const std::vector<AuthPeerStep>& steps) {
        if (!m_idle.Listen() || !m_game.Listen()) return false;
        m_idle.Run({{AuthPeerStep::Accept}});
        m_game.Run(steps);
        Start(m_idle.Port(), m_game.Port());
        SvcTestRegisterTablesAgain();
        ExeSockAddr address{};
        if (!ExeAddrParse(&address, L"127.0.0.1", 1)) return false;
        GcConnectGame(1, 2, &address, 3, 4, 5);
        return true;
    }
    static bool GameKeyed() {
        MsgConn* c = GcGetGameConnection();
        return c && MsgConnGetState(c) == kMsgStateKeyed;
    }
    // The peer's steps after the opening; true once the game connection is keyed.
    bool ConnectGame(const std::vector<AuthPeerStep>& steps) {
        std::vector<AuthPeerStep> all = GamePeer::Opening();
        all.insert(all.end(), steps.begin(), steps.end());
        return OpenGame(all) && Pump([] { return GameKeyed(); });
    }
    // Pumps until the peer has run all its steps (bounded); false with the peer's error.
    bool PeerDone(size_t steps) {
        return Pump([&] { return m_game.StepsDone() >= steps || !m_game.Error().empty(); }) &&
               m_game.Error().empty();
    }

    AuthPeer m_idle;
    GamePeer m_game;
    SvcFrames* m_frames = nullptr;
};

} // namespace svctest
