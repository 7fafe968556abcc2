// What the guild window's tests share: the UI harness with a fresh guild service fed through its
// own message handlers (GuildFeed.h), the mission service's current map set directly, the
// registry's outputs (chat lines, failure boxes, sounds) recorded through the guild links, and
// the travel broadcasts recorded by a subscribed frame.
#pragma once

#include "tests/UiGuild/GuildFeed.h"
#include "tests/support/UiHarness.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Guild/GuildContext.h"
#include "Ui/Guild/GuildFrame.h"
#include "Ui/Guild/GuildTest.h"
#include "Ui/Guild/GuildTransaction.h"
#include "Ui/UiGame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

struct GuildOutputs {
    std::vector<std::pair<uint32_t, std::wstring>> chat;
    std::vector<std::wstring> boxes;
    std::vector<std::wstring> sounds;
    struct Travel {
        uint32_t code;
        std::string id;
    };
    std::vector<Travel> travels;
    uint32_t now = 1000;
};
inline GuildOutputs& GuildOut() {
    static GuildOutputs s;
    return s;
}

inline intptr_t GuildTravelRecorderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiMsgTravelTarget || msg->code == kUiMsgTravelThird) {
        GuildOut().travels.push_back(
            {msg->code, wparam ? std::string(reinterpret_cast<const char*>(wparam), 16) : std::string()});
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class GuildTestBase : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        GuildOut() = GuildOutputs{};
        guildfeed::Prepare();
        if (!GuildContextExists()) GuildContextCreate();
        GuildContextReset();
        m_links.ShowMessage = [](uint32_t channel, const wchar_t* coded) { GuildOut().chat.push_back({channel, coded}); };
        m_links.MessageBox = [](CodedString text) -> FrameId {
            GuildOut().boxes.push_back(text);
            return 0;
        };
        m_links.SoundPlay = [](const wchar_t* name) { GuildOut().sounds.push_back(name); };
        m_links.TimeGetMs = [] { return GuildOut().now; };
        GuildTestSetLinks(&m_links);
        SetMap(MapWhere([](const ConstMissionRow& r) { return r.group != 1 && r.type != 4; }));
        m_recorder = Create(&GuildTravelRecorderProc, 0, 90, 0, L"TravelRecorder");
        FrameSubscribe(m_recorder, kUiMsgTravelTarget);
        FrameSubscribe(m_recorder, kUiMsgTravelThird);
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        GuildTransactionDestroy();
        GuildTestSetLinks(nullptr);
        guildfeed::Finish();
        MsCliCtx()->mapId = kConstMissionNone;
        MsCliCtx()->playFlags = 0;
        UiHarness::TearDown();
    }

    // The first map whose row matches.
    static uint32_t MapWhere(const std::function<bool(const ConstMissionRow&)>& match) {
        for (uint32_t m = 0; m < kConstMissionCount; ++m)
            if (match(*ConstMissionGet(m))) return m;
        ADD_FAILURE() << "no map matches";
        return 0;
    }
    static void SetMap(uint32_t map) { MsCliCtx()->mapId = map; }

    // A guild the player is in (index 2, id 'g'), with its data announced.
    static void InGuild(uint32_t rank, uint32_t value = 50, uint32_t flags = 0) {
        guildfeed::Describe(2, 'g', L"Juniper Hall", L"JH", value, 1, 0, 0, 0, flags);
        guildfeed::Join(2, 'g', rank);
        guildfeed::InfoReady();
    }

    FrameId Open() {
        m_window = CreateAt(&GuildFrameProc, {100, 40, 600, 700}, 0x20, 14, 0, L"Guild");
        Step(0.016f);
        return m_window;
    }
    void Close() {
        FrameDestroy(m_window);
        m_window = 0;
    }
    FrameId Page() const { return FrameGetChild(m_window, kGuildChildPage); }
    FrameId Nav(uint32_t child) const { return FrameGetChild(Page(), child); }
    int32_t CurrentTab() const {
        int32_t current = -1;
        FrameSend(Nav(kGuildNavChildPages), 73, 0, reinterpret_cast<intptr_t>(&current));
        return current;
    }

    // A text with the name in slot 7, as the registry builds it.
    static std::wstring Named(TextId id, const wchar_t* name) {
        return TextEncodeParams(id, uint32_t(kTextParamStr1), name, uint32_t(kTextParamEnd));
    }

    GuildLinks m_links{};
    FrameId m_window = 0;
    FrameId m_recorder = 0;
};
