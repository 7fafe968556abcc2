// The loading screen: creation (device setting, downloads restarted and tracked, children), the
// picture and snapshot cases, the progress lines and bar with their refresh rule, the server
// address line, layout, closing with the fade and destruction, and the idle flag.
#include "Engine/Frames/FrTest.h"
#include "Engine/Gr/GrTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTex.h"
#include "Text/TextApi.h"
#include "Ui/Game/LdFrame.h"
#include "Ui/Game/LdFrameTest.h"

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_ld_frame_test {

// A neighbour may include <windows.h> first, whose function FrameRect hides the type.
using FrameRect = struct ::FrameRect;

namespace {

// Stands in for the device, downloader, clock and texture calls behind the screen's links. A test
// writes the inputs (progress, address, sizes, time) and reads back the counters and lists that
// the links fill.
struct Fake {
    // Indexed by the set number, so set must be 0 to 2 when property 3 is read or written.
    uint32_t settings[3] = {0, 0, 0}; // property 3 of each set
    uint32_t width = 1280, height = 1024, caps = 0x80000;
    uint32_t mapLoaded = 1;
    uint32_t restarts = 0, trackBegins = 0, trackEnds = 0;
    int trackWait = -1, trackExclusive = -1;
    // The downloader's answer. A changed stamp is what makes the screen take over the other
    // values. With filesLeft at 0xFFFFFFFF the files line shows text 1 instead of a count.
    uint32_t stamp = 0, percent = 0, phase = 0, bytes = 0, rate = 0, filesLeft = 0xFFFFFFFFu;
    std::wstring address;
    uint32_t now = 5000;
    std::vector<std::pair<uint32_t, uint32_t>> snapshots, captures, fromImage;
    std::vector<uint32_t> files;
    uint32_t agentsShown = 0;
    uint32_t texturesReady = 0;
    std::vector<HGrTexture> asked; // the textures asked whether they are ready
};

// One shared instance, because the link lambdas capture nothing and need a fixed place to reach
// their state. It outlives a test, so SetUp has to reset it.
Fake& F() {
    static Fake f;
    return f;
}

// A real 4 x 4 texture, not a made-up handle, so that GrTextureLiveCount sees it and a texture the
// screen fails to release shows up in the count.
HGrTexture FakeTexture() { return GrTextureCreate(ImgFormat::Argb8888, ImgSize{4, 4}, 0, 0); }

// Starts from the bound links and replaces those the tests control; a link that is not assigned
// here keeps its bound function.
LdFrameLinks FakeLinks() {
    LdFrameLinks l = LdFrameBoundLinks();
    l.GetSettingsProperty = [](uint32_t set, uint32_t property) { return property == 3 ? F().settings[set] : 0; };
    // Writes to properties other than 3 are dropped, just as reads of them give 0.
    l.SetProperty = [](uint32_t set, uint32_t property, uint32_t value) {
        if (property == 3) F().settings[set] = value;
    };
    l.GetProperty = [](uint32_t property) -> uint32_t {
        return property == GrPropWidth ? F().width : property == GrPropHeight ? F().height
                                                 : property == GrPropCaps     ? F().caps
                                                                              : 0;
    };
    l.RestartDownloads = [] { ++F().restarts; };
    l.TrackBegin = [](int wait, int exclusive) {
        ++F().trackBegins;
        F().trackWait = wait;
        F().trackExclusive = exclusive;
    };
    l.TrackEnd = [] { ++F().trackEnds; };
    l.GetProgress = [](uint32_t* stamp, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
                       uint32_t* left) {
        *stamp = F().stamp;
        *percent = F().percent;
        *phase = F().phase;
        *bytes = F().bytes;
        *rate = F().rate;
        *left = F().filesLeft;
    };
    // An empty address means not known yet: the result is 0 and the buffer is left untouched.
    l.GetServerAddress = [](wchar_t* out, uint32_t capacity) -> uint32_t {
        if (F().address.empty()) return 0;
        wcsncpy(out, F().address.c_str(), capacity);
        return 1;
    };
    l.MapIsLoaded = [] { return F().mapLoaded; };
    l.DrawSnapshot = [](uint32_t w, uint32_t h) { F().snapshots.emplace_back(w, h); };
    // Fills four bytes per pixel, so the caller's buffer must hold width x height x 4 bytes,
    // 5,242,880 for 1280 x 1024. The width is widened first, so the product is not computed in 32
    // bits on a 64-bit build.
    l.CaptureBackBuffer = [](const uint32_t size[2], void* pixels) {
        F().captures.emplace_back(size[0], size[1]);
        std::memset(pixels, 0x40, size_t(size[0]) * size[1] * 4);
    };
    l.ShowAgents = [] { ++F().agentsShown; };
    l.TextureFromImage = [](ImgMipChain*, const uint32_t size[2]) {
        F().fromImage.emplace_back(size[0], size[1]);
        return FakeTexture();
    };
    l.TextureFromFile = [](uint32_t file, uint32_t) {
        F().files.push_back(file);
        return FakeTexture();
    };
    l.TimeMs = [] { return F().now; };
    // Records the handle before answering, so a test can check which texture the screen asked
    // about as well as the result.
    l.TextureIsReady = [](HGrTexture texture) {
        F().asked.push_back(texture);
        return F().texturesReady;
    };
    return l;
}

class LdFrameTest : public UiHarness {
protected:
    // The fake is reset before the links go in, so nothing carries over from the previous test.
    // Sets 0 and 2 start with different values, 30 and 45, so that a test can tell which of them
    // is put back on closing.
    void SetUp() override {
        UiHarness::SetUp();
        F() = Fake{};
        F().settings[0] = 30;
        F().settings[2] = 45;
        m_links = FakeLinks();
        LdFrameTestSetLinks(&m_links);
    }
    // The screen goes first, while the links still point at the fake, so the calls its destruction
    // makes are answered there. The validity check covers a screen that has already destroyed
    // itself after its fade.
    void TearDown() override {
        if (m_screen && FrameIsValid(m_screen)) FrameDestroy(m_screen);
        LdFrameTestSetLinks(nullptr);
        UiHarness::TearDown();
    }
    // The record lives on this stack frame, so the screen has to read it during Create. The handle
    // is kept in m_screen for Part and TearDown; a test that destroys the screen itself sets it
    // back to 0.
    FrameId Open(uint32_t map, uint32_t reuse, uint32_t wait) {
        const LdFrameCreateRecord record{map, reuse, wait};
        m_screen = Create(&LdFrameProc, 0x80, 0, reinterpret_cast<intptr_t>(&record));
        FrameSetRect(m_screen, FramePoint{0, 0}, FrameSize{1024, 768});
        return m_screen;
    }
    FrameId Part(uint32_t id) const { return FrameGetChild(m_screen, id); }
    // Reads a text child's encoded source through message 70, which lets a test compare it with
    // TextEncode results rather than displayed words. A child without text gives an empty string.
    std::wstring Source(uint32_t id) const {
        Array<wchar_t> text;
        FrameSend(Part(id), 70, 0, reinterpret_cast<intptr_t>(&text));
        return std::wstring(text.Data() ? text.Data() : L"");
    }
    // The bar answers the same message 70 with a number, so the receiver must be a uint32_t here
    // and not the text array used for the lines.
    uint32_t BarValue() const {
        uint32_t v = 0;
        FrameSend(Part(kLdChildBar), 70, 0, reinterpret_cast<intptr_t>(&v));
        return v;
    }
    // One tick after `ms` milliseconds.
    void Tick(uint32_t ms) {
        // The clock moves before the step, so the screen's update already sees the new time. The
        // harness takes seconds: 16 ms becomes 0.016.
        F().now += ms;
        Step(ms / 1000.0f);
    }
    LdFrameLinks m_links{};
    FrameId m_screen = 0;
};

// Picture indexes past 26 fall back to the file of index 0, and maps 877 and 5000 get that same
// file.
TEST_F(LdFrameTest, PictureFilesAndSnapshotSizes) {
    EXPECT_EQ(LdPictureFile(0), 134761u);
    EXPECT_EQ(LdPictureFile(12), 205497u);
    EXPECT_EQ(LdPictureFile(26), 369352u);
    EXPECT_EQ(LdPictureFile(27), 134761u);
    EXPECT_EQ(LdPictureFile(0xFFFFFFFFu), 134761u);
    EXPECT_EQ(LdMapPictureFile(877), 134761u);
    EXPECT_EQ(LdMapPictureFile(5000), 134761u);
    // Pairs of screen side and texture side: the smallest power of two that holds the side, capped
    // at 1024. So 300 gives 512, 600 gives 1024, and 1280 and 4096 both stop at 1024.
    const uint32_t kSides[][2] = {{1280, 1024}, {1024, 1024}, {800, 1024}, {768, 1024}, {600, 1024},
                                  {512, 512},   {300, 512},   {1, 1},      {4096, 1024}};
    for (const auto& c : kSides) EXPECT_EQ(LdSnapshotSide(c[0]), c[1]) << c[0];
}

TEST_F(LdFrameTest, CreationShowsThePictureAndTracksTheDownloadsUntilTheFadeEnds) {
    const FrameId screen = Open(5, 0, 1);
    ASSERT_NE(screen, 0u);
    LdFrameTestState st = LdFrameTestGetState();
    EXPECT_EQ(st.instances, 1u);
    EXPECT_EQ(st.frame, screen);
    EXPECT_EQ(st.mapId, 5u);
    EXPECT_EQ(st.flags, 1u);
    EXPECT_EQ(F().settings[0], 60u);
    EXPECT_EQ(F().settings[2], 60u);
    EXPECT_EQ(F().restarts, 1u);
    EXPECT_EQ(F().trackWait, 1);
    EXPECT_EQ(F().trackExclusive, 1);
    for (uint32_t id : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 8u}) EXPECT_NE(Part(id), 0u) << id;
    EXPECT_FALSE(Shown(Part(kLdChildServerIp)));
    EXPECT_EQ(FrameGetLayer(Part(kLdChildPicture)), -1);
    EXPECT_EQ(FrameGetState(Part(kLdChildPicture)) & kFrameStateHideWithUi, 0u) << "drawn with the interface hidden";
    // The map's picture (no snapshot without the reuse flag) and the top band.
    ASSERT_EQ(F().files.size(), 2u);
    // The order matters: the picture is requested first, the top band second.
    EXPECT_EQ(F().files[0], LdMapPictureFile(5));
    EXPECT_EQ(F().files[1], 205453u);
    EXPECT_TRUE(F().snapshots.empty());
    EXPECT_EQ(Source(kLdChildState), std::wstring(TextEncode(680)));
    // The first progress.
    F().stamp = 11;
    F().percent = 40;
    F().phase = 2;
    F().bytes = 1023999;
    F().rate = 511;
    Tick(16);
    EXPECT_EQ(BarValue(), 40u);
    // 1,023,999 bytes are 999 whole units of 1024, rounded down. The rate is rounded to the
    // nearest unit instead, so 511 gives 0.
    EXPECT_EQ(Source(kLdChildState), std::wstring(TextEncodeParams(681, 1, 999u, 2, 0u, kTextParamEnd)));
    EXPECT_EQ(Source(kLdChildFiles), std::wstring(TextEncode(1)));
    // Closing: the texts and the bar keep their last values while the screen fades ...
    FrameSend(screen, kLdFrameClose, 0, 0);
    // Closing adds bit 2 to the flags and keeps bit 1.
    EXPECT_EQ(LdFrameTestGetState().flags, 3u);
    F().stamp = 12;
    F().percent = 90;
    F().phase = 4;
    F().filesLeft = 3;
    // 200 ms and a new stamp would satisfy the refresh rule, so the unchanged values below can
    // come only from the closing state.
    Tick(200);
    EXPECT_TRUE(FrameIsValid(screen));
    EXPECT_EQ(BarValue(), 40u);
    EXPECT_EQ(Source(kLdChildState), std::wstring(TextEncodeParams(681, 1, 999u, 2, 0u, kTextParamEnd)));
    EXPECT_EQ(Source(kLdChildFiles), std::wstring(TextEncode(1)));
    // ... and the frame is gone after the 1.5 s fade: tracking ends, the setting comes back.
    Advance(1.4f);
    EXPECT_FALSE(FrameIsValid(screen));
    st = LdFrameTestGetState();
    EXPECT_EQ(st.instances, 0u);
    EXPECT_EQ(st.frame, 0u);
    EXPECT_EQ(F().trackEnds, 1u);
    // Set 0 held 30 before the screen opened, yet ends at 45: it takes the earlier value of set 2,
    // not its own.
    EXPECT_EQ(F().settings[0], 45u);
    EXPECT_EQ(F().settings[2], 45u);
}

TEST_F(LdFrameTest, TheStateAndFilesLinesFollowTheDownloader) {
    Open(5, 0, 0);
    struct Case {
        uint32_t phase, bytes, rate, files;
        std::wstring state, filesLine;
    };
    // From 1000 units of 1024 bytes on, text 682 replaces 681 and takes thousands and tenths:
    // 2,560,000 bytes are 2500 units, giving 2 and 5. A rate of 512 rounds up to 1. A files count
    // of 0 is still shown as a count, unlike 0xFFFFFFFF.
    const Case kCases[] = {
        {2, 1023999, 511, 0xFFFFFFFFu, TextEncodeParams(681, 1, 999u, 2, 0u, kTextParamEnd), TextEncode(1)},
        {2, 1024000, 512, 7, TextEncodeParams(682, 1, 1u, 2, 0u, 3, 1u, kTextParamEnd),
         TextEncodeParams(686, 1, 7u, kTextParamEnd)},
        {2, 2560000, 2048, 0, TextEncodeParams(682, 1, 2u, 2, 5u, 3, 2u, kTextParamEnd),
         TextEncodeParams(686, 1, 0u, kTextParamEnd)},
        {0, 0, 0, 1, TextEncode(680), TextEncodeParams(686, 1, 1u, kTextParamEnd)},
        {3, 0, 0, 1, TextEncode(683), TextEncodeParams(686, 1, 1u, kTextParamEnd)},
        {4, 0, 0, 1, TextEncode(684), TextEncodeParams(686, 1, 1u, kTextParamEnd)},
        {5, 0, 0, 1, TextEncode(685), TextEncodeParams(686, 1, 1u, kTextParamEnd)},
    };
    for (const Case& c : kCases) {
        // One screen serves the whole table, so each row needs a new stamp and a full 100 ms tick;
        // without either, the lines would keep the previous row's texts.
        ++F().stamp;
        F().phase = c.phase;
        F().bytes = c.bytes;
        F().rate = c.rate;
        F().filesLeft = c.files;
        Tick(100);
        EXPECT_EQ(Source(kLdChildState), c.state) << c.phase << " " << c.bytes;
        EXPECT_EQ(Source(kLdChildFiles), c.filesLine) << c.files;
    }
}

TEST_F(LdFrameTest, RefreshesAtMostEvery100MsAndOnlyOnAChangedSignature) {
    Open(5, 0, 0);
    F().stamp = 1;
    F().percent = 10;
    // The first refresh does not wait for the interval: 16 ms after opening is enough.
    Tick(16);
    EXPECT_EQ(BarValue(), 10u);
    // 99 ms later with a changed signature: no refresh; 1 ms more: refreshed.
    F().stamp = 2;
    F().percent = 20;
    Tick(99);
    EXPECT_EQ(BarValue(), 10u);
    Tick(1);
    EXPECT_EQ(BarValue(), 20u);
    // An unchanged signature never refreshes, however long it has been.
    F().percent = 30;
    // The percentage moved to 30 but the stamp is still 2, so the percentage is not part of the
    // signature and the bar stays at 20.
    Tick(5000);
    EXPECT_EQ(BarValue(), 20u);
}

TEST_F(LdFrameTest, TheServerLineShowsOnceTheAddressIsKnown) {
    Open(5, 0, 0);
    const FrameId line = Part(kLdChildServerIp);
    Tick(16);
    Tick(16);
    EXPECT_FALSE(Shown(line));
    F().address = L"192.0.2.17";
    // This tick comes 32 ms after the first and the stamp is still 0, so the address lookup is not
    // bound by the progress lines' refresh rule.
    Tick(16);
    EXPECT_TRUE(Shown(line));
    EXPECT_EQ(Source(kLdChildServerIp), std::wstring(TextEncodeParams(8, kTextParamStr1, L"192.0.2.17", kTextParamEnd)));
}

TEST_F(LdFrameTest, TheSnapshotCaseCapturesTheScreenIntoA1024Texture) {
    struct Case {
        const char* what;
        uint32_t map, reuse, loaded, caps, width, height;
        bool snapshot;
        uint32_t side[2];
    };
    // The first three rows meet the conditions for a snapshot; each later row breaks one of them
    // and must fall back to the map's picture file. The texture side is worked out per axis, so
    // 800 x 600 gives 1024 x 1024.
    const Case kCases[] = {
        {"1280 x 1024", 5, 1, 1, 0x80000, 1280, 1024, true, {1024, 1024}},
        {"800 x 600", 5, 1, 1, 0x80000, 800, 600, true, {1024, 1024}},
        {"1024 x 768", 5, 1, 1, 0x80000, 1024, 768, true, {1024, 1024}},
        {"reuse flag clear", 5, 0, 1, 0x80000, 800, 600, false, {0, 0}},
        {"map 855", 855, 1, 1, 0x80000, 800, 600, false, {0, 0}},
        {"no capture capability", 5, 1, 1, 0, 800, 600, false, {0, 0}},
        {"zero screen width", 5, 1, 1, 0x80000, 0, 600, false, {0, 0}},
        {"no map loaded (logged)", 5, 1, 0, 0x80000, 800, 600, false, {0, 0}},
    };
    for (const Case& c : kCases) {
        F().snapshots.clear();
        F().captures.clear();
        F().fromImage.clear();
        F().files.clear();
        F().mapLoaded = c.loaded;
        F().caps = c.caps;
        F().width = c.width;
        F().height = c.height;
        // The count is taken before opening and compared as a difference, so messages logged
        // earlier do not disturb the row.
        const size_t logged = LogCount(L"without a loaded map");
        Open(c.map, c.reuse, 0);
        if (c.snapshot) {
            ASSERT_EQ(F().snapshots.size(), 1u) << c.what;
            // Drawing and capture use the screen's own size; the power-of-two size applies only to
            // the texture made from the captured image.
            EXPECT_EQ(F().snapshots[0], std::make_pair(c.width, c.height)) << c.what;
            ASSERT_EQ(F().captures.size(), 1u) << c.what;
            EXPECT_EQ(F().captures[0], std::make_pair(c.width, c.height)) << c.what;
            ASSERT_EQ(F().fromImage.size(), 1u) << c.what;
            EXPECT_EQ(F().fromImage[0], std::make_pair(c.side[0], c.side[1])) << c.what;
            EXPECT_EQ(F().agentsShown, 1u) << c.what;
            ASSERT_EQ(F().files.size(), 1u) << c.what; // the top band only
        } else {
            EXPECT_TRUE(F().snapshots.empty()) << c.what;
            ASSERT_EQ(F().files.size(), 2u) << c.what;
            EXPECT_EQ(F().files[0], LdMapPictureFile(c.map)) << c.what;
        }
        // A missing map is the one refusal that is logged; the other fallback rows must stay
        // silent.
        EXPECT_EQ(LogCount(L"without a loaded map") - logged, c.loaded ? 0u : 1u) << c.what;
        // Only one screen may live at a time, so this one must go before the next row opens its
        // own. Destroying it directly skips the fade, and the instance count drops at once.
        FrameDestroy(m_screen);
        m_screen = 0;
        F().agentsShown = 0;
        EXPECT_EQ(LdFrameTestGetState().instances, 0u);
    }
}

// The stage takes the screen's picture once its picture is there: the screen keeps the picture's
// texture (the map's picture file, or the snapshot) until it goes and answers by that texture.
TEST_F(LdFrameTest, ThePictureCountsAsShownOnceItsTextureHasLoaded) {
    struct Case {
        const char* what;
        uint32_t reuse;
    };
    const Case kCases[] = {{"the map's picture file", 0}, {"the snapshot", 1}};
    // A first screen, drawn once, fills the caches the screen's texts and art keep.
    Open(5, 1, 0);
    // Opened with the reuse flag and drawn before the baseline count, so textures cached on first
    // use are not mistaken for leaks later.
    Tick(100);
    FrameDestroy(m_screen);
    m_screen = 0;
    Step(0.016f);
    const uint32_t live = GrTextureLiveCount();
    for (const Case& c : kCases) {
        EXPECT_EQ(LdFramePictureShown(), 0u) << c.what << ": no screen";
        Open(5, c.reuse, 0);
        const HGrTexture picture = LdFrameTestGetState().picture;
        ASSERT_NE(picture, HGrTexture::None) << c.what;
        // Forgets queries made while opening, so the list holds only those made from here on.
        F().asked.clear();
        F().texturesReady = 0;
        EXPECT_EQ(LdFramePictureShown(), 0u) << c.what << ": still loading";
        Tick(100);
        EXPECT_EQ(LdFramePictureShown(), 0u) << c.what << ": still loading";
        F().texturesReady = 1;
        EXPECT_EQ(LdFramePictureShown(), 1u) << c.what;
        ASSERT_FALSE(F().asked.empty()) << c.what;
        // The top band has a texture of its own, so this catches a screen that answers by the
        // band's texture instead of the picture's.
        for (HGrTexture t : F().asked) EXPECT_EQ(t, picture) << c.what << ": asked of another texture";
        // Gone with the screen: the texture is let go, and nothing is shown.
        FrameDestroy(m_screen);
        m_screen = 0;
        // A step runs between the destruction and the count, as it did before the baseline, so
        // both counts are taken at the same point.
        Step(0.016f);
        EXPECT_EQ(LdFrameTestGetState().picture, HGrTexture::None) << c.what;
        EXPECT_EQ(LdFramePictureShown(), 0u) << c.what << ": the screen went";
        EXPECT_EQ(GrTextureLiveCount(), live) << c.what << ": a texture of the screen outlived it";
    }
}

// Expected values derive from the screen's measured rectangle, not from fixed numbers. For a
// height of 768 the bar starts at 16 and the band is 100 high.
TEST_F(LdFrameTest, LayoutPlacesTheBarTheLinesAndTheBand) {
    const FrameId screen = Open(5, 0, 0);
    Step(0.016f);
    const FrameRect bar = FrameGetFrameRect(Part(kLdChildBar));
    const FrameRect band = FrameGetFrameRect(Part(kLdChildTopBand));
    const FrameRect state = FrameGetFrameRect(Part(kLdChildState));
    const FrameRect client = FrameGetFrameRect(screen);
    const float w = client.x2 - client.x1, h = client.y2 - client.y1;
    EXPECT_NEAR(bar.y1 - client.y1, h / 48.0f, 0.5f);
    // A centred bar has equal gaps on both sides, so its two edges, measured from the left, add up
    // to the width: edges at 256 and 768 would give 1024.
    EXPECT_NEAR((bar.x1 - client.x1) + (bar.x2 - client.x1), w, 1.0f) << "centred";
    EXPECT_NEAR(state.x1, bar.x1, 0.5f);
    EXPECT_NEAR(state.y1, bar.y2 + 4.0f, 0.5f);
    EXPECT_NEAR(band.y2 - band.y1, h * 100.0f / 768.0f, 0.5f);
    EXPECT_NEAR(band.x2 - band.x1, w, 0.5f);
}

// Creates two screens with different child ids, 0 and 1, so the expected assertion concerns the
// second live screen and not a repeated id.
HV_CHILD_CASE(LdFrameTwoLive) {
    UiHarnessChild h;
    // Static, so the links outlive h: locals are destroyed in reverse order, and an ordinary one
    // would be gone before the harness is torn down.
    static const LdFrameLinks links = FakeLinks();
    LdFrameTestSetLinks(&links);
    const LdFrameCreateRecord record{5, 0, 0};
    h.Create(&LdFrameProc, 0x80, 0, reinterpret_cast<intptr_t>(&record));
    h.Create(&LdFrameProc, 0x80, 1, reinterpret_cast<intptr_t>(&record));
}

// The first string must match the name of the child case above. A plain TEST is enough, since the
// child case sets up its own harness and links.
TEST(LdFrameMisuse, OneLoadingScreenAtATime) { HvExpectAsserts({{"LdFrameTwoLive", "LdFrame", 100}}); }

// No screen is opened, so the flag is held independently of one. Ending on 0 leaves it clear for
// the tests that follow.
TEST_F(LdFrameTest, TheIdleFlagIsKept) {
    LdSetIdle(1);
    EXPECT_EQ(LdFrameTestGetState().idle, 1u);
    LdSetIdle(0);
    EXPECT_EQ(LdFrameTestGetState().idle, 0u);
}

} // namespace

} // namespace uigame_ld_frame_test
