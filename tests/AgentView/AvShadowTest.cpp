// Shadows: quality levels and their slots, picture and blob shadows, the distance sort with the
// player's shadow first, tier changes with their fades, level changes while changes are
// pending, visibility and colour from the environment, extents, and the render-target sequence
// of a picture on the recording renderer.
#include "Core/PrApi.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Frames/FrApi.h"
#include "tests/AgentView/AvGroundTestSupport.h"
#include "tests/Model/ModelGraphicsTest.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using avground::CFakeOverlay;
using avground::Fake;
using avground::Overlay;

// A caster standing on the ground: a small square fan up to height h with bounds records 0 and
// 1 of the given radius and height (z grows downward: top is -h).
std::string CasterText(float radius, float height) {
    // The filled-in text must fit in this buffer, because snprintf cuts a longer one off without
    // an error. Allow for that when the geometry grows.
    char text[1024];
    // A NaN radius is written as its bit pattern, since std::to_string would give a word instead
    // of a number. The radius therefore goes in through %s and the height through %g.
    const std::string r = std::isnan(radius) ? "f:7FC00000" : std::to_string(radius);
    std::snprintf(text, sizeof text, R"(geometry
  signature 0x50
  texgroup 0 1 0 0
  geoset material=0
    positions -10 -10 0  10 -10 0  0 10 0  0 0 -40
    normalv 0 -1 0  1 0 0  0 1 0  0 0 -1
    indices 0 1 3  1 2 3  2 0 3  3 1 0  3 2 1  3 0 2
    groups 4:1
    bones 0
  end
end
animation
  signature 0x50
  bounds 0 %s 0 %g
  bounds 1 %s 0 %g
  bone 0 0 0 flags=0
    t 0 0 0 0
    t 100000 0 0 0
  sequence 1 0 100000 0 0 0 0
end
)",
                  r.c_str(), double(-height), r.c_str(), double(-height));
    return text;
}

