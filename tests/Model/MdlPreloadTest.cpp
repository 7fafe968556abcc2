// Preloading model files: which names make entries, finishing a load when its data arrives,
// the recency order and the trim to 32 entries.
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlTest.h"
#include "tests/Model/ModelGraphicsTest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace model_mdl_preload_test {

namespace {

std::set<FileId> g_ready;
int Probe(FileId id, HFile) { return g_ready.count(id) ? 1 : 0; }

const char kModel[] = R"(geometry
  signature 0x50
  texgroup 0 1 0 0
  geoset material=0
    positions -1 -1 0  1 -1 0  0 1 0
    normalv 0 0 1  0 0 1  0 0 1
    indices 0 1 2
    groups 3:1
    bones 0
  end
end
animation
  signature 0x50
  bone 0 0 0 flags=0x0
  sequence 1 0 20000 0 0 0 0
end
)";

class MdlPreloadTest : public ModelGraphicsTest {
protected:
    void SetUp() override {
        ModelGraphicsTest::SetUp();
        g_ready.clear();
        ModelPreloadSetReadyProbe(&Probe);
    }
    void TearDown() override {
        ModelPreloadShutdown();
        ModelPreloadSetReadyProbe(nullptr);
        ModelGraphicsTest::TearDown();
    }
    std::wstring Name(FileId id) {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(id, name);
        return name;
    }
};

TEST_F(MdlPreloadTest, NamesThatNeedNoLoadingAreReadyAtOnce) {
    const std::wstring cached = Model(0x300, kModel);
    ModelInstance* m = Make(cached); // its records are now in the cache
    ASSERT_NE(m, nullptr);
    const struct {
        const char* what;
        std::wstring name;
    } cases[] = {{"a plain path", L"models\\tree.mdl"}, {"a file in the cache", cached}, {"a missing file", Name(0x301)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ModelPreload(c.name.c_str()), 1u);
        EXPECT_EQ(ModelPreloadCount(), 0u);
    }
}

TEST_F(MdlPreloadTest, ALoadingFileIsReadyOnceItsDataArrives) {
    const std::wstring name = Model(0x310, kModel);
    EXPECT_EQ(ModelPreload(name.c_str()), 0u);
    EXPECT_EQ(ModelPreload(name.c_str()), 0u);
    EXPECT_EQ(ModelPreloadCount(), 1u);
    EXPECT_EQ(ModelPreloadHas(0x310, 1), 0u);
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadHas(0x310, 1), 0u);
    g_ready.insert(0x310);
    ModelPreloadUpdate(); // the update finishes it: a hidden instance holds the records
    EXPECT_EQ(ModelPreloadHas(0x310, 1), 1u);
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, name.c_str()), 1u);
    EXPECT_EQ(ModelPreload(name.c_str()), 1u);
    EXPECT_EQ(ModelPreloadCount(), 1u);
    ModelPreloadShutdown();
    EXPECT_EQ(ModelPreloadCount(), 0u);
}

TEST_F(MdlPreloadTest, TheUpdateTrimsTheLeastRecentlyRequestedLoadedEntries) {
    // 40 entries; the first five are still loading; entry 5 is asked for again last.
    std::vector<std::wstring> names;
    for (FileId i = 0; i < 40; ++i) {
        names.push_back(Model(0x400 + i, kModel));
        if (i >= 5) g_ready.insert(0x400 + i);
    }
    for (FileId i = 0; i < 40; ++i) EXPECT_EQ(ModelPreload(names[i].c_str()), i >= 5 ? 1u : 0u);
    EXPECT_EQ(ModelPreload(names[5].c_str()), 1u);
    ASSERT_EQ(ModelPreloadCount(), 40u);
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    for (FileId i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const bool kept = i < 6 || i >= 14; // loading ones, the one asked again, the newest
        EXPECT_EQ(ModelPreloadHas(0x400 + i, 0), kept ? 1u : 0u);
    }
    // Loading entries count towards 32 but are never trimmed.
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u);
}

} // namespace

} // namespace model_mdl_preload_test
