#include "Ui/WorldMap/GmMapWindowLayers.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstMap.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace {

std::set<uint32_t> s_loggedImages; // picture files refused once

const ConstMissionRow* CurrentMap() { return ConstMissionFind(MissionCliGetMapId()); }

// The window's visible drawing-space rectangle and its map-unit centre and extent.
void Visible(CMapWindowView* v, Vector2* centre, Vector2* extent) {
    *extent = v->GetExtent();
    *centre = v->spring.current;
    v->AdjustExtent(extent, centre);
}

void DrawModels(uint32_t n, const HGrModel* models) {
    GrModelCaptureTransformsList(n, models);
    GrDeviceDrawModels(HGrDevice::None, n, models, 0);
}

} // namespace

// ---- Image layer -----------------------------------------------------------------------------

void GmMapCopyDxt1Tile(const uint8_t* source, uint32_t w, uint32_t h, uint32_t i, uint32_t j, uint8_t* tile) {
    const uint32_t blockCols = w / 4, blockRows = h / 4, pitch = blockCols * 8;
    for (uint32_t k = 0; k < 64; ++k) {
        uint8_t* row = tile + k * 512;
        std::memset(row, 0, 512);
        const uint32_t sourceRow = 64 * i + k, firstCol = 64 * j;
        if (sourceRow >= blockRows || firstCol >= blockCols) continue;
        const uint32_t n = std::min<uint32_t>(64, blockCols - firstCol);
        std::memcpy(row, source + sourceRow * pitch + firstCol * 8, n * 8);
    }
}

CMapImageLayer::CMapImageLayer(CMapWindowView* view) : CMapWindowLayer(view) {
    const ConstMissionRow* map = CurrentMap();
    if (!map || map->image == 0) return;
    wchar_t name[8] = {};
    FileIdToName(map->image, name);
    ImgMipChain* image = nullptr;
    ImgFormat format = ImgFormat::Argb8888;
    ImgSize size{0, 0};
    const uint32_t loaded = GrImageLoadFile(name, &image, nullptr, &format, &size, nullptr);
    if (!loaded || !image || format != ImgFormat::Dxt1 || size.width < 4 || size.height < 4) {
        if (s_loggedImages.insert(map->image).second)
            LogPrintfA(LogProblem, "CMapImageLayer: map picture %u %s; the map is drawn without it\n", map->image,
                       loaded ? "is not DXT1" : "does not load");
        if (image) GrImageFree(image);
        return;
    }
    const uint32_t w = size.width, h = size.height;
    const uint32_t cols = (w + 255) / 256, rows = (h + 255) / 256;
    const uint8_t* source = ImgMemLevels(image)[0];
    std::vector<HGrMaterial> materials(cols * rows, HGrMaterial::None);
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < cols; ++j) {
            ImgMipChain* t = GrImageCreate(ImgFormat::Dxt1, {256, 256}, 1, nullptr);
            if (!t) continue;
            GmMapCopyDxt1Tile(source, w, h, i, j, ImgMemLevels(t)[0]);
            HGrTexture texture = GrTextureCreateFromImage(t, ImgFormat::Dxt1, {256, 256}, 1, 32);
            GrImageFree(t);
            const uint32_t op = 7, value = 410;
            materials[j + i * cols] = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, 992, 0);
            if (texture != HGrTexture::None) GrTextureClose(texture);
        }
    }
    grid = GmMapBuildGridModel({0.0f, -float(rows * 256), float(cols * 256), 0.0f}, cols, rows, 256, 256, 0,
                               materials.data());
    for (HGrMaterial m : materials)
        if (m != HGrMaterial::None) GrMaterialClose(m);
    GrImageFree(image);
}

CMapImageLayer::~CMapImageLayer() {
    if (border != HGrModel::None) GrModelClose(border);
    if (grid != HGrModel::None) GrModelClose(grid);
}

void CMapImageLayer::Update(float dt) {
    (void)dt;
    Vector2 centre, extent;
    Visible(m_view, &centre, &extent);
    const Rect V{centre.x - extent.x / 2.0f, -centre.y - extent.y / 2.0f, centre.x + extent.x / 2.0f,
                 -centre.y + extent.y / 2.0f};
    if (hasBuilt && built.left <= V.left && built.top <= V.top && built.right >= V.right && built.bottom >= V.bottom)
        return;
    built = V;
    hasBuilt = true;
    const GmMapArea& C = m_view->clamp;
    const Rect bounds{float(C.x0), -float(C.y1), float(C.x1), -float(C.y0)};
    // The outer edge covers both the bounds and the visible rectangle.
    const Rect outer{std::min(bounds.left, V.left), std::min(bounds.top, V.top), std::max(bounds.right, V.right),
                     std::max(bounds.bottom, V.bottom)};
    ++borderBuilds;
    if (border == HGrModel::None) border = GmMapBuildBorderModel(bounds, outer, kMapLayerBorderBand);
    else GmMapRebuildBorderModel(border, bounds, kMapLayerBorderBand, outer);
}

void CMapImageLayer::Draw() {
    if (grid == HGrModel::None) return;
    m_view->SetupTransforms();
    HGrModel models[2] = {grid, border};
    DrawModels(border != HGrModel::None ? 2 : 1, models);
}

// ---- World layer -----------------------------------------------------------------------------

CMapWorldLayer::CMapWorldLayer(CMapWindowView* view) : CMapWindowLayer(view) {
    mapView.Create(view->world, 0);
    mapView.SetZoneRect(view->area);
    const GmMapArea& C = view->clamp;
    mapView.SetBounds({float(C.x0), float(C.y0), float(C.x1), float(C.y1)});
    const ConstMissionRow* map = CurrentMap();
    mapView.ShowTrail(GmMapTrailAllowed(MissionCliGetInstanceType(), map ? map->flags : 0));
    mapView.SetZoomBlend(1.0f);
    mapView.SetOpacity(1.0f);
    uint32_t quest = 0, mapId = 0;
    SvcPathPos position{};
    if (CharCliGetActiveQuestMarker(&quest, &position, &mapId)) SetQuestRing(int32_t(quest), {position.x, position.y});
}

CMapWorldLayer::~CMapWorldLayer() { mapView.Destroy(); }

void CMapWorldLayer::SetQuestRing(int32_t quest, const Vector2& position) {
    const Vector2 ring = GmMapPointIsSet(position) ? GmMapWorldToMap(m_view->area, position) : GmMapUnsetPoint();
    mapView.SetMarkers(quest, GmMapUnsetPoint(), ring);
}

void CMapWorldLayer::Update(float dt) {
    Vector2 centre, extent;
    Visible(m_view, &centre, &extent);
    const Rect R{centre.x - extent.x / 2.0f, centre.y - extent.y / 2.0f, centre.x + extent.x / 2.0f,
                 centre.y + extent.y / 2.0f};
    mapView.SetViewRect(R);
    mapView.SetCameraRect(R);
    mapView.SetPlayerPos(m_view->GetPlayerPosition());
    mapView.Update(dt);
}

void CMapWorldLayer::OnNotify(uint32_t code, intptr_t argument) {
    switch (code) {
    case kUiCharExploredMap: {
        const Vector2 p = m_view->GetPlayerPosition();
        mapView.RefreshExplored({p.x - kGmMapExploredRadius, p.y - kGmMapExploredRadius, p.x + kGmMapExploredRadius,
                                 p.y + kGmMapExploredRadius});
        break;
    }
    case 0x100000CAu: mapView.RefreshFrontier(); break;
    case kUiCharQuestSet:
    case kUiCharQuestMoved:
    case kUiCharQuestActive:
    case kUiCharQuestMarked: {
        const auto* note = reinterpret_cast<const CharCliQuestNote*>(argument);
        if (!note) break;
        uint32_t active = 0, mapId = 0;
        SvcPathPos position{};
        if (!CharCliGetActiveQuestMarker(&active, &position, &mapId) || active == note->quest)
            SetQuestRing(int32_t(note->quest), {note->position.x, note->position.y});
        break;
    }
    case kUiCharQuestActiveCleared: mapView.ClearMarkers(); break;
    case kUiCharQuestRemoved: {
        const auto* quest = reinterpret_cast<const uint32_t*>(argument);
        if (quest && mapView.markerQuest == int32_t(*quest)) mapView.ClearMarkers();
        break;
    }
    default: break;
    }
}

void CMapWorldLayer::Draw() { mapView.Draw(); }

void CMapWorldLayer::DrawOverlay() {
    m_view->SetupTransforms();
    mapView.DrawMarker();
}

// ---- Installation ----------------------------------------------------------------------------

void GmMapWindowLayersInstall() {
    MapWindowSetLayerMaker(kMapLayerImage, [](CMapWindowView* v) -> CMapWindowLayer* { return new CMapImageLayer(v); });
    MapWindowSetLayerMaker(kMapLayerWorld, [](CMapWindowView* v) -> CMapWindowLayer* { return new CMapWorldLayer(v); });
}
