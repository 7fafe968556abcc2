// Location tags and labels: the icon's layers by world, icon type, completion bits, mode and
// highlight; the image table; the tag frame's children, pulse, clicks and rebuilding; the
// label's name, colour and the refusal of map ids beyond the table.
#include "tests/UiWorldMap/WorldMapFrameSupport.h"

#include "Engine/Controls/CtlText.h"
#include "Ui/WorldMap/GmMapCtlLocationTag.h"
#include "Ui/WorldMap/GmMapTest.h"

#include <string>
#include <vector>

using namespace worldmaptest;

namespace {

using L = GmMapTagLayer;
// The layer kinds 0, 1 and 2 carry this in place of an image index, while Img builds the kind that
// does name a row of the image table.
constexpr uint32_t N = kGmMapTagNoImage;
L Img(uint32_t i, uint32_t v = 0, uint32_t pulse = 0) { return L{kGmMapTagImage, i, v, pulse}; }

// Turns a layer list into text so that one string comparison covers the number of layers, their
// order and all four fields, and a failure prints both lists. An empty list gives an empty string,
// which is what the first-mode outpost expects.
std::string Describe(const Array<GmMapTagLayer>& layers) {
    std::string s;
    for (const GmMapTagLayer& l : layers)
        s += "{" + std::to_string(l.kind) + "," + std::to_string(l.image) + "," + std::to_string(l.variant) + "," +
             std::to_string(l.pulse) + "}";
    return s;
}

TEST(GmMapTagLayers, ChosenByWorldTypeBitsModeAndHighlight) {
    struct Case {
        const char* what;
        GmMapTagInputs in; // map, world, flags, type, mode, p, q, hover, state, allegiance, extra
        std::vector<L> layers;
    };
    // For missions in worlds 2, 4 and 5 the rank is 2 * p + q: p = 1, q = 0 is rank 2 and in world
    // 2 adds images 18 and 19 after the icon, while rank 0 adds a pulsing layer instead. World 0
    // treats the bits separately: q puts image 10 and p image 9 ahead of icon 7, and a clear p
    // brings the pulse even when q is set. Hover selects variant 1 of the icon, badge, emblem or
    // square, but leaves rank and pulse layers at variant 0.
    const Case cases[] = {
        {"world 2 mission, rank 0: pulses", {40, 2, 0, 5, 0, 0, 0, 0, 0, 4, 0}, {Img(16), Img(17, 0, 1)}},
        {"world 2 mission, rank 3: three rank images, no pulse",
         {40, 2, 0, 5, 0, 1, 1, 0, 0, 4, 0},
         {Img(16), Img(18), Img(19), Img(20)}},
        {"world 2 mission held by side 0: badge and emblem",
         {40, 2, 0, 6, 0, 1, 0, 1, 0, 0, 0},
         {Img(16, 1), L{0, N, 1, 0}, L{1, N, 1, 0}, Img(18), Img(19)}},
        {"world 2 mission, second mode, rank 3", {40, 2, 0, 5, 1, 1, 1, 0, 0, 4, 0}, {Img(52), Img(53), Img(54), Img(55)}},
        {"world 0 mission, set-0 bit", {40, 0, 0, 5, 0, 1, 0, 0, 0, 4, 0}, {Img(9), Img(7)}},
        {"world 0 mission, both bits", {40, 0, 0, 5, 0, 1, 1, 0, 0, 4, 0}, {Img(10), Img(9), Img(7)}},
        {"world 0 mission, second mode, both bits", {40, 0, 0, 5, 1, 1, 1, 0, 0, 4, 0}, {Img(53), Img(52), Img(55)}},
        {"world 0 mission not played: pulses", {40, 0, 0, 5, 0, 0, 1, 1, 0, 4, 0}, {Img(10), Img(7, 1), Img(8, 0, 1)}},
        {"highlighted town: the 16-cell sheet", {12, 0, 0, 1, 0, 0, 0, 0, 1, 4, 0}, {Img(1, 12)}},
        {"highlighted mission pulses on the sheet", {13, 0, 0, 5, 0, 0, 0, 0, 1, 4, 0}, {Img(1, 3), Img(2, 3, 1)}},
        {"highlighted port", {13, 0, 0x10000, 1, 0, 0, 0, 0, 1, 4, 0}, {Img(4)}},
        {"outpost, second mode, extra bit", {30, 3, 0, 2, 1, 0, 0, 0, 0, 4, 1}, {Img(49, 0)}},
        {"outpost, first mode: nothing", {30, 3, 0, 2, 0, 0, 0, 0, 0, 4, 1}, {}},
        {"redirected 374, highlighted", {374, 2, 0x8000000, 5, 0, 0, 0, 1, 1, 4, 0}, {Img(27), Img(28, 1)}},
        {"redirected other map: square", {375, 2, 0x8000000, 5, 0, 0, 0, 1, 0, 4, 0}, {L{2, N, 1, 0}}},
        {"world 4 mission rank 1", {50, 4, 0, 5, 0, 0, 1, 0, 0, 4, 0}, {Img(30), Img(31)}},
        {"world 5 mission rank 2, second mode", {50, 5, 0, 5, 1, 1, 0, 0, 0, 4, 0}, {Img(52), Img(53), Img(50)}},
        {"unknown world: square", {50, 7, 0, 5, 0, 0, 0, 0, 0, 4, 0}, {L{2, N, 0, 0}}},
        {"unknown type in world 2: square", {50, 2, 0, 3, 0, 0, 0, 1, 0, 4, 0}, {L{2, N, 1, 0}}},
    };
    for (const Case& c : cases) {
        Array<GmMapTagLayer> out;
        GmMapBuildTagLayers(c.in, &out);
        Array<GmMapTagLayer> want;
        for (const L& l : c.layers) want.Add(l);
        EXPECT_EQ(Describe(out), Describe(want)) << c.what;
    }
}

// Samples table rows of different shapes. A layer's variant picks a cell, so it must stay below
// the row's cell count: image 1 has 16 cells, which covers the variants 3 and 12 expected above,
// and image 49 has two. Row 1 fits 128 / 32 = 4 cells across its page, whereas a cell of row 49 is
// as wide as its page.
TEST(GmMapTagImages, RowsTakeTheirTemplatesShapes) {
    struct Case {
        uint32_t index, file, cells, cellW, cellH, pageW, hotX, hotY, insetL, insetT;
    };
    const Case cases[] = {
        {0, 55410, 2, 64, 64, 128, 30, 40, 8, 2},    {1, 79517, 16, 32, 32, 128, 16, 2, 2, 0},
        {8, 175141, 1, 128, 128, 128, 64, 64, 40, 27}, {49, 284001, 2, 256, 64, 256, 128, 56, 0, 0},
        {57, 329778, 2, 64, 64, 128, 32, 32, 12, 12},
    };
    for (const Case& c : cases) {
        const GmMapTagImage e = GmMapTagImageDef(c.index);
        EXPECT_EQ(e.file, c.file) << c.index;
        EXPECT_EQ(e.cells, c.cells) << c.index;
        EXPECT_EQ(e.cellSize[0], c.cellW) << c.index;
        EXPECT_EQ(e.cellSize[1], c.cellH) << c.index;
        EXPECT_EQ(e.page[0], c.pageW) << c.index;
        EXPECT_EQ(e.hotSpot[0], c.hotX) << c.index;
        EXPECT_EQ(e.hotSpot[1], c.hotY) << c.index;
        EXPECT_EQ(e.insets[0], c.insetL) << c.index;
        EXPECT_EQ(e.insets[1], c.insetT) << c.index;
    }
}

class GmMapTagFrame : public WorldMapFrameFixture {
protected:
    // Makes a label for a map and runs one frame. The map's row, bits and quest have to be set
    // before the call, because the tests look at the children as soon as it returns. The third
    // argument varies with the map, so labels 42 and 43 can exist side by side.
    FrameId Label(uint32_t map) {
        const FrameId f = Create(&GmMapLocationLabelProc, 256, 8 + map, intptr_t(map));
        FrameSetRect(f, FramePoint{200, 200}, FrameSize{120, 120});
        Step(0.016f);
        return f;
    }
    // Layer frames have consecutive child ids, so the count stops at the first id without a frame;
    // a gap would hide the layers after it.
    static uint32_t LayerCount(FrameId tag) {
        uint32_t n = 0;
        while (FrameGetChild(tag, kGmMapTagLayerChild + n)) ++n;
        return n;
    }
};

// Map 40 is a mission of world 2 with neither completion bit, so its tag starts with the steady
// image 16 and the pulsing image 17.
TEST_F(GmMapTagFrame, MissionTagPulsesBetweenItsTwoOpacities) {
    Map(40, 2, 5);
    const FrameId label = Label(40);
    const FrameId tag = FrameGetChild(label, 0);
    ASSERT_NE(tag, 0u);
    // One tag showing two images is enough to have the whole table loaded.
    EXPECT_EQ(GmMapTagImagesLoaded(), kGmMapTagImageCount);
    ASSERT_EQ(LayerCount(tag), 2u);
    const FrameId pulse = FrameGetChild(tag, kGmMapTagLayerChild + 1);
    EXPECT_FLOAT_EQ(FrameGetAlpha(pulse), 0.2f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(FrameGetChild(tag, kGmMapTagLayerChild)), 1.0f);
    // The extremes start inverted so that the first sample replaces both. The loop covers 120 *
    // 0.05 = 6 seconds.
    float low = 1.0f, high = 0.0f;
    for (int i = 0; i < 120; ++i) {
        Step(0.05f);
        low = std::min(low, FrameGetAlpha(pulse));
        high = std::max(high, FrameGetAlpha(pulse));
    }
    EXPECT_GE(low, 0.2f - 1e-4f);
    EXPECT_LE(high, 0.5f + 1e-4f);
    // The two bounds alone would also hold for an opacity stuck at 0.2; this shows that it really
    // climbs.
    EXPECT_GT(high, 0.45f);
    // Rank 3: the pulse stops and three rank images follow the mission's icon.
    SetBit(0, 40);
    SetBit(1, 40);
    GmMapLocationTag* t = GmMapLocationTagGet(tag);
    ASSERT_NE(t, nullptr);
    // The counter runs on over the tag's life, so the tests compare differences. Setting the bits
    // is followed by an explicit rebuild, which compares the new list with the old one by
    // position: 16, 17 becomes 16, 18, 19, 20, so positions 1 to 3 are applied.
    const uint32_t applied = t->applied;
    GmMapLocationTagRebuild(tag);
    EXPECT_EQ(LayerCount(tag), 4u);
    EXPECT_EQ(t->applied - applied, 3u); // layer 0 unchanged: only the other three applied
    // Position 1 held the pulsing layer before the rebuild. Its opacity must now stay the same for
    // two seconds, which fails if the old animation still drives it.
    const float a = FrameGetAlpha(FrameGetChild(tag, kGmMapTagLayerChild + 1));
    for (int i = 0; i < 40; ++i) Step(0.05f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(FrameGetChild(tag, kGmMapTagLayerChild + 1)), a);
    // Nothing changed: nothing applied.
    const uint32_t again = t->applied;
    GmMapLocationTagRebuild(tag);
    EXPECT_EQ(t->applied, again);
}

// Three presses go to the tag, and the notices are looked up under the label. The plain press
// gives the one open notice and the double press the one travel notice, without a second open. The
// last press still has doubleClick set but uses button 2, and adds neither.
TEST_F(GmMapTagFrame, PressesRaiseOpenAndDoublePressesTravelThroughTheLabel) {
    Map(41, 0, 1);
    const FrameId label = Label(41);
    const FrameId tag = FrameGetChild(label, 0);
    ASSERT_NE(tag, 0u);
    FrameMouseMsg m{};
    FrameMsgSend(tag, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&m), 0);
    m.doubleClick = 1;
    FrameMsgSend(tag, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&m), 0);
    m.button = 2;
    FrameMsgSend(tag, kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&m), 0);
    EXPECT_EQ(NoticesOf(kGmMapTagNotifyOpen, label).size(), 1u);
    EXPECT_EQ(NoticesOf(kGmMapTagNotifyTravel, label).size(), 1u);
    uint32_t map = 0;
    FrameSend(label, kGmMapTagCtlMap, reinterpret_cast<intptr_t>(&map), 0);
    EXPECT_EQ(map, 41u);
    // Cleared so that the label's answer cannot pass for the tag's.
    map = 0;
    FrameSend(tag, kGmMapTagCtlMap, reinterpret_cast<intptr_t>(&map), 0);
    EXPECT_EQ(map, 41u);
}

