// The candidate-list and reading-information UI element interfaces of the Text Services
// Framework, declared here because the compiler's msctf.h does not carry them (their layout
// and identifiers are those the framework publishes).
#pragma once

#include "Os/OsWin.h"

#include <msctf.h>

constexpr TfClientId kCtfClientIdNull = 0;
constexpr DWORD kCtfActivateUiElementsOnly = 0x4; // ActivateEx: UI elements only
constexpr DWORD kCtfCandidateStringsUpdated = 0x8; // candidate list: strings changed

constexpr GUID kIidCandidateListUiElement = {0xEA1EA138, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
constexpr GUID kIidReadingInformationUiElement = {0xEA1EA139, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
constexpr GUID kIidCandidateListUiElementBehavior = {0x85FAD185, 0x58CE, 0x497A, {0x94, 0x60, 0x35, 0x53, 0x66, 0xB6, 0x4B, 0x9A}};

// Calls go through the virtual table by position, so the methods must keep this order and these
// signatures; inserting, removing or swapping one would make later calls land on the wrong method.
struct CtfCandidateListUiElement : public ITfUIElement {
    virtual HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr** doc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) = 0;
    // The caller owns the returned string and frees it with SysFreeString.
    virtual HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) = 0;
    // Called twice: with a null buffer and size 0 it gives the page count, then with a buffer of
    // that size it fills in the index of each page's first candidate.
    virtual HRESULT STDMETHODCALLTYPE GetPageIndex(UINT* index, UINT size, UINT* pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPageIndex(UINT* index, UINT pageCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT* page) = 0;
};

// Adds control to the list. Its methods follow the inherited ones in the table, so a change to the
// base also moves these.
struct CtfCandidateListUiElementBehavior : public CtfCandidateListUiElement {
    virtual HRESULT STDMETHODCALLTYPE SetSelection(UINT index) = 0;
    virtual HRESULT STDMETHODCALLTYPE Finalize() = 0;
    virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
};

// The same rule of order holds here, although several methods resemble those of the candidate
// list.
struct CtfReadingInformationUiElement : public ITfUIElement {
    virtual HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD* flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContext(ITfContext** context) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaxReadingStringLength(UINT* length) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetErrorIndex(UINT* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsVerticalOrderPreferred(BOOL* vertical) = 0;
};
