// The framework engine: thread manager setup and attachment to the game window, document
// focus, the notification sinks (text edit, UI elements, keyboard profiles, compartments),
// the message pump through the framework, and shutdown. Every step that fails leaves its
// part inactive; nothing here ends the process.
#include "Ctf/CtfTextStore.h"
#include "Ctf/CtfUiElements.h"

#include "Base/rtl/Log.h"
#include "Ctf/CtfTest.h"

#include <olectl.h>

#include <vector>

namespace {

// Reports name their place by the source name and this file's line: these reports have no
// fixed number of their own.
const char kSource[] = "Ctf";

constexpr GUID kCompartmentOpenClose = {0x58273AAD, 0x01BB, 0x4164, {0x95, 0xC6, 0x75, 0x5B, 0xA0, 0xB5, 0x16, 0x2D}};
constexpr GUID kCompartmentKoreanMode = {0x91656349, 0x4BA9, 0x4143, {0xA1, 0xAE, 0x7F, 0xBC, 0x20, 0xB6, 0x31, 0xBC}};
// The property OnEndEdit asks for: its value on a range is an atom that stands for the GUID of a
// display attribute.
constexpr GUID kPropAttribute = {0x34B45670, 0x7526, 0x11D2, {0xA1, 0x47, 0x00, 0x10, 0x5A, 0x27, 0x99, 0xB5}};
constexpr GUID kCategoryKeyboard = {0x34745C63, 0xB2F0, 0x4784, {0x8B, 0x67, 0x5E, 0x12, 0xC8, 0x70, 0x1A, 0x31}};
// The Simplified Chinese candidate element that lists its candidates in a column.
constexpr GUID kColumnCandidates = {0x414AC301, 0x8D95, 0x43C8, {0x99, 0xD0, 0x3F, 0x25, 0xE4, 0x07, 0x69, 0x45}};
// The input processor profile whose candidates are numbered from 0.
constexpr GUID kZeroNumberedProfile = {0x037B2C25, 0x480C, 0x4D7F, {0xB0, 0x27, 0xD6, 0xCA, 0x6B, 0x69, 0x78, 0x8A}};

// The whole state of the engine. A null pointer means that part was not obtained or has been given
// back, so the functions below test for null before use. The engine holds one reference through
// each non-null interface pointer and through store, and TsfShutdown releases them; host is
// borrowed and must outlive the engine.
struct Engine {
    const CtfHost* host = nullptr;
    bool comInitialised = false;
    ITfThreadMgr* threadMgr = nullptr;
    ITfCategoryMgr* categoryMgr = nullptr;
    ITfKeystrokeMgr* keystrokeMgr = nullptr;
    ITfMessagePump* pump = nullptr;
    ITfDisplayAttributeMgr* displayMgr = nullptr;
    ITfDocumentMgr* emptyDoc = nullptr;
    ITfDocumentMgr* storeDoc = nullptr;
    ITfInputProcessorProfiles* profiles = nullptr;
    TfClientId clientId = kCtfClientIdNull;
    CtfTextStore* store = nullptr;
    ITfContext* context = nullptr;
    TfEditCookie editCookie = 0;
    bool documentFocused = false;
    bool shuttingDown = false;
    bool systemUi = false;
    // The number the first candidate carries, 0 or 1. ProfileSink sets it from the active profile,
    // and it goes out with each candidate report.
    uint32_t numbering = 1;
    uint32_t language = 0;
    HWND window = nullptr;
};

Engine s_tsf;

// Gates the state reports and is also handed to the text store. It is false until the program's
// document has the focus, and false again once shutdown starts.
bool Reporting() {
    return s_tsf.documentFocused && !s_tsf.shuttingDown;
}

// Nulls the caller's pointer as well, so that releasing the same variable twice does nothing.
// TsfShutdown relies on this after a partial setup.
template <typename T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// A sink object's common part: reference count and advise cookie.
template <typename I>
class SinkBase : public I {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // A sink answers for IUnknown and its own sink interface alone; the out pointer has
        // already been nulled for the refusal.
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, Iid())) return E_NOINTERFACE;
        *out = static_cast<I*>(this);
        this->AddRef();
        return S_OK;
    }
    // The count is a plain increment, not an interlocked one, so a sink must be used only on the
    // thread whose apartment created it.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    // Advises this sink on a source object; 1 when done.
    bool Advise(IUnknown* on) {
        ITfSource* source = nullptr;
        if (!on || FAILED(on->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(&source)))) return false;
        // The source takes its own reference to the sink, while m_source below keeps the source
        // alive. The two hold each other until Unadvise, so releasing the creator's reference
        // alone does not free an advised sink.
        HRESULT hr = source->AdviseSink(Iid(), static_cast<I*>(this), &m_cookie);
        source->Release();
        if (FAILED(hr)) return false;
        m_source = on;
        m_source->AddRef();
        return true;
    }
    // Does nothing when Advise failed or this has already run, since m_source is then null. Call
    // it before dropping the creator's reference, because the cookie needed to unadvise lives in
    // this object.
    void Unadvise() {
        if (!m_source) return;
        ITfSource* source = nullptr;
        if (SUCCEEDED(m_source->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(&source)))) {
            source->UnadviseSink(m_cookie);
            source->Release();
        }
        SafeRelease(m_source);
    }