// A highlighted map stays clickable only if it is a port or a redirect: 46 has neither flag and
// lets the pointer through, while 47 and 48 keep it. Without the highlight, the plain map 44 takes
// it too.
TEST_F(GmMapTagFrame, HitTestLetsOutpostsAndHighlightedPlainMapsThrough) {
    struct Case {
        uint32_t map, type, flags, state;
        uint32_t hit;
    };
    const Case cases[] = {
        {44, 1, 0, 0, 1},
        {45, 2, 0, 0, 0},                  // outposts never take the pointer
        {46, 1, 0, 1, 0},                  // highlighted
        {47, 1, kGmMapFlagPort, 1, 1},     // highlighted port
        {48, 1, kGmMapFlagRedirect, 1, 1}, // highlighted redirect
    };
    for (const Case& c : cases) {
        Map(c.map, 0, c.type, c.flags);
        // The redirect leads to map 44, whose row the first case has set up, so that case has to
        // stay ahead of this one.
        if (c.flags & kGmMapFlagRedirect) Rows()[c.map].returnMap = 44;
        const FrameId tag = Create(&GmMapLocationTagProc, 768, 2, intptr_t(c.map));
        FrameSend(tag, kGmMapTagCtlState, c.state, 0);
        // The hit starts as 1 and the tag clears it to refuse the pointer. The record holds only
        // the address of this variable, which must therefore outlive the message.
        uint32_t hit = 1;
        FrameHitRecord record{1.0f, 1.0f, 10.0f, 10.0f, &hit};
        FrameMsgSend(tag, kFrameMsgClientHit, reinterpret_cast<intptr_t>(&record), 0);
        EXPECT_EQ(hit, c.hit) << c.map;
        // Each case creates its tag with the same arguments apart from the map, so the previous
        // one is removed first.
        FrameDestroy(tag);
    }
}

