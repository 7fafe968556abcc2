// The cinematic service: the script loader and its text form, the timelines (camera keys with
// yaw direction, look-at resolution, commands and repeats), and the service's messages with
// begin, end, skip and the camera update. Scripts are built from their text form and advanced
// with explicit elapsed times; the neighbours are the recording fake.
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/File.h"
#include "Client/Svc/Cine/CiCliApi.h"
#include "Client/Svc/Cine/CiCliScript.h"
#include "Client/Svc/Cine/CiCliText.h"
#include "Client/Svc/Cine/CiCommand.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"
#include "tests/support/HvFiles.h"

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_cine_cli_test {

namespace {

// Copies the float's bit pattern, so a test can demand the exact single-precision result and can
// compare it with event operands, which are stored as 32-bit words.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
// The reverse of Bits: reads an event operand that holds a float, such as A of a camera key, back
// from its word.
float Float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// A refused text marks the test as failed but does not stop it, because ASSERT cannot be used in a
// function that returns a value. The caller then goes on with whatever bytes were produced.
std::vector<uint8_t> Build(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(CineCliTextBuild(text, &bytes, &error)) << error;
    return bytes;
}

// A string field of the text form holding the units of a coded text.
std::string Quoted(const wchar_t* coded) {
    std::string out = "\"";
    char b[8];
    for (; *coded; ++coded) {
        std::snprintf(b, sizeof b, "\\u%04X", unsigned(*coded));
        out += b;
    }
    return out + "\"";
}

// A global, because the send hook is a plain function and cannot reach the fixture. SetUp zeroes
// it before each test.
int g_sends = 0;
// Stands in for the connection: checks that the first word of the record is message id 105, the
// skip request, and reports success with 1.
int CountSend(uint32_t, const void* record) {
    EXPECT_EQ(static_cast<const uint32_t*>(record)[0], 105u);
    ++g_sends;
    return 1;
}

// Surrounds the service with recorded UI codes and a fake of its neighbours, whose answers come
// from m_volumes and m_views. A test changes those members to change what the service sees from
// its next call on.
class CineCliTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        SvcTestClearCaption();
        // Created after the base fixture is up and deleted before the base goes down, so its life
        // lies inside that of the recorder and the test connection.
        m_fake = new SvcFakeNeighbours();
        // The game view's camera: eye 200 inches east of the look-at point (0, 0, -50).
        Rec().Watch(kUiCineCaptureCamera, 0, [](intptr_t first, intptr_t, SvcNote&) {
            // The first argument points to an array of three output pointers: eye, look-at point
            // and field of view. The handler answers by writing through them.
            auto** r = reinterpret_cast<void**>(first);
            *static_cast<SvcVector3*>(r[0]) = {200, 0, -50};
            *static_cast<SvcVector3*>(r[1]) = {0, 0, -50};
            *static_cast<float*>(r[2]) = 1.0f;
        });
        Rec().Watch(kUiCineBegin);
        Rec().Watch(kUiCineEnded);
        Rec().Watch(kUiCineStarted);
        Rec().Watch(kUiCineFadeIn, 1);
        Rec().Watch(kUiCineFadeColour, 3);
        Rec().Watch(kUiCineSignal, 2);
        // The channel indexes the array directly, so just 0 to 4 may be asked for. The fake
        // captures this and reads the array at the call, so a later change to m_volumes is seen.
        m_fake->On<kSvcN_SndGetChannelVolume>([this](uint32_t ch) -> float { return m_volumes[ch]; });
        // An agent has a view exactly when m_views holds an entry for it. Tests add the entry late
        // to play a character that comes into sight during the cinematic.
        m_fake->On<kSvcN_AgentViewIsValid>([this](uint32_t agent) -> int { return m_views.count(agent) ? 1 : 0; });
        m_fake->On<kSvcN_AgentViewGetPosition>([this](uint32_t agent, SvcVector3* out) -> int {
            // The lookup comes first because operator[] would create an entry, and the agent would
            // then count as having a view.
            if (!m_views.count(agent)) return 0;
            *out = m_views[agent];
            return 1;
        });
        // A fixed height of 100 gives the look-at test a known offset: it expects the point 75
        // below the agent's own z value.
        m_fake->On<kSvcN_AgentViewGetHeight>([](uint32_t) -> float { return 100.0f; });
        g_sends = 0;
        SvcTestSetSendHook(&CountSend);
    }
    void TearDown() override {
        // Removed before the reset, so nothing sent during teardown reaches CountSend.
        SvcTestSetSendHook(nullptr);
        // The reset must run while the fake still exists, since ending a cinematic calls the
        // neighbours to restore volumes and views.
        CineCliReset();
        delete m_fake;
        SvcTestClearCaption();
        SvcFixture::TearDown();
    }
    // Sends a script in pieces of at most 1024 bytes and the final empty piece.
    void Send(const std::vector<uint8_t>& bytes) {
        // 2500 bytes leave as pieces of 1024, 1024 and 452. An empty vector sends no piece here,
        // just the closing one below.
        for (size_t at = 0; at < bytes.size(); at += 1024) {
            const size_t n = std::min<size_t>(1024, bytes.size() - at);
            EXPECT_EQ(SvcMsg(262).List(std::string(reinterpret_cast<const char*>(bytes.data() + at), n)).Deliver(), 1);
        }
        // The empty piece ends the transfer: the service now loads what it has collected and
        // replaces a script that is still running.
        EXPECT_EQ(SvcMsg(262).List("").Deliver(), 1);
    }
    // Runs one frame of the service and returns its flags. Outputs the caller leaves null go to
    // locals, so a test that wants just the flags can pass the elapsed time alone.
    uint32_t Update(float dt, SvcVector3* eye = nullptr, SvcVector3* look = nullptr, float* fov = nullptr) {
        SvcVector3 e{}, l{};
        float f = 0;
        uint32_t flags = 0;
        CineCliUpdateCamera(eye ? eye : &e, look ? look : &l, dt, fov ? fov : &f, &flags);
        return flags;
    }

    SvcFakeNeighbours* m_fake = nullptr;
    // Five different levels, so a restored volume shows which channel it was read from: 0.9
    // belongs to channel 0 and 0.5 to channel 4.
    float m_volumes[5] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f};
    // Keyed by agent number, not by the script's token. A token leads here through
    // CineCliScriptDefineToken.
    std::map<uint32_t, SvcVector3> m_views;
};

