// The engine bindings of start-up: the agents' ground-overlay calls reach the map's overlays.
#include "App/ClientBind.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Model/MdlTest.h"
#include "Engine/Model/MdlTexSets.h"

#include <gtest/gtest.h>

namespace {

template <class F>
const void* Addr(F f) {
    return reinterpret_cast<const void*>(f);
}

TEST(ClientBindEngine, GroundOverlaysAreTheMapsAndMadeOnlyOnALoadedMap) {
    ClientBindEngine();
    const AgentMapCalls& t = AgentMapGetCalls();
    struct Case {
        const char* entry;
        const void* bound;
        const void* target;
    } cases[] = {
        {"MapOverlaySetRect", Addr(t.MapOverlaySetRect), Addr(&MapOverlaySetRect)},
        {"MapOverlaySetRadius", Addr(t.MapOverlaySetRadius), Addr(&MapOverlaySetRadius)},
        {"MapOverlaySetPosition", Addr(t.MapOverlaySetPosition), Addr(&MapOverlaySetPosition)},
        {"MapOverlaySetColor", Addr(t.MapOverlaySetColor), Addr(&MapOverlaySetColor)},
        {"MapOverlaySetTexture", Addr(t.MapOverlaySetTexture), Addr(&MapOverlaySetTexture)},
        {"MapOverlayGetTexture", Addr(t.MapOverlayGetTexture), Addr(&MapOverlayGetTexture)},
        {"MapOverlaySetScale", Addr(t.MapOverlaySetScale), Addr(&MapOverlaySetScale)},
        {"MapOverlaySetAlpha", Addr(t.MapOverlaySetAlpha), Addr(&MapOverlaySetAlpha)},
        {"MapOverlayHide", Addr(t.MapOverlayHide), Addr(&MapOverlayHide)},
        {"MapOverlayShow", Addr(t.MapOverlayShow), Addr(&MapOverlayShow)},
        {"MapOverlaySetProperties", Addr(t.MapOverlaySetProperties), Addr(&MapOverlaySetLayerSettings)},
        {"MapOverlayClose", Addr(t.MapOverlayClose), Addr(&MapOverlayClose)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bound, c.target) << c.entry;
    // Without a map no overlay is made (the map's own creation needs one).
    ASSERT_EQ(MapIsLoaded(), 0u);
    const HGrTexture texture = HGrTexture::None;
    const uint32_t flags = 0;
    ASSERT_NE(t.MapOverlayCreate, nullptr);
    ASSERT_NE(t.MapOverlayCreateRect, nullptr);
    EXPECT_EQ(AgentMapOverlayCreate(1, &texture, 20.0f, &flags), HMapOverlay::None);
    EXPECT_EQ(t.MapOverlayCreateRect(Rect{0, 0, 10, 10}, 1, &texture, &flags), HMapOverlay::None);
    AgentSetMapCalls(nullptr);
}

// The map's step by its kind reaches both the model cache's map flag (whose change empties the
// cache) and the models' double lighting (what the material sets are built with).
TEST(ClientBindEngine, TheMapsKindStepSetsTheModelsMapFlagAndDoubleLighting) {
    ClientBindEngine();
    const uint32_t lighting = ModelGetDoubleLighting(), flag = ModelGetMapFlag();
    for (uint32_t on : {1u, 0u, 1u}) {
        MapModelSetDoubleLighting(on);
        EXPECT_EQ(ModelGetDoubleLighting(), on);
        MapModelSetMapFlag(on);
        EXPECT_EQ(ModelGetMapFlag(), on);
    }
    MapModelSetDoubleLighting(lighting);
    MapModelSetMapFlag(flag);
}

} // namespace
