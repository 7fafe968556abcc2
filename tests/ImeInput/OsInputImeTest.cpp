// The input queue's side of the input methods: every message goes through the filter before
// it is queued, the pump takes messages through the input-method layer and leaves alone
// what it keeps, and the event conversion refuses data blocks that do not match their
// headers.
#include "tests/ImeInput/ImeTestSupport.h"
#include "ImeInput/ImeTest.h"
#include "Os/OsTest.h"
#include "Ctf/CtfTest.h"

#include <msctf.h>

using namespace imetest;

namespace {

struct HookLog {
    std::vector<uint32_t> filtered;
    std::vector<uint32_t> focus;
    int peeks = 0;
    uint32_t keep = 0;
    int getResult = 1;
    UINT nextMessage = WM_USER + 5;
    HWND window = nullptr;
};
HookLog s_log;
int s_dispatched = 0;

int Filter(OsMessageRecord* m) {
    s_log.filtered.push_back(m->message);
    if (m->message != WM_USER + 1) return 0;
    m->wparam = 77;
    return 1;
}
void Focus(uint32_t gained) {
    s_log.focus.push_back(gained);
}
int Peek(void*) {
    ++s_log.peeks;
    return 1;
}
int Get(void* msg, uint32_t* noDispatch) {
    MSG* m = static_cast<MSG*>(msg);
    *m = MSG{};
    m->hwnd = s_log.window;
    m->message = s_log.nextMessage;
    *noDispatch = s_log.keep;
    return s_log.getResult;
}

LRESULT CALLBACK CountingProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 5) ++s_dispatched;
    return DefWindowProcW(w, msg, wp, lp);
}

class OsInputIme : public ::testing::Test {
protected:
    void SetUp() override {
        s_log = HookLog{};
        s_dispatched = 0;
        OsInputImeHooks h{};
        h.filter = &Filter;
        h.focus = &Focus;
        h.peek = &Peek;
        h.get = &Get;
        OsInputSetImeHooks(&h);
    }
    void TearDown() override {
        OsInputSetImeHooks(nullptr);
        ImeTest::Drain();
    }
};

} // namespace