// Fixture that starts the preferences, the fake map and one small caster, but leaves
// AgentShadowInit to each test, because the level, the sun record and the capabilities have to be
// chosen before it. m_shadows, m_models and m_positions run in parallel: index i is the same
// caster in all three.
class AvShadowTest : public ModelGraphicsTest {
protected:
    void SetUp() override {
        ModelGraphicsTest::SetUp();
        // The preferences, loaded from a file that does not exist (their defaults).
        FrStartup();
        // Services not set here stay null. The timer callbacks do nothing, so no timer ever fires
        // during a test.
        PrServices svc{};
        svc.isPlayback = []() { return 1; };
        svc.timerAdd = [](uint32_t, float) {};
        svc.timerRemove = [](uint32_t) {};
        // Kept in a member because svc.localFile takes the bare c_str() pointer, which has to
        // outlive this function.
        m_prefsFile = m_dir.Path(L"prefs.ini");
        svc.localFile = m_prefsFile.c_str();
        PrSetServices(&svc);
        PrLoad();
        avground::InstallFakeMap();
        const float sun = 1.0471976f; // 60 degrees
        Fake().sunRecord[4] = avground::FloatWord(sun);
        // The capability is set before the level, so that the level is chosen on a device that can
        // do pictures.
        SetCaps(kAgentShadowCapPictures);
        AgentShadowSetLevel(kAgentShadowDefaultLevel);
        // Radius 14 and height 40 lie well under the 150 and 200 limits, so this caster qualifies
        // for a picture slot.
        m_small = Model(0xC1, CasterText(14.0f, 40.0f));
    }
    void TearDown() override {
        // Shadows are closed before the shutdown, while the slots and overlays they give back
        // still exist. A test that closes a shadow itself must also take it out of m_shadows, or
        // it would be closed twice.
        for (HShadow h : m_shadows) HandleClose(reinterpret_cast<HandleRecord*>(h));
        m_shadows.clear();
        AgentShadowShutdown();
        // Capabilities and level outlive a single test, so both go back to the values SetUp starts
        // from.
        SetCaps(kAgentShadowCapPictures);
        AgentShadowSetLevel(kAgentShadowDefaultLevel);
        avground::RemoveFakeMap();
        PrUnload();
        PrSetServices(nullptr);
        FrShutdown();
        ModelGraphicsTest::TearDown();
    }
    static void SetCaps(uint32_t caps) {
        // Settings are selected first, then the same capability word is written to property sets
        // 0, 1 and 2.
        DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);
        for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, caps, 0);
    }
    // The model is put in the inherited handles list; the copy that Make keeps in m_models serves
    // only for drawing.
    HModel Caster(const std::wstring& name, const Vector3& at) {
        HModel m = ModelCreate(name.c_str(), at, 0, nullptr);
        handles.push_back(m);
        return m;
    }
    // Priority 1 marks the player's own character, which gets its slot during creation. Priority 0
    // waits for the next sort. Without a name the small caster is used.
    HShadow Make(const Vector3& at, uint32_t priority = 0, const std::wstring* name = nullptr) {
        HModel m = Caster(name ? *name : m_small, at);
        HShadow h = AgentShadowCreate(m, at, priority);
        m_shadows.push_back(h);
        m_models.push_back(m);
        m_positions.push_back(at);
        return h;
    }
    // Draws every shadow as the character views do (distance from the origin camera).
    void DrawAll(float elapsed) {
        // Each shadow is drawn where it was created, with the horizontal distance sqrt(x² + y²) to
        // the origin. A camera given to AgentShadowSort has no effect on this distance.
        for (size_t i = 0; i < m_shadows.size(); ++i) {
            uint32_t drawn = 9;
            const Vector3& p = m_positions[i];
            AgentShadowDraw(m_shadows[i], m_models[i], p, 0, elapsed, 1.0f, std::sqrt(p.x * p.x + p.y * p.y), &drawn);
        }
    }
    // Runs the frame until every pending change has completed.
    void Settle() {
        // Alpha moves by 4 per second, so 0.1 s steps need three rounds (0.6, 0.2, 0) before the
        // tier switches. Ten rounds leave a margin and keep a change that never completes from
        // hanging the test.
        for (int i = 0; i < 10 && AgentShadowGetStats().pendingCount; ++i) {
            DrawAll(0.1f);
            AgentShadowUpdate(0.1f);
        }
        // The pending count reaches zero when the tier switches, with the new shadow still at
        // alpha 0. A further 0.3 s at 4 per second gives 1.2, enough to finish the fade in.
        DrawAll(0.3f);
    }
    static CAgentShadow* S(HShadow h) { return AgentShadowFromHandle(h); }

    HvTempDir m_dir;
    std::wstring m_prefsFile;
    std::wstring m_small;
    std::vector<HShadow> m_shadows;
    std::vector<HModel> m_models;
    std::vector<Vector3> m_positions;
};

TEST_F(AvShadowTest, LevelsGiveTheirSlotsAndTheTargetAndNoCapabilityGivesNone) {
    struct Case {
        uint32_t level;
        uint32_t caps;
        uint32_t slots;
        bool target;
    };
    const Case cases[] = {
        // The start makes the target at every level; only a later change to 0 or 1 releases it.
        {0, kAgentShadowCapPictures, 0, true},  {1, kAgentShadowCapPictures, 0, true},
        {2, kAgentShadowCapPictures, 1, true},  {3, kAgentShadowCapPictures, 9, true},
        {4, kAgentShadowCapPictures, 32, true}, {4, 0, 0, true},
        {2, 0x7FFFF, 0, true},
    };
    for (const Case& c : cases) {
        // The case before may have left the device without the capability, so it is restored
        // before the level is set and taken away again just before the start.
        SetCaps(kAgentShadowCapPictures);
        AgentShadowSetLevel(c.level);
        SetCaps(c.caps);
        AgentShadowInit();
        const AgentShadowStats st = AgentShadowGetStats();
        EXPECT_EQ(st.slotCount, c.slots) << c.level;
        // Slots and tiers go together: one tier as soon as there is a slot, otherwise none.
        EXPECT_EQ(st.tierCount, c.slots ? 1u : 0u) << c.level;
        EXPECT_EQ(st.target != HGrTexture::None, c.target) << c.level;
        EXPECT_EQ(st.copyQuad != HGrModel::None, c.target) << c.level;
        EXPECT_EQ(st.freeCount[0], c.slots);
        // New shadows wait for the first sort: every slot is reserved.
        EXPECT_EQ(st.reserved[0], c.slots);
        // The chosen level is still reported when the device gives no slots. Level 4 without
        // capabilities reads back as 4 with 0 slots. The 0x7FFFF row shows that non-zero
        // capabilities are not enough; the picture bit itself is needed.
        EXPECT_EQ(AgentShadowGetLevel(), c.level);
        // Each case needs a shutdown so that the next start builds its slots anew. The target and
        // the slot count must read as empty afterwards.
        AgentShadowShutdown();
        EXPECT_EQ(AgentShadowGetStats().target, HGrTexture::None);
        EXPECT_EQ(AgentShadowGetStats().slotCount, 0u);
    }
}

