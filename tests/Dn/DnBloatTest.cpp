// Expansion of downloaded files: the types, the hooks, and the file client storing through them.
#include "Base/rtl/Array.h"
#include "Dn/DnLocal.h"
#include "Engine/Img/ImgTtex.h"
#include "tests/Fc/FcTestUtil.h"
#include "tests/support/HvFuzz.h"

#include <string>

namespace {

using namespace fctest;

std::string Chunky(uint8_t type, size_t extra = 8) {
    // Four letters, the type byte, then filler: Chunky(2) is 4 + 1 + 8 = 13 bytes. With extra 0
    // the type byte is the last one, the shortest input that still has a type.
    return std::string("ffqt") + char(type) + std::string(extra, '\x01');
}

TEST(DnBloatType, ComesFromTheChunkTypeOrTheFirstBytes) {
    const std::pair<std::string, uint32_t> cases[] = {
        {"TTEX....", kDnBloatTexture},
        {"TTTX", kDnBloatTerrainTexture},
        {"TTE", kDnBloatNone},
        {"", kDnBloatNone},
        {"ABCDEFGH", kDnBloatNone},
        {Chunky(1), kDnBloatServerMap},
        {Chunky(2), kDnBloatModel},
        {Chunky(3), kDnBloatMap},
        {Chunky(4), kDnBloatInvalid},
        {Chunky(5), kDnBloatModelB},
        {Chunky(6), kDnBloatInvalid},
        {Chunky(7), kDnBloatInvalid},
        {Chunky(8), kDnBloatPlain},
        {Chunky(9), kDnBloatNone}, // not a chunk file
        {Chunky(3, 0), kDnBloatMap},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DnBloatGetType(uint32_t(c.first.size()), c.first.data()), c.second) << c.first;
        // The map type is 3 for a map and 0 for everything else, the server map included.
        EXPECT_EQ(DnBloatGetMapType(uint32_t(c.first.size()), c.first.data()), c.second == kDnBloatMap ? 3u : 0u);
    }
}

// A model expansion in three steps: appends the input and a step marker each time.
uint32_t s_hookCalls = 0;
// The step number itself is kept in the resume pointer, so nothing is allocated. Null means both
// "start" and "finished", which is why step 0 is never stored as a continuation.
int ModelHook(uint32_t, uint32_t size, const uint8_t* data, Array<uint8_t>* output, void** resume) {
    ++s_hookCalls;
    uintptr_t step = resume ? reinterpret_cast<uintptr_t>(*resume) : 0;
    do {
        // The input is copied in the first step alone; later steps add just their marker. A whole
        // run over "ab" gives "ab012".
        if (step == 0)
            for (uint32_t k = 0; k < size; ++k) output->Add(data[k]);
        output->Add(uint8_t('0' + step));
        ++step;
    } while (!resume && step < 3);
    // After the steps '0' and '1' the pointer holds 1 and 2. After '2' the step is 3 and null
    // tells the caller to stop.
    if (resume) *resume = step < 3 ? reinterpret_cast<void*>(step) : nullptr;
    return 1;
}
int FailingHook(uint32_t, uint32_t, const uint8_t*, Array<uint8_t>*, void** resume) {
    // Cleared on failure too, so a caller that loops while resume is set comes to an end.
    if (resume) *resume = nullptr;
    return 0;
}

// The texture expansion the client's start sets.
int TextureHook(uint32_t, uint32_t size, const uint8_t* data, Array<uint8_t>* output, void** resume) {
    // The state belongs to ImgTtexBloat; the hook just passes its address on under another pointer
    // type.
    return int(ImgTtexBloat(size, data, output, reinterpret_cast<TtexBloatState**>(resume)));
}

class DnBloatTest : public FcFixture {
protected:
    void SetUp() override {
        FcFixture::SetUp();
        s_hookCalls = 0;
        DnBloatSetHook(kDnBloatTexture, &TextureHook);
        DnBloatSetHook(kDnBloatModel, &ModelHook);
        DnBloatRegister();
    }
    void TearDown() override {
        FcFixture::TearDown();
        FcRegisterExpander(nullptr);
        // Covers the map and terrain hooks as well, which SetUp does not set but single tests do,
        // so they do not reach the next test.
        for (uint32_t t : {kDnBloatTexture, kDnBloatMap, kDnBloatModel, kDnBloatModelB, kDnBloatTerrainTexture}) DnBloatSetHook(t, nullptr);
    }
};

TEST_F(DnBloatTest, ResumableExpansionRunsInSteps) {
    const std::string in = Chunky(2);
    Array<uint8_t> out;
    void* resume = nullptr;
    // Starts at the opposite of the expected value, so the check below proves that the call wrote
    // it.
    int failed = 1;
    DnBloatFile(7, uint32_t(in.size()), in.data(), &failed, &out, &resume);
    EXPECT_NE(resume, nullptr);
    EXPECT_EQ(failed, 0);
    while (resume) DnBloatFile(7, uint32_t(in.size()), in.data(), &failed, &out, &resume);
    // One call above and two from the loop, one for each step.
    EXPECT_EQ(s_hookCalls, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Count()), in + "012");
    // All at once without a resume state.
    Array<uint8_t> once;
    // Without a resume pointer the hook runs its three steps in a single call and must produce the
    // same bytes.
    DnBloatFile(7, uint32_t(in.size()), in.data(), &failed, &once, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(once.Data()), once.Count()), in + "012");
}

