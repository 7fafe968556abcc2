// The skill icon texture cache: one load per file id, references, the age order and the trim,
// the conversion of later entries, the table's growth, the user count and the "Game" frame's
// requests, which take only icon files of the skill table and only up to the cap.
#include "Engine/Gr/GrTest.h"
#include "Ui/Skill/GmCtlTextureCache.h"

#include "Engine/Gr/GrTex.h"
#include "tests/support/HvAssertCases.h"
#include "UiSkillSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Ids of the loads in call order, repeats kept, so comparing with a list of one id proves a single
// load. The list is shared by all tests, which is why SetUp empties it.
std::vector<uint32_t>& Loads() {
    static std::vector<uint32_t> loads;
    return loads;
}

// Notes the id before creating the texture, so an attempt that yields no texture is counted too.
HGrTexture CountingLoader(const wchar_t* name, uint32_t flags) {
    Loads().push_back(FileIdFromName(name));
    return GrTextureCreateFromFile(name, flags);
}

// Lets a test build entries in bulk without creating textures. It leaves Loads() alone, so such
// entries don't show up as loads.
HGrTexture NoTexture(const wchar_t*, uint32_t) { return HGrTexture::None; }

class GmCtlTextureCacheTest : public UiSkillHarness {
protected:
    // Installing the loader here also replaces the NoTexture that an earlier test may have left
    // behind.
    void SetUp() override {
        UiSkillHarness::SetUp();
        Loads().clear();
        GmCtlTestSetTextureLoader(&CountingLoader);
    }
    // Most tests acquire the cache without releasing it, so the loop drops whatever users remain.
    // A test must give back its entry references first, because destroying a cache with a
    // referenced entry asserts.
    void TearDown() override {
        while (GmCtlTextureCacheExists()) GmCtlTextureCacheRelease();
        UiSkillHarness::TearDown();
    }
    // Returns the ids oldest first, the end from which Trim frees.
    static std::vector<uint32_t> Order(const GmCtlTextureCache& c) {
        std::vector<uint32_t> ids(c.Count());
        c.AgeOrder(ids.data(), uint32_t(ids.size()));
        return ids;
    }
};

} // namespace

TEST_F(GmCtlTextureCacheTest, AnIconIsLoadedOnceAndItsEntryOutlivesItsReferences) {
    GmCtlTextureCache* c = GmCtlTextureCacheAcquire();
    HGrTexture t = HGrTexture::None;
    c->AcquireTexture(1001, &t);
    EXPECT_NE(t, HGrTexture::None);
    // The handle given out is closed on its own; the entry's reference is a separate count, given
    // back by ReleaseTexture.
    GrTextureClose(t);
    c->ReleaseTexture(1001);
    EXPECT_TRUE(c->Has(1001));
    EXPECT_EQ(c->RefsOf(1001), 0u);
    // A null out pointer takes a reference without handing out a texture.
    c->AcquireTexture(1001, nullptr);
    c->AcquireTexture(1001, nullptr);
    EXPECT_EQ(c->RefsOf(1001), 2u);
    t = c->GetTexture(1001);
    EXPECT_NE(t, HGrTexture::None);
    GrTextureClose(t);
    // Touching an id that is already cached neither loads it again nor adds an entry.
    c->Touch(1001);
    EXPECT_EQ(Loads(), std::vector<uint32_t>{1001});
    EXPECT_EQ(c->Count(), 1u);
    c->ReleaseTexture(1001);
    c->ReleaseTexture(1001);
}

TEST_F(GmCtlTextureCacheTest, TrimFreesUnreferencedEntriesFromTheOldEnd) {
    // What is left is the larger of the referenced count and min(entries, n). With 150 entries,
    // 120 referenced and n = 100, only the 30 unreferenced ones can go, so 120 stay.
    const struct { uint32_t entries, referenced, n, left; } cases[] = {
        {150, 80, 100, 100}, {150, 120, 100, 120}, {100, 0, 100, 100}, {40, 0, 100, 40}, {10, 5, 0, 5},
    };
    for (const auto& k : cases) {
        GmCtlTextureCache* c = GmCtlTextureCacheAcquire();
        // Every other entry is referenced until the referenced count is reached.
        std::vector<bool> held(k.entries, false);
        for (uint32_t i = 0, r = 0; i < k.entries; ++i) {
            // The second condition holds every remaining entry once there are just enough left to
            // reach the count. For 150/120 the even ones are held up to i = 58 (30 so far); from i
            // = 60 on, 90 entries remain for 90 references, so all are held.
            const bool hold = r < k.referenced && (i % 2 == 0 || k.entries - i <= k.referenced - r);
            if (hold) {
                c->AcquireTexture(5000 + i, nullptr);
                held[i] = true;
                ++r;
            } else {
                c->Touch(5000 + i);
            }
        }
        c->Trim(k.n);
        EXPECT_EQ(c->Count(), k.left) << k.entries << "/" << k.referenced;
        // The freed ones are the oldest unreferenced ones.
        uint32_t freed = k.entries - k.left, seen = 0;
        for (uint32_t i = 0; i < k.entries; ++i) {
            if (held[i]) {
                EXPECT_TRUE(c->Has(5000 + i));
                continue;
            }
            // seen counts the unreferenced entries in the order they were made. For 150/80 with n
            // = 100, freed is 50, so the odd indexes 1 to 99 must be gone and 101 onwards still
            // there.
            EXPECT_EQ(c->Has(5000 + i), seen >= freed) << i;
            ++seen;
        }
        // References go before the cache does; its last release would assert otherwise.
        for (uint32_t i = 0; i < k.entries; ++i)
            if (held[i]) c->ReleaseTexture(5000 + i);
        GmCtlTextureCacheRelease();
    }
}

