// The terrain's work queue: order of service by generation and kind, popping, removing a
// chunk's records, and the misuse that stops the program.
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnTask.h"
#include "tests/support/HvAssertCases.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

using namespace ITerrain;

namespace {

// Drives the terrain's task queue directly, without the driver that normally serves it. Records
// sit in one list per kind, and the queue as a whole keeps a total plus a current kind with its
// priority. Asking for the current priority is also what selects a kind, so currentKind stays
// TrnTaskNone until someone has asked. Tasks sets a queue up and tears it down around a test, and
// Drain empties it in service order for comparison. The child cases break one rule of the queue in
// their last call, and the final test expects those calls to stop the program.
struct Tasks {
    TrnTaskList list;
    Tasks() { TrnTaskListInit(&list); }
    ~Tasks() { TrnTaskListDestroy(&list); }
    void Add(uint32_t kind, uint32_t priority, TrnChunkCell cell = {0, 0}) {
        // Decimate records carry no cell and have an add function of their own; TrnTaskAdd stops
        // the program when given this kind. The cell argument is ignored here.
        if (kind == TrnTaskDecimate)
            TrnTaskAddDecimate(&list, kind, priority);
        else
            TrnTaskAdd(&list, kind, priority, cell);
    }
    // Serves every record as the driver does: (kind, priority) in order.
    std::vector<std::pair<uint32_t, uint32_t>> Drain() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        while (list.total) {
            // This call has to come before the read of currentKind: where nothing is selected yet,
            // it does the selecting.
            const uint32_t priority = TrnTaskCurrentPriority(&list);
            const uint32_t kind = list.currentKind;
            EXPECT_LT(kind, TrnTaskKindCount);
            // EXPECT_LT records a failure but lets the loop go on, so this break keeps an
            // out-of-range kind away from the head lookup and the pop.
            if (kind >= TrnTaskKindCount) break;
            EXPECT_EQ(priority, TrnTaskHeadOf(&list, kind)->priority);
            out.push_back({kind, priority});
            TrnTaskPop(&list, kind);
        }
        return out;
    }
};

using Served = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(TrnTaskTest, AFreshListHasNoCurrentKind) {
    Tasks t;
    EXPECT_EQ(TrnTaskNone, t.list.currentKind);
    EXPECT_EQ(0u, TrnTaskCurrentPriority(&t.list));
    // Read a second time because the priority call above selects a kind when it can; with no
    // records it must leave none selected.
    EXPECT_EQ(TrnTaskNone, t.list.currentKind);
    EXPECT_EQ(0u, t.list.total);
    EXPECT_EQ(nullptr, TrnTaskHeadOf(&t.list, TrnTaskBuild));
}

// The lowest head priority is served first and a tie goes to the lower kind. Only heads compete:
// with {3,2}, {3,9}, {1,4} added, kind 3 wins with 2, then its new head 9 loses to kind 1 with 4,
// so 9 comes last. The unsigned case would fail under a signed comparison, where 0xFFFFFFFF is -1
// and would go first.
TEST(TrnTaskTest, ServiceOrderByGenerationThenKind) {
    struct Case {
        const char* name;
        Served added; // (kind, priority) in order of adding
        Served served;
    } cases[] = {
        {"generations 5 and 6 in every kind",
         {{4, 5}, {3, 5}, {2, 5}, {1, 5}, {0, 5}, {2, 6}, {0, 6}, {4, 6}, {1, 6}, {3, 6}},
         {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}}},
        {"a texture task of an older generation first", {{0, 7}, {4, 6}}, {{4, 6}, {0, 7}}},
        {"a list keeps its order behind an older head", {{3, 2}, {3, 9}, {1, 4}}, {{3, 2}, {1, 4}, {3, 9}}},
        {"ties go to the lower kind", {{4, 3}, {2, 3}, {0, 3}}, {{0, 3}, {2, 3}, {4, 3}}},
        {"unsigned priorities", {{0, 0xFFFFFFFFu}, {1, 1}}, {{1, 1}, {0, 0xFFFFFFFFu}}},
        {"one kind, several generations", {{2, 1}, {2, 1}, {2, 2}}, {{2, 1}, {2, 1}, {2, 2}}},
    };
    for (const Case& c : cases) {
        Tasks t;
        for (auto [kind, priority] : c.added) t.Add(kind, priority, {kind, priority});
        EXPECT_EQ(c.added.size(), t.list.total) << c.name;
        EXPECT_EQ(c.served, t.Drain()) << c.name;
        EXPECT_EQ(TrnTaskNone, t.list.currentKind) << c.name;
        EXPECT_EQ(0u, t.list.currentPriority) << c.name;
    }
}

