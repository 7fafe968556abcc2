// Character selector on the recording device: the placeholder without render-target support,
// the ring of preview targets and its wrap, backdrops by region type, removing, renaming,
// selecting and picking cards, and rows that are never there.
#include "Ui/Char/UiChSelector.h"

#include "Client/Svc/Mission/MsCliSummary.h"
#include "Const/ConstMap.h"
#include "Engine/Dx8/DxTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Ui/Char/UiChModel.h"
#include "Ui/Char/UiChSummary.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiNeighbours.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// SpyProc fills this on attach, and both SetUp and TearDown set it back to null. It does not own
// the object, so it may be used only while the selector's frame lives.
CUiChSelector* g_selector = nullptr;
// Runs parallel to g_pickNames, with one entry in each per pick. The copied record's own name
// pointer must not be followed later, so checks read the text from g_pickNames.
std::vector<UiChSelectorPick> g_picks;
std::vector<std::wstring> g_pickNames;

// A parent that keeps the names of the picks it is told of (the record lives only during the call).
intptr_t PickParentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Code 7 from child 21 is the selector reporting a pick. The id must stay the one that
        // Selector() creates the frame with, or no pick is recorded.
        if (n && n->code == 7 && n->childId == 21 && n->wparam) {
            const auto* p = reinterpret_cast<const UiChSelectorPick*>(n->wparam);
            g_picks.push_back(*p);
            g_pickNames.push_back(p->name ? std::wstring(p->name) : std::wstring(L"(none)"));
        }
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The selector's procedure, keeping a pointer to its object for the checks.
intptr_t SpyProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The real procedure runs first because the object pointer is read from the instance slot once
    // attach has been handled.
    const intptr_t r = UiChSelectorProc(msg, wparam, lparam);
    if (msg->code == kFrameMsgAttach && msg->instance && *msg->instance)
        g_selector = reinterpret_cast<CUiChSelector*>(*msg->instance);
    return r;
}

// Builds a list entry from a name and raw appearance bytes. At most 19 characters are copied into
// the zeroed record, so the name stays terminated. The length field keeps the full size even when
// only 64 bytes fit: 70 bytes in gives a length of 70 with 64 stored.
GcCharacterSummary Record(const wchar_t* name, const std::vector<uint8_t>& data) {
    GcCharacterSummary r{};
    for (uint32_t i = 0; i < 19 && name[i]; ++i) r.name[i] = name[i];
    r.appearanceLength = uint32_t(data.size());
    std::memcpy(r.appearance, data.data(), data.size() < 64 ? data.size() : 64);
    return r;
}

// Encodes a summary in which only the map varies, so the tests get appearance data that the
// selector can really decode.
std::vector<uint8_t> OnMap(uint32_t map) {
    CCharSummary s;
    s.Update(0, 1, map, 0, nullptr, 0, 1, 0, nullptr, nullptr, nullptr, 0, 5, 0);
    std::vector<uint8_t> b;
    s.Encode(&b);
    return b;
}

