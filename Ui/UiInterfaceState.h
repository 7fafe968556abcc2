// UiInterfaceState: the page history of a multi-page screen (account creation and editing, the
// store). Pages are numbered 0 to count - 1 by the screen that owns the state; each page has a
// next link (where the Next button leads, set by the screen) and a previous link (where Back
// returns, recorded by going forward), so that Back retraces the path actually taken even when
// several pages lead to the same page.
//
// Misuse (an invalid page, Back without a previous page, Forward without a next page, a page
// linked to itself, asking for the current page's links before there is one) is an assertion
// failure (source "UiInterfaceState").
//
// Main thread only (the UI's thread), no lock.
#pragma once

#include <cstdint>

class CUiInterfaceState {
public:
    // All links -1 and no current page.
    explicit CUiInterfaceState(uint32_t count);
    // As above, then the first page is current (asserted valid).
    CUiInterfaceState(uint32_t count, int32_t first);
    ~CUiInterfaceState();
    CUiInterfaceState(const CUiInterfaceState&) = delete;
    CUiInterfaceState& operator=(const CUiInterfaceState&) = delete;

    // page < count, compared unsigned: -1 is never valid.
    bool IsValid(int32_t page) const { return static_cast<uint32_t>(page) < m_count; }
    int32_t GetCurrent() const { return m_current; }
    // The links of the current page or of a page (-1: none).
    int32_t GetNext() const;
    int32_t GetNextOf(int32_t page) const;
    int32_t GetPrev() const;
    int32_t GetPrevOf(int32_t page) const;
    // Links of the current page or of a page (target -1 clears; a page never links to itself).
    void SetNext(int32_t target);
    void SetNextOf(int32_t page, int32_t target);
    void SetPrevOf(int32_t page, int32_t target);
    void SetCurrent(int32_t page);
    // Goes to the current page's next page, recording where it came from; the new current page.
    int32_t Forward();
    // Returns to the current page's previous page; the new current page.
    int32_t Back();
    // Shows page in place of the current one, on the current one's path: 0 when page is
    // already current (nothing changes), else 1.
    uint32_t ReplaceCurrent(int32_t page);

private:
    struct Links {
        int32_t next;
        int32_t prev;
    };
    const Links& LinksOf(int32_t page) const;

    int32_t m_current = -1;
    Links* m_links = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
};
