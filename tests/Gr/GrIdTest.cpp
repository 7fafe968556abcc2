// Object ids and residency: id reuse, release records to exactly the devices holding an
// object, texture changes and wanted textures, and the lookup checks.
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/grint.h"
#include "tests/Gr/GrTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// An id object of a chosen kind, as the later renderer modules build theirs.
class TestObject : public GrIdObject {
public:
    explicit TestObject(uint32_t kind) : GrIdObject(kind) {}
    // Destroying the object is what gives its id back, so the tests free an id simply by resetting
    // the owning pointer.
    ~TestObject() override { GrIdObjectReleaseId(this); }
};

} // namespace

// In a process of its own, where no other test has taken or freed an id of the kind yet.
HV_CHILD_CASE(GrIdFreshManager) {
    // The parent test sees this process only through its exit code and output, so a failed check
    // prints its reason and exits with a non-zero code.
    auto check = [](bool ok, const char* what) {
        if (!ok) {
            std::printf("FAILED: %s\n", what);
            std::exit(2);
        }
    };
    std::vector<std::unique_ptr<TestObject>> objects;
    for (int i = 0; i < 5; ++i) objects.push_back(std::make_unique<TestObject>(GrKindVertexData));
    for (uint32_t i = 0; i < 5; ++i) check(objects[i]->Id() == i + 1, "ids 1 to 5 in order");
    // Freeing 3 before 5 tells the reuse order apart: last freed first gives 5 and then 3, while
    // lowest first would give 3 and then 5.
    objects[2].reset(); // id 3
    objects[4].reset(); // id 5
    auto a = std::make_unique<TestObject>(GrKindVertexData);
    auto b = std::make_unique<TestObject>(GrKindVertexData);
    check(a->Id() == 5u, "id 5 comes back first");
    check(b->Id() == 3u, "then id 3");
    check(GrObjectFromId(GrKindVertexData, 5) == a.get(), "id 5 names the new object");
    check(GrObjectFindId(GrKindVertexData, 9) == nullptr, "id 9 names nothing");
}

TEST(GrId, FirstIdIsOneAndFreedIdsComeBackLastFirst) {
    HvChildResult r = HvRunChild("GrIdFreshManager");
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST_F(GrDeviceTest, ReleaseGoesToEveryDeviceHoldingTheObjectAndOnlyThere) {
    HGrDevice second = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
    HGrDevice third = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
    uint32_t ids[3] = {GrDeviceGetId(device), GrDeviceGetId(second), GrDeviceGetId(third)};
    {
        // A kind no device ever held: nothing is sent.
        TestObject quiet(GrKindSnapshot);
    }
    for (HGrDevice d : {device, second, third}) EXPECT_EQ(GrDeviceGetBufferBytes(d, 0), 0u);

    auto object = std::make_unique<TestObject>(GrKindMaterialImpl);
    uint32_t objectId = object->Id();
    // Marking an object resident hands back the kind that was passed in. The first two devices are
    // marked and the third is left out.
    EXPECT_EQ(DdiObjectResident(ids[0], GrKindMaterialImpl, objectId), static_cast<uint32_t>(GrKindMaterialImpl));
    DdiObjectResident(ids[1], GrKindMaterialImpl, objectId);
    EXPECT_EQ(GrIdIsResident(ids[2], GrKindMaterialImpl, objectId), 0u);
    // The release queues its records and clears residency at once, before any flush. The id was
    // saved earlier because the object is gone afterwards.
    object.reset();
    EXPECT_EQ(GrIdIsResident(ids[0], GrKindMaterialImpl, objectId), 0u);
    for (HGrDevice d : {device, second}) {
        // The record is 8 bytes plus its two words, kind and id: 8 + 2 * 4 = 16.
        EXPECT_EQ(GrDeviceGetBufferBytes(d, 0), 16u);
        DxStubLogClear();
        GrDeviceFlush(d);
        EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{GrDdiCmdReleaseObject}));
        EXPECT_EQ(GrTestWords(GrDdiCmdReleaseObject), (std::vector<uint32_t>{GrKindMaterialImpl, objectId}));
    }
    EXPECT_EQ(GrDeviceGetBufferBytes(third, 0), 0u);
    GrTestClose(second);
    GrTestClose(third);
}