protected:
    virtual ~SinkBase() = default;
    virtual REFIID Iid() const = 0;

private:
    // Starts at 1: that reference belongs to whoever created the sink with new.
    ULONG m_refs = 1;
    IUnknown* m_source = nullptr;
    DWORD m_cookie = TF_INVALID_COOKIE;
};

// ---- the state of the input method

uint32_t CompartmentValue(const GUID& id) {
    // Any failure on the way gives 0, which ReportState then reads as closed.
    ITfCompartmentMgr* mgr = nullptr;
    if (!s_tsf.threadMgr ||
        FAILED(s_tsf.threadMgr->QueryInterface(IID_ITfCompartmentMgr, reinterpret_cast<void**>(&mgr)))) {
        return 0;
    }
    ITfCompartment* c = nullptr;
    uint32_t value = 0;
    if (SUCCEEDED(mgr->GetCompartment(id, &c)) && c) {
        VARIANT v;
        VariantInit(&v);
        if (SUCCEEDED(c->GetValue(&v))) {
            // An integer is the one type accepted. VT_EMPTY, a compartment nobody has set, quietly
            // counts as 0, and other types are logged and also give 0.
            if (v.vt == VT_I4) {
                value = static_cast<uint32_t>(v.lVal);
            } else if (v.vt != VT_EMPTY) {
                LogReport(2, kSource, __LINE__, "Compartment value of type %u ignored", static_cast<unsigned>(v.vt));
            }
        }
        VariantClear(&v);
        c->Release();
    }
    mgr->Release();
    return value;
}

// Reads the compartment afresh on each call instead of caching it, so the sinks, the profile
// change and the focus change can all call this without passing a value.
void ReportState() {
    if (!Reporting()) return;
    const uint32_t lang = s_tsf.language;
    uint32_t open;
    // The low ten bits of a language identifier are the primary language: 0x0412 & 0x3FF is 0x12,
    // or 18, Korean. There only the value 1 counts as open; for other languages, and for language
    // 0, any nonzero open/close value does.
    if ((lang & 0x3FF) == 18) open = CompartmentValue(kCompartmentKoreanMode) == 1 ? 1 : 0;
    else open = CompartmentValue(kCompartmentOpenClose) != 0 ? 1 : 0;
    s_tsf.host->state(open, lang);
}

class CompartmentSink final : public SinkBase<ITfCompartmentEventSink> {
public:
    STDMETHODIMP OnChange(REFGUID) override {
        ReportState();
        return S_OK;
    }

private:
    REFIID Iid() const override { return IID_ITfCompartmentEventSink; }
};

// The two compartments the engine watches on the thread manager's compartment manager.
struct Compartments {
    CompartmentSink* sinks[2] = {nullptr, nullptr};

    void Advise() {
        // Drops earlier sinks first, so this can run again at each profile change and from
        // TsfAttach without leaving a compartment advised twice.
        Unadvise();
        ITfCompartmentMgr* mgr = nullptr;
        if (!s_tsf.threadMgr ||
            FAILED(s_tsf.threadMgr->QueryInterface(IID_ITfCompartmentMgr, reinterpret_cast<void**>(&mgr)))) {
            return;
        }
        const GUID* ids[2] = {&kCompartmentOpenClose, &kCompartmentKoreanMode};
        for (int i = 0; i < 2; ++i) {
            ITfCompartment* c = nullptr;
            // The two compartments are independent: one that cannot be had or advised leaves its
            // slot null, and the other is still watched.
            if (FAILED(mgr->GetCompartment(*ids[i], &c)) || !c) continue;
            sinks[i] = new CompartmentSink();
            if (!sinks[i]->Advise(c)) SafeRelease(sinks[i]);
            c->Release();
        }
        mgr->Release();
    }
    void Unadvise() {
        for (CompartmentSink*& s : sinks) {
            if (s) s->Unadvise();
            SafeRelease(s);
        }
    }
};

