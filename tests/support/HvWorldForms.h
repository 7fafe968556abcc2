// The local world's UI forms (the forms block of tests/world/LoginArt.txt) for the UI groups'
// tests of the world's layout: a group that includes this adds HV_WORLD_FORMS_DIR to its
// include folders (tests/CMakeLists.txt writes WorldForms.inc there).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "tests/support/HvFiles.h"

#include <initializer_list>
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

// The world's forms' sections of the given names, in the order the forms give them, as form file
// text (lines ended by CR LF): for a test that loads forms of its own beside some of the
// world's (the window gallery places the game's windows as the world does).
inline std::wstring HvWorldFormSections(std::initializer_list<const char*> names) {
    const std::string forms =
#include "WorldForms.inc"
        ;
    std::wstring out;
    bool taking = false;
    size_t at = 0;
    while (at < forms.size()) {
        size_t end = forms.find('\n', at);
        if (end == std::string::npos) end = forms.size();
        std::string line = forms.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            const std::string name = line.substr(1, line.find(']') - 1);
            taking = false;
            for (const char* n : names) taking = taking || name == n;
        }
        if (taking && !line.empty()) out += std::wstring(line.begin(), line.end()) + L"\r\n";
    }
    return out;
}
