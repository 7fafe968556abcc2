// UiContext: see UiContext.h.
#include "Ui/UiContext.h"

#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Ui/UiDistrictCountsContext.h"
#include "Ui/UiNeighbours.h"

#include <cstring>

namespace {

// Keeps the single interface context behind s_context and ties the district counts and game
// contexts to its life. Create must run before Get, and Destroy may run without a context. SetKey
// discards what belonged to the old key before it stores the new one.
const char kSource[] = "UiContext";

UiContext* s_context = nullptr;

} // namespace

// m_noticeStamp copies m_keyStamp, which works because members are initialised in declaration
// order and m_keyStamp is declared first.
UiContext::UiContext() : m_key{}, m_keyStamp(TimeGetMinutes()), m_noticeStamp(m_keyStamp) {}

void UiContext::SetKey(const uint8_t key[16]) {
    ED_ASSERT(key, kSource, 200);
    if (memcmp(key, m_key, sizeof m_key) == 0) return;
    UiDistrictCountsClear();
    UiNb().GmContextReset();
    memcpy(m_key, key, sizeof m_key);
    m_keyStamp = TimeGetMinutes();
    m_noticeStamp = m_keyStamp;
}

void UiContextCreate() {
    ED_ASSERT(!s_context, kSource, 100);
    s_context = new UiContext;
    UiDistrictCountsCreate();
    const UiNeighbours& nb = UiNb();
    nb.GmContextCreate();
    nb.AtnContextCreate();
    nb.GuildContextCreate();
    nb.GmHelpGuideContextCreate();
    nb.ObContextCreate();
    nb.GmPersonListCreate();
}

void UiContextDestroy() {
    if (!s_context) return;
    UiDistrictCountsDestroy();
    UiNb().GmContextDestroy();
    delete s_context;
    s_context = nullptr;
}

UiContext* UiContextGet() {
    ED_ASSERT(s_context, kSource, 110);
    return s_context;
}

bool UiContextExists() { return s_context != nullptr; }