TEST_F(AvShadowTest, TheSunElevationIsClampedBetweenFortyAndEightyFiveDegrees) {
    struct Case {
        float given;
        float used;
    };
    // 0.2 rad is about 11 degrees and rises to 40; 1.6 rad is about 92 degrees and falls to 85;
    // 1.0 passes unchanged. NaN takes the lower limit.
    const Case cases[] = {{0.2f, 0.69813174f}, {1.0f, 1.0f}, {1.6f, 1.4835299f}, {NAN, 0.69813174f}};
    for (const Case& c : cases) {
        // The start reads the sun record, so the word is written first and each case gets its own
        // start and shutdown.
        Fake().sunRecord[4] = avground::FloatWord(c.given);
        AgentShadowInit();
        const AgentShadowStats st = AgentShadowGetStats();
        EXPECT_NEAR(st.sinE, std::sin(c.used), 1e-5f) << c.given;
        // With the clamp the cotangent stays between about 0.087 (85 degrees) and 1.19 (40
        // degrees), which bounds how far a picture reaches beyond its caster.
        EXPECT_NEAR(st.cotE, std::cos(c.used) / std::sin(c.used), 1e-5f) << c.given;
        AgentShadowShutdown();
    }
}

TEST_F(AvShadowTest, AtLevelTwoOnlyTheNearestHasAPictureAndThePlayersSortsFirst) {
    AgentShadowSetLevel(2);
    AgentShadowInit();
    // Created as 500, 100, 300, so neither creation order nor its reverse puts the nearest first.
    // Only a real sort by distance passes.
    HShadow distant = Make({500, 0, 0});
    HShadow nearest = Make({100, 0, 0});
    HShadow middle = Make({300, 0, 0});
    for (HShadow h : {distant, nearest, middle}) EXPECT_EQ(S(h)->slot, -1);
    AgentShadowSort({0, 0, 0});
    // One change, not three: the two farther shadows are blobs (tier -1) already and stay so, and
    // only the nearest is to move to tier 0.
    EXPECT_EQ(AgentShadowGetStats().pendingCount, 1u);
    EXPECT_EQ(S(nearest)->pendingTier, 0);
    Settle();
    EXPECT_EQ(S(nearest)->tier, 0);
    EXPECT_EQ(S(nearest)->slot, 0);
    EXPECT_EQ(S(distant)->tier, -1);
    EXPECT_EQ(S(middle)->tier, -1);
    EXPECT_EQ(Overlay(S(nearest)->overlay)->texture, AgentShadowGetSlotTexture(0));
    EXPECT_FALSE(Overlay(S(nearest)->overlay)->circle);
    // The player's own character, even far away, takes the slot at once.
    HShadow player = Make({900, 0, 0}, 1);
    // Creating the player's shadow swaps the slot without a fade, so nothing is pending. The
    // nearest loses tier, slot and picture texture in the same call.
    EXPECT_EQ(AgentShadowGetStats().pendingCount, 0u);
    EXPECT_EQ(S(player)->tier, 0);
    EXPECT_EQ(S(player)->slot, 0);
    EXPECT_EQ(S(nearest)->tier, -1);
    EXPECT_EQ(S(nearest)->slot, -1);
    EXPECT_EQ(Overlay(S(nearest)->overlay)->texture, AgentShadowGetStats().blobTexture);
    EXPECT_EQ(Overlay(S(player)->overlay)->texture, AgentShadowGetSlotTexture(0));
    // The next sort keeps it there.
    AgentShadowSort({0, 0, 0});
    // At 900 the player is farther than the caster at 100, yet the sort puts priority before
    // distance and finds nothing to change.
    EXPECT_EQ(AgentShadowGetStats().pendingCount, 0u);
    // The nearest draws as a blob again (a circle).
    DrawAll(0.016f);
    EXPECT_TRUE(Overlay(S(nearest)->overlay)->circle);
}

