// The card selection's row: arc and camera, places and scrolling, fly-in, keys, clicks and
// selection with their notifications and sounds.
#include "Ui/UiCardSelect.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/UiTest.h"
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/UiNeighbours.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"
#include "UiArtHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <vector>

namespace {

struct Heard {
    uint32_t code, value, index;
    bool operator==(const Heard& o) const { return code == o.code && value == o.value && index == o.index; }
};
std::vector<Heard> g_heard;
std::vector<uint32_t> g_sounds;
uint32_t g_keepFlag = 0; // the host's answer to 7: clears the flag unless set

intptr_t HostProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n->code == 8) {
            g_heard.push_back({8, 0, uint32_t(n->wparam)});
        } else if (n->code == 6 || n->code == 7) {
            auto* r = reinterpret_cast<UiCardNotify*>(n->wparam);
            g_heard.push_back({n->code, r->value, r->index});
            if (n->code == 7 && !g_keepFlag) r->value = 0;
        }
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

uintptr_t Sound(const wchar_t* name, uint32_t) {
    g_sounds.push_back(FileIdFromName(name));
    return 1;
}

class UiCardRowTest : public UiArtHarness {
protected:
    // The card art is loaded only where a test draws it.
    bool WithArt() const override { return false; }
    void SetUp() override {
        UiArtHarness::SetUp();
        g_heard.clear();
        g_sounds.clear();
        g_keepFlag = 0;
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.SndPlay = &Sound;
        UiNeighboursSet(&t);
        host = Create(&HostProc);
        frame = FrameCreate(host, 0, 1, &FrameDefaultProc, 0, L"row");
    }
    void TearDown() override {
        UiNeighboursSet(nullptr);
        UiArtHarness::TearDown();
    }
    void Make(CUiCardRow& row, uint32_t places, uint32_t cards, uint32_t selectableMask = ~0u) {
        row.Init(frame, UiCardSelectCreate{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, places});
        row.Layout(1024, 768);
        for (uint32_t i = 0; i < cards; ++i) row.AddCard((selectableMask >> i) & 1);
    }
    FrameId host = 0, frame = 0;
};

} // namespace

TEST_F(UiCardRowTest, ArcAndCameraFromTheClientSize) {
    CUiCardRow row;
    row.Init(0, UiCardSelectCreate{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8});
    const struct { float w, h, height, arc, fov; } cases[] = {
        {1024, 768, 0.4f, 2.0f, 1.3089969f},
        {800, 100, 0.4f, 8.0f * 0.48f, 2.0f * std::atan(0.38366351f * 8.0f * 0.48f)},
    };
    for (const auto& c : cases) {
        row.Init(0, UiCardSelectCreate{0.4f, c.height, 0.0f, 1.0f, 1.0f, 8});
        row.Layout(c.w, c.h);
        EXPECT_NEAR(row.ArcWidth(), c.arc, 1e-5f) << c.w;
        EXPECT_NEAR(row.FieldOfView(), c.fov, 1e-5f) << c.w;
    }
    row.Init(0, UiCardSelectCreate{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8});
    row.Layout(1024, 768);
    ASSERT_EQ(row.ArcPointCount(), 7u);
    const float r = (0.4f + 2.0f) / 2.0f;
    EXPECT_NEAR(row.ArcPoint(0).x, -r, 1e-5f);
    EXPECT_NEAR(row.ArcPoint(6).x, r, 1e-5f);
    EXPECT_NEAR(row.ArcPoint(3).z, r, 1e-5f) << "the middle point at the far depth";
    // The spline passes through the arc's points.
    Vector3 p{}, t{};
    row.SplineAt(0.5f, &p, &t);
    EXPECT_NEAR(p.x, row.ArcPoint(3).x, 1e-5f);
    EXPECT_NEAR(p.z, row.ArcPoint(3).z, 1e-5f);
    EXPECT_GT(t.x, 0.0f);
    row.SplineAt(1.0f, &p, nullptr);
    EXPECT_NEAR(p.x, r, 1e-5f);
    // Two places: one point, no division by zero.
    row.Init(0, UiCardSelectCreate{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 2});
    ASSERT_EQ(row.ArcPointCount(), 1u);
    EXPECT_TRUE(std::isfinite(row.ArcPoint(0).x));
    row.SplineAt(0.5f, &p, &t);
    EXPECT_TRUE(std::isfinite(p.x));
}

