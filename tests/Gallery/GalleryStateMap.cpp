// The gallery's map state and the vendor's faction page: the character's explored area and three
// world markers as the game server sends them, before the world map window opens; the guild
// faction page of the vendor window, opened as the server opens it (the player's guild allied
// with the faction, points enough to donate).
#include "tests/Gallery/Gallery.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstMap.h"
#include "Engine/Map/MapApi.h"
#include "Ui/Game/GmLabel.h"
#include "Ui/WorldMap/GmMapTest.h"
#include "Ui/WorldMap/GmMapWindow.h"

#include <algorithm>
#include <cstdlib>
#include <string>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kMapWindowRow = 23, kVendorRow = 54, kVendorInteractRow = 55;
// The world's explored grid: 32 map units a cell, rows of whole words.
constexpr uint32_t kMapGridColumns = 256, kMapGridRows = 192;
// The cells the character has walked: around the map the player is on (its area starts at map
// unit 139, 958 and the map is 64 units across).
constexpr uint32_t kMapExploredX0 = 3, kMapExploredX1 = 7, kMapExploredY0 = 28, kMapExploredY1 = 32;
// The markers' icon (GalleryArt.txt) and the pictures' colours.
constexpr uint32_t kMapMarkerIcon = 906302;
constexpr uint32_t kMapTileColour = 0xFFD04020u, kMapBaseColour = 0xFF2050A0u, kMapMarkerColour = 0xFFF030C0u,
                   kMapArrowColour = 0xFFF8E000u;

// A world marker: its id, its place on the world map (map units), whether the server marks it
// shown where the character has not been.
struct MapStateMarker {
    uint32_t id;
    float mx, my;
    uint32_t flags;
};
// One in the explored area, one beyond it that the server marks shown, one beyond it that is not
// (it stays hidden).
constexpr MapStateMarker kMapMarkers[] = {{1, 196.0f, 965.0f, 0}, {2, 420.0f, 900.0f, 1}, {3, 80.0f, 1150.0f, 0}};

// The current map's rectangle (world units) and the window's place of it.
MapWindowPlace MapStatePlace(Rect* r) {
    *r = Rect{};
    if (MapGetCurrent()) MapGetRect(r);
    const uint32_t instance = MsCliCtx() ? MsCliCtx()->instanceType : 0;
    return MapWindowPlaceOf(*ConstMissionGet(kMission), instance, false, *r);
}

// A map point (map units) in world units of the current map.
Vector2 MapStateToWorld(float mx, float my) {
    Rect r;
    const MapWindowPlace place = MapStatePlace(&r);
    return {(mx - float(place.area.x0)) * 96.0f + r.left, r.bottom - (my - float(place.area.y0)) * 96.0f};
}

void MapStateWorld() {
    EXPECT_EQ(SvcMsg(139).U(kMapGridColumns).U(kMapGridRows).U(0).Deliver(), 1);
    for (uint32_t y = kMapExploredY0; y <= kMapExploredY1; ++y)
        for (uint32_t x = kMapExploredX0; x <= kMapExploredX1; ++x) EXPECT_EQ(SvcMsg(140).U(x).U(y).Deliver(), 1);
    for (const MapStateMarker& m : kMapMarkers) {
        const Vector2 w = MapStateToWorld(m.mx, m.my);
        EXPECT_EQ(SvcMsg(141).U(m.id).F(w.x).F(w.y).U(0).U(0).U(m.flags).U(kMapMarkerIcon).Str(L"").Deliver(), 1);
    }
}

// The guild's faction page: the player's guild allied with the first faction, the character
// holding enough of its points to donate, then the merchant's page as the server sends it.
void MapStateFaction() {
    if (const uint32_t guild = GuildCliGetMyGuildIndex()) {
        EXPECT_EQ(SvcMsg(293).U(guild).U(0).U(12500).Deliver(), 1);
    }
    // Every other point kind as the character holds it (a level sent anew would be a level-up).
    SvcMsg points(234);
    for (uint32_t kind = 0; kind < 15; ++kind) points.U(kind == 1 ? 6200u : uint32_t(std::max(CharCliGetPoints(kind), 0)));
    EXPECT_EQ(points.Deliver(), 1);
    EXPECT_EQ(SvcMsg(197).U(kAgent + 2).Deliver(), 1);
    EXPECT_EQ(SvcMsg(202).U(6).U(0).Deliver(), 1);
}

// The guild registration page as the merchant sends it to a player in no guild: the fee in the
// page's word.
void MapStateGuildRegister() {
    EXPECT_EQ(SvcMsg(197).U(kAgent + 2).Deliver(), 1);
    EXPECT_EQ(SvcMsg(196).U(8).U(1000).Deliver(), 1);
}

// The guild hall's services: three offered (services 1 to 3, bits 1 to 3; bit 0 names no service),
// the first owned, as the merchant sends them.
void MapStateGuildService() {
    EXPECT_EQ(SvcMsg(197).U(kAgent + 2).Deliver(), 1);
    EXPECT_EQ(SvcMsg(201).U(5).U(0xE).U(0x2).Deliver(), 1);
}