// ---- Loader ------------------------------------------------------------------------------------

TEST_F(CineCliTest, TheLoaderReadsEventsTokensAndStringsByTheirDescriptions) {
    {
        // The format byte alone is a complete script without events. A stream of no bytes at all
        // is a different case and is reported as invalid.
        const uint8_t zero[1] = {0};
        CineCliScript s;
        EXPECT_EQ(CineCliScriptLoad(&s, 1, zero), CineCliLoadResult::Ok);
        EXPECT_TRUE(s.events.empty());
        EXPECT_TRUE(s.segments.empty());
    }
    struct Case {
        uint32_t format;
        // Size of the one event without the format byte. Opcode, segment and the four time bytes
        // take 6, the four operands another 6; format 1 adds a group byte, which makes 13.
        uint32_t bytes;
    } cases[] = {{0, 12}, {1, 13}};
    for (const Case& c : cases) {
        const std::string group = c.format ? " group=2" : "";
        const auto b = Build("format " + std::to_string(c.format) + "\n23" + group +
                             " segment=1 time=1500 A=300 B=270 C=-90 D=0\n");
        EXPECT_EQ(b.size(), 1u + c.bytes) << "format " << c.format;
        CineCliScript s;
        ASSERT_EQ(CineCliScriptLoad(&s, uint32_t(b.size()), b.data()), CineCliLoadResult::Ok);
        ASSERT_EQ(s.events.size(), 1u);
        const CineCliEvent& e = s.events[0];
        EXPECT_EQ(e.opcode, 23u);
        EXPECT_EQ(e.group, c.format ? 2u : 0u);
        // Times are written in milliseconds and held in seconds: 1500 becomes exactly 1.5.
        EXPECT_EQ(Bits(e.time), Bits(1.5f));
        EXPECT_EQ(Float(e.a), 300.0f);
        // B and C name the same direction but end one float step apart, because 270 degrees passes
        // through the subtraction of a full turn. Comparing bits keeps that difference visible; a
        // tolerance would hide it.
        EXPECT_EQ(e.b, Bits(-1.5707965f)); // 270 degrees wrap in single precision
        EXPECT_EQ(e.c, Bits(-1.5707964f)); // -90 degrees
        // Segments are indexed by their number, so an event in segment 1 also creates an empty
        // segment 0 before it.
        ASSERT_EQ(s.segments.size(), 2u);
        EXPECT_EQ(s.segments[1].first, 0u);
        EXPECT_EQ(s.segments[1].count, 1u);
    }
    const auto b = Build("format 0\n"
                         "34 segment=0 time=0 A=\"ab\" B=3\n"
                         "8 A=7 B=10 C=-20 D=30\n"
                         "76 segment=2 time=5 A=\"x\" B=\"yz\" C=9\n");
    CineCliScript s;
    ASSERT_EQ(CineCliScriptLoad(&s, uint32_t(b.size()), b.data()), CineCliLoadResult::Ok);
    // The line with opcode 8 defines a position under token 7. It goes into the position table and
    // is not counted as an event, which leaves the two events 34 and 76.
    ASSERT_EQ(s.events.size(), 2u);
    // Strings share one pool and an event keeps the offset in units, terminators included: "ab"
    // takes 0 to 2, "x" takes 3 and 4, so "yz" starts at 5.
    EXPECT_EQ(s.events[0].a, 0u);
    EXPECT_EQ(s.events[1].a, 3u);
    EXPECT_EQ(s.events[1].b, 5u);
    EXPECT_EQ(std::wstring(CineCliScriptPoolString(&s, s.events[1].b)), L"yz");
    ASSERT_EQ(s.positions.count(7), 1u);
    EXPECT_EQ(s.positions[7].y, -20.0f);
    EXPECT_EQ(s.positions[7].z, 30.0f);
    ASSERT_EQ(s.segments.size(), 3u);
    EXPECT_EQ(s.segments[0].count, 1u);
    // Nobody names segment 1, so it stays as an empty gap, and segment 2 starts at event index 1.
    EXPECT_EQ(s.segments[1].count, 0u);
    EXPECT_EQ(s.segments[2].first, 1u);
}

TEST_F(CineCliTest, ABrokenStreamKeepsTheEventsBeforeItsFault) {
    // Two complete events. Each case below damages the end of this stream, so the expected count
    // tells how far the loader got before the fault.
    const auto good = Build("format 0\n10 segment=1 time=0 A=5\n11 segment=1 time=0 A=6\n");
    struct Case {
        std::vector<uint8_t> bytes;
        CineCliLoadResult result;
        // Cutting the last byte spoils the second event and leaves one. The other cases append a
        // fault after both events, so two remain.
        size_t events;
    } cases[] = {
        {std::vector<uint8_t>(good.begin(), good.end() - 1), CineCliLoadResult::Truncated, 1},
        {[&] { auto b = good; b.push_back(95); return b; }(), CineCliLoadResult::BadOpcode, 2},
        {[&] { auto b = good; b.push_back(2); b.push_back(0); return b; }(), CineCliLoadResult::BadOpcode, 2},
        {[&] { auto b = good; b.insert(b.end(), {34, 1, 0, 0, 0, 0, 'a', 0}); return b; }(),
         CineCliLoadResult::Truncated, 2},
    };
    for (const Case& c : cases) {
        SvcLog log;
        CineCliScript s;
        EXPECT_EQ(CineCliScriptLoad(&s, uint32_t(c.bytes.size()), c.bytes.data()), c.result);
        EXPECT_EQ(s.events.size(), c.events);
        // Counted before the dump below, so the single log line belongs to the load.
        EXPECT_EQ(log.Problems(L"Invalid cinematic script received"), 1u);
        std::string text;
        // The dump has to stop with the same result as the loader, so that both agree on what a
        // broken stream is.
        EXPECT_EQ(CineCliTextDump(c.bytes.data(), uint32_t(c.bytes.size()), &text), c.result);
    }
}