TEST_F(UiCardRowTest, FewCardsNeverScrollAndManyClampAtTheEnds) {
    const struct { uint32_t places, cards; float mouse; bool scrolls; } cases[] = {
        {8, 0, -1.0f, false}, {8, 1, -1.0f, false}, {8, 6, -1.0f, false}, {8, 6, 1.0f, false},
        {5, 3, 1.0f, false},  {8, 12, -1.0f, true}, {8, 12, 1.0f, true},
    };
    for (const auto& c : cases) {
        CUiCardRow row;
        Make(row, c.places, c.cards);
        row.SetMouse(1, c.mouse);
        for (int i = 0; i < 200; ++i) row.Tick(0.05f);
        if (!c.scrolls) {
            EXPECT_EQ(row.Scroll(), 0.0f) << c.places << "/" << c.cards;
            continue;
        }
        const float t = ((c.cards - 1) / 2.0f - (c.places / 2.0f - 2.0f)) / (c.places - 1);
        EXPECT_NEAR(std::fabs(row.Scroll()), t, 1e-5f) << "clamped";
        EXPECT_EQ(row.Scroll() > 0.0f, c.mouse < 0.0f) << "the left edge scrolls the row right";
    }
    // Places of one card: the middle of the arc.
    CUiCardRow one;
    Make(one, 8, 1);
    EXPECT_NEAR(one.Place(0), 0.5f, 1e-6f);
    EXPECT_EQ(one.IsOnArc(0), 1u);
}

TEST_F(UiCardRowTest, CardsFlyInOneAfterAnotherWithinHalfASecond) {
    for (uint32_t n : {1u, 5u}) {
        CUiCardRow row;
        Make(row, 8, n);
        g_sounds.clear();
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<float> started(n, -1.0f);
            float clock = 0.0f;
            for (int f = 0; f < 60; ++f) {
                row.Tick(0.02f);
                clock += 0.02f;
                for (uint32_t i = 0; i < n; ++i)
                    if (started[i] < 0 && (row.Card(i).flags & kUiCardFlownIn)) started[i] = row.FlyInTime();
            }
            for (uint32_t i = 0; i < n; ++i) {
                ASSERT_GE(started[i], 0.0f) << n << " card " << i;
                EXPECT_LE(started[i], 0.5f + 0.021f);
                if (i) {
                    EXPECT_GT(started[i], started[i - 1]);
                }
                EXPECT_NEAR(row.Card(i).flyIn.current, 1.0f, 0.01f);
            }
            EXPECT_EQ(std::count(g_sounds.begin(), g_sounds.end(), uint32_t(kUiCardSoundFlyIn)), long(n));
            g_sounds.clear();
            row.RestartFlyIn();
            for (uint32_t i = 0; i < n; ++i) {
                EXPECT_EQ(row.Card(i).flags & kUiCardFlownIn, 0u);
                EXPECT_EQ(row.Card(i).flyIn.current, 0.0f);
            }
        }
    }
}

TEST_F(UiCardRowTest, KeysSkipCardsThatAreNotSelectableAndWrap) {
    CUiCardRow row;
    Make(row, 8, 5, 0b01010); // cards 1 and 3 selectable
    const struct { uint32_t key; int32_t selected; } steps[] = {
        {30, 1}, {31, 3}, {30, 1}, {28, 3}, {29, 1}, {29, 3}, {5, 3},
    };
    for (const auto& s : steps) {
        row.KeyDown(s.key);
        EXPECT_EQ(row.Selected(), s.selected) << s.key;
    }
    CUiCardRow previous;
    Make(previous, 8, 5, 0b01010);
    previous.KeyDown(28);
    EXPECT_EQ(previous.Selected(), 3) << "backwards from none starts at the last";
    CUiCardRow none;
    Make(none, 8, 4, 0);
    g_sounds.clear();
    g_heard.clear();
    for (uint32_t k = 28; k <= 31; ++k) none.KeyDown(k);
    EXPECT_EQ(none.Selected(), -1);
    EXPECT_TRUE(g_sounds.empty());
    EXPECT_TRUE(g_heard.empty());
    CUiCardRow empty;
    Make(empty, 8, 0);
    empty.KeyDown(30);
    EXPECT_EQ(empty.Selected(), -1);
}

