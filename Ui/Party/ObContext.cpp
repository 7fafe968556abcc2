// ObContext: see ObContext.h.
#include "Ui/Party/ObContext.h"

#include "Base/rtl/Random.h"
#include "Ed/EdError.h"
#include "Ui/Party/PtTest.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "ObContext";

struct ObContext {};
ObContext* s_context = nullptr;

// The pick lists: kept for the whole run, never tied to the context.
struct ObPickLists {
    std::vector<uint32_t> unwatched;
    std::vector<uint32_t> watched;
    std::vector<uint32_t> collapsed; // sorted
    uint32_t cursor = 0;             // into watched
    uint32_t lastPicked = 0;
};
ObPickLists& Lists() {
    static ObPickLists lists;
    return lists;
}

bool Has(const std::vector<uint32_t>& sorted, uint32_t id) { return std::binary_search(sorted.begin(), sorted.end(), id); }

std::vector<uint32_t> Sorted(std::vector<uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Whether `id` is the one match left that a pick could answer.
bool OnlyCandidate(const ObPickLists& l, uint32_t id) {
    for (const std::vector<uint32_t>* v : {&l.unwatched, &l.watched})
        for (uint32_t other : *v)
            if (other != id && !Has(l.collapsed, other)) return false;
    return std::find(l.watched.begin(), l.watched.end(), id) != l.watched.end() && !Has(l.collapsed, id);
}

} // namespace

void ObContextCreate() {
    ED_ASSERT(s_context == nullptr, kSource, 100);
    if (s_context) return;
    s_context = new ObContext;
}

void ObContextDestroy() {
    delete s_context;
    s_context = nullptr;
}

void ObContextCheck() { ED_ASSERT(s_context != nullptr, kSource, 110); }

uint32_t ObContextExists() { return s_context != nullptr ? 1 : 0; }

// ---- Pick lists --------------------------------------------------------------------------------

void ObPickShuffle(std::vector<uint32_t>* ids) {
    const size_t n = ids->size();
    if (n == 0) return;
    for (size_t j = 0; j < n; ++j) std::swap((*ids)[n - 1 - j], (*ids)[RandomGet() % n]);
}

void ObPickUpdate(const std::vector<uint32_t>& collapsed, const std::vector<uint32_t>* expanded) {
    ObPickLists& l = Lists();
    l.collapsed = Sorted(collapsed);
    if (!expanded) return;
    const std::vector<uint32_t> shown = Sorted(*expanded);

    // Unwatched: order does not matter, the last element fills the gap.
    for (size_t i = 0; i < l.unwatched.size();) {
        if (Has(shown, l.unwatched[i])) {
            ++i;
            continue;
        }
        l.unwatched[i] = l.unwatched.back();
        l.unwatched.pop_back();
    }
    // Watched: order kept; the cursor keeps pointing at the same walk position.
    std::vector<uint32_t> kept;
    kept.reserve(l.watched.size());
    uint32_t cursor = l.cursor;
    for (size_t i = 0; i < l.watched.size(); ++i) {
        if (Has(shown, l.watched[i])) {
            kept.push_back(l.watched[i]);
        } else if (i < l.cursor && cursor > 0) {
            --cursor;
        }
    }
    l.watched.swap(kept);
    l.cursor = std::min<uint32_t>(cursor, static_cast<uint32_t>(l.watched.size()));

    for (uint32_t id : shown) {
        if (std::find(l.unwatched.begin(), l.unwatched.end(), id) != l.unwatched.end()) continue;
        if (std::find(l.watched.begin(), l.watched.end(), id) != l.watched.end()) continue;
        l.unwatched.push_back(id);
    }
    ObPickShuffle(&l.unwatched);
}

uint32_t ObPickNext() {
    ObPickLists& l = Lists();
    // A match not yet watched.
    for (size_t i = 0; i < l.unwatched.size(); ++i) {
        const uint32_t id = l.unwatched[i];
        if (Has(l.collapsed, id)) continue;
        l.unwatched[i] = l.unwatched.back();
        l.unwatched.pop_back();
        l.watched.push_back(id);
        l.lastPicked = id;
        return id;
    }
    // Walk the watched ones downward; once at the bottom, shuffle them once and start again at the
    // top (only when this pick began below the top, so one pick never shuffles twice).
    const uint32_t n = static_cast<uint32_t>(l.watched.size());
    if (l.cursor > n) l.cursor = n;
    bool shuffleLeft = n > 1 && l.cursor + 1 < n;
    for (;;) {
        if (l.cursor > 0) {
            --l.cursor;
        } else if (shuffleLeft) {
            shuffleLeft = false;
            ObPickShuffle(&l.watched);
            l.cursor = n - 1;
        } else {
            break;
        }
        const uint32_t id = l.watched[l.cursor];
        if (id != l.lastPicked && !Has(l.collapsed, id)) {
            l.lastPicked = id;
            return id;
        }
    }
    // The last picked match may repeat only when nothing else could be picked.
    if (l.lastPicked != 0 && OnlyCandidate(l, l.lastPicked)) return l.lastPicked;
    return 0;
}

const std::vector<uint32_t>& ObPickUnwatched() { return Lists().unwatched; }
const std::vector<uint32_t>& ObPickWatched() { return Lists().watched; }
const std::vector<uint32_t>& ObPickCollapsed() { return Lists().collapsed; }
uint32_t ObPickCursor() { return Lists().cursor; }
uint32_t ObPickLastPicked() { return Lists().lastPicked; }

void ObPickReset() { Lists() = ObPickLists{}; }