Compartments s_compartments;

class ProfileSink final : public SinkBase<ITfInputProcessorProfileActivationSink> {
public:
    STDMETHODIMP OnActivated(DWORD type, LANGID lang, REFCLSID, REFGUID category, REFGUID profile, HKL,
                             DWORD flags) override {
        // Notices of a profile being switched off, and those for categories other than keyboards,
        // change nothing.
        if (!(flags & TF_IPSINK_FLAG_ACTIVE) || !IsEqualGUID(category, kCategoryKeyboard)) return S_OK;
        if (type != TF_PROFILETYPE_INPUTPROCESSOR) {
            // Without an input processor there is no language to report. The numbering keeps its
            // last value.
            s_tsf.language = 0;
        } else {
            s_tsf.language = lang;
            s_tsf.numbering = IsEqualGUID(profile, kZeroNumberedProfile) ? 0 : 1;
        }
        // The language has to be stored before these two calls, since ReportState picks the
        // compartment by it.
        s_compartments.Advise();
        ReportState();
        return S_OK;
    }

private:
    REFIID Iid() const override { return IID_ITfInputProcessorProfileActivationSink; }
};

// ---- candidate and reading elements

class UiElementSink final : public SinkBase<ITfUIElementSink> {
public:
    // Decides who draws the element. TRUE leaves the drawing to the input method and is the answer
    // for unknown elements and while systemUi is set; FALSE, for candidate lists and reading
    // strings, means the host draws from what UpdateUIElement later posts.
    STDMETHODIMP BeginUIElement(DWORD id, BOOL* show) override {
        if (show) *show = TRUE;
        if (s_tsf.systemUi) return S_OK;
        ITfUIElement* element = Element(id);
        if (!element) return S_OK;
        CtfCandidateListUiElement* list = nullptr;
        CtfReadingInformationUiElement* reading = nullptr;
        if (SUCCEEDED(element->QueryInterface(kIidCandidateListUiElement, reinterpret_cast<void**>(&list)))) {
            if (show) *show = FALSE;
            // Remembered so that CurrentBehavior can find the list again when the program selects
            // or closes. The most recently begun list wins.
            m_current = id;
            GUID guid{};
            element->GetGUID(&guid);
            const uint32_t primary = s_tsf.language & 0x3FF;
            const uint32_t sub = (s_tsf.language >> 10) & 0x3F;
            // The sublanguage sits above the low ten bits: 0x0804 gives primary 4 and sub 2. That
            // pair gets layout 0 only with the column element, and otherwise 1. Primary 17 gets 1,
            // and the remaining languages 0.
            if (primary == 4) m_layout = sub == 2 && IsEqualGUID(guid, kColumnCandidates) ? 0 : 1;
            else m_layout = primary == 17 ? 1 : 0;
            // Counts lists, not updates, because one list may begin before another ends; the host
            // is told to close when the last one ends.
            ++m_open;
            list->Release();
        } else if (SUCCEEDED(element->QueryInterface(kIidReadingInformationUiElement,
                                                     reinterpret_cast<void**>(&reading)))) {
            if (show) *show = FALSE;
            reading->Release();
        }
        element->Release();
        return S_OK;
    }

    // Carries the content to the host. The element is fetched by id on each notice and released
    // before returning, so no element pointer is kept between notices.
    STDMETHODIMP UpdateUIElement(DWORD id) override {
        if (s_tsf.systemUi || s_tsf.shuttingDown) return S_OK;
        ITfUIElement* element = Element(id);
        if (!element) return S_OK;
        CtfCandidateListUiElement* list = nullptr;
        CtfReadingInformationUiElement* reading = nullptr;
        if (SUCCEEDED(element->QueryInterface(kIidCandidateListUiElement, reinterpret_cast<void**>(&list)))) {
            PostCandidates(list);
            list->Release();
        } else if (SUCCEEDED(element->QueryInterface(kIidReadingInformationUiElement,
                                                     reinterpret_cast<void**>(&reading)))) {
            PostReading(reading);
            reading->Release();
        }
        element->Release();
        return S_OK;
    }

