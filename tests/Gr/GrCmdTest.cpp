// The command stream: record layouts, buffer order and redirection during a flush, the flush
// result, the back-end table, and the stub's recording mode.
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTest.h"
#include "tests/Gr/GrTestSupport.h"

namespace {

// Appends a record of 12 bytes: the 8-byte header and one argument. The argument carries the code
// in its low half, so a mixed-up record shows in the words as well. Code 101, which is 0x65, gives
// 0xC0DE0065.
uint32_t AppendBare(uint32_t deviceId, uint32_t buffer, uint32_t code) {
    auto* h = static_cast<GrDdiCommand*>(GrDeviceAppendCommand(deviceId, buffer, sizeof(GrDdiCommand) + 4));
    h->code = code;
    reinterpret_cast<uint32_t*>(h + 1)[0] = 0xC0DE0000u | code;
    return code;
}

// A texture the device only names (a copy holds no reference).
class FakeTextureForCopy : public CRefObject {};

} // namespace

TEST_F(GrDeviceTest, FlushOfThreeEmptyBuffersSucceedsAndCallsNothing) {
    EXPECT_EQ(GrDeviceFlush(device), 1u);
    // An empty buffer is skipped, not handed over as a block of zero bytes.
    EXPECT_EQ(DxStubBlockCount(), 0u);
}

TEST_F(GrDeviceTest, BuffersGoOutInOrderZeroOneTwo) {
    uint32_t id = GrDeviceGetId(device);
    // Appended out of order on purpose: the buffer number decides the order of execution, not the
    // time of the call.
    AppendBare(id, 2, 102);
    AppendBare(id, 0, 100);
    AppendBare(id, 1, 101);
    EXPECT_EQ(GrDeviceFlush(device), 1u);
    ASSERT_EQ(DxStubBlockCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(DxStubGetBlock(i).slot, id);
        EXPECT_EQ(DxStubGetBlock(i).bytes, 12u);
    }
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{100, 101, 102}));
    EXPECT_EQ(GrTestWords(101), (std::vector<uint32_t>{0xC0DE0065u}));
    // The flush has to leave the buffers empty, or the next one would send the same records again.
    for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(GrDeviceGetBufferBytes(device, b), 0u);
}

TEST_F(GrDeviceTest, RecordsAppendedDuringHandoverGoToTheNextBuffer) {
    uint32_t id = GrDeviceGetId(device);
    // While buffer 0 is handed over, a record for buffer 0 lands in buffer 1 (same flush); while
    // buffer 2 is handed over, a record for buffer 2 lands in buffer 0 (next flush).
    DxStubOnCode(100, [id](DxStubCall& call) {
        EXPECT_EQ(GrDeviceGetFlushState(HGrDevice::None), 0u);
        EXPECT_EQ(call.slot, id);
        // Buffer 1 holds nothing else, so this record is the sole reason for the third block
        // counted below.
        AppendBare(id, 0, 110);
    });
    DxStubOnCode(102, [id](DxStubCall&) { AppendBare(id, 2, 120); });
    AppendBare(id, 0, 100);
    AppendBare(id, 2, 102);
    EXPECT_EQ(GrDeviceFlush(device), 1u);
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{100, 110, 102}));
    EXPECT_EQ(DxStubBlockCount(), 3u);
    EXPECT_EQ(GrDeviceGetFlushState(device), 3u);
    // The 12 bytes are the redirected record 120, waiting in buffer 0 for the next flush.
    EXPECT_EQ(GrDeviceGetBufferBytes(device, 0), 12u);
    DxStubLogClear();
    EXPECT_EQ(GrDeviceFlush(device), 1u);
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{120}));
}

// A refusal in any one buffer makes the whole flush return 0, whichever error code was answered.
TEST_F(GrDeviceTest, FlushFailsWhenAnyBufferIsRefused) {
    uint32_t id = GrDeviceGetId(device);
    struct Case {
        uint32_t refused; // buffer whose record is refused, 3 = none
        uint32_t answer;
        uint32_t expected;
    };
    for (Case c : {Case{0, GrDdiDeviceLost, 0}, Case{1, GrDdiFailure, 0}, Case{2, GrDdiInternal, 0},
                   Case{3, GrDdiOk, 1}}) {
        for (uint32_t b = 0; b < 3; ++b) AppendBare(id, b, 100 + b);
        // The scripted answer has to be used up within its round. If it stayed in force, the last
        // round, which expects success, would fail.
        if (c.refused < 3) DxStubScriptAnswer(100 + c.refused, c.answer);
        EXPECT_EQ(GrDeviceFlush(device), c.expected) << "refused buffer " << c.refused;
        // The log grows over the rounds, so a multiple of three means that the remaining buffers
        // still go out after an earlier one was refused.
        EXPECT_EQ(DxStubCountCode(DxStubAnyCode) % 3, 0u);
    }
}

