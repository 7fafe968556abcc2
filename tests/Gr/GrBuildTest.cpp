// Ready-made objects: the vertex and index layouts of quads, discs, cylinders and boxes, models
// built from them, and solid-colour textures and materials.
#include "Engine/Gr/GrBuild.h"

#include "Engine/Gr/GrTest.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"
#include "GrModelTestSupport.h"

#include <cstring>

namespace {

// Eight floats, 32 bytes: position, normal and one texture pair. Read casts raw vertex bytes to
// this struct, so the order and size of the fields must match vertex format 0x105.
struct ShapeVertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct Shape {
    std::vector<ShapeVertex> vertices;
    std::vector<uint16_t> indices;
};

// Copies both arrays out of the geoset, so the Shape stays usable whatever happens to the geoset
// later. Both calls write vertexCount; the value from the vertex data is the one used.
Shape Read(GrGeoset* g) {
    Shape s;
    uint32_t indexCount, vertexCount, fvf;
    const uint16_t* idx = DdiGeosetGetIndices(GrGeosetGetId(g), &indexCount, &vertexCount);
    const auto* v = static_cast<const ShapeVertex*>(DdiVertexDataGet(GrGeosetGetVertexDataId(g), &vertexCount, &fvf));
    EXPECT_EQ(fvf, 0x105u);
    s.vertices.assign(v, v + vertexCount);
    s.indices.assign(idx, idx + indexCount);
    return s;
}

Shape Read(HGrGeoset g) {
    return Read(GrGeosetFromHandle(g));
}

// Looks at the first part only, which is enough for the one-shape models built here.
Shape ReadModel(HGrModel m) {
    return Read(GrModelFromHandle(m)->parts[0].geometrySet);
}

using GrBuildTest = GrModelTest;

TEST_F(GrBuildTest, ShapeCounts) {
    const float c[2] = {1, 2}, z[2] = {0, 10};
    HGrGeoset cyl = GrGeosetCreateCylinder(c, z, 3, 8);
    HGrGeoset box = GrGeosetCreateBox({0, 0, 0}, {1, 2, 3});
    geosets.push_back(cyl);
    geosets.push_back(box);
    Shape s = Read(cyl);
    // With 8 segments each cap has a centre and 9 rim vertices, 20 for both, and the side has 9
    // pairs: 20 + 18 = 38. Two caps of 8 triangles and 8 side quads give 48 + 48 = 96 indices.
    EXPECT_EQ(s.vertices.size(), 38u);
    EXPECT_EQ(s.indices.size(), 96u);
    // The seam closes: rim vertices i = 0 and i = 8 coincide, on both caps and the side.
    for (uint32_t first : {1u, 11u, 20u}) {
        // Side vertices alternate between the two ends, so rim step 8 lies at 20 + 2 * 8 = 36. On
        // a cap the rim is consecutive and the same step lies at first + 8.
        const uint32_t last = first == 20u ? 36u : first + 8;
        EXPECT_EQ(s.vertices[first].x, s.vertices[last].x) << first;
        EXPECT_EQ(s.vertices[first].y, s.vertices[last].y) << first;
    }
    // The cap at z[1] comes first, then the one at z[0]. Rim vertex 1 starts at centre x plus
    // radius, 1 + 3 = 4.
    EXPECT_EQ(s.vertices[0].z, 10.0f);
    EXPECT_EQ(s.vertices[10].z, 0.0f);
    EXPECT_EQ(s.vertices[1].x, 4.0f);
    Shape b = Read(box);
    EXPECT_EQ(b.vertices.size(), 26u);
    EXPECT_EQ(b.indices.size(), 48u);
    EXPECT_EQ(b.vertices[0].x, 0.5f);
    EXPECT_EQ(b.vertices[25].nx, -1.0f);

    HGrModel disc = GrModelCreateDisc({5, 6, 7}, 3, 2, 1, Mat({0}));
    models.push_back(disc);
    Shape d = ReadModel(disc);
    ASSERT_EQ(d.vertices.size(), 4u);
    // The disc repeats no rim vertex, unlike the cylinder: three segments need only 1 + 3
    // vertices, and the last triangle wraps round to vertex 1.
    EXPECT_EQ(d.indices, (std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 0, 1, 3}));
    EXPECT_EQ(d.vertices[0].u, 0.5f);
    // Centre x plus radius, 5 + 2 = 7. The texture runs from 0.5 at the centre to 1 at this edge.
    EXPECT_EQ(d.vertices[1].x, 7.0f);
    EXPECT_EQ(d.vertices[1].u, 1.0f);
    EXPECT_EQ(d.vertices[1].nz, -1.0f);
}