    STDMETHODIMP EndUIElement(DWORD id) override {
        if (s_tsf.systemUi) return S_OK;
        ITfUIElement* element = Element(id);
        if (!element) return S_OK;
        CtfCandidateListUiElement* list = nullptr;
        CtfReadingInformationUiElement* reading = nullptr;
        if (SUCCEEDED(element->QueryInterface(kIidReadingInformationUiElement,
                                              reinterpret_cast<void**>(&reading)))) {
            reading->Release();
            if (!s_tsf.shuttingDown) s_tsf.host->readingClose();
        } else if (SUCCEEDED(element->QueryInterface(kIidCandidateListUiElement,
                                                     reinterpret_cast<void**>(&list)))) {
            list->Release();
            // The test for zero keeps an end without a counted begin from wrapping the unsigned
            // count. Clearing m_posted makes the next list's first report count as new.
            if (m_open > 0 && --m_open == 0) {
                m_posted = false;
                if (!s_tsf.shuttingDown) s_tsf.host->candidateClose();
            }
        }
        element->Release();
        return S_OK;
    }

    // Returns a reference the caller must release, or null when the element is gone or does not
    // offer the behavior interface, as for a list that cannot be driven from outside.
    CtfCandidateListUiElementBehavior* CurrentBehavior() {
        ITfUIElement* element = Element(m_current);
        CtfCandidateListUiElementBehavior* behavior = nullptr;
        if (element) {
            if (FAILED(element->QueryInterface(kIidCandidateListUiElementBehavior,
                                               reinterpret_cast<void**>(&behavior)))) {
                behavior = nullptr;
            }
            element->Release();
        }
        return behavior;
    }

private:
    REFIID Iid() const override { return IID_ITfUIElementSink; }

    // Looks the element up through the thread manager. The result is null on failure, and
    // otherwise a reference the caller releases.
    static ITfUIElement* Element(DWORD id) {
        ITfUIElementMgr* mgr = nullptr;
        if (!s_tsf.threadMgr ||
            FAILED(s_tsf.threadMgr->QueryInterface(IID_ITfUIElementMgr, reinterpret_cast<void**>(&mgr)))) {
            return nullptr;
        }
        ITfUIElement* element = nullptr;
        if (FAILED(mgr->GetUIElement(id, &element))) element = nullptr;
        mgr->Release();
        return element;
    }

    // Sends the host the current page of the list. When the strings have changed it first gives
    // the list new page starts, then reads selection, page and page starts back, so that the
    // report follows the new paging.
    void PostCandidates(CtfCandidateListUiElement* list) {
        DWORD updated = 0;
        list->GetUpdatedFlags(&updated);
        UINT count = 0;
        if (FAILED(list->GetCount(&count))) return;
        if (updated & kCtfCandidateStringsUpdated) {
            UINT pages = 0;
            // The first call, with no buffer, just asks for the number of pages. Limiting it to
            // count + 1 stops an implausible answer from sizing the vector: 20 candidates allow at
            // most 21 pages.
            if (SUCCEEDED(list->GetPageIndex(nullptr, 0, &pages)) && pages > 0 && pages <= count + 1) {
                std::vector<UINT> starts(pages);
                if (SUCCEEDED(list->GetPageIndex(starts.data(), pages, &pages))) {
                    std::vector<UINT> repaged = CtfRepage(starts.data(), std::min<UINT>(pages, starts.size()), count);
                    list->SetPageIndex(repaged.data(), static_cast<UINT>(repaged.size()));
                }
            }
        }
        UINT selection = 0, page = 0, pages = 0;
        const bool hasSelection = SUCCEEDED(list->GetSelection(&selection));
        list->GetCurrentPage(&page);
        std::vector<UINT> starts;
        if (SUCCEEDED(list->GetPageIndex(nullptr, 0, &pages)) && pages > 0 && pages <= count + 1) {
            starts.resize(pages);
            if (FAILED(list->GetPageIndex(starts.data(), pages, &pages))) starts.clear();
            // The second call may report fewer pages than the first, and the unused tail must not
            // be taken for page starts.
            if (pages < starts.size()) starts.resize(pages);
        }
        // Without a usable page table the window is the whole list. With starts 0, 9, 18 and 20
        // candidates, page 1 covers 9 up to 18 and page 2 covers 18 up to 20. The clamps keep
        // first <= last <= count even when the starts are out of order, so the unsigned
        // subtraction below cannot wrap.
        UINT first = 0, last = count;
        if (page < starts.size()) {
            first = std::min(starts[page], count);
            if (page + 1 < starts.size()) last = std::min(std::max(starts[page + 1], first), count);
        }
        // The fixed arrays hold kCtfCandidateMax entries, so a longer page is cut here.
        if (last - first > kCtfCandidateMax) last = first + kCtfCandidateMax;
        CtfCandidates c{};
        BSTR strings[kCtfCandidateMax] = {};
        for (UINT i = first; i < last; ++i) {
            BSTR s = nullptr;
            if (FAILED(list->GetString(i, &s))) s = nullptr;
            // Keeps the BSTR for freeing after the report. A string that could not be read still
            // takes its slot, as an empty text, so that positions stay in step with the indices
            // from first.
            strings[c.stringCount] = s;
            c.strings[c.stringCount] = s ? s : L"";
            c.lengths[c.stringCount] = s ? SysStringLen(s) : 0;
            ++c.stringCount;
        }
        c.layout = m_layout;
        c.count = count;
        c.numbering = s_tsf.numbering;
        // The index counts from the start of the whole list, not of the page; -1 means no
        // selection could be read.
        c.selection = hasSelection ? static_cast<int32_t>(selection) : -1;
        c.first = first;
        // At least 9, so that a short last page keeps its size: 2 strings still give 9.
        c.pageSize = std::max<uint32_t>(c.stringCount, 9);
        // The first argument is 1 for the first report after opening and 0 for later ones. The
        // texts are freed right after this call, so the host may use the pointers only during it.
        s_tsf.host->candidates(m_posted ? 0 : 1, &c);
        m_posted = true;
        for (BSTR s : strings) SysFreeString(s);
    }