TEST_F(UiCardRowTest, SelectionNotifiesPlaysAndMarks) {
    CUiCardRow row;
    Make(row, 8, 4, 0b1011); // card 2 not selectable
    g_heard.clear();
    g_sounds.clear();
    row.Click(2, 1);
    EXPECT_EQ(row.Selected(), -1) << "a card that is not selectable is not selected";
    row.Click(1, 1);
    EXPECT_EQ(row.Selected(), 1);
    const std::vector<Heard> want = {{8, 0, 2}, {7, 1, 1}};
    EXPECT_EQ(g_heard, want);
    EXPECT_EQ(g_sounds, std::vector<uint32_t>{kUiCardSoundSelect});
    EXPECT_TRUE(row.Card(1).flags & kUiCardSelected) << "the host cleared the flag: marks follow";
    g_keepFlag = 1;
    row.Click(3, 1);
    EXPECT_EQ(row.Selected(), 3);
    EXPECT_TRUE(row.Card(1).flags & kUiCardSelected) << "a flag left set keeps the marks";
    EXPECT_FALSE(row.Card(3).flags & kUiCardSelected);
    g_keepFlag = 0;
    // Disabling the selected card moves the selection to the next selectable one (wrapping).
    row.Disable(3);
    EXPECT_EQ(row.Selected(), 0);
    EXPECT_TRUE(row.Card(0).flags & kUiCardSelected);
    row.Disable(0);
    EXPECT_EQ(row.Selected(), 1);
    row.Disable(1);
    EXPECT_EQ(row.Selected(), -1) << "no card left to select";
    row.Enable(2);
    row.KeyDown(31);
    EXPECT_EQ(row.Selected(), 2);
}

TEST_F(UiCardRowTest, HoveringNotifiesAndSoundsAfterTheFirstFrames) {
    CUiCardRow row;
    Make(row, 8, 3);
    row.SetMouse(1, 0.0f);
    g_sounds.clear();
    row.SetHit(0, 1); // frame counter 0: no sound
    row.Tick(0.02f);
    row.Tick(0.02f);
    row.SetHit(0, 0);
    row.SetHit(1, 0); // unchanged: nothing
    row.SetMouse(0, 0.0f);
    row.SetHit(2, 1); // the mouse is not over the control
    const std::vector<Heard> want = {{6, 1, 0}, {6, 0, 0}};
    EXPECT_EQ(g_heard, want);
    EXPECT_EQ(g_sounds, std::vector<uint32_t>{kUiCardSoundHover});
}

TEST_F(UiCardRowTest, SelectionScrollsIntoView) {
    CUiCardRow row;
    Make(row, 8, 12);
    row.MarkSelected(11);
    for (int i = 0; i < 100; ++i) row.Tick(0.05f);
    EXPECT_TRUE(row.IsOnArc(11));
    EXPECT_LE(row.Place(11), 0.9f + 1e-4f);
    row.MarkSelected(0);
    for (int i = 0; i < 100; ++i) row.Tick(0.05f);
    EXPECT_TRUE(row.IsOnArc(0));
    EXPECT_GE(row.Place(0), 0.0f);
}

HV_CHILD_CASE(UiCardRowFewPlaces) {
    CUiCardRow row;
    row.Init(0, UiCardSelectCreate{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 1});
}
HV_CHILD_CASE(UiCardRowIndexOutOfRange) {
    CUiCardRow row;
    row.Init(0, UiCardSelectCreate{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 4});
    row.Disable(0);
}
HV_CHILD_CASE(UiCardRowSplineOutside) {
    CUiCardRow row;
    row.Init(0, UiCardSelectCreate{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 4});
    row.SplineAt(1.5f, nullptr, nullptr);
}

TEST(UiCardRowMisuse, Asserted) {
    HvExpectAsserts({{"UiCardRowFewPlaces", "UiCardSelect", 100},
                     {"UiCardRowIndexOutOfRange", "UiCardSelect", 111},
                     {"UiCardRowSplineOutside", "UiCardSelect", 120}});
}