TEST_F(GrDeviceTest, RecordLayoutsMatchTheirFixedBytes) {
    // Golden words worked out by hand for the device operations' records.
    const Color32 red = 0xFFFF0000u;
    const Rect view = {0.0f, 0.25f, 0.5f, 1.0f};
    const float plane[4] = {1.0f, 0.0f, 0.0f, -2.0f};
    GrDeviceClear(device, GrClearTarget | GrClearDepth, &red);
    GrDeviceSetHaze(device, &red, 10.0f, 20.0f);
    GrDeviceSetHazeHeight(device, 1.5f, -3.0f);
    GrDeviceSetViewport(device, &view);
    GrDeviceSetClipPlanes(device, 0, nullptr);
    GrDeviceSetClipPlanes(device, 1, plane);
    // Hands the buffered records to the back end without an explicit flush and adds no record of
    // its own, so seven calls leave six records.
    GrDeviceEndScene(device);
    struct Expect {
        uint32_t code, size;
        std::vector<uint32_t> words;
    };
    // Sizes include the 8-byte header: the haze record has four words, so 8 + 4 * 4 = 24. Clip
    // planes vary in length: 16 bytes without a plane and 16 more for one.
    const std::vector<Expect> expected = {
        {0, 16, {3, 0xFFFF0000u}},
        {9, 24, {0xFFFF0000u, GrTestBits(10.0f), GrTestBits(20.0f), 1}},
        {10, 20, {GrTestBits(1.5f), GrTestBits(-3.0f), 1}},
        {20, 28, {0, GrTestBits(0.25f), GrTestBits(0.5f), GrTestBits(1.0f), 1}},
        {1, 16, {1, 0}},
        {1, 32, {1, 1, GrTestBits(1.0f), 0, 0, GrTestBits(-2.0f)}},
    };
    ASSERT_EQ(DxStubRecordCount(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        DxStubRecord r = DxStubGetRecord(i);
        EXPECT_EQ(r.code, expected[i].code) << i;
        EXPECT_EQ(r.size, expected[i].size) << i;
        EXPECT_EQ(std::vector<uint32_t>(r.words, r.words + r.wordCount), expected[i].words) << i;
    }
}

TEST_F(GrDeviceTest, CreateRecordHandsOverTheCallbackTable) {
    HGrDevice second = GrDeviceCreate(GrBackEndStub, 7, HGrDevice::None);
    ASSERT_NE(second, HGrDevice::None);
    uint32_t id = GrDeviceGetId(second);
    int32_t at = DxStubFindRecord(GrDdiCmdCreateDevice);
    ASSERT_GE(at, 0);
    DxStubRecord r = DxStubGetRecord(static_cast<uint32_t>(at));
    EXPECT_EQ(r.slot, id);
    EXPECT_EQ(r.size, sizeof(GrDdiCreateDeviceRecord));
    EXPECT_EQ(DxStubWord(r, 0), 7u);
    // The pointer follows the header and one 32-bit word without padding, 8 + 4 = 12, so it need
    // not be aligned for its type.
    EXPECT_EQ(DxStubRecordPointer(r, 12), &GrDdiCallbackTable());
    const GrDdiCallbacks* cb = DxStubCallbacks(id);
    ASSERT_NE(cb, nullptr);
    EXPECT_STREQ(cb->DdiDeviceGetTitle(id), "Untitled");
    uint32_t set = 9;
    EXPECT_EQ(cb->DdiDeviceGetSettings(id, &set), 0u);
    uint32_t constant = cb->GrMaterialConstantRegister("cmdTestConstant", 1);
    EXPECT_STREQ(cb->DdiConstantGetName(constant), "cmdTestConstant");
    GrTestClose(second);
    // Closing sends the destroy record as the very last one, after anything else the device still
    // had to say.
    EXPECT_EQ(GrTestCodes().back(), static_cast<uint32_t>(GrDdiCmdDestroyDevice));
}

TEST_F(GrDeviceTest, WantedTexturesGoOncePerFlushInBufferOneAfterTheFirstWish) {
    uint32_t id = GrDeviceGetId(device);
    EXPECT_EQ(GrDeviceFlush(device), 1u);
    // Until a texture has been wanted for the first time, a flush adds no record.
    EXPECT_EQ(DxStubCountCode(GrDdiCmdWantedTextures), 0u);
    const uint32_t ids[3] = {1, 33, GrIdNone};
    GrDeviceMarkWanted(id, 3, ids, 0x7, 0.0f);
    AppendBare(id, 2, 102);
    GrDeviceFlush(device);
    // Here 33 is the command's code and only by chance also one of the texture ids. It precedes
    // 102 because buffer 1 goes out before buffer 2.
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{33, 102}));
    // The first word counts the 32-bit words of a bit set indexed by texture id. Id 1 sets bit 1
    // of word 0, and id 33 sets bit 33 - 32 = 1 of word 1. GrIdNone sets nothing.
    EXPECT_EQ(GrTestWords(33), (std::vector<uint32_t>{2, 0x2, 0x2}));
    DxStubLogClear();
    GrDeviceFlush(device);
    // The set is cleared by the flush but keeps its length, and the record still goes out empty,
    // so the back end learns that nothing is wanted any more.
    EXPECT_EQ(GrTestWords(33), (std::vector<uint32_t>{2, 0, 0}));
    EXPECT_EQ(DxStubCountCode(DxStubAnyCode), 1u);
}