    void PostReading(CtfReadingInformationUiElement* reading) {
        BSTR text = nullptr;
        if (FAILED(reading->GetString(&text))) text = nullptr;
        UINT error = 0;
        reading->GetErrorIndex(&error);
        BOOL vertical = FALSE;
        reading->IsVerticalOrderPreferred(&vertical);
        const uint32_t length = text ? SysStringLen(text) : 0;
        // The error position is passed on only when it lies inside the text: with length 4,
        // position 2 stays 2, while 4 or more becomes -1. An empty text always gives -1.
        s_tsf.host->reading(vertical ? 0 : 1, text ? text : L"", length,
                            error < length ? static_cast<int32_t>(error) : -1);
        SysFreeString(text);
    }

    // Id of the list begun last; it is not cleared when that list ends.
    DWORD m_current = 0;
    bool m_posted = false;
    uint32_t m_open = 0;
    uint32_t m_layout = 0;
};

// ---- end of edits

class TextEditSink final : public SinkBase<ITfTextEditSink> {
public:
    // Runs after each edit of the context. It copies the display attributes of the changed ranges
    // into the text store and then lets the store report.
    STDMETHODIMP OnEndEdit(ITfContext* context, TfEditCookie cookie, ITfEditRecord* record) override {
        CtfTextStore* store = s_tsf.store;
        if (!store) return S_OK;
        ITfProperty* property = nullptr;
        if (context && record && SUCCEEDED(context->GetProperty(kPropAttribute, &property)) && property) {
            const GUID* props[1] = {&kPropAttribute};
            IEnumTfRanges* ranges = nullptr;
            // TF_GTP_INCL_TEXT brings in ranges whose text changed as well as those whose
            // attribute did, so newly typed text gets its attribute too.
            if (SUCCEEDED(record->GetTextAndPropertyUpdates(TF_GTP_INCL_TEXT, props, 1, &ranges)) && ranges) {
                ITfRange* range = nullptr;
                while (ranges->Next(1, &range, nullptr) == S_OK && range) {
                    Attribute(store, property, cookie, range);
                    range->Release();
                    range = nullptr;
                }
                ranges->Release();
            }
            property->Release();
        }
        // Comes after the loop so that the store already has the new attributes when it reports
        // the edit.
        if (!s_tsf.shuttingDown) store->ReportEdit();
        return S_OK;
    }

private:
    REFIID Iid() const override { return IID_ITfTextEditSink; }

