#include "Ui/WorldMap/GmMapHelpers.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Map/MapApi.h"
#include "Ui/Game/GmApi.h"
#include "Ui/UiSpring.h"
#include "Ui/WorldMap/GmMapTest.h"

#include <limits>

namespace {

constexpr char kSource[] = "GmMapHelpers";
constexpr uint32_t kPortWorldMap = 857; // reachable by sea once known, from a port of its world
constexpr uint32_t kSeaWorld = 3;       // the world whose controlled players still sail from entry 0

const ConstMissionRow* (*s_find)(uint32_t) = &ConstMissionFind;

const ConstMissionRow* Row(uint32_t map) { return s_find(map); }

bool Bit(const CharCliBitSet* set, uint32_t bit) {
    return set && bit / 32 < set->size() && (((*set)[bit / 32] >> (bit % 32)) & 1);
}

bool KnowsMap(uint32_t map) { return Bit(CharCliGetKnownMaps(), map); }

// The map a row stands for: its redirect when flagged. A redirect that names no map (877 or an
// id beyond the table) is logged and treated as no redirect.
uint32_t Redirected(uint32_t map, const ConstMissionRow& row) {
    if (!(row.flags & kGmMapFlagRedirect)) return map;
    if (row.returnMap >= kConstMissionNone) {
        LogPrintfA(LogProblem, "GmMapHelpers: map %u redirects to %u, which is no map; the redirect is ignored\n", map,
                   row.returnMap);
        return map;
    }
    return row.returnMap;
}

} // namespace

void GmMapSetMapTable(const ConstMissionRow* (*find)(uint32_t map)) { s_find = find ? find : &ConstMissionFind; }
const ConstMissionRow* GmMapFindRow(uint32_t map) { return Row(map); }

Vector2 GmMapUnsetPoint() {
    const float inf = std::numeric_limits<float>::infinity();
    return {inf, inf};
}

bool GmMapPointIsSet(const Vector2& p) { return p.x != std::numeric_limits<float>::infinity(); }

GmMapArea GmMapGetAreaRectOf(const ConstMissionRow& row, uint32_t instanceType) {
    const GmMapArea a{row.rect1[0], row.rect1[1], row.rect1[2], row.rect1[3]};
    const GmMapArea b{row.rect2[0], row.rect2[1], row.rect2[2], row.rect2[3]};
    if (instanceType != 0) return GmMapAreaIsZero(b) ? a : b;
    return GmMapAreaIsZero(a) ? b : a;
}

GmMapArea GmMapGetAreaRect(uint32_t mapId) {
    const ConstMissionRow* row = Row(mapId);
    return row ? GmMapGetAreaRectOf(*row, MissionCliGetInstanceType()) : GmMapArea{};
}

Vector2 GmMapWorldToMapIn(const GmMapArea& area, const Rect& mapRect, const Vector2& world) {
    if (GmMapAreaIsEmpty(area)) return {float(area.x0), float(area.y0)};
    return {float(area.x0) + (world.x - mapRect.left) / kGmMapInchesPerUnit,
            float(area.y0) + (mapRect.bottom - world.y) / kGmMapInchesPerUnit};
}

Vector2 GmMapWorldToMap(const GmMapArea& area, const Vector2& world) {
    // Without a current map there is no rectangle to measure from: the area's corner.
    if (GmMapAreaIsEmpty(area) || !MapGetCurrent()) return {float(area.x0), float(area.y0)};
    Rect r;
    MapGetRect(&r);
    return GmMapWorldToMapIn(area, r, world);
}

Vector2 GmMapMapToWorldIn(const GmMapArea& area, const Rect& mapRect, const Vector2& map) {
    return {(map.x - float(area.x0)) * kGmMapInchesPerUnit + mapRect.left,
            mapRect.bottom - (map.y - float(area.y0)) * kGmMapInchesPerUnit};
}

Vector2 GmMapGetLocation(const GmMapArea& currentArea, uint32_t mapId) {
    if (GmMapAreaIsEmpty(currentArea)) return GmMapUnsetPoint();
    const ConstMissionRow* row = Row(mapId);
    if (!row || row->group != MissionCliGetMapWorldIndex()) return GmMapUnsetPoint();
    // The point is the location's foot; its mark stands 35 units above (the float keeps a small
    // y from wrapping).
    if (row->markX || row->markY) return {float(row->markX), float(row->markY) - 35.0f};
    const GmMapArea a = GmMapGetAreaRect(mapId);
    if (GmMapAreaIsZero(a)) return GmMapUnsetPoint();
    return {float((a.x0 + a.x1) / 2), float((a.y0 + a.y1) / 2)};
}