TEST_F(DnBloatTest, RefusedAndFailedFilesAreReportedNotAsserted) {
    DnBloatSetHook(kDnBloatMap, &FailingHook);
    DnBloatSetHook(kDnBloatTerrainTexture, &FailingHook);
    const std::pair<std::string, int> cases[] = {
        {Chunky(1), 1}, {Chunky(4), 1}, {Chunky(6), 1}, {Chunky(7), 1}, // never for the client
        {Chunky(3), 1},                                                 // a map that does not check out
        {"TTTX....", 0},                                                // terrain: counted as success
        {Chunky(8), 0}, {"plain", 0}, {"TT", 0},
    };
    for (const auto& c : cases) {
        Array<uint8_t> out;
        void* resume = nullptr;
        // Neither 0 nor 1, so a call that leaves the result unset cannot pass for a success or a
        // failure.
        int failed = -1;
        DnBloatFile(9, uint32_t(c.first.size()), c.first.data(), &failed, &out, &resume);
        EXPECT_EQ(failed, c.second) << c.first;
        EXPECT_EQ(resume, nullptr);
    }
    // The four chunk types refused outright, 1, 4, 6 and 7, account for one log line each.
    EXPECT_GE(Logged("never served"), 4u);
}

TEST_F(DnBloatTest, TheFileClientStoresTheExpandedFileAndRefusesAServerMap) {
    FilePeer peer(1);
    Fill(peer);
    const std::string model = Chunky(2, 3000);
    peer.AddStored(kVB, model);
    const std::string serverMap = Chunky(1, 2000);
    peer.AddStored(kVC, serverMap);
    Serve(peer);
    Start();
    ASSERT_TRUE(Done(FcRequestFiles(&kB, 1, 1)));
    // The peer serves 4 + 1 + 3000 = 3005 bytes and the client stores 3008: the three step markers
    // show that the hook ran to its end before storing.
    EXPECT_EQ(Stored(kB), model + "012");
    // A server map is refused each time it arrives: never stored, the request stays open.
    const uint32_t id = FcRequestFiles(&kC, 1, 1);
    // Waits for the log line and not for the request, which does not finish when its file is
    // refused.
    ASSERT_TRUE(Until([&] { return Logged("never served") >= 1; }));
    EXPECT_TRUE(Stored(kC).empty());
    EXPECT_LT(FcGetRequestStatus(id), kFcStateDone);
    // Ends the request that is still open, so it is not left running when the fixture comes down.
    FcCancelRequest(id);
}

TEST_F(DnBloatTest, DamagedDownloadsExpandAlikeInStepsOrWholeAndEndEitherWay) {
    // Textures and chunk files with damaged bytes: the expansion fails or succeeds, never
    // asserts, leaves no continuation behind when it ends, comes to an end in steps, and gives
    // the same result and bytes in steps as in one call.
    std::vector<uint8_t> level(1024);
    HvFuzz fuzz(0x444E424C);
    for (uint8_t& b : level) b = uint8_t(fuzz.Next());
    const uint8_t* levels[1] = {level.data()};
    ImgBytes texture;
    // DXT5 takes 16 bytes for a block of 4 x 4 pixels, so 32 x 32 pixels need 8 * 8 * 16 = 1024
    // bytes, just what the level holds.
    ASSERT_EQ(ImgTtexEncode(levels, ImgFormat::Dxt5, {32, 32}, 1, kImgTtexMagic, &texture), 1u);
    const std::string chunky = Chunky(2, 40);
    const std::vector<uint8_t> samples[] = {std::vector<uint8_t>(texture.Data(), texture.Data() + texture.Count()),
                                            std::vector<uint8_t>(chunky.begin(), chunky.end())};
    for (uint32_t i = 0; i < HvFuzz::Iterations(600); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        // Even rounds damage the texture and odd ones the chunk file, so both expansions get half
        // of the rounds.
        const std::vector<uint8_t> file = fuzz.Mutate(samples[i % 2]);
        const uint32_t size = uint32_t(file.size());
        Array<uint8_t> whole;
        int wholeFailed = -1;
        DnBloatFile(11, size, file.data(), &wholeFailed, &whole, nullptr);
        ASSERT_TRUE(wholeFailed == 0 || wholeFailed == 1);
        Array<uint8_t> stepped;
        void* resume = nullptr;
        int steppedFailed = -1;
        uint32_t steps = 0;
        do {
            DnBloatFile(11, size, file.data(), &steppedFailed, &stepped, &resume);
            // The bound turns an expansion that keeps handing back a continuation into a failed
            // test instead of a hang.
            ASSERT_LT(++steps, 100000u) << "the expansion never ends";
        } while (resume && !steppedFailed);
        EXPECT_EQ(resume, nullptr);
        ASSERT_EQ(steppedFailed, wholeFailed);
        // Bytes are compared after a success alone; after a failure the two ways need only agree
        // on the result, not on the partial output.
        if (!wholeFailed) {
            EXPECT_EQ(std::string(stepped.Data(), stepped.Data() + stepped.Count()),
                      std::string(whole.Data(), whole.Data() + whole.Count()));
        }
    }
}

} // namespace
