/*
 * Looks up the icon files of a skill, from the skill table or from a replacement the tests
 * install, and answers whether a file is one of them. That question builds a sorted set without
 * duplicates on first use. Installing or removing a replacement marks the set stale, so the next
 * question builds it again.
 */
#include "Ui/Skill/GmCtlSkIcons.h"

#include "Const/ConstSkill.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmCtlTextureCache.h"
#include "Ui/UiApi.h"

#include <algorithm>
#include <vector>

namespace {

const uint32_t (*s_testIcons)[2] = nullptr;
uint32_t s_testCount = 0;
bool s_testSet = false;

std::vector<uint32_t>& IconSet() {
    static std::vector<uint32_t> set;
    return set;
}
bool s_built = false;

void BuildSet() {
    std::vector<uint32_t>& set = IconSet();
    set.clear();
    for (uint32_t skill = 0; skill < kConstSkillCount; ++skill) {
        uint32_t files[2];
        GmCtlSkillIconFiles(skill, files);
        for (uint32_t f : files)
            if (f) set.push_back(f);
    }
    // The binary search in GmCtlIsSkillIconFile needs this order.
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    s_built = true;
}

} // namespace

void GmCtlTestSetSkillIcons(const uint32_t (*icons)[2], uint32_t count) {
    // The table is kept by pointer, so it must outlive its use; a count of 0 still hides the skill
    // table.
    s_testIcons = icons;
    s_testCount = icons ? count : 0;
    s_testSet = icons != nullptr;
    s_built = false;
}

void GmCtlSkillIconFiles(uint32_t skill, uint32_t files[2]) {
    files[0] = files[1] = 0;
    if (skill >= kConstSkillCount) return;
    if (s_testSet) {
        if (skill < s_testCount) {
            files[0] = s_testIcons[skill][0];
            files[1] = s_testIcons[skill][1];
        }
        return;
    }
    const ConstSkillRow* row = ConstSkillGet(skill);
    files[0] = row->image;
    files[1] = row->image2;
}

uint32_t GmCtlSkillIconFile(uint32_t skill) {
    if (skill >= kConstSkillCount) return 0;
    if (!s_testSet) return UiSkillIconFileId(skill);
    uint32_t files[2];
    GmCtlSkillIconFiles(skill, files);
    return files[0];
}

uint32_t GmCtlIsSkillIconFile(FileId file) {
    if (file == 0) return 0;
    if (!s_built) BuildSet();
    return std::binary_search(IconSet().begin(), IconSet().end(), file) ? 1 : 0;
}