TEST_F(GrBuildTest, QuadLayouts) {
    const struct {
        uint32_t layout;
        float u0, v0, u3, v3;
    } cases[] = {{1, 0, 1, 1, 0}, {0, -1, -1, 1, 1}, {2, -1, -1, 1, 1}};
    for (const auto& c : cases) {
        HGrModel quad = GrModelCreateQuad({0, 0, 2, 1}, c.layout, 5, Mat({0}));
        models.push_back(quad);
        Shape q = ReadModel(quad);
        ASSERT_EQ(q.vertices.size(), 4u);
        // The two triangles share the edge 1-2, which leaves vertex 3 as the corner opposite
        // vertex 0.
        EXPECT_EQ(q.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
        EXPECT_EQ(q.vertices[0].x, 0.0f);
        EXPECT_EQ(q.vertices[0].y, 0.0f);
        EXPECT_EQ(q.vertices[0].u, c.u0) << c.layout;
        EXPECT_EQ(q.vertices[0].v, c.v0) << c.layout;
        EXPECT_EQ(q.vertices[3].x, 2.0f);
        EXPECT_EQ(q.vertices[3].y, 1.0f);
        EXPECT_EQ(q.vertices[3].u, c.u3) << c.layout;
        EXPECT_EQ(q.vertices[3].v, c.v3) << c.layout;
        EXPECT_EQ(q.vertices[2].z, 5.0f);
    }
}

TEST_F(GrBuildTest, SolidColours) {
    const struct {
        Color32 color;
        ImgFormat format;
        uint32_t op;
    } cases[] = {{0x00123456, ImgFormat::Dxt1, 7}, {0xFF00FF00, ImgFormat::Dxt1, 0}, {0x80FF0000, ImgFormat::Dxt5, 7}};
    for (const auto& c : cases) {
        HGrTexture t = GrTextureCreateSolid(&c.color);
        ImgFormat format;
        ImgSize size;
        uint32_t levels;
        const ImgMipChain* image = GrTextureGetImage(t, &format, &size, &levels);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(size.width, 4u);
        // A 4 x 4 image halves to 2 x 2 and 1 x 1, hence three levels.
        EXPECT_EQ(levels, 3u);
        ASSERT_NE(image, nullptr);
        const uint8_t* block = ImgMemLevels(image)[0];
        uint32_t decoded[16];
        ImgDxtDecodeBlock(decoded, block, c.format == ImgFormat::Dxt1 ? kImgDxtColor : kImgDxtAlpha8, 0);
        if (c.color >> 24 == 0) {
            // A fully transparent colour gives a DXT1 block of all ones. Equal end colours select
            // the three-colour mode, where index 3 decodes as transparent black, so the colour
            // bits 0x123456 are not kept and cannot be compared.
            for (int k = 0; k < 8; ++k) EXPECT_EQ(block[k], 0xFF);
        } else {
            EXPECT_EQ(decoded[5] >> 24, c.color >> 24);
            // Exact equality works because channels of 0 and 255 survive the 5:6:5 packing of the
            // end colours. Other channel values could come back rounded.
            EXPECT_EQ(decoded[5] & 0xFFFFFF, c.color & 0xFFFFFF);
        }
        GrTextureClose(t);
        // The material's implementation is that of the chosen operation.
        HGrMaterial solid = GrMaterialCreateSolidColor(&c.color);
        materials.push_back(solid);
        HGrMaterial reference = Mat({c.op});
        EXPECT_EQ(GrMaterialGetImplId(GrMaterialFromHandle(solid)), GrMaterialGetImplId(GrMaterialFromHandle(reference)))
            << std::hex << c.color;
    }
    const Color32 blue = 0xFF0000FF;
    HGrTextureCube cube = GrTextureCubeCreateSolid(&blue, 0);
    EXPECT_NE(cube, HGrTextureCube::None);
    GrTextureCubeClose(cube);
}

// Two rim points enclose no area; the smallest disc built above has three.
HV_CHILD_CASE(GrBuildDiscOfTwo) {
    GrChildDevice();
    GrTextureInstall();
    GrMaterialInstall();
    GrModelInstall();
    const Color32 white = 0xFFFFFFFF;
    GrModelCreateDisc({0, 0, 0}, 2, 1, 1, GrMaterialCreateSolidColor(&white));
}
// The lower corner has z = 1 and the upper one z = 0, so the corners are out of order on that axis
// alone.
HV_CHILD_CASE(GrBuildInvertedBox) {
    GrChildDevice();
    GrGeosetCreateBox({0, 0, 1}, {1, 1, 0});
}

// The first string of each entry must match the name of a child case above, so a renamed case has
// to be renamed here too.
TEST(GrBuildContract, MisuseEndsTheProcess) {
    HvExpectAsserts({{"GrBuildDiscOfTwo", "GrBuild", 10}, {"GrBuildInvertedBox", "GrBuild", 30}});
}

} // namespace