TEST(TrnTaskTest, RecordsStartAtStepZeroWithTheirCell) {
    Tasks t;
    TrnTaskAdd(&t.list, TrnTaskBuild, 1, {3, 4});
    TrnTaskAdd(&t.list, TrnTaskTexture, 1, {5, 6});
    TrnTaskAdd(&t.list, TrnTaskLight, 1, {7, 8});
    TrnTaskAdd(&t.list, TrnTaskPredecimate, 1, {9, 10});
    // The decimate record is the fifth one queued, and the add returns 5.
    EXPECT_EQ(5u, TrnTaskAddDecimate(&t.list, TrnTaskDecimate, 1));
    // The head comes back as a common record type, so the kind asked for decides which cast is
    // valid. A cast that does not match its kind would read another record's layout.
    auto* b = reinterpret_cast<BuildTask*>(TrnTaskHeadOf(&t.list, TrnTaskBuild));
    EXPECT_EQ(3u, b->x);
    EXPECT_EQ(4u, b->y);
    EXPECT_EQ(0u, b->step);
    auto* x = reinterpret_cast<TextureTask*>(TrnTaskHeadOf(&t.list, TrnTaskTexture));
    EXPECT_EQ(5u, x->x);
    EXPECT_EQ(6u, x->y);
    EXPECT_EQ(0u, x->step);
    EXPECT_EQ(0u, x->extra);
    auto* l = reinterpret_cast<LightTask*>(TrnTaskHeadOf(&t.list, TrnTaskLight));
    EXPECT_EQ(7u, l->x);
    auto* p = reinterpret_cast<PredecimateTask*>(TrnTaskHeadOf(&t.list, TrnTaskPredecimate));
    EXPECT_EQ(10u, p->y);
    EXPECT_EQ(0u, reinterpret_cast<DecimateTask*>(TrnTaskHeadOf(&t.list, TrnTaskDecimate))->phase);
    // The driver writes the head's step; it stays with the record.
    b->step = 1;
    EXPECT_EQ(1u, reinterpret_cast<BuildTask*>(TrnTaskHeadOf(&t.list, TrnTaskBuild))->step);
}

TEST(TrnTaskTest, HeadPriorityFollowsTheHead) {
    Tasks t;
    t.Add(TrnTaskLight, 8);
    // The head priority is that of the first record, not the smallest in the list: 8 stays in
    // front of 3 until the 8 is popped, and the emptied list then reads 0.
    t.Add(TrnTaskLight, 3); // appending keeps the head's priority
    EXPECT_EQ(8u, t.list.kinds[TrnTaskLight].headPriority);
    EXPECT_EQ(2u, t.list.kinds[TrnTaskLight].count);
    TrnTaskPop(&t.list, TrnTaskLight);
    EXPECT_EQ(3u, t.list.kinds[TrnTaskLight].headPriority);
    TrnTaskPop(&t.list, TrnTaskLight);
    EXPECT_EQ(0u, t.list.kinds[TrnTaskLight].headPriority);
    EXPECT_EQ(0u, t.list.total);
    TrnTaskPop(&t.list, TrnTaskLight); // an empty list: nothing happens
    EXPECT_EQ(0u, t.list.total);
}

