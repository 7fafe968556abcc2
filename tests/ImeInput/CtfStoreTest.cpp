// The text store against a fake framework sink: lock grants and upgrades, selection and
// text access, insertion, attributes, compositions with their attribute runs, paging of
// candidate lists, and the reports that reach the input-method layer as events.
#include "Ctf/CtfTextStore.h"
#include "tests/ImeInput/ImeTestSupport.h"
#include "ImeInput/ImeTest.h"

#include <olectl.h>

#include <functional>

using namespace imetest;

namespace {

// What the framework's side of the store saw.
class FakeSink final : public ITextStoreACPSink {
public:
    std::vector<DWORD> grants;
    std::vector<TsLayoutCode> layoutChanges;
    // Runs inside OnLockGranted, so code placed here calls the store while the lock is held. Left
    // empty, a grant is only recorded.
    std::function<void(DWORD)> onGrant;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITextStoreACPSink)) {
            *out = static_cast<ITextStoreACPSink*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // Only counts. The sinks are a fixture member and a local variable, so Release must not delete
    // at any count.
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP OnTextChange(DWORD, const TS_TEXTCHANGE*) override { return S_OK; }
    STDMETHODIMP OnSelectionChange() override { return S_OK; }
    STDMETHODIMP OnLayoutChange(TsLayoutCode code, TsViewCookie) override {
        layoutChanges.push_back(code);
        return S_OK;
    }
    STDMETHODIMP OnStatusChange(DWORD) override { return S_OK; }
    STDMETHODIMP OnAttrsChange(LONG, LONG, ULONG, const TS_ATTRID*) override { return S_OK; }
    STDMETHODIMP OnLockGranted(DWORD flags) override {
        grants.push_back(flags);
        if (onGrant) onGrant(flags);
        return S_OK;
    }
    STDMETHODIMP OnStartEditTransaction() override { return S_OK; }
    STDMETHODIMP OnEndEditTransaction() override { return S_OK; }

    ULONG refs = 1;
};

// What the store told the program.
struct HostLog {
    std::vector<std::vector<uint32_t>> selections;
    std::vector<std::wstring> texts;
    // One row per report: start, end, caret, composing, interim. Entries with the same index in
    // texts, heads and runs belong to one report.
    std::vector<std::vector<uint32_t>> heads;
    std::vector<std::vector<uint32_t>> runs;
};
// The host functions are plain pointers without a context argument, so the log has to be a global;
// SetUp empties it between tests.
HostLog s_host;
bool s_reporting = true;

void HostComposition(const CtfComposition* c) {
    s_host.texts.push_back(std::wstring(c->text, c->length));
    s_host.heads.push_back({c->start, c->end, c->caret, c->composing, c->interim});
    std::vector<uint32_t> r;
    // Flattens each run to start, end, attribute: the runs 1 to 3 with 1 and 3 to 5 with 6 become
    // 1, 3, 1, 3, 5, 6.
    for (uint32_t i = 0; i < c->runCount; ++i) r.insert(r.end(), {c->runs[i].start, c->runs[i].end, c->runs[i].attribute});
    s_host.runs.push_back(r);
}
void HostCandidates(uint32_t, const CtfCandidates*) {}
void HostNothing() {}
void HostReading(uint32_t, const wchar_t*, uint32_t, int32_t) {}
void HostState(uint32_t, uint32_t) {}
void HostSelection(uint32_t caret, uint32_t start, uint32_t end) {
    s_host.selections.push_back({caret, start, end});
}
// Filled by position, so the order must follow the members of CtfHost. HostNothing fills the two
// entries that take no arguments.
const CtfHost kHost = {&HostComposition, &HostCandidates, &HostNothing, &HostReading, &HostNothing,
                       &HostState, &HostSelection};

bool Reporting() {
    return s_reporting;
}

class CtfStore : public ::testing::Test {
protected:
    void SetUp() override {
        s_host = HostLog{};
        s_reporting = true;
        store = new CtfTextStore(nullptr, &kHost, &Reporting, 77);
        ASSERT_EQ(store->AdviseSink(IID_ITextStoreACPSink, &sink, TS_AS_ALL_SINKS), S_OK);
    }
    void TearDown() override {
        // Detaching comes before the count is checked and before the store is released, so a
        // reference the store failed to give back shows up in the next line.
        EXPECT_EQ(store->UnadviseSink(&sink), S_OK);
        EXPECT_EQ(sink.refs, 1u);
        store->Release();
    }
    // Runs f under a lock of the given kind, as the framework does.
    void Locked(DWORD flags, const std::function<void()>& f) {
        sink.onGrant = [&](DWORD) { f(); };
        HRESULT hr = E_FAIL;
        ASSERT_EQ(store->RequestLock(flags, &hr), S_OK);
        // Must be cleared: the lambda refers to f, which may be gone when the next lock is
        // granted.
        sink.onGrant = nullptr;
    }