TEST_F(CineCliTest, TheTextFormRoundTripsThroughTheBytes) {
    const std::string text = "format 1\n"
                             "23 group=1 segment=1 time=0 A=500 B=-170 C=-20 D=8\n"
                             "34 group=0 segment=1 time=100 A=\"a \\\"q\\\" \\u0101\" B=5\n"
                             "9 A=4 B=-100 C=200\n"
                             "90 group=1 segment=1 time=250 A=3\n";
    const auto bytes = Build(text);
    std::string dumped;
    ASSERT_EQ(CineCliTextDump(bytes.data(), uint32_t(bytes.size()), &dumped), CineCliLoadResult::Ok);
    // The dump repeats the source text exactly and then adds lines that start with #, hence the
    // comparison of the leading part alone.
    EXPECT_EQ(dumped.substr(0, text.size()), text);
    EXPECT_NE(dumped.find("# segment 1: first 0 count 3"), std::string::npos);
    // The builder skips the added # lines, so a dump can be fed back unchanged and gives the same
    // bytes.
    EXPECT_EQ(Build(dumped), bytes);
    // A cut inside an event: the events before it, and the refusal.
    std::string cut;
    EXPECT_EQ(CineCliTextDump(bytes.data(), uint32_t(bytes.size() - 1), &cut), CineCliLoadResult::Truncated);
    // The missing byte belongs to the operand of the last event, so the dumped text must end just
    // before its "90 ". The # notes that follow are cut off before comparing.
    EXPECT_EQ(cut.substr(0, cut.find('#')), text.substr(0, text.rfind("90 ")));
    // Descriptions the builder refuses.
    const char* bad[] = {"23 segment=0 time=0 A=1 B=2 C=3 D=4\n", "format 0\n2 segment=0 time=0\n",
                         "format 0\n10 segment=0 time=0\n", "format 0\n10 segment=0 time=0 A=70000\n",
                         "format 0\n10 segment=0 time=0 A=1 B=2\n", "format 0\n25 segment=0 time=0 A=-129 B=0\n"};
    // In order: no format line, an opcode without description, a missing operand, a value too
    // large for its field, an operand too many, and -129, one below what a signed byte holds.
    for (const char* t : bad) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(CineCliTextBuild(t, &out, &error)) << t;
        EXPECT_FALSE(error.empty());
    }
}

// ---- Timelines ---------------------------------------------------------------------------------

TEST_F(CineCliTest, CameraKeysTurnTheShorterWayUnlessTheyAreToldTheDirection) {
    struct Case {
        int from, to, flags;
        // Expected yaw halfway between the two keys. The sign of 180 also matters: line by line it
        // tells a rising turn from a falling one when the direction is worked out below.
        float middleDegrees;
    } cases[] = {
        {170, -170, 0x20, 180.0f},  // no direction: 20 degrees through 180
        {-170, 170, 0x20, -180.0f},
        {170, -170, 0x22, 0.0f},    // told to decrease: 340 degrees through 0
        {10, 30, 0x24, 20.0f},
    };
    for (const Case& c : cases) {
        const auto b = Build("format 0\n"
                             "23 segment=0 time=0 A=100 B=" + std::to_string(c.from) + " C=0 D=0\n"
                             "23 segment=0 time=1000 A=300 B=" + std::to_string(c.to) + " C=0 D=" +
                             std::to_string(c.flags) + "\n");
        // The script is owned by the test from here and must be given back with
        // CineCliScriptDestroy.
        CineCliScript* s = CineCliScriptCreate(uint32_t(b.size()), b.data());
        CineCliScriptStartSegment(s, 0);
        EXPECT_EQ(s->fovKeys.size(), 0u); // segment 0 adds no initial keys
        ASSERT_EQ(s->camKeys.size(), 2u);
        // Half a second is the middle between the keys at 0 and 1000 milliseconds, so the distance
        // stands at 200 between 100 and 300.
        CineCliScriptAdvance(s, 0.5f);
        EXPECT_NEAR(s->camera.distance, 200.0f, 1e-3f);
        const float middle = c.middleDegrees * 0.017453292f;
        // Compares modulo a full turn, because the same direction may be reported as 180 or as
        // -180 degrees.
        EXPECT_NEAR(std::remainder(s->camera.yaw - middle, 6.2831855f), 0.0f, 1e-4f) << c.from << " -> " << c.to;
        const float before = s->camera.yaw;
        // A second sample at 0.75 seconds, still before the last key, shows which way the yaw
        // moves. The middle value alone could not tell the two ways apart.
        CineCliScriptAdvance(s, 0.25f);
        // Yaw rises for 170 to -170 through 180 and for 10 to 30. The other two cases fall: one
        // takes the short way down, the other is told to.
        const bool up = c.middleDegrees == 180.0f || c.flags == 0x24;
        EXPECT_EQ(s->camera.yaw > before, up) << c.from << " -> " << c.to;
        CineCliScriptDestroy(s);
    }
}