TEST(TrnTaskTest, PoppingTheLastRecordLeavesNoKindAndPriorityZero) {
    Tasks t;
    t.Add(TrnTaskTexture, 12);
    EXPECT_EQ(12u, TrnTaskCurrentPriority(&t.list));
    EXPECT_EQ(uint32_t(TrnTaskTexture), t.list.currentKind);
    TrnTaskPop(&t.list, TrnTaskTexture);
    EXPECT_EQ(TrnTaskNone, t.list.currentKind);
    EXPECT_EQ(0u, t.list.currentPriority);
}

TEST(TrnTaskTest, PoppingAKindThatIsNotCurrentKeepsTheCurrentKind) {
    Tasks t;
    t.Add(TrnTaskBuild, 2);
    t.Add(TrnTaskBuild, 2);
    t.Add(TrnTaskLight, 5);
    EXPECT_EQ(2u, TrnTaskCurrentPriority(&t.list));
    // Light is not the current kind, so popping its only record must leave both Build and the
    // cached priority 2 as they were.
    TrnTaskPop(&t.list, TrnTaskLight);
    EXPECT_EQ(uint32_t(TrnTaskBuild), t.list.currentKind);
    EXPECT_EQ(2u, t.list.currentPriority);
    // With no kind selected yet, popping does not select.
    Tasks u;
    u.Add(TrnTaskLight, 5);
    u.Add(TrnTaskLight, 6);
    TrnTaskPop(&u.list, TrnTaskLight);
    EXPECT_EQ(TrnTaskNone, u.list.currentKind);
    // The selection happens only now, and it sees the new head: the record with 5 is already gone,
    // so the answer is 6.
    EXPECT_EQ(6u, TrnTaskCurrentPriority(&u.list));
}

// Light holds two records of chunk (1, 1), with priorities 1 and 2, around one of chunk (2, 1).
// Removing (1, 1) has to take both whatever their priority, which brings the total from 5 to 3 and
// leaves the record with x = 2 as head. Records of the same chunk in other kinds stay queued.
TEST(TrnTaskTest, RemovingAChunksRecords) {
    Tasks t;
    t.Add(TrnTaskBuild, 1, {1, 1});
    t.Add(TrnTaskLight, 1, {1, 1});
    t.Add(TrnTaskLight, 1, {2, 1});
    t.Add(TrnTaskLight, 2, {1, 1});
    t.Add(TrnTaskTexture, 1, {1, 1});
    EXPECT_EQ(1u, TrnTaskCurrentPriority(&t.list));
    EXPECT_EQ(uint32_t(TrnTaskBuild), t.list.currentKind);
    // A kind that is not current: the current kind stays.
    TrnTaskRemoveChunk(&t.list, TrnTaskLight, {1, 1});
    EXPECT_EQ(uint32_t(TrnTaskBuild), t.list.currentKind);
    EXPECT_EQ(1u, t.list.kinds[TrnTaskLight].count);
    EXPECT_EQ(3u, t.list.total);
    EXPECT_EQ(2u, reinterpret_cast<LightTask*>(TrnTaskHeadOf(&t.list, TrnTaskLight))->x);
    // The current kind losing its last record of the generation moves on.
    TrnTaskRemoveChunk(&t.list, TrnTaskBuild, {1, 1});
    // Light and Texture both wait at priority 1, and Light is the lower kind (3 against 4), so the
    // selection moves to it without a new priority call.
    EXPECT_EQ(uint32_t(TrnTaskLight), t.list.currentKind);
    EXPECT_EQ(1u, t.list.currentPriority);
    // A cell with no records changes nothing.
    TrnTaskRemoveChunk(&t.list, TrnTaskLight, {9, 9});
    EXPECT_EQ(uint32_t(TrnTaskLight), t.list.currentKind);
    EXPECT_EQ((Served{{3, 1}, {4, 1}}), t.Drain());
}