bool s_mapBuilt = false;

} // namespace

void BuildMap() {
    s_mapBuilt = true;
    // Entering the map shows its name in the middle of the screen a few seconds later (the
    // gallery's strings name the map): the pictures are of windows, so the banner goes before it
    // shows.
    GmLabelClearAll();
}
void EndMap() { s_mapBuilt = false; }

void BeforeOpenMap(const GalleryRow& row) {
    if (row.open != GalleryOpen::Window || !s_mapBuilt) return;
    if (row.index == kMapWindowRow) MapStateWorld();
    const std::string name = row.name;
    if (row.index == kVendorInteractRow && name == "VendorInteract") MapStateFaction();
    // The merchant's other pages open the vendor window.
    if (row.index == kVendorRow && name == "VendorGuildRegister") MapStateGuildRegister();
    if (row.index == kVendorRow && name == "VendorGuildService") MapStateGuildService();
}

std::string ProbeMapPlaces(FrameId window, const UiGamePicture& picture, const GalleryRow& row) {
    const CMapWindow* w = MapWindowGet(window);
    if (!w || !w->view) {
        ADD_FAILURE() << row.name << ": not a map window";
        return "places: not a map window";
    }
    const CMapWindowView& view = *w->view;
    // The window's rectangle in pixels: the screen's frame is the topmost ancestor.
    FrameId screen = window;
    while (FrameGetParent(screen)) screen = FrameGetParent(screen);
    const struct FrameRect s = FrameGetFrameRect(screen), f = FrameGetFrameRect(window);
    const float sx = float(picture.width) / (s.x2 - s.x1), sy = float(picture.height) / (s.y2 - s.y1);
    const float px1 = (f.x1 - s.x1) * sx, px2 = (f.x2 - s.x1) * sx;
    const float py1 = float(picture.height) - (f.y2 - s.y1) * sy, py2 = float(picture.height) - (f.y1 - s.y1) * sy;
    const Vector2 e = view.GetExtent(), c = view.spring.current;
    // The pixel showing a map point (map units).
    auto pixel = [&](float mx, float my, uint32_t* x, uint32_t* y) {
        const float u = (mx - c.x) / e.x + 0.5f, v = (my - c.y) / e.y + 0.5f;
        if (u < 0.0f || u >= 1.0f || v < 0.0f || v >= 1.0f) return false;
        *x = uint32_t(px1 + u * (px2 - px1));
        *y = uint32_t(py1 + v * (py2 - py1));
        return *x < picture.width && *y < picture.height;
    };
    // Whether the colour shows within 2 pixels of the map point.
    auto shows = [&](float mx, float my, uint32_t colour) {
        uint32_t x = 0, y = 0;
        if (!pixel(mx, my, &x, &y)) return false;
        for (uint32_t yy = y > 2 ? y - 2 : 0; yy <= y + 2 && yy < picture.height; ++yy)
            for (uint32_t xx = x > 2 ? x - 2 : 0; xx <= x + 2 && xx < picture.width; ++xx)
                if (GalleryNear(picture.At(xx, yy), colour & 0xFFFFFFu, 28)) return true;
        return false;
    };
    Rect r;
    const MapWindowPlace place = MapStatePlace(&r);
    const Vector2 player = GmMapWorldToMapIn(place.area, r, Vector2{-800.0f, 0.0f});
    struct Place {
        const char* what;
        float mx, my;
        uint32_t colour;
        bool shown;
    };
    const Place places[] = {
        // A cell inside the explored block (its corners all explored: no fog), clear of the arrow
        // and the markers.
        {"the explored tile", float((kMapExploredX0 + 3) * 32 + 16), float((kMapExploredY0 + 3) * 32 + 16), kMapTileColour, true},
        {"the unexplored base", 400.0f, 1150.0f, kMapBaseColour, true},
        {"the player's arrow", player.x, player.y, kMapArrowColour, true},
        {"marker 1 (explored)", kMapMarkers[0].mx, kMapMarkers[0].my, kMapMarkerColour, true},
        {"marker 2 (shown where unexplored)", kMapMarkers[1].mx, kMapMarkers[1].my, kMapMarkerColour, true},
        {"marker 3 (hidden where unexplored)", kMapMarkers[2].mx, kMapMarkers[2].my, kMapMarkerColour, false},
    };
    uint32_t right = 0;
    std::string wrong;
    for (const Place& p : places) {
        uint32_t x = 0, y = 0;
        const bool on = pixel(p.mx, p.my, &x, &y);
        const bool ok = on && shows(p.mx, p.my, p.colour) == p.shown;
        if (ok) ++right;
        else wrong += std::string(wrong.empty() ? "" : "; ") + p.what + (on ? "" : " (off the window)");
        if (!row.waits) {
            EXPECT_TRUE(ok) << row.name << ": " << p.what << " at map " << p.mx << ", " << p.my << " (pixel " << x << ", " << y
                            << ")";
        }
    }
    return "places " + std::to_string(right) + " of " + std::to_string(sizeof places / sizeof places[0]) +
           (wrong.empty() ? "" : " (wrong: " + wrong + ")");
}

} // namespace gallerystate