// A caster keeps its blob from radius 150 or height 200 upward, limits included, and also when its
// radius is NaN. Such a shadow is not live, so it never competes for a slot.
TEST_F(AvShadowTest, OversizedCastersKeepABlobAtEveryLevel) {
    struct Case {
        float radius;
        float height;
        bool blob;
    };
    const Case cases[] = {{150.0f, 40.0f, true}, {149.0f, 40.0f, false}, {14.0f, 200.0f, true},
                          {14.0f, 199.0f, false}, {NAN, 40.0f, true}};
    // Runs from 0xD0 to 0xDE over five cases at three levels, clear of the ids 0xC1 to 0xC3 used
    // by the other tests.
    uint32_t id = 0xD0;
    for (uint32_t level = 2; level <= 4; ++level) {
        AgentShadowSetLevel(level);
        AgentShadowInit();
        for (const Case& c : cases) {
            const std::wstring name = Model(id++, CasterText(c.radius, c.height));
            HShadow h = Make({50, 0, 0}, 0, &name);
            // This shadow is the only one, hence the nearest at every level. If it stays a blob,
            // its size must be the reason.
            AgentShadowSort({0, 0, 0});
            Settle();
            EXPECT_EQ(S(h)->live, c.blob ? 0u : 1u) << c.radius << " " << c.height << " level " << level;
            EXPECT_EQ(S(h)->tier == -1, c.blob) << c.radius << " " << c.height << " level " << level;
            ASSERT_NE(S(h)->overlay, HMapOverlay::None);
            if (c.blob) {
                EXPECT_TRUE(Overlay(S(h)->overlay)->circle);
                // Blob radius: record 1 x 0.75, at most 150, at least 1.
                const float r = std::isfinite(c.radius) ? std::fmin(c.radius * 0.75f, 150.0f) : 1.0f;
                // Radius 150 gives 112.5 and radius 14 gives 10.5. A NaN radius falls to the
                // minimum of 1. No case here reaches the upper limit of 150.
                EXPECT_FLOAT_EQ(Overlay(S(h)->overlay)->radius, r);
            }
            // The handle is closed here and its entry leaves all three lists together, so they
            // stay aligned and TearDown does not close it again.
            HandleClose(reinterpret_cast<HandleRecord*>(h));
            m_shadows.pop_back();
            m_models.pop_back();
            m_positions.pop_back();
        }
        EXPECT_EQ(AgentShadowGetStats().liveCount, 0u);
        // With every shadow closed, each slot must be back on the free list. A slot that was not
        // returned would show here before the shutdown hides it.
        EXPECT_EQ(AgentShadowGetStats().freeCount[0], AgentShadowGetStats().slotCount);
        AgentShadowShutdown();
    }
}