TEST_F(OsInputIme, EveryMessageMeetsTheFilterBeforeItIsQueued) {
    EXPECT_EQ(OsInputPostMessage(nullptr, WM_CHAR, 'a', 1), 0);
    EXPECT_EQ(OsInputPostMessage(nullptr, WM_USER + 1, 5, 0), 1);
    EXPECT_EQ(OsInputPostMessage(nullptr, WM_SETFOCUS, 0, 0), 0);
    EXPECT_EQ(OsInputPostMessage(nullptr, WM_KILLFOCUS, 0, 0), 0);
    EXPECT_EQ(s_log.filtered, (std::vector<uint32_t>{WM_CHAR, WM_USER + 1, WM_SETFOCUS, WM_KILLFOCUS}));
    OsInputRecord r{};
    ASSERT_EQ(OsInputRead(&r), 1);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_TRUE(s_log.focus.empty());
    ASSERT_EQ(OsInputRead(&r), 1); // the focus notices: the layer hears of each first
    EXPECT_EQ(r.kind, 25u);
    EXPECT_EQ(s_log.focus, (std::vector<uint32_t>{1}));
    ASSERT_EQ(OsInputRead(&r), 1);
    EXPECT_EQ(r.kind, 15u);
    EXPECT_EQ(s_log.focus, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(OsInputRead(&r), 0);
}

TEST_F(OsInputIme, PumpLeavesAloneWhatTheInputMethodKeeps) {
    MessageWindow window(L"HvImePumpTest", &CountingProc);
    HWND w = window.Get();
    ASSERT_NE(w, nullptr);
    s_log.window = w;
    OsPumpState state{9};
    EXPECT_EQ(OsInputPumpMessage(&state), 1);
    EXPECT_EQ(state.quit, 0u);
    EXPECT_EQ(s_dispatched, 1);
    s_log.keep = 1;
    EXPECT_EQ(OsInputPumpMessage(&state), 1);
    EXPECT_EQ(s_dispatched, 1);
    EXPECT_EQ(s_log.peeks, 2);
    // The end of the message loop; a fetch that fails ends the pass without a quit.
    s_log.nextMessage = WM_QUIT;
    s_log.getResult = 0;
    EXPECT_EQ(OsInputPumpMessage(&state), 1);
    EXPECT_EQ(state.quit, 1u);
    s_log.nextMessage = WM_USER + 5;
    s_log.getResult = -1;
    EXPECT_EQ(OsInputPumpMessage(&state), 0);
    EXPECT_EQ(state.quit, 0u);
}

namespace {

struct BlockCase {
    const char* name;
    uint32_t kind;
    std::vector<uint32_t> words; // the block's contents
    bool event;
};

} // namespace

TEST_F(OsInputIme, ConversionRefusesBlocksThatDoNotMatchTheirHeader) {
    const BlockCase cases[] = {
        {"candidates within their block", 4, {1, 2, 1, 0, 0, 9, 1, 4, 0x00620061}, true},
        {"candidates claiming more bytes", 5, {1, 2, 1, 0, 0, 9, 1, 400, 0x00620061}, false},
        {"candidates shorter than a header", 4, {1, 2, 1}, false},
        {"reading within its block", 9, {1, 1, 0xFFFFFFFF, 4, 0x61}, true},
        {"reading claiming a wrapped size", 9, {1, 1, 0xFFFFFFFF, 0xFFFFFFF8, 0x61}, false},
        {"composition within its block", 12, {0, 0, 0, 0, 0, 0, 2, 0, 0}, true},
        {"composition whose sizes wrap", 12, {0, 0, 0, 0, 0, 1, 0xFFFFFFF4, 12, 0}, false},
        {"composition text beyond its block", 12, {0, 0, 0, 0, 0, 0, 64, 0, 0}, false},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t size = static_cast<uint32_t>(4 * c.words.size());
        void* block = MemAllocCopy(c.words.data(), size, 0, "test", __LINE__);
        OsInputRecord r{c.kind, 0, 0, 0, 0, OsInputBlockAttach(block)};
        EvtQueue q;
        EvtOsConvert(&r, &q);
        EXPECT_EQ(OsInputBlockCount(), 0u);
        EXPECT_EQ(EvtQueueIsEmpty(&q) == 0, c.event);
    }
    // A token that names no block raises nothing.
    OsInputRecord r{12, 0, 0, 0, 0, 0x00050003};
    EvtQueue q;
    EvtOsConvert(&r, &q);
    EXPECT_TRUE(EvtQueueIsEmpty(&q));
}

// The text store engine on the system's own framework (present under this Wine): the
// layer chooses it for a layout that is not an IMM input method, reports the input-method
// state when an edit takes the focus, and switches to IMM and back with the language.
TEST(ImeTextStore, RunsOnTheSystemFrameworkAndSwitchesWithTheLanguage) {
    ImeTest::Drain();
    imefake::S() = imefake::Script{};
    imefake::S().layout = 0x04090409;
    ImeImmTable table = imefake::Table(true);
    ImeSetImmTable(&table);
    ImeStartForTest(6, 1);
    if (!ImeIsTextStoreMode()) {
        ImeResetForTest();
        ImeSetImmTable(nullptr);
        GTEST_SKIP() << "the framework could not be set up here";
    }
    MessageWindow window(L"HvImeTextStoreTest");
    HWND w = window.Get();
    ASSERT_NE(w, nullptr);
    ImeAttachWindow(w);
    ImeEnable();
    OsInputImeSetText(L"abc", 4);
    OsInputImeSetSelection(1, 1, 2);
    OsInputImeSetCaretRect(0, 0, 2, 10);
    OsInputRecord r{};
    ASSERT_EQ(OsInputRead(&r), 1);
    EXPECT_EQ(r.kind, 8u); // the state of the language with the focus: closed, no input method
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.flags, 0u);
    // The framework pumps the messages while the store is active.
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 9, 0, 0));
    MSG msg{};
    EXPECT_EQ(ImePeekMessage(&msg), 1);
    uint32_t kept = 9;
    EXPECT_EQ(ImeGetMessage(&msg, &kept), 1);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 9));
    EXPECT_EQ(kept, 0u);

    imefake::S().layout = 0xE0010411;
    OsInputPostMessage(w, WM_INPUTLANGCHANGE, 0, 0xE0010411);
    ASSERT_EQ(OsInputRead(&r), 1);
    EXPECT_EQ(ImeIsTextStoreMode(), 0u);
    EXPECT_EQ(r.kind, 8u);
    EXPECT_EQ(r.flags, 4u);
    OsInputPostMessage(w, WM_INPUTLANGCHANGE, 0, 0x04090409);
    // The framework reports from now on: its state record has word 1 set.
    ASSERT_EQ(OsInputRead(&r), 1);
    EXPECT_EQ(ImeIsTextStoreMode(), 1u);
    EXPECT_EQ(r.kind, 8u);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(OsInputRead(&r), 0);

    ImeResetForTest();
    ImeSetImmTable(nullptr);
    ImeTest::Drain();
    EXPECT_EQ(OsInputBlockCount(), 0u);
}