// Runs the real selector inside a parent that records picks. Checks go partly through frame
// messages and partly straight to the object in g_selector, so Selector() has to run before OnArc
// or Pick is used.
class UiChSelectorTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        // The summary reader and writer are supplied through the neighbour table, which TearDown
        // takes away again before the base fixture goes down.
        t.MissionCliReadSummary = &MissionCliReadSummary;
        t.MissionCliWriteSummary = &MissionCliWriteSummary;
        UiNeighboursSet(&t);
        // These are globals that outlive a test, so each test starts by emptying them.
        g_selector = nullptr;
        g_picks.clear();
        g_pickNames.clear();
    }
    void TearDown() override {
        UiNeighboursSet(nullptr);
        g_selector = nullptr;
        UiHarness::TearDown();
    }
    // Called before Selector() in the tests that care, because they expect PreviewsAvailable() to
    // match the bit 0x80000 right after creation. The value goes into all three settings sets, so
    // it holds whichever one is selected.
    static void Caps(uint32_t caps) {
        for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, caps, 0);
        // The recording device starts without a settings set in force.
        DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);
    }
    // The holder is what receives the selector's notifications. Both frames are 1024 wide, which
    // the background band test relies on, and one step has run by the time the frame is returned.
    FrameId Selector() {
        const FrameId holder = Create(&PickParentProc, 0, 1, 0, L"Holder");
        FrameSetRect(holder, FramePoint{0, 0}, FrameSize{1024, 400});
        const FrameId f = Create(&SpyProc, 0, 21, 0, L"Selector", holder);
        FrameSetRect(f, FramePoint{0, 0}, FrameSize{1024, 400});
        Step(0.016f);
        return f;
    }
    // A null record adds an empty slot, which still takes up a card index.
    static void Add(FrameId f, const GcCharacterSummary* record, CCharPreviewModel* model = nullptr) {
        UiChSelectorAdd add{record, model};
        FrameSend(f, 70, reinterpret_cast<intptr_t>(&add), 0);
    }
    static uint32_t OnArc(uint32_t i) {
        return uint32_t(FrameSend(FrameGetChild(g_selector->m_frame, 0), 75, i, 0));
    }
    void Settle() {
        // 120 steps of 0.05 make six seconds of frame time, enough for the real control to bring
        // the cards onto the arc.
        for (int i = 0; i < 120; ++i) Step(0.05f);
    }
    // A pick as the card control reports it.
    static void Pick(uint32_t index, uint32_t flag) {
        // The card record takes the flag first and the index second, the reverse of this
        // function's parameters.
        UiCardNotify card{flag, index};
        FrameNotifyRecord n{};
        n.sender = FrameGetChild(g_selector->m_frame, 0);
        n.childId = 0;
        n.code = 7;
        n.wparam = reinterpret_cast<intptr_t>(&card);
        // Calling the object directly needs no mouse input or card position, and it also allows an
        // index that no card has, such as 5 with two rows.
        g_selector->OnChildNotify(reinterpret_cast<intptr_t>(&n));
    }
};

} // namespace

TEST_F(UiChSelectorTest, BackdropFilesByRegion) {
    // Regions 27 and 900 expect the same file as region 7, so a value past the known types falls
    // back to that backdrop instead of going without one.
    const struct {
        uint32_t region, file;
    } cases[] = {{0, 164400}, {25, 164400}, {26, 164400}, {1, 164406}, {7, 164404}, {11, 164412}, {24, 164412},
                 {13, 256674}, {22, 256674}, {20, 283984}, {23, 283984}, {21, 293931}, {27, 164404}, {900, 164404}};
    for (const auto& c : cases) EXPECT_EQ(UiChSelectorBackdropFile(c.region), c.file) << c.region;

    // Unreadable data and maps beyond the table count as region type 7.
    std::vector<uint8_t> newer = OnMap(3);
    // Overwriting the leading byte is enough to make otherwise good data unreadable.
    newer[0] = 9;
    std::vector<uint8_t> far = OnMap(3);
    // The map number sits in bytes 2 and 3, low byte first: 900 is 0x0384, so byte 2 becomes 0x84
    // and byte 3 becomes 0x03.
    far[2] = uint8_t(900 & 0xFF);
    far[3] = uint8_t(900 >> 8);
    EXPECT_EQ(UiChSelectorRegionOf(Record(L"A", newer)), 7u);
    EXPECT_EQ(UiChSelectorRegionOf(Record(L"A", far)), 7u);
    // The record claims 70 bytes while its buffer holds 64, so the stated length must not be taken
    // at its word.
    EXPECT_EQ(UiChSelectorRegionOf(Record(L"A", std::vector<uint8_t>(70, 6))), 7u);
    // The expected value comes from the mission table by the same rule, above 26 counts as 7, so
    // the check does not depend on which region map 3 has.
    EXPECT_EQ(UiChSelectorRegionOf(Record(L"A", OnMap(3))), ConstMissionGet(3)->region > 26 ? 7u : ConstMissionGet(3)->region);
}

