// The handle registry: blocks of 256, delayed reuse, tags and reference counts.
#include "Base/rtl/Handle.h"
#include "tests/support/HvChild.h"
#include "Base/rtl/RtlTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Drives the handle registry through its calls on reference-counted Things, with globals counting
// destructions and callbacks. The fixture resets those globals and requires zero live handles
// before and after each of its tests, so a leaked handle fails the test that leaked it. Misuse
// cases run as named child processes, because a failed check ends the process; the last test
// starts them and compares their output. g_destroyed is atomic because the thread test can drop
// last references on four threads at once.
std::atomic<int> g_destroyed{0};
// A plain int is enough: the one test that passes OnClose closes its handles on a single thread.
int g_closed = 0;
std::vector<std::pair<HandleRecord*, HandleRecord*>> g_dups;

class Thing : public CRefObject {
public:
    ~Thing() override { ++g_destroyed; }
};

// The record is already cleared when the callback runs, so a close callback can't reach the object
// through it.
void OnClose(HandleRecord* rec) {
    EXPECT_EQ(rec->object, nullptr);
    EXPECT_EQ(rec->tag, HandleTagFree);
    ++g_closed;
}
void OnDup(HandleRecord* a, HandleRecord* b) { g_dups.push_back({a, b}); }

class HandleTest : public ::testing::Test {
protected:
    // The live count spans the whole process. A fatal failure here keeps the test body from
    // running on top of another test's leftovers, where block counts and reuse order would mean
    // nothing.
    void SetUp() override {
        ASSERT_EQ(HandleLiveCount(), 0u);
        g_destroyed = 0;
        g_closed = 0;
        g_dups.clear();
    }
    void TearDown() override { EXPECT_EQ(HandleLiveCount(), 0u); }
};

TEST_F(HandleTest, TagsAreFourCharacterCodes) {
    EXPECT_EQ(HandleTagFile, 0x66696C65u);
    // A three-letter code can be padded at either end: this one has a zero top byte before 'cmd',
    // while the model tag is 'mdl' followed by a space (0x20).
    EXPECT_EQ(HandleTagCmd, 0x00636D64u);
    EXPECT_EQ(HandleTagModel, 0x6D646C20u);
}

TEST_F(HandleTest, The257thHandleLandsInASecondBlockAndAllBlocksGoWithTheLast) {
    Thing* thing = new ("HandleTest", 1) Thing;
    std::vector<HandleRecord*> handles;
    for (int i = 0; i < 256; ++i) handles.push_back(HandleCreate(thing, "HRiff", 0));
    EXPECT_EQ(HandleBlockCount(), 1u);
    // A new object starts with no references and each handle adds one, so the test has no
    // reference of its own to release.
    EXPECT_EQ(thing->RefCount(), 256u);
    handles.push_back(HandleCreate(thing, "HRiff", 0));
    EXPECT_EQ(HandleBlockCount(), 2u);
    EXPECT_EQ(HandleLiveCount(), 257u);
    std::set<HandleRecord*> distinct(handles.begin(), handles.end());
    EXPECT_EQ(distinct.size(), 257u);
    // The 257th close drops the last reference, which deletes the Thing, and frees both blocks.
    // The pointers in the vector dangle from then on.
    for (HandleRecord* h : handles) HandleClose(h);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(HandleBlockCount(), 0u);
    HandleRecord* fresh = HandleCreate(new Thing, "HRiff", 0);
    EXPECT_EQ(HandleBlockCount(), 1u);
    HandleClose(fresh);
}

TEST_F(HandleTest, ClosedValueIsNotReusedWhileTheOtherFreeListLasts) {
    Thing* thing = new Thing;
    // Holds the block for the whole test. Without it, closing a would close the last live handle,
    // the block would be freed and a's address would prove nothing.
    HandleRecord* keep = HandleCreate(thing, "HFile", HandleTagFile);
    HandleRecord* a = HandleCreate(thing, "HFile", HandleTagFile);
    HandleClose(a);
    std::vector<HandleRecord*> later;
    // 256 records less keep and a leaves 254 that have never been used. They must all be handed
    // out before the closed one.
    for (int i = 0; i < 254; ++i) {
        HandleRecord* h = HandleCreate(thing, "HFile", HandleTagFile);
        EXPECT_NE(h, a) << i;
        later.push_back(h);
    }
    // The first free list is exhausted now: the closed record comes back.
    HandleRecord* again = HandleCreate(thing, "HFile", HandleTagFile);
    // This is the 257th create, yet one block is enough because a's record is used again.
    EXPECT_EQ(again, a);
    EXPECT_EQ(HandleBlockCount(), 1u);
    for (HandleRecord* h : later) HandleClose(h);
    HandleClose(again);
    HandleClose(keep);
}

TEST_F(HandleTest, LookupChecksTagsExceptOnUncheckedHandles) {
    Thing* riff = new Thing;
    Thing* file = new Thing;
    HandleRecord* hr = HandleCreate(riff, "HRiff", HandleTagUnchecked);
    HandleRecord* hf = HandleCreate(file, "HFile", HandleTagFile);
    // The record carries the unchecked tag, so asking with the file tag still gives its object; on
    // a checked handle a wrong tag asserts.
    EXPECT_EQ(HandleGetObject(hr, HandleTagFile), riff);
    EXPECT_EQ(HandleGetObject(hf, HandleTagFile), file);
    // Lookup accepts null and returns null, unlike HandleClose and HandleDuplicate, which assert
    // on it.
    EXPECT_EQ(HandleGetObject(nullptr, HandleTagFile), nullptr);
    EXPECT_STREQ(hf->typeName, "HFile");
    HandleClose(hr);
    HandleClose(hf);
}

