// The catalogue page and the start page on a Direct3D 9 window with store art of our own: the
// selected entry's row shows its picture and the selection mark, a skill list draws its icons,
// and the start page shows the banner's picture.
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreSkillList.h"
#include "Ui/Store/StoreStart.h"
#include "Ui/Store/StoreTest.h"

#include "Const/ConstStore.h"
#include "Net/Gc/GcOps.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/UiStore/window/StoreWindowSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// Each constant repeats the solid fill of a texture described in Art(), so one sampled pixel tells
// which picture was drawn there. The four colours differ from one another, and a change here needs
// the same change in the matching fill.
constexpr uint32_t kPicture = 0xFF20C0E0, kMark = 0xFFE0C020, kIcon = 0xFFC020E0, kBanner = 0xFF30A0F0;

void NoOpen(uint32_t) {}
void NoPrices(int) {}
void NoClose() {}

// Two skills of set 0, profession 1 (ids 21 and 22) with names 60001, 60002 and icons 810001, 810002.
int Find(uint32_t set, uint32_t profession, uint32_t* cursor, uint32_t* skill) {
    // The cursor is the lowest id still to be looked at: 0 yields 21 and leaves 22, 22 yields 22
    // and leaves 23, and 23 ends the search. Every other set or profession ends at once, so its
    // group stays empty.
    if (set != 0 || profession != 1 || *cursor > 22) return 0;
    *skill = std::max(*cursor, 21u);
    *cursor = *skill + 1;
    return 1;
}
// No flag bits set means neither skill is hidden from the list.
uint32_t NoFlags(uint32_t) { return 0; }
// Valid from id 21 up: 21 gives 60001 and 22 gives 60002, the two names in StringSource(). A
// smaller id would wrap round as unsigned.
uint32_t Name(uint32_t skill) { return 60001 + (skill - 21); }
uint32_t Icon(uint32_t skill) { return 810001 + (skill - 21); }
const StoreSkillSource kSkills{&Find, &NoFlags, &Name, &Icon};

class StoreCatalogWindowTest : public StoreWindowBase {
protected:
    std::string Art() const override {
        // The picture's file id is read from entry 32's own table row, so the art follows the
        // table; the other ids are fixed, and 810001 and 810002 must agree with Icon().
        const uint32_t picture = ConstStoreGet(32)->image;
        return "texture " + std::to_string(picture) + " 256 256 ARGB8888\n  fill FF20C0E0\nend\n"
               "texture 296963 32 32 ARGB8888\n  fill FFE0C020\nend\n"
               "texture 810001 64 64 ARGB8888\n  fill FFC020E0\nend\n"
               "texture 810002 64 64 ARGB8888\n  fill FFC020E0\nend\n"
               "texture 104946 256 128 ARGB8888\n  fill 00000000\nend\n"
               "texture 369093 1024 256 ARGB8888\n  fill FF30A0F0\nend\n";
    }
    std::string StringSource() const override {
        return "language 0\n353 Skills\n2041 Prof\n2042 Prof\n2043 Prof\n2044 Prof\n2045 Prof\n2046 Prof\n57818 Any\n60001 Alder\n60002 Birch\n";
    }
    void SetUp() override {
        StoreWindowBase::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        // Static, because its address is handed over and must stay valid after SetUp returns.
        static const StoreSessionSink session{&NoOpen, &NoPrices, &NoClose, nullptr, nullptr};
        StoreTestSetSessionSink(&session);
        StoreFrameSetPartProc(kStorePartStartPage, &StoreStartPageProc);
        StoreFrameSetPartProc(kStorePartStore, &StoreCatalogPartProc);
        StoreCartReset(0);
    }
    void TearDown() override {
        // The tests dispatch kEvtShutdown before this runs, and a test may stop before opening the
        // store, so the frame is destroyed only while it is still child 4, the id OpenToStart()
        // gives it.
        if (store && Child(4) == store) FrameDestroy(store);
        StoreTestSetSessionSink(nullptr);
        StoreTestSetSkillSource(nullptr);
        // The part procs are registered outside the fixture object, so they are cleared here to
        // keep them from carrying over into later tests.
        StoreFrameSetPartProc(kStorePartStartPage, nullptr);
        StoreFrameSetPartProc(kStorePartStore, nullptr);
        StoreCartReset(0);
        StoreWindowBase::TearDown();
    }
    // Opens the store with every entry priced up to its start page.
    void OpenToStart() {
        static StoreOpenRecord record{0, 0, 0};
        store = CreateAt(&StoreFrameProc, FrameRect{0, 0, 1024, 768}, 0x40, 4, reinterpret_cast<intptr_t>(&record));
        PostEvent(kGcEventStore, 0, std::vector<uint8_t>(4, 0));
        GcStoreCatalog answer;
        std::memset(&answer, 0, sizeof answer);
        answer.second = 1;
        // Entries may share a product code; the set keeps each code once, so the answer holds one
        // price per code.
        std::set<uint32_t> codes;
        for (uint32_t e = 0; e < 100; ++e) codes.insert(StoreEntryProductCode(e));
        const float price = 9.99f;
        for (uint32_t code : codes) {
            answer.values[answer.count] = code;
            // The price travels as the raw bits of a float, 0x411FD70A for 9.99, at the same index
            // as its code in values. All other planes stay zero from the memset.
            std::memcpy(&answer.planes[0][1][answer.count], &price, 4);
            ++answer.count;
        }
        std::vector<uint8_t> bytes(sizeof answer);
        std::memcpy(bytes.data(), &answer, sizeof answer);
        PostEvent(kGcEventCatalog, 0, bytes);
        Advance(1.0f, 0.05f);
    }
    // A point of a frame's client area (fractions of its size) on the screen (frame rectangles
    // are in screen units).
    static FramePoint On(FrameId f, float fx, float fy) {
        // Fractions run from the x1, y1 corner: with x1 = 100 and x2 = 300, fx = 0.1 gives x =
        // 120.
        const FrameRect r = FrameGetClientRect(f);
        return FramePoint{r.x1 + fx * (r.x2 - r.x1), r.y1 + fy * (r.y2 - r.y1)};
    }