// In the second mode an outpost's second layer shows cell 0 of image 49 when the map's bit of the
// character's map bit set 4 (message 154) is set, cell 1 otherwise.
TEST_F(GmMapTagFrame, OutpostsSecondLayerFollowsMapBitSet4) {
    // The mode is set before any inputs are read, since in the first mode an outpost has no layers
    // at all.
    SetMode(true);
    const struct {
        uint32_t map;
        bool bit;
        uint32_t cell;
    } cases[] = {{30, false, 1}, {31, true, 0}};
    for (const auto& c : cases) {
        Map(c.map, 3, 2, 0, 100, 200, false);
        if (c.bit) SetBit(4, c.map);
        GmMapTagInputs in{};
        // Reading the inputs directly separates the two stages: a wrong bit shows up in extra, a
        // wrong choice of cell only in the layer list below. The sense is inverted, extra 1 giving
        // cell 0.
        ASSERT_TRUE(GmMapTagReadInputs(c.map, 0, 0, &in));
        EXPECT_EQ(in.extra, c.bit ? 1u : 0u) << c.map;
        const FrameId tag = Create(&GmMapLocationTagProc, 768, 1, intptr_t(c.map));
        Step(0.016f);
        const GmMapLocationTag* t = GmMapLocationTagGet(tag);
        ASSERT_NE(t, nullptr) << c.map;
        Array<GmMapTagLayer> want;
        want.Add(Img(49, c.cell));
        EXPECT_EQ(::Describe(t->layers), ::Describe(want)) << c.map;
    }
}