TEST_F(GrDeviceTest, TextureChangesGoToHoldersAndResidencyStays) {
    HGrDevice second = GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None);
    uint32_t id = GrDeviceGetId(second);
    DdiObjectResident(id, GrKindTexture, 70);
    GrIdTextureChanged(70, 1, 2, 3, 4);
    // Texture 71 is resident nowhere, so only the change to 70 is queued: 8 bytes plus five words,
    // 8 + 5 * 4 = 28.
    GrIdTextureChanged(71, 1, 2, 3, 4);
    EXPECT_EQ(GrDeviceGetBufferBytes(second, 1), 28u);
    EXPECT_EQ(GrDeviceGetBufferBytes(device, 1), 0u);
    DxStubLogClear();
    GrDeviceFlush(second);
    EXPECT_EQ(GrTestWords(GrDdiCmdTextureChanged), (std::vector<uint32_t>{70, 1, 2, 3, 4}));
    EXPECT_EQ(GrIdIsResident(id, GrKindTexture, 70), 1u);
    // Unlike a change, a release ends residency. It works on the bare number; no object was
    // created for 70.
    GrIdRelease(GrKindTexture, 70);
    EXPECT_EQ(GrIdIsResident(id, GrKindTexture, 70), 0u);
    GrTestClose(second); // its residency goes with it
    EXPECT_EQ(GrIdWantedWordCount(id), 0u);
}

TEST_F(GrDeviceTest, MarkingManyTexturesIgnoresTheMask) {
    uint32_t id = GrDeviceGetId(device);
    struct Case {
        uint32_t count;
        uint32_t mask;
        uint32_t expectedWord0;
    };
    // With 40 textures, ids 0 to 31 fill the first word even though the mask is 0. With three, the
    // mask decides: 0x5 marks ids 0 and 2, and 0xFFFFFFF8 has bits 0 to 2 clear, so nothing is
    // marked. The later cases also rely on a flush dropping earlier marks.
    for (Case c : {Case{40, 0x0, 0xFFFFFFFFu}, Case{3, 0x5, 0x5}, Case{3, 0xFFFFFFF8u, 0x0}}) {
        std::vector<uint32_t> ids(c.count);
        for (uint32_t i = 0; i < c.count; ++i) ids[i] = i;
        GrDeviceMarkWanted(id, c.count, ids.data(), c.mask, 1.0f);
        DxStubLogClear();
        GrDeviceFlush(device);
        std::vector<uint32_t> words = GrTestWords(GrDdiCmdWantedTextures);
        // Stops the test before words[1] could be read past the end.
        ASSERT_GE(words.size(), 2u) << c.count;
        EXPECT_EQ(words[1], c.expectedWord0) << c.count;
    }
}

HV_CHILD_CASE(GrIdEmptyId) {
    // Ids start at 1. This lookup asserts on 0, whereas GrObjectFindId returned null for an unused
    // id.
    GrObjectFromId(GrKindVertexProgram, 0);
}
HV_CHILD_CASE(GrIdWrongKindHandle) {
    HGrDevice d = GrChildDevice();
    // The handle belongs to a live device, so only the requested kind is wrong.
    GrObjectFromHandle(GrKindPerfGraph, static_cast<uintptr_t>(d));
}
HV_CHILD_CASE(GrIdBadKind) {
    DdiObjectResident(1, GrKindCount, 1);
}
HV_CHILD_CASE(GrIdNegativeDistance) {
    const uint32_t id = 1;
    GrDeviceMarkWanted(1, 1, &id, 1, -1.0f);
}

TEST(GrId, BadIdsAndHandlesAreAssertionFailures) {
    // Each case needs its own process because the assertion ends it. The first string must match
    // an HV_CHILD_CASE name.
    HvExpectAsserts({
        {"GrIdEmptyId", "grint", 90},
        {"GrIdWrongKindHandle", "Handle", 264},
        {"GrIdBadKind", "GrId", 30},
        {"GrIdNegativeDistance", "GrId", 60},
    });
}
