// The world map's per-frame work: the tile cache's requests, update, eviction and drawing for a
// visible rectangle of 4 x 3 tiles on the largest world layout (16 x 32 tiles) and on one a
// quarter of its size (8 x 16), and for 8 x 6 tiles on the largest, over pictures stored in a
// scratch archive and drawn on a back end that takes every command and does nothing. Reported:
// the frame time of each, the ratio 8 x 6 against 4 x 3 (target at most 4.4), the ratio of the
// two worlds at 4 x 3 (target at most 1.2) and the 4 x 3 frame's share of a 16.7 ms frame
// (target under 5 %). The frontier: one kind rebuilt over 100 sources, and a repeated unchanged
// falloff against it (target under 1 %).
#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Const/ConstMap.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "Ui/WorldMap/GmMapFrontier.h"
#include "Ui/WorldMap/GmMapTileCache.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

// One case's surroundings: the platform and renderer (installed once), and a scratch archive
// and property context of the case's own, closed when the case ends so that nothing is left
// polling at exit.
class Env {
public:
    Env() {
        static const bool s_installed = [] {
            HvBenchInstallPlatform();
            GrDdiSetBackEnd(GrBackEndStub, &AcceptAll);
            GrTextureInstall();
            GrMaterialInstall();
            GrModelInstall();
            GrDeviceSetDefault(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None));
            return true;
        }();
        (void)s_installed;
        wchar_t tmp[kPathMax];
        PathGetTempDir(tmp, kPathMax);
        m_dir = std::wstring(tmp) + L"hvbenchworldmap_" + std::to_wstring(GetCurrentProcessId());
        PathCreateDirectory(m_dir.c_str(), 0);
        DeleteFileW((m_dir + L"\\arc").c_str());
        int err = 0;
        m_archive = FileOpenArchive((m_dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        FileSetDefaultArchive(m_archive);
        m_context = PropContextCreate(PropInteractive);
        PropSetCurrent(m_context);
        TimeSetSimulated(1000, 130000000000000000ull);
    }
    ~Env() {
        PropSetCurrent(nullptr);
        PropContextDestroy(m_context);
        if (m_archive != HArchive::None) HandleClose(m_archive);
        DeleteFileW((m_dir + L"\\arc").c_str());
        RemoveDirectoryW(m_dir.c_str());
    }

private:
    std::wstring m_dir;
    HArchive m_archive = HArchive::None;
    PropContext* m_context = nullptr;
};

// One DXT1 picture of 512 x 512 stored under every named tile of a world's rectangle.
void StoreTiles(uint32_t world, uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows) {
    static ImgBytes s_bytes;
    if (!s_bytes.Count()) {
        ImgMipChain* image = GrImageCreate(ImgFormat::Dxt1, {512, 512}, 1, nullptr);
        uint8_t* blocks = ImgMemLevels(image)[0];
        for (uint32_t b = 0; b < 128 * 128; ++b) {
            uint32_t words[2];
            ImgDxtEncodeSolidColor(words, 0xFF000000u | (b * 2654435761u >> 8), false);
            std::memcpy(blocks + 8 * b, words, 8);
        }
        GrImageSaveMemory(&s_bytes, L"dds", image, nullptr, ImgFormat::Dxt1, {512, 512}, 1);
        GrImageFree(image);
    }
    for (uint32_t r = y0; r < y0 + rows; ++r)
        for (uint32_t c = x0; c < x0 + columns; ++c)
            if (const wchar_t* name = ConstWorldMapGetTile(world, 0, c, r)) {
                int err = 0;
                HFile f = FileOpenArchiveFile(HArchive::None, FileIdFromName(name), 0, kFileAccessWrite, &err);
                if (f == HFile::None) continue;
                FileWriteAll(f, s_bytes.Data(), s_bytes.Count());
                HandleClose(f);
            }
}

struct View {
    GmMapTileCache* cache;
    uint32_t x0, y0, columns, rows;
    float clock;
    Array<HGrModel> list;
};

// One frame of the view's tile work: request the visible tiles, update, evict, draw.
void Frame(void* arg) {
    View& v = *static_cast<View*>(arg);
    v.clock += 0.016f;
    for (uint32_t r = v.y0; r < v.y0 + v.rows; ++r)
        for (uint32_t c = v.x0; c < v.x0 + v.columns; ++c) v.cache->Request(c, r, v.clock);
    v.cache->Update(0.016f);
    v.cache->Evict(v.clock);
    v.list.Truncate(0);
    for (uint32_t r = v.y0; r < v.y0 + v.rows; ++r)
        for (uint32_t c = v.x0; c < v.x0 + v.columns; ++c) v.cache->DrawTile(c, r, 1.0f, &v.list);
    if (v.list.Count()) {
        // The view's camera over the visible tiles, as the map view sets it.
        GrTransLoadIdentity(GrStackView);
        GrTransTranslate(GrStackView, Vector3{-float(v.x0 * 512), float(v.y0 * 512 + v.rows * 512), 0.0f});
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{0.0f, 0.0f, float(v.columns * 512), float(v.rows * 512)}, 1.0f);
        GrModelCaptureTransformsList(v.list.Count(), v.list.Data());
        GrDeviceDrawModels(HGrDevice::None, v.list.Count(), v.list.Data(), 0);
    }
    GrDeviceEndFrame(HGrDevice::None);
}

