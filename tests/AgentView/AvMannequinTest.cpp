// Mannequins: slots made on first use, placing before building, replacing a figure, the draw
// distance, the downloader request and the refused slots and lists.
#include "Engine/AgentView/AvMannequin.h"
#include "Dn/Dn.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsBase.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Composite/CpsTest.h"
#include "tests/AgentView/AvViewTestSupport.h"
#include "tests/support/HvLogLines.h"
#include "tools/cps/CpsText.h"

#include <vector>

using namespace avtest;

namespace {

// Tests the mannequin slots by setting, placing, clearing and rendering figures, then looking at
// the resulting models, the composite count, the log and the download requests. The fixture binds
// the mannequin module and swaps the file request hook for one that stores each call in
// Requests(), a static list emptied before every test. Placing only stores a position, and the
// next set builds the figure there, so the order of these two calls decides what a test sees.
struct Request {
    std::vector<uint32_t> ids;
    uint32_t flags;
};
std::vector<Request>& Requests() {
    static std::vector<Request> r;
    return r;
}

class AvMannequinTest : public AgentViewFixture {
protected:
    void SetUp() override {
        AgentViewFixture::SetUp();
        AvMannequinBindModule();
        Requests().clear();
        AgentViewModules().DnRequestFiles = [](uint32_t n, const uint32_t* ids, uint32_t flags) {
            // The ids are copied into a vector, since the pointer is only sure to be good during
            // the call.
            Requests().push_back({std::vector<uint32_t>(ids, ids + n), flags});
        };
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the mannequins go before the base fixture they
        // were set up on.
        AvMannequinShutdown();
        AgentViewFixture::TearDown();
    }
    // The number of graphics models the mannequins add with the camera at the point.
    static uint32_t Drawn(const Vector3& camera) {
        Array<HGrModel> list;
        AvMannequinRender(camera, &list, 0.01f);
        const uint32_t n = list.Count();
        // Rendering puts handles in the list that the caller must close, so the count is taken
        // first and then each one is released.
        for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        return n;
    }
};

TEST_F(AvMannequinTest, AFigureSetBeforeItsPlaceStandsAtTheOriginFacingX) {
    HvLogLines log; // a player composite without composite data logs its missing assets
    AvMannequinSet(3, 0, 0, nullptr, nullptr, nullptr);
    const HModel m = AvMannequinModel(3);
    ASSERT_NE(m, HModel::None);
    ModelInstance* inst = ModelFromHandle(m);
    EXPECT_EQ(inst->position.x, 0.0f);
    EXPECT_EQ(inst->position.y, 0.0f);
    EXPECT_NEAR(inst->forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(inst->forward.y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(inst->scale, kAvMannequinScale);
    // Placed, then set again: the new figure stands there and the first is released.
    AvMannequinPlace(3, {100, 200, 0}, {0, 1});
    EXPECT_EQ(ModelFromHandle(AvMannequinModel(3))->position.x, 0.0f) << "placing waits for the next set";
    // Taken while slot 3 holds a figure. Setting the slot again must leave the count equal; a
    // first composite that was kept would make it one higher.
    const uint32_t live = CompositeLiveCount();
    AvMannequinSet(3, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(CompositeLiveCount(), live) << "the first composite went before the second came";
    ModelInstance* second = ModelFromHandle(AvMannequinModel(3));
    EXPECT_EQ(second->position.x, 100.0f);
    EXPECT_EQ(second->position.y, 200.0f);
    EXPECT_NEAR(second->forward.y, 1.0f, 1e-5f);
    // Cleared, it keeps its place; clearing an unused slot does nothing.
    AvMannequinClear(3);
    EXPECT_EQ(AvMannequinModel(3), HModel::None);
    AvMannequinClear(40);
    AvMannequinSet(3, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(ModelFromHandle(AvMannequinModel(3))->position.x, 100.0f);
}

TEST_F(AvMannequinTest, OnlyFiguresNearerThanTheDrawDistanceAreDrawn) {
    HvLogLines log;
    AvMannequinPlace(0, {5000, 0, 0}, {1, 0});
    AvMannequinPlace(1, {0, 4999, 0}, {1, 0});
    AvMannequinSet(0, 0, 0, nullptr, nullptr, nullptr);
    const uint32_t one = Drawn({0, 0, 0});
    // Slot 1 gets its figure only after the first count, so that count covers slot 0 alone. The
    // limit is strict: 5000 is out and 4999 is in.
    AvMannequinSet(1, 0, 0, nullptr, nullptr, nullptr);
    const uint32_t two = Drawn({0, 0, 0});
    EXPECT_EQ(one, 0u) << "exactly 5,000 away: not drawn";
    EXPECT_GT(two, 0u) << "4,999 away: drawn";
    // Near both, both are drawn as often as the nearer one alone.
    const uint32_t nearBoth = Drawn({2500, 2500, 0});
    EXPECT_EQ(nearBoth, 2 * two);
}

TEST_F(AvMannequinTest, RefusedSlotsAndListsAreLogged) {
    HvLogLines log;
    AvMannequinSet(64, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(log.Count(L"Mannequin set refused: slot 64"), 1u);
    AvMannequinPlace(64, {1, 2, 3}, {1, 0});
    EXPECT_EQ(log.Count(L"Mannequin place refused: slot 64"), 1u);
    // The arrays have one entry more than a composite has slots. The log's "10 items" puts the
    // limit at 9.
    uint32_t ids[kCompositeSlotCount + 1] = {};
    uint16_t colours[kCompositeSlotCount + 1] = {};
    uint8_t dyes[kCompositeSlotCount + 1] = {};
    AvMannequinSet(2, 0, kCompositeSlotCount + 1, ids, colours, dyes);
    EXPECT_EQ(log.Count(L"Mannequin 2 refused: 10 items"), 1u);
    EXPECT_EQ(AvMannequinModel(2), HModel::None);
    EXPECT_EQ(AvMannequinModel(64), HModel::None);
}

TEST_F(AvMannequinTest, TheItemsFilesAreAskedForUrgently) {
    HvLogLines log;
    CpsDescription d;
    std::string error;
    // The record line ties files 612 and 613 to item 1, the id passed to the set call below; these
    // are the two files the request must name.
    ASSERT_TRUE(CpsParse("races 1\nrecord 0 0 0\nrecord 15 1 0 0=612 10=613\n", &d, &error)) << error;
    const std::vector<uint8_t> bytes = CpsEncode(d);
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, kCompositeDataFileId, 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None);
    // The data has to be written and the handle closed before CompositeDataLoad reads the same
    // file id.
    EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
    HandleClose(f);
    CompositeDataLoad(kCompositeDataFileId);
    const uint32_t ids[1] = {1};
    const uint16_t colours[1] = {0};
    const uint8_t dyes[1] = {0};
    AvMannequinSet(1, 0, 1, ids, colours, dyes);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].flags, uint32_t(kDnRequestUrgent));
    EXPECT_EQ(Requests()[0].ids, (std::vector<uint32_t>{612, 613}));
    AvMannequinSet(2, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(Requests().size(), 1u) << "no items, nothing asked";
    // The figures are released before the composite data they were built from. TearDown calls this
    // shutdown again, so a second call must do no harm.
    AvMannequinShutdown();
    CompositeDataFree();
}

} // namespace
