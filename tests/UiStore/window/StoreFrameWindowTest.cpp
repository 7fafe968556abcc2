// The store frame on a Direct3D 9 window with store art of our own: opened and answered up to
// its start page, its theme's clear colour fills the screen where no part draws and the top bar
// shows its art; on the phone payment page the two tiles show their pictures over the
// background quad.
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StorePhone.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreTest.h"

#include "Net/Gc/GcOps.h"
#include "tests/UiStore/window/StoreWindowSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uistore_store_frame_window_test {

namespace {

constexpr uint32_t kStartClear = 0xFF1A254D; // red 26, green 37, blue 77
constexpr uint32_t kTopBar = 0xFFE0C020, kTile0 = 0xFF20C0E0, kTile1 = 0xFFC020E0, kQuad = 0xFF30A030;

void NoOpen(uint32_t) {}
void NoPrices(int) {}
void NoClose() {}
void NoQuote(uint32_t, uint32_t) {}

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class StoreFrameWindowTest : public StoreWindowBase {
protected:
    std::string Art() const override {
        return "texture 200563 256 8 ARGB8888\n  fill FFE0C020\nend\n"
               "texture 329731 128 128 ARGB8888\n  fill FF20C0E0\nend\n"
               "texture 329733 128 128 ARGB8888\n  fill FFC020E0\nend\n"
               "texture 200556 256 256 ARGB8888\n  fill FF30A030\nend\n";
    }
    void SetUp() override {
        StoreWindowBase::SetUp();
        if (HasFatalFailure()) return;
        static const StoreSessionSink session{&NoOpen, &NoPrices, &NoClose, &NoQuote, nullptr};
        StoreTestSetSessionSink(&session);
        StoreCartReset(0);
    }
    void TearDown() override {
        if (store && Child(4) == store) FrameDestroy(store);
        StoreTestSetSessionSink(nullptr);
        StoreCartReset(0);
        StoreWindowBase::TearDown();
    }
    // Opens a linked store with phone prices for entry 19 up to its start page.
    void OpenToStart() {
        static StoreOpenRecord record{0, 0, 0};
        store = Create(&StoreFrameProc, 0x40, 4, reinterpret_cast<intptr_t>(&record));
        std::vector<uint8_t> result(4, 0);
        PostEvent(kGcEventStore, 0, result);
        GcStoreCatalog answer;
        std::memset(&answer, 0, sizeof answer);
        answer.second = 1;
        answer.count = 1;
        answer.values[0] = StoreEntryProductCode(19);
        answer.planes[1][1][0] = Bits(4.99f);
        answer.planes[2][1][0] = Bits(2.99f);
        std::vector<uint8_t> bytes(sizeof answer);
        std::memcpy(bytes.data(), &answer, sizeof answer);
        PostEvent(kGcEventCatalog, 0, bytes);
        Advance(8.0f, 0.1f); // the theme colour settles
    }
    // The centre of a frame on the screen (frame rectangles are in screen units).
    static FramePoint Centre(FrameId f) {
        const FrameRect r = FrameGetFrameRect(f);
        return FramePoint{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2};
    }

    FrameId store = 0;
};

TEST_F(StoreFrameWindowTest, StartPageClearColourAndTopBar) {
    OpenToStart();
    ASSERT_EQ(StoreFrameRead(store).page, kStorePageStart);
    const std::vector<uint32_t> px = Shot();
    const FrameSize screen = FrameGetScreenSize();
    // Below the top bar at the left edge, where no part of the start page draws.
    const uint32_t empty = At(px, FramePoint{4, screen.h / 2});
    EXPECT_TRUE(StoreWindowNear(empty, kStartClear)) << std::hex << empty;
    const uint32_t bar = At(px, Centre(FrameGetChild(store, kStorePartTopBar)));
    EXPECT_TRUE(StoreWindowNear(bar, kTopBar)) << std::hex << bar;
    Dispatch(kEvtShutdown, nullptr, 0);
}

TEST_F(StoreFrameWindowTest, PhonePageTilesShowTheirPictures) {
    OpenToStart();
    StoreCartSetPhoneEntry(19);
    Advance(1.5f, 0.05f); // the tiles slide into the middle row
    ASSERT_EQ(StoreFrameRead(store).page, kStorePagePhonePayment);
    const FrameId page = FrameGetChild(store, kStorePartPhonePayment);
    ASSERT_NE(page, 0u);
    const std::vector<uint32_t> px = Shot();
    const uint32_t tile0 = At(px, Centre(FrameGetChild(FrameGetChild(page, kStorePhoneTile0), 0)));
    const uint32_t tile1 = At(px, Centre(FrameGetChild(FrameGetChild(page, kStorePhoneTile1), 0)));
    EXPECT_TRUE(StoreWindowNear(tile0, kTile0)) << std::hex << tile0;
    EXPECT_TRUE(StoreWindowNear(tile1, kTile1)) << std::hex << tile1;
    // Beside the page, the background quad of every page but the start and promotion pages.
    const uint32_t quad = At(px, FramePoint{4, FrameGetScreenSize().h / 2});
    EXPECT_TRUE(StoreWindowNear(quad, kQuad)) << std::hex << quad;
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace

} // namespace uistore_store_frame_window_test
