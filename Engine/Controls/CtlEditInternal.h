// The edit control's objects, shared by the single-line and the multi-line files.
#pragma once

#include "Engine/Controls/CtlEdit.h"

#include <memory>
#include <string>
#include <vector>

namespace ctledit {

// Called with each buffer of an edit's text, already overwritten, just before its memory goes
// back (tests only; null: none).
extern void (*g_releaseHook)(const wchar_t* buffer, size_t count);

// The allocator of the edit's text: every buffer is overwritten before its memory goes back, so
// a text that grows or is copied leaves no readable copy of a password behind.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) noexcept {
        volatile T* v = p;
        for (size_t i = 0; i < n; ++i) v[i] = T();
        if (g_releaseHook) g_releaseHook(p, n);
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};
using EditText = std::basic_string<wchar_t, std::char_traits<wchar_t>, WipingAllocator<wchar_t>>;

struct Clause {
    uint32_t start, end, type;
};

inline bool IsBlank(uint32_t c) { return (c >= 9 && c <= 13) || c == 32; }

// The single-line edit; the multi-line edit derives from it.
class CEdit {
public:
    explicit CEdit(FrameId frame) : m_frame(frame) {}
    virtual ~CEdit();

    // Virtual operations in the order of the control's table.
    virtual void PlaceCaretAt(FramePoint point);
    virtual void SetText(const wchar_t* text);
    virtual void Draw(const FrameDrawRecord* d);
    virtual void Created();
    virtual void KeyDown(const FrameKeyMsg* key);
    virtual void MouseDown(const FrameMouseMsg* mouse);
    virtual void Wheel(const FrameMouseMsg*) {}
    virtual void ChildNotify(const FrameNotifyRecord*) {}
    virtual bool IsMultiLine() const { return false; }

    intptr_t Handle(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

    // State, public to the two files of the control.
    FrameId m_frame;
    uint32_t m_caret = 0, m_anchor = 0;
    std::vector<Clause> m_clauses;
    uint32_t m_composing = 0, m_imeSelection = 0;
    uint32_t m_imeMode = 0, m_imeIndicator = 0;
    FramePoint m_imeAnchor{0, 0};
    uint32_t m_imeActive = 0;
    float m_scroll = 0.0f;
    uint32_t m_maxLength = 0xFFFF;
    uint32_t m_readOnly = 0;
    EditText m_text; // without the terminator: the count is its size + 1
    std::wstring m_hintSource;
    std::wstring m_hintDecoded;
    bool m_hintValid = false;
    std::vector<uint32_t> m_attributes;
    FramePoint m_mouseDown{0, 0};

    uint32_t Style() const;
    uint32_t Length() const { return static_cast<uint32_t>(m_text.size()); }
    uint32_t SelLow() const { return m_caret < m_anchor ? m_caret : m_anchor; }
    uint32_t SelHigh() const { return m_caret < m_anchor ? m_anchor : m_caret; }
    bool HintShown() const { return m_text.empty() && !m_composing && m_hintValid; }
    std::wstring Shown() const;
    float IndicatorWidth() const;

    // Editing.
    uint32_t Filter(uint32_t prev, uint32_t c, uint32_t next) const;
    void Refilter();
    void EnforceMaximum();
    bool NeighbourRules() const;
    void DeleteSelection();
    void TypeChar(uint32_t c);
    void Copy();
    bool Cut();
    bool Paste();
    uint32_t WordStartBefore(uint32_t at) const;
    uint32_t WordStartAfter(uint32_t at) const;
    // Keys shared by both variants: true when the key was one of them.
    bool CommonKey(const FrameKeyMsg* key, bool* changed);
    void MoveCaret(uint32_t to, bool extend);

    // Focus, input method and children.
    void Focus(bool gained);
    void ImeOn();
    void ImeOff(bool notify);
    void ReportText();
    void ReportCaret();
    void PlaceImeWindows(float width, float height);
    void ShowCapsWarning(bool on);
    CtlEditChildProcs ChildProcs();
    void HandleImeMessage(uint32_t code, intptr_t wparam);

    // Drawing helpers.
    float TextWidth(const std::wstring& s, uint32_t chars) const;
    uint32_t NearestBoundary(const std::wstring& s, uint32_t first, uint32_t end, float x) const;
    void DrawRect(uint32_t element, struct FrameRect r, uint32_t layer);
    void Changed();

    FrameId m_capsWarning = 0;
    bool m_capsShown = false;
};

CEdit* NewMultiLine(FrameId frame);

} // namespace ctledit
