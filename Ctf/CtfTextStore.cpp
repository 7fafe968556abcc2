// The text store: locks, selection, text, attributes and compositions.
#include "Ctf/CtfTextStore.h"

#include "Ed/EdError.h"

#include <olectl.h>

#include <algorithm>
#include <cstring>

namespace {

// The first supported attribute, answered with a fixed value only.
constexpr GUID kAttrFixed = {0x372E0716, 0x974F, 0x40AC, {0xA0, 0x88, 0x08, 0xCD, 0xC9, 0x2E, 0xBF, 0xBC}};
constexpr GUID kAttrOrientation = {0x6BAB707F, 0x8785, 0x4C39, {0x8B, 0x52, 0x96, 0xF8, 0x78, 0x30, 0x3F, 0xFB}};
constexpr GUID kAttrVertical = {0x6BBA8195, 0x046F, 0x4EA9, {0xB3, 0x11, 0x97, 0xFD, 0x66, 0xC4, 0x27, 0x4B}};

// Longest tracked part of a composition, in characters. UpdateComposition cuts there: a
// composition of 300 characters starting at 10 gets m_compEnd 265.
constexpr uint32_t kCompositionMax = 255;
constexpr uint32_t kStaticFlags = 2;
constexpr DWORD kWantDefault = 8; // request flag: answer with the default value

// Brings a signed framework position into 0 .. length. The sign is tested before the cast, because
// -1 cast to unsigned would be huge and come out as length instead of 0.
uint32_t Clamp(LONG v, uint32_t length) {
    if (v < 0) return 0;
    return std::min(static_cast<uint32_t>(v), length);
}

} // namespace

// The order of ids fixes which default belongs to which attribute, so ids and the m_attrs[0] to
// m_attrs[2] assignments must change together. The host table is kept by pointer, not copied, and
// is called without a null check, so it must outlive the store. The store starts with one
// reference, which belongs to the creator.
CtfTextStore::CtfTextStore(HWND window, const CtfHost* host, CtfReportingProc reporting, TfGuidAtom nullAtom)
    : m_window(window), m_host(host), m_reporting(reporting) {
    const GUID ids[3] = {kAttrFixed, kAttrOrientation, kAttrVertical};
    for (int i = 0; i < 3; ++i) {
        m_attrs[i].requested = 0;
        m_attrs[i].id = ids[i];
        VariantInit(&m_attrs[i].value);
        VariantInit(&m_attrs[i].def);
    }
    m_attrs[0].def.vt = VT_I4;
    m_attrs[0].def.lVal = static_cast<LONG>(nullAtom);
    m_attrs[1].def.vt = VT_I4;
    m_attrs[1].def.lVal = 0;
    m_attrs[2].def.vt = VT_BOOL;
    m_attrs[2].def.boolVal = VARIANT_FALSE;
}

// Gives back the references a sink still advised has left here. The def variants hold plain
// integers and a boolean, which own nothing, so clearing value is enough.
CtfTextStore::~CtfTextStore() {
    if (m_services) m_services->Release();
    if (m_sink) m_sink->Release();
    if (m_sinkId) m_sinkId->Release();
    for (Attr& a : m_attrs) VariantClear(&a.value);
}

STDMETHODIMP CtfTextStore::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // IUnknown is answered through the ITextStoreACP base. The class has two COM bases and so two
    // IUnknown subobjects, and COM identity needs the same pointer on each query.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITextStoreACP)) {
        *out = static_cast<ITextStoreACP*>(this);
    } else if (IsEqualIID(iid, IID_ITfContextOwnerCompositionSink)) {
        *out = static_cast<ITfContextOwnerCompositionSink*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CtfTextStore::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) CtfTextStore::Release() {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// Accepts one sink at a time and recognises it by its IUnknown pointer, the one pointer COM
// guarantees to be stable for an object. Advising the same sink again just replaces the mask; a
// different one is refused until UnadviseSink. On success the references obtained by
// QueryInterface are kept in the members.
STDMETHODIMP CtfTextStore::AdviseSink(REFIID iid, IUnknown* sink, DWORD mask) {
    if (!sink) return E_INVALIDARG;
    IUnknown* id = nullptr;
    if (FAILED(sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id)))) return E_INVALIDARG;
    if (m_sinkId) {
        const bool same = id == m_sinkId;
        id->Release();
        if (!same) return CONNECT_E_ADVISELIMIT;
        m_sinkMask = mask;
        return S_OK;
    }
    if (!IsEqualIID(iid, IID_ITextStoreACPSink)) {
        id->Release();
        return E_INVALIDARG;
    }
    ITextStoreACPSink* acpSink = nullptr;
    if (FAILED(sink->QueryInterface(IID_ITextStoreACPSink, reinterpret_cast<void**>(&acpSink)))) {
        id->Release();
        return E_INVALIDARG;
    }
    // The services interface is optional: a sink without it is still accepted, and m_services
    // stays null.
    ITextStoreACPServices* services = nullptr;
    if (FAILED(sink->QueryInterface(IID_ITextStoreACPServices, reinterpret_cast<void**>(&services)))) {
        services = nullptr;
    }
    m_sinkId = id;
    m_sink = acpSink;
    m_services = services;
    m_sinkMask = mask;
    return S_OK;
}

// Compares identities as AdviseSink does, then drops the references it kept. m_services needs its
// own null test because it may be absent while a sink is connected.
STDMETHODIMP CtfTextStore::UnadviseSink(IUnknown* sink) {
    if (!sink || !m_sinkId) return CONNECT_E_NOCONNECTION;
    IUnknown* id = nullptr;
    if (FAILED(sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id)))) return CONNECT_E_NOCONNECTION;
    const bool same = id == m_sinkId;
    id->Release();
    if (!same) return CONNECT_E_NOCONNECTION;
    if (m_services) m_services->Release();
    m_sink->Release();
    m_sinkId->Release();
    m_services = nullptr;
    m_sink = nullptr;
    m_sinkId = nullptr;
    m_sinkMask = 0;
    return S_OK;
}

// Grants a lock by calling the sink back: the framework does its reading and editing inside
// OnLockGranted, and the lock ends when that returns. *result carries the outcome of the session,
// while the return value tells whether the request itself was handled. A call made during the
// callback finds m_locked set and takes the paths below.
STDMETHODIMP CtfTextStore::RequestLock(DWORD flags, HRESULT* result) {
    if (!m_sink) return E_UNEXPECTED;
    if (!result) return E_INVALIDARG;
    if (!m_locked) {
        m_locked = true;
        m_lockFlags = flags & TS_LF_READWRITE;
        *result = m_sink->OnLockGranted(m_lockFlags);
        Unlock();
        return S_OK;
    }
    // A synchronous request cannot wait for the current holder, so it is refused through *result
    // while the call itself succeeds.
    if (flags & TS_LF_SYNC) {
        *result = TS_E_SYNCHRONOUS;
        return S_OK;
    }
    // A read/write request made under a read lock is queued and served by Unlock. Both sides
    // compare the full mask because TS_LF_READWRITE contains the TS_LF_READ bit, so a simple
    // nonzero test would not tell the two apart.
    if ((flags & TS_LF_READWRITE) == TS_LF_READWRITE && (m_lockFlags & TS_LF_READWRITE) == TS_LF_READ) {
        m_pendingUpgrade = true;
        *result = TS_S_ASYNC;
        return S_OK;
    }
    *result = E_FAIL;
    return E_FAIL;
}

// Ends the current lock, then runs the work put off while it was held. The lock state is cleared
// first, since RequestLock would otherwise treat the queued upgrade as a nested request.
void CtfTextStore::Unlock() {
    m_locked = false;
    m_lockFlags = 0;
    if (m_pendingUpgrade && m_sink) {
        // Cleared before the call because RequestLock ends in Unlock again, which would otherwise
        // start the same upgrade over.
        m_pendingUpgrade = false;
        HRESULT granted;
        RequestLock(TS_LF_READWRITE, &granted);
    }
    // Text edits under one lock lead to a single layout notice, sent after the lock is gone. If a
    // queued upgrade ran above, its own Unlock has already sent the notice and cleared the flag.
    if (m_textChanged && m_sink) {
        m_textChanged = false;
        m_sink->OnLayoutChange(TS_LC_CHANGE, 0);
    }
}

STDMETHODIMP CtfTextStore::GetStatus(TS_STATUS* status) {
    if (!status) return E_INVALIDARG;
    status->dwDynamicFlags = 0;
    status->dwStaticFlags = kStaticFlags;
    return S_OK;
}

// Returns the range unchanged when it lies within the text; the insertion length is not
// considered. Position Length() is valid and means the end of the text.
STDMETHODIMP CtfTextStore::QueryInsert(LONG start, LONG end, ULONG, LONG* outStart, LONG* outEnd) {
    if (!outStart || !outEnd || start < 0 || end < start || static_cast<uint32_t>(end) > Length()) {
        return E_INVALIDARG;
    }
    *outStart = start;
    *outEnd = end;
    return S_OK;
}

STDMETHODIMP CtfTextStore::GetSelection(ULONG index, ULONG count, TS_SELECTION_ACP* selection, ULONG* fetched) {
    if (!ReadLocked()) return TS_E_NOLOCK;
    if (!fetched) return E_INVALIDARG;
    *fetched = 0;
    if (count == 0) return S_OK;
    if (!selection || (index != static_cast<ULONG>(TS_DEFAULT_SELECTION) && index != 0 && index != 1)) return E_INVALIDARG;
    selection->acpStart = static_cast<LONG>(m_selStart);
    selection->acpEnd = static_cast<LONG>(m_selEnd);
    // The active end is derived from the caret: with a selection of 2 to 5, caret 2 gives
    // TS_AE_START and caret 5 gives TS_AE_END. An empty selection with the caret on it gives
    // TS_AE_START.
    selection->style.ase = m_interim ? TS_AE_NONE : (m_caret == m_selStart ? TS_AE_START : TS_AE_END);
    selection->style.fInterimChar = m_interim ? TRUE : FALSE;
    *fetched = 1;
    return S_OK;
}

STDMETHODIMP CtfTextStore::SetSelection(ULONG count, const TS_SELECTION_ACP* selection) {
    if (count > 1 || !selection) return E_INVALIDARG;
    if (!m_locked) return TS_E_NOLOCK;
    const uint32_t length = Length();
    m_selStart = Clamp(selection->acpStart, length);
    m_selEnd = Clamp(selection->acpEnd, length);
    m_interim = selection->style.fInterimChar != FALSE;
    // The caret follows the active end, but an interim character puts it at the selection end
    // whatever the style says.
    m_caret = selection->style.ase == TS_AE_START && !m_interim ? m_selStart : m_selEnd;
    // Selection moves during a composition are not sent from here; ReportEdit carries the
    // selection along with the composition.
    if (!m_composing && m_reporting && m_reporting()) m_host->selection(m_caret, m_selStart, m_selEnd);
    return S_OK;
}

// Copies as much of the range as fits and sets *next to the position after the last character
// copied, so a caller can continue from there. With 10 characters, start 2, end -1 and room for 5,
// it copies positions 2 to 6 and sets *next to 7. An end of -1 means the end of the text.
STDMETHODIMP CtfTextStore::GetText(LONG start, LONG end, WCHAR* plain, ULONG plainSize, ULONG* plainGot,
                                   TS_RUNINFO* runs, ULONG runSize, ULONG* runsGot, LONG* next) {
    if (!ReadLocked()) return TS_E_NOLOCK;
    if (!plainGot || !runsGot || !next) return E_INVALIDARG;
    *plainGot = 0;
    *runsGot = 0;
    const uint32_t length = Length();
    if (start < 0 || static_cast<uint32_t>(start) > length) return TS_E_INVALIDPOS;
    *next = start;
    if (static_cast<uint32_t>(start) == length) return S_OK;
    const uint32_t stop = end == -1 ? length : Clamp(end, length);
    if (stop < static_cast<uint32_t>(start)) return E_INVALIDARG;
    uint32_t n = stop - static_cast<uint32_t>(start);
    // Without a text buffer nothing counts as delivered: no run is returned and *next stays at
    // start.
    if (plain == nullptr) n = 0;
    n = std::min<uint32_t>(n, plainSize);
    if (n) std::memcpy(plain, m_text.data() + start, n * sizeof(WCHAR));
    *plainGot = n;
    // The store has no hidden or embedded content, so one plain run describes the whole piece.
    if (runs && runSize > 0 && n > 0) {
        runs[0].uCount = n;
        runs[0].type = TS_RT_PLAIN;
        *runsGot = 1;
    }
    *next = start + static_cast<LONG>(n);
    return S_OK;
}

STDMETHODIMP CtfTextStore::SetText(DWORD, LONG start, LONG end, const WCHAR* text, ULONG count,
                                   TS_TEXTCHANGE* change) {
    const uint32_t length = Length();
    m_selStart = Clamp(start, length);
    m_selEnd = Clamp(end, length);
    m_interim = false;
    LONG outStart, outEnd;
    // TS_IAS_NOQUERY keeps outStart and outEnd from being written, which is why they need no
    // initial value.
    return InsertTextAtSelection(TS_IAS_NOQUERY, text, count, &outStart, &outEnd, change);
}