void Frames(void* arg) {
    for (int i = 0; i < 50; ++i) Frame(arg);
}

// The frame time with every visible tile loaded, and how many of them have a picture.
double FrameTime(uint32_t world, uint32_t columns, uint32_t rows, uint32_t* drawn) {
    StoreTiles(world, 0, 0, columns, rows);
    GmMapTileCache cache(world);
    View v{&cache, 0, 0, columns, rows, 0.0f, {}};
    for (int i = 0; i < 2000 && (cache.GetLoadingCount() || v.clock == 0.0f); ++i) Frame(&v);
    for (int i = 0; i < 20; ++i) Frame(&v);
    *drawn = v.list.Count();
    double best = 1e9;
    for (int r = 0; r < HvBenchPick(7, 1); ++r) best = std::min(best, HvBenchSeconds(&Frames, &v) / 50);
    return best;
}

} // namespace

HV_BENCH_UNIT(WorldMapTileFrames, 1, "frames") {
    Env env;
    uint32_t nBig = 0, nQuarter = 0, nWide = 0;
    const double big = FrameTime(0, 4, 3, &nBig);     // 16 x 32 tiles
    const double quarter = FrameTime(6, 4, 3, &nQuarter); // 8 x 16 tiles
    const double wide = FrameTime(0, 8, 6, &nWide);
    HvBenchReport("tile frames", "4 x 3 on the largest world: %.4f ms (%u drawn), on a quarter: %.4f ms (%u drawn), "
                  "8 x 6: %.4f ms (%u drawn)", big * 1000, nBig, quarter * 1000, nQuarter, wide * 1000, nWide);
    const double visibleRatio = big > 0 ? wide / big : 0.0, worldRatio = quarter > 0 ? big / quarter : 0.0;
    HvBenchReport("tile frames", "8 x 6 against 4 x 3: %.2f (target <= 4.4); largest against quarter world: %.2f "
                  "(target <= 1.2)", visibleRatio, worldRatio);
    HvBenchReport("tile frames", "4 x 3 takes %.3f %% of a 16.7 ms frame (target < 5)", big * 1000 / 16.7 * 100);
    HvBenchAtMost("tile frames", "time ratio for four times the visible tiles", visibleRatio, 4.4);
    HvBenchAtMost("tile frames", "time ratio of the largest world to a quarter of it", worldRatio, 1.2);
    HvBenchAtMost("tile frames", "share of a 16.7 ms frame in percent", big * 1000 / 16.7 * 100, 5.0);
    return 50;
}

namespace {

struct Rebuild {
    GmMapFrontier* f;
    uint32_t builds;
};

void RebuildOnce(void* arg) {
    auto* r = static_cast<Rebuild*>(arg);
    // A source moved by a hair beyond the tolerance: the kind is dirty and rebuilt.
    r->f->SetSource(0, 0, {1000.0f + float(r->builds++ % 2) * 0.01f, -1000.0f});
    const HGrModel m = r->f->BuildKind(0);
    if (m != HGrModel::None) GrModelClose(m);
}

void SameFalloff(void* arg) {
    auto* r = static_cast<Rebuild*>(arg);
    for (int i = 0; i < 1000; ++i) {
        r->f->SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f);
        const HGrModel m = r->f->BuildKind(0);
        if (m != HGrModel::None) GrModelClose(m);
    }
}

} // namespace

HV_BENCH_UNIT(WorldMapFrontierRebuild, 1, "rebuilds") {
    Env env;
    RandomSeed(7, 11);
    GmMapFrontier f;
    f.SetFalloff(20.0f, 500.0f, 1000.0f, 0.0f);
    f.SetCellSize(25.0f);
    f.SetAlphaRange(0.17f, 0.18f);
    f.SetKindMaterial(0, HGrMaterial::None, 2.0f);
    // 100 sources of two sides scattered over 6,000 x 4,500 units, west mostly side 0.
    Lcg lcg;
    lcg.Seed(12345);
    for (uint32_t i = 0; i < 100; ++i) {
        const float x = lcg.NextFloat() * 6000.0f, y = lcg.NextFloat() * 4500.0f;
        const int32_t side = x + (lcg.NextFloat() - 0.5f) * 1500.0f < 3000.0f ? 0 : 1;
        f.SetSource(i, side, {x, -y});
    }
    Rebuild r{&f, 0};
    RebuildOnce(&r);
    double rebuild = 1e9, same = 1e9;
    for (int k = 0; k < HvBenchPick(5, 1); ++k) {
        rebuild = std::min(rebuild, HvBenchSeconds(&RebuildOnce, &r));
        same = std::min(same, HvBenchSeconds(&SameFalloff, &r) / 1000);
    }
    std::vector<GmFrontierVertex> vertices;
    std::vector<uint16_t> indices;
    f.BuildRibbon(0, &vertices, &indices);
    HvBenchReport("frontier", "one kind over 100 sources: %.2f ms a rebuild (%zu vertices); an unchanged falloff: "
                  "%.5f ms, %.4f %% of a rebuild (target < 1)", rebuild * 1000, vertices.size(), same * 1000,
                  rebuild > 0 ? same / rebuild * 100 : 0.0);
    HvBenchAtMost("frontier", "unchanged falloff in percent of a rebuild", rebuild > 0 ? same / rebuild * 100 : 0.0, 1.0);
    return 1;
}