uint32_t GmMapUsesOwnImage() {
    if (MissionCliIsObserving()) return 1;
    const ConstMissionRow* row = Row(MissionCliGetMapId());
    return row && row->image != 0 && (MissionCliGetMapFlags() & kGmMapFlagOwnImage) && MissionCliGetInstanceType() != 0;
}

void MathSmoothDamp2(GmMapSpring* state, float dt) {
    UiSpring x{state->smoothTime, state->current.x, state->target.x, state->velocity.x};
    UiSpring y{state->smoothTime, state->current.y, state->target.y, state->velocity.y};
    UiSpringStep(&x, dt);
    UiSpringStep(&y, dt);
    state->current = {x.current, y.current};
    state->velocity = {x.velocity, y.velocity};
}

uint32_t GmMapGetQuestMapId() {
    uint32_t map = kConstMissionNone;
    if (!CharCliGetActiveQuestMarker(nullptr, nullptr, &map)) return kConstMissionNone;
    return Row(map) ? map : kConstMissionNone;
}

// Kinds by the map type (word 3): 2 A (outposts shown by name only), 14 B (never shown),
// 17 and 18 C (icons only), any other D. A map is hidden when flagged so, when the character
// has not met it (a port map counts as met) or when a C or D map has no location point.
uint32_t GmMapGetAvailability(uint32_t mapId) {
    const ConstMissionRow* first = Row(mapId);
    if (!first) return 0;
    const uint32_t m = Redirected(mapId, *first);
    const ConstMissionRow* redirected = Row(m);
    if (!redirected) return 0;
    const ConstMissionRow& q = *redirected;
    enum Kind { A, B, C, D };
    const Kind kind = q.type == 2 ? A : q.type == 14 ? B : (q.type == 17 || q.type == 18) ? C : D;
    const bool unmet = !(q.flags & kGmMapFlagPort) && !KnowsMap(m);
    const bool unplaced = (kind == C || kind == D) && q.markX == 0 && q.markY == 0;
    const bool hidden = (q.flags & kGmMapFlagHidden) || unmet || unplaced;
    uint32_t result = 0;
    if (kind == C && !hidden) result = kGmMapIcon;
    if (kind == D && !hidden) result = kGmMapTravel | kGmMapIcon;
    if ((kind == A || kind == D) && (m == GmMapGetQuestMapId() || !hidden)) result += kGmMapName;
    return result;
}

// Only world 2 is held by sides: a fixed side (word 11) or, with a threshold (word 10), the
// side the held-territory value decides.
uint32_t GmMapGetAllegiance(uint32_t mapId) {
    const ConstMissionRow* row = Row(mapId);
    if (!row || row->group != 2) return kGmMapAllegianceNone;
    if (row->word11 != kGmMapAllegianceNone) return row->word11;
    if (row->holding != 0) return GuildCliGetHeldLocationMapValue() < row->holding ? 1 : 0;
    return kGmMapAllegianceNone;
}

uint32_t GmMapAllegianceColor(uint32_t allegiance) {
    return allegiance == 0 ? 1 : allegiance == 1 ? 2 : 5;
}

void GmMapListPorts(uint32_t world, Array<uint32_t>* out) {
    ED_ASSERT(world <= 8 && out != nullptr, kSource, 100);
    if (!out) return;
    out->Truncate(0);
    if (MissionCliIsObserving()) return;
    const auto add = [out](uint32_t map) {
        if (map >= kConstMissionNone) return false;
        out->Add(map);
        return true;
    };
    if (!CharCliGetControlledPlayerFlag11()) {
        const uint32_t mask = MissionCliGetContentMask();
        bool any = false;
        for (uint32_t n = kConstPortCount - 1; n >= 1; --n) {
            if (!((mask >> n) & 1)) continue;
            const uint32_t map = ConstMissionGetPortMap(n);
            if (map < kConstMissionNone && KnowsMap(map)) any = add(map) || any;
        }
        if (any) add(ConstMissionGetPortMap(0));
    } else if (world != kSeaWorld) {
        add(ConstMissionGetPortMap(0));
    }
    if (KnowsMap(kPortWorldMap)) {
        const ConstMissionRow* port = Row(kPortWorldMap);
        for (uint32_t i = 0; port && i < out->Count(); ++i) {
            const ConstMissionRow* listed = Row((*out)[i]);
            if (listed && listed->group == port->group) {
                out->Add(kPortWorldMap);
                break;
            }
        }
    }
}

float GmMapGetWindowZoom() {
    return GmContextExists() ? GmContextGet()->inventoryScale : kGmMapZoomMin;
}

void GmMapSetWindowZoom(float zoom) {
    if (!GmContextExists()) return;
    GmContextGet()->inventoryScale = !(zoom >= kGmMapZoomMin) ? kGmMapZoomMin : zoom > kGmMapZoomMax ? kGmMapZoomMax : zoom;
}