STDMETHODIMP CtfTextStore::GetFormattedText(LONG start, LONG end, IDataObject** out) {
    if (!ReadLocked()) return TS_E_NOLOCK;
    if (!out) return E_INVALIDARG;
    const uint32_t length = Length();
    const uint32_t from = Clamp(start, length);
    const uint32_t to = end == -1 ? length : Clamp(end, length);
    if (to < from) return E_INVALIDARG;
    *out = CtfDataObjCreate(m_text.data() + from, to - from);
    return S_OK;
}

STDMETHODIMP CtfTextStore::GetEmbedded(LONG, REFGUID, REFIID, IUnknown**) {
    return E_NOTIMPL;
}

STDMETHODIMP CtfTextStore::QueryInsertEmbedded(const GUID*, const FORMATETC*, BOOL* insertable) {
    if (!insertable) return E_INVALIDARG;
    *insertable = FALSE;
    return S_OK;
}

STDMETHODIMP CtfTextStore::InsertEmbedded(DWORD, LONG, LONG, IDataObject*, TS_TEXTCHANGE*) {
    return E_NOTIMPL;
}

// Replaces the selected characters and leaves the new text selected with the caret at its end. In
// "abcdef" with selection 4 to 2, inserting "X" gives "abXef", selection 2 to 3, and a change of
// start 2, old end 4, new end 3. Selection positions must not exceed Length(), or the erase would
// remove the terminator that Length() and the host rely on.
void CtfTextStore::ReplaceSelection(const WCHAR* text, ULONG count, TS_TEXTCHANGE* change) {
    const uint32_t start = std::min(m_selStart, m_selEnd);
    const uint32_t oldEnd = std::max(m_selStart, m_selEnd);
    m_text.erase(m_text.begin() + start, m_text.begin() + oldEnd);
    if (count) m_text.insert(m_text.begin() + start, text, text + count);
    m_selStart = start;
    m_selEnd = start + count;
    m_caret = m_selEnd;
    if (change) {
        change->acpStart = static_cast<LONG>(start);
        change->acpOldEnd = static_cast<LONG>(oldEnd);
        change->acpNewEnd = static_cast<LONG>(m_selEnd);
    }
    m_textChanged = true;
}

STDMETHODIMP CtfTextStore::InsertTextAtSelection(DWORD flags, const WCHAR* text, ULONG count, LONG* outStart,
                                                 LONG* outEnd, TS_TEXTCHANGE* change) {
    if ((flags == TS_IAS_NOQUERY && !text && count) || flags == (TS_IAS_NOQUERY | TS_IAS_QUERYONLY)) {
        return E_INVALIDARG;
    }
    if (!m_locked) return TS_E_NOLOCK;
    // A query reports where text would go and changes nothing.
    if (flags & TS_IAS_QUERYONLY) {
        if (!outStart || !outEnd) return E_INVALIDARG;
        *outStart = static_cast<LONG>(m_selStart);
        *outEnd = static_cast<LONG>(m_selEnd);
        return S_OK;
    }
    if (!text) count = 0;
    ReplaceSelection(text, count, change);
    // Read after the replacement, so these are the bounds of the inserted text rather than of the
    // old selection.
    if (!(flags & TS_IAS_NOQUERY)) {
        if (outStart) *outStart = static_cast<LONG>(m_selStart);
        if (outEnd) *outEnd = static_cast<LONG>(m_selEnd);
    }
    return S_OK;
}

STDMETHODIMP CtfTextStore::InsertEmbeddedAtSelection(DWORD, IDataObject*, LONG*, LONG*, TS_TEXTCHANGE*) {
    return E_NOTIMPL;
}

// Starts a new request set that RetrieveRequestedAttrs later collects. Earlier requests are wiped
// first, so two calls in a row do not add up. Ids the store does not support are skipped without
// an error. With kWantDefault the answer comes straight from def; otherwise def is copied into
// value.
HRESULT CtfTextStore::MarkRequests(ULONG count, const TS_ATTRID* ids, DWORD flags) {
    if (count && !ids) return E_INVALIDARG;
    for (Attr& a : m_attrs) {
        a.requested = 0;
        VariantClear(&a.value);
    }
    for (ULONG i = 0; i < count; ++i) {
        for (Attr& a : m_attrs) {
            if (!IsEqualGUID(ids[i], a.id)) continue;
            a.requested = 1;
            if (flags & kWantDefault) a.requested |= 4;
            else VariantCopy(&a.value, &a.def);
        }
    }
    return S_OK;
}