TEST(UiCardRayHit, CardRectangleFacingAlongTheArc) {
    const Vector3 o{0.0f, 0.0f, -1.3032253f};
    const struct { Vector3 dir, point, tangent; float scale; uint32_t hit; } cases[] = {
        {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, 1.0f, 1},       // straight ahead, facing the camera
        {{0.3f, 0, 1}, {0, 0, 1}, {1, 0, 0}, 1.0f, 0},    // beside it (x 0.69 > 0.2)
        {{0.3f, 0, 1}, {0, 0, 1}, {1, 0, 0}, 4.0f, 1},    // a bigger card is hit there
        {{0, 0.1f, 1}, {0, 0, 1}, {1, 0, 0}, 1.0f, 1},    // y 0.23 within a 0.6 high card
        {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, 1.0f, 0},      // behind the camera
        {{1, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0f, 0},       // parallel to the card
        {{-1.2f, 0, 1.3032253f}, {-1.2f, 0, 0}, {0, 0, 1}, 1.0f, 1}, // the arc's end, seen edge-on
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiCardRayHit(o, c.dir, c.point, c.tangent, 0.4f, 0.6f, c.scale), c.hit)
            << c.dir.x << "," << c.dir.y << "," << c.dir.z << " scale " << c.scale;
}

namespace {

class UiCardSelectWindowTest : public UiCardRowTest {
protected:
    void SetUp() override {
        UiCardRowTest::SetUp();
        FrameSetRect(host, FramePoint{0, 0}, FrameSize{1024, 768});
        cards = CreateAt(&UiCardSelectProc, FrameRect{112, 84, 912, 684}, 0, 2, intptr_t(&record), L"cards", host);
        ASSERT_NE(cards, 0u);
    }
    void Add(uint32_t selectable, HGrTexture picture = HGrTexture::None) {
        UiCardAddRecord rec{selectable, picture, 0.0f, 0.0f, 1.0f, 1.0f};
        FrameSend(cards, 70, intptr_t(&rec), 0);
    }
    int32_t Selected() { return int32_t(FrameSend(cards, 74, 0, 0)); }
    UiCardSelectCreate record{0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};
    FrameId cards = 0;
};

} // namespace

TEST_F(UiCardSelectWindowTest, ControlMessagesDriveTheRow) {
    EXPECT_NE(FrameGetStyle(cards) & kFrameStyleClip, 0u) << "message 4 adds the style bit";
    for (uint32_t s : {1u, 0u, 1u}) Add(s);
    EXPECT_EQ(Selected(), -1);
    Advance(1.0f);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(FrameSend(cards, 75, i, 0), 1) << i;
    FrameSend(cards, 77, 2, 0);
    EXPECT_EQ(Selected(), 2);
    FrameSend(cards, 77, uint32_t(-1), 0); // index -1: no card selected
    EXPECT_EQ(Selected(), -1);
    FrameSend(cards, 77, 2, 0);
    g_heard.clear();
    FrameSend(cards, 72, 2, 0); // disabling the selected card moves the selection on (wrapping)
    EXPECT_EQ(Selected(), 0);
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard.back(), (Heard{7, 0, 0}));
    FrameSend(cards, 73, 2, 0);
    // 76: every card flies in again, one after another, within half a second.
    g_sounds.clear();
    FrameSend(cards, 76, 0, 0);
    Advance(0.6f);
    EXPECT_EQ(std::count(g_sounds.begin(), g_sounds.end(), uint32_t(kUiCardSoundFlyIn)), 3);
    FrameSend(cards, 71, 0, 0);
    EXPECT_EQ(Selected(), -1);
    Advance(0.1f);
}

TEST_F(UiCardSelectWindowTest, KeysSelectTheNextSelectableCard) {
    for (uint32_t s : {1u, 0u, 1u}) Add(s);
    Advance(1.0f);
    FrameSetFocus(cards);
    const struct { uint32_t key; int32_t selected; } steps[] = {{30, 0}, {31, 2}, {30, 0}, {28, 2}, {29, 0}};
    for (const auto& s : steps) {
        g_sounds.clear();
        PressKey(s.key);
        EXPECT_EQ(Selected(), s.selected) << s.key;
        EXPECT_NE(std::find(g_sounds.begin(), g_sounds.end(), uint32_t(kUiCardSoundSelect)), g_sounds.end());
    }
    EXPECT_EQ(g_heard.back(), (Heard{7, 0, 0})) << "keys select with flag 0";
}