TEST_F(CineCliTest, ALookAtKeyOnACharacterWithoutViewKeepsThePreviousPointAndIsTriedEveryFrame) {
    const auto b = Build("format 0\n"
                         "30 segment=1 time=0 A=1 B=0\n"
                         "29 segment=1 time=100 A=5 B=0\n"
                         "9 A=1 B=10 C=20\n");
    CineCliScript* s = CineCliScriptCreate(uint32_t(b.size()), b.data());
    // Connects token 5 of the script with agent 77, which has no entry in m_views yet.
    CineCliScriptDefineToken(s, 5, 77, L"\x0101");
    CineCliScriptStartSegment(s, 1);
    // At 0.05 seconds just the key on the fixed position is due, so the look-at point takes its x
    // of 10.
    CineCliScriptAdvance(s, 0.05f);
    EXPECT_EQ(s->look.x, 10.0f);
    // At 0.15 seconds the character key is due, but agent 77 has no view. The point stays at the
    // position and the view is asked for once.
    CineCliScriptAdvance(s, 0.1f);
    EXPECT_EQ(s->look.x, 10.0f);
    EXPECT_EQ(m_fake->CountOf("AgentViewIsValid"), 1u);
    // The failed key is not given up: the next frame asks again, which brings the count to 2.
    CineCliScriptAdvance(s, 0.1f);
    EXPECT_EQ(m_fake->CountOf("AgentViewIsValid"), 2u);
    // Once the view appears, the same key resolves in the next frame without the script being
    // touched.
    m_views[77] = {1, 2, 3};
    CineCliScriptAdvance(s, 0.1f);
    EXPECT_EQ(s->look.x, 1.0f);
    EXPECT_EQ(s->look.z, 3.0f - 75.0f);
    CineCliScriptDestroy(s);
}

TEST_F(CineCliTest, CommandsRunInListOrderAndRepeatTheirGroup) {
    const auto b = Build("format 1\n"
                         "10 group=4 segment=1 time=0 A=1\n"
                         "90 group=4 segment=1 time=0 A=3\n"
                         "90 group=5 segment=1 time=0 A=0\n"
                         "52 group=0 segment=1 time=0 A=1 B=2 C=0\n"
                         "11 group=0 segment=1 time=200 A=1500\n"
                         "10 group=0 segment=1 time=200 A=700\n"
                         "10 group=5 segment=2 time=0 A=2\n");
    SvcLog log;
    CineCliScript* s = CineCliScriptCreate(uint32_t(b.size()), b.data());
    CineCliScriptStartSegment(s, 1);
    CineCliScriptAdvance(s, 0.1f);
    // Group 4 ran once from the segment and three more times from its repeats.
    EXPECT_EQ(Rec().Count(kUiCineFadeIn), 4u);
    // Opcode 52 with C=0 still runs, but warns that an offset of 0 means a random animation.
    EXPECT_EQ(log.Problems(L"CharacterAnimateOffset will choose a random animation if offset is 0!"), 1u);
    // Drops the notes of the first step, so the order of the two commands due at 200 milliseconds
    // can be read from index 0.
    Rec().Clear();
    CineCliScriptAdvance(s, 0.1f);
    ASSERT_EQ(Rec().Notes().size(), 2u);
    EXPECT_EQ(Rec().Notes()[0].code, uint32_t(kUiCineFadeColour));
    // The 1500 milliseconds of the script arrive as 1.5 seconds, passed as float bits among the
    // integer words.
    EXPECT_EQ(Rec().Notes()[0].words, (std::vector<uint32_t>{Bits(1.5f), 0xFF000000u, 7u}));
    EXPECT_EQ(Rec().Notes()[1].code, uint32_t(kUiCineFadeIn));
    // Commands leave the list once they have run, so nothing remains after the last one.
    EXPECT_TRUE(s->commands.empty());
    CineCliScriptDestroy(s);
}

TEST_F(CineCliTest, OutOfRangeCommandsAndKeysAreLoggedAndSkipped) {
    const auto b = Build("format 0\n"
                         "13 segment=1 time=0 A=4 B=50 C=0\n"
                         "13 segment=1 time=0 A=1 B=101 C=0\n"
                         "13 segment=1 time=0 A=3 B=100 C=10\n"
                         "25 segment=1 time=0 A=20 B=0\n");
    SvcLog log;
    CineCliScript* s = CineCliScriptCreate(uint32_t(b.size()), b.data());
    CineCliScriptStartSegment(s, 1);
    CineCliScriptAdvance(s, 0.01f);
    // A=4 and B=101 each lie one past the largest accepted value. The third command uses 3 and
    // 100, the last good ones, and is the single fade counted below.
    EXPECT_EQ(log.Problems(L"out of range"), 2u);
    EXPECT_EQ(m_fake->CountOf("SndFadeChannel"), 1u);
    EXPECT_TRUE(s->flags & kCineScriptVolumeChanged);
    EXPECT_EQ(s->fov, kCineCliDefaultFov); // 20 degrees is replaced by 75
    CineCliScriptDestroy(s);
}

