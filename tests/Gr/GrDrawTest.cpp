// The model draw queue: the records of a draw, the order within each sort mode (parts of equal
// keys in queue order), nearest depths (kept on request), the last bucket's own pass, culled
// models held until the scene ends, batches split when light slots run out, and structural
// changes while queued.
#include "Engine/Gr/GrDevLocal.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTest.h"
#include "GrModelTestSupport.h"

#include <algorithm>
#include <vector>

namespace {

struct Part {
    uint32_t code, model, part, geometry, vertexData, snapshot, flags, color, group, lights;
};

// The draw records logged so far: codes, and the part records' fields.
std::vector<Part> PartRecords() {
    std::vector<Part> parts;
    for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
        DxStubRecord r = DxStubGetRecord(i);
        if (r.code != GrDdiCmdDrawStatic && r.code != GrDdiCmdDrawDynamic) continue;
        parts.push_back({r.code, r.words[0], r.words[1], r.words[2], r.words[3], r.words[4], r.words[5], r.words[6],
                         r.words[7], r.words[8]});
    }
    return parts;
}

std::vector<uint32_t> DrawCodes() {
    std::vector<uint32_t> codes;
    for (uint32_t c : GrTestCodes())
        if (c >= GrDdiCmdDrawBatch && c <= GrDdiCmdMaterial) codes.push_back(c);
    return codes;
}

class GrDrawTest : public GrModelTest {
protected:
    // Draws the models (capturing the current snapshot first), flushes and ends the scene.
    void Draw(std::vector<HGrModel> list, uint32_t flags = 0) {
        GrModelCaptureTransformsList(uint32_t(list.size()), list.data());
        DxStubLogClear();
        GrDeviceDrawModels(device, uint32_t(list.size()), list.data(), flags);
        GrDeviceEndScene(device);
    }
    // A one-part model of a triangle at depth z with the material, placed by identity.
    HGrModel At(float x, float z, HGrMaterial material) {
        HGrModel m = Model({Triangle(x, 0, z)}, {material});
        Place(m, 0, 0, 0, 0);
        return m;
    }
    uint32_t IdOf(HGrModel m) { return GrModelFromHandle(m)->Id(); }
    uint32_t ImplOf(HGrModel m) { return GrModelFromHandle(m)->parts[0].implementationId; }
};

TEST_F(GrDrawTest, AnEmptyListBeginsASceneAndEmitsNothing) {
    DxStubLogClear();
    GrDeviceDrawModels(device, 0, nullptr, 0);
    EXPECT_EQ(GrDevFromHandle(device)->sceneOpen, 1u);
    EXPECT_EQ(GrDeviceGetBufferBytes(device, 0), 0u);
    GrDeviceEndScene(device);
    EXPECT_TRUE(DrawCodes().empty());
}

TEST_F(GrDrawTest, BatchesGoBehindTheClearOfTheirSceneInTheMainBuffer) {
    HGrModel model = At(0, 50, Mat({0}, 12));
    GrModelCaptureTransformsList(1, &model);
    DxStubLogClear();
    const Color32 black = 0;
    GrDeviceClear(device, 3, &black);
    GrDeviceDrawModels(device, 1, &model, 0);
    GrDeviceEndScene(device);
    int32_t clear = DxStubFindRecord(GrDdiCmdClear), batch = DxStubFindRecord(GrDdiCmdDrawBatch);
    ASSERT_GE(clear, 0);
    ASSERT_GE(batch, 0);
    EXPECT_LT(clear, batch);
    EXPECT_EQ(DxStubGetRecord(uint32_t(clear)).block, DxStubGetRecord(uint32_t(batch)).block);
}