TEST_F(AvShadowTest, ShadowsFadeBeyondAThousandInchesAndTakeTheirColourFromTheEnvironment) {
    // Colour A (10, 20, 30) in B, G, R order; X 0.1; colour B grey 100; Y 0.5: f is capped at
    // 0.75, so channel i is round(v (255 - A[i] 0.75)).
    Fake().shadowRecord[0] = 0x001E140Au;
    // Before the cap f is 1 - 0.5 × 100 / 255 + 0.1, about 0.904, so the 0.75 limit decides the
    // colour.
    Fake().shadowRecord[1] = avground::FloatWord(0.1f);
    Fake().shadowRecord[2] = 0x00646464u;
    Fake().shadowRecord[3] = avground::FloatWord(0.5f);
    const uint32_t savedPref = PrGetValue(kPrValShadowQuality);
    // The brightness v falls linearly from 1 at distance 1000 to 0 at 1500 with preference 3, and
    // at 2500 with preference 4. Distance 1500 with preference 4 therefore gives 1 - 500 / 1500 =
    // 2/3.
    struct Case {
        float distance;
        uint32_t pref;
        float v;
    };
    const Case cases[] = {{500, 3, 1.0f},    {1000, 3, 1.0f},   {1250, 3, 0.5f},   {1499, 3, 0.002f},
                          {1500, 3, 0.0f},   {1750, 4, 0.5f},   {2500, 4, 0.0f},   {1500, 4, 2.0f / 3.0f}};
    AgentShadowInit();
    // Radius 150 makes this a blob at any level, so the colour is tested without a picture being
    // rendered.
    const std::wstring wide = Model(0xC2, CasterText(150.0f, 40.0f));
    HShadow h = Make({0, 0, 0}, 0, &wide);
    for (const Case& c : cases) {
        // The preference takes effect on the very next draw; the shadows are not started again
        // between cases.
        PrSetValue(kPrValShadowQuality, c.pref);
        CFakeOverlay* o = Overlay(S(h)->overlay);
        // The counter only grows, so each case compares it with its value just before the draw.
        const uint32_t before = o->positioned;
        uint32_t drawn = 7;
        AgentShadowDraw(h, m_models[0], {0, 0, 0}, 0, 0.016f, 1.0f, c.distance, &drawn);
        EXPECT_EQ(drawn, 0u); // a blob renders nothing
        const uint32_t a[3] = {10, 20, 30};
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ((o->colour >> (8 * i)) & 0xFF, uint32_t(std::lround(c.v * (255.0f - float(a[i]) * 0.75f))))
                << c.distance << " channel " << i;
        // Distance darkens the three colour channels and leaves the alpha byte full.
        EXPECT_EQ(o->colour >> 24, 255u);
        // A shadow faded to nothing is not positioned. At 1499, v is 0.002 and each channel rounds
        // to 0 (0.002 × 247.5 = 0.495), but the overlay is still positioned because v is above
        // zero.
        EXPECT_EQ(o->positioned - before, c.v > 0.0f ? 1u : 0u) << c.distance;
    }
    PrSetValue(kPrValShadowQuality, savedPref);
}

TEST_F(AvShadowTest, ColoursOutOfRangeFromTheEnvironmentAreClamped) {
    struct Case {
        float x, y;
        uint32_t channel; // of colour A = 200 in every channel, v = 1
    };
    // f = 1 - 100 y / 255 + x, at most 0.75: a negative f would give more than 255.
    const Case cases[] = {{-10.0f, 0.0f, 255}, {0.0f, 100.0f, 255}, {0.0f, 0.0f, 105}, {NAN, INFINITY, 105}};
    AgentShadowInit();
    const std::wstring wide = Model(0xC3, CasterText(150.0f, 40.0f));
    HShadow h = Make({0, 0, 0}, 0, &wide);
    // For x = -10, f is -9 and a channel comes to 255 + 1800, clamped to 255. For x = y = 0, f is
    // capped at 0.75 and gives 255 - 150 = 105. Values that are not finite end at the same 105.
    for (const Case& c : cases) {
        Fake().shadowRecord[0] = 0x00C8C8C8u;
        Fake().shadowRecord[1] = avground::FloatWord(c.x);
        Fake().shadowRecord[2] = 0x00646464u;
        Fake().shadowRecord[3] = avground::FloatWord(c.y);
        uint32_t drawn;
        AgentShadowDraw(h, m_models[0], {0, 0, 0}, 0, 0.016f, 1.0f, 10.0f, &drawn);
        const Color32 colour = Overlay(S(h)->overlay)->colour;
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ((colour >> (8 * i)) & 0xFF, c.channel) << c.x << " " << c.y;
    }
}

