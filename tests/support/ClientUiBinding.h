// The client's UI bindings (ClientUiBind) for the length of one test. Binding fills process-wide
// tables: the in-game view's part procedures, the screens, the neighbour table and the modules'
// hooks. A test that binds and leaves them so changes what every later test of the same program
// creates (a view then makes the program's real parts in place of the plain stand-ins its tests
// expect), so the tests pass only in one order. The part and screen tables come back as they
// were; the neighbour table and the hooks, which tests set only through their fixtures, are
// cleared.
#pragma once

#include "App/ClientUi.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmViewInput.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"
#include "Ui/UiTest.h"

#include <array>

class ClientUiBinding {
public:
    ClientUiBinding() {
        for (uint32_t i = 0; i < kGmViewPartCount; ++i) m_parts[i] = GmViewPartIsSet(i) ? GmViewGetPartProc(i) : nullptr;
        for (uint32_t i = 0; i < kUiScreenProcCount; ++i) {
            const UiScreenProcId id = UiScreenProcId(i);
            m_screens[i] = UiScreenProcIsSet(id) ? UiScreenProcGet(id) : nullptr;
        }
        ClientUiBind();
    }
    ~ClientUiBinding() {
        for (uint32_t i = 0; i < kGmViewPartCount; ++i) GmViewSetPartProc(i, m_parts[i]);
        for (uint32_t i = 0; i < kUiScreenProcCount; ++i) UiScreenProcSet(UiScreenProcId(i), m_screens[i]);
        UiNeighboursSet(nullptr);
        UiChCallsSet(nullptr);
        Ctl3dModelSetCalls(nullptr);
        GmApiSetHooks(GmApiHooks{});
        GmViewSetSkillSlotHook(nullptr);
        GmViewSetItemHooks(nullptr);
    }
    ClientUiBinding(const ClientUiBinding&) = delete;
    ClientUiBinding& operator=(const ClientUiBinding&) = delete;

private:
    std::array<FrameProc, kGmViewPartCount> m_parts{};
    std::array<FrameProc, kUiScreenProcCount> m_screens{};
};
