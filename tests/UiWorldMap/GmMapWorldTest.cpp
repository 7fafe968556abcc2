// The world map frame and the location information panel: the camera's visible rectangle and
// conversions, travel requests through the "Game" frame's broadcasts with the close 0.5 s
// later, refused requests, quest markers, observer mode, and the panel's forms, texts and
// travel record.
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrTest.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "tests/UiWorldMap/WorldMapFrameSupport.h"

#include "Core/PrApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/WorldMap/GmMapCtlLocationTag.h"
#include "Ui/WorldMap/GmMapInfo.h"
#include "Ui/WorldMap/GmMapTest.h"
#include "Ui/WorldMap/GmMapWorld.h"

#include <cmath>
#include <cwchar>
#include <string>

using namespace worldmaptest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiworldmap_gm_map_world_test {

namespace {

TEST(GmMapWorldCamera, VisibleRectBlendsTheWorldAndTheMapView) {
    CMapWorldCamera c;
    c.bounds = GmMapArea{0, 0, 6000, 3000};
    c.SetExtent({800.0f, 600.0f});
    c.SetTarget({1000.0f, 1000.0f}, true);
    struct Case {
        float blend;
        Rect visible;
    };
    // Blend 0: the world's height fills the frame (g = 3000 / 600 = 5); blend 1: one unit per
    // frame unit around the target.
    const Case cases[] = {{0.0f, {1000.0f, 0.0f, 5000.0f, 3000.0f}},
                          {1.0f, {600.0f, 700.0f, 1400.0f, 1300.0f}},
                          {0.5f, {2000.0f - 1200.0f, 1250.0f - 900.0f, 2000.0f + 1200.0f, 1250.0f + 900.0f}}};
    for (const Case& k : cases) {
        c.SetBlend(k.blend);
        const Rect r = c.VisibleRect();
        EXPECT_FLOAT_EQ(r.left, k.visible.left) << k.blend;
        EXPECT_FLOAT_EQ(r.top, k.visible.top) << k.blend;
        EXPECT_FLOAT_EQ(r.right, k.visible.right) << k.blend;
        EXPECT_FLOAT_EQ(r.bottom, k.visible.bottom) << k.blend;
    }
    // Targets stay inside the bounds by half the extent; a span narrower than the extent keeps
    // its middle.
    c.SetTarget({-50.0f, 2990.0f}, true);
    EXPECT_EQ(c.current.x, 400.0f);
    EXPECT_EQ(c.current.y, 2700.0f);
    CMapWorldCamera narrow;
    narrow.bounds = GmMapArea{100, 100, 500, 300};
    narrow.SetExtent({800.0f, 600.0f});
    narrow.SetTarget({120.0f, 120.0f}, false);
    EXPECT_EQ(narrow.target.x, 300.0f);
    EXPECT_EQ(narrow.target.y, 200.0f);
    // Not immediate: the centre eases toward the target and the cache goes stale meanwhile.
    c.SetTarget({2000.0f, 1000.0f}, false);
    c.VisibleRect();
    EXPECT_FALSE(c.Step(0.1f));
    EXPECT_GT(c.current.x, 400.0f);
    EXPECT_LT(c.current.x, 2000.0f);
}

// The frame over world 2 with the current map one of the table's world-2 maps.
class GmMapWorldFrame : public WorldMapFrameFixture {
protected:
    void SetUp() override {
        WorldMapFrameFixture::SetUp();
        for (uint32_t m = 0; m < kConstMissionCount && current == kGmMapNone; ++m) {
            const ConstMissionRow* r = ConstMissionGet(m);
            if (r->group == 2 && r->markX && r->markY && r->rect1[2] > r->rect1[0] && r->rect1[3] > r->rect1[1] &&
                r->rect1[1] < 4608)
                current = m;
        }
        ASSERT_NE(current, kGmMapNone);
        ms->mapId = current;
    }
    FrameId Open() {
        frame = CreateAt(&MapWorldProc, FrameRect{0, 0, 1024, 768}, 0xA0, 133, 2);
        Step(0.016f);
        world = MapWorldGet(frame);
        return frame;
    }
    // A tag's notification, as its label raises it.
    void TagNotice(uint32_t map, uint32_t code) {
        FrameNotifyRecord n{FrameGetChild(frame, 8 + map), 8 + map, code, 0, 0, 0};
        FrameMsgSend(frame, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&n), 0);
    }
    uint32_t current = kGmMapNone;
    FrameId frame = 0;
    CMapWorld* world = nullptr;
};

TEST_F(GmMapWorldFrame, TravelBroadcastsThenClosesHalfASecondLater) {
    Map(600, 2, 5, 0, 1200, 900);
    Open();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(FrameGetState(frame) & kFrameStateHideWithUi, 0u) << "the map stays drawn with the interface hidden";
    EXPECT_NE(FrameGetChild(frame, 8 + 600), 0u);
    TagNotice(600, kGmMapTagNotifyTravel);
    ASSERT_EQ(Travels().size(), 1u);
    EXPECT_EQ(Travels()[0].code, kUiMsgTravelDistrict);
    EXPECT_EQ(Travels()[0].choice.map, 600u);
    EXPECT_EQ(Travels()[0].choice.district, 0);
    // No second request while the close is pending.
    TagNotice(600, kGmMapTagNotifyTravel);
    EXPECT_EQ(Travels().size(), 1u);
    Advance(0.45f);
    EXPECT_TRUE(NoticesOf(6, frame).empty());
    Advance(0.1f);
    EXPECT_EQ(NoticesOf(6, frame).size(), 1u);
}

TEST_F(GmMapWorldFrame, RefusedTravelSendsNothingAndStartsNoTimer) {
    Map(601, 2, 5, kGmMapFlagPort, 1300, 900);    // a port map: no request to the map itself
    Map(602, 2, 2, 0, 1400, 900);                 // an outpost: no travel bit
    Map(603, 2, 5, kGmMapFlagRedirect, 1500, 900); // redirected to no map: itself
    Rows()[603].returnMap = 877;
    Map(604, 2, 4, 0, 1600, 900); // a guild hall
    Open();
    ASSERT_NE(world, nullptr);
    TagNotice(601, kGmMapTagNotifyTravel);
    TagNotice(602, kGmMapTagNotifyTravel);
    TagNotice(602, kGmMapTagNotifyOpen);
    EXPECT_TRUE(Travels().empty());
    EXPECT_EQ(FrameGetChild(frame, kMapWorldChildInfo), 0u);
    Advance(0.6f);
    EXPECT_TRUE(NoticesOf(6, frame).empty());
    EXPECT_EQ(world->closePending, 0u);
    // The redirect to no map is logged and the map itself travelled to.
    const size_t lines = HvLogLines::Count(L"which is no map");
    EXPECT_TRUE(world->RequestTravel(603, 1, 2, 0));
    EXPECT_GE(HvLogLines::Count(L"which is no map"), lines + 1);
    ASSERT_EQ(Travels().size(), 1u);
    EXPECT_EQ(Travels()[0].choice.map, 603u);
    EXPECT_EQ(Travels()[0].choice.territory, 1);
    EXPECT_EQ(Travels()[0].choice.language, 2u);
    // A guild hall goes by the own guild's id.
    world->closePending = 0;
    for (uint8_t i = 0; i < 16; ++i) gu->ownId.bytes[i] = i;
    EXPECT_TRUE(world->RequestTravel(604, 0, 0, 0));
    ASSERT_EQ(Travels().size(), 2u);
    EXPECT_EQ(Travels()[1].code, kUiMsgTravelTarget);
    EXPECT_EQ(Travels()[1].guild[2], 0x0B0A0908u);
}

TEST_F(GmMapWorldFrame, QuestRingOnAnotherMapsPointAndArrowHiddenOnTheCurrentMap) {
    Map(605, 2, 5, 0, 1700, 950);
    Open();
    ASSERT_NE(world, nullptr);
    world->PlaceQuestMarkers(9, 605, GmMapUnsetPoint());
    EXPECT_EQ(world->view.markerQuest, 9);
    EXPECT_EQ(world->view.markerB.position.x, 1700.0f);
    EXPECT_EQ(world->view.markerB.position.y, 950.0f - 35.0f);
    EXPECT_FALSE(GmMapPointIsSet(world->view.markerA.position));
    world->PlaceQuestMarkers(9, current, {10.0f, 20.0f});
    EXPECT_FALSE(GmMapPointIsSet(world->view.markerA.position));
}

TEST_F(GmMapWorldFrame, ObservingHasNoAreaNoPositionAndItsOwnTitle) {
    ms->playFlags |= 1u << 4;
    Open();
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(GmMapAreaIsZero(world->area));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(frame, kMapWorldChildHere)));
    Array<wchar_t> source;
    CtlTextGetSource(FrameGetChild(frame, kMapWorldChildTitle), &source);
    const std::wstring expected = TextEncode(kMapWorldTitleObserving);
    EXPECT_EQ(std::wstring(source.Data()).compare(0, expected.size(), expected), 0);
    // A world as wide as world 2 without a position opens in the world view.
    EXPECT_EQ(world->state, uint32_t(kMapWorldWorldView));
}