TEST_F(GmCtlTextureCacheTest, GettingATextureMakesItTheNewestTouchingDoesNot) {
    GmCtlTextureCache* c = GmCtlTextureCacheAcquire();
    for (uint32_t id : {1001u, 1002u, 1003u, 1004u}) c->AcquireTexture(id, nullptr);
    EXPECT_EQ(Order(*c), (std::vector<uint32_t>{1001, 1002, 1003, 1004}));
    c->Touch(1001);
    c->AcquireTexture(1002, nullptr);
    EXPECT_EQ(Order(*c), (std::vector<uint32_t>{1001, 1002, 1003, 1004})) << "no age change";
    GrTextureClose(c->GetTexture(1001));
    EXPECT_EQ(Order(*c), (std::vector<uint32_t>{1002, 1003, 1004, 1001}));
    HGrTexture t = HGrTexture::None;
    // With an out pointer the acquire hands out the texture and renews the age, unlike the null
    // form above.
    c->AcquireTexture(1002, &t);
    GrTextureClose(t);
    EXPECT_EQ(Order(*c), (std::vector<uint32_t>{1003, 1004, 1001, 1002}));
    // A trim reaches the newest last.
    c->Touch(1005);
    // 1002 was acquired three times, hence its three releases below. Afterwards nothing is
    // referenced and the order alone decides what Trim(2) keeps of the five entries.
    for (uint32_t id : {1001u, 1003u, 1004u}) c->ReleaseTexture(id);
    c->ReleaseTexture(1002);
    c->ReleaseTexture(1002);
    c->ReleaseTexture(1002);
    c->Trim(2);
    EXPECT_EQ(Order(*c), (std::vector<uint32_t>{1002, 1005}));
}

TEST_F(GmCtlTextureCacheTest, AConversionAppliesToLaterEntriesOnly) {
    GmCtlTextureCache* c = GmCtlTextureCacheAcquire();
    c->AcquireTexture(1001, nullptr);
    const GmCtlTextureConversion dxt{ImgFormat::Dxt1, 32, 32};
    c->SetConversion(&dxt);
    c->AcquireTexture(1002, nullptr);
    c->SetConversion(nullptr);
    c->AcquireTexture(1003, nullptr);
    // The width only picks the branch below: 32 expects the converted image, 64 merely that the
    // size is not 32.
    const struct { uint32_t id, width; } cases[] = {{1001, 64}, {1002, 32}, {1003, 64}};
    for (const auto& k : cases) {
        // GetTexture asserts on an unreferenced entry, so the reference is released only at the
        // end of the pass.
        HGrTexture t = c->GetTexture(k.id);
        ASSERT_NE(t, HGrTexture::None) << k.id;
        ImgFormat format{};
        ImgSize size{};
        uint32_t levels = 0;
        GrTextureGetImage(t, &format, &size, &levels);
        // A loaded texture reports its size once read; the converted one at once.
        if (k.width == 32) {
            EXPECT_EQ(size.width, 32u);
            EXPECT_EQ(format, ImgFormat::Dxt1);
        } else {
            EXPECT_NE(size.width, 32u) << k.id;
        }
        GrTextureClose(t);
        c->ReleaseTexture(k.id);
    }
}

TEST_F(GmCtlTextureCacheTest, TheTableGrowsWithinItsLimitAndEveryEntryIsFound) {
    GmCtlTextureCache* c = GmCtlTextureCacheAcquire();
    EXPECT_EQ(c->BucketCount(), 8u);
    GmCtlTestSetTextureLoader(&NoTexture);
    // The step of 13 gives 6000 distinct ids. At the limit of 1024 buckets nearly six entries
    // share one on average, so lookups must cope with shared buckets.
    for (uint32_t i = 0; i < 6000; ++i) c->Touch(7 + i * 13);
    EXPECT_EQ(c->Count(), 6000u);
    EXPECT_GT(c->BucketCount(), 8u);
    EXPECT_LE(c->BucketCount(), 1024u);
    for (uint32_t i = 0; i < 6000; i += 7) EXPECT_TRUE(c->Has(7 + i * 13)) << i;
    // 8 lies between the first two ids, 7 and 20, and was never touched.
    EXPECT_FALSE(c->Has(8));
    c->Trim(0);
    EXPECT_EQ(c->Count(), 0u);
}

