// The icon files of skills as the skill controls see them: the skill table's image and image2
// (or the tests' replacement, GmCtlTest.h), the one a skill image shows, and the set of all icon
// files (built once).
#pragma once

#include <cstdint>

// {image, image2} of a skill in the table (0 for none).
void GmCtlSkillIconFiles(uint32_t skill, uint32_t files[2]);
// The icon file a skill image shows (image2 by the login territory); 0 when the skill has none.
uint32_t GmCtlSkillIconFile(uint32_t skill);