// Sound commands take their file id from the server's script: an id that names no file (0 or
// above the largest) is logged and the command skipped; the largest id still plays.
TEST_F(CineCliTest, SoundCommandsNamingNoFileAreLoggedAndSkipped) {
    // Both players report that no sound started, so these runs count the attempts to play and
    // nothing is left to release.
    m_fake->On<kSvcN_SndPlay3d>([](const wchar_t*, uint32_t, const SvcVector3*, float) -> SvcSound { return 0; });
    m_fake->On<kSvcN_SndPlay>([](const wchar_t*, uint32_t) -> SvcSound { return 0; });
    // Adds both ways of playing, because a command uses the placed or the unplaced call depending
    // on whether it has a position.
    auto played = [this] { return m_fake->CountOf("SndPlay") + m_fake->CountOf("SndPlay3d"); };
    // Runs every segment of the script to its end.
    auto run = [](const uint8_t* bytes, size_t size) {
        CineCliScript* s = CineCliScriptCreate(uint32_t(size), bytes);
        // A failed ASSERT leaves just this lambda, not the test around it.
        ASSERT_NE(s, nullptr);
        for (uint32_t seg = 0; seg < s->segments.size(); ++seg) {
            CineCliScriptStartSegment(s, seg);
            // One second is well past time 0, the time of every sound command in these scripts.
            CineCliScriptAdvance(s, 1.0f);
        }
        CineCliScriptDestroy(s);
    };
    {
        // A script as a server might send it: format flag 8, then one sound command (opcode 14,
        // segment 0, time 0, file 0xFFFFFFFF, volume 50) written with its group byte before the
        // opcode. Read as it stands, its first event has opcode 0, which has no description: the
        // load stops there with a log line.
        std::string script = HvReadFile(HvDataPath(L"cinematic-sound-bad-file.bin"));
        // Format, group, opcode and segment take one byte each, time and file id four each, and
        // the volume one: 13 in total.
        ASSERT_EQ(script.size(), 13u);
        SvcLog log;
        run(reinterpret_cast<const uint8_t*>(script.data()), script.size());
        EXPECT_EQ(log.Problems(L"opcode 0 at byte 1 has no description"), 1u);
        EXPECT_EQ(played(), 0u);
        // With the opcode first, as scripts are laid out, the command runs and is skipped.
        std::swap(script[1], script[2]);
        run(reinterpret_cast<const uint8_t*>(script.data()), script.size());
        EXPECT_EQ(log.Problems(L"names file id 4294967295, which is no file"), 1u);
        EXPECT_EQ(played(), 0u);
    }
    for (uint32_t op = 14; op <= 19; ++op) {
        // Checks both edges of the valid range: 0 and the largest id plus one are refused, the
        // largest id itself is played.
        for (uint32_t file : {0u, kFileIdLargest + 1, 0xFFFFFFFFu, kFileIdLargest}) {
            SCOPED_TRACE(std::to_string(op) + " " + std::to_string(file));
            // Opcodes 14, 16 and 18 name the file in A; 15, 17 and 19 in B after a token.
            const std::string fields = op % 2 == 0 ? " A=" + std::to_string(file) + " B=100"
                                                   : " A=3 B=" + std::to_string(file) + " C=100";
            const auto b = Build("format 0\n" + std::to_string(op) + " segment=1 time=0" + fields + "\n");
            // The fake adds up its calls, so each combination starts from an empty list.
            m_fake->ClearCalls();
            SvcLog log;
            run(b.data(), b.size());
            const bool names = file != 0 && file <= kFileIdLargest;
            EXPECT_EQ(played(), names ? 1u : 0u);
            EXPECT_EQ(log.Problems(L"which is no file"), names ? 0u : 1u);
        }
    }
}

// Every sound command sets the sound it starts to its volume in hundredths below 100; 100 and
// above leave the sound at its full level; a sound that did not start is left alone.
TEST_F(CineCliTest, SoundCommandsSetTheirSoundsVolume) {
    m_fake->On<kSvcN_SndPlay3d>([](const wchar_t*, uint32_t, const SvcVector3*, float) -> SvcSound { return 41; });
    m_fake->On<kSvcN_SndPlay>([](const wchar_t*, uint32_t) -> SvcSound { return 42; });
    m_views[70] = {10, 20, 30};
    // The character's name has to be a coded text, which TextEncode supplies.
    const std::wstring name = TextEncode(7);
    struct Case {
        uint32_t volume;
        const char* level; // null: no volume call
    } cases[] = {{50, "0.5"}, {0, "0"}, {99, "0.99"}, {100, nullptr}, {101, nullptr}, {255, nullptr}};
    for (uint32_t op = 14; op <= 19; ++op) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(op) + " volume " + std::to_string(c.volume));
            // Opcodes 14, 16 and 18 give the volume in B; 15, 17 and 19 in C after a token (the
            // character token 3, or the position token 8).
            const std::string token = op == 17 ? "8" : "3";
            const std::string fields = op % 2 == 0 ? " A=1234 B=" + std::to_string(c.volume)
                                                   : " A=" + token + " B=1234 C=" + std::to_string(c.volume);
            const auto b = Build("format 0\n" + std::to_string(op) + " segment=1 time=0" + fields + "\n8 A=8 B=1 C=2 D=3\n");
            CineCliScript* s = CineCliScriptCreate(uint32_t(b.size()), b.data());
            ASSERT_NE(s, nullptr);
            // Token 3 now leads to agent 70, which has a view, so commands on that character find
            // a position.
            CineCliScriptDefineToken(s, 3, 70, name.c_str());
            // Cleared after creation and before the segment starts, so the counts cover the one
            // command under test.
            m_fake->ClearCalls();
            CineCliScriptStartSegment(s, 1);
            CineCliScriptAdvance(s, 0.01f);
            ASSERT_EQ(m_fake->CountOf("SndPlay") + m_fake->CountOf("SndPlay3d"), 1u);
            // The two fakes return different handles, so the volume call can be matched to the
            // very sound that was started.
            const SvcSound sound = m_fake->CountOf("SndPlay3d") ? 41 : 42;
            const auto& calls = m_fake->Calls();
            // Volume 0 is a real level and must produce a call. Volumes from 100 up produce none,
            // so it is the call itself that is checked, not its value.
            if (c.level) {
                EXPECT_EQ(m_fake->CountOf("SndSetVolume"), 1u);
                const std::string want = "SndSetVolume(" + std::to_string(sound) + ", " + c.level + ")";
                EXPECT_NE(std::find(calls.begin(), calls.end(), want), calls.end()) << want;
            } else {
                EXPECT_EQ(m_fake->CountOf("SndSetVolume"), 0u);
            }
            CineCliScriptDestroy(s);
        }
    }
    // A sound that did not start gets no volume.
    m_fake->On<kSvcN_SndPlay>([](const wchar_t*, uint32_t) -> SvcSound { return 0; });
    const auto b = Build("format 0\n14 segment=1 time=0 A=1234 B=50\n");
    CineCliScript* s = CineCliScriptCreate(uint32_t(b.size()), b.data());
    ASSERT_NE(s, nullptr);
    m_fake->ClearCalls();
    CineCliScriptStartSegment(s, 1);
    CineCliScriptAdvance(s, 0.01f);
    EXPECT_EQ(m_fake->CountOf("SndPlay"), 1u);
    EXPECT_EQ(m_fake->CountOf("SndSetVolume"), 0u);
    CineCliScriptDestroy(s);
}