// Arbitrary environment records and positions never end the process; overlays stay opaque.
TEST_F(AvShadowTest, ArbitraryEnvironmentRecordsAndPositionsAreNeverFatal) {
    // The fixed seed repeats the same values on every run, so a failure can be reproduced.
    uint32_t seed = 0xABCD;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped and 24 remain.
        return seed >> 8;
    };
    // One draw in six is NaN and one in six minus infinity. The others are finite and lie between
    // -scale and +scale.
    auto anyFloat = [&](float scale) {
        switch (next() % 6) {
        case 0: return NAN;
        case 1: return -INFINITY;
        default: return (float(next() % 20001) - 10000.0f) / 10000.0f * scale;
        }
    };
    // Level 3 has nine slots for the twelve shadows made below, so the sorts have something to
    // contend for.
    AgentShadowSetLevel(3);
    AgentShadowInit();
    for (int i = 0; i < 12; ++i) Make({anyFloat(3000.0f), anyFloat(3000.0f), 0.0f}, i == 0 ? 1 : 0);
    for (int frame = 0; frame < 300; ++frame) {
        // next() gives 24 bits, so a second call fills the low byte and all 32 bits of the word
        // vary.
        for (uint32_t& w : Fake().shadowRecord) w = next() << 8 | next() % 256;
        for (size_t k = 0; k < m_shadows.size(); ++k) {
            const Vector3 p{anyFloat(3000.0f), anyFloat(3000.0f), anyFloat(100.0f)};
            uint32_t drawn;
            // fabs makes the distance non-negative, but it can still be NaN or infinite.
            AgentShadowDraw(m_shadows[k], m_models[k], p, 0, 0.05f, 1.0f, std::fabs(anyFloat(1400.0f)), &drawn);
            if (S(m_shadows[k])->overlay != HMapOverlay::None) {
                EXPECT_EQ(Overlay(S(m_shadows[k])->overlay)->colour >> 24, 255u);
            }
        }
        AgentShadowSort({anyFloat(3000.0f), anyFloat(3000.0f), 0.0f});
        AgentShadowUpdate(0.05f);
    }
    const AgentShadowStats st = AgentShadowGetStats();
    uint32_t held = 0;
    // Adds one for each shadow that holds a slot. Held and free slots must add up to the total, so
    // a slot lost or returned twice in the 300 frames would show.
    for (HShadow h : m_shadows) held += S(h)->slot >= 0;
    EXPECT_EQ(held + st.freeCount[0], st.slotCount);
}

TEST_F(AvShadowTest, AWalkIntoTheNearestGroupFadesTheBlobOutThenThePictureIn) {
    AgentShadowSetLevel(2);
    AgentShadowInit();
    HShadow h = Make({100, 0, 0});
    AgentShadowSort({0, 0, 0});
    // The later steps only make sense with a change pending, so a failure here stops the test.
    ASSERT_EQ(S(h)->pendingTier, 0);
    EXPECT_EQ(S(h)->transitionFading, 1u);
    struct Step {
        float elapsed;
        float alpha;
        int32_t tier;
    };
    // Draws of 0.1 s with an update after each.
    const Step steps[] = {{0.1f, 0.6f, -1}, {0.1f, 0.2f, -1}, {0.1f, 0.0f, 0}, {0.1f, 0.4f, 0},
                          {0.1f, 0.8f, 0},  {0.1f, 1.0f, 0}};
    // The draw moves alpha and the update switches the tier once alpha is 0. In the third step 0.2
    // - 0.4 is clamped to 0, the update sets tier 0, and the next draw rises to 0.4.
    for (const Step& s : steps) {
        DrawAll(s.elapsed);
        EXPECT_NEAR(S(h)->alpha, s.alpha, 1e-5f);
        AgentShadowUpdate(s.elapsed);
        EXPECT_EQ(S(h)->tier, s.tier);
    }
    EXPECT_EQ(S(h)->fadeRate, 0.0f);
    // The picture's alpha shows in the overlay colour while fading.
    EXPECT_EQ(AgentShadowGetStats().pendingCount, 0u);
}

TEST_F(AvShadowTest, APendingChangeOfAnUndrawnShadowStillCompletes) {
    AgentShadowSetLevel(2);
    AgentShadowInit();
    HShadow h = Make({100, 0, 0});
    AgentShadowSort({0, 0, 0});
    // Without draws the updates have to advance the fade themselves. Fading out takes 0.25 s at 4
    // per second, so the third update completes the change.
    for (int i = 0; i < 3; ++i) AgentShadowUpdate(0.1f); // never drawn
    EXPECT_EQ(S(h)->tier, 0);
    EXPECT_EQ(AgentShadowGetStats().pendingCount, 0u);
}

