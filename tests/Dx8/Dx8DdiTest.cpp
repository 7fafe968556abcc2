// The Direct3D 8 entry: the walk over a block, codes without a command, the owner thread, the
// capability and display-mode queries made before any device exists, and the library path.
#include "Engine/Dx8/DxTest.h"
#include "tests/Dx8/Dx8TestSupport.h"

#include "Os/OsWin.h"
#include "tests/support/HvChild.h"

#include <cwchar>
#include <cwctype>
#include <string>
#include <thread>

namespace {

class Dx8Ddi : public testing::Test {
protected:
    void TearDown() override {
        Dx9QueryCaps(0, nullptr, nullptr); // unbinds
        EXPECT_EQ(DxDdiSlotCount(), 0u);
        EXPECT_EQ(DxDdiOwnerThread(), 0u);
    }
    Dx8UseEntry entry;
};

TEST_F(Dx8Ddi, EmptyBlockDoesNothing) { EXPECT_EQ(DxDdiExecute(0, 0, nullptr), GrDdiOk); }

// A size word that cannot be walked stops the block before the record runs and fails it; the
// records before it have run.
TEST_F(Dx8Ddi, MalformedSizesStopTheWalk) {
    struct Case {
        uint32_t sizeWord;
        uint32_t bytes;
    };
    for (Case c : {Case{0, 8}, Case{4, 8}, Case{7, 8}, Case{16, 8}, Case{12, 12} /* clear needs 16 */}) {
        SCOPED_TRACE(c.sizeWord);
        uint32_t caps = 0;
        Dx9Block b;
        b.Add<GrDdiQueryCapsRecord>(GrDdiCmdQueryCaps).caps = &caps;
        b.Raw(0, c.bytes, c.sizeWord);
        EXPECT_EQ(b.Run(0), GrDdiNotHandled);
        EXPECT_NE(caps, 0u); // the first record ran
    }
    // Stray bytes after a good record.
    uint8_t block[12] = {8, 0, 0, 0, 27, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(DxDdiExecute(0, sizeof block, block), GrDdiNotHandled);
    // A draw batch whose size stays below its own header (one that reaches past the block ends
    // the process, see Dx8DdiContract).
    for (uint32_t size : {8u, 0u}) {
        Dx9Block batch;
        batch.Add<GrDdiDrawBatchRecord>(GrDdiCmdDrawBatch).batchSize = size;
        EXPECT_EQ(batch.Run(0), GrDdiNotHandled) << size;
    }
}

TEST_F(Dx8Ddi, CapabilityQueryBeforeAnyDevice) {
    uint32_t caps = 0, memory = 0xDEAD;
    wchar_t name[64] = L"x";
    ASSERT_EQ(Dx9QueryCaps(0, &caps, &memory, name, 64), GrDdiOk);
    EXPECT_TRUE(caps & 0x200) << std::hex << caps; // always set on this back end
    EXPECT_TRUE(caps & 0x40);                     // HAL
    EXPECT_FALSE(caps & 0x10000);                 // no pixel-shader 1.4 test here
    EXPECT_FALSE(caps & 0x20000);
    EXPECT_NE(name[0], L'\0');
    EXPECT_EQ(DxDdiSlotCount(), 0u);
    EXPECT_EQ(DxDdiOwnerThread(), 0u);
    EXPECT_EQ(Dx9QueryCaps(0, nullptr, nullptr, name, 0), GrDdiOk);
    EXPECT_EQ(Dx9QueryCaps(1000, &caps, nullptr), GrDdiNoDevice);
}

TEST_F(Dx8Ddi, AnotherThreadMayCallOnceUnbound) {
    uint32_t caps = 0;
    ASSERT_EQ(Dx9QueryCaps(0, &caps, nullptr), GrDdiOk);
    uint32_t answer = 99, caps2 = 0;
    std::thread t([&] { answer = DxDdiExecute(0, 0, nullptr) == 0 ? Dx9QueryCaps(0, &caps2, nullptr) : 98; });
    t.join();
    EXPECT_EQ(answer, GrDdiOk);
    EXPECT_EQ(caps2, caps);
}

// Modes of every format are listed: 16-bit ones with colour bits 16, 32-bit ones with 24.
TEST_F(Dx8Ddi, DisplayModesOfEveryFormat) {
    Dx8Data().Clear();
    Dx8Data().modes = {D3DDISPLAYMODE{640, 480, 60, D3DFMT_R5G6B5}, D3DDISPLAYMODE{800, 600, 75, D3DFMT_X8R8G8B8},
                       D3DDISPLAYMODE{1024, 768, 0, D3DFMT_X1R5G5B5}, D3DDISPLAYMODE{1280, 1024, 85, D3DFMT_R8G8B8}};
    Dx8WrapInstall(true);
    struct Expect {
        uint32_t w, h, depth, refresh;
    };
    const Expect expected[] = {{640, 480, 16, 60}, {800, 600, 24, 75}, {1024, 768, 16, 0}, {1280, 1024, 24, 85}};
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        uint32_t w = 0, h = 0, depth = 0, refresh = 99;
        GrDdiDisplayModeRecord r{};
        r.h = {sizeof r, GrDdiCmdDisplayMode};
        r.mode = i;
        r.width = &w;
        r.height = &h;
        r.depth = &depth;
        r.refresh = &refresh;
        ASSERT_EQ(DxDdiExecute(0, sizeof r, &r), GrDdiOk);
        EXPECT_EQ(w, expected[i].w);
        EXPECT_EQ(h, expected[i].h);
        EXPECT_EQ(depth, expected[i].depth);
        EXPECT_EQ(refresh, expected[i].refresh);
        // The display-mode query never unbinds the thread.
        EXPECT_EQ(DxDdiOwnerThread(), GetCurrentThreadId());
    }
    uint32_t w, h, depth, refresh;
    GrDdiDisplayModeRecord r{};
    r.h = {sizeof r, GrDdiCmdDisplayMode};
    r.width = &w;
    r.height = &h;
    r.depth = &depth;
    r.refresh = &refresh;
    r.mode = 4;
    EXPECT_EQ(DxDdiExecute(0, sizeof r, &r), 6u);
    r.mode = 0;
    r.adapter = 50;
    EXPECT_EQ(DxDdiExecute(0, sizeof r, &r), GrDdiNoDevice);
    Dx9QueryCaps(0, nullptr, nullptr);
    Dx8WrapInstall(false);
    Dx8Data().Clear();
}

// "d3d8.dll" comes from the system folder by its full path, never by its bare name.
TEST_F(Dx8Ddi, LibraryComesFromTheSystemFolder) {
    wchar_t path[MAX_PATH + 32];
    ASSERT_TRUE(DxDdiLibraryPath(path, MAX_PATH + 32));
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::wstring p(path), s(system);
    for (auto& c : p) c = static_cast<wchar_t>(std::towlower(c));
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    EXPECT_EQ(p, s + L"\\d3d8.dll");
    // Loaded through the binding, the module in the process is the system one.
    uint32_t caps = 0;
    ASSERT_EQ(Dx9QueryCaps(0, &caps, nullptr), GrDdiOk);
    HMODULE loaded = GetModuleHandleW(L"d3d8.dll");
    ASSERT_NE(loaded, nullptr);
    wchar_t loadedPath[MAX_PATH] = L"";
    GetModuleFileNameW(loaded, loadedPath, MAX_PATH);
    std::wstring l(loadedPath);
    for (auto& c : l) c = static_cast<wchar_t>(std::towlower(c));
    EXPECT_EQ(l, p);
    // Too small a buffer gives no path rather than a cut one.
    wchar_t tiny[4];
    EXPECT_FALSE(DxDdiLibraryPath(tiny, 4));
}

HV_CHILD_CASE(Dx8DdiCode) {
    Dx9TestUseEntry(&DxDdiExecute);
    auto code = static_cast<uint32_t>(std::wcstoul(HvChildArgs().c_str(), nullptr, 10));
    Dx9Run(0, code);
}

HV_CHILD_CASE(Dx8DdiWrongThread) {
    Dx9TestUseEntry(&DxDdiExecute);
    GrDdiCommand h{8, 29}; // binds this thread (a light without a device)
    DxDdiExecute(0, 8, &h);
    std::thread t([] { DxDdiExecute(0, 0, nullptr); });
    t.join();
}

HV_CHILD_CASE(Dx8DdiBatchPastBlock) {
    Dx9TestUseEntry(&DxDdiExecute);
    Dx9Block batch;
    batch.Add<GrDdiDrawBatchRecord>(GrDdiCmdDrawBatch).batchSize = 64;
    batch.Run(0);
}

HV_CHILD_CASE(Dx8DdiReleaseKind6) {
    Dx9TestUseEntry(&DxDdiExecute);
    Dx9Fake().Set(2, 10, 64);
    Dx9Fake().Set(2, 11, 64);
    Dx9CreateDevice(1);
    GrDdiReleaseObjectRecord r{};
    r.h = {sizeof r, GrDdiCmdReleaseObject};
    r.kind = 6;
    DxDdiExecute(1, sizeof r, &r);
}

// Where the Direct3D 9 entry answers 9, this one ends the process through the assertion report.
TEST(Dx8DdiContract, CodesWithoutCommandAndOtherViolationsEndTheProcess) {
    for (const wchar_t* code : {L"19", L"25", L"31", L"35", L"4000000000"}) {
        SCOPED_TRACE(std::string(code, code + std::wcslen(code)));
        HvChildResult r = HvRunChildArgs("Dx8DdiCode", code);
        EXPECT_TRUE(HvChildAsserted(r, "DxDdi"));
    }
    for (const wchar_t* code : {L"22", L"23", L"24"}) {
        HvChildResult r = HvRunChildArgs("Dx8DdiCode", code);
        EXPECT_TRUE(HvChildAsserted(r, "DxDdi"));
        EXPECT_NE(r.output.find("Encountered draw command outside of draw batch"), std::string::npos) << r.output;
    }
    EXPECT_TRUE(HvChildAsserted(HvRunChild("Dx8DdiWrongThread"), "DxDdi", 140));
    EXPECT_TRUE(HvChildAsserted(HvRunChild("Dx8DdiReleaseKind6"), "DxDdi", 540));
    EXPECT_TRUE(HvChildAsserted(HvRunChild("Dx8DdiBatchPastBlock"), "DxDdi", 160));
}

} // namespace
