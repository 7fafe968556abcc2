// Projectiles: the launch checks, the arc over a terrain profile, the flight, the impact sound,
// the streak of the first frame, the free list.
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlTest.h"
#include "tests/AgentView/AvEffectsTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Keeps one posed model alive for the whole test, so its file stays cached and launches are not
// refused for loading. It also owns the list of the last frame drawn.
class AvProjTest : public AvEffectsTest {
protected:
    void SetUp() override {
        AvEffectsTest::SetUp();
        AgentTriggerInit();
        AgentSoundInit();
        cached = Posed({0, 0, 0}); // the file is in the model cache: ready to launch
    }
    // The list holds model references, so they are closed before the base fixture is torn down.
    void TearDown() override {
        CloseList(&list);
        AgentTriggerShutdown();
        AvEffectsTest::TearDown();
    }
    AgentProjectile* Launch(const Vector3& from, const Vector3& to, float seconds) {
        return AgentProjectileLaunch(modelName.c_str(), from, to, seconds);
    }
    // Closes the references of the frame before, so that the count of the list tells what this
    // frame alone drew.
    void Frame(float seconds) {
        CloseList(&list);
        AgentProjectileRenderAll(&list, seconds);
    }
    HModel cached = HModel::None;
    Array<HGrModel> list;
};

TEST_F(AvProjTest, ShotsOutsideTwelveToFiveThousandInchesShowNothing) {
    // Both limits are inclusive and measured on the ground plane. (3000, 4000) is exactly 5,000
    // inches and passes; 5,000 along y with a 40 inch rise passes too, though its length in space
    // is slightly over. A shot 500 straight down covers no ground and is refused.
    const struct {
        Vector3 from, to;
        bool shown;
    } cases[] = {
        {{0, 0, 0}, {11.99f, 0, 0}, false}, {{0, 0, 0}, {12, 0, 0}, true},
        {{0, 0, 0}, {0, -12, 0}, true},     {{100, 100, 0}, {100, 5100, -40}, true},
        {{0, 0, 0}, {5000.5f, 0, 0}, false}, {{0, 0, 0}, {3000, 4000, 0}, true},
        {{0, 0, 0}, {3000, 4000.5f, 0}, false}, {{0, 0, 0}, {0, 0, -500}, false},
    };
    for (auto& c : cases) {
        AgentProjectile* p = Launch(c.from, c.to, 1.0f);
        EXPECT_EQ(p != nullptr, c.shown) << c.to.x << " " << c.to.y;
    }
    EXPECT_EQ(AgentProjectileTestLiveCount(), 4u);
    EXPECT_EQ(AgentProjectileTestFreeCount(), 0u); // refused shots take no record
}

TEST_F(AvProjTest, OutsideDataThatCannotFlyIsRefusedAndLogged) {
    HvLogLines log;
    const Vector3 from{0, 0, 0}, to{500, 0, 0};
    // A flight time of zero is refused without a log line, which is why the count below is 3 and
    // not 4.
    EXPECT_EQ(Launch(from, to, 0.0f), nullptr);
    const float times[] = {-1.0f, kNaN, kInf};
    for (float t : times) EXPECT_EQ(Launch(from, to, t), nullptr) << t;
    EXPECT_EQ(HvLogLines::Count(L"Projectile: flight time"), 3u);
    // Each bad point is tried as the start and as the end, so four points make eight lines.
    const Vector3 bad[] = {{kNaN, 0, 0}, {0, kNaN, 0}, {0, 0, kInf}, {0, -kInf, 0}};
    for (const Vector3& b : bad) {
        EXPECT_EQ(Launch(b, to, 1.0f), nullptr);
        EXPECT_EQ(Launch(from, b, 1.0f), nullptr);
    }
    EXPECT_EQ(HvLogLines::Count(L"Projectile: launch"), 8u);
    EXPECT_EQ(AgentProjectileLaunch(nullptr, from, to, 1.0f), nullptr);
    // A map that cannot answer, or a profile that ends where it starts: the record goes back.
    AvTerrain::Answers() = 0;
    EXPECT_EQ(Launch(from, to, 1.0f), nullptr);
    AvTerrain::Profile() = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    AvTerrain::Answers() = 1;
    EXPECT_EQ(Launch(from, to, 1.0f), nullptr);
    // An empty profile is refused like one without length.
    AvTerrain::Profile() = {};
    EXPECT_EQ(Launch(from, to, 1.0f), nullptr);
    EXPECT_EQ(AgentProjectileTestLiveCount(), 0u);
    // The launches that failed on the terrain gave their record back and the next one took it
    // again, so one free record remains and not three.
    EXPECT_EQ(AgentProjectileTestFreeCount(), 1u);
}