    static void Attribute(CtfTextStore* store, ITfProperty* property, TfEditCookie cookie, ITfRange* range) {
        VARIANT v;
        VariantInit(&v);
        // The atom is a VT_I4. A range with no value, or with no single value, fails this test and
        // leaves the store's attributes as they are.
        if (FAILED(property->GetValue(cookie, range, &v)) || v.vt != VT_I4) {
            VariantClear(&v);
            return;
        }
        GUID guid{};
        ITfDisplayAttributeInfo* info = nullptr;
        TF_DISPLAYATTRIBUTE da{};
        // Stands when the attribute is found but its details cannot be read. If the attribute
        // itself cannot be found, the range is skipped.
        int32_t cls = 6;
        if (s_tsf.categoryMgr && SUCCEEDED(s_tsf.categoryMgr->GetGUID(static_cast<TfGuidAtom>(v.lVal), &guid)) &&
            s_tsf.displayMgr && SUCCEEDED(s_tsf.displayMgr->GetDisplayAttributeInfo(guid, &info, nullptr)) && info) {
            if (SUCCEEDED(info->GetAttributeInfo(&da))) cls = static_cast<int32_t>(da.bAttr);
            info->Release();
        } else {
            return;
        }
        ITfRangeACP* acp = nullptr;
        LONG start = 0, length = 0;
        if (SUCCEEDED(range->QueryInterface(IID_ITfRangeACP, reinterpret_cast<void**>(&acp)))) {
            // The extent comes as start and length, the store takes start and end: start 3 with
            // length 2 becomes 3 to 5.
            if (SUCCEEDED(acp->GetExtent(&start, &length))) store->SetAttribute(start, start + length, cls);
            acp->Release();
        }
    }
};

UiElementSink* s_uiSink = nullptr;
ProfileSink* s_profileSink = nullptr;
TextEditSink* s_editSink = nullptr;

// A missing thread manager or document leaves the framework's focus where it is.
void SetFocusTo(ITfDocumentMgr* doc) {
    if (s_tsf.threadMgr && doc) s_tsf.threadMgr->SetFocus(doc);
}

} // namespace

namespace {

// Obtains everything that does not need the window. It returns at the first required part that
// fails, with that pointer nulled, and leaves the undoing to TsfCreate.
bool Setup() {
    Engine& e = s_tsf;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, meaning COM was already initialised on this thread in this mode, also succeeds and
    // must be balanced by CoUninitialize. A thread already in another mode fails here and must not
    // be uninitialised by us.
    e.comInitialised = SUCCEEDED(hr);
    if (!e.comInitialised) return false;
    if (FAILED(CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr,
                                reinterpret_cast<void**>(&e.threadMgr)))) {
        e.threadMgr = nullptr;
        return false;
    }
    if (FAILED(CoCreateInstance(CLSID_TF_CategoryMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfCategoryMgr,
                                reinterpret_cast<void**>(&e.categoryMgr)))) {
        e.categoryMgr = nullptr;
        return false;
    }
    if (FAILED(e.threadMgr->QueryInterface(IID_ITfKeystrokeMgr, reinterpret_cast<void**>(&e.keystrokeMgr)))) {
        e.keystrokeMgr = nullptr;
        return false;
    }
    if (FAILED(e.threadMgr->QueryInterface(IID_ITfMessagePump, reinterpret_cast<void**>(&e.pump)))) {
        e.pump = nullptr;
        return false;
    }
    if (FAILED(CoCreateInstance(CLSID_TF_DisplayAttributeMgr, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITfDisplayAttributeMgr, reinterpret_cast<void**>(&e.displayMgr)))) {
        e.displayMgr = nullptr;
        return false;
    }
    // The document without a context that takes the focus when the game has no text field active.
    if (FAILED(e.threadMgr->CreateDocumentMgr(&e.emptyDoc))) {
        e.emptyDoc = nullptr;
        return false;
    }
    // Failure is tolerated here: the setup still succeeds, and TsfAttach returns 0 for the missing
    // document.
    if (FAILED(e.threadMgr->CreateDocumentMgr(&e.storeDoc))) e.storeDoc = nullptr;
    s_uiSink = new UiElementSink();
    if (!s_uiSink->Advise(e.threadMgr)) return false;
    if (FAILED(CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITfInputProcessorProfiles, reinterpret_cast<void**>(&e.profiles)))) {
        e.profiles = nullptr;
        return false;
    }
    s_profileSink = new ProfileSink();
    return s_profileSink->Advise(e.threadMgr);
}

} // namespace

