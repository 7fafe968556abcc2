// Cluster models: which geometries qualify, the level-1 geosets and flags handed out, and the
// texture table shared by models of one folder.
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlCluster.h"
#include "Os/OsPath.h"
#include "tests/Model/ModelGraphicsTest.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace model_mdl_cluster_test {

namespace {

std::vector<std::wstring>* g_lines = nullptr;
void Capture(int, const wchar_t* text) {
    if (g_lines) g_lines->push_back(text);
}

const char kGeoset[] = R"(  geoset material=0
    texsets 1
    positions 0 0 0  1 0 0  0 1 0
    normalv 0 0 1  0 0 1  0 0 1
    uv 0 0  1 0  0 1
    indices 0 1 2
    groups 3:1
    bones 0
  end
)";

// A cluster-model file: one texture group (material flags, texture name) and geosets.
std::string Cluster(const std::string& texture, uint32_t materialFlags = 1, uint32_t geosets = 1) {
    std::string text = "names 3003 " + texture + "\ngeometry\n  signature 0x50\n  texgroup " +
                       std::to_string(materialFlags) + " 1 0 0\n    texref 0 0 0 4 0\n";
    for (uint32_t i = 0; i < geosets; ++i) text += kGeoset;
    return text + "end\n";
}

class MdlClusterTest : public ModelGraphicsTest {
protected:
    void SetUp() override {
        ModelGraphicsTest::SetUp();
        g_lines = &lines;
        LogAddSink(&Capture);
    }
    void TearDown() override {
        for (HGrGeoset g : geosets)
            if (g != HGrGeoset::None) GrGeosetClose(g);
        for (HGrTexture t : textures)
            if (t != HGrTexture::None) GrTextureClose(t);
        LogRemoveSink(&Capture);
        g_lines = nullptr;
        ModelGraphicsTest::TearDown();
    }
    // Writes a model's expanded stream to a disk file (folder and name under the temporary
    // folder); its path.
    std::wstring OnDisk(const std::wstring& relative, const std::string& text) {
        const FileId id = next++;
        Model(id, text);
        int err = 0;
        HFile in = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_BLOATED_MODEL, kFileAccessRead, &err);
        EXPECT_NE(in, HFile::None);
        uint32_t size = 0;
        void* data = FileReadAll(in, &size);
        const std::wstring path = temp.Path(relative);
        PathCreateDirectory(path.c_str(), kPathDirParents | kPathDirIsFile);
        HFile out = FileOpen(path.c_str(), kFileAccessWrite, &err);
        EXPECT_NE(out, HFile::None);
        EXPECT_EQ(FileWriteAll(out, data, size), 1);
        EXPECT_EQ(FileFinishWrites(out), 1);
        HandleClose(out);
        FileReleaseData(in, data);
        HandleClose(in);
        return path;
    }
    void Load(const std::vector<std::wstring>& names) {
        const uint32_t n = uint32_t(names.size());
        std::vector<const wchar_t*> pointers;
        for (const std::wstring& s : names) pointers.push_back(s.c_str());
        geosets.assign(n, HGrGeoset::None);
        textures.assign(n, HGrTexture::None);
        indices.assign(n, 0xEE);
        flags.assign(n, 0);
        textureCount = 0xEE;
        lines.clear();
        ModelLoadClusterModels(n, pointers.data(), geosets.data(), &textureCount, indices.data(), textures.data(),
                               flags.data());
    }
    uint32_t Count(const wchar_t* text) const {
        uint32_t n = 0;
        for (const std::wstring& l : lines)
            if (l.find(text) != std::wstring::npos) ++n;
        return n;
    }

    HvTempDir temp;
    FileId next = 0x500;
    std::vector<std::wstring> lines;
    std::vector<HGrGeoset> geosets;
    std::vector<HGrTexture> textures;
    std::vector<uint32_t> indices, flags;
    uint32_t textureCount = 0;
};

TEST_F(MdlClusterTest, ModelsOfOneFolderShareATextureInAnyLetterCase) {
    Load({OnDisk(L"one\\a.mdl", Cluster("leaf.tga")), OnDisk(L"one\\b.mdl", Cluster("LEAF.TGA")),
          OnDisk(L"two\\c.mdl", Cluster("leaf.tga"))});
    EXPECT_EQ(textureCount, 2u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 1}));
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(geosets[i], HGrGeoset::None);
        EXPECT_EQ(flags[i], 2u); // texture coordinates, no geometry flag 0x20
    }
    EXPECT_EQ(textures[2], HGrTexture::None); // past the texture count
    EXPECT_EQ(Count(L"GetClusterInfo failed"), 0u);
}

TEST_F(MdlClusterTest, ModelsThatCannotBeClustersKeepTheirZeros) {
    const std::wstring twoGeosets = Model(0x600, Cluster("leaf.tga", 1, 2));
    const std::wstring culled = Model(0x601, Cluster("bark.tga", 0));
    Load({twoGeosets, culled, L"missing.mdl"});
    EXPECT_EQ(geosets[0], HGrGeoset::None);
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(Count(L"Model: GetClusterInfo failed on '0x000600' (undefined)"), 1u);
    // Culled faces only warn: the model is still a cluster model.
    EXPECT_NE(geosets[1], HGrGeoset::None);
    EXPECT_EQ(indices[1], 0u);
    EXPECT_EQ(Count(L"ClusterModel '0x000601' doesn't use GR_MATERIAL_DISABLE_CULLING"), 1u);
    EXPECT_EQ(geosets[2], HGrGeoset::None);
    EXPECT_EQ(textureCount, 1u);
    // Nothing stays in the cache.
    EXPECT_EQ(ModelCacheContains(kModelKindGeometry, twoGeosets.c_str()), 0u);
}

TEST_F(MdlClusterTest, TheClusterGeosetIsTheGeometrysOwnLevelOneGeoset) {
    const std::wstring name = Model(0x602, Cluster("leaf.tga"));
    ModelGeometry* g = nullptr;
    ModelFileLoad(name.c_str(), &g, nullptr, nullptr);
    ASSERT_NE(g, nullptr);
    ModelCacheAddRef(g);
    geosets.push_back(ModelGetClusterGeoset(g));
    ASSERT_NE(geosets.back(), HGrGeoset::None);
    // The geometry now has its level geosets; a second call hands out the same one again (each
    // call a handle of its own).
    const ModelGeometryGraphics* gg = ModelGeometryGraphicsOf(g);
    ASSERT_NE(gg, nullptr);
    ASSERT_EQ(gg->levels.size(), 3u);
    EXPECT_EQ(GrGeosetFromHandle(geosets.back()), GrGeosetFromHandle(gg->levels[0]));
    geosets.push_back(ModelGetClusterGeoset(g));
    EXPECT_EQ(GrGeosetFromHandle(geosets.back()), GrGeosetFromHandle(gg->levels[0]));
    ModelCacheRelease(g, 1);
}

} // namespace

} // namespace model_mdl_cluster_test