TEST_F(GrDrawTest, RecordsOfOneBatch) {
    HGrMaterial plain = Mat({0}, 12);
    HGrMaterial halved = Mat({0}, 12, 0x2000); // the same implementation and textures
    HGrModel model = Model({Triangle(0, 0, 50), Triangle(0.2f, 0, 50), Triangle(0.4f, 0, 50)}, {plain, plain, halved});
    Place(model, 0, 0, 0, 0);
    const Color32 c = 0x80FF4020;
    GrModelSetColor(model, &c);
    const float v[4] = {1, 2, 3, 4};
    GrModelSetPartConstant(model, 1, 6, v);
    Draw({model});
    GrModel* m = GrModelFromHandle(model);
    // One batch: a material and a depth group before the run of equal keys.
    EXPECT_EQ(DrawCodes(), (std::vector<uint32_t>{21, 25, 22, 24, 24, 24}));
    DxStubRecord header = DxStubGetRecord(uint32_t(DxStubFindRecord(GrDdiCmdDrawBatch)));
    EXPECT_EQ(header.words[0], 0u);
    EXPECT_EQ(header.words[1], 16 + 2 * 16 + 3 * sizeof(GrDdiDrawPartRecord));
    std::vector<Part> parts = PartRecords();
    ASSERT_EQ(parts.size(), 3u);
    for (const Part& p : parts) {
        const GrModelPart& src = m->parts[p.part];
        EXPECT_EQ(p.model, m->Id());
        EXPECT_EQ(p.geometry, src.indexSetId);
        EXPECT_EQ(p.vertexData, src.vertexDataId);
        EXPECT_EQ(p.snapshot, src.snapshotId);
        EXPECT_EQ(p.color, p.part == 2 ? 0x407F2010u : 0x80FF4020u);
        EXPECT_EQ(p.lights, 0u);
        EXPECT_EQ(p.group, 1u); // one sort order, sorted by keys alone
    }
    // The constants travel by pointer.
    int32_t i = DxStubFindRecord(GrDdiCmdDrawStatic);
    for (; i >= 0; i = DxStubFindRecord(GrDdiCmdDrawStatic, uint32_t(i) + 1)) {
        DxStubRecord r = DxStubGetRecord(uint32_t(i));
        if (r.words[1] != 1) continue;
        EXPECT_EQ(DxStubRecordPointer(r, 44), m->parts[1].constants.Data());
        EXPECT_EQ(r.words[9 + sizeof(void*) / 4], 1u);
    }
}

TEST_F(GrDrawTest, OrderWithinEachSortMode) {
    HGrMaterial a = Mat({3}, 5), b = Mat({13}, 5); // translucent: sorted by depth
    const bool aFirst = [&] {
        HGrModel x = At(0, 40, a), y = At(0, 40, b);
        return ImplOf(x) < ImplOf(y);
    }();
    // Mode 2: back to front; equal depths by implementation id; each part its own group.
    HGrModel nearA = At(0, 20, a), farB = At(0, 60, b), midA = At(0, 40, a), midB = At(0, 40, b);
    Draw({nearA, midA, farB, midB});
    std::vector<uint32_t> order, groups;
    for (const Part& p : PartRecords()) order.push_back(p.model), groups.push_back(p.group);
    const uint32_t firstMid = aFirst ? IdOf(midA) : IdOf(midB), secondMid = aFirst ? IdOf(midB) : IdOf(midA);
    EXPECT_EQ(order, (std::vector<uint32_t>{IdOf(farB), firstMid, secondMid, IdOf(nearA)}));
    EXPECT_EQ(groups, (std::vector<uint32_t>{1, 2, 3, 4}));

    // Mode 1: front to back by the implementation's nearest depth, then the parts' keys.
    HGrMaterial c = Mat({0}, 2), d = Mat({1}, 2);
    HGrModel c1 = At(0, 30, c), c2 = At(1, 80, c), d1 = At(0, 50, d);
    Draw({c2, d1, c1});
    order.clear();
    groups.clear();
    for (const Part& p : PartRecords()) order.push_back(p.model), groups.push_back(p.group);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[2], IdOf(d1)); // c is nearer (30) than d (50), so both c parts come first
    EXPECT_EQ(groups, (std::vector<uint32_t>{1, 1, 1}));
    float depth = 0;
    ASSERT_EQ(GrDeviceTestNearestDepth(0, ImplOf(c1), &depth), 1u);
    EXPECT_EQ(depth, GrModelFromHandle(c1)->parts[0].depth);

    // Mode 3 ignores depth.
    HGrMaterial e = Mat({0}, 13), f = Mat({1}, 13);
    HGrModel e1 = At(0, 90, e), f1 = At(0, 10, f);
    Draw({e1, f1});
    order.clear();
    for (const Part& p : PartRecords()) order.push_back(p.model);
    EXPECT_EQ(order[0], ImplOf(e1) < ImplOf(f1) ? IdOf(e1) : IdOf(f1));

    // Buckets in ascending order: sort order 2 before 5 before 13.
    Draw({e1, nearA, c1});
    order.clear();
    for (const Part& p : PartRecords()) order.push_back(p.model);
    EXPECT_EQ(order, (std::vector<uint32_t>{IdOf(c1), IdOf(nearA), IdOf(e1)}));
}

// Parts equal in every key (one material, one depth, one camera) go out in the order they were
// queued, in each sort mode, however many other parts share the bucket: neighbouring translucent
// interface cells that overlap by a pixel then always cover one another the same way.
TEST_F(GrDrawTest, PartsOfEqualKeysKeepTheirQueueOrder) {
    struct Case {
        uint32_t sortOrder;
        std::vector<uint32_t> otherOps; // the other parts' materials: other implementations
    };
    const Case cases[] = {{5, {3, 13, 7}}, {2, {0, 1, 4}}, {13, {0, 1, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortOrder);
        const HGrMaterial shared = Mat({c.otherOps[0]}, c.sortOrder);
        std::vector<HGrMaterial> others;
        for (uint32_t op : c.otherOps) others.push_back(Mat({op, op}, c.sortOrder));
        std::vector<HGrModel> equal, list;
        for (uint32_t i = 0; i < 40; ++i) {
            equal.push_back(At(0.01f * float(i), 40, shared));
            list.push_back(equal.back());
            if (i % 2) list.push_back(At(0, 40, others[i % others.size()]));
        }
        auto equalOrder = [&] {
            std::vector<uint32_t> ids;
            for (const Part& p : PartRecords())
                for (HGrModel m : equal)
                    if (p.model == IdOf(m)) ids.push_back(p.model);
            return ids;
        };
        std::vector<uint32_t> queued;
        for (HGrModel m : equal) queued.push_back(IdOf(m));
        Draw(list);
        EXPECT_EQ(equalOrder(), queued);
        // The same parts queued the other way round come out the other way round.
        std::reverse(list.begin(), list.end());
        std::reverse(queued.begin(), queued.end());
        Draw(list);
        EXPECT_EQ(equalOrder(), queued);
    }
}

TEST_F(GrDrawTest, KeptNearestDepthsComeFromTheLastFullCall) {
    HGrMaterial a = Mat({0}, 2);
    HGrModel nearModel = At(0, 20, a), farModel = At(0, 70, a);
    Draw({nearModel});
    float first = 0, kept = 0;
    ASSERT_EQ(GrDeviceTestNearestDepth(0, ImplOf(nearModel), &first), 1u);
    Draw({farModel}, GrDrawKeepDepths);
    ASSERT_EQ(GrDeviceTestNearestDepth(0, ImplOf(farModel), &kept), 1u);
    EXPECT_EQ(kept, first);
    Draw({farModel});
    ASSERT_EQ(GrDeviceTestNearestDepth(0, ImplOf(farModel), &kept), 1u);
    EXPECT_GT(kept, first);
}

TEST_F(GrDrawTest, TheLastBucketHasAPassOfItsOwn) {
    HGrModel normal = At(0, 30, Mat({0}, 3)), last = At(0, 30, Mat({3}, 16));
    Draw({normal, last});
    std::vector<Part> parts = PartRecords();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].model, IdOf(normal));
    Draw({normal, last}, GrDrawLastBucketOnly);
    parts = PartRecords();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].model, IdOf(last));
}

TEST_F(GrDrawTest, CulledAndHiddenModelsAreHeldUntilTheSceneEnds) {
    HGrModel behind = At(0, -30, Mat({0})), hidden = At(0, 30, Mat({0}));
    GrModelShowParts(hidden, 0);
    const HGrModel list[2] = {behind, hidden};
    GrModelCaptureTransformsList(2, list);
    DxStubLogClear();
    GrDeviceDrawModels(device, 2, list, 0);
    EXPECT_EQ(GrModelGetQueuedCount(behind), 1u);
    EXPECT_EQ(GrModelGetQueuedCount(hidden), 1u);
    GrDeviceEndScene(device);
    EXPECT_EQ(GrModelGetQueuedCount(behind), 0u);
    EXPECT_EQ(GrModelGetQueuedCount(hidden), 0u);
    EXPECT_TRUE(DrawCodes().empty());
    // After the scene the model may change again.
    EXPECT_GE(GrModelCaptureTransforms(behind), 1u);
}

