// CubeMapData: reading the CubeMap chunk.
#include "Engine/Map/CubeMapApi.h"

#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Services/MsChunk.h"

namespace {

// Turns a CubeMap chunk into a CubeMapSet, or null when the chunk is malformed. CubeMapLoad walks
// the bytes with one cursor, checks the length left before it reads a sample or its image, and
// hands the image of each kept sample to TextureFromImage. An image that can't be loaded doesn't
// fail the chunk: its sample gets a solid white cube instead.
HGrTextureCube TextureFromImage(uint32_t size, const uint8_t* data) {
    ImgMipCube* faces = nullptr;
    ImgFormat format{};
    ImgSize imageSize{};
    uint32_t levels = 0;
    if (size && GrImageLoadCube(size, data, &faces, &format, &imageSize, &levels) && faces && levels)
        return GrTextureCubeCreate(faces, format, imageSize, levels, kGrTexOwnImage);
    if (faces) ImgMemFree(faces);
    LogPrintfA(LogProblem, "Failed to load cubeMap sample cube texture data.");
    const Color32 white = 0xFFFFFFFFu;
    return GrTextureCubeCreateSolid(&white, 0);
}

} // namespace

CubeMapSet* CubeMapLoad(uint32_t size, const uint8_t* data, const wchar_t*, const MapImportFilter* filter) {
    // The size test comes before the two loads, which need 8 bytes.
    if (!data || size < 8 || LeLoad32(data) != CubeMapMagic || LeLoad32(data + 4) != CubeMapVersion) return nullptr;
    const uint8_t* cursor = data + 8;
    const uint8_t* end = data + size;
    CubeMapSet* set = CubeMapCreate();
    bool ok = MsChunkRead(MsEncodingStripped, &cursor, end, 0) && end - cursor >= 2;
    if (ok) {
        const uint32_t count = LeLoad16(cursor);
        cursor += 2;
        set->samples.Grow(count, 0);
        for (uint32_t i = 0; i < count && ok; ++i) {
            if (uint32_t(end - cursor) < CubeMapSampleHeader) {
                ok = false;
                break;
            }
            const uint32_t imageSize = LeLoad32(cursor);
            CubeMapSample sample{MapLoadF32(cursor + 4), MapLoadF32(cursor + 8), MapLoadF32(cursor + 12),
                                 HGrTextureCube::None, LeLoad32(cursor + 16)};
            cursor += CubeMapSampleHeader;
            // Comparing with the bytes left avoids forming cursor + imageSize, which a huge size
            // could push past the buffer.
            if (uint32_t(end - cursor) < imageSize) {
                ok = false;
                break;
            }
            if (!filter || MapImportFilterPoint(filter, &sample.x, &sample.y)) {
                sample.texture = TextureFromImage(imageSize, cursor);
                set->samples.Add(sample);
            }
            // A sample the filter turns down still has its image skipped, or the next header would
            // be read from inside it.
            cursor += imageSize;
        }
    }
    if (ok) ok = MsChunkRead(MsEncodingStripped, &cursor, end, MsTagEndOfRun) != 0;
    if (!ok) {
        CubeMapDestroy(set);
        return nullptr;
    }
    return set;
}
