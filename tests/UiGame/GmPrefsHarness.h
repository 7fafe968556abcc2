// The UI harness with the preferences loaded from a scratch file (no servers, no timers), for
// the controls that read preferences.
#pragma once

#include "tests/support/HvTempDir.h"
#include "tests/support/UiHarness.h"

#include "Core/PrApi.h"
#include "Core/PrTest.h"

class GmPrefsHarness : public UiHarness {
public:
    void SetUp() override {
        m_prefFile = m_prefDir.Path(L"prefs.ini");
        PrUnload();
        PrServices s{};
        s.nowMs = [] { return 0u; };
        s.timerAdd = [](uint32_t, float) {};
        s.timerRemove = [](uint32_t) {};
        s.localFile = m_prefFile.c_str();
        PrSetServices(&s);
        PrLoad();
        UiHarness::SetUp();
    }
    void TearDown() override {
        UiHarness::TearDown();
        PrUnload();
        PrSetServices(nullptr);
    }

private:
    HvTempDir m_prefDir;
    std::wstring m_prefFile;
};
