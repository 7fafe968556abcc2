/*
 * Keeps nested ranges of one overall fraction: Push measures a new range from m_base, and Pop
 * moves m_base to the finished range's end, so sibling steps follow one another.
 */
#include "Engine/Services/MsProgress.h"

#include "Ed/EdError.h"

namespace {
const char kSource[] = "MsProgress";
}

MsProgress::MsProgress(MsProgressProc callback, void* user, float from, float to)
    : m_callback(callback), m_user(user), m_current(from), m_base(from) {
    m_ranges.SetStep(8);
    m_ranges.Add({from, to});
}

void MsProgress::Push(float share) {
    ED_ASSERT(share <= 1.0f, kSource, 14);
    const MsProgressRange& active = m_ranges.Last();
    // Two steps with share 0.5 in {0, 1} get {0, 0.5} and, after a Pop, {0.5, 1}.
    MsProgressRange r = {m_base, m_base + share * (active.to - active.from)};
    m_ranges.Add(r);
}

void MsProgress::Pop() {
    ED_ASSERT(m_ranges.Count() >= 2, kSource, 21);
    float to = m_ranges.Last().to;
    m_ranges.RemoveLast();
    m_base = to;
    m_current = to;
}

void MsProgress::Report(uint32_t code) {
    if (!m_callback) return;
    // Stored before the call, so the callback already sees it in LastReported.
    m_last = m_current;
    m_callback(code, m_user, m_current);
}

void MsProgress::Restart() {
    m_base = m_ranges.Last().from;
    m_current = m_base;
}