TEST(GrDdi, TypeWithoutEntryAnswersNoDevice) {
    // The back-end table is shared by the whole process, so the entry is put back at the end.
    // Otherwise later tests would find no back end for this type.
    GrDdiExecuteProc saved = GrDdiGetBackEnd(GrBackEndDx9);
    GrDdiSetBackEnd(GrBackEndDx9, nullptr);
    GrDdiCommand rec = {8, GrDdiCmdReset};
    EXPECT_EQ(GrDdiExecute(GrBackEndDx9, 1, 8, &rec), static_cast<uint32_t>(GrDdiNoDevice));
    // Both outputs start with other values, to show that a failed query clears them.
    uint32_t caps = 5;
    wchar_t name[4] = {L'x', 0, 0, 0};
    EXPECT_EQ(GrDeviceQueryCaps(GrBackEndDx9, 0, 4, name, &caps, nullptr), 0u);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(name[0], 0);
    GrDdiSetBackEnd(GrBackEndDx9, saved);
}

TEST(DxStub, AnswersFailureOutsideRecording) {
    // Ends any recording an earlier test may have left running, since the answer depends on that
    // state.
    DxStubRecordEnd();
    GrDdiCommand rec = {8, GrDdiCmdReset};
    EXPECT_EQ(DdiStubExecute(1, 8, &rec), static_cast<uint32_t>(GrDdiFailure));
}

TEST(DxStub, RefusesBlocksWhoseRecordsDoNotTileThem) {
    struct Case {
        std::vector<uint32_t> block;
        // Records accepted before the walker stops. Only the last case has two, which the loop
        // uses to recognise the block that has to be accepted.
        uint32_t goodRecords;
    };
    const std::vector<Case> cases = {
        {{8, 13, 6}, 1},              // 4 bytes left over
        {{4, 13}, 0},                 // size below the header
        {{10, 13, 0}, 0},             // size not a multiple of 4
        {{8, 13, 16, 28, 0}, 1},      // size past the end
        {{12, 14, 1, 8, 5}, 2},       // tiles exactly: accepted
    };
    for (const Case& c : cases) {
        DxStubRecordBegin();
        uint32_t bytes = static_cast<uint32_t>(4 * c.block.size());
        uint32_t answer = DdiStubExecute(3, bytes, c.block.data());
        bool tiles = c.goodRecords == 2;
        EXPECT_EQ(answer, tiles ? 0u : static_cast<uint32_t>(GrDdiInternal));
        EXPECT_EQ(DxStubCountCode(DxStubMalformed), tiles ? 0u : 1u);
        // The malformed rest is logged as a record of its own, hence one more in the refused
        // cases.
        EXPECT_EQ(DxStubRecordCount(), c.goodRecords + (tiles ? 0 : 1));
        EXPECT_EQ(DxStubGetBlock(0).answer, answer);
        DxStubRecordEnd();
    }
}

TEST(DxStub, ScriptAnswersByCodeInOrderAndDefaultsToZero) {
    DxStubRecordBegin();
    // The third argument is how often an answer is given, and 0 means without limit. Code 14
    // therefore gets 2, 2 and 9, and only then the answer meant for any code, 6.
    DxStubScriptAnswer(14, 2, 2);
    DxStubScriptAnswer(14, 9, 1);
    DxStubScriptAnswer(DxStubAnyCode, 6, 0);
    const uint32_t rec14[3] = {12, 14, 1};
    const uint32_t rec15[3] = {12, 15, 0};
    std::vector<uint32_t> answers;
    for (int i = 0; i < 4; ++i) answers.push_back(DdiStubExecute(1, 12, rec14));
    answers.push_back(DdiStubExecute(1, 12, rec15));
    EXPECT_EQ(answers, (std::vector<uint32_t>{2, 2, 9, 6, 6}));
    DxStubRecordEnd();
    // Starting a new recording discards the script, so the answer 6 is gone and the default 0
    // returns.
    DxStubRecordBegin();
    EXPECT_EQ(DdiStubExecute(1, 12, rec15), 0u);
    DxStubRecordEnd();
}