    FakeSink sink;
    CtfTextStore* store = nullptr;
};

} // namespace

// Within one read grant three more locks are asked for. The plain write request is put off, the
// synchronous one is refused through hr, and the second read request fails as a call. The one put
// off is granted before the outer RequestLock returns.
TEST_F(CtfStore, ReadWriteRequestDuringAReadLockIsGrantedRightAfter) {
    std::vector<HRESULT> answers;
    sink.onGrant = [&](DWORD flags) {
        // The later write grant runs this same callback; without the check it would ask again and
        // add further answers.
        if (flags != TS_LF_READ) return;
        HRESULT hr = S_OK;
        EXPECT_EQ(store->RequestLock(TS_LF_READWRITE, &hr), S_OK);
        answers.push_back(hr);
        EXPECT_EQ(store->RequestLock(TS_LF_READWRITE | TS_LF_SYNC, &hr), S_OK);
        answers.push_back(hr);
        EXPECT_EQ(store->RequestLock(TS_LF_READ, &hr), E_FAIL);
    };
    HRESULT hr = E_FAIL;
    ASSERT_EQ(store->RequestLock(TS_LF_READ, &hr), S_OK);
    // TS_S_ASYNC and TS_E_SYNCHRONOUS, in the order of the two write requests.
    EXPECT_EQ(answers, (std::vector<HRESULT>{static_cast<HRESULT>(0x00040300), static_cast<HRESULT>(0x80040208)}));
    EXPECT_EQ(sink.grants, (std::vector<DWORD>{TS_LF_READ, TS_LF_READWRITE}));
    EXPECT_FALSE(store->Locked());
    EXPECT_EQ(store->RequestLock(TS_LF_READ, nullptr), E_INVALIDARG);
}

TEST_F(CtfStore, SetSelectionPastTheEndIsClampedAndReported) {
    // The count of 6 takes in the terminator, yet the text ends at 5, as the clamped selection
    // below shows.
    store->ProgramSetText(L"hello", 6);
    TS_SELECTION_ACP sel{2, 99, {TS_AE_END, FALSE}};
    EXPECT_EQ(store->SetSelection(1, &sel), TS_E_NOLOCK);
    Locked(TS_LF_READWRITE, [&] {
        EXPECT_EQ(store->SetSelection(1, &sel), S_OK);
        TS_SELECTION_ACP got{};
        ULONG n = 0;
        EXPECT_EQ(store->GetSelection(TS_DEFAULT_SELECTION, 1, &got, &n), S_OK);
        EXPECT_EQ(n, 1u);
        EXPECT_EQ(got.acpStart, 2);
        EXPECT_EQ(got.acpEnd, 5);
        EXPECT_EQ(got.style.ase, TS_AE_END);
        TS_SELECTION_ACP start{-4, 3, {TS_AE_START, FALSE}};
        EXPECT_EQ(store->SetSelection(1, &start), S_OK);
        EXPECT_EQ(store->SetSelection(2, &start), E_INVALIDARG);
        EXPECT_EQ(store->GetSelection(5, 1, &got, &n), E_INVALIDARG);
    });
    // Each row is caret, start, end. The end 99 became 5, and the caret follows the active end: 5
    // for TS_AE_END, 0 for TS_AE_START. The refused calls added nothing.
    EXPECT_EQ(s_host.selections, (std::vector<std::vector<uint32_t>>{{5, 2, 5}, {0, 0, 3}}));
    TS_SELECTION_ACP got{};
    ULONG n = 0;
    EXPECT_EQ(store->GetSelection(0, 1, &got, &n), TS_E_NOLOCK);
}

