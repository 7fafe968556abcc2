// The store's form pages on a Direct3D 9 window, drawn with store art of our own: the checkout
// page with a card kind chosen, a filled address and a quote of two lines (its totals box in the
// store's panel frame), the requirement lines of the new-account page (the unmet icon beside the
// empty birth date, the met icon beside the filled name), the link page and the confirmation
// page's totals box.
#include "Ui/Store/StoreAccount.h"
#include "Ui/Store/StoreCheckout.h"
#include "Ui/Store/StoreConfirm.h"
#include "Ui/Store/StoreError.h"
#include "Ui/Store/StorePrice.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreTest.h"

#include "Const/ConstStore.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcOps.h"
#include "tests/UiStore/window/StoreWindowSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kMet = 0xFF20D040, kUnmet = 0xFFE02020;
constexpr uint32_t kPanelBorder = 0xFFF01890;

std::string PagesArt() {
    std::string art = "texture 157942 64 64 ARGB8888\n  cells 32 32 FF404040 FF20D040 FF4040A0 FFE02020\nend\n";
    art += "texture 200552 128 128 ARGB8888\n  fill FF204020\n  border 24 FFF01890\nend\n";
    return art;
}

bool Near(uint32_t a, uint32_t b, int tolerance = 12) { return StoreWindowNear(a, b, tolerance); }

void NoQuote(uint32_t, const uint32_t*, const uint32_t*) {}