TEST_F(GmMapWorldFrame, PanelFormsTextsAndTravelRecord) {
    Map(606, 2, 4, 0, 1800, 900);                   // a guild hall
    Map(607, 2, 5, 0, 1900, 900).holding = 3;        // a territory without an entry
    Map(608, 2, 5, 0, 1950, 900).holding = 3;        // a territory held by a guild
    Map(609, 2, 4, kGmMapFlagPort, 2000, 900);      // a guild hall flagged as a port
    Map(611, 2, 5, kGmMapFlagPort, 2100, 900);      // a port without ports (no content)
    GuildHeldLocation held{};
    held.side = 1;
    held.valueB = 12;
    held.key = 608;
    std::wcscpy(held.name, L"Fenwardens");
    std::wcscpy(held.tag, L"FEN");
    gu->held.push_back(held);
    Open();
    ASSERT_NE(world, nullptr);
    struct Case {
        uint32_t map;
        const wchar_t* form;
        bool district, tabard;
        uint32_t firstText; // the description's first text
        const wchar_t* logged;
    };
    const Case cases[] = {
        {606, L"GmMapInfo-GuildHall", false, false, 0, nullptr},
        {607, L"GmMapInfo", true, false, kMapInfoNoTerritory, nullptr},
        {608, L"GmMapInfo", true, true, 692, nullptr},
        {609, L"GmMapInfo-GuildHall", false, false, 0, L"flagged as a port"},
        {611, L"GmMapInfo", true, false, 0, L"has no ports"},
    };
    for (const Case& c : cases) {
        const size_t lines = c.logged ? HvLogLines::Count(c.logged) : 0;
        const MapInfoCreate record{c.map, 100.0f, 100.0f};
        const FrameId panel = Create(&MapInfoProc, 0, 55, reinterpret_cast<intptr_t>(&record));
        Step(0.016f);
        CMapInfoFrame* p = MapInfoGet(panel);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::wstring(p->form), std::wstring(c.form)) << c.map;
        EXPECT_EQ(FrameGetChild(panel, kMapInfoChildDistrict) != 0, c.district) << c.map;
        EXPECT_EQ(FrameIsShown(FrameGetChild(panel, kMapInfoChildTabard)) != 0, c.tabard) << c.map;
        if (c.firstText) {
            Array<wchar_t> source;
            CtlTextMlGetSource(FrameGetChild(panel, kMapInfoChildDesc), &source);
            const std::wstring first = TextEncode(c.firstText);
            EXPECT_EQ(std::wstring(source.Data()).compare(0, first.size(), first), 0) << c.map;
        }
        if (c.logged) {
            EXPECT_EQ(HvLogLines::Count(c.logged), lines + 1) << c.map;
        }
        MapInfoTravel t{};
        FrameSend(panel, kMapInfoCtlTravel, reinterpret_cast<intptr_t>(&t), 0);
        EXPECT_EQ(t.map, c.map);
        EXPECT_EQ(t.argument, 0);
        FrameDestroy(panel);
    }
    // The panel's Travel reaches the frame, which sends the request and destroys the panel.
    world->OpenInfo(FrameGetChild(frame, 8 + 607));
    const FrameId panel = FrameGetChild(frame, kMapWorldChildInfo);
    ASSERT_NE(panel, 0u);
    FrameNotify(panel, kMapInfoNotifyTravel, 0, 0);
    ASSERT_EQ(Travels().size(), 1u);
    EXPECT_EQ(Travels()[0].choice.map, 607u);
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(frame, kMapWorldChildInfo), 0u);
}


