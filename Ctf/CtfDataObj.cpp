// The minimal data object of the text store: a copy of a text in a global memory block,
// offered as Unicode text (format 13) on global memory.
#include "Ctf/CtfTextStore.h"

#include <cstring>

namespace {

// Keeps a private snapshot of a text in a global memory block and serves copies of it through the
// data-object interface. The constructor fills the block once; the transfer methods check the
// requested format with QueryGetData, then use Copy to fill either a new block or one the caller
// supplies. CtfDataObjCreate returns the object holding one reference, and the last Release frees
// both object and block. Later edits of the source text do not reach the snapshot.
class CtfDataObj final : public IDataObject {
public:
    CtfDataObj(const wchar_t* text, uint32_t length) {
        // The extra character holds the terminator, so a text of 3 characters takes 8 bytes and an
        // empty one takes 2.
        m_bytes = (static_cast<SIZE_T>(length) + 1) * sizeof(wchar_t);
        m_global = GlobalAlloc(GMEM_MOVEABLE, m_bytes);
        // If the allocation fails the object still exists with m_global null, and Copy then
        // reports failure.
        if (void* p = m_global ? GlobalLock(m_global) : nullptr) {
            std::memcpy(p, text, length * sizeof(wchar_t));
            static_cast<wchar_t*>(p)[length] = 0;
            GlobalUnlock(m_global);
        }
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDataObject)) return E_NOINTERFACE;
        *out = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        // The receiver gets a block of its own: with pUnkForRelease null, ReleaseStgMedium frees
        // hGlobal, so handing out m_global would destroy the snapshot.
        HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, m_bytes);
        if (!copy || !Copy(copy)) {
            if (copy) GlobalFree(copy);
            return E_OUTOFMEMORY;
        }
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC* format, STGMEDIUM* medium) override {
        if (!format || !medium) return E_INVALIDARG;
        if (QueryGetData(format) != S_OK || medium->tymed != TYMED_HGLOBAL) return DV_E_FORMATETC;
        // GlobalSize may exceed the size asked for at allocation, so the test is for enough room,
        // not equality.
        if (!medium->hGlobal || GlobalSize(medium->hGlobal) < m_bytes) return STG_E_MEDIUMFULL;
        return Copy(medium->hGlobal) ? S_OK : E_FAIL;
    }
    STDMETHODIMP QueryGetData(FORMATETC* format) override {
        if (!format) return E_INVALIDARG;
        // tymed is a bit mask, so a request listing several media matches if global memory is
        // among them.
        return format->cfFormat == CF_UNICODETEXT && (format->tymed & TYMED_HGLOBAL) &&
                       format->dwAspect == DVASPECT_CONTENT
                   ? S_OK
                   : DV_E_FORMATETC;
    }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    ~CtfDataObj() {
        if (m_global) GlobalFree(m_global);
    }
    // Unlocks just the blocks whose lock succeeded, which keeps the lock counts balanced on
    // failure.
    bool Copy(HGLOBAL to) {
        void* src = m_global ? GlobalLock(m_global) : nullptr;
        void* dst = GlobalLock(to);
        bool ok = src && dst;
        if (ok) std::memcpy(dst, src, m_bytes);
        if (dst) GlobalUnlock(to);
        if (src) GlobalUnlock(m_global);
        return ok;
    }

    ULONG m_refs = 1;
    HGLOBAL m_global = nullptr;
    SIZE_T m_bytes = 0;
};

} // namespace

IDataObject* CtfDataObjCreate(const wchar_t* text, uint32_t length) {
    return new CtfDataObj(text, length);
}