// The layer on the system's own imm32 and framework, as the client starts it: no input
// method is installed here, so nothing may be reported beyond the state of the language,
// and everything is given back at shutdown.
TEST(ImeSystem, StartsAndStopsOnTheSystemsInputMethods) {
    ImeTest::Drain();
    ImeSetImmTable(nullptr);
    MessageWindow window(L"HvImeSystemTest");
    HWND w = window.Get();
    ASSERT_NE(w, nullptr);
    ImeInitialize();
    ImeAttachWindow(w);
    ImeEnable();
    OsInputImeSetText(L"abc", 4);
    OsInputPostMessage(w, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    OsInputPostMessage(w, WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    OsInputRecord r{};
    while (OsInputRead(&r)) {
        EXPECT_TRUE(r.kind == kOsInputImeState || r.kind == kOsInputImeComposition) << r.kind;
        if (r.kind == kOsInputImeComposition) MemFree(OsInputBlockTake(r.extra));
    }
    ImeDisable();
    ImeShutdown();
    ImeTest::Drain();
    EXPECT_EQ(OsInputBlockCount(), 0u);
}

namespace {

// An edit of the framework's own: types text at the selection of the store.
class InsertSession final : public ITfEditSession {
public:
    explicit InsertSession(ITfContext* context) : m_context(context) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_ITfEditSession)) return E_NOINTERFACE;
        *out = static_cast<ITfEditSession*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP DoEditSession(TfEditCookie cookie) override {
        ITfInsertAtSelection* insert = nullptr;
        HRESULT hr = m_context->QueryInterface(IID_ITfInsertAtSelection, reinterpret_cast<void**>(&insert));
        if (FAILED(hr)) return hr;
        ITfRange* range = nullptr;
        hr = insert->InsertTextAtSelection(cookie, 0, L"XY", 2, &range);
        if (range) range->Release();
        insert->Release();
        inserted = hr;
        return hr;
    }
    HRESULT inserted = E_FAIL;

private:
    ITfContext* m_context;
    ULONG m_refs = 1;
};

} // namespace

TEST(ImeTextStore, FrameworkEditsReachTheProgramAsCompositionRecords) {
    ImeTest::Drain();
    imefake::S() = imefake::Script{};
    imefake::S().layout = 0x04090409;
    ImeImmTable table = imefake::Table(true);
    ImeSetImmTable(&table);
    ImeStartForTest(6, 1);
    MessageWindow window(L"HvImeEditTest");
    ImeAttachWindow(window.Get());
    uint32_t clientId = 0;
    auto* context = static_cast<ITfContext*>(TsfContextForTest(&clientId));
    if (!ImeIsTextStoreMode() || !context) {
        ImeResetForTest();
        ImeSetImmTable(nullptr);
        GTEST_SKIP() << "the framework could not be set up here";
    }
    ImeEnable();
    OsInputImeSetText(L"abc", 4);
    OsInputImeSetSelection(1, 1, 2);
    ImeTest::Drain();
    InsertSession session(context);
    HRESULT result = E_FAIL;
    ASSERT_EQ(context->RequestEditSession(clientId, &session, TF_ES_SYNC | TF_ES_READWRITE, &result), S_OK);
    EXPECT_EQ(session.inserted, S_OK);
    OsInputRecord r{};
    bool composition = false;
    while (OsInputRead(&r)) {
        if (r.kind != kOsInputImeComposition) continue;
        void* block = OsInputBlockTake(r.extra);
        ASSERT_NE(block, nullptr);
        OsImeCompositionHeader h;
        std::memcpy(&h, block, sizeof h);
        const wchar_t* text = reinterpret_cast<const wchar_t*>(static_cast<uint8_t*>(block) + sizeof h);
        EXPECT_EQ(std::wstring(text), L"aXYc");
        EXPECT_EQ(h.start, 1u);
        EXPECT_EQ(h.end, 3u);
        EXPECT_EQ(h.textBytes, 10u);
        MemFree(block);
        composition = true;
    }
    EXPECT_TRUE(composition);
    ImeResetForTest();
    ImeSetImmTable(nullptr);
    ImeTest::Drain();
}
