// OsLock: module locks over Win32 critical sections.
#include "Os/OsLock.h"

#include "Os/OsWin.h"
#include "Os/OsTest.h"

// Wraps a Win32 critical section kept in raw bytes, with an owner id and a depth beside it that
// change only while the section is held, so HeldByCaller can answer without entering.
static_assert(sizeof(CRITICAL_SECTION) <= 40, "OsLock storage too small");

static CRITICAL_SECTION* Section(unsigned char* storage) {
    return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

OsLock::OsLock() {
    InitializeCriticalSectionAndSpinCount(Section(m_section), 400);
}

OsLock::~OsLock() {
    DeleteCriticalSection(Section(m_section));
}

void OsLock::Enter() {
    EnterCriticalSection(Section(m_section));
    m_owner = GetCurrentThreadId();
    ++m_depth;
}

bool OsLock::TryEnter() {
    if (!TryEnterCriticalSection(Section(m_section))) return false;
    m_owner = GetCurrentThreadId();
    ++m_depth;
    return true;
}

void OsLock::Leave() {
    // Must precede the real leave, after which another thread may write both fields. Entered
    // twice, the depth goes from 2 to 1 and the owner stays.
    if (--m_depth == 0) m_owner = 0;
    LeaveCriticalSection(Section(m_section));
}

bool OsLock::HeldByCaller() const {
    return m_owner == GetCurrentThreadId();
}

uint32_t OsThreadCurrentId() {
    return GetCurrentThreadId();
}