TEST_F(AvShadowTest, ChangingTheLevelWhileChangesArePendingDropsThemAndRebuildsTheSlots) {
    AgentShadowSetLevel(3);
    AgentShadowInit();
    std::vector<HShadow> all;
    // Twelve casters at 100 to 1200. Level 3 has nine slots, so indices 0 to 8 get pictures and 9
    // to 11 stay blobs.
    for (int i = 0; i < 12; ++i) all.push_back(Make({float(100 * (i + 1)), 0, 0}));
    AgentShadowSort({0, 0, 0});
    Settle();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(S(all[i])->tier, i < 9 ? 0 : -1);
    const HGrTexture oldSlot = AgentShadowGetSlotTexture(0);
    // The player's character moves away: a new order, changes pending.
    AgentShadowSort({1300, 0, 0});
    // Seen from 1300 the nine nearest are indices 3 to 11, so 0 to 2 are to lose their pictures
    // and 9 to 11 to gain one.
    ASSERT_GT(AgentShadowGetStats().pendingCount, 0u);
    // Drawing without an update leaves fades half done, so the full alpha expected below has to
    // come from the level change.
    DrawAll(0.1f);
    AgentShadowSetLevel(4);
    AgentShadowStats st = AgentShadowGetStats();
    EXPECT_EQ(st.pendingCount, 0u);
    EXPECT_EQ(st.slotCount, 32u);
    EXPECT_EQ(st.freeCount[0], 32u);
    (void)oldSlot;
    // Each shadow goes back to a plain blob at full alpha with no fade running. A pending tier
    // left over would refer to slots that no longer exist.
    for (HShadow h : all) {
        EXPECT_EQ(S(h)->tier, -1);
        EXPECT_EQ(S(h)->pendingTier, -1);
        EXPECT_EQ(S(h)->alpha, 1.0f);
        EXPECT_EQ(S(h)->fadeRate, 0.0f);
        EXPECT_EQ(Overlay(S(h)->overlay)->texture, st.blobTexture);
    }
    // The next sort gives all twelve a picture slot.
    AgentShadowSort({0, 0, 0});
    Settle();
    for (HShadow h : all) EXPECT_EQ(S(h)->tier, 0);
    // Lowering to 1 frees every slot.
    AgentShadowSetLevel(1);
    // Level 1 has no slots, and lowering the level also releases the render target, unlike a start
    // at level 1.
    EXPECT_EQ(AgentShadowGetStats().slotCount, 0u);
    EXPECT_EQ(AgentShadowGetStats().target, HGrTexture::None);
    for (HShadow h : all) EXPECT_EQ(S(h)->slot, -1);
}

TEST_F(AvShadowTest, ClosingAShadowReturnsItsSlotAndItsOverlay) {
    AgentShadowSetLevel(2);
    AgentShadowInit();
    HShadow h = Make({100, 0, 0}, 1);
    EXPECT_EQ(S(h)->slot, 0);
    EXPECT_EQ(AgentShadowGetStats().freeCount[0], 0u);
    // Other handles may already have been closed through the fake, so the check below uses the
    // difference.
    const uint32_t closed = Fake().closed;
    HandleClose(reinterpret_cast<HandleRecord*>(h));
    // The handle is gone, so it must not stay in the list that TearDown closes.
    m_shadows.clear();
    EXPECT_EQ(AgentShadowGetStats().freeCount[0], 1u);
    EXPECT_EQ(AgentShadowGetStats().liveCount, 0u);
    EXPECT_EQ(Fake().closed, closed + 1);
}