TEST_F(UiCardSelectWindowTest, ClickOnTheMiddleCard) {
    const struct { uint32_t selectable; Heard heard; int32_t selected; } cases[] = {
        {1, {7, 0, 1}, 1},
        {0, {8, 0, 1}, -1},
    };
    for (const auto& c : cases) {
        FrameSend(cards, 71, 0, 0);
        for (uint32_t s : {1u, c.selectable, 1u}) Add(s);
        Advance(1.0f);
        g_heard.clear();
        ClickOn(cards);
        EXPECT_EQ(Selected(), c.selected) << c.selectable;
        ASSERT_FALSE(g_heard.empty()) << c.selectable;
        EXPECT_EQ(g_heard.back(), c.heard) << c.selectable;
    }
}

TEST_F(UiCardSelectWindowTest, HoverRaisesSixAndNamesAreRequested) {
    for (uint32_t s : {1u, 1u, 1u}) Add(s);
    Advance(1.0f);
    g_heard.clear();
    HoverOn(cards);
    Advance(0.1f);
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard.front(), (Heard{6, 1, 1}));
    // A picture texture: the control keeps its own reference until the cards are removed.
    HGrTexture tex = GrTextureCreate(ImgFormat::Argb8888, ImgSize{4, 4}, 0, 0);
    ASSERT_NE(tex, HGrTexture::None);
    Add(1, tex);
    UiCardAddRecord part{1, tex, 0.25f, 0.0f, 0.5f, 1.0f}; // a part of the picture
    FrameSend(cards, 70, intptr_t(&part), 0);
    GrTextureClose(tex);
    // A name that is not a coded text (as a server could send) is logged and refused; a coded
    // one is asked for.
    UiCardNameRecord bad{3, 1, 0, L"Fennick"};
    FrameSend(cards, 79, intptr_t(&bad), 0);
    EXPECT_EQ(LogCount(L"not a valid coded text"), 1u);
    UiCardNameRecord good{3, 1, 0, TextEncode(1)};
    FrameSend(cards, 79, intptr_t(&good), 0);
    PumpTexts();
    // The pictures are placed and drawn each frame; 78 swaps a card's picture material.
    const Color32 red = 0xFFFF0000u;
    HGrMaterial other = GrMaterialCreateSolid(&red, 0x3E0, 0);
    UiCardMaterialRecord swap{3, other};
    FrameSend(cards, 78, intptr_t(&swap), 0);
    GrMaterialClose(other);
    FrameSend(cards, 76, 0, 0);
    Advance(1.0f);
    EXPECT_EQ(LogCount(L"Bad transform"), 0u) << "the cards' placements are plain rotations";
    FrameSend(cards, 71, 0, 0);
    Advance(0.1f);
}

// The mouse ray finds the card where the camera shows it: a card off the middle is hovered
// when the pointer rests on its projected centre (a horizontal field of view, the camera
// 1.3032253 in front of the arc's origin).
TEST_F(UiCardSelectWindowTest, TheMouseRayFindsACardOffTheMiddle) {
    for (uint32_t s : {1u, 1u, 1u}) Add(s);
    Advance(1.0f);
    const FrameRect r = FrameGetFrameRect(cards);
    CUiCardRow row; // the same row, to find where each card stands
    row.Init(0, record);
    row.Layout(r.x2 - r.x1, r.y2 - r.y1);
    for (uint32_t i = 0; i < 3; ++i) row.AddCard(1);
    for (uint32_t card : {0u, 2u}) {
        Vector3 point, tangent;
        row.SplineAt(row.Place(card), &point, &tangent);
        const float nx = point.x / (point.z + 1.3032253f) / std::tan(row.FieldOfView() / 2.0f);
        ASSERT_GT(std::fabs(nx), 0.2f) << "off the middle";
        g_heard.clear();
        MoveTo(r.x1 + (nx + 1.0f) / 2.0f * (r.x2 - r.x1), (r.y1 + r.y2) / 2.0f);
        Advance(0.1f);
        const bool heard = std::find(g_heard.begin(), g_heard.end(), Heard{6, 1, card}) != g_heard.end();
        EXPECT_TRUE(heard) << "card " << card << " at " << nx;
    }
}

