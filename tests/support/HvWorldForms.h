// The local world's UI forms (the forms block of tests/world/LoginArt.txt) for the UI groups'
// tests of the world's layout: a group that includes this adds HV_WORLD_FORMS_DIR to its
// include folders (tests/CMakeLists.txt writes WorldForms.inc there).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "tests/support/HvFiles.h"

#include <string>

// Loads the world's forms through a UTF-16 copy written to path; false when that fails.
inline bool HvLoadWorldForms(const std::wstring& path) {
    const std::string forms =
#include "WorldForms.inc"
        ;
    std::string utf16 = "\xFF\xFE";
    for (char c : forms) utf16 += std::string{c, '\0'};
    return HvWriteFile(path, utf16) && FrameFormLoad(path.c_str()) == 1;
}