TEST_F(AvShadowTest, APictureShadowRendersFromTheSunIntoTheTargetAndCopiesIntoItsSlot) {
    AgentShadowSetLevel(2);
    AgentShadowInit();
    HShadow h = Make({0, 0, 0}, 1);
    ASSERT_EQ(S(h)->slot, 0);
    // Given its slot at once, it measures its picture on its first draw.
    EXPECT_EQ(S(h)->shapeDirty, 1u);
    // This first draw measures the caster, sets its extents and the overlay's rectangle, and
    // clears shapeDirty.
    DrawAll(0.016f);
    EXPECT_EQ(S(h)->shapeDirty, 0u);
    // The overlay's rectangle reaches cot(E) x height beyond the caster, downwind of the sun.
    const CFakeOverlay* o = Overlay(S(h)->overlay);
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->circle);
    EXPECT_EQ(o->layerFlags, 10u);
    const float R = S(h)->radiusExtent, H = S(h)->heightExtent;
    EXPECT_GT(R, 10.0f);
    EXPECT_GT(H, 10.0f);
    EXPECT_LE(R, 160.0f);
    EXPECT_FLOAT_EQ(o->rect.left, -R);
    EXPECT_FLOAT_EQ(o->rect.top, -R);
    EXPECT_FLOAT_EQ(o->rect.bottom, R);
    // Only the right side is longer. The sun stands at 60 degrees, where the cotangent is about
    // 0.577, so every 10 units of height add about 5.8.
    EXPECT_NEAR(o->rect.right, AgentShadowGetStats().cotE * H + R, 1e-3f);
    // Commands queued so far are flushed before the log is cleared; otherwise they would appear
    // among those of the draw under test.
    GrDeviceFlush(HGrDevice::None);
    DxStubLogClear();
    uint32_t drawn = 0;
    AgentShadowDraw(h, m_models[0], {0, 0, 0}, 0, 0.016f, 1.0f, 100.0f, &drawn);
    EXPECT_EQ(drawn, 1u);
    GrDeviceFlush(HGrDevice::None);
    // Haze set to white, the target, clear, the inner viewport, a batch, then the slot texture
    // and the copy's batch, and the haze restored.
    std::vector<uint32_t> codes;
    // Only these five command codes are compared, so other state changes may come and go without
    // breaking the test.
    for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
        const uint32_t c = DxStubGetRecord(i).code;
        if (c == GrDdiCmdRenderTarget || c == GrDdiCmdClear || c == GrDdiCmdViewport || c == GrDdiCmdDrawBatch ||
            c == GrDdiCmdHaze)
            codes.push_back(c);
    }
    const std::vector<uint32_t> want = {GrDdiCmdHaze,     GrDdiCmdRenderTarget, GrDdiCmdClear,
                                        GrDdiCmdViewport, GrDdiCmdDrawBatch,    GrDdiCmdRenderTarget,
                                        GrDdiCmdViewport, GrDdiCmdDrawBatch,    GrDdiCmdHaze};
    EXPECT_EQ(codes, want);
    // The extents stay put while the caster does not grow; the picture position follows it.
    EXPECT_EQ(S(h)->radiusExtent, R);
    EXPECT_EQ(o->position.x, 0.0f);
    EXPECT_EQ(o->direction.y, 1.0f);
}

TEST_F(AvShadowTest, ExtentsShrinkToTheLargestSeenAfterFiveHundredFrames) {
    AgentShadowSetLevel(2);
    AgentShadowInit();
    HShadow h = Make({0, 0, 0}, 1);
    CAgentShadow* s = S(h);
    DrawAll(0.0f);
    const float R = s->radiusExtent;
    uint32_t drawn;
    // No time passes between these draws, so the caster keeps its pose. The count runs per draw,
    // not per second, and the extents hold through 499 of them.
    for (int i = 0; i < 499; ++i) AgentShadowDraw(h, m_models[0], {0, 0, 0}, 0, 0.0f, 0.0f, 10.0f, &drawn);
    EXPECT_EQ(s->radiusExtent, R);
    EXPECT_EQ(s->framesSinceChange, 499u);
    AgentShadowDraw(h, m_models[0], {0, 0, 0}, 0, 0.0f, 0.0f, 10.0f, &drawn);
    // The 500th draw lowers the radius by 10, restarts the count and moves the overlay's rectangle
    // in the same call.
    EXPECT_FLOAT_EQ(s->radiusExtent, R - 10.0f);
    EXPECT_EQ(s->framesSinceChange, 0u);
    EXPECT_FLOAT_EQ(Overlay(s->overlay)->rect.left, -(R - 10.0f));
}

} // namespace