TEST_F(CineCliTest, SpokenLinesCueTheirSecondLineForTheSoundEvent) {
    // {text pointer, u32 milliseconds}
    Rec().Watch(kUiCineCaption, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        note.text = *reinterpret_cast<const wchar_t* const*>(first);
        uint32_t ms;
        // The milliseconds follow directly after the pointer, so the offset depends on the pointer
        // size. Copying them avoids reading through a cast.
        std::memcpy(&ms, reinterpret_cast<const char*>(first) + sizeof(void*), 4);
        note.words = {ms};
    });
    const std::wstring line = TextEncode(5), second = TextEncode(6), name = TextEncode(7);
    const auto b = Build("format 0\n"
                         "41 segment=1 time=0 A=3 B=" + Quoted(line.c_str()) + " C=" + Quoted(second.c_str()) + "\n"
                         "40 segment=1 time=0 A=9 B=" + Quoted(line.c_str()) + "\n"
                         "19 segment=1 time=0 A=3 B=1234 C=100\n"
                         "17 segment=1 time=0 A=8 B=1235 C=50\n"
                         "8 A=8 B=1 C=2 D=3\n");
    m_fake->On<kSvcN_SndPlay3d>([](const wchar_t*, uint32_t, const SvcVector3*, float) -> SvcSound { return 41; });
    m_fake->On<kSvcN_SndPlay>([](const wchar_t*, uint32_t) -> SvcSound { return 42; });
    SvcHookProc hook = nullptr;
    m_fake->On<kSvcN_SndAddEventHook>([&hook](SvcHookProc proc, uint32_t key) {
        EXPECT_EQ(key, 0x9F04894Du);
        // Keeps the registered procedure, so the test can fire the sound event itself at a chosen
        // moment.
        hook = proc;
    });
    CineCliScript* s = CineCliScriptCreate(uint32_t(b.size()), b.data());
    // The hook is registered when the script is created, before a segment starts. Without it the
    // call further down would go through a null pointer.
    ASSERT_NE(hook, nullptr);
    // Defined before the segment starts, because the spoken line needs the name at the moment its
    // command runs.
    CineCliScriptDefineToken(s, 3, 70, name.c_str());
    CineCliScriptStartSegment(s, 1);
    CineCliScriptAdvance(s, 0.01f);
    // Token 9 is unknown: one line only; the cued line waits in the buffer.
    ASSERT_EQ(Rec().Count(kUiCineCaption), 1u);
    EXPECT_EQ(Rec().Last(kUiCineCaption).words, std::vector<uint32_t>{10000u});
    EXPECT_EQ(Rec().Last(kUiCineCaption).text, std::wstring(TextEncodeParams(754, 10u, name.c_str(), 11u, line.c_str(), 0u)));
    // Plays the sound event. The cued second line leaves the buffer and appears as a caption under
    // the same name as the first.
    hook(0x9F04894D);
    ASSERT_EQ(Rec().Count(kUiCineCaption), 2u);
    EXPECT_EQ(Rec().Last(kUiCineCaption).text,
              std::wstring(TextEncodeParams(754, 10u, name.c_str(), 11u, second.c_str(), 0u)));
    // The voice plays unplaced (no view) with kind 4 and is attached to the agent; the sound at a
    // position plays there.
    EXPECT_EQ(m_fake->CountOf("SndPlay"), 1u);
    EXPECT_EQ(m_fake->CountOf("SndPlay3d"), 1u);
    EXPECT_EQ(m_fake->CountOf("AgentViewAttachVoice"), 1u);
    // From here on just the calls made by destroying the script are recorded.
    m_fake->ClearCalls();
    CineCliScriptDestroy(s);
    // Destroying must undo what the script left behind: detach the voice, release both sounds and
    // take back fades. The search below ignores the order of these calls.
    const auto& calls = m_fake->Calls();
    for (const char* c : {"AgentViewDetachVoice(70)", "SndRelease(42, 500)", "SndRelease(41, 500)",
                          "SndSetVariable(808439821, 0)", "AgentViewFadeAlpha(70, 0, 1)", "PostProcFadeOut(0)",
                          "SndFadeChannel(4, 250, 1)"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), c), calls.end()) << c;
    // Neither the event nor the end of the script may leave text in the buffer, or it would be
    // shown in a later cinematic.
    EXPECT_TRUE(CineCliCaptionBuffer().empty());
}

TEST_F(CineCliTest, ACameraAtDistanceZeroIsLogged) {
    SvcLog log;
    const auto b = Build("format 0\n23 segment=1 time=0 A=0 B=0 C=0 D=0\n");
    Send(b);
    // The order matters: the script has to be loaded before 261 begins it, and 258 then starts the
    // segment that holds the camera key.
    EXPECT_EQ(SvcMsg(261).Deliver(), 1);
    EXPECT_EQ(SvcMsg(258).U(1).Deliver(), 1);
    SvcVector3 eye{}, look{};
    Update(0.01f, &eye, &look);
    EXPECT_EQ(log.Problems(L"Cinematic Camera: mission="), 1u);
    // At distance 0 the eye falls on the look-at point, so there is no viewing direction.
    EXPECT_EQ(eye.x, look.x);
    // The signal reaches the effects window once the script has begun.
    EXPECT_EQ(SvcMsg(257).U(4).U(9).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiCineSignal).words, (std::vector<uint32_t>{4, 9}));
}

