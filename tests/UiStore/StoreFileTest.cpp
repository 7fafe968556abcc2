// The image cache against the harness's archive (a file is readable once the test stores it)
// with the download requests recorded.
#include "tests/UiStore/StoreSupport.h"

#include "Dn/Dn.h"
#include "Ui/Store/StoreFile.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace {

struct Requested {
    std::vector<uint32_t> ids;
    uint32_t flags;
};
std::vector<Requested>& Requests() {
    static std::vector<Requested> r;
    return r;
}
void Record(uint32_t count, const uint32_t* ids, uint32_t flags) {
    Requests().push_back(Requested{std::vector<uint32_t>(ids, ids + count), flags});
}

class StoreFileTest : public StoreTestBase {
public:
    void SetUp() override {
        StoreTestBase::SetUp();
        // Files an earlier test of the program fetched and left open are not this test's.
        StoreFileClear();
        Requests().clear();
        StoreTestSetFileRequester(&Record);
    }
    void TearDown() override {
        StoreFileClear();
        StoreTestSetFileRequester(nullptr);
        StoreTestBase::TearDown();
    }
    // Fetches until the file is readable: the archive reads a file on its workers (bounded
    // wait).
    static uint32_t FetchUntilReady(uint32_t id, int closeWhenReady) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        uint32_t ready = 0;
        while (!(ready = StoreFileFetch(id, closeWhenReady)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ready;
    }
    // The file arrives: stored in the archive.
    static void Arrive(uint32_t id) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, 0, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        const uint8_t bytes[4] = {1, 2, 3, 4};
        ASSERT_EQ(FileWriteAll(f, bytes, sizeof bytes), 1);
        HandleClose(f);
    }
};

TEST_F(StoreFileTest, OneRequestPerFileAndOneReadyNoticePerLifetime) {
    EXPECT_EQ(StoreFileFetch(700001, 0), 0u);
    EXPECT_EQ(StoreFileFetchAndClose(700001), 0u); // not ready yet: no second request
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].ids, (std::vector<uint32_t>{700001}));
    EXPECT_EQ(Requests()[0].flags, uint32_t(kDnRequestUrgent));
    EXPECT_TRUE(StoreHeardLog().empty());

    Arrive(700001);
    EXPECT_EQ(FetchUntilReady(700001, 1), 1u);
    EXPECT_EQ(StoreFileFetch(700001, 0), 1u);
    EXPECT_EQ(StoreFileFetchAndClose(700001), 1u);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{StoreMsgFileReady}));
    EXPECT_EQ(Args(StoreMsgFileReady), (std::vector<intptr_t>{700001}));
    EXPECT_EQ(Requests().size(), 1u);

    // A file kept open by a fetch is closed by the clear; a new lifetime asks and tells again.
    Arrive(700002);
    EXPECT_EQ(FetchUntilReady(700002, 0), 1u);
    EXPECT_EQ(StoreTestFileCount(), 2u);
    StoreFileClear();
    EXPECT_EQ(StoreTestFileCount(), 0u);
    EXPECT_EQ(FetchUntilReady(700001, 0), 1u);
    EXPECT_EQ(Requests().size(), 3u); // polling sent no further request
    EXPECT_EQ(Args(StoreMsgFileReady), (std::vector<intptr_t>{700001, 700002, 700001}));
}

TEST_F(StoreFileTest, FileIdZeroIsNeverLookedUp) {
    EXPECT_EQ(StoreFileFetch(0, 0), 0u);
    EXPECT_EQ(StoreFileFetchAndClose(0), 0u);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(StoreTestFileCount(), 0u);
}

TEST_F(StoreFileTest, PrefetchAsksForTheImagesOfTheRegionsEntries) {
    // Territory 0: region 1. Entries of catalogue 0 in region 1 or 0, and one of region 5.
    ASSERT_EQ(StoreRegion(), 1u);
    ASSERT_EQ(ConstStoreGet(14)->word2, 1u);
    ASSERT_EQ(ConstStoreGet(0)->word2, 5u);
    StoreFilePrefetchCatalog(0);
    std::set<uint32_t> asked;
    for (const Requested& r : Requests()) {
        ASSERT_EQ(r.ids.size(), 1u);
        EXPECT_TRUE(asked.insert(r.ids[0]).second) << "asked twice: " << r.ids[0];
    }
    EXPECT_EQ(asked.count(0), 0u);
    EXPECT_EQ(asked.count(350602), 1u); // the picture every entry shares, once
    const ConstStoreRow* e14 = ConstStoreGet(14);
    for (uint32_t id : {e14->image, e14->file10}) EXPECT_EQ(asked.count(id), 1u) << id;
    EXPECT_EQ(asked.count(ConstStoreGet(0)->image), 0u);
    EXPECT_EQ(asked.count(ConstStoreGet(36)->image), 0u); // catalogue 1
    EXPECT_EQ(StoreTestFileCount(), asked.size());
    // The next frame's pass asks for nothing more.
    const size_t n = Requests().size();
    StoreFilePrefetchCatalog(0);
    EXPECT_EQ(Requests().size(), n);
}

} // namespace