TEST_F(AvProjTest, TheArcClearsTheTerrainWithinItsLimits) {
    // With both ends at the same height the arc rises accel * T * T / 4 at its middle: 720 over 1
    // s gives 180, enough for a bump of 150. A ridge of 300 needs 4 * 300 = 1200. At 0.26 s the
    // same ridge would need about 17,750, so the cap of 7200 applies.
    const struct {
        float seconds, ridge; // ground height at the middle (z grows downward)
        float endGround;      // ground height at the end
        float accel;          // expected; 0: refused
    } cases[] = {
        {1.0f, 0.0f, 0.0f, 720.0f},       // flat
        {1.0f, -150.0f, 0.0f, 720.0f},    // the arc passes above the bump (-180 there)
        {1.0f, -300.0f, 0.0f, 1200.0f},   // raised to pass through the ridge
        {0.6f, -5000.0f, 0.0f, 7200.0f},  // raised, capped
        {1.0f, -5000.0f, 0.0f, 0.0f},     // capped, but the climb is too steep: refused
        {0.25f, -300.0f, 0.0f, 720.0f},   // short flights never adapt
        {0.26f, -300.0f, 0.0f, 7200.0f},  // ... longer ones do
        {1.0f, 0.0f, -100.0f, 720.0f},    // lands on the ground above the target point
    };
    for (auto& c : cases) {
        // The samples run from 0 at the launch to 1 at the target. The ridge stands at 0.5, the
        // point the middle of the flight is checked against.
        AvTerrain::Profile() = {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.5f, c.ridge}, {0.75f, 0.0f}, {1.0f, c.endGround}};
        AgentProjectile* p = Launch({0, 0, 0}, {1000, 0, 0}, c.seconds);
        if (c.accel == 0.0f) {
            EXPECT_EQ(p, nullptr) << c.seconds << " " << c.ridge;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.seconds << " " << c.ridge;
        EXPECT_NEAR(p->accel, c.accel, 0.5f) << c.seconds << " " << c.ridge;
        EXPECT_LE(p->accel, kProjectileAccelMax);
        const Vector3 end = AgentProjectilePosition(p, c.seconds);
        EXPECT_NEAR(end.x, 1000.0f, 0.05f);
        // Since z grows downward, the smaller value is the higher one: with the target at 0 and
        // the ground at -100 the shot ends at -100.
        EXPECT_NEAR(end.z, std::fmin(0.0f, c.endGround), 0.05f);
        const Vector3 mid = AgentProjectilePosition(p, c.seconds / 2);
        // Only arcs that were free to adapt must clear the ridge. A capped one may pass below it:
        // 7200 over 0.6 s rises 648 inches, far short of 5,000.
        if (c.seconds > 0.25f && c.accel < kProjectileAccelMax) {
            EXPECT_LE(mid.z, c.ridge + 0.05f) << c.seconds << " " << c.ridge;
        }
        if (c.accel == 1200.0f) {
            EXPECT_NEAR(mid.z, -300.0f, 0.05f);
        }
    }
}

TEST_F(AvProjTest, TheHorizontalDirectionFollowsTheShot) {
    // The offset of (-300, 400) over 2 s gives (-150, 200) inches a second. The vertical part
    // belongs to the arc and is not compared here.
    AgentProjectile* p = Launch({100, 200, 0}, {100 - 300, 200 + 400, 0}, 2.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->velocity.x, -150.0f, 1e-3f);
    EXPECT_NEAR(p->velocity.y, 200.0f, 1e-3f);
    EXPECT_EQ(p->streakKind, 0u);
    EXPECT_EQ(p->elapsed, 0.0f);
}