TEST_F(CineCliTest, RepeatsThatWouldPassTheCommandCapAreDropped) {
    // Two repeats in one group double the group's work on every run.
    const auto b = Build("format 1\n"
                         "90 group=1 segment=1 time=0 A=40\n"
                         "90 group=1 segment=1 time=0 A=40\n"
                         "1 group=1 segment=1 time=1000 A=0\n");
    SvcLog log;
    CineCliScript* s = CineCliScriptCreate(uint32_t(b.size()), b.data());
    CineCliScriptStartSegment(s, 1);
    // Half a second runs the repeats at time 0 but leaves the commands due at 1000 milliseconds
    // waiting, so the list is full when its size is checked.
    CineCliScriptAdvance(s, 0.5f);
    // At least one line, since more than one repeat can meet the limit in the same step.
    EXPECT_GE(log.Problems(L"passes the command limit"), 1u);
    EXPECT_LE(s->commands.size(), size_t(kCineCliMaxCommands));
    CineCliScriptDestroy(s);
}

TEST_F(CineCliTest, ScriptsOfAnyBytesLoadAndRunWithoutFault) {
    // A fixed seed makes every run use the same streams, so a failing round can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Takes the upper half, because the low bits of such a generator repeat after very few
        // steps.
        return seed >> 16;
    };
    // Valid opcodes are favoured so that the streams get past their first event.
    const uint8_t opcodes[] = {1, 8, 9, 10, 11, 12, 13, 14, 15, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                               30, 31, 32, 33, 34, 37, 40, 41, 44, 50, 52, 53, 54, 55, 57, 76, 82, 83, 84, 86, 89, 90};
    for (int round = 0; round < 200; ++round) {
        // Between 1 and 300 bytes. The stream is not empty, so its first byte can always be read
        // as the format.
        std::vector<uint8_t> bytes(1 + next() % 300);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(next() % 4 == 0 ? opcodes[next() % sizeof opcodes] : next() % 8 == 0 ? next() : next() % 4);
        // Broken streams also give a script, holding the events before the fault, so the loop goes
        // on without checking the load.
        CineCliScript* s = CineCliScriptCreate(uint32_t(bytes.size()), bytes.data());
        CineCliScriptDefineToken(s, 1, 5, L"");
        m_views[5] = {1, 2, 3};
        // Starts segments 0 to 3 whether or not the stream has them, so a segment number beyond
        // the list has to be harmless.
        for (uint32_t seg = 0; seg < 4; ++seg) CineCliScriptStartSegment(s, seg);
        for (int f = 0; f < 20; ++f) {
            // Steps from 0 to 0.35 seconds, which includes frames in which no time passes.
            CineCliScriptAdvance(s, 0.05f * float(next() % 8));
            SvcVector3 eye{}, look{};
            float fov = 0;
            CineCliScriptCameraOutput(s, &eye, &look, &fov);
            // Whatever the keys say, the field of view must stay between 30 and 135 degrees, here
            // in radians.
            EXPECT_TRUE(fov >= 0.5235988f && fov <= 2.3561945f);
        }
        CineCliScriptDestroy(s);
    }
}

// ---- Service -----------------------------------------------------------------------------------

TEST_F(CineCliTest, AnEmptyFirstBlockCreatesAnEmptyScriptAndSkipNeedsAScript) {
    // Without a script the request returns 0 and nothing is sent, as the counter confirms.
    EXPECT_EQ(CineCliRequestSkip(), 0);
    EXPECT_EQ(g_sends, 0);
    SvcLog log;
    EXPECT_EQ(SvcMsg(262).List("").Deliver(), 1);
    // The closing piece arrives with nothing collected. The load is logged as invalid, yet an
    // empty script exists afterwards and the skip request has something to act on.
    EXPECT_EQ(CineCliIsRunning(), 1);
    EXPECT_EQ(log.Problems(L"Invalid cinematic script received"), 1u);
    EXPECT_EQ(CineCliRequestSkip(), 1);
    EXPECT_EQ(g_sends, 1);
}

TEST_F(CineCliTest, MessagesThatNeedAScriptAreDroppedWithoutOne) {
    SvcLog log;
    // Delivery still returns 1: the message counts as handled, though its content is dropped.
    EXPECT_EQ(SvcMsg(258).U(1).Deliver(), 1);
    EXPECT_EQ(SvcMsg(260).U(1).U(2).Str(L"n").Deliver(), 1);
    EXPECT_EQ(SvcMsg(261).Deliver(), 1);
    EXPECT_EQ(SvcMsg(263).Deliver(), 1);
    EXPECT_EQ(SvcMsg(256).Deliver(), 1);
    EXPECT_EQ(SvcMsg(257).U(1).U(2).Deliver(), 1);
    EXPECT_EQ(log.Problems(L"no cinematic script"), 4u);
    // None of the six messages may create a script as a side effect.
    EXPECT_EQ(CineCliIsRunning(), 0);
    EXPECT_EQ(Rec().Count(kUiCineBegin), 0u);
}

TEST_F(CineCliTest, FinishAndSkipEndTheCinematicAtTheNextUpdate) {
    struct Case {
        const char* name;
        uint32_t message;
        bool pending;
    } cases[] = {{"finish, nothing scheduled", 263, false}, {"skip with commands pending", 256, true}};
    for (const Case& c : cases) {
        Send(Build("format 0\n1 segment=1 time=5000 A=0\n"));
        EXPECT_EQ(SvcMsg(261).Deliver(), 1);
        if (c.pending) {
            // Starting the segment puts its command, due after 5 seconds, on the list. The finish
            // case leaves this out and so has nothing to wait for.
            EXPECT_EQ(SvcMsg(258).U(1).Deliver(), 1);
        }
        // Forgets the notes of the earlier case, so the single end counted below belongs to this
        // one.
        Rec().Clear();
        EXPECT_EQ(SvcMsg(c.message).Deliver(), 1);
        // The message just marks the end. The script stays until the camera update, which reports
        // it through the flag and the notification.
        EXPECT_EQ(CineCliIsRunning(), 1) << c.name;
        EXPECT_EQ(Update(0.01f) & kCineCameraEnded, uint32_t(kCineCameraEnded)) << c.name;
        EXPECT_EQ(CineCliIsRunning(), 0) << c.name;
        EXPECT_EQ(Rec().Count(kUiCineEnded), 1u) << c.name;
    }
    // Finish with a command pending: the end waits for the command timeline.
    Send(Build("format 0\n1 segment=1 time=500 A=0\n"));
    EXPECT_EQ(SvcMsg(261).Deliver(), 1);
    EXPECT_EQ(SvcMsg(258).U(1).Deliver(), 1);
    EXPECT_EQ(SvcMsg(263).Deliver(), 1);
    // At 0.25 seconds the command for 500 milliseconds is still waiting, so finish has no effect
    // yet. The second step reaches it and the end follows in the same update.
    EXPECT_EQ(Update(0.25f), 0u);
    EXPECT_EQ(Update(0.25f) & kCineCameraEnded, uint32_t(kCineCameraEnded));
}