int TsfCreate(const CtfHost* host) {
    // Overwrites the state without releasing anything, so a running engine must go through
    // TsfShutdown before this is called again.
    s_tsf = Engine{};
    s_tsf.host = host;
    if (Setup()) return 1;
    // Whatever was set up is given back; the IMM engine is used instead.
    TsfShutdown();
    return 0;
}

// Needs a successful TsfCreate. Activates the framework, makes the text store and puts its context
// on the document. After a failure, what was already made stays in the engine until TsfShutdown.
int TsfAttach(void* window) {
    Engine& e = s_tsf;
    if (!e.threadMgr) return 0;
    e.window = static_cast<HWND>(window);
    ITfThreadMgrEx* ex = nullptr;
    if (FAILED(e.threadMgr->QueryInterface(IID_ITfThreadMgrEx, reinterpret_cast<void**>(&ex)))) return 0;
    // Activation yields the client id that CreateContext needs, so it comes first. The flag
    // declares that the program can draw the UI elements itself.
    HRESULT hr = ex->ActivateEx(&e.clientId, kCtfActivateUiElementsOnly);
    ex->Release();
    if (FAILED(hr)) return 0;
    TfGuidAtom nullAtom = 0;
    if (e.categoryMgr) e.categoryMgr->RegisterGUID(GUID_NULL, &nullAtom);
    e.store = new CtfTextStore(e.window, e.host, &Reporting, nullAtom);
    if (!e.storeDoc) return 0;
    if (FAILED(e.storeDoc->CreateContext(e.clientId, 0, static_cast<ITextStoreACP*>(e.store), &e.context,
                                         &e.editCookie))) {
        e.context = nullptr;
        return 0;
    }
    if (FAILED(e.storeDoc->Push(e.context))) return 0;
    s_editSink = new TextEditSink();
    // Not required: without this sink the engine still attaches, but no edit is reported through
    // OnEndEdit.
    if (!s_editSink->Advise(e.context)) SafeRelease(s_editSink);
    s_compartments.Advise();
    return 1;
}

void TsfShutdown() {
    Engine& e = s_tsf;
    // Set before anything is released, because giving parts back can still call the sinks and the
    // store; from here on those callbacks stay away from the host.
    e.shuttingDown = true;
    if (s_editSink) s_editSink->Unadvise();
    SafeRelease(s_editSink);
    SafeRelease(e.context);
    SafeRelease(e.store);
    SafeRelease(e.displayMgr);
    SafeRelease(e.emptyDoc);
    // Empties the document's context stack before the last reference held here goes.
    if (e.storeDoc) e.storeDoc->Pop(TF_POPF_ALL);
    SafeRelease(e.storeDoc);
    SafeRelease(e.pump);
    SafeRelease(e.keystrokeMgr);
    SafeRelease(e.categoryMgr);
    if (s_uiSink) s_uiSink->Unadvise();
    SafeRelease(s_uiSink);
    if (s_profileSink) s_profileSink->Unadvise();
    SafeRelease(s_profileSink);
    s_compartments.Unadvise();
    SafeRelease(e.profiles);
    // Comes after the sinks are unadvised and the other interfaces released, since they were
    // obtained from or advised on this object.
    if (e.threadMgr) e.threadMgr->Deactivate();
    SafeRelease(e.threadMgr);
    // Must follow the last release: COM objects may not be used once their apartment is gone. It
    // runs only if Setup's initialisation succeeded.
    if (e.comInitialised) CoUninitialize();
    e = Engine{};
}

void TsfSetDocumentFocus(uint32_t on) {
    Engine& e = s_tsf;
    if (on) {
        // The focus moves while documentFocused is still false, so notices raised by the change
        // are not reported; the single ReportState below sends the result.
        SetFocusTo(e.storeDoc);
        e.documentFocused = true;
        // Reads the language afresh, as the profile sink may have had no activation to learn it
        // from.
        if (e.profiles) {
            LANGID lang = 0;
            if (SUCCEEDED(e.profiles->GetCurrentLanguage(&lang))) e.language = lang;
        }
        ReportState();
    } else {
        SetFocusTo(e.emptyDoc);
        e.documentFocused = false;
    }
}

// Applies the remembered choice of document to the framework again, without changing it or
// reporting.
void TsfActivate() {
    SetFocusTo(s_tsf.documentFocused ? s_tsf.storeDoc : s_tsf.emptyDoc);
}

