// The input side of the public frame API: argument checks, the record's user data and
// switches, point snapping, and the stock skin's solid rectangles by layer.
#include "Engine/Frames/FrTest.h"
#include "FrDrawSupport.h"

#include "tests/support/HvChild.h"

#include <cstring>

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_input_api_test {

namespace {

class FrPublic : public FrFixture {};

TEST_F(FrPublic, UserDataSwitchesAndSnapping) {
    FrameId f = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    EXPECT_EQ(FrameGetUserData(f), 0);
    FrameSetUserData(f, 0x1234);
    EXPECT_EQ(FrameGetUserData(f), 0x1234);
    // The handle is the address of the frame's record, not a separate object.
    EXPECT_EQ(FrameGetHandle(f), static_cast<void*>(FrameGetRecord(f)));
    // The state bit has the opposite sense to the argument: 0 sets kFrameStateNoCustomDraw and 1
    // clears it.
    FrameSetCustomDraw(f, 0);
    EXPECT_TRUE(FrameGetState(f) & kFrameStateNoCustomDraw);
    FrameSetCustomDraw(f, 1);
    EXPECT_FALSE(FrameGetState(f) & kFrameStateNoCustomDraw);
    FrameSetSelfOpacity(f, 1);
    EXPECT_TRUE(FrameGetState(f) & kFrameStateSelfOpacity);
    FrameSetSelfOpacity(f, 0);
    EXPECT_FALSE(FrameGetState(f) & kFrameStateSelfOpacity);
    EXPECT_EQ(FrameGetMouseFlags(f), kFrameMouseInitial) << "left button and hover at creation";
    // The second argument lists flags to add and the third flags to remove. Starting from left
    // button and hover, the wheel is added and the left button dropped, and the result returned is
    // the new set.
    EXPECT_EQ(FrameSetMouseFlags(f, kFrameMouseWheel, kFrameMouseLeft), kFrameMouseHover | kFrameMouseWheel);

    // At scale 0.5 a pixel is half a unit, and points go to the nearest one. 1.26 is 2.52 pixels,
    // which rounds to 3 and gives 1.5; -0.74 is -1.48 pixels, which rounds to -1 and gives -0.5.
    FrameScreenStateSet(1024.0f, 768.0f, 0.5f);
    FramePoint snapped{};
    EXPECT_EQ(FrameSnapPointToPixel(&snapped, FramePoint{1.26f, -0.74f}), &snapped);
    EXPECT_FLOAT_EQ(snapped.x, 1.5f);
    EXPECT_FLOAT_EQ(snapped.y, -0.5f);
    // The screen state does not belong to the frame, so the whole-pixel scale is put back here.
    FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
}

// This holds only while other tests leave the table as they found it. The FrKey test installs its
// own bindings and puts the identity back for that reason.
TEST_F(FrPublic, KeyBindingsStartAsIdentity) {
    uint32_t table[kFrameKeyBindingCount];
    FrameKeyBindingsGet(kFrameKeyBindingCount, table);
    for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i) EXPECT_EQ(table[i], i);
}

// --- Checks made before any effect ---------------------------------------------------------------

HV_CHILD_CASE(FrHotKeyOnFrameZero) {
    // Child cases have no fixture, so they set the screen state and start the frame system
    // themselves, in this order.
    FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
    FrStartup();
    // Id 0 is accepted as a parent by FrameCreate, but it must be refused as the frame of a hot
    // key.
    FrameHotKeyAdd(0, 9, 0);
}
HV_CHILD_CASE(FrStdCursorSlotSix) {
    const int32_t hot[2] = {0, 0};
    // The frame system is not started here, so the slot check has to come before anything that
    // needs it.
    FrameStdCursorSetImage(6, L"arrow", hot);
}
HV_CHILD_CASE(FrSecondDragImage) {
    FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
    FrStartup();
    // This first call has to succeed. The second is refused because the first drag image still
    // exists.
    FrameDragImageCreate(0, nullptr, 0, FrameSize{8, 8}, FramePoint{0, 0});
    FrameDragImageCreate(0, nullptr, 0, FrameSize{8, 8}, FramePoint{0, 0});
}
HV_CHILD_CASE(FrTooltipWithoutProcedure) {
    FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
    FrStartup();
    FrameId f = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameSetTooltip(f, 0, nullptr, nullptr, 0);
}

// Each row gives the source and line of the expected assertion, so moving those checks means
// updating the numbers here.
TEST(FrPublicMisuse, ArgumentChecksAssert) {
    struct Case {
        const char* child;
        const char* source;
        int line;
    } cases[] = {
        {"FrHotKeyOnFrameZero", "FrKey", 610},
        {"FrStdCursorSlotSix", "FrCursor", 500},
        {"FrSecondDragImage", "FrCursor", 600},
        {"FrTooltipWithoutProcedure", "FrTooltip", 400},
    };
    for (const Case& c : cases) EXPECT_TRUE(HvChildAsserted(HvRunChild(c.child), c.source, c.line)) << c.child;
}

// --- The stock skin --------------------------------------------------------------------------------

struct SkinSeen {
    std::vector<HGrModel> models; // the model handed back per layer
};
// SkinUser fills this while the frame draws and the test reads it afterwards. It is cleared at
// both ends so that no closed handle stays in it.
SkinSeen g_skin;

// Asks the skin for one element on every layer when the frame draws.
intptr_t SkinUser(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kFrameMsgDrawContent) {
        for (uint32_t layer = 0; layer < kFrameLayerCount; ++layer) {
            // Starting from None makes a layer for which no model is handed back show up as a
            // failure in the test.
            HGrModel m = HGrModel::None;
            FrameDrawElement(msg->frame, 1, 0, FrameRect{0, 0, 10, 10}, layer, &m);
            g_skin.models.push_back(m);
        }
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class FrSkin : public FrDrawFixture {};

TEST_F(FrSkin, EveryLayerGetsOneSolidRectangle) {
    g_skin.models.clear();
    FrameId f = FrameCreate(0, 0, 0, FrameSkinProc, 0, nullptr);
    // The skin is the frame's own procedure and SkinUser is pushed on top. SkinUser answers the
    // draw message itself and passes the others on.
    FramePushProc(f, SkinUser, 0);
    FrameSetRect(f, FramePoint{0, 0}, FrameSize{50, 50});
    Frame();
    // The count shows that the frame drew exactly once, and it guards the indexing in the loop
    // below.
    ASSERT_EQ(g_skin.models.size(), kFrameLayerCount);
    for (uint32_t layer = 0; layer < kFrameLayerCount; ++layer) {
        SCOPED_TRACE(layer);
        EXPECT_NE(g_skin.models[layer], HGrModel::None) << "the model is handed back";
        const HGrModel* models = nullptr;
        // Layer 0 also holds the frame's background element, which the skin draws as well.
        const uint32_t n = FrameGetLayerModels(f, layer, &models);
        // The assertion also keeps n - 1 from wrapping when a layer is empty. On layer 0 the
        // background comes first, so the element is at index 1; on the other layers it is at index
        // 0.
        ASSERT_EQ(n, layer == 0 ? 2u : 1u);
        EXPECT_EQ(FrModelId(models[n - 1]), FrModelId(g_skin.models[layer])) << "the same model";
    }
    // Each model handed back through FrameDrawElement is a reference that the test must close.
    // Those listed by FrameGetLayerModels are not closed.
    for (HGrModel m : g_skin.models) GrModelClose(m);
    g_skin.models.clear();
}

} // namespace

namespace {

// The arrow as drawn: X black, . white, blank transparent; tip at the top-left pixel.
const char* const kArrowRows[21] = {
    "X", "XX", "X.X", "X..X", "X...X", "X....X", "X.....X", "X......X", "X.......X", "X........X",
    "X.........X", "X......XXXXX", "X...X..X", "X..XX..X", "X.X  X..X", "XX   X..X", "X     X..X",
    "      X..X", "       X..X", "       X..X", "        XX",
};

TEST(FrArrow, TheBuiltInArrowIsBlackWhiteAndTransparent) {
    // The image is 8 x 8 blocks of 4 x 4 pixels at 8 bytes each, which makes 512 bytes for 32 x 32
    // pixels.
    uint8_t blocks[512];
    FrCursorArrowBlocks(blocks);
    for (uint32_t py = 0; py < 32; ++py)
        for (uint32_t px = 0; px < 32; ++px) {
            // A block holds two 16-bit colours, then one byte per pixel row with two bits per
            // pixel, lowest bits first. Pixel (5, 9) is in block 2 * 8 + 1 = 17, at byte 136, and
            // its index is in bits 2 and 3 of b[5].
            const uint8_t* b = blocks + ((py / 4) * 8 + px / 4) * 8;
            ASSERT_EQ(b[0] | b[1] << 8, 0x0000) << "colour 0 black";
            ASSERT_EQ(b[2] | b[3] << 8, 0xFFFF) << "colour 1 white, so index 3 is transparent";
            uint32_t index = (b[4 + py % 4] >> ((px % 4) * 2)) & 3;
            char want = ' ';
            // The rows differ in length, so a pixel past the end of its string, or below the last
            // row, counts as blank. The row test must come first, or kArrowRows would be read out
            // of range.
            if (py < 21 && px < std::strlen(kArrowRows[py])) want = kArrowRows[py][px];
            uint32_t expect = want == 'X' ? 0 : want == '.' ? 1 : 3;
            ASSERT_EQ(index, expect) << "pixel " << px << "," << py;
        }
}

} // namespace

} // namespace fr_fr_input_api_test