TEST_F(UiChSelectorTest, WithoutRenderTargetsEveryCardKeepsThePlaceholder) {
    // Only the render target bit is cleared; the device's other capabilities stay as reported.
    Caps(GrDeviceGetProperty(HGrDevice::None, 19) & ~0x80000u);
    const FrameId f = Selector();
    ASSERT_NE(g_selector, nullptr);
    EXPECT_EQ(g_selector->PreviewsAvailable(), 0u);
    ASSERT_NE(g_selector->Placeholder(), HGrMaterial::None);
    const GcCharacterSummary a = Record(L"Ardan Vell", OnMap(3)), b = Record(L"Mirel Oss", {0});
    Add(f, &a);
    Add(f, &b);
    // Cleared after the cards are added, so the count covers the whole settling time, including
    // the moments when cards reach the arc.
    DxStubLogClear();
    Settle();
    EXPECT_EQ(DxStubCountCode(GrDdiCmdRenderTarget), 0u);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(g_selector->CardMaterial(i), g_selector->Placeholder()) << i;
}

TEST_F(UiChSelectorTest, PreviewsDrawIntoTheRingEveryFrame) {
    Caps(GrDeviceGetProperty(HGrDevice::None, 19) | 0x80000u);
    const FrameId f = Selector();
    ASSERT_NE(g_selector, nullptr);
    ASSERT_EQ(g_selector->PreviewsAvailable(), 1u);
    std::set<HGrMaterial> ring;
    for (uint32_t i = 0; i < kUiChSelectorRing; ++i) {
        EXPECT_NE(g_selector->RingTarget(i), HGrTexture::None);
        // A set drops duplicates, so the size check below proves that no two ring entries share a
        // material.
        ring.insert(g_selector->RingMaterial(i));
    }
    EXPECT_EQ(ring.size(), size_t(kUiChSelectorRing));
    const GcCharacterSummary a = Record(L"Ardan Vell", OnMap(3)), b = Record(L"Mirel Oss", {0});
    Add(f, &a);
    Add(f, nullptr); // an empty slot
    Add(f, &b);
    Settle();
    // The counts below hold only if both characters' cards are on the arc, so the test stops here
    // if they are not.
    ASSERT_TRUE(OnArc(0) && OnArc(2));
    DxStubLogClear();
    Step(0.016f);
    // Two previews: each a target and the return to the back buffer.
    EXPECT_EQ(DxStubCountCode(GrDdiCmdRenderTarget), 4u);
    EXPECT_TRUE(ring.count(g_selector->CardMaterial(0)));
    EXPECT_TRUE(ring.count(g_selector->CardMaterial(2)));
    EXPECT_NE(g_selector->CardMaterial(0), g_selector->CardMaterial(2));
    EXPECT_EQ(g_selector->CardMaterial(1), g_selector->Placeholder());
    const uint32_t before = g_selector->RingIndex();
    Step(0.016f);
    // The index moves on by one per preview drawn, not per card: the empty slot between the two
    // characters uses up no target.
    EXPECT_EQ(g_selector->RingIndex(), (before + 2) % kUiChSelectorRing);

    // Hidden, nothing is drawn.
    FrameShow(f, 0);
    DxStubLogClear();
    Step(0.016f);
    EXPECT_EQ(DxStubCountCode(GrDdiCmdRenderTarget), 0u);
}