TEST_F(GmMapWorldFrame, LabelsOnlyForPlacedKnownLocationsOfTheWorld) {
    struct Case {
        uint32_t map, world, type, flags, x, y;
        bool known, labelled;
    };
    const Case cases[] = {
        {620, 2, 1, 0, 1000, 1000, true, true},
        {621, 2, 1, 0, 1000, 1000, false, false},            // not met
        {622, 3, 1, 0, 1000, 1000, true, false},             // another world
        {623, 2, 1, kGmMapFlagPort, 1000, 1000, true, false}, // a port while the world has none
        {624, 2, 4, 0, 1000, 1000, true, false},             // another guild's hall
        {625, 2, 1, 0, 0, 0, true, false},                   // no point and no area
        {626, 2, 2, 0, 1000, 1000, true, true},              // an outpost: its name
    };
    for (const Case& c : cases) Map(c.map, c.world, c.type, c.flags, c.x, c.y, c.known);
    Open();
    ASSERT_NE(world, nullptr);
    world->UpdateTags(false);
    for (const Case& c : cases) EXPECT_EQ(FrameGetChild(frame, kMapWorldChildTagFirst + c.map) != 0, c.labelled) << c.map;
    // A label whose map is no longer met goes.
    ch->mapBits[4][620 / 32] &= ~(1u << (620 % 32));
    world->UpdateTags(false);
    EXPECT_EQ(FrameGetChild(frame, kMapWorldChildTagFirst + 620), 0u);
}