STDMETHODIMP CtfTextStore::RequestSupportedAttrs(DWORD flags, ULONG count, const TS_ATTRID* ids) {
    return MarkRequests(count, ids, flags);
}

STDMETHODIMP CtfTextStore::RequestAttrsAtPosition(LONG pos, ULONG count, const TS_ATTRID* ids, DWORD flags) {
    // A position equal to the length is accepted. The position is just validated: the answers are
    // the same throughout the text.
    if (pos < 0 || static_cast<uint32_t>(pos) > Length()) return TS_E_INVALIDPOS;
    return MarkRequests(count, ids, flags);
}

STDMETHODIMP CtfTextStore::RequestAttrsTransitioningAtPosition(LONG, ULONG, const TS_ATTRID*, DWORD) {
    return E_NOTIMPL;
}

STDMETHODIMP CtfTextStore::FindNextAttrTransition(LONG, LONG, ULONG, const TS_ATTRID*, DWORD, LONG*, BOOL*,
                                                  LONG*) {
    return E_NOTIMPL;
}

STDMETHODIMP CtfTextStore::RetrieveRequestedAttrs(ULONG count, TS_ATTRVAL* values, ULONG* fetched) {
    if (!fetched || (count && !values)) return E_INVALIDARG;
    ULONG n = 0;
    for (Attr& a : m_attrs) {
        if (!(a.requested & 1)) continue;
        // Requests that do not fit in values are still cleared below. With two requested and count
        // 1, one is returned, *fetched is 1 and the other must be requested again.
        if (n < count) {
            values[n].idAttr = a.id;
            values[n].dwOverlapId = 0;
            // The caller's array may be uninitialised, and VariantCopy clears its destination
            // first, so it needs a valid empty variant.
            VariantInit(&values[n].varValue);
            VariantCopy(&values[n].varValue, (a.requested & 4) ? &a.def : &a.value);
            ++n;
        }
        a.requested = 0;
        VariantClear(&a.value);
    }
    *fetched = n;
    return S_OK;
}

STDMETHODIMP CtfTextStore::GetEndACP(LONG* end) {
    if (!m_locked) return TS_E_NOLOCK;
    if (!end) return E_INVALIDARG;
    *end = static_cast<LONG>(Length());
    return S_OK;
}

STDMETHODIMP CtfTextStore::GetActiveView(TsViewCookie* view) {
    if (!view) return E_INVALIDARG;
    *view = 0;
    return S_OK;
}

STDMETHODIMP CtfTextStore::GetACPFromPoint(TsViewCookie, const POINT*, DWORD, LONG*) {
    return E_NOTIMPL;
}