TEST_F(CtfStore, GetTextReadsUpToTheEndWithinTheBuffer) {
    store->ProgramSetText(L"abcdef", 6);
    Locked(TS_LF_READ, [&] {
        // An end of -1 means the end of the text. From 1 with room for three characters the result
        // is bcd and next is 4, where a caller would go on. Start 6 is the end and gives empty
        // text; 7 is past it and fails; an end of 99 is held to 6.
        struct Case {
            LONG start, end;
            ULONG size;
            HRESULT hr;
            const wchar_t* text;
            LONG next;
        } cases[] = {
            {0, -1, 64, S_OK, L"abcdef", 6}, {2, 4, 64, S_OK, L"cd", 4},     {1, -1, 3, S_OK, L"bcd", 4},
            {6, -1, 64, S_OK, L"", 6},       {7, -1, 64, TS_E_INVALIDPOS, L"", 0}, {3, 99, 64, S_OK, L"def", 6},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.start);
            wchar_t buf[64] = {};
            TS_RUNINFO run{};
            ULONG got = 0, runs = 0;
            LONG next = 0;
            EXPECT_EQ(store->GetText(c.start, c.end, buf, c.size, &got, &run, 1, &runs, &next), c.hr);
            if (c.hr != S_OK) continue;
            EXPECT_EQ(std::wstring(buf, got), c.text);
            EXPECT_EQ(next, c.next);
            EXPECT_EQ(runs, got ? 1u : 0u);
        }
        LONG end = 0;
        EXPECT_EQ(store->GetEndACP(&end), S_OK);
        EXPECT_EQ(end, 6);
        IDataObject* data = nullptr;
        ASSERT_EQ(store->GetFormattedText(1, -1, &data), S_OK);
        FORMATETC f{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM m{};
        ASSERT_EQ(data->GetData(&f, &m), S_OK);
        // A plain string comparison, so the block must hold its own terminator after bcdef.
        EXPECT_STREQ(static_cast<const wchar_t*>(GlobalLock(m.hGlobal)), L"bcdef");
        GlobalUnlock(m.hGlobal);
        ReleaseStgMedium(&m);
        f.cfFormat = CF_TEXT;
        EXPECT_EQ(data->QueryGetData(&f), DV_E_FORMATETC);
        data->Release();
    });
    wchar_t buf[4];
    ULONG got, runs;
    LONG next;
    EXPECT_EQ(store->GetText(0, -1, buf, 4, &got, nullptr, 0, &runs, &next), TS_E_NOLOCK);
}

TEST_F(CtfStore, InsertionReplacesTheSelectionAndReportsTheLayoutAfterUnlock) {
    store->ProgramSetText(L"abcdef", 6);
    store->ProgramSetSelection(4, 4, 2);
    Locked(TS_LF_READWRITE, [&] {
        LONG s = 0, e = 0;
        TS_TEXTCHANGE change{};
        // Only asks where text would go, so neither text nor a change record is needed and the
        // text stays as it is.
        EXPECT_EQ(store->InsertTextAtSelection(TS_IAS_QUERYONLY, nullptr, 0, &s, &e, nullptr), S_OK);
        EXPECT_EQ(s, 2);
        EXPECT_EQ(e, 4);
        // 3 joins TS_IAS_NOQUERY and TS_IAS_QUERYONLY, which exclude each other.
        EXPECT_EQ(store->InsertTextAtSelection(3, L"x", 1, &s, &e, &change), E_INVALIDARG);
        EXPECT_EQ(store->InsertTextAtSelection(TS_IAS_NOQUERY, nullptr, 2, &s, &e, &change), E_INVALIDARG);
        // The cd at 2 to 4 gives way to XYZ: abXYZef, with the new end at 2 + 3 = 5.
        EXPECT_EQ(store->InsertTextAtSelection(0, L"XYZ", 3, &s, &e, &change), S_OK);
        EXPECT_EQ(s, 2);
        EXPECT_EQ(e, 5);
        EXPECT_EQ(change.acpStart, 2);
        EXPECT_EQ(change.acpOldEnd, 4);
        EXPECT_EQ(change.acpNewEnd, 5);
        EXPECT_TRUE(sink.layoutChanges.empty());
        EXPECT_EQ(store->SetText(0, 0, 100, L"Q", 1, &change), S_OK);
    });
    EXPECT_EQ(std::wstring(store->Text()), L"Q");
    // Two edits under one lock give a single layout report, sent when the lock is gone.
    EXPECT_EQ(sink.layoutChanges, (std::vector<TsLayoutCode>{TS_LC_CHANGE}));
    LONG s, e;
    EXPECT_EQ(store->InsertTextAtSelection(0, L"x", 1, &s, &e, nullptr), TS_E_NOLOCK);
}