TEST_F(GmMapWorldFrame, IconTypeOfUnopenedMapsAndOfMap38) {
    Map(630, 4, 5, 0x100).unlockBit = 77;
    Map(631, 5, 5, 0x100).unlockBit = 77;
    Map(632, 4, 5, 0).unlockBit = 77;
    Map(38, 2, 6);
    EXPECT_EQ(GmGetMapType(630), 10u);
    EXPECT_EQ(GmGetMapType(631), 10u);
    EXPECT_EQ(GmGetMapType(632), 5u);
    EXPECT_EQ(GmGetMapType(38), 10u);
    // Opened by its quest or played: its own type.
    ch->completedQuests.assign(3, 0);
    ch->completedQuests[77 / 32] |= 1u << (77 % 32);
    EXPECT_EQ(GmGetMapType(630), 5u);
    ch->completedQuests.clear();
    SetBit(1, 631);
    EXPECT_EQ(GmGetMapType(631), 5u);
    for (uint32_t bit : {20u, 21u, 22u}) SetBit(2, bit);
    EXPECT_EQ(GmGetMapType(38), 5u);
}

TEST_F(GmMapWorldFrame, HoldingAndClickingTheLeftButtonSwitchesBetweenTheViews) {
    Map(608, 2, 1, 0, 3000, 2300);
    Open();
    ASSERT_NE(world, nullptr);
    FrameSend(frame, 70, 1, 0);
    // No position in a wide world: the world view, the names collapsed.
    EXPECT_EQ(world->state, uint32_t(kMapWorldWorldView));
    EXPECT_EQ(world->camera.blend, 0.0f);
    const FrameId label = FrameGetChild(frame, 8 + 608);
    ASSERT_NE(label, 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(label, 1)));
    MoveTo(512.0f, 384.0f);
    Press(0);
    EXPECT_EQ(world->state, uint32_t(kMapWorldZoomIn));
    Release(0);
    Advance(0.2f);
    EXPECT_GT(world->camera.blend, 0.0f);
    EXPECT_LT(world->camera.blend, 1.0f);
    Advance(0.4f); // the frame clock smooths its steps: a margin past the 0.4 s
    EXPECT_EQ(world->state, uint32_t(kMapWorldMapView));
    EXPECT_EQ(world->camera.blend, 1.0f);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(label, 1)));
    // A short click in the map view changes nothing; a press held 0.2 s zooms out.
    Press(0);
    Advance(0.1f);
    Release(0);
    Advance(0.3f);
    EXPECT_EQ(world->state, uint32_t(kMapWorldMapView));
    Press(0);
    Advance(0.25f);
    EXPECT_EQ(world->state, uint32_t(kMapWorldZoomOut));
    Release(0);
    Advance(0.6f);
    EXPECT_EQ(world->state, uint32_t(kMapWorldWorldView));
    EXPECT_EQ(world->camera.blend, 0.0f);
}