TEST_F(GmMapTagFrame, ActiveQuestsMapIsGreenAndBadIdsMakeNoTag) {
    Map(42, 0, 1);
    Map(43, 0, 1);
    SetQuestMap(42);
    const FrameId quest = Label(42), other = Label(43);
    // Asks the label's child 1, the name text, for its colour, which comes back through the
    // pointer. Child 0 is the tag.
    const auto colour = [](FrameId label) {
        uint32_t c = 1;
        FrameSend(FrameGetChild(label, 1), 71, 0, reinterpret_cast<intptr_t>(&c));
        return c;
    };
    ASSERT_NE(FrameGetChild(quest, 1), 0u);
    EXPECT_EQ(colour(quest), kGmMapLabelQuestColour);
    EXPECT_NE(colour(other), kGmMapLabelQuestColour);
    // Collapsing hides the name and highlights the icon.
    FrameSend(quest, kGmMapTagCtlState, 1, 0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(quest, 1)));
    EXPECT_EQ(GmMapLocationTagGet(FrameGetChild(quest, 0))->state, 1u);
    // Log lines accumulate, so the later checks count from this baseline.
    const size_t lines = HvLogLines::Count(L"is no map");
    // 882 lies beyond the map table. The label frame itself is still created but gets no children,
    // and the single new log line shows that it stops before making a tag, which would log the id
    // again.
    const FrameId bad = Label(877 + 5);
    EXPECT_EQ(FrameGetFirstChild(bad), 0u);
    EXPECT_EQ(HvLogLines::Count(L"is no map"), lines + 1);
    // A tag created without a label checks the id itself: it logs its own line and has no tag
    // record, so callers of GmMapLocationTagGet must expect null.
    const FrameId badTag = Create(&GmMapLocationTagProc, 768, 1, intptr_t(900));
    Step(0.016f);
    EXPECT_EQ(GmMapLocationTagGet(badTag), nullptr);
    EXPECT_EQ(HvLogLines::Count(L"is no map"), lines + 2);
}

} // namespace