// Ignored until TsfAttach has made the store, and again after shutdown; the same holds for the
// selection and the caret rectangle.
void TsfSetText(const wchar_t* text, uint32_t count) {
    if (s_tsf.store) s_tsf.store->ProgramSetText(text, count);
}

void TsfSetSelection(uint32_t caret, uint32_t a, uint32_t b) {
    if (s_tsf.store) s_tsf.store->ProgramSetSelection(caret, a, b);
}

void TsfSetCaretRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (s_tsf.store) s_tsf.store->SetCaretRect(RECT{left, top, right, bottom});
}

// The index is that of the whole list: if the page begins at 9, its third candidate is 11. Without
// an open list that offers the behavior interface, nothing happens.
void TsfSelectCandidate(uint32_t index) {
    if (!s_uiSink) return;
    if (CtfCandidateListUiElementBehavior* b = s_uiSink->CurrentBehavior()) {
        b->SetSelection(index);
        b->Release();
    }
}

void TsfCloseCandidates() {
    if (!s_uiSink) return;
    if (CtfCandidateListUiElementBehavior* b = s_uiSink->CurrentBehavior()) {
        b->Abort();
        b->Release();
    }
}

void TsfTerminateCompositions() {
    Engine& e = s_tsf;
    // The store drops its composing state first, and does so even when there is no context to ask.
    if (e.store) e.store->ClearComposing();
    ITfContextOwnerCompositionServices* services = nullptr;
    if (e.context && SUCCEEDED(e.context->QueryInterface(IID_ITfContextOwnerCompositionServices,
                                                         reinterpret_cast<void**>(&services)))) {
        // Null stands for all compositions of the context.
        services->TerminateComposition(nullptr);
        services->Release();
    }
}

void TsfSetOwnUi(uint32_t systemUi) {
    const bool flag = systemUi != 0;
    // Setting the same value again must not end a composition in progress.
    if (flag == s_tsf.systemUi) return;
    s_tsf.systemUi = flag;
    TsfTerminateCompositions();
}

// The context is lent without an added reference, so the caller must not release it.
void* TsfContextForTest(uint32_t* clientId) {
    if (clientId) *clientId = s_tsf.clientId;
    return s_tsf.context;
}

uint32_t TsfNumbering() {
    return s_tsf.numbering;
}

// The framework runs on Windows NT family systems only: messages are taken in the wide form
// (in the ANSI form a typed character outside the system's code page would become '?').
int TsfPeekMessage(void* msg) {
    // Leaves the message in the queue for TsfGetMessage to take. Without a pump the plain system
    // call serves, so the event loop works with or without the framework.
    MSG* m = static_cast<MSG*>(msg);
    if (!s_tsf.pump) return PeekMessageW(m, nullptr, 0, 0, PM_NOREMOVE);
    BOOL result = FALSE;
    if (FAILED(s_tsf.pump->PeekMessageW(m, nullptr, 0, 0, PM_NOREMOVE, &result))) return 0;
    return result;
}

int TsfGetMessage(void* msg, uint32_t* eaten) {
    MSG* m = static_cast<MSG*>(msg);
    *eaten = 0;
    if (!s_tsf.pump) return GetMessageW(m, nullptr, 0, 0);
    BOOL result = FALSE;
    if (FAILED(s_tsf.pump->GetMessageW(m, nullptr, 0, 0, &result))) return 0;
    ITfKeystrokeMgr* keys = s_tsf.keystrokeMgr;
    // Plain key messages alone are offered to the input method. WM_QUIT gives 0 and an error -1,
    // and neither is examined as a key.
    if (result > 0 && keys && (m->message == WM_KEYDOWN || m->message == WM_KEYUP)) {
        BOOL willEat = FALSE, ate = FALSE;
        const bool down = m->message == WM_KEYDOWN;
        HRESULT hr = down ? keys->TestKeyDown(m->wParam, m->lParam, &willEat)
                          : keys->TestKeyUp(m->wParam, m->lParam, &willEat);
        // The test call only asks whether the key is wanted; the second call delivers it. *eaten
        // is set only when delivery confirms it, and the caller should then treat the key as used.
        if (SUCCEEDED(hr) && willEat) {
            hr = down ? keys->KeyDown(m->wParam, m->lParam, &ate) : keys->KeyUp(m->wParam, m->lParam, &ate);
            if (SUCCEEDED(hr) && ate) *eaten = 1;
        }
    }
    return result;
}