TEST_F(AvProjTest, FlightsEndWithTheImpactSoundUnlessTheFrameOvershootsBySecond) {
    SetSounds(cached, {{AvSoundContent().slot[0], L"impact.mp3"}});
    // The flight lasts 0.5 s, and the overshoot is the sum of the frames less that. Frames of 0.2
    // and 1.29 end 0.99 s late and still sound; 0.2 and 1.3 end a full second late and stay
    // silent. In the first case the model is drawn at 0.2 and 0.4 s, and the frame reaching 0.7 s
    // retires it.
    const struct {
        std::vector<float> frames;
        uint32_t drawn; // frames that drew the model
        bool sound;
    } cases[] = {
        {{0.2f, 0.2f, 0.3f}, 2, true},
        {{0.5f, 0.1f}, 1, true}, // ending exactly at T still draws
        {{0.2f, 1.29f}, 1, true}, // 0.99 s over
        {{0.2f, 1.3f}, 1, false}, // 1 s over
        {{0.2f, 1.4f}, 1, false},
        {{2.0f}, 0, false},
    };
    for (auto& c : cases) {
        AvSoundRecorder::Events().clear();
        AgentProjectile* p = Launch({0, 0, 0}, {400, 300, -20}, 0.5f);
        ASSERT_NE(p, nullptr);
        uint32_t drawn = 0;
        for (float f : c.frames) {
            Frame(f);
            drawn += list.Count() ? 1 : 0;
        }
        EXPECT_EQ(drawn, c.drawn) << c.frames.size();
        EXPECT_EQ(AgentProjectileTestLiveCount(), 0u);
        EXPECT_EQ(AgentProjectileTestFreeCount(), 1u); // the same record every time
        auto plays = AvSoundRecorder::Plays();
        ASSERT_EQ(plays.size(), c.sound ? 1u : 0u) << c.frames.size() << " " << c.frames.back();
        if (c.sound) {
            EXPECT_EQ(plays[0].file, L"impact.mp3");
            EXPECT_EQ(plays[0].flags, 0x41u);
            // The sound is placed at the target, not where the late frame would carry the model:
            // at 800 inches a second in x, 0.7 s would give 560.
            EXPECT_NEAR(plays[0].position.x, 400.0f, 0.05f);
            EXPECT_NEAR(plays[0].position.y, 300.0f, 0.05f);
            EXPECT_NEAR(plays[0].position.z, -20.0f, 0.05f);
        }
    }
    // A model without an impact sound retires quietly.
    SetSounds(cached, {});
    AvSoundRecorder::Events().clear();
    ASSERT_NE(Launch({0, 0, 0}, {400, 300, -20}, 0.5f), nullptr);
    // Only 0.1 s late, well within the span that sounds, so the silence comes from the missing
    // sound.
    Frame(0.6f);
    EXPECT_TRUE(AvSoundRecorder::Events().empty());
}

TEST_F(AvProjTest, TheStreakStartsOnTheFirstFrameOnly) {
    AgentProjectile* p = Launch({0, 0, 0}, {1000, 0, 0}, 1.0f);
    ASSERT_NE(p, nullptr);
    AgentProjectileSetStreak(p, 3);
    EXPECT_EQ(p->streakKind, 3u);
    HvLogLines log;
    // A kind out of range is logged and leaves the earlier choice of 3 in place.
    AgentProjectileSetStreak(p, 12);
    EXPECT_EQ(p->streakKind, 3u);
    EXPECT_EQ(HvLogLines::Count(L"streak kind 12"), 1u);
    // Choosing a kind only records it; the streak itself begins with the first rendered frame.
    EXPECT_EQ(StreakTestCount(), 0u);
    Frame(0.1f);
    EXPECT_EQ(StreakTestCount(), 1u);
    for (int i = 0; i < 3; ++i) {
        Frame(0.1f);
        StreakUpdateAll(&list, 0.1f);
        EXPECT_EQ(StreakTestCount(), 1u);
    }
    // Kind 0 draws none; a first frame that already ends the flight starts none.
    AgentProjectile* q = Launch({0, 0, 0}, {1000, 0, 0}, 1.0f);
    ASSERT_NE(q, nullptr);
    AgentProjectileSetStreak(q, 0);
    // The single frame brings this flight exactly to its end. The count stays at 1, the streak of
    // the first projectile, which is still in the air.
    AgentProjectile* r = Launch({0, 0, 0}, {1000, 0, 0}, 0.05f);
    ASSERT_NE(r, nullptr);
    AgentProjectileSetStreak(r, 3);
    Frame(0.05f);
    EXPECT_EQ(StreakTestCount(), 1u);
}

TEST_F(AvProjTest, ModelsAreDrawnAlongTheArcAndShutdownFreesEverything) {
    AgentProjectile* p = Launch({0, 0, 0}, {1000, 0, 0}, 1.0f);
    ASSERT_NE(p, nullptr);
    // This flight of 0.1 s is over within the 0.5 s frame below, which accounts for the one free
    // record beside the one live projectile.
    Launch({0, 0, 0}, {0, 1000, 0}, 0.1f);
    Frame(0.5f);
    EXPECT_GT(list.Count(), 0u); // new references, closed by the list's owner
    EXPECT_EQ(AgentProjectileTestLiveCount(), 1u);
    EXPECT_EQ(AgentProjectileTestFreeCount(), 1u);
    // The model is at the arc's point of its elapsed time.
    Vector3 link[2];
    ModelRender(p->model, nullptr, 0, 0);
    // The two streak links lie on either side of the model, so their midpoint is compared with the
    // arc.
    ASSERT_EQ(AgentViewGetLinkPoints(p->model, kStreakLinkKey, 2, link), 1u);
    const Vector3 at = AgentProjectilePosition(p, 0.5f);
    EXPECT_NEAR((link[0].x + link[1].x) / 2, at.x, 0.5f);
    EXPECT_NEAR((link[0].z + link[1].z) / 2, at.z, 0.5f);
    // Shutdown releases the free records as well as the live ones, so both counts drop to 0.
    AgentProjectileShutdown();
    EXPECT_EQ(AgentProjectileTestLiveCount(), 0u);
    EXPECT_EQ(AgentProjectileTestFreeCount(), 0u);
}