TEST_F(GmMapWorldFrame, ASmallWorldStaysInTheMapViewAndPansWithButtonTwo) {
    ms->mapId = kGmMapNone;
    frame = CreateAt(&MapWorldProc, FrameRect{0, 0, 1024, 768}, 0xA0, 133, 1);
    Step(0.016f);
    world = MapWorldGet(frame);
    ASSERT_NE(world, nullptr);
    FrameSend(frame, 70, 1, 0);
    EXPECT_EQ(world->wideWorld, 0u);
    EXPECT_EQ(world->state, uint32_t(kMapWorldMapView));
    MoveTo(512.0f, 384.0f);
    Press(0);
    Advance(0.3f);
    EXPECT_EQ(world->state, uint32_t(kMapWorldMapView));
    Release(0);
    Press(2);
    EXPECT_EQ(world->state, uint32_t(kMapWorldPanning));
    MoveTo(412.0f, 384.0f);
    Release(2);
    EXPECT_EQ(world->state, uint32_t(kMapWorldMapView));
}

TEST_F(GmMapWorldFrame, TheInsetOpensWithItsPreferenceAndToggles) {
    ConstMissionRow& here = Map(610, 2, 1, 0, 200, 5100);
    const uint32_t below[4] = {100, 5000, 300, 5200};
    for (int i = 0; i < 4; ++i) here.rect1[i] = below[i];
    ms->mapId = 610;
    PrSetFlag(kMapWorldInsetFlag, 0);
    Open();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->insetAllowed, 1u);
    ASSERT_NE(FrameGetChild(frame, kMapWorldChildInsetButton), 0u);
    EXPECT_EQ(FrameGetChild(frame, kMapWorldChildInset), 0u);
    FrameNotifyRecord n{FrameGetChild(frame, kMapWorldChildInsetButton), kMapWorldChildInsetButton, 6, 0, 0, 0};
    FrameMsgSend(frame, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&n), 0);
    EXPECT_NE(FrameGetChild(frame, kMapWorldChildInset), 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(frame, kMapWorldChildHere)));
    EXPECT_EQ(PrGetFlag(kMapWorldInsetFlag), 1u);
    Step(0.016f);
    // A frame opened later finds the inset open.
    FrameDestroy(frame);
    Step(0.016f);
    Open();
    ASSERT_NE(world, nullptr);
    EXPECT_NE(FrameGetChild(frame, kMapWorldChildInset), 0u);
    FrameMsgSend(frame, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&n), 0);
    EXPECT_EQ(FrameGetChild(frame, kMapWorldChildInset), 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(frame, kMapWorldChildHere)));
    EXPECT_EQ(PrGetFlag(kMapWorldInsetFlag), 0u);
    // Its hot key toggles it in the map view.
    ASSERT_EQ(world->state, uint32_t(kMapWorldMapView));
    FrameKeyMsg key{182, 0, 0};
    FrameMsgSend(frame, kFrameMsgKeyDown, reinterpret_cast<intptr_t>(&key), 0);
    EXPECT_NE(FrameGetChild(frame, kMapWorldChildInset), 0u);
    // The inset closing itself shows the position again and forgets the preference.
    FrameNotifyRecord closed{FrameGetChild(frame, kMapWorldChildInset), kMapWorldChildInset, 1, 0, 0, 0};
    FrameMsgSend(frame, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&closed), 0);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(frame, kMapWorldChildHere)));
    EXPECT_EQ(PrGetFlag(kMapWorldInsetFlag), 0u);
}