// A stand-in for the card control that puts every card on the arc and records the materials.
std::vector<std::pair<uint32_t, HGrMaterial>> g_given;
uint32_t g_cards = 0;
uint32_t g_flyIns = 0;
intptr_t AllOnArcProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case 70: ++g_cards; return 0;
    case 71: g_cards = 0; return 0;
    case 76: ++g_flyIns; return 0;
    // Each card added so far counts as on the arc at once, so no settling is needed and more cards
    // can be there than the real control might show together.
    case 75: return uint32_t(wparam) < g_cards ? 1 : 0;
    case 78: {
        const auto* r = reinterpret_cast<const UiCardMaterialRecord*>(wparam);
        g_given.push_back({r->index, r->material});
        return 0;
    }
    default: break;
    }
    return msg->code >= kCtlMsgFirst ? 0 : FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(UiChSelectorTest, TwelveCardsOnTheArcWrapTheRing) {
    Caps(GrDeviceGetProperty(HGrDevice::None, 19) | 0x80000u);
    const FrameId f = Selector();
    ASSERT_EQ(g_selector->PreviewsAvailable(), 1u);
    FrameDestroy(FrameGetChild(f, 0));
    g_cards = 0;
    g_given.clear();
    ASSERT_NE(FrameCreate(f, 0, 0, &AllOnArcProc, 0, nullptr), 0u);
    std::vector<GcCharacterSummary> records;
    for (int i = 0; i < 12; ++i) records.push_back(Record((L"Hero " + std::to_wstring(i)).c_str(), OnMap(3)));
    for (const auto& r : records) Add(f, &r);
    ASSERT_EQ(g_cards, 12u);
    Step(0.016f);
    // The first frame's materials are dropped, so the lists checked below hold exactly one frame.
    g_given.clear();
    DxStubLogClear();
    const uint32_t ringBefore = g_selector->RingIndex();
    Step(0.016f);
    ASSERT_EQ(g_given.size(), 12u);
    EXPECT_EQ(DxStubCountCode(GrDdiCmdRenderTarget), 24u);
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(g_given[i].first, i);
        // The index is advanced before each draw, so it names the target used last: with
        // ringBefore at 0, card 0 gets target 1 and card 1 gets target 2, wrapping at the ring's
        // size.
        EXPECT_EQ(g_given[i].second, g_selector->RingMaterial((ringBefore + 1 + i) % kUiChSelectorRing)) << i;
    }
    // Cards nine to twelve show the targets of cards one to four.
    for (uint32_t i = 8; i < 12; ++i) EXPECT_EQ(g_selector->CardMaterial(i), g_selector->CardMaterial(i - 8)) << i;
    // Once grown, the render lists keep their storage frame after frame.
    uint32_t capacity[12];
    for (uint32_t i = 0; i < 12; ++i) capacity[i] = g_selector->Row(i)->renderList.Capacity();
    for (int n = 0; n < 5; ++n) Step(0.016f);
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(g_selector->Row(i)->renderList.Capacity(), capacity[i]) << i;
}

TEST_F(UiChSelectorTest, RemoveKeepsTheCardAndAPickReportsNoName) {
    Caps(GrDeviceGetProperty(HGrDevice::None, 19) | 0x80000u);
    const FrameId f = Selector();
    const GcCharacterSummary a = Record(L"Ardan Vell", OnMap(3)), b = Record(L"Mirel Oss", {0});
    // The test holds one reference of its own and the row takes a second, which is why the count
    // goes from 2 to 1 on removal and the model can still be examined afterwards.
    CCharPreviewModel* model = CCharPreviewModel::Create();
    Add(f, &a, model);
    Add(f, &b);
    EXPECT_EQ(model->RefCount(), 2u);
    Settle();
    FrameSend(f, 74, reinterpret_cast<intptr_t>(L"Ardan Vell"), 0);
    EXPECT_EQ(model->RefCount(), 1u);
    // The row count stays at 2 with a null first row, so later cards keep their indexes and Mirel
    // Oss is still picked as 1.
    EXPECT_EQ(g_selector->RowCount(), 2u);
    EXPECT_EQ(g_selector->Row(0), nullptr);
    EXPECT_EQ(g_selector->CardMaterial(0), g_selector->Placeholder());
    Step(0.016f); // the slot draws no preview
    EXPECT_EQ(g_selector->CardMaterial(0), g_selector->Placeholder());

    // Picks reach the parent with the row's name or none.
    Pick(0, 1);
    Pick(1, 0);
    ASSERT_EQ(g_picks.size(), 2u);
    EXPECT_EQ(g_pickNames[0], L"(none)");
    EXPECT_EQ(g_picks[0].flag, 1u);
    EXPECT_EQ(g_picks[0].index, 0u);
    EXPECT_EQ(g_pickNames[1], L"Mirel Oss");
    EXPECT_EQ(g_picks[1].index, 1u);
    Pick(5, 1); // beyond the rows: logged, nothing sent
    EXPECT_EQ(g_picks.size(), 2u);
    EXPECT_GE(LogCount(L"UiChSelector"), 1u);
    // Gives up the test's own reference, after the last check that needs the model.
    model->Release();
}

