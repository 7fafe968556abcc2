// UiInterfaceState: the page history of multi-page screens.
#include "Ui/UiInterfaceState.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

namespace {
// Tracks which page of a screen is current and how pages link to each other, in one array of next
// and previous links indexed by page. The screen sets the next links; Forward follows one and
// writes the way back into the page it reaches, and Back follows that. ReplaceCurrent swaps the
// current page while keeping its place on the path. A current page has to be set before links are
// read through it.
const char kSource[] = "UiInterfaceState";
}

// With a count of 0 no array is allocated and IsValid refuses every page.
CUiInterfaceState::CUiInterfaceState(uint32_t count) : m_capacity(count), m_count(count) {
    if (count == 0) return;
    m_links = static_cast<Links*>(MemAlloc(sizeof(Links) * count, 0, kSource, 100));
    for (uint32_t i = 0; i < count; ++i) m_links[i] = Links{-1, -1};
}

CUiInterfaceState::CUiInterfaceState(uint32_t count, int32_t first) : CUiInterfaceState(count) { SetCurrent(first); }

CUiInterfaceState::~CUiInterfaceState() {
    if (m_links) MemFree(m_links);
}

const CUiInterfaceState::Links& CUiInterfaceState::LinksOf(int32_t page) const {
    ED_ASSERT(IsValid(page), kSource, 110);
    return m_links[page];
}

int32_t CUiInterfaceState::GetNext() const { return LinksOf(m_current).next; }
int32_t CUiInterfaceState::GetNextOf(int32_t page) const { return LinksOf(page).next; }
int32_t CUiInterfaceState::GetPrev() const { return LinksOf(m_current).prev; }
int32_t CUiInterfaceState::GetPrevOf(int32_t page) const { return LinksOf(page).prev; }

void CUiInterfaceState::SetNext(int32_t target) { SetNextOf(m_current, target); }

// The target's range is not checked here, which lets -1 clear the link; Forward checks it on use.
void CUiInterfaceState::SetNextOf(int32_t page, int32_t target) {
    ED_ASSERT(IsValid(page), kSource, 110);
    ED_ASSERT(target != page, kSource, 120);
    m_links[page].next = target;
}

void CUiInterfaceState::SetPrevOf(int32_t page, int32_t target) {
    ED_ASSERT(IsValid(page), kSource, 110);
    ED_ASSERT(target != page, kSource, 120);
    m_links[page].prev = target;
}

// Moves without touching any link, so Back will not return to the page left this way.
void CUiInterfaceState::SetCurrent(int32_t page) {
    ED_ASSERT(IsValid(page), kSource, 110);
    m_current = page;
}

int32_t CUiInterfaceState::Forward() {
    const int32_t n = GetNext();
    ED_ASSERT(IsValid(n) && n != m_current, kSource, 130);
    // Recorded at each step: if pages 0 and 1 both lead to 3, arriving from 1 sets 3's previous
    // link to 1, and Back goes there.
    m_links[n].prev = m_current;
    m_current = n;
    return n;
}

int32_t CUiInterfaceState::Back() {
    const int32_t p = GetPrev();
    ED_ASSERT(IsValid(p), kSource, 140);
    // The links stay as they are, so Forward can repeat the step.
    m_current = p;
    return p;
}

uint32_t CUiInterfaceState::ReplaceCurrent(int32_t page) {
    ED_ASSERT(IsValid(page), kSource, 110);
    if (page == m_current) return 0;
    // Without a current page there is no path to join yet.
    const int32_t p = IsValid(m_current) ? m_links[m_current].prev : -1;
    // Replacing a page by the page before it goes back along the path: linking that page to
    // itself would break every later Forward and Back.
    if (p != page) {
        // With 0 before current page 1, replacing by 2 sets 0's next link to 2 and 2's previous
        // link to 0, so Back from 2 reaches 0.
        if (IsValid(p)) m_links[p].next = page;
        m_links[page].prev = p;
    }
    m_current = page;
    return 1;
}