TEST(UiCardGlow, TexelsFadeFromTheCentre) {
    const struct { uint32_t i, j, texel; } cases[] = {
        {16, 16, 0xFFC8C8C8u}, // the centre: 200
        {0, 16, 0xFF000000u},  // the edge: distance 1
        {0, 0, 0xFF000000u},   // the corner: beyond 1
        {16, 24, 0xFF323232u}, // half way: (1 - 0.5)^2 x 200 = 50
        {24, 16, 0xFF323232u},
    };
    for (const auto& c : cases) EXPECT_EQ(UiCardGlowTexel(c.i, c.j), c.texel) << c.i << "," << c.j;
}

TEST_F(UiCardSelectWindowTest, SharedArtIsCountedOverTheControls) {
    EXPECT_EQ(UiCardSharedArtUsers(), 0u) << "no card yet";
    Add(1);
    Add(1);
    EXPECT_EQ(UiCardSharedArtUsers(), 1u);
    FrameId second = CreateAt(&UiCardSelectProc, FrameRect{0, 0, 200, 100}, 0, 3, intptr_t(&record), L"more", host);
    UiCardAddRecord rec{1, HGrTexture::None, 0.0f, 0.0f, 1.0f, 1.0f};
    FrameSend(second, 70, intptr_t(&rec), 0);
    EXPECT_EQ(UiCardSharedArtUsers(), 2u);
    FrameDestroy(second);
    Advance(0.1f);
    EXPECT_EQ(UiCardSharedArtUsers(), 1u);
    FrameDestroy(cards);
    Advance(0.1f);
    EXPECT_EQ(UiCardSharedArtUsers(), 0u);
}