class StorePagesWindowTest : public StoreWindowBase {
protected:
    std::string StringSource() const override {
        return "language 0\n4 %num1%\n8 %str1%\n34889 %str1% EUR\n41043 Name\n44248 Birth date\n34894 Order %str1%\n";
    }
    std::string Art() const override { return PagesArt(); }
    void SetUp() override {
        StoreWindowBase::SetUp();
        if (HasFatalFailure()) return;
        static const StoreRequestSink sink{&NoQuote, nullptr, nullptr, nullptr};
        StoreTestSetRequestSink(&sink);
        StoreCartReset(0);
    }
    void TearDown() override {
        StoreTestSetRequestSink(nullptr);
        StoreCartReset(0);
        StoreWindowBase::TearDown();
    }
    static FramePoint Centre(FrameId f) {
        const FrameRect r = FrameGetFrameRect(f);
        return FramePoint{(r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2};
    }
    // The panel frame's border stands at the client area's left edge.
    static FramePoint PanelEdge(FrameId f) {
        const FrameRect r = FrameGetFrameRect(f);
        return FramePoint{r.x1 + 5 + 4, (r.y1 + r.y2) / 2};
    }
    void Type(FrameId page, uint32_t id, const wchar_t* text) {
        FrameSetFocus(FrameGetChild(FrameGetChild(page, id), 0));
        TypeText(text);
        Step(0.016f);
    }
    // Steps until the condition holds, decoding texts between the steps (bounded).
    template <class F>
    bool StepUntil(F done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            TextUpdate(10);
            Step(0.016f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    void Quote(uint32_t kind, float a, float total) {
        StoreCartQuote q{};
        q.currencyType = 2;
        q.amounts[0] = a;
        q.total = total;
        q.kindCount = 1;
        q.kinds[0] = kind;
        for (int32_t& v : q.values) v = -1;
        std::vector<uint8_t> bytes(sizeof q);
        std::memcpy(bytes.data(), &q, sizeof q);
        PostEvent(kGcEventCheckout, 0, bytes);
        Step(0.016f);
    }
};

TEST_F(StorePagesWindowTest, CheckoutTotalsAndRequirementIcons) {
    ASSERT_GE(FrameGetScreenSize().h, 540.0f);
    StoreCartContext().lines.Add(StoreCartLine{ConstStoreGet(20), 2});
    StoreCartContext().lines.Add(StoreCartLine{ConstStoreGet(22), 1});
    const FrameId checkout = CreateAt(&StoreCheckoutPageProc, FrameRect{10, 10, 600, 530}, 0, 5);
    Step(0.016f);
    Quote(1, 12.5f, 12.5f);
    const FrameId address = FrameGetChild(checkout, 2);
    Type(address, 0, L"1 Harbour Row");
    Type(address, 2, L"Lindmoor");
    Type(address, 5, L"12345");
    const FrameId fresh = CreateAt(&StoreNewAccountPageProc, FrameRect{620, 10, 1000, 530}, 0, 9);
    Step(0.016f);
    Type(fresh, 8, L"Ada");
    Type(fresh, 9, L"Brenn");
    // Texts of string files the archive lacks stay pending: the wait is for the totals and the
    // requirement lines' texts alone.
    ASSERT_TRUE(StepUntil([&] {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(checkout, 3));
        const FrameRect t = FrameGetFrameRect(FrameGetChild(FrameGetChild(fresh, 24), 1));
        return r.y2 - r.y1 > 10.0f && t.x2 - t.x1 > 10.0f;
    }));
    Step(0.016f);

    const std::vector<uint32_t> px = Shot();
    const FrameId totals = FrameGetChild(checkout, 3);
    EXPECT_TRUE(Near(At(px, PanelEdge(totals)), kPanelBorder)) << std::hex << At(px, PanelEdge(totals));
    const FrameId nameIcon = FrameGetChild(FrameGetChild(fresh, 23), 0);
    const FrameId birthIcon = FrameGetChild(FrameGetChild(fresh, 24), 0);
    EXPECT_TRUE(Near(At(px, Centre(nameIcon)), kMet)) << std::hex << At(px, Centre(nameIcon));
    EXPECT_TRUE(Near(At(px, Centre(birthIcon)), kUnmet)) << std::hex << At(px, Centre(birthIcon));
    Dispatch(kEvtShutdown, nullptr, 0);
}

TEST_F(StorePagesWindowTest, LinkPageAndConfirmationTotals) {
    const FrameId link = CreateAt(&StoreLinkAccountPageProc, FrameRect{10, 300, 500, 530}, 0, 11);
    const FrameId confirm = CreateAt(&StoreConfirmPageProc, FrameRect{520, 10, 1000, 530}, 0, 7);
    StoreCartQuote result{};
    result.currencyType = 2;
    result.orderNumber = 4711;
    result.amounts[0] = 12.5f;
    result.total = 12.5f;
    FrameSend(confirm, kStoreConfirmSet, 0, reinterpret_cast<intptr_t>(&result));
    FrameSend(FrameGetChild(link, 1), 70, 0, 0);
    // Texts of string files the archive lacks stay pending: the wait is for the totals alone.
    ASSERT_TRUE(StepUntil([&] {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(confirm, 3));
        return r.y2 - r.y1 > 10.0f;
    }));
    Step(0.016f);
    // The confirmation: the number on top, the totals box below it, the buttons below that, on
    // either side of the centre.
    const FrameRect number = FrameGetFrameRect(FrameGetChild(confirm, 2));
    const FrameRect totals = FrameGetFrameRect(FrameGetChild(confirm, 3));
    const FrameRect next = FrameGetFrameRect(FrameGetChild(confirm, 0));
    const FrameRect other = FrameGetFrameRect(FrameGetChild(confirm, 1));
    EXPECT_GT(totals.y2 - totals.y1, 10.0f);
    EXPECT_LE(totals.y2, number.y1);
    EXPECT_LE(next.y2, totals.y1);
    EXPECT_LE(next.x2, 760.0f);
    EXPECT_GE(other.x1, 760.0f);
    // The link page in its link state: the account edit enabled, laid out inside the page.
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(link, 3)));
    const FrameRect edit = FrameGetFrameRect(FrameGetChild(link, 3));
    EXPECT_GT(edit.y2, 300.0f);
    EXPECT_GT(edit.x2 - edit.x1, 100.0f);
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace
