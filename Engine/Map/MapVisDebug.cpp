// MapVisDebug: the visibility debug display: a 256 x 256 RGB 565 picture of the masks.
#include "Engine/Map/MapVis.h"

#include "Engine/Gr/GrModel.h"

#include <vector>

namespace {

struct DebugState {
    std::vector<uint16_t> image = std::vector<uint16_t>(256 * 256, 0);
    HGrModel boxes = HGrModel::None;
    HGrModel quad = HGrModel::None;
};

DebugState& Debug() {
    static DebugState* state = new DebugState();
    return *state;
}

} // namespace

// Grid cell (x, y) of the 400 x 400 grid shows at texel (x * 256 / 400, y * 256 / 400): ground
// in green, water in blue, the eye's cell in red, hidden cells dark.
void MapVisDebugUpdate() {
    DebugState& d = Debug();
    int32_t ex = -1, ey = -1;
    MapVisGetEyeCell(&ex, &ey);
    for (uint32_t ty = 0; ty < 256; ++ty) {
        for (uint32_t tx = 0; tx < 256; ++tx) {
            const uint32_t x = tx * MapVisGridCells / 256, y = ty * MapVisGridCells / 256;
            uint16_t c = 0x0841;
            if (MapVisMaskTest(0, 0, x, y)) c = 0x07E0;
            if (MapVisMaskTest(1, 0, x, y)) c = 0x001F;
            if (int32_t(x) == ex && int32_t(y) == ey) c = 0xF800;
            d.image[ty * 256 + tx] = c;
        }
    }
}

const uint16_t* MapVisDebugImage() { return Debug().image.data(); }

HGrModel MapVisDebugBoxModel() { return Debug().boxes; }
HGrModel MapVisDebugQuadModel() { return Debug().quad; }

void MapVisClear() {
    DebugState& d = Debug();
    if (d.boxes != HGrModel::None) GrModelClose(d.boxes);
    if (d.quad != HGrModel::None) GrModelClose(d.quad);
    d.boxes = d.quad = HGrModel::None;
}