TEST_F(CtfStore, RequestedAttributesAreAnsweredOnceWithTheirDefaults) {
    store->ProgramSetText(L"ab", 2);
    const GUID vertical = {0x6BBA8195, 0x046F, 0x4EA9, {0xB3, 0x11, 0x97, 0xFD, 0x66, 0xC4, 0x27, 0x4B}};
    const GUID fixed = {0x372E0716, 0x974F, 0x40AC, {0xA0, 0x88, 0x08, 0xCD, 0xC9, 0x2E, 0xBF, 0xBC}};
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // The unknown id sits between the two known ones. It is left out of the answer, and the others
    // come in the store's order, not in the order asked.
    const TS_ATTRID ids[3] = {vertical, unknown, fixed};
    for (DWORD flags : {0u, 8u}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(store->RequestSupportedAttrs(flags, 3, ids), S_OK);
        TS_ATTRVAL vals[4] = {};
        ULONG n = 0;
        EXPECT_EQ(store->RetrieveRequestedAttrs(4, vals, &n), S_OK);
        ASSERT_EQ(n, 2u);
        EXPECT_TRUE(IsEqualGUID(vals[0].idAttr, fixed));
        EXPECT_EQ(vals[0].varValue.vt, VT_I4);
        EXPECT_EQ(vals[0].varValue.lVal, 77);
        EXPECT_TRUE(IsEqualGUID(vals[1].idAttr, vertical));
        EXPECT_EQ(vals[1].varValue.vt, VT_BOOL);
        EXPECT_EQ(vals[1].varValue.boolVal, VARIANT_FALSE);
        // Reading the answers uses them up: a second call gives none until the next request.
        EXPECT_EQ(store->RetrieveRequestedAttrs(4, vals, &n), S_OK);
        EXPECT_EQ(n, 0u);
    }
    // The text has two characters: position 3 is past it, position 2 at its end is still valid.
    EXPECT_EQ(store->RequestAttrsAtPosition(3, 3, ids, 0), TS_E_INVALIDPOS);
    EXPECT_EQ(store->RequestAttrsAtPosition(2, 3, ids, 0), S_OK);
}