TEST_F(GrDeviceTest, ServiceRecordsCarryTheirArguments) {
    // Static because the hook takes a lambda without captures, which can reach only objects of
    // static storage.
    static FakeTextureForCopy texture;
    GrHooksGet().textureFromHandle = [](HGrTexture, uint32_t* id) -> CRefObject* {
        *id = 17;
        return &texture;
    };
    GrDeviceRemoveCaps(device, 0xC08000);
    EXPECT_EQ(GrDeviceInputMethod(device, 4, 2, 9), 1u);
    EXPECT_EQ(GrDeviceCopyBackBuffer(device, static_cast<HGrTexture>(1)), 1u);
    // The refusal shows at once in the return value of the next call, so this record is executed
    // directly and does not wait for a flush.
    DxStubScriptAnswer(GrDdiCmdCopyBackBuffer, GrDdiFailure);
    EXPECT_EQ(GrDeviceCopyBackBuffer(device, static_cast<HGrTexture>(1)), 0u);
    uint32_t w, h, d, r;
    DxStubOnCode(GrDdiCmdDisplayMode, [](DxStubCall& call) {
        // The record carries pointers to the caller's variables and the back end answers by
        // writing through them: mode 2 gives a width of 800 + 2.
        const auto* rec = reinterpret_cast<const GrDdiDisplayModeRecord*>(call.record);
        *rec->width = 800 + rec->mode;
        *rec->refresh = 60;
    });
    EXPECT_EQ(GrDeviceEnumModes(GrBackEndStub, 1, 2, &w, &h, &d, &r), 1u);
    EXPECT_EQ(w, 802u);
    EXPECT_EQ(r, 60u);
    EXPECT_EQ(GrTestCodes(), (std::vector<uint32_t>{6, 11, 3, 3, 27}));
    EXPECT_EQ(GrTestWords(GrDdiCmdRemoveCaps), (std::vector<uint32_t>{0xC08000}));
    EXPECT_EQ(GrTestWords(GrDdiCmdInputMethod), (std::vector<uint32_t>{4, 2, 9}));
    EXPECT_EQ(GrTestWords(GrDdiCmdCopyBackBuffer), (std::vector<uint32_t>{17}));
    DxStubRecord modes = DxStubGetRecord(4);
    EXPECT_EQ(modes.slot, 0u); // direct queries name no device
    EXPECT_EQ(modes.size, sizeof(GrDdiDisplayModeRecord));
    EXPECT_EQ(DxStubWord(modes, 0), 1u);
    EXPECT_EQ(DxStubWord(modes, 1), 2u);
    // The result pointers follow the header and two words, 8 + 8 = 16. The refresh pointer is the
    // fourth, and stepping by the pointer size keeps the check valid on 32-bit and 64-bit builds.
    EXPECT_EQ(DxStubRecordPointer(modes, 16), &w);
    EXPECT_EQ(DxStubRecordPointer(modes, 16 + 3 * sizeof(void*)), &r);
}

TEST(DxStub, RandomBlocksAreLoggedOrRefusedNeverOverrun) {
    // Blocks of random words, with sizes that are mostly plausible: the walker must stay
    // inside every block and account for each byte it accepted.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return seed >> 8;
    };
    DxStubRecordBegin();
    for (int round = 0; round < 3000; ++round) {
        uint32_t words = next() % 24;
        // The extra word also keeps the vector from being empty when the block has no words. Read
        // as a size, it would be odd and so refused.
        std::vector<uint32_t> block(words + 1, 0xA5A5A5A5u); // one guard word past the end
        // About three words in four are multiples of 4 from 0 to 32, so many records are accepted
        // before the walker meets a bad size.
        for (uint32_t i = 0; i < words; ++i) block[i] = next() % 4 ? (next() % 9) * 4 : next();
        DxStubLogClear();
        uint32_t answer = DdiStubExecute(0xFFFF, 4 * words, block.data());
        ASSERT_TRUE(answer == GrDdiOk || answer == GrDdiInternal);
        uint32_t covered = 0;
        for (uint32_t i = 0; i < DxStubRecordCount(); ++i) {
            DxStubRecord r = DxStubGetRecord(i);
            // The malformed rest was refused, so its bytes do not count as covered.
            if (r.code == DxStubMalformed) continue;
            covered += r.size;
            EXPECT_EQ(r.wordCount * 4 + 8, r.size);
        }
        EXPECT_LE(covered, 4 * words);
        // A block is accepted exactly when its records fill it to the last byte. An empty block
        // meets this with 0 = 0.
        EXPECT_EQ(answer == GrDdiOk, covered == 4 * words);
    }
    DxStubRecordEnd();
}
