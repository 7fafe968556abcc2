// GmHelpGuide: see GmHelpGuide.h.
#include "Ui/Social/GmHelpGuide.h"

#include "Base/rtl/Log.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Social/GmSocialTest.h"

#include <algorithm>
#include <list>

namespace {

// Keeps two bounded, most-recent-first lists for the help guide, one of maps and one of skills,
// plus a bit mask of the expanded groups. The add functions check the ids, hand them to Touch and
// broadcast only when Touch reports a change. The readers return copies, so a caller can go on
// iterating even if a broadcast leads to another change. The lists exist only between the create
// and destroy calls, while the mask is a plain static that they do not touch.
const char kSource[] = "GmHelpGuide";
constexpr uint32_t kNoTypeText = 3;
constexpr uint32_t kNone = 0;

struct RecentLists {
    std::list<GmHelpRecentMap> maps;
    std::list<uint32_t> skills;
};

RecentLists* s_recent = nullptr;
// With six kinds this is 64 - 1 = 63: bits 0 to 5 set, one for each kind.
uint32_t s_expanded = (1u << kGmHelpGroupKindCount) - 1;

// Moves the item to the front or adds it there (dropping the oldest past the limit): true when
// the list changed.
template <class T, class Same>
bool Touch(std::list<T>& list, const T& item, uint32_t limit, Same same) {
    if (!list.empty() && same(list.front(), item)) return false;
    const auto it = std::find_if(list.begin(), list.end(), [&](const T& x) { return same(x, item); });
    if (it != list.end()) {
        // Splicing relinks the existing node, so the size stays the same and the limit needs no
        // check here. Touching 3 in the list 1, 2, 3 gives 3, 1, 2.
        list.splice(list.begin(), list, it);
        return true;
    }
    // The oldest goes before the new item enters, so the list never exceeds its limit: a sixth
    // distinct map drops the fifth.
    if (list.size() >= limit) list.pop_back();
    list.push_front(item);
    return true;
}

} // namespace

void GmHelpGuideCreateRecent() {
    if (!s_recent) s_recent = new RecentLists();
}

void GmHelpGuideClearRecent() {
    if (!s_recent) return;
    s_recent->maps.clear();
    s_recent->skills.clear();
}

void GmHelpGuideDestroyRecent() {
    delete s_recent;
    s_recent = nullptr;
}

void GmHelpGuideAddRecent(uint32_t skill) {
    if (skill > kGmHelpSkillIdMax) {
        LogReport(2, kSource, __LINE__, "skill %u is not a skill; not added to the recent skills", skill);
        return;
    }
    if (!s_recent) return;
    if (Touch(s_recent->skills, skill, kGmHelpRecentSkillMax, [](uint32_t a, uint32_t b) { return a == b; }))
        FrameBroadcast(kGmHelpMsgRecentSkills, 0, 0);
}

void GmHelpGuideAddRecentMission(uint32_t map, uint32_t instance) {
    if (map > kGmHelpMapIdMax || instance > 1) {
        LogReport(2, kSource, __LINE__, "map %u (instance %u) is not a map; not added to the recent maps", map, instance);
        return;
    }
    if (!s_recent) return;
    const auto same = [](const GmHelpRecentMap& a, const GmHelpRecentMap& b) { return a.map == b.map && a.instance == b.instance; };
    if (Touch(s_recent->maps, GmHelpRecentMap{map, instance}, kGmHelpRecentMapMax, same))
        FrameBroadcast(kGmHelpMsgRecentMaps, 0, 0);
}

std::vector<GmHelpRecentMap> GmHelpRecentMaps() {
    if (!s_recent) return {};
    return std::vector<GmHelpRecentMap>(s_recent->maps.begin(), s_recent->maps.end());
}

std::vector<uint32_t> GmHelpRecentSkills() {
    if (!s_recent) return {};
    return std::vector<uint32_t>(s_recent->skills.begin(), s_recent->skills.end());
}

std::vector<uint32_t> GmHelpRecentSkillsShown(const uint32_t* bar) {
    std::vector<uint32_t> shown;
    for (uint32_t skill : GmHelpRecentSkills()) {
        if (shown.size() >= kGmHelpRecentSkillShown) break;
        // The entries are distinct and the bar has 8 slots, so at most 8 of the 18 remembered
        // skills are skipped and a full list still yields the 10 shown.
        if (bar && std::find(bar, bar + kGmHelpSkillBarSlots, skill) != bar + kGmHelpSkillBarSlots) continue;
        shown.push_back(skill);
    }
    return shown;
}

// Kinds 6 to 31 read as 0 because their bits are never set. From 32 on the shift itself would be
// undefined, so it is not evaluated.
uint32_t GmHelpExpandedGet(uint32_t kind) { return kind < 32 ? (s_expanded >> kind) & 1 : 0; }

void GmHelpExpandedSet(uint32_t kind, uint32_t expanded) {
    if (kind >= kGmHelpGroupKindCount) {
        LogReport(2, kSource, __LINE__, "group kind %u is not one", kind);
        return;
    }
    s_expanded = expanded ? (s_expanded | (1u << kind)) : (s_expanded & ~(1u << kind));
}

void GmHelpExpandedReset() { s_expanded = (1u << kGmHelpGroupKindCount) - 1; }

uint32_t GmHelpMapTypeText(uint32_t mapType, uint32_t instance, uint32_t map) {
    struct Row {
        uint32_t first, last, withInstance, without;
    };
    static const Row kRows[] = {
        {0, 0, 70143, 70144},     {1, 1, 70150, 70151},     {12, 12, 70150, 70151}, {2, 2, 70145, kNone},
        {3, 3, 70146, kNone},     {4, 4, kNone, 70147},     {5, 9, 70148, 70149},   {10, 10, kNone, 70152},
        {11, 11, 70153, 70154},   {13, 13, kNone, 70155},   {15, 15, kNone, 70142}, {16, 16, 70140, 70141},
        {18, 18, 71286, kNone},   {19, 19, kNone, 77604},   {20, 20, 3, kNone},
    };
    for (const Row& r : kRows) {
        if (mapType < r.first || mapType > r.last) continue;
        const uint32_t text = instance ? r.withInstance : r.without;
        if (text != kNone) return text;
        // The ranges do not overlap, so no later row could match. Type 7 with the instance flag
        // gives 70148, while type 2 without it stops here and is logged.
        break;
    }
    LogReport(2, kSource, __LINE__,
              "CHelpEntryGroupFrame::CreateEntryForWikiMission() ERROR: There's no type string for missionId %u and "
              "missionMap (%u)",
              map, instance);
    return kNoTypeText;
}
