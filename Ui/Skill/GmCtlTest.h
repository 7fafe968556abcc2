// Hooks of the skill controls that only tests use.
#pragma once

#include "Engine/Gr/GrTypes.h"

#include <cstdint>

// The icon textures' loader (null: GrTextureCreateFromFile).
void GmCtlTestSetTextureLoader(HGrTexture (*loader)(const wchar_t* name, uint32_t flags));
// The icon files {image, image2} of skills 0 to count - 1 in place of the skill table's (the
// rest have none); null restores the table. The skill images show image.
void GmCtlTestSetSkillIcons(const uint32_t (*icons)[2], uint32_t count);