// Answers with the caret rectangle last given to SetCaretRect, whatever range is asked for. It is
// stored in client coordinates and the framework expects screen coordinates: with the client area
// at (100, 50), a caret corner at (10, 20) becomes (110, 70). *clipped is set as soon as one edge
// lies outside the client area.
STDMETHODIMP CtfTextStore::GetTextExt(TsViewCookie view, LONG, LONG, RECT* rect, BOOL* clipped) {
    if (view != 0 || !rect || !clipped) return E_INVALIDARG;
    if (!m_window) return TS_E_NOLAYOUT;
    if (!ReadLocked()) return TS_E_NOLOCK;
    RECT r = m_caretRect;
    // The count of 2 treats the RECT as its two corner points.
    MapWindowPoints(m_window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    RECT client{};
    GetClientRect(m_window, &client);
    MapWindowPoints(m_window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    *rect = r;
    const bool inside = r.left >= client.left && r.top >= client.top && r.right <= client.right &&
                        r.bottom <= client.bottom;
    *clipped = inside ? FALSE : TRUE;
    return S_OK;
}

STDMETHODIMP CtfTextStore::GetScreenExt(TsViewCookie view, RECT* rect) {
    if (view != 0 || !rect) return E_INVALIDARG;
    if (!m_window) return TS_E_NOLAYOUT;
    RECT client{};
    GetClientRect(m_window, &client);
    MapWindowPoints(m_window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    *rect = client;
    return S_OK;
}

STDMETHODIMP CtfTextStore::GetWnd(TsViewCookie view, HWND* window) {
    if (view != 0 || !window) return E_INVALIDARG;
    *window = m_window;
    return S_OK;
}

// ---- compositions

STDMETHODIMP CtfTextStore::OnStartComposition(ITfCompositionView*, BOOL* ok) {
    // A start that arrives while a composition is running leaves the current state alone, yet is
    // still accepted.
    if (!m_composing) {
        m_composing = true;
        m_attrsPresent = false;
        m_interim = false;
    }
    if (ok) *ok = TRUE;
    return S_OK;
}

namespace {

// Reads a range's start and length as character positions. Returns false for a null range or one
// without the ITfRangeACP interface, leaving the outputs untouched in both cases.
bool Extent(ITfRange* range, LONG* start, LONG* length) {
    if (!range) return false;
    ITfRangeACP* acp = nullptr;
    if (FAILED(range->QueryInterface(IID_ITfRangeACP, reinterpret_cast<void**>(&acp)))) return false;
    HRESULT hr = acp->GetExtent(start, length);
    acp->Release();
    return SUCCEEDED(hr);
}

} // namespace

// Passes the composition's current range and the new one to UpdateComposition. If the current
// range cannot be had, its start and length stay 0.
STDMETHODIMP CtfTextStore::OnUpdateComposition(ITfCompositionView* composition, ITfRange* range) {
    LONG oldStart = 0, oldLength = 0, newStart = 0, newLength = 0;
    ITfRange* old = nullptr;
    if (composition && SUCCEEDED(composition->GetRange(&old)) && old) {
        Extent(old, &oldStart, &oldLength);
        old->Release();
    }
    // The framework may pass no new range; the tracked composition then stays as it is.
    if (!Extent(range, &newStart, &newLength)) return S_OK;
    UpdateComposition(oldStart, oldLength, newStart, newLength);
    return S_OK;
}

void CtfTextStore::UpdateComposition(LONG oldStart, LONG oldLength, LONG newStart, LONG newLength) {
    const uint32_t length = Length();
    const uint32_t start = Clamp(newStart, length);
    const uint32_t end = Clamp(newStart + std::max<LONG>(newLength, 0), length);
    // When the front of the composition is given up, the caret must not stay behind the new start.
    // Going from start 5, length 10 to start 11, length 4, a caret at 8 moves to 11.
    if (newStart > oldStart && newLength < oldLength) m_caret = std::max(m_caret, start);
    const uint32_t n = std::min(end - start, kCompositionMax);
    // m_compString holds a terminator even when empty, so its size is at least 1 and this cannot
    // wrap.
    const uint32_t saved = static_cast<uint32_t>(m_compString.size() - 1);
    if (n == saved && std::equal(m_text.begin() + start, m_text.begin() + start + n, m_compString.begin())) {
        return;
    }
    m_compString.assign(m_text.begin() + start, m_text.begin() + start + n);
    m_compString.push_back(0);
    m_compStart = start;
    m_compEnd = start + n;
}

STDMETHODIMP CtfTextStore::OnEndComposition(ITfCompositionView* composition) {
    LONG start = 0, length = 0;
    ITfRange* range = nullptr;
    if (composition && SUCCEEDED(composition->GetRange(&range)) && range) {
        Extent(range, &start, &length);
        range->Release();
    }
    EndComposition(start, length);
    return S_OK;
}

// Closes the composition and collapses its tracked range to the end of the finished text: start 3
// and length 4 in a text of 10 leave both bounds at 7. The attribute classes are wiped so that
// they cannot show up in the next composition.
void CtfTextStore::EndComposition(LONG start, LONG length) {
    if (length > 0) m_caret = m_selEnd;
    m_composing = false;
    // One zero character, not an empty vector, because UpdateComposition subtracts the terminator
    // from the size.
    m_compString.assign(1, 0);
    m_attrsPresent = false;
    std::memset(m_attrClass, 0, sizeof m_attrClass);
    m_interim = false;
    const uint32_t end = Clamp(start + std::max<LONG>(length, 0), Length());
    m_compStart = end;
    m_compEnd = end;
}

// Positions count from the start of the text, not of the composition. A range reaching past
// m_compEnd is ignored whole rather than trimmed, so UpdateComposition has to set the bounds
// first.
void CtfTextStore::SetAttribute(LONG start, LONG end, int32_t attributeClass) {
    if (attributeClass < 0 || attributeClass > 5) attributeClass = 6;
    if (start < 0 || end <= start || static_cast<uint32_t>(end) > m_compEnd) return;
    // Positions beyond the attribute array are not kept.
    const LONG stop = std::min<LONG>(end, static_cast<LONG>(sizeof m_attrClass));
    for (LONG p = start; p < stop; ++p) m_attrClass[p] = static_cast<uint8_t>(attributeClass);
    m_attrsPresent = true;
}

// Joins neighbouring positions of equal class into runs before calling the host. Classes 1, 1, 2
// at positions 3 to 5 become the runs [3, 5) with class 1 and [5, 6) with class 2.
void CtfTextStore::ReportEdit() {
    std::vector<CtfRun> runs;
    if (m_attrsPresent) {
        const uint32_t stop = std::min<uint32_t>(m_compEnd, sizeof m_attrClass);
        for (uint32_t p = m_compStart; p < stop; ++p) {
            if (!runs.empty() && runs.back().end == p && runs.back().attribute == m_attrClass[p]) {
                runs.back().end = p + 1;
            } else {
                runs.push_back(CtfRun{p, p + 1, m_attrClass[p]});
            }
        }
    }
    // The text and run pointers refer to m_text and the local vector, so they hold just for the
    // duration of the callback; a host that needs them later must copy.
    CtfComposition c{m_selStart, m_selEnd, m_caret, m_composing ? 1u : 0u, m_interim ? 1u : 0u,
                     m_text.data(), Length(), runs.empty() ? nullptr : runs.data(),
                     static_cast<uint32_t>(runs.size())};
    m_host->composition(&c);
}

// ---- program-side edits

void CtfTextStore::ProgramSetText(const wchar_t* text, uint32_t count) {
    // Takes and releases the lock only if nobody holds it. Called from inside OnLockGranted,
    // unlocking here would end the framework's lock early and make its next reads fail with
    // TS_E_NOLOCK.
    const bool lock = !m_locked;
    if (lock) {
        m_locked = true;
        m_lockFlags = TS_LF_READWRITE;
    }
    m_text.assign(text, text + count);
    // The text ends at its first zero character even when count is larger: "ab", zero, "c" with
    // count 4 is kept as "ab". The terminator is then added back, which also covers a count of 0.
    const auto zero = std::find(m_text.begin(), m_text.end(), L'\0');
    m_text.erase(zero, m_text.end());
    m_text.push_back(0);
    const uint32_t length = Length();
    // A shorter text may leave old positions beyond its end, where later erases and copies would
    // run past the buffer.
    m_selStart = std::min(m_selStart, length);
    m_selEnd = std::min(m_selEnd, length);
    m_caret = std::min(m_caret, length);
    m_compStart = std::min(m_compStart, length);
    m_compEnd = std::min(m_compEnd, length);
    if (lock) Unlock();
}

void CtfTextStore::ProgramSetSelection(uint32_t caret, uint32_t a, uint32_t b) {
    const bool lock = !m_locked;
    if (lock) {
        m_locked = true;
        m_lockFlags = TS_LF_READWRITE;
    }
    const uint32_t length = Length();
    // The two ends may come in either order and are stored sorted; the caret is clamped separately
    // and need not lie on either end.
    m_selStart = std::min(std::min(a, b), length);
    m_selEnd = std::min(std::max(a, b), length);
    m_caret = std::min(caret, length);
    if (lock) Unlock();
}

// The list's own pages just decide the page size. Starts 0 and 5 with 12 candidates make pages of
// 5 and 7, so the result is 0, 9; starts 0 and 10 with 25 candidates make a page of 10, so it is
// 0, 10, 20.
std::vector<UINT> CtfRepage(const UINT* pageStarts, UINT pageCount, UINT count) {
    UINT size = 9;
    for (UINT p = 0; p < pageCount; ++p) {
        const UINT from = pageStarts[p];
        const UINT to = p + 1 < pageCount ? pageStarts[p + 1] : count;
        // The first test keeps the unsigned subtraction from wrapping when a page start is not
        // below the next one.
        if (to > from && to - from >= 10) size = 10;
    }
    std::vector<UINT> out;
    for (UINT i = 0; i < count; i += size) out.push_back(i);
    // An empty list still gets one page start, so callers can read the first element.
    if (out.empty()) out.push_back(0);
    return out;
}
