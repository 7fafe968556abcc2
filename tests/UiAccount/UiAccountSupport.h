// Support of the login-screen tests: preferences on a file of the test's own.
#pragma once

#include "tests/support/HvTempDir.h"

#include "Core/PrApi.h"
#include "Core/PrTest.h"

#include <string>

// Preferences on a local file of the test's own, saves never due.
class PrefsOnTempFile {
public:
    PrefsOnTempFile() {
        m_file = m_dir.Path(L"prefs.ini");
        PrUnload();
        PrServices s{};
        s.nowMs = [] { return 0u; };
        s.timerAdd = [](uint32_t, float) {};
        s.timerRemove = [](uint32_t) {};
        s.localFile = m_file.c_str();
        PrSetServices(&s);
        PrLoad();
    }
    ~PrefsOnTempFile() {
        PrUnload();
        PrSetServices(nullptr);
    }

private:
    HvTempDir m_dir;
    std::wstring m_file;
};
