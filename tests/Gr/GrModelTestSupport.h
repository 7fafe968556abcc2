// Model tests: a device on the recording stub with textures, materials and models installed, a
// camera looking down +z (identity view, perspective out to 100; (x, y, z) is in view while
// |x| < z / 100) and small geometry helpers.
// Test threads only.
#pragma once

#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTrans.h"
#include "tests/Gr/GrMatTestSupport.h"

#include <vector>

class GrModelTest : public GrMatTest {
protected:
    void SetUp() override {
        GrMatTest::SetUp();
        GrModelInstall();
        for (uint32_t s = 0; s <= GrStackBump; ++s) {
            GrTransPush(s);
            GrTransLoadIdentity(s);
        }
        GrTransPerspective(GrStackProjection, {-1, -0.75f, 1, 0.75f}, 100);
    }
    void TearDown() override {
        // Last first, so that freed ids come back in the order other tests expect.
        for (auto m = models.rbegin(); m != models.rend(); ++m) GrModelClose(*m);
        for (auto g = geosets.rbegin(); g != geosets.rend(); ++g) GrGeosetClose(*g);
        for (auto m = materials.rbegin(); m != materials.rend(); ++m) GrMaterialClose(*m);
        for (uint32_t s = 0; s <= GrStackBump; ++s) GrTransPop(s, 1);
        GrTransShutdown();
        GrMatTest::TearDown();
    }

    // A triangle around (x, y, z) of the given size, both sides; position only.
    HGrGeoset Triangle(float x, float y, float z, float size = 1.0f) {
        const float v[9] = {x - size, y - size, z, x + size, y - size, z, x, y + size, z};
        const uint16_t i[6] = {0, 1, 2, 2, 1, 0};
        HGrGeoset g = GrGeosetCreate(3, GrFvfPosition, v, 6, i, 0);
        geosets.push_back(g);
        return g;
    }
    // A triangle per group, group g bound to slot table[g] (one blend each).
    HGrGeoset Groups(std::vector<uint32_t> table) {
        struct V {
            float x, y, z;
            uint32_t group;
        };
        std::vector<V> v;
        std::vector<uint16_t> idx;
        std::vector<uint32_t> blend(table.size(), 1);
        for (uint32_t g = 0; g < table.size(); ++g) {
            for (int k = 0; k < 3; ++k) {
                idx.push_back(static_cast<uint16_t>(v.size()));
                v.push_back({float(k), float(k == 2), 0, g});
            }
        }
        HGrGeoset h = GrGeosetCreateEx(uint32_t(v.size()), GrFvfPosition | GrFvfMatrixIndex, v.data(),
                                       uint32_t(idx.size()), idx.data(), uint32_t(table.size()), blend.data(),
                                       uint32_t(table.size()), table.data(), 0);
        geosets.push_back(h);
        return h;
    }
    HGrMaterial Mat(std::vector<uint32_t> ops, uint32_t sortOrder = 0, uint32_t flags = 0,
                    std::vector<uint32_t> texFlags = {}, std::vector<int32_t> transforms = {}) {
        HGrMaterial m = Ops(ops, flags, sortOrder, texFlags, {}, transforms);
        materials.push_back(m);
        return m;
    }
    HGrModel Model(std::vector<HGrGeoset> g, std::vector<HGrMaterial> m, bool keep = true) {
        std::vector<uintptr_t> handles;
        for (HGrGeoset h : g) handles.push_back(static_cast<uintptr_t>(h));
        HGrModel model = GrModelCreate(uint32_t(g.size()), handles.data(), m.data(), nullptr, nullptr);
        if (keep && model != HGrModel::None) models.push_back(model);
        return model;
    }
    // Sets slot i of a model to a translation.
    static void Place(HGrModel model, uint32_t slot, float x, float y, float z) {
        GrTransPush(GrStackObject);
        GrTransLoadIdentity(GrStackObject);
        GrTransTranslate(GrStackObject, {x, y, z});
        GrModelSetTransform(model, slot);
        GrTransPop(GrStackObject, 1);
    }

    std::vector<HGrModel> models;
    std::vector<HGrGeoset> geosets;
    std::vector<HGrMaterial> materials;
};