TEST_F(UiChSelectorTest, RenameSelectAndUnknownNames) {
    Caps(GrDeviceGetProperty(HGrDevice::None, 19) & ~0x80000u);
    const FrameId f = Selector();
    // Two rows share a name on purpose: a rename changes the first match only, so row 0 becomes
    // Renamed and row 1 stays Twin.
    const GcCharacterSummary a = Record(L"Twin", OnMap(3)), b = Record(L"Twin", {0}), c = Record(L"Other", {0});
    Add(f, &a);
    Add(f, &b);
    Add(f, &c);
    Settle();
    UiChSelectorRename r{};
    std::wcscpy(r.oldName, L"Twin");
    std::wcscpy(r.newName, L"Renamed");
    FrameSend(f, 75, reinterpret_cast<intptr_t>(&r), 0);
    EXPECT_EQ(std::wstring(g_selector->Row(0)->record.name), L"Renamed");
    EXPECT_EQ(std::wstring(g_selector->Row(1)->record.name), L"Twin");
    UiChSelectorRename none{};
    std::wcscpy(none.oldName, L"Nobody");
    std::wcscpy(none.newName, L"X");
    FrameSend(f, 75, reinterpret_cast<intptr_t>(&none), 0);
    EXPECT_EQ(std::wstring(g_selector->Row(2)->record.name), L"Other");

    // Message 72 selects by name and 73 returns the selected card's index, here 2 for the third
    // row.
    FrameSend(f, 72, reinterpret_cast<intptr_t>(L"Other"), 0);
    EXPECT_EQ(FrameSend(f, 73, 0, 0), 2);
    FrameSend(f, 72, reinterpret_cast<intptr_t>(L"Nobody"), 0);
    EXPECT_EQ(FrameSend(f, 73, 0, 0), 2); // an unknown name changes nothing
    FrameSend(f, 72, 0, 0);
    EXPECT_EQ(FrameSend(f, 73, 0, 0), -1); // a null name selects no card
    FrameSend(f, 72, reinterpret_cast<intptr_t>(L"Other"), 0);
    EXPECT_EQ(FrameSend(f, 73, 0, 0), 2);
    FrameSend(f, 74, reinterpret_cast<intptr_t>(L"Nobody"), 0);
    EXPECT_EQ(g_selector->RowCount(), 3u);

    // Clearing drops the rows themselves, unlike message 74, which leaves an empty slot behind.
    FrameSend(f, 71, 0, 0);
    EXPECT_EQ(g_selector->RowCount(), 0u);
}

TEST_F(UiChSelectorTest, BackgroundBandAlongTheTop) {
    Caps(GrDeviceGetProperty(HGrDevice::None, 19) & ~0x80000u);
    const FrameId f = Selector();
    Step(0.016f);
    const auto models = Models(f, 5);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_NEAR(models[0].rect.x1, 0.0f, 0.01f);
    EXPECT_NEAR(models[0].rect.x2, 1024.0f, 0.01f);
    // The difference of the larger and smaller edge gives the height whichever way y runs.
    EXPECT_NEAR(std::max(models[0].rect.y1, models[0].rect.y2) - std::min(models[0].rect.y1, models[0].rect.y2), 256.0f,
                0.01f);
}

TEST_F(UiChSelectorTest, ShowingAgainRestartsTheFlyIn) {
    Caps(GrDeviceGetProperty(HGrDevice::None, 19) & ~0x80000u);
    const FrameId f = Selector();
    // The real control is replaced so that fly-in requests can be counted rather than inferred
    // from card movement.
    FrameDestroy(FrameGetChild(f, 0));
    g_flyIns = 0;
    ASSERT_NE(FrameCreate(f, 0, 0, &AllOnArcProc, 0, nullptr), 0u);
    FrameShow(f, 0);
    Step(0.016f);
    EXPECT_EQ(g_flyIns, 0u);
    FrameShow(f, 1);
    Step(0.016f);
    EXPECT_EQ(g_flyIns, 1u);
}