GrDebugOverride* MakeOverride(uint32_t) {
    auto* o = new GrDebugOverride();
    o->AddRef();
    return o;
}

TEST_F(GrDrawTest, ASecondBatchStartsWhenLightSlotsRunOut) {
    GrHooksGet().debugCreateOverride = &MakeOverride; // every part takes lights
    GrDeviceSetDebugMode(device, 4);
    const Color32 white = 0xFFFFFFFF;
    HGrLightZone zones[2] = {GrLightZoneCreate(GrLightZoneExclusive), GrLightZoneCreate(GrLightZoneExclusive)};
    std::vector<HGrLight> lights;
    for (HGrLightZone z : zones)
        for (int i = 0; i < 20; ++i) lights.push_back(GrLightCreateInZone(z, GrLightDirectional, &white, 1.0f));
    HGrMaterial mat = Mat({0}, 12);
    HGrModel a = At(0, 30, mat), b = At(0, 30, mat), c = At(0, 30, mat);
    GrModelSetLightZone(1, &a, zones[0]);
    GrModelSetLightZone(1, &b, zones[1]);
    GrModelSetLightZone(1, &c, zones[1]);
    Draw({a, b, c});
    // Mode 3 orders these by snapshot id only (all equal): the order is a, then b and c in any
    // order, or b and c first. Either way the zone change splits the batch once.
    const std::vector<uint32_t> codes = DrawCodes();
    const size_t second = size_t(std::find(codes.begin() + 1, codes.end(), 21u) - codes.begin());
    ASSERT_LT(second, codes.size());
    EXPECT_EQ(codes[second + 1], 25u);
    EXPECT_EQ(codes[second + 2], 22u);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 21u), 2);
    for (const Part& p : PartRecords()) EXPECT_EQ(__builtin_popcount(p.lights), 20) << p.model;
    GrDeviceSetDebugMode(device, 0);
    GrLightEndScene();
    for (HGrLight l : lights) GrLightClose(l);
    for (HGrModel m : {a, b, c}) GrModelSetLightZone(1, &m, HGrLightZone::None);
    for (HGrLightZone z : zones) GrLightZoneClose(z);
}

// ---- Misuse ----------------------------------------------------------------------------------

HGrModel QueuedChildModel() {
    HGrDevice device = GrChildDevice();
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    GrTransPerspective(GrStackProjection, {-1, -0.75f, 1, 0.75f}, 100);
    HGrTexture t = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
    uint32_t op = 0;
    HGrMaterial mat = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
    const float v[9] = {0, 0, 50, 1, 0, 50, 0, 1, 50};
    const uint16_t i[3] = {0, 1, 2};
    uintptr_t g = static_cast<uintptr_t>(GrGeosetCreate(3, GrFvfPosition, v, 3, i, 0));
    HGrModel model = GrModelCreate(1, &g, &mat, nullptr, nullptr);
    GrModelCaptureTransforms(model);
    GrDeviceDrawModels(device, 1, &model, 0);
    return model;
}

HV_CHILD_CASE(GrDrawCaptureWhileQueued) {
    GrModelCaptureTransforms(QueuedChildModel());
}
HV_CHILD_CASE(GrDrawCloseWhileQueued) {
    GrModelClose(QueuedChildModel());
}
HV_CHILD_CASE(GrDrawWithoutSnapshot) {
    HGrDevice device = GrChildDevice();
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    HGrTexture t = GrTextureCreate(ImgFormat::Argb8888, {4, 4}, 0, 0);
    uint32_t op = 0;
    HGrMaterial mat = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0);
    const float v[9] = {0, 0, 50, 1, 0, 50, 0, 1, 50};
    const uint16_t i[3] = {0, 1, 2};
    uintptr_t g = static_cast<uintptr_t>(GrGeosetCreate(3, GrFvfPosition, v, 3, i, 0));
    HGrModel model = GrModelCreate(1, &g, &mat, nullptr, nullptr);
    GrDeviceDrawModels(device, 1, &model, 0);
}

TEST(GrDrawContract, StructuralChangesWhileQueuedAssert) {
    HvExpectAsserts({{"GrDrawCaptureWhileQueued", "GrModel", 40},
                     {"GrDrawCloseWhileQueued", "GrModel", 50},
                     {"GrDrawWithoutSnapshot", "GrModel", 140}});
}

} // namespace