TEST_F(CineCliTest, ASecondBeginKeepsThePlayersSettingsForTheEnd) {
    Send(Build("format 0\n13 segment=1 time=0 A=0 B=20 C=0\n"));
    EXPECT_EQ(SvcMsg(261).Deliver(), 1);
    // Were the second begin to read the volumes again, this 0.2 would take the place of the
    // player's 0.9.
    m_volumes[0] = 0.2f; // what the cinematic's own fade would report
    EXPECT_EQ(SvcMsg(261).Deliver(), 1);
    EXPECT_EQ(Rec().Count(kUiCineBegin), 2u);
    EXPECT_EQ(Rec().Last(kUiCineBegin).first, 1);
    // Five reads are one for each channel from the first begin. The second adds none.
    EXPECT_EQ(m_fake->CountOf("SndGetChannelVolume"), 5u);
    EXPECT_EQ(m_fake->CountOf("AgentShadowSetQuality"), 1u);
    EXPECT_EQ(Rec().Count(kUiCineCaptureCamera), 1u);
    EXPECT_EQ(SvcMsg(258).U(1).Deliver(), 1);
    // Runs the volume command, so there is a changed channel for the reset to restore.
    Update(0.01f);
    m_fake->ClearCalls();
    CineCliReset();
    // A reset ends the cinematic without telling the UI, unlike an end reached through the update.
    EXPECT_EQ(Rec().Count(kUiCineEnded), 0u);
    const auto& calls = m_fake->Calls();
    // The player's level from the first begin comes back, not the 0.2 that was set in between.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SndSetChannelVolume(0, 0.9)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SndSetChannelVolume(4, 0.5)"), calls.end());
    EXPECT_EQ(m_fake->CountOf("DnResumeBackground"), 1u);
    EXPECT_EQ(m_fake->CountOf("AgentViewEndCinematic"), 1u);
}

TEST_F(CineCliTest, TheCameraOrbitsTheLookAtFromTheCapturedStart) {
    // Message 259 starts a cinematic although no script was sent. Its begin carries 0, where a
    // second begin through 261 carries 1.
    EXPECT_EQ(SvcMsg(259).U(1).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiCineBegin).first, 0);
    EXPECT_EQ(Rec().Count(kUiCineStarted), 1u);
    SvcVector3 eye{}, look{};
    float fov = 0;
    // With no time elapsed the output is the captured start itself: 200 from the look-at point
    // along x, at the same height.
    Update(0.0f, &eye, &look, &fov);
    EXPECT_NEAR(eye.x, 200.0f, 1e-3f);
    EXPECT_NEAR(eye.y, 0.0f, 1e-3f);
    EXPECT_NEAR(eye.z, -50.0f, 1e-3f);
    EXPECT_EQ(look.z, -50.0f);
    // The field of view is the default, not the 1.0 given with the captured camera.
    EXPECT_EQ(fov, kCineCliDefaultFov);
    // A new script while one runs ends the running one first.
    SvcLog log;
    Send(Build("format 0\n"));
    EXPECT_EQ(Rec().Count(kUiCineEnded), 1u);
    EXPECT_EQ(CineCliIsRunning(), 1);
}

TEST_F(CineCliTest, TheReceiveBufferHasACap) {
    SvcLog log;
    const std::string block(1024, '\x01');
    // The bound is inclusive, so one block more than the limit holds is sent and the last one has
    // to be refused.
    for (uint32_t i = 0; i <= kCineCliMaxReceive / 1024; ++i) SvcMsg(262).List(block).Deliver();
    EXPECT_EQ(log.Problems(L"size limit"), 1u);
    SvcMsg(262).List("").Deliver();
    // An overfull transfer creates no script, unlike an empty first block, which leaves an empty
    // one running.
    EXPECT_EQ(CineCliIsRunning(), 0);
    EXPECT_EQ(log.Problems(L"Invalid cinematic script received"), 1u);
}

TEST_F(CineCliTest, TheDisconnectResetEndsTheCinematicWithoutNotification) {
    // The service enters its reset in the shared links, which is how the disconnect below reaches
    // it.
    EXPECT_EQ(SvcLinksGet().cinematicReset, &CineCliReset);
    // Points to itself to be non-null, so the null checked after the call must have been written
    // by CineCliAgentCreate.
    void* data = &data;
    SvcAgentNotifyProc notify = CineCliAgentCreate(33, 0, &data);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(CineCliCtx()->agentId, 33u);
    // Code 1 removes the agent and clears the stored id; code 0 below stores a new one.
    notify(1, 33, nullptr, 0);
    EXPECT_EQ(CineCliCtx()->agentId, 0u);
    notify(0, 34, nullptr, 0);
    EXPECT_EQ(CineCliCtx()->agentId, 34u);
    EXPECT_EQ(SvcMsg(259).U(0).Deliver(), 1);
    SvcLinksRunDisconnectReset();
    EXPECT_EQ(CineCliIsRunning(), 0);
    // The disconnect stops the cinematic and forgets the agent, but the UI gets no end
    // notification.
    EXPECT_EQ(Rec().Count(kUiCineEnded), 0u);
    EXPECT_EQ(CineCliCtx()->agentId, 0u);
}

} // namespace

} // namespace svc_cine_cli_test