TEST(TrnTaskTest, DestroyingFreesRecordsLeftInTheLists) {
    auto t = std::make_unique<TrnTaskList>();
    TrnTaskListInit(t.get());
    // 3000 records over five kinds make 600 for each. The priority rises with i, and the decimate
    // kind again needs its own add function.
    for (uint32_t i = 0; i < 3000; ++i) { // grows each pool past a block
        if (i % 5 == TrnTaskDecimate)
            TrnTaskAddDecimate(t.get(), TrnTaskDecimate, i);
        else
            TrnTaskAdd(t.get(), i % 5, i, {i, i});
    }
    TrnTaskListDestroy(t.get());
    // The queue structure itself outlives the destroy call, so its total and lists can still be
    // read, and they must show an empty queue.
    EXPECT_EQ(0u, t->total);
    for (uint32_t k = 0; k < TrnTaskKindCount; ++k) EXPECT_TRUE(t->kinds[k].list.Empty());
    // The list set can be used again after a new set-up.
    TrnTaskListInit(t.get());
    TrnTaskAdd(t.get(), TrnTaskBuild, 1, {0, 0});
    EXPECT_EQ(1u, TrnTaskCurrentPriority(t.get()));
    TrnTaskListDestroy(t.get());
}

TEST(TrnTaskTest, ATerrainOwnsItsTaskList) {
    CTerrain* terrain = TerrainCreate({0, 0, 96.0f * 64, 96.0f * 64}, 0);
    ASSERT_NE(nullptr, terrain);
    EXPECT_EQ(TrnTaskNone, terrain->tasks.currentKind);
    // The terrain is 64 cells of 96 units on a side, two chunks each way, so chunk (1, 1) lies on
    // it. No frame is run, which leaves both records queued when the terrain is destroyed.
    TrnTaskAdd(&terrain->tasks, TrnTaskTexture, 3, {1, 1});
    TrnTaskAddDecimate(&terrain->tasks, TrnTaskDecimate, 3);
    TerrainDestroy(terrain); // records still queued are freed with it
}

// The child cases do not destroy their list, since the last call of each is expected not to
// return.
HV_CHILD_CASE(TaskAddOfDecimateKind) {
    TrnTaskList t;
    TrnTaskListInit(&t);
    TrnTaskAdd(&t, TrnTaskDecimate, 1, {0, 0});
}
HV_CHILD_CASE(TaskAddOfUnknownKind) {
    TrnTaskList t;
    TrnTaskListInit(&t);
    TrnTaskAdd(&t, 7, 1, {0, 0});
}
HV_CHILD_CASE(TaskDecimateOfAnotherKind) {
    TrnTaskList t;
    TrnTaskListInit(&t);
    TrnTaskAddDecimate(&t, TrnTaskBuild, 1);
}
HV_CHILD_CASE(TaskAdvanceWithNoKind) {
    TrnTaskList t;
    TrnTaskListInit(&t);
    TrnTaskAdvance(&t);
}
HV_CHILD_CASE(TaskSelectFindingNothing) {
    TrnTaskList t;
    TrnTaskListInit(&t);
    // Breaks the rule that total matches the records held in the lists: the selection is told
    // there is work and then finds no head in any kind.
    t.total = 1; // records counted but none in the lists
    TrnTaskSelect(&t);
}

TEST(TrnTaskTest, MisuseStopsTheProgram) {
    // The first string of each entry must match the name given to HV_CHILD_CASE above; renaming a
    // case means changing it here too.
    HvExpectAsserts({{"TaskAddOfDecimateKind", "TrnTask", 61},
                     {"TaskAddOfUnknownKind", "TrnTask", 61},
                     {"TaskDecimateOfAnotherKind", "TrnTask", 76},
                     {"TaskAdvanceWithNoKind", "TrnTask", 317},
                     {"TaskSelectFindingNothing", "TrnTask", 109}});
}

} // namespace