TEST_F(AvProjTest, TheAgentViewRunsProjectilesStreaksAndSoundsThroughItsTable) {
    // Emptied first, so that the calls checked below can only come from the registration.
    AgentViewModulesReset();
    AgentViewRegisterEffects();
    AgentViewModuleCalls& m = AgentViewModules();
    ASSERT_TRUE(m.AvSoundInit && m.AvSoundShutdown && m.AgentProjectileRenderAll && m.AgentProjectileShutdown &&
                m.AvStreakRender && m.AvStreakShutdown);
    m.AvSoundInit();
    AgentProjectile* p = Launch({0, 0, 0}, {1000, 0, 0}, 1.0f);
    ASSERT_NE(p, nullptr);
    AgentProjectileSetStreak(p, 4);
    // The table's calls take the seconds before the list, the reverse of the direct functions.
    m.AgentProjectileRenderAll(0.1f, &list);
    const uint32_t models = list.Count();
    EXPECT_GT(models, 0u);
    EXPECT_EQ(StreakTestCount(), 1u);
    // The model moves between the frame that starts the streak and the one that draws it. The
    // streak then adds a single entry to those of the models.
    MoveTo(p->model, {150, 0, 0});
    m.AvStreakRender(0.1f, &list);
    EXPECT_EQ(list.Count(), models + 1);
    m.AgentProjectileShutdown();
    m.AvStreakShutdown();
    m.AvSoundShutdown();
    EXPECT_EQ(AgentProjectileTestLiveCount(), 0u);
    EXPECT_EQ(StreakTestCount(), 0u);
    // The table is shared by all tests, so the registered calls are taken out again.
    AgentViewModulesReset();
}

TEST_F(AvProjTest, AnOrientationThatCannotBeComputedIsLoggedNotAsserted) {
    const struct {
        Vector3 velocity;
        float accel;
        size_t lines;
    } cases[] = {
        {{0, 0, 0}, 0.0f, 1},        // no direction: the default diagonal, logged
        {{kNaN, 0, 0}, 720.0f, 1},   // not a number: this frame keeps the last placement
        {{kInf, 1, 0}, 720.0f, 1},
        {{0, 0, 100}, 0.0f, 1},      // straight down: no upward side
    };
    for (auto& c : cases) {
        HvLogLines log;
        AgentProjectile* p = Launch({0, 0, 0}, {1000, 0, 0}, 1.0f);
        ASSERT_NE(p, nullptr);
        // Written into the record after a valid launch, because the launch itself refuses
        // positions that are not finite and such values could not get in that way.
        p->velocity = c.velocity;
        p->accel = c.accel;
        Frame(0.1f);
        // At least this many, since one frame may log the same failure more than once.
        EXPECT_GE(HvLogLines::Count(L"Projectile forward: ("), c.lines) << c.velocity.x << " " << c.velocity.z;
        // Retires the spoiled projectile, so that it does not log again during the next case.
        AgentProjectileShutdown();
    }
}

int s_probes = 0;
// Answers that the file is not ready, however often it is asked, and counts the questions.
int NotYet(FileId, HFile) {
    ++s_probes;
    return 0;
}

TEST_F(AvProjTest, AModelFileStillLoadingShowsNoProjectileUntilReady) {
    ModelPreloadSetReadyProbe(&NotYet);
    s_probes = 0;
    // A file of its own, since the fixture already holds its usual model in the cache.
    const std::wstring loading = Model(0xAA, AvEffectsModelText());
    // The file is asked for before the positions are looked at: a refused shot starts its load.
    EXPECT_EQ(AgentProjectileLaunch(loading.c_str(), {kNaN, 0, 0}, {500, 0, 0}, 1.0f), nullptr);
    // The probe was asked although the start position is not a number, which shows the order of
    // the two checks.
    EXPECT_GT(s_probes, 0);
    // With good positions the loading file is the only reason left to refuse.
    EXPECT_EQ(AgentProjectileLaunch(loading.c_str(), {0, 0, 0}, {500, 0, 0}, 1.0f), nullptr);
    EXPECT_EQ(AgentProjectileTestLiveCount(), 0u);
    EXPECT_EQ(AgentProjectileTestFreeCount(), 0u);
    ModelPreloadShutdown();
    // The probe outlives the test, so it is put back; otherwise later launches would find their
    // files not ready.
    ModelPreloadSetReadyProbe(nullptr);
}

} // namespace