TEST_F(GmCtlTextureCacheTest, TheCacheGoesWithItsLastUser) {
    GmCtlTextureCache* a = GmCtlTextureCacheAcquire();
    // The second acquire returns the same object and adds a user, so it takes two releases to
    // destroy it.
    EXPECT_EQ(GmCtlTextureCacheAcquire(), a);
    a->Touch(1001);
    GmCtlTextureCacheRelease();
    EXPECT_EQ(GmCtlTextureCacheExists(), 1u);
    GmCtlTextureCacheRelease();
    EXPECT_EQ(GmCtlTextureCacheExists(), 0u);
    EXPECT_EQ(GmCtlTextureCacheGet(), nullptr);
    // Without a cache a request or a trim does nothing.
    GmCtlTextureCacheRequest(1001);
    GmCtlTextureCacheTrim(0);
}

TEST_F(GmCtlTextureCacheTest, RequestsTakeOnlySkillIconsAndOnlyUpToTheCap) {
    GmCtlTextureCache* c = GmCtlTextureCacheAcquire();
    const struct { uint32_t file; bool taken; } cases[] = {
        {1001, true}, {1201, true}, {1100, true}, {0, false}, {265559, false}, {4242, false}, {0xFFFFFFFF, false},
    };
    for (const auto& k : cases) {
        GmCtlTextureCacheRequest(k.file);
        EXPECT_EQ(c->Has(k.file), k.taken) << k.file;
        // A request leaves no reference, so a later trim may free the icon.
        EXPECT_EQ(c->RefsOf(k.file), 0u);
    }
    EXPECT_EQ(LogCount(L"is no skill icon"), 4u);
    // At the cap a new icon is logged and not loaded; a cached one is still fine.
    GmCtlTestSetTextureLoader(&NoTexture);
    // Count() is read once, as the start value, so the loop adds exactly the entries missing to
    // the cap.
    for (uint32_t i = c->Count(); i < kGmCtlTextureCacheRequestCap; ++i) c->Touch(90000 + i);
    Loads().clear();
    // The counting loader is back before the refused request, so a load made by mistake would be
    // recorded.
    GmCtlTestSetTextureLoader(&CountingLoader);
    GmCtlTextureCacheRequest(1002);
    EXPECT_FALSE(c->Has(1002));
    EXPECT_TRUE(Loads().empty());
    GmCtlTextureCacheRequest(1001);
    EXPECT_EQ(c->Count(), kGmCtlTextureCacheRequestCap);
    // The trim on leaving still runs and makes room again.
    GmCtlTextureCacheTrim(100);
    GmCtlTextureCacheRequest(1002);
    EXPECT_TRUE(c->Has(1002));
}

HV_CHILD_CASE(GmCtlCacheDestroyedWhileReferenced) {
    GmCtlTestSetTextureLoader(&NoTexture);
    GmCtlTextureCacheAcquire()->AcquireTexture(5, nullptr);
    GmCtlTextureCacheRelease();
}
HV_CHILD_CASE(GmCtlCacheReleasedWithoutUsers) {
    GmCtlTextureCacheAcquire();
    GmCtlTextureCacheRelease();
    GmCtlTextureCacheRelease();
}
HV_CHILD_CASE(GmCtlCacheReleaseOfNoEntry) { GmCtlTextureCacheAcquire()->ReleaseTexture(5); }
// Touch makes an entry with no references, so the release finds nothing to give back.
HV_CHILD_CASE(GmCtlCacheReleaseUnreferenced) {
    GmCtlTestSetTextureLoader(&NoTexture);
    GmCtlTextureCache* c = GmCtlTextureCacheAcquire();
    c->Touch(5);
    c->ReleaseTexture(5);
}
HV_CHILD_CASE(GmCtlCacheGetUnreferenced) {
    GmCtlTestSetTextureLoader(&NoTexture);
    GmCtlTextureCache* c = GmCtlTextureCacheAcquire();
    c->Touch(5);
    c->GetTexture(5);
}

TEST(GmCtlTextureCacheMisuse, Asserted) {
    // The first string of each row must match the name of a child case above.
    HvExpectAsserts({{"GmCtlCacheDestroyedWhileReferenced", "GmCtlTextureCache", 100},
                     {"GmCtlCacheReleasedWithoutUsers", "GmCtlTextureCache", 210},
                     {"GmCtlCacheReleaseOfNoEntry", "GmCtlTextureCache", 150},
                     {"GmCtlCacheReleaseUnreferenced", "GmCtlTextureCache", 151},
                     {"GmCtlCacheGetUnreferenced", "GmCtlTextureCache", 141}});
}