TEST(UiCardFrameMesh, ABevelledCardAboutZeroPointThreeNineSquare) {
    uint32_t nv = 0, ni = 0;
    const UiCardFrameVertex* v = nullptr;
    const uint16_t* idx = nullptr;
    UiCardFrameMesh(&nv, &v, &ni, &idx);
    ASSERT_GT(nv, 0u);
    ASSERT_EQ(ni % 3, 0u);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    float frontHalf = 0.0f;
    for (uint32_t i = 0; i < nv; ++i) {
        const float p[3] = {v[i].x, v[i].y, v[i].z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
        EXPECT_EQ(v[i].group, 0u) << "one group: the renderer reads the word as the group number";
        EXPECT_NEAR(v[i].nx * v[i].nx + v[i].ny * v[i].ny + v[i].nz * v[i].nz, 1.0f, 1e-4f) << i;
        EXPECT_GE(v[i].u, 0.0f);
        EXPECT_LE(v[i].u, 1.0f);
        if (v[i].nz == -1.0f) frontHalf = std::max(frontHalf, std::fabs(v[i].x));
    }
    for (uint32_t i = 0; i < ni; ++i) EXPECT_LT(idx[i], nv) << i;
    EXPECT_NEAR(hi[0] - lo[0], kUiCardFrameSize, 1e-5f);
    EXPECT_NEAR(hi[1] - lo[1], kUiCardFrameSize, 1e-5f);
    EXPECT_NEAR(lo[2], 0.0f, 1e-6f) << "the front face at depth 0, nearest the camera";
    EXPECT_GT(hi[2], 0.0f) << "the bevel runs back";
    EXPECT_GT(frontHalf, 0.0f);
    EXPECT_LT(frontHalf, kUiCardFrameSize / 2.0f) << "the front face lies inside the outer edge";
}

// What the custom pass draws, read from the recording back end: the model ids of one frame.
namespace {

std::vector<uint32_t> DrawnIds() {
    std::vector<uint32_t> ids;
    for (const auto& batch : FrDrawBatches()) ids.insert(ids.end(), batch.begin(), batch.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::vector<uint32_t> Minus(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

} // namespace

TEST_F(UiCardSelectWindowTest, ShownCardsDrawFrameBorderNameAndTheSelectedOneAHighlight) {
    for (uint32_t s : {1u, 1u, 1u}) Add(s);
    Advance(1.0f);
    auto frame = [&] {
        DxStubLogClear();
        Step(0.016f);
        return DrawnIds();
    };
    const std::vector<uint32_t> plain = frame();
    // Without pictures each card still draws its frame mesh and its four border parts.
    EXPECT_EQ(plain.size(), 3u * 5u);
    // The selected card adds one model: its highlight.
    FrameSend(cards, 77, 1, 0);
    const std::vector<uint32_t> selected = frame();
    EXPECT_EQ(Minus(selected, plain).size(), 1u);
    EXPECT_TRUE(Minus(plain, selected).empty());
    // A name draws once the frame decoded it: one line, one text model.
    UiCardNameRecord name{1, 0, 0, TextEncode(3)};
    FrameSend(cards, 79, intptr_t(&name), 0);
    PumpTexts();
    const std::vector<uint32_t> named = frame();
    const std::vector<uint32_t> nameModels = Minus(named, selected);
    EXPECT_EQ(nameModels.size(), 1u);
    // A card that is no longer selectable still shows its name (in grey: see the drawn case).
    FrameSend(cards, 72, 1, 0);
    EXPECT_EQ(frame().size(), named.size());
    // The cards' models go with 71; nothing is drawn then.
    FrameSend(cards, 71, 0, 0);
    EXPECT_TRUE(frame().empty());
}

// With the vertical flag the name stands one character under the other, but only in
// language 7; elsewhere it stays one line.
class UiCardSelectVerticalTest : public UiCardSelectWindowTest {
protected:
    void TearDown() override {
        TextSetLanguage(0);
        UiCardSelectWindowTest::TearDown();
    }
};

TEST_F(UiCardSelectVerticalTest, VerticalNamesInLanguageSeven) {
    LoadStrings("language 7\n3 Torvelin\n");
    const struct { uint32_t language, flags; size_t lines; } cases[] = {
        {0, 1, 1}, // vertical flag, another language: one line
        {7, 0, 1}, // language 7 without the flag: one line
        {7, 1, 8}, // both: a line per character
    };
    for (const auto& c : cases) {
        TextSetLanguage(c.language);
        FrameSend(cards, 71, 0, 0);
        Add(1);
        Advance(1.0f);
        DxStubLogClear();
        Step(0.016f);
        const std::vector<uint32_t> bare = DrawnIds();
        UiCardNameRecord name{0, c.flags, 0, TextEncode(3)};
        FrameSend(cards, 79, intptr_t(&name), 0);
        PumpTexts();
        DxStubLogClear();
        Step(0.016f);
        EXPECT_EQ(Minus(DrawnIds(), bare).size(), c.lines) << c.language << " " << c.flags;
    }
}

// The same control drawn by the Direct3D 9 back end: a card with a plain red picture shows in
// the middle of the control once it has flown in; the corners stay clear.
namespace {

constexpr uint32_t kDrawnW = 1024, kDrawnH = 768;

class UiCardSelectDrawnTest : public Dx9StackWindow<UiCardSelectWindowTest, kDrawnW, kDrawnH> {
protected:
    std::vector<uint32_t> Shot() { return Dx9FrameCapture(device, kDrawnW, kDrawnH); }
};

} // namespace

TEST_F(UiCardSelectDrawnTest, APictureShowsInTheMiddle) {
    const ImgSize size{8, 8};
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    ASSERT_NE(image, nullptr);
    auto* texels = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    for (uint32_t i = 0; i < 64; ++i) texels[i] = 0xFFFF0000u;
    HGrTexture red = GrTextureCreateFromImage(image, ImgFormat::Argb8888, size, 1, 48);
    GrImageFree(image);
    ASSERT_NE(red, HGrTexture::None);
    Add(1, red);
    GrTextureClose(red);
    Advance(1.0f);
    const std::vector<uint32_t> px = Shot();
    const uint32_t middle = px[(kDrawnH / 2) * kDrawnW + kDrawnW / 2];
    EXPECT_GT((middle >> 16) & 0xFF, 0x80u) << std::hex << middle;
    EXPECT_LT(middle & 0xFF, 0x40u) << std::hex << middle;
    const uint32_t corner = px[10 * kDrawnW + 10];
    EXPECT_LT((corner >> 16) & 0xFF, 0x40u) << std::hex << corner;
}

// The name in the card's text rectangle, white while the card is selectable and grey
// (0xFFA0A0A0) once it is not; a black picture behind it keeps the rest of the card dark.
TEST_F(UiCardSelectDrawnTest, TheNameIsWhiteOrGrey) {
    const ImgSize size{8, 8};
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    ASSERT_NE(image, nullptr);
    auto* texels = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    for (uint32_t i = 0; i < 64; ++i) texels[i] = 0xFF000000u;
    HGrTexture black = GrTextureCreateFromImage(image, ImgFormat::Argb8888, size, 1, 48);
    GrImageFree(image);
    ASSERT_NE(black, HGrTexture::None);
    Add(1, black);
    GrTextureClose(black);
    UiCardNameRecord name{0, 0, 0, TextEncode(3)};
    FrameSend(cards, 79, intptr_t(&name), 0);
    PumpTexts();
    Advance(1.0f);
    // The brightest channel values within the card (the middle of the screen).
    auto brightest = [&](const std::vector<uint32_t>& px, uint32_t shift) {
        uint32_t best = 0;
        for (uint32_t y = kDrawnH / 2 - 60; y < kDrawnH / 2 + 60; ++y)
            for (uint32_t x = kDrawnW / 2 - 60; x < kDrawnW / 2 + 60; ++x)
                best = std::max(best, (px[y * kDrawnW + x] >> shift) & 0xFF);
        return best;
    };
    const struct { uint32_t disable, low, high; } cases[] = {{0, 0xF0, 0xFF}, {1, 0x90, 0xB0}};
    for (const auto& c : cases) {
        if (c.disable) FrameSend(cards, 72, 0, 0);
        const std::vector<uint32_t> px = Shot();
        for (uint32_t shift : {0u, 8u, 16u}) {
            const uint32_t b = brightest(px, shift);
            EXPECT_GE(b, c.low) << "disabled " << c.disable << " shift " << shift;
            EXPECT_LE(b, c.high) << "disabled " << c.disable << " shift " << shift;
        }
    }
}

// With the card art: the border band shows around the card, and the selected card has the glow
// around it that an unselected card lacks.
class UiCardSelectDrawnArtTest : public UiCardSelectDrawnTest {
protected:
    bool WithArt() const override { return true; }
};

TEST_F(UiCardSelectDrawnArtTest, BorderAroundTheCardAndGlowAroundTheSelectedOne) {
    const ImgSize size{8, 8};
    ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
    ASSERT_NE(image, nullptr);
    auto* texels = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
    for (uint32_t i = 0; i < 64; ++i) texels[i] = 0xFF000000u;
    HGrTexture black = GrTextureCreateFromImage(image, ImgFormat::Argb8888, size, 1, 48);
    GrImageFree(image);
    ASSERT_NE(black, HGrTexture::None);
    Add(1, black);
    GrTextureClose(black);
    Advance(1.0f);
    // One card in the middle of the arc, 2.5 units from the camera: about 208 pixels a unit,
    // the card 0.4 wide (0.48 when selected), the border 0.023 beyond it, the glow 0.2 beyond.
    auto brightest = [&](const std::vector<uint32_t>& px, uint32_t from, uint32_t to) {
        uint32_t best = 0;
        for (uint32_t x = kDrawnW / 2 + from; x < kDrawnW / 2 + to; ++x)
            for (uint32_t shift : {0u, 8u, 16u}) best = std::max(best, (px[(kDrawnH / 2) * kDrawnW + x] >> shift) & 0xFF);
        return best;
    };
    const std::vector<uint32_t> plain = Shot();
    EXPECT_GT(brightest(plain, 42, 47), 0x40u) << "the border band";
    EXPECT_LT(brightest(plain, 60, 70), 0x08u) << "nothing beyond the border";
    FrameSend(cards, 77, 0, 0);
    Advance(1.0f);
    const std::vector<uint32_t> selected = Shot();
    EXPECT_GT(brightest(selected, 60, 70), 0x10u) << "the glow of the selected card";
}