TEST_F(HandleTest, DuplicateAddsAReferenceAndCallsBack) {
    Thing* thing = new Thing;
    HandleRecord* h = HandleCreate(thing, "HFile", HandleTagFile, &OnClose, &OnDup);
    HandleRecord* d = HandleDuplicate(h);
    EXPECT_NE(d, h);
    EXPECT_EQ(thing->RefCount(), 2u);
    ASSERT_EQ(g_dups.size(), 1u);
    EXPECT_EQ(g_dups[0].first, h);
    EXPECT_EQ(g_dups[0].second, d);
    EXPECT_EQ(d->tag, HandleTagFile);
    HandleClose(h);
    EXPECT_EQ(g_destroyed, 0);
    // The duplicate holds its own reference, so it still works after the original is closed.
    EXPECT_EQ(HandleGetObject(d, HandleTagFile), thing);
    HandleCloseIfValid(d);
    HandleCloseIfValid(nullptr);
    EXPECT_EQ(g_destroyed, 1);
    // One close for h and one for d, none for null: the duplicate took over the close callback
    // along with the tag.
    EXPECT_EQ(g_closed, 2);
}

TEST_F(HandleTest, ThreadsCreateAndCloseTheirOwnHandles) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            Thing* thing = new Thing; // each thread owns its object's count
            std::vector<HandleRecord*> mine;
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < 100; ++i) mine.push_back(HandleCreate(thing, "HFile", HandleTagFile));
                for (HandleRecord* h : mine) ASSERT_EQ(HandleGetObject(h, HandleTagFile), thing);
                // Starts at 1 so that mine[0] keeps the Thing alive between rounds; closing all of
                // them would delete it while the next round still uses it. The first round
                // therefore has 100 live handles per thread and each later one 101.
                for (size_t i = 1; i < mine.size(); ++i) HandleClose(mine[i]);
                mine.resize(1);
            }
            HandleClose(mine[0]);
        });
    }
    for (auto& th : threads) th.join();
    // Read after the joins, when the threads have closed all their handles: one Thing destroyed
    // per thread and no block left.
    EXPECT_EQ(g_destroyed, 4);
    EXPECT_EQ(HandleBlockCount(), 0u);
}

HV_CHILD_CASE(HandleWrongTag) {
    HandleRecord* h = HandleCreate(new Thing, "HFile", HandleTagFile);
    HandleGetObject(h, HandleTagGrDevice);
}
HV_CHILD_CASE(HandleClosedLookup) {
    Thing* t = new Thing;
    // Keeps the block allocated, so the lookup below reads a closed record and not freed memory.
    HandleRecord* keep = HandleCreate(t, "HFile", HandleTagFile);
    HandleRecord* h = HandleCreate(t, "HFile", HandleTagFile);
    HandleClose(h);
    HandleGetObject(h, HandleTagFile);
    HandleClose(keep);
}
HV_CHILD_CASE(HandleNullObject) { HandleCreate(nullptr, "HFile", HandleTagFile); }
HV_CHILD_CASE(HandleNullClose) { HandleClose(nullptr); }
HV_CHILD_CASE(HandleNullDuplicate) { HandleDuplicate(nullptr); }
HV_CHILD_CASE(HandleDestroyReferenced) {
    Thing* t = new Thing;
    // The delete goes past the reference count while one reference is still held, which the
    // object's destruction must catch.
    t->AddRef();
    delete t;
}

TEST(HandleAssert, MisuseEndsTheProcessAtTheNamedLine) {
    // In the first expected text the tag asked for comes first and the record's own second
    // (0x66696c65 is the file tag). It stops before the object's address, which can differ from
    // run to run.
    struct Case { const char* child; int line; const char* expect; } cases[] = {
        {"HandleWrongTag", 264,
         "Assertion: accessKey (0x67726476) != rec->accessKey (0x66696c65),  recObject (0x"},
        {"HandleClosedLookup", 250, ""},
        {"HandleNullObject", 192, ""},
        {"HandleNullClose", 144, ""},
        {"HandleNullDuplicate", 277, ""},
        {"HandleDestroyReferenced", 71, ""},
    };
    for (const Case& k : cases) {
        HvChildResult r = HvRunChild(k.child);
        EXPECT_TRUE(HvChildAsserted(r, "Handle", k.line)) << k.child;
        EXPECT_NE(r.output.find(k.expect), std::string::npos) << k.child << "\n" << r.output;
        if (std::string(k.child) != "HandleWrongTag") continue;
        // The message is cut to 79 characters.
        size_t at = r.output.find("Assertion: ");
        ASSERT_NE(at, std::string::npos);
        size_t end = r.output.find_first_of("\r\n", at);
        // 11 is the length of "Assertion: ", so just the message after it is measured. With no
        // line break, end would be npos and the check would fail.
        EXPECT_LE(end - at - 11, 79u);
    }
}

} // namespace
