// The entry: the walk over a block, unknown codes, the owner thread and the capability and
// display-mode queries made before any device exists.
#include "Engine/Dx9/Dx9Test.h"
#include "tests/Dx9/Dx9TestSupport.h"

#include "Os/OsWin.h"
#include "tests/support/HvChild.h"

#include <thread>

namespace {

TEST(Dx9Ddi, EmptyBlockDoesNothing) {
    EXPECT_EQ(Dx9DdiExecute(0, 0, nullptr), GrDdiOk);
    // Nothing was executed: the slot table is back to empty and no thread stays bound.
    Dx9QueryCaps(0, nullptr, nullptr);
    EXPECT_EQ(Dx9DdiSlotCount(), 0u);
}

TEST(Dx9Ddi, CodesWithoutCommandAnswerNotHandled) {
    for (uint32_t code : {19u, 25u, 31u, 35u, 36u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Dx9Run(0, code), GrDdiNotHandled);
    }
    Dx9QueryCaps(0, nullptr, nullptr); // unbinds
}

// A size word that cannot be walked stops the block before the record runs and fails it; the
// records before it have run.
TEST(Dx9Ddi, MalformedSizesStopTheWalk) {
    struct Case {
        uint32_t sizeWord;
        uint32_t bytes;
    };
    for (Case c : {Case{0, 8}, Case{4, 8}, Case{7, 8}, Case{16, 8}, Case{12, 12} /* clear needs 16 */}) {
        SCOPED_TRACE(c.sizeWord);
        Dx9Block b;
        b.Raw(19, 8, 8);         // answers 9 when run
        b.Raw(0, c.bytes, c.sizeWord);
        EXPECT_EQ(b.Run(0), GrDdiNotHandled);
    }
    // Stray bytes after a good record.
    uint8_t block[12] = {8, 0, 0, 0, 27, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(Dx9DdiExecute(0, sizeof block, block), GrDdiNotHandled);
    // A draw batch whose size reaches past the block.
    Dx9Block batch;
    auto& r = batch.Add<GrDdiDrawBatchRecord>(GrDdiCmdDrawBatch);
    r.batchSize = 64;
    EXPECT_EQ(batch.Run(0), GrDdiNotHandled);
    Dx9QueryCaps(0, nullptr, nullptr);
}

TEST(Dx9Ddi, AnswerIsTheLastRecords) {
    Dx9Block b;
    b.Raw(19, 8, 8);
    uint32_t caps = 0;
    auto& q = b.Add<GrDdiQueryCapsRecord>(GrDdiCmdQueryCaps);
    q.caps = &caps;
    EXPECT_EQ(b.Run(0), GrDdiOk);
    EXPECT_NE(caps, 0u);
    Dx9Block c;
    c.Add<GrDdiQueryCapsRecord>(GrDdiCmdQueryCaps);
    c.Raw(31, 8, 8);
    EXPECT_EQ(c.Run(0), GrDdiNotHandled);
    Dx9QueryCaps(0, nullptr, nullptr);
}

TEST(Dx9Ddi, CapabilityQueryBeforeAnyDevice) {
    uint32_t caps = 0, memory = 0xDEAD;
    wchar_t name[64] = L"x";
    ASSERT_EQ(Dx9QueryCaps(0, &caps, &memory, name, 64), GrDdiOk);
    EXPECT_TRUE(caps & 0x2000000) << std::hex << caps; // always set on this back end
    EXPECT_TRUE(caps & 0x40);                         // HAL
    EXPECT_FALSE(caps & 0x40000);
    EXPECT_NE(name[0], L'\0');
    EXPECT_EQ(Dx9DdiSlotCount(), 0u);
    EXPECT_EQ(Dx9DdiOwnerThread(), 0u);
    // Null outputs and a zero capacity write nothing and still succeed.
    EXPECT_EQ(Dx9QueryCaps(0, nullptr, nullptr, name, 0), GrDdiOk);
    // Adapter indices count the listed adapters.
    EXPECT_EQ(Dx9QueryCaps(1000, &caps, nullptr), GrDdiNoDevice);
    EXPECT_EQ(Dx9QueryCaps(0xFFFFFFFFu, &caps, nullptr), GrDdiNoDevice);
}

TEST(Dx9Ddi, DisplayModeQuery) {
    uint32_t w = 0, h = 0, depth = 0, refresh = 0;
    GrDdiDisplayModeRecord r{};
    r.h = {sizeof r, GrDdiCmdDisplayMode};
    r.width = &w;
    r.height = &h;
    r.depth = &depth;
    r.refresh = &refresh;
    ASSERT_EQ(Dx9DdiExecute(0, sizeof r, &r), GrDdiOk);
    EXPECT_GT(w, 0u);
    EXPECT_GT(h, 0u);
    EXPECT_EQ(depth, 24u);
    // The display-mode query never unbinds the thread.
    EXPECT_EQ(Dx9DdiOwnerThread(), GetCurrentThreadId());
    r.mode = 100000;
    EXPECT_EQ(Dx9DdiExecute(0, sizeof r, &r), 6u);
    r.mode = 0;
    r.adapter = 50;
    EXPECT_EQ(Dx9DdiExecute(0, sizeof r, &r), GrDdiNoDevice);
    Dx9QueryCaps(0, nullptr, nullptr); // unbinds
    EXPECT_EQ(Dx9DdiOwnerThread(), 0u);
}

TEST(Dx9Ddi, AnotherThreadMayCallOnceUnbound) {
    uint32_t caps = 0;
    ASSERT_EQ(Dx9QueryCaps(0, &caps, nullptr), GrDdiOk);
    uint32_t answer = 99, caps2 = 0;
    std::thread t([&] { answer = Dx9QueryCaps(0, &caps2, nullptr); });
    t.join();
    EXPECT_EQ(answer, GrDdiOk);
    EXPECT_EQ(caps2, caps);
    EXPECT_EQ(Dx9DdiOwnerThread(), 0u);
}

HV_CHILD_CASE(Dx9DdiWrongThread) {
    Dx9Run(0, 19); // binds this thread
    std::thread t([] { Dx9Run(0, 19); });
    t.join();
}

HV_CHILD_CASE(Dx9DdiDrawOutsideBatch) { Dx9Run(0, GrDdiCmdDrawStatic); }

TEST(Dx9Ddi, ContractViolationsEndTheProcess) {
    HvChildResult a = HvRunChild("Dx9DdiWrongThread");
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_NE(a.output.find("Dx9Ddi"), std::string::npos) << a.output;
    HvChildResult b = HvRunChild("Dx9DdiDrawOutsideBatch");
    EXPECT_EQ(b.exitCode, 1);
    EXPECT_NE(b.output.find("Encountered draw command outside of draw batch"), std::string::npos) << b.output;
}

} // namespace