    PrefsOnTempFile m_prefs; // the dialog decoration reads the close-key preference
    FrameId store = 0;
};

TEST_F(StoreCatalogWindowTest, SelectedRowShowsItsPictureAndMarkAndASkillListItsIcons) {
    // A skill list filled with the skill product of set 0, its names decoded before the store's
    // own texts are asked for.
    StoreTestSetSkillSource(&kSkills);
    const FrameId skills = CreateAt(&StoreSkillListProc, FrameRect{560, 100, 960, 400});
    // The list's rectangle lies inside the 1024 by 768 one the store is opened with, so the two
    // overlap and the layer matters for what the screen shot shows.
    FrameSetLayer(skills, 6);
    // Entry 49 lists set 0 alone. The last argument is where the counts would go; none are wanted
    // here.
    FrameSend(skills, kStoreSkillListFill, 49, 0);
    PumpTexts();
    OpenToStart();
    FrameBroadcast(StoreMsgShowCatalog, 0, 0);
    Advance(1.5f, 0.05f);
    ASSERT_EQ(StoreFrameRead(store).page, kStorePageCatalog0);
    const FrameId part = FrameGetChild(store, kStorePartStore);
    // Read before the broadcast, this shows that entry 32 is not selected yet, so the mark found
    // later comes from the message below.
    ASSERT_EQ(StoreCatalogRead(part).selected, 14);
    // The first row of the list (entry 32, rank 3) is selected.
    FrameBroadcast(StoreMsgEntrySelected, 32, 0);
    Advance(0.5f, 0.05f);
    // The list answers with the frame that holds its rows; each child of that frame is then asked
    // for its entry number.
    const auto rows = FrameId(FrameSend(FrameGetChild(part, kStoreCatalogList), kStoreProductListRows, 0, 0));
    FrameId row = 0;
    for (FrameId c = FrameGetFirstChild(rows); c; c = FrameGetNextChild(c))
        if (FrameSend(c, kStoreItemEntry, 0, 0) == 32) row = c;
    ASSERT_NE(row, 0u);
    ASSERT_NE(FrameGetChild(row, kStoreItemMark), 0u);
    // One shot serves all three colour checks, so everything that has to be visible must be in
    // place by now.
    const std::vector<uint32_t> px = Shot();
    const uint32_t picture = At(px, On(FrameGetChild(row, kStoreItemPicture), 0.5f, 0.5f));
    EXPECT_TRUE(StoreWindowNear(picture, kPicture)) << std::hex << picture;
    const FrameRect rowRect = FrameGetClientRect(row);
    // Halfway along the row and two units in from its y1 edge, away from the centre of the picture
    // sampled above.
    const uint32_t mark = At(px, FramePoint{(rowRect.x1 + rowRect.x2) / 2, rowRect.y1 + 2});
    EXPECT_TRUE(StoreWindowNear(mark, kMark)) << std::hex << mark;
    FrameId skillRow = 0;
    // Headers are children too, so the proc tells them apart. Both skills fit the two slots of a
    // single row, which makes this the only match.
    for (FrameId c = FrameGetFirstChild(StoreSkillListRows(skills)); c; c = FrameGetNextChild(c))
        if (FrameHasProc(c, &StoreSkillRowProc)) skillRow = c;
    ASSERT_NE(skillRow, 0u);
    // Checked before the pixel, so that an icon not drawn yet is reported as such and not as a
    // wrong colour.
    ASSERT_EQ(FrameSend(skillRow, kStoreSkillRowIconDrawn, 0, 0), 1);
    const FrameRect r = FrameGetClientRect(skillRow);
    const float f = FrameGetFontHeight(skillRow);
    // A point in the first slot's icon, measured from the row's corner. The offset down depends on
    // the font: a height of 20 gives 10 + 16 = 26 units.
    const uint32_t icon = At(px, FramePoint{r.x1 + 16, r.y1 + f / 2 + 16});
    EXPECT_TRUE(StoreWindowNear(icon, kIcon)) << std::hex << icon;
    Dispatch(kEvtShutdown, nullptr, 0);
}

TEST_F(StoreCatalogWindowTest, StartPageShowsTheBannerPicture) {
    OpenToStart();
    ASSERT_EQ(StoreFrameRead(store).page, kStorePageStart);
    const FrameId banner = FrameGetChild(FrameGetChild(store, kStorePartStartPage), kStoreStartBanner);
    ASSERT_NE(banner, 0u);
    // Confirms which kind of banner is up before its colour is compared.
    ASSERT_EQ(FrameSend(banner, kStoreBannerKindQuery, 0, 0), 12);
    const std::vector<uint32_t> px = Shot();
    // Sampled a tenth of the way across at half height, not at the centre.
    const uint32_t colour = At(px, On(FrameGetChild(banner, kStoreBannerPicture), 0.1f, 0.5f));
    EXPECT_TRUE(StoreWindowNear(colour, kBanner)) << std::hex << colour;
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace
