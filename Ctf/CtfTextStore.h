// CtfTextStore: the text store that the Text Services Framework edits (internal to Ctf; the
// tests reach it directly). It mirrors the focused edit control's text and selection,
// grants the framework its read and read/write locks, answers its attribute requests, and
// follows its compositions through ITfContextOwnerCompositionSink. What the program must
// learn goes to the CtfHost table. Threads: the game window's thread only.
#pragma once

#include "Ctf/CtfApi.h"
#include "Os/OsWin.h"

#include <msctf.h>
#include <textstor.h>

#include <vector>

// Whether the store may tell the program about framework-made changes now (the document has
// the framework focus and the engine is not shutting down).
using CtfReportingProc = bool (*)();

class CtfTextStore final : public ITextStoreACP, public ITfContextOwnerCompositionSink {
public:
    CtfTextStore(HWND window, const CtfHost* host, CtfReportingProc reporting, TfGuidAtom nullAtom);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // ITextStoreACP
    STDMETHODIMP AdviseSink(REFIID iid, IUnknown* sink, DWORD mask) override;
    STDMETHODIMP UnadviseSink(IUnknown* sink) override;
    STDMETHODIMP RequestLock(DWORD flags, HRESULT* result) override;
    STDMETHODIMP GetStatus(TS_STATUS* status) override;
    STDMETHODIMP QueryInsert(LONG start, LONG end, ULONG count, LONG* outStart, LONG* outEnd) override;
    STDMETHODIMP GetSelection(ULONG index, ULONG count, TS_SELECTION_ACP* selection, ULONG* fetched) override;
    STDMETHODIMP SetSelection(ULONG count, const TS_SELECTION_ACP* selection) override;
    STDMETHODIMP GetText(LONG start, LONG end, WCHAR* plain, ULONG plainSize, ULONG* plainGot,
                         TS_RUNINFO* runs, ULONG runSize, ULONG* runsGot, LONG* next) override;
    STDMETHODIMP SetText(DWORD flags, LONG start, LONG end, const WCHAR* text, ULONG count,
                         TS_TEXTCHANGE* change) override;
    STDMETHODIMP GetFormattedText(LONG start, LONG end, IDataObject** out) override;
    STDMETHODIMP GetEmbedded(LONG pos, REFGUID service, REFIID iid, IUnknown** out) override;
    STDMETHODIMP QueryInsertEmbedded(const GUID* service, const FORMATETC* format, BOOL* insertable) override;
    STDMETHODIMP InsertEmbedded(DWORD flags, LONG start, LONG end, IDataObject* object,
                                TS_TEXTCHANGE* change) override;
    STDMETHODIMP InsertTextAtSelection(DWORD flags, const WCHAR* text, ULONG count, LONG* outStart,
                                       LONG* outEnd, TS_TEXTCHANGE* change) override;
    STDMETHODIMP InsertEmbeddedAtSelection(DWORD flags, IDataObject* object, LONG* outStart, LONG* outEnd,
                                           TS_TEXTCHANGE* change) override;
    STDMETHODIMP RequestSupportedAttrs(DWORD flags, ULONG count, const TS_ATTRID* ids) override;
    STDMETHODIMP RequestAttrsAtPosition(LONG pos, ULONG count, const TS_ATTRID* ids, DWORD flags) override;
    STDMETHODIMP RequestAttrsTransitioningAtPosition(LONG pos, ULONG count, const TS_ATTRID* ids,
                                                     DWORD flags) override;
    STDMETHODIMP FindNextAttrTransition(LONG start, LONG halt, ULONG count, const TS_ATTRID* ids, DWORD flags,
                                        LONG* next, BOOL* found, LONG* offset) override;
    STDMETHODIMP RetrieveRequestedAttrs(ULONG count, TS_ATTRVAL* values, ULONG* fetched) override;
    STDMETHODIMP GetEndACP(LONG* end) override;
    STDMETHODIMP GetActiveView(TsViewCookie* view) override;
    STDMETHODIMP GetACPFromPoint(TsViewCookie view, const POINT* point, DWORD flags, LONG* pos) override;
    STDMETHODIMP GetTextExt(TsViewCookie view, LONG start, LONG end, RECT* rect, BOOL* clipped) override;
    STDMETHODIMP GetScreenExt(TsViewCookie view, RECT* rect) override;
    STDMETHODIMP GetWnd(TsViewCookie view, HWND* window) override;

    // ITfContextOwnerCompositionSink
    STDMETHODIMP OnStartComposition(ITfCompositionView* composition, BOOL* ok) override;
    STDMETHODIMP OnUpdateComposition(ITfCompositionView* composition, ITfRange* range) override;
    STDMETHODIMP OnEndComposition(ITfCompositionView* composition) override;

    // Program-side edits: under a read/write lock unless the store is locked already.
    void ProgramSetText(const wchar_t* text, uint32_t count);
    void ProgramSetSelection(uint32_t caret, uint32_t a, uint32_t b);
    void SetCaretRect(const RECT& rect) { m_caretRect = rect; }

    // Composition bookkeeping, from the composition sink's range extents.
    void UpdateComposition(LONG oldStart, LONG oldLength, LONG newStart, LONG newLength);
    void EndComposition(LONG start, LONG length);
    // A display attribute class (values outside 0 .. 5 become 6) for [start, end).
    void SetAttribute(LONG start, LONG end, int32_t attributeClass);
    // Tells the program about the edit that just ended (the text-edit sink's callback).
    void ReportEdit();
    void ClearComposing() { m_composing = false; }

    uint32_t Length() const { return static_cast<uint32_t>(m_text.size() - 1); }
    const wchar_t* Text() const { return m_text.data(); }
    bool Composing() const { return m_composing; }
    bool Locked() const { return m_locked; }
    uint32_t Caret() const { return m_caret; }
    uint32_t SelectionStart() const { return m_selStart; }
    uint32_t SelectionEnd() const { return m_selEnd; }
    uint32_t CompositionStart() const { return m_compStart; }
    uint32_t CompositionEnd() const { return m_compEnd; }

private:
    ~CtfTextStore();
    void Unlock();
    void ReplaceSelection(const WCHAR* text, ULONG count, TS_TEXTCHANGE* change);
    HRESULT MarkRequests(ULONG count, const TS_ATTRID* ids, DWORD flags);
    bool ReadLocked() const { return m_locked && (m_lockFlags & TS_LF_READ) != 0; }

    struct Attr {
        uint32_t requested; // bit 0 requested, bit 2 answer with the default
        GUID id;
        VARIANT value;
        VARIANT def;
    };

    ULONG m_refs = 1;
    HWND m_window;
    const CtfHost* m_host;
    CtfReportingProc m_reporting;
    IUnknown* m_sinkId = nullptr;
    ITextStoreACPSink* m_sink = nullptr;
    DWORD m_sinkMask = 0;
    ITextStoreACPServices* m_services = nullptr;
    bool m_locked = false;
    DWORD m_lockFlags = 0;
    bool m_pendingUpgrade = false;
    bool m_textChanged = false;
    Attr m_attrs[3];
    bool m_composing = false;
    std::vector<wchar_t> m_compString{0};
    uint32_t m_compStart = 0;
    uint32_t m_compEnd = 0;
    bool m_attrsPresent = false;
    uint8_t m_attrClass[256] = {};
    std::vector<wchar_t> m_text{0};
    uint32_t m_selStart = 0;
    uint32_t m_selEnd = 0;
    uint32_t m_caret = 0;
    bool m_interim = false;
    RECT m_caretRect{};
};

// The minimal data object over a copy of a text (format 13 on global memory).
IDataObject* CtfDataObjCreate(const wchar_t* text, uint32_t length);

// New page starts of a candidate list: pages of 10 when any of the list's own pages holds 10
// or more candidates, else of 9.
std::vector<UINT> CtfRepage(const UINT* pageStarts, UINT pageCount, UINT count);