TEST_F(GmMapWorldFrame, PortPanelListsPortsOfOtherWorldsAndRereadsTheSelection) {
    Map(248, 0, 1, kGmMapFlagPort, 300, 300);
    Map(55, 3, 1, kGmMapFlagPort, 400, 400);
    Map(194, 2, 1, kGmMapFlagPort, 500, 500);
    ms->maskA = (1u << 1) | (1u << 2);
    ms->maskC = 0;
    const auto panelFor = [this](uint32_t map) {
        const MapInfoCreate record{map, 100.0f, 100.0f};
        const FrameId panel = Create(&MapInfoProc, 0, 56, reinterpret_cast<intptr_t>(&record));
        Step(0.016f);
        return panel;
    };
    const FrameId panel = panelFor(194);
    CMapInfoFrame* p = MapInfoGet(panel);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::wstring(p->form), L"GmMapInfo-UsingPortList");
    const FrameId list = FrameGetChild(panel, kMapInfoChildPorts);
    ASSERT_NE(list, 0u);
    // The rows sit in the view's frame list: 55 (world 3) and 248 (world 0) are listed; 194 is
    // the panel's own world.
    const FrameId rows = CtlViewGetContent(list);
    ASSERT_NE(rows, 0u);
    // The UI's controls: the skinned view on the list background, selectable rows, a vertical
    // rule before the list and the thumbnail's framed border.
    EXPECT_TRUE(FrameHasProc(list, &UiViewSkinProc));
    EXPECT_TRUE(FrameHasProc(list, &UiPanelSkinProc));
    EXPECT_TRUE(FrameHasProc(FrameGetChild(rows, 55), &OptionsRowProc));
    EXPECT_TRUE(FrameHasProc(FrameGetChild(panel, kMapInfoChildGap), &UiSeparatorProc));
    EXPECT_TRUE(FrameHasProc(FrameGetChild(panel, kMapInfoChildBorder), &UiPanelSkinProc));
    EXPECT_TRUE(FrameHasProc(FrameGetChild(panel, kMapInfoChildDesc), &UiViewSkinProc));
    EXPECT_NE(FrameGetChild(rows, 55), 0u);
    EXPECT_NE(FrameGetChild(rows, 248), 0u);
    EXPECT_EQ(FrameGetChild(rows, 194), 0u);
    const uint32_t first = p->map;
    EXPECT_TRUE(first == 55 || first == 248);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(panel, kMapInfoChildTravel)));
    const uint32_t other = first == 55 ? 248 : 55;
    FrameSend(list, 88, other, 0);
    EXPECT_EQ(p->map, other);
    FrameDestroy(panel);
    // Every port in the map's own world: the map itself, Travel disabled.
    Map(55, 2, 1, kGmMapFlagPort, 400, 400);
    Map(248, 2, 1, kGmMapFlagPort, 300, 300);
    const FrameId alone = panelFor(194);
    ASSERT_NE(MapInfoGet(alone), nullptr);
    EXPECT_EQ(MapInfoGet(alone)->map, 194u);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(alone, kMapInfoChildTravel)));
}

} // namespace

} // namespace uiworldmap_gm_map_world_test