TEST_F(CtfStore, OneSinkAtATimeAndLayoutNeedsAWindow) {
    FakeSink other;
    EXPECT_EQ(store->AdviseSink(IID_ITextStoreACPSink, &sink, 0), S_OK); // the same sink: new mask
    EXPECT_EQ(store->AdviseSink(IID_ITextStoreACPSink, &other, 0), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(store->UnadviseSink(&other), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(other.refs, 1u);
    RECT r;
    BOOL clipped;
    HWND w = reinterpret_cast<HWND>(1);
    // The first argument is the view: 0 is known and only lacks a layout, 1 is refused as an
    // argument.
    EXPECT_EQ(store->GetTextExt(0, 0, 0, &r, &clipped), TS_E_NOLAYOUT);
    EXPECT_EQ(store->GetTextExt(1, 0, 0, &r, &clipped), E_INVALIDARG);
    EXPECT_EQ(store->GetScreenExt(0, &r), TS_E_NOLAYOUT);
    EXPECT_EQ(store->GetWnd(0, &w), S_OK);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(store->GetWnd(1, &w), E_INVALIDARG);
    TS_STATUS st{};
    EXPECT_EQ(store->GetStatus(&st), S_OK);
    EXPECT_EQ(st.dwStaticFlags, 2u);
    LONG a, b;
    store->ProgramSetText(L"abc", 3);
    EXPECT_EQ(store->QueryInsert(1, 3, 1, &a, &b), S_OK);
    EXPECT_EQ(store->QueryInsert(2, 1, 1, &a, &b), E_INVALIDARG);
    EXPECT_EQ(store->QueryInsert(1, 4, 1, &a, &b), E_INVALIDARG);
    BOOL insertable = TRUE;
    EXPECT_EQ(store->QueryInsertEmbedded(nullptr, nullptr, &insertable), S_OK);
    EXPECT_FALSE(insertable);
    CtfTextStore* fresh = new CtfTextStore(nullptr, &kHost, &Reporting, 0);
    HRESULT hr;
    EXPECT_EQ(fresh->RequestLock(TS_LF_READ, &hr), E_UNEXPECTED);
    EXPECT_EQ(fresh->AdviseSink(IID_ITextStoreACP, &other, 0), E_INVALIDARG);
    fresh->Release();
}

TEST_F(CtfStore, CompositionEditReportsMergedAttributeRuns) {
    store->ProgramSetText(L"abcdef", 6);
    store->ProgramSetSelection(5, 5, 5);
    BOOL ok = FALSE;
    store->OnStartComposition(nullptr, &ok);
    EXPECT_TRUE(ok);
    // The last two arguments are start and length: 1 and 4 give the range 1 to 5.
    store->UpdateComposition(0, 0, 1, 4);
    EXPECT_EQ(store->CompositionStart(), 1u);
    EXPECT_EQ(store->CompositionEnd(), 5u);
    // Touching pieces with the same attribute merge: 1 to 2 and 2 to 3 come out as 1 to 3.
    // Attribute 9 of the next piece comes out as 6.
    store->SetAttribute(1, 2, 1);
    store->SetAttribute(2, 3, 1);
    store->SetAttribute(3, 5, 9);
    store->SetAttribute(5, 7, 2); // beyond the composition: not kept
    store->ReportEdit();
    ASSERT_EQ(s_host.texts.size(), 1u);
    EXPECT_EQ(s_host.texts[0], L"abcdef");
    // Start, end and caret are those of the selection at 5, not the composition's range 1 to 5;
    // the 1 says composing.
    EXPECT_EQ(s_host.heads[0], (std::vector<uint32_t>{5, 5, 5, 1, 0}));
    EXPECT_EQ(s_host.runs[0], (std::vector<uint32_t>{1, 3, 1, 3, 5, 6}));
    // A shorter range that starts later moves the caret up to its start.
    store->ProgramSetSelection(0, 0, 0);
    store->UpdateComposition(1, 4, 2, 2);
    EXPECT_EQ(store->Caret(), 2u);
    // The range from 2 with length 2 is closed, and the composition start then stands behind it at
    // 4.
    store->EndComposition(2, 2);
    store->ReportEdit();
    ASSERT_EQ(s_host.runs.size(), 2u);
    EXPECT_TRUE(s_host.runs[1].empty());
    EXPECT_EQ(s_host.heads[1][3], 0u);
    EXPECT_EQ(store->CompositionStart(), 4u);
}

// Takes the old page starts, their number and the count of candidates. Pages of 5, 5 and 2 become
// 9 and 3; a first page from 0 to 10 holds ten, so 25 candidates go on pages of 10, 10 and 5. No
// candidates still give one page start at 0.
TEST(CtfRepage, PagesOfNineUnlessAPageHoldsTen) {
    const UINT byFive[] = {0, 5, 10};
    EXPECT_EQ(CtfRepage(byFive, 3, 12), (std::vector<UINT>{0, 9}));
    const UINT withTen[] = {0, 10};
    EXPECT_EQ(CtfRepage(withTen, 2, 25), (std::vector<UINT>{0, 10, 20}));
    EXPECT_EQ(CtfRepage(nullptr, 0, 0), (std::vector<UINT>{0}));
}

TEST_F(ImeTest, TextStoreReportsBecomeTheSameEvents) {
    Start(0x04110411);
    const CtfHost* host = ImeTextStoreHostForTest();
    const CtfRun runs[2] = {{0, 1, 1}, {1, 2, 3}};
    CtfComposition c{0, 2, 2, 1, 0, L"ab", 2, runs, 2};
    host->composition(&c);
    CtfCandidates cand{};
    cand.layout = 1;
    cand.count = 40;
    cand.numbering = 0;
    cand.selection = -1;
    cand.first = 10;
    cand.pageSize = 10;
    cand.stringCount = 2;
    std::wstring longOne(300, L'q');
    cand.strings[0] = L"a b\x1F";
    cand.lengths[0] = 4;
    cand.strings[1] = longOne.c_str();
    cand.lengths[1] = 300;
    // The same list twice: a first argument of 1 becomes event 17, 0 becomes event 15.
    host->candidates(1, &cand);
    host->candidates(0, &cand);
    host->candidateClose();
    host->state(1, 0x0412);
    host->selection(3, 1, 4);
    std::vector<Ev> ev = Events();
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[0].type, 23u);
    // Words 5 to 8 are 2 runs, 6 text bytes (two characters and a terminator), 24 run bytes (2
    // runs of three 4-byte words) and 30 as the sum of both.
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(ev[0].Word(i), (std::vector<uint32_t>{0, 2, 2, 1, 0, 2, 6, 24, 30})[i]);
    EXPECT_EQ(ev[1].type, 17u);
    EXPECT_EQ(ev[1].Word(1), 40u);
    EXPECT_EQ(ev[1].Word(3), 0xFFFFFFFFu);
    std::vector<std::wstring> s = ev[1].Strings(32);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], L"ab");
    EXPECT_EQ(s[1], std::wstring(255, L'q'));
    EXPECT_EQ(ev[2].type, 15u);
    EXPECT_EQ(ev[3].type, 16u);
    EXPECT_EQ(ev[4].type, 19u);
    EXPECT_EQ(ev[4].Word(1), 1u);
    EXPECT_EQ(ev[4].Word(2), 1u); // Korean
    EXPECT_EQ(ev[5].type, 22u);
    EXPECT_EQ(ev[5].Word(0), 3u);
    EXPECT_EQ(ev[5].Word(1), 1u);
    EXPECT_EQ(ev[5].Word(2), 4u);
}
